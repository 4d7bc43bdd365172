#pragma once
// The window that receives the login session's two datagram messages (the login family
// and the notices) and hands them to the session, as the login window does in the
// console: for tests and benchmarks that run a session without that window.
#include <QEvent>
#include <QObject>
#include <cstddef>
#include <cstdint>

#include "core/LoginSession.h"
#include "host/MessageNumbers.h"
#include "host/WindowMessage.h"

namespace zoxtest {

class SessionReceiver : public QObject {
public:
    CLoginSession *session = nullptr;

protected:
    void customEvent(QEvent *e) override
    {
        const CWindowMessage *m = CWindowMessage::From(e);
        if (!m || !session)
            return;
        const auto *d = reinterpret_cast<const uint8_t *>(m->data.constData());
        if (m->message == WM_NET_LOGIN)
            session->OnLoginMessage(d, std::size_t(m->data.size()));
        else if (m->message == WM_NET_NOTIFY)
            session->OnNotifyMessage(d, std::size_t(m->data.size()));
    }
};

} // namespace zoxtest
