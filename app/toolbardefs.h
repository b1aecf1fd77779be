// The patcher toolbars' view of the interface files' toolbar records.
#pragma once

namespace zub::menus {

// Fills the toolbars' seam (ui/toolbars/toolbarservices.h) with the toolbar, command, menu and
// control records of the interface files.
void toolbardefs_wire();

}  // namespace zub::menus
