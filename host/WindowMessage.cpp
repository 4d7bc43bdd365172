/*
 * Carries a window message (a number, two word-sized parameters and an optional byte payload) from
 * any thread to a receiving object as a Qt event of one registered type. PostWindowMessage builds
 * the event on the heap and posts it, and the receiver's handler recognises and reads it with
 * CWindowMessage::From. The release macro runs before each post, and the acquire macro runs
 * wherever an event is read and in its destructor.
 */
#include "host/WindowMessage.h"
#include "host/SanitizerHandover.h"

#include <QCoreApplication>

namespace {
void post(WindowHandle window, CWindowMessage *message, int priority = Qt::NormalEventPriority)
{
    // Both macros run before postEvent: once posted, the event belongs to the queue and may be
    // delivered and deleted on the receiving thread, so nothing may touch it afterwards.
    ZOX_HANDOVER_RELEASE(message);
    ZOX_POST_ORDERED();
    QCoreApplication::postEvent(window, message, priority);
}
} // namespace

CWindowMessage::CWindowMessage(uint32_t msg, uintptr_t w, intptr_t l, QByteArray bytes)
    : QEvent(EventType()), message(msg), wParam(w), lParam(l), data(std::move(bytes))
{
}

CWindowMessage::~CWindowMessage() { ZOX_HANDOVER_ACQUIRE(this); }

QEvent::Type CWindowMessage::EventType()
{
    // Registered once, on the first call; every window message shares this type, which is how From
    // tells them from other events.
    static const QEvent::Type type = static_cast<QEvent::Type>(QEvent::registerEventType());
    return type;
}

const CWindowMessage *CWindowMessage::From(const QEvent *event)
{
    if (!event)
        return nullptr;
    ZOX_HANDOVER_ACQUIRE(const_cast<QEvent *>(event));
    if (event->type() != EventType())
        return nullptr;
    return static_cast<const CWindowMessage *>(event);
}

bool PostWindowMessage(WindowHandle window, uint32_t message, uintptr_t wParam, intptr_t lParam)
{
    if (!window)
        return false;
    post(window, new CWindowMessage(message, wParam, lParam));
    return true;
}

bool PostWindowMessage(WindowHandle window, uint32_t message, const QByteArray &datagram, int priority)
{
    if (!window)
        return false;
    // The payload form puts the byte count in wParam and 0 in lParam.
    post(window, new CWindowMessage(message, static_cast<uintptr_t>(datagram.size()), 0, datagram), priority);
    return true;
}
