// The user states of the notices, written behind: the rows in memory that the notices
// are compared with, the states kept until written, and what every other statement of
// the data module sees of them.
#include "tests/core/CacheTestFixture.h"
#include "tests/support/ConsoleEnv.h"
#include "tests/support/FreezingDbProxy.h"
#include "tests/support/TempDir.h"

#include "core/Log.h"
#include "core/ZoxLoginCache.h"

#include <algorithm>
#include <chrono>
#include <map>

namespace {

ST_ZOX_SYSTEM_USER State(const std::string &number, uint8_t regState, uint32_t callState, const std::string &callRef,
                         uint32_t vpState = 0, uint8_t dcFlag = 0)
{
    ST_ZOX_SYSTEM_USER u;
    u.userNumber = number;
    u.regState = regState;
    u.callState = callState;
    u.callRef = callRef;
    u.vpState = vpState;
    u.dcFlag = dcFlag;
    return u;
}

long long CountWhere(const zoxtest::ScratchDatabase &db, const std::string &where)
{
    return db.count("SELECT COUNT(*) FROM zox_system_user WHERE " + where);
}

} // namespace

// A kept state is the user's row at once for the notices, and in the table before any
// later statement of the module runs: every reader sees it.
TEST_F(CacheTest, KeptStatesAreSeenByTheNextStatementOfEveryKind)
{
    struct Reader {
        const char *name;
        std::function<bool(TZoxDataModule &)> seesState; // the state of user 2 below
    } readers[] = {
        {"GetSystemUser",
         [](TZoxDataModule &m) {
             ST_ZOX_SYSTEM_USER u;
             return m.GetSystemUser("2", u) == 0 && u.callState == 0x10001 && u.callRef == "0000002A";
         }},
        {"GetSystemUsers",
         [](TZoxDataModule &m) {
             std::vector<ST_ZOX_SYSTEM_USER> all;
             return m.GetSystemUsers(all) == 0 && all.size() == 3 && all[1].callState == 0x10001;
         }},
        {"CountAvailableUsers", [](TZoxDataModule &m) { return m.CountAvailableUsers() == 2; }},
        {"GetUsersByCallRef",
         [](TZoxDataModule &m) {
             std::vector<ST_ZOX_SYSTEM_USER> in;
             return m.GetUsersByCallRef("0000002A", in) == 0 && in.size() == 1;
         }},
        {"GetBusyCallRefs",
         [](TZoxDataModule &m) {
             std::vector<std::string> refs;
             return m.GetBusyCallRefs(refs) == 0 && refs == std::vector<std::string>{"0000002A"};
         }},
        {"a write of another table", [](TZoxDataModule &m) { return m.ResetCameraStatus() == 0; }},
    };
    for (const Reader &r : readers) {
        SCOPED_TRACE(r.name);
        ASSERT_EQ(0, dm->DeleteSystemUsers());
        ASSERT_EQ(0, dm->InsertSystemUsers({User("1"), User("2", "two"), User("3")}));

        dm->QueueUserState(State("2", 1, 0x10001, "0000002A", 0x10000001, 9));
        ST_ZOX_SYSTEM_USER row;
        ASSERT_EQ(0, dm->GetUserRow("2", row));
        EXPECT_EQ(0x10001u, row.callState);
        EXPECT_EQ("two", row.displayName) << "the rest of the row stays";
        EXPECT_EQ(0, CountWhere(*db, "callState<>0")) << "not written yet";

        EXPECT_TRUE(r.seesState(*dm));
        EXPECT_EQ(0u, dm->KeptUserStates());
        EXPECT_EQ(1, CountWhere(*db, "userNumber='2' AND regState=1 AND callState=65537 AND vpState=268435457"
                                     " AND dcFlag=9 AND callRef='0000002A' AND displayName='two'"));
    }
}

// Later states of one user replace earlier ones still kept; one write holds the latest
// of each user, and users without a state keep theirs.
TEST_F(CacheTest, KeptStatesAreTheLatestPerUser)
{
    std::vector<ST_ZOX_SYSTEM_USER> users;
    for (int i = 0; i < 300; ++i) // more than one chunk of the statement
        users.push_back(User(std::to_string(1000 + i)));
    ASSERT_EQ(0, dm->InsertSystemUsers(users));
    for (int round = 0; round < 3; ++round)
        for (int i = 0; i < 299; ++i)
            dm->QueueUserState(State(std::to_string(1000 + i), uint8_t(round), uint32_t(round * 1000 + i), "00000001"));
    EXPECT_EQ(299u, dm->KeptUserStates());
    ASSERT_EQ(0, dm->FlushUserStates());
    EXPECT_EQ(299, CountWhere(*db, "regState=2 AND callState=2000+CAST(userNumber AS UNSIGNED)-1000"));
    EXPECT_EQ(1, CountWhere(*db, "userNumber='1299' AND regState=1 AND callState=0"));
    EXPECT_EQ(300, CountWhere(*db, "1")) << "no row added";
}

// Deleting the users forgets their rows and kept states: a notice for a user of the
// old download finds no row, and a new download is compared as it was stored.
TEST_F(CacheTest, DeletingTheUsersForgetsTheirRows)
{
    ASSERT_EQ(0, dm->InsertSystemUsers({User("1"), User("2")}));
    dm->QueueUserState(State("1", 3, 7, "00000007"));
    ASSERT_EQ(0, dm->ClearAll());
    EXPECT_EQ(0u, dm->KeptUserStates());
    ST_ZOX_SYSTEM_USER row;
    EXPECT_EQ(-2, dm->GetUserRow("1", row));
    ASSERT_EQ(0, dm->InsertSystemUsers({User("1", "new", 1, 0)}));
    ASSERT_EQ(0, dm->GetUserRow("1", row));
    EXPECT_EQ(0u, row.callState);
    EXPECT_EQ("new", row.displayName);
    EXPECT_EQ(-2, dm->GetUserRow("2", row));
    EXPECT_EQ(1, CountWhere(*db, "1"));
}

// The rows in memory follow the module's other writes of the user table: rows stored
// outside the module are read when the rows are first needed, and again after a
// statement that changes many rows at once.
TEST_F(CacheTest, UserRowsFollowTheTable)
{
    db->exec("INSERT INTO zox_system_user(userNumber, displayName, regState, userType) VALUES('V1', 'van', 0, 0)");
    ST_ZOX_SYSTEM_USER row;
    ASSERT_EQ(0, dm->GetUserRow("V1", row));
    EXPECT_EQ("van", row.displayName);
    EXPECT_EQ(0, row.regState);

    ASSERT_EQ(0, dm->InsertCmsVehicle(1, "V1", 5, "D1", 1, "1"));
    ASSERT_EQ(0, dm->UpdateCmsVehicleStatus("D1", 1));
    ASSERT_EQ(0, dm->SyncUserStateFromVehicles());
    ASSERT_EQ(0, dm->SetVehicleUserType(1));
    ASSERT_EQ(0, dm->GetUserRow("V1", row));
    EXPECT_EQ(1, row.regState);
    EXPECT_EQ(1, row.userType);

    ASSERT_EQ(0, dm->InsertSystemUsers({User("N1", "newcomer", 2)}));
    ASSERT_EQ(0, dm->GetUserRow("N1", row));
    EXPECT_EQ("newcomer", row.displayName);
    EXPECT_EQ(0, row.userType);
}

// States the database refuses (while it is there) are dropped with a log line instead
// of failing every later statement.
TEST_F(CacheTest, StatesTheDatabaseRefusesAreDroppedAndLogged)
{
    zoxtest::TempDir dir;
    OpenLogFile((dir / "log.txt").string());
    ASSERT_EQ(0, dm->InsertSystemUsers({User("1"), User("2")}));
    db->exec("ALTER TABLE zox_system_user MODIFY callRef VARCHAR(4) NOT NULL DEFAULT ''");
    dm->QueueUserState(State("1", 1, 1, "0000002A"));
    std::vector<ST_ZOX_SYSTEM_USER> all;
    EXPECT_EQ(0, dm->GetSystemUsers(all)) << "the reader still runs";
    EXPECT_EQ(0u, dm->KeptUserStates());
    dm->QueueUserState(State("2", 2, 0, ""));
    EXPECT_EQ(0, dm->FlushUserStates());
    EXPECT_EQ(1, CountWhere(*db, "userNumber='2' AND regState=2"));
    CloseLogFile();
    EXPECT_NE(std::string::npos, dir.read("log.txt").find("zoxdb: 1 user states refused by the database and dropped"))
        << dir.read("log.txt");
}

// The kept states' commit on the module's state writer: the call that hands them over
// returns while the database does not answer, a later state of the same user is kept
// beside the commit on its way (never written before it, never lost), and every
// statement of the module first lands that commit, so readers see it.
TEST_F(CacheTest, ACommitOnTheWritersWayHoldsNoStatementOfTheModuleThread)
{
    zoxtest::FreezingDbProxy proxy(db->connectionString());
    ASSERT_TRUE(proxy.Ok());
    TNetTcpServiceForm routed(proxy.Route(db->connectionString()));
    ASSERT_EQ(0, routed.ConnectDatabase());
    TZoxDataModule module(&routed);
    ASSERT_EQ(0, module.InsertSystemUsers({User("1"), User("2")}));
    std::vector<TZoxDataModule::ST_STATES_LANDED> landed;
    module.SetStatesLandedListener([&](const TZoxDataModule::ST_STATES_LANDED &l) { landed.push_back(l); });
    ASSERT_TRUE(module.StartStateWriter());

    proxy.Freeze();
    module.QueueUserState(State("1", 2, 0x101, "00000001"));
    module.QueueUserState(State("2", 2, 0x102, "00000002"));
    // Returns while the database is frozen (until the thaw below).
    const uint64_t job = module.CommitKeptStatesBehind(100);
    ASSERT_NE(0u, job);
    EXPECT_TRUE(module.IsInFlight("1"));
    EXPECT_EQ(0u, module.CommitKeptStatesBehind(100)) << "one commit on its way at a time";
    // A later state of user 1 meanwhile: kept, not on the way.
    module.QueueUserState(State("1", 1, 0x201, "00000003"));
    EXPECT_TRUE(module.IsKept("1"));
    EXPECT_EQ(3u, module.KeptUserStates());
    EXPECT_FALSE(module.LandKeptStates(0)) << "landed while the database is frozen";
    EXPECT_TRUE(landed.empty());

    proxy.Thaw();
    ASSERT_TRUE(module.LandKeptStates(10000));
    ASSERT_EQ(1u, landed.size());
    EXPECT_EQ(job, landed[0].job);
    EXPECT_EQ((std::vector<std::string>{"1", "2"}), landed[0].written);
    EXPECT_FALSE(landed[0].away);
    EXPECT_EQ(1, CountWhere(*db, "userNumber='2' AND callState=258"));
    // The later state is written by the next statement, over the landed one.
    std::vector<ST_ZOX_SYSTEM_USER> users;
    ASSERT_EQ(0, module.GetSystemUsers(users));
    EXPECT_EQ(1, CountWhere(*db, "userNumber='1' AND callState=513 AND callRef='00000003'"));
    EXPECT_EQ(0u, module.KeptUserStates());
}

// A commit that finds the database away keeps its states again, unless a later state of
// the same user is kept meanwhile (that one wins); the next commit writes them.
TEST_F(CacheTest, ACommitThatFindsTheDatabaseAwayKeepsItsStatesBehindLaterOnes)
{
    ASSERT_EQ(0, dm->InsertSystemUsers({User("1"), User("2")}));
    std::vector<TZoxDataModule::ST_STATES_LANDED> landed;
    dm->SetStatesLandedListener([&](const TZoxDataModule::ST_STATES_LANDED &l) { landed.push_back(l); });
    // A first commit: the writer's connection is open; then it is killed under the next
    // commit's feet.
    dm->QueueUserState(State("2", 1, 0x100, "00000000"));
    ASSERT_NE(0u, dm->CommitKeptStatesBehind(100));
    ASSERT_TRUE(dm->LandKeptStates(10000));
    landed.clear();
    ASSERT_GE(zoxtest::KillOtherConnections(db->connectionString()), 1);
    dm->QueueUserState(State("1", 2, 0x101, "00000001"));
    dm->QueueUserState(State("2", 2, 0x102, "00000002"));
    ASSERT_NE(0u, dm->CommitKeptStatesBehind(100));
    dm->QueueUserState(State("1", 1, 0x201, "00000003"));
    ASSERT_TRUE(dm->LandKeptStates(10000));
    ASSERT_EQ(1u, landed.size());
    if (landed[0].away) {
        EXPECT_TRUE(dm->KeptSinceOutage());
        EXPECT_EQ(2u, dm->KeptUserStates());
        EXPECT_TRUE(dm->IsKept("2"));
    }
    // Written either way, the later state of user 1 last.
    for (int attempt = 0; attempt < 3 && dm->KeptUserStates() > 0; ++attempt) {
        if (dm->CommitKeptStatesBehind(100) != 0) {
            ASSERT_TRUE(dm->LandKeptStates(10000));
        }
    }
    EXPECT_EQ(0u, dm->KeptUserStates());
    EXPECT_EQ(1, CountWhere(*db, "userNumber='1' AND callState=513"));
    EXPECT_EQ(1, CountWhere(*db, "userNumber='2' AND callState=258"));
}

// A database that stops answering while a backlog larger than one commit is kept: the
// commits that find no answer in time shrink down to the fewest rows (so that a database
// too slow for a whole commit is still offered one it can take), the notices are
// answered as kept, and once the database answers again every kept state is written and
// the commits grow again with each one that lands.
TEST_F(CacheTest, CommitsShrinkWhileTheDatabaseIsSilentAndGrowOnceItAnswers)
{
    using namespace std::chrono_literals;
    zoxtest::CoreApp();
    constexpr int kUsers = int(CZoxLoginCache::kCommitRows) + 952; // more than one full commit
    std::vector<ST_ZOX_SYSTEM_USER> users;
    std::vector<std::string> numbers;
    for (int i = 0; i < kUsers; ++i) {
        numbers.push_back(std::to_string(10000 + i));
        users.push_back(User(numbers.back()));
    }
    ASSERT_EQ(0, dm->InsertSystemUsers(users));

    zoxtest::FreezingDbProxy proxy(db->connectionString());
    ASSERT_TRUE(proxy.Ok());
    TNetTcpServiceForm routed(proxy.Route(db->connectionString()));
    routed.SetStatementLimit(TNetTcpServiceForm::kWindowStatementLimitMs);
    ASSERT_EQ(0, routed.ConnectDatabase());
    CZoxLoginCache cache(&routed);
    TZoxDataModule &module = cache.Module();
    const auto inFlight = [&] {
        return std::count_if(numbers.begin(), numbers.end(),
                             [&](const std::string &n) { return module.IsInFlight(n); });
    };
    ST_ZOX_SYSTEM_USER row;
    ASSERT_EQ(0, module.GetUserRow(numbers[0], row)) << "the rows in memory, read while the database answers";
    // The writer's connection is open before the database goes silent.
    module.QueueUserState(State(numbers[0], 1, 0, ""));
    ASSERT_TRUE(zoxtest::PumpUntil([&] { return module.KeptUserStates() == 0 && !module.StatesInFlight(); }, 10s));

    proxy.Freeze();
    std::map<std::string, int> answers;
    for (int i = 0; i < kUsers; ++i)
        cache.UpdateUserStateThen(State(numbers[std::size_t(i)], 2, uint32_t(0x1000 + i), "00000001"),
                                  [&answers, n = numbers[std::size_t(i)]](int rc) { answers[n] = rc; });
    bool released = false;
    cache.OpenThen([&] { released = true; });
    EXPECT_EQ(long(CZoxLoginCache::kCommitRows), inFlight()) << "the first commit carries the most";
    EXPECT_FALSE(released) << "answered before the commit was decided";

    // Past the deadline the notices are answered as kept; the commits that follow find
    // no answer either and get smaller each time, down to the fewest.
    ASSERT_TRUE(zoxtest::PumpUntil([&] { return released; }, 10s));
    EXPECT_EQ(std::size_t(kUsers), answers.size());
    ASSERT_TRUE(zoxtest::PumpUntil(
        [&] { return cache.CommitRows() == CZoxLoginCache::kFewestCommitRows && !module.StatesInFlight(); }, 20s))
        << cache.CommitRows();
    EXPECT_EQ(std::size_t(kUsers), module.KeptUserStates()) << "nothing written, nothing lost";

    // The database answers again: every kept state is written, in commits that grow with
    // each one that lands.
    proxy.Thaw();
    ASSERT_TRUE(zoxtest::PumpUntil([&] { return module.KeptUserStates() == 0 && !module.StatesInFlight(); }, 30s))
        << module.KeptUserStates() << " still kept";
    // The last commit landed written: whatever the ones before it met, the next is larger
    // than the fewest.
    EXPECT_GT(cache.CommitRows(), CZoxLoginCache::kFewestCommitRows);
    EXPECT_EQ(kUsers, CountWhere(*db, "regState=2 AND callState=4096+CAST(userNumber AS UNSIGNED)-10000"
                                      " AND callRef='00000001'"));
    for (const auto &[number, rc] : answers)
        EXPECT_EQ(0, rc) << number;
}
