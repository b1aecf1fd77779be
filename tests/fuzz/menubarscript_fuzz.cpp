// Menubar scripts from outside: the first line is the box's arguments, every further line one
// message of its script as the "#X" lines of an old-form document send them. The script is then
// written back, and the written lines are read into a second box, which must write the same
// text. No script may crash the box or make it write lines it cannot read back.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "kernel/runtime/atom.h"
#include "kernel/runtime/binbuf.h"
#include "kernel/runtime/dispatch.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/symbol.h"
#include "kernel/services.h"
#include "kernel/startup.h"
#include "kernel/system/sysmem.h"
#include "objects/internals.h"
#include "objects/menubar.h"

namespace {

std::vector<atom> menubarfuzz_atoms(const std::string& line) {
  binbuf* b = binbuf_new();
  std::vector<atom> out;
  if (!b) return out;
  char* text = const_cast<char*>(line.c_str());
  if (binbuf_text(b, &text, long(line.size())) == 0) {
    long p1 = 0, p2 = 0;
    atom a;
    while (binbuf_getatom(b, &p1, &p2, &a) == 0)
      if (a.type == ATYPE_LONG || a.type == ATYPE_FLOAT || a.type == ATYPE_SYMBOL) out.push_back(a);
  }
  object_free(b);
  return out;
}

void menubarfuzz_send(void* x, const std::vector<atom>& a) {
  if (a.empty() || a[0].type != ATYPE_SYMBOL) return;
  std::vector<atom> rest(a.begin() + 1, a.end());
  object_method_typed(x, a[0].value.w_sym, long(rest.size()), rest.data(), nullptr);
}

std::string menubarfuzz_saved(void* x) {
  binbuf* b = binbuf_new();
  object_method(x, gensym("save"), b);
  char** h = sysmem_newhandle(0);
  long n = 0;
  binbuf_totext(b, h, &n);
  std::string text(*h, size_t(n));
  sysmem_freehandle(h);
  object_free(b);
  return text;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  zub::kernel_startup(false);
  zub::app_services().poststring = [](object*, int, int, const char*) {};
  internals_initclass();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  std::vector<std::string> lines;
  size_t at = 0;
  while (at <= input.size() && lines.size() < 200) {
    size_t eol = input.find('\n', at);
    if (eol == std::string::npos) eol = input.size();
    lines.push_back(input.substr(at, eol - at));
    at = eol + 1;
  }
  std::vector<atom> args = menubarfuzz_atoms(lines[0]);
  void* x = object_new_typed(gensym("box"), gensym("menubar"), long(args.size()), args.data());
  if (!x) return 0;
  for (size_t i = 1; i < lines.size(); ++i) menubarfuzz_send(x, menubarfuzz_atoms(lines[i]));
  const std::string text = menubarfuzz_saved(x);
  // The written lines, as atoms, read into a box of the same size: "#N menubar n flags" first,
  // then every "#X" line without its "#X".
  std::vector<std::vector<atom>> written(1);
  {
    binbuf* b = binbuf_new();
    object_method(x, gensym("save"), b);
    long p1 = 0, p2 = 0;
    atom a;
    while (binbuf_getatom(b, &p1, &p2, &a) == 0) {
      if (a.type == ATYPE_SEMICOLON)
        written.emplace_back();
      else
        written.back().push_back(a);
    }
    object_free(b);
  }
  const std::vector<atom>& head = written[0];
  std::vector<atom> again_args(head.size() > 2 ? head.begin() + 2 : head.end(), head.end());
  void* y = object_new_typed(gensym("box"), gensym("menubar"), long(again_args.size()),
                             again_args.data());
  if (y) {
    for (size_t i = 1; i < written.size(); ++i) {
      std::vector<atom> line = written[i];
      if (line.empty()) continue;
      line.erase(line.begin());
      menubarfuzz_send(y, line);
    }
    if (menubarfuzz_saved(y) != text) __builtin_trap();
    object_free(y);
  }
  object_free(x);
  gensym("#X")->thing = nullptr;
  return 0;
}
