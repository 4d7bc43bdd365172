// RTSP previews against gst-rtsp-server on 127.0.0.1, started by the tests: UDP and
// TCP-interleaved H.264 and H.265 with Basic and Digest authentication, a server that
// goes away mid-stream and comes back, a stop during set-up, and a recording.
#include "core/MediaLibrary.h"
#include "medialib/MediaDefaults.h"
#include "medialib/MediaLaunch.h"
#include "server/RtspTestServer.h"
#include "tests/support/ConsoleEnv.h"
#include "video/RtspClient.h"
#include "video/RtspSessions.h"
#include "VideoTestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <map>
#include <thread>

using namespace std::chrono_literals;

namespace {

// Serves camera records from the map for GetRtspCamera: an unknown id returns -2 and leaves the
// output untouched, a known one is copied out with 0. The display-name and vehicle lookups always
// report failure with -1.
class FakeSource : public IRtspClientSource {
public:
    // Keyed by the camera id as text; AddCamera always fills the "17" entry, which every test then
    // plays.
    std::map<std::string, ST_ZOX_RTSP_CAMERA> cameras;
    int GetRtspCamera(const std::string &cid, ST_ZOX_RTSP_CAMERA &camera) override
    {
        auto it = cameras.find(cid);
        if (it == cameras.end())
            return -2;
        camera = it->second;
        return 0;
    }
    int GetDisplayName(const std::string &, std::string &) override { return -1; }
    int GetVehicleRtsp(const std::string &, std::string &, std::string &, uint16_t &) override { return -1; }
};

class RtspLive : public ::testing::Test {
protected:
    // The two environment variables are set before the media library is initialised, and the
    // console environment, with RecordPath=rec in its config, exists before the client is created
    // and started. Either assertion failing aborts the test before its body runs.
    void SetUp() override
    {
        setenv("ZOX_MEDIA_AUDIO", "none", 1);
        unsetenv("DISPLAY");
        env = std::make_unique<zoxtest::ConsoleEnv>("127.0.0.1", "127.0.0.2", "[Video]\nRecordPath=rec\n");
        ASSERT_TRUE(InitMediaLibrary());
        client = std::make_unique<CRtspClient>(&source);
        ASSERT_EQ(client->Start(), 0);
    }
    void TearDown() override
    {
        // The client goes first so its sessions are handed over before the pump runs, and the
        // console environment is released only after that pump.
        client.reset();
        zoxtest::PumpFor(50ms); // sessions handed over for destruction
        env.reset();
    }

    // Each call replaces camera 17 with the server's current port and URL. Credentials are copied
    // only when the options ask for authentication, so an open server gets a camera without them.
    void AddCamera(const RtspTestServer &server, int transport, const RtspTestServerOptions &o)
    {
        ST_ZOX_RTSP_CAMERA c;
        c.cid = 17;
        c.cname = "Gate";
        c.ip = "127.0.0.1";
        c.port = server.Port();
        c.main_url = server.Url();
        c.transport = transport;
        c.enabled = 1;
        if (!o.auth.empty()) {
            c.username = o.user;
            c.password = o.password;
        }
        source.cameras["17"] = c;
    }

    // Gives -1 while no media session exists for user type 2 and camera "17", and also when the
    // query leaves n unwritten. Otherwise it is the decoder's frame count.
    int64_t Frames()
    {
        int64_t n = -1;
        tmedia_session_mgr_t *m = client->GetMediaSession(2, "17");
        if (m)
            tmedia_session_mgr_get_int64(m, kMediaVideo, tmedia_ppt_consumer, "decoder-frames-count", &n);
        return n;
    }

    // Pumps until the tile reports state 2 and at least minFrames have been decoded, so a tile
    // that is marked playing but has no pictures does not pass.
    bool WaitPlaying(int64_t minFrames, std::chrono::milliseconds timeout = 12000ms)
    {
        return zoxtest::PumpUntil([&] { return tile.state == 2 && Frames() >= minFrames; }, timeout);
    }

    // Ended means both no session left in the client and the tile back at state 0.
    bool WaitEnded(std::chrono::milliseconds timeout = 10000ms)
    {
        return zoxtest::PumpUntil([&] { return client->SessionCount() == 0 && tile.state == 0; }, timeout);
    }

    FakeSource source;
    std::unique_ptr<zoxtest::ConsoleEnv> env;
    std::unique_ptr<CRtspClient> client;
    FakeTile tile;
};

// In the instances below, transport 0 goes with the "udp" names and 1 with "tcp", and an empty
// auth string means an open server.
struct PreviewCase {
    const char *name;
    const char *media;
    int transport;
    const char *auth;
};

class RtspLivePreview : public RtspLive, public ::testing::WithParamInterface<PreviewCase> {};

TEST_P(RtspLivePreview, PlaysThenStops)
{
    const PreviewCase &c = GetParam();
    RtspTestServerOptions o;
    o.media = c.media;
    o.auth = c.auth;
    RtspTestServer server(o);
    ASSERT_TRUE(server.Start());
    AddCamera(server, c.transport, o);

    ASSERT_EQ(client->PlayVideo(2, "17", &tile), 0);
    // On failure this prints the session's state and the frame count, which shows whether set-up
    // or decoding stalled.
    ASSERT_TRUE(WaitPlaying(10)) << "state " << client->FindSession(2, "17", 4)->GetState() << " frames " << Frames();
    EXPECT_TRUE(client->IsPlaying(2, "17"));
    EXPECT_EQ(tile.service, ZOX_VIDEOWND_RTSP);
    EXPECT_EQ(tile.number, "17");
    EXPECT_EQ(tile.name, "Gate");
    EXPECT_EQ(tile.userType, 2);
    // The picture size reaches the tile on its own schedule, so it is polled for up to two seconds
    // instead of checked once.
    EXPECT_TRUE(zoxtest::PumpUntil([&] { return tile.width == 320 && tile.height == 240; }, 2000ms));
    // A second preview of a playing camera is refused and changes nothing.
    FakeTile other;
    EXPECT_EQ(client->PlayVideo(2, "17", &other), -1);
    EXPECT_EQ(other.state, 0);

    client->StopVideo(2, "17");
    ASSERT_TRUE(WaitEnded());
    EXPECT_FALSE(tile.selected);
    EXPECT_FALSE(client->IsPlaying(2, "17"));
}

// Each case's name field becomes the test name suffix, for example PlaysThenStops/h265_tcp_digest.
INSTANTIATE_TEST_SUITE_P(
    Servers, RtspLivePreview,
    ::testing::Values(PreviewCase{"h264_udp", "h264", 0, ""}, PreviewCase{"h264_tcp_basic", "h264", 1, "basic"},
                      PreviewCase{"h264_udp_digest", "h264", 0, "digest"}, PreviewCase{"h265_tcp_digest", "h265", 1, "digest"},
                      PreviewCase{"h265_udp_basic", "h265", 0, "basic"}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(RtspLive, WrongPasswordEndsTheSession)
{
    RtspTestServerOptions o;
    o.auth = "digest";
    RtspTestServer server(o);
    ASSERT_TRUE(server.Start());
    // The password is changed only after the server has started with the default options, so the
    // camera offers a password the server does not accept.
    o.password = "wrong";
    AddCamera(server, 1, o);
    ASSERT_EQ(client->PlayVideo(2, "17", &tile), 0);
    ASSERT_TRUE(WaitEnded());
}

TEST_F(RtspLive, ServerGoneMidStreamRebuildsWhenItReturns)
{
    RtspTestServerOptions o;
    RtspTestServer server(o);
    ASSERT_TRUE(server.Start());
    // Kept so the restarted server listens on the port already stored in camera 17's URL.
    uint16_t port = server.Port();
    AddCamera(server, 1, o);
    ASSERT_EQ(client->PlayVideo(2, "17", &tile), 0);
    ASSERT_TRUE(WaitPlaying(5));
    CRtspSession *session = client->FindSession(2, "17", 4);
    ASSERT_EQ(client->ToggleRecord(2, "17"), 0);
    // Saved to show that the recording moves to a different file after the rebuild.
    std::string firstFile = session->GetRecordFile();

    server.Stop();
    ASSERT_TRUE(zoxtest::PumpUntil([&] { return session->GetState() != ZOX_RTSP_PLAYING; }, 3000ms));
    // Keeps the server down for a while after the session has left the playing state, before it
    // comes back.
    zoxtest::PumpFor(500ms);
    ASSERT_TRUE(server.Start(port));
    // Set up again, with a new media session playing into the same tile.
    ASSERT_TRUE(zoxtest::PumpUntil(
        [&] { return session->GetState() == ZOX_RTSP_PLAYING && tile.state == 2 && Frames() >= 5; }, 10000ms))
        << env->LogText();
    // The rebuild reuses the same session object; no new session replaces it.
    EXPECT_EQ(client->FindSession(2, "17", 4), session);
    // The recording goes on into a new file after the rebuild.
    EXPECT_TRUE(session->IsRecording());
    EXPECT_NE(session->GetRecordFile(), firstFile);
    EXPECT_EQ(client->FindSession(2, "17", 4)->GetState(), ZOX_RTSP_PLAYING);
    client->StopVideo(2, "17");
    ASSERT_TRUE(WaitEnded());
}

TEST_F(RtspLive, ServerThatNeverReturnsEndsThePreview)
{
    RtspTestServerOptions o;
    RtspTestServer server(o);
    ASSERT_TRUE(server.Start());
    AddCamera(server, 1, o);
    ASSERT_EQ(client->PlayVideo(2, "17", &tile), 0);
    ASSERT_TRUE(WaitPlaying(5));
    // Shortens the rebuild backoff and limits it to three tries, so that all of them fit into the
    // five-second wait below.
    client->FindSession(2, "17", 4)->SetRebuildBackoff(50, 3);
    // Only log text written after this point is searched, so output from the earlier set-up is not
    // counted.
    const size_t before = env->LogText().size();
    server.Stop();
    ASSERT_TRUE(WaitEnded(5000ms));
    // Exactly the three tries allowed, each a DESCRIBE that found no server.
    const std::string log = env->LogText().substr(before);
    size_t tries = 0;
    // Each search starts one character past the previous hit, so every occurrence is counted once.
    for (size_t at = log.find("failed to send rtsp describe message!"); at != std::string::npos;
         at = log.find("failed to send rtsp describe message!", at + 1))
        ++tries;
    EXPECT_EQ(tries, 3u) << log;
    EXPECT_NE(log.find("server unreachable after 3 tries, camera offline, preview ended."), std::string::npos) << log;
}

TEST_F(RtspLive, StopDuringSetUpEndsAndANewPreviewStarts)
{
    RtspTestServerOptions o;
    RtspTestServer server(o);
    ASSERT_TRUE(server.Start());
    AddCamera(server, 0, o);
    // Two rounds stop the preview right after it is requested, while set-up is still under way.
    // Each round must end fully before the next starts, and the final play shows that nothing from
    // those rounds blocks a new preview.
    for (int i = 0; i < 2; ++i) {
        ASSERT_EQ(client->PlayVideo(2, "17", &tile), 0);
        client->StopVideo(2, "17");
        ASSERT_TRUE(WaitEnded()) << "round " << i;
    }
    ASSERT_EQ(client->PlayVideo(2, "17", &tile), 0);
    ASSERT_TRUE(WaitPlaying(5));
}

// A preview started again the moment the stopped session has terminated - before its
// end is reported and it leaves the client - plays on a session of its own.
TEST_F(RtspLive, PreviewRestartedAsItsStopEndsPlays)
{
    RtspTestServerOptions o;
    RtspTestServer server(o);
    ASSERT_TRUE(server.Start());
    AddCamera(server, 1, o);
    ASSERT_EQ(client->PlayVideo(2, "17", &tile), 0);
    ASSERT_TRUE(WaitPlaying(5));

    client->StopVideo(2, "17");
    // No pumping here: a session that left the client is destroyed only by the pump.
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    bool caughtEnding = false;
    for (;;) {
        CRtspSession *s = client->FindSession(2, "17", 4);
        if (!s)
            break;
        // Either outcome is accepted: the loop ends on the terminated state or when the session is
        // gone, and the flag only labels a failure message.
        if (s->GetState() == ZOX_RTSP_TERMINATED) {
            caughtEnding = true;
            break;
        }
        ASSERT_LT(std::chrono::steady_clock::now(), deadline);
        std::this_thread::sleep_for(100us);
    }
    ASSERT_EQ(client->PlayVideo(2, "17", &tile), 0);
    EXPECT_TRUE(WaitPlaying(5)) << "restarted " << (caughtEnding ? "while the old session was ending" : "after it left");
    // The ended session must be gone, with the new preview on the only session left.
    EXPECT_EQ(client->SessionCount(), 1u);
    client->StopVideo(2, "17");
    EXPECT_TRUE(WaitEnded());
}

TEST_F(RtspLive, MovedVideoPlaysInTheNewTile)
{
    RtspTestServerOptions o;
    RtspTestServer server(o);
    ASSERT_TRUE(server.Start());
    AddCamera(server, 1, o);
    ASSERT_EQ(client->PlayVideo(2, "17", &tile), 0);
    ASSERT_TRUE(WaitPlaying(5));
    FakeTile moved;
    // A handle of its own tells the new tile apart from the first one.
    moved.handle = 0x5678;
    ASSERT_EQ(client->MoveVideo(2, "17", &moved), 0);
    EXPECT_EQ(moved.state, 2);
    EXPECT_EQ(moved.number, "17");
    EXPECT_EQ(tile.state, 0);
    // A null tile is rejected with -2, and a camera with no session is rejected with -1.
    EXPECT_EQ(client->MoveVideo(2, "17", nullptr), -2);
    EXPECT_EQ(client->MoveVideo(2, "18", &moved), -1);
    client->StopVideo(2, "17");
    // The stop must clear the tile the video moved to, because the first tile was already reset by
    // the move.
    ASSERT_TRUE(zoxtest::PumpUntil([&] { return client->SessionCount() == 0 && moved.state == 0; }, 6000ms));
}

TEST_F(RtspLive, RecordingOfAPreviewDecodes)
{
    RtspTestServerOptions o;
    // A key frame every ten pictures means the recording starts within nine pictures of the
    // toggle. Out of 40 decoded pictures, more than 20 must then be in the file.
    o.keyInterval = 10;
    RtspTestServer server(o);
    ASSERT_TRUE(server.Start());
    AddCamera(server, 1, o);
    // Toggling with no preview playing fails with -1 and starts no recording.
    EXPECT_EQ(client->ToggleRecord(2, "17"), -1); // nothing plays
    ASSERT_EQ(client->PlayVideo(2, "17", &tile), 0);
    ASSERT_TRUE(WaitPlaying(5));
    ASSERT_EQ(client->ToggleRecord(2, "17"), 0);
    // Forty pictures pass while it records (the file starts at a key frame, at most
    // nine of them before it).
    const int64_t atStart = Frames();
    ASSERT_TRUE(zoxtest::PumpUntil([&] { return Frames() >= atStart + 40; }, 15000ms)) << Frames();
    EXPECT_TRUE(tile.recording);
    std::string file = client->FindSession(2, "17", 4)->GetRecordFile();
    ASSERT_EQ(client->ToggleRecord(2, "17"), 0);
    EXPECT_TRUE(zoxtest::PumpUntil([&] { return !tile.recording; }, 5000ms));
    // The recording is named after the camera id and gets the .264 extension, and it must decode
    // on its own after the recording has stopped.
    EXPECT_NE(file.find("/camera17_"), std::string::npos);
    EXPECT_EQ(file.substr(file.size() - 4), ".264");
    MediaFileCheck check = MediaDecodeFile(file, false, 5000);
    EXPECT_TRUE(check.ok) << check.error;
    EXPECT_GT(check.frames, 20u);
    client->StopVideo(2, "17");
    ASSERT_TRUE(WaitEnded());
}

} // namespace
