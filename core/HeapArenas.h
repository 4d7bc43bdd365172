#pragma once
// The allocator's arenas for the whole process: called first thing in main(), before
// any other thread exists (the allocator fixes its arena limit when the first thread
// beyond the main one allocates).
void UseOneHeapArena();
