// The seams the patcher model answers for the libraries below it (the kernel and the drawing
// layer) that no class of its own fills when it is made: filled by jpatcher_api_init.
#pragma once

namespace zub::patcher {

// Fills the drawing layer's questions about boxes (their font).
void wire();

}  // namespace zub::patcher
