#include "core/ProcessUtils.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <dirent.h>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char **environ;


namespace {
bool ExeBaseName(pid_t pid, std::string &name)
{
    char path[64];
    snprintf(path, sizeof path, "/proc/%d/exe", static_cast<int>(pid));
    char target[4096];
    const ssize_t n = readlink(path, target, sizeof target - 1);
    if (n <= 0)
        return false;
    target[n] = '\0';
    std::string full(target);
    // A replaced executable reads as "<path> (deleted)".
    static const std::string deleted = " (deleted)";
    if (full.size() > deleted.size() && full.compare(full.size() - deleted.size(), deleted.size(), deleted) == 0)
        full.erase(full.size() - deleted.size());
    const auto slash = full.rfind('/');
    name = slash == std::string::npos ? full : full.substr(slash + 1);
    return true;
}

// Whether anything of the process is left that may still hold its descriptors (its
// sockets, its ports): a process of several threads releases them with its last thread,
// which may end some milliseconds after its first thread became a zombie.
bool IsAlive(pid_t pid)
{
    char path[64];
    snprintf(path, sizeof path, "/proc/%d/stat", static_cast<int>(pid));
    FILE *f = fopen(path, "r");
    if (!f)
        return false; // reaped
    char line[512] = {0};
    const bool read = fgets(line, sizeof line, f) != nullptr;
    fclose(f);
    // "pid (name) state ...": the name may hold blanks and parentheses of its own.
    const char *close = read ? strrchr(line, ')') : nullptr;
    if (!close || close[1] != ' ')
        return false;
    const char state = close[2];
    if (state != 'Z' && state != 'X')
        return true;
    // A zombie: gone once no other thread of it is left.
    snprintf(path, sizeof path, "/proc/%d/task", static_cast<int>(pid));
    DIR *tasks = opendir(path);
    if (!tasks)
        return false;
    int threads = 0;
    while (dirent *e = readdir(tasks))
        if (e->d_name[0] != '.')
            ++threads;
    closedir(tasks);
    return threads > 1;
}
} // namespace

namespace {

// A file of /proc/<pid> (0: this process) read whole, at most `limit` bytes; false when
// it cannot be read.
bool ReadProcFile(pid_t pid, const char *file, std::string &text, std::size_t limit = 256 * 1024)
{
    char path[64];
    if (pid == 0)
        snprintf(path, sizeof path, "/proc/self/%s", file);
    else
        snprintf(path, sizeof path, "/proc/%d/%s", static_cast<int>(pid), file);
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    text.clear();
    char buf[4096];
    bool ok = true;
    while (text.size() < limit) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            ok = false;
        if (n <= 0)
            break;
        text.append(buf, std::size_t(n));
    }
    ::close(fd);
    return ok;
}

// The value of NAME in a NUL-separated environment block; empty when absent.
std::string EnvironmentValue(const std::string &block, const std::string &name)
{
    const std::string key = name + "=";
    std::size_t at = 0;
    while (at < block.size()) {
        std::size_t end = block.find('\0', at);
        if (end == std::string::npos)
            end = block.size();
        if (block.compare(at, key.size(), key) == 0)
            return block.substr(at + key.size(), end - at - key.size());
        at = end + 1;
    }
    return std::string();
}

std::string g_earlierConsoleNote;

} // namespace

bool ProcessPlace(pid_t pid, ST_PROCESS_PLACE &place)
{
    char path[64];
    if (pid == 0)
        snprintf(path, sizeof path, "/proc/self/ns/pid");
    else
        snprintf(path, sizeof path, "/proc/%d/ns/pid", static_cast<int>(pid));
    struct stat ns {};
    if (stat(path, &ns) != 0)
        return false;
    place.pidNamespaceDevice = uint64_t(ns.st_dev);
    place.pidNamespaceInode = uint64_t(ns.st_ino);
    // Without the kernel's login sessions the file is missing: the same for every process.
    std::string session;
    place.session = ReadProcFile(pid, "sessionid", session, 64) ? session : std::string();
    std::string environment;
    if (!ReadProcFile(pid, "environ", environment))
        return false;
    place.display = EnvironmentValue(environment, "DISPLAY");
    place.waylandDisplay = EnvironmentValue(environment, "WAYLAND_DISPLAY");
    return true;
}

pid_t FindProcessByName(const std::string &name)
{
    ST_PROCESS_PLACE here;
    return ProcessPlace(0, here) ? FindProcessByName(name, here) : 0;
}

pid_t FindProcessByName(const std::string &name, const ST_PROCESS_PLACE &place)
{
    DIR *dir = opendir("/proc");
    if (!dir)
        return 0;
    const pid_t self = getpid();
    const uid_t uid = getuid();
    pid_t found = 0;
    while (dirent *e = readdir(dir)) {
        char *end = nullptr;
        const long v = strtol(e->d_name, &end, 10);
        if (!end || *end != '\0' || v <= 0)
            continue;
        const pid_t pid = static_cast<pid_t>(v);
        if (pid == self)
            continue;
        char path[64];
        snprintf(path, sizeof path, "/proc/%d", static_cast<int>(pid));
        struct stat st {};
        if (stat(path, &st) != 0 || st.st_uid != uid)
            continue;
        std::string base;
        ST_PROCESS_PLACE there;
        if (ExeBaseName(pid, base) && base == name && ProcessPlace(pid, there) && there == place && IsAlive(pid)) {
            found = pid;
            break;
        }
    }
    closedir(dir);
    return found;
}

std::string EndEarlierConsole()
{
    g_earlierConsoleNote.clear();
    const pid_t other = FindProcessByName(kConsoleExeName);
    if (other == 0)
        return g_earlierConsoleNote;
    const bool gone = KillProcess(other);
    char line[160];
    snprintf(line, sizeof line, gone ? "main: the console that ran before (pid %d) was ended."
                                     : "main: the console that ran before (pid %d) could not be ended!",
             static_cast<int>(other));
    g_earlierConsoleNote = line;
    fprintf(stderr, "%s\n", line);
    return g_earlierConsoleNote;
}

const std::string &EarlierConsoleNote() { return g_earlierConsoleNote; }

bool KillProcess(pid_t pid, int waitMs)
{
    if (pid <= 0 || kill(pid, SIGKILL) != 0)
        return false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
    while (IsAlive(pid)) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

bool WaitUntilUdpPortsFree(uint32_t address, std::initializer_list<uint16_t> ports, int waitMs)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
    for (uint16_t port : ports) {
        for (;;) {
            // A trial bind as the console's own (no SO_REUSEADDR, which would succeed
            // beside the holder), given back at once.
            const int s = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_UDP);
            if (s < 0)
                return false;
            sockaddr_in local {};
            local.sin_family = AF_INET;
            local.sin_addr.s_addr = address;
            local.sin_port = htons(port);
            const int rc = ::bind(s, reinterpret_cast<sockaddr *>(&local), sizeof local);
            const int error = errno;
            ::close(s);
            // Another failure (an address the machine lacks) is not this wait's to
            // report: the network's start says it.
            if (rc == 0 || error != EADDRINUSE)
                break;
            if (std::chrono::steady_clock::now() >= deadline)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
    return true;
}

namespace {

// Closes every descriptor from `from` on except `keep` (async-signal-safe: runs between
// fork and exec).
void CloseDescriptorsFrom(int from, int keep)
{
#ifdef SYS_close_range
    const bool ranged = keep < from ? syscall(SYS_close_range, from, ~0U, 0) == 0
                                    : (keep == from || syscall(SYS_close_range, from, keep - 1, 0) == 0) &&
                                          syscall(SYS_close_range, keep + 1, ~0U, 0) == 0;
    if (ranged)
        return;
#endif
    for (int fd = from; fd < 65536; ++fd)
        if (fd != keep)
            ::close(fd);
}

// Tells the parent why the start failed, then ends the child.
[[noreturn]] void FailChild(int reportFd)
{
    const int error = errno;
    ssize_t ignored = ::write(reportFd, &error, sizeof error);
    (void)ignored;
    _exit(127);
}

} // namespace

bool StartDetachedProcess(const std::string &path, const std::vector<std::string> &arguments,
                          const std::string &workingFolder)
{
    // Everything the children use is made before the fork: between fork and exec only
    // async-signal-safe calls run (this process has threads).
    std::vector<std::string> texts;
    texts.reserve(arguments.size() + 1);
    texts.push_back(path);
    texts.insert(texts.end(), arguments.begin(), arguments.end());
    std::vector<char *> argv;
    for (std::string &t : texts)
        argv.push_back(t.data());
    argv.push_back(nullptr);
    sigset_t none;
    sigemptyset(&none);

    // The exec's outcome comes back through a close-on-exec pipe: nothing read means the
    // program runs, an errno read means it could not be started.
    int report[2];
    if (::pipe2(report, O_CLOEXEC) != 0)
        return false;
    const pid_t child = ::fork();
    if (child < 0) {
        ::close(report[0]);
        ::close(report[1]);
        return false;
    }
    if (child == 0) {
        // The intermediate child: a session of its own, then the program in a grandchild
        // that init adopts, so this process never has to reap it.
        if (!workingFolder.empty() && ::chdir(workingFolder.c_str()) != 0)
            FailChild(report[1]);
        ::setsid();
        const pid_t program = ::fork();
        if (program < 0)
            FailChild(report[1]);
        if (program > 0)
            _exit(0);
        // The program inherits none of this process's descriptors but the standard three,
        // nor its blocked or ignored signals.
        CloseDescriptorsFrom(3, report[1]);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
        ::signal(SIGPIPE, SIG_DFL);
        ::execve(argv[0], argv.data(), environ);
        FailChild(report[1]);
    }
    ::close(report[1]);
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    int error = 0;
    ssize_t n;
    while ((n = ::read(report[0], &error, sizeof error)) < 0 && errno == EINTR) {
    }
    ::close(report[0]);
    return n == 0;
}
