#pragma once
// Gives the free memory at the top and inside the heap back to the operating system
// (after a large structure was freed: the allocator keeps freed pages otherwise).
// Does nothing where the C library offers no such call.
void ReturnFreeHeapToSystem();
