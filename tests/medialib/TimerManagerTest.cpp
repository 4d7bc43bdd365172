// One-shot timers on the manager's own thread, and the end of that thread when the
// manager is destroyed, also from inside one of its own callbacks.
#include "medialib/TimerManager.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <thread>

#include <unistd.h>

using namespace std::chrono_literals;

namespace {

template<typename F>
bool WaitFor(F done, std::chrono::milliseconds timeout = 3000ms)
{
    const auto until = std::chrono::steady_clock::now() + timeout;
    while (!done() && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(5ms);
    return done();
}

struct Fired {
    std::atomic<int> count{0};
    std::atomic<bool> onOtherThread{false};
    std::thread::id caller = std::this_thread::get_id();
};

int Note(const void *arg, tsk_timer_id_t)
{
    auto *f = static_cast<Fired *>(const_cast<void *>(arg));
    f->onOtherThread = std::this_thread::get_id() != f->caller;
    ++f->count;
    return 0;
}

} // namespace

TEST(TimerManager, OneShotOnItsOwnThreadUnlessCancelled)
{
    tsk_timer_manager_t *m = tsk_timer_manager_create();
    Fired fired, cancelled;
    EXPECT_EQ(tsk_timer_manager_schedule(m, 10, &Note, &fired), 0u); // not running yet
    ASSERT_EQ(tsk_timer_manager_start(m), 0);
    ASSERT_NE(tsk_timer_manager_schedule(m, 10, &Note, &fired), 0u);
    const tsk_timer_id_t id = tsk_timer_manager_schedule(m, 50, &Note, &cancelled);
    ASSERT_NE(id, 0u);
    EXPECT_EQ(tsk_timer_manager_cancel(m, id), 0);
    ASSERT_TRUE(WaitFor([&] { return fired.count.load() == 1; }));
    std::this_thread::sleep_for(150ms);
    EXPECT_EQ(fired.count.load(), 1);
    EXPECT_TRUE(fired.onOtherThread.load());
    EXPECT_EQ(cancelled.count.load(), 0);
    tsk_timer_manager_destroy(&m);
    EXPECT_EQ(m, nullptr);
}

namespace {
tsk_timer_manager_t *g_selfDestroyed = nullptr;
std::atomic<bool> g_callbackReturned{false};
std::atomic<pid_t> g_managerThread{0};

int DestroyOwnManager(const void *, tsk_timer_id_t)
{
    g_managerThread = pid_t(::gettid());
    tsk_timer_manager_destroy(&g_selfDestroyed);
    g_callbackReturned = g_selfDestroyed == nullptr;
    return 0;
}
} // namespace

// A callback that destroys its own manager returns normally, and the manager's thread
// then ends instead of running on in a freed manager.
TEST(TimerManager, DestroyedFromItsOwnCallbackEndsItsThread)
{
    g_callbackReturned = false;
    g_managerThread = 0;
    g_selfDestroyed = tsk_timer_manager_create();
    ASSERT_EQ(tsk_timer_manager_start(g_selfDestroyed), 0);
    ASSERT_NE(tsk_timer_manager_schedule(g_selfDestroyed, 10, &DestroyOwnManager, nullptr), 0u);
    ASSERT_TRUE(WaitFor([] { return g_callbackReturned.load(); }));
    // The manager's own thread, by its id: other threads of the process (the media
    // library's) may come and go meanwhile, so a count of all of them proves nothing.
    const std::filesystem::path task = "/proc/self/task/" + std::to_string(g_managerThread.load());
    EXPECT_TRUE(WaitFor([&] { return !std::filesystem::exists(task); })) << task << " still runs";
}
