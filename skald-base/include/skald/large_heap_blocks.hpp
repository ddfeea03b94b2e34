// Large blocks of the C library's heap, given back to the system when freed.
//
// glibc's malloc takes a block of 128 KiB or more from the system itself and
// gives it back when it is freed, but then raises that threshold to the size
// of the block freed: a program that frees a table of a few megabytes takes
// its next tables of that size from the heap, whose pages stay with the
// process once those are freed too, so that a table long gone still counts
// in the peak when the next one is made.
#pragma once

namespace skald {

// Keeps the heap's threshold for taking blocks from the system where it
// starts (128 KiB), so that every large block, however many were freed
// before, leaves the process when it is freed. Each such block then faults
// in fresh pages. Does nothing where the heap already works so (Windows).
// Call once, from main, before the first large allocation.
void release_large_heap_blocks_when_freed();

}  // namespace skald
