// Previews that fail: a camera that refuses the connection, answers with an error
// status, or answers with something that is not RTSP. The tile is given back, the log
// says why, and a camera that could not be reached at all shows offline at once.
#include "tests/support/FakeRtspResponder.h"
#include "VideoTestSupport.h"
#include "core/MediaLibrary.h"
#include "host/MessageNumbers.h"
#include "host/WindowMessage.h"
#include "tests/support/ConsoleEnv.h"
#include "video/PingSession.h"
#include "video/RtspClient.h"
#include "video/RtspSession.h"

#include <gtest/gtest.h>

#include <QObject>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <map>
#include <memory>
#include <optional>
#include <vector>

using namespace std::chrono_literals;

namespace {

class Cameras : public IRtspClientSource {
public:
    std::map<std::string, ST_ZOX_RTSP_CAMERA> rows;
    int GetRtspCamera(const std::string &cid, ST_ZOX_RTSP_CAMERA &camera) override
    {
        auto it = rows.find(cid);
        if (it == rows.end())
            return -1;
        camera = it->second;
        return 0;
    }
    int GetRtspCameras(std::vector<ST_ZOX_RTSP_CAMERA> &cameras) override
    {
        cameras.clear();
        for (auto &kv : rows)
            cameras.push_back(kv.second);
        return 0;
    }
    int GetDisplayName(const std::string &, std::string &) override { return -1; }
    int GetVehicleRtsp(const std::string &, std::string &, std::string &, uint16_t &) override { return -1; }
};

class StateWindow : public QObject {
public:
    std::vector<std::pair<uintptr_t, intptr_t>> states;

protected:
    void customEvent(QEvent *e) override
    {
        if (const CWindowMessage *m = CWindowMessage::From(e))
            if (m->message == WM_CAMERA_STATE)
                states.emplace_back(m->wParam, m->lParam);
    }
};

size_t Count(const std::string &log, const std::string &needle)
{
    size_t n = 0;
    for (size_t at = log.find(needle); at != std::string::npos; at = log.find(needle, at + 1))
        ++n;
    return n;
}

struct FailureCase {
    const char *name;
    int status; // the responder's answer; 0: nothing listens on the port
    const char *logged;
    bool offline; // the camera shows offline at once
};

class RtspFailure : public ::testing::TestWithParam<FailureCase> {
protected:
    void SetUp() override
    {
        setenv("ZOX_MEDIA_AUDIO", "none", 1);
        unsetenv("DISPLAY");
        env = std::make_unique<zoxtest::ConsoleEnv>();
        ASSERT_TRUE(InitMediaLibrary());
    }
    void TearDown() override
    {
        zoxtest::PumpFor(50ms); // sessions handed over for destruction
        env.reset();
    }
    std::unique_ptr<zoxtest::ConsoleEnv> env;
};

TEST_P(RtspFailure, TheTileIsGivenBackAndTheLogSaysWhy)
{
    const FailureCase &c = GetParam();
    std::optional<FakeRtspResponder> server;
    uint16_t port;
    if (c.status != 0) {
        server.emplace(c.status);
        port = server->Port();
    } else {
        FakeRtspResponder gone(200); // a port that nothing listens on afterwards
        port = gone.Port();
    }
    Cameras cameras;
    ST_ZOX_RTSP_CAMERA row;
    row.cid = 17;
    row.cname = "Gate";
    row.ip = "127.0.0.1";
    row.port = port;
    row.main_url = "rtsp://127.0.0.1:" + std::to_string(port) + "/stream1";
    row.transport = 1;
    row.enabled = 1;
    row.status = 1; // online as far as the cache knows
    cameras.rows["17"] = row;
    StateWindow window;
    {
        CRtspClient client(&cameras);
        client.SetCameraStateWindow(&window);
        client.SetPingTiming({60000, 60000, 60000}); // the check stays out of the way
        ASSERT_EQ(client.Start(), 0);
        ASSERT_EQ(client.LoadCameras(), 0);
        FakeTile tile;
        ASSERT_EQ(client.PlayVideo(2, "17", &tile), 0);
        EXPECT_EQ(tile.state, 1);
        // A preview that cannot be sent waits for its monitor time-out (10 s).
        ASSERT_TRUE(zoxtest::PumpUntil([&] { return client.SessionCount() == 0 && tile.state == 0; }, 14000ms))
            << env->LogText();
        zoxtest::PumpFor(100ms);
        EXPECT_FALSE(tile.selected);
        EXPECT_FALSE(client.IsPlaying(2, "17"));
        const std::string log = env->LogText();
        EXPECT_GE(Count(log, c.logged), 1u) << log;
        EXPECT_EQ(Count(log, "get last error 115"), 0u) << log;
        if (c.offline) {
            EXPECT_EQ(window.states, (std::vector<std::pair<uintptr_t, intptr_t>>{{17, 0}})) << log;
            EXPECT_EQ(Count(log, "ping-session[17]:: set camera state offline."), 1u);
            EXPECT_FALSE(client.FindPingSession(17)->IsOnline());
        } else {
            EXPECT_TRUE(window.states.empty());
            EXPECT_TRUE(client.FindPingSession(17)->IsOnline());
        }
    }
}

// A camera that plays and at once drops the connection (or sends junk), over and over:
// the preview keeps its tile and tries again, each time after a longer wait, and writes
// each of its texts only a few times however often it goes round. The waits are
// shortened here (first 100 ms, at most 800 ms); the production waits are those of the
// half-minute outage in RtspClientTest.
struct DropCase {
    const char *name;
    int mode;
};

class RtspDropAfterPlay : public RtspFailure {};

TEST_F(RtspDropAfterPlay, PlayThenCloseAndPlayThenJunkBackOff)
{
    for (const DropCase c : {DropCase{"close", FakeRtspResponder::kPlayThenClose},
                             DropCase{"junk", FakeRtspResponder::kPlayThenJunk}}) {
        SCOPED_TRACE(c.name);
        FakeRtspResponder server(c.mode);
        Cameras cameras;
        ST_ZOX_RTSP_CAMERA row;
        row.cid = 17;
        row.cname = "Gate";
        row.ip = "127.0.0.1";
        row.port = server.Port();
        row.main_url = server.Url();
        row.transport = 1;
        row.enabled = 1;
        cameras.rows["17"] = row;
        CRtspClient client(&cameras);
        ASSERT_EQ(client.Start(), 0);
        FakeTile tile;
        const size_t logBefore = env->LogText().size();
        ASSERT_EQ(client.PlayVideo(2, "17", &tile), 0);
        CRtspSession *session = client.FindSession(2, "17", 4);
        ASSERT_NE(session, nullptr);
        session->SetReconnectBackoff(100, 800);
        // Waits of 0, 100, 200, 400, 800, 800, 800 ms between the connections.
        ASSERT_TRUE(zoxtest::PumpUntil([&] { return server.ConnectionTimes().size() >= 8; }, 15000ms))
            << env->LogText().substr(logBefore);
        const auto times = server.ConnectionTimes();
        const int waits[] = {0, 0, 100, 200, 400, 800, 800, 800};
        for (size_t i = 2; i < 8; ++i)
            EXPECT_GE(times[i] - times[i - 1], std::chrono::milliseconds(waits[i] * 9 / 10)) << "connection " << i;
        // Twelve a minute at the production waits: here at most one per 800 ms once grown.
        EXPECT_EQ(tile.state, 2);
        EXPECT_EQ(tile.number, "17");
        EXPECT_EQ(client.FindSession(2, "17", 4), session);
        const std::string log = env->LogText().substr(logBefore);
        // One of each at the start, three more while it reconnects.
        EXPECT_LE(Count(log, "send rtsp describe message success."), 4u) << log;
        EXPECT_LE(Count(log, "recv rtsp PLAY 200 OK."), 4u) << log;
        EXPECT_LE(std::count(log.begin(), log.end(), '\n'), 80) << log;
        EXPECT_EQ(Count(log, "stream lost, reconnecting ..."), 1u) << log;
        client.StopVideo(2, "17");
        ASSERT_TRUE(zoxtest::PumpUntil([&] { return client.SessionCount() == 0 && tile.state == 0; }, 5000ms))
            << env->LogText().substr(logBefore);
        zoxtest::PumpFor(50ms); // the session handed over for destruction
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cameras, RtspFailure,
    ::testing::Values(
        FailureCase{"refused", 0, "rtsp-session[17]:: get last error 111 (connection refused).", true},
        FailureCase{"status_461", 461, "rtsp-session[17]:: recv rtsp OPTIONS 461 Refused.", false},
        FailureCase{"status_401", 401, "rtsp-session[17]:: recv rtsp OPTIONS 401 Unauthorized.", false},
        FailureCase{"not_rtsp", FakeRtspResponder::kGarbage,
                    "rtsp-session[17]:: recv trtsp_event_transport_error (malformed data from the server: bad request "
                    "line)",
                    false}),
    [](const auto &info) { return std::string(info.param.name); });

} // namespace
