// Finding and ending another process by its executable's file name.
#include "core/ProcessUtils.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <netinet/in.h>
#include <pthread.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char **environ;

using namespace zoxtest;

namespace {

// Whether the process runs the executable with its environment in place. While the
// kernel replaces a process's program, the process already reads as running the new
// executable while its environment still reads empty (the new program's stack is not
// laid out yet); a busy machine stretches that moment, and the process's place read
// in it would be that of a process without a display.
bool RunsExecutable(const std::string &pid, const std::filesystem::path &exe)
{
    std::error_code ec;
    if (std::filesystem::read_symlink("/proc/" + pid + "/exe", ec) != exe)
        return false;
    std::ifstream environment("/proc/" + pid + "/environ");
    return environment.get() != std::ifstream::traits_type::eof();
}

// Runs a copy of /bin/sleep under the given file name; the child's pid.
pid_t RunSleepAs(const TempDir &dir, const std::string &name)
{
    const auto exe = dir.path() / name;
    std::filesystem::copy_file("/bin/sleep", exe);
    const pid_t pid = fork();
    if (pid == 0) {
        execl(exe.c_str(), name.c_str(), "30", static_cast<char *>(nullptr));
        _exit(127);
    }
    // Wait until the child runs the copy.
    for (int i = 0; i < 1000 && !RunsExecutable(std::to_string(pid), exe); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return pid;
}

TEST(ProcessUtils, FindsByExactNameAndKills)
{
    TempDir dir;
    const std::string name = "zoxTestProc" + std::to_string(getpid());
    const pid_t child = RunSleepAs(dir, name);
    ASSERT_GT(child, 0);
    EXPECT_EQ(FindProcessByName(name), child);
    // Letter case counts; a longer or shorter name is another name.
    std::string upper = name;
    upper[0] = 'Z';
    EXPECT_EQ(FindProcessByName(upper), 0);
    EXPECT_EQ(FindProcessByName(name.substr(1)), 0);
    EXPECT_EQ(FindProcessByName(name + "x"), 0);

    EXPECT_TRUE(KillProcess(child, 3000));
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(FindProcessByName(name), 0);
}

TEST(ProcessUtils, OwnProcessIsNeverFound)
{
    std::error_code ec;
    const auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
    ASSERT_FALSE(ec);
    EXPECT_NE(FindProcessByName(self.filename().string()), getpid());
    EXPECT_FALSE(KillProcess(0)); // no process: nothing happens
}

// The pid (in this process's namespace) of a process running the executable, waiting
// up to ten seconds for it to appear; 0 when none does.
pid_t WaitForExecutable(const std::filesystem::path &exe)
{
    for (int i = 0; i < 1000; ++i) {
        for (const auto &entry : std::filesystem::directory_iterator("/proc")) {
            const std::string name = entry.path().filename().string();
            if (name.find_first_not_of("0123456789") != std::string::npos)
                continue;
            if (RunsExecutable(name, exe))
                return pid_t(std::stol(name));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return 0;
}

// A copy of /bin/sleep named `name`, started through the launcher's words (none: at
// once) with this process's environment plus the given variables.
struct Sleeper {
    pid_t child = 0;   // ours to reap
    pid_t sleeper = 0; // the copy itself
};

Sleeper RunSleeper(const TempDir &dir, const std::string &name, const std::vector<std::string> &launcher,
                   const std::vector<std::string> &variables)
{
    const auto exe = dir.path() / name;
    std::filesystem::copy_file("/bin/sleep", exe);
    std::vector<std::string> words = launcher;
    words.push_back(exe.string());
    words.push_back("30");
    std::vector<std::string> environment;
    for (char **e = environ; *e; ++e) {
        const std::string entry = *e;
        const bool replaced = std::any_of(variables.begin(), variables.end(), [&](const std::string &v) {
            return entry.compare(0, v.find('=') + 1, v, 0, v.find('=') + 1) == 0;
        });
        if (!replaced)
            environment.push_back(entry);
    }
    environment.insert(environment.end(), variables.begin(), variables.end());
    std::vector<char *> argv, envp;
    for (std::string &w : words)
        argv.push_back(w.data());
    argv.push_back(nullptr);
    for (std::string &v : environment)
        envp.push_back(v.data());
    envp.push_back(nullptr);
    Sleeper s;
    s.child = fork();
    if (s.child == 0) {
        ::execvpe(argv[0], argv.data(), envp.data());
        _exit(127);
    }
    s.sleeper = WaitForExecutable(exe);
    return s;
}

void EndSleeper(const Sleeper &s)
{
    if (s.sleeper > 0)
        ::kill(s.sleeper, SIGKILL);
    if (s.child > 0) {
        ::kill(s.child, SIGKILL);
        int status = 0;
        ::waitpid(s.child, &status, 0);
    }
}

// Only a process of our own kind is found: one with another display (X or Wayland)
// in its environment is another user's desk, and is left alone.
TEST(ProcessUtils, OnlyAProcessOnTheSameDisplayIsFound)
{
    const char *display = std::getenv("DISPLAY");
    const char *wayland = std::getenv("WAYLAND_DISPLAY");
    const std::string otherDisplay = std::string(display ? display : "") + "7";
    const std::string otherWayland = std::string(wayland ? wayland : "") + "-other";
    struct Case {
        const char *what;
        std::vector<std::string> variables;
        bool found;
    };
    const Case cases[] = {
        {"the same place", {}, true},
        {"another X display", {"DISPLAY=" + otherDisplay}, false},
        {"another Wayland display", {"WAYLAND_DISPLAY=" + otherWayland}, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        // Named after the case's own folder, which no other process, of this test run or
        // another, names a program after (a pid is given again once its process ended,
        // and a copy left by an aborted test sleeps on).
        const std::string name = "zoxPlace-" + dir.path().filename().string();
        const Sleeper s = RunSleeper(dir, name, {}, c.variables);
        ASSERT_GT(s.sleeper, 0);
        EXPECT_EQ(FindProcessByName(name), c.found ? s.sleeper : 0);
        ST_PROCESS_PLACE there;
        ASSERT_TRUE(ProcessPlace(s.sleeper, there));
        EXPECT_EQ(FindProcessByName(name, there), s.sleeper); // found where it is
        EndSleeper(s);
    }
}

// A process in another pid namespace (a container's) is never found from here, even
// of the same user, name and display: a start on the host must not end a console in a
// container.
TEST(ProcessUtils, AProcessInAnotherPidNamespaceIsNotFound)
{
    if (std::system("unshare --pid --fork --mount-proc true >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "this user may not make a pid namespace (unshare --pid needs root or a user namespace)";
    TempDir dir;
    const std::string name = "zoxNsProc" + std::to_string(getpid());
    const Sleeper s = RunSleeper(dir, name, {"unshare", "--pid", "--fork", "--mount-proc", "--kill-child"}, {});
    ASSERT_GT(s.sleeper, 0);
    ST_PROCESS_PLACE here, there;
    ASSERT_TRUE(ProcessPlace(0, here));
    ASSERT_TRUE(ProcessPlace(s.sleeper, there));
    EXPECT_FALSE(here == there);
    EXPECT_EQ(here.display, there.display);
    EXPECT_EQ(FindProcessByName(name), 0);
    EXPECT_EQ(::kill(s.sleeper, 0), 0) << "it still runs";
    EndSleeper(s);
}

char StateOf(pid_t pid)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(in, line);
    const std::size_t close = line.rfind(')');
    return close != std::string::npos && close + 2 < line.size() ? line[close + 2] : '?';
}

// A process whose first thread has ended (a zombie until its parent reaps it) while
// another of its threads still holds a UDP port is not gone: ended, it is gone only
// with that thread, and then its port can be bound at once.
TEST(ProcessUtils, AProcessIsGoneOnlyWithItsLastThread)
{
    int report[2];
    ASSERT_EQ(::pipe(report), 0);
    const pid_t child = fork();
    if (child == 0) {
        const int s = ::socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
        sockaddr_in a {};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof a;
        uint16_t port = 0;
        if (s >= 0 && ::bind(s, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0 &&
            ::getsockname(s, reinterpret_cast<sockaddr *>(&a), &length) == 0)
            port = ntohs(a.sin_port);
        pthread_t holder;
        if (pthread_create(&holder, nullptr, [](void *) -> void * {
                ::sleep(30);
                _exit(0);
            }, nullptr) != 0)
            _exit(1);
        [[maybe_unused]] const ssize_t n = ::write(report[1], &port, sizeof port);
        // This thread alone ends, without unwinding into the test framework.
        ::syscall(SYS_exit, 0);
    }
    ASSERT_GT(child, 0);
    ::close(report[1]);
    uint16_t port = 0;
    ASSERT_EQ(::read(report[0], &port, sizeof port), ssize_t(sizeof port));
    ::close(report[0]);
    ASSERT_NE(port, 0);
    for (int i = 0; i < 300 && StateOf(child) != 'Z'; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_EQ(StateOf(child), 'Z') << "the first thread never ended";

    const uint32_t loopback = htonl(INADDR_LOOPBACK);
    EXPECT_FALSE(WaitUntilUdpPortsFree(loopback, {port}, 100)) << "the port is held";
    EXPECT_TRUE(KillProcess(child, 3000));
    EXPECT_TRUE(WaitUntilUdpPortsFree(loopback, {port}, 0)) << "free once the process is gone";
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFSIGNALED(status));
}

// The restart and the chat program: a process of its own, in the given working folder,
// with its arguments, handed none of this process's descriptors beyond the standard three.
TEST(ProcessUtils, StartedProgramInheritsNoDescriptor)
{
    TempDir dir;
    TempDir work;
    ScopedCwd cwd(dir.path());
    const int passedOn = ::fcntl(2, F_DUPFD, 200); // not close-on-exec: an exec keeps it
    ASSERT_GE(passedOn, 200);
    const std::string out = (dir / "probe.txt").string();
    dir.write("probe.sh", "#!/bin/sh\n[ -e /proc/$$/fd/" + std::to_string(passedOn) +
                              " ] && r=held || r=free\necho \"$r $(pwd) $# $1|$2\" > " + out + ".tmp && mv " + out +
                              ".tmp " + out + "\n");
    std::filesystem::permissions(dir / "probe.sh", std::filesystem::perms::owner_all);

    struct Case {
        std::vector<std::string> arguments;
        std::string folder, expected;
    };
    const std::string here = std::filesystem::current_path().string();
    const Case cases[] = {
        {{}, "", "free " + here + " 0 |\n"},                                              // the restart
        {{"-u", "a b"}, work.path().string(), "free " + work.path().string() + " 2 -u|a b\n"}, // the chat program
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.expected);
        std::filesystem::remove(out);
        ASSERT_TRUE(StartDetachedProcess((dir / "probe.sh").string(), c.arguments, c.folder));
        for (int i = 0; i < 1000 && !dir.exists("probe.txt"); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        ASSERT_TRUE(dir.exists("probe.txt"));
        EXPECT_EQ(dir.read("probe.txt"), c.expected);
    }
    ::close(passedOn);

    // What cannot be started says so.
    EXPECT_FALSE(StartDetachedProcess((dir / "missing").string()));
    EXPECT_FALSE(StartDetachedProcess((dir / "probe.sh").string(), {}, (dir / "no-such-folder").string()));
    dir.write("plain.txt", "not a program\n");
    EXPECT_FALSE(StartDetachedProcess((dir / "plain.txt").string()));
}

} // namespace
