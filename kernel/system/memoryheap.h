// Small-block heaps: sizes are rounded up to a grain and served from per-size free lists or by
// bumping through a block of memory; released blocks go back on their list and are never
// returned to the system. A spare block is made ready before the current one is used up.
// Both heaps share one process-wide mutex.
#pragma once

#include <atomic>
#include <cstdint>

#include "kernel/api.h"

struct memoryheap {
  char* current;   // next free byte of the current block
  void* raw;       // the allocation that holds the first block
  char* end;       // end of the current block
  char* lowwater;  // end minus 1,024 bytes
  char* reserve;   // a spare block made ready in advance, or null
  void** freelists;  // one list head per size class; a free block's first word links to the next
  uint32_t blocksize;
  uint32_t grain;    // a power of two
  uint32_t classes;
  int32_t smallmask;  // 1 - classes * grain: a rounded size is small when it shares no bit with it
  std::atomic<int32_t> bytes_given;     // informational
  std::atomic<int32_t> bytes_returned;  // informational
  uint32_t shift;  // log2 of the grain
  void* chain;     // the most recent block; each block's spare tail links to the one before
};

// The 16-byte heap's calls. Sizes of 8,192 bytes or more are plain pointer blocks.
ZUB_API void* getbytes16(int16_t size);
ZUB_API void freebytes16(void* block, int16_t size);

// Makes the two heaps (utils_init, kernel/startup.h); later calls do nothing.
void utils_heaps_init();
// Posts both heaps' counters of bytes given and returned.
void utils_report();
void utils_resetcount();

memoryheap* memoryheap_new(uint32_t blocksize, uint32_t grain, uint32_t classes, uint32_t shift);
void* memoryheap_getbytes(memoryheap* heap, int16_t size);
void memoryheap_freebytes(memoryheap* heap, void* block, int16_t size);
void memoryheap_poll(memoryheap* heap);

namespace zub {
// The heaps made by utils_heaps_init (null before): 8-byte grain, and 16-byte grain.
memoryheap* memoryheap_8();
memoryheap* memoryheap_16();
}  // namespace zub
