// "Changed Attributes to Arguments" on box texts cut from the input: the rewritten text, its
// description and the dictionary read back from it. For a text holding a blank, the text read
// back begins with the input up to its first "@".
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "kernel/containers/dictionary.h"
#include "kernel/containers/dictutils.h"
#include "kernel/runtime/atom.h"
#include "kernel/runtime/atomtext.h"
#include "kernel/runtime/attrtyped.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/symbol.h"
#include "kernel/containers/transform.h"
#include "kernel/startup.h"

namespace {

// The test class of the object system, with one attribute changed: every rewrite appends it
// after the text's own "@" arguments.
void* g_holder = nullptr;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  zub::kernel_startup(false);
  dictionary* d = dictionary_new();
  atom a;
  atom_setobj(&a, d);
  g_holder = object_new_typed(gensym("nobox"), gensym("obex_tester"), 1, &a);
  if (!g_holder) abort();
  object_attr_setlong(g_holder, gensym("attrint"), 3);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // A box text: the input up to its first NUL.
  const char* bytes = reinterpret_cast<const char*>(data);
  std::string text(bytes, strnlen(bytes, size));
  std::string rewritten = zub::changedattrs_text(g_holder, text.c_str());
  std::string description = zub::boxtext_description(rewritten);
  dictionary* d = dictionary_fromtext(description.c_str());
  if (!d) abort();
  // The lexer keeps at most ATOMTEXT_TOKEN_MAX characters of one word.
  if (text.find(' ') != std::string::npos && description.size() < size_t(ATOMTEXT_TOKEN_MAX)) {
    symbol* read = nullptr;
    if (dictionary_getsym(d, gensym("text"), &read) != 0 || !read) abort();
    std::string prefix = text.substr(0, text.find('@'));
    if (std::strncmp(read->name, prefix.c_str(), prefix.size()) != 0) abort();
  }
  object_free(d);
  return 0;
}
