// Text through a context's current font, and the text-rendering switches.
#include "graphics/text.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>

#include "graphics/font.h"
#include "graphics/paint.h"
#include "graphics/path.h"
#include "graphics/services.h"
#include "graphics/toolkit.h"
#include "kernel/runtime/types.h"
#include "tests/graphics/drawing.h"
#include "tests/support/hook_guard.h"
#include "tests/support/recording_console.h"

namespace {

using zub::test::Canvas;

// Exercises text through a context's current font by reading back what lands on small canvases.
// Most tests set a face and size, place the current point as the baseline start, show or outline a
// short string, then compare ink, the new current point and measured widths. One test flips the
// global text and repaint switches and reads them back. The last pair runs this same binary again
// as a child with a reduced set of fonts and judges it by its exit status.
double size_of(t_jgraphics* g) {
  return jfont_get_font_size(&g->state->font);
}

// The columns of a canvas that hold ink, as [first, last]; {-1, -1} when none.
std::pair<int, int> ink_columns(const Canvas& c, int w, int h) {
  // Goes column by column and leaves a column at its first inked pixel, so first is set once and
  // last keeps moving right. Alpha of 64 or less does not count, which keeps faint antialiased
  // fringes from widening the span.
  int first = -1, last = -1;
  for (int x = 0; x < w; ++x)
    for (int y = 0; y < h; ++y)
      if (c.at(x, y).a > 64) {
        if (first < 0) first = x;
        last = x;
        break;
      }
  return {first, last};
}

TEST(ContextText, SelectingAFaceKeepsTheSize) {
  Canvas c;
  t_jgraphics* g = c.g.get();
  jgraphics_set_font_size(g, 20.0);
  EXPECT_NEAR(size_of(g), 20.0, 1e-4);
  jgraphics_select_font_face(g, "DejaVu Serif", 0, 1);
  EXPECT_NEAR(size_of(g), 20.0, 1e-4);
  EXPECT_STREQ(jfont_get_family(&g->state->font)->name, "DejaVu Serif");
  EXPECT_EQ(jfont_get_weight(&g->state->font), 1);
  t_jgraphics_font_extents e{};
  jgraphics_font_extents(g, &e);
  EXPECT_NEAR(e.ascent, 20.0, 0.5);

  // The font is destroyed straight after it is selected, and its size and slant are still read
  // below: the context must not depend on the caller's object staying alive.
  t_jfont* f = jfont_create("DejaVu Sans Mono", 1, 0, 9.0);
  jgraphics_select_jfont(g, f);
  jfont_destroy(f);
  EXPECT_NEAR(size_of(g), 9.0, 1e-4);
  EXPECT_EQ(jfont_get_slant(&g->state->font), 1);
  jgraphics_set_underline(g, 1);
  EXPECT_EQ(jfont_get_underline(&g->state->font), 1);

  // Saved states keep their font.
  jgraphics_save(g);
  // The size of 30 lives only between save and restore; the 9 points of the selected font must
  // come back.
  jgraphics_set_font_size(g, 30.0);
  jgraphics_restore(g);
  EXPECT_NEAR(size_of(g), 9.0, 1e-4);

  double w = 0, h = 0;
  long lines = 0;
  jgraphics_text_measure(g, "abc", &w, &h);
  EXPECT_NEAR(w, 3 * g->state->font.font.getStringWidthFloat("a"), 1e-3);  // monospaced
  // A width of 30 has room for one three-letter word but not for two with their space, hence three
  // lines.
  jgraphics_text_measuretext_wrapped(g, "aaa bbb ccc", 30.0, 0, &w, &h, &lines);
  EXPECT_EQ(lines, 3);
}

TEST(ContextText, ShownTextContinuesAlongTheBaseline) {
  Canvas c(128, 32);
  t_jgraphics* g = c.g.get();
  jgraphics_select_font_face(g, "DejaVu Sans", 0, 0);
  jgraphics_set_font_size(g, 14.0);
  double wab = 0, wabcd = 0, h = 0;
  jgraphics_text_measure(g, "ab", &wab, &h);
  jgraphics_text_measure(g, "abcd", &wabcd, &h);
  jgraphics_move_to(g, 4, 20);
  jgraphics_show_text(g, "ab");
  double x = 0, y = 0;
  jgraphics_get_current_point(g, &x, &y);
  // Showing text moves the point right by exactly the measured width and leaves y on the baseline,
  // which is what lets the next call carry on from there.
  EXPECT_NEAR(x, 4 + wab, 1e-3);
  EXPECT_NEAR(y, 20, 1e-6);
  jgraphics_show_text(g, "cd");
  jgraphics_get_current_point(g, &x, &y);
  // Looser than the check above, because two separately shown pieces are compared with one
  // measurement of the whole string.
  EXPECT_NEAR(x, 4 + wabcd, 0.5);

  // The same ink as "abcd" in one go, along the same baseline.
  Canvas one(128, 32);
  // A new canvas has its own context and font, so face, size and starting point are repeated here
  // before the two can be compared.
  jgraphics_select_font_face(one.g.get(), "DejaVu Sans", 0, 0);
  jgraphics_set_font_size(one.g.get(), 14.0);
  jgraphics_move_to(one.g.get(), 4, 20);
  jgraphics_show_text(one.g.get(), "abcd");
  EXPECT_EQ(ink_columns(c, 128, 32), ink_columns(one, 128, 32));
  EXPECT_NEAR(c.covered(0, 0, 128, 32), one.covered(0, 0, 128, 32), 4);
  // Nothing above the ascent or below the descent.
  EXPECT_EQ(c.covered(0, 0, 128, 4, 1), 0);
  // The baseline is at row 20; rows 25 to 31 lie below the deepest descender.
  EXPECT_EQ(c.covered(0, 25, 128, 7, 1), 0);
}

TEST(ContextText, ShownTextUsesTheSourceAndTheTransform) {
  Canvas c(64, 64);
  t_jgraphics* g = c.g.get();
  jgraphics_set_font_size(g, 16.0);
  jgraphics_set_source_rgb(g, 1, 0, 0);
  // The translation puts the baseline at 32 + 16 = 48, so a text that ignored it would leave ink
  // in the upper half, checked first.
  jgraphics_translate(g, 0, 32);
  jgraphics_move_to(g, 2, 16);
  jgraphics_show_text(g, "HI");
  EXPECT_EQ(c.covered(0, 0, 64, 32, 1), 0);
  int reds = 0;
  for (int y = 32; y < 64; ++y)
    for (int x = 0; x < 64; ++x)
      if (c.at(x, y).a == 255) {
        // Only fully opaque pixels are compared, since the antialiased edges hold weaker values.
        // The count afterwards keeps the loop from passing on an empty canvas.
        EXPECT_EQ(c.at(x, y), zub::test::kRed);
        ++reds;
      }
  EXPECT_GT(reds, 10);
}

TEST(ContextText, PointsOutsideAnyDisplayDrawNothing) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // Not a number, and two finite values far outside the range of a 32-bit pixel coordinate. Each
  // gets a fresh canvas.
  for (double v : {nan, 1e30, -1e12}) {
    Canvas c(32, 32);
    jgraphics_move_to(c.g.get(), v, 20);
    jgraphics_show_text(c.g.get(), "Zub");
    jgraphics_text_path(c.g.get(), "Zub");
    EXPECT_EQ(c.covered(0, 0, 32, 32, 1), 0) << v;
  }
  Canvas c(32, 32);
  // Here the point itself is ordinary and the bad value comes in through the transform.
  jgraphics_scale(c.g.get(), nan, 1);
  jgraphics_move_to(c.g.get(), 2, 20);
  jgraphics_show_text(c.g.get(), "Zub");
  EXPECT_EQ(c.covered(0, 0, 32, 32, 1), 0);
  // No expectation follows: a null context or null text only has to return.
  jgraphics_show_text(nullptr, "x");
  jgraphics_show_text(c.g.get(), nullptr);
}

// Glyphs crossing the clip's edge are filled as outlines (the rasteriser cuts large glyphs
// wrongly afterwards): the same pixels as filling the text's path.
TEST(ContextText, LargeGlyphsCrossingTheClip) {
  // At size 400 the letters are far larger than the 48-pixel canvas, and the negative x starts
  // them left of it, so their outlines cross its edges.
  Canvas shown(48, 48), filled(48, 48);
  for (Canvas* c : {&shown, &filled}) {
    jgraphics_select_font_face(c->g.get(), "DejaVu Serif", 0, 1);
    jgraphics_set_font_size(c->g.get(), 400.0);
    jgraphics_move_to(c->g.get(), -95, 175);
  }
  jgraphics_show_text(shown.g.get(), "DW");
  jgraphics_text_path(filled.g.get(), "DW");
  jgraphics_fill(filled.g.get());
  EXPECT_GT(shown.covered(0, 0, 48, 48), 100);
  for (int y = 0; y < 48; ++y)
    for (int x = 0; x < 48; ++x) ASSERT_EQ(shown.at(x, y), filled.at(x, y)) << x << "," << y;

  // A crossing glyph keeps its underline: a bar below the baseline, where "i" has no ink.
  for (long underline : {0L, 1L}) {
    // With the baseline at row 20, rows 21 to 47 can only hold the underline. The pass without it
    // proves they are otherwise empty.
    Canvas c(48, 48);
    t_jgraphics* g = c.g.get();
    jgraphics_set_font_size(g, 100.0);
    jgraphics_set_underline(g, underline);
    jgraphics_move_to(g, -15, 20);
    jgraphics_show_text(g, "i");
    EXPECT_GT(c.covered(0, 0, 48, 20), 40);
    if (underline)
      EXPECT_GT(c.covered(0, 21, 48, 27), 40);
    else
      EXPECT_EQ(c.covered(0, 21, 48, 27, 1), 0);
  }
}

TEST(ContextText, TextPathAddsOutlines) {
  Canvas c(64, 32);
  t_jgraphics* g = c.g.get();
  jgraphics_set_font_size(g, 16.0);
  jgraphics_move_to(g, 2, 20);
  jgraphics_text_path(g, "ab");
  double x = 0, y = 0, w = 0, h = 0;
  jgraphics_get_current_point(g, &x, &y);
  jgraphics_text_measure(g, "ab", &w, &h);
  // Adding outlines advances the current point just as showing the text does.
  EXPECT_NEAR(x, 2 + w, 1e-3);
  EXPECT_NEAR(y, 20, 1e-6);
  EXPECT_EQ(c.covered(0, 0, 64, 32, 1), 0);  // nothing drawn yet
  jgraphics_fill(g);
  EXPECT_GT(c.covered(0, 0, 64, 32), 20);
}

TEST(TextSwitches, SettingsAndTheirHooks) {
  EXPECT_EQ(jgraphics_getfontscale(), 1.0);
  EXPECT_EQ(jgraphics_system_canantialiastexttotransparentbg(), 1);

  // Static, because a lambda turned into a plain function pointer cannot capture locals. It starts
  // at -1 so that both 0 and 1 are seen to arrive from the hook.
  static long engine = -1;
  zub::test::HookGuard guard(
      zub::gfx::font_services().jwind_setrenderingengine, +[](long on) { engine = on; });
  jgraphics_setnativetextrendering(1);
  EXPECT_EQ(jgraphics_getnativetextrendering(), 1);
  EXPECT_EQ(engine, 1);
  jgraphics_setnativetextrendering(0);
  EXPECT_EQ(jgraphics_getnativetextrendering(), 0);
  EXPECT_EQ(engine, 0);

  jgraphics_setmaxcharheightforsubpixelantialiasing(24);
  EXPECT_EQ(jgraphics_getmaxcharheightforsubpixelantialiasing(), 24);
  jgraphics_setdebugrepaints(1);
  EXPECT_TRUE(zub::gfx::desktop_switches().debug_repaints);
  jgraphics_setdebugrepaints(0);
  jgraphics_setcoalescerepaintrectangles(0);
  EXPECT_FALSE(zub::gfx::desktop_switches().coalesce_repaint_rectangles);
  jgraphics_setcoalescerepaintrectangles(1);

  // The recorder has to exist before the calls. Turning the switch on prints nothing; turning it
  // off prints one warning.
  zub::test::RecordingConsole console;
  jgraphics_settriggerrepaintsfrommainthread(1);
  EXPECT_TRUE(console.rows().empty());
  jgraphics_settriggerrepaintsfrommainthread(0);
  EXPECT_EQ(console.texts(),
            std::vector<std::string>{"warning: triggering repaints from secondary thread!"});
  EXPECT_FALSE(zub::gfx::desktop_switches().trigger_repaints_from_main_thread);
  jgraphics_settriggerrepaintsfrommainthread(1);
}


// ---- another world of fonts ----

// Run only as a child of AnotherSetOfFontsStillDrawsEveryFamily: a process whose toolkit sees
// only the fonts of the folder the parent names, without the default families of the pinned
// world.
TEST(FontWorldChild, DISABLED_EveryFamilyDraws) {
  // Fails at once when run by hand without the variable the parent sets.
  ASSERT_NE(std::getenv("ZUB_TEST_FONT_WORLD"), nullptr);
  // None of these names is one of the two linked faces, not even "DejaVu Sans", so each has to be
  // substituted.
  for (const char* family :
       {"Times New Roman", "Arial", "Courier", "DejaVu Sans", "Nimbus Roman", "", "Lato Regular"}) {
    t_jfont* f = jfont_create(family, 0, 0, 14.0);
    ASSERT_NE(f, nullptr) << family;
    const juce::Typeface::Ptr face = f->font.getTypefacePtr();
    ASSERT_NE(face, nullptr) << family;
    EXPECT_TRUE(face->getName() == "DejaVu Serif" || face->getName() == "DejaVu Sans Mono")
        << family << ": " << face->getName();
    double w = 0, h = 0;
    jfont_text_measure(f, "Zub", &w, &h);
    EXPECT_GT(w, 10.0) << family;
    Canvas c(64, 32);
    jgraphics_select_jfont(c.g.get(), f);
    jgraphics_move_to(c.g.get(), 2, 22);
    jgraphics_show_text(c.g.get(), "Zub");
    EXPECT_GT(c.covered(0, 0, 64, 32, 1), 20) << family;
    jfont_destroy(f);
  }
}

// The expectations of the other tests hold in the pinned world of fonts. With another set of
// fonts, one without the families Zub would pick for sans-serif text, every family still
// resolves to an installed face and draws.
TEST(FontWorld, AnotherSetOfFontsStillDrawsEveryFamily) {
  // An array rather than a pointer to a literal, because mkdtemp writes the final name over the
  // X's.
  char dir[] = "/tmp/zub-fontworld-XXXXXX";
  ASSERT_NE(::mkdtemp(dir), nullptr);
  const std::string pinned = ZUB_TEST_FONT_DIR;
  for (const char* file : {"DejaVuSerif.ttf", "DejaVuSansMono-Bold.ttf"})
    ASSERT_EQ(::symlink((pinned + "/" + file).c_str(), (std::string(dir) + "/" + file).c_str()),
              0);
  const pid_t pid = ::fork();
  // The child executes the binary afresh, so its toolkit starts with the variable already set. If
  // that fails, _exit leaves with 127 without running the parent's exit handlers, and the status
  // check below reports it.
  if (pid == 0) {
    ::setenv("ZUB_TEST_FONT_WORLD", dir, 1);
    // The child's test report would otherwise mix with the parent's.
    const int null = ::open("/dev/null", O_WRONLY);
    if (null >= 0) ::dup2(null, STDOUT_FILENO);
    // The child runs the one test it names, whichever shard of cases the parent runs in.
    ::unsetenv("GTEST_TOTAL_SHARDS");
    ::unsetenv("GTEST_SHARD_INDEX");
    ::execl("/proc/self/exe", "graphics_tests", "--gtest_also_run_disabled_tests",
            "--gtest_filter=FontWorldChild.DISABLED_EveryFamilyDraws", static_cast<char*>(nullptr));
    ::_exit(127);
  }
  // If waitpid stores nothing, -1 remains, which does not read as a normal exit.
  int status = -1;
  ::waitpid(pid, &status, 0);
  // The links go first, since rmdir removes only an empty folder, and before the assertions, so
  // that a failing child leaves nothing behind.
  for (const char* file : {"DejaVuSerif.ttf", "DejaVuSansMono-Bold.ttf"})
    ::unlink((std::string(dir) + "/" + file).c_str());
  ::rmdir(dir);
  // A child killed by a signal has no exit code, so this is settled before the code is read.
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
