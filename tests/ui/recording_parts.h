// Recording doubles of what a patcher view drives: a patcher component and a frame that log
// every operation the view calls on them ("part boxnotify_rect obj-1", "frame updateTabs") and
// answer from state the test sets, and a window object (nobox class "testholder") that logs the
// messages it gets ("window vis 1", "window setrect 10 20 300 200"). PartsGuard puts them into
// the view's hooks for a scope.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "graphics/types.h"
#include "kernel/runtime/types.h"
#include "tests/support/hook_guard.h"
#include "ui/patcherview/patcherview.h"
#include "ui/patcherview/viewparts.h"

namespace zub::test {

// Every call the doubles heard, in order.
std::vector<std::string>& parts_log();
// The entries of the log that begin with the text.
std::vector<std::string> parts_heard(const std::string& prefix);

class RecordingPatcherPart : public ui::PatcherPart {
 public:
  explicit RecordingPatcherPart(t_patcherview* view) : view(view) {}
  ~RecordingPatcherPart() override;

  juce::Component* component() override { return fake_component; }
  juce::Component* contentComponent() override { return nullptr; }
  void setBounds(int x, int y, int w, int h) override;
  void getBounds(int* x, int* y, int* w, int* h) override;
  bool getScreenBounds(t_rect* r) override;
  bool getTopLevelScreenBounds(t_rect* r) override;
  void setTopLevelScreenBounds(const t_rect& r) override;
  bool getPeerBounds(t_rect* r) override;
  bool setPeerBounds(int x, int y, int w, int h) override;
  bool isFullScreen() override { return fullscreen; }
  void initBoundsAndVisibility() override;
  void setScrollBarsShown(bool vertical, bool horizontal) override;
  bool hasViewport() override { return true; }
  void getViewportSize(int* w, int* h) override;
  int getScrollBarThickness() override { return scrollbar; }
  bool canShowHorizontalScrollBar() override { return hscroll; }
  bool canShowVerticalScrollBar() override { return vscroll; }
  void getViewedSize(int* w, int* h) override;
  void getVisibleArea(bool clipped, int* x, int* y, int* w, int* h) override;
  void scrollViewportTo(int x, int y) override;
  void componentPositionToCanvas(int x, int y, double* cx, double* cy) override;
  void canvasToComponentPosition(double cx, double cy, int* x, int* y) override;
  double getZoomFactor() override { return zoom; }
  void ZoomTo(double z, bool anchored, t_pt anchor) override;
  void getSelectedBoxes(long* ac, atom** av) override;
  void setSelectedBoxes(long ac, atom* av) override;
  void getSelectedLines(long* ac, atom** av) override;
  void setSelectedLines(long ac, atom* av) override;
  bool isSelected(t_jbox* box) override;
  t_jbox* getEditBox() override { return editbox; }
  void beginEditBox(t_jbox* box, const char* text) override;
  juce::Component* boxComponentFromBox(t_jbox*) override { return nullptr; }
  juce::Component* containedComponentOfBox(t_jbox*) override { return nullptr; }
  void setContainedComponentOfBox(t_jbox* box, juce::Component* c) override;
  void forgetContainedComponentOfBox(t_jbox* box) override;
  void startProgressOfBox(t_jbox* box, double* value) override;
  void stopProgressOfBox(t_jbox* box) override;
  void screenToCanvas(int x, int y, double* cx, double* cy) override;
  void canvasToScreen(double cx, double cy, int* x, int* y) override;
  void scrollViewportToCanvas(t_pt point, bool animate) override;
  void scrollViewportToShow(const t_rect& r, bool animate) override;
  void updateOffset(double x, double y) override;
  bool hasFocus() override { return focused; }
  void addVisibleChild(juce::Component* c) override;
  void* nativeHandle() override { return native; }
  void disableUI(bool disabled) override;
  t_patcherview* enclosingView() override { return enclosing; }
  ui::BoxLayerTable* layersOfBox(t_jbox* b) override { return layers_of ? layers_of(b) : nullptr; }
  double getDeviceScaleFactor() override { return scale; }
  void repaintContent() override;
  void patchernotify_rect(t_jpatcher*) override;
  void patchernotify_bgcolor(t_jpatcher*) override;
  void patchernotify_free(t_jpatcher*) override;
  void patchernotify_bglocked(t_jpatcher*) override;
  void patcherviewnotify_viewspan() override;
  void patcherviewnotify_activate() override;
  void patcherviewnotify_presentation() override;
#define ZUB_RECORD_BOXNOTIFY(name) void boxnotify_##name(t_jbox* b) override;
  ZUB_BOXNOTIFY_OPERATIONS(ZUB_RECORD_BOXNOTIFY)
#undef ZUB_RECORD_BOXNOTIFY
#define ZUB_RECORD_LINENOTIFY(name) void linenotify_##name(t_jpatchline* l) override;
  ZUB_LINENOTIFY_OPERATIONS(ZUB_RECORD_LINENOTIFY)
#undef ZUB_RECORD_LINENOTIFY

  t_patcherview* view;
  int bx = 0, by = 0, bw = 0, bh = 0;  // bounds in the parent
  t_rect screen{0, 0, 0, 0};         // screen bounds
  t_rect toplevel{0, 0, 0, 0};
  bool has_peer = false;
  t_rect peer{0, 0, 0, 0};
  bool fullscreen = false;
  int viewport_w = 400, viewport_h = 300;
  int viewed_w = 400, viewed_h = 300;
  int visible_x = 0, visible_y = 0;
  int scrollbar = 10;
  bool hscroll = true, vscroll = true;
  double zoom = 1.0;
  std::vector<atom> selected;
  t_jbox* editbox = nullptr;
  t_patcherview* enclosing = nullptr;
  juce::Component* fake_component = nullptr;
  bool focused = false;    // "hasfocus"
  void* native = nullptr;  // the peer's native handle
  // The layers of a box's component (none when unset) and the display scale.
  std::function<ui::BoxLayerTable*(t_jbox*)> layers_of;
  double scale = 1.0;
};

class RecordingFramePart : public ui::FramePart {
 public:
  ~RecordingFramePart() override;
  juce::Component* component() override { return nullptr; }
  void setBounds(int x, int y, int w, int h) override;
  bool getScreenBounds(t_rect*) override { return false; }
  void getBoundsForPatcherComponentBounds(int x, int y, int w, int h, int* fx, int* fy, int* fw,
                                          int* fh) override;
  bool getTabComponentScreenBounds(t_rect*) override { return false; }
  void adjustPatcherRectForSave(t_rect*) override {}
  void updateTabs() override;
  void toolbarChanged() override;
  void setToolbarMode(long mode, bool animate) override;
  void updateObtrusiveErrors() override;
  void updateToolbarTimers() override;
  bool isFindVisible() override { return find_visible; }

  bool find_visible = false;
};

// The window double. `assoc` is the view it answers "getassoc" with (null: none).
struct t_testholder {
  object ob;
  void* obex;
  object* commandtarget;
  object* assoc;
  char hasgrow;
  char focusonvis;
  symbol* asked;  // the class the view asked for
  void* syswind;  // its "getsyswind" answer
};

// The doubles of the view, the frame and the window while it lives; every view made meanwhile
// gets them (a window only when the class asked for is not the empty symbol).
class PartsGuard {
 public:
  PartsGuard();
  ~PartsGuard();
  PartsGuard(const PartsGuard&) = delete;
  PartsGuard& operator=(const PartsGuard&) = delete;

 private:
  ui::ViewParts saved_;
};

RecordingPatcherPart* recorded_part(t_patcherview* v);
RecordingFramePart* recorded_frame(t_patcherview* v);
t_testholder* recorded_window(t_patcherview* v);

// The id of a box ("obj-3"), or "?".
std::string box_id(const void* box);

}  // namespace zub::test
