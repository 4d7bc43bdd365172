#pragma once
// Work over many items on the window's thread, a slice at a time: each slice takes at
// most about kSliceMs, and the next one runs after the events that waited meanwhile
// (a queued call on the thread's event loop), so that the window keeps answering.
#include <QObject>

#include <cstddef>
#include <functional>

class CSlicedWork {
public:
    static constexpr int kSliceMs = 5;

    // Starts the work, or starts it again from the first item: `step` handles one item
    // (false ends the work there); `done` runs after the last item, or with false after
    // a step that ended the work.
    // The first slice runs at once.
    void Start(std::size_t items, std::function<bool(std::size_t)> step, std::function<void(bool completed)> done);
    void Stop();
    bool IsRunning() const { return m_running; }

private:
    void RunSlice(unsigned run);

    QObject m_context; // queued slices die with it
    std::function<bool(std::size_t)> m_step;
    std::function<void(bool)> m_done;
    std::size_t m_next = 0;
    std::size_t m_items = 0;
    unsigned m_run = 0;
    bool m_running = false;
};
