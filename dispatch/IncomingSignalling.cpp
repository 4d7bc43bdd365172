/*
 * Turns datagrams from the dispatch server into line-table changes, outgoing replies and Qt
 * signals for the console. OnNetCall and OnNetVideoPush read the message type at byte offset 4 and
 * route each datagram to one handler of the call-signalling or video-push family. Each handler
 * checks the length against its layout, reads the header, and finds its session or line by the
 * instance carried in the receiver reference. An incoming setup opens an alert and returns, and
 * the answer comes back later through OnCallAlertAnswer, matched by m_alertingInstance. Video-push
 * alerts are tracked by user number in m_vpAlerts.
 */
#include "dispatch/IncomingSignalling.h"

#include <algorithm>

#include "core/EditionText.h"
#include "core/Log.h"
#include "core/RateLimitedLog.h"
#include "core/NumberUtils.h"
#include "dispatch/CallMessages.h"
#include "dispatch/SessionlessMessages.h"

using namespace zox::call;

namespace {

// Reads four bytes as a big-endian value: the bytes 00 00 01 02 give 0x102, that is 258. There is
// no bounds check, so each caller has already made sure the four bytes are there.
uint32_t Be32(const uint8_t *p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }

// Read's return value is not checked. Every caller has already compared the length with the
// message's layout.
DispatchMessageHeader Header(const uint8_t *data, std::size_t length)
{
    DispatchMessageHeader h;
    DispatchMessageHeader::Read(data, length, h);
    return h;
}

// The session an answer of the call-signalling family is about.
int32_t CallInstance(const DispatchMessageHeader &h) { return int32_t(h.receiverRef & 0xFFFF); }
// The session an answer of the video-push family is about.
int32_t PushInstance(const DispatchMessageHeader &h) { return int32_t(h.receiverRef); }

// The five actions a line holds while its own setup request waits. OnSetupResponse only matches
// lines whose action is one of these.
bool IsSetupAction(int32_t a)
{
    return a == kActionCall || a == kActionAdHocGroup || a == kActionConference || a == kActionPttPrivate ||
           a == kActionPttGroup;
}

// The four actions a line holds while its join request waits. OnJoinResponse only matches lines
// whose action is one of these.
bool IsJoinAction(int32_t a)
{
    return a == kActionMonitor || a == kActionIntrude || a == kActionForceRelease || a == kActionPttJoinGroup;
}

// Returns the first line, in table order, that passes match and whose session reports the
// instance, or nullptr if none does. Lines without a session are skipped, so a returned line
// always has a non-null session, and the handlers dereference it without a check.
ST_ZOX_DISPATCH_LINE_INFO *FindLine(CDispatchLineTable &table, bool (*match)(const ST_ZOX_DISPATCH_LINE_INFO &),
                                    int32_t instance)
{
    for (const auto &line : table.Lines())
        if (match(*line) && line->session && line->session->IsInstance(instance))
            return line.get();
    return nullptr;
}

// Matches by state and kind rather than by a pending action. Both video-push release handlers use
// it, so a request or answer reaches any busy upload line with that instance.
bool IsUploadLine(const ST_ZOX_DISPATCH_LINE_INFO &l) { return l.IsBusy() && l.kind == kMediaVideoUpload; }

} // namespace

// Returns false for any message that is not a talk-burst state, so the caller emits nothing for
// it. A non-zero wParam picks the monitoring form of the idle text. A taken floor with no known
// speaker shows the plain busy text. Release empties the text.
bool SpeakerPaneText(uint32_t message, uintptr_t wParam, const std::string &speaker, std::string &text)
{
    switch (message) {
    case WM_TBCP_IDLE:
        text = ZoxText(wParam != 0 ? EN_ZOX_TEXT::TalkIdleMonitoring : EN_ZOX_TEXT::TalkIdle);
        return true;
    case WM_TBCP_TAKEN:
        text = speaker.empty() ? std::string(ZoxText(EN_ZOX_TEXT::TalkBusy))
                               : ZoxQTextWith(EN_ZOX_TEXT::TalkTakenBy, QString::fromStdString(speaker)).toStdString();
        return true;
    case WM_TBCP_GRANTED:
        text = ZoxText(EN_ZOX_TEXT::TalkGranted);
        return true;
    case WM_TBCP_DENY:
        text = ZoxText(EN_ZOX_TEXT::TalkDenied);
        return true;
    case WM_TBCP_RELEASE:
        text.clear();
        return true;
    default:
        return false;
    }
}

// The map signal goes out before the text. Idle and release unset the map speaker, and taken sets
// it only when the speaker is known. Granted and deny leave the map alone. The text is always
// emitted, and it is empty on release.
void CIncomingSignalling::OnTalkBurst(uint32_t message, uintptr_t wParam, const std::string &speaker)
{
    std::string text;
    if (!SpeakerPaneText(message, wParam, speaker, text))
        return;
    if (message == WM_TBCP_IDLE || message == WM_TBCP_RELEASE)
        emit mapSpeakerUnset();
    else if (message == WM_TBCP_TAKEN && !speaker.empty())
        emit mapSpeakerSet(speaker);
    emit speakerTextChanged(text);
}

// An empty vector returns -1 without reaching the host, and builders that fail give an empty
// vector. Otherwise the result is SendUdp's own, and callers count only a value above zero as
// sent.
int CIncomingSignalling::Send(const std::vector<uint8_t> &bytes)
{
    if (bytes.empty())
        return -1;
    return m_host.SessionHost().SendUdp(bytes.data(), bytes.size());
}

// Eight bytes are the least that lets the type word at offsets 4..7 be read. Unknown types are
// dropped silently, and each handler then checks the full length of its layout.
void CIncomingSignalling::OnNetCall(const uint8_t *data, std::size_t length)
{
    if (!data || length < 8)
        return;
    switch (Be32(data + 4)) {
    case kSetupRequest:
        return OnSetupRequest(data, length);
    case kSetupResponse:
        return OnSetupResponse(data, length);
    case kModifyResponse:
        return OnModifyResponse(data, length);
    case kReleaseRequest:
        return OnReleaseRequest(data, length);
    case kReleaseResponse:
        return OnReleaseResponse(data, length);
    case kJoinResponse:
        return OnJoinResponse(data, length);
    default:
        return;
    }
}

// Only four video-push types are handled; any other is dropped silently after the same eight-byte
// check.
void CIncomingSignalling::OnNetVideoPush(const uint8_t *data, std::size_t length)
{
    if (!data || length < 8)
        return;
    switch (Be32(data + 4)) {
    case kVpNotify:
        return OnVpNotifyRequest(data, length);
    case kVpSetupResponse:
        return OnVpSetupResponse(data, length);
    case kVpReleaseRequest:
        return OnVpReleaseRequest(data, length);
    case kVpReleaseResponse:
        return OnVpReleaseResponse(data, length);
    default:
        return;
    }
}

void CIncomingSignalling::RefuseSetup(const DispatchMessageHeader &request, uint8_t result)
{
    // The refusal is built from the console's own user id and the request's header and carries the
    // given result. It is logged either way and is never retried.
    if (Send(BuildSetupRefusal(m_host.SessionHost().OwnUserId(), request, result)) > 0)
        WriteDatagramLog("main: send setup response, result(%d).", int(result));
    else
        WriteDatagramLog("main: failed to send setup response, result(%d)!", int(result));
}

// A session still linked to a line goes away with that line's release. A session that no line
// holds is destroyed from the table directly, and operateButtonsStale is emitted.
void CIncomingSignalling::ReleaseOrDestroy(CDispatchSession *session)
{
    CDispatchLineTable &lines = m_host.Lines();
    if (ST_ZOX_DISPATCH_LINE_INFO *line = lines.FindLineBySession(session)) {
        lines.ReleaseLine(line);
    } else {
        lines.DestroySession(session);
        emit operateButtonsStale();
    }
}

// ------------------------------------------------------------------ incoming setup

void CIncomingSignalling::OnSetupRequest(const uint8_t *data, std::size_t length)
{
    // A setup request shorter than the fixed layout is dropped with no reply at all, since none of
    // its fields can be relied on.
    if (length < kSetupRequestLayout.length) {
        WriteDatagramLog("main: setup request received, but incorrect length(%u)!", unsigned(length));
        return;
    }
    const DispatchMessageHeader request = Header(data, length);
    // Only one call alert is handled at a time. A further setup is refused with result 5, the same
    // result a busy line gets.
    if (IsCallAlertOpen()) {
        WriteDatagramLog("main: setup request received, but have a pending call now.");
        return RefuseSetup(request, 5);
    }
    CallMessage m;
    ReadMessage(kSetupRequestLayout, data, length, m); // the fixed part is there
    std::string lineNumber;
    // Filler only is the empty number: it decodes, and no line has it.
    if (DecodeBcdDigits(m.lineNumber.data(), kNumberSize, lineNumber) != 0) {
        WriteDatagramLog("main: setup request received, but line number failed!");
        return RefuseSetup(request, 2);
    }
    CDispatchLineTable &lines = m_host.Lines();
    ST_ZOX_DISPATCH_LINE_INFO *line = lines.FindLineByName(lineNumber);
    if (!line) {
        WriteDatagramLog("main: setup request received, but no line match!");
        return RefuseSetup(request, 2);
    }
    // The named line must be idle and have no pending action of its own; otherwise the setup is
    // refused with result 5.
    if (line->state != kLineIdle || line->action != kActionNone) {
        WriteDatagramLog("main: invalid line state(%d) or action(%d)!", int(line->state), int(line->action));
        return RefuseSetup(request, 5);
    }
    const uint32_t type = m.serviceType;
    int32_t kind;
    // Call, conference and ad-hoc group become a video call when the media code is 1 or 2, and
    // voice for any other code. An incoming group becomes PTT audio. Any other service type is
    // refused with result 2.
    if (type == kServiceCall || type == kServiceConference || type == kServiceAdHocGroup) {
        kind = (m.mediaCode == 1 || m.mediaCode == 2) ? kMediaVideoCall : kMediaVoice;
    } else if (type == kServiceIncomingGroup) {
        kind = kMediaPttAudio;
    } else {
        WriteDatagramLog("main: setup request received, but incorrect service type(%u)!", type);
        return RefuseSetup(request, 2);
    }
    // Only a video call may arrive while some line is already in a call. Voice and PTT setups are
    // refused with 5 in that case.
    if (kind != kMediaVideoCall && lines.IsAnyLineInCall()) {
        WriteDatagramLog("main: setup request received, but now is busy.");
        return RefuseSetup(request, 5);
    }
    // The new session stays in the unique_ptr until it has an instance and has parsed the request
    // itself. If either fails, it is destroyed before it reaches the table and the setup is
    // refused with 2.
    auto owned = std::make_unique<CDispatchSession>(m_host.SessionHost(), type, uint32_t(kind));
    owned->SetLocalParty(line->lineNumber, line->softPhone, 0);
    if (owned->GetInstance() < 0 || owned->OnSetupRequest(data, length) != 0) {
        owned.reset();
        return RefuseSetup(request, 2);
    }

    WriteDatagramLog("main: setup request received.");
    CDispatchSession *session = owned.get();
    // Setup responses carry only the low byte of the service type.
    const uint8_t typeByte = uint8_t(type & 0xFF);
    // Ringing goes out first; the cache read, the line's display, the ring tone and the
    // alert follow.
    session->SendSetupResponse(typeByte, 1);
    session->TakePeerNameFromCache();
    session->SetState(kSessionAlerting);
    // From here the table owns the session. The raw pointer taken above is what the line and the
    // alert use.
    lines.AddSession(std::move(owned));
    line->session = session;
    line->kind = kind;
    line->peer = session->GetFirstMember();
    lines.SetLineState(line, kLineRinging);
    emit ringInStarted();

    // The alert opens and the handler returns: the answer arrives as OnCallAlertAnswer,
    // and datagrams (a release of this call, further setups) are handled meanwhile.
    const int32_t instance = session->GetInstance();
    // Records the one open alert. OnCallAlertAnswer ignores answers for any other id, and
    // OnReleaseRequest resets this to -1 when the caller hangs up first.
    m_alertingInstance = instance;
    emit callAlertOpened(instance, session->GetFirstMember(), kind);
}

void CIncomingSignalling::OnCallAlertAnswer(int32_t callId, int result)
{
    // An answer for an alert that is not open, or any answer while the field is -1, is dropped.
    // The field is reset before any other work, so a second answer with the same id, for example
    // (7, 1) after (7, 0), finds -1 and returns.
    if (callId != m_alertingInstance || callId < 0)
        return;
    m_alertingInstance = -1;
    // The line and the session are found by the instance: a release may have ended the
    // call since the alert opened.
    CDispatchLineTable &lines = m_host.Lines();
    CDispatchSession *session = lines.FindSessionByInstance(callId);
    ST_ZOX_DISPATCH_LINE_INFO *line = session ? lines.FindLineBySession(session) : nullptr;
    // The line must still be ringing and its session still alerting. A release may already have
    // released the line or changed either state.
    if (!line || line->state != kLineRinging || session->GetState() != kSessionAlerting) {
        WriteDatagramLog("main: the incoming call ended while it was alerting.");
        return;
    }
    const int32_t kind = line->kind;
    // Only result 1 accepts. If AnswerCall then fails, or the answer was anything else, the code
    // below runs: the ring stops, a setup response with result 2 goes out and the line is
    // released.
    if (result == 1 && AnswerCall(line) == 0) {
        if (kind == kMediaVideoCall) {
            // The conference audio path is set up only when no busy voice line already holds one
            // with a session. OnSetupResponse runs the same check.
            bool confAudio = false;
            for (const auto &l : lines.Lines())
                confAudio = confAudio || (l->IsBusy() && l->kind == kMediaVoice && l->confAudio && l->session);
            if (!confAudio)
                m_host.SetupVideoConfAudio();
        }
        return;
    }
    emit ringInStopped();
    session->SendSetupResponse(uint8_t(session->GetServiceType() & 0xFF), 2);
    lines.ReleaseLine(line);
}

// Returns 0 on success or a negative step: -1 no line or session, -2 not alerting, -3 no free
// video tile, -4 Open failed, -5 the response was not sent, after which the session is closed
// again.
int CIncomingSignalling::AnswerCall(ST_ZOX_DISPATCH_LINE_INFO *line)
{
    if (!line || !line->session)
        return -1;
    CDispatchSession *session = line->session;
    if (session->GetState() != kSessionAlerting)
        return -2;
    // The ring stops before the later steps, so a failure from -3 on leaves it stopped. The
    // caller's reject path emits ringInStopped a second time.
    emit ringInStopped();
    if (line->kind == kMediaVideoCall) {
        IDispatchTile *tile = m_host.GetFreeVideoWindow();
        if (!tile)
            return -3;
        session->SetVideoWindow(tile);
    }
    if (session->Open() != 0)
        return -4;
    if (session->SendSetupResponse(uint8_t(session->GetServiceType() & 0xFF), 0) != 0) {
        session->Close();
        return -5;
    }
    // The line becomes connected only after the accepting response has been sent. The status text
    // then carries the peer as stored when the alert opened.
    m_host.Lines().SetLineState(line, kLineConnected);
    emit callStatusShown(line->kind, "User\xEF\xBC\x9A" + line->peer);
    return 0;
}

// ------------------------------------------------------------------ answers to own requests

void CIncomingSignalling::OnSetupResponse(const uint8_t *data, std::size_t length)
{
    if (length < kSetupResponseLayout.length) {
        WriteDatagramLog("main: setup response received, but incorrect length(%u)!", unsigned(length));
        return;
    }
    const DispatchMessageHeader h = Header(data, length);
    CDispatchLineTable &lines = m_host.Lines();
    // Matched by the low 16 bits of the receiver reference, among lines whose pending action is a
    // setup.
    ST_ZOX_DISPATCH_LINE_INFO *line =
        FindLine(lines, [](const ST_ZOX_DISPATCH_LINE_INFO &l) { return IsSetupAction(l.action); }, CallInstance(h));
    if (!line) {
        WriteDatagramLog("main: setup response received, but no line match!");
        return;
    }
    // When the result byte at offset 16 is zero, the message carries a list. Its count is at
    // offset 124, and each entry takes 8 bytes after the first 196. A count of 3 needs 196 + 24 =
    // 220 bytes. The sum is 64-bit, so even the largest count cannot wrap.
    if (data[16] == 0) {
        const uint64_t need = 196 + 8 * uint64_t(Be32(data + 124));
        if (length < need) {
            WriteDatagramLog("main: setup response received, but incorrect length(%u)!", unsigned(length));
            return;
        }
    }
    CDispatchSession *session = line->session;
    session->OnSetupResponse(data, length);
    // The session's own parsing decides the outcome. Idle releases the line. Open clears the
    // action and connects the line. Any other state keeps the action pending.
    if (session->GetState() == kSessionIdle) {
        lines.ReleaseLine(line);
    } else if (session->GetState() == kSessionOpen) {
        lines.ClearLineAction(line);
        lines.SetLineState(line, kLineConnected);
        if (session->GetMediaKind() == kMediaVideoCall) {
            bool confAudio = false;
            for (const auto &l : lines.Lines())
                confAudio = confAudio || (l->IsBusy() && l->kind == kMediaVoice && l->confAudio && l->session);
            if (!confAudio)
                m_host.SetupVideoConfAudio();
        }
    }
}

void CIncomingSignalling::OnJoinResponse(const uint8_t *data, std::size_t length)
{
    if (length < kJoinResponseLayout.length) {
        WriteDatagramLog("main: join response received, but incorrect length(%u)!", unsigned(length));
        return;
    }
    // Logs the type word at offset 20 before a line is matched, so unmatched responses are logged
    // too.
    WriteDatagramLog("main: join response received, Type(%u)!", Be32(data + 20));
    const DispatchMessageHeader h = Header(data, length);
    CDispatchLineTable &lines = m_host.Lines();
    ST_ZOX_DISPATCH_LINE_INFO *line =
        FindLine(lines, [](const ST_ZOX_DISPATCH_LINE_INFO &l) { return IsJoinAction(l.action); }, CallInstance(h));
    if (!line) {
        WriteDatagramLog("main: join response received, but no session match(%#x)!", h.receiverRef);
        return;
    }
    if (line->session->OnJoinResponse(data, length) < 0)
        return; // the line's time limit releases it
    // Any state other than open after parsing ends the join: the line is released and the buttons
    // are marked stale.
    if (line->session->GetState() == kSessionOpen) {
        lines.ClearLineAction(line);
        lines.SetLineState(line, kLineConnected);
    } else {
        lines.ReleaseLine(line);
        emit operateButtonsStale();
    }
}

void CIncomingSignalling::OnModifyResponse(const uint8_t *data, std::size_t length)
{
    if (length < kModifyResponseLayout.length) {
        WriteDatagramLog("main: modify response received, but incorrect length(%u)!", unsigned(length));
        return;
    }
    const DispatchMessageHeader h = Header(data, length);
    CDispatchLineTable &lines = m_host.Lines();
    // Matched by instance alone, not by a pending line action. The session may have no line, so
    // line can be null here.
    CDispatchSession *session = lines.FindSessionByInstance(CallInstance(h));
    if (!session) {
        WriteDatagramLog("main: modify response received, but no session match(%#x)!", h.receiverRef);
        return;
    }
    ST_ZOX_DISPATCH_LINE_INFO *line = lines.FindLineBySession(session);
    std::string number, name;
    // Only the number part of the peer name is used, and only when a member is added.
    SplitDisplayName(session->GetPeerName(), number, name);
    const bool addMember = session->GetOperationText() == kAddMemberOperation;
    const int result = data[16];
    // A failed member add on a session that still has no members ends the session. Any other
    // failure only clears the pending action.
    if (result != 0) {
        WriteDatagramLog("main: modify response received, but result(%d) failed!", result);
        if (addMember && session->Members().empty()) {
            ReleaseOrDestroy(session);
        } else {
            lines.ClearLineAction(line);
            emit operateButtonsStale();
        }
        return;
    }
    WriteDatagramLog("main: modify response received, result success.");
    // A successful modify that is not an add ends the session.
    if (!addMember)
        return ReleaseOrDestroy(session);
    session->AddMember(number);
    // Re-applies the line's current state after the member list has grown.
    if (line)
        lines.SetLineState(line, line->state);
    lines.ClearLineAction(line);
    emit operateButtonsStale();
}

// ------------------------------------------------------------------ releases

void CIncomingSignalling::OnReleaseRequest(const uint8_t *data, std::size_t length)
{
    if (length < kReleaseRequestLayout.length) {
        WriteDatagramLog("main: release request received, but incorrect length(%u)!", unsigned(length));
        return;
    }
    const DispatchMessageHeader h = Header(data, length);
    CallMessage m;
    ReadMessage(kReleaseRequestLayout, data, length, m);
    CDispatchLineTable &lines = m_host.Lines();
    // A session is looked up by instance first.
    CDispatchSession *session = lines.FindSessionByInstance(CallInstance(h));
    ST_ZOX_DISPATCH_LINE_INFO *line = session ? lines.FindLineBySession(session) : nullptr;
    // With no session for the instance, the line number in the body is tried. It must decode and
    // be non-empty, and that line's session, if any, is the one released.
    if (!session) {
        std::string lineNumber;
        if (DecodeBcdDigits(m.lineNumber.data(), kNumberSize, lineNumber) == 0 && !lineNumber.empty())
            line = lines.FindLineByName(lineNumber);
        session = line ? line->session : nullptr;
    }
    if (!session) {
        WriteDatagramLog("main: release request received, but no session match(%#x)!", h.receiverRef);
        // Even an unmatched release gets a reply with result 0, built from the request header and
        // its service type.
        if (Send(BuildGenericReleaseResponse(m_host.SessionHost().OwnUserId(), h, m.serviceType)) > 0)
            WriteDatagramLog("main: send release response, result(%d).", 0);
        else
            WriteDatagramLog("main: failed to send release response, result(%d)!", 0);
        return;
    }
    WriteDatagramLog("main: release request received.");
    const int32_t instance = session->GetInstance();
    // A ringing line stops its ring. If its alert is the open one, the alert is dismissed and the
    // field reset, so a late answer is ignored.
    if (line && line->state == kLineRinging) {
        emit ringInStopped();
        if (m_alertingInstance == instance) {
            // The call ends here: its alert closes without an answer.
            m_alertingInstance = -1;
            emit callAlertDismissed(instance);
        }
    }
    // The video flag is read before the session parses the release.
    const bool confAudio = session->HasVideoFlag();
    session->OnReleaseRequest(data, length);
    if (confAudio) {
        // After the video calls are hung up, the session is looked up again by instance. The
        // handler stops if the session is no longer in the table.
        m_host.HangupVideoCalls();
        session = lines.FindSessionByInstance(instance);
        if (!session)
            return;
    }
    ReleaseOrDestroy(session);
}

void CIncomingSignalling::OnReleaseResponse(const uint8_t *data, std::size_t length)
{
    if (length < kReleaseResponseLayout.length) {
        WriteDatagramLog("main: release response received, but incorrect length(%u)!", unsigned(length));
        return;
    }
    WriteDatagramLog("main: release response received, result(%d) and type(%u)!", int(data[16]), Be32(data + 20));
    const DispatchMessageHeader h = Header(data, length);
    CDispatchSession *session = nullptr;
    // Only a session in the releasing state with this instance matches, and the first such session
    // is taken. A response for a session in any other state is ignored.
    for (const auto &s : m_host.Lines().Sessions())
        if (s->IsInstance(CallInstance(h)) && s->GetState() == kSessionReleasing) {
            session = s.get();
            break;
        }
    if (!session) {
        WriteDatagramLog("main: release response received, but no session match(%#x)!", h.receiverRef);
        return;
    }
    session->OnReleaseResponse(data, length);
    ReleaseOrDestroy(session);
}

// ------------------------------------------------------------------ video push

bool CIncomingSignalling::IsVpAlertShown(const std::string &number) const
{
    // A linear search over the shown alerts, compared by number.
    return std::find(m_vpAlerts.begin(), m_vpAlerts.end(), number) != m_vpAlerts.end();
}

// std::erase removes every entry equal to the number, so duplicates would go too.
void CIncomingSignalling::OnVpAlertClosed(const std::string &number) { std::erase(m_vpAlerts, number); }

void CIncomingSignalling::SendStopVpNotify(uint32_t sourceId, uint32_t destinationId, const std::string &number)
{
    // An empty result from the builder is checked here, so the log names the cause instead of Send
    // returning -1.
    const std::vector<uint8_t> stop = BuildStopVpNotify(m_host.SessionHost().OwnUserId(), sourceId, destinationId, number);
    if (stop.empty()) {
        // A number that is not digits has no field to go into.
        WriteDatagramLog("main: stop vp notify request not sent, the user number does not convert!");
        return;
    }
    if (Send(stop) > 0)
        WriteDatagramLog("main: send stop vp notify request");
    else
        WriteDatagramLog("main: failed to send stop vp notify request!");
}

void CIncomingSignalling::OnVpNotifyRequest(const uint8_t *data, std::size_t length)
{
    if (length < kVpNotifyInLayout.length) {
        WriteDatagramLog("main: vp notify request received, but incorrect length(%u) !", unsigned(length));
        return;
    }
    WriteDatagramLog("main: vp notify request received");
    const DispatchMessageHeader h = Header(data, length);
    IDispatchSessionHost &sessions = m_host.SessionHost();
    // The notify response goes out before the body is examined, whatever happens after.
    if (Send(BuildVpNotifyResponse(sessions.OwnUserId(), h)) > 0)
        WriteDatagramLog("main: send vp notify response");
    else
        WriteDatagramLog("main: failed to send vp notify response!");
    CallMessage m;
    ReadMessage(kVpNotifyInLayout, data, length, m);
    const uint32_t kind = m.serviceType;
    // The source id is the instance the notice asks the console to use (bytes 20..23):
    // the upload takes it as its own and the stop notice carries it as the console's
    // reference. The notice's sender reference is the peer's (the destination id).
    const uint32_t sourceId = m.pushInstance;
    const uint32_t destinationId = h.senderRef;
    // Service types 1 and 17 are handled as push requests. Type 7 withdraws an alert that is
    // already shown.
    const bool push = kind == 1 || kind == 17;
    std::string number;
    ST_ZOX_SYSTEM_USER user;
    bool refused = false;
    // Filler only is the empty number: it decodes, and the cache knows no such user. A
    // field that does not decode leaves no number at all (not the digits before the fault).
    const bool decoded = DecodeBcdDigits(m.target.data(), kNumberSize, number) == 0;
    // A decode failure or an unknown user marks the notice refused. For a push this leads to a
    // stop notice below; other kinds only log.
    if (!decoded) {
        number.clear();
        WriteDatagramLog("main: vp notify request received, but convert user number failed!");
        refused = true;
    } else if (!sessions.GetSystemUser(number, user)) {
        WriteDatagramLog("main: vp notify request received, but query user info failed!");
        refused = true;
    }
    // A push that is already uploading or already alerting returns with no stop notice. A push is
    // refused when video is off or when the open alerts already equal the free lines. With 2 free
    // lines and 2 alerts shown, a third push is refused.
    if (push && !refused) {
        if (!m_host.IsVideoEnabled()) {
            WriteDatagramLog("main: video service disabled, video push download failed!");
            refused = true;
        } else if (m_host.Lines().FindVideoUploadLine(number)) {
            WriteDatagramLog("main: user(%s) is already in video upload session!", number.c_str());
            return;
        } else if (IsVpAlertShown(number)) {
            WriteDatagramLog("main: ignore duplicated user(%s) video upload request!", number.c_str());
            return;
        } else if (VpAlertCount() >= m_host.Lines().CountFreeLines()) {
            refused = true;
        } else {
            // The sound announces the alert: it plays before the alert window opens.
            m_vpAlerts.push_back(number);
            emit completeSoundRequested();
            // The alert keeps the cache's name: its label shows it with the number, and an
            // answer hands it to the upload, which makes the peer text from both.
            emit vpAlertAdded(number, user.displayName, sourceId, destinationId);
        }
    } else if (kind == 7 && decoded) {
        if (IsVpAlertShown(number)) {
            std::erase(m_vpAlerts, number);
            emit vpAlertRemoved(number);
        }
    }
    // Only refused pushes get a stop notice, and only when the number decoded.
    if (push && refused) {
        if (decoded)
            SendStopVpNotify(sourceId, destinationId, number);
        else // the notice carries the user's number: without one there is nothing to send
            WriteDatagramLog("main: stop vp notify request not sent, the user number does not convert!");
    }
}

void CIncomingSignalling::OnVpSetupResponse(const uint8_t *data, std::size_t length)
{
    if (length < kVpSetupResponseLayout.length) {
        WriteDatagramLog("main: vp setup response received, but incorrect length(%u)!", unsigned(length));
        return;
    }
    const DispatchMessageHeader h = Header(data, length);
    CDispatchLineTable &lines = m_host.Lines();
    // Matched by the full receiver reference, among lines whose pending action is a video upload.
    ST_ZOX_DISPATCH_LINE_INFO *line = FindLine(
        lines, [](const ST_ZOX_DISPATCH_LINE_INFO &l) { return l.action == kActionVideoUpload; }, PushInstance(h));
    if (!line) {
        WriteDatagramLog("main: vp setup response received, but no line match!");
        return;
    }
    line->session->OnVpSetupResponse(data, length);
    // The same three-way outcome as a call setup response: idle releases the line, open connects
    // it, and any other state keeps the action pending.
    if (line->session->GetState() == kSessionIdle) {
        lines.ReleaseLine(line);
    } else if (line->session->GetState() == kSessionOpen) {
        lines.ClearLineAction(line);
        lines.SetLineState(line, kLineConnected);
    }
}

void CIncomingSignalling::OnVpReleaseRequest(const uint8_t *data, std::size_t length)
{
    if (length < kVpReleaseRequestLayout.length) {
        WriteDatagramLog("main: vp release request received, but incorrect length(%u)!", unsigned(length));
        return;
    }
    const DispatchMessageHeader h = Header(data, length);
    CDispatchLineTable &lines = m_host.Lines();
    // The line, if matched, is released first. The release response with result 0 is sent in
    // either case.
    if (ST_ZOX_DISPATCH_LINE_INFO *line = FindLine(lines, IsUploadLine, PushInstance(h))) {
        WriteDatagramLog("main: vp release request received.");
        line->session->OnVpReleaseRequest(data, length);
        lines.ReleaseLine(line);
    } else {
        WriteDatagramLog("main: vp release request received, but no line match!");
    }
    if (Send(BuildVpReleaseResponse(m_host.SessionHost().OwnUserId(), h)) > 0)
        WriteDatagramLog("main: send vp release response, result(%d).", 0);
    else
        WriteDatagramLog("main: failed to send vp release response, result(%d)!", 0);
}

void CIncomingSignalling::OnVpReleaseResponse(const uint8_t *data, std::size_t length)
{
    if (length < kVpReleaseResponseLayout.length) {
        WriteDatagramLog("main: vp release response received, but incorrect length(%u)!", unsigned(length));
        return;
    }
    WriteDatagramLog("main: vp release response received, result(%d).", int(data[16]));
    const DispatchMessageHeader h = Header(data, length);
    CDispatchLineTable &lines = m_host.Lines();
    // No reply is sent for a release response, whether or not a line matches.
    ST_ZOX_DISPATCH_LINE_INFO *line = FindLine(lines, IsUploadLine, PushInstance(h));
    if (!line) {
        WriteDatagramLog("main: vp release response received, but no line match!");
        return;
    }
    line->session->OnVpReleaseResponse(data, length);
    lines.ReleaseLine(line);
}
