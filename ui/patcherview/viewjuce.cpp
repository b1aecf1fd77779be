/*
 * Sets up and takes down the toolkit objects shared by all patcher views, held in one state that
 * lives as long as the program. Starting and stopping are reached through the hooks that
 * install_viewjuce fills, so that must run first. The exported tooltip calls go through the same
 * state and do nothing before the start, after the stop or without a display.
 */
#include "ui/patcherview/viewjuce.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

#include "graphics/gui/lookandfeel.h"
#include "kernel/runtime/callunit.h"
#include "kernel/sched/eventcontext.h"
#include "platform/display.h"
#include "ui/patcherview/viewtoolkit.h"
#include "ui/widgets/eventcontexts.h"
#include "ui/widgets/tooltipwindow.h"

namespace zub::ui {

namespace {

// Window events become event contexts of the user-interface class.
class PatcherviewEventContextListener : public EventContextListener {
 public:
  // Each begin needs its matching eventContextEnd, which closes the scheduler's context.
  void eventContextBegin(int type, void* parameter) override {
    eventcontext_begin(EVENTCONTEXT_CLASS_UI, int32_t(patcherview_eventcontext_variant(type)), 0,
                       parameter);
  }
  void eventContextEnd() override { eventcontext_end(); }
};

struct ViewJuceState {
  std::unique_ptr<gui::ZubLookAndFeel> lookandfeel;
  std::unique_ptr<TrackingTooltipWindow> tooltips;
  std::unique_ptr<PatcherviewEventContextListener> listener;
};
ViewJuceState& viewjuce_state() {
  static ViewJuceState s;
  return s;
}

}  // namespace

void patcherview_initjuce() {
  ViewJuceState& s = viewjuce_state();
  // The look and feel doubles as the mark that the start has run; the stop clears it, so a later
  // start works again.
  if (s.lookandfeel) return;
  s.lookandfeel = std::make_unique<gui::ZubLookAndFeel>();
  // The toolkit keeps only a pointer, so the state must own the object for as long as it is the
  // default.
  juce::LookAndFeel::setDefaultLookAndFeel(s.lookandfeel.get());
  // Without a display no tip could show: no tooltip window is made.
  if (platform::display_exists())
    s.tooltips = std::make_unique<TrackingTooltipWindow>(nullptr, 700);
  s.listener = std::make_unique<PatcherviewEventContextListener>();
  DesktopAdditions::getInstance().addEventContextListener(s.listener.get());
}

void patcherview_uninitjuce() {
  ViewJuceState& s = viewjuce_state();
  if (s.listener) {
    // The listener is unregistered before it is deleted, so no window event can reach a freed
    // object.
    DesktopAdditions::getInstance().removeEventContextListener(s.listener.get());
    s.listener.reset();
  }
  s.tooltips.reset();
  // Menus are shut down while the look and feel still exists.
  zub::hook (&ViewToolkitServices::menus_shutdown)();
  if (s.lookandfeel) {
    // The toolkit's default must not point at a look and feel that is gone.
    juce::LookAndFeel::setDefaultLookAndFeel(nullptr);
    s.lookandfeel.reset();
  }
}

TrackingTooltipWindow* patcherview_tooltipwindow() {
  return viewjuce_state().tooltips.get();
}
bool patcherview_listening() {
  return viewjuce_state().listener != nullptr;
}

void install_viewjuce() {
  ViewToolkitServices& t = viewtoolkit_services();
  t.initjuce = &patcherview_initjuce;
  t.uninitjuce = &patcherview_uninitjuce;
}

}  // namespace zub::ui

void patcherview_start_tooltip_tracking(void) {
  if (auto* w = zub::ui::patcherview_tooltipwindow()) w->startTracking();
}
void patcherview_stop_tooltip_tracking(void) {
  if (auto* w = zub::ui::patcherview_tooltipwindow()) w->stopTracking();
}
void patcherview_set_tooltip_tracking(long on) {
  if (auto* w = zub::ui::patcherview_tooltipwindow()) w->setTracking(on != 0);
}
long patcherview_get_tooltip_tracking(void) {
  auto* w = zub::ui::patcherview_tooltipwindow();
  return w && w->isTracking() ? 1 : 0;
}
// The pointer must really be a juce::Component, since the cast cannot check it; null is ignored.
void patcherview_track_tooltip_for_component(void* component) {
  if (auto* w = zub::ui::patcherview_tooltipwindow(); w && component)
    w->trackMouse(static_cast<juce::Component*>(component));
}
