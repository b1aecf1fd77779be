// Atom lists made from format letters, text, message buffers, values and C arrays, and read back
// into variables; the senders, attribute setters, attribute creators and object creators built
// on them.
#include "kernel/runtime/atomformat.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "kernel/runtime/atom.h"
#include "kernel/runtime/attr.h"
#include "kernel/runtime/attrtyped.h"
#include "kernel/runtime/binbuf.h"
#include "kernel/runtime/callunit.h"
#include "kernel/runtime/class.h"
#include "kernel/runtime/dispatch.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/symbol.h"
#include "kernel/system/sysmem.h"
#include "tests/support/atoms.h"
#include "tests/support/recording_console.h"

namespace {

using zub::test::ConsoleRow;
using zub::test::RecordingConsole;
using zub::test::S;

// Short names for the test tables.
using namespace zub::test::shorthand;
constexpr auto& Sy = zub::test::asym;

// Atoms as text: longs, floats with %g, symbols by name, objects as <obj>, others as ?type.
std::string describe(long ac, const atom* av) {
  // A zero count reads nothing from av, so null with 0 gives an empty string. Text alone does not
  // tell types apart: the long 1 and the float 1 both come out as "1", and a symbol holding a
  // blank looks like two. Tests that care check the type or the count as well.
  std::string out;
  char buf[64];
  for (long i = 0; i < ac; ++i) {
    if (i) out += ' ';
    const atom& a = av[i];
    switch (a.type) {
      case ATYPE_LONG:
        out += std::to_string(a.value.w_long);
        break;
      case ATYPE_FLOAT:
        std::snprintf(buf, sizeof buf, "%g", double(a.value.w_float));
        out += buf;
        break;
      case ATYPE_SYMBOL:
        // A symbol atom may hold a null pointer, so it is tested before its name is read.
        out += a.value.w_sym ? a.value.w_sym->name : "<null sym>";
        break;
      case ATYPE_OBJECT:
        out += "<obj>";
        break;
      default:
        out.append("?").append(std::to_string(a.type));
    }
  }
  return out;
}
std::string describe(const std::vector<atom>& v) {
  return describe(long(v.size()), v.data());
}

// An allocating maker's result, freed at the end of the scope.
struct Owned {
  // Zero and null together ask a maker to allocate. The maker then stores its count and its block
  // here, and the destructor frees that block. If nothing was made, av stays null and there is
  // nothing to free.
  long ac = 0;
  atom* av = nullptr;
  ~Owned() {
    if (av) sysmem_freeptr(av);
  }
  std::string text() const { return describe(ac, av); }
};

// The object the tests talk to: a value, attributes, a gimme method "list" and a gimme-back
// method "ask" that record what they receive.
struct Target {
  object ob;
  int32_t n;
  // The number of values in use in vals. The "vals" attribute is given the offsets of both fields,
  // so setting "5 6 7" and reading back yields a count of 3, while vals itself has space for 8.
  int32_t vals_count;
  int32_t vals[8];
  symbol* name;
};
// The handlers copy the atoms they receive into this vector, so a test can examine them after the
// send has returned, without relying on the sender's array still being there.
std::vector<atom> g_received;
symbol* g_selector = nullptr;
void* target_list(Target*, symbol* s, long ac, atom* av) {
  g_selector = s;
  g_received.assign(av, av + ac);
  return nullptr;
}
long target_ask(Target*, symbol* s, long ac, atom* av, atom* rv) {
  g_selector = s;
  g_received.assign(av, av + ac);
  // The answer depends on the argument count, which shows that it came from this call: two atoms,
  // as in "a 2", answer 20. It travels through rv, apart from the method's own return value of 0.
  atom_setlong(rv, int32_t(ac) * 10);
  return 0;
}
long target_getvalueof(Target* x, long* ac, atom** av) {
  // A zero count or a null array means the caller wants a block made for it. Otherwise the
  // caller's array is reused as it is, and it must hold at least two atoms because both are
  // written below.
  if (!*ac || !*av) *av = static_cast<atom*>(sysmem_newptr(2 * sizeof(atom)));
  *ac = 2;
  atom_setlong(&(*av)[0], x->n);
  // A null name is answered as the empty symbol, so the second atom always carries a symbol
  // pointer obtained from S.
  atom_setsym(&(*av)[1], x->name ? x->name : S(""));
  return 0;
}
zubclass* target_class() {
  // The static initializer runs once, so the class is built and registered on the first call and
  // later calls return the same pointer.
  static zubclass* c = [] {
    zubclass* k = class_new("atomformat_target", nullptr, nullptr, sizeof(Target), nullptr, 0);
    // The type given at registration must match the function's signature. "list" takes a selector
    // with a count and atoms, "ask" takes an extra atom for its answer, and "getvalueof" takes
    // bare C pointers, hence ATYPE_CANT.
    class_addmethod(k, zub::to_method(&target_list), "list", ATYPE_GIMME, 0);
    class_addmethod(k, zub::to_method(&target_ask), "ask", ATYPE_GIMMEBACK, 0);
    class_addmethod(k, zub::direct_method<&target_getvalueof>(), "getvalueof", ATYPE_CANT, 0);
    class_addattr(k,
                  attr_offset_new("n", S("long"), 0, nullptr, nullptr, long(offsetof(Target, n))));
    // The 8 is the capacity of Target::vals and has to change together with that array, since the
    // attribute finds the values by offset alone.
    class_addattr(
        k, attr_offset_array_new("vals", S("long"), 8, 0, nullptr, nullptr,
                                 long(offsetof(Target, vals_count)), long(offsetof(Target, vals))));
    class_addattr(
        k, attr_offset_new("name", S("symbol"), 0, nullptr, nullptr, long(offsetof(Target, name))));
    class_register(S("nobox"), k);
    return k;
  }();
  return c;
}

// A value getter that ignores the caller's room and hands out three atoms of its own.
struct Greedy {
  object ob;
};
long greedy_getvalueof(Greedy*, long* ac, atom** av) {
  *av = static_cast<atom*>(sysmem_newptr(3 * sizeof(atom)));
  *ac = 3;
  // The atoms are 100, 101 and 102. The getter keeps no pointer to the block, so whoever asked
  // holds the only one.
  for (int i = 0; i < 3; ++i) atom_setlong(&(*av)[i], 100 + i);
  return 0;
}
zubclass* greedy_class() {
  static zubclass* c = [] {
    zubclass* k = class_new("atomformat_greedy", nullptr, nullptr, sizeof(Greedy), nullptr, 0);
    class_addmethod(k, zub::direct_method<&greedy_getvalueof>(), "getvalueof", ATYPE_CANT, 0);
    class_register(S("nobox"), k);
    return k;
  }();
  return c;
}

// A class whose creator records its arguments.
struct Made {
  object ob;
};
std::vector<atom> g_made_with;
void* made_new(symbol*, long ac, atom* av) {
  // Copying here lets a test compare the arguments after creation has finished. The assignment
  // replaces whatever an earlier creation left.
  g_made_with.assign(av, av + ac);
  // The class is looked up by name, so it must already be registered under "nobox" when this runs;
  // made_class does that.
  return object_alloc(class_findbyname(S("nobox"), S("atomformat_made")));
}
zubclass* made_class() {
  static zubclass* c = [] {
    zubclass* k = class_new("atomformat_made", zub::to_method(&made_new), nullptr, sizeof(Made),
                            nullptr, ATYPE_GIMME, 0);
    class_register(S("nobox"), k);
    return k;
  }();
  return c;
}

// Gives each test a fresh Target whose value reads as "4 four" and whose "n" attribute is 4. The
// recording globals are shared by all tests, so SetUp empties them to keep one test's message from
// satisfying another.
class AtomFormat : public ::testing::Test {
 protected:
  void SetUp() override {
    x = static_cast<Target*>(object_alloc(target_class()));
    x->n = 4;
    x->name = S("four");
    g_received.clear();
    g_selector = nullptr;
  }
  void TearDown() override { object_free(x); }
  Target* x = nullptr;
};

// ---------------------------------------------------------------------------------------------
// Format letters

TEST_F(AtomFormat, EveryLetterBothWays) {
  // Put in place before the first call, because the rows compared at the end must hold both
  // warnings, in order, and nothing else.
  RecordingConsole console;
  // Any address will do as an object here: the tests compare the pointer, and describe prints
  // "<obj>" without looking behind it.
  int obj = 0;
  atom one = Sy("q");
  const int32_t X[2] = {5, -6};
  const char* Z[2] = {"p", "q"};
  atom A[2] = {L(1), Sy("r")};
  const uint8_t C[2] = {7, 250};
  const double D[2] = {0.5, -0.25};
  const float Fv[2] = {1.5f, 2.5f};
  const long Lv[2] = {11, -12};
  int o1 = 0, o2 = 0;
  void* const O[2] = {&o1, &o2};
  symbol* const Sv[2] = {S("s1"), S("s2")};
  // Nine single letters make one atom each, and nine array letters are given two values each, so 9
  // + 18 = 27 atoms. The blank in the middle uses neither an argument nor an atom.
  const char* fmt = "clxfdsoza XZACDFLOS";

  Owned m;
  // Variadic arguments are not converted to the type the reader expects, so the call must spell
  // them exactly. Each array letter takes a long count followed by a pointer, which is why the
  // counts are written 2L.
  ASSERT_EQ(atom_setformat(&m.ac, &m.av, fmt, 200, 7L, -3L, 0.5, 2.25, S("sym"), &obj, "text", &one,
                           2L, X, 2L, Z, 2L, A, 2L, C, 2L, D, 2L, Fv, 2L, Lv, 2L, O, 2L, Sv),
            0);
  EXPECT_EQ(m.text(),
            "200 7 -3 0.5 2.25 sym <obj> text q 5 -6 p q 1 r 7 250 0.5 -0.25 1.5 2.5 11 -12 "
            "<obj> <obj> s1 s2");
  ASSERT_EQ(m.ac, 27);
  EXPECT_EQ(m.av[6].value.w_obj, reinterpret_cast<object*>(&obj));
  // Index 23 is the first "O" atom: 9 single letters, then seven arrays of two (X, Z, A, C, D, F,
  // L) come before it.
  EXPECT_EQ(m.av[23].value.w_obj, reinterpret_cast<object*>(&o1));

  uint8_t c = 0;
  int32_t l = 0, xv = 0;
  float f = 0;
  double d = 0;
  symbol* s = nullptr;
  void* o = nullptr;
  const char* z = nullptr;
  atom a{};
  int32_t X2[2] = {};
  const char* Z2[2] = {};
  atom A2[2] = {};
  uint8_t C2[2] = {};
  double D2[2] = {};
  float F2[2] = {};
  long L2[2] = {};
  void* O2[2] = {};
  symbol* S2[2] = {};
  // The same format drives the reading, now with addresses: a single letter takes one pointer, and
  // an array letter takes the length of the destination and then its start.
  ASSERT_EQ(atom_getformat(m.ac, m.av, fmt, &c, &l, &xv, &f, &d, &s, &o, &z, &a, 2L, X2, 2L, Z2, 2L,
                           A2, 2L, C2, 2L, D2, 2L, F2, 2L, L2, 2L, O2, 2L, S2),
            0);
  EXPECT_EQ(c, 200);
  EXPECT_EQ(l, 7);
  EXPECT_EQ(xv, -3);
  EXPECT_EQ(f, 0.5f);
  EXPECT_EQ(d, 2.25);
  EXPECT_EQ(s, S("sym"));
  EXPECT_EQ(o, &obj);
  EXPECT_STREQ(z, "text");
  EXPECT_EQ(describe(1, &a), "q");
  EXPECT_EQ(X2[0], 5);
  EXPECT_EQ(X2[1], -6);
  EXPECT_STREQ(Z2[1], "q");
  EXPECT_EQ(describe(2, A2), "1 r");
  EXPECT_EQ(C2[1], 250);
  EXPECT_EQ(D2[1], -0.25);
  EXPECT_EQ(F2[0], 1.5f);
  EXPECT_EQ(L2[1], -12);
  EXPECT_EQ(O2[1], &o2);
  EXPECT_EQ(S2[0], S("s1"));

  // "L" warns in each direction, every time it is used.
  EXPECT_EQ(console.rows(),
            (std::vector<ConsoleRow>{{0, nullptr, "atom_setformat: warning! 'L' is ambiguous!"},
                                     {0, nullptr, "atom_getformat: warning! 'L' is ambiguous!"}}));
}

TEST_F(AtomFormat, MakingStopsWhenTheRoomIsFull) {
  // Allocated: exactly the atoms made.
  Owned m;
  ASSERT_EQ(atom_setformat(&m.ac, &m.av, "lfs", 3L, 0.5, S("sym")), 0);
  EXPECT_EQ(m.text(), "3 0.5 sym");
  // The block is sized to the three atoms made, not to some larger working size.
  EXPECT_EQ(sysmem_ptrsize(m.av), 3 * sizeof(atom));

  // The caller's room of 2: the symbol is not taken.
  atom room[4] = {L(-1), L(-1), L(-1), L(-1)};
  // With an array supplied, ac goes in as its room and comes out as the number of atoms made. It
  // must therefore be set again before each further call.
  long ac = 2;
  atom* av = room;
  ASSERT_EQ(atom_setformat(&ac, &av, "lfs", 3L, 0.5, S("sym")), 0);
  EXPECT_EQ(ac, 2);
  EXPECT_EQ(av, room);
  // Three atoms are printed although the room was 2, so the untouched -1 shows that nothing was
  // written beyond it.
  EXPECT_EQ(describe(3, room), "3 0.5 -1");

  // An array letter adds what the room leaves: 3 of 5.
  const int32_t five[5] = {1, 2, 3, 4, 5};
  ac = 4;
  // The long takes one of the four places, which leaves three for the array: 9, then 1 2 3, with 4
  // and 5 dropped. The call still returns 0.
  ASSERT_EQ(atom_setformat(&ac, &av, "lX", 9L, 5L, five), 0);
  EXPECT_EQ(describe(ac, room), "9 1 2 3");

  // A negative count with the caller's array makes nothing.
  ac = -3;
  ASSERT_EQ(atom_setformat(&ac, &av, "l", 1L), 0);
  EXPECT_EQ(ac, 0);

  // Other characters take no argument; nothing made allocates nothing.
  Owned skipped;
  ASSERT_EQ(atom_setformat(&skipped.ac, &skipped.av, "l-+l", 1L, 2L), 0);
  EXPECT_EQ(skipped.text(), "1 2");
  Owned none;
  ASSERT_EQ(atom_setformat(&none.ac, &none.av, "?!", 0), 0);
  EXPECT_EQ(none.ac, 0);
  // The pointer is left null, so an empty result gives the caller nothing to free.
  EXPECT_EQ(none.av, nullptr);

  // More than the work area holds: 2,048 atoms at most.
  std::vector<int32_t> many(3000, 7);
  Owned big;
  // The first letter offers 3000 values and fills all 2048 places, so the long after it finds no
  // room. The cut is not reported as an error; the returned count is the only sign.
  ASSERT_EQ(atom_setformat(&big.ac, &big.av, "Xl", 3000L, many.data(), 1L), 0);
  EXPECT_EQ(big.ac, 2048);
}

TEST_F(AtomFormat, NullSourcesGiveStandInValues) {
  const char* names[2] = {"a", nullptr};
  Owned m;
  // A null text gives "<NULL>" and a null atom gives the long 0. A null entry inside an array
  // gives one "<NULL>", and a null array with count 2 gives two of them.
  ASSERT_EQ(atom_setformat(&m.ac, &m.av, "zaZZ", nullptr, nullptr, 2L, names, 2L, nullptr), 0);
  EXPECT_EQ(m.text(), "<NULL> 0 a <NULL> <NULL> <NULL>");
  // The type is checked separately because a float zero would also print as "0".
  EXPECT_EQ(m.av[1].type, ATYPE_LONG);
}

TEST_F(AtomFormat, LettersThatGatherTheirAtomsFirst) {
  binbuf* b = binbuf_new();
  atom list[3] = {Sy("b1"), L(2), Sy("b3")};
  binbuf_set(b, nullptr, 3, list);
  Greedy* greedy = static_cast<Greedy*>(object_alloc(greedy_class()));

  Owned m;
  // The "@" letter takes two arguments, an attribute name and then the object, while "v" takes an
  // object alone. The pieces add up as 3 + 2 + 2 + 1 + 3 atoms.
  ASSERT_EQ(atom_setformat(&m.ac, &m.av, "bpv@v", b, "p1 2.5", x, S("n"), x, greedy), 0);
  EXPECT_EQ(m.text(), "b1 2 b3 p1 2.5 4 four 4 100 101 102");

  // Gathered atoms are cut to the room left.
  atom room[4];
  long ac = 4;
  atom* av = room;
  ASSERT_EQ(atom_setformat(&ac, &av, "lp", 1L, "a b c d e"), 0);
  EXPECT_EQ(describe(ac, room), "1 a b c");
  ac = 2;
  // The getter replaces the array pointer with its own block of three atoms, yet the result must
  // still land in the caller's array, cut to the first two.
  ASSERT_EQ(atom_setformat(&ac, &av, "v", greedy), 0);
  EXPECT_EQ(describe(ac, room), "100 101");

  object_free(greedy);
  object_free(b);
}

TEST_F(AtomFormat, ReadingTakesOneAtomPerLetterAndStopsAtTheEnd) {
  atom two[2] = {L(7), F(1.5f)};
  int32_t l = 0;
  double d = 0;
  ASSERT_EQ(atom_getformat(2, two, "ld", &l, &d), 0);
  EXPECT_EQ(l, 7);
  EXPECT_EQ(d, 1.5);

  // One atom for two letters: the second variable is left alone.
  int32_t a = -1, b = -1;
  // The count of 1 limits the reading even though the array holds a second atom.
  ASSERT_EQ(atom_getformat(1, two, "ll", &a, &b), 0);
  EXPECT_EQ(a, 7);
  EXPECT_EQ(b, -1);

  // A null address uses its atom; other characters use neither atom nor argument.
  atom three[3] = {L(1), L(2), L(3)};
  b = -1;
  // The null address uses up the atom 1 and "?" uses nothing, so the second "l" reads 2 into b.
  ASSERT_EQ(atom_getformat(3, three, "l?l", nullptr, &b), 0);
  EXPECT_EQ(b, 2);

  // An array letter takes at most what remains.
  int32_t arr[5] = {-1, -1, -1, -1, -1};
  int32_t after = -1;
  // The first letter skips atom 1, and the array asks for five but gets the remaining 2 and 3. The
  // last letter has no atom left, so after keeps its -1, as do the unused array places.
  ASSERT_EQ(atom_getformat(3, three, "lXl", nullptr, 5L, arr, &after), 0);
  EXPECT_EQ(arr[0], 2);
  EXPECT_EQ(arr[1], 3);
  EXPECT_EQ(arr[2], -1);
  EXPECT_EQ(after, -1);

  // Letters that only make atoms are passed over when reading.
  a = -1;
  // The four leading letters take neither an atom nor an argument, so the single address belongs
  // to "l" and receives the first atom.
  ASSERT_EQ(atom_getformat(1, three, "bpv@l", &a), 0);
  EXPECT_EQ(a, 1);

  a = -1;
  EXPECT_EQ(atom_getformat(0, three, "l", &a), 0);
  EXPECT_EQ(a, -1);
}

// ---------------------------------------------------------------------------------------------
// Parsed text and message buffers

TEST_F(AtomFormat, ParsedText) {
  atom room[2];
  long ac = 2;
  atom* av = room;
  ASSERT_EQ(atom_setparse(&ac, &av, "a b c"), 0);
  EXPECT_EQ(describe(ac, room), "a b");

  Owned m;
  ASSERT_EQ(atom_setparse(&m.ac, &m.av, "set 1 2.5 \"two words\" , $1 ;"), 0);
  // The count is what proves that the quoted words became one symbol, since describe prints no
  // quotes.
  ASSERT_EQ(m.ac, 7);
  EXPECT_EQ(describe(4, m.av), "set 1 2.5 two words");
  EXPECT_EQ(m.av[4].type, ATYPE_COMMA);
  EXPECT_EQ(m.av[5].type, ATYPE_DOLLAR);
  EXPECT_EQ(m.av[6].type, ATYPE_SEMICOLON);
  EXPECT_EQ(sysmem_ptrsize(m.av), 7 * sizeof(atom));

  for (const char* empty : {static_cast<const char*>(nullptr), "", "   "}) {
    Owned e;
    EXPECT_EQ(atom_setparse(&e.ac, &e.av, empty), 0);
    EXPECT_EQ(e.ac, 0);
    EXPECT_EQ(e.av, nullptr);
  }
  // A missing count pointer is an error, unlike missing text, which succeeds with no atoms.
  EXPECT_EQ(atom_setparse(nullptr, &av, "a"), ERR_INVALID_PTR);
}

TEST_F(AtomFormat, MessageBuffers) {
  binbuf* b = binbuf_new();
  atom list[4] = {Sy("x"), L(1), Sy(";"), F(2.5f)};
  binbuf_set(b, nullptr, 4, list);

  Owned m;
  ASSERT_EQ(atom_setbinbuf(&m.ac, &m.av, b), 0);
  ASSERT_EQ(m.ac, 4);
  // The separator went in as the symbol ";" and comes back with the separator's own type.
  EXPECT_EQ(m.av[2].type, ATYPE_SEMICOLON);
  EXPECT_EQ(describe(2, m.av), "x 1");

  // The caller's array is never filled past its room.
  atom room[3] = {L(-1), L(-1), L(-1)};
  // The array really has three places, but ac announces two. The third is a marker for writes past
  // the announced room.
  long ac = 2;
  atom* av = room;
  ASSERT_EQ(atom_setbinbuf(&ac, &av, b), 0);
  EXPECT_EQ(ac, 2);
  EXPECT_EQ(room[2].value.w_long, -1);

  Owned none;
  EXPECT_EQ(atom_setbinbuf(&none.ac, &none.av, nullptr), 0);
  EXPECT_EQ(none.ac, 0);
  binbuf_clear(b);
  EXPECT_EQ(atom_setbinbuf(&none.ac, &none.av, b), 0);
  EXPECT_EQ(none.ac, 0);
  object_free(b);
}

// ---------------------------------------------------------------------------------------------
// C arrays

TEST_F(AtomFormat, ArrayMakersFillWhatFitsAndSayWhenValuesWereLeftOut) {
  const uint8_t chars[3] = {1, 200, 255};
  atom room[4] = {L(-1), L(-1), L(-1), L(-1)};
  EXPECT_EQ(atom_setchar_array(4, room, 3, chars), 0);
  EXPECT_EQ(describe(4, room), "1 200 255 -1");
  EXPECT_EQ(atom_setchar_array(2, room, 3, chars), -1);  // only two fit
  // The first call left 255 here, so the marker is put back before the next call is checked for
  // writes.
  room[2] = L(-1);
  // The answer comes from comparing the counts, 3 values against 2 places. The null source leaves
  // the atoms as they were, which the text "1 200 -1" below confirms.
  EXPECT_EQ(atom_setlong_array(2, room, 3, nullptr), -1);  // same answer, nothing filled
  EXPECT_EQ(atom_setlong_array(0, room, 0, nullptr), 0);
  EXPECT_EQ(describe(3, room), "1 200 -1");

  const double doubles[2] = {0.1, 1e40};
  EXPECT_EQ(atom_setdouble_array(2, room, 2, doubles), 0);
  // Atoms hold single precision, so the double 0.1 is compared with 0.1f.
  EXPECT_EQ(room[0].value.w_float, 0.1f);
  // A value wider than 32 bits, which needs a 64-bit long. The atom keeps the low 32 bits, so
  // 4294967296 + 5 becomes 5.
  const long plats[1] = {(1L << 32) + 5};
  EXPECT_EQ(atom_setplatformlong_array(1, room, 1, plats), 0);
  EXPECT_EQ(room[0].value.w_long, 5);
  atom src[2] = {Sy("a"), F(1)};
  EXPECT_EQ(atom_setatom_array(2, room, 2, src), 0);
  EXPECT_EQ(describe(2, room), "a 1");
}

TEST_F(AtomFormat, ArrayReadersConvertEachAtom) {
  atom av[3] = {L(300), F(2.75f), L(-1)};
  uint8_t chars[3] = {};
  // Each atom is converted to a byte: 300 keeps its low eight bits and becomes 44, 2.75 loses its
  // fraction and becomes 2, and -1 wraps to 255.
  EXPECT_EQ(atom_getchar_array(3, av, 3, chars), 0);
  EXPECT_EQ(chars[0], 300 & 0xFF);
  EXPECT_EQ(chars[1], 2);
  EXPECT_EQ(chars[2], 255);

  int32_t longs[2] = {9, 9};
  // The -1 does not mean that nothing was done: the two values that fit are written first.
  EXPECT_EQ(atom_getlong_array(3, av, 2, longs), -1);  // fewer values than atoms
  EXPECT_EQ(longs[1], 2);
  double doubles[4] = {9, 9, 9, 9};
  // Extra places are no error. The fourth double keeps its 9 because there is no atom for it.
  EXPECT_EQ(atom_getdouble_array(3, av, 4, doubles), 0);
  EXPECT_EQ(doubles[1], 2.75);
  EXPECT_EQ(doubles[3], 9);
  long plats[3];
  EXPECT_EQ(atom_getplatformlong_array(3, av, 3, plats), 0);
  EXPECT_EQ(plats[2], -1);
  // Null arrays are accepted and the result still follows the counts: 3 atoms into 4 places gives
  // 0, and 3 into 1 gives -1.
  EXPECT_EQ(atom_getfloat_array(3, nullptr, 4, nullptr), 0);
  EXPECT_EQ(atom_getfloat_array(3, av, 1, nullptr), -1);
}

// ---------------------------------------------------------------------------------------------
// Senders, setters, creators

TEST_F(AtomFormat, SendersBuildTheAtomsAndSendATypedMessage) {
  EXPECT_EQ(object_method_parse(x, S("list"), "1 two 3.5", nullptr), 0);
  EXPECT_EQ(describe(g_received), "1 two 3.5");
  EXPECT_EQ(g_selector, S("list"));

  atom rv{};
  EXPECT_EQ(object_method_format(x, S("ask"), &rv, "sl", S("a"), 2L), 0);
  EXPECT_EQ(describe(g_received), "a 2");
  EXPECT_EQ(rv.value.w_long, 20);

  EXPECT_EQ(object_method_char(x, S("list"), 200, nullptr), 0);
  EXPECT_EQ(describe(g_received), "200");
  EXPECT_EQ(object_method_double(x, S("list"), 0.25, nullptr), 0);
  EXPECT_EQ(describe(g_received), "0.25");
  // The first x receives the message and the second supplies its value through "getvalueof",
  // giving "4 four".
  EXPECT_EQ(object_method_objval(x, S("list"), x, nullptr), 0);
  EXPECT_EQ(describe(g_received), "4 four");
  EXPECT_EQ(object_method_attrval(x, S("list"), S("name"), x, nullptr), 0);
  EXPECT_EQ(describe(g_received), "four");

  std::vector<int32_t> many(3000);
  for (size_t i = 0; i < many.size(); ++i) many[i] = int32_t(i);
  // The list is longer than the 2048 atoms a format can make, so this shows that the array senders
  // pass long lists on whole.
  EXPECT_EQ(object_method_long_array(x, S("list"), 3000, many.data(), nullptr), 0);
  ASSERT_EQ(g_received.size(), 3000u);
  EXPECT_EQ(g_received[2999].value.w_long, 2999);
  symbol* const syms[2] = {S("p"), S("q")};
  EXPECT_EQ(object_method_sym_array(x, S("list"), 2, syms, nullptr), 0);
  EXPECT_EQ(describe(g_received), "p q");

  // What the message answers comes back: a selector nobody understands.
  RecordingConsole console;
  EXPECT_EQ(object_method_parse(x, S("nosuchmessage"), "1", nullptr), ERR_GENERIC);
  EXPECT_EQ(console.rows().size(), 1u);
}

TEST_F(AtomFormat, AttributeSettersWriteTheBuiltAtoms) {
  EXPECT_EQ(object_attr_setparse(x, S("vals"), "5 6 7"), 0);
  int32_t vals[8] = {};
  // The getter returns how many values it copied, 3 here, not the 8 places offered.
  EXPECT_EQ(object_attr_getlong_array(x, S("vals"), 8, vals), 3);
  EXPECT_EQ(vals[2], 7);
  EXPECT_EQ(object_attr_setformat(x, S("n"), "l", 33L), 0);
  EXPECT_EQ(x->n, 33);

  Target* other = static_cast<Target*>(object_alloc(target_class()));
  other->n = 0;
  // The target and its attribute come first, then the source attribute and the source object, so
  // other->n takes the 33 that x was given above.
  EXPECT_EQ(object_attr_setattrval(other, S("n"), S("n"), x), 0);
  EXPECT_EQ(other->n, 33);
  Greedy* greedy = static_cast<Greedy*>(object_alloc(greedy_class()));
  EXPECT_EQ(object_attr_setobjval(other, S("vals"), greedy), 0);
  EXPECT_EQ(object_attr_getlong_array(other, S("vals"), 8, vals), 3);
  EXPECT_EQ(vals[0], 100);
  object_free(greedy);
  object_free(other);

  binbuf* b = binbuf_new();
  atom sym = Sy("bee");
  binbuf_set(b, nullptr, 1, &sym);
  EXPECT_EQ(object_attr_setbinbuf(x, S("name"), b), 0);
  EXPECT_EQ(x->name, S("bee"));
  object_free(b);

  EXPECT_EQ(object_attr_setparse(x, S("nosuch"), "1"), ERR_GENERIC);
}

// The value of a self-storing attribute, read with its "get" message.
std::string attribute_value(void* attr) {
  // Zero and null ask the "get" message to allocate its answer, which is freed here once it has
  // been turned into text.
  long ac = 0;
  atom* av = nullptr;
  object_method(attr, S("get"), nullptr, &ac, &av);
  std::string out = describe(ac, av);
  if (av) sysmem_freeptr(av);
  return out;
}

TEST_F(AtomFormat, AttributeCreatorsStartWithTheBuiltValue) {
  struct Case {
    const char* what;
    void* attr;
    std::string value;
  } cases[] = {
      {"parsed", attribute_new_parse("p", S("long"), 0, "1 2 3"), "1 2 3"},
      {"format", attribute_new_format("f", S("atom"), 0, "sf", S("a"), 0.5), "a 0.5"},
      {"object value", attribute_new_objval("v", S("atom"), 0, x), "4 four"},
      {"attribute value", attribute_new_attrval("a", S("long"), 0, S("n"), x), "4"},
  };
  for (const Case& c : cases) {
    // Stops before a null attribute could be sent a message in the next step.
    ASSERT_NE(c.attr, nullptr) << c.what;
    EXPECT_EQ(attribute_value(c.attr), c.value) << c.what;
    object_free(c.attr);
  }

  // Empty text: a symbol attribute holds the empty symbol, a long one nothing at all.
  void* sym = attribute_new_parse("s", S("symbol"), 0, "");
  long ac = 0;
  atom* av = nullptr;
  object_method(sym, S("get"), nullptr, &ac, &av);
  // An assertion rather than an expectation, because the next line reads the first atom.
  ASSERT_EQ(ac, 1);
  EXPECT_EQ(av[0].value.w_sym, S(""));
  sysmem_freeptr(av);
  object_free(sym);
  void* num = attribute_new_parse("l", S("long"), 0, "");
  // Both must be reset: av still holds the address freed above, and a nonzero count with it would
  // look like room supplied by the caller.
  ac = 0;
  av = nullptr;
  object_method(num, S("get"), nullptr, &ac, &av);
  EXPECT_EQ(ac, 0);
  if (av) sysmem_freeptr(av);
  object_free(num);
}

TEST_F(AtomFormat, ObjectCreatorsPassTheBuiltArguments) {
  // The creators find the class by name, so it has to be registered before any of them runs.
  made_class();
  struct Case {
    const char* what;
    // Creation is wrapped in a function so that it happens inside the loop, after the record is
    // cleared. If the table held finished objects, all four would be made at once and g_made_with
    // would keep just the last arguments.
    std::function<void*()> make;
    std::string args;
  } cases[] = {
      {"parsed", [] { return object_new_parse(S("nobox"), S("atomformat_made"), "7 @size 3"); },
       "7 @size 3"},
      {"format",
       [] { return object_new_format(S("nobox"), S("atomformat_made"), "ls", 2L, S("b")); }, "2 b"},
      {"object value", [&] { return object_new_objval(S("nobox"), S("atomformat_made"), x); },
       "4 four"},
      {"attribute value",
       [&] { return object_new_attrval(S("nobox"), S("atomformat_made"), S("n"), x); }, "4"},
  };
  for (const Case& c : cases) {
    g_made_with.clear();
    void* made = c.make();
    ASSERT_NE(made, nullptr) << c.what;
    EXPECT_EQ(describe(g_made_with), c.args) << c.what;
    object_free(made);
  }

  binbuf* b = binbuf_new();
  atom list[2] = {L(1), Sy("two")};
  binbuf_set(b, nullptr, 2, list);
  // No clearing is needed first, since made_new overwrites the record with the buffer's two atoms.
  void* made = object_new_binbuf(S("nobox"), S("atomformat_made"), b);
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(describe(g_made_with), "1 two");
  object_free(made);
  object_free(b);
  // An unknown class name gives a null object.
  EXPECT_EQ(object_new_parse(S("nobox"), S("atomformat_nosuchclass"), "1"), nullptr);
}

}  // namespace
