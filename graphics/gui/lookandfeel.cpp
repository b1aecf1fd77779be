#include "graphics/gui/lookandfeel.h"

#include <cstdint>

namespace zub::gui {

ZubLookAndFeel::ZubLookAndFeel() {
  setColour(juce::PopupMenu::headerTextColourId, juce::Colours::grey);
  setColour(juce::PopupMenu::backgroundColourId, juce::Colour(198, 198, 198).withAlpha(0.95f));
}

ZubLookAndFeel::~ZubLookAndFeel() = default;

void ZubLookAndFeel::getIdealPopupMenuItemSize(const juce::String& text, bool isSeparator,
                                               int standardMenuItemHeight, int& idealWidth,
                                               int& idealHeight) {
  if (isSeparator) {
    idealWidth = 50;
    idealHeight = standardMenuItemHeight > 0 ? standardMenuItemHeight / 2 : 10;
    return;
  }
  juce::Font font(getPopupMenuFont());
  if (standardMenuItemHeight > 0) {
    if (font.getHeight() > float(standardMenuItemHeight) / 1.5f)
      font.setHeight(float(standardMenuItemHeight) / 1.5f);
    idealHeight = standardMenuItemHeight;
  } else {
    idealHeight = juce::roundToInt(double(font.getHeight()) * popup_item_height_factor);
  }
  const int margin = popup_left_border != 0 ? popup_left_border : idealHeight;
  idealWidth = font.getStringWidth(text) + 2 * margin;
}

// ---- The popup menus' look and feel ----

namespace {

// Which item was reported last: the address of the open menu's copy of the item and its id.
// Painting runs on the main thread only.
struct HoverTrack {
  const juce::PopupMenu::Item* item = nullptr;
  int id = 0;
  uint64_t generation = 0;  // counts reports, so that a pending "none" knows it is stale
  bool none_pending = false;
};
HoverTrack g_hover;
int g_instances = 0;

}  // namespace

void reset_hover() {
  g_hover.item = nullptr;
  g_hover.id = 0;
  g_hover.none_pending = false;
  ++g_hover.generation;
}

JPopupMenuLookAndFeel::JPopupMenuLookAndFeel(bool reportsHover)
    : item_font(juce::LookAndFeel_V2::getPopupMenuFont()), reports_hover_(reportsHover) {
  ++g_instances;
}

JPopupMenuLookAndFeel::~JPopupMenuLookAndFeel() { --g_instances; }

int JPopupMenuLookAndFeel::instances() { return g_instances; }

void JPopupMenuLookAndFeel::drawPopupMenuItemWithOptions(juce::Graphics& g,
                                                         const juce::Rectangle<int>& area,
                                                         bool isHighlighted,
                                                         const juce::PopupMenu::Item& item,
                                                         const juce::PopupMenu::Options& options) {
  ZubLookAndFeel::drawPopupMenuItemWithOptions(g, area, isHighlighted, item, options);
  if (!reports_hover_) return;
  const bool same = g_hover.item == &item && g_hover.id == item.itemID;
  if (isHighlighted) {
    if (same) return;
    g_hover.item = &item;
    g_hover.id = item.itemID;
    g_hover.none_pending = false;
    ++g_hover.generation;
    MenuItemHover h;
    h.text = item.text;
    h.id = item.itemID;
    h.ticked = item.isTicked;
    h.enabled = item.isEnabled;
    h.has_submenu = item.subMenu != nullptr;
    report_hover(h);
    return;
  }
  if (!same || g_hover.none_pending) return;
  // The reported item lost its highlight. When another item takes it, it is painted in the
  // same pass; only when none does is "no item" reported, once that pass is over.
  g_hover.none_pending = true;
  const uint64_t generation = ++g_hover.generation;
  juce::MessageManager::callAsync([generation] {
    if (!g_hover.none_pending || g_hover.generation != generation) return;
    g_hover.item = nullptr;
    g_hover.id = 0;
    g_hover.none_pending = false;
    report_hover(MenuItemHover{});
  });
}

void JPopupMenuLookAndFeel::menuSize(const juce::PopupMenu& menu, int& width, int& height) {
  int widest = 0, total = 0;
  for (juce::PopupMenu::MenuItemIterator it(menu); it.next();) {
    const juce::PopupMenu::Item& item = it.getItem();
    int w = 80, h = 16;
    if (item.customComponent != nullptr) {
      item.customComponent->getIdealSize(w, h);
    } else if (item.isSectionHeader) {
      getIdealPopupMenuItemSize(item.text, false, -1, w, h);
      h += h / 2;
      w += w / 4;
    } else {
      const juce::String text = item.shortcutKeyDescription.isEmpty()
                                    ? item.text
                                    : item.text + "   " + item.shortcutKeyDescription;
      getIdealPopupMenuItemSize(text, item.isSeparator, 0, w, h);
    }
    widest = juce::jmax(widest, w);
    total += juce::jlimit(1, 600, h);
  }
  const int border = getPopupMenuBorderSize();
  width = widest + 2 * border;
  height = total + 2 * border;
}

}  // namespace zub::gui
