/*
 * Starts the kernel and patcher library for a fuzz target and registers the box class its
 * documents make boxes of. fuzz_box_class keeps the shape and the class in two file globals, and
 * fuzzbox_new reads both each time a box is made, so a second class would also change what the
 * first one's constructor allocates. The start has to run before the class is made.
 */
#include "tests/fuzz/fuzz_patcher.h"

#include "kernel/containers/dictionary.h"
#include "kernel/runtime/atom.h"
#include "kernel/containers/attrargs.h"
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

namespace {

zubclass* g_class = nullptr;
FuzzBoxShape g_shape{};

void* fuzzbox_new(symbol*, long argc, atom* argv) {
  auto* d = static_cast<dictionary*>(object_dictionaryarg(argc, argv));
  // Checked before the allocation, so a call without a dictionary has nothing to free.
  if (!d) return nullptr;
  auto* x = static_cast<t_jbox*>(object_alloc(g_class));
  if (!x) return nullptr;
  jbox_new(x, g_shape.new_flags, argc, argv);
  if (g_shape.ports) {
    inlet_append(x, x, nullptr, nullptr);
    outlet_append(x, nullptr, nullptr);
    outlet_append(x, nullptr, nullptr);
  }
  // Attributes are read into the record only after jbox_new has set up its box part.
  attr_dictionary_process(x, d);
  jbox_ready(x);
  return x;
}

void fuzzbox_free(t_jbox* x) { jbox_free(x); }
void* fuzzbox_anything(t_jbox*, symbol*, long, atom*) { return nullptr; }

}  // namespace

void fuzz_patcher_start() {
  zub::kernel_startup(false);
  zub::app_services().poststring = [](object*, int, int, const char*) {};
  jpatcher_api_init();
}

zubclass* fuzz_box_class(const char* name, const FuzzBoxShape& shape,
                         void (*attributes)(zubclass* c)) {
  g_shape = shape;
  zubclass* c = class_new(name, zub::to_method(&fuzzbox_new), zub::to_method(&fuzzbox_free),
                          long(shape.size), nullptr, ATYPE_GIMME, 0);
  c->flags |= CLASSFLAG_NEWDICTIONARY;
  jbox_initclass(c, shape.class_flags);
  if (shape.anything)
    class_addmethod(c, zub::to_method(&fuzzbox_anything), "anything", ATYPE_GIMME, 0);
  if (attributes) attributes(c);
  class_register(gensym("box"), c);
  g_class = c;
  return c;
}
