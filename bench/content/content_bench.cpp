// The content layer's figures, each beside its plain counterpart in the same run:
// - the package scan of 200 (and 400) packages beside a plain std::filesystem walk of them (a
//   scan again, as when a root changed, and the first scan of a run);
// - gensym_tr over a table of 10,000 pairs beside std::unordered_map<std::string, std::string>
//   look-ups of the same texts;
// - CSV tables of 10,000 and 20,000 lines;
// - "unzip" of an archive of 1,000 files beside the toolkit's ZipFile::uncompressTo.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unordered_map>
#include <vector>

#include <juce_core/juce_core.h>

#include "bench/support/smoke.h"
#include "content/contentfs.h"
#include "content/packages.h"
#include "content/tables.h"
#include "content/translation.h"
#include "kernel/files/pathlists.h"
#include "kernel/runtime/symbol.h"
#include "kernel/services.h"
#include "platform/zubzlib.h"
#include "tests/support/temp_paths.h"

namespace {

namespace fs = std::filesystem;

void content_bench_write(const std::string& path, const std::string& text) {
  // The stream is a temporary, so the file is flushed and closed when the statement ends and can
  // be read at once. An existing file is overwritten.
  std::ofstream(path, std::ios::binary) << text;
}

// A root of n packages, each with an info file and a few content folders and files.
std::string content_bench_packages(const std::string& base, int n) {
  // The count is part of the name, so roots of different sizes never mix. A repeated call with the
  // same count rewrites the same files and adds none.
  const std::string root = base + "/root" + std::to_string(n);
  fs::create_directories(root);
  for (int i = 0; i < n; ++i) {
    const std::string p = root + "/Package" + std::to_string(i);
    // The folders come first, since opening an output stream does not create missing parents. This
    // call also makes the package folder itself.
    fs::create_directories(p + "/help");
    fs::create_directories(p + "/patchers/more");
    content_bench_write(p + "/package-info.json",
                        "{\"name\": \"Package" + std::to_string(i) + "\", \"version\": \"1.0." +
                            std::to_string(i) + "\", \"author\": \"bench\"}");
    content_bench_write(p + "/help/a.zubhelp", "{}");
    content_bench_write(p + "/patchers/b.zubpat", "{}");
    content_bench_write(p + "/patchers/more/c.zubpat", "{}");
  }
  return root;
}

struct ContentBenchFolders {
  zub::test::TempPaths temp;
  ContentBenchFolders() {
    // The variable set next holds for the whole process and replaces any value it had, so whatever
    // looks up the configuration folder through it lands in the temporary folder instead of the
    // user's own.
    fs::create_directories(temp.folder() + "/config");
    ::setenv("XDG_CONFIG_HOME", (temp.folder() + "/config").c_str(), 1);
  }
};

ContentBenchFolders& content_bench_folders() {
  // One instance serves every caller, so the benchmarks share a folder and each must use names of
  // its own below it.
  static ContentBenchFolders f;
  return f;
}

void BM_PackageScan(benchmark::State& state) {
  const std::string root =
      content_bench_packages(content_bench_folders().temp.folder(), int(state.range(0)));
  zub::content::packages_reset();
  zub::content::packages_setroots(zub::content::folder_id_of(root), 0, 0);
  // Nothing is cleared between passes, so each scan after the first meets the search list as the
  // scan before left it.
  for (auto _ : state) zub::content::packages_path_build();
  // Shows in the report that the scan found the packages. It is read before the reset below drops
  // the state of this run.
  state.counters["packages"] = double(zub::content::packages_names().size());
  zub::content::packages_reset();
}
BENCHMARK(BM_PackageScan)->Arg(zub::bench::size(200))->Arg(zub::bench::size(400))->Unit(benchmark::kMillisecond);

// The first scan of a run: no content folder is in the search list yet, so each is walked.
void BM_PackageScanFirst(benchmark::State& state) {
  const std::string root =
      content_bench_packages(content_bench_folders().temp.folder(), int(state.range(0)));
  zub::content::packages_reset();
  zub::content::packages_setroots(zub::content::folder_id_of(root), 0, 0);
  for (auto _ : state) {
    state.PauseTiming();
    // Without this, only the first pass would be a first scan, and the rest would repeat what
    // BM_PackageScan measures. The clearing itself is kept out of the timing.
    zub::pathlist_clear(PATHLIST_SEARCH);
    state.ResumeTiming();
    zub::content::packages_path_build();
  }
  zub::content::packages_reset();
}
BENCHMARK(BM_PackageScanFirst)->Arg(zub::bench::size(200))->Arg(zub::bench::size(400))->Unit(benchmark::kMillisecond);

void BM_PackageScanPlainWalk(benchmark::State& state) {
  const std::string root =
      content_bench_packages(content_bench_folders().temp.folder(), int(state.range(0)));
  for (auto _ : state) {
    // Adds up name lengths and file sizes only to give the walk a result that depends on all of
    // its work, which the compiler then cannot drop.
    size_t n = 0;
    for (const fs::directory_entry& e : fs::recursive_directory_iterator(root)) {
      n += e.path().filename().string().size();
      // Only the info files are opened, and their text is read but not parsed, so this is the bare
      // cost of the disk work.
      if (e.path().filename() == "package-info.json") {
        std::ifstream in(e.path(), std::ios::binary);
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        n += text.size();
      }
    }
    benchmark::DoNotOptimize(n);
  }
}
BENCHMARK(BM_PackageScanPlainWalk)->Arg(zub::bench::size(200))->Unit(benchmark::kMillisecond);

std::vector<std::string> content_bench_sources(int n) {
  // The number makes each text distinct, and both look-up benchmarks build their tables from this
  // same list.
  std::vector<std::string> out;
  for (int i = 0; i < n; ++i) out.push_back("Interface text number " + std::to_string(i));
  return out;
}

void BM_GensymTr(benchmark::State& state) {
  const int n = int(zub::bench::size(10000));
  const std::vector<std::string> sources = content_bench_sources(n);
  // A language folder with one table, chosen and read as at a start.
  ContentBenchFolders& f = content_bench_folders();
  // Static, so that the lambda below can use it without a capture and it outlives this call. The
  // assignment is separate because the library may call the benchmark several times.
  static std::string support;
  support = f.temp.folder() + "/support";
  fs::create_directories(support + "/translations/Bench (xx)");
  std::string csv;
  // No text holds a comma or a quote, so the fields need no quoting: "Interface text number
  // 3,Texte Interface text number 3".
  for (const std::string& s : sources) csv += s + ",Texte " + s + "\n";
  content_bench_write(support + "/translations/Bench (xx)/table.csv", csv);
  // Put in place before translation_init runs, since the translations folder lies under this
  // support folder. The hook is set back to null at the end.
  zub::file_services().path_getsupportpath = [] { return zub::content::folder_id_of(support); };
  zub::content::translation_reset();
  zub::content::translation_init();
  // The symbol matches the code in brackets in the folder name. The reset and second init that
  // follow load with the choice already made.
  zub::content::translation_set(gensym("xx"));
  zub::content::translation_reset();
  zub::content::translation_init();
  size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(zub::content::translation_gensym(sources[i].c_str()));
    // The index runs through the whole list and wraps, so the look-ups are spread over the table
    // instead of hitting one entry. With 10,000 texts, look-up 10,001 takes text 0 again.
    if (++i == sources.size()) i = 0;
  }
  // A 1 confirms that a translation was in force; with 0, the time would not be that of a look-up
  // in the table.
  state.counters["active"] = zub::content::translation_isactive() ? 1 : 0;
  zub::content::translation_reset();
  zub::file_services().path_getsupportpath = nullptr;
}
BENCHMARK(BM_GensymTr);

void BM_GensymTrPlainMap(benchmark::State& state) {
  const int n = int(zub::bench::size(10000));
  const std::vector<std::string> sources = content_bench_sources(n);
  std::unordered_map<std::string, std::string> map;
  for (const std::string& s : sources) map.emplace(s, "Texte " + s);
  size_t i = 0;
  for (auto _ : state) {
    // Passing the C string makes find build a temporary std::string each time, so the plain side
    // also starts from bare characters, as translation_gensym does.
    benchmark::DoNotOptimize(map.find(sources[i].c_str()));
    if (++i == sources.size()) i = 0;
  }
}
BENCHMARK(BM_GensymTrPlainMap);

void BM_CsvTable(benchmark::State& state) {
  std::string text;
  for (int64_t i = 0; i < state.range(0); ++i)
    text += "\"Source text " + std::to_string(i) + "\",\"Translated, \"\"quoted\"\" " +
            std::to_string(i) + "\"\n";
  // Counts on over all iterations and is never set back, so it is no count of one table. It gives
  // the sink an effect that has to be kept.
  size_t pairs = 0;
  const zub::content::PairSink sink = [&pairs](const std::string&, const std::string&) { ++pairs; };
  for (auto _ : state) zub::content::parse_csv_table(text.data(), text.size(), sink);
  benchmark::DoNotOptimize(pairs);
}
BENCHMARK(BM_CsvTable)->Arg(zub::bench::size(10000))->Arg(zub::bench::size(20000))->Unit(benchmark::kMillisecond);

std::string content_bench_archive(int files) {
  const std::string base = content_bench_folders().temp.folder();
  const std::string archive = base + "/files" + std::to_string(files) + ".zip";
  // Both unzip benchmarks come here, possibly several times, and unpack the same archive. The
  // count in its name keeps a different size from being mistaken for it.
  if (fs::exists(archive)) return archive;
  const std::string src = base + "/zipsrc" + std::to_string(files) + "/Pkg";
  for (int i = 0; i < files; ++i) {
    // The files are dealt out over 20 folders, 50 in each for 1,000 files. File 27 goes to folder7
    // and holds 512 times the letter b, as 27 % 26 = 1.
    const std::string folder = src + "/folder" + std::to_string(i % 20);
    fs::create_directories(folder);
    content_bench_write(folder + "/file" + std::to_string(i) + ".txt",
                        std::string(512, char('a' + i % 26)));
  }
  zub::platform::zip_pack_folder(src, archive);
  return archive;
}

void BM_Unzip(benchmark::State& state) {
  const std::string archive = content_bench_archive(int(zub::bench::size(1000)));
  const std::string out = content_bench_folders().temp.folder() + "/unzip";
  for (auto _ : state) {
    state.PauseTiming();
    // Each pass unpacks into an empty folder, so no pass overwrites files left by the one before.
    // The removal is not timed.
    fs::remove_all(out);
    fs::create_directories(out);
    state.ResumeTiming();
    if (zub::platform::zip_unpack(archive, out) != 0) state.SkipWithError("unzip failed");
  }
}
BENCHMARK(BM_Unzip)->Unit(benchmark::kMillisecond);

void BM_UnzipPlainToolkit(benchmark::State& state) {
  const std::string archive = content_bench_archive(int(zub::bench::size(1000)));
  const std::string out = content_bench_folders().temp.folder() + "/uncompress";
  for (auto _ : state) {
    state.PauseTiming();
    fs::remove_all(out);
    fs::create_directories(out);
    state.ResumeTiming();
    // Opened inside the timed part, because zip_unpack also starts from a path: reading the
    // archive's directory counts on both sides.
    juce::ZipFile zip{juce::File{juce::String{archive}}};
    if (zip.uncompressTo(juce::File(juce::String(out)), true).failed()) state.SkipWithError("failed");
  }
}
BENCHMARK(BM_UnzipPlainToolkit)->Unit(benchmark::kMillisecond);

}  // namespace
