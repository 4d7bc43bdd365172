#pragma once
// The benchmarks' own hands and eyes on an X display, apart from Qt's connection: a click
// that the X server itself delivers (the XTest extension, whose library is loaded at run
// time, so that no build needs its headers), and the wait for the first window that a
// started program maps. The X headers stay in the .cpp: their macros clash with Qt's.
#include <chrono>
#include <memory>
#include <string>

namespace zoxbench {

class CXClicker {
public:
    // Opens a connection of its own to $DISPLAY and loads libXtst; Ready() says whether
    // both worked (Why() says what failed otherwise).
    CXClicker();
    ~CXClicker();
    CXClicker(const CXClicker &) = delete;
    CXClicker &operator=(const CXClicker &) = delete;

    bool Ready() const;
    const std::string &Why() const { return m_why; }
    // Moves the pointer to the screen position, and waits until the server did it.
    void MoveTo(int x, int y);
    // Presses and releases the left button where the pointer is; the requests are sent
    // when this returns.
    void Click();

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
    std::string m_why;
};

// Watches the screen's root window for the mapping of any top-level window (override-
// redirect ones, such as a splash, included).
class CXMapWatch {
public:
    CXMapWatch();
    ~CXMapWatch();
    CXMapWatch(const CXMapWatch &) = delete;
    CXMapWatch &operator=(const CXMapWatch &) = delete;

    bool Ready() const;
    // Drops the events that came so far.
    void Drain();
    // Waits for the next mapping of a top-level window until the deadline; true with the
    // time the event was read.
    bool WaitForMap(std::chrono::steady_clock::time_point deadline, std::chrono::steady_clock::time_point &mappedAt);

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

} // namespace zoxbench
