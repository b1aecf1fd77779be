/*
 * Runs the box that shows a whole patcher inside its parent, either loaded from a file or embedded
 * in the parent's document. Nearly every path ends in jbpatcher_setpatcher, which alone swaps the
 * patcher shown: it saves the parent's cords, lets the old patcher go, connects the new one and
 * restores the cords. File names reach it through jbpatcher_doreplace, saved contents through
 * jbpatcher_fromdictionary. Attribute changes arrive as notices, held back until construction is
 * done. Two global slots are shared: "#P" names the parent during a load, and "#BP" heads a stack
 * of embedded boxes waiting for "pop".
 */
#include "patcher/bpatcher.h"

#include <cstddef>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <set>
#include <string>

#include "graphics/colorattr.h"
#include "kernel/containers/dictionary.h"
#include "kernel/containers/dictutils.h"
#include "kernel/containers/transform.h"
#include "kernel/files/fileops.h"
#include "kernel/files/filetypes.h"
#include "kernel/files/locatefile.h"
#include "kernel/files/namedfolders.h"
#include "kernel/files/pathnames.h"
#include "kernel/runtime/atom.h"
#include "kernel/runtime/attr.h"
#include "kernel/runtime/attrattr.h"
#include "kernel/runtime/attrtyped.h"
#include "kernel/runtime/callunit.h"
#include "kernel/runtime/class.h"
#include "kernel/runtime/classutil.h"
#include "kernel/runtime/dispatch.h"
#include "kernel/runtime/evaluate.h"
#include "kernel/runtime/linklist.h"
#include "kernel/runtime/obex.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/registry.h"
#include "kernel/runtime/symbol.h"
#include "kernel/services.h"
#include "kernel/system/post.h"
#include "kernel/system/sysmem.h"
#include "patcher/accessors.h"
#include "patcher/attranswer.h"
#include "patcher/box.h"
#include "patcher/boxgeom.h"
#include "patcher/boxio.h"
#include "patcher/clipboard.h"
#include "patcher/internal.h"
#include "patcher/navigation.h"
#include "patcher/newobj.h"
#include "patcher/notifyqueries.h"
#include "patcher/patcher.h"
#include "patcher/patcherdoc.h"
#include "patcher/patcherops.h"
#include "patcher/services.h"
#include "patcher/undoattr.h"
#include "patcher/undocontroller.h"

namespace {

using namespace zub::patcher;

// Null until jbpatcher_initclass has finished. It also lets jbpatcher_extract recognise boxes of
// this class by comparing one pointer.
zubclass* g_jbpatcher_class = nullptr;

// Packs four characters with the first in the highest byte: "JSON" gives 0x4A534F4E. The array
// size in the parameter makes the compiler refuse a literal of another length, and the casts to
// unsigned bytes stop a character above 127 from spreading its sign bit.
constexpr uint32_t bpatcher_fourcc(const char (&s)[5]) {
  return (uint32_t(uint8_t(s[0])) << 24) | (uint32_t(uint8_t(s[1])) << 16) |
         (uint32_t(uint8_t(s[2])) << 8) | uint32_t(uint8_t(s[3]));
}

// Symbols are unique by name, so the code compares these pointers and not strings. BP and P are
// used for more than their names: their "thing" fields are the global slots through which the
// boxes and the loader find each other.
struct BpatcherSyms {
  symbol *none = gensym("<none>"), *BP = gensym("#BP"), *P = gensym("#P"),
         *name = gensym("name"), *args = gensym("args"), *embed = gensym("embed"),
         *bgcolor = gensym("bgcolor"), *bgmode = gensym("bgmode"),
         *viewvisibility = gensym("viewvisibility"), *attr_modified = gensym("attr_modified"),
         *dirty = gensym("dirty"), *patcherview = gensym("patcherview"),
         *patcher = gensym("patcher"), *jpatcher = gensym("jpatcher"), *nobox = gensym("nobox"),
         *arguments = gensym("arguments"), *boxtext = gensym("boxtext"),
         *freecontainedview = gensym("freecontainedview"),
         *rebuildcontainedview = gensym("rebuildcontainedview"), *imbed = gensym("imbed"),
         *vis = gensym("vis"), *bpatcher = gensym("bpatcher"), *dictionary = gensym("dictionary"),
         *clickthrough = gensym("clickthrough"), *useimagebuffer = gensym("useimagebuffer"),
         *extract = gensym("extract"), *patcherdictionary = gensym("patcherdictionary"),
         *offset = gensym("offset"), *patching_rect = gensym("patching_rect"),
         *border = gensym("border"), *noscroll = gensym("noscroll"), *empty = gensym(""),
         *hittest = gensym("hittest"), *g_zub_newest = gensym("g_zub_newest");
};

const BpatcherSyms& bsyms() {
  static const BpatcherSyms s;
  return s;
}

t_jbox* box_of(t_jbpatcher* x) { return &x->b; }

bool is_patcher_object(object* o) {
  // Validity is tested before the class name is read, because the object may come from outside,
  // for example as the newest object at a "pop".
  return o && zub::object_valid(o) && object_classname(o) == bsyms().jpatcher;
}

// A translated text with its one "%s" filled in.
std::string bpatcher_fill(const char* key, const char* arg) {
  // A translation without "%s" is returned as it stands, and a null argument fills in nothing.
  // Callers print the result through a "%s" format of their own, so a percent sign in a file name
  // is not taken for a format code.
  std::string text = zub::str_tr(key);
  const size_t at = text.find("%s");
  if (at != std::string::npos) text.replace(at, 2, arg ? arg : "");
  return text;
}

bool name_is_set(symbol* s) { return s && s != bsyms().none && s != bsyms().empty; }

// ---- the "#BP" stack

void stack_push(t_jbpatcher* x) {
  // The stack is linked through the boxes themselves. After A and then B are pushed, the slot
  // holds B and B's loadinglink holds A.
  symbol* bp = bsyms().BP;
  x->loadinglink = static_cast<t_jbpatcher*>(bp->thing);
  bp->thing = x;
}

// Takes the box off the stack wherever it waits.
void stack_unlink(t_jbpatcher* x) {
  // Removing B from C, B, A leaves C linked to A. A box that is not on the stack matches nothing
  // and only has its own link cleared, so this may be called for any box being freed.
  symbol* bp = bsyms().BP;
  auto* top = static_cast<t_jbpatcher*>(bp->thing);
  if (top == x) {
    bp->thing = x->loadinglink;
  } else {
    for (t_jbpatcher* at = top; at; at = at->loadinglink) {
      if (at->loadinglink == x) {
        at->loadinglink = x->loadinglink;
        break;
      }
    }
  }
  x->loadinglink = nullptr;
}

// ---- freeing what the box holds

void announce(t_jbpatcher* x, symbol* what) { object_notify(x, what, nullptr); }

// The patcher shown (or the extraction holder that owns it) goes; the box keeps its place.
void release_patcher(t_jbpatcher* x) {
  t_jbox* b = box_of(x);
  t_jpatcher* shown = x->loadedpatcher;
  t_jpatcher* holder = x->extractholder;
  // Both fields are emptied before anything is freed, so code reached from the frees below finds
  // no patcher in them. haspatcher is left to the caller, which either shows another patcher or
  // calls become_empty.
  x->loadedpatcher = nullptr;
  x->extractholder = nullptr;
  // The parent's cords at the box go with the inlets and outlets the patcher gave it (a parent
  // being freed frees its cords itself).
  if (t_jpatcher* parent = b->b_patcher; parent && !parent->p_freeing) {
    atom me;
    atom_setobj(&me, b);
    long n = 0;
    atom* lines = nullptr;
    // The answer is an array of atoms allocated for the caller: each cord is freed, then the
    // array.
    jpatcher_getsemiconnectedlines(parent, 1, &me, &n, &lines);
    for (long i = 0; i < n; ++i)
      if (void* line = atom_getobj(&lines[i])) object_free(line);
    if (lines) sysmem_freeptr(lines);
  }
  // The inlets and outlets came from the patcher that is about to go, so the box drops its
  // pointers to them before the free.
  b->b_object = nullptr;
  b->b_ob.inlets = nullptr;
  b->b_ob.outlets = nullptr;
  if (shown) jpatcher_setbox(shown, nullptr);
  // The holder owns the inner box, and that box still owns the patcher shown. Freeing the holder
  // therefore frees both; freeing the shown patcher as well would free it twice.
  if (holder) {
    object_free(holder);
  } else if (shown) {
    object_free(shown);
  }
}

void become_empty(t_jbpatcher* x) {
  // Only resets the box's state. A patcher still held must have gone through release_patcher
  // first, or its pointer here would be lost.
  t_jbox* b = box_of(x);
  b->b_object = nullptr;
  b->b_bogus = 1;
  x->haspatcher = 0;
  jbox_io(b);
}

// ---- attributes

long bpatcher_args_set(t_jbpatcher* x, void*, long ac, atom* av) {
  // A count without atoms, or a negative one, is taken as no arguments, which clears the list.
  if (ac < 0 || (ac > 0 && !av)) ac = 0;
  // More than the box holds: the first ones are kept.
  const long n = ac > JBPATCHER_MAXARGS ? JBPATCHER_MAXARGS : ac;
  for (long i = 0; i < n; ++i) x->args[i] = av[i];
  x->argc = n;
  return 0;
}

long bpatcher_args_get(t_jbpatcher* x, void*, long* ac, atom** av) {
  if (!ac || !av) return -1;
  // On entry *ac is the room in the caller's buffer and on return the number of atoms. With 3
  // arguments, a buffer of 2 is freed and replaced, while one of 4 is reused. The buffer must
  // therefore be null or come from sysmem. With no arguments it is left untouched and only the
  // count is set.
  const long n = x->argc;
  if (n <= 0) {
    *ac = 0;
    return 0;
  }
  if (!*av || *ac < n) {
    if (*av) sysmem_freeptr(*av);
    *av = static_cast<atom*>(sysmem_newptr(long(sizeof(atom)) * n));
    if (!*av) {
      *ac = 0;
      return -1;
    }
  }
  for (long i = 0; i < n; ++i) (*av)[i] = x->args[i];
  *ac = n;
  return 0;
}

long bpatcher_embed_set(t_jbpatcher* x, void*, long ac, atom* av) {
  // An empty value counts as 0, and any nonzero number as 1.
  const char now = (ac > 0 && av && atom_getlong(av) != 0) ? 1 : 0;
  // Setting the same state again does nothing. Without this test, writing 0 to a box that is not
  // embedded would load its file again.
  if ((x->embed != 0) == (now != 0)) return 0;
  x->embed = now;
  // While the patcher is embedded its contents belong to the parent document, so the file name
  // can't be edited.
  object_attr_setdisabled(x, bsyms().name, now);
  if (now) {
    // An embedded box needs something to hold, so an empty one receives a blank patcher. A patcher
    // already loaded is kept and only loses its ties to the file: the class mark, the folder and
    // the fromfile flag.
    if (!x->haspatcher) jbpatcher_fromdictionary(x, nullptr);
    x->fromfile = 0;
    if (x->haspatcher && x->loadedpatcher) {
      jpatcher_clearclass(x->loadedpatcher);
      x->loadedpatcher->p_path = 0;
    }
  } else {
    // Leaving the embedded state loads the named file again in place of the contents. The last
    // argument asks for the contents to be saved for undo first. Without a name the box becomes
    // empty.
    jbpatcher_doreplace(x, x->name, 1);
  }
  return 0;
}

long bpatcher_patcherdictionary_get(t_jbpatcher* x, void*, long* ac, atom** av) {
  // A box without a patcher answers with an empty dictionary, not an error.
  dictionary* d = dictionary_new();
  if (!d) return -1;
  if (x->haspatcher && x->loadedpatcher) jpatcher_appendtodictionary(x->loadedpatcher, d);
  return attr_answer_obj(d, ac, av);
}

long bpatcher_patcherdictionary_set(t_jbpatcher* x, void*, long ac, atom* av) {
  // Anything but a valid dictionary object is refused before the patcher is touched, so a wrong
  // value leaves the box as it was.
  if (ac < 1 || !av || av[0].type != ATYPE_OBJECT) return -1;
  auto* d = static_cast<object*>(atom_getobj(av));
  if (!d || !zub::object_valid(d) || object_classname(d) != bsyms().dictionary) return -1;
  jbpatcher_fromdictionary(x, reinterpret_cast<dictionary*>(d));
  return 0;
}

// ---- loading

// The file names any embedded-patcher box loaded so far (the file database hears each once).
void tag_once(const char* name) {
  static std::mutex lock;
  static std::set<std::string> tagged;
  char base[MAX_PATH_CHARS];
  std::snprintf(base, sizeof base, "%s", name ? name : "");
  uint32_t types[TYPELIST_MOST];
  int16_t count = 0;
  typelist_make(types, 1, &count);
  // The suffix is removed so that a name with and without it share one entry.
  fileformat_stripsuffix(base, types, count);
  std::lock_guard<std::mutex> hold(lock);
  // The file database of this edition keeps no tags: the table only spares repeats.
  tagged.insert(base);
}

// Warns when the file is neither next to its parent nor on the search path.
void check_search_path(t_jbpatcher* x) {
  t_jpatcher* parent = box_of(x)->b_patcher;
  // A file in the parent's own folder is found again together with the parent, so no warning is
  // needed. A parent without a folder, path 0, does not count as a match.
  if (parent && parent->p_path && parent->p_path == x->filepath) return;
  if (!name_is_set(x->name)) return;
  char file[MAX_PATH_CHARS];
  // The search works on a copy, as it may write the located name back into the buffer.
  std::snprintf(file, sizeof file, "%s", x->name->name);
  int16_t vol = 0;
  uint32_t type = 0;
  uint32_t types[TYPELIST_MOST];
  int16_t count = 0;
  typelist_make(types, 1, &count);
  if (locatefile_extended(file, &vol, &type, types, count) != 0)
    object_warn(x, "%s", bpatcher_fill("%s: patcher is not in the search path", x->name->name).c_str());
}

long bpatcher_pop(t_jbpatcher* x, long);

}  // namespace

namespace zub::patcher {
// Looks at the top of the stack without removing it; null when no embedded box is waiting.
t_jbpatcher* bpatcher_loading_top() { return static_cast<t_jbpatcher*>(bsyms().BP->thing); }
}  // namespace zub::patcher

void* jbpatcher_load(t_jbpatcher* x, const char* name, int16_t path, uint32_t type, long argc,
                     atom* argv) {
  if (!x || !name) return nullptr;
  tag_once(name);
  // The loader receives its arguments from this padded copy, so the box's own list is not altered
  // by the padding.
  atom padded[10];
  long n = 0;
  argpad(argc, argv, &n, padded);
  // Both globals are saved, set for the load and put back. The loaded patcher may itself contain
  // boxes that load patchers, so calls nest, and each must leave the outer call's values as it
  // found them.
  const long was_dont_show = g_dont_show_subpatchers;
  symbol* P = bsyms().P;
  void* was_P = P->thing;
  g_dont_show_subpatchers = 1;
  P->thing = box_of(x)->b_patcher;
  void* made = zub::hook(&EditingServices::lowload_type)(name, path, type, n, padded, 1);
  P->thing = was_P;
  g_dont_show_subpatchers = was_dont_show;
  return made;
}

void jbpatcher_setpatcher(t_jbpatcher* x, object* p) {
  if (!x) return;
  t_jbox* b = box_of(x);
  // Showing the same patcher again must stop here: the code below would release it, and so free
  // it, before connecting it.
  if (p && reinterpret_cast<t_jpatcher*>(p) == x->loadedpatcher && x->haspatcher) return;
  if (p && is_patcher_object(p)) {
    long nlines = 0;
    atom* lines = nullptr;
    if (x->haspatcher) {
      // The cords are recorded before release_patcher frees them. They are made again below, once
      // the new patcher has given the box its inlets and outlets.
      if (b->b_patcher) jpatcher_baglines(b->b_patcher, b, &nlines, &lines);
      announce(x, bsyms().freecontainedview);
      // With both fields cleared, release_patcher has nothing to free here and only removes the
      // cords and the old inlets and outlets. Otherwise it would free the very object being handed
      // in.
      if (x->extractholder == reinterpret_cast<t_jpatcher*>(p)) {
        // The holder comes back: it keeps its inner patcher, which is shown again below.
        x->extractholder = nullptr;
        if (x->loadedpatcher) jpatcher_setbox(x->loadedpatcher, nullptr);
        x->loadedpatcher = nullptr;
      }
      release_patcher(x);
    }
    auto* jp = reinterpret_cast<t_jpatcher*>(p);
    // With "extract" set, the patcher shown may be one found inside p. p is then kept as the
    // holder, and the code from here on works with the inner patcher.
    if (x->extract) jp = jbpatcher_extract(x, jp);
    x->loadedpatcher = jp;
    b->b_bogus = 0;
    x->haspatcher = 1;
    // The patcher learns its holding box; its inlet and outlet boxes hand the box their inlets
    // and outlets.
    jbox_setinlet(b, reinterpret_cast<object*>(jp));
    b->b_object = reinterpret_cast<object*>(jp);
    // An embedded patcher has no file to name it, so it first gets the general name "bpatcher". A
    // name set on the box is applied further down, with folder 0.
    if (x->embed) object_attr_setsym(jp, bsyms().name, bsyms().bpatcher);
    // Pairs with "freecontainedview" above: listeners drop their view before the old patcher goes
    // and build one after the new patcher is in place.
    announce(x, bsyms().rebuildcontainedview);
    if (!x->embed) {
      x->fromfile = 1;
      jpatcher_setclass(jp);
    } else {
      x->fromfile = 0;
    }
    if (name_is_set(x->name))
      jpatcher_filename(jp, x->name->name, x->embed ? int16_t(0) : x->filepath);
    // Comes after the new inlets and outlets exist, since the cords need them to attach to. The
    // recorded descriptions and their array belong to this function and are freed whether or not
    // every cord could be made.
    if (nlines > 0 && b->b_patcher) jpatcher_restorelines(b->b_patcher, nlines, lines);
    for (long i = 0; i < nlines; ++i)
      if (void* d = atom_getobj(&lines[i])) object_free(d);
    if (lines) sysmem_freeptr(lines);
    jbox_redraw(b);
    return;
  }
  // Reached with null or with an object that is not a patcher. Either way the old patcher goes and
  // the box ends up empty.
  if (x->haspatcher) {
    announce(x, bsyms().freecontainedview);
    release_patcher(x);
  }
  become_empty(x);
  // Null is the ordinary request to empty the box and stays silent; only a wrong kind of object is
  // reported.
  if (p) object_error(x, "%s", zub::str_tr("what was loaded is not a patcher!"));
  jbox_redraw(b);
}

void jbpatcher_fromdictionary(t_jbpatcher* x, dictionary* d) {
  if (!x) return;
  symbol* P = bsyms().P;
  void* was_P = P->thing;
  // The patcher being built finds its parent through this slot. The old value is put back before
  // the patcher is shown.
  P->thing = box_of(x)->b_patcher;
  void* made = nullptr;
  if (d) {
    // Accepts both shapes: a dictionary that wraps the contents in a "patcher" entry, and the
    // contents themselves.
    dictionary* D = d;
    dictionary* sub = nullptr;
    if (dictionary_hasentry(d, bsyms().patcher) &&
        dictionary_getdictionary(d, bsyms().patcher, reinterpret_cast<object**>(&sub)) ==
            ERR_NONE &&
        sub)
      D = sub;
    atom padded[10];
    long n = 0;
    argpad(x->argc, x->args, &n, padded);
    // The document's own arguments give way to the box's for this construction.
    if (dictionary_hasentry(D, bsyms().arguments)) dictionary_deleteentry(D, bsyms().arguments);
    // The caller's dictionary is changed in place for the construction. The entry is removed again
    // afterwards, so the dictionary comes back without any "arguments", even if it had its own.
    dictionary_appendatoms(D, bsyms().arguments, n, padded);
    atom a;
    atom_setobj(&a, D);
    made = object_new_typed(bsyms().nobox, bsyms().jpatcher, 1, &a);
    dictionary_deleteentry(D, bsyms().arguments);
  } else {
    // Without a dictionary a blank patcher is made, and the box's arguments are not passed.
    made = object_new_typed(bsyms().nobox, bsyms().jpatcher, 0, nullptr);
  }
  P->thing = was_P;
  jbpatcher_setpatcher(x, static_cast<object*>(made));
}

void jbpatcher_doreplace(t_jbpatcher* x, symbol* name, long saveundo) {
  if (!x) return;
  const BpatcherSyms& k = bsyms();
  if (x->haspatcher) {
    announce(x, k.freecontainedview);
    // Inside an edit of the parent, the patcher's contents can come back with undo.
    t_jpatcher* parent = box_of(x)->b_patcher;
    // The saving has to happen here, while the old contents are still loaded. It reads them
    // through the "patcherdictionary" attribute, and undo writes them back the same way.
    auto* ctl = parent ? reinterpret_cast<t_jpatchercontroller*>(jpatcher_get_controller(parent))
                       : nullptr;
    if (saveundo && ctl && jpatchercontroller_insidetransaction(ctl)) {
      atom me;
      atom_setobj(&me, x);
      jpatchercontroller_saveattr(ctl, 0, 1, &me, k.patcherdictionary);
    }
  }
  if (!name || name == k.empty || name == k.none) {
    if (name != k.none) {
      x->name = k.none;
      object_attr_touch(x, k.name);
    }
    jbpatcher_setpatcher(x, nullptr);
    return;
  }
  uint32_t types[TYPELIST_MOST];
  int16_t count = 0;
  typelist_make(types, 1, &count);
  char file[MAX_PATH_CHARS];
  std::snprintf(file, sizeof file, "%.2047s", name->name);
  int16_t vol = 0;
  uint32_t type = 0;
  // The first of up to three searches, with the name as written. The search fills in the file
  // name, the folder and the type.
  bool first = locatefile_extended(file, &vol, &type, types, count) == 0;
  if (!first) {
    // The buffer is filled again because the failed search may have changed it. The second search
    // drops a known suffix.
    std::snprintf(file, sizeof file, "%.2047s", name->name);
    fileformat_stripsuffix(file, types, count);
    bool found = locatefile_extended(file, &vol, &type, types, count) == 0;
    // A bare name finds the patcher document of that name, as object boxes find abstractions.
    if (!found && !std::strchr(name->name, '.') && std::strlen(name->name) + 8 < sizeof file) {
      // For example "mixer" is searched as "mixer.zubpat". The 8 in the length test is the seven
      // characters of the suffix and the terminating zero. A name that contains a dot skips this
      // step.
      std::snprintf(file, sizeof file, "%s.zubpat", name->name);
      found = locatefile_extended(file, &vol, &type, types, count) == 0;
    }
    if (!found) {
      object_error(x, "%s", bpatcher_fill("bpatcher: error loading patcher %s", name->name).c_str());
      // The box is emptied, but its stored name, folder and type stay as they were.
      jbpatcher_setpatcher(x, nullptr);
      return;
    }
  } else if (type != bpatcher_fourcc("JSON") && type != bpatcher_fourcc("azbd")) {
    // An older document: its ".zubpat" sibling in the same folder is preferred.
    char sibling[MAX_PATH_CHARS];
    // The sibling is looked for only in the folder where the older document was found. If it
    // exists, it replaces the file name, and the type is set to match.
    std::snprintf(sibling, sizeof sibling, "%s", file);
    fileformat_stripsuffix(sibling, types, count);
    if (std::strlen(sibling) + 8 < sizeof sibling) {
      std::strcat(sibling, ".zubpat");
      t_fileinfo info{};
      if (path_fileinfo(sibling, vol, &info) == 0) {
        std::snprintf(file, sizeof file, "%s", sibling);
        type = bpatcher_fourcc("JSON");
      }
    }
  }
  long argc = x->argc;
  atom* argv = x->args;
  // A single atom of no type stands for an empty list, so the patcher does not receive it as an
  // argument.
  if (argc == 1 && argv[0].type == ATYPE_NOTHING) argc = 0;
  void* made = jbpatcher_load(x, file, vol, type, argc, argv);
  if (!made) object_error(x, "%s", bpatcher_fill("bpatcher: error loading patcher %s", name->name).c_str());
  // Stored before the patcher is shown, because jbpatcher_setpatcher names the patcher from these
  // fields. The name becomes the one actually found, so "mixer" may turn into "mixer.zubpat".
  // Writing the field directly sends no attribute notice, which would load the file a second time.
  // This happens after a failed load too, so the box remembers what it tried.
  x->name = gensym(file);
  x->filepath = vol;
  x->filetype = type;
  jbpatcher_setpatcher(x, static_cast<object*>(made));
  check_search_path(x);
}

t_jpatcher* jbpatcher_extract(t_jbpatcher* x, t_jpatcher* p) {
  if (!x || !p) return p;
  // Finds the first embedded box inside p that holds a patcher and returns that patcher for
  // display. When there is none, p itself is returned and no holder is kept. The caller must have
  // released the previous patcher, because extractholder is overwritten.
  long n = 0;
  atom* boxes = nullptr;
  jpatcher_getboxes(p, &n, &boxes);
  t_jbpatcher* inner = nullptr;
  for (long i = 0; i < n && !inner; ++i) {
    auto* o = static_cast<object*>(atom_getobj(&boxes[i]));
    if (o && object_class(o) == g_jbpatcher_class) {
      auto* cand = reinterpret_cast<t_jbpatcher*>(o);
      if (cand->embed && cand->haspatcher && cand->loadedpatcher) inner = cand;
    }
  }
  if (boxes) sysmem_freeptr(boxes);
  if (!inner) return p;
  t_jbox* b = box_of(x);
  t_jbox* ib = box_of(inner);
  // The box takes the size of the inner box, so the patcher appears as large as it was in its
  // original place. Positions stay those of this box.
  t_size size{ib->b_patching_rect.width, ib->b_patching_rect.height};
  jbox_set_patching_size(b, &size);
  if (ib->b_presentation) {
    t_rect r = b->b_presentation_rect;
    r.width = ib->b_presentation_rect.width;
    r.height = ib->b_presentation_rect.height;
    jbox_set_presentation_rect(b, &r);
  }
  t_jpatcher* shown = inner->loadedpatcher;
  // The shown patcher is detached from the inner box, but that box keeps its pointer and so its
  // ownership. p must stay alive as long as its patcher is shown, and release_patcher later frees
  // both through it.
  jpatcher_setbox(shown, nullptr);
  x->extractholder = p;
  return shown;
}

long jbpatcher_stdargs(dictionary* d, symbol*, long argc, atom* argv) {
  // Six numbers are required, a rectangle and a scroll offset; everything after them is optional.
  if (!d || argc < 6 || !argv) return -1;
  const BpatcherSyms& k = bsyms();
  t_rect r{double(atom_getlong(&argv[0])), double(atom_getlong(&argv[1])),
           double(atom_getlong(&argv[2])), double(atom_getlong(&argv[3]))};
  dictionary_appendtrect(d, k.patching_rect, &r);
  t_pt off{double(atom_getlong(&argv[4])), double(atom_getlong(&argv[5]))};
  dictionary_appendtpt(d, k.offset, &off);
  long i = 6;
  // Each optional part is recognised by its type, and one that is missing does not use up an atom.
  // After the six numbers, "mixer 5 7 8" gives the name mixer, flags 5 and the arguments 7 and 8,
  // while "5 7 8" gives the same without a name.
  if (i < argc && argv[i].type == ATYPE_SYMBOL) dictionary_appendsym(d, k.name, argv[i++].value.w_sym);
  if (i < argc && argv[i].type == ATYPE_LONG) {
    // Bit 0 is the border, bit 1 embedding and bit 2 no scrolling, so 5 sets border and noscroll
    // to 1 and embed to 0.
    const long flags = atom_getlong(&argv[i++]);
    dictionary_appendlong(d, k.border, flags & 1 ? 1 : 0);
    dictionary_appendlong(d, k.embed, flags & 2 ? 1 : 0);
    dictionary_appendlong(d, k.noscroll, flags & 4 ? 1 : 0);
  }
  if (i < argc) {
    // The box keeps at most its number of arguments.
    long n = argc - i;
    if (n > JBPATCHER_MAXARGS) n = JBPATCHER_MAXARGS;
    dictionary_appendatoms(d, k.args, n, argv + i);
  }
  return 0;
}

void jbpatcher_notify(t_jbpatcher* x, symbol* s, symbol* msg, void* sender, void* data) {
  // During construction attributes arrive one by one, and acting on each would load the file
  // before the arguments or contents are known. jbpatcher_new does the one load itself.
  if (!x || !x->notifyready) return;
  const BpatcherSyms& k = bsyms();
  if (msg == k.attr_modified) {
    symbol* attr = data ? attr_getname(static_cast<_attr*>(data)) : nullptr;
    // The patcher shown came from a file but was changed in place, so its contents can't be had
    // back from that file.
    const bool edited =
        x->haspatcher && x->loadedpatcher && x->loadedpatcher->p_editedabstraction;
    if (sender == x) {
      if (attr == k.name) {
        // A new name replaces the contents. Undo is asked for only when these are embedded or
        // edited; otherwise the old file can simply be loaded again.
        jbpatcher_doreplace(x, x->name, (x->embed || edited) ? 1 : 0);
      } else if (attr == k.args) {
        // New arguments need a reload, which would lose embedded or edited contents. The user is
        // told that the arguments take effect later, and nothing is loaded.
        if (x->embed || edited)
          object_error_obtrusive(x, "%s",
                                 zub::str_tr("args will be updated when patcher is reloaded"));
        else
          jbpatcher_doreplace(x, x->name, 0);
      } else if (attr == k.viewvisibility) {
        // Ends here without passing the notice on to the general box handling, unlike the other
        // attributes.
        return;
      } else if (attr == k.bgcolor) {
        object_attr_touch(x, k.bgmode);
      }
    } else if (sender && zub::object_valid(sender) &&
               object_classname(static_cast<object*>(sender)) == k.patcherview && attr == k.dirty) {
      // When a view reports that the dirty state changed, the name and the arguments are locked
      // while the patcher has unsaved changes, since editing either may lead to a reload. They are
      // unlocked once it is clean.
      const long dirty =
          x->loadedpatcher ? object_attr_getlong(x->loadedpatcher, k.dirty) : 0;
      object_attr_setdisabled(x, k.args, dirty);
      object_attr_setdisabled(x, k.name, dirty);
    }
  }
  jbox_notify(box_of(x), s, msg, sender, data);
}

void* jbpatcher_new(symbol*, long argc, atom* argv) {
  const BpatcherSyms& k = bsyms();
  auto* d = static_cast<dictionary*>(object_dictionaryarg(argc, argv));
  if (!d || !g_jbpatcher_class) return nullptr;
  object* parent = nullptr;
  // The box can't be made without a parent, which the dictionary carries under "#P".
  if (dictionary_getobject(d, k.P, &parent) != ERR_NONE || !parent) return nullptr;
  auto* x = static_cast<t_jbpatcher*>(object_alloc(g_jbpatcher_class));
  if (!x) return nullptr;
  x->name = k.none;
  x->argc = 0;
  x->loadinglink = nullptr;
  x->fromfile = 0;
  // The parent's folder serves as the starting value until a file is located.
  x->filepath = is_patcher_object(parent) ? int16_t(reinterpret_cast<t_jpatcher*>(parent)->p_path)
                                          : int16_t(0);
  // An object box turned into this class: its second word names the file.
  symbol* word = nullptr;
  const char* text = nullptr;
  if (dictionary_hasentry(d, k.boxtext) && dictionary_getstring(d, k.boxtext, &text) == ERR_NONE &&
      text) {
    // From "bpatcher mixer 3" this takes "mixer". Two blanks in a row give an empty word, which is
    // ignored.
    const char* blank = std::strchr(text, ' ');
    if (blank) {
      ++blank;
      const char* end = std::strchr(blank, ' ');
      std::string w = end ? std::string(blank, size_t(end - blank)) : std::string(blank);
      if (!w.empty()) word = gensym(w.c_str());
    }
  }
  t_jbox* b = box_of(x);
  x->extractholder = nullptr;
  x->haspatcher = 0;
  x->loadedpatcher = nullptr;
  if (jbox_new(b, 0x20042, argc, argv) != 0) return x;
  b->b_object = nullptr;
  b->b_bogus = 1;
  object_attr_setlong(x, k.viewvisibility, 1);
  zub::hook(&ViewServices::boxview_enable_containedviewattrs)(b, 1);
  object_attr_setlong(x, k.useimagebuffer, 0);
  // Read before the attributes are processed, because setting "embed" there can already call
  // jbpatcher_setpatcher, which tests this field.
  x->extract = dictionary_hasentry(d, k.extract) ? char(dictionary_getlong(d, k.extract, nullptr))
                                                 : char(0);
  x->notifyready = 0;
  attr_dictionary_process(x, d);
  // The word from the box text is only a fallback: a name given as an attribute wins.
  if (word && x->name == k.none) x->name = word;
  x->notifyready = 1;
  // Contents stored in the dictionary go before the file name. An embedded box may have received a
  // blank patcher while its attributes were set, and the stored contents replace it here.
  dictionary* sub = nullptr;
  if (dictionary_hasentry(d, k.patcher) &&
      dictionary_getdictionary(d, k.patcher, reinterpret_cast<object**>(&sub)) == ERR_NONE && sub)
    jbpatcher_fromdictionary(x, sub);
  else if (name_is_set(x->name))
    jbpatcher_doreplace(x, x->name, 0);
  jbox_ready(b);
  if (x->embed) {
    // An embedded box waits on the stack, so that a following "pop" can hand it the patcher just
    // built. jbpatcher_free takes it off again if that never comes.
    stack_push(x);
    x->fromfile = 0;
  }
  return x;
}

void jbpatcher_free(t_jbpatcher* x) {
  if (!x) return;
  // A box still waiting for "pop" leaves the stack: "#BP" must never reach a freed box.
  stack_unlink(x);
  // The patcher goes while the box is still whole, because releasing it sends notices and looks up
  // the parent's cords.
  jbpatcher_setpatcher(x, nullptr);
  jbox_free(box_of(x));
  // Cleared after jbox_free so that nothing running later in the teardown follows these pointers.
  box_of(x)->b_ob.inlets = nullptr;
  box_of(x)->b_ob.outlets = nullptr;
}

namespace {

long bpatcher_pop(t_jbpatcher* x, long) {
  // "pop" reaches the box through "#BP": the newest object becomes its patcher.
  object* newest = static_cast<object*>(g_zub_newest);
  symbol* bp = bsyms().BP;
  // Assumes that x is the top of the stack, which holds when the message comes through "#BP".
  // Taking x off before the patcher is shown leaves the next waiting box on top.
  bp->thing = x->loadinglink;
  x->loadinglink = nullptr;
  jbpatcher_setpatcher(x, newest);
  return 0;
}

void* bpatcher_stdargs_msg(dictionary* d, symbol* s, long argc, atom* argv) {
  return reinterpret_cast<void*>(jbpatcher_stdargs(d, s, argc, argv));
}

void* bpatcher_notify_msg(t_jbpatcher* x, symbol* s, symbol* msg, void* sender, void* data) {
  jbpatcher_notify(x, s, msg, sender, data);
  return nullptr;
}

void* bpatcher_jsave(t_jbpatcher* x, dictionary* d) {
  // Only embedded contents are written into the parent's document. A box that shows a file relies
  // on its saved name and arguments.
  if (d && x->embed && x->haspatcher && x->loadedpatcher)
    jpatcher_appendtodictionary(x->loadedpatcher, d);
  return nullptr;
}

void* bpatcher_replace(t_jbpatcher* x, symbol* name) {
  // Asks for no undo, unlike a change of the name attribute on an embedded or edited patcher.
  jbpatcher_doreplace(x, name, 0);
  return nullptr;
}

void* bpatcher_pupdate(t_jbpatcher* x) {
  // An embedded patcher has no file to be read again from. Otherwise the stored name, folder and
  // type are used as they are, with no new search, and if the load fails the box becomes empty.
  if (x->embed) return nullptr;
  void* made = nullptr;
  if (name_is_set(x->name)) {
    long argc = x->argc;
    if (argc == 1 && x->args[0].type == ATYPE_NOTHING) argc = 0;
    made = jbpatcher_load(x, x->name->name, x->filepath, x->filetype, argc, x->args);
    if (!made) object_error(x, "%s", bpatcher_fill("bpatcher: error loading patcher %s", x->name->name).c_str());
  }
  if (x->haspatcher) announce(x, bsyms().freecontainedview);
  jbpatcher_setpatcher(x, static_cast<object*>(made));
  return nullptr;
}

void* bpatcher_setpatcher_msg(t_jbpatcher* x, object* p) {
  jbpatcher_setpatcher(x, p);
  return nullptr;
}

symbol* bpatcher_pname(t_jbpatcher* x) {
  // Without a file the general name "bpatcher" is answered, so the caller gets a symbol in both
  // cases.
  return name_is_set(x->name) ? x->name : bsyms().bpatcher;
}

void* bpatcher_getfilesquery(t_jbpatcher*, linklist** out) {
  if (!out) return nullptr;
  // The new list is handed to the caller and not kept here. Its second entry names the message
  // that bpatcher_replace answers.
  linklist* list = linklist_new();
  if (!list) return nullptr;
  // One pair: the file category shown, and the message that takes the chosen file.
  linklist_append(list, gensym("bpatchers"));
  linklist_append(list, gensym("replace"));
  *out = list;
  return nullptr;
}

object* new_view(t_jpatcher* p, long kind) {
  atom a[2];
  atom_setobj(&a[0], p);
  atom_setsym(&a[1], bsyms().empty);
  // kind doubles as the number of atoms passed: 1 passes only the patcher, 2 adds the empty
  // symbol. The array always holds both, so no other value may be used.
  return static_cast<object*>(
      object_new_typed(bsyms().nobox, bsyms().patcherview, kind, a));
}

void* bpatcher_editobject(t_jbpatcher* x) {
  if (!x->haspatcher || !x->loadedpatcher) return nullptr;
  // Opens a further view on the same patcher, not a copy, so edits made there also change what the
  // box shows.
  if (object* view = new_view(x->loadedpatcher, 1)) object_method(view, bsyms().vis);
  return nullptr;
}

object* bpatcher_getboxview(t_jbpatcher* x) {
  if (!x->haspatcher || !x->loadedpatcher) return nullptr;
  // The view is returned without being made visible; the caller places it inside the box.
  return new_view(x->loadedpatcher, 2);
}

object* bpatcher_dragtarget(t_jbpatcher* x, long n) {
  // A nonzero n asks for the patcher held, 0 for the box itself.
  return n ? jbox_getobject(box_of(x)) : reinterpret_cast<object*>(x);
}

long bpatcher_hittest(t_jbpatcher* x, object*, t_pt*) {
  // A box with a patcher takes every click. An empty one lets clicks pass to what lies behind it
  // when "clickthrough" is on.
  if (x->haspatcher) return 1;
  return object_attr_getlong(x, bsyms().clickthrough) ? 0 : 1;
}

void* bpatcher_updatepath(t_jbpatcher* x) {
  if (!x->fromfile || !name_is_set(x->name)) return nullptr;
  // An answer of 0 means the file has not moved. Otherwise only the stored folder changes; the
  // patcher already loaded stays.
  if (int16_t moved = updatepath_pathhaschanged(x->name->name, x->filepath)) x->filepath = moved;
  return nullptr;
}

// Shared by the messages whose answer is a fixed yes: "candisplayview", "hideobjecttransforms" and
// "defaultvisibility".
long bpatcher_answer_one(t_jbpatcher*) { return 1; }

symbol* bpatcher_getmenuclassname(t_jbpatcher* x) { return object_classname(x); }

// The two entries of the box's context menu, and what each does.
long bpatcher_contextmenu(t_jbpatcher* x, long item, symbol** labels) {
  const char* name = name_is_set(x->name) ? x->name->name : "";
  // Called in two ways. Item 0 fills in the labels and answers how many there are, so labels needs
  // room for two. Items 1 and 2 carry out the choice and answer its number. An empty box answers 0
  // both times.
  if (item == 0) {
    if (!x->haspatcher || !labels) return 0;
    const char* shown = x->embed ? zub::str_tr("Embedded Patcher") : name;
    if (x->fromfile && !x->embed)
      labels[0] = gensym(bpatcher_fill("Open Original %s", name).c_str());
    else
      labels[0] = gensym(bpatcher_fill("New Patcher With Contents of %s", shown).c_str());
    labels[1] = gensym(bpatcher_fill("New View of %s", shown).c_str());
    return 2;
  }
  if (!x->haspatcher || !x->loadedpatcher) return 0;
  if (item == 1) {
    // Matches the first label: a patcher from a file is opened from that file, while anything else
    // is copied into a new patcher.
    if (x->fromfile && name_is_set(x->name)) {
      if (object* opened = static_cast<object*>(
              zub::hook(&EditingServices::fileload)(x->name->name, x->filepath)))
        object_method(opened, bsyms().vis);
    } else if (t_jpatcher* np = jpatcher_newdefault()) {
      dictionary* d = dictionary_new();
      if (d) {
        // The copy goes through a dictionary, so the new patcher shares no objects with the one
        // shown. The dictionary belongs to this function and is freed after the paste.
        jpatcher_appendtodictionary(x->loadedpatcher, d);
        if (object* ctl = jpatcher_get_controller(np))
          jpatchercontroller_pastefromdictionary(reinterpret_cast<t_jpatchercontroller*>(ctl), d,
                                                 0);
        object_free(d);
      }
      object_method(np, bsyms().vis);
    }
  } else if (item == 2) {
    if (object* view = new_view(x->loadedpatcher, 1)) object_method(view, bsyms().vis);
  }
  return item;
}

long bpatcher_acceptsdrag(t_jbpatcher* x, object* drag, object*) {
  if (!drag) return 0;
  static symbol* const match = gensym("matchdragrole");
  auto role = [&](const char* r) {
    // The drag object is asked only if it has such a method, so other kinds of drag answer no.
    return zgetfn(drag, match) && object_method(drag, match, gensym(r), nullptr) != nullptr;
  };
  if (!role("patcher") && !role("helpfile")) return 0;
  // Offers one action. If the user picks it, the "drag_replace" message comes back to the box and
  // bpatcher_drag_replace does the work.
  zub::hook(&ObjectBoxServices::jdrag_add)(drag, reinterpret_cast<object*>(x),
                                            gensym("drag_replace"), zub::str_tr("Set Patcher"));
  return 1;
}

long bpatcher_drag_replace(t_jbpatcher* x, object* drag, long index) {
  if (!drag) return 0;
  const char* item = zub::hook(&ObjectBoxServices::jdrag_getitemstring)(drag, index);
  if (!item) return 0;
  symbol* s = gensym(item);
  // Through the parent's controller, so that the change can be undone; the "name" notice then
  // loads the file.
  t_jpatcher* parent = box_of(x)->b_patcher;
  auto* ctl = parent ? reinterpret_cast<t_jpatchercontroller*>(jpatcher_get_controller(parent))
                     : nullptr;
  // Without a controller there is no undo to record in, so the attribute is set directly, and its
  // notice still loads the file.
  if (!ctl) {
    object_attr_setsym(x, bsyms().name, s);
    return 1;
  }
  // The attribute must change while the transaction is open: the notice then reaches
  // jbpatcher_doreplace, which saves embedded or edited contents only inside one.
  jpatchercontroller_begintransaction_localized(ctl, gensym("dragpatcher"));
  atom me, value;
  atom_setobj(&me, x);
  atom_setsym(&value, s);
  jpatchercontroller_setattr(ctl, 1, &me, bsyms().name, -1, 1, &value);
  jpatchercontroller_endtransaction(ctl);
  return 1;
}

void* bpatcher_dblclick(t_jbpatcher* x, object* view, long px, long py, long) {
  if (!x->haspatcher || !x->loadedpatcher) return nullptr;
  // Only a click in a view that shows the contained patcher counts; elsewhere there is nothing to
  // hit.
  if (!zub::hook(&ViewServices::boxview_find_containedview)(box_of(x), view)) return nullptr;
  t_pt off{};
  long ac = 0;
  atom* av = nullptr;
  // The offset is optional: with fewer than two values it stays 0, 0. The atoms are allocated by
  // the call and freed here in either case.
  if (object_attr_getvalueof(x, bsyms().offset, &ac, &av) == ERR_NONE && ac >= 2) {
    off.x = atom_getfloat(&av[0]);
    off.y = atom_getfloat(&av[1]);
  }
  if (av) sysmem_freeptr(av);
  long result = 0, part = 0;
  t_jbox* hit = nullptr;
  // Turns the click into the patcher's own coordinates. With an offset of -40, -10, a click at 15,
  // 25 is tested at 55, 35. A box found there keeps the click; on empty ground a separate view
  // opens.
  jpatcher_hittest(x->loadedpatcher, view, double(px) - off.x, double(py) - off.y, &result, &hit,
                   &part);
  if (!hit)
    if (object* v = new_view(x->loadedpatcher, 1)) object_method(v, bsyms().vis);
  return nullptr;
}

void bpatcher_transform_topatcher(t_jbpatcher* x, symbol*, dictionary** out) {
  if (!out) return;
  dictionary* d = nullptr;
  // Describes the object that is to take this box's place. Embedded contents travel along inside a
  // "patcher" object, a file becomes an object box with the file's name as its text, and an empty
  // box becomes a plain patcher.
  if (x->embed && x->haspatcher && x->loadedpatcher) {
    d = dictionary_sprintf("@zubclass newobj @text patcher");
    if (d) jpatcher_appendtodictionary(x->loadedpatcher, d);
  } else if (x->haspatcher && name_is_set(x->name)) {
    d = dictionary_sprintf("@zubclass newobj @text %s", x->name->name);
  } else {
    d = dictionary_sprintf("@zubclass patcher");
  }
  *out = d;
}

void add_attr_attrs(zubclass* c, const char* attr,
                    std::initializer_list<std::pair<const char*, const char*>> sym_attrs,
                    std::initializer_list<std::pair<const char*, const char*>> long_attrs) {
  // Each value is parsed as text within the call. Callers may therefore pass the characters of a
  // temporary string, which lives until the whole call statement ends.
  for (auto& [key, value] : sym_attrs)
    class_attr_addattr_parse(c, attr, key, gensym("symbol"), 0, value);
  for (auto& [key, value] : long_attrs)
    class_attr_addattr_parse(c, attr, key, gensym("long"), 0, value);
}

std::string quoted_tr(const char* text) {
  // The quotes keep a label of several words, such as "Patcher File", together as one symbol when
  // the value is parsed.
  return std::string("\"") + zub::str_tr(text) + "\"";
}

}  // namespace

void jbpatcher_initclass(void) {
  // A second call does nothing, so the class is built once.
  if (g_jbpatcher_class) return;
  zubclass* c = class_new("bpatcher", zub::to_method(&jbpatcher_new),
                          zub::to_method(&jbpatcher_free), long(sizeof(t_jbpatcher)), nullptr,
                          ATYPE_GIMME, 0);
  if (!c) return;
  c->noinlet = 1;
  c->flags |= CLASSFLAG_NEWDICTIONARY;
  // Adds the attributes and messages common to all boxes. It has to come before the code below,
  // which sets a default on "patching_rect", an attribute this class does not add itself.
  jbox_initclass(c, JBOX_CONTAINEDVIEW);
  const std::string patcher_cat = quoted_tr("Patcher");

  if (void* a = attr_offset_new("name", gensym("symbol"), 0, nullptr, nullptr,
                                long(offsetof(t_jbpatcher, name)))) {
    class_addattr(c, a);
    // The attribute has no setter of its own: a new name is simply stored, and the load follows
    // from the notice in jbpatcher_notify.
    add_attr_attrs(c, "name",
                   {{"default", "<none>"}, {"style", "patcher"},
                    {"label", quoted_tr("Patcher File").c_str()}, {"category", patcher_cat.c_str()}},
                   {{"save", "1"}, {"order", "1"}, {"basic", "1"}});
  }
  if (void* a = attr_offset_array_new("args", gensym("atom"), JBPATCHER_MAXARGS, 0,
                                      zub::to_method(&bpatcher_args_get),
                                      zub::to_method(&bpatcher_args_set),
                                      long(offsetof(t_jbpatcher, argc)),
                                      long(offsetof(t_jbpatcher, args)))) {
    class_addattr(c, a);
    add_attr_attrs(c, "args",
                   {{"style", "text_large"}, {"label", quoted_tr("Argument(s)").c_str()},
                    {"category", patcher_cat.c_str()}},
                   {{"order", "2"}, {"save", "1"}});
  }
  if (void* a = attr_offset_new("embed", gensym("char"), 0, nullptr,
                                zub::to_method(&bpatcher_embed_set),
                                long(offsetof(t_jbpatcher, embed)))) {
    class_addattr(c, a);
    // Unlike the name, this attribute has its own setter, because switching it has to convert the
    // patcher at once.
    add_attr_attrs(c, "embed",
                   {{"style", "onoff"}, {"label", quoted_tr("Embed Patcher in Parent").c_str()},
                    {"category", patcher_cat.c_str()}},
                   {{"order", "3"}, {"basic", "1"}, {"default", "0"}, {"save", "1"}});
  }
  if (void* a = attr_offset_array_new("bgcolor", gensym("float64"), 4, 0, nullptr,
                                      zub::to_method(&jgraphics_attr_setrgba), 0,
                                      long(offsetof(t_jbpatcher, bgcolor)))) {
    class_addattr(c, a);
    add_attr_attrs(c, "bgcolor",
                   {{"style", "rgba"}, {"label", quoted_tr("Background Color").c_str()},
                    {"category", quoted_tr("Color").c_str()}},
                   {{"paint", "1"}, {"save", "1"}});
    class_attr_addattr_parse(c, "bgcolor", "default", gensym("float64"), 0, "1. 1. 1. 1.");
  }
  class_attr_addattr_parse(c, "patching_rect", "default", gensym("float64"), 0,
                           "0. 0. 128. 128.");
  if (void* a = attribute_new("patcherdictionary", gensym("object"), 0,
                              zub::to_method(&bpatcher_patcherdictionary_get),
                              zub::to_method(&bpatcher_patcherdictionary_set))) {
    class_addattr(c, a);
    // Hidden from the user: it serves as the form in which undo saves and restores the whole
    // contents.
    class_attr_addattr_parse(c, "patcherdictionary", "invisible", gensym("long"), 0, "1");
  }
  if (void* a = attr_offset_new("extract", gensym("char"), 0, nullptr, nullptr,
                                long(offsetof(t_jbpatcher, extract)))) {
    class_addattr(c, a);
    add_attr_attrs(c, "extract", {}, {{"invisible", "1"}, {"default", "0"}, {"save", "1"}});
  }

  class_addmethod(c, zub::direct_method<&bpatcher_stdargs_msg>(), "stdargs", ATYPE_CANT, 0);
  class_addmethod(c, zub::direct_method<&bpatcher_notify_msg>(), "notify", ATYPE_CANT, 0);
  {
    // "pop" is marked undocumented in the class's method table.
    symbol* sticky = gensym("sticky_method");
    symbol* undocumented = gensym("undocumented");
    atom one;
    atom_setlong(&one, 1);
    void* mark = attribute_new_atoms("undocumented", gensym("long"), 0, 1, &one);
    // The mark applies to the methods added while it is set, so it surrounds the "pop" entry
    // alone. If the class did not accept the mark, it still belongs to this function and is freed
    // here; if it did, it must not be.
    const bool marking = mark && class_sticky(c, sticky, undocumented, mark) == ERR_NONE;
    if (mark && !marking) object_free(mark);
    class_addmethod(c, zub::to_method(&bpatcher_pop), "pop", ATYPE_OPT_LONG, 0);
    // Without this, the methods added below would be marked as undocumented too.
    if (marking) class_sticky_clear(c, sticky, undocumented);
  }
  class_addmethod(c, zub::direct_method<&bpatcher_jsave>(), "jsave", ATYPE_CANT, 0);
  class_addmethod(c, zub::to_method(&bpatcher_replace), "replace", ATYPE_SYMBOL, 0);
  class_addmethod(c, zub::direct_method<&bpatcher_pupdate>(), "pupdate", ATYPE_CANT, 0);
  class_addmethod(c, zub::direct_method<&bpatcher_setpatcher_msg>(), "setpatcher", ATYPE_CANT, 0);
  class_addmethod(c, zub::direct_method<&bpatcher_pname>(), "pname", ATYPE_CANT, 0);
  class_addmethod(c, zub::direct_method<&bpatcher_contextmenu>(), "contextmenu", ATYPE_CANT, 0);
  class_addmethod(c, zub::direct_method<&bpatcher_acceptsdrag>(), "acceptsdrag_unlocked",
                  ATYPE_CANT, 0);
  class_addmethod(c, zub::direct_method<&bpatcher_dragtarget>(), "dragtarget", ATYPE_CANT, 0);
  class_addmethod(c, zub::direct_method<&bpatcher_drag_replace>(), "drag_replace", ATYPE_CANT, 0);
  class_addmethod(c, zub::direct_method<&bpatcher_updatepath>(), "updatepath", ATYPE_CANT, 0);
  class_addmethod(c, zub::direct_method<&bpatcher_getfilesquery>(), "getfilesquery", ATYPE_CANT,
                  0);
  class_addmethod(c, zub::direct_method<&bpatcher_editobject>(), "editobject", ATYPE_CANT, 0);
  class_addmethod(c, zub::direct_method<&bpatcher_answer_one>(), "candisplayview", ATYPE_CANT, 0);
  class_addmethod(c, zub::direct_method<&bpatcher_getboxview>(), "getboxview", ATYPE_CANT, 0);
  class_addmethod(c, zub::direct_method<&bpatcher_getmenuclassname>(), "getmenuclassname",
                  ATYPE_CANT, 0);
  class_addmethod(c, zub::direct_method<&bpatcher_answer_one>(), "hideobjecttransforms",
                  ATYPE_CANT, 0);
  class_addmethod(c, zub::direct_method<&bpatcher_dblclick>(), "mousedoubleclick", ATYPE_CANT, 0);
  class_addmethod(c, zub::direct_method<&bpatcher_hittest>(), "hittest", ATYPE_CANT, 0);
  class_addmethod(c, zub::direct_method<&bpatcher_answer_one>(), "defaultvisibility", ATYPE_CANT,
                  0);
  class_addtransform(c, zub::to_method(&bpatcher_transform_topatcher), "transform_topatcher",
                     nullptr, zub::str_tr("Bpatcher to Patcher"), nullptr);
  class_register(gensym("box"), c);
  (void)bsyms().clickthrough;
  // Set last, so jbpatcher_new refuses to make a box until every attribute and message is in
  // place.
  g_jbpatcher_class = c;
}
