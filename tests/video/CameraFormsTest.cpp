// What the camera dialogs accept and store, without windows.
#include "tests/support/CameraFakes.h"
#include "video/CameraForms.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

using zoxtest::FakeCameraStore;

// Only name, URL and credentials are set; every other field keeps CameraFormFields' defaults.
CameraFormFields Fields(const std::string &name, const std::string &url, const std::string &user = "",
                        const std::string &password = "")
{
    CameraFormFields f;
    f.name = name;
    f.url = url;
    f.username = user;
    f.password = password;
    return f;
}

} // namespace

// One ParseCameraUrl case: the URL, whether it must be accepted, and the address and port expected
// when it is.
struct UrlCase {
    const char *url;
    bool ok;
    const char *ip;
    int port;
};

// Makes gtest print the URL, rather than raw bytes, when naming a failing case.
void PrintTo(const UrlCase &c, std::ostream *os) { *os << c.url; }

class CameraUrl : public ::testing::TestWithParam<UrlCase> {};

TEST_P(CameraUrl, AddressAndPortAreCheckedAndTaken)
{
    const UrlCase &c = GetParam();
    // Sentinel values show that a refused URL leaves both outputs untouched.
    std::string ip = "unchanged";
    int port = -7;
    EXPECT_EQ(ParseCameraUrl(c.url, ip, port), c.ok) << c.url;
    if (c.ok) {
        EXPECT_EQ(ip, c.ip);
        EXPECT_EQ(port, c.port);
    } else {
        EXPECT_EQ(ip, "unchanged");
        EXPECT_EQ(port, -7);
    }
}

// Expected rules: no port, or an empty one after ':', means 554; the scheme is case-insensitive
// and "user:pw@" is skipped; ports 0, above 65535 or with leading zeros fail; octets above 255,
// five parts, a four-digit first part, host names, other schemes and "" fail.
INSTANTIATE_TEST_SUITE_P(
    Urls, CameraUrl,
    ::testing::Values(UrlCase{"rtsp://192.168.1.64/stream1", true, "192.168.1.64", 554},
                      UrlCase{"rtsp://192.168.1.64:8554/live", true, "192.168.1.64", 8554},
                      UrlCase{"RTSP://admin:pw@10.0.0.5:65535/h264", true, "10.0.0.5", 65535},
                      UrlCase{"rtsp://10.0.0.5:/x", true, "10.0.0.5", 554},
                      UrlCase{"rtsp://0.0.0.0", true, "0.0.0.0", 554},
                      UrlCase{"rtsp://192.168.1.64:99999/live", false, "", 0},
                      UrlCase{"rtsp://192.168.1.64:0/live", false, "", 0},
                      UrlCase{"rtsp://192.168.1.64:0000000554/live", false, "", 0},
                      UrlCase{"rtsp://300.1.1.1/live", false, "", 0},
                      UrlCase{"rtsp://1.2.3.256/live", false, "", 0},
                      UrlCase{"rtsp://1192.168.1.1/live", false, "", 0},
                      UrlCase{"rtsp://1.2.3.4.5/live", false, "", 0},
                      UrlCase{"rtsp://camera.local/live", false, "", 0},
                      UrlCase{"http://192.168.1.64/live", false, "", 0},
                      UrlCase{"", false, "", 0}));

// refusal holds the message AddCamera must report, or nullopt when the entry must be stored.
struct AddCase {
    const char *name;
    CameraFormFields fields;
    std::optional<EN_ZOX_TEXT> refusal;
};

void PrintTo(const AddCase &c, std::ostream *os) { *os << c.name; }

class CameraAdd : public ::testing::TestWithParam<AddCase> {};

TEST_P(CameraAdd, RefusesWithTheMessageOrStores)
{
    const AddCase &c = GetParam();
    FakeCameraStore store;
    // "3001" is the only user number, so a dispatcher camera is accepted only under that name.
    store.userNumbers = {"3001"};
    EN_ZOX_TEXT message = EN_ZOX_TEXT::Ok;
    const bool stored = AddCamera(c.fields, store, message);
    EXPECT_EQ(stored, !c.refusal);
    if (c.refusal) {
        EXPECT_EQ(message, *c.refusal);
        // A refusal must not reach the store at all, which the write counter confirms.
        EXPECT_EQ(store.writes, 0);
    } else {
        EXPECT_EQ(store.cameras.size(), 1u);
    }
}

// Returns a copy with the dispatcher flag set, so cases can be written inline in the value list.
CameraFormFields Dispatching(CameraFormFields f)
{
    f.dispatcher = true;
    return f;
}

// The last case gives both an empty name and a bad URL and expects the name message, so the name
// is checked first; the lambda turns each case's name into the test name.
INSTANTIATE_TEST_SUITE_P(
    Entries, CameraAdd,
    ::testing::Values(AddCase{"blank_name", Fields("   ", "rtsp://192.168.1.64/s"), EN_ZOX_TEXT::CameraNameMissing},
                      AddCase{"dispatcher_not_a_user", Dispatching(Fields("Gate", "rtsp://192.168.1.64/s")),
                              EN_ZOX_TEXT::CameraNameMustBeUser},
                      AddCase{"dispatcher_user", Dispatching(Fields("3001", "rtsp://192.168.1.64/s")), std::nullopt},
                      AddCase{"host_name", Fields("Gate", "rtsp://gate.example/s"), EN_ZOX_TEXT::CameraUrlInvalid},
                      AddCase{"port_too_big", Fields("Gate", "rtsp://192.168.1.64:99999/s"),
                              EN_ZOX_TEXT::CameraUrlInvalid},
                      AddCase{"octet_too_big", Fields("Gate", "rtsp://300.1.1.1/s"), EN_ZOX_TEXT::CameraUrlInvalid},
                      AddCase{"name_checked_before_url", Fields("", "nonsense"), EN_ZOX_TEXT::CameraNameMissing}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(CameraAddRow, StoresTrimmedEntriesWithAddressPortAndAuthentication)
{
    FakeCameraStore store;
    EN_ZOX_TEXT message{};
    // The blanks around all four fields must be trimmed, while quotes, ';' and "--" in the name
    // are stored exactly as written.
    CameraFormFields f = Fields("  Gate 'North'; -- ", " rtsp://192.168.1.64:8554/live ", " admin ", " s3cret ");
    f.transport = 1;
    f.enabled = false;
    ASSERT_TRUE(AddCamera(f, store, message));
    const ST_ZOX_RTSP_CAMERA &c = store.cameras.begin()->second;
    EXPECT_EQ(c.cname, "Gate 'North'; --");
    EXPECT_EQ(c.main_url, "rtsp://192.168.1.64:8554/live");
    EXPECT_EQ(c.ip, "192.168.1.64");
    EXPECT_EQ(c.port, 8554);
    EXPECT_EQ(c.auth, 1);
    EXPECT_EQ(c.username, "admin");
    EXPECT_EQ(c.password, "s3cret");
    EXPECT_EQ(c.transport, 1);
    EXPECT_EQ(c.enabled, 0);
    // A new row starts with status 0 and no sub-stream URL.
    EXPECT_EQ(c.status, 0);
    EXPECT_TRUE(c.sub_url.empty());

    // Without a user name no authentication; a failed insert is reported, not stored.
    store.failWrite = true;
    EXPECT_FALSE(AddCamera(Fields("Yard", "rtsp://10.0.0.9/s", "", "pw"), store, message));
    EXPECT_EQ(message, EN_ZOX_TEXT::CameraInsertError);
    store.failWrite = false;
    ASSERT_TRUE(AddCamera(Fields("Yard", "rtsp://10.0.0.9/s", "", "pw"), store, message));
    EXPECT_EQ(store.cameras.rbegin()->second.auth, 0);
}

// change edits the stored row and the form before saving; result is SaveCamera's expected return:
// 1 unchanged, 0 saved, -1 refused.
struct SaveCase {
    const char *name;
    std::function<void(ST_ZOX_RTSP_CAMERA &stored, CameraFormFields &f)> change;
    int result;
};

void PrintTo(const SaveCase &c, std::ostream *os) { *os << c.name; }

class CameraSave : public ::testing::TestWithParam<SaveCase> {};

TEST_P(CameraSave, ChangedSavedUnchangedOrRefused)
{
    const SaveCase &c = GetParam();
    FakeCameraStore store;
    store.userNumbers = {"3001"};
    ST_ZOX_RTSP_CAMERA stored = zoxtest::StoredCamera();
    // The form starts as a copy of the stored row, so only what change alters can differ.
    CameraFormFields f = FieldsOfCamera(stored);
    c.change(stored, f);
    store.cameras[stored.cid] = stored;
    EN_ZOX_TEXT message = EN_ZOX_TEXT::Ok;
    EXPECT_EQ(SaveCamera(f, stored, store, message), c.result);
    // Only a saved edit writes; unchanged and refused edits leave the store untouched.
    EXPECT_EQ(store.writes, c.result == 0 ? 1 : 0);
    if (c.result == 0) {
        // The lookup by 17 expects StoredCamera's id to be 17; the save must keep both the id and
        // the status.
        const ST_ZOX_RTSP_CAMERA &now = store.cameras.at(17);
        EXPECT_EQ(now.cid, 17u);
        EXPECT_EQ(now.status, stored.status);
    }
}

// Trimmed name blanks, a password with no user name, and the dispatcher flag under the same user
// name all count as no change. A dispatcher name that is not a user number, port 70000 and a blank
// name are refused.
INSTANTIATE_TEST_SUITE_P(
    Edits, CameraSave,
    ::testing::Values(
        SaveCase{"nothing", [](auto &, auto &) {}, 1},
        SaveCase{"blanks_around_the_name", [](auto &, auto &f) { f.name = "  Gate  "; }, 1},
        SaveCase{"password_without_user", [](auto &, auto &f) { f.password = "new"; }, 1},
        SaveCase{"dispatcher_flag_alone",
                 [](auto &s, auto &f) {
                     s.cname = f.name = "3001";
                     f.dispatcher = true;
                 },
                 1},
        SaveCase{"name", [](auto &, auto &f) { f.name = "Gate 2"; }, 0},
        SaveCase{"url", [](auto &, auto &f) { f.url = "rtsp://192.168.1.65:8554/s"; }, 0},
        SaveCase{"transport", [](auto &, auto &f) { f.transport = 1; }, 0},
        SaveCase{"enabled", [](auto &, auto &f) { f.enabled = false; }, 0},
        SaveCase{"credentials_added",
                 [](auto &, auto &f) {
                     f.username = "admin";
                     f.password = "pw";
                 },
                 0},
        SaveCase{"password_with_user",
                 [](auto &s, auto &f) {
                     // Once the row authenticates with a user name, a new password alone counts as
                     // a change.
                     s.auth = 1;
                     s.username = f.username = "admin";
                     s.password = "old";
                     f.password = "new";
                 },
                 0},
        SaveCase{"stored_dispatcher_name_not_a_user", [](auto &s, auto &f) { s.dispatcher = f.dispatcher = true; },
                 -1},
        SaveCase{"bad_port", [](auto &, auto &f) { f.url = "rtsp://192.168.1.64:70000/s"; }, -1},
        SaveCase{"blank_name", [](auto &, auto &f) { f.name = " "; }, -1}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(CameraSaveRow, KeepsTheIdTakesThePortAndReportsAFailedUpdate)
{
    FakeCameraStore store;
    ST_ZOX_RTSP_CAMERA stored = zoxtest::StoredCamera();
    store.cameras[17] = stored;
    CameraFormFields f = FieldsOfCamera(stored);
    f.url = "rtsp://10.1.2.3:8554/live";
    EN_ZOX_TEXT message{};
    ASSERT_EQ(SaveCamera(f, stored, store, message), 0);
    // The new URL is parsed again, so the row takes its address and port.
    EXPECT_EQ(store.cameras[17].ip, "10.1.2.3");
    EXPECT_EQ(store.cameras[17].port, 8554);

    store.failWrite = true;
    f.name = "Renamed";
    // A failed update returns -1 and reports CameraUpdateError.
    EXPECT_EQ(SaveCamera(f, stored, store, message), -1);
    EXPECT_EQ(message, EN_ZOX_TEXT::CameraUpdateError);

    // The edit dialog shows credentials only of a camera that uses them.
    stored.username = "admin";
    stored.password = "pw";
    EXPECT_TRUE(FieldsOfCamera(stored).username.empty());
    stored.auth = 1;
    EXPECT_EQ(FieldsOfCamera(stored).password, "pw");
}
