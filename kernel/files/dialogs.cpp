/*
 * Puts the program's open, save, choose-folder and text-entry dialogs on top of replaceable
 * platform hooks. A caller first stores presets, texts and a dialog key in one shared state; the
 * next open or save dialog takes the one-shot presets out of it, runs the hook with cancel
 * ignored, and files the resulting folder under the key. At start-up the folders come in from the
 * preferences file through the same routine that records them after a dialog, and at quit they are
 * written back. Nothing here locks, so all of it relies on running on one thread.
 */
#include "kernel/files/dialogs.h"

#include <cstring>
#include <string>
#include <vector>

#include "kernel/files/filetypes.h"
#include "kernel/files/pathnames.h"
#include "kernel/files/prefmessages.h"
#include "kernel/runtime/atom.h"
#include "kernel/runtime/binbuf.h"
#include "kernel/runtime/linklist.h"
#include "kernel/runtime/object.h"
#include "kernel/system/sysmem.h"
#include "kernel/runtime/symbol.h"
#include "kernel/sched/qelem.h"

namespace {

constexpr const char* kPrefsFile = "zubdialogpaths.txt";
constexpr uint32_t kFolderKey = zub::fourcc("fold");

struct DialogPath {
  uint32_t key;
  // Zero means that no folder is known yet; both the lookup and the writing at quit skip such an
  // entry.
  int16_t path;
  uint8_t cancelled;  // the key's last dialog was cancelled: not written at quit
};

struct DialogState {
  std::vector<DialogPath> paths;  // in creation order
  int16_t open_pathset = 0;
  int16_t saveas_pathset = 0;
  uint32_t saveas_selectedtype = 0;
  // Zero stands for no key. A suppressed dialog clears it too, so a key cannot carry over to an
  // unrelated dialog.
  uint32_t key = 0;
  int16_t autoextension = 0;
  std::string open_prompt, open_message, saveas_prompt, saveas_message;
};

DialogState& state() {
  static DialogState s;
  return s;
}

// This flag and the next one sit outside DialogState, so fileutils_reset leaves them as they are.
int32_t g_suppress = 0;
bool g_dlgtofilepath = false;

int16_t default_getfile(char*, int16_t*, uint32_t*, const uint32_t*, long, int16_t, const char*,
                        const char*) {
  return -1;
}
int16_t default_savefile(char*, int16_t*, uint32_t*, const uint32_t*, long, int16_t, const char*,
                         const char*, const char*, long) {
  return -1;
}
int16_t default_choosefolder(int16_t*, int16_t) { return -1; }
int16_t default_choosefilesandfolders(int16_t, linklist** list) {
  // Null is allowed here because jdialog_choosefilesandfolders replaces it with a new empty list.
  if (list) *list = nullptr;
  return 1;
}
long default_textdialog(const char*, const char*, char**) { return 0; }

// The longest prefix of the text that fits `size` bytes with its terminator and does not end
// inside a UTF-8 sequence.
size_t dialogs_fitting_length(const char* text, size_t size) {
  // `size` must be at least 1, since `size - 1` below would wrap around for 0.
  const size_t length = std::strlen(text);
  if (length < size) return length;
  size_t n = size - 1;
  // Step back over continuation bytes to the lead byte of the cut sequence, then before it.
  size_t lead = n;
  while (lead > 0 && (static_cast<unsigned char>(text[lead]) & 0xC0) == 0x80) --lead;
  // text[n] is the first byte that does not fit. With size 4 and the bytes 'a' 'b' C3 A9 'c', n is
  // 3 and points at the continuation byte A9, so lead steps back to 2 and just "ab" is kept. If
  // text[n] starts a character, the cut is already on a boundary and lead stays n.
  return lead;
}

// The pointer is into the stored string, so it holds until that text is set again or the state is
// reset.
const char* text_or_null(const std::string& s) { return s.empty() ? nullptr : s.c_str(); }

// Keeps Command-period from stopping the scheduler while a modal panel is up.
class IgnoreCancel {
 public:
  // Keeping the previous setting, not assuming 0, lets these guards nest.
  IgnoreCancel() : saved_(sched_ignorecancel(1)) {}
  ~IgnoreCancel() { sched_ignorecancel(saved_); }
  IgnoreCancel(const IgnoreCancel&) = delete;
  IgnoreCancel& operator=(const IgnoreCancel&) = delete;

 private:
  int32_t saved_;
};

// The key's folder after its dialog, and the key consumed.
void remember(int16_t result, int16_t path) {
  DialogState& s = state();
  // A cancelled dialog passes folder 0, which fileutils_savedialogpath takes as "keep the old
  // folder" while it marks the entry cancelled.
  if (s.key) fileutils_savedialogpath(s.key, result == 0 ? path : 0, result != 0);
  s.key = 0;
}

// The save dialog with the type to start on given apart from the presets.
int16_t save_dialog(char* name, int16_t* path, uint32_t* type, const uint32_t* types,
                    int16_t count) {
  // The starting folder and selected type are taken out before the panel runs, so they apply to
  // one dialog even when it is cancelled. The automatic suffix setting and the texts are left in
  // place for later dialogs.
  DialogState& s = state();
  const int16_t folder = s.saveas_pathset;
  s.saveas_pathset = 0;
  if (s.autoextension) s.autoextension = 1;
  if (s.saveas_selectedtype) {
    *type = s.saveas_selectedtype;
    s.saveas_selectedtype = 0;
  }
  // The default name is the name as it came in; the panel writes its answer over `name`.
  char proposed[MAX_PATH_CHARS];
  std::strncpy(proposed, name, sizeof proposed - 1);
  // strncpy writes no terminator when the name fills the buffer, so the last byte is set by hand.
  proposed[sizeof proposed - 1] = 0;
  int16_t result;
  {
    IgnoreCancel ignore;
    result = jdialog_savefile(name, path, type, types, count, folder, proposed,
                              text_or_null(s.saveas_prompt), text_or_null(s.saveas_message),
                              s.autoextension);
  }
  remember(result, *path);
  return result;
}

// A suppressed dialog still consumes the presets meant for it, so none reaches a later dialog.
int16_t suppressed_open() {
  // Returns 1 where the bare panels return -1; callers should test for non-zero, not for one
  // particular value.
  DialogState& s = state();
  s.open_pathset = 0;
  s.key = 0;
  return 1;
}

int16_t suppressed_save() {
  DialogState& s = state();
  s.saveas_pathset = 0;
  s.saveas_selectedtype = 0;
  s.key = 0;
  return 1;
}

// "zub setdialogpath <key> <folder>" from the preferences file.
void read_message(void*, symbol* selector, long argc, atom* argv) {
  // Symbols are interned, so comparing the selector by pointer is enough. A message with another
  // selector, too few arguments or a non-symbol argument is skipped without notice.
  if (selector != gensym("setdialogpath") || argc < 2 || atom_gettype(&argv[0]) != ATYPE_SYMBOL ||
      atom_gettype(&argv[1]) != ATYPE_SYMBOL)
    return;
  fileutils_setdialogpath(atom_getsym(&argv[0]), atom_getsym(&argv[1]));
}

}  // namespace

// ---- the platform panels

int16_t jdialog_getfile(char* name, int16_t* path, uint32_t* type, const uint32_t* types,
                        long count, int16_t folder, const char* message, const char* prompt) {
  if (g_suppress) return -1;
  return zub::hook(&zub::DialogServices::getfile)(name, path, type, types, count, folder, message,
                                                  prompt);
}

int16_t jdialog_savefile(char* name, int16_t* path, uint32_t* type, const uint32_t* types,
                         long count, int16_t folder, const char* defaultname, const char* prompt,
                         const char* message, long addextension) {
  if (g_suppress) return -1;
  return zub::hook(&zub::DialogServices::savefile)(name, path, type, types, count, folder,
                                                   defaultname, prompt, message, addextension);
}

int16_t jdialog_choosefolder(int16_t* path, int16_t folder) {
  if (g_suppress) return -1;
  return zub::hook(&zub::DialogServices::choosefolder)(path, folder);
}

int16_t jdialog_choosefilesandfolders(linklist** list, int16_t folder) {
  if (!list) return -1;
  *list = nullptr;
  // Stays -1 when dialogs are suppressed, and the code below still hands the caller an empty list
  // to free.
  int16_t result = -1;
  if (!g_suppress) {
    IgnoreCancel ignore;
    result = zub::hook(&zub::DialogServices::choosefilesandfolders)(folder, list);
  }
  if (!*list) *list = linklist_new();
  if (result != 0 && *list && linklist_getsize(*list) > 0) {
    // Cancelled: whatever the panel left is not an answer.
    object_free(*list);
    *list = linklist_new();
  }
  return result;
}

long jdialog_showtext(const char* prompt, const char* deftext, long, char* text) {
  if (g_suppress) return 0;
  char* entered = nullptr;
  long confirmed;
  {
    IgnoreCancel ignore;
    // Hooks get empty strings in place of null, so an implementation need not check for them.
    confirmed = zub::hook(&zub::DialogServices::textdialog)(prompt ? prompt : "",
                                                            deftext ? deftext : "", &entered);
  }
  if (!confirmed) {
    // The hook may leave a block behind even when it reports a cancel, so it is freed on this path
    // as well.
    if (entered) sysmem_freeptr(entered);
    return 0;
  }
  if (text) {
    // At most 511 bytes are copied, which leaves room for the terminator. A confirmed dialog
    // without any text gives an empty string.
    const size_t n = entered ? dialogs_fitting_length(entered, JDIALOG_TEXT_SIZE) : 0;
    if (n) std::memcpy(text, entered, n);
    text[n] = '\0';
  }
  if (entered) sysmem_freeptr(entered);
  return 1;
}

// ---- the dialogs

int16_t open_dialog(char* name, int16_t* path, uint32_t* type, const uint32_t* types,
                    int16_t count) {
  // Bad arguments are refused before the presets are touched, so they still wait for the next
  // valid call.
  if (!name || !path) return -1;
  if (g_suppress) return suppressed_open();
  DialogState& s = state();
  // A preset folder wins over the remembered one. When the key has no folder the lookup leaves
  // open_pathset at 0.
  if (s.key && !s.open_pathset) fileutils_getdialogpath(s.key, &s.open_pathset);
  const int16_t folder = s.open_pathset;
  s.open_pathset = 0;
  uint32_t ignored = 0;
  int16_t result;
  {
    IgnoreCancel ignore;
    // A missing list or a count below 1 is turned into -1, which offers every type.
    result = jdialog_getfile(name, path, type ? type : &ignored, types,
                             types && count > 0 ? count : -1, folder,
                             text_or_null(s.open_message), text_or_null(s.open_prompt));
  }
  remember(result, *path);
  return result;
}

int16_t saveasdialog_extended(char* name, int16_t* path, uint32_t* type, const uint32_t* types,
                              int16_t count) {
  if (!name || !path) return -1;
  if (g_suppress) return suppressed_save();
  // The fallback passes no `binary` pointer, so the caller's `type` is not written.
  if (count < 1 || !types) return saveas_dialog(name, path, nullptr);
  uint32_t ignored = 0;
  if (!type) type = &ignored;
  // A type that points into the list itself is the caller's choice of where to start.
  if (!state().saveas_selectedtype && type != types) *type = 0;
  return save_dialog(name, path, type, types, count);
}

int16_t saveas_dialog(char* name, int16_t* path, int16_t* binary) {
  if (!name || !path) return -1;
  if (g_suppress) return suppressed_save();
  static const uint32_t kBinaryTypes[2] = {zub::fourcc("zubb"), zub::fourcc("TEXT")};
  static const uint32_t kTextOnly[1] = {zub::fourcc("TEXT")};
  const uint32_t* types = binary ? kBinaryTypes : kTextOnly;
  const int16_t count = binary ? 2 : 1;
  // This is just the default starting type: a type stored by saveas_setselectedtype replaces it
  // inside save_dialog.
  uint32_t type = binary && *binary ? zub::fourcc("zubb") : zub::fourcc("TEXT");
  const int16_t result = save_dialog(name, path, &type, types, count);
  // On cancel *binary keeps its old value. The answer 2 is non-zero, so passing it back in
  // pre-selects the binary type next time.
  if (result == 0 && binary) *binary = type == zub::fourcc("zubb") ? 2 : 0;
  return result;
}

// Works under its own fixed key, so a key given to dialog_setkey plays no part here.
int16_t getfolder(int16_t* path) {
  if (!path) return -1;
  if (g_suppress) return 1;
  int16_t start = 0;
  fileutils_getdialogpath(kFolderKey, &start);
  int16_t result;
  {
    IgnoreCancel ignore;
    result = jdialog_choosefolder(path, start);
  }
  // A cancel is not recorded, unlike in remember(), so the last chosen folder is still written at
  // quit.
  if (result == 0) fileutils_savedialogpath(kFolderKey, *path, 0);
  return result;
}

void dialog_setkey(uint32_t key) { state().key = key; }
void open_promptset(const char* text) { state().open_prompt = text ? text : ""; }
void open_messageset(const char* text) { state().open_message = text ? text : ""; }
void saveas_promptset(const char* text) { state().saveas_prompt = text ? text : ""; }
void saveas_messageset(const char* text) { state().saveas_message = text ? text : ""; }
void saveas_autoextension(int16_t flag) { state().autoextension = flag; }
void saveas_setselectedtype(uint32_t type) { state().saveas_selectedtype = type; }

void saveasdialog_pathset(int16_t path, int16_t force) {
  // When neither condition holds, a folder preset earlier stays in place.
  if (force || g_dlgtofilepath) state().saveas_pathset = path;
}

// ---- remembered folders

void fileutils_init(void) {
  // Plug-ins get the plain function address through the symbol, so the signature of dialog_setkey
  // must not change without them.
  gensym("dialog_setkey")->thing = reinterpret_cast<void*>(&dialog_setkey);
  zub::prefmessages_read(kPrefsFile, &read_message, nullptr);
}

void fileutils_setdialogpath(symbol* key, symbol* pathname) {
  if (!key || !pathname || !*pathname->name) return;
  int16_t path = 0;
  char filename[MAX_PATH_CHARS];
  // A leftover file name means the path does not name a folder, and the entry is dropped.
  if (path_frompathname(pathname->name, &path, filename) != 0 || filename[0]) return;
  // Four characters at most, padded with spaces: a longer key never writes past the code.
  char code[4] = {' ', ' ', ' ', ' '};
  for (size_t i = 0; i < 4 && key->name[i]; ++i) code[i] = key->name[i];
  // The first character lands in the top byte: "ab" is padded to 'ab  ' and gives 0x61622020.
  // Going through uint8_t keeps characters above 0x7F from spreading their sign bit over the other
  // bytes.
  const uint32_t k = uint32_t(uint8_t(code[0])) << 24 | uint32_t(uint8_t(code[1])) << 16 |
                     uint32_t(uint8_t(code[2])) << 8 | uint32_t(uint8_t(code[3]));
  fileutils_savedialogpath(k, path, 0);
}

void fileutils_savedialogpath(uint32_t key, int16_t path, int16_t cancelled) {
  if (!key) return;
  // There is one entry per key; a linear search also keeps the order in which the keys first
  // appeared.
  for (DialogPath& e : state().paths) {
    if (e.key != key) continue;
    // A cancelled dialog keeps the folder for this run; only the file forgets it.
    if (path) e.path = path;
    e.cancelled = cancelled ? 1 : 0;
    return;
  }
  state().paths.push_back({key, path, uint8_t(cancelled ? 1 : 0)});
}

// *path is untouched on failure, and open_dialog and getfolder count on that to keep their 0.
int16_t fileutils_getdialogpath(uint32_t key, int16_t* path) {
  for (const DialogPath& e : state().paths) {
    if (e.key != key || !e.path) continue;
    if (path) *path = e.path;
    return 0;
  }
  return -1;
}

void fileutils_saveprefs(void) {
  binbuf* b = binbuf_new();
  if (!b) return;
  for (const DialogPath& e : state().paths) {
    // Leaving the entry out is how a cancelled key is forgotten by the next run.
    if (e.cancelled || !e.path) continue;
    char folder[MAX_PATH_CHARS];
    if (path_topathname(e.path, "", folder) != 0) continue;
    // The key's characters up to the first space: 'ab  ' is written "ab".
    char key[5] = {};
    for (int i = 0; i < 4; ++i) {
      // Undoes the packing in fileutils_setdialogpath: i = 0 shifts by 24 and takes the first
      // character, i = 3 shifts by 0 and takes the last.
      const char c = char((e.key >> (24 - 8 * i)) & 0xff);
      if (c == ' ' || c == 0) break;
      key[i] = c;
    }
    // Symbols, so the writer quotes a folder with blanks or ";" as one word.
    atom message[4];
    atom_setsym(&message[0], gensym("zub"));
    atom_setsym(&message[1], gensym("setdialogpath"));
    atom_setsym(&message[2], gensym(key));
    atom_setsym(&message[3], gensym(folder));
    binbuf_insert(b, nullptr, 4, message);
  }
  zub::prefmessages_write(kPrefsFile, b);
  binbuf_free(b);
}

void hate(const char* text) { zub::hook(&zub::AppServices::debugoutput)(text ? text : ""); }

namespace zub {

DialogServices& dialog_services() { return service_table<DialogServices>(); }

template <>
const DialogServices& service_defaults<DialogServices>() {
  static const DialogServices s{.getfile = default_getfile,
                                .savefile = default_savefile,
                                .choosefolder = default_choosefolder,
                                .choosefilesandfolders = default_choosefilesandfolders,
                                .textdialog = default_textdialog};
  return s;
}

template <>
DialogServices& service_table<DialogServices>() {
  // The table starts as a copy of the defaults, so hooks that are not replaced keep answering
  // cancelled.
  static DialogServices s = service_defaults<DialogServices>();
  return s;
}

void dialog_setsuppress(int32_t value) { g_suppress = value; }
int32_t dialog_suppressed() { return g_suppress; }
void dialog_setdlgtofilepath(bool on) { g_dlgtofilepath = on; }
bool dialog_dlgtofilepath() { return g_dlgtofilepath; }

// Assigning a fresh value clears everything in one step, including fields added to DialogState
// later.
void fileutils_reset() { state() = DialogState{}; }

}  // namespace zub
