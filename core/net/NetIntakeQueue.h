#pragma once
// CNetIntakeQueue: the bounded queue between the UDP receive thread and the thread that
// handles the datagrams (the user-interface thread).
//
// The receive thread pushes screened datagrams into the lane of their family; the
// handling thread hands each one to the deliver function, in arrival order within a
// lane. The handling thread is woken by one posted event while the queue is not empty,
// and one wake-up handles datagrams for at most kSliceMs before it lets the thread's
// other work (timers, input, painting) run.
//
// Which lane goes next is a deficit round robin over handling time. Every lane gets a
// turn of kTurnUs of handling time per round; the time each datagram's handling took is
// charged to its lane. The next datagram comes from the first lane, in the order
// registration (the heartbeat's answer among them), call signalling, video push,
// notices, that holds datagrams and has turn left; when no lane that holds datagrams
// has turn left, a new round gives each lane its turn again (a lane's overdraft, the
// part of one long handling beyond its turn, is taken from its next turn, at most one
// turn's worth). So:
//   - a datagram of a lane that has not used its turn waits only for the datagram being
//     handled and for the lanes before it: a call setup overtakes a queue of notices,
//     and a heartbeat answer a queue of calls;
//   - a lane that holds datagrams is served again, whatever the other lanes hold, after
//     at most the other lanes' turns plus one handling each (the longest a handler
//     takes) of handling time, twice that when its own last handling overdrew a whole
//     turn; while several lanes are busy, each gets its turn of every round but such a
//     paid-back one, so a flood of one family, at any rate, neither holds back another
//     family's datagrams nor takes more than its share of the thread.
// Rounds run across slices: the turns left are kept from one wake-up to the next.
//
// Each lane has its own bound (count and bytes), and counts only its own datagrams: a
// flood of one family never takes another's space. Beyond its bound a lane's datagram
// is not queued (the caller drops and counts it; the server sends its requests again).
// The notice lane is deep enough for a burst of tens of thousands of notices (they are
// small): every notice the console reads is handled and answered in order, also while
// the window is busy for a while.
#include <QByteArray>
#include <QObject>
#include <atomic>
#include <chrono>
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
    // Each lane's handling time per round.
    static constexpr int kTurnUs = 2000;

    using TimePoint = std::chrono::steady_clock::time_point;

    // Handles the datagrams on the thread that creates the queue.
    explicit CNetIntakeQueue(Deliver deliver);
    CNetIntakeQueue(Deliver deliver, Limits limits);
    ~CNetIntakeQueue();
    CNetIntakeQueue(const CNetIntakeQueue &) = delete;
    CNetIntakeQueue &operator=(const CNetIntakeQueue &) = delete;

    // Called on the handling thread at the end of every drain (the network layer sends
    // the replies gathered meanwhile); not when a handler destroyed the queue.
    void SetSliceEnd(std::function<void()> sliceEnd) { m_sliceEnd = std::move(sliceEnd); }
    // The clock that measures the handlings and the slices (tests give their own).
    void SetClock(std::function<TimePoint()> now) { m_now = std::move(now); }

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

    bool popNext(Item &item, int &lane);
    void charge(int lane, std::chrono::nanoseconds spent);
    void wake();

    Deliver m_deliver;
    std::function<void()> m_sliceEnd;
    std::function<TimePoint()> m_now = [] { return std::chrono::steady_clock::now(); };
    Limits m_limits;
    std::unique_ptr<Pump> m_pump;
    mutable std::mutex m_lock;
    Lane m_lanes[kNetLaneCount]; // in the order of precedence; guarded by m_lock
    std::size_t m_count = 0;     // guarded by m_lock
    std::size_t m_bytes = 0;     // guarded by m_lock
    std::size_t m_peak = 0;      // guarded by m_lock
    // Each lane's handling time left in this round; the handling thread's alone.
    std::chrono::nanoseconds m_turnLeft[kNetLaneCount];
    std::atomic<bool> m_wakePosted {false};
    std::shared_ptr<int> m_alive = std::make_shared<int>(0); // expires with the queue
};
