// String-list resources: blocks of a 16-bit count (high byte first) followed by that many
// length-prefixed strings, found by resource id in a table made on first use.
#pragma once

#include <cstddef>
#include <cstdint>

// Size of the text `sysres_getstring` may write, terminator included.
constexpr size_t SYSRES_STRING_SIZE = 256;

// 0 and the index-th string (from 1) of the block of that id, terminated, in `out` (at least
// SYSRES_STRING_SIZE bytes); -1 and an empty text when there is no such block or string.
int32_t sysres_getstring(int32_t resid, int32_t index, char* out);

namespace zub {

// Adds (or replaces) the string-list block of a resource id; the table keeps a copy. False
// for a block whose strings run past its size.
bool sysres_addstringlist(int32_t resid, const void* block, size_t size);

}  // namespace zub
