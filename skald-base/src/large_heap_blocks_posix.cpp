#include <cstdlib>  // defines __GLIBC__ on the GNU C library

#include "skald/large_heap_blocks.hpp"

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace skald {

void release_large_heap_blocks_when_freed() {
#if defined(__GLIBC__)
  // Setting the threshold at all turns its raising off.
  ::mallopt(M_MMAP_THRESHOLD, 128 * 1024);
#endif
}

}  // namespace skald
