// A real console login, offscreen: the login window with the real network layer,
// media libraries and server-data cache (a scratch database on the tests' private
// MariaDB) against the fake dispatch server on 127.0.0.2:8888. Message boxes are
// answered by the test.
#include "console/ui/MainBottomStrip.h"
#include "console/ui/MainListPanels.h"
#include "console/ui/MainVideoWall.h"
#include "console/ui/Mainfrm.h"
#include "core/ui/Splashfrm.h"
#include "core/Log.h"
#include "core/NetTcpServiceForm.h"
#include "core/SessionIdentity.h"
#include "console/ui/ConsoleServices.h"
#include "core/ui/Loginfrm.h"
#include "core/ui/SystemMessageBox.h"
#include "tests/support/ConsoleLoginTest.h"
#include "tests/support/FakeDispatchServer.h"
#include "tests/support/ServedLogin.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestDatabase.h"
#include "tests/support/UiApp.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

using namespace zoxtest;

namespace {

// App is called before ConsoleLoginTest::SetUp so that the Qt application exists before any window
// or timer is made.
QApplication &App()
{
    return zoxtest::uiApp();
}

// These are the codes of the datagrams the fake server receives from the console. Tests withhold
// them to stop the login at a chosen step, or count them.
constexpr uint32_t kRegisterReq = 0x50010001;
constexpr uint32_t kHeartbeatReq = 0x50010005;
constexpr uint32_t kLineConfigReq = 0x50010007;
constexpr uint32_t kGroupListReq = 0x5001000F;
constexpr uint32_t kAuthRsp = 0x50010004;
constexpr uint32_t kUserStateReply = 0x50030002;

class LoginEndToEnd : public ConsoleLoginTest {
protected:
    void SetUp() override
    {
        App();
        ASSERT_NO_FATAL_FAILURE(ConsoleLoginTest::SetUp());
        // There are 23 users, numbered 1000 to 1022. Even i joins group 1 and odd i joins group 2,
        // and i = 0, 5, 10, 15, 20 also join group 7, giving 28 memberships. At 10 users per page
        // the user pages start at 1, 11 and 21. At 2 groups per page, two group requests are made.
        login.With([](CFakeLoginServer &s) {
            s.groups = {{1, "North", "9001"}, {2, "South", "9002"}, {7, "Depot", "9007"}};
            for (int i = 0; i < 23; ++i) {
                FakeUser u;
                u.number = std::to_string(1000 + i);
                u.name = "User " + std::to_string(i);
                u.groups = {uint8_t(i % 2 == 0 ? 1 : 2)};
                if (i % 5 == 0)
                    u.groups.push_back(7);
                s.users.push_back(u);
            }
            s.usersPerPage = 10;
            s.groupsPerPage = 2;
            s.refusedLines = {"500003"};
        });
    }

    // The security text is spliced into the [Security] section after the password, so each value
    // it adds must end with "\n". The default turns the heartbeat off.
    void Start(const std::string &security = "Heartbeat=0\nHBInterval=12\n")
    {
        StartConsole("[System]\nServerIpAddr=127.0.0.2\nLocalIpAddr=127.0.0.1\n"
                     "LocalRegIpAddr=127.0.0.1\n[Security]\nAutoLogin=1\nLoginUsername=8001\n"
                     "LoginPassword=1234\n" +
                     security + "[Debug]\nWriteLogFile=1\n[Video]\nVideoEnabled=1\n");
    }

    uint8_t State() const { return form->Session().GetLoginState(); }

    // A register request counts as a logout when it is at least 36 bytes long and its byte 35 is
    // 1. Tests first wait for one, then wait 100 ms and require exactly one, so that a duplicate
    // logout would be caught.
    std::size_t Logouts() const
    {
        std::size_t n = 0;
        for (const auto &r : server.ReceivedWithCode(kRegisterReq))
            n += r.bytes.size() >= 36 && r.bytes[35] == 1;
        return n;
    }

    // The log can be read because Start sets WriteLogFile=1.
    std::string Log() const { return dir.read("log/log.txt"); }
};

TEST_F(LoginEndToEnd, AutomaticLoginFillsTheCacheAndRuns)
{
    Start();
    ASSERT_TRUE(WaitFor([&] { return State() == kLoginRunning; })) << "state " << int(State());
    EXPECT_TRUE(mainForm->isVisible());
    EXPECT_FALSE(form->isVisible());
    EXPECT_FALSE(form->Splash()->isVisible());
    EXPECT_TRUE(boxes.empty());
    EXPECT_EQ(g_nOwnUserId.load(), 0x77u);

    // Exactly the served lines, groups, users and memberships.
    EXPECT_EQ(db.count("SELECT COUNT(*) FROM zox_system_line"), 19);
    EXPECT_EQ(db.count("SELECT COUNT(*) FROM zox_system_group"), 3);
    EXPECT_EQ(db.count("SELECT COUNT(*) FROM zox_system_group WHERE groupId=7 AND groupName='Depot' AND "
                       "groupNumber='9007'"),
              1);
    EXPECT_EQ(db.count("SELECT COUNT(*) FROM zox_system_user"), 23);
    EXPECT_EQ(db.count("SELECT COUNT(*) FROM zox_system_user WHERE userNumber='1022' AND displayName='User 22'"), 1);
    // 23 users in one of groups 1 and 2, and users 0, 5, 10, 15, 20 also in group 7.
    EXPECT_EQ(db.count("SELECT COUNT(*) FROM zox_system_group_member"), 28);
    EXPECT_EQ(db.count("SELECT COUNT(*) FROM zox_system_group_member WHERE groupId=7"), 5);
    EXPECT_EQ(db.count("SELECT COUNT(*) FROM zox_system_group_member WHERE groupId=1 AND userNumber='1004'"), 1);
    // The refused line keeps status 2; the others are accepted.
    int accepted = 0;
    // There are 19 lines, and "500003" is refused, so 18 lines have status 1.
    for (auto &l : CLoginSession::SystemLines())
        accepted += l.status == 1;
    EXPECT_EQ(accepted, 18);
    // Pages asked once each: groups from 1 and 3, users from 1, 11 and 21.
    EXPECT_EQ(server.CountOf(kGroupListReq), 2u);
    EXPECT_EQ(server.CountOf(0x5001000B), 3u);
}

TEST_F(LoginEndToEnd, ExitWhileRegisteredSendsOneLogout)
{
    Start();
    ASSERT_TRUE(WaitFor([&] { return State() == kLoginRunning; }));
    // The login already sent one register request, so the logout is the second or a later one.
    Shutdown();
    ASSERT_TRUE(WaitFor([&] { return server.CountOf(kRegisterReq) >= 2; }, 3000));
    QTest::qWait(200);
    EXPECT_TRUE(WaitFor([&] { return Logouts() >= 1; }, 3000));
    QTest::qWait(100);
    EXPECT_EQ(Logouts(), 1u);
}

TEST_F(LoginEndToEnd, LostHeartbeatLogsOutAndAsksForRestart)
{
    Start("Heartbeat=1\nHBInterval=1\n");
    ASSERT_TRUE(WaitFor([&] { return State() == kLoginRunning; }));
    // Withholding the heartbeat leaves each one unanswered. The 16000 ms bound covers one 5 s
    // re-send plus the 10 s wait before the restart.
    server.Withhold(kHeartbeatReq);
    // The heartbeat is re-sent every 5 s; the restart comes 10 s after it went unanswered.
    ASSERT_TRUE(WaitFor([&] { return closed; }, 16000));
    EXPECT_EQ(g_byRestartFlag.load(), 1);
    EXPECT_FALSE(mainForm->isVisible());
    ASSERT_TRUE(WaitFor([&] { return server.CountOf(kRegisterReq) >= 2; }, 2000));
    EXPECT_TRUE(WaitFor([&] { return Logouts() >= 1; }, 3000));
    QTest::qWait(100);
    EXPECT_EQ(Logouts(), 1u);
    EXPECT_NE(Log().find("login: heart beat timer out and reboot."), std::string::npos);
}

TEST_F(LoginEndToEnd, ResetIndicatorShowsCommunicationError)
{
    Start();
    ASSERT_TRUE(WaitFor([&] { return State() == kLoginRunning; }));
    // With both builds the reset datagram, and Inject delivers it to the console as if the server
    // had sent it.
    server.Inject(login.With([](CFakeLoginServer &s) { return s.MakeServerReset(); }));
    ASSERT_TRUE(WaitFor([&] { return closed; }, 5000));
    EXPECT_EQ(boxes, (std::vector<std::string>{"Error: Communication error, please login again."}));
    EXPECT_EQ(g_byRestartFlag.load(), 1);
    EXPECT_TRUE(WaitFor([&] { return Logouts() >= 1; }, 3000));
    QTest::qWait(100);
    EXPECT_EQ(Logouts(), 1u);
}

TEST_F(LoginEndToEnd, TimeLimitInLineStepSendsLogout)
{
    // Withholding the line configuration holds the login in kLoginLines.
    server.Withhold(kLineConfigReq);
    Start();
    ASSERT_TRUE(WaitFor([&] { return State() == kLoginLines; }));
    EXPECT_EQ(form->Timer(EN_ZOX_LOGIN_TIMER::Login)->interval(), 30000);
    // Restarting the 30000 ms login timer at 20 ms fires the same timeout path at once. The
    // account is already registered by then, so one logout follows.
    form->Timer(EN_ZOX_LOGIN_TIMER::Login)->start(20); // the 30 seconds pass
    ASSERT_TRUE(WaitFor([&] { return State() == kLoginIdle; }, 3000));
    EXPECT_EQ(boxes, (std::vector<std::string>{"Error: Load line data timeout, please try again later."}));
    ASSERT_TRUE(WaitFor([&] { return server.CountOf(kRegisterReq) >= 2; }, 2000));
    EXPECT_TRUE(WaitFor([&] { return Logouts() >= 1; }, 3000));
    QTest::qWait(100);
    EXPECT_EQ(Logouts(), 1u);
    EXPECT_TRUE(form->isVisible());
}

TEST_F(LoginEndToEnd, TimeLimitInAuthStepSendsNoLogout)
{
    server.Withhold(kAuthRsp);
    Start();
    // The time limit hits before registration completes here, so no logout is owed. The 300 ms
    // wait gives a wrong logout time to show up.
    ASSERT_TRUE(WaitFor([&] { return State() == kLoginAuthSent; }));
    form->Timer(EN_ZOX_LOGIN_TIMER::Login)->start(20);
    ASSERT_TRUE(WaitFor([&] { return State() == kLoginIdle; }, 3000));
    EXPECT_EQ(boxes, (std::vector<std::string>{"Error: User authentication timed out. Please try again later."}));
    QTest::qWait(300);
    EXPECT_EQ(Logouts(), 0u);
}

TEST_F(LoginEndToEnd, CancelDuringLoginAsks)
{
    server.Withhold(kGroupListReq);
    Start();
    ASSERT_TRUE(WaitFor([&] { return State() == kLoginGroups; }));
    // The first Esc is answered with Cancel and must leave the login in kLoginGroups. The second
    // is answered with Ok and ends it. Both questions are recorded in boxes.
    questionAnswer = kMsgBoxCancel;
    QTest::keyClick(form->Splash(), Qt::Key_Escape);
    EXPECT_EQ(State(), kLoginGroups);
    questionAnswer = kMsgBoxOk;
    QTest::keyClick(form->Splash(), Qt::Key_Escape);
    EXPECT_EQ(State(), kLoginIdle);
    EXPECT_EQ(boxes, (std::vector<std::string>{"Confirmation: Logging in. Are you sure you want to cancel?",
                                               "Confirmation: Logging in. Are you sure you want to cancel?"}));
    ASSERT_TRUE(WaitFor([&] { return server.CountOf(kRegisterReq) >= 2; }, 2000));
    EXPECT_TRUE(WaitFor([&] { return Logouts() >= 1; }, 3000));
    QTest::qWait(100);
    EXPECT_EQ(Logouts(), 1u);
    EXPECT_TRUE(form->isVisible());
    EXPECT_FALSE(closed);
}

TEST_F(LoginEndToEnd, UserStateNoticesUpdateTheCacheAndAreAnswered)
{
    Start();
    ASSERT_TRUE(WaitFor([&] { return State() == kLoginRunning; }));
    const Bytes notice = login.With([](CFakeLoginServer &s) {
        return s.MakeUserStateNotify("1003", 2, 3, 1, 0, {0, 0, 1, 0x2A}, 0x10, 0xFFFFFFFF);
    });
    server.Inject(notice);
    ASSERT_TRUE(WaitFor([&] { return server.CountOf(kUserStateReply) >= 1; }, 3000));
    // The reply is 20 bytes long. Offset 0 carries 0x77, the value g_nOwnUserId reached after
    // login. Offsets 8 and 12 carry 0xFFFFFFFF and 0x10, the last two arguments given to
    // MakeUserStateNotify.
    const Bytes reply = server.ReceivedWithCode(kUserStateReply)[0].bytes;
    ASSERT_EQ(reply.size(), 20u);
    EXPECT_EQ(CFakeLoginServer::GetU32(reply.data()), 0x77u);
    EXPECT_EQ(CFakeLoginServer::GetU32(reply.data() + 8), 0xFFFFFFFFu);
    EXPECT_EQ(CFakeLoginServer::GetU32(reply.data() + 12), 0x10u);
    // The states are written behind the answer, in the next pass of the writer.
    EXPECT_TRUE(WaitFor(
        [&] {
            return db.count("SELECT COUNT(*) FROM zox_system_user WHERE userNumber='1003' AND regState=2 AND "
                            "callState=3 AND vpState=1 AND callRef='0000012A'") == 1;
        },
        3000));
    // The same notice again: nothing written (no update line in the log), still answered.
    server.Inject(notice);
    ASSERT_TRUE(WaitFor([&] { return server.CountOf(kUserStateReply) >= 2; }, 3000));
    const std::string log = Log();
    // The line is written only when a notice changes the cache. The repeated identical notice is
    // still answered (the reply count reaches 2) but must not produce a second copy of this line.
    const std::string line = "login: user state notify received, 1003-2-0x3-0x1-0-0000012A.";
    const auto first = log.find(line);
    ASSERT_NE(first, std::string::npos);
    EXPECT_EQ(log.find(line, first + 1), std::string::npos);
}

} // namespace
