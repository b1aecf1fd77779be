// Model operations: ids, making boxes and placeholders, removing boxes, temporary marks and the
// rename table.
#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "kernel/containers/dictionary.h"
#include "kernel/containers/dictutils.h"
#include "kernel/runtime/atom.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/symbol.h"
#include "kernel/system/sysmem.h"
#include "patcher/box.h"
#include "patcher/boxattr.h"
#include "patcher/patcher.h"
#include "patcher/patcherops.h"
#include "tests/patcher/patcher_fixture.h"
#include "tests/support/atoms.h"

namespace zub::test {
namespace {

class PatcherOpsTest : public PatcherTest {};

TEST_F(PatcherOpsTest, NewIdsSkipTakenOnes) {
  t_jpatcher* p = new_patcher();
  add_at(p, 0, 0, "@id obj-1");
  add_at(p, 0, 0, "@id obj-3");
  ASSERT_EQ(p->p_idcounter, 1);
  EXPECT_EQ(jpatcher_newobjid(p), S("obj-2"));
  EXPECT_EQ(jpatcher_newobjid(p), S("obj-4"));
  // Every digit of the counter, whatever its width or sign.
  const std::pair<long, const char*> counters[] = {
      {9, "obj-9"}, {10, "obj-10"}, {1234567890123L, "obj-1234567890123"}, {0, "obj-0"},
      {-42, "obj--42"}};
  for (const auto& [n, name] : counters) {
    p->p_idcounter = n;
    EXPECT_EQ(jpatcher_newobjid(p), S(name)) << n;
  }
}

TEST_F(PatcherOpsTest, AnIdMadeAgainIsTheSameName) {
  // Each number asked of two patchers, in an order that visits numbers near and far from those
  // already made: every answer is the name as written.
  const long numbers[] = {5, 6, 5, 65535, 65536, 300000, 131071, 6, 300000, 0};
  for (int round = 0; round < 2; ++round) {
    t_jpatcher* p = new_patcher();
    for (long n : numbers) {
      p->p_idcounter = n;
      EXPECT_EQ(jpatcher_newobjid(p), S(("obj-" + std::to_string(n)).c_str())) << n;
    }
  }
}

TEST_F(PatcherOpsTest, NewIdsSkipOnlyIdsSpelledAsTheyAreMade) {
  t_jpatcher* p = new_patcher();
  // Alike but not the same name: a leading zero, a sign, a trailing letter.
  for (const char* id : {"obj-01", "obj-+1", "obj-1x", "obj-"})
    add_at(p, 0, 0, std::string("@id ") + id);
  EXPECT_EQ(jpatcher_newobjid(p), S("obj-1"));
  // A box removed gives its number back.
  t_jbox* two = add_at(p, 0, 0, "@id obj-2");
  add_at(p, 0, 0, "@id obj-3");
  jpatcher_deleteobj(p, two);
  p->p_idcounter = 2;
  EXPECT_EQ(jpatcher_newobjid(p), S("obj-2"));
  EXPECT_EQ(jpatcher_newobjid(p), S("obj-4"));
  // Taken ids on both sides of a counter near four million, and far beyond.
  for (long n : {4194302L, 4194303L, 4194304L, 4194305L, 9000000000L})
    add_at(p, 0, 0, "@id obj-" + std::to_string(n));
  p->p_idcounter = 4194302;
  EXPECT_EQ(jpatcher_newobjid(p), S("obj-4194306"));
  p->p_idcounter = 9000000000L;
  EXPECT_EQ(jpatcher_newobjid(p), S("obj-9000000001"));
}

TEST_F(PatcherOpsTest, TakenIdIsRenamedAndRecorded) {
  t_jpatcher* p = new_patcher();
  t_jbox* first = add_at(p, 0, 0, "@id obj-7");
  long made = jpatcher_beginnamechanges(p);
  t_jbox* second = add_at(p, 0, 0, "@id obj-7");
  EXPECT_EQ(first->b_id, S("obj-7"));
  EXPECT_EQ(second->b_id, S("obj-1"));
  EXPECT_EQ(jpatcher_getnamechange(p, S("obj-7")), S("obj-1"));
  EXPECT_EQ(jpatcher_getboxfromid(p, S("obj-1")), second);
  jpatcher_endnamechanges(p, made);
  // Outside a paste nothing is recorded and a name stands for itself.
  EXPECT_EQ(jpatcher_getnamechange(p, S("obj-7")), S("obj-7"));
}

TEST_F(PatcherOpsTest, MissingClassMakesAPlaceholder) {
  t_jpatcher* p = new_patcher();
  t_jbox* b = add(p, "@zubclass nosuchthing @patching_position 10 20");
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(object_classname(b), S("juibogus"));
  EXPECT_EQ(b->b_bogus, 1);
  EXPECT_EQ(b->b_patching_rect.x, 10);
  EXPECT_EQ(b->b_patching_rect.y, 20);
  EXPECT_EQ(b->b_patching_rect.width, 100);
  EXPECT_EQ(b->b_patching_rect.height, 20);
  EXPECT_TRUE(console_.has(1, "nosuchthing: no such object"));
}

TEST_F(PatcherOpsTest, BadEntriesMakeNothing) {
  t_jpatcher* p = new_patcher();
  atom rv;
  atom none = along(3);
  EXPECT_EQ(jpatcher_newobject(p, S("newobject"), 1, &none, &rv), -1);
  dictionary* d = dictionary_sprintf("@patching_rect 1 2 3 4");  // no class
  atom a = aobj(d);
  EXPECT_EQ(jpatcher_newobject(p, S("newobject"), 1, &a, &rv), -1);
  object_free(d);
  EXPECT_EQ(jpatcher_get_count(p), 0);
}

TEST_F(PatcherOpsTest, PasteOffsetMovesNewBoxes) {
  t_jpatcher* p = new_patcher();
  jpatcher_setoffset(p, 5, 7);
  t_jbox* b = add(p, "@zubclass testbox @patching_rect 10 10 50 20 @presentation 1");
  EXPECT_EQ(b->b_patching_rect.x, 15);
  EXPECT_EQ(b->b_patching_rect.y, 17);
  EXPECT_EQ(b->b_presentation_rect.x, 15);
}

TEST_F(PatcherOpsTest, RemoveAndListOrder) {
  t_jpatcher* p = new_patcher();
  t_jbox* a = add_at(p, 0, 0);
  t_jbox* b = add_at(p, 0, 0);
  t_jbox* c = add_at(p, 0, 0);
  // New boxes go behind the others: the box list starts with the newest.
  EXPECT_EQ(jpatcher_getnthobject(p, 0), c);
  EXPECT_EQ(jpatcher_getnthobject(p, 2), a);
  EXPECT_EQ(jbox_get_nextobject(c), reinterpret_cast<object*>(b));
  EXPECT_EQ(jbox_get_prevobject(b), reinterpret_cast<object*>(c));
  atom ids[2] = {asym("obj-99"), asym(b->b_id->name)};
  EXPECT_EQ(jpatcher_remove(p, S("remove"), 2, ids), 0);
  EXPECT_EQ(jpatcher_get_count(p), 2);
  EXPECT_EQ(jbox_get_nextobject(c), reinterpret_cast<object*>(a));
  // Counted from either end of the list, the numbers follow the removal.
  EXPECT_EQ(jpatcher_getnthobject(p, 0), c);
  EXPECT_EQ(jpatcher_getnthobject(p, 1), a);
  EXPECT_EQ(jpatcher_getnthobject(p, 2), nullptr);
  EXPECT_EQ(jpatcher_remove(p, S("remove"), 0, nullptr), -1);
  long n = 0;
  atom* all = nullptr;
  ASSERT_EQ(jpatcher_getboxes(p, &n, &all), 0);
  ASSERT_EQ(n, 2);
  EXPECT_EQ(all[0].value.w_obj, reinterpret_cast<object*>(c));
  sysmem_freeptr(all);
}

TEST_F(PatcherOpsTest, NestedTempMarks) {
  t_jpatcher* p = new_patcher();
  t_jbox* a = add_at(p, 0, 0);
  t_jbox* b = add_at(p, 0, 0);
  atom one = aobj(a), two = aobj(b);
  jpatcher_box_marktemp(p, 1, &one);  // no mark pushed
  EXPECT_TRUE(console_.has(3, "jpatcher_box_marktemp: not inside jpatcher_box_pushtemp!"));
  EXPECT_EQ(jbox_ismarked(a), 0);

  ASSERT_EQ(jpatcher_box_pushtemp(p), 0);
  jpatcher_box_marktemp(p, 1, &one);
  ASSERT_EQ(jpatcher_box_pushtemp(p), 0);
  jpatcher_box_marktemp(p, 1, &two);
  EXPECT_EQ(jbox_ismarked(a), 0);
  EXPECT_EQ(jbox_ismarked(b), 1);
  jpatcher_box_poptemp(p);
  EXPECT_EQ(jbox_ismarked(a), 1);  // the outer mark is intact
  EXPECT_EQ(jbox_ismarked(b), 0);
  jpatcher_box_poptemp(p);
  EXPECT_EQ(p->p_tempmark, 0u);

  // A pop leaves its bit in the boxes it marked: the next push of that level clears it again.
  ASSERT_EQ(jpatcher_box_pushtemp(p), 0);
  jpatcher_box_marktemp(p, 1, &one);
  jpatcher_box_poptemp(p);
  ASSERT_EQ(jpatcher_box_pushtemp(p), 0);
  EXPECT_EQ(jbox_ismarked(a), 0);
  EXPECT_EQ(jbox_ismarked(b), 0);
  jpatcher_box_poptemp(p);

  for (int i = 0; i < 32; ++i) ASSERT_EQ(jpatcher_box_pushtemp(p), 0) << i;
  EXPECT_EQ(p->p_tempmark, 0x80000000u);
  EXPECT_EQ(jpatcher_box_pushtemp(p), -1);  // the 33rd would wrap to 0
  EXPECT_EQ(p->p_tempmark, 0x80000000u);
  for (int i = 0; i < 32; ++i) jpatcher_box_poptemp(p);
  EXPECT_EQ(p->p_tempmark, 0u);
}

}  // namespace
}  // namespace zub::test
