/*
 * Builds two test doubles as real Zub classes, a patcher view and an owner of desktop windows.
 * Each class is registered on first use, then instances are made by name through object_new and
 * messages find the functions here by their registered names. The view answers from fields that
 * the test fills in, while the owner logs its calls in a vector it owns. GuiTest keeps the views
 * it hands out, and unlinks and frees them before the patcher fixture is torn down.
 */
#include "tests/gui/gui_fixture.h"

#include <cstddef>
#include <cstdio>

#include "graphics/gui/desktopui.h"
#include "graphics/paint.h"
#include "graphics/path.h"
#include "kernel/runtime/class.h"
#include "kernel/runtime/inherit.h"
#include "kernel/runtime/callunit.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/symbol.h"
#include "patcher/patcherops.h"

namespace zub::test {

namespace {

zubclass* g_guiview_class = nullptr;

void* gv_content(t_guiview* v, juce::Component** out) {
  if (out) *out = v->content;
  return nullptr;
}
// An unknown box answers null. The lookup uses find because operator[] would add an entry for each
// box asked about.
void* gv_boxcomponent(t_guiview* v, t_jbox* box, juce::Component** out) {
  if (!out) return nullptr;
  const auto it = v->boxes->find(box);
  *out = it == v->boxes->end() ? nullptr : it->second;
  return nullptr;
}
// The conversion cuts toward zero: with an origin of 100, canvas x 30.7 gives 130. Either result
// pointer may be null.
void* gv_canvastoscreen(t_guiview* v, double x, double y, long* sx, long* sy) {
  if (sx) *sx = long(v->origin_x + x);
  if (sy) *sy = long(v->origin_y + y);
  return nullptr;
}
void* gv_new() { return object_alloc(g_guiview_class); }
// Only the map is freed. The components belong to the test, and as locals of its body they are
// already gone when TearDown frees the view.
void gv_free(t_guiview* v) { delete v->boxes; }

void init_guiview() {
  // The class pointer doubles as the mark that registration is done, so the name is registered
  // once per process however many views are made.
  if (g_guiview_class) return;
  zubclass* c = class_new("guiviewdouble", zub::to_method(&gv_new), zub::to_method(&gv_free),
                          long(sizeof(t_guiview)), nullptr, 0);
  class_obexoffset_set(c, long(offsetof(t_guiview, obex)));
  class_addmethod(c, zub::direct_method<&gv_content>(), "patchercontentcomponent", ATYPE_CANT, 0);
  class_addmethod(c, zub::direct_method<&gv_boxcomponent>(), "boxcomponent", ATYPE_CANT, 0);
  class_addmethod(c, zub::to_method(&gv_canvastoscreen), "canvastoscreen", ATYPE_CANT, 0);
  class_register(gensym("nobox"), c);
  g_guiview_class = c;
}

// ---- The desktop window owner ----

zubclass* g_owner_class = nullptr;

void heard(t_dtowner* o, const std::string& what) { o->heard->push_back(what); }
// Nine significant digits without trailing zeros, so 10.0 is logged as "10" and 2.5 as "2.5";
// std::to_string would give "10.000000".
std::string num(double v) {
  char text[64];
  snprintf(text, sizeof text, "%.9g", v);
  return text;
}

void* ow_paint(t_dtowner* o, t_jdesktopui* w) {
  heard(o, "paint");
  t_jgraphics* g = jdesktopui_get_jgraphics(w);
  o->painted_with = g;
  t_rect r{};
  jdesktopui_getrect(w, &r);
  jgraphics_set_source_rgba(g, 1, 0, 0, 1);
  jgraphics_ellipse(g, 0, 0, r.width, r.height);
  jgraphics_fill(g);
  // Comes last because neither the window nor its graphics context may be used after this. A test
  // that sets the flag must not draw with painted_with afterwards.
  if (o->destroy_on_paint) jdesktopui_destroy(w);
  return nullptr;
}
long ow_hittest(t_dtowner* o, t_jdesktopui* w, long x, long y) {
  heard(o, "hittest " + std::to_string(x) + " " + std::to_string(y));
  if (!o->round_hits) return 1;
  t_rect r{};
  jdesktopui_getrect(w, &r);
  // Scales the point so that the ellipse becomes a unit circle. In a 200 x 100 window the centre
  // 100 50 gives 0 0, a hit; the corner 0 0 gives -1 -1, whose squares add up to 2, a miss. The
  // edge itself counts as a hit.
  const double dx = (double(x) - r.width / 2) / (r.width / 2);
  const double dy = (double(y) - r.height / 2) / (r.height / 2);
  return dx * dx + dy * dy <= 1.0;
}

// The handler is not told which message called it, so the name is a template argument and each
// message gets its own instance.
template <const char* Name>
void* ow_mouse(t_dtowner* o, t_jdesktopui* w, double x, double y, long modifiers) {
  heard(o, std::string(Name) + " " + num(x) + " " + num(y) + " " + std::to_string(modifiers));
  // The call is logged first, and the window is not touched again once it has been destroyed.
  if (o->destroy_on_down && std::string(Name) == "mousedown") jdesktopui_destroy(w);
  return nullptr;
}
void* ow_wheel(t_dtowner* o, t_jdesktopui*, double x, double y, long modifiers, double dx,
               double dy) {
  heard(o, "mousewheel " + num(x) + " " + num(y) + " " + std::to_string(modifiers) + " " +
               num(dx) + " " + num(dy));
  return nullptr;
}
// The log is a pointer made here and deleted in ow_free, because the record comes from
// object_alloc and not from a C++ constructor.
void* ow_new() {
  auto* o = static_cast<t_dtowner*>(object_alloc(g_owner_class));
  o->heard = new std::vector<std::string>();
  return o;
}
void ow_free(t_dtowner* o) { delete o->heard; }

// Named arrays, since a string literal cannot be a template argument. The same arrays serve as the
// message names at registration, so the log and the message cannot drift apart.
constexpr char kMove[] = "mousemove", kEnter[] = "mouseenter", kLeave[] = "mouseleave",
               kDown[] = "mousedown", kDrag[] = "mousedrag", kUp[] = "mouseup",
               kDouble[] = "mousedoubleclick";

void init_owner() {
  if (g_owner_class) return;
  zubclass* c = class_new("dtowner", zub::to_method(&ow_new), zub::to_method(&ow_free),
                          long(sizeof(t_dtowner)), nullptr, 0);
  class_addmethod(c, zub::to_method(&ow_paint), "paint", ATYPE_CANT, 0);
  class_addmethod(c, zub::to_method(&ow_hittest), "hittest", ATYPE_CANT, 0);
  class_addmethod(c, zub::to_method(&ow_mouse<kMove>), kMove, ATYPE_CANT, 0);
  class_addmethod(c, zub::to_method(&ow_mouse<kEnter>), kEnter, ATYPE_CANT, 0);
  class_addmethod(c, zub::to_method(&ow_mouse<kLeave>), kLeave, ATYPE_CANT, 0);
  class_addmethod(c, zub::to_method(&ow_mouse<kDown>), kDown, ATYPE_CANT, 0);
  class_addmethod(c, zub::to_method(&ow_mouse<kDrag>), kDrag, ATYPE_CANT, 0);
  class_addmethod(c, zub::to_method(&ow_mouse<kUp>), kUp, ATYPE_CANT, 0);
  class_addmethod(c, zub::to_method(&ow_mouse<kDouble>), kDouble, ATYPE_CANT, 0);
  class_addmethod(c, zub::to_method(&ow_wheel), "mousewheel", ATYPE_CANT, 0);
  class_register(gensym("nobox"), c);
  g_owner_class = c;
}

}  // namespace

t_dtowner* dtowner_new() {
  init_owner();
  return static_cast<t_dtowner*>(object_new(gensym("nobox"), gensym("dtowner")));
}

t_guiview* guiview_new(t_jpatcher* p) {
  init_guiview();
  auto* v = static_cast<t_guiview*>(object_new(gensym("nobox"), gensym("guiviewdouble")));
  v->boxes = new std::map<t_jbox*, juce::Component*>();
  // The map and the patcher are set before the link, so the view is complete once the patcher
  // knows of it. A null patcher leaves the view unlinked.
  v->patcher = reinterpret_cast<object*>(p);
  if (p) jpatcher_linkview(p, reinterpret_cast<object*>(v));
  return v;
}

void GuiTest::SetUp() { PatcherTest::SetUp(); }

void GuiTest::TearDown() {
  // Unlinking comes before freeing, or the patcher would keep a pointer to a dead view. It needs
  // the patcher alive, hence the place ahead of PatcherTest::TearDown.
  for (auto& [p, v] : views_) {
    if (p) jpatcher_unlinkview(p, reinterpret_cast<object*>(v));
    object_free(v);
  }
  views_.clear();
  PatcherTest::TearDown();
}

t_guiview* GuiTest::add_guiview(t_jpatcher* p) {
  t_guiview* v = guiview_new(p);
  // The patcher is kept beside the view because TearDown needs it for the unlinking.
  views_.emplace_back(p, v);
  return v;
}

}  // namespace zub::test
