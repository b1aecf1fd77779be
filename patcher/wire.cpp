#include "patcher/wire.h"

#include "graphics/services.h"
#include "patcher/boxattr.h"
#include "patcher/internal.h"

namespace zub::patcher {

void wire() {
  // The font of a box is the box's own, whatever its object says.
  gfx::FontServices& fonts = gfx::font_services();
  fonts.jbox_get_fontname = [](object* box) -> symbol* {
    return is_box(box) ? jbox_get_fontname(reinterpret_cast<t_jbox*>(box))
                       : zub::service_defaults<gfx::FontServices>().jbox_get_fontname(box);
  };
  fonts.jbox_get_fontsize = [](object* box) -> double {
    return is_box(box) ? jbox_get_fontsize(reinterpret_cast<t_jbox*>(box))
                       : zub::service_defaults<gfx::FontServices>().jbox_get_fontsize(box);
  };
}

}  // namespace zub::patcher
