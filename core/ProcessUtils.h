#pragma once
// Single instance and restart: finding another running copy of the console by its
// executable name and ending it.
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>
#include <sys/types.h>

// The executable name of the single-instance test.
inline constexpr const char *kConsoleExeName = "ZoxClient";

// The id of the first process other than this one, run by the same user, whose
// executable's file name (without folder) equals the name exactly (letter case
// counts); 0 when there is none.
pid_t FindProcessByName(const std::string &name);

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
