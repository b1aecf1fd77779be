// The toolkit side of a view's mouse listeners: a listener of the patcher component (and its
// children) that calls the target object's mouse methods with the view, the point in canvas
// coordinates and the program's modifier bits.
#include <juce_gui_basics/juce_gui_basics.h>

#include "graphics/gui/input.h"
#include "kernel/runtime/callunit.h"
#include "kernel/runtime/dispatch.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/symbol.h"
#include "ui/patcherview/patcherview.h"
#include "ui/patcherview/viewcommands.h"
#include "ui/patcherview/viewparts.h"
#include "ui/widgets/eventcontexts.h"

namespace zub::ui {

namespace {

class PatcherviewMouseListener final : public juce::MouseListener {
 public:
  PatcherviewMouseListener(t_patcherview* view, object* target, juce::Component* component)
      : view_(view), target_(target), component_(component) {
    if (component) component->addMouseListener(this, true);
  }
  ~PatcherviewMouseListener() override {
    if (component_) component_->removeMouseListener(this);
  }

  void mouseMove(const juce::MouseEvent& e) override { forward("mousemove", e); }
  void mouseEnter(const juce::MouseEvent& e) override { forward("mouseenter", e); }
  void mouseExit(const juce::MouseEvent& e) override { forward("mouseleave", e); }
  void mouseDown(const juce::MouseEvent& e) override { forward("mousedown", e); }
  void mouseDrag(const juce::MouseEvent& e) override { forward("mousedrag", e); }
  void mouseUp(const juce::MouseEvent& e) override { forward("mouseup", e); }
  void mouseDoubleClick(const juce::MouseEvent& e) override { forward("mousedoubleclick", e); }
  void mouseWheelMove(const juce::MouseEvent& e, const juce::MouseWheelDetails& w) override {
    const zub::ui::EventContextScope event_context(zub::ui::EventContextListener::mouse, component_);
    double x = 0, y = 0;
    method m = target_method("mousewheel", e, &x, &y);
    if (m)
      zub::invoke<void*>(m, target_, view_, x, y, gui::event_modifiers(e.mods, 0), double(w.deltaX),
                         double(w.deltaY));
  }

 private:
  // The target's method, with the event's point in canvas coordinates; null when the target is
  // gone or has none.
  method target_method(const char* name, const juce::MouseEvent& e, double* x, double* y) {
    if (!component_ || !object_valid(target_)) return nullptr;
    method m = object_method_direct_getmethod(target_, gensym(name));
    if (!m) return nullptr;
    const juce::Point<float> at = e.getEventRelativeTo(component_).position;
    const double zoom = view_->v_patchercomponent ? view_->v_patchercomponent->getZoomFactor() : 1;
    *x = double(at.x) / (zoom > 0 ? zoom : 1);
    *y = double(at.y) / (zoom > 0 ? zoom : 1);
    return m;
  }
  // The listener is told after the component's own handler: its call is a mouse event too.
  void forward(const char* name, const juce::MouseEvent& e) {
    const zub::ui::EventContextScope event_context(zub::ui::EventContextListener::mouse, component_);
    double x = 0, y = 0;
    if (method m = target_method(name, e, &x, &y))
      zub::invoke<void*>(m, target_, view_, x, y, gui::event_modifiers(e.mods, 0));
  }

  t_patcherview* view_;
  object* target_;
  juce::Component::SafePointer<juce::Component> component_;
};

void* mouselistener_new(t_patcherview* v, object* target) {
  juce::Component* c = v && v->v_patchercomponent ? v->v_patchercomponent->component() : nullptr;
  if (!c) return nullptr;
  return new PatcherviewMouseListener(v, target, c);
}

void mouselistener_delete(void* listener) {
  delete static_cast<PatcherviewMouseListener*>(listener);
}

}  // namespace

void install_mouselisteners() {
  ViewCommandServices& s = viewcommand_services();
  s.mouselistener_new = &mouselistener_new;
  s.mouselistener_delete = &mouselistener_delete;
}

}  // namespace zub::ui
