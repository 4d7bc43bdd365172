// A database that stops answering while the console runs, through the real link: the
// whole console logged in (login window, main window, network layer, cache) on a
// database behind a relay that freezes as a paused server does. Meanwhile the server
// sends a state notice every 100 ms and a voice call every 2 s: the calls ring, the
// notices are answered and the heartbeat keeps its beat; after the thaw the cache holds
// every state that the console acknowledged.
#include "MainFormFixture.h"

#include <algorithm>
#include <atomic>
#include <map>
#include <mutex>
#include <thread>

#include "core/NetTcpServiceForm.h"
#include "core/ZoxDataModule.h"
#include "core/ZoxLoginCache.h"
#include "dispatch/CallMessages.h"
#include "tests/support/CallJunk.h"
#include "tests/support/ConsoleLoginTest.h"
#include "tests/support/FreezingDbProxy.h"

using namespace zoxtest;
using Clock = std::chrono::steady_clock;

namespace {

constexpr uint32_t kHeartbeatRequest = 0x50010005;
constexpr uint32_t kUserStateReply = 0x50030002;
constexpr int kUsers = 10;

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

class DatabaseFreeze : public ConsoleLoginTest {
protected:
    void SetUp() override
    {
        MainTestApp();
        setenv("ZOX_MEDIA_AUDIO", "none", 1);
        ASSERT_NO_FATAL_FAILURE(ConsoleLoginTest::SetUp());
        ASSERT_TRUE(proxy.Ok());
        SetZoxConnectionString(proxy.Route(db.connectionString()));
        AddDrivers(kUsers);
        ASSERT_NO_FATAL_FAILURE(StartConsole(AutoLoginConfig("HBInterval=1\n[Debug]\nWriteLogFile=1\n")));
        ASSERT_TRUE(WaitFor([&] { return form->IsRunning(); }));
        ASSERT_NE(ZoxCacheService(), nullptr);
        ASSERT_TRUE(ZoxCacheService()->HasWorker());
    }

    FreezingDbProxy proxy {db.connectionString()};
};

} // namespace

TEST_F(DatabaseFreeze, CallsRingAndNoticesAreAnsweredWhileTheDatabaseSleeps)
{
    constexpr int kFreezeMs = 5000;
    std::mutex lock;
    std::map<uint32_t, Clock::time_point> sentAt; // notices and setups by their reference
    std::map<uint32_t, std::pair<std::string, uint32_t>> noticeState; // reference -> user, call state
    std::vector<uint32_t> setups;
    std::atomic<bool> done {false};

    proxy.Freeze();
    const Clock::time_point start = Clock::now();
    // The server's side on a thread of its own: the window's thread must not set its pace.
    std::thread sender([&] {
        for (int i = 0; i * 100 < kFreezeMs; ++i) {
            std::this_thread::sleep_until(start + std::chrono::milliseconds(i * 100));
            const uint32_t ref = 0x7000 + uint32_t(i);
            const std::string number = std::to_string(3001 + i % kUsers);
            const uint32_t call = 0x100 + uint32_t(i);
            const Bytes notice = login.With([&](CFakeLoginServer &s) {
                return s.MakeUserStateNotify(number, 1, call, 0, 0, {0, 0, 0, 0}, ref);
            });
            {
                std::lock_guard<std::mutex> l(lock);
                sentAt[ref] = Clock::now();
                noticeState[ref] = {number, call};
            }
            server.Inject(notice);
            if (i % 20 == 0) {
                const uint32_t setupRef = 0x9000 + uint32_t(i);
                {
                    std::lock_guard<std::mutex> l(lock);
                    sentAt[setupRef] = Clock::now();
                    setups.push_back(setupRef);
                }
                server.Inject(SetupRequestTo("5000", setupRef, "3001", 40000));
            }
        }
        done = true;
    });
    // Each call that rang is released by the server, as its caller hung up.
    std::size_t releasedUpTo = 0;
    WaitFor([&] {
        const auto rings = server.ReceivedWithCode(zox::call::kSetupResponse);
        for (; releasedUpTo < rings.size(); ++releasedUpTo) {
            const Bytes &d = rings[releasedUpTo].bytes;
            if (d.size() >= 20 && d[16] == 1)
                server.Inject(ReleaseRequestTo("5000", 0x00990001, uint32_t(d[10]) << 8 | d[11]));
        }
        return done.load() && Clock::now() > start + std::chrono::milliseconds(kFreezeMs + 1000);
    }, kFreezeMs + 10000);
    sender.join();
    EXPECT_TRUE(ZoxCacheService()->IsBreakerOpen());

    // Every call rang within a second (the window's thread waited on the database at
    // most once, for the connection's limit; without it, for the whole freeze).
    std::map<uint32_t, Clock::time_point> answered;
    for (const auto &d : server.ReceivedWithCode(zox::call::kSetupResponse))
        if (d.bytes.size() >= 20 && d.bytes[16] == 1)
            answered.emplace(CFakeLoginServer::GetU32(d.bytes.data() + 12), d.at);
    for (uint32_t ref : setups) {
        ASSERT_TRUE(answered.count(ref)) << "setup " << ref << " did not ring";
        EXPECT_LE(Seconds(answered[ref] - sentAt[ref]), 1.0) << "setup " << ref;
    }
    // Every notice answered within a second.
    std::map<uint32_t, Clock::time_point> replies;
    for (const auto &d : server.ReceivedWithCode(kUserStateReply))
        if (d.bytes.size() >= 16)
            replies.emplace(CFakeLoginServer::GetU32(d.bytes.data() + 12), d.at);
    std::map<std::string, uint32_t> acknowledged; // user -> the latest state answered
    for (const auto &[ref, state] : noticeState) {
        ASSERT_TRUE(replies.count(ref)) << "notice " << ref << " unanswered";
        EXPECT_LE(Seconds(replies[ref] - sentAt[ref]), 1.0) << "notice " << ref;
        acknowledged[state.first] = state.second;
    }
    // The heartbeat on its 1 s beat (the bound leaves room for a busy test machine).
    double longest = 0;
    Clock::time_point last = start;
    for (const ReceivedDatagram &d : server.ReceivedWithCode(kHeartbeatRequest))
        if (d.at > start && d.at < start + std::chrono::milliseconds(kFreezeMs)) {
            longest = std::max(longest, Seconds(d.at - last));
            last = d.at;
        }
    EXPECT_LE(longest, 2.0);

    // The thaw: every acknowledged state reaches the cache, and the cache works again.
    proxy.Thaw();
    const auto stored = [&] {
        for (const auto &[number, call] : acknowledged)
            if (db.count("SELECT COUNT(*) FROM zox_system_user WHERE userNumber='" + number +
                         "' AND regState=1 AND callState=" + std::to_string(call)) != 1)
                return false;
        return true;
    };
    EXPECT_TRUE(WaitFor(stored, 15000));
    EXPECT_EQ(acknowledged.size(), std::size_t(kUsers));
    EXPECT_FALSE(ZoxCacheService()->IsBreakerOpen());
    EXPECT_TRUE(form->IsRunning());
    // The window's own reads work again, through the old link if the probe found it
    // alive once the relay thawed or through a new one (which of the two depends on
    // where the freeze caught the driver's time limits; the reconnect's log lines are
    // the cache's own tests').
    ST_ZOX_SYSTEM_USER user;
    EXPECT_TRUE(WaitFor([&] { return g_pZoxDataModule->GetSystemUser("3001", user) == 0; }, 10000));
    EXPECT_EQ(user.userNumber, "3001");
}
