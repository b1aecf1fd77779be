// Patcher documents from outside: JSON text parsed into a dictionary, made into a patcher (its
// settings, boxes of a test class and placeholders for missing classes, cords between them),
// written back to a dictionary and freed. No document may crash the reader, the paste or the
// writer, read outside a list, or leave a box, cord or patcher behind.
#include <cstddef>
#include <cstdint>
#include <string>

#include "kernel/containers/dictionary.h"
#include "kernel/runtime/atom.h"
#include "kernel/runtime/attrargs.h"
#include "kernel/runtime/callunit.h"
#include "kernel/runtime/class.h"
#include "kernel/runtime/inlet.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/outlet.h"
#include "kernel/runtime/symbol.h"
#include "kernel/services.h"
#include "kernel/startup.h"
#include "patcher/box.h"
#include "patcher/patcher.h"
#include "patcher/patcherdoc.h"
#include "tests/fuzz/fuzz_json.h"

namespace {

struct t_fuzzbox {
  t_jbox b;
};
zubclass* g_box = nullptr;

void* fuzzbox_new(symbol*, long argc, atom* argv) {
  auto* d = static_cast<dictionary*>(object_dictionaryarg(argc, argv));
  if (!d) return nullptr;
  auto* x = static_cast<t_fuzzbox*>(object_alloc(g_box));
  if (!x) return nullptr;
  jbox_new(&x->b, JBOX_DRAWFIRSTIN | JBOX_BINBUF, argc, argv);
  inlet_append(x, x, nullptr, nullptr);
  outlet_append(x, nullptr, nullptr);
  outlet_append(x, nullptr, nullptr);
  attr_dictionary_process(x, d);
  jbox_ready(&x->b);
  return x;
}

void fuzzbox_free(t_fuzzbox* x) { jbox_free(&x->b); }
void* fuzzbox_anything(t_fuzzbox*, symbol*, long, atom*) { return nullptr; }

zubclass* make_class(const char* name, method creator) {
  zubclass* c = class_new(name, creator, zub::to_method(&fuzzbox_free), long(sizeof(t_fuzzbox)),
                          nullptr, ATYPE_GIMME, 0);
  c->flags |= CLASSFLAG_NEWDICTIONARY;
  jbox_initclass(c, JBOX_COLOR | JBOX_FONTATTR);
  class_addmethod(c, zub::to_method(&fuzzbox_anything), "anything", ATYPE_GIMME, 0);
  class_register(gensym("box"), c);
  return c;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  zub::kernel_startup(false);
  zub::app_services().poststring = [](object*, int, int, const char*) {};
  jpatcher_api_init();
  g_box = make_class("fuzzbox", zub::to_method(&fuzzbox_new));
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  object* parsed = fuzz_read_dictionary(data, size);
  if (!parsed) return 0;
  atom arg;
  atom_setobj(&arg, parsed);
  auto* p = static_cast<t_jpatcher*>(object_new_typed(gensym("nobox"), gensym("jpatcher"), 1, &arg));
  if (p) {
    dictionary* out = dictionary_new();
    jpatcher_appendtodictionary(p, out);
    // What was written reads back.
    atom again;
    atom_setobj(&again, out);
    if (void* q = object_new_typed(gensym("nobox"), gensym("jpatcher"), 1, &again)) object_free(q);
    object_free(out);
    object_free(p);
  }
  object_free(parsed);
  return 0;
}
