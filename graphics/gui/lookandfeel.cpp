/*
 * Draws the program's buttons, scroll bars, popup menus, tabs, table headers, bars, list rows and
 * tooltips for the toolkit, and measures menus, tabs and tooltips before they are shown. Some
 * colours can be replaced by named interface colours, with a built-in default set before the
 * lookup. Fonts are resolved through one process-wide typeface hook that the constructor installs.
 * Measuring and painting are separate calls that have to agree, so they share margins, fonts or
 * layout code. The popup menus' look and feel also reports the highlighted item while painting,
 * using one tracker shared by its instances and a delayed message for "no item".
 */
#include "graphics/gui/lookandfeel.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>

#include "graphics/fontface.h"
#include "graphics/toolkit.h"
#include "kernel/runtime/symbol.h"
#include "kernel/services.h"
#include "patcher/accessors.h"
#include "platform/cocoautils.h"

namespace juce {
// The toolkit's typeface hook, which every look-and-feel's constructor points at the default
// look and feel; the program's look and feel points it back at the font map.
extern Typeface::Ptr (*juce_getTypefaceForFont)(const Font&);
}  // namespace juce

namespace zub::gui {

namespace {

using juce::Colour;
using juce::ColourGradient;
using juce::Font;
using juce::Graphics;
using juce::Justification;
using juce::Path;
using juce::Rectangle;

// Interface colours with the look the program has when no interface file names them.
Colour laf_named(const char* name, Colour fallback) {
  // The parameter is this function's own copy and serves as the lookup's output: it comes back
  // either replaced or still holding the caller's default.
  jcolor_getjucecolor(gensym(name), fallback);
  return fallback;
}
void laf_named2(const char* name, Colour& top, Colour& bottom) {
  jcolor_getjucecolors(gensym(name), top, bottom);
}
// The defaults are written before the lookup so that a named colour can replace them; in the other
// order the built-in pair would win every time.
void laf_active_tab(Colour& top, Colour& bottom) {
  top = Colour(128, 132, 138);
  bottom = Colour(98, 102, 108);
  laf_named2("patcher_active_tab", top, bottom);
}
// paintBarBackground uses this pair too, so a change here recolours the bars as well as the back
// tabs.
void laf_inactive_tab(Colour& top, Colour& bottom) {
  top = Colour(76, 78, 82);
  bottom = Colour(56, 58, 62);
  laf_named2("patcher_inactive_tab", top, bottom);
}

// One pixel row or column of the current colour.
void laf_row(Graphics& g, int y, int x0, int x1) {
  // The end is exclusive, and an empty or reversed span draws nothing. fillTabButtonShape counts
  // on that through laf_column: a tab 5 high asks for rows 3 to 2.
  if (x1 > x0) g.fillRect(x0, y, x1 - x0, 1);
}
void laf_column(Graphics& g, int x, int y0, int y1) {
  if (y1 > y0) g.fillRect(x, y0, 1, y1 - y0);
}

// The classic scroll bar's background across a bar from p0 to p1.
ColourGradient laf_classic_gradient(juce::Point<float> p0, juce::Point<float> p1) {
  // The grey runs from 242 up to its lightest, 253, at 70 percent of the way and then down to 239.
  // The two points also set the direction: across the bar, not along it.
  ColourGradient grad(Colour(242, 242, 242), p0, Colour(239, 239, 239), p1, false);
  grad.addColour(0.7, Colour(253, 253, 253));
  return grad;
}

juce::Typeface::Ptr laf_resolve(const Font& font) {
  // The literal name "Sans Serif" is replaced by the toolkit's name for its default sans-serif
  // face before the font map sees it. The change is made on a copy, so the caller's font keeps its
  // name.
  if (font.getTypefaceName() == "Sans Serif") {
    Font f(font);
    f.setTypefaceName(Font::getDefaultSansSerifFontName());
    return gfx::typeface_for_font(f);
  }
  return gfx::typeface_for_font(font);
}

// The tooltip's text laid out in a colour.
juce::TextLayout laf_tooltip_layout(const juce::String& text, Colour colour) {
  // tooltipSize and drawTooltip both lay the text out here, so the lines break the same way when
  // measured and when drawn. The width limit is 400, and the colour has no effect on the size.
  juce::AttributedString s;
  s.setJustification(Justification::left);
  s.append(text, ZubLookAndFeel::systemFont(13.0f, Font::plain), colour);
  juce::TextLayout layout;
  layout.createLayoutWithBalancedLineLengths(s, 400.0f);
  return layout;
}

}  // namespace

const juce::Identifier ZubLookAndFeel::classicScrollbarProperty("zubClassicLook");

ZubLookAndFeel::ZubLookAndFeel() {
  setColour(juce::PopupMenu::headerTextColourId, juce::Colours::grey);
  // The slight transparency shows only because getMenuWindowFlags asks for a semi-transparent
  // window.
  setColour(juce::PopupMenu::backgroundColourId, juce::Colour(198, 198, 198).withAlpha(0.95f));
  // The base constructor pointed the toolkit's typeface hook at the default look and feel.
  gfx::fonts_ready();
  // This must run in the body, after the base constructor has set the hook. The hook is a single
  // global used for fonts everywhere, so a plain toolkit look and feel constructed later takes it
  // away again.
  juce::juce_getTypefaceForFont = &laf_resolve;
}

ZubLookAndFeel::~ZubLookAndFeel() = default;

void ZubLookAndFeel::setClassicLook(juce::ScrollBar& bar, bool classic) {
  // The choice is stored as a property on the bar itself, so an ordinary toolkit scroll bar can
  // carry it without a subclass. Setting a property draws nothing, hence the repaint.
  bar.getProperties().set(classicScrollbarProperty, classic);
  bar.repaint();
}

bool ZubLookAndFeel::hasClassicLook(const juce::ScrollBar& bar) {
  // A bar that was never marked has no such property and counts as not classic.
  return bool(bar.getProperties().getWithDefault(classicScrollbarProperty, false));
}

Font ZubLookAndFeel::systemFont(float height, int styleFlags) {
  // laf_tooltip_layout calls this without an instance, so it cannot rely on the constructor having
  // readied the fonts.
  gfx::fonts_ready();
  symbol* name = systemfontsym();
  return Font(gfx::toolkit_text(name ? name->name : nullptr), height, styleFlags);
}

// Uses the same resolver as the global hook, so a font gets the same typeface whichever way the
// toolkit asks.
juce::Typeface::Ptr ZubLookAndFeel::getTypefaceForFont(const Font& font) {
  gfx::fonts_ready();
  return laf_resolve(font);
}

// A component whose outermost parent is not a toolkit top-level window counts as inactive, and its
// buttons are drawn in the paler tones.
bool ZubLookAndFeel::isInActiveWindow(const juce::Component& component) {
  auto* top = dynamic_cast<const juce::TopLevelWindow*>(component.getTopLevelComponent());
  return top != nullptr && top->isActiveWindow();
}

// ---- Buttons ----

void ZubLookAndFeel::drawButtonBackground(Graphics& g, juce::Button& button, const Colour&, bool,
                                          bool isButtonDown) {
  const bool active = isInActiveWindow(button);
  const bool left = button.isConnectedOnLeft(), right = button.isConnectedOnRight();
  // With a neighbour on the right the shape is one pixel wider, which pushes its right outline
  // just outside the component. The neighbour's left outline then serves as the single dividing
  // line. A free right edge ends at width - 0.5, so its one-pixel stroke falls on the last column.
  const float w = float(right ? button.getWidth() : button.getWidth() - 1);
  const float h = float(button.getHeight() - 5);
  if (w <= 0.0f || h <= 0.0f) return;
  Path shape;
  // Only the corners on free sides are rounded, which makes a row of connected buttons look like
  // one long shape.
  shape.addRoundedRectangle(0.5f, 2.5f, w, h, 3.0f, 3.0f, !left, !right, !left, !right);

  Colour top =
      button.getToggleState() ? Colour(250, 250, 250) : Colour(202, 202, 202).brighter(0.5f);
  Colour bottom = top.darker(0.3f);
  // A pressed button has its gradient upside down, dark at the top. The paling for inactive
  // windows comes after the swap and treats both ends alike.
  if (isButtonDown) std::swap(top, bottom);
  if (!active) {
    top = top.brighter(0.4f);
    bottom = bottom.brighter(0.4f);
  }
  g.setGradientFill(
      ColourGradient(top, 0.0f, 0.0f, bottom, 0.0f, float(button.getHeight() - 1), false));
  g.fillPath(shape);
  g.setColour(Colour(0x4c000000));
  g.strokePath(shape, juce::PathStrokeType(1.0f));
}

Font ZubLookAndFeel::getTextButtonFont(juce::TextButton& button, int buttonHeight) {
  return LookAndFeel_V1::getTextButtonFont(button, buttonHeight);
}

void ZubLookAndFeel::drawButtonText(Graphics& g, juce::TextButton& button, bool isMouseOver,
                                    bool isButtonDown) {
  LookAndFeel_V1::drawButtonText(g, button, isMouseOver, isButtonDown);
}

// ---- Scroll bars ----

void ZubLookAndFeel::drawScrollbarButton(Graphics&, juce::ScrollBar&, int, int, int, bool, bool,
                                         bool) {}

// No room is kept for arrow buttons, which matches the empty drawScrollbarButton, so the thumb has
// the whole length of the bar to move in.
int ZubLookAndFeel::getScrollbarButtonSize(juce::ScrollBar&) {
  return 0;
}

bool ZubLookAndFeel::getViewportMouseoverScrollMode() {
  long mode = zub::hook(&AppServices::preference_long)("setscrollbarmode");
  // Mode 2 leaves the decision to the platform's preference. After that only 0 means bars that
  // appear on mouse-over; any other value gives bars that stay visible.
  if (mode == 2) mode = cocoa_utils_getscrollbarpreference();
  return mode == 0;
}

int ZubLookAndFeel::getDefaultScrollbarWidth() {
  // The widths fit what drawScrollbar paints: 11 is 2 + 7 + 2 around the narrow thumb. 15 is one
  // column of edge line, 3 free, the thumb's 8 and 3 free.
  return getViewportMouseoverScrollMode() ? 11 : 15;
}

void ZubLookAndFeel::drawScrollbar(Graphics& g, juce::ScrollBar& bar, int x, int y, int width,
                                   int height, bool vertical, int thumbStart, int thumbSize, bool,
                                   bool isMouseDown) {
  // A marked bar keeps the classic look even while the others use the mouse-over style.
  const bool classic = !getViewportMouseoverScrollMode() || hasClassicLook(bar);
  const float inset = classic ? 4.0f : 2.0f;
  const float thickness = classic ? 8.0f : 7.0f;
  // Nothing to scroll: no thumb.
  const bool scrolls = bar.getCurrentRange().getLength() < bar.getRangeLimit().getLength();
  Rectangle<float> thumb;
  // Four pixels are trimmed from each end of the thumb: one at 10 with length 30 is drawn from 14
  // to 36. At a size of 8 or less nothing would be left, so the rectangle stays empty and the
  // tests below skip it.
  if (thumbSize > 8) {
    thumb = vertical ? Rectangle<float>(float(x) + inset, float(thumbStart + 4), thickness,
                                        float(thumbSize - 8))
                     : Rectangle<float>(float(thumbStart + 4), float(y) + inset,
                                        float(thumbSize - 8), thickness);
  }
  // The classic bar paints its track even when there is nothing to scroll, and the thumb only when
  // the visible range is shorter than the whole.
  if (classic) {
    const Rectangle<float> area{float(x), float(y), float(width), float(height)};
    g.setGradientFill(vertical ? laf_classic_gradient(area.getTopLeft(), area.getTopRight())
                               : laf_classic_gradient(area.getTopLeft(), area.getBottomLeft()));
    g.fillRect(area);
    g.setColour(Colour(228, 228, 228));
    if (vertical)
      laf_column(g, x, y, y + height);
    else
      laf_row(g, y, x, x + width);
    if (scrolls && !thumb.isEmpty()) {
      g.setColour(Colour(195, 195, 195));
      g.fillRoundedRectangle(thumb, 4.0f);
    }
    return;
  }
  // The mouse-over bar has no track. Whatever lies beneath it shows through, and with nothing to
  // scroll it paints nothing at all.
  if (!scrolls || thumb.isEmpty()) return;
  g.setColour(Colour(115, 115, 115).withAlpha(isMouseDown ? 0.67f : 0.6f));
  g.fillRoundedRectangle(thumb, 4.0f);
  g.setColour(juce::Colours::white.withAlpha(0.92f));
  g.drawRoundedRectangle(thumb, 4.0f, 0.4f);
}

void ZubLookAndFeel::drawViewportCorner(Graphics& g, int x, int y, int width, int height) {
  const float w = float(width), h = float(height);
  // The saved state undoes the shift of origin when the function returns.
  Graphics::ScopedSaveState state(g);
  g.setOrigin(x, y);
  Path upper;
  // The corner is split along its diagonal so that each half carries on the bar it touches. The
  // upper right half has the left-to-right shading of the vertical bar above it, the lower left
  // half the top-to-bottom shading of the horizontal bar beside it.
  upper.addTriangle(0.0f, 0.0f, w, 0.0f, w, h);
  g.setGradientFill(laf_classic_gradient({0.0f, 0.0f}, {w, 0.0f}));
  g.fillPath(upper);
  Path lower;
  lower.addTriangle(0.0f, 0.0f, 0.0f, h, w, h);
  g.setGradientFill(laf_classic_gradient({0.0f, 0.0f}, {0.0f, h}));
  g.fillPath(lower);
}

// ---- Popup menus ----

void ZubLookAndFeel::drawPopupMenuBackground(Graphics& g, int width, int height) {
  const Colour background = findColour(juce::PopupMenu::backgroundColourId);
  // The toolbar variant is opaque with square corners and fills the whole clip. Its gradient is
  // measured from the clip's height instead of the height passed in. The flag comes from
  // drawPopupMenuBackgroundWithOptions or is already set on the object.
  if (popup_background_in_toolbar) {
    const Colour top(202, 202, 202);
    const float bottom = float(g.getClipBounds().getHeight() - 1);
    g.setGradientFill(ColourGradient(top, 0.0f, 0.0f, top.darker(0.3f), 0.0f, bottom, false));
    g.fillAll();
    return;
  }
  g.setColour(background);
  g.fillRoundedRectangle(0.0f, 0.0f, float(width), float(height), 3.0f);
}

const juce::Identifier ZubLookAndFeel::toolbarMenuProperty("zubToolbarMenuBackground");

void ZubLookAndFeel::drawPopupMenuBackgroundWithOptions(Graphics& g, int width, int height,
                                                        const juce::PopupMenu::Options& options) {
  const juce::Component* target = options.getTargetComponent();
  const juce::Component* owner = target ? target->getParentComponent() : nullptr;
  // The mark is looked for on the parent of the component the menu was opened from. A parent
  // without the property yields an empty value, which reads as false.
  const bool inToolbar = owner && bool(owner->getProperties()[toolbarMenuProperty]);
  // The plain background function takes no options, so the choice reaches it through a member.
  // Restoring the old value keeps one toolbar menu from changing the next ordinary menu, and
  // preserves a flag that was already set.
  const bool saved = popup_background_in_toolbar;
  if (inToolbar) popup_background_in_toolbar = true;
  drawPopupMenuBackground(g, width, height);
  popup_background_in_toolbar = saved;
}

void ZubLookAndFeel::drawPopupMenuItem(Graphics& g, const Rectangle<int>& area, bool isSeparator,
                                       bool isActive, bool isHighlighted, bool isTicked,
                                       bool hasSubMenu, const juce::String& text,
                                       const juce::String& shortcutKeyText,
                                       const juce::Drawable* icon, const Colour* textColour) {
  Graphics::ScopedSaveState state(g);
  // From here on coordinates are relative to the item's top-left corner; the saved state above
  // restores the origin afterwards.
  g.setOrigin(area.getPosition());
  const int w = area.getWidth(), h = area.getHeight();
  const float fw = float(w), fh = float(h);
  if (isSeparator) {
    // A dark line with a light one a pixel below it looks engraved. Both stop 5.5 short of the
    // sides.
    g.setColour(Colour(0x33000000));
    g.drawLine(5.5f, fh / 2.0f, fw - 5.5f, fh / 2.0f);
    g.setColour(Colour(0x66ffffff));
    g.drawLine(5.5f, fh / 2.0f + 1.0f, fw - 5.5f, fh / 2.0f + 1.0f);
    return;
  }
  Colour colour;
  if (isHighlighted) {
    const Colour hi = findColour(juce::PopupMenu::highlightedBackgroundColourId);
    g.setGradientFill(ColourGradient(hi, 0.0f, 0.0f, hi.darker(0.3f), 0.0f, fh - 2.0f, false));
    g.fillRect(1, 1, w - 2, h - 2);
    colour = findColour(juce::PopupMenu::highlightedTextColourId);
  } else {
    // An item's own text colour counts only while the item is not highlighted; the highlight
    // brings its own text colour.
    colour = textColour != nullptr ? *textColour : findColour(juce::PopupMenu::textColourId);
  }
  // The opacity is multiplied into the text colour and also handed to the icon, because a drawable
  // has colours of its own that the text colour does not reach.
  const float opacity = isActive ? 1.0f : 0.3f;
  colour = colour.withMultipliedAlpha(opacity);

  Font font(getPopupMenuFont());
  // The font is cut to fit the row: in a row 16 high the limit is about 12.3, so a 14-high font is
  // reduced.
  if (font.getHeight() > fh / 1.3f) font.setHeight(fh / 1.3f);
  // A border of 0 means a square as wide as the row is high. In a row of 20 the text then starts
  // at 20 and the icon or tick gets 16 across, from 2 to 18. getIdealPopupMenuItemSize applies the
  // same rule.
  const int left = popup_left_border != 0 ? popup_left_border : h;
  g.setColour(colour);
  // The icon takes the place of the tick, so a ticked item with an icon shows no tick.
  if (icon != nullptr) {
    icon->drawWithin(g, Rectangle<float>(2.0f, 2.0f, float(left - 4), fh - 4.0f),
                     juce::RectanglePlacement::centred | juce::RectanglePlacement::onlyReduceInSize,
                     opacity);
  } else if (isTicked) {
    const float a = font.getAscent();
    const Path tick = getTickShape(1.0f);
    g.fillPath(tick, tick.getTransformToScaleToFit(
                         Rectangle<float>(2.0f, fh / 2.0f - a / 2.0f, float(left - 4), a), true));
  }
  g.setFont(font);
  // The text stays on one line and may be squeezed to 70 percent of its width before it is
  // shortened with dots.
  g.drawFittedText(text, left, 0, w - 4 - left, h, Justification::centredLeft, 1, 0.7f);
  if (shortcutKeyText.isNotEmpty()) {
    Font small(font);
    small.setHeight(font.getHeight() * 0.75f);
    small.setHorizontalScale(0.95f);
    g.setFont(small);
    g.drawText(shortcutKeyText, left, 0, w - 8 - left, h, Justification::centredRight, true);
  }
  if (hasSubMenu) {
    // The arrow scales with the font and its place with the row: in a row 20 high it starts 12
    // from the right edge.
    const float s = font.getAscent() * 0.6f;
    const float x = fw - fh * 0.6f;
    Path arrow;
    arrow.addTriangle(x, fh / 2.0f - s / 2.0f, x, fh / 2.0f + s / 2.0f, x + s * 0.6f, fh / 2.0f);
    g.fillPath(arrow);
  }
}

Font ZubLookAndFeel::getPopupMenuFont() {
  return systemFont(14.0f, Font::bold);
}

Font ZubLookAndFeel::popupItemFont(int standardMenuItemHeight) {
  Font font(getPopupMenuFont());
  // A standard height of 0 or less means that no row height is fixed, so the font keeps its size.
  // A fixed height of 18 limits it to 12.
  if (standardMenuItemHeight > 0 && font.getHeight() > float(standardMenuItemHeight) / 1.5f)
    font.setHeight(float(standardMenuItemHeight) / 1.5f);
  return font;
}

void ZubLookAndFeel::getIdealPopupMenuItemSize(const juce::String& text, bool isSeparator,
                                               int standardMenuItemHeight, int& idealWidth,
                                               int& idealHeight) {
  if (isSeparator) {
    idealWidth = 50;
    // A separator is half a fixed row high, or 10 when no height is fixed.
    idealHeight = standardMenuItemHeight > 0 ? standardMenuItemHeight / 2 : 10;
    return;
  }
  const Font font(popupItemFont(standardMenuItemHeight));
  if (standardMenuItemHeight > 0)
    idealHeight = standardMenuItemHeight;
  else
    idealHeight = juce::roundToInt(double(font.getHeight()) * popup_item_height_factor);
  // The left margin matches where drawPopupMenuItem starts the text, and the same amount is added
  // on the right: 100 of text with a margin of 20 asks for 140.
  const int margin = popup_left_border != 0 ? popup_left_border : idealHeight;
  idealWidth = font.getStringWidth(text) + 2 * margin;
}

int ZubLookAndFeel::getMenuWindowFlags() {
  // Semi-transparency lets the rounded corners and the translucent background of the menu blend
  // with what lies behind the window.
  return juce::ComponentPeer::windowHasDropShadow | juce::ComponentPeer::windowIsSemiTransparent;
}

// ---- Sliders ----

juce::Label* ZubLookAndFeel::createSliderTextBox(juce::Slider& slider) {
  // The label is handed over to the slider that asked for it, which owns and deletes it.
  auto* label = new juce::Label("n");
  label->setJustificationType(Justification::centred);
  label->setFont(Font("Arial", 14.0f, Font::plain));
  const bool bar = slider.isBar();
  const Colour text = slider.findColour(juce::Slider::textBoxTextColourId);
  const Colour outline = slider.findColour(juce::Slider::textBoxOutlineColourId);
  const Colour background = slider.findColour(juce::Slider::textBoxBackgroundColourId);
  label->setColour(juce::Label::textColourId, text);
  // In a bar-style slider the text lies on top of the bar, so the label's background is clear to
  // let the bar show through. The editor background below stays 70 percent opaque there, which
  // keeps typed text readable.
  label->setColour(juce::Label::backgroundColourId,
                   bar ? juce::Colours::transparentBlack : background);
  label->setColour(juce::Label::outlineColourId, outline);
  // The text editor colours are set on the label because the editor it opens for typing takes its
  // colours from the label.
  label->setColour(juce::TextEditor::textColourId, text);
  label->setColour(juce::TextEditor::backgroundColourId, background.withAlpha(bar ? 0.7f : 1.0f));
  label->setColour(juce::TextEditor::outlineColourId, outline);
  return label;
}

// ---- Tooltips ----

juce::Point<int> ZubLookAndFeel::tooltipSize(const juce::String& text) {
  const juce::TextLayout layout = laf_tooltip_layout(text, juce::Colours::transparentBlack);
  // Rounding up keeps the last fraction of a line from being cut off. The margins are 4 at each
  // side and 2 above and below: a layout of 90.3 by 15.2 gives 99 by 20.
  return {int(std::ceil(layout.getWidth())) + 8, int(std::ceil(layout.getHeight())) + 4};
}

juce::Rectangle<int> ZubLookAndFeel::getTooltipBounds(const juce::String& text,
                                                      juce::Point<int> screenPos,
                                                      juce::Rectangle<int> parentArea) {
  // Below and right of the pointer, or above and left of it in the far half of the area.
  const juce::Point<int> size = tooltipSize(text);
  // In an area 0 to 1000 wide, a tip 100 wide goes to 324 for a pointer at 300, and to 600 - 112 =
  // 488 for a pointer at 600. The final constraint moves the tip back inside when it would still
  // cross an edge.
  const int x =
      screenPos.x > parentArea.getCentreX() ? screenPos.x - (size.x + 12) : screenPos.x + 24;
  const int y =
      screenPos.y > parentArea.getCentreY() ? screenPos.y - (size.y + 6) : screenPos.y + 6;
  return Rectangle<int>(x, y, size.x, size.y).constrainedWithin(parentArea);
}

void ZubLookAndFeel::drawTooltip(Graphics& g, const juce::String& text, int width, int height) {
  g.fillAll(findColour(juce::TooltipWindow::backgroundColourId));
  const juce::TextLayout layout =
      laf_tooltip_layout(text, findColour(juce::TooltipWindow::textColourId));
  const float lw = layout.getWidth(), lh = layout.getHeight();
  // Centring the layout splits the margins that tooltipSize added evenly between the sides.
  layout.draw(g, Rectangle<float>((float(width) - lw) / 2.0f, (float(height) - lh) / 2.0f, lw, lh));
}

// ---- Windows ----

void ZubLookAndFeel::drawResizableWindowBorder(Graphics& g, int width, int height,
                                               const juce::BorderSize<int>& border,
                                               juce::ResizableWindow&) {
  // The top thickness is used for all four sides. The outline is centred on its path, so the inset
  // of half the thickness keeps the whole line inside the window.
  const float b = float(border.getTop());
  if (b <= 0.0f) return;
  g.setColour(juce::Colours::darkgrey);
  g.drawRoundedRectangle(b / 2.0f, b / 2.0f, float(width) - b, float(height) - b, 15.0f, b);
}

// ---- Tabs ----

void ZubLookAndFeel::createTabButtonShape(juce::TabBarButton& button, Path& path, bool, bool) {
  path.clear();
  path.addRectangle(0.0f, 0.0f, float(button.getWidth()), float(button.getHeight()));
}

void ZubLookAndFeel::fillTabButtonShape(juce::TabBarButton& button, Graphics& g, const Path& path,
                                        bool, bool) {
  // Only the bounds of the path are used: a tab shape that was not a rectangle would still be
  // filled out to its bounding box.
  const Rectangle<int> r = path.getBounds().getSmallestIntegerContainer();
  const bool front = button.isFrontTab();
  Colour top, bottom;
  if (front)
    laf_active_tab(top, bottom);
  else
    laf_inactive_tab(top, bottom);
  g.setGradientFill(
      ColourGradient(top, 0.0f, float(r.getY()), bottom, 0.0f, float(r.getBottom()), false));
  g.fillRect(r);
  g.setColour(Colour(149, 149, 149));
  laf_row(g, r.getY() + 1, r.getX(), r.getRight());
  // Back tabs get a dividing line at their right edge that stops 3 short of top and bottom; the
  // front tab has none.
  if (!front) laf_column(g, r.getRight() - 1, r.getY() + 3, r.getBottom() - 3);
  g.setColour(Colour(83, 88, 95));
  laf_row(g, r.getBottom() - 1, r.getX(), r.getRight());
}

void ZubLookAndFeel::drawTabButtonText(juce::TabBarButton& button, Graphics& g, bool, bool) {
  int w = button.getWidth(), h = button.getHeight();
  Graphics::ScopedSaveState state(g);
  const auto orientation = button.getTabbedButtonBar().getOrientation();
  if (orientation == juce::TabbedButtonBar::TabsAtLeft) {
    // The text of a left tab is turned to read upward: the quarter turn maps a point to (y, -x),
    // and moving it down by the height brings it back into the tab. The swap must wait until the
    // transform is built, because the shift needs the unswapped size. A tab 24 by 100 then offers
    // the text a box of 100 by 24.
    g.addTransform(juce::AffineTransform::rotation(-juce::MathConstants<float>::halfPi)
                       .translated(0.0f, float(h)));
    std::swap(w, h);
  } else if (orientation == juce::TabbedButtonBar::TabsAtRight) {
    g.addTransform(juce::AffineTransform::rotation(juce::MathConstants<float>::halfPi)
                       .translated(float(w), 0.0f));
    std::swap(w, h);
  }
  Font font(systemFont(12.6f, Font::bold));
  // Keyboard focus on the tab is shown by underlining its title.
  font.setUnderline(button.hasKeyboardFocus(false));
  g.setFont(font);
  g.setColour(button.isFrontTab() ? juce::Colours::white : Colour(212, 213, 216));
  // One line is allowed for each 12 pixels of height and never fewer than one, so a tab 24 high
  // may wrap its title onto two.
  g.drawFittedText(button.getButtonText().trim(), 0, 0, w, h, Justification::centred,
                   juce::jmax(1, h / 12), 0.7f);
}

int ZubLookAndFeel::getTabButtonOverlap(int) {
  return 0;
}

int ZubLookAndFeel::getTabButtonSpaceAroundImage() {
  return 0;
}

int ZubLookAndFeel::getTabButtonBestWidth(juce::TabBarButton& button, int tabDepth) {
  const juce::String text = button.getButtonText().trim();
  const Font font("Lucida Grande", 13.6f, Font::bold);
  // A title 50.2 wide gives 51 + 30 = 81. Titles longer than one character are held to at least 60
  // so that short names stay easy to click, while a single character may have a narrower tab.
  int width =
      int(std::ceil(font.getStringWidthFloat(text))) + 30 + 2 * getTabButtonOverlap(tabDepth);
  if (text.length() > 1) width = juce::jmax(width, 60);
  return width;
}

void ZubLookAndFeel::drawTabButton(juce::TabBarButton& button, Graphics& g, bool isMouseOver,
                                   bool isMouseDown) {
  Path shape;
  createTabButtonShape(button, shape, isMouseOver, isMouseDown);
  fillTabButtonShape(button, g, shape, isMouseOver, isMouseDown);
  drawTabButtonText(button, g, isMouseOver, isMouseDown);
}

void ZubLookAndFeel::drawTabAreaBehindFrontButton(juce::TabbedButtonBar&, Graphics&, int, int) {}

juce::Button* ZubLookAndFeel::createTabBarExtrasButton() {
  // A plus cut out of a disc over a faint halo.
  Path disc;
  disc.addEllipse(0.0f, 0.0f, 100.0f, 100.0f);
  disc.addRectangle(22.0f, 43.0f, 56.0f, 14.0f);
  // The upright of the plus is drawn as two pieces, above and below the crossbar. Under the
  // even-odd rule set below, a piece that crossed the bar would be counted twice there and fill
  // the centre in again.
  disc.addRectangle(43.0f, 22.0f, 14.0f, 21.0f);
  disc.addRectangle(43.0f, 57.0f, 14.0f, 21.0f);
  disc.setUsingNonZeroWinding(false);
  Path halo;
  halo.addEllipse(-10.0f, -10.0f, 120.0f, 120.0f);
  auto image = [&](Colour discColour) {
    auto group = std::make_unique<juce::DrawableComposite>();
    auto* back = new juce::DrawablePath();
    back->setPath(halo);
    back->setFill(Colour(0x99ffffff));
    auto* front = new juce::DrawablePath();
    front->setPath(disc);
    front->setFill(discColour);
    // The composite takes over both raw pointers and deletes them with itself. The halo is added
    // first so that it lies behind the disc.
    group->addAndMakeVisible(back);
    group->addAndMakeVisible(front);
    group->resetBoundingBoxToContentArea();
    return group;
  };
  auto normal = image(Colour(0x59000000));
  auto over = image(Colour(0xcc000000));
  auto* button = new juce::DrawableButton("tabs", juce::DrawableButton::ImageFitted);
  // The button makes its own copies of the two images, so the originals may be freed on return.
  // The caller receives the button and owns it.
  button->setImages(normal.get(), over.get());
  return button;
}

// ---- Table headers ----

void ZubLookAndFeel::drawTableHeaderBackground(Graphics& g, juce::TableHeaderComponent& header) {
  const int w = header.getWidth(), h = header.getHeight();
  g.fillAll(laf_named("toolbar_background_active", Colour(51, 51, 51)));
  g.setColour(juce::Colours::white.withAlpha(0.2f));
  laf_row(g, h - 1, 0, w);
  // Hidden columns are left out both of this count and of the positions asked for by index, so the
  // two agree.
  for (int i = 0; i < header.getNumColumns(true); ++i) {
    const Rectangle<int> column = header.getColumnPosition(i);
    // The lines stop above the bottom row. Their colour is translucent, so crossing the bottom
    // line would leave a brighter dot at each column edge.
    laf_column(g, column.getRight() - 1, 0, h - 1);
  }
}

void ZubLookAndFeel::drawTableHeaderColumn(Graphics& g, juce::TableHeaderComponent&,
                                           const juce::String& columnName, int, int width,
                                           int height, bool, bool isMouseDown, int columnFlags) {
  if (isMouseDown) g.fillAll(Colour(0x8899aadd));
  // This is the right limit of the title, which moves left when a sort arrow has to fit.
  float limit = float(width - 6);
  const bool forwards = (columnFlags & juce::TableHeaderComponent::sortedForwards) != 0;
  const bool backwards = (columnFlags & juce::TableHeaderComponent::sortedBackwards) != 0;
  if (forwards || backwards) {
    const float h = float(height);
    const float s = h * 0.3f;
    // The value sets the direction. At height 20, forwards puts the base at 12 and the tip at 8,
    // so the arrow points up; backwards swaps the two and it points down.
    const float t = forwards ? 0.4f : 0.6f;
    // With a width of 100 and a height of 20 the arrow is 6 wide and starts at 94 - 7.5 = 86.5,
    // which leaves the title 78 pixels from its start at 8.
    const float x = limit - 1.25f * s;
    Path triangle;
    triangle.addTriangle(x, h - t * h, x + s, h - t * h, x + s / 2.0f, t * h);
    g.setColour(juce::Colours::white.withAlpha(0.6f));
    g.fillPath(triangle);
    limit = x;
  }
  g.setColour(Colour(225, 225, 225));
  g.setFont(systemFont(14.0f, Font::bold));
  g.drawFittedText(columnName, 8, 0, int(limit) - 8, height, Justification::centredLeft, 1, 0.7f);
}

// ---- Toolbars and bars ----

void ZubLookAndFeel::paintToolbarBackground(Graphics& g, int width, int height, juce::Toolbar&) {
  paintBarBackground(g, width, height, false, false);
}

void ZubLookAndFeel::paintToolbarButtonBackground(Graphics&, int, int, bool, bool,
                                                  juce::ToolbarItemComponent&) {}

void ZubLookAndFeel::paintBarBackground(Graphics& g, int width, int height, bool, bool) {
  Colour top, bottom;
  laf_inactive_tab(top, bottom);
  g.setGradientFill(ColourGradient(top, 0.0f, 0.0f, bottom, 0.0f, float(height), false));
  g.fillRect(0, 0, width, height);
  g.setColour(Colour(149, 149, 149));
  // The light line goes on the second row and the dark one on the last, as in fillTabButtonShape,
  // so that bars and tabs of the same height line up.
  laf_row(g, 1, 0, width);
  g.setColour(Colour(83, 88, 95));
  laf_row(g, height - 1, 0, width);
}

// ---- List rows and section headers ----

void ZubLookAndFeel::fillHeaderBackground(Graphics& g, int width, int height, bool selected,
                                          bool bottomLine) {
  // Each stop and line goes through the same darkening, so a selected header keeps the shape of
  // its gradient.
  auto tone = [selected](Colour c) { return selected ? c.darker(0.4f) : c; };
  ColourGradient grad(tone(Colour(236, 237, 250)), 0.0f, 0.0f, tone(Colour(189, 192, 212)), 0.0f,
                      float(height - 1), false);
  grad.addColour(0.5, tone(Colour(225, 228, 243)));
  // The two stops a hundredth apart make a near-step at mid height, which gives the header its
  // glossy look.
  grad.addColour(0.51, tone(Colour(219, 221, 239)));
  g.setGradientFill(grad);
  g.fillRect(0, 0, width, height);
  g.setColour(tone(Colour(153, 153, 153)));
  laf_row(g, 0, 0, width);
  if (bottomLine) laf_row(g, height - 1, 0, width);
}

void ZubLookAndFeel::drawDisclosureTriangle(Graphics& g, Colour colour, int height, bool open) {
  // The triangle is centred on the height. At height 20 the open one spans 6 to 14 and points
  // down, and the closed one points right. Neither reaches past x 18, which is why
  // paintSectionHeader can start its title at 23.
  const float m = float(height) / 2.0f;
  Path triangle;
  if (open)
    triangle.addTriangle(9.0f, m - 4.0f, 13.5f, m + 4.0f, 18.0f, m - 4.0f);
  else
    triangle.addTriangle(10.0f, m - 4.5f, 17.0f, m, 10.0f, m + 4.5f);
  g.setColour(colour);
  g.fillPath(triangle);
}

void ZubLookAndFeel::paintSectionHeader(Graphics& g, int width, int height, bool selected,
                                        const juce::String& title, bool hasTriangle, bool open,
                                        const Font& font, const juce::String& countText,
                                        bool bottomLine) {
  fillHeaderBackground(g, width, height, selected, bottomLine);
  const Colour colour = selected ? juce::Colours::white : Colour(60, 60, 60);
  int x = 4;
  if (hasTriangle) {
    drawDisclosureTriangle(g, colour, height, open);
    x = 23;
  }
  g.setColour(colour);
  g.setFont(font);
  g.drawText(title, x, 0, width - x, height, Justification::centredLeft, true);
  // The count is shown only for an open section.
  if (open && countText.isNotEmpty()) {
    const int count_width = font.getStringWidth(countText);
    const int cx = width - 5 - count_width;
    // The count gives way to the title. With a width of 200 and a count 20 wide it would start at
    // 175; a title that begins at 23 and is 160 wide ends at 183, so the count is left out.
    if (cx >= x + font.getStringWidth(title))
      g.drawText(countText, cx, 0, width - cx, height, Justification::centredLeft, false);
  }
}

void ZubLookAndFeel::paintRowItem(Graphics& g, int width, int height, bool, bool, const Font& font,
                                  const juce::Image& icon, const juce::Image* secondIcon,
                                  const juce::String& text, const juce::String& detailText,
                                  bool separator) {
  // The background is filled with the colour already set on the context, so the caller must choose
  // the row colour beforehand.
  g.fillRect(0, 0, width, height);
  g.setColour(Colour(229, 229, 229));
  if (icon.isValid()) g.drawImageAt(icon, 18, 4);
  if (secondIcon != nullptr && secondIcon->isValid()) g.drawImageAt(*secondIcon, 36, 4);
  // A second icon that is given but not valid still reserves its column, so the text of such a row
  // lines up with rows that have one.
  const int x = secondIcon != nullptr ? 54 : 36;
  const Font bold(font.boldened());
  g.setFont(bold);
  g.drawText(text, x, 0, width - x, height, Justification::centredLeft, true);
  if (detailText.isNotEmpty()) {
    // The detail text starts where the bold title ends, so the title has to be measured in the
    // bold font it was drawn with, not in the regular one.
    const int dx = x + bold.getStringWidth(text);
    g.setFont(font);
    g.drawText((separator ? " - " : " ") + detailText, dx, 0, width - dx, height,
               Justification::centredLeft, true);
  }
}

// ---- The popup menus' look and feel ----

namespace {

// Which item was reported last: the address of the open menu's copy of the item and its id.
// Painting runs on the main thread only.
struct HoverTrack {
  // This address is only compared and never followed, so it may outlive the menu it came from. The
  // id is compared as well, because a later menu may place another item at the same address.
  const juce::PopupMenu::Item* item = nullptr;
  int id = 0;
  uint64_t generation = 0;  // counts reports, so that a pending "none" knows it is stale
  bool none_pending = false;
};
// One tracker serves all instances, so hovering from one menu to the next is seen as a change from
// one item to another.
HoverTrack g_hover;
int g_instances = 0;

}  // namespace

void reset_hover() {
  g_hover.item = nullptr;
  g_hover.id = 0;
  g_hover.none_pending = false;
  // Raising the number outdates a "none" message that is still queued. Clearing the pending flag
  // would not be enough: a later item could set it again before the old message arrives.
  ++g_hover.generation;
}

JPopupMenuLookAndFeel::JPopupMenuLookAndFeel(bool reportsHover)
    : item_font(juce::LookAndFeel_V2::getPopupMenuFont()), reports_hover_(reportsHover) {
  ++g_instances;
}

JPopupMenuLookAndFeel::~JPopupMenuLookAndFeel() {
  --g_instances;
}

int JPopupMenuLookAndFeel::instances() {
  return g_instances;
}

void JPopupMenuLookAndFeel::drawPopupMenuItemWithOptions(juce::Graphics& g,
                                                         const juce::Rectangle<int>& area,
                                                         bool isHighlighted,
                                                         const juce::PopupMenu::Item& item,
                                                         const juce::PopupMenu::Options& options) {
  // The item is drawn first whether or not hovering is reported, so the reporting below cannot
  // change what is painted.
  ZubLookAndFeel::drawPopupMenuItemWithOptions(g, area, isHighlighted, item, options);
  if (!reports_hover_) return;
  const bool same = g_hover.item == &item && g_hover.id == item.itemID;
  if (isHighlighted) {
    // Menus repaint often; an item that was already reported is not reported again.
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
  // Items painted without a highlight are the usual case. Only the one reported last can start a
  // "none" message, and only one such message is awaited at a time.
  if (!same || g_hover.none_pending) return;
  // The reported item lost its highlight. When another item takes it, it is painted in the
  // same pass; only when none does is "no item" reported, once that pass is over.
  g_hover.none_pending = true;
  // Say an item loses its highlight and the number goes from 5 to 6, which the message keeps. If
  // another item is then painted highlighted, the number becomes 7 and the message finds it is
  // outdated. The message captures just the number and not this object, so it still works after
  // the look and feel is gone.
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
    // These values stand if a custom component leaves the sizes it is asked for untouched.
    int w = 80, h = 16;
    if (item.customComponent != nullptr) {
      item.customComponent->getIdealSize(w, h);
    } else if (item.isSectionHeader) {
      getIdealPopupMenuItemSize(item.text, false, -1, w, h);
      // A section header takes half as much height again and a quarter more width: 100 by 20
      // becomes 125 by 30.
      h += h / 2;
      w += w / 4;
    } else {
      // The shortcut is measured as part of the text, with three spaces between, so that the row
      // is wide enough for both.
      const juce::String text = item.shortcutKeyDescription.isEmpty()
                                    ? item.text
                                    : item.text + "   " + item.shortcutKeyDescription;
      getIdealPopupMenuItemSize(text, item.isSeparator, 0, w, h);
    }
    widest = juce::jmax(widest, w);
    // The heights add up as a single column, and each is held to between 1 and 600, so one odd
    // item cannot collapse or blow up the total.
    total += juce::jlimit(1, 600, h);
  }
  const int border = getPopupMenuBorderSize();
  width = widest + 2 * border;
  height = total + 2 * border;
}

}  // namespace zub::gui
