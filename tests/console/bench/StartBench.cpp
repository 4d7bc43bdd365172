// Benchmark (not a test): the console program's start on an X display, from the start of
// its process to the first window it maps (the time the X server's event of that map is
// read here), the program ended with SIGTERM after each start as the system ends it.
//
//   start_bench [rounds=20] [program=<this folder>/ZoxClient]
//
// Run it on a display of its own and in namespaces of its own: the program's single
// instance ends any other process of its name that it can see, and it binds the
// dispatch ports and connects to the database at localhost:3306 (scripts/db.sh starts
// one; without one the start takes the path of a failed connect), e.g.
//
//   unshare --pid --fork --mount-proc ip netns exec <ns> bash -c 'scripts/db.sh &&
//     xvfb-run -a -s "-screen 0 1920x1080x24" build/bin/start_bench'
//
// The program runs from its folder as scripts/run.sh runs it (data/ with the
// configuration files of the source tree when missing, log/, res/). Figures: median,
// lowest and highest of the rounds, and the load average of the machine meanwhile.
#include "tests/console/bench/XDisplayInput.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char **environ;

namespace {

using Clock = std::chrono::steady_clock;

std::string LoadAverage()
{
    std::ifstream in("/proc/loadavg");
    std::string one, five, fifteen;
    in >> one >> five >> fifteen;
    return one + " " + five + " " + fifteen;
}

// Waits for the child's end at most the given time; true once it is reaped.
bool WaitForEnd(pid_t pid, std::chrono::milliseconds limit)
{
    const auto deadline = Clock::now() + limit;
    for (;;) {
        int status = 0;
        const pid_t r = ::waitpid(pid, &status, WNOHANG);
        if (r == pid || r < 0)
            return true;
        if (Clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

} // namespace

int main(int argc, char **argv)
{
    namespace fs = std::filesystem;
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 20;
    const fs::path program = argc > 2 ? fs::path(argv[2]) : fs::read_symlink("/proc/self/exe").parent_path() / "ZoxClient";
    if (!fs::exists(program)) {
        std::fprintf(stderr, "start_bench: no program %s\n", program.c_str());
        return 1;
    }
    const fs::path folder = program.parent_path();
    fs::create_directories(folder / "data");
    fs::create_directories(folder / "log");
    for (const char *file : {"zoxcfg.ini", "cmsserver.ini", "uapapi.ini"})
        if (!fs::exists(folder / "data" / file))
            fs::copy_file(fs::path(ZOX_SOURCE_DIR) / "data" / file, folder / "data" / file);

    zoxbench::CXMapWatch watch;
    if (!watch.Ready()) {
        std::fprintf(stderr, "start_bench: no X display\n");
        return 1;
    }
    ::setenv("QT_QPA_PLATFORM", "xcb", 1);
    std::printf("start_bench: %s, %d rounds; load average before: %s\n", program.c_str(), rounds,
                LoadAverage().c_str());
    std::vector<double> starts;
    int failed = 0;
    for (int r = 0; r < rounds; ++r) {
        watch.Drain();
        std::string path = program.string();
        char *args[] = {path.data(), nullptr};
        pid_t pid = 0;
        const auto t0 = Clock::now();
        if (::posix_spawn(&pid, path.c_str(), nullptr, nullptr, args, environ) != 0) {
            std::fprintf(stderr, "start_bench: cannot start %s\n", path.c_str());
            return 1;
        }
        Clock::time_point mapped;
        if (watch.WaitForMap(t0 + std::chrono::seconds(20), mapped))
            starts.push_back(std::chrono::duration<double>(mapped - t0).count());
        else
            ++failed;
        // The console's own end, as the system asks for it; the next start finds nothing
        // of it left.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        ::kill(pid, SIGTERM);
        if (!WaitForEnd(pid, std::chrono::seconds(15))) {
            ::kill(pid, SIGKILL);
            WaitForEnd(pid, std::chrono::seconds(5));
            std::fprintf(stderr, "start_bench: round %d: the program did not end on SIGTERM\n", r);
        }
    }
    std::printf("start -> first window mapped: median %.3f s (%.3f-%.3f) of %zu starts, %d without a window "
                "within 20 s\n",
                Median(starts), starts.empty() ? 0 : *std::min_element(starts.begin(), starts.end()),
                starts.empty() ? 0 : *std::max_element(starts.begin(), starts.end()), starts.size(), failed);
    std::printf("rounds:");
    for (double s : starts)
        std::printf(" %.3f", s);
    std::printf(" s\nload average after: %s\n", LoadAverage().c_str());
    return 0;
}
