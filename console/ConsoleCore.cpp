/*
 * Ties the login core, the dispatch engines and the windows together. The core owns the login core
 * and, while views are attached, the line table, the incoming-call handling, the call operations
 * and the video engine. Call and video-push datagrams and talk-burst messages arrive as custom
 * events and are routed by OnWindowMessage to the incoming handling. The engines' signals are
 * re-emitted under the core's own signals for the windows. AttachViews must come before
 * AttachOperationsHost and the engine accessors, and most commands do nothing while the engine
 * they need does not exist.
 */
#include "console/ConsoleCore.h"

#include "console/CurrentSelection.h"
#include "console/MainListCache.h"

#include "core/Sounds.h"
#include "core/SystemConfig.h"
#include "core/net/NetFacade.h"
#include "host/MessageNumbers.h"
#include "host/WindowMessage.h"

CConsoleCore::CConsoleCore(QObject *parent) : QObject(parent) {}

CConsoleCore::~CConsoleCore()
{
    // Sessions are dropped and engines freed first, while the login core still keeps the network
    // and media layers running.
    DetachViews();
    // The login core last: its shut-down stops the network and the media libraries.
    m_login.reset();
}

CLoginCore &CConsoleCore::StartLogin(const ST_ZOX_LOGIN_SERVICES &services)
{
    // Any earlier login core is destroyed by this assignment, and FollowLogin then connects to the
    // new one's session.
    m_login = std::make_unique<CLoginCore>(services);
    FollowLogin(*m_login);
    return *m_login;
}

CLoginCore &CConsoleCore::StartLogin(const ST_ZOX_LOGIN_SERVICES &services, CLoginCore::NetworkLater later)
{
    m_login = std::make_unique<CLoginCore>(services, later);
    FollowLogin(*m_login);
    return *m_login;
}

// The login core of this console, or the one of the program when the console core was
// made for a window alone.
static CLoginCore *LoginOf(const std::unique_ptr<CLoginCore> &own) { return own ? own.get() : g_pLoginCore; }

void CConsoleCore::SetListCache(IMainListCache *cache)
{
    m_listCache = cache;
    // The selection gets the cache at once, the video engine only if views are attached; otherwise
    // AttachViews hands the cache on later.
    SetSelectionCache(cache);
    if (m_video)
        m_video->SetCameraStateCache(cache);
}

bool CConsoleCore::IsRunning() const
{
    // A test function, once set, is answered instead of the login state.
    if (m_runningTest)
        return m_runningTest();
    const CLoginCore *login = LoginOf(m_login);
    return login && login->IsRunning();
}

uint8_t CConsoleCore::OwnPriority() const
{
    // Used only when neither this console nor the program has a login core.
    constexpr uint8_t kDefaultPriority = 8; // until the login tells it
    const CLoginCore *login = LoginOf(m_login);
    return login ? login->GetPriority() : kDefaultPriority;
}

bool CConsoleCore::IsBridgeReady() const { return m_bridgeTest ? m_bridgeTest() : NetWxProxyIsReady(); }

void CConsoleCore::FollowLogin(CLoginCore &login)
{
    CLoginSession *session = &login.Session();
    // Connecting twice to the same session would deliver each notice twice. The QPointer turns
    // null when the session is destroyed, so a later session is connected again.
    if (m_followed == session)
        return;
    m_followed = session;
    connect(session, &CLoginSession::userLeftLine, this, &CConsoleCore::OnUserLeftLine);
    connect(session, &CLoginSession::userSessionEvent, this, &CConsoleCore::OnUserSessionEvent);
}

void CConsoleCore::OnUserLeftLine(const std::string &number, uint8_t regState, const std::string &lineCallRef,
                                  uint32_t callState)
{
    // Notices that arrive before AttachViews or after DetachViews are dropped.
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
    // Attaching again first drops the old sessions and frees the old engines.
    DetachViews();
    m_views = &views;
    m_lines = std::make_unique<CDispatchLineTable>(lineHost);
    // The incoming handling reaches the core only through its private IIncomingCallHost base.
    IIncomingCallHost &host = *this;
    m_incoming = std::make_unique<CIncomingSignalling>(host);
    // Must follow the creation above, because it connects to the new handling's signals.
    ConnectIncoming();
    m_video = std::make_unique<CConsoleVideo>(*m_lines, views.SessionHost(), views);
    // The cache may still be null here.
    m_video->SetCameraStateCache(m_listCache);
}

void CConsoleCore::DetachViews()
{
    // Sessions are dropped while the engines still exist. The video engine, the operations and the
    // incoming handling are freed before the line table, since the video engine holds a reference
    // to it and the handling reaches it through Lines().
    if (m_lines)
        m_lines->DropAllSessions();
    m_video.reset();
    m_ops.reset();
    m_incoming.reset();
    m_lines.reset();
    m_views = nullptr;
}

void CConsoleCore::AttachOperationsHost(ICallOperationsHost &host)
{
    // A second call replaces the operations, and Qt removes the old object's connections when it
    // is destroyed.
    m_ops = std::make_unique<CCallOperations>(host);
    // The operations' events go on to the windows; a chat goes to the bridge.
    CCallOperations *ops = m_ops.get();
    connect(ops, &CCallOperations::dispatchStatusShown, this, &CConsoleCore::dispatchStatusShown);
    connect(ops, &CCallOperations::speakerTextChanged, this, &CConsoleCore::speakerTextChanged);
    connect(ops, &CCallOperations::operateButtonsStale, this, &CConsoleCore::operateButtonsStale);
    connect(ops, &CCallOperations::addToMenuShown, this, &CConsoleCore::addToMenuShown);
    connect(ops, &CCallOperations::callProgressShown, this, &CConsoleCore::callProgressShown);
    connect(ops, &CCallOperations::callProgressStatusChanged, this, &CConsoleCore::callProgressStatusChanged);
    connect(ops, &CCallOperations::callProgressHidden, this, &CConsoleCore::callProgressHidden);
    // The chat request does not go to the windows; it starts the chat on the bridge directly.
    connect(ops, &CCallOperations::chatRequested, this, [](int32_t kind, int32_t groupId, const std::string &number) {
        NetWxProxyBeginChat(kind, groupId, number);
    });
}

void CConsoleCore::SubscribeDatagrams()
{
    NetSubscribe(WM_NET_CALL, this);
    NetSubscribe(WM_NET_VIDEOPUSH, this);
}

void CConsoleCore::customEvent(QEvent *event)
{
    // Events that are not window messages get QObject's handling; window messages that
    // OnWindowMessage does not know are dropped.
    const CWindowMessage *m = CWindowMessage::From(event);
    if (!m) {
        QObject::customEvent(event);
        return;
    }
    OnWindowMessage(*m);
}

bool CConsoleCore::OnWindowMessage(const CWindowMessage &m)
{
    switch (m.message) {
    case WM_NET_CALL:
        OnNetCall(m.data);
        return true;
    case WM_NET_VIDEOPUSH:
        OnNetVideoPush(m.data);
        return true;
    // The five talk-burst messages share one path, and the message number lets the handling tell
    // them apart. They count as handled even when no handling exists.
    case WM_TBCP_IDLE:
    case WM_TBCP_TAKEN:
    case WM_TBCP_GRANTED:
    case WM_TBCP_DENY:
    case WM_TBCP_RELEASE:
        if (m_incoming)
            m_incoming->OnTalkBurst(m.message, m.wParam, m.data.toStdString());
        return true;
    default:
        return false;
    }
}

void CConsoleCore::OnVideoSize(int32_t instance, uint32_t width, uint32_t height)
{
    // Ignored when there are no lines, no session with this instance, or no video window.
    CDispatchSession *session = m_lines ? m_lines->FindSessionByInstance(instance) : nullptr;
    if (session && session->GetVideoWindow())
        session->GetVideoWindow()->SetVideoSize(width, height);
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
    if (m_incoming)
        m_incoming->OnCallAlertAnswer(callId, result);
}

void CConsoleCore::CloseVpAlert(const std::string &number)
{
    if (m_incoming)
        m_incoming->OnVpAlertClosed(number);
}

// The incoming-call handling's events: the sounds are played here, the rest goes on to
// the windows under the core's own names.
void CConsoleCore::ConnectIncoming()
{
    CIncomingSignalling *in = m_incoming.get();
    // The sounds are played by the global functions, not by the windows.
    connect(in, &CIncomingSignalling::ringInStarted, this, [] { ::StartRingIn(); });
    connect(in, &CIncomingSignalling::ringInStopped, this, [] { ::StopRingIn(); });
    connect(in, &CIncomingSignalling::completeSoundRequested, this, [] { ::PlayCompleteSound(); });
    connect(in, &CIncomingSignalling::callAlertOpened, this, &CConsoleCore::callAlertOpened);
    connect(in, &CIncomingSignalling::callAlertDismissed, this, &CConsoleCore::callAlertDismissed);
    connect(in, &CIncomingSignalling::callStatusShown, this, &CConsoleCore::callStatusShown);
    connect(in, &CIncomingSignalling::operateButtonsStale, this, &CConsoleCore::operateButtonsStale);
    connect(in, &CIncomingSignalling::vpAlertAdded, this, &CConsoleCore::vpAlertAdded);
    connect(in, &CIncomingSignalling::vpAlertRemoved, this, &CConsoleCore::vpAlertRemoved);
    connect(in, &CIncomingSignalling::speakerTextChanged, this, &CConsoleCore::speakerTextChanged);
    connect(in, &CIncomingSignalling::mapSpeakerSet, this, &CConsoleCore::mapSpeakerSet);
    connect(in, &CIncomingSignalling::mapSpeakerUnset, this, &CConsoleCore::mapSpeakerUnset);
}

void CConsoleCore::SetupVideoConfAudio()
{
    // The IIncomingCallHost duties are passed to the engines, and nothing happens while an engine
    // does not exist.
    if (m_video)
        m_video->SetupVideoConfAudio();
}

void CConsoleCore::HangupVideoCalls()
{
    if (m_ops)
        m_ops->HangupVideoCalls();
}

// False while no system configuration exists.
bool CConsoleCore::IsVideoEnabled() const { return g_pSystemConfig && g_pSystemConfig->IsVideoEnabled(); }
