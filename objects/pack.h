// `pack` (alias `list`) builds a list from values that arrive at separate inlets, each slot
// keeping the type its argument gave it; `unpack` splits a list into typed outlets, right to
// left.
#pragma once

void pack_initclass();
void unpack_initclass();
