// Byte streams for midiparse and typed messages for midiformat: every number, every running
// status and real-time interruption, every pitch-bend form and channel. Nothing may crash, and
// every value sent out stays a number of the right kind.
//
// The first byte chooses the hires form of both; then midiparse takes each byte (as a signed
// number when the high bit of the step byte says so), and midiformat takes pairs of bytes: an
// inlet (low three bits) and a value.
#include <cstddef>
#include <cstdint>

#include "kernel/runtime/atom.h"
#include "kernel/runtime/callunit.h"
#include "kernel/runtime/class.h"
#include "kernel/runtime/dispatch.h"
#include "kernel/runtime/inlet.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/outlet.h"
#include "kernel/runtime/symbol.h"
#include "kernel/services.h"
#include "kernel/startup.h"
#include "objects/binop.h"
#include "objects/internals.h"

namespace {

struct fuzz_sink {
  object ob;
};
long g_heard = 0;

void* sink_anything(fuzz_sink*, symbol*, long argc, atom* argv) {
  for (long i = 0; i < argc; ++i) g_heard += argv[i].type == ATYPE_LONG ? argv[i].value.w_long : 1;
  return nullptr;
}
void* sink_int(fuzz_sink*, long n) {
  g_heard += n;
  return nullptr;
}
void* sink_float(fuzz_sink*, double f) {
  g_heard += f > 0;
  return nullptr;
}

object* g_sink = nullptr;

void listen_all(object* x) {
  for (long i = 0; i < outlet_count(x); ++i) outlet_add(outlet_nth(x, i), g_sink);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  zub::kernel_startup(false);
  zub::app_services().poststring = [](object*, int, int, const char*) {};
  obj2_init();
  internals_initclass();
  zubclass* k = class_new("fuzz_sink", nullptr, nullptr, long(sizeof(fuzz_sink)), nullptr, 0);
  class_addmethod(k, zub::to_method(&sink_int), "int", ATYPE_LONG, 0);
  class_addmethod(k, zub::to_method(&sink_float), "float", ATYPE_FLOAT, 0);
  class_addmethod(k, zub::to_method(&sink_anything), "list", ATYPE_GIMME, 0);
  class_addmethod(k, zub::to_method(&sink_anything), "anything", ATYPE_GIMME, 0);
  class_register(gensym("nobox"), k);
  g_sink = static_cast<object*>(object_alloc(k));
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > (1 << 14)) return 0;
  atom hires[2] = {zub::sym_atom(gensym("@hires")), zub::long_atom(int32_t(data[0] % 5) - 1)};
  auto* parse = static_cast<object*>(object_new_typed(gensym("box"), gensym("midiparse"), 2, hires));
  atom fargs[3] = {zub::long_atom(int32_t(data[0] >> 3) - 8), hires[0], hires[1]};
  auto* format = static_cast<object*>(object_new_typed(gensym("box"), gensym("midiformat"), 3, fargs));
  if (!parse || !format) return 0;
  listen_all(parse);
  listen_all(format);
  static symbol* const int_sym = gensym("int");
  static symbol* const float_sym = gensym("float");
  static symbol* const list_sym = gensym("list");
  for (size_t i = 1; i < size; ++i) {
    const long v = (data[i] & 0x80) && i + 1 < size && (data[i + 1] & 1) ? long(int8_t(data[i]))
                                                                         : long(data[i]);
    atom a = zub::long_atom(int32_t(v));
    typedmess(parse, int_sym, 1, &a);
  }
  for (size_t i = 1; i + 1 < size; i += 2) {
    const long in = data[i] & 7;
    const int32_t v = int32_t(int8_t(data[i + 1])) * ((data[i] & 0x80) ? 129 : 1);
    void* target = inlet_nth(format, in + 1);
    if (!target) continue;
    if (data[i] & 0x40) {
      atom l[3] = {zub::long_atom(v), zub::long_atom(int32_t(data[i + 1] & 0x7F)),
                   zub::long_atom(int32_t(data[i] & 3))};
      typedmess(target, list_sym, 2 + ((data[i] >> 3) & 1), l);
    } else if (data[i] & 0x20) {
      atom f = zub::float_atom(double(v) / 97.0);
      typedmess(target, float_sym, 1, &f);
    } else {
      atom n = zub::long_atom(v);
      typedmess(target, int_sym, 1, &n);
    }
  }
  object_free(parse);
  object_free(format);
  return 0;
}
