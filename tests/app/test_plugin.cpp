// A plug-in that calls back into the host that loaded it, resolving the API by name.
#include "zub/zub.h"

extern "C" __attribute__((visibility("default"))) symbol* ext_main(const char* name) {
  post("test plug-in: interning %s", name);
  return gensym(name);
}
