// Stands in for the data view component while it is not built: one client answering every cell
// from arrays (values, text, units, menu, file types, clue) and recording what the editors do to
// it, plus the component's flags and the painting calls the editors make.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "ui/dataview/celleditor.h"

namespace zub::test {

// What one cell answers, filled in by a test before an editor asks. Nothing keeps the fields in
// step: values and text can disagree, and enabled may be shorter than menu. A default cell is
// editable and empty.
struct CellData {
  std::vector<atom> values;
  std::string text;
  std::optional<long> textlength;  // answered "getcelltextlength" (none: not understood)
  std::vector<atom> units;
  std::vector<atom> menu;
  std::vector<char> enabled;
  // Passed on as it stands, without a check against the menu's size; the default -1 is the index
  // of no item.
  long current = -1;
  // Lent to callers by pointer, as units is, so don't resize either while an editor may still hold
  // the array.
  std::vector<uint32_t> types;
  symbol* filter = nullptr;
  std::string clue;
  bool editable = true;
  symbol* custompaint = nullptr;
};

// Tests reach a cell through at() and editors through a CellAddress, but both end in the same map,
// so what one side writes the other reads. Calls that change something or report an event mostly
// go to the log; painting and text fetches have their own counters and lists.
class CellHostDouble : public zub::dataview::CellHost {
 public:
  using CellAddress = zub::dataview::CellAddress;

  // The cell of column `column`, row reference `row`.
  CellData& at(long column = 1, long row = 1) { return cells_[{column, row}]; }
  // Everything heard, in order: "begin", "end", "set <atoms>", "select", "context", "font <n>",
  // "edit on", "edit off", "clickscreen gone".
  std::vector<std::string> log;
  // Set by the editor through setColumnMenuShowing or directly by a test; neither leaves a log
  // entry.
  bool menushowing = false;
  long textfetches = 0;
  long lastmaxlen = 0;  // the room of the last text fetch
  juce::Font cellfont{14.0f};
  // Filled in step with drawnareas: entry i of each belongs to the same drawTextInCell call.
  std::vector<std::string> drawn;  // texts drawn with drawTextInCell
  std::vector<juce::Rectangle<int>> drawnareas;
  // Counts paintSectionCell calls, which add nothing to the log, unlike customPaint.
  long plainpaints = 0;
  bool bottomline = false;
  // Not owned: a test that sets it must keep the component alive for as long as an editor may ask
  // for the host.
  juce::Component* view = nullptr;

  // The defaults match those of at(), so a test with a single cell can leave the address out in
  // both.
  std::string values_text(long column = 1, long row = 1);
  long count(const std::string& entry) const;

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
  symbol* getSectionCellFilterVal(const CellAddress& c) override { return cell(c).filter; }
  long getSectionCellDescription(const CellAddress&, char* text, long maxlen) override;
  // One opaque black for all cells, so a colour seen elsewhere didn't come from the cell.
  void getSectionCellTextColour(const CellAddress&, t_jrgba* color) override {
    *color = t_jrgba{0, 0, 0, 1};
  }
  void getSectionCellTextStyle(const CellAddress&, long* style, long* align) override {
    *style = 0;
    *align = 0;
  }
  double getSectionCellIndent(const CellAddress&) override { return 0; }
  // Only reports the flag. The setters don't look at it, so a write to a cell that isn't editable
  // is still stored and logged.
  bool canEditSectionCell(const CellAddress& c) override { return cell(c).editable; }
  // Logged without the address: a test can check that begin and end enclose the "set" entries, but
  // not which cell they were for.
  void notifyBeginChange(const CellAddress&) override { log.push_back("begin"); }
  void notifyEndChange(const CellAddress&) override { log.push_back("end"); }
  std::string getCellClue(const CellAddress& c) override { return cell(c).clue; }
  void updateFontPanelForClient(long show) override {
    log.push_back("font " + std::to_string(show));
  }
  object* contextObject() override { return nullptr; }

  void selectCell(const CellAddress&) override { log.push_back("select"); }
  void contextualClickCell(const CellAddress&) override { log.push_back("context"); }
  // A null address means that editing has ended; of any other address only its presence is
  // recorded.
  void setCellBeingEdited(const CellAddress* c) override {
    log.push_back(c ? "edit on" : "edit off");
  }
  bool columnMenuShowing() const override { return menushowing; }
  void setColumnMenuShowing(bool showing) override { menushowing = showing; }
  juce::Font font() const override { return cellfont; }
  bool shouldDrawBottomLine(const CellAddress&) override { return bottomline; }
  bool isRowSelected(const CellAddress&) override { return false; }
  symbol* columnCustomPaint(const CellAddress& c) override { return cell(c).custompaint; }
  void customPaint(const CellAddress&, juce::Graphics&, int, int) override {
    log.push_back("custompaint");
  }
  void paintSectionCell(const CellAddress&, juce::Graphics&, int, int) override {
    ++plainpaints;
  }
  // Keeps the text and the area but drops the colour and draws nothing into the graphics context.
  void drawTextInCell(const CellAddress&, juce::Graphics&, const juce::String& text,
                      juce::Rectangle<int> area, juce::Colour) override {
    drawn.push_back(text.toStdString());
    drawnareas.push_back(area);
  }
  void mouseEnteredSectionCell(const CellAddress&, const juce::MouseEvent&) override {
    log.push_back("enter");
  }
  void mouseExitedSectionCell(const CellAddress&, const juce::MouseEvent&) override {
    log.push_back("exit");
  }
  juce::Component* hostComponent() override { return view; }
  void enterModalState(bool on) override { log.push_back(on ? "modal on" : "modal off"); }
  void deleteClickScreen() override { log.push_back("clickscreen gone"); }

 private:
  // The row reference is a pointer-sized number and is never dereferenced: row 3 is the pointer
  // value 3, which finds the cell at(column, 3) made. A cell not seen before is created with the
  // defaults, so no address fails, and a wrong one shows up as an empty cell.
  CellData& cell(const CellAddress& c) {
    return cells_[{c.column, long(reinterpret_cast<intptr_t>(c.rowref))}];
  }
  // A std::map keeps its elements in place when others are added, so references from at() and the
  // arrays lent to editors stay valid as new cells appear.
  std::map<std::pair<long, long>, CellData> cells_;
};

// Atoms of a text ("440 Hz").
std::vector<atom> atoms_of(const char* text);
// The way back from atoms to text, used for the "set" log entries; a count of zero or less gives
// an empty string.
std::string text_of(long count, const atom* atoms);

}  // namespace zub::test
