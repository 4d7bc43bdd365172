/*
 * Runs a step per item on the window's thread in time slices, queuing the next slice on the event
 * loop. Each Start or Stop increments m_run. A slice queued by an earlier run then finds a
 * different number and returns without touching the new run.
 */
#include "platforms/SlicedWork.h"
#include "host/SanitizerHandover.h"

#include <chrono>

void CSlicedWork::Start(std::size_t items, std::function<bool(std::size_t)> step, std::function<void(bool completed)> done)
{
    m_step = std::move(step);
    m_done = std::move(done);
    m_next = 0;
    m_items = items;
    m_running = true;
    RunSlice(++m_run);
}

void CSlicedWork::Stop()
{
    ++m_run;
    m_running = false;
}

void CSlicedWork::RunSlice(unsigned run)
{
    if (run != m_run || !m_running)
        return;
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(kSliceMs);
    while (m_next < m_items) {
        if (!m_step(m_next++)) {
            m_running = false;
            if (m_done) {
                // done is moved out before the call, so a done that calls Start installs its own
                // callback without it being overwritten.
                auto done = std::move(m_done);
                done(false);
            }
            return;
        }
        // The clock is read only every 64 items, so a slice can overrun kSliceMs by up to 63
        // steps.
        if ((m_next & 63) == 0 && std::chrono::steady_clock::now() >= end) {
            ZOX_POST_ORDERED();
            QMetaObject::invokeMethod(&m_context, [this, run] { RunSlice(run); }, Qt::QueuedConnection);
            return;
        }
    }
    m_running = false;
    if (m_done) {
        auto done = std::move(m_done);
        done(true);
    }
}
