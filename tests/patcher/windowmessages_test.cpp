// The patcher's window, view and visibility messages: window commands kept until the first view,
// "window getsize" without a view, "view" to one view or all, scaling, editing switches, and the
// deferred shows.
#include "patcher/windowmessages.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kernel/containers/dictionary.h"
#include "kernel/runtime/atom.h"
#include "kernel/runtime/atomformat.h"
#include "kernel/runtime/atomtext.h"
#include "kernel/runtime/callunit.h"
#include "kernel/runtime/class.h"
#include "kernel/runtime/dispatch.h"
#include "kernel/runtime/inherit.h"
#include "kernel/runtime/linklist.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/registry.h"
#include "kernel/runtime/symbol.h"
#include "kernel/system/sysmem.h"
#include "patcher/box.h"
#include "patcher/patcherops.h"
#include "patcher/patchernotify.h"
#include "tests/patcher/patcher_fixture.h"
#include "tests/support/atoms.h"
#include "tests/support/json_doc.h"

namespace zub::test {
namespace {

// A view that writes down every "window" and "foo" message it gets, as text.
struct t_winview {
  object ob;
  // object_alloc only gets the size passed to class_new, so the vector sits behind a pointer:
  // winview_new makes it and winview_free deletes it. The view owns it.
  std::vector<std::string>* heard;
};
// Filled by the first SetUp and kept for later tests. winview_new allocates from it, so it must be
// set before a view is made.
zubclass* g_winview = nullptr;

// Gives the atoms as one line of text, or an empty string when there are none or the conversion
// fails. atom_gettext starts from a null pointer and allocates the buffer itself, which is why it
// is released here on both the good and the failing path.
std::string atoms_text(long argc, atom* argv) {
  long size = 0;
  char* text = nullptr;
  std::string out;
  if (argc > 0 && atom_gettext(int32_t(argc), argv, &size, &text, 0) == ERR_NONE && text) out = text;
  if (text) sysmem_freeptr(text);
  return out;
}

void* winview_new() {
  auto* v = static_cast<t_winview*>(object_alloc(g_winview));
  if (v) v->heard = new std::vector<std::string>;
  return v;
}
void winview_free(t_winview* v) { delete v->heard; }
// Serves both selectors, so the recorded line starts with the selector: "foo" with the atom 3
// becomes "foo 3". Without atoms the separating space stays, giving "foo ".
void* winview_hear(t_winview* v, symbol* s, long argc, atom* argv) {
  // The patcher itself comes first in "window": it is left out of the text.
  if (s == gensym("window") && argc > 0 && argv[0].type == ATYPE_OBJECT) {
    ++argv;
    --argc;
  }
  v->heard->push_back(std::string(s->name) + " " + atoms_text(argc, argv));
  return nullptr;
}

class WindowMessagesTest : public PatcherTest {
 protected:
  void SetUp() override {
    PatcherTest::SetUp();
    // SetUp runs before each test but the class stays registered for the whole process, so it is
    // built only once.
    if (!g_winview) {
      zubclass* c = class_new("zt.winview", to_method(&winview_new), to_method(&winview_free),
                              long(sizeof(t_winview)), nullptr, 0);
      class_addmethod(c, to_method(&winview_hear), "window", ATYPE_GIMME, 0);
      class_addmethod(c, to_method(&winview_hear), "foo", ATYPE_GIMME, 0);
      class_register(gensym("nobox"), c);
      g_winview = c;
    }
  }
  // Views are linked in the order they are made, and that order is the index "view" messages use:
  // the first is 0, the second 1.
  t_winview* view(t_jpatcher* p) {
    auto* v = static_cast<t_winview*>(object_new(gensym("nobox"), gensym("zt.winview")));
    jpatcher_linkview(p, reinterpret_cast<object*>(v));
    kept_.keep(reinterpret_cast<object*>(v));
    return v;
  }
  // The text is parsed into atoms, so "size 10 20 300 400" arrives as a symbol and four numbers,
  // as it would from a message box.
  static void send(t_jpatcher* p, const char* sel, const char* text) {
    object_method_parse(p, gensym(sel), text, nullptr);
  }
  t_jpatcher* read(const std::string& json) {
    auto* d = reinterpret_cast<dictionary*>(parse_json(json));
    // A helper that returns a value cannot use ASSERT, so a failed parse is only reported here and
    // the code goes on.
    EXPECT_NE(d, nullptr);
    t_jpatcher* p = new_patcher(d);
    // The patcher is built by now and the dictionary is still ours, so it has to be released here.
    object_free(d);
    return p;
  }
};

TEST_F(WindowMessagesTest, WindowCommandsWithoutAViewWaitForTheFirstShow) {
  t_jpatcher* p = new_patcher();
  send(p, "window", "size 10 20 300 400");
  send(p, "window", "flags nogrow");
  // The list exists only once a command has been put off, so it is checked before its size is
  // read.
  ASSERT_NE(p->p_vismessages, nullptr);
  EXPECT_EQ(linklist_getsize(p->p_vismessages), 2);
  t_winview* v = view(p);
  // Showing the patcher replays the kept commands in the order they were sent and then drops the
  // list.
  object_method(p, gensym("vis"));
  EXPECT_EQ(*v->heard, (std::vector<std::string>{"window size 10 20 300 400", "window flags nogrow"}));
  EXPECT_EQ(p->p_vismessages, nullptr);
  // With a view they go straight to it.
  send(p, "window", "exec");
  EXPECT_EQ(v->heard->back(), "window exec");
  // The line count and the old font are the patcher's own.
  send(p, "window", "linecount 7");
  EXPECT_EQ(p->p_linecount, 7);
  // Still three: the two replayed commands and "exec". "linecount" was used up by the patcher and
  // did not reach the view.
  EXPECT_EQ(v->heard->size(), 3u);
}

TEST_F(WindowMessagesTest, APatcherNeverShownKeepsOnlyTheLatestWindowCommands) {
  t_jpatcher* p = new_patcher();
  // Sends 76 commands more than the list holds, each with its own number as first coordinate. The
  // oldest are dropped to make room, so numbers 0 to 75 go and the first one replayed is 76.
  for (int i = 0; i < patcher::kMostDeferredWindowMessages + 76; ++i)
    send(p, "window", ("size " + std::to_string(i) + " 0 10 10").c_str());
  ASSERT_EQ(linklist_getsize(p->p_vismessages), patcher::kMostDeferredWindowMessages);
  t_winview* v = view(p);
  object_method(p, gensym("vis"));
  ASSERT_EQ(v->heard->size(), size_t(patcher::kMostDeferredWindowMessages));
  EXPECT_EQ(v->heard->front(), "window size 76 0 10 10");
}

TEST_F(WindowMessagesTest, ViewMessagesGoToTheIndexedViewOrToEvery) {
  t_jpatcher* p = new_patcher();
  t_winview* a = view(p);
  t_winview* b = view(p);
  // A leading integer picks the view, counted from 0, and is taken off before the rest is passed
  // on: the second view hears "foo 3", not "1 foo 3".
  send(p, "view", "1 foo 3");
  EXPECT_TRUE(a->heard->empty());
  EXPECT_EQ(*b->heard, std::vector<std::string>{"foo 3"});
  send(p, "view", "foo");
  EXPECT_EQ(a->heard->size(), 1u);
  EXPECT_EQ(b->heard->size(), 2u);
  send(p, "view", "7 foo");  // no such view
  send(p, "view", "1 2");    // no selector
  // One message for the first view and two for the second; the two malformed sends added nothing.
  EXPECT_EQ(a->heard->size() + b->heard->size(), 3u);
}

TEST_F(WindowMessagesTest, GetsizeWithoutAViewSendsTheDefaultRectangleOutOfThispatcher) {
  t_jpatcher* p = read(R"({"patcher": {"rect": [100, 100, 400, 300], "boxes": [
      {"box": {"id": "obj-1", "zubclass": "newobj", "text": "pack window getsize", "patching_rect": [20, 20, 120, 22]}},
      {"box": {"id": "obj-2", "zubclass": "newobj", "text": "t s", "patching_rect": [20, 60, 30, 22]}},
      {"box": {"id": "obj-3", "zubclass": "newobj", "text": "thispatcher", "patching_rect": [20, 100, 80, 22]}},
      {"box": {"id": "obj-4", "zubclass": "newobj", "text": "print", "patching_rect": [20, 140, 50, 22]}}],
    "lines": [
      {"patchline": {"source": ["obj-1", 0], "destination": ["obj-2", 0]}},
      {"patchline": {"source": ["obj-2", 0], "destination": ["obj-3", 0]}},
      {"patchline": {"source": ["obj-3", 0], "destination": ["obj-4", 0]}}]}})");
  // Drops whatever loading the patcher printed, so that the check below sees only the answer to
  // the bang.
  console_.clear();
  object_method(jbox_getobject(jpatcher_getboxfromid(p, gensym("obj-1"))), gensym("bang"));
  run_queue();  // thispatcher passes "window" on later
  // The document's rect is x, y, width, height, while the answer is left, top, right, bottom: 100
  // + 400 = 500 and 100 + 300 = 400.
  EXPECT_TRUE(console_.has(0, "window size 100 100 500 400"))
      << ::testing::PrintToString(console_.texts());
  // A question is answered at once and must not be kept for the first view as other window
  // commands are.
  EXPECT_EQ(p->p_vismessages, nullptr);
}

TEST_F(WindowMessagesTest, ScaleMultipliesBoxesByTheRatioToTheCurrentScale) {
  t_jpatcher* p = new_patcher();
  t_jbox* b = add_at(p, 10, 10);
  // The steps depend on their order, since each starts from the scale the one before left behind.
  // The last goes from 5 to 1, a ratio of 0.2, which takes x from 50 back to 10 and the width from
  // 250 to 50.
  const struct {
    double factor;
    t_rect expected;
  } steps[] = {{20, {100, 100, 500, 200}},  // clamped to 10: ten times
               {5, {50, 50, 250, 100}},     // half of 10
               {0.5, {10, 10, 50, 20}}};    // clamped to 1
  for (const auto& s : steps) {
    atom a;
    atom_setfloat(&a, s.factor);
    object_method_typed(p, gensym("scale"), 1, &a, nullptr);
    EXPECT_DOUBLE_EQ(b->b_patching_rect.x, s.expected.x) << s.factor;
    EXPECT_DOUBLE_EQ(b->b_patching_rect.width, s.expected.width) << s.factor;
    EXPECT_DOUBLE_EQ(b->b_patching_rect.height, s.expected.height) << s.factor;
  }
}

TEST_F(WindowMessagesTest, EditingIsAllowedAgainOnlyWithTheGuardWord) {
  t_jbox* holder = nullptr;
  t_jpatcher* p = new_patcher();
  t_jpatcher* sub = add_subpatcher(p, &holder);
  ASSERT_NE(sub, nullptr);
  // Both switches reach down into subpatchers, so the parent and the nested patcher are checked
  // after each call.
  object_method(p, gensym("noedit"));
  EXPECT_EQ(p->p_noedit, 1);
  EXPECT_EQ(sub->p_noedit, 1);
  // Any other symbol than the guard leaves the parent and the subpatcher closed to editing.
  object_method(p, gensym("allowedit"), gensym("please"));
  EXPECT_EQ(p->p_noedit, 1);
  EXPECT_EQ(sub->p_noedit, 1);
  object_method(p, gensym("allowedit"), g_jpatcher_allowedit_guard);
  EXPECT_EQ(p->p_noedit, 0);
  EXPECT_EQ(sub->p_noedit, 0);
}

TEST_F(WindowMessagesTest, FrontShowsThePatcherLaterOnTheMainThread) {
  t_jpatcher* p = new_patcher();
  add_view(p);
  // Work queued by making the patcher and its view is run off first; otherwise its log lines could
  // pass for the show that "front" asks for.
  run_queue();
  view_log().clear();
  object_method(p, gensym("front"));
  // Nothing may happen inside the call itself: the show is only queued.
  EXPECT_TRUE(view_log().empty());
  run_queue();
  bool shown = false;
  // Looks for the line anywhere in the log, so other lines around it do not matter.
  for (const std::string& line : view_log()) shown = shown || line == "patcher vis";
  EXPECT_TRUE(shown) << ::testing::PrintToString(view_log());
}

}  // namespace
}  // namespace zub::test
