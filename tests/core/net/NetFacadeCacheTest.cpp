// The network layer connects the server-data cache at its start and frees it at its
// stop; the data module reaches the connection through NetAttachQuery.
#include "core/NetTcpServiceForm.h"
#include "core/ZoxDataModule.h"
#include "core/net/NetFacade.h"
#include "tests/support/ConsoleEnv.h"
#include "tests/support/TestDatabase.h"

#include <gtest/gtest.h>

namespace {

class CacheNetStart : public ::testing::Test {
protected:
    // Registers the cache service before each test, so that NetStart connects it.
    void SetUp() override { ZoxCacheRegisterNetService(); }
    // Runs even when an assertion ends a test early, so the next test never finds a running
    // network layer, a database service or the previous connection string.
    void TearDown() override
    {
        NetStop();
        NetSetDatabaseService(nullptr);
        SetZoxConnectionString("");
    }
};

} // namespace

TEST_F(CacheNetStart, TheDataModuleWorksWhileTheNetworkLayerRuns)
{
    zoxtest::ConsoleEnv env;
    zoxtest::ScratchDatabase db;
    SetZoxConnectionString(db.connectionString());
    TZoxQuery probe;
    // Before NetStart there is no connection to attach, so NetAttachQuery returns -1.
    EXPECT_EQ(-1, NetAttachQuery(&probe));

    ASSERT_EQ(0, NetStart());
    ASSERT_NE(nullptr, ZoxCacheService());
    {
        TZoxDataModule dm;
        EXPECT_EQ(0, dm.AttachResult());
        ST_ZOX_SYSTEM_USER u;
        u.userNumber = "1";
        u.displayName = "one";
        EXPECT_EQ(0, dm.InsertSystemUsers({u}));
        std::string name;
        EXPECT_EQ(0, dm.GetDisplayName("1", name));
        EXPECT_EQ("one", name);

        // Stopped while dm is still alive: its later queries must return -1 rather than reach the
        // freed connection.
        NetStop();
        EXPECT_EQ(nullptr, ZoxCacheService());
        EXPECT_EQ(-1, dm.GetDisplayName("1", name)) << "the freed connection is not used";
    }
    // A data module made after the stop finds no connection to attach.
    TZoxDataModule late;
    EXPECT_EQ(-1, late.AttachResult());
}

TEST_F(CacheNetStart, ADatabaseThatRefusesFailsTheStart)
{
    zoxtest::ConsoleEnv env;
    SetZoxConnectionString(zoxtest::WithDatabase(zoxtest::FixtureConnectionString(), "no_such_database"));
    // A refused connection makes NetStart return -3, log the failure and leave no cache service
    // behind.
    EXPECT_EQ(-3, NetStart());
    EXPECT_NE(std::string::npos, env.LogText().find("net: connect zox db failed!"));
    EXPECT_EQ(nullptr, ZoxCacheService());
    TZoxDataModule dm;
    EXPECT_EQ(-1, dm.AttachResult());
    EXPECT_EQ(-1, dm.CountAvailableUsers());
}
