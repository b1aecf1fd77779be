// Mouse gestures on patcher documents from outside, in an unlocked view with its real patcher
// component (no desktop): the document becomes a patcher and a view, then the pointer events
// the document lists (its key "fuzzmouse": groups of operation, x, y and modifier bits) go to
// the canvas or to the box component under the point as the toolkit would send them: presses,
// drags, releases, double clicks, moves, cord-end drags, abandoned connections and undo. The
// text typed into a box being edited comes from the key "fuzztext". No document or sequence
// may crash the component, and once the last press is released no transaction stays open.
#include <juce_gui_basics/juce_gui_basics.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <algorithm>
#include <string>
#include <vector>

#include "kernel/containers/dictionary.h"
#include "kernel/runtime/atom.h"
#include "kernel/runtime/attrtyped.h"
#include "kernel/runtime/linklist.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/symbol.h"
#include "patcher/records.h"
#include "patcher/undocontroller.h"
#include "tests/fuzz/fuzz_json.h"
#include "tests/fuzz/fuzz_patcher.h"
#include "tests/fuzz/fuzz_view.h"
#include "tests/support/manual_pump.h"
#include "ui/boxcomponent/boxcomponent.h"
#include "ui/cordcomponent/patchlinecomponent.h"
#include "ui/patchercomponent/patchercomponent.h"
#include "ui/patcherview/patcherview.h"

namespace {

// Set once at the start and kept for every input; gf_pump uses it without a null check.
zub::test::ManualPump* g_gf_pump = nullptr;

// Takes at most 256 numbers, which is 64 groups of four. Without the key the list is empty, and
// the run only opens and closes the view.
std::vector<double> gf_numbers(dictionary* d) {
  std::vector<double> out;
  long ac = 0;
  atom* av = nullptr;
  if (dictionary_getatoms(d, gensym("fuzzmouse"), &ac, &av) != 0 || !av) return out;
  for (long i = 0; i < ac && i < 256; ++i) out.push_back(atom_getfloat(&av[i]));
  return out;
}

// Brings a coordinate within 4000 of zero and keeps its sign: 4100 becomes 100 and -4100 becomes
// -100. Infinities and NaN become 0, since fmod has no usable answer for them.
double gf_coord(double v) { return std::isfinite(v) ? std::fmod(v, 4000.0) : 0.0; }

// The bits are brought below 64 before the conversion to long, and the sign is dropped. With
// `down` set, -9 gives 9, which is shift and the right button. Without `down`, bit 8 has no effect
// and no button is set.
juce::ModifierKeys gf_mods(double bits, bool down) {
  const long b = std::isfinite(bits) ? std::labs(long(std::fmod(bits, 64.0))) : 0;
  int m = 0;
  if (b & 1) m |= juce::ModifierKeys::shiftModifier;
  if (b & 2) m |= juce::ModifierKeys::commandModifier;
  if (b & 4) m |= juce::ModifierKeys::altModifier;
  if (down) m |= (b & 8) ? juce::ModifierKeys::rightButtonModifier
                         : juce::ModifierKeys::leftButtonModifier;
  return juce::ModifierKeys(m);
}

// Stands in for the mouse. A press picks the component, and drags and the release then go to that
// one wherever the pointer is by then. The safe pointer turns null if a step deletes the
// component; the rest of the gesture then goes to the patcher component.
struct GfPointer {
  zub::ui::PatcherComponent* pc;
  juce::Component::SafePointer<juce::Component> target;  // where the press went
  juce::Point<int> down;
  bool pressed = false;

  // Both the current point and the press point are given in world coordinates and converted to
  // those of `c`, as a component expects them. The last argument marks the mouse as dragged only
  // while pressed and away from the press point.
  juce::MouseEvent event(juce::Component* c, juce::Point<int> w, juce::ModifierKeys mods,
                         int clicks) {
    const juce::Point<float> at = c->getLocalPoint(pc->getWorldComponent(), w).toFloat();
    const juce::Point<float> d = c->getLocalPoint(pc->getWorldComponent(), down).toFloat();
    const juce::Time now = juce::Time::getCurrentTime();
    return juce::MouseEvent(juce::Desktop::getInstance().getMainMouseSource(), at, mods, 0, 0, 0,
                            0, 0, c, c, now, d, now, clicks, pressed && w != down);
  }
  // The box component under the world point, else the patcher component.
  juce::Component* under(juce::Point<int> w) {
    // Walks the list from its end, so where boxes overlap the later one wins. The hit test runs on
    // the point in the box's own coordinates and lets a box refuse a point inside its bounds.
    for (auto it = pc->boxComponents().rbegin(); it != pc->boxComponents().rend(); ++it) {
      zub::ui::BoxComponent* bc = *it;
      if (!bc->isVisible()) continue;
      const juce::Point<int> local = bc->getLocalPoint(pc->getWorldComponent(), w);
      if (bc->getLocalBounds().contains(local) && bc->hitTest(local.x, local.y)) return bc;
    }
    return pc;
  }
  void press(juce::Point<int> w, juce::ModifierKeys mods, int clicks) {
    // A press while another is held releases that one first, so press() never sends two
    // mouse-downs without a mouse-up between them.
    if (pressed) release(w, mods);
    down = w;
    pressed = true;
    juce::Component* c = under(w);
    // Set before the mouse-down goes out, so that a component deleted by its own handler is
    // already tracked.
    target = c;
    const juce::MouseEvent e = event(c, w, mods, clicks);
    if (c == pc)
      pc->mouseDown(e);
    else
      c->mouseDown(e);
  }
  void drag(juce::Point<int> w, juce::ModifierKeys mods) {
    juce::Component* c = target.getComponent();
    if (!pressed) return;
    if (!c) c = pc;
    const juce::MouseEvent e = event(c, w, mods, 1);
    if (c == pc)
      pc->mouseDrag(e);
    else
      c->mouseDrag(e);
  }
  void release(juce::Point<int> w, juce::ModifierKeys mods) {
    if (!pressed) return;
    juce::Component* c = target.getComponent();
    if (!c) c = pc;
    // The event is built while `pressed` is still true, because event() reads it for the dragged
    // flag. Clearing it first would make every release look like a plain click.
    const juce::MouseEvent e = event(c, w, mods.withoutMouseButtons(), 1);
    pressed = false;
    if (c == pc)
      pc->mouseUp(e);
    else
      c->mouseUp(e);
  }
  void move(juce::Point<int> w) {
    juce::Component* c = under(w);
    const juce::MouseEvent e = event(c, w, juce::ModifierKeys(), 1);
    if (c == pc)
      pc->mouseMove(e);
    else
      c->mouseMove(e);
  }
};

// Runs the deferred work, so that the next step or check meets its results.
void gf_pump() { g_gf_pump->pump_until_idle(50); }

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  g_gf_pump = fuzz_view_start();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  object* parsed = fuzz_read_dictionary(data, size);
  if (!parsed) return 0;
  auto* doc = reinterpret_cast<dictionary*>(parsed);
  const std::vector<double> steps = gf_numbers(doc);
  std::string typed;
  // Copied here because fuzz_view_open frees the dictionary the text belongs to. At most 512 bytes
  // are kept.
  if (const char* t = nullptr; dictionary_getstring(doc, gensym("fuzztext"), &t) == 0 && t)
    typed.assign(t, std::min<size_t>(std::strlen(t), 512));
  t_jpatcher* p = nullptr;
  t_patcherview* v = fuzz_view_open(parsed, &p);
  // A null view means no patcher was made, so nothing is left to free; a patcher without a view
  // has already trapped.
  if (!v) return 0;
  auto* pc = dynamic_cast<zub::ui::PatcherComponent*>(v->v_patchercomponent);
  if (!pc) __builtin_trap();
  v->v_locked = 0;
  gf_pump();
  auto* ctl = reinterpret_cast<t_jpatchercontroller*>(p->p_controller);

  GfPointer pointer{pc, nullptr, {}, false};
  // An incomplete last group is dropped: ten numbers make two steps, and the last two are ignored.
  for (size_t i = 0; i + 3 < steps.size(); i += 4) {
    const double op = steps[i];
    juce::Point<int> w;
    pc->canvasToWorld(gf_coord(steps[i + 1]), gf_coord(steps[i + 2]), &w.x, &w.y);
    // The operation is the whole part of the remainder by ten, without its sign: 27.5 gives 7 and
    // -3 gives 3. A value that is not finite counts as 0, a press.
    const long kind = std::isfinite(op) ? std::labs(long(std::fmod(op, 10.0))) : 0;
    switch (kind) {
      case 0: pointer.press(w, gf_mods(steps[i + 3], true), 1); break;
      case 1: pointer.drag(w, gf_mods(steps[i + 3], true)); break;
      case 2: pointer.release(w, gf_mods(steps[i + 3], false)); break;
      // A double click is two full clicks, the second sent with a click count of 2.
      case 3:
        pointer.press(w, gf_mods(steps[i + 3], true), 1);
        pointer.release(w, gf_mods(steps[i + 3], false));
        pointer.press(w, gf_mods(steps[i + 3], true), 2);
        pointer.release(w, gf_mods(steps[i + 3], false));
        break;
      case 4: pointer.move(w); break;
      case 5:
        // The fourth number picks the cord by remainder: -7 with three cords gives index 1.
        if (!pc->patchlineComponents().empty()) {
          const size_t n = pc->patchlineComponents().size();
          zub::ui::PatchlineComponent* line =
              pc->patchlineComponents()[size_t(std::labs(long(gf_coord(steps[i + 3])))) % n];
          pc->selectWithin(false, true, nullptr, false);
          // The pointer's state is set by hand, since no mouse-down is sent here. Later drag and
          // release steps then reach the patcher component and finish the cord drag.
          pointer.down = w;
          pointer.pressed = true;
          pointer.target = pc;
          pc->beginHandleDrag(line, long(steps[i + 3]) & 1, long(steps[i + 3]) & 2,
                              pointer.event(pc, w, gf_mods(0, true), 1));
        }
        break;
      case 6: pc->abandonConnection(); break;
      // Undo is left out while a press is held, so it never cuts into a running gesture.
      case 7:
        if (!pointer.pressed && ctl) jpatchercontroller_undo(ctl);
        break;
      case 8:
        if (zub::ui::BoxComponent* edit = pc->getCurrentEditBox()) {
          if (!typed.empty()) edit->insertText(typed.c_str());
        }
        break;
      // Only 9 ends up here. It changes the toolkit's shared modifier state without any button,
      // and that stays until another such step or the reset after the loop.
      default:
        juce::ModifierKeys::currentModifiers = gf_mods(steps[i + 3], false);
        break;
    }
    gf_pump();
  }
  // Ends whatever the steps left open before the transaction is checked: a held press is released
  // where it began, then a pending connection and an edited box are closed. The modifiers are
  // process-wide, so without the reset they would carry over into the next input.
  pointer.release(pointer.down, juce::ModifierKeys());
  pc->abandonConnection();
  juce::ModifierKeys::currentModifiers = juce::ModifierKeys();
  if (pc->getCurrentEditBox()) pc->endEditBox();
  gf_pump();
  if (ctl && jpatchercontroller_insidetransaction(ctl)) __builtin_trap();
  object_free(p);
  gf_pump();
  // Freeing the patcher has to take its view along once the deferred work has run; a view that is
  // still valid stops the run.
  if (zub::object_valid(v)) __builtin_trap();
  return 0;
}
