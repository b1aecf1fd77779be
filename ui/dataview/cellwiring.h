// The cell editors inside the data view component: each editor sits in a cell holder that the
// component knows as its editor, and that answers the editor's questions through the component
// and, for the client, through the data view it shows.
#pragma once

namespace zub::dataview {

// Registers the text cell (type 2) and the menu cell (type 5) with the data view component.
void install_cell_editors();

}  // namespace zub::dataview
