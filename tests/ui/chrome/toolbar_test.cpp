// The patcher toolbars over the real toolbar records of an interface (app/jmenu), off the
// desktop: definitions by position through a toolbar group or a bare toolbar id, the item ids
// and default sets with spacers and margins, the edit menu's entries, the refresh outside and
// inside an editing transaction, item sizes, captions and a control that cannot be made.
#include <gtest/gtest.h>

#include <juce_gui_basics/juce_gui_basics.h>

#include <string>
#include <vector>

#include "app/jmenu.h"
#include "app/toolbardefs.h"
#include "kernel/runtime/attrtyped.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/symbol.h"
#include "patcher/records.h"
#include "patcher/undocontroller.h"
#include "patcher/undolog.h"
#include "tests/support/hook_guard.h"
#include "tests/support/json_doc.h"
#include "tests/ui/ui_fixture.h"
#include "ui/toolbars/toolbar.h"
#include "ui/toolbars/toolbaritem.h"
#include "ui/toolbars/toolbarservices.h"

namespace zub::test {
namespace {

using ui::PatcherToolbarComponent;
using ui::PatcherToolbarItemComponent;
using ui::PatcherToolbarItemFactory;

const char* kToolbarInterface = R"({
  "commands": [
    {"message": "tbt_lock", "label": "Lock", "caption": "Lock", "downcaption": "Unlock",
     "flags": 64, "icon": "no-such-icon.svg"},
    {"message": "tbt_present", "label": "Presentation"},
    {"message": "tbt_grid", "label": "Grid", "caption": "Show Grid"},
    {"message": "tbt_snap", "label": "Snap"}
  ],
  "controls": [{"id": "tbt_meter", "classname": "tbt_no_such_class", "label": "Meter",
                "length": 100, "minlength": 50}],
  "commandgroups": [{"id": "permanent", "commands": ["tbt_lock"]}],
  "toolbars": [
    {"id": "tbt_bottom", "commands": ["tbt_lock", "-", "tbt_present", " ", "tbt_grid", "--", ":",
                                      "tbt_snap", "tbt_meter"]},
    {"id": "tbt_top", "commands": ["tbt_lock"]},
    {"id": "tbt_left", "commands": ["tbt_grid", "tbt_snap"]}
  ],
  "toolbargroups": [{"id": "tbt_editor", "toolbar": "tbt_bottom", "toptoolbar": "tbt_top",
                     "lefttoolbar": "tbt_left"}]
})";

class ToolbarHostDouble : public ui::PatcherToolbarHost {
 public:
  t_patcherview* getActivePatcherview() override { return view; }
  t_patcherview* view = nullptr;
};

class Toolbars : public ViewTest {
 protected:
  void SetUp() override {
    ViewTest::SetUp();
    saved_log_ = g_undolog_services;
    g_undolog_services.crashrecovery_never = [] { return true; };
    jpatchercontroller_install();
    saved_ = ui::toolbar_services();
    static bool loaded = [] {
      jmenu_init();
      object* d = parse_json(kToolbarInterface);
      jmenu_interface_fromdictionary(reinterpret_cast<dictionary*>(d));
      return true;
    }();
    (void)loaded;
    menus::toolbardefs_wire();
    PatcherToolbarComponent::setAssumeActiveWindow(true);
    patcher_ = patcher_from(R"({"boxes": []})");
    host_.view = make_view(patcher_);
  }
  void TearDown() override {
    PatcherToolbarComponent::setAssumeActiveWindow(false);
    ui::toolbar_services() = saved_;
    object_free(patcher_);
    g_undolog_services = saved_log_;
    ViewTest::TearDown();
  }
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
  PatcherToolbarItemComponent* item(PatcherToolbarComponent& t, const char* name) {
    return t.getToolbarItemComponent(gensym(name));
  }

  juce::ScopedJuceInitialiser_GUI toolkit_;
  UndoLogServices saved_log_{};
  ui::ToolbarServices saved_{};
  t_jpatcher* patcher_ = nullptr;
  ToolbarHostDouble host_;
};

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
      {"tbt_editor", PatcherToolbarComponent::left, {1074, 1, 2, 1074}},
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
  PatcherToolbarItemFactory f(*t, gensym("tbt_bottom"), 0);
  juce::Array<int> all;
  f.getAllToolbarItemIds(all);
  EXPECT_EQ(std::vector<int>(all.begin(), all.end()), (std::vector<int>{1, 3, 5, 8, 9, -1, -2, -3, -4}));
  auto v = toolbar("tbt_editor", PatcherToolbarComponent::left);
  PatcherToolbarItemFactory g(*v, gensym("tbt_editor"), 2);
  juce::Array<int> vertical;
  g.getAllToolbarItemIds(vertical);
  EXPECT_EQ(std::vector<int>(vertical.begin(), vertical.end()), (std::vector<int>{1, 2, 1074}));
  // The narrow spacer is a quarter of the thickness (rounded as the toolkit rounds its own
  // spacers); the margin the thickness; the end 16.
  struct Case {
    int id, size;
  } sizes[] = {{PatcherToolbarItemFactory::narrowSpacerId, 8}, {1074, 34}, {1075, 16}};
  for (const Case& c : sizes) {
    std::unique_ptr<juce::ToolbarItemComponent> item(f.createItem(c.id));
    ASSERT_NE(item, nullptr) << c.id;
    int preferred = 0, minimum = 0, maximum = 0;
    item->getToolbarItemSizes(34, false, preferred, minimum, maximum);
    EXPECT_EQ(preferred, c.size) << c.id;
    EXPECT_EQ(minimum, c.size) << c.id;
    EXPECT_EQ(maximum, c.size) << c.id;
  }
  EXPECT_EQ(f.createItem(1076), nullptr);
}

TEST_F(Toolbars, ItemSizesAndAControlThatCannotBeMade) {
  auto t = toolbar("tbt_editor", PatcherToolbarComponent::bottom);
  struct Case {
    const char* name;
    int preferred, minimum, maximum;
  } cases[] = {{"tbt_lock", 34, 27, 37}, {"tbt_present", 29, 27, 37}, {"tbt_meter", 100, 50, 100}};
  for (const Case& c : cases) {
    PatcherToolbarItemComponent* i = item(*t, c.name);
    ASSERT_NE(i, nullptr) << c.name;
    int preferred = 0, minimum = 0, maximum = 0;
    EXPECT_TRUE(i->getToolbarItemSizes(34, false, preferred, minimum, maximum));
    EXPECT_EQ(std::vector<int>({preferred, minimum, maximum}),
              std::vector<int>({c.preferred, c.minimum, c.maximum}))
        << c.name;
  }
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
  lock->setState(1);
  EXPECT_EQ(lock->getCaption(), "Unlock");
  EXPECT_EQ(item(*t, "tbt_present")->getCaption(), "Presentation") << "the label stands in";
  HookGuard key(ui::toolbar_services().insert_key, +[](symbol* m) -> std::string {
    return m == gensym("tbt_grid") ? "G" : "";
  });
  EXPECT_EQ(item(*t, "tbt_grid")->getCaption(), juce::String::fromUTF8("Show Grid  (\u2009G\u2009)"));
}

TEST_F(Toolbars, TheEditMenuOffersWhatCanBeRemovedAndAddedBack) {
  auto t = toolbar("tbt_editor", PatcherToolbarComponent::bottom);
  // The permanent item offers no removal; with nothing to add there is no menu at all.
  PatcherToolbarComponent::EditMenu m = t->getEditMenu(item(*t, "tbt_lock"));
  EXPECT_EQ(m.removable, nullptr);
  EXPECT_TRUE(m.addable.empty());
  EXPECT_FALSE(m.offered());
  m = t->getEditMenu(item(*t, "tbt_grid"));
  ASSERT_NE(m.removable, nullptr);
  EXPECT_EQ(jtoolbaritem_getname(m.removable), gensym("tbt_grid"));
  // Removing it: the patcher excludes it (the toolbar no longer shows it), and it is then
  // offered back.
  ASSERT_TRUE(item(*t, "tbt_grid")->isVisible());
  t->chooseEditMenuItem(m, 5000);
  t->resized();
  ASSERT_NE(item(*t, "tbt_grid"), nullptr);
  EXPECT_FALSE(item(*t, "tbt_grid")->isVisible());
  m = t->getEditMenu(nullptr);
  ASSERT_EQ(m.addable.size(), 1u);
  EXPECT_EQ(jtoolbaritem_getname(m.addable[0]), gensym("tbt_grid"));
  t->chooseEditMenuItem(m, 1);
  t->resized();
  EXPECT_TRUE(item(*t, "tbt_grid")->isVisible());
  // A view owned by an object of another class gets no menu.
  host_.view->v_owner = reinterpret_cast<object*>(patcher_from(R"({"boxes": []})"));
  EXPECT_FALSE(t->getEditMenu(item(*t, "tbt_grid")).offered());
  object_free(host_.view->v_owner);
  host_.view->v_owner = nullptr;
}

TEST_F(Toolbars, InsideAnEditingTransactionTheRefreshNeitherStartsNorRuns) {
  auto t = toolbar("tbt_editor", PatcherToolbarComponent::bottom);
  t->setVisible(true);
  static int asked = 0;
  HookGuard status(ui::toolbar_services().item_status,
                   +[](t_jtoolbaritem*, object*, long* checked, long* enabled) {
                     ++asked;
                     *checked = 1;
                     *enabled = 1;
                   });
  auto* ctl = reinterpret_cast<t_jpatchercontroller*>(patcher_->p_controller);
  ASSERT_NE(ctl, nullptr);
  jpatchercontroller_begintransaction(ctl, "test");
  t->setVisible(false);
  asked = 0;
  t->updateTimer();
  EXPECT_FALSE(t->isRefreshing());
  EXPECT_EQ(asked, 0);
  jpatchercontroller_endtransaction(ctl);
  // Outside it: hidden, the toolbar is refreshed once; shown, the timer runs.
  t->updateTimer();
  EXPECT_GT(asked, 0);
  EXPECT_FALSE(t->isRefreshing());
  EXPECT_TRUE(item(*t, "tbt_lock")->getToggleState());
  t->setVisible(true);
  t->updateTimer();
  EXPECT_TRUE(t->isRefreshing());
}

}  // namespace
}  // namespace zub::test
