// The text cell: its label (typing, number drags, the long press), its button and its menus.
#include "ui/dataview/textcell.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "graphics/toolkit.h"
#include "kernel/files/dialogs.h"
#include "kernel/files/filetypes.h"
#include "kernel/files/locatefile.h"
#include "kernel/files/pathnames.h"
#include "kernel/runtime/atom.h"
#include "kernel/runtime/atomformat.h"
#include "kernel/runtime/atomtext.h"
#include "kernel/runtime/symbol.h"
#include "kernel/services.h"
#include "kernel/system/sysmem.h"
#include "platform/display.h"
#include "ui/dataview/services.h"

namespace zub::dataview {

namespace {

// In milliseconds, since it is also the interval given to startTimer.
constexpr uint32_t kTextCellLongPress = 200;
constexpr long kTextCellMenuItems = 512;

// Text of atoms with symbols never quoted.
std::string textcell_atoms_text(long count, const atom* atoms) {
  if (count <= 0 || !atoms) return {};
  long size = 0;
  char* text = nullptr;
  // Size 0 and a null pointer make atom_gettext allocate the text, which is copied and then freed
  // here.
  if (atom_gettext(int32_t(count), atoms, &size, &text, ATOM_GETTEXT_NOQUOTE) != 0 || !text)
    return {};
  std::string out(text);
  sysmem_freeptr(text);
  return out;
}

juce::Colour textcell_colour(const t_jrgba& c) {
  return juce::Colour::fromFloatRGBA(float(c.red), float(c.green), float(c.blue),
                                     float(c.alpha));
}

// The type is compared first, so the number 1 and the symbol "1" differ although they print alike.
// Within a type the printed text decides.
bool textcell_same_atom(const atom& a, const atom& b) {
  if (a.type != b.type) return false;
  return textcell_atoms_text(1, &a) == textcell_atoms_text(1, &b);
}

}  // namespace

// ---- The label ----

BoxyLabel::BoxyLabel(LabelCustomComponent& editor) : juce::Label({}, {}), editor_(editor) {}

// Finds how much one pixel of drag is worth from the character under x, adding up character widths
// from the left border. In "12.34" a press on the 1 or the 2 gives 1.0 and one on the point gives
// 0.1. Right of the text, or in a text without a point, the step is 0.01; left of the border it is
// 1.0.
double BoxyLabel::determineIncrement(float x) const {
  const juce::String text = getText();
  const int border = getBorderSize().getLeft();
  if (x < float(border)) return 1.0;
  const int point = text.lastIndexOfChar('.');
  if (point < 0) return 0.01;
  const juce::Font f = getFont();
  float left = float(border);
  for (int i = 0; i < text.length(); ++i) {
    const float w = f.getStringWidthFloat(juce::String::charToString(text[i]));
    if (x < left + w) {
      if (i < point) return 1.0;
      if (i == point) return 0.1;
      return 1.0 / (10.0 * double(i - point));
    }
    left += w;
  }
  return 0.01;
}

// Starts from the host's value and not from the label's text. The begin notice sent here is
// matched by the end notice in endDrag, and the press point is kept in screen coordinates so that
// the pointer can be put back there.
void BoxyLabel::beginDrag(const juce::MouseEvent& e) {
  CellHost& host = editor_.owner();
  const CellAddress& c = editor_.cell();
  dragging_ = true;
  lasty_ = e.getScreenY();
  presspoint_ = e.getScreenPosition();
  host.notifyBeginChange(c);
  if (floatdrag_) {
    increment_ = determineIncrement(e.position.x);
    floatvalue_ = host.getSectionCellDoubleValue(c);
  } else {
    intvalue_ = host.getSectionCellIntegerValue(c);
  }
  // The cursor must be saved before it is hidden, since endDrag restores the saved one.
  cursor_ = getMouseCursor();
  setMouseCursor(juce::MouseCursor::NoCursor);
}

// Only a display has a pointer to move.
static bool textcell_can_warp() { return zub::platform::display_exists(); }

// Each mouse release comes through here, so the flag is what keeps begin and end notices in pairs
// when no drag was started.
void BoxyLabel::endDrag() {
  if (!dragging_) return;
  dragging_ = false;
  if (textcell_can_warp()) juce::Desktop::setMousePosition(presspoint_);
  setMouseCursor(cursor_);
  editor_.owner().notifyEndChange(editor_.cell());
}

// The click is reported first, even for a cell that cannot be edited. A drag starts on the press
// itself, not on the first movement, so a plain click on a draggable cell also sends a begin and
// an end notice.
void BoxyLabel::mouseDown(const juce::MouseEvent& e) {
  editor_.notifyClicked();
  if (isEnabled() && editor_.owner().canEditSectionCell(editor_.cell())) {
    if (dragenabled_ && !isBeingEdited() && !e.mods.isPopupMenu()) beginDrag(e);
    if (e.mods.isPopupMenu()) editor_.notifyContextualClicked();
  }
  // The timer starts on each press; timerCallback decides later whether it was a long one.
  presstime_ = cell_now();
  released_ = false;
  startTimer(int(kTextCellLongPress));
}

void BoxyLabel::mouseDrag(const juce::MouseEvent& e) {
  if (!dragging_) return;
  CellHost& host = editor_.owner();
  const CellAddress& c = editor_.cell();
  const int y = e.getScreenY();
  // Screen y grows downwards, so moving up raises the value: from 300 to 290 gives 10, which with
  // a step of 0.1 adds 1.0.
  const int d = lasty_ - y;
  lasty_ = y;
  if (floatdrag_) {
    floatvalue_ += double(d) * increment_;
    host.setSectionCellDoubleValue(c, floatvalue_);
    // The value is read back so that the next step starts from what the host kept, which may
    // differ from what was sent.
    floatvalue_ = host.getSectionCellDoubleValue(c);
  } else {
    intvalue_ += d;
    host.setSectionCellIntegerValue(c, intvalue_);
    intvalue_ = host.getSectionCellIntegerValue(c);
  }
  // Keeps the hidden pointer away from the screen's edges, so that a long drag never stops.
  if (!textcell_can_warp()) return;
  const auto* display = juce::Desktop::getInstance().getDisplays().getDisplayForPoint(presspoint_);
  if (!display) return;
  juce::Rectangle<int> area = display->totalArea;
  // Leaves a margin of 10 pixels on each side: a 1920 by 1080 screen gives an area of 1900 by
  // 1060. A pointer in the margin jumps to the centre.
  area = {area.getX() + 10, area.getY() + 10, std::max(0, area.getWidth() - 20),
          std::max(0, area.getHeight() - 20)};
  if (!area.contains(e.getScreenPosition())) {
    juce::Desktop::setMousePosition(area.getCentre());
    // The jump must not count as movement. Without this line, going from y 5 to a centre at 540
    // would change the value by 535 steps.
    lasty_ = area.getCentre().y;
  }
}

// The timer may still be running at this point; released_ is what keeps timerCallback from
// reporting a long press after the button is up.
void BoxyLabel::mouseUp(const juce::MouseEvent& e) {
  released_ = true;
  endDrag();
  juce::Label::mouseUp(e);
}

// Goes through this class's showEditor, so a double click obeys the no-typing option, the enabled
// state and the host's permission.
void BoxyLabel::mouseDoubleClick(const juce::MouseEvent& e) {
  if (isEditableOnDoubleClick() && !e.mods.isPopupMenu()) showEditor();
}

void BoxyLabel::showEditor() {
  if ((editor_.options() & kTextCellNoTyping) || !isEnabled() ||
      !editor_.owner().canEditSectionCell(editor_.cell()))
    return;
  juce::Label::showEditor();
}

// A child is drawn over its parent, so in a column with custom painting the label must draw
// nothing or it would cover what the host painted.
void BoxyLabel::paint(juce::Graphics& g) {
  if (editor_.shouldNotPaint()) return;
  juce::Label::paint(g);
}

// The note is made before the base class handles the attempt, so that
// LabelCustomComponent::mouseDown can tell a click that merely ended the typing from one that asks
// for the menu.
void BoxyLabel::inputAttemptWhenModal() {
  editor_.labelWentAway();
  juce::Label::inputAttemptWhenModal();
}

void BoxyLabel::timerCallback() {
  if (!isTimerRunning()) return;
  // The difference is taken in unsigned 32 bits and so survives a wrap of the clock: pressed at
  // 4294967200 and now 104 gives 200. A tick that comes too early leaves the timer running for
  // another try.
  if (uint32_t(cell_now() - presstime_) < kTextCellLongPress) return;
  // A JUCE timer repeats until it is stopped, so stopping it here limits a press to one report.
  stopTimer();
  if (!isBeingEdited() && !released_) editor_.notifyDrag();
}

juce::TextEditor* BoxyLabel::createEditorComponent() {
  juce::TextEditor* ed = juce::Label::createEditorComponent();
  // White and light blue are starting values; they stay if the lookups below leave them untouched.
  juce::Colour background = juce::Colours::white;
  juce::Colour selection = juce::Colours::lightblue;
  jcolor_getjucecolor(gensym("inspector_texteditor_background"), background);
  jcolor_getjucecolor(gensym("inspector_selection"), selection);
  ed->setFont(getFont());
  ed->setColour(juce::TextEditor::backgroundColourId, background);
  ed->setColour(juce::TextEditor::highlightColourId, selection);
  ed->setColour(juce::TextEditor::outlineColourId, juce::Colours::white);
  // Plain and selected text share one colour, so text looks the same whether or not it is
  // selected.
  const juce::Colour hl = ed->findColour(juce::TextEditor::highlightedTextColourId);
  ed->setColour(juce::TextEditor::textColourId, hl);
  ed->setColour(juce::TextEditor::highlightedTextColourId, hl);
  // The symbol's characters are the only ones the editor accepts. The 0 means no limit on length.
  if (editor_.options() & kTextCellFiltered) {
    symbol* allowed = editor_.owner().getSectionCellFilterVal(editor_.cell());
    if (allowed) ed->setInputRestrictions(0, cell_juce_text(allowed->name));
  }
  return ed;
}

// The host is given the address of the editor's own cell; the null sent when the text editor is
// about to hide takes it back.
void BoxyLabel::editorShown(juce::TextEditor*) { editor_.owner().setCellBeingEdited(&editor_.cell()); }

void BoxyLabel::editorAboutToBeHidden(juce::TextEditor*) { editor_.owner().setCellBeingEdited(nullptr); }

// ---- The button ----

juce::Font BoxyTextButton::font() const {
  symbol* name = zub::hook(&DataViewServices::systemfontsym)();
  // The text takes 60 percent of the height, up to 15: a height of 20 gives 12, and one of 30
  // would give 18 but is held at 15.
  const float size = std::min(15.0f, float(getHeight()) * 0.6f);
  return juce::Font(cell_juce_text(name ? name->name : "Arial"), size,
                    juce::Font::bold);
}

void BoxyTextButton::paintButton(juce::Graphics& g, bool over, bool down) {
  auto& lf = getLookAndFeel();
  lf.drawButtonBackground(g, *this, findColour(buttonColourId), over, down);
  g.setFont(font());
  g.setColour(findColour(textColourOffId).withMultipliedAlpha(isEnabled() ? 1.0f : 0.5f));
  g.drawFittedText(getButtonText(), getLocalBounds().reduced(2, 0),
                   juce::Justification::centred, 1);
}

// ---- The cell editor ----

LabelCustomComponent::LabelCustomComponent(CellHost& owner, long options, symbol* label)
    : DataTableComponent(owner, options, label), label_(new BoxyLabel(*this)) {
  addAndMakeVisible(label_);
  // A single click never opens the editor, and a double click does unless typing is off. The last
  // argument keeps the typed text when the focus is lost.
  label_->setEditable(false, !(options & kTextCellNoTyping), false);
  label_->addListener(this);
  label_->setFont(owner.font());
  // The first matching option names the button, so "choose" wins over "set" and "clear", and those
  // over "view"; with none of them it reads "edit". The label is still empty here, so a set/clear
  // button starts as "set" until setState runs.
  if (options & kTextCellButton) {
    juce::String text;
    if (options & kTextCellChoose) {
      text = cell_juce_text(str_tr("choose"));
      buttonwidth_ = 60;
    } else if (options & kTextCellSetClear) {
      text = cell_juce_text(str_tr(label_->getText().isEmpty() ? "set" : "clear"));
      buttonwidth_ = 60;
    } else if (options & kTextCellView) {
      text = cell_juce_text(str_tr("view"));
      buttonwidth_ = 35;
    } else {
      text = cell_juce_text(str_tr("edit"));
      buttonwidth_ = 35;
    }
    button_ = new BoxyTextButton(text);
    addAndMakeVisible(button_);
    button_->addListener(this);
  }
  if (options & kTextCellIntDrag)
    label_->enableDrag(true, false);
  else if (options & (kTextCellFloatDrag | kTextCellUnitFloat))
    label_->enableDrag(true, true);
}

// The open editor is closed with its text discarded, so destroying a cell stores nothing in the
// host.
LabelCustomComponent::~LabelCustomComponent() {
  label_->hideEditor(true);
  label_->removeListener(this);
  if (button_) button_->removeListener(this);
}

void LabelCustomComponent::mouseEnter(const juce::MouseEvent& e) {
  DataTableComponent::mouseEnter(e);
  hover_ = true;
}

void LabelCustomComponent::mouseExit(const juce::MouseEvent& e) {
  DataTableComponent::mouseExit(e);
  hover_ = false;
}

// The press that just closed the label's editor, or one made while a column menu is up, must not
// open another menu.
void LabelCustomComponent::mouseDown(const juce::MouseEvent&) {
  if (labelJustWentAway() || owner().columnMenuShowing()) return;
  popupMenu();
}

void LabelCustomComponent::lookAndFeelChanged() { label_->setFont(owner().font()); }

void LabelCustomComponent::resized() {
  juce::Rectangle<int> r = getLocalBounds().reduced(2);
  const long o = options();
  if (o & kTextCellIcon) {
    r.setX(r.getX() + 20);
  } else if ((o & kTextCellButton) && button_) {
    // The button takes its fixed width at the left; setLeft then moves only the label's left edge,
    // so its right edge stays in place.
    button_->setBounds(r.getX(), r.getY(), buttonwidth_, r.getHeight());
    r.setLeft(r.getX() + buttonwidth_);
  } else if (o & (kTextCellUnitFloat | kTextCellValueMenu | kTextCellUnit)) {
    // The label gets 60 percent of the cell but at most 60 pixels, leaving the rest for the unit
    // or the arrows: a width of 80 gives 48, one of 200 gives 60.
    const int w = std::min(int(getWidth() * 0.6), 60);
    r.setWidth(w);
    if (o & kTextCellValueMenu) r.setX(r.getX() + 10);
  }
  label_->setBounds(r);
}

// Refreshes the label from the host. In a unit cell the last atom is the unit, which unitText
// shows separately, so the values 5 and ms put "5" in the label. A lone atom counts as the unit
// and leaves the label empty.
void LabelCustomComponent::setState() {
  CellHost& host = owner();
  std::string text;
  if (hasUnit()) {
    atom values[kTextCellValueRoom];
    long n = kTextCellValueRoom;
    if (host.getSectionCellValues(cell(), &n, values) == 0 && n > 1)
      text = textcell_atoms_text(n - 1, values);
  } else {
    long length = 0;
    long size = kTextCellBuffer;
    // A length the client announces sizes the buffer, unless it is not believable.
    if (host.getSectionCellTextLength(cell(), &length) == 0 && length >= 0 &&
        length <= kTextCellMaxLength)
      size = length + 1;
    // An announced length of 0 gives a size of 1, so there is nothing to fetch and the label is
    // emptied.
    if (size > 1) {
      std::vector<char> buffer(size_t(size), '\0');
      host.getSectionCellText(cell(), buffer.data(), size);
      // The last byte is forced to zero so that a client filling the whole buffer still leaves a
      // terminated string.
      buffer[size_t(size - 1)] = '\0';
      text = buffer.data();
    }
  }
  // Without a notification, because labelTextChanged would otherwise write the text just read back
  // to the host.
  label_->setText(cell_juce_text(text), juce::dontSendNotification);
  if ((options() & kTextCellSetClear) && button_)
    button_->setButtonText(text.empty() ? "set" : "clear");
}

juce::String LabelCustomComponent::unitText() {
  if (!hasUnit()) return {};
  atom values[kTextCellValueRoom];
  long n = kTextCellValueRoom;
  if (owner().getSectionCellValues(cell(), &n, values) != 0 || n < 1) return {};
  return cell_juce_text(textcell_atoms_text(1, &values[n - 1]));
}

void LabelCustomComponent::paint(juce::Graphics& g) {
  CellHost& host = owner();
  if (host.columnCustomPaint(cell())) {
    host.customPaint(cell(), g, getWidth(), getHeight());
    return;
  }
  t_jrgba colour{0, 0, 0, 1};
  host.getSectionCellTextColour(cell(), &colour);
  label_->setColour(juce::Label::textColourId, textcell_colour(colour));
  long style = 0, align = 0;
  host.getSectionCellTextStyle(cell(), &style, &align);
  if (style != label_->getFont().getStyleFlags())
    label_->setFont(label_->getFont().withStyle(int(style)));
  if (hasUnit()) {
    // Where the unit's arrows begin: a width of 80 gives 60, and wide cells stop at 72. The unit's
    // text follows 10 pixels later. popupMenu uses the same formula for its offset, so the two
    // must change together.
    const int u = std::min(int(getWidth() * 0.6 + 12), 72);
    const juce::Colour c =
        textcell_colour(colour).withMultipliedAlpha(isEnabled() ? 1.0f : 0.5f);
    host.drawTextInCell(cell(), g, unitText(), {u + 10, 0, getWidth() - u - 10, getHeight()},
                        c);
    drawArrows(g, u);
  }
  if (options() & kTextCellValueMenu) drawArrows(g, 6);
  DataTableComponent::paint(g);
}

bool LabelCustomComponent::shouldNotPaint() { return owner().columnCustomPaint(cell()) != nullptr; }

void LabelCustomComponent::edit() { label_->showEditor(); }

bool LabelCustomComponent::isEditing() const { return label_->isBeingEdited(); }

bool LabelCustomComponent::returnKeyPressed() {
  if (label_->isBeingEdited()) return false;
  label_->showEditor();
  return true;
}

// Reached from the label's timer after a long press; cells without a value menu ignore it.
void LabelCustomComponent::notifyDrag() {
  if (options() & kTextCellValueMenu) popupMenu();
}

// Offers the host's units or menu values, waits for a choice and stores it. Menu ids count from 1
// because 0 means that the menu was dismissed, so the item at index 0 has id 1.
void LabelCustomComponent::popupMenu() {
  const long o = options();
  if (!isEnabled() || !(o & (kTextCellUnitFloat | kTextCellValueMenu | kTextCellUnit))) return;
  notifyClicked();
  CellHost& host = owner();
  std::vector<atom> items;
  int ticked = -1;
  int xoffset = 0;
  bool other = false;
  atom values[kTextCellValueRoom];
  long nvalues = kTextCellValueRoom;
  if (host.getSectionCellValues(cell(), &nvalues, values) != 0) nvalues = 0;
  if (hasUnit()) {
    long n = 0;
    atom* units = nullptr;
    host.getSectionCellUnitSyms(cell(), &n, &units);
    for (long i = 0; units && i < n; ++i) {
      items.push_back(units[i]);
      // The cell's last atom is the one compared, and the first match keeps the tick when the list
      // holds duplicates.
      if (ticked < 0 && nvalues > 0 && textcell_same_atom(units[i], values[nvalues - 1]))
        ticked = int(i);
    }
    xoffset = std::min(int(getWidth() * 0.6 + 12), 72);
  } else {
    std::vector<atom> menu(kTextCellMenuItems);
    std::vector<char> enabled(kTextCellMenuItems, 1);
    long count = kTextCellMenuItems;
    long current = -1;
    if (host.getSectionCellMenu(cell(), &count, menu.data(), enabled.data(), &current) != 0)
      count = 0;
    for (long i = 0; i < count; ++i) {
      items.push_back(menu[size_t(i)]);
      if (ticked < 0 && nvalues > 0 && textcell_same_atom(menu[size_t(i)], values[nvalues - 1]))
        ticked = int(i);
    }
    other = true;
  }
  if (items.empty()) return;
  juce::PopupMenu m;
  for (size_t i = 0; i < items.size(); ++i)
    m.addItem(int(i) + 1, cell_juce_text(textcell_atoms_text(1, &items[i])),
              true, int(i) == ticked);
  const int otherid = int(items.size()) + 1;
  if (other) {
    m.addItem(otherid, cell_juce_text(str_tr("Other...")), true, ticked < 0);
    // When no item matches, "Other..." carries the tick and its row places the menu. With three
    // items its id is 4 and its row, counted from 0, is 3.
    if (ticked < 0) ticked = otherid - 1;
  }
  style_cell_menu(m);
  juce::Rectangle<int> r = getScreenBounds();
  calculateScreenRect(r, ticked, xoffset, cell_menu_font_height(), 0);
  // The cell may be deleted while the menu is up. The safe pointer is then null, and the method
  // returns without touching its members.
  juce::Component::SafePointer<LabelCustomComponent> self(this);
  host.setColumnMenuShowing(true);
  const int chosen = run_cell_menu(m, juce::PopupMenu::Options().withTargetScreenArea(r));
  if (!self) return;
  host.setColumnMenuShowing(false);
  if (chosen <= 0) return;
  if (other && chosen == otherid) {
    if (!label_->isBeingEdited()) label_->showEditor();
    return;
  }
  // Only the menu's own items are stored.
  if (size_t(chosen) > items.size()) return;
  host.notifyBeginChange(cell());
  atom now[kTextCellValueRoom];
  long n = kTextCellValueRoom;
  // The values are read again after the menu closes, and only the last atom is replaced. Choosing
  // Hz in a cell holding 5 ms therefore stores 5 Hz. If the read fails, nothing is stored.
  if (host.getSectionCellValues(cell(), &n, now) == 0 && n >= 1) {
    now[n - 1] = items[size_t(chosen - 1)];
    host.setSectionCellValues(cell(), n, now);
  }
  host.notifyEndChange(cell());
  setState();
  repaint();
}

// Stores what was typed, or the path that buttonClicked put in the label. In a unit cell the text
// is parsed into atoms and the present unit is added behind them, so typing 7 over 5 ms stores 7
// ms. Text that parses to no atoms stores nothing, though both notices are still sent.
void LabelCustomComponent::labelTextChanged(juce::Label*) {
  CellHost& host = owner();
  const std::string text = label_->getText().toStdString();
  host.notifyBeginChange(cell());
  if (hasUnit()) {
    long ac = 0;
    atom* av = nullptr;
    atom_setparse(&ac, &av, text.c_str());
    if (ac >= 1 && av) {
      atom current[kTextCellValueRoom];
      long n = kTextCellValueRoom;
      std::vector<atom> out(av, av + ac);
      // The unit stays; a cell that has no values yet gets the typed atoms alone.
      if (host.getSectionCellValues(cell(), &n, current) == 0 && n >= 1)
        out.push_back(current[n - 1]);
      host.setSectionCellValues(cell(), long(out.size()), out.data());
    }
    if (av) sysmem_freeptr(av);
  } else {
    const long o = options();
    // The string option wins over the symbol option when both are set, and 'p' is passed when
    // neither is.
    const char how = (o & kTextCellString) ? 'o' : (o & kTextCellSymbol) ? 's' : 'p';
    host.setSectionCellTextValue(cell(), text.c_str(), how);
  }
  host.notifyEndChange(cell());
}

void LabelCustomComponent::buttonClicked(juce::Button*) {
  const long o = options();
  CellHost& host = owner();
  std::string chosen;
  bool have = false;
  auto choose_file = [&](bool folders) {
    long count = 0;
    uint32_t* types = nullptr;
    char alloc = 0;
    host.getSectionCellFileTypes(cell(), &count, &types, &alloc);
    char name[MAX_PATH_CHARS] = {0};
    char full[MAX_PATH_CHARS] = {0};
    int16_t path = 0;
    // The folder dialog is used only when the caller allows folders and the client's single type
    // is the folder type; any other list opens the file dialog.
    if (folders && count == 1 && types && types[0] == FOLDER_TYPE) {
      if (getfolder(&path) == 0 && path_topathname(path, "", full) == 0) {
        chosen = full;
        have = true;
      }
    } else {
      uint32_t type = 0;
      // The dialog takes a 16-bit count, so a larger one is held at 32767; a plain cast would turn
      // 40000 into -25536.
      const int16_t n = int16_t(std::clamp<long>(count, 0, 32767));
      if (open_dialog(name, &path, &type, types, n) == 0) {
        int16_t found = path;
        uint32_t outtype = 0;
        // The folder is replaced only if the search succeeds; otherwise the one from the dialog
        // stands.
        if (locatefile_extended(name, &found, &outtype, nullptr, 0) == 0) path = found;
        if (path_topathname(path, name, full) == 0) {
          chosen = full;
          have = true;
        }
      }
    }
    // The host sets alloc when the type list is to be freed here, and that applies after a
    // cancelled dialog too.
    if (alloc && types) sysmem_freeptr(types);
  };
  if (o & kTextCellChoose) {
    choose_file(true);
  } else if (o & kTextCellSetClear) {
    // A label with text means the button acts as "clear": chosen stays empty but counts as a
    // result, so the empty text is stored.
    if (label_->getText().isNotEmpty()) {
      have = true;
    } else {
      choose_file(false);
    }
  }
  // The long-text editor of "edit" buttons comes with the modal editor window; "view" and a
  // plain "edit" do nothing.
  if (!have) return;
  // The synchronous notification leads to labelTextChanged, so a chosen path or a cleared text
  // reaches the host the same way as typed text.
  label_->setText(cell_juce_text(chosen), juce::sendNotificationSync);
}

}  // namespace zub::dataview
