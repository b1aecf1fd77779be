/*
 * Draws a round button with a white cross and makes it available as a box class. A mouse click
 * reaches the button's listener, which sends "click" to the box; the box's handler for that
 * message then notifies its clients with "mousedown". A box can be shown in several views, and
 * each view gets a button of its own, so the box remembers just the last one made. The class has
 * to be registered before a box can be created, because the constructor allocates from the
 * registered class.
 */
#include "ui/widgets/closebutton.h"

#include "kernel/containers/attrargs.h"
#include "kernel/containers/dictionary.h"
#include "kernel/runtime/atom.h"
#include "kernel/runtime/attrattr.h"
#include "kernel/runtime/callunit.h"
#include "kernel/runtime/class.h"
#include "kernel/runtime/dispatch.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/symbol.h"
#include "patcher/box.h"

namespace zub::ui {

namespace {

// The box part comes first, so one pointer serves both as this struct and as the object that
// messages go to.
struct t_closebutton {
  t_jbox b;
  CloseButton* button;  // the button of the last view made (the view owns it)
};

zubclass* g_closebutton_class = nullptr;

}  // namespace

void CloseButtonBoxListener::buttonClicked(juce::Button*) {
  // The listener holds a plain pointer and doesn't own the box, hence the validity test before
  // sending.
  if (box_ && zub::object_valid(box_)) object_method(box_, gensym("click"));
}

CloseButton::CloseButton(const juce::String& name)
    : juce::Button(name),
      normalColour(juce::Colours::lightgrey.darker(0.2f)),
      overColour(juce::Colours::lightgrey.darker(0.3f)),
      downColour(juce::Colours::lightgrey) {
  // With these settings a click leaves the keyboard focus where it was, for instance in the editor
  // the user is typing in.
  setWantsKeyboardFocus(false);
  setMouseClickGrabsKeyboardFocus(false);
  setBroughtToFrontOnMouseClick(false);
}

CloseButton::~CloseButton() {
  // The listener is a member and is destroyed before the Button base, which would otherwise still
  // list it.
  if (boxListener_) removeListener(boxListener_.get());
}

void CloseButton::setBoxListener(std::unique_ptr<CloseButtonBoxListener> listener) {
  // Deregistering comes first because the assignment below deletes the old listener. Passing null
  // just removes it.
  if (boxListener_) removeListener(boxListener_.get());
  boxListener_ = std::move(listener);
  if (boxListener_) addListener(boxListener_.get());
}

void CloseButton::paintButton(juce::Graphics& g, bool over, bool down) {
  const float w = float(getWidth()), h = float(getHeight());
  // A button held down with the pointer dragged off it shows the normal colour.
  g.setColour(over && down ? downColour : over ? overColour : normalColour);
  g.fillEllipse(0.0f, 0.0f, w, h);
  // At 13 by 13 pixels the inset is 3.9, so the cross runs from 3.9 to 9.1.
  const float s = 0.3f * w;
  g.setColour(juce::Colours::white);
  g.drawLine(s, s, w - s, h - s, 1.0f);
  g.drawLine(w - s, s, s, h - s, 1.0f);
}

// ---- the box class ----

namespace {

void* closebutton_new(symbol*, long argc, atom* argv) {
  auto* d = static_cast<dictionary*>(object_dictionaryarg(argc, argv));
  if (!d) return nullptr;
  auto* x = static_cast<t_closebutton*>(object_alloc(g_closebutton_class));
  if (!x) return nullptr;
  x->button = nullptr;
  jbox_new(&x->b, 67, argc, argv);
  x->b.b_object = nullptr;  // the box is its own object
  attr_dictionary_process(x, d);
  jbox_ready(&x->b);
  return x;
}

void closebutton_free(t_closebutton* x) {
  jbox_free(&x->b);
}

long closebutton_notify(t_closebutton* x, symbol* s, symbol* msg, void* sender, void* data) {
  jbox_notify(&x->b, s, msg, sender, data);
  return 0;
}

// Each view gets its own button, which it owns from then on.
long closebutton_newpatcherview(t_closebutton* x, object* view) {
  if (!view) return 0;
  auto* button = new CloseButton("");
  // The button owns its listener, so both go when the view deletes the button.
  button->setBoxListener(std::make_unique<CloseButtonBoxListener>(reinterpret_cast<object*>(x)));
  button->setVisible(true);
  object_method(view, gensym("setcontainedcomponent"), x, button);
  x->button = button;
  return 0;
}

long closebutton_nothing(t_closebutton*, object*) {
  return 0;
}

long closebutton_freepatcherview(t_closebutton* x, object*) {
  // The view deletes its button; the one remembered may be it.
  x->button = nullptr;
  return 0;
}

long closebutton_click(t_closebutton* x) {
  object_notify(x, gensym("mousedown"), nullptr);
  return 0;
}

}  // namespace

void closebutton_initclass() {
  // A second call returns here; the global is set at the very end, once the class is registered.
  if (g_closebutton_class) return;
  zubclass* c =
      class_new("closebutton", zub::to_method(&closebutton_new), zub::to_method(&closebutton_free),
                long(sizeof(t_closebutton)), nullptr, ATYPE_GIMME, 0);
  c->flags |= CLASSFLAG_NEWDICTIONARY;
  jbox_initclass(c, 0);
  zub::add_direct<&closebutton_notify>(c, "notify");
  zub::add_direct<&closebutton_nothing>(c, "patcherview_vis");
  zub::add_direct<&closebutton_nothing>(c, "patcherview_invis");
  zub::add_direct<&closebutton_newpatcherview>(c, "newpatcherview");
  zub::add_direct<&closebutton_freepatcherview>(c, "freepatcherview");
  zub::add_direct<&closebutton_click>(c, "click");
  class_attr_addattr_parse(c, "patching_rect", "default", gensym("float64"), 0, "0. 0. 13. 13.");
  class_register(gensym("box"), c);
  g_closebutton_class = c;
}

}  // namespace zub::ui
