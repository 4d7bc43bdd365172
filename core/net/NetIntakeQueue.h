#pragma once
// CNetIntakeQueue: the bounded queue between the UDP receive thread and the thread that
// handles the datagrams (the user-interface thread).
//
// The receive thread pushes screened datagrams into the lane of their family; the
// handling thread hands each one to the deliver function, the lanes in this order:
// registration (the heartbeat's answer among them), call signalling, video push, then
// notices. A call datagram therefore waits at most for the datagram being handled and
// never behind a queue of notices. The handling thread is woken by one posted event
// while the queue is not empty, and one wake-up handles datagrams for at most kSliceMs
// before it lets the thread's other work (timers, input, painting) run.
//
// Each lane has its own bound (count and bytes), and counts only its own datagrams: a
// flood of one family never crowds out another. Beyond its bound a lane's datagram is
// not queued (the caller drops and counts it; the server sends its requests again). The
// notice lane is deep enough for a burst of tens of thousands of notices (they are
// small): every notice the console reads is handled and answered in order, also while
// the window is busy for a while.
#include <QByteArray>
#include <QObject>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

#include "core/net/DatagramScreen.h"

class CNetIntakeQueue {
public:
    struct Bound {
        std::size_t count;
        std::size_t bytes;
    };
    struct Limits {
        Bound login {4096, 8u << 20};
        Bound call {1024, 1u << 20};
        Bound videoPush {256, 256u << 10};
        Bound notice {65536, 16u << 20};
        const Bound &Of(NetLane lane) const;
    };
    // Called on the handling thread for each datagram, in order.
    using Deliver = std::function<void(uint32_t message, const QByteArray &datagram)>;

    static constexpr int kSliceMs = 4;

    // Handles the datagrams on the thread that creates the queue.
    explicit CNetIntakeQueue(Deliver deliver);
    CNetIntakeQueue(Deliver deliver, Limits limits);
    ~CNetIntakeQueue();
    CNetIntakeQueue(const CNetIntakeQueue &) = delete;
    CNetIntakeQueue &operator=(const CNetIntakeQueue &) = delete;

    // Called on the handling thread at the end of every drain (the network layer sends
    // the replies gathered meanwhile); not when a handler destroyed the queue.
    void SetSliceEnd(std::function<void()> sliceEnd) { m_sliceEnd = std::move(sliceEnd); }

    // Any thread. False when the lane's bound is reached: the datagram is not queued.
    bool Push(NetLane lane, uint32_t message, QByteArray datagram);

    // Handling thread: delivers what is queued for at most kSliceMs (everything when
    // all is true). True when datagrams are left. A handler may destroy the queue (the
    // network layer stopped by a datagram's handling): the drain then ends at once.
    bool Drain(bool all = false);

    // Everything queued, or one lane's share.
    std::size_t Count() const;
    std::size_t Bytes() const;
    std::size_t Count(NetLane lane) const;
    // Most datagrams queued at one time since the queue was made.
    std::size_t PeakCount() const;

private:
    struct Item {
        uint32_t message;
        QByteArray datagram;
    };
    struct Lane {
        std::deque<Item> items;
        std::size_t bytes = 0;
    };
    class Pump;

    bool popNext(Item &item);
    void wake();

    Deliver m_deliver;
    std::function<void()> m_sliceEnd;
    Limits m_limits;
    std::unique_ptr<Pump> m_pump;
    mutable std::mutex m_lock;
    Lane m_lanes[kNetLaneCount]; // in the order they are taken; guarded by m_lock
    std::size_t m_count = 0;     // guarded by m_lock
    std::size_t m_bytes = 0;     // guarded by m_lock
    std::size_t m_peak = 0;      // guarded by m_lock
    std::atomic<bool> m_wakePosted {false};
    std::shared_ptr<int> m_alive = std::make_shared<int>(0); // expires with the queue
};
