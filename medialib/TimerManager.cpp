/*
 * Runs one-shot timers on one worker thread. Schedule stores a callback under a new id and queues
 * its due time; the worker sleeps until the earliest due time, removes that timer and calls it
 * with the lock released. Cancel only drops the id from the timer table, and its queued time is
 * skipped when reached. Stop clears every pending timer and joins the worker, unless it is called
 * from a callback on that worker; start or destroy then handles the thread that is still running.
 */
#include "medialib/TimerManager.h"

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

namespace {
using Clock = std::chrono::steady_clock;
struct Timer {
    tsk_timer_callback_f cb;
    const void *arg;
};
} // namespace

struct tsk_timer_manager_t {
    std::mutex lock;
    std::condition_variable cv;
    // Due times in ascending order; timers may share a time, hence a multimap. After a cancel, an
    // entry can remain here with no timer behind it.
    std::multimap<Clock::time_point, tsk_timer_id_t> due; // lock
    std::map<tsk_timer_id_t, Timer> timers;               // lock
    // Ids start at 1 so that schedule can return 0 for failure.
    tsk_timer_id_t nextId = 1;
    bool running = false;
    bool stopping = false;
    bool freeOnExit = false; // lock: destroyed from its own callback
    std::thread thread;

    void Run()
    {
        std::unique_lock<std::mutex> lk(lock);
        while (!stopping) {
            if (due.empty()) {
                cv.wait(lk);
                continue;
            }
            auto first = due.begin();
            if (Clock::now() < first->first) {
                // A copy: the entry may be gone (stop, destroy) while this waits.
                Clock::time_point when = first->first;
                cv.wait_until(lk, when);
                continue;
            }
            tsk_timer_id_t id = first->second;
            due.erase(first);
            auto it = timers.find(id);
            if (it == timers.end())
                continue; // cancelled
            Timer t = it->second;
            timers.erase(it);
            // The timer is erased before the call, so it fires at most once. The lock is released
            // so the callback may schedule, cancel, stop or destroy without deadlock.
            lk.unlock();
            t.cb(t.arg, id);
            lk.lock();
        }
        if (freeOnExit) {
            // Nothing else refers to the manager any more.
            lk.unlock();
            delete this;
        }
    }
};

tsk_timer_manager_t *tsk_timer_manager_create() { return new tsk_timer_manager_t; }

int tsk_timer_manager_start(tsk_timer_manager_t *m)
{
    if (!m)
        return -1;
    std::unique_lock<std::mutex> lk(m->lock);
    if (m->running)
        return 0;
    // A worker left behind by a stop from its own callback is still joinable. It is joined first
    // because assigning to a joinable std::thread terminates the process.
    std::thread old = std::move(m->thread);
    lk.unlock();
    if (old.joinable())
        old.join();
    lk.lock();
    m->stopping = false;
    m->running = true;
    try {
        m->thread = std::thread([m] { m->Run(); });
    } catch (...) {
        m->running = false;
        return -1;
    }
    return 0;
}

tsk_timer_id_t tsk_timer_manager_schedule(tsk_timer_manager_t *m, uint64_t timeout_ms, tsk_timer_callback_f cb,
                                          const void *arg)
{
    if (!m || !cb)
        return 0;
    std::lock_guard<std::mutex> lk(m->lock);
    if (!m->running)
        return 0;
    tsk_timer_id_t id = m->nextId++;
    m->timers[id] = Timer{cb, arg};
    // For example, a timeout of 500 scheduled at time T is due at T + 500 ms. The notify wakes the
    // worker so it waits again for a due time that may now be earlier.
    m->due.emplace(Clock::now() + std::chrono::milliseconds(timeout_ms), id);
    m->cv.notify_all();
    return id;
}

int tsk_timer_manager_cancel(tsk_timer_manager_t *m, tsk_timer_id_t id)
{
    if (!m)
        return -1;
    std::lock_guard<std::mutex> lk(m->lock);
    // 0 only while the timer is pending; -1 once it has fired, was cancelled, or never existed.
    return m->timers.erase(id) ? 0 : -1;
}

int tsk_timer_manager_stop(tsk_timer_manager_t *m)
{
    if (!m)
        return -1;
    std::thread t;
    {
        std::lock_guard<std::mutex> lk(m->lock);
        m->stopping = true;
        m->running = false;
        m->timers.clear();
        m->due.clear();
        m->cv.notify_all();
        // A thread cannot join itself, so when called from a callback the worker stays in place
        // and leaves its loop when the callback returns.
        if (m->thread.joinable() && m->thread.get_id() != std::this_thread::get_id())
            t = std::move(m->thread);
    }
    if (t.joinable())
        t.join();
    return 0;
}

void tsk_timer_manager_destroy(tsk_timer_manager_t **m)
{
    if (!m || !*m)
        return;
    tsk_timer_manager_t *manager = *m;
    *m = nullptr;
    tsk_timer_manager_stop(manager);
    {
        std::lock_guard<std::mutex> lk(manager->lock);
        if (manager->thread.joinable()) {
            // Destroyed from its own callback: the thread still runs that callback and
            // uses the manager after it returns, so the thread frees it on its way out.
            manager->thread.detach();
            manager->freeOnExit = true;
            return;
        }
    }
    delete manager;
}
