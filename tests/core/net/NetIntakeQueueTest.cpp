// The bounded queue between the UDP receive thread and the window's thread: lane order,
// the bounds of each lane, and a drain that gives the thread back between slices.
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

} // namespace

// Registration first, then call signalling, video push and notices last; within a lane
// in arrival order.
TEST(NetIntakeQueue, LanesAreTakenRegistrationThenCallsThenVideoPushThenNotices)
{
    zoxtest::CoreApp();
    Recorder r;
    CNetIntakeQueue q(r.Deliver());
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
