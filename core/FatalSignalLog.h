#pragma once
// The last log line of a console that dies of a fatal signal (SIGSEGV, SIGABRT, SIGBUS,
// SIGFPE, SIGILL): the lines still queued for the log's writer, then the signal and a
// backtrace are written to the open log file, the file is synced, and the signal is
// raised again with the action it had before, so the process ends as it would have
// without this (a core file where the system allows it).
//
// The handler only uses async-signal-safe calls: atomics and nanosleep to stop the log's
// writer, write(2) on the log's descriptor (kept by the log whenever it opens a file),
// backtrace_symbols_fd and fsync. It runs on its own stack on the thread that installed
// it (the user-interface thread), so a stack overflow there is logged too.

// Installs the handler for the five signals (once; later calls do nothing).
void InstallFatalSignalLog();

// The name of one of the five signals ("SIGSEGV"), "?" for any other. The line reads
//   "YYYY/MM/DD hh:mm:ss>>fatal: signal 11 (SIGSEGV) received, backtrace:"
// followed by one line per frame.
const char *FatalSignalName(int signal);
