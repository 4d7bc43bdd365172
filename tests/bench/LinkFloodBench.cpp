// The link under a flood of junk, the whole way (a program, not a test): a logged-in
// console (login window, main window, network layer, cache; ConsoleBench.h) and, from the
// server's own address 127.0.0.2:8888, malformed call-family datagrams at a steady rate:
// set-up and release requests and video-push requests, cut short, extended with random
// bytes or with bits flipped. Meanwhile a valid user state notice (the probe) every
// 100 ms, and the console's heartbeat every second on its real timer.
//
// Per round: the longest gap between two heartbeat requests, the probes' reply times
// during the flood (median, p99, the longest, how many were never answered), how long
// after the flood's end the last probe was answered, the growth of resident memory
// during the flood, and how much the log grew. The medians of the rounds close it.
//
//   link_flood_bench [rate] [seconds] [rounds] [connection string]
//     defaults 5000 datagrams a second, 60 s, 3 rounds, a private MariaDB with the
//     server's default durability. Needs 127.0.0.1:8888 and 127.0.0.2:8888 free.
//
// Left out: the media of calls that a bit-flipped set-up request happens to start (the
// console opens them as usual; nobody sends it media), a display (offscreen windows).
#include "tests/bench/FloodRound.h"

#include "core/Log.h"
#include "core/NumberUtils.h"
#include "tests/support/CallJunk.h"

#include <algorithm>
#include <cstring>
#include <map>

using namespace zoxbench;

namespace {

constexpr int kTemplates = 4096;

struct Round {
    double gap = 0;           // longest heartbeat gap, s
    double p50 = 0, p99 = 0, worst = 0; // probe replies during the flood, ms
    int probes = 0, unanswered = 0;
    double settle = 0;        // flood end -> last probe answered, s
    double rssMiB = 0;        // growth during the flood
    double logKiB = 0;
    uint64_t sent = 0, full = 0, screened = 0;
};

} // namespace

int main(int argc, char **argv)
{
    const int rate = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5000;
    const int seconds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 60;
    const int rounds = argc > 3 ? std::max(1, std::atoi(argv[3])) : 3;
    BenchEnvironment();
    BenchDatabase db(argc, argv, 4);
    zoxtest::uiApp();

    FloodBench bench(db.Connection());
    if (!bench.LogIn())
        return 1;
    BenchServer &server = bench.server;
    std::printf("link_flood_bench: %d junk datagrams/s for %d s, a probe notice every %d ms, heartbeat every %d s, "
                "%d rounds\n",
                rate, seconds, kFloodProbeMs, kFloodHeartbeatSeconds, rounds);

    const std::vector<Bytes> junk = zoxtest::CallJunk(kTemplates, "5000");
    std::vector<Round> results;
    for (int r = 0; r < rounds; ++r) {
        WaitFor([] { return false; }, 2000); // settle
        Round out;
        const uint64_t logBefore = GetLogWrittenBytes();
        const FloodFigures f = RunFloodRound(
            server, bench.probes, rate, seconds, [](Clock::time_point) {},
            [&](uint64_t n) { server.Send(junk[std::size_t(n % junk.size())]); });
        TakeProbeFigures(out, f.probes);
        out.settle = f.probes.settle;
        out.gap = f.gap;
        out.rssMiB = double(f.rssPeakKiB - f.rssBeforeKiB) / 1024.0;
        out.logKiB = double(GetLogWrittenBytes() - logBefore) / 1024.0; // (0 when the log rotated)
        out.sent = f.sent;
        out.full = f.after.queueFull - f.before.queueFull;
        out.screened = (f.after.badCode + f.after.badLength) - (f.before.badCode + f.before.badLength);
        std::printf("round %d: sent %llu; screened out on the receive thread %llu, dropped at the queue's bound %llu;"
                    " heartbeat gap %.2f s; probes %d, unanswered %d, reply during the flood p50 %.2f ms p99 %.2f ms,"
                    " longest %.2f ms; last probe answered %.3f s after the flood; RSS +%.1f MiB; log +%.0f KiB\n",
                    r + 1, (unsigned long long)out.sent, (unsigned long long)out.screened,
                    (unsigned long long)out.full, out.gap, out.probes, out.unanswered, out.p50, out.p99, out.worst,
                    out.settle, out.rssMiB, out.logKiB);
        std::fflush(stdout);
        results.push_back(out);
    }
    auto median = [&](double Round::*f) { return MedianOf(results, f); };
    int unanswered = 0;
    for (const Round &r : results)
        unanswered += r.unanswered;
    std::printf("median of %d rounds at %d/s: heartbeat gap %.2f s (limit %.1f); probe reply p50 %.2f ms, p99 %.2f ms"
                " (limit 1000), longest %.2f ms; last probe answered %.3f s after the flood (limit 1); RSS +%.1f MiB"
                " (limit 50); unanswered probes in all rounds %d\n",
                int(results.size()), rate, median(&Round::gap), kFloodHeartbeatSeconds + 0.5, median(&Round::p50),
                median(&Round::p99), median(&Round::worst), median(&Round::settle), median(&Round::rssMiB), unanswered);
    return 0;
}
