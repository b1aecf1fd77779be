// Path name conversion speed: a mixed table of names in every spelling made absolute in the
// program's own form, beside std::filesystem's lexical normalisation of the same names.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>
#include <vector>

#include "kernel/files/pathnames.h"

namespace {

const std::vector<std::string>& mixed() {
  static const std::vector<std::string> names = {
      "Macintosh:/Users/me/patchers/synth.zubpat",
      "/home/me/patchers/../library/arp.zubpat",
      "./patchers/help/sequencer.zubhelp",
      "Disk:\\samples\\drums\\kick.wav",
      "Disk:projects:live:set.zubproj",
      "~/Documents/Zub 7/Library/notes.txt",
      "/usr/share/zub/./examples/../examples/fm.zubpat",
      "Data:/media/video/clip.mov",
  };
  return names;
}

void BM_PathNames_Conform(benchmark::State& state) {
  char out[MAX_PATH_CHARS];
  for (auto _ : state) {
    for (const std::string& name : mixed()) {
      benchmark::DoNotOptimize(path_nameconform(name.c_str(), out, PATH_STYLE_ZUB, PATH_TYPE_ABSOLUTE));
      benchmark::ClobberMemory();
    }
  }
  state.SetItemsProcessed(state.iterations() * int64_t(mixed().size()));
}
BENCHMARK(BM_PathNames_Conform);

void BM_PathNames_LexicallyNormalBaseline(benchmark::State& state) {
  for (auto _ : state) {
    for (const std::string& name : mixed()) {
      std::filesystem::path p(name);
      benchmark::DoNotOptimize(p.lexically_normal());
    }
  }
  state.SetItemsProcessed(state.iterations() * int64_t(mixed().size()));
}
BENCHMARK(BM_PathNames_LexicallyNormalBaseline);

}  // namespace
