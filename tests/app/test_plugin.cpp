// A plug-in that calls back into the host that loaded it, resolving the API by name.
#include "kernel/runtime/symbol.h"
#include "kernel/system/post.h"

extern "C" __attribute__((visibility("default"))) symbol* ext_main(const char* name) {
  post("test plug-in: interning %s", name);
  return gensym(name);
}
