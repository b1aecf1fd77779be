// A plain box class for the patcher benchmarks: two inlets, two outlets, made from its box
// dictionary, ignoring every message.
#pragma once

namespace zub::bench {

// Starts the patcher classes and registers the box class `name` in the "box" name space once
// (the box flags go to jbox_initclass; JBOX_COLOR gives it the colour attributes).
void register_benchbox(const char* name, long box_flags);

}  // namespace zub::bench
