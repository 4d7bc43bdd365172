#pragma once
// A whole console in a benchmark's process: the login window with the real network
// layer and server-data cache (a private MariaDB with the server's default durability,
// as the README sets it up) and the main window, logged in with AutoLogin against a
// bench server on 127.0.0.2:8888 that lives on a thread of its own.
//
// The bench server answers the login and the heartbeats (CFakeLoginServer), notes when
// each heartbeat request arrived, and hands every other datagram of the console to the
// benchmark's observer with its arrival time. It keeps no datagrams, so the process's
// memory is the console's.
//
// Header-only: it needs the windows, which zox_testsupport does not link.
#include "console/ui/MainBottomStrip.h"
#include "console/ui/MainListPanels.h"
#include "console/ui/MainVideoWall.h"
#include "console/ui/Mainfrm.h"
#include "core/NetTcpServiceForm.h"
#include "core/SessionIdentity.h"
#include "console/ui/ConsoleServices.h"
#include "console/ui/ConsoleWindows.h"
#include "core/ui/Loginfrm.h"
#include "core/ui/SystemMessageBox.h"
#include "tests/support/FakeLoginServer.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestDatabase.h"
#include "tests/support/UiApp.h"

#include <QApplication>
#include <QElapsedTimer>

#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <mutex>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace zoxbench {

using Clock = std::chrono::steady_clock;
using zoxtest::Bytes;
using zoxtest::CFakeLoginServer;

inline double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }
inline double Millis(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

inline uint32_t Be32(const uint8_t *p)
{
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}

// Resident memory of this process in KiB.
inline long RssKiB()
{
    long pages = 0, resident = 0;
    if (FILE *f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2)
            resident = 0;
        std::fclose(f);
    }
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

// Runs the window events until cond holds or ms have passed; whether it holds.
inline bool WaitFor(const std::function<bool()> &cond, int ms)
{
    QElapsedTimer t;
    t.start();
    while (!cond() && t.elapsed() < ms)
        QApplication::processEvents(QEventLoop::AllEvents, 10);
    return cond();
}

inline double Percentile(std::vector<double> v, double p)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    std::size_t i = std::size_t(p * double(v.size() - 1) + 0.5);
    return v[std::min(i, v.size() - 1)];
}

class BenchServer {
public:
    // Every datagram of the console that is not the login's, on the server's thread.
    using Observer = std::function<void(const uint8_t *d, std::size_t n, Clock::time_point at)>;

    bool Start(Observer observer)
    {
        m_observer = std::move(observer);
        m_socket = ::socket(AF_INET, SOCK_DGRAM, 0);
        int size = 8 << 20;
        ::setsockopt(m_socket, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
        ::setsockopt(m_socket, SOL_SOCKET, SO_SNDBUF, &size, sizeof size);
        sockaddr_in a {};
        a.sin_family = AF_INET;
        a.sin_port = htons(8888);
        ::inet_pton(AF_INET, "127.0.0.2", &a.sin_addr);
        if (::bind(m_socket, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0)
            return false;
        m_console.sin_family = AF_INET;
        m_console.sin_port = htons(8888);
        ::inet_pton(AF_INET, "127.0.0.1", &m_console.sin_addr);
        m_thread = std::thread([this] { Run(); });
        return true;
    }
    ~BenchServer()
    {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
        if (m_socket >= 0)
            ::close(m_socket);
    }

    template <class F> auto With(F f)
    {
        std::lock_guard<std::mutex> lock(m_lock);
        return f(m_login);
    }

    // Any thread.
    void Send(const uint8_t *d, std::size_t n)
    {
        while (::sendto(m_socket, d, n, 0, reinterpret_cast<const sockaddr *>(&m_console), sizeof m_console) < 0 &&
               (errno == ENOBUFS || errno == EAGAIN))
            std::this_thread::yield();
    }
    void Send(const Bytes &b) { Send(b.data(), b.size()); }

    std::vector<Clock::time_point> Heartbeats()
    {
        std::lock_guard<std::mutex> lock(m_lock);
        return m_heartbeats;
    }

private:
    void Run()
    {
        uint8_t buf[2048];
        pollfd p {m_socket, POLLIN, 0};
        while (!m_stop) {
            if (::poll(&p, 1, 50) <= 0)
                continue;
            for (;;) {
                ssize_t n = ::recv(m_socket, buf, sizeof buf, MSG_DONTWAIT);
                if (n < 0)
                    break;
                if (n < 8)
                    continue;
                const Clock::time_point at = Clock::now();
                const uint32_t code = Be32(buf + 4);
                const uint8_t family = buf[5];
                if (family == 0x01) {
                    std::vector<Bytes> answers;
                    {
                        std::lock_guard<std::mutex> lock(m_lock);
                        if (code == 0x50010005)
                            m_heartbeats.push_back(at);
                        answers = m_login.Handle(buf, std::size_t(n));
                        m_login.noticeReplies.clear(); // keep no datagrams
                        m_login.unknown.clear();
                    }
                    for (const Bytes &a : answers)
                        Send(a.data(), a.size());
                    continue;
                }
                if (m_observer)
                    m_observer(buf, std::size_t(n), at);
            }
        }
    }

    int m_socket = -1;
    sockaddr_in m_console {};
    std::atomic<bool> m_stop {false};
    std::thread m_thread;
    std::mutex m_lock;
    CFakeLoginServer m_login;                     // guarded by m_lock
    std::vector<Clock::time_point> m_heartbeats;  // guarded by m_lock
    Observer m_observer;
};

// The console: configuration in a scratch folder (its working folder), the windows,
// the login.
class BenchConsole {
public:
    explicit BenchConsole(const std::string &connection)
    {
        SetZoxConnectionString(connection);
        SetSystemMessageBoxHook([](QWidget *, EN_ZOX_MSGBOX, const QString &caption, const QString &text) {
            std::fprintf(stderr, "box: %s: %s\n", caption.toUtf8().constData(), text.toUtf8().constData());
            return kMsgBoxOk;
        });
    }
    ~BenchConsole()
    {
        mainForm.reset();
        form.reset();
        core.reset();
        cwd.reset();
    }

    // Writes the configuration and opens the windows; true once the console runs.
    bool LogIn(const std::string &config, int timeoutMs)
    {
        dir.write("data/zoxcfg.ini", config);
        cwd = std::make_unique<zoxtest::ScopedCwd>(dir.path());
        ST_ZOX_LOGIN_SERVICES services = MakeConsoleServices();
        core = std::make_unique<CLoginCore>(services);
        form = std::make_unique<TLoginForm>(*core);
        if (!form->IsInitialised())
            return false;
        form->OnFormCreate();
        mainForm = std::make_unique<TMainForm>();
        ConnectMainWindowDuties(*core, *mainForm); // the main window starts, and makes its lines, at the login's end
        return WaitFor([&] { return form->IsRunning(); }, timeoutMs);
    }

    zoxtest::TempDir dir;
    std::unique_ptr<zoxtest::ScopedCwd> cwd;
    std::unique_ptr<CLoginCore> core;
    std::unique_ptr<TLoginForm> form;
    std::unique_ptr<TMainForm> mainForm;
};

// The database: the one given, else a private MariaDB of the benchmark's own.
class BenchDatabase {
public:
    BenchDatabase(int argc, char **argv, int index)
    {
        if (argc > index && std::string(argv[index]).find('=') != std::string::npos) {
            m_connection = argv[index];
        } else {
            m_private = std::make_unique<zoxtest::PrivateMariaDb>(true);
            m_connection = m_private->connectionString();
        }
    }
    const std::string &Connection() const { return m_connection; }
    // The private server's process id; 0 for a database that was given.
    int ServerPid() const { return m_private ? m_private->pid() : 0; }

private:
    std::unique_ptr<zoxtest::PrivateMariaDb> m_private;
    std::string m_connection;
};

} // namespace zoxbench
