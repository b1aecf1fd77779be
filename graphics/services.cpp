#include "graphics/services.h"

namespace zub::gfx {

StyleServices& style_services() {
  static StyleServices s{};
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
