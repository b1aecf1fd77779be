// Regular expressions from outside (patterns, templates and texts of patchers and parameters):
// compiling and matching any bytes ends, and what execute hands out is consistent: positions
// come in ordered pairs inside the text, every match has its atom, at most one empty match per
// position, and a replaced text exists exactly when a template was set and execute succeeded.
//
// The input is the pattern, a 0 byte, the template (none when empty), a 0 byte, then the text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "kernel/containers/atomarray.h"
#include "kernel/runtime/charset.h"
#include "kernel/runtime/string.h"
#include "kernel/runtime/atom.h"
#include "kernel/runtime/obex.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/symbol.h"
#include "kernel/startup.h"
#include "kernel/system/systhread.h"
#include "kernel/containers/zubpcre.h"
#include "kernel/services.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  zub::app_services().poststring = [](object*, int, int, const char*) {};
  systhread_init();
  mess_init();
  utils_init();
  obex_init();
  charset_init();
  zubpcre_init();
  return 0;
}

namespace {

// The part of the input up to the next 0 byte (or the end); moves past it.
std::string take(const char*& p, const char* end) {
  const char* q = static_cast<const char*>(std::memchr(p, 0, size_t(end - p)));
  std::string part(p, q ? q : end);
  p = q ? q + 1 : end;
  return part;
}

void check(t_zubpcre* x, const std::string& text, long result, atomarray* list, _string* out,
           bool has_template) {
  if (result != 0) {
    if (list || out) abort();  // a failed execute hands nothing out
    return;
  }
  if (!list) abort();
  if (has_template != (out != nullptr)) abort();
  long n = 0, m = 0;
  atom* pos = nullptr;
  atom* av = nullptr;
  atomarray_getatoms(x->positions, &n, &pos);
  atomarray_getatoms(list, &m, &av);
  if (n == 0 || n % 2 != 0) abort();
  long texts = 0;
  for (long i = 0; i < m; ++i)
    if (!atomisatomarray(av + i)) ++texts;
  if (texts != n / 2) abort();
  long last_start = -1, last_empty = -1;
  for (long i = 0; i < n; i += 2) {
    long s = atom_getlong(pos + i), e = atom_getlong(pos + i + 1);
    if (s < 0 || e < s || size_t(e) > text.size() || s < last_start) abort();
    if (s == e) {
      if (s <= last_empty || size_t(s) == text.size()) abort();
      last_empty = s;
    }
    last_start = s;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 8192) return 0;
  const char* p = reinterpret_cast<const char*>(data);
  const char* end = p + size;
  std::string pattern = take(p, end);
  std::string tmpl = take(p, end);
  std::string text = take(p, end);
  if (pattern.size() > 512) return 0;
  t_zubpcre* x = zubpcre_new(pattern.c_str(), tmpl.empty() ? nullptr : tmpl.c_str());
  if (!x) abort();
  atomarray* list = nullptr;
  _string* out = nullptr;
  long r = zubpcre_execute(x, text.c_str(), &list, &out);
  check(x, text, r, list, out, !tmpl.empty() && x->code);
  if (list) object_free(list);
  if (out) object_free(out);
  // Again without asking for the replaced text.
  r = zubpcre_execute(x, text.c_str(), &list, nullptr);
  if (r == 0) object_free(list);
  object_free(x);
  return 0;
}
