#include "core/HeapArenas.h"

#include <cstdlib>
#include <malloc.h>

void UseOneHeapArena()
{
    // By default the allocator gives threads arenas of their own (up to eight per core).
    // The database's threads work in bursts: after an outage the backlog's statements of
    // many rows take the driver's parameter buffers (some 0.7 MiB), which are freed once
    // it is written. In an arena of its own, what that leaves is free memory under
    // chunks still in use, which no other thread reuses and which a trim gives back only
    // in whole pages: every outage left the resident size about 0.07 MiB higher, for
    // good. In one arena every thread reuses the holes, and the growth was about half
    // (calls and notices after the backlog still land in the freed space and pin it). The video pipelines' large buffers are mapped on their own anyway (the mmap
    // threshold the media layer fixes), and sixteen decoded previews cost no more CPU
    // in one arena. A limit given in the environment stays.
    if (!std::getenv("MALLOC_ARENA_MAX"))
        mallopt(M_ARENA_MAX, 1);
}
