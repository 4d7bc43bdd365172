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

// Registration first, then notices, then call traffic; within a lane in arrival order.
TEST(NetIntakeQueue, LanesAreTakenRegistrationFirstThenNoticesThenCalls)
{
    zoxtest::CoreApp();
    Recorder r;
    CNetIntakeQueue q(r.Deliver());
    ASSERT_TRUE(q.Push(NetLane::Call, 30, Bytes(40)));
    ASSERT_TRUE(q.Push(NetLane::Notice, 20, Bytes(52)));
    ASSERT_TRUE(q.Push(NetLane::Call, 31, Bytes(40)));
    ASSERT_TRUE(q.Push(NetLane::Login, 10, Bytes(20)));
    ASSERT_TRUE(q.Push(NetLane::Notice, 21, Bytes(52)));
    ASSERT_TRUE(q.Push(NetLane::Login, 11, Bytes(20)));
    EXPECT_EQ(6u, q.Count());
    EXPECT_EQ(224u, q.Bytes());
    EXPECT_FALSE(q.Drain(true));
    EXPECT_EQ((std::vector<uint32_t> {10, 11, 20, 21, 30, 31}), r.messages);
    EXPECT_EQ(0u, q.Count());
    EXPECT_EQ(0u, q.Bytes());
    EXPECT_EQ(6u, q.PeakCount());
}

// Each lane's bound, by count and by bytes; the registration lane is never crowded out.
TEST(NetIntakeQueue, CallTrafficIsDroppedAtTheBoundNotTheRegistrationFamily)
{
    zoxtest::CoreApp();
    struct Case {
        const char *what;
        CNetIntakeQueue::Limits limits;
        int callSize;
        std::size_t callsTaken;
    } cases[] = {
        {"by count", {4, 1 << 20, 8, 1 << 20}, 40, 4},
        {"by bytes", {100, 100, 8, 1 << 20}, 40, 2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Recorder r;
        CNetIntakeQueue q(r.Deliver(), c.limits);
        std::size_t taken = 0;
        for (int i = 0; i < 10; ++i)
            taken += q.Push(NetLane::Call, 30, Bytes(c.callSize));
        EXPECT_EQ(c.callsTaken, taken);
        // Notices still fit up to the hard bound, and beyond it the registration family.
        std::size_t notices = 0;
        for (int i = 0; i < 10; ++i)
            notices += q.Push(NetLane::Notice, 20, Bytes(16));
        EXPECT_EQ(8u - c.callsTaken, notices);
        for (int i = 0; i < 8; ++i)
            EXPECT_TRUE(q.Push(NetLane::Login, 10, Bytes(20))) << i;
        EXPECT_FALSE(q.Push(NetLane::Login, 10, Bytes(20))); // its own hard bound
        q.Drain(true);
        EXPECT_EQ(8u, std::size_t(std::count(r.messages.begin(), r.messages.end(), 10u)));
        EXPECT_EQ(0u, q.Count());
        // Room again once it is drained.
        EXPECT_TRUE(q.Push(NetLane::Call, 30, Bytes(c.callSize)));
    }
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
