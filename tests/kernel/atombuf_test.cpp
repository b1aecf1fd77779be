// Atom buffers: box text read and printed with the lexer flags, editing, argument references,
// the save form and tables, and the utilities for atom lists.
#include "kernel/runtime/atombuf.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "kernel/runtime/string.h"
#include "kernel/runtime/atom.h"
#include "kernel/runtime/binbuf.h"
#include "kernel/runtime/class.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/symbol.h"
#include "kernel/system/liveness.h"
#include "kernel/system/sysmem.h"
#include "tests/support/atoms.h"
#include "tests/support/recording_console.h"

namespace {

using zub::test::adollsym;
using zub::test::afloat;
using zub::test::along;
using zub::test::asym;
using zub::test::atyped;
using zub::test::ConsoleRow;
using zub::test::describe;
using zub::test::RecordingConsole;

using Atoms = std::vector<std::string>;

// Turns each atom into a short text so that type and value are compared together. The prefix
// matters: "s:$1" is a symbol whose text is $1, while "$1" is a dollar atom, and "," or ";" with
// no prefix is a separator atom rather than a symbol.
Atoms atoms_of(const atombuf* x) {
  Atoms out;
  for (int32_t i = 0; i < x->count; ++i) out.push_back(describe(x->atoms[i]));
  return out;
}

// Starts from a null pointer because the reader frees whatever buffer the pointer already holds.
// The text is copied since the reader takes a writable char**. The caller frees the result with
// atombuf_free.
atombuf* from_text(const std::string& text, long flags = 0) {
  atombuf* x = nullptr;
  std::string copy = text;
  char* p = copy.data();
  atombuf_text_flags(&x, &p, long(copy.size()), flags);
  return x;
}

// The handle starts at 3 bytes, so longer text only fits if the call resizes it, and len starts at
// -1 so that a length left unset shows up. Handle size must equal len, which leaves no room for a
// terminating zero; the string is therefore built from len.
std::string to_text(atombuf* x, long flags = 0) {
  char** h = sysmem_newhandle(3);
  long len = -1;
  EXPECT_EQ(atombuf_totext_flags(x, h, &len, flags), 0);
  EXPECT_EQ(sysmem_handlesize(h), len);
  std::string out(*h ? *h : "", size_t(len));
  sysmem_freehandle(h);
  return out;
}

TEST(Atombuf, NewBufferHasRoomForOneAtom) {
  atombuf* x = atombuf_new(0, nullptr);
  ASSERT_NE(x, nullptr);
  EXPECT_EQ(atombuf_count(x), 0);
  EXPECT_GE(sysmem_ptrsize(x), sizeof(atombuf));
  atom a;
  // The result works like an error code: 1 means there was no atom to give, 0 means one was
  // written to a.
  EXPECT_EQ(atombuf_firstatom(x, &a), 1);
  atombuf_free(x);

  atom in[2] = {asym("x"), along(3)};
  x = atombuf_new(2, in);
  EXPECT_EQ(atoms_of(x), (Atoms{"s:x", "i:3"}));
  EXPECT_EQ(atombuf_firstatom(x, &a), 0);
  EXPECT_EQ(describe(a), "s:x");
  // i is the cursor that atombuf_next moves: 0 to 1 to 2 over the two atoms. The third call
  // returns 1 and leaves i at 2.
  long i = 0;
  EXPECT_EQ(atombuf_next(x, &i, &a), 0);
  EXPECT_EQ(atombuf_next(x, &i, &a), 0);
  EXPECT_EQ(describe(a), "i:3");
  EXPECT_EQ(atombuf_next(x, &i, &a), 1);
  EXPECT_EQ(i, 2);
  atombuf_free(x);

  // A negative count gives an empty buffer, not a null pointer.
  x = atombuf_new(-4, nullptr);
  EXPECT_EQ(x->count, 0);
  atombuf_free(x);
}

// With flags 3 a comma or semicolon stays part of its word, so "1," is a symbol and no longer a
// number. With 0 the comma becomes an atom of its own, and with 1 the semicolon still does. In the
// flags 3 row, $2 becomes a dollar atom but #1 stays a symbol.
TEST(Atombuf, TextIsReadWithTheLexerFlags) {
  struct Case {
    const char* text;
    long flags;
    Atoms atoms;
  };
  const Case cases[] = {
      {"foo 1, 2", 3, {"s:foo", "s:1,", "i:2"}},
      {"foo 1, 2", 0, {"s:foo", "i:1", ",", "i:2"}},
      {"set 1 2, bang; zub hello", 3, {"s:set", "i:1", "s:2,", "s:bang;", "s:zub", "s:hello"}},
      {"a; b", 1, {"s:a", ";", "s:b"}},
      {"#1 $2 \"x y\"", 3, {"s:#1", "$2", "s:x y"}},
      {"", 3, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    atombuf* x = from_text(c.text, c.flags);
    ASSERT_NE(x, nullptr);
    EXPECT_EQ(atoms_of(x), c.atoms);
    // Printing with the same flags reads back as the same atoms.
    atombuf* back = from_text(to_text(x, c.flags), c.flags);
    EXPECT_EQ(atoms_of(back), c.atoms);
    atombuf_free(back);
    atombuf_free(x);
  }
}

// Box text longer than one block keeps every atom.
TEST(Atombuf, LongTextKeepsAllItsAtoms) {
  // Records console output from here on, so the check further down can prove that long text is
  // read without a message.
  RecordingConsole console;
  std::string text;
  // The numbers 0 to 9999, each with a space, come to 48890 characters.
  for (int i = 0; i < 10000; ++i) text += std::to_string(i) + " ";
  atombuf* x = from_text(text, 3);
  ASSERT_EQ(x->count, 10000);
  // Every atom in its place, across each step where the gathering room grows.
  for (int i = 0; i < 10000; ++i) ASSERT_EQ(describe(x->atoms[i]), "i:" + std::to_string(i));
  EXPECT_TRUE(console.rows().empty());
  // Reading replaces (and frees) what the pointer held.
  std::string small = "a";
  char* p = small.data();
  atombuf_text(&x, &p, 1);
  EXPECT_EQ(atoms_of(x), Atoms{"s:a"});
  atombuf_free(x);
}

// With flags 0 a comma or semicolon inside a symbol would read back as a separator, so it is
// printed with a backslash. With flags 3 it needs none. A symbol with a space is quoted either
// way, or it would read back as two atoms.
TEST(Atombuf, TotextKeepsBoxSeparatorsUnescapedAndTheHandlesLock) {
  atom in[4] = {asym("a,b"), asym("c;"), asym("x y"), afloat(2.5)};
  atombuf* x = atombuf_new(4, in);
  EXPECT_EQ(to_text(x, 3), "a,b c; \"x y\" 2.5");
  EXPECT_EQ(to_text(x, 0), "a\\,b c\\; \"x y\" 2.5");

  // Two bytes and locked: the 16 characters need a resize, and the lock has to be back in place
  // when the call returns.
  char** h = sysmem_newhandle(2);
  sysmem_lockhandle(h, 1);
  long len = 0;
  EXPECT_EQ(atombuf_totext_flags(x, h, &len, 3), 0);
  EXPECT_EQ(len, 16);
  // sysmem_lockhandle returns the state before the call, so this line both checks the lock and
  // releases it. The 0 expected after the empty print below depends on that release.
  EXPECT_EQ(sysmem_lockhandle(h, 0), 128);  // locked again afterwards
  atombuf_free(x);

  // An empty buffer gives an empty handle.
  x = atombuf_new(0, nullptr);
  EXPECT_EQ(atombuf_totext(x, h, &len), 0);
  EXPECT_EQ(len, 0);
  EXPECT_EQ(sysmem_handlesize(h), 0);
  EXPECT_EQ(sysmem_lockhandle(h, 0), 0);
  sysmem_freehandle(h);
  atombuf_free(x);
}

TEST(Atombuf, FromBinbufTakesTheRestOfTheMessageBuffer) {
  binbuf* b = binbuf_new();
  std::string text = "a 1.5 b; c";
  char* p = text.data();
  binbuf_text(b, &p, long(text.size()));
  long p1 = 0, p2 = 0;
  atom skip;
  // Each read moves p1 and p2 on by one atom. After "a" and 1.5 they stand at "b", where the new
  // buffer begins.
  binbuf_getatom(b, &p1, &p2, &skip);
  binbuf_getatom(b, &p1, &p2, &skip);
  atombuf* x = atombuf_frombinbuf(b, p1, p2, 2);
  EXPECT_EQ(atoms_of(x), (Atoms{"s:b", ";", "s:c"}));
  atombuf_free(x);
  // This gives an empty buffer, not null, so it still has to be freed.
  x = atombuf_frombinbuf(b, 0, 0, 9);
  EXPECT_EQ(x->count, 0);
  atombuf_free(x);
  object_free(b);
}

// The rewriting of given atoms; the caller's atoms stay as they were.
TEST(Atombuf, EditingRewritesTheGivenAtoms) {
  atombuf* x = atombuf_new(0, nullptr);
  atom in[3] = {asym("$1"), asym(","), asym("a\\;b")};
  // The editing calls take the address of the pointer so that they can store another buffer there.
  // Symbols that spell a special atom are converted on the way in: "$1" becomes a dollar atom, ","
  // a separator, and the backslash in "a\;b" is dropped.
  atombuf_replace(&x, nullptr, 3, in);
  EXPECT_EQ(atoms_of(x), (Atoms{"$1", ",", "s:a;b"}));
  EXPECT_EQ(describe(in[0]), "s:$1");

  atom front[1] = {asym("$2-x")};
  atombuf_prepend(&x, nullptr, 1, front);
  atom back[2] = {asym(";"), asym("$0")};
  // "$0" stays a symbol, unlike "$1", while "$2-x" above becomes a dollar symbol holding "2-x".
  atombuf_append(&x, nullptr, 2, back);
  EXPECT_EQ(atoms_of(x), (Atoms{"$s:2-x", "$1", ",", "s:a;b", ";", "s:$0"}));

  // atombuf_set on a range, and on everything.
  atom raw[4] = {asym("$1"), asym("$2"), asym(";"), asym("q\\,")};
  // atombuf_new stores the atoms as given; the conversion only happens in atombuf_set.
  atombuf* y = atombuf_new(4, raw);
  // The pair 1, 1 converts index 1 alone, while 0, 0 below converts the whole buffer.
  atombuf_set(y, 1, 1);
  EXPECT_EQ(atoms_of(y), (Atoms{"s:$1", "$2", "s:;", "s:q\\,"}));
  atombuf_set(y, 0, 0);
  EXPECT_EQ(atoms_of(y), (Atoms{"$1", "$2", ";", "s:q,"}));
  atombuf_set(y, 3, 100);  // past the end: only what exists
  atombuf_free(y);
  atombuf_free(x);

  // Starting from nothing.
  atombuf* none = nullptr;
  atombuf_append(&none, nullptr, 1, in);
  EXPECT_EQ(atoms_of(none), (Atoms{"$1"}));
  atombuf_free(none);
}

TEST(Atombuf, SubstAndMisc) {
  atom in[2] = {asym("p"), asym("foo")};
  atombuf* x = atombuf_new(2, in);
  atom z = along(9);
  // Index 2 is one past the last atom, so nothing changes, yet 2 comes back just as 1 does for the
  // real replacement below. The result does not tell whether an atom was replaced.
  EXPECT_EQ(atombuf_subst(x, &z, 2), 2);
  EXPECT_EQ(atoms_of(x), (Atoms{"s:p", "s:foo"}));
  EXPECT_EQ(atombuf_subst(x, &z, 1), 1);
  EXPECT_EQ(atoms_of(x), (Atoms{"s:p", "i:9"}));
  atombuf_free(x);

  struct Case {
    const char* text;
    long misc;
  };
  // The texts are read with flags 0, so "patcher; x" has a separator atom in second place. "1 p"
  // gives 0, so a "p" counts only at the front.
  const Case cases[] = {{"p foo", 1},   {"patcher; x", 3}, {"x , y", 2},
                        {"patch x", 0}, {"", 0},           {"1 p", 0}};
  for (const Case& c : cases) {
    atombuf* y = from_text(c.text);
    EXPECT_EQ(atombuf_misc(y), c.misc) << c.text;
    atombuf_free(y);
  }
}

TEST(Atombuf, PoundArgumentsAreReplaced) {
  // Index 0 can be referenced too: #0 gives 1001, #1 gives 5 and #2 gives abc. Anything from #3 up
  // is out of range.
  atom list[3] = {along(1001), along(5), asym("abc")};
  struct Case {
    atom in;
    char marker;
    // Decides what an out of range reference becomes: 0 puts in a zero, so "#3" gives the number 0
    // and "#3y" the symbol 0y; 1 leaves the reference in place.
    long keep;
    std::string out;
    // Reports that a reference was found, not that the atom now differs: "#3" with keep 1 stays
    // "#3" and still gives 1. Repeating the call until it returns 0 would never end.
    long changed;
  };
  // Dollar atoms answer only to the '$' marker. When one is kept because its argument is out of
  // range, it comes out as a symbol written with #, so dollar 7 becomes "#7".
  const Case cases[] = {
      {asym("#1"), '#', 0, "i:5", 1},
      {asym("#2-x"), '#', 0, "s:abc-x", 1},
      {asym("#3"), '#', 0, "i:0", 1},
      {asym("#3"), '#', 1, "s:#3", 1},
      {asym("#3y"), '#', 0, "s:0y", 1},
      {asym("#3y"), '#', 1, "s:#3y", 1},
      {asym("#0"), '#', 0, "i:1001", 1},
      {asym("#x"), '#', 0, "s:#x", 0},
      {asym("$1"), '#', 0, "s:$1", 0},
      {asym("$1q"), '$', 0, "s:5q", 1},
      {atyped(ATYPE_DOLLAR, 2), '$', 0, "s:abc", 1},
      {atyped(ATYPE_DOLLAR, 7), '$', 1, "s:#7", 1},
      {atyped(ATYPE_DOLLAR, 7), '$', 0, "i:0", 1},
      {atyped(ATYPE_DOLLAR, 2), '#', 0, "$2", 0},
      {adollsym("1-y"), '$', 0, "s:5-y", 1},
      {adollsym("9-y"), '$', 1, "s:#9-y", 1},
      {along(1), '$', 0, "i:1", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(describe(c.in) + " " + c.marker);
    // Works on a copy because the replacement is written into the atom itself.
    atom a = c.in;
    // The question asked before replacing agrees with the replacement.
    EXPECT_EQ(zub::atom_refersarg(&a, c.marker), c.changed != 0);
    EXPECT_EQ(atom_replacearg(&a, 3, list, c.marker, c.keep, 0), c.changed);
    EXPECT_EQ(describe(a), c.out);
  }

  atom box[3] = {asym("#1"), asym("#2-x"), asym("#3")};
  atombuf* x = atombuf_new(3, box);
  // Gives the result of marker '#' with keep 0: the out of range "#3" turns into 0, where the keep
  // 1 call below leaves it.
  EXPECT_EQ(atombuf_replacepoundargs(x, 3, list), 1);
  EXPECT_EQ(atoms_of(x), (Atoms{"i:5", "s:abc-x", "i:0"}));
  atombuf_free(x);
  x = atombuf_new(3, box);
  EXPECT_EQ(atombuf_replaceargs(x, 3, list, '#', 1), 1);
  EXPECT_EQ(atoms_of(x), (Atoms{"i:5", "s:abc-x", "s:#3"}));
  EXPECT_EQ(atombuf_replaceargs(x, 3, list, '#', 1), 1);  // "#3" stays a reference
  atombuf_free(x);
  atom plain[2] = {asym("a"), along(1)};
  x = atombuf_new(2, plain);
  EXPECT_EQ(atombuf_replacepoundargs(x, 3, list), 0);
  atombuf_free(x);
}

TEST(Atombuf, ReferencesInStringObjects) {
  atom list[2] = {along(0), asym("val")};
  // Counted before the first string is made, so that the total can be compared once the
  // replacement has been freed.
  const size_t live = zub::live_objects().size();

  atom a;
  atom_setobj(&a, string_new("#1-tail"));
  // With a last argument of 0 the old string object is freed and a new one holding the replaced
  // text takes its place, which the caller must free.
  EXPECT_EQ(atom_replacearg(&a, 2, list, '#', 0, 0), 1);
  ASSERT_TRUE(atomisstring(&a));
  EXPECT_STREQ(string_getptr(reinterpret_cast<_string*>(a.value.w_obj)), "val-tail");
  object_free(a.value.w_obj);
  EXPECT_EQ(zub::live_objects().size(), live);  // the old string was freed

  _string* kept = string_new("#1");
  atom_setobj(&a, kept);
  EXPECT_TRUE(zub::atom_refersarg(&a, '#'));
  // With a last argument of 1 the original string survives unchanged and stays the caller's to
  // free. The text is nothing but a reference, so the atom becomes the argument itself, the symbol
  // val.
  EXPECT_EQ(atom_replacearg(&a, 2, list, '#', 0, 1), 1);
  EXPECT_EQ(describe(a), "s:val");
  EXPECT_TRUE(zub::live_objects().is_live(kept));
  EXPECT_STREQ(string_getptr(kept), "#1");
  object_free(kept);

  _string* other = string_new("plain");
  atom_setobj(&a, other);
  EXPECT_FALSE(zub::atom_refersarg(&a, '#'));
  // Without a reference the atom keeps the same object, even though the last argument is 0. It
  // must then be freed just once.
  EXPECT_EQ(atom_replacearg(&a, 2, list, '#', 0, 0), 0);
  EXPECT_EQ(a.value.w_obj, reinterpret_cast<object*>(other));
  object_free(other);
}

TEST(Atombuf, SaveFormTurnsSpecialAtomsIntoSymbols) {
  atom in[9] = {along(3),
                afloat(1.5),
                asym("plain"),
                asym("a;b"),
                atyped(ATYPE_SEMICOLON),
                atyped(ATYPE_COMMA),
                atyped(ATYPE_DOLLAR, 4),
                adollsym("2x"),
                asym("$1")};
  atombuf* x = atombuf_new(9, in);
  atom out[10];
  for (atom& a : out) a = asym("untouched");
  // Special atoms become symbols with the same spelling, and symbols that already looked like them
  // get a backslash: a comma atom gives "," while the symbol "$1" gives "\$1". That keeps the two
  // apart in saved text. The tenth slot shows that nothing is written past the nine atoms.
  EXPECT_EQ(atombuf_save(x, out, 10), 9);
  Atoms got;
  for (const atom& a : out) got.push_back(describe(a));
  EXPECT_EQ(got, (Atoms{"i:3", "f:1.5", "s:plain", "s:a\\;b", "s:;", "s:,", "s:$4", "s:$2x",
                        "s:\\$1", "s:untouched"}));
  atom two[2] = {asym("u"), asym("u")};
  // The room given limits the copy, and the result is the number written.
  EXPECT_EQ(atombuf_save(x, two, 1), 1);
  EXPECT_EQ(describe(two[1]), "s:u");
  atombuf_free(x);
}

TEST(Atombuf, TablesFromAtoms) {
  RecordingConsole console;
  atom t[4] = {asym("table"), along(4), along(-5), asym("z")};
  char** h = nullptr;
  long n = 0;
  // The first atom must be the given name, and the integers after it become the table. The symbol
  // "z" ends the list with a console message, but the call still succeeds. n counts values, here
  // 2, not bytes.
  ASSERT_EQ(atombuf_gethandle(4, t, &h, &n, gensym("table")), 0);
  ASSERT_EQ(n, 2);
  int32_t v[2];
  std::memcpy(v, *h, 8);
  EXPECT_EQ(v[0], 4);
  EXPECT_EQ(v[1], -5);
  sysmem_freehandle(h);
  EXPECT_EQ(console.rows(), (std::vector<ConsoleRow>{{2, nullptr, "extra baggage after table"}}));

  console.clear();
  EXPECT_EQ(atombuf_gethandle(3, t, &h, &n, gensym("table")), 0);
  sysmem_freehandle(h);
  EXPECT_TRUE(console.rows().empty());
  // An empty list or a different leading name returns 1.
  EXPECT_EQ(atombuf_gethandle(0, t, &h, &n, gensym("table")), 1);
  EXPECT_EQ(atombuf_gethandle(3, t, &h, &n, gensym("coll")), 1);
}

// Objects for the clone test: one class that can be cloned, one that cannot.
struct Plain {
  // Must stay first, since a Plain pointer is also used as an object pointer.
  object ob;
  int32_t value;
};
// The static local builds and registers the class once, however many tests ask for it.
zubclass* plain_class() {
  static zubclass* c = [] {
    zubclass* k = class_new("atombuf_test_plain", nullptr, nullptr, sizeof(Plain), nullptr, 0);
    class_register(gensym("nobox"), k);
    return k;
  }();
  return c;
}

TEST(AtomLists, CopyatomsIntoTheCallersRoomOrANewArray) {
  atom src[5] = {along(1), along(2), along(3), along(4), along(5)};
  atom room[2];
  atom* p = room;
  // Tells how many atoms fit at p. Only 2 of the 5 are copied, and that still counts as success.
  long count = 2;
  EXPECT_EQ(copyatoms(5, src, &count, &p), ERR_NONE);
  EXPECT_EQ(count, 2);
  EXPECT_EQ(p, room);
  EXPECT_EQ(describe(room[1]), "i:2");

  // A null pointer with a count of 0 asks for a new array, which the caller frees with
  // sysmem_freeptr.
  atom* made = nullptr;
  count = 0;
  EXPECT_EQ(copyatoms(5, src, &count, &made), ERR_NONE);
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(count, 5);
  EXPECT_EQ(describe(made[4]), "i:5");
  sysmem_freeptr(made);

  EXPECT_EQ(copyatoms(5, src, nullptr, &made), ERR_GENERIC);
  EXPECT_EQ(copyatoms(5, src, &count, nullptr), ERR_GENERIC);
}

TEST(AtomLists, CloneatomsClonesObjects) {
  _string* s = string_new("text");
  Plain* plain = static_cast<Plain*>(object_alloc(plain_class()));
  atom src[3];
  atom_setobj(&src[0], s);
  atom_setobj(&src[1], plain);
  atom_setlong(&src[2], 7);
  atom* out = nullptr;
  long count = 0;
  // The complaint about the object that cannot be cloned goes to standard output, so it is
  // captured there.
  testing::internal::CaptureStdout();
  ASSERT_EQ(cloneatoms(3, src, &count, &out), ERR_NONE);
  const std::string log = testing::internal::GetCapturedStdout();
  ASSERT_EQ(count, 3);
  ASSERT_NE(out[0].value.w_obj, reinterpret_cast<object*>(s));
  EXPECT_STREQ(string_getptr(reinterpret_cast<_string*>(out[0].value.w_obj)), "text");
  // The object that cannot be cloned is shared, not copied. Cleanup therefore frees out[0] and the
  // array, but frees plain only once.
  EXPECT_EQ(out[1].value.w_obj, reinterpret_cast<object*>(plain));
  EXPECT_NE(log.find("cloneatoms: non-clonable object; class is atombuf_test_plain"),
            std::string::npos);
  object_free(out[0].value.w_obj);
  sysmem_freeptr(out);
  object_free(s);
  object_free(plain);
}

TEST(AtomLists, AtomAllocMakesRoom) {
  atom room[3];
  atom* p = room;
  long count = 3;
  // Starts at 9 so that the 0 below proves the flag was written.
  char allocated = 9;
  EXPECT_EQ(atom_alloc(&count, &p, &allocated), ERR_NONE);
  EXPECT_EQ(allocated, 0);
  EXPECT_EQ(p, room);
  EXPECT_EQ(count, 3);
  // The room stays the same but count drops from 3 to 2. The request for 4 below then fails
  // because it exceeds the room.
  EXPECT_EQ(atom_alloc_array(2, &count, &p, &allocated), ERR_NONE);
  EXPECT_EQ(count, 2);
  EXPECT_EQ(atom_alloc_array(4, &count, &p, nullptr), ERR_GENERIC);

  atom* made = nullptr;
  count = 0;
  EXPECT_EQ(atom_alloc_array(6, &count, &made, &allocated), ERR_NONE);
  EXPECT_EQ(allocated, 1);
  EXPECT_EQ(count, 6);
  sysmem_freeptr(made);
  // Both must be reset, or the freed array would be taken for room supplied by the caller.
  made = nullptr;
  count = 0;
  EXPECT_EQ(atom_alloc(&count, &made, nullptr), ERR_NONE);
  EXPECT_EQ(count, 1);
  sysmem_freeptr(made);
}

TEST(AtomLists, AtomEqual) {
  Plain* o = static_cast<Plain*>(object_alloc(plain_class()));
  atom obj;
  atom_setobj(&obj, o);
  struct Case {
    atom a, b;
    long equal;
  };
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // 2.0005 equals 2, but 2.9999 equals neither 2 nor 3, so mixed comparison is neither plain
  // truncation nor rounding. A result of 0 does not prove a difference: NaN, object and separator
  // atoms are unequal even to themselves.
  const Case cases[] = {
      {along(3), along(3), 1},
      {along(3), along(4), 0},
      {along(3), afloat(3.0), 1},
      {afloat(3.0), along(3), 1},
      {along(2), afloat(2.0005), 1},
      {along(2), afloat(2.9999), 0},
      {along(3), afloat(2.9999), 0},
      {along(-2), afloat(-2.0005), 1},
      {afloat(1.5), afloat(1.5), 1},
      {afloat(nan), afloat(nan), 0},
      {along(0), afloat(nan), 0},
      {asym("a"), asym("a"), 1},
      {asym("a"), asym("b"), 0},
      {obj, obj, 0},
      {atyped(ATYPE_SEMICOLON), atyped(ATYPE_SEMICOLON), 0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(atom_equal(&c.a, &c.b), c.equal) << describe(c.a) << " " << describe(c.b);
  // Freed only after the loop, because two atoms in the table point to it.
  object_free(o);

  // Row 4 is the 2.0005 case, so adding rows above it would break this check. Conversion cuts
  // toward zero, which turns -2.9 into -2, and limits 1e20 to the largest 32-bit value. A symbol
  // gives 0 even when it spells a number.
  EXPECT_EQ(atom_toint(&cases[4].b), 2);
  atom neg = afloat(-2.9);
  EXPECT_EQ(atom_toint(&neg), -2);
  atom big = afloat(1e20);
  EXPECT_EQ(atom_toint(&big), INT32_MAX);
  atom s = asym("3");
  EXPECT_EQ(atom_toint(&s), 0);
  EXPECT_EQ(atom_tofloat(&s), 0.0);
  atom l = along(-7);
  EXPECT_EQ(atom_tofloat(&l), -7.0);
  atom f = afloat(0.25);
  EXPECT_EQ(atom_tofloat(&f), 0.25);
}

}  // namespace
