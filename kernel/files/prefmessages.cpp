/*
 * Reads and writes preference files as message text without evaluating it. Reading loads the file,
 * lets a binbuf split the text into atoms, gathers these up to each semicolon and passes the
 * messages addressed to "zub" to a callback. Writing turns a binbuf back into text, puts messages
 * on lines of their own and hands the result to atomicfile_write_system. Both directions find the
 * file through prefs_file, but only writing asks for the folder to be made.
 */
#include "kernel/files/prefmessages.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "kernel/files/appfolders.h"
#include "kernel/files/atomicfile.h"
#include "kernel/files/fileops.h"
#include "kernel/files/pathnames.h"
#include "kernel/files/potentialnames.h"
#include "kernel/runtime/atom.h"
#include "kernel/runtime/binbuf.h"
#include "kernel/runtime/symbol.h"
#include "kernel/system/sysmem.h"

namespace zub {

namespace {

// "zub recentfile a b" calls each with the selector recentfile, argc 2 and argv at a. The
// arguments lie inside the vector, so they are valid only during the call. Messages of another
// shape are dropped silently, and the vector is emptied either way for the next one.
void dispatch(std::vector<atom>& message, PrefMessageFn each, void* context) {
  static symbol* const zub = gensym("zub");
  if (message.size() >= 2 && atom_gettype(&message[0]) == ATYPE_SYMBOL &&
      atom_getsym(&message[0]) == zub && atom_gettype(&message[1]) == ATYPE_SYMBOL)
    each(context, atom_getsym(&message[1]), long(message.size() - 2), message.data() + 2);
  message.clear();
}

// The system path of a file in the preferences folder, made when `create` is set.
bool prefs_file(const char* name, bool create, std::string* out) {
  int16_t folder = 0;
  if (!name || !*name || preferences_path("", create ? 1 : 0, &folder) != 0) return false;
  char dir[MAX_PATH_CHARS];
  if (path_toabsolutesystempath(folder, "", dir) != 0) return false;
  *out = std::string(dir);
  if (out->empty() || out->back() != '/') *out += '/';
  *out += name;
  return true;
}

}  // namespace

void prefmessages_parse(const char* text, size_t length, PrefMessageFn each, void* context) {
  if (!text || !each || length == 0 || length > size_t(INT32_MAX)) return;
  // The text need not be terminated: it is copied by length into a handle, the form binbuf_text
  // takes.
  char** h = sysmem_newhandle(intptr_t(length));
  if (!h) return;
  std::memcpy(*h, text, length);
  binbuf* b = binbuf_new();
  if (b && binbuf_text(b, h, long(length)) == 0) {
    std::vector<atom> message;
    long p1 = 0, p2 = 0;
    atom a;
    while (binbuf_getatom(b, &p1, &p2, &a) == 0) {
      // A comma is skipped and does not end the message.
      if (atom_gettype(&a) == ATYPE_SEMICOLON) dispatch(message, each, context);
      else if (atom_gettype(&a) != ATYPE_COMMA) message.push_back(a);
    }
    dispatch(message, each, context);  // a last message without its ";"
  }
  if (b) binbuf_free(b);
  sysmem_freehandle(h);
}

int16_t prefmessages_read(const char* name, PrefMessageFn each, void* context) {
  std::string file;
  if (!prefs_file(name, false, &file)) return -1;
  std::FILE* f = std::fopen(file.c_str(), "rb");
  if (!f) return -1;
  // These files hold a few dozen lines; one far larger is not ours and is left unread.
  constexpr size_t kMost = 4 << 20;
  std::string text;
  char chunk[4096];
  size_t n;
  // Reading stops soon after the limit is passed, at most one chunk beyond it. A file of exactly
  // kMost bytes is still accepted.
  while (text.size() <= kMost && (n = std::fread(chunk, 1, sizeof chunk, f)) > 0)
    text.append(chunk, n);
  std::fclose(f);
  if (text.size() > kMost) return -1;
  prefmessages_parse(text.data(), text.size(), each, context);
  return 0;
}

int16_t prefmessages_write(const char* name, binbuf* messages) {
  std::string file;
  if (!messages || !prefs_file(name, true, &file)) return -1;
  char** h = sysmem_newhandle(0);
  if (!h) return -1;
  long length = 0;
  if (binbuf_totext(messages, h, &length) != 0) {
    sysmem_freehandle(h);
    return -1;
  }
  // One message a line, with the line ends of this system.
  std::string text(length > 0 ? *h : "", size_t(length > 0 ? length : 0));
  sysmem_freehandle(h);
  bool quoted = false;
  // In zub a 1; zub b "x; y"; only the space after the first semicolon becomes a line end, as the
  // second semicolon is quoted. A backslash skips the character after it, so an escaped quote does
  // not toggle the state. Characters are replaced in place, and the bound keeps text[i + 1] inside
  // the text.
  for (size_t i = 0; i + 1 < text.size(); ++i) {
    if (text[i] == '\\') ++i;
    else if (text[i] == '"') quoted = !quoted;
    else if (!quoted && text[i] == ';' && (text[i + 1] == ' ' || text[i + 1] == '\r'))
      text[i + 1] = '\n';
  }
  if (!text.empty() && text.back() != '\n') text += '\n';

  return atomicfile_write_system(file, text.data(), text.size()) == 0 ? 0 : -1;
}

}  // namespace zub
