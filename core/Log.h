#pragma once
// The console's log: log/log.txt under the working folder, one line per call,
//   "YYYY/MM/DD hh:mm:ss>>text\n"
// Any thread may call it. The calling thread formats its line and appends it to a
// bounded queue; a writer thread of the log's own hands the queued lines to the file,
// many lines per write(2), in the order they were queued, each within a few
// milliseconds. Past 0x7FFFFF written bytes the file becomes log/log_bak.txt and a new
// one begins, after exactly the line that passed the count.
//
// When the file cannot take the lines as fast as they come (a stalled disk), the queue
// (kLogQueueBytes) fills: a caller then waits for room at most kLogFullWaitMs, once;
// from then on lines are dropped at once and counted until the queue has room again,
// and the next line written is preceded by
//   "log: N lines dropped, the log file did not keep up!"
// so a stalled disk never holds the window's thread for long and no line goes silently.
#include <cstdarg>
#include <cstdint>
#include <string>

// Longest format text and formatted text accepted; a written line is at most
// kLogMaxLine bytes, its line feed included.
inline constexpr std::size_t kLogMaxText = 5120;
inline constexpr std::size_t kLogMaxLine = 5119;
inline constexpr uint64_t kLogRotateThreshold = 0x7FFFFF;
// Bytes of lines the queue holds (the writer holds as many more while it writes them).
inline constexpr std::size_t kLogQueueBytes = 2u << 20;
inline constexpr int kLogFullWaitMs = 20;

// Queues one line; returns 0. Does nothing while no log is open.
int WriteLog(const char *format, ...) __attribute__((format(printf, 1, 2)));
int WriteLogV(const char *format, va_list args);

// The same line for the media layer's output; the context is ignored.
// -1 no log open, -2 format text too long, -3 formatted text too long, 0 queued (or
// counted as dropped while the queue is full).
int WriteMediaLog(const void *context, const char *format, ...) __attribute__((format(printf, 2, 3)));
int WriteMediaLogV(const void *context, const char *format, va_list args);

// Opens the file for writing (created or truncated), sets the written-bytes count to 0
// and starts the writer. On failure the log stays off.
void OpenLogFile(const std::string &path);
// Writes every queued line, then closes the file and ends the writer.
void CloseLogFile();

// Waits until every line queued before the call is in the file, at most timeoutMs;
// true when they are (or no log is open).
bool FlushLog(int timeoutMs = 5000);

// Start of the log: creates <cwd>/log, moves an existing log.txt to log_bak.txt,
// opens log.txt and writes "version: <version>". Returns why the file cannot be
// written ("the log file <path> cannot be written (<reason>)"), empty when it is open.
// From then on a fatal signal writes its last line into the log (FatalSignalLog.h).
std::string OpenLogAtStart(const char *versionText);

bool IsLogOpen();
// The descriptor of the open log file, or -1; safe to read in a signal handler.
int LogFileDescriptor();
// Bytes written to the open file since it was opened or last rotated, once the lines
// queued before the call are written (FlushLog).
uint64_t GetLogWrittenBytes();
// Lines dropped because the queue stayed full, since the start of the process.
uint64_t GetLogDroppedLines();

// For the fatal-signal handler only (async-signal-safe): stops the writer (waiting for
// a write it is in the middle of, at most about half a second) and writes every line
// still queued to the log file, in order. Returns the log's descriptor, or -1.
int WriteQueuedLogLinesAtFatalSignal();
// Writes all of the bytes, again after an interruption; async-signal-safe (a fatal
// signal's handler writes its line with it).
void WriteAllSignalSafe(int fd, const char *data, std::size_t length);
