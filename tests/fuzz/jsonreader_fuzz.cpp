// JSON text from outside (documents, clipboard, preferences, packages): any bytes either give a
// dictionary or an atom array whose every value is a well-formed atom, or -1 with the result
// untouched and an error message; nothing leaks either way. Skipping an object never answers a
// position outside the text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "kernel/containers/atomarray.h"
#include "kernel/containers/dictionary.h"
#include "kernel/containers/jsonreader.h"
#include "kernel/runtime/string.h"
#include "kernel/runtime/atom.h"
#include "kernel/runtime/callunit.h"
#include "kernel/runtime/obex.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/symbol.h"
#include "kernel/startup.h"
#include "kernel/system/sysmem.h"
#include "kernel/system/systhread.h"

namespace {

// Parses each input with a fresh reader and aborts when a promise is broken, so a failed check
// shows up as a crash. check and check_entry call each other to walk the parsed tree: arrays in a
// loop, dictionaries through dictionary_funall, with the depth handed down by pointer. The kernel
// classes are set up once, before the first input.
void check(const atom& a, int depth);

void* check_entry(dictionary_entry* e, int* depth) {
  if (!dictionary_entry_getkey(e)) abort();
  atom v;
  dictionary_entry_getvalue(e, &v);
  check(v, *depth + 1);
  return nullptr;
}

void check(const atom& a, int depth) {
  // A value lies one level below its container: with the result at depth 0, the 5 in {"a":[5]} is
  // checked at depth 2.
  if (depth > JSONREADER_MAX_DEPTH + 1) abort();
  switch (a.type) {
    case ATYPE_NOTHING:
    case ATYPE_LONG:
    case ATYPE_FLOAT:
    case ATYPE_SEMICOLON:
    case ATYPE_COMMA:
      return;
    case ATYPE_DOLLAR:
      if (a.value.w_long < 1 || a.value.w_long > 9) abort();
      return;
    case ATYPE_DOLLSYM:
      if (!a.value.w_sym || !a.value.w_sym->name) abort();
      return;
    case ATYPE_OBJECT: {
      object* o = a.value.w_obj;
      if (atomisstring(&a)) {
        const char* t = string_getptr(reinterpret_cast<_string*>(o));
        // strlen reads up to the terminator, so a string without one makes the read run past its
        // block.
        if (t) (void)std::strlen(t);
      } else if (atomisatomarray(&a)) {
        long n = 0;
        atom* av = nullptr;
        atomarray_getatoms(reinterpret_cast<atomarray*>(o), &n, &av);
        // The flags must be exactly this one, since only the top object is freed below and nested
        // objects depend on their container to free them.
        if (atomarray_getflags(reinterpret_cast<atomarray*>(o)) != ATOMARRAY_OWNS_OBJECTS) abort();
        for (long i = 0; i < n; ++i) check(av[i], depth + 1);
      } else if (atomisdictionary(&a)) {
        dictionary_funall(reinterpret_cast<dictionary*>(o), zub::to_method(&check_entry), &depth);
      } else {
        abort();
      }
      return;
    }
    default:
      abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  systhread_init();
  mess_init();
  utils_init();
  obex_init();
  jsonreader_initclass();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const char* text = reinterpret_cast<const char*>(data);
  jsonreader* r = jsonreader_new();
  if (!r) abort();
  atom result;
  // A known value the reader must leave in place on failure; the error branch looks for this same
  // 77.
  atom_setlong(&result, 77);
  zub_err err = jsonreader_parse_len(r, text, long(size), &result);
  char* message = nullptr;
  if (jsonreader_errorstring(r, text, &message) != 0 || !message) abort();
  if (err == 0) {
    if (std::strcmp(message, "error: none") != 0) abort();
    if (!atomisdictionary(&result) && !atomisatomarray(&result)) abort();
    check(result, 0);
    object_free(result.value.w_obj);
  } else {
    if (err != -1) abort();
    if (result.type != ATYPE_LONG || result.value.w_long != 77) abort();
    if (!std::strstr(message, ": line=") || !std::strstr(message, ", text='...")) abort();
  }
  sysmem_freeptr(message);
  object_free(r);

  // The input has no terminator, so the skipper gets a terminated copy. A zero byte inside ends
  // its text early, which is why the bound below uses strlen and not size.
  std::string copy(text, size);
  const char* start = copy.c_str();
  const char* after = json_skipobject(start);
  if (after && (after <= start || after > start + std::strlen(start))) abort();
  return 0;
}
