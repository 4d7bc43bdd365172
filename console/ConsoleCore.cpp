#include "console/ConsoleCore.h"

#include "core/Sounds.h"
#include "core/SystemConfig.h"
#include "core/net/NetFacade.h"
#include "host/MessageNumbers.h"
#include "host/WindowMessage.h"

CConsoleCore::CConsoleCore(QObject *parent) : QObject(parent) {}

CConsoleCore::~CConsoleCore()
{
    DetachViews();
    // The login core last: its shut-down stops the network and the media libraries.
    m_login.reset();
}

CLoginCore &CConsoleCore::StartLogin(const ST_ZOX_LOGIN_SERVICES &services)
{
    m_login = std::make_unique<CLoginCore>(services);
    FollowLogin(*m_login);
    return *m_login;
}

void CConsoleCore::FollowLogin(CLoginCore &login)
{
    CLoginSession *session = &login.Session();
    if (m_followed == session)
        return;
    m_followed = session;
    connect(session, &CLoginSession::userLeftLine, this, &CConsoleCore::OnUserLeftLine);
    connect(session, &CLoginSession::userSessionEvent, this, &CConsoleCore::OnUserSessionEvent);
}

void CConsoleCore::OnUserLeftLine(const std::string &number, uint8_t regState, const std::string &lineCallRef,
                                  uint32_t callState)
{
    if (m_lines)
        m_lines->RemoveUserFromLine(number, regState, lineCallRef, callState);
}

void CConsoleCore::OnUserSessionEvent(const ST_ZOX_SYSTEM_USER &user)
{
    if (m_lines)
        m_lines->OnUserSessionEvent(user);
}

void CConsoleCore::AttachViews(IDispatchLineHost &lineHost, IConsoleViews &views)
{
    DetachViews();
    m_views = &views;
    m_lines = std::make_unique<CDispatchLineTable>(lineHost);
    IIncomingCallHost &host = *this;
    m_incoming = std::make_unique<CIncomingSignalling>(host);
    m_video = std::make_unique<CConsoleVideo>(*m_lines, views.SessionHost(), views);
}

void CConsoleCore::DetachViews()
{
    if (m_lines)
        m_lines->DropAllSessions();
    m_video.reset();
    m_ops.reset();
    m_incoming.reset();
    m_lines.reset();
    m_views = nullptr;
    m_alertCallId = -1;
}

void CConsoleCore::AttachOperationsHost(ICallOperationsHost &host) { m_ops = std::make_unique<CCallOperations>(host); }

void CConsoleCore::SubscribeDatagrams()
{
    NetSubscribe(WM_NET_CALL, this);
    NetSubscribe(WM_NET_VIDEOPUSH, this);
}

void CConsoleCore::customEvent(QEvent *event)
{
    const CWindowMessage *m = CWindowMessage::From(event);
    if (!m) {
        QObject::customEvent(event);
        return;
    }
    if (m->message == WM_NET_CALL)
        OnNetCall(m->data);
    else if (m->message == WM_NET_VIDEOPUSH)
        OnNetVideoPush(m->data);
}

// The datagram's bytes belong to its message and go with it.
void CConsoleCore::OnNetCall(const QByteArray &datagram)
{
    if (m_incoming)
        m_incoming->OnNetCall(reinterpret_cast<const uint8_t *>(datagram.constData()), std::size_t(datagram.size()));
}

void CConsoleCore::OnNetVideoPush(const QByteArray &datagram)
{
    if (m_incoming)
        m_incoming->OnNetVideoPush(reinterpret_cast<const uint8_t *>(datagram.constData()),
                                   std::size_t(datagram.size()));
}

void CConsoleCore::AnswerCallAlert(int32_t callId, int result)
{
    if (callId == m_alertCallId)
        m_alertCallId = -1;
    if (m_incoming)
        m_incoming->OnCallAlertAnswer(callId, result);
}

void CConsoleCore::ShowCallAlert(int32_t callId, const std::string &number, int32_t kind)
{
    m_alertCallId = callId;
    emit callAlertOpened(callId, number, kind);
}

void CConsoleCore::DismissCallAlert()
{
    const int32_t callId = m_alertCallId;
    m_alertCallId = -1;
    emit callAlertDismissed(callId);
}

void CConsoleCore::StartRingIn() { ::StartRingIn(); }

void CConsoleCore::StopRingIn() { ::StopRingIn(); }

void CConsoleCore::PlayCompleteSound() { ::PlayCompleteSound(); }

bool CConsoleCore::IsVideoEnabled() const { return g_pSystemConfig && g_pSystemConfig->IsVideoEnabled(); }
