// Benchmark (not a test): the main window's user list after a real login of a large
// directory (20,000 users with three groups each, 2,000 groups) served by the fake
// dispatch server over UDP into a private MariaDB with its default durability.
//
//   mainwnd_list_bench [rounds=5] [refresh-seconds=30]
//
// Figures: the time from the click on "All user" to the first painted list, the time
// back to a small group, the CPU of the 500 ms refresh with the whole directory
// selected (this process and the database server, as shares of one core), and this
// process's resident memory before and after. Runs offscreen unless QT_QPA_PLATFORM
// says otherwise. Needs 127.0.0.1:8888 and 127.0.0.2:8888 free.
#include "console/MainListRules.h"
#include "console/UserListReader.h"
#include "console/ZoxDataModuleListCache.h"
#include "console/ui/Mainfrm.h"
#include "console/ui/TGroupCellCtrl.h"
#include "console/ui/TScrollBarCtrl.h"
#include "console/ui/TUserCellCtrl.h"
#include "core/LoginSession.h"
#include "core/NetTcpServiceForm.h"
#include "core/SystemConfig.h"
#include "core/ZoxDataModule.h"
#include "core/ZoxLoginCache.h"
#include "core/net/NetFacade.h"
#include "host/MessageNumbers.h"
#include "host/WindowMessage.h"
#include "tests/support/ConsoleEnv.h"
#include "tests/support/FakeDispatchServer.h"
#include "tests/support/FakeLoginServer.h"
#include "tests/support/LoginFakes.h"
#include "tests/support/ServedLogin.h"
#include "tests/support/TempDir.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace zoxtest;
using Clock = std::chrono::steady_clock;

namespace {

// The served directory's size, passed to Populate: 20,000 users in 3 groups each give 60,000
// memberships.
constexpr int kUsers = 20000;
constexpr int kGroups = 2000;
constexpr int kGroupsPerUser = 3;

// CPU of this whole process, user plus system, over all its threads; differences between two calls
// give the CPU used in between.
double ProcessCpuSeconds()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_utime.tv_sec + u.ru_stime.tv_sec + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// utime + stime of another process, in seconds; -1 when unreadable.
double OtherCpuSeconds(long pid)
{
    // An unreadable file gives empty text, no ')' is found, and the function returns -1.
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The command name in parentheses may itself contain spaces or ')', so the end of that field
    // is searched from the right.
    const std::size_t close = text.rfind(')');
    if (close == std::string::npos)
        return -1;
    // Skipping ") " leaves the state field first, which proc(5) numbers as field 3; counting from
    // 3 makes fields 14 and 15 utime and stime.
    std::istringstream rest(text.substr(close + 2));
    std::string field;
    unsigned long long utime = 0, stime = 0;
    for (int i = 3; i <= 15 && rest >> field; ++i) {
        if (i == 14)
            utime = std::stoull(field);
        if (i == 15)
            stime = std::stoull(field);
    }
    // Clock ticks to seconds, e.g. 250 ticks at 100 ticks per second give 2.5 s.
    return static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// The second field of statm is the resident size in pages, e.g. 51,200 pages of 4096 bytes give
// 200 MiB.
double RssMiB()
{
    std::ifstream in("/proc/self/statm");
    long size = 0, resident = 0;
    in >> size >> resident;
    return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

// First line of a file; empty when the file cannot be read.
std::string ReadLine(const std::string &file)
{
    std::ifstream in(file);
    std::string s;
    std::getline(in, s);
    return s;
}

// A nested event loop, so that timers, network events and paints keep running while the benchmark
// waits.
void RunFor(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// Notes the first paint of a user tile.
class PaintWatch : public QObject {
public:
    bool painted = false;

protected:
    // Returning false lets the paint still reach the tile; the filter only records that one
    // happened.
    bool eventFilter(QObject *o, QEvent *e) override
    {
        if (e->type() == QEvent::Paint && qobject_cast<TUserCellCtrl *>(o))
            painted = true;
        return false;
    }
};

// The login window's stand-in on the message bus.
class Receiver : public QObject {
public:
    CLoginSession *session = nullptr;

protected:
    // Messages from the network layer arrive as posted events; they are dropped once session is
    // cleared.
    void customEvent(QEvent *e) override
    {
        const CWindowMessage *m = CWindowMessage::From(e);
        if (!m || !session)
            return;
        const auto *d = reinterpret_cast<const uint8_t *>(m->data.constData());
        if (m->message == WM_NET_LOGIN)
            session->OnLoginMessage(d, std::size_t(m->data.size()));
        else if (m->message == WM_NET_NOTIFY)
            session->OnNotifyMessage(d, std::size_t(m->data.size()));
    }
};

// Linear search of the group tiles by type and id; nullptr when no tile matches.
TGroupCellCtrl *GroupTile(TMainForm &form, int type, int id)
{
    for (TGroupCellCtrl *t : form.GroupCells())
        if (t->GetGroupType() == type && t->GetGroupId() == id)
            return t;
    return nullptr;
}

// Clicks a group tile as the dispatcher does and returns the milliseconds until the
// first user tile was painted (-1 when none was within 10 s).
double ClickToPaint(TGroupCellCtrl *tile, PaintWatch &watch)
{
    watch.painted = false;
    const auto t0 = Clock::now();
    // The handler is called directly, so the time includes its own synchronous work as well as the
    // later paint.
    tile->OnClickHandler(tile);
    const auto deadline = t0 + std::chrono::seconds(10);
    // Events are pumped in 5 ms slices, so the figure is accurate to roughly that step.
    while (!watch.painted && Clock::now() < deadline)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    if (!watch.painted)
        return -1;
    return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

// CPU of the calling thread only, unlike ProcessCpuSeconds, so database client threads and other
// threads are left out.
double ThreadCpuSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return t.tv_sec + t.tv_nsec / 1e9;
}

// Upper median for even counts, e.g. {1, 2, 3, 4} gives 3; an empty list gives 0.
double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

} // namespace

int main(int argc, char **argv)
{
    // A non-numeric argument reads as 0 and is raised to 1.
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    const int refreshSeconds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 30;
    // The platform plugin is picked when QApplication is built, so the variable must be set before
    // it.
    if (qgetenv("QT_QPA_PLATFORM").isEmpty())
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);

    // A private server with the default durability (every commit flushed).
    TempDir dbRoot;
    const std::string dbDir = (dbRoot.path() / "db").string();
    const std::string script = std::string(ZOX_SOURCE_DIR) + "/scripts/mariadb-private.sh";
    if (std::system(("bash '" + script + "' start '" + dbDir + "' >/dev/null 2>&1 </dev/null").c_str()) != 0) {
        std::fprintf(stderr, "could not start MariaDB\n");
        return 1;
    }
    // From here on, every return, including the failures below, runs the stop script through this
    // destructor.
    struct Stop {
        std::string cmd;
        ~Stop() { (void)std::system(cmd.c_str()); }
    } stop{"bash '" + script + "' stop '" + dbDir + "' >/dev/null 2>&1 </dev/null"};
    // The database script leaves the server's pid and connection string in the data folder; the
    // pid is used for the server's CPU figures.
    const long serverPid = std::atol(ReadLine(dbDir + "/mariadbd.pid").c_str());
    SetZoxConnectionString(ReadLine(dbDir + "/connection.txt"));

    ConsoleEnv env; // working folder with data/zoxcfg.ini (127.0.0.1 -> 127.0.0.2), log
    std::printf("mainwnd_list_bench: %d users (%d groups each), %d groups; platform %s\n", kUsers, kGroupsPerUser,
                kGroups, qgetenv("QT_QPA_PLATFORM").constData());

    FakeDispatchServer server;
    if (!server.Start()) {
        std::fprintf(stderr, "cannot bind 127.0.0.2:8888\n");
        return 1;
    }
    ServedLogin login(server);
    login.With([](CFakeLoginServer &s) {
        s.Populate(kGroups, kUsers, kGroupsPerUser);
        s.usersPerPage = 10;
        s.groupsPerPage = 16;
    });
    // The cache's network service is registered before the network layer starts.
    ZoxCacheRegisterNetService();
    if (NetStart() != 0) {
        std::fprintf(stderr, "network layer did not start\n");
        return 1;
    }
    int rc = 0;
    {
        Receiver receiver;
        // The receiver subscribes before the login starts, so no reply is missed.
        NetSubscribe(WM_NET_LOGIN, &receiver);
        NetSubscribe(WM_NET_NOTIFY, &receiver);
        // The login session's surroundings: no login window; the link is the network layer.
        FakeHost host;
        host.keepSessionEvents = false;
        host.send = [](const uint8_t *d, std::size_t n) { return NetSendUdp(d, n); };
        host.sleep = [](int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); };
        CZoxLoginCache cache;
        ST_ZOX_LOGIN_SETTINGS settings;
        settings.videoEnabled = true;
        settings.hbIntervalMs = 0;
        // The session sends through the network layer through host.send, and its replies come back
        // through the receiver.
        CLoginSession session(host, &cache, settings);
        receiver.session = &session;
        session.SetInitialised(true);
        const auto l0 = Clock::now();
        session.OnBtnOkClick();
        // A login of the full directory may take many minutes, hence the 900 s limit.
        if (!PumpUntil([&] { return session.GetLoginState() == kLoginRunning; }, std::chrono::seconds(900))) {
            std::fprintf(stderr, "login did not complete (state %u)\n", unsigned(session.GetLoginState()));
            rc = 1;
        } else {
            std::printf("login: %.1f s\n", std::chrono::duration<double>(Clock::now() - l0).count());
            TZoxDataModuleListCache lists(cache.Module());
            TMainForm form;
            form.SetListCache(&lists);
            form.ReloadLists();
            form.setWindowState(Qt::WindowNoState);
            form.resize(1366, 768);
            form.show();
            // The first show and layout settle before the event filter goes in, so they are not
            // counted as a click's paint.
            RunFor(500);
            PaintWatch watch;
            // An application-wide filter sees paints of every widget, including user tiles created
            // later.
            app.installEventFilter(&watch);

            // The console idle (no group shown): what the refresh's figure is set against.
            const double idle0 = ProcessCpuSeconds();
            const double idleSrv0 = OtherCpuSeconds(serverPid);
            QElapsedTimer idleWall;
            idleWall.start();
            RunFor(refreshSeconds * 1000);
            const double idleElapsed = idleWall.elapsed() / 1000.0;
            const double idleCpu = ProcessCpuSeconds() - idle0;
            const double idleSrv = OtherCpuSeconds(serverPid) - idleSrv0;

            // The read of the directory's rows alone.
            std::vector<double> reads;
            // Three reads of the all-users rows straight from the list cache, with no widgets
            // involved.
            for (int i = 0; i < 3; ++i) {
                std::vector<UserTileData> rows;
                const auto r0 = Clock::now();
                ReadUserTiles(lists, zox::mainwnd::kGroupTypeAllUsers, zox::mainwnd::kGroupIdAllUsers, rows);
                reads.push_back(std::chrono::duration<double, std::milli>(Clock::now() - r0).count());
            }

            TGroupCellCtrl *all = GroupTile(form, zox::mainwnd::kGroupTypeAllUsers, zox::mainwnd::kGroupIdAllUsers);
            const auto &groups = form.GroupCells();
            const double rssBefore = RssMiB();
            std::vector<double> toAll, toSmall;
            double rssAll = 0, rssEnd = 0;
            int allRows = 0, smallRows = 0;
            // Runs only when there are more group tiles than the two skipped below.
            for (int r = 0; r < rounds && groups.size() > 2; ++r) {
                toAll.push_back(ClickToPaint(all, watch));
                allRows = form.UserRowCount();
                rssAll = std::max(rssAll, RssMiB());
                // Through the whole directory, a page at a time, then to the end.
                if (r == 0 && form.UserScrollBar()) {
                    for (int i = 0; i < 200; ++i)
                        form.UserScrollBar()->ScrollPageDown();
                    form.UserScrollBar()->ResetViewport(kUsers / 2);
                    QCoreApplication::processEvents();
                    rssEnd = RssMiB();
                }
                // Groups 1 to 254 have members (a few hundred each).
                TGroupCellCtrl *small = groups[2 + static_cast<std::size_t>(r * 37) % std::min<std::size_t>(254, groups.size() - 2)];
                toSmall.push_back(ClickToPaint(small, watch));
                smallRows = form.UserRowCount();
            }
            const double rssSmall = RssMiB();

            // The refresh with the whole directory selected, scrolled to the middle.
            all->OnClickHandler(all);
            if (form.UserScrollBar())
                form.UserScrollBar()->ResetViewport(kUsers / 4);
            RunFor(1000);
            const double cpu0 = ProcessCpuSeconds();
            const double srv0 = OtherCpuSeconds(serverPid);
            QElapsedTimer wall;
            wall.start();
            RunFor(refreshSeconds * 1000);
            const double elapsed = wall.elapsed() / 1000.0;
            const double cpu = ProcessCpuSeconds() - cpu0;
            const double srv = OtherCpuSeconds(serverPid) - srv0;
            const double rssAfter = RssMiB();

            // One refresh alone, timed directly (console thread and database server).
            const int reps = 100;
            const double t0 = ThreadCpuSeconds();
            const double s0 = OtherCpuSeconds(serverPid);
            for (int i = 0; i < reps; ++i)
                form.OnUpdateTimerOut();
            const double perRefreshMs = (ThreadCpuSeconds() - t0) / reps * 1000.0;
            const double perRefreshSrvMs = (OtherCpuSeconds(serverPid) - s0) / reps * 1000.0;

            std::printf("click on \"All user\" (%d rows) to the first painted list: median %.1f ms, max %.1f ms\n",
                        allRows, Median(toAll), *std::max_element(toAll.begin(), toAll.end()));
            std::printf("back to a small group (%d rows) to the first painted list: median %.1f ms, max %.1f ms\n",
                        smallRows, Median(toSmall), *std::max_element(toSmall.begin(), toSmall.end()));
            std::printf("rounds:");
            for (std::size_t i = 0; i < toAll.size(); ++i)
                std::printf(" %.1f/%.1f", toAll[i], toSmall[i]);
            std::printf(" ms (all/small)\n");
            std::printf("read of the %d rows alone: median %.1f ms\n", allRows, Median(reads));
            std::printf("idle over %.1f s (no group shown): console %.2f %% of one core, database server %.2f %%\n",
                        idleElapsed, 100.0 * idleCpu / idleElapsed, 100.0 * idleSrv / idleElapsed);
            // "Above idle" subtracts the idle shares from the running shares, leaving what the
            // refresh adds.
            std::printf("running over %.1f s with all %d users selected: console %.2f %% of one core, "
                        "database server %.2f %%, together %.2f %%; above idle: %.2f %%\n",
                        elapsed, form.UserRowCount(), 100.0 * cpu / elapsed, 100.0 * srv / elapsed,
                        100.0 * (cpu + srv) / elapsed,
                        100.0 * ((cpu + srv) / elapsed - (idleCpu + idleSrv) / idleElapsed));
            // CPU in milliseconds per refresh times two refreshes a second, divided by 1000 ms and
            // multiplied by 100 %, is ms × 2 / 10; e.g. 1.5 ms plus 0.5 ms gives 0.4 % of a core.
            std::printf("one refresh timed alone (%d in a row): console %.3f ms, database server %.3f ms of CPU; "
                        "at two a second %.3f %% of one core\n",
                        reps, perRefreshMs, perRefreshSrvMs, (perRefreshMs + perRefreshSrvMs) * 2 / 10.0);
            std::printf("resident memory: %.1f MiB before the first click, %.1f MiB with all users shown, "
                        "%.1f MiB after scrolling to the end, %.1f MiB on a small group, %.1f MiB after the refresh "
                        "(all users shown); all users minus small group: %+.1f MiB\n",
                        rssBefore, rssAll, rssEnd, rssSmall, rssAfter, rssAll - rssSmall);
            // Removed while watch is still alive, since it goes out of scope at the end of this
            // block.
            app.removeEventFilter(&watch);
        }
        session.SendRegister(1);
        // The receiver is declared before the session, so it outlives it; clearing the pointer
        // first keeps customEvent from reaching a destroyed session.
        receiver.session = nullptr;
    }
    // The network layer stops before the fake server; the database stop runs last, from Stop's
    // destructor on return.
    NetStop();
    server.Stop();
    return rc;
}
