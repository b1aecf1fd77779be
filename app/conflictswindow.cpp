/*
 * Shows the loader's conflicts as a table in a desktop window. The install function puts this
 * window's functions into the loader's service table, and the loader then works with the window
 * through an opaque pointer that each function casts back. Texts, colours and styles are asked of
 * the controller's viewer while painting, so the window itself holds only the row count. A press
 * on the close button goes to the controller, not straight to deletion.
 */
#include "app/conflictswindow.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdlib>

#include "kernel/runtime/dispatch.h"
#include "kernel/runtime/symbol.h"
#include "loader/resolveconflicts.h"
#include "platform/display.h"

namespace zub {
namespace {

class ConflictsWindow final : public juce::DocumentWindow, private juce::TableListBoxModel {
 public:
  ConflictsWindow(t_resolveconflicts* controller, const juce::String& title)
      : juce::DocumentWindow(title, juce::Colours::white, juce::DocumentWindow::closeButton),
        controller_(controller) {
    // The toolkit draws the title bar: without a window manager (Xvfb) there is none to ask.
    setUsingNativeTitleBar(false);
    // Column ids start at 1 because the table header does not allow 0. Id n stands for entry n - 1
    // of rc_columns(), which column() reverses.
    int id = 1;
    for (const loader::RcColumn& c : loader::rc_columns())
      table_.getHeader().addColumn(c.label, id++, c.width, c.minimum, c.maximum,
                                   juce::TableHeaderComponent::defaultFlags);
    table_.getHeader().setStretchToFitActive(true);
    table_.setMultipleSelectionEnabled(true);
    table_.setRowHeight(22);
    table_.setModel(this);
    // The table is a member of this window, so the window must not take ownership and delete it.
    setContentNonOwned(&table_, false);
    setResizable(true, false);
  }
  // The window is its table's model; the link is cut before the parts of the window are destroyed.
  ~ConflictsWindow() override { table_.setModel(nullptr); }

  void refresh(long rows) {
    // The count must be set first, because updateContent asks getNumRows for it. The repaint
    // covers rows whose text changed while their number did not.
    rows_ = int(rows);
    table_.updateContent();
    table_.repaint();
  }
  // Rows count from 1 for the loader. The table gives -1 for no selection, which becomes 0.
  long selected() const { return table_.getSelectedRow() + 1; }

  void closeButtonPressed() override {
    // The model saves the rectangle and then closes (deletes) this window.
    if (controller_) loader::resolveconflicts_windowclosed(controller_);
  }

 private:
  int getNumRows() override { return rows_; }
  void paintRowBackground(juce::Graphics& g, int, int, int, bool selected) override {
    if (selected) g.fillAll(juce::Colour::fromFloatRGBA(0.65f, 0.67f, 0.75f, 1.0f));
  }
  symbol* column(int id) const {
    const auto& cols = loader::rc_columns();
    return id >= 1 && size_t(id) <= cols.size() ? gensym(cols[size_t(id - 1)].name) : nullptr;
  }
  t_rcviewer* viewer() const {
    return controller_ ? reinterpret_cast<t_rcviewer*>(controller_->viewer) : nullptr;
  }
  void paintCell(juce::Graphics& g, int row, int id, int width, int height, bool) override {
    symbol* col = column(id);
    if (!col || !viewer()) return;
    // Opaque black, which stands if the viewer leaves the colour unset.
    double rgba[4] = {0, 0, 0, 1};
    loader::rcviewer_textcolor(viewer(), col, row + 1, rgba);
    g.setColour(juce::Colour::fromFloatRGBA(float(rgba[0]), float(rgba[1]), float(rgba[2]),
                                            float(rgba[3])));
    g.setFont(juce::Font(14.0f, loader::rcviewer_textstyle(viewer(), col, row + 1)
                                    ? juce::Font::bold
                                    : juce::Font::plain));
    // The text starts 4 pixels in and is 8 narrower than the cell: a width of 100 leaves 92, with
    // a margin on both sides.
    g.drawText(juce::String::fromUTF8(loader::rcviewer_celltext(viewer(), col, row + 1).c_str()),
               4, 0, width - 8, height, juce::Justification::centredLeft, true);
  }
  void cellClicked(int row, int id, const juce::MouseEvent&) override {
    symbol* col = column(id);
    if (col != gensym("action") || !controller_) return;
    // This lookup takes the table's row counted from 0, while the viewer calls take row + 1.
    xpcentry* e = resolveconflicts_getnthconflict(controller_, row);
    if (!e) return;
    juce::PopupMenu menu;
    // Item ids start at 1 because the menu reports 0 when it is dismissed. Choosing the second
    // entry gives 2 and stores the value 1.
    int item = 1;
    for (const std::string& text : loader::rc_menu(e))
      menu.addItem(item++, juce::String::fromUTF8(text.c_str()));
    // The menu returns at once and answers later, when the window may have been deleted; the safe
    // pointer is null by then.
    juce::Component::SafePointer<ConflictsWindow> self(this);
    menu.showMenuAsync(juce::PopupMenu::Options(), [self, row](int chosen) {
      if (!self || chosen <= 0 || !self->viewer()) return;
      loader::rcviewer_setvalue(self->viewer(), gensym("action"), row + 1, chosen - 1);
      self->table_.repaint();
    });
  }
  void cellDoubleClicked(int row, int id, const juce::MouseEvent&) override {
    symbol* col = column(id);
    // The viewer is told only if it has this method, and gets the column's symbol and the row
    // counted from 1.
    if (col && viewer() && zgetfn(viewer(), gensym("doubleclick")))
      object_method(viewer(), gensym("doubleclick"), col, long(row + 1));
  }

  t_resolveconflicts* controller_;
  juce::TableListBox table_;
  int rows_ = 0;
};

// The rectangle is x, y, width and height, in the same order as rect() writes it, so a saved one
// can be passed back in.
void* open(t_resolveconflicts* x, const double r[4], const char* title) {
  auto* w = new ConflictsWindow(x, juce::String::fromUTF8(title));
  w->setBounds(int(r[0]), int(r[1]), int(r[2]), int(r[3]));
  w->setVisible(true);
  return w;
}
void show(void* w) { static_cast<ConflictsWindow*>(w)->toFront(true); }
void refresh(void* w, long rows) { static_cast<ConflictsWindow*>(w)->refresh(rows); }
bool rect(void* w, double out[4]) {
  const juce::Rectangle<int> b = static_cast<ConflictsWindow*>(w)->getBounds();
  out[0] = b.getX();
  out[1] = b.getY();
  out[2] = b.getWidth();
  out[3] = b.getHeight();
  return true;
}
long selected_row(void* w) { return static_cast<ConflictsWindow*>(w)->selected(); }
// Deletes the window, so the pointer must not be used after this.
void close(void* w) { delete static_cast<ConflictsWindow*>(w); }

}  // namespace

bool conflictswindow_install() {
  // Without a display the service table is left as it was and the caller gets false.
  if (!platform::display_exists()) return false;
  loader::ConflictsWindowServices& s = loader::conflictswindow_services();
  s.open = &open;
  s.show = &show;
  s.refresh = &refresh;
  s.rect = &rect;
  s.selected_row = &selected_row;
  s.close = &close;
  return true;
}

}  // namespace zub
