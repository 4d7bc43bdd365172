/*
 * Keeps the console's dispatch lines and the sessions they carry. Each entry is built from an
 * accepted line and gets its own timer, and SetLineAction arms that timer with the action's limit;
 * when it expires, OnLineTimerOut releases the line or just clears the action. ReleaseLine clears
 * the action, hands the session to DestroySession, which alone deletes list sessions, and then
 * sets the line idle through SetLineState, which also drives the sounds, the status panes and the
 * buttons. User state notices reach the lines through RemoveUserFromLine and OnUserSessionEvent,
 * which drop members and release a connected line left empty with no action pending.
 */
#include "dispatch/DispatchLineTable.h"

#include <algorithm>

#include "core/Log.h"
#include "core/RateLimitedLog.h"

namespace {

// Used as the kind predicates of FindBusyWithMember, alongside IsCallKind.
bool IsVideoCallKind(int32_t kind) { return kind == kMediaVideoCall; }
bool IsUploadKind(int32_t kind) { return kind == kMediaVideoUpload; }

} // namespace

// Call setups get 2 minutes, releases 15 s, barge-ins, joins and member adds 90 s, and upload
// start and stop 3 s; 0 makes SetLineAction only stop the timer.
int LineActionPeriodMs(int32_t action)
{
    switch (action) {
    case kActionCall:
    case kActionAdHocGroup:
    case kActionConference:
    case kActionPttPrivate:
    case kActionPttGroup:
        return 120000;
    case kActionRelease:
    case kActionPttRelease:
    case kActionReleaseConference:
        return 15000;
    case kActionMonitor:
    case kActionIntrude:
    case kActionForceRelease:
    case kActionAddConferenceMember:
    case kActionPttJoinGroup:
        return 90000;
    case kActionVideoUpload:
    case kActionStopVideoUpload:
        return 3000;
    default:
        return 0;
    }
}

CDispatchLineTable::~CDispatchLineTable()
{
    // Sessions go while the line entries still exist; the line pointers are nulled first, and no
    // Close is called here.
    DropAllSessions();
    m_lines.clear();
}

void CDispatchLineTable::RebuildDispatchLines(const std::vector<ST_ZOX_SYSTEM_LINE> &lines)
{
    // The old entries drop their session pointers without deleting the sessions, which m_sessions
    // still owns, and stop their timers so that no expiry reaches a freed entry.
    for (auto &line : m_lines) {
        line->session = nullptr;
        if (line->timer)
            line->timer->Stop();
        line->timer.reset();
    }
    m_lines.clear();
    for (const ST_ZOX_SYSTEM_LINE &l : lines) {
        if (l.status != 1)
            continue;
        auto entry = std::make_unique<ST_ZOX_DISPATCH_LINE_INFO>();
        entry->lineNumber = l.lineName;
        // Any nonzero soft-phone value is stored as 1.
        entry->softPhone = l.softPhone != 0 ? 1 : 0;
        ST_ZOX_DISPATCH_LINE_INFO *p = entry.get();
        // The captured pointer stays valid as m_lines grows, since the entry itself never moves;
        // OnLineTimerOut still checks that it is in the table.
        entry->timer = m_host.CreateLineTimer([this, p] { OnLineTimerOut(p); });
        m_lines.push_back(std::move(entry));
    }
}

void CDispatchLineTable::RestartTimer(ILineTimer *timer, int periodMs, bool on)
{
    if (!timer)
        return;
    // Stopped first, so a new period replaces the old one instead of adding to it.
    timer->Stop();
    if (on)
        timer->Start(periodMs);
}

void CDispatchLineTable::SetLineAction(ST_ZOX_DISPATCH_LINE_INFO *line, int32_t action, const std::string &operation,
                                       const std::string &peer)
{
    if (!line)
        return;
    line->action = action;
    line->operation = operation;
    line->peer = peer;
    // E.g. kActionVideoUpload gives 3000, so the timer restarts at 3 s; kActionNone gives 0 and
    // the timer is only stopped.
    const int period = LineActionPeriodMs(action);
    RestartTimer(line->timer.get(), period, period > 0);
}

void CDispatchLineTable::OnLineTimerOut(ST_ZOX_DISPATCH_LINE_INFO *line)
{
    auto it = std::find_if(m_lines.begin(), m_lines.end(), [&](const auto &l) { return l.get() == line; });
    if (it == m_lines.end())
        return;
    // The timer repeats until stopped, so it is stopped before anything else happens.
    if (line->timer)
        line->timer->Stop();
    if (line->action == kActionNone)
        return;
    // A timed-out member add keeps a call that still has members and only drops the pending
    // action; with no session or no members left, the line is released.
    if (line->action == kActionAddConferenceMember) {
        if (!line->session || line->session->Members().empty())
            ReleaseLine(line);
        else
            ClearLineAction(line);
        return;
    }
    if (LineActionPeriodMs(line->action) > 0)
        ReleaseLine(line);
    else
        ClearLineAction(line);
}

void CDispatchLineTable::SetLineState(ST_ZOX_DISPATCH_LINE_INFO *line, int32_t state)
{
    if (!line)
        return;
    const int32_t old = line->state;
    // Ring-in and ring-back stop only on soft-phone lines, and only on leaving the ringing or
    // calling state.
    if (line->softPhone && old == kLineRinging && state != kLineRinging)
        m_host.StopRingIn();
    if (line->softPhone && old == kLineCalling && state != kLineCalling)
        m_host.StopRingBack();
    // The progress panel sees the old state before it is overwritten.
    if (line->fromProgress)
        m_host.OnCallLineStateChanged(old, state);
    line->state = state;
    if (state == kLineIdle) {
        line->kind = kMediaNone;
        line->confAudio = 0;
        line->fromProgress = 0;
        // Checked after the new state is stored, so this line no longer counts as in a call.
        if (!IsAnyLineInCall())
            m_host.ClearDispatchStatus();
    }
    // Runs on every call, even when the state is unchanged.
    m_host.UpdateOperateButtons();
}

void CDispatchLineTable::ClearLineAction(ST_ZOX_DISPATCH_LINE_INFO *line)
{
    if (!line)
        return;
    if (line->timer)
        line->timer->Stop();
    line->action = kActionNone;
    line->operation.clear();
    line->peer.clear();
}

void CDispatchLineTable::ReleaseLine(ST_ZOX_DISPATCH_LINE_INFO *line)
{
    if (!line)
        return;
    // Clearing the action first stops the timer; the session is destroyed before the idle state,
    // so the button refresh sees the line without it. No request goes to the server from here.
    ClearLineAction(line);
    if (line->session) {
        DestroySession(line->session);
        line->session = nullptr;
    }
    SetLineState(line, kLineIdle);
}

// ------------------------------------------------------------------ sessions

void CDispatchLineTable::AddSession(std::unique_ptr<CDispatchSession> session)
{
    // A null session is ignored; the list keeps creation order.
    if (session)
        m_sessions.push_back(std::move(session));
}

CDispatchSession *CDispatchLineTable::FindSessionByInstance(int32_t instance) const
{
    for (const auto &s : m_sessions)
        if (s->IsInstance(instance))
            return s.get();
    return nullptr;
}

void CDispatchLineTable::DestroySession(CDispatchSession *session)
{
    if (!session)
        return;
    // Taken out of the list before Close and deleted after it; a session not in the list is closed
    // but not deleted.
    std::unique_ptr<CDispatchSession> owned;
    auto it = std::find_if(m_sessions.begin(), m_sessions.end(), [&](const auto &s) { return s.get() == session; });
    if (it != m_sessions.end()) {
        owned = std::move(*it);
        m_sessions.erase(it);
    }
    // Every line pointing at it is cleared before Close, so none holds a dangling pointer.
    for (auto &line : m_lines)
        if (line->session == session)
            line->session = nullptr;
    // The media kind is read before the session is closed and deleted.
    const bool wasVideoCall = session->GetMediaKind() == kMediaVideoCall;
    session->Close();
    owned.reset(); // only a session of the list is deleted here
    if (!wasVideoCall)
        return;
    // The video conference audio is released only when no other non-idle, non-releasing video-call
    // line with a session remains.
    const bool videoCallLeft = std::any_of(m_lines.begin(), m_lines.end(), [](const auto &l) {
        return l->state != kLineIdle && l->state != kLineReleasing && l->kind == kMediaVideoCall && l->session;
    });
    if (!videoCallLeft)
        m_host.ReleaseVideoConfAudio();
}

void CDispatchLineTable::DropAllSessions()
{
    // Line pointers are nulled first, so no line points at a deleted session.
    for (auto &line : m_lines)
        line->session = nullptr;
    // Deleted one by one: a session's close may look at the list.
    while (!m_sessions.empty()) {
        // Each session is moved out of the list before it is destroyed, so the list never holds a
        // session that is being deleted.
        std::unique_ptr<CDispatchSession> s = std::move(m_sessions.back());
        m_sessions.pop_back();
    }
}

// ------------------------------------------------------------------ lookups

bool CDispatchLineTable::IsSendingLocalPreview() const
{
    return std::any_of(m_lines.begin(), m_lines.end(), [](const auto &line) {
        return line->state != kLineIdle && line->kind == kMediaVoice && line->confAudio && line->session &&
               line->session->HasLocalPreview();
    });
}

bool CDispatchLineTable::IsAnyLineInCall() const
{
    // A line counts when its state is not idle and its kind is a call kind, whatever action is
    // pending.
    return std::any_of(m_lines.begin(), m_lines.end(), [](const auto &l) { return l->IsBusy() && IsCallKind(l->kind); });
}

int CDispatchLineTable::CountFreeLines() const
{
    return int(std::count_if(m_lines.begin(), m_lines.end(), [](const auto &l) { return l->IsFree(); }));
}

ST_ZOX_DISPATCH_LINE_INFO *CDispatchLineTable::GetFreeLine(bool video) const
{
    // A voice line is refused while any line is in a call; a video line only needs video enabled.
    // Free means idle with no action pending.
    if (video ? !m_host.IsVideoEnabled() : IsAnyLineInCall())
        return nullptr;
    for (const auto &l : m_lines)
        if (l->IsFree())
            return l.get();
    return nullptr;
}

ST_ZOX_DISPATCH_LINE_INFO *CDispatchLineTable::FindLineByName(const std::string &number) const
{
    for (const auto &l : m_lines)
        if (l->lineNumber == number)
            return l.get();
    return nullptr;
}

// Matches the first busy line by media kind.
ST_ZOX_DISPATCH_LINE_INFO *CDispatchLineTable::FindLineByKey(int32_t kind) const
{
    for (const auto &l : m_lines)
        if (l->IsBusy() && l->kind == kind)
            return l.get();
    return nullptr;
}

ST_ZOX_DISPATCH_LINE_INFO *CDispatchLineTable::FindLineBySession(const CDispatchSession *session) const
{
    if (!session)
        return nullptr;
    for (const auto &l : m_lines)
        if (l->session == session)
            return l.get();
    return nullptr;
}

ST_ZOX_DISPATCH_LINE_INFO *CDispatchLineTable::FindBusyWithMember(const std::string &number,
                                                                  bool (*kindMatches)(int32_t)) const
{
    for (const auto &l : m_lines)
        if (l->IsBusy() && kindMatches(l->kind) && l->session && l->session->HasMember(number))
            return l.get();
    return nullptr;
}

ST_ZOX_DISPATCH_LINE_INFO *CDispatchLineTable::FindLineBySessionUser(const std::string &number) const
{
    return FindBusyWithMember(number, IsCallKind);
}

ST_ZOX_DISPATCH_LINE_INFO *CDispatchLineTable::FindVideoCallLine(const std::string &number) const
{
    return FindBusyWithMember(number, IsVideoCallKind);
}

ST_ZOX_DISPATCH_LINE_INFO *CDispatchLineTable::FindVideoUploadLine(const std::string &number) const
{
    return FindBusyWithMember(number, IsUploadKind);
}

// The first busy voice line whose session is of the conference service.
ST_ZOX_DISPATCH_LINE_INFO *CDispatchLineTable::FindActiveGroupLine() const
{
    for (const auto &l : m_lines)
        if (l->IsBusy() && l->kind == kMediaVoice && l->session &&
            l->session->GetServiceType() == kServiceConference)
            return l.get();
    return nullptr;
}

void CDispatchLineTable::CollectVideoCallSessions(std::vector<CDispatchSession *> &out) const
{
    out.clear();
    // Only connected lines are collected, whereas FindVideoCallLine takes any busy one.
    for (const auto &l : m_lines)
        if (l->state == kLineConnected && l->kind == kMediaVideoCall && l->session)
            out.push_back(l->session);
}

// ------------------------------------------------------------------ membership

void CDispatchLineTable::RemoveUserFromLine(const std::string &number, uint8_t, const std::string &callRef, uint32_t)
{
    // The number is matched against the line names; regState and callState are not used.
    ST_ZOX_DISPATCH_LINE_INFO *line = FindLineByName(number);
    if (!line || !line->softPhone || !line->session)
        return;
    const int removed = line->session->CheckMembersOnline(callRef);
    // Released only when members were removed, the line is connected, the session is now empty and
    // no action is pending.
    if (removed > 0 && line->state == kLineConnected && line->session->Members().empty() &&
        line->action == kActionNone)
        ReleaseLine(line);
}

void CDispatchLineTable::OnUserSessionEvent(const ST_ZOX_SYSTEM_USER &user)
{
    ST_ZOX_DISPATCH_LINE_INFO *line = FindLineBySessionUser(user.userNumber);
    if (!line) {
        // Every state notice of a user on no line's session comes here: a flood of them
        // is counted, not written line by line (it would rotate the log away).
        WriteDatagramLog("main: user not match found line session!");
    } else {
        const bool connected = line->state == kLineConnected;
        // In a call when the low byte is 3 or the second byte is 1, e.g. 0x0100 has low byte 0 and
        // second byte 1, so it counts as in a call.
        const bool inCall = (user.callState & 0xFF) == 3 || ((user.callState >> 8) & 0xFF) == 1;
        // A member is removed when idle (callState 0) on a connected line, or when in a call that
        // the login does not tie to this line.
        if ((user.callState == 0 && connected) ||
            (inCall && connected && !m_host.IsLineUser(line->lineNumber, user.callRef)))
            RemoveLineMember(line, user.userNumber);
    }
    // A notice comes for any user at any rate: the refresh (reads of the cache) waits for
    // the next tick. A released line has refreshed the buttons already.
    m_host.OperateButtonsStale();
}

void CDispatchLineTable::RemoveLineMember(ST_ZOX_DISPATCH_LINE_INFO *line, const std::string &number)
{
    if (!line || !line->session)
        return;
    line->session->RemoveMember(number);
    // The line is released only when the session is still open, has no members left and no action
    // is pending.
    if (line->session->GetState() == kSessionOpen && line->session->Members().empty() && line->action == kActionNone)
        ReleaseLine(line);
}
