// The seams the drawing layer answers for the kernel: filled once at start-up.
#pragma once

namespace zub::gfx {

// Fills every kernel hook the drawing layer can answer (image files as surfaces), and its own
// hooks that the kernel answers (the matrix library's binding).
void wire();

}  // namespace zub::gfx
