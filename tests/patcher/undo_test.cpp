// The undo records: coalescing of recorded steps, the order undo and redo run them in, the
// serial numbers that decide whether a patcher is modified, and the dictionary form.
#include "patcher/undo.h"


#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kernel/containers/dictionary.h"
#include "kernel/runtime/linklist.h"
#include "kernel/runtime/atom.h"
#include "kernel/runtime/callunit.h"
#include "kernel/runtime/class.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/symbol.h"
#include "tests/patcher/undo_fixture.h"
#include "tests/support/atoms.h"

namespace zub::test {
namespace {

// Exercises undo commands and the undo manager directly, with steps aimed at a recorder that turns
// the messages it hears into lines of g_heard. The earlier tests build a command by hand and
// compare its do and undo lists as text, which pins the step that survives when one box is changed
// again. The later ones put numbered commands on the manager with push(), move them by undo and
// redo, and read the top serial number. The stacks then go through a dictionary and back.
TEST_F(UndoTest, RepeatedChangesOfOneThingKeepTheLastDoAndTheFirstUndo) {
  // With and without the index: the index must only be a faster way to the same answer.
  for (invocation_hashfn hash : {invocation_hashfn(nullptr), invocation_hashfn(&box_key)}) {
    SCOPED_TRACE(hash ? "indexed" : "searched");
    t_undoable_command* cmd = undoable_command_new("drag");
    // The do steps carry 1, 2, 3 and the undo steps the value before each: 0, 1, 2. A matching do
    // step replaces the one already listed, while a matching undo step gives way to it, which
    // leaves 3 and 0.
    for (long v : {1, 2, 3}) {
      undoable_command_add_do_invocation(cmd, set(target_, "a", v), &same_box, hash);
      undoable_command_add_undo_invocation(cmd, set(target_, "a", v - 1), &same_box, hash);
    }
    EXPECT_EQ(describe_list(cmd->dolist), (std::vector<std::string>{"setattr s:a i:3"}));
    EXPECT_EQ(describe_list(cmd->undolist), (std::vector<std::string>{"setattr s:a i:0"}));
    // A second box adds a step of its own; its undo runs first.
    undoable_command_add_do_invocation(cmd, set(target_, "b", 7), &same_box, hash);
    undoable_command_add_undo_invocation(cmd, set(target_, "b", 6), &same_box, hash);
    // New do steps go to the end and new undo steps to the front, so either list can be run from
    // front to back.
    EXPECT_EQ(describe_list(cmd->dolist),
              (std::vector<std::string>{"setattr s:a i:3", "setattr s:b i:7"}));
    EXPECT_EQ(describe_list(cmd->undolist),
              (std::vector<std::string>{"setattr s:b i:6", "setattr s:a i:0"}));
    object_free(cmd);
  }
}

TEST_F(UndoTest, TheIndexGrowsWithTheThingsATransactionTouches) {
  // Far more boxes than the index's first size: every box still keeps one step of each kind.
  t_undoable_command* cmd = undoable_command_new("drag");
  const int boxes = 1000;
  for (int round = 0; round < 3; ++round)
    for (int i = 0; i < boxes; ++i) {
      const std::string box = "b" + std::to_string(i);
      // Rounds 0 to 2 give do values 1 to 3 and undo values 0 to 2, so 3000 calls of each kind
      // must end as 1000 steps, with 3 to do and 0 to undo.
      undoable_command_add_do_invocation(cmd, set(target_, box.c_str(), round + 1), &same_box,
                                         &box_key);
      undoable_command_add_undo_invocation(cmd, set(target_, box.c_str(), round), &same_box,
                                           &box_key);
    }
  ASSERT_EQ(linklist_getsize(cmd->dolist), boxes);
  ASSERT_EQ(linklist_getsize(cmd->undolist), boxes);
  std::vector<std::string> done = describe_list(cmd->dolist), undone = describe_list(cmd->undolist);
  EXPECT_EQ(done.front(), "setattr s:b0 i:3");
  EXPECT_EQ(done.back(), "setattr s:b999 i:3");
  EXPECT_EQ(undone.front(), "setattr s:b999 i:0");
  EXPECT_EQ(undone.back(), "setattr s:b0 i:0");
  object_free(cmd);
}

TEST_F(UndoTest, FlagsDecideWhetherAMatchIsReplaced) {
  struct Case {
    long flags;
    bool dolist;
    long kept;
  };
  // Both steps set the same box, first to 1 and then to 2, and kept is the value that survives.
  // Flag 2 takes the newer step in either list and flag 4 keeps the older one. Flag 1 decides by
  // the list it is given: the do list ends with 2, the undo list with 1.
  for (const Case& c : {Case{2, true, 2}, Case{2, false, 2}, Case{1, true, 2}, Case{1, false, 1},
                        Case{4, true, 1}, Case{4, false, 1}}) {
    SCOPED_TRACE(std::to_string(c.flags) + (c.dolist ? " do" : " undo"));
    t_undoable_command* cmd = undoable_command_new("x");
    linklist* list = c.dolist ? cmd->dolist : cmd->undolist;
    undoable_command_add_invocation(cmd, list, c.flags, set(target_, "a", 1), &same_box, nullptr);
    undoable_command_add_invocation(cmd, list, c.flags, set(target_, "a", 2), &same_box, nullptr);
    ASSERT_EQ(linklist_getsize(list), 1);
    EXPECT_EQ(describe_list(list)[0], "setattr s:a i:" + std::to_string(c.kept));
    object_free(cmd);
  }
}

TEST_F(UndoTest, AnIndexEntryTheMatchRefusesFallsBackToTheWholeList) {
  // Every step hashes to one key, but only equal boxes match: the index finds the last "b".
  auto one_key = [](t_invocation*) -> symbol* { return gensym("k"); };
  t_undoable_command* cmd = undoable_command_new("x");
  undoable_command_add_do_invocation(cmd, set(target_, "a", 1), &same_box, one_key);
  undoable_command_add_do_invocation(cmd, set(target_, "b", 1), &same_box, one_key);
  // The key leads to the b step, which same_box refuses for a. The search of the whole list then
  // finds the first a step and replaces it in place, so a stays ahead of b, now with value 2.
  undoable_command_add_do_invocation(cmd, set(target_, "a", 2), &same_box, one_key);
  EXPECT_EQ(describe_list(cmd->dolist),
            (std::vector<std::string>{"setattr s:a i:2", "setattr s:b i:1"}));
  object_free(cmd);
}

TEST_F(UndoTest, AppendedUndoStepsOfAnotherCommandRunFirst) {
  t_undoable_command* a = undoable_command_new("a");
  t_undoable_command* b = undoable_command_new("b");
  undoable_command_add_undo_invocation(a, set(target_, "a", 1), nullptr, nullptr);
  // Without a match function nothing is coalesced, so b keeps both steps although they name one
  // box, the later one in front. Appending puts them before a's step in b's own order: b 1, b 2, a
  // 1.
  undoable_command_add_undo_invocation(b, set(target_, "b", 2), nullptr, nullptr);
  undoable_command_add_undo_invocation(b, set(target_, "b", 1), nullptr, nullptr);
  undoable_command_append_command_undo_invocations(a, b);
  undoable_command_undo(a);
  EXPECT_EQ(g_heard, (std::vector<std::string>{"setattr s:b i:1", "setattr s:b i:2",
                                               "setattr s:a i:1"}));
  // The clones are a's own: b still holds and frees its steps.
  EXPECT_EQ(linklist_getsize(b->undolist), 2);
  object_free(a);
  object_free(b);
}

TEST_F(UndoTest, UndoAndRedoMoveCommandsAndKeepTheirSerials) {
  EXPECT_EQ(undomanager_undo(mgr_), -1);
  EXPECT_EQ(undomanager_redo(mgr_), -1);
  EXPECT_STREQ(undomanager_topundoname(mgr_), "");
  push(1);
  push(2);
  EXPECT_EQ(undomanager_topserialnumber(mgr_), 2);
  EXPECT_STREQ(undomanager_topundoname(mgr_), "c2");
  EXPECT_EQ(undomanager_undo(mgr_), 0);
  EXPECT_EQ(g_heard, (std::vector<std::string>{"setattr s:undo i:2"}));
  EXPECT_EQ(undomanager_topserialnumber(mgr_), 1);
  EXPECT_STREQ(undomanager_topredoname(mgr_), "c2");
  EXPECT_EQ(undomanager_redo(mgr_), 0);
  EXPECT_EQ(g_heard.back(), "setattr s:do i:2");
  // The redone command brings back its own serial 2 instead of drawing a new one, which lets a
  // return to the saved state be recognised.
  EXPECT_EQ(undomanager_topserialnumber(mgr_), 2);
  // A push after an undo empties the redo stack.
  undomanager_undo(mgr_);
  ASSERT_TRUE(undomanager_canredo(mgr_));
  push(3);
  EXPECT_FALSE(undomanager_canredo(mgr_));
  // Serial 2 went with the discarded command and is not given out again; otherwise the new state
  // could pass for one saved at 2.
  EXPECT_EQ(undomanager_topserialnumber(mgr_), 3);
}

TEST_F(UndoTest, ModifiedStateFollowsTheTopSerialAgainstTheSavedOne) {
  // A fresh patcher with its one edit undone is clean.
  push(1);
  EXPECT_TRUE(modified());
  undomanager_undo(mgr_);
  EXPECT_FALSE(modified());

  // Saved at 3 with commands 1 to 3.
  t_undomanager* m = undomanager_new(target_);
  static long saved = 3;
  m->patcher_savedserial = [](object*) { return saved; };
  // push() and modified() work on mgr_, so the new manager stands in for it. The second swap gives
  // TearDown its own manager back and leaves this one to be freed here.
  std::swap(m, mgr_);
  for (int n : {1, 2, 3}) push(n);
  EXPECT_FALSE(modified());
  undomanager_undo(mgr_);
  undomanager_undo(mgr_);
  EXPECT_EQ(undomanager_topserialnumber(mgr_), 1);
  EXPECT_TRUE(modified());
  undomanager_redo(mgr_);
  undomanager_redo(mgr_);
  EXPECT_FALSE(modified());
  std::swap(m, mgr_);
  object_free(m);
}

TEST_F(UndoTest, DictionaryFormHoldsOnlyUnsavedCommandsAndReadsBack) {
  static long saved = 3;
  mgr_->patcher_savedserial = [](object*) { return saved; };
  dictionary* d = dictionary_new();
  EXPECT_EQ(undomanager_appendtodictionary(mgr_, d, false), -1);  // nothing at all
  for (int n : {1, 2, 3, 4, 5}) push(n);
  // With false, only the commands past saved serial 3 are written, newest first: 5, then 4.
  ASSERT_EQ(undomanager_appendtodictionary(mgr_, d, false), 0);
  EXPECT_EQ(dictionary_to_json(d),
            R"({"undo":{"savedserialnumber":0,"undostack":[)"
            R"({"name":"c5","serialnumber":5,"do_invocations":[{"message":"setattr","arguments":["do",5]}],"undo_invocations":[{"message":"setattr","arguments":["undo",5]}]},)"
            R"({"name":"c4","serialnumber":4,"do_invocations":[{"message":"setattr","arguments":["do",4]}],"undo_invocations":[{"message":"setattr","arguments":["undo",4]}]}]}})");
  object_free(d);

  undomanager_undo(mgr_);
  undomanager_undo(mgr_);
  d = dictionary_new();
  EXPECT_EQ(undomanager_appendtodictionary(mgr_, d, false), -1);  // back at the saved state
  // One more undo goes below the saved state. Now there is nothing unsaved to undo, and command 3,
  // which leads back to the saved state, heads the redo list.
  undomanager_undo(mgr_);
  ASSERT_EQ(undomanager_appendtodictionary(mgr_, d, false), 0);
  std::string json = dictionary_to_json(d);
  EXPECT_EQ(json.find("undostack"), std::string::npos);
  EXPECT_NE(json.find(R"("redostack":[{"name":"c3","serialnumber":3)"), std::string::npos);
  object_free(d);

  // Everything, read back into a manager whose steps now reach its own owner.
  d = dictionary_new();
  // With true the saved serial does not matter: commands 2 and 1 go out as the undo stack, and 3,
  // 4 and 5 as the redo stack.
  ASSERT_EQ(undomanager_appendtodictionary(mgr_, d, true), 0);
  object* other = new_recorder();
  t_undomanager* back = undomanager_new(other);
  ASSERT_EQ(undomanager_fromdictionary(back, d), 0);
  EXPECT_EQ(linklist_getsize(back->undostack), 2);
  EXPECT_EQ(linklist_getsize(back->redostack), 3);
  EXPECT_EQ(undomanager_topserialnumber(back), 2);
  g_heard.clear();
  EXPECT_EQ(undomanager_redo(back), 0);
  EXPECT_EQ(g_heard, (std::vector<std::string>{"setattr s:do i:3"}));
  EXPECT_EQ(undomanager_topserialnumber(back), 3);
  object_free(back);
  object_free(other);
  object_free(d);
}

TEST_F(UndoTest, ReadingBackSkipsMalformedEntries) {
  struct Case {
    const char* json;
    zub_err answer;
    int undo;
  };
  // A missing undo entry is an error, an empty one is not. In the third row the numbers, the
  // string and the step without a message are dropped, which leaves one command with the single
  // step m. Stacks that are not arrays, as in the last row, read as empty.
  for (const Case& c : {
           Case{R"({})", -1, 0},
           Case{R"({"undo":{}})", 0, 0},
           Case{R"({"undo":{"undostack":[1,"x",{"name":"n","do_invocations":[1,{"arguments":[1]},{"message":"m"}]}]}})", 0, 1},
           Case{R"({"undo":{"undostack":{"a":1},"redostack":7}})", 0, 0},
       }) {
    SCOPED_TRACE(c.json);
    dictionary* d = parse_dictionary(c.json);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(undomanager_fromdictionary(mgr_, d), c.answer);
    // All rows read into the same manager, and the last expects 0 after the third left 1, so a
    // read replaces the stack rather than adding to it.
    EXPECT_EQ(linklist_getsize(mgr_->undostack), c.undo);
    if (c.undo) {
      auto* cmd = static_cast<t_undoable_command*>(linklist_getindex(mgr_->undostack, 0));
      EXPECT_EQ(describe_list(cmd->dolist), (std::vector<std::string>{"m"}));
    }
    object_free(d);
  }
  EXPECT_EQ(undomanager_fromdictionary(nullptr, nullptr), -1);
}

}  // namespace
}  // namespace zub::test
