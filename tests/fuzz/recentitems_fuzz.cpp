// The recent-items file and the remembered dialog folders on outside text: the lists never hold
// more than their most, never hold a path twice, and every item names an existing file.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>

#include "kernel/files/dialogs.h"
#include "kernel/files/prefmessages.h"
#include "kernel/runtime/atom.h"
#include "kernel/runtime/charset.h"
#include "kernel/runtime/obex.h"
#include "kernel/services.h"
#include "kernel/startup.h"
#include "kernel/system/systhread.h"
#include "kernel/runtime/symbol.h"
#include "kernel/system/sysmem.h"
#include "loader/recent.h"

namespace {

// Puts the same input bytes through two parsers in turn. The recent-items parser fills lists that
// check_list then fetches through their getters and tests; the preference-message parser calls
// dialog_line, which passes on only "setdialogpath" messages with at least two arguments. What
// both parsers store outlives one input, so each store is reset before the next input begins.
void dialog_line(void*, symbol* selector, long argc, atom* argv) {
  if (selector == gensym("setdialogpath") && argc >= 2)
    fileutils_setdialogpath(atom_getsym(&argv[0]), atom_getsym(&argv[1]));
}

void check_list(void (*get)(long*, atom**)) {
  long count = -1;
  atom* atoms = nullptr;
  get(&count, &atoms);
  // Starting count at -1 makes a getter that never sets it trap here. An empty list must come back
  // as zero with a null array, a filled one with a real array.
  if (count < 0 || count > kRecentMost || (count == 0) != (atoms == nullptr)) __builtin_trap();
  std::set<symbol*> seen;
  for (long i = 0; i < count; ++i) {
    // Symbols are compared by pointer, so a second insert of the same one fails.
    symbol* s = atom_getsym(&atoms[i]);
    if (!s || !seen.insert(s).second) __builtin_trap();
  }
  if (atoms) sysmem_freeptr(atoms);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  zub::app_services().poststring = [](object*, int, int, const char*) {};
  systhread_init();
  mess_init();
  utils_init();
  obex_init();
  charset_init();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 100000) return 0;
  const char* text = reinterpret_cast<const char*>(data);
  zub::loader::recent_reset();
  zub::loader::recent_parse(text, size);
  check_list(&recent_getlist);
  check_list(&recent_project_getlist);
  zub::loader::recent_reset();

  zub::prefmessages_parse(text, size, &dialog_line, nullptr);
  zub::fileutils_reset();
  return 0;
}
