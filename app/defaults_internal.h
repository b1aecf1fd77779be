// What the object defaults' own files share.
#pragma once

#include <cstdint>

#include "app/defaults.h"
#include "kernel/runtime/symbol.h"

struct atomarray;

namespace zub::defaults {

// "<class>_<attribute>", or null when it would be longer than 255 characters.
symbol* make_key(symbol* classname, symbol* attrname);
// The given category when it is not empty; else "Patcher" for "jpatcher", the class name for
// any other class.
symbol* defaults_category(symbol* classname, symbol* given);

// The value of a named-default attribute: the atom array's own atoms for a list, else a copy of
// the atoms (freed with the Value unless taken).
struct Value {
  bool present = false;
  long count = 0;
  atom* atoms = nullptr;
  atomarray* list = nullptr;
  atom* owned = nullptr;
  Value() = default;
  Value(const Value&) = delete;
  Value& operator=(const Value&) = delete;
  Value(Value&& o) noexcept
      : present(o.present), count(o.count), atoms(o.atoms), list(o.list), owned(o.owned) {
    o.owned = nullptr;
  }
  ~Value();
};
Value read_value(void* attr);
void* value_attr(void* attr);
atomarray* as_list(const atom& a);
void store_value(void* attr, atomarray* list, long ac, atom* av);
void free_list_of(void* attr);
symbol* attrattr_sym(void* attr, const char* name);
void set_attrattr_sym(void* attr, const char* name, symbol* s);
void* make_attr(symbol* key, symbol* classname, symbol* attrname, symbol* label, symbol* style,
                symbol* category, long enumcount, atom* enumvals, atom* value);
void add_to(t_defaults* x, symbol* key, void* attr);
void mark_dirty();
void clear_dirty();

// Reads the named-default definitions of a file (a dictionary whose "definitions" array holds
// one dictionary per default: "class", "attr", and optionally "default", "label", "style",
// "enumvals") into the store; a definition that lacks its names or holds other than plain values
// is passed over.
void read_definitions_file(t_defaults* s, const char* name, int16_t folder);

// Messages of the class that read and write files.
void* dumpclass(t_defaults* x, symbol* classname, symbol* name_space);
long loadskin(t_defaults* x, symbol* s, long argc, atom* argv, atom* rv);
long saveskin(t_defaults* x, symbol* s, long argc, atom* argv, atom* rv);

}  // namespace zub::defaults
