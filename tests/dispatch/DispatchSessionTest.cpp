// One dispatch session: its members, what its builders refuse and what they change,
// and how the answers it reads move its state.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "tests/support/DispatchFakes.h"
#include "dispatch/DispatchSession.h"
#include "tests/support/WireFixture.h"
#include "tests/support/ConsoleEnv.h"

using namespace zox::call;
using namespace zoxtest;

namespace {

using Piece = std::pair<std::size_t, std::string>;

// Makes a zero-filled buffer of the given size and copies each piece's hex bytes in at its offset.
// Bytes no piece covers stay zero, so a test writes only the fields it checks; where pieces
// overlap, the later one wins.
std::vector<uint8_t> At(std::size_t size, const std::vector<Piece> &pieces)
{
    std::vector<uint8_t> out(size, 0);
    for (const auto &[offset, hex] : pieces) {
        const std::vector<uint8_t> b = Hex(hex);
        std::copy(b.begin(), b.end(), out.begin() + offset);
    }
    return out;
}

// Byte images used as building blocks: kPeerRecord as the peer's media address record, and k3001
// and k3002 as member records that the tests below read back as the numbers 3001 and 3002.
const std::string kPeerRecord = "00011800 C0A80001 000000000000000000000000";
const std::string k3001 = "0310FFFFFFFFFFFF";
const std::string k3002 = "0320FFFFFFFFFFFF";

TEST(SessionMembers, ListKeepsOrderAndCase)
{
    FakeSessionHost host;
    CDispatchSession s(host, 14, kMediaVoice);
    // With no member yet, the first member is an empty string rather than a failure.
    EXPECT_EQ(s.GetFirstMember(), "");
    for (const char *n : {"3001", "3002", "3001", "A1", "a1"})
        s.AddMember(n);
    // The second 3001 is not added again, while A1 and a1 are both kept, so four members remain.
    ASSERT_EQ(s.Members().size(), 4u);
    EXPECT_TRUE(s.HasMember("a1"));
    // Removal matches case exactly, and removing a number that is not there changes nothing.
    s.RemoveMember("A1");
    s.RemoveMember("9999");
    EXPECT_FALSE(s.HasMember("A1"));
    EXPECT_TRUE(s.HasMember("a1"));
    // The first member is the earliest one still present, in insertion order.
    EXPECT_EQ(s.GetFirstMember(), "3001");
}

TEST(SessionMembers, CheckMembersOnlineRemovesThoseWhoLeftTheCall)
{
    struct Row {
        const char *name;
        std::string callRef;
        std::vector<std::string> expectedLeft;
    } rows[] = {
        {"EmptyReferenceRemovesNothing", "", {"4001", "4002", "4003", "4004", "4005", "4006"}},
        // 4001 in another call, 4002 idle: both adjacent, both gone; 4003 in a PTT call
        // elsewhere stays; 4004 is in this call; 4005 is unknown to the cache; 4006 in
        // another call again.
        {"OthersLeft", "0000000A", {"4003", "4004", "4005"}},
    };
    for (const Row &r : rows) {
        FakeSessionHost host;
        // Each cache entry gives a call state word and a call reference; 4005 has no entry at all.
        host.AddUser("4001", "", 0x03, "0000000B");
        host.AddUser("4002", "", 0x00, "");
        host.AddUser("4003", "", 0x0100, "0000000B");
        host.AddUser("4004", "", 0x03, "0000000A");
        // 4006 has a different state word from 4001, yet it is removed as well because its
        // reference belongs to another call.
        host.AddUser("4006", "", 0x0103, "0000000C");
        CDispatchSession s(host, 14, kMediaVoice);
        for (const char *n : {"4001", "4002", "4003", "4004", "4005", "4006"})
            s.AddMember(n);
        // Returns how many members it removed.
        const int removed = s.CheckMembersOnline(r.callRef);
        std::vector<std::string> left;
        for (const auto &m : s.Members())
            left.push_back(m.number);
        EXPECT_EQ(left, r.expectedLeft) << r.name;
        // For OthersLeft three of the six remain, so three were removed; for the empty reference
        // none were.
        EXPECT_EQ(removed, 6 - int(r.expectedLeft.size())) << r.name;
    }
}

// The builders' refusals: the code, nothing that counts as sent, the state unchanged.
struct RefusalCase {
    const char *name;
    uint32_t serviceType;
    uint32_t mediaKind;
    bool hasMedia;
    std::vector<std::string> members;
    bool mediaCreates;
    int sendResult;
    std::function<int(CDispatchSession &, FakeSessionHost &)> send;
    int expected;
};

class BuilderRefusal : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(BuilderRefusal, ReportsItsCode)
{
    const RefusalCase &c = GetParam();
    FakeSessionHost host;
    // false makes the host fail to create a media manager, which matters only where the session
    // needs media.
    host.media.create = c.mediaCreates;
    // The value the host's send reports; the rows show that both a negative value and 0 count as
    // not sent.
    host.sendResult = c.sendResult;
    FakeTile tile; // tiles outlive the sessions bound to them
    CDispatchSession s(host, c.serviceType, c.mediaKind);
    // The second argument says whether the session needs media; without it no media manager is
    // asked for.
    s.SetLocalParty("5000", c.hasMedia, 0);
    for (const auto &m : c.members)
        s.AddMember(m);
    s.SetVideoWindow(&tile);
    // After a refusal the state is idle, no ring-back plays, the tile's state list is empty, and
    // the window stays bound.
    EXPECT_EQ(c.send(s, host), c.expected);
    EXPECT_EQ(s.GetState(), kSessionIdle);
    EXPECT_EQ(host.ringBacks, 0);
    EXPECT_TRUE(tile.states.empty());
    EXPECT_EQ(s.GetVideoWindow(), &tile); // a failed release closes nothing
}

// Wraps SendSetupRequest of the given type as a row's send function; the host argument goes
// unused.
auto Setup(uint32_t type) { return [type](CDispatchSession &s, FakeSessionHost &) { return s.SendSetupRequest(type); }; }

// The codes belong to each builder. For a setup: -2 no member that can be sent, -3 a refused
// service type, -4 no media manager, -5 not sent. For a join or a modify, -2 is a bad target and
// -3 covers the other failures. A video-push setup answers -2, -4 and -3 for no member, no media
// manager and not sent.
INSTANTIATE_TEST_SUITE_P(
    Session, BuilderRefusal,
    ::testing::Values(
        RefusalCase {"SetupWithoutMember", 1, kMediaVoice, false, {}, true, 1, Setup(1), -2},
        RefusalCase {"SetupWithoutEncodableMember", 14, kMediaVoice, false, {"12a4", "x"}, true, 1, Setup(14), -2},
        RefusalCase {"SetupOfReleaseType", 3, kMediaVoice, false, {"3001"}, true, 1, Setup(3), -3},
        RefusalCase {"SetupOfJoinType", 34, kMediaPttAudio, false, {"3001"}, true, 1, Setup(34), -3},
        RefusalCase {"SetupWithoutMediaManager", 1, kMediaVoice, true, {"3001"}, false, 1, Setup(1), -4},
        RefusalCase {"SetupNotSent", 1, kMediaVoice, false, {"3001"}, true, -1, Setup(1), -5},
        RefusalCase {"SetupSentNothing", 32, kMediaPttAudio, false, {"3001"}, true, 0, Setup(32), -5},
        RefusalCase {"SetupResponseNotSent", 1, kMediaVoice, false, {}, true, 0,
                     [](CDispatchSession &s, FakeSessionHost &) { return s.SendSetupResponse(1, 0); }, -2},
        RefusalCase {"JoinBadTarget", 9, kMediaVoice, false, {}, true, 1,
                     [](CDispatchSession &s, FakeSessionHost &) { return s.SendJoinRequest(9, "30*1"); }, -2},
        RefusalCase {"JoinWithoutMediaManager", 9, kMediaVoice, true, {}, false, 1,
                     [](CDispatchSession &s, FakeSessionHost &) { return s.SendJoinRequest(9, "3001"); }, -3},
        RefusalCase {"JoinNotSent", 36, kMediaPttAudio, false, {}, true, 0,
                     [](CDispatchSession &s, FakeSessionHost &) { return s.SendJoinRequest(36, "3001"); }, -3},
        RefusalCase {"ModifyBadTarget", 14, kMediaVoice, false, {}, true, 1,
                     [](CDispatchSession &s, FakeSessionHost &) { return s.SendModifyRequest(18, ""); }, -2},
        RefusalCase {"ModifyNotSent", 14, kMediaVoice, false, {}, true, -3,
                     [](CDispatchSession &s, FakeSessionHost &) { return s.SendModifyRequest(18, "3001"); }, -3},
        RefusalCase {"ReleaseNotSent", 1, kMediaVoice, false, {}, true, 0,
                     [](CDispatchSession &s, FakeSessionHost &) { return s.SendReleaseRequest(3, "5000"); }, -3},
        RefusalCase {"ReleaseResponseNotSent", 1, kMediaVoice, false, {}, true, 0,
                     [](CDispatchSession &s, FakeSessionHost &) { return s.SendReleaseResponse(7, 3); }, -2},
        RefusalCase {"VpSetupWithoutMember", 1, kMediaVideoUpload, false, {}, true, 1,
                     [](CDispatchSession &s, FakeSessionHost &) { return s.SendVpSetupRequest(1); }, -2},
        RefusalCase {"VpSetupWithoutMediaManager", 1, kMediaVideoUpload, true, {"3001"}, false, 1,
                     [](CDispatchSession &s, FakeSessionHost &) { return s.SendVpSetupRequest(1); }, -4},
        RefusalCase {"VpSetupNotSent", 1, kMediaVideoUpload, false, {"3001"}, true, 0,
                     [](CDispatchSession &s, FakeSessionHost &) { return s.SendVpSetupRequest(1); }, -3},
        RefusalCase {"VpReleaseNotSent", 1, kMediaVideoUpload, false, {"3001"}, true, 0,
                     [](CDispatchSession &s, FakeSessionHost &) { return s.SendVpReleaseRequest(); }, -3},
        RefusalCase {"VpNotifyNotSent", 1, kMediaVideoUpload, false, {"3001"}, true, 0,
                     [](CDispatchSession &s, FakeSessionHost &h) { return SendVpNotify(h, s, {"3002"}); }, -2}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(SessionBuilders, SentRequestsMoveStateRingAndTile)
{
    // Ring-back plays for types 1 and 14 only, not for 15 or for the PTT-audio rows 31 and 32.
    struct Row {
        uint32_t type;
        uint32_t kind;
        int ringBacks;
    } rows[] = {{1, kMediaVoice, 1}, {14, kMediaVoice, 1}, {15, kMediaVoice, 0}, {31, kMediaPttAudio, 0},
                {32, kMediaPttAudio, 0}};
    for (const Row &r : rows) {
        FakeSessionHost host;
        FakeTile tile;
        CDispatchSession s(host, r.type, r.kind);
        s.SetLocalParty("5000", 1, 0);
        s.AddMember("3001");
        s.SetVideoWindow(&tile);
        // Every row is sent. The session then waits in Requested, its tile is set to starting
        // once, and its local audio port reads 4000.
        ASSERT_EQ(s.SendSetupRequest(r.type), 0) << r.type;
        EXPECT_EQ(s.GetState(), kSessionRequested) << r.type;
        EXPECT_EQ(host.ringBacks, r.ringBacks) << r.type;
        EXPECT_EQ(tile.states, std::vector<int>{kTileStarting}) << r.type;
        EXPECT_EQ(s.GetLocalAudioPort(), 4000) << r.type;
    }
}

TEST(SessionBuilders, SentReleaseClosesTheMediaSide)
{
    using Send = std::function<int(CDispatchSession &)>;
    // A release request and a video-push release; each must tear down the whole media side.
    const Send sends[] = {[](CDispatchSession &s) { return s.SendReleaseRequest(3, "5000"); },
                          [](CDispatchSession &s) { return s.SendVpReleaseRequest(); }};
    for (const Send &send : sends) {
        FakeSessionHost host;
        FakeTile tile;
        CDispatchSession s(host, 1, kMediaVideoCall);
        s.SetLocalParty("5000", 1, 0);
        s.AddMember("3001");
        s.SetVideoWindow(&tile);
        // The preview is switched on so that the release can be seen hiding it.
        s.SetLocalPreview(true);
        ASSERT_EQ(s.SendSetupRequest(1), 0);
        // The setup created the media manager, so the release below has something to free.
        ASSERT_NE(s.GetSessionMgr(), nullptr);
        ASSERT_EQ(send(s), 0);
        // After a sent release the session holds no media manager, and it has released the media
        // and removed its share once each. It has also hidden the preview, unbound its window, and
        // left the tile deselected and free.
        EXPECT_EQ(s.GetSessionMgr(), nullptr);
        EXPECT_EQ(host.mediaReleased, 1);
        EXPECT_EQ(host.sharesRemoved, 1);
        EXPECT_EQ(host.previewHidden, 1);
        EXPECT_FALSE(s.HasLocalPreview());
        EXPECT_EQ(s.GetVideoWindow(), nullptr);
        EXPECT_EQ(tile.deselects, 1);
        EXPECT_EQ(tile.states.back(), kTileFree);
    }
}

TEST(SessionOpenClose, CloseWithoutMediaOrTileChangesNothing)
{
    FakeSessionHost host;
    CDispatchSession s(host, 1, kMediaVoice);
    s.SetState(kSessionOpen);
    // With no media manager and no tile there is nothing to close, so Close returns 0 and leaves
    // even the state as it was.
    EXPECT_EQ(s.Close(), 0);
    EXPECT_EQ(s.GetState(), kSessionOpen);
    EXPECT_EQ(host.previewHidden + host.sharesRemoved + host.mediaReleased, 0);
    EXPECT_TRUE(host.sent.empty());
}

TEST(SessionOpenClose, OpenPlaysTheTileAndSelectsItForTheSelectedUser)
{
    // A selected user equal to the tile's number, a different one, and none.
    for (const std::string selected : {"3001", "3002", ""}) {
        FakeSessionHost host;
        host.selected = selected;
        FakeTile tile;
        tile.number = "3001";
        CDispatchSession s(host, 1, kMediaVideoCall);
        s.SetVideoWindow(&tile);
        // Open succeeds with only a tile bound, without any sent setup.
        ASSERT_EQ(s.Open(), 0);
        EXPECT_EQ(s.GetState(), kSessionOpen);
        EXPECT_EQ(tile.states, std::vector<int>{kTilePlaying});
        // Only when the host's selected user is the tile's own number is the tile clicked, once,
        // to select it.
        EXPECT_EQ(tile.clicks, selected == "3001" ? 1 : 0) << selected;
    }
}

TEST(SessionOpenClose, TheTilesStretchToolReachesTheMediaOfItsSession)
{
    zoxtest::ConsoleEnv env;
    FakeSessionHost host;
    CDispatchSession s(host, 1, kMediaVideoCall);
    s.SetLocalParty("5000", 1, 0);
    s.AddMember("3001");
    // Only a sent setup gives the session its media, which the callback needs to reach.
    ASSERT_EQ(s.SendSetupRequest(1), 0); // makes the media
    // The callback is static and gets the session as a pointer; each call reaches the media in
    // order and is logged with its value.
    for (int keep : {1, 0})
        EXPECT_EQ(CDispatchSession::OnKeepAspectRatio(&s, keep), 0);
    EXPECT_EQ(host.keeps, (std::vector<int>{1, 0}));
    const std::string log = env.LogText();
    EXPECT_NE(log.find("dispatch: set keep-aspect-ratio: 1\n"), std::string::npos) << log;
    EXPECT_NE(log.find("dispatch: set keep-aspect-ratio: 0\n"), std::string::npos) << log;
    // A session without media, or none at all, only logs.
    CDispatchSession bare(host, 1, kMediaVideoCall);
    EXPECT_EQ(CDispatchSession::OnKeepAspectRatio(&bare, 1), 0);
    EXPECT_EQ(CDispatchSession::OnKeepAspectRatio(nullptr, 1), 0);
    EXPECT_EQ(host.keeps.size(), 2u);
}

TEST(SessionOpenClose, FailedMediaStartLeavesTheSessionIdle)
{
    FakeSessionHost host;
    // The media's start fails with -7; Open reports -1 rather than that value, and the session
    // stays idle.
    host.media.startResult = -7;
    CDispatchSession s(host, 1, kMediaVoice);
    s.SetLocalParty("5000", 1, 0);
    s.AddMember("3001");
    ASSERT_EQ(s.SendSetupRequest(1), 0);
    EXPECT_EQ(s.Open(), -1);
    EXPECT_EQ(s.GetState(), kSessionIdle);
}

// An incoming setup request: the checks in order, then the members and the peer text. A
// request refused for its members or its length asks for no media manager.
struct IncomingCase {
    const char *name;
    uint32_t mediaKind;
    bool hasMedia;
    bool mediaCreates;
    // The whole setup request as received, usually built by Incoming.
    std::vector<uint8_t> datagram;
    int expected;
    std::vector<std::string> members;
};

// Lays out an incoming setup request: a fixed header, the media record at byte 32, the audio port
// at 52, the video port at 104, the member count at 136, and 8-byte member records from 208. An
// empty piece leaves its field zero.
std::vector<uint8_t> Incoming(const std::string &record, const std::string &audioPort, const std::string &videoPort,
                              const std::string &count, const std::string &members, std::size_t size = 0)
{
    // Two hex characters per byte make 16 per member record; k3001 + k3002 gives n = 2 and a
    // 224-byte datagram. A size given explicitly replaces this, for counts that claim more members
    // than are written.
    const std::size_t n = members.size() / 16 + 0;
    return At(size ? size : 208 + 8 * n, {{0, "00000099 50020001 12345678 FFFFFFFF 00000001"},
                                          {32, record},
                                          {52, audioPort},
                                          {104, videoPort},
                                          {136, count},
                                          {208, members}});
}

class IncomingSetup : public ::testing::TestWithParam<IncomingCase> {};

TEST_P(IncomingSetup, ChecksAndMembers)
{
    const IncomingCase &c = GetParam();
    FakeSessionHost host;
    host.media.create = c.mediaCreates;
    // The cached name matters only to TakePeerNameFromCache; the member lists here come from the
    // datagram alone.
    host.AddUser("3001", "C. Duarte");
    CDispatchSession s(host, 1, c.mediaKind);
    s.SetLocalParty("5000", c.hasMedia, 0);
    EXPECT_EQ(s.OnSetupRequest(c.datagram.data(), c.datagram.size()), c.expected);
    std::vector<std::string> members;
    for (const auto &m : s.Members())
        members.push_back(m.number);
    EXPECT_EQ(members, c.members);
    // Every row, refused or not, expects the header's reference, so it is read before any check
    // can refuse.
    EXPECT_EQ(s.GetPeerRef(), 0x12345678u);
    // The media manager is expected to be asked for only when the session needs media and the
    // request passed every check before it, ending in 0 or -4. NoMediaManager needs media and
    // expects -4, so one request is made; CountZeroWithMedia expects -5, so none is.
    const bool mediaAsked = c.hasMedia && (c.expected == 0 || c.expected == -4);
    EXPECT_EQ(mediaAsked ? 1 : 0, host.mediaAsked);
}

// -2 is a zero or bad address record; -3 a zero audio port, or a zero video port on a video call;
// -4 no media manager. -5 is a count of zero, 31 or a huge one; -6 a count past the datagram; -7
// an undecodable member, keeping those read before it. The -5, -6 and -7 rows with media ask no
// media manager, so those checks come first.
INSTANTIATE_TEST_SUITE_P(
    Session, IncomingSetup,
    ::testing::Values(
        IncomingCase {"VoiceWithMedia", kMediaVoice, true, true, Incoming(kPeerRecord, "0FA0", "", "00000002", k3001 + k3002),
                      0, {"3001", "3002"}},
        IncomingCase {"WithoutMediaNoRecordNeeded", kMediaVoice, false, true, Incoming("", "", "", "00000001", k3002), 0,
                      {"3002"}},
        IncomingCase {"ZeroAddress", kMediaVoice, true, true,
                      Incoming("00011800 00000000", "0FA0", "", "00000001", k3001), -2, {}},
        IncomingCase {"BadRecord", kMediaVoice, true, true, Incoming("01011800 C0A80001", "0FA0", "", "00000001", k3001),
                      -2, {}},
        IncomingCase {"AudioPortZero", kMediaVoice, true, true, Incoming(kPeerRecord, "0000", "2328", "00000001", k3001),
                      -3, {}},
        IncomingCase {"VideoPortZero", kMediaVideoCall, true, true,
                      Incoming(kPeerRecord, "0FA0", "0000", "00000001", k3001), -3, {}},
        IncomingCase {"NoMediaManager", kMediaVoice, true, false, Incoming(kPeerRecord, "0FA0", "", "00000001", k3001),
                      -4, {}},
        IncomingCase {"CountZero", kMediaVoice, false, true, Incoming("", "", "", "00000000", k3001), -5, {}},
        IncomingCase {"CountThirtyOne", kMediaVoice, false, true,
                      Incoming("", "", "", "0000001F", "", 208 + 8 * 31), -5, {}},
        IncomingCase {"CountPastTheDatagram", kMediaVoice, false, true, Incoming("", "", "", "00000003", k3001 + k3002),
                      -6, {}},
        IncomingCase {"HugeCount", kMediaVoice, false, true,
                      Incoming("", "", "", "20000001", k3001, 1500), -5, {}},
        IncomingCase {"SecondMemberDoesNotDecode", kMediaVoice, false, true,
                      Incoming("", "", "", "00000003", k3001 + "A3FFFFFFFFFFFFFF" + k3002), -7, {"3001"}},
        IncomingCase {"CountZeroWithMedia", kMediaVoice, true, true,
                      Incoming(kPeerRecord, "0FA0", "", "00000000", k3001), -5, {}},
        IncomingCase {"CountPastTheDatagramWithMedia", kMediaVideoCall, true, true,
                      Incoming(kPeerRecord, "0FA0", "2328", "00000003", k3001 + k3002), -6, {}},
        IncomingCase {"MemberDoesNotDecodeWithMedia", kMediaVoice, true, true,
                      Incoming(kPeerRecord, "0FA0", "", "00000002", k3001 + "A3FFFFFFFFFFFFFF"), -7, {"3001"}}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(IncomingSetupPeer, PeerTextIsTheCachedNameOrTheNumber)
{
    for (const bool known : {true, false}) {
        FakeSessionHost host;
        if (known)
            host.AddUser("3001", "C. Duarte");
        CDispatchSession s(host, 1, kMediaVoice);
        const auto d = Incoming("", "", "", "00000001", k3001);
        // One member that decodes, so the request is accepted.
        ASSERT_EQ(s.OnSetupRequest(d.data(), d.size()), 0);
        // Right after the request the peer text is the member's number. TakePeerNameFromCache
        // turns it into the cached name with the number in parentheses, and leaves it as it is
        // when the cache does not know the user.
        EXPECT_EQ(s.GetPeerName(), "3001");
        s.TakePeerNameFromCache();
        EXPECT_EQ(s.GetPeerName(), known ? "C. Duarte (3001)" : "3001");
    }
}

// Answers to an outgoing setup request, by state and result.
TEST(SessionAnswers, SetupResponseByStateAndResult)
{
    // An answer is taken only in Requested or Alerting; any other state gives -1. Result 0 opens
    // the session and starts media once, 1 moves it to Alerting, and 2 and 5 end it in Idle with
    // 0. Result 7 is refused with -2 and changes nothing. Reference and ports are read only for
    // results 0 and 1.
    struct Row {
        int32_t stateBefore;
        uint8_t result;
        int expected;
        int32_t stateAfter;
        bool remoteTaken;
        int mediaStarts;
    } rows[] = {
        {kSessionIdle, 0, -1, kSessionIdle, false, 0},          {kSessionOpen, 1, -1, kSessionOpen, false, 0},
        {kSessionRequested, 2, 0, kSessionIdle, false, 0},      {kSessionAlerting, 5, 0, kSessionIdle, false, 0},
        {kSessionRequested, 1, 0, kSessionAlerting, true, 0},   {kSessionAlerting, 0, 0, kSessionOpen, true, 1},
        {kSessionRequested, 0, 0, kSessionOpen, true, 1},       {kSessionRequested, 7, -2, kSessionRequested, false, 0},
    };
    for (const Row &r : rows) {
        FakeSessionHost host;
        CDispatchSession s(host, 1, kMediaVoice);
        s.SetLocalParty("5000", 1, 0);
        s.AddMember("3001");
        // Sent first so that the session has its member and its media; the state is then forced to
        // the row's.
        ASSERT_EQ(s.SendSetupRequest(1), 0);
        s.SetState(r.stateBefore);
        char result[3];
        // Two hex digits for the result byte, written at offset 16 of the answer.
        std::snprintf(result, sizeof result, "%02X", r.result);
        // The answer: a header with the peer reference in its third word, the result, the media
        // record followed by the audio port from 20, and the video port at 92.
        const auto d = At(196, {{0, "00000099 50020002 0000ABCD 00010021"},
                                {16, result},
                                {20, kPeerRecord + "0FA2"},
                                {92, "2328"}});
        EXPECT_EQ(s.OnSetupResponse(d.data(), d.size()), r.expected) << int(r.result);
        EXPECT_EQ(s.GetState(), r.stateAfter) << int(r.result);
        // When the answer is not taken the reference stays kNoReference, so a refusal leaves it
        // unset.
        EXPECT_EQ(s.GetPeerRef(), r.remoteTaken ? 0xABCDu : kNoReference) << int(r.result);
        EXPECT_EQ(s.GetRemoteAudioPort(), r.remoteTaken ? 4002 : 0) << int(r.result);
        EXPECT_EQ(s.GetRemoteVideoPort(), r.remoteTaken ? 9000 : 0) << int(r.result);
        EXPECT_EQ(host.mediaStarts, r.mediaStarts) << int(r.result);
    }
}

TEST(SessionAnswers, JoinResponseByServiceTypeResultAndMembers)
{
    // Types 6 and 11 take an answer of type 1, while type 36 answered as 1 is refused with -2. A
    // refusing result ends idle with 0; a count over 32 gives -3; type 7 reads no count. Members
    // are read before the media record, so a zero address (-4) or zero port (-5) still keeps 3001.
    struct Row {
        const char *name;
        uint32_t sessionType;
        uint32_t answerType;
        uint8_t result;
        uint32_t count;
        bool hasMedia;
        std::string record;
        int expected;
        int32_t stateAfter;
        std::vector<std::string> members;
    } rows[] = {
        {"PttIntrudeAnsweredAsCall", 36, 1, 0, 1, false, "", -2, kSessionIdle, {}},
        {"IntrudeAcceptedWhateverTheField", 6, 1, 0, 3, false, "", 0, kSessionOpen, {"3001", "3002"}},
        {"JoinGroupAnswered", 34, 34, 0, 1, false, "", 0, kSessionOpen, {"3001"}},
        {"Refused", 9, 9, 2, 1, false, "", 0, kSessionIdle, {}},
        {"TooManyMembers", 9, 9, 0, 33, false, "", -3, kSessionIdle, {}},
        {"ThirtyTwoMembers", 9, 9, 0, 32, false, "", 0, kSessionOpen, {"3001", "3002"}},
        {"Type11AcceptedWhateverTheField", 11, 1, 0, 1, false, "", 0, kSessionOpen, {"3001"}},
        {"ForcedReleaseReadsNoCount", 7, 7, 0, 0xFFFFFFFF, false, "", 0, kSessionOpen, {}},
        {"ZeroMediaAddress", 9, 9, 0, 1, true, "00011800 00000000", -4, kSessionIdle, {"3001"}},
        {"WithMedia", 9, 9, 0, 1, true, kPeerRecord + "0FA2", 0, kSessionOpen, {"3001"}},
        {"MediaPortZero", 38, 38, 0, 1, true, kPeerRecord + "0000", -5, kSessionIdle, {"3001"}},
    };
    for (const Row &r : rows) {
        FakeSessionHost host;
        // Types from 31 up are built with PTT audio, the rest with voice.
        CDispatchSession s(host, r.sessionType, r.sessionType >= 31 ? kMediaPttAudio : kMediaVoice);
        s.SetLocalParty("5000", r.hasMedia, 0);
        // The join goes out first. Since OnJoinResponse accepts only an idle session, the rows
        // that succeed show that the sent join leaves the state idle.
        ASSERT_EQ(s.SendJoinRequest(r.sessionType, "3001"), 0);
        char fields[64];
        // Result byte at 16 and the answer's service type at 20.
        std::snprintf(fields, sizeof fields, "%02X000000 %08X", r.result, r.answerType);
        char count[9];
        std::snprintf(count, sizeof count, "%08X", r.count);
        // Member records from 76: 3001, one record that does not decode, then 3002, and zeros up
        // to 32 records in the 332 bytes. Counts of 3 and 32 both keep only 3001 and 3002, so here
        // a record that does not decode is skipped. An incoming setup is refused for such a record
        // instead.
        const auto d = At(332, {{0, "00000099 50020008 0000ABCD 00090021"},
                                {16, fields},
                                {24, r.record},
                                {72, count},
                                {76, k3001 + "A0FFFFFFFFFFFFFF" + k3002}});
        EXPECT_EQ(s.OnJoinResponse(d.data(), d.size()), r.expected) << r.name;
        EXPECT_EQ(s.GetState(), r.stateAfter) << r.name;
        std::vector<std::string> members;
        for (const auto &m : s.Members())
            members.push_back(m.number);
        EXPECT_EQ(members, r.members) << r.name;
    }
}

TEST(SessionAnswers, JoinResponseOnlyWhileIdle)
{
    FakeSessionHost host;
    CDispatchSession s(host, 9, kMediaVoice);
    s.SetState(kSessionOpen);
    const auto d = At(332, {{0, "00000099 50020008 0000ABCD 00090021 00000000 00000009"}});
    // An open session gets -1 for the answer.
    EXPECT_EQ(s.OnJoinResponse(d.data(), d.size()), -1);
}

TEST(SessionAnswers, ReleaseRequestIsAnsweredWithItsReferenceAndType)
{
    FakeSessionHost host;
    CDispatchSession s(host, 14, kMediaVoice);
    s.SetState(kSessionOpen);
    // The request's reference is 00ABCDEF and its last word 00000011.
    const auto d = At(40, {{0, "00000099 50020005 00ABCDEF 000E0021 00000011"}});
    ASSERT_EQ(s.OnReleaseRequest(d.data(), d.size()), 0);
    EXPECT_EQ(s.GetState(), kSessionIdle);
    ASSERT_EQ(host.sent.size(), 1u);
    // The single reply repeats that reference and that last word at new positions, in 24 bytes.
    EXPECT_EQ(host.sent[0], At(24, {{0, "0A0B0C0D 50020006 00110021 00ABCDEF 00000000 00000011"}}));
}

TEST(SessionAnswers, ReleaseAndVideoPushAnswersByState)
{
    // Three answers built once and shared by the rows: a release answer, and a video-push setup
    // answer with a refusing or an accepting result byte at 16; the accepted one carries a media
    // record at 28.
    const auto release = At(24, {{0, "00000099 50020006 0000ABCD 00030021"}});
    const auto vpRefused = At(76, {{0, "00000099 50040004 0000ABCD 00000021 02"}});
    const auto vpAccepted = At(76, {{0, "00000099 50040004 0000ABCD 00000021 00"}, {28, kPeerRecord + "2328"}});
    struct Row {
        const char *name;
        int32_t stateBefore;
        const std::vector<uint8_t> *datagram;
        // The handler to call, as a pointer to member, so one loop covers the different answer
        // handlers.
        int (CDispatchSession::*handler)(const uint8_t *, std::size_t);
        int expected;
        int32_t stateAfter;
    } rows[] = {
        {"ReleaseResponseWhileReleasing", kSessionReleasing, &release, &CDispatchSession::OnReleaseResponse, 0,
         kSessionIdle},
        {"ReleaseResponseWhileOpen", kSessionOpen, &release, &CDispatchSession::OnReleaseResponse, -1, kSessionOpen},
        {"VpSetupRefused", kSessionRequested, &vpRefused, &CDispatchSession::OnVpSetupResponse, 0, kSessionIdle},
        {"VpSetupAccepted", kSessionRequested, &vpAccepted, &CDispatchSession::OnVpSetupResponse, 0, kSessionOpen},
        {"VpSetupWhileIdle", kSessionIdle, &vpAccepted, &CDispatchSession::OnVpSetupResponse, -1, kSessionIdle},
        {"VpReleaseRequest", kSessionOpen, &release, &CDispatchSession::OnVpReleaseRequest, 0, kSessionIdle},
        {"VpReleaseResponse", kSessionReleasing, &release, &CDispatchSession::OnVpReleaseResponse, 0, kSessionIdle},
    };
    // A release answer is taken only while Releasing and a video-push setup answer only while
    // Requested; a refusing result still returns 0 and leaves the session idle.
    for (const Row &r : rows) {
        FakeSessionHost host;
        CDispatchSession s(host, 1, kMediaVideoUpload);
        s.SetState(r.stateBefore);
        EXPECT_EQ((s.*r.handler)(r.datagram->data(), r.datagram->size()), r.expected) << r.name;
        EXPECT_EQ(s.GetState(), r.stateAfter) << r.name;
    }
    FakeSessionHost host;
    CDispatchSession s(host, 1, kMediaVideoUpload);
    s.SetState(kSessionRequested);
    ASSERT_EQ(s.OnVpSetupResponse(vpAccepted.data(), vpAccepted.size()), 0);
    // The accepted answer's record gives the remote address, compared in the byte order inet_addr
    // returns, together with the video port and the reference from the header.
    EXPECT_EQ(s.GetRemoteIp(), inet_addr("192.168.0.1"));
    EXPECT_EQ(s.GetRemoteVideoPort(), 9000);
    EXPECT_EQ(s.GetPeerRef(), 0xABCDu);
}

} // namespace
