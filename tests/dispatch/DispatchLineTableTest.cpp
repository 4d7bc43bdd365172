// The dispatch-line table on a clock the test drives: building it from the login's
// lines, the lookups, each pending action's time limit and what its expiry releases,
// and the membership updates of the user state notices.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "tests/support/ConsoleEnv.h"
#include "tests/support/DispatchFakes.h"
#include "dispatch/DispatchLineTable.h"
#include "core/RateLimitedLog.h"

using namespace zoxtest;

namespace {

// Builds one line record of the login in the form RebuildDispatchLines takes. softPhone defaults
// to 1, so in the tests below only a line given 0 behaves as a non-soft-phone line.
ST_ZOX_SYSTEM_LINE Line(const std::string &name, uint8_t status, uint8_t softPhone = 1)
{
    ST_ZOX_SYSTEM_LINE l;
    l.lineName = name;
    l.status = status;
    l.softPhone = softPhone;
    return l;
}

class LineTable : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Of these four lines the table keeps three, in the given order, and leaves out the one
        // with status 2. So L("500001") is null, and 500002 is the only kept line with softPhone
        // 0.
        table.RebuildDispatchLines({Line("5000", 1), Line("500001", 2), Line("500002", 1, 0), Line("500003", 1)});
    }

    // Null for any name the table did not keep, which the tests use to check what a rebuild
    // dropped.
    ST_ZOX_DISPATCH_LINE_INFO *L(const std::string &n) { return table.FindLineByName(n); }

    // A session on the line, in the list, with the given members; the line busy.
    CDispatchSession *Carry(ST_ZOX_DISPATCH_LINE_INFO *line, uint32_t type, uint32_t kind, int32_t lineState,
                            std::vector<std::string> members = {"3001"}, int32_t sessionState = kSessionOpen)
    {
        auto s = std::make_unique<CDispatchSession>(sessions, type, kind);
        for (const auto &m : members)
            s->AddMember(m);
        s->SetState(sessionState);
        // Taken before the move. Once AddSession holds the owning pointer, p is the only handle
        // the test keeps, and it dangles as soon as the table destroys the session.
        CDispatchSession *p = s.get();
        table.AddSession(std::move(s));
        // The line fields are written directly, bypassing SetLineState. So putting a line into
        // calling or ringing here stops no sound and arms no timer.
        line->session = p;
        line->kind = int32_t(kind);
        line->state = lineState;
        return p;
    }

    FakeLineHost host;
    FakeSessionHost sessions;
    // Declared after host so that host is already constructed when the table takes it by
    // reference; members are built in declaration order.
    CDispatchLineTable table {host};
};

TEST_F(LineTable, BuiltFromAcceptedLinesInOrder)
{
    const auto &lines = table.Lines();
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0]->lineNumber, "5000");
    EXPECT_EQ(lines[1]->lineNumber, "500002");
    EXPECT_EQ(lines[1]->softPhone, 0);
    EXPECT_EQ(lines[2]->softPhone, 1);
    EXPECT_EQ(L("500001"), nullptr);
    // All three kept lines are free because no session has been carried yet.
    EXPECT_EQ(table.CountFreeLines(), 3);
    for (const auto &l : lines)
        EXPECT_FALSE(l->timer->IsActive());

    // Rebuilt: a session the old table carried stays alive in the list.
    CDispatchSession *s = Carry(L("5000"), 1, kMediaVoice, kLineConnected);
    // The only line given has status 2, so the rebuilt table has no line and neither a voice nor a
    // video request finds one.
    table.RebuildDispatchLines({Line("5000", 2)});
    EXPECT_TRUE(table.Lines().empty());
    EXPECT_EQ(table.GetFreeLine(false), nullptr);
    EXPECT_EQ(table.GetFreeLine(true), nullptr);
    EXPECT_EQ(table.FindSessionByInstance(s->GetInstance()), s);
}

TEST_F(LineTable, FreeLineRules)
{
    struct Row {
        const char *name;
        uint32_t busyKind; // 0: no busy line
        bool video;
        bool videoEnabled;
        const char *expected;
    } rows[] = {
        {"AllFree", 0, false, true, "5000"},
        {"VoiceCallBlocksVoice", kMediaVoice, false, true, nullptr},
        {"PttCallBlocksVoice", kMediaPttAudio, false, true, nullptr},
        {"UploadDoesNotBlock", kMediaVideoUpload, false, true, "500002"},
        {"VideoWhileInCall", kMediaVoice, true, true, "500002"},
        {"VideoDisabled", 0, true, false, nullptr},
    };
    for (const Row &r : rows) {
        // SetUp runs again to rebuild the lines for each row. DropAllSessions is needed as well,
        // because a rebuild keeps the previous row's sessions.
        SetUp();
        table.DropAllSessions();
        host.videoEnabled = r.videoEnabled;
        // A busyKind of 0 leaves every line free. In VoiceCallBlocksVoice, a voice call on 5000
        // means no voice line is granted, although 500002 and 500003 carry nothing. In
        // UploadDoesNotBlock, an upload on 5000 only takes 5000 itself, and 500002 is handed out.
        if (r.busyKind)
            Carry(L("5000"), 1, r.busyKind, kLineConnected);
        ST_ZOX_DISPATCH_LINE_INFO *free = table.GetFreeLine(r.video);
        // Both sides become text, with "none" for null, so a missing line and an expected null
        // compare equal and a wrong line prints its number.
        EXPECT_EQ(free ? free->lineNumber : std::string("none"), r.expected ? r.expected : "none") << r.name;
    }
}

TEST_F(LineTable, LookupsFindBusyLinesByKindAndMember)
{
    // A type-14 voice session with two members; it is the one FindActiveGroupLine reports below,
    // and either member finds its line.
    Carry(L("5000"), 14, kMediaVoice, kLineConnected, {"3001", "3002"});
    Carry(L("500002"), 1, kMediaVideoCall, kLineConnected, {"3003"});
    Carry(L("500003"), 1, kMediaVideoUpload, kLineCalling, {"3004"});
    EXPECT_EQ(table.FindLineByKey(kMediaVideoCall), L("500002"));
    EXPECT_EQ(table.FindLineBySessionUser("3002"), L("5000"));
    EXPECT_EQ(table.FindLineBySessionUser("3004"), nullptr); // an upload is no call
    EXPECT_EQ(table.FindVideoCallLine("3003"), L("500002"));
    EXPECT_EQ(table.FindVideoCallLine("3001"), nullptr);
    EXPECT_EQ(table.FindVideoUploadLine("3004"), L("500003"));
    EXPECT_EQ(table.FindActiveGroupLine(), L("5000"));
    EXPECT_TRUE(table.IsAnyLineInCall());
    // Filled with two nulls first; afterwards it holds only the one connected video session, so
    // the call replaces the vector's contents rather than appending.
    std::vector<CDispatchSession *> video {nullptr, nullptr};
    table.CollectVideoCallSessions(video);
    ASSERT_EQ(video.size(), 1u);
    EXPECT_EQ(video[0], L("500002")->session);
    // The same line in calling state drops out of the collection, which leaves the vector empty.
    L("500002")->state = kLineCalling; // only connected video calls
    table.CollectVideoCallSessions(video);
    EXPECT_TRUE(video.empty());
    L("500002")->state = kLineConnected;
    // Every line carries a session here, including the one still calling, so none counts as free.
    EXPECT_EQ(table.CountFreeLines(), 0);

    // The session stays attached and only the state changes, and that alone makes the member and
    // group lookups miss.
    L("5000")->state = kLineIdle; // a line that is not busy is no match
    EXPECT_EQ(table.FindLineBySessionUser("3002"), nullptr);
    EXPECT_EQ(table.FindActiveGroupLine(), nullptr);
}

// Each pending action: nothing happens one ms before its time limit; at the limit the
// line is released (its session destroyed) or, for a member add whose conference still
// has members, only the action is cleared.
struct ActionCase {
    // The action set on the line, its expected timer period in ms, whether the carried session has
    // a member, and whether expiry releases the line.
    int32_t action;
    int periodMs;
    bool sessionHasMembers;
    bool released;
};

// Reuses the LineTable fixture, so every case starts from the same three lines and the same host
// clock.
class LineActionTimeout : public LineTable, public ::testing::WithParamInterface<ActionCase> {};

TEST_P(LineActionTimeout, ExpiryReleasesOrClears)
{
    const ActionCase &c = GetParam();
    ST_ZOX_DISPATCH_LINE_INFO *line = L("500003");
    // A type-14 voice session with one member or with none; only for a member add does the
    // memberless case change the outcome.
    CDispatchSession *s = Carry(line, 14, kMediaVoice, kLineConnected,
                                c.sessionHasMembers ? std::vector<std::string> {"3001"} : std::vector<std::string> {});
    // Read before the clock moves. If expiry destroys the session, s dangles, and only the
    // instance number can still be checked against the table and the pool.
    const int32_t instance = s->GetInstance();
    table.SetLineAction(line, c.action, "op", "peer");
    // SetLineAction arms the line's timer with the period belonging to the action, which is
    // checked before any time passes.
    EXPECT_EQ(line->timer->Period(), c.periodMs);
    // One ms short of the period the action and the session must still be in place, which pins the
    // expiry to the exact period and not earlier.
    host.clock.Advance(c.periodMs - 1);
    ASSERT_EQ(line->action, c.action);
    ASSERT_EQ(line->session, s);
    host.clock.Advance(1);
    // In both outcomes the action, its operation text and its peer text are cleared, and the timer
    // is stopped.
    EXPECT_EQ(line->action, kActionNone);
    EXPECT_EQ(line->operation, "");
    EXPECT_EQ(line->peer, "");
    EXPECT_FALSE(line->timer->IsActive());
    if (c.released) {
        EXPECT_EQ(line->state, kLineIdle);
        EXPECT_EQ(line->session, nullptr);
        EXPECT_EQ(line->kind, kMediaNone);
        EXPECT_EQ(table.FindSessionByInstance(instance), nullptr);
        EXPECT_FALSE(sessions.pool.InUse(instance));
    } else {
        EXPECT_EQ(line->state, kLineConnected);
        EXPECT_EQ(line->session, s);
    }
    // 200000 ms is longer than the largest period among the cases, 120000, so a timer that rearmed
    // itself would fire again here and change the count below.
    host.clock.Advance(200000); // stopped: nothing more
    EXPECT_EQ(table.Sessions().size(), c.released ? 0u : 1u);
}

// Periods by action: 120000 ms for calls, ad hoc groups, conferences and PTT private or group
// calls. 90000 ms for monitor, intrude, forced release, member add and PTT join. 15000 ms for the
// releases, and 3000 ms for starting or stopping a video upload. Only the member add whose session
// still has a member is not released.
INSTANTIATE_TEST_SUITE_P(
    Lines, LineActionTimeout,
    ::testing::Values(ActionCase {kActionCall, 120000, true, true}, ActionCase {kActionRelease, 15000, true, true},
                      ActionCase {kActionMonitor, 90000, true, true}, ActionCase {kActionPttRelease, 15000, true, true},
                      ActionCase {kActionIntrude, 90000, true, true}, ActionCase {kActionForceRelease, 90000, true, true},
                      ActionCase {kActionAdHocGroup, 120000, true, true},
                      ActionCase {kActionConference, 120000, true, true},
                      ActionCase {kActionReleaseConference, 15000, true, true},
                      ActionCase {kActionAddConferenceMember, 90000, true, false},
                      ActionCase {kActionAddConferenceMember, 90000, false, true},
                      ActionCase {kActionPttPrivate, 120000, true, true},
                      ActionCase {kActionPttGroup, 120000, true, true},
                      ActionCase {kActionPttJoinGroup, 90000, true, true},
                      ActionCase {kActionVideoUpload, 3000, true, true},
                      ActionCase {kActionStopVideoUpload, 3000, true, true}),
    [](const auto &info) {
        // The action's number, plus "Empty" for the memberless case, so the two member-add cases
        // get distinct test names.
        return "Action" + std::to_string(info.param.action) + (info.param.sessionHasMembers ? "" : "Empty");
    });

TEST_F(LineTable, ClearedActionStopsItsTimer)
{
    ST_ZOX_DISPATCH_LINE_INFO *line = L("5000");
    CDispatchSession *s = Carry(line, 1, kMediaVoice, kLineCalling);
    table.SetLineAction(line, kActionCall, "call", "3001");
    // Halfway through the 120000 ms call limit.
    host.clock.Advance(60000);
    table.ClearLineAction(line);
    table.SetLineState(line, kLineConnected);
    // Brings the clock to 180000 ms, past where the call's limit would have fallen, so a timer
    // left running would have released the line by now.
    host.clock.Advance(120000);
    EXPECT_EQ(line->session, s);
    EXPECT_EQ(line->state, kLineConnected);
}

TEST_F(LineTable, LeavingRingingOrCallingStopsTheSoundOnSoftPhones)
{
    // Each row is one transition on one line. 5000 and 500003 are soft-phone lines; 500002 is not
    // and stops nothing. Ringing stops the ring-in sound only when the state really changes, and
    // calling stops ring-back on any change.
    struct Row {
        const char *line;
        int32_t from;
        int32_t to;
        int ringIn;
        int ringBack;
    } rows[] = {
        {"5000", kLineRinging, kLineIdle, 1, 0},      {"5000", kLineRinging, kLineConnected, 1, 0},
        {"5000", kLineCalling, kLineConnected, 0, 1}, {"5000", kLineRinging, kLineRinging, 0, 0},
        {"500002", kLineRinging, kLineIdle, 0, 0},    {"500002", kLineCalling, kLineIdle, 0, 0},
        // Any soft-phone line that leaves calling stops ring-back, whatever it goes to.
        {"5000", kLineCalling, kLineIdle, 0, 1},      {"5000", kLineCalling, kLineReleasing, 0, 1},
        {"500003", kLineCalling, kLineIdle, 0, 1},    {"500003", kLineCalling, kLineCalling, 0, 0},
    };
    for (const Row &r : rows) {
        // Reset per row so each expectation counts only this row's transition.
        host.ringInStops = host.ringBackStops = 0;
        // Written directly so that SetLineState sees the from state as the line's current one.
        L(r.line)->state = r.from;
        table.SetLineState(L(r.line), r.to);
        EXPECT_EQ(host.ringInStops, r.ringIn) << r.line << " " << r.from << "->" << r.to;
        EXPECT_EQ(host.ringBackStops, r.ringBack) << r.line << " " << r.from << "->" << r.to;
    }
}

TEST_F(LineTable, ReleasedRingingLineTellsProgressAndClearsStatus)
{
    ST_ZOX_DISPATCH_LINE_INFO *line = L("5000");
    Carry(line, 1, kMediaVoice, kLineRinging);
    // Both flags are set so that the test can see ReleaseLine reset them to 0.
    line->fromProgress = 1;
    line->confAudio = 1;
    // Baseline taken because building and carrying may already have refreshed the buttons;
    // ReleaseLine must add exactly one refresh.
    const int buttons = host.buttonRefreshes;
    table.ReleaseLine(line);
    EXPECT_EQ(host.ringInStops, 1);
    // One progress report, from the state the line had to idle.
    EXPECT_EQ(host.progress, (std::vector<std::pair<int, int>> {{kLineRinging, kLineIdle}}));
    EXPECT_EQ(host.statusCleared, 1);
    EXPECT_EQ(host.buttonRefreshes, buttons + 1);
    EXPECT_EQ(line->fromProgress, 0);
    EXPECT_EQ(line->confAudio, 0);
    EXPECT_TRUE(table.Sessions().empty());
}

TEST_F(LineTable, StatusStaysWhileAnotherLineIsInACall)
{
    Carry(L("5000"), 1, kMediaVoice, kLineConnected);
    // A PTT audio call also counts as a call, so releasing the voice line leaves the status in
    // place until this line is released too.
    Carry(L("500002"), 1, kMediaPttAudio, kLineConnected);
    table.ReleaseLine(L("5000"));
    EXPECT_EQ(host.statusCleared, 0);
    table.ReleaseLine(L("500002"));
    EXPECT_EQ(host.statusCleared, 1);
}

TEST_F(LineTable, LastVideoCallReleasesTheConferenceAudio)
{
    Carry(L("5000"), 1, kMediaVideoCall, kLineConnected);
    Carry(L("500002"), 1, kMediaVideoCall, kLineConnected);
    Carry(L("500003"), 14, kMediaVoice, kLineConnected); // a voice session is not counted
    // Another connected video call remains on 500002, so the conference audio is kept.
    table.ReleaseLine(L("5000"));
    EXPECT_EQ(host.confAudioReleases, 0);
    // A releasing call that still holds its session no longer counts.
    Carry(L("5000"), 1, kMediaVideoCall, kLineReleasing);
    CDispatchSession *s = L("500002")->session;
    ASSERT_EQ(s->GetMediaKind(), kMediaVideoCall);
    // Destroying the session directly, without ReleaseLine, still counts. The last connected video
    // call is gone, so the conference audio is released once, and the same call clears the line's
    // session pointer.
    table.DestroySession(s);
    EXPECT_EQ(host.confAudioReleases, 1);
    EXPECT_EQ(L("500002")->session, nullptr);
    // Releasing a voice line does not release the conference audio a second time.
    table.ReleaseLine(L("500003"));
    EXPECT_EQ(host.confAudioReleases, 1);
}

TEST_F(LineTable, DroppedSessionsSendNothingAndLeaveNoDanglingLine)
{
    Carry(L("5000"), 1, kMediaVoice, kLineConnected);
    Carry(L("500002"), 1, kMediaVideoCall, kLineConnected);
    // Each carried session is dropped without a datagram to the far end, and every line that
    // pointed at one is reset to null.
    table.DropAllSessions();
    EXPECT_TRUE(table.Sessions().empty());
    EXPECT_EQ(L("5000")->session, nullptr);
    EXPECT_EQ(L("500002")->session, nullptr);
    EXPECT_TRUE(sessions.sent.empty());
    EXPECT_FALSE(sessions.pool.InUse(33));
    EXPECT_FALSE(sessions.pool.InUse(34));
}

// The user state notice of an own line: members that left the line's call are pruned,
// and a connected call without members and without pending operation is released.
TEST_F(LineTable, OwnLineNoticePrunesAndReleases)
{
    struct Row {
        const char *name;
        const char *line;
        int32_t lineState;
        int32_t action;
        std::string callRef;
        bool released;
        std::size_t membersLeft;
    } rows[] = {
        {"LeftTheCall", "5000", kLineConnected, kActionNone, "0000000A", true, 0},
        {"EmptyReference", "5000", kLineConnected, kActionNone, "", false, 1},
        {"StillInTheCall", "5000", kLineConnected, kActionNone, "0000000B", false, 1},
        {"OperationPending", "5000", kLineConnected, kActionAddConferenceMember, "0000000A", false, 0},
        {"NotConnected", "5000", kLineCalling, kActionNone, "0000000A", false, 0},
        {"NotSoftPhone", "500002", kLineConnected, kActionNone, "0000000A", false, 1},
    };
    for (const Row &r : rows) {
        SetUp();
        table.DropAllSessions();
        // The cache puts 3001 in a call with reference 0000000B and state 0x03, the same state the
        // notice below passes.
        sessions.AddUser("3001", "", 0x03, "0000000B");
        ST_ZOX_DISPATCH_LINE_INFO *line = L(r.line);
        CDispatchSession *s = Carry(line, 1, kMediaVoice, r.lineState);
        // Written directly, so no action timer is running while the notice is handled.
        line->action = r.action;
        table.RemoveUserFromLine(r.line, 1, r.callRef, 0x03);
        EXPECT_EQ(line->state == kLineIdle && line->session == nullptr, r.released) << r.name;
        if (!r.released) {
            EXPECT_EQ(s->Members().size(), r.membersLeft) << r.name;
        }
    }
    // The name matches no line, so the call returns without touching anything.
    table.RemoveUserFromLine("9999", 1, "0000000A", 3); // no such line: nothing
}

TEST_F(LineTable, UserSessionEventRemovesMembersThatLeft)
{
    struct Row {
        const char *name;
        uint32_t callState;
        std::string callRef;
        int32_t lineState;
        bool tiedToLine;
        bool removed;
    } rows[] = {
        {"IdleUserLeavesConnectedCall", 0, "", kLineConnected, false, true},
        {"InAnotherCall", 0x03, "0000000C", kLineConnected, false, true},
        {"InAnotherPttCall", 0x0100, "0000000C", kLineConnected, false, true},
        {"InThisLinesCall", 0x03, "0000000B", kLineConnected, true, false},
        {"RingingLineKeepsMember", 0, "", kLineRinging, false, false},
        {"CallingUserStays", 0x01, "0000000C", kLineConnected, false, false},
    };
    // 3001 is removed from a connected line's session when it is idle, or in a call under another
    // reference, including state 0x0100. It stays when line and reference are tied, when the line
    // is only ringing, and with call state 0x01.
    for (const Row &r : rows) {
        SetUp();
        table.DropAllSessions();
        // Cleared per row so that only a tied row sees its line and reference reported as
        // belonging together.
        host.lineUsers.clear();
        if (r.tiedToLine)
            host.lineUsers.insert("5000/" + r.callRef);
        // Two members, so removing 3001 cannot empty the session and release the line; the row
        // stays about membership only.
        CDispatchSession *s = Carry(L("5000"), 14, kMediaVoice, r.lineState, {"3001", "3002"});
        ST_ZOX_SYSTEM_USER u;
        u.userNumber = "3001";
        u.callState = r.callState;
        u.callRef = r.callRef;
        // Baselines for both button counters, compared after the notice.
        const int buttons = host.buttonRefreshes, stale = host.buttonsStale;
        table.OnUserSessionEvent(u);
        EXPECT_EQ(!s->HasMember("3001"), r.removed) << r.name;
        // The buttons are left to the next refresh tick: no refresh per notice.
        EXPECT_EQ(host.buttonsStale, stale + 1) << r.name;
        EXPECT_EQ(host.buttonRefreshes, buttons) << r.name;
    }

    // A user on no line's session: said in the log, and the buttons are stale all the same.
    ConsoleEnv env;
    ST_ZOX_SYSTEM_USER stranger;
    stranger.userNumber = "3999";
    const int stale = host.buttonsStale;
    table.OnUserSessionEvent(stranger);
    EXPECT_EQ(host.buttonsStale, stale + 1);
    const std::string log = env.LogText();
    EXPECT_NE(log.find("main: user not match found line session!\n"), std::string::npos) << log;

    // A flood of such notices is counted, not written one line each.
    for (int i = 0; i < 100; ++i)
        table.OnUserSessionEvent(stranger);
    const std::string flooded = env.LogText();
    // Counts every occurrence of the message, the first one included, by searching again one
    // character past each match.
    std::size_t lines = 0;
    for (std::size_t at = flooded.find("user not match found line session!"); at != std::string::npos;
         at = flooded.find("user not match found line session!", at + 1))
        ++lines;
    // The count stays within kDatagramLogBurst even after 101 notices.
    EXPECT_LE(lines, std::size_t(kDatagramLogBurst)) << flooded;
}

TEST_F(LineTable, LastMemberRemovedReleasesAnOpenCall)
{
    struct Row {
        int32_t sessionState;
        int32_t action;
        bool released;
    } rows[] = {{kSessionOpen, kActionNone, true}, {kSessionOpen, kActionAddConferenceMember, false},
                {kSessionAlerting, kActionNone, false}};
    // Losing the last member releases an open session only when no action is pending; an alerting
    // session keeps its line either way.
    for (const Row &r : rows) {
        // Rebuilt per row, dropping the previous row's session, as in the other row tests.
        SetUp();
        table.DropAllSessions();
        ST_ZOX_DISPATCH_LINE_INFO *line = L("5000");
        Carry(line, 1, kMediaVoice, kLineConnected, {"3001"}, r.sessionState);
        line->action = r.action;
        table.RemoveLineMember(line, "3001");
        EXPECT_EQ(line->session == nullptr, r.released) << r.sessionState << "/" << r.action;
    }
    // A null line is accepted and left as it is.
    table.RemoveLineMember(nullptr, "3001");
    table.RemoveLineMember(L("500003"), "3001"); // no session: nothing
}

TEST(LineTableEmpty, EveryLookupToleratesNoLines)
{
    FakeLineHost host;
    // A table that was never given any lines.
    CDispatchLineTable table(host);
    EXPECT_EQ(table.CountFreeLines(), 0);
    EXPECT_EQ(table.GetFreeLine(false), nullptr);
    EXPECT_EQ(table.FindLineByName("5000"), nullptr);
    EXPECT_EQ(table.FindLineByKey(1), nullptr);
    EXPECT_EQ(table.FindLineBySessionUser("1"), nullptr);
    EXPECT_EQ(table.FindActiveGroupLine(), nullptr);
    EXPECT_FALSE(table.IsAnyLineInCall());
    ST_ZOX_SYSTEM_USER u;
    table.OnUserSessionEvent(u);
    // The handlers that take a line pointer accept null as well.
    table.OnLineTimerOut(nullptr);
    table.ReleaseLine(nullptr);
    table.SetLineState(nullptr, 3);
}

} // namespace
