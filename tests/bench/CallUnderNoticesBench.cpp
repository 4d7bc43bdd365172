// Incoming calls while the server's state notices come (a program, not a test): a
// logged-in console (login window, main window, network layer, cache; ConsoleBench.h)
// with 1,000 users in 20 groups. From the server's address, state notices at a steady
// rate (each a change of a user's state, for the users in turn), and every 5 s a voice
// set-up request for the console's line; 1 s after its ringing answer the caller hangs
// up (a release request). The lists show, in turn: nothing selected, a server group,
// "All user"; each at 200 and then 2,000 notices a second.
//
// Per case and round: the set-up -> ringing answer times on the wire (median, longest),
// the release -> release answer times, set-ups not answered with ringing, releases not
// answered, notices not answered, and the CPU the window's thread used (its share of
// one core). The medians of the rounds close it. Every set-up must ring within 100 ms
// and every release be answered.
//
//   call_under_notices_bench [seconds a case] [rounds] [connection string]
//     defaults 30 s a case (6 calls), 3 rounds, a private MariaDB with the server's
//     default durability. The console writes its log. Needs 127.0.0.1:8888 and
//     127.0.0.2:8888 free.
//
// Left out: a display (offscreen windows), the ring tone's sound device and the calls'
// media (nobody answers: the alert rings until the caller hangs up).
#include "tests/bench/ConsoleBench.h"

#include "console/CurrentSelection.h"
#include "console/MainListRules.h"
#include "core/net/NetFacade.h"
#include "tests/support/CallJunk.h"

#include <QEventLoop>
#include <QTimer>
#include <algorithm>
#include <ctime>
#include <map>

using namespace zoxbench;

namespace {

constexpr int kUsers = 1000;
constexpr int kGroups = 20;
constexpr int kCallEveryMs = 5000;
constexpr int kHangUpAfterMs = 1000;
constexpr double kRingLimitMs = 100;

enum class Shown { Nothing, ServerGroup, AllUsers };
const char *Name(Shown s)
{
    switch (s) {
    case Shown::Nothing: return "nothing selected";
    case Shown::ServerGroup: return "a server group";
    case Shown::AllUsers: return "\"All user\"";
    }
    return "";
}

struct Figures {
    double ringP50 = 0, ringMax = 0, releaseP50 = 0, releaseMax = 0, cpu = 0;
    int calls = 0, notRung = 0, releasesUnanswered = 0, notices = 0, noticesUnanswered = 0;
};

double ThreadCpuSeconds()
{
    timespec t {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

// What the server saw of the console's answers (server thread -> window thread).
struct Answers {
    std::mutex lock;
    std::map<uint32_t, Clock::time_point> ringing; // set-up's reference -> ringing answer
    std::map<uint32_t, uint16_t> instance;         // set-up's reference -> session instance
    std::map<uint32_t, Clock::time_point> released; // release's reference -> its answer
    uint64_t noticeReplies = 0;
};

} // namespace

int main(int argc, char **argv)
{
    const int seconds = argc > 1 ? std::max(5, std::atoi(argv[1])) : 30;
    const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;
    BenchEnvironment();
    BenchDatabase db(argc, argv, 3);
    zoxtest::uiApp();

    Answers answers;
    BenchServer server;
    server.With([](CFakeLoginServer &s) {
        s.Populate(kGroups, kUsers, 1); // user u in group 1 + u % 20: 50 a group
        for (zoxtest::FakeUser &u : s.users)
            u.regState = 1;
        s.usersPerPage = 10;
    });
    const BenchServer::Observer observer = [&](const uint8_t *d, std::size_t n, Clock::time_point at) {
        if (n < 20)
            return;
        const uint32_t code = Be32(d + 4);
        std::lock_guard<std::mutex> l(answers.lock);
        if (code == 0x50030002) {
            ++answers.noticeReplies;
        } else if (code == 0x50020002 && d[16] == 1) {
            answers.ringing.emplace(Be32(d + 12), at);
            answers.instance.emplace(Be32(d + 12), uint16_t(uint32_t(d[10]) << 8 | d[11]));
        } else if (code == 0x50020006) {
            answers.released.emplace(Be32(d + 12), at);
        }
    };
    BenchConsole console(db.Connection());
    if (!StartAndLogIn(server, console, ConsoleConfig("[Debug]\nWriteLogFile=1\n"), 300000, observer))
        return 1;
    TMainForm &window = *console.mainForm;
    std::printf("call_under_notices_bench: %d users in %d groups; a voice set-up every %d s, hung up %d ms after"
                " ringing; %d s a case, %d rounds\n",
                kUsers, kGroups, kCallEveryMs / 1000, kHangUpAfterMs, seconds, rounds);

    const Shown shows[] = {Shown::Nothing, Shown::ServerGroup, Shown::AllUsers};
    const int rates[] = {200, 2000};
    std::map<std::pair<int, int>, std::vector<Figures>> results; // (shown, rate) -> rounds
    uint32_t nextRef = 0x01000000;
    uint32_t serial = 0;
    bool allRang = true, allReleased = true, allNoticed = true;
    for (int r = 0; r < rounds; ++r) {
        for (Shown shown : shows) {
            switch (shown) {
            case Shown::Nothing:
                CurrentSelection = ST_ZOX_CURRENT_SELECTION {};
                window.UpdateOperateButtons();
                break;
            case Shown::ServerGroup:
                window.SelectGroupCell(kGroupTypeServer, 1);
                break;
            case Shown::AllUsers:
                window.SelectGroupCell(kGroupTypeAllUsers, kGroupIdAllUsers);
                break;
            }
            for (int rate : rates) {
                WaitFor([] { return false; }, 1500); // settle
                uint64_t repliesBefore;
                {
                    std::lock_guard<std::mutex> l(answers.lock);
                    repliesBefore = answers.noticeReplies;
                }
                const Clock::time_point start = Clock::now();
                const Clock::time_point end = start + std::chrono::seconds(seconds);
                std::atomic<uint64_t> noticesSent {0};
                std::thread notices([&] {
                    uint32_t n = serial;
                    while (Clock::now() < end) {
                        const uint64_t due = uint64_t(Seconds(Clock::now() - start) * rate);
                        while (noticesSent < due) {
                            // The users in turn; each notice changes its user's call state.
                            const int user = int(n % kUsers);
                            const uint32_t callState = (n / kUsers) % 2 ? 0x00000100u : 0u;
                            const Bytes notice = server.With([&](CFakeLoginServer &s) {
                                return s.MakeUserStateNotify(std::to_string(100000 + user), 1, callState, 0, 0,
                                                             {0, 0, 1, 1}, 0x40000000u + (n & 0x0FFFFFFF));
                            });
                            server.Send(notice);
                            ++n;
                            ++noticesSent;
                        }
                        std::this_thread::sleep_for(std::chrono::milliseconds(1));
                    }
                    serial = n;
                });
                // The calls: set-up, ringing, the caller hangs up, the release's answer.
                std::vector<uint32_t> setups, releases;
                std::map<uint32_t, Clock::time_point> setupAt, releaseAt;
                std::thread calls([&] {
                    int k = 0;
                    for (Clock::time_point t = start + std::chrono::milliseconds(500); t + std::chrono::seconds(3) < end;
                         t += std::chrono::milliseconds(kCallEveryMs), ++k) {
                        // Off the beat of the window's 500 ms refresh by a different amount
                        // each call: the calls sample all of its phases.
                        std::this_thread::sleep_until(t + std::chrono::milliseconds(k * 113 % 500));
                        const uint32_t ref = nextRef++;
                        const Bytes setup = zoxtest::SetupRequestTo("5000", ref, "100000", 40000);
                        setupAt[ref] = Clock::now();
                        server.Send(setup);
                        setups.push_back(ref);
                        // Ringing, then the hang-up.
                        const Clock::time_point giveUp = Clock::now() + std::chrono::seconds(2);
                        uint16_t instance = 0;
                        bool rang = false;
                        while (!rang && Clock::now() < giveUp) {
                            std::this_thread::sleep_for(std::chrono::milliseconds(1));
                            std::lock_guard<std::mutex> l(answers.lock);
                            auto it = answers.instance.find(ref);
                            if (it != answers.instance.end()) {
                                rang = true;
                                instance = it->second;
                            }
                        }
                        std::this_thread::sleep_for(std::chrono::milliseconds(kHangUpAfterMs));
                        const uint32_t rel = nextRef++;
                        releaseAt[rel] = Clock::now();
                        server.Send(zoxtest::ReleaseRequestTo("5000", rel, instance));
                        releases.push_back(rel);
                    }
                });
                // The window's thread waits in its own event loop (a polling loop would
                // count as its CPU).
                const double cpuBefore = ThreadCpuSeconds();
                {
                    QEventLoop loop;
                    QTimer::singleShot(int(Millis(end - Clock::now())), &loop, &QEventLoop::quit);
                    loop.exec();
                }
                const double cpu = ThreadCpuSeconds() - cpuBefore;
                const double wall = Seconds(Clock::now() - start);
                notices.join();
                calls.join();
                // Late answers, and the alert of the last call gone.
                WaitFor(
                    [&] {
                        std::lock_guard<std::mutex> l(answers.lock);
                        return answers.noticeReplies >= repliesBefore + noticesSent && !window.IsCallAlertVisible();
                    },
                    10000);

                Figures f;
                std::vector<double> ring, release;
                {
                    std::lock_guard<std::mutex> l(answers.lock);
                    for (uint32_t ref : setups) {
                        auto it = answers.ringing.find(ref);
                        if (it == answers.ringing.end())
                            ++f.notRung;
                        else
                            ring.push_back(Millis(it->second - setupAt[ref]));
                    }
                    for (uint32_t ref : releases) {
                        auto it = answers.released.find(ref);
                        if (it == answers.released.end())
                            ++f.releasesUnanswered;
                        else
                            release.push_back(Millis(it->second - releaseAt[ref]));
                    }
                    f.notices = int(noticesSent);
                    f.noticesUnanswered = int(int64_t(noticesSent) - int64_t(answers.noticeReplies - repliesBefore));
                }
                f.calls = int(setups.size());
                f.ringP50 = Percentile(ring, 0.5);
                f.ringMax = Longest(ring);
                f.releaseP50 = Percentile(release, 0.5);
                f.releaseMax = Longest(release);
                f.cpu = 100.0 * cpu / wall;
                allRang = allRang && f.notRung == 0 && f.ringMax <= kRingLimitMs;
                allReleased = allReleased && f.releasesUnanswered == 0;
                allNoticed = allNoticed && f.noticesUnanswered <= 0;
                std::printf("round %d, %s, %d notices/s: %d calls, ringing median %.2f ms, longest %.2f ms, not rung"
                            " %d; release answered median %.2f ms, longest %.2f ms, unanswered %d; notices %d,"
                            " unanswered %d; window thread CPU %.1f%%\n",
                            r + 1, Name(shown), rate, f.calls, f.ringP50, f.ringMax, f.notRung, f.releaseP50,
                            f.releaseMax, f.releasesUnanswered, f.notices, f.noticesUnanswered, f.cpu);
                std::fflush(stdout);
                results[{int(shown), rate}].push_back(f);
            }
        }
    }
    std::printf("medians of %d rounds:\n", rounds);
    for (Shown shown : shows)
        for (int rate : rates) {
            const std::vector<Figures> &v = results[{int(shown), rate}];
            auto median = [&](double Figures::*field) { return MedianOf(v, field); };
            double worst = 0;
            for (const Figures &f : v)
                worst = std::max(worst, f.ringMax);
            std::printf("  %-18s %5d/s: ringing median %.2f ms, longest of all rounds %.2f ms (limit %.0f);"
                        " release answered median %.2f ms; window thread CPU %.1f%%\n",
                        Name(shown), rate, median(&Figures::ringP50), worst, kRingLimitMs,
                        median(&Figures::releaseP50), median(&Figures::cpu));
        }
    std::printf("every set-up rang within %.0f ms: %s; every release answered: %s; every notice answered: %s\n",
                kRingLimitMs, allRang ? "yes" : "NO", allReleased ? "yes" : "NO", allNoticed ? "yes" : "NO");
    return allRang && allReleased ? 0 : 2;
}
