// Loading data/zoxcfg.ini: defaults, conversions, clamps and the setters' write-back.
#include "core/SystemConfig.h"
#include "host/IniFile.h"
#include "medialib/MediaDefaults.h"
#include "tests/support/CaseName.h"
#include "tests/support/TempDir.h"

#include <arpa/inet.h>
#include <cstdlib>
#include <functional>
#include <gtest/gtest.h>
#include <memory>

namespace {

// A working folder with data/zoxcfg.ini and a home of its own, so that the public
// videos folder lands inside the scratch folder.
class ConfigFixture {
public:
    // A null ini writes no file, so the load sees no data/zoxcfg.ini at all. HOME is moved into
    // the scratch folder and XDG_VIDEOS_DIR is removed, so the default record path is derived from
    // HOME alone; the default-values test expects it at home/Videos. The working folder changes
    // last, so the load resolves the relative data/zoxcfg.ini inside the scratch folder.
    explicit ConfigFixture(const std::string *ini)
    {
        if (ini)
            dir.write("data/zoxcfg.ini", *ini);
        oldHome = std::getenv("HOME") ? std::getenv("HOME") : "";
        ::setenv("HOME", (dir / "home").c_str(), 1);
        ::unsetenv("XDG_VIDEOS_DIR");
        // Members are destroyed in reverse order. The destructor body restores HOME first, then
        // cwd goes back to the old working folder, and dir is removed last, once nothing is still
        // inside it.
        cwd = std::make_unique<zoxtest::ScopedCwd>(dir.path());
    }
    ~ConfigFixture() { ::setenv("HOME", oldHome.c_str(), 1); }

    zoxtest::TempDir dir;
    std::string oldHome;
    std::unique_ptr<zoxtest::ScopedCwd> cwd;
};

// With no file, every getter returns its built-in default, and the default record folder is also
// created under the scratch home. The password is checked only for its length, and the title only
// for being non-empty.
TEST(SystemConfig, WithoutTheFileEveryDefaultApplies)
{
    ConfigFixture f(nullptr);
    CSystemConfig c;
    EXPECT_EQ(c.GetHBInterval(), 12000);
    EXPECT_EQ(c.GetLogLevel(), 2u);
    EXPECT_EQ(c.GetResolution(), 8u);
    EXPECT_EQ(c.GetFps(), 20u);
    EXPECT_TRUE(c.GetJitterBuffer());
    EXPECT_EQ(c.GetPttCodec(), "G711A");
    EXPECT_EQ(c.GetLocalUdpPort(), 8888);
    EXPECT_EQ(c.GetServerUdpPort(), 8888);
    EXPECT_EQ(c.GetServerIpAddr(), 0u);
    EXPECT_EQ(c.GetLoginUsername(), "4");
    EXPECT_EQ(c.GetLoginPassword().size(), 1u);
    EXPECT_EQ(c.GetLockUsername(), "qorvu");
    EXPECT_EQ(c.GetLocalRtpPort(), 50000);
    EXPECT_EQ(c.GetVideoMaxSize(), 1024);
    EXPECT_EQ(c.GetVideoMaxTime(), 3600);
    EXPECT_FALSE(c.IsWriteLogFile());
    EXPECT_FALSE(c.IsAutoLogin());
    EXPECT_FALSE(c.GetTitle().empty());
    EXPECT_EQ(c.GetDepartment(), "");
    EXPECT_EQ(c.GetPublisher(), "");
    EXPECT_EQ(c.GetLocalIpAddr(), 0u);
    EXPECT_EQ(c.GetLocalRegIpAddr(), 0u);
    EXPECT_EQ(c.GetRtspClientIp(), 0u);
    EXPECT_EQ(c.GetLockPassword(), "qorvu");
    EXPECT_EQ(c.GetLockInterval(), 0u);
    EXPECT_EQ(c.GetHeartbeat(), 0);
    EXPECT_FALSE(c.IsVideoEnabled());
    EXPECT_FALSE(c.GetVideoPktLossRetry());
    EXPECT_FALSE(c.IsKeepAspectRatio());
    EXPECT_FALSE(c.IsAutoRecord());
    EXPECT_EQ(c.GetCameraId(), 0);
    EXPECT_EQ(c.GetDarX(), 0);
    EXPECT_EQ(c.GetDarY(), 0);
    EXPECT_FALSE(c.IsCameraPreview());
    EXPECT_FALSE(c.IsGisAvailable());
    EXPECT_EQ(c.GetServerUrl(), "");
    EXPECT_FALSE(c.IsCmsEnabled());
#ifndef ZOX_EDITION_CN
    EXPECT_FALSE(c.IsUapEnabled());
#endif
    EXPECT_EQ(c.GetRecordPath(), (f.dir / "home/Videos").string());
    EXPECT_TRUE(f.dir.exists("home/Videos"));
    EXPECT_TRUE(c.GetLoadNotes().empty());
}

// One parameterised load: the file text to write, and checks run against the config loaded from
// it.
struct LoadCase {
    const char *name;
    const char *ini;
    std::function<void(const CSystemConfig &)> check;
};

// Found through argument-dependent lookup in the same namespace; googletest prints a failing
// parameter by its case name instead of its raw bytes.
void PrintTo(const LoadCase &c, std::ostream *os) { *os << c.name; }


// Rules the cases pin down. Resolution outside 0..14 becomes 14, so -1 and 99 both give 14. FPS
// outside 5..60 becomes 20. Log level outside 1..4 becomes 2. LockInterval above 1440 or below 0
// becomes 1440. HBInterval is given in seconds and read back in milliseconds. LocalRtpPort 0
// becomes 50000 and an odd port is raised to the next even one (40001 gives 40002). Only the low
// 16 bits of a flag count, so 65536 reads as off. Hex is taken after "$", "0x" or "x", with a
// leading minus allowed: "$10" gives 16 and "-x10" gives -16.
const LoadCase kLoadCases[] = {
    {"resolution 99 clamps to 14", "[Video]\nResolution=99",
     [](const CSystemConfig &c) { EXPECT_EQ(c.GetResolution(), 14u); }},
    {"resolution -1 clamps to 14", "[Video]\nResolution=-1",
     [](const CSystemConfig &c) { EXPECT_EQ(c.GetResolution(), 14u); }},
    {"resolution 14 stays", "[Video]\nResolution=14", [](const CSystemConfig &c) { EXPECT_EQ(c.GetResolution(), 14u); }},
    {"fps 4 becomes 20", "[Video]\nFPS=4", [](const CSystemConfig &c) { EXPECT_EQ(c.GetFps(), 20u); }},
    {"fps 61 becomes 20", "[Video]\nFPS=61", [](const CSystemConfig &c) { EXPECT_EQ(c.GetFps(), 20u); }},
    {"fps 5 stays", "[Video]\nFPS=5", [](const CSystemConfig &c) { EXPECT_EQ(c.GetFps(), 5u); }},
    {"fps 60 stays", "[Video]\nFPS=60", [](const CSystemConfig &c) { EXPECT_EQ(c.GetFps(), 60u); }},
    {"log level 0 becomes 2", "[Debug]\nWriteLogLevel=0", [](const CSystemConfig &c) { EXPECT_EQ(c.GetLogLevel(), 2u); }},
    {"log level 5 becomes 2", "[Debug]\nWriteLogLevel=5", [](const CSystemConfig &c) { EXPECT_EQ(c.GetLogLevel(), 2u); }},
    {"log level 4 stays", "[Debug]\nWriteLogLevel=4", [](const CSystemConfig &c) { EXPECT_EQ(c.GetLogLevel(), 4u); }},
    {"lock interval 2000 becomes 1440", "[Security]\nLockInterval=2000",
     [](const CSystemConfig &c) { EXPECT_EQ(c.GetLockInterval(), 1440u); }},
    {"negative lock interval becomes 1440", "[Security]\nLockInterval=-3",
     [](const CSystemConfig &c) { EXPECT_EQ(c.GetLockInterval(), 1440u); }},
    {"heartbeat interval 0 is 0 ms", "[Security]\nHBInterval=0",
     [](const CSystemConfig &c) { EXPECT_EQ(c.GetHBInterval(), 0); }},
    {"heartbeat interval 30 is 30000 ms", "[Security]\nHBInterval=30",
     [](const CSystemConfig &c) { EXPECT_EQ(c.GetHBInterval(), 30000); }},
    {"huge heartbeat interval is clamped and noted", "[Security]\nHBInterval=3000000",
     [](const CSystemConfig &c) {
         // A value past kMaxHBIntervalSeconds is cut to that maximum, and exactly one load note
         // records the change.
         EXPECT_EQ(c.GetHBInterval(), CSystemConfig::kMaxHBIntervalSeconds * 1000);
         ASSERT_EQ(c.GetLoadNotes().size(), 1u);
     }},
    {"negative heartbeat interval is clamped to 0 and noted", "[Security]\nHBInterval=-5",
     [](const CSystemConfig &c) {
         // The lower clamp also leaves a note, so both clamps are reported to whoever reads
         // GetLoadNotes.
         EXPECT_EQ(c.GetHBInterval(), 0);
         EXPECT_EQ(c.GetLoadNotes().size(), 1u);
     }},
    {"local rtp port 0 becomes 50000", "[System]\nLocalRtpPort=0",
     [](const CSystemConfig &c) { EXPECT_EQ(c.GetLocalRtpPort(), 50000); }},
    {"odd local rtp port is raised", "[System]\nLocalRtpPort=40001",
     [](const CSystemConfig &c) { EXPECT_EQ(c.GetLocalRtpPort(), 40002); }},
    {"dar 16:9", "[Video]\nDAR=16:9", [](const CSystemConfig &c) { EXPECT_EQ(c.GetDarX(), 16); EXPECT_EQ(c.GetDarY(), 9); }},
    {"dar 16 alone is 0:0", "[Video]\nDAR=16", [](const CSystemConfig &c) { EXPECT_EQ(c.GetDarX(), 0); EXPECT_EQ(c.GetDarY(), 0); }},
    {"dar empty is 0:0", "[Video]\nDAR=", [](const CSystemConfig &c) { EXPECT_EQ(c.GetDarX(), 0); EXPECT_EQ(c.GetDarY(), 0); }},
    {"ptt codec empty is G711A", "[Audio]\nPttCodec=", [](const CSystemConfig &c) { EXPECT_EQ(c.GetPttCodec(), "G711A"); }},
    {"ptt codec trimmed", "[Audio]\nPttCodec=  iLBC  ", [](const CSystemConfig &c) { EXPECT_EQ(c.GetPttCodec(), "iLBC"); }},
    {"missing heartbeat key gives 0", "[Security]\nAutoLogin=1",
     [](const CSystemConfig &c) { EXPECT_EQ(c.GetHeartbeat(), 0); EXPECT_TRUE(c.IsAutoLogin()); }},
    {"addresses in network order", "[System]\nServerIpAddr=10.1.2.3\nLocalIpAddr=127.0.0.1\nRtspClientIP=bogus",
     [](const CSystemConfig &c) {
         EXPECT_EQ(c.GetServerIpAddr(), ::inet_addr("10.1.2.3"));
         EXPECT_EQ(c.GetLocalIpAddr(), htonl(0x7F000001));
         EXPECT_EQ(c.GetRtspClientIp(), 0xFFFFFFFFu);
     }},
    {"flag is on when not zero in 16 bits", "[Video]\nVideoEnabled=2\nAutoRecord=65536",
     [](const CSystemConfig &c) { EXPECT_TRUE(c.IsVideoEnabled()); EXPECT_FALSE(c.IsAutoRecord()); }},
    {"gis needs a server url", "[GIS]\nGisEnabled=1\nServerUrl=",
     [](const CSystemConfig &c) { EXPECT_FALSE(c.IsGisAvailable()); }},
    {"gis with server url", "[GIS]\nGisEnabled=1\nServerUrl=http://127.0.0.1/map",
     [](const CSystemConfig &c) { EXPECT_TRUE(c.IsGisAvailable()); EXPECT_EQ(c.GetServerUrl(), "http://127.0.0.1/map"); }},
    {"hexadecimal number converts", "[Video]\nCameraId=$10", [](const CSystemConfig &c) { EXPECT_EQ(c.GetCameraId(), 16); }},
    {"hexadecimal number after 0x converts", "[Video]\nCameraId=0x1f", [](const CSystemConfig &c) { EXPECT_EQ(c.GetCameraId(), 31); }},
    {"hexadecimal number after x converts", "[Video]\nCameraId=X1F\nVideoMaxSize=-x10",
     [](const CSystemConfig &c) { EXPECT_EQ(c.GetCameraId(), 31); EXPECT_EQ(c.GetVideoMaxSize(), -16); }},
    // Every key under its own section and name, each with a value other than its default.
    {"every key read from its own place",
     "[General]\nTitle=Desk 4\nDepartment=Ops\nPublisher=Pub\n"
     "[System]\nServerIpAddr=10.0.0.1\nLocalIpAddr=10.0.0.2\nLocalRegIpAddr=10.0.0.3\nRtspClientIP=10.0.0.4\n"
     "LocalRtpPort=40000\n"
     "[Security]\nAutoLogin=1\nLoginUsername=8001\nLoginPassword=pw\nLockUsername=lu\nLockPassword=lp\n"
     "LockInterval=30\nHeartbeat=1\nHBInterval=7\n"
     "[Debug]\nWriteLogFile=1\nWriteLogLevel=3\n"
     "[Video]\nVideoEnabled=1\nJitterBuffer=0\nVideoPktLossRetry=1\nKeepAspectRatio=1\nAutoRecord=1\n"
     "VideoMaxSize=2048\nVideoMaxTime=60\nCameraId=2\nResolution=5\nFPS=25\nDAR=4:3\nCameraPreview=1\n"
     "[Audio]\nPttCodec=iLBC\n"
     "[GIS]\nGisEnabled=1\nServerUrl=http://127.0.0.1/map\n"
     "[Extend]\nCmsEnabled=1\nUapEnabled=1\n",
     [](const CSystemConfig &c) {
         // Each key has a value that differs from its default, so a key read from the wrong
         // section or name would leave the default and fail here.
         EXPECT_EQ(c.GetTitle(), "Desk 4");
         EXPECT_EQ(c.GetDepartment(), "Ops");
         EXPECT_EQ(c.GetPublisher(), "Pub");
         EXPECT_EQ(c.GetServerIpAddr(), ::inet_addr("10.0.0.1"));
         EXPECT_EQ(c.GetLocalIpAddr(), ::inet_addr("10.0.0.2"));
         EXPECT_EQ(c.GetLocalRegIpAddr(), ::inet_addr("10.0.0.3"));
         EXPECT_EQ(c.GetRtspClientIp(), ::inet_addr("10.0.0.4"));
         EXPECT_EQ(c.GetLocalRtpPort(), 40000);
         EXPECT_TRUE(c.IsAutoLogin());
         EXPECT_EQ(c.GetLoginUsername(), "8001");
         EXPECT_EQ(c.GetLoginPassword(), "pw");
         EXPECT_EQ(c.GetLockUsername(), "lu");
         EXPECT_EQ(c.GetLockPassword(), "lp");
         EXPECT_EQ(c.GetLockInterval(), 30u);
         EXPECT_EQ(c.GetHeartbeat(), 1);
         EXPECT_EQ(c.GetHBInterval(), 7000);
         EXPECT_TRUE(c.IsWriteLogFile());
         EXPECT_EQ(c.GetLogLevel(), 3u);
         EXPECT_TRUE(c.IsVideoEnabled());
         EXPECT_FALSE(c.GetJitterBuffer());
         EXPECT_TRUE(c.GetVideoPktLossRetry());
         EXPECT_TRUE(c.IsKeepAspectRatio());
         EXPECT_TRUE(c.IsAutoRecord());
         EXPECT_EQ(c.GetVideoMaxSize(), 2048);
         EXPECT_EQ(c.GetVideoMaxTime(), 60);
         EXPECT_EQ(c.GetCameraId(), 2);
         EXPECT_EQ(c.GetResolution(), 5u);
         EXPECT_EQ(c.GetFps(), 25u);
         EXPECT_EQ(c.GetDarX(), 4);
         EXPECT_EQ(c.GetDarY(), 3);
         EXPECT_TRUE(c.IsCameraPreview());
         EXPECT_EQ(c.GetPttCodec(), "iLBC");
         EXPECT_TRUE(c.IsGisAvailable());
         EXPECT_EQ(c.GetServerUrl(), "http://127.0.0.1/map");
         EXPECT_TRUE(c.IsCmsEnabled());
#ifndef ZOX_EDITION_CN
         EXPECT_TRUE(c.IsUapEnabled());
#endif
         // The file has no key for the UDP ports, so even a full file leaves them at 8888.
         EXPECT_EQ(c.GetLocalUdpPort(), 8888);
         EXPECT_EQ(c.GetServerUdpPort(), 8888);
     }},
    {"comma in a text kept", "[General]\nDepartment=North, East;1", [](const CSystemConfig &c) { EXPECT_EQ(c.GetDepartment(), "North, East;1"); }},
};

// Runs once for each entry of kLoadCases.
class SystemConfigLoad : public ::testing::TestWithParam<LoadCase> {};

// The text is copied into a std::string because the fixture takes a pointer, where null means no
// file. The config is built only after the fixture has written the file and changed folder.
TEST_P(SystemConfigLoad, ConvertsAndFixesUp)
{
    std::string ini = GetParam().ini;
    ConfigFixture f(&ini);
    CSystemConfig c;
    GetParam().check(c);
}

// Each instance gets its name from zoxtest::CaseName instead of an index.
INSTANTIATE_TEST_SUITE_P(Cases, SystemConfigLoad, ::testing::ValuesIn(kLoadCases),
                         zoxtest::CaseName());

// Text that is not wholly one integer throws EConvertError from the constructor: letters, an empty
// value, trailing "x", "1.5", an overflow, a bare "x", "x" followed by a non-hex digit, and
// "x100000000". That last one is 2^32, one past what 32 bits hold.
TEST(SystemConfig, NumberThatDoesNotConvertFailsTheLoad)
{
    const char *bad[] = {"[Security]\nHeartbeat=abc", "[Security]\nHeartbeat=", "[Video]\nFPS=12x",
                         "[Video]\nResolution=99999999999", "[Debug]\nWriteLogFile=1.5",
                         "[Video]\nCameraId=x", "[Video]\nCameraId=xg", "[Video]\nCameraId=x100000000"};
    for (const char *b : bad) {
        std::string ini = b;
        ConfigFixture f(&ini);
        // Constructing the config is enough to trigger the load, so a throwing load is a throwing
        // constructor.
        EXPECT_THROW(CSystemConfig c, EConvertError) << b;
    }
}

// Settings the console cannot work with stop the start with a message that names the
// key and shows the value readably (the message box must not end at a NUL).
TEST(SystemConfig, SettingsThatCannotWorkNameTheirKey)
{
    // Each message has the form "Section/Key: 'value' reason". Control bytes are shown as \xHH,
    // and a value longer than 40 characters is cut to 40 followed by "...". The NUL cases use
    // explicit-length strings (15 and 33 bytes) so the NUL and what follows reach the file. A
    // title may hold 128 characters: 129 fails, and 2 << 20 = 2097152 characters fails with that
    // count.
    const struct {
        const char *what;
        std::string ini;
        std::string message; // empty: loads
    } cases[] = {
        {"number", "[Security]\nHeartbeat=abc", "Security/Heartbeat: 'abc' is not a valid integer value"},
        {"number holding a NUL", std::string("[Video]\nFPS=3\0\n", 15), "Video/FPS: '3\\x00' is not a valid integer value"},
        {"number with a control character", "[Video]\nCameraId=1\x1B" "2",
         "Video/CameraId: '1\\x1B2' is not a valid integer value"},
        {"long number shown cut", "[Video]\nResolution=" + std::string(100, '9'),
         "Video/Resolution: '" + std::string(40, '9') + "...' is not a valid integer value"},
        {"server address that is a name", "[System]\nServerIpAddr=dispatch.local",
         "System/ServerIpAddr: 'dispatch.local' is not the IPv4 address of a host (dotted, like 192.168.1.10)"},
        {"server address with a fifth number", "[System]\nServerIpAddr=10.1.2.3.4",
         "System/ServerIpAddr: '10.1.2.3.4' is not the IPv4 address of a host (dotted, like 192.168.1.10)"},
        {"server address out of range", "[System]\nServerIpAddr=10.1.2.256",
         "System/ServerIpAddr: '10.1.2.256' is not the IPv4 address of a host (dotted, like 192.168.1.10)"},
        {"server address present and empty", "[System]\nServerIpAddr=",
         "System/ServerIpAddr: '' is not the IPv4 address of a host (dotted, like 192.168.1.10)"},
        {"broadcast server address", "[System]\nServerIpAddr=255.255.255.255",
         "System/ServerIpAddr: '255.255.255.255' is not the IPv4 address of a host (dotted, like 192.168.1.10)"},
        {"server address with a NUL", std::string("[System]\nServerIpAddr=10.1.2.3\0x\n", 33),
         "System/ServerIpAddr: '10.1.2.3\\x00x' is not the IPv4 address of a host (dotted, like 192.168.1.10)"},
        {"title of 2 MB", "[General]\nTitle=" + std::string(2 << 20, 'T'),
         "General/Title: the title has 2097152 characters, more than the 128 a window can show"},
        {"title of 129 characters", "[General]\nTitle=" + std::string(129, 'T'),
         "General/Title: the title has 129 characters, more than the 128 a window can show"},
        {"title of 128 Chinese characters loads", [] {
             // Each appended three-byte sequence counts as one character. 128 of them make 384
             // bytes, and the load still passes, so the 128 limit counts characters, not bytes.
             std::string t = "[General]\nTitle=";
             for (int i = 0; i < 128; ++i)
                 t += "\xE5\x8C\x97";
             return t;
         }(),
         ""},
        {"server address loads", "[System]\nServerIpAddr=192.168.1.10", ""},
    };
    // An empty expected message means the file must load without any exception.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        ConfigFixture f(&c.ini);
        if (c.message.empty()) {
            EXPECT_NO_THROW(CSystemConfig cfg);
            continue;
        }
        // If the load does not throw, the case fails as "loaded". An exception other than
        // EConfigError is not caught here and fails the test.
        try {
            CSystemConfig cfg;
            ADD_FAILURE() << "loaded";
        } catch (const EConfigError &e) {
            EXPECT_EQ(std::string(e.what()), c.message);
        }
    }
}

// Read before the application starts: whether the map (and so the web engine) is on.
TEST(SystemConfig, MapIsOnInTheFileOnlyWithAnAddress)
{
    // IsGisAvailableInFile is static and reads the file without building a config. It is on only
    // with a non-zero 16-bit GisEnabled and a non-empty ServerUrl. "yes" gives false here rather
    // than throwing the way the full load does for bad numbers.
    const struct {
        const char *ini;
        bool on;
    } cases[] = {
        {"", false},
        {"[GIS]\nGisEnabled=1\nServerUrl=http://127.0.0.1/map", true},
        {"[GIS]\nGisEnabled=1\nServerUrl=", false},
        {"[GIS]\nGisEnabled=0\nServerUrl=http://127.0.0.1/map", false},
        {"[GIS]\nGisEnabled=65536\nServerUrl=http://127.0.0.1/map", false}, // 16 bits, as the load reads it
        {"[GIS]\nGisEnabled=yes\nServerUrl=http://127.0.0.1/map", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.ini);
        std::string ini = c.ini;
        ConfigFixture f(&ini);
        EXPECT_EQ(CSystemConfig::IsGisAvailableInFile(), c.on);
    }
}

// Three inputs: 50000 bytes from (i * 131 + 7) & 0xFF, 3 MiB of one letter, and a section header
// run into 100000 spaces. Each must either load, keeping the default UDP port, or throw
// EConvertError. Any other exception, or a crash, fails the test.
TEST(SystemConfig, GarbageFileLoadsDefaultsOrFailsCleanly)
{
    std::string garbage;
    for (int i = 0; i < 50000; ++i)
        garbage.push_back(static_cast<char>((i * 131 + 7) & 0xFF));
    const std::string inputs[] = {garbage, std::string(3 << 20, 'A'), "[Video]" + std::string(100000, ' ') + "FPS=1"};
    for (const std::string &in : inputs) {
        ConfigFixture f(&in);
        try {
            CSystemConfig c;
            EXPECT_EQ(c.GetLocalUdpPort(), 8888);
        } catch (const EConvertError &) {
            SUCCEED();
        }
    }
}

// Three record paths. An existing folder has its trailing "/" removed. A missing nested folder is
// created. A path that runs through a regular file cannot be created, so the path falls back to
// home/Videos.
TEST(SystemConfig, RecordPathRules)
{
    {
        // An empty file is written first, because the record path must name a folder inside the
        // scratch folder, which exists only once the fixture is built. The real file text is
        // written afterwards.
        std::string ini;
        ConfigFixture f(&ini);
        std::string existing = (f.dir / "rec").string();
        f.dir.write("rec/.keep", "");
        ini = "[Video]\nRecordPath=" + existing + "/\n";
        f.dir.write("data/zoxcfg.ini", ini);
        CSystemConfig c;
        EXPECT_EQ(c.GetRecordPath(), existing);
    }
    {
        std::string ini;
        ConfigFixture f(&ini);
        std::string creatable = (f.dir / "a/b/c").string();
        f.dir.write("data/zoxcfg.ini", "[Video]\nRecordPath=" + creatable + "\n");
        CSystemConfig c;
        EXPECT_EQ(c.GetRecordPath(), creatable);
        EXPECT_TRUE(f.dir.exists("a/b/c"));
    }
    {
        std::string ini;
        ConfigFixture f(&ini);
        f.dir.write("blocker", "a file, not a folder");
        f.dir.write("data/zoxcfg.ini", "[Video]\nRecordPath=" + (f.dir / "blocker/sub").string() + "\n");
        CSystemConfig c;
        EXPECT_EQ(c.GetRecordPath(), (f.dir / "home/Videos").string());
    }
}

// The comment line, the blank line and the key order survive every write. Setting the value
// already held, or an empty title, leaves the file byte for byte the same. Keys that were absent,
// RecordPath and CameraPreview, are added at the end of their section. SetFps and SetResolution
// also update the media defaults.
TEST(SystemConfig, SettersWriteOneKeyAndKeepTheRest)
{
    std::string ini = "; desk 4\n[General]\nTitle=Desk\nDepartment=Ops\n\n[Video]\nCameraId=1\nResolution=8\nFPS=20\n";
    ConfigFixture f(&ini);
    CSystemConfig c;

    c.SetCameraId(1); // unchanged: nothing written
    EXPECT_EQ(f.dir.read("data/zoxcfg.ini"), ini);

    c.SetTitle(""); // empty title changes nothing
    EXPECT_EQ(c.GetTitle(), "Desk");
    EXPECT_EQ(f.dir.read("data/zoxcfg.ini"), ini);

    c.SetDepartment("");
    EXPECT_EQ(c.GetDepartment(), "");
    c.SetCameraId(3);
    c.SetRecordPath("/srv/rec/");
    EXPECT_EQ(c.GetRecordPath(), "/srv/rec");
    c.SetCameraPreview(true);
    c.SetFps(25);
    EXPECT_EQ(tmedia_defaults_get().videoFps, 25);
    c.SetResolution(5);
    EXPECT_EQ(tmedia_defaults_get().prefVideoSize, 5);

    EXPECT_EQ(f.dir.read("data/zoxcfg.ini"),
              "; desk 4\n[General]\nTitle=Desk\nDepartment=\n\n[Video]\nCameraId=3\nResolution=5\nFPS=25\n"
              "RecordPath=/srv/rec\nCameraPreview=1\n");
}

// Given the value they hold, the title, department, record-path and preview setters
// still write it; the camera, resolution and frame-rate setters write nothing.
TEST(SystemConfig, SettersGivenTheStoredValue)
{
    // Loads real values, then overwrites every key with "stale". Any setter that writes puts its
    // value back, and any that skips an unchanged value leaves "stale".
    std::string ini;
    ConfigFixture f(&ini);
    const std::string rec = (f.dir / "rec").string();
    f.dir.write("rec/.keep", "");
    f.dir.write("data/zoxcfg.ini", "[General]\nTitle=Desk\nDepartment=Ops\n[Video]\nCameraId=1\nResolution=8\n"
                                   "FPS=20\nCameraPreview=1\nRecordPath=" + rec + "\n");
    CSystemConfig c;
    // What is in the file from now on shows which setter wrote.
    f.dir.write("data/zoxcfg.ini", "[General]\nTitle=stale\nDepartment=stale\n[Video]\nCameraId=stale\n"
                                   "Resolution=stale\nFPS=stale\nCameraPreview=stale\nRecordPath=stale\n");
    c.SetTitle(c.GetTitle());
    c.SetDepartment(c.GetDepartment());
    c.SetRecordPath(c.GetRecordPath());
    c.SetCameraId(c.GetCameraId());
    c.SetResolution(int(c.GetResolution()));
    c.SetFps(int(c.GetFps()));
    c.SetCameraPreview(c.IsCameraPreview());
    // The file is read back from disk, not through the config, so only what the setters actually
    // wrote is seen.
    const zox::host::IniFile file(CSystemConfig::ConfigFilePath());
    const struct {
        const char *section, *key;
        std::string value;
    } expected[] = {
        {"General", "Title", "Desk"},    {"General", "Department", "Ops"},   {"Video", "RecordPath", rec},
        {"Video", "CameraId", "stale"},  {"Video", "Resolution", "stale"},   {"Video", "FPS", "stale"},
        {"Video", "CameraPreview", "1"},
    };
    for (const auto &e : expected)
        EXPECT_EQ(file.ReadString(e.section, e.key, "missing"), e.value) << e.key;
}

// Replacing the data folder with a regular file makes every write-back throw EIniFileException.
// The getters still return the new value, but the media defaults keep their old values.
TEST(SystemConfig, FailedWriteBackRaisesAndKeepsTheNewValue)
{
    std::string ini = "[General]\nTitle=Desk\n";
    ConfigFixture f(&ini);
    CSystemConfig c;
    std::filesystem::remove_all(f.dir / "data");
    f.dir.write("data", "a file where the folder was");
    EXPECT_THROW(c.SetDepartment("Ops"), EIniFileException);
    EXPECT_EQ(c.GetDepartment(), "Ops");
    // The media defaults follow only a value that was written.
    const int size = tmedia_defaults_get().prefVideoSize, fps = tmedia_defaults_get().videoFps;
    // The choice of 11 or 12 always differs from the current media default, so an unchanged
    // default shows the failed write stopped the update. Without this, a default already equal to
    // the new value would pass whatever the setter did.
    EXPECT_THROW(c.SetResolution(size == 11 ? 12 : 11), EIniFileException);
    EXPECT_EQ(c.GetResolution(), size == 11 ? 12u : 11u);
    EXPECT_EQ(tmedia_defaults_get().prefVideoSize, size);
    EXPECT_THROW(c.SetFps(fps == 13 ? 14 : 13), EIniFileException);
    EXPECT_EQ(c.GetFps(), fps == 13 ? 14u : 13u);
    EXPECT_EQ(tmedia_defaults_get().videoFps, fps);
}

} // namespace
