#include "medialib/WindowWatch.h"
#include "medialib/MediaLog.h"

#include <gst/gst.h>
#include <gst/video/videooverlay.h>
#include <xcb/xcb.h>

#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <poll.h>
#include <set>
#include <thread>
#include <unistd.h>
#include <vector>

namespace medialib {
namespace {

using Clock = std::chrono::steady_clock;

// An uncovered window is drawn again a little later: the window's owner paints its
// background first, and a picture drawn before that would be painted over.
constexpr auto kExposeDelay = std::chrono::milliseconds(30);
// Windows destroyed while nobody asked stay in the table; past this many it is read
// again from the display as windows are asked for.
constexpr std::size_t kMaxFollowed = 256;

struct Size {
    int width = 0, height = 0;
};

struct Watch {
    std::mutex lock; // all below; held while a sink is told to draw again
    xcb_connection_t *conn = nullptr;
    bool unavailable = false;
    int wake[2] = {-1, -1};             // nudges the thread: events read off the connection by another thread
    std::map<xcb_window_t, Size> sizes; // windows followed
    // A reference to each sink, with its window and whether its last picture was made
    // for another size of that window (the window was resized since).
    struct SinkState {
        xcb_window_t window = 0;
        bool outgrown = false;
    };
    std::map<GstElement *, SinkState> sinks;
    // An unmapped window of the watch's own: a sink given it for a moment reads the
    // size of its own window again without drawing into it.
    xcb_window_t spare = 0;
    std::set<xcb_window_t> exposed; // to be drawn again at `due`
    Clock::time_point due{};
};

// Lives as long as the process, as its thread does.
Watch &TheWatch()
{
    static Watch *w = new Watch;
    return *w;
}

void Nudge(Watch &w)
{
    if (w.wake[1] >= 0) {
        const char c = 0;
        ssize_t r = ::write(w.wake[1], &c, 1); // a full pipe is nudged already
        (void)r;
    }
}

// The window's resizes and uncovered parts are reported to the watch from now on. A
// resized window loses its contents and turns black at once, in the display itself:
// kept (as the toolkit asks), the last picture would show cropped or out of place
// in the new size until the watch, a thread that may wait its turn, paints it over.
void Follow(Watch &w, xcb_window_t win)
{
    const xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(w.conn)).data;
    const uint32_t values[] = {screen ? screen->black_pixel : 0u, XCB_GRAVITY_BIT_FORGET,
                               XCB_EVENT_MASK_STRUCTURE_NOTIFY | XCB_EVENT_MASK_EXPOSURE};
    xcb_change_window_attributes(w.conn, win, XCB_CW_BACK_PIXEL | XCB_CW_BIT_GRAVITY | XCB_CW_EVENT_MASK, values);
}

// Sinks of a window are told to draw again; lock held. A sink whose last picture was
// made for another size of the window is left alone: it would draw that picture cropped
// or banded into the window.
void Redraw(Watch &w, xcb_window_t win)
{
    for (const auto &[sink, state] : w.sinks)
        if (state.window == win && !state.outgrown)
            gst_video_overlay_expose(GST_VIDEO_OVERLAY(sink));
}

// The size of the last picture a sink was given, or 0x0.
Size LastPicture(GstElement *sink)
{
    Size s;
    GstSample *sample = nullptr;
    g_object_get(sink, "last-sample", &sample, nullptr);
    if (!sample)
        return s;
    if (GstCaps *caps = gst_sample_get_caps(sample)) {
        const GstStructure *st = gst_caps_get_structure(caps, 0);
        gst_structure_get_int(st, "width", &s.width);
        gst_structure_get_int(st, "height", &s.height);
    }
    gst_sample_unref(sample);
    return s;
}

// A resized window of sinks (`old` its size before, 0x0 when it was not followed); lock
// held. The sinks centre their pictures in the window they know, and learn its new
// size at once. A sink whose last picture was made for another size than the window
// has (a picture of its own size) draws it again in the middle. One whose last picture
// was made for the window's old size (scaled to the window, letterboxed or not) would
// draw it cropped or banded: it is given the spare window and its own again, which
// reads the new size without drawing, and the window (blanked by the display as it
// was resized) is painted black again over a picture that came in between; it stays
// so until the first picture made for the new size comes.
void Resized(Watch &w, xcb_window_t win, Size old, Size now)
{
    bool outgrown = false;
    for (auto &[sink, state] : w.sinks) {
        if (state.window != win)
            continue;
        const Size last = LastPicture(sink);
        if (w.spare && old.width > 0 && last.width == old.width && last.height == old.height &&
            (last.width != now.width || last.height != now.height)) {
            gst_video_overlay_set_window_handle(GST_VIDEO_OVERLAY(sink), w.spare);
            gst_video_overlay_set_window_handle(GST_VIDEO_OVERLAY(sink), win);
            state.outgrown = true;
            outgrown = true;
        } else {
            gst_video_overlay_expose(GST_VIDEO_OVERLAY(sink));
        }
    }
    const int width = now.width, height = now.height;
    if (!outgrown || width <= 0 || height <= 0)
        return;
    const xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(w.conn)).data;
    const xcb_gcontext_t gc = xcb_generate_id(w.conn);
    const uint32_t values[] = {screen ? screen->black_pixel : 0u, 0u};
    xcb_create_gc(w.conn, gc, win, XCB_GC_FOREGROUND | XCB_GC_GRAPHICS_EXPOSURES, values);
    const xcb_rectangle_t all{0, 0, uint16_t(width), uint16_t(height)};
    xcb_poly_fill_rectangle(w.conn, win, gc, 1, &all);
    xcb_free_gc(w.conn, gc);
    xcb_flush(w.conn);
}

// The events read so far; lock held.
void TakeEvents(Watch &w)
{
    while (xcb_generic_event_t *ev = xcb_poll_for_event(w.conn)) {
        switch (ev->response_type & 0x7F) {
        case XCB_CONFIGURE_NOTIFY: {
            const auto *c = reinterpret_cast<const xcb_configure_notify_event_t *>(ev);
            auto it = w.sizes.find(c->window);
            bool changed = true; // a sink's window whose size nobody asked for: told of moves too
            Size old;
            if (it != w.sizes.end()) {
                old = it->second;
                changed = it->second.width != c->width || it->second.height != c->height;
                it->second = Size{c->width, c->height};
            }
            if (changed)
                Resized(w, c->window, old, Size{c->width, c->height});
            break;
        }
        case XCB_EXPOSE: {
            const auto *e = reinterpret_cast<const xcb_expose_event_t *>(ev);
            if (e->count == 0 && !w.sinks.empty()) {
                if (w.exposed.empty())
                    w.due = Clock::now() + kExposeDelay;
                w.exposed.insert(e->window);
            }
            break;
        }
        case XCB_DESTROY_NOTIFY:
            w.sizes.erase(reinterpret_cast<const xcb_destroy_notify_event_t *>(ev)->window);
            break;
        default: // errors of windows gone before they were followed, other events
            break;
        }
        free(ev);
    }
}

// The events that reached the connection, read by a streaming thread before it asks
// about a window: the watch's thread may not have had its turn since a resize, and a
// picture judged by the old size would be drawn into the resized window. Lock held.
void CatchUp(Watch &w)
{
    const bool exposedBefore = !w.exposed.empty();
    TakeEvents(w);
    if (!exposedBefore && !w.exposed.empty())
        Nudge(w); // a redraw is due, which the sleeping thread does not know of
}

void Run(Watch &w)
{
    const int fd = xcb_get_file_descriptor(w.conn);
    for (;;) {
        int timeout = -1;
        {
            std::lock_guard<std::mutex> lk(w.lock);
            TakeEvents(w);
            if (!w.exposed.empty()) {
                const auto now = Clock::now();
                if (now >= w.due) {
                    for (xcb_window_t win : w.exposed)
                        Redraw(w, win);
                    w.exposed.clear();
                } else {
                    timeout = int(std::chrono::ceil<std::chrono::milliseconds>(w.due - now).count());
                }
            }
            if (xcb_connection_has_error(w.conn)) {
                MediaLogWarn("media: the display connection for video windows broke; "
                             "windows are no longer followed");
                return; // the connection stays (others read it) and answers nothing
            }
        }
        pollfd fds[2] = {{fd, POLLIN, 0}, {w.wake[0], POLLIN, 0}};
        if (::poll(fds, 2, timeout) > 0 && (fds[1].revents & POLLIN)) {
            char buf[64];
            while (::read(w.wake[0], buf, sizeof buf) > 0) {
            }
        }
    }
}

// The connection and its thread, made when first needed; lock held. False without a
// display.
bool Connect(Watch &w)
{
    if (w.conn)
        return true;
    if (w.unavailable)
        return false;
    xcb_connection_t *conn = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(conn)) {
        xcb_disconnect(conn);
        w.unavailable = true;
        MediaLogWarn("media: no display connection for video windows; videos are drawn unscaled");
        return false;
    }
    if (::pipe2(w.wake, O_CLOEXEC | O_NONBLOCK) != 0) {
        xcb_disconnect(conn);
        w.unavailable = true;
        MediaLogWarn("media: no pipe for the video windows' watch; videos are drawn unscaled");
        return false;
    }
    w.conn = conn;
    if (const xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(conn)).data) {
        w.spare = xcb_generate_id(conn);
        xcb_create_window(conn, XCB_COPY_FROM_PARENT, w.spare, screen->root, 0, 0, 1, 1, 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, 0, nullptr);
        // Made before a sink's own connection names it (a sink's display may serve the
        // sink before this connection otherwise).
        free(xcb_get_geometry_reply(conn, xcb_get_geometry(conn, w.spare), nullptr));
    }
    std::thread([&w] { Run(w); }).detach();
    return true;
}

} // namespace

bool WindowSize(uintptr_t window, int &width, int &height)
{
    if (!window || window > 0xFFFFFFFFu)
        return false;
    Watch &w = TheWatch();
    std::lock_guard<std::mutex> lk(w.lock);
    if (!Connect(w))
        return false;
    const xcb_window_t win = xcb_window_t(window);
    CatchUp(w);
    auto it = w.sizes.find(win);
    if (it == w.sizes.end()) {
        // Followed from before the size is read, so that no change falls in between.
        Follow(w, win);
        xcb_get_geometry_reply_t *r = xcb_get_geometry_reply(w.conn, xcb_get_geometry(w.conn, win), nullptr);
        Nudge(w); // events that came in with the reply wait for the thread
        if (!r)
            return false; // the window is gone (the reply is an error)
        if (w.sizes.size() >= kMaxFollowed)
            w.sizes.clear();
        it = w.sizes.emplace(win, Size{r->width, r->height}).first;
        free(r);
    }
    width = it->second.width;
    height = it->second.height;
    return width > 0 && height > 0;
}

void WatchSinkWindow(GstElement *sink, uintptr_t window)
{
    if (!sink || !GST_IS_VIDEO_OVERLAY(sink) || !window || window > 0xFFFFFFFFu)
        return;
    Watch &w = TheWatch();
    std::lock_guard<std::mutex> lk(w.lock);
    if (!Connect(w))
        return;
    const xcb_window_t win = xcb_window_t(window);
    // Given again under the lock: a resize handled while the caller gave the sink its
    // window may have given the sink back the window the watch knew of then.
    gst_video_overlay_set_window_handle(GST_VIDEO_OVERLAY(sink), window);
    auto it = w.sinks.find(sink);
    if (it == w.sinks.end())
        w.sinks.emplace(static_cast<GstElement *>(gst_object_ref(sink)), Watch::SinkState{win, false});
    else
        it->second = Watch::SinkState{win, false};
    Follow(w, win);
    xcb_flush(w.conn);
}

bool PictureFitsWindow(GstElement *sink, int width, int height)
{
    if (!sink)
        return true;
    Watch &w = TheWatch();
    std::lock_guard<std::mutex> lk(w.lock);
    if (w.conn)
        CatchUp(w);
    auto it = w.sinks.find(sink);
    if (it == w.sinks.end())
        return true;
    auto size = w.sizes.find(it->second.window);
    if (size == w.sizes.end())
        return true; // a window never asked for: nothing to compare with
    if (size->second.width != width || size->second.height != height)
        return false;
    it->second.outgrown = false; // this picture is the sink's last one from now on
    return true;
}

void UnwatchSink(GstElement *sink)
{
    if (!sink)
        return;
    Watch &w = TheWatch();
    {
        std::lock_guard<std::mutex> lk(w.lock);
        if (w.sinks.erase(sink) == 0)
            return;
    }
    gst_object_unref(sink);
}

} // namespace medialib
