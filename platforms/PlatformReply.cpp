/*
 * Reads the platforms' JSON replies through jsoncpp without letting an exception escape. The
 * parser is built strict, and any throw becomes a failed parse that leaves an empty root. The
 * member readers look a key up once through JsonMember and treat a member of another type as
 * absent. UrlEncode and LogQuote build query values and log text byte by byte.
 */
#include "platforms/PlatformReply.h"

#include <json/reader.h>
#include <json/writer.h>

#include <memory>

namespace zox::platforms {

bool ParseJsonObject(const char *text, std::size_t length, Json::Value &root)
{
    // root is reset first, so every false return leaves it null rather than a half-filled tree.
    root = Json::Value();
    if (!text || length == 0)
        return false;
    try {
        Json::CharReaderBuilder builder;
        builder["collectComments"] = false;
        builder["allowComments"] = false;
        // failIfExtra makes trailing text such as "{}x" a failure instead of reading only the
        // first value; stackLimit bounds how deep nested arrays and objects may go.
        builder["failIfExtra"] = true;
        builder["rejectDupKeys"] = false;
        builder["stackLimit"] = 200;
        std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
        std::string errors;
        if (!reader->parse(text, text + length, &root, &errors) || !root.isObject()) {
            root = Json::Value();
            return false;
        }
        return true;
    } catch (...) {
        root = Json::Value();
        return false;
    }
}

const Json::Value *JsonMember(const Json::Value &object, const char *key)
{
    if (!object.isObject())
        return nullptr;
    // find with an explicit end looks the key up without building a std::string, and gives null
    // for an absent member.
    return object.find(key, key + std::char_traits<char>::length(key));
}

bool JsonHasInt(const Json::Value &object, const char *key)
{
    const Json::Value *v = JsonMember(object, key);
    // isInt holds only for integral values within int's range: 3.0 passes, but 3.5 and 3000000000
    // do not.
    return v && v->isNumeric() && v->isInt();
}

int JsonInt(const Json::Value &object, const char *key, int def)
{
    const Json::Value *v = JsonMember(object, key);
    if (!v || !v->isNumeric() || !v->isInt())
        return def;
    try {
        return v->asInt();
    } catch (...) {
        return def;
    }
}

std::string JsonString(const Json::Value &object, const char *key)
{
    const Json::Value *v = JsonMember(object, key);
    if (!v || !v->isString())
        return {};
    const char *begin = nullptr, *end = nullptr;
    // getString gives the exact byte range, so a string with embedded NUL bytes is copied whole.
    if (!v->getString(&begin, &end) || !begin)
        return {};
    return std::string(begin, end);
}

const Json::Value *JsonArray(const Json::Value &object, const char *key)
{
    const Json::Value *v = JsonMember(object, key);
    return v && v->isArray() ? v : nullptr;
}

std::string JsonText(const Json::Value &value)
{
    try {
        Json::StreamWriterBuilder builder;
        builder["indentation"] = "";
        return Json::writeString(builder, value);
    } catch (...) {
        return {};
    }
}

std::string UrlEncode(const std::string &value)
{
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(value.size() * 3);
    const auto isHex = [](char h) {
        return (h >= '0' && h <= '9') || (h >= 'A' && h <= 'F') || (h >= 'a' && h <= 'f');
    };
    for (std::size_t i = 0; i < value.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(value[i]);
        // A value configured already encoded ("p%26w") is sent as it is: encoding its
        // '%' again would send another password. A '%' that starts no such escape would
        // be read as one, or refused, and is encoded.
        if (c == '%' && i + 2 < value.size() && isHex(value[i + 1]) && isHex(value[i + 2])) {
            out += static_cast<char>(c);
            continue;
        }
        const bool unreserved = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                                c == '-' || c == '.' || c == '_' || c == '~';
        // Allowed in a query value as they are: they travel unchanged.
        const bool queryChar = c == '!' || c == '$' || c == '\'' || c == '(' || c == ')' || c == '*' || c == ',' ||
                               c == ';' || c == ':' || c == '@' || c == '/' || c == '?' || c == '=';
        if (unreserved || queryChar) {
            out += static_cast<char>(c);
        } else {
            out += '%';
            // c is unsigned char, so high bytes index the table correctly: a space (0x20) becomes
            // "%20", '&' becomes "%26", byte 0xC3 becomes "%C3".
            out += kHex[c >> 4];
            out += kHex[c & 0x0F];
        }
    }
    return out;
}

std::string LogQuote(const char *text, std::size_t length)
{
    std::string out;
    if (!text)
        return out;
    // Example: a 2000-byte reply yields its first 512 bytes.
    const std::size_t n = length < kLogQuoteMax ? length : kLogQuoteMax;
    out.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        // Control bytes and DEL become '.', so a reply cannot break a log line into several; bytes
        // 0x80 and above pass unchanged.
        out += (c < 0x20 || c == 0x7F) ? '.' : static_cast<char>(c);
    }
    return out;
}

} // namespace zox::platforms
