#pragma once
// The login core: the window-free owner of the core services and of the session with
// the dispatch server. It creates the configuration, opens the log, starts the network
// layer and the media libraries, owns the login session (CLoginSession) and its four
// timers, the server-data cache and the two platform links, and is the receiver of the
// registration and notice datagrams and of the platform links' results. It takes all of
// it down again, in a fixed order, at its shut-down.
//
// The login window is its view: it subscribes to the session's events (Session()'s
// signals), answers the two fields (ILoginHost) and calls the commands below. Nothing
// here waits on a window. User-interface thread only.
#include <QByteArray>
#include <QObject>

#include <memory>
#include <string>

#include "core/LoginEnvironment.h"
#include "core/LoginServices.h"
#include "core/LoginSession.h"

class QTimer;

class CLoginCore : public QObject, private ILoginEnvironment {
    Q_OBJECT
public:
    // Creates the configuration when none exists (throws EConvertError for a number
    // that does not convert), opens the log when asked for (throws EConfigError when it
    // cannot be written), starts the network layer and, after it, the media libraries,
    // and subscribes to the two datagram messages.
    explicit CLoginCore(const ST_ZOX_LOGIN_SERVICES &services, QObject *parent = nullptr);
    // The same with the network layer and the media libraries left for StartNetwork()
    // (the configuration and the log only, both quick): the program's start shows its
    // first window in between, so the dispatcher sees it before the slow part.
    struct NetworkLater {};
    CLoginCore(const ST_ZOX_LOGIN_SERVICES &services, NetworkLater, QObject *parent = nullptr);
    ~CLoginCore() override;

    // Starts the network layer and, after it, the media libraries, and subscribes to the
    // two datagram messages; once (the plain constructor has done it already).
    void StartNetwork();
    // The cache and the platform links, only when the console initialised.
    void CreateServices();
    // The first tick of the login timer, 10 ms from now.
    void StartFirstTick();
    // The shut-down duties (also run by the destructor, once): the logout when
    // registered, the timers, the cache, the vehicle link, the user link, the network,
    // the media libraries, the configuration, the log.
    void Shutdown();
    bool IsShutDown() const { return m_bShutDown; }
    void OpenLog();

    CLoginSession &Session() { return *m_session; }
    uint8_t GetLoginState() const { return m_session->GetLoginState(); }
    bool IsRunning() const { return m_session->IsRunning(); }
    bool IsLineUser(const std::string &lineNumber, const std::string &callRef) const
    {
        return m_session->IsLineUser(lineNumber, callRef);
    }
    uint8_t GetPriority() const { return m_session->GetPriority(); }
    bool IsInitialised() const { return m_bInitialised; }
    int GetNetResult() const { return m_nNetResult; }
    QTimer *Timer(EN_ZOX_LOGIN_TIMER timer) const;

    // --- Commands ---
    // The two datagram messages.
    void OnNetLogin(const QByteArray &datagram);
    void OnNetNotify(const QByteArray &datagram);
    // The platform links' results.
    void OnUapUsersReady() { m_session->OnUapSyncDone(); }
    void OnCmsVehiclesReady() { m_session->OnCmsSyncDone(); }
    void OnCmsStatusReady();
    // The login window's buttons and fields.
    void OnBtnOkClick() { m_session->OnBtnOkClick(); }
    void OnBtnCancelClick() { m_session->OnBtnCancelClick(); }
    void OnReqFieldChange() { m_session->OnReqFieldChange(); }

protected:
    void customEvent(QEvent *event) override;

private:
    // ILoginEnvironment
    int SendUdp(const uint8_t *data, std::size_t length) override;
    void SendUdpReply(const uint8_t *data, std::size_t length, const char *sentLine, const char *failedLine) override;
    void StartTimer(EN_ZOX_LOGIN_TIMER timer, int periodMs) override;
    void StopTimer(EN_ZOX_LOGIN_TIMER timer) override;
    void SleepMs(int ms) override;
    ILoginPlatformLink *UapLink() override { return m_uapLink.get(); }
    ILoginPlatformLink *CmsLink() override { return m_cmsLink.get(); }

    ST_ZOX_LOGIN_SERVICES m_services;
    std::unique_ptr<CLoginSession> m_session;
    std::unique_ptr<ILoginCache> m_cache;
    std::unique_ptr<ILoginPlatformLink> m_cmsLink;
    std::unique_ptr<ILoginPlatformLink> m_uapLink;
    QTimer *m_timers[kLoginTimerCount] = {};
    bool m_bInitialised = false;
    bool m_bMediaStarted = false;
    bool m_bShutDown = false;
    bool m_bNetworkStarted = false;
    bool m_bOwnsConfig = false;
    int m_nNetResult = -1;
};

// The one login core; empty while none exists. The messaging bridge and the dispatch
// lines read the login state through it.
extern CLoginCore *g_pLoginCore;
