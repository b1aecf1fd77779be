// What a patcher view drives: its patcher component (the toolkit component that draws and edits
// the patcher), the frame around it in a window (toolbars, tabs, find bar, drawer) and the window
// object that holds it. The view knows them only through the interfaces below, so that it is the
// same code whether the components are the real ones, recording doubles in tests, or missing (a
// program without the components makes views that have none and do nothing on screen).
//
// The components are made and deleted through the hooks of `ViewParts`; the window object is an
// object of the object system made by class name, and every window operation the view uses is a
// named hook whose default sends the window object the message of that name.
//
// Coordinates: "canvas" points are the patcher's own unzoomed doubles; component positions are
// integer pixels of a toolkit component; screen positions are integer pixels of the desktop.
#pragma once

#include <cstdint>

#include "graphics/types.h"
#include "kernel/runtime/types.h"
#include "kernel/services.h"

struct t_jbox;
struct t_jpatcher;
struct t_jpatchline;
struct t_patcherview;

namespace juce {
class Component;
}

// The notices a patcher component takes, by family: each name is the change a box or cord
// notice carries and the component operation it ends in (boxnotify_<name>, linenotify_<name>).
#define ZUB_BOXNOTIFY_OPERATIONS(X)                                                           \
  X(rect) X(hidden) X(canhilite) X(background) X(ignoreclick) X(newobject) X(free) X(redraw)  \
  X(redrawcontents) X(color) X(textmargins) X(grabfocus) X(zorder) X(outline) X(fontchanged)  \
  X(inletoutlet) X(presentation_rect) X(presentation) X(opaque) X(useimagebuffer)              \
  X(annotation) X(textchanged) X(textcolor) X(readonly) X(wordwrap) X(useellipsis)             \
  X(autoscroll) X(wantsreturn) X(wantstab) X(showcaption) X(hidecaption) X(editonclick)
#define ZUB_LINENOTIFY_OPERATIONS(X)                                                          \
  X(linechanged) X(color) X(hidden) X(newobject) X(free) X(addwiretap) X(removewiretap)       \
  X(pulsate) X(watchpoint_gotmessage)

namespace zub::ui {

class BoxLayerTable;
class FindComponent;

// The patcher component of one view.
class PatcherPart {
 public:
  virtual ~PatcherPart() = default;

  // The toolkit component itself, its content component (the one that holds the boxes), and the
  // viewed component of its viewport (the viewport's content).
  virtual juce::Component* component() = 0;
  virtual juce::Component* contentComponent() = 0;

  // Placement: the component's bounds in its parent, its screen bounds, the bounds of its
  // top-level component on the screen, and of its native window (false without one).
  virtual void setBounds(int x, int y, int width, int height) = 0;
  virtual void getBounds(int* x, int* y, int* width, int* height) = 0;
  virtual bool getScreenBounds(t_rect* r) = 0;
  virtual bool getTopLevelScreenBounds(t_rect* r) = 0;
  virtual void setTopLevelScreenBounds(const t_rect& r) = 0;
  virtual bool getPeerBounds(t_rect* r) = 0;
  virtual bool setPeerBounds(int x, int y, int width, int height) = 0;
  virtual bool isFullScreen() = 0;
  virtual void initBoundsAndVisibility() = 0;

  // The viewport: its scroll bars, its size and scroll-bar thickness, whether it may show each
  // scroll bar, the viewed component's size, the visible part of it (clipped by its parents, or
  // not) in its own coordinates, and scrolling to a position of it.
  virtual void setScrollBarsShown(bool vertical, bool horizontal) = 0;
  virtual bool hasViewport() = 0;
  virtual void getViewportSize(int* width, int* height) = 0;
  virtual int getScrollBarThickness() = 0;
  virtual bool canShowHorizontalScrollBar() = 0;
  virtual bool canShowVerticalScrollBar() = 0;
  virtual void getViewedSize(int* width, int* height) = 0;
  virtual void getVisibleArea(bool clipped, int* x, int* y, int* width, int* height) = 0;
  virtual void scrollViewportTo(int x, int y) = 0;

  // Between the viewed component's positions and canvas points.
  virtual void componentPositionToCanvas(int x, int y, double* cx, double* cy) = 0;
  virtual void canvasToComponentPosition(double cx, double cy, int* x, int* y) = 0;

  // Zoom: the factor (1.0 = 100 %), and zooming to one, anchored at a canvas point or not.
  virtual double getZoomFactor() = 0;
  virtual void ZoomTo(double zoom, bool anchored, t_pt anchor) = 0;

  // Selection: the selected boxes and cords as new object atoms (the caller frees them with
  // sysmem_freeptr when the count is above 0), and selecting exactly these.
  virtual void getSelectedBoxes(long* ac, atom** av) = 0;
  virtual void setSelectedBoxes(long ac, atom* av) = 0;
  virtual void getSelectedLines(long* ac, atom** av) = 0;
  virtual void setSelectedLines(long ac, atom* av) = 0;
  virtual bool isSelected(t_jbox* box) = 0;

  // Editing a box's text: the box being edited (null when none), and beginning to edit one.
  virtual t_jbox* getEditBox() = 0;
  virtual void beginEditBox(t_jbox* box, const char* text) = 0;

  // The component of a box in this view and the component it shows inside it (null for none).
  virtual juce::Component* boxComponentFromBox(t_jbox* box) = 0;
  virtual juce::Component* containedComponentOfBox(t_jbox* box) = 0;
  // The box's component takes the component to show inside it (owned from then on; null
  // removes the one it had), or gives it back without deleting it. Nothing without a component.
  virtual void setContainedComponentOfBox(t_jbox* box, juce::Component* c) = 0;
  virtual void forgetContainedComponentOfBox(t_jbox* box) = 0;
  // The progress display over the box's component, reading the double while it runs.
  virtual void startProgressOfBox(t_jbox* box, double* value) = 0;
  virtual void stopProgressOfBox(t_jbox* box) = 0;

  // Between screen pixels and canvas points.
  virtual void screenToCanvas(int x, int y, double* cx, double* cy) = 0;
  virtual void canvasToScreen(double cx, double cy, int* x, int* y) = 0;
  // Scrolling by canvas points: the point to the visible top-left, or the least scroll that
  // shows the rectangle; animated or at once.
  virtual void scrollViewportToCanvas(t_pt point, bool animate) = 0;
  virtual void scrollViewportToShow(const t_rect& r, bool animate) = 0;
  // Makes canvas (-x, -y) the visible top-left, the view's minimum span following.
  virtual void updateOffset(double x, double y) = 0;

  // Keyboard focus on the component or one of its children; a child added visible at the end
  // of the order; the native handle of the component's window (null without one); taking no
  // input while disabled.
  virtual bool hasFocus() = 0;
  virtual void addVisibleChild(juce::Component* c) = 0;
  virtual void* nativeHandle() = 0;
  virtual void disableUI(bool disabled) = 0;

  // The view of the nearest patcher component among the parents of this one, or null.
  virtual t_patcherview* enclosingView() = 0;

  // Repaints the content component.
  virtual void repaintContent() = 0;

  // Box components: the layers of a box's component in this view (null without one), and the
  // display scale factor of the view's window (1 without one).
  virtual BoxLayerTable* layersOfBox(t_jbox* box) {
    (void)box;
    return nullptr;
  }
  virtual double getDeviceScaleFactor() { return 1.0; }
  // Scrolls the least needed to show the selected boxes (at once). Nothing by default.
  virtual void scrollSelectionIntoView() {}

  // Notices of the patcher and of the view itself.
  virtual void patchernotify_rect(t_jpatcher* p) = 0;
  virtual void patchernotify_bgcolor(t_jpatcher* p) = 0;
  virtual void patchernotify_free(t_jpatcher* p) = 0;
  virtual void patchernotify_bglocked(t_jpatcher* p) = 0;
  virtual void patcherviewnotify_viewspan() = 0;
  virtual void patcherviewnotify_activate() = 0;
  virtual void patcherviewnotify_presentation() = 0;

  // Notices of boxes and cords.
#define ZUB_DECLARE_BOXNOTIFY(name) virtual void boxnotify_##name(t_jbox* b) = 0;
  ZUB_BOXNOTIFY_OPERATIONS(ZUB_DECLARE_BOXNOTIFY)
#undef ZUB_DECLARE_BOXNOTIFY
#define ZUB_DECLARE_LINENOTIFY(name) virtual void linenotify_##name(t_jpatchline* l) = 0;
  ZUB_LINENOTIFY_OPERATIONS(ZUB_DECLARE_LINENOTIFY)
#undef ZUB_DECLARE_LINENOTIFY
};

// The frame of a window view: the window's content around the patcher component.
class FramePart {
 public:
  virtual ~FramePart() = default;

  virtual juce::Component* component() = 0;
  virtual void setBounds(int x, int y, int width, int height) = 0;
  virtual bool getScreenBounds(t_rect* r) = 0;
  // The frame bounds that give the patcher component the bounds (x, y, width, height).
  virtual void getBoundsForPatcherComponentBounds(int x, int y, int width, int height, int* fx,
                                                  int* fy, int* fwidth, int* fheight) = 0;
  // The screen bounds of the tab component when the frame shows tabs (false without one).
  virtual bool getTabComponentScreenBounds(t_rect* r) = 0;
  // The rectangle to store on save, from the view's rectangle.
  virtual void adjustPatcherRectForSave(t_rect* r) = 0;
  virtual void updateTabs() = 0;
  virtual void toolbarChanged() = 0;
  // Mode 0 hidden, 1 shown, 2 dynamic.
  virtual void setToolbarMode(long mode, bool animate) = 0;
  virtual void updateObtrusiveErrors() = 0;
  virtual void updateToolbarTimers() = 0;
  virtual bool isFindVisible() = 0;
  // The find bar the frame holds (null when it has none), and showing or hiding it, with or
  // without its Select All button.
  virtual FindComponent* getFindComponent() { return nullptr; }
  virtual void setFindVisible(bool visible, bool selectAll) {
    (void)visible;
    (void)selectAll;
  }
  // Tabs: whether the frame shows them, the index of a view's tab (-1 when it has none), and
  // selecting a tab (telling the tab's view, or not).
  virtual bool hasTabs() { return false; }
  virtual int getTabIndexForView(t_patcherview* view) {
    (void)view;
    return -1;
  }
  virtual void setCurrentTabIndex(int index, bool notify) {
    (void)index;
    (void)notify;
  }
};

// The hooks that make the parts and reach the window objects. Each entry has its default (see
// viewparts.cpp); tests put recording doubles in.
struct ViewParts {
  // Makes the patcher component of a new view, and deletes it. Default: none is made.
  PatcherPart* (*patchercomponent_new)(t_jpatcher* p, t_patcherview* view);
  void (*patchercomponent_delete)(PatcherPart* part);
  // Makes the frame of a window view, and deletes it. Default: none is made.
  FramePart* (*frame_new)(t_patcherview* view);
  void (*frame_delete)(FramePart* frame);

  // The window object of a view: made with the class and creation atoms (the view first), and
  // freed. Defaults: `object_new_typed` in "nobox", `object_free`.
  object* (*window_new)(symbol* classname, long argc, atom* argv);
  void (*window_free)(object* window);
  // Whether the window object is a document window (the class "jwind"). Default: by class name.
  bool (*window_isdocument)(object* window);
  // The window's messages: "vis" (front), "invis" (closing), "getdefaultfocuscomponent" (the
  // component to focus, or null), "focusonvis", "setrect", "window" (typed), "imbed", "close",
  // "retain", "getassoc" (its root view), "getwind", and its attributes "commandtarget" and
  // "hasgrow". Defaults: the message or attribute of that name, where the window has it.
  void (*window_vis)(object* window, long front);
  void (*window_invis)(object* window, long closing);
  juce::Component* (*window_getdefaultfocuscomponent)(object* window);
  long (*window_focusonvis)(object* window);
  void (*window_setrect)(object* window, const t_rect* r);
  void (*window_window)(object* window, long argc, atom* argv);
  void (*window_imbed)(object* window);
  long (*window_close)(object* window);
  void (*window_retain)(object* window);
  object* (*window_getassoc)(object* window);
  object* (*window_getwind)(object* window);
  object* (*window_getcommandtarget)(object* window);
  void (*window_setcommandtarget)(object* window, object* target);
  long (*window_hasgrow)(object* window);

  // A toolkit component takes the keyboard focus. Default: nothing (no toolkit).
  void (*component_grabfocus)(juce::Component* c);

  // Boxes that show a patcher view inside them: whether the box shows one, whether it can show
  // its patcher in this view, and telling it that the visibility of views changed. Defaults: no,
  // no, nothing.
  long (*box_displays_containingview)(t_jbox* box);
  long (*box_can_display_containingview)(t_jbox* box, t_patcherview* view);
  void (*box_viewvisibilitychanged)(t_jbox* box);

  // The search of an open find bar, run by the view's find queue element, and the bar opened
  // for a view that became active while its window shows it. Defaults: nothing.
  void (*find_run)(t_patcherview* view);
  void (*find_open)(t_patcherview* view);
  // The usable area of the display that holds a screen point. Default: none (all zero).
  void (*display_rect_forpoint)(double x, double y, t_rect* r);
  // Defines a preference of the program (name, type, label, category) kept through the
  // accessors given (attribute getter and setter). Default: nothing (no preferences).
  void (*define_preference)(const char* name, const char* type, const char* label,
                            const char* category, method get, method set);
};

ViewParts& view_parts();

}  // namespace zub::ui

namespace zub {
ZUB_SERVICE_TABLE(ui::ViewParts)
}  // namespace zub
