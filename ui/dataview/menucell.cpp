// The menu cell: showing the value, building the client's, font and style menus and storing the
// choice.
#include "ui/dataview/menucell.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "graphics/style.h"
#include "kernel/runtime/atom.h"
#include "kernel/runtime/atomtext.h"
#include "kernel/runtime/classutil.h"
#include "kernel/runtime/symbol.h"
#include "kernel/services.h"
#include "kernel/system/sysmem.h"

namespace zub::dataview {

namespace {

// The font lists of this process, until the font panel keeps them.
std::vector<symbol*>& menucell_recent_store() {
  static std::vector<symbol*> list;
  return list;
}
std::vector<symbol*>& menucell_favorite_store() {
  static std::vector<symbol*> list;
  return list;
}

// Returned by value, so the font menu can shorten and sort its copy while the stored list keeps
// its newest-first order.
std::vector<symbol*> menucell_recent() {
  if (auto f = fontlist_services().recent) return f();
  return menucell_recent_store();
}
std::vector<symbol*> menucell_favorites() {
  if (auto f = fontlist_services().favorites) return f();
  return menucell_favorite_store();
}
// Moves the font to the front without duplicates: adding C to A, B, C gives C, A, B. The local
// list ignores null and the empty symbol.
void menucell_addrecent(symbol* s) {
  if (auto f = fontlist_services().addrecent) return f(s);
  auto& l = menucell_recent_store();
  if (!s || s == gensym("")) return;
  l.erase(std::remove(l.begin(), l.end(), s), l.end());
  l.insert(l.begin(), s);
}
void menucell_addfavorite(symbol* s) {
  if (auto f = fontlist_services().addfavorite) return f(s);
  auto& l = menucell_favorite_store();
  if (s && std::find(l.begin(), l.end(), s) == l.end()) l.push_back(s);
}

// The text comes back in memory the caller must free, so it is copied first. A failed conversion
// gives an empty string.
std::string menucell_atom_text(const atom* a) {
  long size = 0;
  char* text = nullptr;
  if (atom_gettext(1, a, &size, &text, ATOM_GETTEXT_NOQUOTE) != 0 || !text) return {};
  std::string out(text);
  sysmem_freeptr(text);
  return out;
}

void menucell_sort(std::vector<symbol*>& v) {
  if (!v.empty()) symbolarray_sort(long(v.size()), v.data());
}

juce::Colour menucell_colour(const t_jrgba& c) {
  return juce::Colour::fromFloatRGBA(float(c.red), float(c.green), float(c.blue),
                                     float(c.alpha));
}

}  // namespace

// One shared record, returned by reference so that hooks can be set in it. For each hook left
// empty, the helpers above fall back to the local lists.
FontListServices& fontlist_services() {
  static FontListServices s{};
  return s;
}

// Only an index cell that draws itself keeps a position here; for other cells index_ is left as it
// was.
void MenuCustomComponent::setState() {
  if ((options() & kMenuCellIndex) && !(options() & kMenuCellPlain))
    index_ = owner().getSectionCellIntegerValue(cell());
}

// An index cell looks its position up in the client's menu; other cells show the first atom of
// their value. A refused request or a position outside the menu gives empty text.
juce::String MenuCustomComponent::shownText() {
  CellHost& host = owner();
  std::vector<atom> items(kMenuCellMaxItems);
  std::string text;
  if (options() & kMenuCellIndex) {
    std::vector<char> enabled(kMenuCellMaxItems, 1);
    long count = kMenuCellMaxItems;
    long current = -1;
    if (host.getSectionCellMenu(cell(), &count, items.data(), enabled.data(), &current) == 0 &&
        index_ >= 0 && index_ < count)
      text = menucell_atom_text(&items[size_t(index_)]);
  } else {
    long count = kMenuCellMaxItems;
    if (host.getSectionCellValues(cell(), &count, items.data()) == 0 && count > 0)
      text = menucell_atom_text(&items[0]);
  }
  return cell_juce_text(text);
}

void MenuCustomComponent::paint(juce::Graphics& g) {
  CellHost& host = owner();
  if (options() & kMenuCellPlain) {
    host.paintSectionCell(cell(), g, getWidth(), getHeight());
    DataTableComponent::paint(g);
    return;
  }
  const juce::String text = shownText();
  if (text.isNotEmpty()) {
    // With an indent of 10 in a cell 100 wide, the arrows go at 16 and the text starts at 24 with
    // 76 left. Empty text ignores the indent.
    const int i = int(std::lround(host.getSectionCellIndent(cell())));
    t_jrgba c{0, 0, 0, 1};
    host.getSectionCellTextColour(cell(), &c);
    host.drawTextInCell(cell(), g, text, {i + 14, 0, getWidth() - i - 14, getHeight()},
                        menucell_colour(c).withMultipliedAlpha(isEnabled() ? 1.0f : 0.5f));
    drawArrows(g, i + 6);
  } else {
    drawArrows(g, 6);
  }
  DataTableComponent::paint(g);
}

void MenuCustomComponent::mouseDown(const juce::MouseEvent&) {
  // popupMenu sets this flag while its menu is open, so a click meanwhile does not open a second
  // one.
  if (owner().columnMenuShowing()) return;
  popupMenu();
}

// The key counts as handled even when popupMenu shows nothing, as for a disabled cell.
bool MenuCustomComponent::returnKeyPressed() {
  popupMenu();
  return true;
}

// Item ids are the contract with store(): 1 is the font panel, 2 is Clear when offered, then come
// recent fonts, favourites and the add item. Change both methods together. recent_ and favorites_
// must stay as built here until the choice is stored, because ids are positions in them.
void MenuCustomComponent::populateFontMenu(Built& b, symbol* current) {
  const long o = options();
  int row = 0;
  b.menu.addItem(1, cell_juce_text(str_tr("Show Fonts")), !(o & kMenuCellNoFontPanel));
  ++row;
  if (o & kMenuCellClear) {
    b.menu.addItem(2, cell_juce_text(str_tr("Clear")));
    ++row;
  }
  // Done before the list is read, so the cell's present font can appear among the recent ones and
  // be ticked.
  if (current) menucell_addrecent(current);
  recent_ = menucell_recent();
  // Recent fonts take the ids below the favourites' 1000: 997 of them fit either way.
  const int first = (o & kMenuCellClear) ? 3 : 2;
  // Cut before sorting: the list is still in order of use here, so the fonts dropped are those at
  // its old end.
  if (recent_.size() > size_t(kMenuCellMaxRecent)) recent_.resize(size_t(kMenuCellMaxRecent));
  menucell_sort(recent_);
  if (!recent_.empty()) {
    b.menu.addSeparator();
    b.menu.addSectionHeader(cell_juce_text(str_tr("Recently Used")) + ":");
    // The separator and the header count as rows. Without Clear, Show Fonts is row 0, so the first
    // recent font is row 3; with Clear it is row 4.
    row += 2;
    for (size_t i = 0; i < recent_.size(); ++i, ++row) {
      const bool tick = recent_[i] == current;
      b.menu.addItem(first + int(i), cell_juce_text(recent_[i]->name), true, tick);
      if (tick) {
        b.tickrow = row;
        b.separators = 1;
      }
    }
  }
  favorites_ = menucell_favorites();
  // Keeps the last favourite's id below the id of the add item.
  if (favorites_.size() > size_t(kMenuCellAddFavorite - kMenuCellFavoriteBase))
    favorites_.resize(size_t(kMenuCellAddFavorite - kMenuCellFavoriteBase));
  menucell_sort(favorites_);
  const bool favourite =
      current && std::find(favorites_.begin(), favorites_.end(), current) != favorites_.end();
  if (!favorites_.empty()) {
    b.menu.addSeparator();
    b.menu.addSectionHeader(cell_juce_text(str_tr("Favorites")) + ":");
    for (size_t i = 0; i < favorites_.size(); ++i)
      b.menu.addItem(kMenuCellFavoriteBase + int(i),
                     cell_juce_text(favorites_[i]->name));
    if (!favourite) b.menu.addSeparator();
  }
  if (current && !favourite && current != gensym("")) {
    const std::string text = format_tr("Add %s to Favorites", current->name);
    b.menu.addItem(kMenuCellAddFavorite, cell_juce_text(text));
  }
  b.empty = false;
}

MenuCustomComponent::Built MenuCustomComponent::buildMenu() {
  Built b;
  CellHost& host = owner();
  const long o = options();
  if (o & (kMenuCellFont | kMenuCellStyle)) {
    atom values[kMenuCellMaxItems];
    long n = kMenuCellMaxItems;
    // Only a symbol can name the current font or style; any other value leaves nothing to tick.
    if (host.getSectionCellValues(cell(), &n, values) == 0 && n > 0 &&
        atom_gettype(values) == ATYPE_SYMBOL)
      b.current = atom_getsym(values);
  }
  if (o & kMenuCellFont) {
    populateFontMenu(b, b.current);
    return b;
  }
  if (o & kMenuCellStyle) {
    long position = -1, section = 0;
    t_stylemenu* m =
        style_getmenu(host.contextObject(), b.current ? b.current : gensym(""), 0, &position,
                      &section);
    if (!m) return b;
    int separators = 0;
    for (long i = 0; i < m->count; ++i) {
      const t_stylemenu_row& r = m->rows[i];
      const juce::String text = cell_juce_text(r.text ? r.text : "");
      if (r.kind == 1) {
        b.menu.addSeparator();
        ++separators;
      } else if (r.kind == 2) {
        b.menu.addSectionHeader(text);
      } else {
        b.menu.addItem(int(r.id), text, true, r.checked != 0);
        // The first checked row places the menu, together with the number of separators above it.
        if (r.checked && b.tickrow < 0) {
          b.tickrow = int(i);
          b.separators = separators;
        }
      }
    }
    b.empty = m->count == 0;
    // The labels were copied into the menu above, so the rows can be freed here.
    style_menu_free(m);
    return b;
  }
  std::vector<atom> items(kMenuCellMaxItems);
  std::vector<char> enabled(kMenuCellMaxItems, 1);
  long count = kMenuCellMaxItems;
  long current = -1;
  if (host.getSectionCellMenu(cell(), &count, items.data(), enabled.data(), &current) != 0)
    count = 0;
  if (count < 2) return b;
  // An index cell ticks its own stored position, whatever current item the client reported.
  if (o & kMenuCellIndex) current = index_;
  for (long i = 0; i < count; ++i) {
    const std::string text = menucell_atom_text(&items[size_t(i)]);
    if (text == "-") {
      b.menu.addSeparator();
    } else {
      // Ids are positions plus one, because the menu returns 0 when dismissed. Separators use up a
      // position too: for A, -, B the ids are 1 and 3.
      b.menu.addItem(int(i) + 1, cell_juce_text(text), enabled[size_t(i)] != 0,
                     i == current);
      if (i == current) b.tickrow = int(i);
    }
  }
  // Kept so that store() sends the very atom that was shown, without asking the client again.
  b.items.assign(items.begin(), items.begin() + count);
  b.empty = false;
  return b;
}

void MenuCustomComponent::popupMenu() {
  if (!isEnabled()) return;
  Built b = buildMenu();
  if (b.empty) return;
  CellHost& host = owner();
  style_cell_menu(b.menu);
  juce::Rectangle<int> r = getScreenBounds();
  // With no ticked row the menu hangs from the cell's bottom left corner; otherwise the target is
  // worked out from the whole cell and the ticked row.
  juce::Rectangle<int> target{r.getX(), r.getBottom(), 1, 1};
  if (b.tickrow >= 0) {
    target = r;
    calculateScreenRect(target, b.tickrow, 0, cell_menu_font_height(), b.separators);
  }
  // The cell can be deleted while the menu is open, so no member is touched afterwards until this
  // pointer has been checked.
  juce::Component::SafePointer<MenuCustomComponent> self(this);
  host.setColumnMenuShowing(true);
  const int chosen = run_cell_menu(b.menu, juce::PopupMenu::Options().withTargetScreenArea(target));
  if (!self) return;
  host.setColumnMenuShowing(false);
  // A dismissed menu stops here, so the client gets no begin or end of a change.
  if (chosen <= 0) return;
  store(chosen, b);
}

void MenuCustomComponent::store(int c, const Built& b) {
  CellHost& host = owner();
  const long o = options();
  // A copy, since the end notification may need the address after this component is gone.
  const CellAddress at = cell();
  juce::Component::SafePointer<MenuCustomComponent> self(this);
  juce::Component::SafePointer<juce::Component> view(host.hostComponent());
  // Tells a host that had no component from one whose component was deleted during the change;
  // both leave the pointer null.
  const bool hadview = view != nullptr;
  host.notifyBeginChange(at);
  atom a;
  if (o & kMenuCellIndex) {
    host.setSectionCellIntegerValue(at, c - 1);
  } else if (o & kMenuCellFont) {
    // Must match populateFontMenu: id 5 is recent_[2] with Clear and recent_[3] without it.
    const int first = (o & kMenuCellClear) ? 3 : 2;
    if (c == 1) {
      host.updateFontPanelForClient(1);
    } else if (c == 2 && (o & kMenuCellClear)) {
      atom_setsym(&a, gensym(""));
      host.setSectionCellValues(at, 1, &a);
    } else if (c == kMenuCellAddFavorite) {
      // Adds the font the cell already has; the cell's value is not changed.
      if (b.current) menucell_addfavorite(b.current);
    } else if (c >= first && c < kMenuCellFavoriteBase) {
      if (size_t(c - first) < recent_.size()) {
        atom_setsym(&a, recent_[size_t(c - first)]);
        host.setSectionCellValues(at, 1, &a);
      }
    } else if (c >= kMenuCellFavoriteBase && size_t(c - kMenuCellFavoriteBase) < favorites_.size()) {
      atom_setsym(&a, favorites_[size_t(c - kMenuCellFavoriteBase)]);
      host.setSectionCellValues(at, 1, &a);
    }
  } else if (o & kMenuCellStyle) {
    symbol* name = nullptr;
    style_handlemenu(host.contextObject(), c, &name);
    // No name means the choice gave no style to store, so the value stays.
    if (name) {
      atom_setsym(&a, name);
      host.setSectionCellValues(at, 1, &a);
    }
  } else if (size_t(c - 1) < b.items.size()) {
    a = b.items[size_t(c - 1)];
    host.setSectionCellValues(at, 1, &a);
  }
  // The client may have taken the view away in answer: the end goes only to a live one.
  if (self || (hadview && view)) host.notifyEndChange(at);
  if (!self) return;
  // Reads the position back from the client, which may not have taken the chosen one.
  setState();
  repaint();
}

}  // namespace zub::dataview
