#pragma once
// What this process holds, read from /proc: for tests that check that something gives
// back what it opened.
#include <cstddef>
#include <dirent.h>

namespace zoxtest {

// The threads this process runs now.
inline std::size_t ThreadCount()
{
    std::size_t n = 0;
    if (DIR *d = opendir("/proc/self/task")) {
        while (dirent *e = readdir(d))
            n += e->d_name[0] != '.';
        closedir(d);
    }
    return n;
}

} // namespace zoxtest
