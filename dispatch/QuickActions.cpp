/*
 * Decides, without changing anything, which quick actions of the operate bar and which task
 * buttons are enabled, and whether the contacts book may dial a number. A constant table pairs
 * each action id with its enable test, its operation and an optional visible test. IsEnabled and
 * IsVisible call that row's member pointers on this object. The tests read the selection, the line
 * table, the host flags and the cache. The group tests go through Group(), which builds a
 * GroupView from one GetGroupActionRows read and, while a Refresh object lives, reuses it for
 * every later test on the same group.
 */
#include "dispatch/QuickActions.h"

#include "core/NumberUtils.h"
#include "dispatch/CallOperations.h"

#include <algorithm>
#include <set>
#include <vector>

namespace zox::quick {

namespace {

// callState packs one byte per call type: voice in bits 0-7, PTT in bits 8-15, video in bits
// 16-23. For example, 0x00030100 gives voice 0, PTT 1 and video 3.
uint32_t VoiceByte(uint32_t callState) { return callState & 0xFF; }
uint32_t PttByte(uint32_t callState) { return (callState >> 8) & 0xFF; }
uint32_t VideoByte(uint32_t callState) { return (callState >> 16) & 0xFF; }

// Registered means regState is neither 0 nor 3. CanKillTerminal and CanReviveTerminal split on
// regState 3 alone, so a regState of 0 still allows a kill.
bool IsRegistered(const ST_ZOX_SYSTEM_USER &u) { return u.regState != 0 && u.regState != 3; }

// Used as a mask: CanStopGroupVideo needs every one of these bits set in vpState, not just any one
// of them.
constexpr uint32_t kVpUploading = 0x10000001;

using T = EN_ZOX_TEXT;
using Q = CQuickActions;
using Ops = CCallOperations;

// The row order is the bar order. Several rows share one enable test: both conference starts, and
// the intrusion, forced release and monitor rows. Only "user.join" sets a visible test, and it is
// the same as its enable test.
constexpr ST_ZOX_QUICK_ACTION kQuickActions[] = {
    // id, kind, caption, enable test, operation
    {"group.video_push", kSelectGroup, T::GroupVideoPush, &Q::CanPushGroupVideo,
     [](Ops &o) { o.StartGroupVideoUpload(); }},
    {"group.stop_video", kSelectGroup, T::GroupStopVideo, &Q::CanStopGroupVideo,
     [](Ops &o) { o.StopGroupVideoUpload(); }},
    {"group.ptt_call", kSelectGroup, T::GroupPttCall, &Q::CanStartGroupPtt, [](Ops &o) { o.StartGroupPttCall(); }},
    {"group.join_ptt", kSelectGroup, T::GroupJoinPtt, &Q::CanJoinGroupPtt, [](Ops &o) { o.JoinGroupPttCall(); }},
    {"group.rel_ptt", kSelectGroup, T::GroupRelPtt, &Q::CanReleaseGroupPtt, [](Ops &o) { o.ReleaseGroupPttCall(); }},
    {"group.voice_conf", kSelectGroup, T::GroupVoiceConf, &Q::CanStartGroupConference,
     [](Ops &o) { o.StartGroupVoiceConference(); }},
    {"group.video_conf", kSelectGroup, T::GroupVideoConf, &Q::CanStartGroupConference,
     [](Ops &o) { o.StartGroupVideoConference(); }},
    {"group.rel_conf", kSelectGroup, T::GroupRelConf, &Q::CanReleaseConference, [](Ops &o) { o.ReleaseConference(); }},
    {"group.add_user", kSelectGroup, T::GroupAddUser, &Q::CanAddUserToGroupCall,
     [](Ops &o) { o.AddUserToGroupCall(); }},
    {"group.im", kSelectGroup, T::GroupIm, &Q::CanChatWithGroup, [](Ops &o) { o.BeginGroupChat(); }},
    {"user.video_push", kSelectUser, T::UserVideoPush, &Q::CanPushUserVideo,
     [](Ops &o) { o.StartSelectedUserVideoUpload(); }},
    {"user.stop_video", kSelectUser, T::UserStopVideo, &Q::CanStopUserVideo,
     [](Ops &o) { o.StopSelectedUserVideoUpload(); }},
    {"user.ptt_call", kSelectUser, T::UserPttCall, &Q::CanStartUserPttCall,
     [](Ops &o) { o.StartSelectedUserPttCall(); }},
    {"user.voice_call", kSelectUser, T::UserVoiceCall, &Q::CanStartUserVoiceCall,
     [](Ops &o) { o.StartSelectedUserVoiceCall(); }},
    {"user.video_call", kSelectUser, T::UserVideoCall, &Q::CanStartUserVideoCall,
     [](Ops &o) { o.StartSelectedUserVideoCall(); }},
    {"user.hangup", kSelectUser, T::UserHangup, &Q::CanHangupUser, [](Ops &o) { o.ForceHangupSelectedUser(); }},
    {"user.intrusion", kSelectUser, T::UserIntrusion, &Q::CanBargeIntoUser, [](Ops &o) { o.IntrudeSelectedUser(); }},
    {"user.forced_rel", kSelectUser, T::UserForcedRel, &Q::CanBargeIntoUser,
     [](Ops &o) { o.ForceReleaseSelectedUser(); }},
    {"user.monitor", kSelectUser, T::UserMonitor, &Q::CanBargeIntoUser, [](Ops &o) { o.MonitorSelectedUser(); }},
    {"user.join", kSelectUser, T::UserJoin, &Q::CanJoinUserToCall, [](Ops &o) { o.ShowAddToMenu(); },
     &Q::CanJoinUserToCall},
    {"user.ue_kill", kSelectUser, T::UserUeKill, &Q::CanKillTerminal, [](Ops &o) { o.KillSelectedTerminal(); }},
    {"user.ue_revive", kSelectUser, T::UserUeRevive, &Q::CanReviveTerminal,
     [](Ops &o) { o.ReviveSelectedTerminal(); }},
    {"user.video_preview", kSelectUser, T::UserVideoPreview, &Q::IsRtspPreviewAction,
     [](Ops &o) { o.PlaySelectedVideo(); }},
    {"user.im", kSelectUser, T::UserIm, &Q::CanChatWithUser, [](Ops &o) { o.BeginUserChat(); }},
};

} // namespace

// The span views the static table, so it stays valid for the whole run.
std::span<const ST_ZOX_QUICK_ACTION> QuickActionTable() { return kQuickActions; }

// A linear scan that compares the id with each row's C string and returns the first match.
const ST_ZOX_QUICK_ACTION *FindQuickAction(std::string_view id)
{
    for (const ST_ZOX_QUICK_ACTION &a : kQuickActions)
        if (id == a.id)
            return &a;
    return nullptr;
}

// Calls the row's enable test on this object. Every table row sets one, so the pointer is never
// null for a table row.
bool CQuickActions::IsEnabled(const ST_ZOX_QUICK_ACTION &action) const { return (this->*action.enabled)(); }

bool CQuickActions::IsVisible(const ST_ZOX_QUICK_ACTION &action) const
{
    // A row without a visible test counts as visible.
    return !action.visible || (this->*action.visible)();
}

bool CQuickActions::IsEnabled(std::string_view id) const
{
    const ST_ZOX_QUICK_ACTION *a = FindQuickAction(id);
    return a && IsEnabled(*a);
}

bool CQuickActions::IsVisible(std::string_view id) const
{
    const ST_ZOX_QUICK_ACTION *a = FindQuickAction(id);
    return a && IsVisible(*a);
}

// The chat button is always enabled. Indexes outside the four buttons, including kTaskButtonCount,
// give false.
bool CQuickActions::IsTaskEnabled(int index) const
{
    switch (index) {
    case kTaskChat: return true;
    case kTaskEndCalls: return CanEndCalls();
    case kTaskSpeak: return CanSpeak();
    case kTaskDial: return CanShowDialPad();
    default: return false;
    }
}

// ---------------------------------------------------------------------------------
// Shared terms

bool CQuickActions::IsTargetRegistered() const { return IsRegistered(m_sel.user); }

// True for a user selection or a vehicle selection; the user-call tests use this wider check
// instead of IsUserSelectionActive alone.
bool CQuickActions::IsDispatchOrVehicle() const { return IsUserSelectionActive(m_sel) || IsVehicleSelected(m_sel); }

bool CQuickActions::IsNoCall() const { return !m_lines.IsAnyLineInCall(); }

std::string CQuickActions::GroupKey() const { return UserIdToHexKey(m_sel.groupId); }

// Counts busy upload lines that have a session. CanPushGroupVideo compares the count with
// kMaxUploadLines (16).
int CQuickActions::CountUploadLines() const
{
    const auto &lines = m_lines.Lines();
    return static_cast<int>(std::count_if(lines.begin(), lines.end(), [](const auto &l) {
        return l->IsBusy() && l->kind == kMediaVideoUpload && l->session;
    }));
}

const ST_ZOX_DISPATCH_LINE_INFO *CQuickActions::ConferenceLine() const { return m_lines.FindActiveGroupLine(); }

// True when any busy line of this kind has a session listing the number among its members.
bool CQuickActions::IsSessionMemberOfKind(const std::string &number, int32_t kind) const
{
    for (const auto &l : m_lines.Lines())
        if (l->IsBusy() && l->kind == kind && l->session && l->session->HasMember(number))
            return true;
    return false;
}

// The empty-members check comes before GetFirstMember, so a session without members is skipped
// rather than asked for a first member.
bool CQuickActions::IsFirstMemberOfUpload(const std::string &number) const
{
    for (const auto &l : m_lines.Lines())
        if (l->IsBusy() && l->kind == kMediaVideoUpload && l->session && !l->session->Members().empty() &&
            l->session->GetFirstMember() == number)
            return true;
    return false;
}

// Returns null without a cache. During a refresh, a view already built for the same group id is
// reused; any other case reads the cache again and replaces the held view.
const CQuickActions::GroupView *CQuickActions::Group() const
{
    if (!m_cache)
        return nullptr;
    const uint32_t groupId = static_cast<uint32_t>(m_sel.groupId);
    if (m_refreshing && m_group && m_group->groupId == groupId)
        return m_group.get();
    auto view = std::make_unique<GroupView>();
    view->groupId = groupId;
    const std::string key = GroupKey();
    std::vector<ST_ZOX_GROUP_ACTION_ROW> rows;
    view->rc = m_cache->GetGroupActionRows(groupId, key, rows);
    // On a failed read (rc < 0) the view keeps zero counts and no members; every caller checks rc
    // before trusting them.
    if (view->rc >= 0) {
        for (ST_ZOX_GROUP_ACTION_ROW &r : rows) {
            const ST_ZOX_SYSTEM_USER &u = r.user;
            // Every row, member or not, feeds anyAvailable and groupCallRuns. For example, a
            // non-member that is registered, idle and has a priority other than 4 makes
            // anyAvailable true.
            const bool available = u.priority != 4 && IsRegistered(u) && u.callState == 0;
            view->anyAvailable = view->anyAvailable || available;
            view->groupCallRuns = view->groupCallRuns || (u.callState != 0 && u.callRef == key);
            // Only member rows reach the counts and the members list.
            if (!r.member)
                continue;
            view->availableMembers += available;
            view->availableDispatchMembers += available && u.userType == zox::kUserTypeDispatch;
            view->dispatchMembers += u.userType == zox::kUserTypeDispatch;
            // r.user is moved only after u, which refers to it, has been read for the last time.
            view->members.push_back(std::move(r.user));
        }
    }
    // Outside a refresh the next test reads again.
    m_group = std::move(view);
    // The pointer stays valid until the next rebuild, the end of the Refresh, or a SetCache call
    // with a different cache.
    return m_group.get();
}

// A member counts when its PTT byte is 1 and its callRef equals the group's hex key.
bool CQuickActions::AnyGroupMemberInGroupPtt() const
{
    const GroupView *g = Group();
    if (!g || g->rc < 0)
        return false;
    const std::string key = GroupKey();
    return std::any_of(g->members.begin(), g->members.end(),
                       [&](const ST_ZOX_SYSTEM_USER &u) { return PttByte(u.callState) == 1 && u.callRef == key; });
}

// ---------------------------------------------------------------------------------
// Group actions

bool CQuickActions::CanPushGroupVideo() const
{
    // The cheap checks on settings and lines run before the cache read. A push needs a free line
    // and fewer than 16 running uploads.
    if (!IsGroupSelectionActive(m_sel) || !m_host.IsVideoEnabled())
        return false;
    if (m_lines.CountFreeLines() == 0 || CountUploadLines() >= kMaxUploadLines)
        return false;
    const GroupView *g = Group();
    if (!g || g->rc < 0)
        return false;
    // Some dispatch member must be registered, have no video activity (video byte 0) and not
    // already be the first member of an upload.
    return std::any_of(g->members.begin(), g->members.end(), [&](const ST_ZOX_SYSTEM_USER &u) {
        return u.userType == zox::kUserTypeDispatch && IsRegistered(u) && VideoByte(u.callState) == 0 &&
               !IsFirstMemberOfUpload(u.userNumber);
    });
}

bool CQuickActions::CanStopGroupVideo() const
{
    if (!IsGroupSelectionActive(m_sel))
        return false;
    const auto &lines = m_lines.Lines();
    // The line check runs first so that the cache is read only when some upload session has a
    // member.
    const bool uploadWithMember = std::any_of(lines.begin(), lines.end(), [](const auto &l) {
        return l->IsBusy() && l->kind == kMediaVideoUpload && l->session && !l->session->Members().empty();
    });
    if (!uploadWithMember)
        return false;
    const GroupView *g = Group();
    if (!g || g->rc < 0)
        return false;
    return std::any_of(g->members.begin(), g->members.end(), [&](const ST_ZOX_SYSTEM_USER &u) {
        return u.userType == zox::kUserTypeDispatch && IsRegistered(u) &&
               (u.vpState & kVpUploading) == kVpUploading && IsFirstMemberOfUpload(u.userNumber);
    });
}

bool CQuickActions::CanStartGroupPtt() const
{
    if (!IsGroupSelectionActive(m_sel))
        return false;
    const GroupView *g = Group();
    // With no view (no cache) this does not block the action; only a failed read, or no available
    // member, does. The same pattern applies to the conference and group chat tests.
    if (g && (g->rc < 0 || g->availableMembers < 1))
        return false;
    return IsNoCall();
}

bool CQuickActions::CanJoinGroupPtt() const
{
    return IsGroupSelectionActive(m_sel) && IsNoCall() && AnyGroupMemberInGroupPtt();
}

bool CQuickActions::CanReleaseGroupPtt() const
{
    if (!IsGroupSelectionActive(m_sel))
        return false;
    const GroupView *g = Group();
    // Unlike the start tests, this one requires a successful read.
    return g && g->rc >= 0 && g->groupCallRuns;
}

bool CQuickActions::CanStartGroupConference() const
{
    if (!IsGroupSelectionActive(m_sel))
        return false;
    const GroupView *g = Group();
    if (g && (g->rc < 0 || g->availableDispatchMembers < 1))
        return false;
    return IsNoCall();
}

bool CQuickActions::CanReleaseConference() const
{
    if (!IsGroupSelectionActive(m_sel))
        return false;
    const ST_ZOX_DISPATCH_LINE_INFO *conf = ConferenceLine();
    // Enabled when a conference line exists, is not releasing, and its session's peer is the
    // selected group id.
    return conf && conf->state != kLineReleasing && conf->session->GetPeerId() == static_cast<uint32_t>(m_sel.groupId);
}

bool CQuickActions::CanAddUserToGroupCall() const
{
    if (!IsGroupSelectionActive(m_sel))
        return false;
    // A count that could not be read is no available user.
    const GroupView *g = Group();
    // Unlike the start tests, a missing cache disables this action.
    if (!g || g->rc < 0 || !g->anyAvailable)
        return false;
    // Either a connected conference with the selected group as its peer and no action in progress,
    // or a group PTT call that has a member in it.
    const ST_ZOX_DISPATCH_LINE_INFO *conf = ConferenceLine();
    if (conf && conf->state == kLineConnected && conf->action == kActionNone &&
        conf->session->GetPeerId() == static_cast<uint32_t>(m_sel.groupId))
        return true;
    return AnyGroupMemberInGroupPtt();
}

bool CQuickActions::CanChatWithGroup() const
{
    if (!IsGroupSelectionActive(m_sel))
        return false;
    const GroupView *g = Group();
    if (g && (g->rc < 0 || g->dispatchMembers <= 0))
        return false;
    return m_host.IsBridgeReady();
}

// ---------------------------------------------------------------------------------
// User actions

bool CQuickActions::CanPushUserVideo() const
{
    // Besides the other conditions, the target must have video byte 0 and must not already be in
    // an upload session, and a free line must exist.
    return m_host.IsVideoEnabled() && IsUserSelectionActive(m_sel) && IsTargetRegistered() &&
           VideoByte(m_sel.user.callState) == 0 && !IsSessionMemberOfKind(m_sel.user.userNumber, kMediaVideoUpload) &&
           m_lines.CountFreeLines() > 0;
}

bool CQuickActions::CanStopUserVideo() const
{
    return IsUserSelectionActive(m_sel) && IsTargetRegistered() &&
           IsSessionMemberOfKind(m_sel.user.userNumber, kMediaVideoUpload);
}

// Allowed for vehicles as well as users, unlike voice and video calls.
bool CQuickActions::CanStartUserPttCall() const { return IsDispatchOrVehicle() && IsTargetRegistered() && IsNoCall(); }

bool CQuickActions::CanStartUserVoiceCall() const
{
    return IsUserSelectionActive(m_sel) && IsTargetRegistered() &&
           !IsSessionMemberOfKind(m_sel.user.userNumber, kMediaVoice) && IsNoCall();
}

bool CQuickActions::CanStartUserVideoCall() const
{
    if (!IsUserSelectionActive(m_sel) || !IsTargetRegistered() ||
        IsSessionMemberOfKind(m_sel.user.userNumber, kMediaVideoCall))
        return false;
    // Another video call may run beside it; a PTT call or an ordinary voice call may not
    // (the audio leg of a video conference is no ordinary voice call).
    for (const auto &l : m_lines.Lines()) {
        if (!l->IsBusy())
            continue;
        // A single busy PTT line, or a busy voice line whose confAudio is 0, is enough to refuse.
        if (l->kind == kMediaPttAudio || (l->kind == kMediaVoice && l->confAudio == 0))
            return false;
    }
    return true;
}

bool CQuickActions::CanHangupUser() const
{
    const uint32_t cs = m_sel.user.callState;
    // Enabled when the voice or video byte is 3, or the PTT byte is 1.
    return IsDispatchOrVehicle() && IsTargetRegistered() &&
           (VoiceByte(cs) == 3 || VideoByte(cs) == 3 || PttByte(cs) == 1);
}

bool CQuickActions::CanBargeIntoUser() const
{
    // Own priority must be strictly higher than the target's: own 5 against target 5 refuses.
    if (!IsDispatchOrVehicle() || m_host.OwnPriority() <= m_sel.user.priority)
        return false;
    const uint32_t cs = m_sel.user.callState;
    return IsTargetRegistered() && (VoiceByte(cs) == 3 || PttByte(cs) == 1) && IsNoCall();
}

bool CQuickActions::CanJoinUserToCall() const
{
    // The target must have no activity of any kind (callState 0).
    if (!IsDispatchOrVehicle() || !IsTargetRegistered() || m_sel.user.callState != 0)
        return false;
    const ST_ZOX_DISPATCH_LINE_INFO *conf = ConferenceLine();
    if (conf && conf->state == kLineConnected && conf->action == kActionNone)
        return true;
    // Without a cache, only the conference route above can enable the action.
    if (!m_cache)
        return false;
    // Some server group's PTT call runs: a user in a call carries the group's key. The
    // references in use are read once, not once per group.
    std::vector<ST_ZOX_SYSTEM_GROUP> groups;
    std::vector<std::string> refs;
    if (m_cache->GetSystemGroups(groups) < 0 || groups.empty() || m_cache->GetBusyCallRefs(refs) < 0)
        return false;
    // One set is built, so each group costs a single lookup. For example, refs {"1A"} and a group
    // whose hex key is "1A" enable the action.
    const std::set<std::string> busy(refs.begin(), refs.end());
    return std::any_of(groups.begin(), groups.end(), [&](const ST_ZOX_SYSTEM_GROUP &g) {
        return busy.count(UserIdToHexKey(static_cast<int32_t>(g.groupId))) != 0;
    });
}

// Kill and revive are exact complements on regState 3, for dispatch users and vehicles.
bool CQuickActions::CanKillTerminal() const { return IsDispatchOrVehicle() && m_sel.user.regState != 3; }

bool CQuickActions::CanReviveTerminal() const { return IsDispatchOrVehicle() && m_sel.user.regState == 3; }

bool CQuickActions::IsRtspPreviewAction() const
{
    if (!IsCameraSelected(m_sel) && !IsVehicleSelected(m_sel))
        return false;
    // The preview is offered only when a client exists and this target's stream is not already
    // playing.
    return IsTargetRegistered() && m_host.HasRtspClient() &&
           !m_host.IsRtspPlaying(m_sel.targetType, m_sel.user.userNumber);
}

bool CQuickActions::CanChatWithUser() const { return IsUserSelectionActive(m_sel) && m_host.IsBridgeReady(); }

// ---------------------------------------------------------------------------------
// Task buttons

bool CQuickActions::CanEndCalls() const
{
    // Counts voice, video-call and PTT lines that are neither idle nor releasing and have a
    // session; upload lines never enable this button.
    for (const auto &l : m_lines.Lines())
        if (l->state != kLineIdle && l->state != kLineReleasing &&
            (l->kind == kMediaVoice || l->kind == kMediaVideoCall || l->kind == kMediaPttAudio) && l->session)
            return true;
    return false;
}

bool CQuickActions::CanSpeak() const
{
    // The line is looked up by the PTT key. A monitor-type PTT session does not let the console
    // speak.
    const ST_ZOX_DISPATCH_LINE_INFO *ptt = m_lines.FindLineByKey(kMediaPttAudio);
    return ptt && ptt->state == kLineConnected && ptt->session &&
           ptt->session->GetServiceType() != kServicePttMonitor;
}

bool CQuickActions::CanShowDialPad() const { return !m_host.IsCallProgressShownInPanel(); }

// ---------------------------------------------------------------------------------

bool CQuickActions::IsUserReachable(const std::string &number) const
{
    // Any line in a call already refuses.
    if (m_lines.IsAnyLineInCall())
        return false;
    if (m_cache) {
        ST_ZOX_SYSTEM_USER user;
        const int rc = m_cache->GetSystemUser(number, user);
        // A read that failed proves nothing about the number: no call on it.
        if (rc != 0 && rc != -2)
            return false;
        // A found user must be a registered dispatch user. With rc -2, or with no cache, the check
        // skips to the voice-session test.
        if (rc == 0 && (user.userType != zox::kUserTypeDispatch || !IsRegistered(user)))
            return false;
    }
    // A number already in a busy voice session is not reachable again.
    return !IsSessionMemberOfKind(number, kMediaVoice);
}

} // namespace zox::quick
