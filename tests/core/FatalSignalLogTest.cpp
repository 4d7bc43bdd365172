// A console that dies of a fatal signal leaves a last log line with the signal and a
// backtrace, and still ends by that signal. Each case runs in a child process.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <string>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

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
