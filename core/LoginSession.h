#pragma once
// The console's session with the dispatch server: registration and authentication,
// the line configuration, the group and user download into the cache, the platform
// steps, heartbeats, the restart paths and the server's notices. A state machine on
// the user-interface thread, driven by datagrams (family 0x5001 and 0x5003), timer
// ticks and the platform links' results; it owns no window and no timer itself. What it
// has to say to the windows are its events (the signals below); the link, the timers
// and the platform links are ILoginEnvironment, the cache ILoginCache, and the two
// fields only the login window holds ILoginHost.
#include <QObject>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <utility>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "core/Edition.h"
#include "core/LoginCache.h"
#include "core/LoginEnvironment.h"
#include "core/LoginHost.h"
#include "core/ZoxCacheRecords.h"

// Login states.
enum EN_ZOX_LOGIN_STATE : uint8_t {
    kLoginIdle = 0,
    kLoginRegisterSent = 1,
    kLoginAuthSent = 2,
    kLoginRegistered = 3,
    kLoginLines = 5,
    kLoginGroups = 6,
    kLoginUsers = 7,
#ifdef ZOX_EDITION_CN
    // No user-platform step in this build: its value is never entered.
    kLoginUapSync = 8,
    kLoginCmsSync = 9,
    kLoginRunning = 12,
#else
    kLoginUapSync = 9,
    kLoginCmsSync = 10,
    kLoginRunning = 13,
#endif
};

// Settings the session reads (from the configuration).
struct ST_ZOX_LOGIN_SETTINGS {
    uint32_t localRegIpAddr = 0; // network order
    uint16_t localUdpPort = 8888;
    int hbIntervalMs = 0;
    int heartbeat = 0; // restart when a heartbeat goes unanswered
    bool videoEnabled = false;
    bool uapEnabled = false;
    bool cmsEnabled = false;
};

class CLoginSession : public QObject {
    Q_OBJECT
public:
    static constexpr int kStepTimeoutMs = 30000;
    static constexpr int kRetryMs = zox::edition::kLoginRetryMs;
    // With the restart option on, a heartbeat must have stayed unanswered through this
    // long (two re-send periods: three tries, as the default 12 s period gives) before a
    // tick restarts the console.
    static constexpr int kHeartbeatLossMs = 2 * kRetryMs;
    static constexpr int kCmsPollMs = 120000;
    static constexpr int kRegisterPauseMs = 1000;
    static constexpr std::size_t kMaxLines = 19;
    // The downloaded lists are written behind: a batch (one transaction) is handed to the
    // cache once it holds this many rows, at most kListBatchesInFlight at a time, and
    // the rest at the end of a step; the login goes on once every batch is stored.
    static constexpr std::size_t kListBatchRows = 4000;
    static constexpr std::size_t kListBatchesInFlight = 2;
    static constexpr uint32_t kMaxGroupsPerPage = 16;
    // The copies of one page's request whose answers are still taken (a re-send period
    // within the step's limit makes at most seven).
    static constexpr std::size_t kMaxListRequestCopies = 16;

    CLoginSession(ILoginEnvironment &env, ILoginCache *cache, const ST_ZOX_LOGIN_SETTINGS &settings,
                  QObject *parent = nullptr);

    // The login window's fields; without one both read as empty.
    void SetHost(ILoginHost *host) { m_pHost = host; }

    // The login window answers every "Error" box with OnErrorBoxClosed once the box is
    // dismissed. Without a window nobody does: a box then counts as dismissed as soon
    // as it is reported, so the session never waits for one that no window shows.
    void SetErrorBoxesAnswered(bool answered) { m_bErrorBoxesAnswered = answered; }
    // An "Error" box was dismissed: the step that waited for it runs now.
    void OnErrorBoxClosed();

    // Start-up results (the program entry's duties).
    void SetInitialised(bool initialised) { m_bInitialised = initialised; }
    bool IsInitialised() const { return m_bInitialised; }
    void SetCmsStartResult(int result) { m_nCmsStartResult = result; }
    void SetCache(ILoginCache *cache) { m_pCache = cache; }

    // Form handlers.
    void OnReqFieldChange();
    void OnBtnOkClick();
    void OnBtnCancelClick();
    void OnLoginTimerOut();
    void OnRetryTimerOut();
    void OnHeartbeatTimerOut();
    void OnCmsPollTimerOut();
    void OnUapSyncDone();
    void OnCmsSyncDone();
    // The destroy duties: the logout when registered, timers stopped.
    void OnDestroy();

    // Datagrams of the two families (the caller keeps the bytes).
    void OnLoginMessage(const uint8_t *data, std::size_t length);
    void OnNotifyMessage(const uint8_t *data, std::size_t length);

    uint8_t GetLoginState() const { return c_nLoginState; }
    bool IsRunning() const { return c_nLoginState == kLoginRunning; }
    uint8_t GetPriority() const { return m_byPriority; }
    uint32_t GetSequence() const { return m_nSequence; }
    bool IsHeartbeatAnswered() const { return m_bHeartbeatAnswered; }
    bool IsLineUser(const std::string &lineNumber, const std::string &callRef) const;

    // The console's lines as proposed at the last registration.
    static std::vector<ST_ZOX_SYSTEM_LINE> &SystemLines();

    // Senders (public for the window's destroy duties and the tests).
    int SendRegister(uint32_t type);
    int SendHeartbeat();
    int SendAuthResponse();
    void ResetLogin();

    // The login state; other subsystems read it, the messaging bridge on its own thread.
    std::atomic<uint8_t> c_nLoginState{kLoginIdle};

signals:
    // The login window: its fields, its two buttons, shown or hidden, closed (which
    // ends the program).
    void fieldsEnabled(bool enabled);
    void loginButtonEnabled(bool enabled);
    void cancelButtonEnabled(bool enabled);
    void loginWindowShown(bool show);
    void loginWindowClosing();
    // The "Error" box with this text. The session never waits in a loop of its own for
    // the box: it goes on at once, or, where its next step belongs after the box (a
    // refused registration, the server's reset), once OnErrorBoxClosed says the box is
    // gone. A close asked for while the box is open waits for the box instead.
    void errorReported(const std::string &text);
    // The splash window.
    void splashShown(bool show);
    void splashTextChanged(const std::string &text);
    // The main window's duties: hidden; its destroy duties (hot keys, sessions dropped
    // without a release, RTSP client); the login completed (RTSP client, dispatch lines,
    // lists, shown, map window).
    void mainWindowHidden();
    void mainWindowTornDown();
    void mainWindowStarted();
    // The user state notices for the dispatch lines.
    void userLeftLine(const std::string &number, uint8_t regState, const std::string &lineCallRef,
                      uint32_t callState);
    void userSessionEvent(const ST_ZOX_SYSTEM_USER &user);

private:
    uint32_t NextSequence() { return ++m_nSequence; }
    void SetSplashText(const std::string &text) { emit splashTextChanged(text); }
    void Arm(EN_ZOX_LOGIN_TIMER timer, int ms)
    {
        m_timerOn[int(timer)] = ms > 0;
        m_env.StartTimer(timer, ms);
    }
    void Stop(EN_ZOX_LOGIN_TIMER timer)
    {
        m_timerOn[int(timer)] = false;
        m_env.StopTimer(timer);
    }
    bool Armed(EN_ZOX_LOGIN_TIMER timer) const { return m_timerOn[int(timer)]; }
    std::string AccountField() const { return m_pHost ? m_pHost->GetAccountField() : std::string(); }
    std::string PasswordField() const { return m_pHost ? m_pHost->GetPasswordField() : std::string(); }
    // The timers of a login step: the time limit and, where the build re-sends every
    // step, the re-send.
    void ArmStepTimers();
    void StopStepTimers();
    // The re-send timer repeats the request of the step the login waits in (not the
    // heartbeat).
    bool RetryResendsStep() const;
    void FailList(const char *boxText);
    // What runs once a box is dismissed.
    enum class EN_AFTER_BOX : uint8_t { Nothing, ResetLogin, Restart };
    // Reports the "Error" box; `then` runs when it is dismissed (at once without a
    // window that answers it).
    void ReportError(const char *text, EN_AFTER_BOX then = EN_AFTER_BOX::Nothing);

    void OnHeartbeatResponse(const uint8_t *d, std::size_t n);
    void OnAuthRequest(const uint8_t *d, std::size_t n);
    void OnRegisterResponse(const uint8_t *d, std::size_t n);
    void OnServerReset(const uint8_t *d, std::size_t n);

    void AddSystemLines();
    int SendLineConfig();
    void StartLineStep();
    void OnLineConfigResponse(const uint8_t *d, std::size_t n);
    int RequestGroupList(uint32_t startIndex);
    void OnGroupListResponse(const uint8_t *d, std::size_t n);
    int RequestUserList(uint32_t startIndex);
    void OnUserListResponse(const uint8_t *d, std::size_t n);
    void OnUserStateNotify(const uint8_t *d, std::size_t n);
    void OnLineServiceNotify(const uint8_t *d, std::size_t n);
    void OnOpNotify(const uint8_t *d, std::size_t n);

    // Hands the kept rows to the cache, to be written behind while the next pages come:
    // a full batch while the step goes on (when fewer than kListBatchesInFlight are
    // still being written), everything kept at the end of a step.
    void WriteListsBehind(bool stepEnd);
    // A batch written (0) or refused: a refusal ends the login with the list's message;
    // once the users' step ended and every batch is stored the login goes on.
    void OnListBatchWritten(int rc, std::size_t groups, std::size_t users, std::size_t members);
    void ClearPendingLists();
    // A state notice for a user whose row is downloaded and not yet stored: applied to
    // that row (true), and for a row being written, written again once it is stored.
    bool ApplyNoticeToPending(const std::string &number, const ST_ZOX_SYSTEM_USER &notice);

    void SyncPlatforms();
    void FinishLogin();

    ILoginEnvironment &m_env;
    ILoginHost *m_pHost = nullptr;
    ILoginCache *m_pCache;
    ST_ZOX_LOGIN_SETTINGS m_settings;
    bool m_bInitialised = false;
    int m_nCmsStartResult = 0;
    bool m_bErrorBoxesAnswered = false;
    // The step waiting for the open box (one at most: while it waits nothing else of the
    // session reports a box).
    EN_AFTER_BOX m_afterBox = EN_AFTER_BOX::Nothing;
    bool m_bHeartbeatAnswered = false;
    // Ticks that found the latest heartbeat unanswered.
    int m_nUnansweredTicks = 0;
    // Which of the timers this session armed and has not stopped (they repeat until stopped).
    bool m_timerOn[kLoginTimerCount] = {};
    uint32_t m_nSequence = 0;
    uint8_t m_byPriority = 8;
    std::string m_strAccount;
    std::string m_strPassword;
    // The auth response as built on receipt of the auth request, re-sent unchanged
    // (where the build re-sends every step).
    std::vector<uint8_t> m_authResponse;
    uint32_t m_nGroupStart = 0;
    uint32_t m_nUserStart = 0;
    // The user numbers stored by the running user list download.
    std::unordered_set<std::string> m_listedUsers;
    // Rows downloaded and not yet handed to the cache (see kListBatchRows).
    ST_ZOX_LIST_BATCH m_pending;
    std::unordered_map<std::string, std::size_t> m_pendingUserIndex;
    // Batches handed to the cache and not yet stored, oldest first, with their users as
    // handed (state notices that arrive meanwhile change them here).
    struct InFlightBatch {
        uint64_t seq = 0;
        bool groups = false;
        std::vector<ST_ZOX_SYSTEM_USER> users;
        std::vector<std::size_t> noticed; // users changed by a notice since
    };
    std::deque<InFlightBatch> m_inFlight;
    // User number -> (batch, index of its row there) of the latest batch holding it.
    std::unordered_map<std::string, std::pair<uint64_t, std::size_t>> m_inFlightUsers;
    uint64_t m_batchSeq = 0;
    // The users' step has ended: the login goes on once the last batch is stored.
    bool m_listsComplete = false;
    // Counts the list downloads: a batch's answer for an ended one is ignored.
    unsigned m_listGeneration = 0;
    // Expires with the session (a batch's answer after it is dropped).
    std::shared_ptr<int> m_alive = std::make_shared<int>(0);
    // Sender references of the requests sent for the pending list page (the first and
    // its re-sends): an answer to any of them is taken, once. Asking for another page
    // forgets them, so a late duplicate of an answer already taken is ignored.
    std::vector<uint32_t> m_listRequestRefs;
    uint32_t NewListRequestRef(bool samePage);
    bool TakeListAnswer(uint32_t receiverRef);
};
