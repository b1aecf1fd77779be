// Moving and sizing boxes: the aspect-ratio rule that sizes with a kept ratio follow.
#pragma once

#include "graphics/types.h"

namespace zub::ui {

// Adjusts the four edges of a box sized by the handle `mode` (0 top-left ... 7 left, clockwise)
// so that the start rectangle's width-to-height ratio holds: the side handles make the other
// dimension follow, the corners let the dimension that leads decide. A start rectangle without
// width or height has no ratio and leaves the edges as they are.
void constrainAspectRatio(long mode, double& left, double& top, double& right, double& bottom,
                          const t_rect& start);

}  // namespace zub::ui
