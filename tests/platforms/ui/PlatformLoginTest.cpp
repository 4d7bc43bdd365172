// A real console login with both platform links on, against the fake dispatch server,
// a fake user platform and a fake vehicle platform on loopback: the platform steps
// store the users' names and the vehicles, the device states reach the vehicle users,
// and a platform that goes down leaves the last tables as they were.
#include "core/LoginSession.h"
#include "tests/support/ConsoleLoginTest.h"
#include "tests/support/FakePlatforms.h"
#include "tests/support/UiApp.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>

using namespace zoxtest;

namespace {

class PlatformLogin : public ConsoleLoginTest {
protected:
    void SetUp() override
    {
        uiApp();
        ASSERT_NO_FATAL_FAILURE(ConsoleLoginTest::SetUp());
        login.With([](CFakeLoginServer &s) {
            s.groups = {{1, "North", "9001"}};
            for (const char *n : {"5001", "5002", "6001", "6002", "7000"}) {
                FakeUser u;
                u.number = n;
                u.name = std::string("Server ") + n;
                u.groups = {1};
                s.users.push_back(u);
            }
        });
        cms.With([](FakeCmsData &d) {
            d.account = "fleet ops";
            d.password = "pa&ss";
            d.companies = {{1, 0, "Fleet"}, {2, 1, "Depot"}};
            d.vehicles = {{10, 2, "5001", {{"DEV-1", 4, "1,2,3,4", 1}}}, {11, 2, "5002", {{"DEV-2", 1, "1", 0}}}};
        });
        uap.With([](FakeUapData &d) {
            d.users = {{"6001", "Alice Example", "Patrol"}, {"6002", "Bob Example", "Patrol"}};
        });
        ASSERT_TRUE(cms.server.Start());
        ASSERT_TRUE(uap.server.Start());
        dir.write("data/cmsserver.ini", "[WebServer]\nweburl=" + cms.server.Url() +
                                            "\naccount=fleet ops\npassword=pa&ss\n[MediaServer]\nip=127.0.0.1\n");
        dir.write("data/uapapi.ini", "[UAP]\nBaseUrl=" + uap.server.Url() + "\nAppId=zox\nSecret=k\n");
        uap.With([](FakeUapData &d) {
            d.appId = "zox";
            d.secret = "k";
        });
    }

    void StartWithPlatforms(int heartbeatSeconds = 12)
    {
        StartConsole("[System]\nServerIpAddr=127.0.0.2\nLocalIpAddr=127.0.0.1\nLocalRegIpAddr=127.0.0.1\n"
                     "[Security]\nAutoLogin=1\nLoginUsername=8001\nLoginPassword=1234\nHeartbeat=0\n"
                     "HBInterval=" + std::to_string(heartbeatSeconds) +
                     "\n[Debug]\nWriteLogFile=1\n[Extend]\nCmsEnabled=1\nUapEnabled=1\n");
    }

    // The longest time between two heartbeats the server received from `from` on.
    double LongestHeartbeatGap(std::chrono::steady_clock::time_point from) const
    {
        double longest = 0;
        std::chrono::steady_clock::time_point last = from;
        for (const ReceivedDatagram &d : server.ReceivedWithCode(kHeartbeatRequest)) {
            if (d.at < from)
                continue;
            longest = std::max(longest, std::chrono::duration<double>(d.at - last).count());
            last = d.at;
        }
        return std::max(longest, std::chrono::duration<double>(std::chrono::steady_clock::now() - last).count());
    }

    static constexpr uint32_t kRegisterRequest = 0x50010001;
    static constexpr uint32_t kHeartbeatRequest = 0x50010005;

    long long Count(const std::string &sql) const { return db.count(sql); }
    std::string Log() const { return dir.read("log/log.txt"); }

    FakeCmsPlatform cms;
    FakeUapPlatform uap;
};

} // namespace

TEST_F(PlatformLogin, VehiclesBecomeUsersWithTheirStatesAndSurviveThePlatformGoingDown)
{
    StartWithPlatforms();
    ASSERT_TRUE(WaitFor([&] { return form->Session().GetLoginState() == kLoginRunning; }));
    EXPECT_TRUE(boxes.empty());

    // The users' names from the user platform, the vehicles typed as vehicle users.
    EXPECT_EQ(1, Count("SELECT COUNT(*) FROM zox_system_user WHERE userNumber='6001' AND displayName='Alice Example'"));
    EXPECT_EQ(1, Count("SELECT COUNT(*) FROM zox_system_user WHERE userNumber='7000' AND displayName='Server 7000'"));
    EXPECT_EQ(2, Count("SELECT COUNT(*) FROM zox_system_user WHERE userType=1"));
    EXPECT_EQ(2, Count("SELECT COUNT(*) FROM cms_vehicle"));
    EXPECT_EQ(1, Count("SELECT COUNT(*) FROM cms_company WHERE id=1 AND child=1"));
    // The device states, applied whenever they arrive.
    ASSERT_TRUE(WaitFor([&] {
        return Count("SELECT COUNT(*) FROM cms_vehicle WHERE did='DEV-1' AND status=1") == 1 &&
               Count("SELECT regState FROM zox_system_user WHERE userNumber='5001'") == 1 &&
               Count("SELECT regState FROM zox_system_user WHERE userNumber='5002'") == 0;
    }));

    // A poll in the running state: the changed states reach the users.
    cms.With([](FakeCmsData &d) { d.vehicles[1].devices[0].online = 1; });
    form->Session().OnCmsPollTimerOut();
    ASSERT_TRUE(WaitFor([&] { return Count("SELECT regState FROM zox_system_user WHERE userNumber='5002'") == 1; }));

    // The platforms go down: the next poll fails and the tables stay as they were.
    cms.server.Stop();
    uap.server.Stop();
    form->Session().OnCmsPollTimerOut();
    ASSERT_TRUE(WaitFor([&] { return Log().find("cms-api:: query device status failed") != std::string::npos; }));
    for (int i = 0; i < 20; ++i)
        QApplication::processEvents(QEventLoop::AllEvents, 10);
    EXPECT_EQ(2, Count("SELECT COUNT(*) FROM cms_vehicle"));
    EXPECT_EQ(2, Count("SELECT COUNT(*) FROM uap_voip_user"));
    EXPECT_EQ(2, Count("SELECT COUNT(*) FROM zox_system_user WHERE userType=1"));
    EXPECT_EQ(1, Count("SELECT regState FROM zox_system_user WHERE userNumber='5001'"));
    EXPECT_EQ(1, Count("SELECT regState FROM zox_system_user WHERE userNumber='5002'"));
    EXPECT_EQ(kLoginRunning, form->Session().GetLoginState());
}

// The user platform down: its first page fails, the fetch ends at once and the login
// goes on without the platform's names, keeping the last run's table.
TEST_F(PlatformLogin, AnUnreachableUserPlatformLetsTheLoginGoOnWithoutItsNames)
{
    uap.server.Stop();
    db.exec("INSERT INTO uap_voip_user(voip_num, user_name) VALUES('6001', 'From the last run')");
    StartWithPlatforms();
    ASSERT_TRUE(WaitFor([&] { return form->Session().GetLoginState() == kLoginRunning; }));
    EXPECT_TRUE(boxes.empty());
    EXPECT_NE(std::string::npos, Log().find("uap-api:: get voip users failed at the first page")) << Log();
    EXPECT_EQ(1, Count("SELECT COUNT(*) FROM zox_system_user WHERE userNumber='6001' AND displayName='Server 6001'"));
    EXPECT_EQ(1, Count("SELECT COUNT(*) FROM uap_voip_user WHERE user_name='From the last run'"));
    // The vehicle platform's step still ran.
    EXPECT_EQ(2, Count("SELECT COUNT(*) FROM zox_system_user WHERE userType=1"));
}

// Large replies: thousands of vehicles (a reply of about a megabyte) and platform users
// at login, then in the running state a device-status reply that turns every vehicle
// online. The rows are written off the window's thread or in short slices, so the
// heartbeat (every second) keeps its beat throughout, and every row arrives.
TEST_F(PlatformLogin, LargeRepliesKeepTheHeartbeatGoingAndWriteEveryRow)
{
    constexpr int kVehicles = 20000;
    auto number = [](int i) { return std::to_string(700000 + i); };
    login.With([&](CFakeLoginServer &s) {
        for (int i = 0; i < kVehicles; ++i) {
            FakeUser u;
            u.number = number(i);
            u.name = "Truck " + std::to_string(i);
            u.groups = {1};
            s.users.push_back(u);
        }
    });
    cms.With([&](FakeCmsData &d) {
        d.vehicles.clear();
        for (int i = 0; i < kVehicles; ++i)
            d.vehicles.push_back({i + 1, 2, number(i), {{"D" + std::to_string(i), 4, "1,2,3,4", 0}}});
    });
    uap.With([&](FakeUapData &d) {
        d.users.clear();
        for (int i = 0; i < kVehicles; ++i)
            d.users.push_back({number(i), "Driver " + std::to_string(i), "Fleet"});
    });
    StartWithPlatforms(1);
    ASSERT_TRUE(WaitFor([&] { return form->Session().GetLoginState() == kLoginRunning; }, 120000));
    EXPECT_TRUE(boxes.empty());
    ASSERT_TRUE(WaitFor([&] { return Count("SELECT COUNT(*) FROM zox_system_user WHERE userType=1") == kVehicles; },
                        60000));
    EXPECT_EQ(kVehicles, Count("SELECT COUNT(*) FROM cms_vehicle"));
    EXPECT_EQ(kVehicles, Count("SELECT COUNT(*) FROM uap_voip_user"));
    EXPECT_EQ(kVehicles, Count("SELECT COUNT(*) FROM zox_system_user WHERE displayName LIKE 'Driver %'"));

    // The running state: every device comes online with one poll.
    cms.With([](FakeCmsData &d) {
        for (FakeCmsVehicle &v : d.vehicles)
            v.devices[0].online = 1;
    });
    form->Session().OnCmsPollTimerOut();
    ASSERT_TRUE(WaitFor(
        [&] {
            return Count("SELECT COUNT(*) FROM zox_system_user WHERE userType=1 AND regState=1") == kVehicles &&
                   Count("SELECT COUNT(*) FROM cms_vehicle WHERE status=1") == kVehicles;
        },
        60000));
    // Three beats at least (a fast machine is done in two seconds) and one after the last
    // write, then the gaps: every heartbeat since the console registered on its 1 s beat
    // (the limit leaves room for a busy test machine; rows written one at a time on the
    // window's thread held it for tens of seconds).
    const auto written = std::chrono::steady_clock::now();
    ASSERT_TRUE(WaitFor(
        [&] {
            const auto beats = server.ReceivedWithCode(kHeartbeatRequest);
            return beats.size() >= 3 && beats.back().at > written;
        },
        8000));
    const std::vector<ReceivedDatagram> registered = server.ReceivedWithCode(kRegisterRequest);
    ASSERT_FALSE(registered.empty());
#if defined(__SANITIZE_ADDRESS__)
    // The sanitizer's build runs the window's slices several times slower beside other
    // instrumented tests; the bound of the plain build is the one that holds the goal.
    constexpr double kGapLimit = 3.0;
#else
    constexpr double kGapLimit = 2.0;
#endif
    EXPECT_LE(LongestHeartbeatGap(registered.front().at), kGapLimit);
    EXPECT_EQ(kLoginRunning, form->Session().GetLoginState());
}
