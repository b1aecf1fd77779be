/*
 * Registers plain box classes under names picked by the caller and builds their boxes. A table
 * shared by both halves maps each name to its class, because one constructor serves them all:
 * register_benchbox fills it, and benchbox_new looks up the name it was called with to learn which
 * class to allocate.
 */
#include "benchbox.h"

#include "kernel/containers/dictionary.h"
#include "kernel/runtime/atom.h"
#include "kernel/containers/attrargs.h"
#include "kernel/runtime/callunit.h"
#include "kernel/runtime/class.h"
#include "kernel/runtime/inlet.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/outlet.h"
#include "kernel/runtime/symbol.h"
#include "patcher/box.h"
#include "patcher/patcher.h"

#include <map>
#include <string>

namespace zub::bench {
namespace {

struct t_benchbox {
  t_jbox b;
};

std::map<std::string, zubclass*>& classes() {
  static std::map<std::string, zubclass*> m;
  return m;
}

void* benchbox_new(symbol* name, long argc, atom* argv) {
  auto* d = static_cast<dictionary*>(object_dictionaryarg(argc, argv));
  if (!d) return nullptr;
  const auto found = classes().find(name->name);
  if (found == classes().end()) return nullptr;
  auto* x = static_cast<t_benchbox*>(object_alloc(found->second));
  jbox_new(&x->b, JBOX_DRAWFIRSTIN, argc, argv);
  inlet_append(x, x, nullptr, nullptr);
  outlet_append(x, nullptr, nullptr);
  outlet_append(x, nullptr, nullptr);
  attr_dictionary_process(x, d);
  jbox_ready(&x->b);
  return x;
}
void benchbox_free(t_benchbox* x) { jbox_free(&x->b); }
void* benchbox_anything(t_benchbox*, symbol*, long, atom*) { return nullptr; }

}  // namespace

void register_benchbox(const char* name, long box_flags) {
  // A repeated name ends here, so the flags of its first registration stay in force.
  if (classes().count(name)) return;
  jpatcher_api_init();
  zubclass* c = class_new(name, zub::to_method(&benchbox_new), zub::to_method(&benchbox_free),
                          long(sizeof(t_benchbox)), nullptr, ATYPE_GIMME, 0);
  c->flags |= CLASSFLAG_NEWDICTIONARY;
  jbox_initclass(c, box_flags);
  class_addmethod(c, zub::to_method(&benchbox_anything), "anything", ATYPE_GIMME, 0);
  class_register(gensym("box"), c);
  // Has to be done before the first box is made, as benchbox_new returns null for a name missing
  // from this table.
  classes()[name] = c;
}

}  // namespace zub::bench
