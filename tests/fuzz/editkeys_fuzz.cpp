// Keys and pasted text from outside typed into an unlocked patcher in a view with its real
// patcher component (no desktop): a small document of object boxes and cords is opened, then
// the input is a script of bytes: select a box, a key on the canvas, start typing into a box, a
// key into the box being edited, text pasted into it (the bytes that follow, as UTF-8 however
// broken), end the edit, and the view's edit commands (undo, redo, select all, duplicate, clear,
// cut, copy, paste). No script may crash the editor, leave a transaction open or leave the
// patcher or its view behind.
#include <juce_gui_basics/juce_gui_basics.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "kernel/containers/dictionary.h"
#include "kernel/runtime/atom.h"
#include "kernel/runtime/dispatch.h"
#include "kernel/runtime/linklist.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/symbol.h"
#include "patcher/box.h"
#include "patcher/records.h"
#include "patcher/undocontroller.h"
#include "tests/fuzz/fuzz_json.h"
#include "tests/fuzz/fuzz_patcher.h"
#include "tests/fuzz/fuzz_view.h"
#include "tests/support/manual_pump.h"
#include "ui/boxcomponent/textfieldcomponent.h"
#include "ui/patchercomponent/patchercomponent.h"
#include "ui/patcherview/patcherview.h"

namespace {

zub::test::ManualPump* g_ek_pump = nullptr;

constexpr const char kEkDocument[] = R"({"patcher": {"locked": 0, "gridsize": [15, 15],
  "boxes": [
    {"box": {"zubclass": "newobj", "id": "obj-1", "text": "t b b", "patching_rect": [40, 40, 60, 22]}},
    {"box": {"zubclass": "newobj", "id": "obj-2", "text": "t b", "patching_rect": [40, 160, 50, 22]}},
    {"box": {"zubclass": "fuzzbox", "id": "obj-3", "patching_rect": [240, 40, 50, 20]}}],
  "lines": [
    {"patchline": {"source": ["obj-1", 0], "destination": ["obj-2", 0]}},
    {"patchline": {"source": ["obj-1", 1], "destination": ["obj-3", 0]}}]}})";

zub::ui::BoxComponent* ek_box(zub::ui::PatcherComponent* pc, uint8_t which) {
  const auto& all = pc->boxComponents();
  return all.empty() ? nullptr : all[which % all.size()];
}

juce::KeyPress ek_key(uint8_t code, uint8_t mods) {
  static const int keys[] = {
      juce::KeyPress::leftKey,   juce::KeyPress::rightKey,     juce::KeyPress::upKey,
      juce::KeyPress::downKey,   juce::KeyPress::deleteKey,    juce::KeyPress::backspaceKey,
      juce::KeyPress::returnKey, juce::KeyPress::tabKey,       juce::KeyPress::escapeKey,
      juce::KeyPress::F1Key,     juce::KeyPress::homeKey,      juce::KeyPress::endKey,
      'a', 'z', 'x', 'v', 'c', 'y', 'n', ' '};
  const int n = int(sizeof keys / sizeof keys[0]);
  int m = 0;
  if (mods & 1) m |= juce::ModifierKeys::shiftModifier;
  if (mods & 2) m |= juce::ModifierKeys::commandModifier;
  if (mods & 4) m |= juce::ModifierKeys::altModifier;
  if (code % 2 && code >= 2 * n) {
    // A typed character of its own.
    const juce::juce_wchar c = juce::juce_wchar(code);
    return juce::KeyPress(int(c), m, c);
  }
  const int k = keys[code % n];
  return juce::KeyPress(k, m, k < 128 && k >= 32 ? juce::juce_wchar(k) : 0);
}

void ek_command(t_patcherview* v, uint8_t which) {
  static const char* const names[] = {"undo", "redo", "selectall", "duplicate",
                                      "clear", "cut", "copy", "paste"};
  atom rv;
  object_method_typed(v, gensym(names[which % 8]), 0, nullptr, &rv);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  g_ek_pump = fuzz_view_start();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  object* parsed = fuzz_read_dictionary(reinterpret_cast<const uint8_t*>(kEkDocument),
                                        sizeof kEkDocument - 1);
  if (!parsed) __builtin_trap();
  t_jpatcher* p = nullptr;
  t_patcherview* v = fuzz_view_open(parsed, &p);
  if (!v) __builtin_trap();
  auto* pc = dynamic_cast<zub::ui::PatcherComponent*>(v->v_patchercomponent);
  if (!pc) __builtin_trap();
  g_ek_pump->pump_until_idle(50);
  auto* ctl = reinterpret_cast<t_jpatchercontroller*>(p->p_controller);

  size_t i = 0;
  int steps = 0;
  while (i + 1 < size && steps++ < 64) {
    const uint8_t op = data[i] % 7, arg = data[i + 1];
    const uint8_t extra = i + 2 < size ? data[i + 2] : 0;
    i += 3;
    zub::ui::BoxComponent* edited = pc->getCurrentEditBox();
    switch (op) {
      case 0:
        if (zub::ui::BoxComponent* bc = ek_box(pc, arg)) pc->selectOnlyBox(bc->getBox());
        break;
      case 1:
        pc->getContent()->keyPressed(ek_key(arg, extra));
        break;
      case 2:
        if (zub::ui::BoxComponent* bc = ek_box(pc, arg)) {
          const juce::KeyPress k = ek_key(extra, 0);
          bc->beginEdit(extra & 1 ? &k : nullptr);
        }
        break;
      case 3:
        if (edited && edited->getTextfieldComponent() && edited->getTextfieldComponent()->editor())
          edited->getTextfieldComponent()->editor()->keyPressed(ek_key(arg, extra));
        break;
      case 4:
        if (edited && edited->getTextfieldComponent() && edited->getTextfieldComponent()->editor()) {
          // The next `arg` bytes, as the clipboard would hand them over.
          const size_t n = std::min<size_t>(arg, size - std::min(size, i));
          const std::string text(reinterpret_cast<const char*>(data + i), n);
          i += n;
          auto* ed = edited->getTextfieldComponent()->editor();
          juce::Component::SafePointer<juce::Component> safe(ed);
          ed->insertTextAtCaret(juce::String::fromUTF8(text.data(), int(text.size())));
          if (safe && edited->getTextfieldComponent()->editor() == ed)
            edited->getTextfieldComponent()->textChangedFromEditor();
        }
        break;
      case 5:
        if (edited) pc->endEditBox();
        break;
      default:
        ek_command(v, arg);
        break;
    }
    g_ek_pump->pump_until_idle(20);
    if (ctl && jpatchercontroller_insidetransaction(ctl)) __builtin_trap();
  }
  if (pc->getCurrentEditBox()) pc->endEditBox();
  g_ek_pump->pump_until_idle(50);
  if (ctl && jpatchercontroller_insidetransaction(ctl)) __builtin_trap();
  object_free(p);
  g_ek_pump->pump_until_idle(50);
  if (zub::object_valid(v)) __builtin_trap();
  return 0;
}
