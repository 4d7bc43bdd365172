/*
 * Starts, releases and adjusts dispatch calls on the host's line table. Every starter fills a
 * SessionStart and hands it, with a free line, to StartSession, which creates a CDispatchSession
 * and sends its setup, join or VpSetup request; only after a successful send does the session move
 * into the line table and the line get its action, kind and state. Releases send a release request
 * and mark session and line releasing, while commands without a session send a built datagram
 * through the session host's UDP. A call-progress panel follows one dialled number through Dial,
 * redial and line state changes via m_progressShown, m_progressOpened and m_progressNumber.
 * Results are 0 on success, a negative code, or a count of lines started, stopped or released.
 */
#include "dispatch/CallOperations.h"

#include <algorithm>
#include <memory>

#include "core/EditionText.h"
#include "core/ListTypes.h"
#include "core/Log.h"
#include "core/NumberUtils.h"
#include "dispatch/IncomingSignalling.h"
#include "dispatch/SessionlessMessages.h"

using namespace zox::call;

namespace {

// IsPttUser compares the second byte of callState with kPttCallStateOn: 0x0103 & 0xFF00 gives
// 0x0100, a PTT user; 0x0200 is not. kUploadingState is matched bit by bit against vpState.
constexpr uint32_t kPttCallStateMask = 0xFF00;
constexpr uint32_t kPttCallStateOn = 0x0100;
constexpr uint32_t kUploadingState = 0x10000001;

// Operation texts of the lines (free labels, shown nowhere but in the log).
constexpr const char *kOpGroupPtt = "PTT: group call";
constexpr const char *kOpJoinPtt = "PTT: join group call";
constexpr const char *kOpUserPtt = "PTT: private call";
constexpr const char *kOpVoiceConf = "Voice: conference";
constexpr const char *kOpVoiceGroup = "Voice: group call";
constexpr const char *kOpVoiceCall = "Voice: call";
constexpr const char *kOpVideoCall = "Video: call";
constexpr const char *kOpIntrude = "Voice: intrusion";
constexpr const char *kOpForceRelease = "Voice: forced release";
constexpr const char *kOpMonitor = "Voice: monitoring";
constexpr const char *kOpVideoUpload = "Video: upload";
constexpr const char *kOpHangup = "Release: hang-up";
constexpr const char *kOpPttRelease = "Release: PTT";
constexpr const char *kOpConfRelease = "Release: conference";
constexpr const char *kOpStopUpload = "Release: video upload";

// The build's text for id as a std::string, for joining with other strings.
std::string Text(EN_ZOX_TEXT id) { return ZoxText(id); }

// Commas and no spaces: {"101", "102"} gives "101,102"; an empty list gives "".
std::string JoinNumbers(const std::vector<std::string> &numbers)
{
    std::string out;
    for (const std::string &n : numbers) {
        if (!out.empty())
            out += ",";
        out += n;
    }
    return out;
}

bool IsPttUser(const ST_ZOX_SYSTEM_USER &user) { return (user.callState & kPttCallStateMask) == kPttCallStateOn; }
// The third byte of callState: 0x00020100 gives 0x02. Any nonzero value refuses the user for a PTT
// call or a video upload started by number or for a group.
uint8_t VideoCallByte(uint32_t callState) { return uint8_t((callState >> 16) & 0xFF); }
bool IsActive(const ST_ZOX_DISPATCH_LINE_INFO &line)
{
    // A busy line stays active until it is releasing, so the release loops skip lines whose
    // release was already sent.
    return line.IsBusy() && line.state != kLineReleasing;
}

} // namespace

// Everything a session operation needs to start a call on a line.
struct CCallOperations::SessionStart {
    // request chooses which Send...Request StartSession calls; instance -1 leaves the choice to
    // the session.
    enum class Request { Setup, Join, VpSetup };
    uint32_t type = 0;
    uint32_t kind = 0;
    std::vector<std::string> members;
    bool group = false;
    uint32_t groupId = 0;
    std::string groupName;
    // Null for audio; the video starters fill it with a free tile.
    IDispatchTile *tile = nullptr;
    Request request = Request::Setup;
    std::string joinTarget;
    int32_t instance = -1;
    int32_t action = kActionNone;
    // The line state set after a successful send: calling by default, joining for join requests.
    int32_t state = kLineCalling;
    std::string operation;
    std::string peer;
    // false keeps StartSession from emitting dispatchStatusShown; object and speaker are that
    // signal's texts.
    bool showStatus = true;
    std::string object;
    std::string speaker;
};


bool CCallOperations::IsUserSelected() const
{
    const ST_ZOX_CURRENT_SELECTION &s = m_host.Selection();
    // True only for a user selection that also carries a number.
    return s.kind == kSelectUser && !s.user.userNumber.empty();
}

bool CCallOperations::GetSystemGroup(uint32_t groupId, ST_ZOX_SYSTEM_GROUP &group)
{
    std::vector<ST_ZOX_SYSTEM_GROUP> groups;
    // Any nonzero result from the host counts as not found, like an id missing from the list.
    if (m_host.GetSystemGroups(groups) != 0)
        return false;
    for (const ST_ZOX_SYSTEM_GROUP &g : groups)
        if (g.groupId == groupId) {
            group = g;
            return true;
        }
    return false;
}

int CCallOperations::GetGroupAvailableMembers(uint32_t groupId, std::vector<ST_ZOX_SYSTEM_USER> &users)
{
    // Besides this priority, unregistered users and any with a nonzero callState are dropped, so
    // only idle registered members remain.
    constexpr uint8_t kHiddenPriority = 4; // never listed
    std::vector<ST_ZOX_SYSTEM_USER> all;
    // users is refilled from whatever all holds even when r is nonzero; callers check r before
    // using it.
    const int r = m_host.GetGroupMembers(groupId, all);
    users.clear();
    for (const ST_ZOX_SYSTEM_USER &u : all)
        if (u.priority != kHiddenPriority && IsRegistered(u) && u.callState == 0)
            users.push_back(u);
    return r;
}

// ------------------------------------------------------------------ the common road

int CCallOperations::StartSession(ST_ZOX_DISPATCH_LINE_INFO *line, const SessionStart &start)
{
    // A null line, as GetFreeLine gives when none is free, fails with -2 before any session
    // exists.
    if (!line)
        return -2;
    auto session = std::make_unique<CDispatchSession>(m_host.SessionHost(), start.type, start.kind);
    // A requested instance must be accepted, else -4; without one the session's own instance must
    // be positive, else -5, which StartVideoUpload turns into kUploadNoInstance.
    if (start.instance != -1) {
        if (!session->SetInstance(start.instance)) {
            WriteLog("main: instance(%d) of the session refused!", int(start.instance));
            return -4;
        }
    } else if (session->GetInstance() <= 0) {
        return -5;
    }
    // The local party is the line's own number and its softPhone flag.
    session->SetLocalParty(line->lineNumber, line->softPhone, 0);
    for (const std::string &m : start.members)
        session->AddMember(m);
    if (start.group)
        session->SetPeerGroup(start.groupId, start.groupName);
    session->SetVideoWindow(start.tile);

    int sent = -1;
    switch (start.request) {
    case SessionStart::Request::Setup:
        sent = session->SendSetupRequest(start.type);
        break;
    case SessionStart::Request::Join:
        sent = session->SendJoinRequest(start.type, start.joinTarget);
        break;
    case SessionStart::Request::VpSetup:
        sent = session->SendVpSetupRequest(start.type);
        break;
    }
    // On a failed send the session is still held only by the unique pointer, so returning destroys
    // it and leaves the line untouched.
    if (sent != 0)
        return -4; // the session (and its media) goes with the unique pointer

    session->SetOperationAndPeer(start.operation, start.peer);
    // The raw pointer is taken before the move, since afterwards the table owns the session and
    // line->session only points into it.
    CDispatchSession *s = session.get();
    CDispatchLineTable &lines = m_host.Lines();
    lines.AddSession(std::move(session));
    line->session = s;
    // The line gets its session before its action, kind and state, so whatever SetLineState does
    // already sees the session.
    lines.SetLineAction(line, start.action, start.operation, start.peer);
    line->kind = int32_t(start.kind);
    lines.SetLineState(line, start.state);
    if (start.showStatus)
        emit dispatchStatusShown(int32_t(start.kind), start.object, start.speaker);
    // Set only on success; Dial uses it to find the line StartVoiceCall took.
    m_lastStarted = line;
    return 0;
}

// ------------------------------------------------------------------ group operations

// A session on the selected server group: false while none is selected or the cache
// does not hold it.
bool CCallOperations::StartOnSelectedGroup(SessionStart &s)
{
    ST_ZOX_SYSTEM_GROUP group;
    // Both a group selection and a cached group with that id are needed; either one missing gives
    // false.
    if (!IsGroupSelectionActive(m_host.Selection()) || !GetSystemGroup(uint32_t(m_host.Selection().groupId), group))
        return false;
    s.group = true;
    s.groupId = group.groupId;
    s.groupName = group.groupName;
    // The peer names the group by id: group 7 gives "Group_7".
    s.peer = "Group_" + std::to_string(group.groupId);
    s.object = Text(EN_ZOX_TEXT::StatusGroupPrefix) + group.groupName;
    return true;
}

int CCallOperations::StartGroupPttCall()
{
    SessionStart s;
    if (!StartOnSelectedGroup(s))
        return -1;
    s.type = kServicePttGroup;
    s.kind = kMediaPttAudio;
    s.action = kActionPttGroup;
    s.operation = kOpGroupPtt;
    // A plain line (GetFreeLine(false)) with a setup request; the line ends up calling.
    return StartSession(m_host.Lines().GetFreeLine(false), s);
}

int CCallOperations::JoinGroupPttCall()
{
    SessionStart s;
    if (!StartOnSelectedGroup(s))
        return -1;
    s.type = kServicePttJoinGroup;
    s.kind = kMediaPttAudio;
    // A join request with an empty joinTarget; the line ends up joining.
    s.request = SessionStart::Request::Join;
    s.action = kActionPttJoinGroup;
    s.state = kLineJoining;
    s.operation = kOpJoinPtt;
    return StartSession(m_host.Lines().GetFreeLine(false), s);
}

int CCallOperations::StartGroupVoiceConference()
{
    SessionStart s;
    std::vector<ST_ZOX_SYSTEM_USER> members;
    // Also -1 when the members cannot be read or none is idle and registered; every remaining
    // member joins the conference session.
    if (!StartOnSelectedGroup(s) || GetGroupAvailableMembers(s.groupId, members) != 0 || members.empty())
        return -1;
    s.type = kServiceConference;
    s.kind = kMediaVoice;
    for (const ST_ZOX_SYSTEM_USER &u : members)
        s.members.push_back(u.userNumber);
    s.action = kActionConference;
    s.operation = kOpVoiceConf;
    return StartSession(m_host.Lines().GetFreeLine(false), s);
}

// ------------------------------------------------------------------ user operations

// The selected user as the session's one member and its peer; the status names the
// user by display name (a PTT call and a barge-in name it as the peer instead).
const ST_ZOX_SYSTEM_USER *CCallOperations::StartOnSelectedUser(SessionStart &s)
{
    if (!IsUserSelected())
        return nullptr;
    // A reference into the host's selection, so the pointer returned below points there too, not
    // to a copy.
    const ST_ZOX_SYSTEM_USER &u = m_host.Selection().user;
    s.members = {u.userNumber};
    s.peer = MakeDisplayName(u.userNumber, u.displayName);
    s.object = Text(EN_ZOX_TEXT::StatusUserPrefix) + u.displayName;
    return &u;
}

int CCallOperations::StartSelectedUserPttCall()
{
    SessionStart s;
    if (!StartOnSelectedUser(s))
        return -1;
    s.type = kServicePttPrivate;
    s.kind = kMediaPttAudio;
    s.action = kActionPttPrivate;
    s.operation = kOpUserPtt;
    // Unlike the other user starters, the status names the user by the peer text from
    // MakeDisplayName.
    s.object = Text(EN_ZOX_TEXT::StatusUserPrefix) + s.peer;
    return StartSession(m_host.Lines().GetFreeLine(false), s);
}

int CCallOperations::StartSelectedUserVoiceCall()
{
    SessionStart s;
    if (!StartOnSelectedUser(s))
        return -1;
    s.type = kServiceCall;
    s.kind = kMediaVoice;
    s.action = kActionCall;
    s.operation = kOpVoiceCall;
    return StartSession(m_host.Lines().GetFreeLine(false), s);
}

int CCallOperations::StartSelectedUserVideoCall()
{
    SessionStart s;
    if (!StartOnSelectedUser(s))
        return -1;
    // A video call needs a line from GetFreeLine(true) and a free tile; -2 and -3 come before any
    // session exists.
    ST_ZOX_DISPATCH_LINE_INFO *line = m_host.Lines().GetFreeLine(true);
    if (!line)
        return -2;
    s.tile = m_host.GetFreeVideoWindow();
    if (!s.tile)
        return -3;
    s.type = kServiceCall;
    s.kind = kMediaVideoCall;
    s.action = kActionCall;
    s.operation = kOpVideoCall;
    return StartSession(line, s);
}

int CCallOperations::BargeIntoSelectedUser(Barge how)
{
    SessionStart s;
    const ST_ZOX_SYSTEM_USER *u = StartOnSelectedUser(s);
    if (!u)
        return -1;
    // The target's PTT state picks both the media kind and, for each barge kind, the PTT or plain
    // service type.
    const bool ptt = IsPttUser(*u);
    s.kind = ptt ? kMediaPttAudio : kMediaVoice;
    switch (how) {
    case Barge::Intrude:
        s.type = ptt ? kServicePttIntrude : kServiceIntrude;
        s.action = kActionIntrude;
        s.operation = kOpIntrude;
        s.speaker = Text(EN_ZOX_TEXT::StatusInterruptCall);
        break;
    case Barge::ForceRelease:
        s.type = ptt ? kServicePttForceRelease : kServiceForceRelease;
        s.action = kActionForceRelease;
        s.operation = kOpForceRelease;
        s.speaker = Text(EN_ZOX_TEXT::StatusForcedRelease);
        break;
    case Barge::Monitor:
        s.type = ptt ? kServicePttMonitor : kServiceMonitor;
        s.action = kActionMonitor;
        s.operation = kOpMonitor;
        s.speaker = Text(EN_ZOX_TEXT::StatusMonitoring);
        break;
    }
    // All three barge kinds are join requests aimed at the user's number, leaving the line
    // joining.
    s.request = SessionStart::Request::Join;
    s.joinTarget = u->userNumber;
    s.state = kLineJoining;
    // Replaces the status object StartOnSelectedUser set with the wide prefix and the peer text.
    s.object = Text(EN_ZOX_TEXT::StatusUserPrefixWide) + s.peer;
    return StartSession(m_host.Lines().GetFreeLine(false), s);
}

int CCallOperations::IntrudeSelectedUser() { return BargeIntoSelectedUser(Barge::Intrude); }
int CCallOperations::ForceReleaseSelectedUser() { return BargeIntoSelectedUser(Barge::ForceRelease); }
int CCallOperations::MonitorSelectedUser() { return BargeIntoSelectedUser(Barge::Monitor); }

int CCallOperations::StartVideoUpload(const std::string &number, const std::string &name, int32_t instance)
{
    // Each early refusal has its own kUpload code, and any StartSession failure other than -5
    // gives kUploadRefused.
    if (number.empty())
        return kUploadNoNumber;
    ST_ZOX_DISPATCH_LINE_INFO *line = m_host.Lines().GetFreeLine(true);
    if (!line)
        return kUploadNoLine;
    IDispatchTile *tile = m_host.GetFreeVideoWindow();
    if (!tile)
        return kUploadNoTile;
    SessionStart s;
    s.type = kServiceCall;
    s.kind = kMediaVideoUpload;
    s.members = {number};
    s.tile = tile;
    // -1 lets the session pick its instance; any other value must be accepted by SetInstance.
    s.instance = instance;
    s.request = SessionStart::Request::VpSetup;
    s.action = kActionVideoUpload;
    s.operation = kOpVideoUpload;
    s.peer = MakeDisplayName(number, name);
    // Uploads emit no dispatch status.
    s.showStatus = false;
    const int r = StartSession(line, s);
    if (r == -5)
        return kUploadNoInstance;
    return r == 0 ? kUploadStarted : kUploadRefused;
}

// ------------------------------------------------------------------ releases

int CCallOperations::ReleaseLineSession(ST_ZOX_DISPATCH_LINE_INFO *line, uint32_t type, int32_t action,
                                        const std::string &operation)
{
    // A line already releasing has sent its release and closed its media.
    if (!line || !line->session || line->state == kLineReleasing)
        return -1;
    // A failed send leaves session and line as they were and gives -2.
    if (line->session->SendReleaseRequest(type, line->lineNumber) != 0)
        return -2;
    // Session and line both turn to releasing, so any later release of this line gives -1.
    line->session->SetState(kSessionReleasing);
    CDispatchLineTable &lines = m_host.Lines();
    lines.SetLineAction(line, action, operation, line->peer);
    lines.SetLineState(line, kLineReleasing);
    return 0;
}

int CCallOperations::HangupLine(ST_ZOX_DISPATCH_LINE_INFO *line)
{
    if (!line)
        return -1;
    // PTT lines leave with kServicePttLeave; every other kind uses kServiceRelease.
    return ReleaseLineSession(line, line->kind == kMediaPttAudio ? kServicePttLeave : kServiceRelease,
                              kActionRelease, kOpHangup);
}

int CCallOperations::HangupVideoWindow(const std::string &number, const std::string &)
{
    // A number with no video call line gives a null line and so -1; the name parameter is unused.
    return ReleaseLineSession(m_host.Lines().FindVideoCallLine(number), kServiceRelease, kActionRelease, kOpHangup);
}

int CCallOperations::ReleaseGroupPttLine(ST_ZOX_DISPATCH_LINE_INFO *line)
{
    // Only a line whose session runs a group PTT service; anything else gives -1.
    if (!line || !line->session || line->session->GetServiceType() != kServicePttGroup)
        return -1;
    return ReleaseLineSession(line, kServicePttReleaseGroup, kActionPttRelease, kOpPttRelease);
}

int CCallOperations::ExitPttSession()
{
    // The line FindLineByKey finds for PTT audio; with none, the release gives -1.
    return ReleaseLineSession(m_host.Lines().FindLineByKey(kMediaPttAudio), kServicePttLeave, kActionPttRelease,
                              kOpPttRelease);
}

int CCallOperations::ReleaseConferenceLine(ST_ZOX_DISPATCH_LINE_INFO *line)
{
    if (!line || !line->session || line->session->GetServiceType() != kServiceConference)
        return -1;
    return ReleaseLineSession(line, kServiceReleaseConference, kActionReleaseConference, kOpConfRelease);
}

int CCallOperations::StopVideoUploadOfWindow(const std::string &number, const std::string &)
{
    ST_ZOX_DISPATCH_LINE_INFO *line = m_host.Lines().FindVideoUploadLine(number);
    if (!line || !line->session || line->state == kLineReleasing)
        return -1;
    // Upload lines use their own release request, which takes no service type.
    if (line->session->SendVpReleaseRequest() != 0)
        return -2;
    line->session->SetState(kSessionReleasing);
    CDispatchLineTable &lines = m_host.Lines();
    lines.SetLineAction(line, kActionStopVideoUpload, kOpStopUpload, line->peer);
    lines.SetLineState(line, kLineReleasing);
    return 0;
}

// ------------------------------------------------------------------ without a session

int CCallOperations::SendSessionless(const std::vector<uint8_t> &bytes)
{
    if (bytes.empty())
        return -1;
    // Only a positive count from SendUdp counts as sent; zero or a negative result gives -2.
    return m_host.SessionHost().SendUdp(bytes.data(), bytes.size()) > 0 ? 0 : -2;
}

int CCallOperations::ForceHangupSelectedUser()
{
    if (!IsUserSelected())
        return -1;
    const ST_ZOX_SYSTEM_USER &u = m_host.Selection().user;
    // The target's PTT state picks the service type; the group id sent is 0.
    const uint32_t type = IsPttUser(u) ? kServicePttForceHangup : kServiceForceHangup;
    const int r = SendSessionless(BuildSessionlessRelease(m_host.SessionHost().OwnUserId(), type, 0, u.userNumber));
    WriteLog(r == 0 ? "main: send release request, type(%u), user(%s)."
                    : "main: failed to send release request, type(%u), user(%s)!",
             type, u.userNumber.c_str());
    return r;
}

int CCallOperations::KillSelectedTerminal()
{
    if (!IsUserSelected())
        return -1;
    // Kill and revive build the same datagram and differ only in the service type.
    return SendSessionless(
        BuildTerminalModify(m_host.SessionHost().OwnUserId(), kServiceKillTerminal, m_host.Selection().user.userNumber));
}

int CCallOperations::ReviveSelectedTerminal()
{
    if (!IsUserSelected())
        return -1;
    return SendSessionless(BuildTerminalModify(m_host.SessionHost().OwnUserId(), kServiceReviveTerminal,
                                               m_host.Selection().user.userNumber));
}

int CCallOperations::AddUserToPttCall(uint32_t groupId, const std::string &number, const std::string &)
{
    // Sent with the console's own user id and number; the name parameter is unused.
    const int r = SendSessionless(
        BuildAddUserToGroupCall(m_host.SessionHost().OwnUserId(), m_host.OwnNumber(), groupId, number));
    WriteLog(r == 0 ? "main: send setup request, type(%u), user(%s)."
                    : "main: failed to send setup request, type(%u), user(%s)!",
             unsigned(kServicePttAddUser), number.c_str());
    return r;
}

// ------------------------------------------------------------------ other quick actions

int CCallOperations::ReleaseConference()
{
    // The conference's own line: the audio channel of a video conference is a voice line
    // too, and may come first in the table.
    return ReleaseConferenceLine(m_host.Lines().FindActiveGroupLine());
}

int CCallOperations::ReleaseGroupPttCall()
{
    if (!IsGroupSelectionActive(m_host.Selection()))
        return -1;
    const uint32_t groupId = uint32_t(m_host.Selection().groupId);
    // Looks for an active group PTT line on the selected group and releases it through its
    // session.
    for (const auto &l : m_host.Lines().Lines()) {
        if (IsActive(*l) && l->kind == kMediaPttAudio && l->session &&
            l->session->GetServiceType() == kServicePttGroup && l->session->GetPeerId() == groupId)
            return ReleaseGroupPttLine(l.get());
    }
    // With no such line the release goes out without a session, carrying the group id and an empty
    // number.
    return SendSessionless(
        BuildSessionlessRelease(m_host.SessionHost().OwnUserId(), kServicePttReleaseGroup, groupId, ""));
}

int CCallOperations::StartGroupVideoConference()
{
    // Returns a count, so a missing group selection or an unreadable member list gives 0, not an
    // error code.
    if (!IsGroupSelectionActive(m_host.Selection()))
        return 0;
    std::vector<ST_ZOX_SYSTEM_USER> members;
    if (GetGroupAvailableMembers(uint32_t(m_host.Selection().groupId), members) != 0)
        return 0;
    int started = 0;
    // One video call per idle registered member; calls StartVideoCall refuses, for want of a line
    // or tile or while a PTT or plain voice line is busy, are just not counted.
    for (const ST_ZOX_SYSTEM_USER &u : members)
        started += StartVideoCall(u.userNumber) == 0 ? 1 : 0;
    return started;
}

int CCallOperations::StartSelectedUserVideoUpload()
{
    if (!IsUserSelected())
        return kUploadNoNumber;
    const ST_ZOX_SYSTEM_USER &u = m_host.Selection().user;
    return StartVideoUpload(u.userNumber, u.displayName, -1);
}

int CCallOperations::StopSelectedUserVideoUpload()
{
    if (!IsUserSelected())
        return -1;
    const ST_ZOX_SYSTEM_USER &u = m_host.Selection().user;
    return StopVideoUploadOfWindow(u.userNumber, u.displayName);
}

std::vector<std::string> CCallOperations::UploadingNumbers() const
{
    std::vector<std::string> out;
    // The first member of each busy upload line's session is the number it uploads.
    for (const auto &l : m_host.Lines().Lines())
        if (l->IsBusy() && l->kind == kMediaVideoUpload && l->session)
            out.push_back(l->session->GetFirstMember());
    return out;
}

int CCallOperations::StartGroupVideoUpload()
{
    if (!IsGroupSelectionActive(m_host.Selection()))
        return 0;
    // Free lines and running uploads are counted once before the loop; started then counts against
    // both.
    const int freeLines = m_host.Lines().CountFreeLines();
    const std::vector<std::string> uploading = UploadingNumbers();
    const int running = int(uploading.size());
    std::vector<ST_ZOX_SYSTEM_USER> members;
    if (m_host.GetGroupMembers(uint32_t(m_host.Selection().groupId), members) != 0)
        return 0;
    int started = 0;
    for (const ST_ZOX_SYSTEM_USER &u : members) {
        // Stops at the free lines or at kMaxUploads uploads in all: with 3 free lines and 1 upload
        // running, at most 3 start, and fewer if kMaxUploads minus 1 is smaller.
        if (started >= freeLines || started + running >= kMaxUploads)
            break;
        // Skips unregistered members, members with a nonzero video byte in callState and numbers
        // this console already uploads.
        if (!IsRegistered(u) || VideoCallByte(u.callState) != 0 ||
            std::find(uploading.begin(), uploading.end(), u.userNumber) != uploading.end())
            continue;
        if (StartVideoUpload(u.userNumber, u.displayName, -1) == kUploadStarted)
            ++started;
    }
    return started;
}

int CCallOperations::StopGroupVideoUpload()
{
    if (!IsGroupSelectionActive(m_host.Selection()))
        return 0;
    const std::vector<std::string> uploading = UploadingNumbers();
    if (uploading.empty())
        return 0;
    std::vector<ST_ZOX_SYSTEM_USER> members;
    if (m_host.GetGroupMembers(uint32_t(m_host.Selection().groupId), members) != 0)
        return 0;
    int stopped = 0;
    for (const ST_ZOX_SYSTEM_USER &u : members) {
        // A member is stopped only when its vpState has every bit of kUploadingState and one of
        // this console's lines uploads its number.
        if (IsRegistered(u) && (u.vpState & kUploadingState) == kUploadingState &&
            std::find(uploading.begin(), uploading.end(), u.userNumber) != uploading.end())
            stopped += StopVideoUploadOfWindow(u.userNumber, u.displayName) == 0 ? 1 : 0;
    }
    return stopped;
}

ST_ZOX_DISPATCH_LINE_INFO *CCallOperations::ConnectedConferenceLine() const
{
    ST_ZOX_DISPATCH_LINE_INFO *line = m_host.Lines().FindActiveGroupLine();
    // Only a connected conference line with no action pending counts; any other state gives null.
    return line && line->state == kLineConnected && line->action == kActionNone ? line : nullptr;
}

int CCallOperations::AddUserToGroupCall()
{
    if (!IsGroupSelectionActive(m_host.Selection()))
        return -1;
    const uint32_t groupId = uint32_t(m_host.Selection().groupId);
    std::string number, name;
    // The host picks the user; cancelling or an empty number gives -1.
    if (!m_host.PickUserToAdd(number, name) || number.empty())
        return -1;
    ST_ZOX_DISPATCH_LINE_INFO *conf = ConnectedConferenceLine();
    // A connected conference on the same group takes the member through its session; otherwise the
    // user is added to the group's PTT call without a session.
    if (conf && conf->session->GetPeerId() == groupId)
        return AddConferenceMember(conf, number, name);
    return AddUserToPttCall(groupId, number, name);
}

int CCallOperations::AddConferenceMember(ST_ZOX_DISPATCH_LINE_INFO *line, const std::string &number,
                                         const std::string &name)
{
    if (!line || !line->session)
        return -1;
    // The modify request goes first; line and session are marked only after it is sent.
    if (line->session->SendModifyRequest(kServiceAddConferenceMember, number) != 0)
        return -2;
    const std::string peer = MakeDisplayName(number, name);
    // The line and session share the same operation and peer, and listeners are told the buttons
    // are stale.
    m_host.Lines().SetLineAction(line, kActionAddConferenceMember, kAddMemberOperation, peer);
    line->session->SetOperationAndPeer(kAddMemberOperation, peer);
    emit operateButtonsStale();
    return 0;
}

void CCallOperations::AddAddToMenuItem(std::vector<ST_ZOX_ADDTO_ITEM> &menu, const std::string &kindText,
                                       const std::string &name, uint32_t tag)
{
    // A separator goes before an item whose kind text is missing from the last caption, never
    // first or after another separator: a conference item then a PTT item gives conference, "-",
    // PTT, while two PTT items in a row get none.
    if (!menu.empty() && !menu.back().separator && menu.back().caption.find(kindText) == std::string::npos)
        menu.push_back({"-", 0, true});
    // The caption reads "kind ( name )" and the tag is the group id, which OnAddToMenuItem reads
    // back.
    menu.push_back({kindText + " ( " + name + " )", tag, false});
}

std::vector<ST_ZOX_ADDTO_ITEM> CCallOperations::BuildAddToMenu()
{
    std::vector<ST_ZOX_ADDTO_ITEM> menu;
    if (!IsUserSelected())
        return menu;
    // The connected conference, if any, comes first.
    if (ST_ZOX_DISPATCH_LINE_INFO *conf = ConnectedConferenceLine())
        AddAddToMenuItem(menu, Text(EN_ZOX_TEXT::StatusVoiceConf), conf->session->GetPeerGroupName(),
                         conf->session->GetPeerId());
    std::vector<ST_ZOX_SYSTEM_GROUP> groups;
    if (m_host.GetSystemGroups(groups) != 0)
        return menu;
    for (const ST_ZOX_SYSTEM_GROUP &g : groups) {
        std::vector<ST_ZOX_SYSTEM_USER> inCall;
        // One PTT item for each group with at least one user whose call reference is the group
        // id's hex key.
        if (m_host.GetUsersByCallRef(UserIdToHexKey(int32_t(g.groupId)), inCall) == 0 && !inCall.empty())
            AddAddToMenuItem(menu, Text(EN_ZOX_TEXT::StatusPttCall), g.groupName, g.groupId);
    }
    return menu;
}

void CCallOperations::ShowAddToMenu() { emit addToMenuShown(BuildAddToMenu()); }

int CCallOperations::PlaySelectedVideo()
{
    const ST_ZOX_CURRENT_SELECTION &s = m_host.Selection();
    // Passes the selection's target type and number without checking the selection kind; the
    // host's answer becomes 0 or -1.
    return m_host.PlayVideo(s.targetType, s.user.userNumber) ? 0 : -1;
}

int CCallOperations::OnAddToMenuItem(const std::string &caption, uint32_t tag)
{
    if (!IsUserSelected())
        return -1;
    const ST_ZOX_SYSTEM_USER &u = m_host.Selection().user;
    // The caption's kind text picks the branch, but the tag must still match the connected
    // conference's group, else -1.
    if (caption.find(Text(EN_ZOX_TEXT::StatusVoiceConf)) != std::string::npos) {
        ST_ZOX_DISPATCH_LINE_INFO *conf = ConnectedConferenceLine();
        if (conf && conf->session->GetPeerId() == tag)
            return AddConferenceMember(conf, u.userNumber, u.displayName);
        return -1;
    }
    if (caption.find(Text(EN_ZOX_TEXT::StatusPttCall)) != std::string::npos) {
        std::vector<ST_ZOX_SYSTEM_USER> inCall;
        // The group must still have users in its PTT call when the item is chosen; otherwise -1.
        if (m_host.GetUsersByCallRef(UserIdToHexKey(int32_t(tag)), inCall) == 0 && !inCall.empty())
            return AddUserToPttCall(tag, u.userNumber, u.displayName);
    }
    return -1;
}

bool CCallOperations::BeginGroupChat()
{
    // Needs a group selection with a positive id and a ready bridge.
    if (!IsGroupSelectionActive(m_host.Selection()) || m_host.Selection().groupId <= 0 || !m_host.IsBridgeReady())
        return false;
    // The first argument is 1 for a group chat, where BeginUserChat passes 0, a zero id and the
    // user's number.
    emit chatRequested(1, m_host.Selection().groupId, "");
    return true;
}

bool CCallOperations::BeginUserChat()
{
    if (!IsUserSelected() || !m_host.IsBridgeReady())
        return false;
    emit chatRequested(0, 0, m_host.Selection().user.userNumber);
    return true;
}

int CCallOperations::RequestTalkBurst()
{
    ST_ZOX_DISPATCH_LINE_INFO *line = m_host.Lines().FindLineByKey(kMediaPttAudio);
    // Sent on the PTT line FindLineByKey gives; a missing line or session and a failed send all
    // log the same failure and give -1.
    if (!line || !line->session || line->session->SendRtcpEvent(0) != 0) {
        WriteLog("main: send tbcp request failed.");
        return -1;
    }
    WriteLog("main: send tbcp request success.");
    emit speakerTextChanged(Text(EN_ZOX_TEXT::StatusApplySpeak));
    return 0;
}

int CCallOperations::ReleaseTalkBurst()
{
    ST_ZOX_DISPATCH_LINE_INFO *line = m_host.Lines().FindLineByKey(kMediaPttAudio);
    // The same line as RequestTalkBurst, with a different event value.
    if (!line || !line->session || line->session->SendRtcpEvent(4) != 0) {
        WriteLog("main: send tbcp release failed.");
        return -1;
    }
    WriteLog("main: send tbcp release success.");
    emit speakerTextChanged(Text(EN_ZOX_TEXT::StatusReleaseSpeak));
    return 0;
}

int CCallOperations::EndAllCalls()
{
    int released = 0;
    for (const auto &l : m_host.Lines().Lines()) {
        ST_ZOX_DISPATCH_LINE_INFO *line = l.get();
        // Skips inactive lines, kinds IsCallKind rejects and lines without a session.
        if (!IsActive(*line) || !IsCallKind(line->kind) || !line->session)
            continue;
        const uint32_t type = line->session->GetServiceType();
        int r;
        // Conferences get the conference release, group PTT lines their PTT leave, and every other
        // call is hung up.
        if (line->kind == kMediaVoice && type == kServiceConference)
            r = ReleaseConferenceLine(line);
        else if (line->kind == kMediaPttAudio && type == kServicePttGroup)
            // This line's own PTT release (the first PTT line may be another one).
            r = ReleaseLineSession(line, kServicePttLeave, kActionPttRelease, kOpPttRelease);
        else
            r = HangupLine(line);
        // Counts only the releases that were sent.
        released += r == 0 ? 1 : 0;
    }
    return released;
}

int CCallOperations::HangupVideoCalls()
{
    int released = 0;
    for (const auto &l : m_host.Lines().Lines())
        if (IsActive(*l) && l->kind == kMediaVideoCall)
            released += HangupLine(l.get()) == 0 ? 1 : 0;
    return released;
}

bool CCallOperations::StartChatProgram()
{
    // The chat program must exist in the working directory; if not, false comes back and nothing
    // starts.
    const std::string path = m_host.WorkingDirectory() + "/" + kChatProgram;
    if (!m_host.FileExists(path))
        return false;
    return m_host.StartProgram(path, {kChatArgument});
}

// ------------------------------------------------------------------ starters by number

int CCallOperations::StartPttCall(const std::string &number)
{
    ST_ZOX_SYSTEM_USER u;
    // Refused with -1 for an empty, unknown or unregistered number, a nonzero video byte in
    // callState, or any line of this console in a call.
    if (number.empty() || !m_host.SessionHost().GetSystemUser(number, u) || !IsRegistered(u) ||
        VideoCallByte(u.callState) != 0 || m_host.Lines().IsAnyLineInCall())
        return -1;
    SessionStart s;
    s.type = kServicePttPrivate;
    s.kind = kMediaPttAudio;
    s.members = {number};
    s.action = kActionPttPrivate;
    s.operation = kOpUserPtt;
    s.peer = MakeDisplayName(number, u.displayName);
    s.object = Text(EN_ZOX_TEXT::StatusUserPrefix) + u.displayName;
    return StartSession(m_host.Lines().GetFreeLine(false), s);
}

int CCallOperations::StartListCall(const std::vector<std::string> &numbers, uint32_t type, int32_t action,
                                   bool needsNoCall)
{
    // An empty list is always refused; the in-call check applies only when needsNoCall, so a group
    // PTT starts alongside other calls.
    if (numbers.empty() || (needsNoCall && m_host.Lines().IsAnyLineInCall()))
        return -1;
    SessionStart s;
    s.type = type;
    // Only kServicePttGroup uses PTT audio; the operation label follows the type, ad hoc voice
    // groups taking the voice group label.
    s.kind = type == kServicePttGroup ? kMediaPttAudio : kMediaVoice;
    s.members = numbers;
    s.action = action;
    s.operation = type == kServicePttGroup ? kOpGroupPtt : type == kServiceConference ? kOpVoiceConf : kOpVoiceGroup;
    // The peer lists the numbers, e.g. "101,102", and the status shows the ad hoc group text.
    s.peer = JoinNumbers(numbers);
    s.object = Text(EN_ZOX_TEXT::StatusAdHocGroup);
    return StartSession(m_host.Lines().GetFreeLine(false), s);
}

int CCallOperations::StartPttGroupCall(const std::vector<std::string> &numbers)
{
    return StartListCall(numbers, kServicePttGroup, kActionPttGroup, false);
}

int CCallOperations::StartVoiceGroupCall(const std::vector<std::string> &numbers)
{
    return StartListCall(numbers, kServiceAdHocGroup, kActionAdHocGroup, true);
}

int CCallOperations::StartVoiceConference(const std::vector<std::string> &numbers)
{
    return StartListCall(numbers, kServiceConference, kActionConference, true);
}

int CCallOperations::StartVoiceCall(const std::string &number)
{
    if (number.empty())
        return -1;
    ST_ZOX_SYSTEM_USER u;
    const bool known = m_host.SessionHost().GetSystemUser(number, u);
    // An unknown number is still dialled; only a known unregistered user is refused, as is any
    // call while a line of this console is in one.
    if ((known && !IsRegistered(u)) || m_host.Lines().IsAnyLineInCall())
        return -1;
    SessionStart s;
    s.type = kServiceCall;
    s.kind = kMediaVoice;
    s.members = {number};
    s.action = kActionCall;
    s.operation = kOpVoiceCall;
    s.peer = MakeDisplayName(number, known ? u.displayName : std::string());
    // An unknown number leaves the display name empty in both the peer and the status.
    s.object = Text(EN_ZOX_TEXT::StatusUserPrefix) + (known ? u.displayName : std::string());
    return StartSession(m_host.Lines().GetFreeLine(false), s);
}

int CCallOperations::StartVideoCall(const std::string &number)
{
    ST_ZOX_SYSTEM_USER u;
    if (number.empty() || !m_host.SessionHost().GetSystemUser(number, u) || !IsRegistered(u))
        return -1;
    // Refused while any PTT line or a plain voice line is busy; a voice line carrying a
    // conference's audio does not block.
    for (const auto &l : m_host.Lines().Lines())
        if (l->IsBusy() && (l->kind == kMediaPttAudio || (l->kind == kMediaVoice && !l->confAudio)))
            return -1;
    ST_ZOX_DISPATCH_LINE_INFO *line = m_host.Lines().GetFreeLine(true);
    if (!line)
        return -2;
    IDispatchTile *tile = m_host.GetFreeVideoWindow();
    if (!tile)
        return -3;
    SessionStart s;
    s.type = kServiceCall;
    s.kind = kMediaVideoCall;
    s.members = {number};
    s.tile = tile;
    s.action = kActionCall;
    s.operation = kOpVideoCall;
    s.peer = MakeDisplayName(number, u.displayName);
    s.object = Text(EN_ZOX_TEXT::StatusUserPrefix) + u.displayName;
    return StartSession(line, s);
}

int CCallOperations::StartVideoGroupCall(const std::vector<std::string> &numbers)
{
    int started = 0;
    // Each number is tried on its own; the result counts the calls started.
    for (const std::string &n : numbers)
        started += StartVideoCall(n) == 0 ? 1 : 0;
    return started;
}

int CCallOperations::StartUserVideoUpload(const std::string &number)
{
    ST_ZOX_SYSTEM_USER u;
    // Every refusal, an existing upload line for the number included, gives kUploadNoNumber.
    if (number.empty() || !m_host.SessionHost().GetSystemUser(number, u) || !IsRegistered(u) ||
        VideoCallByte(u.callState) != 0 || m_host.Lines().FindVideoUploadLine(number))
        return kUploadNoNumber;
    return StartVideoUpload(number, u.displayName, -1);
}

// ------------------------------------------------------------------ call progress

void CCallOperations::ShowCallProgress(const std::string &number)
{
    // m_progressOpened stays true after ClosePanel, so status texts keep reaching the panel;
    // m_progressShown gates redial, cancel and line-state handling.
    m_progressOpened = m_progressShown = true;
    m_progressNumber = number;
    emit callProgressShown(number);
}

void CCallOperations::SetCallProgressStatus(const std::string &text, int buttonMode)
{
    // Status changes are dropped until the panel has been opened once.
    if (m_progressOpened)
        emit callProgressStatusChanged(text, buttonMode);
}

void CCallOperations::ClosePanel()
{
    m_progressShown = false;
    emit callProgressHidden();
}

int CCallOperations::Dial(const std::string &number)
{
    // Cleared first, so a start that did not reach StartSession's success path is caught as well.
    m_lastStarted = nullptr;
    if (StartVoiceCall(number) != 0 || !m_lastStarted) {
        SetCallProgressStatus(Text(EN_ZOX_TEXT::CallFailed), 1);
        return -1;
    }
    // Marks the line as dialled from the progress panel.
    m_lastStarted->fromProgress = 1;
    return 0;
}

int CCallOperations::DialNumber(const std::string &number)
{
    // The panel opens before dialling, so a failed dial's status reaches it.
    ShowCallProgress(number);
    return Dial(number);
}

void CCallOperations::RedialCallProgress()
{
    // One redial at a time, and only while the panel shows.
    if (!m_progressShown || m_redialPending)
        return;
    const std::string number = m_progressNumber;
    ShowCallProgress(number);
    m_redialPending = true;
    // After kRedialPauseMs the number is dialled only if the panel still shows the same number.
    m_host.RunLater(kRedialPauseMs, [this, number] {
        m_redialPending = false;
        // Closed or hung up during the pause: nothing to dial any more.
        if (!m_progressShown || m_progressNumber != number)
            return;
        Dial(number);
    });
}

void CCallOperations::HideCallProgress()
{
    if (m_progressShown)
        ClosePanel();
}

int CCallOperations::CancelCallProgress()
{
    if (!m_progressShown)
        return 0;
    const std::string number = m_progressNumber;
    ClosePanel();
    int released = 0;
    // Hangs up every active voice line whose session has the number as a member and returns how
    // many releases were sent.
    for (const auto &l : m_host.Lines().Lines())
        if (IsActive(*l) && l->kind == kMediaVoice && l->session && l->session->HasMember(number))
            released += HangupLine(l.get()) == 0 ? 1 : 0;
    return released;
}

void CCallOperations::OnCallLineStateChanged(int32_t oldState, int32_t newState)
{
    // Ignored while the panel is hidden or when the state did not change.
    if (!m_progressShown || oldState == newState)
        return;
    if (newState == kLineConnected) {
        // Only the text: the button keeps its mode (call again after a failed second dial).
        SetCallProgressStatus(Text(EN_ZOX_TEXT::CallConnected), kKeepButtonMode);
    } else if (newState == kLineIdle) {
        // Falling to idle from a state numbered above kLineCalling closes the panel; from calling
        // or below, the panel shows the failure with button mode 1.
        if (oldState > kLineCalling)
            HideCallProgress();
        else
            SetCallProgressStatus(Text(EN_ZOX_TEXT::CallFailed), 1);
    }
}
