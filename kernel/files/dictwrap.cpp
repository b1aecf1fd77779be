// The dictionary scripting wrapper "dictwrap": the dict box's record and behaviour, reached
// through methods that answer a value instead of outlets. Every method is an ATYPE_GIMMEBACK
// method: (object, selector, count, atoms, result atom), answering 0 or -1.
#include <algorithm>
#include <cstring>
#include <vector>

#include "kernel/containers/atomarray.h"
#include "kernel/files/dictbox.h"
#include "kernel/containers/dictionary.h"
#include "kernel/containers/dictobj.h"
#include "kernel/containers/jsonwriter.h"
#include "kernel/runtime/string.h"
#include "kernel/runtime/atom.h"
#include "kernel/runtime/attr.h"
#include "kernel/runtime/attrattr.h"
#include "kernel/runtime/callunit.h"
#include "kernel/runtime/class.h"
#include "kernel/runtime/classutil.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/registry.h"
#include "kernel/runtime/symbol.h"
#include "kernel/system/post.h"
#include "kernel/system/sysmem.h"

namespace {

// Lets a script read and change a named dictionary by method call. Methods that change it check
// that the wrapper holds a dictionary and hand over to the functions the box's messages use, while
// file and coll work is only queued for the main thread. Questions are answered here, with key
// lookups made under the dictionary's transaction lock and the result put into the caller's atom
// as a number, a symbol or an object. dictwrap_initclass has to run first, since creation and
// nested answers both build from this class pointer.
zubclass* g_wrap_class = nullptr;

// An object atom can hold an object of another class, so this test has to come before dictwrap_get
// casts one to a dictionary. Null answers false.
bool dictwrap_is_dictionary(object* o) {
  return o && object_classname(o) == zub::dict_syms().dictionary;
}

using zub::TxLock;

void* dictwrap_new(symbol*, long argc, atom* argv) {
  return zub::dict_make(g_wrap_class, true, argc, argv);
}

void dictwrap_free(t_dict* x) { zub::dict_release(x); }

// A missing argument counts as 0, which leaves the optional flags of getkeys and getnames off.
long flag_of(long argc, atom* argv) { return argc > 0 && argv ? atom_getlong(argv) : 0; }

// Null stands for a missing argument and for one that is not a symbol; a number such as 12 is not
// turned into a name. Callers must allow for null.
symbol* sym_arg(long argc, atom* argv) {
  return argc > 0 && argv && argv[0].type == ATYPE_SYMBOL ? argv[0].value.w_sym : nullptr;
}

long wrap_clear(t_dict* x, symbol*, long, atom*, atom*) {
  if (!x->dict) return ERR_GENERIC;
  zub::dict_do_clear(x);
  return ERR_NONE;
}

long wrap_remove(t_dict* x, symbol*, long argc, atom* argv, atom*) {
  if (!x->dict) return ERR_GENERIC;
  zub::dict_do_remove(x, sym_arg(argc, argv));
  return ERR_NONE;
}

// The answer is 0 whenever the wrapper has a dictionary, even if the copy is refused or
// dict_do_clone answers false, so it does not tell a script whether anything was copied.
long wrap_clone(t_dict* x, symbol*, long argc, atom* argv, atom*) {
  if (!x->dict) return ERR_GENERIC;
  symbol* name = sym_arg(argc, argv);
  if (name == x->name)
    object_warn(x, "cannot clone dictionary '%s' to itself.", name ? name->name : "");
  else
    zub::dict_do_clone(x, name);
  return ERR_NONE;
}

// Differs from wrap_replace only in the `create` argument: false here, true there.
long wrap_set(t_dict* x, symbol*, long argc, atom* argv, atom*) {
  if (!x->dict) return ERR_GENERIC;
  zub::dict_do_set(x, argc, argv, false);
  return ERR_NONE;
}

long wrap_replace(t_dict* x, symbol*, long argc, atom* argv, atom*) {
  if (!x->dict) return ERR_GENERIC;
  zub::dict_do_set(x, argc, argv, true);
  return ERR_NONE;
}

long wrap_append(t_dict* x, symbol*, long argc, atom* argv, atom*) {
  if (!x->dict) return ERR_GENERIC;
  zub::dict_do_append(x, argc, argv);
  return ERR_NONE;
}

long wrap_parse(t_dict* x, symbol*, long argc, atom* argv, atom*) {
  if (!x->dict) return ERR_GENERIC;
  zub::dict_do_parse(x, argc, argv);
  return ERR_NONE;
}

long wrap_setparse(t_dict* x, symbol*, long argc, atom* argv, atom*) {
  if (!x->dict) return ERR_GENERIC;
  zub::dict_do_setparse(x, argc, argv);
  return ERR_NONE;
}

// Every selector but "readany" is passed on as "read", which brings in the suffix rule. An answer
// of 0 means the import was queued, not that a file was read.
long wrap_import(t_dict* x, symbol* s, long argc, atom* argv, atom*) {
  zub::dict_defer_import(x, s == gensym("readany") ? s : gensym("read"), argc, argv);
  return ERR_NONE;
}

long wrap_export(t_dict* x, symbol*, long argc, atom* argv, atom*) {
  symbol* name = sym_arg(argc, argv);
  atom a;
  atom_setsym(&a, name ? name : gensym(""));
  // A missing name, a non-symbol and an empty symbol all go on as a count of 0, so the export code
  // sees a single form of "no name given".
  zub::dict_defer_export(x, name && name->name[0] ? 1 : 0, &a);
  return ERR_NONE;
}

long wrap_writeagain(t_dict* x, symbol*, long, atom*, atom*) {
  zub::dict_defer_writeagain(x);
  return ERR_NONE;
}

// One function serves both directions: "pull_from_coll" passes true, "push_to_coll" false.
long wrap_coll(t_dict* x, symbol* s, long argc, atom* argv, atom*) {
  zub::dict_defer_coll(x, s == gensym("pull_from_coll"), sym_arg(argc, argv));
  return ERR_NONE;
}

}  // namespace

long dictwrap_get(t_dict* x, symbol*, long argc, atom* argv, atom* rv) {
  if (argc < 1 || !argv || !x->dict || !rv) return ERR_GENERIC;
  // Held until the answer is complete, because the values are still read, and a nested dictionary
  // still copied, after the lookup.
  TxLock tx(x->dict);
  dictionary* target = nullptr;
  symbol* key = nullptr;
  // Stays -1 when the key carries no index, which the test further down relies on.
  long index = -1;
  if (dictobj_key_parse(x, x->dict, &argv[0], 0, &target, &key, &index) != ERR_NONE)
    return ERR_GENERIC;
  long ac = 0;
  atom* av = nullptr;
  if (dictionary_getatoms_ext(target, key, 1, &ac, &av) != ERR_NONE || ac < 1 || !av)
    return ERR_GENERIC;
  // With four values and index 2, av moves to the third and ac becomes 1, so it is answered like a
  // single value. Index 4 is past the end: the answer is -1 and rv is left as it was.
  if (index >= 0) {
    if (index >= ac) return ERR_GENERIC;
    av += index;
    ac = 1;
  }
  if (ac == 1) {
    object* o = av[0].type == ATYPE_OBJECT ? av[0].value.w_obj : nullptr;
    if (!dictwrap_is_dictionary(o)) {
      *rv = av[0];
      return ERR_NONE;
    }
    // A nested dictionary comes back as a wrapper of its own holding a copy.
    auto* w = static_cast<t_dict*>(zub::dict_make(g_wrap_class, true, 0, nullptr));
    if (!w) return ERR_OUT_OF_MEMORY;
    // Changes made through the new wrapper stay in its copy and do not reach the dictionary that
    // was asked.
    dictionary_clone_to_existing(reinterpret_cast<dictionary*>(o), w->dict);
    atom_setobj(rv, w);
    return ERR_NONE;
  }
  atomarray* a = atomarray_new(ac, av);
  if (!a) return ERR_OUT_OF_MEMORY;
  atom_setobj(rv, a);
  return ERR_NONE;
}

// Answers an atomarray of the top-level keys in the dictionary's order, or sorted when the first
// argument is nonzero. An empty dictionary answers -1, unlike getnames, which answers 0 when it
// has nothing to list.
long dictwrap_getkeys(t_dict* x, symbol*, long argc, atom* argv, atom* rv) {
  if (!x->dict || !rv) return ERR_GENERIC;
  long n = 0;
  symbol** keys = nullptr;
  {
    // Only fetching the list needs the lock; sorting and copying work on the fetched list.
    TxLock tx(x->dict);
    if (dictionary_getkeys_ordered(x->dict, &n, &keys) != ERR_NONE || n < 1 || !keys)
      return ERR_GENERIC;
  }
  if (flag_of(argc, argv)) symbolarray_sort(n, keys);
  std::vector<atom> av(static_cast<size_t>(n));
  for (long i = 0; i < n; ++i) atom_setsym(&av[size_t(i)], keys[i]);
  dictionary_freekeys(x->dict, n, keys);
  atomarray* a = atomarray_new(n, av.data());
  if (!a) return ERR_OUT_OF_MEMORY;
  atom_setobj(rv, a);
  return ERR_NONE;
}

long dictwrap_getnames(t_dict* x, symbol*, long argc, atom* argv, atom* rv) {
  if (!x->dict || !rv) return ERR_GENERIC;
  long n = 0;
  symbol** names = nullptr;
  if (zub_err err = object_register_getnames(zub::dict_syms().dictionary, &n, &names)) return err;
  if (n > 0 && names) symbolarray_sort(n, names);
  const bool all = flag_of(argc, argv) != 0;
  std::vector<atom> av;
  for (long i = 0; i < n; ++i) {
    // Names that dictobj_is_unique_name recognises are listed only when the flag is set. If two of
    // three names are such, the default answer holds one.
    if (!all && zub::dictobj_is_unique_name(names[i])) continue;
    atom a;
    atom_setsym(&a, names[i]);
    av.push_back(a);
  }
  if (names) sysmem_freeptr(names);
  // Success without a result: rv keeps what the caller had in it, so the caller should set it
  // beforehand.
  if (av.empty()) return ERR_NONE;
  atomarray* a = atomarray_new(long(av.size()), av.data());
  if (!a) return ERR_OUT_OF_MEMORY;
  atom_setobj(rv, a);
  return ERR_NONE;
}

long dictwrap_contains(t_dict* x, symbol*, long argc, atom* argv, atom* rv) {
  if (!x->dict || !rv) return ERR_GENERIC;
  long found = 0;
  if (argc > 0 && argv) {
    TxLock tx(x->dict);
    dictionary* target = nullptr;
    symbol* key = nullptr;
    // The earlier setting is kept and put back, rather than switched off, so a caller that was
    // already silent stays silent. A key that cannot be resolved is an ordinary "no" here.
    const bool was = zub::dictobj_silence(true);
    const zub_err r = dictobj_key_parse(x, x->dict, &argv[0], 0, &target, &key, nullptr);
    zub::dictobj_silence(was);
    long ac = 0;
    atom* av = nullptr;
    if (r == ERR_NONE && dictionary_getatoms(target, key, &ac, &av) == ERR_NONE && ac > 0)
      found = 1;
  }
  atom_setlong(rv, int32_t(found));
  return ERR_NONE;
}

// Answers 0 even without a key; the size then stays at its starting value of 0.
long dictwrap_getsize(t_dict* x, symbol*, long argc, atom* argv, atom* rv) {
  if (!rv) return ERR_GENERIC;
  long size = 0;
  if (argc > 0 && argv) zub::dict_size_of(x, &argv[0], &size);
  atom_setlong(rv, int32_t(size));
  return ERR_NONE;
}

// A key whose type cannot be found gives the number 0 instead of a symbol, so scripts have to
// check the kind of the result.
long dictwrap_gettype(t_dict* x, symbol*, long argc, atom* argv, atom* rv) {
  if (!rv) return ERR_GENERIC;
  symbol* type = nullptr;
  if (argc > 0 && argv && zub::dict_type_of(x, &argv[0], &type))
    atom_setsym(rv, type);
  else
    atom_setlong(rv, 0);
  return ERR_NONE;
}

long dictwrap_stringify(t_dict* x, symbol*, long, atom*, atom* rv) {
  if (!x->dict || !rv) return ERR_GENERIC;
  jsonwriter* w = jsonwriter_new();
  if (!w) return ERR_GENERIC;
  char** h = nullptr;
  {
    TxLock tx(x->dict);
    jsonwriter_writedictionary(w, x->dict);
  }
  const char* text = jsonwriter_getoutput(w, &h) == ERR_NONE && h && *h ? *h : "";
  // The same string object is reused by later calls, so an answer a script still holds changes
  // with the next stringify.
  if (x->text)
    string_replace(x->text, text);
  else
    x->text = string_new(text);
  // The text belongs to the writer, so the writer may go only after the string has taken it over.
  object_free(w);
  if (!x->text) return ERR_GENERIC;
  atom_setobj(rv, x->text);
  return ERR_NONE;
}

namespace zub {

// Null for an object of another class, and for everything until the class is registered. The
// wrapper keeps its own hold on the dictionary returned.
dictionary* dictwrap_dictionary(object* x) {
  if (!x || !g_wrap_class || object_class(x) != g_wrap_class) return nullptr;
  return reinterpret_cast<t_dict*>(x)->dict;
}

}  // namespace zub

void dictwrap_initclass() {
  if (g_wrap_class) return;
  using zub::to_method;
  zubclass* c = class_new("dictwrap", to_method(&dictwrap_new), to_method(&dictwrap_free),
                          long(sizeof(t_dict)), nullptr, ATYPE_GIMME, 0);
  if (!c) return;
  c->flags |= 2;  // read by the scripting host
  struct M {
    const char* name;
    method fn;
  };
  const M methods[] = {
      {"clear", to_method(&wrap_clear)},
      {"remove", to_method(&wrap_remove)},
      {"clone", to_method(&wrap_clone)},
      {"get", to_method(&dictwrap_get)},
      {"set", to_method(&wrap_set)},
      {"replace", to_method(&wrap_replace)},
      {"append", to_method(&wrap_append)},
      {"parse", to_method(&wrap_parse)},
      {"setparse", to_method(&wrap_setparse)},
      {"getkeys", to_method(&dictwrap_getkeys)},
      {"contains", to_method(&dictwrap_contains)},
      {"getnames", to_method(&dictwrap_getnames)},
      {"getsize", to_method(&dictwrap_getsize)},
      {"gettype", to_method(&dictwrap_gettype)},
      {"stringify", to_method(&dictwrap_stringify)},
      {"import_json", to_method(&wrap_import)},
      {"import_yaml", to_method(&wrap_import)},
      {"readany", to_method(&wrap_import)},
      {"export_json", to_method(&wrap_export)},
      {"export_yaml", to_method(&wrap_export)},
      {"writeagain", to_method(&wrap_writeagain)},
      {"pull_from_coll", to_method(&wrap_coll)},
      {"push_to_coll", to_method(&wrap_coll)},
  };
  for (const M& m : methods) class_addmethod(c, m.fn, m.name, ATYPE_GIMMEBACK, 0);
  // The attribute is attached to the method objects, so this has to follow the loop that adds the
  // methods.
  for (const char* m : {"set", "replace", "append", "parse", "setparse"})
    if (auto* mo = static_cast<object*>(class_getmethod_object(c, gensym(m))))
      object_addattr_parse(mo, "atomex", gensym("long"), 0, "1");
  // The name needs a setter because a plain store would change only this field and leave `dict` as
  // it was; "quiet" is stored directly.
  if (void* a = attr_offset_new("name", gensym("symbol"), 0, nullptr,
                                to_method(&zub::dict_setname), long(offsetof(t_dict, name))))
    class_addattr(c, a);
  if (void* a = attr_offset_new("quiet", gensym("char"), 0, nullptr, nullptr,
                                long(offsetof(t_dict, quiet))))
    class_addattr(c, a);
  class_register(gensym("nobox"), c);
  // Set last, so a failed class_new leaves it null and a later call can try again.
  g_wrap_class = c;
}
