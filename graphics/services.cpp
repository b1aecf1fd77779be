/*
 * Holds tables of functions that drawing code calls indirectly, with defaults that mostly do
 * nothing or return a fixed value. Each table type has a constant set of defaults and a live
 * table, which starts as a copy of them on first use. The service_defaults and service_table
 * templates reach the same objects by type, so a change to a live table is seen by either route.
 */
#include "graphics/services.h"

#include "kernel/runtime/attrtyped.h"
#include "kernel/runtime/symbol.h"

namespace zub::gfx {

symbol* style_default_fontname_default() { return gensym("Arial"); }
double style_default_fontsize_default() { return 12.0; }
void style_filldemo_initclass_default() {}
void style_box_premeasuretext_default(object*) {}
void style_patcher_restyled_default(object*) {}
// Clears both outputs so that a caller looping over the boxes finds none; either pointer may be
// null.
void style_patcher_boxes_default(object*, long* count, object*** boxes) {
  if (count) *count = 0;
  if (boxes) *boxes = nullptr;
}

namespace {

long default_kyv_init() { return 0; }
object* default_kyv_box_inner(object*) { return nullptr; }

void default_jwind_setrenderingengine(long) {}
// Returns false without writing the outputs, so a caller must check the result before reading
// them.
bool default_jcolor_lookup(symbol*, t_jrgba*, t_jrgba*, long*) { return false; }
symbol* default_jbox_get_fontname(object* box) { return object_attr_getsym(box, gensym("fontname")); }
double default_jbox_get_fontsize(object* box) {
  return double(object_attr_getfloat(box, gensym("fontsize")));
}

void default_jbox_redraw(object*) {}
// Every index gives opaque black, so qd_BoxcolorIndexForeColor still sets a defined colour under
// this default.
void default_boxcolor_index(long, t_jrgba* out) {
  if (out) *out = t_jrgba{0.0, 0.0, 0.0, 1.0};
}

}  // namespace

DrawServices& draw_services() {
  // Built on the first call, so static initialisers elsewhere can use it in whatever order they
  // run. Callers get a reference to this one table, so entries replaced in it affect later calls.
  static DrawServices s = service_defaults<DrawServices>();
  return s;
}

StyleServices& style_services() {
  static StyleServices s = service_defaults<StyleServices>();
  return s;
}

FontServices& font_services() {
  static FontServices s = service_defaults<FontServices>();
  return s;
}

MatrixServices& matrix_services() {
  static MatrixServices s = service_defaults<MatrixServices>();
  return s;
}

}  // namespace zub::gfx

namespace zub {

template <>
const gfx::StyleServices& service_defaults<gfx::StyleServices>() {
  // Designated initialisers must follow the member order of the struct.
  static const gfx::StyleServices s{
      .default_fontname = gfx::style_default_fontname_default,
      .default_fontsize = gfx::style_default_fontsize_default,
      .filldemo_initclass = gfx::style_filldemo_initclass_default,
      .box_premeasuretext = gfx::style_box_premeasuretext_default,
      .patcher_restyled = gfx::style_patcher_restyled_default,
      .patcher_boxes = gfx::style_patcher_boxes_default};
  return s;
}
template <>
gfx::StyleServices& service_table<gfx::StyleServices>() {
  return gfx::style_services();
}

template <>
const gfx::MatrixServices& service_defaults<gfx::MatrixServices>() {
  static const gfx::MatrixServices s{.kyv_init = gfx::default_kyv_init,
                                     .kyv_box_inner = gfx::default_kyv_box_inner};
  return s;
}
template <>
gfx::MatrixServices& service_table<gfx::MatrixServices>() {
  return gfx::matrix_services();
}

template <>
const gfx::FontServices& service_defaults<gfx::FontServices>() {
  static const gfx::FontServices s{
      .jwind_setrenderingengine = gfx::default_jwind_setrenderingengine,
      .jcolor_lookup = gfx::default_jcolor_lookup,
      .jbox_get_fontname = gfx::default_jbox_get_fontname,
      .jbox_get_fontsize = gfx::default_jbox_get_fontsize};
  return s;
}
template <>
gfx::FontServices& service_table<gfx::FontServices>() {
  return gfx::font_services();
}

template <>
const gfx::DrawServices& service_defaults<gfx::DrawServices>() {
  static const gfx::DrawServices s{.jbox_redraw = gfx::default_jbox_redraw,
                                   .boxcolor_index = gfx::default_boxcolor_index};
  return s;
}
template <>
gfx::DrawServices& service_table<gfx::DrawServices>() {
  return gfx::draw_services();
}

}  // namespace zub
