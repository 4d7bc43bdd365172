#pragma once
// CWorkerThread<Item>: the one kind of worker thread with a queue. Other threads Push()
// items; one thread of the worker's own hands them, in the order they came, to the
// owner's task, a batch at a time. The queue is bounded: a push that finds no room is
// refused at once (the caller decides what a refused item means: dropped and logged,
// sent again later), so no thread ever waits on the worker's pace.
//
//     CWorkerThread<ST_WX_SERVER_ITEM> m_store;
//     m_store.Start({"zox-chatstore", 512, 2, 50}, [this](auto &batch) { StoreBatch(batch); });
//     if (!m_store.Push(std::move(item), item.segment ? 0 : 1)) LogDropped(...);
//     ...
//     m_store.Stop(EN_WORKER_STOP::Drop); // in the owner's destructor, before its members go
//
// Lanes: items of each lane count against a bound of their own (a flood of one kind
// never takes the room of another), while all lanes share one order.
//
// Stop(how) refuses new items at once, then either lets the thread finish everything
// queued (Drain) or throws the queued items away unhandled (Drop; a task already running
// finishes), and joins the thread. Once Stop returns no task runs and none will. Never
// call Stop from a task of the same worker.
//
// A process that forks while a worker runs calls ForgetInForkedChild in its child (from a
// pthread_atfork handler): the child has no copy of the thread.
//
// A task that throws does not end the thread: the exception is reported to the owner's
// error handler (by default a log line naming the worker) and the next batch is taken.
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <new>
#include <pthread.h>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "core/Log.h"

enum class EN_WORKER_STOP { Drain, Drop };

template <class Item>
class CWorkerThread {
public:
    struct ST_WORKER_OPTIONS {
        std::string name = "zox-worker"; // the thread's name (the system keeps 15 characters)
        std::size_t capacity = 1024;     // items waiting at most, per lane
        std::size_t lanes = 1;
        std::size_t batch = 1; // items handed to one task at most
    };
    using Batch = std::vector<Item>;
    using Task = std::function<void(Batch &batch)>;
    using ErrorHandler = std::function<void(const char *what)>;

    struct ST_WORKER_STATS {
        uint64_t queued = 0;   // items accepted since the start
        uint64_t handled = 0;  // of those, items whose task has returned (or thrown)
        uint64_t refused = 0;  // pushes refused: no room, or not running
        uint64_t dropped = 0;  // items thrown away unhandled by a stop
        uint64_t peak = 0;     // most items waiting at one time
        uint64_t waiting = 0;  // items waiting now
    };

    CWorkerThread() = default;
    CWorkerThread(const CWorkerThread &) = delete;
    CWorkerThread &operator=(const CWorkerThread &) = delete;
    // The owner stops the worker before the objects its task uses go; this is the last
    // resort, and drops what still waits.
    ~CWorkerThread()
    {
        Stop(EN_WORKER_STOP::Drop);
        if (m_queueAbandoned) // a forked child's copy of the parent's: left as it lies
            new (&m_queue) std::deque<std::pair<std::size_t, Item>>;
    }

    // Starts the thread. False when it could not be started, or runs already; a worker
    // that was stopped may be started again.
    bool Start(ST_WORKER_OPTIONS options, Task task, ErrorHandler onError = {})
    {
        std::lock_guard<std::mutex> lk(m_lock);
        if (m_thread.joinable() || !task || options.lanes == 0 || options.batch == 0)
            return false;
        m_options = std::move(options);
        m_task = std::move(task);
        m_onError = std::move(onError);
        if (m_queueAbandoned) {
            new (&m_queue) std::deque<std::pair<std::size_t, Item>>;
            m_queueAbandoned = false;
        }
        m_laneWaiting.assign(m_options.lanes, 0);
        m_stopping = false;
        m_drain = false;
        try {
            m_thread = std::thread([this] { Run(); });
        } catch (const std::system_error &) {
            return false;
        }
        m_accepting = true;
        return true;
    }

    // Queues the item on its lane. False, with the item left unqueued, when the lane is
    // full, the lane does not exist, or the worker does not run (not started, stopping).
    bool Push(Item &&item, std::size_t lane = 0)
    {
        {
            std::lock_guard<std::mutex> lk(m_lock);
            if (!m_accepting || lane >= m_laneWaiting.size() || m_laneWaiting[lane] >= m_options.capacity) {
                ++m_stats.refused;
                return false;
            }
            ++m_laneWaiting[lane];
            m_queue.emplace_back(lane, std::move(item));
            ++m_stats.queued;
            if (m_queue.size() > m_stats.peak)
                m_stats.peak = m_queue.size();
        }
        m_wake.notify_one();
        return true;
    }
    bool Push(const Item &item, std::size_t lane = 0) { return Push(Item(item), lane); }

    // Refuses new items, drains or drops what waits, and joins the thread. Does nothing
    // when the worker does not run.
    void Stop(EN_WORKER_STOP how)
    {
        std::thread thread;
        {
            std::lock_guard<std::mutex> lk(m_lock);
            m_accepting = false;
            if (!m_thread.joinable())
                return;
            m_stopping = true;
            m_drain = how == EN_WORKER_STOP::Drain;
            if (!m_drain)
                DropWaitingLocked();
            thread = std::move(m_thread);
        }
        m_wake.notify_all();
        thread.join();
        std::lock_guard<std::mutex> lk(m_lock);
        // Anything left (a drain whose thread could not take it) is dropped, counted.
        DropWaitingLocked();
        m_idle.notify_all();
    }

    // Waits until every item queued before the call has been handled, at most the time
    // given; true when it has (or nothing waits).
    bool WaitUntilHandled(std::chrono::milliseconds limit)
    {
        std::unique_lock<std::mutex> lk(m_lock);
        const uint64_t target = m_stats.queued;
        return m_idle.wait_for(lk, limit, [&] { return m_stats.handled + m_stats.dropped >= target; });
    }

    bool Running() const
    {
        std::lock_guard<std::mutex> lk(m_lock);
        return m_accepting;
    }

    ST_WORKER_STATS Stats() const
    {
        std::lock_guard<std::mutex> lk(m_lock);
        ST_WORKER_STATS s = m_stats;
        s.waiting = m_queueAbandoned ? 0 : m_queue.size();
        return s;
    }

    // For a pthread_atfork child handler only. The child has one thread, and the
    // worker's is not it; the lock and the queue may have been held mid-change by a
    // thread the child lacks. The parent's thread is forgotten unjoined, the queued
    // items and the task are abandoned where they lie (never freed: their state is
    // not known), and the worker is stopped in the child; it may be started anew there.
    // Allocates nothing.
    void ForgetInForkedChild()
    {
        new (&m_lock) std::mutex;
        new (&m_wake) std::condition_variable;
        new (&m_idle) std::condition_variable;
        new (&m_thread) std::thread;
        // The queue is made anew by the next start, not here: a deque allocates, and the
        // allocator's own lock may be held by a thread the child lacks.
        m_queueAbandoned = true;
        new (&m_laneWaiting) std::vector<std::size_t>;
        new (&m_options) ST_WORKER_OPTIONS;
        new (&m_task) Task;
        new (&m_onError) ErrorHandler;
        m_accepting = m_stopping = m_drain = false;
        m_stats = ST_WORKER_STATS {};
    }

private:
    void DropWaitingLocked()
    {
        m_stats.dropped += m_queue.size();
        m_queue.clear();
        std::fill(m_laneWaiting.begin(), m_laneWaiting.end(), 0);
    }

    void Run()
    {
        {
            std::lock_guard<std::mutex> lk(m_lock);
            ::pthread_setname_np(::pthread_self(), m_options.name.substr(0, 15).c_str());
        }
        Batch batch;
        std::unique_lock<std::mutex> lk(m_lock);
        for (;;) {
            m_wake.wait(lk, [this] { return m_stopping || !m_queue.empty(); });
            if (m_queue.empty() || (m_stopping && !m_drain))
                return;
            batch.clear();
            while (!m_queue.empty() && batch.size() < m_options.batch) {
                auto &[lane, item] = m_queue.front();
                --m_laneWaiting[lane];
                batch.push_back(std::move(item));
                m_queue.pop_front();
            }
            lk.unlock();
            RunTask(batch);
            const std::size_t handled = batch.size();
            batch.clear(); // the items go before the owner hears they were handled
            lk.lock();
            m_stats.handled += handled;
            m_idle.notify_all();
        }
    }

    // The task, on the worker's thread; an exception from it ends this batch only.
    void RunTask(Batch &batch)
    {
        const char *what = nullptr;
        std::string text;
        try {
            m_task(batch);
            return;
        } catch (const std::exception &e) {
            text = e.what();
            what = text.c_str();
        } catch (...) {
            what = "an exception of unknown type";
        }
        try {
            if (m_onError)
                m_onError(what);
            else
                WriteLog("worker %s: a task failed (%s); the worker goes on.", m_options.name.c_str(), what);
        } catch (...) {
            // The report itself failed: the worker still goes on.
        }
    }

    mutable std::mutex m_lock;
    std::condition_variable m_wake; // the thread: items, or a stop
    std::condition_variable m_idle; // WaitUntilHandled: items handled
    // Guarded by m_lock (the options and the task are set before the thread starts and
    // only read by it afterwards).
    ST_WORKER_OPTIONS m_options;
    Task m_task;
    ErrorHandler m_onError;
    std::deque<std::pair<std::size_t, Item>> m_queue;
    std::vector<std::size_t> m_laneWaiting;
    bool m_accepting = false, m_stopping = false, m_drain = false;
    bool m_queueAbandoned = false; // the parent's queue, in a forked child (not to be read)
    ST_WORKER_STATS m_stats;
    std::thread m_thread;
};
