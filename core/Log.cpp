#include "core/Log.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <mutex>
#include <new>
#include <pthread.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "core/FatalSignalLog.h"
#include "core/WorkerThread.h"

namespace fs = std::filesystem;

namespace {

// How long the writer lets lines gather before it writes them.
constexpr int kBatchMs = 5;

// Two buffers of lines: callers append to the pending one under the lock; the writer
// swaps them (under the lock) and writes the other one without it. The fatal-signal
// handler reads both without any lock, so everything it reads is an atomic or bytes
// below a published count. The line buffers are the log's queue (bounded in bytes, and
// readable by that handler); the writer's worker queue carries only the request to
// write them, one at a time.
struct LineBuffer {
    char *data = nullptr;                   // kLogQueueBytes, allocated once, never moved
    std::atomic<std::size_t> committed {0}; // bytes of whole lines in data
    std::vector<uint32_t> lengths;          // each line's length, in order (for the rotation)
};

// A request to the writer: write the lines of the pending buffer.
struct LogWriteDue {};

struct LogState {
    std::mutex lock;
    std::condition_variable written; // callers: room in the queue; flushers: lines written
    LineBuffer buffers[2];
    std::atomic<int> pending {0};                // index of the buffer callers append to
    std::atomic<std::size_t> inFlightWritten {0}; // bytes of the other buffer in the file

    std::atomic<bool> accepting {false}; // a copy of open, read before formatting a line
    // Guarded by lock:
    bool open = false;           // lines accepted
    bool running = false;        // the writer runs (from the open to the end of the close)
    bool writeQueued = false;    // a request to write waits, or the writer has not swapped yet
    bool dropping = false;       // the queue was full: drop at once until it has room
    uint64_t droppedSinceNote = 0;
    uint64_t queuedLines = 0;    // lines queued since the start
    uint64_t writtenLines = 0;   // of those, lines the writer has finished with
    CWorkerThread<LogWriteDue> writer; // "zox-log"; locked after lock, never before
    std::string folder;          // folder of the open file

    // The file: the writer's while it runs, else the opener's (under lock).
    std::atomic<int> fd {-1};
    std::atomic<uint64_t> writtenBytes {0};
    std::atomic<uint64_t> droppedTotal {0};

    // Between the writer and the fatal-signal handler.
    std::atomic<bool> fatal {false};
    std::atomic<bool> writerBusy {false}; // in a write(2) or a rotation
    std::atomic<pid_t> writerTid {0};
};

LogState &S();

// A child made by fork(2) has no writer thread, and the lock may have been held by a
// thread that the child does not have: its log is off, its copy of the queue is not
// its own to write.
void afterForkInChild()
{
    LogState &s = S();
    new (&s.lock) std::mutex;
    new (&s.written) std::condition_variable;
    s.writer.ForgetInForkedChild(); // the parent's thread: not joined, not ours
    s.open = false;
    s.accepting.store(false);
    s.running = s.writeQueued = s.dropping = false;
    s.fd.store(-1); // the parent's file; the descriptor closes on exec
    for (LineBuffer &b : s.buffers) {
        b.committed.store(0);
        b.lengths.clear();
    }
    s.inFlightWritten.store(0);
    s.writerTid.store(0);
}

// Never destroyed: threads that log during the process's exit find it intact.
LogState &S()
{
    static LogState *state = [] {
        auto *s = new LogState;
        for (LineBuffer &b : s->buffers) {
            b.data = new char[kLogQueueBytes];
            b.lengths.reserve(4096);
        }
        ::pthread_atfork(nullptr, nullptr, &afterForkInChild);
        return s;
    }();
    return *state;
}

std::string logFolderNow()
{
    std::error_code ec;
    return (fs::current_path(ec) / "log").string();
}

// Moves log.txt to log_bak.txt, replacing the backup; failures are ignored.
void backupCurrent(const std::string &folder)
{
    std::string current = folder + "/log.txt";
    std::string backup = folder + "/log_bak.txt";
    std::error_code ec;
    if (!fs::exists(current, ec))
        return;
    fs::copy_file(current, backup, fs::copy_options::overwrite_existing, ec);
    fs::remove(current, ec);
}

// The file starts empty (created or truncated), so its count starts at 0 too; a
// count carried over from an earlier file would rotate the new one early. Not handed
// on to the programs the console starts (close on exec).
int openFile(const std::string &path)
{
    int fd;
    do
        fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    while (fd < 0 && errno == EINTR);
    return fd;
}

// A step of the writer on the file; refused once a fatal signal has taken the file over.
bool beginFileStep(LogState &s)
{
    s.writerBusy.store(true);
    if (s.fatal.load()) {
        s.writerBusy.store(false);
        return false;
    }
    return true;
}

void endFileStep(LogState &s) { s.writerBusy.store(false); }

// Writes data[from, to) of the in-flight buffer, publishing the progress after every
// write(2). A write that fails is not retried: the bytes count as written (a full disk
// must not stop the log for good). False when a fatal signal stopped it.
bool writeRange(LogState &s, const char *data, std::size_t from, std::size_t to)
{
    while (from < to) {
        if (!beginFileStep(s))
            return false;
        ssize_t n = ::write(s.fd.load(std::memory_order_relaxed), data + from, to - from);
        if (n < 0 && errno == EINTR) {
            endFileStep(s);
            continue;
        }
        from = n > 0 ? from + std::size_t(n) : to;
        s.inFlightWritten.store(from);
        endFileStep(s);
    }
    return true;
}

// The rotation that ends every line past the threshold: close, back up, open anew.
// The folder is not created here and no version line is written.
bool RotateLogFile(LogState &s)
{
    if (!beginFileStep(s))
        return false;
    const int old = s.fd.exchange(-1);
    if (old >= 0)
        ::close(old);
    s.writtenBytes.store(0);
    const std::string folder = s.folder.empty() ? logFolderNow() : s.folder;
    backupCurrent(folder);
    s.fd.store(openFile(folder + "/log.txt"));
    endFileStep(s);
    return true;
}

// Writes one swapped-out buffer: contiguous runs of lines in one write each, cut only
// where a line passes the rotation threshold.
bool writeBuffer(LogState &s, LineBuffer &b)
{
    std::size_t start = 0, end = 0;
    for (uint32_t length : b.lengths) {
        end += length;
        const uint64_t count = s.writtenBytes.load(std::memory_order_relaxed) + length;
        s.writtenBytes.store(count);
        if (count > kLogRotateThreshold) {
            if (s.fd.load() >= 0 && !writeRange(s, b.data, start, end))
                return false;
            s.inFlightWritten.store(end);
            if (!RotateLogFile(s))
                return false;
            start = end;
        }
    }
    if (s.fd.load() >= 0 && !writeRange(s, b.data, start, end))
        return false;
    s.inFlightWritten.store(end);
    return true;
}

// The writer's task: lets lines gather for a moment, swaps the buffers and writes the
// lines of the full one. Nothing to do once a fatal signal has the file.
void writeQueuedLines()
{
    LogState &s = S();
    s.writerTid.store(pid_t(::syscall(SYS_gettid)));
    std::unique_lock<std::mutex> lk(s.lock);
    if (s.fatal.load())
        return;
    // A moment for more lines to come, so that a busy log takes one write for many
    // lines and its callers need not wake the writer (a request is still waiting to be
    // served meanwhile). A close does not wait for it.
    if (s.open) {
        lk.unlock();
        std::this_thread::sleep_for(std::chrono::milliseconds(kBatchMs));
        lk.lock();
    }
    s.writeQueued = false; // lines queued from now on ask again
    const int p = s.pending.load();
    LineBuffer &full = s.buffers[p];
    if (full.committed.load(std::memory_order_relaxed) == 0)
        return;
    // Swap: the buffer written last becomes the callers'. The order of the three
    // stores matters to the fatal-signal handler, which reads them in reverse.
    LineBuffer &empty = s.buffers[1 - p];
    empty.committed.store(0);
    empty.lengths.clear();
    s.inFlightWritten.store(0);
    s.pending.store(1 - p);
    const uint64_t lines = full.lengths.size();
    s.written.notify_all(); // room for callers that wait for it
    lk.unlock();

    writeBuffer(s, full); // false: a fatal signal has the file now, and nothing follows

    lk.lock();
    s.writtenLines += lines;
    s.written.notify_all();
}

// Asks the writer for a write of the pending buffer, unless a request is outstanding
// (that one takes the new lines along); lock held.
void requestWriteLocked(LogState &s)
{
    if (!s.writeQueued)
        s.writeQueued = s.writer.Push(LogWriteDue {});
}

void stopWriterLocked(LogState &s, std::unique_lock<std::mutex> &lk)
{
    s.open = false;
    s.accepting.store(false);
    if (s.running) {
        s.written.notify_all();
        // The writer takes the lock in its task: it is not held while the worker drains.
        lk.unlock();
        s.writer.Stop(EN_WORKER_STOP::Drain);
        // Lines whose request the worker refused (none, unless it could not be asked)
        // are written here: no thread writes meanwhile.
        if (s.buffers[s.pending.load()].committed.load() > 0)
            writeQueuedLines();
        lk.lock();
        s.running = false;
        s.writeQueued = false;
        s.writerTid.store(0);
        s.written.notify_all();
    }
    const int fd = s.fd.exchange(-1);
    if (fd >= 0 && !s.fatal.load())
        ::close(fd);
}

// Returns 0, or the reason the file cannot be opened (errno).
int openLocked(LogState &s, std::unique_lock<std::mutex> &lk, const std::string &path)
{
    stopWriterLocked(s, lk);
    const int fd = openFile(path);
    const int error = fd < 0 ? errno : 0;
    s.fd.store(fd);
    s.writtenBytes.store(0);
    s.folder = fs::path(path).parent_path().string();
    if (fd < 0)
        return error;
    // The writer's task reports its own failure where it can be read: not in the log it
    // writes.
    const auto onError = [](const char *what) { std::fprintf(stderr, "log: the writer failed (%s)\n", what); };
    if (!s.writer.Start({"zox-log", 4, 1, 1}, [](auto &) { writeQueuedLines(); }, onError)) {
        ::close(fd);
        s.fd.store(-1);
        return EAGAIN;
    }
    s.open = true;
    s.running = true;
    s.accepting.store(true);
    return 0;
}

// The local time of the line, "%d/%02d/%02d %02d:%02d:%02d>>", formatted once a second
// per thread.
std::size_t stampNow(char *out)
{
    thread_local std::time_t lastSecond = -1;
    thread_local char stamp[48];
    thread_local std::size_t stampLength = 0;
    const std::time_t now = std::time(nullptr);
    if (now != lastSecond) {
        std::tm tm {};
        localtime_r(&now, &tm);
        const int t = std::snprintf(stamp, sizeof stamp, "%d/%02d/%02d %02d:%02d:%02d>>", tm.tm_year + 1900,
                                    tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
        stampLength = t > 0 ? std::size_t(t) : 0;
        lastSecond = now;
    }
    std::memcpy(out, stamp, stampLength);
    return stampLength;
}

// Appends one line to the pending buffer (lock held); false when it has no room.
bool appendLocked(LogState &s, const char *line, std::size_t length)
{
    LineBuffer &b = s.buffers[s.pending.load(std::memory_order_relaxed)];
    const std::size_t used = b.committed.load(std::memory_order_relaxed);
    if (used + length > kLogQueueBytes)
        return false;
    std::memcpy(b.data + used, line, length);
    b.lengths.push_back(uint32_t(length));
    b.committed.store(used + length, std::memory_order_release);
    ++s.queuedLines;
    return true;
}

bool hasRoomLocked(LogState &s, std::size_t length)
{
    const LineBuffer &b = s.buffers[s.pending.load(std::memory_order_relaxed)];
    return b.committed.load(std::memory_order_relaxed) + length <= kLogQueueBytes;
}

int queueLine(const char *line, std::size_t length)
{
    LogState &s = S();
    std::unique_lock<std::mutex> lk(s.lock);
    if (!s.open)
        return -1;
    // Room for the line and for the note of dropped lines that may precede it.
    const std::size_t need = length + 96;
    if (!hasRoomLocked(s, need)) {
        if (!s.dropping)
            s.written.wait_for(lk, std::chrono::milliseconds(kLogFullWaitMs),
                               [&] { return !s.open || hasRoomLocked(s, need); });
        if (!s.open)
            return -1;
        if (!hasRoomLocked(s, need)) {
            s.dropping = true;
            ++s.droppedSinceNote;
            s.droppedTotal.fetch_add(1, std::memory_order_relaxed);
            return 0;
        }
    }
    s.dropping = false;
    if (s.droppedSinceNote > 0) {
        char note[96];
        const std::size_t t = stampNow(note);
        const int n = std::snprintf(note + t, sizeof note - t, "log: %llu lines dropped, the log file did not keep up!\n",
                                    static_cast<unsigned long long>(s.droppedSinceNote));
        appendLocked(s, note, t + std::size_t(n > 0 ? n : 0));
        s.droppedSinceNote = 0;
    }
    appendLocked(s, line, length);
    requestWriteLocked(s);
    return 0;
}

// Steps 3 to 5 of a line: returns -3 when the text is too long, else queues it.
int writeLine(const char *format, va_list args)
{
    char text[kLogMaxText + 1];
    int n = std::vsnprintf(text, sizeof text, format, args);
    if (n < 0 || static_cast<std::size_t>(n) > kLogMaxText)
        return -3;

    char line[kLogMaxLine + 64];
    std::size_t len = stampNow(line);
    std::size_t textLen = static_cast<std::size_t>(n);
    bool endsWithLf = textLen > 0 && text[textLen - 1] == '\n';
    if (endsWithLf)
        --textLen; // the line feed is added below, so that a cut line keeps it
    std::size_t room = kLogMaxLine - 1 - len;
    if (textLen > room)
        textLen = room;
    std::memcpy(line + len, text, textLen);
    len += textLen;
    line[len++] = '\n';
    return queueLine(line, len);
}

int writeChecked(const char *format, va_list args)
{
    if (!S().accepting.load(std::memory_order_relaxed))
        return -1;
    if (!format)
        return -2;
    if (::strnlen(format, kLogMaxText) >= kLogMaxText)
        return -2;
    return writeLine(format, args);
}


// Lines still queued when the process ends (std::exit, the end of main) reach the file.
struct CloseAtExit {
    ~CloseAtExit() { CloseLogFile(); }
} g_closeAtExit;

} // namespace

int WriteLogV(const char *format, va_list args)
{
    writeChecked(format, args);
    return 0;
}

int WriteLog(const char *format, ...)
{
    va_list args;
    va_start(args, format);
    WriteLogV(format, args);
    va_end(args);
    return 0;
}

int WriteMediaLogV(const void *, const char *format, va_list args)
{
    return writeChecked(format, args);
}

int WriteMediaLog(const void *context, const char *format, ...)
{
    va_list args;
    va_start(args, format);
    int r = WriteMediaLogV(context, format, args);
    va_end(args);
    return r;
}

void OpenLogFile(const std::string &path)
{
    LogState &s = S();
    std::unique_lock<std::mutex> lk(s.lock);
    openLocked(s, lk, path);
}

void CloseLogFile()
{
    LogState &s = S();
    std::unique_lock<std::mutex> lk(s.lock);
    stopWriterLocked(s, lk);
}

bool FlushLog(int timeoutMs)
{
    LogState &s = S();
    std::unique_lock<std::mutex> lk(s.lock);
    const uint64_t target = s.queuedLines;
    return s.written.wait_for(lk, std::chrono::milliseconds(timeoutMs),
                              [&] { return s.writtenLines >= target || !s.running; });
}

std::string OpenLogAtStart(const char *versionText)
{
    std::string folder = logFolderNow();
    ::mkdir(folder.c_str(), 0755);
    CloseLogFile();
    backupCurrent(folder);
    const std::string path = folder + "/log.txt";
    int openError = 0;
    {
        LogState &s = S();
        std::unique_lock<std::mutex> lk(s.lock);
        openError = openLocked(s, lk, path);
    }
    if (openError != 0)
        return "the log file " + path + " cannot be written (" + std::strerror(openError) + ")";
    WriteLog("version: %s", versionText);
    InstallFatalSignalLog();
    return std::string();
}

int LogFileDescriptor() { return S().fd.load(); }

bool IsLogOpen()
{
    LogState &s = S();
    std::lock_guard<std::mutex> lk(s.lock);
    return s.open;
}

uint64_t GetLogWrittenBytes()
{
    FlushLog();
    return S().writtenBytes.load();
}

uint64_t GetLogDroppedLines() { return S().droppedTotal.load(); }

int WriteQueuedLogLinesAtFatalSignal()
{
    LogState &s = S();
    s.fatal.store(true);
    // The writer may be in the middle of a write or a rotation: it finishes that step
    // and takes no other. Not waited for when the signal came on the writer itself.
    if (s.writerTid.load() != pid_t(::syscall(SYS_gettid))) {
        const timespec step {0, 1000000};
        for (int i = 0; i < 500 && s.writerBusy.load(); ++i)
            ::nanosleep(&step, nullptr);
    }
    const int fd = s.fd.load();
    if (fd < 0)
        return -1;
    // The writer swaps by emptying the written buffer (count, then progress) and then
    // switching the index: read in the reverse order, a swap in progress shows either
    // an in-flight buffer with nothing left, or the full one still pending.
    const int p = s.pending.load();
    LineBuffer &inFlight = s.buffers[1 - p];
    const std::size_t from = s.inFlightWritten.load();
    const std::size_t to = inFlight.committed.load(std::memory_order_acquire);
    if (to > from)
        WriteAllSignalSafe(fd, inFlight.data + from, to - from);
    LineBuffer &queued = s.buffers[p];
    WriteAllSignalSafe(fd, queued.data, queued.committed.load(std::memory_order_acquire));
    return fd;
}

void WriteAllSignalSafe(int fd, const char *data, std::size_t length)
{
    while (length > 0) {
        ssize_t n = ::write(fd, data, length);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        data += n;
        length -= std::size_t(n);
    }
}
