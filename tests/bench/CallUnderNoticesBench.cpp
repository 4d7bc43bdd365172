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
// answered, notices not answered, the CPU the window's thread used (its share of one
// core) and its longest stall (a 10 ms timer's lateness: any wait on the database in it). The medians of the rounds close it. Every set-up must ring within 100 ms
// and every release be answered. A time on the wire runs from the request's send having
// returned (on the loopback it is then in the console's socket) to the kernel's time
// stamp of the answer's arrival (SO_TIMESTAMPNS): the bench's own threads' waits for a
// CPU are left out.
//
// What a loaded machine costs by itself: with each set-up a datagram wakes a bare thread
// of this process sleeping in poll() (as the console's receive thread does); its
// wake-up time is printed beside the ringing. A ringing later than 20 ms is broken down
// from the threads' scheduler figures (/proc/self/task/<tid>/schedstat): how long the
// window's thread ran and waited on a run queue (runnable, no CPU free), how long the
// receive thread ("zox-net-recv") and the bench server's thread waited, and the threads
// of this process and the database server that ran most meanwhile.
//
//   call_under_notices_bench [seconds a case] [rounds] [connection string]
//     defaults 30 s a case (6 calls), 3 rounds, a private MariaDB with the server's
//     default durability. The console writes its log. Needs 127.0.0.1:8888 and
//     127.0.0.2:8888 free.
//
// Left out: a display (offscreen windows), the ring tone (no sound files in the scratch
// folder) and the calls' media (nobody answers: the alert rings until the caller hangs
// up).
#include "tests/bench/ConsoleBench.h"

#include "console/CurrentSelection.h"
#include "console/MainListRules.h"
#include "core/net/NetFacade.h"
#include "tests/support/CallJunk.h"

#include <QEventLoop>
#include <QTimer>
#include <algorithm>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <map>
#include <sys/syscall.h>
#include <unistd.h>

using namespace zoxbench;

namespace {

constexpr int kUsers = 1000;
constexpr int kGroups = 20;
constexpr int kCallEveryMs = 5000;
constexpr int kHangUpAfterMs = 1000;
constexpr double kRingLimitMs = 100;
constexpr double kLateMs = 20; // a ringing this late is broken down by thread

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
    double ringP50 = 0, ringMax = 0, releaseP50 = 0, releaseMax = 0, cpu = 0, bareP50 = 0, bareMax = 0;
    double stall = 0; // the window's thread's longest stall (a 10 ms timer's lateness), ms
    int calls = 0, notRung = 0, releasesUnanswered = 0, notices = 0, noticesUnanswered = 0;
};

// A thread's scheduler figures (/proc/self/task/<tid>/schedstat): time on a CPU and time
// waiting on a run queue (runnable, not running), in ms since the thread began.
struct Sched {
    double onCpuMs = 0, runQueueMs = 0;
};
Sched ReadSched(pid_t tid)
{
    Sched s;
    if (tid <= 0)
        return s;
    char path[64];
    std::snprintf(path, sizeof path, "/proc/self/task/%d/schedstat", int(tid));
    if (FILE *f = std::fopen(path, "r")) {
        unsigned long long on = 0, wait = 0;
        if (std::fscanf(f, "%llu %llu", &on, &wait) == 2) {
            s.onCpuMs = double(on) / 1e6;
            s.runQueueMs = double(wait) / 1e6;
        }
        std::fclose(f);
    }
    return s;
}

// The thread of this process named `name` (its comm), or 0.
pid_t ThreadNamed(const char *name)
{
    pid_t found = 0;
    if (DIR *d = opendir("/proc/self/task")) {
        while (dirent *e = readdir(d)) {
            if (e->d_name[0] == '.')
                continue;
            char path[300], comm[32] = {};
            std::snprintf(path, sizeof path, "/proc/self/task/%s/comm", e->d_name);
            if (FILE *f = std::fopen(path, "r")) {
                if (std::fgets(comm, sizeof comm, f) && std::string(comm) == std::string(name) + "\n")
                    found = pid_t(std::atoi(e->d_name));
                std::fclose(f);
            }
        }
        closedir(d);
    }
    return found;
}

// Where a ringing answer's time went: the threads on its path (the console's receive
// thread, the window's thread, the bench server's receiving thread), how long each
// waited on a run queue, and how long the window's thread ran, between the set-up's
// send and the ringing's arrival.
// Every thread of a process by id: its name and figures.
using Threads = std::map<pid_t, std::pair<std::string, Sched>>;
void ReadThreads(pid_t pid, Threads &into)
{
    char dir[32];
    std::snprintf(dir, sizeof dir, "/proc/%d/task", int(pid));
    if (DIR *d = opendir(dir)) {
        while (dirent *e = readdir(d)) {
            if (e->d_name[0] == '.')
                continue;
            char path[320], comm[32] = {};
            std::snprintf(path, sizeof path, "%s/%s/comm", dir, e->d_name);
            if (FILE *f = std::fopen(path, "r")) {
                if (std::fgets(comm, sizeof comm, f))
                    comm[std::strcspn(comm, "\n")] = 0;
                std::fclose(f);
            }
            std::snprintf(path, sizeof path, "%s/%s/schedstat", dir, e->d_name);
            Sched s;
            if (FILE *f = std::fopen(path, "r")) {
                unsigned long long on = 0, wait = 0;
                if (std::fscanf(f, "%llu %llu", &on, &wait) == 2)
                    s = {double(on) / 1e6, double(wait) / 1e6};
                std::fclose(f);
            }
            into[pid_t(std::atoi(e->d_name))] = {comm, s};
        }
        closedir(d);
    }
}
struct Path {
    Sched window, receive, server;
    Threads all; // this process's and the database server's
};
struct PathThreads {
    pid_t window = 0, receive = 0, database = 0;
    std::atomic<pid_t> server {0};
    Path Read() const
    {
        Path p {ReadSched(window), ReadSched(receive), ReadSched(server), {}};
        ReadThreads(::getpid(), p.all);
        if (database > 0)
            ReadThreads(database, p.all);
        return p;
    }
};
// The threads that ran most between two readings, "name on-CPU/run-queue ms".
std::string Busiest(const Threads &a, const Threads &b, int n)
{
    std::vector<std::pair<double, std::string>> v;
    for (const auto &[tid, t] : b) {
        auto it = a.find(tid);
        const Sched from = it == a.end() ? Sched {} : it->second.second;
        const double on = t.second.onCpuMs - from.onCpuMs, wait = t.second.runQueueMs - from.runQueueMs;
        char text[96];
        std::snprintf(text, sizeof text, "%s(%d) %.1f/%.1f", t.first.c_str(), int(tid), on, wait);
        v.emplace_back(on, text);
    }
    std::sort(v.begin(), v.end(), [](const auto &x, const auto &y) { return x.first > y.first; });
    std::string out;
    for (int i = 0; i < n && i < int(v.size()); ++i)
        out += (i ? ", " : "") + v[i].second;
    return out;
}

// The floor a loaded machine sets: a bare thread of this process that sleeps in poll() on
// a UDP socket of its own, as the console's receive thread does, woken by a datagram
// sent with each set-up. Its wake-up time is what the kernel's scheduling alone costs.
class BareReceiver {
public:
    BareReceiver()
    {
        m_socket = ::socket(AF_INET, SOCK_DGRAM, 0);
        m_sender = ::socket(AF_INET, SOCK_DGRAM, 0);
        int on = 1;
        ::setsockopt(m_socket, SOL_SOCKET, SO_TIMESTAMPNS, &on, sizeof on);
        sockaddr_in a {};
        a.sin_family = AF_INET;
        ::inet_pton(AF_INET, "127.0.0.1", &a.sin_addr);
        socklen_t n = sizeof a;
        if (::bind(m_socket, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0 ||
            ::getsockname(m_socket, reinterpret_cast<sockaddr *>(&a), &n) != 0)
            return;
        m_to = a;
        m_thread = std::thread([this] { Run(); });
    }
    ~BareReceiver()
    {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
        ::close(m_socket);
        ::close(m_sender);
    }
    // Any thread: wakes the bare thread now for this set-up.
    void Probe(uint32_t ref) { ::sendto(m_sender, &ref, sizeof ref, 0, reinterpret_cast<const sockaddr *>(&m_to), sizeof m_to); }
    // From the probe's arrival in the socket to the bare thread running with it, or -1.
    double WakeUpMs(uint32_t ref)
    {
        std::lock_guard<std::mutex> l(m_lock);
        auto it = m_wakeUps.find(ref);
        return it == m_wakeUps.end() ? -1 : it->second;
    }

private:
    void Run()
    {
        pollfd p {m_socket, POLLIN, 0};
        while (!m_stop) {
            if (::poll(&p, 1, 100) <= 0)
                continue;
            uint32_t ref = 0;
            iovec io {&ref, sizeof ref};
            alignas(cmsghdr) char control[CMSG_SPACE(sizeof(timespec))];
            msghdr h {};
            h.msg_iov = &io;
            h.msg_iovlen = 1;
            h.msg_control = control;
            h.msg_controllen = sizeof control;
            if (::recvmsg(m_socket, &h, MSG_DONTWAIT) != sizeof ref)
                continue;
            const double ms = Millis(Clock::now() - BenchServer::Arrival(h));
            std::lock_guard<std::mutex> l(m_lock);
            m_wakeUps[ref] = ms;
        }
    }
    int m_socket = -1, m_sender = -1;
    sockaddr_in m_to {};
    std::atomic<bool> m_stop {false};
    std::thread m_thread;
    std::mutex m_lock;
    std::map<uint32_t, double> m_wakeUps;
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
    std::map<uint32_t, Path> ringingPath;              // set-up's reference -> the threads at the ringing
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
    PathThreads threads;
    threads.window = pid_t(::syscall(SYS_gettid));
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
        if (!threads.server)
            threads.server = pid_t(::syscall(SYS_gettid));
        Path path;
        if (code == 0x50020002 && d[16] == 1)
            path = threads.Read();
        std::lock_guard<std::mutex> l(answers.lock);
        if (code == 0x50030002) {
            ++answers.noticeReplies;
        } else if (code == 0x50020002 && d[16] == 1) {
            answers.ringing.emplace(Be32(d + 12), at);
            answers.instance.emplace(Be32(d + 12), uint16_t(uint32_t(d[10]) << 8 | d[11]));
            answers.ringingPath.emplace(Be32(d + 12), path);
        } else if (code == 0x50020006) {
            answers.released.emplace(Be32(d + 12), at);
        }
    };
    BenchConsole console(db.Connection());
    BareReceiver bare;
    if (!StartAndLogIn(server, console, ConsoleConfig("[Debug]\nWriteLogFile=1\n"), 300000, observer))
        return 1;
    TMainForm &window = *console.mainForm;
    threads.receive = ThreadNamed("zox-net-recv");
    threads.database = db.ServerPid();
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
                std::map<uint32_t, Path> setupPath;
                std::thread calls([&] {
                    int k = 0;
                    for (Clock::time_point t = start + std::chrono::milliseconds(500); t + std::chrono::seconds(3) < end;
                         t += std::chrono::milliseconds(kCallEveryMs), ++k) {
                        // Off the beat of the window's 500 ms refresh by a different amount
                        // each call: the calls sample all of its phases.
                        std::this_thread::sleep_until(t + std::chrono::milliseconds(k * 113 % 500));
                        const uint32_t ref = nextRef++;
                        const Bytes setup = zoxtest::SetupRequestTo("5000", ref, "100000", 40000);
                        setupPath[ref] = threads.Read();
                        server.Send(setup);
                        // Sent: on the loopback the datagram is in the console's socket
                        // when the send returns (this thread's own waits are left out).
                        setupAt[ref] = Clock::now();
                        bare.Probe(ref);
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
                        server.Send(zoxtest::ReleaseRequestTo("5000", rel, instance));
                        releaseAt[rel] = Clock::now();
                        releases.push_back(rel);
                    }
                });
                // The window's thread waits in its own event loop (a polling loop would
                // count as its CPU).
                const double cpuBefore = ThreadCpuSeconds();
                // Its longest stall (any wait on the database included) is a 10 ms timer's
                // lateness.
                double stall = 0;
                Clock::time_point tick = Clock::now();
                QTimer watch;
                watch.setTimerType(Qt::PreciseTimer);
                QObject::connect(&watch, &QTimer::timeout, [&] {
                    const Clock::time_point now = Clock::now();
                    stall = std::max(stall, Millis(now - tick) - 10.0);
                    tick = now;
                });
                watch.start(10);
                {
                    QEventLoop loop;
                    QTimer::singleShot(int(Millis(end - Clock::now())), &loop, &QEventLoop::quit);
                    loop.exec();
                }
                watch.stop();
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
                std::vector<double> ring, release, bareWakeUps;
                {
                    std::lock_guard<std::mutex> l(answers.lock);
                    for (uint32_t ref : setups) {
                        if (const double b = bare.WakeUpMs(ref); b >= 0)
                            bareWakeUps.push_back(b);
                        auto it = answers.ringing.find(ref);
                        if (it == answers.ringing.end())
                            ++f.notRung;
                        else
                            ring.push_back(Millis(it->second - setupAt[ref]));
                        // A late one: where its time went.
                        if (it != answers.ringing.end() && Millis(it->second - setupAt[ref]) > kLateMs) {
                            const Path &a = setupPath[ref], &b = answers.ringingPath[ref];
                            const double late = Millis(it->second - setupAt[ref]);
                            const double on = b.window.onCpuMs - a.window.onCpuMs,
                                         queued = b.window.runQueueMs - a.window.runQueueMs;
                            // Neither running nor runnable: the window's thread waited on
                            // something (a database statement, a lock) or for the datagram.
                            std::printf("  late ringing %.1f ms (a bare thread woke %.1f ms after the set-up): window"
                                        " thread on a CPU %.1f ms, waiting on a run queue %.1f ms, neither %.1f ms;"
                                        " receive thread waiting on a run queue %.1f ms; bench server's thread"
                                        " %.1f ms\n",
                                        late, bare.WakeUpMs(ref), on, queued, std::max(0.0, late - on - queued),
                                        b.receive.runQueueMs - a.receive.runQueueMs,
                                        b.server.runQueueMs - a.server.runQueueMs);
                            std::printf("    busiest threads (on a CPU/on a run queue, ms): %s\n",
                                        Busiest(a.all, b.all, 6).c_str());
                        }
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
                f.bareP50 = Percentile(bareWakeUps, 0.5);
                f.bareMax = Longest(bareWakeUps);
                f.cpu = 100.0 * cpu / wall;
                f.stall = stall;
                allRang = allRang && f.notRung == 0 && f.ringMax <= kRingLimitMs;
                allReleased = allReleased && f.releasesUnanswered == 0;
                allNoticed = allNoticed && f.noticesUnanswered <= 0;
                std::printf("round %d, %s, %d notices/s: %d calls, ringing median %.2f ms, longest %.2f ms, not rung"
                            " %d; release answered median %.2f ms, longest %.2f ms, unanswered %d; notices %d,"
                            " unanswered %d; window thread CPU %.1f%%, longest stall %.1f ms; a bare thread's"
                            " wake-up median %.2f ms, longest %.2f ms\n",
                            r + 1, Name(shown), rate, f.calls, f.ringP50, f.ringMax, f.notRung, f.releaseP50,
                            f.releaseMax, f.releasesUnanswered, f.notices, f.noticesUnanswered, f.cpu, f.stall,
                            f.bareP50, f.bareMax);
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
            double worst = 0, bareWorst = 0;
            for (const Figures &f : v) {
                worst = std::max(worst, f.ringMax);
                bareWorst = std::max(bareWorst, f.bareMax);
            }
            std::printf("  %-18s %5d/s: ringing median %.2f ms, longest of all rounds %.2f ms (limit %.0f);"
                        " release answered median %.2f ms; window thread CPU %.1f%%, longest stall median %.1f ms;"
                        " bare thread's wake-up longest %.2f ms\n",
                        Name(shown), rate, median(&Figures::ringP50), worst, kRingLimitMs,
                        median(&Figures::releaseP50), median(&Figures::cpu), median(&Figures::stall), bareWorst);
        }
    std::printf("every set-up rang within %.0f ms: %s; every release answered: %s; every notice answered: %s\n",
                kRingLimitMs, allRang ? "yes" : "NO", allReleased ? "yes" : "NO", allNoticed ? "yes" : "NO");
    return allRang && allReleased ? 0 : 2;
}
