// A patcher component that does nothing, for timing the view's own work: every operation
// answers at once, the way the cheapest real component could.
#pragma once

#include "kernel/system/sysmem.h"
#include "ui/patcherview/viewparts.h"

namespace zub::bench {

// Stands in for a real patcher component so that time spent in the view is not mixed with time
// spent in the component. Queries give fixed empty answers, setters drop their arguments, and box
// and line notices do no more than raise one counter. It keeps no bounds, selection or zoom, so a
// value that was set cannot be read back.
class QuietPart : public ui::PatcherPart {
 public:
  // There is no toolkit component behind this part, so code that uses it has to cope with null
  // here and from the other component lookups below.
  juce::Component* component() override { return nullptr; }
  juce::Component* contentComponent() override { return nullptr; }
  void setBounds(int, int, int, int) override {}
  // Outputs are written even though there is nothing to report, so a caller does not go on with
  // uninitialised numbers.
  void getBounds(int* x, int* y, int* w, int* h) override { *x = *y = *w = *h = 0; }
  // The rectangle is left untouched when the answer is false, so its contents mean nothing unless
  // the caller filled them first.
  bool getScreenBounds(t_rect*) override { return false; }
  bool getTopLevelScreenBounds(t_rect*) override { return false; }
  void setTopLevelScreenBounds(const t_rect&) override {}
  bool getPeerBounds(t_rect*) override { return false; }
  bool setPeerBounds(int, int, int, int) override { return false; }
  bool isFullScreen() override { return false; }
  void initBoundsAndVisibility() override {}
  void setScrollBarsShown(bool, bool) override {}
  bool hasViewport() override { return false; }
  void getViewportSize(int* w, int* h) override { *w = *h = 0; }
  int getScrollBarThickness() override { return 0; }
  bool canShowHorizontalScrollBar() override { return false; }
  bool canShowVerticalScrollBar() override { return false; }
  void getViewedSize(int* w, int* h) override { *w = *h = 0; }
  void getVisibleArea(bool, int* x, int* y, int* w, int* h) override { *x = *y = *w = *h = 0; }
  void scrollViewportTo(int, int) override {}
  // Each position maps to 0, 0 whatever the input, so converting to the canvas and back does not
  // return the starting point.
  void componentPositionToCanvas(int, int, double* cx, double* cy) override { *cx = *cy = 0; }
  void canvasToComponentPosition(double, double, int* x, int* y) override { *x = *y = 0; }
  // 1.0 and not 0, so that scaling or dividing by the zoom leaves a value as it is. ZoomTo does
  // not change it.
  double getZoomFactor() override { return 1.0; }
  void ZoomTo(double, bool, t_pt) override {}
  // An empty selection is a zero count with a null array; nothing is allocated, so there is
  // nothing to release.
  void getSelectedBoxes(long* ac, atom** av) override {
    *ac = 0;
    *av = nullptr;
  }
  void setSelectedBoxes(long, atom*) override {}
  void getSelectedLines(long* ac, atom** av) override {
    *ac = 0;
    *av = nullptr;
  }
  void setSelectedLines(long, atom*) override {}
  bool isSelected(t_jbox*) override { return false; }
  t_jbox* getEditBox() override { return nullptr; }
  void beginEditBox(t_jbox*, const char*) override {}
  juce::Component* boxComponentFromBox(t_jbox*) override { return nullptr; }
  juce::Component* containedComponentOfBox(t_jbox*) override { return nullptr; }
  void setContainedComponentOfBox(t_jbox*, juce::Component*) override {}
  void forgetContainedComponentOfBox(t_jbox*) override {}
  void startProgressOfBox(t_jbox*, double*) override {}
  void stopProgressOfBox(t_jbox*) override {}
  void screenToCanvas(int, int, double* cx, double* cy) override { *cx = *cy = 0; }
  void canvasToScreen(double, double, int* x, int* y) override { *x = *y = 0; }
  void scrollViewportToCanvas(t_pt, bool) override {}
  void scrollViewportToShow(const t_rect&, bool) override {}
  void updateOffset(double, double) override {}
  bool hasFocus() override { return false; }
  void addVisibleChild(juce::Component*) override {}
  void* nativeHandle() override { return nullptr; }
  void disableUI(bool) override {}
  t_patcherview* enclosingView() override { return nullptr; }
  void repaintContent() override {}
  void patchernotify_rect(t_jpatcher*) override {}
  void patchernotify_bgcolor(t_jpatcher*) override {}
  void patchernotify_free(t_jpatcher*) override {}
  void patchernotify_bglocked(t_jpatcher*) override {}
  void patcherviewnotify_viewspan() override {}
  void patcherviewnotify_activate() override {}
  void patcherviewnotify_presentation() override {}
// Expanded once for each name in the operation list, so an operation added to that list gets its
// counting override without an edit here. Box and line notices share one total: three of the first
// and two of the second leave heard at 5. The patcher and view notices above are not counted.
#define ZUB_QUIET_BOXNOTIFY(name) \
  void boxnotify_##name(t_jbox*) override { ++heard; }
  ZUB_BOXNOTIFY_OPERATIONS(ZUB_QUIET_BOXNOTIFY)
#undef ZUB_QUIET_BOXNOTIFY
#define ZUB_QUIET_LINENOTIFY(name) \
  void linenotify_##name(t_jpatchline*) override { ++heard; }
  ZUB_LINENOTIFY_OPERATIONS(ZUB_QUIET_LINENOTIFY)
#undef ZUB_QUIET_LINENOTIFY

  long heard = 0;
};

}  // namespace zub::bench
