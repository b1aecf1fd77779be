/*
 * Collects messages in a binbuf and writes them as text, or loads such a file and has its messages
 * carried out. A writer calls textpreferences_open, adds messages and ends with
 * textpreferences_close, which frees the buffer, so it must not be used afterwards.
 * textpreferences_read finds the file and passes it to the primload service; primload_messages is
 * a plain loader that does the reading and evaluating itself.
 */
#include "kernel/files/textprefs.h"

#include <cstdarg>
#include <vector>

#include "kernel/files/appfolders.h"
#include "kernel/files/fileops.h"
#include "kernel/files/filetypes.h"
#include "kernel/files/namedfolders.h"
#include "kernel/files/pathlists.h"
#include "kernel/services.h"
#include "kernel/runtime/atom.h"
#include "kernel/runtime/atomtext.h"
#include "kernel/runtime/binbuf.h"
#include "kernel/files/binbuffile.h"
#include "kernel/runtime/evaluate.h"
#include "kernel/runtime/symbol.h"
#include "kernel/system/post.h"
#include "kernel/system/sysfile.h"
#include "kernel/system/sysmem.h"

namespace {

const char* kNoDefault = "textprefernces_default: not longer supported";

// One message: the leading symbols, then the values of the format.
void add_message(binbuf* b, std::vector<atom> lead, const char* format, va_list args) {
  if (!b) return;
  std::vector<atom>& atoms = lead;
  for (const char* f = format ? format : ""; *f; ++f) {
    atom a{};
    switch (*f) {
      // The caller's argument must have exactly the type read here: 5L, not 5, for "l", and a
      // symbol pointer, not a C string, for "s".
      case 'l': atom_setlong(&a, va_arg(args, long)); break;
      case 'f': atom_setfloat(&a, va_arg(args, double)); break;
      case 's': atom_setsym(&a, va_arg(args, symbol*)); break;
      case 'o': atom_setobj(&a, va_arg(args, void*)); break;
      default: continue;
    }
    atoms.push_back(a);
  }
  // With the lead "zub", the format "sl" and the values abc and 5, three atoms go in: zub abc 5. A
  // skipped format letter adds no atom and consumes no argument.
  binbuf_insert(b, nullptr, long(atoms.size()), atoms.data());
}

atom sym_atom(const char* text) {
  atom a{};
  atom_setsym(&a, gensym(text));
  return a;
}

}  // namespace

int16_t textpreferences_read(const char* name, int16_t path, int16_t makedefault) {
  if (path != 0) return 0;
  if (!name || !*name) return -1;
  int16_t folder = 0;
  if (preferences_path("", 1, &folder) != 0) return -1;
  if (!path_exists(folder, name)) {
    if (makedefault) bug("%s", kNoDefault);
    return -1;
  }
  // The load may move the default path; it comes back afterwards.
  int16_t saved = path_getdefault();
  // Holds for this load only; the value returned here is put back right after it.
  int32_t oldread = cmdlex_setoldreadatom(0);
  zub::hook(&zub::FileServices::primload)(name, folder);
  cmdlex_setoldreadatom(oldread);
  // Only a negative saved id is restored, and only if the load changed it; with 0 or more, the
  // default left by the load stays.
  if (saved < 0 && path_getdefault() != saved) path_restoredefault(saved);
  return 0;
}

int16_t textpreferences_default(void) {
  bug("%s", kNoDefault);
  return -1;
}

binbuf* textpreferences_open(void) { return binbuf_new(); }

void textpreferences_add(binbuf* b, const char* format, ...) {
  va_list args;
  va_start(args, format);
  add_message(b, {sym_atom("zub")}, format, args);
  va_end(args);
}

void textpreferences_addoption(binbuf* b, const char* format, ...) {
  va_list args;
  va_start(args, format);
  add_message(b, {sym_atom("zub"), sym_atom("setoption")}, format, args);
  va_end(args);
}

void textpreferences_addraw(binbuf* b, const char* format, ...) {
  va_list args;
  va_start(args, format);
  add_message(b, {}, format, args);
  va_end(args);
}

// The name "win" with 10, 20, 300 and 200 gives the message: zub win 10 20 300 200.
void textpreferences_addrect(binbuf* b, const char* name, long a, long b2, long c, long d) {
  if (!b) return;
  atom atoms[6];
  atoms[0] = sym_atom("zub");
  atoms[1] = sym_atom(name ? name : "");
  atom_setlong(&atoms[2], a);
  atom_setlong(&atoms[3], b2);
  atom_setlong(&atoms[4], c);
  atom_setlong(&atoms[5], d);
  binbuf_insert(b, nullptr, 6, atoms);
}

// The text is made before the buffer is freed, and the buffer is freed before the file is created,
// so it is gone even when creating the file fails.
int16_t textpreferences_close(binbuf* b, const char* name, int16_t path) {
  if (!b) return -1;
  char** text = sysmem_newhandle(0);
  long length = 0;
  if (text) binbuf_totext(b, text, &length);
  binbuf_free(b);
  sysfile_handle* fh = nullptr;
  int16_t err = path_createsysfile(name, path, zub::fourcc("TEXT"), &fh);
  if (err != 0 || !fh) {
    sysmem_freehandle(text);
    return err ? err : -1;
  }
  // Cuts off old content first: 40 new bytes over a file of 100 would otherwise leave 60 old ones
  // behind.
  sysfile_seteof(fh, 0);
  int32_t count = int32_t(length);
  if (count > 0 && text && *text) sysfile_write(fh, &count, *text);
  sysfile_close(fh);
  sysmem_freehandle(text);
  return 0;
}

namespace zub {

// Plain messages also give null, so null alone does not mean that the reading failed.
void* primload_messages(const char* name, int16_t path) {
  binbuf* b = binbuf_new();
  if (!b) return nullptr;
  void* made = nullptr;
  if (binbuf_read(b, name, path, 0) == 0) {
    if (binbuf_chkload(b)) made = binbuf_loadeval(b, 0, nullptr, nullptr);
    else binbuf_eval(b, 0, nullptr, nullptr);
  }
  binbuf_free(b);
  return made;
}

}  // namespace zub
