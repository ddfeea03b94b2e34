#include "skald/large_heap_blocks.hpp"

namespace skald {

// The Windows heap takes every block of about a megabyte or more from the
// system on its own and gives it back when it is freed, whatever was freed
// before.
void release_large_heap_blocks_when_freed() {}

}  // namespace skald
