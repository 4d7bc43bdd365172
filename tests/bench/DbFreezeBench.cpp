// A database that stops answering, the whole way (a program, not a test): a logged-in
// console (login window, main window, network layer, cache; ConsoleBench.h) on the
// README's database (a private MariaDB with the server's default durability), which is
// paused with SIGSTOP for a while and then continued with SIGCONT. Meanwhile, from the
// server's address, a user state notice every 100 ms (200 users in turn, each with a
// new call state) and a voice call set-up every 2 s, which the server releases once it
// rang; the console's heartbeat runs on its real timer every 3 s.
//
// Per round: the set-up -> ringing times, the notices' reply times and how many went
// unanswered, the longest heartbeat gap and the longest stall of the window's thread
// (a 10 ms timer's lateness), from the pause to 5 s after the continue; how long after
// the continue the states kept during the pause were written; and whether the cache
// then holds the latest acknowledged state of every user. The medians of the rounds
// close it.
//
//   db_freeze_bench [freeze seconds] [rounds] [nofreeze] [warm] [trim] [maps]
//     defaults 30 s, 3 rounds. Needs 127.0.0.1:8888 and 127.0.0.2:8888 free, and a
//     private MariaDB of its own (it pauses the server's process).
//     nofreeze: the control; the same traffic and timing, the server never paused, so
//       that what the traffic itself costs is told from what a pause costs.
//     warm: one round of the same traffic (never paused) before the memory is first
//       measured, as a console that has served calls and notices for a while is.
//     trim: the allocator gives its free pages back (malloc_trim) before every measure,
//       so that what the heap keeps free is told from what is still in use.
//     maps: after each round, where resident memory changed since before the first:
//       each mapped file (its pages of the file, and its own written pages), the
//       anonymous mappings (the main heap, the other arenas' heaps and the threads'
//       stacks together), and each arena of the allocator (its size, its free bytes and
//       of those its top chunk).
//
// Memory, per round after its settling, against before the first round: resident memory
// (and of it, the anonymous pages: the file-backed ones are code and data of libraries
// read once), the heap in use, the heap's free bytes it keeps, its arenas and the
// process's threads.
//
// Left out: a display (offscreen windows), the ring tone's sound device, the calls'
// media (nobody answers), the platform links (not configured).
#include "tests/bench/ConsoleBench.h"

#include "core/ZoxDataModule.h"
#include "core/ZoxLoginCache.h"
#include "core/net/NetFacade.h"
#include "tests/support/CallJunk.h"

#include <QTimer>
#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <malloc.h>
#include <map>
#include <sstream>
#include <string_view>

using namespace zoxbench;

namespace {

constexpr int kHeartbeatSeconds = 3;
constexpr int kNoticeMs = 100;
constexpr int kCallMs = 2000;
constexpr int kAfterSeconds = 5;
constexpr int kUsers = 200;

// The paused server is continued whatever way the benchmark ends.
std::atomic<int> g_pausedPid {0};
void ContinueServer()
{
    if (const int pid = g_pausedPid.exchange(0))
        ::kill(pid, SIGCONT);
}
void OnSignal(int signal)
{
    ContinueServer();
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

struct Round {
    double ringP50 = 0, ringWorst = 0;     // ms
    int calls = 0, unrung = 0;
    double noticeP50 = 0, noticeP99 = 0, noticeWorst = 0; // ms
    int notices = 0, unanswered = 0;
    double gap = 0;                         // s
    double stall = 0;                       // ms
    double stallAt = 0;                     // s after the pause at which it ended
    double drained = -1;                    // s after the continue until nothing was kept; -1 never
    bool stored = false;                    // every acknowledged state in the cache
    int users = 0;
    double rssMiB = 0, heapMiB = 0;         // after the round (and its settling), growth since before the first
    double anonMiB = 0, freeMiB = 0;        // the same for anonymous resident pages, the heap's kept free bytes
};

// A snapshot of the process's memory: what the rounds are measured by.
struct MemoryNow {
    double rss = 0, anon = 0, heap = 0, heapFree = 0; // MiB
    long threads = 0;
    int arenas = 0;
};

// The value of a "Key:   123 kB" line of a /proc file, in KiB; -1 when absent.
long ProcKiB(const char *path, const char *key)
{
    long value = -1;
    if (FILE *f = std::fopen(path, "r")) {
        char line[256];
        const std::size_t n = std::strlen(key);
        while (std::fgets(line, sizeof line, f))
            if (std::strncmp(line, key, n) == 0 && line[n] == ':') {
                value = std::atol(line + n + 1);
                break;
            }
        std::fclose(f);
    }
    return value;
}

// The allocator's arenas: malloc_info's report names each as <heap nr="...">.
int ArenaCount()
{
    char *text = nullptr;
    std::size_t size = 0;
    FILE *f = ::open_memstream(&text, &size);
    if (!f)
        return -1;
    ::malloc_info(0, f);
    std::fclose(f);
    int arenas = 0;
    for (const char *at = text; (at = std::strstr(at, "<heap nr=")) != nullptr; ++at)
        ++arenas;
    std::free(text);
    return arenas;
}

// The heap's bytes in use (allocated and not freed): resident memory that grows while
// this does not is the allocator's (freed memory it keeps), not the console's.
MemoryNow Memory()
{
    MemoryNow m;
    m.rss = RssKiB() / 1024.0;
    m.anon = ProcKiB("/proc/self/smaps_rollup", "Anonymous") / 1024.0;
    const struct mallinfo2 info = ::mallinfo2();
    m.heap = double(info.uordblks + info.hblkhd) / (1024.0 * 1024.0);
    m.heapFree = double(info.fordblks) / (1024.0 * 1024.0);
    m.threads = ProcKiB("/proc/self/status", "Threads");
    m.arenas = ArenaCount();
    return m;
}

// Resident KiB of one kind of mapping: its file's pages and its written (anonymous) ones.
struct MappedKiB {
    long file = 0, anon = 0;
};
using MapsBreakdown = std::map<std::string, MappedKiB>;

// /proc/self/smaps summed by what each mapping holds: a file (by its name, without
// the folder; its pages of the file apart from those written, which are anonymous),
// the main heap, or the other anonymous mappings (the arenas' heaps and the threads'
// stacks, which smaps does not tell apart).
MapsBreakdown ReadMaps()
{
    MapsBreakdown out;
    FILE *f = std::fopen("/proc/self/smaps", "r");
    if (!f)
        return out;
    char line[1024];
    MappedKiB *current = nullptr;
    long rss = 0;
    while (std::fgets(line, sizeof line, f)) {
        const char *space = std::strchr(line, ' ');
        if (!space || space == line)
            continue;
        if (space[-1] != ':') { // a mapping's first line: range, mode, offset, device, inode, path
            char path[768] = {};
            std::sscanf(line, "%*s %*s %*s %*s %*s %767[^\n]", path);
            const std::string p = path;
            std::string name;
            if (p.empty() || p.rfind("[stack", 0) == 0 || p.rfind("[anon", 0) == 0)
                name = "[anonymous]";
            else if (p.front() == '[')
                name = p;
            else
                name = p.substr(p.rfind('/') + 1);
            current = &out[name];
            rss = 0;
        } else if (current && std::strncmp(line, "Rss:", 4) == 0) {
            rss = std::atol(line + 4);
        } else if (current && std::strncmp(line, "Anonymous:", 10) == 0) {
            const long anon = std::atol(line + 10);
            current->anon += anon;
            current->file += rss - anon;
        }
    }
    std::fclose(f);
    return out;
}

// The allocator's arenas from malloc_info: each one's system memory and free bytes, and
// of those the top chunk (free memory above the highest chunk in use, which an arena
// other than the main one gives back only when a large free reaches it), KiB.
struct ArenaKiB {
    long system = 0, free = 0, top = 0;
};
std::map<int, ArenaKiB> ReadArenas()
{
    std::map<int, ArenaKiB> out;
    char *text = nullptr;
    std::size_t size = 0;
    FILE *f = ::open_memstream(&text, &size);
    if (!f)
        return out;
    ::malloc_info(0, f);
    std::fclose(f);
    int arena = -1;
    long inBins = 0; // bytes of the arena's free chunks in its bins, listed by size
    std::istringstream lines(text ? text : "");
    std::free(text);
    for (std::string line; std::getline(lines, line);) {
        long n = 0, bytes = 0;
        if (std::sscanf(line.c_str(), " <heap nr=\"%ld\">", &n) == 1) {
            arena = int(n);
            inBins = 0;
        } else if (line.find("</heap>") != std::string::npos) {
            if (arena >= 0)
                out[arena].top = out[arena].free - inBins / 1024;
            arena = -1;
        } else if (arena >= 0 && (std::sscanf(line.c_str(), " <size from=\"%*d\" to=\"%*d\" total=\"%ld\"", &bytes) == 1 ||
                                  std::sscanf(line.c_str(), " <unsorted from=\"%*d\" to=\"%*d\" total=\"%ld\"", &bytes) == 1))
            inBins += bytes;
        else if (arena >= 0 && std::sscanf(line.c_str(), " <system type=\"current\" size=\"%ld\"", &bytes) == 1)
            out[arena].system = bytes / 1024;
        else if (arena >= 0 && (std::sscanf(line.c_str(), " <total type=\"fast\" count=\"%*d\" size=\"%ld\"", &bytes) == 1 ||
                                std::sscanf(line.c_str(), " <total type=\"rest\" count=\"%*d\" size=\"%ld\"", &bytes) == 1))
            out[arena].free += bytes / 1024;
    }
    return out;
}

// Prints what changed by 8 KiB or more since `before`.
void PrintMapsChange(const char *what, int round, const MapsBreakdown &before, const MapsBreakdown &now,
                     const std::map<int, ArenaKiB> &arenasBefore, const std::map<int, ArenaKiB> &arenasNow)
{
    std::printf("%s %d: mappings changed (resident KiB, file pages / written pages):", what, round);
    std::map<std::string, std::pair<MappedKiB, MappedKiB>> all;
    for (const auto &[name, kib] : before)
        all[name].first = kib;
    for (const auto &[name, kib] : now)
        all[name].second = kib;
    for (const auto &[name, pair] : all) {
        const long file = pair.second.file - pair.first.file, anon = pair.second.anon - pair.first.anon;
        if (std::abs(file) >= 8 || std::abs(anon) >= 8)
            std::printf(" %s %+ld/%+ld;", name.c_str(), file, anon);
    }
    std::printf("\n%s %d: arenas (system KiB, free KiB, of it the top; change):", what, round);
    for (const auto &[nr, kib] : arenasNow) {
        const auto was = arenasBefore.find(nr);
        const ArenaKiB old = was == arenasBefore.end() ? ArenaKiB {} : was->second;
        std::printf(" %d: %ld (%+ld), %ld (%+ld), top %ld (%+ld);", nr, kib.system, kib.system - old.system, kib.free,
                    kib.free - old.free, kib.top, kib.top - old.top);
    }
    std::printf("\n");
}

} // namespace

int main(int argc, char **argv)
{
    const int freezeSeconds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 30;
    const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;
    bool freeze = true, warm = false, trim = false, maps = false;
    for (int i = 3; i < argc; ++i) {
        const std::string flag = argv[i];
        if (flag == "nofreeze")
            freeze = false;
        else if (flag == "warm")
            warm = true;
        else if (flag == "trim")
            trim = true;
        else if (flag == "maps")
            maps = true;
        else {
            std::fprintf(stderr, "db_freeze_bench: unknown flag %s (nofreeze, warm, trim, maps)\n", argv[i]);
            return 2;
        }
    }
    BenchEnvironment();
    BenchDatabase db(0, argv, 1); // always a private server: it is paused
    const int serverPid = db.ServerPid();
    if (serverPid <= 0) {
        std::fprintf(stderr, "no private MariaDB\n");
        return 1;
    }
    std::atexit(ContinueServer);
    for (int s : {SIGINT, SIGTERM, SIGHUP, SIGABRT, SIGSEGV})
        std::signal(s, OnSignal);
    zoxtest::uiApp();

    ReplyClock replies; // notices' and set-ups' (ringing) answers
    BenchServer server;
    server.With([](CFakeLoginServer &s) { AddUsers(s, kUsers); });
    const BenchServer::Observer observer = [&](const uint8_t *d, std::size_t n, Clock::time_point at) {
        const uint32_t code = Be32(d + 4);
        if ((code == 0x50030002 && n >= 16) || (code == 0x50020002 && n >= 20 && d[16] == 1)) {
            replies.Answered(Be32(d + 12), at);
            if (code == 0x50020002) // the caller hangs up once it rang
                server.Send(zoxtest::ReleaseRequestTo("5000", 0x00990001, uint32_t(d[10]) << 8 | d[11]));
        }
    };
    BenchConsole console(db.Connection());
    if (!StartAndLogIn(server, console, ConsoleConfig("HBInterval=" + std::to_string(kHeartbeatSeconds) + "\n"),
                       120000, observer))
        return 1;
    std::printf("db_freeze_bench: MariaDB (pid %d, default durability) %s for %d s; a state notice every %d ms"
                " over %d users, a voice call every %d ms, heartbeat every %d s; %d rounds%s%s\n",
                serverPid, freeze ? "paused" : "NOT paused (the control)", freezeSeconds, kNoticeMs, kUsers, kCallMs,
                kHeartbeatSeconds, rounds, warm ? " after a warm-up round (never paused)" : "",
                trim ? "; the allocator's free pages given back before each measure" : "");
    std::fflush(stdout);

    const auto measure = [trim] {
        if (trim)
            ::malloc_trim(0);
        return Memory();
    };
    WaitFor([] { return false; }, 3000); // settle before the first measure
    MemoryNow before = measure();
    MapsBreakdown mapsBefore = maps ? ReadMaps() : MapsBreakdown {};
    std::map<int, ArenaKiB> arenasBefore = maps ? ReadArenas() : std::map<int, ArenaKiB> {};
    uint32_t nextRef = 0x1000000;
    uint32_t serial = 0;
    std::vector<Round> results;
    for (int r = warm ? -1 : 0; r < rounds; ++r) {
        const bool pause = freeze && r >= 0; // the warm-up round is never paused
        WaitFor([] { return false; }, 3000); // settle
        if (r == 0 && warm) {
            before = measure(); // the warm-up's settling is over: this is the baseline
            if (maps) {
                mapsBefore = ReadMaps();
                arenasBefore = ReadArenas();
            }
        }
        Round out;
        std::vector<uint32_t> notices, calls;
        std::map<uint32_t, std::pair<std::string, uint32_t>> state; // notice -> user, call state
        const Clock::time_point start = Clock::now();
        const Clock::time_point thaw = start + std::chrono::seconds(freezeSeconds);
        // The window's thread's stalls (a 10 ms timer's lateness), and when, after the
        // continue, the states kept during the pause were all written.
        double stall = 0, stallAt = 0;
        bool keptSome = false;
        Clock::time_point tick = Clock::now();
        QTimer watch;
        watch.setTimerType(Qt::PreciseTimer);
        QObject::connect(&watch, &QTimer::timeout, [&] {
            const Clock::time_point now = Clock::now();
            if (Millis(now - tick) - 10.0 > stall) {
                stall = Millis(now - tick) - 10.0;
                stallAt = Seconds(now - start);
            }
            tick = now;
            const std::size_t kept = g_pZoxDataModule ? g_pZoxDataModule->KeptUserStates() : 0;
            if (now < thaw)
                keptSome = keptSome || kept > 0;
            else if (keptSome && out.drained < 0 && kept == 0)
                out.drained = Seconds(now - thaw);
        });

        const Clock::time_point end = thaw + std::chrono::seconds(kAfterSeconds);
        if (pause) {
            g_pausedPid = serverPid;
            ::kill(serverPid, SIGSTOP);
        }
        tick = Clock::now();
        watch.start(10);
        std::atomic<bool> continued {false};
        std::thread sender([&] {
            int i = 0;
            for (Clock::time_point t = start; t < end; t += std::chrono::milliseconds(kNoticeMs), ++i) {
                std::this_thread::sleep_until(t);
                if (!continued && t >= thaw) {
                    ContinueServer();
                    continued = true;
                }
                const uint32_t ref = nextRef++;
                const std::string number = std::to_string(3001 + int(serial % kUsers));
                const uint32_t call = 1 + serial++;
                replies.Sent(ref);
                server.Send(StateNotice(ref, number, call));
                notices.push_back(ref);
                state[ref] = {number, call};
                if (i % (kCallMs / kNoticeMs) == 0) {
                    const uint32_t callRef = nextRef++;
                    replies.Sent(callRef);
                    server.Send(zoxtest::SetupRequestTo("5000", callRef, "3001", 40000));
                    calls.push_back(callRef);
                }
            }
            if (!continued) {
                ContinueServer();
                continued = true;
            }
        });
        WaitFor([&] { return Clock::now() >= end; }, (freezeSeconds + kAfterSeconds + 10) * 1000);
        sender.join();
        watch.stop();
        WaitFor([] { return false; }, 1500); // late replies

        // The latest acknowledged state of each user, and the statement that finds it.
        std::map<std::string, uint32_t> acknowledged;
        std::vector<double> ring, noticeReplies;
        for (uint32_t ref : calls) {
            double ms = 0;
            if (!replies.Reply(ref, ms))
                ++out.unrung;
            else
                ring.push_back(ms);
        }
        for (uint32_t ref : notices) {
            double ms = 0;
            if (!replies.Reply(ref, ms)) {
                ++out.unanswered;
                continue;
            }
            noticeReplies.push_back(ms);
            acknowledged[state[ref].first] = state[ref].second;
        }
        std::ostringstream sql;
        sql << "SELECT COUNT(*) FROM zox_system_user WHERE (userNumber, callState) IN (";
        bool first = true;
        for (const auto &[number, call] : acknowledged) {
            sql << (first ? "" : ", ") << "('" << number << "', " << call << ")";
            first = false;
        }
        sql << ")";
        out.users = int(acknowledged.size());
        out.stored = WaitFor(
            [&] { return zoxtest::QueryNumber(db.Connection(), sql.str()) == (long long)acknowledged.size(); },
            30000);

        out.calls = int(calls.size());
        out.ringP50 = Percentile(ring, 0.5);
        out.ringWorst = Longest(ring);
        out.notices = int(notices.size());
        out.noticeP50 = Percentile(noticeReplies, 0.5);
        out.noticeP99 = Percentile(noticeReplies, 0.99);
        out.noticeWorst = Longest(noticeReplies);
        out.gap = HeartbeatGap(server.Heartbeats(), start, end);
        out.stall = stall;
        out.stallAt = stallAt;
        WaitFor([] { return false; }, 3000); // what the round left behind settles
        const MemoryNow now = measure();
        out.rssMiB = now.rss - before.rss;
        out.heapMiB = now.heap - before.heap;
        out.anonMiB = now.anon - before.anon;
        out.freeMiB = now.heapFree - before.heapFree;
        std::printf("%s %d: resident memory %+.2f MiB (anonymous %+.2f MiB), heap in use %+.2f MiB, heap's kept free"
                    " bytes %+.2f MiB since before the first round; threads %ld (%ld before), arenas %d (%d before)\n",
                    r < 0 ? "warm-up" : "round", r < 0 ? 0 : r + 1, out.rssMiB, out.anonMiB, out.heapMiB, out.freeMiB,
                    now.threads, before.threads, now.arenas, before.arenas);
        if (maps)
            PrintMapsChange(r < 0 ? "warm-up" : "round", r < 0 ? 0 : r + 1, mapsBefore, ReadMaps(), arenasBefore,
                            ReadArenas());
        std::printf("%s %d: calls %d, not rung %d, set-up -> ringing median %.1f ms, longest %.1f ms;"
                    " notices %d, unanswered %d, reply median %.1f ms, p99 %.1f ms, longest %.1f ms;"
                    " heartbeat gap %.2f s; window thread's longest stall %.0f ms (ending %.2f s after the pause);"
                    " states kept during the pause written %.2f s after the continue; latest acknowledged state of all %d users in the cache: %s\n",
                    r < 0 ? "warm-up" : "round", r + 1, out.calls, out.unrung, out.ringP50, out.ringWorst, out.notices, out.unanswered,
                    out.noticeP50, out.noticeP99, out.noticeWorst, out.gap, out.stall, out.stallAt, out.drained, out.users,
                    out.stored ? "yes" : "NO");
        std::fflush(stdout);
        if (r >= 0)
            results.push_back(out);
    }
    ContinueServer();
    auto median = [&](double Round::*f) { return MedianOf(results, f); };
    int unrung = 0, unanswered = 0, unstored = 0;
    for (const Round &r : results) {
        unrung += r.unrung;
        unanswered += r.unanswered;
        unstored += !r.stored;
    }
    std::printf("median of %d rounds, %d s paused: longest set-up -> ringing %.1f ms (limit 1000); notice reply p99"
                " %.1f ms, longest %.1f ms (limit 1000); heartbeat gap %.2f s (limit %.1f); window thread's longest"
                " stall %.0f ms; kept states written %.2f s after the continue; in all rounds: calls not"
                " rung %d, notices unanswered %d, rounds whose states were not all stored %d\n",
                int(results.size()), freezeSeconds, median(&Round::ringWorst), median(&Round::noticeP99),
                median(&Round::noticeWorst), median(&Round::gap), kHeartbeatSeconds + 0.5, median(&Round::stall),
                median(&Round::drained), unrung, unanswered, unstored);
    return 0;
}
