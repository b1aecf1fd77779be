// The console window through its model: the rows the sink makes reach the data view of the
// console's box, and the window's commands act on the rows its patcher view selects.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "app/console.h"
#include "app/consolewindow.h"
#include "app/program.h"
#include "graphics/color.h"
#include "kernel/runtime/atom.h"
#include "kernel/runtime/command.h"
#include "kernel/runtime/dispatch.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/symbol.h"
#include "kernel/services.h"
#include "kernel/system/post.h"
#include "kernel/system/sysmem.h"
#include "patcher/boxcreate.h"
#include "patcher/patchernotify.h"
#include "patcher/systemclip.h"
#include "tests/app/console_fixture.h"
#include "tests/support/hook_guard.h"
#include "tests/support/temp_paths.h"
#include "tests/ui/ui_fixture.h"
#include "ui/dataview/jdataview.h"
#include "ui/dataview/services.h"
#include "ui/dataview/view.h"

namespace zub::test {
namespace {

// Drives the console window without showing it. The fixture builds the window and its patcher,
// makes a patcher view by hand, hands that view to the console's box so that a data view exists
// for it, and names it the window's active view. Tests then post lines, call drain() to turn them
// into rows, send commands to the window, and read the result from shown(), the clipboard or the
// console's own row list. The comparison here is exact, which suits colours that come from the
// same look-up or the same calculation.
bool same(const t_jrgba& a, const t_jrgba& b) {
  return a.red == b.red && a.green == b.green && a.blue == b.blue && a.alpha == b.alpha;
}

// Holds the console hooks, the window and one patcher view for each test. data_view() and shown()
// work through view_, so a test that frees the view must not call them afterwards.
class ConsoleWindowTest : public ViewTest {
 protected:
  // The hooks go in at construction, before SetUp() runs, so that what the window posts while it
  // is being made already reaches the console sink.
  ConsoleWindowTest()
      : sink_(app_services().poststring, &console_sink_hook),
        purge_(app_services().consolepurge, &console_purge_hook) {}

  void SetUp() override {
    ViewTest::SetUp();
    jzubwindow_free();
    // Early posts go to the next console made. Making one and freeing it at once keeps lines
    // posted before this test out of the window's console.
    jzubwindow_getinstance();
    jzubwindow_free();
    set_mirror_to_console(false);
    jzubwindow_initclass();
    window_ = console_window_make();
    ASSERT_NE(window_, nullptr);
    ASSERT_NE(console_patcher(), nullptr);
    ASSERT_NE(console_viewerbox(), nullptr);
    drain();  // what start-up posted
    jzubwindow_qfn(jzubwindow_get());
    // Start-up lines are drained first and then removed from both the console's list and the data
    // view. The tests count rows and select them by index, so both must start empty.
    zub::console_clearrows();
    jdataview_clear(console_dataview());
    view_ = jzubwindow_makeviewforpatcher(console_patcher(), nullptr);
    ASSERT_NE(view_, nullptr);
    // The box makes its data view for this patcher view on this message; without it data_view() is
    // null.
    object_method(console_viewerbox(), gensym("newpatcherview"), view_);
    atom a;
    atom_setobj(&a, view_);
    // The window's commands look for their selection in the active view, so view_ has to be set
    // here before a test sends "copy" or "clr".
    object_attr_setvalueof(window_, gensym("activeview"), 1, &a);
  }

  // The window goes before the console whose rows it shows, and the base fixture is taken down
  // last.
  void TearDown() override {
    console_window_free();
    jzubwindow_free();
    ViewTest::TearDown();
  }

  // Runs passes until nothing waits, then one more, so at least one pass is made even when nothing
  // was pending. Without a console it does nothing; the pointer is fetched again for the second
  // part.
  void drain() {
    if (jzubwindow* x = jzubwindow_get())
      while (console_pending() > 0) jzubwindow_qfn(x);
    if (jzubwindow* x = jzubwindow_get()) jzubwindow_qfn(x);
  }

  object* speaker(const char* name) { return kept_.keep(make_speaker(name)); }

  // Null while the box has no data view for view_, which the test of the box's two messages relies
  // on.
  dataview::View* data_view() { return dataview::view_for(console_dataview(), view_); }

  // Sends a command without arguments. The result 0 does not say that anything changed: "copy"
  // with nothing selected returns 0 too.
  long command(const char* name) {
    return object_handlecommand(window_, gensym(name), 0, nullptr, nullptr);
  }

  // The rows the data view shows, in the view's order, as their texts.
  std::vector<std::string> shown() {
    std::vector<std::string> out;
    t_jdataview* dv = console_dataview();
    // No data view or no section reads as no rows. Past this point data_view() is used unchecked,
    // so view_ must still have its data view.
    if (!dv || jdataview_numsections(dv) < 1) return out;
    for (void* r : data_view()->rows_for_section(jdataview_getnthsection(dv, 0)))
      out.push_back(static_cast<postrow*>(r)->text);
    return out;
  }

  std::string copied() {
    return std::string(systemclip_peektext());
  }

  object* window_ = nullptr;
  object* view_ = nullptr;
  KeptObjects kept_;

 private:
  HookGuard<void (*)(object*, int, int, const char*)> sink_;
  HookGuard<void (*)(object*)> purge_;
};

// Each case gives a row's kind, its stripe and its selection with the three colours expected. An
// unselected error shows on the error background with the ordinary post colour, and takes the
// error text colour once selected. Kind 7 is coloured like a plain post.
TEST_F(ConsoleWindowTest, RowsTakeTheColoursOfTheirKind) {
  const t_jrgba row1 = console_namedcolor("inspector_background");
  const t_jrgba row2 = console_namedcolor("refbar_stripe2");
  const t_jrgba sel = console_namedcolor("zubwindow_selection_background");
  const t_jrgba errbg = console_namedcolor("zubwindow_errorbackground");
  const t_jrgba post = console_namedcolor("zubwindow_posttext");
  const t_jrgba name = console_namedcolor("zubwindow_postobject");
  const t_jrgba err = console_namedcolor("zubwindow_errortext");
  const t_jrgba warn = console_namedcolor("zubwindow_warningtext");
  const t_jrgba bugc = console_namedcolor("zubwindow_bugtext");
  // Odd rows on the selection or error background are darkened by 0.12, while the ordinary
  // backgrounds have a second named colour for the stripe.
  const t_jrgba seldark = jgraphics_jrgba_darker(&sel, 0.12);
  const t_jrgba errdark = jgraphics_jrgba_darker(&errbg, 0.12);
  struct Case {
    int kind;
    bool odd;
    bool selected;
    t_jrgba background, text, name;
  } cases[] = {
      {0, false, false, row1, post, name},     {0, true, false, row2, post, name},
      {0, false, true, sel, post, name},       {0, true, true, seldark, post, name},
      {7, false, false, row1, post, name},     {1, false, true, sel, err, err},
      {1, true, true, seldark, err, err},      {1, false, false, errbg, post, post},
      {1, true, false, errdark, post, post},   {2, true, false, row2, warn, warn},
      {2, false, true, sel, warn, warn},       {3, false, false, row1, bugc, bugc},
  };
  t_jdataview* dv = console_dataview();
  for (const Case& c : cases) {
    postrow* row = postrow_new(nullptr, gensym("n"), "t", int8_t(c.kind));
    const ConsoleRowColors got = console_rowcolors(row, c.odd, c.selected);
    SCOPED_TRACE(testing::Message() << "kind " << c.kind << " odd " << c.odd << " selected "
                                    << c.selected);
    EXPECT_TRUE(same(got.background, c.background));
    EXPECT_TRUE(same(got.text, c.text));
    EXPECT_TRUE(same(got.name, c.name));
    // jdataview_getrowcolor is not told about selection, so only the unselected cases can be
    // compared with it.
    if (!c.selected) {
      // The data view asks the row view for the same background.
      t_jrgba bg{};
      jdataview_getrowcolor(dv, row, c.odd, &bg);
      EXPECT_TRUE(same(bg, c.background));
    }
    object_free(row);
  }
  // Errors stand out from posts whatever the named colours.
  EXPECT_FALSE(same(errbg, row1));
}

// Four rows cover a named source, no source, a line as long as the line buffer, and one extended
// beyond it. The hidden object column must not keep the names out of the copied text.
TEST_F(ConsoleWindowTest, CopyJoinsTheNameAndTheWholeTextEvenWithTheObjectColumnHidden) {
  t_jcolumn* objectcol = jdataview_getnamedcolumn(console_dataview(), gensym("object"));
  ASSERT_NE(objectcol, nullptr);
  EXPECT_EQ(jcolumn_getvisible(objectcol), 0);
  const std::string longline(2049, 'x');
  object_post(speaker("osc"), "hello");
  post("no source");
  object_poststring(speaker("long"), 0, 7, longline.c_str());
  // A line that grows past the line buffer: its row holds all of it.
  object_poststring(speaker("grow"), 0, 7, longline.c_str());
  // Flags 6 extend the row before with a blank between, so "grow" ends up with 2049 + 9 = 2058
  // bytes although one post is cut at 2049.
  object_poststring(nullptr, 0, 6, "and more");
  drain();
  ASSERT_EQ(shown().size(), 4u);
  EXPECT_EQ(command("copy"), 0);
  EXPECT_EQ(copied(), "");  // nothing selected: nothing copied
  EXPECT_EQ(object_commandenabled(window_, gensym("copy")), 0);
  EXPECT_EQ(command("selectall"), 0);
  EXPECT_EQ(object_commandenabled(window_, gensym("copy")), 1);
  EXPECT_EQ(command("copy"), 0);
  // Name and text are joined by a colon and a blank, rows by a line feed, with none after the last
  // row. The row without a source has no colon.
  const std::string expected = "osc: hello\nno source\nlong: " + longline + "\ngrow: " +
                               longline + " and more";
  const std::string got = copied();
  // Compared as a truth value so that a failure prints two sizes instead of thousands of
  // characters.
  EXPECT_TRUE(got == expected) << got.size() << " bytes copied of " << expected.size();

  // Saving writes the same lines.
  TempPaths temp;
  // The message takes the file name and the folder's id, both passed as pointers, so the id is
  // widened to long and cast.
  object_method(window_, gensym("saveto"), const_cast<char*>("console.txt"),
                reinterpret_cast<void*>(long(temp.id())));
  const std::string saved = temp.read("console.txt");
  EXPECT_TRUE(saved == expected) << saved.size() << " bytes saved of " << expected.size();
}

// The separator appears only when both name and text are there, so neither "a: " nor ": x" may
// come out.
TEST_F(ConsoleWindowTest, ALineHoldsTheCellsThatAreNotEmpty) {
  struct Case {
    const char* name;
    const char* text;
    const char* line;
  } cases[] = {{"a", "x", "a: x"}, {"", "x", "x"}, {"a", "", "a"}, {"", "", ""}};
  for (const Case& c : cases) {
    postrow* row = postrow_new(nullptr, gensym(c.name), c.text, 0);
    EXPECT_EQ(console_rowtext(&row, 1), c.line);
    object_free(row);
  }
}

// The long text is 300 + 2 + 2 = 304 bytes. A room of 302 leaves 301 bytes beside the terminator,
// which would end in the middle of the two-byte character, so the tooltip stops at 300. Text that
// fits its cell gives an empty tooltip.
TEST_F(ConsoleWindowTest, AMessageWiderThanItsCellShowsWholeInItsTooltip) {
  const std::string longline = std::string(300, 'm') + "\xc3\xa9nd";
  struct Case {
    std::string text;
    double cell_width;
    long room;
    std::string tooltip;
  } cases[] = {
      {"short", 500, 1024, ""},
      {longline, 200, 1024, longline},
      {longline, 200, 302, std::string(300, 'm')},  // cut before the two-byte character
  };
  for (const Case& c : cases) {
    postrow* row = postrow_new(nullptr, gensym("n"), c.text.c_str(), 0);
    t_rect cell{0, 0, c.cell_width, 20};
    // Filled with x's so that a tooltip left unwritten or unterminated shows up in the comparison,
    // above all in the case that expects an empty one.
    std::string tip(size_t(c.room), 'x');
    jdataview_getcelltooltip(console_dataview(), gensym("message"), row, &cell, tip.data(),
                             c.room);
    EXPECT_EQ(std::string(tip.c_str()), c.tooltip);
    object_free(row);
  }
}

TEST_F(ConsoleWindowTest, ACellsHintNamesItsSourceWhileItLives) {
  // Static because the hook below is a plain function pointer and its lambda cannot capture. It is
  // cleared in case the test runs more than once in a process.
  static std::vector<std::string> hints;
  hints.clear();
  HookGuard<void (*)(long, const char*, const char*)> clue{
      dataview::services().jclue_writetext, [](long, const char* head, const char* text) {
        hints.push_back(std::string(head) + " | " + text);
      }};
  object* a = speaker("osc");
  object_post(a, "hello");
  drain();
  // The row belongs to the console and outlives its source, so this pointer is still good after
  // the speaker is freed.
  auto* row = jzubwindow_get()->rows.front();
  t_jdataview* dv = console_dataview();
  jdataview_cellenter(dv, gensym("object"), row, 0, 0);
  jdataview_cellenter(dv, gensym("message"), row, 0, 0);
  // Taken from the keeper first; otherwise it would free the speaker a second time.
  kept_.forget(a);
  object_free(a);
  jdataview_cellenter(dv, gensym("object"), row, 0, 0);
  EXPECT_EQ(hints, (std::vector<std::string>{"Name of Object Posting Message | osc",
                                             "Message | hello",
                                             "Name of Object Posting Message | "}));
}

// The same command switches the filter on and off. Rows hidden or posted meanwhile must return to
// their places in posting order, so p4 comes back before e2 rather than at the end.
TEST_F(ConsoleWindowTest, ShowOnlyErrorsOnAndOffRestoresEveryRowInOrder) {
  object* a = speaker("a");
  object_post(a, "p1");
  object_error(a, "e1");
  object_warn(a, "w1");
  object_post(a, "p2");
  object_bug(a, "b1");
  object_post(a, "p3");
  drain();
  const std::vector<std::string> all{"p1", "e1", "w1", "p2", "b1", "p3"};
  ASSERT_EQ(shown(), all);
  EXPECT_EQ(command("showonlyerrors"), 0);
  EXPECT_EQ(shown(), (std::vector<std::string>{"e1", "w1", "b1"}));
  // Posts made meanwhile are kept in the list, not shown.
  object_post(a, "p4");
  object_error(a, "e2");
  drain();
  EXPECT_EQ(shown(), (std::vector<std::string>{"e1", "w1", "b1", "e2"}));
  EXPECT_EQ(command("showonlyerrors"), 0);
  EXPECT_EQ(shown(), (std::vector<std::string>{"p1", "e1", "w1", "p2", "b1", "p3", "p4", "e2"}));
}

// Selections are by position in what is shown now: index 1 is r1 at first, and after its removal
// index 2 is r3. "clr" must take the rows out of the console's list as well as out of the view.
TEST_F(ConsoleWindowTest, ClearRemovesTheSelectedRowsAndClearAllEveryRow) {
  object* a = speaker("a");
  for (const char* t : {"r0", "r1", "r2", "r3"}) object_post(a, "%s", t);
  drain();
  t_jdv_section* s = jdataview_getnthsection(console_dataview(), 0);
  data_view()->select_row(s, 1);
  EXPECT_EQ(command("clr"), 0);
  EXPECT_EQ(shown(), (std::vector<std::string>{"r0", "r2", "r3"}));
  ASSERT_EQ(jzubwindow_get()->rows.size(), 3u);
  // A later fragment with no line open makes a row of its own, not a freed one's.
  data_view()->select_row(s, 2);
  EXPECT_EQ(command("clr"), 0);
  // Flags 6 normally extend the row before, and that row, r3, has just been freed. The text must
  // start a new row.
  object_poststring(a, 0, 6, "tail");
  drain();
  EXPECT_EQ(shown(), (std::vector<std::string>{"r0", "r2", "tail"}));
  EXPECT_EQ(command("zubclearall"), 0);
  EXPECT_TRUE(shown().empty());
  EXPECT_TRUE(jzubwindow_get()->rows.empty());
  // The program's "clearzubwindow" clears on the main thread's next pass.
  object_post(a, "later");
  drain();
  jzubwindow_clearwindow();
  // The clear is only queued at this point, so the row is still there until run_queue() runs it.
  EXPECT_EQ(shown(), (std::vector<std::string>{"later"}));
  run_queue();
  EXPECT_TRUE(shown().empty());
  EXPECT_TRUE(jzubwindow_get()->rows.empty());
}

// The pair of messages adds and removes the data view for one patcher view. A repeated
// "newpatcherview" must leave one data view, not two, since SetUp() has already sent the first.
TEST_F(ConsoleWindowTest, TheBoxHandsItsDataViewToEachPatcherViewAndTakesItBack) {
  object* box = console_viewerbox();
  EXPECT_NE(data_view(), nullptr);
  // Once per view, whoever asks.
  object_method(box, gensym("newpatcherview"), view_);
  EXPECT_EQ(dataview::data_views(console_dataview()).size(), 1u);
  object_method(box, gensym("freepatcherview"), view_);
  EXPECT_EQ(data_view(), nullptr);
  object_method(box, gensym("newpatcherview"), view_);
  EXPECT_NE(data_view(), nullptr);
  // A view freed takes its data view along.
  object_free(view_);
  EXPECT_TRUE(dataview::data_views(console_dataview()).empty());
  // The pointer would dangle from here on, and the fixture's helpers use it.
  view_ = nullptr;
}

// Width and height are raised to 100 separately: 150 by 40 becomes 150 by 100, and 99.5 by 300
// becomes 100 by 300. Larger sizes come back unchanged.
TEST_F(ConsoleWindowTest, TheStoredRectangleIsAtLeast100By100) {
  struct Case {
    double w, h, want_w, want_h;
  } cases[] = {{50, 50, 100, 100}, {150, 40, 150, 100}, {99.5, 300, 100, 300}, {575, 480, 575, 480}};
  for (const Case& c : cases) {
    atom in[4];
    atom_setfloat(&in[0], 10);
    atom_setfloat(&in[1], 20);
    atom_setfloat(&in[2], c.w);
    atom_setfloat(&in[3], c.h);
    ASSERT_EQ(console_rect_set(nullptr, nullptr, 4, in), 0);
    // Zero and null ask the getter for a new array, which the caller then frees.
    long ac = 0;
    atom* av = nullptr;
    console_rect_get(nullptr, nullptr, &ac, &av);
    ASSERT_EQ(ac, 4);
    EXPECT_EQ(atom_getfloat(&av[2]), c.want_w);
    EXPECT_EQ(atom_getfloat(&av[3]), c.want_h);
    sysmem_freeptr(av);
  }
}

}  // namespace
}  // namespace zub::test
