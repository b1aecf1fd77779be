// The menu cell over the component double: the client's menus, index menus, font menus and the
// plain look.
#include <gtest/gtest.h>

#include <string>

#include "kernel/runtime/atom.h"
#include "kernel/runtime/symbol.h"
#include "tests/ui/dataview/cells/cells_fixture.h"
#include "ui/dataview/menucell.h"

namespace zub::test {
namespace {

using zub::dataview::MenuCustomComponent;
namespace dv = zub::dataview;

class MenuCellTest : public CellsTest {
 protected:
  // Replaces the font list services with ones kept in two vectors, so the menus do not depend on
  // the fonts a user has picked. The whole set is saved first because the services are shared by
  // the process, and the destructor puts it back.
  MenuCellTest() {
    auto& f = dv::fontlist_services();
    saved_ = f;
    // These functions capture nothing; they reach the lists because the lists are static members.
    f.recent = [] { return recent; };
    f.favorites = [] { return favorites; };
    // Leaves out a null or empty name and one already listed, so that choosing Clear or the same
    // font again does not lengthen the menu.
    f.addrecent = [](symbol* s) {
      if (s && s != gensym("") && std::find(recent.begin(), recent.end(), s) == recent.end())
        recent.push_back(s);
    };
    f.addfavorite = [](symbol* s) { favorites.push_back(s); };
    // Static lists outlive a test, so what an earlier one left is dropped here.
    recent.clear();
    favorites.clear();
  }
  ~MenuCellTest() override { dv::fontlist_services() = saved_; }
  void press(MenuCustomComponent& e) { e.mouseDown(event(e, {5, 5})); }

  static std::vector<symbol*> recent, favorites;
  dv::FontListServices saved_;
};
std::vector<symbol*> MenuCellTest::recent, MenuCellTest::favorites;

TEST_F(MenuCellTest, AtomMenuNeedsTwoItemsAndNeverChoosesASeparator) {
  MenuCustomComponent e(host, 0, nullptr);
  host.at().values = atoms_of("b");
  host.at().menu = atoms_of("a");
  place(e);
  // One item offers no choice, so no menu is run at all.
  press(e);
  EXPECT_TRUE(menus.empty());

  // The dash becomes a separator but keeps its place in the numbering, so "c" has id 3 and not 2.
  host.at().menu = atoms_of("a - c");
  answers = {3};
  press(e);
  ASSERT_EQ(menus.size(), 1u);
  const auto& items = menus[0].items;
  ASSERT_EQ(items.size(), 3u);
  EXPECT_TRUE(items[1].separator);
  EXPECT_EQ(items[2].id, 3);
  EXPECT_EQ(host.values_text(), "c");
  EXPECT_EQ(host.log, (std::vector<std::string>{"begin", "set c", "end"}));
  // The flag was set while the menu ran, as the record shows, and has to be cleared afterwards:
  // while it is set, other cells open no menu.
  EXPECT_FALSE(host.menushowing);
  EXPECT_TRUE(menus[0].flagged);
}

TEST_F(MenuCellTest, IndexMenuTicksTheCurrentItemOverTheCellAndStoresZeroBasedIds) {
  MenuCustomComponent e(host, dv::kMenuCellIndex, nullptr);
  // With the index option the value is a position counted from 0, so 2 stands for "two".
  host.at().values = atoms_of("2");
  host.at().menu = atoms_of("zero one two three");
  place(e);
  EXPECT_EQ(e.currentIndex(), 2);
  EXPECT_EQ(e.shownText(), "two");
  // Menu ids count from 1, because 0 means dismissed. Choosing id 1 therefore stores 0, the index
  // of "zero".
  answers = {1};
  EXPECT_TRUE(e.returnKeyPressed());
  ASSERT_EQ(menus.size(), 1u);
  EXPECT_TRUE(menus[0].items[2].ticked);
  // The target is lifted by three item heights and more, one pixel high.
  EXPECT_EQ(menus[0].target.getHeight(), 1);
  EXPECT_LT(menus[0].target.getY(), e.getScreenY() - 2);
  EXPECT_EQ(host.values_text(), "0");
  EXPECT_EQ(e.currentIndex(), 0);
}

TEST_F(MenuCellTest, ScreenRectMovesByTheTickedItems) {
  juce::Rectangle<int> r{10, 100, 50, 20};
  // An index of -1 means no item is ticked, and the rectangle stays as it was.
  dv::DataTableComponent::calculateScreenRect(r, -1, 5, 12, 1);
  EXPECT_EQ(r, juce::Rectangle<int>(10, 100, 50, 20));
  int w = 0, h = 0;
  // The item height is asked of the look and feel, so the expected position holds for whatever
  // font the machine has.
  juce::LookAndFeel::getDefaultLookAndFeel().getIdealPopupMenuItemSize("Foo", false, 19, w, h);
  dv::DataTableComponent::calculateScreenRect(r, 2, 5, 12, 1);
  EXPECT_EQ(r.getX(), 15);
  // The rectangle rises by the height of the two items above the ticked one and 8 more. With items
  // 20 high that is 100 - 48 = 52.
  EXPECT_EQ(r.getY(), 100 - (2 * h + 8));
  EXPECT_EQ(r.getHeight(), 1);
}

TEST_F(MenuCellTest, FontMenuOffersAddToFavoritesOnlyForANewNonEmptyFont) {
  struct Case {
    const char* current;
    bool favourite;
    bool offered;
  } cases[] = {{"Courier", false, true}, {"Courier", true, false}, {"", false, false}};
  for (const Case& c : cases) {
    // The lists are emptied for each case, since a favourite left from one would change what the
    // next is offered.
    recent.clear();
    favorites.clear();
    if (c.favourite) favorites.push_back(gensym(c.current));
    MenuCustomComponent e(host, dv::kMenuCellFont, nullptr);
    host.at().values.assign(1, atom{});
    // The atom is set directly so that the empty name is still one symbol atom and not an empty
    // list.
    atom_setsym(&host.at().values[0], gensym(c.current));
    place(e);
    menus.clear();
    // No answer is queued, so the menu is recorded and then dismissed.
    press(e);
    ASSERT_EQ(menus.size(), 1u);
    bool offered = false;
    for (const auto& i : menus[0].items) offered |= i.id == dv::kMenuCellAddFavorite;
    EXPECT_EQ(offered, c.offered) << c.current << c.favourite;
  }
}

TEST_F(MenuCellTest, FontMenuClearAndRecentFonts) {
  recent = {gensym("Times"), gensym("Arial")};
  // With these options the ids are 1 for "Show Fonts", which the last option disables, 2 for
  // "Clear", and from 3 on the recent fonts in sorted order.
  MenuCustomComponent e(host, dv::kMenuCellFont | dv::kMenuCellClear | dv::kMenuCellNoFontPanel,
                        nullptr);
  host.at().values = atoms_of("Times");
  place(e);
  answers = {2};
  press(e);
  ASSERT_EQ(menus.size(), 1u);
  // Refers into the menus vector, which grows with each further press, so it must not be used
  // after the next one.
  const auto& items = menus[0].items;
  EXPECT_FALSE(items[0].enabled);  // "Show Fonts"
  EXPECT_EQ(items[1].text, "Clear");
  ASSERT_TRUE(item("Arial"));
  EXPECT_EQ(item("Arial")->id, 3);  // sorted: Arial, Times
  EXPECT_TRUE(item("Times")->ticked);
  // Clear stores one atom holding the empty symbol; it does not leave the cell without a value.
  ASSERT_EQ(host.at().values.size(), 1u);
  EXPECT_EQ(atom_getsym(&host.at().values[0]), gensym(""));

  answers = {3};
  press(e);
  EXPECT_EQ(host.values_text(), "Arial");
  // The scripted runner can choose an item that is shown disabled. Id 1 reaches the host as a font
  // panel request and not as a value.
  answers = {1};
  press(e);
  EXPECT_EQ(host.count("font 1"), 1);
}

TEST_F(MenuCellTest, RecentFontsStopBelowTheFavoritesIds) {
  // More recent fonts than there are ids below the favourites. Without a limit their ids would run
  // into the favourites' range, and choosing one would pick the wrong font.
  for (int i = 0; i < 1200; ++i) recent.push_back(gensym(("font" + std::to_string(i)).c_str()));
  favorites = {gensym("Fav")};
  for (long options : {long(dv::kMenuCellFont), long(dv::kMenuCellFont | dv::kMenuCellClear)}) {
    MenuCustomComponent e(host, options, nullptr);
    host.at().values = atoms_of("Fav");
    place(e);
    menus.clear();
    // The base itself is the id of the first favourite, "Fav".
    answers = {dv::kMenuCellFavoriteBase};
    press(e);
    ASSERT_EQ(menus.size(), 1u);
    long recents = 0;
    for (const auto& i : menus[0].items) {
      // Counts the names made above by their prefix. "Fav" and "Show Fonts" do not start with it,
      // so they are left out.
      if (i.text.rfind("font", 0) == 0) {
        ++recents;
        EXPECT_LT(i.id, dv::kMenuCellFavoriteBase);
      }
    }
    // Numbered one by one from 3, 997 fonts end at id 999. The count is the same with and without
    // the Clear item.
    EXPECT_EQ(recents, 997);
    EXPECT_EQ(host.values_text(), "Fav");
  }
}

TEST_F(MenuCellTest, PlainCellPaintsAsACellWithoutEditorYetOpensTheMenu) {
  MenuCustomComponent e(host, dv::kMenuCellPlain, nullptr);
  host.at().values = atoms_of("a");
  host.at().menu = atoms_of("a b");
  place(e);
  picture(e);
  // The host paints the cell as it would one with no editor, so the editor draws no text of its
  // own. The look changes, but a press still opens the menu.
  EXPECT_EQ(host.plainpaints, 1);
  EXPECT_TRUE(host.drawn.empty());
  answers = {2};
  press(e);
  EXPECT_EQ(host.values_text(), "b");
}

TEST_F(MenuCellTest, ShownTextIndentsAndDisabledCellsOpenNothing) {
  MenuCustomComponent e(host, 0, nullptr);
  host.at().values = atoms_of("hello");
  host.at().menu = atoms_of("hello bye");
  place(e);
  picture(e);
  ASSERT_EQ(host.drawn.size(), 1u);
  EXPECT_EQ(host.drawn[0], "hello");
  // The text starts 14 pixels in from the cell's left edge.
  EXPECT_EQ(host.drawnareas[0].getX(), 14);
  // The menu has two items and would open otherwise, so it is the disabled state alone that stops
  // it.
  e.setEnabled(false);
  press(e);
  EXPECT_TRUE(menus.empty());
}

TEST_F(MenuCellTest, DismissedMenuChangesNothing) {
  MenuCustomComponent e(host, 0, nullptr);
  host.at().values = atoms_of("a");
  host.at().menu = atoms_of("a b");
  place(e);
  press(e);
  EXPECT_EQ(menus.size(), 1u);
  // Not even a begin is sent: the gesture opens only once something has been chosen.
  EXPECT_TRUE(host.log.empty());
}

}  // namespace
}  // namespace zub::test
