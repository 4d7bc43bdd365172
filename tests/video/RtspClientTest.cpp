// RTSP previews against gst-rtsp-server on 127.0.0.1, started by the tests: UDP and
// TCP-interleaved H.264 and H.265 with Basic and Digest authentication, a server that
// goes away mid-stream and comes back, a stop during set-up, and a recording.
#include "core/MediaLibrary.h"
#include "medialib/MediaDefaults.h"
#include "medialib/MediaLaunch.h"
#include "server/RtspTestServer.h"
#include "tests/support/ConsoleEnv.h"
#include "tests/support/GstObjectsFollowed.h"
#include "tests/support/MediaTestSupport.h"
#include "tests/support/ProcessCounts.h"
#include "video/RtspClient.h"
#include "video/RtspSessions.h"
#include "LyingRtspCamera.h"
#include "RecordingRtspProxy.h"
#include "VideoTestSupport.h"
#include "tests/bench/BenchProcess.h"

#include <gtest/gtest.h>

#include <cstdio>

#include <algorithm>

#include <chrono>
#include <cstdlib>
#include <dirent.h>
#include <fstream>
#include <iterator>
#include <sstream>
#include <map>
#include <thread>
#include <unistd.h>

using namespace std::chrono_literals;

namespace {

class FakeSource : public IRtspClientSource {
public:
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

// The open descriptors of this process, each with what it is ("socket:[123]", a path).
std::map<int, std::string> OpenFds()
{
    std::map<int, std::string> fds;
    DIR *d = opendir("/proc/self/fd");
    if (!d)
        return fds;
    const int own = dirfd(d);
    while (dirent *e = readdir(d)) {
        if (e->d_name[0] == '.')
            continue;
        int fd = std::atoi(e->d_name);
        if (fd == own)
            continue;
        char target[256] = {};
        ssize_t n = readlink((std::string("/proc/self/fd/") + e->d_name).c_str(), target, sizeof target - 1);
        fds[fd] = n > 0 ? std::string(target, size_t(n)) : std::string("?");
    }
    closedir(d);
    return fds;
}

// "udp <local address>", "tcp <local address>" or "unix" for the inode of
// "socket:[inode]", from /proc/self/net.
std::string SocketKind(const std::string &what)
{
    if (what.rfind("socket:[", 0) != 0)
        return {};
    const std::string inode = what.substr(8, what.size() - 9);
    for (const char *kind : {"udp", "tcp", "unix"}) {
        std::ifstream f(std::string("/proc/self/net/") + kind);
        std::string line;
        while (std::getline(f, line)) {
            std::istringstream in(line);
            std::vector<std::string> fields{std::istream_iterator<std::string>(in), {}};
            const size_t at = std::string(kind) == "unix" ? 6 : 9;
            if (fields.size() > at && fields[at] == inode)
                return std::string(kind) + (std::string(kind) == "unix" ? "" : " " + fields[1]);
        }
    }
    return "?";
}


std::string NewFds(const std::map<int, std::string> &before, const std::map<int, std::string> &after)
{
    std::string text;
    for (const auto &[fd, what] : after) {
        auto it = before.find(fd);
        if (it == before.end() || it->second != what)
            text += std::to_string(fd) + " -> " + what + " " + SocketKind(what) + "\n";
    }
    return text;
}

class RtspLive : public ::testing::Test {
protected:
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
        client.reset();
        zoxtest::PumpFor(50ms); // sessions handed over for destruction
        env.reset();
    }

    // Camera 17, "Gate", at a server's port and address, over UDP (0) or the RTSP
    // connection (1).
    ST_ZOX_RTSP_CAMERA &AddCameraAt(uint16_t port, const std::string &url, int transport)
    {
        ST_ZOX_RTSP_CAMERA c;
        c.cid = 17;
        c.cname = "Gate";
        c.ip = "127.0.0.1";
        c.port = port;
        c.main_url = url;
        c.transport = transport;
        c.enabled = 1;
        return source.cameras["17"] = c;
    }

    void AddCamera(const RtspTestServer &server, int transport, const RtspTestServerOptions &o)
    {
        ST_ZOX_RTSP_CAMERA &c = AddCameraAt(server.Port(), server.Url(), transport);
        if (!o.auth.empty()) {
            c.username = o.user;
            c.password = o.password;
        }
    }

    // Camera 17 on the server program.
    void AddProgramCamera(const zoxbench::RtspServerProgram &server, int transport)
    {
        AddCameraAt(server.Port(), server.Url(), transport);
    }

    // Sessions destroyed so far (their threads and descriptors given back), from the log.
    size_t DestroyedSessions()
    {
        std::istringstream lines(env->LogText());
        size_t n = 0;
        for (std::string line; std::getline(lines, line);)
            n += line.find("rtsp-session[") != std::string::npos && line.find("]:: destroy.") != std::string::npos;
        return n;
    }

    int64_t Frames()
    {
        int64_t n = -1;
        if (const MediaSessionRef m = client->GetMediaSession(2, "17"))
            tmedia_session_mgr_get_int64(m.get(), kMediaVideo, tmedia_ppt_consumer, "decoder-frames-count", &n);
        return n;
    }

    bool WaitPlaying(int64_t minFrames, std::chrono::milliseconds timeout = 12000ms)
    {
        return zoxtest::PumpUntil([&] { return tile.state == 2 && Frames() >= minFrames; }, timeout);
    }

    bool WaitEnded(std::chrono::milliseconds timeout = 10000ms)
    {
        return zoxtest::PumpUntil([&] { return client->SessionCount() == 0 && tile.state == 0; }, timeout);
    }

    FakeSource source;
    std::unique_ptr<zoxtest::ConsoleEnv> env;
    std::unique_ptr<CRtspClient> client;
    FakeTile tile;
};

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
    ASSERT_TRUE(WaitPlaying(10)) << "state " << (client->FindSession(2, "17", 4) ? client->FindSession(2, "17", 4)->GetState() : -1)
                                 << " frames " << Frames() << "\n"
                                 << env->LogText();
    EXPECT_TRUE(client->IsPlaying(2, "17"));
    EXPECT_EQ(tile.service, ZOX_VIDEOWND_RTSP);
    EXPECT_EQ(tile.number, "17");
    EXPECT_EQ(tile.name, "Gate");
    EXPECT_EQ(tile.userType, 2);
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

INSTANTIATE_TEST_SUITE_P(
    Servers, RtspLivePreview,
    ::testing::Values(PreviewCase{"h264_udp", "h264", 0, ""}, PreviewCase{"h264_tcp_basic", "h264", 1, "basic"},
                      PreviewCase{"h264_udp_digest", "h264", 0, "digest"}, PreviewCase{"h265_tcp_digest", "h265", 1, "digest"},
                      PreviewCase{"h265_udp_basic", "h265", 0, "basic"}),
    [](const auto &info) { return std::string(info.param.name); });

// The media manager handed out by the client is released by the session's own threads
// (teardown, rebuild): a caller still using it must find it valid, stopped at worst.
TEST_F(RtspLive, MediaManagerOutlivesTheSessionsRelease)
{
    RtspTestServerOptions o;
    RtspTestServer server(o);
    ASSERT_TRUE(server.Start());
    AddCamera(server, 0, o);
    ASSERT_EQ(client->PlayVideo(2, "17", &tile), 0);
    ASSERT_TRUE(WaitPlaying(5)) << env->LogText();

    const MediaSessionRef held = client->GetMediaSession(2, "17");
    ASSERT_TRUE(held);
    int64_t before = -1;
    ASSERT_EQ(tmedia_session_mgr_get_int64(held.get(), kMediaVideo, tmedia_ppt_consumer, "decoder-frames-count", &before), 0);
    EXPECT_TRUE(tmedia_session_mgr_is_started(held.get()));

    // The worker tears the preview down and lets go of its manager; the session itself
    // is destroyed on this thread.
    client->StopVideo(2, "17");
    ASSERT_TRUE(WaitEnded());
    zoxtest::PumpFor(100ms);
    EXPECT_FALSE(client->GetMediaSession(2, "17"));

    int64_t after = -1;
    EXPECT_EQ(tmedia_session_mgr_get_int64(held.get(), kMediaVideo, tmedia_ppt_consumer, "decoder-frames-count", &after), 0);
    EXPECT_GE(after, before);
    EXPECT_FALSE(tmedia_session_mgr_is_started(held.get()));
}

TEST_F(RtspLive, WrongPasswordEndsTheSession)
{
    RtspTestServerOptions o;
    o.auth = "digest";
    RtspTestServer server(o);
    ASSERT_TRUE(server.Start());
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
    uint16_t port = server.Port();
    AddCamera(server, 1, o);
    ASSERT_EQ(client->PlayVideo(2, "17", &tile), 0);
    ASSERT_TRUE(WaitPlaying(5)) << env->LogText();
    CRtspSession *session = client->FindSession(2, "17", 4);
    ASSERT_EQ(client->ToggleRecord(2, "17"), 0);
    std::string firstFile = session->GetRecordFile();

    const size_t before = env->LogText().size();
    server.Stop();
    ASSERT_TRUE(zoxtest::PumpUntil([&] { return session->GetState() != ZOX_RTSP_PLAYING; }, 3000ms)) << env->LogText();
    // The server comes back only after a try of the rebuild found it gone.
    ASSERT_TRUE(zoxtest::PumpUntil(
        [&] { return env->LogText().find(":: get last error", before) != std::string::npos; }, 5000ms))
        << env->LogText().substr(before);
    ASSERT_TRUE(server.Start(port)) << "port " << port;
    // Set up again, with a new media session playing into the same tile.
    ASSERT_TRUE(zoxtest::PumpUntil(
        [&] { return session->GetState() == ZOX_RTSP_PLAYING && tile.state == 2 && Frames() >= 5; }, 10000ms))
        << env->LogText();
    EXPECT_EQ(client->FindSession(2, "17", 4), session);
    // The recording goes on into a new file after the rebuild.
    EXPECT_TRUE(session->IsRecording());
    EXPECT_NE(session->GetRecordFile(), firstFile);
    EXPECT_EQ(client->FindSession(2, "17", 4)->GetState(), ZOX_RTSP_PLAYING);
    client->StopVideo(2, "17");
    ASSERT_TRUE(WaitEnded()) << env->LogText();
}

// A camera that reboots is away for half a minute or more: its preview keeps the tile
// and says that it reconnects, asks the camera a few times a minute (the production
// back-off, no shortening here), and plays again by itself soon after the camera is
// back.
TEST_F(RtspLive, ServerGoneForHalfAMinuteComesBackByItself)
{
    RtspTestServerOptions o;
    RtspTestServer server(o);
    ASSERT_TRUE(server.Start());
    const uint16_t port = server.Port();
    AddCamera(server, 0, o);
    ASSERT_EQ(client->PlayVideo(2, "17", &tile), 0);
    ASSERT_TRUE(WaitPlaying(5)) << env->LogText();
    CRtspSession *session = client->FindSession(2, "17", 4);
    ASSERT_NE(session, nullptr);

    server.Stop();
    const auto gone = std::chrono::steady_clock::now();
    ASSERT_TRUE(zoxtest::PumpUntil([&] { return session->IsReconnecting() && tile.reconnecting; }, 5000ms))
        << env->LogText();
    const size_t logBefore = env->LogText().size();
    // Half a minute away: the preview must neither end nor give up its tile meanwhile.
    EXPECT_FALSE(zoxtest::PumpUntil([&] { return client->SessionCount() == 0 || tile.state != 2; },
                                    std::chrono::duration_cast<std::chrono::milliseconds>(
                                        30000ms - (std::chrono::steady_clock::now() - gone))))
        << env->LogText();
    const uint64_t attempts = session->GetReconnectAttempts();
    const std::string outage = env->LogText().substr(logBefore);
    // Waits of 0, 1, 2, 4, 8 and then 10 s: six tries in 30 s, six a minute after that.
    EXPECT_GE(attempts, 4u);
    EXPECT_LE(attempts, 7u);
    EXPECT_EQ(client->FindSession(2, "17", 4), session);
    EXPECT_TRUE(tile.reconnecting);
    EXPECT_EQ(tile.number, "17");
    // Each text of the session at most three times a minute while it reconnects.
    EXPECT_LE(std::count(outage.begin(), outage.end(), '\n'), 40) << outage;

    ASSERT_TRUE(server.Start(port)) << "port " << port;
    const auto back = std::chrono::steady_clock::now();
    ASSERT_TRUE(zoxtest::PumpUntil([&] { return tile.state == 2 && !tile.reconnecting && Frames() >= 5; }, 15000ms))
        << env->LogText();
    const auto returned = std::chrono::steady_clock::now() - back;
    EXPECT_LT(returned, 12000ms); // the longest wait (10 s) and the set-up
    std::printf("30 s away: %llu tries, %zu log lines; playing again %lld ms after the server's return\n",
                static_cast<unsigned long long>(attempts), size_t(std::count(outage.begin(), outage.end(), '\n')),
                static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(returned).count()));
    EXPECT_EQ(client->FindSession(2, "17", 4), session);
    client->StopVideo(2, "17");
    ASSERT_TRUE(WaitEnded()) << env->LogText();
}

// What the client wrote on one connection, item by item: a request (its text up to the
// blank line) or an interleaved frame (its channel and payload).
struct ClientItem {
    bool frame = false;
    std::string text; // a request
    int channel = -1;
    std::string payload;
};

std::vector<ClientItem> ClientItems(const std::string &bytes)
{
    std::vector<ClientItem> items;
    size_t at = 0;
    while (at < bytes.size()) {
        ClientItem item;
        if (bytes[at] == '$') {
            if (bytes.size() - at < 4)
                break;
            const size_t len = (size_t(uint8_t(bytes[at + 2])) << 8) | uint8_t(bytes[at + 3]);
            if (bytes.size() - at < 4 + len)
                break;
            item.frame = true;
            item.channel = uint8_t(bytes[at + 1]);
            item.payload = bytes.substr(at + 4, len);
            at += 4 + len;
        } else {
            const size_t end = bytes.find("\r\n\r\n", at);
            if (end == std::string::npos)
                break;
            item.text = bytes.substr(at, end + 4 - at);
            at = end + 4;
        }
        items.push_back(std::move(item));
    }
    return items;
}

// The sender SSRC of each RTCP packet the client sent on a connection (its odd channels).
std::vector<uint32_t> RtcpSenders(const std::vector<ClientItem> &items)
{
    std::vector<uint32_t> ssrcs;
    for (const ClientItem &i : items)
        if (i.frame && i.channel % 2 == 1 && i.payload.size() >= 8)
            ssrcs.push_back(uint32_t(uint8_t(i.payload[4])) << 24 | uint32_t(uint8_t(i.payload[5])) << 16 |
                            uint32_t(uint8_t(i.payload[6])) << 8 | uint8_t(i.payload[7]));
    return ssrcs;
}

// A camera over the RTSP connection goes away while it plays and is slow to answer the
// new connection: the stream that ended with the old connection writes nothing on the
// new one - no receiver report, no TEARDOWN - before its SETUP, nor under its old
// sender SSRC afterwards.
TEST_F(RtspLive, NothingOfAnEndedStreamGoesOnTheNewConnection)
{
    RtspTestServerOptions o;
    RtspTestServer server(o);
    ASSERT_TRUE(server.Start());
    RecordingRtspProxy proxy(server.Port());
    AddCameraAt(proxy.Port(), proxy.Url(), 1);
    ASSERT_EQ(client->PlayVideo(2, "17", &tile), 0);
    ASSERT_TRUE(WaitPlaying(5)) << env->LogText();
    // The stream's receiver reports run on the first connection.
    ASSERT_TRUE(zoxtest::PumpUntil([&] { return !RtcpSenders(ClientItems(proxy.ClientBytes(0))).empty(); }, 15000ms))
        << env->LogText();

    proxy.HoldNew(true);
    proxy.DropAll();
    ASSERT_TRUE(zoxtest::PumpUntil([&] { return proxy.Connections() >= 2; }, 5000ms)) << env->LogText();
    // Held for longer than the reports' interval (about five seconds), less than the
    // time a request may go unanswered.
    EXPECT_FALSE(zoxtest::PumpUntil(
        [&] {
            const std::vector<ClientItem> items = ClientItems(proxy.ClientBytes(1));
            return std::any_of(items.begin(), items.end(), [](const ClientItem &i) { return i.frame; });
        },
        8000ms));
    proxy.HoldNew(false);
    ASSERT_TRUE(zoxtest::PumpUntil([&] { return tile.state == 2 && !tile.reconnecting && Frames() >= 5; }, 15000ms))
        << env->LogText();

    const std::vector<ClientItem> before = ClientItems(proxy.ClientBytes(0));
    const std::vector<uint32_t> ended = RtcpSenders(before);
    const std::vector<ClientItem> items = ClientItems(proxy.ClientBytes(1));
    bool setUp = false;
    for (const ClientItem &i : items) {
        if (!i.frame && i.text.rfind("SETUP ", 0) == 0)
            setUp = true;
        if (setUp)
            continue;
        EXPECT_FALSE(i.frame) << "a frame on channel " << i.channel << " before the SETUP";
        EXPECT_EQ(i.text.find("\r\nSession:"), std::string::npos) << i.text;
    }
    EXPECT_TRUE(setUp);
    for (uint32_t ssrc : RtcpSenders(items))
        EXPECT_EQ(std::find(ended.begin(), ended.end(), ssrc), ended.end()) << "RTCP of the ended stream " << ssrc;
    client->StopVideo(2, "17");
    ASSERT_TRUE(WaitEnded()) << env->LogText();
}

// A camera that keeps its connection open but no longer answers on it, while it still
// accepts new connections: the request that went unanswered closes that connection,
// the next try goes on a new one, and the log names the request.
TEST_F(RtspLive, CameraThatStopsAnsweringOnItsConnectionIsAskedOnANewOne)
{
    RtspTestServerOptions o;
    RtspTestServer server(o);
    ASSERT_TRUE(server.Start());
    RecordingRtspProxy proxy(server.Port());
    AddCameraAt(proxy.Port(), proxy.Url(), 1);
    ASSERT_EQ(client->PlayVideo(2, "17", &tile), 0);
    CRtspSession *session = client->FindSession(2, "17", 4);
    ASSERT_NE(session, nullptr);
    // A stalled stream is found within 2 s, an unanswered request within 3 s.
    session->SetTimerPeriods(3000, 2000);
    session->SetReconnectBackoff(200, 1000);
    ASSERT_TRUE(WaitPlaying(5)) << env->LogText();
    const size_t logBefore = env->LogText().size();

    proxy.WedgeAll();
    ASSERT_TRUE(zoxtest::PumpUntil([&] { return session->IsReconnecting(); }, 10000ms)) << env->LogText();
    // Back through a new connection: the stall (2 s), the unanswered DESCRIBE (3 s)
    // and the back-off (at most 1 s).
    ASSERT_TRUE(zoxtest::PumpUntil(
        [&] { return proxy.Connections() >= 2 && !session->IsReconnecting() && tile.state == 2 && Frames() >= 5; },
        15000ms))
        << env->LogText().substr(logBefore);
    EXPECT_EQ(client->FindSession(2, "17", 4), session);
    // The wedged connection was asked once, not again and again.
    size_t describes = 0;
    for (const ClientItem &i : ClientItems(proxy.ClientBytes(0)))
        describes += !i.frame && i.text.rfind("DESCRIBE ", 0) == 0;
    EXPECT_EQ(describes, 2u); // the first set-up's and the one that went unanswered
    const std::string log = env->LogText().substr(logBefore);
    EXPECT_NE(log.find("rtsp-session[17]:: DESCRIBE unanswered, connection closed."), std::string::npos) << log;
    client->StopVideo(2, "17");
    ASSERT_TRUE(WaitEnded()) << env->LogText();
}

TEST_F(RtspLive, StopDuringSetUpEndsAndANewPreviewStarts)
{
    RtspTestServerOptions o;
    RtspTestServer server(o);
    ASSERT_TRUE(server.Start());
    AddCamera(server, 0, o);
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
        if (s->GetState() == ZOX_RTSP_TERMINATED) {
            caughtEnding = true;
            break;
        }
        ASSERT_LT(std::chrono::steady_clock::now(), deadline);
        std::this_thread::sleep_for(100us);
    }
    ASSERT_EQ(client->PlayVideo(2, "17", &tile), 0);
    EXPECT_TRUE(WaitPlaying(5)) << "restarted " << (caughtEnding ? "while the old session was ending" : "after it left");
    EXPECT_EQ(client->SessionCount(), 1u);
    client->StopVideo(2, "17");
    EXPECT_TRUE(WaitEnded());
}

// A dispatcher previews cameras all day: every preview gives back its sockets, event
// descriptors and threads when it stops, over UDP and over the RTSP connection alike.
// The server runs as a program of its own: only the client's descriptors are counted.
TEST_F(RtspLive, PreviewsStartedAndStoppedGiveBackWhatTheyOpened)
{
    zoxbench::RtspServerProgram server("h264 1");
    ASSERT_TRUE(server.Started());
    auto cycle = [&](int i) {
        AddProgramCamera(server, i % 2);
        ASSERT_EQ(client->PlayVideo(2, "17", &tile), 0) << "cycle " << i;
        ASSERT_TRUE(WaitPlaying(1)) << "cycle " << i;
        client->StopVideo(2, "17");
        ASSERT_TRUE(WaitEnded()) << "cycle " << i;
    };
    // The first previews of each kind open what stays for the process (the
    // server's media, GStreamer's thread pools and clocks).
    for (int i = 0; i < 4; ++i)
        ASSERT_NO_FATAL_FAILURE(cycle(i));
    // A session left the client's set when it ended; it is destroyed (its threads and
    // descriptors given back) afterwards, on this thread.
    ASSERT_TRUE(zoxtest::PumpUntil([&] { return DestroyedSessions() >= 4; }, 3000ms)) << env->LogText();
    const std::map<int, std::string> idle = OpenFds();
    const size_t idleThreads = zoxtest::ThreadCount();
    const int cycles = std::getenv("ZOX_PREVIEW_CYCLES") ? std::atoi(std::getenv("ZOX_PREVIEW_CYCLES")) : 200;
    for (int i = 0; i < cycles; ++i)
        ASSERT_NO_FATAL_FAILURE(cycle(i));
    ASSERT_TRUE(zoxtest::PumpUntil([&] { return OpenFds().size() <= idle.size(); }, 3000ms))
        << "idle " << idle.size() << ", after " << cycles << " previews " << OpenFds().size() << ":\n"
        << NewFds(idle, OpenFds());
    EXPECT_TRUE(zoxtest::PumpUntil([&] { return zoxtest::ThreadCount() <= idleThreads; }, 3000ms))
        << "threads idle " << idleThreads << ", after " << cycles << " previews " << zoxtest::ThreadCount();
    std::printf("descriptors idle %zu, after %d previews %zu; threads idle %zu, after %zu\n", idle.size(), cycles,
                OpenFds().size(), idleThreads, zoxtest::ThreadCount());
}

// Previews over UDP and over the RTSP connection, one of them recorded, give back every
// GStreamer object they made (pipelines, pads, caps, buffers, events) once destroyed.
TEST_F(RtspLive, PreviewsLeaveNoGStreamerObjectAlive)
{
    // A program of its own: only the client's objects are followed.
    zoxbench::RtspServerProgram server("h264 1");
    ASSERT_TRUE(server.Started());
    size_t destroyedBefore = 0;
    auto round = [&] {
        for (int transport : {0, 1}) {
            AddProgramCamera(server, transport);
            ASSERT_EQ(client->PlayVideo(2, "17", &tile), 0);
            ASSERT_TRUE(WaitPlaying(10)) << "transport " << transport;
            if (transport == 1) {
                ASSERT_EQ(client->ToggleRecord(2, "17"), 0);
                const int64_t atStart = Frames();
                ASSERT_TRUE(zoxtest::PumpUntil([&] { return Frames() >= atStart + 10; }, 10000ms));
                ASSERT_EQ(client->ToggleRecord(2, "17"), 0);
            }
            client->StopVideo(2, "17");
            ASSERT_TRUE(WaitEnded());
        }
        destroyedBefore += 2;
        ASSERT_TRUE(zoxtest::PumpUntil([&] { return DestroyedSessions() >= destroyedBefore; }, 5000ms)) << env->LogText();
    };
    const auto alive = zoxtest::leftAliveBy(round, [] { zoxtest::PumpFor(10ms); });
    EXPECT_TRUE(alive.empty()) << zoxtest::describe(alive);
}

// A session that ended is destroyed on this thread, by a task posted when it ended. The
// client going before that task has run (the console ending right after a preview's
// end) destroys the session with itself: its threads and connection are not left behind.
TEST_F(RtspLive, SessionEndedJustBeforeTheClientGoesIsDestroyedWithIt)
{
    RtspTestServer server;
    ASSERT_TRUE(server.Start());
    AddCamera(server, 0, {});
    ASSERT_EQ(client->PlayVideo(2, "17", &tile), 0);
    ASSERT_TRUE(WaitPlaying(1));
    client->StopVideo(2, "17");
    // No window events meanwhile: the task that would destroy the session waits.
    mediatest::waitFor([&] { return client->SessionCount() == 0; }, 10000);
    ASSERT_EQ(client->SessionCount(), 0u);
    EXPECT_EQ(env->LogText().find("rtsp-session[17]:: destroy."), std::string::npos);
    client.reset();
    // Still no window events: the line is the client's doing (the log is written by
    // a thread of its own, a moment later).
    const bool destroyed = mediatest::waitFor(
        [&] { return env->LogText().find("rtsp-session[17]:: destroy.") != std::string::npos; }, 2000);
    EXPECT_TRUE(destroyed);
}

struct LieCase {
    const char *name;
    LyingRtspCamera::Lie lie;
    bool malformed; // the client finds the stream malformed and closes the connection
};

class RtspLiveLyingLengths : public RtspLive, public ::testing::WithParamInterface<LieCase> {};

// A camera whose interleaved frames announce lengths they do not have: the client
// either reads on (what it takes for packets the media session drops) or closes the
// connection as malformed and sets up again; a stop ends the preview either way.
TEST_P(RtspLiveLyingLengths, PreviewSurvivesAndStops)
{
    const LieCase &c = GetParam();
    LyingRtspCamera camera(c.lie);
    ASSERT_NE(camera.Port(), 0);
    ST_ZOX_RTSP_CAMERA row;
    row.cid = 17;
    row.cname = "Gate";
    row.ip = "127.0.0.1";
    row.port = camera.Port();
    row.main_url = camera.Url();
    row.transport = 1;
    row.enabled = 1;
    source.cameras["17"] = row;

    ASSERT_EQ(client->PlayVideo(2, "17", &tile), 0);
    auto closed = [&] { return env->LogText().find("recv trtsp_event_transport_error") != std::string::npos; };
    // A malformed stream may be found before 200 frames went out; the reconnects after it
    // wait (1, 2, 4 s), so the camera need not reach 200 frames then.
    ASSERT_TRUE(zoxtest::PumpUntil([&] { return camera.FramesSent() > 200 || (c.malformed && closed()); }, 8000ms))
        << env->LogText();
    if (c.malformed)
        EXPECT_TRUE(zoxtest::PumpUntil(closed, 5000ms)) << env->LogText();
    else
        zoxtest::PumpFor(500ms);
    EXPECT_EQ(closed(), c.malformed) << env->LogText();
    if (c.malformed) {
        EXPECT_GE(camera.Connections(), 1);
    }
    client->StopVideo(2, "17");
    ASSERT_TRUE(WaitEnded()) << env->LogText();
}

INSTANTIATE_TEST_SUITE_P(
    Lies, RtspLiveLyingLengths,
    ::testing::Values(LieCase{"longer", LyingRtspCamera::Lie::Longer, true},
                      LieCase{"shorter", LyingRtspCamera::Lie::Shorter, true},
                      LieCase{"largest", LyingRtspCamera::Lie::Largest, true},
                      LieCase{"zero", LyingRtspCamera::Lie::Zero, false},
                      LieCase{"random", LyingRtspCamera::Lie::Random, true},
                      LieCase{"other_channel", LyingRtspCamera::Lie::OtherChannel, false}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(RtspLive, MovedVideoPlaysInTheNewTile)
{
    RtspTestServerOptions o;
    RtspTestServer server(o);
    ASSERT_TRUE(server.Start());
    AddCamera(server, 1, o);
    ASSERT_EQ(client->PlayVideo(2, "17", &tile), 0);
    ASSERT_TRUE(WaitPlaying(5));
    FakeTile moved;
    moved.handle = 0x5678;
    ASSERT_EQ(client->MoveVideo(2, "17", &moved), 0);
    EXPECT_EQ(moved.state, 2);
    EXPECT_EQ(moved.number, "17");
    EXPECT_EQ(tile.state, 0);
    EXPECT_EQ(client->MoveVideo(2, "17", nullptr), -2);
    EXPECT_EQ(client->MoveVideo(2, "18", &moved), -1);
    client->StopVideo(2, "17");
    ASSERT_TRUE(zoxtest::PumpUntil([&] { return client->SessionCount() == 0 && moved.state == 0; }, 6000ms));
}

TEST_F(RtspLive, RecordingOfAPreviewDecodes)
{
    RtspTestServerOptions o;
    o.keyInterval = 10;
    RtspTestServer server(o);
    ASSERT_TRUE(server.Start());
    AddCamera(server, 1, o);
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
    EXPECT_NE(file.find("/camera17_"), std::string::npos);
    EXPECT_EQ(file.substr(file.size() - 4), ".264");
    MediaFileCheck check = MediaDecodeFile(file, false, 5000);
    EXPECT_TRUE(check.ok) << check.error;
    EXPECT_GT(check.frames, 20u);
    client->StopVideo(2, "17");
    ASSERT_TRUE(WaitEnded());
}

} // namespace
