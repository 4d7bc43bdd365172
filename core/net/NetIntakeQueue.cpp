#include "core/net/NetIntakeQueue.h"
#include "host/SanitizerHandover.h"

#include <QCoreApplication>
#include <QEvent>
#include <algorithm>
#include <chrono>

namespace {

constexpr std::chrono::nanoseconds kTurn = std::chrono::microseconds(CNetIntakeQueue::kTurnUs);

QEvent::Type drainEventType()
{
    static const QEvent::Type type = static_cast<QEvent::Type>(QEvent::registerEventType());
    return type;
}
} // namespace

class CNetIntakeQueue::Pump : public QObject {
public:
    explicit Pump(CNetIntakeQueue *queue) : m_queue(queue) {}
    bool event(QEvent *e) override
    {
        ZOX_HANDOVER_ACQUIRE(e);
        if (e->type() != drainEventType())
            return QObject::event(e);
        if (!m_queue)
            return true;
        ++m_depth;
        std::weak_ptr<int> alive = m_queue->m_alive;
        m_queue->m_wakePosted.store(false, std::memory_order_release);
        const bool more = m_queue->Drain();
        if (more && !alive.expired())
            m_queue->wake();
        if (--m_depth == 0 && !m_queue)
            deleteLater(); // the queue went while this ran
        return true;
    }
    // The queue is being destroyed: deleted now, or once the running drain has returned.
    static void Release(std::unique_ptr<Pump> pump)
    {
        if (!pump)
            return;
        pump->m_queue = nullptr;
        if (pump->m_depth > 0)
            pump.release();
    }

private:
    CNetIntakeQueue *m_queue;
    int m_depth = 0;
};

CNetIntakeQueue::CNetIntakeQueue(Deliver deliver) : CNetIntakeQueue(std::move(deliver), Limits {}) {}

CNetIntakeQueue::CNetIntakeQueue(Deliver deliver, Limits limits)
    : m_deliver(std::move(deliver)), m_limits(limits), m_pump(std::make_unique<Pump>(this))
{
    std::fill(std::begin(m_turnLeft), std::end(m_turnLeft), kTurn);
}

// The pump goes first: a wake-up still queued for it is dropped with it.
CNetIntakeQueue::~CNetIntakeQueue() { Pump::Release(std::move(m_pump)); }

const CNetIntakeQueue::Bound &CNetIntakeQueue::Limits::Of(NetLane lane) const
{
    switch (lane) {
    case NetLane::Login: return login;
    case NetLane::Call: return call;
    case NetLane::VideoPush: return videoPush;
    case NetLane::Notice: break;
    }
    return notice;
}

bool CNetIntakeQueue::Push(NetLane lane, uint32_t message, QByteArray datagram)
{
    const std::size_t size = std::size_t(datagram.size());
    const Bound &bound = m_limits.Of(lane);
    {
        std::lock_guard<std::mutex> lock(m_lock);
        Lane &q = m_lanes[int(lane)];
        if (q.items.size() >= bound.count || q.bytes + size > bound.bytes)
            return false;
        q.items.push_back(Item {message, std::move(datagram)});
        q.bytes += size;
        ++m_count;
        m_bytes += size;
        m_peak = std::max(m_peak, m_count);
    }
    wake();
    return true;
}

void CNetIntakeQueue::wake()
{
    if (!m_wakePosted.exchange(true, std::memory_order_acq_rel)) {
        auto *e = new QEvent(drainEventType());
        ZOX_HANDOVER_RELEASE(e);
        ZOX_POST_ORDERED();
        QCoreApplication::postEvent(m_pump.get(), e);
    }
}

bool CNetIntakeQueue::popNext(Item &item, int &lane)
{
    std::lock_guard<std::mutex> lock(m_lock);
    if (m_count == 0)
        return false;
    // Two new rounds at most: the first pays back an overdraft (at most one turn), the
    // second gives every lane a whole turn.
    for (int round = 0; round < 3; ++round) {
        for (int i = 0; i < kNetLaneCount; ++i) {
            Lane &q = m_lanes[i];
            if (q.items.empty() || m_turnLeft[i] <= std::chrono::nanoseconds::zero())
                continue;
            item = std::move(q.items.front());
            q.items.pop_front();
            const std::size_t size = std::size_t(item.datagram.size());
            q.bytes -= size;
            --m_count;
            m_bytes -= size;
            lane = i;
            return true;
        }
        // Every lane that holds datagrams has used its turn: the next round. A lane
        // that has none starts it with a whole turn (it saves no more than that).
        for (int i = 0; i < kNetLaneCount; ++i)
            m_turnLeft[i] = m_lanes[i].items.empty() ? kTurn : std::min(m_turnLeft[i] + kTurn, kTurn);
    }
    return false; // not reached: the last round gave every lane a whole turn
}

void CNetIntakeQueue::charge(int lane, std::chrono::nanoseconds spent)
{
    // One handling longer than a turn is paid back from the next turn only: a lane
    // whose handler once waited long (a stalled disk) is not shut out for as long.
    m_turnLeft[lane] = std::max(m_turnLeft[lane] - spent, -kTurn);
}

bool CNetIntakeQueue::Drain(bool all)
{
    const std::function<TimePoint()> now = m_now; // outlives a handler that destroys the queue
    TimePoint mark = now();
    const TimePoint end = mark + std::chrono::milliseconds(kSliceMs);
    const std::weak_ptr<int> alive = m_alive;
    const Deliver deliver = m_deliver; // outlives a handler that destroys the queue
    Item item;
    int lane = 0;
    while (popNext(item, lane)) {
        // A handler may open a nested event loop; the queue goes on draining in it.
        deliver(item.message, item.datagram);
        item.datagram.clear();
        if (alive.expired())
            return false;
        const TimePoint done = now();
        charge(lane, done - mark);
        mark = done;
        if (!all && done >= end)
            break;
    }
    if (m_sliceEnd)
        m_sliceEnd();
    if (alive.expired())
        return false;
    return Count() > 0;
}

std::size_t CNetIntakeQueue::Count() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_count;
}

std::size_t CNetIntakeQueue::Bytes() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_bytes;
}

std::size_t CNetIntakeQueue::Count(NetLane lane) const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_lanes[int(lane)].items.size();
}

std::size_t CNetIntakeQueue::PeakCount() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_peak;
}
