/*
 * Runs one toolbar item, which is a command button, a menu button or a host for a control object's
 * component. The constructor reads the item's definition into `info_`, and its kind and flags then
 * steer painting, sizes, captions and mouse handling. Clicks, holds and menus go out through the
 * toolbar services, after which the toolbar refreshes its items' states. Such calls can delete
 * this item, so the code checks a safe pointer before it touches a member again. Captions follow
 * the mouse, and the toolbar's `lastCaptionExitTime` links one item's exit to the next one's
 * entry.
 */
#include "ui/toolbars/toolbaritem.h"

#include <algorithm>
#include <cstring>

#include "graphics/toolkit.h"
#include "kernel/files/locatefile.h"
#include "kernel/files/pathnames.h"
#include "kernel/runtime/dispatch.h"
#include "kernel/runtime/inherit.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/symbol.h"
#include "patcher/records.h"
#include "ui/patcherview/patcherview.h"
#include "ui/popups/jdrag.h"
#include "ui/toolbars/toolbar.h"

namespace zub::ui {

namespace {

// The lookup fills a pair of colours, and `second` picks the other of the two. Both start as the
// fallback.
juce::Colour toolbaritem_named(symbol* name, juce::Colour fallback, bool second = false) {
  juce::Colour on = fallback, off = fallback;
  jcolor_getjucecolors(name, on, off);
  return second ? off : on;
}

int64_t toolbaritem_now() {
  return juce::Time::currentTimeMillis();
}

}  // namespace

// The definition is read once, here; later changes of state arrive through `setState`.
PatcherToolbarItemComponent::PatcherToolbarItemComponent(PatcherToolbarComponent& toolbar, int id,
                                                         t_jtoolbaritem* item)
    : juce::ToolbarItemComponent(id, {}, true), toolbar_(toolbar), item_(item) {
  zub::hook (&ToolbarServices::item_info)(item_, &info_);
  switch (info_.kind) {
    case ToolbarItemInfo::command:
      icon_ = loadIcon(info_.icon);
      downIcon_ = loadIcon(info_.downicon);
      // Flag 64 makes the command a toggle, which here means that a click hides the caption first.
      // Flag 128 adds the glow drawn when the item is on and has no down icon.
      toggle_ = (info_.flags & 64) != 0;
      if (info_.flags & 128) glow_ = std::make_unique<juce::GlowEffect>();
      break;
    case ToolbarItemInfo::menu:
      icon_ = loadIcon(info_.icon);
      downIcon_ = loadIcon(info_.downicon);
      toggle_ = true;
      // Without menu flag 4 the menu opens on the press. With it, a short click acts like a
      // command and only a hold opens the menu, so the trigger must stay on the release.
      if (!(info_.menuflags & 4)) setTriggeredOnMouseDown(true);
      break;
    case ToolbarItemInfo::control: {
      if (!info_.classname) break;
      // The control object gives its component; a class that cannot be made leaves the item
      // empty and inert.
      // Made with two pointers: this item component and the control definition.
      controlObject_ = static_cast<object*>(object_new(
          gensym("nobox"), info_.classname, static_cast<juce::Component*>(this), info_.controldef));
      static symbol* const s_createcomponent = gensym("createcomponent");
      if (controlObject_ && zgetfn(controlObject_, s_createcomponent)) {
        juce::Component* c = nullptr;
        // The object writes its component into `c`, and this item takes ownership of it. `c` stays
        // null when the object gives none.
        object_method(controlObject_, s_createcomponent, &c);
        controlComponent_.reset(c);
        if (c) addAndMakeVisible(c);
      }
      break;
    }
    case ToolbarItemInfo::none:
      break;
  }
  setName({});
}

// The component goes before the object that made it, and the object is freed only if it still
// exists.
PatcherToolbarItemComponent::~PatcherToolbarItemComponent() {
  hideCaption();
  controlComponent_.reset();
  if (controlObject_ && zub::object_valid(controlObject_)) object_free(controlObject_);
}

// Gives null when any step fails; `paintButtonArea` then draws nothing for a missing main icon and
// falls back to the main icon for a missing down icon.
std::unique_ptr<juce::Drawable> PatcherToolbarItemComponent::loadIcon(const std::string& name) {
  // The length test leaves room for the terminating zero, which the copy into the fixed buffer
  // below depends on.
  if (name.empty() || name.size() >= MAX_PATH_CHARS) return nullptr;
  char file[MAX_PATH_CHARS];
  std::strcpy(file, name.c_str());
  int16_t path = 0;
  uint32_t type = 0;
  // The search takes the buffer as its argument and the next call reads it again, so it has to be
  // a writable copy and not the string itself.
  if (locatefile_extended(file, &path, &type, nullptr, 0) != 0) return nullptr;
  char full[MAX_PATH_CHARS], native[MAX_PATH_CHARS];
  if (path_topathname(path, file, full) != 0) return nullptr;
  if (path_nameconform(full, native, PATH_STYLE_SLASH, 3) != 0) return nullptr;
  return juce::Drawable::createFromImageFile(juce::File(juce::String::fromUTF8(native)));
}

void PatcherToolbarItemComponent::setState(long state) {
  // No notification is sent: a refresh from the timer must not count as a click.
  setToggleState(state != 0, juce::dontSendNotification);
}

// The text is the down caption when the item is on and has one, else the caption, else the label.
// A control uses its label alone.
juce::String PatcherToolbarItemComponent::getCaption() {
  if (info_.kind == ToolbarItemInfo::control) return juce::String::fromUTF8(info_.label.c_str());
  if (info_.kind == ToolbarItemInfo::none) return {};
  std::string text =
      getToggleState() && !info_.downcaption.empty() ? info_.downcaption : info_.caption;
  if (text.empty()) text = info_.label;
  if (!text.empty() && info_.message) {
    const std::string key = zub::hook(&ToolbarServices::insert_key)(info_.message);
    // With the caption "Grid" and the key "G" the text becomes Grid, two spaces and the key in
    // brackets, set off by thin spaces.
    if (!key.empty()) text += "  (\u2009" + key + "\u2009)";
  }
  return juce::String::fromUTF8(text.c_str());
}

// Runs on each refresh, so a caption that is already up follows the item's state.
void PatcherToolbarItemComponent::updateCaption() {
  if (!caption) return;
  juce::String text = getCaption();
  t_patcherview* v = toolbar_.getActivePatcherview();
  static symbol* const s_caption = gensym("caption");
  if (v && v->v_captionowner && zub::object_valid(v->v_captionowner) &&
      zgetfn(v->v_captionowner, s_caption)) {
    // The view's caption owner may replace the text; it gets the item's name and on state, and a
    // null answer keeps the item's own text.
    symbol* answer = nullptr;
    object_method(v->v_captionowner, s_caption, zub::hook(&ToolbarServices::item_name)(item_),
                  reinterpret_cast<void*>(intptr_t(getToggleState() ? 1 : 0)), &answer);
    if (answer) text = juce::String::fromUTF8(answer->name);
  }
  caption->setText(text);
}

juce::Colour PatcherToolbarItemComponent::transformColour(bool on) {
  juce::Colour c = toolbaritem_named(gensym(on ? "toolbar_enabled_on" : "toolbar_enabled_off"),
                                     on ? juce::Colour(0xffa5dcff) : juce::Colour(0xffcdcdcd));
  // An item with a colour name of its own uses that pair, first colour for on and second for off;
  // the general toolbar colour becomes the fallback.
  if (info_.colorname) c = toolbaritem_named(info_.colorname, c, !on);
  return c;
}

// Shows nothing in an inactive window, for an empty text or for a disabled item.
void PatcherToolbarItemComponent::showCaption() {
  const juce::String text = getCaption();
  if (!toolbar_.isWindowActive() || text.isEmpty() || !isEnabled()) return;
  // The old caption is deleted before the pointer is overwritten below, so an item has at most
  // one.
  hideCaption();
  juce::Colour textColour = juce::Colours::white;
  if (info_.kind == ToolbarItemInfo::command || info_.kind == ToolbarItemInfo::menu)
    textColour = transformColour(info_.checked);
  else if (info_.kind == ToolbarItemInfo::control && info_.color)
    textColour = toolbaritem_named(info_.color, textColour);
  const juce::Colour background =
      toolbaritem_named(gensym("toolbar_background_active"), juce::Colour(0xff3a3a3a));
  // The caption goes on the side that faces the content: above a bottom toolbar, below a top one,
  // right of a left one.
  int side = 0;
  switch (toolbar_.getPosition()) {
    case PatcherToolbarComponent::bottom:
      side = 0;
      break;
    case PatcherToolbarComponent::top:
      side = 1;
      break;
    case PatcherToolbarComponent::left:
      side = 2;
      break;
    case PatcherToolbarComponent::right:
      side = 3;
      break;
  }
  caption = new ToolbarCaptionComponent(this, text, getScreenBounds(), side,
                                        toolbar_.getHost().getFrameScreenBounds(), textColour,
                                        background, toolbar_.captionWouldBeOverTabs());
  // Leaving one item and entering the next 100 ms later shows the caption at once; after 250 ms or
  // more the usual delay applies. The exit time starts at 0, so the first caption waits.
  const bool soon = toolbaritem_now() - toolbar_.lastCaptionExitTime < 250;
  caption->show(soon);
}

// The result tells the toolkit whether the item gets a place at all; false leaves it out of the
// layout.
bool PatcherToolbarItemComponent::getToolbarItemSizes(int, bool, int& preferred, int& minimum,
                                                      int& maximum) {
  if (info_.kind == ToolbarItemInfo::control) {
    preferred = maximum = int(info_.length);
    minimum = int(info_.minlength);
  } else {
    // The first item of the definition, id 1, prefers 34 pixels and the others 29; all may shrink
    // to 27 or grow to 37.
    preferred = getItemId() == 1 ? 34 : 29;
    minimum = 27;
    maximum = 37;
  }
  t_patcherview* v = toolbar_.getActivePatcherview();
  static symbol* const s_visible = gensym("toolbarcommandvisible");
  // Asks with edits counted, so an item removed through the edit menu disappears here. A view
  // without the method shows every item.
  if (v && zgetfn(v, s_visible))
    return object_method(v, s_visible, zub::hook(&ToolbarServices::item_name)(item_),
                         reinterpret_cast<void*>(intptr_t(1))) != nullptr;
  return true;
}

// A width or height of 0 means the item's own. With an icon size of 20 in a 34 by 34 item, the
// icon starts at (7, 7).
juce::Rectangle<float> PatcherToolbarItemComponent::getContentCenterArea(int width,
                                                                         int height) const {
  const float w = float(width ? width : getWidth()), h = float(height ? height : getHeight());
  return {(w - iconSize_) * 0.5f, (h - iconSize_) * 0.5f, iconSize_, iconSize_};
}

void PatcherToolbarItemComponent::paintButtonArea(juce::Graphics& g, int w, int h, bool, bool) {
  if (!icon_) return;
  const bool on = getToggleState();
  juce::Drawable* drawn = on && downIcon_ ? downIcon_.get() : icon_.get();
  // The icon as its file draws it: its colours are not yet turned into the toolbar's named
  // colours.
  const juce::Rectangle<float> area = getContentCenterArea(w, h);
  if (isEnabled() && on && !downIcon_ && glow_) {
    // A soft halo in the on colour under the icon.
    const float scale = float(g.getInternalContext().getPhysicalPixelScaleFactor());
    // The icon is rendered at physical pixels so that the halo stays sharp: 34 units at a scale of
    // 2 make 68 pixels, and the transform below shrinks them back. The size is at least 1, as an
    // empty image could not be drawn into.
    juce::Image rendered(juce::Image::ARGB, std::max(1, juce::roundToInt(w * scale)),
                         std::max(1, juce::roundToInt(h * scale)), true);
    {
      juce::Graphics ig(rendered);
      ig.addTransform(juce::AffineTransform::scale(scale));
      drawn->drawWithin(ig, area, juce::RectanglePlacement::centred, 1.0f);
    }
    glow_->setGlowProperties(3.9f, transformColour(true).withAlpha(0.2f));
    juce::Graphics::ScopedSaveState saved(g);
    g.addTransform(juce::AffineTransform::scale(1.0f / scale));
    glow_->applyEffect(rendered, g, scale, 1.0f);
  }
  // Drawn after the halo so that it lies on top; a disabled icon is drawn at half opacity.
  drawn->drawWithin(g, area, juce::RectanglePlacement::centred, isEnabled() ? 1.0f : 0.5f);
  if ((info_.flags & 256) && !on) {
    // At a height of 34, d is 18 * 0.25 = 4.5: a triangle 9 wide whose tip touches the bottom edge
    // at the centre.
    const float d = (float(h) - 16.0f) * 0.25f;
    juce::Path marker;
    marker.addTriangle(w * 0.5f, float(h), w * 0.5f - d, h - d, w * 0.5f + d, h - d);
    g.setColour(isEnabled() ? transformColour(false)
                            : toolbaritem_named(
                                  gensym(toolbar_.isWindowActive() ? "toolbar_disabled_active"
                                                                   : "toolbar_disabled_inactive"),
                                  juce::Colours::grey));
    g.fillPath(marker);
  }
}

object* PatcherToolbarItemComponent::windowOfView() {
  t_patcherview* v = toolbar_.getActivePatcherview();
  static symbol* const s_getwind = gensym("getwind");
  return v && zgetfn(v, s_getwind) ? static_cast<object*>(object_method(v, s_getwind)) : nullptr;
}

void PatcherToolbarItemComponent::clicked() {
  // While the menu is open a further click is ignored, so a second menu cannot be opened over the
  // first.
  if (!item_ || menuShowing_) return;
  t_patcherview* v = toolbar_.getActivePatcherview();
  object* window = windowOfView();
  // A toggle's caption may no longer fit once the click has changed its state.
  if (toggle_) hideCaption();
  // The click may run a command that rebuilds the toolbar and so deletes this item.
  juce::Component::SafePointer<PatcherToolbarItemComponent> alive(this);
  if (info_.kind == ToolbarItemInfo::menu && !(info_.menuflags & 4)) {
    popupMenu();
  } else {
    const juce::Rectangle<int> r = getScreenBounds();
    zub::hook (&ToolbarServices::item_click)(item_, window, reinterpret_cast<object*>(v), 0,
                                             r.getX(), r.getBottom());
  }
  if (alive) toolbar_.updateToolbar();
}

void PatcherToolbarItemComponent::popupMenu() {
  if (!item_ || info_.kind != ToolbarItemInfo::menu) return;
  juce::Component::SafePointer<PatcherToolbarItemComponent> alive(this);
  // Set before the refresh and the menu, because `clicked` and `mouseDrag` test it while the menu
  // is up.
  menuShowing_ = true;
  toolbar_.updateToolbar();
  const juce::Rectangle<int> r = getScreenBounds();
  zub::hook (&ToolbarServices::item_popupmenu)(
      item_, windowOfView(), r.getX(), r.getY(), r.getWidth(), r.getHeight(),
      toolbar_.getPosition() == PatcherToolbarComponent::top);
  // If the item was deleted while the menu was open, not even the flag may be reset.
  if (!alive) return;
  menuShowing_ = false;
  toolbar_.updateToolbar();
}

void PatcherToolbarItemComponent::mouseDown(const juce::MouseEvent& e) {
  // Control-clicks and right clicks are the toolbar's edit menu.
  if (e.mods.isPopupMenu()) return;
  // Each press starts a new hold, so leftovers of an earlier one cannot swallow this release.
  holdPending_ = holdFired_ = false;
  if (info_.kind == ToolbarItemInfo::menu && (info_.menuflags & 4) && isEnabled()) {
    holdPending_ = true;
    startTimer(kHoldMs);
  }
  juce::ToolbarItemComponent::mouseDown(e);
}

juce::Image PatcherToolbarItemComponent::dragImage() {
  juce::Image image(juce::Image::ARGB, 24, 24, true);
  juce::Graphics g(image);
  g.fillAll(juce::Colour(83, 88, 95));
  // An item without a size would divide by zero below; its image is then the plain background.
  if (getWidth() > 0 && getHeight() > 0) {
    g.addTransform(
        juce::AffineTransform::scale(24.0f / float(getWidth()), 24.0f / float(getHeight())));
    paintButtonArea(g, getWidth(), getHeight(), false, false);
  }
  image.multiplyAllAlphas(0.9f);
  return image;
}

void PatcherToolbarItemComponent::mouseDrag(const juce::MouseEvent& e) {
  if (!(info_.flags & 1024) || !isEnabled() || menuShowing_) {
    juce::ToolbarItemComponent::mouseDrag(e);
    return;
  }
  // While a hold may still open the menu, moving inside the item starts no drag; leaving the item
  // cancels the hold and lets the drag begin.
  if (holdPending_ && getLocalBounds().contains(e.getPosition())) return;
  holdPending_ = false;
  stopTimer();
  auto* container = juce::DragAndDropContainer::findParentDragContainerFor(this);
  // Drag events keep coming while the mouse moves, so a drag already running must not be started
  // again.
  if (!container || container->isDragAndDropActive()) return;
  t_jdrag* drag = jdrag_new();
  if (!drag) return;
  jdrag_addsource(drag, reinterpret_cast<object*>(item_), nullptr);
  const juce::String description = juce::String::fromUTF8(jdrag_tostring(drag));
  const juce::Point<float> centre = getLocalBounds().toFloat().getCentre();
  const int dx = int(e.position.x - centre.x), dy = int(e.position.y - centre.y);
  // Keeps the grab point relative to the centre, which is 12 pixels into the image. Grabbed 5 to
  // the right of the centre, dx is 5 and the image starts 17 left of the mouse.
  const juce::Point<int> offset(-(dx + 12), -(dy + 12));
  container->startDragging(description, this, juce::ScaledImage(dragImage()), true, &offset);
}

// Handles the hold begun in `mouseDown`, once per press: the item's click goes out with 1 where
// `clicked` sends 0, then the menu opens.
void PatcherToolbarItemComponent::holdTick() {
  stopTimer();
  // Set before the menu opens, so that the release is recognised as the end of a hold.
  holdFired_ = true;
  if (!holdPending_) return;
  t_patcherview* v = toolbar_.getActivePatcherview();
  const juce::Rectangle<int> r = getScreenBounds();
  juce::Component::SafePointer<PatcherToolbarItemComponent> alive(this);
  zub::hook (&ToolbarServices::item_click)(item_, windowOfView(), reinterpret_cast<object*>(v), 1,
                                           r.getX(), r.getBottom());
  if (alive) popupMenu();
}

void PatcherToolbarItemComponent::mouseUp(const juce::MouseEvent& e) {
  // This release does not reach the toolkit's button, which would otherwise turn it into a click.
  if (holdPending_ && holdFired_) {
    // The hold showed the menu: the release does nothing more.
    holdPending_ = false;
    setState(getToggleState());
    return;
  }
  // A short press ends here: the timer is stopped before the toolkit runs the click, so the hold
  // cannot fire as well.
  stopTimer();
  juce::ToolbarItemComponent::mouseUp(e);
  holdPending_ = false;
}

void PatcherToolbarItemComponent::mouseEnter(const juce::MouseEvent& e) {
  juce::ToolbarItemComponent::mouseEnter(e);
  showCaption();
}

void PatcherToolbarItemComponent::mouseExit(const juce::MouseEvent& e) {
  juce::ToolbarItemComponent::mouseExit(e);
  hideCaption();
  // Recorded for the next item entered, whose `showCaption` compares it with the current time.
  toolbar_.lastCaptionExitTime = toolbaritem_now();
}

void PatcherToolbarItemComponent::visibilityChanged() {
  juce::ToolbarItemComponent::visibilityChanged();
  // An item hidden under the mouse would otherwise leave its caption behind.
  if (!isVisible()) hideCaption();
}

void PatcherToolbarItemComponent::enablementChanged() {
  juce::ToolbarItemComponent::enablementChanged();
  // The hosted control follows the item, so it is greyed out along with the buttons when the
  // window becomes inactive.
  if (controlComponent_) {
    controlComponent_->setEnabled(isEnabled());
    controlComponent_->repaint();
  }
}

void PatcherToolbarItemComponent::resized() {
  juce::ToolbarItemComponent::resized();
  // The hosted control fills the whole item, not just the icon area.
  if (controlComponent_) controlComponent_->setBounds(getLocalBounds());
}

}  // namespace zub::ui
