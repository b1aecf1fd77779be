// The inspector window's and the sidebars' controller ("inspectorcontroller", nobox).
#include "ui/inspector/jinspector.h"

namespace zub::inspector {

namespace {
bool g_controller_showheader = false;
}

bool jinspector_showheader() { return g_controller_showheader; }
void jinspector_setshowheader(bool on) { g_controller_showheader = on; }
void jinspector_forcecheck(object*, symbol*, long, atom*) {}
void inspectorcontroller_initclass() {}

}  // namespace zub::inspector
