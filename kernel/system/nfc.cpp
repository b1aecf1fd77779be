/*
 * Rewrites text in composed form by splitting each character into a working string, sorting its
 * combining marks, then joining characters back onto the last starter. The sorting pass keeps an
 * array of classes in step with the string, and the joining pass relies on both. Table look-ups
 * are binary searches, so the tables must stay sorted by the keys compared here.
 */
#include "kernel/system/nfc.h"

#include <algorithm>
#include <cstdint>

namespace zub {

namespace {

struct CombiningRange {
  char32_t first;
  char32_t last;
  uint8_t combining_class;
};

struct Decomposition {
  char32_t character;
  char32_t first;
  char32_t second;  // 0 for a one-character mapping
};

struct Composition {
  char32_t first;
  char32_t second;
  char32_t composite;
};

#include "kernel/system/nfc_tables.inc"

// Hangul syllables: leading consonant, vowel and optional trailing consonant.
constexpr char32_t S_BASE = 0xAC00, L_BASE = 0x1100, V_BASE = 0x1161, T_BASE = 0x11A7;
constexpr char32_t L_COUNT = 19, V_COUNT = 21, T_COUNT = 28;
constexpr char32_t N_COUNT = V_COUNT * T_COUNT;
constexpr char32_t S_COUNT = L_COUNT * N_COUNT;

// No character below U+0300 has a combining class or changes under composition.
constexpr char32_t FIRST_AFFECTED = 0x0300;

uint8_t combining_class(char32_t c) {
  if (c < FIRST_AFFECTED) return 0;
  // Finds the first range that starts after c; the one before it is the only candidate, which
  // holds only while ranges are sorted and do not overlap.
  auto it = std::upper_bound(std::begin(kCombiningRanges), std::end(kCombiningRanges), c,
                             [](char32_t v, const CombiningRange& r) { return v < r.first; });
  if (it == std::begin(kCombiningRanges)) return 0;
  --it;
  return c <= it->last ? it->combining_class : 0;
}

void decompose(char32_t c, std::u32string& out) {
  if (c >= S_BASE && c < S_BASE + S_COUNT) {
    // For U+D55C, s is 10588: 10588 / 588 = 18 gives U+1112, the remainder 4 / 28 = 0 gives
    // U+1161, and 10588 % 28 = 4 gives U+11AB.
    char32_t s = c - S_BASE;
    out.push_back(L_BASE + s / N_COUNT);
    out.push_back(V_BASE + (s % N_COUNT) / T_COUNT);
    if (s % T_COUNT) out.push_back(T_BASE + s % T_COUNT);
    return;
  }
  auto it = std::lower_bound(std::begin(kDecompositions), std::end(kDecompositions), c,
                             [](const Decomposition& d, char32_t v) { return d.character < v; });
  if (it != std::end(kDecompositions) && it->character == c) {
    // Either part may have a mapping of its own, so both are expanded until no entry is found.
    decompose(it->first, out);
    if (it->second) decompose(it->second, out);
    return;
  }
  out.push_back(c);
}

// The primary composite of the pair, or 0.
char32_t compose(char32_t a, char32_t b) {
  if (a >= L_BASE && a < L_BASE + L_COUNT && b >= V_BASE && b < V_BASE + V_COUNT)
    return S_BASE + ((a - L_BASE) * V_COUNT + (b - V_BASE)) * T_COUNT;
  // Only a syllable without a trailing consonant can take one, and T_BASE itself stands for none,
  // hence the strict comparison. U+D558 with U+11AB gives U+D55C.
  if (a >= S_BASE && a < S_BASE + S_COUNT && (a - S_BASE) % T_COUNT == 0 && b > T_BASE &&
      b < T_BASE + T_COUNT)
    return a + (b - T_BASE);
  auto it = std::lower_bound(std::begin(kCompositions), std::end(kCompositions), Composition{a, b, 0},
                             [](const Composition& x, const Composition& y) {
                               return x.first != y.first ? x.first < y.first : x.second < y.second;
                             });
  if (it != std::end(kCompositions) && it->first == a && it->second == b) return it->composite;
  return 0;
}

}  // namespace

std::u32string nfc(std::u32string_view text) {
  if (std::all_of(text.begin(), text.end(), [](char32_t c) { return c < FIRST_AFFECTED; }))
    return std::u32string(text);

  std::u32string d;
  d.reserve(text.size() + 8);
  for (char32_t c : text) decompose(c, d);

  // Canonical ordering: each run of combining marks sorted stably by combining class.
  std::basic_string<uint8_t> classes(d.size(), 0);
  for (size_t i = 0; i < d.size(); ++i) classes[i] = combining_class(d[i]);
  for (size_t i = 0; i < d.size();) {
    if (classes[i] == 0) {
      ++i;
      continue;
    }
    size_t end = i;
    while (end < d.size() && classes[end] != 0) ++end;
    if (end - i > 1) {
      std::u32string run = d.substr(i, end - i);
      // Marks of equal class must keep their order, since it carries meaning; a plain sort could
      // swap them.
      std::stable_sort(run.begin(), run.end(), [](char32_t x, char32_t y) {
        return combining_class(x) < combining_class(y);
      });
      for (size_t k = 0; k < run.size(); ++k) {
        d[i + k] = run[k];
        // The joining pass reads classes by index, so they have to move with their characters.
        classes[i + k] = combining_class(run[k]);
      }
    }
    i = end;
  }

  // Composition: each character joins the last starter unless something between blocks it
  // (a starter, or a mark of the same or a higher class).
  std::u32string out;
  out.reserve(d.size());
  size_t starter = std::u32string::npos;
  int last_class = -1;  // class of the last character kept after the starter; -1: none yet
  for (size_t i = 0; i < d.size(); ++i) {
    char32_t c = d[i];
    int cls = classes[i];
    if (starter != std::u32string::npos) {
      // Directly after the starter nothing blocks, so even another starter may join, as a Hangul
      // vowel does. After a kept mark of class 220, one of class 230 may still join, but a second
      // 220 or a starter may not.
      bool blocked = last_class != -1 && (last_class == 0 || last_class >= cls);
      if (!blocked) {
        if (char32_t composite = compose(out[starter], c)) {
          out[starter] = composite;
          // The joined character is not appended and last_class stays as it was, so the next one
          // is tried against the new composite.
          continue;
        }
      }
    }
    // Marks ahead of the first starter have nothing to join and are simply copied.
    if (cls == 0) {
      starter = out.size();
      last_class = -1;
    } else {
      last_class = cls;
    }
    out.push_back(c);
  }
  return out;
}

const char* nfc_unicode_version() { return kUnicodeVersion; }

}  // namespace zub
