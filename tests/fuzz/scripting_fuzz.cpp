// Scripting from outside: each input is either a name path (resolved every way a path can be:
// boxes, objects, patchers, box ids) or a "script" message of random atoms, its sub-command
// among the known ones, sent to a patcher of ten named and connected boxes beside a second
// patcher with a global name. Nothing may crash, and the patcher must be whole after it.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "kernel/containers/dictionary.h"
#include "kernel/runtime/atom.h"
#include "kernel/runtime/dispatch.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/symbol.h"
#include "kernel/system/sysmem.h"
#include "patcher/box.h"
#include "patcher/patcherops.h"
#include "patcher/records.h"
#include "patcher/scripting.h"
#include "tests/fuzz/fuzz_json.h"
#include "tests/fuzz/fuzz_patcher.h"

namespace {

// Builds a fresh patcher for each input, lets the input act on it, then checks its box list and
// frees it. The top bit of the first byte picks the route: set, the remaining bytes are one name
// path given to six resolvers; clear, the first byte picks a sub-command and the rest become its
// arguments. The second patcher, named "fz", is built once at start and shared by all inputs, so
// changes made to it last. A broken rule ends in abort.
const char* const kScriptingFuzzCommands[] = {
    "new",  "newobject", "newdefault", "class",       "nth",          "connect",   "connectcolor",
    "disconnect", "sendpatchline", "delete", "send", "sendbox", "move", "offset", "hide", "show",
    "ignoreclick", "respondtoclick", "bringtofront", "sendtoback", "background", "size",
    "offsetfrom", "replace", "hidden"};
const char* const kScriptingFuzzWords[] = {
    "b0", "b1", "b2", "b3", "b4", "b5", "b6", "b7", "b8", "b9", "nobody", "fuzzscriptbox",
    "newobject", "newobj", "newex", "bang", "int", "set", "list", "parent", "global", "@text",
    "@varname", "\"", "\\", "b1.2", "::fz::b3", "obj-1"};

// The modulo keeps any byte inside the table: with 28 words, byte 30 gives index 2, "b2".
symbol* scripting_fuzz_word(uint8_t b) {
  return gensym(kScriptingFuzzWords[b % (sizeof kScriptingFuzzWords / sizeof *kScriptingFuzzWords)]);
}

// Writes the patcher as JSON text and has it read back. Box i gets the id obj-(i+1) and the name
// b(i), so i = 3 gives "obj-4", "b3" and a first rect value of 60. The caller owns the result.
t_jpatcher* scripting_fuzz_patcher(const char* global) {
  std::string doc = R"({"patcher":{)";
  if (global) doc += std::string(R"("globalpatchername":")") + global + "\",";
  doc += R"("boxes":[)";
  for (int i = 0; i < 10; ++i) {
    if (i) doc += ",";
    doc += R"({"box":{"id":"obj-)" + std::to_string(i + 1) +
           R"(","zubclass":"fuzzscriptbox","varname":"b)" + std::to_string(i) +
           R"(","patching_rect":[)" + std::to_string(20 * i) + ",10.0,40.0,20.0]}}";
  }
  doc += R"(],"lines":[{"patchline":{"source":["obj-1",0],"destination":["obj-2",0]}},)"
         R"({"patchline":{"source":["obj-3",1],"destination":["obj-4",1]}}]}})";
  object* d = fuzz_read_dictionary(reinterpret_cast<const uint8_t*>(doc.data()), doc.size());
  if (!d) std::abort();
  atom a;
  atom_setobj(&a, d);
  auto* p = static_cast<t_jpatcher*>(object_new_typed(gensym("nobox"), gensym("jpatcher"), 1, &a));
  object_free(d);
  if (!p) std::abort();
  return p;
}

t_jpatcher* g_scripting_fuzz_global = nullptr;

void scripting_fuzz_paths(t_jpatcher* p, const uint8_t* data, size_t size) {
  // The C string ends at the first zero byte, so input bytes after one never become part of the
  // path.
  symbol* path = gensym(std::string(reinterpret_cast<const char*>(data), size).c_str());
  symbol* attr = nullptr;
  t_jpatcher* owner = nullptr;
  t_jbox* b = jpatcher_resolvebox_ex(p, path, &attr, &owner);
  // A resolved box must also report the patcher it was found in.
  if (b && !owner) std::abort();
  jpatcher_resolvebox(p, path, &attr);
  jpatcher_resolveobj(p, path, &attr);
  jpatcher_resolvepatcher(p, path);
  jpatcher_resolvebox_boxpath(p, path);
  jpatcher_resolveobj_boxpath(p, path);
}

void scripting_fuzz_script(t_jpatcher* p, const uint8_t* data, size_t size) {
  std::vector<atom> av(1);
  atom_setsym(&av[0], gensym(kScriptingFuzzCommands[data[0] % (sizeof kScriptingFuzzCommands /
                                                                sizeof *kScriptingFuzzCommands)]));
  // Two bytes make one atom, kind then value, and an odd byte at the end is dropped: with size 4,
  // bytes 1 and 2 are used and byte 3 is not. The limit of 300 counts the sub-command too.
  for (size_t i = 1; i + 1 < size && av.size() < 300; i += 2) {
    atom a;
    const uint8_t kind = data[i] % 5, v = data[i + 1];
    if (kind == 0 || kind == 1) {
      atom_setsym(&a, scripting_fuzz_word(v));
    } else if (kind == 2) {
      atom_setlong(&a, long(v) - 128);
    } else if (kind == 3) {
      // Gives quarters from -32 to 31.75, so fractions and negative values both occur.
      atom_setfloat(&a, (double(v) - 128) / 4);
    } else {
      atom_setsym(&a, gensym(kScriptingFuzzCommands[v % (sizeof kScriptingFuzzCommands /
                                                         sizeof *kScriptingFuzzCommands)]));
    }
    av.push_back(a);
  }
  typedmess(p, gensym("script"), long(av.size()), av.data());
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz_patcher_start();
  fuzz_box_class("fuzzscriptbox", FuzzBoxShape{sizeof(t_jbox), 0, 0, true, true});
  g_scripting_fuzz_global = scripting_fuzz_patcher("fz");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  t_jpatcher* p = scripting_fuzz_patcher(nullptr);
  if (data[0] & 0x80)
    scripting_fuzz_paths(p, data + 1, size - 1);
  else
    scripting_fuzz_script(p, data, size);
  // Every box still in the list is a box of this patcher.
  long count = 0;
  atom* boxes = nullptr;
  jpatcher_getboxes(p, &count, &boxes);
  for (long i = 0; i < count; ++i) {
    auto* b = static_cast<t_jbox*>(atom_getobj(&boxes[i]));
    if (!b || b->b_patcher != p) std::abort();
  }
  if (boxes) sysmem_freeptr(boxes);
  object_free(p);
  return 0;
}
