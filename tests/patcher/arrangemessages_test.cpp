// The patcher's arrangement and older messages: the last cord's colour and shape, sizing boxes,
// the old text form's "pop" and "filename", background colours and the accessor calls.
#include "patcher/arrangemessages.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "kernel/runtime/atom.h"
#include "kernel/runtime/atomformat.h"
#include "kernel/runtime/attr.h"
#include "kernel/runtime/dispatch.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/symbol.h"
#include "kernel/system/sysmem.h"
#include "patcher/accessors.h"
#include "patcher/boxattr.h"
#include "patcher/patcherattr.h"
#include "patcher/patcherops.h"
#include "patcher/patchline.h"
#include "tests/patcher/patcher_fixture.h"
#include "tests/support/atoms.h"

namespace zub::test {
namespace {

// Sends messages to a patcher by selector, then reads the patcher's fields, its boxes or its first
// cord to see what changed. Arguments take three routes: send has a line of text parsed into
// atoms, object_method_typed takes an atom array, and object_method passes raw C arguments, with
// integers cast to pointers. The tests build their own patchers and boxes through the base
// fixture, so they do not depend on one another's order.
class ArrangeMessagesTest : public PatcherTest {
 protected:
  static void send(t_jpatcher* p, const char* sel, const char* text) {
    object_method_parse(p, gensym(sel), text, nullptr);
  }
};

TEST_F(ArrangeMessagesTest, FastenConnectsAndShapesTheCordAndLcolorColoursIt) {
  t_jpatcher* p = new_patcher();
  add_at(p, 10, 10);
  add_at(p, 10, 100);
  // Nothing to colour before a cord is made.
  send(p, "lcolor", "1");
  // The first four numbers choose the two ends of the cord. The other three are coordinates: 10 20
  // makes a midpoint and 30 has no partner.
  send(p, "fasten", "0 0 1 0 10 20 30");
  auto* line = reinterpret_cast<t_jpatchline*>(jpatcher_get_firstline(p));
  ASSERT_NE(line, nullptr);
  // A zero count and a null pointer have the getter allocate the atoms, so the test must free
  // them.
  long n = 0;
  atom* av = nullptr;
  ASSERT_EQ(object_attr_getvalueof(line, gensym("midpoints"), &n, &av), ERR_NONE);
  ASSERT_EQ(n, 2);  // three coordinates: the odd one is left out
  EXPECT_DOUBLE_EQ(atom_getfloat(&av[0]), 10);
  EXPECT_DOUBLE_EQ(atom_getfloat(&av[1]), 20);
  sysmem_freeptr(av);

  const struct {
    const char* arg;
    t_jrgba expected;
  } colours[] = {{"1", {0.6667, 0.6667, 0.6667, 1}}, {"5", {}}};
  // Colour 1 is checked against written numbers, while 5 has a blank entry that is filled from
  // palette index 5 inside the loop.
  for (const auto& c : colours) {
    send(p, "lcolor", c.arg);
    t_jrgba got{};
    jpatchline_get_color(line, &got);
    t_jrgba want = c.expected;
    if (std::strcmp(c.arg, "5") == 0) set_jrgba_from_boxcolor_index(5, &want);
    EXPECT_NEAR(got.red, want.red, 1e-3) << c.arg;
    EXPECT_NEAR(got.green, want.green, 1e-3) << c.arg;
    EXPECT_NEAR(got.blue, want.blue, 1e-3) << c.arg;
  }
}

TEST_F(ArrangeMessagesTest, SizeboxesGrowsTheNamedRectangleOfTheBoxesNamed) {
  t_jpatcher* p = new_patcher();
  t_jbox* a = add_at(p, 10, 10);
  t_jbox* b = add_at(p, 100, 10);
  // The atoms are the rectangle's name, the amounts to add to width and height, then the boxes,
  // given as objects or ids. Box a grows from 50 by 20 to 55 by 27; the unknown id is passed over,
  // and b, not named, stays 50 wide.
  atom args[5];
  atom_setsym(&args[0], gensym("patching_rect"));
  atom_setfloat(&args[1], 5);
  atom_setfloat(&args[2], 7);
  atom_setobj(&args[3], a);
  atom_setsym(&args[4], gensym("no-such-id"));
  atom rv;
  object_method_typed(p, gensym("sizeboxes"), 5, args, &rv);
  EXPECT_DOUBLE_EQ(a->b_patching_rect.width, 55);
  EXPECT_DOUBLE_EQ(a->b_patching_rect.height, 27);
  EXPECT_DOUBLE_EQ(b->b_patching_rect.width, 50);
  // Fewer than four atoms: nothing.
  object_method_typed(p, gensym("sizeboxes"), 3, args, &rv);
  EXPECT_DOUBLE_EQ(a->b_patching_rect.width, 55);
}

TEST_F(ArrangeMessagesTest, ExtensionFitsOnlyWhenThereIsRoom) {
  t_jpatcher* p = new_patcher();
  // The extension has 7 characters and needs 8 bytes with its terminator, so size 7 must give an
  // empty string and size 8 is the smallest that fits. The buffer starts full of x, so a method
  // that wrote nothing would fail too.
  for (long size : {7L, 8L, 64L}) {
    char buffer[64];
    std::memset(buffer, 'x', sizeof buffer);
    object_method(p, gensym("extension"), buffer, reinterpret_cast<void*>(size));
    EXPECT_STREQ(buffer, size > 7 ? ".zubpat" : "") << size;
  }
}

TEST_F(ArrangeMessagesTest, PopEndsAnImportedPatcherAndMakesItTheNewest) {
  t_jpatcher* p = new_patcher();
  p->p_importing = 1;
  object_method_typed(p, gensym("pop"), 0, nullptr, nullptr);
  EXPECT_EQ(p->p_importing, 0);
  EXPECT_EQ(g_zub_newest, p);
}

TEST_F(ArrangeMessagesTest, FilenameOfAConvertedPatcherNamesItButGivesItNoFile) {
  for (bool converted : {false, true}) {
    t_jpatcher* p = new_patcher();
    p->p_converted = converted ? 1 : 0;
    object_method(p, gensym("filename"), const_cast<char*>("song.zubpat"), reinterpret_cast<void*>(0));
    EXPECT_NE(p->p_name, nullptr);
    // A null symbol and an empty one both count as having no file.
    const bool has_file = p->p_filename && p->p_filename->name[0];
    EXPECT_EQ(has_file, !converted) << converted;
    EXPECT_EQ(p->p_convertedfilename == gensym("song.zubpat"), converted) << converted;
  }
}

TEST_F(ArrangeMessagesTest, BrgbSetsTheLockedBackgroundFromBytes) {
  t_jpatcher* p = new_patcher();
  // Bytes are scaled by 255, so 51 becomes 0.2. Alpha is not among the arguments and comes out as
  // 1.
  send(p, "brgb", "255 0 51");
  EXPECT_NEAR(p->p_locked_bgcolor.red, 1.0, 1e-6);
  EXPECT_NEAR(p->p_locked_bgcolor.green, 0.0, 1e-6);
  EXPECT_NEAR(p->p_locked_bgcolor.blue, 0.2, 1e-6);
  EXPECT_NEAR(p->p_locked_bgcolor.alpha, 1.0, 1e-6);
}

TEST_F(ArrangeMessagesTest, AccessorCallsWriteThroughTheirPointers) {
  t_jbox* holder = nullptr;
  t_jpatcher* p = new_patcher();
  t_jpatcher* sub = add_subpatcher(p, &holder);
  ASSERT_NE(sub, nullptr);
  // Starts as a non-null value, so the null expected below can only come from the method writing
  // through the pointer.
  void* out = reinterpret_cast<void*>(1);
  object_method(sub, gensym("getparent"), &out);
  EXPECT_EQ(out, nullptr);
  // A non-zero value is kept as a plain 1, so 7 does not come back as 7.
  object_method(p, gensym("setcompiledflag"), reinterpret_cast<void*>(7));
  long flag = 0;
  object_method(p, gensym("getcompiledflag"), &flag);
  EXPECT_EQ(flag, 1);
  object_method(p, gensym("setassoc"), holder);
  out = nullptr;
  object_method(p, gensym("getassoc"), &out);
  EXPECT_EQ(out, holder);
  object_method(p, gensym("settitle"), gensym("A Title"));
  EXPECT_EQ(p->p_title, gensym("A Title"));
}

}  // namespace
}  // namespace zub::test
