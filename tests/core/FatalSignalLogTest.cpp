// A console that dies of a fatal signal leaves a last log line with the signal and a
// backtrace, and still ends by that signal. Each case runs in a child process.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "core/FatalSignalLog.h"
#include "core/Log.h"
#include "tests/support/TempDir.h"

namespace {

[[noreturn]] void dieOf(int sig)
{
    switch (sig) {
    case SIGSEGV: {
        // A real fault, not only a raised signal: a write to a page without access (a
        // null pointer would be caught first by the undefined-behaviour sanitizer).
        void *page = ::mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        *static_cast<volatile int *>(page) = 1;
        break;
    }
    case SIGABRT:
        std::abort();
    default:
        break;
    }
    ::raise(sig);
    ::_exit(3); // not reached
}

} // namespace

TEST(FatalSignalLog, LastLineNamesTheSignalAndTheProcessEndsByIt)
{
    struct Case {
        int signal;
        const char *line;
    } cases[] = {
        {SIGSEGV, "fatal: signal 11 (SIGSEGV) received, backtrace:\n"},
        {SIGABRT, "fatal: signal 6 (SIGABRT) received, backtrace:\n"},
        {SIGBUS, "fatal: signal 7 (SIGBUS) received, backtrace:\n"},
        {SIGFPE, "fatal: signal 8 (SIGFPE) received, backtrace:\n"},
        {SIGILL, "fatal: signal 4 (SIGILL) received, backtrace:\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(FatalSignalName(c.signal));
        zoxtest::TempDir dir;
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // No core file from the test.
            rlimit none {0, 0};
            ::setrlimit(RLIMIT_CORE, &none);
            if (::chdir(dir.path().c_str()) != 0)
                ::_exit(2);
            OpenLogAtStart("V-test");
            WriteLog("before the fault");
            dieOf(c.signal);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
        // The sanitizer's own handler, restored and raised again, reports and exits.
        EXPECT_FALSE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
#else
        ASSERT_TRUE(WIFSIGNALED(status)) << "status " << status;
        EXPECT_EQ(WTERMSIG(status), c.signal);
#endif
        const std::string log = dir.read("log/log.txt");
        const std::size_t before = log.find(">>before the fault\n");
        const std::size_t fatal = log.find(c.line);
        ASSERT_NE(before, std::string::npos) << log;
        ASSERT_NE(fatal, std::string::npos) << log;
        EXPECT_LT(before, fatal);
        // The line carries the log's time stamp, "YYYY/MM/DD hh:mm:ss>>".
        const std::size_t lineStart = log.rfind('\n', fatal) + 1;
        EXPECT_EQ(fatal - lineStart, 21u) << log.substr(lineStart, 40);
        EXPECT_EQ(log.substr(lineStart, 2), "20");
        // At least a few frames follow, one a line.
        const std::string trace = log.substr(fatal + std::string(c.line).size());
        EXPECT_GE(std::count(trace.begin(), trace.end(), '\n'), 3) << trace;
    }
}

// Lines still queued for the log's writer when the fault comes are written before the
// fatal line, each once and in order, while other threads go on logging meanwhile.
TEST(FatalSignalLog, EveryQueuedLineComesBeforeTheFatalLine)
{
    constexpr int kLines = 30000, kThreads = 3;
    zoxtest::TempDir dir;
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        rlimit none {0, 0};
        ::setrlimit(RLIMIT_CORE, &none);
        if (::chdir(dir.path().c_str()) != 0)
            ::_exit(2);
        OpenLogAtStart("V-test");
        for (int t = 0; t < kThreads; ++t)
            std::thread([t] {
                for (int i = 0;; ++i) {
                    WriteLog("other %d line %d", t, i);
                    std::this_thread::sleep_for(std::chrono::microseconds(50)); // not a flood
                }
            }).detach();
        for (int i = 0; i < kLines; ++i)
            WriteLog("main line %d", i);
        dieOf(SIGSEGV);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    const std::string log = dir.read("log/log.txt");
    const std::size_t fatal = log.find("fatal: signal 11 (SIGSEGV) received, backtrace:\n");
    ASSERT_NE(fatal, std::string::npos) << log.substr(log.size() > 2000 ? log.size() - 2000 : 0);
    std::istringstream lines(log.substr(0, fatal));
    int nextMain = 0;
    std::vector<int> nextOther(kThreads, 0);
    for (std::string line; std::getline(lines, line);) {
        if (line.size() < 21)
            continue; // the start of the fatal line
        int t = 0, i = 0;
        if (std::sscanf(line.c_str() + 21, "main line %d", &i) == 1) {
            ASSERT_EQ(i, nextMain) << "each main line once and in order";
            ++nextMain;
        } else if (std::sscanf(line.c_str() + 21, "other %d line %d", &t, &i) == 2) {
            ASSERT_EQ(i, nextOther[std::size_t(t)]) << line; // no gap, no repeat
            ++nextOther[std::size_t(t)];
        }
    }
    EXPECT_EQ(nextMain, kLines);
}

// Once a fatal signal has taken the log over, the file stays open for the handler's
// lines whatever else runs meanwhile: a close of the log on another thread (the exit's)
// does not close the descriptor the handler writes to, and the queued lines are there.
TEST(FatalSignalLog, TheLogStaysOpenForTheHandlerOnceItTookTheFileOver)
{
    zoxtest::TempDir dir;
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (::chdir(dir.path().c_str()) != 0)
            ::_exit(2);
        OpenLogAtStart("V-test");
        WriteLog("queued before the fault");
        const int fd = WriteQueuedLogLinesAtFatalSignal();
        if (fd < 0)
            ::_exit(3);
        CloseLogFile();
        if (::fcntl(fd, F_GETFD) < 0)
            ::_exit(4); // closed under the handler
        const char line[] = "the handler's line\n";
        WriteAllSignalSafe(fd, line, sizeof line - 1);
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "3: no descriptor handed over, 4: closed under the handler";
    const std::string log = dir.read("log/log.txt");
    const std::size_t queued = log.find(">>queued before the fault\n");
    ASSERT_NE(queued, std::string::npos) << log;
    EXPECT_EQ(log.find(">>queued before the fault\n", queued + 1), std::string::npos) << "written twice: " << log;
    EXPECT_NE(log.find("the handler's line\n", queued), std::string::npos) << log;
}
