// Benchmark (not a test): the main window's user list after a real login of a large
// directory (20,000 users with three groups each, 2,000 groups) served by the fake
// dispatch server over UDP into a private MariaDB with its default durability.
//
//   mainwnd_list_bench [rounds=9] [refresh-seconds=30]
//   mainwnd_list_bench idle <users> <groups> [seconds=10]
//
// Figures: the time from the click on "All user" to the painted list, the time back to a
// small group, each beside a plain QListView that shows the same rows in the same
// process (its group list and user list where the console has its own, of the same
// sizes; a click on a group reads the group's rows from the same cache, all of them,
// and sets them as the view's model); the small group's statements alone (the click's
// count and first page against the plain list's read of all its rows); the CPU of the
// 500 ms refresh with the whole directory selected (this process and the database
// server, as shares of one core), and this process's resident memory before and after. Runs offscreen unless
// QT_QPA_PLATFORM says otherwise. On an X display (QT_QPA_PLATFORM=xcb, e.g. under
// xvfb-run -s "-screen 0 1920x1080x24") both windows fill the screen, take turns on
// top, and every click is a real one: the pointer moved onto the group and its button
// pressed and released by the X server (XTest), so the event's way through the server
// and Qt counts too. A click counts as painted once the X server holds the list's new
// pixels: after each paint in the list, a round trip (XSync) whose end is the time
// taken, then the list's pixels read back from the server and compared with the ones
// the list showed at rest after a click of the same group before the timed rounds
// (a paint that does not show them yet, such as a part of the list, is waited past).
// The idle mode logs in with the given directory, shows the window with no group
// clicked and prints its resident memory after the given seconds; the normal run also
// runs it for 40 users with 20 and with 2,000 groups. Needs 127.0.0.1:8888 and
// 127.0.0.2:8888 free.
#include "tests/support/SessionReceiver.h"
#include "console/MainListRules.h"
#include "console/UserListModel.h"
#include "console/UserListReader.h"
#include "console/ZoxDataModuleListCache.h"
#include "console/ui/MainBottomStrip.h"
#include "console/ui/MainListPanels.h"
#include "console/ui/MainVideoWall.h"
#include "console/ui/Mainfrm.h"
#include "console/ui/SkinPanel.h"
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
#include "tests/console/bench/XDisplayInput.h"

#include <QApplication>
#include <QImage>
#include <QListView>
#include <QStringListModel>
#include <QPixmap>
#include <QProcess>
#include <QScreen>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <thread>
#if defined(__GLIBC__)
#include <malloc.h>
#endif
#include <unistd.h>
#include <vector>

using namespace zoxtest;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kUsers = 20000;
constexpr int kGroups = 2000;
constexpr int kGroupsPerUser = 3;

double ProcessCpuSeconds()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_utime.tv_sec + u.ru_stime.tv_sec + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// utime + stime of another process, in seconds; -1 when unreadable.
double OtherCpuSeconds(long pid)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::size_t close = text.rfind(')');
    if (close == std::string::npos)
        return -1;
    std::istringstream rest(text.substr(close + 2));
    std::string field;
    unsigned long long utime = 0, stime = 0;
    for (int i = 3; i <= 15 && rest >> field; ++i) {
        if (i == 14)
            utime = std::stoull(field);
        if (i == 15)
            stime = std::stoull(field);
    }
    return static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

double RssMiB()
{
    std::ifstream in("/proc/self/statm");
    long size = 0, resident = 0;
    in >> size >> resident;
    return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

std::string ReadLine(const std::string &file)
{
    std::ifstream in(file);
    std::string s;
    std::getline(in, s);
    return s;
}

void RunFor(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// Notes a paint inside the list being timed (the area itself or any widget in it), and
// when its pixels were on the X server. The window's paint sends its pixels to the server
// once all of its widgets have painted; an event posted at the paint runs right after
// that, before anything the program queued to run after the paint (and before the rest
// of the slice of events that the timed loop lets run), so the round trip made there
// times the paint alone.
class PaintWatch : public QObject {
public:
    QWidget *area = nullptr;
    bool painted = false;
    Clock::time_point shownAt;

protected:
    bool eventFilter(QObject *o, QEvent *e) override
    {
        if (e->type() == QEvent::Paint && area && o->isWidgetType() && !m_queued) {
            auto *w = static_cast<QWidget *>(o);
            if (w == area || area->isAncestorOf(w)) {
                m_queued = true;
                QCoreApplication::postEvent(this, new QEvent(QEvent::User), Qt::HighEventPriority);
            }
        }
        return false;
    }

    bool event(QEvent *e) override
    {
        if (e->type() != QEvent::User)
            return QObject::event(e);
        m_queued = false;
        if (QGuiApplication::platformName() == QLatin1String("xcb"))
            QGuiApplication::sync();
        shownAt = Clock::now();
        painted = true;
        return true;
    }

private:
    bool m_queued = false;
};

// The heap's bytes in use and held free by the allocator, in MiB.
std::string HeapMiB()
{
#if defined(__GLIBC__)
    const struct mallinfo2 m = mallinfo2();
    char text[96];
    std::snprintf(text, sizeof text, "heap %.1f MiB in use, %.1f MiB free in it", (m.uordblks + m.hblkhd) / 1048576.0,
                  m.fordblks / 1048576.0);
    return text;
#else
    return "heap not known";
#endif
}

double PssMiB()
{
    std::ifstream in("/proc/self/smaps_rollup");
    std::string key;
    long kb = 0;
    while (in >> key) {
        if (key == "Pss:" && in >> kb)
            return static_cast<double>(kb) / 1024.0;
        in.ignore(1 << 20, '\n');
    }
    return -1;
}

bool OnDisplay() { return QGuiApplication::platformName() == QLatin1String("xcb"); }

// The area's pixels as the X server holds them now.
QImage ServerPixels(QWidget *area)
{
    QWidget *window = area->window();
    const QPoint at = area->mapTo(window, QPoint(0, 0));
    return window->screen()->grabWindow(window->winId(), at.x(), at.y(), area->width(), area->height()).toImage();
}

// The login window's stand-in on the message bus.
using Receiver = zoxtest::SessionReceiver;

// The tile of a group in sight (the group list stays at its top).
TGroupCellCtrl *GroupTile(TMainForm &form, int type, int id)
{
    for (TGroupCellCtrl *t : form.Lists().VisibleGroupCells())
        if (t->GetGroupType() == type && t->GetGroupId() == id)
            return t;
    return nullptr;
}

// A click on a point of the screen: on a display the X server's own (the pointer moved
// there first and left to settle, so that the hover's paint is not timed); offscreen
// (no X server) the widget's handler is called instead.
struct Clicker {
    zoxbench::CXClicker *x = nullptr;

    // Moves onto the point; the returned call clicks.
    std::function<void()> Aim(QWidget *widget, QPoint local, const std::function<void()> &offscreen)
    {
        if (!x || !x->Ready())
            return offscreen;
        const QPoint global = widget->mapToGlobal(local);
        x->MoveTo(global.x(), global.y());
        RunFor(50);
        return [this] { x->Click(); };
    }
};

// Clicks and returns the milliseconds until the list showed what `expected` holds: on a
// display until the X server has those pixels (the end of the round trip after the
// paint that brought them); offscreen until the list's first paint. -1 when that did
// not come within 10 s. `expected` empty: the first paint after a round trip counts
// (the rounds that take the pictures to compare with).
double ClickToPaint(const std::function<void()> &click, QWidget *area, PaintWatch &watch, const QImage &expected)
{
    watch.area = area;
    // A paint's note still queued from before the click is not this click's.
    QCoreApplication::sendPostedEvents(&watch, QEvent::User);
    watch.painted = false;
    const auto t0 = Clock::now();
    click();
    const auto deadline = t0 + std::chrono::seconds(10);
    while (Clock::now() < deadline) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        if (!watch.painted)
            continue;
        watch.painted = false;
        const double shown = std::chrono::duration<double, std::milli>(watch.shownAt - t0).count();
        if (!OnDisplay() || expected.isNull() || ServerPixels(area) == expected)
            return shown;
    }
    return -1;
}

// The same switch in a plain QListView, as a plain list does it: the group list and
// the user list where the console has its own, of the same sizes; a click on a group
// reads all of the group's rows from the same cache and sets their names as the model.
class PlainLists : public QWidget {
public:
    struct Group {
        QString name;
        int type = 0;
        int id = 0;
    };

    PlainLists(IMainListCache &cache, std::vector<Group> groups, const QRect &groupArea, const QRect &userArea)
        : m_cache(cache), m_groups(std::move(groups)), m_groupView(this), m_userView(this)
    {
        setWindowTitle("QListView");
        QStringList names;
        for (const Group &g : m_groups)
            names << g.name;
        m_groupModel.setStringList(names);
        m_groupView.setModel(&m_groupModel);
        m_userView.setModel(&m_userModel);
        m_groupView.setGeometry(groupArea);
        m_userView.setGeometry(userArea);
        connect(&m_groupView, &QListView::clicked, this, [this](const QModelIndex &i) { ShowGroup(i.row()); });
    }

    void ShowGroup(int row)
    {
        if (row < 0 || row >= int(m_groups.size()))
            return;
        std::vector<UserTileData> tiles;
        ReadUserTiles(m_cache, m_groups[std::size_t(row)].type, m_groups[std::size_t(row)].id, tiles);
        QStringList names;
        names.reserve(qsizetype(tiles.size()));
        for (const UserTileData &t : tiles)
            names << QString::fromStdString(t.name);
        m_userModel.setStringList(names);
        m_rows = int(tiles.size());
    }

    QListView &GroupView() { return m_groupView; }
    QWidget *UserArea() { return m_userView.viewport(); }
    int Rows() const { return m_rows; }

private:
    IMainListCache &m_cache;
    std::vector<Group> m_groups;
    QListView m_groupView, m_userView;
    QStringListModel m_groupModel, m_userModel;
    int m_rows = 0;
};

// Shows the window as the console does: the whole screen on a display.
void ShowForm(TMainForm &form)
{
    form.setWindowState(Qt::WindowNoState);
    if (OnDisplay()) {
        form.setGeometry(form.screen()->geometry());
        form.show();
        form.setWindowState(Qt::WindowMaximized);
    } else {
        form.resize(1366, 768);
        form.show();
    }
}

double ThreadCpuSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return t.tv_sec + t.tv_nsec / 1e9;
}

double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

// The idle figures of another directory, from a run of this program of its own.
std::string IdleRun(int users, int groups)
{
    QProcess p;
    p.start(QCoreApplication::applicationFilePath(), {"idle", QString::number(users), QString::number(groups)});
    if (!p.waitForFinished(900000) || p.exitCode() != 0)
        return "failed";
    const QStringList lines = QString::fromLocal8Bit(p.readAllStandardOutput()).split('\n');
    for (const QString &l : lines)
        if (l.startsWith("idle:"))
            return l.mid(5).trimmed().toStdString();
    return "no figure";
}

} // namespace

int main(int argc, char **argv)
{
    const bool idleMode = argc > 1 && std::string(argv[1]) == "idle";
    const int rounds = !idleMode && argc > 1 ? std::max(1, std::atoi(argv[1])) : 9;
    const int refreshSeconds = !idleMode && argc > 2 ? std::max(1, std::atoi(argv[2])) : 30;
    const int users = idleMode && argc > 2 ? std::max(1, std::atoi(argv[2])) : kUsers;
    const int groupCount = idleMode && argc > 3 ? std::max(1, std::atoi(argv[3])) : kGroups;
    const int idleSeconds = idleMode && argc > 4 ? std::max(1, std::atoi(argv[4])) : 10;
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
    struct Stop {
        std::string cmd;
        ~Stop() { (void)std::system(cmd.c_str()); }
    } stop{"bash '" + script + "' stop '" + dbDir + "' >/dev/null 2>&1 </dev/null"};
    const long serverPid = std::atol(ReadLine(dbDir + "/mariadbd.pid").c_str());
    SetZoxConnectionString(ReadLine(dbDir + "/connection.txt"));

    ConsoleEnv env; // working folder with data/zoxcfg.ini (127.0.0.1 -> 127.0.0.2), log
    std::printf("mainwnd_list_bench: %d users (%d groups each), %d groups; platform %s\n", users, kGroupsPerUser,
                groupCount, qgetenv("QT_QPA_PLATFORM").constData());

    FakeDispatchServer server;
    if (!server.Start()) {
        std::fprintf(stderr, "cannot bind 127.0.0.2:8888\n");
        return 1;
    }
    ServedLogin login(server);
    login.With([&](CFakeLoginServer &s) {
        s.Populate(groupCount, users, kGroupsPerUser);
        s.usersPerPage = 10;
        s.groupsPerPage = 16;
    });
    ZoxCacheRegisterNetService();
    if (NetStart() != 0) {
        std::fprintf(stderr, "network layer did not start\n");
        return 1;
    }
    int rc = 0;
    {
        Receiver receiver;
        NetSubscribe(WM_NET_LOGIN, &receiver);
        NetSubscribe(WM_NET_NOTIFY, &receiver);
        // The login session's surroundings: no login window; the link is the network layer.
        FakeHost host;
        host.keepSessionEvents = false;
        host.send = [](const uint8_t *d, std::size_t n) { return NetSendUdp(d, n); };
        host.sendReply = NetSendUdpReply;
        host.sleep = [](int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); };
        CZoxLoginCache cache;
        ST_ZOX_LOGIN_SETTINGS settings;
        settings.videoEnabled = true;
        settings.hbIntervalMs = 0;
        CLoginSession session(host, &cache, settings);
        host.Watch(session);
        receiver.session = &session;
        session.SetInitialised(true);
        const auto l0 = Clock::now();
        session.OnBtnOkClick();
        if (!PumpUntil([&] { return session.GetLoginState() == kLoginRunning; }, std::chrono::seconds(900))) {
            std::fprintf(stderr, "login did not complete (state %u)\n", unsigned(session.GetLoginState()));
            rc = 1;
        } else {
            std::printf("login: %.1f s\n", std::chrono::duration<double>(Clock::now() - l0).count());
            TZoxDataModuleListCache lists(cache.Module());
            TMainForm form;
            form.Core().SetListCache(&lists);
            form.ReloadLists();
            ShowForm(form);
            RunFor(500);
            if (idleMode) {
                RunFor(idleSeconds * 1000);
                std::printf("idle: %d users, %d groups: RSS %.1f MiB, PSS %.1f MiB\n", users, groupCount, RssMiB(),
                            PssMiB());
            }
            PaintWatch watch;
            app.installEventFilter(&watch);
            std::unique_ptr<zoxbench::CXClicker> x11;
            if (OnDisplay())
                x11 = std::make_unique<zoxbench::CXClicker>();

            if (!idleMode) {
            std::printf("window %dx%d\n", form.width(), form.height());
            // The console idle (no group shown): what the refresh's figure is set against.
            const double idle0 = ProcessCpuSeconds();
            const double idleSrv0 = OtherCpuSeconds(serverPid);
            QElapsedTimer idleWall;
            idleWall.start();
            RunFor(refreshSeconds * 1000);
            const double idleElapsed = idleWall.elapsed() / 1000.0;
            const double idleCpu = ProcessCpuSeconds() - idle0;
            const double idleSrv = OtherCpuSeconds(serverPid) - idleSrv0;

            // The read of the directory's rows alone, against what a click reads: the
            // number of rows and the first page (the rows of a full screen and the margin).
            std::vector<double> reads, pageReads;
            for (int i = 0; i < 5; ++i) {
                std::vector<UserTileData> rows;
                const auto r0 = Clock::now();
                ReadUserTiles(lists, zox::mainwnd::kGroupTypeAllUsers, zox::mainwnd::kGroupIdAllUsers, rows);
                reads.push_back(std::chrono::duration<double, std::milli>(Clock::now() - r0).count());
                CUserListModel page;
                const auto p0 = Clock::now();
                page.Open(lists, zox::mainwnd::UserListSource::AllUsers, 0);
                page.Load(0, 40);
                pageReads.push_back(std::chrono::duration<double, std::milli>(Clock::now() - p0).count());
            }
            // The same for the small group, against the plain list's read of all its rows.
            std::vector<double> groupReads, groupPageReads;
            for (int i = 0; i < 9; ++i) {
                std::vector<UserTileData> rows;
                const auto r0 = Clock::now();
                ReadUserTiles(lists, zox::mainwnd::kGroupTypeServer, 1, rows);
                groupReads.push_back(std::chrono::duration<double, std::milli>(Clock::now() - r0).count());
                CUserListModel page;
                const auto p0 = Clock::now();
                page.Open(lists, zox::mainwnd::UserListSource::GroupMembers, 1, 40 + CUserListModel::kPageMargin);
                groupPageReads.push_back(std::chrono::duration<double, std::milli>(Clock::now() - p0).count());
            }

            const int groupRows = form.Lists().GroupRowCount();
            const std::string heapBefore = HeapMiB();
            std::string heapAll;
            const double rssBefore = RssMiB();
            double rssAll = 0, rssEnd = 0;
            int allRows = 0, smallRows = 0;
            // The plain lists: the same screen, the console's list areas, "All user" and
            // the same small group (group 1 has a few hundred members).
            const auto areaOf = [&form](QWidget *w) { return QRect(w->mapTo(&form, QPoint(0, 0)), w->size()); };
            PlainLists plain(lists,
                             {{"All user", zox::mainwnd::kGroupTypeAllUsers, zox::mainwnd::kGroupIdAllUsers},
                              {"Group 1", zox::mainwnd::kGroupTypeServer, 1}},
                             areaOf(form.c_pPanelGroupHost), areaOf(form.c_pPanelUserHost));
            plain.setGeometry(form.geometry());
            plain.show();
            form.raise();
            form.activateWindow();
            RunFor(300);
            Clicker clicker{x11.get()};
            const auto consoleClick = [&](int type, int id) -> std::function<void()> {
                TGroupCellCtrl *tile = GroupTile(form, type, id);
                if (!tile)
                    return {};
                return clicker.Aim(tile, tile->rect().center(), [tile] { tile->OnClickHandler(tile); });
            };
            const auto plainClick = [&](int row) -> std::function<void()> {
                QListView &view = plain.GroupView();
                const QModelIndex index = view.model()->index(row, 0);
                return clicker.Aim(view.viewport(), view.visualRect(index).center(), [&plain, row] {
                    plain.ShowGroup(row);
                });
            };
            const auto onTop = [](QWidget &w) {
                w.raise();
                w.activateWindow();
                RunFor(300);
            };
            // Round 0 takes the pictures of the lists at rest that the timed rounds wait
            // for, and walks the whole directory once (memory figures).
            QImage restAll, restSmall, plainAll, plainSmall;
            std::vector<double> toAll, toSmall, plainToAll, plainToSmall;
            int missed = 0;
            const auto timed = [&missed](std::vector<double> &into, double ms) {
                if (ms < 0)
                    ++missed;
                else
                    into.push_back(ms);
            };
            for (int r = 0; r <= rounds && groupRows > 2; ++r) {
                onTop(form);
                auto click = consoleClick(zox::mainwnd::kGroupTypeAllUsers, zox::mainwnd::kGroupIdAllUsers);
                if (!click)
                    break;
                const double all = ClickToPaint(click, form.c_pPanelUserHost, watch, restAll);
                allRows = form.Lists().UserRowCount();
                rssAll = std::max(rssAll, RssMiB());
                RunFor(300);
                if (r == 0) {
                    heapAll = HeapMiB();
                    if (OnDisplay())
                        restAll = ServerPixels(form.c_pPanelUserHost);
                    // Through the whole directory, a page at a time, then back to the top.
                    if (form.Lists().UserScrollBar()) {
                        for (int i = 0; i < 200; ++i)
                            form.Lists().UserScrollBar()->ScrollPageDown();
                        QCoreApplication::processEvents();
                        rssEnd = RssMiB();
                    }
                } else {
                    timed(toAll, all);
                }
                click = consoleClick(zox::mainwnd::kGroupTypeServer, 1);
                if (!click)
                    break;
                const double small = ClickToPaint(click, form.c_pPanelUserHost, watch, restSmall);
                smallRows = form.Lists().UserRowCount();
                RunFor(300);
                if (r == 0 && OnDisplay())
                    restSmall = ServerPixels(form.c_pPanelUserHost);
                if (r > 0)
                    timed(toSmall, small);

                // The plain lists, with the console's refresh off meanwhile (its next
                // click turns it on again).
                form.EnableUpdateTimer(false);
                onTop(plain);
                const double pAll = ClickToPaint(plainClick(0), plain.UserArea(), watch, plainAll);
                RunFor(300);
                if (r == 0 && OnDisplay())
                    plainAll = ServerPixels(plain.UserArea());
                if (r > 0)
                    timed(plainToAll, pAll);
                const double pSmall = ClickToPaint(plainClick(1), plain.UserArea(), watch, plainSmall);
                RunFor(300);
                if (r == 0 && OnDisplay())
                    plainSmall = ServerPixels(plain.UserArea());
                if (r > 0)
                    timed(plainToSmall, pSmall);
            }
            onTop(form);
            const double rssSmall = RssMiB();
            const std::string heapSmall = HeapMiB();

            // The operate bar's refresh alone (each click runs one), on the small group and
            // on "All user".
            const auto barRefresh = [&form](int type, int id) {
                form.SelectGroupCell(type, id);
                RunFor(100);
                std::vector<double> v;
                for (int i = 0; i < 21; ++i) {
                    const auto b0 = Clock::now();
                    form.UpdateOperateButtons();
                    v.push_back(std::chrono::duration<double, std::milli>(Clock::now() - b0).count());
                }
                return Median(v);
            };
            const double barSmall = barRefresh(zox::mainwnd::kGroupTypeServer, 1);
            const double barAll = barRefresh(zox::mainwnd::kGroupTypeAllUsers, zox::mainwnd::kGroupIdAllUsers);

            // The refresh with the whole directory selected, scrolled to the middle.
            form.SelectGroupCell(zox::mainwnd::kGroupTypeAllUsers, zox::mainwnd::kGroupIdAllUsers);
            if (form.Lists().UserScrollBar())
                form.Lists().UserScrollBar()->ResetViewport(kUsers / 4);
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

            const auto figure = [](const std::vector<double> &v) {
                char text[96];
                if (v.empty())
                    return std::string("no round");
                std::snprintf(text, sizeof text, "median %.1f ms (%.1f-%.1f)", Median(v),
                              *std::min_element(v.begin(), v.end()), *std::max_element(v.begin(), v.end()));
                return std::string(text);
            };
            std::printf("clicks: %s; %zu timed rounds, %d clicks not painted within 10 s\n",
                        !OnDisplay() ? "the tiles' handlers (offscreen)"
                        : x11 && x11->Ready() ? "through the X server (XTest)"
                                              : ("the tiles' handlers, " + (x11 ? x11->Why() : std::string())).c_str(),
                        toAll.size(), missed);
            std::printf("click on \"All user\" (%d rows) to the painted list: console %s; QListView %s\n", allRows,
                        figure(toAll).c_str(), figure(plainToAll).c_str());
            std::printf("back to a small group (%d rows) to the painted list: console %s; QListView %s\n", smallRows,
                        figure(toSmall).c_str(), figure(plainToSmall).c_str());
            std::printf("rounds (console all/small, QListView all/small):");
            for (std::size_t i = 0; i < toAll.size() && i < toSmall.size(); ++i)
                std::printf(" %.1f/%.1f", toAll[i], toSmall[i]);
            std::printf(";");
            for (std::size_t i = 0; i < plainToAll.size() && i < plainToSmall.size(); ++i)
                std::printf(" %.1f/%.1f", plainToAll[i], plainToSmall[i]);
            std::printf(" ms; QListView rows %d\n", plain.Rows());
            std::printf("the operate bar's refresh alone: median %.2f ms on the small group, %.2f ms on \"All user\"\n",
                        barSmall, barAll);
            std::printf("read of the %d rows alone: median %.1f ms; the click's reads (count and first page): "
                        "median %.2f ms\n",
                        allRows, Median(reads), Median(pageReads));
            std::printf("the small group: the plain list's read of its rows median %.2f ms; the click's read "
                        "(count and first page) median %.2f ms\n",
                        Median(groupReads), Median(groupPageReads));
            std::printf("idle over %.1f s (no group shown): console %.2f %% of one core, database server %.2f %%\n",
                        idleElapsed, 100.0 * idleCpu / idleElapsed, 100.0 * idleSrv / idleElapsed);
            std::printf("running over %.1f s with all %d users selected: console %.2f %% of one core, "
                        "database server %.2f %%, together %.2f %%; above idle: %.2f %%\n",
                        elapsed, form.Lists().UserRowCount(), 100.0 * cpu / elapsed, 100.0 * srv / elapsed,
                        100.0 * (cpu + srv) / elapsed,
                        100.0 * ((cpu + srv) / elapsed - (idleCpu + idleSrv) / idleElapsed));
            std::printf("one refresh timed alone (%d in a row): console %.3f ms, database server %.3f ms of CPU; "
                        "at two a second %.3f %% of one core\n",
                        reps, perRefreshMs, perRefreshSrvMs, (perRefreshMs + perRefreshSrvMs) * 2 / 10.0);
            std::printf("resident memory: %.1f MiB before the first click, %.1f MiB with all users shown, "
                        "%.1f MiB after scrolling to the end, %.1f MiB on a small group, %.1f MiB after the refresh "
                        "(all users shown); all users minus small group: %+.1f MiB\n",
                        rssBefore, rssAll, rssEnd, rssSmall, rssAfter, rssAll - rssSmall);
            std::printf("before the first click: %s; all users shown: %s; on the small group: %s\n",
                        heapBefore.c_str(), heapAll.c_str(), heapSmall.c_str());
            app.removeEventFilter(&watch);
            }
        }
        session.SendRegister(1);
        receiver.session = nullptr;
    }
    NetStop();
    server.Stop();
    if (!idleMode && rc == 0) {
        // Idle with a small directory: 20 groups against 2,000 (each run a process of its own).
        std::printf("idle with 40 users, 20 groups:    %s\n", IdleRun(40, 20).c_str());
        std::printf("idle with 40 users, 2,000 groups: %s\n", IdleRun(40, 2000).c_str());
    }
    return rc;
}
