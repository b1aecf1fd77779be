// The on-screen component of one box in one view. A patcher component makes one BoxComponent
// per box of its patcher and keeps it while the box is in the view. The component draws the
// box's frame, background, inlets, outlets and editing marks itself and hands everything about
// the box's content to the box's object as messages: "paint", the pointer, key and focus
// messages, tooltips and hints. Events that belong to editing (selecting, moving, connecting)
// are offered to the patcher component first, through the BoxHost interface below; the
// component forwards an event to its object only when the host lets it through.
//
// The component covers the box's rectangle for its view plus a margin of 7 canvas units on
// every side; inlets, outlets, the selection outline and the drag highlight are drawn into it.
//
// Main thread only: every handler and paint asserts it.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdint>
#include <memory>

#include "graphics/types.h"
#include "kernel/runtime/types.h"
#include "patcher/records.h"
#include "ui/patcherview/zoom.h"
#include "ui/popups/dragrecipient.h"

struct hashtab;
struct t_boxlayer;
struct t_jgraphics;
struct t_patcherview;

namespace zub::ui {

class BoxComponent;
class BoxLayerTable;
class TextfieldComponent;

// The base of the components a patcher view can select: box components and cord components.
// Its selected state is the component property "selected" (false from construction); only the
// patcher component's selection sets change it, through setSelectedState.
class SelectableComponent : public ZoomableComponent {
 public:
  explicit SelectableComponent(ZoomController* controller);
  ~SelectableComponent() override;

  // The box or cord object the component shows.
  virtual object* getObject() = 0;
  // "box" for boxes, "patchline" for cords.
  virtual symbol* getType() = 0;
  // Whether the component may be selected now.
  virtual bool canSelect() { return true; }
  // Told after the selected state changed.
  virtual void selectionStatusChanged(bool selected) { (void)selected; }

  bool isSelected() const;
  // Sets the property; when it changes, tells selectionStatusChanged and repaints. For the
  // selection sets.
  void setSelectedState(bool selected);

  // The property names "selected" and "BoxComponent".
  static const juce::Identifier& selectedProperty();
  static const juce::Identifier& boxComponentProperty();
};

// What a box component asks of the patcher component that owns it. The patcher component
// implements it; tests use a small double. The host outlives its box components: a box
// component asks it for the view (and tells it to forget the component as its use or edit box)
// while it is destroyed, so the patcher component deletes them before its own destruction
// goes past its destructor's body.
class BoxHost {
 public:
  virtual ~BoxHost() = default;

  // The view object of this patcher component, its patcher and its zoom controller (whose
  // world component holds the box components).
  virtual t_patcherview* getView() = 0;
  virtual t_jpatcher* getPatcher() = 0;
  virtual ZoomController* getZoomController() = 0;
  // The patcher component itself (it takes the keyboard focus back, e.g. on Escape).
  virtual juce::Component* getHostComponent() = 0;

  // The view's state.
  virtual bool isLocked() = 0;
  virtual bool isPresentation() = 0;
  // Whether the box is hidden in the view (as jbox_hiddenforview answers it).
  virtual bool isHiddenForView(t_jbox* box);
  // Whether the view's document belongs to an owner object (its "owner" attribute is set).
  virtual bool hasOwner() = 0;

  // Gestures under way: a connection (a pending cord), and a move of boxes.
  virtual bool isConnecting() = 0;
  virtual bool isMovingBoxes() = 0;

  // The view's "unlockedinteraction": a press in an unlocked view went to a box's object.
  virtual bool getUnlockedInteraction() = 0;
  virtual void setUnlockedInteraction(bool on) = 0;
  // The box whose object uses the current press in an unlocked view (null for none).
  virtual BoxComponent* getCurrentUseBox() = 0;
  virtual void setCurrentUseBox(BoxComponent* box) = 0;
  // The box whose text is being edited (null for none).
  virtual BoxComponent* getCurrentEditBox() = 0;
  virtual void setCurrentEditBox(BoxComponent* box) = 0;

  // Empties the view's selections of boxes and cords.
  virtual void clearSelection() = 0;

  // Pointer events on a box component, offered to the patcher component first. Each answers
  // whether the box component goes on to deliver the event to its object. For a press, `hit`
  // and `hitIndex` are the box's hit test when its object wants the press in an unlocked view
  // (0 otherwise), and `fromBox` is true.
  virtual bool mouseDown(const juce::MouseEvent& e, BoxComponent* box, long hit, long hitIndex,
                         bool fromBox) = 0;
  virtual bool mouseDrag(const juce::MouseEvent& e, BoxComponent* box) = 0;
  virtual bool mouseUp(const juce::MouseEvent& e, BoxComponent* box) = 0;
  virtual bool mouseMove(const juce::MouseEvent& e, BoxComponent* box) = 0;
  virtual bool mouseEnter(const juce::MouseEvent& e, BoxComponent* box) = 0;
  virtual bool mouseExit(const juce::MouseEvent& e, BoxComponent* box) = 0;
  virtual bool mouseDoubleClick(const juce::MouseEvent& e, BoxComponent* box) = 0;
  virtual bool mouseWheelMove(const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel,
                              BoxComponent* box) = 0;

  // Keys and focus on a box component. keyPressed answers whether the key goes on to the
  // object; sendKeyMessageToObject sends it as "key" (or "keyup") and answers whether the
  // object used it; focusGained answers whether the object hears "focusgained".
  virtual bool keyPressed(const juce::KeyPress& key, BoxComponent* box) = 0;
  virtual bool sendKeyMessageToObject(const juce::KeyPress& key, BoxComponent* box, bool keyUp) = 0;
  virtual bool focusGained(juce::Component::FocusChangeType cause, BoxComponent* box) = 0;

  // Whether the view's format palette targets the box (its selection outline is then drawn
  // even for objects that draw their own).
  virtual bool formatPaletteTargets(t_jbox* box) = 0;

  // Editing: the box becomes the only selected box (false when it has no component in the
  // view); a key handled as if typed on the patcher (false: not used). Defaults: nothing.
  virtual bool selectOnlyBox(t_jbox* box) { (void)box; return false; }
  virtual bool keyPressedFromContent(const juce::KeyPress& key) { (void)key; return false; }

  // Tooltip tracking of boxes with "hinttrack" in a locked view, for the tooltip window.
  // Defaults: no tracking.
  virtual void startTooltipTracking() {}
  virtual void setTooltipTracking(bool on) { (void)on; }
  virtual bool getTooltipTracking() { return false; }
  virtual void trackTooltipForComponent(juce::Component* c) { (void)c; }
  virtual void stopTooltipTracking() {}
};

class BoxComponent : public SelectableComponent, public juce::TooltipClient, public DragRecipient {
 public:
  // The margin around the box's rectangle, in canvas units.
  static constexpr double kMargin = 7.0;

  BoxComponent(BoxHost& host, t_jbox* box);
  ~BoxComponent() override;

  // The box component a toolkit component is, or null (by its "BoxComponent" property).
  static BoxComponent* fromComponent(juce::Component* c);

  BoxHost& getHost() const { return host_; }
  t_jbox* getBox() const { return box_; }

  // ZoomableComponent: painting with the view's transform, and the canvas bounds (the box's
  // rectangle for the view grown by the margin).
  void paint(juce::Graphics& g, const juce::AffineTransform& transform) override;
  void paintOverChildren(juce::Graphics& g, const juce::AffineTransform& transform) override;
  void getBoundsCanvasRelative(double* x, double* y, double* width, double* height) override;
  using ZoomableComponent::paint;
  using ZoomableComponent::paintOverChildren;

  // SelectableComponent.
  object* getObject() override;
  symbol* getType() override;
  bool canSelect() override;
  void selectionStatusChanged(bool selected) override;

  // The frame with inlets, outlets and presentation frame, in box coordinates; subclasses may
  // draw another.
  virtual void paintFrame(t_jgraphics* g, const t_jboxdrawparams& params);
  virtual void paintPresentationFrame(t_jgraphics* g, const t_jboxdrawparams& params,
                                      const t_rect& rect);

  // DragRecipient: the box receives the drag messages, with the view as reference.
  object* getDragReceiver() override;
  void* getDragReference() override;
  void itemDropped(const SourceDetails& details) override;

  // The view was locked or unlocked.
  virtual void notify_locked(bool locked);

  // Tooltips (the tooltip window asks the delay and places the tip).
  juce::String getTooltip() override;
  void setTooltipBounds(juce::Rectangle<int>& bounds);
  int getDelayBeforeTipAppears();

  // Subclasses that show a patcher view inside the box answer true (the text field is then
  // never used).
  virtual bool doesDisplayPatcherView() { return false; }
  virtual void forgetContainedComponent() {}

  // Model notices, from the patcher component.
  void notify_rect();
  void notify_presentation_rect();
  void notify_presentation();
  void notify_canhilite(bool locked);
  void notify_textchanged();
  void notify_textcolor();
  void notify_textmargins();
  void notify_readonly();
  void notify_wordwrap();
  void notify_useellipsis();
  void notify_autoscroll();
  void notify_wantsreturn();
  void notify_wantstab();
  void notify_editonclick();

  // A component the object supplies for itself (answering "newpatcherview" through
  // patcherview_setcontainedcomponent): owned from here on, laid out inside the margin. A null
  // component just removes the previous one.
  void setContainedComponent(juce::Component* c);
  juce::Component* getContainedComponent() const { return contained_; }

  // A progress bar over the box that reads the double; stopProgress removes it.
  void startProgress(double* value);
  void stopProgress();

  // The inlet or outlet drawn highlighted (-1 = none).
  void setHilitedInletOutlet(long index, bool isOutlet);
  long getHilitedInlet() const { return hilitedInlet_; }
  long getHilitedOutlet() const { return hilitedOutlet_; }
  // Set by the patcher component's inlet and outlet listener while the pointer is over the box.
  void setMouseOverBox(bool over);
  bool getMouseOverBox() const { return mouseOverBox_; }

  // While on, hitTest skips the toolkit's own test (the tooltip window looks for components
  // that take no clicks, too).
  static void setSpecialHitTestMode(bool on);

  // Text editing in the box (ui/boxcomponent/textedit.cpp). beginEdit answers 1 when editing
  // began: not without a text field, nor in an unlocked view for a field without
  // "editwhenunlocked". The initial key (unless Return) is typed. endEdit commits; the commit
  // may replace the box, deleting this component: hold it by a safe pointer across the call.
  long beginEdit(const juce::KeyPress* initialKey);
  void endEdit();
  bool isEditing();
  bool canCutOrCopyTextEditing();
  // The edit menu's commands on the text being edited.
  void menu_cut();
  void menu_copy();
  void menu_paste();
  void menu_clear();
  TextfieldComponent* getTextfieldComponent() const;
  // The box object's method for a message (through a decorator), or null.
  ::method findBoxMethod(symbol* message, void** target);
  // From the text editor: the object's "keyfilter" may change or swallow the key (false);
  // keys the editor used; a click on a character; every change of the text ("settext", the box
  // growing with its text); a change by cut, paste, undo or redo ("textchangedfrommenu").
  bool keyPressedFilter(juce::KeyPress& key);
  void editorKeyPressed(const juce::KeyPress& key);
  void textfieldComponentMouseDownOnCharacter(long position, long character, const char* word);
  void textfieldComponentNotifyTextChanged(const char* text);
  void textfieldComponentNotifyTextChangedFromMenuCommand();
  // The selection (a negative length runs to the end), the caret, and replacing the whole text,
  // while editing.
  void setTextHighlightedRegion(long start, long length);
  void setTextCaretPosition(long position);
  void insertText(const char* text);

  // Layers: the cached images of the box's drawing in this view, by name.
  t_boxlayer* getLayer(symbol* name, bool create);
  long removeLayer(symbol* name);
  long invalidateLayer(symbol* name);
  void invalidateAllLayers();
  // The table itself, which the view's layer messages reach through
  // PatcherPart::layersOfBox.
  BoxLayerTable& layers();

  // Painting helpers: drops the cached background and frame images; repaints the component
  // less a border of the inset (canvas units) plus the margin; the margin in pixels (7 times
  // the zoom, rounded, halves up).
  void invalidateFrame();
  void repaintCanvasInset(double inset);
  int getMarginForScreen() const;

  // Sends a pointer message ("mousedown", "mousemove" ...) to the object with the view, the
  // event's position in canvas units relative to the box's top-left corner and the modifiers;
  // answers the method's result (0 when the object has no such method).
  long sendMouseMessage(const juce::MouseEvent& e, symbol* message);

  // Toolkit overrides.
  void mouseMove(const juce::MouseEvent& e) override;
  void mouseEnter(const juce::MouseEvent& e) override;
  void mouseExit(const juce::MouseEvent& e) override;
  void mouseDown(const juce::MouseEvent& e) override;
  void mouseDrag(const juce::MouseEvent& e) override;
  void mouseUp(const juce::MouseEvent& e) override;
  void mouseDoubleClick(const juce::MouseEvent& e) override;
  void mouseWheelMove(const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel) override;
  bool hitTest(int x, int y) override;
  juce::MouseCursor getMouseCursor() override;
  bool keyPressed(const juce::KeyPress& key) override;
  bool keyStateChanged(bool isKeyDown) override;
  void focusGained(FocusChangeType cause) override;
  void focusLost(FocusChangeType cause) override;
  void focusOfChildComponentChanged(FocusChangeType cause) override;
  void resized() override;
  void moved() override;

 private:
  struct Impl;
  BoxHost& host_;
  t_jbox* box_;
  juce::Component* contained_ = nullptr;
  long hilitedInlet_ = -1;
  long hilitedOutlet_ = -1;
  bool mouseOverBox_ = false;
  std::unique_ptr<Impl> impl_;
};

}  // namespace zub::ui
