/*
 * Implements the patcher record's life: registering its class and messages, building it from a
 * document or old-format arguments, walking its parents and subpatchers, and taking it down.
 * jpatcher_api_init has to run first, because jpatcher_new allocates from the class it registers.
 * While a patcher is built, "#P" names it and the document reader fills its lists; afterwards the
 * earlier bindings return, except for old-format patchers, which are still to be filled. Two
 * tables shared by all patchers find them by id and by global name, and jpatcher_free takes a
 * patcher out of both. The traversal functions share one walker, which a non-null answer from the
 * callback can end.
 */
#include "patcher/patcher.h"
#include "patcher/obtrusive.h"
#include "patcher/workspacedata.h"

#include "graphics/font.h"
#include "graphics/style.h"
#include "patcher/arrangement.h"
#include "patcher/bogus.h"
#include "patcher/construction.h"
#include "patcher/loadorder.h"
#include "patcher/newobj.h"
#include "patcher/patchermessages.h"
#include "patcher/patcherstyle.h"
#include "patcher/textfield.h"
#include "patcher/wire.h"

#include <atomic>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <unordered_map>
#include <vector>

#include "kernel/containers/dictionary.h"
#include "kernel/containers/dictutils.h"
#include "kernel/runtime/hashtab.h"
#include "kernel/runtime/linklist.h"
#include "kernel/files/pathlists.h"
#include "kernel/runtime/atom.h"
#include "kernel/runtime/attr.h"
#include "kernel/runtime/attrattr.h"
#include "kernel/runtime/attrtyped.h"
#include "kernel/runtime/callmethod.h"
#include "kernel/runtime/callunit.h"
#include "kernel/runtime/class.h"
#include "kernel/runtime/classutil.h"
#include "kernel/runtime/dispatch.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/inherit.h"
#include "kernel/runtime/outlet.h"
#include "kernel/runtime/inlet.h"
#include "kernel/runtime/patcherquery.h"
#include "kernel/runtime/registry.h"
#include "kernel/runtime/symbol.h"
#include "kernel/sched/defer.h"
#include "kernel/sched/eventcontext.h"
#include "kernel/sched/sysqelem.h"
#include "kernel/services.h"
#include "kernel/system/post.h"
#include "kernel/system/sysmem.h"
#include "patcher/box.h"
#include "patcher/boxattr.h"
#include "patcher/boxdict.h"
#include "patcher/boxgeom.h"
#include "patcher/boxio.h"
#include "patcher/bpatcher.h"
#include "patcher/inletbox.h"
#include "patcher/internal.h"
#include "patcher/patcherops.h"
#include "patcher/patcherattr.h"
#include "patcher/patcherdoc.h"
#include "patcher/patchernotify.h"
#include "patcher/monikers.h"
#include "patcher/patchline.h"
#include "patcher/queries.h"
#include "patcher/filelist.h"
#include "patcher/navigation.h"
#include "patcher/notifyqueries.h"
#include "patcher/scripting.h"
#include "patcher/services.h"

using namespace zub::patcher;

// Non-zero keeps jpatcher_new from showing a patcher even when its document asks to be visible.
long g_dont_show_subpatchers = 0;
// Non-zero makes jpatcher_new start a patcher locked, whatever its document says.
uint8_t g_zub_no_unlock = 0;
uint8_t g_zub_hidethisobject = 0;

namespace zub::patcher {

std::atomic<const Syms*> syms_detail::made{nullptr};

// The static is filled by the first call, once, even if several threads arrive together; later
// calls find it complete.
const Syms& syms_detail::make() {
  static const Syms s = [] {
    // Value-initialised, so a member that gets no line below is null. A symbol added to Syms needs
    // its line here before it can be compared with anything.
    Syms k{};
    auto g = [](const char* n) { return gensym(n); };
    k.empty = g("");
    k.box = g("box");
    k.nobox = g("nobox");
    k.P = g("#P");
    k.B = g("#B");
    k.PD = g("#PD");
    k.patching_rect = g("patching_rect");
    k.presentation_rect = g("presentation_rect");
    k.rect = g("rect");
    k.patching_position = g("patching_position");
    k.presentation_position = g("presentation_position");
    k.position = g("position");
    k.patching_size = g("patching_size");
    k.presentation_size = g("presentation_size");
    k.size = g("size");
    k.presentation = g("presentation");
    k.hint = g("hint");
    k.hidden = g("hidden");
    k.fontname = g("fontname");
    k.fontface = g("fontface");
    k.fontsize = g("fontsize");
    k.color = g("color");
    k.varname = g("varname");
    k.id = g("id");
    k.background = g("background");
    k.ignoreclick = g("ignoreclick");
    k.boxalpha = g("boxalpha");
    k.annotation = g("annotation");
    k.hinttrack = g("hinttrack");
    k.prototypename = g("prototypename");
    k.orderbefore = g("orderbefore");
    k.orderfront = g("orderfront");
    k.fixwidth = g("fixwidth");
    k.linecount = g("linecount");
    k.presentation_linecount = g("presentation_linecount");
    k.nextfocus = g("nextfocus");
    k.prevfocus = g("prevfocus");
    k.boxtextinfo = g("boxtextinfo");
    k.invisible = g("invisible");
    k.text = g("text");
    k.textfield = g("textfield");
    k.zubclass = g("zubclass");
    k.newobj = g("newobj");
    k.message = g("message");
    k.comment = g("comment");
    k.jspainterfile = g("jspainterfile");
    k.textjustification = g("textjustification");
    k.textcolor = g("textcolor");
    k.frozen_text = g("frozen_text");
    k.arguments = g("arguments");
    k.free = g("free");
    k.newobject = g("newobject");
    k.varname_set = g("varname_set");
    k.varname_unset = g("varname_unset");
    k.boxnotify = g("boxnotify");
    k.patchernotify = g("patchernotify");
    k.zorder = g("zorder");
    k.dictionary = g("dictionary");
    k.jpatcher = g("jpatcher");
    k.jpatchline = g("jpatchline");
    k.juibogus = g("juibogus");
    k.realclass = g("realclass");
    k.g_zub_newest = g("g_zub_newest");
    k.g_zub_newest_box = g("g_zub_newest_box");
    k.ready = g("ready");
    k.min = g("min");
    k.ziv = g("ziv");
    k.oksize = g("oksize");
    k.getlayoutinfo = g("getlayoutinfo");
    k.inlet = g("inlet");
    k.outlet = g("outlet");
    k.imbed = g("imbed");
    k.hittest = g("hittest");
    k.connectionaccept = g("connectionaccept");
    k.bpatcher = g("bpatcher");
    k.locked = g("locked");
    k.visible = g("visible");
    k.patcher = g("patcher");
    k.replaced_args = g("replaced_args");
    k.frozen = g("frozen");
    k.autofrozen = g("autofrozen");
    k.freezevalue = g("freezevalue");
    k.jboxattr = g("jboxattr");
    k.paint = g("paint");
    k.attr_modified = g("attr_modified");
    k.dirty = g("dirty");
    k.vis = g("vis");
    k.inletoutlet = g("inletoutlet");
    k.subpatcher = g("subpatcher");
    k.getnextloadbang = g("getnextloadbang");
    k.setnextloadbang = g("setnextloadbang");
    k.defineattributes = g("defineattributes");
    // The text differs from the member's name: this is the key under which jpatcher_new looks for
    // a definer object in the patcher's obex.
    k.attributedefiner = g("##attributedefiner##");
    k.newobj_subpatcher_template = g("newobj_subpatcher_template");
    k.long_ = g("long");
    k.float64 = g("float64");
    k.symbol_ = g("symbol");
    k.char_ = g("char");
    k.object_ = g("object");
    k.atom_ = g("atom");
    k.defaultname = g("defaultname");
    k.lines = g("lines");
    k.boxes = g("boxes");
    k.patchline = g("patchline");
    k.source = g("source");
    k.destination = g("destination");
    k.replace = g("replace");
    k.viewownswindow = g("viewownswindow");
    k.moveifoffdisplay = g("moveifoffdisplay");
    k.invoke = g("invoke");
    k.getframecomponent_nosearch = g("getframecomponent_nosearch");
    k.unlockedinteraction = g("unlockedinteraction");
    k.pclose = g("pclose");
    k.parentpatcher = g("parentpatcher");
    k.opaque = g("opaque");
    k.useimagebuffer = g("useimagebuffer");
    k.label = g("label");
    k.category = g("category");
    k.style = g("style");
    k.save = g("save");
    k.enumvals = g("enumvals");
    k.filterval = g("filterval");
    k.unique = g("unique");
    k.readonly_ = g("readonly");
    k.disabled = g("disabled");
    k.inhibit_subpatcher_vis = g("inhibit_subpatcher_vis");
    k.vol = g("vol");
    k.parentpatcher_changed = g("parentpatcher_changed");
    k.isfirstin = g("isfirstin");
    k.type = g("type");
    k.jbox = g("jbox");
    k.outletnum = g("outletnum");
    k.inletnum = g("inletnum");
    k.box1 = g("box1");
    k.box2 = g("box2");
    k.nextloadbang = g("nextloadbang");
    k.linenotify = g("linenotify");
    k.bcut = g("bcut");
    k.bcopy = g("bcopy");
    k.bpaste = g("bpaste");
    k.bpastepic = g("bpastepic");
    k.bclear = g("bclear");
    k.bundo = g("bundo");
    k.bredo = g("bredo");
    return k;
  }();
  // Stored after the table is complete, with release order, so that a thread loading the pointer
  // with acquire order also sees the filled members.
  made.store(&s, std::memory_order_release);
  return s;
}

// jpatcher_new makes the index itself; the test covers a patcher that has none at the time of the
// call. The patcher owns it and jpatcher_free deletes it.
PatcherIndex& index_of(t_jpatcher* p) {
  if (!p->p_index) p->p_index = new PatcherIndex();
  return *p->p_index;
}

// Splits a numbered name: "dial[3]" gives "dial" and n = 3. Brackets without a plain number, as in
// "dial[x]" or "dial[]", still come off, but n stays 0. A name without a closing bracket is
// returned as it is.
symbol* varname_base(symbol* name, long* n) {
  *n = 0;
  if (!name || !name->name) return name;
  const char* t = name->name;
  size_t len = std::strlen(t);
  if (len < 3 || t[len - 1] != ']') return name;
  const char* open = std::strrchr(t, '[');
  // "[3]" starts with its bracket and would leave an empty base, so the whole name is kept.
  if (!open || open == t) return name;
  long v = 0;
  bool digits = open + 1 < t + len - 1;
  for (const char* c = open + 1; c < t + len - 1; ++c) {
    // The limit is tested before the multiplication: v can grow to 1000000009 at most, which fits
    // a 32-bit long. A longer number counts as no number and leaves n at 0.
    if (*c < '0' || *c > '9' || v > 100000000) {
      digits = false;
      break;
    }
    v = v * 10 + (*c - '0');
  }
  std::string base(t, size_t(open - t));
  if (digits) *n = v;
  return gensym(base.c_str());
}

// Replaces the entry if the name is already stored, so a caller that needs unique names has to
// check beforehand. The table does not own the box.
void varname_store(t_jpatcher* p, symbol* name, t_jbox* box) {
  index_of(p).varnames[name] = box;
}

void varname_remove(t_jpatcher* p, symbol* name) {
  PatcherIndex& idx = index_of(p);
  idx.varnames.erase(name);
  long n = 0;
  symbol* base = varname_base(name, &n);
  // The hint for a base only goes down here: with a hint of 7, removing "dial[3]" makes it 3,
  // while removing "dial[9]" leaves it at 7. A name without a number does not touch it.
  if (n > 0) {
    auto it = idx.suffix_hint.find(base);
    if (it != idx.suffix_hint.end() && n < it->second) it->second = n;
  }
}

// Copies one dictionary entry into the attribute of the same name. The answer is -1 when there is
// no dictionary, no such entry or no such attribute, and otherwise whatever the attribute's setter
// returns.
long apply_entry(object* x, dictionary* d, symbol* key) {
  long ac = 0;
  atom* av = nullptr;
  atom one;
  if (!d || zub::dictionary_getatoms_now(d, key, &ac, &av, &one) != ERR_NONE) return -1;
  if (!object_attr_get(x, key)) return -1;
  return object_attr_setvalueof(x, key, ac, av);
}

}  // namespace zub::patcher

namespace {

// Null until jpatcher_initclass has finished; until then is_patcher answers false and jpatcher_new
// makes nothing.
zubclass* g_jpatcher_class = nullptr;
zubclass* g_factory_class = nullptr;
// Raised at the very end of jpatcher_new, so a patcher still under construction is not in the
// number jpatcher_instances gives.
std::atomic<long> g_patcher_count{0};
// A patcher of this many boxes or more hands the memory it leaves free back to the system when it
// is freed, once at least kReleaseAfterClose bytes wait.
constexpr long kLargePatcher = 1000;
// 4 shifted left by 20 is 4194304 bytes, or 4 MiB.
constexpr size_t kReleaseAfterClose = size_t(4) << 20;
long g_patcher_idcounter = 0;
// Maps the id symbol to its patcher without owning it. jpatcher_new adds the entry before the
// document is read, so a patcher can be found by id while it is still being filled.
std::unordered_map<symbol*, t_jpatcher*>& patcher_ids() {
  static std::unordered_map<symbol*, t_jpatcher*> table;
  return table;
}
int g_untitled = 0;
// A name has one holder at a time: a later patcher that takes the same name replaces the earlier
// one in the table.
std::unordered_map<symbol*, t_jpatcher*>& global_names() {
  static std::unordered_map<symbol*, t_jpatcher*> table;
  return table;
}

// Validity is checked before the class name is read, because the pointer comes from an atom or a
// dictionary entry and may not be a live object.
bool patcher_is_dictionary(void* x) {
  return x && zub::object_valid(x) && object_classname(x) == syms().dictionary;
}

// The hook writes into a copy that already holds the fallback, so a hook that leaves the colour
// alone yields the fallback.
t_jrgba default_color(const char* name, t_jrgba fallback) {
  t_jrgba c = fallback;
  zub::hook(&zub::patcher::ShellServices::object_default_color)(gensym(name), &c);
  return c;
}

// The answer goes through the pointer argument, not the return value, which is null in either
// case.
void* m_getnextloadbang(t_jpatcher* p, object** next) {
  if (next) *next = p->p_nextloadbang;
  return nullptr;
}

void* m_setnextloadbang(t_jpatcher* p, object* next) {
  p->p_nextloadbang = next;
  return nullptr;
}

void* m_subpatcher(t_jpatcher*, long, void*) { return nullptr; }

long m_newobject(t_jpatcher* p, symbol* s, long argc, atom* argv, atom* rv) {
  return jpatcher_newobject(p, s, argc, argv, rv);
}

long m_newpatchline(t_jpatcher* p, symbol* s, long argc, atom* argv, atom* rv) {
  return jpatcher_newpatchline(p, s, argc, argv, rv);
}

// Whatever comes of the connection is not reported: the message answers null either way, as do the
// other handlers here that return void*.
void* m_connect(t_jpatcher* p, symbol* s, long argc, atom* argv) {
  jpatcher_connect(p, s, argc, argv);
  return nullptr;
}

void* m_disconnect(t_jpatcher* p, symbol* s, long argc, atom* argv) {
  jpatcher_disconnect(p, s, argc, argv);
  return nullptr;
}

// "vis": shows the patcher, with a view in a window of its own when none has one.
void* m_vis(t_jpatcher* p) { return jpatcher_vis_imp(p, 1); }

void* m_makemixerpatcherowner(t_jpatcher* p) {
  jpatcher_domakemixerpatcherowner(p);
  return nullptr;
}

void* m_sendpatchline(t_jpatcher* p, symbol* s, long argc, atom* argv) {
  jpatcher_sendpatchline(p, s, argc, argv);
  return nullptr;
}

long m_replace(t_jpatcher* p, symbol* s, long argc, atom* argv) {
  return jpatcher_replace(p, s, argc, argv);
}

void* m_appendtodictionary(t_jpatcher* p, dictionary* d) {
  jpatcher_appendtodictionary(p, d);
  return nullptr;
}

long m_freelines(t_jpatcher* p, t_jbox* b, long flag, void* io) {
  return jpatcher_freelinesconnectedto(p, b, flag, io);
}

void* m_addpvar(t_jpatcher* p, object* relay) {
  jpatcher_addrelay(p, relay);
  return nullptr;
}

void* m_deletepvar(t_jpatcher* p, object* relay) {
  jpatcher_removerelay(p, relay);
  return nullptr;
}

void* m_remove(t_jpatcher* p, symbol* s, long argc, atom* argv) {
  jpatcher_remove(p, s, argc, argv);
  return nullptr;
}

// Handed to defer so that the work runs on the main thread even when the message arrives on the
// scheduler's.
void* m_patchernotify(t_jpatcher* p, symbol* s, long argc, atom* argv) {
  defer(p, zub::to_method(&jpatcher_dopatchernotify), s, int16_t(argc), argv);
  return nullptr;
}

object* m_getnamedbox(t_jpatcher* p, symbol* name) {
  return reinterpret_cast<object*>(jpatcher_getnamedbox(p, name));
}

// ---- the class factory ----

struct t_jpatcher_classfactory {
  // The object header has to stay the first member, because the kernel treats a pointer to the
  // record as a pointer to its header.
  object ob;
  void* obex;
  symbol* name_space;
  method creator;  // (name space, class name, argc, argv) -> object, or null
};

}  // namespace

void jpatcher_syms_init() { (void)zub::patcher::syms(); }

// The message name is the class name: sending "button" with arguments to a factory makes a button
// in the factory's name space. A creator, when set, replaces the normal lookup and gets the same
// arguments.
void* jpatcher_classfactory_anything(object* factory, symbol* s, long argc, atom* argv) {
  auto* x = reinterpret_cast<t_jpatcher_classfactory*>(factory);
  if (!x || !s) return nullptr;
  void* made = nullptr;
  if (x->creator)
    made = zub::invoke<void*>(x->creator, x->name_space, s, argc, argv);
  else
    made = object_new_typed(x->name_space, s, argc, argv);
  // Set even when nothing was made, so that null is found here and not an object from an earlier
  // call.
  g_zub_newest = made;
  return made;
}

namespace {

void* classfactory_new(symbol* name_space, method creator) {
  if (!g_factory_class) return nullptr;
  auto* x = static_cast<t_jpatcher_classfactory*>(object_alloc(g_factory_class));
  if (!x) return nullptr;
  x->name_space = name_space;
  x->creator = creator;
  return x;
}

// The class's creator, as object_new calls it: the name space and the optional creator.
void* classfactory_creator(intptr_t name_space, intptr_t creator, intptr_t, intptr_t, intptr_t,
                           intptr_t, intptr_t, intptr_t) {
  return classfactory_new(reinterpret_cast<symbol*>(name_space),
                          reinterpret_cast<method>(creator));
}

// The kernel's patcher hooks, answered from the records.
object* hook_box_patcher(object* obj) {
  // The kernel may pass any object, so the hooks test the class before they cast; a non-box
  // answers null.
  if (!is_box(obj)) return nullptr;
  return reinterpret_cast<object*>(reinterpret_cast<t_jbox*>(obj)->b_patcher);
}
object* hook_toppatcher(object* p) {
  // Something that is not a patcher counts as its own top and is handed back.
  if (!is_patcher(p)) return p;
  return reinterpret_cast<object*>(jpatcher_get_toppatcher(reinterpret_cast<t_jpatcher*>(p)));
}
object* hook_box_object(object* box) {
  if (!is_box(box)) return nullptr;
  return reinterpret_cast<t_jbox*>(box)->b_object;
}
symbol* hook_varname(object* box) {
  if (!is_box(box)) return nullptr;
  symbol* v = reinterpret_cast<t_jbox*>(box)->b_varname;
  // An unnamed box may hold null or the empty symbol; both are answered as null, which leaves the
  // kernel one case to test.
  return v && v != syms().empty ? v : nullptr;
}
object* hook_textfield(object* box) {
  if (!is_box(box)) return nullptr;
  return reinterpret_cast<t_jbox*>(box)->b_textfield;
}
object* hook_object_box(object* obj) {
  return reinterpret_cast<object*>(jpatcher_getjboxfromobj(nullptr, obj));
}

// Joins this table with those of the navigation, query and file list areas and registers them in
// one go. The six stacking messages share jpatcher_restack, which is registered as a gimme method
// and so receives the message name to tell them apart.
void jpatcher_initclass() {
  zubclass* c = class_new("jpatcher", zub::to_method(&jpatcher_new),
                          zub::to_method(&jpatcher_free), long(sizeof(t_jpatcher)), nullptr,
                          ATYPE_GIMME, 0);
  if (!c) return;
  // Tells the kernel where the obex pointer lies in the record; the attribute and obex calls on a
  // patcher depend on it.
  class_obexoffset_set(c, long(offsetof(t_jpatcher, p_obex)));
  // The handlers built so far; the rest of the table is stubs until their areas exist.
  const PatcherHandler handlers[] = {
      {"newobject", zub::to_method(&m_newobject), ATYPE_GIMMEBACK},
      {"remove", zub::to_method(&m_remove), ATYPE_GIMME},
      // Deferred, so it takes its arguments as a gimme list.
      {"patchernotify", zub::to_method(&m_patchernotify), ATYPE_GIMME},
      {"addpvar", zub::direct_method<&m_addpvar>(), ATYPE_CANT},
      {"deletepvar", zub::direct_method<&m_deletepvar>(), ATYPE_CANT},
      {"getnamedbox", zub::direct_method<&m_getnamedbox>(), ATYPE_CANT},
      {"newpatchline", zub::to_method(&m_newpatchline), ATYPE_GIMMEBACK},
      {"connect", zub::to_method(&m_connect), ATYPE_GIMME},
      {"disconnect", zub::to_method(&m_disconnect), ATYPE_GIMME},
      {"sendpatchline", zub::to_method(&m_sendpatchline), ATYPE_GIMME},
      {"replace", zub::to_method(&m_replace), ATYPE_GIMME},
      {"freelinesconnectedto", zub::direct_method<&m_freelines>(), ATYPE_CANT},
      {"appendtodictionary", zub::direct_method<&m_appendtodictionary>(), ATYPE_CANT},
      {"moveboxes", zub::to_method(&jpatcher_moveboxes), ATYPE_GIMME},
      {"bringtofront", zub::to_method(&jpatcher_restack), ATYPE_GIMME},
      {"sendtoback", zub::to_method(&jpatcher_restack), ATYPE_GIMME},
      {"bringforward", zub::to_method(&jpatcher_restack), ATYPE_GIMME},
      {"sendbackward", zub::to_method(&jpatcher_restack), ATYPE_GIMME},
      {"includebg", zub::to_method(&jpatcher_restack), ATYPE_GIMME},
      {"excludebg", zub::to_method(&jpatcher_restack), ATYPE_GIMME},
      {"script", zub::to_method(&jpatcher_script), ATYPE_GIMME},
      {"makemixerpatcherowner", zub::direct_method<&m_makemixerpatcherowner>(), ATYPE_CANT},
      {"vis", zub::direct_method<&m_vis>(), ATYPE_CANT},
  };
  std::vector<PatcherHandler> all(std::begin(handlers), std::end(handlers));
  // Each table function overwrites the count, so it has to be used for the insert before the next
  // function is called.
  size_t more = 0;
  const PatcherHandler* navigation = navigation_handlers(&more);
  all.insert(all.end(), navigation, navigation + more);
  const PatcherHandler* queries = notifyqueries_handlers(&more);
  all.insert(all.end(), queries, queries + more);
  const PatcherHandler* files = filelist_handlers(&more);
  all.insert(all.end(), files, files + more);
  jpatcher_registermessages(c, all.data(), all.size());
  (void)m_subpatcher;
  (void)m_getnextloadbang;
  (void)m_setnextloadbang;
  jpatcher_attr_addclassattrs(c);
  workspacedata_addmethods(c);
  obtrusive_addmethods(c);
  // "nobox" is the name space jpatcher_newdefault names when it asks for a "jpatcher".
  class_register(syms().nobox, c);
  // Published last, so that code testing this pointer does not meet a class whose methods and
  // attributes are still being added.
  g_jpatcher_class = c;
}

}  // namespace

namespace zub::patcher {

// Both asked of every box and patcher many times in a load: one read of the registry each.
zubclass* box_class(const void* x) {
  zubclass* c = zub::object_valid_class(x);
  return is_box_class(c) ? c : nullptr;
}

// Being a UI class is not enough. The obex offset must also match t_jbox, which is the sign that
// the record begins with a t_jbox and that the casts from object to t_jbox hold.
bool is_box_class(zubclass* c) {
  return c && class_is_ui(c) && c->obex_offset == long(offsetof(t_jbox, b_obex));
}

bool is_box(const void* x) { return box_class(x) != nullptr; }

// An exact match on the class pointer, so an object of some other class with similar methods does
// not pass.
bool is_patcher(const void* x) {
  return x && g_jpatcher_class && zub::object_valid_class(x) == g_jpatcher_class;
}

zubclass* jpatcher_class() { return g_jpatcher_class; }

// Returns a reference so that the reader can be installed by assignment. While it is null,
// jpatcher_new skips reading the document's content.
DocumentReader& document_reader() {
  static DocumentReader reader = nullptr;
  return reader;
}

MonikerCordFinder& moniker_cord_finder() {
  static MonikerCordFinder finder = nullptr;
  return finder;
}

void globalnames_remove(t_jpatcher* p) {
  auto it = global_names().find(p->p_globalpatchername);
  // The name may have gone to another patcher since; the entry is erased only if it still points
  // to this one.
  if (it != global_names().end() && it->second == p) global_names().erase(it);
}

void globalnames_set(t_jpatcher* p, symbol* name) {
  // The old name is given up before the new one is stored, otherwise the patcher would stay
  // reachable under both. A null or empty name just clears it and adds no entry.
  if (p->p_globalpatchername && p->p_globalpatchername != syms().empty) globalnames_remove(p);
  p->p_globalpatchername = name ? name : syms().empty;
  if (name && name != syms().empty) global_names()[name] = p;
}

t_jpatcher* globalnames_find(symbol* name) {
  auto it = global_names().find(name);
  return it == global_names().end() ? nullptr : it->second;
}
long jpatcher_instances() { return g_patcher_count.load(); }

void jpatcher_setbox(t_jpatcher* p, object* box) {
  if (p) p->p_box = box;
}

// Adapts a plain callback to the traversal's method form. The pair of callback and argument can
// live on this stack frame because the walk is over before the function returns.
void jpatcher_traverse_postorder(object* p, void (*fn)(object* patcher, void* arg), void* arg) {
  if (!is_patcher(p) || !fn) return;
  struct Ctx {
    void (*fn)(object*, void*);
    void* arg;
  } ctx{fn, arg};
  struct Step {
    static long run(t_jpatcher* x, Ctx* c) {
      c->fn(reinterpret_cast<object*>(x), c->arg);
      // Zero tells the walk to carry on, so the callback gets to see the whole tree.
      return 0;
    }
  };
  jpatcher_traverse_flags(reinterpret_cast<t_jpatcher*>(p), zub::to_method(&Step::run), &ctx,
                          nullptr, JPATCHER_TRAVERSE_POSTORDER);
}

}  // namespace zub::patcher

// ---------------------------------------------------------------------------------------------

void jpatcher_api_init(void) {
  static bool done = false;
  if (done) return;
  // Set before the work starts, so a call that comes back here during the set-up returns at once
  // instead of registering the classes twice.
  done = true;
  // Filled ahead of the classes, whose registration already uses these symbols.
  syms();
  patcher_style_init();
  jpatcher_initclass();
  jpatcher_classfactory_initclass();
  jpatchline_initclass();
  textfield_initclass();
  jbogus_initclass_lazy();
  document_init();
  monikers_init();
  jnewobj_initclass();
  jinlet_initclass();
  joutlet_initclass();
  jbpatcher_initclass();
  zub::patcher::wire();
  // The kernel does not know the patcher's records; through these function pointers it can ask
  // about boxes and patchers without including their types.
  zub::PatcherServices& hooks = zub::patcher_services();
  hooks.jbox_get_patcher = &hook_box_patcher;
  hooks.jpatcher_get_toppatcher = &hook_toppatcher;
  hooks.jbox_get_object = &hook_box_object;
  hooks.jbox_get_varname = &hook_varname;
  hooks.jbox_get_textfield = &hook_textfield;
  zub::runtime_services().object_box = &hook_object_box;
  hooks.jpatcher_dictionary_modernui = &jpatcher_dictionary_modernui;
  hooks.jpatcher_error_obtrusive = [](object* p, object* obj, const char* text, object* owner,
                                      const char* link, int32_t) {
    // Without a patcher to show the message in, it goes out through object_error. The "%s" keeps
    // percent signs in the text from being read as formats.
    if (!is_patcher(p)) {
      object_error(obj, "%s", text);
      return;
    }
    jpatcher_error_obtrusive_owner(reinterpret_cast<t_jpatcher*>(p), obj, text, owner, 0, link,
                                   nullptr, nullptr);
  };
  hooks.jpatcher_error_obtrusive_owner = [](object* p, object* owner, const char* text,
                                            object* listener, long param, const char* link,
                                            const char* hyperlink, long) {
    if (!is_patcher(p)) {
      object_error(owner, "%s", text);
      return;
    }
    jpatcher_error_obtrusive_owner(reinterpret_cast<t_jpatcher*>(p), owner, text, listener, param,
                                   link, hyperlink, nullptr);
  };
}

void jpatcher_classfactory_initclass(void) {
  // jpatcher_classfactory_new needs this class as well, and a second call must not register it
  // again.
  if (g_factory_class) return;
  zubclass* c = class_new("jpatcher_classfactory", zub::to_method(&classfactory_creator), nullptr,
                          long(sizeof(t_jpatcher_classfactory)), nullptr, ATYPE_CANT, 0);
  if (!c) return;
  class_obexoffset_set(c, long(offsetof(t_jpatcher_classfactory, obex)));
  // "anything" takes messages that have no method of their own, which is how an arbitrary class
  // name reaches the factory as a message.
  class_addmethod(c, zub::to_method(&jpatcher_classfactory_anything), "anything", ATYPE_GIMME, 0);
  class_register(syms().nobox, c);
  g_factory_class = c;
}

void* jpatcher_classfactory_new(symbol* name_space, method creator) {
  return classfactory_new(name_space, creator);
}

// For the box name space, or without a patcher, an object bound to "#N" is preferred. If none is
// bound, or for another name space, a registered factory is reused or a new one made, so repeated
// calls give the same object.
object* jpatcher_getclassfactory(t_jpatcher* p) {
  const Syms& k = syms();
  symbol* ns = p && p->p_classnamespace && p->p_classnamespace != k.empty ? p->p_classnamespace
                                                                          : k.box;
  if (!p || ns == k.box) {
    // Asked for every object box made: the name is interned once.
    static symbol* const maker_name = gensym("#N");
    if (void* maker = maker_name->thing) return static_cast<object*>(maker);
  }
  // One factory per name space, registered under the name space's name in a name space of
  // their own.
  symbol* factories = gensym("jpatcher_classfactory");
  if (void* f = object_findregistered(factories, ns)) return static_cast<object*>(f);
  void* f = classfactory_new(ns, nullptr);
  if (!f) return nullptr;
  // The registered pointer is what callers get, the same one that object_findregistered looks up
  // next time.
  return static_cast<object*>(object_register(factories, ns, f));
}

// Runs in jpatcher_new before the document is read, so that the document's own entries override
// these values. A setting moved to after the reader would overwrite what the document says.
void jpatcher_initdefaults(t_jpatcher* p) {
  if (!p) return;
  p->p_defrect = t_rect{0, 0, 640, 480};
  p->p_idcounter = 1;
  p->p_locked = 1;
  p->p_cansave = 1;
  p->p_gridsize = t_pt{15, 15};
  p->p_boxscale = 1.0;
  p->p_fontscale = 1.0;
  p->p_inlettargetwidth = 7.0;
  p->p_inletscaleratio = 0.85;
  p->p_inletinset = 6.0;
  p->p_boxanimatetime = 200;
  p->p_enablehscroll = 1;
  p->p_enablevscroll = 1;
  p->p_toolbarvisible = 1;
  p->p_toolbarid = syms().empty;
  p->p_fontname = zub::hook(&zub::patcher::ShellServices::defaultfontname)();
  p->p_fontsize = zub::hook(&zub::patcher::ShellServices::defaultfontsize)();
  p->p_fontface = 0;
  p->p_globalpatchername = syms().empty;
  p->p_defaultfocusbox = syms().empty;
  p->p_locked_bgcolor = default_color("locked_bgcolor", t_jrgba{0.88, 0.88, 0.86, 1});
  p->p_editing_bgcolor = default_color("editing_bgcolor", t_jrgba{0.88, 0.88, 0.86, 1});
  p->p_locked_iocolor = default_color("locked_iocolor", t_jrgba{0.45, 0.45, 0.45, 1});
  p->p_unlocked_iocolor = default_color("unlocked_iocolor", t_jrgba{0.33, 0.33, 0.33, 1});
  p->p_default_plcolor = default_color("default_plcolor", t_jrgba{0.8, 0.8, 0.8, 0.9});
  p->p_default_sigplcolor = default_color("default_sigplcolor", t_jrgba{0.854, 1.0, 0.514, 1});
  p->p_default_matrixplcolor =
      default_color("default_matrixplcolor", t_jrgba{0.5, 0.9, 0.5, 1});
  p->p_save_frozen_text = 1;
  p->p_openrect = t_rect{0, 0, 0, 0};
  p->p_fileversion = 1;
  p->p_zoomfactor = 1.0;
  p->p_classnamespace = syms().box;
  p->p_showrootpatcherontab = 1;
  p->p_statusbarvisible = 2;
  p->p_description = p->p_digest = p->p_tags = syms().empty;
  p->p_subpatcher_template = syms().empty;
  p->p_objectsnaponopen = 1;
  p->p_cordoutline = 1;
  p->p_cordwidth = 3.0;
  p->p_cordoutlinecontrast = 0.3;
  p->p_cordcurvature = 0.3;
  p->p_cordoutlinewidth = 0.5;
  p->p_cordcolor1 = t_jrgba{0.0, 0.3, 1.0, 0.9};
  p->p_cordcolor2 = t_jrgba{0.4, 0.6, 1.0, 0.9};
  p->p_io[0] = 8;
  p->p_io[1] = 0;
  p->p_io[2] = 8;
  p->p_io[3] = 0;
  p->p_cornersize = 0;
  p->p_framethickness = 1;
  p->p_iomeasure = 3;
  // The divisor is a double: 146 / 255.0 is about 0.573, where integer division would give 0.
  p->p_framecolor1 = t_jrgba{146 / 255.0, 146 / 255.0, 146 / 255.0, 1};
  p->p_framecolor2 = t_jrgba{1, 1, 1, 0};
}

// Takes either a dictionary as its first argument or old-format numbers: x, y, width, height,
// locked, visible. Without arguments it makes an empty, locked, hidden patcher. The numbered steps
// depend on their order: lists, index and defaults must exist before the reader adds boxes, and
// showing waits until the content is there.
void* jpatcher_new(symbol*, long argc, atom* argv) {
  const Syms& k = syms();
  if (!g_jpatcher_class) return nullptr;
  auto* p = static_cast<t_jpatcher*>(object_alloc(g_jpatcher_class));
  if (!p) return nullptr;
  // 1. Registration.
  if (!object_register(k.nobox, symbol_unique(), p)) {
    object_free(p);
    return nullptr;
  }
  // 2. Creator, old-format state, "#P".
  p->p_creatorpatcher = static_cast<object*>(k.P->thing);
  p->p_creatorbox = static_cast<object*>(k.B->thing);
  p->p_oldformat = static_cast<t_jpatcher_oldformat*>(sysmem_newptrclear(sizeof(t_jpatcher_oldformat)));
  if (p->p_oldformat) {
    p->p_oldformat->s = k.empty;
    p->p_oldformat->number = -1;
  }
  // From here on, objects made while the document is read find this patcher as theirs.
  k.P->thing = p;
  dictionary* d = nullptr;
  if (argc > 0 && argv && argv[0].type == ATYPE_OBJECT && patcher_is_dictionary(argv[0].value.w_obj)) {
    d = reinterpret_cast<dictionary*>(argv[0].value.w_obj);
    // An object box making its subpatcher names itself as the patcher's box.
    object* holder = nullptr;
    if (dictionary_getobject(d, gensym("###box###"), &holder) == ERR_NONE && is_box(holder))
      p->p_box = holder;
    // A whole document is accepted as well as its "patcher" dictionary.
    object* inner = nullptr;
    if (dictionary_getdictionary(d, k.patcher, &inner) == ERR_NONE && patcher_is_dictionary(inner))
      d = reinterpret_cast<dictionary*>(inner);
  }
  // Marks the span in which jpatcher_is_tlp_loading gives a real answer; it is cleared in step 14.
  p->p_construction |= JPATCHER_CONSTRUCTING;

  // 3. Scheduler and load context.
  bool opened = zub::hook(&zub::patcher::EditingServices::construction_begin)(p);

  // 4. Lists, tables, queue element, controller, defaults.
  p->p_boxes = linklist_new();
  linklist_flags(p->p_boxes, LINKLIST_NOMESSAGES);
  p->p_lines = linklist_new();
  linklist_flags(p->p_lines, LINKLIST_NOMESSAGES);
  p->p_views = linklist_new();
  linklist_flags(p->p_views, LINKLIST_NOMESSAGES);
  p->p_relays = linklist_new();
  linklist_flags(p->p_relays, LINKLIST_NOMESSAGES);
  p->p_index = new PatcherIndex();
  p->p_redrawqelem = sysqelem_new(p, zub::to_method(&jpatcher_redrawqfn));
  p->p_controller = zub::hook(&zub::patcher::EditingServices::controller_new)(p);
  jpatcher_initdefaults(p);
  zub::hook(&zub::patcher::ShellServices::defaults_follow)(p);
  p->p_title = p->p_name = p->p_filename = k.empty;
  p->p_convertedfilename = k.empty;
  p->p_copiedfrom = k.empty;
  char idtext[32];
  // The counter only goes up, so an id is not used twice in a run; the first one is "pat-1". Even
  // a 64-bit number fits the 32 characters.
  std::snprintf(idtext, sizeof idtext, "pat-%ld", ++g_patcher_idcounter);
  p->p_patcherid = gensym(idtext);
  patcher_ids()[p->p_patcherid] = p;
  zub::hook(&zub::patcher::StyleServices::jpatcher_initstyle)(p);

  // 8. The document, or old-format arguments.
  long visible = 0, locked = 1;
  bool oldformat = false;
  if (d) {
    if (auto read = zub::patcher::document_reader()) read(p, d);
    // The template named in the dictionary is taken only if the reader has not already given the
    // patcher one.
    symbol* tmpl = nullptr;
    if (dictionary_getsym(d, k.newobj_subpatcher_template, &tmpl) == ERR_NONE && tmpl &&
        tmpl != k.empty && p->p_subpatcher_template == k.empty)
      p->p_subpatcher_template = tmpl;
    dictionary_getdeflong(d, k.visible, &visible, 0);
    dictionary_getdeflong(d, k.locked, &locked, 1);
    p->p_presentation = p->p_openinpresentation;
  } else if (argc > 0 && argv) {
    oldformat = true;
    double* r[4] = {&p->p_defrect.x, &p->p_defrect.y, &p->p_defrect.width, &p->p_defrect.height};
    // A short list changes just what it covers: "30 40" sets x and y and leaves width and height
    // as they were.
    for (long i = 0; i < 4 && i < argc; ++i) *r[i] = atom_getfloat(&argv[i]);
    if (argc > 4) locked = atom_getlong(&argv[4]);
    if (argc > 5) visible = atom_getlong(&argv[5]);
    p->p_importing = 1;
    p->p_converted = 1;
    // A patcher without a creator belongs to the file being loaded, so it takes the current
    // default path; a nested one keeps its path unset here.
    if (!p->p_creatorpatcher) p->p_path = path_getdefault();
  }

  // 9. An attribute definer.
  {
    // A definer stored in the patcher's obex takes precedence over the patcher itself. The
    // dictionary passed along is null when the patcher was not made from one.
    void* definer = nullptr;
    object_obex_lookup(p, k.attributedefiner, &definer);
    object* target = definer ? static_cast<object*>(definer) : reinterpret_cast<object*>(p);
    if (zgetfn(target, k.defineattributes)) object_method(target, k.defineattributes, p, d);
  }

  // 11. Lock, presentation, visibility.
  p->p_locked = locked || g_zub_no_unlock ? 1 : 0;
  // Visibility is refused by the global flag and also while anything is bound to
  // inhibit_subpatcher_vis.
  if (visible && !g_dont_show_subpatchers && !k.inhibit_subpatcher_vis->thing) {
    // The workspace is switched off just for the showing call, when construction_begin answered
    // false, and switched back on right after it.
    if (!opened) p->p_workspacedisabled = 1;
    jpatcher_vis_imp(p, 1);
    if (!opened) p->p_workspacedisabled = 0;
  }

  // 12. Bindings, load queue, newest object.
  if (!oldformat) {
    k.P->thing = p->p_creatorpatcher;
    k.B->thing = p->p_creatorbox;
    p->p_importing = 0;
    if (p->p_oldformat) p->p_oldformat->number = -1;
    zub::hook(&zub::patcher::BuiltinServices::loadbang_queueobject)(reinterpret_cast<object*>(p));
    g_zub_newest = p;
  }

  // 13. Attached to itself.
  object_attach_byptr_register(p, p, k.nobox);

  // 14. Context closed, counted.
  zub::hook(&zub::patcher::EditingServices::construction_end)(p, opened);
  // The complement is computed as an int; the cast brings it back to the width of the flags, and
  // the other bits stay as they are.
  p->p_construction &= uint8_t(~JPATCHER_CONSTRUCTING);
  g_patcher_count.fetch_add(1);
  return p;
}

// Called as the class's free function, so it releases what the record holds and not the record
// itself. The order matters: outside services let go first, listeners hear "free" while cords and
// boxes still exist, then cords go, then boxes, then the index.
void jpatcher_free(t_jpatcher* p) {
  if (!p) return;
  const Syms& k = syms();
  // A large patcher that no box holds leaves its memory free at once: it goes back below.
  const bool large = !p->p_box && p->p_boxes && linklist_getsize(p->p_boxes) >= kLargePatcher;
  zub::hook(&zub::patcher::ShellServices::workspace_removeclient)(p);
  zub::hook(&zub::patcher::ShellServices::defaults_unfollow)(p);
  zub::hook(&zub::patcher::EditingServices::freepass)(p);
  zub::hook(&zub::patcher::BuiltinServices::loadbang_deleteobject)(reinterpret_cast<object*>(p));
  p->p_beingfreed = 1;
  // The owner is tested for validity first, since it may have been freed before the patcher.
  if (p->p_owner && zub::object_valid(p->p_owner) && zgetfn(p->p_owner, k.pclose))
    object_method(p->p_owner, k.pclose, p);
  if (p->p_tabentry) {
    // The field is cleared before the entry is freed, so code that the free sets off finds no
    // entry and does not free it again.
    object* t = p->p_tabentry;
    p->p_tabentry = nullptr;
    object_free(t);
  }
  jpatcher_patchernotify(p, k.free);
  if (p->p_filewatcher) {
    object_free(p->p_filewatcher);
    p->p_filewatcher = nullptr;
  }
  if (p->p_views) {
    // Chucking frees the list but not the views in it, which are not the patcher's to free here.
    linklist_chuck(p->p_views);
    p->p_views = nullptr;
  }
  p->p_freeing = 1;
  if (p->p_lines) {
    // The field is emptied first, so code run by a cord's free sees a patcher without a cord list,
    // while this loop keeps working on its own pointer.
    linklist* lines = p->p_lines;
    p->p_lines = nullptr;
    // Cords leave the list before they are freed.
    while (linklist_getsize(lines) > 0) {
      void* line = linklist_getindex(lines, 0);
      linklist_chuckindex(lines, 0);
      if (line) object_free(line);
    }
    object_free(lines);
  }
  if (p->p_boxes) {
    linklist* boxes = p->p_boxes;
    // Starts again from the head after each box, because freeing one box may take others out of
    // the list and a remembered next element could be gone. Elements without a box are passed
    // over.
    for (;;) {
      llelem* e = boxes->head;
      while (e && !e->thing) e = e->next;
      if (!e) break;
      void* box = e->thing;
      linklist_chuckptr(boxes, e);
      // The list element no longer exists, so the box must not keep a pointer to it while it is
      // being freed.
      reinterpret_cast<t_jbox*>(box)->b_elem = nullptr;
      object_free(box);
    }
    p->p_boxes = nullptr;
    object_free(boxes);
  }
  // Waits until the boxes are gone: a name removed after this point would make index_of build a
  // new index.
  delete p->p_index;
  p->p_index = nullptr;
  style_patcher_free(reinterpret_cast<object*>(p));
  if (p->p_relays) {
    object_free(p->p_relays);
    p->p_relays = nullptr;
  }
  p->p_freeing = 0;
  if (p->p_controller) {
    zub::hook(&zub::patcher::EditingServices::controller_free)(p->p_controller);
    p->p_controller = nullptr;
  }
  jpatcher_setcoll(p, nullptr);
  if (p->p_boxlisteners) {
    object_free(p->p_boxlisteners);
    p->p_boxlisteners = nullptr;
  }
  if (p->p_redrawqelem) {
    // Unset before it is freed, so that a redraw already queued does not run on a patcher that is
    // going away.
    sysqelem_unset(p->p_redrawqelem);
    object_free(p->p_redrawqelem);
    p->p_redrawqelem = nullptr;
  }
  if (p->p_mixerqelem) {
    object_free(p->p_mixerqelem);
    p->p_mixerqelem = nullptr;
  }
  // Cleared only if it still names this patcher; a binding to another patcher is left in place.
  if (k.P->thing == p) k.P->thing = nullptr;
  if (p->p_oldformat) {
    sysmem_freeptr(p->p_oldformat);
    p->p_oldformat = nullptr;
  }
  if (p->p_globalpatchername && p->p_globalpatchername != k.empty)
    zub::patcher::globalnames_remove(p);
  patcher_ids().erase(p->p_patcherid);
  if (p->p_vismessages) {
    object_free(p->p_vismessages);
    p->p_vismessages = nullptr;
  }
  jpatcher_clearall_obtrusiveerrors(p);
  if (p->p_newobjects) {
    // The list goes, but the boxes it names are not freed through it; they were already freed from
    // the box list above.
    linklist_chuck(p->p_newobjects);
    p->p_newobjects = nullptr;
  }
  if (p->p_tabs) {
    linklist_chuck(p->p_tabs);
    p->p_tabs = nullptr;
  }
  // A project the patcher does not own is just let go; the pointer is cleared in both cases.
  if (p->p_ownsproject && p->p_project) object_free(p->p_project);
  p->p_project = nullptr;
  if (p->p_dependencies) {
    object_free(p->p_dependencies);
    p->p_dependencies = nullptr;
  }
  if (p->p_computeddependencies) {
    object_free(p->p_computeddependencies);
    p->p_computeddependencies = nullptr;
  }
  if (p->p_snippetinfo) {
    object_free(p->p_snippetinfo);
    p->p_snippetinfo = nullptr;
  }
  g_patcher_count.fetch_sub(1);
  if (p->p_toolbarexclusions) {
    object_free(p->p_toolbarexclusions);
    p->p_toolbarexclusions = nullptr;
  }
  if (p->p_toolbaradditions) {
    object_free(p->p_toolbaradditions);
    p->p_toolbaradditions = nullptr;
  }
  // Comes last, when the boxes, cords and tables have given their memory back and there is
  // something to release.
  if (large) zub::sysmem_release_unused(kReleaseAfterClose);
}

symbol* zub::patcher::next_untitled_name() {
  // A name from the hook wins and leaves the counter alone; otherwise the names run "Untitled1",
  // "Untitled2" and so on.
  if (symbol* name = zub::hook(&zub::patcher::ViewServices::nextuntitled)()) return name;
  char text[32];
  std::snprintf(text, sizeof text, "Untitled%d", ++g_untitled);
  return gensym(text);
}

t_jpatcher* jpatcher_newdefault(void) {
  if (object* made = zub::hook(&zub::patcher::EditingServices::default_template)(syms().box))
    return reinterpret_cast<t_jpatcher*>(made);
  auto* p = static_cast<t_jpatcher*>(object_new_typed(syms().nobox, syms().jpatcher, 0, nullptr));
  if (!p) return nullptr;
  p->p_name = zub::patcher::next_untitled_name();
  // jpatcher_new locks a patcher that has no document, so a fresh one has to be unlocked here
  // before it is shown for editing.
  p->p_locked = 0;
  jpatcher_vis_imp(p, 1);
  zub::hook(&zub::patcher::EditingServices::loadpass)(p);
  return p;
}

// Asks in order of precedence: the patcher of the box that holds it, then the owner, then the
// creator remembered at construction.
t_jpatcher* jpatcher_getparentpatcher(t_jpatcher* p) {
  if (!p) return nullptr;
  if (p->p_box && is_box(p->p_box)) return reinterpret_cast<t_jbox*>(p->p_box)->b_patcher;
  if (p->p_owner) {
    // An owner that is dead or cannot name a parent ends the search with null; the creator is not
    // tried in its place.
    if (!zub::object_valid(p->p_owner) || !zgetfn(p->p_owner, syms().parentpatcher))
      return nullptr;
    t_jpatcher* parent = nullptr;
    object_method(p->p_owner, syms().parentpatcher, &parent);
    return parent;
  }
  // The creator is whatever "#P" was bound to at construction, possibly null, so its class is
  // tested before the cast.
  return is_patcher(p->p_creatorpatcher) ? reinterpret_cast<t_jpatcher*>(p->p_creatorpatcher)
                                         : nullptr;
}

t_jpatcher* jpatcher_get_parentpatcher(t_jpatcher* p) { return jpatcher_getparentpatcher(p); }

t_jpatcher* jpatcher_get_toppatcher(t_jpatcher* p) {
  // The limit of 4096 steps ends the climb if the parents form a loop, and the patcher reached by
  // then is returned. A null patcher gives null.
  for (int guard = 0; p && guard < 4096; ++guard) {
    t_jpatcher* up = jpatcher_getparentpatcher(p);
    if (!up || up == p) return p;
    p = up;
  }
  return p;
}

object* jpatcher_get_box(t_jpatcher* p) { return is_patcher(p) ? p->p_box : nullptr; }

void jpatcher_parentpatcher_changed(t_jpatcher* p, object* project) {
  if (!p) return;
  // The path is copied into a long because object_obex_storelong stores that type; it is kept
  // under "vol" before the project is told, so the project can already read it.
  long vol = p->p_path;
  object_obex_storelong(p, syms().vol, vol);
  if (project && zub::object_valid(project)) object_method(project, syms().parentpatcher_changed, p);
}

// The root is called before its boxes (or, post-order, after them); the boxes' subpatchers go
// through the traversal step, which carries the walk further down.
namespace {

// The return value is 0 in all cases; what the walk found comes back through result. With a null
// patcher or function, or a root already visited, result is not written, so callers should set it
// beforehand.
long traverse_from(t_jpatcher* p, method fn, void* arg, void** result, long flags,
                   hashtab* visited) {
  if (!p || !fn) return 0;
  // A root this walk has been through already is not walked again.
  if (visited && !zub::patcher::traverse_mark_visited(visited, p)) return 0;
  t_jpatcher_traverse w{fn, arg, flags, visited, nullptr};
  bool ended = false;
  if (!(flags & JPATCHER_TRAVERSE_POSTORDER)) {
    // In pre-order a non-null answer from the root ends the walk before its boxes are looked at.
    if (void* r = zub::invoke<void*>(fn, p, arg)) {
      w.result = r;
      ended = true;
    }
  }
  // The next element is read after the step returns, so the callback must not free the box through
  // which it was reached.
  if (!ended && p->p_boxes)
    for (llelem* e = p->p_boxes->head; e && !ended; e = e->next)
      if (auto* b = static_cast<t_jbox*>(e->thing)) ended = jpatcher_traverse_iterfun(b, &w) != 0;
  // In post-order the root comes last, and not at all if a subpatcher has ended the walk.
  if (!ended && (flags & JPATCHER_TRAVERSE_POSTORDER)) {
    if (void* r = zub::invoke<void*>(fn, p, arg)) w.result = r;
  }
  if (result) *result = w.result;
  return 0;
}

}  // namespace

long jpatcher_traverse_flags(t_jpatcher* p, method fn, void* arg, void** result, long flags) {
  return traverse_from(p, fn, arg, result, flags, nullptr);
}

// The caller owns the visited table and can pass it to several calls, which then skip patchers an
// earlier call went through. The order is pre-order, as the flags are 0.
long jpatcher_traverseunique(t_jpatcher* p, method fn, void* arg, hashtab* visited,
                             void** result) {
  return traverse_from(p, fn, arg, result, 0, visited);
}

// Climbs from holding box to holding box and compares class names. For a patcher in a bpatcher in
// another patcher, "bpatcher" answers 1; directonly stops after the first box. A patcher that no
// box holds ends the climb with 0.
long jpatcher_containedwithin(t_jpatcher* p, symbol* classname, long directonly) {
  for (int guard = 0; p && guard < 4096; ++guard) {
    object* box = p->p_box;
    if (!box) return 0;
    if (object_classname(box) == classname) return 1;
    if (directonly) return 0;
    p = jpatcher_getparentpatcher(p);
  }
  return 0;
}

void jpatcher_dodispose(t_jpatcher* p) {
  if (!p || !zub::object_valid(p)) {
    post("freeobject: %lx: bad object", static_cast<unsigned long>(uintptr_t(p)));
    return;
  }
  // A patcher held by a box is disposed of through that box, so that no box stays behind pointing
  // at a freed patcher.
  if (p->p_box)
    object_free(p->p_box);
  else
    object_free(p);
}

long jpatcher_is_tlp_loading(t_jpatcher* p) {
  if (!p || !(p->p_construction & JPATCHER_CONSTRUCTING)) return 0;
  // The hook is asked once per patcher and its answer kept in the flags; the separate "asked" bit
  // also remembers a negative answer.
  if (!(p->p_construction & JPATCHER_TLP_ASKED)) {
    p->p_construction |= JPATCHER_TLP_ASKED;
    if (zub::hook(&zub::patcher::EditingServices::fileload_context)())
      p->p_construction |= JPATCHER_TLP_LOADING;
  }
  return (p->p_construction & JPATCHER_TLP_LOADING) ? 1 : 0;
}

void jpatcher_redrawqfn(t_jpatcher* p) { jpatcher_redrawpendingnow(p); }

// Has the form of a traversal callback, and its 0 lets the walk go on. The pointer argument serves
// as a plain yes or no: null clears the mark, anything else sets it.
long jpatcher_setabstraction_fun(t_jpatcher* p, void* flag) {
  if (p) p->p_abstraction = flag ? 1 : 0;
  return 0;
}

long jpatcher_noedit_fun(t_jpatcher* p, void*) {
  if (p) p->p_noedit = 1;
  return 0;
}

long jpatcher_allowedit_fun(t_jpatcher* p, void*) {
  if (p) p->p_noedit = 0;
  return 0;
}

namespace zub::patcher {
// A snapshot, so the table may change while the caller goes through it, though a patcher freed
// meanwhile leaves a stale pointer in the vector. Patchers under construction are included once
// they have an id, and the order is unspecified.
std::vector<t_jpatcher*> all_patchers() {
  std::vector<t_jpatcher*> out;
  out.reserve(patcher_ids().size());
  for (auto& entry : patcher_ids())
    if (entry.second) out.push_back(entry.second);
  return out;
}
}  // namespace zub::patcher

// The table is searched by symbol pointer, so the id has to be the interned symbol. An unknown id,
// or that of a freed patcher, gives null.
t_jpatcher* jpatcher_frompatcherid(symbol* id) {
  auto it = patcher_ids().find(id);
  return it == patcher_ids().end() ? nullptr : it->second;
}
