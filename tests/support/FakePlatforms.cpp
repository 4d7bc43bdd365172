/*
 * Implements the two fake platforms whose replies a FakeHttpServer serves. Each constructor
 * installs Answer as the server's reply function, so every request is handled on a server thread
 * under the platform's mutex, the same lock With() takes. Answer returns any override registered
 * for the request index first, then checks the method, then dispatches on the target. A login with
 * the right decoded credentials hands out the session or token, and later requests must carry it.
 * FakeUrlDecode and JsonQuote are the shared helpers for reading query values and writing JSON
 * strings.
 */
#include "tests/support/FakePlatforms.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace zoxtest {

using Reply = FakeHttpServer::Reply;

std::string FakeUrlDecode(const std::string &value)
{
    std::string out;
    for (std::size_t i = 0; i < value.size(); ++i) {
        // The i + 2 bound makes sure both hex digits exist: "a%2Fb" becomes "a/b", while a
        // trailing "a%2" or a non-hex "%zz" is copied unchanged.
        if (value[i] == '%' && i + 2 < value.size() && std::isxdigit(static_cast<unsigned char>(value[i + 1])) &&
            std::isxdigit(static_cast<unsigned char>(value[i + 2]))) {
            out += static_cast<char>(std::stoi(value.substr(i + 1, 2), nullptr, 16));
            // Skips the two digits; the loop's ++i then steps past them.
            i += 2;
        } else {
            out += value[i];
        }
    }
    return out;
}

std::string JsonQuote(const std::string &text)
{
    std::string out = "\"";
    for (unsigned char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\u%04x", c);
            out += buf;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

namespace {

// The value of a query parameter of a request target, as sent.
std::string Param(const std::string &target, const std::string &name)
{
    // The value comes back undecoded, from the first pair that starts with name plus '=': for
    // "/x?a=1&b=2" and name "b", the pair "a=1" fails and "b=2" gives "2". A pair named "xb" never
    // matches "b".
    const std::size_t q = target.find('?');
    if (q == std::string::npos)
        return {};
    std::size_t pos = q + 1;
    // When the last pair ends at the string's end, pos becomes size + 1 and the loop stops.
    while (pos <= target.size()) {
        std::size_t amp = target.find('&', pos);
        if (amp == std::string::npos)
            amp = target.size();
        const std::string p = target.substr(pos, amp - pos);
        if (p.rfind(name + "=", 0) == 0)
            return p.substr(name.size() + 1);
        pos = amp + 1;
    }
    return {};
}

bool StartsWith(const std::string &s, const std::string &prefix)
{
    return s.rfind(prefix, 0) == 0;
}

} // namespace

// ---------------------------------------------------------------- vehicle platform

FakeCmsPlatform::FakeCmsPlatform()
{
    // The lambda keeps this; the destructor stops the server, so no connection thread calls Answer
    // after the platform is gone.
    server.SetReplies([this](const FakeHttpServer::Request &r, std::size_t i) { return Answer(r, i); });
}

std::string FakeCmsPlatform::VehicleReply(const FakeCmsData &d)
{
    // Every element after the first is preceded by a comma; the key is spelled "companys" as the
    // reply uses it.
    std::string s = "{\"result\":0,\"companys\":[";
    for (std::size_t i = 0; i < d.companies.size(); ++i) {
        const FakeCmsCompany &c = d.companies[i];
        s += (i ? "," : "") + std::string("{\"id\":") + std::to_string(c.id) + ",\"pid\":" + std::to_string(c.pid) +
             ",\"nm\":" + JsonQuote(c.name) + "}";
    }
    s += "],\"vehicles\":[";
    for (std::size_t i = 0; i < d.vehicles.size(); ++i) {
        const FakeCmsVehicle &v = d.vehicles[i];
        s += (i ? "," : "") + std::string("{\"id\":") + std::to_string(v.id) + ",\"pid\":" +
             std::to_string(v.companyId) + ",\"nm\":" + JsonQuote(v.number) + ",\"dl\":[";
        for (std::size_t k = 0; k < v.devices.size(); ++k) {
            const FakeCmsDevice &dev = v.devices[k];
            s += (k ? "," : "") + std::string("{\"cc\":") + std::to_string(dev.cc) + ",\"id\":" + JsonQuote(dev.id) +
                 ",\"cn\":" + JsonQuote(dev.cn) + "}";
        }
        s += "]}";
    }
    return s + "]}";
}

std::string FakeCmsPlatform::StatusReply(const FakeCmsData &d)
{
    // One entry per device across all vehicles in order, so the first flag, not the loop index,
    // decides the comma.
    std::string s = "{\"result\":0,\"onlines\":[";
    bool first = true;
    for (const FakeCmsVehicle &v : d.vehicles)
        for (const FakeCmsDevice &dev : v.devices) {
            s += (first ? "" : ",") + std::string("{\"vid\":") + JsonQuote(v.number) + ",\"did\":" + JsonQuote(dev.id) +
                 ",\"online\":" + std::to_string(dev.online) + "}";
            first = false;
        }
    return s + "]}";
}

Reply FakeCmsPlatform::Answer(const FakeHttpServer::Request &r, std::size_t index)
{
    std::lock_guard<std::mutex> lock(m_lock);
    // An override wins even over the method check, so a hostile reply can stand in for any
    // request, login included.
    if (auto it = m_data.overrides.find(index); it != m_data.overrides.end())
        return it->second;
    const std::string &t = r.target;
    if (r.method != "GET")
        return Reply::Json(405, "");
    if (StartsWith(t, "/StandardApiAction_login.action?")) {
        if (FakeUrlDecode(Param(t, "account")) != m_data.account ||
            FakeUrlDecode(Param(t, "password")) != m_data.password)
            return Reply::Json(200, "{\"result\":2}");
        return Reply::Json(200, "{\"result\":0,\"jsession\":" + JsonQuote(m_data.jsession) + "}");
    }
    // Every target after login needs the session; a wrong one still gets HTTP 200 with result 5.
    const bool sessionOk = FakeUrlDecode(Param(t, "jsession")) == m_data.jsession;
    if (StartsWith(t, "/StandardApiAction_queryUserVehicle.action?"))
        return Reply::Json(200, sessionOk ? VehicleReply(m_data) : "{\"result\":5}");
    if (StartsWith(t, "/StandardApiAction_getDeviceOlStatus.action?"))
        return Reply::Json(200, sessionOk ? StatusReply(m_data) : "{\"result\":5}");
    return Reply::Json(404, "");
}

// ---------------------------------------------------------------- user platform

FakeUapPlatform::FakeUapPlatform()
{
    server.SetReplies([this](const FakeHttpServer::Request &r, std::size_t i) { return Answer(r, i); });
}

Reply FakeUapPlatform::Answer(const FakeHttpServer::Request &r, std::size_t index)
{
    std::lock_guard<std::mutex> lock(m_lock);
    if (auto it = m_data.overrides.find(index); it != m_data.overrides.end())
        return it->second;
    if (r.method != "POST")
        return Reply::Json(405, "");
    if (StartsWith(r.target, "/login?")) {
        if (FakeUrlDecode(Param(r.target, "AppId")) != m_data.appId ||
            FakeUrlDecode(Param(r.target, "Secret")) != m_data.secret)
            return Reply::Json(200, "{\"code\":401,\"msg\":\"bad application\"}");
        return Reply::Json(200, "{\"code\":0,\"obj\":{\"Id\":" + JsonQuote(m_data.token) + ",\"Expires\":7200}}");
    }
    if (r.target == "/bs/voipusers") {
        if (r.Header("TokenId") != m_data.token)
            return Reply::Json(401, "");
        const std::size_t at = r.body.find("\"Offset\":");
        const std::size_t lim = r.body.find("\"Limit\":");
        if (at == std::string::npos || lim == std::string::npos)
            return Reply::Json(400, "");
        // The offsets 9 and 8 are the lengths of "\"Offset\":" and "\"Limit\":"; the body is
        // searched as text, not parsed as JSON.
        const std::size_t offset = std::strtoul(r.body.c_str() + at + 9, nullptr, 10);
        std::size_t limit = std::strtoul(r.body.c_str() + lim + 8, nullptr, 10);
        // With Limit 100 and rowsPerPage 10, a page holds at most 10 rows.
        if (m_data.rowsPerPage != 0 && limit > m_data.rowsPerPage)
            limit = m_data.rowsPerPage;
        const long long total = m_data.reportedTotal >= 0 ? m_data.reportedTotal : (long long)m_data.users.size();
        std::string s = "{\"total\":" + std::to_string(total) + ",\"rows\":[";
        // With 12 users, offset 10 and limit 5, the page holds rows 10 and 11; an offset past the
        // end gives an empty rows list, while total still reports the full count.
        for (std::size_t i = offset; i < m_data.users.size() && i < offset + limit; ++i) {
            const FakeUapUser &u = m_data.users[i];
            s += (i > offset ? "," : "") + std::string("{\"VoipNum\":") + JsonQuote(u.voipNum) +
                 ",\"OrgName\":" + JsonQuote(u.orgName) + ",\"OrgFullName\":" + JsonQuote("/" + u.orgName) +
                 ",\"RealName\":" + JsonQuote(u.realName) + ",\"PoliceNum\":\"P" + u.voipNum +
                 "\",\"Mobile\":\"M" + u.voipNum + "\",\"UserTypeName\":\"radio\",\"Avatar\":\"\"}";
        }
        Reply page = Reply::Json(200, s + "]}");
        // Only user pages are delayed, not logins, errors or overrides.
        page.delayMs = m_data.pageDelayMs;
        return page;
    }
    return Reply::Json(404, "");
}

} // namespace zoxtest
