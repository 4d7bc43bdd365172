// The login core without a window: its start-up and shut-down duties with stand-in
// services, and the session's events reaching whoever subscribes.
#include "core/LoginCore.h"
#include "core/Log.h"
#include "core/SystemConfig.h"
#include "host/MessageNumbers.h"
#include "host/WindowMessage.h"
#include "tests/support/ConsoleEnv.h"
#include "tests/support/LoginFakes.h"
#include "tests/support/TempDir.h"

#include <QTimer>
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

using namespace zoxtest;
using namespace std::chrono_literals;

namespace {

struct Services {
    int netResult = 0;
    int netStops = 0, mediaExits = 0, links = 0;
    std::vector<std::string> journal;
    std::vector<uint32_t> subscribed;

    ST_ZOX_LOGIN_SERVICES Make()
    {
        ST_ZOX_LOGIN_SERVICES s;
        s.netStart = [this] { return netResult; };
        s.netStop = [this] {
            ++netStops;
            journal.push_back("netStop");
        };
        s.mediaInit = [] { return 0; };
        s.mediaExit = [this] {
            ++mediaExits;
            journal.push_back("mediaExit");
        };
        s.subscribe = [this](uint32_t m, QObject *) {
            subscribed.push_back(m);
            return 0;
        };
        s.sendUdp = [](const uint8_t *, std::size_t n) { return int(n); };
        s.sleepMs = [](int) {};
        return s;
    }
};

class LoginCoreTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        CoreApp();
        cwd = std::make_unique<ScopedCwd>(dir.path());
    }
    void Config(const std::string &ini) { dir.write("data/zoxcfg.ini", ini); }

    TempDir dir;
    std::unique_ptr<ScopedCwd> cwd;
    Services services;
};

// Nothing of the start waits for a window: with no view the first tick still reports
// the initialisation error and asks for the close, in that order, and the shut-down
// stops the network before the media libraries, once.
TEST_F(LoginCoreTest, RunsWithoutAWindow)
{
    Config("[Debug]\nWriteLogFile=0\n[Extend]\nCmsEnabled=1\n");
    ASSERT_EQ(g_pSystemConfig, nullptr);
    CLoginCore core(services.Make());
    EXPECT_EQ(g_pLoginCore, &core);
    EXPECT_TRUE(core.IsInitialised());
    EXPECT_EQ(services.subscribed, (std::vector<uint32_t>{WM_NET_LOGIN, WM_NET_NOTIFY}));
    std::vector<std::string> events;
    QObject::connect(&core.Session(), &CLoginSession::errorReported, &core,
                     [&](const std::string &text) { events.push_back("box: " + text); });
    QObject::connect(&core.Session(), &CLoginSession::loginWindowClosing, &core,
                     [&] { events.push_back("close"); });
    // No vehicle link can be made with these services: its start result is not 0.
    core.CreateServices();
    core.StartFirstTick();
    ASSERT_TRUE(PumpUntil([&] { return events.size() >= 2; }, 5s));
    EXPECT_EQ(events, (std::vector<std::string>{"box: Platform interface module init failed. Please close it.", "close"}));
    EXPECT_FALSE(core.Timer(EN_ZOX_LOGIN_TIMER::Login)->isActive());
    core.Shutdown();
    core.Shutdown();
    EXPECT_EQ(services.journal, (std::vector<std::string>{"netStop", "mediaExit"}));
    EXPECT_EQ(g_pSystemConfig, nullptr);
}

// The start opens the log with the build's version line; the shut-down frees the cache,
// the vehicle link and the user link in that order, then stops the network before the
// media libraries, and frees the configuration and closes the log only after both.
TEST_F(LoginCoreTest, StartsWithTheVersionLineAndShutsDownInOrder)
{
    Config("[Debug]\nWriteLogFile=1\n[Extend]\nCmsEnabled=1\nUapEnabled=1\n");
    std::vector<std::string> &journal = services.journal;
    struct Cache : FakeCache {
        std::vector<std::string> *journal = nullptr;
        ~Cache() override { journal->push_back("cache"); }
    };
    struct Link : ILoginPlatformLink {
        std::vector<std::string> *journal;
        std::string name;
        Link(std::vector<std::string> *j, std::string n) : journal(j), name(std::move(n)) {}
        ~Link() override { journal->push_back(name); }
        bool IsFetched() const override { return false; }
        int StartSync() override { return 0; }
        int SyncToDatabase() override { return 0; }
    };
    ST_ZOX_LOGIN_SERVICES s = services.Make();
    s.createCache = [&]() -> std::unique_ptr<ILoginCache> {
        auto cache = std::make_unique<Cache>();
        cache->journal = &journal;
        return cache;
    };
    s.createCmsLink = [&](int &result) -> std::unique_ptr<ILoginPlatformLink> {
        result = 0;
        return std::make_unique<Link>(&journal, "vehicle link");
    };
    s.createUapLink = [&](int &result) -> std::unique_ptr<ILoginPlatformLink> {
        result = 0;
        return std::make_unique<Link>(&journal, "user link");
    };
    // What is still there when the network and the media libraries stop.
    auto stillThere = [&](const std::string &what) {
        journal.push_back(what + (g_pSystemConfig ? " with configuration" : "") + (IsLogOpen() ? " with log" : ""));
    };
    s.netStop = [&] { stillThere("netStop"); };
    s.mediaExit = [&] { stillThere("mediaExit"); };
    {
        CLoginCore core(s);
        core.CreateServices();
        const std::string log = dir.read("log/log.txt");
        const std::string first = log.substr(0, log.find('\n') + 1);
        EXPECT_EQ(first.substr(first.find(">>")), ">>version: V2.00.201208.EN\n");
    }
    EXPECT_EQ(journal, (std::vector<std::string>{"cache", "vehicle link", "user link",
                                                 "netStop with configuration with log",
                                                 "mediaExit with configuration with log"}));
    EXPECT_EQ(g_pSystemConfig, nullptr);
    EXPECT_FALSE(IsLogOpen());
}

// The platform links' results are posted to the core (not to a window) and reach the
// session: a vehicle-status result is written through the vehicle link in any state.
TEST_F(LoginCoreTest, PlatformResultsArePostedToTheCore)
{
    Config("[Debug]\nWriteLogFile=0\n[Extend]\nCmsEnabled=1\n");
    struct Link : ILoginPlatformLink {
        int *applied;
        explicit Link(int *a) : applied(a) {}
        bool IsFetched() const override { return false; }
        int StartSync() override { return 0; }
        int SyncToDatabase() override { return 0; }
        int ApplyDeviceStatus() override { return ++*applied; }
    };
    int applied = 0;
    ST_ZOX_LOGIN_SERVICES s = services.Make();
    s.createCmsLink = [&](int &result) -> std::unique_ptr<ILoginPlatformLink> {
        result = 0;
        return std::make_unique<Link>(&applied);
    };
    CLoginCore core(s);
    core.CreateServices();
    PostWindowMessage(g_pLoginCore, WM_CMS_STATUS_READY, uintptr_t(0), intptr_t(0));
    ASSERT_TRUE(PumpUntil([&] { return applied == 1; }, 5s));
}

} // namespace
