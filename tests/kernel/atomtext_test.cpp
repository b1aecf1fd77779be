// The text form of atoms: both lexers and their flags, escaping and quoting of symbols, printed
// floats with their noise correction, the one-atom short forms, configurable text, and the
// round trip from atoms to text and back.
#include "kernel/runtime/atomtext.h"

#include <gtest/gtest.h>

#include <charconv>
#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "kernel/runtime/atom.h"
#include "kernel/runtime/callunit.h"
#include "kernel/runtime/class.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/symbol.h"
#include "kernel/system/sysmem.h"
#include "tests/support/atoms.h"

namespace {

using zub::test::adollsym;
using zub::test::atyped;
using zub::test::describe;

enum class Lexer { current, old };

// Reads the whole text; `length` defaults to the string's size (zero bytes included).
std::vector<atom> lex_atoms(const std::string& text, int32_t flags = 0,
                            Lexer which = Lexer::current) {
  std::vector<char> token(ATOMTEXT_TOKEN_SIZE);
  std::string copy = text;
  char* p = copy.data();
  int32_t pos = 0;
  std::vector<atom> out;
  atom a{};
  for (;;) {
    int32_t got = which == Lexer::old
                      ? readatom_old(token.data(), &p, &pos, int32_t(copy.size()), &a)
                      : readatom_new_flags(token.data(), &p, &pos, int32_t(copy.size()), &a, flags);
    if (!got) break;
    out.push_back(a);
    if (out.size() > 100000) break;
  }
  EXPECT_EQ(pos, int32_t(copy.size())) << "position after " << text;
  return out;
}

std::vector<std::string> lex(const std::string& text, int32_t flags = 0,
                             Lexer which = Lexer::current) {
  std::vector<std::string> out;
  for (const atom& a : lex_atoms(text, flags, which)) out.push_back(describe(a));
  return out;
}

using V = std::vector<std::string>;

// Short names for the table rows.
using namespace zub::test::shorthand;
using zub::test::asym;

std::string print(const std::vector<atom>& atoms, int32_t flags = 0) {
  std::string out;
  zub::AtomPrinter printer(out, flags);
  printer.put(atoms.data(), atoms.size());
  return out;
}

struct LexCase {
  const char* text;
  int32_t flags;
  V atoms;
};

TEST(Lexer, CurrentLexerTokens) {
  const LexCase cases[] = {
      {"set 1 2, bang; zub hello",
       0,
       {"s:set", "i:1", "i:2", ",", "s:bang", ";", "s:zub", "s:hello"}},
      {"set 1 2, bang; zub hello", 3, {"s:set", "i:1", "s:2,", "s:bang;", "s:zub", "s:hello"}},
      {"a,b;c", 1, {"s:a,b", ";", "s:c"}},
      {"a,b;c", 2, {"s:a", ",", "s:b;c"}},
      {";;,", 0, {";", ";", ","}},
      // Quotes and escapes.
      {"\"a b\"", 0, {"s:a b"}},
      {"a\\ b", 0, {"s:a b"}},
      {"\"\"", 0, {"s:"}},
      {"\"1\"", 0, {"s:1"}},
      {"\"a;b, c\" d", 0, {"s:a;b, c", "s:d"}},
      {"ab\"c d\"e f", 0, {"s:abc de", "s:f"}},
      {"a\\;b a\\,b a\\\"b a\\\\b", 0, {"s:a;b", "s:a,b", "s:a\"b", "s:a\\b"}},
      {"\\1 \\-5", 0, {"i:1", "i:-5"}},  // only quotes make a number a symbol
      {"\"a b", 0, {"s:a b"}},           // a quote left open still keeps the blank
      {"a\\", 0, {"s:a"}},               // a backslash at the end escapes nothing
      // Dollars.
      {"$1 $0 $1-x $10 $12 \\$1", 0, {"$1", "$0", "$s:1-x", "$s:10", "s:$12", "s:$1"}},
      {"$ $x \"$1\" $9a", 0, {"s:$", "s:$x", "s:$1", "$s:9a"}},
      // Numbers against symbols.
      {"-5 - +5 0x10 0x1F 0X10 -0x10 0x",
       0,
       {"i:-5", "s:-", "s:+5", "i:16", "i:31", "s:0X10", "s:-0x10", "s:0x"}},
      {"1. .5 -.5 . 1.2.3 1e3 1e5 0x1.8 -.",
       0,
       {"f:1", "f:0.5", "f:-0.5", "s:.", "s:1.2.3", "s:1e3", "s:1e5", "f:1.5", "f:0"}},
      {"99999999999 -99999999999 0xFFFFFFFF 0x123456789",
       0,
       {"i:2147483647", "i:-2147483648", "i:-1", "i:-1"}},
      // White space is the C locale's, below 0x80 only.
      {" \t\r\n\v\f a \n", 0, {"s:a"}},
      {"\xA0x \x85y", 0, {"s:\xA0x", "s:\x85y"}},
  };
  for (const LexCase& c : cases) EXPECT_EQ(lex(c.text, c.flags), c.atoms) << c.text;
}

// Words read again and again are the symbols gensym gives for them each time, words in the
// form of the symbol context included, whose symbol follows the context in use.
TEST(Lexer, WordsReadAgainAreTheSymbolsOfTheirNames) {
  const int32_t was_inuse = utils_usecontext(0);
  const int32_t was_number = utils_getcontextnumber();
  for (int round = 0; round < 3; ++round) {
    for (const char* text : {"zb.node 17 2.5 x", "---x zb.node", "\"\" a ab ba b"}) {
      for (const atom& a : lex_atoms(text, 3)) {
        if (a.type != ATYPE_SYMBOL) continue;
        EXPECT_EQ(a.value.w_sym, gensym(a.value.w_sym->name)) << text;
      }
    }
    std::vector<atom> dashed = lex_atoms("---x");
    ASSERT_EQ(dashed.size(), 1u);
    EXPECT_EQ(dashed[0].value.w_sym, gensym("---x")) << round;
    if (round == 0) {
      EXPECT_STREQ(dashed[0].value.w_sym->name, "---x");
    } else if (round == 1) {
      EXPECT_STREQ(dashed[0].value.w_sym->name, "012x");
    }
    // The next round reads with the context in use, then with another number.
    utils_usecontext(1);
    utils_setcontext(round == 0 ? 12 : 34);
  }
  utils_usecontext(was_inuse);
  utils_setcontext(was_number);
}

TEST(Lexer, OldLexerTokens) {
  const LexCase cases[] = {
      {"set 1 2, bang; zub hello",
       0,
       {"s:set", "i:1", "i:2", ",", "s:bang", ";", "s:zub", "s:hello"}},
      {"\"abc\"", 0, {"s:\"abc\""}},
      {"\"12\" 12", 0, {"s:\"12\"", "i:12"}},
      {"\"a b\"", 0, {"s:a b"}},
      {"\"a;b\"", 0, {"s:a", ";", "s:b"}},
      {"x\"ab\"y", 0, {"s:x\"ab\"y"}},
      {"\";", 0, {"s: ", ";"}},
      {"a\\;b $1 $1-x 0x10 1.", 0, {"s:a;b", "$1", "$s:1-x", "i:16", "f:1"}},
  };
  for (const LexCase& c : cases) EXPECT_EQ(lex(c.text, 0, Lexer::old), c.atoms) << c.text;
}

TEST(Lexer, SwitchSelectsTheOldLexerForEveryReader) {
  std::vector<char> token(ATOMTEXT_TOKEN_SIZE);
  auto first = [&](const char* text, int32_t flags) {
    char* p = const_cast<char*>(text);
    int32_t pos = 0;
    atom a{};
    EXPECT_EQ(readatom_flags(token.data(), &p, &pos, int32_t(std::strlen(text)), &a, flags), 1);
    return describe(a);
  };
  EXPECT_EQ(first("\"abc\"", 0), "s:abc");
  EXPECT_EQ(cmdlex_setoldreadatom(1), 0);
  EXPECT_EQ(first("\"abc\"", 0), "s:\"abc\"");
  EXPECT_EQ(first(";x", 3), ";");  // the old lexer ignores the flags
  EXPECT_EQ(cmdlex_setoldreadatom(0), 1);
  EXPECT_EQ(first(";x", 3), "s:;x");
}

TEST(Lexer, EndOfTextAndPositions) {
  std::vector<char> token(ATOMTEXT_TOKEN_SIZE);
  char text[] = "  ab  ";
  char* p = text;
  int32_t pos = 0;
  atom a{};
  ASSERT_EQ(readatom(token.data(), &p, &pos, 6, &a), 1);
  EXPECT_EQ(pos, 4);
  EXPECT_STREQ(token.data(), "ab");
  EXPECT_EQ(readatom(token.data(), &p, &pos, 6, &a), 0);
  EXPECT_EQ(pos, 6);
  EXPECT_EQ(readatom(token.data(), &p, &pos, 6, &a), 0);
  // The length bounds the text; a zero byte (a counted terminator) ends it too.
  EXPECT_EQ(lex(std::string("ab cd", 4)), (V{"s:ab", "s:c"}));
  EXPECT_EQ(lex_atoms(std::string("a b\0", 4)).size(), 2u);
  // Null arguments read nothing.
  EXPECT_EQ(readatom(token.data(), nullptr, &pos, 6, &a), 0);
  EXPECT_EQ(readatom(token.data(), &p, nullptr, 6, &a), 0);
  char* null_text = nullptr;
  EXPECT_EQ(readatom(token.data(), &null_text, &pos, 6, &a), 0);
}

TEST(Lexer, LongTokensNeverOverrunTheBuffer) {
  const std::string big(40000, 'k');
  // Outside quotes the limit ends the token and the rest is the next one.
  auto plain = lex_atoms(big + " z");
  ASSERT_EQ(plain.size(), 3u);
  EXPECT_EQ(std::strlen(plain[0].value.w_sym->name), size_t(ATOMTEXT_TOKEN_MAX));
  EXPECT_EQ(std::strlen(plain[1].value.w_sym->name), 40000u - ATOMTEXT_TOKEN_MAX);
  // Inside quotes the token keeps its first characters and the quote still closes it.
  auto quoted = lex_atoms("\"" + big + " x\" z");
  ASSERT_EQ(quoted.size(), 2u);
  EXPECT_EQ(std::strlen(quoted[0].value.w_sym->name), size_t(ATOMTEXT_TOKEN_MAX));
  EXPECT_EQ(describe(quoted[1]), "s:z");
  // A plain run up to one short of the limit, then a quoted part: the limit cuts inside it.
  auto joined = lex_atoms(std::string(size_t(ATOMTEXT_TOKEN_MAX) - 1, 'k') + "\"a b\" z");
  ASSERT_EQ(joined.size(), 2u);
  EXPECT_EQ(std::string(joined[0].value.w_sym->name),
            std::string(size_t(ATOMTEXT_TOKEN_MAX) - 1, 'k') + "a");
  EXPECT_EQ(describe(joined[1]), "s:z");
  auto escaped = lex_atoms(std::string(2 * 40000, '\\'));
  ASSERT_EQ(escaped.size(), 2u);
  EXPECT_EQ(std::strlen(escaped[0].value.w_sym->name), size_t(ATOMTEXT_TOKEN_MAX));
  // The old lexer ends quoted tokens at the limit too; the rest reads as unquoted text.
  auto old = lex_atoms("\"" + big + " x\"", 0, Lexer::old);
  ASSERT_EQ(old.size(), 3u);
  EXPECT_EQ(std::strlen(old[0].value.w_sym->name), size_t(ATOMTEXT_TOKEN_MAX));
}

// Reading many atoms a call reads exactly what reading one a call does: the same atoms, the
// same end position, whatever room each call is given and wherever the room runs out.
TEST(Lexer, ManyAtomsACallReadAsOneACall) {
  const char alphabet[] = "ab x0123456789.-$;,\"\\ \t\n#";
  uint32_t seed = 12345;
  auto next = [&seed] {
    seed = seed * 1664525u + 1013904223u;
    return seed >> 8;
  };
  std::vector<char> token(ATOMTEXT_TOKEN_SIZE);
  std::vector<std::string> texts = {"", "   ", "zb.node 1 2.5 x", "a\\", "\"open", "$1 $0 $1-x"};
  for (int i = 0; i < 3000; ++i) {
    std::string t;
    for (uint32_t n = next() % 24; n > 0; --n) t += alphabet[next() % (sizeof alphabet - 1)];
    texts.push_back(t);
  }
  for (const std::string& text : texts) {
    for (int32_t flags = 0; flags < 4; ++flags) {
      SCOPED_TRACE("flags " + std::to_string(flags) + ": [" + text + "]");
      const std::vector<atom> want = lex_atoms(text, flags);
      for (int32_t room : {1, 3, 64}) {
        std::string copy = text;
        char* p = copy.data();
        int32_t pos = 0;
        std::vector<atom> got;
        std::vector<atom> step(static_cast<size_t>(room));
        for (;;) {
          const int32_t n = zub::readatoms_flags(token.data(), &p, &pos, int32_t(copy.size()),
                                                 step.data(), room, flags);
          ASSERT_GE(n, 0);
          ASSERT_LE(n, room);
          got.insert(got.end(), step.begin(), step.begin() + n);
          if (n < room) break;
        }
        EXPECT_EQ(pos, int32_t(copy.size()));
        ASSERT_EQ(got.size(), want.size()) << "room " << room;
        for (size_t k = 0; k < got.size(); ++k) {
          EXPECT_EQ(describe(got[k]), describe(want[k]));
          EXPECT_EQ(got[k].type, want[k].type);
          // Names fill the word; numbers and separators its first half (the rest is no value).
          const bool name = got[k].type == ATYPE_SYMBOL || got[k].type == ATYPE_DOLLSYM;
          const size_t bytes = name ? sizeof(atom_word) : sizeof(int32_t);
          EXPECT_EQ(std::memcmp(&got[k].value, &want[k].value, bytes), 0);
        }
      }
    }
  }
  // The old lexer, while it is on, reads them the same way too.
  const int32_t was = cmdlex_setoldreadatom(1);
  const std::string old_text = "\"a b\" c;d, \"e\"";
  const std::vector<atom> want = lex_atoms(old_text, 0, Lexer::old);
  std::string copy = old_text;
  char* p = copy.data();
  int32_t pos = 0;
  std::vector<atom> got(16);
  const int32_t n =
      zub::readatoms_flags(token.data(), &p, &pos, int32_t(copy.size()), got.data(), 16, 3);
  cmdlex_setoldreadatom(was);
  ASSERT_EQ(size_t(n), want.size());
  for (size_t k = 0; k < want.size(); ++k) EXPECT_EQ(describe(got[k]), describe(want[k]));
}

// A decimal token reads as the float the standard conversion gives for it, to the bit: short
// ones, long ones, negative zero and those whose nearest float lies between two decimals.
TEST(Lexer, DecimalsReadAsTheNearestFloat) {
  std::vector<std::string> tokens = {"0.1",      "-0.0",     "0.",         ".5",       "-.5",
                                     "5.",       "9999999.", "999999.9",   "1234567.", "0.3333333",
                                     ".0000001", "16777.217", "16777217.", "0.00000001",
                                     "3.4028235", "000000.5", "0000000.5", "2.5",      "-123.25"};
  uint32_t seed = 99;
  auto next = [&seed] {
    seed = seed * 1664525u + 1013904223u;
    return seed >> 8;
  };
  for (int i = 0; i < 20000; ++i) {
    std::string t = next() % 4 == 0 ? "-" : "";
    const uint32_t digits = 1 + next() % 9;
    const uint32_t point = next() % (digits + 1);
    for (uint32_t d = 0; d < digits; ++d) {
      if (d == point) t += '.';
      t += char('0' + next() % 10);
    }
    if (point == digits) t += '.';
    tokens.push_back(t);
  }
  for (const std::string& t : tokens) {
    const std::vector<atom> read = lex_atoms(t);
    ASSERT_EQ(read.size(), 1u) << t;
    ASSERT_EQ(read[0].type, ATYPE_FLOAT) << t;
    float want = 0;
    auto r = std::from_chars(t.data(), t.data() + t.size(), want);
    ASSERT_EQ(r.ptr, t.data() + t.size()) << t;
    const float got = float(read[0].value.w_float);
    uint32_t got_bits, want_bits;
    std::memcpy(&got_bits, &got, 4);
    std::memcpy(&want_bits, &want, 4);
    EXPECT_EQ(got_bits, want_bits) << t;
  }
}

TEST(TextToAtoms, ReadsAWholeString) {
  atom atoms[8];
  int16_t count = -1;
  text_toatoms("a 1 2.5; $1", &count, atoms);
  ASSERT_EQ(count, 5);
  EXPECT_EQ(describe(atoms[2]), "f:2.5");
  EXPECT_EQ(describe(atoms[3]), ";");
  EXPECT_EQ(describe(atoms[4]), "$1");
  textToAtoms("", &count, atoms);
  EXPECT_EQ(count, 0);
  textToAtoms(nullptr, &count, atoms);
  EXPECT_EQ(count, 0);
}

TEST(Escaping, SlashUnslashAndRequote) {
  char out[ATOMTEXT_TOKEN_SIZE];
  struct Case {
    const char* name;
    int32_t flags;
    int32_t result;
    const char* escaped;
  };
  const Case cases[] = {
      {"plain", 0, 0, ""},
      {"", 0, 0, ""},
      {"a;b", 0, 1, "a\\;b"},
      {"a;b", 2, 0, ""},
      {"a,b", 0, 1, "a\\,b"},
      {"a,b", 1, 0, ""},
      {"a\"b\\", 3, 1, "a\\\"b\\\\"},
      {"$1", 0, 1, "\\$1"},
      {"$1;x", 0, 1, "\\$1\\;x"},
      {"$0", 0, 0, ""},
      {"$x", 0, 0, ""},
  };
  for (const Case& c : cases) {
    std::strcpy(out, "junk");
    EXPECT_EQ(slash_flags(out, c.name, c.flags), c.result) << c.name;
    EXPECT_STREQ(out, c.escaped) << c.name;
  }
  EXPECT_EQ(slash(out, "x;"), 1);
  EXPECT_STREQ(out, "x\\;");

  struct Unslash {
    const char* name;
    const char* plain;
  };
  for (const Unslash& u : {Unslash{"a\\;b", "a;b"}, Unslash{"a\\\\b", "a\\b"},
                           Unslash{"ab\\", "ab"}, Unslash{"plain", "plain"}}) {
    atom_word w;
    w.w_sym = gensym(u.name);
    unslash(&w);
    EXPECT_STREQ(w.w_sym->name, u.plain) << u.name;
  }
  unslash(nullptr);

  struct Requote {
    const char* text;
    const char* quoted;
  };
  const Requote rq[] = {
      {"abc", "abc"},
      {"a b", "\"a b\""},
      {"12", "\"12\""},
      {"-1.5", "\"-1.5\""},
      {".5", "\".5\""},
      {"1.2.3", "1.2.3"},
      {"0x1F", "0x1F"},
      {"-", "-"},
      {"-.", "\"-.\""},
      {"a\\;b c", "\"a;b c\""},
      {"a\\\\ b\\\"", "\"a\\\\ b\\\"\""},
      {"a\tb", "a\tb"},  // only the blank asks for quotes
  };
  for (const Requote& r : rq) {
    std::strcpy(out, r.text);
    requote(out);
    EXPECT_STREQ(out, r.quoted) << r.text;
  }
}

TEST(PrintedFloats, EatzerosTrimsAndCorrects) {
  struct Case {
    const char* printed;
    int32_t intpart;
    const char* result;
  };
  const Case cases[] = {
      {"1.000000", 1, "1."},
      {"1.500000", 1, "1.5"},
      {"0.100000", 0, "0.1"},
      {"1.999999", 1, "1.999999"},  // below 2: not corrected
      {"2.999996", 2, "3."},
      {"-2.999996", -2, "-3."},
      {"99.999992", 99, "100."},
      {"100.099998", 100, "100.1"},
      {"1234.569946", 1234, "1234.57"},
      {"12.230001", 12, "12.23"},
      {"2.500304", 2, "2.5"},
      {"1000.000977", 1000, "1000."},
      {"3.141593", 3, "3.141593"},
      {"12.230010", 12, "12.23"},
      {"5.4098", 5, "5.4098"},  // four digits: too few to correct
      {"inf", 2147483647, "inf"},
      {"42", 42, "42"},
  };
  for (const Case& c : cases) {
    char buf[64];
    std::strcpy(buf, c.printed);
    eatzeros(buf, c.intpart);
    EXPECT_STREQ(buf, c.result) << c.printed;
  }
  char digits[] = "999123";
  EXPECT_EQ(correctfloat(digits), 1);
  EXPECT_STREQ(digits, "999123");  // the carry is the caller's to apply
  char shorter[] = "2";
  EXPECT_EQ(correctfloat(shorter), 0);
  EXPECT_STREQ(shorter, "2");
  char number[] = "-9.99999";
  incrementintegerpart(number, -1);
  EXPECT_STREQ(number, "-10.");
  char tight[] = "9";
  incrementintegerpart(tight, 1);  // "10." does not fit where "9" was
  EXPECT_STREQ(tight, "9");
}

TEST(Printing, TokensAndSeparators) {
  EXPECT_EQ(print({asym("a"), asym("b"), atyped(ATYPE_COMMA), asym("c"), atyped(ATYPE_SEMICOLON), asym("d")}),
            "a b, c;\rd");
  EXPECT_EQ(print({atyped(ATYPE_SEMICOLON), asym("a"), atyped(ATYPE_SEMICOLON)}), ";\ra;\r");
  EXPECT_EQ(print({L(-7), F(1234.57), F(100.1), F(1.0), F(1.5), F(0.1), F(-0.0)}),
            "-7 1234.57 100.1 1. 1.5 0.1 -0.");
  EXPECT_EQ(print({asym("a b"), asym("12"), asym("a;b"), asym("$1"), asym("0x1F"), asym("x")}),
            "\"a b\" \"12\" a\\;b \\$1 0x1F x");
  EXPECT_EQ(print({asym("a"), asym(""), asym("b")}), "a  b");  // the empty symbol prints nothing
  EXPECT_EQ(print({asym("a;b"), asym("c,d")}, 3), "a;b c,d");
  EXPECT_EQ(print({atyped(ATYPE_DOLLAR, 3), adollsym("1-x"), adollsym("1;x"), atyped(99)}),
            "$3 $1-x $1\\;x ???");
}

// Names that print as they are take a short way; the names around its edges (numbers and
// almost-numbers, blanks, escapes, argument words, the token limit) still print escaped or
// quoted where the long way escapes or quotes them.
TEST(Printing, SymbolsAtTheEdgesOfPrintingAsThemselves) {
  struct Case {
    const char* name;
    int32_t flags;
    const char* printed;
  };
  const Case cases[] = {
      {"-", 0, "-"},         {".", 0, "."},       {"-.", 0, "\"-.\""},
      {"-.5", 0, "\"-.5\""}, {"5.", 0, "\"5.\""}, {"12", 3, "\"12\""},
      {"1.2.3", 0, "1.2.3"}, {"-5x", 0, "-5x"},   {"--5", 0, "--5"},
      {"x-5", 0, "x-5"},     {"a\tb", 0, "a\tb"}, {"a b", 0, "\"a b\""},
      {"a\"b", 0, "a\\\"b"}, {"a,b", 0, "a\\,b"}, {"a,b", 3, "a,b"},
      {"a;b", 2, "a;b"},     {"$", 0, "$"},       {"$0", 0, "$0"},
      {"$a", 0, "$a"},       {"$12", 0, "\\$12"}, {"zb.node", 3, "zb.node"},
  };
  for (const Case& c : cases) EXPECT_EQ(print({asym(c.name)}, c.flags), c.printed) << c.name;
  // At the token limit a name prints whole; past it, cut there.
  for (size_t extra : {0, 1}) {
    std::string name(size_t(ATOMTEXT_TOKEN_MAX) + extra, 'a');
    EXPECT_EQ(print({asym(name.c_str())}), std::string(size_t(ATOMTEXT_TOKEN_MAX), 'a')) << extra;
  }
}

// Floats that are whole 64ths take a short way to their six places; every float must print as
// the general rounding prints it, on both sides of where the short way stops.
TEST(Printing, FloatsPrintAsTheirRoundedSixPlaces) {
  std::vector<float> values = {0.0f,         -0.0f,       2.5f,       -2.5f,       0.015625f,
                               -0.015625f,   1.0f / 3,    0.1f,       100.1f,      16777215.0f,
                               16777215.5f,  16777216.0f, -16777216.0f, 1e9f,      -1e9f,
                               3.0e38f,      1e-7f,       262143.984375f, 0.984375f, 99.999992f};
  for (int k = -200; k <= 200; ++k) values.push_back(float(k) / 64.0f);
  for (float v : values) {
    char ref[64];
    auto r = std::to_chars(ref, ref + sizeof ref - 1, double(v), std::chars_format::fixed, 6);
    *r.ptr = 0;
    int32_t intpart = v >= 2147483648.0f ? INT32_MAX : v <= -2147483648.0f ? INT32_MIN : int32_t(v);
    eatzeros(ref, intpart);
    EXPECT_EQ(print({F(v)}), ref) << v;
    // The untrimmed "%f" text as well.
    atom a = F(v);
    char plain[80];
    atoms_totext(plain, 1, &a);
    auto rr = std::to_chars(ref, ref + sizeof ref - 1, double(v), std::chars_format::fixed, 6);
    *rr.ptr = 0;
    EXPECT_STREQ(plain, ref) << v;
  }
}

TEST(Printing, ShortFormsOfOneAtom) {
  symbol* foo = gensym("foo");
  struct Case {
    atom a;
    const char* atom_string;
    const char* plain;
  };
  atom null_object{};
  null_object.type = ATYPE_OBJECT;
  null_object.value.w_obj = nullptr;
  const Case cases[] = {
      {atyped(ATYPE_NOTHING), "(end)", ""}, {L(-7), "-7", "-7 "},
      {F(1.5), "1.50", "1.500000 "},        {asym("foo"), "foo", "foo "},
      {null_object, "NULL", " "},           {atyped(ATYPE_SEMICOLON), ";", ""},
      {atyped(ATYPE_COMMA), ",", ""},       {atyped(ATYPE_DOLLAR, 3), "$3", "$3 "},
      {adollsym("1-x"), "$1-x", "$1-x "},   {atyped(99), "?", ""},
  };
  for (const Case& c : cases) {
    EXPECT_STREQ(atom_string(&c.a), c.atom_string) << c.atom_string;
    char text[64] = "x";
    appendatom(&c.a, text);
    EXPECT_EQ(std::string(text), std::string("x") + c.plain) << c.atom_string;
  }
  EXPECT_EQ(atom_string(&cases[1].a), atom_string(&cases[2].a));  // one buffer for every call

  // attostr reads values as a message buffer packs them: unaligned, floats not shown.
  unsigned char packed[16];
  int32_t n = 42;
  std::memcpy(packed + 1, &n, sizeof n);
  EXPECT_STREQ(attostr(ATYPE_LONG, packed + 1), "42");
  EXPECT_STREQ(attostr(ATYPE_DOLLAR, packed + 1), "$42");
  std::memcpy(packed + 3, &foo, sizeof foo);
  EXPECT_STREQ(attostr(ATYPE_SYMBOL, packed + 3), "foo");
  EXPECT_STREQ(attostr(ATYPE_DOLLSYM, packed + 3), "$foo");
  double d = 1.5;
  EXPECT_STREQ(attostr(ATYPE_FLOAT, &d), "?");
  EXPECT_STREQ(attostr(ATYPE_NOTHING, nullptr), "(end)");
  EXPECT_STREQ(attostr(ATYPE_SYMBOL, nullptr), "?");
  EXPECT_STREQ(attostr(77, packed), "?");

  std::vector<atom> list = {L(1), F(1.5), asym("foo"), atyped(ATYPE_SEMICOLON),
                            atyped(ATYPE_DOLLAR, 2)};
  char out[128];
  EXPECT_EQ(atoms_totext(out, int32_t(list.size()), list.data()), 17);
  EXPECT_STREQ(out, "1 1.500000 foo $2");
  EXPECT_EQ(atoms_totext(out, 0, list.data()), 0);
  EXPECT_STREQ(out, "");
}

TEST(Printing, DollarWordsTakeTheArgumentsPrintedText) {
  atom args[3] = {F(0.5), F(1234.57), asym("a b")};
  EXPECT_STREQ(getdollsym(gensym("0x"), 3, args)->name, "0.5x");
  EXPECT_STREQ(getdollsym(gensym("1x"), 3, args)->name, "1234.57x");
  EXPECT_STREQ(getdollsym(gensym("2x"), 3, args)->name, "a bx");  // the bare name, unquoted
}

std::string gettext(const std::vector<atom>& atoms, int32_t flags) {
  long size = 0;
  char* text = nullptr;
  EXPECT_EQ(atom_gettext(int32_t(atoms.size()), atoms.data(), &size, &text, flags), ERR_NONE);
  if (!text) return "<null>";
  std::string s = text;
  EXPECT_EQ(size, long(s.size() + 1));
  sysmem_freeptr(text);
  return s;
}

TEST(AtomGettext, FlagsChooseTheText) {
  atom null_sym{};
  null_sym.type = ATYPE_SYMBOL;
  null_sym.value.w_sym = nullptr;
  const std::vector<atom> list = {L(1),
                                  F(1.5),
                                  asym("a b"),
                                  asym("x,y;$z"),
                                  atyped(ATYPE_COMMA),
                                  asym("q\"\\"),
                                  adollsym("1-x"),
                                  atyped(ATYPE_SEMICOLON),
                                  atyped(ATYPE_DOLLAR, 2),
                                  null_sym,
                                  atyped(7)};
  struct Case {
    int32_t flags;
    const char* text;
  };
  const Case cases[] = {
      {0, "1 1.5 \"a b\" x\\,y\\;\\$z, q\\\"\\\\ $1-x ; $2 <unknown> <unknown>"},
      {2, "1 1.5 a b x,y;$z, q\"\\ $1-x ; $2 <unknown> <unknown>"},
      {4, "1 1.5 \"a b\" \"x,y;$z\", \"q\\\"\\\\\" \"$1-x\" ; $2 <unknown> <unknown>"},
      {6, "1 1.5 \"a b\" \"x,y;$z\", \"q\\\"\\\\\" \"$1-x\" ; $2 <unknown> <unknown>"},
      {8 | 2, "1, 1.5, a b, x,y;$z,, q\"\\, $1-x, ;, $2, <unknown>, <unknown>"},
  };
  for (const Case& c : cases) EXPECT_EQ(gettext(list, c.flags), c.text) << c.flags;

  struct FloatCase {
    int32_t flags;
    const char* text;
  };
  const FloatCase floats[] = {
      {0, "0.1"},           {16, "0.100000"},          {64, "0.1"},  {64 | 16, "0.10"},
      {32, "0.1000000015"}, {32 | 64, "0.1000000015"}, {0x1, "0.1"},
  };
  for (const FloatCase& f : floats) EXPECT_EQ(gettext({F(0.1)}, f.flags), f.text) << f.flags;
  EXPECT_EQ(gettext({F(100.0)}, 0), "100.");
}

TEST(AtomGettext, CallersBufferAndEdgeCases) {
  const std::vector<atom> list = {asym("abcdef"), L(5)};
  char buf[5] = "zzzz";
  char* text = buf;
  long size = sizeof buf;
  EXPECT_EQ(atom_gettext(2, list.data(), &size, &text, 0), ERR_NONE);
  EXPECT_EQ(text, buf);
  EXPECT_STREQ(buf, "abcd");

  EXPECT_EQ(atom_gettext(0, list.data(), &size, &text, 0), ERR_NONE);
  EXPECT_STREQ(buf, "");
  char* fresh = nullptr;
  long fresh_size = 99;
  EXPECT_EQ(atom_gettext(0, nullptr, &fresh_size, &fresh, 0), ERR_NONE);
  ASSERT_NE(fresh, nullptr);
  EXPECT_STREQ(fresh, "");
  EXPECT_EQ(fresh_size, 0);
  sysmem_freeptr(fresh);

  EXPECT_EQ(atom_gettext(-1, list.data(), &size, &text, 0), ERR_GENERIC);
  EXPECT_EQ(atom_gettext(2, nullptr, &size, &text, 0), ERR_GENERIC);

  atom stale{};
  stale.type = ATYPE_OBJECT;
  int not_an_object = 0;
  stale.value.w_obj = reinterpret_cast<object*>(&not_an_object);
  EXPECT_EQ(gettext({stale}, 0), "<nogood_object>");
}

// Printing then reading gives the same atoms back.
TEST(RoundTrip, PrintedTextReadsBackAsTheSameAtoms) {
  const char* names[] = {
      "plain",  "a b",    "12",   "-5",  "1.",    ".5",    "-.",       "-",
      ".",      "+5",     "1e5",  "0X1", "1.2.3", "a;b",   "a,b",      ";",
      ",",      "a b;c",  "x, y", "$1",  "$1;x",  "$9 z",  "$",        "$a",
      "#1",     "a\"b",   "\"",   "\\",  "a\\b",  "a\\ b", "\"a b\"",  "\xC3\xA9t\xC3\xA9",
      "tab\\t", "{}[]()", "@x",   "-0",  "007",   "1-",    "\xFF\xFE",
  };
  std::vector<atom> atoms;
  for (const char* n : names) atoms.push_back(asym(n));
  for (int d = 0; d <= 9; ++d) atoms.push_back(atyped(ATYPE_DOLLAR, d));
  for (const char* n : {"1-x", "5a", "1\\;b"}) atoms.push_back(adollsym(n));
  for (int32_t v : {0, -1, 2147483647, -2147483647 - 1}) atoms.push_back(L(v));
  atoms.push_back(atyped(ATYPE_COMMA));
  atoms.push_back(atyped(ATYPE_SEMICOLON));
  atoms.push_back(atyped(ATYPE_SEMICOLON));
  atoms.push_back(asym("after"));

  std::string text = print(atoms);
  std::vector<std::string> expected, got;
  for (const atom& a : atoms) expected.push_back(describe(a));
  for (const atom& a : lex_atoms(text)) got.push_back(describe(a));
  EXPECT_EQ(got, expected) << text;

  // Object box text: separators are ordinary characters on both sides.
  std::vector<atom> box = {asym("a;b"), asym("c,d"), asym("e f;")};
  std::vector<std::string> box_expected, box_got;
  for (const atom& a : box) box_expected.push_back(describe(a));
  for (const atom& a : lex_atoms(print(box, 3), 3)) box_got.push_back(describe(a));
  EXPECT_EQ(box_got, box_expected);

  // Floats come back with the corrected value, which is the same single-precision number.
  for (double v : {1234.57, 100.1, 0.1, 3.14159, -2.5, 1e-3, 65536.0, 1e20}) {
    auto back = lex_atoms(print({F(v)}));
    ASSERT_EQ(back.size(), 1u) << v;
    EXPECT_EQ(back[0].type, ATYPE_FLOAT) << v;
    EXPECT_EQ(back[0].value.w_float, float(v)) << v;
  }
}

// The check answers from the text alone: whatever it answers yes to must be exactly what
// printing the text's atoms gives, for message text and object box text.
TEST(PrintsAs, YesOnlyWhenPrintingGivesTheTextBack) {
  struct Case {
    const char* text;
    int32_t flags;
    bool yes;
  };
  const Case cases[] = {
      {"zb.node 17 2.5 x", 3, true},
      {"metro 100", 0, true},
      {"a b c", 0, true},
      {"-3 0 -0. 0.5 -0.25 3. 12.0625 1024.5 123456789", 0, true},
      {"\xC3\xA9t\xC3\xA9 x", 3, true},
      {"a;b c,d", 3, true},
      {"$a", 0, true},
      {"1e5", 0, true},
      {"+5", 0, true},
      {"zb.node  17", 3, false},  // two blanks
      {" zb.node", 3, false},     // a leading blank
      {"zb.node ", 3, false},     // a trailing one
      {"a\tb", 0, false},
      {"a\nb", 0, false},
      {"1.50", 0, false},
      {"01", 0, false},
      {"-0", 0, false},
      {"0x10", 0, false},
      {"0x1.8", 0, false},
      {".5", 0, false},
      {"00.5", 0, false},
      {"-.", 0, false},
      {"0.1", 0, false},  // prints the same, but its float is not exactly 0.1
      {"1.00001", 0, false},
      {"2.50000", 0, false},
      {"99999999999", 0, false},
      {"16777217.", 0, false},
      {"\"a b\"", 0, false},
      {"\"ab\"", 0, false},
      {"a\\ b", 0, false},
      {"a\\;b", 0, false},
      {"\\$1", 0, false},
      {"a, b", 0, false},
      {"a; b", 0, false},
      {"$1", 0, false},
      {"$1 x", 3, false},
  };
  for (const Case& c : cases) {
    std::vector<atom> atoms = lex_atoms(c.text, c.flags);
    const std::string printed = print(atoms, c.flags);
    const bool yes =
        zub::atoms_print_as(atoms.data(), atoms.size(), c.text, std::strlen(c.text), c.flags);
    EXPECT_EQ(yes, c.yes) << c.text << " prints " << printed;
    if (yes) {
      EXPECT_EQ(printed, c.text);
    }
  }

  // Numbers of every shape near where the check stops: it never answers yes to a text that
  // prints otherwise, and knows every long that prints as itself.
  std::vector<std::string> numbers;
  for (const char* whole : {"0", "1", "-1", "7", "-0", "10", "255", "8388607", "16777215",
                            "16777216", "16777217", "123456789", "1234567890", "01"}) {
    numbers.push_back(whole);
    for (const char* frac : {"", "5", "25", "1", "05", "75", "125", "0625", "3125", "03125",
                             "015625", "9", "99", "999", "9999", "5000", "0001", "2"})
      numbers.push_back(std::string(whole) + "." + frac);
  }
  for (const std::string& t : numbers) {
    std::vector<atom> atoms = lex_atoms(t);
    const std::string printed = print(atoms);
    const bool yes = zub::atoms_print_as(atoms.data(), atoms.size(), t.data(), t.size());
    if (yes) {
      EXPECT_EQ(printed, t);
    }
    if (printed == t && t.find('.') == std::string::npos) {
      EXPECT_TRUE(yes) << t;
    }
  }

  // Symbols made directly, at the edges of printing as themselves: yes exactly when they do.
  for (const char* name : {"-", ".", "-.", "-.5", "5.", "12", "1.2.3", "-5x", "--5", "x-5",
                           "a\tb", "a b", "a\"b", "a,b", "a;b", "$", "$0", "$a", "$12", "a\\b",
                           "zb.node", "-", "-1-", "1-"})
    for (int32_t flags : {0, 1, 2, 3}) {
      const atom a = asym(name);
      const bool same = print({a}, flags) == name;
      EXPECT_EQ(zub::atoms_print_as(&a, 1, name, std::strlen(name), flags), same)
          << name << " flags " << flags;
    }

  // Longs made directly: yes for their printed text, no for the same digits
  // with a sign, a leading zero or one more digit.
  for (int32_t v : {0, 7, -7, 10, -100, 2147483647, -2147483647 - 1, -1}) {
    const atom a = L(v);
    const std::string printed = print({a});
    EXPECT_TRUE(zub::atoms_print_as(&a, 1, printed.data(), printed.size())) << printed;
    const std::string others[] = {"-" + printed, "0" + printed, printed + "0", "+" + printed,
                                  printed + "1", "00", "-0"};
    for (const std::string& other : others) {
      if (other == printed) continue;
      EXPECT_FALSE(zub::atoms_print_as(&a, 1, other.data(), other.size())) << other;
    }
  }

  // Atoms that are not the text's: a changed atom, one too many or too few.
  std::vector<atom> atoms = lex_atoms("a 1 2.5");
  EXPECT_TRUE(zub::atoms_print_as(atoms.data(), 3, "a 1 2.5", 7));
  EXPECT_FALSE(zub::atoms_print_as(atoms.data(), 2, "a 1 2.5", 7));
  EXPECT_FALSE(zub::atoms_print_as(atoms.data(), 3, "a 1 2.5 b", 9));
  atoms[1] = L(10);
  EXPECT_FALSE(zub::atoms_print_as(atoms.data(), 3, "a 1 2.5", 7));
  atoms[1] = F(1);
  EXPECT_FALSE(zub::atoms_print_as(atoms.data(), 3, "a 1 2.5", 7));
  EXPECT_FALSE(zub::atoms_print_as(nullptr, 0, "", 0));
}

}  // namespace

namespace {

struct AtomtextProbe {
  object ob;
  const char* value;
};

long probe_getvaluetext(AtomtextProbe* x, long* len, char** text) {
  if (!x->value) return 0;
  *len = long(std::strlen(x->value));
  *text = static_cast<char*>(sysmem_newptr(size_t(*len) + 1));
  std::memcpy(*text, x->value, size_t(*len) + 1);
  return 0;
}

zubclass* probe_class(const char* name, bool with_text) {
  zubclass* c = class_new(name, nullptr, nullptr, long(sizeof(AtomtextProbe)), nullptr, 0);
  if (with_text)
    class_addmethod(c, zub::direct_method<&probe_getvaluetext>(), "getvaluetext", ATYPE_CANT, 0);
  class_register(gensym("nobox"), c);
  return c;
}

TEST(AtomGettext, ObjectsGiveTheirValueTextOrClassName) {
  static zubclass* talking = probe_class("atomtext_probe_text", true);
  static zubclass* silent = probe_class("atomtext_probe_silent", false);
  auto* a = static_cast<AtomtextProbe*>(object_alloc(talking));
  auto* b = static_cast<AtomtextProbe*>(object_alloc(silent));
  ASSERT_TRUE(a && b);
  a->value = "value text";
  atom atoms[2] = {};
  atom_setobj(&atoms[0], a);
  atom_setobj(&atoms[1], b);
  EXPECT_EQ(gettext({atoms[0], atoms[1]}, 0), "value text atomtext_probe_silent");
  a->value = nullptr;  // no text answered: the class name
  EXPECT_EQ(gettext({atoms[0]}, 0), "atomtext_probe_text");
  EXPECT_EQ(print({atoms[0], atoms[1]}), "(atomtext_probe_text) (atomtext_probe_silent)");
  EXPECT_STREQ(atom_string(&atoms[1]), "atomtext_probe_silent");
  object_free(a);
  object_free(b);
}

}  // namespace
