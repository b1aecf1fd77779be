// String objects: growth of the text block, texts taken from the string itself, the value and
// text protocols, serialisation, cloning, and how atoms holding strings read as symbols.
#include "kernel/runtime/string.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "kernel/runtime/atom.h"
#include "kernel/runtime/atomtext.h"
#include "kernel/runtime/class.h"
#include "kernel/runtime/dispatch.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/symbol.h"
#include "kernel/system/sysmem.h"
#include "tests/support/kept_objects.h"
#include "tests/support/kernel_init.h"

namespace {

// Checks string objects through the public string functions, comparing text, capacity and the
// place where the text is stored. The kernel is set up once for the suite. Each string handed to
// keep() is recorded by the fixture and freed in TearDown, so an object that is released earlier
// must not be recorded. Most tests make fresh strings, apply a few calls and read the result
// through text() and the capacity field. Blocks and handles that a getter allocates are outside
// keep() and are released by the test that asked for them.
class StringObject : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { zub::test::init_kernel(); }
  // Returns its argument, so that making and recording a string fit in one expression.
  _string* keep(_string* x) { return made_.keep(x); }
  void TearDown() override { made_.free_all(); }

 private:
  zub::test::KeptObjects made_;
};

std::string text(_string* x) {
  const char* t = string_getptr(x);
  return t ? t : "<none>";
}

TEST_F(StringObject, NewCopiesTheText) {
  char src[] = "abc";
  _string* x = keep(string_new(src));
  // If the object had kept the pointer instead of copying, the text would now read "zbc".
  src[0] = 'z';
  EXPECT_EQ(text(x), "abc");
  // The capacity counts the terminator: 3 characters + 1.
  EXPECT_EQ(x->capacity, 4);
  EXPECT_EQ(object_classname(x), gensym("string"));

  // No text and empty text are different states: the first has a null pointer and capacity 0, the
  // second holds just a terminator and has capacity 1.
  _string* none = keep(string_new(nullptr));
  EXPECT_EQ(string_getptr(none), nullptr);
  EXPECT_EQ(none->capacity, 0);
  _string* empty = keep(string_new(""));
  EXPECT_EQ(text(empty), "");
  EXPECT_EQ(empty->capacity, 1);
}

// Growth happens when the joined length reaches the current capacity, because the terminator needs
// a byte too. The new capacity is the old one plus the added length plus 512: "abc" has capacity
// 4, the joined length 5 does not fit, so it becomes 4 + 2 + 512 = 518. Otherwise the capacity
// stays as it was.
TEST_F(StringObject, AppendGrowsByTheAddedLengthPlus512) {
  struct Case {
    const char* initial;  // null: a string without text
    long reserve;
    const char* added;
    const char* result;
    int32_t capacity;
  } cases[] = {
      {"abc", 0, "de", "abcde", 4 + 2 + 512},
      {"hello", 10, "01234567890123456789", "hello01234567890123456789", 10 + 20 + 512},
      {"abc", 16, "de", "abcde", 16},        // fits
      {"abc", 6, "de", "abcde", 6},          // length 5 stays below the capacity
      {"abc", 6, "def", "abcdef", 6 + 3 + 512},  // length 6 reaches it
      {nullptr, 0, "xy", "xy", 0 + 2 + 512},
      {"abc", 0, "", "abc", 4},
  };
  for (const Case& c : cases) {
    _string* x = keep(string_new(c.initial));
    // A reserve of 0 skips the call, which leaves the capacity that string_new chose.
    if (c.reserve) string_reserve(x, c.reserve);
    string_append(x, c.added);
    EXPECT_EQ(text(x), c.result) << c.result;
    EXPECT_EQ(x->capacity, c.capacity) << c.result;
  }
}

TEST_F(StringObject, TextsTakenFromTheStringItself) {
  _string* x = keep(string_new("abc"));
  string_append(x, string_getptr(x));  // the block moves while the text is read
  EXPECT_EQ(text(x), "abcabc");
  // The text is "abcabc", so offset 4 points at its last two characters. Source and destination
  // lie in the same block, and the copy has to cope with that.
  string_replace(x, string_getptr(x) + 4);
  EXPECT_EQ(text(x), "bc");
  // The source is the tail of the text being replaced, so it must be copied before the old text is
  // given up.
  EXPECT_EQ(string_setvaluetext(x, string_getptr(x) + 1), 0);
  EXPECT_EQ(text(x), "c");
  string_setptr(x, const_cast<char*>(string_getptr(x)));  // the same block: kept, not freed
  EXPECT_EQ(text(x), "c");
  EXPECT_EQ(string_deserializeblob(x, 8, string_getptr(x)), 0);
  EXPECT_EQ(text(x), "c");
}

// Short texts live inside the record, longer ones in a block of their own; every change that
// needs more room moves the text into a block, and only blocks are ever released (a release of
// the record's own bytes would corrupt the heap, which the sanitizers report).
TEST_F(StringObject, ShortTextsInsideTheRecordLongOnesInABlock) {
  // The longest text that still fits inside the record, since its terminator takes the last inline
  // byte; one character more needs a block.
  const std::string fits(size_t(STRING_INLINE_BYTES - 1), 'a');
  const std::string over(size_t(STRING_INLINE_BYTES), 'b');
  struct Case {
    std::string made;
    bool inside;
  } cases[] = {{"", true}, {"abc", true}, {fits, true}, {over, false}};
  for (const Case& c : cases) {
    // Both ways of making a string, from a terminated text and from a pointer with a length, must
    // choose the same storage and capacity.
    for (_string* x : {keep(string_new(c.made.c_str())),
                       keep(zub::string_new_text(c.made.data(), c.made.size()))}) {
      bool inside = string_getptr(x) == x->inlinetext;
      EXPECT_EQ(inside, c.inside) << c.made;
      EXPECT_EQ(text(x), c.made);
      EXPECT_EQ(x->capacity, int32_t(c.made.size() + 1)) << c.made;
    }
  }

  // Made with capacity 5. Chopping leaves "abc" but not a smaller capacity, so adding "d" gives
  // length 4, still below 5.
  _string* x = keep(string_new("abcd"));
  string_chop(x, 1);  // changes in place
  EXPECT_EQ(string_getptr(x), x->inlinetext);
  string_append(x, "d");  // within the capacity it was made with: stays inside
  EXPECT_EQ(string_getptr(x), x->inlinetext);
  string_append(x, string_getptr(x));  // grows: moves into a block while its own text is read
  EXPECT_NE(string_getptr(x), x->inlinetext);
  EXPECT_EQ(text(x), "abcdabcd");
  // The joined length 8 reaches the capacity 5, so the growth rule gives 521.
  EXPECT_EQ(x->capacity, 5 + 4 + 512);

  _string* y = keep(string_new("xyz"));
  string_setptr(y, const_cast<char*>(string_getptr(y)));  // its own text: kept as it is
  EXPECT_EQ(text(y), "xyz");
  EXPECT_EQ(string_setvaluetext(y, string_getptr(y) + 1), 0);  // copied before it goes
  EXPECT_EQ(text(y), "yz");
  // "yz" would fit inside the record, but setting the value puts it in a block whatever its
  // length.
  EXPECT_NE(string_getptr(y), y->inlinetext);

  _string* z = keep(string_new("short"));
  string_reserve(z, 200);
  EXPECT_EQ(text(z), "short");
  EXPECT_EQ(z->capacity, 200);
  // The block has to come from sysmem_newptr because the string takes it over; the test does not
  // free it afterwards.
  char* block = static_cast<char*>(sysmem_newptr(4));
  std::memcpy(block, "new", 4);
  _string* w = keep(string_new("old"));
  string_setptr(w, block);  // the record's own text is not released
  EXPECT_EQ(string_getptr(w), block);

  // A clone picks its storage by the length of the text, not by where the source keeps it: x uses
  // a block, yet its 8 characters go inside the copy's record.
  _string* copy = keep(string_clone(x));
  EXPECT_EQ(text(copy), "abcdabcd");
  EXPECT_EQ(string_getptr(copy), copy->inlinetext);
}

// Chopping more characters than there are empties the text, and a zero or negative count changes
// nothing.
TEST_F(StringObject, ChopClearReserveAndReplace) {
  struct Case {
    long count;
    const char* left;
  } chops[] = {{10, ""}, {3, ""}, {1, "ab"}, {0, "abc"}, {-2, "abc"}};
  for (const Case& c : chops) {
    _string* x = keep(string_new("abc"));
    string_chop(x, c.count);
    EXPECT_EQ(text(x), c.left) << c.count;
  }

  _string* x = keep(string_new("hello"));
  string_reserve(x, 3);
  EXPECT_EQ(x->capacity, 6) << "reserving less changes nothing";
  string_reserve(x, 100);
  EXPECT_EQ(x->capacity, 100);
  EXPECT_EQ(text(x), "hello");
  // Clearing shortens the text but keeps the reserved room, and the replacement that follows fits
  // in it without changing the capacity.
  string_clear(x);
  EXPECT_EQ(text(x), "");
  EXPECT_EQ(x->capacity, 100);
  string_replace(x, "new");
  EXPECT_EQ(text(x), "new");
  EXPECT_EQ(x->capacity, 100);

  _string* none = keep(string_new(nullptr));
  // Chop and clear do not create a text where there is none; reserving does, and it starts out
  // empty and terminated.
  string_chop(none, 2);
  string_clear(none);
  EXPECT_EQ(string_getptr(none), nullptr);
  string_reserve(none, 8);
  EXPECT_EQ(text(none), "");
  EXPECT_EQ(none->capacity, 8);
}

TEST_F(StringObject, GetvaluetextIntoTheCallersBlockOrANewOne) {
  _string* x = keep(string_new("hello"));
  char three[3] = {'x', 'x', 'x'};
  // On entry size is the room in the caller's block, terminator included, so 3 bytes take "he" and
  // a zero.
  long size = 3;
  char* out = three;
  ASSERT_EQ(string_getvaluetext(x, &size, &out), 0);
  EXPECT_STREQ(three, "he");

  // Size 0 with a null pointer asks for a new block. The call reports its size, 5 characters + 1,
  // and the caller must free it.
  size = 0;
  out = nullptr;
  ASSERT_EQ(string_getvaluetext(x, &size, &out), 0);
  EXPECT_STREQ(out, "hello");
  EXPECT_EQ(size, 6);
  sysmem_freeptr(out);

  // A string without text still yields a block holding an empty text, so the caller gets a valid
  // pointer to read and free.
  _string* none = keep(string_new(nullptr));
  size = 0;
  out = nullptr;
  ASSERT_EQ(string_getvaluetext(none, &size, &out), 0);
  EXPECT_STREQ(out, "");
  EXPECT_EQ(size, 1);
  sysmem_freeptr(out);
  EXPECT_EQ(string_getvaluetext(x, nullptr, &out), -1);
}

TEST_F(StringObject, SetvaluetextAndSetptrSetTheCapacityFromTheText) {
  _string* x = keep(string_new("a much longer text than the next one"));
  // The capacity drops from 37 to 6 here, whereas string_replace keeps the larger one.
  ASSERT_EQ(string_setvaluetext(x, "short"), 0);
  EXPECT_EQ(text(x), "short");
  EXPECT_EQ(x->capacity, 6);
  // A null text is refused and the old text stays.
  EXPECT_EQ(string_setvaluetext(x, nullptr), -1);
  EXPECT_EQ(text(x), "short");

  auto* block = static_cast<char*>(sysmem_newptr(32));
  std::strcpy(block, "taken");
  string_setptr(x, block);  // the string owns the block now
  EXPECT_EQ(string_getptr(x), block);
  // Measured from the text, 5 + 1, not from the 32 bytes of the block.
  EXPECT_EQ(x->capacity, 6);
  string_setptr(x, nullptr);
  EXPECT_EQ(string_getptr(x), nullptr);
}

TEST_F(StringObject, SerializeAndDeserialize) {
  _string* x = keep(string_new("hello"));
  char** h = nullptr;
  // The handle holds the text with its terminator and belongs to the caller.
  ASSERT_EQ(string_serializeblob(x, &h), 0);
  EXPECT_EQ(sysmem_handlesize(h), 6);
  EXPECT_STREQ(*h, "hello");
  sysmem_freehandle(h);
  EXPECT_EQ(string_serializeblob(x, nullptr), -1);

  // The size includes the terminator and becomes the capacity: size 4 keeps "hel" of "hello",
  // while size 10 stops at the end of "hi" but still sets 10. A size below 1 or a null source
  // fails and leaves "start" with its capacity of 6.
  struct Case {
    long size;
    const char* given;
    int32_t result;
    const char* left;
    int32_t capacity;
  } cases[] = {
      {4, "hello", 0, "hel", 4},
      {10, "hi", 0, "hi", 10},
      {1, "hello", 0, "", 1},
      {0, "hello", -1, "start", 6},
      {-5, "hello", -1, "start", 6},
      {4, nullptr, -1, "start", 6},
  };
  for (const Case& c : cases) {
    _string* y = keep(string_new("start"));
    EXPECT_EQ(string_deserializeblob(y, c.size, c.given), c.result) << c.size;
    EXPECT_EQ(text(y), c.left) << c.size;
    EXPECT_EQ(y->capacity, c.capacity) << c.size;
  }
}

TEST_F(StringObject, TheValueProtocolParsesAndPrintsMessageText) {
  _string* x = keep(string_new("1 2.5 foo"));
  // A zero count and a null pointer make the call allocate the atoms; they are also read by
  // string_setvalueof below, so they are freed only after that.
  long ac = 0;
  atom* av = nullptr;
  ASSERT_EQ(string_getvalueof(x, &ac, &av), 0);
  ASSERT_EQ(ac, 3);
  EXPECT_EQ(av[0].type, ATYPE_LONG);
  EXPECT_EQ(av[0].value.w_long, 1);
  EXPECT_EQ(av[1].type, ATYPE_FLOAT);
  EXPECT_EQ(av[1].value.w_float, 2.5f);
  EXPECT_EQ(av[2].value.w_sym, gensym("foo"));

  // Back as text: the block is the one atom_gettext made.
  ASSERT_EQ(string_setvalueof(x, 2, av + 1), 0);
  EXPECT_EQ(text(x), "2.5 foo");
  EXPECT_EQ(x->capacity, 8);
  sysmem_freeptr(av);

  atom two[2] = {};
  ac = 2;
  // Here the atoms go into the test's own array, which must not be freed.
  av = two;
  string_setvaluetext(x, "a b c");
  ASSERT_EQ(string_getvalueof(x, &ac, &av), 0);
  EXPECT_EQ(ac, 2) << "the caller's array bounds the atoms read";
  EXPECT_EQ(two[1].value.w_sym, gensym("b"));

  // Missing, empty and blank texts all succeed with no atoms and no array, so there is nothing to
  // free.
  for (const char* nothing : {static_cast<const char*>(nullptr), "", "   "}) {
    _string* y = keep(string_new(nothing));
    ac = 0;
    av = nullptr;
    ASSERT_EQ(string_getvalueof(y, &ac, &av), 0);
    EXPECT_EQ(ac, 0);
    EXPECT_EQ(av, nullptr);
  }
}

TEST_F(StringObject, CloneOwnsItsCopy) {
  _string* x = keep(string_new("orig"));
  auto* c = keep(static_cast<_string*>(object_clone(x)));
  ASSERT_NE(c, nullptr);
  EXPECT_NE(string_getptr(c), string_getptr(x));
  // Growing the original must leave the clone's text and capacity untouched.
  string_append(x, "inal");
  EXPECT_EQ(text(c), "orig");
  EXPECT_EQ(c->capacity, 5);
  // The inner keep records the source and the outer one its clone, which has no text either.
  _string* none = keep(string_clone(keep(string_new(nullptr))));
  EXPECT_EQ(string_getptr(none), nullptr);
}

TEST_F(StringObject, AtomsHoldingStringsReadAsSymbols) {
  _string* x = keep(string_new("two words"));
  atom a{};
  atom_setobj(&a, x);
  EXPECT_TRUE(atomisstring(&a));
  EXPECT_EQ(atom_getsym(&a), gensym("two words"));
  // A string without text reads as the empty symbol, not as a null one.
  _string* none = keep(string_new(nullptr));
  atom b{};
  atom_setobj(&b, none);
  EXPECT_EQ(atom_getsym(&b), gensym(""));

  // The text form of an atom list shows a string by its text.
  long size = 0;
  char* t = nullptr;
  ASSERT_EQ(atom_gettext(1, &a, &size, &t, 0), 0);
  EXPECT_STREQ(t, "two words");
  sysmem_freeptr(t);

  // Converting for good frees the string object.
  _string* gone = string_new("kept as a symbol");
  // The string is not passed to keep(), because the conversion frees it and TearDown would free it
  // again.
  atom c{};
  atom_setobj(&c, gone);
  EXPECT_TRUE(zub::string_atom_tosymbol(&c));
  EXPECT_EQ(c.type, ATYPE_SYMBOL);
  EXPECT_EQ(c.value.w_sym, gensym("kept as a symbol"));
  // The atom already holds a symbol, so there is nothing left to convert.
  EXPECT_FALSE(zub::string_atom_tosymbol(&c));
}

TEST_F(StringObject, TheClassAnswersItsMessagesAndObjectNew) {
  ASSERT_NE(class_findbyname(gensym("nobox"), gensym("string")), nullptr);
  // The constructor call takes eight argument slots, and the unused ones are filled with null.
  auto* x = static_cast<_string*>(object_new_imp(gensym("nobox"), gensym("string"),
                                                 const_cast<char*>("made"), nullptr, nullptr,
                                                 nullptr, nullptr, nullptr, nullptr, nullptr));
  keep(x);
  ASSERT_NE(x, nullptr);
  object_method(x, gensym("append"), " by name");
  // Takes " name" off "made by name"; the count is written as a long, the type string_chop is
  // given elsewhere.
  object_method(x, gensym("chop"), 5L);
  EXPECT_STREQ(static_cast<const char*>(object_method(x, gensym("getptr"))), "made by");
  object_method(x, gensym("replace"), "other");
  EXPECT_EQ(text(x), "other");
}

// On a null object the calls without a result do nothing, and the others answer null or -1.
TEST_F(StringObject, NullStringsAreHarmless) {
  EXPECT_EQ(string_getptr(nullptr), nullptr);
  string_append(nullptr, "x");
  string_reserve(nullptr, 5);
  string_chop(nullptr, 1);
  string_clear(nullptr);
  string_replace(nullptr, "x");
  string_setptr(nullptr, nullptr);
  long size = 0;
  char* t = nullptr;
  EXPECT_EQ(string_getvaluetext(nullptr, &size, &t), -1);
  EXPECT_EQ(string_setvaluetext(nullptr, "x"), -1);
  EXPECT_EQ(string_clone(nullptr), nullptr);
  EXPECT_EQ(string_deserializeblob(nullptr, 4, "x"), -1);
  _string* x = keep(string_new("x"));
  string_append(x, nullptr);
  EXPECT_EQ(text(x), "x");
}

}  // namespace
