/*
 * Gives a fixed set of C functions that reach an optional component through symbol bindings. A
 * call goes from the entry point to forward, which has bound read the symbol's thing as a function
 * pointer and then calls it or returns the given failure value. No state is kept here.
 */
#include "kernel/files/imagehelper.h"

#include "kernel/runtime/symbol.h"
#include "kernel/runtime/types.h"

namespace {

// The function bound to the symbol now, as the entry point's own type.
template <typename F>
F bound(const char* name) {
  void* thing = gensym(name)->thing;
  return thing ? reinterpret_cast<F>(thing) : nullptr;
}

// The pointer type is built from R and the deduced argument types, and nothing checks it against
// the bound function. Changing a parameter's type in an entry point therefore changes the
// signature it calls through.
template <typename R, typename... A>
R forward(const char* name, R failure, A... args) {
  using F = R (*)(A...);
  F f = bound<F>(name);
  return f ? f(args...) : failure;
}

}  // namespace

long qtimage_open(const char* name, int16_t path, void* arg1, void* arg2) {
  return forward<long>("qtimage_open", -1L, name, path, arg1, arg2);
}
long qtimage_getrect(const char* name, int16_t path, void* arg1, void* arg2) {
  return forward<long>("qtimage_getrect", -1L, name, path, arg1, arg2);
}
void* qti_extra_new(void) { return forward<void*>("qti_extra_new", nullptr); }
long qti_extra_free(void* extra) { return forward<long>("qti_extra_free", 0L, extra); }

// One token makes both names: ZUB_QTI_PAIR(rect) defines qti_extra_rect_get, which looks up the
// symbol "qti_extra_rect_get", and its _set twin.
#define ZUB_QTI_PAIR(field)                                                   \
  long qti_extra_##field##_get(void* extra, void* value) {                    \
    return forward<long>("qti_extra_" #field "_get", 0L, extra, value);        \
  }                                                                           \
  long qti_extra_##field##_set(void* extra, void* value) {                    \
    return forward<long>("qti_extra_" #field "_set", 0L, extra, value);        \
  }
ZUB_QTI_PAIR(pixelformat)
ZUB_QTI_PAIR(matrix)
ZUB_QTI_PAIR(rect)
ZUB_QTI_PAIR(scalemode)
ZUB_QTI_PAIR(time)
ZUB_QTI_PAIR(flags)
#undef ZUB_QTI_PAIR

long handle2tempfile(char** handle, long size, char* outname, int16_t* outpath) {
  return forward<long>("handle2tempfile", 0L, handle, size, outname, outpath);
}

namespace zub {
bool imagehelper_makes_surfaces() {
  return gensym("qtimage_image_surface_create_from_qtfile")->thing != nullptr;
}
}  // namespace zub
