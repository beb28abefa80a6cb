#pragma once

namespace tamso {

// Lets the allocator keep two arenas, shared by all threads. With its default of one per
// thread (up to eight per core), every thread that rendered, decoded or played keeps its own
// freed memory in pieces too scattered to hand back, and an idle application grows with each
// export. Call first thing in main(), before any thread starts.
void limitAllocatorArenas();

// Hands the memory the allocator keeps after large frees (in the arenas of the threads that
// rendered, decoded or played) back to the system, so that an idle application shrinks again.
// Cheap enough for the end of a piece of work; pointless in a loop.
void returnFreedMemory();

// Calls `returnFreedMemory()` on the main thread two seconds later, after whatever is being torn
// down now has been freed and out of the way of what the change that freed it set going. Several
// requests meanwhile make one call.
void returnFreedMemorySoon();

}  // namespace tamso
