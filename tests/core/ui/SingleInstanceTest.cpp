// A second start of the program ends the first (the built executable, offscreen).
#include "core/ProcessUtils.h"
#include "tests/support/FakeDispatchServer.h"
#include "tests/support/ServedLogin.h"
#include "tests/support/TempDir.h"
#include "tests/support/UiApp.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QProcessEnvironment>
#include <QThread>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <sched.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace zoxtest;

namespace {

QApplication &App()
{
    return zoxtest::uiApp();
}

bool WaitUntil(const std::function<bool()> &cond, int ms)
{
    QElapsedTimer t;
    t.start();
    while (!cond() && t.elapsed() < ms)
        QThread::msleep(20);
    return cond();
}

// The display the tests' consoles are started on: one of this test program's own, so
// that they end no console they did not start (a developer's, another test run's).
// They draw offscreen and never open it.
QString TestDisplay()
{
    return QStringLiteral(":%1").arg(20000 + int(getpid() % 20000));
}

// Where the tests' consoles run: this process's place, on the tests' display.
ST_PROCESS_PLACE ConsolePlace()
{
    ST_PROCESS_PLACE place;
    EXPECT_TRUE(ProcessPlace(0, place));
    place.display = TestDisplay().toStdString();
    place.waylandDisplay.clear();
    return place;
}

// Starts the console in the folder; with a launcher's words, through that launcher.
void StartConsole(QProcess &p, const TempDir &dir, const QStringList &launcher = {})
{
    const QString console = QString::fromUtf8(ZOX_BINARY_DIR "/bin/ZoxClient");
    if (launcher.isEmpty()) {
        p.setProgram(console);
    } else {
        p.setProgram(launcher.front());
        p.setArguments(launcher.mid(1) << console);
    }
    p.setWorkingDirectory(QString::fromStdString(dir.path().string()));
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("DISPLAY", TestDisplay());
    env.remove("WAYLAND_DISPLAY");
    p.setProcessEnvironment(env);
    p.setStandardOutputFile(QProcess::nullDevice());
    p.setStandardErrorFile(QProcess::nullDevice());
    // Started as a user starts it, with the default actions of the signals that ask it
    // to end: a console started with one ignored (as this test is, run by a shell in
    // the background) keeps it ignored.
    p.setChildProcessModifier([] {
        for (int sig : {SIGTERM, SIGHUP, SIGINT})
            ::signal(sig, SIG_DFL);
    });
    p.start();
}

std::string ReadFile(const std::filesystem::path &path)
{
    std::ifstream in(path);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

bool AnswersOn3306()
{
    const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a {};
    a.sin_family = AF_INET;
    a.sin_port = htons(3306);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool ok = s >= 0 && ::connect(s, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0;
    if (s >= 0)
        ::close(s);
    return ok;
}

// The database the console itself connects to (zox_client on 127.0.0.1:3306): the one
// that answers there (scripts/db.sh's), or a private one of the test's while it runs.
class ConsoleDatabase {
public:
    ConsoleDatabase()
    {
        if (AnswersOn3306()) {
            m_ready = true;
            return;
        }
        m_command = "bash " ZOX_SOURCE_DIR "/scripts/mariadb-private.sh ";
        m_ready =
            std::system((m_command + "start " + m_dir.path().string() + " 3306 --test >/dev/null 2>&1").c_str()) == 0;
        m_started = true;
    }
    ~ConsoleDatabase()
    {
        if (m_started) {
            [[maybe_unused]] const int rc =
                std::system((m_command + "stop " + m_dir.path().string() + " >/dev/null 2>&1").c_str());
        }
    }
    bool Ready() const { return m_ready; }

private:
    TempDir m_dir;
    std::string m_command;
    bool m_ready = false, m_started = false;
};

// The calling thread, and what it starts (threads, consoles), held to at most two of the
// cores it may run on while this lives: the load below then keeps every core a console
// may use busy with two spinning threads, as on a two-core machine, instead of one per
// core of the machine (on eight cores that burnt four times the processor time for the
// same contention).
class TwoCoresAtMost {
public:
    TwoCoresAtMost()
    {
        m_held = sched_getaffinity(0, sizeof m_before, &m_before) == 0;
        if (!m_held)
            return;
        cpu_set_t two;
        CPU_ZERO(&two);
        for (int cpu = 0, taken = 0; cpu < CPU_SETSIZE && taken < 2; ++cpu)
            if (CPU_ISSET(cpu, &m_before)) {
                CPU_SET(cpu, &two);
                ++taken;
            }
        m_held = sched_setaffinity(0, sizeof two, &two) == 0;
    }
    ~TwoCoresAtMost()
    {
        if (m_held)
            sched_setaffinity(0, sizeof m_before, &m_before);
    }
    TwoCoresAtMost(const TwoCoresAtMost &) = delete;
    TwoCoresAtMost &operator=(const TwoCoresAtMost &) = delete;

private:
    cpu_set_t m_before {};
    bool m_held = false;
};

// Every core this process may run on kept busy while it lives: a spinning thread for
// each (the consoles started meanwhile share those cores).
class BusyCores {
public:
    BusyCores()
    {
        cpu_set_t cores;
        CPU_ZERO(&cores);
        const int n = sched_getaffinity(0, sizeof cores, &cores) == 0 ? std::max(1, CPU_COUNT(&cores))
                                                                      : int(std::max(1u, std::thread::hardware_concurrency()));
        for (int i = 0; i < n; ++i)
            m_threads.emplace_back([this] {
                volatile unsigned long spin = 0;
                while (!m_stop.load(std::memory_order_relaxed))
                    spin = spin + 1;
            });
    }
    ~BusyCores()
    {
        m_stop = true;
        for (std::thread &t : m_threads)
            t.join();
    }

private:
    std::atomic<bool> m_stop {false};
    std::vector<std::thread> m_threads;
};

// On a machine with every core busy, each start of the console ends the one that runs
// and logs in itself: it binds its ports only once its predecessor, every thread of it,
// is gone (a process whose first thread is a zombie may still hold them). The first
// console starts on an idle machine; the load begins before the first second start and
// lasts through the second one (two ends of a logged-in console under load, the second
// of a console that itself started under load). The consoles and the load share two
// cores at most.
TEST(SingleInstance, SecondStartUnderLoadEndsTheFirstAndLogsIn)
{
    App();
    const TwoCoresAtMost cores;
    ConsoleDatabase db;
    ASSERT_TRUE(db.Ready()) << "no database for the console on 127.0.0.1:3306";
    FakeDispatchServer server;
    ASSERT_TRUE(server.Start()) << "127.0.0.2:8888 is taken";
    zoxtest::ServedLogin login(server);
    login.With([](zoxtest::CFakeLoginServer &s) { s.Populate(3, 20, 2); });
    TempDir dir;
    dir.write("data/zoxcfg.ini", "[System]\nServerIpAddr=127.0.0.2\nLocalIpAddr=127.0.0.1\nLocalRegIpAddr=127.0.0.1\n"
                                 "[Security]\nAutoLogin=1\nLoginUsername=8001\nLoginPassword=1234\nHeartbeat=0\n"
                                 "HBInterval=12\n[Debug]\nWriteLogFile=1\n");
    const std::filesystem::path log = dir.path() / "log" / "log.txt";
    const auto loggedIn = [&] { return ReadFile(log).find("login: system info sync complete.") != std::string::npos; };

    std::optional<BusyCores> load;
    constexpr int kSecondStarts = 2;
    std::vector<std::unique_ptr<QProcess>> consoles;
    qint64 beforePid = 0; // the pid of the console before (gone by the time it is read)
    for (int start = 0; start <= kSecondStarts; ++start) {
        SCOPED_TRACE(start);
        if (start == 1)
            load.emplace();
        // Each console writes a log of its own: the one before keeps its file.
        std::error_code ec;
        std::filesystem::rename(log, dir.path() / "log" / ("console-" + std::to_string(start) + ".txt"), ec);
        consoles.push_back(std::make_unique<QProcess>());
        QProcess &console = *consoles.back();
        StartConsole(console, dir);
        ASSERT_TRUE(console.waitForStarted(5000));
        if (start > 0) {
            QProcess &before = *consoles[std::size_t(start - 1)];
            EXPECT_TRUE(before.waitForFinished(30000)) << "the console before still runs";
            EXPECT_EQ(before.exitStatus(), QProcess::CrashExit); // ended from outside
        }
        ASSERT_TRUE(WaitUntil(loggedIn, 60000)) << ReadFile(log);
        const std::string text = ReadFile(log);
        EXPECT_EQ(text.find("udp bind failed"), std::string::npos) << text;
        if (start > 0) {
            const std::string ended =
                "main: the console that ran before (pid " + std::to_string(beforePid) + ") was ended.";
            EXPECT_NE(text.find(ended), std::string::npos) << text;
        }
        beforePid = console.processId();
        EXPECT_EQ(console.state(), QProcess::Running);
        EXPECT_EQ(FindProcessByName(kConsoleExeName, ConsolePlace()), pid_t(console.processId()));
    }
    load.reset();
    // The last one ends as asked, logged out.
    QProcess &last = *consoles.back();
    ASSERT_EQ(kill(pid_t(last.processId()), SIGTERM), 0);
    ASSERT_TRUE(last.waitForFinished(30000));
    EXPECT_EQ(last.exitStatus(), QProcess::NormalExit);
}

TEST(SingleInstance, SecondStartEndsTheFirst)
{
    App();
    TempDir dir;
    dir.write("data/zoxcfg.ini", "[Security]\nAutoLogin=0\n[Debug]\nWriteLogFile=1\n");
    QProcess first, second;
    StartConsole(first, dir);
    ASSERT_TRUE(first.waitForStarted(5000));
    // The first one runs (it waits for the dispatcher, or shows its start-up error).
    ASSERT_TRUE(WaitUntil([&] { return FindProcessByName(kConsoleExeName, ConsolePlace()) == pid_t(first.processId()); }, 5000));
    // Its name shows from the exec on, but it looks for a predecessor only once its entry
    // runs: a second start before that would be ended by the first. The log's first line
    // is written after that look.
    const std::filesystem::path log = dir.path() / "log" / "log.txt";
    ASSERT_TRUE(WaitUntil([&] { std::error_code ec; return std::filesystem::file_size(log, ec) > 0 && !ec; }, 20000));
    QThread::msleep(300);
    EXPECT_EQ(first.state(), QProcess::Running);

    StartConsole(second, dir);
    ASSERT_TRUE(second.waitForStarted(5000));
    // A start on a busy machine can take seconds before it reaches its predecessor.
    EXPECT_TRUE(first.waitForFinished(20000));
    EXPECT_EQ(first.exitStatus(), QProcess::CrashExit); // ended from outside
    QThread::msleep(300);
    EXPECT_EQ(second.state(), QProcess::Running);
    EXPECT_EQ(FindProcessByName(kConsoleExeName, ConsolePlace()), pid_t(second.processId()));
    second.kill();
    EXPECT_TRUE(second.waitForFinished(5000));
}

bool HasFirstLogLine(const std::filesystem::path &log)
{
    std::error_code ec;
    return std::filesystem::file_size(log, ec) > 0 && !ec;
}

// A console in another pid namespace (a container's), of the same user and display, is
// another machine's: a start here leaves it running and says nothing of it.
TEST(SingleInstance, AConsoleInAnotherPidNamespaceIsLeftRunning)
{
    App();
    if (std::system("unshare --pid --fork --mount-proc true >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "this user may not make a pid namespace (unshare --pid needs root or a user namespace)";
    TempDir elsewhereDir, hereDir;
    for (const TempDir *d : {&elsewhereDir, &hereDir})
        d->write("data/zoxcfg.ini", "[Security]\nAutoLogin=0\n[Debug]\nWriteLogFile=1\n");
    QProcess elsewhere, here;
    StartConsole(elsewhere, elsewhereDir, {"unshare", "--pid", "--fork", "--mount-proc", "--kill-child"});
    ASSERT_TRUE(elsewhere.waitForStarted(5000));
    ASSERT_TRUE(WaitUntil([&] { return HasFirstLogLine(elsewhereDir / "log/log.txt"); }, 20000));

    StartConsole(here, hereDir);
    ASSERT_TRUE(here.waitForStarted(5000));
    // Its log's first line comes after its look for a console to end.
    const std::filesystem::path hereLog = hereDir / "log/log.txt";
    ASSERT_TRUE(WaitUntil([&] { return HasFirstLogLine(hereLog); }, 20000));
    EXPECT_EQ(elsewhere.state(), QProcess::Running) << "the console in the other namespace was ended";
    EXPECT_EQ(here.state(), QProcess::Running);
    EXPECT_EQ(ReadFile(hereLog).find("main: the console that ran before"), std::string::npos);
    for (QProcess *p : {&here, &elsewhere}) {
        p->kill();
        EXPECT_TRUE(p->waitForFinished(5000));
    }
}

TEST(SingleInstance, AskedToEndByTheSystemTheConsoleEndsAsItsExitDoes)
{
    App();
    // The signal as soon as the log's first line is there (the console is still
    // starting: no window yet on a loaded machine), or once the windows are up.
    struct Case {
        int sig;
        int afterFirstLineMs;
    };
    for (const Case c : {Case{SIGTERM, 0}, Case{SIGINT, 500}, Case{SIGHUP, 0}}) {
        const int sig = c.sig;
        SCOPED_TRACE(sig);
        TempDir dir;
        dir.write("data/zoxcfg.ini", "[Security]\nAutoLogin=0\n[Debug]\nWriteLogFile=1\n");
        QProcess console;
        StartConsole(console, dir);
        ASSERT_TRUE(console.waitForStarted(5000));
        const std::filesystem::path log = dir.path() / "log" / "log.txt";
        ASSERT_TRUE(WaitUntil([&] { std::error_code ec; return std::filesystem::file_size(log, ec) > 0 && !ec; }, 20000));
        // The handler is there before the log's first line.
        QThread::msleep(c.afterFirstLineMs);
        ASSERT_EQ(kill(pid_t(console.processId()), sig), 0);
        ASSERT_TRUE(console.waitForFinished(20000));
        // Ended by itself, through its own shut-down, not by the signal.
        EXPECT_EQ(console.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(console.exitCode(), 0);
        std::ifstream in(log);
        const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        EXPECT_NE(text.find("main: signal " + std::to_string(sig) + " received, closing the console."), std::string::npos)
            << text;
    }
}

TEST(SingleInstance, NameComparedExactly)
{
    // This test process is not the console: nothing of its name is found, and a
    // name differing in letter case only is not the console's.
    EXPECT_EQ(FindProcessByName("zoxclient"), 0);
    EXPECT_EQ(FindProcessByName("ZOXCLIENT"), 0);
}

} // namespace
