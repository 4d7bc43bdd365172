// The handling of what the dispatch server sends the console: an incoming setup with
// its order of checks and its answers, the alert's outcomes (also a release while the
// alert shows), releases matched by instance or by line, the answers to the console's
// own requests, the video-push notices, and the speaker pane's texts.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/DispatchFakes.h"
#include "dispatch/CallMessages.h"
#include "dispatch/IncomingSignalling.h"
#include "dispatch/SessionMedia.h"
#include "tests/support/ConsoleEnv.h"

using namespace zoxtest;
using namespace zox::call;

namespace {

constexpr uint32_t kServerId = 0x11223344;
constexpr uint32_t kServerRef = 0x00770001;

TbcdNumber Number(const std::string &n)
{
    TbcdNumber t {};
    EncodeBcdDigits(n, t.data(), t.size());
    return t;
}

MediaBlock Peer(uint16_t port)
{
    MediaBlock b;
    in_addr a {};
    inet_pton(AF_INET, "127.0.0.2", &a);
    MakeAddressRecord(a, b.record);
    b.port = port;
    b.present = true;
    return b;
}

Bytes SetupRequest(const std::string &line, uint32_t type, uint32_t mediaCode = 0,
                   std::vector<std::string> members = {"3001"}, uint32_t senderRef = kServerRef)
{
    CallMessage m;
    m.header = {kServerId, 0, senderRef, kNoReference};
    m.serviceType = type;
    m.lineNumber = Number(line);
    m.audio = Peer(6000);
    m.audioCopy = m.audio;
    m.video = Peer(6002);
    m.mediaCode = mediaCode;
    for (const auto &n : members)
        m.members.push_back(Number(n));
    m.memberCount = uint32_t(m.members.size());
    return WriteMessage(kSetupRequestLayout, m);
}

Bytes ReleaseRequest(uint32_t receiverRef, const std::string &line, uint32_t type = kServiceCall)
{
    CallMessage m;
    m.header = {kServerId, 0, kServerRef + 9, receiverRef};
    m.serviceType = type;
    m.lineNumber = Number(line);
    return WriteMessage(kReleaseRequestLayout, m);
}

Bytes Answer(const MessageLayout &layout, uint32_t receiverRef, uint8_t result, uint32_t type = 0)
{
    CallMessage m;
    m.header = {kServerId, 0, kServerRef, receiverRef};
    m.result = result;
    m.serviceType = type;
    m.audio = Peer(6000);
    m.video = Peer(6002);
    return WriteMessage(layout, m);
}

Bytes VpNotify(uint32_t kind, const std::string &number)
{
    CallMessage m;
    m.header = {kServerId, 0, 0xABCD0001, kNoReference};
    m.serviceType = kind;
    m.pushInstance = 0x0000000C;
    m.target = Number(number);
    return WriteMessage(kVpNotifyInLayout, m);
}

ST_ZOX_SYSTEM_LINE Line(const std::string &name, uint8_t softPhone)
{
    ST_ZOX_SYSTEM_LINE l;
    l.lineName = name;
    l.status = 1;
    l.softPhone = softPhone;
    return l;
}

class Incoming : public ::testing::Test {
public:
    void SetUp() override
    {
        host.Follow(handler);
        host.freeTile = &tile;
        lines.RebuildDispatchLines({Line("5000", 1), Line("500001", 0), Line("500003", 1)});
        sessions.AddUser("3001", "Driver One");
    }

    ST_ZOX_DISPATCH_LINE_INFO *L(const std::string &n) { return lines.FindLineByName(n); }

    void Deliver(const Bytes &b)
    {
        const uint32_t code = uint32_t(b[4]) << 24 | uint32_t(b[5]) << 16 | uint32_t(b[6]) << 8 | b[7];
        if ((code >> 16) == 0x5004)
            handler.OnNetVideoPush(b.data(), b.size());
        else
            handler.OnNetCall(b.data(), b.size());
    }

    // The datagrams sent with this code.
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
    std::vector<uint32_t> SetupResults()
    {
        std::vector<uint32_t> r;
        for (const auto &m : Sent(kSetupResponse, kSetupResponseLayout))
            r.push_back(m.result);
        return r;
    }

    // A call connected on a line (the session in the list).
    CDispatchSession *Connected(const std::string &line, uint32_t kind, uint32_t type = kServiceCall)
    {
        auto s = std::make_unique<CDispatchSession>(sessions, type, kind);
        s->AddMember("3009");
        s->SetState(kSessionOpen);
        CDispatchSession *p = s.get();
        lines.AddSession(std::move(s));
        L(line)->session = p;
        L(line)->kind = int32_t(kind);
        L(line)->state = kLineConnected;
        return p;
    }

    FakeLineHost lineHost;
    FakeSessionHost sessions;
    CDispatchLineTable lines {lineHost};
    FakeTile tile;
    FakeIncomingCallHost host {lines, sessions};
    CIncomingSignalling handler {host};
};

// Each refusal of an incoming setup, in the order of the checks: the result sent
// (none for a short datagram), with the request's references exchanged.
TEST_F(Incoming, SetupRefusalsFollowTheOrderOfChecks)
{
    struct Case {
        const char *what;
        std::function<void(Incoming &)> arrange;
        Bytes request;
        int result; // -1: no answer at all
    };
    Bytes shortOne = SetupRequest("5000", 1);
    shortOne.resize(207);
    Bytes badLine = SetupRequest("5000", 1);
    std::fill(badLine.begin() + 24, badLine.begin() + 32, 0xAB); // not decimal digits
    const std::vector<Case> cases = {
        {"207 bytes", nullptr, shortOne, -1},
        {"alert showing",
         [](Incoming &t) {
             t.Deliver(SetupRequest("500001", 1, 0, {"3001"}, kServerRef + 5));
             t.sessions.sent.clear();
         },
         SetupRequest("5000", 1), 5},
        {"undecodable line number", nullptr, badLine, 2},
        {"unknown line", nullptr, SetupRequest("5999", 1), 2},
        {"line ringing", [](Incoming &t) { t.L("5000")->state = kLineRinging; }, SetupRequest("5000", 1), 5},
        {"line with an action", [](Incoming &t) { t.L("5000")->action = kActionCall; }, SetupRequest("5000", 1), 5},
        {"unknown service type", nullptr, SetupRequest("5000", 31), 2},
        {"voice while a call is connected", [](Incoming &t) { t.Connected("500003", kMediaVoice); },
         SetupRequest("5000", 1), 5},
        {"PTT while a call is connected", [](Incoming &t) { t.Connected("500003", kMediaVoice); },
         SetupRequest("5000", 45, 3), 5},
        {"media not made", [](Incoming &t) { t.sessions.media.create = false; }, SetupRequest("5000", 1), 2},
        {"no member", nullptr, SetupRequest("5000", 1, 0, {}), 2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Incoming &t = *this; // each case on fresh lines and link
        t.sessions.sent.clear();
        t.sessions.media = FakeMediaSetup {};
        t.lines.DropAllSessions();
        t.handler.OnCallAlertAnswer(t.handler.CallAlertId(), 2); // its call is gone: the alert just closes
        t.host.alertVisible = false;
        t.lines.RebuildDispatchLines({Line("5000", 1), Line("500001", 0), Line("500003", 1)});
        if (c.arrange)
            c.arrange(t);
        t.host.alerts.clear();
        t.Deliver(c.request);
        const auto sent = t.Sent(kSetupResponse, kSetupResponseLayout);
        EXPECT_TRUE(t.host.alerts.empty());
        if (c.result < 0) {
            EXPECT_TRUE(t.sessions.sent.empty());
            continue;
        }
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(int(sent[0].result), c.result);
        EXPECT_EQ(sent[0].header.receiverRef, kServerRef);
        EXPECT_EQ(sent[0].header.senderRef, kNoReference);
        EXPECT_EQ(t.L("5000")->session, nullptr);
        t.lines.DropAllSessions();
    }
}

TEST_F(Incoming, AnsweredVoiceCallRingsThenConnects)
{
    Deliver(SetupRequest("5000", 1));
    // The alert is open and the handler has returned: ringing answered, the line rings.
    ASSERT_EQ(host.alerts.size(), 1u);
    EXPECT_TRUE(host.alertVisible);
    EXPECT_EQ(host.alerts[0].number, "3001");
    EXPECT_EQ(host.alerts[0].kind, kMediaVoice);
    EXPECT_EQ(SetupResults(), std::vector<uint32_t>({1}));
    EXPECT_EQ(L("5000")->state, kLineRinging);
    EXPECT_EQ(L("5000")->peer, "3001");
    // The caller's name is read from the cache only once ringing is on its way.
    EXPECT_EQ(sessions.sentAtUserRead, std::vector<std::size_t>({1}));
    EXPECT_EQ(L("5000")->session->GetPeerName(), "Driver One (3001)");
    // A second setup while the alert is open: busy, and no second alert.
    Deliver(SetupRequest("500003", 1, 0, {"3002"}, kServerRef + 1));
    EXPECT_EQ(host.alerts.size(), 1u);
    EXPECT_EQ(L("500003")->state, kLineIdle);
    // The dispatcher answers.
    host.CloseAlert();
    handler.OnCallAlertAnswer(host.alertId, 1);
    EXPECT_EQ(SetupResults(), std::vector<uint32_t>({1, 5, 0}));
    const auto responses = Sent(kSetupResponse, kSetupResponseLayout);
    EXPECT_EQ(responses[2].header.receiverRef, kServerRef);
    // Ringing and the answer name the call by its type and instance.
    EXPECT_EQ(responses[0].header.senderRef, SessionSenderRef(kServiceCall, host.alertId));
    EXPECT_EQ(responses[2].header.senderRef, SessionSenderRef(kServiceCall, host.alertId));
    EXPECT_EQ(responses[2].audio.port, 4000); // the console's media port is announced
    ST_ZOX_DISPATCH_LINE_INFO *line = L("5000");
    ASSERT_NE(line->session, nullptr);
    EXPECT_EQ(line->state, kLineConnected);
    EXPECT_EQ(line->session->GetState(), kSessionOpen);
    EXPECT_EQ(line->session->GetRemoteAudioPort(), 6000);
    EXPECT_EQ(sessions.mediaStarts, 1);
    EXPECT_EQ(host.ringIns, 1);
    EXPECT_GE(host.ringInStops, 1);
    EXPECT_EQ(host.status.first, kMediaVoice);
    EXPECT_EQ(host.status.second, "User\xEF\xBC\x9A" "3001");
    EXPECT_EQ(host.confAudioSetups, 0);

    // Released by the server: release response 0 with its reference, line and media freed.
    const int32_t instance = line->session->GetInstance();
    Deliver(ReleaseRequest(uint32_t(instance), "5000"));
    const auto released = Sent(kReleaseResponse, kReleaseResponseLayout);
    ASSERT_EQ(released.size(), 1u);
    EXPECT_EQ(released[0].result, 0u);
    EXPECT_EQ(released[0].header.receiverRef, kServerRef + 9);
    EXPECT_EQ(line->state, kLineIdle);
    EXPECT_EQ(line->session, nullptr);
    EXPECT_TRUE(lines.Sessions().empty());
    EXPECT_EQ(sessions.mediaReleased, 1);
}

// The kind of call that each accepted service type and media code makes; the ringing
// and the refusal name the call by its type and instance.
TEST_F(Incoming, IncomingSetupKindsByTypeAndMediaCode)
{
    struct Case {
        uint32_t type;
        uint32_t mediaCode;
        int32_t kind;
    };
    const Case cases[] = {
        {kServiceCall, 0, kMediaVoice},       {kServiceCall, 1, kMediaVideoCall},
        {kServiceCall, 2, kMediaVideoCall},   {kServiceConference, 0, kMediaVoice},
        {kServiceAdHocGroup, 0, kMediaVoice}, {kServiceAdHocGroup, 2, kMediaVideoCall},
        {kServiceIncomingGroup, 3, kMediaPttAudio},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.type) + "/" + std::to_string(c.mediaCode));
        sessions.sent.clear();
        host.alerts.clear();
        Deliver(SetupRequest("5000", c.type, c.mediaCode));
        ASSERT_EQ(host.alerts.size(), 1u);
        EXPECT_EQ(host.alerts[0].kind, c.kind);
        EXPECT_EQ(L("5000")->kind, c.kind);
        ASSERT_NE(L("5000")->session, nullptr);
        EXPECT_EQ(L("5000")->session->GetServiceType(), c.type);
        host.CloseAlert();
        handler.OnCallAlertAnswer(host.alertId, 2);
        const auto responses = Sent(kSetupResponse, kSetupResponseLayout);
        ASSERT_EQ(responses.size(), 2u);
        EXPECT_EQ(responses[0].result, 1u);
        EXPECT_EQ(responses[1].result, 2u);
        for (const auto &r : responses)
            EXPECT_EQ(r.header.senderRef, SessionSenderRef(c.type, host.alertId));
        EXPECT_EQ(L("5000")->state, kLineIdle);
    }
}

// What else can end the alert: each refuses the call with 2 and frees the line.
TEST_F(Incoming, AlertOutcomesOtherThanAnAnswerRefuse)
{
    struct Case {
        const char *what;
        int answer;
        std::function<void(Incoming &)> arrange;       // before the setup
        std::function<void(Incoming &)> whileAlerting; // while the alert is open
        uint32_t mediaCode;
    };
    const std::vector<Case> cases = {
        {"declined or timed out", 2, nullptr, nullptr, 0},
        {"answer, media does not start", 1, [](Incoming &t) { t.sessions.media.startResult = -3; }, nullptr, 0},
        {"answer, answer not sent", 1, nullptr, [](Incoming &t) { t.sessions.sendResult = 0; }, 0},
        {"answer of a video call without a free tile", 1, nullptr, [](Incoming &t) { t.host.freeTile = nullptr; },
         1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        sessions.sent.clear();
        sessions.media = FakeMediaSetup {};
        sessions.sendResult = 1;
        host.freeTile = &tile;
        if (c.arrange)
            c.arrange(*this);
        Deliver(SetupRequest("5000", 1, c.mediaCode));
        ASSERT_TRUE(host.alertVisible);
        if (c.whileAlerting)
            c.whileAlerting(*this);
        host.CloseAlert();
        handler.OnCallAlertAnswer(host.alertId, c.answer);
        EXPECT_EQ(SetupResults().front(), 1u);
        EXPECT_EQ(SetupResults().back(), 2u);
        EXPECT_EQ(L("5000")->state, kLineIdle);
        EXPECT_EQ(L("5000")->session, nullptr);
        EXPECT_TRUE(lines.Sessions().empty());
    }
}

TEST_F(Incoming, AnsweringNeedsARingingSession)
{
    EXPECT_EQ(handler.AnswerCall(nullptr), -1);
    EXPECT_EQ(handler.AnswerCall(L("5000")), -1);
    Connected("5000", kMediaVoice);
    EXPECT_EQ(handler.AnswerCall(L("5000")), -2);
}

// The server releases the call while its alert is open: the alert closes, the session
// goes, and an answer given just then (or a stray one) touches nothing.
TEST_F(Incoming, ReleaseWhileAlertingDismissesAndLeavesTheGoneSessionAlone)
{
    Deliver(SetupRequest("5000", 1));
    const int32_t id = host.alertId;
    ASSERT_TRUE(host.alertVisible);
    EXPECT_EQ(host.ringInStops, 0);
    Deliver(ReleaseRequest(uint32_t(id), "5000"));
    EXPECT_EQ(host.ringInStops, 1);
    EXPECT_TRUE(host.dismissed);
    EXPECT_FALSE(host.alertVisible);
    EXPECT_EQ(Sent(kReleaseResponse, kReleaseResponseLayout).size(), 1u);
    EXPECT_EQ(L("5000")->state, kLineIdle);
    EXPECT_TRUE(lines.Sessions().empty());
    handler.OnCallAlertAnswer(id, 1); // the dispatcher answers just as the release arrived
    handler.OnCallAlertAnswer(id + 1, 1);
    EXPECT_EQ(SetupResults(), std::vector<uint32_t>({1})); // nothing more for the gone call
    EXPECT_EQ(sessions.mediaStarts, 0);

    // The next call alerts and answers as usual.
    Deliver(SetupRequest("5000", 1, 0, {"3001"}, kServerRef + 2));
    ASSERT_EQ(host.alerts.size(), 2u);
    host.CloseAlert();
    handler.OnCallAlertAnswer(host.alertId, 1);
    EXPECT_EQ(SetupResults(), std::vector<uint32_t>({1, 1, 0}));
    EXPECT_EQ(L("5000")->state, kLineConnected);
}

TEST_F(Incoming, ReleaseRequestFindsTheSessionByInstanceOrByLine)
{
    Connected("500003", kMediaVoice);
    CDispatchSession *kept = Connected("5000", kMediaVoice);
    // The reference matches nothing; bytes 20..27 name 500003.
    Deliver(ReleaseRequest(0x0001FFFF, "500003"));
    EXPECT_EQ(L("500003")->state, kLineIdle);
    EXPECT_EQ(L("500003")->session, nullptr);
    EXPECT_EQ(Sent(kReleaseResponse, kReleaseResponseLayout).size(), 1u);
    EXPECT_EQ(L("5000")->state, kLineConnected);
    ASSERT_EQ(lines.Sessions().size(), 1u);
    EXPECT_EQ(lines.Sessions()[0].get(), kept);

    // Neither the reference nor the line: the generic answer with the references exchanged.
    sessions.sent.clear();
    Deliver(ReleaseRequest(0x0001FFFF, "500001", 7));
    const auto r = Sent(kReleaseResponse, kReleaseResponseLayout);
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0].header.receiverRef, kServerRef + 9);
    EXPECT_EQ(r[0].header.senderRef, 0x0001FFFFu);
    EXPECT_EQ(r[0].serviceType, 7u);
    EXPECT_EQ(L("5000")->state, kLineConnected);

    // The video conference's audio channel released by the server takes the video calls
    // with it; any other release does not.
    EXPECT_EQ(host.videoHangups, 0);
    CDispatchSession *confAudio = Connected("500003", kMediaVoice);
    confAudio->SetLocalParty("500003", 1, 1);
    Deliver(ReleaseRequest(uint32_t(confAudio->GetInstance()), "500003"));
    EXPECT_EQ(host.videoHangups, 1);
    EXPECT_EQ(L("500003")->state, kLineIdle);
}

// Answers to the console's own requests, matched by action and instance.
TEST_F(Incoming, AnswersToOwnRequests)
{
    // Setup response 0 to an outgoing call: connected, action cleared.
    auto call = std::make_unique<CDispatchSession>(sessions, kServiceCall, kMediaVoice);
    call->SetLocalParty("500001", 0, 0);
    call->AddMember("3001");
    ASSERT_EQ(call->SendSetupRequest(kServiceCall), 0);
    CDispatchSession *c = call.get();
    lines.AddSession(std::move(call));
    L("500001")->session = c;
    L("500001")->kind = kMediaVoice;
    lines.SetLineAction(L("500001"), kActionCall, "call", "3001");
    lines.SetLineState(L("500001"), kLineCalling);
    Bytes wrongRef = Answer(kSetupResponseLayout, SessionSenderRef(1, c->GetInstance() + 1), 0);
    Deliver(wrongRef);
    EXPECT_EQ(L("500001")->state, kLineCalling);
    Bytes shortOk = Answer(kSetupResponseLayout, SessionSenderRef(1, c->GetInstance()), 0);
    shortOk[127] = 2; // two members announced, none there
    Deliver(shortOk);
    EXPECT_EQ(L("500001")->state, kLineCalling);
    // Only the connecting answer carries members: alerting with the same count is taken.
    Bytes alerting = Answer(kSetupResponseLayout, SessionSenderRef(1, c->GetInstance()), 1);
    alerting[127] = 2;
    Deliver(alerting);
    EXPECT_EQ(c->GetState(), kSessionAlerting);
    EXPECT_EQ(L("500001")->state, kLineCalling);
    Deliver(Answer(kSetupResponseLayout, SessionSenderRef(1, c->GetInstance()), 0));
    EXPECT_EQ(L("500001")->state, kLineConnected);
    EXPECT_EQ(L("500001")->action, kActionNone);

    // A refused setup frees its line.
    auto refused = std::make_unique<CDispatchSession>(sessions, kServiceCall, kMediaVoice);
    refused->SetLocalParty("500003", 0, 0);
    refused->SetState(kSessionRequested);
    CDispatchSession *r = refused.get();
    lines.AddSession(std::move(refused));
    L("500003")->session = r;
    lines.SetLineAction(L("500003"), kActionCall, "call", "3002");
    lines.SetLineState(L("500003"), kLineCalling);
    Deliver(Answer(kSetupResponseLayout, SessionSenderRef(1, r->GetInstance()), 5));
    EXPECT_EQ(L("500003")->state, kLineIdle);
    EXPECT_EQ(L("500003")->session, nullptr);

    // A join response typed 34 for an intrusion (36) on a line joining.
    auto join = std::make_unique<CDispatchSession>(sessions, kServicePttIntrude, kMediaPttAudio);
    join->SetLocalParty("500003", 0, 0);
    CDispatchSession *j = join.get();
    lines.AddSession(std::move(join));
    L("500003")->session = j;
    lines.SetLineAction(L("500003"), kActionIntrude, "intrude", "3003");
    lines.SetLineState(L("500003"), kLineJoining);
    Deliver(Answer(kJoinResponseLayout, SessionSenderRef(36, j->GetInstance()), 0, kServicePttJoinGroup));
    EXPECT_EQ(L("500003")->state, kLineConnected);
    EXPECT_EQ(L("500003")->action, kActionNone);

    // A release response for a session that asked for no release changes nothing.
    Deliver(Answer(kReleaseResponseLayout, SessionSenderRef(36, j->GetInstance()), 0, 36));
    EXPECT_EQ(L("500003")->state, kLineConnected);
    // Release response to a releasing session: line freed.
    j->SetState(kSessionReleasing);
    Deliver(Answer(kReleaseResponseLayout, SessionSenderRef(36, j->GetInstance()), 0, 36));
    EXPECT_EQ(L("500003")->state, kLineIdle);
    ASSERT_EQ(lines.Sessions().size(), 1u);
    EXPECT_EQ(lines.Sessions()[0].get(), c);
}

// A join response completes the line of each joining action; a line busy with another
// action is not its line.
TEST_F(Incoming, JoinResponseCompletesEachJoiningAction)
{
    struct Case {
        int32_t action;
        uint32_t type;
        bool joins;
    };
    const Case cases[] = {
        {kActionMonitor, kServiceMonitor, true},
        {kActionIntrude, kServiceIntrude, true},
        {kActionForceRelease, kServiceForceRelease, true},
        {kActionPttJoinGroup, kServicePttJoinGroup, true},
        {kActionCall, kServiceMonitor, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.action);
        lines.DropAllSessions();
        auto owned = std::make_unique<CDispatchSession>(sessions, c.type, kMediaVoice);
        owned->SetLocalParty("500001", 0, 0);
        CDispatchSession *s = owned.get();
        lines.AddSession(std::move(owned));
        L("500001")->session = s;
        lines.SetLineAction(L("500001"), c.action, "join", "3001");
        lines.SetLineState(L("500001"), kLineJoining);
        Deliver(Answer(kJoinResponseLayout, SessionSenderRef(c.type, s->GetInstance()), 0, c.type));
        EXPECT_EQ(L("500001")->state, c.joins ? kLineConnected : kLineJoining);
        EXPECT_EQ(s->GetState(), c.joins ? kSessionOpen : kSessionIdle);
    }
}

// A video-push setup response finds the upload being asked for by its whole instance
// number and by the line's action.
TEST_F(Incoming, VideoPushSetupResponseAnswersTheUploadAskedFor)
{
    auto owned = std::make_unique<CDispatchSession>(sessions, kServiceCall, kMediaVideoUpload);
    owned->SetLocalParty("500001", 0, 0);
    owned->AddMember("3001");
    ASSERT_EQ(owned->SendVpSetupRequest(1), 0);
    CDispatchSession *up = owned.get();
    lines.AddSession(std::move(owned));
    L("500001")->session = up;
    L("500001")->kind = kMediaVideoUpload;
    lines.SetLineAction(L("500001"), kActionCall, "push", "3001");
    lines.SetLineState(L("500001"), kLineCalling);
    const uint32_t instance = uint32_t(up->GetInstance());
    Deliver(Answer(kVpSetupResponseLayout, instance, 0)); // the line asked for a call
    EXPECT_EQ(up->GetState(), kSessionRequested);
    lines.SetLineAction(L("500001"), kActionVideoUpload, "push", "3001");
    Deliver(Answer(kVpSetupResponseLayout, 0x00010000 | instance, 0)); // not this instance
    EXPECT_EQ(up->GetState(), kSessionRequested);
    Deliver(Answer(kVpSetupResponseLayout, instance, 0));
    EXPECT_EQ(up->GetState(), kSessionOpen);
    EXPECT_EQ(L("500001")->state, kLineConnected);
    EXPECT_EQ(L("500001")->action, kActionNone);
}

TEST_F(Incoming, ModifyResponseAddsTheMemberOrReleases)
{
    CDispatchSession *conf = Connected("500001", kMediaVoice, kServiceConference);
    conf->SetOperationAndPeer("语音调度: 调度台 添加会议成员", "Driver Two (3002)");
    lines.SetLineAction(L("500001"), kActionAddConferenceMember, "add", "3002");
    Deliver(Answer(kModifyResponseLayout, SessionSenderRef(18, conf->GetInstance()), 0));
    EXPECT_TRUE(conf->HasMember("3002"));
    EXPECT_EQ(L("500001")->action, kActionNone);
    EXPECT_EQ(L("500001")->state, kLineConnected);

    // A failed add keeps a call that still has members.
    conf->SetOperationAndPeer("语音调度: 调度台 添加会议成员", "3004");
    Deliver(Answer(kModifyResponseLayout, SessionSenderRef(18, conf->GetInstance()), 1));
    EXPECT_FALSE(conf->HasMember("3004"));
    EXPECT_EQ(L("500001")->state, kLineConnected);

    // Any other operation answered 0 ends the session.
    conf->SetOperationAndPeer("other", "3004");
    Deliver(Answer(kModifyResponseLayout, SessionSenderRef(18, conf->GetInstance()), 0));
    EXPECT_EQ(L("500001")->state, kLineIdle);
    EXPECT_TRUE(lines.Sessions().empty());
}

TEST_F(Incoming, ShortDatagramsAreDroppedUnanswered)
{
    const std::vector<std::pair<Bytes, std::size_t>> cases = {
        {Answer(kSetupResponseLayout, 0x21, 0), 195},  {Answer(kJoinResponseLayout, 0x21, 0), 331},
        {Answer(kModifyResponseLayout, 0x21, 0), 19},  {ReleaseRequest(0x21, "5000"), 39},
        {Answer(kReleaseResponseLayout, 0x21, 0), 23}, {VpNotify(1, "3001"), 163},
        {Answer(kVpSetupResponseLayout, 0x21, 0), 75}, {Answer(kVpReleaseRequestLayout, 0x21, 0), 15},
        {Answer(kVpReleaseResponseLayout, 0x21, 0), 19},
    };
    Connected("5000", kMediaVoice);
    for (auto [bytes, length] : cases) {
        bytes.resize(length);
        Deliver(bytes);
    }
    EXPECT_TRUE(sessions.sent.empty());
    EXPECT_EQ(L("5000")->state, kLineConnected);
}

TEST_F(Incoming, VideoPushNotices)
{
    struct Case {
        const char *what;
        std::function<void(Incoming &)> arrange;
        Bytes notify;
        bool alerted;
        bool stopped;
    };
    const std::vector<Case> cases = {
        {"push shown", nullptr, VpNotify(1, "3001"), true, false},
        {"video disabled", [](Incoming &t) { t.host.videoEnabled = false; }, VpNotify(17, "3001"), false, true},
        {"unknown user", nullptr, VpNotify(1, "3999"), false, true},
        {"already uploading",
         [](Incoming &t) {
             CDispatchSession *s = t.Connected("500003", kMediaVideoUpload, 12);
             s->AddMember("3001");
         },
         VpNotify(1, "3001"), false, false},
        {"duplicate alert", [](Incoming &t) { t.Deliver(VpNotify(1, "3001")); }, VpNotify(1, "3001"), false, false},
        {"as many alerts as free lines",
         [](Incoming &t) {
             for (const char *n : {"3002", "3003", "3004"}) {
                 t.sessions.AddUser(n, n);
                 t.Deliver(VpNotify(1, n));
             }
         },
         VpNotify(1, "3001"), false, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        sessions.sent.clear();
        lines.DropAllSessions();
        lines.RebuildDispatchLines({Line("5000", 1), Line("500001", 0), Line("500003", 1)});
        host.videoEnabled = true;
        for (const std::string &n : host.vpAlerts) // the dispatcher declined what the last case left
            handler.OnVpAlertClosed(n);
        host.vpAlerts.clear();
        ASSERT_EQ(handler.VpAlertCount(), 0);
        if (c.arrange)
            c.arrange(*this);
        sessions.sent.clear();
        const std::size_t alertsBefore = host.vpAlerts.size();
        Deliver(c.notify);
        ASSERT_FALSE(sessions.sent.empty());
        EXPECT_EQ(Sent(kVpNotifyResponse, kVpNotifyResponseLayout).size(), 1u);
        EXPECT_EQ(host.vpAlerts.size() > alertsBefore, c.alerted);
        const auto stops = Sent(kVpNotify, kVpNotifyInLayout);
        ASSERT_EQ(stops.size(), c.stopped ? 1u : 0u);
        if (c.stopped) {
            EXPECT_EQ(stops[0].serviceType, 7u);
            EXPECT_EQ(stops[0].header.senderRef, 0x0000000Cu);   // the instance the push named
            EXPECT_EQ(stops[0].header.receiverRef, 0xABCD0001u); // the push's own reference
        }
        if (c.alerted) {
            EXPECT_EQ(host.vpAlertIds, (std::pair<uint32_t, uint32_t>(0x0000000C, 0xABCD0001)));
            // The cache's name; the alert's label puts the number beside it.
            EXPECT_EQ(host.vpAlertName, "Driver One");
        }
    }
    // Kind 7 withdraws the alert; it no longer counts.
    for (const std::string &n : host.vpAlerts)
        handler.OnVpAlertClosed(n);
    host.vpAlerts.clear();
    Deliver(VpNotify(1, "3001"));
    ASSERT_EQ(host.vpAlerts, std::vector<std::string>({"3001"}));
    Deliver(VpNotify(7, "3001"));
    EXPECT_TRUE(host.vpAlerts.empty());
    EXPECT_FALSE(handler.IsVpAlertShown("3001"));
    // A withdrawal for a push with no alert closes nothing.
    Deliver(VpNotify(1, "3002"));
    Deliver(VpNotify(7, "3001"));
    EXPECT_EQ(host.vpAlerts, std::vector<std::string>({"3002"}));

    // The dispatcher answers an alert: it no longer counts, and the same user may push
    // again; the complete sound announced each alert.
    handler.OnVpAlertClosed("3002");
    host.vpAlerts.clear();
    EXPECT_EQ(handler.VpAlertCount(), 0);
    const int sounds = host.completeSounds;
    Deliver(VpNotify(1, "3002"));
    EXPECT_EQ(host.vpAlerts, std::vector<std::string>({"3002"}));
    EXPECT_EQ(host.completeSounds, sounds + 1);
    EXPECT_EQ(handler.VpAlertCount(), 1);

    // The user left the cache while the alert showed: the withdrawal still closes it,
    // and nothing but the notice's answer goes out.
    sessions.users.erase("3002");
    sessions.sent.clear();
    Deliver(VpNotify(7, "3002"));
    EXPECT_TRUE(host.vpAlerts.empty());
    EXPECT_EQ(handler.VpAlertCount(), 0);
    EXPECT_EQ(Sent(kVpNotifyResponse, kVpNotifyResponseLayout).size(), 1u);
    EXPECT_TRUE(Sent(kVpNotify, kVpNotifyInLayout).empty());
}

TEST_F(Incoming, AStopForAPushWhoseNumberDoesNotDecodeSaysWhyNothingWasSent)
{
    zoxtest::ConsoleEnv env;
    // All zero, not decimal, and digits before a fault (no number "12" either).
    for (const Bytes &field : {Bytes(8, 0x00), Bytes(8, 0xAB), Bytes {0x21, 0xAB, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}}) {
        SCOPED_TRACE(int(field[0]));
        sessions.sent.clear();
        Bytes notify = VpNotify(1, "3001");
        std::copy(field.begin(), field.end(), notify.begin() + 32);
        Deliver(notify);
        EXPECT_EQ(Sent(kVpNotifyResponse, kVpNotifyResponseLayout).size(), 1u);
        EXPECT_TRUE(Sent(kVpNotify, kVpNotifyInLayout).empty());
        EXPECT_TRUE(host.vpAlerts.empty());
    }
    const std::string log = env.LogText();
    EXPECT_NE(log.find("main: vp notify request received, but convert user number failed!"), std::string::npos);
    EXPECT_NE(log.find("main: stop vp notify request not sent, the user number does not convert!"), std::string::npos);
    EXPECT_EQ(log.find("failed to send stop vp notify request"), std::string::npos) << log;
}

// A number field of filler only (eight 0xFF bytes) is the empty number: it decodes, and
// the check after the decoding is the one that refuses it.
TEST_F(Incoming, AFillerOnlyNumberDecodesToTheEmptyNumber)
{
    zoxtest::ConsoleEnv env;
    Bytes setup = SetupRequest("5000", 1);
    std::fill(setup.begin() + 24, setup.begin() + 32, 0xFF);
    Deliver(setup);
    EXPECT_EQ(SetupResults(), std::vector<uint32_t> {2});

    // A push from the empty number: no such user, refused with the stop notice, which
    // carries the empty number (filler) in both of its number fields.
    sessions.sent.clear();
    Bytes notify = VpNotify(1, "3001");
    std::fill(notify.begin() + 32, notify.begin() + 40, 0xFF);
    Deliver(notify);
    EXPECT_EQ(Sent(kVpNotifyResponse, kVpNotifyResponseLayout).size(), 1u);
    EXPECT_TRUE(host.vpAlerts.empty());
    Bytes stop;
    for (const auto &d : sessions.sent)
        if (d.size() == kVpNotifyLayout.length)
            stop = d;
    ASSERT_EQ(stop.size(), 164u);
    EXPECT_EQ(Bytes(stop.begin() + 16, stop.begin() + 20), (Bytes {0, 0, 0, 7}));
    EXPECT_EQ(Bytes(stop.begin() + 20, stop.begin() + 28), Bytes(8, 0xFF));
    EXPECT_EQ(Bytes(stop.begin() + 28, stop.begin() + 32), (Bytes {0, 0, 0, 1}));
    EXPECT_EQ(Bytes(stop.begin() + 32, stop.begin() + 40), Bytes(8, 0xFF));

    const std::string log = env.LogText();
    EXPECT_NE(log.find("main: setup request received, but no line match!"), std::string::npos) << log;
    EXPECT_EQ(log.find("line number failed"), std::string::npos) << log;
    EXPECT_NE(log.find("main: vp notify request received, but query user info failed!"), std::string::npos) << log;
    EXPECT_EQ(log.find("convert user number failed"), std::string::npos) << log;
    EXPECT_NE(log.find("main: send stop vp notify request"), std::string::npos) << log;
}

TEST_F(Incoming, VideoPushReleases)
{
    CDispatchSession *up = Connected("500003", kMediaVideoUpload, 12);
    Deliver(Answer(kVpReleaseRequestLayout, uint32_t(up->GetInstance()), 0));
    EXPECT_EQ(L("500003")->state, kLineIdle);
    EXPECT_EQ(Sent(kVpReleaseResponse, kVpReleaseResponseLayout).size(), 1u);
    // No line: still answered.
    Deliver(Answer(kVpReleaseRequestLayout, 0x77, 0));
    EXPECT_EQ(Sent(kVpReleaseResponse, kVpReleaseResponseLayout).size(), 2u);
    // The release response to the console's own release frees the line.
    up = Connected("500003", kMediaVideoUpload, 12);
    Deliver(Answer(kVpReleaseResponseLayout, uint32_t(up->GetInstance()), 0));
    EXPECT_EQ(L("500003")->state, kLineIdle);
}

TEST(SpeakerPane, TextsOfTheTalkBurstMessages)
{
    struct Case {
        uint32_t message;
        uintptr_t wParam;
        const char *speaker;
        const char *text;
    };
    const Case cases[] = {
        {WM_TBCP_IDLE, 1, "", "Monitoring..."},
        {WM_TBCP_IDLE, 0, "", "Press button to speak"},
        {WM_TBCP_TAKEN, 0, "Driver 7", "Speaker: Driver 7"},
        {WM_TBCP_TAKEN, 0, "", "Busy"},
        {WM_TBCP_GRANTED, 0, "", "Please speak"},
        {WM_TBCP_DENY, 0, "", "Please try again later"},
        {WM_TBCP_RELEASE, 0, "", ""},
    };
    for (const Case &c : cases) {
        std::string text = "stale";
        ASSERT_TRUE(SpeakerPaneText(c.message, c.wParam, c.speaker, text)) << c.message;
        EXPECT_EQ(text, c.text) << c.message;
    }
    std::string text;
    EXPECT_FALSE(SpeakerPaneText(WM_NET_CALL, 0, "", text));
}

TEST(TalkBurstEvents, SubtypeToWindowMessage)
{
    struct Case {
        uint8_t subtype;
        uint32_t service;
        uint32_t message;
        uintptr_t wParam;
    };
    const Case cases[] = {
        {1, 32, WM_TBCP_GRANTED, 0}, {2, 32, WM_TBCP_TAKEN, 0},   {3, 32, WM_TBCP_DENY, 0},
        {4, 32, WM_TBCP_RELEASE, 0}, {5, 32, WM_TBCP_IDLE, 0},    {0x25, 32, WM_TBCP_IDLE, 0},
        {5, 38, WM_TBCP_IDLE, 1},    {0, 32, 0, 0},               {6, 32, 0, 0},
        {7, 32, 0, 0},               {31, 32, 0, 0},
    };
    for (const Case &c : cases) {
        uintptr_t w = 99;
        EXPECT_EQ(TalkBurstMessage(c.subtype, c.service, w), c.message) << int(c.subtype);
        EXPECT_EQ(w, c.wParam) << int(c.subtype);
    }
}

TEST(TalkBurstEvents, PttCodecSetting)
{
    EXPECT_EQ(CSessionMedia::PttCodecFlag("ilbc"), tmedia_codec_id_ilbc);
    EXPECT_EQ(CSessionMedia::PttCodecFlag("iLBC"), tmedia_codec_id_ilbc);
    EXPECT_EQ(CSessionMedia::PttCodecFlag("G711A"), tmedia_codec_id_pcma);
    EXPECT_EQ(CSessionMedia::PttCodecFlag(""), tmedia_codec_id_pcma);
}

} // namespace
