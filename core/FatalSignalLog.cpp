#include "core/FatalSignalLog.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <ctime>
#include <execinfo.h>
#include <unistd.h>

#include "core/Log.h"

namespace {

constexpr int kSignals[] = {SIGSEGV, SIGABRT, SIGBUS, SIGFPE, SIGILL};
constexpr int kMaxFrames = 64;

struct sigaction g_previous[5];
std::atomic<bool> g_installed {false};
std::atomic<bool> g_inHandler {false};
long g_utcOffset = 0; // seconds east of UTC, taken when the handler is installed
alignas(16) char g_altStack[64 * 1024];

// Appends text to the buffer, never past its end.
void append(char *buf, std::size_t size, std::size_t &len, const char *text)
{
    while (*text && len + 1 < size)
        buf[len++] = *text++;
}

void appendNumber(char *buf, std::size_t size, std::size_t &len, long value, int width)
{
    char digits[24];
    int n = 0;
    unsigned long v = value < 0 ? 0 : static_cast<unsigned long>(value);
    do {
        digits[n++] = char('0' + v % 10);
        v /= 10;
    } while (v && n < int(sizeof digits));
    while (n < width && n < int(sizeof digits))
        digits[n++] = '0';
    while (n > 0 && len + 1 < size)
        buf[len++] = digits[--n];
}

// "YYYY/MM/DD hh:mm:ss>>" of the log, computed without the C library's time zone code.
void appendStamp(char *buf, std::size_t size, std::size_t &len)
{
    long long t = static_cast<long long>(std::time(nullptr)) + g_utcOffset;
    long long days = t / 86400;
    long secs = long(t % 86400);
    if (secs < 0) {
        secs += 86400;
        --days;
    }
    // Civil date from days since 1970-01-01 (proleptic Gregorian).
    days += 719468;
    const long long era = (days >= 0 ? days : days - 146096) / 146097;
    const long long doe = days - era * 146097;
    const long long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    long long y = yoe + era * 400;
    const long long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const long long mp = (5 * doy + 2) / 153;
    const long d = long(doy - (153 * mp + 2) / 5 + 1);
    const long m = long(mp < 10 ? mp + 3 : mp - 9);
    if (m <= 2)
        ++y;
    appendNumber(buf, size, len, long(y), 4);
    append(buf, size, len, "/");
    appendNumber(buf, size, len, m, 2);
    append(buf, size, len, "/");
    appendNumber(buf, size, len, d, 2);
    append(buf, size, len, " ");
    appendNumber(buf, size, len, secs / 3600, 2);
    append(buf, size, len, ":");
    appendNumber(buf, size, len, secs / 60 % 60, 2);
    append(buf, size, len, ":");
    appendNumber(buf, size, len, secs % 60, 2);
    append(buf, size, len, ">>");
}

void onFatalSignal(int sig)
{
    const int savedErrno = errno;
    // A second fault inside the handler (or on another thread meanwhile) goes straight
    // to the previous action.
    if (!g_inHandler.exchange(true)) {
        // Every line queued before the signal goes to the file ahead of this one.
        const int fd = WriteQueuedLogLinesAtFatalSignal();
        if (fd >= 0) {
            char line[160];
            std::size_t len = 0;
            appendStamp(line, sizeof line, len);
            append(line, sizeof line, len, "fatal: signal ");
            appendNumber(line, sizeof line, len, sig, 1);
            append(line, sizeof line, len, " (");
            append(line, sizeof line, len, FatalSignalName(sig));
            append(line, sizeof line, len, ") received, backtrace:\n");
            WriteAllSignalSafe(fd, line, len);
            void *frames[kMaxFrames];
            const int n = ::backtrace(frames, kMaxFrames);
            ::backtrace_symbols_fd(frames, n, fd);
            ::fsync(fd);
        }
    }
    for (std::size_t i = 0; i < std::size(kSignals); ++i) {
        if (kSignals[i] == sig)
            ::sigaction(sig, &g_previous[i], nullptr);
    }
    errno = savedErrno;
    // Raised again with the previous action; for a fault the returning instruction
    // faults again as well.
    ::raise(sig);
}

} // namespace

const char *FatalSignalName(int sig)
{
    switch (sig) {
    case SIGSEGV:
        return "SIGSEGV";
    case SIGABRT:
        return "SIGABRT";
    case SIGBUS:
        return "SIGBUS";
    case SIGFPE:
        return "SIGFPE";
    case SIGILL:
        return "SIGILL";
    default:
        return "?";
    }
}

void InstallFatalSignalLog()
{
    if (g_installed.exchange(true))
        return;
    // backtrace() loads its unwinder on first use, which allocates: done here, not in
    // the handler.
    void *frame[1];
    ::backtrace(frame, 1);
    std::time_t now = std::time(nullptr);
    std::tm tm {};
    localtime_r(&now, &tm);
    g_utcOffset = tm.tm_gmtoff;

    stack_t stack {};
    stack.ss_sp = g_altStack;
    stack.ss_size = sizeof g_altStack;
    ::sigaltstack(&stack, nullptr);

    struct sigaction action {};
    action.sa_handler = &onFatalSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_ONSTACK | SA_NODEFER;
    for (std::size_t i = 0; i < std::size(kSignals); ++i)
        ::sigaction(kSignals[i], &action, &g_previous[i]);
}
