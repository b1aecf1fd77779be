// The text form of the sequencer read from outside: message text of "time byte ...;" lines
// turned into events through the MIDI file object, then printed. Bad lines end the reading with
// an error; nothing may crash or read outside what it was given.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "audio/jmidifile.h"
#include "kernel/runtime/binbuf.h"
#include "kernel/runtime/dispatch.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/symbol.h"
#include "kernel/services.h"
#include "kernel/startup.h"
#include "kernel/system/sysmem.h"
#include "objects/binop.h"
#include "objects/internals.h"
#include "objects/midiseq.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  zub::kernel_startup(false);
  zub::app_services().poststring = [](object*, int, int, const char*) {};
  obj2_init();
  internals_initclass();
  jmidifile_initclass();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1 << 16)) return 0;
  auto* x = static_cast<midiseq*>(object_new_typed(gensym("box"), gensym("seq"), 0, nullptr));
  binbuf* b = binbuf_new();
  if (x && b) {
    char** h = sysmem_newhandle(intptr_t(size));
    if (h) {
      if (size) std::copy(data, data + size, *h);
      binbuf_text(b, h, long(size));
      sysmem_freehandle(h);
      midiseq_readtext(x, b);
      typedmess(x, gensym("print"), 0, nullptr);
    }
  }
  if (b) object_free(b);
  if (x) object_free(x);
  return 0;
}
