// Path names from outside (documents, messages, the command line): every style and kind of
// path_nameconform and the name helpers take any bytes; a conversion either fails with an
// empty name or gives a name that fits its buffer.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "kernel/files/pathnames.h"
#include "tests/fuzz/path_fuzz_world.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  zub::fuzz::start_path_world();
  return 0;
}

namespace {

void check_fits(const char* text) {
  if (std::strlen(text) >= size_t(MAX_PATH_CHARS)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  long style = data[0] % 6;  // 5 is no style: it behaves as slash
  long kind = (data[0] / 6) % 12;
  std::string name(reinterpret_cast<const char*>(data + 1), size - 1);
  name = name.c_str();  // up to the first 0 byte, as the callers hand it over
  char out[MAX_PATH_CHARS];
  int16_t r = path_nameconform(name.c_str(), out, style, kind);
  if (r != 0 && r != -1) std::abort();
  if (r == -1 && out[0] != 0 && kind != PATH_TYPE_BEST) std::abort();
  check_fits(out);
  if (r == 0) {
    char again[MAX_PATH_CHARS];
    path_nameconform(out, again, PATH_STYLE_ZUB, PATH_TYPE_ABSOLUTE);
    check_fits(again);
  }
  if (name.size() >= size_t(MAX_PATH_CHARS)) return 0;
  char folder[MAX_PATH_CHARS], last[MAX_PATH_CHARS];
  path_splitnames(name.c_str(), folder, last);
  path_lastname(name.c_str(), last);
  path_namefrompathname(name.c_str(), last);
  path_getstyle(name.c_str());
  path_getseparator(name.c_str());
  int16_t flag = 0;
  path_namehasseparators(name.c_str(), &flag);
  path_nameisrelative(name.c_str(), &flag);
  char joined[MAX_PATH_CHARS];
  path_concat(joined, folder, last, '/');
  check_fits(joined);
  std::strcpy(joined, name.c_str());
  path_finalseparator(joined, style);
  check_fits(joined);
  return 0;
}
