// Fonts and layouts on several threads at once: each thread has its own fonts, layouts and
// surfaces, but all of them share the toolkit's typefaces, whose glyphs load on first use.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "graphics/context.h"
#include "graphics/font.h"
#include "graphics/fontinfo.h"
#include "graphics/path.h"
#include "graphics/surface.h"
#include "graphics/text.h"
#include "graphics/textlayout.h"
#include "kernel/runtime/symbol.h"
#include "kernel/system/sysmem.h"
#include "tests/support/threads.h"

namespace {

// Characters of scripts no other test lays out, so that their glyphs load while the threads
// run; every thread uses all of them, starting at a different one.
std::string text_for(int thread, int round) {
  static const char* const words[] = {
      "\xCE\xB1\xCE\xB2\xCE\xB3\xCE\xB4 \xCE\xB5\xCE\xB6\xCE\xB7",      // Greek
      "\xD0\xB4\xD0\xB6\xD0\xB8\xD0\xBB \xD1\x84\xD1\x86\xD1\x88",      // Cyrillic
      "\xE2\x86\x90\xE2\x86\x91\xE2\x86\x92 \xE2\x86\x93\xE2\x86\x94",  // arrows
      "\xE2\x94\x80\xE2\x94\x82\xE2\x94\x8C \xE2\x94\x90\xE2\x94\x94",  // box drawing
      "\xC4\x80\xC4\x82\xC4\x84\xC4\x86 \xC4\x88\xC4\x8A\xC4\x8C",      // Latin Extended-A
      "\xE2\x88\x80\xE2\x88\x82\xE2\x88\x83 \xE2\x88\x85\xE2\x88\x87",  // mathematics
  };
  std::string t;
  for (int i = 0; i < 6; ++i) t += std::string(words[(thread + i + round) % 6]) + " ";
  return t;
}

struct Result {
  double width = 0, height = 0;
  long lines = 0;
};

Result lay_out(t_jfont* f, const std::string& text, t_jgraphics* g) {
  t_jtextlayout* l = jtextlayout_create();
  jtextlayout_set(l, text.c_str(), f, 0, 0, 90, 200, JGRAPHICS_TEXT_JUSTIFICATION_LEFT, 0);
  Result r;
  jtextlayout_measuretext(l, 0, -1, 1, &r.width, &r.height, &r.lines);
  jtextlayout_draw(l, g);
  t_rect box;
  jtextlayout_getcharbox(l, 0, &box);
  jgraphics_path_destroy(jtextlayout_createpath(l));
  jtextlayout_destroy(l);
  return r;
}

TEST(TextThreads, FontsAndLayoutsOnSeveralThreads) {
  constexpr int kThreads = 4, kRounds = 6;
  fontinfo_init();
  std::vector<std::vector<Result>> results(kThreads);
  zub::test::run_together(kThreads, [&](int t) {
    t_jsurface* s = jgraphics_image_surface_create(0, 100, 100);
    t_jgraphics* g = jgraphics_create(s);
    // The same absent family on every thread: one shared substitute face.
    t_jfont* f = jfont_create("Lucida Grande", 1, 1, 11.0);
    for (int round = 0; round < kRounds; ++round) {
      const std::string text = text_for(t, round);
      results[size_t(t)].push_back(lay_out(f, text, g));
      double w = 0, h = 0;
      jfont_text_measure(f, text.c_str(), &w, &h);
      jgraphics_select_jfont(g, f);
      jgraphics_move_to(g, 2, 50);
      jgraphics_show_text(g, text.c_str());
      jgraphics_text_path(g, text.c_str());
      jgraphics_new_path(g);
      static const char* const names[] = {"Arial", "Arial", "Times New Roman", "Geneva"};
      EXPECT_STREQ(fontinfo_getname(int16_t(t))->name, names[t]);
    }
    jfont_destroy(f);
    jgraphics_destroy(g);
    jgraphics_surface_destroy(s);
  });
  // The same answers as one thread alone gives now that every glyph is loaded.
  t_jsurface* s = jgraphics_image_surface_create(0, 100, 100);
  t_jgraphics* g = jgraphics_create(s);
  t_jfont* f = jfont_create("Lucida Grande", 1, 1, 11.0);
  for (int t = 0; t < kThreads; ++t)
    for (int round = 0; round < kRounds; ++round) {
      const Result again = lay_out(f, text_for(t, round), g);
      const Result& got = results[size_t(t)][size_t(round)];
      EXPECT_DOUBLE_EQ(got.width, again.width);
      EXPECT_DOUBLE_EQ(got.height, again.height);
      EXPECT_EQ(got.lines, again.lines);
    }
  jfont_destroy(f);
  jgraphics_destroy(g);
  jgraphics_surface_destroy(s);
}

}  // namespace
