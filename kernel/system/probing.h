// Removal from the kernel's open-addressed tables (linear probing, a power-of-two slot count,
// no tombstones): once a slot is emptied, the later entries of its run move back into the hole
// unless their home slot lies cyclically in (hole, their place], so every key stays reachable
// from its home and no mark of a removed key lengthens later searches.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <new>
#include <vector>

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

// Pointers to small values (V{} meaning none) in one flat array of pairs, at most two thirds
// full: a look-up among many thousand keys reads one cache line where a node-based map reads a
// bucket and then its chain, and an absent key costs a probe or two. The maps that follow every
// box of a large patcher (its ids, the registry's names by object, the incoming cords) hold
// tens of thousands of keys for as long as it is open, in up to three slots per key where a
// half-full array would take four.
//
// Null keys are never stored.
template <class V>
class PointerMap {
 public:
  V find(const void* key) const {
    if (slots_.empty() || !key) return V{};
    for (size_t i = home(key);; i = (i + 1) & mask()) {
      if (slots_[i].key == key) return slots_[i].value;
      if (!slots_[i].key) return V{};
    }
  }
  // The value of a non-null `key`, made V{} when missing (`fresh` tells which). Valid until the
  // next change.
  V& at(const void* key, bool* fresh = nullptr) {
    if (over_load(used_ + 1, slots_.size())) grow();
    size_t i = home(key);
    for (; slots_[i].key && slots_[i].key != key; i = (i + 1) & mask()) {
    }
    const bool made = !slots_[i].key;
    if (made) {
      slots_[i] = {key, V{}};
      ++used_;
    }
    if (fresh) *fresh = made;
    return slots_[i].value;
  }
  // Removes `key`; false when it was not there. A large map left at most an eighth full (a large
  // patcher closed) moves into an array of a third of its load or more, and gives the rest of
  // its memory back.
  bool erase(const void* key) {
    if (slots_.empty() || !key) return false;
    size_t i = home(key);
    for (; slots_[i].key != key; i = (i + 1) & mask())
      if (!slots_[i].key) return false;
    slots_[i] = {};
    --used_;
    probe_close_hole(
        i, mask(), [&](size_t j) { return !slots_[j].key; },
        [&](size_t j) { return home(slots_[j].key); },
        [&](size_t from, size_t to) {
          slots_[to] = slots_[from];
          slots_[from] = {};
        });
    if (slots_.size() >= kShrinkFrom && used_ * 8 < slots_.size()) shrink();
    return true;
  }
  size_t size() const { return used_; }
  // The slots of the array (0 before the first key): what the map holds in memory.
  size_t slot_count() const { return slots_.size(); }
  // Asks for the slot a look-up of `key` starts at, for a caller about to look up several keys
  // in a row whose fetches should overlap. Reads nothing.
  void prefetch(const void* key) const {
    if (!slots_.empty() && key) __builtin_prefetch(&slots_[home(key)]);
  }
  // Room for `keys` keys in all, so that filling the map up to them moves nothing: a map filled
  // one key at a time otherwise rebuilds itself at every doubling on the way. A hint: when the
  // memory cannot be had the map stays as it is and grows as it goes.
  void reserve(size_t keys) {
    if (keys > (SIZE_MAX / sizeof(Slot)) / 4 || !over_load(keys, slots_.size())) return;
    size_t want = slots_.empty() ? 16 : slots_.size();
    while (over_load(keys, want)) want *= 2;
    std::vector<Slot> old;
    try {
      old.swap(slots_);
      slots_.assign(want, Slot{});
    } catch (const std::bad_alloc&) {
      slots_.swap(old);
      return;
    }
    sized();
    used_ = 0;
    for (const Slot& s : old)
      if (s.key) at(s.key) = s.value;
  }

 private:
  struct Slot {
    const void* key = nullptr;
    V value{};
  };
  // More than two thirds of `slots` would hold keys (an empty slot always ends a probe).
  static bool over_load(size_t keys, size_t slots) { return keys * 3 > slots * 2; }
  size_t mask() const { return slots_.size() - 1; }
  // Fibonacci hashing: the top bits of the address times the golden ratio. Bits from the middle
  // of the product put objects of one size (a fixed stride apart, in blocks at scattered places)
  // into neighbouring slots, block after block, and linear probing then walks long runs: four
  // to twelve slots per new key among the ten thousand boxes of a document (as the blocks fall),
  // where two or three do here.
  size_t home(const void* key) const {
    uint64_t h = uint64_t(reinterpret_cast<uintptr_t>(key)) * 0x9E3779B97F4A7C15ull;
    return size_t(h >> shift_);
  }
  // After the array is given its new size (a power of two, at least 16): the bits home() keeps.
  void sized() { shift_ = unsigned(std::countl_zero(uint64_t(mask()))); }
  void grow() {
    // The new array is had before the old one is let go: when memory runs out the map keeps
    // every key and the caller gets the exception.
    std::vector<Slot> fresh(slots_.empty() ? 16 : slots_.size() * 2, Slot{});
    std::vector<Slot> old = std::move(slots_);
    slots_ = std::move(fresh);
    sized();
    used_ = 0;
    for (const Slot& s : old)
      if (s.key) at(s.key) = s.value;
  }
  // Maps of fewer slots never shrink: their memory is small, and a map that empties and fills
  // again (a paste, undone and pasted again) keeps its room.
  static constexpr size_t kShrinkFrom = 1024;
  void shrink() {
    size_t want = 16;
    while (used_ * 3 > want) want *= 2;
    std::vector<Slot> old;
    try {
      old.swap(slots_);
      slots_.assign(want, Slot{});
    } catch (const std::bad_alloc&) {
      slots_.swap(old);  // no memory for the smaller array: the map stays as it is
      return;
    }
    sized();
    used_ = 0;
    for (const Slot& s : old)
      if (s.key) at(s.key) = s.value;
  }
  std::vector<Slot> slots_;
  size_t used_ = 0;
  unsigned shift_ = 64;  // 64 - log2 of the slots while there are any
};

}  // namespace zub
