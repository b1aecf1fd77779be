// Patcher documents from outside opened into a view with its real patcher component (no
// desktop): the document becomes a patcher and a view with box components, then edits that the
// document itself lists (its key "fuzzedits": triples of operation, box number and value) go
// through the patcher's controller and the view (moves, rectangles, hidden and presentation
// flags, removals, zoom, selection, undo and redo), the model's notices are delivered, and the
// canvas is pictured. No document or edit may crash the component or leave anything behind.
#include <juce_gui_basics/juce_gui_basics.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "kernel/containers/dictionary.h"
#include "kernel/runtime/linklist.h"
#include "kernel/runtime/atom.h"
#include "kernel/runtime/attrtyped.h"
#include "kernel/runtime/dispatch.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/symbol.h"
#include "patcher/box.h"
#include "patcher/boxcreate.h"
#include "patcher/boxedits.h"
#include "patcher/boxgeom.h"
#include "patcher/records.h"
#include "patcher/undocontroller.h"
#include "tests/fuzz/fuzz_json.h"
#include "tests/fuzz/fuzz_patcher.h"
#include "tests/fuzz/fuzz_view.h"
#include "tests/support/manual_pump.h"
#include "tests/ui/recording_parts.h"
#include "ui/patchercomponent/patchercomponent.h"
#include "ui/patcherview/patcherview.h"

namespace {

zub::test::ManualPump* g_vc_pump = nullptr;

std::vector<double> vc_edits(dictionary* d) {
  std::vector<double> out;
  long ac = 0;
  atom* av = nullptr;
  if (dictionary_getatoms(d, gensym("fuzzedits"), &ac, &av) != 0 || !av) return out;
  for (long i = 0; i < ac && i < 96; ++i) out.push_back(atom_getfloat(&av[i]));
  return out;
}

t_jbox* vc_box(t_jpatcher* p, double which) {
  if (!p->p_boxes || !std::isfinite(which)) return nullptr;
  long n = std::labs(long(std::fmod(which, 64.0)));
  for (llelem* e = p->p_boxes->head; e; e = e->next)
    if (e->thing && n-- == 0) return static_cast<t_jbox*>(e->thing);
  return nullptr;
}

void vc_pump() { g_vc_pump->pump_until_idle(50); }

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  g_vc_pump = fuzz_view_start();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  object* parsed = fuzz_read_dictionary(data, size);
  if (!parsed) return 0;
  const std::vector<double> edits = vc_edits(reinterpret_cast<dictionary*>(parsed));
  t_jpatcher* p = nullptr;
  t_patcherview* v = fuzz_view_open(parsed, &p);
  if (!v) return 0;
  auto* pc = dynamic_cast<zub::ui::PatcherComponent*>(v->v_patchercomponent);
  if (!pc) __builtin_trap();
  vc_pump();

  auto* ctl = reinterpret_cast<t_jpatchercontroller*>(p->p_controller);
  for (size_t i = 0; ctl && i + 2 < edits.size(); i += 3) {
    const double op = edits[i], value = edits[i + 2];
    t_jbox* b = vc_box(p, edits[i + 1]);
    atom box;
    atom_setobj(&box, b);
    const long kind = std::isfinite(op) ? std::labs(long(std::fmod(op, 11.0))) : 0;
    jpatchercontroller_begintransaction(ctl, "fuzz");
    switch (kind) {
      case 0:
        if (b) jpatchercontroller_moveboxes(ctl, 1, &box, gensym("patching_rect"), value, -value);
        break;
      case 1:
        if (b) {
          t_rect r{value, value / 2, std::fabs(value), 20};
          jpatchercontroller_setboxrect(ctl, 0, &box, gensym("patching_rect"), &r);
        }
        break;
      case 2:
        if (b) object_attr_setlong(b, gensym("hidden"), long(value) & 1);
        break;
      case 3:
        if (b) jbox_setpresentation(b, long(value) & 1);
        break;
      case 4:
        if (b) jpatchercontroller_removeobjects(ctl, 1, &box);
        break;
      case 5:
        zub::ui::patcherview_setzoomfactor(v, value);
        break;
      case 6:
        if (b) object_attr_setlong(b, gensym("background"), long(value) & 1);
        break;
      case 7:
        if (b) pc->setSelectedBoxes(1, &box);
        break;
      case 8:
        zub::ui::patcherview_setpresentation(v, long(value) & 1);
        break;
      case 9:
        pc->scrollViewportToShow(t_rect{value, -value, 50, 50}, false);
        break;
      default:
        pc->updateOffset(value, value * 0.5);
        break;
    }
    jpatchercontroller_endtransaction(ctl);
    if (kind == 4 && (long(value) & 1)) jpatchercontroller_undo(ctl);
    vc_pump();
  }
  const t_rect area{-50, -50, 400, 300};
  pc->createPatcherSnapshot(&area, true, true);
  pc->createPatcherSnapshot(nullptr, false, false);
  object_free(p);
  vc_pump();
  if (zub::object_valid(v)) __builtin_trap();
  return 0;
}
