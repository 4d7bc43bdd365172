#pragma once
// Qt hands a posted event to the receiving thread under its own lock, which the thread
// sanitizer cannot see (Qt is not built with it). The poster marks the event before
// posting it, the receiver when it takes it: the sanitizer then knows that everything
// the poster did before is done. Nothing in other builds.
//
// The same lock keeps each thread's list of posted events, which Qt moves in memory as it
// grows: two threads that post to one thread (the receive thread's wake-up of the intake
// and the list writer's reply, say) showed as a race between those moves. Our posts are
// made under ZOX_POST_ORDERED(), a lock the sanitizer sees, which orders them for it;
// nothing in other builds.
#if defined(__SANITIZE_THREAD__)
#include <mutex>
extern "C" void __tsan_acquire(void *addr);
extern "C" void __tsan_release(void *addr);
#define ZOX_HANDOVER_RELEASE(p) __tsan_release(p)
#define ZOX_HANDOVER_ACQUIRE(p) __tsan_acquire(p)
inline std::mutex &ZoxSanitizerPostLock()
{
    static std::mutex lock;
    return lock;
}
#define ZOX_POST_ORDERED() std::lock_guard<std::mutex> zoxPostOrdered_(ZoxSanitizerPostLock())
#else
#define ZOX_HANDOVER_RELEASE(p) ((void)0)
#define ZOX_HANDOVER_ACQUIRE(p) ((void)0)
#define ZOX_POST_ORDERED() ((void)0)
#endif
