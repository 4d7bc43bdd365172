// Endurance of the whole console over a shift: after a real login against the fake
// dispatch server, for M minutes
//   - user state notices at 200 per second,
//   - an incoming voice call every 5 s: rung, answered with Enter on the alert, carried
//     (PCMA both ways with a media peer) for 2.5 s and released by the server,
//   - a camera preview started with a double click and stopped with the tile's Stop tool
//     every 5 s, the UDP camera and the TCP camera in turn (the tests' RTSP server as a
//     program of its own),
//   - a chat segment for the messaging bridge every 10 s,
//   - only when named: a missed call every 5 s (rung, not answered, the caller hangs up
//     1 s after the ringing),
// and samples the resident memory (and its anonymous part), the open descriptors and the
// threads of the process each minute. At the end it prints the samples, the slope of each
// after the first 5 minutes (least squares, per minute and per hour) and the change from
// minute 5 to the end.
//
// It runs under a display (previews draw into their tiles' windows) and needs the tests'
// MariaDB (the login keeps its cache in a scratch database there):
//
//   scripts/mariadb-private.sh start build/test-db --test
//   xvfb-run -a build/bin/endurance_bench [minutes] [activities] [cycle seconds]
// (default 60 minutes, every activity, a 5 s cycle)
//
// Left out: the fake dispatch server, the media peer of the calls and the chat datagrams
// run inside this process (their records, the replies to the notices among them, are
// cleared every cycle, so their share is small and flat); the RTSP server and the X
// server are other processes.
#include "tests/console/ui/MainAfterLogin.h"

#include "console/ui/Callalertdialog.h"
#include "console/ui/TButtonCtrl.h"
#include "core/MediaLibrary.h"
#include "core/ZoxDataModule.h"
#include "core/ZoxLoginCache.h"
#include "dispatch/CallMessages.h"
#include "dispatch/SessionMedia.h"
#include "platforms/NetWxProxy.h"
#include "tests/bench/BenchProcess.h"
#include "tests/support/ChatSegments.h"
#include "video/RtspClient.h"
#include "video/ui/VideoWndCtrl.h"

#include <QTest>
#include <QToolButton>
#include <QTimer>

#include <arpa/inet.h>
#include <dirent.h>
#include <malloc.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <thread>

using namespace zoxtest;
using namespace zox::call;
using namespace std::chrono_literals;

namespace {

int g_minutes = 60;
// The activities of the shift, all by default; a comma-separated subset of
// notices,calls,previews,chat runs only those (to find which one a growth follows).
bool g_notices = true, g_calls = true, g_previews = true, g_chat = true, g_missed = false;
// One cycle (a call, a preview, half a chat segment) every 5 s; a shorter cycle, with its
// steps scaled alike, runs more calls a minute to show a growth per call sooner.
int g_cycleMs = 5000;
constexpr uint32_t kServerId = 0x00000001;
constexpr uint16_t kRtspPort = 8654;

Bytes MakeSetup(uint32_t senderRef, const std::string &line, uint16_t peerPort, const std::string &caller)
{
    CallMessage m;
    m.header = {kServerId, 0, senderRef, kNoReference};
    m.serviceType = 1;
    EncodeBcdDigits(line, m.lineNumber.data(), m.lineNumber.size());
    in_addr a{};
    inet_pton(AF_INET, "127.0.0.2", &a);
    MakeAddressRecord(a, m.audio.record);
    m.audio.port = peerPort;
    m.audio.present = true;
    m.audioCopy = m.audio;
    m.video = m.audio;
    m.mediaCode = 0;
    TbcdNumber n{};
    EncodeBcdDigits(caller, n.data(), n.size());
    m.members.push_back(n);
    m.memberCount = 1;
    return WriteMessage(kSetupRequestLayout, m);
}

Bytes MakeRelease(uint32_t senderRef, uint32_t receiverRef, const std::string &line)
{
    CallMessage m;
    m.header = {kServerId, 0, senderRef, receiverRef};
    m.serviceType = 1;
    EncodeBcdDigits(line, m.lineNumber.data(), m.lineNumber.size());
    return WriteMessage(kReleaseRequestLayout, m);
}

// The server's chat message request carrying one whole one-segment message.
Bytes ChatMessage(uint32_t serverRef, uint32_t ssn)
{
    const char text[] = "Unit 14 at the harbour gate, all quiet.";
    Bytes s = ChatSegment(ssn, 1, 1, Bytes(text, text + sizeof text - 1));
    ChatPut32(s, 32, 40);
    ChatPut32(s, 44, 999);
    Bytes d = ChatRequest(serverRef, ChatBase64(s));
    ChatPut32(d, 0, 0x11223344);
    return d;
}

struct Sample {
    double minute = 0;
    double rssMiB = 0, anonMiB = 0;
    // malloc's own view: the bytes in use in allocated blocks, and the memory its
    // arenas hold from the system (in use + free inside them). In use growing is a
    // leak or a growing container; held growing with in use flat is fragmentation.
    double heapUsedMiB = 0, heapHeldMiB = 0;
    int fds = 0, threads = 0;
};

long StatusKb(const char *key)
{
    std::ifstream f("/proc/self/status");
    std::string line;
    const std::string k = std::string(key) + ":";
    while (std::getline(f, line))
        if (line.rfind(k, 0) == 0)
            return std::atol(line.c_str() + k.size());
    return -1;
}

// Entries of a /proc folder; `own` leaves out the descriptor of the listing itself.
int CountEntries(const char *dir, bool own)
{
    int n = 0;
    if (DIR *d = opendir(dir)) {
        while (dirent *e = readdir(d))
            if (e->d_name[0] != '.' && !(own && std::atoi(e->d_name) == dirfd(d)))
                ++n;
        closedir(d);
    }
    return n;
}

Sample TakeSample(double minute)
{
    Sample s;
    s.minute = minute;
    s.rssMiB = double(StatusKb("VmRSS")) / 1024.0;
    s.anonMiB = double(StatusKb("RssAnon")) / 1024.0;
    s.fds = CountEntries("/proc/self/fd", true);
    s.threads = CountEntries("/proc/self/task", false);
    const struct mallinfo2 mi = mallinfo2();
    s.heapUsedMiB = double(mi.uordblks + mi.hblkhd) / (1024.0 * 1024.0);
    s.heapHeldMiB = double(mi.arena + mi.hblkhd) / (1024.0 * 1024.0);
    return s;
}

// Least-squares slope of y over the minutes, per minute.
template <class F> double Slope(const std::vector<Sample> &v, F y)
{
    double n = 0, sx = 0, sy = 0, sxx = 0, sxy = 0;
    for (const Sample &s : v) {
        n += 1;
        sx += s.minute;
        sy += y(s);
        sxx += s.minute * s.minute;
        sxy += s.minute * y(s);
    }
    const double den = n * sxx - sx * sx;
    return n >= 2 && den != 0 ? (n * sxy - sx * sy) / den : 0;
}

class Endurance : public MainAfterLogin {
protected:
    TUserCellCtrl *CameraTile(const std::string &cid)
    {
        for (TUserCellCtrl *t : mainForm->Lists().VisibleUserCells())
            if (t->GetUserNumber() == cid)
                return t;
        return nullptr;
    }
    TButtonCtrl *OperateButton(const QString &caption)
    {
        for (TButtonCtrl *b : mainForm->BottomStrip().VisibleOperateButtons())
            if (b->Caption()->text() == caption)
                return b;
        return nullptr;
    }
    bool AnyTileUsed()
    {
        for (TVideoWndCtrl *w : mainForm->VideoWall().VideoWindows())
            if (w->IsUsed())
                return true;
        return false;
    }
    TVideoWndCtrl *PlayingTile(const std::string &cid)
    {
        for (TVideoWndCtrl *w : mainForm->VideoWall().VideoWindows())
            if (w->IsUsed() && w->GetUserNumber() == cid)
                return w;
        return nullptr;
    }
};

TEST_F(Endurance, Shift)
{
    setenv("ZOX_MEDIA_AUDIO", "none", 1);
    const pid_t rtspServer =
        zoxbench::Spawn(std::string(ZOX_BINARY_DIR) + "/bin/rtsp_test_server " + std::to_string(kRtspPort) + " h264 1");
    ASSERT_TRUE(zoxbench::WaitServer(kRtspPort)) << "the RTSP server did not start";
    WxProxyRegisterNetService([this] { return form && form->IsRunning(); });
    login.With([](CFakeLoginServer &s) {
        s.users.clear();
        for (int i = 0; i < 40; ++i) {
            FakeUser u;
            u.number = std::to_string(3001 + i);
            u.name = "Unit " + u.number;
            u.groups = {uint8_t(11 + i % 6)};
            s.users.push_back(u);
        }
    });
    // The ring tone and the other sounds, as beside the installed program.
    std::filesystem::create_directory_symlink(std::string(ZOX_BINARY_DIR) + "/bin/res", dir.path() / "res");
    ASSERT_NO_FATAL_FAILURE(StartConsole(
        "[General]\nTitle=ZoxClient Dispatch Console\nDepartment=City Operations\n"
        "[System]\nServerIpAddr=127.0.0.2\nLocalIpAddr=127.0.0.1\nLocalRegIpAddr=127.0.0.1\n"
        "[Security]\nAutoLogin=1\nLoginUsername=8001\nLoginPassword=1234\nHeartbeat=0\nHBInterval=12\n"
        "[Video]\nVideoEnabled=1\n"));
    ASSERT_TRUE(WaitFor([&] { return form->IsRunning(); })) << "login state " << int(form->GetLoginState());
    ASSERT_TRUE(InitMediaLibrary());
    mainForm->show();

    // Two cameras on the same server: one over UDP, one over the RTSP connection.
    std::string cids[2];
    for (int transport = 0; transport < 2; ++transport) {
        ST_ZOX_RTSP_CAMERA row;
        row.cname = transport ? "Dock (TCP)" : "Gate (UDP)";
        row.ip = "127.0.0.1";
        row.port = kRtspPort;
        row.main_url = "rtsp://127.0.0.1:" + std::to_string(kRtspPort) + "/test";
        row.transport = transport;
        row.status = 1;
        row.enabled = 1;
        ASSERT_EQ(g_pZoxDataModule->InsertRtspCamera(row), 0);
    }
    {
        std::vector<ST_ZOX_RTSP_CAMERA> cameras;
        ASSERT_EQ(g_pZoxDataModule->GetRtspCameras(cameras), 0);
        ASSERT_EQ(cameras.size(), 2u);
        for (const auto &c : cameras)
            cids[c.transport ? 1 : 0] = std::to_string(c.cid);
    }
    for (TGroupCellCtrl *t : mainForm->Lists().GroupCells())
        if (t->GetGroupId() == zox::mainwnd::kGroupIdCamera)
            QTest::mouseClick(t, Qt::LeftButton, {}, t->rect().center());
    ASSERT_TRUE(WaitFor([&] { return CameraTile(cids[0]) && CameraTile(cids[1]); }, 5000)) << "camera tiles";

    // State notices at 200/s from a thread of their own.
    std::atomic<bool> stopNotices{false};
    std::atomic<uint64_t> notices{0};
    std::thread noticeThread([&] {
        auto next = std::chrono::steady_clock::now();
        uint64_t i = 0;
        while (g_notices && !stopNotices) {
            const std::string number = std::to_string(3001 + i % 40);
            const uint32_t call = (i / 40) % 3 == 0 ? 0 : 0x00000100;
            server.Inject(login.With([&](CFakeLoginServer &s) {
                return s.MakeUserStateNotify(number, 1, call, 0, 0, {0, 0, 0, 0});
            }));
            ++i;
            notices = i;
            next += 5ms;
            std::this_thread::sleep_until(next);
        }
    });

    in_addr peerIp{}, consoleIp{};
    inet_pton(AF_INET, "127.0.0.2", &peerIp);
    inet_pton(AF_INET, "127.0.0.1", &consoleIp);

    // Answers each alert with Enter as soon as it shows.
    QTimer answerer;
    QObject::connect(&answerer, &QTimer::timeout, [&] {
        if (!g_missed && mainForm->IsCallAlertVisible() && mainForm->CallAlert())
            QTest::keyClick(mainForm->CallAlert(), Qt::Key_Return);
    });
    answerer.start(20);

    std::vector<Sample> samples{TakeSample(0)};
    uint64_t calls = 0, callsCarried = 0, previews = 0, previewsPlayed = 0, chats = 0, missed = 0, missedEnded = 0;
    uint32_t ref = 0x1000;
    tmedia_session_mgr_t *peer = nullptr;
    QElapsedTimer clock;
    clock.start();
    const qint64 end = qint64(g_minutes) * 60000;
    std::printf("endurance: %d minutes, a cycle every %d ms:%s%s%s%s%s\n", g_minutes, g_cycleMs, g_notices ? " notices" : "",
                g_calls ? " calls" : "", g_previews ? " previews" : "", g_chat ? " chat" : "", g_missed ? " missed" : "");
    std::printf("minute   0: RSS %7.1f MiB (anonymous %7.1f, heap in use %7.1f of %7.1f), fds %4d, threads %3d\n",
                samples[0].rssMiB, samples[0].anonMiB, samples[0].heapUsedMiB, samples[0].heapHeldMiB, samples[0].fds,
                samples[0].threads);
    std::fflush(stdout);

    for (int cycle = 0; clock.elapsed() < end; ++cycle) {
        const qint64 t0 = qint64(cycle) * g_cycleMs;
        auto at = [&](int msOfFive) { return t0 + qint64(msOfFive) * g_cycleMs / 5000; };
        WaitFor([&] { return clock.elapsed() >= t0; }, int(std::max<qint64>(0, t0 - clock.elapsed())) + 10);
        // The fakes keep what the console sent them (every notice's reply among it):
        // cleared, or their own records would be most of the growth measured.
        server.ClearRecord();
        login.With([](CFakeLoginServer &s) {
            s.noticeReplies = {};
            s.unknown = {};
            s.registerTypes = {};
            s.registerSequences = {};
        });

        // The call: rung and answered (the answerer), then carried by a media peer.
        int32_t instance = -1;
        ST_ZOX_DISPATCH_LINE_INFO *line = nullptr;
        bool connected = false;
        if (g_calls) {
            ++calls;
            peer = CreateMediaSession(kMediaAudio, peerIp, kMediaAudio, kMediaAudio, 1);
            uint16_t peerPort = 0;
            if (peer)
                GetMediaLocalPort(peer, kMediaAudio, &peerPort);
            const uint32_t setupRef = ++ref;
            server.Inject(MakeSetup(setupRef, "5000", peerPort, "3001"));
            connected = WaitFor([&] {
                line = mainForm->FindLineByName("5000");
                return line && line->session && line->state == kLineConnected;
            }, 1500);
        }
        if (connected && peer) {
            instance = line->session->GetInstance();
            SetMediaRemoteAddress(peer, kMediaAudio, consoleIp, line->session->GetLocalAudioPort());
            StartMediaSession(peer);
            ++callsCarried;
        }

        // The missed call: rung, and the caller hangs up without an answer.
        if (g_missed) {
            ++missed;
            const uint32_t setupRef = ++ref;
            server.Inject(MakeSetup(setupRef, "5000", 40000, "3002"));
            ST_ZOX_DISPATCH_LINE_INFO *ringing = nullptr;
            if (WaitFor([&] {
                    ringing = mainForm->FindLineByName("5000");
                    return ringing && ringing->session && ringing->state == kLineRinging;
                }, 1500)) {
                const uint32_t ringingInstance = uint32_t(ringing->session->GetInstance());
                WaitFor([&] { return clock.elapsed() >= at(1000); }, 1200);
                server.Inject(MakeRelease(++ref, ringingInstance, "5000"));
                if (WaitFor([&] {
                        ST_ZOX_DISPATCH_LINE_INFO *l = mainForm->FindLineByName("5000");
                        return l && !l->session && !mainForm->IsCallAlertVisible();
                    }, 1000))
                    ++missedEnded;
            }
        }

        // The preview, on alternate cameras.
        const std::string &cid = cids[cycle % 2];
        WaitFor([&] { return clock.elapsed() >= at(1000); }, 1200);
        if (TUserCellCtrl *t = g_previews ? CameraTile(cid) : nullptr) {
            ++previews;
            // A double click previews a camera once "Video Preview" is the chosen
            // action; the first preview chooses it with the button.
            QTest::mouseClick(t, Qt::LeftButton, {}, t->rect().center());
            QTest::mouseDClick(t, Qt::LeftButton, {}, t->rect().center());
            if (!WaitFor([&] { return AnyTileUsed(); }, 300)) {
                if (TButtonCtrl *b = OperateButton("Video Preview"))
                    QTest::mouseClick(b, Qt::LeftButton, {}, b->rect().center());
            }
            if (WaitFor([&] { return PlayingTile(cid) != nullptr; }, 2500))
                ++previewsPlayed;
        }

        // The server releases the call after 2.5 s carried.
        WaitFor([&] { return clock.elapsed() >= at(3000); }, 3000);
        if (g_calls) {
            if (instance >= 0)
                server.Inject(MakeRelease(++ref, uint32_t(instance), "5000"));
            else if (mainForm->IsCallAlertVisible())
                mainForm->CallAlert()->Dismiss();
            WaitFor([&] {
                ST_ZOX_DISPATCH_LINE_INFO *l = mainForm->FindLineByName("5000");
                return l && !l->session;
            }, 1000);
            ReleaseMediaSession(peer);
            peer = nullptr;
        }

        // The preview stops with the tile's Stop tool 3 s after it started.
        WaitFor([&] { return clock.elapsed() >= at(4000); }, 1500);
        if (TVideoWndCtrl *w = PlayingTile(cid))
            w->ToolButton(TVideoWndCtrl::ToolStop)->click();

        // A chat segment every 10 s.
        if (g_chat && cycle % 2 == 1) {
            server.Inject(ChatMessage(++ref, 0x80000000u + uint32_t(cycle)));
            ++chats;
        }

        const double minute = double(clock.elapsed()) / 60000.0;
        if (int(minute) > int(samples.back().minute)) {
            WaitFor([] { return false; }, 200);
            samples.push_back(TakeSample(double(int(minute))));
            const Sample &s = samples.back();
            std::printf("minute %3.0f: RSS %7.1f MiB (anonymous %7.1f, heap in use %7.1f of %7.1f), fds %4d, "
                        "threads %3d; calls %llu/%llu, missed %llu/%llu, previews %llu/%llu, notices %llu, chats %llu\n",
                        s.minute, s.rssMiB, s.anonMiB, s.heapUsedMiB, s.heapHeldMiB, s.fds, s.threads,
                        (unsigned long long)callsCarried, (unsigned long long)calls, (unsigned long long)missedEnded,
                        (unsigned long long)missed, (unsigned long long)previewsPlayed, (unsigned long long)previews,
                        (unsigned long long)notices.load(), (unsigned long long)chats);
            std::fflush(stdout);
        }
    }
    answerer.stop();
    stopNotices = true;
    noticeThread.join();
    WaitFor([] { return false; }, 2000);
    samples.push_back(TakeSample(double(clock.elapsed()) / 60000.0));
    zoxbench::Stop(rtspServer);

    std::vector<Sample> tail;
    for (const Sample &s : samples)
        if (s.minute >= 5)
            tail.push_back(s);
    std::printf("\nendurance: %.1f minutes, %llu calls (%llu carried), %llu previews (%llu played), %llu notices, "
                "%llu chat segments\n",
                samples.back().minute, (unsigned long long)calls, (unsigned long long)callsCarried,
                (unsigned long long)previews, (unsigned long long)previewsPlayed, (unsigned long long)notices.load(),
                (unsigned long long)chats);
    if (tail.size() < 2) {
        std::printf("fewer than two samples after minute 5: no slope\n");
        return;
    }
    const Sample &a = tail.front(), &b = tail.back();
    auto line = [&](const char *what, double from, double to, double slope, const char *unit) {
        std::printf("%-10s minute 5: %8.1f  end: %8.1f  change %+8.1f %s  slope %+8.3f %s/min (%+8.1f %s/h)\n", what,
                    from, to, to - from, unit, slope, unit, slope * 60, unit);
    };
    line("RSS", a.rssMiB, b.rssMiB, Slope(tail, [](const Sample &s) { return s.rssMiB; }), "MiB");
    line("anonymous", a.anonMiB, b.anonMiB, Slope(tail, [](const Sample &s) { return s.anonMiB; }), "MiB");
    line("heap used", a.heapUsedMiB, b.heapUsedMiB, Slope(tail, [](const Sample &s) { return s.heapUsedMiB; }), "MiB");
    line("heap held", a.heapHeldMiB, b.heapHeldMiB, Slope(tail, [](const Sample &s) { return s.heapHeldMiB; }), "MiB");
    line("fds", a.fds, b.fds, Slope(tail, [](const Sample &s) { return double(s.fds); }), "");
    line("threads", a.threads, b.threads, Slope(tail, [](const Sample &s) { return double(s.threads); }), "");
}

} // namespace

int main(int argc, char **argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    if (argc > 1)
        g_minutes = std::max(1, std::atoi(argv[1]));
    if (argc > 2) {
        const std::string only = std::string(",") + argv[2] + ",";
        auto has = [&](const char *what) { return only.find(std::string(",") + what + ",") != std::string::npos; };
        g_notices = has("notices");
        g_calls = has("calls");
        g_previews = has("previews");
        g_chat = has("chat");
        g_missed = has("missed");
    }
    if (argc > 3)
        g_cycleMs = std::max(1000, int(std::atof(argv[3]) * 1000));
    return RUN_ALL_TESTS();
}
