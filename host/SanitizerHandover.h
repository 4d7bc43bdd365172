#pragma once
// Qt hands a posted event to the receiving thread under its own lock, which the thread
// sanitizer cannot see (Qt is not built with it). The poster marks the event before
// posting it, the receiver when it takes it: the sanitizer then knows that everything
// the poster did before is done. Nothing in other builds.
#if defined(__SANITIZE_THREAD__)
extern "C" void __tsan_acquire(void *addr);
extern "C" void __tsan_release(void *addr);
#define ZOX_HANDOVER_RELEASE(p) __tsan_release(p)
#define ZOX_HANDOVER_ACQUIRE(p) __tsan_acquire(p)
#else
#define ZOX_HANDOVER_RELEASE(p) ((void)0)
#define ZOX_HANDOVER_ACQUIRE(p) ((void)0)
#endif
