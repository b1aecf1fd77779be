// The patcher component: the editing surface of one view of a patcher. It owns the scrolling
// viewport, the canvas with its six layers, one box component per box (found through a hash
// table, never by scanning), the two selections and the zoom controller. The view object
// (ui/patcherview) reaches it through the PatcherPart interface; box components reach it
// through BoxHost.
//
// Geometry: canvas points are the patcher's own doubles; world points are integer pixels inside
// the world component (canvas (0, 0) at world (32768, 32768) at zoom 1); content positions are
// pixels of the canvas component the viewport scrolls.
//
// Main thread only: every handler asserts it.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

#include "ui/boxcomponent/boxcomponent.h"
#include "ui/patchercomponent/canvas.h"
#include "ui/patchercomponent/listeners.h"
#include "ui/patchercomponent/overlays.h"
#include "ui/patchercomponent/selection.h"
#include "ui/patcherview/viewparts.h"
#include "ui/patcherview/zoom.h"
#include "ui/popups/dragrecipient.h"

struct qelem;

namespace zub::ui {

class BoxScalingComponent;
class PatchlineComponent;
class SizingSnapper;

// The selection summary the view's menu enabling reads (menu_selectioninfo).
struct t_pvselinfo {
  int32_t boxes, lines, hiddenBoxes, hiddenLines, clickableBoxes, settableIgnoreClickBoxes,
      backgroundBoxes, colouredBoxes, infoBoxes, fixWidthBoxes, patcherBoxes, presentationBoxes,
      tappedLines, tapFlag1Lines, tapFlag2Lines, flaggedTapLines, sameClass, editing, bentLines,
      disabledLines;
};

class PatcherComponent : public juce::Component,
                         public DragRecipient,
                         public juce::TextDragAndDropTarget,
                         public juce::DragAndDropContainer,
                         public PatcherPart,
                         public BoxHost {
 public:
  // Milliseconds of a box fade and of an animated scroll.
  static int s_boxfadetime;
  static constexpr int s_scrollanimatetime = 200;

  PatcherComponent(t_jpatcher* patcher, t_patcherview* view);
  ~PatcherComponent() override;

  using juce::Component::getBounds;
  using juce::Component::getScreenBounds;
  using juce::Component::setBounds;
  using juce::Component::mouseWheelMove;

  // ---- PatcherPart ----
  juce::Component* component() override { return this; }
  juce::Component* contentComponent() override;
  void setBounds(int x, int y, int width, int height) override;
  void getBounds(int* x, int* y, int* width, int* height) override;
  bool getScreenBounds(t_rect* r) override;
  bool getTopLevelScreenBounds(t_rect* r) override;
  void setTopLevelScreenBounds(const t_rect& r) override;
  bool getPeerBounds(t_rect* r) override;
  bool setPeerBounds(int x, int y, int width, int height) override;
  bool isFullScreen() override;
  void initBoundsAndVisibility() override;
  void setScrollBarsShown(bool vertical, bool horizontal) override;
  bool hasViewport() override { return viewport_ != nullptr; }
  void getViewportSize(int* width, int* height) override;
  int getScrollBarThickness() override;
  bool canShowHorizontalScrollBar() override;
  bool canShowVerticalScrollBar() override;
  void getViewedSize(int* width, int* height) override;
  void getVisibleArea(bool clipped, int* x, int* y, int* width, int* height) override;
  void scrollViewportTo(int x, int y) override;
  void componentPositionToCanvas(int x, int y, double* cx, double* cy) override;
  void canvasToComponentPosition(double cx, double cy, int* x, int* y) override;
  double getZoomFactor() override { return zoom_->getZoom(); }
  void ZoomTo(double zoom, bool anchored, t_pt anchor) override;
  void getSelectedBoxes(long* ac, atom** av) override;
  void setSelectedBoxes(long ac, atom* av) override;
  void getSelectedLines(long* ac, atom** av) override;
  void setSelectedLines(long ac, atom* av) override;
  bool isSelected(t_jbox* box) override;
  t_jbox* getEditBox() override;
  void beginEditBox(t_jbox* box, const char* text) override;
  juce::Component* boxComponentFromBox(t_jbox* box) override;
  juce::Component* containedComponentOfBox(t_jbox* box) override;
  void setContainedComponentOfBox(t_jbox* box, juce::Component* c) override;
  void forgetContainedComponentOfBox(t_jbox* box) override;
  void startProgressOfBox(t_jbox* box, double* value) override;
  void stopProgressOfBox(t_jbox* box) override;
  bool hasFocus() override { return hasKeyboardFocus(true); }
  void addVisibleChild(juce::Component* c) override;
  void* nativeHandle() override;
  void disableUI(bool disabled) override { setEnabled(!disabled); }
  t_patcherview* enclosingView() override;
  void repaintContent() override;
  BoxLayerTable* layersOfBox(t_jbox* box) override;
  double getDeviceScaleFactor() override;
  void scrollSelectionIntoView() override { scrollSelectedObjectsIntoView(false); }
  void patchernotify_rect(t_jpatcher* p) override;
  void patchernotify_bgcolor(t_jpatcher* p) override;
  void patchernotify_free(t_jpatcher* p) override;
  void patchernotify_bglocked(t_jpatcher* p) override;
  void patcherviewnotify_viewspan() override;
  void patcherviewnotify_activate() override;
  void patcherviewnotify_presentation() override;
#define ZUB_PC_BOXNOTIFY(name) void boxnotify_##name(t_jbox* b) override;
  ZUB_BOXNOTIFY_OPERATIONS(ZUB_PC_BOXNOTIFY)
#undef ZUB_PC_BOXNOTIFY
#define ZUB_PC_LINENOTIFY(name) void linenotify_##name(t_jpatchline* l) override;
  ZUB_LINENOTIFY_OPERATIONS(ZUB_PC_LINENOTIFY)
#undef ZUB_PC_LINENOTIFY

  // ---- BoxHost ----
  t_patcherview* getView() override { return view_; }
  t_jpatcher* getPatcher() override { return patcher_; }
  ZoomController* getZoomController() override { return zoom_.get(); }
  juce::Component* getHostComponent() override { return this; }
  bool isLocked() override { return getLocked(); }
  bool isPresentation() override { return getPresentation(); }
  bool isHiddenForView(t_jbox* box) override { return hiddenForView(box); }
  bool hasOwner() override;
  bool isConnecting() override { return !pendingLines_.empty(); }
  bool isMovingBoxes() override { return movingBoxes_; }
  bool getUnlockedInteraction() override;
  void setUnlockedInteraction(bool on) override;
  BoxComponent* getCurrentUseBox() override { return currentUseBox_.getComponent(); }
  void setCurrentUseBox(BoxComponent* box) override { currentUseBox_ = box; }
  BoxComponent* getCurrentEditBox() override { return currentEditBox_; }
  // The box whose text is edited: the previous one repaints its frame; the view's clients hear
  // "attr_modified" of "editbox".
  void setCurrentEditBox(BoxComponent* box) override;
  void clearSelection() override;
  bool mouseDown(const juce::MouseEvent& e, BoxComponent* box, long hit, long hitIndex,
                 bool fromBox) override;
  bool mouseDrag(const juce::MouseEvent& e, BoxComponent* box) override;
  bool mouseUp(const juce::MouseEvent& e, BoxComponent* box) override;
  bool mouseMove(const juce::MouseEvent& e, BoxComponent* box) override;
  bool mouseEnter(const juce::MouseEvent& e, BoxComponent* box) override;
  bool mouseExit(const juce::MouseEvent& e, BoxComponent* box) override;
  bool mouseDoubleClick(const juce::MouseEvent& e, BoxComponent* box) override;
  bool mouseWheelMove(const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel,
                      BoxComponent* box) override;
  bool keyPressed(const juce::KeyPress& key, BoxComponent* box) override;
  bool sendKeyMessageToObject(const juce::KeyPress& key, BoxComponent* box, bool keyUp) override;
  bool focusGained(juce::Component::FocusChangeType cause, BoxComponent* box) override;
  bool formatPaletteTargets(t_jbox* box) override;
  bool selectOnlyBox(t_jbox* box) override;
  bool keyPressedFromContent(const juce::KeyPress& key) override;

  // ---- Editing by keys and the edit menu (keys.cpp) ----
  // Ends the current edit; the component that shows the box now (the commit may replace the
  // box), or null.
  BoxComponent* endEditBox();
  void setEditBoxHighlightedRegion(long start, long end);
  void setEditBoxCaretPosition(long position);
  // From the focused component upwards, the first box component, when it is one of this view.
  BoxComponent* getFocusedChildBoxComponent();
  // Removes the selected boxes and cords: one "delete" transaction when both are selected.
  void deleteSelection();
  void menu_cut();
  void menu_copy(bool compressed);
  void menu_paste(bool atMouse);
  void menu_clear();
  // Duplicates the selected boxes; a second duplicate after moving the first copy repeats
  // that displacement.
  void menu_dup();
  void menu_reference();
  // Fills the summary from one pass over the selected cords and one over the selected boxes.
  void menu_selectioninfo(t_pvselinfo* info);
  // Selects every box and cord shown (the whole text while a box is edited).
  void menu_selectall();
  void selectAllInView();
  // Told by the selection sets after every change ("box" or "patchline").
  void notifySelectionChanged(symbol* type);
  // ---- Editing overlays (overlays.cpp) ----
  // A tint over the canvas rectangle grown by 4; it fades out by itself (after 2500 ms for a
  // highlight, 1000 ms otherwise) unless persistent. The answer becomes null once it is gone.
  juce::Component::SafePointer<TingeComponent> tinge(const t_rect& r, juce::Colour colour,
                                                     bool hilite, bool persistent);
  // The pulsing mark where the palette will place an object (canvas units); one at a time.
  void showTarget(int x, int y);
  void hideTarget();
  // A disabled patcher takes no clicks: a screen covers it.
  void setPatcherDisabled(bool disabled);
  bool isPatcherDisabled() const { return disableScreen_ != nullptr; }
  // The end handles of the selected cords, made anew when the cord selection changes.
  const std::vector<std::unique_ptr<PatchlineHandleComponent>>& patchlineHandles() const {
    return patchlineHandles_;
  }
  void rebuildPatchlineHandles();

  // The arrow keys' move of the selected boxes: one "move" transaction.
  void keysNudgeSelectedBoxes(double dx, double dy);
  // Abandons a connection under way, removing its unfinished cords.
  void abandonConnection() { abandonPendingLine(true); }

  // ---- State and parts ----
  bool getLocked();
  bool getPresentation();
  PatcherViewport* getViewport() const { return viewport_; }
  PatcherContentComponent* getContent() const { return content_; }
  juce::Component* getWorldComponent() const { return world_; }
  PatcherLayerComponent* getBoxLayer() const { return boxLayer_; }
  PatcherLayerComponent* getBackgroundLayer() const { return backgroundLayer_; }
  PatcherLayerComponent* getPatchlineLayer() const { return patchlineLayer_; }
  PatcherLayerComponent* getOverlayLayer() const { return overlayLayer_; }
  PatcherLayerComponent* getPatchingOverlayLayer() const { return patchingOverlayLayer_; }
  PatcherLayerComponent* getPresentationOverlayLayer() const { return presentationOverlayLayer_; }
  BoxComponent* boxComponentOf(t_jbox* box) const;
  PatchlineComponent* patchlineComponentOf(t_jpatchline* line) const;
  const std::vector<PatchlineComponent*>& patchlineComponents() const {
    return patchlineComponents_;
  }
  const std::vector<BoxComponent*>& boxComponents() const { return boxComponents_; }
  SelectedComponentSet& selectedBoxSet() { return selectedBoxes_; }
  SelectedComponentSet& selectedLineSet() { return selectedLines_; }
  juce::Colour getCurrentBackgroundColour();
  bool isDragAndDropActive() const { return dragAndDropActive_; }
  void setDragAndDropActive(bool active);
  bool isRubberBandActive() const { return rubberBandActive_; }
  juce::Rectangle<int> getRubberBand() const { return dragRect_; }

  // ---- Geometry ----
  void resized() override;
  // Recomputes the content size and the world's place so that the boxes, the component, the
  // visible area and the view's "minimumviewspan" are all covered; the visible canvas point at
  // the top-left stays where it is.
  void doUpdateBounds();
  // Queues doUpdateBounds for the next pass of the main loop (once, however often asked).
  void queueUpdateBounds();
  bool boundsUpdateQueued() const { return boundsQueued_; }
  void setBoundsUpdateSuspended(bool on) { boundsUpdateSuspended_ = on; }
  long boundsUpdateCount() const { return boundsUpdates_; }
  // Makes canvas (-x, -y) the visible top-left.
  void updateOffset(double x, double y) override;
  // The visible top-left goes to the canvas point; with animate over s_scrollanimatetime.
  void scrollViewportToCanvas(t_pt point, bool animate) override;
  // Scrolls the least needed to show the canvas rectangle.
  void scrollViewportToShow(const t_rect& r, bool animate) override;
  // The visible canvas rectangle, as doUpdateBounds sees it.
  t_rect visibleCanvasRect();
  void worldToCanvas(int x, int y, double* cx, double* cy);
  void canvasToWorld(double cx, double cy, int* x, int* y);
  void componentPositionToCanvas(juce::Component* c, int x, int y, double* cx, double* cy);
  void canvasToComponentPosition(juce::Component* c, double cx, double cy, int* x, int* y);
  void screenToCanvas(int x, int y, double* cx, double* cy) override;
  void canvasToScreen(double cx, double cy, int* x, int* y) override;

  // ---- Visibility ----
  // Brings every component in line with the view's state (locked, presentation). `fresh`:
  // the components were all made in the present state, so only those whose visibility
  // disagrees with it are redone (the first pass after the view's first build).
  void updateVisibilityOfContent(bool animate, bool updateBounds, bool fresh = false);
  void freeCachedImages();
  void visibilityChanged() override;
  void parentHierarchyChanged() override;

  // ---- Hidden sets (atoms from sysmem_newptr, freed by the caller) ----
  long getHiddenBoxes(long* ac, atom** av);
  long setHiddenBoxes(long ac, atom* av);
  long getHiddenLines(long* ac, atom** av);
  long setHiddenLines(long ac, atom* av);

  // A picture of the canvas (of its rectangle, when r has an area), with the selection only
  // when asked, and without fades when asked. This view's components are hidden for it; the
  // model is left alone.
  juce::Image createPatcherSnapshot(const t_rect* r, bool selectedOnly, bool noFade);

  // ---- Editing gestures (gestures.cpp, cords.cpp, movesize.cpp) ----
  // Background handlers of the toolkit. Double clicks are told apart at release.
  void mouseDown(const juce::MouseEvent& e) override;
  void mouseDrag(const juce::MouseEvent& e) override;
  void mouseUp(const juce::MouseEvent& e) override;
  void mouseMove(const juce::MouseEvent& e) override;
  void mouseEnter(const juce::MouseEvent& e) override;
  void mouseExit(const juce::MouseEvent& e) override;
  void mouseDoubleClick(const juce::MouseEvent& e) override;
  bool isMouseDownInGesture() const { return mouseIsDown_; }
  juce::Component* lastMouseDownComponent() const { return lastMouseDown_.getComponent(); }
  // Rubber band: selects the eligible boxes (and cords) crossing the rectangle of world pixels,
  // or all of them without one; with toggle, those whose crossing differs from their mark at
  // the band's start.
  void selectWithin(bool doBoxes, bool doLines, const juce::Rectangle<int>* worldRect,
                    bool toggle);
  // Scrolls the viewport while a drag runs beyond its visible area; the step of each axis is
  // its overshoot / 5, at most 100 either way.
  void handleDragAutoScroll(const juce::MouseEvent& e);
  static int autoScrollStep(int overshoot);
  // Places a new empty object box at the event's canvas point (on the grid when it snaps).
  void showObjectPalette(const juce::MouseEvent& e);
  bool canSizeOpenRect(const juce::MouseEvent& e, bool* width, bool* height, bool* deviceWidth);
  PatcherComponent* getTopLevelPatcherComponent();
  bool gestureTransactionOpen() const { return gestureTransactionOpen_; }
  // Tells every listener, last first (ZUB_PC_TELL of gesturesupport.h).
  template <class F>
  void tellListeners(F&& f) {
    for (size_t i = listeners_.size(); i-- > 0;)
      if (i < listeners_.size() && listeners_[i]) f(*listeners_[i]);
  }
  // Adds a listener (owned; it goes with the component).
  void addListener(std::unique_ptr<PatcherComponentListener> l) {
    if (l) listeners_.push_back(std::move(l));
  }

  // Hover state: what the pointer is over (hit 0 nothing, 1 box, 2 inlet, 3 outlet, 4 grow
  // handle, 5 cord, 6 cord in a locked view) and its inlet, outlet or segment number.
  void updateMouseNearParameters(long hit, juce::Component* c, long index);
  juce::Component* getMouseNearComponent() const { return mouseNear_.getComponent(); }
  long getMouseNearHit() const { return mouseNearHit_; }
  long getMouseNearIndex() const { return mouseNearIndex_; }
  void addMousePositionToHistory(const juce::MouseEvent& e);
  // The line of the pointer's recent travel: from the newest point 200 units on, away from the
  // oldest; false with less than 4 units of travel.
  bool getMouseDragLine(juce::Line<double>* line) const;

  // ---- Connecting cords (cords.cpp) ----
  t_jpatchline* startConnecting(t_jbox* box, long index, bool fromOutlet);
  void updatePendingLinesEndpoint(juce::Point<int> world);
  void updateHighlightedInletOrOutlet(double px, double py);
  void finishPendingLine(const juce::MouseEvent& e);
  void abandonPendingLine(bool immediately);
  bool connectionUnderWay() const { return !pendingLines_.empty(); }
  bool isConnectLatched() const { return connectLatched_; }
  bool isSegmentedConnect() const { return segmentedConnect_; }
  const std::vector<t_jpatchline*>& pendingLines() const { return pendingLines_; }
  // Starts dragging the end of the selected cords that meet `line` at its source end (or at
  // its destination end): they are reconnected, or duplicated with `duplicate`.
  void beginHandleDrag(PatchlineComponent* line, bool sourceEnd, bool duplicate,
                       const juce::MouseEvent& e);
  void handleClickOnPatchline(const juce::MouseEvent& e, PatchlineComponent* c, long segment);
  void handleDragPatchline(const juce::MouseEvent& e);
  PatchlineComponent* getPatchLineForMouseEvent(const juce::MouseEvent& e, long* segment);

  // ---- Moving and sizing boxes (movesize.cpp) ----
  // Offsets are canvas units from the gesture's start. fromMouse: the gesture is the pointer's
  // (snapping corrects it); false for the arrow keys.
  void beginMoveBoxes(long count, atom* boxes, const char* verb, bool fromMouse);
  void beginMoveSelectedBoxes(bool fromMouse);
  void moveBoxes(double dx, double dy);
  void endMoveBoxes();
  void beginSizeBoxes(long count, atom* boxes, bool fromMouse, long mode);
  void beginSizeSelectedBoxes(bool fromMouse, long mode);
  void sizeBoxes(double dx, double dy);
  void endSizeBoxes();
  bool isSizingBoxes() const { return sizingBoxes_; }
  long getSizingMode() const { return sizingMode_; }
  // The boxes moved or sized as object atoms: *count 0 allocates (the caller frees); -1 for a
  // null argument or a given array too small.
  long getCurrentBoxes(long* count, atom** atoms);
  const std::vector<BoxComponent*>& currentBoxes() const { return currentBoxes_; }
  void scrollSelectedObjectsIntoView(bool animate);
  // The scale command: lays the scaling frame over the selected boxes, or takes it away when
  // it is there (boxscaling.cpp).
  void menu_scale();
  BoxScalingComponent* getBoxScalingComponent() const { return boxScaling_.get(); }
  void removeBoxScalingComponent();
  // The start rectangle kept on a moved or sized box component.
  static t_rect startRectOf(BoxComponent* bc);
  symbol* rectName();
  SizingSnapper* getSnapper() const { return snapper_.get(); }
  // The sizing handles shown for each selected box (in the overlay layer, which owns them).
  using HandleList = std::vector<juce::Component::SafePointer<juce::Component>>;
  std::unordered_map<BoxComponent*, HandleList>& sizingHandles() { return sizingHandles_; }

  bool keyPressedFromContentComponent(const juce::KeyPress& key);
  void keyStateChangedFromContentComponent(bool isKeyDown);

  // ---- Painting and look ----
  void paint(juce::Graphics& g) override;
  void paintOverChildren(juce::Graphics&) override {}
  bool hitTest(int x, int y) override;
  void lookAndFeelChanged() override;
  bool keyPressed(const juce::KeyPress&) override { return false; }
  bool keyStateChanged(bool) override { return false; }
  void focusGained(FocusChangeType cause) override;
  void focusLost(FocusChangeType) override {}
  void focusOfChildComponentChanged(FocusChangeType) override {}
  void grabContentFocus();

  // DragRecipient: drops go to the patcher, with the view as reference.
  object* getDragReceiver() override;
  void* getDragReference() override;
  // Drops (drops.cpp): the guides go when a drag leaves or drops; the drop reaches the patcher
  // at the canvas point under the pointer, on the grid when the grid snaps (a colour is never
  // snapped), truncated to whole units, with the pointer's screen point.
  void itemDragExit(const SourceDetails& details) override;
  void itemDropped(const SourceDetails& details) override;
  void fileDragExit(const juce::StringArray& files) override;
  void filesDropped(const juce::StringArray& files, int x, int y) override;
  juce::Point<int> dropPoint(int x, int y, bool colour);
  // Text dragged in from another program is a URL drag.
  bool isInterestedInTextDrag(const juce::String& text) override;
  void textDragEnter(const juce::String& text, int x, int y) override;
  void textDragMove(const juce::String& text, int x, int y) override;
  void textDragExit(const juce::String& text) override;
  void textDropped(const juce::String& text, int x, int y) override;

 private:
  struct Syms;
  static void updateBoundsQelemFn(PatcherComponent* pc);
  void applyBoxVisibility(BoxComponent* bc, bool locked, bool presentation, int fadeTime,
                          bool updateBounds);
  void fadeIn(juce::Component* c, int ms);
  void fadeOut(juce::Component* c, int ms);
  void synthesiseMouseUp();
  // Gesture helpers (gestures.cpp, cords.cpp, movesize.cpp).
  juce::Point<int> worldPointOf(const juce::MouseEvent& e) const;
  void worldToCanvasPoint(juce::Point<int> w, double* cx, double* cy) const;
  void pressBegins(const juce::MouseEvent& e);
  void notifyStartDrag();
  void notifyEndDrag();
  void endGestureTransaction();
  void repaintDragRect();
  void clearPressState();
  void duplicateSelectionForDrag();
  void dragBoxesBy(juce::Point<int> w);
  void insertPendingLineEndpoint(t_jpatchline* line, juce::Point<int> world);
  void handleDragConnection(const juce::MouseEvent& e);
  void finishMoveOrSizeObjects();
  bool editBoxEndsFor(BoxComponent*& box, long hit);
  bool boxVisibleInView(t_jbox* b, bool locked, bool presentation);
  bool hiddenForView(t_jbox* b);
  void refreshCordEnds(t_jpatchline* l);
  // The notices' work on a box component already found.
  void applyZorder(BoxComponent* bc, t_jbox* b);
  void applyIgnoreclick(BoxComponent* bc, t_jbox* b);
  void applyHidden(BoxComponent* bc, t_jbox* b);
  void applyPresentation(BoxComponent* bc);
  // A cord's component shows unless the view shows the presentation, or is locked and the cord
  // is hidden.
  bool lineShown(t_jpatchline* l);

  t_jpatcher* patcher_;
  t_patcherview* view_;
  object* controller_;
  std::unique_ptr<ZoomController> zoom_;
  PatcherViewport* viewport_ = nullptr;
  PatcherContentComponent* content_ = nullptr;
  PatcherWorldComponent* world_ = nullptr;
  PatcherLayerComponent* boxLayer_ = nullptr;
  PatcherLayerComponent* backgroundLayer_ = nullptr;
  PatcherLayerComponent* patchlineLayer_ = nullptr;
  PatcherLayerComponent* overlayLayer_ = nullptr;
  PatcherLayerComponent* patchingOverlayLayer_ = nullptr;
  PatcherLayerComponent* presentationOverlayLayer_ = nullptr;
  std::unordered_map<t_jbox*, BoxComponent*> boxTable_;
  std::unordered_map<t_jpatchline*, PatchlineComponent*> lineTable_;
  std::vector<BoxComponent*> boxComponents_;
  std::vector<PatchlineComponent*> patchlineComponents_;
  SelectedComponentSet selectedBoxes_;
  SelectedComponentSet selectedLines_;
  qelem* updateBoundsQelem_ = nullptr;
  bool boundsQueued_ = false;
  bool boundsUpdateSuspended_ = false;
  long boundsUpdates_ = 0;
  bool dragAndDropActive_ = false;
  bool rubberBandActive_ = false;
  juce::Rectangle<int> dragRect_;
  // The gesture under way.
  bool mouseIsDown_ = false;
  bool dragNotified_ = false;
  bool mouseDownWhileLocked_ = false;
  bool dragInProgress_ = false;
  bool gestureTransactionOpen_ = false;
  bool selectionChangedByGesture_ = false;
  bool addedToSelectionOnMouseDown_ = false;
  bool editOnMouseUp_ = false;
  bool duplicatedOnDrag_ = false;
  bool contextClickToggle_ = false;
  bool sizeOpenRectWidth_ = false, sizeOpenRectHeight_ = false, sizeDeviceWidth_ = false;
  double openRectAtMouseDown_[4] = {0, 0, 0, 0};
  long mouseDownHit_ = 0, mouseDownIndex_ = 0, previousMouseDownHit_ = 0;
  juce::Time mouseDownTime_, previousMouseDownTime_;
  juce::Component::SafePointer<juce::Component> lastMouseDown_;
  juce::Component::SafePointer<BoxComponent> pressedBox_;  // the box of the press, any part
  juce::ModifierKeys mouseDownModifiers_;
  int mouseDownX_ = 0;
  int mouseDownY_ = 0;
  int lastMouseX_ = 0;
  int lastMouseY_ = 0;
  juce::Component::SafePointer<juce::Component> mouseNear_;
  long mouseNearHit_ = 0, mouseNearIndex_ = 0;
  std::vector<juce::Point<float>> mousePositionHistory_;
  // Cords.
  std::vector<t_jpatchline*> pendingLines_;
  std::unordered_map<t_jpatchline*, long> spreadIndex_;
  bool connectFromOutlet_ = true;
  bool segmentedConnect_ = false;
  bool connectLatched_ = false;
  bool handleDragActive_ = false;
  bool handleDragPending_ = false;
  bool moveNotDuplicate_ = false;
  bool handleSourceEnd_ = false;
  juce::Component::SafePointer<PatchlineComponent> handleLine_;
  t_jbox* handleBox_ = nullptr;
  long handleIndex_ = 0;
  double spreadSpacing_ = 0;
  juce::Component::SafePointer<PatchlineComponent> draggedPatchline_;
  long draggedSegment_ = 0;
  bool segmentDragged_ = false;
  bool lineAddedByShiftClick_ = false;
  // Moves and sizes.
  std::vector<BoxComponent*> currentBoxes_;
  bool movingBoxes_ = false, sizingBoxes_ = false, firstMoveStep_ = false;
  bool moveFromMouse_ = false;
  long sizingMode_ = 9;
  double lastMoveDx_ = 0, lastMoveDy_ = 0;
  std::unique_ptr<SizingSnapper> snapper_;
  std::unordered_map<BoxComponent*, HandleList> sizingHandles_;
  juce::Component::SafePointer<BoxComponent> currentUseBox_;
  BoxComponent* currentEditBox_ = nullptr;
  // The span of the boxes of the last duplicate, until the selection changes.
  t_rect dupMemory_{0, 0, 0, 0};
  std::vector<std::unique_ptr<PatcherComponentListener>> listeners_;
  std::vector<std::unique_ptr<PatchlineHandleComponent>> patchlineHandles_;
  std::unique_ptr<PaletteTargetComponent> paletteTarget_;
  std::unique_ptr<BoxScalingComponent> boxScaling_;
  std::unique_ptr<PatcherComponentDisableScreen> disableScreen_;
  bool snapshotting_ = false;
  // While a drop is handed on: its position is a canvas point; the screen point is this.
  bool droppingCanvas_ = false;
  juce::Point<int> dropScreen_;
  bool recipientToScreen(int x, int y, int* sx, int* sy) override;
  // From construction to the end of the first initBoundsAndVisibility: the view's first build,
  // in which nothing has been drawn.
  bool firstPassPending_ = true;
};

// Places a new empty object box at the canvas point of the view (its visible centre for
// (0, 0)) as one undoable step and starts typing in it; the box, or null.
t_jbox* patcherview_newobjectbox(t_patcherview* v, t_pt point);

// Fills the view's seam: views made from here on get a patcher component.
void install_patchercomponent();
// The view's edit commands reach the patcher component (install_patchercomponent calls it).
void install_patchercomponent_keys();

}  // namespace zub::ui
