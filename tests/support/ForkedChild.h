#pragma once
// Runs a test's steps in a child made by fork(2), for what a forked child of a threaded
// process must survive (a lock held at the fork by a thread the child lacks).
//
//   const ForkedChildEnd end = RunInForkedChild([] { return IsLogOpen() ? 1 : 0; });
//   ASSERT_TRUE(end.exited) << "the child hung (signal " << end.signal << ")";
//   EXPECT_EQ(end.code, 0);
#include <sys/wait.h>
#include <unistd.h>

namespace zoxtest {

struct ForkedChildEnd {
    bool exited = false; // by its own _exit, not by a signal
    int code = -1;       // its exit code when it exited
    int signal = 0;      // the signal that ended it otherwise (SIGALRM: it hung)
};

// The child runs `steps` and ends with _exit(their result), so that nothing of the
// parent's (atexit handlers, the test framework's output) runs in it; a child that
// has not ended within `limitSeconds` is ended by SIGALRM. A fork that fails is
// reported as a child ended by signal 0.
template <class Steps> ForkedChildEnd RunInForkedChild(Steps steps, unsigned limitSeconds = 10)
{
    ForkedChildEnd end;
    const pid_t child = ::fork();
    if (child < 0)
        return end;
    if (child == 0) {
        ::alarm(limitSeconds);
        ::_exit(steps());
    }
    int status = 0;
    if (::waitpid(child, &status, 0) != child)
        return end;
    end.exited = WIFEXITED(status);
    end.code = end.exited ? WEXITSTATUS(status) : -1;
    end.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    return end;
}

} // namespace zoxtest
