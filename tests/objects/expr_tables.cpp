/*
 * Stands in for the program's named tables so that expressions can be tested without real ones.
 * Adding a table binds an object to a symbol, and the replaced table services look that object up
 * again by name, answering -1 when the symbol holds anything else. Reads and writes go straight to
 * the entry's vector, and change reports are recorded on the current instance. Destruction
 * restores the services and the symbols' earlier bindings, so instances must not overlap unless
 * they are nested, and a nested one ends the recording for the outer.
 */
#include "tests/objects/expr_tables.h"

#include "kernel/runtime/callunit.h"
#include "kernel/runtime/class.h"
#include "kernel/runtime/dispatch.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/symbol.h"
#include "objects/services.h"

namespace zub::test {

// The data object of a table; a named type, since the table list of the header holds it.
struct tabledata {
  object ob;
  // Owned by the table's Entry, which therefore has to outlive this object; the destructor frees
  // the object first.
  std::vector<int32_t>* values;
  int32_t* data;  // the handle points here
};

namespace {

long tabledata_gettabhandle(tabledata* x, int32_t*** handle) {
  // Taken anew on each request, so the handle follows the vector's current storage.
  x->data = x->values->data();
  *handle = &x->data;
  return 0;
}

long tabledata_getsize(tabledata* x, long* size) {
  *size = long(x->values->size());
  return 0;
}

zubclass* tabledata_class() {
  static zubclass* c = [] {
    zubclass* k =
        class_new("tabledata", nullptr, nullptr, long(sizeof(tabledata)), nullptr, 0);
    add_direct<&tabledata_gettabhandle>(k, "gettabhandle");
    add_direct<&tabledata_getsize>(k, "getsize");
    class_register(gensym("nobox"), k);
    return k;
  }();
  return c;
}

// The services are plain functions without an instance, so dirty finds the list to record in
// through this pointer.
Tables* g_current = nullptr;

// The bound object when it is a table's data, else null.
tabledata* bound_table(symbol* name) {
  void* bound = name ? name->thing : nullptr;
  // The validity check comes before the class is read, since a symbol may be bound to something
  // that is not an object.
  if (!bound || !object_valid(bound) || object_class(bound) != tabledata_class()) return nullptr;
  return static_cast<tabledata*>(bound);
}

}  // namespace

struct Tables::Entry {
  symbol* name;
  void* saved;
  std::vector<int32_t> values;
  tabledata* obj;
};

Tables::Tables()
    : saved_get_(objects::services().table_get), saved_dirty_(objects::services().table_dirty) {
  g_current = this;
  objects::services().table_get = &Tables::get;
  objects::services().table_dirty = &Tables::dirty;
}

Tables::~Tables() {
  objects::services().table_get = saved_get_;
  objects::services().table_dirty = saved_dirty_;
  g_current = nullptr;
  // Runs backwards so that a name added twice unwinds properly: the second entry puts back the
  // first one's object, then the first puts back the original binding.
  for (auto it = entries_.rbegin(); it != entries_.rend(); ++it) {
    Entry* e = *it;
    e->name->thing = e->saved;
    object_free(e->obj);
    delete e;
  }
}

void Tables::add(const char* name, std::vector<int32_t> values) {
  auto* e = new Entry{gensym(name), nullptr, std::move(values), nullptr};
  e->saved = e->name->thing;
  e->obj = static_cast<tabledata*>(object_alloc(tabledata_class()));
  e->obj->values = &e->values;
  e->name->thing = e->obj;
  entries_.push_back(e);
}

std::vector<int32_t> Tables::data(const char* name) const {
  // Symbols are compared by pointer, and the first entry of a name wins. An unknown name gives the
  // same empty result as an empty table.
  for (const Entry* e : entries_)
    if (e->name == gensym(name)) return e->values;
  return {};
}

long Tables::get(symbol* name, int32_t*** data, long* size) {
  tabledata* t = bound_table(name);
  if (!t) return -1;
  object_method(t, gensym("gettabhandle"), data);
  object_method(t, gensym("getsize"), size);
  return 0;
}

long Tables::dirty(symbol* name) {
  tabledata* t = bound_table(name);
  if (!t) return -1;
  if (g_current) g_current->dirtied_.push_back(name->name);
  object_notify(t, gensym("modified"), nullptr);
  return 0;
}

}  // namespace zub::test
