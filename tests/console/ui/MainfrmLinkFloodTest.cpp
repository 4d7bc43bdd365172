// The link under a flood from the server's own address, with the whole console logged
// in (login window, main window, network layer with the messaging bridge, cache): tens
// of thousands of malformed set-up, release and video-push requests, or of chat
// segments; meanwhile and right after, the heartbeat keeps its time, a state notice is
// answered at once, and the log does not take a line per datagram.
#include "MainFormFixture.h"

#include <algorithm>
#include <atomic>
#include <map>
#include <thread>

#include "core/RateLimitedLog.h"
#include "core/net/NetFacade.h"
#include "platforms/NetWxProxy.h"
#include "tests/support/CallJunk.h"
#include "tests/support/ChatSegments.h"
#include "tests/support/ConsoleLoginTest.h"

using namespace zoxtest;
using Clock = std::chrono::steady_clock;

namespace {

constexpr uint32_t kHeartbeatRequest = 0x50010005;
constexpr uint32_t kUserStateReply = 0x50030002;
constexpr uint32_t kChatAck = 0x50050002;

std::size_t Occurrences(const std::string &text, const std::string &what)
{
    std::size_t n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

// Injects the datagrams from the server's address at `rate` a second from start, on a
// thread of its own; `sent` once all are.
std::thread InjectAtRate(FakeDispatchServer &server, const std::vector<Bytes> &datagrams, int rate,
                         Clock::time_point start, std::atomic<bool> &sent)
{
    return std::thread([&server, &datagrams, rate, start, &sent] {
        for (std::size_t i = 0; i < datagrams.size(); ++i) {
            std::this_thread::sleep_until(start + std::chrono::microseconds(int64_t(i) * 1000000 / rate));
            server.Inject(datagrams[i]);
        }
        sent = true;
    });
}

// The longest gap between two heartbeat requests since start (counted from start).
double LongestHeartbeatGap(FakeDispatchServer &server, Clock::time_point start)
{
    double longest = 0;
    Clock::time_point last = start;
    for (const ReceivedDatagram &d : server.ReceivedWithCode(kHeartbeatRequest)) {
        if (d.at < start)
            continue;
        longest = std::max(longest, std::chrono::duration<double>(d.at - last).count());
        last = d.at;
    }
    return longest;
}

class LinkFlood : public ConsoleLoginTest {
protected:
    void SetUp() override
    {
        MainTestApp();
        setenv("ZOX_MEDIA_AUDIO", "none", 1);
        ASSERT_NO_FATAL_FAILURE(ConsoleLoginTest::SetUp());
        AddDrivers(3);
        ASSERT_NO_FATAL_FAILURE(StartConsole(AutoLoginConfig("HBInterval=1\n[Debug]\nWriteLogFile=1\n")));
        ASSERT_TRUE(WaitFor([&] { return form->IsRunning(); }));
    }
};

} // namespace

TEST_F(LinkFlood, JunkCallTrafficNeitherDelaysTheHeartbeatNorANotice)
{
    constexpr std::size_t kJunk = 40000;
    constexpr int kRate = 10000; // a second
    // For a line the console does not have: whatever survives the receive thread's
    // checks is refused by the call handler (a call that rang would only add its alert).
    const std::vector<Bytes> junk = CallJunk(kJunk, "599999");
    const Clock::time_point start = Clock::now();
    std::atomic<bool> sent {false};
    std::thread sender = InjectAtRate(server, junk, kRate, start, sent);
    // A notice in the middle of the flood is answered too.
    WaitFor([] { return false; }, 2000);
    std::size_t replies = server.CountOf(kUserStateReply);
    server.Inject(login.With([](CFakeLoginServer &s) { return s.MakeUserStateNotify("3001", 1, 1, 0, 0, {}); }));
    EXPECT_TRUE(WaitFor([&] { return server.CountOf(kUserStateReply) > replies; }, 1000));
    ASSERT_TRUE(WaitFor([&] { return sent.load(); }, 30000));
    sender.join();
    const Clock::time_point floodEnd = Clock::now();

    // Right behind the flood: a notice answered within a second, the next heartbeat on time.
    replies = server.CountOf(kUserStateReply);
    server.Inject(login.With([](CFakeLoginServer &s) { return s.MakeUserStateNotify("3002", 1, 1, 0, 0, {}); }));
    EXPECT_TRUE(WaitFor([&] { return server.CountOf(kUserStateReply) > replies; }, 1000));
    ASSERT_TRUE(WaitFor(
        [&] {
            const auto beats = server.ReceivedWithCode(kHeartbeatRequest);
            return !beats.empty() && beats.back().at > floodEnd;
        },
        2000));
    // Every heartbeat of the flood's time on its 1 s beat (the limit leaves room for a
    // busy test machine; an intake without bounds let the gap grow past 20 s).
    EXPECT_LE(LongestHeartbeatGap(server, start), 2.0);
    EXPECT_TRUE(form->IsRunning());

    // The junk was screened out or dropped, the log kept short.
    TNetUdpService::Stats stats;
    ASSERT_TRUE(NetGetUdpStats(stats));
    EXPECT_GE(stats.received, kJunk);
    EXPECT_GT(stats.badLength, kJunk / 10);
    const std::string log = dir.read("log/log.txt");
    EXPECT_LE(Occurrences(log, "main: release request received, but incorrect length("), 1u);
    EXPECT_LE(Occurrences(log, "main: setup request received, but no line match!"), kDatagramLogBurst);
    EXPECT_LT(log.size(), 256u * 1024) << "a log line per datagram";
    EXPECT_TRUE(boxes.empty());
}

// Chat segments at 5,000 a second, every second one broken, while the message store is
// locked for two seconds: the receive thread only checks and queues them, so the
// heartbeat and the state notices keep their time; the store thread stores and then
// acknowledges each well-formed segment, and those beyond the store queue's bound are
// left unanswered and counted (the server sends them again).
TEST_F(LinkFlood, ChatSegmentsAndASlowMessageStoreNeitherDelayTheHeartbeatNorANotice)
{
    constexpr std::size_t kChat = 20000;
    constexpr int kRate = 5000; // a second
    const std::vector<Bytes> chat = ChatFlood(kChat, 0x1000, 0x71000000);
    TNetWxProxy *bridge = WxProxyService();
    ASSERT_NE(bridge, nullptr) << "the program's start did not create the messaging bridge";
    ASSERT_TRUE(bridge->IsDatabaseOpen());

    // Another client holds the segments' table for two seconds of the flood (only that
    // one: the chat indicator of the window counts the new messages on its own thread).
    HeldTableLock held(db.connectionString(), "wx_inbox WRITE");
    bool locked = true;

    const Clock::time_point start = Clock::now();
    std::atomic<bool> sent {false};
    std::thread sender = InjectAtRate(server, chat, kRate, start, sent);
    // A state notice every 100 ms of the flood, each with its own reference.
    std::map<uint32_t, Clock::time_point> probes;
    uint32_t ref = 0x6100;
    while (!sent.load()) {
        if (locked && Clock::now() - start > std::chrono::milliseconds(2500)) {
            held.Unlock();
            locked = false;
        }
        probes[ref] = Clock::now();
        server.Inject(login.With([&](CFakeLoginServer &s) {
            return s.MakeUserStateNotify("3001", 1, ref % 2, 0, 0, {}, ref);
        }));
        ++ref;
        WaitFor([] { return false; }, 100);
    }
    sender.join();
    const Clock::time_point floodEnd = Clock::now();
    ASSERT_FALSE(locked);

    // Every probe answered within a second.
    ASSERT_TRUE(WaitFor([&] { return server.CountOf(kUserStateReply) >= probes.size(); }, 3000));
    std::map<uint32_t, Clock::time_point> answered;
    for (const ReceivedDatagram &d : server.ReceivedWithCode(kUserStateReply))
        if (d.bytes.size() >= 16)
            answered.emplace(uint32_t(d.bytes[12]) << 24 | d.bytes[13] << 16 | d.bytes[14] << 8 | d.bytes[15], d.at);
    for (const auto &[probe, at] : probes) {
        auto a = answered.find(probe);
        ASSERT_NE(a, answered.end()) << "probe " << probe << " unanswered";
        EXPECT_LE(std::chrono::duration<double>(a->second - at).count(), 1.0) << "probe " << probe;
    }
    // The heartbeat on its 1 s beat all along (room for a busy test machine).
    ASSERT_TRUE(WaitFor(
        [&] {
            const auto beats = server.ReceivedWithCode(kHeartbeatRequest);
            return !beats.empty() && beats.back().at > floodEnd;
        },
        2000));
    EXPECT_LE(LongestHeartbeatGap(server, start), 2.0);
    EXPECT_TRUE(form->IsRunning());

    // Each well-formed segment was either stored and then acknowledged, or dropped at the
    // queue's bound while the store was locked; no broken one was queued.
    const std::size_t wellFormed = kChat / 2;
    TNetWxProxy::Stats stats {};
    ASSERT_TRUE(WaitFor(
        [&] {
            stats = bridge->GetStats();
            return stats.handled == stats.queued && server.CountOf(kChatAck) >= stats.handled;
        },
        60000))
        << "handled " << stats.handled << " of " << stats.queued;
    EXPECT_GT(stats.queueFull, 0u);
    EXPECT_LE(stats.queuePeak, kWxStoreQueueLimit);
    EXPECT_EQ(stats.queued + stats.queueFull, wellFormed);
    EXPECT_EQ(server.CountOf(kChatAck), stats.queued);
    EXPECT_EQ(db.count("SELECT COUNT(*) FROM wx_inbox"), (long long)stats.queued);
    EXPECT_EQ(db.count("SELECT COUNT(*) FROM wx_newmsg"), (long long)stats.queued);

    const std::string log = dir.read("log/log.txt");
    for (const char *text : {"wxproxy: recv mms req msg, but invalid length and discard.",
                             "wxproxy: recv mms req msg, but failed to base64-decode and discard.",
                             "wxproxy: recv mms req msg, but failed to convert sender number and discard.",
                             "wxproxy: recv mms req msg, but the store queue is full and discard."})
        EXPECT_EQ(Occurrences(log, text), 1u) << text;
    EXPECT_LE(Occurrences(log, "wxproxy: send mms resp."), kDatagramLogBurst);
    EXPECT_LT(log.size(), 256u * 1024) << "a log line per datagram";
    EXPECT_TRUE(boxes.empty());
}
