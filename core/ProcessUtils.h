#pragma once
// Single instance and restart: finding another running copy of the console by its
// executable name and ending it. Only a copy of our own kind counts: the same user, the
// same pid namespace (a console in a container is another machine's), the same login
// session and the same display.
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>
#include <sys/types.h>

// The executable name of the single-instance test.
inline constexpr const char *kConsoleExeName = "ZoxClient";

// Where a process runs, as far as being the one console there is concerned.
struct ST_PROCESS_PLACE {
    uint64_t pidNamespaceDevice = 0, pidNamespaceInode = 0; // of /proc/<pid>/ns/pid
    std::string session;                                     // /proc/<pid>/sessionid, empty without one
    std::string display, waylandDisplay;                     // DISPLAY and WAYLAND_DISPLAY at its start
    bool operator==(const ST_PROCESS_PLACE &o) const
    {
        return pidNamespaceDevice == o.pidNamespaceDevice && pidNamespaceInode == o.pidNamespaceInode &&
               session == o.session && display == o.display && waylandDisplay == o.waylandDisplay;
    }
};

// The place of the process (0: this one). False when it cannot be read (gone, or not
// ours to look into): such a process is never taken for one of ours.
bool ProcessPlace(pid_t pid, ST_PROCESS_PLACE &place);

// The id of the first process other than this one, run by the same user in the same
// place as this process (or as `place`), whose executable's file name (without folder)
// equals the name exactly (letter case counts); 0 when there is none.
pid_t FindProcessByName(const std::string &name);
pid_t FindProcessByName(const std::string &name, const ST_PROCESS_PLACE &place);

// The single-instance step of a start: ends the console of our kind that runs before
// this one (FindProcessByName, KillProcess), if any. Returns the log line that says
// what it ended ("main: ..."), empty when it ended nothing; the line is also written
// to the standard error output at once, as the log is not open yet.
std::string EndEarlierConsole();
// The line of EndEarlierConsole's last call, for the log once it is open.
const std::string &EarlierConsoleNote();

// Starts the program at the path with the arguments as a process of its own (a session
// of its own, adopted by init): in the working folder (empty: this process's), with this
// process's environment, and with none of its descriptors but the standard three nor its
// blocked or ignored signals. False when it could not be started (the program missing
// or not executable, the folder missing).
bool StartDetachedProcess(const std::string &path, const std::vector<std::string> &arguments = {},
                          const std::string &workingFolder = {});

// Ends the process at once and waits up to waitMs until nothing of it is left: every
// thread ended (a zombie not yet reaped counts as gone only then), so that its
// descriptors are closed. True when it is gone; false when it could not be signalled or
// was still there at the limit.
bool KillProcess(pid_t pid, int waitMs = 3000);

// Waits up to waitMs until each of the UDP ports can be bound on the address (network
// order) as the console binds them: true when they can (or fail for another reason
// than being in use), false when one was still in use at the limit.
bool WaitUntilUdpPortsFree(uint32_t address, std::initializer_list<uint16_t> ports, int waitMs = 3000);
