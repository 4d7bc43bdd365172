#include "core/LoginCore.h"

#include "core/Edition.h"
#include "core/Log.h"
#include "core/ProcessUtils.h"
#include "core/SystemConfig.h"
#include "host/MessageNumbers.h"
#include "host/WindowMessage.h"

#include <QThread>
#include <QTimer>

#include <utility>

CLoginCore *g_pLoginCore = nullptr;

namespace {
ST_ZOX_LOGIN_SETTINGS SettingsFromConfig()
{
    ST_ZOX_LOGIN_SETTINGS s;
    if (!g_pSystemConfig)
        return s;
    s.localRegIpAddr = g_pSystemConfig->GetLocalRegIpAddr();
    s.localUdpPort = g_pSystemConfig->GetLocalUdpPort();
    s.hbIntervalMs = g_pSystemConfig->GetHBInterval();
    s.heartbeat = g_pSystemConfig->GetHeartbeat();
    s.videoEnabled = g_pSystemConfig->IsVideoEnabled();
#ifndef ZOX_EDITION_CN
    s.uapEnabled = g_pSystemConfig->IsUapEnabled();
#endif
    s.cmsEnabled = g_pSystemConfig->IsCmsEnabled();
    return s;
}
} // namespace

CLoginCore::CLoginCore(const ST_ZOX_LOGIN_SERVICES &services, QObject *parent)
    : CLoginCore(services, NetworkLater {}, parent)
{
    StartNetwork();
}

CLoginCore::CLoginCore(const ST_ZOX_LOGIN_SERVICES &services, NetworkLater, QObject *parent)
    : QObject(parent), m_services(services)
{
    // The configuration (a number that does not convert throws and ends the start).
    if (!g_pSystemConfig) {
        g_pSystemConfig = new CSystemConfig();
        m_bOwnsConfig = true;
    }
    // The log.
    if (g_pSystemConfig->IsWriteLogFile())
        OpenLog();
    // The session reads the settings only; it learns whether the console initialised
    // once the network and the media libraries have started.
    ILoginEnvironment &env = *this;
    m_session = std::make_unique<CLoginSession>(env, nullptr, SettingsFromConfig());
    m_session->SetInitialised(false);

    // The four timers, all stopped; their periods are set before each use. The periods
    // are exact: Qt's default timers may fire up to 5% off (a second off for periods of
    // 20 s or more), which would move the re-sends and the time limits.
    for (QTimer *&t : m_timers) {
        t = new QTimer(this);
        t->setTimerType(Qt::PreciseTimer);
    }
    CLoginSession *session = m_session.get();
    connect(Timer(EN_ZOX_LOGIN_TIMER::Login), &QTimer::timeout, this, [session] { session->OnLoginTimerOut(); });
    connect(Timer(EN_ZOX_LOGIN_TIMER::Heartbeat), &QTimer::timeout, this,
            [session] { session->OnHeartbeatTimerOut(); });
    connect(Timer(EN_ZOX_LOGIN_TIMER::Retry), &QTimer::timeout, this, [session] { session->OnRetryTimerOut(); });
    connect(Timer(EN_ZOX_LOGIN_TIMER::CmsPoll), &QTimer::timeout, this, [session] { session->OnCmsPollTimerOut(); });
    g_pLoginCore = this;
}

void CLoginCore::StartNetwork()
{
    if (std::exchange(m_bNetworkStarted, true) || m_bShutDown)
        return;
    // The network layer, then the media libraries.
    m_nNetResult = m_services.netStart ? m_services.netStart() : -1;
    if (m_nNetResult == 0) {
        m_bMediaStarted = m_services.mediaInit && m_services.mediaInit() == 0;
        m_bInitialised = m_bMediaStarted;
    }
    m_session->SetInitialised(m_bInitialised);
    // The two datagram messages (they fail quietly when the network did not start).
    if (m_services.subscribe) {
        m_services.subscribe(WM_NET_LOGIN, this);
        m_services.subscribe(WM_NET_NOTIFY, this);
    }
}

CLoginCore::~CLoginCore()
{
    Shutdown();
    if (g_pLoginCore == this)
        g_pLoginCore = nullptr;
}

void CLoginCore::OpenLog()
{
    const std::string failure = OpenLogAtStart(zox::edition::kVersionText);
    if (!failure.empty()) {
        // Asked for and impossible: the start ends with the reason instead of running unlogged.
        if (m_bOwnsConfig) {
            delete g_pSystemConfig;
            g_pSystemConfig = nullptr;
            m_bOwnsConfig = false;
        }
        throw EConfigError("Debug/WriteLogFile: " + failure);
    }
    if (g_pSystemConfig)
        for (const std::string &note : g_pSystemConfig->GetLoadNotes())
            WriteLog("%s", note.c_str());
    if (!EarlierConsoleNote().empty())
        WriteLog("%s", EarlierConsoleNote().c_str());
}

void CLoginCore::CreateServices()
{
    if (!m_bInitialised || m_bShutDown)
        return;
    if (m_services.createCache && !m_cache)
        m_cache = m_services.createCache();
    m_session->SetCache(m_cache.get());
    if (g_pSystemConfig->IsCmsEnabled() && !m_cmsLink) {
        int result = -1;
        if (m_services.createCmsLink)
            m_cmsLink = m_services.createCmsLink(result);
        m_session->SetCmsStartResult(result);
    }
#ifndef ZOX_EDITION_CN
    if (g_pSystemConfig->IsUapEnabled() && m_services.createUapLink && !m_uapLink) {
        int result = -1;
        m_uapLink = m_services.createUapLink(result);
    }
#endif
}

void CLoginCore::StartFirstTick() { Timer(EN_ZOX_LOGIN_TIMER::Login)->start(10); }

void CLoginCore::Shutdown()
{
    if (m_bShutDown)
        return;
    m_bShutDown = true;
    // The logout when registered; the timers.
    m_session->OnDestroy();
    // The cache, then the vehicle link, then the user link.
    m_session->SetCache(nullptr);
    m_cache.reset();
    m_cmsLink.reset();
    m_uapLink.reset();
    // The network stops before the media libraries.
    if (m_services.netStop)
        m_services.netStop();
    if (m_bMediaStarted && m_services.mediaExit)
        m_services.mediaExit();
    m_bMediaStarted = false;
    // The configuration, then the log.
    if (m_bOwnsConfig) {
        delete g_pSystemConfig;
        g_pSystemConfig = nullptr;
        m_bOwnsConfig = false;
    }
    CloseLogFile();
}

QTimer *CLoginCore::Timer(EN_ZOX_LOGIN_TIMER timer) const
{
    const int i = int(timer);
    return i >= 0 && i < kLoginTimerCount ? m_timers[i] : nullptr;
}

void CLoginCore::OnNetLogin(const QByteArray &datagram)
{
    m_session->OnLoginMessage(reinterpret_cast<const uint8_t *>(datagram.constData()), std::size_t(datagram.size()));
}

void CLoginCore::OnNetNotify(const QByteArray &datagram)
{
    m_session->OnNotifyMessage(reinterpret_cast<const uint8_t *>(datagram.constData()),
                               std::size_t(datagram.size()));
}

void CLoginCore::OnCmsStatusReady()
{
    // In every state: the device states go into whatever the cache holds.
    if (m_cmsLink)
        m_cmsLink->ApplyDeviceStatus();
}

void CLoginCore::customEvent(QEvent *event)
{
    const CWindowMessage *m = CWindowMessage::From(event);
    if (!m) {
        QObject::customEvent(event);
        return;
    }
    switch (m->message) {
    case WM_NET_LOGIN:
        OnNetLogin(m->data);
        break;
    case WM_NET_NOTIFY:
        OnNetNotify(m->data);
        break;
    case WM_UAP_USERS_READY:
        OnUapUsersReady();
        break;
    case WM_CMS_VEHICLES_READY:
        OnCmsVehiclesReady();
        break;
    case WM_CMS_STATUS_READY:
        OnCmsStatusReady();
        break;
    default:
        break;
    }
    // The datagram's bytes go with the message.
}

// ---------------------------------------------------------------- ILoginEnvironment

int CLoginCore::SendUdp(const uint8_t *data, std::size_t length)
{
    return m_services.sendUdp ? m_services.sendUdp(data, length) : -255;
}

void CLoginCore::SendUdpReply(const uint8_t *data, std::size_t length, const char *sentLine, const char *failedLine)
{
    if (m_services.sendUdpReply)
        m_services.sendUdpReply(data, length, sentLine, failedLine);
    else
        ILoginEnvironment::SendUdpReply(data, length, sentLine, failedLine);
}

void CLoginCore::StartTimer(EN_ZOX_LOGIN_TIMER timer, int periodMs)
{
    QTimer *t = Timer(timer);
    if (!t)
        return;
    // A period of 0 never fires (a QTimer of 0 would fire continuously).
    if (periodMs <= 0) {
        t->stop();
        return;
    }
    t->start(periodMs);
}

void CLoginCore::StopTimer(EN_ZOX_LOGIN_TIMER timer)
{
    if (QTimer *t = Timer(timer))
        t->stop();
}

void CLoginCore::SleepMs(int ms)
{
    if (m_services.sleepMs)
        m_services.sleepMs(ms);
    else
        QThread::msleep(unsigned(ms));
}
