// Memory for the whole system and for plug-ins: pointer blocks with a checked header, resizable
// handles, and the legacy allocation calls.
//
// Pointer block: the caller's pointer is 16-byte aligned; the 8 bytes right before it hold the
// size the caller asked for (unsigned 32-bit, saturated for blocks of 4 GB or more) and the tag
// "GRAL" while the block is live. Every live block is recorded in zub::live_blocks(), so a
// second free of the same block is refused without reading the freed memory. Blocks of up to
// 4,080 bytes come from the block arena (kernel/system/blockarena.h), whose record blocks hold
// their records; larger ones from the C library.
//
// Handle: a reference to a master pointer that addresses the data; the data may move when the
// handle is resized, unless the handle is locked.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "kernel/api.h"

struct object;
struct zubclass;

// Memory error codes of handle resizing (signed 16-bit).
enum : int16_t {
  SYSMEM_ERR_NONE = 0,
  SYSMEM_ERR_MEMFULL = -108,    // not enough memory, or a locked handle that cannot grow in place
  SYSMEM_ERR_NILHANDLE = -109,  // no such handle
  SYSMEM_ERR_SIZE = -116,       // a negative size
};

// Pointer blocks.
ZUB_API void* sysmem_newptr(size_t size);
ZUB_API void* sysmem_newptrclear(size_t size);
ZUB_API size_t sysmem_ptrsize(void* block);
ZUB_API void* sysmem_resizeptr(void* block, size_t size);
ZUB_API void* sysmem_resizeptrclear(void* block, size_t size);
ZUB_API void sysmem_freeptr(void* block);
// Copies `bytes` bytes from src to dst; the ranges may overlap.
ZUB_API void sysmem_copyptr(const void* src, void* dst, size_t bytes);

// Handles. Sizes are signed and pointer-wide.
ZUB_API char** sysmem_newhandle(intptr_t size);
ZUB_API char** sysmem_newhandleclear(intptr_t size);
// Answers 128 when the handle was locked before the call, else 0; then locks or unlocks it.
ZUB_API uint8_t sysmem_lockhandle(char** handle, int32_t lock);
ZUB_API int16_t sysmem_resizehandle(char** handle, intptr_t size);
ZUB_API intptr_t sysmem_handlesize(char** handle);
ZUB_API void sysmem_freehandle(char** handle);
// Lock and unlock a handle (a locked handle cannot move, so it cannot grow).
ZUB_API void sysmem_hlock(char** handle);
ZUB_API void sysmem_hunlock(char** handle);
ZUB_API int32_t sysmem_ptrandhand(const void* bytes, char** handle, intptr_t count);
ZUB_API int32_t sysmem_ptrbeforehand(const void* bytes, char** handle, intptr_t count);
int32_t sysmem_appendtextptrtohand(const char* text, char** handle);
ZUB_API int32_t sysmem_nullterminatehandle(char** handle);

// Legacy calls. (The small-block calls `getbytes16` and `freebytes16` are in memoryheap.h.)
ZUB_API char** newhandle(intptr_t size);
ZUB_API int32_t growhandle(char** handle, intptr_t size);
ZUB_API void disposhandle(char** handle);
ZUB_API void* getbytes(int16_t size);
ZUB_API void freebytes(void* block, int16_t size);
// Frees a record that carries an object header but is not freed as an object: calls the
// class's free function on it when there is one, then releases the block.
void freeraw(object* x, zubclass* c);

// The low-memory flag: set to 1 when a small-block heap runs short; the document and plug-in
// loaders read and clear it.
extern std::atomic<int16_t> g_zub_memislow;

namespace zub {

struct ArenaRecord;

// The generation of a live block (see kernel/system/liveness.h); 0 when it is not live.
uint64_t sysmem_generation(const void* block);

// As sysmem_newptr, and sets `*record` to the records of the arena slot the block lies in (null
// for a block from the C library), so that an object made in the block has its life recorded
// there without looking its address up again.
void* sysmem_newptr_record(size_t size, ArenaRecord** record);

// Frees the block when it is a live pointer block and answers true; answers false, silently,
// when the address is not a live block (a record that memory of another kind holds). A block
// whose header was damaged is reported and kept, as sysmem_freeptr does, and answers false.
bool sysmem_freeptr_if_block(void* block);
// The same, for a block whose arena records the caller already holds (null: look them up).
bool sysmem_freeptr_if_block(void* block, ArenaRecord* record);

// Hands memory that nothing uses back to the system once at least `least` bytes of it wait:
// the block arena's unused slabs and record pages (arena_release_unused), then the free pages
// the C library keeps. For the places where much memory was just freed at once (a document's
// parsed form once its patcher is made, a large patcher closed). Answers the bytes that waited,
// or 0 when there were fewer (nothing is done then).
size_t sysmem_release_unused(size_t least);

}  // namespace zub
