// The vehicle-platform link: its reply readers, its worker against a fake platform
// (canned and hostile replies), its cache writes and the vehicle video address.
#include "core/Log.h"
#include "host/MessageNumbers.h"
#include "platforms/CmsDataModule.h"
#include "tests/platforms/LinkTestSupport.h"
#include "tests/support/FakePlatforms.h"
#include "video/RtspClient.h"

#include <QByteArray>

#include <chrono>
#include <cstring>

using namespace zoxtest;
using Reply = FakeHttpServer::Reply;

namespace {

// Passes the text's own byte count, so the empty string in the table is a reply of length zero.
bool Login(const std::string &text, ST_CMS_LOGIN_RES &res)
{
    return ParseCmsLoginResponse(text.c_str(), static_cast<int>(text.size()), res);
}

} // namespace

TEST(CmsReplyTest, ReadersTakeOnlyWellFormedSuccessfulReplies)
{
    struct Case {
        const char *text;
        bool ok;
        int result;
        const char *jsession;
    };
    // Each row: the reply, whether the reader accepts it, the result it must leave in res, and the
    // session that is checked only when accepted. A refused reply still sets res.result: 3 stays
    // 3, while a reply that yields no integer result (text, 0.5, a value too big for int, no
    // object, cut off) leaves -1.
    const Case cases[] = {
        {"{\"result\":0,\"jsession\":\"abc\"}", true, 0, "abc"},
        {"{\"jsession\":\"abc\"}", true, 0, "abc"},                 // absent result reads as 0
        {"{\"result\":0,\"jsession\":17}", true, 0, ""},            // wrong type reads as absent
        {"{\"result\":0,\"jsession\":[\"x\"]}", true, 0, ""},
        {"{\"result\":3,\"jsession\":\"abc\"}", false, 3, ""},
        {"{\"result\":\"0\",\"jsession\":\"abc\"}", false, -1, ""}, // a result that is no integer
        {"{\"result\":0.5}", false, -1, ""},
        {"{\"result\":99999999999}", false, -1, ""},
        {"[1,2]", false, -1, ""},
        {"<html>502 Bad Gateway</html>", false, -1, ""},
        {"{\"result\":0,\"jsession\":\"ab", false, -1, ""},
        {"", false, -1, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        ST_CMS_LOGIN_RES res;
        EXPECT_EQ(c.ok, Login(c.text, res));
        // The result is checked for refused replies too, since the login step logs it.
        EXPECT_EQ(c.result, res.result);
        if (c.ok) {
            EXPECT_EQ(c.jsession, res.jsession);
        }
    }
    ST_CMS_LOGIN_RES res;
    // A null text with a positive length and a text with length 0 are both refused.
    EXPECT_FALSE(ParseCmsLoginResponse(nullptr, 10, res));
    EXPECT_FALSE(ParseCmsLoginResponse("{}", 0, res));
    // Nesting deep enough to exhaust a recursive reader is refused, not followed.
    const std::string deep = std::string(100000, '[') + std::string(100000, ']');
    // 200000 characters: 100000 opening brackets, then as many closing ones.
    EXPECT_FALSE(Login(deep, res));
}

TEST(CmsReplyTest, VehicleAndStatusRepliesKeepOrderAndToleratePoorMembers)
{
    // The second company's id is the text "2", vehicle 11's "dl" is an object, one vehicle entry
    // is a plain string, and vehicle 12's name is a number; the two non-ASCII bytes in the first
    // company's name must come back unchanged.
    const std::string vehicles =
        "{\"result\":0,\"companys\":[{\"id\":1,\"pid\":0,\"nm\":\"Fleet \xC3\xA9\"},{\"id\":\"2\",\"pid\":1}],"
        "\"vehicles\":[{\"id\":10,\"pid\":1,\"nm\":\"5001\",\"dl\":[{\"cc\":4,\"id\":\"D1\",\"cn\":\"a,b\"},"
        "{\"cc\":2,\"id\":\"D2\",\"cn\":\"c\"}]},{\"id\":11,\"pid\":2,\"nm\":\"5002\",\"dl\":{\"cc\":1}},"
        "\"not an object\",{\"id\":12,\"nm\":5003}]}";
    ST_CMS_VEHICLE_RES res;
    ASSERT_TRUE(ParseCmsVehicleResponse(vehicles.c_str(), static_cast<int>(vehicles.size()), res));
    ASSERT_EQ(2u, res.companies.size());
    EXPECT_EQ("Fleet \xC3\xA9", res.companies[0].name);
    EXPECT_EQ(0, res.companies[1].id); // a text where a number belongs reads as 0
    EXPECT_EQ(1, res.companies[1].pid);
    ASSERT_EQ(3u, res.vehicles.size()) << "the entry that is no object is skipped";
    EXPECT_EQ("5001", res.vehicles[0].name);
    ASSERT_EQ(2u, res.vehicles[0].devices.size());
    EXPECT_EQ("D1", res.vehicles[0].devices[0].id);
    EXPECT_EQ("a,b", res.vehicles[0].devices[0].cn);
    EXPECT_EQ(4, res.vehicles[0].devices[0].cc);
    EXPECT_TRUE(res.vehicles[1].devices.empty()); // "dl" that is no array
    EXPECT_EQ(12, res.vehicles[2].id);
    EXPECT_EQ("", res.vehicles[2].name);

    // res still holds the lists of the reply before, so empty lists here also show that the reader
    // clears what it held.
    const std::string empty = "{\"result\":0}";
    ASSERT_TRUE(ParseCmsVehicleResponse(empty.c_str(), static_cast<int>(empty.size()), res));
    EXPECT_TRUE(res.companies.empty());
    EXPECT_TRUE(res.vehicles.empty());

    // An online value of true reads as 0, not 1, and the bare 7 is skipped, leaving two states.
    const std::string states = "{\"result\":0,\"onlines\":[{\"vid\":\"5001\",\"did\":\"D1\",\"online\":1},"
                               "{\"vid\":\"5002\",\"did\":\"D3\",\"online\":true},7]}";
    ST_CMS_DEVSTATUS_RES st;
    ASSERT_TRUE(ParseCmsDeviceStatusResponse(states.c_str(), static_cast<int>(states.size()), st));
    ASSERT_EQ(2u, st.states.size());
    EXPECT_EQ(1, st.states[0].online);
    EXPECT_EQ("D1", st.states[0].did);
    EXPECT_EQ(0, st.states[1].online);
    // Result 8 is refused, yet st.result still reports 8.
    const std::string refused = "{\"result\":8,\"onlines\":[{\"did\":\"D1\",\"online\":1}]}";
    EXPECT_FALSE(ParseCmsDeviceStatusResponse(refused.c_str(), static_cast<int>(refused.size()), st));
    EXPECT_EQ(8, st.result);
}

// Entries of the vehicle platform's lists that are not objects are no vehicles,
// companies, devices or states: they are skipped, and the reply says how many.
TEST(CmsReplyTest, EntriesThatAreNotObjectsAreSkippedAndLogged)
{
    struct Case {
        const char *entry;
    };
    // Each entry kind is put once among the companies, twice among the vehicles (before and after
    // the good one), once in the device list and once among the states, matching the logged counts
    // 1, 2 and 1.
    const Case cases[] = {{"5"}, {"\"s\""}, {"null"}, {"[]"}, {"true"}, {"1.5"}};
    TempDir dir;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.entry);
        // The log is opened before and closed after each case's parses so that dir.read sees the
        // lines they wrote.
        OpenLogFile((dir.path() / "log.txt").string());
        const std::string e = c.entry;
        const std::string text = "{\"result\":0,\"companys\":[" + e + ",{\"id\":1,\"nm\":\"Head\"}],"
                                 "\"vehicles\":[" + e + ",{\"id\":10,\"pid\":1,\"nm\":\"5001\",\"dl\":[" + e +
                                 ",{\"id\":\"D1\",\"cc\":4}]}," + e + "]}";
        ST_CMS_VEHICLE_RES res;
        ASSERT_TRUE(ParseCmsVehicleResponse(text.c_str(), static_cast<int>(text.size()), res));
        ASSERT_EQ(1u, res.companies.size());
        EXPECT_EQ(1, res.companies[0].id);
        ASSERT_EQ(1u, res.vehicles.size());
        EXPECT_EQ(10, res.vehicles[0].id);
        EXPECT_EQ("5001", res.vehicles[0].name);
        ASSERT_EQ(1u, res.vehicles[0].devices.size());
        EXPECT_EQ("D1", res.vehicles[0].devices[0].id);
        const std::string states = "{\"result\":0,\"onlines\":[" + e + ",{\"did\":\"D1\",\"online\":1}]}";
        ST_CMS_DEVSTATUS_RES st;
        ASSERT_TRUE(ParseCmsDeviceStatusResponse(states.c_str(), static_cast<int>(states.size()), st));
        ASSERT_EQ(1u, st.states.size());
        EXPECT_EQ("D1", st.states[0].did);
        CloseLogFile();
        const std::string log = dir.read("log.txt");
        EXPECT_NE(std::string::npos, log.find("skipped entries that are not objects: 1 companies, 2 vehicles, 1 devices"))
            << log;
        EXPECT_NE(std::string::npos, log.find("query device status: skipped 1 entries that are not objects")) << log;
    }
}

namespace {

class CmsLinkTest : public LinkTest {
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(LinkTest::SetUp());
        // The account, password and session hold '&', blank, '#', '+', '/' and '='. The targets
        // below show which of these the link encodes. Companies 2 and 3 sit under 1 and 4 under 2,
        // while 5 has pid -1. Each device is id, cc, channels and online state, as the cms_vehicle
        // checks read them back.
        platform.With([](FakeCmsData &d) {
            d.account = "ops&co@fleet:1";
            d.password = "p w#1";
            d.jsession = "SESS+/=1";
            d.companies = {{1, 0, "Head"}, {2, 1, "North"}, {3, 1, "South"}, {4, 2, "Depot"}, {5, -1, "Loose"}};
            d.vehicles = {{10, 2, "5001", {{"D1", 4, "1,2", 1}, {"D1b", 2, "3", 1}}},
                          {11, 3, "5002", {{"D2", 1, "1", 0}}},
                          {12, 4, "5003", {}}};
        });
    }

    void StartPlatform(bool tls = false)
    {
        // tls starts the fake platform on HTTPS, used by the certificate test.
        ASSERT_TRUE(platform.server.Start(tls));
    }

    // mediaPort: the [MediaServer] port line's value; none written when null.
    std::unique_ptr<TCMSDataModule> Link(const std::string &webUrl, const std::string &media = "10.1.1.1",
                                         MessageRecorder *messages = nullptr, const char *mediaPort = nullptr,
                                         const std::string &password = "p w#1")
    {
        // The transport value carries blanks around TCP, and IsTcpTransport still reports TCP.
        // With no port line the link reports 6604.
        ST_PLATFORM_LINK_ENV env =
            Env("cmsserver.ini", "[WebServer]\nweburl=" + webUrl + "\naccount=ops&co@fleet:1\npassword=" + password + "\n"
                                 "[MediaServer]\nip=" + media + "\ntransport= TCP \n" +
                                     (mediaPort ? "port=" + std::string(mediaPort) + "\n" : std::string()));
        // The hook is replaced only when a recorder is given, so each FailedSteps case counts its
        // own messages.
        if (messages)
            env.notify = [messages](uint32_t m) { messages->Post(m); };
        return std::make_unique<TCMSDataModule>(std::move(env));
    }

    // Request targets in the order the fake platform received them.
    std::vector<std::string> Targets()
    {
        std::vector<std::string> t;
        for (const auto &r : platform.server.Requests())
            t.push_back(r.target);
        return t;
    }

    FakeCmsPlatform platform;
};

// The account's '&' goes as %26 while '@' and ':' stay; the password's blank goes as %20 and '#'
// as %23; the session's '+' goes as %2B while '/' and '=' stay.
const std::string kLoginTarget = "/StandardApiAction_login.action?account=ops%26co@fleet:1&password=p%20w%231";
const std::string kVehicleTarget = "/StandardApiAction_queryUserVehicle.action?jsession=SESS%2B/=1&language=zh";
const std::string kStatusTarget = "/StandardApiAction_getDeviceOlStatus.action?jsession=SESS%2B/=1";

} // namespace

TEST_F(CmsLinkTest, LogsInFetchesOnceAndWritesVehiclesAsUsers)
{
    StartPlatform();
    AddUser("5001", "Truck one", 0);
    AddUser("5002", "Truck two", 1);
    AddUser("7000", "Dispatcher", 1);
    auto link = Link(platform.server.Url());
    // 0 means the configuration was complete and the worker started.
    ASSERT_EQ(0, link->StartResult());
    EXPECT_TRUE(link->IsTcpTransport());
    EXPECT_EQ("6604", link->GetMediaServerPort());
    ASSERT_TRUE(recorder.WaitFor(WM_CMS_VEHICLES_READY));
    ASSERT_TRUE(recorder.WaitFor(WM_CMS_STATUS_READY));
    EXPECT_TRUE(link->IsFetched());
    // Exactly three requests: login, vehicle list, device status, in that order.
    EXPECT_EQ((std::vector<std::string>{kLoginTarget, kVehicleTarget, kStatusTarget}), Targets());

    // The companies and vehicles are in the cache already; the vehicle users are set
    // behind, and the link says so once they are written.
    EXPECT_EQ(5, db->count("SELECT COUNT(*) FROM cms_company"));
    // 1 while the vehicle users are still being written behind; once the second
    // WM_CMS_VEHICLES_READY arrives it returns 0.
    ASSERT_EQ(1, link->SyncToDatabase());
    EXPECT_EQ(0, db->count("SELECT COUNT(*) FROM zox_system_user WHERE userType=1")) << "not yet written";
    ASSERT_TRUE(Settle([&] { return recorder.Count(WM_CMS_VEHICLES_READY) >= 2; }));
    EXPECT_EQ(0, link->SyncToDatabase());
    // child is set only on companies that other companies sit under: 1 (over 2 and 3) and 2 (over
    // 4).
    EXPECT_EQ(1, db->count("SELECT COUNT(*) FROM cms_company WHERE child=1 AND id=1"));
    EXPECT_EQ(1, db->count("SELECT COUNT(*) FROM cms_company WHERE child=1 AND id=2"));
    EXPECT_EQ(2, db->count("SELECT COUNT(*) FROM cms_company WHERE child=1"));
    EXPECT_EQ(1, db->count("SELECT COUNT(*) FROM cms_vehicle WHERE id=10 AND num='5001' AND cid=2 AND did='D1' "
                           "AND cc=4 AND chs='1,2'"));
    // A vehicle without devices is stored with an empty device id, cc 0 and no channels.
    EXPECT_EQ(1, db->count("SELECT COUNT(*) FROM cms_vehicle WHERE id=12 AND did='' AND cc=0 AND chs=''"));
    EXPECT_EQ(3, db->count("SELECT COUNT(*) FROM cms_vehicle"));
    // The two numbers the platform knows become vehicle users; 7000 keeps type 0.
    EXPECT_EQ(2, db->count("SELECT COUNT(*) FROM zox_system_user WHERE userType=1"));
    EXPECT_EQ(0, db->count("SELECT userType FROM zox_system_user WHERE userNumber='7000'"));

    // The device states become the vehicle users' states.
    EXPECT_EQ(1, db->count("SELECT COUNT(*) FROM cms_vehicle WHERE did='D1' AND status=1"));
    // Device states go to the users behind; Settle waits until none are kept back.
    ASSERT_EQ(0, link->ApplyDeviceStatus());
    ASSERT_TRUE(Settle([&] { return dm->KeptUserStates() == 0; }));
    // 5001 was added with 0 and takes D1's online 1; 5002 was added with 1 and takes D2's 0; 7000,
    // no vehicle, keeps 1.
    EXPECT_EQ(1, db->count("SELECT regState FROM zox_system_user WHERE userNumber='5001'"));
    EXPECT_EQ(0, db->count("SELECT regState FROM zox_system_user WHERE userNumber='5002'"));
    EXPECT_EQ(1, db->count("SELECT regState FROM zox_system_user WHERE userNumber='7000'"));

    // A poll asks again; the lists are not fetched a second time.
    link->StartSync();
    // A poll makes one status request only, the fourth, and posts no third vehicles message.
    link->PollDeviceStatus();
    ASSERT_TRUE(recorder.WaitFor(WM_CMS_STATUS_READY, 2));
    EXPECT_EQ(kStatusTarget, Targets().back());
    EXPECT_EQ(4u, Targets().size());
    EXPECT_EQ(2u, recorder.Count(WM_CMS_VEHICLES_READY)) << "fetched once, and once the users were written";

    // A later login rebuilds the user table: the vehicle users are typed and stated again,
    // while the platform's tables are not written a second time.
    ASSERT_EQ(0, dm->DeleteSystemUsers());
    db->exec("UPDATE cms_company SET name='kept'");
    ST_ZOX_SYSTEM_USER one, two;
    one.userNumber = "5001";
    two.userNumber = "5002";
    two.regState = 1;
    ASSERT_EQ(0, dm->InsertSystemUsers({one, two}));
    ASSERT_EQ(1, link->SyncToDatabase());
    ASSERT_TRUE(Settle([&] { return recorder.Count(WM_CMS_VEHICLES_READY) >= 3; }));
    EXPECT_EQ(2, db->count("SELECT COUNT(*) FROM zox_system_user WHERE userType=1"));
    EXPECT_EQ(1, db->count("SELECT regState FROM zox_system_user WHERE userNumber='5001'"));
    EXPECT_EQ(0, db->count("SELECT regState FROM zox_system_user WHERE userNumber='5002'"));
    EXPECT_EQ(5, db->count("SELECT COUNT(*) FROM cms_company WHERE name='kept'"));
}

// Rows that their table cannot take (a text longer than its column, a device id that is
// no UTF-8) are left out with a log line, as an insert of each alone would be; the rest
// of the lists is stored, and the vehicle users come from the vehicles stored.
TEST_F(CmsLinkTest, RowsTheDatabaseRefusesAreLeftOutAndTheRestIsStored)
{
    // Company 6 and vehicle 13's channel list are 300 characters long, vehicle 14's device id
    // holds the byte 0xFF, and vehicle 15's number is 40 digits; only vehicle 16 is storable.
    platform.With([](FakeCmsData &d) {
        d.companies.push_back({6, 1, std::string(300, 'c')});
        d.vehicles.push_back({13, 2, "5004", {{"D4", 1, std::string(300, 'x'), 1}}});
        d.vehicles.push_back({14, 2, "5005", {{std::string("D\xFF") + "5", 1, "1", 1}}});
        d.vehicles.push_back({15, 2, std::string(40, '9'), {}});
        d.vehicles.push_back({16, 2, "5006", {{"D6", 1, "1", 1}}});
    });
    StartPlatform();
    AddUser("5004", "Too many channels", 0);
    AddUser("5006", "Truck six", 0);
    OpenLogFile((dir.path() / "log.txt").string());
    auto link = Link(platform.server.Url());
    ASSERT_TRUE(recorder.WaitFor(WM_CMS_VEHICLES_READY));
    ASSERT_TRUE(recorder.WaitFor(WM_CMS_STATUS_READY));
    CloseLogFile();
    EXPECT_TRUE(link->IsFetched());
    // The five fixture companies stay and company 6 is left out; the three fixture vehicles plus
    // 16 make four.
    EXPECT_EQ(5, db->count("SELECT COUNT(*) FROM cms_company"));
    EXPECT_EQ(0, db->count("SELECT COUNT(*) FROM cms_company WHERE id=6"));
    EXPECT_EQ(4, db->count("SELECT COUNT(*) FROM cms_vehicle"));
    EXPECT_EQ(1, db->count("SELECT COUNT(*) FROM cms_vehicle WHERE id=16 AND did='D6' AND status=1"));
    EXPECT_EQ(0, db->count("SELECT COUNT(*) FROM cms_vehicle WHERE id IN (13, 14, 15)"));
    EXPECT_NE(std::string::npos,
              dir.read("log.txt").find("cms-api:: 1 companies and 3 vehicles not stored: the database refused them."))
        << dir.read("log.txt");

    ASSERT_EQ(1, link->SyncToDatabase());
    ASSERT_TRUE(Settle([&] { return recorder.Count(WM_CMS_VEHICLES_READY) >= 2; }));
    // 5006's vehicle is stored, so it becomes a vehicle user; 5004's is not, so it keeps type 0.
    EXPECT_EQ(1, db->count("SELECT userType FROM zox_system_user WHERE userNumber='5006'"));
    EXPECT_EQ(0, db->count("SELECT userType FROM zox_system_user WHERE userNumber='5004'"));
}

TEST_F(CmsLinkTest, VehicleVideoAddressIsExact)
{
    StartPlatform();
    auto link = Link(platform.server.Url(), "10.9.8.7");
    ASSERT_TRUE(recorder.WaitFor(WM_CMS_VEHICLES_READY));
    ASSERT_EQ(0, link->SyncToDatabase());
    std::string url;
    // The path is the Base64 of the session followed by comma-separated fields that include device
    // D1.
    ASSERT_EQ(0, link->BuildRtspUrl("5001", url));
    const std::string plain = "SESS+/=1,3,D1,0,1,0,0";
    EXPECT_EQ("rtsp://10.9.8.7:6604/" + QByteArray(plain.c_str()).toBase64().toStdString(), url);
    // The literal pins the encoded path without relying on QByteArray's encoder.
    EXPECT_EQ("rtsp://10.9.8.7:6604/U0VTUysvPTEsMyxEMSwwLDEsMCww", url);
    // A vehicle without a device, a number the platform does not know: no request.
    const std::size_t before = platform.server.RequestCount();
    std::string none = "unchanged";
    // -2 for a vehicle with no device and for a number not in the cache, the output untouched
    // either way.
    EXPECT_EQ(-2, link->BuildRtspUrl("5003", none));
    EXPECT_EQ(-2, link->BuildRtspUrl("9999", none));
    EXPECT_EQ("unchanged", none);
    // The periodic vehicle and status polls may come meanwhile on a slow machine; nothing else may.
    const std::vector<std::string> targets = Targets();
    for (std::size_t i = before; i < targets.size(); ++i)
        EXPECT_TRUE(targets[i] == kStatusTarget || targets[i] == kVehicleTarget) << targets[i];
}

// What the RTSP client plays for a vehicle: the link's address of its video and the
// media server with the configured port as a number; a port text that is no port
// number gives no session rather than one towards a wrong port.
TEST_F(CmsLinkTest, VehiclePreviewTakesTheAddressAndTheMediaServerOfTheLink)
{
    StartPlatform();
    std::string url, ip;
    uint16_t port = 0;
    // No link: -1.
    EXPECT_EQ(-1, VehicleRtspOf(nullptr, "5001", url, ip, port));
    struct Case {
        const char *port; // null: the line is absent
        int result;
        uint16_t number;
    };
    // With no port line the port is 6604. 554 and 65535 are taken, but 0, values above 65535,
    // trailing text, a sign, an empty value and a number too long all give -1.
    const Case cases[] = {
        {nullptr, 0, 6604}, {"554", 0, 554},   {"65535", 0, 65535}, {"0", -1, 0},  {"65536", -1, 0},
        {"70000", -1, 0},   {"6604x", -1, 0},  {"-1", -1, 0},       {"", -1, 0},   {"99999999999999999999", -1, 0},
    };
    // The vehicle is put in the cache directly so that each link below can build its address.
    dm->InsertCmsVehicle(10, "5001", 2, "D1", 4, "1");
    std::size_t links = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.port ? c.port : "(none)");
        auto link = Link(platform.server.Url(), "10.9.8.7", nullptr, c.port);
        // The recorder keeps counting across links, so the n-th link waits for the n-th vehicles
        // message.
        ASSERT_TRUE(recorder.WaitFor(WM_CMS_VEHICLES_READY, ++links)); // logged in
        std::string expected;
        ASSERT_EQ(0, link->BuildRtspUrl("5001", expected));
        url = ip = "unchanged";
        port = 1;
        // GetVehicleRtsp reaches the link through this global; it is cleared again before the link
        // is destroyed at the end of the iteration.
        g_pCMSDataModule = link.get();
        EXPECT_EQ(c.result, DefaultRtspClientSource()->GetVehicleRtsp("5001", url, ip, port));
        // A vehicle the platform has no device for has no address.
        std::string none;
        EXPECT_EQ(-1, DefaultRtspClientSource()->GetVehicleRtsp("5003", none, none, port));
        g_pCMSDataModule = nullptr;
        if (c.result == 0) {
            EXPECT_EQ(expected, url);
            EXPECT_EQ("10.9.8.7", ip);
            EXPECT_EQ(c.number, port);
        } else {
            // On failure both outputs keep their earlier text.
            EXPECT_EQ("unchanged", url);
            EXPECT_EQ("unchanged", ip);
        }
    }
}

TEST_F(CmsLinkTest, NoSessionAsksForALoginAndTheNextCallSucceeds)
{
    StartPlatform();
    // Only the first request, the login, is answered with 500.
    platform.With([](FakeCmsData &d) { d.overrides[0] = Reply::Json(500, ""); });
    auto link = Link(platform.server.Url());
    ASSERT_TRUE(platform.server.WaitForRequests(1));
    dm->InsertCmsVehicle(10, "5001", 2, "D1", 4, "1");
    std::string url;
    // Without a session the call fails at once, leaves url empty and leads the worker to log in
    // again, the second request.
    EXPECT_EQ(-1, link->BuildRtspUrl("5001", url));
    EXPECT_TRUE(url.empty());
    ASSERT_TRUE(recorder.WaitFor(WM_CMS_VEHICLES_READY));
    EXPECT_EQ(kLoginTarget, Targets().at(1));
    EXPECT_EQ(0, link->BuildRtspUrl("5001", url));
    EXPECT_FALSE(url.empty());
}

// A password written into the configuration already encoded (its '&' as "%26") goes as
// it is, and the platform reads the password it knows; only what would cut or change the
// request is encoded (the blank, a '%' that starts no escape).
TEST_F(CmsLinkTest, PreEncodedPasswordIsSentAsConfigured)
{
    // The platform expects the decoded "p&w 1%". The configured "p%26w 1%" is sent as
    // "p%26w%201%25": the valid %26 is kept, the blank becomes %20 and the lone '%' becomes %25.
    platform.With([](FakeCmsData &d) { d.password = "p&w 1%"; });
    StartPlatform();
    auto link = Link(platform.server.Url(), "10.1.1.1", nullptr, nullptr, "p%26w 1%");
    ASSERT_TRUE(recorder.WaitFor(WM_CMS_VEHICLES_READY));
    EXPECT_EQ("/StandardApiAction_login.action?account=ops%26co@fleet:1&password=p%26w%201%25", Targets().at(0));
}

// Hostile or failed replies at each step: what reaches the login window and which
// requests follow.
TEST_F(CmsLinkTest, FailedStepsStopTheSequenceAndPostNothing)
{
    // A body of over 5000 bytes sent cut off, a reply delayed 5 seconds, and a connection closed
    // with no answer.
    Reply truncated = Reply::Json(200, "{\"result\":0,\"jsession\":\"SESS+/=1\",\"pad\":\"" + std::string(5000, 'x') + "\"}");
    truncated.kind = Reply::Kind::Truncated;
    Reply slow = Reply::Json(200, "{\"result\":0}");
    slow.delayMs = 5000;
    Reply silent;
    silent.kind = Reply::Kind::Silent;
    struct Case {
        const char *name;
        std::size_t index;
        Reply reply;
        std::size_t requests; // requests the link makes in all
        std::size_t vehiclesReady;
        std::size_t statusReady;
        const char *logged;
    };
    // index chooses the request whose reply is replaced: 0 login, 1 vehicles, 2 status. Example:
    // member types that are wrong for the vehicle lists still read as empty lists, so the status
    // request follows, three in all, with one message of each kind.
    const Case cases[] = {
        {"login 404", 0, Reply::Json(404, ""), 1, 0, 0, "cms-api:: user login failed, http status code: 404"},
        {"login not json", 0, Reply::Json(200, "<html/>"), 1, 0, 0, "cms-api:: user login failed, result: -1"},
        {"login refused", 0, Reply::Json(200, "{\"result\":4}"), 1, 0, 0, "cms-api:: user login failed, result: 4"},
        {"login result of the wrong type", 0, Reply::Json(200, "{\"result\":\"ok\",\"jsession\":\"x\"}"), 1, 0, 0,
         "cms-api:: user login failed, result: -1"},
        {"login body cut short", 0, truncated, 1, 0, 0, "cms-api:: user login failed, http status code: 200"},
        {"login empty body", 0, Reply::Json(200, ""), 1, 0, 0, "cms-api:: user login failed, http status code: 200"},
        {"login closed unanswered", 0, silent, 1, 0, 0, "cms-api:: user login failed, http status code: 0"},
        {"vehicles too slow", 1, slow, 2, 0, 0, "cms-api:: query user vehicle failed, http status code: 0"},
        {"vehicles refused", 1, Reply::Json(200, "{\"result\":5,\"companys\":[]}"), 2, 0, 0,
         "cms-api:: query user vehicle failed, result: 5"},
        {"vehicles wrong member types", 1, Reply::Json(200, "{\"result\":0,\"companys\":{},\"vehicles\":7}"), 3, 1, 1,
         "cms-api:: query device status success"},
        {"status not json", 2, Reply::Json(200, "]"), 3, 1, 0, "cms-api:: query device status failed, result: -1"},
        {"status 404", 2, Reply::Json(404, "{}"), 3, 1, 0, "cms-api:: query device status failed, http status code: 404"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        FakeCmsPlatform p;
        p.With([&](FakeCmsData &d) {
            // Each case gets its own platform holding a copy of the fixture's data.
            d = platform.With([](FakeCmsData &src) { return src; });
            d.overrides[c.index] = c.reply;
        });
        ASSERT_TRUE(p.server.Start());
        MessageRecorder local;
        OpenLogFile((dir.path() / "log.txt").string());
        auto link = Link(p.server.Url(), "10.1.1.1", &local);
        ASSERT_TRUE(p.server.WaitForRequests(c.requests));
        // No further request may come within 300 ms.
        EXPECT_FALSE(p.server.WaitForRequests(c.requests + 1, 300));
        if (c.statusReady) {
            ASSERT_TRUE(local.WaitFor(WM_CMS_STATUS_READY));
        }
        // The counts are read only after the worker has ended, so no late message is missed.
        link.reset(); // the worker finishes what it was asked, then ends
        EXPECT_EQ(c.requests, p.server.RequestCount());
        EXPECT_EQ(c.vehiclesReady, local.Count(WM_CMS_VEHICLES_READY));
        EXPECT_EQ(c.statusReady, local.Count(WM_CMS_STATUS_READY));
        CloseLogFile();
        EXPECT_NE(std::string::npos, dir.read("log.txt").find(c.logged)) << dir.read("log.txt");
    }
}

TEST_F(CmsLinkTest, IncompleteConfigurationStartsNothing)
{
    // An empty web address, a missing media address (only its port), and no configuration at all.
    const char *const configs[] = {
        "[WebServer]\nweburl=\n[MediaServer]\nip=10.0.0.1\n",
        "[WebServer]\nweburl=http://127.0.0.1:1\n[MediaServer]\nport=1\n",
        "",
    };
    for (const char *ini : configs) {
        SCOPED_TRACE(ini);
        TCMSDataModule link(Env("cmsserver.ini", ini));
        EXPECT_EQ(-1, link.StartResult());
        EXPECT_FALSE(link.IsRunning());
        // StartSync on a link that never started returns 0 and does nothing.
        EXPECT_EQ(0, link.StartSync());
    }
}

TEST_F(CmsLinkTest, HttpsPlatformWithUntrustedCertificateAnswers)
{
    // The link must accept the fake platform's certificate and log in over HTTPS.
    StartPlatform(true);
    auto link = Link(platform.server.Url());
    ASSERT_TRUE(recorder.WaitFor(WM_CMS_STATUS_READY));
    EXPECT_EQ("SESS+/=1", link->GetSession());
}

TEST_F(CmsLinkTest, DestructionAbortsARequestThatHangs)
{
    Reply hanging = Reply::Json(200, "{\"result\":0}");
    // The login reply is held back 60 s, beyond the stall timeout, so only destruction can end the
    // request.
    hanging.delayMs = 60000;
    platform.With([&](FakeCmsData &d) { d.overrides[0] = hanging; });
    StartPlatform();
    ST_PLATFORM_LINK_ENV env = Env("cmsserver.ini", "[WebServer]\nweburl=" + platform.server.Url() +
                                                        "\n[MediaServer]\nip=10.0.0.1\n");
    env.stallTimeoutMs = 60000;
    // The destructor waits 200 ms for the worker before aborting the request; the whole reset must
    // take under 4 s, and no vehicles message may be posted.
    env.stopWaitMs = 200;
    auto link = std::make_unique<TCMSDataModule>(std::move(env));
    ASSERT_TRUE(platform.server.WaitForRequests(1));
    const auto start = std::chrono::steady_clock::now();
    link.reset();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(4));
    EXPECT_EQ(0u, recorder.Count(WM_CMS_VEHICLES_READY));
}
