// The link under a flood of chat segments, the whole way (a program, not a test): a
// logged-in console (login window, main window, network layer with the messaging bridge,
// cache; ConsoleBench.h) and, from the server's own address 127.0.0.2:8888, chat message
// requests at a steady rate, every second one broken (its length field past the end, a
// text that is not Base64, a sender's number that does not decode, a segment longer than
// 700 bytes, in turn), the others single-segment messages of 1 to 600 bytes, each of its
// own. Meanwhile a valid user state notice (the probe) every 100 ms, and the console's
// heartbeat every second on its real timer.
//
// Per round: the longest gap between two heartbeat requests, the probes' reply times
// during the flood (median, p99, the longest, how many were never answered), how long
// after the flood's end the last probe was answered; of the chat: the well-formed
// segments sent, stored and acknowledged, dropped unanswered at the store queue's bound,
// the store's rate, and how long after the flood the store queue was empty; the growth of
// resident memory and of the log. The medians of the rounds close it.
//
//   chat_flood_bench [rate] [seconds] [rounds] [connection string]
//     defaults 5000 datagrams a second, 60 s, 3 rounds, a private MariaDB with the
//     server's default durability. Needs 127.0.0.1:8888, 127.0.0.2:8888 and
//     127.0.0.1:8889 free.
//
// Left out: the chat peer (no peer registers, so the data indications go nowhere), a
// display (offscreen windows).
#include "tests/bench/FloodRound.h"

#include "core/Log.h"
#include "platforms/NetWxProxy.h"
#include "tests/support/ChatSegments.h"

#include <algorithm>
#include <map>

using namespace zoxbench;

namespace {

constexpr std::size_t kTemplates = 4096;
constexpr uint32_t kChatAck = 0x50050002;

struct Round {
    double gap = 0;                     // longest heartbeat gap, s
    double p50 = 0, p99 = 0, worst = 0; // probe replies during the flood, ms
    int probes = 0, unanswered = 0;
    double settle = 0;                  // flood end -> last probe answered, s
    double drain = 0;                   // flood end -> store queue empty, s
    double storeRate = 0;               // segments stored and acknowledged a second
    double rssMiB = 0;
    double logKiB = 0;
    uint64_t sent = 0, wellFormed = 0, acked = 0, full = 0, peak = 0;
    int64_t notRead = 0; // sent but never read from the console's socket (the kernel's drops)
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

    std::atomic<uint64_t> acks {0};
    std::atomic<int64_t> lastAckNs {0};
    FloodBench bench(db.Connection());
    if (!bench.LogIn([&](const uint8_t *d, std::size_t, Clock::time_point at) {
            if (Be32(d + 4) == kChatAck) {
                ++acks;
                lastAckNs = at.time_since_epoch().count();
            }
        }))
        return 1;
    BenchServer &server = bench.server;
    TNetWxProxy *bridge = WxProxyService();
    if (!bridge || !bridge->IsDatabaseOpen()) {
        std::fprintf(stderr, "the console has no messaging bridge with a message store\n");
        return 1;
    }
    std::printf("chat_flood_bench: %d chat datagrams/s (half broken) for %d s, a probe notice every %d ms, heartbeat "
                "every %d s, store queue bound %zu, %d rounds\n",
                rate, seconds, kFloodProbeMs, kFloodHeartbeatSeconds, kWxStoreQueueLimit, rounds);

    // The broken ones and the well-formed ones' data come from a seeded pool; each
    // well-formed segment gets an ssn of its own when it is sent.
    const std::vector<Bytes> pool = zoxtest::ChatFlood(kTemplates * 2, 1, 1);
    std::vector<Bytes> data;
    for (std::size_t i = 0; i < kTemplates; ++i)
        data.emplace_back(Bytes(1 + (i * 7919) % 600, uint8_t(i)));
    uint32_t nextSsn = 0x100000;
    std::vector<Round> results;
    for (int r = 0; r < rounds; ++r) {
        WaitFor([] { return false; }, 2000); // settle
        Round out;
        const TNetWxProxy::Stats before = bridge->GetStats();
        const uint64_t acksBefore = acks;
        const uint64_t logBefore = GetLogWrittenBytes();
        const uint32_t firstSsn = nextSsn;
        const auto sendOne = [&](uint64_t i) {
            if (i % 2 == 1) {
                server.Send(pool[(i % (kTemplates * 2)) | 1]);
            } else {
                const Bytes segment =
                    zoxtest::ChatSegment(firstSsn + uint32_t(i / 2), 1, 1, data[(i / 2) % kTemplates]);
                server.Send(zoxtest::ChatRequest(uint32_t(i), zoxtest::ChatBase64(segment)));
            }
        };
        const auto storeEmptied = [&] {
            // The store queue empties (bounded: at most its bound of segments to store).
            WaitFor(
                [&] {
                    const TNetWxProxy::Stats s = bridge->GetStats();
                    return s.waiting == 0 && s.handled == s.queued;
                },
                120000);
            WaitFor([] { return false; }, 500); // the last acknowledgements on the wire
        };
        const FloodFigures f =
            RunFloodRound(server, bench.probes, rate, seconds, [](Clock::time_point) {}, sendOne, storeEmptied);
        nextSsn += uint32_t(f.sent / 2 + 1);
        const TNetWxProxy::Stats after = bridge->GetStats();

        TakeProbeFigures(out, f.probes);
        out.settle = f.probes.settle;
        const std::vector<Clock::time_point> heartbeats = server.Heartbeats();
        const int64_t beats = std::count_if(heartbeats.begin(), heartbeats.end(), // each answered by the bench server
                                            [&](Clock::time_point t) { return t >= f.start; });
        out.gap = f.gap;
        out.rssMiB = double(f.rssPeakKiB - f.rssBeforeKiB) / 1024.0;
        out.logKiB = double(GetLogWrittenBytes() - logBefore) / 1024.0; // (0 when the log rotated)
        out.sent = f.sent;
        out.wellFormed = (f.sent + 1) / 2;
        out.acked = acks - acksBefore;
        out.full = after.queueFull - before.queueFull;
        out.peak = after.queuePeak;
        out.notRead = int64_t(out.sent) + out.probes + beats - int64_t(f.after.received - f.before.received);
        const Clock::time_point lastAck{Clock::duration(lastAckNs.load())};
        out.drain = std::max(0.0, Seconds(lastAck - f.floodEnd));
        out.storeRate = double(out.acked) / std::max(1e-3, Seconds(std::max(lastAck, f.start) - f.start));
        std::printf("round %d: sent %llu (well-formed %llu): stored and acknowledged %llu (%.0f/s), dropped at the "
                    "store queue's bound %llu, unaccounted %lld (about %lld datagrams never read from the socket), queue peak %llu, store queue empty %.2f s after the "
                    "flood; heartbeat gap %.2f s; probes %d, unanswered %d, reply during the flood p50 %.2f ms p99 "
                    "%.2f ms, longest %.2f ms; last probe answered %.3f s after the flood; RSS +%.1f MiB; log "
                    "+%.0f KiB\n",
                    r + 1, (unsigned long long)out.sent, (unsigned long long)out.wellFormed,
                    (unsigned long long)out.acked, out.storeRate, (unsigned long long)out.full,
                    (long long)out.wellFormed - (long long)(out.acked + out.full), (long long)out.notRead,
                    (unsigned long long)out.peak,
                    out.drain, out.gap, out.probes, out.unanswered, out.p50, out.p99, out.worst, out.settle, out.rssMiB,
                    out.logKiB);
        std::fflush(stdout);
        results.push_back(out);
    }
    auto median = [&](double Round::*f) { return MedianOf(results, f); };
    int unanswered = 0;
    for (const Round &r : results)
        unanswered += r.unanswered;
    std::printf("median of %d rounds at %d/s: heartbeat gap %.2f s (limit %.1f); probe reply p50 %.2f ms, p99 %.2f ms"
                " (limit 1000), longest %.2f ms; last probe answered %.3f s after the flood; chat stored and"
                " acknowledged %.0f/s, store queue empty %.2f s after the flood; RSS +%.1f MiB; unanswered probes in"
                " all rounds %d\n",
                int(results.size()), rate, median(&Round::gap), kFloodHeartbeatSeconds + 0.5, median(&Round::p50),
                median(&Round::p99), median(&Round::worst), median(&Round::settle), median(&Round::storeRate),
                median(&Round::drain), median(&Round::rssMiB), unanswered);
    return 0;
}
