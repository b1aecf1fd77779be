// Cell editors: toolkit components that live inside a data view's rows and edit one cell in
// place (text labels, menus, and the check boxes, sliders and colour swatches built on them).
//
// An editor reaches its data view only through `CellHost`, the part of the data view component
// that speaks for one cell: the client protocol of the model (texts, values, menus, begin and end
// of a change) and the component's own services (selection, the cell being edited, the column
// menu flag, painting a plain cell, fonts). The component implements it; `ModelCellHost` does the
// client half over a model data view for it. Editors keep the cell's address and row reference;
// the host finds the column's name and the row from them.
//
// Timers of the editors read one millisecond clock (`cell_clock`), and their menus run through
// one runner (`cell_menu_runner`), so that tests can set both. Main thread only.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdint>
#include <memory>
#include <string>

#include "graphics/types.h"
#include "ui/dataview/jdataview.h"

namespace zub::dataview {

// The cell an editor edits: section, row position in it, column id and the client's row.
struct CellAddress {
  t_jdv_section* section = nullptr;
  long row = 0;
  long column = 0;
  void* rowref = nullptr;
};

// What an editor asks of its data view component. The client-protocol calls answer as their
// model counterparts do (jdataview.h): counts are capacities on entry and answers after.
class CellHost {
 public:
  virtual ~CellHost() = default;

  // ---- The client, for one cell ----
  // 0 when asked (text filled, possibly empty), -1 when the cell cannot be asked.
  virtual long getSectionCellText(const CellAddress& c, char* text, long maxlen) = 0;
  // 0 with *length when the client answers the question, -1 when it does not.
  virtual long getSectionCellTextLength(const CellAddress& c, long* length) = 0;
  // Stores typed text: `how` 's' as one symbol, 'o' as one string object, else parsed.
  virtual void setSectionCellTextValue(const CellAddress& c, const char* text, char how) = 0;
  virtual long getSectionCellValues(const CellAddress& c, long* argc, atom* argv) = 0;
  virtual void setSectionCellValues(const CellAddress& c, long argc, atom* argv) = 0;
  virtual long getSectionCellIntegerValue(const CellAddress& c) = 0;
  virtual void setSectionCellIntegerValue(const CellAddress& c, long v) = 0;
  virtual double getSectionCellDoubleValue(const CellAddress& c) = 0;
  virtual void setSectionCellDoubleValue(const CellAddress& c, double v) = 0;
  // The client's unit symbols: *argv points at the client's own atoms.
  virtual long getSectionCellUnitSyms(const CellAddress& c, long* argc, atom** argv) = 0;
  virtual long getSectionCellMenu(const CellAddress& c, long* count, atom* items, char* enabled,
                                  long* current) = 0;
  // The file types (*alloc non-zero: the list is the caller's to free with sysmem_freeptr).
  virtual long getSectionCellFileTypes(const CellAddress& c, long* count, uint32_t** types,
                                       char* alloc) = 0;
  virtual symbol* getSectionCellFilterVal(const CellAddress& c) = 0;
  virtual long getSectionCellDescription(const CellAddress& c, char* text, long maxlen) = 0;
  virtual void getSectionCellTextColour(const CellAddress& c, t_jrgba* color) = 0;
  virtual void getSectionCellTextStyle(const CellAddress& c, long* style, long* align) = 0;
  virtual double getSectionCellIndent(const CellAddress& c) = 0;
  virtual bool canEditSectionCell(const CellAddress& c) = 0;
  virtual void notifyBeginChange(const CellAddress& c) = 0;
  virtual void notifyEndChange(const CellAddress& c) = 0;
  // The clue text of the cell for the info button ("" none).
  virtual std::string getCellClue(const CellAddress& c) = 0;
  // The client's font panel for the cell's client (show non-zero opens it).
  virtual void updateFontPanelForClient(long show) = 0;
  // The data view's context object (the patcher of style menus), or null.
  virtual object* contextObject() = 0;

  // ---- The component ----
  virtual void selectCell(const CellAddress& c) = 0;              // and "selected"
  virtual void contextualClickCell(const CellAddress& c) = 0;     // and "contextualclick"
  virtual void setCellBeingEdited(const CellAddress* c) = 0;      // null: none any more
  virtual bool columnMenuShowing() const = 0;
  virtual void setColumnMenuShowing(bool showing) = 0;
  virtual juce::Font font() const = 0;
  virtual bool shouldDrawBottomLine(const CellAddress& c) = 0;
  virtual bool isRowSelected(const CellAddress& c) = 0;
  // The column's custom-paint message (null none) and painting the cell with it.
  virtual symbol* columnCustomPaint(const CellAddress& c) = 0;
  virtual void customPaint(const CellAddress& c, juce::Graphics& g, int width, int height) = 0;
  // Paints the cell as a cell without editor.
  virtual void paintSectionCell(const CellAddress& c, juce::Graphics& g, int width,
                                int height) = 0;
  // Draws a cell's text in the area, in the colour, as the component draws plain cells.
  virtual void drawTextInCell(const CellAddress& c, juce::Graphics& g, const juce::String& text,
                              juce::Rectangle<int> area, juce::Colour colour) = 0;
  virtual void mouseEnteredSectionCell(const CellAddress& c, const juce::MouseEvent& e) = 0;
  virtual void mouseExitedSectionCell(const CellAddress& c, const juce::MouseEvent& e) = 0;
  // The component on screen, for the modal editor and pop-up placement (may be null).
  virtual juce::Component* hostComponent() = 0;
  // The data view's modal state around a modal loop of an editor.
  virtual void enterModalState(bool on) = 0;
  // Deletes the click screen of a colour pop-up, if any.
  virtual void deleteClickScreen() = 0;
};

// The client half of a host over a model data view: the column is found by its id among the
// data view's columns. The component derives from it.
class ModelCellHost : public CellHost {
 public:
  explicit ModelCellHost(t_jdataview* dv) : dv_(dv) {}
  t_jdataview* dataview() const { return dv_; }
  void setDataview(t_jdataview* dv) { dv_ = dv; }

  long getSectionCellText(const CellAddress& c, char* text, long maxlen) override;
  long getSectionCellTextLength(const CellAddress& c, long* length) override;
  void setSectionCellTextValue(const CellAddress& c, const char* text, char how) override;
  long getSectionCellValues(const CellAddress& c, long* argc, atom* argv) override;
  void setSectionCellValues(const CellAddress& c, long argc, atom* argv) override;
  long getSectionCellIntegerValue(const CellAddress& c) override;
  void setSectionCellIntegerValue(const CellAddress& c, long v) override;
  double getSectionCellDoubleValue(const CellAddress& c) override;
  void setSectionCellDoubleValue(const CellAddress& c, double v) override;
  long getSectionCellUnitSyms(const CellAddress& c, long* argc, atom** argv) override;
  long getSectionCellMenu(const CellAddress& c, long* count, atom* items, char* enabled,
                          long* current) override;
  long getSectionCellFileTypes(const CellAddress& c, long* count, uint32_t** types,
                               char* alloc) override;
  symbol* getSectionCellFilterVal(const CellAddress& c) override;
  long getSectionCellDescription(const CellAddress& c, char* text, long maxlen) override;
  void getSectionCellTextColour(const CellAddress& c, t_jrgba* color) override;
  void getSectionCellTextStyle(const CellAddress& c, long* style, long* align) override;
  double getSectionCellIndent(const CellAddress& c) override;
  bool canEditSectionCell(const CellAddress& c) override;
  void notifyBeginChange(const CellAddress& c) override;
  void notifyEndChange(const CellAddress& c) override;
  std::string getCellClue(const CellAddress& c) override;
  void updateFontPanelForClient(long show) override;
  object* contextObject() override;

 protected:
  // The column's name for its id (null when the data view has no such column).
  symbol* column_name(long id) const;

 private:
  t_jdataview* dv_;
};

// The millisecond clock of the cell editors' timers and time stamps. Null restores the
// toolkit's millisecond counter; answers the previous clock.
using CellClock = uint32_t (*)();
CellClock set_cell_clock(CellClock clock);
uint32_t cell_now();

// Runs a menu synchronously and answers the chosen id (0 dismissed). The default shows it
// modally through the toolkit; tests answer without a loop. Null restores it; answers the
// previous runner.
using CellMenuRunner = int (*)(juce::PopupMenu& menu, const juce::PopupMenu::Options& o);
CellMenuRunner set_cell_menu_runner(CellMenuRunner runner);
int run_cell_menu(juce::PopupMenu& menu, const juce::PopupMenu::Options& options);

// A client's text for the toolkit: UTF-8 as it is, any other bytes above 127 shown as '?' (the
// toolkit reads past the end of a malformed UTF-8 text).
juce::String cell_juce_text(const char* text);
inline juce::String cell_juce_text(const std::string& text) { return cell_juce_text(text.c_str()); }

// Gives a cell menu the standard style 1 with the named header colour "inspector_menuheader".
void style_cell_menu(juce::PopupMenu& menu);
// The em height of that style's font.
double cell_menu_font_height();

class DataTableComponent : public juce::Component {
 public:
  DataTableComponent(CellHost& owner, long options, symbol* label);
  ~DataTableComponent() override;

  virtual void initialize() {}
  virtual void setState() = 0;
  virtual void notifyClicked();
  virtual void notifyDrag() {}
  virtual void notifyContextualClicked();
  virtual bool returnKeyPressed() { return false; }
  virtual void setRowRef(void* r) { cell_.rowref = r; }
  virtual void* getRowRef() const { return cell_.rowref; }
  virtual void edit() {}
  virtual bool isEditing() const { return false; }
  virtual bool shouldNotPaint() { return false; }
  virtual void ownerClosing(bool forgood) { (void)forgood; }

  void mouseEnter(const juce::MouseEvent& e) override;
  void mouseExit(const juce::MouseEvent& e) override;
  void paint(juce::Graphics& g) override;
  void resized() override {}

  void setSectionRowAndColumn(t_jdv_section* section, long row, long column);
  const CellAddress& cell() const { return cell_; }
  CellHost& owner() const { return owner_; }
  long options() const { return options_; }
  symbol* label() const { return label_; }

  void labelWentAway() { labeltime_ = cell_now(); }
  bool labelJustWentAway() const { return uint32_t(cell_now() - labeltime_) < 50; }

  // Lines a pop-up menu up with the cell: the ticked item `index` (-1 none) over the rectangle.
  static void calculateScreenRect(juce::Rectangle<int>& r, int index, int xoffset, double size,
                                  double factor);
  // The two small arrows of a menu cell at x.
  void drawArrows(juce::Graphics& g, int x, int unused = 0);

 private:
  class MouseForwarder;
  CellHost& owner_;
  CellAddress cell_;
  long options_;
  std::unique_ptr<MouseForwarder> listener_;
  uint32_t labeltime_;
  symbol* label_;
};

}  // namespace zub::dataview
