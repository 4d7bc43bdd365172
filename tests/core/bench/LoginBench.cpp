// Seconds from the auth response to the running state with a large directory served at
// once (20,000 users with three groups each, 2,000 groups): the login session with the
// real server-data cache on MariaDB, first fed in-process (processing and database
// only), then over the real network layer against the fake dispatch server on
// 127.0.0.2:8888 (the way the console runs).
//
//   login_bench [rounds] [connection string]
// Without a connection string it starts a private MariaDB of its own with the server's
// default durability (every commit flushed to disk, as the README's database runs).
// Each part runs `rounds` times (default 5) and prints every round and the median.
// The second part needs 127.0.0.1:8888 and 127.0.0.2:8888 free. Left out: the windows
// (the splash, the main window's first painting) and the platform links.
#include "tests/support/SessionReceiver.h"
#include "core/LoginSession.h"
#include "core/NetTcpServiceForm.h"
#include "core/ZoxDataModule.h"
#include "core/ZoxLoginCache.h"
#include "core/net/NetFacade.h"
#include "core/protocol/MessageCodes.h"
#include "host/MessageNumbers.h"
#include "host/WindowMessage.h"
#include "tests/support/ConsoleEnv.h"
#include "tests/support/FakeDispatchServer.h"
#include "tests/support/FakeLoginServer.h"
#include "tests/support/LoginFakes.h"
#include "tests/support/ServedLogin.h"
#include "tests/support/TestDatabase.h"

#include <QCoreApplication>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <memory>
#include <thread>

using namespace zoxtest;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kUsers = 20000;
constexpr int kGroups = 2000;
constexpr int kGroupsPerUser = 3;
constexpr int kUsersPerPage = 10; // a user page of 1500 bytes holds 10 entries of 144 bytes

void Populate(CFakeLoginServer &s)
{
    s.Populate(kGroups, kUsers, kGroupsPerUser);
    s.usersPerPage = kUsersPerPage;
    s.groupsPerPage = 16;
}

// The session's surroundings for the benchmark: no windows; the registration pause is
// really slept; the link is given by the caller, and the time the auth response left is
// noted.
struct BenchTimes {
    Clock::time_point authSent {};
    double pauseSeconds = 0;
};

void BindBenchHost(FakeHost &host, BenchTimes &times, std::function<int(const uint8_t *, std::size_t)> link)
{
    host.keepSessionEvents = false;
    host.sleep = [&times](int ms) {
        const auto t = Clock::now();
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
        times.pauseSeconds = std::chrono::duration<double>(Clock::now() - t).count();
    };
    host.send = [&times, link = std::move(link)](const uint8_t *d, std::size_t n) {
        if (n >= 8 && CFakeLoginServer::GetU32(d + 4) == zox::proto::kAuthResponse)
            times.authSent = Clock::now();
        return link(d, n);
    };
}

ST_ZOX_LOGIN_SETTINGS Settings()
{
    ST_ZOX_LOGIN_SETTINGS s;
    s.videoEnabled = true;
    s.hbIntervalMs = 0;
    return s;
}

struct Figure {
    double seconds = 0; // auth response sent -> running
    double pause = 0;   // the registration step's pause, included above
    long long users = 0, groups = 0, members = 0;
};

Figure Counts(Figure f, TZoxDataModule &module)
{
    std::vector<ST_ZOX_SYSTEM_USER> users;
    std::vector<ST_ZOX_SYSTEM_GROUP> groups;
    module.GetSystemUsers(users);
    module.GetSystemGroups(groups);
    f.users = static_cast<long long>(users.size());
    f.groups = static_cast<long long>(groups.size());
    return f;
}

// The session fed directly: every datagram it sends goes to the server core, every
// answer straight back.
Figure RunInProcess()
{
    CFakeLoginServer server;
    Populate(server);
    FakeHost host;
    BenchTimes times;
    std::deque<Bytes> outbox;
    BindBenchHost(host, times, [&](const uint8_t *d, std::size_t n) {
        outbox.emplace_back(d, d + n);
        return int(n);
    });
    CZoxLoginCache cache(ZoxCacheService());
    CLoginSession session(host, &cache, Settings());
    host.Watch(session);
    session.SetInitialised(true);
    session.OnBtnOkClick();
    // The lists' batches are written behind: their answers come through the event loop.
    const auto deadline = Clock::now() + std::chrono::seconds(600);
    while (session.GetLoginState() != kLoginRunning && session.GetLoginState() != kLoginIdle &&
           Clock::now() < deadline) {
        if (outbox.empty()) {
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
            continue;
        }
        QCoreApplication::processEvents();
        Bytes d = std::move(outbox.front());
        outbox.pop_front();
        for (const Bytes &reply : server.Handle(d))
            session.OnLoginMessage(reply.data(), reply.size());
    }
    Figure f;
    if (session.GetLoginState() != kLoginRunning) {
        std::fprintf(stderr, "in-process login did not complete (state %u)\n", unsigned(session.GetLoginState()));
        return f;
    }
    f.seconds = std::chrono::duration<double>(Clock::now() - times.authSent).count();
    f.pause = times.pauseSeconds;
    session.SendRegister(1);
    return Counts(f, cache.Module());
}

// The login window's stand-in on the message bus.
using Receiver = zoxtest::SessionReceiver;

Figure RunOverUdp()
{
    Figure f;
    FakeDispatchServer server;
    if (!server.Start()) {
        std::fprintf(stderr, "cannot bind 127.0.0.2:8888\n");
        return f;
    }
    ServedLogin login(server);
    login.With([](CFakeLoginServer &s) { Populate(s); });

    ZoxCacheRegisterNetService();
    if (NetStart() != 0) {
        std::fprintf(stderr, "network layer did not start\n");
        return f;
    }
    {
        Receiver receiver;
        NetSubscribe(WM_NET_LOGIN, &receiver);
        NetSubscribe(WM_NET_NOTIFY, &receiver);
        FakeHost host;
        BenchTimes times;
        BindBenchHost(host, times, [](const uint8_t *d, std::size_t n) { return NetSendUdp(d, n); });
        CZoxLoginCache cache;
        CLoginSession session(host, &cache, Settings());
        host.Watch(session);
        receiver.session = &session;
        session.SetInitialised(true);
        session.OnBtnOkClick();
        // The event loop waits for the next event as the console's does (a pump that
        // sleeps between passes would add its sleep to every page's round trip); the
        // timer only bounds the wait.
        QTimer tick;
        tick.start(100);
        const auto deadline = Clock::now() + std::chrono::seconds(600);
        while (session.GetLoginState() != kLoginRunning && Clock::now() < deadline)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        const bool done = session.GetLoginState() == kLoginRunning;
        if (!done) {
            std::fprintf(stderr, "login over UDP did not complete (state %u)\n", unsigned(session.GetLoginState()));
        } else {
            f.seconds = std::chrono::duration<double>(Clock::now() - times.authSent).count();
            f.pause = times.pauseSeconds;
            f = Counts(f, cache.Module());
        }
        session.SendRegister(1);
        receiver.session = nullptr;
    }
    NetStop();
    server.Stop();
    return f;
}

void Print(const char *what, int round, const Figure &f)
{
    std::printf("%-22s round %d: %7.2f s auth->running (%.2f s of it the registration pause), "
                "%lld users, %lld groups stored, %.0f users/s\n",
                what, round, f.seconds, f.pause, f.users, f.groups,
                f.seconds > f.pause ? double(f.users) / (f.seconds - f.pause) : 0.0);
    std::fflush(stdout);
}

void PrintMedian(const char *what, std::vector<Figure> figures)
{
    if (figures.empty())
        return;
    std::sort(figures.begin(), figures.end(), [](const Figure &a, const Figure &b) { return a.seconds < b.seconds; });
    const Figure &m = figures[figures.size() / 2];
    std::printf("%-22s median of %zu: %7.2f s auth->running (%.2f s of it the registration pause; %.2f-%.2f s)\n",
                what, figures.size(), m.seconds, m.pause, figures.front().seconds, figures.back().seconds);
    std::fflush(stdout);
}

} // namespace

int main(int argc, char **argv)
{
    std::unique_ptr<PrivateMariaDb> privateDb;
    std::string connection;
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    if (argc > 2) {
        connection = argv[2];
    } else {
        privateDb = std::make_unique<PrivateMariaDb>(true);
        if (!privateDb->start()) {
            std::fprintf(stderr, "private MariaDB did not start\n");
            return 1;
        }
        connection = privateDb->connectionString();
    }
    SetZoxConnectionString(connection);
    CoreApp();
    ConsoleEnv env; // working folder with data/zoxcfg.ini (127.0.0.1 -> 127.0.0.2), log
    std::printf("login_bench: %d users (%d groups each), %d groups, %d users a page\n", kUsers, kGroupsPerUser,
                kGroups, kUsersPerPage);

    if (ZoxCacheConnect() != 0) {
        std::fprintf(stderr, "database connection failed\n");
        return 1;
    }
    std::vector<Figure> inProcess, overUdp;
    for (int r = 1; r <= rounds; ++r) {
        inProcess.push_back(RunInProcess());
        Print("in-process", r, inProcess.back());
    }
    ZoxCacheRelease();

    for (int r = 1; r <= rounds; ++r) {
        overUdp.push_back(RunOverUdp());
        Print("over UDP (real link)", r, overUdp.back());
    }
    PrintMedian("in-process", inProcess);
    PrintMedian("over UDP (real link)", overUdp);
    return 0;
}
