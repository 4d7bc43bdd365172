// The running console's intake under a flood of one family, end to end: the fake
// dispatch server on 127.0.0.2:8888 logs the console in over the real network layer;
// its notices are handled by the login session and written into a real MariaDB cache,
// and its call datagrams by a stand-in for the main window whose handling takes as long
// as a call's set-up does. Neither family may hold back the other for the flood's length.
#include <gtest/gtest.h>

#include <QObject>
#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

#include "core/net/NetFacade.h"
#include "host/MessageNumbers.h"
#include "host/WindowMessage.h"
#include "tests/support/IntakeConsole.h"
#include "tests/support/TestDatabase.h"

using namespace std::chrono_literals;
using namespace zoxtest;
using Clock = std::chrono::steady_clock;

namespace {

constexpr uint32_t kNoticeReply = 0x50030002;

// ThreadSanitizer runs the handling several times slower, and its test run shares the
// machine with a build: its limits are twice as long, still well under the floods'
// lengths, which a datagram waiting behind the other lane would have to wait out.
#if defined(__SANITIZE_THREAD__)
constexpr double kIntakeFloodSlowdown = 2.0;
#else
constexpr double kIntakeFloodSlowdown = 1.0;
#endif

// A release request of a call the console does not have: a valid call-family datagram.
Bytes CallDatagram(uint32_t ref)
{
    Bytes b(40, 0);
    CFakeLoginServer::PutU32(b.data(), 1);
    CFakeLoginServer::PutU32(b.data() + 4, 0x50020005);
    CFakeLoginServer::PutU32(b.data() + 8, ref);
    CFakeLoginServer::PutU32(b.data() + 12, 0xFFFFFFFF);
    return b;
}

// The login window's and the main window's datagrams: notices to the login session,
// call datagrams to a handler that takes callCost each and notes when each was handled.
class Receiver : public SessionReceiver {
public:
    std::chrono::microseconds callCost{0};
    std::mutex lock;
    std::map<uint32_t, Clock::time_point> callsHandled; // by reference; guarded by lock
    std::atomic<int> calls{0};

protected:
    void customEvent(QEvent *e) override
    {
        const CWindowMessage *m = CWindowMessage::From(e);
        if (!m || !session || m->message != WM_NET_CALL) {
            SessionReceiver::customEvent(e);
            return;
        }
        if (m->data.size() < 12)
            return;
        const Clock::time_point until = Clock::now() + callCost;
        while (Clock::now() < until) {
        }
        ++calls;
        std::lock_guard<std::mutex> l(lock);
        callsHandled.emplace(CFakeLoginServer::GetU32(reinterpret_cast<const uint8_t *>(m->data.constData()) + 8),
                             Clock::now());
    }
};

// Two groups and forty users; the call family goes to the receiver too.
class RunningConsole : public IntakeConsole<Receiver> {
public:
    RunningConsole(const std::string &connectionString, FakeDispatchServer &server)
        : IntakeConsole(connectionString, server, 2, 40, {WM_NET_LOGIN, WM_NET_NOTIFY, WM_NET_CALL})
    {
    }
    Bytes Notice(int user, uint32_t callState, uint32_t ref)
    {
        return CFakeLoginServer::MakeUserStateNotify(std::to_string(100000 + user), 1, callState, 0, 0, {}, ref);
    }
};

// What a flood's sender sent when: the flood's datagrams as fast as `rate`, and one of
// the other family every `every`, on a thread of its own while the test runs the
// console's events.
class Flood {
public:
    using Make = std::function<Bytes(uint32_t ref)>;
    Flood(FakeDispatchServer &server, Make flood, int rate, Make other, std::chrono::milliseconds every,
          std::chrono::milliseconds length)
    {
        m_thread = std::thread([=, &server, this] {
            const Clock::time_point start = Clock::now();
            Clock::time_point nextOther = start;
            uint64_t sent = 0;
            uint32_t otherRef = 0x70000000;
            while (Clock::now() - start < length) {
                const Clock::time_point now = Clock::now();
                if (now >= nextOther) {
                    {
                        std::lock_guard<std::mutex> l(m_lock);
                        m_otherSent.emplace(otherRef, now);
                    }
                    server.Inject(other(otherRef++));
                    nextOther += every;
                }
                const uint64_t due = uint64_t(std::chrono::duration<double>(now - start).count() * rate);
                for (; sent < due; ++sent)
                    server.Inject(flood(0x10000000u + uint32_t(sent)));
                std::this_thread::sleep_for(200us);
            }
            floodSent = sent;
            done = true;
        });
    }
    ~Flood()
    {
        if (m_thread.joinable())
            m_thread.join();
    }
    std::map<uint32_t, Clock::time_point> OtherSent()
    {
        std::lock_guard<std::mutex> l(m_lock);
        return m_otherSent;
    }

    std::atomic<bool> done{false};
    std::atomic<uint64_t> floodSent{0};

private:
    std::mutex m_lock;
    std::map<uint32_t, Clock::time_point> m_otherSent; // guarded by m_lock
    std::thread m_thread;
};

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

} // namespace

// Call datagrams come faster than their handling (2 ms each) can take them, so the call
// lane stays full for the whole flood; a notice every 50 ms meanwhile. Each notice is
// answered within a fraction of the flood's length (with calls taken strictly first, the
// first would wait for the flood's end), and the calls go on being handled meanwhile.
TEST(IntakeFlood, NoticesAreAnsweredInTimeDuringACallFlood)
{
    ConsoleEnv env;
    ScratchDatabase db;
    FakeDispatchServer server;
    ASSERT_TRUE(server.Start());
    RunningConsole console(db.connectionString(), server);
    ASSERT_TRUE(console.LogIn());
    console.receiver.callCost = 2ms;
    const std::size_t repliesBefore = server.CountOf(kNoticeReply);

    constexpr auto kLength = 4s;
    Flood flood(
        server, CallDatagram, 2000, [&](uint32_t ref) { return console.Notice(int(ref % 40), ref % 3, ref); }, 50ms,
        kLength);
    int callsAtFirstReplies = -1;
    ASSERT_TRUE(PumpUntil(
        [&] {
            if (callsAtFirstReplies < 0 && server.CountOf(kNoticeReply) >= repliesBefore + 10)
                callsAtFirstReplies = console.receiver.calls;
            return flood.done.load();
        },
        kLength + 10s));
    const std::map<uint32_t, Clock::time_point> sent = flood.OtherSent();
    ASSERT_TRUE(PumpUntil([&] { return server.CountOf(kNoticeReply) >= repliesBefore + sent.size(); }, 20s));

    std::map<uint32_t, Clock::time_point> answered;
    for (const ReceivedDatagram &d : server.ReceivedWithCode(kNoticeReply))
        answered.emplace(CFakeLoginServer::GetU32(d.bytes.data() + 12), d.at);
    double longest = 0;
    for (const auto &[ref, at] : sent) {
        ASSERT_TRUE(answered.count(ref)) << "notice " << std::hex << ref << " not answered";
        longest = std::max(longest, Ms(answered[ref] - at));
    }
    EXPECT_GE(sent.size(), std::size_t(40));
    EXPECT_LT(longest, 1000.0 * kIntakeFloodSlowdown) << "a notice waited behind the calls";
    // The calls were not stopped for the notices either: a good share of them was handled
    // while the first notices were answered, and the flood kept the lane busy.
    EXPECT_GT(callsAtFirstReplies, 50);
    TNetUdpService::Stats stats;
    ASSERT_TRUE(NetGetUdpStats(stats));
    EXPECT_GT(stats.queueFull, 0u) << "the call lane was never full: no flood";
}

// Notices come as fast as they are handled, 20,000 of them in two seconds, while a call
// datagram comes every 100 ms: each call is handled at once, not behind the queued
// notices, and every notice is still answered.
TEST(IntakeFlood, CallsAreHandledInTimeDuringANoticeFlood)
{
    ConsoleEnv env;
    ScratchDatabase db;
    FakeDispatchServer server;
    ASSERT_TRUE(server.Start());
    RunningConsole console(db.connectionString(), server);
    ASSERT_TRUE(console.LogIn());
    console.receiver.callCost = 1ms;
    const std::size_t repliesBefore = server.CountOf(kNoticeReply);

    constexpr auto kLength = 2s;
    Flood flood(
        server, [&](uint32_t ref) { return console.Notice(int(ref % 40), ref % 5, ref); }, 10000, CallDatagram, 100ms,
        kLength);
    ASSERT_TRUE(PumpUntil([&] { return flood.done.load(); }, kLength + 10s));
    const uint64_t notices = flood.floodSent;
    ASSERT_TRUE(PumpUntil([&] { return server.CountOf(kNoticeReply) >= repliesBefore + notices; }, 60s))
        << server.CountOf(kNoticeReply) - repliesBefore << " of " << notices;
    TNetUdpService::Stats stats;
    ASSERT_TRUE(NetGetUdpStats(stats));
    EXPECT_EQ(0u, stats.queueFull);

    const std::map<uint32_t, Clock::time_point> sent = flood.OtherSent();
    std::map<uint32_t, Clock::time_point> handled;
    {
        std::lock_guard<std::mutex> l(console.receiver.lock);
        handled = console.receiver.callsHandled;
    }
    double longest = 0;
    for (const auto &[ref, at] : sent) {
        ASSERT_TRUE(handled.count(ref)) << "call " << std::hex << ref << " not handled";
        longest = std::max(longest, Ms(handled[ref] - at));
    }
    EXPECT_GE(sent.size(), std::size_t(15));
    EXPECT_LT(longest, 250.0 * kIntakeFloodSlowdown) << "a call waited behind the notices";
}
