/*
 * Provides the surroundings that box component tests run in: a host double with a large world
 * component, and a box class "bctest" whose handlers write what they receive into two shared logs.
 * SetUp starts the toolkit, registers the class and empties the logs; make then builds the
 * patcher, the view and the host, and must run before boxes are added. A toolkit event goes from
 * the component through the host double's answer to a "bctest" handler, and the test reads the
 * resulting log entry. TearDown takes things down in the reverse order.
 */
#include "tests/ui/boxcomponent/boxhost_double.h"

#include <cstdio>
#include <mutex>

#include "graphics/context.h"
#include "graphics/paint.h"
#include "graphics/path.h"
#include "kernel/containers/attrargs.h"
#include "kernel/containers/dictutils.h"
#include "kernel/runtime/attr.h"
#include "kernel/runtime/callunit.h"
#include "kernel/runtime/class.h"
#include "kernel/runtime/inlet.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/outlet.h"
#include "kernel/runtime/symbol.h"
#include "patcher/box.h"
#include "ui/patcherview/patcherview.h"

namespace zub::test {

// This and the hook below are reset in SetUp, so one test's setting does not reach the next.
long g_bctest_wants = 0;
std::function<void()> g_bctest_on_mousedown;

namespace {

// One log serves all "bctest" objects, so an entry does not tell which box it came from.
std::vector<std::string> g_bctest_log;
std::vector<std::string> g_bctest_watch;

struct t_bctest {
  // Must come first, so that a pointer to the whole object is also a valid box pointer.
  t_jbox b;
  long cornersize;
};

zubclass* g_bctest_class = nullptr;

// Prints with %g, which drops trailing zeros: 3 becomes "3" and 12.5 stays "12.5", where
// std::to_string would give "12.500000".
std::string bctest_num(double v) {
  char text[64];
  std::snprintf(text, sizeof text, "%g", v);
  return text;
}

// Makes nothing without a dictionary. The default for cornersize is set before the attributes are
// read, so a value in the dictionary wins, and jbox_ready comes last, once the box is complete.
void* bctest_new(symbol*, long argc, atom* argv) {
  dictionary* d = static_cast<dictionary*>(object_dictionaryarg(argc, argv));
  if (!d) return nullptr;
  auto* x = static_cast<t_bctest*>(object_alloc(g_bctest_class));
  if (!x) return nullptr;
  x->cornersize = 0;
  jbox_new(&x->b, 0, argc, argv);
  inlet_append(x, x, nullptr, nullptr);
  outlet_append(x, nullptr, nullptr);
  attr_dictionary_process(x, d);
  jbox_ready(&x->b);
  return x;
}

void bctest_free(t_bctest* x) {
  jbox_free(&x->b);
}

long bctest_pointer(const char* what, double x, double y, long modifiers) {
  g_bctest_log.push_back(std::string(what) + " " + bctest_num(x) + " " + bctest_num(y) + " " +
                         std::to_string(modifiers));
  return 0;
}

// The entry is logged before the hook runs, so it is there even if the hook deletes the component.
// Nothing of the object is used afterwards.
long bctest_mousedown(t_bctest*, t_patcherview*, double x, double y, long m) {
  bctest_pointer("mousedown", x, y, m);
  if (g_bctest_on_mousedown) g_bctest_on_mousedown();
  return 0;
}
long bctest_mouseup(t_bctest*, t_patcherview*, double x, double y, long m) {
  return bctest_pointer("mouseup", x, y, m);
}
long bctest_mousedrag(t_bctest*, t_patcherview*, double x, double y, long m) {
  return bctest_pointer("mousedrag", x, y, m);
}
// Leaves no log entry, so tests can count the pointer messages exactly.
long bctest_wants(t_bctest*, t_patcherview*, double, double, long) {
  return g_bctest_wants;
}
long bctest_mousewheel(t_bctest*, t_patcherview*, double x, double y, long m, double dx,
                       double dy) {
  g_bctest_log.push_back("mousewheel " + bctest_num(x) + " " + bctest_num(y) + " " +
                         std::to_string(m) + " " + bctest_num(dx) + " " + bctest_num(dy));
  return 0;
}

// Moves and visibility go to their own log, which keeps them out of the pointer message counts.
long bctest_screenrect(t_bctest*, t_patcherview*) {
  g_bctest_watch.push_back("boxscreenrectchanged");
  return 0;
}
long bctest_visibility(t_bctest*, t_patcherview*, long visible) {
  g_bctest_watch.push_back("boxvisibilitychanged " + std::to_string(visible));
  return 0;
}

// Paints a green square at the box's top-left corner, with the view's context.
long bctest_paint(t_bctest*, t_patcherview* view) {
  t_jgraphics* g = patcherview_get_jgraphics(view);
  g_bctest_log.push_back(g ? "paint" : "paint without context");
  if (!g) return 0;
  const t_jrgba green{0, 1, 0, 1};
  jgraphics_set_source_jrgba(g, &green);
  jgraphics_rectangle(g, 0, 0, 10, 10);
  jgraphics_fill(g);
  return 0;
}

void bctest_initclass() {
  // The class outlives each test, so later calls find it registered and return.
  if (g_bctest_class) return;
  zubclass* c = class_new("bctest", zub::to_method(&bctest_new), zub::to_method(&bctest_free),
                          long(sizeof(t_bctest)), nullptr, ATYPE_GIMME, 0);
  // Asks for the constructor's arguments as a dictionary, which bctest_new depends on.
  c->flags |= CLASSFLAG_NEWDICTIONARY;
  jbox_initclass(c, 0);
  // ATYPE_CANT methods get their C arguments unchecked, so each handler's parameters must match
  // exactly what the sender passes.
  class_addmethod(c, zub::to_method(&bctest_mousedown), "mousedown", ATYPE_CANT, 0);
  class_addmethod(c, zub::to_method(&bctest_mouseup), "mouseup", ATYPE_CANT, 0);
  class_addmethod(c, zub::to_method(&bctest_mousedrag), "mousedrag", ATYPE_CANT, 0);
  class_addmethod(c, zub::to_method(&bctest_wants), "wantsunlockedinteraction", ATYPE_CANT, 0);
  class_addmethod(c, zub::to_method(&bctest_mousewheel), "mousewheel", ATYPE_CANT, 0);
  class_addmethod(c, zub::to_method(&bctest_paint), "paint", ATYPE_CANT, 0);
  class_addmethod(c, zub::to_method(&bctest_screenrect), "boxscreenrectchanged", ATYPE_CANT, 0);
  class_addmethod(c, zub::to_method(&bctest_visibility), "boxvisibilitychanged", ATYPE_CANT, 0);
  class_addattr(c, attr_offset_new("cornersize", gensym("long"), 0, nullptr, nullptr,
                                   long(offsetof(t_bctest, cornersize))));
  class_register(gensym("box"), c);
  g_bctest_class = c;
}

}  // namespace

std::vector<std::string>& bctest_log() {
  return g_bctest_log;
}
std::vector<std::string>& bctest_watch_log() {
  return g_bctest_watch;
}

BoxHostDouble::BoxHostDouble(t_patcherview* v, t_jpatcher* p) : view(v), patcher(p) {
  // Tests take the canvas origin to be at pixel 32768, so this size leaves 37,232 pixels to its
  // right and below.
  world.setBounds(0, 0, 70000, 70000);
  world.setVisible(true);
}

BoxHostDouble::~BoxHostDouble() {
  // The world owns the box components; the map just points at them and is emptied once they are
  // gone.
  world.deleteAllChildren();
  components.clear();
}

// The world takes ownership. A test that deletes the component itself must also erase its map
// entry.
ui::BoxComponent* BoxHostDouble::add(t_jbox* box) {
  auto* c = new ui::BoxComponent(*this, box);
  world.addAndMakeVisible(c);
  c->updateComponentBounds();
  components[box] = c;
  return c;
}

void BoxComponentTest::SetUp() {
  ViewTest::SetUp();
  toolkit_ = std::make_unique<juce::ScopedJuceInitialiser_GUI>();
  bctest_initclass();
  g_bctest_log.clear();
  g_bctest_watch.clear();
  g_bctest_wants = 0;
  g_bctest_on_mousedown = nullptr;
}

void BoxComponentTest::TearDown() {
  // The hook may hold references to the test's locals, so it is dropped before anything else is
  // taken down.
  g_bctest_on_mousedown = nullptr;
  // The host's components need a running toolkit, and the host points at the view, so it goes
  // before both.
  host_.reset();
  toolkit_.reset();
  ViewTest::TearDown();
}

// A failed ASSERT here leaves just this helper, not the test that called it.
void BoxComponentTest::make(const std::string& json) {
  p_ = patcher_from(json);
  ASSERT_NE(p_, nullptr);
  view_ = make_view(p_);
  ASSERT_NE(view_, nullptr);
  view_->v_locked = 0;
  host_ = std::make_unique<BoxHostDouble>(view_, p_);
  BoxHostDouble* host = host_.get();
  // The lookup is made afresh on each call, so a box erased from the map gets null. It holds a
  // plain pointer to the host and is valid while host_ lives.
  recorded_part(view_)->layers_of = [host](t_jbox* b) -> ui::BoxLayerTable* {
    auto it = host->components.find(b);
    return it == host->components.end() ? nullptr : &it->second->layers();
  };
}

t_jbox* BoxComponentTest::add_bctest(const std::string& attrs) {
  return add(p_, "@zubclass bctest " + attrs);
}

juce::MouseEvent BoxComponentTest::event(juce::Component* c, juce::Point<float> pos,
                                         juce::ModifierKeys mods, int clicks) {
  // One time and one position serve for both the event and its press, and the last argument says
  // the mouse was not dragged. The position is relative to `c`.
  const juce::Time now = juce::Time::getCurrentTime();
  return juce::MouseEvent(juce::Desktop::getInstance().getMainMouseSource(), pos, mods,
                          juce::MouseInputSource::defaultPressure, 0, 0, 0, 0, c, c, now, pos, now,
                          clicks, false);
}

juce::Image BoxComponentTest::picture(ui::BoxComponent* c) {
  // Marks the whole component as needing paint, so the snapshot does not reuse an older picture.
  c->repaint();
  return c->createComponentSnapshot(c->getLocalBounds(), true, 1.0f);
}

}  // namespace zub::test
