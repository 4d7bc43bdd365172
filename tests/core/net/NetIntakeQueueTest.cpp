// The bounded queue between the UDP receive thread and the window's thread: lane order,
// each lane's share of the handling time, the bounds of each lane, and a drain that
// gives the thread back between slices.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <thread>
#include <vector>

#include "core/net/NetIntakeQueue.h"
#include "tests/support/ConsoleEnv.h"

using namespace std::chrono_literals;

namespace {

QByteArray Bytes(int size, char fill = 'x') { return QByteArray(size, fill); }

struct Recorder {
    std::vector<uint32_t> messages;
    CNetIntakeQueue::Deliver Deliver()
    {
        return [this](uint32_t message, const QByteArray &) { messages.push_back(message); };
    }
};

constexpr NetLane kLanes[] = {NetLane::Login, NetLane::Call, NetLane::VideoPush, NetLane::Notice};

const char *LaneName(NetLane lane)
{
    switch (lane) {
    case NetLane::Login: return "registration";
    case NetLane::Call: return "call";
    case NetLane::VideoPush: return "video push";
    case NetLane::Notice: break;
    }
    return "notice";
}

// Room for any flood the tests make.
CNetIntakeQueue::Limits Roomy()
{
    CNetIntakeQueue::Limits l;
    l.login = l.call = l.videoPush = l.notice = {1u << 20, 1u << 30};
    return l;
}

// A queue whose handlings take a set time on a clock of the test's own: a datagram's
// message is its lane, and handling one moves the clock on by its lane's cost. Each
// handling's start is noted by lane.
struct TimedQueue {
    using Time = CNetIntakeQueue::TimePoint;
    std::chrono::microseconds cost[kNetLaneCount] {};
    Time now {};
    std::function<void(NetLane)> onHandled; // after the clock moved on
    std::vector<std::pair<NetLane, Time>> started;
    CNetIntakeQueue queue {[this](uint32_t message, const QByteArray &) {
                               const NetLane lane = NetLane(message);
                               started.emplace_back(lane, now);
                               now += cost[message];
                               if (onHandled)
                                   onHandled(lane);
                           },
                           Roomy()};
    TimedQueue() { queue.SetClock([this] { return now; }); }
    void Push(NetLane lane, int count = 1)
    {
        for (int i = 0; i < count; ++i)
            ASSERT_TRUE(queue.Push(lane, uint32_t(lane), Bytes(40)));
    }
};

std::chrono::microseconds Turn() { return std::chrono::microseconds(CNetIntakeQueue::kTurnUs); }

} // namespace

// Registration first, then call signalling, video push and notices last; within a lane
// in arrival order. The queue's clock stands still: no lane's turn runs out (on the real
// clock a handling delayed past the 2 ms turn on a busy machine let the next lane in).
TEST(NetIntakeQueue, LanesAreTakenRegistrationThenCallsThenVideoPushThenNotices)
{
    zoxtest::CoreApp();
    Recorder r;
    CNetIntakeQueue q(r.Deliver());
    q.SetClock([] { return CNetIntakeQueue::TimePoint {}; });
    ASSERT_TRUE(q.Push(NetLane::Notice, 20, Bytes(52)));
    ASSERT_TRUE(q.Push(NetLane::Call, 30, Bytes(40)));
    ASSERT_TRUE(q.Push(NetLane::VideoPush, 40, Bytes(16)));
    ASSERT_TRUE(q.Push(NetLane::Notice, 21, Bytes(52)));
    ASSERT_TRUE(q.Push(NetLane::Call, 31, Bytes(40)));
    ASSERT_TRUE(q.Push(NetLane::Login, 10, Bytes(20)));
    ASSERT_TRUE(q.Push(NetLane::Login, 11, Bytes(20)));
    EXPECT_EQ(7u, q.Count());
    EXPECT_EQ(240u, q.Bytes());
    EXPECT_EQ(2u, q.Count(NetLane::Notice));
    EXPECT_FALSE(q.Drain(true));
    EXPECT_EQ((std::vector<uint32_t> {10, 11, 30, 31, 40, 20, 21}), r.messages);
    EXPECT_EQ(0u, q.Count());
    EXPECT_EQ(0u, q.Bytes());
    EXPECT_EQ(7u, q.PeakCount());
}

// One family floods its lane while every other family sends a datagram now and then.
// Each of those is handled within one round of the flood: at most the flooded lane's
// turn plus the handling under way and the one that overdraws the turn, whatever the
// flooded lane holds; with lanes taken in strict order a flood of an earlier lane would
// hold them back until it ended. The flooding lane's datagrams are all handled, in order.
TEST(NetIntakeQueue, AFloodedLaneHoldsBackNoOtherLaneLongerThanItsTurn)
{
    zoxtest::CoreApp();
    using std::chrono::microseconds;
    struct Case {
        NetLane flooded;
        microseconds floodCost; // below a turn, and beyond it (a slow handler)
    } cases[] = {
        {NetLane::Login, microseconds(150)},    {NetLane::Call, microseconds(150)},
        {NetLane::Call, microseconds(2500)},    {NetLane::VideoPush, microseconds(400)},
        {NetLane::VideoPush, microseconds(7000)}, {NetLane::Notice, microseconds(20)},
        {NetLane::Notice, microseconds(3000)},
    };
    constexpr int kFlood = 3000;
    const microseconds probeCost(30);
    const microseconds probeEvery(10000);
    for (const Case &c : cases) {
        SCOPED_TRACE(LaneName(c.flooded));
        SCOPED_TRACE(c.floodCost.count());
        TimedQueue t;
        for (NetLane lane : kLanes)
            t.cost[int(lane)] = lane == c.flooded ? c.floodCost : probeCost;
        t.Push(c.flooded, kFlood);
        // The other families' datagrams arrive while the flood is handled.
        std::vector<std::pair<NetLane, TimedQueue::Time>> probes;
        TimedQueue::Time nextProbe = t.now;
        t.onHandled = [&](NetLane lane) {
            if (lane != c.flooded || t.now < nextProbe)
                return;
            nextProbe += probeEvery;
            for (NetLane other : kLanes)
                if (other != c.flooded) {
                    t.Push(other);
                    probes.emplace_back(other, t.now);
                }
        };
        EXPECT_FALSE(t.queue.Drain(true));

        const microseconds bound = Turn() + 2 * c.floodCost + 3 * probeCost;
        std::size_t probe[kNetLaneCount] = {};
        std::vector<std::pair<NetLane, TimedQueue::Time>> arrivals[kNetLaneCount];
        for (const auto &p : probes)
            arrivals[int(p.first)].push_back(p);
        int flooded = 0;
        microseconds longest(0);
        for (const auto &[lane, at] : t.started) {
            if (lane == c.flooded) {
                ++flooded;
                continue;
            }
            const TimedQueue::Time pushed = arrivals[int(lane)][probe[int(lane)]++].second;
            longest = std::max(longest, std::chrono::duration_cast<microseconds>(at - pushed));
        }
        EXPECT_EQ(kFlood, flooded);
        EXPECT_GE(probes.size(), std::size_t(15));
        EXPECT_LE(longest, bound) << "a datagram of another lane waited " << longest.count() << " us";
    }
}

// Several families flood at once: each lane that holds datagrams gets at least its turn
// of every round, so each gets a share of the handling time near an even one, and none
// is shut out, whatever its handlings cost.
TEST(NetIntakeQueue, LanesFloodedTogetherShareTheHandlingTime)
{
    zoxtest::CoreApp();
    using std::chrono::microseconds;
    struct Case {
        const char *what;
        microseconds cost[kNetLaneCount]; // registration, call, video push, notice; 0: idle
    } cases[] = {
        {"calls and notices", {microseconds(0), microseconds(2500), microseconds(0), microseconds(40)}},
        {"registration and notices", {microseconds(300), microseconds(0), microseconds(0), microseconds(40)}},
        {"video push and notices, both slow",
         {microseconds(0), microseconds(0), microseconds(6000), microseconds(4500)}},
        {"every family", {microseconds(200), microseconds(2500), microseconds(900), microseconds(40)}},
    };
    const auto window = std::chrono::milliseconds(500);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        TimedQueue t;
        int busy = 0;
        for (NetLane lane : kLanes) {
            t.cost[int(lane)] = c.cost[int(lane)];
            if (c.cost[int(lane)].count() > 0) {
                ++busy;
                t.Push(lane, int(window / c.cost[int(lane)]) + 10); // more than the whole time takes
            }
        }
        // Handle for a while of the test's clock; what is left stays queued.
        const TimedQueue::Time start = t.now;
        while (t.now - start < window) {
            ASSERT_TRUE(t.queue.Drain());
        }
        microseconds spent[kNetLaneCount] = {};
        for (const auto &[lane, at] : t.started)
            spent[int(lane)] += t.cost[int(lane)];
        const microseconds total = std::chrono::duration_cast<microseconds>(t.now - start);
        for (NetLane lane : kLanes) {
            if (c.cost[int(lane)].count() == 0)
                continue;
            SCOPED_TRACE(LaneName(lane));
            // Half an even share at least: a lane whose handlings overdraw its turn may
            // sit out part of a round to pay it back.
            EXPECT_GE(double(spent[int(lane)].count()), 0.5 * double(total.count()) / busy)
                << spent[int(lane)].count() << " us of " << total.count();
        }
    }
}

// Each lane's bound, by count and by bytes, counts that lane's datagrams only: a full lane
// refuses its own next datagram while every other lane still takes its own.
TEST(NetIntakeQueue, EachLaneIsBoundedByItsOwnDatagramsOnly)
{
    zoxtest::CoreApp();
    CNetIntakeQueue::Limits limits;
    limits.login = {3, 1 << 20};
    limits.call = {4, 1 << 20};
    limits.videoPush = {5, 100};
    limits.notice = {6, 1 << 20};
    const NetLane lanes[] = {NetLane::Login, NetLane::Call, NetLane::VideoPush, NetLane::Notice};
    struct Case {
        NetLane lane;
        int size;
        std::size_t taken;
    } cases[] = {
        {NetLane::Login, 20, 3},     // by count
        {NetLane::Call, 208, 4},     // by count
        {NetLane::VideoPush, 40, 2}, // by bytes: 80 of 100
        {NetLane::VideoPush, 16, 5}, // by count
        {NetLane::Notice, 52, 6},    // by count
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(int(c.lane));
        SCOPED_TRACE(c.size);
        Recorder r;
        CNetIntakeQueue q(r.Deliver(), limits);
        std::size_t taken = 0;
        for (int i = 0; i < 20; ++i)
            taken += q.Push(c.lane, 1, Bytes(c.size));
        EXPECT_EQ(c.taken, taken);
        EXPECT_EQ(c.taken, q.Count(c.lane));
        for (NetLane other : lanes)
            if (other != c.lane) {
                EXPECT_TRUE(q.Push(other, 2, Bytes(16))) << int(other);
            }
        EXPECT_FALSE(q.Push(c.lane, 1, Bytes(c.size)));
        q.Drain(true);
        EXPECT_EQ(c.taken + 3, r.messages.size());
        // Room again once it is drained.
        EXPECT_TRUE(q.Push(c.lane, 1, Bytes(c.size)));
    }
}

// The default bounds: a burst of 50,000 notices is held, and a setup request that comes
// behind it is still taken and handed over first.
TEST(NetIntakeQueue, ANoticeBurstIsHeldAndASetupBehindItGoesFirst)
{
    zoxtest::CoreApp();
    constexpr int kBurst = 50000;
    Recorder r;
    CNetIntakeQueue q(r.Deliver());
    for (int i = 0; i < kBurst; ++i)
        ASSERT_TRUE(q.Push(NetLane::Notice, 20, Bytes(84))) << i;
    ASSERT_TRUE(q.Push(NetLane::Call, 30, Bytes(208)));
    ASSERT_TRUE(q.Push(NetLane::VideoPush, 40, Bytes(164)));
    q.Drain();
    ASSERT_GE(r.messages.size(), 2u);
    EXPECT_EQ(30u, r.messages[0]);
    EXPECT_EQ(40u, r.messages[1]);
    q.Drain(true);
    EXPECT_EQ(std::size_t(kBurst + 2), r.messages.size());
    EXPECT_EQ(std::size_t(kBurst), std::size_t(std::count(r.messages.begin(), r.messages.end(), 20u)));
}

// A queue that a slow handler cannot empty in one slice gives the thread back: a timer
// that falls due during the first datagram fires between two slices, long before the
// last one, and everything is still handled in order.
TEST(NetIntakeQueue, DrainingYieldsToTheThreadsOtherWork)
{
    zoxtest::CoreApp();
    std::vector<int> order;
    int handled = 0;
    bool timerFired = false;
    int handledWhenTimerFired = -1;
    CNetIntakeQueue q([&](uint32_t message, const QByteArray &) {
        if (handled == 0) {
            QTimer::singleShot(0, [&] {
                timerFired = true;
                handledWhenTimerFired = handled;
            });
        }
        std::this_thread::sleep_for(1ms); // a slow handler: a slice holds about 4
        order.push_back(int(message));
        ++handled;
    });
    std::thread receiver([&] {
        for (int i = 0; i < 40; ++i)
            q.Push(NetLane::Call, uint32_t(i), Bytes(40));
    });
    receiver.join();
    ASSERT_TRUE(zoxtest::PumpUntil([&] { return handled == 40; }, 5s));
    ASSERT_TRUE(timerFired);
    EXPECT_GE(handledWhenTimerFired, 1);
    EXPECT_LE(handledWhenTimerFired, 20);
    for (int i = 0; i < 40; ++i)
        EXPECT_EQ(i, order[std::size_t(i)]);
}

// A handler that stops the network layer destroys the queue under the running drain:
// nothing more is delivered, nothing is touched afterwards (the sanitizers watch).
TEST(NetIntakeQueue, AHandlerMayDestroyTheQueue)
{
    zoxtest::CoreApp();
    int delivered = 0;
    CNetIntakeQueue *q = nullptr;
    q = new CNetIntakeQueue([&](uint32_t, const QByteArray &) {
        ++delivered;
        delete q;
        q = nullptr;
    });
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(q->Push(NetLane::Login, 10, Bytes(20)));
    zoxtest::PumpFor(50ms);
    EXPECT_EQ(1, delivered);
    EXPECT_EQ(nullptr, q);
}
