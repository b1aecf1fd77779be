// Key paths from outside (messages naming a value inside a dictionary): any text either finds
// values inside the tree or answers an error text that fits its buffer; nothing outside the
// tree's own atoms is ever handed out.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "kernel/containers/atomarray.h"
#include "kernel/containers/dictionary.h"
#include "kernel/runtime/atom.h"
#include "kernel/runtime/obex.h"
#include "kernel/runtime/symbol.h"
#include "kernel/startup.h"
#include "kernel/system/systhread.h"

namespace {

dictionary* g_tree = nullptr;

// a = { b = [ {c: 1}, {c: [1 2 3]} ] }, list = [0 .. 11], s = "text"
dictionary* make_tree() {
  dictionary* d = dictionary_new();
  dictionary* a = dictionary_new();
  dictionary* first = dictionary_new();
  dictionary_appendlong(first, gensym("c"), 1);
  dictionary* second = dictionary_new();
  atom three[3];
  for (int i = 0; i < 3; ++i) atom_setlong(&three[i], i + 1);
  dictionary_appendatoms(second, gensym("c"), 3, three);
  atom pair[2];
  atom_setobj(&pair[0], first);
  atom_setobj(&pair[1], second);
  dictionary_appendatoms(a, gensym("b"), 2, pair);
  dictionary_appenddictionary(d, gensym("a"), &a->ob);
  atom list[12];
  for (int i = 0; i < 12; ++i) atom_setlong(&list[i], i);
  dictionary_appendatoms(d, gensym("list"), 12, list);
  dictionary_appendstring(d, gensym("s"), "text");
  return d;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  systhread_init();
  mess_init();
  utils_init();
  obex_init();
  g_tree = make_tree();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string path(reinterpret_cast<const char*>(data),
                   strnlen(reinterpret_cast<const char*>(data), size));
  atom sentinel;
  atom_setlong(&sentinel, -7);
  long ac = -1;
  atom* av = &sentinel;
  char err[DICTIONARY_ERRSTR_SIZE + 8];
  std::memset(err, 'Z', sizeof err);
  err[0] = 0;
  zub_err r = dictionary_get_ex(g_tree, gensym(path.c_str()), &ac, &av, err);
  for (size_t i = DICTIONARY_ERRSTR_SIZE; i < sizeof err; ++i)
    if (err[i] != 'Z') abort();
  if (r == -1) {
    if (err[0] == 0 || ac != -1 || av != &sentinel) abort();
  } else if (r == 0) {
    if (err[0] != 0) abort();
    if (av != &sentinel) {
      if (ac < 0 || (ac > 0 && !av) || (ac == 0 && av)) abort();
      // Every atom handed out is readable.
      for (long i = 0; i < ac; ++i)
        if (av[i].type > ATYPE_GIMMEBACK) abort();
    } else if (ac != -1) {
      abort();
    }
  } else {
    abort();
  }
  return 0;
}
