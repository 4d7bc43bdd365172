#pragma once
// What the link's flood benchmarks share: the logged-in console with the bench server
// and the probes (FloodBench), and one round of a flood: a sender thread at a steady
// rate, the probe notices meanwhile and until a few seconds after it, and the figures
// every round gives (the probes' replies, the longest heartbeat gap, the resident
// memory's peak, the intake's counts before and after).
#include "core/net/NetFacade.h"
#include "tests/bench/ConsoleBench.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>
#include <thread>

namespace zoxbench {

constexpr int kFloodHeartbeatSeconds = 1;
constexpr int kFloodProbeMs = 100;
// The probes go on this long after the flood: how soon the console catches up.
constexpr int kFloodAfterSeconds = 5;

// The bench server with 200 users, the probes, and the console (its heartbeat every
// kFloodHeartbeatSeconds) on the given database.
class FloodBench {
public:
    explicit FloodBench(const std::string &connection) : console(connection)
    {
        server.With([](CFakeLoginServer &s) { AddUsers(s, 200); });
    }
    // Starts the server, whose observer hands the probes' replies to the probes and every
    // datagram of the console to `more`, and logs the console in; says on stderr what
    // failed.
    bool LogIn(BenchServer::Observer more = {})
    {
        const BenchServer::Observer observer = [this, more](const uint8_t *d, std::size_t n, Clock::time_point at) {
            probes.OnDatagram(d, n, at);
            if (more)
                more(d, n, at);
        };
        return StartAndLogIn(server, console,
                             ConsoleConfig("HBInterval=" + std::to_string(kFloodHeartbeatSeconds) + "\n"), 120000,
                             observer);
    }

    BenchServer server;
    Probes probes {server};
    BenchConsole console;
};

struct FloodFigures {
    Clock::time_point start, floodEnd; // the flood's first and last moment
    ProbeFigures probes;
    double gap = 0; // the longest heartbeat gap, s
    long rssBeforeKiB = 0, rssPeakKiB = 0;
    uint64_t sent = 0; // datagrams of the flood
    TNetUdpService::Stats before {}, after {}; // after: once `settled` has returned
};

// A round's probe figures into the benchmark's own round.
template <class Round> void TakeProbeFigures(Round &out, const ProbeFigures &p)
{
    out.probes = p.probes;
    out.unanswered = p.unanswered;
    out.p50 = p.p50;
    out.p99 = p.p99;
    out.worst = p.worst;
}

// What follows a flood by default: 1.5 s for late replies.
inline void AwaitLateReplies() { WaitFor([] { return false; }, 1500); }

// One flood of `seconds`. On a thread of its own, every half millisecond: `tick(now)`,
// then `send(n)` for each datagram n (from 0) due at `rate` a second. A probe every
// kFloodProbeMs until kFloodAfterSeconds after the flood; then `settled(sent)` waits for
// what the benchmark waits for (late replies, a queue that empties). The window's
// events run meanwhile.
template <class Tick, class Send, class Settled = void (*)()>
FloodFigures RunFloodRound(BenchServer &server, Probes &probes, int rate, int seconds, Tick tick, Send send,
                           Settled settled = AwaitLateReplies)
{
    FloodFigures out;
    NetGetUdpStats(out.before);
    out.rssBeforeKiB = RssKiB();
    std::atomic<long> rssPeak {out.rssBeforeKiB};
    const Clock::time_point start = Clock::now();
    const Clock::time_point floodEnd = start + std::chrono::seconds(seconds);
    const Clock::time_point end = floodEnd + std::chrono::seconds(kFloodAfterSeconds);
    std::atomic<uint64_t> sent {0};
    std::thread flood([&] {
        uint64_t n = 0;
        while (Clock::now() < floodEnd) {
            const Clock::time_point now = Clock::now();
            tick(now);
            const uint64_t due = uint64_t(Seconds(now - start) * rate);
            for (; n < due; ++n)
                send(n);
            sent = n;
            std::this_thread::sleep_for(std::chrono::microseconds(500));
        }
    });
    probes.Start(start, floodEnd, end, kFloodProbeMs, rssPeak);
    WaitFor([&] { return Clock::now() >= end; }, (seconds + kFloodAfterSeconds + 5) * 1000);
    flood.join();
    probes.Join();
    settled();

    out.start = start;
    out.floodEnd = floodEnd;
    out.probes = probes.Figures(floodEnd);
    out.gap = HeartbeatGap(server.Heartbeats(), start, end);
    out.rssPeakKiB = rssPeak;
    out.sent = sent;
    NetGetUdpStats(out.after);
    return out;
}

} // namespace zoxbench
