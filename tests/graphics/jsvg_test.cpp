/*
 * Checks how SVG text and files become drawings, and how those are measured, drawn, recoloured,
 * cached and refused. Most tests build a document with svg_doc, turn it into an owned record with
 * svg_of, draw it into a small Canvas and read pixels back. The remapper tests work on the
 * toolkit's component tree instead, since exact fills and strokes matter there. Records from the
 * cache stay raw pointers that the tests do not destroy, as the same record is handed out again.
 * The last test feeds in hostile or malformed text and checks which of it still gives a record.
 */
#include "graphics/vector/jsvg.h"

#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <cstring>
#include <string>

#include "graphics/context.h"
#include "graphics/paint.h"
#include "graphics/services.h"
#include "graphics/toolkit.h"
#include "graphics/vector/drawableremapper.h"
#include "kernel/containers/dictionary.h"
#include "kernel/files/filetypes.h"
#include "kernel/runtime/atom.h"
#include "kernel/runtime/symbol.h"
#include "kernel/services.h"
#include "kernel/system/sysmem.h"
#include "tests/graphics/drawing.h"
#include "tests/support/hook_guard.h"
#include "tests/support/recording_console.h"
#include "tests/support/temp_paths.h"

namespace zub::test {
namespace {

// Lets unique_ptr release records through jsvg_destroy. It is not called for null, so an Svg may
// hold the null of a refused text.
struct SvgRelease {
  void operator()(t_jsvg* s) const { jsvg_destroy(s); }
};
using Svg = std::unique_ptr<t_jsvg, SvgRelease>;

Svg svg_of(const std::string& text) { return Svg(jsvg_create_from_xmlstring(text.c_str())); }

// The body goes in unescaped, so it must be well-formed markup itself, unless a test wants the
// whole document refused.
std::string svg_doc(const std::string& body, int w = 100, int h = 50) {
  return "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + std::to_string(w) +
         "\" height=\"" + std::to_string(h) + "\">" + body + "</svg>";
}

const std::string kRect100x50 = svg_doc("<rect x=\"0\" y=\"0\" width=\"100\" height=\"50\" fill=\"#000000\"/>");

// The colour of the first shape found in a drawable tree.
juce::Colour first_fill(juce::Component* c) {
  // A shape answers with its own fill at once; its children are not searched.
  if (auto* s = dynamic_cast<juce::DrawableShape*>(c)) return s->getFill().colour;
  for (int i = 0; i < c->getNumChildComponents(); ++i) {
    juce::Colour f = first_fill(c->getChildComponent(i));
    // Transparent doubles as "nothing found", so a fully transparent fill below this level is
    // passed over and the search goes on.
    if (!f.isTransparent()) return f;
  }
  return {};
}

// Rows of a column whose pixels are covered.
std::pair<long, long> covered_rows(const Canvas& c, long x, long h) {
  // Both stay -1 when no pixel in the column is covered. Only the outermost rows are returned, so
  // a gap between them would not show.
  long first = -1, last = -1;
  for (long y = 0; y < h; ++y) {
    // Half coverage or more counts, which keeps faint antialiased edges from shifting the result
    // by a row.
    if (c.at(x, y).a >= 128) {
      if (first < 0) first = y;
      last = y;
    }
  }
  return {first, last};
}

TEST(Jsvg, FitsIntoARectangleCentredAndScalesWithTheContext) {
  Svg svg = svg_of(kRect100x50);
  ASSERT_TRUE(svg);
  Canvas c(200, 200);
  t_rect r{0, 0, 200, 200};
  jgraphics_draw_jsvg(c.g.get(), svg.get(), &r, 0, 1.0);
  // The 100x50 drawing grows by the smaller of 200/100 and 200/50, so by 2, to 200x100. The spare
  // 100 rows are split evenly, which puts it on rows 50 to 149.
  EXPECT_EQ(covered_rows(c, 100, 200), std::make_pair(50L, 149L));
  EXPECT_EQ(c.at(0, 100), kBlack);
  EXPECT_EQ(c.at(198, 100), kBlack);

  Canvas s(64, 64);
  jgraphics_scale(s.g.get(), 2, 2);
  Svg square = svg_of(svg_doc("<rect width=\"10\" height=\"10\" fill=\"#000000\"/>", 10, 10));
  t_rect small{0, 0, 10, 10};
  jgraphics_draw_jsvg(s.g.get(), square.get(), &small, 0, 1.0);
  // The context's scale multiplies the fitted size: 10x10 units become 20x20 pixels, 400 in all.
  EXPECT_EQ(s.covered(0, 0, 64, 64), 400);
  Canvas n(64, 64);
  jgraphics_scale(n.g.get(), 2, 2);
  // No rectangle here: the drawing keeps its own size, and the context's scale alone brings it to
  // the same 400 pixels.
  jsvg_render(square.get(), n.g.get());
  EXPECT_EQ(n.covered(0, 0, 64, 64), 400);
}

TEST(Jsvg, MeasuresToTheRightAndBottomEdges) {
  Svg svg = svg_of(svg_doc("<rect x=\"10\" y=\"5\" width=\"20\" height=\"20\"/>", 100, 100));
  double w = -1, h = -1;
  jsvg_get_size(svg.get(), &w, &h);
  // The shape starts at 10 and is 20 wide, so the width runs from the origin to 30; likewise 5 +
  // 20 = 25. Neither the document's 100x100 nor the shape's own 20x20 is reported.
  EXPECT_EQ(w, 30);
  EXPECT_EQ(h, 25);
  // A null record writes zeros over both values rather than leaving them alone.
  jsvg_get_size(nullptr, &w, &h);
  EXPECT_EQ(w, 0);
  EXPECT_EQ(h, 0);
  // XML that is no SVG gives a record that draws nothing; text that is no XML gives none.
  Svg odd = svg_of("<nothing/>");
  ASSERT_TRUE(odd);
  jsvg_get_size(odd.get(), &w, &h);
  EXPECT_EQ(w + h, 0);
  EXPECT_FALSE(svg_of("not xml at all"));
}

TEST(Jsvg, RemappingMakesARecolouredCopy) {
  Svg svg = svg_of(kRect100x50);
  t_jsvg_remap* remap = jsvg_remap_create(svg.get());
  t_jrgba black{0, 0, 0, 1}, red{1, 0, 0, 1};
  jsvg_remap_addcolor(remap, &black, &red);
  t_jsvg* out = nullptr;
  jsvg_remap_perform(remap, &out);
  // The copy belongs to the caller, so Svg takes it over at once. It does not depend on the remap,
  // which is destroyed before the copy is drawn.
  Svg copy(out);
  jsvg_remap_destroy(remap);
  ASSERT_TRUE(copy);
  Canvas a(100, 50), b(100, 50);
  t_rect r{0, 0, 100, 50};
  jgraphics_draw_jsvg(a.g.get(), copy.get(), &r, 0, 1.0);
  jgraphics_draw_jsvg(b.g.get(), svg.get(), &r, 0, 1.0);
  EXPECT_EQ(a.at(50, 25), kRed);
  // The source record still draws black, so the new colour went into the copy alone.
  EXPECT_EQ(b.at(50, 25), kBlack);
}

TEST(DrawableRemapper, ReplacesExactColoursAtEveryDepth) {
  // Opaque red at three depths, half-transparent red, a gradient, and a red stroke on a shape
  // whose fill stays.
  std::string body =
      "<defs><linearGradient id=\"g\"><stop offset=\"0\" stop-color=\"#ff0000\"/>"
      "<stop offset=\"1\" stop-color=\"#00ff00\"/></linearGradient></defs>"
      "<rect id=\"a\" width=\"10\" height=\"10\" fill=\"#ff0000\"/>"
      "<g><g><rect id=\"b\" width=\"10\" height=\"10\" fill=\"#ff0000\"/></g></g>"
      "<rect id=\"c\" width=\"10\" height=\"10\" fill=\"#ff0000\" fill-opacity=\"0.5\"/>"
      "<rect id=\"d\" width=\"10\" height=\"10\" fill=\"url(#g)\"/>"
      "<rect id=\"e\" width=\"10\" height=\"10\" fill=\"#00ff00\" stroke=\"#ff0000\"/>";
  // Pointer and size come from two equal temporary strings, and both live until the call has
  // returned.
  std::unique_ptr<juce::Drawable> d(zub::gfx::svg_drawable_from_text(
      svg_doc(body).c_str(), svg_doc(body).size()));
  ASSERT_TRUE(d);
  DrawableRemapper remapper(d.get());
  remapper.setMapColor(juce::Colour(0xffff0000), juce::Colour(0xff00ff00));
  remapper.setMapColor(juce::Colour(0xffff0000), juce::Colour(0xff0000ff));  // the second wins
  // Setting the same source colour again replaces its entry instead of adding one. Had green
  // stayed the target, the blue counts below would be 0.
  EXPECT_EQ(remapper.size(), 1u);
  std::unique_ptr<juce::Drawable> copy = remapper.copyAndRemap();
  ASSERT_TRUE(copy);
  std::vector<juce::DrawableShape*> shapes;
  std::vector<juce::Component*> todo{copy.get()};
  // Collects the shapes with an explicit stack. Their order does not matter, because only totals
  // are compared.
  while (!todo.empty()) {
    juce::Component* c = todo.back();
    todo.pop_back();
    if (auto* s = dynamic_cast<juce::DrawableShape*>(c)) shapes.push_back(s);
    for (int i = 0; i < c->getNumChildComponents(); ++i) todo.push_back(c->getChildComponent(i));
  }
  int blue = 0, half = 0, gradients = 0, strokes = 0;
  for (auto* s : shapes) {
    const juce::FillType& f = s->getFill();
    if (f.isColour() && f.colour == juce::Colour(0xff0000ff)) ++blue;
    // An opacity of 0.5 becomes alpha 0x80. The colour match includes alpha, so this red differs
    // from the mapped opaque one and stays.
    if (f.isColour() && f.colour.getAlpha() == 0x80 && f.colour.getRed() == 0xff) ++half;
    if (f.isGradient()) ++gradients;
    if (s->getStrokeFill().isColour() && s->getStrokeFill().colour == juce::Colour(0xff0000ff)) {
      ++strokes;
      EXPECT_EQ(f.colour, juce::Colour(0xff00ff00));
    }
  }
  // Shapes "a" and "b", the second one two groups down. The stroke of "e" is counted separately.
  EXPECT_EQ(blue, 2);
  EXPECT_EQ(half, 1);
  // The gradient fill of "d" must still be a gradient; its red stop is not turned into a plain
  // colour.
  EXPECT_EQ(gradients, 1);
  EXPECT_EQ(strokes, 1);
  // The drawing itself is untouched; an empty map copies unaltered.
  EXPECT_EQ(first_fill(d.get()), juce::Colour(0xffff0000));
  remapper.clear();
  EXPECT_EQ(first_fill(remapper.copyAndRemap().get()), juce::Colour(0xffff0000));
}

TEST(DrawableRemapper, WalksDeepTreesWithoutRecursion) {
  // Plain components as the groups, built from the top down and freed from the bottom up: the
  // toolkit's own hierarchy notifications recurse through a subtree, its drawable groups
  // through their parents, and neither is what this checks.
  constexpr int kDepth = 100000;
  // Owns every component, since addChildComponent does not take ownership. The order runs from
  // root to leaf, so popping from the back frees each child before its parent.
  std::vector<std::unique_ptr<juce::Component>> chain;
  chain.reserve(kDepth + 1);
  chain.push_back(std::make_unique<juce::DrawableComposite>());
  for (int i = 1; i < kDepth; ++i) {
    chain.push_back(std::make_unique<juce::Component>());
    // The new child has no children yet when it is attached, so the toolkit's notification has no
    // subtree to walk.
    chain[size_t(i) - 1]->addChildComponent(chain.back().get());
  }
  auto* leaf = new juce::DrawablePath();
  leaf->setFill(juce::Colours::black);
  chain.back()->addChildComponent(leaf);
  // The vector takes over the leaf as its last element, and the raw pointer stays usable for the
  // check below. The reserved kDepth + 1 places include this one.
  chain.emplace_back(leaf);
  // Valid only because the first element was made as a DrawableComposite; the other groups are
  // plain components and no Drawable.
  auto& root = static_cast<juce::Drawable&>(*chain.front());
  DrawableRemapper remapper(&root);
  remapper.setMapColor(juce::Colours::black, juce::Colours::red);
  // Recolours the given tree in place, unlike copyAndRemap, so the leaf itself can be checked
  // afterwards.
  remapper.remap(root);
  EXPECT_EQ(leaf->getFill().colour, juce::Colour(0xffff0000));
  while (!chain.empty()) chain.pop_back();
}

TEST(Jsvg, CachedFilesAreReadOnce) {
  TempPaths paths;
  fileformat_add(gensym(".svg"), gensym("svg "), 0, gensym("SVG drawing"), gensym(""));
  paths.write("cached.svg", kRect100x50);
  t_jsvg* a = nullptr;
  t_jsvg* b = nullptr;
  // The counter is a running total that other loads may already have raised, so only the
  // difference is compared.
  long reads = zub::gfx::jsvg_cache_reads();
  jsvg_load_cached(gensym("cached.svg"), &a);
  jsvg_load_cached(gensym("cached.svg"), &b);
  ASSERT_TRUE(a);
  EXPECT_EQ(a, b);
  EXPECT_EQ(zub::gfx::jsvg_cache_reads(), reads + 1);
  // A made-up address, never read through: a file that is not found must leave the caller's
  // pointer as it was.
  auto* marker = reinterpret_cast<t_jsvg*>(0x1234);
  t_jsvg* out = marker;
  jsvg_load_cached(gensym("nosuch-cached.svg"), &out);
  EXPECT_EQ(out, marker);
  juce::Drawable* d = nullptr;
  jsvg_load_drawable(gensym("cached.svg"), &d);
  // The drawable is the one inside the cached record, not a copy, so the test must not delete it.
  EXPECT_EQ(d, zub::gfx::jsvg_drawable(a));
}

TEST(Jsvg, CollectiveFilesGoThroughATemporaryCopyThatIsDeleted) {
  TempPaths paths;
  // The hook is a plain function pointer, so the lambda cannot capture paths and reaches it
  // through this static. It is set again on each run because paths is a local.
  static TempPaths* folder = nullptr;
  folder = &paths;
  HookGuard copy(
      file_services().path_copytotempfile,
      +[](int16_t path, const char* name, int16_t* outpath, char* outname) -> int16_t {
        // Plays the collective: only "c.svg" in path 12 exists, and any other request fails with
        // -1, which "other.svg" relies on below.
        if (path != 12 || std::strcmp(name, "c.svg") != 0) return -1;
        folder->write("tmp-c.svg", kRect100x50);
        *outpath = folder->id();
        std::strcpy(outname, "tmp-c.svg");
        return 0;
      });
  Svg svg(jsvg_create_from_file("c.svg", 12));
  ASSERT_TRUE(svg);
  // The record is still alive here, so the temporary file is removed once it has been read, not
  // when the record is destroyed.
  EXPECT_FALSE(paths.exists("tmp-c.svg"));
  RecordingConsole console;
  EXPECT_FALSE(Svg(jsvg_create_from_file("other.svg", 12)));
  EXPECT_TRUE(console.has(1, "jsvg_create_from_file: unable to write temp file"));
}

TEST(Jsvg, OutsideDataIsCheckedBeforeTheToolkitReadsIt) {
  TempPaths paths;
  // A linked image would be read from disk: it is dropped.
  Canvas probe(8, 8);
  jgraphics_set_source_rgba(probe.g.get(), 1, 0, 0, 1);
  jgraphics_paint(probe.g.get());
  // The linked file has to exist. Otherwise the clear pixel expected below would only show that
  // there was nothing to load.
  ASSERT_EQ(jgraphics_image_surface_writepng(probe.surface.get(), "linked.png", paths.id(), 0), 0);
  void* png = nullptr;
  long pngsize = 0;
  jgraphics_write_image_surface_to_filedata(probe.surface.get(), 0, &png, &pngsize);
  ASSERT_TRUE(png);
  // The same red picture goes into the embedded and the huge documents, so those two differ only
  // in their stated size.
  const std::string kRedPixelPng = juce::Base64::toBase64(png, size_t(pngsize)).toStdString();
  sysmem_freeptr(png);
  const std::string linked = svg_doc(
      "<image x=\"0\" y=\"0\" width=\"8\" height=\"8\" xlink:href=\"" + paths.path("linked.png") +
          "\" xmlns:xlink=\"http://www.w3.org/1999/xlink\"/>",
      8, 8);
  const std::string embedded = svg_doc(
      std::string("<image x=\"0\" y=\"0\" width=\"8\" height=\"8\" "
                  "xmlns:xlink=\"http://www.w3.org/1999/xlink\" xlink:href=\"data:image/png;base64,") +
          kRedPixelPng + "\"/>",
      8, 8);
  const std::string huge = svg_doc(
      std::string("<image x=\"0\" y=\"0\" width=\"100000\" height=\"100000\" "
                  "xmlns:xlink=\"http://www.w3.org/1999/xlink\" xlink:href=\"data:image/png;base64,") +
          kRedPixelPng + "\"/>",
      8, 8);
  struct Case {
    const char* what;
    const std::string* text;
    Rgba8 expected;
  } cases[] = {{"linked file", &linked, kClear},
               {"embedded", &embedded, kRed},
               {"stated size over the budget", &huge, kClear}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Svg svg = svg_of(*c.text);
    // A dropped image does not refuse the document: each case still gives a record, and only the
    // pixels tell them apart.
    ASSERT_TRUE(svg);
    Canvas out(8, 8);
    jsvg_render(svg.get(), out.g.get());
    EXPECT_EQ(out.at(4, 4), c.expected);
  }

  // Nesting: 256 groups pass, 257 are refused.
  auto nested = [](int depth) {
    std::string s;
    // The svg element counts as the first level, hence depth - 1 groups. nested(256) has 255
    // groups in the svg element; the self-closing rect adds no level.
    for (int i = 0; i < depth - 1; ++i) s += "<g>";
    s += "<rect width=\"4\" height=\"4\"/>";
    for (int i = 0; i < depth - 1; ++i) s += "</g>";
    return "<svg xmlns=\"http://www.w3.org/2000/svg\">" + s + "</svg>";
  };
  EXPECT_TRUE(svg_of(nested(256)));
  EXPECT_FALSE(svg_of(nested(257)));
  EXPECT_FALSE(svg_of(nested(100000)));
  // Comments, self-closing tags and quoted brackets do not count as depth; text that is not
  // well-formed XML is refused before the toolkit's reader sees it.
  struct Text {
    // The refused rows each break one rule: crossed or unclosed tags, an unquoted value, "<"
    // inside a value, a bare "&", a second root, an empty processing instruction, a declaration
    // within content, an open comment, a repeated attribute and a cut-off UTF-8 sequence. In the
    // first accepted row the three "<b>" sit in a comment, and the quoted ">" does not end its
    // tag.
    const char* text;
    bool accepted;
  } texts[] = {
      {"<a><!-- <b><b><b> --><c x=\"d>\"/><e/></a>", true},
      {"<?xml version=\"1.0\"?>\n<a b='1'>x &amp; &#65; &ns_svg;<![CDATA[<<]]></a>\n", true},
      {"<a><b></a></b>", false},
      {"<a><b>", false},
      {"<a x=1/>", false},
      {"<a x=\"<\"/>", false},
      {"<a>& b</a>", false},
      {"<a/><b/>", false},
      {"<a><?pi?></a>", false},
      {"<a><!ENTITY x \"y\"></a>", false},
      {"<a><!-- open </a>", false},
      {"<a x=\"1\" x=\"2\"/>", false},
      {"<a>\xC3</a>", false},
  };
  for (const Text& t : texts)
    EXPECT_EQ(zub::gfx::svg_text_acceptable(t.text, std::strlen(t.text)), t.accepted) << t.text;
  // Entities declared by a document type do not expand (they could without bound).
  Svg laughs = svg_of(
      "<!DOCTYPE svg [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;\">]>" +
      svg_doc("<text>&b;</text>"));
  EXPECT_TRUE(laughs);
  // A <use> that names itself, or a circle of them, is read without looping.
  Svg loop = svg_of(svg_doc(
      "<use id=\"u\" xlink:href=\"#v\" xmlns:xlink=\"http://www.w3.org/1999/xlink\"/>"
      "<use id=\"v\" xlink:href=\"#u\" xmlns:xlink=\"http://www.w3.org/1999/xlink\"/>"));
  EXPECT_TRUE(loop);
  // The reader tries every element of an id in turn: a later "b" may close the circle.
  Svg later = svg_of(svg_doc(
      "<use id=\"a\" xlink:href=\"#b\" xmlns:xlink=\"http://www.w3.org/1999/xlink\"/>"
      "<use id=\"b\"/>"
      "<use id=\"b\" xlink:href=\"#a\" xmlns:xlink=\"http://www.w3.org/1999/xlink\"/>"));
  EXPECT_TRUE(later);
  // Tag names in other cases are still uses to the reader.
  EXPECT_TRUE(svg_of(
      "<svg xmlns:xlink=\"http://www.w3.org/1999/xlink\"><Use id=\"a\" xlink:href=\"#b\"/>"
      "<use id=\"b\" xlink:href=\"#a\"/><text><use xlink:href=\"#a\"/></text></svg>"));
  // A long chain of references is cut: each step is a recursion of the reader.
  std::string chain;
  // u0 refers to u1 and so on up to u299, which refers to the rectangle u300: 300 steps without a
  // circle, so only the length of the chain can cause the cut. The document itself is still
  // accepted.
  for (int i = 0; i < 300; ++i)
    chain += "<use id=\"u" + std::to_string(i) + "\" xlink:href=\"#u" + std::to_string(i + 1) +
             "\" xmlns:xlink=\"http://www.w3.org/1999/xlink\"/>";
  chain += "<rect id=\"u300\" width=\"3\" height=\"3\"/>";
  EXPECT_TRUE(svg_of(svg_doc(chain)));
  // The circle runs through clip-path instead of a use: the rectangle inside clip "c" is itself
  // clipped by "c".
  Svg clip = svg_of(svg_doc(
      "<clipPath id=\"c\"><g><rect width=\"5\" height=\"5\" clip-path=\"url(#c)\"/></g></clipPath>"
      "<rect width=\"5\" height=\"5\" clip-path=\"url(#c)\"/>"));
  EXPECT_TRUE(clip);
  // Text over the limit is refused.
  std::string big(zub::gfx::kSvgMaxTextBytes + 1, ' ');
  EXPECT_EQ(zub::gfx::svg_drawable_from_text(big.data(), big.size()), nullptr);
}

}  // namespace
}  // namespace zub::test
