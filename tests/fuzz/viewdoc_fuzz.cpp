// Patcher documents from outside opened into views: the document becomes a patcher, two views
// are made of it (one in a window, one for a box) over recording components, shown, activated,
// zoomed and fitted to rectangles taken from the input, told about every box and cord, hidden
// and closed. No document may crash a view or leave a view or the patcher behind.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "kernel/containers/dictionary.h"
#include "kernel/runtime/linklist.h"
#include "kernel/runtime/atom.h"
#include "kernel/runtime/attrtyped.h"
#include "kernel/runtime/dispatch.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/symbol.h"
#include "patcher/box.h"
#include "patcher/records.h"
#include "tests/fuzz/fuzz_json.h"
#include "tests/fuzz/fuzz_patcher.h"
#include "tests/ui/recording_parts.h"
#include "ui/patcherview/patcherview.h"

namespace {

zub::test::PartsGuard* g_parts = nullptr;

// The zoom factor and the rectangle a document gives its views to try, in its key "fuzzview"
// (beside "patcher"; the patcher does not read it): up to five numbers.
void view_numbers(dictionary* d, double out[5]) {
  long ac = 0;
  atom* av = nullptr;
  if (dictionary_getatoms(d, gensym("fuzzview"), &ac, &av) != 0 || !av) return;
  for (long i = 0; i < ac && i < 5; ++i) out[i] = atom_getfloat(&av[i]);
}

void notice(void* v, const char* family, const char* change, void* subject) {
  atom a[2];
  atom_setsym(&a[0], gensym(change));
  atom_setobj(&a[1], subject);
  object_method_typed(v, gensym(family), 2, a, nullptr);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz_patcher_start();
  fuzz_box_class("fuzzbox", {sizeof(t_jbox), JBOX_DRAWFIRSTIN | JBOX_BINBUF,
                             JBOX_COLOR | JBOX_FONTATTR, true, true});
  zub::ui::patcherview_initclass();
  zub::ui::patcherview_install_services();
  g_parts = new zub::test::PartsGuard();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  object* parsed = fuzz_read_dictionary(data, size);
  if (!parsed) return 0;
  double numbers[5] = {1, 0, 0, 100, 100};
  view_numbers(reinterpret_cast<dictionary*>(parsed), numbers);
  atom arg;
  atom_setobj(&arg, parsed);
  auto* p = static_cast<t_jpatcher*>(object_new_typed(gensym("nobox"), gensym("jpatcher"), 1, &arg));
  object_free(parsed);
  if (!p) return 0;
  zub::test::parts_log().clear();
  atom a[2];
  atom_setobj(&a[0], p);
  auto* v = static_cast<t_patcherview*>(object_new_typed(gensym("nobox"), gensym("patcherview"), 1, a));
  atom_setsym(&a[1], gensym(""));
  auto* inner = static_cast<t_patcherview*>(object_new_typed(gensym("nobox"), gensym("patcherview"), 2, a));
  if (!v || !inner) __builtin_trap();
  object_method(v, gensym("vis"));
  object_method(v, gensym("activate"), reinterpret_cast<void*>(1));
  object_attr_setfloat(v, gensym("zoomfactor"), float(numbers[0]));
  const double* r = numbers + 1;
  object_attr_setdouble_array(v, gensym("visiblecanvasrect"), 4, r);
  object_attr_setdouble_array(v, gensym("rect"), 4, r);
  static const char* const changes[] = {"patching_rect", "redraw", "newobject", "zorder",
                                        "presentation_rect", "viewvisibilitychanged", "hidden"};
  size_t k = 0;
  for (llelem* e = p->p_boxes ? p->p_boxes->head : nullptr; e; e = e->next, ++k)
    notice(v, "boxnotify", changes[k % 7], e->thing);
  for (llelem* e = p->p_lines ? p->p_lines->head : nullptr; e; e = e->next)
    notice(inner, "linenotify", "linechanged", e->thing);
  notice(v, "patchernotify", "title", p);
  object_method(v, gensym("invis"));
  object_method(inner, gensym("close"));
  if (zub::object_valid(inner)) __builtin_trap();
  object_method(v, gensym("close"));
  if (zub::object_valid(p) || zub::object_valid(v)) __builtin_trap();
  return 0;
}
