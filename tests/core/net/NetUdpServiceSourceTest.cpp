// Who may talk to the console's dispatch port, and what a flood of junk costs the log:
// only the configured server's address is heard, from any port; every dropped datagram
// is counted, and each kind of drop writes one log line a minute.
#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

#include "core/net/NetFacade.h"
#include "core/net/NetUdpService.h"
#include "core/protocol/MessageCodes.h"
#include "host/MessageNumbers.h"
#include "tests/support/ConsoleEnv.h"
#include "tests/support/FakeDispatchServer.h"
#include "tests/support/FakeLoginServer.h"
#include "tests/support/WindowRecorder.h"

using namespace std::chrono_literals;
using zoxtest::Bytes;
using zoxtest::FakeDispatchServer;

namespace {

std::size_t Occurrences(const std::string &text, const std::string &what)
{
    std::size_t n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

class NetSource : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(server.Start()) << "127.0.0.2:8888 is taken";
        ASSERT_EQ(NetStart(), 0);
        for (uint32_t m : {WM_NET_LOGIN, WM_NET_NOTIFY, WM_NET_CALL, WM_NET_VIDEOPUSH})
            ASSERT_EQ(NetSubscribe(m, &window), 0);
    }
    void TearDown() override { NetStop(); }

    TNetUdpService::Stats Stats() const
    {
        TNetUdpService::Stats s;
        EXPECT_TRUE(NetGetUdpStats(s));
        return s;
    }

    // Waits until the service has read `count` datagrams in all.
    bool WaitReceived(uint64_t count)
    {
        return zoxtest::PumpUntil([&] { return Stats().received >= count; }, 5s);
    }

    zoxtest::ConsoleEnv env; // server 127.0.0.2, console 127.0.0.1
    FakeDispatchServer server;
    zoxtest::CFakeLoginServer messages;
    zoxtest::WindowRecorder window;
};

} // namespace

// A reset indicator, a user state notice and a call datagram from a host that is not
// the server reach no window; the same from the server's address on other ports (a
// server behind port translation) reach the windows, and what the console sends still
// goes to the configured port.
TEST_F(NetSource, OnlyTheServersAddressIsHeardFromAnyPort)
{
    Bytes call(40, 0); // a release request
    call[4] = 0x50;
    call[5] = 0x02;
    call[7] = 0x05;
    const Bytes datagrams[] = {messages.MakeServerReset(),
                               messages.MakeUserStateNotify("100001", 1, 0, 0, 0, {}), call};
    struct Sender {
        const char *address;
        uint16_t port;
        bool heard;
    };
    uint64_t sent = 0, foreign = 0;
    std::size_t heard = 0;
    for (const Sender from : {Sender{"127.0.0.3", 8888, false}, Sender{"127.0.0.2", 9999, true},
                              Sender{"127.0.0.2", 40001, true}}) {
        SCOPED_TRACE(std::string(from.address) + ":" + std::to_string(from.port));
        FakeDispatchServer sender(from.address, from.port);
        ASSERT_TRUE(sender.Start());
        for (const Bytes &d : datagrams) {
            ASSERT_TRUE(sender.Inject(d));
            ++sent;
            (from.heard ? heard : foreign) += 1;
        }
        ASSERT_TRUE(WaitReceived(sent));
        ASSERT_TRUE(zoxtest::PumpUntil([&] { return window.messages.size() == heard; }, 3s));
        zoxtest::PumpFor(50ms);
        EXPECT_EQ(heard, window.messages.size());
    }
    // Each heard sender's three datagrams reach their three windows (the window takes
    // its lanes by priority, so their order among families is not the arrival order).
    ASSERT_EQ(6u, window.messages.size());
    for (uint32_t message : {WM_NET_LOGIN, WM_NET_NOTIFY, WM_NET_CALL})
        EXPECT_EQ(2, std::count_if(window.messages.begin(), window.messages.end(),
                                   [message](const auto &m) { return m.message == message; }))
            << message;

    const TNetUdpService::Stats s = Stats();
    EXPECT_EQ(foreign, s.foreign);
    EXPECT_EQ(foreign, s.dropped);
    EXPECT_EQ(uint64_t(heard), s.delivered);
    // One line for the kind within the minute, naming the stranger.
    const std::string log = env.LogText();
    EXPECT_EQ(1u, Occurrences(log, "(not the server)")) << log;
    EXPECT_NE(std::string::npos, log.find("from 127.0.0.3:8888 dropped (not the server)")) << log;
    // The console answers the server at its configured port, not the port it heard from.
    const Bytes heartbeat = messages.MakeHeartbeatResponse(7);
    ASSERT_GT(NetSendUdp(heartbeat.data(), heartbeat.size()), 0);
    ASSERT_TRUE(zoxtest::PumpUntil([&] { return server.CountOf(zox::proto::kHeartbeatResponse) == 1; }, 3s));
}

// A flood of junk of several kinds writes one line per kind, however many arrive;
// the counts are all there.
TEST_F(NetSource, AFloodOfJunkWritesOneLinePerKind)
{
    struct Kind {
        const char *what;
        Bytes datagram;
        const char *line;
        uint64_t TNetUdpService::Stats::*count;
    } kinds[] = {
        {"too short", Bytes(9, 0x50), "net: datagram of 9 bytes ignored", &TNetUdpService::Stats::tooShort},
        {"too long", Bytes(1600, 0), "net: datagram of 1600 bytes dropped", &TNetUdpService::Stats::tooLong},
        {"wrong lead byte", Bytes(30, 0x51), "net: datagram with message code 5151.. dropped",
         &TNetUdpService::Stats::badLead},
        {"unknown group", Bytes {0, 0, 0, 0, 0x50, 0x09, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0},
         "net: datagram of unknown group 0x5009 dropped", &TNetUdpService::Stats::badFamily},
    };
    constexpr int kEach = 500;
    uint64_t sent = 0;
    for (int i = 0; i < kEach; ++i)
        for (const Kind &k : kinds) {
            ASSERT_TRUE(server.Inject(k.datagram)) << k.what;
            ++sent;
            if (sent % 200 == 0) { // let the receive thread keep up with the kernel buffer
                ASSERT_TRUE(WaitReceived(sent));
            }
        }
    ASSERT_TRUE(WaitReceived(sent));
    const TNetUdpService::Stats s = Stats();
    const std::string log = env.LogText();
    for (const Kind &k : kinds) {
        EXPECT_EQ(uint64_t(kEach), s.*k.count) << k.what;
        EXPECT_EQ(1u, Occurrences(log, k.line)) << k.what << "\n" << log;
    }
    EXPECT_EQ(sent, s.dropped);
    EXPECT_TRUE(window.messages.empty());
}

// A heartbeat response that arrives behind a heap of notices still queued for the login
// window is handled before them.
TEST_F(NetSource, TheRegistrationFamilyOvertakesQueuedNotices)
{
    constexpr int kNotices = 300;
    for (int i = 0; i < kNotices; ++i)
        ASSERT_TRUE(server.Inject(messages.MakeUserStateNotify("100001", 1, uint32_t(i), 0, 0, {}, uint32_t(i))));
    ASSERT_TRUE(server.Inject(messages.MakeHeartbeatResponse(7)));
    // Everything is queued before the window handles any of it.
    const auto until = std::chrono::steady_clock::now() + 5s;
    while (Stats().queued < uint64_t(kNotices + 1) && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(2ms);
    ASSERT_EQ(uint64_t(kNotices + 1), Stats().queued);
    ASSERT_TRUE(zoxtest::PumpUntil([&] { return window.messages.size() == std::size_t(kNotices + 1); }, 5s));
    EXPECT_EQ(WM_NET_LOGIN, window.messages.front().message);
    EXPECT_EQ(std::size_t(kNotices), window.CountOf(WM_NET_NOTIFY));
}

// A flood of call traffic while the window is busy: what waits for the window stays
// within the queue's bound, the rest is dropped and counted, and the heartbeat's answer
// sent behind the flood is still taken and handled first.
TEST_F(NetSource, ACallFloodIsBoundedAndNeverCrowdsOutTheHeartbeatAnswer)
{
    constexpr int kFlood = 5000;
    Bytes release(40, 0x11); // a release request with a reference no session has
    for (int i = 0; i < 4; ++i)
        release[std::size_t(i)] = 0;
    release[4] = 0x50;
    release[5] = 0x02;
    release[6] = 0x00;
    release[7] = 0x05;
    // Waits without running this thread's events: the window stays busy meanwhile.
    auto received = [&](uint64_t count) {
        const auto until = std::chrono::steady_clock::now() + 5s;
        while (Stats().received < count && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(1ms);
        return Stats().received >= count;
    };
    for (int i = 0; i < kFlood; ++i) {
        ASSERT_TRUE(server.Inject(release));
        // Let the receive thread keep up: the kernel's receive buffer may be capped well
        // below what the service asks for, and a slow machine drops the overflow.
        if (i % 100 == 99) {
            ASSERT_TRUE(received(uint64_t(i + 1)));
        }
    }
    ASSERT_TRUE(server.Inject(messages.MakeHeartbeatResponse(7)));
    ASSERT_TRUE(received(kFlood + 1));
    // The receive thread counts a datagram as received before it queues or drops it:
    // wait until the last one is sorted too.
    const auto sorted = std::chrono::steady_clock::now() + 5s;
    while (Stats().queued + Stats().queueFull < uint64_t(kFlood + 1) && std::chrono::steady_clock::now() < sorted)
        std::this_thread::sleep_for(1ms);
    // Nothing was handled yet (this thread did not run its events).
    TNetUdpService::Stats s = Stats();
    EXPECT_EQ(0u, s.delivered);
    const CNetIntakeQueue::Limits limits;
    EXPECT_LE(s.queuePeak, limits.call.count + 1);
    EXPECT_EQ(uint64_t(kFlood + 1), s.queued + s.queueFull);
    EXPECT_GE(s.queueFull, uint64_t(kFlood) - limits.call.count);
    EXPECT_EQ(1u, Occurrences(env.LogText(), "net: intake queue full, datagram with message code 0x50020005 dropped!"));

    ASSERT_TRUE(zoxtest::PumpUntil([&] { return window.messages.size() == s.queued; }, 5s));
    EXPECT_EQ(WM_NET_LOGIN, window.messages.front().message);
    EXPECT_EQ(s.queued - 1, window.CountOf(WM_NET_CALL));
    // With the queue empty again, call traffic is taken as before.
    ASSERT_TRUE(server.Inject(release));
    ASSERT_TRUE(zoxtest::PumpUntil([&] { return window.messages.size() == s.queued + 1; }, 3s));
    EXPECT_EQ(WM_NET_CALL, window.messages.back().message);
}
