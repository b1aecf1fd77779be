// The drop target's logic over a host double (its hover timer ticked by hand): interest,
// entering, moving, resting, leaving and dropping, for drags made inside the program and for
// files, as messages to a recording receiver.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "kernel/files/pathcache.h"
#include "kernel/files/pathlists.h"
#include "kernel/files/pathnames.h"
#include "kernel/runtime/callunit.h"
#include "kernel/runtime/class.h"
#include "kernel/runtime/dispatch.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/symbol.h"
#include "tests/support/temp_paths.h"
#include "tests/ui/drop_host.h"
#include "tests/ui/ui_fixture.h"
#include "ui/popups/dragitems.h"
#include "ui/popups/droptarget.h"
#include "ui/popups/jclue.h"
#include "ui/popups/jdrag.h"

namespace zub::test {
namespace {

// The receiver's script: what it answers and offers, and what it heard.
struct Script {
  // Answer to "acceptsdrag". While it is zero the core goes on to ask "couldacceptdrag", as the
  // logs below show.
  long accepts = 0;
  long could = 0;
  // Independent of accepts: a receiver may say yes and still offer no action, and a drop without
  // an action ends in "dragfail".
  bool offer = false;       // "acceptsdrag" offers one action
  bool move_again = false;  // "dragmove" asks for acceptance again
  // Read only when move_again is set. The first such "dragmove" turns offer and accepts on, so the
  // "acceptsdrag" that follows it gets a yes and an action.
  bool offer_on_again = false;
  // One entry per message, in order of arrival and with its coordinates, so a test can compare the
  // whole conversation at once.
  std::vector<std::string> heard;
};
// Global because the handlers are plain functions that get the receiver and the drag but not the
// fixture. SetUp resets it, so no test inherits another's answers.
Script g_script;

struct t_dragreceiver {
  object ob;
};

// The action is added to the drag record during the question itself, before the answer is
// returned. The core therefore finds it in the record, not in the return value.
long dr_accepts(t_dragreceiver*, t_jdrag* drag, void*) {
  g_script.heard.push_back("acceptsdrag");
  if (g_script.offer) jdrag_add(drag, nullptr, gensym("custom"), "Take %s", nullptr);
  return g_script.accepts;
}
long dr_could(t_dragreceiver*, t_jdrag*, void*) {
  g_script.heard.push_back("couldacceptdrag");
  return g_script.could;
}
void dr_enter(t_dragreceiver*, t_jdrag*, void*, void*, long x, long y) {
  g_script.heard.push_back("dragenter " + std::to_string(x) + " " + std::to_string(y));
}
// Logs first, then may write 1 through again to have "acceptsdrag" sent once more. The script is
// changed here, before that second question arrives.
void dr_move(t_dragreceiver*, t_jdrag*, void*, void*, long x, long y, long* again) {
  g_script.heard.push_back("dragmove " + std::to_string(x) + " " + std::to_string(y));
  if (g_script.move_again) {
    *again = 1;
    if (g_script.offer_on_again) {
      g_script.offer = true;
      g_script.accepts = 1;
    }
  }
}
void dr_exit(t_dragreceiver*, t_jdrag*, void*, void*) { g_script.heard.push_back("dragexit"); }
// Logs the position in the component and the screen position held by the drag record. With the
// fixture's origin of 1000, 2000, a drop at 9, 10 reads "9 10 at 1009 2010".
void dr_drop(t_dragreceiver*, t_jdrag* drag, void*, void*, long x, long y) {
  g_script.heard.push_back("dragdrop " + std::to_string(x) + " " + std::to_string(y) + " at " +
                           std::to_string(drag->d_globalx) + " " + std::to_string(drag->d_globaly));
}
void dr_fail(t_dragreceiver*, t_jdrag*, void*) { g_script.heard.push_back("dragfail"); }

// The static local registers the class on first use and hands the same one to each later test. The
// message names here must match the ones the core sends, as the handlers are found by name.
zubclass* receiver_class() {
  static zubclass* c = [] {
    zubclass* k =
        class_new("dragreceiver", nullptr, nullptr, long(sizeof(t_dragreceiver)), nullptr, 0);
    zub::add_direct<&dr_accepts>(k, "acceptsdrag");
    zub::add_direct<&dr_could>(k, "couldacceptdrag");
    zub::add_direct<&dr_enter>(k, "dragenter");
    zub::add_direct<&dr_move>(k, "dragmove");
    zub::add_direct<&dr_exit>(k, "dragexit");
    zub::add_direct<&dr_drop>(k, "dragdrop");
    zub::add_direct<&dr_fail>(k, "dragfail");
    return k;
  }();
  return c;
}

class DropTarget : public ViewTest {
 protected:
  // The script is reset and the receiver handed to the host before a test touches the core,
  // because the core asks the host for its receiver once and keeps the answer.
  void SetUp() override {
    ViewTest::SetUp();
    g_script = Script{};
    receiver_ = static_cast<object*>(object_alloc(receiver_class()));
    host_.receiver = receiver_;
    // Large offsets that differ per axis, so a log entry shows at once whether a coordinate is
    // local or on the screen, and whether x and y were swapped.
    host_.screen_dx = 1000;
    host_.screen_dy = 2000;
  }
  void TearDown() override {
    // Starts a new drag before the receiver goes, so the test's own drag is no longer the current
    // one.
    jdrag_new();
    // One test frees the receiver itself, and the check keeps it from being freed twice.
    if (object_valid(receiver_)) object_free(receiver_);
    ViewTest::TearDown();
  }
  // A drag made inside the program, with one borrowed item.
  std::string program_drag() {
    // The returned text is how the core recognises the drag: the tests pass it back as the drag's
    // description, and any other text is ignored. The item stays the test's own, so each test that
    // calls this ends with free_item.
    t_jdrag* d = jdrag_new();
    item_ = reinterpret_cast<object*>(ui::filedrag_new(gensym("k"), gensym("x"), gensym("y")));
    jdrag_addsource(d, item_, nullptr);
    return jdrag_tostring(d);
  }
  // Clears the pointer as well, so a second call does nothing.
  void free_item() {
    if (item_) object_free(item_);
    item_ = nullptr;
  }

  object* receiver_ = nullptr;
  object* item_ = nullptr;
  // Must stay above core_: members are built in the order of declaration, and core_ is given host_
  // when it is built. Values set on host_ later still reach the core.
  DropHostDouble host_;
  ui::DropTargetCore core_{host_};
};

TEST_F(DropTarget, ResistingFilesAreMovedByTheTimerUntilTheReceiverTakesThem) {
  // With accepts left at 0 and could at 1 the receiver resists: it takes nothing now but may
  // later, which is enough for the core to be interested.
  g_script.could = 1;
  g_script.move_again = true;
  const std::vector<std::string> files{"/tmp/one.txt"};
  EXPECT_TRUE(core_.isInterestedInFileDrag(files));
  core_.fileDragEnter(files, 5, 6);
  EXPECT_TRUE(host_.timer);
  EXPECT_EQ(host_.timer_ms, ui::kDragHoverMs);
  // A tick takes its position from the host's pointer, not from the last toolkit event, hence
  // "dragmove 7 8" below and not 5 6.
  host_.pointer_x = 7;
  host_.pointer_y = 8;
  core_.hoverTick();
  core_.hoverTick();
  // The first look asks both questions and entering adds the third entry. Each of the two ticks
  // then adds a "dragmove" and, because the receiver wrote 1 to again, another "acceptsdrag". The
  // ticks do not repeat "couldacceptdrag".
  EXPECT_EQ(g_script.heard,
            (std::vector<std::string>{"acceptsdrag", "couldacceptdrag", "dragenter 5 6",
                                      "dragmove 7 8", "acceptsdrag", "dragmove 7 8",
                                      "acceptsdrag"}));
  // Now the receiver takes them: its second look offers an action, and the drop goes through.
  g_script.offer_on_again = true;
  // In this tick "dragmove" switches the script to accepting, and the "acceptsdrag" after it adds
  // the action the drop needs.
  core_.hoverTick();
  g_script.heard.clear();
  core_.filesDropped(files, 9, 10);
  EXPECT_FALSE(host_.timer);
  // The drop position is moved by the host's screen origin: 9 + 1000 and 10 + 2000. For files, a
  // completed drop is followed by "dragexit".
  EXPECT_EQ(g_script.heard,
            (std::vector<std::string>{"dragdrop 9 10 at 1009 2010", "dragexit"}));
}

// The toolkit may ask about the same files many times in one drag, so repeated questions must not
// pile up items or replace the ones already made.
TEST_F(DropTarget, TheSameFilesAskedThreeTimesMakeTheirItemsOnce) {
  g_script.accepts = 1;
  const std::vector<std::string> files{"/tmp/a.txt", "/tmp/b.txt"};
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(core_.isInterestedInFileDrag(files));
  t_jdrag* d = jdrag_current();
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(jdrag_itemcount(d), 2);
  object* first = jdrag_getobject(d, 0);
  EXPECT_TRUE(core_.isInterestedInFileDrag(files));
  // Comparing the pointers shows that the item was kept. An equal count alone would also pass if
  // the items were made afresh each time.
  EXPECT_EQ(jdrag_getobject(jdrag_current(), 0), first);
  EXPECT_STREQ(jdrag_getitemstring(d, 1, 0, 0), "/tmp/b.txt");
  // The key is the digest of the joined paths.
  EXPECT_EQ(d->d_key, gensym("a7cd419f59727e885853c28230e1f554"));
  // Other files make a new record content.
  EXPECT_TRUE(core_.isInterestedInFileDrag({"/tmp/c.txt"}));
  // One and not three: the two earlier items are gone from the record.
  EXPECT_EQ(jdrag_itemcount(jdrag_current()), 1);
}

TEST_F(DropTarget, FilesTakenOnlyAsPossibleFailWithoutLeaving) {
  // The receiver shows interest but never adds an action, so the drop has nothing to carry out.
  g_script.could = 1;
  const std::vector<std::string> files{"/tmp/one.txt"};
  EXPECT_TRUE(core_.isInterestedInFileDrag(files));
  g_script.heard.clear();
  core_.filesDropped(files, 1, 2);
  // The exact comparison also shows that no "dragexit" follows, unlike after a file drop that goes
  // through.
  EXPECT_EQ(g_script.heard, std::vector<std::string>{"dragfail"});
}

TEST_F(DropTarget, AFileOnTheSearchPathIsNamedByItsBareName) {
  TempPaths temp;
  const std::string folder = temp.mkdir("onpath");
  temp.write("onpath/found.txt", "x");
  temp.write("elsewhere.txt", "y");
  // path_frompathname splits the full path into a folder id and a bare name. Only the id is used,
  // to put the folder on the search path.
  int16_t id = 0;
  char name[MAX_PATH_CHARS] = {};
  ASSERT_EQ(path_frompathname((folder + "/found.txt").c_str(), &id, name), 0);
  path_addpath(id, 0, 0);
  // Has to come after path_addpath, so that the cache is built with the new folder in it.
  path_buildcache();
  g_script.accepts = 1;
  g_script.offer = true;
  const std::vector<std::string> files{folder + "/found.txt", temp.path("elsewhere.txt")};
  ASSERT_TRUE(core_.isInterestedInFileDrag(files));
  core_.filesDropped(files, 0, 0);
  t_jdrag* d = jdrag_current();
  // The first file lies in the added folder and is reduced to its name. The second lies one level
  // up, outside the search path, and keeps its full path.
  EXPECT_STREQ(jdrag_getitemstring(d, 0, 0, 0), "found.txt");
  EXPECT_EQ(std::string(jdrag_getitemstring(d, 1, 0, 0)), temp.path("elsewhere.txt"));
  // The search path and the cache belong to the whole process, so both are undone here for the
  // tests that follow.
  path_removepath(id);
  zub::pathcache_free_global();
}

TEST_F(DropTarget, AProgramDropWithoutAComponentKeepsTheGlobalPosition) {
  const std::string text = program_drag();
  t_jdrag* d = jdrag_current();
  // Set by hand to values that no sum of the drop point and the origin gives: with a component, a
  // drop at 3, 4 would read 1003 2004.
  d->d_globalx = 33;
  d->d_globaly = 44;
  g_script.accepts = 1;
  g_script.offer = true;
  // Makes recipientToScreen return false and leave its outputs unwritten, so the core must keep
  // the position already in the record.
  host_.has_component = false;
  ASSERT_TRUE(core_.isInterestedInDragSource(text.c_str(), nullptr));
  g_script.heard.clear();
  core_.itemDropped(text.c_str(), nullptr, 3, 4);
  EXPECT_EQ(g_script.heard, std::vector<std::string>{"dragdrop 3 4 at 33 44"});
  free_item();
}

TEST_F(DropTarget, ProgramDragsThatAreNotOursOrUnwantedAreIgnored) {
  const std::string text = program_drag();
  // This text differs from that of the current drag, so the receiver is not even asked, and
  // entering and dropping with it send nothing either.
  EXPECT_FALSE(core_.isInterestedInDragSource("0x1234", nullptr));
  core_.itemDragEnter("0x1234", nullptr, 1, 1);
  core_.itemDropped("0x1234", nullptr, 1, 1);
  EXPECT_EQ(g_script.heard, std::vector<std::string>{});
  // Refused, then entered without an action: the timer runs until the drag leaves.
  EXPECT_FALSE(core_.isInterestedInDragSource(text.c_str(), nullptr));
  core_.itemDragEnter(text.c_str(), nullptr, 1, 2);
  EXPECT_TRUE(host_.timer);
  core_.itemDragExit(text.c_str(), nullptr);
  EXPECT_FALSE(host_.timer);
  EXPECT_EQ(g_script.heard, (std::vector<std::string>{"acceptsdrag", "couldacceptdrag",
                                                      "dragenter 1 2", "dragexit"}));
  g_script.heard.clear();
  // The drag is ours this time but has no action, so the receiver hears "dragfail" and no
  // "dragdrop".
  core_.itemDropped(text.c_str(), nullptr, 1, 1);
  EXPECT_EQ(g_script.heard, std::vector<std::string>{"dragfail"});
  free_item();
}

TEST_F(DropTarget, AFreedReceiverIsNeverSentAnything) {
  const std::string text = program_drag();
  g_script.accepts = 1;
  ASSERT_TRUE(core_.isInterestedInDragSource(text.c_str(), nullptr));
  // The host and the core still hold the old pointer from here on. Each call below has to notice
  // that the object is gone before sending.
  object_free(receiver_);
  g_script.heard.clear();
  EXPECT_FALSE(core_.isInterestedInDragSource(text.c_str(), nullptr));
  EXPECT_FALSE(core_.isInterestedInFileDrag({"/tmp/x"}));
  core_.itemDragEnter(text.c_str(), nullptr, 1, 1);
  core_.itemDragMove(text.c_str(), nullptr, 1, 1);
  core_.itemDropped(text.c_str(), nullptr, 1, 1);
  core_.hoverTick();
  EXPECT_TRUE(g_script.heard.empty());
  // The receiver was asked for once, and kept.
  EXPECT_EQ(host_.receiver_asked, 1);
  free_item();
}

TEST_F(DropTarget, ARefusalKeepsTheActionsOfTheLastAcceptance) {
  g_script.accepts = 1;
  g_script.offer = true;
  const std::vector<std::string> files{"/tmp/one.txt"};
  ASSERT_TRUE(core_.isInterestedInFileDrag(files));
  EXPECT_EQ(jdrag_actioncount(jdrag_current()), 1);
  // The second question gets a no and adds no action. The count below stays 1 only if the refusal
  // leaves the earlier action in place.
  g_script.accepts = 0;
  g_script.offer = false;
  EXPECT_FALSE(core_.isInterestedInFileDrag(files));
  EXPECT_EQ(jdrag_actioncount(jdrag_current()), 1);
}

TEST_F(DropTarget, LeavingClearsTheHintWindow) {
  // Gives the hint window a text before the drag, so that leaving has something to clear.
  jclue_writetext(1, "head", "text");
  const std::vector<std::string> files{"/tmp/one.txt"};
  g_script.accepts = 1;
  core_.isInterestedInFileDrag(files);
  core_.fileDragExit(files);
  EXPECT_EQ(g_script.heard.back(), "dragexit");
  // The remembered texts were written again, empty, as a program text.
  EXPECT_EQ(ui::jclue_lastkind(), 0);
}

}  // namespace
}  // namespace zub::test
