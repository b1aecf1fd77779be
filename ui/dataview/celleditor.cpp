// The base of the cell editors, the client half of their host and the clock and menu runner
// they share.
#include "ui/dataview/celleditor.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "graphics/gui/popupmenu.h"
#include "graphics/toolkit.h"
#include "kernel/runtime/atom.h"
#include "kernel/runtime/atomformat.h"
#include "kernel/runtime/linklist.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/string.h"
#include "kernel/runtime/symbol.h"
#include "kernel/system/sysmem.h"
#include "ui/dataview/internal.h"
#include "ui/dataview/services.h"

namespace zub::dataview {

namespace {

// Answers a cell editor's questions about one cell and carries the behaviour its editors share.
// The host turns a cell address into a column name plus the client's row reference at the time of
// the call, then passes both to the model's functions; typed and numeric values are wrapped in
// atoms and leave through one setter. The editor base keeps the address, sends clicks and pointer
// events to its host with it, and refreshes itself when the address changes. The clock and the
// menu runner are plain globals without a lock, so replacing one affects all the editors at once.
uint32_t celleditor_toolkit_clock() { return juce::Time::getMillisecondCounter(); }
CellClock g_celleditor_clock = celleditor_toolkit_clock;

// Without modal loops the menu is never shown and the answer is 0, which callers already read as
// dismissed.
int celleditor_modal_menu(juce::PopupMenu& menu, const juce::PopupMenu::Options& o) {
#if JUCE_MODAL_LOOPS_PERMITTED
  return menu.showMenu(o);
#else
  (void)menu;
  (void)o;
  return 0;
#endif
}
CellMenuRunner g_celleditor_runner = celleditor_modal_menu;

}  // namespace

// Handing the returned clock back to this function undoes the change, so a temporary clock can be
// nested.
CellClock set_cell_clock(CellClock clock) {
  CellClock previous = g_celleditor_clock;
  g_celleditor_clock = clock ? clock : celleditor_toolkit_clock;
  return previous;
}

// The count is 32 bits wide and wraps after about 49.7 days. Take elapsed time by unsigned
// subtraction, as labelJustWentAway does: a stamp of 4294967290 read again at 10 gives 16 ms,
// where a plain comparison of the two would go wrong.
uint32_t cell_now() { return g_celleditor_clock(); }

CellMenuRunner set_cell_menu_runner(CellMenuRunner runner) {
  CellMenuRunner previous = g_celleditor_runner;
  g_celleditor_runner = runner ? runner : celleditor_modal_menu;
  return previous;
}

int run_cell_menu(juce::PopupMenu& menu, const juce::PopupMenu::Options& options) {
  return g_celleditor_runner(menu, options);
}

juce::String cell_juce_text(const char* text) {
  if (!text || !*text) return {};
  const size_t n = std::strlen(text);
  if (juce::CharPointer_UTF8::isValidString(text, int(std::min<size_t>(n, 0x7fffffff))))
    return juce::String::fromUTF8(text, int(n));
  std::string plain(text, n);
  for (char& c : plain)
    if (static_cast<unsigned char>(c) > 127) c = '?';
  return juce::String(plain.c_str());
}

void style_cell_menu(juce::PopupMenu& menu) {
  // The mid grey is what the menu header gets if the colour lookup leaves the variable unwritten.
  t_jrgba header{0.5, 0.5, 0.5, 1.0};
  zub::hook(&DataViewServices::jcolor_getcolor)(gensym("inspector_menuheader"), &header);
  jpopupmenu_setstandardstyle_forjucemenu(&menu, 1, 0, &header);
}

double cell_menu_font_height() { return double(jpopupmenu_standardstyle_fontheight(1, 0)); }

// ---- The client half ----
// A host whose data view went away answers nothing and hears nothing; the model's calls
// themselves check the cell.

symbol* ModelCellHost::column_name(long id) const {
  // The name is searched by id on each call and not kept, so an editor may outlive its column: the
  // result is then null and goes on to the model call as the column name.
  if (!dv_ || !dv_->columns) return nullptr;
  for (t_jcolumn* c : columns_of(dv_))
    if (c->id == id) return c->name;
  return nullptr;
}

long ModelCellHost::getSectionCellText(const CellAddress& c, char* text, long maxlen) {
  return jdataview_getcelltext(dv_, column_name(c.column), c.rowref, text, maxlen);
}

long ModelCellHost::getSectionCellTextLength(const CellAddress& c, long* length) {
  return jdataview_getcelltextlength(dv_, column_name(c.column), c.rowref, length);
}

// With 's' or 'o' the text "1 2" stays one value, spaces included; parsed, it becomes the two
// atoms 1 and 2. A null text is stored as an empty one.
void ModelCellHost::setSectionCellTextValue(const CellAddress& c, const char* text, char how) {
  if (!text) text = "";
  if (how == 's' || how == 'o') {
    atom a;
    _string* str = nullptr;
    if (how == 's') {
      atom_setsym(&a, gensym(text));
    } else {
      str = string_new(text);
      atom_setobj(&a, str);
    }
    setSectionCellValues(c, 1, &a);
    // The atom only points at the string object, so the object has to live until the set call has
    // returned.
    if (str) object_free(str);
    return;
  }
  // A zero count and a null pointer ask atom_setparse to allocate the atoms itself, which is why
  // they are freed here after the store.
  long ac = 0;
  atom* av = nullptr;
  atom_setparse(&ac, &av, text);
  setSectionCellValues(c, ac, av);
  if (av) sysmem_freeptr(av);
}

long ModelCellHost::getSectionCellValues(const CellAddress& c, long* argc, atom* argv) {
  return jdataview_getcellvalue(dv_, column_name(c.column), c.rowref, argc, argv);
}

void ModelCellHost::setSectionCellValues(const CellAddress& c, long argc, atom* argv) {
  if (!dv_) return;
  jdataview_setcellvalue(dv_, column_name(c.column), c.rowref, argc, argv);
}

long ModelCellHost::getSectionCellIntegerValue(const CellAddress& c) {
  atom a;
  // One atom of room on entry, the number of atoms answered afterwards. A failed call or an empty
  // answer reads as 0, so a caller cannot tell that from a stored 0.
  long n = 1;
  if (getSectionCellValues(c, &n, &a) != 0 || n < 1) return 0;
  return atom_getlong(&a);
}

void ModelCellHost::setSectionCellIntegerValue(const CellAddress& c, long v) {
  atom a;
  // The value is cut to its low 32 bits: 4294967297 would be stored as 1.
  atom_setlong(&a, int32_t(v));
  setSectionCellValues(c, 1, &a);
}

double ModelCellHost::getSectionCellDoubleValue(const CellAddress& c) {
  atom a;
  long n = 1;
  if (getSectionCellValues(c, &n, &a) != 0 || n < 1) return 0;
  return atom_getfloat(&a);
}

void ModelCellHost::setSectionCellDoubleValue(const CellAddress& c, double v) {
  atom a;
  atom_setfloat(&a, v);
  setSectionCellValues(c, 1, &a);
}

long ModelCellHost::getSectionCellUnitSyms(const CellAddress& c, long* argc, atom** argv) {
  return jdataview_getcellunitsyms(dv_, column_name(c.column), c.rowref, argc, argv);
}

long ModelCellHost::getSectionCellMenu(const CellAddress& c, long* count, atom* items,
                                       char* enabled, long* current) {
  return jdataview_getcellmenu(dv_, column_name(c.column), c.rowref, count, items, enabled,
                               current);
}

long ModelCellHost::getSectionCellFileTypes(const CellAddress& c, long* count, uint32_t** types,
                                            char* alloc) {
  return jdataview_getcellfiletypes(dv_, column_name(c.column), c.rowref, count, types, alloc);
}

symbol* ModelCellHost::getSectionCellFilterVal(const CellAddress& c) {
  return jdataview_getcellfilterval(dv_, column_name(c.column), c.rowref);
}

long ModelCellHost::getSectionCellDescription(const CellAddress& c, char* text, long maxlen) {
  return jdataview_getcelldescription(dv_, column_name(c.column), c.rowref, text, maxlen);
}

// Without a data view the colour is left untouched, so the caller must fill in a default first.
// The same holds for the style and alignment below.
void ModelCellHost::getSectionCellTextColour(const CellAddress& c, t_jrgba* color) {
  if (!dv_) return;
  jdataview_getcelltextcolor(dv_, column_name(c.column), c.rowref, color);
}

void ModelCellHost::getSectionCellTextStyle(const CellAddress& c, long* style, long* align) {
  if (!dv_) return;
  jdataview_getcelltextstyle(dv_, column_name(c.column), c.rowref, style, align);
}

double ModelCellHost::getSectionCellIndent(const CellAddress& c) {
  if (!dv_) return 0;
  return jdataview_getcellindent(dv_, column_name(c.column), c.rowref);
}

bool ModelCellHost::canEditSectionCell(const CellAddress& c) {
  return jdataview_getcelleditable(dv_, column_name(c.column), c.rowref) != 0;
}

void ModelCellHost::notifyBeginChange(const CellAddress& c) {
  if (!dv_) return;
  jdataview_begincellchange(dv_, column_name(c.column), c.rowref);
}

void ModelCellHost::notifyEndChange(const CellAddress& c) {
  if (!dv_) return;
  jdataview_endcellchange(dv_, column_name(c.column), c.rowref);
}

std::string ModelCellHost::getCellClue(const CellAddress& c) {
  if (!dv_) return {};
  char* text = nullptr;
  jdataview_getcellclue(dv_, column_name(c.column), c.rowref, &text);
  // The clue is copied, so the result does not depend on how long the client's text lives; no clue
  // gives an empty string.
  return text ? std::string(text) : std::string();
}

void ModelCellHost::updateFontPanelForClient(long show) {
  if (!dv_) return;
  jdataview_updatefontpanelforclient(dv_, show);
}

object* ModelCellHost::contextObject() {
  return dv_ ? static_cast<object*>(jdataview_getcontext(dv_)) : nullptr;
}

// ---- The editor base ----

// Hears the pointer entering and leaving the editor and every child of it.
class DataTableComponent::MouseForwarder : public juce::MouseListener {
 public:
  // Keeps a reference to the editor and reads its address when an event arrives, so an editor
  // moved to another row reports the new cell.
  explicit MouseForwarder(DataTableComponent& editor) : editor_(editor) {}
  void mouseEnter(const juce::MouseEvent& e) override {
    editor_.owner_.mouseEnteredSectionCell(editor_.cell_, e);
  }
  void mouseExit(const juce::MouseEvent& e) override {
    editor_.owner_.mouseExitedSectionCell(editor_.cell_, e);
  }

 private:
  DataTableComponent& editor_;
};

// The label time starts at the moment of construction, so labelJustWentAway also answers true for
// the first 50 ms of a new editor's life.
DataTableComponent::DataTableComponent(CellHost& owner, long options, symbol* label)
    : owner_(owner),
      options_(options),
      listener_(std::make_unique<MouseForwarder>(*this)),
      labeltime_(cell_now()),
      label_(label) {
  // The true asks for the events of nested children as well; without it, moving onto a child would
  // go unheard.
  addMouseListener(listener_.get(), true);
}

DataTableComponent::~DataTableComponent() {
  // The listener must be unregistered before the members are destroyed, because the component base
  // outlives them and would keep a dangling pointer.
  removeMouseListener(listener_.get());
  // Deletes the children still attached, so a subclass adds them with new and must not leave one
  // attached that something else owns.
  deleteAllChildren();
}

void DataTableComponent::setSectionRowAndColumn(t_jdv_section* section, long row, long column) {
  cell_.section = section;
  cell_.row = row;
  cell_.column = column;
  // The row reference is not set here. A setState that reads the client's row needs setRowRef
  // called beforehand, or it sees the previous row.
  setState();
}

void DataTableComponent::notifyClicked() { owner_.selectCell(cell_); }

void DataTableComponent::notifyContextualClicked() { owner_.contextualClickCell(cell_); }

// The forwarder hears the editor's own events too, so the overrides only exist for editors that
// extend them.
void DataTableComponent::mouseEnter(const juce::MouseEvent&) {}
void DataTableComponent::mouseExit(const juce::MouseEvent&) {}

void DataTableComponent::paint(juce::Graphics& g) {
  // No colour is set here: the line takes whatever colour the graphics context holds. At a height
  // of 20 it fills the pixel row at y 19.
  if (owner_.shouldDrawBottomLine(cell_)) g.fillRect(0, getHeight() - 1, getWidth(), 1);
}

// Moves the rectangle up by the items above the ticked one plus half the scaled text size and 2
// pixels. With an item height of 20, index 2, size 10 and factor 1 the shift is -(40) - 7 = -47;
// index 0 shifts by -7. An index of -1 leaves the rectangle as it is, xoffset included.
void DataTableComponent::calculateScreenRect(juce::Rectangle<int>& r, int index, int xoffset,
                                             double size, double factor) {
  if (index == -1) return;
  int w = 0, h = 0;
  // Only the height is used, so the sample text does not matter; it comes from the default look
  // and feel, and a menu drawn with another one could have items of a different height.
  juce::LookAndFeel::getDefaultLookAndFeel().getIdealPopupMenuItemSize(
      "Foo", false, int(1.6 * size), w, h);
  const int top = int(-(double(index) * h) - (size * 0.5 * factor + 2));
  r.setX(r.getX() + xoffset);
  r.setY(r.getY() + top);
  r.setHeight(1);
}

// All sizes scale with the editor's height. At a height of 20 the upper triangle has its base at y
// 8 and its tip at y 4, the lower one its base at y 12 and its tip at y 16, and both are 5.2 wide.
// A disabled editor draws them at half opacity.
void DataTableComponent::drawArrows(juce::Graphics& g, int x, int) {
  const float H = float(getHeight());
  const float m = H * 0.5f;
  const float fx = float(x);
  juce::Path p;
  p.addTriangle(fx, m - 0.1f * H, fx + 0.26f * H, m - 0.1f * H, fx + 0.13f * H, m - 0.3f * H);
  p.addTriangle(fx, m + 0.1f * H, fx + 0.26f * H, m + 0.1f * H, fx + 0.13f * H, m + 0.3f * H);
  g.setColour(juce::Colours::white.withMultipliedAlpha(isEnabled() ? 1.0f : 0.5f));
  g.fillPath(p);
}

}  // namespace zub::dataview
