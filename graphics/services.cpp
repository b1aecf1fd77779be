#include "graphics/services.h"

namespace zub::gfx {

namespace {

void default_fillspec_fromdictionary(dictionary*, _fillspec* fs) {
  if (!fs) return;
  fs->is_gradient = 0;
  fs->uses_points = 0;
  fs->color = fs->color1 = fs->color2 = t_jrgba{0.0, 0.0, 0.0, 1.0};
}

}  // namespace

StyleServices& style_services() {
  static StyleServices s{.fillspec_fromdictionary = default_fillspec_fromdictionary};
  return s;
}

FontServices& font_services() {
  static FontServices s{};
  return s;
}

MatrixServices& matrix_services() {
  static MatrixServices s{};
  return s;
}

}  // namespace zub::gfx
