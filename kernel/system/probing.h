// Removal from the kernel's open-addressed tables (linear probing, a power-of-two slot count,
// no tombstones): once a slot is emptied, the later entries of its run move back into the hole
// unless their home slot lies cyclically in (hole, their place], so every key stays reachable
// from its home and no mark of a removed key lengthens later searches.
#pragma once

#include <cstddef>

namespace zub {

// Closes the hole at `i` (already empty) in a table of `mask` + 1 slots. `empty(j)` tells a free
// slot, `home(j)` the home slot of the entry at j, and `move(from, to)` moves the entry at `from`
// into the empty slot `to`, leaving `from` empty.
template <class Empty, class Home, class Move>
inline void probe_close_hole(size_t i, size_t mask, Empty empty, Home home, Move move) {
  for (size_t j = (i + 1) & mask; !empty(j); j = (j + 1) & mask) {
    const size_t h = home(j);
    const bool stays = i < j ? (h > i && h <= j) : (h > i || h <= j);
    if (stays) continue;
    move(j, i);
    i = j;
  }
}

}  // namespace zub
