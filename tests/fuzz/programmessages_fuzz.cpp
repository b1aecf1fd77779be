// Every message of the program object's table with outside atoms of any type and count: each
// input is a list of messages, a selector picked by number and atoms read from the bytes (longs,
// floats of any bit pattern, words from a small vocabulary or from the bytes). Messages that would
// change where files are searched for, or stop the dialogs being suppressed, are left out: they
// would make later inputs search the whole disk or wait for a person, and so are the two
// debugging aids that stop the process on purpose while "debug" is on.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "app/program.h"
#include "kernel/files/dialogs.h"
#include "kernel/runtime/atom.h"
#include "kernel/runtime/dispatch.h"
#include "kernel/runtime/symbol.h"
#include "tests/fuzz/fuzz_kernel_start.h"

namespace {

struct Reader {
  const uint8_t* p;
  size_t n;
  uint8_t byte() {
    if (!n) return 0;
    --n;
    return *p++;
  }
  uint64_t word(int bytes) {
    uint64_t v = 0;
    for (int i = 0; i < bytes; ++i) v |= uint64_t(byte()) << (8 * i);
    return v;
  }
};

const char* const kWords[] = {"ear",       "zub",   "macintosh", "windows",  "getruntime",
                              "getversion", "clear", "",          "midi",     "audio",
                              "i",          "a",     "f.zubpat",  "overdrive", "eventinterval",
                              "development", "free", "#SM",       "kyv",      "getslop"};

std::vector<const char*>& selectors() {
  static std::vector<const char*> names = [] {
    std::vector<const char*> all;
    for (const char* s : zub::program_selectors()) {
      const std::string n = s;
      if (n == "setsearchpath" || n == "setsearchpath_nonrecursive" || n == "sethelppath" ||
          n == "addfiletosearchpath" || n == "testing_dialogsuppress" || n == "crash" ||
          n == "debugbreak")
        continue;
      all.push_back(s);
    }
    return all;
  }();
  return names;
}

symbol* word_from(Reader& r) {
  const uint8_t pick = r.byte();
  if (pick < 200) return gensym(kWords[pick % (sizeof kWords / sizeof kWords[0])]);
  std::string text;
  for (uint8_t len = r.byte() % 24; len > 0; --len) {
    char c = char(r.byte());
    if (c == '/' || c == '\0' || c == ':') c = '_';  // names stay inside the working folder
    text.push_back(c);
  }
  return gensym(text.c_str());
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz_kernel_start();
  char dir[] = "/tmp/zub_programfuzz_XXXXXX";
  if (!mkdtemp(dir)) std::abort();
  setenv("XDG_CONFIG_HOME", dir, 1);
  setenv("HOME", dir, 1);
  if (chdir(dir) != 0) std::abort();
  zub_m_obj_init();
  if (!zub_program()) std::abort();
  zub::dialog_setsuppress(1);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Reader r{data, size};
  const std::vector<const char*>& names = selectors();
  for (int messages = 0; messages < 16 && r.n; ++messages) {
    const char* selector = names[r.word(2) % names.size()];
    atom av[10];
    const long argc = r.byte() % 11;
    for (long i = 0; i < argc; ++i) {
      switch (r.byte() % 4) {
        case 0:
          atom_setlong(&av[i], long(int64_t(r.word(8))));
          break;
        case 1: {
          const uint64_t bits = r.word(8);
          double d;
          std::memcpy(&d, &bits, sizeof d);
          atom_setfloat(&av[i], d);
          break;
        }
        case 2:
          atom_setlong(&av[i], long(int8_t(r.byte())));
          break;
        default:
          atom_setsym(&av[i], word_from(r));
      }
    }
    typedmess(zub_program(), gensym(selector), argc, av);
  }
  return 0;
}
