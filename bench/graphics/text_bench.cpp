// Text layout through the drawing interface next to the same layout done directly with the
// toolkit: 10,000 distinct box texts laid out left-justified, wrapped at a box width, and
// measured. Glyphs are loaded before timing starts, as they are once a patcher has painted.
#include <benchmark/benchmark.h>
#include <juce_graphics/juce_graphics.h>

#include <cmath>
#include <string>
#include <vector>

#include "graphics/font.h"
#include "graphics/textlayout.h"
#include "graphics/toolkit.h"

namespace {

// The same texts are laid out by the toolkit, by a reused layout object and by a single measuring
// call, and one more benchmark measures layouts that already exist. Texts and font live in
// function statics, built on first use in a benchmark's setup and shared by the later ones.
// Building the font also warms the glyphs, so the first benchmark to run doesn't pay for loading
// them. An item in the reported rate is one text.
constexpr int kTexts = 10000;
constexpr double kBoxWidth = 120.0;

// Texts like those of object and message boxes, all different.
const std::vector<std::string>& box_texts() {
  // Built once and left unchanged, so references to the list and its strings stay valid across the
  // benchmarks.
  static const std::vector<std::string> texts = [] {
    static const char* const words[] = {"metro",   "route", "pack",   "unpack", "gate",
                                        "counter", "sel",   "line",   "delay",  "trigger",
                                        "prepend", "zl",    "scale",  "expr",   "makenote",
                                        "set",     "bang",  "append", "speed",  "loadbang"};
    std::vector<std::string> t;
    t.reserve(kTexts);
    for (int i = 0; i < kTexts; ++i) {
      std::string s = words[i % 20];
      // The number makes each text unique, so a result kept for one text can't serve another.
      s += " " + std::to_string(i);
      // Up to three more words vary the length and the wrapping. For i = 23 the text is "unpack 23
      // route delay set".
      for (int k = 0; k < i % 4; ++k) s += std::string(" ") + words[(i / 20 + k * 7) % 20];
      if (i % 5 == 0) s += " $1 $2 @attr 0.5";
      t.push_back(std::move(s));
    }
    return t;
  }();
  return texts;
}

struct Fonts {
  t_jfont* f = jfont_create("Arial", 0, 0, 12.0);
  Fonts() {
    // Load every glyph the texts use.
    double w = 0, h = 0;
    long n = 0;
    // The first 100 texts start with each of the 20 words in turn, and the string measured
    // afterwards covers every character the texts can contain.
    for (int i = 0; i < 100; ++i)
      jfont_text_measuretext_wrapped(f, box_texts()[size_t(i)].c_str(), kBoxWidth, 1, &w, &h, &n);
    jfont_text_measure(f, "abcdefghijklmnopqrstuvwxyz0123456789 $@.", &w, &h);
  }
  ~Fonts() { jfont_destroy(f); }
};

Fonts& fonts() {
  // The constructor calls box_texts, so the list is complete before the font is and is destroyed
  // after it.
  static Fonts f;
  return f;
}

void BM_BoxTextLayout_Toolkit(benchmark::State& state) {
  // Taken from the same t_jfont, so both sides use one typeface and size.
  const juce::Font font = fonts().f->font;
  const auto& texts = box_texts();
  for (auto _ : state) {
    for (const std::string& t : texts) {
      juce::GlyphArrangement glyphs;
      // The y argument is the baseline of the first line, so passing the rounded ascent puts the
      // top of the text near 0.
      glyphs.addJustifiedText(font, juce::String::fromUTF8(t.data(), int(t.size())), 0.0f,
                              std::round(font.getAscent()), float(kBoxWidth),
                              juce::Justification::left);
      // A count of -1 takes in the glyphs to the end, and true includes whitespace.
      benchmark::DoNotOptimize(glyphs.getBoundingBox(0, -1, true));
    }
  }
  state.SetItemsProcessed(state.iterations() * kTexts);
}
BENCHMARK(BM_BoxTextLayout_Toolkit)->Unit(benchmark::kMillisecond);

void BM_BoxTextLayout_Jtextlayout(benchmark::State& state) {
  t_jfont* f = fonts().f;
  const auto& texts = box_texts();
  // One layout object serves all texts, so its creation stays out of the timing and each set
  // replaces the text before it.
  t_jtextlayout* l = jtextlayout_create();
  for (auto _ : state) {
    for (const std::string& t : texts) {
      double w = 0, h = 0;
      long lines = 0;
      jtextlayout_set(l, t.c_str(), f, 0, 0, kBoxWidth, 1000, JGRAPHICS_TEXT_JUSTIFICATION_LEFT, 0);
      jtextlayout_measuretext(l, 0, -1, 1, &w, &h, &lines);
      benchmark::DoNotOptimize(w);
    }
  }
  jtextlayout_destroy(l);
  state.SetItemsProcessed(state.iterations() * kTexts);
}
BENCHMARK(BM_BoxTextLayout_Jtextlayout)->Unit(benchmark::kMillisecond);

void BM_BoxTextLayout_MeasureWrapped(benchmark::State& state) {
  t_jfont* f = fonts().f;
  const auto& texts = box_texts();
  for (auto _ : state) {
    for (const std::string& t : texts) {
      double w = 0, h = 0;
      long lines = 0;
      // No layout object is involved here: wrapping and measuring happen in one call on the font.
      jfont_text_measuretext_wrapped(f, t.c_str(), kBoxWidth, 1, &w, &h, &lines);
      benchmark::DoNotOptimize(w);
    }
  }
  state.SetItemsProcessed(state.iterations() * kTexts);
}
BENCHMARK(BM_BoxTextLayout_MeasureWrapped)->Unit(benchmark::kMillisecond);

// Measuring layouts already made: what asking again costs when the layout is kept.
void BM_BoxTextMeasure_Kept(benchmark::State& state) {
  t_jfont* f = fonts().f;
  const auto& texts = box_texts();
  std::vector<t_jtextlayout*> layouts;
  layouts.reserve(texts.size());
  for (const std::string& t : texts) {
    layouts.push_back(jtextlayout_create());
    // Setting the text happens before the loop, which leaves the measuring call alone to be timed.
    // The shared font outlives these layouts, as it lasts until the program ends.
    jtextlayout_set(layouts.back(), t.c_str(), f, 0, 0, kBoxWidth, 1000,
                    JGRAPHICS_TEXT_JUSTIFICATION_LEFT, 0);
  }
  for (auto _ : state) {
    for (t_jtextlayout* l : layouts) {
      double w = 0, h = 0;
      long lines = 0;
      jtextlayout_measuretext(l, 0, -1, 1, &w, &h, &lines);
      benchmark::DoNotOptimize(w);
    }
  }
  for (t_jtextlayout* l : layouts) jtextlayout_destroy(l);
  state.SetItemsProcessed(state.iterations() * kTexts);
}
BENCHMARK(BM_BoxTextMeasure_Kept)->Unit(benchmark::kMillisecond);

}  // namespace
