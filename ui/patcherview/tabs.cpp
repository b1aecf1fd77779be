/*
 * Shows the tabs of a patcher as pages of one window and keeps the page list in step with the
 * patcher's tab records. A rebuild matches records to the entries it already holds, so views
 * survive it, makes views for new records and drops entries whose record has gone. The bar is then
 * refilled and the chosen tab's view is told it is active, which also moves the program's active
 * window and the keyboard focus. While the bar is being rebuilt or torn down, a shared flag keeps
 * its change callbacks from activating views. The rest handles the "?" tab, the overflow menu and
 * the bar's context menu.
 */
#include "ui/patcherview/tabs.h"

#include <cstdint>

#include "graphics/gui/popupmenu.h"
#include "kernel/runtime/atom.h"
#include "kernel/runtime/attrtyped.h"
#include "kernel/runtime/dispatch.h"
#include "kernel/runtime/linklist.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/symbol.h"
#include "kernel/services.h"
#include "patcher/records.h"
#include "patcher/undoattr.h"
#include "ui/patcherview/patcherview.h"

namespace zub::ui {

namespace {

// The symbols are interned together when tabs_syms() is first called, not at program load, and
// later calls compare or send the same pointers.
struct TabsSyms {
  symbol* tabpatcher = gensym("tabpatcher");
  symbol* tabname = gensym("tabname");
  symbol* getholder = gensym("getholder");
  symbol* patchercomponent = gensym("patchercomponent");
  symbol* vis = gensym("vis");
  symbol* activate = gensym("activate");
  symbol* activewindow = gensym("activewindow");
  symbol* tabmenu = gensym("tabmenu");
  symbol* nobox = gensym("nobox");
  symbol* patcherview = gensym("patcherview");
  symbol* jwind = gensym("jwind");
  symbol* jpatcher = gensym("jpatcher");
  symbol* showrootpatcherontab = gensym("showrootpatcherontab");
};
const TabsSyms& tabs_syms() {
  static const TabsSyms s;
  return s;
}

// The patcher a tab record shows, when it still is one.
t_jpatcher* tabs_patcher_of(object* tab) {
  // The record, the object it names and that object's class are checked in turn. A null answer
  // leaves the entry without a view, and so without a page.
  if (!tab || !zub::object_valid(tab)) return nullptr;
  auto* p = static_cast<object*>(object_attr_getobj(tab, tabs_syms().tabpatcher));
  if (!p || !zub::object_valid(p) || object_classname(p) != tabs_syms().jpatcher) return nullptr;
  return reinterpret_cast<t_jpatcher*>(p);
}

}  // namespace

// ---- one tab

struct PatcherTabbedComponent::TabData {
  // The window's own patcher reuses the window's view. Another patcher gets a view made here with
  // the same holder, which the entry then owns and has to free.
  TabData(t_patcherview* windowView, object* tab, object* holder) : tab(tab) {
    const TabsSyms& k = tabs_syms();
    t_jpatcher* p = tabs_patcher_of(tab);
    if (!p || !windowView) return;
    if (p == windowView->v_patcher) {
      view = windowView;
    } else {
      atom av[3];
      atom_setobj(&av[0], p);
      atom_setsym(&av[1], k.jwind);
      atom_setobj(&av[2], holder);
      view = static_cast<t_patcherview*>(object_new_typed(k.nobox, k.patcherview, 3, av));
      owned = view != nullptr;
      if (view) object_method(view, k.vis);
    }
    if (view && zub::object_valid(reinterpret_cast<object*>(view))) {
      // The view writes its component through the pointer. Starting from null means a view that
      // sets nothing yields an entry without content, which is then left out of the bar.
      juce::Component* c = nullptr;
      object_method(view, k.patchercomponent, &c);
      content = c;
    }
  }
  // The window's view is borrowed and must outlive its tab, so just a view made here is freed, and
  // only while it is still a valid object.
  ~TabData() {
    if (owned && view && zub::object_valid(reinterpret_cast<object*>(view))) object_free(view);
  }
  object* tab;  // compared only: the record may be gone
  t_patcherview* view = nullptr;
  bool owned = false;
  // A safe pointer turns null by itself when the component is deleted, so a page that the view
  // destroys is not used afterwards.
  juce::Component::SafePointer<juce::Component> content;
  juce::Component::SafePointer<juce::Component> lastFocus;
  bool pendingFree = false;
};

// ---- the buttons

PatcherTabBarButton::PatcherTabBarButton(const juce::String& name, juce::TabbedButtonBar& bar)
    : juce::TabBarButton(name, bar), menuButton_(name == "?") {
  // The "?" tab opens a menu, so it reacts on the press, where an ordinary tab waits for the
  // release.
  if (menuButton_) setTriggeredOnMouseDown(true);
}

// For "?" the click goes to the bar's popup hook, which ends in popupMenuClickOnTab, so the tab is
// not selected the normal way.
void PatcherTabBarButton::clicked(const juce::ModifierKeys& mods) {
  if (menuButton_)
    owner.popupMenuClickOnTab(getIndex(), getButtonText());
  else
    juce::TabBarButton::clicked(mods);
}

// The overflow button of the tab bar: the program's picture, opening the menu of the tabs that
// do not fit on mouse-down, never the toolkit's own menu.
class PatcherTabsExtrasButton : public juce::Button {
 public:
  explicit PatcherTabsExtrasButton(juce::Button* picture)
      : juce::Button("tabs"), picture_(picture) {
    if (picture_) {
      // The picture lets clicks through, so the press reaches this outer button and the picture
      // serves purely as drawing; paintButton can therefore stay empty.
      picture_->setInterceptsMouseClicks(false, false);
      addAndMakeVisible(*picture_);
    }
  }
  void resized() override {
    if (picture_) picture_->setBounds(getLocalBounds());
  }
  void paintButton(juce::Graphics&, bool, bool) override {}
  // The base handler is not called, so the button emits no click and the bar's own overflow menu
  // does not open. The empty mouseUp belongs to the same arrangement.
  void mouseDown(const juce::MouseEvent&) override {
    if (auto* tabs = findParentComponentOfClass<PatcherTabbedComponent>())
      tabs->showExtraItemsMenu();
  }
  void mouseUp(const juce::MouseEvent&) override {}

 private:
  std::unique_ptr<juce::Button> picture_;
};

class PatcherTabbedComponent::TabsLookAndFeel : public gui::ZubLookAndFeel {
 public:
  juce::Button* createTabBarExtrasButton() override {
    // The picture made by the base look passes into the new button, which owns it; the new button
    // itself goes to the caller.
    return new PatcherTabsExtrasButton(gui::ZubLookAndFeel::createTabBarExtrasButton());
  }
};

// A right-click or Control-click on the tab bar opens its context menu.
class PatcherTabbedComponent::BarMouseListener : public juce::MouseListener {
 public:
  explicit BarMouseListener(PatcherTabbedComponent& owner) : owner_(owner) {}
  void mouseDown(const juce::MouseEvent& e) override {
    if (!e.mods.isPopupMenu()) return;
    // The menu runs its own event loop, during which the component may be deleted; the safe
    // pointer is tested before the owner is touched again. A dismissed menu returns 0.
    juce::Component::SafePointer<PatcherTabbedComponent> alive(&owner_);
    const int chosen = owner_.getTabBarMenu().show();
    if (alive && chosen == 1) owner_.toggleShowRootPatcherOnTab();
  }

 private:
  PatcherTabbedComponent& owner_;
};

// ---- the tabbed component

PatcherTabbedComponent::PatcherTabbedComponent(t_patcherview* windowView)
    : juce::TabbedComponent(juce::TabbedButtonBar::TabsAtTop), windowView_(windowView) {
  setOutline(0);
  if (windowView_) object_method(windowView_, tabs_syms().getholder, &holder_);
  lookAndFeel_ = std::make_unique<TabsLookAndFeel>();
  getTabbedButtonBar().setLookAndFeel(lookAndFeel_.get());
  barListener_ = std::make_unique<BarMouseListener>(*this);
  getTabbedButtonBar().setInterceptsMouseClicks(true, true);
  // The true asks for events of nested components too, so a right-click on a tab button also
  // reaches the listener.
  getTabbedButtonBar().addMouseListener(barListener_.get(), true);
  juce::Desktop::getInstance().addFocusChangeListener(this);
}

// Listeners come off first, then the pages leave the bar before their views are freed. The look is
// detached last because the bar belongs to the base class and outlives the look held here.
PatcherTabbedComponent::~PatcherTabbedComponent() {
  juce::Desktop::getInstance().removeFocusChangeListener(this);
  getTabbedButtonBar().removeMouseListener(barListener_.get());
  suppressChanges_ = true;
  clearTabs();
  tabData_.clear();
  getTabbedButtonBar().setLookAndFeel(nullptr);
}

// Entries are found by page component, not by position, so the order of tabData_ need not match
// the bar. An index out of range, such as -1 with no current tab, gives null.
PatcherTabbedComponent::TabData* PatcherTabbedComponent::dataForIndex(int index) {
  juce::Component* page = getTabContentComponent(index);
  if (!page) return nullptr;
  for (auto& d : tabData_)
    if (d->content.getComponent() == page) return d.get();
  return nullptr;
}

// Mark and sweep: entries are marked, the bar is emptied, listed records clear their marks, and
// what stays marked is freed. Without a tab list the bar ends up empty and nothing is activated.
void PatcherTabbedComponent::updateTabs() {
  if (!windowView_ || !windowView_->v_patcher) return;
  t_jpatcher* p = windowView_->v_patcher;
  // Kept as an address to compare after the rebuild and not followed, since its entry may have
  // been freed by then.
  t_patcherview* remembered = getCurrentTabPatcherview();
  for (auto& d : tabData_) d->pendingFree = true;
  suppressChanges_ = true;
  clearTabs();
  nextIndex_ = 0;
  if (linklist* tabs = p->p_tabs) {
    // The records are read into a list first: adding a tab may run code that changes the list.
    std::vector<object*> records;
    for (llelem* e = tabs->head; e; e = e->next) records.push_back(static_cast<object*>(e->thing));
    for (object* tab : records) addPatchertabIfNeededElseUpdateName(tab);
  }
  deletePendingFreeOnAllTabData();
  suppressChanges_ = false;
  int target = remembered ? getIndexForPatcherview(remembered) : -1;
  if (target < 0) target = 0;
  if (getNumTabs() == 0) return;
  // Selecting the tab that is already current sends no change, so activation is called directly
  // then. With the remembered view at index 2 and tab 0 current after the refill, the switch
  // itself triggers it through currentTabChanged.
  if (getCurrentTabIndex() != target)
    setCurrentTabIndex(target, true);
  else
    activateCurrentTabPatcherview();
}

void PatcherTabbedComponent::addPatchertabIfNeededElseUpdateName(object* tab) {
  if (!tab || !zub::object_valid(tab)) return;
  symbol* name = object_attr_getsym(tab, tabs_syms().tabname);
  TabData* data = nullptr;
  for (auto& d : tabData_)
    if (d->tab == tab) data = d.get();
  if (data) {
    // The entry is kept with its view and last focus; its tab is added again below with the name
    // just read, which is how a rename shows.
    data->pendingFree = false;
  } else {
    tabData_.push_back(std::make_unique<TabData>(windowView_, tab, holder_));
    data = tabData_.back().get();
  }
  // A tab whose patcher is gone, or whose view could not be made, has no page: it is left out.
  if (!data->content) {
    for (auto it = tabData_.begin(); it != tabData_.end(); ++it)
      if (it->get() == data) {
        tabData_.erase(it);
        break;
      }
    return;
  }
  juce::String text = juce::String::fromUTF8(name && name->name[0] ? name->name : "untitled");
  // (addTab lays the component out again.)
  addTab(text, juce::Colours::white, data->content.getComponent(), false, nextIndex_);
  ++nextIndex_;
}

void PatcherTabbedComponent::deletePendingFreeOnAllTabData() {
  for (auto it = tabData_.begin(); it != tabData_.end();)
    if ((*it)->pendingFree)
      it = tabData_.erase(it);
    else
      ++it;
}

t_patcherview* PatcherTabbedComponent::getCurrentTabPatcherview() {
  TabData* d = dataForIndex(getCurrentTabIndex());
  return d ? d->view : nullptr;
}

int PatcherTabbedComponent::getIndexForPatcherview(t_patcherview* v) {
  if (!v) return -1;
  for (int i = 0; i < getNumTabs(); ++i)
    if (TabData* d = dataForIndex(i); d && d->view == v) return i;
  return -1;
}

t_patcherview* PatcherTabbedComponent::getPatcherviewForTab(int index) {
  TabData* d = dataForIndex(index);
  return d ? d->view : nullptr;
}

void PatcherTabbedComponent::activateCurrentTabPatcherview() {
  TabData* d = dataForIndex(getCurrentTabIndex());
  // Without an entry for the current tab, the window's own view is activated instead.
  t_patcherview* v = d && d->view ? d->view : windowView_;
  const TabsSyms& k = tabs_syms();
  if (v && zub::object_valid(reinterpret_cast<object*>(v)))
    object_method(v, k.activate, reinterpret_cast<void*>(intptr_t(1)));
  if (auto* program = static_cast<object*>(gensym("zub")->thing);
      program && holder_ && zub::object_valid(program) && object_attr_get(program, k.activewindow))
    object_attr_setobj(program, k.activewindow, holder_);
  // Focus returns to where it was in this page, provided that component still exists and is on
  // screen.
  if (d && d->lastFocus && d->lastFocus->isShowing()) d->lastFocus->grabKeyboardFocus();
}

void PatcherTabbedComponent::currentTabChanged(int, const juce::String&) {
  if (suppressChanges_) return;
  activateCurrentTabPatcherview();
}

void PatcherTabbedComponent::popupMenuClickOnTab(int index, const juce::String& name) {
  // The toolkit also sends right-clicks on ordinary tabs here; the name test turns them away.
  if (suppressChanges_ || name != "?") return;
  TabData* d = dataForIndex(index);
  juce::TabBarButton* button = getTabbedButtonBar().getTabButton(index);
  if (!d || !button) return;
  const juce::Rectangle<int> r = button->getScreenBounds();
  const int remembered = getCurrentTabIndex();
  // The "?" tab shows as current while its menu is up, without switching views.
  suppressChanges_ = true;
  setCurrentTabIndex(index, false);
  const TabsSyms& k = tabs_syms();
  if (windowView_ && zgetfn(windowView_, k.tabmenu)) {
    // The message takes a plain character pointer, so this local string has to live until the call
    // returns. The coordinates are the tab's lower left corner on screen.
    const std::string text = name.toStdString();
    object_method(windowView_, k.tabmenu, const_cast<char*>(text.c_str()),
                  reinterpret_cast<void*>(intptr_t(r.getX())),
                  reinterpret_cast<void*>(intptr_t(r.getBottom())));
  }
  setCurrentTabIndex(remembered, false);
  suppressChanges_ = false;
}

juce::TabBarButton* PatcherTabbedComponent::createTabButton(const juce::String& name, int) {
  return new PatcherTabBarButton(name, getTabbedButtonBar());
}

std::vector<std::pair<int, juce::String>> PatcherTabbedComponent::getExtraItems() {
  std::vector<std::pair<int, juce::String>> items;
  juce::TabbedButtonBar& bar = getTabbedButtonBar();
  for (int i = 0; i < bar.getNumTabs(); ++i) {
    juce::TabBarButton* b = bar.getTabButton(i);
    const juce::String name = bar.getTabNames()[i];
    // A tab that the bar has hidden for lack of room counts as extra. Ids are the index plus one
    // because a menu answers 0 when dismissed: tab 4 gets id 5, and choosing 5 selects tab 4.
    if (b && !b->isVisible() && name != "?") items.emplace_back(i + 1, name);
  }
  return items;
}

void PatcherTabbedComponent::showExtraItemsMenu() {
  const auto items = getExtraItems();
  if (items.empty()) return;
  juce::PopupMenu menu;
  jpopupmenu_setstandardstyle_forjucemenu(&menu, 1, 11, nullptr);
  for (const auto& [id, name] : items) menu.addItem(id, name, true, id - 1 == getCurrentTabIndex());
  juce::Component::SafePointer<PatcherTabbedComponent> alive(this);
  juce::PopupMenu::Options options;
  for (juce::Component* c : getTabbedButtonBar().getChildren())
    if (dynamic_cast<PatcherTabsExtrasButton*>(c)) options = options.withTargetComponent(c);
  const int chosen = menu.showMenu(options);
  if (alive && chosen > 0) setCurrentTabIndex(chosen - 1, true);
}

juce::PopupMenu PatcherTabbedComponent::getTabBarMenu() {
  juce::PopupMenu menu;
  const bool on =
      windowView_ && windowView_->v_patcher && windowView_->v_patcher->p_showrootpatcherontab;
  menu.addItem(1, juce::String::fromUTF8(zub::str_tr("Show Root Patcher on Tab")), true, on);
  return menu;
}

void PatcherTabbedComponent::toggleShowRootPatcherOnTab() {
  if (!windowView_ || !windowView_->v_patcher) return;
  t_jpatcher* p = windowView_->v_patcher;
  atom a;
  atom_setlong(&a, p->p_showrootpatcherontab ? 0 : 1);
  // With a controller the change goes through it; otherwise the attribute is set on the patcher
  // directly.
  if (p->p_controller)
    jpatchercontroller_setpatcherattr(reinterpret_cast<t_jpatchercontroller*>(p->p_controller),
                                      tabs_syms().showrootpatcherontab, 1, &a);
  else
    object_attr_setvalueof(p, tabs_syms().showrootpatcherontab, 1, &a);
}

void PatcherTabbedComponent::globalFocusChanged(juce::Component* focused) {
  TabData* d = dataForIndex(getCurrentTabIndex());
  // Losing focus altogether passes null and keeps the earlier value, as does focus outside the
  // page or on the page component itself, since isParentOf excludes it.
  if (d && d->content && focused && d->content->isParentOf(focused)) d->lastFocus = focused;
}

void PatcherTabbedComponent::paint(juce::Graphics& g) {
  juce::TabbedButtonBar& bar = getTabbedButtonBar();
  // Clipping comes before the origin moves, because the bar's bounds are in this component's
  // coordinates while the look draws from 0, 0.
  g.reduceClipRegion(bar.getBounds());
  auto* lf = dynamic_cast<gui::ZubLookAndFeel*>(&bar.getLookAndFeel());
  if (!lf) return;
  juce::TopLevelWindow* top = findParentComponentOfClass<juce::TopLevelWindow>();
  g.setOrigin(bar.getPosition());
  lf->paintBarBackground(g, bar.getWidth(), bar.getHeight(), false, top && top->isActiveWindow());
}

}  // namespace zub::ui
