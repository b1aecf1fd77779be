/*
 * Stands in for a patcher view and sets up a patcher whose edits can be checked as text. The fake
 * view answers the messages a controller sends, keeps its selection in two atom lists, and logs
 * scrolling, box editing and highlighting as strings in its heard list. Two small box classes give
 * the tests objects with an outlet to connect. SetUp saves the global services, then builds the
 * patcher and attaches a view to its controller; TearDown restores the services. The remaining
 * helpers turn a patcher's document, box order and cords into strings for comparison.
 */
#include "tests/patcher/view_fixture.h"

#include <algorithm>
#include <cstddef>

#include "kernel/containers/dictionary.h"
#include "kernel/containers/dictutils.h"
#include "kernel/runtime/atom.h"
#include "kernel/runtime/attr.h"
#include "kernel/runtime/atombuf.h"
#include "kernel/runtime/callunit.h"
#include "kernel/runtime/class.h"
#include "kernel/runtime/legacywrap.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/symbol.h"
#include "kernel/system/sysmem.h"
#include "patcher/patcherdoc.h"
#include "patcher/patcherops.h"
#include "patcher/patchline.h"
#include "patcher/systemclip.h"

namespace zub::test {
namespace {

// Filled by the first editview_new call and shared by every later view, so the class is registered
// once per process.
zubclass* g_view = nullptr;

void* ev_visible(t_editview* v, t_rect* r) {
  if (r) *r = v->visible;
  return nullptr;
}
void* ev_scroll(t_editview* v, t_rect* r, long) {
  if (r)
    v->heard->push_back("scroll " + fmt(r->x) + " " + fmt(r->y) + " " + fmt(r->width) + " " +
                        fmt(r->height));
  return nullptr;
}
void* ev_edit(t_editview* v, t_jbox* b) {
  // A null box or one without an id is logged as "edit ?" instead of being dereferenced.
  v->heard->push_back(std::string("edit ") + (b && b->b_id ? b->b_id->name : "?"));
  return nullptr;
}
void* ev_caret(t_editview* v, long caret) {
  v->heard->push_back("caret " + std::to_string(caret));
  return nullptr;
}
void* ev_region(t_editview* v, long start, long length) {
  v->heard->push_back("region " + std::to_string(start) + " " + std::to_string(length));
  return nullptr;
}
// A highlight of the selection echoed from another view: the view itself stands for its handle.
void* ev_tinge(t_editview* v, long count, atom*, atom*, long, long, long keep) {
  v->heard->push_back("tinge " + std::to_string(count) + " " + std::to_string(keep));
  return v;
}
void* ev_fadetinge(t_editview* v, void* handle) {
  // ev_tinge returned the view as the handle, so any other value here means the caller lost or
  // mixed up its handle, and the log shows it with a question mark.
  v->heard->push_back(handle == v ? "fadetinge" : "fadetinge ?");
  return nullptr;
}
// The canvas is not scrolled: screen and canvas points are the same.
void* ev_s2c(t_editview*, long sx, long sy, double* x, double* y) {
  *x = double(sx);
  *y = double(sy);
  return nullptr;
}
// Shared getter behind both selection attributes. It hands out a copy of the atoms, so the caller
// can change the selection while walking the result.
long get_list(std::vector<atom>* list, long* ac, atom** av) {
  char alloc = 0;
  if (list->empty()) {
    *ac = 0;
    // An empty selection is a success with count zero; nothing is allocated and the array pointer
    // is left as it came.
    return 0;
  }
  if (atom_alloc_array(long(list->size()), ac, av, &alloc) != 0) return -1;
  std::copy(list->begin(), list->end(), *av);
  *ac = long(list->size());
  return 0;
}
long ev_getsel(t_editview* v, void*, long* ac, atom** av) { return get_list(v->selboxes, ac, av); }
long ev_setsel(t_editview* v, void*, long ac, atom* av) {
  // Replaces the whole selection rather than adding to it; a count of zero clears it.
  v->selboxes->assign(av, av + ac);
  return 0;
}
long ev_getlines(t_editview* v, void*, long* ac, atom** av) { return get_list(v->sellines, ac, av); }
long ev_setlines(t_editview* v, void*, long ac, atom* av) {
  v->sellines->assign(av, av + ac);
  return 0;
}
void ev_free(t_editview* v) {
  // The three containers are created with new in editview_new, after object_alloc, so they must be
  // deleted here when the view is freed.
  delete v->selboxes;
  delete v->sellines;
  delete v->heard;
}

// Object classes for object boxes.
struct t_zobj {
  // The object header has to come first, because pointers to this struct are used as plain object
  // pointers.
  object ob;
  void* obex;
  void* out;
};
// Both are set by init_edit_classes, and the constructors below allocate from them, so
// registration has to come before any such box is made.
zubclass* g_one = nullptr;
zubclass* g_two = nullptr;
void* one_new(symbol*, long, atom*) {
  auto* x = static_cast<t_zobj*>(object_alloc(g_one));
  if (x) x->out = outlet_new(x, nullptr);
  return x;
}
void* two_new(symbol*, long, atom*) {
  auto* x = static_cast<t_zobj*>(object_alloc(g_two));
  if (x) x->out = outlet_new(x, nullptr);
  return x;
}
void zobj_bang(t_zobj*) {}

}  // namespace

t_editview* editview_new() {
  if (!g_view) {
    zubclass* c = class_new("editview", nullptr, zub::to_method(&ev_free),
                            long(sizeof(t_editview)), nullptr, 0);
    class_obexoffset_set(c, long(offsetof(t_editview, obex)));
    // ATYPE_CANT methods receive raw C arguments rather than atoms, so each handler's signature
    // must match what the sender passes.
    class_addmethod(c, zub::direct_method<&ev_visible>(), "getvisiblecanvasrect", ATYPE_CANT, 0);
    class_addmethod(c, zub::direct_method<&ev_scroll>(), "scrollviewtoshow", ATYPE_CANT, 0);
    class_addmethod(c, zub::direct_method<&ev_edit>(), "begineditbox", ATYPE_CANT, 0);
    class_addmethod(c, zub::direct_method<&ev_caret>(), "seteditboxcaretposition", ATYPE_CANT, 0);
    class_addmethod(c, zub::direct_method<&ev_region>(), "seteditboxhighlightedregion",
                    ATYPE_CANT, 0);
    class_addmethod(c, zub::to_method(&ev_s2c), "screentocanvas", ATYPE_CANT, 0);
    class_addmethod(c, zub::direct_method<&ev_tinge>(), "tinge", ATYPE_CANT, 0);
    class_addmethod(c, zub::direct_method<&ev_fadetinge>(), "fadetinge", ATYPE_CANT, 0);
    // These are plain char fields read and written at their offset, so a test can set the struct
    // member directly and attribute queries will see it.
    for (auto [name, off] : {std::pair{"locked", offsetof(t_editview, locked)},
                             std::pair{"presentation", offsetof(t_editview, presentation)},
                             std::pair{"gridsnap", offsetof(t_editview, gridsnap)}})
      class_addattr(c, attr_offset_new(name, gensym("char"), 0, nullptr, nullptr, long(off)));
    // The selections live in vectors, so they go through the accessors, and the offset of 0 does
    // not point at any storage.
    class_addattr(c, attr_offset_new("selectedboxes", gensym("atom"), 0,
                                     zub::to_method(&ev_getsel), zub::to_method(&ev_setsel), 0));
    class_addattr(c, attr_offset_new("selectedlines", gensym("atom"), 0,
                                     zub::to_method(&ev_getlines), zub::to_method(&ev_setlines),
                                     0));
    class_register(gensym("nobox"), c);
    g_view = c;
  }
  auto* v = static_cast<t_editview*>(object_alloc(g_view));
  v->selboxes = new std::vector<atom>();
  v->sellines = new std::vector<atom>();
  v->heard = new std::vector<std::string>();
  // This is the rectangle ev_visible reports: a 400 by 300 canvas area starting at the origin.
  v->visible = t_rect{0, 0, 400, 300};
  return v;
}

void init_edit_classes() {
  // Testing one class is enough, since the loop below fills both pointers in the same call.
  if (g_one) return;
  for (auto [name, fn, cls] : {std::tuple{"ze.one", zub::to_method(&one_new), &g_one},
                               std::tuple{"ze.two", zub::to_method(&two_new), &g_two}}) {
    // ATYPE_GIMME matches the constructors' symbol, count and atom array parameters.
    zubclass* c = class_new(name, fn, nullptr, long(sizeof(t_zobj)), nullptr, ATYPE_GIMME, 0);
    c->flags |= CLASSFLAG_BOX;
    class_obexoffset_set(c, long(offsetof(t_zobj, obex)));
    class_addmethod(c, zub::to_method(&zobj_bang), "bang", 0);
    class_register(gensym("box"), c);
    *cls = c;
  }
}

void ViewEditTest::SetUp() {
  UndoTest::SetUp();
  init_edit_classes();
  // The services are saved before the override and the controller install below, so TearDown gets
  // back the values that held before this test.
  saved_ = zub::patcher::editing_services();
  editor_ = zub::patcher::editor_services();
  log_services_ = g_undolog_services;
  // Answering true to "never" keeps the crash-recovery log from being written while these tests
  // edit.
  g_undolog_services.crashrecovery_never = [] { return true; };
  jpatchercontroller_install();
  p_ = new_patcher();
  ctl_ = reinterpret_cast<t_jpatchercontroller*>(p_->p_controller);
  ASSERT_NE(ctl_, nullptr);
  view_ = editview_new();
  kept_.keep(view_);
  jpatchercontroller_setpatcherview(ctl_, &view_->ob);
  // Each test starts with an empty clipboard.
  systemclip_puttext(nullptr, 0);
}

void ViewEditTest::TearDown() {
  // The base teardown runs first, while this test's services are still in place; only then are the
  // saved ones put back.
  UndoTest::TearDown();
  zub::patcher::editing_services() = saved_;
  zub::patcher::editor_services() = editor_;
  g_undolog_services = log_services_;
}

dictionary* ViewEditTest::boxdict(const std::string& attrs) {
  // The text goes in as an argument to "%s", so a percent sign inside it is not taken as a format
  // directive.
  dictionary* inner = dictionary_sprintf("%s", attrs.c_str());
  dictionary* d = dictionary_new();
  dictionary_appenddictionary(d, gensym("box"), reinterpret_cast<object*>(inner));
  return d;
}

t_jbox* ViewEditTest::box(const char* id) { return jpatcher_getboxfromid(p_, gensym(id)); }

std::string ViewEditTest::document() {
  dictionary* d = dictionary_new();
  jpatcher_appendtodictionary(p_, d);
  // The string is a copy that outlives the dictionary, so a document taken before an edit can be
  // compared with one taken after undo.
  std::string out = dictionary_to_json(d);
  object_free(d);
  return out;
}

std::string ViewEditTest::stacking() {
  std::string out;
  // Ids are joined in list order from the head, as in "a b c", so a change of stacking shows as a
  // different string. Every box present needs an id.
  for (llelem* e = p_->p_boxes->head; e; e = e->next)
    if (e->thing) out += std::string(out.empty() ? "" : " ") + static_cast<t_jbox*>(e->thing)->b_id->name;
  return out;
}

std::string ViewEditTest::cords() {
  std::vector<std::string> all;
  for (llelem* e = p_->p_lines->head; e; e = e->next) {
    auto* l = static_cast<t_jpatchline*>(e->thing);
    if (!l) continue;
    // A cord from outlet 0 of a to inlet 1 of b reads "a:0>b:1".
    all.push_back(std::string(l->box1->b_id->name) + ":" + std::to_string(l->outletnum) + ">" +
                  l->box2->b_id->name + ":" + std::to_string(l->inletnum));
  }
  // Sorting makes the result independent of the order in which cords were made. The order is
  // textual, so "a:10>b:0" comes before "a:2>b:0".
  std::sort(all.begin(), all.end());
  std::string out;
  for (auto& s : all) out += (out.empty() ? "" : " ") + s;
  return out;
}

}  // namespace zub::test
