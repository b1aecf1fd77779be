// The cell editors inside the data view component: each editor sits in a cell holder that the
// component knows as its editor, and that answers the editor's questions through the component
// and, for the client, through the data view it shows.
#pragma once

namespace zub::dataview {

// Registers the check box (type 1), text (2), slider (3), colour (4) and menu (5) cells with the
// data view component.
void install_cell_editors();

}  // namespace zub::dataview
