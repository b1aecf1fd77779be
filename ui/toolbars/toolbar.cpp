/*
 * Builds an edge toolbar from a definition list, keeps its items' states fresh, offers the menu
 * that removes or adds items, and slides the bar in and out. `toolbarChanged` reads the view's
 * toolbar id and drops the old items and factory; `init` then makes a factory, whose list supplies
 * the ids that `createItem` turns into components. States reach the items through `updateToolbar`,
 * run by the timer, by layout and by a change of window activity seen in `paint`. The flags
 * `pinned_` and `showing_` carry the sliding state, and `getBoundsForDynamicLayout` turns them
 * into a rectangle. The pin is placed last, since its place depends on where the items ended up.
 */
#include "ui/toolbars/toolbar.h"

#include <algorithm>
#include <cstring>

#include "graphics/gui/lookandfeel.h"
#include "graphics/gui/popupmenu.h"
#include "graphics/toolkit.h"
#include "kernel/runtime/class.h"
#include "kernel/runtime/dispatch.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/symbol.h"
#include "kernel/services.h"
#include "patcher/records.h"
#include "patcher/undocontroller.h"
#include "ui/patcherview/patcherview.h"
#include "ui/toolbars/toolbaritem.h"
#include "ui/toolbars/toolbarpin.h"
#include "ui/toolbars/toolbarservices.h"

namespace zub::ui {

namespace {

// Shared by all toolbars; `isWindowActive` reads it before it looks at the real window.
bool g_toolbar_assume_active = false;
bool g_toolbar_animate = true;

// A blank item of fixed length that draws nothing: the margin (a square of the thickness), the
// narrow spacer (a quarter of it) and the end item (16 pixels).
class ToolbarBlankItem : public juce::ToolbarItemComponent {
 public:
  // The false passed to the base marks the item as no button, so the toolkit draws no button
  // background for it.
  ToolbarBlankItem(int id, const juce::String& name, int length, bool ofThickness, float fraction)
      : juce::ToolbarItemComponent(id, name, false),
        length_(length),
        ofThickness_(ofThickness),
        fraction_(fraction) {
    setName(name);
  }
  bool getToolbarItemSizes(int thickness, bool, int& preferred, int& minimum,
                           int& maximum) override {
    // At a thickness of 32 a fraction of 1 gives 32 and a fraction of 0.25 gives 8; the end item
    // ignores the thickness and keeps its 16.
    const int n = ofThickness_ ? juce::roundToInt(float(thickness) * fraction_) : length_;
    // Equal sizes stop the toolkit from stretching or squeezing the blank when it fits the items
    // to the bar.
    preferred = minimum = maximum = n;
    return true;
  }
  void paintButtonArea(juce::Graphics&, int, int, bool, bool) override {}
  void contentAreaChanged(const juce::Rectangle<int>&) override {}

 private:
  int length_;
  bool ofThickness_;
  float fraction_;
};

// The result starts as the fallback, so that is what comes back when the lookup leaves it
// untouched.
juce::Colour toolbar_named(const char* name, juce::Colour fallback) {
  juce::Colour c = fallback;
  jcolor_getjucecolor(gensym(name), c);
  return c;
}

// A missing view, patcher or controller counts as being outside a transaction, so refreshing is
// not held up by it.
bool toolbar_inside_transaction(t_patcherview* v) {
  t_jpatcher* p = v ? v->v_patcher : nullptr;
  return p && p->p_controller &&
         jpatchercontroller_insidetransaction(
             reinterpret_cast<t_jpatchercontroller*>(p->p_controller));
}

// A view without the method answers 1 whatever `consideredits` is. `getEditMenu` looks for a
// command that is visible without edits and hidden with them, so such a view offers nothing to
// add.
long toolbar_commandvisible(t_patcherview* v, symbol* name, long consideredits) {
  static symbol* const s = gensym("toolbarcommandvisible");
  if (!v || !zgetfn(v, s)) return 1;
  return long(reinterpret_cast<intptr_t>(
      object_method(v, s, name, reinterpret_cast<void*>(intptr_t(consideredits)))));
}

}  // namespace

// ---- the factory

PatcherToolbarItemFactory::PatcherToolbarItemFactory(PatcherToolbarComponent& toolbar,
                                                     symbol* toolbarid, int position)
    : toolbar_(toolbar), position_(position) {
  // Filled here and not changed afterwards in this class: item ids are positions in this list plus
  // one, so a reordering would make existing ids point at other items.
  zub::hook (&ToolbarServices::definition)(toolbarid, position, &items_);
}

int PatcherToolbarItemFactory::spacerIdForName(const char* name) {
  if (!name) return 0;
  if (!std::strcmp(name, "-")) return separatorBarId;
  if (!std::strcmp(name, " ")) return spacerId;
  if (!std::strcmp(name, "--")) return flexibleSpacerId;
  if (!std::strcmp(name, ":")) return narrowSpacerId;
  return 0;
}

// With 12 items, ids 1 to 12 map to indexes 0 to 11. Spacer ids are negative and give null, as
// does 1074 in a list of that length, which lets callers use null to mean "not from the
// definition".
t_jtoolbaritem* PatcherToolbarItemFactory::itemForId(int id) const {
  if (id < 1 || id > int(items_.size())) return nullptr;
  return items_[size_t(id - 1)];
}

void PatcherToolbarItemFactory::getAllToolbarItemIds(juce::Array<int>& ids) {
  // One flag per spacer kind, so a spacer used several times is listed once. Id s sets slot -s -
  // 1: the flexible spacer, -3, sets slot 2, and the loop below turns slot 2 back into -(2 + 1) =
  // -3.
  bool spacers[4] = {false, false, false, false};
  for (size_t i = 0; i < items_.size(); ++i) {
    const int s = spacerIdForName(zub::hook(&ToolbarServices::item_name)(items_[i])->name);
    if (s)
      spacers[-s - 1] = true;
    else
      ids.add(int(i) + 1);
  }
  for (int k = 0; k < 4; ++k)
    if (spacers[k]) ids.add(-(k + 1));
  if (toolbar_.isVerticalPosition()) ids.add(marginItemId);
}

// Keeps the definition's order and its repeated spacers. A vertical bar gets a margin at both
// ends, a horizontal one only the end item.
void PatcherToolbarItemFactory::getDefaultItemSet(juce::Array<int>& ids) {
  // An empty definition must add no margin or end item either: `init` takes any item at all as the
  // reason to make a pin.
  if (items_.empty()) return;
  const bool vertical = toolbar_.isVerticalPosition();
  if (vertical) ids.add(marginItemId);
  for (size_t i = 0; i < items_.size(); ++i) {
    const int s = spacerIdForName(zub::hook(&ToolbarServices::item_name)(items_[i])->name);
    ids.add(s ? s : int(i) + 1);
  }
  ids.add(vertical ? int(marginItemId) : int(endItemId));
}

// The toolkit owns the component returned. The separator, spacer and flexible spacer are made by
// the toolkit itself and need no case here; an id that nobody knows gives null.
juce::ToolbarItemComponent* PatcherToolbarItemFactory::createItem(int itemId) {
  if (t_jtoolbaritem* item = itemForId(itemId))
    return new PatcherToolbarItemComponent(toolbar_, itemId, item);
  if (itemId == marginItemId) return new ToolbarBlankItem(itemId, "margin", 0, true, 1.0f);
  if (itemId == endItemId) return new ToolbarBlankItem(itemId, "end", 16, false, 0.0f);
  if (itemId == narrowSpacerId) return new ToolbarBlankItem(itemId, "", 0, true, 0.25f);
  return nullptr;
}

// Asks the status service about each definition item and passes the answer to its component. The
// window is null when there is no view or the view has no "getwind".
void PatcherToolbarItemFactory::updateToolbar() {
  t_patcherview* v = toolbar_.getActivePatcherview();
  object* window = nullptr;
  static symbol* const s_getwind = gensym("getwind");
  if (v && zgetfn(v, s_getwind)) window = static_cast<object*>(object_method(v, s_getwind));
  const bool active = toolbar_.isWindowActive();
  for (int i = 0; i < toolbar_.getNumItems(); ++i) {
    auto* c = dynamic_cast<PatcherToolbarItemComponent*>(toolbar_.getItemComponent(i));
    t_jtoolbaritem* item = itemForId(toolbar_.getItemId(i));
    // Blanks and spacers have no definition item or are of another component type, and carry no
    // state.
    if (!c || !item) continue;
    // These values stand when the status service leaves them alone: unchecked and enabled.
    long checked = 0, enabled = 1;
    zub::hook (&ToolbarServices::item_status)(item, window, &checked, &enabled);
    // An inactive window disables each item, whatever its own status says.
    c->setEnabled(enabled != 0 && active);
    // The state is set before the caption, because the caption's text depends on whether the item
    // is on.
    c->setState(checked);
    c->updateCaption();
  }
}

// ---- the edit menu's mouse listener

class PatcherToolbarComponent::EditListener : public juce::MouseListener {
 public:
  explicit EditListener(PatcherToolbarComponent& owner) : owner_(owner) {}
  void mouseDown(const juce::MouseEvent& e) override {
    // The listener also hears presses inside the items, so ordinary clicks have to be let through
    // here.
    if (!e.mods.isPopupMenu()) return;
    // The item under the pointer: a control's item is the item component that hosts it.
    juce::Component* c = e.eventComponent;
    // Climbs from the component that was hit, such as a field inside a hosted control, until it
    // meets an item, the toolbar or the end of the parents.
    while (c && c != &owner_ && !dynamic_cast<juce::ToolbarItemComponent*>(c))
      c = c->getParentComponent();
    // A click on the bar itself, or on the pin, ends at the toolbar and is passed on as null:
    // nothing to remove, but items may still be added.
    owner_.showEditMenu(c == &owner_ ? nullptr : c, e.getScreenPosition());
  }

 private:
  PatcherToolbarComponent& owner_;
};

// ---- the toolbar

PatcherToolbarComponent::PatcherToolbarComponent(PatcherToolbarHost& host, Position position)
    : host_(host), position_(position), toolbarid_(gensym("")) {
  // Only the thickness is known here; the length stays 0 until the toolbar is laid out.
  if (isVerticalPosition()) {
    setVertical(true);
    setBounds(0, 0, kThickness, 0);
  } else {
    setBounds(0, 0, 0, kThickness);
  }
  setMouseClickGrabsKeyboardFocus(true);
  setWantsKeyboardFocus(false);
  setInterceptsMouseClicks(true, true);
  setStyle(juce::Toolbar::iconsOnly);
  // The toolkit's overflow menu of the items that do not fit is drawn in the toolbar's style.
  getProperties().set(gui::ZubLookAndFeel::toolbarMenuProperty, true);
  // The size change above has already run `resized`, and so `init`, with the id from the
  // initialiser list. This call replaces those items with the ones the active view asks for.
  toolbarChanged();
  areaListener_ = std::make_unique<PatcherToolbarAreaListener>(*this);
  editListener_ = std::make_unique<EditListener>(*this);
  // The true asks for events of nested children too; without it a right click on an item would not
  // reach the listener.
  addMouseListener(editListener_.get(), true);
  // An unpinned toolbar starts slid out.
  pinned_ = showing_ = getPatcherToolbarPinnedAttribute();
}

// Items, pin and area listener refer back to this toolbar, so they are deleted here while it is
// still whole.
PatcherToolbarComponent::~PatcherToolbarComponent() {
  stopTimer();
  removeMouseListener(editListener_.get());
  areaListener_.reset();
  pin_.reset();
  // The toolkit's `clear` calls `resized`, which calls `init`. While the factory exists `init`
  // returns at once; with the factory reset first, it would build all the items again during
  // destruction.
  clear();
  factory_.reset();
}

void PatcherToolbarComponent::setAssumeActiveWindow(bool on) {
  g_toolbar_assume_active = on;
}

// Deletes every item component, so a pointer to one must not be used after this call.
void PatcherToolbarComponent::toolbarChanged() {
  // Cleared while the old factory is still set: `clear` runs `resized` and `init`, which would
  // otherwise rebuild the items with the old id.
  clear();
  factory_.reset();
  static symbol* const s_toolbarid = gensym("toolbarid");
  // The id is reset first, so that a missing view or a null answer does not leave the previous
  // view's id in place.
  toolbarid_ = gensym("");
  if (t_patcherview* v = getActivePatcherview())
    if (symbol* id = object_attr_getsym(v, s_toolbarid)) toolbarid_ = id;
  init();
}

// Runs on each resize but builds only when there is no factory. To force a rebuild, go through
// `toolbarChanged`.
void PatcherToolbarComponent::init() {
  if (factory_) return;
  // The factory has to be stored before the items are added: adding them calls `resized`, which
  // enters `init` again and relies on the early return.
  factory_ = std::make_unique<PatcherToolbarItemFactory>(*this, toolbarid_, int(position_));
  addDefaultItems(*factory_);
  if (getNumItems() > 0) {
    // The pin outlives a rebuild and is made only when there was none.
    if (!pin_) pin_ = std::make_unique<PatcherToolbarPinComponent>(*this);
    addAndMakeVisible(*pin_);
    // New items are added above an existing pin, so it is raised again; false keeps it from taking
    // the focus.
    pin_->toFront(false);
  } else {
    // A toolbar without items has no pin, and `setToolbarPinned` ignores it too.
    pin_.reset();
  }
  for (int i = 0; i < getNumItems(); ++i)
    if (juce::ToolbarItemComponent* c = getItemComponent(i)) {
      c->setMouseClickGrabsKeyboardFocus(true);
      c->setWantsKeyboardFocus(false);
    }
}

void PatcherToolbarComponent::updateToolbar() {
  if (factory_) factory_->updateToolbar();
}

// A toolbar that is not in a top-level window counts as inactive.
bool PatcherToolbarComponent::isWindowActive() {
  if (g_toolbar_assume_active) return true;
  auto* top = findParentComponentOfClass<juce::TopLevelWindow>();
  return top && top->isActiveWindow();
}

// Nothing in this class watches the three conditions except `paint`, which notices a change of
// window activity; code that shows or hides the toolbar or ends a transaction has to call this
// itself.
void PatcherToolbarComponent::updateTimer() {
  const bool transaction = toolbar_inside_transaction(getActivePatcherview());
  if (isVisible() && isWindowActive() && !transaction) {
    startTimer(kRefreshMs);
    return;
  }
  // The last refresh before the timer stops greys out the items of a window that became inactive.
  // Inside a transaction the items keep the states they had.
  if (!transaction) updateToolbar();
  stopTimer();
}

// Names are compared as symbol pointers, not as text. The first match wins, and null means no item
// has that name.
PatcherToolbarItemComponent* PatcherToolbarComponent::getToolbarItemComponent(symbol* name) {
  for (int i = 0; i < getNumItems(); ++i)
    if (auto* c = dynamic_cast<PatcherToolbarItemComponent*>(getItemComponent(i)))
      if (zub::hook(&ToolbarServices::item_name)(c->getToolbarItem()) == name) return c;
  return nullptr;
}

bool PatcherToolbarComponent::captionWouldBeOverTabs() {
  return position_ == top && host_.showsBarsUnderTopToolbar();
}

// Returns an empty menu, which is not offered, without a view or factory. The pointers in the menu
// are definition items, not components.
PatcherToolbarComponent::EditMenu PatcherToolbarComponent::getEditMenu(juce::Component* clicked) {
  EditMenu menu;
  t_patcherview* v = getActivePatcherview();
  if (!v || !factory_) return menu;
  // Views owned by another object keep their toolbars as they are (but the "zezarevev" owner's).
  if (object* owner = v->v_owner;
      owner && zub::object_valid(owner) && object_classname(owner) != gensym("zezarevev"))
    return menu;
  if (auto* item = dynamic_cast<PatcherToolbarItemComponent*>(clicked)) {
    symbol* name = zub::hook(&ToolbarServices::item_name)(item->getToolbarItem());
    // Names in the "permanent" group cannot be removed, so a click on one leaves only the items to
    // add.
    if (!zub::hook(&ToolbarServices::group_contains)(gensym("permanent"), name))
      menu.removable = item->getToolbarItem();
  }
  for (t_jtoolbaritem* item : factory_->items()) {
    symbol* name = zub::hook(&ToolbarServices::item_name)(item);
    if (PatcherToolbarItemFactory::spacerIdForName(name->name)) continue;
    // Visible when edits are ignored but hidden when they count: the item was taken out by an edit
    // and can be put back. An item hidden in both cases is not offered.
    if (toolbar_commandvisible(v, name, 0) && !toolbar_commandvisible(v, name, 1))
      menu.addable.push_back(item);
  }
  return menu;
}

void PatcherToolbarComponent::chooseEditMenuItem(const EditMenu& menu, int choice) {
  t_patcherview* v = getActivePatcherview();
  t_jpatcher* p = v ? v->v_patcher : nullptr;
  if (!p) return;
  symbol* name = nullptr;
  symbol* message = nullptr;
  // Choice 5000 stands for removal and the others count from 1: with three items to add, choice 2
  // takes `addable[1]`, and choice 4 falls through and changes nothing.
  if (choice == 5000 && menu.removable) {
    name = zub::hook(&ToolbarServices::item_name)(menu.removable);
    message = gensym("excludetoolbaritem");
  } else if (choice >= 1 && choice <= int(menu.addable.size())) {
    name = zub::hook(&ToolbarServices::item_name)(menu.addable[size_t(choice - 1)]);
    message = gensym("includetoolbaritem");
  }
  if (!name) return;
  if (zgetfn(p, message)) object_method(p, message, name);
  // The rebuild makes the edit visible, since the sizes of the new items ask the view whether each
  // command is shown.
  toolbarChanged();
}

void PatcherToolbarComponent::showEditMenu(juce::Component* clicked, juce::Point<int> screen) {
  const EditMenu menu = getEditMenu(clicked);
  if (!menu.offered()) return;
  juce::PopupMenu popup;
  jpopupmenu_setstandardstyle_forjucemenu(&popup, 1, 11, nullptr);
  auto format = [](const char* text, symbol* label) {
    juce::String f = juce::String::fromUTF8(zub::str_tr(text));
    // The label goes in after translation, so a translated text can put the name where its grammar
    // wants it.
    return f.replace("%s", juce::String::fromUTF8(label ? label->name : ""));
  };
  if (menu.removable)
    popup.addItem(5000, format("Remove %s from Toolbar",
                               zub::hook(&ToolbarServices::item_label)(menu.removable)));
  if (menu.removable && !menu.addable.empty()) popup.addSeparator();
  for (size_t i = 0; i < menu.addable.size(); ++i)
    popup.addItem(int(i) + 1,
                  format("Add %s", zub::hook(&ToolbarServices::item_label)(menu.addable[i])));
  const juce::Rectangle<int> r = getScreenBounds();
  // The menu follows the mouse along the bar but starts from the edge that faces the content. For
  // a top toolbar ending at y 134 and a click at x 300, the target is the pixel at (300, 134).
  juce::Rectangle<int> at;
  switch (position_) {
    case bottom:
      at = {screen.x, r.getY(), 1, 1};
      break;
    case top:
      at = {screen.x, r.getBottom(), 1, 1};
      break;
    case left:
      at = {r.getRight(), screen.y, 50, 1};
      break;
    case right:
      at = {r.getX() - 2, screen.y, 1, 1};
      break;
  }
  // The toolbar may be deleted while the menu is open; the pointer then turns null and the choice
  // is dropped. A result of 0 means the menu was dismissed.
  juce::Component::SafePointer<PatcherToolbarComponent> alive(this);
  const int chosen = popup.showMenu(juce::PopupMenu::Options().withTargetScreenArea(at));
  if (alive && chosen) chooseEditMenuItem(menu, chosen);
}

void PatcherToolbarComponent::paint(juce::Graphics& g) {
  const bool active = isWindowActive();
  // A change of window activity is noticed while drawing. `windowActive_` starts false, so the
  // first paint in an active window also starts the refresh timer.
  if (active != windowActive_) {
    windowActive_ = active;
    updateTimer();
    updateToolbar();
  }
  g.fillAll(active ? toolbar_named("toolbar_background_active", juce::Colour(0xff3a3a3a))
                   : toolbar_named("toolbar_background_inactive", juce::Colour(0xff505050)));
}

// The order matters: the items must exist and carry their states before the toolkit lays them out,
// and the pin reads the bounds that this layout gives them.
void PatcherToolbarComponent::resized() {
  init();
  updateToolbar();
  juce::Toolbar::resized();
  positionPin();
}

// ---- pinning and sliding

void PatcherToolbarComponent::setAnimate(bool on) {
  g_toolbar_animate = on;
}

symbol* PatcherToolbarComponent::getPinnedPatcherAttributeName() const {
  switch (position_) {
    case bottom:
      return gensym("bottomtoolbarpinned");
    case top:
      return gensym("toptoolbarpinned");
    case left:
      return gensym("lefttoolbarpinned");
    case right:
      return gensym("righttoolbarpinned");
  }
  return gensym("");
}

// Each position has its own bit, so one number holds all four: a mask of 10 is 8 + 2, bottom and
// top unpinned.
int PatcherToolbarComponent::getUnpinnedLastSaveBit() const {
  switch (position_) {
    case bottom:
      return 8;
    case top:
      return 2;
    case left:
      return 1;
    case right:
      return 4;
  }
  return 0;
}

bool PatcherToolbarComponent::getPatcherToolbarPinnedLastSave(t_jpatcher* p) {
  if (!p) return true;
  static symbol* const s_mask = gensym("toolbars_unpinned_last_save");
  const long mask = object_attr_getlong(p, s_mask);
  // A set bit means unpinned, so a mask of 0 has every toolbar pinned. With a mask of 5, left (1)
  // and right (4) are unpinned, while top gives 5 & 2 = 0 and is pinned.
  return (mask & getUnpinnedLastSaveBit()) == 0;
}

bool PatcherToolbarComponent::getPatcherToolbarPinnedAttribute() {
  t_patcherview* v = getActivePatcherview();
  t_jpatcher* p = v ? v->v_patcher : nullptr;
  if (!p) return true;
  const long value = object_attr_getlong(p, getPinnedPatcherAttributeName());
  if (value == 1) return true;
  if (value == 2) return false;
  return getPatcherToolbarPinnedLastSave(p);
}

// Does not move the toolbar or write the patcher attribute itself. With `notify` false the caller
// has to see to the layout.
void PatcherToolbarComponent::setToolbarPinned(bool pinned, bool notify) {
  if (pinned == pinned_ || getNumItems() == 0) return;
  host_.cancelCurrentWindowAnimation();
  // Both flags change together: unpinning also marks the toolbar as slid out, and pinning as slid
  // in.
  pinned_ = showing_ = pinned;
  if (notify) host_.notifyToolbarPinChanged(this);
}

// Reaches the toolbars through the host, this one included; positions without a toolbar are
// skipped.
void PatcherToolbarComponent::setAllToolbarsPinned(bool pinned) {
  for (int position = 0; position < 4; ++position)
    if (PatcherToolbarComponent* t = host_.getToolbar(position)) t->setToolbarPinned(pinned, true);
}

// An unpinned toolbar in mode 2 gives false even while it is slid in, because `showing_` is not
// looked at.
bool PatcherToolbarComponent::shouldToolbarBeShowing() {
  const int mode = host_.getToolbarMode();
  return mode == 1 || (mode == 2 && pinned_);
}

// A hidden toolbar keeps its size and lies just outside the edge. In an area of 800 by 600 at the
// origin, a bottom toolbar 34 high sits at y 566 when showing and at y 600 when hidden.
juce::Rectangle<int> PatcherToolbarComponent::getBoundsForDynamicLayout() {
  const juce::Rectangle<int> R = host_.getBoundsForPatcherAndVisibleBars();
  const int W = getWidth(), H = getHeight();
  switch (position_) {
    case bottom:
      return {R.getX(), R.getY() + R.getHeight() - (showing_ ? H : 0), R.getWidth(), H};
    case top: {
      int y = R.getY() - (showing_ ? 0 : H);
      // The bars that hide with the top toolbar need room too: with 24 pixels of them the hidden
      // toolbar goes to y -34 - 24 = -58.
      if (!showing_) y -= host_.getHeightOfTopBarsThatShouldHideWithTheTopPatcherToolbar();
      return {R.getX(), y, R.getWidth(), H};
    }
    case left:
      return {R.getX() - (showing_ ? 0 : W), R.getY(), W, R.getHeight()};
    case right:
      return {R.getX() + R.getWidth() - (showing_ ? W : 0), R.getY(), W, R.getHeight()};
  }
  return {};
}

void PatcherToolbarComponent::updateDynamicBounds(bool animate) {
  const juce::Rectangle<int> r = getBoundsForDynamicLayout();
  // The slide takes 250 ms, starting fast and coming to rest at the target.
  if (animate && g_toolbar_animate)
    juce::Desktop::getInstance().getAnimator().animateComponent(this, r, 1.0f, 250, false, 3.0,
                                                                0.0);
  else
    setBounds(r);
}

// Does nothing in an inactive window, so a mouse passing over a window in the background does not
// slide its toolbar in.
void PatcherToolbarComponent::showDynamicToolbar(bool animate) {
  if (showing_ || !isVisible() || !isWindowActive()) return;
  showing_ = true;
  updateDynamicBounds(animate);
}

void PatcherToolbarComponent::hideDynamicToolbar(bool animate) {
  const int mode = host_.getToolbarMode();
  // Each `lockDynamicToolbar(true)` needs a matching false; until the count is back to 0 the
  // toolbar stays in.
  if (!showing_ || mode == 1 || (mode == 2 && pinned_) || lockCount_ > 0) return;
  showing_ = false;
  updateDynamicBounds(animate);
}

bool PatcherToolbarComponent::isScreenPositionInActivationArea(juce::Point<int> screen) {
  if (host_.getToolbarMode() != 2 || pinned_) return false;
  const int m = kActivationMargin;
  auto grow = [m](juce::Rectangle<int> r) {
    return juce::Rectangle<int>(r.getX() - m, r.getY() - m, std::max(0, r.getWidth() + 2 * m),
                                std::max(0, r.getHeight() + 2 * m));
  };
  // For a hidden bottom toolbar at y 600, 34 high, the grown area starts at y 596. The
  // intersection below ends it at 604, which leaves a strip of 8 pixels across the lower edge.
  juce::Rectangle<int> area = grow(getBoundsForDynamicLayout());
  // The zone also covers the bars under the top toolbar. When hidden, 34 high with 24 pixels of
  // bars, the grown area runs from -62 to -20, and the added 24 bring its end down to 4.
  if (position_ == top)
    area.setHeight(area.getHeight() +
                   (showing_ ? host_.getHeightOfAllTopBars()
                             : host_.getHeightOfTopBarsThatShouldHideWithTheTopPatcherToolbar()));
  area = area.getIntersection(grow(host_.getBoundsForPatcherAndVisibleBars()));
  juce::Component* frame = host_.getFrameComponent();
  // The area is in the frame's coordinates, so the screen point is converted first.
  const juce::Point<int> at = frame ? frame->getLocalPoint(nullptr, screen) : screen;
  return area.contains(at);
}

// Gives the place along the bar where the pin's centre covers no icon, starting from the middle of
// the bar.
int PatcherToolbarComponent::findMidpointSpaceBetweenIcons() {
  const bool vertical = isVerticalPosition();
  const juce::Point<int> mid(juce::roundToInt(getWidth() * 0.5),
                             juce::roundToInt(getHeight() * 0.5));
  const int c = vertical ? mid.y : mid.x;
  juce::Component* child = nullptr;
  for (int i = getNumChildComponents(); --i >= 0;) {
    juce::Component* k = getChildComponent(i);
    // The pin itself usually lies near the middle and would be found instead of the item beneath
    // it.
    if (k == pin_.get() || !k->isVisible()) continue;
    if (k->getBounds().contains(mid)) {
      child = k;
      break;
    }
  }
  if (!child) return c;
  auto* item = dynamic_cast<juce::ToolbarItemComponent*>(child);
  // A flexible spacer is empty, so the exact middle can be kept; a fixed spacer, further down,
  // gives its own middle.
  if (item && item->getItemId() == PatcherToolbarItemFactory::flexibleSpacerId) return c;
  const int lo = vertical ? child->getY() : child->getX();
  const int hi = vertical ? child->getBottom() : child->getRight();
  if (item && item->getItemId() == PatcherToolbarItemFactory::spacerId) return (lo + hi) / 2;
  // Otherwise the nearer edge of the item is taken: with the middle at 400 and an icon from 390 to
  // 419, the distances are 10 and 19, so the answer is 390. A tie takes the far edge.
  return c - lo < hi - c ? lo : hi;
}

// The pin is 14 long and 7 deep, centred on the point found and flush with the edge that faces the
// content: a centre of 390 gives 383 to 397.
void PatcherToolbarComponent::positionPin() {
  if (!pin_) return;
  const int c = findMidpointSpaceBetweenIcons();
  switch (position_) {
    case bottom:
      pin_->setBounds(c - 7, 0, 14, 7);
      break;
    case top:
      pin_->setBounds(c - 7, getHeight() - 7, 14, 7);
      break;
    case left:
      pin_->setBounds(getWidth() - 7, c - 7, 7, 14);
      break;
    case right:
      pin_->setBounds(0, c - 7, 7, 14);
      break;
  }
}

void PatcherToolbarComponent::setMouseInside(bool inside) {
  // Repeated calls with the same value cost no repaint.
  if (inside == mouseInside_) return;
  mouseInside_ = inside;
  repaint();
  if (pin_) pin_->repaint();
}

}  // namespace zub::ui
