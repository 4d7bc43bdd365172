// The console's audio channel of a video conference: opened on a free line with the
// connected video calls as its video shares, refused without a line or instance,
// joined and left by video calls, released with the release request.
#include <gtest/gtest.h>

#include "tests/support/DispatchFakes.h"
#include "core/Log.h"
#include "dispatch/CallMessages.h"
#include "dispatch/VideoConfAudio.h"
#include "tests/support/TempDir.h"

using namespace zoxtest;
using namespace zox::call;

namespace {

// Builds a line record named `name` with status and softPhone both set to 1, the values every line
// in these tests is given.
ST_ZOX_SYSTEM_LINE Line(const std::string &name)
{
    ST_ZOX_SYSTEM_LINE l;
    l.lineName = name;
    l.status = 1;
    l.softPhone = 1;
    return l;
}

class ConfAudio : public ::testing::Test {
public:
    void SetUp() override
    {
        sessions.nextVideoId = 101;
        // With three lines, one video call on 500001 still leaves 500002 and 500003 free, which
        // the first test uses for the channel and a second call.
        lines.RebuildDispatchLines({Line("500001"), Line("500002"), Line("500003")});
    }
    // Makes a video call with one member on `line`, hands it to the line table and marks that line
    // as a connected video call holding it, so the conference sees it as a share candidate.
    CDispatchSession *VideoCall(const std::string &line, const std::string &member)
    {
        auto s = std::make_unique<CDispatchSession>(sessions, kServiceCall, kMediaVideoCall);
        s->SetLocalParty(line, 1, 0);
        s->AddMember(member);
        EXPECT_EQ(s->SendSetupRequest(kServiceCall), 0); // makes the media
        EXPECT_EQ(s->Open(), 0);
        // Clears the call's own messages, so Sent later returns only what the conference sent.
        sessions.sent.clear();
        // The raw pointer is taken before the move, because `s` is empty afterwards and the table
        // owns the session.
        CDispatchSession *p = s.get();
        lines.AddSession(std::move(s));
        ST_ZOX_DISPATCH_LINE_INFO *l = lines.FindLineByName(line);
        l->session = p;
        l->kind = kMediaVideoCall;
        l->state = kLineConnected;
        return p;
    }
    // Keeps each recorded message whose header reads and carries `code` and whose body parses
    // fully with `layout`; any other message is skipped.
    std::vector<CallMessage> Sent(uint32_t code, const MessageLayout &layout)
    {
        std::vector<CallMessage> out;
        for (const auto &d : sessions.sent) {
            CallMessage m;
            DispatchMessageHeader h;
            if (DispatchMessageHeader::Read(d.data(), d.size(), h) && h.messageCode == code &&
                ReadMessage(layout, d.data(), d.size(), m) == kParseOk)
                out.push_back(m);
        }
        return out;
    }
    // The log lines written while `run` runs.
    std::string LogOf(const std::function<void()> &run)
    {
        // Logging is open only while `run` runs, so the returned text holds just its lines.
        OpenLogFile((logDir / "log.txt").string());
        run();
        CloseLogFile();
        return logDir.read("log.txt");
    }

    zoxtest::TempDir logDir;
    FakeLineHost lineHost;
    FakeSessionHost sessions;
    CDispatchLineTable lines {lineHost};
    // Members are built in declaration order, so `lines` and `sessions` exist before `conf` takes
    // them.
    CVideoConfAudio conf {lines, sessions};
};

TEST_F(ConfAudio, OpensOnAFreeLineWithTheConnectedVideoCallsAsShares)
{
    CDispatchSession *a = VideoCall("500001", "3001");
    // Starts at -9 so a Setup that never assigned rc fails the assertion.
    int rc = -9;
    std::string log = LogOf([&] { rc = conf.Setup("8001"); });
    ASSERT_EQ(rc, 0);
    EXPECT_NE(log.find(">>main: setup audio channel for video conference.\n"), std::string::npos) << log;
    // 500001 carries the video call, so the channel is expected on the next line, 500002.
    ST_ZOX_DISPATCH_LINE_INFO *line = lines.FindLineByName("500002");
    ASSERT_NE(line->session, nullptr);
    EXPECT_EQ(line->state, kLineCalling);
    EXPECT_EQ(line->action, kActionCall);
    EXPECT_EQ(line->kind, kMediaVoice);
    EXPECT_EQ(line->confAudio, 1);
    // The calling limit is 120000 ms, that is 120 s.
    EXPECT_EQ(line->timer->Period(), 120000);
    EXPECT_TRUE(line->timer->IsActive());
    CDispatchSession *channel = line->session;
    EXPECT_TRUE(channel->HasVideoFlag());
    EXPECT_EQ(channel->GetServiceType(), uint32_t(kServiceCall));
    EXPECT_EQ(channel->GetMediaKind(), uint32_t(kMediaVoice));
    EXPECT_EQ(channel->GetFirstMember(), "8001");
    EXPECT_TRUE(conf.HasChannel());
    const auto setups = Sent(kSetupRequest, kSetupRequestLayout);
    ASSERT_EQ(setups.size(), 1u);
    EXPECT_EQ(setups[0].serviceType, 1u);
    // The one connected call `a` is the only share, and true marks a share that was added.
    EXPECT_EQ(sessions.shares,
              (std::vector<FakeShare> {{channel->GetMediaSessionId(), a->GetMediaSessionId(), true}}));

    // A further call joins, a closing one leaves.
    CDispatchSession *b = VideoCall("500003", "3002");
    EXPECT_EQ(conf.AddShare(*b), 0);
    EXPECT_EQ(conf.RemoveShare(*a), 0);
    // Removing a share records the same pair with false.
    EXPECT_EQ(sessions.shares.back(), (FakeShare {channel->GetMediaSessionId(), a->GetMediaSessionId(), false}));

    // Release: request with the line's number, releasing state, 15 s limit.
    log = LogOf([&] { rc = conf.Release(); });
    ASSERT_EQ(rc, 0);
    EXPECT_NE(log.find(">>main: release audio channel for video conference.\n"), std::string::npos) << log;
    const auto releases = Sent(kReleaseRequest, kReleaseRequestLayout);
    ASSERT_EQ(releases.size(), 1u);
    EXPECT_EQ(releases[0].serviceType, 3u);
    EXPECT_EQ(line->state, kLineReleasing);
    EXPECT_EQ(line->action, kActionRelease);
    // 15000 ms is the 15 s release limit.
    EXPECT_EQ(line->timer->Period(), 15000);
    EXPECT_EQ(channel->GetState(), kSessionReleasing);
    // A releasing channel is not released twice; its media ended with the request.
    EXPECT_EQ(conf.Release(), -1);
    EXPECT_EQ(conf.AddShare(*b), -1);
}

TEST_F(ConfAudio, NoChannelWithoutLineInstanceOrSend)
{
    struct Case {
        const char *what;
        std::function<void(ConfAudio &)> arrange;
        int result;
    };
    const Case cases[] = {
        {"no free line",
         [](ConfAudio &t) {
             // Every line connected leaves none free for the channel.
             for (const auto &l : t.lines.Lines())
                 l->state = kLineConnected;
         },
         -1},
        {"video disabled", [](ConfAudio &t) { t.lineHost.videoEnabled = false; }, -1},
        {"no instance left",
         [](ConfAudio &t) {
             // Takes instances until Acquire reports none, which Setup reports as -2.
             while (t.sessions.pool.Acquire() >= 0) {
             }
         },
         -2},
        {"send failed", [](ConfAudio &t) { t.sessions.sendResult = -1; }, -3},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Each case first restores video, sending, the full pool, no sessions and two fresh lines,
        // so the previous case's arrangement does not carry over.
        lineHost.videoEnabled = true;
        sessions.sendResult = 1;
        sessions.pool = CSessionInstancePool();
        lines.DropAllSessions();
        lines.RebuildDispatchLines({Line("500001"), Line("500002")});
        c.arrange(*this);
        // The attempt is logged before anything can stop it.
        const std::string log = LogOf([&] { EXPECT_EQ(conf.Setup("8001"), c.result); });
        EXPECT_NE(log.find("main: setup audio channel for video conference."), std::string::npos) << log;
        // No case leaves a session behind, not even the failed send, which comes after a line and
        // an instance were found.
        EXPECT_TRUE(lines.Sessions().empty());
        EXPECT_FALSE(conf.HasChannel());
        // Without a channel, Release is refused.
        EXPECT_EQ(conf.Release(), -1);
    }
}

} // namespace
