// The dispatcher's call operations without a window: each session operation's request
// on the wire and the line it arms, the server's answer completing or releasing it,
// the failures that leave nothing behind, the releases (among them the conference's,
// which must find the conference and not its audio channel), the requests without a
// session, the group uploads' limits, the add-to menu, the talk bursts, end-all, the
// chat program, the starters by number and the call progress panel.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <set>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/CallOperationsFakes.h"
#include "tests/support/ConsoleEnv.h"
#include "tests/support/DispatchFakes.h"
#include "dispatch/CallMessages.h"
#include "dispatch/CallOperations.h"
#include "dispatch/IncomingSignalling.h"
#include "dispatch/QuickActions.h"

using namespace zoxtest;
using namespace zox::call;

namespace {

// The sender id that every simulated server answer built by Answer carries.
constexpr uint32_t kServerId = 0x11223344;
// The group "Patrol" that Reset fills with four members; group 22, "Harbour", starts without
// members.
constexpr uint32_t kGroupId = 21;

// Decodes a wire number to text; the decode result is ignored, so a failed decode is caught only
// by the string comparison that follows.
std::string Digits(const TbcdNumber &n)
{
    std::string s;
    DecodeBcdDigits(n.data(), n.size(), s);
    return s;
}

// Builds a directory user: these tests use regState 1 for registered, 0 for offline and 3 for
// disabled; callState and vpState default to 0, which the tests treat as no call and no upload.
ST_ZOX_SYSTEM_USER User(const std::string &number, const std::string &name, uint8_t regState = 1,
                        uint32_t callState = 0, uint32_t vpState = 0, const std::string &callRef = "")
{
    ST_ZOX_SYSTEM_USER u;
    u.userNumber = number;
    u.displayName = name;
    u.regState = regState;
    u.callState = callState;
    u.vpState = vpState;
    u.callRef = callRef;
    return u;
}

// Each line the tests build has status 1 and softPhone 1; only its name varies.
ST_ZOX_SYSTEM_LINE SystemLine(const std::string &name)
{
    ST_ZOX_SYSTEM_LINE l;
    l.lineName = name;
    l.status = 1;
    l.softPhone = 1;
    return l;
}

// Runs a real CCallOperations and CIncomingSignalling against fakes; the members below are also
// constructed in the order they are declared.
class Operations : public ::testing::Test {
public:
    // What the operations tell the windows lands in the host's fields.
    void SetUp() override
    {
        host.Follow(ops);
        Reset(3);
    }
    // The sessions go before the tiles they hold.
    void TearDown() override { lines.DropAllSessions(); }

    // Fresh lines 5000, 500001, ... and link; three free tiles; one group of four users.
    void Reset(int lineCount)
    {
        // Sessions are dropped before the lines are rebuilt and the tiles cleared, the same order
        // TearDown keeps.
        lines.DropAllSessions();
        std::vector<ST_ZOX_SYSTEM_LINE> l;
        for (int i = 0; i < lineCount; ++i)
            l.push_back(SystemLine(i == 0 ? "5000" : "5000" + std::string(i < 10 ? "0" : "") + std::to_string(i)));
        lines.RebuildDispatchLines(l);
        // Every fake counter starts again; sendResult 1 is the value under which the fake link
        // accepts a send (0 makes the link refuse it and -1 makes the send fail, as later tests
        // set).
        sessions.sent.clear();
        sessions.talkBursts.clear();
        sessions.mediaStarts = 0;
        sessions.sendResult = 1;
        sessions.media = FakeMediaSetup {};
        host.tiles.clear();
        // Three tiles are enough for the video cases here; the group upload test adds more.
        for (int i = 0; i < 3; ++i)
            host.tiles.push_back(std::make_unique<FakeTile>());
        // Each group is a name, a number and an id; only group 21 gets members below.
        host.groups = {{"Patrol", "9001", kGroupId}, {"Harbour", "9002", 22}};
        host.members.clear();
        // 3003 is offline (regState 0) and 3004 is in a call (callState 3), which leaves 3001 and
        // 3002 as the group's free members.
        host.members[kGroupId] = {User("3001", "Driver One"), User("3002", "Driver Two"),
                                  User("3003", "Driver Three", 0), User("3004", "Driver Four", 1, 3)};
        // The same users are copied into the session host's table, which the operations by number
        // read; later edits to host.members do not reach this copy.
        for (const auto &u : host.members[kGroupId])
            sessions.users[u.userNumber] = u;
        host.status.clear();
    }

    void SelectGroup(uint32_t id = kGroupId)
    {
        // Clearing the whole selection first leaves no field from an earlier SelectUser behind.
        host.selection = {};
        host.selection.kind = kSelectGroup;
        host.selection.groupType = 1;
        host.selection.groupId = int(id);
    }
    void SelectUser(const std::string &number, uint32_t callState = 0)
    {
        host.selection = {};
        host.selection.kind = kSelectUser;
        // targetType 0 is what the ordinary user cases use; the preview row sets 2 itself.
        host.selection.targetType = 0;
        host.selection.groupType = 1;
        host.selection.groupId = int(kGroupId);
        // The selected user's display name is "Driver " plus the number, which the expected status
        // texts repeat.
        host.selection.user = User(number, "Driver " + number, 1, callState);
    }

    ST_ZOX_DISPATCH_LINE_INFO *L(const std::string &n) { return lines.FindLineByName(n); }

    // Collects every sent datagram with the given code, parsed through `layout`; the parse result
    // is not checked, so a test sees whatever fields were read.
    std::vector<CallMessage> Sent(uint32_t code, const MessageLayout &layout)
    {
        std::vector<CallMessage> out;
        for (const auto &d : sessions.sent) {
            DispatchMessageHeader h;
            if (DispatchMessageHeader::Read(d.data(), d.size(), h) && h.messageCode == code) {
                CallMessage m;
                ReadMessage(layout, d.data(), d.size(), m);
                out.push_back(m);
            }
        }
        return out;
    }

    // The server's answer to the session of a line.
    void Answer(ST_ZOX_DISPATCH_LINE_INFO *line, uint32_t code, const MessageLayout &layout, uint8_t result)
    {
        ASSERT_NE(line->session, nullptr);
        CallMessage m;
        // Video-push answers (code >> 16 == 0x5004) carry the session's bare instance as receiver
        // reference; other answers carry SessionSenderRef of its service type and instance.
        const uint32_t ref = code >> 16 == 0x5004 ? uint32_t(line->session->GetInstance())
                                                  : SessionSenderRef(line->session->GetServiceType(),
                                                                     line->session->GetInstance());
        // Header order: the server's id, the code, the server's own reference and the session's
        // reference as receiver.
        m.header = {kServerId, code, 0x00990001, ref};
        m.result = result;
        m.serviceType = line->session->GetServiceType();
        m.audio.present = m.video.present = true;
        in_addr a {};
        inet_pton(AF_INET, "127.0.0.2", &a);
        MakeAddressRecord(a, m.audio.record);
        m.audio.port = 6000;
        m.video = m.audio;
        m.video.port = 6002;
        const Bytes b = WriteMessage(layout, m);
        // Video-push datagrams go to OnNetVideoPush, all others to OnNetCall.
        if (code >> 16 == 0x5004)
            incoming.OnNetVideoPush(b.data(), b.size());
        else
            incoming.OnNetCall(b.data(), b.size());
    }

    // Construction follows declaration: lines needs lineHost, host needs lines and sessions, ops
    // needs host, and incoming needs answerHost, which shares the same lines and sessions with the
    // operations.
    FakeLineHost lineHost;
    FakeSessionHost sessions;
    CDispatchLineTable lines {lineHost};
    FakeOpsHost host {lines, sessions};
    CCallOperations ops {host};
    // The signalling side the operations' answers go through.
    FakeIncomingCallHost answerHost {lines, sessions};
    CIncomingSignalling incoming {answerHost};
};

// Each session operation: the request on the wire (code, type, target or group, media
// kind), the line it arms (state, action, time limit, kind) and the status panes.
TEST_F(Operations, SessionOperationsSendTheirRequestAndArmALine)
{
    // One operation: how to select, how to run it, what its request must carry and how the line
    // must look afterwards.
    struct Case {
        const char *what;
        std::function<void(Operations &)> select;
        std::function<int(CCallOperations &)> run;
        uint32_t code;
        uint32_t type;
        std::string target;   // the number the request names (members[0] for setups)
        uint32_t groupId;
        // The line's media kind, state, action and timer period that the operation must leave.
        int32_t kind, state, action, period;
        // The text host.status must hold afterwards, or "" when the operation reports none.
        std::string status;
    };
    // The join-type operations write "User" followed by a different, multi-byte separator than the
    // setups' ": ".
    const std::string user = "User: ", barge = "User\xEF\xBC\x9A";
    // For intrusion the callState given to SelectUser picks the type: 0x0100 gives 36 with PTT
    // media, 0x0003 gives 6 with voice, and 0x0103, both at once, goes the PTT way.
    const std::vector<Case> cases = {
        {"group PTT call", [](Operations &t) { t.SelectGroup(); }, [](CCallOperations &o) { return o.StartGroupPttCall(); },
         kSetupRequest, 32, "", kGroupId, kMediaPttAudio, kLineCalling, 21, 120000, "3|Group: Patrol|"},
        {"join the group's PTT call", [](Operations &t) { t.SelectGroup(); },
         [](CCallOperations &o) { return o.JoinGroupPttCall(); }, kJoinRequest, 34, "", kGroupId, kMediaPttAudio,
         kLineJoining, 23, 90000, "3|Group: Patrol|"},
        {"voice conference of the available members", [](Operations &t) { t.SelectGroup(); },
         [](CCallOperations &o) { return o.StartGroupVoiceConference(); }, kSetupRequest, 14, "3001", 0, kMediaVoice,
         kLineCalling, 14, 120000, "1|Group: Patrol|"},
        {"user PTT call", [](Operations &t) { t.SelectUser("3001"); },
         [](CCallOperations &o) { return o.StartSelectedUserPttCall(); }, kSetupRequest, 31, "3001", 0, kMediaPttAudio,
         kLineCalling, 20, 120000, "3|" + user + "Driver 3001 (3001)|"},
        {"voice call", [](Operations &t) { t.SelectUser("3001"); },
         [](CCallOperations &o) { return o.StartSelectedUserVoiceCall(); }, kSetupRequest, 1, "3001", 0, kMediaVoice,
         kLineCalling, 3, 120000, "1|" + user + "Driver 3001|"},
        {"video call", [](Operations &t) { t.SelectUser("3001"); },
         [](CCallOperations &o) { return o.StartSelectedUserVideoCall(); }, kSetupRequest, 1, "3001", 0,
         kMediaVideoCall, kLineCalling, 3, 120000, "2|" + user + "Driver 3001|"},
        {"intrusion into a PTT call", [](Operations &t) { t.SelectUser("3002", 0x0100); },
         [](CCallOperations &o) { return o.IntrudeSelectedUser(); }, kJoinRequest, 36, "3002", 0, kMediaPttAudio,
         kLineJoining, 10, 90000, "3|" + barge + "Driver 3002 (3002)|Interrupt-call"},
        {"intrusion into a voice call", [](Operations &t) { t.SelectUser("3002", 0x0003); },
         [](CCallOperations &o) { return o.IntrudeSelectedUser(); }, kJoinRequest, 6, "3002", 0, kMediaVoice,
         kLineJoining, 10, 90000, "1|" + barge + "Driver 3002 (3002)|Interrupt-call"},
        {"intrusion, voice and PTT", [](Operations &t) { t.SelectUser("3002", 0x0103); },
         [](CCallOperations &o) { return o.IntrudeSelectedUser(); }, kJoinRequest, 36, "3002", 0, kMediaPttAudio,
         kLineJoining, 10, 90000, "3|" + barge + "Driver 3002 (3002)|Interrupt-call"},
        {"forced release of a voice call", [](Operations &t) { t.SelectUser("3002", 0x0003); },
         [](CCallOperations &o) { return o.ForceReleaseSelectedUser(); }, kJoinRequest, 7, "3002", 0, kMediaVoice,
         kLineJoining, 11, 90000, "1|" + barge + "Driver 3002 (3002)|Forced REL"},
        {"monitoring of a PTT call", [](Operations &t) { t.SelectUser("3002", 0x0100); },
         [](CCallOperations &o) { return o.MonitorSelectedUser(); }, kJoinRequest, 38, "3002", 0, kMediaPttAudio,
         kLineJoining, 8, 90000, "3|" + barge + "Driver 3002 (3002)|Monitoring"},
        {"video upload", [](Operations &t) { t.SelectUser("3001"); },
         [](CCallOperations &o) { return o.StartSelectedUserVideoUpload(); }, kVpSetupRequest, 1, "3001", 0,
         kMediaVideoUpload, kLineCalling, 24, 3000, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts from fresh lines, tiles and counters, so nothing from the previous case
        // carries over.
        Reset(3);
        c.select(*this);
        ASSERT_EQ(c.run(ops), 0);
        ASSERT_EQ(sessions.sent.size(), 1u);
        // With every line free, each operation arms the first line, "5000".
        ST_ZOX_DISPATCH_LINE_INFO *line = L("5000");
        ASSERT_NE(line->session, nullptr);
        EXPECT_EQ(line->state, c.state);
        EXPECT_EQ(line->action, c.action);
        EXPECT_EQ(line->kind, c.kind);
        // The timer runs with the operation's time limit until an answer or a release stops it.
        EXPECT_TRUE(line->timer->IsActive());
        EXPECT_EQ(line->timer->Period(), c.period);
        EXPECT_EQ(line->session->GetMediaKind(), uint32_t(c.kind));
        // Exactly one session is in the table, the one the line holds.
        EXPECT_EQ(lines.Sessions().size(), 1u);
        EXPECT_EQ(host.status, c.status);
        // Video calls and uploads bind the first free tile as the session's video window.
        if (c.kind == kMediaVideoCall || c.kind == kMediaVideoUpload) {
            EXPECT_EQ(line->session->GetVideoWindow(), host.tiles[0].get());
        }

        CallMessage m;
        // A setup names its target as members[0]; a join and a video-push setup name it in target.
        // A setup without members (the group PTT call) compares as "".
        if (c.code == kSetupRequest) {
            const auto sent = Sent(kSetupRequest, kSetupRequestLayout);
            ASSERT_EQ(sent.size(), 1u);
            m = sent[0];
            EXPECT_EQ(m.members.empty() ? "" : Digits(m.members[0]), c.target);
        } else if (c.code == kJoinRequest) {
            const auto sent = Sent(kJoinRequest, kJoinRequestLayout);
            ASSERT_EQ(sent.size(), 1u);
            m = sent[0];
            EXPECT_EQ(Digits(m.target), c.target);
        } else {
            const auto sent = Sent(kVpSetupRequest, kVpSetupRequestLayout);
            ASSERT_EQ(sent.size(), 1u);
            m = sent[0];
            EXPECT_EQ(Digits(m.target), c.target);
        }
        EXPECT_EQ(m.serviceType, c.type);
        // The video-push setup is not checked for a line number: its golden table in the message
        // tests has no line-number piece.
        if (c.code != kVpSetupRequest) {
            EXPECT_EQ(Digits(m.lineNumber), "5000");
        }
        // A groupId of 0 in a case means the group is not checked.
        if (c.groupId) {
            EXPECT_EQ(m.groupId, c.groupId);
        }
    }
}

// The conference lists exactly the available members; the ad hoc PTT group call names
// its first number and keeps the list in its peer text.
TEST_F(Operations, ListedMembersAndPeerTexts)
{
    SelectGroup();
    // Of the group's four members, 3003 is offline and 3004 in a call, which leaves the two listed
    // below.
    ASSERT_EQ(ops.StartGroupVoiceConference(), 0);
    const auto conf = Sent(kSetupRequest, kSetupRequestLayout);
    ASSERT_EQ(conf.size(), 1u);
    std::vector<std::string> listed;
    for (const auto &n : conf[0].members)
        listed.push_back(Digits(n));
    EXPECT_EQ(listed, (std::vector<std::string> {"3001", "3002"}));
    // The conference session's peer id is the group's id.
    EXPECT_EQ(L("5000")->session->GetPeerId(), kGroupId);

    Reset(3);
    // An ad hoc list rather than a directory group: the setup is type 32 and carries only the
    // first number.
    ASSERT_EQ(ops.StartPttGroupCall({"3001", "3002", "3004"}), 0);
    const auto ptt = Sent(kSetupRequest, kSetupRequestLayout);
    ASSERT_EQ(ptt.size(), 1u);
    EXPECT_EQ(ptt[0].serviceType, 32u);
    ASSERT_EQ(ptt[0].members.size(), 1u);
    EXPECT_EQ(Digits(ptt[0].members[0]), "3001");
    // The whole list stays on the line as comma-joined text.
    EXPECT_EQ(L("5000")->peer, "3001,3002,3004");
    EXPECT_EQ(L("5000")->action, kActionPttGroup);
    // The status pane names the group "Ad hoc".
    EXPECT_EQ(host.status, "3|Group: Ad hoc|");
}

// The server's answer completes the operation (state 3, no action, timer stopped) or
// releases the line (state 0, session gone).
TEST_F(Operations, TheAnswerCompletesOrReleasesTheLine)
{
    // run starts the operation; answerCode and layout shape the server's answer to it.
    struct Case {
        const char *what;
        std::function<int(Operations &)> run;
        uint32_t answerCode;
        const MessageLayout *layout;
    };
    const std::vector<Case> cases = {
        {"voice call",
         [](Operations &t) {
             t.SelectUser("3001");
             return t.ops.StartSelectedUserVoiceCall();
         },
         kSetupResponse, &kSetupResponseLayout},
        {"monitoring",
         [](Operations &t) {
             t.SelectUser("3001", 0x0003);
             return t.ops.MonitorSelectedUser();
         },
         kJoinResponse, &kJoinResponseLayout},
        {"video upload",
         [](Operations &t) {
             t.SelectUser("3001");
             return t.ops.StartSelectedUserVideoUpload();
         },
         kVpSetupResponse, &kVpSetupResponseLayout},
    };
    for (const Case &c : cases) {
        // Each operation is answered once with result 0 (accepted) and once with 2 (refused).
        for (uint8_t result : {uint8_t(0), uint8_t(2)}) {
            SCOPED_TRACE(std::string(c.what) + (result ? " refused" : " accepted"));
            Reset(3);
            ASSERT_EQ(c.run(*this), 0);
            ST_ZOX_DISPATCH_LINE_INFO *line = L("5000");
            Answer(line, c.answerCode, *c.layout, result);
            if (result == 0) {
                // Accepted: the line is connected with no action and a stopped timer, the session
                // is open and the media started exactly once.
                EXPECT_EQ(line->state, kLineConnected);
                EXPECT_EQ(line->action, kActionNone);
                EXPECT_FALSE(line->timer->IsActive());
                ASSERT_NE(line->session, nullptr);
                EXPECT_EQ(line->session->GetState(), kSessionOpen);
                EXPECT_EQ(sessions.mediaStarts, 1);
            } else {
                // Refused: the line is idle again and the session table empty.
                EXPECT_EQ(line->state, kLineIdle);
                EXPECT_EQ(line->session, nullptr);
                EXPECT_TRUE(lines.Sessions().empty());
            }
        }
    }
}

// A failed check, a missing line, tile or instance number, or a failed send: nothing is
// left behind (no session, no armed line, the instance number back in the pool).
TEST_F(Operations, FailuresLeaveNoSessionAndNoArmedLine)
{
    // datagrams is how many must have gone out even so; fillsPool marks the case that empties the
    // instance pool on purpose.
    struct Case {
        const char *what;
        std::function<void(Operations &)> arrange;
        std::function<int(CCallOperations &)> run;
        std::size_t datagrams;
        bool fillsPool = false;
    };
    // With a call action on every line, none is free for the operation.
    auto busyAll = [](Operations &t) {
        for (const auto &l : t.lines.Lines())
            l->action = kActionCall;
    };
    const std::vector<Case> cases = {
        {"PTT call with every line busy",
         [&](Operations &t) {
             t.SelectGroup();
             busyAll(t);
         },
         [](CCallOperations &o) { return o.StartGroupPttCall(); }, 0},
        {"a group the cache does not know", [](Operations &t) { t.SelectGroup(99); },
         [](CCallOperations &o) { return o.StartGroupPttCall(); }, 0},
        {"a user selected, group action", [](Operations &t) { t.SelectUser("3001"); },
         [](CCallOperations &o) { return o.JoinGroupPttCall(); }, 0},
        {"conference without available members",
         [](Operations &t) {
             t.SelectGroup();
             // With every member offline the conference has no one to list.
             for (auto &u : t.host.members[kGroupId])
                 u.regState = 0;
         },
         [](CCallOperations &o) { return o.StartGroupVoiceConference(); }, 0},
        {"video call without a free tile",
         [](Operations &t) {
             t.SelectUser("3001");
             // Without a tile a video call cannot bind its window.
             t.host.tiles.clear();
         },
         [](CCallOperations &o) { return o.StartSelectedUserVideoCall(); }, 0},
        {"the send fails",
         [](Operations &t) {
             t.SelectUser("3001");
             // The send is attempted (one datagram is recorded) but reported as failed; the
             // session made for it must still be dropped.
             t.sessions.sendResult = -1;
         },
         [](CCallOperations &o) { return o.StartSelectedUserVoiceCall(); }, 1},
        {"the media cannot be made",
         [](Operations &t) {
             t.SelectUser("3001");
             // The fake cannot create media, so the operation stops before any send.
             t.sessions.media.create = false;
         },
         [](CCallOperations &o) { return o.StartSelectedUserPttCall(); }, 0},
        {"upload of an empty number", nullptr, [](CCallOperations &o) { return o.StartVideoUpload("", "x", -1); }, 0},
        {"upload on a server instance in use",
         [](Operations &t) { t.sessions.pool.Claim(7); },
         [](CCallOperations &o) { return o.StartVideoUpload("3001", "x", 7); }, 0},
        {"upload with the pool exhausted",
         [](Operations &t) {
             // Takes instances until Acquire returns 0 or less, so none is left.
             while (t.sessions.pool.Acquire() > 0) {
             }
         },
         [](CCallOperations &o) { return o.StartVideoUpload("3001", "x", -1); }, 0, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Reset(3);
        // A fresh pool per case, since Reset keeps the pool and earlier claims would remain.
        sessions.pool = CSessionInstancePool {};
        // Cases without an arrange step hold nullptr here.
        if (c.arrange)
            c.arrange(*this);
        EXPECT_NE(c.run(ops), 0);
        EXPECT_EQ(sessions.sent.size(), c.datagrams);
        EXPECT_TRUE(lines.Sessions().empty());
        EXPECT_EQ(L("5000")->state, kLineIdle);
        EXPECT_EQ(L("5000")->session, nullptr);
        EXPECT_EQ(host.status, "");
        if (!c.fillsPool) {
            // The instance a failed operation took must be back in the pool; skipped where the
            // case emptied the pool itself.
            EXPECT_FALSE(sessions.pool.InUse(CSessionInstancePool::kFirstGranted));
        }
    }
    // The results the upload reports to its callers.
    Reset(3);
    EXPECT_EQ(ops.StartVideoUpload("", "x", -1), CCallOperations::kUploadNoNumber);
    host.tiles.clear();
    EXPECT_EQ(ops.StartVideoUpload("3001", "x", -1), CCallOperations::kUploadNoTile);
    // Order matters: with no tile the upload reports kUploadNoTile, but once the line host also
    // refuses video it reports kUploadNoLine although there is still no tile, so the line is
    // checked before the tile.
    lineHost.videoEnabled = false;
    EXPECT_EQ(ops.StartVideoUpload("3001", "x", -1), CCallOperations::kUploadNoLine);
}

// Releases of a line's session: the type on the wire, the line's own number, the line
// releasing (state 5, the action, 15 s) and freed by the release response.
TEST_F(Operations, ReleasesOfALine)
{
    // start connects a call; release ends it; type and action are what the release must show.
    struct Case {
        const char *what;
        std::function<int(Operations &)> start;
        std::function<int(Operations &)> release;
        uint32_t type;
        int32_t action;
    };
    // Release types: 3 for a voice or video hang-up, 35 for a PTT hang-up and for leaving the PTT
    // call, 42 for the group's REL PTT, 17 for the conference.
    const std::vector<Case> cases = {
        {"hang-up of a voice call",
         [](Operations &t) {
             t.SelectUser("3001");
             return t.ops.StartSelectedUserVoiceCall();
         },
         [](Operations &t) { return t.ops.HangupLine(t.L("5000")); }, 3, kActionRelease},
        {"hang-up of a PTT call",
         [](Operations &t) {
             t.SelectUser("3001");
             return t.ops.StartSelectedUserPttCall();
         },
         [](Operations &t) { return t.ops.HangupLine(t.L("5000")); }, 35, kActionRelease},
        {"the video tile's hang-up",
         [](Operations &t) {
             t.SelectUser("3001");
             return t.ops.StartSelectedUserVideoCall();
         },
         [](Operations &t) { return t.ops.HangupVideoWindow("3001", "Driver 3001"); }, 3, kActionRelease},
        {"REL PTT of the group's call",
         [](Operations &t) {
             t.SelectGroup();
             return t.ops.StartGroupPttCall();
         },
         [](Operations &t) { return t.ops.ReleaseGroupPttCall(); }, 42, kActionPttRelease},
        {"leaving the PTT call",
         [](Operations &t) {
             t.SelectGroup();
             return t.ops.StartGroupPttCall();
         },
         [](Operations &t) { return t.ops.ExitPttSession(); }, 35, kActionPttRelease},
        {"REL CONF",
         [](Operations &t) {
             t.SelectGroup();
             return t.ops.StartGroupVoiceConference();
         },
         [](Operations &t) { return t.ops.ReleaseConference(); }, 17, kActionReleaseConference},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Reset(3);
        ASSERT_EQ(c.start(*this), 0);
        ST_ZOX_DISPATCH_LINE_INFO *line = L("5000");
        // Every start is accepted first, so each release starts from a connected line.
        Answer(line, kSetupResponse, kSetupResponseLayout, 0);
        ASSERT_EQ(line->state, kLineConnected);
        // The media release count before the release, to see exactly one more afterwards.
        const int released = sessions.mediaReleased;
        // The setup datagram is cleared so that Sent finds only the release.
        sessions.sent.clear();
        ASSERT_EQ(c.release(*this), 0);
        const auto rel = Sent(kReleaseRequest, kReleaseRequestLayout);
        ASSERT_EQ(rel.size(), 1u);
        EXPECT_EQ(rel[0].serviceType, c.type);
        EXPECT_EQ(Digits(rel[0].lineNumber), "5000");
        // Only the group's REL PTT carries the group id.
        if (c.type == 42) {
            EXPECT_EQ(rel[0].groupId, kGroupId);
        }
        EXPECT_EQ(line->state, kLineReleasing);
        EXPECT_EQ(line->action, c.action);
        // Every release arms the line with a 15000 period, whatever it started with.
        EXPECT_EQ(line->timer->Period(), 15000);
        EXPECT_EQ(line->session->GetState(), kSessionReleasing);
        EXPECT_EQ(sessions.mediaReleased, released + 1); // the media stopped with the request

        // A second release of a releasing line sends nothing.
        EXPECT_NE(ops.HangupLine(line), 0);
        EXPECT_EQ(Sent(kReleaseRequest, kReleaseRequestLayout).size(), 1u);

        // The release response frees the line and removes the session from the table.
        Answer(line, kReleaseResponse, kReleaseResponseLayout, 0);
        EXPECT_EQ(line->state, kLineIdle);
        EXPECT_EQ(line->session, nullptr);
        EXPECT_TRUE(lines.Sessions().empty());
    }
}

// "REL CONF" while the audio channel of a video conference (a voice line too) comes
// first in the table: the conference's own line is released, not the channel.
TEST_F(Operations, ReleaseConferenceFindsTheConferenceNotItsAudioChannel)
{
    // A connected voice session on "5000" marked as conference audio (confAudio 1), the first line
    // the table holds.
    auto channel = std::make_unique<CDispatchSession>(sessions, kServiceCall, kMediaVoice);
    channel->SetLocalParty("5000", 1, 0);
    CDispatchSession *ch = channel.get();
    lines.AddSession(std::move(channel));
    // Line and session are wired by hand, so the table holds exactly this arrangement and nothing
    // an operation added.
    L("5000")->session = ch;
    L("5000")->kind = kMediaVoice;
    L("5000")->confAudio = 1;
    L("5000")->state = kLineConnected;

    SelectGroup();
    // The conference on the next line (set up directly: the channel counts as a call).
    auto conf = std::make_unique<CDispatchSession>(sessions, kServiceConference, kMediaVoice);
    conf->SetLocalParty("500001", 1, 0);
    conf->SetPeerGroup(kGroupId, "Patrol");
    CDispatchSession *cf = conf.get();
    lines.AddSession(std::move(conf));
    L("500001")->session = cf;
    L("500001")->kind = kMediaVoice;
    L("500001")->state = kLineConnected;

    // The release goes to the conference's own line: type 17 with line "500001", while "5000"
    // stays connected.
    ASSERT_EQ(ops.ReleaseConference(), 0);
    const auto rel = Sent(kReleaseRequest, kReleaseRequestLayout);
    ASSERT_EQ(rel.size(), 1u);
    EXPECT_EQ(rel[0].serviceType, 17u);
    EXPECT_EQ(Digits(rel[0].lineNumber), "500001");
    EXPECT_EQ(L("500001")->state, kLineReleasing);
    EXPECT_EQ(L("5000")->state, kLineConnected);
}

// Video upload stop (by the tile, the user action and the group action) sends the
// video-push release and frees the line on its response.
TEST_F(Operations, StopVideoUpload)
{
    SelectUser("3001");
    ASSERT_EQ(ops.StartSelectedUserVideoUpload(), 0);
    ST_ZOX_DISPATCH_LINE_INFO *line = L("5000");
    // An accepted video-push setup connects the line.
    Answer(line, kVpSetupResponse, kVpSetupResponseLayout, 0);
    ASSERT_EQ(line->state, kLineConnected);
    // Only the stop's datagrams are to be counted.
    sessions.sent.clear();
    // The user action's stop sends the video-push release.
    ASSERT_EQ(ops.StopSelectedUserVideoUpload(), 0);
    EXPECT_EQ(Sent(kVpReleaseRequest, kVpReleaseRequestLayout).size(), 1u);
    EXPECT_EQ(line->state, kLineReleasing);
    EXPECT_EQ(line->action, kActionStopVideoUpload);
    // Stopping arms the same 3000 period as starting the upload.
    EXPECT_EQ(line->timer->Period(), 3000);
    EXPECT_NE(ops.StopVideoUploadOfWindow("3001", ""), 0); // already stopping
    // The video-push release response frees the line and the session.
    Answer(line, kVpReleaseResponse, kVpReleaseResponseLayout, 0);
    EXPECT_EQ(line->state, kLineIdle);
    EXPECT_TRUE(lines.Sessions().empty());
}

// Requests without a session: the message, its type and number or group; no line moves.
TEST_F(Operations, RequestsWithoutASession)
{
    // How to select, how to run the request, its code and type, the number and the group it must
    // name.
    struct Case {
        const char *what;
        std::function<void(Operations &)> select;
        std::function<int(CCallOperations &)> run;
        uint32_t code;
        uint32_t type;
        std::string number;
        uint32_t groupId;
    };
    const std::vector<Case> cases = {
        {"hang-up of a PTT user", [](Operations &t) { t.SelectUser("3002", 0x0100); },
         [](CCallOperations &o) { return o.ForceHangupSelectedUser(); }, kReleaseRequest, 39, "3002", 0},
        {"hang-up of a voice user", [](Operations &t) { t.SelectUser("3002", 0x0003); },
         [](CCallOperations &o) { return o.ForceHangupSelectedUser(); }, kReleaseRequest, 8, "3002", 0},
        {"terminal kill", [](Operations &t) { t.SelectUser("3002"); },
         [](CCallOperations &o) { return o.KillSelectedTerminal(); }, kModifyRequest, 40, "3002", 0},
        {"terminal revive", [](Operations &t) { t.SelectUser("3002"); },
         [](CCallOperations &o) { return o.ReviveSelectedTerminal(); }, kModifyRequest, 41, "3002", 0},
        {"REL PTT without a line of the group", [](Operations &t) { t.SelectGroup(); },
         [](CCallOperations &o) { return o.ReleaseGroupPttCall(); }, kReleaseRequest, 42, "", kGroupId},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Reset(3);
        c.select(*this);
        // One datagram is the operation's whole effect on the wire.
        ASSERT_EQ(c.run(ops), 0);
        ASSERT_EQ(sessions.sent.size(), 1u);
        DispatchMessageHeader h;
        ASSERT_TRUE(DispatchMessageHeader::Read(sessions.sent[0].data(), sessions.sent[0].size(), h));
        EXPECT_EQ(h.messageCode, c.code);
        // The sender is the host's own id although no session exists.
        EXPECT_EQ(h.senderId, FakeSessionHost::kOwnId);
        // Modify requests are read through their layout, releases through theirs.
        const auto m = c.code == kModifyRequest ? Sent(kModifyRequest, kModifyRequestLayout)[0]
                                                : Sent(kReleaseRequest, kReleaseRequestLayout)[0];
        EXPECT_EQ(m.serviceType, c.type);
        // REL PTT names no number, only the group.
        if (!c.number.empty()) {
            EXPECT_EQ(Digits(m.target), c.number);
        }
        if (c.groupId) {
            EXPECT_EQ(m.groupId, c.groupId);
        }
        // No session was made and no line moved.
        EXPECT_TRUE(lines.Sessions().empty());
        EXPECT_EQ(L("5000")->state, kLineIdle);
    }
}

// "Video Push" on a group of 20 registered members with 18 free lines and 2 uploads
// running starts 14 uploads (16 at most), skipping members who upload already, are
// offline or in a video call.
TEST_F(Operations, GroupVideoUploadStopsAtSixteen)
{
    // Twenty lines and twenty tiles, so only the 16-upload limit and the members' states decide
    // what starts.
    Reset(20);
    while (host.tiles.size() < 20)
        host.tiles.push_back(std::make_unique<FakeTile>());
    std::vector<ST_ZOX_SYSTEM_USER> group;
    // Members 4001 to 4020, all registered.
    for (int i = 0; i < 20; ++i)
        group.push_back(User(std::to_string(4001 + i), "Unit", 1));
    group[5].regState = 3;          // disabled
    group[6].callState = 0x030000;  // in a video call
    host.members[kGroupId] = group;
    for (int i = 0; i < 2; ++i) {   // two members upload already
        auto s = std::make_unique<CDispatchSession>(sessions, kServiceCall, kMediaVideoUpload);
        s->AddMember(group[i].userNumber);
        CDispatchSession *p = s.get();
        lines.AddSession(std::move(s));
        ST_ZOX_DISPATCH_LINE_INFO *l = lines.Lines()[std::size_t(19 - i)].get();
        l->session = p;
        l->kind = kMediaVideoUpload;
        l->state = kLineConnected;
    }
    SelectGroup();
    // Worked count: 20 members less 4001 and 4002 (uploading), 4006 and 4007 leaves 16 candidates;
    // with 2 running and 16 at most, 14 start in member order from 4003: 4003 to 4005 and 4008 to
    // 4018, so 4019 and 4020 get none.
    EXPECT_EQ(ops.StartGroupVideoUpload(), 14);
    std::vector<std::string> targets;
    for (const auto &m : Sent(kVpSetupRequest, kVpSetupRequestLayout))
        targets.push_back(Digits(m.target));
    ASSERT_EQ(targets.size(), 14u);
    EXPECT_EQ(targets.front(), "4003");
    EXPECT_EQ(std::count(targets.begin(), targets.end(), "4006"), 0);
    EXPECT_EQ(std::count(targets.begin(), targets.end(), "4007"), 0);
    EXPECT_EQ(targets.back(), "4018");

    // "Stop Video" on the group stops the uploads of members the cache shows uploading,
    // except an offline member's.
    for (auto &u : host.members[kGroupId])
        u.vpState = 0x10000003;
    // 4001 goes offline.
    host.members[kGroupId][0].regState = 0;
    sessions.sent.clear();
    // Of the 16 uploads running (2 + 14), 4001's is skipped as offline, giving 15 releases; marked
    // members without an upload, such as 4019 and 4020, add none.
    EXPECT_EQ(ops.StopGroupVideoUpload(), 15);
    EXPECT_EQ(Sent(kVpReleaseRequest, kVpReleaseRequestLayout).size(), 15u);
    EXPECT_NE(lines.Lines()[19]->state, kLineReleasing); // 4001's upload
}

// The add-to menu: the conference first, a separator, one PTT entry per group with a
// call in progress; a PTT entry adds the user to the call of the group it names, the
// conference entry adds a member to the conference.
// The quick-action table in bar order: each row's kind and caption, and what a click on
// it does (the requests on the wire, or what it asks of the window).
TEST_F(Operations, QuickActionRowsRunTheirOperation)
{
    struct Case {
        const char *id;
        int kind;
        const char *caption;
        std::function<void(Operations &)> prepare;
        // The summary built below: each sent datagram as its kind, with the service type where a
        // layout reads it, then chats, menus and previews, each item ended by ";".
        std::string effect;
    };
    const auto group = [](Operations &t) { t.SelectGroup(); };
    // Returns a preparer that captures number and callState by value, so each case keeps its own.
    const auto user = [](const std::string &number, uint32_t callState = 0) {
        return [=](Operations &t) { t.SelectUser(number, callState); };
    };
    // The cases follow the table's bar order; the loop pairs them by index. Group "Video Push"
    // starts three uploads: the four members less the offline 3003.
    const std::vector<Case> cases = {
        {"group.video_push", kSelectGroup, "Video Push", group, "vp-setup;vp-setup;vp-setup;"},
        {"group.stop_video", kSelectGroup, "Stop Video",
         [](Operations &t) {
             // 3001 is marked uploading in the cache before its upload starts, so "Stop Video" on
             // the group finds it.
             t.host.members[kGroupId][0].vpState = 0x10000001;
             ASSERT_EQ(t.ops.StartVideoUpload("3001", "Driver One", -1), 0);
             t.SelectGroup();
         },
         "vp-release;"},
        {"group.ptt_call", kSelectGroup, "PTT Call", group, "setup 32;"},
        {"group.join_ptt", kSelectGroup, "Join PTT", group, "join 34;"},
        {"group.rel_ptt", kSelectGroup, "REL PTT", group, "release 42;"},
        {"group.voice_conf", kSelectGroup, "Voice CONF", group, "setup 14;"},
        {"group.video_conf", kSelectGroup, "Video CONF", group, "setup 1;setup 1;"},
        {"group.rel_conf", kSelectGroup, "REL CONF",
         [](Operations &t) {
             t.SelectGroup();
             ASSERT_EQ(t.ops.StartGroupVoiceConference(), 0);
         },
         "release 17;"},
        {"group.add_user", kSelectGroup, "Add User",
         [](Operations &t) {
             t.SelectGroup();
             t.host.picked = User("3100", "Boat");
         },
         "setup 43;"},
        {"group.im", kSelectGroup, "IM", group, "chat 1/21/;"},
        {"user.video_push", kSelectUser, "Video Push", user("3001"), "vp-setup;"},
        {"user.stop_video", kSelectUser, "Stop Video",
         [](Operations &t) {
             t.SelectUser("3001");
             ASSERT_EQ(t.ops.StartSelectedUserVideoUpload(), 0);
         },
         "vp-release;"},
        {"user.ptt_call", kSelectUser, "PTT Call", user("3001"), "setup 31;"},
        {"user.voice_call", kSelectUser, "Voice Call", user("3001"), "setup 1;"},
        {"user.video_call", kSelectUser, "Video Call", user("3001"), "setup 1;"},
        {"user.hangup", kSelectUser, "Hangup", user("3002", 0x0003), "release 8;"},
        {"user.intrusion", kSelectUser, "Intrusion", user("3002", 0x0003), "join 6;"},
        {"user.forced_rel", kSelectUser, "Forced REL", user("3002", 0x0003), "join 7;"},
        {"user.monitor", kSelectUser, "Monitor", user("3002", 0x0003), "join 9;"},
        {"user.join", kSelectUser, "Join...",
         [](Operations &t) {
             // Group 22 gets a member in a PTT call (0x0100) whose callRef is the group's hex key,
             // which is what puts "PTT Call ( Harbour )" into the join menu.
             t.host.members[22] = {User("3100", "Boat", 1, 0x0100, 0, UserIdToHexKey(22))};
             t.SelectUser("3001");
         },
         "menu PTT Call ( Harbour );"},
        {"user.ue_kill", kSelectUser, "UE Kill", user("3002"), "modify 40;"},
        {"user.ue_revive", kSelectUser, "UE Revive", user("3002"), "modify 41;"},
        {"user.video_preview", kSelectUser, "Video Preview",
         [](Operations &t) {
             // A target of type 2 with number "5", so the preview effect reads "2/5".
             t.SelectUser("5");
             t.host.selection.targetType = 2;
         },
         "preview 2/5;"},
        {"user.im", kSelectUser, "IM", user("3001"), "chat 0/0/3001;"},
    };
    const auto table = zox::quick::QuickActionTable();
    // The table must have exactly one row per case.
    ASSERT_EQ(table.size(), cases.size());
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Case &c = cases[i];
        const zox::quick::ST_ZOX_QUICK_ACTION &row = table[i];
        SCOPED_TRACE(c.id);
        EXPECT_STREQ(row.id, c.id);
        // FindQuickAction returns this same row, not a copy.
        EXPECT_EQ(zox::quick::FindQuickAction(c.id), &row);
        EXPECT_EQ(row.kind, c.kind);
        EXPECT_STREQ(ZoxTextEnglish(row.caption), c.caption);
        Reset(3);
        // What the window records is cleared per row, so each effect holds only its own row's
        // calls.
        host.chats.clear();
        host.menus.clear();
        host.previews.clear();
        // A preparer may send on its own (starting a call or an upload), so the sent list is
        // cleared after it and only the row's own operation counts.
        c.prepare(*this);
        sessions.sent.clear();
        row.operation(ops);

        std::string effect;
        for (const auto &d : sessions.sent) {
            DispatchMessageHeader h;
            ASSERT_TRUE(DispatchMessageHeader::Read(d.data(), d.size(), h));
            // Video-push requests have no layout in this map, so no service type is added for
            // them.
            const std::map<uint32_t, std::pair<const char *, const MessageLayout *>> kinds = {
                {kSetupRequest, {"setup", &kSetupRequestLayout}},
                {kJoinRequest, {"join", &kJoinRequestLayout}},
                {kReleaseRequest, {"release", &kReleaseRequestLayout}},
                {kModifyRequest, {"modify", &kModifyRequestLayout}},
                {kVpSetupRequest, {"vp-setup", nullptr}},
                {kVpReleaseRequest, {"vp-release", nullptr}},
            };
            const auto k = kinds.find(h.messageCode);
            // An unexpected code fails the row, printed in hex.
            ASSERT_NE(k, kinds.end()) << std::hex << h.messageCode;
            effect += k->second.first;
            if (k->second.second) {
                CallMessage m;
                ReadMessage(*k->second.second, d.data(), d.size(), m);
                effect += " " + std::to_string(m.serviceType);
            }
            effect += ";";
        }
        // Chats, menus and previews are appended after the datagrams in a fixed order, so the
        // effect does not depend on how sends and window calls interleave.
        for (const auto &chat : host.chats)
            effect += "chat " + chat + ";";
        for (const auto &menu : host.menus) {
            effect += "menu";
            for (const auto &item : menu)
                effect += " " + (item.separator ? std::string("-") : item.caption);
            effect += ";";
        }
        for (const auto &p : host.previews)
            effect += "preview " + p + ";";
        EXPECT_EQ(effect, c.effect);
    }
}

TEST_F(Operations, AddToMenuAndItsEntries)
{
    SelectGroup();
    // A connected conference of Patrol on "5000".
    ASSERT_EQ(ops.StartGroupVoiceConference(), 0);
    Answer(L("5000"), kSetupResponse, kSetupResponseLayout, 0);
    // Group 22 gets a member in a PTT call whose callRef names group 22; the next line adds one to
    // Patrol the same way.
    host.members[22] = {User("3100", "Boat", 1, 0x0100, 0, UserIdToHexKey(22))};
    host.members[kGroupId].push_back(User("3101", "Car", 1, 0x0100, 0, UserIdToHexKey(int32_t(kGroupId))));

    // 3009 belongs to no group; this is the user to be added.
    SelectUser("3009");
    const auto menu = ops.BuildAddToMenu();
    std::vector<std::string> captions;
    for (const auto &i : menu)
        captions.push_back(i.caption);
    // The conference first, then the separator, then one PTT entry per group with a call, in the
    // order of host.groups.
    EXPECT_EQ(captions, (std::vector<std::string> {"Voice CONF ( Patrol )", "-", "PTT Call ( Patrol )",
                                                  "PTT Call ( Harbour )"}));
    // A PTT entry's tag is its group's id.
    EXPECT_EQ(menu[3].tag, 22u);

    sessions.sent.clear();
    // The Harbour entry sends an add-user setup (43) for group 22 without arming a line: "500001"
    // stays idle.
    ASSERT_EQ(ops.OnAddToMenuItem(menu[3].caption, menu[3].tag), 0);
    const auto add = Sent(kSetupRequest, kSetupRequestLayout);
    ASSERT_EQ(add.size(), 1u);
    EXPECT_EQ(add[0].serviceType, 43u);
    EXPECT_EQ(add[0].groupId, 22u);
    EXPECT_EQ(L("500001")->state, kLineIdle);

    // Entries that no longer fit send nothing: a conference entry of another group, a
    // PTT entry whose group call has ended.
    sessions.sent.clear();
    // A conference entry naming Harbour fails, since the connected conference is Patrol's.
    EXPECT_NE(ops.OnAddToMenuItem("Voice CONF ( Harbour )", 22), 0);
    // With 3100's call state cleared, group 22 has no call in progress, so the entry kept from the
    // old menu sends nothing.
    host.members[22][0].callState = 0;
    EXPECT_NE(ops.OnAddToMenuItem(menu[3].caption, menu[3].tag), 0);
    EXPECT_TRUE(sessions.sent.empty());

    // The conference entry sends a modify of type 18 naming 3009 on the conference's line, which
    // keeps its connected state but gets the add-member action and operation with a 90000 period.
    ASSERT_EQ(ops.OnAddToMenuItem(menu[0].caption, menu[0].tag), 0);
    const auto mod = Sent(kModifyRequest, kModifyRequestLayout);
    ASSERT_EQ(mod.size(), 1u);
    EXPECT_EQ(mod[0].serviceType, 18u);
    EXPECT_EQ(Digits(mod[0].target), "3009");
    EXPECT_EQ(L("5000")->action, kActionAddConferenceMember);
    EXPECT_EQ(L("5000")->operation, kAddMemberOperation);
    EXPECT_EQ(L("5000")->timer->Period(), 90000);
    EXPECT_EQ(L("5000")->state, kLineConnected);

    // While the member is being added the conference entry is gone.
    EXPECT_EQ(ops.BuildAddToMenu().front().caption, "PTT Call ( Patrol )");
}

// "Add User" on a group: the picked user joins the group's connected conference, or
// else the group's PTT call; a cancelled picker sends nothing.
TEST_F(Operations, AddUserToGroupCall)
{
    // ConsoleEnv captures the log whose lines are checked below.
    ConsoleEnv env;
    SelectGroup(22);
    // An empty user stands for a cancelled picker.
    host.picked = {};
    EXPECT_NE(ops.AddUserToGroupCall(), 0);
    EXPECT_TRUE(sessions.sent.empty());
    host.picked = User("3050", "New");
    sessions.sendResult = 0; // the link refuses it
    // A refused send fails the operation too; the failure log line below records it.
    EXPECT_NE(ops.AddUserToGroupCall(), 0);
    sessions.sendResult = 1;
    sessions.sent.clear();
    // Accepted: a type 43 setup for group 22 with 3050 as its first member.
    ASSERT_EQ(ops.AddUserToGroupCall(), 0);
    const auto add = Sent(kSetupRequest, kSetupRequestLayout);
    ASSERT_EQ(add.size(), 1u);
    EXPECT_EQ(add[0].serviceType, 43u);
    EXPECT_EQ(add[0].groupId, 22u);
    ASSERT_FALSE(add[0].members.empty());
    EXPECT_EQ(Digits(add[0].members[0]), "3050");
    const std::string log = env.LogText();
    EXPECT_NE(log.find("main: failed to send setup request, type(43), user(3050)!\n"), std::string::npos) << log;
    EXPECT_NE(log.find("main: send setup request, type(43), user(3050).\n"), std::string::npos) << log;

    // The conference of another group does not take the user; the group's own does.
    SelectGroup();
    // Patrol now has a connected conference on "5000".
    ASSERT_EQ(ops.StartGroupVoiceConference(), 0);
    Answer(L("5000"), kSetupResponse, kSetupResponseLayout, 0);
    SelectGroup(22);
    sessions.sent.clear();
    // Group 22 still gets the add-user setup: the Patrol conference does not take its users.
    ASSERT_EQ(ops.AddUserToGroupCall(), 0);
    EXPECT_EQ(Sent(kSetupRequest, kSetupRequestLayout).size(), 1u);
    EXPECT_TRUE(Sent(kModifyRequest, kModifyRequestLayout).empty());
    SelectGroup();
    sessions.sent.clear();
    // Patrol's own conference takes the user: a modify of type 18 naming 3050, and no setup.
    ASSERT_EQ(ops.AddUserToGroupCall(), 0);
    const auto mod = Sent(kModifyRequest, kModifyRequestLayout);
    ASSERT_EQ(mod.size(), 1u);
    EXPECT_EQ(mod[0].serviceType, 18u);
    EXPECT_EQ(Digits(mod[0].target), "3050");
    EXPECT_TRUE(Sent(kSetupRequest, kSetupRequestLayout).empty());
}

// "REL PTT": the console's own call of the selected group is released on its line; a
// group whose call the console does not carry, or whose line is releasing already, gets
// the release without a session.
TEST_F(Operations, ReleaseGroupPttCallOfTheSelectedGroup)
{
    SelectGroup();
    // Patrol's PTT call is connected on "5000".
    ASSERT_EQ(ops.StartGroupPttCall(), 0);
    Answer(L("5000"), kSetupResponse, kSetupResponseLayout, 0);
    ASSERT_EQ(L("5000")->state, kLineConnected);

    SelectGroup(22);
    sessions.sent.clear();
    // Group 22's call is not on any line, so its release goes without a session: sender reference
    // 0xFFFFFFFF, and Patrol's line stays connected.
    ASSERT_EQ(ops.ReleaseGroupPttCall(), 0);
    auto rel = Sent(kReleaseRequest, kReleaseRequestLayout);
    ASSERT_EQ(rel.size(), 1u);
    EXPECT_EQ(rel[0].groupId, 22u);
    EXPECT_EQ(rel[0].header.senderRef, 0xFFFFFFFFu);
    EXPECT_EQ(L("5000")->state, kLineConnected);

    SelectGroup();
    // The first click releases on line "5000" with the session's own reference; the second finds
    // the line releasing and sends the sessionless release (0xFFFFFFFF). Both are type 42 for
    // group 21 and leave the line releasing.
    for (bool releasing : {false, true}) {
        SCOPED_TRACE(releasing ? "second click" : "first click");
        sessions.sent.clear();
        ASSERT_EQ(ops.ReleaseGroupPttCall(), 0);
        rel = Sent(kReleaseRequest, kReleaseRequestLayout);
        ASSERT_EQ(rel.size(), 1u);
        EXPECT_EQ(rel[0].serviceType, 42u);
        EXPECT_EQ(rel[0].groupId, kGroupId);
        EXPECT_EQ(rel[0].header.senderRef == 0xFFFFFFFFu, releasing);
        EXPECT_EQ(L("5000")->state, kLineReleasing);
    }
}

// Speak: exactly the request on press and the release on release, on the PTT call's
// audio, with the speaker pane's texts; without a PTT call nothing is sent.
TEST_F(Operations, TalkBurstRequestAndRelease)
{
    ConsoleEnv env;
    // Without a PTT call both fail, nothing is recorded, the speaker pane stays empty and each
    // failure is logged.
    EXPECT_NE(ops.RequestTalkBurst(), 0);
    EXPECT_NE(ops.ReleaseTalkBurst(), 0);
    EXPECT_TRUE(sessions.talkBursts.empty());
    EXPECT_EQ(host.speaker, "");
    std::string log = env.LogText();
    EXPECT_NE(log.find("main: send tbcp request failed.\n"), std::string::npos) << log;
    EXPECT_NE(log.find("main: send tbcp release failed.\n"), std::string::npos) << log;
    SelectGroup();
    ASSERT_EQ(ops.StartGroupPttCall(), 0);
    // Now there is a connected group PTT call.
    Answer(L("5000"), kSetupResponse, kSetupResponseLayout, 0);
    ASSERT_EQ(ops.RequestTalkBurst(), 0);
    EXPECT_EQ(host.speaker, "Apply right to speak");
    ASSERT_EQ(ops.ReleaseTalkBurst(), 0);
    EXPECT_EQ(host.speaker, "Release the right to speak");
    // Exactly two talk-burst messages, the request's and then the release's, as the fake records
    // them.
    EXPECT_EQ(sessions.talkBursts, (std::vector<uint8_t> {0, 4}));
    log = env.LogText();
    EXPECT_NE(log.find("main: send tbcp request success.\n"), std::string::npos) << log;
    EXPECT_NE(log.find("main: send tbcp release success.\n"), std::string::npos) << log;
}

// End all calls: every call line releases by its own kind (conference 17, PTT group
// call 35, anything else the hang-up); upload lines and releasing lines are left alone.
TEST_F(Operations, EndAllCallsReleasesEachCallByItsKind)
{
    // Five lines, "5000" to "500004", each made busy below.
    Reset(5);
    struct Busy {
        const char *line;
        uint32_t type;
        uint32_t kind;
        int32_t state;
    };
    // Per line: its service type, media kind and state.
    const Busy busy[] = {{"5000", kServiceConference, kMediaVoice, kLineConnected},
                         {"500001", kServicePttGroup, kMediaPttAudio, kLineConnected},
                         {"500002", kServiceCall, kMediaVideoCall, kLineCalling},
                         {"500003", kServiceCall, kMediaVideoUpload, kLineConnected},
                         {"500004", kServiceCall, kMediaVoice, kLineReleasing}};
    for (const Busy &b : busy) {
        auto s = std::make_unique<CDispatchSession>(sessions, b.type, b.kind);
        s->SetLocalParty(b.line, 1, 0);
        CDispatchSession *p = s.get();
        lines.AddSession(std::move(s));
        L(b.line)->session = p;
        L(b.line)->kind = int32_t(b.kind);
        L(b.line)->state = b.state;
    }
    // Three lines are released: the conference as 17, the PTT group call as 35 and the video call
    // still calling as a hang-up of type 3; the upload on "500003" and the line already releasing
    // on "500004" are skipped.
    EXPECT_EQ(ops.EndAllCalls(), 3);
    std::vector<std::pair<std::string, uint32_t>> rel;
    for (const auto &m : Sent(kReleaseRequest, kReleaseRequestLayout))
        rel.push_back({Digits(m.lineNumber), m.serviceType});
    EXPECT_EQ(rel, (std::vector<std::pair<std::string, uint32_t>> {{"5000", 17}, {"500001", 35}, {"500002", 3}}));
    EXPECT_EQ(L("500003")->state, kLineConnected);
}

// Chat: the program starts only when its file exists; "IM" needs the bridge and, for a
// group, an id above 0.
TEST_F(Operations, ChatProgramAndIm)
{
    // Without its file the program is not started.
    EXPECT_FALSE(ops.StartChatProgram());
    EXPECT_TRUE(host.started.empty());
    // Once the file exists the program starts with the single argument "dispatcher".
    host.files.insert("/opt/zox/quorva/Quorva.exe");
    EXPECT_TRUE(ops.StartChatProgram());
    EXPECT_EQ(host.started, (std::vector<std::string> {"/opt/zox/quorva/Quorva.exe dispatcher"}));

    // A group id of 0 is refused.
    SelectGroup(0);
    EXPECT_FALSE(ops.BeginGroupChat());
    SelectGroup();
    EXPECT_TRUE(ops.BeginGroupChat());
    SelectUser("3001");
    // The user chat needs the bridge; with it not ready the chat is refused.
    host.bridgeReady = false;
    EXPECT_FALSE(ops.BeginUserChat());
    host.bridgeReady = true;
    EXPECT_TRUE(ops.BeginUserChat());
    // Only the two accepted chats are recorded, the group one and then the user one.
    EXPECT_EQ(host.chats, (std::vector<std::string> {"1/21/", "0/0/3001"}));
}

// The starters' checks: a video call goes ahead beside the conference audio channel
// and not beside a PTT call; a voice call to an unknown (telephone) number is allowed,
// to an offline user not.
TEST_F(Operations, StartersByNumberFollowTheirChecks)
{
    struct Case {
        const char *what;
        std::function<void(Operations &)> arrange;
        std::function<int(CCallOperations &)> run;
        bool starts;
    };
    // Puts a connected session of the given kind on "500002", leaving "5000" free for the starter.
    auto busyLine = [](Operations &t, int32_t kind, uint8_t confAudio) {
        auto s = std::make_unique<CDispatchSession>(t.sessions, kServiceCall, uint32_t(kind));
        CDispatchSession *p = s.get();
        t.lines.AddSession(std::move(s));
        ST_ZOX_DISPATCH_LINE_INFO *l = t.L("500002");
        l->session = p;
        l->kind = kind;
        l->confAudio = confAudio;
        l->state = kLineConnected;
    };
    // The starters by number read users from sessions.users, so the cases that change a user's
    // state edit that copy; 0x00030000 marks a video call, as at the group upload test.
    const std::vector<Case> cases = {
        {"video call beside the conference audio channel", [&](Operations &t) { busyLine(t, kMediaVoice, 1); },
         [](CCallOperations &o) { return o.StartVideoCall("3001"); }, true},
        {"video call beside a PTT call", [&](Operations &t) { busyLine(t, kMediaPttAudio, 0); },
         [](CCallOperations &o) { return o.StartVideoCall("3001"); }, false},
        {"video call beside a voice call", [&](Operations &t) { busyLine(t, kMediaVoice, 0); },
         [](CCallOperations &o) { return o.StartVideoCall("3001"); }, false},
        {"video call to an offline user", nullptr, [](CCallOperations &o) { return o.StartVideoCall("3003"); }, false},
        {"voice call to a telephone number", nullptr, [](CCallOperations &o) { return o.StartVoiceCall("01234567"); },
         true},
        {"voice call to an offline user", nullptr, [](CCallOperations &o) { return o.StartVoiceCall("3003"); }, false},
        {"voice call while a call is connected", [&](Operations &t) { busyLine(t, kMediaVideoCall, 0); },
         [](CCallOperations &o) { return o.StartVoiceCall("3001"); }, false},
        {"PTT call to a user in a voice call", nullptr, [](CCallOperations &o) { return o.StartPttCall("3004"); },
         true},
        {"PTT call to a user in a video call", [](Operations &t) { t.sessions.users["3002"].callState = 0x00030000; },
         [](CCallOperations &o) { return o.StartPttCall("3002"); }, false},
        {"upload of a user in a video call", [](Operations &t) { t.sessions.users["3002"].callState = 0x00030000; },
         [](CCallOperations &o) { return o.StartUserVideoUpload("3002"); }, false},
        {"upload of an offline user", nullptr, [](CCallOperations &o) { return o.StartUserVideoUpload("3003"); },
         false},
        {"upload of a user who uploads already",
         [](Operations &t) {
             auto s = std::make_unique<CDispatchSession>(t.sessions, kServiceCall, kMediaVideoUpload);
             s->AddMember("3001");
             CDispatchSession *p = s.get();
             t.lines.AddSession(std::move(s));
             t.L("500002")->session = p;
             t.L("500002")->kind = kMediaVideoUpload;
             t.L("500002")->state = kLineConnected;
         },
         [](CCallOperations &o) { return o.StartUserVideoUpload("3001"); }, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Reset(3);
        if (c.arrange)
            c.arrange(*this);
        // The count before the run, so a started call must add exactly one session and one
        // datagram.
        const std::size_t before = lines.Sessions().size();
        EXPECT_EQ(c.run(ops) == 0, c.starts);
        EXPECT_EQ(lines.Sessions().size(), before + (c.starts ? 1 : 0));
        EXPECT_EQ(sessions.sent.size(), c.starts ? 1u : 0u);
    }
}

// The call progress panel follows a dialled call: failure at once, refusal, connection
// and its end; the hang-up button releases the dialled line.
TEST_F(Operations, CallProgressFollowsTheDialledCall)
{
    // Dialling while a call is connected fails at once.
    SelectUser("3001");
    // A connected voice call on "5000".
    ASSERT_EQ(ops.StartSelectedUserVoiceCall(), 0);
    Answer(L("5000"), kSetupResponse, kSetupResponseLayout, 0);
    // Dialling now fails at once: the panel shows "Calling ..." then "Call failed" and takes mode
    // 1, the call-again button.
    EXPECT_NE(ops.DialNumber("3002"), 0);
    EXPECT_EQ(host.panelTexts, (std::vector<std::string> {"Calling ...", "Call failed"}));
    EXPECT_EQ(host.panelMode, 1);

    // Refused by the server: failed when the line is released from state 2.
    Reset(3);
    host.panelTexts.clear();
    // lineHost.progress collects each line's old and new state; the test replays them into
    // OnCallLineStateChanged by hand.
    lineHost.progress.clear();
    ASSERT_EQ(ops.DialNumber("3002"), 0);
    // fromProgress 1 marks the line as dialled from the panel.
    EXPECT_EQ(L("5000")->fromProgress, 1);
    // A refused setup releases the line from its calling state.
    Answer(L("5000"), kSetupResponse, kSetupResponseLayout, 2);
    ASSERT_FALSE(lineHost.progress.empty());
    for (auto [o, n] : lineHost.progress)
        ops.OnCallLineStateChanged(o, n);
    EXPECT_EQ(host.panelTexts, (std::vector<std::string> {"Calling ...", "Call failed"}));
    EXPECT_TRUE(host.panelShown);
    // The mark is cleared once the panel has reported.
    EXPECT_EQ(L("5000")->fromProgress, 0);

    // Connected, then ended by the server: the panel goes away.
    Reset(3);
    host.panelTexts.clear();
    lineHost.progress.clear();
    ASSERT_EQ(ops.DialNumber("3002"), 0);
    Answer(L("5000"), kSetupResponse, kSetupResponseLayout, 0);
    // The console hangs up and the server confirms; after the replay the panel has shown
    // "Connected ..." and is hidden.
    ops.HangupLine(L("5000"));
    Answer(L("5000"), kReleaseResponse, kReleaseResponseLayout, 0);
    for (auto [o, n] : lineHost.progress)
        ops.OnCallLineStateChanged(o, n);
    EXPECT_EQ(host.panelTexts, (std::vector<std::string> {"Calling ...", "Connected ..."}));
    EXPECT_FALSE(host.panelShown);

    // A second dial while the first still calls fails with the call-again button; when
    // the first then connects, the panel says so and its button stays as it is.
    Reset(3);
    host.panelTexts.clear();
    lineHost.progress.clear();
    ASSERT_EQ(ops.DialNumber("3002"), 0);
    // A second dial while the first still calls fails and sets the call-again mode.
    EXPECT_NE(ops.DialNumber("8888"), 0);
    EXPECT_EQ(host.panelMode, 1);
    // The first call then connects, adding "Connected ..." after the failure texts while the mode
    // stays 1.
    Answer(L("5000"), kSetupResponse, kSetupResponseLayout, 0);
    for (auto [o, n] : lineHost.progress)
        ops.OnCallLineStateChanged(o, n);
    EXPECT_EQ(host.panelTexts,
              (std::vector<std::string> {"Calling ...", "Calling ...", "Call failed", "Connected ..."}));
    EXPECT_EQ(host.panelMode, 1);

    // The hang-up button releases the voice line that calls the panel's number, not a
    // video call with the same user.
    Reset(3);
    ASSERT_EQ(ops.DialNumber("3002"), 0);
    // A video call with the same user 3002 on "500001"; the raw pointer is taken before AddSession
    // moves ownership.
    auto video = std::make_unique<CDispatchSession>(sessions, kServiceCall, kMediaVideoCall);
    video->AddMember("3002");
    L("500001")->session = video.get();
    L("500001")->kind = kMediaVideoCall;
    L("500001")->state = kLineConnected;
    lines.AddSession(std::move(video));
    sessions.sent.clear();
    // One line is released: the voice line dialled to 3002, while the video call stays connected.
    EXPECT_EQ(ops.CancelCallProgress(), 1);
    EXPECT_FALSE(host.panelShown);
    ASSERT_EQ(Sent(kReleaseRequest, kReleaseRequestLayout).size(), 1u);
    EXPECT_EQ(L("5000")->state, kLineReleasing);
    EXPECT_EQ(L("500001")->state, kLineConnected);
}

// Call again: the panel shows afresh at once and the call starts after the pause, on a
// timer; a second press during the pause, or closing the panel, dials nothing more.
TEST_F(Operations, RedialWaitsWithoutBlocking)
{
    // 3003 is offline, so the dial fails and offers call-again.
    EXPECT_NE(ops.DialNumber("3003"), 0); // offline: failed, call-again offered
    host.panelTexts.clear();
    // Two presses schedule a single delayed dial of 500 and redraw the panel once; nothing is sent
    // yet.
    ops.RedialCallProgress();
    ops.RedialCallProgress();
    ASSERT_EQ(host.later.size(), 1u);
    EXPECT_EQ(host.later[0].first, 500);
    EXPECT_EQ(host.panelTexts, (std::vector<std::string> {"Calling ..."}));
    EXPECT_TRUE(sessions.sent.empty());
    // 3003 comes online before the delayed dial runs, so it can start.
    sessions.users["3003"].regState = 1;
    // Running the scheduled callback dials, and its line is marked as dialled from the panel.
    host.later[0].second();
    EXPECT_EQ(sessions.sent.size(), 1u);
    EXPECT_EQ(L("5000")->fromProgress, 1);

    Reset(3);
    host.later.clear();
    sessions.users["3003"].regState = 1;
    ops.ShowCallProgress("3003");
    ops.RedialCallProgress();
    // The panel closes before the pause ends, so the scheduled callback dials nothing and no
    // redial stays pending.
    ops.HideCallProgress();
    ASSERT_EQ(host.later.size(), 1u);
    host.later[0].second();
    EXPECT_TRUE(sessions.sent.empty());
    EXPECT_FALSE(ops.IsRedialPending());
}

} // namespace
