// Box text measured through the text field: the first "getlayoutinfo" of 10,000 distinct box
// texts (the cache empty each time), the same layouts done directly with the toolkit's glyph
// arrangement, and a repeated "getlayoutinfo" that the layout cache answers.
#include <benchmark/benchmark.h>
#include <juce_graphics/juce_graphics.h>

#include <cmath>
#include <string>
#include <vector>

#include "graphics/colorattr.h"
#include "graphics/font.h"
#include "graphics/toolkit.h"
#include "kernel/containers/dictionary.h"
#include "kernel/runtime/atom.h"
#include "kernel/containers/attrargs.h"
#include "kernel/runtime/callunit.h"
#include "kernel/runtime/class.h"
#include "kernel/runtime/dispatch.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/symbol.h"
#include "patcher/box.h"
#include "patcher/patcher.h"

namespace {

// Times the layout of generated texts at one fixed width along three routes that share one set of
// boxes. The first call of boxes() builds that set: it registers a box class, makes one box per
// text and lays each field out once. The first and the repeated layouts go through the same
// layout() helper and differ in whether the field's cache is emptied before the call. The toolkit
// route takes only the strings and the first box's font from the set.
constexpr int kTexts = 10000;
constexpr double kBoxWidth = 120.0;

// Texts like those of object and message boxes, all different.
std::vector<std::string> box_texts() {
  static const char* const words[] = {"metro",   "route", "pack",   "unpack", "gate",
                                      "counter", "sel",   "line",   "delay",  "trigger",
                                      "prepend", "zl",    "scale",  "expr",   "makenote",
                                      "set",     "bang",  "append", "speed",  "loadbang"};
  std::vector<std::string> t;
  t.reserve(kTexts);
  for (int i = 0; i < kTexts; ++i) {
    std::string s = words[i % 20];
    s += " " + std::to_string(i);
    // Adds zero to three more words, so lengths vary. For i = 23 the first word is words[3], and
    // the loop adds words[1], words[8] and words[15]: "unpack 23 route delay set". The index after
    // the first word is what keeps the texts distinct.
    for (int k = 0; k < i % 4; ++k) s += std::string(" ") + words[(i / 20 + k * 7) % 20];
    if (i % 5 == 0) s += " $1 $2 @attr 0.5";
    t.push_back(std::move(s));
  }
  return t;
}

struct t_benchtext {
  // Must stay the first member: the new object's pointer is cast straight to t_jbox* when its text
  // field is fetched.
  t_jbox b;
};
zubclass* g_class = nullptr;

void* benchtext_new(symbol*, long argc, atom* argv) {
  auto* x = static_cast<t_benchtext*>(object_alloc(g_class));
  jbox_new(&x->b, JBOX_TEXTFIELD | JBOX_FONTATTR, argc, argv);
  jbox_ready(&x->b);
  return x;
}
void benchtext_free(t_benchtext* x) {
  jbox_free(&x->b);
}

// 10,000 boxes, each with its text in its text field.
struct TextfieldBoxes {
  std::vector<std::string> texts = box_texts();
  // Filled in step with texts: fields[i] belongs to boxes[i] and was given texts[i].
  std::vector<object*> boxes, fields;
  TextfieldBoxes() {
    jpatcher_api_init();
    zubclass* c =
        class_new("benchtextbox", zub::to_method(&benchtext_new), zub::to_method(&benchtext_free),
                  long(sizeof(t_benchtext)), nullptr, ATYPE_GIMME, 0);
    c->flags |= CLASSFLAG_NEWDICTIONARY;
    jbox_initclass(c, JBOX_TEXTFIELD | JBOX_FONTATTR);
    class_register(gensym("box"), c);
    // Has to be set before the first box is made, because benchtext_new allocates from it.
    g_class = c;
    for (const std::string& t : texts) {
      auto* b =
          static_cast<object*>(object_new_typed(gensym("box"), gensym("benchtextbox"), 0, nullptr));
      object* f = jbox_get_textfield(reinterpret_cast<t_jbox*>(b));
      object_method(f, gensym("settext"), t.c_str());
      boxes.push_back(b);
      fields.push_back(f);
    }
    // Glyphs load before timing, as they have once a patcher has painted.
    for (object* f : fields) layout(f);
  }
  static double layout(object* f) {
    double w = kBoxWidth, h = 0, minw = 0, minh = 0;
    long lines = 0;
    object_method(f, gensym("getlayoutinfo"), 1L, &w, &h, &lines, &minw, &minh);
    return w;
  }
};

// Built inside whichever benchmark runs first, but before its timed loop, so the setup is not
// counted.
TextfieldBoxes& boxes() {
  static TextfieldBoxes b;
  return b;
}

void BM_GetLayoutInfo_First(benchmark::State& state) {
  TextfieldBoxes& b = boxes();
  symbol* getptr = gensym("getptr");
  for (auto _ : state) {
    for (object* f : b.fields) {
      object_method(f, getptr);  // hands the text out: the cache is emptied
      benchmark::DoNotOptimize(TextfieldBoxes::layout(f));
    }
  }
  state.SetItemsProcessed(state.iterations() * kTexts);
}
BENCHMARK(BM_GetLayoutInfo_First)->Unit(benchmark::kMillisecond);

void BM_GetLayoutInfo_Toolkit(benchmark::State& state) {
  TextfieldBoxes& b = boxes();
  t_jfont* jf = jbox_createfont(b.boxes[0]);
  const juce::Font font = jf->font;
  for (auto _ : state) {
    for (const std::string& t : b.texts) {
      juce::GlyphArrangement glyphs;
      // The y argument is the baseline of the first line, so the rounded ascent puts the top of
      // the text near 0. Lines wrap at 120 - 8 = 112 units.
      glyphs.addJustifiedText(font, juce::String::fromUTF8(t.data(), int(t.size())), 0.0f,
                              std::round(font.getAscent()), float(kBoxWidth - 8),
                              juce::Justification::left);
      benchmark::DoNotOptimize(glyphs.getBoundingBox(0, -1, true));
    }
  }
  jfont_destroy(jf);
  state.SetItemsProcessed(state.iterations() * kTexts);
}
BENCHMARK(BM_GetLayoutInfo_Toolkit)->Unit(benchmark::kMillisecond);

void BM_GetLayoutInfo_Repeat(benchmark::State& state) {
  TextfieldBoxes& b = boxes();
  // Fills every cache untimed, so the result does not depend on which benchmarks ran before.
  for (object* f : b.fields) TextfieldBoxes::layout(f);
  for (auto _ : state) {
    for (object* f : b.fields) benchmark::DoNotOptimize(TextfieldBoxes::layout(f));
  }
  state.SetItemsProcessed(state.iterations() * kTexts);
}
BENCHMARK(BM_GetLayoutInfo_Repeat)->Unit(benchmark::kMillisecond);

}  // namespace
