// The menu cell: one value shown as text beside two small arrows, and a pop-up menu on a click
// or the return key listing the client's items, the recent and favourite fonts, or the styles.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

#include "ui/dataview/celleditor.h"

namespace zub::dataview {

// Options of a menu cell.
enum MenuCellOption : long {
  kMenuCellIndex = 0x1,
  kMenuCellFont = 0x2,
  kMenuCellPlain = 0x4,
  kMenuCellNoFontPanel = 0x10,
  kMenuCellClear = 0x20,
  kMenuCellStyle = 0x40,
};

// Ids of the font menu: recent fonts count from 2 (3 with "Clear") up to 999, favourites from
// 1000, "Add ... to Favorites" is 2000.
constexpr int kMenuCellFavoriteBase = 1000;
constexpr int kMenuCellAddFavorite = 2000;
constexpr long kMenuCellMaxItems = 512;
constexpr long kMenuCellMaxRecent = 997;

// The recent and favourite fonts, kept by the font panel. Entries are called through
// the font panel fills the table; null entries use a list of this process (recent fonts most recent first).
struct FontListServices {
  void (*addrecent)(symbol* font);
  std::vector<symbol*> (*recent)();
  std::vector<symbol*> (*favorites)();
  void (*addfavorite)(symbol* font);
};
FontListServices& fontlist_services();

class MenuCustomComponent : public DataTableComponent {
 public:
  MenuCustomComponent(CellHost& owner, long options, symbol* label)
      : DataTableComponent(owner, options, label) {}

  void mouseDown(const juce::MouseEvent& e) override;
  void paint(juce::Graphics& g) override;
  void resized() override {}
  void setState() override;
  bool returnKeyPressed() override;

  // A built menu: the row to tick (-1 none; separators and headers count) and the separators
  // above it.
  struct Built {
    juce::PopupMenu menu;
    int tickrow = -1;
    int separators = 0;
    std::vector<atom> items;  // the atom menu's items by id - 1
    symbol* current = nullptr;
    bool empty = true;
  };
  Built buildMenu();
  void popupMenu();
  // Builds the font menu for the current font into `b`.
  void populateFontMenu(Built& b, symbol* current);

  long currentIndex() const { return index_; }
  const std::vector<symbol*>& recentFonts() const { return recent_; }
  const std::vector<symbol*>& favoriteFonts() const { return favorites_; }
  // The text the cell shows ("" none).
  juce::String shownText();

 private:
  void store(int chosen, const Built& b);

  long index_ = 0;
  std::vector<symbol*> recent_;
  std::vector<symbol*> favorites_;
};

}  // namespace zub::dataview
