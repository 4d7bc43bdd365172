// The link under a flood of junk from the server's own address, with the whole console
// logged in (login window, main window, network layer, cache): tens of thousands of
// malformed set-up, release and video-push requests; meanwhile and right after, the
// heartbeat keeps its time, a state notice is answered at once, and the log does not
// take a line per datagram.
#include "MainFormFixture.h"

#include <algorithm>
#include <atomic>
#include <thread>

#include "core/RateLimitedLog.h"
#include "core/net/NetFacade.h"
#include "tests/support/CallJunk.h"
#include "tests/support/ConsoleLoginTest.h"

using namespace zoxtest;
using Clock = std::chrono::steady_clock;

namespace {

constexpr uint32_t kHeartbeatRequest = 0x50010005;
constexpr uint32_t kUserStateReply = 0x50030002;

std::size_t Occurrences(const std::string &text, const std::string &what)
{
    std::size_t n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

class LinkFlood : public ConsoleLoginTest {
protected:
    void SetUp() override
    {
        MainTestApp();
        setenv("ZOX_MEDIA_AUDIO", "none", 1);
        ASSERT_NO_FATAL_FAILURE(ConsoleLoginTest::SetUp());
        login.With([](CFakeLoginServer &s) {
            for (int i = 0; i < 3; ++i) {
                FakeUser u;
                u.number = std::to_string(3001 + i);
                u.name = "Driver " + u.number;
                s.users.push_back(u);
            }
        });
        ASSERT_NO_FATAL_FAILURE(StartConsole(
            "[System]\nServerIpAddr=127.0.0.2\nLocalIpAddr=127.0.0.1\nLocalRegIpAddr=127.0.0.1\n"
            "[Security]\nAutoLogin=1\nLoginUsername=8001\nLoginPassword=1234\nHeartbeat=0\nHBInterval=1\n"));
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
    std::thread sender([&] {
        for (std::size_t i = 0; i < kJunk; ++i) {
            std::this_thread::sleep_until(start + std::chrono::microseconds(int64_t(i) * 1000000 / kRate));
            server.Inject(junk[i]);
        }
        sent = true;
    });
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
    double longest = 0;
    Clock::time_point last = start;
    for (const ReceivedDatagram &d : server.ReceivedWithCode(kHeartbeatRequest)) {
        if (d.at < start)
            continue;
        longest = std::max(longest, std::chrono::duration<double>(d.at - last).count());
        last = d.at;
    }
    EXPECT_LE(longest, 2.0);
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
