// The object box's completion answers with typed text from outside: the first byte picks the
// caret and the query mode, the text runs to the first NUL, and what follows it (when it is a
// JSON object) stands for the class information the lookup answers. Every message is asked with
// that text in the "box" name space and in a name space of its own; no text, caret or class
// information may crash, read outside the text or leak an answer.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "kernel/containers/dictionary.h"
#include "kernel/containers/dictutils.h"
#include "kernel/runtime/class.h"
#include "kernel/runtime/dispatch.h"
#include "kernel/runtime/hashtab.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/symbol.h"
#include "kernel/services.h"
#include "kernel/system/sysmem.h"
#include "patcher/box.h"
#include "patcher/newobj.h"
#include "patcher/newobjcompletion.h"
#include "patcher/patcher.h"
#include "tests/fuzz/fuzz_json.h"
#include "tests/fuzz/fuzz_patcher.h"

namespace {

dictionary* g_nocf_info = nullptr;
dictionary* nocf_lookup(symbol*, symbol*) { return g_nocf_info; }

t_jpatcher* g_nocf_patcher = nullptr;
t_jbox* g_nocf_box = nullptr;

void* nocf_new(symbol*, long, atom*) { return nullptr; }

void nocf_ask(const char* text, long caret, long mode) {
  t_jbox* b = g_nocf_box;
  const char* start = nullptr;
  object_method(b, gensym("tokenmode"), text, caret, &start);
  char* now = nullptr;
  long from = 0, to = 0;
  object_method(b, gensym("replacenametext"), text, text, caret, &now, &from, &to);
  if (now) sysmem_freeptr(now);
  long count = 0;
  symbol** names = nullptr;
  symbol** kinds = nullptr;
  hashtab* history = nullptr;
  object_method(b, gensym("autocompletion_query"), text, mode, &count, &names, &kinds, &history);
  if (names) sysmem_freeptr(names);
  if (kinds) sysmem_freeptr(kinds);
  if (history) object_free(history);
  symbol* cls = gensym(text);
  const char* desc = nullptr;
  object_method(b, gensym("getdescription"), cls, 0L, &desc);
  void* icon = nullptr;
  object_method(b, gensym("getnametextandicon"), cls, gensym("object"), &desc, &icon);
  long n = 0;
  zub::patcher::CompletionArgumentInfo* args = nullptr;
  object_method(b, gensym("getargumentinfo"), cls, &n, &args);
  for (long i = 0; i < n; ++i)
    if (args[i].type) (void)std::strlen(args[i].type);
  if (args) sysmem_freeptr(args);
  zub::patcher::CompletionAttributeInfo* attrs = nullptr;
  object_method(b, gensym("getattributeinfo"), cls, &n, &attrs);
  for (long i = 0; i < n; ++i)
    if (attrs[i].digest) (void)std::strlen(attrs[i].digest);
  if (attrs) sysmem_freeptr(attrs);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz_patcher_start();
  zub::patcher::objectbox_services().class_info = &nocf_lookup;
  symbol* ns = gensym("nocf.space");
  for (const char* name : {"a", "ab", "abc", "b.abc", "line", "metro", "@x", "a b"}) {
    zubclass* c = class_new(name, reinterpret_cast<method>(&nocf_new), nullptr,
                            long(sizeof(object)), nullptr, ATYPE_GIMME, 0);
    class_register(ns, c);
  }
  g_nocf_patcher =
      static_cast<t_jpatcher*>(object_new_typed(gensym("nobox"), gensym("jpatcher"), 0, nullptr));
  g_nocf_box = static_cast<t_jbox*>(newobject_fromboxtext(g_nocf_patcher, "newobj @text x"));
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || !g_nocf_box) return 0;
  const long caret = long(int8_t(data[0])) * 3;
  const long mode = long(data[0] & 7) - 1;
  const std::string all(reinterpret_cast<const char*>(data) + 1, size - 1);
  const size_t nul = all.find('\0');
  const std::string text = all.substr(0, nul);
  object* info = nullptr;
  if (nul != std::string::npos) {
    const std::string rest = all.substr(nul + 1);
    info = fuzz_read_dictionary(reinterpret_cast<const uint8_t*>(rest.data()), rest.size());
  }
  g_nocf_info = reinterpret_cast<dictionary*>(info);
  g_nocf_patcher->p_classnamespace = gensym("box");
  nocf_ask(text.c_str(), caret, mode);
  g_nocf_patcher->p_classnamespace = gensym("nocf.space");
  nocf_ask(text.c_str(), caret, mode);
  g_nocf_info = nullptr;
  if (info) object_free(info);
  return 0;
}
