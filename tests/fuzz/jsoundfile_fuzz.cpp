// Sound files from outside opened from memory by the sound-file class: every format the toolkit
// knows, the raw format, AIFF instrument and marker data; then a few reads and a rendered block.
#include <cstddef>
#include <cstdint>
#include <algorithm>
#include <vector>

#include "audio/jsoundfile.h"
#include "kernel/runtime/object.h"
#include "tests/fuzz/fuzz_kernel_start.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz_kernel_start();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 1 << 18) return 0;
  static t_jsoundfile* x = jsoundfile_new();
  if (!x) return 0;
  if (zub::jsoundfile_open_memory(x, data, size, 2, 256) != 0) return 0;
  long ch = jsoundfile_getchannelcount(x);
  long len = jsoundfile_getlength(x);
  if (ch > 0) {
    std::vector<float> out(size_t(64 * std::min<long>(ch, 64)));
    jsoundfile_readfloats(x, out.data(), 0, 64, std::min<long>(ch, 64));
    jsoundfile_readfloats(x, out.data(), len > 32 ? len - 32 : 0, 64, 1);
    std::vector<double> a(300), b(300);
    double* outs[2] = {a.data(), b.data()};
    double rate = 44100;
    jsoundfile_preparetoplay(x, 128, &rate);
    jsoundfile_start(x);
    jsoundfile_playsamples(x, 2, 300, outs);
  }
  jsoundfile_searchmarkers(x, 1);
  jsoundfile_close(x);
  return 0;
}
