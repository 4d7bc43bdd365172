// The user-platform link against a fake platform: login, the paged user download with
// its exact requests, failed pages injected by request index, and the cache writes.
#include "core/Log.h"
#include "host/MessageNumbers.h"
#include "platforms/UapDataModule.h"
#include "tests/platforms/LinkTestSupport.h"
#include "tests/support/FakePlatforms.h"

#include <chrono>
#include <cstdio>
#include <map>
#include <thread>

using namespace zoxtest;
using Reply = FakeHttpServer::Reply;

namespace {

std::string Number(int i)
{
    char buf[16];
    std::snprintf(buf, sizeof buf, "6%04d", i);
    return buf;
}

class UapLinkTest : public LinkTest {
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(LinkTest::SetUp());
        Users(250);
        platform.With([](FakeUapData &d) {
            d.appId = "app id/1";
            d.secret = "s&e=c?r";
            d.token = "TOK-42";
        });
    }

    void Users(int n)
    {
        platform.With([n](FakeUapData &d) {
            d.users.clear();
            for (int i = 0; i < n; ++i)
                d.users.push_back({Number(i), "Person " + std::to_string(i), "Org " + std::to_string(i % 3)});
        });
    }

    std::unique_ptr<TUAPDataModule> Link(MessageRecorder *messages = nullptr)
    {
        ST_PLATFORM_LINK_ENV env = Env("uapapi.ini", "[UAP]\nBaseUrl=" + platform.server.Url() +
                                                          "\nAppId=app id/1\nSecret=s&e=c?r\n");
        if (messages)
            env.notify = [messages](uint32_t m) { messages->Post(m); };
        return std::make_unique<TUAPDataModule>(std::move(env));
    }

    FakeUapPlatform platform;
};

const char kLoginTarget[] = "/login?AppId=app%20id/1&Secret=s%26e=c?r";

} // namespace

TEST_F(UapLinkTest, DownloadsEveryPageAndRenamesTheDispatchUsers)
{
    platform.With([](FakeUapData &d) {
        d.users[5].voipNum = "";                 // not stored, yet counted for the next offset
        d.users[150].voipNum = d.users[149].voipNum; // the first of two equal numbers stays
        d.users[7].realName = "";                // no name to give
        // Control characters never reach a shown name: a NUL does not cut it, an
        // escape sequence loses its ESC, a tab or line feed becomes a blank.
        d.users[9].realName = std::string("Per\0son\x1b[1m\t9\n", 14);
        d.users[9].orgName = "Org\x7f\x01 9";
    });
    ASSERT_TRUE(platform.server.Start());
    AddUser(Number(1), "Old one");
    AddUser(Number(7), "Keeps its name");
    AddUser(Number(249), "Last");
    AddUser("9999", "Not on the platform");
    db->exec("INSERT INTO uap_voip_user(voip_num, user_name) VALUES('stale', 'gone')");
    auto link = Link();
    ASSERT_EQ(0, link->StartResult());
    ASSERT_TRUE(recorder.WaitFor(WM_UAP_USERS_READY));
    EXPECT_TRUE(link->IsFetched());
    EXPECT_FALSE(link->IsBusy());

    const auto reqs = platform.server.Requests();
    ASSERT_EQ(4u, reqs.size());
    EXPECT_EQ(kLoginTarget, reqs[0].target);
    EXPECT_EQ("", reqs[0].body);
    EXPECT_EQ("zox-client", reqs[0].Header("User-Agent"));
    const char *const bodies[] = {
        "{\"Limit\":100,\"Offset\":0,\"Order\":\"asc\",\"Sort\":\"VoipNum\"}\n",
        "{\"Limit\":100,\"Offset\":100,\"Order\":\"asc\",\"Sort\":\"VoipNum\"}\n",
        "{\"Limit\":100,\"Offset\":200,\"Order\":\"asc\",\"Sort\":\"VoipNum\"}\n",
    };
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ("/bs/voipusers", reqs[i + 1].target);
        EXPECT_EQ(bodies[i], reqs[i + 1].body);
        EXPECT_EQ("TOK-42", reqs[i + 1].Header("TokenId"));
        EXPECT_EQ("application/json; charset=utf-8", reqs[i + 1].Header("Content-Type"));
    }

    // The platform's table is replaced by the worker; the dispatch users' names are
    // written behind, and the link says so once they are.
    EXPECT_EQ(248, db->count("SELECT COUNT(*) FROM uap_voip_user"));
    ASSERT_EQ(1, link->SyncToDatabase());
    EXPECT_EQ(0, db->count("SELECT COUNT(*) FROM zox_system_user WHERE displayName='Person 1'")) << "not yet";
    ASSERT_TRUE(Settle([&] { return recorder.Count(WM_UAP_USERS_READY) >= 2; }));
    EXPECT_EQ(0, link->SyncToDatabase());
    EXPECT_EQ(0, db->count("SELECT COUNT(*) FROM uap_voip_user WHERE voip_num='stale'"));
    EXPECT_EQ(1, db->count("SELECT COUNT(*) FROM uap_voip_user WHERE voip_num='" + Number(149) +
                           "' AND user_name='Person 149'"));
    EXPECT_EQ(1, db->count("SELECT COUNT(*) FROM uap_voip_user WHERE voip_num='" + Number(1) +
                           "' AND org_name='Org 1' AND org_path='/Org 1' AND police_num='P" + Number(1) +
                           "' AND mobile='M" + Number(1) + "' AND user_type='radio'"));
    EXPECT_EQ(1, db->count("SELECT COUNT(*) FROM zox_system_user WHERE userNumber='" + Number(1) +
                           "' AND displayName='Person 1'"));
    EXPECT_EQ(1, db->count("SELECT COUNT(*) FROM zox_system_user WHERE displayName='Keeps its name'"));
    EXPECT_EQ(1, db->count("SELECT COUNT(*) FROM uap_voip_user WHERE voip_num='" + Number(9) +
                           "' AND user_name='Person[1m 9 ' AND org_name='Org 9'"));
    EXPECT_EQ(1, db->count("SELECT COUNT(*) FROM zox_system_user WHERE displayName='Person 249'"));
    EXPECT_EQ(1, db->count("SELECT COUNT(*) FROM zox_system_user WHERE displayName='Not on the platform'"));

    // A later login rebuilds the user table: the names apply again, the platform's
    // table is not written a second time.
    ASSERT_EQ(0, dm->DeleteSystemUsers());
    db->exec("DELETE FROM uap_voip_user WHERE voip_num='" + Number(2) + "'");
    ST_ZOX_SYSTEM_USER old;
    old.userNumber = Number(1);
    old.displayName = "Old one";
    ASSERT_EQ(0, dm->InsertSystemUsers({old}));
    ASSERT_EQ(1, link->SyncToDatabase());
    ASSERT_TRUE(Settle([&] { return recorder.Count(WM_UAP_USERS_READY) >= 3; }));
    EXPECT_EQ(1, db->count("SELECT COUNT(*) FROM zox_system_user WHERE displayName='Person 1'"));
    EXPECT_EQ(247, db->count("SELECT COUNT(*) FROM uap_voip_user"));
}

// Users that their table cannot take (a text longer than its column) are left out with
// a log line, as an insert of each alone would be, and give no name; the rest of the
// list is stored and names the dispatch users.
TEST_F(UapLinkTest, UsersTheDatabaseRefusesAreLeftOutAndTheRestIsStored)
{
    Users(5);
    platform.With([](FakeUapData &d) {
        d.users[1].orgName = std::string(300, 'o');
        d.users[2].realName = std::string(300, 'r');
        d.users[3].voipNum = std::string(40, '7');
    });
    ASSERT_TRUE(platform.server.Start());
    AddUser(Number(0), "Old zero");
    AddUser(Number(2), "Keeps its name");
    OpenLogFile((dir.path() / "log.txt").string());
    auto link = Link();
    ASSERT_TRUE(recorder.WaitFor(WM_UAP_USERS_READY));
    CloseLogFile();
    EXPECT_TRUE(link->IsFetched());
    EXPECT_EQ(2, db->count("SELECT COUNT(*) FROM uap_voip_user"));
    EXPECT_EQ(1, db->count("SELECT COUNT(*) FROM uap_voip_user WHERE voip_num='" + Number(4) + "'"));
    EXPECT_NE(std::string::npos,
              dir.read("log.txt").find("uap-api:: 3 voip users not stored: the database refused them."))
        << dir.read("log.txt");

    ASSERT_EQ(1, link->SyncToDatabase());
    ASSERT_TRUE(Settle([&] { return recorder.Count(WM_UAP_USERS_READY) >= 2; }));
    EXPECT_EQ(1, db->count("SELECT COUNT(*) FROM zox_system_user WHERE userNumber='" + Number(0) +
                           "' AND displayName='Person 0'"));
    EXPECT_EQ(1, db->count("SELECT COUNT(*) FROM zox_system_user WHERE userNumber='" + Number(2) +
                           "' AND displayName='Keeps its name'"));
}

// Failed pages injected by request index (0 is the login): a failed first page ends
// the fetch at once with users-ready and no list (the login goes on without the names);
// later failed pages are retried, four in a row give the fetch up. Either way a later
// fetch asks again.
TEST_F(UapLinkTest, FailedPagesEndTheFetchAtOnceOrAreRetried)
{
    Reply slow = Reply::Json(200, "{}");
    slow.delayMs = 5000;
    Reply silent;
    silent.kind = Reply::Kind::Silent;
    Reply cut = Reply::Json(200, "{\"total\":250,\"rows\":[{\"VoipNum\":\"1\"}," + std::string(3000, ' ') + "]}");
    cut.kind = Reply::Kind::Truncated;
    const Reply notJson = Reply::Json(200, "Service Unavailable");
    const Reply noRows = Reply::Json(200, "{\"total\":250,\"rows\":{}}");
    const Reply wrongTypes = Reply::Json(200, "{\"total\":250,\"rows\":\"many\"}");
    struct Case {
        const char *name;
        std::map<std::size_t, Reply> failures;
        std::size_t ready; // users-ready messages
        bool fetched;
        std::size_t requests;
    };
    const Case cases[] = {
        {"first page not JSON", {{1, notJson}}, 1, false, 2},
        {"first page closed unanswered", {{1, silent}}, 1, false, 2},
        {"first page too slow", {{1, slow}}, 1, false, 2},
        {"first page without rows", {{1, noRows}}, 1, false, 2},
        {"first page refused", {{1, Reply::Json(503, "")}}, 1, false, 2},
        {"one failed page in the middle", {{2, Reply::Json(404, "")}}, 1, true, 5},
        {"three failed pages in the middle", {{2, notJson}, {3, silent}, {4, cut}}, 1, true, 7},
        {"four failed pages after a good one",
         {{2, Reply::Json(404, "")}, {3, wrongTypes}, {4, notJson}, {5, Reply::Json(200, "")}}, 0, false, 6},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        FakeUapPlatform p;
        p.With([&](FakeUapData &d) {
            d = platform.With([](FakeUapData &src) { return src; });
            d.overrides = c.failures;
        });
        ASSERT_TRUE(p.server.Start());
        db->exec("DELETE FROM uap_voip_user");
        db->exec("INSERT INTO uap_voip_user(voip_num, user_name) VALUES('kept', 'from an earlier run')");
        MessageRecorder local;
        ST_PLATFORM_LINK_ENV env =
            Env("uapapi.ini", "[UAP]\nBaseUrl=" + p.server.Url() + "\nAppId=app id/1\nSecret=s&e=c?r\n");
        env.notify = [&local](uint32_t m) { local.Post(m); };
        TUAPDataModule link(std::move(env));
        ASSERT_TRUE(p.server.WaitForRequests(c.requests)) << p.server.RequestCount();
        if (c.ready) {
            ASSERT_TRUE(local.WaitFor(WM_UAP_USERS_READY));
        }
        for (int i = 0; i < 500 && link.IsBusy(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        EXPECT_EQ(c.fetched, link.IsFetched());
        EXPECT_FALSE(link.IsBusy());
        EXPECT_FALSE(p.server.WaitForRequests(c.requests + 1, 200));
        EXPECT_EQ(c.requests, p.server.RequestCount());
        EXPECT_EQ(c.ready, local.Count(WM_UAP_USERS_READY));
        link.SyncToDatabase();
        EXPECT_EQ(c.fetched ? 250 : 0, db->count("SELECT COUNT(*) FROM uap_voip_user WHERE voip_num<>'kept'"));
        EXPECT_EQ(c.fetched ? 0 : 1, db->count("SELECT COUNT(*) FROM uap_voip_user WHERE voip_num='kept'"))
            << "a list not received leaves the last run's table";
        if (!c.fetched) {
            // Not stuck: the next login's platform step asks again.
            link.StartSync();
            ASSERT_TRUE(local.WaitFor(WM_UAP_USERS_READY, c.ready + 1));
            EXPECT_TRUE(link.IsFetched());
            EXPECT_EQ(250, db->count("SELECT COUNT(*) FROM uap_voip_user"));
        }
    }
}

// The platform's count bounds nothing by itself: a platform that reports 2147483647
// users and brings one row a page is asked for one page, as many as its rows fill
// (a page shorter than asked for is the last).
TEST_F(UapLinkTest, PagesAreBoundedByTheRowsReceived)
{
    struct Case {
        const char *name;
        long long total;
        std::size_t rowsPerPage;
        int users;
        std::size_t pages;
        int stored;
    };
    const Case cases[] = {
        {"total far beyond its rows, one row a page", 2147483647, 1, 250, 1, 1},
        {"total beyond its rows, full pages", 100000, 0, 250, 3, 250},
        {"total below its rows", 120, 0, 250, 2, 200},
        {"exact multiple of a page", -1, 0, 200, 2, 200},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        FakeUapPlatform p;
        p.With([&](FakeUapData &d) {
            d = platform.With([](FakeUapData &src) { return src; });
            d.users.resize(std::size_t(c.users));
            d.reportedTotal = c.total;
            d.rowsPerPage = c.rowsPerPage;
        });
        ASSERT_TRUE(p.server.Start());
        MessageRecorder local;
        ST_PLATFORM_LINK_ENV env =
            Env("uapapi.ini", "[UAP]\nBaseUrl=" + p.server.Url() + "\nAppId=app id/1\nSecret=s&e=c?r\n");
        env.notify = [&local](uint32_t m) { local.Post(m); };
        TUAPDataModule link(std::move(env));
        ASSERT_TRUE(local.WaitFor(WM_UAP_USERS_READY));
        EXPECT_TRUE(link.IsFetched());
        EXPECT_FALSE(p.server.WaitForRequests(c.pages + 2, 200));
        EXPECT_EQ(c.pages + 1, p.server.RequestCount());
        EXPECT_EQ(c.stored, db->count("SELECT COUNT(*) FROM uap_voip_user"));
    }
}

// Paging stops when the login that waits for the list ends: after the page under way,
// no further page is asked for, nothing is posted, and the next login asks again.
TEST_F(UapLinkTest, PagingStopsWhenTheLoginEnds)
{
    Users(2000);
    platform.With([](FakeUapData &d) { d.pageDelayMs = 100; });
    ASSERT_TRUE(platform.server.Start());
    auto link = Link();
    ASSERT_TRUE(platform.server.WaitForRequests(3));
    link->StopSync();
    for (int i = 0; i < 300 && link->IsBusy(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_FALSE(link->IsBusy());
    const std::size_t asked = platform.server.RequestCount();
    EXPECT_LE(asked, 5u);
    EXPECT_FALSE(platform.server.WaitForRequests(asked + 1, 400));
    EXPECT_EQ(0u, recorder.Count(WM_UAP_USERS_READY));
    EXPECT_FALSE(link->IsFetched());
    platform.With([](FakeUapData &d) { d.pageDelayMs = 0; });
    link->StartSync();
    ASSERT_TRUE(recorder.WaitFor(WM_UAP_USERS_READY));
    EXPECT_EQ(2000, db->count("SELECT COUNT(*) FROM uap_voip_user"));
}

TEST_F(UapLinkTest, AFetchAskedForDuringTheDownloadNeitherRepeatsNorDisturbsIt)
{
    platform.With([](FakeUapData &d) { d.pageDelayMs = 100; });
    ASSERT_TRUE(platform.server.Start());
    auto link = Link();
    ASSERT_TRUE(platform.server.WaitForRequests(2));
    link->StartSync(); // as the login's platform step does while the list is on its way
    ASSERT_TRUE(recorder.WaitFor(WM_UAP_USERS_READY));
    link->SyncToDatabase();
    EXPECT_FALSE(platform.server.WaitForRequests(5, 500));
    EXPECT_EQ(4u, platform.server.RequestCount());
    EXPECT_EQ(1u, recorder.Count(WM_UAP_USERS_READY));
    EXPECT_EQ(250, db->count("SELECT COUNT(*) FROM uap_voip_user"));
}

TEST_F(UapLinkTest, EmptyDirectoryIsACompleteEmptyList)
{
    Users(0);
    ASSERT_TRUE(platform.server.Start());
    AddUser("1", "Own name");
    db->exec("INSERT INTO uap_voip_user(voip_num, user_name) VALUES('1', 'old')");
    auto link = Link();
    ASSERT_TRUE(recorder.WaitFor(WM_UAP_USERS_READY));
    EXPECT_EQ(2u, platform.server.RequestCount());
    ASSERT_EQ(0, link->SyncToDatabase());
    EXPECT_EQ(0, db->count("SELECT COUNT(*) FROM uap_voip_user"));
    EXPECT_EQ(1, db->count("SELECT COUNT(*) FROM zox_system_user WHERE displayName='Own name'"));
}

TEST_F(UapLinkTest, RefusedOrUnreadableLoginFetchesNothingByItself)
{
    const Reply replies[] = {
        Reply::Json(403, ""),
        Reply::Json(200, "not json"),
        Reply::Json(200, "{\"code\":7,\"msg\":\"expired\"}"),
        Reply::Json(200, "{\"code\":\"0\",\"obj\":{\"Id\":\"x\"}}"),
        Reply::Json(200, "{\"code\":0,\"obj\":\"token\"}"),
        Reply::Json(200, "{\"code\":0,\"obj\":[1]}"),
    };
    for (const Reply &r : replies) {
        SCOPED_TRACE(r.body);
        FakeUapPlatform p;
        p.With([&](FakeUapData &d) {
            d = platform.With([](FakeUapData &src) { return src; });
            d.overrides[0] = r;
        });
        ASSERT_TRUE(p.server.Start());
        {
            ST_PLATFORM_LINK_ENV env =
                Env("uapapi.ini", "[UAP]\nBaseUrl=" + p.server.Url() + "\nAppId=app id/1\nSecret=s&e=c?r\n");
            TUAPDataModule link(std::move(env));
            ASSERT_TRUE(p.server.WaitForRequests(1));
            EXPECT_FALSE(p.server.WaitForRequests(2, 300));
        }
        EXPECT_EQ(1u, p.server.RequestCount());
    }
}

TEST_F(UapLinkTest, IncompleteConfigurationStartsNothing)
{
    const char *const configs[] = {"[UAP]\nBaseUrl=http://127.0.0.1:1\nAppId=a\n",
                                   "[UAP]\nAppId=a\nSecret=b\n", ""};
    for (const char *ini : configs) {
        SCOPED_TRACE(ini);
        TUAPDataModule link(Env("uapapi.ini", ini));
        EXPECT_EQ(-1, link.StartResult());
        EXPECT_FALSE(link.IsRunning());
    }
}
