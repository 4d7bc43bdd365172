// The link under a flood of each family in turn, the whole way (a program, not a test):
// a logged-in console (login window, main window, network layer with the messaging
// bridge, cache; ConsoleBench.h) and, from the server's own address 127.0.0.2:8888, the
// datagrams of one family at a steady rate, every second one well-formed and the others
// malformed (cut short, extended with random bytes, or with bits flipped, the message
// code kept):
//   0x5001  heartbeat responses to no request, operation notices
//   0x5002  set-up requests to the console's line (a storm onto a ringing console) and
//           to a line it does not have, release requests and release responses of no call
//   0x5003  user state notices of 200 users
//   0x5004  video-push release requests of no push
//   0x5005  single-segment chat messages
// and then, with "fuzz", every family at once, each datagram of a family drawn at random.
// Meanwhile a valid user state notice (the probe) every 100 ms, a voice set-up request to
// the console's line every 2 s (the server's release of the call before it, so that the
// line is free: both in the flood's stream, in this order), and the console's heartbeat
// every second on its real timer.
//
// Per family: the probes' reply times during the flood (median, p99, the longest) and how
// many were never answered; each set-up's time to its ringing answer (median, the
// longest) and how many never rang; the longest gap between two heartbeat requests; what
// the console handed over and dropped at its queue's bound. (The window thread's own
// processor time says nothing here: the benchmark's event loop polls without pause.
// Profile the handling instead, e.g. perf record on the window thread.)
//
//   family_flood_bench [rate] [seconds] [families] [fuzz seconds] [connection string]
//     defaults 5000 datagrams a second, 60 s per family, families 12345, fuzz 120 s (0:
//     none), a private MariaDB with the server's default durability. Needs
//     127.0.0.1:8888, 127.0.0.2:8888 and 127.0.0.1:8889 free.
//
// Left out: the media of the calls that ring (nobody answers them, and the benchmark's
// process has no sound device), a display (offscreen windows), the chat peer.
#include "tests/bench/FloodRound.h"

#include "tests/support/CallJunk.h"
#include "tests/support/ChatSegments.h"

#include <algorithm>
#include <map>
#include <random>

using namespace zoxbench;
using zoxtest::ReleaseRequestTo;
using zoxtest::SetupRequestTo;

namespace {

constexpr int kSetupMs = 2000;
constexpr std::size_t kTemplates = 1024;
constexpr const char *kLine = "5000";

struct Phase {
    std::string what;
    double gap = 0;                     // longest heartbeat gap, s
    double p50 = 0, p99 = 0, worst = 0; // probe replies during the flood, ms
    int probes = 0, unanswered = 0;
    double ringP50 = 0, ringWorst = 0; // set-up -> ringing, ms
    int setups = 0, silent = 0;        // set-ups sent, never rung
    uint64_t sent = 0, delivered = 0, full = 0;
};

void Mangle(Bytes &b, std::mt19937 &rng)
{
    switch (rng() % 3) {
    case 0: // cut, the header kept
        b.resize(b.size() > 8 ? 8 + rng() % (b.size() - 8) : b.size());
        break;
    case 1: { // extended up to 1500 bytes
        const std::size_t to = b.size() + 1 + rng() % (1500 - std::min<std::size_t>(b.size(), 1400));
        while (b.size() < to)
            b.push_back(uint8_t(rng()));
        break;
    }
    default: // 1 to 4 bits flipped behind the message code
        for (int k = 0, n = 1 + int(rng() % 4); k < n; ++k)
            b[8 + rng() % (b.size() - 8)] ^= uint8_t(1u << (rng() % 8));
        break;
    }
}

Bytes ReleaseResponseOfNoCall(uint32_t ref)
{
    Bytes r = ReleaseRequestTo("4999", ref, 0x7000 + (ref & 0xFF));
    CFakeLoginServer::PutU32(r.data() + 4, 0x50020006);
    r.resize(24);
    return r;
}

Bytes ChatMessage(uint32_t serverRef, uint32_t ssn)
{
    const char text[] = "Unit 14 at the harbour gate, all quiet.";
    const Bytes s = zoxtest::ChatSegment(ssn, 1, 1, Bytes(text, text + sizeof text - 1));
    return zoxtest::ChatRequest(serverRef, zoxtest::ChatBase64(s));
}

// A family's well-formed datagrams and their malformed copies.
struct Material {
    std::vector<Bytes> valid, junk;
};

Material MakeMaterial(int family, BenchServer &server)
{
    std::mt19937 rng(20261213u + unsigned(family));
    Material m;
    for (std::size_t i = 0; i < kTemplates; ++i) {
        const uint32_t ref = 0x60000000u | uint32_t(i);
        switch (family) {
        case 1:
            m.valid.push_back(server.With([&](CFakeLoginServer &s) {
                return i % 2 ? s.MakeHeartbeatResponse(ref) : s.MakeOpNotify("3001", "3002", 1, 1);
            }));
            break;
        case 2:
            switch (i % 4) {
            case 0:
                m.valid.push_back(SetupRequestTo(kLine, ref, "3003", 40000));
                break;
            case 1:
                m.valid.push_back(SetupRequestTo("4999", ref, "3003", 40000));
                break;
            case 2:
                m.valid.push_back(ReleaseRequestTo("4999", ref, 0x7000 + uint32_t(i)));
                break;
            default:
                m.valid.push_back(ReleaseResponseOfNoCall(ref));
                break;
            }
            break;
        case 3:
            m.valid.push_back(StateNotice(ref, std::to_string(3002 + i % 199), uint32_t(i % 3)));
            break;
        case 4:
            m.valid.push_back({0, 0, 0, 1, 0x50, 0x04, 0x00, 0x05, 0, 0, 0, 0, 0x60, 0, uint8_t(i >> 8), uint8_t(i)});
            break;
        default:
            m.valid.push_back(ChatMessage(ref, 0x20000000u + uint32_t(i)));
            break;
        }
    }
    for (const Bytes &v : m.valid) {
        Bytes b = v;
        Mangle(b, rng);
        m.junk.push_back(std::move(b));
    }
    return m;
}

// The voice set-ups of a phase and their ringing answers (the server's thread notes them).
class Setups {
public:
    void Sent(uint32_t ref, Clock::time_point at)
    {
        std::lock_guard<std::mutex> l(m_lock);
        m_sent[ref] = at;
    }
    void OnDatagram(const uint8_t *d, std::size_t n, Clock::time_point at)
    {
        if (n < 20 || Be32(d + 4) != 0x50020002 || d[16] != 1)
            return;
        std::lock_guard<std::mutex> l(m_lock);
        const uint32_t ref = Be32(d + 12);
        if (m_sent.count(ref) && !m_rung.count(ref)) {
            m_rung.emplace(ref, at);
            m_instance = Be32(d + 8) & 0xFFFF;
        }
    }
    uint32_t LastInstance()
    {
        std::lock_guard<std::mutex> l(m_lock);
        return m_instance;
    }
    void Figures(Phase &p)
    {
        std::lock_guard<std::mutex> l(m_lock);
        std::vector<double> ms;
        for (const auto &[ref, at] : m_sent) {
            auto r = m_rung.find(ref);
            if (r == m_rung.end())
                ++p.silent;
            else
                ms.push_back(Millis(r->second - at));
        }
        p.setups = int(m_sent.size());
        p.ringP50 = Percentile(ms, 0.5);
        p.ringWorst = Longest(ms);
        m_sent.clear();
        m_rung.clear();
    }

private:
    std::mutex m_lock;
    std::map<uint32_t, Clock::time_point> m_sent, m_rung;
    uint32_t m_instance = 0xFFFF;
};

} // namespace

int main(int argc, char **argv)
{
    const int rate = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5000;
    const int seconds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 60;
    const std::string families = argc > 3 ? argv[3] : "12345";
    const int fuzzSeconds = argc > 4 ? std::max(0, std::atoi(argv[4])) : 120;
    BenchEnvironment();
    BenchDatabase db(argc, argv, 5);
    zoxtest::uiApp();

    Setups setups;
    FloodBench bench(db.Connection());
    if (!bench.LogIn([&](const uint8_t *d, std::size_t n, Clock::time_point at) { setups.OnDatagram(d, n, at); }))
        return 1;
    BenchServer &server = bench.server;
    std::printf("family_flood_bench: %d datagrams/s (half malformed) for %d s per family, fuzz %d s; a probe notice "
                "every %d ms, a voice set-up every %d ms, heartbeat every %d s\n",
                rate, seconds, fuzzSeconds, kFloodProbeMs, kSetupMs, kFloodHeartbeatSeconds);
    std::fflush(stdout);

    std::map<int, Material> material;
    for (int f = 1; f <= 5; ++f)
        material[f] = MakeMaterial(f, server);

    // family 0: the fuzz of every family.
    std::vector<std::pair<int, int>> phases;
    for (char c : families)
        if (c >= '1' && c <= '5')
            phases.emplace_back(c - '0', seconds);
    if (fuzzSeconds > 0)
        phases.emplace_back(0, fuzzSeconds);

    std::vector<Phase> results;
    uint32_t setupRef = 0x00990000;
    for (const auto &[family, length] : phases) {
        WaitFor([] { return false; }, 2000); // settle
        Phase out;
        out.what = family ? "0x500" + std::to_string(family) : std::string("fuzz");
        std::mt19937 rng(7u + unsigned(family));
        Clock::time_point nextSetup = Clock::now();
        // The server ends the call that rings (the last set-up's, or one of the flood's),
        // then calls the line; nothing of the flood comes between.
        const auto callTheLine = [&](Clock::time_point now) {
            if (now < nextSetup)
                return;
            server.Send(ReleaseRequestTo(kLine, 0x00980000u | (setupRef & 0xFFFF), setups.LastInstance()));
            const uint32_t ref = setupRef++;
            setups.Sent(ref, Clock::now());
            server.Send(SetupRequestTo(kLine, ref, "3001", 40000));
            nextSetup += std::chrono::milliseconds(kSetupMs);
        };
        const auto sendOne = [&, family = family](uint64_t n) {
            const int f = family ? family : 1 + int(rng() % 5);
            const Material &m = material[f];
            const std::size_t i = std::size_t(n / 2 % kTemplates);
            Bytes b = n % 2 ? m.junk[i] : m.valid[i];
            if (n % 2 == 0 && f == 3) // fresh references: every notice counts
                CFakeLoginServer::PutU32(b.data() + 8, 0x60000000u | uint32_t(n & 0xFFFFFFF));
            if (n % 2 == 0 && f == 5)
                b = ChatMessage(0x60000000u | uint32_t(n & 0xFFFFFFF), 0x20000000u + uint32_t(n));
            if (!family && n % 2 && n % 16 == 1) { // now and then random bytes behind the family's lead
                b.resize(16 + rng() % 600);
                for (std::size_t k = 8; k < b.size(); ++k)
                    b[k] = uint8_t(rng());
            }
            server.Send(b);
        };
        const FloodFigures fig = RunFloodRound(server, bench.probes, rate, length, callTheLine, sendOne);
        TakeProbeFigures(out, fig.probes);
        setups.Figures(out);
        out.gap = fig.gap;
        out.sent = fig.sent;
        out.delivered = fig.after.delivered - fig.before.delivered;
        out.full = fig.after.queueFull - fig.before.queueFull;
        std::printf("%s: sent %llu, handed over %llu, dropped at the queue's bound %llu; probes %d, unanswered %d,"
                    " reply p50 %.1f ms p99 %.1f ms longest %.1f ms; set-ups %d, never rung %d, ringing p50 %.1f ms"
                    " longest %.1f ms; heartbeat gap %.2f s\n",
                    out.what.c_str(), (unsigned long long)out.sent, (unsigned long long)out.delivered,
                    (unsigned long long)out.full, out.probes, out.unanswered, out.p50, out.p99, out.worst, out.setups,
                    out.silent, out.ringP50, out.ringWorst, out.gap);
        std::fflush(stdout);
        results.push_back(out);
    }
    std::printf("\n| flood | probes p50 / p99 / longest (ms) | lost probes | set-up to ringing p50 / longest (ms) | "
                "never rung | heartbeat gap (s) | dropped at the bound |\n|---|---|---|---|---|---|---|\n");
    for (const Phase &p : results)
        std::printf("| %s at %d/s | %.1f / %.1f / %.1f | %d of %d | %.1f / %.1f | %d of %d | %.2f | %llu |\n",
                    p.what.c_str(), rate, p.p50, p.p99, p.worst, p.unanswered, p.probes, p.ringP50, p.ringWorst,
                    p.silent, p.setups, p.gap, (unsigned long long)p.full);
    std::printf("limits: probes p99 1000 ms, none lost; every set-up rung within 1000 ms; heartbeat gap %.1f s\n",
                kFloodHeartbeatSeconds + 0.5);
    return 0;
}
