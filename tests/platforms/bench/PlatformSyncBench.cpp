// The vehicle platform's sync with a large fleet, as the window's thread lives it: a
// fake vehicle platform on loopback with 20,000 vehicles (one device each, half of them
// online) and the console's cache of 20,000 dispatch users with the same numbers on
// MariaDB; the link logs in, fetches the vehicles and their device states, and the
// login's vehicle step has them reach the users. Meanwhile a probe thread clicks a
// button of the window every 25 ms and a 1-second timer stands for the heartbeat.
//
//   platform_sync_bench [rounds] [connection string]
// Prints per round and as medians: the sync (link created -> vehicle users typed and
// stated in the database), the longest and the 99th-percentile time a click waited for
// the window, and the latest heartbeat tick. Without a connection string it starts a
// private MariaDB of its own with the server's default durability (every commit flushed,
// as the README's database runs). Left out: the login's other steps and the main
// window's painting of the changed users.
#include "core/NetTcpServiceForm.h"
#include "core/ZoxDataModule.h"
#include "core/ZoxLoginCache.h"
#include "host/MessageNumbers.h"
#include "platforms/CmsDataModule.h"
#include "tests/support/FakePlatforms.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestDatabase.h"
#include "tests/support/UiApp.h"

#include <QElapsedTimer>
#include <QMouseEvent>
#include <QPointingDevice>
#include <QPushButton>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <vector>

using namespace zoxtest;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kVehicles = 20000;
constexpr int kHeartbeatMs = 1000;
constexpr int kClickEveryMs = 25;

std::string Number(int i) { return std::to_string(700000 + i); }

// A message of the link, delivered on the window's thread.
class MessageEvent : public QEvent {
public:
    explicit MessageEvent(uint32_t m) : QEvent(QEvent::User), message(m) {}
    uint32_t message;
};

class Receiver : public QObject {
public:
    std::function<void(uint32_t)> onMessage;

protected:
    void customEvent(QEvent *e) override
    {
        if (e->type() == QEvent::User && onMessage)
            onMessage(static_cast<MessageEvent *>(e)->message);
    }
};

struct Round {
    double syncSeconds = -1;
    double clickMaxMs = 0, clickP99Ms = 0;
    double heartbeatLateMaxMs = 0;
    int clicks = 0, heartbeats = 0;
    long long typed = 0, online = 0;
};

Round RunRound(const std::string &connection, FakeCmsPlatform &platform, TempDir &dir)
{
    Round out;
    TNetTcpServiceForm service(connection);
    if (service.ConnectDatabase() != 0) {
        std::fprintf(stderr, "database connection failed\n");
        return out;
    }
    CZoxLoginCache cache(&service);
    TZoxDataModule &dm = cache.Module();
    dm.ClearAll();
    ExecSql(connection, "DELETE FROM cms_company");
    ExecSql(connection, "DELETE FROM cms_vehicle");
    std::vector<ST_ZOX_SYSTEM_USER> users;
    for (int i = 0; i < kVehicles; ++i) {
        ST_ZOX_SYSTEM_USER u;
        u.userNumber = Number(i);
        u.displayName = "Truck " + std::to_string(i);
        u.regState = 1;
        u.priority = 2;
        users.push_back(std::move(u));
    }
    if (dm.InsertSystemUsers(std::move(users)) != 0) {
        std::fprintf(stderr, "users not stored\n");
        return out;
    }

    // The window: a button the probe clicks, and the heartbeat timer.
    QPushButton button("probe");
    button.show();
    std::mutex lock;
    std::vector<double> clickMs;
    std::atomic<long long> postedAt{0}; // ns since epoch of the click waiting, 0 when none
    QObject::connect(&button, &QPushButton::clicked, [&] {
        const long long posted = postedAt.exchange(0);
        if (posted == 0)
            return;
        const double ms = double(Clock::now().time_since_epoch().count() - posted) / 1e6;
        std::lock_guard<std::mutex> g(lock);
        clickMs.push_back(ms);
    });
    QTimer heartbeat;
    heartbeat.setTimerType(Qt::PreciseTimer);
    heartbeat.setInterval(kHeartbeatMs);
    auto heartbeatStart = Clock::now();
    QObject::connect(&heartbeat, &QTimer::timeout, [&] {
        ++out.heartbeats;
        const double due = double(out.heartbeats) * kHeartbeatMs;
        const double at = std::chrono::duration<double, std::milli>(Clock::now() - heartbeatStart).count();
        out.heartbeatLateMaxMs = std::max(out.heartbeatLateMaxMs, at - due);
    });

    // The probe only posts; the press and release are made and sent on the window's thread
    // when the posted call is taken. A mouse event made on the probe's thread would touch
    // the pointing device's table of active points beside the window's thread (that
    // table is not guarded) and corrupt the heap within a few rounds.
    auto click = [&button] {
        const QPointF at(5, 5);
        const QPointingDevice *mouse = QPointingDevice::primaryPointingDevice();
        QMouseEvent press(QEvent::MouseButtonPress, at, at, at, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier,
                          mouse);
        QCoreApplication::sendEvent(&button, &press);
        QMouseEvent release(QEvent::MouseButtonRelease, at, at, at, Qt::LeftButton, Qt::NoButton, Qt::NoModifier,
                            mouse);
        QCoreApplication::sendEvent(&button, &release);
    };
    std::atomic<bool> probing{true};
    std::thread probe([&] {
        while (probing.load()) {
            if (postedAt.load() == 0) {
                postedAt.store(Clock::now().time_since_epoch().count());
                QMetaObject::invokeMethod(&button, click, Qt::QueuedConnection);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(kClickEveryMs));
        }
    });

    // The link, its messages handled as the login window handles them.
    Receiver receiver;
    ST_PLATFORM_LINK_ENV env;
    dir.write("cmsserver.ini", "[WebServer]\nweburl=" + platform.server.Url() + "\n[MediaServer]\nip=127.0.0.1\n");
    env.configPath = (dir.path() / "cmsserver.ini").string();
    env.notify = [&receiver](uint32_t m) { QCoreApplication::postEvent(&receiver, new MessageEvent(m)); };
    env.cache = [&dm] { return &dm; };
    env.databaseConnection = connection;
    bool usersWritten = false, statesApplied = false;
    std::unique_ptr<TCMSDataModule> link;
    receiver.onMessage = [&](uint32_t m) {
        if (m == WM_CMS_VEHICLES_READY && !usersWritten)
            usersWritten = link->SyncToDatabase() == 0; // the login's vehicle step
        else if (m == WM_CMS_STATUS_READY)
            link->ApplyDeviceStatus(), statesApplied = true;
    };
    const auto start = Clock::now();
    heartbeatStart = start;
    heartbeat.start();
    link = std::make_unique<TCMSDataModule>(env);
    const auto limit = start + std::chrono::seconds(120);
    while (!(usersWritten && statesApplied && dm.KeptUserStates() == 0) && Clock::now() < limit)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    if (usersWritten && statesApplied && dm.KeptUserStates() == 0)
        out.syncSeconds = std::chrono::duration<double>(Clock::now() - start).count();
    // A little longer, so that a hold right at the end is seen too.
    const auto tail = Clock::now() + std::chrono::milliseconds(300);
    while (Clock::now() < tail)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    probing.store(false);
    probe.join();
    heartbeat.stop();
    link.reset();
    {
        std::lock_guard<std::mutex> g(lock);
        std::sort(clickMs.begin(), clickMs.end());
        out.clicks = int(clickMs.size());
        if (!clickMs.empty()) {
            out.clickMaxMs = clickMs.back();
            out.clickP99Ms = clickMs[std::min(clickMs.size() - 1, clickMs.size() * 99 / 100)];
        }
    }
    out.typed = QueryNumber(connection, "SELECT COUNT(*) FROM zox_system_user WHERE userType=1");
    out.online = QueryNumber(connection, "SELECT COUNT(*) FROM zox_system_user WHERE regState=1");
    return out;
}

double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

} // namespace

int main(int argc, char **argv)
{
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    std::unique_ptr<PrivateMariaDb> privateDb;
    std::string connection;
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
    uiApp();
    FakeCmsPlatform platform;
    platform.With([](FakeCmsData &d) {
        for (int c = 1; c <= 200; ++c)
            d.companies.push_back({c, c > 10 ? (c % 10) + 1 : 0, "Company " + std::to_string(c)});
        for (int i = 0; i < kVehicles; ++i)
            d.vehicles.push_back({i + 1, (i % 200) + 1, Number(i), {{"D" + std::to_string(i), 4, "1,2,3,4", i % 2}}});
    });
    if (!platform.server.Start()) {
        std::fprintf(stderr, "fake vehicle platform did not start\n");
        return 1;
    }
    TempDir dir;
    std::printf("platform_sync_bench: %d vehicles and dispatch users, a click every %d ms, heartbeat every %d ms\n",
                kVehicles, kClickEveryMs, kHeartbeatMs);
    std::vector<double> sync, clickMax, clickP99, hbLate;
    for (int r = 1; r <= rounds; ++r) {
        const Round o = RunRound(connection, platform, dir);
        std::printf("round %d: sync %.2f s; clicks %d, longest wait %.1f ms, p99 %.1f ms; heartbeats %d, latest "
                    "%.1f ms late; %lld vehicle users, %lld online\n",
                    r, o.syncSeconds, o.clicks, o.clickMaxMs, o.clickP99Ms, o.heartbeats, o.heartbeatLateMaxMs,
                    o.typed, o.online);
        std::fflush(stdout);
        sync.push_back(o.syncSeconds);
        clickMax.push_back(o.clickMaxMs);
        clickP99.push_back(o.clickP99Ms);
        hbLate.push_back(o.heartbeatLateMaxMs);
    }
    std::printf("median of %d rounds: sync %.2f s; longest click wait %.1f ms (p99 %.1f ms); latest heartbeat %.1f ms "
                "late\n",
                rounds, Median(sync), Median(clickMax), Median(clickP99), Median(hbLate));
    return 0;
}
