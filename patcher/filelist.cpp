/*
 * Lists the external classes and patcher files a patcher uses in a text window, and reopens a
 * patcher's own file. jpatcher_listfiles walks the patcher and its subpatchers, collects each
 * external class and each named patcher once, sorts the list, then goes over it twice. The first
 * pass finds the longest name and the second writes the lines, so measuring must come first for
 * the folders to line up. The list borrows its objects. The handler table at the end makes both
 * operations available as patcher messages.
 */
#include "patcher/filelist.h"

#include <cstring>
#include <string>

#include "kernel/files/pathnames.h"
#include "kernel/runtime/attr.h"
#include "kernel/runtime/attrtyped.h"
#include "kernel/runtime/callunit.h"
#include "kernel/runtime/class.h"
#include "kernel/runtime/dispatch.h"
#include "kernel/runtime/linklist.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/symbol.h"
#include "kernel/runtime/patcherquery.h"
#include "kernel/services.h"
#include "kernel/system/post.h"
#include "patcher/accessors.h"
#include "patcher/dependencies.h"
#include "patcher/internal.h"
#include "patcher/patcher.h"
#include "patcher/patchermessages.h"
#include "patcher/queries.h"

using namespace zub::patcher;

namespace {

// The symbols are looked up once, when filelist_syms is first called, and shared by all later
// calls.
struct FilelistSyms {
  symbol *jed = gensym("jed"), *title = gensym("title"), *inserttext = gensym("inserttext"),
         *utf8 = gensym("utf-8"), *dirty = gensym("dirty"), *vis = gensym("vis"),
         *dsp64 = gensym("dsp64"), *dsp = gensym("dsp");
};
const FilelistSyms& filelist_syms() {
  static const FilelistSyms s;
  return s;
}

// The width of the kind labels ("Abstraction    " ...) and the blanks that follow the longest
// entry name before the folder.
constexpr long kLabelWidth = 15;
constexpr long kPathGap = 4;

// A null symbol, the shared empty symbol and a symbol with empty text all count as not set.
bool filelist_set(symbol* s) { return s && s != syms().empty && s->name[0]; }

const char* filelist_name(t_jpatcher* p) { return filelist_set(p->p_name) ? p->p_name->name : ""; }

// The name a patcher is listed under: its file name, else its title, else the file an untitled
// copy was opened from.
std::string filelist_patcher_display(t_jpatcher* p) {
  for (symbol* s : {p->p_filename, p->p_title, p->p_copiedfrom})
    if (filelist_set(s)) return s->name;
  return {};
}

std::string filelist_display(object* x) {
  if (is_patcher(x)) return filelist_patcher_display(reinterpret_cast<t_jpatcher*>(x));
  return std::string(object_classname(x)->name) + ".zbo";
}

// Length in characters of UTF-8 text: every byte but the continuation bytes.
long filelist_chars(const std::string& s) {
  // Continuation bytes have the top bits 10. An "é" is the bytes C3 A9; A9 masked with C0 gives 80
  // and is skipped, so the letter counts as one column.
  long n = 0;
  for (unsigned char c : s) n += (c & 0xC0) != 0x80;
  return n;
}

// These wrappers have the signatures that the list and iteration functions call, so the exported
// functions can keep their own types.
int32_t filelist_is_patcher_named(void* x, void* name) {
  return int32_t(jpatcher_findnamedpatcher(static_cast<object*>(x), static_cast<symbol*>(name)));
}
int32_t filelist_order(void* a, void* b) {
  return int32_t(jpatcher_sortbyobjectname_cb(static_cast<object*>(a), static_cast<object*>(b)));
}
long filelist_collect_step(void* list, object* x) {
  return jpatcher_uniquelist(static_cast<linklist*>(list), x);
}

void* filelist_m_listfiles(t_jpatcher* p) {
  jpatcher_listfiles(p);
  return nullptr;
}

}  // namespace

// Symbols are unique per text, so comparing the pointers compares the names.
long jpatcher_findnamedpatcher(object* x, symbol* name) {
  return x && is_patcher(x) && reinterpret_cast<t_jpatcher*>(x)->p_name == name;
}

void jpatcher_checkunique(linklist* list, t_jpatcher* p) {
  // A patcher without a file path is never listed, which is why jpatcher_postobject_cb can read
  // the path's text without a null test.
  if (!list || !p || !filelist_set(p->p_name) || !filelist_set(jpatcher_get_filepath(p))) return;
  void* found = nullptr;
  if (linklist_findfirst(list, &found, &filelist_is_patcher_named, p->p_name) < 0)
    linklist_append(list, p);
}

long jpatcher_uniquelist(linklist* list, object* x) {
  if (!list || !x) return 0;
  if (is_patcher(x)) {
    // The patcher's own contents are not looked at here; the descending walk of jpatcher_iterate
    // reaches them.
    jpatcher_checkunique(list, reinterpret_cast<t_jpatcher*>(x));
    return 0;
  }
  // A class path of 0 means the class was not loaded from a folder. Such an object is not listed,
  // but its subpatchers are still examined below.
  if (class_getpath(object_class(x)) != 0) {
    if (!jpatcher_findnamedextern(list, object_classname(x))) linklist_append(list, x);
  }
  long index = 0;
  // One object may hold several subpatchers, and index carries the position from call to call. The
  // limit of 4096 ends the loop for an object that keeps answering.
  while (void* sub = object_subpatcher(x, &index, nullptr)) {
    if (is_patcher(sub)) jpatcher_checkunique(list, static_cast<t_jpatcher*>(sub));
    if (index > 4096) break;
  }
  return 0;
}

long jpatcher_sortbyobjectname_cb(object* a, object* b) {
  const bool pa = is_patcher(a), pb = is_patcher(b);
  // When just one of the two is a patcher, the answer is 1 if it is a, which puts patchers first.
  if (pa != pb) return pa;
  const char* na = pa ? filelist_name(reinterpret_cast<t_jpatcher*>(a)) : object_classname(a)->name;
  const char* nb = pb ? filelist_name(reinterpret_cast<t_jpatcher*>(b)) : object_classname(b)->name;
  // The comparison goes by bytes, so "Zoo" comes before "abs", and equal names answer 1. Patchers
  // are ordered by p_name, which may differ from the file name or title shown in their line.
  return std::strcmp(na, nb) <= 0;
}

void jpatcher_longestobjectname_cb(object* x, t_jpatcher_filelist_print* r) {
  if (!x || !r) return;
  const long n = filelist_chars(filelist_display(x));
  if (n > r->longest) r->longest = n;
}

void jpatcher_postobject_cb(object* x, t_jpatcher_filelist_print* r) {
  if (!x || !r) return;
  std::string line, path;
  if (is_patcher(x)) {
    auto* p = reinterpret_cast<t_jpatcher*>(x);
    line = zub::str_tr("Abstraction    ");
    path = jpatcher_get_filepath(p)->name;
  } else {
    zubclass* c = object_class(x);
    // dsp64 is tested first, so a class with both methods is labelled as Wup64. A class with
    // neither keeps the plain label.
    const char* label = "Zub Object     ";
    if (class_fastmess(c, filelist_syms().dsp64))
      label = "Wup64 Object   ";
    else if (class_fastmess(c, filelist_syms().dsp))
      label = "Wup32 Object   ";
    line = zub::str_tr(label);
    char folder[4096] = "";
    // If no path name can be made for the folder, the line is still written, with nothing after
    // the padding.
    if (path_topathname(class_getpath(c), "", folder) == 0) path = folder;
  }
  // If the longest name has 12 characters and this one 8, the column runs from 23 to 31 and 8
  // blanks are added. The longest name itself gets 4.
  const std::string name = filelist_display(x);
  line += name;
  // The label counts as its fifteen columns whatever its translation's length.
  for (long col = kLabelWidth + filelist_chars(name); col < r->longest + kLabelWidth + kPathGap;
       ++col)
    line += ' ';
  line += path;
  line += '\n';
  if (r->window) object_method(r->window, filelist_syms().inserttext, line.c_str(), filelist_syms().utf8);
}

void jpatcher_listfiles(t_jpatcher* p) {
  if (!p) return;
  const FilelistSyms& k = filelist_syms();
  auto* window = static_cast<object*>(object_new_typed(syms().nobox, k.jed, 0, nullptr));
  // This is checked before the list is made, so the early return has nothing to free.
  if (!window) {
    object_error(reinterpret_cast<object*>(p), "no text window to show the file list");
    return;
  }
  const char* name = filelist_name(p);
  object_attr_setsym(window, k.title, gensym(zub::format_tr("File List (%s)", name).c_str()));
  const std::string head = zub::format_tr("Externals and subpatcher files for %s:\n", name);
  object_method(window, k.inserttext, head.c_str(), k.utf8);
  linklist* list = linklist_new();
  linklist_flags(list, LINKLIST_NOMESSAGES);
  // The walk descends into subpatchers, so files used at any depth reach the same list and are
  // checked against the same names.
  jpatcher_iterate(p, &filelist_collect_step, list, JPATCHER_ITERATE_DESCEND, nullptr);
  linklist_sort(list, &filelist_order);
  t_jpatcher_filelist_print print{0, window};
  linklist_funall(list, zub::to_method(&jpatcher_longestobjectname_cb), &print);
  linklist_funall(list, zub::to_method(&jpatcher_postobject_cb), &print);
  // linklist_chuck frees the list but not its items, which are live patchers and boxes still in
  // use.
  linklist_chuck(list);
  // The flag is cleared after the last insertion, so that the text written here does not leave the
  // window marked as changed.
  object_attr_setchar(window, k.dirty, 0);
}

long jpatcher_openoriginal(t_jpatcher* p) {
  if (!p) return -1;
  // Both names are looked for in the same folder, p_path. If neither is set, nothing is loaded.
  symbol* file = filelist_set(p->p_filename) ? p->p_filename : p->p_convertedfilename;
  if (!filelist_set(file)) return -1;
  void* made = zub::hook(&zub::FileServices::fileload_type)(file->name, int16_t(p->p_path), 0);
  if (!made) return -1;
  // The loaded patcher is sent "vis" to show its window; a failed load has already returned -1.
  object_method(made, filelist_syms().vis);
  return 0;
}

namespace zub::patcher {

const PatcherHandler* filelist_handlers(size_t* count) {
  // The table is static because callers keep a pointer to it after the return, and the count
  // follows from its size. "listfiles" goes through a wrapper that supplies a null result, since
  // jpatcher_listfiles returns nothing. ATYPE_CANT keeps "openoriginal" from being sent as an
  // ordinary typed message.
  static const PatcherHandler handlers[] = {
      {"listfiles", zub::to_method(&filelist_m_listfiles), ATYPE_NOTHING},
      {"openoriginal", zub::direct_method<&jpatcher_openoriginal>(), ATYPE_CANT},
  };
  *count = sizeof handlers / sizeof handlers[0];
  return handlers;
}

}  // namespace zub::patcher
