// XML text to tree: a 2 MB document of reference-page kind (elements with attributes, text with
// inline markup, comments) read into an XML tree, and, in the same run, the same text through
// expat with empty handlers as the baseline. Freeing the tree is not timed. Writing the tree
// back is timed too.
#include <benchmark/benchmark.h>
#include <expat.h>

#include <random>
#include <string>

#include "kernel/files/xmltree.h"
#include "kernel/files/xmltree_io.h"
#include "kernel/runtime/object.h"
#include "kernel/system/sysmem.h"

namespace {

// Built once, on the first call, and then shared by the three benchmarks, so their byte rates
// refer to the same text. The generator has a fixed seed, which gives the same words on every run.
const std::string& document() {
  static const std::string text = [] {
    std::mt19937 rng(3);
    const char* words[] = {"sends", "the", "value", "out", "of", "its", "outlet", "when", "a",
                           "bang", "arrives", "list", "number", "symbol", "message"};
    std::string s = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<reference name=\"all\">\n";
    int n = 0;
    // The size is tested only between methods, so the text runs a little past 2,000,000 bytes but
    // never stops inside an element.
    while (s.size() < 2 * 1000 * 1000) {
      s += "  <method name=\"m" + std::to_string(n) + "\" index=\"" + std::to_string(n + 1) +
           "\" kind=\"message\">\n";
      ++n;
      s += "    <arglist>\n      <arg name=\"value\" type=\"float\" optional=\"0\" />\n";
      s += "      <arg name=\"index\" type=\"int\" optional=\"1\" />\n    </arglist>\n";
      s += "    <digest>Sends <b>" + std::string(words[rng() % 15]) + "</b> values</digest>\n";
      s += "    <description>";
      for (int w = 0; w < 24; ++w) {
        // True for w = 3, 11 and 19, so each description mixes its text with three inline
        // elements.
        if (w % 8 == 3) s += "<m>" + std::string(words[rng() % 15]) + "</m> ";
        s += words[rng() % 15];
        s += ' ';
      }
      s += "&amp; more.</description>\n    <!-- seen -->\n  </method>\n";
    }
    s += "</reference>\n";
    return s;
  }();
  return text;
}

// With handlers set, even empty ones, expat still has to prepare and report each event; left null,
// it would skip those calls and the baseline would look too cheap.
void XMLCALL empty_start(void*, const XML_Char*, const XML_Char**) {}
void XMLCALL empty_end(void*, const XML_Char*) {}
void XMLCALL empty_chars(void*, const XML_Char*, int) {}
void XMLCALL empty_comment(void*, const XML_Char*) {}

void BM_xml_expat_empty_handlers(benchmark::State& state) {
  const std::string& text = document();
  for (auto _ : state) {
    // A parser that has taken its final buffer cannot start another document without a reset, so
    // each pass makes a new one, and its creation and release are part of the time.
    XML_Parser p = XML_ParserCreate(nullptr);
    XML_SetElementHandler(p, empty_start, empty_end);
    XML_SetCharacterDataHandler(p, empty_chars);
    XML_SetCommentHandler(p, empty_comment);
    // XML_TRUE marks this buffer as the last, which makes expat also check that the document is
    // complete. The length parameter is an int, which about 2 MB fits easily.
    if (XML_Parse(p, text.data(), int(text.size()), XML_TRUE) != XML_STATUS_OK)
      state.SkipWithError("parse failed");
    XML_ParserFree(p);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}
BENCHMARK(BM_xml_expat_empty_handlers)->Unit(benchmark::kMillisecond);

void BM_xml_to_tree(benchmark::State& state) {
  const std::string& text = document();
  for (auto _ : state) {
    xmltree_document* doc = xmltree_document_new();
    if (xmltree_document_read_frombuffer(doc, text.data(), long(text.size())) != 0)
      state.SkipWithError("parse failed");
    state.PauseTiming();
    // Freed on each pass so that trees do not pile up in memory over the iterations.
    object_free(doc);
    state.ResumeTiming();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}
BENCHMARK(BM_xml_to_tree)->Unit(benchmark::kMillisecond);

void BM_xml_tree_to_text(benchmark::State& state) {
  const std::string& text = document();
  // One tree is read before the loop and written again on each pass, so parsing stays out of the
  // time.
  xmltree_document* doc = xmltree_document_new();
  xmltree_document_read_frombuffer(doc, text.data(), long(text.size()));
  for (auto _ : state) {
    long n = 0;
    char* out = xmltree_document_totext(doc, XMLTREE_WRITE_PLAIN, &n);
    benchmark::DoNotOptimize(out);
    // The caller owns the returned text. It is released inside the timed part, so allocating and
    // freeing the buffer both count.
    sysmem_freeptr(out);
  }
  object_free(doc);
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}
BENCHMARK(BM_xml_tree_to_text)->Unit(benchmark::kMillisecond);

}  // namespace
