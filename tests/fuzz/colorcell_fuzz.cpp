// The colour, check-box and slider cells over a client whose values come from the input (0 to 4
// atoms of any type, fill dictionaries with random entries), and colour drops whose description
// is random text, a forged address, a stale record's text or the live record's own. Nothing may
// crash, and no text may be taken for an address.
#include <juce_gui_basics/juce_gui_basics.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "kernel/containers/dictionary.h"
#include "kernel/runtime/atom.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/symbol.h"
#include "tests/fuzz/fuzz_patcher.h"
#include "tests/ui/dataview/cells/cell_host_double.h"
#include "ui/dataview/controlcells.h"
#include "ui/popups/jdrag.h"

namespace {

namespace dv = zub::dataview;

// A cursor over the input, shared by reference between the test and the host. What a byte means
// depends on all the reads before it, so one more read anywhere changes how a stored input plays
// out. Past the end, reads give zero or empty text, so callers need no length check.
struct ColorcellBytes {
  const uint8_t* p;
  size_t n;
  uint8_t u8() { return n ? (--n, *p++) : 0; }
  int32_t i32() {
    uint32_t v = 0;
    // The first byte ends up highest: 01 02 with nothing after it gives 0x01020000.
    for (int i = 0; i < 4; ++i) v = (v << 8) | u8();
    return int32_t(v);
  }
  double number() {
    switch (u8() % 4) {
      case 0: return double(i32()) / 1e6;
      case 1: return double(u8()) / 255.0;
      case 2: return double(i32());
      // An odd byte overflows to infinity, an even one gives negative zero; the other cases
      // produce neither.
      default: return (u8() & 1) ? 1e308 * 10 : -0.0;
    }
  }
  std::string text(size_t most) {
    // The length byte is taken before n is looked at: with most at 12, a length byte of 200 and 5
    // bytes left after it, the text is 5 long.
    size_t len = std::min<size_t>(u8(), most);
    len = std::min(len, n);
    std::string s(reinterpret_cast<const char*>(p), len);
    p += len;
    n -= len;
    return s;
  }
};

// A fill dictionary with random keys among the ones a fill reads, of random lengths.
dictionary* colorcell_fill(ColorcellBytes& b) {
  dictionary* d = dictionary_new();
  static const char* keys[] = {"type", "color", "color1", "color2", "angle", "proportion",
                               "autogradient", "pt1", "pt2"};
  for (int k = b.u8() % 8; k > 0; --k) {
    symbol* key = gensym(keys[b.u8() % 9]);
    if (b.u8() % 4 == 0) {
      dictionary_appendsym(d, key, gensym(b.text(12).c_str()));
      continue;
    }
    atom a[6];
    const long count = b.u8() % 7;
    for (long i = 0; i < count; ++i) atom_setfloat(&a[i], b.number());
    dictionary_appendatoms(d, key, count, a);
  }
  return d;
}

// Answers come from the input on every call, so a cell that asks twice may get different values.
// The dictionaries put into atoms are owned here and freed only with the host, so a cell may still
// look at one after the call that gave it.
class ColorcellHost : public zub::test::CellHostDouble {
 public:
  explicit ColorcellHost(ColorcellBytes& b) : b_(b) {}
  ~ColorcellHost() override {
    for (dictionary* d : fills_) object_free(d);
  }
  long getSectionCellValues(const CellAddress&, long* argc, atom* argv) override {
    const long want = b_.u8() % 6;  // up to one more than the room
    // On entry *argc is the room, on return the number written: with room for 4 and a want of 5, 4
    // atoms are filled. Using want alone would write past the cell's array.
    const long n = std::min<long>(*argc, want);
    for (long i = 0; i < n; ++i) {
      switch (b_.u8() % 4) {
        case 0: atom_setlong(&argv[i], b_.i32()); break;
        case 1: atom_setfloat(&argv[i], b_.number()); break;
        case 2: atom_setsym(&argv[i], gensym(b_.text(8).c_str())); break;
        default: {
          dictionary* d = colorcell_fill(b_);
          fills_.push_back(d);
          atom_setobj(&argv[i], d);
          break;
        }
      }
    }
    *argc = n;
    return 0;
  }
  long getSectionCellIntegerValue(const CellAddress&) override { return b_.i32(); }
  double getSectionCellDoubleValue(const CellAddress&) override { return b_.number(); }

 private:
  ColorcellBytes& b_;
  std::vector<dictionary*> fills_;
};

// The live text may have gone stale since it was made. The last two forms are near misses of it:
// up to four input bytes added, or one character gone.
juce::String colorcell_description(ColorcellBytes& b, const juce::String& live) {
  char text[64];
  switch (b.u8() % 5) {
    case 0: return live;
    // A toolkit drag carries a toolkit string: random bytes become one as the cells make theirs.
    case 1: return dv::cell_juce_text(b.text(40));
    case 2:
      // A 32-bit value moved up by 0 to 15 bits, so the forged addresses can be up to 47 bits
      // wide.
      std::snprintf(text, sizeof text, "%p",
                    reinterpret_cast<void*>(uintptr_t(uint32_t(b.i32())) << (b.u8() % 16)));
      return text;
    case 3: return live + dv::cell_juce_text(b.text(4));
    default: return live.dropLastCharacters(1);
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  ::unsetenv("DISPLAY");
  fuzz_patcher_start();
  // The pointer is never deleted, so the toolkit lasts until the process ends and serves the
  // components of every input.
  static auto* toolkit = new juce::ScopedJuceInitialiser_GUI;
  (void)toolkit;
  jdrag_initclass();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ColorcellBytes b{data, size};
  // Declared before the cells so that it is destroyed after them, since each is built on a
  // reference to it.
  ColorcellHost host(b);
  dv::ColorCustomComponent swatch(host, 0, nullptr);
  dv::CheckBoxCustomComponent check(host, 0, nullptr);
  dv::SliderCustomComponent slider(host, b.u8() & 3, nullptr);
  for (dv::DataTableComponent* e : {static_cast<dv::DataTableComponent*>(&swatch),
                                    static_cast<dv::DataTableComponent*>(&check),
                                    static_cast<dv::DataTableComponent*>(&slider)}) {
    e->setBounds(0, 0, 1 + b.u8() % 300, 1 + b.u8() % 40);
    e->setRowRef(reinterpret_cast<void*>(intptr_t(1)));
    e->setSectionRowAndColumn(nullptr, 0, 1);
  }
  juce::String live = juce::String::fromUTF8(
      jdrag_color_tostring(nullptr, b.number(), b.number(), b.number(), b.number()));
  juce::Image image(juce::Image::ARGB, 320, 48, true);
  // The bytes left are tested only between steps; a step that runs out midway finishes on zeros.
  for (int step = 0; step < 24 && b.n; ++step) {
    switch (b.u8() % 7) {
      case 0: swatch.setState(); break;
      case 1: {
        const juce::DragAndDropTarget::SourceDetails d{colorcell_description(b, live), nullptr,
                                                       {1, 1}};
        // Keeps the order of a toolkit drag: a target is entered and dropped on only after it has
        // said it is interested.
        if (swatch.isInterestedInDragSource(d)) {
          swatch.itemDragEnter(d);
          swatch.itemDropped(d);
        } else {
          swatch.itemDragExit(d);
        }
        break;
      }
      case 2: {
        juce::Graphics g(image);
        swatch.paintEntireComponent(g, true);
        check.paintEntireComponent(g, true);
        slider.paintEntireComponent(g, true);
        break;
      }
      case 3: jdrag_new(); break;  // the live text goes stale
      case 4:
        live = juce::String::fromUTF8(
            jdrag_color_tostring(nullptr, b.number(), b.number(), b.number(), b.number()));
        break;
      case 5: check.setState(); check.returnKeyPressed(); break;
      default: slider.setState(); break;
    }
  }
  return 0;
}
