/*
 * Keeps the one table of function pointers through which the data views call other subsystems,
 * with a default for each entry. The live table starts as a copy of a constant table, so
 * overwriting an entry leaves its default intact. The defaults mostly do nothing or answer "none",
 * while the two for boxes work on the box's "patching_rect" attribute. The specializations at the
 * end make both tables available by type.
 */
#include "ui/dataview/services.h"

#include "kernel/runtime/atom.h"
#include "kernel/runtime/dispatch.h"
#include "kernel/runtime/symbol.h"
#include "kernel/system/sysmem.h"

namespace zub::dataview {

namespace {

View* default_make_view(_jdataview*, object*, object*) { return nullptr; }
bool default_jcolor_getcolor(symbol*, t_jrgba*) { return false; }
void default_jclue_writetext(long, const char*, const char*) {}
void default_jclue_writemessage(const char*, const char*) {}
void default_jclue_clear() {}
symbol* default_systemfontsym() { return gensym("Arial"); }
object* default_fontpanel_getinstance() { return nullptr; }

// The rectangle is zeroed first, so a null box, a failed read or fewer than four atoms all give
// zeros. The getter allocates the atoms because av starts null, hence the free.
void default_box_get_patching_rect(object* box, t_rect* rect) {
  if (!rect) return;
  *rect = t_rect{0, 0, 0, 0};
  long ac = 0;
  atom* av = nullptr;
  if (!box || object_attr_getvalueof(box, gensym("patching_rect"), &ac, &av) != 0) return;
  if (ac >= 4 && av) *rect = t_rect{atom_getfloat(av), atom_getfloat(av + 1),
                                    atom_getfloat(av + 2), atom_getfloat(av + 3)};
  if (ac > 0 && av) sysmem_freeptr(av);
}

// The attribute holds position and size together, so the position is read first and written back:
// a box at 10, 20 stays there.
void default_box_set_patching_size(object* box, double width, double height) {
  t_rect r;
  default_box_get_patching_rect(box, &r);
  atom a[4];
  atom_setfloat(a, r.x);
  atom_setfloat(a + 1, r.y);
  atom_setfloat(a + 2, width);
  atom_setfloat(a + 3, height);
  if (box) object_attr_setvalueof(box, gensym("patching_rect"), 4, a);
}

}  // namespace

DataViewServices& services() {
  static DataViewServices s = service_defaults<DataViewServices>();
  return s;
}

}  // namespace zub::dataview

namespace zub {

template <>
const dataview::DataViewServices& service_defaults<dataview::DataViewServices>() {
  static const dataview::DataViewServices s{
      .make_view = dataview::default_make_view,
      .jcolor_getcolor = dataview::default_jcolor_getcolor,
      .jclue_writetext = dataview::default_jclue_writetext,
      .jclue_writemessage = dataview::default_jclue_writemessage,
      .jclue_clear = dataview::default_jclue_clear,
      .systemfontsym = dataview::default_systemfontsym,
      .fontpanel_getinstance = dataview::default_fontpanel_getinstance,
      .box_get_patching_rect = dataview::default_box_get_patching_rect,
      .box_set_patching_size = dataview::default_box_set_patching_size};
  return s;
}
template <>
dataview::DataViewServices& service_table<dataview::DataViewServices>() {
  return dataview::services();
}

}  // namespace zub
