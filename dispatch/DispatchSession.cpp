/*
 * Carries one call with the server: builders fill a CallMessage with members, numbers and local
 * media blocks and send it over the host's UDP link, and the On* parsers read the answers, keep
 * the peer's reference and remote media address and move m_state among idle, requested, alerting,
 * open and releasing. CreateMedia makes the media before an outgoing request or after an incoming
 * one passes its checks; Open or a successful join starts it, and Close drops it and releases the
 * tile and any recording. The instance number, taken from the host's pool at construction and
 * returned at destruction, feeds each sender reference.
 */
#include "dispatch/DispatchSession.h"

#include <algorithm>
#include <arpa/inet.h>

#include "core/Log.h"
#include "core/RateLimitedLog.h"
#include "core/RecordingName.h"

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <sys/stat.h>

using namespace zox::call;

namespace {

// Zeroes the output before anything else; an empty number is refused without encoding, and any
// nonzero result of EncodeBcdDigits counts as failure. Callers that ignore the result, such as the
// line number, still send a zeroed field for an empty number.
bool Encode(const std::string &number, TbcdNumber &out)
{
    out.fill(0);
    if (number.empty())
        return false;
    return EncodeBcdDigits(number, out.data(), out.size()) == 0;
}

// The address of a received address record (network order); 0 when it does not parse.
uint32_t RecordAddress(const MediaBlock &block)
{
    in_addr a {};
    if (ParseAddressRecord(block.record, a) != 0)
        return 0;
    return a.s_addr;
}

// Setup types whose request lists the members (up to kMaxSetupMembers); SendSetupRequest refuses
// them when no member encodes.
bool IsListedSetupType(uint32_t type)
{
    return type == kServiceCall || type == kServiceConference || type == kServiceAdHocGroup ||
           type == kServicePttPrivate;
}

// Group PTT setups carry at most the first member, plus the peer group id.
bool IsGroupSetupType(uint32_t type) { return type == kServicePttGroup || type == kServicePttAddUser; }

// Media code written into requests and responses; voice (kind 1) and video upload (kind 4) both
// yield 0.
uint32_t MediaCode(uint32_t mediaKind)
{
    if (mediaKind == kMediaPttAudio)
        return 3;
    return mediaKind == kMediaVideoCall ? 1 : 0;
}

} // namespace

// Takes a fresh instance number from the host's pool at once; the destructor gives it back, and
// SetInstance can swap it for one the server chose. Own id and local IP are read once here, so
// later host changes do not reach this session.
CDispatchSession::CDispatchSession(IDispatchSessionHost &host, uint32_t serviceType, uint32_t mediaKind)
    : m_host(host), m_ownId(host.OwnUserId()), m_instance(host.InstancePool().Acquire()),
      m_localIp(host.LocalIp()), m_serviceType(serviceType), m_mediaKind(mediaKind)
{
}

CDispatchSession::~CDispatchSession()
{
    // Close runs while the instance number is still held, so media and tile are released before
    // the number can be reused.
    Close();
    m_host.InstancePool().Release(m_instance);
}

bool CDispatchSession::SetInstance(int32_t number)
{
    // Claiming before releasing means a failed claim never leaves the session without a number.
    if (!m_host.InstancePool().Claim(number))
        return false;
    m_host.InstancePool().Release(m_instance);
    m_instance = number;
    return true;
}

void CDispatchSession::SetLocalParty(const std::string &lineNumber, uint8_t hasMedia, uint8_t videoFlag)
{
    // hasMedia decides whether CreateMedia makes a media object at all and whether requests carry
    // address blocks, so it must be set before any builder runs.
    m_localNumber = lineNumber;
    m_hasMedia = hasMedia;
    m_videoFlag = videoFlag;
}

void CDispatchSession::SetOperationAndPeer(const std::string &operation, const std::string &peerText)
{
    m_operation = operation;
    m_peerText = peerText;
}

void CDispatchSession::SetPeerGroup(uint32_t id, const std::string &groupName)
{
    // The id goes out as groupId in group setups, join requests and group releases.
    m_peerId = id;
    m_groupName = groupName;
}

// ------------------------------------------------------------------ members

void CDispatchSession::AddMember(const std::string &number)
{
    // Duplicates are ignored, so numbers stay unique; both flags start at zero.
    if (!HasMember(number))
        m_members.push_back({number, 0, 0});
}

void CDispatchSession::RemoveMember(const std::string &number)
{
    // Removes only the first match, which is the only one given AddMember's check.
    auto it = std::find_if(m_members.begin(), m_members.end(), [&](const auto &m) { return m.number == number; });
    if (it != m_members.end())
        m_members.erase(it);
}

bool CDispatchSession::HasMember(const std::string &number) const
{
    return std::any_of(m_members.begin(), m_members.end(), [&](const auto &m) { return m.number == number; });
}

// Empty when there are no members; Encode refuses that, which is how SendVpSetupRequest fails with
// -2.
std::string CDispatchSession::GetFirstMember() const { return m_members.empty() ? std::string() : m_members[0].number; }

int CDispatchSession::CheckMembersOnline(const std::string &callRef)
{
    // An empty reference removes nobody.
    if (callRef.empty())
        return 0;
    const std::size_t before = m_members.size();
    // A member the cache does not know is kept. A known one is removed when its callRef differs
    // from this call's and either the low byte of callState is 3 or its second byte is not 1; e.g.
    // callState 0x0103 under another reference is removed, 0x0100 under another reference is kept.
    std::erase_if(m_members, [&](const ST_ZOX_SESSION_MEMBER &m) {
        ST_ZOX_SYSTEM_USER user;
        if (!m_host.GetSystemUser(m.number, user))
            return false;
        const bool inCall = (user.callState & 0xFF) == 3;
        const bool inPtt = ((user.callState >> 8) & 0xFF) == 1;
        return user.callRef != callRef && (inCall || !inPtt);
    });
    // The size difference is the count removed; erase_if shrinks the vector in place.
    return int(before - m_members.size());
}

// ------------------------------------------------------------------ open and close

void CDispatchSession::SetTileState(int state)
{
    // No-op without a bound tile, so builders and parsers can call it on sessions with no tile.
    if (m_videoWnd)
        m_videoWnd->SetState(state);
}

int CDispatchSession::CreateMedia()
{
    // Returns 0 without doing anything when the line has no media or the media already exists, so
    // repeated setups reuse the first object.
    if (!m_hasMedia || m_media)
        return 0;
    m_media = m_host.CreateMedia(*this);
    if (!m_media)
        return -1;
    // Local ports are copied once here; Block reads these copies.
    m_localAudioPort = m_media->LocalAudioPort();
    m_localVideoPort = m_media->LocalVideoPort();
    return 0;
}

int CDispatchSession::StartMedia()
{
    // A line without media counts as started; a media line whose media was never created fails
    // with -1.
    if (!m_hasMedia)
        return 0;
    if (!m_media)
        return -1;
    return m_media->Start();
}

int CDispatchSession::Open()
{
    // Only media lines can fail here; failure drops the state back to idle without touching the
    // tile.
    if (m_hasMedia && StartMedia() != 0) {
        WriteLog("dispatch: open session failed!");
        m_state = kSessionIdle;
        return -1;
    }
    m_state = kSessionOpen;
    // A bound tile shows playing; if its number matches the selected user number, Click selects it
    // again as a dispatcher click would. An empty selection never matches.
    if (m_videoWnd) {
        m_videoWnd->SetState(kTilePlaying);
        const std::string selected = m_host.SelectedUserNumber();
        if (!selected.empty() && selected == m_videoWnd->GetUserNumber())
            m_videoWnd->Click();
    }
    return 0;
}

namespace {

std::string LocalTimeText(const std::tm &t)
{
    char text[64];
    // tm_year counts from 1900 and tm_mon from 0, hence the +1900 and +1; snprintf truncates
    // rather than overflows the buffer.
    std::snprintf(text, sizeof text, "%d-%02d-%02d %02d:%02d:%02d", t.tm_year + 1900, t.tm_mon + 1, t.tm_mday,
                  t.tm_hour, t.tm_min, t.tm_sec);
    return text;
}

std::tm NowLocal()
{
    const std::time_t now = std::time(nullptr);
    std::tm t {};
    // localtime_r fills the caller's struct instead of a shared static one.
    localtime_r(&now, &t);
    return t;
}

} // namespace

int CDispatchSession::StartRecord(const std::string &name)
{
    // One recording at a time, and only with media.
    if (recording || !m_media)
        return -1;
    // Name and start time are stored before the file exists, so a refused start still leaves them
    // set.
    recordName = name;
    const std::tm t = NowLocal();
    recordStart = LocalTimeText(t);
    WriteLog("dispatch: start session recorder time %s.", recordStart.c_str());
    // Recordings go into a per-month subfolder of the host's folder; an existing folder is fine,
    // and any other mkdir failure is only logged while the attempt goes on.
    const std::string folder = m_host.RecordFolder() + "/" + RecordingMonthText(t);
    if (::mkdir(folder.c_str(), 0755) != 0 && errno != EEXIST)
        WriteLog("dispatch: cannot create the recording folder %s!", folder.c_str());
    // Every name taken (the thousandth recording of the same second): refuse rather
    // than write over an earlier recording.
    recordPath = MakeRecordingFilePath(folder, "", name, t, ".264");
    // An empty path or a media refusal gives -2 with recording still 0, so the tile's record mark
    // stays off.
    if (recordPath.empty() || m_media->StartRecord(recordPath) != 0) {
        WriteLog("dispatch: failed to start session recorder!");
        return -2;
    }
    recording = 1;
    if (m_videoWnd)
        m_videoWnd->SetRecording(true);
    WriteLog("dispatch: start session recorder success.");
    return 0;
}

int CDispatchSession::StopRecord()
{
    // Stopping when nothing records is not an error and returns 0.
    if (!recording || !m_media)
        return 0;
    m_media->StopRecord();
    recording = 0;
    if (m_videoWnd)
        m_videoWnd->SetRecording(false);
    // The stop time is taken after the media has stopped.
    recordStop = LocalTimeText(NowLocal());
    WriteLog("dispatch: stop session recorder time %s.", recordStop.c_str());
    return 0;
}

int CDispatchSession::ToggleRecord(const std::string &name)
{
    // Stopping works in any state; starting needs an open call, so a requested or alerting session
    // gets -1.
    if (recording)
        return StopRecord();
    if (m_state == kSessionOpen)
        return StartRecord(name);
    return -1;
}

int CDispatchSession::SendRtcpEvent(uint8_t subtype)
{
    // Only PTT audio lines with media can send talk-burst messages.
    if (m_mediaKind != kMediaPttAudio || !m_media)
        return -1;
    return m_media->SendTalkBurst(subtype);
}

int CDispatchSession::AddVideoShare(CDispatchSession *other)
{
    // Both sessions need media; the other's media is passed by reference, not handed over.
    if (!m_media || !other || !other->m_media)
        return -1;
    return m_media->AddVideoShare(*other->m_media);
}

int CDispatchSession::RemoveVideoShare(CDispatchSession *other)
{
    if (!m_media || !other || !other->m_media)
        return -1;
    return m_media->RemoveVideoShare(*other->m_media);
}

int CDispatchSession::OnKeepAspectRatio(const void *session, int keep)
{
    // Static so it fits the tile's plain function-pointer callback, with the session as user data.
    // A null session is ignored with 0, and once Close clears the callback the tile stops calling
    // in.
    const auto *self = static_cast<const CDispatchSession *>(session);
    if (!self)
        return 0;
    WriteLog("dispatch: set keep-aspect-ratio: %d", keep);
    if (self->m_media)
        self->m_media->SetKeepAspectRatio(keep);
    return 0;
}

std::string CDispatchSession::CachedDisplayName(const std::string &number) const
{
    ST_ZOX_SYSTEM_USER user;
    // Empty when the cache does not know the number, or knows it with no name.
    return m_host.GetSystemUser(number, user) ? user.displayName : std::string();
}

int CDispatchSession::Close()
{
    // Each step checks its own pointer or flag, so Close can run again (release, then destructor)
    // without effect. Recording stops first, while the media that records still exists.
    StopRecord();
    recording = 0; // the recording ends with the media below
    // The host's local preview is hidden only if this session showed it.
    if (m_localPreview) {
        m_host.HideLocalPreview();
        m_localPreview = 0;
    }
    if (m_videoWnd) {
        // The tile is deselected and marked free for reuse before the pointer is dropped.
        m_videoWnd->Deselect();
        m_videoWnd->SetState(kTileFree);
        // The tile outlives the session: its Stretch tool must not call back into it
        // (a tile freed before it played still holds what the media start gave it).
        m_videoWnd->SetVideoKarCallback(nullptr, nullptr);
        m_videoWnd = nullptr;
    }
    if (m_media) {
        // A video call's media is first taken out of the conference channel's shares, so nothing
        // there refers to it after reset.
        if (m_mediaKind == kMediaVideoCall)
            m_host.RemoveConferenceVideoShare(*this);
        m_media.reset();
    }
    return 0;
}

// ------------------------------------------------------------------ builders

int CDispatchSession::Send(const Bytes &bytes) { return m_host.SendUdp(bytes.data(), bytes.size()); }

CallMessage CDispatchSession::NewMessage(uint32_t senderRef) const
{
    CallMessage m;
    // Own id, a zero field, the given sender reference and no receiver reference yet; responses
    // and VP releases set the receiver to m_peerRef.
    m.header = {m_ownId, 0, senderRef, kNoReference};
    return m;
}

MediaBlock CDispatchSession::Block(uint16_t port) const
{
    MediaBlock b;
    in_addr a {};
    // The local IP is already in network order, so it goes into the address record unchanged;
    // present marks the block to be written.
    a.s_addr = m_localIp;
    MakeAddressRecord(a, b.record);
    b.port = port;
    b.present = true;
    return b;
}

int CDispatchSession::SendSetupRequest(uint32_t type)
{
    CallMessage m = NewMessage(SessionSenderRef(type, m_instance));
    // Listed types send members in order, skipping any number that does not encode, until
    // kMaxSetupMembers are collected; e.g. 35 members with the third unencodable send members 1, 2
    // and 4 to 31.
    if (IsListedSetupType(type)) {
        for (const ST_ZOX_SESSION_MEMBER &member : m_members) {
            TbcdNumber n;
            if (Encode(member.number, n))
                m.members.push_back(n);
            if (m.members.size() == kMaxSetupMembers)
                break;
        }
        // No encodable member means nothing to call: -2 before any media is made.
        if (m.members.empty())
            return -2;
        m.memberCount = uint32_t(m.members.size());
    } else if (IsGroupSetupType(type)) {
        // Group types send only the first member, if it encodes, yet always count one, with the
        // group flag and the peer id.
        TbcdNumber n;
        if (!m_members.empty() && Encode(m_members[0].number, n))
            m.members.push_back(n);
        m.memberCount = 1;
        m.groupFlag = 1;
        m.groupId = m_peerId;
    } else {
        return -3;
    }
    // Media is created only after the member checks, so a refused request costs no ports.
    if (CreateMedia() != 0) {
        WriteLog("dispatch: create session mgr failed!");
        return -4;
    }
    m.serviceType = type;
    // The line number's encode result is ignored; an empty number goes out zeroed.
    Encode(m_localNumber, m.lineNumber);
    if (m_hasMedia) {
        // A video call puts its local video port in the video block and copies it to audioCopy;
        // other kinds use the audio port.
        if (m_mediaKind == kMediaVideoCall) {
            m.video = Block(m_localVideoPort);
            m.audioCopy = m.video;
        } else {
            m.audio = Block(m_localAudioPort);
            m.audioCopy = m.audio;
        }
        m.mediaCode = MediaCode(m_mediaKind);
    }
    if (Send(WriteMessage(kSetupRequestLayout, m)) <= 0) {
        WriteLog("dispatch: failed to send setup request, type(%u)!", type);
        return -5;
    }
    WriteLog("dispatch: send setup request, type(%u).", type);
    // Ringback starts only for plain calls and conferences; the state moves to requested and the
    // tile to starting only after the datagram is sent.
    if (type == kServiceCall || type == kServiceConference)
        m_host.StartRingBack();
    m_state = kSessionRequested;
    SetTileState(kTileStarting);
    return 0;
}

int CDispatchSession::SendSetupResponse(uint8_t typeByte, uint8_t result)
{
    CallMessage m = NewMessage(SessionSenderRef(typeByte, m_instance));
    // Addresses the peer reference taken in OnSetupRequest, so it must run after that parse. Media
    // lines always send an audio block; video calls add a video block too.
    m.header.receiverRef = m_peerRef;
    m.result = result;
    if (m_hasMedia) {
        m.audio = Block(m_localAudioPort);
        m.audioCopy = m.audio;
        m.mediaCode = MediaCode(m_mediaKind);
        if (m_mediaKind == kMediaVideoCall) {
            m.video = Block(m_localVideoPort);
            m.videoCopy = m.video;
        }
    }
    if (Send(WriteMessage(kSetupResponseLayout, m)) <= 0) {
        WriteDatagramLog("dispatch: failed to send setup response, result(%d)!", int(result));
        return -2;
    }
    WriteDatagramLog("dispatch: send setup response, result(%d).", int(result));
    return 0;
}

int CDispatchSession::SendJoinRequest(uint32_t type, const std::string &target)
{
    CallMessage m = NewMessage(SessionSenderRef(type, m_instance));
    // An empty target is allowed and leaves the target field untouched; a non-empty one that does
    // not encode is refused before media is made.
    if (!target.empty() && !Encode(target, m.target))
        return -2;
    if (CreateMedia() != 0) {
        WriteLog("dispatch: create session mgr failed!");
        return -3;
    }
    m.serviceType = type;
    Encode(m_localNumber, m.lineNumber);
    if (m_hasMedia) {
        m.audio = Block(m_localAudioPort);
        m.audioCopy = m.audio;
    }
    // The group id always goes out: the peer id set by SetPeerGroup, or 0. The state is not
    // changed, and OnJoinResponse accepts the answer only while the session is idle.
    m.groupId = m_peerId;
    if (Send(WriteMessage(kJoinRequestLayout, m)) <= 0) {
        WriteLog("dispatch: failed to send join request, type(%u) and user(%s)!", type, target.c_str());
        return -3;
    }
    WriteLog("dispatch: send join request, type(%u) and user(%s).", type, target.c_str());
    return 0;
}

int CDispatchSession::SendModifyRequest(uint32_t type, const std::string &target)
{
    // Works on an existing call: no media is created and the state is untouched; the target must
    // encode, so an empty one gives -2.
    CallMessage m = NewMessage(SessionSenderRef(type, m_instance));
    if (!Encode(target, m.target))
        return -2;
    m.serviceType = type;
    Encode(m_localNumber, m.lineNumber);
    if (Send(WriteMessage(kModifyRequestLayout, m)) <= 0) {
        WriteLog("dispatch: failed to send modify request, type(%u) and user(%s)!", type, target.c_str());
        return -3;
    }
    WriteLog("dispatch: send modify request, type(%u) and user(%s).", type, target.c_str());
    return 0;
}

int CDispatchSession::SendReleaseRequest(uint32_t type, const std::string &number)
{
    CallMessage m = NewMessage(SessionSenderRef(type, m_instance));
    m.serviceType = type;
    Encode(m_localNumber, m.lineNumber);
    // A group PTT release names the group by peer id; every other type names the user, whose
    // encode result is ignored.
    if (type == kServicePttReleaseGroup)
        m.groupId = m_peerId;
    else
        Encode(number, m.target);
    if (Send(WriteMessage(kReleaseRequestLayout, m)) <= 0) {
        WriteLog("dispatch: failed to send release request, type(%u) and user(%s)!", type, number.c_str());
        return -3;
    }
    WriteLog("dispatch: send release request, type(%u) and user(%s).", type, number.c_str());
    // The local side closes only after the send succeeds; the state is not changed here, and
    // OnReleaseResponse acts only in kSessionReleasing, which SetState sets.
    Close();
    return 0;
}

int CDispatchSession::SendReleaseResponse(uint32_t peerRef, uint32_t type)
{
    CallMessage m = NewMessage(SessionSenderRef(type, m_instance));
    // Uses the reference of the request being answered rather than m_peerRef; the result is always
    // 0.
    m.header.receiverRef = peerRef;
    m.result = 0;
    m.serviceType = type;
    if (Send(WriteMessage(kReleaseResponseLayout, m)) <= 0) {
        WriteDatagramLog("dispatch: failed to send release response!");
        return -2;
    }
    WriteDatagramLog("dispatch: send release response.");
    return 0;
}

int CDispatchSession::SendVpSetupRequest(uint32_t type)
{
    // VP messages use the bare instance number as sender reference, not SessionSenderRef.
    CallMessage m = NewMessage(uint32_t(m_instance));
    const std::string first = GetFirstMember();
    // The first member is the target; with no member this gives -2 before media is made.
    if (!Encode(first, m.target))
        return -2;
    if (CreateMedia() != 0) {
        WriteLog("dispatch: create session mgr failed!");
        return -4;
    }
    // Without media the video block still goes out, with port 0.
    m.video = Block(m_hasMedia ? m_localVideoPort : 0);
    m.serviceType = type;
    if (Send(WriteMessage(kVpSetupRequestLayout, m)) <= 0) {
        WriteLog("dispatch: failed to send vp setup request, type(%u) and user(%s)!", type, first.c_str());
        return -3;
    }
    WriteLog("dispatch: send vp setup request, type(%u) and user(%s).", type, first.c_str());
    m_state = kSessionRequested;
    SetTileState(kTileStarting);
    return 0;
}

int CDispatchSession::SendVpReleaseRequest()
{
    CallMessage m = NewMessage(uint32_t(m_instance));
    m.header.receiverRef = m_peerRef;
    // The first member is read only for the log; the message goes to m_peerRef, and Close runs
    // only after a successful send.
    const std::string first = GetFirstMember();
    if (Send(WriteMessage(kVpReleaseRequestLayout, m)) <= 0) {
        WriteLog("dispatch: failed to send vp release request, user(%s).", first.c_str());
        return -3;
    }
    WriteLog("dispatch: send vp release request, user(%s).", first.c_str());
    Close();
    return 0;
}

// Needs only the session's public getters. The first member goes in the target field and up to
// kMaxPushTargets targets in the member list; extra targets are dropped, e.g. 20 targets send the
// first 16.
int SendVpNotify(IDispatchSessionHost &host, const CDispatchSession &session, std::vector<std::string> targets)
{
    CallMessage m;
    m.header = {host.OwnUserId(), 0, uint32_t(session.GetInstance()), session.GetPeerRef()};
    m.serviceType = 12;
    EncodeBcdDigits(session.GetFirstMember(), m.target.data(), m.target.size());
    for (const std::string &t : targets) {
        if (m.members.size() == CDispatchSession::kMaxPushTargets)
            break;
        TbcdNumber n {};
        EncodeBcdDigits(t, n.data(), n.size());
        m.members.push_back(n);
    }
    m.memberCount = uint32_t(m.members.size());
    const Bytes bytes = WriteMessage(kVpNotifyLayout, m);
    targets.clear();
    if (host.SendUdp(bytes.data(), bytes.size()) <= 0) {
        WriteLog("dispatch: failed to send vp notity request!");
        return -2;
    }
    WriteLog("dispatch: send vp notity request.");
    return 0;
}

// ------------------------------------------------------------------ parsers

void CDispatchSession::TakeRemoteMedia(const CallMessage &msg)
{
    // Each port comes from its own block, but the remote IP only from the audio block; an
    // unparsable record leaves the IP at 0.
    m_peerRef = msg.header.senderRef;
    m_remoteIp = RecordAddress(msg.audio);
    m_remoteAudioPort = msg.audio.port;
    m_remoteVideoPort = msg.video.port;
}

int CDispatchSession::OnSetupRequest(const uint8_t *data, std::size_t length)
{
    CallMessage m;
    const int rc = ReadMessage(kSetupRequestLayout, data, length, m);
    // kParseTooShort ends the parse at once; any other non-ok result is judged only after the
    // member count below.
    if (rc == kParseTooShort) {
        WriteDatagramLog("dispatch: setup request received, but length(%u) too short to contain %u participants!",
                 unsigned(length), 0u);
        return -6;
    }
    // The peer reference is stored before any check, so it is set for the response even when the
    // request is refused.
    m_peerRef = m.header.senderRef;
    const bool video = m_mediaKind == kMediaVideoCall;
    uint32_t ip = 0;
    uint16_t port = 0;
    // Media lines need a parsable audio address; the port checked is the video block's on a video
    // call and the audio block's otherwise.
    if (m_hasMedia) {
        ip = RecordAddress(m.audio);
        if (ip == 0) {
            WriteDatagramLog("dispatch: setup request received, but media ip illegal!");
            return -2;
        }
        port = video ? m.video.port : m.audio.port;
        if (port == 0) {
            WriteDatagramLog(video ? "dispatch: setup request received, but video port illegal!"
                           : "dispatch: setup request received, but media port illegal!");
            return -3;
        }
    }
    // Every check of the datagram comes before the media manager is made: a request that
    // is refused for its members costs no media session (and no ports, no pipeline).
    if (m.memberCount == 0 || m.memberCount > kMaxIncomingMembers) {
        WriteDatagramLog("dispatch: setup request received, but participants count(%u) illegal!", m.memberCount);
        return -5;
    }
    if (rc != kParseOk) {
        WriteDatagramLog("dispatch: setup request received, but length(%u) too short to contain %u participants!",
                 unsigned(length), m.memberCount);
        return -6;
    }
    // The member count held before is remembered so a media failure can remove only the members
    // this request added.
    const std::size_t membersBefore = m_members.size();
    for (std::size_t i = 0; i < m.members.size(); ++i) {
        std::string number;
        if (DecodeBcdDigits(m.members[i].data(), kNumberSize, number) != 0) {
            WriteDatagramLog("dispatch: setup request received, but convert %dth user number failed!", int(i));
            return -7;
        }
        AddMember(number);
    }
    if (m_hasMedia) {
        // The remote address is stored only now, after every check has passed.
        m_remoteIp = ip;
        (video ? m_remoteVideoPort : m_remoteAudioPort) = port;
        if (CreateMedia() != 0) {
            WriteDatagramLog("dispatch: create session mgr failed!");
            m_members.erase(m_members.begin() + std::ptrdiff_t(membersBefore), m_members.end());
            return -4;
        }
    }
    // The first member becomes the peer text; TakePeerNameFromCache can later replace it with a
    // display name.
    m_peerText = GetFirstMember();
    return 0;
}

void CDispatchSession::TakePeerNameFromCache()
{
    // Falls back to the bare number when the cache has no row or an empty name; no members gives
    // an empty text.
    const std::string first = GetFirstMember();
    ST_ZOX_SYSTEM_USER user;
    if (m_host.GetSystemUser(first, user) && !user.displayName.empty())
        m_peerText = MakeDisplayName(first, user.displayName);
    else
        m_peerText = first;
}

int CDispatchSession::OnSetupResponse(const uint8_t *data, std::size_t length)
{
    // Only a session that asked (requested) or is ringing (alerting) accepts the answer, so a
    // second response can move alerting on to open.
    if (m_state != kSessionRequested && m_state != kSessionAlerting) {
        WriteDatagramLog("dispatch: setup response received, but state(%u) mismatch!", unsigned(m_state));
        return -1;
    }
    CallMessage m;
    if (ReadMessage(kSetupResponseLayout, data, length, m) == kParseTooShort)
        return -1; // the window checks the length first
    // Results 2 and 5 end the attempt with an idle state and a free tile, yet return 0 as handled;
    // any result other than 0, 1, 2 or 5 gives -2 and changes nothing.
    if (m.result == 2 || m.result == 5) {
        WriteDatagramLog("dispatch: setup response received, but result failed!");
        m_state = kSessionIdle;
        SetTileState(kTileFree);
        return 0;
    }
    if (m.result != 0 && m.result != 1)
        return -2;
    WriteDatagramLog("dispatch: setup response received, result(%d).", int(m.result));
    TakeRemoteMedia(m);
    // Result 1 stores the remote media and waits in alerting; result 0 opens at once. E.g. 1 then
    // 0: the second answer takes the media again and opens.
    if (m.result == 1) {
        m_state = kSessionAlerting;
        return 0;
    }
    return Open();
}

int CDispatchSession::OnJoinResponse(const uint8_t *data, std::size_t length)
{
    // Joins are answered while still idle, since SendJoinRequest does not move the state.
    if (m_state != kSessionIdle) {
        WriteDatagramLog("dispatch: join response received, but state(%u) mismatch!", unsigned(m_state));
        return -1;
    }
    CallMessage m;
    const int rc = ReadMessage(kJoinResponseLayout, data, length, m);
    if (rc == kParseTooShort)
        return -1; // the window checks the length first
    const uint32_t own = m_serviceType;
    // The answer is accepted when either this session's own type or the answer's type is a join
    // kind; a refusal logs only the own type.
    const bool sessionJoins = own == kServiceIntrude || own == kServiceForceRelease || own == kServiceMonitor || own == 11;
    const uint32_t t = m.serviceType;
    const bool answerJoins = t == kServicePttJoinGroup || t == kServicePttIntrude || t == kServicePttForceRelease ||
                             t == kServicePttMonitor;
    if (!sessionJoins && !answerJoins) {
        WriteDatagramLog("dispatch: join response received, but incorrect service type(%u)!", own);
        return -2;
    }
    // A nonzero result is logged and returns 0 with the state still idle.
    if (m.result != 0) {
        WriteDatagramLog("dispatch: join response received, but result(%d) failed!", int(m.result));
        return 0;
    }
    m_peerRef = m.header.senderRef;
    // A forced release takes no member list; other joins need a count up to kMaxJoinMembers and a
    // complete parse, and undecodable numbers are skipped rather than fatal.
    if (own != kServiceForceRelease) {
        if (m.memberCount > kMaxJoinMembers || rc != kParseOk) {
            WriteDatagramLog("dispatch: join response received, but participants count(%u) illegal!", m.memberCount);
            return -3;
        }
        for (const TbcdNumber &n : m.members) {
            std::string number;
            if (DecodeBcdDigits(n.data(), kNumberSize, number) == 0)
                AddMember(number);
        }
    }
    // Media lines start their media directly here, not through Open, so the tile is not set to
    // playing.
    if (m_hasMedia) {
        const uint32_t ip = RecordAddress(m.audio);
        if (ip == 0) {
            WriteDatagramLog("dispatch: join response received, but media ip illegal!");
            return -4;
        }
        if (m.audio.port == 0) {
            WriteDatagramLog("dispatch: join response received, but media port illegal!");
            return -5;
        }
        m_remoteIp = ip;
        m_remoteAudioPort = m.audio.port;
        if (StartMedia() != 0) {
            WriteDatagramLog("dispatch: open session failed!");
            m_state = kSessionIdle;
            return -6;
        }
    }
    m_state = kSessionOpen;
    return 0;
}

int CDispatchSession::OnReleaseRequest(const uint8_t *data, std::size_t length)
{
    CallMessage m;
    if (ReadMessage(kReleaseRequestLayout, data, length, m) == kParseTooShort)
        return -1; // the window checks the length first
    // Closes the local side before answering, then goes idle whatever the send result; the answer
    // echoes the request's sender reference and service type.
    Close();
    SendReleaseResponse(m.header.senderRef, m.serviceType);
    m_state = kSessionIdle;
    return 0;
}

int CDispatchSession::OnReleaseResponse(const uint8_t *, std::size_t)
{
    // Only a session in releasing state goes idle; any other returns -1 untouched. The datagram is
    // not read.
    if (m_state != kSessionReleasing)
        return -1;
    m_state = kSessionIdle;
    return 0;
}

int CDispatchSession::OnVpSetupResponse(const uint8_t *data, std::size_t length)
{
    if (m_state != kSessionRequested) {
        WriteDatagramLog("dispatch: vp setup response received, but state(%u) mismatch!", unsigned(m_state));
        return -1;
    }
    CallMessage m;
    if (ReadMessage(kVpSetupResponseLayout, data, length, m) == kParseTooShort)
        return -1; // the window checks the length first
    // A nonzero result frees the tile and returns to idle.
    if (m.result != 0) {
        WriteDatagramLog("dispatch: vp setup response received, but result failed!");
        m_state = kSessionIdle;
        SetTileState(kTileFree);
        return 0;
    }
    WriteDatagramLog("dispatch: vp setup response received, result(%d).", 0);
    m_peerRef = m.header.senderRef;
    // The remote IP comes from the video block here, unlike TakeRemoteMedia, which reads the audio
    // block.
    m_remoteIp = RecordAddress(m.video);
    m_remoteVideoPort = m.video.port;
    return Open();
}

int CDispatchSession::OnVpReleaseRequest(const uint8_t *, std::size_t)
{
    // The peer ended the video push: the local side closes without sending an answer.
    Close();
    m_state = kSessionIdle;
    return 0;
}

int CDispatchSession::OnVpReleaseResponse(const uint8_t *, std::size_t)
{
    // Does not close; SendVpReleaseRequest already closed after sending.
    m_state = kSessionIdle;
    return 0;
}
