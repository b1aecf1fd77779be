#include "graphics/services.h"

#include "kernel/runtime/symbol.h"

namespace zub::gfx {

symbol* style_default_fontname_default() { return gensym("Arial"); }
double style_default_fontsize_default() { return 12.0; }
void style_package_subpaths_default(const char*, long* count, int16_t** paths) {
  if (count) *count = 0;
  if (paths) *paths = nullptr;
}
void style_filldemo_initclass_default() {}
void style_box_premeasuretext_default(object*) {}
void style_patcher_restyled_default(object*) {}
void style_patcher_boxes_default(object*, long* count, object*** boxes) {
  if (count) *count = 0;
  if (boxes) *boxes = nullptr;
}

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
