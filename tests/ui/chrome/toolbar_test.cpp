// The patcher toolbars over the real toolbar records of an interface (app/jmenu), off the
// desktop: definitions by position through a toolbar group or a bare toolbar id, the item ids
// and default sets with spacers and margins, the edit menu's entries, the refresh outside and
// inside an editing transaction, item sizes, captions and a control that cannot be made.
#include "ui/toolbars/toolbar.h"

#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <string>
#include <vector>

#include "app/jmenu.h"
#include "app/toolbardefs.h"
#include "graphics/gui/lookandfeel.h"
#include "kernel/runtime/attrtyped.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/symbol.h"
#include "patcher/records.h"
#include "patcher/undocontroller.h"
#include "patcher/undolog.h"
#include "tests/support/hook_guard.h"
#include "tests/support/json_doc.h"
#include "tests/ui/ui_fixture.h"
#include "ui/toolbars/toolbaritem.h"
#include "ui/toolbars/toolbarpin.h"
#include "ui/toolbars/toolbarservices.h"

namespace zub::test {
namespace {

using ui::PatcherToolbarComponent;
using ui::PatcherToolbarItemComponent;
using ui::PatcherToolbarItemFactory;

// The definitions are built around the edge cases of the tests. tbt_lock is in the "permanent"
// group and has an icon that cannot be found, tbt_meter names a class that cannot be made, and
// tbt_present has a label but no caption. The group has no right toolbar. The entries "-", " ",
// "--" and ":" are spacers, and they take up positions in the list like any other entry.
const char* kToolbarInterface = R"({
  "commands": [
    {"message": "tbt_lock", "label": "Lock", "caption": "Lock", "downcaption": "Unlock",
     "flags": 64, "icon": "no-such-icon.svg"},
    {"message": "tbt_present", "label": "Presentation"},
    {"message": "tbt_grid", "label": "Grid", "caption": "Show Grid"},
    {"message": "tbt_snap", "label": "Snap", "flags": 1024}
  ],
  "menus": [{"id": "tbt_zoom", "label": "Zoom", "defaultcommand": "tbt_grid", "flags": 4,
             "commands": ["tbt_grid", "tbt_snap"]}],
  "controls": [{"id": "tbt_meter", "classname": "tbt_no_such_class", "label": "Meter",
                "length": 100, "minlength": 50}],
  "commandgroups": [{"id": "permanent", "commands": ["tbt_lock"]}],
  "toolbars": [
    {"id": "tbt_bottom", "commands": ["tbt_lock", "-", "tbt_present", " ", "tbt_grid", "--", ":",
                                      "tbt_snap", "tbt_meter"]},
    {"id": "tbt_top", "commands": ["tbt_lock"]},
    {"id": "tbt_left", "commands": ["tbt_grid", "tbt_snap", "tbt_zoom"]}
  ],
  "toolbargroups": [{"id": "tbt_editor", "toolbar": "tbt_bottom", "toptoolbar": "tbt_top",
                     "lefttoolbar": "tbt_left"}]
})";

// The frame as far as the toolbars go: its view, mode, patcher-and-bars rectangle and toolbars.
class ToolbarHostDouble : public ui::PatcherToolbarHost {
 public:
  t_patcherview* getActivePatcherview() override { return view; }
  int getToolbarMode() override { return mode; }
  juce::Rectangle<int> getBoundsForPatcherAndVisibleBars() override { return area; }
  void notifyToolbarPinChanged(PatcherToolbarComponent*) override { ++pin_changes; }
  // The position is used as an index without a check, so it must be 0 to 3. The pinning test fills
  // the slots in the order bottom, top, left, right.
  PatcherToolbarComponent* getToolbar(int position) override { return toolbars[position]; }
  juce::Component* getFrameComponent() override { return frame; }
  t_patcherview* view = nullptr;
  // The tests of unpinned toolbars that slide or change their pin set this to 2.
  int mode = 1;
  juce::Rectangle<int> area{0, 0, 600, 400};
  int pin_changes = 0;
  PatcherToolbarComponent* toolbars[4] = {nullptr, nullptr, nullptr, nullptr};
  juce::Component* frame = nullptr;
};

class Toolbars : public ViewTest {
 protected:
  // The toolbar services are saved before toolbardefs_wire() changes them, so each test starts
  // from the same state and TearDown can take the wiring out again.
  void SetUp() override {
    ViewTest::SetUp();
    saved_log_ = g_undolog_services;
    g_undolog_services.crashrecovery_never = [] { return true; };
    jpatchercontroller_install();
    saved_ = ui::toolbar_services();
    // A function-local static runs its initialiser once per process, so the menu tables are set up
    // and the interface is loaded for the first test only. Loading is not repeated for later
    // tests, which share the same definitions.
    static bool loaded = [] {
      jmenu_init();
      object* d = parse_json(kToolbarInterface);
      jmenu_interface_fromdictionary(reinterpret_cast<dictionary*>(d));
      return true;
    }();
    (void)loaded;
    // Unlike the interface, the wiring is repeated for every test, because TearDown restores the
    // services to what they were before it.
    menus::toolbardefs_wire();
    PatcherToolbarComponent::setAssumeActiveWindow(true);
    patcher_ = patcher_from(R"({"boxes": []})");
    host_.view = make_view(patcher_);
  }
  // The active-window assumption is a static setting and would carry over to later tests if it
  // were not cleared here.
  void TearDown() override {
    PatcherToolbarComponent::setAssumeActiveWindow(false);
    ui::toolbar_services() = saved_;
    object_free(patcher_);
    g_undolog_services = saved_log_;
    ViewTest::TearDown();
  }
  // The id is put on the shared view before the toolbar is made, and a later call replaces it. The
  // thickness is 34 either way, as width when vertical and as height when horizontal; the sizes
  // and bounds expected below follow from it.
  std::unique_ptr<PatcherToolbarComponent> toolbar(const char* id,
                                                   PatcherToolbarComponent::Position pos) {
    object_attr_setsym(host_.view, gensym("toolbarid"), gensym(id));
    auto t = std::make_unique<PatcherToolbarComponent>(host_, pos);
    if (t->isVerticalPosition())
      t->setSize(34, 400);
    else
      t->setSize(600, 34);
    return t;
  }
  static std::vector<int> ids(PatcherToolbarComponent& t) {
    std::vector<int> out;
    for (int i = 0; i < t.getNumItems(); ++i) out.push_back(t.getItemId(i));
    return out;
  }
  // The lookup goes by name and not by position. An item that the patcher excludes is still found,
  // but it is not visible.
  PatcherToolbarItemComponent* item(PatcherToolbarComponent& t, const char* name) {
    return t.getToolbarItemComponent(gensym(name));
  }

  juce::ScopedJuceInitialiser_GUI toolkit_;
  UndoLogServices saved_log_{};
  ui::ToolbarServices saved_{};
  t_jpatcher* patcher_ = nullptr;
  ToolbarHostDouble host_;
};

// Commands and controls get their one-based position in the list as id, with spacers counted. For
// tbt_bottom, tbt_lock is 1, "-" takes place 2 and gives -1, tbt_present is 3, " " gives -2,
// tbt_grid is 5, "--" and ":" give -3 and -4, then tbt_snap is 8 and tbt_meter 9. The end item
// 1075 follows.
TEST_F(Toolbars, DefinitionsByPositionWithSpacersMarginsAndTheEndItem) {
  struct Case {
    const char* id;
    PatcherToolbarComponent::Position position;
    std::vector<int> items;
  } cases[] = {
      // Through the group: the bottom toolbar ends with the blank end item.
      {"tbt_editor", PatcherToolbarComponent::bottom, {1, -1, 3, -2, 5, -3, -4, 8, 9, 1075}},
      {"tbt_editor", PatcherToolbarComponent::top, {1, 1075}},
      // A vertical toolbar begins and ends with the margin item.
      {"tbt_editor", PatcherToolbarComponent::left, {1074, 1, 2, 3, 1074}},
      // The group names no right toolbar: nothing at all, not even margins.
      {"tbt_editor", PatcherToolbarComponent::right, {}},
      // A bare toolbar id is the bottom toolbar's; the other positions stay empty.
      {"tbt_top", PatcherToolbarComponent::bottom, {1, 1075}},
      {"tbt_top", PatcherToolbarComponent::top, {}},
      {"tbt_top", PatcherToolbarComponent::left, {}},
      {"nothing_of_that_name", PatcherToolbarComponent::bottom, {}},
  };
  for (const Case& c : cases) {
    auto t = toolbar(c.id, c.position);
    EXPECT_EQ(ids(*t), c.items) << c.id << " " << int(c.position);
  }
}

TEST_F(Toolbars, TheFactoryOffersEachSpacerOnceAndTheMarginOnlyWhenVertical) {
  auto t = toolbar("tbt_editor", PatcherToolbarComponent::bottom);
  // This factory is given the bare toolbar id with position 0, while the vertical one below goes
  // through the group id with position 2.
  PatcherToolbarItemFactory f(*t, gensym("tbt_bottom"), 0);
  juce::Array<int> all;
  f.getAllToolbarItemIds(all);
  // The real items come first in list order, then the four spacers. The end item 1075 is in the
  // default set but is not offered here.
  EXPECT_EQ(std::vector<int>(all.begin(), all.end()),
            (std::vector<int>{1, 3, 5, 8, 9, -1, -2, -3, -4}));
  auto v = toolbar("tbt_editor", PatcherToolbarComponent::left);
  PatcherToolbarItemFactory g(*v, gensym("tbt_editor"), 2);
  juce::Array<int> vertical;
  g.getAllToolbarItemIds(vertical);
  // The margin is listed once, although the default set of a vertical toolbar has it at both ends.
  EXPECT_EQ(std::vector<int>(vertical.begin(), vertical.end()), (std::vector<int>{1, 2, 3, 1074}));
  // The narrow spacer is a quarter of the thickness (rounded as the toolkit rounds its own
  // spacers); the margin the thickness; the end 16.
  struct Case {
    // For a thickness of 34 the quarter is 8.5, and 8 is expected, not 9.
    int id, size;
  } sizes[] = {{PatcherToolbarItemFactory::narrowSpacerId, 8}, {1074, 34}, {1075, 16}};
  for (const Case& c : sizes) {
    // createItem() hands ownership to the caller, so each item is held in a unique_ptr for the
    // length of one pass.
    std::unique_ptr<juce::ToolbarItemComponent> item(f.createItem(c.id));
    ASSERT_NE(item, nullptr) << c.id;
    int preferred = 0, minimum = 0, maximum = 0;
    item->getToolbarItemSizes(34, false, preferred, minimum, maximum);
    EXPECT_EQ(preferred, c.size) << c.id;
    EXPECT_EQ(minimum, c.size) << c.id;
    EXPECT_EQ(maximum, c.size) << c.id;
  }
  // 1076 is the first number after the end item and belongs to nothing, so no component is made.
  EXPECT_EQ(f.createItem(1076), nullptr);
}

TEST_F(Toolbars, ItemSizesAndAControlThatCannotBeMade) {
  auto t = toolbar("tbt_editor", PatcherToolbarComponent::bottom);
  // The meter takes its 100 and 50 from "length" and "minlength", with the maximum equal to the
  // preferred length. The buttons share the limits 27 and 37 at thickness 34 and differ only in
  // the preferred size.
  struct Case {
    const char* name;
    int preferred, minimum, maximum;
  } cases[] = {{"tbt_lock", 34, 27, 37}, {"tbt_present", 29, 27, 37}, {"tbt_meter", 100, 50, 100}};
  for (const Case& c : cases) {
    PatcherToolbarItemComponent* i = item(*t, c.name);
    ASSERT_NE(i, nullptr) << c.name;
    int preferred = 0, minimum = 0, maximum = 0;
    // The result must be true, because a toolbar leaves out an item that answers false.
    EXPECT_TRUE(i->getToolbarItemSizes(34, false, preferred, minimum, maximum));
    EXPECT_EQ(std::vector<int>({preferred, minimum, maximum}),
              std::vector<int>({c.preferred, c.minimum, c.maximum}))
        << c.name;
  }
  // The item itself exists even though its control could not be made. It keeps its place and its
  // label, and both control getters give null.
  PatcherToolbarItemComponent* meter = item(*t, "tbt_meter");
  EXPECT_EQ(meter->getControlObject(), nullptr);
  EXPECT_EQ(meter->getControlComponent(), nullptr);
  EXPECT_EQ(meter->getCaption(), "Meter");
  // An icon that cannot be found: nothing drawn, still a button.
  PatcherToolbarItemComponent* lock = item(*t, "tbt_lock");
  EXPECT_FALSE(lock->hasIcon());
  EXPECT_TRUE(lock->isToggle());
  EXPECT_EQ(lock->getTooltip(), "");
}

TEST_F(Toolbars, CaptionsFollowTheStateAndNameTheInsertKey) {
  auto t = toolbar("tbt_editor", PatcherToolbarComponent::bottom);
  PatcherToolbarItemComponent* lock = item(*t, "tbt_lock");
  EXPECT_EQ(lock->getCaption(), "Lock");
  // State 1 picks "downcaption" in place of "caption".
  lock->setState(1);
  EXPECT_EQ(lock->getCaption(), "Unlock");
  EXPECT_EQ(item(*t, "tbt_present")->getCaption(), "Presentation") << "the label stands in";
  // The hook is a plain function pointer, so the lambda captures nothing and the unary plus
  // converts it. It answers for tbt_grid only, with the empty string for every other command.
  HookGuard key(
      ui::toolbar_services().insert_key,
      +[](symbol* m) -> std::string { return m == gensym("tbt_grid") ? "G" : ""; });
  // The key follows the caption after two ordinary spaces, in parentheses and with a thin space on
  // either side. The literal is UTF-8, so it has to go through fromUTF8().
  EXPECT_EQ(item(*t, "tbt_grid")->getCaption(),
            juce::String::fromUTF8("Show Grid  (\u2009G\u2009)"));
}

TEST_F(Toolbars, TheEditMenuOffersWhatCanBeRemovedAndAddedBack) {
  auto t = toolbar("tbt_editor", PatcherToolbarComponent::bottom);
  // The permanent item offers no removal; with nothing to add there is no menu at all.
  PatcherToolbarComponent::EditMenu m = t->getEditMenu(item(*t, "tbt_lock"));
  // tbt_lock is in the "permanent" command group, which rules out its removal. Nothing has been
  // excluded yet, so there is nothing to add back either, and the menu is empty.
  EXPECT_EQ(m.removable, nullptr);
  EXPECT_TRUE(m.addable.empty());
  EXPECT_FALSE(m.offered());
  m = t->getEditMenu(item(*t, "tbt_grid"));
  ASSERT_NE(m.removable, nullptr);
  EXPECT_EQ(m.removable->name, gensym("tbt_grid"));
  // Removing it: the patcher excludes it (the toolbar no longer shows it), and it is then
  // offered back.
  ASSERT_TRUE(item(*t, "tbt_grid")->isVisible());
  // 5000 is the menu result for removing the item. Results from 1 upwards pick from the addable
  // list, so 1 below means addable[0].
  t->chooseEditMenuItem(m, 5000);
  // The layout is run by hand so that the changed exclusion reaches the items' visibility before
  // it is checked.
  t->resized();
  ASSERT_NE(item(*t, "tbt_grid"), nullptr);
  EXPECT_FALSE(item(*t, "tbt_grid")->isVisible());
  // Asked without an item, as for a click on a bare part of the toolbar, the menu still offers
  // what can be added back.
  m = t->getEditMenu(nullptr);
  ASSERT_EQ(m.addable.size(), 1u);
  EXPECT_EQ(m.addable[0]->name, gensym("tbt_grid"));
  t->chooseEditMenuItem(m, 1);
  t->resized();
  EXPECT_TRUE(item(*t, "tbt_grid")->isVisible());
  // A view owned by an object of another class gets no menu.
  host_.view->v_owner = reinterpret_cast<object*>(patcher_from(R"({"boxes": []})"));
  EXPECT_FALSE(t->getEditMenu(item(*t, "tbt_grid")).offered());
  // The owner was made only for this check. It is freed and the field cleared, so the view is not
  // left pointing at a freed object during TearDown.
  object_free(host_.view->v_owner);
  host_.view->v_owner = nullptr;
}

TEST_F(Toolbars, InsideAnEditingTransactionTheRefreshNeitherStartsNorRuns) {
  auto t = toolbar("tbt_editor", PatcherToolbarComponent::bottom);
  t->setVisible(true);
  // Static, because the hook below is a captureless function and could not reach an ordinary
  // local.
  static int asked = 0;
  HookGuard status(
      ui::toolbar_services().item_status,
      +[](t_jtoolbaritem*, object*, long* checked, long* enabled) {
        ++asked;
        *checked = 1;
        *enabled = 1;
      });
  auto* ctl = reinterpret_cast<t_jpatchercontroller*>(patcher_->p_controller);
  ASSERT_NE(ctl, nullptr);
  jpatchercontroller_begintransaction(ctl, "test");
  t->setVisible(false);
  // Reset after setVisible(false), so that any status calls made by hiding are not counted and
  // only updateTimer() is measured.
  asked = 0;
  t->updateTimer();
  EXPECT_FALSE(t->isRefreshing());
  EXPECT_EQ(asked, 0);
  // The transaction has to end before the next updateTimer(), which would otherwise do nothing
  // again.
  jpatchercontroller_endtransaction(ctl);
  // Outside it: hidden, the toolbar is refreshed once; shown, the timer runs.
  t->updateTimer();
  // A hidden toolbar asks for the states at once and leaves the timer off, so both the count and
  // isRefreshing() are checked.
  EXPECT_GT(asked, 0);
  EXPECT_FALSE(t->isRefreshing());
  // The hook answered checked = 1, and this shows that the answer reached the button.
  EXPECT_TRUE(item(*t, "tbt_lock")->getToggleState());
  t->setVisible(true);
  t->updateTimer();
  EXPECT_TRUE(t->isRefreshing());
}

TEST_F(Toolbars, ThePinIsReadFromThePatcherAndTheMaskOfTheLastSave) {
  // An attribute value of 1 means pinned and 2 unpinned, whatever the mask says. With 0 the mask
  // decides, a set bit meaning unpinned: left is 1, top 2, right 4 and bottom 8. Mask 11 is 1 + 2
  // + 8 and lacks the right bit, so the right toolbar is pinned; mask 8 leaves the top one pinned
  // in the same way.
  struct Case {
    PatcherToolbarComponent::Position position;
    const char* attribute;
    long value, mask;
    bool pinned;
  } cases[] = {
      {PatcherToolbarComponent::top, "toptoolbarpinned", 0, 2, false},
      {PatcherToolbarComponent::top, "toptoolbarpinned", 1, 2, true},
      {PatcherToolbarComponent::top, "toptoolbarpinned", 2, 0, false},
      {PatcherToolbarComponent::top, "toptoolbarpinned", 0, 8, true},
      {PatcherToolbarComponent::bottom, "bottomtoolbarpinned", 0, 8, false},
      {PatcherToolbarComponent::left, "lefttoolbarpinned", 0, 1, false},
      {PatcherToolbarComponent::right, "righttoolbarpinned", 0, 4, false},
      {PatcherToolbarComponent::right, "righttoolbarpinned", 0, 11, true},
  };
  for (const Case& c : cases) {
    object_attr_setlong(patcher_, gensym(c.attribute), c.value);
    object_attr_setlong(patcher_, gensym("toolbars_unpinned_last_save"), c.mask);
    // Made after both attributes are set, so that it starts with the values of this case.
    auto t = toolbar("tbt_editor", c.position);
    EXPECT_EQ(t->getPinnedPatcherAttributeName(), gensym(c.attribute));
    EXPECT_EQ(t->isPinned(), c.pinned) << c.attribute << " " << c.value << " " << c.mask;
    // Each case changes one attribute and puts it back to 0, so no pin value carries over to the
    // next case.
    object_attr_setlong(patcher_, gensym(c.attribute), 0);
  }
  object_attr_setlong(patcher_, gensym("toolbars_unpinned_last_save"), 0);
}

TEST_F(Toolbars, PinningChangesNothingWithoutItemsAndAltPinsEveryToolbar) {
  host_.mode = 2;
  auto empty = toolbar("tbt_editor", PatcherToolbarComponent::right);
  // A toolbar without items has no pin, and a request to unpin it is ignored: it stays pinned and
  // the host is not told.
  empty->setToolbarPinned(false, true);
  EXPECT_TRUE(empty->isPinned());
  EXPECT_EQ(empty->getPin(), nullptr);
  EXPECT_EQ(host_.pin_changes, 0);
  // 15 is 1 + 2 + 4 + 8, so the three toolbars made next start unpinned. The empty one was made
  // earlier, with mask 0, and is pinned already.
  object_attr_setlong(patcher_, gensym("toolbars_unpinned_last_save"), 15);
  auto bottom = toolbar("tbt_editor", PatcherToolbarComponent::bottom);
  auto top = toolbar("tbt_editor", PatcherToolbarComponent::top);
  auto left = toolbar("tbt_editor", PatcherToolbarComponent::left);
  // Clearing the mask does not pin the three toolbars again: they keep the state they took when
  // they were made, as the assertion on bottom confirms.
  object_attr_setlong(patcher_, gensym("toolbars_unpinned_last_save"), 0);
  // Pinning with Alt reaches the other toolbars through the host, so the slots must be filled
  // before the pin is toggled.
  host_.toolbars[0] = bottom.get();
  host_.toolbars[1] = top.get();
  host_.toolbars[2] = left.get();
  host_.toolbars[3] = empty.get();
  ASSERT_FALSE(bottom->isPinned());
  ASSERT_NE(bottom->getPin(), nullptr);
  // Alt on the pin of an unpinned toolbar pins every toolbar that has items.
  bottom->getPin()->toggle(true);
  for (PatcherToolbarComponent* t : host_.toolbars) EXPECT_TRUE(t->isPinned());
  // Bottom, top and left changed and reported it; the empty toolbar was pinned before and adds no
  // call.
  EXPECT_EQ(host_.pin_changes, 3);
  // Without Alt only the pin's own toolbar changes, so top stays pinned.
  bottom->getPin()->toggle(false);
  EXPECT_FALSE(bottom->isPinned());
  EXPECT_TRUE(top->isPinned());
}

TEST_F(Toolbars, DynamicBoundsLieAtTheEdgeWhenShownAndJustOutsideWhenHidden) {
  host_.mode = 2;
  // The area does not start at the origin, so a calculation that forgets its x or y gives wrong
  // bounds.
  host_.area = {10, 20, 600, 400};
  object_attr_setlong(patcher_, gensym("toolbars_unpinned_last_save"), 15);
  // The bottom toolbar is shown at y = 20 + 400 - 34 = 386 and hidden at 420, just below the area.
  // The top one hides at 20 - 34 = -14, and the left one at x = 10 - 34 = -24.
  struct Case {
    PatcherToolbarComponent::Position position;
    juce::Rectangle<int> shown, hidden;
  } cases[] = {
      {PatcherToolbarComponent::bottom, {10, 386, 600, 34}, {10, 420, 600, 34}},
      {PatcherToolbarComponent::top, {10, 20, 600, 34}, {10, -14, 600, 34}},
      {PatcherToolbarComponent::left, {10, 20, 34, 400}, {-24, 20, 34, 400}},
  };
  // Without animation the final bounds are in place when the call returns. The setting is static,
  // so it is switched on again at the end.
  PatcherToolbarComponent::setAnimate(false);
  for (const Case& c : cases) {
    auto t = toolbar("tbt_editor", c.position);
    t->setVisible(true);
    // The component is visible but has not slid in yet; isShowing() tells the two apart.
    EXPECT_FALSE(t->isShowing());
    EXPECT_EQ(t->getBoundsForDynamicLayout(), c.hidden) << int(c.position);
    t->showDynamicToolbar(false);
    EXPECT_EQ(t->getBounds(), c.shown) << int(c.position);
    // The lock keeps it in.
    t->lockDynamicToolbar(true);
    // The hide request is dropped while the lock is on and is not remembered, so it is made again
    // after unlocking.
    t->hideDynamicToolbar(false);
    EXPECT_TRUE(t->isShowing());
    t->lockDynamicToolbar(false);
    t->hideDynamicToolbar(false);
    EXPECT_EQ(t->getBounds(), c.hidden) << int(c.position);
  }
  PatcherToolbarComponent::setAnimate(true);
  object_attr_setlong(patcher_, gensym("toolbars_unpinned_last_save"), 0);
}

// The position that tick() reads. It is global because the pointer source is a captureless lambda,
// and it is separate from the position passed to activationTest().
juce::Point<int> g_pin_pointer;

TEST_F(Toolbars, AnUnpinnedToolbarSlidesInAfterARestAndOutAfterTheMouseLeaves) {
  host_.mode = 2;
  juce::Component frame;
  frame.setBounds(0, 0, 600, 400);
  host_.frame = &frame;
  // 8 is the bottom bit, so this toolbar starts unpinned. The mask can be cleared once the toolbar
  // is made, since it keeps that state.
  object_attr_setlong(patcher_, gensym("toolbars_unpinned_last_save"), 8);
  auto t = toolbar("tbt_editor", PatcherToolbarComponent::bottom);
  object_attr_setlong(patcher_, gensym("toolbars_unpinned_last_save"), 0);
  frame.addAndMakeVisible(*t);
  PatcherToolbarComponent::setAnimate(false);
  ui::PatcherToolbarAreaListener::setPointerSource([] { return g_pin_pointer; });
  ui::PatcherToolbarAreaListener* l = t->getAreaListener();
  ASSERT_NE(l, nullptr);
  // The listener works in screen coordinates, hence the conversion. In a frame 400 high, y = 398
  // lies within the bottom 34 pixels where the toolbar slides in, and y = 100 is well outside
  // them.
  const juce::Point<int> edge = frame.localPointToGlobal(juce::Point<int>(300, 398));
  const juce::Point<int> far = frame.localPointToGlobal(juce::Point<int>(300, 100));
  // Entering with the button down shows nothing.
  l->activationTest(edge, true);
  EXPECT_FALSE(l->isWaiting());
  // Resting: shown after 150 ms, if the pointer is still there.
  l->activationTest(edge, false);
  EXPECT_TRUE(l->isPendingShow());
  EXPECT_EQ(l->waitingMs(), 150);
  g_pin_pointer = far;  // moved on quickly
  // tick() is called directly in place of the timer, so the test does not wait 150 ms. The pointer
  // is read again at that moment, and a pointer that has moved away cancels the showing.
  l->tick();
  EXPECT_FALSE(t->isShowing());
  l->activationTest(edge, false);
  g_pin_pointer = edge;
  l->tick();
  EXPECT_TRUE(t->isShowing());
  // Leaving: hidden 400 ms later; coming back meanwhile cancels it.
  l->activationTest(far, false);
  EXPECT_EQ(l->waitingMs(), 400);
  // Coming back to the edge ends the 400 ms wait, so a short slip off the toolbar does not hide
  // it.
  l->activationTest(edge, false);
  EXPECT_FALSE(l->isWaiting());
  l->activationTest(far, false);
  // g_pin_pointer still holds the edge here, yet the toolbar hides: once the leaving wait is
  // running, only another activationTest() at the edge stops it.
  l->tick();
  EXPECT_FALSE(t->isShowing());
  ui::PatcherToolbarAreaListener::setPointerSource(nullptr);
  PatcherToolbarComponent::setAnimate(true);
  // The toolbar is freed while frame, its parent and the host's frame component, is still alive.
  t.reset();
}

TEST_F(Toolbars, ThePinSitsOnTheInnerEdgeBetweenIcons) {
  auto bottom = toolbar("tbt_editor", PatcherToolbarComponent::bottom);
  auto left = toolbar("tbt_editor", PatcherToolbarComponent::left);
  ASSERT_NE(bottom->getPin(), nullptr);
  ASSERT_NE(left->getPin(), nullptr);
  const juce::Rectangle<int> b = bottom->getPin()->getBounds(), l = left->getPin()->getBounds();
  // The inner edge of a bottom toolbar is its top, so the pin lies at y = 0, 14 wide and 7 high.
  EXPECT_EQ(b.getY(), 0);
  EXPECT_EQ(b.getWidth(), 14);
  EXPECT_EQ(b.getHeight(), 7);
  // The inner edge of a left toolbar is its right side, at 34 - 7 = 27, and the pin's width and
  // height are swapped.
  EXPECT_EQ(l.getX(), 34 - 7);
  EXPECT_EQ(l.getWidth(), 7);
  EXPECT_EQ(l.getHeight(), 14);
  // It lies on no icon: at a gap between items, or at the middle of a spacer.
  const int c = b.getCentreX();
  for (int i = 0; i < bottom->getNumItems(); ++i) {
    // Spacers and the end item are not expected to be of this class. The cast gives null for
    // those, which lets the pin lie over them.
    auto* item = dynamic_cast<PatcherToolbarItemComponent*>(bottom->getItemComponent(i));
    if (item && item->isVisible()) {
      // Both comparisons are strict, so a pin centred exactly where one icon ends and the next
      // begins passes.
      EXPECT_FALSE(item->getX() < c && c < item->getRight()) << i;
    }
  }
}

// Collects what the two hooks below are called with. It is global because captureless lambdas
// cannot reach a local vector.
std::vector<std::string> g_item_runs;

TEST_F(Toolbars, APressAndHoldMenuRunsItsCommandOnAClickAndShowsTheMenuOnAHold) {
  // The suffix records the menuclick argument, which is how a plain click is told from the click
  // that a hold sends.
  HookGuard click(
      ui::toolbar_services().item_click,
      +[](t_jtoolbaritem* item, object*, object*, long menuclick, long, long) {
        g_item_runs.push_back(std::string(item->name->name) + (menuclick ? " hold" : " click"));
      });
  HookGuard menu(
      ui::toolbar_services().item_popupmenu,
      +[](t_jtoolbaritem* item, object*, int, int, int, int, bool) {
        g_item_runs.push_back(std::string(item->name->name) + " menu");
      });
  auto t = toolbar("tbt_editor", PatcherToolbarComponent::left);
  PatcherToolbarItemComponent* zoom = item(*t, "tbt_zoom");
  ASSERT_NE(zoom, nullptr);
  EXPECT_TRUE(zoom->isToggle());
  zoom->setBounds(0, 0, 34, 29);
  // Builds a mouse event at (10, 10), which lies inside the 34 by 29 item, so a press and its
  // release differ only in their modifiers.
  auto at = [&](juce::ModifierKeys mods) {
    return juce::MouseEvent(juce::Desktop::getInstance().getMainMouseSource(), {10.0f, 10.0f}, mods,
                            0.0f, 0.0f, 0.0f, 0.0f, 0.0f, zoom, zoom, juce::Time::getCurrentTime(),
                            {10.0f, 10.0f}, juce::Time::getCurrentTime(), 1, false);
  };
  const juce::ModifierKeys left(juce::ModifierKeys::leftButtonModifier);
  // Released before 600 ms: the click (the menu's default command).
  g_item_runs.clear();
  zoom->mouseDown(at(left));
  EXPECT_TRUE(zoom->isHoldPending());
  // The release comes before any holdTick(), so the hold is still pending and the press counts as
  // an ordinary click.
  zoom->mouseUp(at(juce::ModifierKeys()));
  EXPECT_EQ(g_item_runs, (std::vector<std::string>{"tbt_zoom click"}));
  // Held: the click as a menu click and the menu; the release afterwards does nothing.
  g_item_runs.clear();
  zoom->mouseDown(at(left));
  // Stands for the 600 ms running out, without the wait.
  zoom->holdTick();
  zoom->mouseUp(at(juce::ModifierKeys()));
  // The order counts: the command runs as a menu click first, and then the menu opens. A third
  // entry would mean that the release had run the command again.
  EXPECT_EQ(g_item_runs, (std::vector<std::string>{"tbt_zoom hold", "tbt_zoom menu"}));
  EXPECT_FALSE(zoom->isMenuShowing());
  // A right click is the toolbar's: no hold starts.
  zoom->mouseDown(at(juce::ModifierKeys(juce::ModifierKeys::rightButtonModifier)));
  EXPECT_FALSE(zoom->isHoldPending());
}

TEST_F(Toolbars, TheNextItemsCaptionWithin250msShowsAtOnce) {
  auto t = toolbar("tbt_editor", PatcherToolbarComponent::bottom);
  // Keeps the captions off the desktop, as the test has no real window. The setting is static and
  // is restored at the end.
  ui::ToolbarCaptionComponent::setUseDesktop(false);
  PatcherToolbarItemComponent* grid = item(*t, "tbt_grid");
  PatcherToolbarItemComponent* snap = item(*t, "tbt_snap");
  grid->showCaption();
  ASSERT_NE(grid->caption, nullptr);
  EXPECT_FALSE(grid->caption->isShown()) << "the first caption waits 500 ms";
  EXPECT_EQ(grid->caption->getText(), "Show Grid");
  grid->hideCaption();
  // Set by hand to the present moment, as if the mouse had just left the item, since hideCaption()
  // is called here without a mouse exit.
  t->lastCaptionExitTime = juce::Time::currentTimeMillis();
  snap->showCaption();
  ASSERT_NE(snap->caption, nullptr);
  EXPECT_TRUE(snap->caption->isShown()) << "within 250 ms of leaving the last one";
  // The caption's top edge lies 26 pixels above the item's on the screen.
  EXPECT_EQ(snap->caption->getY() + 26, snap->getScreenY()) << "above a bottom toolbar";
  snap->hideCaption();
  // One second is well past the 250 ms limit, so this caption has to wait like the first one.
  t->lastCaptionExitTime = juce::Time::currentTimeMillis() - 1000;
  snap->showCaption();
  EXPECT_FALSE(snap->caption->isShown());
  snap->hideCaption();
  ui::ToolbarCaptionComponent::setUseDesktop(true);
}

TEST_F(Toolbars, TheDragPictureIsTheItemOverTheToolbarGrey) {
  auto t = toolbar("tbt_editor", PatcherToolbarComponent::bottom);
  PatcherToolbarItemComponent* snap = item(*t, "tbt_snap");
  ASSERT_NE(snap, nullptr);
  // The 1024 comes from the "flags" entry of tbt_snap in the interface and must arrive unchanged
  // in the item's info.
  EXPECT_EQ(snap->getInfo().flags & 1024, 1024);
  const juce::Image image = snap->dragImage();
  EXPECT_EQ(image.getWidth(), 24);
  EXPECT_EQ(image.getHeight(), 24);
  const juce::Colour corner = image.getPixelAt(0, 0);
  // An alpha of 229 out of 255 leaves the picture slightly see-through while it is dragged.
  EXPECT_EQ(corner.getAlpha(), juce::uint8(229));
  // The colour checks allow a difference of 2, so rounding in the drawing does not fail them.
  EXPECT_NEAR(corner.getRed(), 83, 2);
  EXPECT_NEAR(corner.getBlue(), 95, 2);
}

TEST_F(Toolbars, TheOverflowMenuOfAToolbarHasTheToolbarsBackground) {
  auto t = toolbar("tbt_editor", PatcherToolbarComponent::bottom);
  // button becomes a child of the toolbar and stands for its overflow button, while elsewhere has
  // no parent. The look and feel can only tell them apart through the menu's target component.
  juce::Component button, elsewhere;
  t->addChildComponent(button);
  gui::ZubLookAndFeel lf;
  // Paints the background into an image of its own and samples the top row, where the gradient
  // starts, so the expected colour does not depend on the menu's height.
  auto background = [&](juce::Component* target) {
    juce::Image image(juce::Image::ARGB, 40, 40, true);
    juce::Graphics g(image);
    lf.drawPopupMenuBackgroundWithOptions(g, 40, 40,
                                          juce::PopupMenu::Options().withTargetComponent(target));
    return image.getPixelAt(20, 0);
  };
  // The toolbar style's gradient starts at (202, 202, 202).
  const juce::Colour top = background(&button), plain = background(&elsewhere);
  EXPECT_NEAR(top.getRed(), 202, 2);
  EXPECT_NEAR(top.getGreen(), 202, 2);
  EXPECT_NE(plain, top);
  // The toolbar menu is painted first and the plain one second, so the flag must not stay set from
  // one menu to the next.
  EXPECT_FALSE(lf.popup_background_in_toolbar);
  // button is a local that the toolbar does not own, so it is taken off before it goes out of
  // scope.
  t->removeChildComponent(&button);
}

}  // namespace
}  // namespace zub::test
