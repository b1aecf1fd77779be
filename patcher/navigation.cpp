/*
 * Answers queries and carries out small commands on a patcher: text search through nested
 * patchers, hit testing, saving and remaking cords, toolbar lists, help names, project and device
 * lookups, and the area that boxes cover. navigation_handlers lists the functions under their
 * message names, with thin wrappers where the registered parameters differ. A search threads one
 * FindRecord through its recursion, which holds the folded text, the hits and the caches. The
 * lookups that climb from a patcher to the one above it stop after 4096 steps, so a loop in those
 * links cannot hang them.
 */
#include "patcher/navigation.h"

#include <algorithm>
#include <initializer_list>
#include <cctype>
#include <cstring>
#include <string>
#include <unordered_set>
#include <vector>

#include "kernel/containers/dictionary.h"
#include "kernel/files/locatefile.h"
#include "kernel/runtime/atom.h"
#include "kernel/runtime/attr.h"
#include "kernel/runtime/callunit.h"
#include "kernel/runtime/class.h"
#include "kernel/runtime/dispatch.h"
#include "kernel/runtime/linklist.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/patcherquery.h"
#include "kernel/runtime/symbol.h"
#include "kernel/system/sysmem.h"
#include "patcher/accessors.h"
#include "patcher/box.h"
#include "patcher/boxgeom.h"
#include "patcher/boxio.h"
#include "patcher/boxmessages.h"
#include "patcher/cordgeom.h"
#include "patcher/filewatch.h"
#include "patcher/internal.h"
#include "patcher/patcher.h"
#include "patcher/patcherdoc.h"
#include "patcher/patchermessages.h"
#include "patcher/patcherattr.h"
#include "patcher/patchernotify.h"
#include "patcher/patcherops.h"
#include "patcher/queries.h"
#include "patcher/patchline.h"
#include "patcher/snapping.h"

using namespace zub::patcher;

namespace {

struct NavigationSyms {
  symbol *getptr = gensym("getptr"), *subpatcher = gensym("subpatcher"), *vis = gensym("vis"), *enable = gensym("enable"),
         *offset = gensym("offset"), *border = gensym("border"),
         *startprogress = gensym("startprogress"), *stopprogress = gensym("stopprogress"),
         *newobj = gensym("newobj"), *name = gensym("name"), *title = gensym("title"),
         *begineditbox = gensym("begineditbox"),
         *seteditboxhighlightedregion = gensym("seteditboxhighlightedregion"),
         *selectbox = gensym("selectbox"), *project = gensym("project"),
         *pluginvol = gensym("###pluginvol###"), *pluginvol_attr = gensym("pluginvol"),
         *azbdtype = gensym("###azbdtype###"), *setazbdtype = gensym("setazbdtype"),
         *zubclass = gensym("zubclass"), *bpatcher = gensym("bpatcher"), *embed = gensym("embed"),
         *patcherview = gensym("patcherview"), *azbd = gensym("##azbd##"),
         *plugdevice = gensym("##plugdevice##"), *poly = gensym("__poly~__"),
         *pfft = gensym("__pfft~__"), *ownsdspchain = gensym("ownsdspchain"),
         *getcpuusage_forpatcher = gensym("getcpuusage_forpatcher");
};
const NavigationSyms& navigation_syms() {
  // A function-local static, so the symbols are made on the first call and not during static
  // initialization of the program.
  static const NavigationSyms s;
  return s;
}

// The longest text a search compares.
constexpr size_t kFindTextRoom = 2047;

// Prepares the search text once, so that each candidate is folded but the text is not folded
// again. The cast to unsigned char is needed because tolower is undefined for negative char
// values.
std::string navigation_lower(const char* text, bool keep) {
  std::string s(text, std::min(std::strlen(text), kFindTextRoom));
  if (!keep)
    for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// The state of one search, passed by reference through the whole recursion. Hits in the top
// patcher are kept as box ids, hits further down only as a count for each patcher.
struct FindRecord {
  std::string text;
  long flags = 0;
  t_jpatcher* top = nullptr;
  std::vector<symbol*> boxes;
  std::vector<std::pair<t_jpatcher*, long>> patchers;
  // Patchers already entered. It keeps a patcher reached by two ways from being counted twice and
  // ends the recursion if patchers contain each other.
  std::unordered_set<t_jpatcher*> seen;
  // Boxes of one class mostly come together: the last class name compared and its answer, and
  // the last class asked whether it has subpatchers.
  symbol* last_name = nullptr;
  bool last_name_hit = false;
  zubclass* last_class = nullptr;
  bool last_class_has_subpatchers = false;
  // An index into patchers, not a pointer, so it stays good when the vector grows. It is compared
  // with the size before use, since 0 is no valid index while the vector is empty.
  size_t last_patcher = 0;
};

// The candidate is cut and folded by the same rules as the search text, in a stack buffer, so no
// memory is allocated per box.
bool navigation_matches(const FindRecord& r, const char* candidate) {
  if (!candidate) return false;
  char low[kFindTextRoom + 1];
  size_t n = 0;
  if (r.flags & JPATCHER_FIND_MATCHCASE) {
    for (; candidate[n] && n < kFindTextRoom; ++n) low[n] = candidate[n];
  } else {
    for (; candidate[n] && n < kFindTextRoom; ++n)
      low[n] = char(std::tolower(static_cast<unsigned char>(candidate[n])));
  }
  low[n] = 0;
  // With the whole flag "gate" matches "gate" but not "gate2"; without it both match. Comparing
  // lengths first rejects a candidate that is too short before its bytes are searched.
  if (r.flags & JPATCHER_FIND_WHOLE)
    return n == r.text.size() && std::memcmp(low, r.text.data(), n) == 0;
  return n >= r.text.size() && std::strstr(low, r.text.c_str()) != nullptr;
}

// The name must not be null: null equals the initial last_name and would be answered from the
// cache without a comparison.
bool navigation_class_matches(FindRecord& r, symbol* name) {
  if (name != r.last_name) {
    r.last_name = name;
    r.last_name_hit = navigation_matches(r, name->name);
  }
  return r.last_name_hit;
}

// The search step of one box holding the object of that class: the first candidate that
// matches decides, the box counts once.
void jpatcher_find_cb(FindRecord& r, t_jbox* b, zubclass* c) {
  bool hit = false;
  if (r.flags & JPATCHER_FIND_CLASS) hit = c->name && navigation_class_matches(r, c->name);
  if (!hit && (r.flags & JPATCHER_FIND_TEXT) && b->b_textfield)
    hit = navigation_matches(
        r, static_cast<const char*>(object_method(b->b_textfield, navigation_syms().getptr)));
  if (!hit && (r.flags & JPATCHER_FIND_VARNAME) && b->b_varname && b->b_varname->name[0])
    hit = navigation_matches(r, b->b_varname->name);
  if (!hit) return;
  t_jpatcher* p = b->b_patcher;
  // Only boxes directly in the searched patcher are reported one by one; the caller gets deeper
  // ones as totals.
  if (p == r.top) {
    r.boxes.push_back(b->b_id);
    return;
  }
  // The hits of one subpatcher mostly come one after another.
  if (r.last_patcher < r.patchers.size() && r.patchers[r.last_patcher].first == p) {
    ++r.patchers[r.last_patcher].second;
    return;
  }
  // The remembered entry was another patcher's, so the list is searched. This happens when the
  // walk returns to an outer patcher after visiting a nested one.
  for (size_t i = 0; i < r.patchers.size(); ++i)
    if (r.patchers[i].first == p) {
      ++r.patchers[i].second;
      r.last_patcher = i;
      return;
    }
  // The size before the append is the index the new entry will get: with three entries present,
  // the new one is number 3.
  r.last_patcher = r.patchers.size();
  r.patchers.emplace_back(p, 1);
}

bool navigation_has_subpatchers(FindRecord& r, object* o, zubclass* c) {
  // An object with a method list or methods of its own is always asked.
  if (!c->messlist || o->messlist != c->messlist + 1 || (c->flags & CLASSFLAG_OBJECTMETHODS))
    return true;
  // The answer is kept until another class turns up, so a run of boxes of one class costs a single
  // method lookup.
  if (c != r.last_class) {
    r.last_class = c;
    messlist* m = class_fastmess(c, navigation_syms().subpatcher);
    r.last_class_has_subpatchers = m && m->fn;
  }
  return r.last_class_has_subpatchers;
}

// Depth first: a box is tested before the patchers inside it are entered. The insert both records
// the patcher and tells whether it was there already, so a second arrival returns at once.
void navigation_find_walk(FindRecord& r, t_jpatcher* p) {
  if (!p || !r.seen.insert(p).second || !p->p_boxes) return;
  for (llelem* e = p->p_boxes->head; e; e = e->next) {
    // The walk waits on memory: the next box and the list element after it are fetched ahead.
    if (llelem* next = e->next) {
      __builtin_prefetch(next->thing);
      __builtin_prefetch(next->next);
    }
    auto* b = static_cast<t_jbox*>(e->thing);
    object* o = jbox_getobject(b);
    zubclass* c = zub::object_valid_class(o);
    // An object without a valid class is neither compared nor asked for subpatchers.
    if (!c) continue;
    jpatcher_find_cb(r, b, c);
    if (!navigation_has_subpatchers(r, o, c)) continue;
    long index = 0;
    // The object advances index itself and answers null when it has no more patchers. The limit
    // below bounds one that goes on answering while index climbs.
    while (void* sub = object_subpatcher(o, &index, nullptr)) {
      if (is_patcher(sub)) navigation_find_walk(r, static_cast<t_jpatcher*>(sub));
      if (index > 4096) break;
    }
  }
}

// size counts the terminating zero, so at most size - 1 characters are copied: "gate" into a
// buffer of 4 becomes "gat".
void navigation_copy(char* buffer, long size, const std::string& text) {
  if (!buffer || size <= 0) return;
  size_t n = std::min(text.size(), size_t(size - 1));
  std::memcpy(buffer, text.data(), n);
  buffer[n] = 0;
}

// The text of a box's atoms after its first word.
std::string navigation_rest_of_text(t_jbox* b) {
  if (!b->b_textfield) return {};
  const char* t = static_cast<const char*>(object_method(b->b_textfield, navigation_syms().getptr));
  if (!t) return {};
  // For "p main mix" the result is "main mix"; a text without a blank gives an empty string.
  const char* blank = std::strchr(t, ' ');
  return blank ? std::string(blank + 1) : std::string();
}

// Adapts jpatcher_noedit_fun to the step signature of jpatcher_traverse_flags; the traversal's own
// argument is ignored.
long navigation_lockdown_step(t_jpatcher* p, void*) { return jpatcher_noedit_fun(p, nullptr); }

// Takes the patcher's field by reference, so a list made on first use stays stored there and the
// caller can append to the result directly.
linklist* navigation_list(linklist*& l) {
  if (!l) {
    l = linklist_new();
    linklist_flags(l, LINKLIST_NOMESSAGES);
  }
  return l;
}

// Removes the first entry that is this symbol and tells whether there was one. It returns right
// after the removal, because the element e points to must not be followed any further.
bool navigation_take(linklist* l, symbol* item) {
  if (!l) return false;
  for (llelem* e = l->head; e; e = e->next)
    if (e->thing == item) {
      linklist_chuckobject(l, item);
      return true;
    }
  return false;
}

// Stands in the empty symbol for null, so that atoms and dictionaries receive a real symbol.
symbol* navigation_symbol(symbol* s) { return s ? s : syms().empty; }

// The device object of the patcher's parameter hub holder, or null.
// The device the patcher belongs to: the first one stored on it or a patcher above it (the hub
// holder, the outermost patcher of that same device, holds the same one), or null.
object* navigation_device(t_jpatcher* p) {
  symbol* key = navigation_syms().plugdevice;
  // The search starts at the patcher itself, so a device stored nearby wins over one further up.
  for (int guard = 0; p && guard < 4096; ++guard) {
    void* found = nullptr;
    if (object_obex_lookup(p, key, &found) == ERR_NONE && found) return static_cast<object*>(found);
    p = jpatcher_getparentpatcher(p);
  }
  return nullptr;
}

bool navigation_device_is(t_jpatcher* p, std::initializer_list<symbol*> classes) {
  object* device = navigation_device(p);
  // The stored pointer is checked before its class name is read. No device, or one that is no
  // longer valid, answers false.
  if (!device || !zub::object_valid(device)) return false;
  symbol* name = object_classname(device);
  for (symbol* c : classes)
    if (name == c) return true;
  return false;
}

// The box an atom names: a box id symbol, or a moniker.
t_jbox* navigation_box_of(t_jpatcher* p, const atom& a) {
  if (a.type == ATYPE_SYMBOL) return jpatcher_getboxfromid(p, a.value.w_sym);
  if (a.type != ATYPE_OBJECT || !a.value.w_obj) return nullptr;
  void* x = jpatcher_objectformoniker(p, a.value.w_obj);
  // A moniker may also name a cord or a patcher, so what it resolves to is tested before the cast.
  return x && is_box(x) ? static_cast<t_jbox*>(x) : nullptr;
}

void* navigation_m_selectbox(t_jpatcher* p, symbol*, long argc, atom* argv) {
  if (argc > 0 && argv) jpatcher_selectbox(p, argv[0]);
  return nullptr;
}

void* navigation_m_transform(t_jpatcher* p, void* unused, dictionary** result) {
  jpatcher_transform_tobpatcher(p, unused, result);
  return nullptr;
}

// Thin handlers with the parameter lists the message table registers.
void* navigation_m_find(t_jpatcher* p, const char* text, long flags, long* nb, atom** b, long* np,
                        atom** pp) {
  // The result travels as a pointer; going through intptr_t keeps the -1 of a refused call intact.
  return reinterpret_cast<void*>(intptr_t(jpatcher_find(p, text, flags, nb, b, np, pp)));
}

}  // namespace

// Returns -1 when an argument is missing and 0 for a search that ran, even with no hits. The
// arrays come from sysmem_newptr and pass to the caller; an array without hits stays null.
long jpatcher_find(t_jpatcher* p, const char* text, long flags, long* nboxes, atom** boxes,
                   long* npatchers, atom** patchers) {
  if (!p || !text || !nboxes || !boxes || !npatchers || !patchers) return -1;
  *nboxes = *npatchers = 0;
  *boxes = *patchers = nullptr;
  // An empty text is contained in any candidate and would report every box that has one, so it
  // finds nothing instead.
  if (!*text) return 0;
  FindRecord r;
  r.text = navigation_lower(text, (flags & JPATCHER_FIND_MATCHCASE) != 0);
  r.flags = flags;
  r.top = p;
  navigation_find_walk(r, p);
  if (!r.boxes.empty()) {
    *boxes = static_cast<atom*>(sysmem_newptr(long(r.boxes.size() * sizeof(atom))));
    for (size_t i = 0; i < r.boxes.size(); ++i) atom_setsym(&(*boxes)[i], r.boxes[i]);
    *nboxes = long(r.boxes.size());
  }
  // Each patcher takes two atoms, its id and its number of hits, but the count returned is of
  // patchers: hits in two patchers give four atoms and a count of 2.
  if (!r.patchers.empty()) {
    *patchers = static_cast<atom*>(sysmem_newptr(long(2 * r.patchers.size() * sizeof(atom))));
    for (size_t i = 0; i < r.patchers.size(); ++i) {
      atom_setsym(&(*patchers)[2 * i], navigation_symbol(r.patchers[i].first->p_patcherid));
      atom_setlong(&(*patchers)[2 * i + 1], r.patchers[i].second);
    }
    *npatchers = long(r.patchers.size());
  }
  return 0;
}

// Describes a patcher by the box that holds it; a patcher in no box gets an empty text. In a
// newobj box with the text "p main" and no file it is "subpatcher main", with a file it is
// "abstraction" and the file name. Other boxes put their class name in front of the file name.
void jpatcher_getdescription(t_jpatcher* p, char* buffer, long size) {
  if (!buffer || size <= 0) return;
  buffer[0] = 0;
  if (!p || !p->p_box || !is_box(p->p_box)) return;
  auto* holder = reinterpret_cast<t_jbox*>(p->p_box);
  const bool file = p->p_filename && p->p_filename->name[0];
  symbol* cls = object_classname(holder);
  std::string text;
  if (cls == navigation_syms().newobj)
    text = file ? std::string("abstraction ") + p->p_filename->name
                : "subpatcher " + navigation_rest_of_text(holder);
  else
    text = std::string(cls->name) + " " + (file ? p->p_filename->name : "");
  navigation_copy(buffer, size, text);
}

// The outputs are optional and are cleared before the arguments are checked, so they hold zeros
// after a refusal as well as after a miss. A miss still returns 0; the caller must look at result
// to tell it from a hit.
long jpatcher_hittest(t_jpatcher* p, object* view, double x, double y, long* result, t_jbox** box,
                      long* part) {
  if (result) *result = 0;
  if (box) *box = nullptr;
  if (part) *part = 0;
  if (!p || !view) return -1;
  // The nearest box first; one that answers 0 is left out and the next nearest is asked.
  std::vector<t_jbox*> tried;
  // A box that refuses the point goes into tried, which the next search leaves out, so the loop
  // ends at a hit or when no candidate remains.
  while (t_jbox* nearest = nearest_clickable_box(p, view, x, y, tried)) {
    long r = 0, index = 0;
    jbox_hittest(nearest, view, x, y, 0, &r, &index);
    if (r) {
      if (result) *result = r;
      if (box) *box = nearest;
      if (part) *part = index;
      break;
    }
    tried.push_back(nearest);
  }
  return 0;
}

// Writes the cords of one box down as dictionaries, so that jpatcher_restorelines can make them
// again later. The dictionaries go to the caller through lines.
long jpatcher_baglines(t_jpatcher* p, t_jbox* b, long* count, atom** lines) {
  if (!count || !lines) return -1;
  *count = 0;
  *lines = nullptr;
  if (!p || !b) return -1;
  // The cord search takes a list of boxes as atoms, so the single box is wrapped as a list of one.
  atom me;
  atom_setobj(&me, b);
  long n = 0;
  atom* found = nullptr;
  jpatcher_getsemiconnectedlines(p, 1, &me, &n, &found);
  if (n > 0) *count = jpatcher_linestodictionaries(p, n, found, lines);
  // Frees only the temporary array of cords. It is tested apart from n, since an array may be
  // returned with a count of 0.
  if (found) sysmem_freeptr(found);
  return 0;
}

long jpatcher_restorelines(t_jpatcher* p, long count, atom* lines) {
  if (!p || count < 0 || (count > 0 && !lines)) return -1;
  for (long i = 0; i < count; ++i) {
    atom rv;
    atom_setobj(&rv, nullptr);
    // What becomes of each cord is not examined, so one that cannot be made does not keep the
    // later ones from being tried, and the function still returns 0.
    jpatcher_newpatchline(p, syms().newobject, 1, &lines[i], &rv);
  }
  return 0;
}

// Additions and exclusions cancel each other. Excluding an item that was added only takes it out
// of the additions; excluding it once more then enters it among the exclusions.
void jpatcher_excludetoolbaritem(t_jpatcher* p, symbol* item) {
  if (!p || !item) return;
  if (!navigation_take(p->p_toolbaradditions, item))
    linklist_append(navigation_list(p->p_toolbarexclusions), item);
}

// The mirror image of jpatcher_excludetoolbaritem: an earlier exclusion is withdrawn first, and
// only an item that was not excluded is entered as an addition.
void jpatcher_includetoolbaritem(t_jpatcher* p, symbol* item) {
  if (!p || !item) return;
  if (!navigation_take(p->p_toolbarexclusions, item))
    linklist_append(navigation_list(p->p_toolbaradditions), item);
}

// The buffer must have room for 512 bytes, since no size is passed. The name comes from the
// patcher's name, else its title, else the word "patcher".
void jpatcher_helpname(t_jpatcher* p, char* buffer) {
  constexpr long kRoom = 512;
  if (!buffer) return;
  buffer[0] = 0;
  if (!p) return;
  symbol* name = p->p_name && p->p_name->name[0] ? p->p_name : nullptr;
  if (!name && p->p_title && p->p_title->name[0]) name = p->p_title;
  std::string base = name ? name->name : "patcher";
  // The registered suffix of a patcher file is not part of the help name.
  for (const char* suffix : {".zubpat", ".zubhelp"}) {
    // Both suffixes are tried in turn, so "gate.zubhelp.zubpat" shrinks to "gate". A name made of
    // nothing but a suffix is kept, because the size must exceed n.
    size_t n = std::strlen(suffix);
    if (base.size() > n && base.compare(base.size() - n, n, suffix) == 0) base.resize(base.size() - n);
  }
  navigation_copy(buffer, kRoom, base);
  // A patcher in no box keeps its name without a look for a help file. For one in a box the name
  // stands only if a file with either extension is found.
  if (!p->p_box || !is_box(p->p_box)) return;
  for (const char* ext : {".zubhelp", ".help"}) {
    char file[kRoom];
    navigation_copy(file, kRoom, base + ext);
    int16_t vol = 0;
    uint32_t type = 0;
    if (locatefile_extended(file, &vol, &type, nullptr, 0) == 0) return;
  }
  // No help file carries the patcher's name, so the help of the holding box is named instead:
  // "patcher" for a newobj box, else the class of the box.
  symbol* cls = object_classname(p->p_box);
  navigation_copy(buffer, kRoom, cls == navigation_syms().newobj ? "patcher" : cls->name);
}

object* jpatcher_getnthview(t_jpatcher* p, long index) {
  if (!p || !p->p_views || index < 0) return nullptr;
  return static_cast<object*>(linklist_getindex(p->p_views, index));
}

// Sends vis to the patcher above; without one nothing happens.
void jpatcher_openparent(t_jpatcher* p) {
  if (t_jpatcher* up = p ? jpatcher_getparentpatcher(p) : nullptr)
    object_method(up, navigation_syms().vis);
}

void jpatcher_opentoppatcher(t_jpatcher* p) {
  if (t_jpatcher* top = p ? jpatcher_get_toppatcher(p) : nullptr)
    object_method(top, navigation_syms().vis);
}

void jpatcher_lockdown(t_jpatcher* p) {
  if (p) jpatcher_traverse_flags(p, zub::to_method(&navigation_lockdown_step), nullptr, nullptr, 0);
}

// argv[0] is the value sent with enable, and a nonzero argv[1] carries the call into nested
// patchers. Fewer than two atoms do nothing.
void jpatcher_setrock(t_jpatcher* p, long argc, atom* argv) {
  if (!p || argc < 2 || !argv || !p->p_boxes) return;
  atom value = argv[0];
  const bool recurse = atom_getlong(&argv[1]) != 0;
  for (llelem* e = p->p_boxes->head; e; e = e->next) {
    auto* b = static_cast<t_jbox*>(e->thing);
    object* o = jbox_getobject(b);
    // An object without an enable method is passed over, but the patchers inside it are still
    // visited when recursing.
    if (zgetfn(o, navigation_syms().enable))
      typedmess(o, navigation_syms().enable, 1, &value);
    if (!recurse) continue;
    long index = 0;
    // The comparison with p keeps an object that answers its own enclosing patcher from starting
    // the same call again.
    while (void* sub = object_subpatcher(o, &index, nullptr))
      if (is_patcher(sub) && sub != p) jpatcher_setrock(static_cast<t_jpatcher*>(sub), argc, argv);
  }
}

// The offset belongs to the box that holds the patcher, not to the patcher. A holder whose class
// lacks the attribute is left alone, and so is a patcher in no box.
void jpatcher_offset(t_jpatcher* p, long x, long y) {
  if (!p || !p->p_box || !object_attr_get(p->p_box, navigation_syms().offset)) return;
  atom a[2];
  atom_setlong(&a[0], x);
  atom_setlong(&a[1], y);
  object_attr_setvalueof(p->p_box, navigation_syms().offset, 2, a);
}

// Works like jpatcher_offset, with a single value for the holder's border attribute.
void jpatcher_border(t_jpatcher* p, long value) {
  if (!p || !p->p_box || !object_attr_get(p->p_box, navigation_syms().border)) return;
  atom a;
  atom_setlong(&a, value);
  object_attr_setvalueof(p->p_box, navigation_syms().border, 1, &a);
}

// The project is read from the top patcher, so any nested patcher gets the same answer.
object* jpatcher_getproject(t_jpatcher* p) {
  t_jpatcher* top = p ? jpatcher_get_toppatcher(p) : nullptr;
  return top ? top->p_project : nullptr;
}

// Looks only at the patcher's own project field and does not climb as jpatcher_getproject does.
void jpatcher_showproject(t_jpatcher* p) {
  if (p && p->p_project) object_method(p->p_project, navigation_syms().vis);
}

// A patcher can be shown in several views, so each of them is told; the matching stop message goes
// out the same way.
void jpatcher_startprogress_forbox(t_jpatcher* p, t_jbox* b, void* value) {
  if (!p || !p->p_views) return;
  for (llelem* e = p->p_views->head; e; e = e->next)
    object_method(e->thing, navigation_syms().startprogress, b, value);
}

void jpatcher_stopprogress_forbox(t_jpatcher* p, t_jbox* b) {
  if (!p || !p->p_views) return;
  for (llelem* e = p->p_views->head; e; e = e->next)
    object_method(e->thing, navigation_syms().stopprogress, b);
}

void jpatcher_release_resources(t_jpatcher* p) {
  if (!p || !p->p_filewatcher) return;
  filewatcherclient_free(reinterpret_cast<t_filewatcherclient*>(p->p_filewatcher));
  // Clearing the field makes a second call return at the test above instead of freeing the watcher
  // twice.
  p->p_filewatcher = nullptr;
}

// The flag is one global shared by all patchers; the patcher argument is not used.
long jpatcher_get_dontshowsubpatcher(t_jpatcher*) { return g_dont_show_subpatchers; }

void jpatcher_set_dontshowsubpatcher(t_jpatcher*, long flag) { g_dont_show_subpatchers = flag; }

long jpatcher_candisplayview(t_jpatcher* p) {
  return p && p->p_box && is_box(p->p_box)
             ? jbox_containsbpatcher(reinterpret_cast<t_jbox*>(p->p_box))
             : 0;
}

// Copies through a temporary dictionary holding the boxes and cords of the source, which is then
// pasted like any other. The dictionary is freed here once the paste has returned.
void jpatcher_pastefrompatcher(t_jpatcher* p, t_jpatcher* source) {
  if (!p || !source || !is_patcher(source)) return;
  dictionary* d = dictionary_new();
  jpatcher_doappendboxestodictionary(source, d, 0);
  jpatcher_doappendlinestodictionary(source, d, 0);
  jpatcher_pastefromdictionary(p, d);
  object_free(d);
}

void jpatcher_selectbox(t_jpatcher* p, atom a) {
  if (!p) return;
  t_jbox* b = navigation_box_of(p, a);
  if (!b) return;
  // With a view open the box goes into editing at once. The edit has to begin before the
  // highlighted region of its text can be set.
  if (object* view = jpatcher_getnthview(p, 0)) {
    object_method(view, navigation_syms().begineditbox, b);
    object_method(view, navigation_syms().seteditboxhighlightedregion, 0L, -1L);
    return;
  }
  // Not shown: the box is selected when the patcher is next shown. The box id names it then,
  // as a moniker would, without a dictionary that nobody would free.
  if (!b->b_id) return;
  atom id;
  atom_setsym(&id, b->b_id);
  // The message comes back through navigation_m_selectbox, which looks the id up again. A box that
  // is gone by then is not found and the request ends there.
  jpatcher_appendvismessage(p, navigation_syms().selectbox, 1, &id);
}

// Hands the project to the patcher and marks it as owned. Two values stored on the patcher are
// then passed on to the project, each only if it is present.
void jpatcher_embedproject(t_jpatcher* p, object* project) {
  if (!p || !project) return;
  object_attr_setobj(p, navigation_syms().project, project);
  p->p_project = project;
  p->p_ownsproject = 1;
  void* value = nullptr;
  // The stored value is a number kept in a pointer-sized slot, not an object, hence the cast
  // through intptr_t.
  if (object_obex_lookup(p, navigation_syms().pluginvol, &value) == ERR_NONE)
    object_attr_setlong(project, navigation_syms().pluginvol_attr, long(intptr_t(value)));
  value = nullptr;
  if (object_obex_lookup(p, navigation_syms().azbdtype, &value) == ERR_NONE) {
    // Reverses the order of the four bytes before the code is handed over: 0x11223344 becomes
    // 0x44332211.
    const auto code = uint32_t(uintptr_t(value));
    const uint32_t swapped = (code >> 24) | ((code >> 8) & 0xFF00) | ((code << 8) & 0xFF0000) |
                             (code << 24);
    object_method(project, navigation_syms().setazbdtype, reinterpret_cast<void*>(uintptr_t(swapped)));
  }
}

// Builds the description of a bpatcher box showing this patcher. A patcher with a path id is
// referred to by name; one with path id 0 has its whole content embedded. The dictionary goes to
// the caller, and result is null when none was made.
void jpatcher_transform_tobpatcher(t_jpatcher* p, void*, dictionary** result) {
  if (!result) return;
  *result = nullptr;
  if (!p) return;
  dictionary* d = dictionary_new();
  if (!d) return;
  dictionary_appendsym(d, navigation_syms().zubclass, navigation_syms().bpatcher);
  if (p->p_path != 0) {
    dictionary_appendsym(d, navigation_syms().name, navigation_symbol(p->p_name));
  } else {
    dictionary_appendlong(d, navigation_syms().embed, 1);
    jpatcher_appendtodictionary(p, d);
  }
  *result = d;
}

// Makes a new patcherview object on each call; it does not return one of the views already open.
object* jpatcher_getboxview(t_jpatcher* p) {
  if (!p) return nullptr;
  atom a[2];
  atom_setobj(&a[0], p);
  atom_setsym(&a[1], syms().empty);
  return static_cast<object*>(
      object_new_typed(syms().nobox, navigation_syms().patcherview, 2, a));
}

// Only the presence of the key counts, not its value, and only on a patcher that has a project
// itself.
long jpatcher_holdsazbd(t_jpatcher* p) {
  if (!p || !p->p_project) return 0;
  void* value = nullptr;
  return object_obex_lookup(p, navigation_syms().azbd, &value) == ERR_NONE;
}

// Looks at the hub holder alone, where navigation_device tries each patcher on the way up. The
// output is null when there is no holder or nothing is stored.
void jpatcher_get_plugdevice(t_jpatcher* p, object** device) {
  if (!device) return;
  *device = nullptr;
  t_jpatcher* holder = p ? jpatcher_get_hubholder(p) : nullptr;
  void* value = nullptr;
  if (holder && object_obex_lookup(holder, navigation_syms().plugdevice, &value) == ERR_NONE)
    *device = static_cast<object*>(value);
}

long jpatcher_is_in_live(t_jpatcher* p) {
  static symbol* const device = gensym("zezarevev");
  static symbol* const frameworkdevice = gensym("zfw_device");
  return navigation_device_is(p, {device, frameworkdevice});
}

long jpatcher_is_in_zubtilde(t_jpatcher* p) {
  static symbol* const plugdevice = gensym("zubtilde_plugdevice");
  return navigation_device_is(p, {plugdevice});
}

// Returns the nearest chain found while climbing. A patcher in a box leads to the patcher around
// that box; one in no box leads to the patcher that created it.
object* jpatcher_getdspchain(t_jpatcher* p) {
  const NavigationSyms& k = navigation_syms();
  for (int guard = 0; p && guard < 4096; ++guard) {
    if (p->p_dspchain) return p->p_dspchain;
    if (p->p_box && is_box(p->p_box)) {
      p = reinterpret_cast<t_jbox*>(p->p_box)->b_patcher;
      // The tests below concern only a patcher that sits in no box.
      continue;
    }
    // A patcher that a poly~ or pfft~ is making, or whose owner keeps the chain, has none yet.
    if (k.poly->thing || k.pfft->thing) return nullptr;
    if (p->p_owner && zub::object_valid(p->p_owner) && zgetfn(p->p_owner, k.ownsdspchain) &&
        object_method(p->p_owner, k.ownsdspchain))
      return nullptr;
    object* creator = p->p_creatorpatcher;
    // A creator that is missing or is no patcher ends the climb, and the answer is null.
    p = creator && is_patcher(creator) ? reinterpret_cast<t_jpatcher*>(creator) : nullptr;
  }
  return nullptr;
}

// The three arguments are passed on as they are; without a chain nothing is called and they are
// not touched.
void jpatcher_signal_getcpuusage(t_jpatcher* p, void* a, void* b, void* c) {
  if (object* chain = p ? jpatcher_getdspchain(p) : nullptr)
    object_method(chain, navigation_syms().getcpuusage_forpatcher, p, a, b, c);
}

// Gives the smallest rectangle around the boxes and the cords between them. Returns 0 with an
// empty rectangle when no box counts, and -1 without a patcher or output.
long jpatcher_boxspan(t_jpatcher* p, object* view, long count, atom* boxes, t_rect* out) {
  if (!p || !out) return -1;
  *out = t_rect{0, 0, 0, 0};
  std::vector<atom> all;
  // An empty list stands for all boxes of the patcher. The vector is declared outside this block
  // because boxes points into it until the end.
  if (count <= 0 || !boxes) {
    for (llelem* e = p->p_boxes ? p->p_boxes->head : nullptr; e; e = e->next) {
      atom a;
      atom_setobj(&a, e->thing);
      all.push_back(a);
    }
    if (all.empty()) return 0;
    count = long(all.size());
    boxes = all.data();
  }
  // The limits start inside out, so the first rectangle replaces all four.
  double l = 1e10, t = 1e10, r = -1e10, b = -1e10;
  bool any = false;
  for (long i = 0; i < count; ++i) {
    void* x = boxes[i].type == ATYPE_OBJECT ? boxes[i].value.w_obj : nullptr;
    if (!x || !is_box(x)) continue;
    auto* box = static_cast<t_jbox*>(x);
    // Hidden boxes are left out only when a view is given; without one there is nothing to be
    // hidden from.
    if (view && jbox_hiddenforview(box, view)) continue;
    t_rect q{};
    jbox_get_rect_for_view(box, view, &q);
    // Boxes at x 10, y 20, size 30 by 40, and at x 50, y 0, size 10 by 10, give left 10, top 0,
    // right 60 and bottom 60, so the result is 50 wide and 60 high.
    l = std::min(l, q.x), t = std::min(t, q.y);
    r = std::max(r, q.x + q.width), b = std::max(b, q.y + q.height);
    any = true;
  }
  // Without a counted box the limits still hold their starting values, which would make a
  // meaningless rectangle.
  if (!any) return 0;
  // Cords with both ends among the boxes count too, except in a presentation, where none shows.
  if (!view || !view_presentation(view)) {
    // A cord marked hidden is left out only in a locked view; in an unlocked one, or without a
    // view, it counts.
    const bool locked = view && view_locked(view);
    long n = 0;
    atom* lines = nullptr;
    jpatcher_getfullyconnectedlines(p, count, boxes, &n, &lines);
    for (long i = 0; i < n; ++i) {
      auto* line = static_cast<t_jpatchline*>(atom_getobj(&lines[i]));
      if (!line || (locked && jpatchline_get_hidden(line))) continue;
      t_rect q{};
      jpatchline_getbounds(line, &q);
      l = std::min(l, q.x), t = std::min(t, q.y);
      r = std::max(r, q.x + q.width), b = std::max(b, q.y + q.height);
    }
    // Releases the array of atoms only; the cords in it belong to the patcher.
    if (lines) sysmem_freeptr(lines);
  }
  *out = t_rect{l, t, r - l, b - t};
  return 0;
}

namespace zub::patcher {

// The table is static, so the returned pointer stays valid after the call. The count is computed
// from the table, so a new entry needs no other change here; count itself must not be null.
const PatcherHandler* navigation_handlers(size_t* count) {
  static const PatcherHandler handlers[] = {
      {"find", zub::direct_method<&navigation_m_find>(), ATYPE_CANT},
      {"hittest", zub::to_method(&jpatcher_hittest), ATYPE_CANT},
      {"baglines", zub::direct_method<&jpatcher_baglines>(), ATYPE_CANT},
      {"restorelines", zub::direct_method<&jpatcher_restorelines>(), ATYPE_CANT},
      {"excludetoolbaritem", zub::direct_method<&jpatcher_excludetoolbaritem>(), ATYPE_CANT},
      {"includetoolbaritem", zub::direct_method<&jpatcher_includetoolbaritem>(), ATYPE_CANT},
      {"helpname", zub::direct_method<&jpatcher_helpname>(), ATYPE_CANT},
      {"getnthview", zub::direct_method<&jpatcher_getnthview>(), ATYPE_CANT},
      {"openparent", zub::direct_method<&jpatcher_openparent>(), ATYPE_CANT},
      {"opentoppatcher", zub::direct_method<&jpatcher_opentoppatcher>(), ATYPE_CANT},
      {"lockdown", zub::to_method(&jpatcher_lockdown), ATYPE_NOTHING},
      {"setrock", zub::direct_method<&jpatcher_setrock>(), ATYPE_CANT},
      {"offset", zub::to_method(&jpatcher_offset), ATYPE_LONG, ATYPE_LONG},
      {"border", zub::to_method(&jpatcher_border), ATYPE_LONG},
      {"getproject", zub::direct_method<&jpatcher_getproject>(), ATYPE_CANT},
      {"showproject", zub::direct_method<&jpatcher_showproject>(), ATYPE_CANT},
      {"startprogress", zub::direct_method<&jpatcher_startprogress_forbox>(), ATYPE_CANT},
      {"stopprogress", zub::direct_method<&jpatcher_stopprogress_forbox>(), ATYPE_CANT},
      {"releaseresources", zub::direct_method<&jpatcher_release_resources>(), ATYPE_CANT},
      {"getdontshowsubpatcher", zub::direct_method<&jpatcher_get_dontshowsubpatcher>(), ATYPE_CANT},
      {"setdontshowsubpatcher", zub::direct_method<&jpatcher_set_dontshowsubpatcher>(), ATYPE_CANT},
      {"candisplayview", zub::direct_method<&jpatcher_candisplayview>(), ATYPE_CANT},
      {"pastefrompatcher", zub::direct_method<&jpatcher_pastefrompatcher>(), ATYPE_CANT},
      {"selectbox", zub::to_method(&navigation_m_selectbox), ATYPE_GIMME},
      {"boxspan", zub::direct_method<&jpatcher_boxspan>(), ATYPE_CANT},
      {"embedproject", zub::direct_method<&jpatcher_embedproject>(), ATYPE_CANT},
      {"updatepathids", zub::direct_method<&jpatcher_updatepathids>(), ATYPE_CANT},
      {"getneighbors", zub::direct_method<&jpatcher_getneighbors>(), ATYPE_CANT},
      {"findconnected", zub::direct_method<&jpatcher_findconnected>(), ATYPE_CANT},
      {"signal_getcpuusage", zub::direct_method<&jpatcher_signal_getcpuusage>(), ATYPE_CANT},
      {"getboxview", zub::direct_method<&jpatcher_getboxview>(), ATYPE_CANT},
      {"holdsazbd", zub::direct_method<&jpatcher_holdsazbd>(), ATYPE_CANT},
      {"getplugdevice", zub::direct_method<&jpatcher_get_plugdevice>(), ATYPE_CANT},
      {"isinlive", zub::direct_method<&jpatcher_is_in_live>(), ATYPE_CANT},
      {"isinzubtilde", zub::direct_method<&jpatcher_is_in_zubtilde>(), ATYPE_CANT},
      // Registered as the class's transform, labelled "Patcher to Bpatcher".
      {"transform_tobpatcher", zub::direct_method<&navigation_m_transform>(), ATYPE_CANT},
  };
  *count = sizeof handlers / sizeof handlers[0];
  return handlers;
}

}  // namespace zub::patcher
