#include "platforms/HttpClient.h"

#include "core/Log.h"

#include <curl/curl.h>

#include <algorithm>
#include <chrono>
#include <cctype>
#include <cstring>
#include <dlfcn.h>
#include <mutex>
#include <string>
#include <vector>

namespace {

// libcurl is loaded with the first request, not with the program: with the libraries
// it needs itself (TLS, Kerberos, LDAP, SSH and more, about 25) it is a quarter of the
// libraries the program would otherwise load before its first window shows.
struct ST_CURL_LIB {
    CURLcode (*global_init)(long);
    CURL *(*easy_init)();
    CURLcode (*easy_setopt)(CURL *, CURLoption, ...);
    CURLcode (*easy_perform)(CURL *);
    CURLcode (*easy_getinfo)(CURL *, CURLINFO, ...);
    void (*easy_cleanup)(CURL *);
    curl_slist *(*slist_append)(curl_slist *, const char *);
    void (*slist_free_all)(curl_slist *);
    CURLU *(*url)();
    CURLUcode (*url_set)(CURLU *, CURLUPart, const char *, unsigned int);
    CURLUcode (*url_get)(const CURLU *, CURLUPart, char **, unsigned int);
    void (*url_cleanup)(CURLU *);
    void (*free)(void *);
};

template <class F>
bool CurlSymbol(void *lib, const char *name, F &into)
{
    into = reinterpret_cast<F>(dlsym(lib, name));
    return into != nullptr;
}

// The loaded library, initialised once; nullptr (logged once) when it cannot be loaded.
const ST_CURL_LIB *Curl()
{
    static std::once_flag once;
    static ST_CURL_LIB lib {};
    static bool loaded = false;
    std::call_once(once, [] {
        // The library's name for its stable interface (version 4 since 2006).
        void *h = dlopen("libcurl.so.4", RTLD_NOW | RTLD_LOCAL);
        loaded = h && CurlSymbol(h, "curl_global_init", lib.global_init) &&
                 CurlSymbol(h, "curl_easy_init", lib.easy_init) && CurlSymbol(h, "curl_easy_setopt", lib.easy_setopt) &&
                 CurlSymbol(h, "curl_easy_perform", lib.easy_perform) &&
                 CurlSymbol(h, "curl_easy_getinfo", lib.easy_getinfo) &&
                 CurlSymbol(h, "curl_easy_cleanup", lib.easy_cleanup) &&
                 CurlSymbol(h, "curl_slist_append", lib.slist_append) &&
                 CurlSymbol(h, "curl_slist_free_all", lib.slist_free_all) && CurlSymbol(h, "curl_url", lib.url) &&
                 CurlSymbol(h, "curl_url_set", lib.url_set) && CurlSymbol(h, "curl_url_get", lib.url_get) &&
                 CurlSymbol(h, "curl_url_cleanup", lib.url_cleanup) && CurlSymbol(h, "curl_free", lib.free) &&
                 lib.global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
        if (!loaded)
            WriteLog("http:: the HTTP library could not be loaded: %s", h ? "incomplete" : dlerror());
    });
    return loaded ? &lib : nullptr;
}

struct ST_TRANSFER {
    std::string body;
    bool tooLarge = false;
    bool stalled = false;
    const std::atomic<bool> *abort = nullptr;
    // The stall limit: no byte sent or received for this long ends the transfer.
    std::chrono::milliseconds stallLimit{0};
    std::chrono::steady_clock::time_point lastMove;
    curl_off_t lastDown = -1;
    curl_off_t lastUp = -1;
    CURL *handle = nullptr;
};

size_t OnBodyBytes(char *bytes, size_t size, size_t count, void *context)
{
    auto *t = static_cast<ST_TRANSFER *>(context);
    const size_t n = size * count;
    if (n > CHttpClient::kMaxBody - t->body.size()) {
        t->tooLarge = true;
        return 0; // ends the transfer with a write error
    }
    t->body.append(bytes, n);
    return n;
}

int OnProgress(void *context, curl_off_t, curl_off_t dlnow, curl_off_t, curl_off_t ulnow)
{
    auto *t = static_cast<ST_TRANSFER *>(context);
    if (t->abort->load())
        return 1;
    const auto now = std::chrono::steady_clock::now();
    curl_off_t connected = 0;
    Curl()->easy_getinfo(t->handle, CURLINFO_CONNECT_TIME_T, &connected);
    if (connected == 0) {
        t->lastMove = now; // still connecting: the connect limit applies
    } else if (dlnow != t->lastDown || ulnow != t->lastUp) {
        t->lastDown = dlnow;
        t->lastUp = ulnow;
        t->lastMove = now;
    } else if (now - t->lastMove > t->stallLimit) {
        t->stalled = true;
        return 1;
    }
    return 0;
}

// The caller's header text as lines: split at every CR or LF, empty lines dropped.
std::vector<std::string> HeaderLines(const char *headers)
{
    std::vector<std::string> lines;
    std::string line;
    for (const char *p = headers; *p; ++p) {
        if (*p == '\r' || *p == '\n') {
            if (!line.empty())
                lines.push_back(line);
            line.clear();
        } else {
            line += *p;
        }
    }
    if (!line.empty())
        lines.push_back(line);
    return lines;
}

bool HasHeader(const std::vector<std::string> &lines, const char *name)
{
    const size_t n = std::strlen(name);
    for (const std::string &l : lines)
        if (l.size() > n && l[n] == ':' && strncasecmp(l.c_str(), name, n) == 0)
            return true;
    return false;
}

bool CopyOut(const char *text, char *out, std::size_t capacity)
{
    const std::size_t n = std::strlen(text);
    if (n > CHttpClient::kMaxHostPath || n + 1 > capacity)
        return false;
    std::memcpy(out, text, n + 1);
    return true;
}

// A reply that is not HTTP: no status line (libcurl takes it for HTTP/0.9, which it
// refuses) or one it cannot read.
bool IsNoHttpReply(CURLcode rc)
{
    return rc == CURLE_UNSUPPORTED_PROTOCOL || rc == CURLE_WEIRD_SERVER_REPLY;
}

// The request did not get out: no connection, or the request could not be sent.
bool IsSendFailure(CURLcode rc)
{
    switch (rc) {
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_CONNECT:
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_SEND_ERROR:
    case CURLE_URL_MALFORMAT:
        return true;
    default:
        return false;
    }
}

} // namespace

CHttpClient::CHttpClient() = default;

CHttpClient::~CHttpClient()
{
    Close();
}

void CHttpClient::Close()
{
    if (m_request) {
        Curl()->easy_cleanup(static_cast<CURL *>(m_request));
        m_request = nullptr;
    }
}

void CHttpClient::SetTimeouts(int connectMs, int stallMs)
{
    m_connectTimeoutMs.store(std::max(1, connectMs));
    m_stallTimeoutMs.store(std::max(1, stallMs));
}

int CHttpClient::Get(const char *url, int32_t *status, CBuffer &body)
{
    return Request(false, url, nullptr, nullptr, 0, status, body);
}

int CHttpClient::Post(const char *url, const char *headers, const void *data, std::size_t length, int32_t *status,
                      CBuffer &body)
{
    return Request(true, url, headers, data, length, status, body);
}

int CHttpClient::CrackUrl(const char *url, int *scheme, char *host, std::size_t hostCapacity, uint16_t *port,
                          char *path, std::size_t pathCapacity)
{
    if (!url || !host || !path)
        return 0;
    const ST_CURL_LIB *curl = Curl();
    if (!curl)
        return 0;
    CURLU *u = curl->url();
    if (!u)
        return 0;
    int ok = 0;
    char *sch = nullptr, *hst = nullptr, *prt = nullptr, *pth = nullptr, *qry = nullptr;
    if (curl->url_set(u, CURLUPART_URL, url, CURLU_PATH_AS_IS) == CURLUE_OK &&
        curl->url_get(u, CURLUPART_SCHEME, &sch, 0) == CURLUE_OK &&
        curl->url_get(u, CURLUPART_HOST, &hst, 0) == CURLUE_OK &&
        curl->url_get(u, CURLUPART_PORT, &prt, CURLU_DEFAULT_PORT) == CURLUE_OK &&
        curl->url_get(u, CURLUPART_PATH, &pth, 0) == CURLUE_OK) {
        const bool https = strcasecmp(sch, "https") == 0;
        const bool http = strcasecmp(sch, "http") == 0;
        std::string full = pth;
        if (curl->url_get(u, CURLUPART_QUERY, &qry, 0) == CURLUE_OK && qry)
            full += std::string("?") + qry;
        char *end = nullptr;
        const long p = std::strtol(prt, &end, 10);
        if ((http || https) && end && *end == 0 && p > 0 && p <= 65535 && std::strlen(hst) <= kMaxHostPath &&
            full.size() <= kMaxHostPath && std::strlen(hst) + 1 <= hostCapacity && full.size() + 1 <= pathCapacity) {
            CopyOut(hst, host, hostCapacity);
            CopyOut(full.c_str(), path, pathCapacity);
            if (scheme)
                *scheme = https ? kSchemeHttps : kSchemeHttp;
            if (port)
                *port = static_cast<uint16_t>(p);
            ok = 1;
        }
    }
    curl->free(sch);
    curl->free(hst);
    curl->free(prt);
    curl->free(pth);
    curl->free(qry);
    curl->url_cleanup(u);
    return ok;
}

std::string CHttpClient::MaskUrl(const std::string &url)
{
    static const char *const kSecretNames[] = {"password", "secret"};
    std::string out;
    std::size_t i = 0;
    const std::size_t q = url.find('?');
    if (q == std::string::npos)
        return url;
    out = url.substr(0, q + 1);
    i = q + 1;
    while (i <= url.size()) {
        std::size_t amp = url.find('&', i);
        if (amp == std::string::npos)
            amp = url.size();
        const std::string param = url.substr(i, amp - i);
        const std::size_t eq = param.find('=');
        bool secret = false;
        if (eq != std::string::npos)
            for (const char *name : kSecretNames)
                if (eq == std::strlen(name) && strncasecmp(param.c_str(), name, eq) == 0)
                    secret = true;
        out += secret ? param.substr(0, eq + 1) + "***" : param;
        if (amp < url.size())
            out += '&';
        i = amp + 1;
    }
    return out;
}

int CHttpClient::Request(bool post, const char *url, const char *headers, const void *data, std::size_t length,
                         int32_t *status, CBuffer &body)
{
    if (!url) {
        WriteLog("http:: invalid url");
        return 0;
    }
    if (!Curl()) {
        WriteLog("http:: internet open failed");
        return 0;
    }
    curl_slist *list = nullptr;
    try {
        int scheme = 0;
        uint16_t port = 0;
        char host[kMaxHostPath + 1] = {};
        char path[kMaxHostPath + 1] = {};
        if (!CrackUrl(url, &scheme, host, sizeof host, &port, path, sizeof path)) {
            WriteLog("http:: parse url[%s] failed", MaskUrl(url).c_str());
            Close();
            return 0;
        }
        if (scheme == kSchemeHttps && !zox::edition::kHttpsSupported) {
            WriteLog("http:: url[%s] refused: https is not supported, and the request would go out unencrypted",
                     MaskUrl(url).c_str());
            Close();
            return 0;
        }
        Close();
        m_request = Curl()->easy_init();
        CURL *c = static_cast<CURL *>(m_request);
        if (!c) {
            WriteLog("http:: internet open failed");
            return 0;
        }

        ST_TRANSFER transfer;
        transfer.abort = &m_abort;
        transfer.stallLimit = std::chrono::milliseconds(m_stallTimeoutMs.load());
        transfer.lastMove = std::chrono::steady_clock::now();
        transfer.handle = c;
        // The request goes to the cracked host and port with the path and query; nothing
        // else of the address (a user name and password written into it) is sent.
        const bool defaultPort = port == (scheme == kSchemeHttps ? 443 : 80);
        const std::string target = std::string(scheme == kSchemeHttps ? "https://" : "http://") + host +
                                   (defaultPort ? std::string() : ":" + std::to_string(port)) + path;
        Curl()->easy_setopt(c, CURLOPT_URL, target.c_str());
        Curl()->easy_setopt(c, CURLOPT_PATH_AS_IS, 1L);
        Curl()->easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
        // HTTP/1.1 also over TLS, where libcurl would take HTTP/2 from a server that offers it.
        Curl()->easy_setopt(c, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
        Curl()->easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
        if constexpr (!zox::edition::kHttpUseEnvironmentProxy) {
            Curl()->easy_setopt(c, CURLOPT_PROXY, "");
            Curl()->easy_setopt(c, CURLOPT_NOPROXY, "*");
        }
        // A platform's redirect is followed, at most ten times and never from https to
        // http; the status is the last answer's. The Chinese-language build follows only
        // http redirects (it has no encrypted transport).
        Curl()->easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
        Curl()->easy_setopt(c, CURLOPT_MAXREDIRS, 10L);
        Curl()->easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR,
                         !zox::edition::kHttpsSupported ? "http"
                         : scheme == kSchemeHttps       ? "https"
                                                        : "http,https");
        Curl()->easy_setopt(c, CURLOPT_USERAGENT, "Mozilla/5.0");
        Curl()->easy_setopt(c, CURLOPT_FORBID_REUSE, 1L);
        Curl()->easy_setopt(c, CURLOPT_FRESH_CONNECT, 1L);
        // Certificate errors (unknown authority, date, name) are ignored.
        Curl()->easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 0L);
        Curl()->easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 0L);
        Curl()->easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(m_connectTimeoutMs.load()));
        Curl()->easy_setopt(c, CURLOPT_WRITEFUNCTION, &OnBodyBytes);
        Curl()->easy_setopt(c, CURLOPT_WRITEDATA, &transfer);
        Curl()->easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
        Curl()->easy_setopt(c, CURLOPT_XFERINFOFUNCTION, &OnProgress);
        Curl()->easy_setopt(c, CURLOPT_XFERINFODATA, &transfer);

        // One header per list entry; an empty "Name:" entry keeps libcurl's own out.
        std::vector<std::string> lines;
        if (!post) {
            lines = {"Accept: */*", std::string("User-Agent: ") + zox::edition::kHttpUserAgent};
        } else if (headers) {
            lines = HeaderLines(headers);
            // A caller's header with an empty value goes out as it is: libcurl drops
            // "Name:" with nothing after it, and sends "Name;" as "Name:".
            for (std::string &l : lines) {
                const std::size_t colon = l.find(':');
                if (colon != std::string::npos && colon > 0 &&
                    l.find_first_not_of(" \t", colon + 1) == std::string::npos)
                    l = l.substr(0, colon) + ";";
            }
        } else {
            lines = {std::string("User-Agent: ") + zox::edition::kHttpUserAgent};
        }
        if constexpr (!zox::edition::kChinese) {
            // Every request asks for a fresh answer from the platform itself: a cache on
            // the way must not answer the next device-state poll with the last one.
            if (!HasHeader(lines, "Pragma"))
                lines.push_back("Pragma: no-cache");
            if (!HasHeader(lines, "Cache-Control"))
                lines.push_back("Cache-Control: no-cache");
        }
        if (post) {
            if (!HasHeader(lines, "Accept"))
                lines.push_back("Accept:");
            if (!HasHeader(lines, "Content-Type"))
                lines.push_back("Content-Type:");
            lines.push_back("Expect:");
        }
        for (const std::string &l : lines) {
            curl_slist *next = Curl()->slist_append(list, l.c_str());
            if (!next)
                throw std::bad_alloc();
            list = next;
        }
        Curl()->easy_setopt(c, CURLOPT_HTTPHEADER, list);

        if (post) {
            Curl()->easy_setopt(c, CURLOPT_POST, 1L);
            Curl()->easy_setopt(c, CURLOPT_POSTFIELDS, data && length ? data : "");
            Curl()->easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(data ? length : 0));
        } else {
            Curl()->easy_setopt(c, CURLOPT_HTTPGET, 1L);
        }

        const CURLcode rc = Curl()->easy_perform(c);
        long code = 0;
        Curl()->easy_getinfo(c, CURLINFO_RESPONSE_CODE, &code);
        Curl()->slist_free_all(list);
        list = nullptr;

        if (code == 0) {
            // No status line came back.
            if constexpr (zox::edition::kChinese) {
                // The send waits for the reply's head: a connection that failed, was
                // closed or stayed silent is a failed send; only a reply whose status
                // line cannot be read is a failed status query.
                if (IsNoHttpReply(rc))
                    WriteLog("http:: query info failed");
                else
                    WriteLog("http:: send request failed[%d]", static_cast<int>(rc));
            } else if (rc == CURLE_ABORTED_BY_CALLBACK && transfer.stalled)
                WriteLog("http:: receive response failed [%d]", static_cast<int>(CURLE_OPERATION_TIMEDOUT));
            else if (rc == CURLE_ABORTED_BY_CALLBACK)
                WriteLog("http:: request aborted");
            else if (IsSendFailure(rc))
                WriteLog("http:: send request failed [%d]", static_cast<int>(rc));
            else
                WriteLog("http:: receive response failed [%d]", static_cast<int>(rc));
            Close();
            return 0;
        }
        if constexpr (zox::edition::kChinese) {
            // A redirect that is not followed (to https, or one too many) ends the send:
            // no answer of the platform was read.
            if (code >= 300 && code < 400 && (rc == CURLE_UNSUPPORTED_PROTOCOL || rc == CURLE_TOO_MANY_REDIRECTS)) {
                WriteLog("http:: send request failed[%d]", static_cast<int>(rc));
                Close();
                return 0;
            }
        }
        if (status)
            *status = static_cast<int32_t>(code);
        if (code != 200) {
            WriteLog("http:: request failed, status code[%d]", static_cast<int>(code));
            Close();
            return 0;
        }
        if (rc != CURLE_OK && zox::edition::kChinese && !transfer.tooLarge) {
            // A read that fails ends the call as failed; the bytes read so far stay in
            // the caller's buffer.
            if (!transfer.body.empty())
                body.Append(transfer.body.data(), transfer.body.size());
            Close();
            return 0;
        }
        if (rc != CURLE_OK) {
            // The body did not arrive whole: a cut connection, a stalled transfer, an
            // abort or a body past the limit. A part of a body is no reply.
            if (transfer.tooLarge)
                WriteLog("http:: Out of memory");
            else
                WriteLog("http:: Error %u in WinHttpReadData", static_cast<unsigned>(rc));
            Close();
            return 0;
        }
        if (!transfer.body.empty() && !body.Append(transfer.body.data(), transfer.body.size())) {
            WriteLog("http:: Out of memory");
            Close();
            return 0;
        }
        Close();
        return 1;
    } catch (...) {
        if (list)
            Curl()->slist_free_all(list);
        WriteLog("http:: http interface error");
        Close();
        return 0;
    }
}
