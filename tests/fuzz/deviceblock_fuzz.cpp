// The device file's block reader on outside bytes: every block it gives lies inside the input,
// its payload is the input's bytes, and no size read from the input is ever allocated beyond
// what remains.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "kernel/system/sysfile.h"
#include "kernel/system/sysmem.h"
#include "loader/device.h"

namespace {

void scan(const uint8_t* data, size_t size, uint32_t wanted) {
  char* copy = static_cast<char*>(sysmem_newptr(size ? size : 1));
  if (!copy) return;
  if (size) std::memcpy(copy, data, size);
  sysfile_handle* fh = nullptr;
  if (sysfile_openptrsize(copy, intptr_t(size), SYSFILE_OWNMEM, &fh) != 0) {
    sysmem_freeptr(copy);
    return;
  }
  size_t end = 0;  // where the last block given ended
  for (int blocks = 0; blocks < 100000; ++blocks) {
    uint32_t tag = wanted, length = 0;
    char** h = nullptr;
    if (loader_loadazbd_nextblock_oftype(fh, &tag, &length, &h) != 0) {
      if (tag || length || h) __builtin_trap();
      break;
    }
    int32_t pos = 0;
    sysfile_getpos(fh, &pos);
    if (size_t(pos) > size || size_t(pos) < end + 8 + length) __builtin_trap();
    if (wanted && tag != wanted) __builtin_trap();
    if (length) {
      if (!h || sysmem_handlesize(h) != intptr_t(length)) __builtin_trap();
      if (std::memcmp(*h, data + pos - length, length) != 0) __builtin_trap();
    }
    if (h) sysmem_freehandle(h);
    end = size_t(pos);
  }
  sysfile_close(fh);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  scan(data, size, 0);
  scan(data, size, uint32_t('p') << 24 | uint32_t('t') << 16 | uint32_t('c') << 8 | 'h');
  return 0;
}
