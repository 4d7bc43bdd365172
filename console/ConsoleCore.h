#pragma once
// The console's core: one window-free object, created by the program entry before its
// windows, that owns the login core (core services, server session, cache, platform
// links) and the dispatch engines (the dispatch-line table, the handling of the
// call-signalling and video-push datagrams, the call operations) and receives those
// datagrams from the message bus. The windows are its views: they subscribe to its
// events (the signals below) and call its commands (AnswerCallAlert, the operations).
// What the engines still ask of the running windows (a free tile of the video wall, the
// user picker of the operations) reaches them through the views the main window
// attaches.
// User-interface thread only.
#include <QByteArray>

class CWindowMessage;
class IMainListCache;
#include <QObject>
#include <QPointer>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "console/ConsoleVideo.h"
#include "core/LoginCore.h"
#include "dispatch/CallOperations.h"
#include "dispatch/DispatchLineTable.h"
#include "dispatch/IncomingSignalling.h"

// What the incoming-call handling asks of the windows that cannot be an event: the link
// and the one answer only the windows hold (a free tile); and the Forward tool's pickers
// of the video engines.
class IConsoleViews : public IVideoPickers {
public:
    virtual ~IConsoleViews() = default;
    virtual IDispatchSessionHost &SessionHost() = 0;
    virtual IDispatchTile *GetFreeVideoWindow() = 0;
};

class CConsoleCore : public QObject, private IIncomingCallHost {
    Q_OBJECT
public:
    explicit CConsoleCore(QObject *parent = nullptr);
    ~CConsoleCore() override;

    // The login core with the services of this build (throws as CLoginCore does); it
    // lives until the console core goes, after the dispatch engines.
    CLoginCore &StartLogin(const ST_ZOX_LOGIN_SERVICES &services);
    // The same with the network layer and the media libraries left for the login core's
    // StartNetwork().
    CLoginCore &StartLogin(const ST_ZOX_LOGIN_SERVICES &services, CLoginCore::NetworkLater later);
    CLoginCore *Login() const { return m_login.get(); }

    // The server-data cache the lists, the selection and the engines read (null: only
    // the two fixed groups). Not owned.
    void SetListCache(IMainListCache *cache);
    IMainListCache *ListCache() const { return m_listCache; }

    // --- What the windows ask of the login and the links ---
    // Whether the console is logged in (login state 13).
    bool IsRunning() const;
    // The console's own priority level as the login told it (8 before).
    uint8_t OwnPriority() const;
    // Whether the messaging bridge has a registered chat peer.
    bool IsBridgeReady() const;
    // Tests stand in for the login state and the bridge (empty: the real ones).
    void SetRunningTest(std::function<bool()> test) { m_runningTest = std::move(test); }
    void SetBridgeReadyTest(std::function<bool()> test) { m_bridgeTest = std::move(test); }
    // The line table follows this login's user state notices (once per login core).
    void FollowLogin(CLoginCore &login);
    // The user state notices for the dispatch lines (nothing while no lines exist).
    void OnUserLeftLine(const std::string &number, uint8_t regState, const std::string &lineCallRef,
                        uint32_t callState);
    void OnUserSessionEvent(const ST_ZOX_SYSTEM_USER &user);

    // The windows' side of the engines. Attaching creates the line table and the
    // incoming-call handling; detaching drops every session without a release and frees
    // the engines, before the views go with their window.
    void AttachViews(IDispatchLineHost &lineHost, IConsoleViews &views);
    void DetachViews();
    bool HasViews() const { return m_views != nullptr; }
    // The call operations: created when their host is attached (while views are).
    void AttachOperationsHost(ICallOperationsHost &host);
    bool HasOperations() const { return m_ops != nullptr; }

    CDispatchLineTable &Lines() override { return *m_lines; }
    CIncomingSignalling &Incoming() { return *m_incoming; }
    CCallOperations &Operations() { return *m_ops; }

    // --- Video: the RTSP client, forwarding, the record tool, the conference audio
    // (created with the views, freed before them) ---
    CConsoleVideo &Video() { return *m_video; }

    // The call-signalling and video-push datagrams come to the core from now on.
    void SubscribeDatagrams();

    // --- Commands ---
    void OnNetCall(const QByteArray &datagram);
    void OnNetVideoPush(const QByteArray &datagram);
    // The messages the engines post to the user-interface thread: the two datagram
    // families and the talk bursts (with the speaker text they carry). Others: false.
    bool OnWindowMessage(const CWindowMessage &message);
    // The decoded size of a call's video (handed over from a media thread).
    void OnVideoSize(int32_t instance, uint32_t width, uint32_t height);
    // The dispatcher's answer to the incoming-call alert: 1 answer, else decline.
    void AnswerCallAlert(int32_t callId, int result);
    bool IsCallAlertOpen() const { return m_incoming && m_incoming->IsCallAlertOpen(); }
    // The dispatcher answered or declined the video-push alert of this user.
    void CloseVpAlert(const std::string &number);

signals:
    // An incoming call rings: its alert opens (the call's instance number, the caller,
    // the kind of call). The answer comes back as AnswerCallAlert.
    void callAlertOpened(int32_t callId, const std::string &number, int32_t kind);
    // The call ended while alerting: its alert closes without an answer.
    void callAlertDismissed(int32_t callId);
    // The status panes show a call of this kind with this object text.
    void callStatusShown(int32_t kind, const std::string &object);
    // The speaker pane's text and the map page's speaker.
    void speakerTextChanged(const std::string &text);
    void mapSpeakerSet(const std::string &name);
    void mapSpeakerUnset();
    // The lines changed: the quick actions' enabling is to be read again.
    void operateButtonsStale();
    // A video push waits for the dispatcher: its alert opens. The answer comes back as
    // CloseVpAlert; vpAlertRemoved closes it when the server withdraws the push.
    void vpAlertAdded(const std::string &number, const std::string &displayName, uint32_t sourceId,
                      uint32_t destinationId);
    void vpAlertRemoved(const std::string &number);

    // --- The call operations' events (their speaker text and stale quick actions come
    // as speakerTextChanged and operateButtonsStale; a chat goes to the bridge here) ---
    // The status panes show a call of this kind with this object and speaker text.
    void dispatchStatusShown(int32_t kind, const std::string &object, const std::string &speaker);
    // The add-to menu of "Join..." (empty: emptied, not shown).
    void addToMenuShown(const std::vector<ST_ZOX_ADDTO_ITEM> &items);
    // The call progress panel: shown with a number, its text and button mode (below 0:
    // the text alone), hidden.
    void callProgressShown(const std::string &number);
    void callProgressStatusChanged(const std::string &text, int32_t buttonMode);
    void callProgressHidden();

protected:
    void customEvent(QEvent *event) override;

private:
    // IIncomingCallHost: the link and a free tile from the views, the video-call duties
    // from the engines; the handling's events are passed on (ConnectIncoming).
    IDispatchSessionHost &SessionHost() override { return m_views->SessionHost(); }
    IDispatchTile *GetFreeVideoWindow() override { return m_views->GetFreeVideoWindow(); }
    bool IsVideoEnabled() const override;
    void SetupVideoConfAudio() override;
    void HangupVideoCalls() override;
    void ConnectIncoming();

    std::unique_ptr<CLoginCore> m_login;
    QPointer<CLoginSession> m_followed; // the session whose notices the lines follow
    IConsoleViews *m_views = nullptr;
    std::unique_ptr<CDispatchLineTable> m_lines;
    std::unique_ptr<CIncomingSignalling> m_incoming;
    std::unique_ptr<CCallOperations> m_ops;
    std::unique_ptr<CConsoleVideo> m_video;
    IMainListCache *m_listCache = nullptr;
    std::function<bool()> m_runningTest;
    std::function<bool()> m_bridgeTest;
};
