// The worker thread with a bounded queue: refused pushes, order and batches, the stop
// that drains or drops, and tasks that throw.
#include "core/WorkerThread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/ForkedChild.h"

using namespace std::chrono_literals;

namespace {

// What the task saw, and a gate that holds the task on the item kHeld until opened.
class CTaskProbe {
public:
    static constexpr int kHeld = 1;

    void Handle(std::vector<int> &batch)
    {
        std::unique_lock<std::mutex> lk(m_lock);
        m_batches.push_back(batch);
        for (int v : batch) {
            m_seen.push_back(v);
            if (v == kHeld) {
                m_holding = true;
                m_changed.notify_all();
                m_changed.wait_for(lk, 10s, [this] { return m_open; });
                m_holding = false;
            }
        }
        m_changed.notify_all();
    }
    bool WaitHolding()
    {
        std::unique_lock<std::mutex> lk(m_lock);
        return m_changed.wait_for(lk, 10s, [this] { return m_holding; });
    }
    void Open()
    {
        std::lock_guard<std::mutex> lk(m_lock);
        m_open = true;
        m_changed.notify_all();
    }
    std::vector<int> Seen()
    {
        std::lock_guard<std::mutex> lk(m_lock);
        return m_seen;
    }
    std::vector<std::vector<int>> Batches()
    {
        std::lock_guard<std::mutex> lk(m_lock);
        return m_batches;
    }

private:
    std::mutex m_lock;
    std::condition_variable m_changed;
    bool m_open = false, m_holding = false;
    std::vector<int> m_seen;
    std::vector<std::vector<int>> m_batches;
};

using Worker = CWorkerThread<int>;

// Each lane holds its own bound; a full lane refuses at once and leaves the others
// open; what was accepted is handled in the order it came, across lanes, in batches
// of at most the batch size.
TEST(WorkerThread, AFullLaneRefusesAndTheOrderIsKept)
{
    CTaskProbe probe;
    Worker worker;
    ASSERT_TRUE(worker.Start({"zox-test", 3, 2, 2}, [&](std::vector<int> &b) { probe.Handle(b); }));
    EXPECT_FALSE(worker.Start({"zox-test", 3, 2, 2}, [](std::vector<int> &) {})) << "a second start";
    ASSERT_TRUE(worker.Push(CTaskProbe::kHeld));
    ASSERT_TRUE(probe.WaitHolding());
    // The task holds the first item: the queue is empty, and fills now.
    struct Step {
        int item;
        std::size_t lane;
        bool accepted;
    };
    const Step steps[] = {
        {10, 0, true}, {11, 0, true}, {20, 1, true}, {12, 0, true},
        {13, 0, false}, // lane 0 holds three
        {21, 1, true},  {22, 1, true},
        {23, 1, false}, // and so does lane 1
        {30, 2, false}, // no such lane
    };
    for (const Step &s : steps) {
        SCOPED_TRACE(s.item);
        EXPECT_EQ(worker.Push(s.item, s.lane), s.accepted);
    }
    const auto held = worker.Stats();
    EXPECT_EQ(held.waiting, 6u);
    EXPECT_EQ(held.peak, 6u);
    EXPECT_EQ(held.refused, 3u);

    probe.Open();
    ASSERT_TRUE(worker.WaitUntilHandled(10s));
    EXPECT_EQ(probe.Seen(), (std::vector<int> {1, 10, 11, 20, 12, 21, 22}));
    for (const auto &batch : probe.Batches())
        EXPECT_LE(batch.size(), 2u);
    // Room again once the task took the items.
    EXPECT_TRUE(worker.Push(13));
    worker.Stop(EN_WORKER_STOP::Drain);
    EXPECT_EQ(probe.Seen().back(), 13);
}

// A stop refuses new items at once; the owner chooses whether what waits is still
// handled or thrown away; once the stop returns, no task runs again, and the worker
// can be started anew.
TEST(WorkerThread, StopDrainsOrDropsAndNothingRunsAfterIt)
{
    struct Case {
        EN_WORKER_STOP how;
        std::vector<int> handled;
        uint64_t dropped;
    };
    const Case cases[] = {
        {EN_WORKER_STOP::Drain, {1, 2, 3, 4}, 0},
        {EN_WORKER_STOP::Drop, {1}, 3}, // the running task finishes, the rest goes
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.how == EN_WORKER_STOP::Drain ? "drain" : "drop");
        CTaskProbe probe;
        std::atomic<int> tasks {0};
        Worker worker;
        ASSERT_TRUE(worker.Start({"zox-test", 16, 1, 1}, [&](std::vector<int> &b) {
            ++tasks;
            probe.Handle(b);
        }));
        for (int v : {1, 2, 3, 4})
            ASSERT_TRUE(worker.Push(v));
        ASSERT_TRUE(probe.WaitHolding());
        std::thread stopper([&] { worker.Stop(c.how); });
        // New work is refused from the moment the stop begins, before the thread ends.
        while (worker.Running())
            std::this_thread::yield();
        EXPECT_FALSE(worker.Push(5));
        probe.Open();
        stopper.join();
        EXPECT_EQ(probe.Seen(), c.handled);
        const auto s = worker.Stats();
        EXPECT_EQ(s.dropped, c.dropped);
        EXPECT_EQ(s.waiting, 0u);
        const int after = tasks.load();
        EXPECT_FALSE(worker.Push(6));
        EXPECT_TRUE(worker.WaitUntilHandled(0ms));
        EXPECT_EQ(tasks.load(), after);
        worker.Stop(c.how); // a second stop does nothing

        // Started again, it works as new.
        ASSERT_TRUE(worker.Start({"zox-test", 16, 1, 1}, [&](std::vector<int> &b) { probe.Handle(b); }));
        EXPECT_TRUE(worker.Push(7));
        worker.Stop(EN_WORKER_STOP::Drain);
        EXPECT_EQ(probe.Seen().back(), 7);
    }
}

// A task that throws ends its batch only: the error goes to the owner's handler (or the
// log) and the thread takes the next items.
TEST(WorkerThread, ATaskThatThrowsDoesNotEndTheThread)
{
    std::mutex lock;
    std::vector<std::string> errors;
    std::vector<int> handled;
    Worker worker;
    ASSERT_TRUE(worker.Start(
        {"zox-test", 16, 1, 1},
        [&](std::vector<int> &b) {
            if (b.front() == 2)
                throw std::runtime_error("bad item 2");
            if (b.front() == 3)
                throw 3; // not even an exception class
            std::lock_guard<std::mutex> lk(lock);
            handled.push_back(b.front());
        },
        [&](const char *what) {
            std::lock_guard<std::mutex> lk(lock);
            errors.emplace_back(what);
        }));
    for (int v : {1, 2, 3, 4})
        ASSERT_TRUE(worker.Push(v));
    ASSERT_TRUE(worker.WaitUntilHandled(10s));
    worker.Stop(EN_WORKER_STOP::Drain);
    EXPECT_EQ(handled, (std::vector<int> {1, 4}));
    EXPECT_EQ(errors, (std::vector<std::string> {"bad item 2", "an exception of unknown type"}));
    EXPECT_EQ(worker.Stats().handled, 4u);
}

// A child made by fork(2) while the worker runs (its lock perhaps held by a thread the
// child lacks) forgets the parent's thread: it neither waits on that lock nor joins a
// thread it does not have, and a worker it starts anew works.
TEST(WorkerThread, AForkedChildForgetsTheParentsThread)
{
    Worker worker;
    std::atomic<int> handled {0};
    ASSERT_TRUE(worker.Start({"zox-test", 1024, 1, 4}, [&](std::vector<int> &b) { handled += int(b.size()); }));
    std::atomic<bool> stop {false};
    std::thread pusher([&] {
        for (int i = 0; !stop.load(); ++i)
            worker.Push(i); // refusals while the queue is full are expected
    });
    for (int i = 0; i < 10; ++i) {
        SCOPED_TRACE(i);
        // A lock that is never free ends the child by the helper's alarm.
        const zoxtest::ForkedChildEnd end = zoxtest::RunInForkedChild([&] {
            worker.ForgetInForkedChild();
            if (worker.Running() || worker.Push(1))
                return 1;
            worker.Stop(EN_WORKER_STOP::Drain); // no thread of the child's to join
// ThreadSanitizer refuses threads in a child of a threaded process, and AddressSanitizer's
// allocator may be held by a thread the child lacks: the worker's own steps are tested.
#if !defined(__SANITIZE_THREAD__) && !defined(__SANITIZE_ADDRESS__)
            std::atomic<int> own {0};
            if (!worker.Start({"zox-child", 4, 1, 1}, [&](std::vector<int> &b) { own += b.front(); }) ||
                !worker.Push(2) || !worker.Push(3))
                return 2;
            worker.Stop(EN_WORKER_STOP::Drain);
            if (own.load() != 5)
                return 3;
#endif
            return 0;
        });
        ASSERT_TRUE(end.exited) << "the child hung on the worker (signal " << end.signal << ")";
        EXPECT_EQ(end.code, 0) << "1: the parent's worker ran on, 2, 3: a new one did not work";
    }
    stop = true;
    pusher.join();
    worker.Stop(EN_WORKER_STOP::Drain);
    EXPECT_GT(handled.load(), 0);
}

} // namespace
