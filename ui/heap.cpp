// SPDX-License-Identifier: MIT
#include "ui/heap.h"

#include <cstdlib>  // tells whether the C library is glibc

#if defined(__GLIBC__)
#include <malloc.h>
#endif

void keepLargeBlocksForReuse() {
#if defined(__GLIBC__)
  // Blocks of any size come from the heap rather than from mappings of their own, and up to this much
  // free memory stays at the heap's top for the next conversion.
  constexpr int kKeptFree = 512 * 1024 * 1024;
  mallopt(M_MMAP_MAX, 0);
  mallopt(M_TRIM_THRESHOLD, kKeptFree);
#endif
}
