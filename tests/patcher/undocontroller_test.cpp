// Editing transactions: nesting, empty and cancelled transactions, the notices views hear, and
// the modified state after undo and redo through a patcher's controller.
#include "patcher/undocontroller.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "patcher/boxgeom.h"
#include "tests/patcher/undo_fixture.h"

namespace zub::test {
namespace {

TEST_F(ControllerTest, NestedTransactionsMakeOneCommandNamedByTheOutermost) {
  EXPECT_EQ(jpatchercontroller_begintransaction(ctl_, "a"), 0);
  EXPECT_EQ(jpatchercontroller_begintransaction(ctl_, "b"), 0);
  // The first invocation is the undo step and the second the do step: the undo below is heard as x
  // 0 and the redo as x 1.
  jpatchercontroller_record(ctl_, "c", set(target_, "x", 0), set(target_, "x", 1), nullptr,
                            nullptr);
  EXPECT_TRUE(jpatchercontroller_insidetransaction(ctl_));
  EXPECT_FALSE(jpatchercontroller_currenttransactionisempty(ctl_));
  EXPECT_EQ(jpatchercontroller_endtransaction(ctl_), 0);
  EXPECT_FALSE(jpatchercontroller_canundo(ctl_)) << "pushed only by the outermost end";
  EXPECT_EQ(jpatchercontroller_endtransaction(ctl_), 0);
  EXPECT_FALSE(jpatchercontroller_insidetransaction(ctl_));
  EXPECT_STREQ(jpatchercontroller_topundoname(ctl_), "a");
  EXPECT_EQ(linklist_getsize(ctl_->undo->undostack), 1);
  // Two begins and two ends give one notice of each kind, so the inner pair is silent to
  // listeners.
  EXPECT_EQ(notices("begintransaction"), 1);
  EXPECT_EQ(notices("endtransaction"), 1);
  EXPECT_TRUE(modified());
  // Undo and redo through the controller run the recorded steps and follow the saved state.
  EXPECT_EQ(jpatchercontroller_undo(ctl_), 0);
  // The whole list is compared, so recording the command must not have run either of its steps.
  // After the redo only the last entry matters.
  EXPECT_EQ(g_heard, (std::vector<std::string>{"setattr s:x i:0"}));
  EXPECT_FALSE(modified());
  EXPECT_EQ(jpatchercontroller_redo(ctl_), 0);
  EXPECT_EQ(g_heard.back(), "setattr s:x i:1");
  EXPECT_TRUE(modified());
}

TEST_F(ControllerTest, EmptyAndUnopenedTransactionsLeaveNoTrace) {
  // With no transaction open, both ending and cancelling report -1 instead of success.
  EXPECT_EQ(jpatchercontroller_endtransaction(ctl_), -1);
  EXPECT_EQ(jpatchercontroller_canceltransaction(ctl_, 1), -1);
  jpatchercontroller_begintransaction(ctl_, "nothing");
  EXPECT_TRUE(jpatchercontroller_currenttransactionisempty(ctl_));
  EXPECT_EQ(jpatchercontroller_endtransaction(ctl_), 0);
  EXPECT_FALSE(jpatchercontroller_canundo(ctl_));
  // The end succeeded with 0, yet an empty transaction pushes no command, sends no end notice and
  // leaves the patcher unmodified.
  EXPECT_EQ(notices("endtransaction"), 0);
  EXPECT_FALSE(modified());
  // Inside an undo an edit is performed, never recorded.
  ++ctl_->undo->insideundo;
  jpatchercontroller_record(ctl_, "c", set(target_, "x", 0), set(target_, "x", 1), nullptr,
                            nullptr);
  --ctl_->undo->insideundo;
  EXPECT_FALSE(jpatchercontroller_canundo(ctl_));
  EXPECT_FALSE(jpatchercontroller_insidetransaction(ctl_));
}

TEST_F(ControllerTest, CancelWithUndoPutsAMovedBoxBack) {
  t_jbox* b = add_at(p_, 10, 10);
  jpatchercontroller_begintransaction(ctl_, "drag");
  // The atoms are x, y, width and height: the box goes from 10, 10 to 90, 70 and keeps its 50 by
  // 20 size.
  atom was[4] = {afloat(10), afloat(10), afloat(50), afloat(20)};
  atom now[4] = {afloat(90), afloat(70), afloat(50), afloat(20)};
  jpatchercontroller_record(ctl_, "drag",
                            invocation_new(&b->b_ob, gensym("patching_rect"), 4, was),
                            invocation_new(&b->b_ob, gensym("patching_rect"), 4, now), nullptr,
                            nullptr);
  // Recording only stores the steps, so the test moves the box itself. Without this move the check
  // for 10, 10 would pass even if cancelling undid nothing.
  t_rect r{90, 70, 50, 20};
  jbox_set_patching_rect(b, &r);
  EXPECT_EQ(jpatchercontroller_canceltransaction(ctl_, 1), 0);
  jbox_get_patching_rect(b, &r);
  EXPECT_EQ(r.x, 10);
  EXPECT_EQ(r.y, 10);
  EXPECT_FALSE(jpatchercontroller_canundo(ctl_));
  EXPECT_EQ(notices("endtransaction"), 0);
  // The undo state must be left again after the cancel, since edits recorded while it is set are
  // ignored.
  EXPECT_FALSE(undomanager_inside_undo_or_redo(ctl_->undo));
}

TEST_F(ControllerTest, ADocumentsUndoEntryComesBackThroughThePatcher) {
  dictionary* d = parse_dictionary(R"({"patcher":{"boxes":[],"lines":[],"undo":{
      "savedserialnumber":4,
      "undostack":[{"name":"n","serialnumber":4,"do_invocations":[{"message":"m"}]}]}}})");
  ASSERT_NE(d, nullptr);
  t_jpatcher* p = new_patcher(d);
  auto* ctl = reinterpret_cast<t_jpatchercontroller*>(p->p_controller);
  EXPECT_STREQ(jpatchercontroller_topundoname(ctl), "n");
  EXPECT_EQ(jpatchercontroller_topserialnumber(ctl), 4);
  // The patcher has read what it needs by now, and the dictionary still belongs to the test.
  object_free(d);
}

}  // namespace
}  // namespace zub::test
