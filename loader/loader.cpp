// The core of the loader: lowload_type and the roads by type, the recursion list, the steps
// around the outermost load and its loadbang pass, and the file-name entry points.
#include "loader/loader.h"

#include <strings.h>

#include <cstring>
#include <string>
#include <vector>

#include "kernel/files/fileops.h"
#include "kernel/files/filetypes.h"
#include "kernel/files/locatefile.h"
#include "kernel/files/pathlists.h"
#include "kernel/files/pathnames.h"
#include "kernel/runtime/atom.h"
#include "kernel/runtime/atomtext.h"
#include "kernel/runtime/binbuf.h"
#include "kernel/files/binbuffile.h"
#include "kernel/runtime/dispatch.h"
#include "kernel/runtime/evaluate.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/symbol.h"
#include "kernel/sched/eventcontext.h"
#include "kernel/services.h"
#include "kernel/system/post.h"
#include "kernel/system/strutils.h"
#include "kernel/system/sysmem.h"
#include "platform/folderref.h"
#include "loader/internal.h"
#include "loader/services.h"
#include "loader/wire.h"
#include "objects/services.h"

namespace {

using namespace zub::loader;

// A file being loaded: its name, and the file on disk it resolved to when it is one.
struct Loading {
  // Interned by gensym, so equal spellings share one pointer and checkrecurse can compare pointers
  // before it compares text.
  symbol* name;
  bool on_disk;
  // Holds a meaningful value only when on_disk is true; checkrecurse compares it only if both
  // entries have it.
  zub::platform::Identity file;
};

// The files being loaded, innermost last.
std::vector<Loading>& recurse_list() {
  // Allocated once and never freed, so the list outlives the destruction of statics at exit.
  static auto* list = new std::vector<Loading>();
  return *list;
}
// Set while the outermost load runs.
bool g_inlowload = false;
// Open loadbang_suspend calls. While it is above 0, neither preload nor postload touches the
// loadbang queue.
int32_t g_suspendcount = 0;
long g_disablesetoldreadatom = 0;
// While this is set, intload and intload_type refuse at once, and lowload_type frees whatever it
// made.
bool g_lowmemory = false;
// Free memory that a load must leave behind before it is handed back to the system.
constexpr size_t kReleaseAfterLoad = size_t(4) << 20;

void set_nounlock(bool on) {
  zub::hook(&zub::loader::Services::set_nounlock)(on);
}

void set_hidethisobject(bool on) {
  zub::hook(&zub::loader::Services::set_hidethisobject)(on);
}

// The documentation files: "<name>.zubref.xml" and its kin.
bool is_docfile(const char* name) {
  char two[FILEFORMAT_NAME_CHARS];
  fileformat_suffix2(name, two);
  // The closing dot of each part means another suffix must follow, as in "x.zubref.xml". The match
  // ignores case.
  for (const char* part : {".zubref.", ".zubtut.", ".zubvig."})
    if (strcasestr(two, part)) return true;
  return false;
}

}  // namespace

namespace zub::loader {

bool checkrecurse(const char* name, int16_t path) {
  symbol* s = gensym(name);
  // The search ignores case, so each spelling of a name finds the same file: a load is refused
  // when its name matches one being loaded in any case, or when it is the same file on disk.
  Loading here{s, false, {}};
  zub::platform::ItemRef ref;
  // A path above 0 gets no disk identity, so such a file is matched by name alone. A failed lookup
  // leaves the same.
  if (path <= 0 && path_tofsref(path, name, &ref) == 0) {
    here.on_disk = true;
    here.file = ref.id;
  }
  for (const Loading& r : recurse_list()) {
    if (r.name == s || strcasecmp(r.name->name, name) == 0 ||
        (here.on_disk && r.on_disk && r.file == here.file)) {
      error("patcher attempting to load itself: %s", name);
      error("perhaps you have mistakenly named a patcher file the same name as an object it "
            "contains. this is not permitted.");
      return false;
    }
  }
  // Each true answer must be paired with one collapserecurse. A refusal adds nothing and needs
  // none.
  recurse_list().push_back(here);
  return true;
}

void collapserecurse() {
  // A top-level road begun inside a load clears the list, so the outer load may find nothing left
  // to pop.
  if (!recurse_list().empty()) recurse_list().pop_back();
}

void loader_startrecursecheck() { recurse_list().clear(); }

bool preload(int16_t path) {
  // Read before the flag is set below, so the outermost load gets false and hands it to postload,
  // which then knows to finish the whole load.
  const bool nested = g_inlowload;
  if (!nested) {
    if (g_suspendcount == 0) zub::hook(&zub::loader::Services::loadbang_clearqueue)();
    g_inlowload = true;
  }
  set_hidethisobject(false);
  if (path > 0) set_nounlock(true);
  return nested;
}

void postload(void* obj, bool nested) {
  set_nounlock(false);
  if (nested) return;
  // Cleared before the loadbang pass, so a load started by a loadbang counts as an outermost load
  // with a pass of its own.
  g_inlowload = false;
  // With a suspension open the pass is skipped and the queue kept; loadbang_resume dequeues it
  // when the count returns to 0.
  if (g_suspendcount == 0) {
    eventcontext_begin(EVENTCONTEXT_CLASS_LOADING, EVENTCONTEXT_VARIANT_LOADBANG, 0, obj);
    if (obj) zub::hook(&zub::loader::Services::loadbang_patcher)(static_cast<object*>(obj));
    // Runs for a failed load too, so what it queued does not stay for the next one.
    zub::hook(&zub::loader::Services::loadbang_clearqueue)();
    eventcontext_end();
  }
  // The parsed form of a large document is gone by now: its memory goes back to the system.
  zub::sysmem_release_unused(kReleaseAfterLoad);
}

void send_if_answered(void* obj, const char* selector) {
  if (!obj || !zub::object_valid(obj)) return;
  symbol* s = gensym(selector);
  if (zgetfn(obj, s)) object_method(obj, s);
}

int32_t loadbang_suspendcount() { return g_suspendcount; }
bool loader_inlowload() { return g_inlowload; }
void loader_setlowmemory(bool on) { g_lowmemory = on; }

void loader_init() {
  wire();
  zub::file_services().fileload_type = &::fileload_type;
  // Old text preference files are read with the lexer their writer left set.
  zub::file_services().primload = [](const char* name, int16_t path) -> void* {
    // With the setting at 1, lowload_type leaves cmdlex_setoldreadatom alone. The earlier value is
    // put back, not 0, so nested uses keep theirs.
    long previous = loader_setdisablesetoldreadatom(1);
    void* made = ::primload(name, path);
    loader_setdisablesetoldreadatom(previous);
    return made;
  };
  zub::objects::services().fileload = [](const char* name, int16_t path) -> object* {
    return static_cast<object*>(::fileload(name, path));
  };
}

}  // namespace zub::loader

// The array must have room for ten atoms, since all ten are written. For i = 3 the text is "#3",
// closed by the zero in the third byte.
void crosshatch(atom* atoms) {
  if (!atoms) return;
  char text[4] = {'#', '0', 0, 0};
  for (int i = 0; i < 10; ++i) {
    text[1] = char('0' + i);
    atom_setsym(&atoms[i], gensym(text));
  }
}

long loader_setdisablesetoldreadatom(long flag) {
  long previous = g_disablesetoldreadatom;
  g_disablesetoldreadatom = flag;
  return previous;
}

void loadbang_suspend(void) {
  // Only the first of several nested suspensions clears the queue; later ones just raise the
  // count.
  if (g_suspendcount++ == 0) zub::hook(&zub::loader::Services::loadbang_clearqueue)();
}

void loadbang_resume(void) {
  if (g_suspendcount <= 0) return;
  // After two suspends, the first resume leaves 1 and does nothing, and the second reaches 0 and
  // dequeues. During a load the dequeue is left out because postload runs the pass when the load
  // ends.
  if (--g_suspendcount == 0 && !g_inlowload) zub::hook(&zub::loader::Services::loadbang_dequeue)();
}

void* lowload_type(const char* name, int16_t path, uint32_t type, long argc, atom* argv,
                   long astext) {
  if (!name || !*name) return nullptr;
  char suffix[FILEFORMAT_NAME_CHARS];
  fileformat_suffix(name, suffix);
  bool json = false;
  bool binary = false;
  bool showdoc = false;
  std::string text;
  bool have_text = false;
  uint32_t road = type;
  // A file typed as text but with a JSON suffix is tried as a JSON patcher first. If json_road
  // says no, it is still read as text through the binbuf below.
  if (road == TYPE_TEXT && suffix[0] && fileformat_suffixtotype(gensym(suffix)) == TYPE_JSON)
    road = TYPE_JSON;
  switch (road) {
    case TYPE_JSON:
    case TYPE_DUDA:
      json = json_road(name, path, &text, &have_text);
      break;
    case TYPE_ZUBB:
      binary = true;
      break;
    case TYPE_SLVX:
      break;
    case TYPE_TEXT:
      if (suffix[0] && strncasecmp(suffix, ".xml", 4) == 0 && is_docfile(name)) {
        char full[MAX_PATH_CHARS];
        if (path_topathname(path, name, full) != 0) strncpy_zero(full, name, long(sizeof full));
        zub::hook(&zub::loader::Services::showdoc)(gensym(full));
        showdoc = true;
      }
      break;
    case TYPE_AZBD: {
      // Returns before checkrecurse and preload, so a device load neither joins the recursion list
      // nor gets the loadbang steps here.
      return zub::hook(&zub::loader::Services::device_load)(name, path, argc, argv);
    }
    default:
      return nullptr;
  }

  // From here on there is a single exit, at the end, so the list entry and the preload state are
  // undone on failure as well.
  if (!checkrecurse(name, path)) return nullptr;
  const bool nested = preload(path);
  void* obj = nullptr;
  long flag = 0;
  binbuf* b = nullptr;
  if (json) {
    obj = json_load(name, path, argc, argv, gensym("box"), have_text ? &text : nullptr);
  } else {
    bool done = false;
    if (binary) {
      // The answer picks one of three ways: negative loads nothing, positive takes the fast load
      // with flag 2, and 0 falls through to the binbuf reader with flag 1.
      int32_t newformat = zub::hook(&zub::loader::Services::bf_newformat)(name, path);
      if (newformat < 0) {
        done = true;
      } else if (newformat > 0) {
        obj = zub::hook(&zub::loader::Services::bf_fastload)(name, path, 1, argc, argv);
        flag = 2;
        done = true;
      }
    }
    if (!done) {
      b = binbuf_new();
      int32_t previous = 0;
      if (!g_disablesetoldreadatom) previous = cmdlex_setoldreadatom(1);
      long failed = b ? binbuf_read(b, name, path, binary ? 1 : 0) : 1;
      if (!g_disablesetoldreadatom) cmdlex_setoldreadatom(previous);
      if (!failed) {
        if (binbuf_chkload(b)) {
          // Cleared just before evaluation, so a shortage seen afterwards belongs to this load and
          // not an earlier one.
          g_lowmemory = false;
          // A patcher of the text binds "#P" to itself until its "pop": a text without one
          // must not leave the binding behind.
          symbol* const patcher_binding = gensym("#P");
          // In a nested load this is the enclosing patcher's binding, so the old value is restored
          // instead of null.
          void* const bound_before = patcher_binding->thing;
          obj = binbuf_loadeval(b, argc, argv, nullptr);
          patcher_binding->thing = bound_before;
          flag = binary ? 1 : 0;
        } else if (astext) {
          // Content that is not a loadable document goes to the editor: binary as the binbuf
          // already read, text by file name. Documentation was already shown above and is not
          // opened twice.
          if (binary) {
            zub::hook(&zub::loader::Services::jed_binbuf)(b);
          } else if (!showdoc) {
            zub::hook(&zub::loader::Services::jed_openfile)(name, path);
          }
        }
      }
    }
  }
  if (obj && g_lowmemory) {
    if (flag == 1) error("%s: can't load, out of memory", name);
    object_free(obj);
    obj = nullptr;
  }
  static symbol* const s_filename = gensym("filename");
  // Tells the object its file, with flag 0 for JSON and text, 1 for the older binary form and 2
  // for the fast load. It comes after the low-memory check, so a freed object is never sent it.
  if (obj && zub::object_valid(obj) && zgetfn(obj, s_filename))
    object_method(obj, s_filename, name, long(path), flag);
  if (b) object_free(b);
  // Popped before postload, so a loadbang that loads this same file is not refused as a recursion.
  collapserecurse();
  postload(obj, nested);
  return obj;
}

void* fileload_extended(const char* name, int16_t path, uint32_t type, long argc, atom* argv,
                        long* flag) {
  if (flag) *flag = 0;
  if (!name) return nullptr;
  // A name of MAX_PATH_CHARS - 1 bytes just fits the copy with its closing zero, which makes the
  // strcpy below fit its buffer.
  if (std::strlen(name) >= size_t(MAX_PATH_CHARS)) {
    error("%.64s...: file name too long", name);
    return nullptr;
  }
  char copy[MAX_PATH_CHARS];
  std::strcpy(copy, name);
  path_setdefault(path, 0);
  if (path > 0) set_nounlock(true);
  if (!type) path_getzubfiletype(copy, path, &type);
  loader_startrecursecheck();
  void* obj = lowload_type(copy, path, type, argc, argv, 1);
  // lowload_type can return early without reaching postload, so the setting made above is also
  // undone here.
  set_nounlock(false);
  if (flag) *flag = 0;
  return obj;
}

void* fileload_type(const char* name, int16_t path, uint32_t type) {
  atom args[10];
  crosshatch(args);
  long flag = 0;
  return fileload_extended(name, path, type, 10, args, &flag);
}

void* fileload(const char* name, int16_t path) { return fileload_type(name, path, 0); }

void* fileload_unique(const char* name, int16_t path, uint32_t type, long unique) {
  if (unique) {
    if (void* shown = loader_findtoplevelwindow(name, path)) return shown;
  }
  return fileload_type(name, path, type);
}

// Unlike fileload_type, this keeps the current recursion list and default folder, and passes
// astext as 0, so a file that is no document opens no editor.
void* primload_type(const char* name, int16_t path, uint32_t type) {
  if (!name) return nullptr;
  if (!type) path_getzubfiletype(name, path, &type);
  atom args[10];
  crosshatch(args);
  return lowload_type(name, path, type, 10, args, 0);
}

void* primload(const char* name, int16_t path) { return primload_type(name, path, 0); }

void* intload_type(const char* name, int16_t path, uint32_t type, long, long argc, atom* argv,
                   long astext) {
  if (g_lowmemory) return nullptr;
  atom args[ARGPAD_COUNT];
  long count = 0;
  argpad(argc, argv, &count, args);
  return lowload_type(name, path, type, count, args, astext);
}

// The type argument is ignored: the type is looked up among the document types. If the lookup
// fails it stays 0, and lowload_type answers null.
void* intload(const char* name, int16_t path, uint32_t, long argc, atom* argv, long astext) {
  if (g_lowmemory || !name) return nullptr;
  uint32_t types[TYPELIST_MOST];
  int16_t count = 0;
  typelist_make(types, MASK_DOCUMENTS, &count);
  t_fileinfo info{};
  uint32_t type = 0;
  if (path_extendedfileinfo(name, path, &info, types, count, 1) == 0) type = info.type;
  atom args[ARGPAD_COUNT];
  long n = 0;
  argpad(argc, argv, &n, args);
  return lowload_type(name, path, type, n, args, astext);
}

void* loader_findtoplevelwindow(const char* name, int16_t path) {
  if (!name) return nullptr;
  auto find = zub::hook(&zub::loader::Services::window_patcher);
  char full[MAX_PATH_CHARS];
  // Windows are looked up by one string: the full path when path is negative, otherwise the name
  // as given, cut to the buffer.
  if (path < 0) {
    if (path_topathname(path, name, full) != 0) return nullptr;
  } else {
    strncpy_zero(full, name, long(sizeof full));
  }
  return find(gensym(full));
}
