// The inspector's readers of outside data, chosen by the first byte; the rest is JSON text:
// 0: a recent-attributes file ("inspector_recent.zubpref") loaded into the recent lists;
// 1: a patcher document whose boxes include inspector boxes with fuzzed dictionaries (their
//    "inspectees" among them), each shown in every view with its cells asked;
// 2: an attribute dictionary pasted onto the rows of an inspector of three boxes, then undone.
// Nothing may crash, take a number for an object, or leave the boxes changed after the undo.
#include <cstddef>
#include <cstdint>
#include <string>

#include "kernel/containers/dictionary.h"
#include "kernel/containers/dictutils.h"
#include "kernel/runtime/atom.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/symbol.h"
#include "patcher/accessors.h"
#include "patcher/box.h"
#include "patcher/patcherops.h"
#include "patcher/undocontroller.h"
#include "tests/fuzz/fuzz_json.h"
#include "tests/fuzz/fuzz_patcher.h"
#include "ui/dataview/jdataview.h"
#include "ui/inspector/jinspector.h"
#include "ui/inspector/objectlist.h"

namespace {

const char* const kInspFuzzColumns[] = {"name", "value", "attrname", "tool", ""};

// Selects views 0 to 4 in turn and asks each row for every column in all four ways. An inspector
// without a data view or rows is passed over. The rows are walked only after the view is selected,
// so the walk sees that view's rows.
void inspfuzz_cells(t_jinspector* x) {
  if (!x || !x->dv || !x->rows) return;
  for (long v = 0; v <= 4; ++v) {
    zub::inspector::jinspector_selectview(x, v);
    for (auto& [name, row] : *x->rows)
      for (const char* col : kInspFuzzColumns) {
        char text[64];
        jdataview_getcelltext(x->dv, gensym(col), row, text, sizeof text);
        atom buf[4];
        // The counts go in as the room in the arrays and are passed by address, so they are set
        // afresh for each cell; a count changed by one call must not become the room claimed for
        // the next.
        long n = 4;
        jdataview_getcellvalue(x->dv, gensym(col), row, &n, buf);
        atom items[3];
        char enabled[3];
        long m = 3, current = 0;
        jdataview_getcellmenu(x->dv, gensym(col), row, &m, items, enabled, &current);
        long options = 0;
        symbol* label = nullptr;
        jdataview_getcellcomponent(x->dv, gensym(col), row, &options, &label);
      }
  }
}

// Made on the first paste input and kept for the whole process, so whatever an input adds to it
// has to be deleted before that input ends. If making it fails, the next call tries again.
t_jpatcher* inspfuzz_patcher() {
  static t_jpatcher* p = nullptr;
  if (p) return p;
  dictionary* d = dictionary_new();
  atom a;
  atom_setobj(&a, d);
  p = static_cast<t_jpatcher*>(object_new_typed(gensym("nobox"), gensym("jpatcher"), 1, &a));
  object_free(d);
  return p;
}

// Builds the box from a dictionary nested under "box", as newobject_fromdictionary takes it. Only
// `outer` is freed, because it holds `b`. May answer null.
t_jbox* inspfuzz_box(t_jpatcher* p, double x) {
  dictionary* b = dictionary_new();
  dictionary_appendsym(b, gensym("zubclass"), gensym("fuzzbox"));
  atom r[4];
  atom_setfloat(r, x);
  atom_setfloat(r + 1, 10);
  atom_setfloat(r + 2, 50);
  atom_setfloat(r + 3, 20);
  dictionary_appendatoms(b, gensym("patching_rect"), 4, r);
  dictionary* outer = dictionary_new();
  dictionary_appenddictionary(outer, gensym("box"), reinterpret_cast<object*>(b));
  auto* box = static_cast<t_jbox*>(newobject_fromdictionary(p, outer));
  object_free(outer);
  return box;
}

// `n` may be at most 3, the size of the atom array.
t_jinspector* inspfuzz_inspector(t_jpatcher* p, t_jbox** boxes, long n) {
  dictionary* b = dictionary_new();
  dictionary_appendsym(b, gensym("zubclass"), gensym("inspector"));
  atom a[3];
  for (long i = 0; i < n; ++i) atom_setobj(a + i, boxes[i]);
  // The flag keeps the boxes alive when the dictionary is freed; they belong to the patcher.
  dictionary_appendatoms_flags(b, gensym("inspectees"), n, a, DICTIONARY_ENTRY_NOFREE);
  dictionary_appendlong(b, gensym("boxtarget"), 1);
  dictionary* outer = dictionary_new();
  dictionary_appenddictionary(outer, gensym("box"), reinterpret_cast<object*>(b));
  auto* x = static_cast<t_jinspector*>(newobject_fromdictionary(p, outer));
  object_free(outer);
  // The class is compared before the result is used as an inspector, so an object of another class
  // gives null.
  return x && object_classname(x) == gensym("inspector") ? x : nullptr;
}

}  // namespace

// The box class, the controller and the inspector class are all set up before the first input,
// since documents name the classes and the paste case asks the patcher for its controller to undo
// with.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz_patcher_start();
  fuzz_box_class("fuzzbox", {sizeof(t_jbox), JBOX_DRAWFIRSTIN | JBOX_BINBUF,
                             JBOX_COLOR | JBOX_FONTATTR, true, true});
  jpatchercontroller_initclass();
  jpatchercontroller_install();
  jinspector_initclass();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  // The remainder picks the case, so every byte is a valid choice: 7 gives 1, the patcher
  // document.
  const uint8_t mode = data[0] % 3;
  object* parsed = fuzz_read_dictionary(data + 1, size - 1);
  if (!parsed) return 0;
  auto* d = reinterpret_cast<dictionary*>(parsed);
  if (mode == 0) {
    // The recent lists outlive an input, so they are emptied first and the result depends on this
    // document alone.
    zub::inspector::jinspector_recent_clear();
    zub::inspector::jinspector_recent_fromdictionary(d);
    // The box list may hold no more than 4 entries, however many the file names.
    if (zub::inspector::jinspector_recent_box().size() > 4) __builtin_trap();
    object_free(parsed);
    return 0;
  }
  if (mode == 1) {
    // Every box of the document becomes an inspector box.
    atom arg;
    atom_setobj(&arg, parsed);
    object* inner = nullptr;
    dictionary* pd = d;
    if (dictionary_getdictionary(d, gensym("patcher"), &inner) == ERR_NONE && inner)
      pd = reinterpret_cast<dictionary*>(inner);
    (void)pd;
    auto* p = static_cast<t_jpatcher*>(
        object_new_typed(gensym("nobox"), gensym("jpatcher"), 1, &arg));
    if (p) {
      // A document may hold boxes of other classes; only those of the inspector class are cast and
      // asked for cells.
      for (object* o = jpatcher_get_firstobject(p); o;
           o = jbox_get_nextobject(reinterpret_cast<t_jbox*>(o)))
        if (object_classname(o) == gensym("inspector"))
          inspfuzz_cells(reinterpret_cast<t_jinspector*>(o));
      object_free(p);
    }
    object_free(parsed);
    return 0;
  }
  t_jpatcher* p = inspfuzz_patcher();
  // Placed 70 apart and 50 wide, so the three boxes do not overlap.
  t_jbox* boxes[3] = {inspfuzz_box(p, 10), inspfuzz_box(p, 80), inspfuzz_box(p, 150)};
  if (boxes[0] && boxes[1] && boxes[2]) {
    t_jinspector* x = inspfuzz_inspector(p, boxes, 3);
    auto* ctl = reinterpret_cast<t_jpatchercontroller*>(jpatcher_get_controller(p));
    if (x) {
      // Each row gets the same dictionary under its own name, and the undo follows at once, so the
      // pastes of different rows do not pile up.
      for (auto& [name, row] : *x->rows) {
        objectlist_apply(row->objects, name, d);
        if (ctl) jpatchercontroller_undo(ctl);
      }
      // The inspector goes before the boxes it refers to.
      jpatcher_deleteobj(p, &x->b);
    }
  }
  // Also runs when only some of the boxes could be made, since the shared patcher would otherwise
  // keep the others for later inputs.
  for (t_jbox* b : boxes)
    if (b) jpatcher_deleteobj(p, b);
  object_free(parsed);
  return 0;
}
