// Window order and window services of the platform utilities, over the toolkit's desktop: the
// desktop keeps its windows in screen order, the frontmost last.
#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

#include "kernel/runtime/symbol.h"
#include "kernel/system/post.h"
#include "platform/cocoautils.h"
#include "platform/display.h"

namespace {

bool have_desktop() {
  return zub::platform::display_exists() && juce::MessageManager::getInstanceWithoutCreating();
}

// The visible top-level windows, from the frontmost to the backmost.
std::vector<juce::Component*> front_to_back() {
  std::vector<juce::Component*> out;
  if (!have_desktop()) return out;
  juce::Desktop& d = juce::Desktop::getInstance();
  for (int i = d.getNumComponents(); --i >= 0;) {
    juce::Component* c = d.getComponent(i);
    if (dynamic_cast<juce::TopLevelWindow*>(c) && c->isVisible()) out.push_back(c);
  }
  return out;
}

juce::Component* top_of(void* view) {
  auto* c = static_cast<juce::Component*>(view);
  return c ? c->getTopLevelComponent() : nullptr;
}

}  // namespace

void* cocoa_utils_nextwindow(void* view) {
  const std::vector<juce::Component*> order = front_to_back();
  juce::Component* w = top_of(view);
  for (size_t i = 0; i < order.size(); ++i)
    if (order[i] == w) return i + 1 < order.size() ? order[i + 1] : nullptr;
  return nullptr;
}

void* cocoa_utils_prevwindow(void* view) {
  const std::vector<juce::Component*> order = front_to_back();
  juce::Component* w = top_of(view);
  for (size_t i = 0; i < order.size(); ++i)
    if (order[i] == w) return i > 0 ? order[i - 1] : order.back();
  return nullptr;
}

void* cocoa_utils_topwindow() {
  const std::vector<juce::Component*> order = front_to_back();
  return order.empty() ? nullptr : order.front();
}

void* cocoa_utils_bottomwindow() {
  const std::vector<juce::Component*> order = front_to_back();
  return order.empty() ? nullptr : order.back();
}

void cocoa_utils_zoom(void* view) {
  if (auto* w = dynamic_cast<juce::ResizableWindow*>(top_of(view)))
    w->setFullScreen(!w->isFullScreen());
}

void cocoa_utils_miniaturizeall() {
  for (juce::Component* c : front_to_back())
    if (auto* w = dynamic_cast<juce::ResizableWindow*>(c)) w->setMinimised(true);
}

// Linux desktops keep no application windows menu, and no system bar to hide.
void cocoa_utils_updatewindowsmenu() {}
void cocoa_utils_showmenubar(long) {}

void cocoa_utils_hidecursor() {
  if (have_desktop()) juce::Desktop::getInstance().getMainMouseSource().hideCursor();
}

void cocoa_utils_showcursor() {
  if (have_desktop()) juce::Desktop::getInstance().getMainMouseSource().revealCursor();
}

// No native view objects exist on Linux.
void* cocoa_utils_new_autoreleased_nsview() { return nullptr; }
void cocoa_utils_retain(void*) {}
void cocoa_utils_release(void*) {}
void cocoa_utils_setproxyicon(void*, const char*) {}

long cocoa_utils_pasteboardchangenumber() {
  // The clipboard's text is compared with the last one seen: each change counts one.
  static long count = 0;
  static juce::String last;
  if (!have_desktop()) return count;
  const juce::String now = juce::SystemClipboard::getTextFromClipboard();
  if (now != last) {
    last = now;
    ++count;
  }
  return count;
}

// The panels are the toolkit's own components, never native dialogs.
void cocoa_utils_editmenustatus() { post("menu mode %d", 0); }
