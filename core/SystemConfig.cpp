/*
 * Reads the console's settings from one INI file into plain fields, checking, clamping or
 * defaulting each value as it goes. Setters write single keys back. Load is the one reader: it
 * converts numbers through zox::StrToInt, which throws, and rethrows any failure with a message
 * naming the section and key. Corrections that are not errors are kept as load notes for the
 * opener to log. Static helpers read single keys before any instance exists, and every read or
 * write reopens the file by its path.
 */
#include "core/SystemConfig.h"

#include "core/Edition.h"
#include "core/FolderUtils.h"
#include "core/TextConv.h"
#include "medialib/MediaDefaults.h"
#include "host/IniFile.h"

#include <arpa/inet.h>
#include <cerrno>
#include <climits>
#include <cstring>
#include <cstdio>
#include <filesystem>
#include <sys/stat.h>

CSystemConfig *g_pSystemConfig = nullptr;

namespace zox {

// Reads optional blanks, a sign, a base prefix and then digits to the end of the text. An empty
// text, a bare prefix or a trailing blank therefore throws. "$" and "x" are prefixes of their own;
// "0x" counts only when two characters remain.
int32_t StrToInt(const std::string &text)
{
    const std::string error = "'" + text + "' is not a valid integer value";
    std::size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t'))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    int base = 10;
    if (i < text.size() && (text[i] == '$' || text[i] == 'x' || text[i] == 'X')) {
        base = 16;
        ++i;
    } else if (i + 1 < text.size() && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X')) {
        base = 16;
        i += 2;
    }
    if (i >= text.size())
        throw EConvertError(error);
    int64_t value = 0;
    for (; i < text.size(); ++i) {
        char c = text[i];
        int digit;
        if (c >= '0' && c <= '9')
            digit = c - '0';
        else if (base == 16 && c >= 'a' && c <= 'f')
            digit = c - 'a' + 10;
        else if (base == 16 && c >= 'A' && c <= 'F')
            digit = c - 'A' + 10;
        else
            throw EConvertError(error);
        value = value * base + digit;
        // Checked on the 64-bit sum after each digit, so the sum never overflows: "4294967296"
        // throws here, while "4294967295" passes and fails the range check below.
        if (value > 0xFFFFFFFFLL)
            throw EConvertError(error);
    }
    if (negative)
        value = -value;
    // "$FFFFFFFF" is 4294967295, less 2^32 gives -1. A negative hexadecimal text is not wrapped,
    // so "-$FFFFFFFF" throws below.
    if (base == 16 && !negative && value > INT32_MAX)
        value -= 0x100000000LL; // a hexadecimal number fills all 32 bits
    if (value < INT32_MIN || value > INT32_MAX)
        throw EConvertError(error);
    return static_cast<int32_t>(value);
}

} // namespace zox

namespace {

// Strips blanks and tabs at both ends; an all-blank text gives the empty text.
std::string trimBlanks(const std::string &s)
{
    std::size_t b = s.find_first_not_of(" \t");
    if (b == std::string::npos)
        return std::string();
    std::size_t e = s.find_last_not_of(" \t");
    return s.substr(b, e - b + 1);
}

// A value as a message shows it: valid UTF-8, control characters as \xNN, at most 40
// characters.
std::string shownValue(const std::string &raw)
{
    const std::string text = ToValidUtf8(raw);
    std::string out;
    int chars = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        // A character starts at each byte that is not a continuation byte, and the 41st start ends
        // the text with "...". An escape such as \x09 for a tab counts as one character.
        if ((c & 0xC0) != 0x80 && ++chars > 40) {
            out += "...";
            break;
        }
        if (c < 0x20 || c == 0x7F) {
            char esc[8];
            std::snprintf(esc, sizeof esc, "\\x%02X", c);
            out += esc;
        } else {
            out.push_back(char(c));
        }
    }
    return out;
}

// Counts the bytes outside the 10xxxxxx continuation range, so "é" (two bytes) counts as 1.
std::size_t utf8Chars(const std::string &text)
{
    std::size_t n = 0;
    for (char c : text)
        n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    return n;
}

// Removes only the last slash or backslash, so "/rec//" becomes "/rec/".
void dropOneTrailingSeparator(std::string &path)
{
    if (!path.empty() && (path.back() == '/' || path.back() == '\\'))
        path.pop_back();
}

} // namespace

// When current_path(ec) fails it yields an empty path, and the result becomes the relative
// "data/zoxcfg.ini".
std::string CSystemConfig::ConfigFilePath()
{
    std::error_code ec;
    return (std::filesystem::current_path(ec) / "data" / "zoxcfg.ini").string();
}

// Only the GisEnabled conversion can throw, and a failure reads as off. The int16 cast is the same
// one Load applies, so "65536" is 0 and reads as off in both.
bool CSystemConfig::IsGisAvailableInFile()
{
    zox::host::IniFile ini(ConfigFilePath());
    try {
        return static_cast<int16_t>(zox::StrToInt(ini.ReadString("GIS", "GisEnabled", "0"))) != 0 &&
               !ini.ReadString("GIS", "ServerUrl", "").empty();
    } catch (const EConvertError &) {
        return false;
    }
}

// Text that is not an address gives inet_addr's INADDR_NONE (all ones), the same value as
// 255.255.255.255.
uint32_t CSystemConfig::LocalIpAddrInFile()
{
    zox::host::IniFile ini(ConfigFilePath());
    return static_cast<uint32_t>(::inet_addr(ini.ReadString("System", "LocalIpAddr", "0.0.0.0").c_str()));
}

CSystemConfig::CSystemConfig()
{
    Load();
}

// Always returns 0, because every failure throws. Fields are assigned in file order, so a throw
// leaves the fields read before it updated and the rest unchanged. The load notes are cleared
// first, so a repeated load keeps only its own corrections.
int CSystemConfig::Load()
{
    zox::host::IniFile ini(ConfigFilePath());
    auto text = [&](const char *section, const char *key, const std::string &def) {
        return ini.ReadString(section, key, def);
    };
    auto keyName = [](const char *section, const char *key) { return std::string(section) + "/" + key; };
    // The default also goes through StrToInt. A failure is rethrown with the key and the value as
    // shownValue renders it, e.g. "Video/FPS: 'abc' is not a valid integer value".
    auto number = [&](const char *section, const char *key, const char *def) {
        const std::string value = ini.ReadString(section, key, def);
        try {
            return zox::StrToInt(value);
        } catch (const EConvertError &) {
            throw EConvertError(keyName(section, key) + ": '" + shownValue(value) + "' is not a valid integer value");
        }
    };
    auto address = [&](const char *section, const char *key) {
        std::string t = ini.ReadString(section, key, "0.0.0.0");
        return static_cast<uint32_t>(::inet_addr(t.c_str()));
    };
    // A flag keeps the low 16 bits of the number, and any nonzero result counts as on.
    auto flag = [&](const char *section, const char *key, const char *def) {
        return static_cast<int16_t>(number(section, key, def));
    };

    m_loadNotes.clear();
    m_title = text("General", "Title", zox::edition::kProductTitle);
    // The limit counts characters, not bytes.
    if (utf8Chars(m_title) > static_cast<std::size_t>(kMaxTitleChars))
        throw EConfigError("General/Title: the title has " + std::to_string(utf8Chars(m_title)) +
                           " characters, more than the " + std::to_string(kMaxTitleChars) + " a window can show");
    m_department = text("General", "Department", "");
    m_publisher = text("General", "Publisher", "");
    {
        // The dispatch server must be a host the console can send to.
        const std::string server = ini.ReadString("System", "ServerIpAddr", "0.0.0.0");
        in_addr parsed{};
        // inet_pton takes only four dotted decimals. The length test rejects a value with an
        // embedded NUL, which c_str would cut short, and the INADDR_NONE test rejects
        // 255.255.255.255.
        if (::inet_pton(AF_INET, server.c_str(), &parsed) != 1 || server.size() != std::strlen(server.c_str()) ||
            parsed.s_addr == INADDR_NONE)
            throw EConfigError("System/ServerIpAddr: '" + shownValue(server) +
                               "' is not the IPv4 address of a host (dotted, like 192.168.1.10)");
        m_serverIpAddr = parsed.s_addr;
    }
    m_localIpAddr = address("System", "LocalIpAddr");
    m_localRegIpAddr = address("System", "LocalRegIpAddr");
    m_rtspClientIp = address("System", "RtspClientIP");

    // Zero means 50000. An odd port is raised to the next even one (5001 to 5002), except 65535,
    // which becomes 65534 to stay within 16 bits.
    m_localRtpPort = static_cast<uint16_t>(number("System", "LocalRtpPort", "0"));
    if (m_localRtpPort == 0)
        m_localRtpPort = 50000;
    else if (m_localRtpPort & 1)
        m_localRtpPort = m_localRtpPort == 0xFFFF ? 0xFFFE : static_cast<uint16_t>(m_localRtpPort + 1);

    m_autoLogin = flag("Security", "AutoLogin", "0");
    m_loginUsername = text("Security", "LoginUsername", "4");
    m_loginPassword = text("Security", "LoginPassword", zox::edition::kDefaultLoginPassword);
    m_lockUsername = text("Security", "LockUsername", "qorvu");
    m_lockPassword = text("Security", "LockPassword", "qorvu");
    // As unsigned, a negative number becomes huge and is clamped: -1 gives 4294967295, then 1440.
    m_lockInterval = static_cast<uint32_t>(number("Security", "LockInterval", "0"));
    if (m_lockInterval > 1440)
        m_lockInterval = 1440;
    m_heartbeat = number("Security", "Heartbeat", "0");

    // The period is kept in milliseconds; out-of-range seconds would overflow or turn
    // negative, so they are clamped and noted.
    int32_t hbSeconds = number("Security", "HBInterval", "12");
    if (hbSeconds < 0 || hbSeconds > kMaxHBIntervalSeconds) {
        int32_t fixed = hbSeconds < 0 ? 0 : kMaxHBIntervalSeconds;
        char note[128];
        std::snprintf(note, sizeof note, "config: Security/HBInterval %d out of range, using %d", hbSeconds, fixed);
        m_loadNotes.emplace_back(note);
        hbSeconds = fixed;
    }
    m_hbInterval = hbSeconds * 1000;

    m_writeLogFile = flag("Debug", "WriteLogFile", "0");
    m_writeLogLevel = static_cast<uint16_t>(number("Debug", "WriteLogLevel", "2"));
    // Only levels 1 to 4 are kept. 0, 5 or a negative number (-1 becomes 65535) falls back to 2.
    if (m_writeLogLevel == 0 || m_writeLogLevel > 4)
        m_writeLogLevel = 2;

    m_videoEnabled = flag("Video", "VideoEnabled", "0");
    m_jitterBuffer = flag("Video", "JitterBuffer", "1");
    m_videoPktLossRetry = flag("Video", "VideoPktLossRetry", "0");
    m_keepAspectRatio = flag("Video", "KeepAspectRatio", "0");
    m_autoRecord = flag("Video", "AutoRecord", "0");

    std::string recordPath = text("Video", "RecordPath", "");
    if (recordPath.empty())
        recordPath = GetPublicVideosFolder();
    // A folder that is missing and cannot be created falls back to the public videos folder, which
    // is not created here.
    if (!FolderExists(recordPath) && !CreateDirectories(recordPath))
        recordPath = GetPublicVideosFolder();
    dropOneTrailingSeparator(recordPath);
    m_recordPath = recordPath;

    m_videoMaxSize = number("Video", "VideoMaxSize", "1024");
    m_videoMaxTime = number("Video", "VideoMaxTime", "3600");
    m_cameraId = number("Video", "CameraId", "0");
    m_resolution = static_cast<uint32_t>(number("Video", "Resolution", "8"));
    // A negative number is huge as unsigned, so it is clamped to 14 as well.
    if (m_resolution > 14)
        m_resolution = 14;
    m_fps = static_cast<uint32_t>(number("Video", "FPS", "20"));
    // Rates outside 5 to 60, negative ones included, fall back to 20 rather than being clamped.
    if (m_fps < 5 || m_fps > 60)
        m_fps = 20;

    std::string dar = text("Video", "DAR", "0:0");
    int x = 0, y = 0;
    // "16:9" gives 16 and 9. Text after the second number is ignored, and text without two numbers
    // gives 0:0.
    if (std::sscanf(dar.c_str(), "%d:%d", &x, &y) == 2) {
        m_darX = x;
        m_darY = y;
    } else {
        m_darX = m_darY = 0;
    }

    m_cameraPreview = flag("Video", "CameraPreview", "0");
    m_pttCodec = trimBlanks(text("Audio", "PttCodec", "G711A"));
    if (m_pttCodec.empty())
        m_pttCodec = "G711A";

    m_gisEnabled = flag("GIS", "GisEnabled", "0");
    m_serverUrl = text("GIS", "ServerUrl", "");
    m_cmsEnabled = flag("Extend", "CmsEnabled", "0");
#ifndef ZOX_EDITION_CN
    m_uapEnabled = flag("Extend", "UapEnabled", "0");
#endif

    // Both UDP ports are fixed here and not read from the file.
    m_localUdpPort = 8888;
    m_serverUdpPort = 8888;
    return 0;
}

// Opens the file anew on each call, so each setter's write stands on its own.
void CSystemConfig::WriteValue(const std::string &section, const std::string &key, const std::string &value)
{
    zox::host::IniFile ini(ConfigFilePath());
    if (!ini.WriteString(section, key, value))
        throw EIniFileException("Unable to write to " + ini.path());
}

// Each setter changes its field before writing, so a failed write throws with the field already
// changed.
void CSystemConfig::SetTitle(const std::string &title)
{
    if (title.empty())
        return;
    m_title = title;
    WriteValue("General", "Title", m_title);
}

void CSystemConfig::SetDepartment(const std::string &department)
{
    m_department = department;
    WriteValue("General", "Department", m_department);
}

void CSystemConfig::SetRecordPath(const std::string &path)
{
    if (path.empty())
        return;
    std::string p = path;
    dropOneTrailingSeparator(p);
    m_recordPath = p;
    WriteValue("Video", "RecordPath", m_recordPath);
}

void CSystemConfig::SetCameraId(int id)
{
    // An unchanged id writes nothing to the file.
    if (id == m_cameraId)
        return;
    m_cameraId = id;
    WriteValue("Video", "CameraId", std::to_string(id));
}

void CSystemConfig::SetResolution(int index)
{
    // Compared as unsigned, as Load stores it. A change is written first and then passed to the
    // media defaults, so a failed write skips that step.
    if (static_cast<uint32_t>(index) == m_resolution)
        return;
    m_resolution = static_cast<uint32_t>(index);
    WriteValue("Video", "Resolution", std::to_string(index));
    tmedia_defaults_set_pref_video_size(index);
}

void CSystemConfig::SetFps(int fps)
{
    if (static_cast<uint32_t>(fps) == m_fps)
        return;
    m_fps = static_cast<uint32_t>(fps);
    WriteValue("Video", "FPS", std::to_string(fps));
    tmedia_defaults_set_video_fps(fps);
}

void CSystemConfig::SetCameraPreview(bool on)
{
    // Written on every call, even when the value is unchanged.
    m_cameraPreview = on ? 1 : 0;
    WriteValue("Video", "CameraPreview", on ? "1" : "0");
}
