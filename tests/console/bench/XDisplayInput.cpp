/*
 * Gives the benchmarks their own Xlib connections, apart from the application's. Each CXClicker or
 * CXMapWatch opens its own display from $DISPLAY. CXClicker synthesises pointer motion and left
 * clicks through XTest functions that it resolves from libXtst with dlopen/dlsym. CXMapWatch
 * listens on the root window for MapNotify. Ready() guards every method, so a failed setup makes
 * the calls no-ops or returns false. Drain() drops the events queued so far, so that a following
 * WaitForMap() reports only mappings that come after it.
 */
#include "tests/console/bench/XDisplayInput.h"

#include <X11/Xlib.h>
#include <dlfcn.h>
#include <poll.h>

namespace zoxbench {

namespace {
// The two calls of libXtst the clicker needs (X11/extensions/XTest.h).
using FakeMotion = int (*)(Display *, int screen, int x, int y, unsigned long delay);
using FakeButton = int (*)(Display *, unsigned int button, Bool press, unsigned long delay);
} // namespace

// Owns the connection and the dlopen handle, and both are released in the destructor. motion and
// button stay null unless the library, both symbols and the server's extension are all present.
struct CXClicker::Impl {
    Display *display = nullptr;
    void *library = nullptr;
    FakeMotion motion = nullptr;
    FakeButton button = nullptr;
};

CXClicker::CXClicker() : m_impl(std::make_unique<Impl>())
{
    m_impl->display = XOpenDisplay(nullptr);
    if (!m_impl->display) {
        m_why = "no X display";
        return;
    }
    int event = 0, error = 0, major = 0, minor = 0;
    // Only attempted once a display exists, so a missing display leaves library null and the
    // destructor skips dlclose. RTLD_LOCAL keeps the library's symbols out of the global
    // namespace.
    m_impl->library = dlopen("libXtst.so.6", RTLD_NOW | RTLD_LOCAL);
    if (m_impl->library) {
        using Query = Bool (*)(Display *, int *, int *, int *, int *);
        auto query = reinterpret_cast<Query>(dlsym(m_impl->library, "XTestQueryExtension"));
        m_impl->motion = reinterpret_cast<FakeMotion>(dlsym(m_impl->library, "XTestFakeMotionEvent"));
        m_impl->button = reinterpret_cast<FakeButton>(dlsym(m_impl->library, "XTestFakeButtonEvent"));
        // A missing XTestQueryExtension, or a server without the extension, clears motion even
        // though the library loaded. Ready() then fails and m_why explains why. The four
        // out-values are only needed by the query.
        if (!query || !query(m_impl->display, &event, &error, &major, &minor))
            m_impl->motion = nullptr;
    }
    if (!m_impl->motion || !m_impl->button)
        m_why = "no XTest (libXtst.so.6 or the server's extension is missing)";
}

// Closes the connection before unloading the library, and only what the constructor actually
// obtained.
CXClicker::~CXClicker()
{
    if (m_impl->display)
        XCloseDisplay(m_impl->display);
    if (m_impl->library)
        dlclose(m_impl->library);
}

bool CXClicker::Ready() const { return m_impl->display && m_impl->motion && m_impl->button; }

void CXClicker::MoveTo(int x, int y)
{
    if (!Ready())
        return;
    // A screen of -1 tells XTest to use the screen the pointer is currently on. A delay of 0
    // applies the motion at once.
    m_impl->motion(m_impl->display, -1, x, y, 0);
    // XSync waits for the server's reply, so the pointer has moved before MoveTo returns.
    XSync(m_impl->display, False);
}

void CXClicker::Click()
{
    if (!Ready())
        return;
    // Button 1 is pressed and then released, as two separate requests.
    m_impl->button(m_impl->display, 1, True, 0);
    m_impl->button(m_impl->display, 1, False, 0);
    // XFlush only sends the requests and does not wait for the server, unlike MoveTo.
    XFlush(m_impl->display);
}

struct CXMapWatch::Impl {
    Display *display = nullptr;
};

CXMapWatch::CXMapWatch() : m_impl(std::make_unique<Impl>())
{
    m_impl->display = XOpenDisplay(nullptr);
    if (!m_impl->display)
        return;
    // SubstructureNotifyMask on the root reports MapNotify for the root's children, which are the
    // top-level windows. The XSync makes the selection take effect before the constructor returns,
    // so a program started right afterwards is not missed.
    XSelectInput(m_impl->display, DefaultRootWindow(m_impl->display), SubstructureNotifyMask);
    XSync(m_impl->display, False);
}

CXMapWatch::~CXMapWatch()
{
    if (m_impl->display)
        XCloseDisplay(m_impl->display);
}

bool CXMapWatch::Ready() const { return m_impl->display != nullptr; }

void CXMapWatch::Drain()
{
    if (!Ready())
        return;
    // Syncing first pulls in every event the server has already generated, so they are discarded
    // too rather than arriving later.
    XSync(m_impl->display, False);
    XEvent e;
    while (XPending(m_impl->display))
        XNextEvent(m_impl->display, &e);
}

bool CXMapWatch::WaitForMap(std::chrono::steady_clock::time_point deadline,
                            std::chrono::steady_clock::time_point &mappedAt)
{
    using Clock = std::chrono::steady_clock;
    if (!Ready())
        return false;
    for (;;) {
        // Every other substructure event, such as CreateNotify or ConfigureNotify, is read and
        // dropped. mappedAt is the time the event was read here, not the server's timestamp.
        while (XPending(m_impl->display)) {
            XEvent e;
            XNextEvent(m_impl->display, &e);
            if (e.type == MapNotify) {
                mappedAt = Clock::now();
                return true;
            }
        }
        // The remaining time is truncated to whole milliseconds. For example, with 0.7 ms left the
        // count is 0 and the wait ends with false slightly before the deadline.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0)
            return false;
        // poll wakes when the connection has data or when the time is up. Its result is ignored
        // because the loop checks XPending and the deadline again.
        pollfd p{ConnectionNumber(m_impl->display), POLLIN, 0};
        ::poll(&p, 1, int(left));
    }
}

} // namespace zoxbench
