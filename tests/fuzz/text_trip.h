// For the fuzz targets of message text: which atoms read back as themselves from their printed
// text, and whether an atom read back is the one printed. The forms that cannot make the trip are
// symbols that look hexadecimal, the empty symbol, symbols beginning with "$0", symbols holding
// white space other than blanks, very long names and floats that are not finite.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "kernel/runtime/atomtext.h"
#include "kernel/runtime/types.h"

namespace zub::fuzz {

// Whether the text holds white space other than blanks (tab, line ends, vertical tab, form feed).
inline bool has_other_space(const char* s) {
  for (; *s; ++s)
    if (*s >= '\t' && *s <= '\r') return true;
  return false;
}

// Whether the text reads as a hexadecimal number ("0x1f", "0x.8").
inline bool looks_hexadecimal(const char* s) {
  if (s[0] != '0' || s[1] != 'x') return false;
  int dots = 0;
  for (const char* c = s + 2; *c; ++c) {
    bool hex = (*c >= '0' && *c <= '9') || (*c >= 'a' && *c <= 'f') || (*c >= 'A' && *c <= 'F');
    if (*c == '.')
      ++dots;
    else if (!hex)
      return false;
  }
  return dots <= 1 && (dots == 1 || s[2]);
}

// Whether the atom reads back as itself from its printed text.
inline bool survives(const atom& a) {
  switch (a.type) {
    case ATYPE_FLOAT:
      return std::isfinite(a.value.w_float);
    case ATYPE_SYMBOL: {
      const char* n = a.value.w_sym->name;
      return n[0] && std::strlen(n) < 16000 && !(n[0] == '$' && n[1] == '0') &&
             !has_other_space(n) && !looks_hexadecimal(n);
    }
    case ATYPE_DOLLSYM: {
      const char* n = a.value.w_sym->name;
      return std::strlen(n) < 16000 && !std::strchr(n, ' ') && !has_other_space(n);
    }
    default:
      return true;
  }
}

// Whether an atom read back from text is the one printed: numbers and names by value, floats by
// what they print as (printing corrects float noise), separators by type.
inline bool same(const atom& a, const atom& b) {
  if (a.type != b.type) return false;
  switch (a.type) {
    case ATYPE_LONG:
    case ATYPE_DOLLAR:
      return a.value.w_long == b.value.w_long;
    case ATYPE_FLOAT: {
      std::string ta, tb;
      zub::atom_token(ta, a);
      zub::atom_token(tb, b);
      if (ta == tb) return true;
      // Printing rounds away single-precision noise, and the rounded text does not always print
      // back the same way (2099.1099 prints 2099.11, which reads as 2099.110107 and prints so):
      // the value must stay within that rounding.
      const double x = a.value.w_float, y = b.value.w_float;
      return std::fabs(x - y) <= 1e-5 * std::max(1.0, std::fabs(x));
    }
    case ATYPE_SYMBOL:
    case ATYPE_DOLLSYM:
      return a.value.w_sym == b.value.w_sym;
    default:
      return true;
  }
}

}  // namespace zub::fuzz
