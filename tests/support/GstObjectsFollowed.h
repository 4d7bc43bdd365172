// Follows every GStreamer object and mini object (elements, pads, caps, buffers,
// events, ...) from its creation to its destruction, through GStreamer's tracing hooks:
// what a round of media work created and left alive. LeakSanitizer cannot tell this, as
// GLib's allocations are left out of its reports, and a reference kept by mistake leaks
// whatever it holds. One translation unit per test program includes this.
#pragma once

#include <gst/gst.h>
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>

namespace zoxtest {
namespace {

// The objects created while following is on and not destroyed since.
struct Followed {
    std::mutex lock;
    bool on = false;
    uint64_t seen = 0;
    std::unordered_map<const void *, std::string> alive;
};
Followed g_followed;

void created(const void *object, const char *type)
{
    std::lock_guard<std::mutex> lk(g_followed.lock);
    if (!g_followed.on)
        return;
    ++g_followed.seen;
    g_followed.alive[object] = type;
}

void destroyed(const void *object)
{
    std::lock_guard<std::mutex> lk(g_followed.lock);
    g_followed.alive.erase(object);
}

void onMiniObjectCreated(GObject *, GstClockTime, GstMiniObject *o) { created(o, g_type_name(GST_MINI_OBJECT_TYPE(o))); }
void onMiniObjectDestroyed(GObject *, GstClockTime, GstMiniObject *o) { destroyed(o); }
void onObjectCreated(GObject *, GstClockTime, GstObject *o) { created(o, G_OBJECT_TYPE_NAME(o)); }
void onObjectDestroyed(GObject *, GstClockTime, GstObject *o) { destroyed(o); }

struct ZoxFollowTracer {
    GstTracer parent;
};
struct ZoxFollowTracerClass {
    GstTracerClass parent_class;
};
G_DEFINE_TYPE(ZoxFollowTracer, zox_follow_tracer, GST_TYPE_TRACER)
void zox_follow_tracer_class_init(ZoxFollowTracerClass *) {}
void zox_follow_tracer_init(ZoxFollowTracer *) {}

// Hooks our tracer in, once per process (it stays for the process). GStreamer keeps
// its hooks from its start: it is started here if nothing did before.
void followObjects()
{
    static GstTracer *tracer = [] {
        if (!gst_is_initialized())
            gst_init(nullptr, nullptr);
        auto *t = GST_TRACER(g_object_new(zox_follow_tracer_get_type(), nullptr));
        gst_tracing_register_hook(t, "mini-object-created", G_CALLBACK(onMiniObjectCreated));
        gst_tracing_register_hook(t, "mini-object-destroyed", G_CALLBACK(onMiniObjectDestroyed));
        gst_tracing_register_hook(t, "object-created", G_CALLBACK(onObjectCreated));
        gst_tracing_register_hook(t, "object-destroyed", G_CALLBACK(onObjectDestroyed));
        return t;
    }();
    (void)tracer;
}

// Type name -> count of the objects still alive.
std::map<std::string, int> stillAlive()
{
    std::map<std::string, int> byType;
    std::lock_guard<std::mutex> lk(g_followed.lock);
    for (const auto &[object, type] : g_followed.alive)
        ++byType[type];
    return byType;
}

std::string describe(const std::map<std::string, int> &alive)
{
    std::string s;
    for (const auto &[type, n] : alive)
        s += type + " x" + std::to_string(n) + " ";
    return s;
}

// Runs `round` once (loading the elements and filling GStreamer's own caches), then
// again while following: what the second round created and left alive.
std::map<std::string, int> leftAliveBy(const std::function<void()> &round, const std::function<void()> &pump = [] {})
{
    followObjects();
    round();
    if (::testing::Test::HasFatalFailure())
        return {};
    {
        std::lock_guard<std::mutex> lk(g_followed.lock);
        g_followed.on = true;
        g_followed.seen = 0;
        g_followed.alive.clear();
    }
    round();
    // A stopped pipeline's last threads end on their own.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (!stillAlive().empty() && std::chrono::steady_clock::now() < until) {
        pump();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    std::lock_guard<std::mutex> lk(g_followed.lock);
    g_followed.on = false;
    EXPECT_GT(g_followed.seen, 100u) << "GStreamer's tracing hooks did not run";
    std::map<std::string, int> byType;
    for (const auto &[object, type] : g_followed.alive)
        ++byType[type];
    return byType;
}

} // namespace
} // namespace zoxtest
