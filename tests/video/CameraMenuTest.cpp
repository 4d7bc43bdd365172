// What the camera menu does with the cache and the RTSP client, without windows.
#include "core/MediaLibrary.h"
#include "server/RtspTestServer.h"
#include "tests/support/CameraFakes.h"
#include "tests/support/ConsoleEnv.h"
#include "VideoTestSupport.h"
#include "video/CameraMenu.h"
#include "video/RtspClient.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <vector>

using zoxtest::FakeCameraStore;
using zoxtest::FakeMenuHost;

namespace {

// The client reads the same table as the menu.
class StoreSource : public IRtspClientSource {
public:
    explicit StoreSource(FakeCameraStore &s) : store(s) {}
    FakeCameraStore &store;
    int GetRtspCamera(const std::string &cid, ST_ZOX_RTSP_CAMERA &camera) override
    {
        return store.GetRtspCamera(cid, camera);
    }
    int GetRtspCameras(std::vector<ST_ZOX_RTSP_CAMERA> &cameras) override
    {
        cameras.clear();
        for (auto &kv : store.cameras)
            cameras.push_back(kv.second);
        return 0;
    }
    int GetDisplayName(const std::string &, std::string &) override { return -1; }
    int GetVehicleRtsp(const std::string &, std::string &, std::string &, uint16_t &) override { return -1; }
};

class CameraMenuTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        env = std::make_unique<zoxtest::ConsoleEnv>();
        store.cameras[17] = zoxtest::StoredCamera();
        store.cameras[17].main_url = "rtsp://127.0.0.1:1/s"; // never polled within the test
    }
    void WithClient()
    {
        client = std::make_unique<CRtspClient>(&source);
        client->SetPingTiming({60000, 60000, 60000});
        ASSERT_EQ(client->Start(), 0);
        ASSERT_EQ(client->LoadCameras(), 0);
        host.client = client.get();
    }
    // Camera 17 served by the tests' RTSP server and previewed on a tile.
    void PreviewCamera17()
    {
        using namespace std::chrono_literals;
        setenv("ZOX_MEDIA_AUDIO", "none", 1);
        unsetenv("DISPLAY");
        ASSERT_TRUE(InitMediaLibrary());
        ASSERT_TRUE(server.Start());
        ST_ZOX_RTSP_CAMERA &row = store.cameras[17];
        row.ip = "127.0.0.1";
        row.port = server.Port();
        row.main_url = server.Url();
        WithClient();
        ASSERT_EQ(client->PlayVideo(2, "17", &tile), 0);
        ASSERT_TRUE(zoxtest::PumpUntil([&] { return client->IsPlaying(2, "17") && tile.state == 2; }, 12000ms));
    }
    std::unique_ptr<zoxtest::ConsoleEnv> env;
    FakeCameraStore store;
    StoreSource source{store};
    FakeMenuHost host;
    std::unique_ptr<CRtspClient> client;
    // Set up by PreviewCamera17 (they go before the client, as a test's own objects do).
    RtspTestServer server;
    FakeTile tile;
};

} // namespace

TEST(CameraMenuOpen, OnlyOverTheCameraGroup)
{
    EXPECT_TRUE(CCameraMenu::CanOpen(0xFFFE));
    EXPECT_FALSE(CCameraMenu::CanOpen(0xFFFF));
    EXPECT_FALSE(CCameraMenu::CanOpen(-1));
    EXPECT_FALSE(CCameraMenu::CanOpen(12));
}

TEST_F(CameraMenuTest, AddStartsChecksOfNewCamerasOnlyAfterOk)
{
    WithClient();
    CPingSession *old = client->FindPingSession(17);
    CCameraMenu menu(store, host);
    host.dialogResult = 2;
    host.onDialog = [&] {
        ST_ZOX_RTSP_CAMERA added = store.cameras[17];
        added.cid = 18;
        store.cameras[18] = added;
    };
    EXPECT_FALSE(menu.Add());
    EXPECT_EQ(host.calls, (std::vector<std::string>{"add-dialog"}));
    EXPECT_EQ(client->PingSessionCount(), 1u);

    host.dialogResult = 1;
    EXPECT_TRUE(menu.Add());
    EXPECT_EQ(host.calls.back(), "reload");
    EXPECT_EQ(client->PingSessionCount(), 2u);
    EXPECT_EQ(client->FindPingSession(17), old);
    EXPECT_NE(client->FindPingSession(18), nullptr);
}

TEST_F(CameraMenuTest, EditReadsTheRowAndOnOkReloadsTheCheck)
{
    WithClient();
    CCameraMenu menu(store, host);
    CPingSession *old = client->FindPingSession(17);

    store.failRead = true;
    EXPECT_FALSE(menu.Edit("17"));
    EXPECT_EQ(host.tips, (std::vector<EN_ZOX_TEXT>{EN_ZOX_TEXT::CameraGetDataError}));
    EXPECT_TRUE(host.calls.empty()); // no dialog
    store.failRead = false;

    host.dialogResult = 2; // cancelled or unchanged
    EXPECT_FALSE(menu.Edit("17"));
    EXPECT_EQ(client->FindPingSession(17), old);

    host.dialogResult = 1;
    host.onDialog = [&] { store.cameras[17].enabled = 0; };
    EXPECT_TRUE(menu.Edit("17"));
    EXPECT_EQ(host.calls, (std::vector<std::string>{"edit-dialog Gate", "edit-dialog Gate", "reload"}));
    EXPECT_EQ(client->FindPingSession(17), nullptr); // disabled: no check any more
}

TEST_F(CameraMenuTest, DeleteAsksThenRemovesAndReportsFailures)
{
    CCameraMenu menu(store, host); // without an RTSP client the cache still changes
    host.deleteAnswer = 2;
    EXPECT_FALSE(menu.Delete("17"));
    EXPECT_EQ(store.cameras.count(17), 1u);
    EXPECT_EQ(host.calls, (std::vector<std::string>{"ask"}));

    host.deleteAnswer = 0; // anything but the refusal is a yes
    store.failWrite = true;
    EXPECT_FALSE(menu.Delete("17"));
    EXPECT_EQ(host.tips, (std::vector<EN_ZOX_TEXT>{EN_ZOX_TEXT::CameraOperationFailed}));
    store.failWrite = false;
    store.failRead = true;
    EXPECT_FALSE(menu.Delete("17"));
    EXPECT_EQ(host.tips.back(), EN_ZOX_TEXT::CameraGetDataError);
    store.failRead = false;

    EXPECT_TRUE(menu.Delete("17"));
    EXPECT_EQ(store.cameras.count(17), 0u);
    EXPECT_EQ(host.calls.back(), "reload");
}

TEST_F(CameraMenuTest, EditOfAPreviewedCameraStopsThePreviewAndRestartsItsCheck)
{
    using namespace std::chrono_literals;
    ASSERT_NO_FATAL_FAILURE(PreviewCamera17());

    host.onDialog = [&] { store.cameras[17].cname = "Gate 2"; };
    CCameraMenu menu(store, host);
    ASSERT_TRUE(menu.Edit("17"));
    EXPECT_FALSE(client->IsPlaying(2, "17"));
    ASSERT_NE(client->FindPingSession(17), nullptr);
    EXPECT_NE(env->LogText().find("ping-session[17]:: destroy."), std::string::npos); // the old check
    // The stopped preview's session leaves the client and is destroyed on this thread
    // (its reader thread joined) before the test ends.
    EXPECT_TRUE(zoxtest::PumpUntil(
        [&] {
            return client->SessionCount() == 0 &&
                   env->LogText().find("rtsp-session[17]:: destroy.") != std::string::npos;
        },
        10000ms));
}

TEST_F(CameraMenuTest, DeleteOfAPreviewedCameraStopsThePreviewAndDropsItsSession)
{
    ASSERT_NO_FATAL_FAILURE(PreviewCamera17());

    CCameraMenu menu(store, host);
    host.deleteAnswer = 2; // refused: the camera and its preview stay
    EXPECT_FALSE(menu.Delete("17"));
    EXPECT_TRUE(client->IsPlaying(2, "17"));
    EXPECT_EQ(client->SessionCount(), 1u);

    host.deleteAnswer = 1;
    ASSERT_TRUE(menu.Delete("17"));
    EXPECT_EQ(store.cameras.count(17), 0u);
    // The preview is stopped first, then its session leaves the client at once.
    EXPECT_NE(env->LogText().find("rtsp-session[17]:: stop preview ..."), std::string::npos);
    EXPECT_EQ(client->SessionCount(), 0u);
    EXPECT_FALSE(client->IsPlaying(2, "17"));
    EXPECT_EQ(host.calls.back(), "reload");
}
