/*
 * Keeps, for each bus message number, a singly linked list of subscribed windows inside one fixed
 * node array, and hands datagrams to those windows. Subscribe fills the number's head node or
 * links a pool node behind it. Unsubscribe runs from a window's destroyed signal; it unlinks the
 * window from every list and returns the freed nodes to the pool's free list. Notify posts while
 * holding the lock. Deliver copies the windows out as guarded pointers first, then sends to them
 * outside the lock. Every walk starts at index message minus WM_NET_BUS_BASE and follows next
 * until -1.
 */
#include "core/net/NetMessageBus.h"

#include <QCoreApplication>
#include <QObject>
#include <QPointer>
#include <QThread>
#include <new>

#include "host/MessageNumbers.h"

CNetMessageBus::CNetMessageBus()
{
    // Only pool nodes are chained into the free list; head nodes keep next -1, so node n always
    // heads number WM_NET_BUS_BASE+n.
    for (int i = kHeadCount; i < kNodeCount; ++i)
        m_nodes[i].next = (i + 1 < kNodeCount) ? i + 1 : -1;
    m_poolHead = kHeadCount;
    m_freeNodes = kPoolCount;
}

CNetMessageBus::~CNetMessageBus()
{
    for (const QMetaObject::Connection &c : m_connections)
        QObject::disconnect(c);
}

int CNetMessageBus::Subscribe(uint32_t message, WindowHandle window)
{
    if (!window)
        return -1;
    if (message < WM_NET_BUS_BASE || message >= WM_NET_BUS_BASE + WM_NET_BUS_COUNT)
        return -1;
    int head = int(message - WM_NET_BUS_BASE);
    {
        std::lock_guard<std::mutex> lock(m_lock);
        // An empty head means an empty list; Unsubscribe keeps this true by refilling the head
        // from the node behind it.
        if (!m_nodes[head].window) {
            m_nodes[head].window = window;
        } else {
            if (m_poolHead < 0)
                return -1;
            int n = m_poolHead;
            m_poolHead = m_nodes[n].next;
            --m_freeNodes;
            m_nodes[n].window = window;
            // Linking right behind the head orders later subscribers newest first: subscribing A,
            // B, C gives A, C, B.
            m_nodes[n].next = m_nodes[head].next;
            m_nodes[head].next = n;
        }
    }
    // Direct connection: runs inside the window's destructor, before Qt drops the
    // messages still queued for it.
    m_connections.push_back(
        QObject::connect(window, &QObject::destroyed, [this](QObject *gone) { Unsubscribe(gone); }));
    return 0;
}

int CNetMessageBus::Notify(uint32_t message, const QByteArray &datagram, int priority)
{
    if (message < WM_NET_BUS_BASE || message >= WM_NET_BUS_BASE + WM_NET_BUS_COUNT)
        return -1;
    bool posted = false;
    std::lock_guard<std::mutex> lock(m_lock);
    // Posting under the lock means a window cannot be unsubscribed between reading its handle and
    // posting to it.
    for (int n = int(message - WM_NET_BUS_BASE); n >= 0; n = m_nodes[n].next) {
        if (!m_nodes[n].window)
            continue;
        try {
            if (PostWindowMessage(m_nodes[n].window, message, datagram, priority))
                posted = true;
        } catch (const std::bad_alloc &) {
            // counts as a failed post
        }
    }
    return posted ? 0 : 1;
}

int CNetMessageBus::Deliver(uint32_t message, const QByteArray &datagram)
{
    if (message < WM_NET_BUS_BASE || message >= WM_NET_BUS_BASE + WM_NET_BUS_COUNT)
        return -1;
    // The windows are taken out first: a handler may subscribe or destroy a window.
    std::vector<QPointer<QObject>> targets;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        for (int n = int(message - WM_NET_BUS_BASE); n >= 0; n = m_nodes[n].next) {
            if (m_nodes[n].window)
                targets.emplace_back(m_nodes[n].window);
        }
    }
    bool taken = false;
    for (const QPointer<QObject> &target : targets) {
        // The guarded pointer is null when an earlier handler in this loop destroyed the window,
        // which is then skipped.
        QObject *window = target.data();
        if (!window)
            continue;
        if (window->thread() != QThread::currentThread()) {
            taken = PostWindowMessage(window, message, datagram) || taken;
            continue;
        }
        CWindowMessage m(message, static_cast<uintptr_t>(datagram.size()), 0, datagram);
        QCoreApplication::sendEvent(window, &m);
        // A synchronous send counts as taken whatever the window did with the event.
        taken = true;
    }
    return taken ? 0 : 1;
}

bool CNetMessageBus::HasSubscriber(uint32_t message) const
{
    if (message < WM_NET_BUS_BASE || message >= WM_NET_BUS_BASE + WM_NET_BUS_COUNT)
        return false;
    std::lock_guard<std::mutex> lock(m_lock);
    for (int n = int(message - WM_NET_BUS_BASE); n >= 0; n = m_nodes[n].next) {
        if (m_nodes[n].window)
            return true;
    }
    return false;
}

void CNetMessageBus::releaseNode(int index)
{
    m_nodes[index].window = nullptr;
    m_nodes[index].next = m_poolHead;
    m_poolHead = index;
    ++m_freeNodes;
}

void CNetMessageBus::Unsubscribe(WindowHandle window)
{
    if (!window)
        return;
    std::lock_guard<std::mutex> lock(m_lock);
    for (int head = 0; head < kHeadCount; ++head) {
        // The head holds the first subscriber: refill it from the node behind it.
        while (m_nodes[head].window == window) {
            int next = m_nodes[head].next;
            if (next < 0) {
                m_nodes[head].window = nullptr;
                break;
            }
            m_nodes[head].window = m_nodes[next].window;
            m_nodes[head].next = m_nodes[next].next;
            releaseNode(next);
        }
        int prev = head;
        int n = m_nodes[head].next;
        while (n >= 0) {
            int next = m_nodes[n].next;
            if (m_nodes[n].window == window) {
                // prev stays put after an unlink, so consecutive matching nodes are all removed.
                m_nodes[prev].next = next;
                releaseNode(n);
            } else {
                prev = n;
            }
            n = next;
        }
    }
}

int CNetMessageBus::FreeNodes() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_freeNodes;
}
