// The signals by which the system asks the console to end reach the callback on the
// event loop's thread, once each; the default action is back after a handler ran and
// after the object is gone.
#include "host/TerminationSignals.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>
#include <gtest/gtest.h>

#include <csignal>
#include <iterator>
#include <vector>

namespace {

QCoreApplication &App()
{
    static int argc = 1;
    static char name[] = "host_tests";
    static char *argv[] = {name, nullptr};
    static QCoreApplication *app = QCoreApplication::instance() ? nullptr : new QCoreApplication(argc, argv);
    return app ? *app : *QCoreApplication::instance();
}

bool IsDefault(int sig)
{
    struct sigaction now {};
    sigaction(sig, nullptr, &now);
    return now.sa_handler == SIG_DFL;
}

constexpr int kSignals[] = {SIGTERM, SIGHUP, SIGINT};

} // namespace

// Each case starts from the default actions, whatever the process was started with (a
// shell's background job has SIGINT ignored), and gives back what it found.
class TerminationSignals : public ::testing::Test {
protected:
    void SetUp() override
    {
        App();
        struct sigaction byDefault {};
        byDefault.sa_handler = SIG_DFL;
        sigemptyset(&byDefault.sa_mask);
        for (std::size_t i = 0; i < std::size(kSignals); ++i)
            sigaction(kSignals[i], &byDefault, &m_found[i]);
    }
    void TearDown() override
    {
        for (std::size_t i = 0; i < std::size(kSignals); ++i)
            sigaction(kSignals[i], &m_found[i], nullptr);
    }

private:
    struct sigaction m_found[std::size(kSignals)] {};
};

TEST_F(TerminationSignals, EachSignalReachesTheCallbackOnTheLoopThenHasItsDefaultBack)
{
    for (int sig : kSignals) {
        SCOPED_TRACE(sig);
        std::vector<int> received;
        Qt::HANDLE thread = nullptr;
        CTerminationSignals watch([&](int s) {
            received.push_back(s);
            thread = QThread::currentThreadId();
        });
        ASSERT_TRUE(watch.IsInstalled());
        EXPECT_FALSE(IsDefault(sig));
        ASSERT_EQ(raise(sig), 0);
        // Nothing is called from the handler itself.
        EXPECT_TRUE(received.empty());
        QElapsedTimer t;
        t.start();
        while (received.empty() && t.elapsed() < 5000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        EXPECT_EQ(received, std::vector<int>{sig});
        EXPECT_EQ(thread, QThread::currentThreadId());
        // A second one would end the process as without the object.
        EXPECT_TRUE(IsDefault(sig));
    }
}

TEST_F(TerminationSignals, DestroyedObjectLeavesTheDefaultActionsAndASecondOneWaits)
{
    {
        CTerminationSignals first([](int) {});
        ASSERT_TRUE(first.IsInstalled());
        // One object carries the signals at a time.
        CTerminationSignals second([](int) {});
        EXPECT_FALSE(second.IsInstalled());
    }
    for (int sig : kSignals)
        EXPECT_TRUE(IsDefault(sig)) << sig;
    CTerminationSignals again([](int) {});
    EXPECT_TRUE(again.IsInstalled());
}

TEST_F(TerminationSignals, ASignalIgnoredAtStartStaysIgnored)
{
    // As under nohup: a hang-up does not end the console.
    std::signal(SIGHUP, SIG_IGN);
    {
        CTerminationSignals watch([](int) {});
        ASSERT_TRUE(watch.IsInstalled());
        struct sigaction now {};
        sigaction(SIGHUP, nullptr, &now);
        EXPECT_EQ(now.sa_handler, SIG_IGN);
        EXPECT_FALSE(IsDefault(SIGTERM));
    }
    struct sigaction after {};
    sigaction(SIGHUP, nullptr, &after);
    EXPECT_EQ(after.sa_handler, SIG_IGN);
    std::signal(SIGHUP, SIG_DFL);
}
