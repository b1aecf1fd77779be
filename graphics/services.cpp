#include "graphics/services.h"

namespace zub::gfx {

namespace {

void default_fillspec_fromdictionary(dictionary*, _fillspec* fs) {
  if (!fs) return;
  fs->is_gradient = 0;
  fs->uses_points = 0;
  fs->color = fs->color1 = fs->color2 = t_jrgba{0.0, 0.0, 0.0, 1.0};
}

long default_kyv_init() { return 0; }
object* default_kyv_box_inner(object*) { return nullptr; }

}  // namespace

StyleServices& style_services() {
  static StyleServices s = service_defaults<StyleServices>();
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
  static const gfx::StyleServices s{
      .fillspec_fromdictionary = gfx::default_fillspec_fromdictionary};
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

}  // namespace zub
