#pragma once
// The console's handling of the datagrams of the call-signalling and video-push
// families that the dispatch server sends it: incoming setups (with the alert and the
// answer), the answers to its own requests, releases in both directions, the video-push
// notices, and the speaker pane's texts of the talk bursts. It keeps what it has opened
// (the incoming-call alert, the pending video pushes) and tells the windows through its
// signals; their answers come back as commands (OnCallAlertAnswer, OnVpAlertClosed).
// What it asks of its surroundings goes through IIncomingCallHost.
// User-interface thread only.
#include <QObject>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "dispatch/DispatchLineTable.h"
#include "dispatch/DispatchSession.h"
#include "host/MessageNumbers.h"

// The operation text of a conference's add-member request (the modify response that
// answers a line carrying it adds the member).
inline constexpr const char *kAddMemberOperation = "语音调度: 调度台 添加会议成员";

// What the incoming-call handling asks of the running console: the lines and the link,
// a free tile and the video setting; and the two video-call duties of the other engines
// (the conference audio channel, hanging up the video calls) whose effect it relies on
// at once.
class IIncomingCallHost {
public:
    virtual ~IIncomingCallHost() = default;
    virtual CDispatchLineTable &Lines() = 0;
    virtual IDispatchSessionHost &SessionHost() = 0;
    // A free tile of the video wall; null when none.
    virtual IDispatchTile *GetFreeVideoWindow() = 0;
    virtual bool IsVideoEnabled() const = 0;
    // Opens the conference audio channel that goes with an answered video call.
    virtual void SetupVideoConfAudio() = 0;
    // Hangs up every video call (a released call carried the conference audio); it may
    // free the session being released.
    virtual void HangupVideoCalls() = 0;
};

// The speaker pane's text for a talk-burst message; false for a message it does not show.
bool SpeakerPaneText(uint32_t message, uintptr_t wParam, const std::string &speaker, std::string &text);

class CIncomingSignalling : public QObject {
    Q_OBJECT
public:
    explicit CIncomingSignalling(IIncomingCallHost &host) : m_host(host) {}

    // A datagram of each family, dispatched by its code; unknown codes are ignored.
    void OnNetCall(const uint8_t *data, std::size_t length);
    void OnNetVideoPush(const uint8_t *data, std::size_t length);

    void OnSetupRequest(const uint8_t *data, std::size_t length);
    void OnSetupResponse(const uint8_t *data, std::size_t length);
    void OnJoinResponse(const uint8_t *data, std::size_t length);
    void OnModifyResponse(const uint8_t *data, std::size_t length);
    void OnReleaseRequest(const uint8_t *data, std::size_t length);
    void OnReleaseResponse(const uint8_t *data, std::size_t length);
    void OnVpNotifyRequest(const uint8_t *data, std::size_t length);
    void OnVpSetupResponse(const uint8_t *data, std::size_t length);
    void OnVpReleaseRequest(const uint8_t *data, std::size_t length);
    void OnVpReleaseResponse(const uint8_t *data, std::size_t length);

    // The dispatcher's answer to the alert of the call with this instance number: 1
    // answers, anything else (decline, time-out) refuses. An answer for a call that is no
    // longer alerting (released meanwhile, or its alert dismissed) is ignored.
    void OnCallAlertAnswer(int32_t callId, int result);
    // Whether the incoming-call alert is open, and the instance number of its call (-1 none).
    bool IsCallAlertOpen() const { return m_alertingInstance >= 0; }
    int32_t CallAlertId() const { return m_alertingInstance; }

    // The dispatcher answered or declined the video-push alert of this user (or its
    // countdown ran out): it no longer counts as pending.
    void OnVpAlertClosed(const std::string &number);
    bool IsVpAlertShown(const std::string &number) const;
    int VpAlertCount() const { return int(m_vpAlerts.size()); }

    // Answers the ringing call of a line: 0, -1 no line or session, -2 not ringing,
    // -3 no free tile for a video call, -4 the media did not open, -5 the answer failed.
    int AnswerCall(ST_ZOX_DISPATCH_LINE_INFO *line);
    void SendStopVpNotify(uint32_t sourceId, uint32_t destinationId, const std::string &number);

    // A talk-burst window message (WM_TBCP_*) with the speaker text it carries.
    void OnTalkBurst(uint32_t message, uintptr_t wParam, const std::string &speaker);

signals:
    // An incoming call rings: its alert opens (the call's instance number, the caller,
    // the kind of call). The answer comes back as OnCallAlertAnswer.
    void callAlertOpened(int32_t callId, const std::string &number, int32_t kind);
    // The call ended while alerting: its alert closes without an answer.
    void callAlertDismissed(int32_t callId);
    // The incoming ring tone starts and stops.
    void ringInStarted();
    void ringInStopped();
    // The status panes show a call of this kind with this object text.
    void callStatusShown(int32_t kind, const std::string &object);
    // The lines changed: the quick actions' enabling is to be read again.
    void operateButtonsStale();
    // A video push waits for the dispatcher: its alert opens, announced by the complete
    // sound just before. The answer comes back as OnVpAlertClosed.
    void completeSoundRequested();
    void vpAlertAdded(const std::string &number, const std::string &displayName, uint32_t sourceId,
                      uint32_t destinationId);
    // The server withdrew the push: its alert closes without an answer.
    void vpAlertRemoved(const std::string &number);
    // The speaker pane's text and the map page's speaker.
    void speakerTextChanged(const std::string &text);
    void mapSpeakerSet(const std::string &name);
    void mapSpeakerUnset();

private:
    int Send(const std::vector<uint8_t> &bytes);
    void RefuseSetup(const DispatchMessageHeader &request, uint8_t result);
    void ReleaseOrDestroy(CDispatchSession *session);

    IIncomingCallHost &m_host;
    // The instance number of the call whose alert is open; -1 none.
    int32_t m_alertingInstance = -1;
    // The users whose video-push alerts are open, oldest first (one each).
    std::vector<std::string> m_vpAlerts;
};
