// Joins the attribute inspector to the shell: its class row, the program's preferences, the
// object defaults, the named colours, the system font, the reveal of objects, the window
// activation lock, the quick-reference boxes and the program object's "showdoc".
#pragma once

namespace zub {

void inspector_wire();

}  // namespace zub
