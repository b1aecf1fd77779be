// The check-box, slider and colour cells.
#include "ui/dataview/controlcells.h"

#include <algorithm>
#include <cstring>

#include "graphics/fill.h"
#include "graphics/toolkit.h"
#include "kernel/containers/dictionary.h"
#include "kernel/containers/dictutils.h"
#include "kernel/runtime/atom.h"
#include "kernel/runtime/class.h"
#include "kernel/runtime/dispatch.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/registry.h"
#include "kernel/runtime/symbol.h"
#include "kernel/system/sysmem.h"
#include "patcher/box.h"
#include "patcher/patcherattr.h"
#include "patcher/patcherops.h"
#include "ui/popups/jdrag.h"

namespace zub::dataview {

namespace {

// Connects three kinds of table cell to values kept by a CellHost. setState pulls the cell's value
// into the control, while listener callbacks, drops and the colour pop-up push edits back through
// the owner's set calls. The check box and the swatch announce an edit with begin and end notices
// around the store. The swatch edits through a hidden colour well and a pop-up object, with a
// proxy attached to both, and it detaches the proxy from each before freeing it.
constexpr uint32_t kControlCellsReopenMs = 500;

// juce::Colour holds 8 bits per channel, so a trip through here and controlcells_rgba moves a
// component to a step of 1/255 and limits it to 0..1.
juce::Colour controlcells_colour(const t_jrgba& c) {
  return juce::Colour::fromFloatRGBA(float(c.red), float(c.green), float(c.blue),
                                     float(c.alpha));
}

t_jrgba controlcells_rgba(juce::Colour c) {
  return t_jrgba{c.getFloatRed(), c.getFloatGreen(), c.getFloatBlue(), c.getFloatAlpha()};
}

bool controlcells_is_dictionary(const atom& a) {
  if (atom_gettype(&a) != ATYPE_OBJECT) return false;
  object* o = static_cast<object*>(atom_getobj(&a));
  // Symbols are interned, so comparing the pointers compares the names.
  return o && object_classname(o) == gensym("dictionary");
}

// Three or four numbers as a colour (alpha 1 when only three); false otherwise.
bool controlcells_read_rgba(long argc, const atom* argv, t_jrgba& c) {
  // Types are checked for every atom before the first write, so a refused list leaves c as it was.
  // Integers count as numbers: 1 0 0 gives opaque red. The range is not checked here.
  if (argc != 3 && argc != 4) return false;
  for (long i = 0; i < argc; ++i)
    if (atom_gettype(&argv[i]) != ATYPE_FLOAT && atom_gettype(&argv[i]) != ATYPE_LONG) return false;
  c.red = atom_getfloat(&argv[0]);
  c.green = atom_getfloat(&argv[1]);
  c.blue = atom_getfloat(&argv[2]);
  c.alpha = argc == 4 ? atom_getfloat(&argv[3]) : 1.0;
  return true;
}

}  // namespace

// ---- Check box ----

CheckBoxCustomComponent::CheckBoxCustomComponent(CellHost& owner, long options, symbol* label)
    : DataTableComponent(owner, options, label) {
  button_.setButtonText({});
  button_.setWantsKeyboardFocus(false);
  button_.setClickingTogglesState(true);
  button_.setTriggeredOnMouseDown(true);
  button_.setColour(juce::ToggleButton::textColourId, juce::Colours::white);
  button_.addListener(this);
  addAndMakeVisible(button_);
}

CheckBoxCustomComponent::~CheckBoxCustomComponent() { button_.removeListener(this); }

void CheckBoxCustomComponent::resized() { button_.setBounds(getLocalBounds().reduced(2)); }

void CheckBoxCustomComponent::setState() {
  // value_ is set before the button, so a state callback that follows finds the two equal and
  // stores nothing back.
  value_ = int32_t(owner().getSectionCellIntegerValue(cell()));
  button_.setToggleState(value_ != 0, juce::dontSendNotification);
}

bool CheckBoxCustomComponent::returnKeyPressed() {
  // The click is posted and handled later, then takes the same route as a mouse click: toggle,
  // store, notify.
  button_.triggerClick();
  return true;
}

// Only leaves a mark. The click is reported from buttonStateChanged, after the new value has been
// stored, so whoever handles the click reads the new value.
void CheckBoxCustomComponent::buttonClicked(juce::Button*) { clicked_ = true; }

void CheckBoxCustomComponent::buttonStateChanged(juce::Button*) {
  // The store and the notices call out and may destroy this cell or its host, so both are watched
  // by safe pointers.
  juce::Component::SafePointer<CheckBoxCustomComponent> self(this);
  juce::Component::SafePointer<juce::Component> host(owner().hostComponent());
  const bool hadhost = host != nullptr;
  const int32_t state = button_.getToggleState() ? 1 : 0;
  // Button state callbacks also come for hover and press, so only a real change of the toggle is
  // stored. Both sides are reduced to 0 or 1: a cell holding 5 shows as on, compares as 1 with 1,
  // and keeps its 5 when the mouse merely passes over it.
  if (state != (value_ != 0 ? 1 : 0)) {
    value_ = state;
    // The address and the host are copied to locals because members may no longer be read once the
    // store has run.
    CellAddress c = cell();
    CellHost& h = owner();
    h.notifyBeginChange(c);
    h.setSectionCellIntegerValue(c, state);
    if (!self) return;
    // A host that existed before must still exist to get the end notice; a cell that never had a
    // host component sends it regardless.
    if (!hadhost || host) h.notifyEndChange(c);
  }
  if (self && clicked_) {
    // Cleared before the call, so that a state change during notifyClicked does not report the
    // same click twice.
    clicked_ = false;
    notifyClicked();
  }
}

// ---- Slider ----

SliderCustomComponent::SliderCustomComponent(CellHost& owner, long options, symbol* label)
    : DataTableComponent(owner, options, label) {
  slider_.setSliderStyle(juce::Slider::LinearHorizontal);
  slider_.setWantsKeyboardFocus(false);
  if (options & kSliderCellNoTextBox)
    slider_.setTextBoxStyle(juce::Slider::NoTextBox, false, 0, 0);
  // The last argument is the step; 0 makes the range continuous.
  if (options & kSliderCellUnitRange) slider_.setRange(0.0, 1.0, 0.0);
  slider_.addListener(this);
  addAndMakeVisible(slider_);
}

SliderCustomComponent::~SliderCustomComponent() { slider_.removeListener(this); }

void SliderCustomComponent::resized() { slider_.setBounds(getLocalBounds().reduced(2)); }

void SliderCustomComponent::setState() {
  slider_.setValue(owner().getSectionCellDoubleValue(cell()), juce::sendNotificationAsync);
}

void SliderCustomComponent::sliderValueChanged(juce::Slider*) {
  owner().setSectionCellDoubleValue(cell(), slider_.getValue());
}

// ---- Colour swatch ----

ColorCustomComponent::ColorCustomComponent(CellHost& owner, long options, symbol* label)
    : DataTableComponent(owner, options, label), proxy_(colorcomponentproxy_new(this)) {}

ColorCustomComponent::~ColorCustomComponent() {
  // The order matters: the pop-up is built on the well, so it goes first, then the well's box, and
  // last the proxy that was attached to both.
  freePopup();
  if (popupopen_) owner().deleteClickScreen();
  if (well_) {
    if (proxy_) object_detach_byptr(proxy_, well_);
    jpatcher_deleteobj(reinterpret_cast<t_jpatcher*>(wellpatcher_), wellbox_);
    well_ = nullptr;
    wellbox_ = nullptr;
  }
  if (proxy_) {
    // The link back is cut before the release, so the proxy cannot call into a destroyed cell.
    proxy_->editor = nullptr;
    object_free(proxy_);
  }
}

void ColorCustomComponent::setState() {
  atom values[4] = {};
  long argc = 4;
  // A failed read counts as no values. With nothing usable the swatch keeps its former colour or
  // fill, and is still repainted.
  if (owner().getSectionCellValues(cell(), &argc, values) != 0) argc = 0;
  argc = std::clamp(argc, 0L, 4L);
  t_jrgba c{};
  if (controlcells_read_rgba(argc, values, c)) {
    colour_ = controlcells_colour(c);
    isfill_ = false;
  } else if (argc == 1 && controlcells_is_dictionary(values[0])) {
    // Reset first, so that nothing of an earlier gradient survives where the dictionary has no
    // entry.
    fill_ = t_fillspec{};
    fillspec_fromdictionary(static_cast<dictionary*>(atom_getobj(&values[0])), &fill_);
    isfill_ = true;
  }
  updateWell();
  repaint();
}

void ColorCustomComponent::updateWell() {
  // Before the first pop-up there is no well to update; popUpColourSelector calls this again once
  // it has one.
  if (!well_) return;
  if (isfill_) {
    atom a[3];
    dictionary* d = dictionary_new();
    fillspec_setdictionary(&fill_, d);
    atom_setobj(&a[0], d);
    atom_setlong(&a[1], 1);
    atom_setlong(&a[2], 1);
    object_method_typed(well_, gensym("set"), 3, a, nullptr);
    object_free(d);
  } else {
    const t_jrgba c = controlcells_rgba(colour_);
    atom a[4];
    atom_setfloat(&a[0], c.red);
    atom_setfloat(&a[1], c.green);
    atom_setfloat(&a[2], c.blue);
    atom_setfloat(&a[3], c.alpha);
    object_attr_setvalueof(well_, gensym("color"), 4, a);
  }
}

juce::Rectangle<float> ColorCustomComponent::swatchBounds() const {
  // A margin of 4 at the sides and 3 above and below, with the width capped at 100. A 200 by 20
  // cell gives 100 by 14 at (4, 3); a cell 5 high gives height 0, and paint then draws no swatch.
  const float w = float(std::min(getWidth() - 8, 100));
  const float h = float(getHeight() - 6);
  return {4.0f, 3.0f, std::max(w, 0.0f), std::max(h, 0.0f)};
}

void ColorCustomComponent::paint(juce::Graphics& g) {
  const juce::Rectangle<float> r = swatchBounds();
  const float w = r.getWidth(), h = r.getHeight();
  const float corner = h / 2;
  if (w > 0 && h > 0) {
    if (isfill_) {
      juce::FillType fill;
      jgraphics_filltype_from_fillspec(&fill_, r.getX(), r.getY(), w, h, fill);
      g.setFillType(fill);
    } else if (colour_.isOpaque()) {
      g.setColour(juce::Colours::white.overlaidWith(colour_));
    } else {
      // A translucent colour is shown over black and over white at once. The two stops lie close
      // to the centre, across the diagonal, so the gradient looks like a sharp split from bottom
      // left to top right. For 100 by 14 the centre is (54, 10) and the stops are (53.86, 9) and
      // (54.14, 11): black backing at the upper left, white at the lower right.
      const float cx = w / 2 + 4, cy = h / 2 + 3;
      g.setGradientFill(juce::ColourGradient(
          juce::Colours::black.overlaidWith(colour_), cx - 0.01f * h, cy - 0.01f * w,
          juce::Colours::white.overlaidWith(colour_), cx + 0.01f * h, cy + 0.01f * w, false));
    }
    g.fillRoundedRectangle(r, corner);
    juce::Colour outline = juce::Colours::white;
    float thickness = 1.0f;
    // A hovering drop takes precedence over an open pop-up when both apply.
    if (drophover_) {
      jcolor_getjucecolor(gensym("patcher_box_selection"), outline);
      thickness = 2.0f;
    } else if (popupopen_) {
      jcolor_getjucecolor(gensym("text_editingcolor"), outline);
      thickness = 2.0f;
    }
    g.setColour(outline);
    g.drawRoundedRectangle(r, corner, thickness);
  }
  DataTableComponent::paint(g);
}

juce::Image ColorCustomComponent::createColorBox() const {
  // At least 1, so that a cell without height still yields a valid image.
  const int side = std::max(getHeight(), 1);
  juce::Image image(juce::Image::ARGB, side, side, true);
  juce::Graphics g(image);
  g.fillAll(colour_);
  g.setColour(juce::Colours::black);
  g.drawRect(0, 0, side, side, 1);
  return image;
}

void ColorCustomComponent::mouseDown(const juce::MouseEvent&) {
  if (owner().columnMenuShowing()) inputAttemptWhenModal();
}

void ColorCustomComponent::mouseDrag(const juce::MouseEvent& e) {
  // Only plain colours can be dragged. dragged_ lets one press start a single drag, although this
  // is called for every mouse move.
  if (isfill_ || dragged_) return;
  auto* container = juce::DragAndDropContainer::findParentDragContainerFor(this);
  if (!container) return;
  juce::Image image = createColorBox();
  image.multiplyAllAlphas(0.9f);
  const t_jrgba c = controlcells_rgba(colour_);
  const char* text = jdrag_color_tostring(label(), c.red, c.green, c.blue, c.alpha);
  // The negated press point lines the image up with the cell: a press at (5, 8) puts the image's
  // corner 5 left of and 8 above the pointer, on the cell's own corner.
  const juce::Point<int> offset = -e.getMouseDownPosition();
  container->startDragging(juce::String::fromUTF8(text), this, juce::ScaledImage(image), true,
                           &offset, &e.source);
  dragged_ = true;
}

void ColorCustomComponent::mouseUp(const juce::MouseEvent&) {
  // The release that ends a drag is not a click, so it neither notifies nor opens the pop-up.
  if (dragged_) {
    dragged_ = false;
    return;
  }
  if (owner().columnMenuShowing()) {
    inputAttemptWhenModal();
    return;
  }
  // The click handler may delete this cell, so the pop-up opens only if it survived.
  juce::Component::SafePointer<ColorCustomComponent> self(this);
  notifyClicked();
  if (self) popUpColourSelector();
}

bool ColorCustomComponent::returnKeyPressed() {
  popUpColourSelector();
  return true;
}

void ColorCustomComponent::popUpColourSelector() {
  // A popupclosed of 0 means no closing is recorded. The unsigned difference stays right when the
  // 32-bit clock wraps: closed at 4294967196 and asked at 200 gives 300, which is still too soon.
  if (proxy_ && proxy_->popupclosed != 0 &&
      uint32_t(cell_now() - uint32_t(proxy_->popupclosed)) < kControlCellsReopenMs)
    return;
  // The well lives in the patcher of the data view; one is made the first time and reused.
  // The well and the pop-up are classes of their own; without them there is nothing to open.
  if (!class_findbyname(gensym("box"), gensym("colorwell")) ||
      !class_findbyname(gensym("nobox"), gensym("colorpopup")))
    return;
  object* patcher = owner().contextObject();
  if (!well_ && patcher && proxy_) {
    symbol* name = label() ? label() : gensym("");
    wellbox_ = static_cast<t_jbox*>(newobject_sprintf(
        patcher,
        "@zubclass colorwell @patching_rect -100 -100 10 10 @colorattrname \"%s\" @bgcolor 0 0 "
        "0 1 @preview default @captiontext \"\" @draggable 0 @dragrole color @isfillattr %ld "
        "@hidden 1",
        name->name, long(isfill_)));
    well_ = wellbox_ ? jbox_get_object(wellbox_) : nullptr;
    if (well_) {
      // Remembered because the destructor must delete the box from the patcher it was made in.
      wellpatcher_ = patcher;
      object_attach_byptr(proxy_, well_);
    }
  }
  if (!well_) return;  // no colour well to edit with
  // A reused well may hold an older colour, so it is refreshed before the pop-up is built on it.
  updateWell();
  atom args[3];
  atom_setobj(&args[0], well_);
  atom_setlong(&args[1], 0);
  atom_setlong(&args[2], 8 * long(isfill_));
  popup_ = static_cast<object*>(
      object_new_typed(gensym("nobox"), gensym("colorpopup"), 3, args));
  if (!popup_) return;  // the pop-up class is not there: nothing opens
  object_attach_byptr(proxy_, popup_);
  const juce::Rectangle<int> s = getScreenBounds();
  atom show[6];
  juce::Component* view = owner().hostComponent();
  atom_setobj(&show[0], view);
  atom_setobj(&show[1], view);
  atom_setfloat(&show[2], s.getX());
  atom_setfloat(&show[3], s.getY());
  atom_setfloat(&show[4], s.getWidth());
  atom_setfloat(&show[5], s.getHeight());
  object_method_typed(popup_, gensym("show"), 6, show, nullptr);
  proxy_->popupgone = 0;
  // Each showing starts with no change open, so its first notifyBegin reaches the owner.
  inchange_ = false;
  popupopen_ = true;
  repaint();
}

void ColorCustomComponent::freePopup() {
  if (!popup_) return;
  object* p = popup_;
  // Cleared before the calls below, so that a callback during the release finds no pop-up to hide
  // or free again.
  popup_ = nullptr;
  if (proxy_) object_detach_byptr(proxy_, p);
  object_free(p);
}

// Hides without freeing; the object stays until forgetPopup or the destructor.
void ColorCustomComponent::ownerClosing(bool) { hidePopup(); }

bool ColorCustomComponent::isInterestedInDragSource(const SourceDetails& d) {
  t_jdrag* drag = jdrag_fromstring(d.description.toString().toRawUTF8());
  if (!drag) return false;
  jdrag_clearactions(drag);
  return jdrag_matchdragrole(drag, gensym("attribute"), 1) ||
         jdrag_matchdragrole(drag, gensym("color"), 1);
}

void ColorCustomComponent::itemDragEnter(const SourceDetails&) {
  drophover_ = true;
  repaint();
}

void ColorCustomComponent::itemDragExit(const SourceDetails&) {
  drophover_ = false;
  repaint();
}

void ColorCustomComponent::itemDropped(const SourceDetails& d) {
  drophover_ = false;
  repaint();
  // The drag source is described by text alone, so the drop parses it again instead of relying on
  // the earlier interest check.
  t_jdrag* drag = jdrag_fromstring(d.description.toString().toRawUTF8());
  if (!drag || !jdrag_matchdragrole(drag, gensym("color"), 1)) return;
  object* item = zub::ui::dragitem_callable(zub::ui::jdrag_item(drag, 0));
  if (!item) return;
  // Starting from 0 and null makes the attribute call allocate the array, which is therefore freed
  // here, after the numbers are copied into c and before either outcome returns.
  long argc = 0;
  atom* argv = nullptr;
  if (object_attr_getvalueof(item, gensym("color"), &argc, &argv) != 0) return;
  t_jrgba c{};
  const bool ok = controlcells_read_rgba(argc, argv, c);
  if (argv) sysmem_freeptr(argv);
  if (!ok) return;
  notifyBegin();
  storeColour(c);
  notifyEnd();
}

// Four numbers are written even when three came in: 1 0 0 is stored as 1 0 0 1. They come from c,
// not from colour_, so the cell keeps the precision that the 8-bit swatch colour loses.
void ColorCustomComponent::storeColour(const t_jrgba& c) {
  colour_ = controlcells_colour(c);
  isfill_ = false;
  atom a[4];
  atom_setfloat(&a[0], c.red);
  atom_setfloat(&a[1], c.green);
  atom_setfloat(&a[2], c.blue);
  atom_setfloat(&a[3], c.alpha);
  owner().setSectionCellValues(cell(), 4, a);
  repaint();
}

// True only for the call that opened the change. While inchange_ is set, further begins are
// refused, so a series of edits reaches the owner as one change.
bool ColorCustomComponent::notifyBegin() {
  if (inchange_) return false;
  owner().notifyBeginChange(cell());
  inchange_ = true;
  return true;
}

void ColorCustomComponent::notifyEnd() {
  if (!inchange_) return;
  owner().notifyEndChange(cell());
  inchange_ = false;
}

void ColorCustomComponent::handleGradientColorChange(t_fillspec* spec, bool intransaction) {
  if (!spec) return;
  // Inside a transaction the caller sends the notices. Otherwise the edit is bracketed here, and
  // own makes sure that a change opened elsewhere is not closed by this call.
  const bool own = !intransaction && notifyBegin();
  if (spec->is_gradient) {
    // The swatch keeps its own copy, since spec belongs to the caller.
    fill_ = *spec;
    isfill_ = true;
    dictionary* d = dictionary_new();
    fillspec_setdictionary(&fill_, d);
    atom a;
    atom_setobj(&a, d);
    owner().setSectionCellValues(cell(), 1, &a);
    object_free(d);
    repaint();
  } else {
    storeColour(spec->color);
  }
  if (own) notifyEnd();
}

// Hiding only ends the highlighted outline; popup_ stays set, because the object may still exist.
void ColorCustomComponent::popupHiding() {
  popupopen_ = false;
  repaint();
}

// Drops the pointer without freeing, so the destructor will not free that pop-up.
void ColorCustomComponent::forgetPopup() { popup_ = nullptr; }

void ColorCustomComponent::hidePopup() {
  if (popup_) object_method_typed(popup_, gensym("hide"), 0, nullptr, nullptr);
}

}  // namespace zub::dataview
