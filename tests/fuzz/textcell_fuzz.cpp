// The text and menu cells over a client that answers from the input's bytes: announced text
// lengths (any 32-bit value), texts, value counts and atoms, unit lists and menus. Showing the
// cell, typing into it, choosing from its menus and dragging must neither crash nor read or write
// past what the client gave.
#include <juce_gui_basics/juce_gui_basics.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "kernel/runtime/atom.h"
#include "kernel/runtime/symbol.h"
#include "tests/fuzz/fuzz_patcher.h"
#include "tests/ui/dataview/cells/cell_host_double.h"
#include "ui/dataview/celleditor.h"
#include "ui/dataview/menucell.h"
#include "ui/dataview/textcell.h"

namespace {

namespace dv = zub::dataview;

struct Bytes {
  const uint8_t* p;
  size_t n;
  uint8_t u8() { return n ? (--n, *p++) : 0; }
  int32_t i32() {
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v = (v << 8) | u8();
    return int32_t(v);
  }
  std::string text(size_t most) {
    size_t len = std::min<size_t>(u8(), most);
    len = std::min(len, n);
    std::string s(reinterpret_cast<const char*>(p), len);
    p += len;
    n -= len;
    return s;
  }
  atom at() {
    atom a;
    switch (u8() % 3) {
      case 0: atom_setlong(&a, i32()); break;
      case 1: atom_setfloat(&a, double(i32()) / 7.0); break;
      default: atom_setsym(&a, gensym(text(12).c_str())); break;
    }
    return a;
  }
  std::vector<atom> atoms(size_t most) {
    std::vector<atom> v(u8() % (most + 1));
    for (auto& a : v) a = at();
    return v;
  }
};

// A client whose every answer is read from the bytes when it is asked; it keeps to the room it is
// given, as the model's protocol makes every client do.
class ByteHost : public zub::test::CellHostDouble {
 public:
  explicit ByteHost(Bytes& b) : b_(b) {}
  long getSectionCellTextLength(const CellAddress&, long* length) override {
    if (b_.u8() & 1) return -1;
    *length = b_.i32();
    return 0;
  }
  long getSectionCellText(const CellAddress&, char* text, long maxlen) override {
    if (!text || maxlen <= 0) return -1;
    // Fills the whole room, the last byte included: the cell must end the text itself.
    const std::string t = b_.text(255);
    for (long i = 0; i < maxlen; ++i) text[i] = t.empty() ? 'x' : t[size_t(i) % t.size()];
    return 0;
  }
  long getSectionCellValues(const CellAddress&, long* argc, atom* argv) override {
    std::vector<atom> v = b_.atoms(40);
    const long n = std::min<long>(*argc, long(v.size()));
    std::copy(v.begin(), v.begin() + n, argv);
    *argc = n;
    return 0;
  }
  long getSectionCellUnitSyms(const CellAddress&, long* argc, atom** argv) override {
    units_ = b_.atoms(20);
    *argc = long(units_.size());
    *argv = units_.empty() ? nullptr : units_.data();
    return 0;
  }
  long getSectionCellMenu(const CellAddress&, long* count, atom* items, char* enabled,
                          long* current) override {
    std::vector<atom> v = b_.atoms(60);
    const long n = std::min<long>(*count, long(v.size()));
    for (long i = 0; i < n; ++i) {
      items[i] = v[size_t(i)];
      if (enabled) enabled[i] = char(b_.u8() & 1);
    }
    *count = n;
    if (current) *current = b_.i32();
    return 0;
  }
  long getSectionCellIntegerValue(const CellAddress&) override { return b_.i32(); }
  double getSectionCellDoubleValue(const CellAddress&) override { return double(b_.i32()) / 3.0; }

 private:
  Bytes& b_;
  std::vector<atom> units_;
};

Bytes* g_textcell_bytes = nullptr;

int textcell_fuzz_menu(juce::PopupMenu&, const juce::PopupMenu::Options&) {
  return g_textcell_bytes ? int(g_textcell_bytes->u8() % 70) : 0;
}

juce::MouseEvent textcell_fuzz_event(juce::Component& c, float x, float y) {
  const juce::Time now = juce::Time::getCurrentTime();
  return juce::MouseEvent(juce::Desktop::getInstance().getMainMouseSource(), {x, y},
                          juce::ModifierKeys::leftButtonModifier, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f,
                          &c, &c, now, {x, y}, now, 1, false);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  ::unsetenv("DISPLAY");
  fuzz_patcher_start();
  // Kept to the end of the process: the toolkit's own statics go before a static of ours would.
  static auto* toolkit = new juce::ScopedJuceInitialiser_GUI;
  (void)toolkit;
  dv::set_cell_menu_runner(&textcell_fuzz_menu);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Bytes b{data, size};
  g_textcell_bytes = &b;
  ByteHost host(b);
  const long textoptions = long(uint32_t(b.i32())) & 0x1ffff & ~long(dv::kTextCellButton);
  const long menuoptions = b.u8() & 0x7f;
  dv::LabelCustomComponent text(host, textoptions, nullptr);
  dv::MenuCustomComponent menu(host, menuoptions, nullptr);
  for (dv::DataTableComponent* e : {static_cast<dv::DataTableComponent*>(&text),
                                    static_cast<dv::DataTableComponent*>(&menu)}) {
    e->setBounds(0, 0, 100, 20);
    e->setRowRef(reinterpret_cast<void*>(intptr_t(1)));
    e->setSectionRowAndColumn(nullptr, 0, 1);
  }
  juce::Image image(juce::Image::RGB, 100, 20, true);
  for (int step = 0; step < 24 && b.n; ++step) {
    switch (b.u8() % 8) {
      case 0: text.setState(); break;
      case 1: text.boxyLabel().setText(dv::cell_juce_text(b.text(64)),
                                       juce::sendNotificationSync);
        break;
      case 2: text.popupMenu(); break;
      case 3: {
        auto& l = text.boxyLabel();
        l.mouseDown(textcell_fuzz_event(l, float(b.u8() % 60), 5));
        l.mouseDrag(textcell_fuzz_event(l, 5, float(int8_t(b.u8()))));
        l.mouseUp(textcell_fuzz_event(l, 5, 0));
        break;
      }
      case 4: menu.setState(); break;
      case 5: menu.popupMenu(); break;
      case 6: {
        juce::Graphics g(image);
        text.paintEntireComponent(g, true);
        menu.paintEntireComponent(g, true);
        break;
      }
      default: (void)text.boxyLabel().determineIncrement(float(b.u8() % 100)); break;
    }
  }
  g_textcell_bytes = nullptr;
  return 0;
}
