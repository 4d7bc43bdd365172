// Two (or more) media sessions in one process talking over loopback addresses.
#include "core/NumberUtils.h"
#include "tests/support/MediaTestSupport.h"
#include "medialib/MediaLaunch.h"
#include "medialib/MediaStartup.h"
#include "medialib/Tbcp.h"
#include "tests/support/ProcessCounts.h"
#include "tests/support/TempDir.h"

#include <algorithm>
#include <map>
#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <random>
#include <netinet/in.h>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

using namespace mediatest;

namespace {

struct SizeSeen {
    std::atomic<uint32_t> w{0}, h{0};
    std::atomic<int> calls{0}, zeroCalls{0};
};

int onSize(const void *data, uint32_t w, uint32_t h)
{
    auto *s = static_cast<SizeSeen *>(const_cast<void *>(data));
    if (w == 0 || h == 0)
        s->zeroCalls++;
    s->w = w;
    s->h = h;
    s->calls++;
    return 0;
}

std::vector<uint8_t> readFile(const std::string &p)
{
    std::ifstream f(p, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

// NAL unit types of an Annex-B stream, in order.
std::vector<int> nalTypes(const std::vector<uint8_t> &b)
{
    std::vector<int> types;
    for (size_t i = 0; i + 3 < b.size(); ++i) {
        if (b[i] == 0 && b[i + 1] == 0 && b[i + 2] == 1) {
            types.push_back(b[i + 3] & 0x1F);
            i += 3;
        }
    }
    return types;
}

} // namespace

class MediaLoopback : public MediaFixture {};

TEST_F(MediaLoopback, PortsAreAnEvenOddPairKnownBeforeStart)
{
    MgrGuard a(CreateMediaSession(kMediaAudioVideo, ip("127.0.0.1"), 6, 2, 1));
    ASSERT_TRUE(a.m);
    uint16_t pa = localPort(a, kMediaAudio), pv = localPort(a, kMediaVideo);
    EXPECT_EQ(pa % 2, 0);
    EXPECT_EQ(pv % 2, 0);
    EXPECT_NE(pa, pv);
    uint16_t none = 0;
    MgrGuard v(CreateMediaSession(kMediaVideo, ip("127.0.0.1"), 0, 4, 1));
    EXPECT_EQ(GetMediaLocalPort(v, kMediaAudio, &none), -1);
    EXPECT_EQ(GetMediaLocalPort(nullptr, kMediaAudio, &none), -1);
    EXPECT_EQ(CreateMediaSession(kMediaAudio, ip("192.0.2.1"), 2, 2, 1), nullptr); // not a local address
}

TEST_F(MediaLoopback, PcmaFlowsBothWays)
{
    MgrGuard a(CreateMediaSession(kMediaAudio, ip("127.0.0.1"), 2, 2, 1));
    MgrGuard b(CreateMediaSession(kMediaAudio, ip("127.0.0.2"), 2, 2, 1));
    ASSERT_TRUE(a.m && b.m);
    ASSERT_EQ(SetMediaCodecs(a, kMediaAudio, tmedia_codec_id_pcma), 0);
    ASSERT_EQ(SetMediaCodecs(b, kMediaAudio, tmedia_codec_id_pcma), 0);
    connect(a, b, kMediaAudio, "127.0.0.1", "127.0.0.2");
    ASSERT_EQ(StartMediaSession(a), 0);
    ASSERT_EQ(StartMediaSession(b), 0);
    EXPECT_TRUE(tmedia_session_mgr_is_started(a));
    ASSERT_TRUE(waitFor([&] { return stats(a, kMediaAudio).rtpPacketsReceived >= 10 && stats(b, kMediaAudio).rtpPacketsReceived >= 10; }));
    for (tmedia_session_mgr_t *m : {a.m, b.m}) {
        tmedia_session_stats_t s = stats(m, kMediaAudio);
        // 20 ms of A-law at 8 kHz: 160 bytes behind a 12-byte RTP header.
        EXPECT_EQ(s.rtpBytesReceived, s.rtpPacketsReceived * 172);
        EXPECT_GE(s.rtpPacketsSent, 10u);
    }
}

TEST_F(MediaLoopback, H264FromTestPatternIsDecodedAndSized)
{
    MgrGuard tx(CreateMediaSession(kMediaVideo, ip("127.0.0.1"), 4, 0, 1));
    MgrGuard rx(CreateMediaSession(kMediaVideo, ip("127.0.0.1"), 0, 4, 1));
    ASSERT_TRUE(tx.m && rx.m);
    SizeSeen seen;
    ASSERT_EQ(SetMediaCodecs(rx, kMediaVideo, tmedia_codec_id_h264), 0);
    ASSERT_EQ(SetMediaVideoSizeCallback(rx, &seen, onSize), 0);
    ASSERT_EQ(SetMediaRemoteWindow(rx, 0), 0); // no window: decoded and discarded
    connect(tx, rx, kMediaVideo);
    ASSERT_EQ(StartMediaSession(rx), 0);
    ASSERT_EQ(StartMediaSession(tx), 0);
    ASSERT_TRUE(waitFor([&] { return framesDecoded(rx) >= 10; })) << framesDecoded(rx);
    int64_t first = framesDecoded(rx);
    ASSERT_TRUE(waitFor([&] { return framesDecoded(rx) > first + 5; }));
    EXPECT_EQ(seen.w.load(), 320u);
    EXPECT_EQ(seen.h.load(), 240u);
    EXPECT_EQ(seen.calls.load(), 1);
    EXPECT_EQ(seen.zeroCalls.load(), 0);
    EXPECT_EQ(tmedia_session_mgr_set_int32(rx, kMediaVideo, tmedia_ppt_consumer, "keep-aspect-ratio", 1), 0);
}

TEST_F(MediaLoopback, RecordingIsAnnexBFromAKeyFrameAndDecodesAgain)
{
    zoxtest::TempDir dir;
    const std::string path = (dir / "1001_20260101000000.264").string();
    MgrGuard tx(CreateMediaSession(kMediaVideo, ip("127.0.0.1"), 4, 0, 1));
    MgrGuard rx(CreateMediaSession(kMediaVideo, ip("127.0.0.1"), 0, 4, 1));
    connect(tx, rx, kMediaVideo);
    ASSERT_EQ(StartMediaSession(rx), 0);
    ASSERT_EQ(StartMediaSession(tx), 0);
    ASSERT_TRUE(waitFor([&] { return framesDecoded(rx) >= 3; }));
    // Start in the middle of a group of pictures.
    ASSERT_EQ(tmedia_session_mgr_start_record(rx, path.c_str()), 0);
    EXPECT_TRUE(tmedia_session_mgr_is_recording(rx));
    EXPECT_EQ(tmedia_session_mgr_start_record(rx, path.c_str()), -1); // one at a time
    int64_t start = framesDecoded(rx);
    ASSERT_TRUE(waitFor([&] { return framesDecoded(rx) >= start + 60; }, 8000));
    // The file begins at the key frame the sender was asked for; on a loaded machine that
    // frame can come late. Record on until the file (read while written) holds 40 pictures:
    // a recording that never starts or stops writing still fails here.
    int64_t lastLook = framesDecoded(rx);
    ASSERT_TRUE(waitFor(
        [&] {
            if (framesDecoded(rx) < lastLook + 10)
                return false;
            lastLook = framesDecoded(rx);
            return MediaDecodeFile(path, false, 10000).frames >= 41;
        },
        30000));
    ASSERT_EQ(tmedia_session_mgr_stop_record(rx), 0);
    EXPECT_FALSE(tmedia_session_mgr_is_recording(rx));

    std::vector<uint8_t> bytes = readFile(path);
    ASSERT_GT(bytes.size(), 100u);
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin(), bytes.begin() + 4), (std::vector<uint8_t>{0, 0, 0, 1}));
    std::vector<int> types = nalTypes(bytes);
    auto firstIdr = std::find(types.begin(), types.end(), 5);
    ASSERT_NE(firstIdr, types.end());
    EXPECT_NE(std::find(types.begin(), firstIdr, 7), firstIdr) << "SPS before the first IDR";
    EXPECT_NE(std::find(types.begin(), firstIdr, 8), firstIdr) << "PPS before the first IDR";
    EXPECT_EQ(std::find(types.begin(), firstIdr, 1), firstIdr) << "no picture before the key frame";

    MediaFileCheck check = MediaDecodeFile(path, false, 10000);
    EXPECT_TRUE(check.ok) << check.error;
    // The recording starts at the key frame the sender was asked for.
    EXPECT_GE(check.frames, 40u);
    EXPECT_EQ(check.width, 320u);
    EXPECT_EQ(check.height, 240u);

    // The file exists: a second recording into it is refused and the file is kept.
    EXPECT_EQ(tmedia_session_mgr_start_record(rx, path.c_str()), -1);
    EXPECT_EQ(readFile(path), bytes);
    EXPECT_EQ(tmedia_session_mgr_start_record(rx, (dir / "missing/folder/x.264").string().c_str()), -1);
}

namespace {
struct FloorLog {
    std::mutex lock;
    std::vector<uint8_t> subtypes;
    std::vector<std::vector<uint8_t>> bodies;
    std::atomic<int> count{0};

    bool has(uint8_t st)
    {
        std::lock_guard<std::mutex> lk(lock);
        return std::find(subtypes.begin(), subtypes.end(), st) != subtypes.end();
    }
    std::vector<uint8_t> bodyOf(uint8_t st)
    {
        std::lock_guard<std::mutex> lk(lock);
        for (size_t i = 0; i < subtypes.size(); ++i)
            if (subtypes[i] == st)
                return bodies[i];
        return {};
    }
};

int onFloor(const void *data, int kind, uint8_t subtype, const void *body, size_t size)
{
    auto *log = static_cast<FloorLog *>(const_cast<void *>(data));
    EXPECT_EQ(kind, 1);
    std::lock_guard<std::mutex> lk(log->lock);
    log->subtypes.push_back(subtype);
    auto *b = static_cast<const uint8_t *>(body);
    log->bodies.emplace_back(b, b + size);
    log->count++;
    return 0;
}

// Packets the peer received settle once the sender stopped.
uint64_t settledCount(tmedia_session_mgr_t *m)
{
    uint64_t last = stats(m, kMediaAudio).rtpPacketsReceived;
    for (int i = 0; i < 50; ++i) {
        sleepMs(100);
        uint64_t now = stats(m, kMediaAudio).rtpPacketsReceived;
        if (now == last)
            return now;
        last = now;
    }
    return last;
}
} // namespace

TEST_F(MediaLoopback, TalkBurstRequestGrantedReleaseGatesTheAudio)
{
    FloorLog console, server;
    MgrGuard a(CreateMediaSession(kMediaAudio, ip("127.0.0.1"), 2, 2, 1));
    MgrGuard b(CreateMediaSession(kMediaAudio, ip("127.0.0.3"), 2, 2, 1));
    ASSERT_EQ(SetMediaCodecs(a, kMediaAudio, tmedia_codec_id_ilbc), 0); // falls back to PCMA
    ASSERT_EQ(SetMediaRtcpCallback(a, &console, onFloor), 0);
    ASSERT_EQ(SetMediaRtcpCallback(b, &server, onFloor), 0);
    connect(a, b, kMediaAudio, "127.0.0.1", "127.0.0.3");
    ASSERT_EQ(StartMediaSession(a), 0);
    ASSERT_EQ(StartMediaSession(b), 0);

    // No floor yet: nothing reaches the peer.
    sleepMs(300);
    EXPECT_EQ(stats(b, kMediaAudio).rtpPacketsReceived, 0u);

    ASSERT_EQ(SendMediaRtcpEvent(a, kTbcpRequest), 0);
    ASSERT_TRUE(waitFor([&] { return server.has(kTbcpRequest); }));
    ASSERT_EQ(tmedia_session_mgr_send_rtcp_app(b, kMediaAudio, kTbcpGranted, nullptr, 0), 0);
    ASSERT_TRUE(waitFor([&] { return console.has(kTbcpGranted); }));
    ASSERT_TRUE(waitFor([&] { return stats(b, kMediaAudio).rtpPacketsReceived >= 10; }));

    ASSERT_EQ(SendMediaRtcpEvent(a, kTbcpRelease), 0);
    ASSERT_TRUE(waitFor([&] { return server.has(kTbcpRelease); }));
    uint64_t after = settledCount(b);
    sleepMs(300);
    EXPECT_EQ(stats(b, kMediaAudio).rtpPacketsReceived, after) << "audio after release";
}

TEST_F(MediaLoopback, TalkBurstTakenRevokeAndTakenWithAck)
{
    FloorLog console, server;
    MgrGuard a(CreateMediaSession(kMediaAudio, ip("127.0.0.1"), 2, 2, 1));
    MgrGuard b(CreateMediaSession(kMediaAudio, ip("127.0.0.4"), 2, 2, 1));
    ASSERT_EQ(SetMediaRtcpCallback(a, &console, onFloor), 0);
    ASSERT_EQ(SetMediaRtcpCallback(b, &server, onFloor), 0);
    connect(a, b, kMediaAudio, "127.0.0.1", "127.0.0.4");
    ASSERT_EQ(StartMediaSession(a), 0);
    ASSERT_EQ(StartMediaSession(b), 0);

    const std::string uri = "sip:2002@zox", name = "Bob";
    std::vector<uint8_t> body = {0, 0, 0, 0, 1, uint8_t(uri.size())};
    body.insert(body.end(), uri.begin(), uri.end());
    body.push_back(2);
    body.push_back(uint8_t(name.size()));
    body.insert(body.end(), name.begin(), name.end());
    ASSERT_EQ(tmedia_session_mgr_send_rtcp_app(b, kMediaAudio, kTbcpTaken, body.data(), body.size()), 0);
    ASSERT_TRUE(waitFor([&] { return console.has(kTbcpTaken); }));
    std::string speaker;
    {
        auto body = console.bodyOf(kTbcpTaken);
        ASSERT_TRUE(GetTalkBurstTakenName(body.data(), body.size(), speaker));
    }
    EXPECT_EQ(speaker, "Bob");

    // Taken with acknowledgement: acknowledged, reported as Taken.
    int before = console.count;
    ASSERT_EQ(tmedia_session_mgr_send_rtcp_app(b, kMediaAudio, kTbcpTakenWithAck, body.data(), body.size()), 0);
    ASSERT_TRUE(waitFor([&] { return server.has(kTbcpAck); }));
    ASSERT_TRUE(waitFor([&] { return console.count > before; }));
    EXPECT_FALSE(console.has(kTbcpTakenWithAck));

    // Granted, then revoked: the console answers with Release and goes quiet.
    ASSERT_EQ(tmedia_session_mgr_send_rtcp_app(b, kMediaAudio, kTbcpGranted, nullptr, 0), 0);
    ASSERT_TRUE(waitFor([&] { return stats(b, kMediaAudio).rtpPacketsReceived >= 5; }));
    ASSERT_EQ(tmedia_session_mgr_send_rtcp_app(b, kMediaAudio, kTbcpRevoke, nullptr, 0), 0);
    ASSERT_TRUE(waitFor([&] { return server.has(kTbcpRelease); }));
    uint64_t after = settledCount(b);
    sleepMs(300);
    EXPECT_EQ(stats(b, kMediaAudio).rtpPacketsReceived, after);
}

namespace {
std::mutex g_warnLock;
std::vector<std::string> g_warnings;

int keepWarning(const void *, const char *format, ...)
{
    char text[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    std::lock_guard<std::mutex> lk(g_warnLock);
    g_warnings.push_back(text);
    return 0;
}
} // namespace

// Malformed RTCP from the network is dropped, and a flood of it writes one line a
// minute, not one a datagram; the session still hears the talk bursts that follow.
TEST_F(MediaLoopback, MalformedRtcpIsDroppedWithOneLogLineAMinute)
{
    const int level = tsk_debug_get_level();
    tsk_debug_set_level(3);
    tsk_debug_set_warn_cb(keepWarning);
    FloorLog console, server;
    MgrGuard a(CreateMediaSession(kMediaAudio, ip("127.0.0.1"), 2, 2, 1));
    MgrGuard b(CreateMediaSession(kMediaAudio, ip("127.0.0.5"), 2, 2, 1));
    ASSERT_EQ(SetMediaRtcpCallback(a, &console, onFloor), 0);
    ASSERT_EQ(SetMediaRtcpCallback(b, &server, onFloor), 0);
    connect(a, b, kMediaAudio, "127.0.0.1", "127.0.0.5");
    ASSERT_EQ(StartMediaSession(a), 0);
    ASSERT_EQ(StartMediaSession(b), 0);

    const std::vector<std::vector<uint8_t>> junk = {
        {0x80, 204, 0, 9, 0, 0, 0, 0},                             // longer than the datagram
        {0x40, 204, 0, 2, 0, 0, 0, 1, 'P', 'o', 'C', '1'},         // version 1
        {0xA0, 204, 0, 2, 0, 0, 0, 1, 'P', 'o', 'C', 0},           // padding count 0
        {0x80, 204, 0},                                            // shorter than a header
    };
    int s = ::socket(AF_INET, SOCK_DGRAM, 0);
    ASSERT_GE(s, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(uint16_t(localPort(a, kMediaAudio) + 1));
    to.sin_addr = ip("127.0.0.1");
    for (int i = 0; i < 50; ++i) {
        const std::vector<uint8_t> &d = junk[size_t(i) % junk.size()];
        ::sendto(s, d.data(), d.size(), 0, reinterpret_cast<sockaddr *>(&to), sizeof to);
    }
    ::close(s);
    ASSERT_EQ(tmedia_session_mgr_send_rtcp_app(b, kMediaAudio, kTbcpGranted, nullptr, 0), 0);
    const bool heard = waitFor([&] { return console.has(kTbcpGranted); });
    tsk_debug_set_level(level);
    EXPECT_TRUE(heard);
    EXPECT_EQ(console.count.load(), 1) << "junk reported as a talk burst";
    std::lock_guard<std::mutex> lk(g_warnLock);
    const auto lines = std::count_if(g_warnings.begin(), g_warnings.end(), [](const std::string &w) {
        return w.find("media: malformed RTCP datagram") != std::string::npos;
    });
    EXPECT_EQ(lines, 1);
}

TEST_F(MediaLoopback, ForwardCarriesReceivedVideoToAnotherPeer)
{
    // camera -> source (receives) ==forward==> target (sends) -> viewer
    MgrGuard camera(CreateMediaSession(kMediaVideo, ip("127.0.0.1"), 4, 0, 1));
    MgrGuard source(CreateMediaSession(kMediaVideo, ip("127.0.0.1"), 0, 4, 1));
    MgrGuard target(CreateMediaSession(kMediaVideo, ip("127.0.0.1"), 0, 4, 1));
    MgrGuard viewer(CreateMediaSession(kMediaVideo, ip("127.0.0.1"), 0, 4, 1));
    connect(camera, source, kMediaVideo);
    connect(target, viewer, kMediaVideo);
    for (tmedia_session_mgr_t *m : {camera.m, source.m, target.m, viewer.m})
        ASSERT_EQ(StartMediaSession(m), 0);
    ASSERT_TRUE(waitFor([&] { return framesDecoded(source) >= 3; }));
    EXPECT_EQ(framesDecoded(viewer), 0);

    ASSERT_EQ(AddVideoForward(source, target), 0);
    uint64_t ids[16] = {};
    ASSERT_EQ(GetVideoForwardSid(source, ids, 16), 1);
    EXPECT_EQ(ids[0], GetMediaSessionId(target));
    EXPECT_NE(GetMediaSessionId(target), 0u);
    EXPECT_NE(GetMediaSessionId(target), GetMediaSessionId(source));
    ASSERT_TRUE(waitFor([&] { return framesDecoded(viewer) >= 10; }, 8000)) << framesDecoded(viewer);

    ASSERT_EQ(RemoveVideoForward(source, target), 0);
    EXPECT_EQ(GetVideoForwardSid(source, ids, 16), 0);
    EXPECT_EQ(RemoveVideoForward(source, target), -1);
}

TEST_F(MediaLoopback, ShareSendsTheCameraThroughAnotherCall)
{
    // The conference channel's camera goes out through a video call.
    MgrGuard conf(CreateMediaSession(kMediaAudioVideo, ip("127.0.0.1"), 6, 2, 1));
    MgrGuard call(CreateMediaSession(kMediaVideo, ip("127.0.0.1"), 0, 4, 1));
    MgrGuard peer(CreateMediaSession(kMediaVideo, ip("127.0.0.1"), 0, 4, 1));
    MgrGuard audioOnly(CreateMediaSession(kMediaAudio, ip("127.0.0.1"), 2, 2, 1));
    ASSERT_EQ(SetMediaRemoteAddress(conf, kMediaAudio, ip("127.0.0.1"), localPort(audioOnly, kMediaAudio)), 0);
    ASSERT_EQ(SetMediaRemoteAddress(conf, kMediaVideo, ip("127.0.0.1"), 0), 0); // camera not sent itself
    connect(call, peer, kMediaVideo);
    for (tmedia_session_mgr_t *m : {conf.m, call.m, peer.m})
        ASSERT_EQ(StartMediaSession(m), 0);
    EXPECT_EQ(AddVideoShareSession(conf, audioOnly), -1);
    ASSERT_EQ(AddVideoShareSession(conf, call), 0);
    ASSERT_TRUE(waitFor([&] { return framesDecoded(peer) >= 10; }, 8000));
    EXPECT_EQ(GetVideoForwardSid(conf, nullptr, 0), 0); // a share is not a forward
    ASSERT_EQ(RemoveVideoShareSession(conf, call), 0);
    EXPECT_EQ(stats(conf, kMediaVideo).rtpPacketsSent, 0u);
}

TEST_F(MediaLoopback, H265IsNotForwardedIntoAnH264Call)
{
    MgrGuard rtsp(CreateMediaSession(kMediaVideo, ip("127.0.0.1"), 0, 4, 1));
    MgrGuard call(CreateMediaSession(kMediaVideo, ip("127.0.0.1"), 0, 4, 1));
    ASSERT_EQ(SetMediaCodecs(rtsp, kMediaVideo, tmedia_codec_id_h265), 0);
    EXPECT_EQ(AddVideoForward(rtsp, call), -1);
    EXPECT_EQ(AddVideoForward(call, nullptr), -1);
    EXPECT_EQ(GetVideoForwardSid(nullptr, nullptr, 0), -1);
    EXPECT_EQ(GetMediaSessionId(nullptr), 0u);
}

namespace {
struct BusyCounters {
    std::atomic<bool> released{false};
    std::atomic<int> late{0}, calls{0};
};

int busyRtcp(const void *data, int, uint8_t, const void *, size_t)
{
    auto *c = static_cast<BusyCounters *>(const_cast<void *>(data));
    c->calls++;
    sleepMs(2); // a slow callback widens the window
    if (c->released)
        c->late++;
    return 0;
}

int busySize(const void *data, uint32_t, uint32_t)
{
    auto *c = static_cast<BusyCounters *>(const_cast<void *>(data));
    c->calls++;
    sleepMs(2);
    if (c->released)
        c->late++;
    return 0;
}
} // namespace

TEST_F(MediaLoopback, NoCallbackAfterReleaseWhileMediaThreadsAreBusy)
{
    for (int round = 0; round < 4; ++round) {
        BusyCounters c;
        MgrGuard peer(CreateMediaSession(kMediaAudioVideo, ip("127.0.0.1"), 6, 2, 1));
        tmedia_session_mgr_t *victim = CreateMediaSession(kMediaAudioVideo, ip("127.0.0.1"), 2, 6, 1);
        ASSERT_TRUE(peer.m && victim);
        ASSERT_EQ(SetMediaRtcpCallback(victim, &c, busyRtcp), 0);
        ASSERT_EQ(SetMediaVideoSizeCallback(victim, &c, busySize), 0);
        connect(peer, victim, kMediaAudio);
        connect(peer, victim, kMediaVideo);
        ASSERT_EQ(StartMediaSession(victim), 0);
        ASSERT_EQ(StartMediaSession(peer), 0);
        // Flood the victim with talk-burst packets while its video decodes.
        std::atomic<bool> stop{false};
        std::thread flood([&] {
            while (!stop) {
                tmedia_session_mgr_send_rtcp_app(peer, kMediaAudio, kTbcpIdle, nullptr, 0);
                std::this_thread::sleep_for(std::chrono::microseconds(300));
            }
        });
        ASSERT_TRUE(waitFor([&] { return c.calls > 20; }));
        ReleaseMediaSession(victim);
        c.released = true;
        sleepMs(100);
        stop = true;
        flood.join();
        EXPECT_EQ(c.late.load(), 0) << "round " << round;
    }
}

TEST_F(MediaLoopback, ParameterSetsFromTheStreamDescriptionMakeTheVideoDecodable)
{
    // A sender that keeps SPS and PPS out of band after its first key frame, as
    // many cameras announce them only in their stream description. The session
    // joins late, so it never sees them in the stream.
    std::string err;
    MediaLaunch *sender = MediaLaunchStart(
        "videotestsrc is-live=true ! video/x-raw,width=320,height=240,framerate=25/1"
        " ! x264enc tune=zerolatency speed-preset=ultrafast key-int-max=10 option-string=repeat-headers=0"
        " ! video/x-h264,stream-format=avc"
        " ! rtph264pay name=pay pt=96 config-interval=0 ! udpsink name=out host=127.0.0.1 port=9",
        &err);
    ASSERT_TRUE(sender) << err;
    // Frames reaching the payloader, counted from here: one frame is payloaded and sent
    // whole before the next reaches it, so with two counted the first key frame, the
    // only one with its parameter sets in the stream, has gone.
    MediaLaunchBufferCount(sender, "pay");
    std::string caps;
    ASSERT_TRUE(waitFor([&] { return !(caps = MediaLaunchPadCaps(sender, "pay", "src")).empty(); }));
    ASSERT_TRUE(waitFor([&] { return MediaLaunchBufferCount(sender, "pay") >= 2; }));
    MgrGuard rx(CreateMediaSession(kMediaVideo, ip("127.0.0.1"), 0, 4, 1));
    ASSERT_EQ(StartMediaSession(rx), 0);
    ASSERT_TRUE(MediaLaunchSetInt(sender, "out", "port", localPort(rx, kMediaVideo)));
    std::string sps, pps;
    ASSERT_TRUE(spropSets(caps, sps, pps)) << caps;

    ASSERT_TRUE(waitFor([&] { return stats(rx, kMediaVideo).rtpPacketsReceived > 20; }));
    sleepMs(500);
    EXPECT_EQ(framesDecoded(rx), 0) << "decoded without parameter sets";
    EXPECT_EQ(tmedia_session_mgr_set_str(rx, kMediaVideo, tmedia_ppt_session, "sps", "not base64!"), -1);
    ASSERT_EQ(tmedia_session_mgr_set_str(rx, kMediaVideo, tmedia_ppt_session, "sps", sps.c_str()), 0) << sps;
    ASSERT_EQ(tmedia_session_mgr_set_str(rx, kMediaVideo, tmedia_ppt_session, "pps", pps.c_str()), 0) << pps;
    EXPECT_TRUE(waitFor([&] { return framesDecoded(rx) >= 10; })) << framesDecoded(rx);
    MediaLaunchStop(sender);
}

namespace {
struct SelfRelease {
    tmedia_session_mgr_t *mgr = nullptr;
    std::atomic<int> calls{0};
};

int releaseFromInside(const void *data, int, uint8_t, const void *, size_t)
{
    auto *s = static_cast<SelfRelease *>(const_cast<void *>(data));
    if (s->calls++ == 0)
        ReleaseMediaSession(s->mgr); // not allowed to hang, not allowed to call back again
    return 0;
}
} // namespace

TEST_F(MediaLoopback, ReleaseInsideItsOwnCallbackNeitherHangsNorCallsBackAgain)
{
    SelfRelease s;
    MgrGuard peer(CreateMediaSession(kMediaAudio, ip("127.0.0.1"), 2, 2, 1));
    s.mgr = CreateMediaSession(kMediaAudio, ip("127.0.0.1"), 2, 2, 1);
    ASSERT_EQ(SetMediaRtcpCallback(s.mgr, &s, releaseFromInside), 0);
    connect(peer, s.mgr, kMediaAudio);
    ASSERT_EQ(StartMediaSession(s.mgr), 0);
    ASSERT_EQ(StartMediaSession(peer), 0);
    for (int i = 0; i < 20; ++i) {
        tmedia_session_mgr_send_rtcp_app(peer, kMediaAudio, kTbcpIdle, nullptr, 0);
        sleepMs(20);
    }
    EXPECT_EQ(s.calls.load(), 1);
}

// RTSP streams: H.265 video and AMR audio from test senders, receive only.
TEST_F(MediaLoopback, H265StreamIsDecodedAndRecorded)
{
    zoxtest::TempDir dir;
    const std::string path = (dir / "camera17_20260101000000.265").string();
    MgrGuard rx(CreateMediaSession(kMediaVideo, ip("127.0.0.1"), 0, 4, 1));
    ASSERT_EQ(SetMediaCodecs(rx, kMediaVideo, tmedia_codec_id_h265), 0);
    SizeSeen seen;
    ASSERT_EQ(SetMediaVideoSizeCallback(rx, &seen, onSize), 0);
    ASSERT_EQ(StartMediaSession(rx), 0);
    std::string err;
    MediaLaunch *sender = MediaLaunchStart(
        "videotestsrc is-live=true ! video/x-raw,width=320,height=240,framerate=25/1"
        " ! x265enc tune=zerolatency speed-preset=ultrafast key-int-max=10 ! rtph265pay pt=98 config-interval=-1"
        " ! udpsink host=127.0.0.1 port=" + std::to_string(localPort(rx, kMediaVideo)),
        &err);
    ASSERT_TRUE(sender) << err;
    ASSERT_TRUE(waitFor([&] { return framesDecoded(rx) >= 5; }, 8000)) << framesDecoded(rx);
    EXPECT_EQ(seen.w.load(), 320u);
    EXPECT_EQ(seen.h.load(), 240u);
    ASSERT_EQ(tmedia_session_mgr_start_record(rx, path.c_str()), 0);
    int64_t start = framesDecoded(rx);
    ASSERT_TRUE(waitFor([&] { return framesDecoded(rx) >= start + 30; }, 8000));
    tmedia_session_mgr_stop_record(rx);
    MediaLaunchStop(sender);
    std::vector<uint8_t> bytes = readFile(path);
    ASSERT_GT(bytes.size(), 4u);
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin(), bytes.begin() + 4), (std::vector<uint8_t>{0, 0, 0, 1}));
    // H.265 NAL type: bits 1-6 of the first header byte; 32 = VPS comes first.
    EXPECT_EQ((bytes[4] >> 1) & 0x3F, 32);
    MediaFileCheck check = MediaDecodeFile(path, true, 10000);
    EXPECT_TRUE(check.ok) << check.error;
    EXPECT_GE(check.frames, 10u);
}

TEST_F(MediaLoopback, AmrAudioStreamIsReceived)
{
    MgrGuard rx(CreateMediaSession(kMediaAudio, ip("127.0.0.1"), 0, 2, 1));
    ASSERT_EQ(SetMediaCodecs(rx, kMediaAudio, tmedia_codec_id_amr_nb_oa), 0);
    ASSERT_EQ(StartMediaSession(rx), 0);
    std::string err;
    MediaLaunch *sender = MediaLaunchStart(
        "audiotestsrc is-live=true ! audio/x-raw,rate=8000,channels=1 ! amrnbenc ! rtpamrpay pt=97"
        " ! udpsink host=127.0.0.1 port=" + std::to_string(localPort(rx, kMediaAudio)),
        &err);
    ASSERT_TRUE(sender) << err;
    EXPECT_TRUE(waitFor([&] { return stats(rx, kMediaAudio).rtpPacketsReceived >= 10; }));
    MediaLaunchStop(sender);
}

namespace {
struct SentPictures {
    const char *name;
    const char *encoder; // encoder and payloader of the sender
    bool h265;
};
class MediaPictureCount : public MediaFixture, public ::testing::WithParamInterface<SentPictures> {};
} // namespace

// Every picture sent is decoded once: also when the sender repeats its parameter sets
// before each key frame and cuts its pictures into slices.
TEST_P(MediaPictureCount, EveryPictureSentIsDecodedOnce)
{
    const SentPictures &c = GetParam();
    MgrGuard rx(CreateMediaSession(kMediaVideo, ip("127.0.0.1"), 0, 4, 1));
    ASSERT_EQ(SetMediaCodecs(rx, kMediaVideo, c.h265 ? tmedia_codec_id_h265 : tmedia_codec_id_h264), 0);
    ASSERT_EQ(StartMediaSession(rx), 0);
    std::string err;
    MediaLaunch *sender = MediaLaunchStart(
        std::string("videotestsrc is-live=true num-buffers=50 ! video/x-raw,width=320,height=240,framerate=25/1 ! ") +
            c.encoder + " ! udpsink host=127.0.0.1 port=" + std::to_string(localPort(rx, kMediaVideo)),
        &err);
    ASSERT_TRUE(sender) << err;
    EXPECT_TRUE(MediaLaunchWaitEos(sender, 10000, &err)) << err;
    MediaLaunchStop(sender);
    // The last pictures leave the jitter buffer and the decoder after the sender ended.
    // A packet may reach the receive buffer after its playout time on a loaded machine
    // (or not at all): the buffer gives up on it, and the picture it belonged to is not
    // decoded. Only such pictures may be missing; every other one is waited for.
    ASSERT_TRUE(waitFor(
        [&] {
            const int64_t dropped = int64_t(stats(rx, kMediaVideo).rtpPacketsDropped);
            return framesDecoded(rx) >= 50 - std::min<int64_t>(dropped, 50);
        },
        20000))
        << framesDecoded(rx) << " decoded, " << stats(rx, kMediaVideo).rtpPacketsDropped << " packets dropped";
    const auto received = stats(rx, kMediaVideo);
    if (received.rtpPacketsDropped == 0) {
        EXPECT_EQ(framesDecoded(rx), 50);
    }
    // None decoded twice: nothing more comes once the packets that arrived are through
    // (a picture decoded again would come right after its first decoding).
    sleepMs(300);
    EXPECT_LE(framesDecoded(rx), 50) << received.rtpPacketsDropped << " packets dropped";
}

INSTANTIATE_TEST_SUITE_P(
    Senders, MediaPictureCount,
    ::testing::Values(
        SentPictures{"h264_sets_before_each_key_frame",
                     "x264enc tune=zerolatency speed-preset=ultrafast key-int-max=10 threads=3 ! rtph264pay pt=96 config-interval=-1",
                     false},
        SentPictures{"h264_sets_once", "x264enc tune=zerolatency speed-preset=ultrafast key-int-max=10 threads=3 ! rtph264pay pt=96",
                     false},
        SentPictures{"h265_sets_before_each_key_frame",
                     "x265enc tune=zerolatency speed-preset=ultrafast key-int-max=10 ! rtph265pay pt=96 config-interval=-1", true}),
    [](const auto &info) { return std::string(info.param.name); });


// Anyone who reaches a session's port may send packets under ever new SSRCs. Each SSRC
// gets a receive stream with its jitter buffer and threads, so only a bounded number
// of them are made (without the bound 300 senders added some 600 threads); the peer's
// own stream keeps playing through such a flood.
TEST_F(MediaLoopback, PacketsUnderEverNewSsrcsAddABoundedNumberOfStreams)
{
    {
        // The media layer's own threads that stay once a session ran.
        MgrGuard first(CreateMediaSession(kMediaAudio, ip("127.0.0.1"), 2, 2, 1));
        ASSERT_EQ(StartMediaSession(first), 0);
    }
    const size_t idle = zoxtest::ThreadCount();
    {
        MgrGuard tx(CreateMediaSession(kMediaAudio, ip("127.0.0.1"), 2, 0, 1));
        MgrGuard rx(CreateMediaSession(kMediaAudio, ip("127.0.0.1"), 0, 2, 1));
        ASSERT_TRUE(tx.m && rx.m);
        connect(tx, rx, kMediaAudio);
        ASSERT_EQ(StartMediaSession(rx), 0);
        ASSERT_EQ(StartMediaSession(tx), 0);
        auto played = [&] {
            int64_t n = 0;
            tmedia_session_mgr_get_int64(rx, kMediaAudio, tmedia_ppt_consumer, "audio-buffers-out", &n);
            return n;
        };
        ASSERT_TRUE(waitFor([&] { return played() >= 10; }));
        const size_t playing = zoxtest::ThreadCount();

        int s = ::socket(AF_INET, SOCK_DGRAM, 0);
        ASSERT_GE(s, 0);
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(localPort(rx, kMediaAudio));
        to.sin_addr = ip("127.0.0.1");
        for (uint32_t ssrc = 1; ssrc <= 300; ++ssrc) {
            // Three packets in sequence: enough for the session to take the sender as valid.
            for (uint16_t seq = 0; seq < 3; ++seq) {
                uint8_t pkt[172] = {0x80, 8};
                const uint32_t ts = seq * 160u;
                pkt[2] = uint8_t(seq >> 8), pkt[3] = uint8_t(seq);
                pkt[4] = uint8_t(ts >> 24), pkt[5] = uint8_t(ts >> 16), pkt[6] = uint8_t(ts >> 8), pkt[7] = uint8_t(ts);
                pkt[8] = uint8_t(ssrc >> 24), pkt[9] = uint8_t(ssrc >> 16), pkt[10] = uint8_t(ssrc >> 8);
                pkt[11] = uint8_t(ssrc);
                ::sendto(s, pkt, sizeof pkt, 0, reinterpret_cast<sockaddr *>(&to), sizeof to);
            }
            std::this_thread::sleep_for(std::chrono::microseconds(500));
        }
        ::close(s);
        sleepMs(500);
        EXPECT_LT(zoxtest::ThreadCount(), playing + 50) << "threads while playing " << playing;
        const int64_t before = played();
        EXPECT_TRUE(waitFor([&] { return played() >= before + 25; })) << "the peer's audio stopped";
    }
    // Released, the session gives back every thread, the flood's streams' too.
    EXPECT_TRUE(waitFor([&] { return zoxtest::ThreadCount() <= idle; })) << idle << " " << zoxtest::ThreadCount();
}


// Junk on a video port (random packets, an end of stream with bytes behind it) makes the
// parser and the decoder fail on it; those pictures are dropped, each kind of failure
// is logged once a minute, and a stream that follows is decoded: the junk stopped the
// medium's receive path for the rest of the session before.
TEST_F(MediaLoopback, JunkVideoIsDroppedAndTheStreamThatFollowsIsDecoded)
{
    const int level = tsk_debug_get_level();
    tsk_debug_set_level(3);
    tsk_debug_set_warn_cb(keepWarning);
    tsk_debug_set_error_cb(keepWarning);
    {
        std::lock_guard<std::mutex> lk(g_warnLock);
        g_warnings.clear();
    }
    MgrGuard rx(CreateMediaSession(kMediaVideo, ip("127.0.0.1"), 0, 4, 1));
    ASSERT_EQ(StartMediaSession(rx), 0);
    int s = ::socket(AF_INET, SOCK_DGRAM, 0);
    ASSERT_GE(s, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr = ip("127.0.0.1");
    to.sin_port = htons(localPort(rx, kMediaVideo));
    std::mt19937 random(7);
    for (uint16_t i = 0; i < 400; ++i) {
        uint8_t pkt[600];
        for (uint8_t &b : pkt)
            b = uint8_t(random());
        const uint32_t ts = uint32_t(i / 3) * 3600;
        const uint8_t header[12] = {0x80, uint8_t(96 | (i % 3 == 2 ? 0x80 : 0)), uint8_t(i >> 8), uint8_t(i),
                                    uint8_t(ts >> 24), uint8_t(ts >> 16), uint8_t(ts >> 8), uint8_t(ts), 1, 2, 3, 4};
        std::copy(header, header + 12, pkt);
        size_t size = sizeof pkt;
        if (i % 50 == 0) {
            // An end of stream with bytes behind it, a whole picture of its own.
            const uint8_t end[] = {0x0B, 0x11, 0x22, 0x33, 0x44, 0x55};
            std::copy(end, end + sizeof end, pkt + 12);
            pkt[1] |= 0x80;
            size = 12 + sizeof end;
        }
        ::sendto(s, pkt, size, 0, reinterpret_cast<sockaddr *>(&to), sizeof to);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ::close(s);
    sleepMs(300);
    std::string err;
    MediaLaunch *sender = MediaLaunchStart(
        "videotestsrc is-live=true ! video/x-raw,width=320,height=240,framerate=25/1"
        " ! x264enc tune=zerolatency speed-preset=ultrafast key-int-max=10 ! rtph264pay pt=96 config-interval=-1"
        " ! udpsink host=127.0.0.1 port=" + std::to_string(localPort(rx, kMediaVideo)),
        &err);
    ASSERT_TRUE(sender) << err;
    const bool decoded = waitFor([&] { return framesDecoded(rx) >= 10; }, 8000);
    MediaLaunchStop(sender);
    tsk_debug_set_level(level);
    EXPECT_TRUE(decoded) << framesDecoded(rx) << " pictures decoded";
    std::map<std::string, int> lines;
    std::lock_guard<std::mutex> lk(g_warnLock);
    for (const std::string &w : g_warnings)
        if (w.find(" from ") != std::string::npos)
            ++lines[w];
    for (const auto &[text, count] : lines)
        EXPECT_EQ(count, 1) << text;
}
