/*
 * Reports window events to registered listeners as begin and end pairs, and gives access to
 * rendering switches held elsewhere. A scope raises a shared depth counter when it opens and
 * lowers it when it closes; the one that found the counter at zero looks up the parameter on the
 * handler's top-level window and tells the listeners. The counter and the listener list have no
 * lock, so scopes and registration belong to one thread. The switch accessors here keep no copy:
 * getters read the drawing or input layer, and setters go through the jgraphics functions.
 */
#include "ui/widgets/eventcontexts.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <algorithm>
#include <cmath>

#include "graphics/gui/input.h"
#include "graphics/text.h"

namespace zub::ui {

using namespace juce;

namespace {

// Open scopes of the main thread (window events come only there).
int g_eventcontexts_depth = 0;

const Identifier& eventcontexts_parameter_key() {
  static const Identifier key("zubEventContextParameter");
  return key;
}

// The lookup climbs from the handler to its top-level component, so one parameter set on a window
// serves every child inside it.
void* eventcontexts_parameter_of(const Component* handler) {
  if (!handler) return nullptr;
  const Component* top = handler->getTopLevelComponent();
  return top ? DesktopAdditions::getEventContextParameter(*top) : nullptr;
}

}  // namespace

// The instance is allocated on first use and never deleted, so it can still be called from
// destructors that run at process exit.
DesktopAdditions& DesktopAdditions::getInstance() {
  static DesktopAdditions* instance = new DesktopAdditions();
  return *instance;
}

void DesktopAdditions::addEventContextListener(EventContextListener* listener) {
  if (!listener) return;
  if (std::find(listeners_.begin(), listeners_.end(), listener) != listeners_.end()) return;
  listeners_.push_back(listener);
}

// Listeners are matched by pointer and not owned; a pointer that is not in the list changes
// nothing.
void DesktopAdditions::removeEventContextListener(EventContextListener* listener) {
  listeners_.erase(std::remove(listeners_.begin(), listeners_.end(), listener), listeners_.end());
}

// The walk goes over a copy, and asks the live list before each call: a listener that an
// earlier one removed (freed) is not called, one added meanwhile waits for the next event.
void DesktopAdditions::notifyBeginEventContext(int type, void* parameter) {
  const std::vector<EventContextListener*> walk = listeners_;
  for (auto it = walk.rbegin(); it != walk.rend(); ++it)
    if (std::find(listeners_.begin(), listeners_.end(), *it) != listeners_.end())
      (*it)->eventContextBegin(type, parameter);
}

// The list is copied afresh here, not kept from the begin walk, so a listener added while a
// context is open hears its end without having heard its beginning.
void DesktopAdditions::notifyEndEventContext() {
  const std::vector<EventContextListener*> walk = listeners_;
  for (auto it = walk.rbegin(); it != walk.rend(); ++it)
    if (std::find(listeners_.begin(), listeners_.end(), *it) != listeners_.end())
      (*it)->eventContextEnd();
}

// The pointer is kept as a 64-bit integer in the component's property set. Null removes the entry,
// which the getter reports just like a parameter that was never set.
void DesktopAdditions::setEventContextParameter(Component& topLevel, void* parameter) {
  if (parameter)
    topLevel.getProperties().set(eventcontexts_parameter_key(),
                                 var(int64(reinterpret_cast<intptr_t>(parameter))));
  else
    topLevel.getProperties().remove(eventcontexts_parameter_key());
}

void* DesktopAdditions::getEventContextParameter(const Component& topLevel) {
  const var* v = topLevel.getProperties().getVarPointer(eventcontexts_parameter_key());
  if (!v) return nullptr;
  return reinterpret_cast<void*>(intptr_t(int64(*v)));
}

void DesktopAdditions::repaintFromAnyThread(Component* c) {
  if (!c) return;
  if (MessageManager::getInstanceWithoutCreating() &&
      MessageManager::getInstance()->isThisTheMessageThread()) {
    c->repaint();
    return;
  }
  // The safe pointer turns null if the component is deleted before the message runs, so a late
  // repaint does nothing.
  MessageManager::callAsync([safe = Component::SafePointer<Component>(c)] {
    if (auto* live = safe.getComponent()) live->repaint();
  });
}

bool DesktopAdditions::getNativeTextRendering() const {
  return zub::gfx::desktop_switches().native_text_rendering.load();
}
void DesktopAdditions::setNativeTextRendering(bool on) {
  jgraphics_setnativetextrendering(on);
}
float DesktopAdditions::getMaximumCharacterHeightForSubpixelAntialiasing() const {
  return float(zub::gfx::desktop_switches().max_char_height_for_subpixel_antialiasing.load());
}
void DesktopAdditions::setMaximumCharacterHeightForSubpixelAntialiasing(float h) {
  // NaN and infinities become 0, and the rest is clamped before the cast, because converting a
  // float outside the range of long is undefined. The fraction is dropped: 12.7 is stored as 12,
  // and -3 as 0.
  jgraphics_setmaxcharheightforsubpixelantialiasing(std::isfinite(h) ? long(jlimit(0.0f, 1.0e6f, h))
                                                                     : 0);
}
float DesktopAdditions::getScrollMultiplier() const {
  return zub::gui::scroll_multiplier();
}
void DesktopAdditions::setScrollMultiplier(float m) {
  jgraphics_setscrollmultiplier(m);
}
double DesktopAdditions::getWindowRefreshPeriod() const {
  return zub::gui::window_refresh_period();
}
void DesktopAdditions::setWindowRefreshPeriod(double ms) {
  jgraphics_setwindowrefreshperiod(ms);
}
bool DesktopAdditions::getDebugRepaints() const {
  return zub::gfx::desktop_switches().debug_repaints.load();
}
void DesktopAdditions::setDebugRepaints(bool on) {
  jgraphics_setdebugrepaints(on);
}
bool DesktopAdditions::getCoalesceRepaintRectangles() const {
  return zub::gfx::desktop_switches().coalesce_repaint_rectangles.load();
}
void DesktopAdditions::setCoalesceRepaintRectangles(bool on) {
  jgraphics_setcoalescerepaintrectangles(on);
}
bool DesktopAdditions::getTriggerRepaintsFromMainThread() const {
  return zub::gfx::desktop_switches().trigger_repaints_from_main_thread.load();
}
void DesktopAdditions::setTriggerRepaintsFromMainThread(bool on) {
  jgraphics_settriggerrepaintsfrommainthread(on);
}

void DesktopAdditions::paintDebugRepaint(Graphics& g) const {
  if (!getDebugRepaints()) return;
  Random& r = Random::getSystemRandom();
  // Alpha 80 of 255 keeps the painted content visible, and a new colour on each call makes
  // successive repaints distinguishable.
  g.setColour(
      Colour(uint8(r.nextInt(255)), uint8(r.nextInt(255)), uint8(r.nextInt(255)), uint8(80)));
  g.fillRect(g.getClipBounds());
}

// The test runs in the initialiser, before the increment; after it, no scope would ever count as
// outermost.
EventContextScope::EventContextScope(int type, const Component* handler)
    : outermost_(g_eventcontexts_depth == 0) {
  ++g_eventcontexts_depth;
  if (outermost_)
    DesktopAdditions::getInstance().notifyBeginEventContext(type,
                                                            eventcontexts_parameter_of(handler));
}

EventContextScope::~EventContextScope() {
  // Lowering the count before the call means depth() reads 0 inside eventContextEnd, whereas it
  // reads 1 inside the matching eventContextBegin.
  --g_eventcontexts_depth;
  if (outermost_) DesktopAdditions::getInstance().notifyEndEventContext();
}

int EventContextScope::depth() {
  return g_eventcontexts_depth;
}

void PaintEventContext::begin(const Component* window) {
  // Closes a context still open from an earlier paint, so that a begin without its end cannot
  // leave the shared depth raised.
  end();
  open_ = true;
  outermost_ = g_eventcontexts_depth == 0;
  ++g_eventcontexts_depth;
  if (outermost_)
    DesktopAdditions::getInstance().notifyBeginEventContext(EventContextListener::paint,
                                                            eventcontexts_parameter_of(window));
}

void PaintEventContext::end() {
  if (!open_) return;
  // Cleared before the listeners run, so a repeated end, or the destructor after it, does not
  // lower the depth twice.
  open_ = false;
  --g_eventcontexts_depth;
  if (outermost_) DesktopAdditions::getInstance().notifyEndEventContext();
}

}  // namespace zub::ui
