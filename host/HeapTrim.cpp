/*
 * Calls malloc_trim with no padding on glibc; other builds compile an empty body.
 */
#include "host/HeapTrim.h"

#if defined(__GLIBC__)
#include <malloc.h>
#endif

void ReturnFreeHeapToSystem()
{
#if defined(__GLIBC__)
    malloc_trim(0);
#endif
}
