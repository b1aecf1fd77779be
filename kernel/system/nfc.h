// Canonical composition (Unicode normalization form C): canonical decomposition, canonical
// ordering of combining marks, then composition of primary composites, with the Hangul
// syllables by arithmetic. The tables come from the Unicode data in third_party/unicode
// (scripts/gen-nfc-tables).
#pragma once

#include <string>
#include <string_view>

namespace zub {

// The text in form C. Code points that are not characters (surrogates, values past U+10FFFF)
// pass through unchanged.
std::u32string nfc(std::u32string_view text);

// The Unicode version of the tables, such as "15.0.0".
const char* nfc_unicode_version();

}  // namespace zub
