// The clipboard's text through every message of the "clipboard" class: the forms and box count,
// the message buffer (wrapped and not), the dictionary, the copy text, the raw data, and a new
// patcher opened from it (nothing asks a question, no window opens).
#include <cstddef>
#include <cstdint>
#include <string>

#include "kernel/containers/dictionary.h"
#include "kernel/runtime/atom.h"
#include "kernel/runtime/binbuf.h"
#include "kernel/runtime/inherit.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/symbol.h"
#include "kernel/system/sysmem.h"
#include "patcher/clipboard.h"
#include "patcher/patcher.h"
#include "patcher/services.h"
#include "patcher/systemclip.h"
#include "patcher/undocontroller.h"
#include "patcher/undolog.h"
#include "tests/fuzz/fuzz_patcher.h"

namespace {

t_jpatcher* g_clipfuzz_opened = nullptr;

long clipfuzz_call(object* clip, const char* message) {
  return long(reinterpret_cast<intptr_t>(object_method(clip, gensym(message))));
}
template <class... A>
long clipfuzz_call(object* clip, const char* message, A... a) {
  return long(reinterpret_cast<intptr_t>(object_method(clip, gensym(message), a...)));
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz_patcher_start();
  jpatchercontroller_install();
  g_undolog_services.crashrecovery_never = [] { return true; };
  clipboard_initclass();
  // The patcher "newfrom" opens is kept to be freed; no view is made.
  zub::patcher::view_services().makeview = [](t_jpatcher* p) -> object* {
    g_clipfuzz_opened = p;
    return nullptr;
  };
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  systemclip_puttext(text.data(), long(text.size()));
  object* clip = static_cast<object*>(object_new(gensym("nobox"), gensym("clipboard")));
  if (!clip) return 0;
  clipfuzz_call(clip, "datatypes");
  clipfuzz_call(clip, "objectcount");
  clipfuzz_call(clip, "hasdatatype", 4L);
  clipfuzz_call(clip, "getdatasize", 1L);
  char** h = sysmem_newhandle(0);
  clipfuzz_call(clip, "getcopytext", h);
  clipfuzz_call(clip, "getdata", h, 1L);
  for (int16_t wrap : {int16_t(0), int16_t(1)}) {
    binbuf* b = binbuf_new();
    int16_t flag = wrap;
    if (clipfuzz_call(clip, "tobinbuf", b, &flag) == 0) {
      clipfuzz_call(clip, "frombinbuf", b);
      clipfuzz_call(clip, "datatypes");
      systemclip_puttext(text.data(), long(text.size()));
    }
    object_free(b);
  }
  dictionary* d = nullptr;
  if (clipfuzz_call(clip, "todictionary", &d) == 0 && d) {
    clipfuzz_call(clip, "fromdictionary_compress", d, 1L);
    clipfuzz_call(clip, "objectcount");
    dictionary* back = nullptr;
    if (clipfuzz_call(clip, "todictionary", &back) == 0 && back) object_free(back);
    object_free(d);
    systemclip_puttext(text.data(), long(text.size()));
  }
  g_clipfuzz_opened = nullptr;
  clipfuzz_call(clip, "newfrom");
  if (g_clipfuzz_opened) object_free(g_clipfuzz_opened);
  clipfuzz_call(clip, "setdata", long(size), 1L, text.c_str());
  clipfuzz_call(clip, "clear");
  sysmem_freehandle(h);
  object_free(clip);
  return 0;
}
