// The network layer end to end: the console's UDP service on 127.0.0.1:8888 against the
// fake dispatch server on 127.0.0.2:8888.
#include <algorithm>
#include <vector>
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTimer>
#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <functional>
#include <mutex>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "core/Log.h"
#include "core/net/NetFacade.h"
#include "core/net/NetUdpService.h"
#include "core/protocol/MessageCodes.h"
#include "core/protocol/RegistrationMessages.h"
#include "host/MessageNumbers.h"
#include "tests/support/ConsoleEnv.h"
#include "tests/support/FakeDispatchServer.h"
#include "tests/support/WindowRecorder.h"

using namespace std::chrono_literals;
using zoxtest::Bytes;
using zoxtest::WindowRecorder;

namespace {

// A datagram of the given size whose message code is 0x<lead><family>00<code>.
Bytes Datagram(std::size_t size, uint8_t lead, uint8_t family, uint8_t code = 1, uint8_t fill = 0x33)
{
    Bytes b(size, fill);
    for (std::size_t i = 0; i < 4 && i < size; ++i)
        b[i] = 0;
    if (size > 7) {
        b[4] = lead;
        b[5] = family;
        b[6] = 0;
        b[7] = code;
    }
    return b;
}

class NetLink : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(server.Start()) << "127.0.0.2:8888 is taken";
        ASSERT_EQ(NetStart(), 0);
        for (uint32_t m : {WM_NET_LOGIN, WM_NET_NOTIFY, WM_NET_CALL, WM_NET_VIDEOPUSH})
            ASSERT_EQ(NetSubscribe(m, &window), 0);
    }
    void TearDown() override
    {
        NetStop();
        NetSetWxProxyService(nullptr);
        NetSetDatabaseService(nullptr);
    }

    // Sends the datagram, then a marker that must arrive; true when the marker came
    // and, beside it, exactly `expected` messages of the datagram. The window takes its
    // lanes by priority (calls before video push before notices), so the marker may come
    // before a notice sent ahead of it: what is counted is everything but the marker.
    void ExpectRouted(const Bytes &datagram, uint32_t expectedMessage, const char *what)
    {
        window.messages.clear();
        ASSERT_TRUE(server.Inject(datagram)) << what;
        Bytes marker = Datagram(20, 0x50, 0x04, 0x06); // a video-push release response
        ASSERT_TRUE(server.Inject(marker));
        const QByteArray markerBytes(reinterpret_cast<const char *>(marker.data()), 20);
        const auto isMarker = [&](const WindowRecorder::Message &m) {
            return m.message == WM_NET_VIDEOPUSH && m.data == markerBytes;
        };
        ASSERT_TRUE(zoxtest::PumpUntil(
            [&] { return std::any_of(window.messages.begin(), window.messages.end(), isMarker); }, 3s))
            << what;
        const std::size_t want = expectedMessage == 0 ? 1 : 2;
        zoxtest::PumpUntil([&] { return window.messages.size() >= want; }, 1s);
        zoxtest::PumpFor(20ms);
        std::vector<WindowRecorder::Message> others;
        for (const WindowRecorder::Message &m : window.messages)
            if (!isMarker(m))
                others.push_back(m);
        if (expectedMessage == 0) {
            EXPECT_EQ(others.size(), 0u) << what << ": must be dropped";
            return;
        }
        ASSERT_EQ(others.size(), 1u) << what;
        const WindowRecorder::Message &m = others[0];
        EXPECT_EQ(m.message, expectedMessage) << what;
        EXPECT_EQ(m.wParam, datagram.size()) << what;
        EXPECT_EQ(m.data, QByteArray(reinterpret_cast<const char *>(datagram.data()), qsizetype(datagram.size())))
            << what;
        EXPECT_EQ(m.data.constData()[m.data.size()], '\0');
    }

    zoxtest::ConsoleEnv env;
    zoxtest::FakeDispatchServer server;
    WindowRecorder window;
};

} // namespace

TEST_F(NetLink, RoutesByGroupAndDropsWhatDoesNotFit)
{
    struct Case {
        const char *what;
        Bytes datagram;
        uint32_t message; // 0: dropped
    } cases[] = {
        {"15 bytes", Datagram(15, 0x50, 0x01, 0x11), 0},
        {"16 bytes of 0x5001 (reset indicator)", Datagram(16, 0x50, 0x01, 0x11), WM_NET_LOGIN},
        {"1500 bytes of 0x5002 (setup request)", Datagram(1500, 0x50, 0x02, 0x01), WM_NET_CALL},
        {"9000 bytes", Datagram(9000, 0x50, 0x01), 0},
        {"1501 bytes of 0x5002", Datagram(1501, 0x50, 0x02), 0},
        {"2049 bytes", Datagram(2049, 0x50, 0x01), 0},
        {"0x5003 (user state notice)", Datagram(52, 0x50, 0x03, 0x01), WM_NET_NOTIFY},
        {"0x5004 (video-push release request)", Datagram(40, 0x50, 0x04, 0x05), WM_NET_VIDEOPUSH},
        {"byte 4 is 0x51", Datagram(40, 0x51, 0x01), 0},
        {"family 0x06", Datagram(40, 0x50, 0x06), 0},
        {"family 0x00", Datagram(40, 0x50, 0x00), 0},
        {"0x5005 without a bridge", Datagram(40, 0x50, 0x05), 0},
        // Codes the console only sends, or never hears: dropped on the receive thread.
        {"0x5001 register request", Datagram(36, 0x50, 0x01, 0x01), 0},
        {"0x5002 modify request", Datagram(36, 0x50, 0x02, 0x03), 0},
        {"0x5004 notify response (ignored)", Datagram(20, 0x50, 0x04, 0x02), 0},
        {"0x5003 code 0x09", Datagram(52, 0x50, 0x03, 0x09), 0},
        // Shorter than its handler's minimum: dropped with the handler's own line.
        {"setup request of 207 bytes", Datagram(207, 0x50, 0x02, 0x01), 0},
        {"setup request of 208 bytes", Datagram(208, 0x50, 0x02, 0x01), WM_NET_CALL},
        {"vp notify of 163 bytes", Datagram(163, 0x50, 0x04, 0x01), 0},
        // The registration family's handlers test their state first: only the code here.
        {"heartbeat response of 16 bytes", Datagram(16, 0x50, 0x01, 0x06), WM_NET_LOGIN},
    };
    for (const Case &c : cases)
        ExpectRouted(c.datagram, c.message, c.what);

    // The oversized ones were seen at their real length, not cut to the buffer; each
    // kind of drop writes one line within the minute and counts the rest.
    std::string log = env.LogText();
    EXPECT_NE(log.find("net: datagram of 9000 bytes dropped"), std::string::npos);
    EXPECT_EQ(log.find("net: datagram of 1501 bytes dropped"), std::string::npos);
    EXPECT_EQ(log.find("net: datagram of 2049 bytes dropped"), std::string::npos);
    EXPECT_NE(log.find("net: datagram of 15 bytes ignored"), std::string::npos);
    EXPECT_NE(log.find("main: setup request received, but incorrect length(207)!"), std::string::npos);
    EXPECT_NE(log.find("main: vp notify request received, but incorrect length(163) !"), std::string::npos);
    EXPECT_NE(log.find("net: datagram with message code 0x50010001 dropped (not received by the console)!"),
              std::string::npos);
    TNetUdpService::Stats stats;
    ASSERT_TRUE(NetGetUdpStats(stats));
    EXPECT_EQ(1u, stats.tooShort);
    EXPECT_EQ(3u, stats.tooLong);
    EXPECT_EQ(1u, stats.badLead);
    EXPECT_EQ(2u, stats.badFamily);
    EXPECT_EQ(4u, stats.badCode);
    EXPECT_EQ(2u, stats.badLength);
    EXPECT_EQ(1u, stats.unrouted);
    EXPECT_EQ(0u, stats.foreign);
    EXPECT_EQ(0u, stats.queueFull);
    EXPECT_EQ(14u, stats.dropped);
}

TEST_F(NetLink, SubscriberDestroyedWithDatagramsInFlight)
{
    auto *login = new WindowRecorder;
    NetStop(); // fresh bus: the login datagrams go to `login` alone
    ASSERT_EQ(NetStart(), 0);
    ASSERT_EQ(NetSubscribe(WM_NET_LOGIN, login), 0);
    ASSERT_EQ(NetSubscribe(WM_NET_CALL, &window), 0);
    for (int i = 0; i < 200; ++i)
        ASSERT_TRUE(server.Inject(Datagram(100, 0x50, 0x01, 0x06)));
    // Some are queued for it, some are still in the socket.
    std::this_thread::sleep_for(5ms);
    delete login;
    for (int i = 0; i < 200; ++i)
        ASSERT_TRUE(server.Inject(Datagram(100, 0x50, 0x01, 0x06)));
    ASSERT_TRUE(server.Inject(Datagram(20, 0x50, 0x02, 0x04)));
    ASSERT_TRUE(zoxtest::PumpUntil([&] { return window.CountOf(WM_NET_CALL) == 1; }, 3s));
    EXPECT_EQ(window.CountOf(WM_NET_LOGIN), 0u);
}

TEST_F(NetLink, SendsToTheServerAndRefusesOversizedDatagrams)
{
    Bytes big = Datagram(1500, 0x50, 0x01, 0x05);
    EXPECT_EQ(NetSendUdp(big.data(), big.size()), 1500);
    Bytes tooBig = Datagram(1501, 0x50, 0x01, 0x07);
    EXPECT_EQ(NetSendUdp(tooBig.data(), tooBig.size()), -2);
    ASSERT_TRUE(server.WaitFor(0x50010005, 1, 3s));
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(server.CountOf(0x50010007), 0u);
    EXPECT_EQ(server.Received()[0].bytes, big);

    NetStop();
    EXPECT_EQ(NetSendUdp(big.data(), big.size()), -255);
    EXPECT_EQ(NetSubscribe(WM_NET_LOGIN, &window), -1);
}

// The fake answers a request; the answer reaches the login window.
TEST_F(NetLink, ScriptedAnswerReachesTheWindow)
{
    using namespace zox::proto;
    server.Answer(kHeartbeatRequest, [](const zoxtest::ReceivedDatagram &req) {
        DispatchMessageHeader h;
        DispatchMessageHeader::Read(req.bytes.data(), req.bytes.size(), h);
        ResultResponse r;
        r.header = {0, kHeartbeatResponse, 0x77, h.senderRef};
        return std::vector<Bytes> {BuildResultResponse(r)};
    });
    server.Withhold(kHeartbeatRequest, 1);
    for (uint32_t seq : {1u, 2u}) {
        Bytes hb = BuildHeaderOnly({0x2A, kHeartbeatRequest, seq, kNoReference});
        ASSERT_EQ(NetSendUdp(hb.data(), hb.size()), 16);
        ASSERT_TRUE(server.WaitFor(kHeartbeatRequest, seq, 3s));
    }
    ASSERT_TRUE(zoxtest::PumpUntil([&] { return window.CountOf(WM_NET_LOGIN) == 1; }, 3s));
    ResultResponse got;
    const QByteArray &d = window.messages[0].data;
    ASSERT_EQ(ParseResultResponse(reinterpret_cast<const uint8_t *>(d.constData()), std::size_t(d.size()), got),
              kParseOk);
    EXPECT_EQ(got.header.receiverRef, 2u); // the first request was withheld
    EXPECT_EQ(server.AnswersSent(), 1u);
}

namespace {
std::mutex g_chatLock;
std::vector<std::size_t> g_chatLengths;
std::thread::id g_chatThread;
std::atomic<int> g_wxStops {0};
} // namespace

TEST_F(NetLink, ChatGroupGoesToTheBridgeOnTheReceiveThread)
{
    NetStop();
    g_wxStops = 0;
    {
        std::lock_guard<std::mutex> lock(g_chatLock);
        g_chatLengths.clear();
    }
    NetWxProxyService wx;
    wx.start = [] { return 0; };
    wx.stop = [] { ++g_wxStops; };
    wx.onServerMessage = [](const uint8_t *, std::size_t length) {
        std::lock_guard<std::mutex> lock(g_chatLock);
        g_chatLengths.push_back(length);
        g_chatThread = std::this_thread::get_id();
    };
    wx.isRegistered = [] { return true; };
    NetSetWxProxyService(&wx);
    EXPECT_FALSE(NetWxProxyIsReady());
    ASSERT_EQ(NetStart(), 0);
    EXPECT_TRUE(NetWxProxyIsReady());
    ASSERT_TRUE(server.Inject(Datagram(77, 0x50, 0x05)));
    auto until = std::chrono::steady_clock::now() + 3s;
    for (;;) {
        {
            std::lock_guard<std::mutex> lock(g_chatLock);
            if (!g_chatLengths.empty())
                break;
        }
        ASSERT_LT(std::chrono::steady_clock::now(), until);
        std::this_thread::sleep_for(2ms);
    }
    std::lock_guard<std::mutex> lock(g_chatLock);
    EXPECT_EQ(g_chatLengths, (std::vector<std::size_t> {77}));
    EXPECT_NE(g_chatThread, std::this_thread::get_id());
    NetStop();
    EXPECT_EQ(g_wxStops.load(), 1);
    EXPECT_FALSE(NetWxProxyIsReady());
}

// --- NetStart results ------------------------------------------------------------------

TEST(NetStart, BindConflictFailsWithMinusOne)
{
    zoxtest::ConsoleEnv env;
    int taken = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a {};
    a.sin_family = AF_INET;
    a.sin_port = htons(8888);
    a.sin_addr.s_addr = ::inet_addr("127.0.0.1");
    ASSERT_EQ(::bind(taken, reinterpret_cast<sockaddr *>(&a), sizeof a), 0);

    EXPECT_EQ(NetStart(), -1);
    EXPECT_NE(env.LogText().find("net: create udp service failed (0x100007f: 8888)!"), std::string::npos);
    EXPECT_EQ(env.LogText().find("net: init success!"), std::string::npos);
    // Everything was stopped again: no bus, no service.
    WindowRecorder w;
    EXPECT_EQ(NetSubscribe(WM_NET_LOGIN, &w), -1);
    EXPECT_EQ(NetSendUdp("x", 1), -255);
    ::close(taken);

    // The port is free again: the next start succeeds.
    EXPECT_EQ(NetStart(), 0);
    NetStop();
}

TEST(NetStart, UnknownLocalAddressFailsWithMinusOne)
{
    zoxtest::ConsoleEnv env("192.0.2.7"); // not on this machine
    EXPECT_EQ(NetStart(), -1);
    EXPECT_NE(env.LogText().find("net: create udp service failed (0x70200c0: 8888)!"), std::string::npos);
}

namespace {
std::atomic<int> g_dbConnects {0}, g_dbDisconnects {0}, g_bridgeStops {0};
int g_dbResult = 0, g_bridgeResult = 0;
void *g_attached = nullptr;
} // namespace

TEST(NetStart, PartsThatFailAreReportedAndEverythingStops)
{
    zoxtest::ConsoleEnv env;
    g_dbConnects = 0;
    g_dbDisconnects = 0;
    g_bridgeStops = 0;
    g_dbResult = 0;
    g_bridgeResult = 0;
    g_attached = nullptr;
    // The services below live on this stack: whatever happens, none stays registered.
    struct Unregister {
        ~Unregister()
        {
            NetStop();
            NetSetWxProxyService(nullptr);
            NetSetDatabaseService(nullptr);
        }
    };
    NetWxProxyService wx;
    wx.start = [] { return g_bridgeResult; };
    wx.stop = [] { ++g_bridgeStops; };
    NetDatabaseService db;
    Unregister unregister;
    db.connect = [] { return ++g_dbConnects, g_dbResult; };
    db.disconnect = [] { ++g_dbDisconnects; };
    db.attachQuery = [](void *q) { return g_attached = q, 0; };
    NetSetWxProxyService(&wx);
    NetSetDatabaseService(&db);

    g_bridgeResult = -1;
    EXPECT_EQ(NetStart(), -2);
    EXPECT_NE(env.LogText().find("net: create mms proxy service failed (0x100007f: 8889)!"), std::string::npos);
    EXPECT_EQ(g_bridgeStops.load(), 1);
    EXPECT_EQ(g_dbConnects.load(), 0);
    EXPECT_EQ(NetSendUdp("x", 1), -255);

    g_bridgeResult = 0;
    g_dbResult = -1;
    EXPECT_EQ(NetStart(), -3);
    EXPECT_NE(env.LogText().find("net: connect zox db failed!"), std::string::npos);
    EXPECT_EQ(g_bridgeStops.load(), 2);
    EXPECT_EQ(g_dbDisconnects.load(), 1);
    EXPECT_EQ(NetSendUdp("x", 1), -255);
    int query = 0;
    EXPECT_EQ(NetAttachQuery(&query), -1);

    g_dbResult = 0;
    EXPECT_EQ(NetStart(), 0);
    EXPECT_EQ(NetAttachQuery(&query), 0);
    EXPECT_EQ(g_attached, &query);
    NetStop();
    EXPECT_EQ(g_dbDisconnects.load(), 2);
    EXPECT_EQ(g_bridgeStops.load(), 3);
    EXPECT_EQ(NetAttachQuery(&query), -1);
    NetStop(); // nothing left to stop
    EXPECT_EQ(g_dbDisconnects.load(), 2);
}

TEST(NetStart, PartsNotBuiltInAreSkippedWithALogLine)
{
    zoxtest::ConsoleEnv env;
    ASSERT_EQ(NetStart(), 0);
    std::string log = env.LogText();
    EXPECT_NE(log.find("net: no mms proxy service in this build, skipped."), std::string::npos);
    EXPECT_NE(log.find("net: no zox db service in this build, skipped."), std::string::npos);
    EXPECT_NE(log.find("net: init success!"), std::string::npos);
    EXPECT_FALSE(NetWxProxyIsReady());
    NetWxProxyBeginChat(0, 1, "1001"); // nothing happens
    NetStop();
}

TEST(NetUdpService, WithoutASocketNothingIsSent)
{
    zoxtest::ConsoleEnv env("192.0.2.7"); // the bind fails
    TNetUdpService service(nullptr, nullptr);
    EXPECT_EQ(service.IsOpen(), 0);
    EXPECT_EQ(service.Send("0123456789abcdef", 16), -1);
}

// ---------------------------------------------------------------- replies sent together

namespace {

// A stand-in for sendmmsg(2): each call takes the next scripted result (a count of
// messages, -1 with an errno, or kAll for all it is given) and keeps the bytes of the
// messages it took.
constexpr int kAll = 1 << 20;
struct FakeSendMany {
    struct Step {
        int result;
        int error;
    };
    static std::vector<Step> script;
    static std::vector<Bytes> taken;
    static std::vector<unsigned> offered; // how many messages each call was given
    static std::vector<std::size_t> toLengths;

    static int Send(int, mmsghdr *messages, unsigned count, int)
    {
        offered.push_back(count);
        const Step step = script.empty() ? Step {kAll, 0} : script.front();
        if (!script.empty())
            script.erase(script.begin());
        if (step.result < 0) {
            errno = step.error;
            return -1;
        }
        const unsigned n = std::min<unsigned>(count, unsigned(step.result));
        for (unsigned i = 0; i < n; ++i) {
            const iovec &v = messages[i].msg_hdr.msg_iov[0];
            const auto *p = static_cast<const uint8_t *>(v.iov_base);
            taken.emplace_back(p, p + v.iov_len);
            toLengths.push_back(messages[i].msg_hdr.msg_namelen);
            messages[i].msg_len = unsigned(v.iov_len);
        }
        return int(n);
    }
    static void Reset(std::vector<Step> s)
    {
        script = std::move(s);
        taken.clear();
        offered.clear();
        toLengths.clear();
    }
};
std::vector<FakeSendMany::Step> FakeSendMany::script;
std::vector<Bytes> FakeSendMany::taken;
std::vector<unsigned> FakeSendMany::offered;
std::vector<std::size_t> FakeSendMany::toLengths;

// Text literals: the batch keeps the pointers.
const char *const kSentLines[] = {"test: reply 0 sent.", "test: reply 1 sent.", "test: reply 2 sent.",
                                  "test: reply 3 sent.", "test: reply 4 sent."};
const char *const kFailedLines[] = {"test: reply 0 failed!", "test: reply 1 failed!", "test: reply 2 failed!",
                                    "test: reply 3 failed!", "test: reply 4 failed!"};

} // namespace

// The kernel may take fewer messages than it is given, or refuse the first of them: the
// rest still go, in order, and every reply's line says what became of it.
TEST(CUdpReplyBatch, SendsInOrderThroughPartialResultsAndRefusals)
{
    struct Case {
        const char *what;
        std::vector<FakeSendMany::Step> script;
        int failed; // the reply refused, or -1
        std::vector<unsigned> offered;
    } cases[] = {
        {"all at once", {{kAll, 0}}, -1, {5}},
        {"the first two, then the rest", {{2, 0}, {kAll, 0}}, -1, {5, 3}},
        {"one at a time", {{1, 0}, {1, 0}, {1, 0}, {1, 0}, {1, 0}}, -1, {5, 4, 3, 2, 1}},
        {"interrupted, then all", {{-1, EINTR}, {kAll, 0}}, -1, {5, 5}},
        {"the third refused", {{2, 0}, {-1, ENOBUFS}, {kAll, 0}}, 2, {5, 3, 2}},
        {"the first refused", {{-1, EPERM}, {kAll, 0}}, 0, {5, 4}},
        {"the last refused", {{4, 0}, {-1, EMSGSIZE}}, 4, {5, 1}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        zoxtest::ConsoleEnv env;
        FakeSendMany::Reset(c.script);
        std::vector<Bytes> replies;
        {
            CUdpReplyBatch batch(&FakeSendMany::Send);
            sockaddr_in to {};
            to.sin_family = AF_INET;
            batch.SetTarget(99, to);
            batch.Enter();
            for (int i = 0; i < 5; ++i) {
                replies.push_back(Datagram(20 + std::size_t(i), 0x50, 0x03, 0x02, uint8_t(i)));
                ASSERT_TRUE(batch.Add(replies.back().data(), replies.back().size(), kSentLines[i], kFailedLines[i]));
            }
            batch.Leave();
            EXPECT_TRUE(FakeSendMany::offered.empty()) << "sent before the flush";
            batch.Flush();
            EXPECT_EQ(batch.Pending(), 0u);
            EXPECT_EQ(batch.Sent(), c.failed < 0 ? 5u : 4u);
            EXPECT_EQ(batch.Failed(), c.failed < 0 ? 0u : 1u);
            batch.Flush(); // nothing left: no call
        }
        EXPECT_EQ(FakeSendMany::offered, c.offered);
        std::vector<Bytes> expected = replies;
        if (c.failed >= 0)
            expected.erase(expected.begin() + c.failed);
        EXPECT_EQ(FakeSendMany::taken, expected);
        for (std::size_t n : FakeSendMany::toLengths)
            EXPECT_EQ(n, sizeof(sockaddr_in));

        ASSERT_TRUE(FlushLog());
        const std::string log = env.LogText();
        std::size_t at = 0;
        for (int i = 0; i < 5; ++i) {
            const char *line = i == c.failed ? kFailedLines[i] : kSentLines[i];
            const std::size_t found = log.find(line);
            ASSERT_NE(found, std::string::npos) << line;
            EXPECT_GE(found, at) << line << " out of order";
            at = found;
            EXPECT_EQ(log.find(i == c.failed ? kSentLines[i] : kFailedLines[i]), std::string::npos) << line;
        }
    }
}

// Only the batch's thread gathers, only while it handles a datagram; a full batch goes
// out at once, and what is left goes when the batch ends.
TEST(CUdpReplyBatch, GathersOnlyInsideTheHandlingAndNeverMoreThanItsBound)
{
    zoxtest::ConsoleEnv env;
    FakeSendMany::Reset({});
    const Bytes reply = Datagram(20, 0x50, 0x03, 0x02);
    {
        CUdpReplyBatch batch(&FakeSendMany::Send);
        batch.SetTarget(99, sockaddr_in {});
        EXPECT_FALSE(batch.Add(reply.data(), reply.size(), kSentLines[0], kFailedLines[0]));
        batch.Enter();
        bool fromOther = true;
        std::thread([&] { fromOther = batch.Add(reply.data(), reply.size(), kSentLines[0], kFailedLines[0]); }).join();
        EXPECT_FALSE(fromOther);
        for (std::size_t i = 0; i < CUdpReplyBatch::kMaxReplies + 3; ++i)
            ASSERT_TRUE(batch.Add(reply.data(), reply.size(), kSentLines[0], kFailedLines[0]));
        batch.Leave();
        EXPECT_EQ(FakeSendMany::offered, std::vector<unsigned> {unsigned(CUdpReplyBatch::kMaxReplies)});
        EXPECT_EQ(batch.Pending(), 3u);
    }
    EXPECT_EQ(FakeSendMany::taken.size(), CUdpReplyBatch::kMaxReplies + 3);

    // Without a socket every reply fails, with its line.
    FakeSendMany::Reset({});
    CUdpReplyBatch closed(&FakeSendMany::Send);
    closed.Enter();
    ASSERT_TRUE(closed.Add(reply.data(), reply.size(), kSentLines[1], kFailedLines[1]));
    closed.Flush();
    closed.Leave();
    EXPECT_TRUE(FakeSendMany::offered.empty());
    EXPECT_EQ(closed.Failed(), 1u);
    ASSERT_TRUE(FlushLog());
    EXPECT_NE(env.LogText().find(kFailedLines[1]), std::string::npos);
}

namespace {

// A gate whose states wait until it is opened; opening it notes what had been sent by
// then, and tries to send the gathered replies itself (as a step that sends would).
class FakeGate : public IReplyGate {
public:
    CUdpReplyBatch *batch = nullptr;
    bool waiting = true;
    std::vector<std::size_t> takenAtOpen;

    bool Waiting() const override { return waiting; }
    void Open() override
    {
        takenAtOpen.push_back(FakeSendMany::taken.size());
        batch->Flush(); // nothing goes before the commit is done
        waiting = false;
    }
};

} // namespace

// Replies that wait for their states' commit stay gathered, beyond the batch's bound too,
// until the batch is flushed; the gate is opened first, and once, and then they go out
// in order. Without a wait the gate is not opened.
TEST(CUdpReplyBatch, RepliesWaitingForTheGateGoOnlyOnceItIsOpened)
{
    zoxtest::ConsoleEnv env;
    FakeSendMany::Reset({});
    CUdpReplyBatch batch(&FakeSendMany::Send);
    FakeGate gate;
    gate.batch = &batch;
    batch.SetTarget(99, sockaddr_in{});
    batch.SetGate(&gate);
    std::vector<Bytes> replies;
    batch.Enter();
    for (std::size_t i = 0; i < CUdpReplyBatch::kMaxReplies + 3; ++i) {
        replies.push_back(Datagram(20, 0x50, 0x03, 0x02, uint8_t(i)));
        ASSERT_TRUE(batch.Add(replies.back().data(), replies.back().size(), kSentLines[0], kFailedLines[0]));
    }
    batch.Leave();
    EXPECT_FALSE(batch.Sendable());
    EXPECT_TRUE(FakeSendMany::offered.empty()) << "sent before the commit";
    batch.Flush();
    EXPECT_EQ(gate.takenAtOpen, std::vector<std::size_t>{0});
    EXPECT_EQ(FakeSendMany::taken, replies);
    EXPECT_EQ(FakeSendMany::offered, (std::vector<unsigned>{unsigned(CUdpReplyBatch::kMaxReplies), 3u}));

    // Nothing waits: the gate stays shut.
    batch.Enter();
    ASSERT_TRUE(batch.Add(replies[0].data(), replies[0].size(), kSentLines[0], kFailedLines[0]));
    batch.Leave();
    EXPECT_TRUE(batch.Sendable());
    batch.Flush();
    EXPECT_EQ(gate.takenAtOpen.size(), 1u);
    EXPECT_EQ(FakeSendMany::taken.size(), replies.size() + 1);
}

namespace {

// A window that answers every notice with a reply sent together with the others, and
// after every hundredth one sends a datagram of its own at once (as a call's answer
// goes); it notes the order it sent in.
class Replier : public QObject {
public:
    std::vector<Bytes> answered;

protected:
    void customEvent(QEvent *e) override
    {
        const CWindowMessage *m = CWindowMessage::From(e);
        if (!m || m->message != WM_NET_NOTIFY)
            return;
        Bytes reply(reinterpret_cast<const uint8_t *>(m->data.constData()),
                    reinterpret_cast<const uint8_t *>(m->data.constData()) + 20);
        reply[7] = 0x02; // the notice's reply
        answered.push_back(reply);
        NetSendUdpReply(reply.data(), reply.size(), "test: notice reply sent.", "test: notice reply failed!");
        if (answered.size() % 100 == 50) {
            Bytes own = Datagram(20, 0x50, 0x02, 0x02); // a setup response
            own[9] = uint8_t(answered.size() / 100);
            answered.push_back(own);
            EXPECT_EQ(NetSendUdp(own.data(), own.size()), 20);
        }
    }
};

} // namespace

// Through the real socket: the replies reach the server in the order they were given,
// with the datagrams sent at once among them, in fewer sendmmsg calls than replies.
TEST_F(NetLink, RepliesOfASliceGoOutTogetherInTheOrderGiven)
{
    NetStop(); // fresh bus: the replier alone
    ASSERT_EQ(NetStart(), 0);
    Replier replier;
    ASSERT_EQ(NetSubscribe(WM_NET_NOTIFY, &replier), 0);
    constexpr int kNotices = 600;
    for (int i = 0; i < kNotices; ++i) {
        Bytes notice = Datagram(52, 0x50, 0x03, 0x01);
        notice[8] = uint8_t(i >> 8);
        notice[9] = uint8_t(i);
        ASSERT_TRUE(server.Inject(notice));
    }
    ASSERT_TRUE(zoxtest::PumpUntil([&] { return server.Received().size() >= kNotices + 6; }, 10s));
    std::vector<Bytes> onWire;
    for (const zoxtest::ReceivedDatagram &d : server.Received())
        onWire.push_back(d.bytes);
    EXPECT_EQ(onWire, replier.answered);
    TNetUdpService::Stats stats;
    ASSERT_TRUE(NetGetUdpStats(stats));
    EXPECT_EQ(stats.repliesGathered, uint64_t(kNotices));
    EXPECT_LT(stats.replyCalls, uint64_t(kNotices) / 4);
    ASSERT_TRUE(FlushLog());
    const std::string log = env.LogText();
    std::size_t lines = 0;
    for (std::size_t at = log.find("test: notice reply sent."); at != std::string::npos;
         at = log.find("test: notice reply sent.", at + 1))
        ++lines;
    EXPECT_EQ(lines, std::size_t(kNotices));
}

namespace {

// A gate whose commit each answered notice waits for, as the cache's: a commit lands a
// few milliseconds after it starts, one at a time, and replies handed over while one is
// on its way go with the next. It notes when each commit starts.
class TimedGate : public IReplyGate {
public:
    static constexpr std::chrono::milliseconds kCommit {3};
    bool waiting = false;
    std::vector<std::chrono::steady_clock::time_point> opened;

    bool Waiting() const override { return waiting || !m_queued.empty() || !m_carried.empty(); }
    void Open() override
    {
        opened.push_back(std::chrono::steady_clock::now());
        waiting = false;
        for (auto *releases : {&m_carried, &m_queued}) {
            auto due = std::move(*releases);
            releases->clear();
            for (auto &release : due)
                release();
        }
    }
    void OpenThen(std::function<void()> release) override
    {
        m_queued.push_back(std::move(release));
        waiting = false;
        if (m_carried.empty())
            Start();
    }

private:
    void Start()
    {
        opened.push_back(std::chrono::steady_clock::now());
        m_carried.swap(m_queued);
        QTimer::singleShot(kCommit, Qt::PreciseTimer, &m_context, [this] {
            auto landed = std::move(m_carried);
            m_carried.clear();
            for (auto &release : landed)
                release();
            if (!m_queued.empty())
                Start();
        });
    }

    QObject m_context;
    std::vector<std::function<void()>> m_queued, m_carried;
};

// Answers every notice with a reply that waits for the gate, and after every tenth one
// sends a datagram of its own at once.
class GatedReplier : public QObject {
public:
    explicit GatedReplier(TimedGate &gate) : m_gate(gate) {}
    std::vector<Bytes> replies, own;

protected:
    void customEvent(QEvent *e) override
    {
        const CWindowMessage *m = CWindowMessage::From(e);
        if (!m || m->message != WM_NET_NOTIFY)
            return;
        Bytes reply(reinterpret_cast<const uint8_t *>(m->data.constData()),
                    reinterpret_cast<const uint8_t *>(m->data.constData()) + 20);
        reply[7] = 0x02;
        m_gate.waiting = true; // this notice's state waits for its commit
        replies.push_back(reply);
        NetSendUdpReply(reply.data(), reply.size(), "test: notice reply sent.", "test: notice reply failed!");
        if (replies.size() % 10 == 0) {
            Bytes at = Datagram(20, 0x50, 0x02, 0x02, uint8_t(replies.size() / 10));
            own.push_back(at);
            EXPECT_EQ(NetSendUdp(at.data(), at.size()), 20);
        }
    }

private:
    TimedGate &m_gate;
};

} // namespace

// Through the real socket, replies that wait for a commit: a datagram sent at once goes
// ahead of the reply given just before it, every reply goes out once its commit landed
// (the last ones too, with nothing after them), in the order given, and while one commit
// is on its way the replies of later slices wait for the next one.
TEST_F(NetLink, RepliesWaitingForACommitLetDatagramsSentAtOnceGoAhead)
{
    NetStop(); // fresh bus: the replier alone
    ASSERT_EQ(NetStart(), 0);
    TimedGate gate;
    struct GateSet {
        explicit GateSet(IReplyGate *g) { NetSetReplyGate(g); }
        ~GateSet() { NetSetReplyGate(nullptr); }
    } gateSet(&gate);
    GatedReplier replier(gate);
    ASSERT_EQ(NetSubscribe(WM_NET_NOTIFY, &replier), 0);
    constexpr int kNotices = 200;
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < kNotices; ++i) {
        std::this_thread::sleep_until(start + std::chrono::microseconds(500 * i)); // a steady stream
        Bytes notice = Datagram(52, 0x50, 0x03, 0x01);
        notice[8] = uint8_t(i >> 8);
        notice[9] = uint8_t(i);
        ASSERT_TRUE(server.Inject(notice));
        QCoreApplication::processEvents();
    }
    const std::size_t all = kNotices + kNotices / 10;
    ASSERT_TRUE(zoxtest::PumpUntil([&] { return server.Received().size() >= all; }, 10s)) << server.Received().size();
    std::vector<Bytes> onWire;
    for (const zoxtest::ReceivedDatagram &d : server.Received())
        onWire.push_back(d.bytes);
    ASSERT_EQ(replier.replies.size(), std::size_t(kNotices));
    for (std::size_t k = 0; k < replier.own.size(); ++k) {
        const auto ownAt = std::find(onWire.begin(), onWire.end(), replier.own[k]);
        const auto replyAt = std::find(onWire.begin(), onWire.end(), replier.replies[10 * k + 9]);
        ASSERT_NE(ownAt, onWire.end());
        ASSERT_NE(replyAt, onWire.end());
        EXPECT_LT(ownAt, replyAt) << "datagram " << k << " waited for the replies before it";
    }
    std::vector<Bytes> repliesOnWire;
    for (const Bytes &b : onWire)
        if (b[5] == 0x03)
            repliesOnWire.push_back(b);
    EXPECT_EQ(repliesOnWire, replier.replies) << "in the order given";
    ASSERT_FALSE(gate.opened.empty());
    EXPECT_FALSE(gate.Waiting()) << "the last replies still wait";
    for (std::size_t i = 1; i < gate.opened.size(); ++i)
        EXPECT_GE(gate.opened[i] - gate.opened[i - 1], TimedGate::kCommit) << "two commits on their way";
    EXPECT_LT(gate.opened.size(), std::size_t(kNotices) / 2) << "one commit serves several notices";
}
