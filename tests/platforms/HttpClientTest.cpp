// The HTTP client against a fake server on loopback: statuses, bodies, headers sent,
// hostile replies, time limits, the abort, https with a certificate nobody vouches for.
#include "core/Log.h"
#include "platforms/HttpClient.h"
#include "tests/support/FakeHttpServer.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>

using zoxtest::FakeHttpServer;
using Reply = FakeHttpServer::Reply;

namespace {

// An empty buffer yields an empty string without calling Data(), so a CBuffer that never allocated
// storage still compares equal to "".
std::string Text(const CBuffer &b)
{
    return b.Size() ? std::string(reinterpret_cast<const char *>(b.Data()), b.Size()) : std::string();
}

// A port on which nothing listens.
uint16_t ClosedPort()
{
    FakeHttpServer s;
    EXPECT_TRUE(s.Start());
    const uint16_t port = s.Port();
    s.Stop();
    return port;
}

// Each test gets its own fake server and client. Members are destroyed in reverse order, so the
// client goes before the server it talks to.
class HttpClientTest : public ::testing::Test {
protected:
    // 6000 is the stall limit that the reply delayed by 9000 ms in the first test must overrun.
    // The abort test raises it on its own.
    void SetUp() override
    {
        // A loaded machine under the sanitizers has held a 32 MiB transfer for over 2.5 s.
        http.SetTimeouts(2000, 6000);
    }
    // The reply is captured by value, so the lambda stays valid after the caller's Reply is gone.
    // Every request gets that same reply, whatever its index.
    void Serve(Reply reply, bool tls = false)
    {
        server.SetReplies([reply](const FakeHttpServer::Request &, std::size_t) { return reply; });
        ASSERT_TRUE(server.Start(tls));
    }

    FakeHttpServer server;
    CHttpClient http;
};

} // namespace

// What a reply of the server turns into: result, status seen, body taken.
TEST_F(HttpClientTest, RepliesTurnIntoResultStatusAndBody)
{
    // result is what Get returns (1 on success, 0 otherwise). status is what Get wrote, or -7
    // where it wrote nothing. body is what Get must hand back.
    struct Case {
        const char *name;
        Reply reply;
        int result;
        int32_t status;
        std::string body;
    };
    // 300000 bytes is more than the inline storage, so this body must land in storage the buffer
    // grows.
    const std::string big(300000, 'x');
    const std::string atLimit(CHttpClient::kMaxBody, 'L');
    // One byte over kMaxBody is refused. The 200 status is still reported, but result is 0 and the
    // body comes back empty.
    const std::string overLimit(CHttpClient::kMaxBody + 1, 'O');
    // The reply announces the full 300000-byte body and then stops short, so a 200 status line
    // arrives but no body is accepted.
    Reply truncated = Reply::Json(200, big);
    truncated.kind = Reply::Kind::Truncated;
    Reply silent;
    silent.kind = Reply::Kind::Silent;
    Reply garbage;
    garbage.kind = Reply::Kind::Raw;
    garbage.raw = "this is no http\r\n\r\n";
    Reply slow = Reply::Json(200, "{}");
    slow.delayMs = 9000; // beyond the stall limit set above
    const Case cases[] = {
        {"200 with a body", Reply::Json(200, "{\"result\":0}"), 1, 200, "{\"result\":0}"},
        {"200 with a body past the inline storage", Reply::Json(200, big), 1, 200, big},
        {"200 with an empty body", Reply::Json(200, ""), 1, 200, ""},
        {"200 with a body of exactly the limit", Reply::Json(200, atLimit), 1, 200, atLimit},
        {"200 with a body one byte over the limit", Reply::Json(200, overLimit), 0, 200, ""},
        {"201 is no success", Reply::Json(201, "{}"), 0, 201, ""},
        {"204 is no success", Reply::Json(204, ""), 0, 204, ""},
        {"404", Reply::Json(404, "not here"), 0, 404, ""},
        {"500", Reply::Json(500, "{}"), 0, 500, ""},
        {"body cut short", truncated, 0, 200, ""},
        {"connection closed without a reply", silent, 0, -7, ""},
        {"not http", garbage, 0, -7, ""},
        {"reply later than the stall limit", slow, 0, -7, ""},
    };
    // The reply is chosen by request index. Each case issues exactly one Get, so request i
    // receives cases[i].reply in array order. The lambda holds `cases` by reference, which is why
    // the server is stopped before the array goes out of scope.
    server.SetReplies([&](const FakeHttpServer::Request &, std::size_t i) { return cases[i].reply; });
    ASSERT_TRUE(server.Start());
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // -7 is a sentinel. Cases whose reply never yields a status line expect it back unchanged.
        int32_t status = -7;
        CBuffer body;
        EXPECT_EQ(c.result, http.Get((server.Url() + "/x").c_str(), &status, body));
        EXPECT_EQ(c.status, status);
        // Bodies of megabytes are compared without printing them.
        if (c.body.size() <= big.size() && body.Size() <= big.size())
            EXPECT_EQ(c.body, Text(body));
        else
            EXPECT_TRUE(c.body == Text(body)) << "body of " << body.Size() << " bytes, expected " << c.body.size();
    }
    server.Stop(); // its connection threads read the cases (the slow one may still run)
}

TEST_F(HttpClientTest, FailuresBeforeAnyReplyLeaveTheStatusAlone)
{
    // A 261-character host and a path of 261 characters (with its slash) are made long enough to
    // be refused while the URL is parsed, before any connection is tried.
    const std::string longHost = "http://" + std::string(261, 'h') + "/";
    const std::string longPath = "http://127.0.0.1/" + std::string(260, 'p');
    const std::string refused = "http://127.0.0.1:" + std::to_string(ClosedPort()) + "/x";
    // Each address fails before a status line could arrive: null, unparsable, unsupported scheme,
    // overlong host, overlong path, refused connect. Get and Post are both run on each.
    const char *const urls[] = {nullptr,          "not a url",      "ftp://127.0.0.1/x", longHost.c_str(),
                                longPath.c_str(), refused.c_str()};
    for (const char *url : urls) {
        SCOPED_TRACE(url ? url : "(null)");
        // The status must keep 1234 and the body stay empty, because nothing reached the stage
        // where either is written.
        int32_t status = 1234;
        CBuffer body;
        EXPECT_EQ(0, http.Get(url, &status, body));
        EXPECT_EQ(0, http.Post(url, nullptr, "a", 1, &status, body));
        EXPECT_EQ(1234, status);
        EXPECT_EQ(0u, body.Size());
    }
}

// The line each failure leaves in the log: a request that did not get out, a reply that
// never came or is no HTTP, a status other than 200.
TEST_F(HttpClientTest, EachFailureLogsItsLine)
{
    Reply silent;
    silent.kind = Reply::Kind::Silent;
    Reply garbage;
    garbage.kind = Reply::Kind::Raw;
    garbage.raw = "this is no http\r\n\r\n";
    // The refused case never reaches this server. Its requests 0, 1 and 2 are therefore the three
    // later cases in order: silent, garbage, 404.
    const Reply replies[] = {silent, garbage, Reply::Json(404, "not here")};
    server.SetReplies([&](const FakeHttpServer::Request &, std::size_t i) { return replies[i]; });
    ASSERT_TRUE(server.Start());
    struct Case {
        const char *name;
        std::string url;
        const char *line;
    };
    const Case cases[] = {
        {"connection refused", "http://127.0.0.1:" + std::to_string(ClosedPort()) + "/x", "http:: send request failed ["},
        {"closed without a reply", server.Url() + "/x", "http:: receive response failed ["},
        {"a reply that is no http", server.Url() + "/x", "http:: receive response failed ["},
        {"status 404", server.Url() + "/x", "http:: request failed, status code[404]"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh log file per case keeps a line left by an earlier case from matching. The log is
        // closed before it is read back.
        zoxtest::TempDir dir;
        OpenLogFile((dir.path() / "log.txt").string());
        int32_t status = 0;
        CBuffer body;
        EXPECT_EQ(0, http.Get(c.url.c_str(), &status, body));
        CloseLogFile();
        const std::string log = dir.read("log.txt");
        // Only the prefix up to "[" is fixed. The detail inside the brackets differs by platform
        // and error.
        EXPECT_NE(std::string::npos, log.find(c.line)) << log;
    }
    server.Stop(); // its connection threads read the replies
}

TEST_F(HttpClientTest, CrackUrlSplitsSchemeHostPortAndPathWithQuery)
{
    // ok is CrackUrl's return. On a refused address the outputs are expected to stay zero and
    // empty.
    struct Case {
        const char *url;
        int ok;
        int scheme;
        const char *host;
        uint16_t port;
        const char *path;
    };
    // These rows show the default ports (443 for https, 80 for http), that a missing path becomes
    // "/", that user and password are dropped, and that an IPv6 literal keeps its brackets. An
    // unknown scheme or an empty host is refused.
    const Case cases[] = {
        {"http://10.0.0.5:8080/a/b?x=1&y=%41", 1, CHttpClient::kSchemeHttp, "10.0.0.5", 8080, "/a/b?x=1&y=%41"},
        {"https://platform.example/api", 1, CHttpClient::kSchemeHttps, "platform.example", 443, "/api"},
        {"http://platform.example", 1, CHttpClient::kSchemeHttp, "platform.example", 80, "/"},
        {"http://ops:pw@[::1]:8080/a?b", 1, CHttpClient::kSchemeHttp, "[::1]", 8080, "/a?b"},
        {"rtsp://10.0.0.5/x", 0, 0, "", 0, ""},
        {"http://", 0, 0, "", 0, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.url);
        int scheme = 0;
        uint16_t port = 0;
        // The zeroed buffers let the refused rows check that nothing was written.
        char host[261] = {}, path[261] = {};
        ASSERT_EQ(c.ok, CHttpClient::CrackUrl(c.url, &scheme, host, sizeof host, &port, path, sizeof path));
        EXPECT_EQ(c.scheme, scheme);
        EXPECT_STREQ(c.host, host);
        EXPECT_EQ(c.port, port);
        EXPECT_STREQ(c.path, path);
    }
}

// The request line and the header lines as the server sees them.
TEST_F(HttpClientTest, SendsExactlyTheHeadersAndBodyAsked)
{
    // The five requests below are read back in order from server.Requests() at the end.
    Serve(Reply::Json(200, "ok"));
    int32_t status = 0;
    {
        CBuffer body;
        // The query goes out exactly as written, escapes included.
        ASSERT_EQ(1, http.Get((server.Url() + "/q?account=a%20b&password=p").c_str(), &status, body));
    }
    {
        CBuffer body;
        // A Post with no headers and no body sends no Content-Type and no Accept, and carries an
        // empty body.
        ASSERT_EQ(1, http.Post((server.Url() + "/login?AppId=1").c_str(), nullptr, nullptr, 0, &status, body));
    }
    {
        CBuffer body;
        // The caller's User-Agent matches the one the client adds on its own (request 0 carries it
        // with no headers passed). The count below checks it is sent once, not twice.
        const char *headers = "TokenId: t1\r\nUser-Agent: zox-client\r\nContent-Type: application/json; charset=utf-8\r\n";
        ASSERT_EQ(1, http.Post((server.Url() + "/bs/voipusers").c_str(), headers, "{\"a\":1}\n", 8, &status, body));
    }
    {
        // The token of a login that failed: the header goes out with an empty value.
        CBuffer body;
        const char *headers = "TokenId: \r\nUser-Agent: zox-client\r\n";
        ASSERT_EQ(1, http.Post((server.Url() + "/bs/voipusers").c_str(), headers, "{}", 2, &status, body));
    }
    {
        // Credentials written into the address are no part of the request: the platform
        // is reached at the host and port with the path and query alone.
        CBuffer body;
        const std::string url = "http://ops:pw@" + server.Url().substr(std::strlen("http://")) + "/u?x=1";
        ASSERT_EQ(1, http.Get(url.c_str(), &status, body));
    }
    const auto reqs = server.Requests();
    ASSERT_EQ(5u, reqs.size());

    EXPECT_EQ("GET", reqs[0].method);
    EXPECT_EQ("/q?account=a%20b&password=p", reqs[0].target);
    EXPECT_EQ("*/*", reqs[0].Header("Accept"));
    EXPECT_EQ("zox-client", reqs[0].Header("User-Agent"));

    EXPECT_EQ("POST", reqs[1].method);
    EXPECT_EQ("/login?AppId=1", reqs[1].target);
    EXPECT_EQ("zox-client", reqs[1].Header("User-Agent"));
    EXPECT_FALSE(reqs[1].HasHeader("Content-Type"));
    EXPECT_FALSE(reqs[1].HasHeader("Accept"));
    EXPECT_EQ("", reqs[1].body);

    EXPECT_EQ("POST", reqs[2].method);
    EXPECT_EQ("t1", reqs[2].Header("TokenId"));
    EXPECT_EQ("zox-client", reqs[2].Header("User-Agent"));
    EXPECT_EQ("application/json; charset=utf-8", reqs[2].Header("Content-Type"));
    EXPECT_FALSE(reqs[2].HasHeader("Accept"));
    EXPECT_FALSE(reqs[2].HasHeader("Expect"));
    EXPECT_EQ("{\"a\":1}\n", reqs[2].body);
    int userAgents = 0;
    // rfind with position 0 matches only at the start, so this counts header lines beginning with
    // "User-Agent:".
    for (const std::string &l : reqs[2].headerLines)
        userAgents += l.rfind("User-Agent:", 0) == 0;
    EXPECT_EQ(1, userAgents);

    EXPECT_TRUE(reqs[3].HasHeader("TokenId"));
    EXPECT_EQ("", reqs[3].Header("TokenId"));
    EXPECT_EQ("zox-client", reqs[3].Header("User-Agent"));

    EXPECT_EQ("/u?x=1", reqs[4].target);
    EXPECT_FALSE(reqs[4].HasHeader("Authorization"));

    // Every request asks past any cache for the platform's own answer.
    for (const auto &r : reqs) {
        SCOPED_TRACE(r.target);
        EXPECT_EQ("no-cache", r.Header("Pragma"));
        EXPECT_EQ("no-cache", r.Header("Cache-Control"));
    }
}

// A platform that moved an address answers with a redirect: it is followed, at most ten
// times, but never from https to http; the status is the last answer's.
TEST_F(HttpClientTest, RedirectsAreFollowedButNeverFromHttpsToHttp)
{
    struct Case {
        const char *name;
        bool tls;
        std::string location; // "{url}" stands for the server's own address
        bool always;          // every answer is the redirect, not only the first
        int result;
        int32_t status;
        std::size_t requests;
        const char *body;
    };
    // "more than ten" yields 11 requests (the first plus ten redirects followed) and ends with the
    // last 302 and result 0. "https to http" stops after one request, so port 1 is never
    // contacted.
    const Case cases[] = {
        {"to a path of the same server", false, "/final?x=1", false, 1, 200, 2, "done"},
        {"to an address", false, "{url}/final?x=1", false, 1, 200, 2, "done"},
        {"https to https", true, "{url}/final?x=1", false, 1, 200, 2, "done"},
        {"https to http", true, "http://127.0.0.1:1/final?x=1", false, 0, 302, 1, ""},
        {"more than ten", false, "/again", true, 0, 302, 11, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh server per case, because TLS differs between rows. It is started before the
        // location is built, since "{url}" needs its port.
        FakeHttpServer s;
        ASSERT_TRUE(s.Start(c.tls));
        // substr(5) drops the five characters of "{url}", leaving "/final?x=1" after the server's
        // address.
        const std::string location = c.location.rfind("{url}", 0) == 0 ? s.Url() + c.location.substr(5) : c.location;
        s.SetReplies([&](const FakeHttpServer::Request &, std::size_t i) {
            return i == 0 || c.always ? Reply::Redirect(location) : Reply::Json(200, "done");
        });
        int32_t status = 0;
        CBuffer body;
        EXPECT_EQ(c.result, http.Get((s.Url() + "/first").c_str(), &status, body));
        EXPECT_EQ(c.status, status);
        EXPECT_EQ(c.body, Text(body));
        const auto reqs = s.Requests();
        ASSERT_EQ(c.requests, reqs.size());
        // On success the second request is the redirected one. It must hit the new target and keep
        // the client's User-Agent.
        if (c.result == 1) {
            EXPECT_EQ("/final?x=1", reqs[1].target);
            EXPECT_EQ("zox-client", reqs[1].Header("User-Agent"));
        }
    }
}

TEST_F(HttpClientTest, HttpsWithASelfSignedExpiredWronglyNamedCertificateSucceeds)
{
    // Both Get and Post must return 1 against the fake server's TLS certificate.
    Serve(Reply::Json(200, "{\"result\":0}"), true);
    int32_t status = 0;
    CBuffer body;
    ASSERT_EQ(1, http.Get((server.Url() + "/StandardApiAction_login.action?account=a").c_str(), &status, body));
    EXPECT_EQ(200, status);
    EXPECT_EQ("{\"result\":0}", Text(body));
    CBuffer posted;
    ASSERT_EQ(1, http.Post((server.Url() + "/login").c_str(), nullptr, "x", 1, &status, posted));
    // at(0) throws instead of reading past the end if no request was recorded.
    EXPECT_EQ("/StandardApiAction_login.action?account=a", server.Requests().at(0).target);
    // The request is HTTP/1.1 also where the platform would speak HTTP/2.
    EXPECT_EQ("http/1.1", server.OfferedProtocols());
}

TEST_F(HttpClientTest, AbortEndsAWaitingRequestWithinItsWait)
{
    // The reply is delayed 20 s and the stall limit raised to 30 s, so only Abort can end the Get
    // within the 5 s checked below.
    Reply slow = Reply::Json(200, "{}");
    slow.delayMs = 20000;
    Serve(slow);
    http.SetTimeouts(2000, 30000);
    // Waiting until the server has the request means Abort lands while Get waits for the reply,
    // not before it connects.
    std::thread aborter([this] {
        server.WaitForRequests(1);
        http.Abort();
    });
    const auto start = std::chrono::steady_clock::now();
    int32_t status = 0;
    CBuffer body;
    EXPECT_EQ(0, http.Get((server.Url() + "/x").c_str(), &status, body));
    aborter.join();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    EXPECT_TRUE(http.IsAborted());
    server.Stop();
}

// MaskUrl replaces the value after password= and Secret= with *** up to the next '&' or the end.
// Other parameters and query-less addresses pass unchanged.
TEST(HttpClientMaskTest, PasswordsAndSecretsNeverReachTheLog)
{
    EXPECT_EQ("http://h/StandardApiAction_login.action?account=ops&password=***",
              CHttpClient::MaskUrl("http://h/StandardApiAction_login.action?account=ops&password=s3cr%20t"));
    EXPECT_EQ("http://h/login?AppId=app&Secret=***&x=1", CHttpClient::MaskUrl("http://h/login?AppId=app&Secret=k&x=1"));
    EXPECT_EQ("http://h/a", CHttpClient::MaskUrl("http://h/a"));

    zoxtest::TempDir dir;
    OpenLogFile((dir.path() / "log.txt").string());
    CHttpClient http;
    int32_t status = 0;
    CBuffer body;
    // The 300-character host makes parsing fail, so the only log line is the parse failure. Even
    // that line must show the password masked.
    const std::string url = "http://" + std::string(300, 'h') + "/x?account=ops&password=hunter2";
    EXPECT_EQ(0, http.Get(url.c_str(), &status, body));
    CloseLogFile();
    const std::string log = dir.read("log.txt");
    EXPECT_NE(std::string::npos, log.find("http:: parse url["));
    EXPECT_NE(std::string::npos, log.find("password=***"));
    EXPECT_EQ(std::string::npos, log.find("hunter2"));
}
