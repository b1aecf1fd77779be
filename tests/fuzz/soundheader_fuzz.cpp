// Sound-file headers from outside: the WAVE, AIFF/AIFC and .snd readers over memory, with the
// instrument and marker copies; every marker the copy counts must be walkable inside it.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "kernel/files/soundfile.h"
#include "kernel/system/sysfile.h"
#include "kernel/system/sysmem.h"
#include "tests/fuzz/fuzz_kernel_start.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz_kernel_start();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 1 << 20) return 0;
  // A block of exactly the input's size, so that reading past it is caught.
  char* copy = static_cast<char*>(sysmem_newptr(size ? size : 1));
  if (!copy) return 0;
  if (size) std::memcpy(copy, data, size);
  sysfile_handle* fh = nullptr;
  if (sysfile_openptrsize(copy, intptr_t(size), 0, &fh) != 0 || !fh) {
    sysmem_freeptr(copy);
    return 0;
  }
  int32_t offset, channels, samplesize, rate, little;
  uint32_t datasize, comp;
  wave_parse(fh, &offset, &datasize, &channels, &samplesize, &rate, &comp);
  au_parse(fh, &offset, &datasize, &channels, &samplesize, &rate, &comp);
  char* inst = nullptr;
  char* mark = nullptr;
  aiff_parse(fh, &offset, &datasize, &channels, &samplesize, &rate, &comp, &inst, &mark, &little);
  if (mark) {
    int16_t count;
    std::memcpy(&count, mark + SF_MARK_COUNT, 2);
    for (int16_t id = 0; id < 4; ++id) sf_mark_position(mark, id);
    sysmem_freeptr(mark);
  }
  if (inst) sysmem_freeptr(inst);
  if (size >= 10) aiff_extended80ToDouble(reinterpret_cast<const unsigned char*>(data));
  sysfile_close(fh);
  sysmem_freeptr(copy);
  return 0;
}
