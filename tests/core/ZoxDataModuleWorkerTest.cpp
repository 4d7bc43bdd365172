// The cache's connection on its worker thread: the window's calls wait at most the
// statement limit, a database that does not answer opens the breaker, and a statement
// that the database holds is never cut: a write that commits late says so.
#include "tests/core/CacheTestFixture.h"

#include "core/Log.h"

#include <chrono>
#include <filesystem>
#include <csignal>
#include <fstream>
#include <functional>
#include <thread>
#include <utility>

namespace {

using WorkerClock = std::chrono::steady_clock;

double MsSince(WorkerClock::time_point since)
{
    return std::chrono::duration<double, std::milli>(WorkerClock::now() - since).count();
}

// Polls `condition` until it holds, at most 15 s (the worker reconnects on its own).
bool EventuallyTrue(const std::function<bool()> &condition)
{
    const auto end = WorkerClock::now() + std::chrono::seconds(15);
    while (!condition()) {
        if (WorkerClock::now() >= end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

// The fixture server's local socket (the console's default connection goes through
// one: no byte count tells a working statement from a stalled one there), asked of the
// server itself (a file left by an earlier run names a socket that may be gone), or
// empty.
// True once every thread of the process is stopped. SIGSTOP stops a process thread by
// thread: on a busy (virtual) machine a server thread that runs at that moment can still
// answer a statement before its own stop.
bool AllThreadsStopped(int pid)
{
    const std::filesystem::path tasks = "/proc/" + std::to_string(pid) + "/task";
    std::error_code ec;
    bool any = false;
    for (const auto &task : std::filesystem::directory_iterator(tasks, ec)) {
        std::ifstream stat(task.path() / "stat");
        std::string line;
        std::getline(stat, line);
        const std::size_t close = line.rfind(')');
        if (close == std::string::npos || close + 2 >= line.size())
            return false;
        const char state = line[close + 2];
        if (state != 'T' && state != 't')
            return false;
        any = true;
    }
    return any && !ec;
}

std::string FixtureSocket()
{
    return zoxtest::ServerSocketPath(zoxtest::FixtureConnectionString());
}

ST_ZOX_SYSTEM_USER StateOf(const std::string &number, uint32_t callState)
{
    ST_ZOX_SYSTEM_USER u;
    u.userNumber = number;
    u.displayName = "unit " + number;
    u.regState = 1;
    u.priority = 2;
    u.callState = callState;
    return u;
}

struct LateWrite {
    std::string operation;
    int result = 0;
};

// A data module on a scratch database reached through the fixture's local socket, with
// the window's statement limit unless a test names another.
class CacheWorker : public ::testing::Test {
protected:
    void SetUp() override
    {
        const std::string socket = FixtureSocket();
        if (socket.empty())
            GTEST_SKIP() << "the fixture's server has no local socket on this machine";
        local = "DRIVER={MySQL ODBC 8.0 Unicode Driver};SERVER=localhost;SOCKET=" + socket +
                ";DATABASE=" + db.name() + ";USER=zox_client;PASSWORD=5869.wxyz;OPTION=3;";
    }

    void Open(int limitMs)
    {
        service = std::make_unique<TNetTcpServiceForm>(local);
        service->SetStatementLimit(limitMs);
        ASSERT_TRUE(service->StartWorker());
        ASSERT_EQ(0, service->ConnectDatabase());
        dm = std::make_unique<TZoxDataModule>(service.get());
        ASSERT_EQ(0, dm->AttachResult());
        dm->SetLateWritesListener([this](const std::string &op, int rc) { late.push_back({op, rc}); });
        ASSERT_EQ(0, dm->InsertSystemUsers({StateOf("1", 0), StateOf("2", 0)}));
    }

    zoxtest::ScratchDatabase db;
    std::string local;
    std::unique_ptr<TNetTcpServiceForm> service;
    std::unique_ptr<TZoxDataModule> dm;
    std::vector<LateWrite> late;
};

// A write that the database holds (another client's table lock) for longer than the
// limit: the call fails at the limit, the breaker opens and every call fails at once;
// the write is not cut, and once the lock goes it commits, the module hears that it did,
// and the breaker closes by itself. With a limit longer than the hold it simply succeeds.
TEST_F(CacheWorker, AHeldWriteIsNeverCutAndALateCommitIsReported)
{
    struct Case {
        int limitMs;
        int holdMs;
        bool late;
    };
    for (const Case c : {Case {TNetTcpServiceForm::kWindowStatementLimitMs, 700, true}, Case {2500, 700, false}}) {
        SCOPED_TRACE(c.limitMs);
        late.clear();
        ASSERT_NO_FATAL_FAILURE(Open(c.limitMs));
        auto lock = std::make_unique<zoxtest::HeldTableLock>(db.connectionString(), "zox_system_user WRITE");
        // The hold ends while the statement waits (a real slow database, not a gone one).
        std::thread unlock([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(c.holdMs));
            lock->Unlock();
        });
        const auto start = WorkerClock::now();
        const int rc = dm->UpdateUserState(StateOf("1", 7));
        const double waited = MsSince(start);
        if (c.late) {
            EXPECT_EQ(-1, rc);
            EXPECT_LT(waited, c.limitMs + 250.0) << "the window waited past the limit";
            EXPECT_TRUE(service->IsBreakerOpen());
            const auto refused = WorkerClock::now();
            std::string name;
            EXPECT_EQ(-1, dm->GetDisplayName("2", name));
            EXPECT_LT(MsSince(refused), 50.0) << "a call with the breaker open waits for nothing";
        } else {
            EXPECT_EQ(0, rc);
            EXPECT_GE(waited, c.holdMs - 50.0) << "the hold did not hold the statement";
        }
        unlock.join();
        ASSERT_TRUE(EventuallyTrue([&] { return !service->IsBreakerOpen(); }));
        dm->LandLateOutcomes();
        EXPECT_EQ(7, db.count("SELECT callState FROM zox_system_user WHERE userNumber='1'")) << "not committed";
        if (c.late) {
            ASSERT_EQ(1u, late.size());
            EXPECT_EQ("UpdateUserState", late[0].operation);
            EXPECT_EQ(0, late[0].result) << "a late commit still reported failed";
        } else {
            EXPECT_TRUE(late.empty());
        }
        EXPECT_EQ(1, dm->CountAvailableUsers()) << "the next call works";
        dm.reset();
        service.reset();
    }
}

// Kept user states go with the next statement, whatever it is: a read whose wait ended
// while the database held them still writes them, and the module takes them as written
// (no longer kept, the written listener told) when the late job ends; a state kept
// meanwhile for the same user is not taken for written.
TEST_F(CacheWorker, KeptStatesWrittenByALateJobLeaveTheKeptOnes)
{
    ASSERT_NO_FATAL_FAILURE(Open(TNetTcpServiceForm::kWindowStatementLimitMs));
    std::vector<std::string> written;
    dm->SetStatesWrittenListener([&](const std::vector<std::string> &w, const std::vector<std::string> &) {
        written.insert(written.end(), w.begin(), w.end());
    });
    ST_ZOX_SYSTEM_USER row;
    ASSERT_EQ(0, dm->GetUserRow("1", row));
    dm->QueueUserState(StateOf("1", 3));
    dm->QueueUserState(StateOf("2", 4));
    {
        zoxtest::HeldTableLock lock(db.connectionString(), "zox_system_user WRITE");
        EXPECT_EQ(-1, dm->CountAvailableUsers());
        EXPECT_TRUE(service->IsBreakerOpen());
        EXPECT_EQ(2u, dm->KeptUserStates()) << "kept until the late job tells";
        dm->QueueUserState(StateOf("2", 5)); // a later notice of user 2
    }
    ASSERT_TRUE(EventuallyTrue([&] { return !service->IsBreakerOpen(); }));
    dm->LandLateOutcomes();
    EXPECT_EQ(std::vector<std::string>({"1", "2"}), written);
    EXPECT_EQ(1u, dm->KeptUserStates()) << "user 2's later state is still to be written";
    EXPECT_EQ(3, db.count("SELECT callState FROM zox_system_user WHERE userNumber='1'"));
    EXPECT_TRUE(late.empty()) << "a late read is no late write";
    ASSERT_EQ(0, dm->FlushUserStates());
    EXPECT_EQ(5, db.count("SELECT callState FROM zox_system_user WHERE userNumber='2'"));
}

// A paused server (SIGSTOP): the call fails within its limit and opens the breaker;
// after the continue the worker finds the server again by itself and the breaker closes
// with no call asking.
TEST(CacheWorkerPausedServer, TheBreakerOpensWithinTheLimitAndClosesAfterTheContinue)
{
    zoxtest::PrivateMariaDb server;
    ASSERT_GT(server.pid(), 0);
    TNetTcpServiceForm service(server.connectionString());
    service.SetStatementLimit(TNetTcpServiceForm::kWindowStatementLimitMs);
    ASSERT_TRUE(service.StartWorker());
    ASSERT_EQ(0, service.ConnectDatabase());
    TZoxDataModule dm(&service);
    ASSERT_EQ(0, dm.DeleteSystemLines());

    ASSERT_EQ(0, ::kill(server.pid(), SIGSTOP));
    ASSERT_TRUE(EventuallyTrue([&] { return AllThreadsStopped(server.pid()); }));
    const auto start = WorkerClock::now();
    EXPECT_EQ(-1, dm.CountAvailableUsers());
    EXPECT_LT(MsSince(start), TNetTcpServiceForm::kWindowStatementLimitMs + 250.0);
    EXPECT_TRUE(service.IsBreakerOpen());
    EXPECT_EQ(-1, dm.DeleteSystemLines());
    ASSERT_EQ(0, ::kill(server.pid(), SIGCONT));

    EXPECT_TRUE(EventuallyTrue([&] { return !service.IsBreakerOpen(); }));
    EXPECT_EQ(0, dm.CountAvailableUsers());
}

} // namespace
