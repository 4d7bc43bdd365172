// CPU of receiving and decoding N 640x480 H.264 RTP streams through our media
// sessions, side by side with bare gst-launch-1.0 pipelines decoding the same
// streams. One sender process encodes a single test pattern once and sends every
// packet to all 2N receivers, so both sides decode identical streams.
//
//   media_bench [seconds per round, default 3] [N ...,  default 1 4 16]
//
// Each N: five rounds of measurement after one warm-up; the medians are printed, with
// the lowest and highest ratio beside them. The sender's CPU is left out.
#include "core/MediaLibrary.h"
#include "medialib/MediaDefaults.h"

#include <algorithm>
#include <arpa/inet.h>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// Returns this process's user plus system CPU seconds since it started, counting all its threads;
// our media sessions decode inside this process, so the difference across a round is our side's
// cost.
double selfCpu()
{
    rusage ru{};
    getrusage(RUSAGE_SELF, &ru);
    return ru.ru_utime.tv_sec + ru.ru_utime.tv_usec / 1e6 + ru.ru_stime.tv_sec + ru.ru_stime.tv_usec / 1e6;
}

// Returns the CPU seconds of one other process from /proc/<pid>/stat, or 0 when no ')' is found.
// The command name in parentheses may hold spaces, so parsing starts after the last ')'; skipping
// ") " makes the first token field 3. Fields 14 and 15 are utime and stime in clock ticks, divided
// by _SC_CLK_TCK to get seconds.
double procCpu(pid_t pid)
{
    std::ifstream f("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(f, line);
    size_t close = line.rfind(')');
    if (close == std::string::npos)
        return 0;
    std::istringstream in(line.substr(close + 2));
    std::string field;
    unsigned long long utime = 0, stime = 0;
    for (int i = 3; i <= 15 && in >> field; ++i) {
        if (i == 14)
            utime = std::stoull(field);
        if (i == 15)
            stime = std::stoull(field);
    }
    return double(utime + stime) / double(sysconf(_SC_CLK_TCK));
}

// Forks a child that discards stdout and stderr and runs the pipeline through sh. The shell's
// `exec` replaces sh with gst-launch-1.0, so the returned pid is the pipeline itself, which is
// what procCpu measures and stop signals. A failed execl exits with 127.
pid_t spawn(const std::string &pipeline)
{
    pid_t pid = fork();
    if (pid == 0) {
        int null = open("/dev/null", 0);
        dup2(null, 1);
        dup2(null, 2);
        std::string cmd = "exec gst-launch-1.0 -q " + pipeline;
        execl("/bin/sh", "sh", "-c", cmd.c_str(), nullptr);
        _exit(127);
    }
    return pid;
}

// Sends SIGINT so gst-launch can shut down, and polls for up to 50 × 20 ms = 1 s. If it is still
// running after that, it sends SIGKILL and waits to reap it.
void stop(pid_t pid)
{
    if (pid <= 0)
        return;
    kill(pid, SIGINT);
    for (int i = 0; i < 50; ++i) {
        if (waitpid(pid, nullptr, WNOHANG) == pid)
            return;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
}

// Binding to port 0 makes the kernel pick a free loopback port, which is read back and released.
// The loop repeats until the port is even, since RTP uses an even port with RTCP on the next odd
// one.
uint16_t freeEvenPort()
{
    for (;;) {
        int fd = socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(fd, reinterpret_cast<sockaddr *>(&sa), sizeof sa);
        socklen_t len = sizeof sa;
        getsockname(fd, reinterpret_cast<sockaddr *>(&sa), &len);
        close(fd);
        uint16_t p = ntohs(sa.sin_port);
        if (p % 2 == 0)
            return p;
    }
}

void round(int n, int seconds)
{
    in_addr lo{};
    inet_pton(AF_INET, "127.0.0.1", &lo);
    std::vector<tmedia_session_mgr_t *> sessions;
    std::vector<uint16_t> ours, bare;
    for (int i = 0; i < n; ++i) {
        tmedia_session_mgr_t *m = CreateMediaSession(kMediaVideo, lo, 0, 4, 1);
        uint16_t p = 0;
        // Our session's local port is read back after creation, because it becomes one of the
        // sender's destinations.
        GetMediaLocalPort(m, kMediaVideo, &p);
        SetMediaCodecs(m, kMediaVideo, tmedia_codec_id_h264);
        SetMediaRemoteAddress(m, kMediaVideo, lo, 0);
        StartMediaSession(m);
        sessions.push_back(m);
        ours.push_back(p);
        bare.push_back(freeEvenPort());
    }
    std::string decoders;
    // All n bare decode chains go into one gst-launch command, so their combined CPU is measured
    // on a single pid.
    for (uint16_t p : bare) {
        decoders += " udpsrc address=127.0.0.1 port=" + std::to_string(p) +
                    " caps=\"application/x-rtp,media=video,clock-rate=90000,encoding-name=H264,payload=96\""
                    " ! rtpjitterbuffer latency=200 ! rtph264depay ! h264parse ! avdec_h264 max-threads=2"
                    " ! fakesink sync=false";
    }
    std::string clients;
    for (uint16_t p : ours)
        clients += (clients.empty() ? "" : ",") + std::string("127.0.0.1:") + std::to_string(p);
    for (uint16_t p : bare)
        clients += ",127.0.0.1:" + std::to_string(p);
    pid_t bareDec = spawn(decoders);
    // Gives the bare decoders time to bind their ports before the sender starts sending.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    pid_t sender = spawn("videotestsrc is-live=true pattern=ball ! video/x-raw,width=640,height=480,framerate=25/1"
                         " ! x264enc tune=zerolatency speed-preset=ultrafast key-int-max=50 bitrate=1200"
                         " ! rtph264pay pt=96 config-interval=-1 mtu=1400 ! multiudpsink clients=" + clients);
    std::this_thread::sleep_for(std::chrono::seconds(4)); // warm-up
    auto frames = [&] {
        int64_t total = 0;
        for (auto *m : sessions) {
            int64_t f = 0;
            tmedia_session_mgr_get_int64(m, kMediaVideo, tmedia_ppt_manager, "decoder-frames-count", &f);
            total += f;
        }
        return total;
    };
    constexpr int kRounds = 5;
    std::vector<double> oursPct, barePct, ratios, fps;
    // CPU is divided by the measured wall time, not by `seconds`. For example, 1.5 s of CPU over
    // 3.0 s is 50 %, and the figure can pass 100 % on several cores. The ratio is 0 when the bare
    // side used no CPU. Frames per stream is the frame delta / wall / n; 1200 frames in 3 s over
    // 16 streams gives 25.
    for (int r = 0; r < kRounds; ++r) {
        const int64_t framesBefore = frames();
        double ours0 = selfCpu(), bare0 = procCpu(bareDec);
        auto t0 = std::chrono::steady_clock::now();
        std::this_thread::sleep_for(std::chrono::seconds(seconds));
        double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        double oursCpu = selfCpu() - ours0, bareCpu = procCpu(bareDec) - bare0;
        oursPct.push_back(100 * oursCpu / wall);
        barePct.push_back(100 * bareCpu / wall);
        ratios.push_back(bareCpu > 0 ? oursCpu / bareCpu : 0.0);
        fps.push_back(double(frames() - framesBefore) / wall / n);
    }
    stop(sender);
    stop(bareDec);
    for (auto *m : sessions)
        ReleaseMediaSession(m);
    // Takes a copy of the values, sorts it and returns the middle element: index 2 of the five
    // rounds.
    auto median = [](std::vector<double> v) {
        std::sort(v.begin(), v.end());
        return v[v.size() / 2];
    };
    const auto [fewest, most] = std::minmax_element(ratios.begin(), ratios.end());
    std::printf("N=%2d  medians of %d rounds: ours %6.1f%% CPU  bare %6.1f%% CPU  ratio %.3f (%.3f-%.3f)"
                "  frames/s per stream (ours) %.1f\n",
                n, kRounds, median(oursPct), median(barePct), median(ratios), *fewest, *most, median(fps));
    std::fflush(stdout);
}

} // namespace

int main(int argc, char **argv)
{
    // Both are set before the media layer starts. The spawned pipelines inherit this environment,
    // so they also run without DISPLAY.
    setenv("ZOX_MEDIA_AUDIO", "none", 1);
    unsetenv("DISPLAY");
    if (!InitMediaLibrary()) {
        std::fprintf(stderr, "media layer failed to start\n");
        return 1;
    }
    int seconds = argc > 1 ? std::atoi(argv[1]) : 3;
    std::vector<int> counts;
    for (int i = 2; i < argc; ++i)
        counts.push_back(std::atoi(argv[i]));
    // With no N given, the round runs for 1, 4 and 16 streams in turn.
    if (counts.empty())
        counts = {1, 4, 16};
    std::printf("receive + decode of 640x480 H.264 at 25 fps, %d s per round, %u cores\n", seconds,
                std::thread::hardware_concurrency());
    for (int n : counts)
        round(n, seconds);
    ExitMediaLibrary();
    return 0;
}
