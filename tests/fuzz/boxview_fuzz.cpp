// Patcher documents from outside whose boxes show a patcher view, with whatever the document
// holds under the eight view attributes ("viewvisibility", "offset", "clickthrough",
// "lockeddragscroll", "enablehscroll", "enablevscroll", "bgmode", "border"): the saved values are
// kept and applied when each box is ready, the view is shown and hidden (sizes swapped, the size
// cache cleared), drag-scrolled, written back, and the patcher freed. Nothing may crash, leave a
// box's record behind or give a box a size that is not finite.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "kernel/containers/dictionary.h"
#include "kernel/runtime/atom.h"
#include "kernel/runtime/attrtyped.h"
#include "kernel/runtime/callunit.h"
#include "kernel/runtime/class.h"
#include "kernel/runtime/dispatch.h"
#include "kernel/runtime/linklist.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/symbol.h"
#include "patcher/box.h"
#include "patcher/boxgeom.h"
#include "patcher/records.h"
#include "tests/fuzz/fuzz_json.h"
#include "tests/fuzz/fuzz_patcher.h"
#include "tests/ui/recording_parts.h"
#include "ui/boxview/jboxview.h"
#include "ui/patcherview/patcherview.h"

namespace {

zub::test::PartsGuard* g_boxview_parts = nullptr;
// The default sizes the boxes' object gives, from the document's "fuzzsizes" (four numbers).
double g_boxview_sizes[4] = {200, 150, 180, 120};

long boxview_fuzz_candisplay(t_jbox*) {
  return 1;
}
void* boxview_fuzz_defaultsize(t_jbox*, double* patching, double* presentation) {
  patching[0] = g_boxview_sizes[0];
  patching[1] = g_boxview_sizes[1];
  presentation[0] = g_boxview_sizes[2];
  presentation[1] = g_boxview_sizes[3];
  return nullptr;
}
void boxview_fuzz_methods(zubclass* c) {
  class_addmethod(c, zub::direct_method<&boxview_fuzz_candisplay>(), "candisplayview", ATYPE_CANT,
                  0);
  class_addmethod(c, zub::to_method(&boxview_fuzz_defaultsize), "boxview_getdefaultsize",
                  ATYPE_CANT, 0);
}

bool boxview_fuzz_sound(t_jbox* b) {
  t_rect r{};
  jbox_get_patching_rect(b, &r);
  return std::isfinite(r.x) && std::isfinite(r.y) && std::isfinite(r.width) &&
         std::isfinite(r.height);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz_patcher_start();
  fuzz_box_class("fuzzviewbox", {sizeof(t_jbox), 0, JBOX_CONTAINEDVIEW | JBOX_COLOR, true, true},
                 &boxview_fuzz_methods);
  zub::ui::patcherview_initclass();
  zub::ui::patcherview_install_services();
  zub::ui::install_jboxview();
  g_boxview_parts = new zub::test::PartsGuard();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  object* parsed = fuzz_read_dictionary(data, size);
  if (!parsed) return 0;
  long ac = 0;
  atom* av = nullptr;
  double sizes[4] = {200, 150, 180, 120};
  if (dictionary_getatoms(reinterpret_cast<dictionary*>(parsed), gensym("fuzzsizes"), &ac, &av) ==
          0 &&
      av)
    for (long i = 0; i < ac && i < 4; ++i) sizes[i] = atom_getfloat(&av[i]);
  for (int i = 0; i < 4; ++i) g_boxview_sizes[i] = sizes[i];
  atom arg;
  atom_setobj(&arg, parsed);
  auto* p =
      static_cast<t_jpatcher*>(object_new_typed(gensym("nobox"), gensym("jpatcher"), 1, &arg));
  object_free(parsed);
  if (!p) return 0;
  std::vector<object*> records;
  for (llelem* e = p->p_boxes ? p->p_boxes->head : nullptr; e; e = e->next) {
    auto* b = static_cast<t_jbox*>(e->thing);
    if (!zub::ui::jboxview_can_display_containingview(b)) continue;
    t_jboxview* x = zub::ui::jbox_get_jboxview(b);
    if (!x) __builtin_trap();
    records.push_back(&x->ob);
    const long shown = object_attr_getlong(b, gensym("viewvisibility"));
    for (long on : {shown ? 0L : 1L, shown, 1L, 0L}) {
      object_attr_setlong(b, gensym("viewvisibility"), on);
      zub::ui::jboxview_viewvisibilitychanged(b);
      if (!boxview_fuzz_sound(b)) __builtin_trap();
    }
    object_method(b, gensym("clearsizecache"));
    zub::ui::jboxview_viewvisibilitychanged(b);
    if (!boxview_fuzz_sound(b)) __builtin_trap();
    t_pt at{sizes[0], sizes[1]};
    object_method(b, gensym("mousedown"), nullptr, &at, reinterpret_cast<void*>(3));
    object_method(b, gensym("mousedrag"), nullptr, &at);
    object_method(b, gensym("mouseup"), nullptr);
    dictionary* d = dictionary_new();
    zub::ui::jboxview_dictionary_appendattributes(b, d);
    object_free(d);
  }
  object_free(p);
  for (object* r : records)
    if (zub::object_valid(r)) __builtin_trap();  // a record outlived its box
  return 0;
}
