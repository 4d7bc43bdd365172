// The login session against the server side of the fake dispatch server, with an
// in-memory cache and recorded windows and timers.
#include "tests/support/LoginFakes.h"

#include <gtest/gtest.h>

#include "tests/support/CaseName.h"
#include "tests/support/TempDir.h"

#include "core/Log.h"
#include "core/RateLimitedLog.h"

#include <array>
#include <deque>
#include <initializer_list>
#include <iterator>
#include <set>
#include <utility>

using namespace zoxtest;
using T = EN_ZOX_LOGIN_TIMER;

namespace {

class LoginSessionTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_nOwnUserId = 0;
        g_strOwnNumber = kDefaultOwnNumber;
        g_byRestartFlag = 0;
        CLoginSession::SystemLines().clear();
        settings.hbIntervalMs = 12000;
        settings.heartbeat = 0;
        settings.videoEnabled = true;
        settings.localRegIpAddr = 0x0100007F;
        server.groups = {{1, "North", "9001"}, {2, "South", "9002"}, {7, "Depot", "9007"}};
        FakeUser a;
        a.number = "1001";
        a.name = "Alice";
        a.groups = {1, 7};
        a.terminalKind = 0;
        FakeUser b;
        b.number = "1002";
        b.name = "Bob";
        b.groups = {2};
        b.terminalKind = 2;
        b.regState = 5;
        b.callState = 3;
        b.vpState = 6;
        b.dcFlag = 4;
        b.dispatcher = 1;
        b.priority = 7;
        b.callRef = {0x00, 0x00, 0x01, 0x2A};
        FakeUser own;
        own.number = "5000";
        own.name = "Console";
        own.regState = 1;
        server.users = {a, b, own};
        server.usersPerPage = 2;
        server.groupsPerPage = 2;
    }

    void Make()
    {
        session = std::make_unique<CLoginSession>(host, &cache, settings);
        host.Watch(*session);
        session->SetInitialised(true);
    }

    // Delivers everything the console sent to the server and its answers back, until
    // both sides are quiet. `drop` decides which server answers get lost.
    void Pump(std::function<bool(const Bytes &)> drop = nullptr)
    {
        std::size_t done = delivered;
        for (int round = 0; round < 10000 && done < host.sent.size(); ++round) {
            Bytes d = host.sent[done++];
            for (Bytes &reply : server.Handle(d)) {
                if (drop && drop(reply))
                    continue;
                Feed(reply);
            }
        }
        delivered = done;
    }

    void Feed(const Bytes &b)
    {
        if ((CFakeLoginServer::GetU32(b.data() + 4) >> 16) == 0x5003)
            session->OnNotifyMessage(b.data(), b.size());
        else
            session->OnLoginMessage(b.data(), b.size());
    }

    // Delivers what the console sent without feeding answers (a dead server).
    void Swallow()
    {
        for (; delivered < host.sent.size(); ++delivered)
            server.Handle(host.sent[delivered]);
    }

    void LoginToRunning()
    {
        Make();
        session->OnBtnOkClick();
        Pump();
        ASSERT_EQ(session->GetLoginState(), kLoginRunning);
    }

    std::vector<Bytes> SentWithCode(uint32_t code) const
    {
        std::vector<Bytes> out;
        for (auto &b : host.sent)
            if (Code(b) == code)
                out.push_back(b);
        return out;
    }

    int Logouts() const
    {
        int n = 0;
        for (auto &b : SentWithCode(zox::proto::kRegisterRequest))
            n += RegisterType(b) == 1;
        return n;
    }

    // The login's timers on a simulated clock, put into the host's timer calls while it
    // lives: they repeat until stopped, as the window's timers do.
    struct SimulatedTimers {
        explicit SimulatedTimers(FakeHost &h) : host(h)
        {
            host.onStartTimer = [this](EN_ZOX_LOGIN_TIMER t, int ms) {
                on[int(t)] = ms > 0;
                every[int(t)] = ms;
                due[int(t)] = now + ms;
            };
            host.onStopTimer = [this](EN_ZOX_LOGIN_TIMER t) { on[int(t)] = false; };
        }
        ~SimulatedTimers()
        {
            host.onStartTimer = nullptr;
            host.onStopTimer = nullptr;
        }
        SimulatedTimers(const SimulatedTimers &) = delete;
        SimulatedTimers &operator=(const SimulatedTimers &) = delete;
        // The clock moves on to the first of `timers` that is due and starts its next
        // period; which one it is, or -1 when none of them runs.
        int Next(std::initializer_list<EN_ZOX_LOGIN_TIMER> timers)
        {
            int next = -1;
            for (EN_ZOX_LOGIN_TIMER t : timers)
                if (on[int(t)] && (next < 0 || due[int(t)] < due[next]))
                    next = int(t);
            if (next >= 0) {
                now = due[next];
                due[next] = now + every[next];
            }
            return next;
        }

        FakeHost &host;
        long now = 0;
        long due[kLoginTimerCount] = {};
        int every[kLoginTimerCount] = {};
        bool on[kLoginTimerCount] = {};
    };

    // Runs the heartbeat and re-send timers of a logged-in session on a simulated clock,
    // the server dead, until `untilMs` or until `stop` says so. The times of the
    // heartbeats sent, and in `endMs` the time it ended.
    std::vector<long> RunDeadServerTimers(long untilMs, const std::function<bool()> &stop, long *endMs = nullptr)
    {
        SimulatedTimers timers(host);
        // The timers the login left running start their period now.
        for (EN_ZOX_LOGIN_TIMER t : {EN_ZOX_LOGIN_TIMER::Heartbeat, EN_ZOX_LOGIN_TIMER::Retry})
            if (host.On(t))
                host.onStartTimer(t, host.Period(t));
        std::vector<long> sentAt;
        std::size_t seen = host.sent.size();
        while (timers.now < untilMs && !stop()) {
            const int next = timers.Next({EN_ZOX_LOGIN_TIMER::Heartbeat, EN_ZOX_LOGIN_TIMER::Retry});
            if (next < 0)
                break;
            if (next == int(EN_ZOX_LOGIN_TIMER::Heartbeat))
                session->OnHeartbeatTimerOut();
            else
                session->OnRetryTimerOut();
            for (; seen < host.sent.size(); ++seen)
                if (CFakeLoginServer::GetU32(host.sent[seen].data() + 4) == zox::proto::kHeartbeatRequest)
                    sentAt.push_back(timers.now);
            Swallow();
        }
        if (endMs)
            *endMs = timers.now;
        return sentAt;
    }

    // The log lines written while `run` runs.
    std::string LogOf(const std::function<void()> &run)
    {
        OpenLogFile((logDir / "log.txt").string());
        run();
        CloseLogFile();
        return logDir.read("log.txt");
    }

    ST_ZOX_LOGIN_SETTINGS settings;
    FakeHost host;
    FakeCache cache;
    CFakeLoginServer server;
    std::unique_ptr<CLoginSession> session;
    std::size_t delivered = 0;
    TempDir logDir;
};

TEST_F(LoginSessionTest, FullLoginFillsCacheAndRuns)
{
    server.refusedLines = {"500003"};
    LoginToRunning();

    // Identity from the register response.
    EXPECT_EQ(g_nOwnUserId.load(), 0x77u);
    EXPECT_EQ(g_strOwnNumber.Get(), "5000");
    EXPECT_EQ(session->GetPriority(), 5);
    EXPECT_EQ(server.authResponses, 1);
    EXPECT_EQ(server.authFailures, 0);

    // Nineteen lines in lineName order; the refused one keeps status 2.
    ASSERT_EQ(server.proposedLines.size(), 19u);
    EXPECT_EQ(server.proposedLines.front(), "5000");
    EXPECT_EQ(server.proposedLines[1], "500001");
    EXPECT_EQ(server.proposedLines.back(), "500018");
    auto &lines = CLoginSession::SystemLines();
    ASSERT_EQ(lines.size(), 19u);
    for (auto &l : lines)
        EXPECT_EQ(l.status, l.lineName == "500003" ? 2 : 1) << l.lineName;
    // The own line took its state from the user list.
    EXPECT_EQ(lines[0].regState, 1);

    // Groups and users page by page; every page asked once, from index 1.
    EXPECT_EQ(server.groupRequests, (std::vector<uint32_t>{1, 3}));
    EXPECT_EQ(server.userRequests, (std::vector<uint32_t>{1, 3}));
    ASSERT_EQ(cache.groups.size(), 3u);
    EXPECT_EQ(cache.groups[7].groupName, "Depot");
    EXPECT_EQ(cache.groups[7].groupNumber, "9007");
    ASSERT_EQ(cache.users.size(), 3u);
    EXPECT_EQ(cache.users["1001"].displayName, "Alice");
    EXPECT_EQ(cache.users["1001"].isMobile, 1);
    EXPECT_EQ(cache.users["1002"].isMobile, 2);
    EXPECT_EQ(cache.users["5000"].isMobile, 0);
    EXPECT_EQ(cache.users["1002"].callRef, "0000012A");
    EXPECT_EQ(cache.users["1001"].callRef, "");
    // Every field of an entry lands in its own column.
    const ST_ZOX_SYSTEM_USER &bob = cache.users["1002"];
    EXPECT_EQ(bob.displayName, "Bob");
    EXPECT_EQ(bob.regState, 5);
    EXPECT_EQ(bob.callState, 3u);
    EXPECT_EQ(bob.vpState, 6u);
    EXPECT_EQ(bob.dcFlag, 4);
    EXPECT_EQ(bob.dispatcher, 1);
    EXPECT_EQ(bob.priority, 7);
    std::set<std::pair<int, std::string>> members;
    for (auto &m : cache.members)
        members.insert({m.groupId, m.userNumber});
    EXPECT_EQ(members, (std::set<std::pair<int, std::string>>{{1, "1001"}, {7, "1001"}, {2, "1002"}}));

    // Windows: splash texts in order, login window and splash hidden, main window shown.
    const std::vector<std::string> expected = {"Logging in",
                                               "Verifying account and password ...",
                                               "User login successful",
                                               "Loading line data ...",
                                               "Loading group data ...",
                                               "Loading user data ...",
                                               ""};
    EXPECT_EQ(host.splashTexts, expected);
    EXPECT_FALSE(host.loginShown);
    EXPECT_FALSE(host.splashShown);
    EXPECT_TRUE(host.mainShown);
    EXPECT_FALSE(host.On(T::Login));
    EXPECT_TRUE(host.On(T::Heartbeat));
    EXPECT_EQ(host.Period(T::Heartbeat), 12000);
    EXPECT_TRUE(host.boxes.empty());
    EXPECT_EQ(Logouts(), 0);
}

TEST_F(LoginSessionTest, SequenceNumbersAndRegisterResend)
{
    Make();
    session->OnBtnOkClick();
    Swallow();
    session->OnRetryTimerOut();
    session->OnRetryTimerOut();
    auto regs = SentWithCode(zox::proto::kRegisterRequest);
    ASSERT_EQ(regs.size(), 3u);
    EXPECT_EQ(Seq(regs[0]), 1u);
    EXPECT_EQ(Seq(regs[1]), 2u);
    EXPECT_EQ(Seq(regs[2]), 3u);
    EXPECT_EQ(regs[0].size(), 36u);
    EXPECT_EQ(CFakeLoginServer::GetBcd(regs[0].data() + 24), "8001");
    EXPECT_EQ(regs[0][16], 0x7F); // the registration address as stored
    EXPECT_EQ(regs[0][20] * 256 + regs[0][21], 8888);
    // State 1 has no time limit.
    EXPECT_EQ(session->GetLoginState(), kLoginRegisterSent);
    EXPECT_FALSE(host.On(T::Login));
    EXPECT_TRUE(host.On(T::Retry));
}

TEST_F(LoginSessionTest, AuthResponseResentUnchanged)
{
    Make();
    session->OnBtnOkClick();
    // The auth request arrives, the register response is lost.
    Pump([](const Bytes &b) { return Code(b) == zox::proto::kRegisterResponse; });
    ASSERT_EQ(session->GetLoginState(), kLoginAuthSent);
    EXPECT_TRUE(host.On(T::Login));
    EXPECT_EQ(host.Period(T::Login), 30000);
    // A second auth request in state 2 is ignored.
    const std::size_t before = host.sent.size();
    Feed(server.MakeAuthRequest(99));
    EXPECT_EQ(host.sent.size(), before);
    session->OnRetryTimerOut();
    auto auths = SentWithCode(zox::proto::kAuthResponse);
    ASSERT_EQ(auths.size(), 2u);
    EXPECT_EQ(auths[0], auths[1]);
    EXPECT_EQ(auths[0].size(), 100u);
}

TEST_F(LoginSessionTest, RegisterWithoutAuthRegisters)
{
    server.requireAuth = false;
    LoginToRunning();
    EXPECT_EQ(server.authResponses, 0);
}

// The register response gives the console its number and priority (the low-order byte
// of its word); the console shows it is registered and arms the heartbeat, then pauses
// 1000 ms, and only after the pause empties the cache and proposes the lines of the
// new number.
TEST_F(LoginSessionTest, RegistrationTakesTheIdentityThenPausesBeforeTheLineStep)
{
    server.ownNumber = "6100";
    server.priorityWord = 0x01020309;
    std::vector<std::string> atPause;
    host.sleep = [&](int ms) {
        atPause.push_back(std::to_string(ms) + " " + host.splashTexts.back() + " clears=" +
                          std::to_string(cache.clears) + " hb=" + std::to_string(host.On(T::Heartbeat)) +
                          " state=" + std::to_string(session->GetLoginState()));
    };
    LoginToRunning();
    EXPECT_EQ(g_strOwnNumber.Get(), "6100");
    EXPECT_EQ(g_nOwnUserId.load(), 0x77u);
    EXPECT_EQ(session->GetPriority(), 9);
    EXPECT_EQ(atPause, (std::vector<std::string>{"1000 User login successful clears=0 hb=1 state=3"}));
    EXPECT_EQ(cache.clears, 1);
    ASSERT_EQ(server.proposedLines.size(), 19u);
    EXPECT_EQ(server.proposedLines.front(), "6100");
    EXPECT_EQ(server.proposedLines.back(), "610018");
}

// What the login window sends on its own carries its own user id (0 until the register
// response), the next value of its one counter and no receiver reference; the auth
// response answers the auth request with the request's sender id and reference.
TEST_F(LoginSessionTest, OutgoingHeadersCarryTheIdentityAndTheNextSequence)
{
    LoginToRunning();
    session->OnHeartbeatTimerOut();
    session->OnBtnCancelClick(); // the logout
    ASSERT_GE(host.sent.size(), 8u);
    uint32_t expectedSeq = 0;
    bool registered = false;
    for (const Bytes &b : host.sent) {
        const uint32_t code = Code(b);
        SCOPED_TRACE(testing::Message() << std::hex << code);
        ASSERT_GE(b.size(), 16u);
        EXPECT_EQ(Seq(b), ++expectedSeq);
        if (code == zox::proto::kAuthResponse) {
            EXPECT_EQ(CFakeLoginServer::GetU32(b.data()), 0x5Eu);
            EXPECT_EQ(CFakeLoginServer::GetU32(b.data() + 12), server.lastAuthRef);
            EXPECT_EQ(Bytes(b.begin() + 16, b.begin() + 20), Bytes(4, 0));
            EXPECT_EQ(Bytes(b.begin() + 44, b.begin() + 60), Bytes(16, 0));
            EXPECT_EQ(Bytes(b.begin() + 84, b.end()), Bytes(16, 0));
            registered = true; // the register response answers it
            continue;
        }
        EXPECT_EQ(CFakeLoginServer::GetU32(b.data()), registered ? 0x77u : 0u);
        EXPECT_EQ(CFakeLoginServer::GetU32(b.data() + 12), 0xFFFFFFFFu);
        if (code == zox::proto::kHeartbeatRequest) {
            EXPECT_EQ(b.size(), 16u);
        }
    }
    EXPECT_EQ(SentWithCode(zox::proto::kHeartbeatRequest).size(), 1u);
    EXPECT_EQ(Logouts(), 1);
}

TEST_F(LoginSessionTest, RefusedRegistrationShowsBoxWithoutLogout)
{
    server.password = "other";
    Make();
    session->OnBtnOkClick();
    Pump();
    EXPECT_EQ(server.authFailures, 1);
    EXPECT_EQ(session->GetLoginState(), kLoginIdle);
    EXPECT_EQ(host.boxes, (std::vector<std::string>{"Account or password error, please re-enter!"}));
    EXPECT_EQ(Logouts(), 0);
    EXPECT_TRUE(host.loginShown);
    EXPECT_TRUE(host.loginEnabled);
    EXPECT_TRUE(host.fieldsEnabled);
}

// With a window that answers the box, the refusal keeps the splash with its failure text
// (and the login window hidden) while the box is open; the login window comes back only
// once the box is dismissed.
TEST_F(LoginSessionTest, RefusedRegistrationResetsOnlyOnceTheBoxIsDismissed)
{
    server.password = "other";
    Make();
    session->SetErrorBoxesAnswered(true);
    session->OnBtnOkClick();
    const std::string log = LogOf([&] { Pump(); });
    EXPECT_NE(log.find("login: register response received, but result failed!"), std::string::npos) << log;
    EXPECT_EQ(session->GetLoginState(), kLoginIdle);
    EXPECT_EQ(host.boxes, (std::vector<std::string>{"Account or password error, please re-enter!"}));
    ASSERT_FALSE(host.splashTexts.empty());
    EXPECT_EQ(host.splashTexts.back(), "User logon failed");
    EXPECT_TRUE(host.splashShown);
    EXPECT_FALSE(host.loginShown);
    EXPECT_FALSE(host.fieldsEnabled);
    EXPECT_FALSE(host.loginEnabled);
    EXPECT_FALSE(host.On(T::Retry));
    EXPECT_FALSE(host.On(T::Login));

    session->OnErrorBoxClosed();
    EXPECT_FALSE(host.splashShown);
    EXPECT_EQ(host.splashTexts.back(), "");
    EXPECT_TRUE(host.loginShown);
    EXPECT_TRUE(host.fieldsEnabled);
    EXPECT_TRUE(host.loginEnabled);
    EXPECT_EQ(Logouts(), 0);
    EXPECT_EQ(host.boxes.size(), 1u);
    // A second dismissal has nothing left to run.
    host.loginShown = false;
    session->OnErrorBoxClosed();
    EXPECT_FALSE(host.loginShown);
}

TEST_F(LoginSessionTest, NotInitialisedRefusesToLogIn)
{
    Make();
    session->SetInitialised(false);
    session->OnBtnOkClick();
    EXPECT_TRUE(host.sent.empty());
    EXPECT_EQ(host.boxes, (std::vector<std::string>{"Application initialization error. Please close and try again."}));
}

struct TimeLimitCase {
    const char *name;
    uint8_t state;
    bool logout;
    const char *text; // null: the step has no time limit
};

void PrintTo(const TimeLimitCase &c, std::ostream *os) { *os << c.name; }

class LoginTimeLimitTest : public LoginSessionTest, public ::testing::WithParamInterface<TimeLimitCase> {};

TEST_P(LoginTimeLimitTest, StepTimesOut)
{
    const TimeLimitCase c = GetParam();
    settings.uapEnabled = true;
    settings.cmsEnabled = true;
    // A link has its data when a later step is the one to time out.
    FakeLink uap(host.journal, "uap"), cms(host.journal, "cms");
    uap.fetched = c.state > kLoginUapSync;
    cms.fetched = c.state > kLoginCmsSync;
    host.uap = &uap;
    host.cms = &cms;
    Make();
    session->OnBtnOkClick();
    // Let the server answer until the console reaches the state, then go silent.
    Pump([&](const Bytes &) { return session->GetLoginState() == c.state; });
    ASSERT_EQ(session->GetLoginState(), c.state);
    if (!c.text) {
        EXPECT_FALSE(host.On(T::Login));
        return;
    }
    ASSERT_TRUE(host.On(T::Login));
    EXPECT_EQ(host.Period(T::Login), 30000);
    session->OnLoginTimerOut();
    EXPECT_EQ(session->GetLoginState(), kLoginIdle);
    EXPECT_EQ(Logouts(), c.logout ? 1 : 0);
    EXPECT_EQ(host.boxes, (std::vector<std::string>{c.text}));
    EXPECT_TRUE(host.loginShown);
    EXPECT_FALSE(host.splashShown);
    EXPECT_FALSE(host.On(T::Heartbeat));
}

INSTANTIATE_TEST_SUITE_P(
    States, LoginTimeLimitTest,
    ::testing::Values(TimeLimitCase{"Register", 1, false, nullptr},
                      TimeLimitCase{"Auth", 2, false, "User authentication timed out. Please try again later."},
                      TimeLimitCase{"Lines", 5, true, "Load line data timeout, please try again later."},
                      TimeLimitCase{"Groups", 6, true, "Load group data timeout, please try again later."},
                      TimeLimitCase{"Users", 7, true, "Load user data timeout, please try again later."},
                      TimeLimitCase{"UapSync", 9, true,
                                    "Sync auth platform user info timeout. Please try again later."},
                      TimeLimitCase{"CmsSync", 10, true, "Sync platform device info timeout. Please try again later."},
                      TimeLimitCase{"Running", 13, false, nullptr}),
    CaseName());

TEST_F(LoginSessionTest, LateDuplicateListResponseIsNotStoredTwice)
{
    Make();
    session->OnBtnOkClick();
    // Hold back the first answer of group page 1; the re-send gets its own answer.
    std::vector<Bytes> held;
    Pump([&](const Bytes &b) {
        if (Code(b) == zox::proto::kGroupListResponse && held.empty()) {
            held.push_back(b);
            return true;
        }
        return false;
    });
    ASSERT_EQ(session->GetLoginState(), kLoginGroups);
    session->OnRetryTimerOut(); // re-sends page 1
    Pump([&](const Bytes &b) { return Code(b) == zox::proto::kGroupListResponse && server.groupRequests.size() > 2; });
    Feed(held[0]); // the late answer to the first request
    EXPECT_EQ(session->GetLoginState(), kLoginGroups);
    session->OnRetryTimerOut(); // page 2 again
    Pump();
    ASSERT_EQ(session->GetLoginState(), kLoginRunning);
    EXPECT_EQ(cache.groups.size(), 3u);
    EXPECT_EQ(cache.groupInserts, 3) << "each group stored once";
}

// A loaded server answers every copy of a page's request, each later than the re-send:
// the answer to the earlier copy is taken at once (the next page is asked for), and the
// late duplicate of the re-sent copy, arriving while the next page is pending, is
// ignored. Each page is asked for and stored once more than the re-send only.
TEST_F(LoginSessionTest, ListAnswersLaterThanTheResendAreTakenOnce)
{
    struct Case {
        const char *name;
        uint32_t answer;
        uint32_t request;
        uint8_t state;
    };
    for (const Case c : {Case{"groups", zox::proto::kGroupListResponse, zox::proto::kGetGroupListRequest, kLoginGroups},
                         Case{"users", zox::proto::kUserListResponse, zox::proto::kGetUserListRequest, kLoginUsers}}) {
        SCOPED_TRACE(c.name);
        SetUp();
        host = FakeHost();
        cache = FakeCache();
        delivered = 0;
        Make();
        session->OnBtnOkClick();
        // Both answers of the first page come late: after the re-send.
        std::vector<Bytes> held;
        const auto hold = [&](const Bytes &b) {
            if (Code(b) != c.answer || held.size() == 2)
                return false;
            held.push_back(b);
            return true;
        };
        Pump(hold);
        ASSERT_EQ(session->GetLoginState(), c.state);
        ASSERT_EQ(held.size(), 1u);
        session->OnRetryTimerOut();
        Pump(hold);
        ASSERT_EQ(held.size(), 2u);
        ASSERT_EQ(SentWithCode(c.request).size(), 2u);

        Feed(held[0]); // the answer to the first copy: taken
        ASSERT_EQ(SentWithCode(c.request).size(), 3u) << "the next page is asked for";
        EXPECT_EQ(session->GetLoginState(), c.state);
        Feed(held[1]); // the late duplicate: the page is not taken again
        EXPECT_EQ(SentWithCode(c.request).size(), 3u);
        Pump();
        ASSERT_EQ(session->GetLoginState(), kLoginRunning);
        EXPECT_EQ(SentWithCode(c.request).size(), 3u);
        EXPECT_EQ(cache.groups.size(), 3u);
        EXPECT_EQ(cache.groupInserts, 3) << "each group stored once";
        EXPECT_EQ(cache.users.size(), 3u);
        EXPECT_TRUE(host.boxes.empty());
        EXPECT_EQ(Logouts(), 0);
        session.reset();
    }
}

// With a heartbeat period shorter than the re-send's, a lost answer of the line, group
// or user step is still asked for again 5000 ms after its request: the answered
// heartbeats do not put the step's re-send off. The timers run on a simulated clock
// (they repeat until stopped, as the window's timers do).
TEST_F(LoginSessionTest, LostStepAnswerIsAskedForAgainWhateverTheHeartbeatPeriod)
{
    struct Case {
        const char *name;
        uint32_t answer;
        uint32_t request;
    };
    for (const Case c : {Case{"line", zox::proto::kLineConfigResponse, zox::proto::kLineConfigRequest},
                         Case{"group", zox::proto::kGroupListResponse, zox::proto::kGetGroupListRequest},
                         Case{"user", zox::proto::kUserListResponse, zox::proto::kGetUserListRequest}}) {
        for (int period : {3000, 12000}) {
            SCOPED_TRACE(std::string(c.name) + " " + std::to_string(period));
            SetUp();
            host = FakeHost();
            cache = FakeCache();
            delivered = 0;
            settings.hbIntervalMs = period;
            server.usersPerPage = 5; // one page of each list: one request per step
            server.groupsPerPage = 16;

            SimulatedTimers timers(host);
            Make();
            session->OnBtnOkClick();
            bool lost = false;
            Pump([&](const Bytes &b) { return Code(b) == c.answer && !std::exchange(lost, true); });
            ASSERT_TRUE(lost);
            ASSERT_EQ(SentWithCode(c.request).size(), 1u);

            std::vector<long> askedAt;
            while (timers.now < 40000 && session->GetLoginState() != kLoginRunning &&
                   session->GetLoginState() != kLoginIdle) {
                const int next = timers.Next({T::Login, T::Retry, T::Heartbeat});
                ASSERT_GE(next, 0) << "no timer runs at " << timers.now << " ms";
                const std::size_t before = SentWithCode(c.request).size();
                if (next == int(T::Login))
                    session->OnLoginTimerOut();
                else if (next == int(T::Retry))
                    session->OnRetryTimerOut();
                else
                    session->OnHeartbeatTimerOut();
                if (SentWithCode(c.request).size() > before)
                    askedAt.push_back(timers.now);
                Pump();
            }
            EXPECT_EQ(askedAt, (std::vector<long>{5000}));
            EXPECT_EQ(session->GetLoginState(), kLoginRunning);
            EXPECT_TRUE(host.boxes.empty());
            EXPECT_EQ(Logouts(), 0);
            session.reset();
        }
    }
}

TEST_F(LoginSessionTest, RepeatedNextIndexStopsTheDownload)
{
    Make();
    session->OnBtnOkClick();
    Pump([&](const Bytes &b) { return Code(b) == zox::proto::kGroupListResponse; });
    ASSERT_EQ(session->GetLoginState(), kLoginGroups);
    // A page whose next index does not move forward.
    Bytes page = server.MakeGroupListPage(session->GetSequence(), 1);
    CFakeLoginServer::PutU32(page.data() + 20, 1);
    Feed(page);
    EXPECT_EQ(session->GetLoginState(), kLoginIdle);
    EXPECT_EQ(Logouts(), 1);
    EXPECT_EQ(host.boxes, (std::vector<std::string>{"Load group data failed, Please try again later."}));
    EXPECT_TRUE(cache.groups.empty());
}

TEST_F(LoginSessionTest, UserPageShorterThanItsCountEndsTheLogin)
{
    Make();
    session->OnBtnOkClick();
    Pump([&](const Bytes &b) { return Code(b) == zox::proto::kUserListResponse; });
    ASSERT_EQ(session->GetLoginState(), kLoginUsers);
    Bytes page = server.MakeUserListPage(session->GetSequence(), 1);
    page.pop_back(); // 32 + 144 * 2 - 1
    Feed(page);
    EXPECT_EQ(session->GetLoginState(), kLoginIdle);
    EXPECT_EQ(Logouts(), 1);
    EXPECT_EQ(host.boxes, (std::vector<std::string>{"Load user data failed, Please try again later."}));
    EXPECT_TRUE(cache.users.empty());
}

// The lists are written behind, in batches of many pages (one transaction each): the
// next page is asked for before a batch is written, and a batch the database refuses
// ends the login with the list's message.
TEST_F(LoginSessionTest, ListsAreWrittenInBatchesAndARefusedBatchEndsTheLogin)
{
    struct Case {
        const char *name;
        bool failGroups, failUsers;
        const char *box;
    };
    const Case cases[] = {
        {"stored", false, false, nullptr},
        {"groups refused", true, false, "Load group data failed, Please try again later."},
        {"users refused", false, true, "Load user data failed, Please try again later."},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        host = FakeHost();
        cache = FakeCache();
        server.groupRequests.clear();
        server.userRequests.clear();
        delivered = 0;
        cache.failGroupInsert = c.failGroups;
        cache.failUserInsert = c.failUsers;
        Make();
        session->OnBtnOkClick();
        Pump();
        if (!c.box) {
            ASSERT_EQ(session->GetLoginState(), kLoginRunning);
            // Two pages of each list: one batch of groups, one of users.
            EXPECT_EQ(cache.batches, 2);
            EXPECT_EQ(cache.groups.size(), 3u);
            EXPECT_EQ(cache.users.size(), 3u);
            continue;
        }
        EXPECT_EQ(session->GetLoginState(), kLoginIdle);
        EXPECT_EQ(Logouts(), 1);
        EXPECT_EQ(host.boxes, (std::vector<std::string>{c.box}));
        EXPECT_TRUE(cache.users.empty());
        EXPECT_EQ(cache.groups.empty(), c.failGroups);
        EXPECT_FALSE(host.mainShown);
    }
}

// A state notice for a user whose page arrived but is not written yet changes the row
// that will be written.
TEST_F(LoginSessionTest, NoticeDuringTheDownloadReachesAPageNotYetWritten)
{
    Make();
    session->OnBtnOkClick();
    bool noticed = false;
    Pump([&](const Bytes &b) {
        // After the first user page (1001 and 1002), before the second.
        if (!noticed && Code(b) == zox::proto::kUserListResponse && server.userRequests.size() == 2) {
            noticed = true;
            Feed(server.MakeUserStateNotify("1002", 9, 0, 0, 0, {0, 0, 0, 0}));
            EXPECT_TRUE(cache.users.empty()) << "not written yet";
        }
        return false;
    });
    ASSERT_TRUE(noticed);
    ASSERT_EQ(session->GetLoginState(), kLoginRunning);
    EXPECT_EQ(cache.users["1002"].regState, 9);
    EXPECT_EQ(cache.users["1002"].callState, 0u);
    EXPECT_EQ(cache.users["1002"].callRef, "");
    EXPECT_EQ(cache.users["1002"].displayName, "Bob");
    EXPECT_EQ(host.sessionEvents.size(), 1u);
}

// The batches are written behind the download: the login goes on only once the last
// of them is stored; a batch refused after the download moved on still ends the login
// with its own list's message; a notice for a user whose row is being written reaches
// the stored row.
TEST_F(LoginSessionTest, TheLoginWaitsForTheBatchesBeingWritten)
{
    const struct {
        const char *name;
        bool failGroups;
        const char *box;
    } cases[] = {
        {"stored", false, nullptr},
        {"groups refused once the users came", true, "Load group data failed, Please try again later."},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        host = FakeHost();
        cache = FakeCache();
        server.groupRequests.clear();
        server.userRequests.clear();
        delivered = 0;
        cache.holdBatches = true;
        cache.failGroupInsert = c.failGroups;
        Make();
        session->OnBtnOkClick();
        Pump();
        // Every page is in; the groups' and the users' batches are still being written.
        ASSERT_EQ(cache.heldBatches.size(), 2u);
        EXPECT_EQ(session->GetLoginState(), kLoginUsers);
        EXPECT_FALSE(host.mainShown);
        Feed(server.MakeUserStateNotify("1002", 9, 0, 0, 0, {0, 0, 0, 0}));
        EXPECT_EQ(host.sessionEvents.size(), 1u);
        ASSERT_TRUE(cache.ReleaseBatch());
        if (c.box) {
            EXPECT_EQ(session->GetLoginState(), kLoginIdle);
            EXPECT_EQ(Logouts(), 1);
            EXPECT_EQ(host.boxes, (std::vector<std::string>{c.box}));
            // The users' batch still answers, and changes nothing.
            ASSERT_TRUE(cache.ReleaseBatch());
            EXPECT_EQ(session->GetLoginState(), kLoginIdle);
            EXPECT_EQ(host.boxes.size(), 1u);
            EXPECT_FALSE(host.mainShown);
            continue;
        }
        EXPECT_EQ(session->GetLoginState(), kLoginUsers) << "the users are not stored yet";
        ASSERT_TRUE(cache.ReleaseBatch());
        ASSERT_EQ(session->GetLoginState(), kLoginRunning);
        EXPECT_EQ(cache.users.size(), 3u);
        EXPECT_EQ(cache.users["1002"].regState, 9);
        EXPECT_EQ(cache.users["1002"].displayName, "Bob");
        EXPECT_TRUE(host.boxes.empty());
    }
}

TEST_F(LoginSessionTest, ListFailureResultEndsTheLogin)
{
    server.groupListResult = 1;
    Make();
    session->OnBtnOkClick();
    Pump();
    EXPECT_EQ(session->GetLoginState(), kLoginIdle);
    EXPECT_EQ(Logouts(), 1);
    EXPECT_EQ(host.boxes, (std::vector<std::string>{"Load group data failed, Please try again later."}));
}

TEST_F(LoginSessionTest, UndecodableUserIsSkippedOthersStored)
{
    FakeUser bad;
    bad.number = "";
    server.users.insert(server.users.begin(), bad);
    Make();
    session->OnBtnOkClick();
    // Zero the first user's number field on its way in.
    Pump([&](const Bytes &b) {
        if (Code(b) == zox::proto::kUserListResponse && CFakeLoginServer::GetU32(b.data() + 12) == session->GetSequence() &&
            server.userRequests.size() == 1) {
            Bytes copy = b;
            std::fill(copy.begin() + 32, copy.begin() + 40, 0);
            Feed(copy);
            return true;
        }
        return false;
    });
    EXPECT_EQ(session->GetLoginState(), kLoginRunning);
    EXPECT_EQ(cache.users.size(), 3u);
}

TEST_F(LoginSessionTest, EmptyUserListEndsDownload)
{
    server.users.clear();
    settings.videoEnabled = false;
    LoginToRunning();
    EXPECT_EQ(server.proposedLines, (std::vector<std::string>{"5000"}));
    EXPECT_TRUE(cache.users.empty());
    EXPECT_EQ(server.userRequests, (std::vector<uint32_t>{1}));
}

TEST_F(LoginSessionTest, OnlyNineteenOfManyLinesProposed)
{
    // A cache that holds six more lines besides the nineteen of the console.
    struct KeepingCache : FakeCache {
        std::vector<ST_ZOX_SYSTEM_LINE> keep;
        int ClearAll() override
        {
            FakeCache::ClearAll();
            lines = keep;
            return 0;
        }
    } big;
    for (int i = 0; i < 6; ++i) {
        ST_ZOX_SYSTEM_LINE l;
        l.lineName = l.nickName = "400" + std::to_string(i);
        l.softPhone = 0;
        big.keep.push_back(l);
    }
    session = std::make_unique<CLoginSession>(host, &big, settings);
    host.Watch(*session);
    session->SetInitialised(true);
    session->OnBtnOkClick();
    Pump([](const Bytes &b) { return Code(b) == zox::proto::kLineConfigResponse; });
    ASSERT_EQ(session->GetLoginState(), kLoginLines);
    ASSERT_EQ(server.proposedLines.size(), 19u);
    EXPECT_EQ(server.proposedLines[0], "4000");
    EXPECT_EQ(server.proposedLines[6], "5000");
    EXPECT_EQ(server.proposedLines[18], "500012");
    EXPECT_EQ(CLoginSession::SystemLines().size(), 19u);
    const Bytes req = SentWithCode(zox::proto::kLineConfigRequest).back();
    EXPECT_EQ(CFakeLoginServer::GetU32(req.data() + 16), 19u);
    EXPECT_EQ(CFakeLoginServer::GetU32(req.data() + 20), 1u);        // softPhone 0
    EXPECT_EQ(CFakeLoginServer::GetU32(req.data() + 20 + 96), 0u);   // the own line
    // The re-send proposes the same lines; the list does not grow.
    session->OnRetryTimerOut();
    EXPECT_EQ(CLoginSession::SystemLines().size(), 19u);
    EXPECT_EQ(SentWithCode(zox::proto::kLineConfigRequest).size(), 2u);
}

// The lines as the console enters them, a line configuration that fails, and one that
// comes when no line step waits for it.
TEST_F(LoginSessionTest, LineConfigurationThatSetsNoStatus)
{
    server.lineConfigResult = 1;
    LoginToRunning();
    ASSERT_EQ(cache.lines.size(), 19u);
    for (const auto &l : cache.lines) {
        EXPECT_EQ(l.nickName, l.lineName);
        EXPECT_EQ(l.softPhone, 1) << l.lineName;
        EXPECT_EQ(l.videoOnly, l.lineName == "5000" ? 0 : 1) << l.lineName;
    }
    // Refused as a whole: every line stays unanswered and the login completes.
    ASSERT_EQ(CLoginSession::SystemLines().size(), 19u);
    for (const auto &l : CLoginSession::SystemLines())
        EXPECT_EQ(l.status, 0) << l.lineName;

    // An accepting answer while running: no line changes and nothing is asked for.
    server.lineConfigResult = 0;
    const std::vector<Bytes> late = server.Handle(SentWithCode(zox::proto::kLineConfigRequest).back());
    ASSERT_EQ(late.size(), 1u);
    const std::size_t sent = host.sent.size();
    Feed(late[0]);
    EXPECT_EQ(host.sent.size(), sent);
    EXPECT_EQ(CLoginSession::SystemLines()[0].status, 0);
    EXPECT_EQ(session->GetLoginState(), kLoginRunning);
}

// A cache that takes no line: no line configuration, the groups follow from index 1.
TEST_F(LoginSessionTest, NoLineInTheCacheGoesOnWithTheGroups)
{
    struct NoLines : FakeCache {
        int InsertSystemLine(const ST_ZOX_SYSTEM_LINE &) override { return -1; }
    } noLines;
    session = std::make_unique<CLoginSession>(host, &noLines, settings);
    host.Watch(*session);
    session->SetInitialised(true);
    session->OnBtnOkClick();
    Pump();
    EXPECT_EQ(session->GetLoginState(), kLoginRunning);
    EXPECT_TRUE(SentWithCode(zox::proto::kLineConfigRequest).empty());
    EXPECT_EQ(server.groupRequests, (std::vector<uint32_t>{1, 3}));
    EXPECT_TRUE(CLoginSession::SystemLines().empty());
}

// The user list gives its registration and call state to the accepted lines only; a
// refused line's user is stored as any other user.
TEST_F(LoginSessionTest, UserListGivesOnlyAcceptedLinesTheirState)
{
    server.refusedLines = {"500003"};
    server.users.back().callState = 0x100; // the own line's user, in a PTT call
    FakeUser refused;
    refused.number = "500003";
    refused.regState = 2;
    refused.callState = 3;
    server.users.push_back(refused);
    LoginToRunning();
    const auto &lines = CLoginSession::SystemLines();
    EXPECT_EQ(lines[0].regState, 1);
    EXPECT_EQ(lines[0].callState, 0x100u);
    ASSERT_EQ(lines[3].lineName, "500003");
    EXPECT_EQ(lines[3].regState, 0);
    EXPECT_EQ(lines[3].callState, 0u);
    EXPECT_EQ(cache.users["500003"].regState, 2);
}

TEST_F(LoginSessionTest, HeartbeatAnsweredEveryTick)
{
    LoginToRunning();
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        session->OnHeartbeatTimerOut();
        EXPECT_TRUE(host.On(T::Heartbeat));
        EXPECT_EQ(host.Period(T::Heartbeat), 12000);
        EXPECT_TRUE(host.On(T::Retry));
        EXPECT_EQ(host.Period(T::Retry), 5000);
        Pump();
        session->OnRetryTimerOut(); // answered: nothing to re-send
        EXPECT_FALSE(host.On(T::Retry));
        EXPECT_TRUE(host.On(T::Heartbeat));
        EXPECT_EQ(host.Period(T::Heartbeat), 12000);
    }
    EXPECT_EQ(server.heartbeats, 3);
    EXPECT_FALSE(host.On(T::Retry));
    EXPECT_EQ(session->GetLoginState(), kLoginRunning);
}

TEST_F(LoginSessionTest, LostHeartbeatWithRestartOption)
{
    settings.heartbeat = 1;
    LoginToRunning();
    server.answerHeartbeats = false;
    session->OnHeartbeatTimerOut(); // sends, unanswered
    Pump();
    EXPECT_EQ(g_byRestartFlag.load(), 0);
    session->OnHeartbeatTimerOut(); // finds it unanswered
    Pump();
    EXPECT_EQ(Logouts(), 1);
    EXPECT_EQ(g_byRestartFlag.load(), 1);
    EXPECT_TRUE(host.closed);
    EXPECT_TRUE(host.mainTornDown);
    EXPECT_FALSE(host.mainShown);
    EXPECT_FALSE(host.On(T::Retry));
    EXPECT_EQ(session->GetLoginState(), kLoginIdle);
}

TEST_F(LoginSessionTest, LostHeartbeatWithoutRestartOptionResends)
{
    LoginToRunning();
    server.answerHeartbeats = false;
    session->OnHeartbeatTimerOut();
    for (int i = 0; i < 4; ++i) {
        session->OnRetryTimerOut();
        EXPECT_TRUE(host.On(T::Retry));
        EXPECT_EQ(host.Period(T::Retry), 5000);
        EXPECT_EQ(host.Period(T::Heartbeat), 12000);
    }
    session->OnHeartbeatTimerOut();
    EXPECT_TRUE(host.On(T::Heartbeat));
    EXPECT_EQ(host.Period(T::Heartbeat), 12000);
    EXPECT_EQ(host.Period(T::Retry), 5000);
    Pump();
    EXPECT_EQ(server.heartbeats, 5);
    EXPECT_EQ(Logouts(), 0);
    EXPECT_FALSE(host.closed);
    EXPECT_EQ(session->GetLoginState(), kLoginRunning);
    EXPECT_TRUE(host.On(T::Retry));
}

// A dead server with the restart option off: whatever the heartbeat period, the
// unanswered heartbeat goes out again at least every 5000 ms. The timers run on a
// simulated clock (they repeat until stopped, as the window's timers do).
TEST_F(LoginSessionTest, UnansweredHeartbeatIsResentWhateverThePeriod)
{
    for (int period : {3000, 4999, 5000, 12000}) {
        SCOPED_TRACE(period);
        SetUp();
        host = FakeHost();
        cache = FakeCache();
        delivered = 0;
        settings.hbIntervalMs = period;
        LoginToRunning();
        server.answerHeartbeats = false;
        const std::vector<long> sentAt = RunDeadServerTimers(60000, [] { return false; });
        ASSERT_GE(sentAt.size(), 2u);
        for (std::size_t i = 1; i < sentAt.size(); ++i)
            EXPECT_LE(sentAt[i] - sentAt[i - 1], 5000) << "heartbeat " << i << " at " << sentAt[i] << " ms";
        EXPECT_GE(sentAt.back(), 55000);
        EXPECT_EQ(Logouts(), 0);
        EXPECT_EQ(session->GetLoginState(), kLoginRunning);
        session.reset();
    }
}

// With the restart option on, a dead server restarts the console at the first tick that
// finds the heartbeat unanswered for two re-send periods: at once with the default
// period, and after the re-sends with a period shorter than the re-send's (where a single
// lost datagram used to restart it before the heartbeat was ever sent again).
TEST_F(LoginSessionTest, LostHeartbeatRestartsOnlyAfterItsResends)
{
    if (CLoginSession::kRetryMs != 5000)
        GTEST_SKIP() << "the times below are the 5000 ms re-send's";
    const struct {
        int period;
        long restartAt; // after the last answered heartbeat went out
        std::size_t heartbeats;
    } cases[] = {
        {3000, 12000, 3},  // sent at 0, re-sent at 5 and 10 s
        {4999, 14997, 3},  // 0, 5, 10
        {5000, 10000, 2},  // 0 and the re-send at 5 s (the restart and the second re-send are due together)
        {10000, 10000, 2}, // 0, 5
        {12000, 12000, 3}, // 0, 5, 10: the first unanswered tick, as before
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.period);
        SetUp();
        host = FakeHost();
        cache = FakeCache();
        delivered = 0;
        settings.hbIntervalMs = c.period;
        settings.heartbeat = 1;
        LoginToRunning();
        server.answerHeartbeats = false;
        long end = 0;
        // The first tick sends the heartbeat that goes unanswered: the times count from it.
        session->OnHeartbeatTimerOut();
        Swallow();
        const std::vector<long> resent =
            RunDeadServerTimers(60000, [] { return g_byRestartFlag.load() != 0; }, &end);
        EXPECT_EQ(g_byRestartFlag.load(), 1);
        EXPECT_EQ(end, c.restartAt);
        EXPECT_EQ(1 + resent.size(), c.heartbeats);
        EXPECT_EQ(Logouts(), 1);
        EXPECT_EQ(session->GetLoginState(), kLoginIdle);
        session.reset();
    }
}

TEST_F(LoginSessionTest, HeartbeatPeriodZeroNeverArmed)
{
    settings.hbIntervalMs = 0;
    LoginToRunning();
    EXPECT_FALSE(host.On(T::Heartbeat));
}

TEST_F(LoginSessionTest, ServerResetRestarts)
{
    LoginToRunning();
    session->OnHeartbeatTimerOut(); // a heartbeat on its way: the re-send runs
    ASSERT_TRUE(host.On(T::Retry));
    Feed(server.MakeServerReset());
    EXPECT_EQ(Logouts(), 1);
    EXPECT_EQ(host.boxes, (std::vector<std::string>{"Communication error, please login again."}));
    EXPECT_EQ(g_byRestartFlag.load(), 1);
    EXPECT_TRUE(host.closed);
    // The box comes before the window closes.
    EXPECT_EQ(host.journal.back(), "close");
    // The main window is hidden; its sessions end with the program, not here.
    EXPECT_FALSE(host.mainShown);
    EXPECT_FALSE(host.mainTornDown);
    EXPECT_FALSE(host.On(T::Retry));
}

// With a window that answers the box, the reset indicator logs out and shows the login
// window at once, but the reboot (its log line, the restart flag, the close) waits until
// the box is dismissed.
TEST_F(LoginSessionTest, ServerResetRestartsOnlyOnceTheBoxIsDismissed)
{
    LoginToRunning();
    session->SetErrorBoxesAnswered(true);
    std::string log = LogOf([&] { Feed(server.MakeServerReset()); });
    EXPECT_EQ(Logouts(), 1);
    EXPECT_EQ(host.boxes, (std::vector<std::string>{"Communication error, please login again."}));
    EXPECT_EQ(session->GetLoginState(), kLoginIdle);
    EXPECT_FALSE(host.mainShown);
    EXPECT_TRUE(host.loginShown);
    EXPECT_EQ(g_byRestartFlag.load(), 0);
    EXPECT_FALSE(host.closed);
    EXPECT_EQ(log.find("reboot"), std::string::npos) << log;

    log = LogOf([&] { session->OnErrorBoxClosed(); });
    EXPECT_NE(log.find("login: server reset indicator received and reboot."), std::string::npos) << log;
    EXPECT_EQ(g_byRestartFlag.load(), 1);
    EXPECT_TRUE(host.closed);
    EXPECT_EQ(host.journal, (std::vector<std::string>{"startMain", "hideMain", "box", "close"}));
}

TEST_F(LoginSessionTest, ServerResetBeforeRegistrationIgnored)
{
    Make();
    session->OnBtnOkClick();
    Feed(server.MakeServerReset());
    EXPECT_EQ(session->GetLoginState(), kLoginRegisterSent);
    EXPECT_EQ(g_byRestartFlag.load(), 0);
    EXPECT_FALSE(host.closed);
}

TEST_F(LoginSessionTest, CancelWhenIdleEndsTheProgram)
{
    Make();
    session->OnBtnCancelClick();
    EXPECT_TRUE(host.closed);
    EXPECT_TRUE(host.sent.empty());
}

struct CancelCase {
    const char *name;
    uint8_t state;
    bool logout;
};

void PrintTo(const CancelCase &c, std::ostream *os) { *os << c.name; }

class LoginCancelTest : public LoginSessionTest, public ::testing::WithParamInterface<CancelCase> {};

// Cancel in every state of a login: a logout only once registered, then the login
// window again, ready for the next login.
TEST_P(LoginCancelTest, CancelEndsTheLogin)
{
    const CancelCase c = GetParam();
    settings.uapEnabled = true;
    settings.cmsEnabled = true;
    FakeLink uap(host.journal, "uap"), cms(host.journal, "cms");
    uap.fetched = c.state > kLoginUapSync;
    cms.fetched = c.state > kLoginCmsSync;
    host.uap = &uap;
    host.cms = &cms;
    Make();
    session->OnBtnOkClick();
    Pump([&](const Bytes &) { return session->GetLoginState() == c.state; });
    ASSERT_EQ(session->GetLoginState(), c.state);
    session->OnBtnCancelClick();
    EXPECT_EQ(Logouts(), c.logout ? 1 : 0);
    EXPECT_EQ(session->GetLoginState(), kLoginIdle);
    EXPECT_FALSE(host.closed);
    EXPECT_TRUE(host.loginShown);
    EXPECT_FALSE(host.splashShown);
    EXPECT_TRUE(host.fieldsEnabled);
    EXPECT_TRUE(host.loginEnabled);
    EXPECT_FALSE(host.On(T::Login));
    EXPECT_FALSE(host.On(T::Heartbeat));
    EXPECT_TRUE(host.boxes.empty());
}

INSTANTIATE_TEST_SUITE_P(States, LoginCancelTest,
                         ::testing::Values(CancelCase{"Register", 1, false}, CancelCase{"Auth", 2, false},
                                           CancelCase{"Lines", 5, true}, CancelCase{"Groups", 6, true},
                                           CancelCase{"Users", 7, true}, CancelCase{"UapSync", 9, true},
                                           CancelCase{"CmsSync", 10, true}),
                         CaseName());

TEST_F(LoginSessionTest, DestroyWhileRegisteredSendsOneLogout)
{
    LoginToRunning();
    session->OnDestroy();
    EXPECT_EQ(Logouts(), 1);
    for (int t = 0; t < kLoginTimerCount; ++t)
        EXPECT_FALSE(host.timerOn[t]);
}

// The logout at the end goes out only once the server registered the console (above
// state 2): not while the register request or the auth response waits for its answer.
TEST_F(LoginSessionTest, DestroyLogsOutOnlyWhenRegistered)
{
    const struct {
        uint32_t lost; // the server's answer that never arrives
        uint8_t state;
        int logouts;
    } cases[] = {
        {zox::proto::kAuthRequest, kLoginRegisterSent, 0},
        {zox::proto::kRegisterResponse, kLoginAuthSent, 0},
        {zox::proto::kLineConfigResponse, kLoginLines, 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(int(c.state));
        host.sent.clear();
        delivered = 0;
        Make();
        session->OnBtnOkClick();
        Pump([&](const Bytes &b) { return Code(b) == c.lost; });
        ASSERT_EQ(session->GetLoginState(), c.state);
        session->OnDestroy();
        EXPECT_EQ(Logouts(), c.logouts);
    }
}

TEST_F(LoginSessionTest, FirstTick)
{
    Make();
    session->SetInitialised(false);
    session->OnLoginTimerOut();
    EXPECT_EQ(host.boxes.back(), "Application has been started or has an initialization error. Please close it.");
    EXPECT_TRUE(host.closed);

    FakeHost h2;
    settings.cmsEnabled = true;
    CLoginSession s2(h2, &cache, settings);
    h2.Watch(s2);
    s2.SetInitialised(true);
    s2.SetCmsStartResult(-1);
    s2.OnLoginTimerOut();
    EXPECT_EQ(h2.boxes.back(), "Platform interface module init failed. Please close it.");
    EXPECT_TRUE(h2.closed);

    FakeHost h3;
    h3.password.clear();
    CLoginSession s3(h3, &cache, ST_ZOX_LOGIN_SETTINGS{});
    h3.Watch(s3);
    s3.SetInitialised(true);
    s3.OnLoginTimerOut();
    EXPECT_TRUE(h3.sent.empty());
    EXPECT_TRUE(h3.boxes.empty());

    FakeHost h4;
    CLoginSession s4(h4, &cache, ST_ZOX_LOGIN_SETTINGS{});
    h4.Watch(s4);
    s4.SetInitialised(true);
    s4.OnLoginTimerOut();
    ASSERT_EQ(h4.sent.size(), 1u);
    EXPECT_EQ(s4.GetLoginState(), kLoginRegisterSent);
}

TEST_F(LoginSessionTest, FieldChangeEnablesLoginOnlyWhenIdleAndBothFilled)
{
    Make();
    host.password.clear();
    session->OnReqFieldChange();
    EXPECT_FALSE(host.loginEnabled);
    host.password = "x";
    session->OnReqFieldChange();
    EXPECT_TRUE(host.loginEnabled);
}

TEST_F(LoginSessionTest, PlatformStepsUsersThenVehicles)
{
    settings.uapEnabled = true;
    settings.cmsEnabled = true;
    FakeLink uap(host.journal, "uap"), cms(host.journal, "cms");
    host.uap = &uap;
    host.cms = &cms;
    uap.fetched = true;
    Make();
    session->OnBtnOkClick();
    Pump();
    // The users were there: stored at once; the vehicles are asked for.
    ASSERT_EQ(session->GetLoginState(), kLoginCmsSync);
    EXPECT_EQ(host.journal, (std::vector<std::string>{"uap.sync", "cms.start"}));
    ASSERT_GE(host.splashTexts.size(), 3u);
    EXPECT_EQ(std::vector<std::string>(host.splashTexts.end() - 3, host.splashTexts.end()),
              (std::vector<std::string>{"Loading user data ...", "Sync platform user info ...",
                                        "Sync platform device info ..."}));
    EXPECT_TRUE(host.On(T::Login));
    session->OnCmsSyncDone();
    EXPECT_EQ(session->GetLoginState(), kLoginRunning);
    EXPECT_EQ(cms.syncs, 1);
    EXPECT_TRUE(host.On(T::CmsPoll));
    EXPECT_EQ(host.Period(T::CmsPoll), 120000);
    session->OnCmsPollTimerOut();
    EXPECT_EQ(cms.polls, 1);
    // A late users-ready message changes nothing.
    session->OnUapSyncDone();
    EXPECT_EQ(uap.syncs, 1);
}

// A link that writes its rows behind holds its step until its ready message comes
// again; the step keeps its time limit meanwhile. A login that ends stops the links.
TEST_F(LoginSessionTest, PlatformStepWaitsForRowsWrittenBehind)
{
    settings.uapEnabled = true;
    settings.cmsEnabled = true;
    FakeLink uap(host.journal, "uap"), cms(host.journal, "cms");
    host.uap = &uap;
    host.cms = &cms;
    uap.fetched = true;
    cms.fetched = true;
    uap.syncResults = {1};
    cms.syncResults = {1};
    Make();
    session->OnBtnOkClick();
    Pump();
    ASSERT_EQ(session->GetLoginState(), kLoginUapSync);
    EXPECT_TRUE(host.On(T::Login));
    EXPECT_EQ(host.Period(T::Login), 30000);
    session->OnCmsSyncDone(); // the vehicles' message in the users' step: not yet
    EXPECT_EQ(session->GetLoginState(), kLoginUapSync);
    session->OnUapSyncDone(); // the names are written
    ASSERT_EQ(session->GetLoginState(), kLoginCmsSync);
    EXPECT_TRUE(host.On(T::Login));
    session->OnCmsSyncDone();
    EXPECT_EQ(session->GetLoginState(), kLoginRunning);
    EXPECT_EQ(host.journal,
              (std::vector<std::string>{"uap.sync", "uap.sync", "cms.sync", "cms.sync", "startMain"}));
    EXPECT_EQ(uap.stops + cms.stops, 0);

    // A login that ends stops what the links still fetch for it.
    session->OnBtnCancelClick();
    EXPECT_EQ(uap.stops, 1);
    EXPECT_EQ(cms.stops, 1);
}

TEST_F(LoginSessionTest, UserStateNoticeForAnotherUser)
{
    LoginToRunning();
    const Bytes notice = server.MakeUserStateNotify("1001", 2, 3, 1, 4, {0, 0, 0x01, 0x2A}, 0x10, 0xFFFFFFFF);
    Feed(notice);
    EXPECT_EQ(cache.users["1001"].regState, 2);
    EXPECT_EQ(cache.users["1001"].callState, 3u);
    EXPECT_EQ(cache.users["1001"].vpState, 1u);
    EXPECT_EQ(cache.users["1001"].dcFlag, 4);
    EXPECT_EQ(cache.users["1001"].callRef, "0000012A");
    ASSERT_EQ(host.sessionEvents.size(), 1u);
    Pump();
    ASSERT_EQ(server.noticeReplies.size(), 1u);
    const Bytes &r = server.noticeReplies[0];
    ASSERT_EQ(r.size(), 20u);
    EXPECT_EQ(CFakeLoginServer::GetU32(r.data()), 0x77u);
    EXPECT_EQ(CFakeLoginServer::GetU32(r.data() + 4), 0x50030002u);
    EXPECT_EQ(CFakeLoginServer::GetU32(r.data() + 8), 0xFFFFFFFFu);
    EXPECT_EQ(CFakeLoginServer::GetU32(r.data() + 12), 0x10u);

    // The same notice again: nothing written, still answered.
    const int updates = cache.updates;
    Feed(notice);
    Pump();
    EXPECT_EQ(cache.updates, updates);
    EXPECT_EQ(host.sessionEvents.size(), 1u);
    EXPECT_EQ(server.noticeReplies.size(), 2u);

    // Each notice differs from the stored row in one field only, and is stored.
    struct Row {
        const char *what;
        uint8_t reg;
        uint32_t call, vp;
        uint8_t dc;
        std::array<uint8_t, 4> ref;
        const char *storedRef;
    } rows[] = {
        {"registration", 1, 3, 1, 4, {0, 0, 0x01, 0x2A}, "0000012A"},
        {"call state", 1, 5, 1, 4, {0, 0, 0x01, 0x2A}, "0000012A"},
        {"video-push state", 1, 5, 2, 4, {0, 0, 0x01, 0x2A}, "0000012A"},
        {"dc flag", 1, 5, 2, 6, {0, 0, 0x01, 0x2A}, "0000012A"},
        {"call reference", 1, 5, 2, 6, {0, 0, 0x01, 0x2B}, "0000012B"},
        {"call ended: no reference kept", 1, 0, 2, 6, {0, 0, 0x01, 0x2B}, ""},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.what);
        const std::size_t events = host.sessionEvents.size();
        Feed(server.MakeUserStateNotify("1001", r.reg, r.call, r.vp, r.dc, r.ref));
        Pump();
        const ST_ZOX_SYSTEM_USER &u = cache.users["1001"];
        EXPECT_EQ(u.regState, r.reg);
        EXPECT_EQ(u.callState, r.call);
        EXPECT_EQ(u.vpState, r.vp);
        EXPECT_EQ(u.dcFlag, r.dc);
        EXPECT_EQ(u.callRef, r.storedRef);
        ASSERT_EQ(host.sessionEvents.size(), events + 1);
        EXPECT_EQ(host.sessionEvents.back().callRef, r.storedRef);
    }
    EXPECT_EQ(server.noticeReplies.size(), 2u + std::size(rows));
}

TEST_F(LoginSessionTest, UserStateNoticeForOwnLine)
{
    server.refusedLines = {"500003"};
    LoginToRunning();
    const int updates = cache.updates;
    Feed(server.MakeUserStateNotify("5000", 1, 3, 0, 0, {0, 0, 0, 9}));
    EXPECT_EQ(cache.updates, updates);
    auto &own = CLoginSession::SystemLines()[0];
    EXPECT_EQ(own.callState, 3u);
    EXPECT_EQ(own.callRef, "00000009");
    EXPECT_EQ(host.removedFromLine, (std::vector<std::string>{"5000/1/00000009/3"}));
    EXPECT_TRUE(session->IsLineUser("5000", "00000009"));
    EXPECT_FALSE(session->IsLineUser("5000", ""));
    EXPECT_FALSE(session->IsLineUser("500003", "")); // refused lines never match

    // Unchanged and still in the call: no call to the main window. The call ended:
    // called, without a call reference; unchanged and idle: called again.
    Feed(server.MakeUserStateNotify("5000", 1, 3, 0, 0, {0, 0, 0, 9}));
    Feed(server.MakeUserStateNotify("5000", 1, 0, 0, 0, {0, 0, 0, 9}));
    Feed(server.MakeUserStateNotify("5000", 1, 0, 0, 0, {0, 0, 0, 9}));
    EXPECT_EQ(host.removedFromLine,
              (std::vector<std::string>{"5000/1/00000009/3", "5000/1//0", "5000/1//0"}));
    EXPECT_EQ(own.callRef, "");
    EXPECT_TRUE(session->IsLineUser("5000", ""));

    // A refused line is no own line: its notice goes the way of any other user.
    Feed(server.MakeUserStateNotify("500003", 1, 3, 0, 0, {0, 0, 0, 7}));
    EXPECT_EQ(CLoginSession::SystemLines()[3].callState, 0u);
    EXPECT_EQ(CLoginSession::SystemLines()[3].callRef, "");
    EXPECT_EQ(host.removedFromLine.size(), 3u);
    EXPECT_EQ(cache.updates, updates);
}

TEST_F(LoginSessionTest, NoticesBeforeRegistrationOrMalformed)
{
    Make();
    session->OnBtnOkClick();
    Swallow();
    const std::size_t before = host.sent.size();
    Feed(server.MakeUserStateNotify("1001", 1, 0, 0, 0, {}));
    EXPECT_EQ(host.sent.size(), before); // state 1: no reply
    // State 2 (the auth response sent, not yet registered): no reply either.
    Make();
    session->OnBtnOkClick();
    Pump([](const Bytes &b) { return Code(b) == zox::proto::kRegisterResponse; });
    ASSERT_EQ(session->GetLoginState(), kLoginAuthSent);
    const std::size_t inState2 = host.sent.size();
    Feed(server.MakeUserStateNotify("1001", 1, 0, 0, 0, {}));
    EXPECT_EQ(host.sent.size(), inState2);
    // Undecodable number after registration: still answered.
    server.requireAuth = false;
    Make();
    session->OnBtnOkClick();
    Pump();
    ASSERT_EQ(session->GetLoginState(), kLoginRunning);
    Bytes bad = server.MakeUserStateNotify("1001", 1, 0, 0, 0, {});
    std::fill(bad.begin() + 16, bad.begin() + 24, 0);
    Feed(bad);
    Pump();
    EXPECT_EQ(server.noticeReplies.size(), 1u);
    // Line service notice: answered in any state; operation notice: not answered.
    Feed(server.MakeLineServiceNotify(3, "5000", "1001", 0x44));
    Feed(server.MakeOpNotify("1001", "1002", 1, 2));
    Pump();
    ASSERT_EQ(server.noticeReplies.size(), 2u);
    EXPECT_EQ(CFakeLoginServer::GetU32(server.noticeReplies[1].data() + 4), 0x50030006u);
    EXPECT_EQ(CFakeLoginServer::GetU32(server.noticeReplies[1].data() + 12), 0x44u);
}

// Every message cut short at every length is refused without reading past its end
// (the sanitizer build checks the reads: each datagram lives in a buffer of exactly
// its length).
TEST_F(LoginSessionTest, TruncatedDatagramsAreRefused)
{
    server.requireAuth = true;
    Make();
    session->OnBtnOkClick();
    Swallow();
    std::vector<Bytes> samples = {server.MakeAuthRequest(1),
                                  server.MakeRegisterResponse(1, 0),
                                  server.MakeHeartbeatResponse(1),
                                  server.MakeGroupListPage(1, 1),
                                  server.MakeUserListPage(1, 1),
                                  server.MakeOpNotify("1", "2", 1, 1),
                                  server.MakeUserStateNotify("1001", 1, 1, 0, 0, {1, 2, 3, 4}),
                                  server.MakeLineServiceNotify(1, "5000", "1001")};
    Bytes lineCfg(328, 0);
    CFakeLoginServer::PutU32(lineCfg.data() + 4, zox::proto::kLineConfigResponse);
    samples.push_back(lineCfg);
    for (const Bytes &full : samples) {
        for (std::size_t n = 0; n < full.size(); ++n) {
            Bytes cut(full.begin(), full.begin() + long(n));
            Bytes exact(cut); // a buffer of exactly n bytes
            session->OnLoginMessage(exact.data(), exact.size());
            session->OnNotifyMessage(exact.data(), exact.size());
        }
    }
    // Still waiting in state 1: nothing cut short was taken.
    EXPECT_EQ(session->GetLoginState(), kLoginRegisterSent);
    EXPECT_EQ(SentWithCode(zox::proto::kAuthResponse).size(), 0u);
}

// Datagrams that do not fit the state or are cut short come from outside: a flood of
// them is counted, and only a few of their lines per minute reach the log.
TEST_F(LoginSessionTest, JunkDatagramsAreLoggedRateLimited)
{
    LoginToRunning();
    Bytes shortHeartbeat = server.MakeHeartbeatResponse(1);
    shortHeartbeat.resize(19);
    struct Junk {
        const char *kind;
        Bytes datagram;
    } junk[] = {
        {"login: register response received, but state(%u) mismatch!", server.MakeRegisterResponse(1, 0)},
        {"login: auth request received, but state(%u) mismatch!", server.MakeAuthRequest(1)},
        {"login: heartbeat response received, but incorrect length(%u)!", shortHeartbeat},
        {"login: heartbeat response received, but result failed!", server.MakeHeartbeatResponse(1, 1)},
    };
    constexpr int kFlood = 200;
    for (const Junk &j : junk) {
        const uint64_t before = DatagramLog().Count(j.kind);
        const std::string log = LogOf([&] {
            for (int i = 0; i < kFlood; ++i)
                Feed(j.datagram);
        });
        EXPECT_EQ(DatagramLog().Count(j.kind), before + kFlood) << j.kind;
        const std::string line = std::string(j.kind).substr(0, std::string(j.kind).find(", but"));
        std::size_t lines = 0;
        for (std::size_t at = log.find(line); at != std::string::npos; at = log.find(line, at + 1))
            ++lines;
        EXPECT_LE(lines, std::size_t(kDatagramLogBurst)) << j.kind;
    }
    EXPECT_EQ(session->GetLoginState(), kLoginRunning);
    EXPECT_FALSE(host.closed);
}

// The log lines of the senders and of the registration and heartbeat handlers, sent
// or not, in the order the steps run.
TEST_F(LoginSessionTest, RegistrationAndHeartbeatLogLines)
{
    struct Case {
        const char *name;
        std::function<void()> run;
        std::vector<std::string> lines;
    };
    const Case cases[] = {
        {"login with authentication",
         [&] {
             Make();
             session->OnBtnOkClick();
             Pump();
         },
         {"login: send register request (type=0).", "login: auth request received.", "login: send auth response.",
          "login: register response received, priority (5) and result success."}},
        {"heartbeat answered, then the logout",
         [&] {
             session->OnHeartbeatTimerOut();
             Pump();
             session->OnBtnCancelClick();
         },
         {"login: send heartbeat request.", "login: heartbeat response received, and result success.",
          "login: send register request (type=1)."}},
        {"nothing can be sent",
         [&] {
             session->OnBtnOkClick();
             host.sendResult = -1;
             session->OnRetryTimerOut();
             Feed(server.MakeAuthRequest(Seq(host.sent.back())));
             host.sendResult = 0;
             Feed(server.MakeRegisterResponse(0, 0));
             host.sendResult = -1;
             session->OnHeartbeatTimerOut();
             session->OnBtnCancelClick();
         },
         {"login: failed to send register request (type=0)!", "login: failed to send auth response!",
          "login: failed to send heartbeat request!", "login: failed to send register request (type=1)!"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string log = LogOf(c.run);
        std::size_t at = 0;
        for (const std::string &line : c.lines) {
            at = log.find(line, at);
            ASSERT_NE(at, std::string::npos) << line << "\n" << log;
        }
    }

    // Datagrams that do not fit are counted under their own lines.
    host.sendResult = 0;
    session->OnBtnOkClick();
    ASSERT_EQ(session->GetLoginState(), kLoginRegisterSent);
    Bytes shortAuth = server.MakeAuthRequest(1);
    shortAuth.resize(95);
    Bytes shortRegister = server.MakeRegisterResponse(1, 0);
    shortRegister.resize(47);
    const struct {
        const char *kind;
        Bytes datagram;
    } refused[] = {
        {"login: heartbeat response received, but state(%u) mismatch!", server.MakeHeartbeatResponse(1)},
        {"login: auth request received, but incorrect length(%u)!", shortAuth},
        {"login: register response received, but incorrect length(%u)!", shortRegister},
    };
    for (const auto &r : refused) {
        const uint64_t before = DatagramLog().Count(r.kind);
        Feed(r.datagram);
        EXPECT_EQ(DatagramLog().Count(r.kind), before + 1) << r.kind;
    }
    EXPECT_EQ(session->GetLoginState(), kLoginRegisterSent);
}

TEST_F(LoginSessionTest, AuthChallengeLengthBeyondDatagramRefused)
{
    Make();
    session->OnBtnOkClick();
    Swallow();
    Bytes req = server.MakeAuthRequest(1);
    CFakeLoginServer::PutU32(req.data() + 60, 5000);
    Feed(req);
    EXPECT_EQ(session->GetLoginState(), kLoginRegisterSent);
    req = server.MakeAuthRequest(1);
    CFakeLoginServer::PutU32(req.data() + 20, 37);
    Feed(req);
    EXPECT_EQ(session->GetLoginState(), kLoginRegisterSent);
    EXPECT_EQ(SentWithCode(zox::proto::kAuthResponse).size(), 0u);
}

TEST_F(LoginSessionTest, SecondLoginRebuildsCache)
{
    LoginToRunning();
    session->OnBtnCancelClick();
    ASSERT_EQ(session->GetLoginState(), kLoginIdle);
    server.users.pop_back();
    session->OnBtnOkClick();
    Pump();
    EXPECT_EQ(session->GetLoginState(), kLoginRunning);
    EXPECT_EQ(cache.users.size(), 2u);
    EXPECT_EQ(cache.clears, 2);
    EXPECT_EQ(CLoginSession::SystemLines().size(), 19u);
}

} // namespace
