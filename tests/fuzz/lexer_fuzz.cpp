// Message text from outside: both lexers read any bytes without reading past the text, always
// advance, and hand out well-formed atoms; text printed from the atoms of the current lexer reads
// back as the same atoms (floats within their printed rounding), except for the forms that cannot survive
// the trip: symbols that look hexadecimal, the empty symbol, symbols beginning with "$0",
// symbols holding white space other than blanks, and floats that are not finite.
//
// The first byte chooses the lexer flags (low two bits); the rest is the text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "kernel/runtime/atomtext.h"
#include "kernel/runtime/symbol.h"
#include "kernel/system/sysmem.h"
#include "kernel/services.h"
#include "tests/fuzz/text_trip.h"

namespace {

using zub::fuzz::same;
using zub::fuzz::survives;

std::vector<char>& token() {
  static std::vector<char> t(ATOMTEXT_TOKEN_SIZE);
  return t;
}

enum class Which { current, old };

std::vector<atom> lex(const std::string& text, int32_t flags, Which which) {
  std::string copy = text;
  char* p = copy.data();
  const int32_t length = int32_t(copy.size());
  int32_t pos = 0;
  std::vector<atom> out;
  for (;;) {
    atom a{};
    const int32_t before = pos;
    int32_t got = which == Which::old
                      ? readatom_old(token().data(), &p, &pos, length, &a)
                      : readatom_new_flags(token().data(), &p, &pos, length, &a, flags);
    if (pos < before || pos > length) abort();
    if (!got) break;
    if (pos == before) abort();  // every atom uses up text
    if (std::strlen(token().data()) > size_t(ATOMTEXT_TOKEN_MAX)) abort();
    switch (a.type) {
      case ATYPE_LONG:
      case ATYPE_FLOAT:
      case ATYPE_SEMICOLON:
      case ATYPE_COMMA:
        break;
      case ATYPE_DOLLAR:
        if (a.value.w_long < 0 || a.value.w_long > 9) abort();
        break;
      case ATYPE_SYMBOL:
      case ATYPE_DOLLSYM:
        if (!a.value.w_sym) abort();
        break;
      default:
        abort();
    }
    if ((flags & LEXFLAG_SEMI_ORDINARY) && which == Which::current && a.type == ATYPE_SEMICOLON)
      abort();
    if ((flags & LEXFLAG_COMMA_ORDINARY) && which == Which::current && a.type == ATYPE_COMMA)
      abort();
    out.push_back(a);
  }
  return out;
}

std::string print(const std::vector<atom>& atoms, int32_t flags) {
  std::string out;
  zub::AtomPrinter printer(out, flags);
  printer.put(atoms.data(), atoms.size());
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  zub::app_services().poststring = [](object*, int, int, const char*) {};
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0 || size > 200000) return 0;
  const int32_t flags = data[0] & 3;
  const std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);

  lex(text, flags, Which::old);
  std::vector<atom> atoms = lex(text, flags, Which::current);

  // The short and configurable forms of whatever was read.
  // Plain text is at most a few times longer than its source ("-." gives "0.000000 ").
  std::string plain(text.size() * 8 + 64, '\0');
  if (atoms_totext(plain.data(), int32_t(atoms.size()), atoms.data()) >= long(plain.size()))
    abort();
  for (const atom& a : atoms) {
    atom_string(&a);
    char buf[256] = "";
    zub::appendatom_bounded(&a, buf, sizeof buf);
  }
  long gsize = 0;
  char* gtext = nullptr;
  if (atom_gettext(int32_t(atoms.size()), atoms.data(), &gsize, &gtext, data[0] >> 1) != ERR_NONE)
    abort();
  if (gtext) sysmem_freeptr(gtext);

  // Print, read back, compare.
  std::vector<atom> kept;
  for (const atom& a : atoms)
    if (survives(a)) kept.push_back(a);
  const std::string printed = print(kept, flags);
  std::vector<atom> back = lex(printed, flags, Which::current);
  if (back.size() != kept.size()) abort();
  for (size_t i = 0; i < kept.size(); ++i)
    if (!same(kept[i], back[i])) abort();
  // A second trip reads the same atoms again (floats within their printed rounding).
  std::vector<atom> twice = lex(print(back, flags), flags, Which::current);
  if (twice.size() != back.size()) abort();
  for (size_t i = 0; i < back.size(); ++i)
    if (!same(back[i], twice[i])) abort();
  return 0;
}
