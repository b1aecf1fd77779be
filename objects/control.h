// Three small control boxes: `gate` passes what its right inlet receives to one of its outlets,
// or to none; `grab` sends a message to another object and catches that object's reply in its
// own outlets; `int` (alias `i`) keeps one integer.
#pragma once

void gate_initclass();
void grab_initclass();
void integer_initclass();
