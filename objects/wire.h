// The seams the built-in objects answer for the kernel: filled once at start-up.
#pragma once

namespace zub::objects {

// Fills every kernel hook the built-in objects can answer that no class of theirs fills when it
// is made: the MIDI manager's start-up, shutdown and packet ring.
void wire();

}  // namespace zub::objects
