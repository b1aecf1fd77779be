// The toolkit's window events reported as event contexts, and the process-wide rendering
// switches the graphics settings write.
//
// JUCE's X11 peer has no hook around the events it dispatches, so Zub's window components (the
// document window, the patcher component and its canvas, the box components) open an
// `EventContextScope` at the top of each of their mouse, wheel, key, paint, focus and move
// handlers. Scopes nest: only the outermost one of a handler chain tells the listeners, so an
// event handled by a window and then by a child inside it is one context. The parameter told
// with an event is the one the program set on the event's top-level window.
//
#pragma once

#include <vector>

namespace juce {
class Component;
class Graphics;
}  // namespace juce

namespace zub::ui {


class EventContextListener {
 public:
  // The kind of window event.
  enum EventContextType {
    mouse = 0,     // mouse and mouse-wheel events
    keyboard = 1,  // key presses, key up or down, modifier changes
    command = 2,   // never sent by the windows
    paint = 3,     // painting of a window
    window = 4,    // brought to front, moved, resized, focus, activation
  };

  virtual ~EventContextListener() = default;
  virtual void eventContextBegin(int type, void* parameter) = 0;
  virtual void eventContextEnd() = 0;
};

// What the toolkit's `juce::Desktop` gains: the listener list and the switches. One per process.
class DesktopAdditions {
 public:
  static DesktopAdditions& getInstance();

  // Adds the listener unless it is null or already listed.
  void addEventContextListener(EventContextListener* listener);
  void removeEventContextListener(EventContextListener* listener);
  // Tell every listener, from the last added to the first. A listener removed while the others
  // are told (a view freed inside an event) is skipped.
  void notifyBeginEventContext(int type, void* parameter);
  void notifyEndEventContext();
  int getNumEventContextListeners() const { return int(listeners_.size()); }

  // The parameter passed with every event of a top-level window (null until set).
  static void setEventContextParameter(juce::Component& topLevel, void* parameter);
  static void* getEventContextParameter(const juce::Component& topLevel);

  // Switches. They are the drawing layer's settings (the jgraphics_set... functions write the
  // same ones): one truth for both. Text rendering, the subpixel height, coalescing and the
  // refresh period are kept and reported only: the X11 renderer has nothing they could change.
  bool getNativeTextRendering() const;
  void setNativeTextRendering(bool on);
  bool getEnableNativeTextRenderingToTransparentImages() const { return true; }
  float getMaximumCharacterHeightForSubpixelAntialiasing() const;
  void setMaximumCharacterHeightForSubpixelAntialiasing(float h);
  bool isActiveWindowLocked() const { return activeWindowLocked_; }
  void setActiveWindowLocked(bool on) { activeWindowLocked_ = on; }
  // Set while a native context menu is open; kept (the toolkit's own popups are modal).
  bool getInsideNativePopupMenu() const { return insideNativePopupMenu_; }
  void setInsideNativePopupMenu(bool on) { insideNativePopupMenu_ = on; }
  float getScrollMultiplier() const;
  void setScrollMultiplier(float m);
  double getWindowRefreshPeriod() const;
  void setWindowRefreshPeriod(double ms);
  // After each paint of a document window its painted area is filled with a random
  // translucent colour.
  bool getDebugRepaints() const;
  void setDebugRepaints(bool on);
  bool getCoalesceRepaintRectangles() const;
  void setCoalesceRepaintRectangles(bool on);
  bool getTriggerRepaintsFromMainThread() const;
  void setTriggerRepaintsFromMainThread(bool on);

  // Repaints the component: at once on the main thread, else through the message queue (the
  // toolkit's dirty lists are the main thread's).
  static void repaintFromAnyThread(juce::Component* c);
  // The debug-repaint fill of a window's painted area, when the switch is on.
  void paintDebugRepaint(juce::Graphics& g) const;

 private:
  DesktopAdditions() = default;
  std::vector<EventContextListener*> listeners_;
  bool activeWindowLocked_ = false;
  bool insideNativePopupMenu_ = false;
};

// Brackets one window event: the outermost scope of the thread tells the listeners at its
// start and at its end; inner ones do nothing. The component is the one handling the event
// (its top-level window gives the parameter); null gives a null parameter.
class EventContextScope {
 public:
  EventContextScope(int type, const juce::Component* handler);
  ~EventContextScope();
  EventContextScope(const EventContextScope&) = delete;
  EventContextScope& operator=(const EventContextScope&) = delete;

  // How many scopes are open right now (0 between events).
  static int depth();

 private:
  bool outermost_;
};

// The paint of a window spans its own paint and its children's: the window opens the context
// in paint and closes it in paintOverChildren.
class PaintEventContext {
 public:
  void begin(const juce::Component* window);
  void end();
  ~PaintEventContext() { end(); }

 private:
  bool open_ = false;
  bool outermost_ = false;
};

}  // namespace zub::ui
