// The video wall with sixteen live camera previews, on a real X display (xvfb-run).
//
//   video_wall_live screens [folder]   pictures of the wall in the 16-tile layout and of
//                                      one preview moved into a popup (video-wall-16.png,
//                                      video-popup.png; folder: docs/ of the sources); the
//                                      preview then moves back into the wall. Then the
//                                      4-tile layout beside a map page (video-wall-map.png).
//   video_wall_live bench [seconds] [N] [rounds] [udp|tcp]
//                                      CPU of N previews (default 16) of 1280x720 25 fps
//                                      H.264 (RTP over UDP, or with tcp interleaved on
//                                      the RTSP connection) on the wall against N bare
//                                      GStreamer receivers with the same decoder threads
//                                      (rtspsrc ! rtph264depay ! h264parse ! avdec_h264
//                                      max-threads=2 ! videoscale ! videoconvert !
//                                      ximagesink) in one gst-launch-1.0 process, both at
//                                      once, each side from a server process of its own
//                                      that encodes once for its N clients. Left out:
//                                      the servers and the X server (both sides draw
//                                      into it). Both scale each picture to the wall's
//                                      tile size before the colour conversion. Rounds (default 5) of `seconds` each
//                                      (default 10) on the running wall and receivers:
//                                      every round, then the medians of the valid ones.
//
// Example: xvfb-run -s "-screen 0 1920x1080x24" build/bin/video_wall_live screens
#include "../../bench/BenchProcess.h"
#include "tests/console/ui/live/LiveWall.h"

#include "tests/video/server/RtspTestServer.h"

#include <QEventLoop>
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QScreen>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

using namespace std::chrono_literals;

namespace {

bool RealDisplay()
{
    return QGuiApplication::platformName() == "xcb";
}

// What the screen shows where the main window is: the videos are drawn by the media
// layer into the tiles' windows, which a grab of the widgets would not see.
bool SaveScreen(TMainForm &form, const std::string &path)
{
    const QRect r = form.frameGeometry();
    QPixmap shot = QGuiApplication::primaryScreen()->grabWindow(0, r.x(), r.y(), r.width(), r.height());
    const bool ok = !shot.isNull() && shot.save(QString::fromStdString(path));
    std::printf("%s %s\n", ok ? "saved" : "could not save", path.c_str());
    return ok;
}

// The wall in the 4-tile layout beside a loaded map page, three cameras playing:
// video-wall-map.png.
bool MapScreen(const std::string &url, const std::string &folder)
{
    LiveWall wall;
    if (!wall.Open(url, 3, 1600, 900, true)) {
        std::fprintf(stderr, "the wall with the map page could not open\n");
        return false;
    }
    TMainForm &form = wall.Form();
    for (std::size_t i = 0; i < kSplitScreenPictureCount; ++i)
        if (kSplitScreenPictures[i].windowCount == 4)
            form.VideoWall().OnImageSplitScreenClick(form.c_pImageSplit[i]);
    if (!wall.PlayAll() || !LiveWall::PumpUntil([&] { return wall.AllPlaying(25); }, 30s)) {
        std::fprintf(stderr, "not every preview plays beside the map\n");
        return false;
    }
    LiveWall::Pump(2500ms);
    return SaveScreen(form, folder + "/video-wall-map.png");
}

int Screens(const std::string &folder)
{
    // 1280x720 colour bars: every tile shows the whole picture, scaled down.
    RtspTestServerOptions o;
    o.width = 1280;
    o.height = 720;
    o.pattern = "smpte";
    RtspTestServer server(o);
    if (!server.Start()) {
        std::fprintf(stderr, "the RTSP server did not start\n");
        return 1;
    }
    LiveWall wall;
    if (!wall.Open(server.Url(), 16, 1600, 900) || !wall.PlayAll()) {
        std::fprintf(stderr, "the wall could not start its previews\n");
        return 1;
    }
    if (!LiveWall::PumpUntil([&] { return wall.AllPlaying(25); }, 30s)) {
        std::fprintf(stderr, "not every preview plays\n");
        return 1;
    }
    // A preview that joined the stream between two key frames shows whole pictures
    // from the next key frame on (the server sends one every second).
    LiveWall::Pump(2500ms);
    TMainForm &form = wall.Form();
    bool ok = SaveScreen(form, folder + "/video-wall-16.png");

    const std::string moved = LiveWall::Id(wall.Cameras()[5]);
    form.PreviewVideo(kOwnerCamera, moved);
    if (form.VideoWall().VideoPopups().size() != 1) {
        std::fprintf(stderr, "no popup opened\n");
        return 1;
    }
    TVideoPopupForm *popup = form.VideoWall().VideoPopups()[0];
    const int64_t atMove = wall.Frames(moved);
    LiveWall::PumpUntil([&] { return wall.Frames(moved) >= atMove + 25; }, 10s);
    LiveWall::Pump(1500ms); // the accept picture shows within a second
    ok = SaveScreen(form, folder + "/video-popup.png") && ok;
    std::printf("camera %s in the popup: %s\n", moved.c_str(),
                popup->VideoCtrl() && popup->VideoCtrl()->GetState() == ZOX_VIDEOWND_PLAYING ? "playing" : "NOT playing");

    popup->OnImageAcceptClick();
    const int64_t atReturn = wall.Frames(moved);
    const bool back = LiveWall::PumpUntil(
        [&] { return form.VideoWall().VideoPopups().empty() && wall.WallTileOf(moved) && wall.Frames(moved) >= atReturn + 25; }, 10s);
    std::printf("camera %s back on the wall: %s\n", moved.c_str(), back ? "playing" : "NOT playing");
    wall.Close();
    return ok && back && MapScreen(server.Url(), folder) ? 0 : 1;
}

int Bench(int seconds, int n, int rounds, bool tcp)
{
    // Each side has a server of its own (the same program, stream and arguments). With
    // one server for both, the clients that joined first get every packet first, and
    // that side measured about 2% less CPU than the same receivers joining second.
    const uint16_t port = 18560, barePort = 18562;
    auto serve = [](uint16_t p) {
        return zoxbench::Spawn(std::string(ZOX_BINARY_DIR) + "/bin/rtsp_test_server " + std::to_string(p) +
                               " h264 1 1280 720");
    };
    pid_t server = serve(port), bareServer = serve(barePort);
    if (!zoxbench::WaitServer(port) || !zoxbench::WaitServer(barePort)) {
        std::fprintf(stderr, "the RTSP server did not start\n");
        zoxbench::Stop(server);
        zoxbench::Stop(bareServer);
        return 1;
    }
    const std::string url = "rtsp://127.0.0.1:" + std::to_string(port) + "/test";
    const std::string bareUrl = "rtsp://127.0.0.1:" + std::to_string(barePort) + "/test";
    int rc = 1;
    {
        LiveWall wall;
        if (wall.Open(url, n, 1600, 900, false, tcp ? 1 : 0) && wall.PlayAll() &&
            LiveWall::PumpUntil([&] { return wall.AllPlaying(); }, 30s)) {
            // The bare receivers join once the wall plays.
            // They draw at the size of the wall's tiles, as the wall does.
            const QSize tile = wall.WallTileOf(LiveWall::Id(wall.Cameras().front()))->VideoPanel()->size();
            const std::string size = "width=" + std::to_string(tile.width()) + ",height=" + std::to_string(tile.height());
            std::string bareLine = "gst-launch-1.0 -q";
            for (int i = 0; i < n; ++i)
                bareLine += " rtspsrc location=" + bareUrl + (tcp ? " protocols=tcp" : " protocols=udp") +
                            " latency=200 ! rtph264depay ! h264parse ! avdec_h264 max-threads=2 ! "
                            "videoscale ! video/x-raw," + size + " ! videoconvert ! ximagesink sync=false";
            std::printf("tiles and bare windows %dx%d\n", tile.width(), tile.height());
            pid_t bare = zoxbench::Spawn(bareLine);
            LiveWall::Pump(5000ms); // warm-up
            std::vector<double> oursPct, barePct, ratios;
            for (int r = 0; r < rounds; ++r) {
                int64_t before = 0;
                for (const ST_ZOX_RTSP_CAMERA &c : wall.Cameras())
                    before += wall.Frames(LiveWall::Id(c));
                const double ours0 = zoxbench::SelfCpu(), bare0 = zoxbench::ProcCpu(bare);
                const auto t0 = std::chrono::steady_clock::now();
                {
                    QEventLoop loop;
                    QTimer::singleShot(seconds * 1000, &loop, &QEventLoop::quit);
                    loop.exec();
                }
                const double span = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
                const double ours = zoxbench::SelfCpu() - ours0, bareCpu = zoxbench::ProcCpu(bare) - bare0;
                int64_t after = 0;
                for (const ST_ZOX_RTSP_CAMERA &c : wall.Cameras())
                    after += wall.Frames(LiveWall::Id(c));
                const double fps = double(after - before) / span / n;
                const bool valid = fps >= 22.5 && bareCpu > 0;
                if (!valid)
                    std::printf("round %d not valid: the stream stalled (%.1f frames/s per preview, bare CPU %.2f s)\n",
                                r + 1, fps, bareCpu);
                std::printf("round %d: wall CPU, %d previews 1280x720 25 fps H.264 over %s into ximagesink, %.0f s: "
                            "ours %.1f%%  bare %.1f%%  ratio %.3f  frames/s per preview (ours) %.1f\n",
                            r + 1, n, tcp ? "TCP" : "UDP", span, 100 * ours / span, 100 * bareCpu / span,
                            bareCpu > 0 ? ours / bareCpu : 0.0, fps);
                if (valid) {
                    oursPct.push_back(100 * ours / span);
                    barePct.push_back(100 * bareCpu / span);
                    ratios.push_back(ours / bareCpu);
                }
            }
            zoxbench::Stop(bare);
            if (ratios.empty()) {
                std::printf("no valid round\n");
            } else {
                auto median = [](std::vector<double> v) {
                    std::sort(v.begin(), v.end());
                    return v[v.size() / 2];
                };
                const auto [fewest, most] = std::minmax_element(ratios.begin(), ratios.end());
                std::printf("medians of %zu valid rounds of %d: ours %.1f%% CPU  bare %.1f%% CPU  ratio %.3f (%.3f-%.3f)\n",
                            ratios.size(), rounds, median(oursPct), median(barePct), median(ratios), *fewest, *most);
                rc = 0;
            }
        } else {
            std::fprintf(stderr, "the wall could not play its previews\n");
        }
    }
    zoxbench::Stop(server);
    zoxbench::Stop(bareServer);
    return rc;
}

} // namespace

int main(int argc, char **argv)
{
    setenv("ZOX_MEDIA_AUDIO", "none", 1);
    zoxtest::uiApp();
    if (!RealDisplay()) {
        std::fprintf(stderr, "needs an X display (run it under xvfb-run)\n");
        return 2;
    }
    const std::string mode = argc > 1 ? argv[1] : "screens";
    if (mode == "screens")
        return Screens(argc > 2 ? argv[2] : std::string(ZOX_SOURCE_DIR) + "/docs");
    if (mode == "bench")
        return Bench(argc > 2 ? std::max(1, std::atoi(argv[2])) : 10, argc > 3 ? std::clamp(std::atoi(argv[3]), 1, 16) : 16,
                     argc > 4 ? std::max(1, std::atoi(argv[4])) : 5, argc > 5 && std::string(argv[5]) == "tcp");
    std::fprintf(stderr, "usage: video_wall_live screens [folder] | bench [seconds] [N] [rounds] [udp|tcp]\n");
    return 2;
}
