/*
 * Builds and reads inspectors for the tests. Set-up registers the classes and installs a test
 * clock; the document is then loaded when a test first asks for a box. Objects found there are
 * handed to inspect(), which describes an inspector box in a dictionary and has it made in a new
 * patcher. The remaining helpers turn its data view and row table into strings that tests can
 * compare. The document and the view states belong to the fixture, and tear-down releases them in
 * a set order.
 */
#include "tests/ui/inspector/inspector_fixture.h"

#include <algorithm>

#include "kernel/containers/dictionary.h"
#include "kernel/containers/dictutils.h"
#include "kernel/runtime/atom.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/symbol.h"
#include "patcher/box.h"
#include "patcher/patcher.h"
#include "patcher/patcherops.h"
#include "kernel/system/sysmem.h"
#include "tests/objects/objects_fixture.h"
#include "ui/dataview/indexmap.h"
#include "ui/dataview/jdataview.h"
#include "ui/inspector/objectlist.h"

namespace zub::test {

// Static so that the clock, a lambda without captures, can read it. It is not reset in SetUp(), so
// a test that moves the time leaves it moved for those after it.
int64_t InspectorTest::now_ms = 100000;

void InspectorTest::SetUp() {
  ViewTest::SetUp();
  init_objects();
  jinspector_initclass();
  zub::inspector::jinspector_recent_clear();
  zub::inspector::jinspector_set_clock([]() { return InspectorTest::now_ms; });
}

void InspectorTest::TearDown() {
  if (doc_) object_free(doc_);
  doc_ = nullptr;
  zub::inspector::jinspector_set_clock(nullptr);
  ViewTest::TearDown();
  // Dropped after the base tear-down, so whatever the base frees still finds the view states
  // alive.
  views_.clear();
}

// The returned pointer is borrowed: views_ owns the state until tear-down. Later calls may grow
// the vector without moving the states, as it holds pointers to them.
zub::dataview::StateView* InspectorTest::add_view(t_jinspector* x) {
  if (!x || !x->dv) return nullptr;
  views_.push_back(std::make_unique<zub::dataview::StateView>(x->dv));
  zub::dataview::jdataview_patchervis_view(x->dv, reinterpret_cast<object*>(x),
                                           reinterpret_cast<object*>(x), views_.back().get());
  return views_.back().get();
}

t_jpatcher* InspectorTest::boxes_patcher() {
  if (!doc_) doc_ = load("inspector_boxes.zubpat");
  return doc_;
}

t_jbox* InspectorTest::box(const std::string& text) {
  t_jpatcher* p = boxes_patcher();
  if (!p) return nullptr;
  const char* ids[][2] = {{"int 1", "obj-1"}, {"int 2", "obj-2"}, {"+ 5", "obj-3"}, {"p sub", "obj-4"}};
  // The text leads to a fixed id, for example "+ 5" to obj-3. An unknown text leaves id null, so
  // the search loop does not run and the failure below is reported. Symbols are unique per name,
  // which lets ids be compared by pointer.
  symbol* id = nullptr;
  for (auto& pair : ids)
    if (text == pair[0]) id = gensym(pair[1]);
  for (t_jbox* b = reinterpret_cast<t_jbox*>(jpatcher_get_firstobject(p)); b && id;
       b = reinterpret_cast<t_jbox*>(jbox_get_nextobject(b)))
    if (jbox_get_id(b) == id) return b;
  ADD_FAILURE() << "no box " << text;
  return nullptr;
}

object* InspectorTest::obj(const std::string& text) {
  t_jbox* b = box(text);
  return b ? jbox_get_object(b) : nullptr;
}

t_jinspector* InspectorTest::inspect(const std::vector<object*>& objects, bool boxtarget) {
  t_jpatcher* p = new_patcher();
  dictionary* b = dictionary_new();
  dictionary_appendsym(b, gensym("zubclass"), gensym("inspector"));
  atom r[4];
  atom_setfloat(r, 0);
  atom_setfloat(r + 1, 30);
  atom_setfloat(r + 2, 400);
  atom_setfloat(r + 3, 300);
  dictionary_appendatoms(b, gensym("patching_rect"), 4, r);
  std::vector<atom> a(objects.size());
  for (size_t i = 0; i < objects.size(); ++i) atom_setobj(&a[i], objects[i]);
  // The dictionary must not own the inspected objects.
  dictionary_appendatoms_flags(b, gensym("inspectees"), long(a.size()),
                               a.empty() ? nullptr : a.data(), DICTIONARY_ENTRY_NOFREE);
  dictionary_appendlong(b, gensym("boxtarget"), boxtarget ? 1 : 0);
  // The maker expects the box's description under the key "box". Freeing outer afterwards releases
  // the nested dictionary with it.
  dictionary* outer = dictionary_new();
  dictionary_appenddictionary(outer, gensym("box"), reinterpret_cast<object*>(b));
  auto* x = static_cast<t_jinspector*>(newobject_fromdictionary(p, outer));
  object_free(outer);
  // Checked by class name, so an object of another class is returned as null and not used through
  // the wrong type.
  return x && object_classname(x) == gensym("inspector") ? x : nullptr;
}

std::vector<std::string> InspectorTest::shown(t_jinspector* x) {
  std::vector<std::string> out;
  if (!x || !x->dv) return out;
  for (long s = 0; s < jdataview_numsections(x->dv); ++s) {
    t_jdv_section* sec = jdataview_getnthsection(x->dv, s);
    for (long i = 0; i < indexmap_getsize(sec->rows); ++i)
      out.push_back(std::string("[") + jdataview_section_getname(sec)->name + "] " +
                    static_cast<t_attreditor*>(indexmap_datafromindex(sec->rows, i))->name->name);
  }
  return out;
}

std::vector<std::string> InspectorTest::sections(t_jinspector* x) {
  std::vector<std::string> out;
  // Starts at 1, leaving out section 0, which shown() does include.
  for (long s = 1; x && x->dv && s < jdataview_numsections(x->dv); ++s)
    out.push_back(jdataview_section_getname(jdataview_getnthsection(x->dv, s))->name);
  return out;
}

std::vector<std::string> InspectorTest::rownames(t_jinspector* x) {
  std::vector<std::string> out;
  for (auto& [name, row] : *x->rows) out.push_back(name->name);
  // Sorted so that expected lists do not depend on the order in which the table yields its rows.
  std::sort(out.begin(), out.end());
  return out;
}

std::string InspectorTest::cell_text(t_jinspector* x, const char* column, const char* attr) {
  t_attreditor* r = zub::inspector::jinspector_row(x, gensym(attr));
  if (!r) return "(no row)";
  // Zero-filled, so a cell that writes nothing reads as an empty string. Text is limited to this
  // buffer's 512 bytes.
  char text[512] = {};
  jdataview_getcelltext(x->dv, gensym(column), r, text, sizeof text);
  return text;
}

}  // namespace zub::test
