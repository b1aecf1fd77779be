// Preset slots from outside: the input is a patcher document whose preset box carries the
// "preset_data" it was saved with, and the same bytes are then read as a preset file into the
// box. Every slot is recalled into the patcher's objects, the box is saved again and the patcher
// freed. No input may crash, read freed memory, loop, or call an object that is gone.
#include <cstddef>
#include <cstdint>
#include <string>

#include "kernel/containers/dictionary.h"
#include "kernel/runtime/atom.h"
#include "kernel/runtime/dispatch.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/symbol.h"
#include "objects/internals.h"
#include "objects/loadbang.h"
#include "objects/services.h"
#include "patcher/box.h"
#include "patcher/patcher.h"
#include "patcher/patcherdoc.h"
#include "patcher/patcherops.h"
#include "patcher/preset.h"
#include "tests/fuzz/fuzz_json.h"
#include "tests/fuzz/fuzz_patcher.h"
#include "tests/support/temp_paths.h"

namespace {

zub::test::TempPaths* g_presetdata_folder = nullptr;

// The patcher the slots name: a preset box wired to a pack, and an unwired pack and number of
// other boxes for ids to find.
const char* const kPresetDataDoc =
    "{\"patcher\": {\"boxes\": ["
    "{\"box\": {\"id\": \"obj-2\", \"zubclass\": \"newobj\", \"text\": \"pack 1 2\","
    " \"patching_rect\": [20, 100, 60, 22]}},"
    "{\"box\": {\"id\": \"obj-3\", \"zubclass\": \"newobj\", \"text\": \"t b i\","
    " \"patching_rect\": [20, 140, 60, 22]}}],"
    "\"lines\": [{\"patchline\": {\"source\": [\"obj-1\", 0], \"destination\": [\"obj-2\", 0]}}]}}";

void presetdata_recall_all(t_jpreset* x) {
  const long n = zub::patcher::jpreset_slotcount(x);
  for (long i = 1; i <= n && i <= 64; ++i) zub::patcher::jpreset_execute(x, i);
  if (n > 64) zub::patcher::jpreset_execute(x, n);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz_patcher_start();
  internals_initclass();
  jpreset_initclass();
  g_presetdata_folder = new zub::test::TempPaths();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  object* doc_object = fuzz_read_dictionary(reinterpret_cast<const uint8_t*>(kPresetDataDoc),
                                            std::char_traits<char>::length(kPresetDataDoc));
  if (!doc_object) return 0;
  atom arg;
  atom_setobj(&arg, doc_object);
  auto* p =
      static_cast<t_jpatcher*>(object_new_typed(gensym("nobox"), gensym("jpatcher"), 1, &arg));
  object_free(doc_object);
  if (!p) return 0;
  // The preset box from the input's box dictionary, as a document gives it.
  object* box = fuzz_read_dictionary(data, size);
  t_jpreset* x = nullptr;
  if (box) {
    dictionary* d = reinterpret_cast<dictionary*>(box);
    dictionary_appendsym(d, gensym("zubclass"), gensym("preset"));
    dictionary_appendsym(d, gensym("id"), gensym("obj-1"));
    dictionary* wrap = dictionary_new();
    dictionary_appenddictionary(wrap, gensym("box"), box);
    atom a, rv;
    atom_setobj(&a, wrap);
    atom_setobj(&rv, nullptr);
    jpatcher_newobject(p, gensym("newobject"), 1, &a, &rv);
    object_free(wrap);
    if (rv.type == ATYPE_OBJECT && rv.value.w_obj &&
        object_classname(rv.value.w_obj) == gensym("preset"))
      x = reinterpret_cast<t_jpreset*>(rv.value.w_obj);
  }
  if (!x) {
    dictionary* d = dictionary_new();
    dictionary_appendsym(d, gensym("zubclass"), gensym("preset"));
    dictionary* wrap = dictionary_new();
    dictionary_appenddictionary(wrap, gensym("box"), reinterpret_cast<object*>(d));
    atom a, rv;
    atom_setobj(&a, wrap);
    atom_setobj(&rv, nullptr);
    jpatcher_newobject(p, gensym("newobject"), 1, &a, &rv);
    object_free(wrap);
    if (rv.type == ATYPE_OBJECT) x = reinterpret_cast<t_jpreset*>(rv.value.w_obj);
  }
  if (x) {
    object_method(x, gensym("loadbang"));
    presetdata_recall_all(x);
    // The same bytes as a preset file.
    g_presetdata_folder->write("fuzz.zubpresets",
                               std::string(reinterpret_cast<const char*>(data), size));
    zub::patcher::jpreset_doread(x, gensym("fuzz.zubpresets"));
    presetdata_recall_all(x);
    dictionary* out = dictionary_new();
    zub::patcher::jpreset_savekeys(x, out);
    object_free(out);
    // A receiver freed: recalls skip it.
    if (t_jbox* pack = jpatcher_getboxfromid(p, gensym("obj-2"))) jpatcher_deleteobj(p, pack);
    presetdata_recall_all(x);
  }
  object_free(p);
  loadbang_clearqueue();
  return 0;
}
