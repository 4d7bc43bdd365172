#pragma once
// CNetIntakeQueue: the bounded queue between the UDP receive thread and the thread that
// handles the datagrams (the user-interface thread).
//
// The receive thread pushes screened datagrams into one of three lanes; the handling
// thread takes them in lane order (registration first, then notices, then call traffic)
// and hands each one to the deliver function. The handling thread is woken by one
// posted event while the queue is not empty, and one wake-up handles datagrams for at
// most kSliceMs before it lets the thread's other work (timers, input, painting) run.
//
// Bounds (count and bytes of everything queued):
//   - call traffic is taken while fewer than callCount datagrams and callBytes bytes
//     are queued: beyond that it is dropped (the server sends its requests again);
//   - notices are taken up to hardCount / hardBytes;
//   - registration datagrams (the heartbeat's answer among them) have their own
//     hardCount and are never crowded out by the other lanes.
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
    struct Limits {
        std::size_t callCount = 256;
        std::size_t callBytes = 256 * 1024;
        std::size_t hardCount = 4096;
        std::size_t hardBytes = 4 * 1024 * 1024;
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

    // Any thread. False when the lane's bound is reached: the datagram is not queued.
    bool Push(NetLane lane, uint32_t message, QByteArray datagram);

    // Handling thread: delivers what is queued for at most kSliceMs (everything when
    // all is true). True when datagrams are left. A handler may destroy the queue (the
    // network layer stopped by a datagram's handling): the drain then ends at once.
    bool Drain(bool all = false);

    std::size_t Count() const;
    std::size_t Bytes() const;
    // Most datagrams queued at one time since the queue was made.
    std::size_t PeakCount() const;

private:
    struct Item {
        uint32_t message;
        QByteArray datagram;
    };
    class Pump;

    bool popNext(Item &item);
    void wake();

    Deliver m_deliver;
    Limits m_limits;
    std::unique_ptr<Pump> m_pump;
    mutable std::mutex m_lock;
    std::deque<Item> m_lanes[3]; // guarded by m_lock
    std::size_t m_count = 0;     // guarded by m_lock
    std::size_t m_bytes = 0;     // guarded by m_lock
    std::size_t m_peak = 0;      // guarded by m_lock
    std::atomic<bool> m_wakePosted {false};
    std::shared_ptr<int> m_alive = std::make_shared<int>(0); // expires with the queue
};
