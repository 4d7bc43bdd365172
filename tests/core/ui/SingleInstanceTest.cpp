// A second start of the program ends the first (the built executable, offscreen).
#include "core/ProcessUtils.h"
#include "tests/support/TempDir.h"
#include "tests/support/UiApp.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QProcessEnvironment>
#include <QThread>
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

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

void StartConsole(QProcess &p, const TempDir &dir)
{
    p.setProgram(QString::fromUtf8(ZOX_BINARY_DIR "/bin/ZoxClient"));
    p.setWorkingDirectory(QString::fromStdString(dir.path().string()));
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    p.setProcessEnvironment(env);
    p.setStandardOutputFile(QProcess::nullDevice());
    p.setStandardErrorFile(QProcess::nullDevice());
    p.start();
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
    ASSERT_TRUE(WaitUntil([&] { return FindProcessByName(kConsoleExeName) == pid_t(first.processId()); }, 5000));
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
    EXPECT_EQ(FindProcessByName(kConsoleExeName), pid_t(second.processId()));
    second.kill();
    EXPECT_TRUE(second.waitForFinished(5000));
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
