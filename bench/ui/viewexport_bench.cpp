// Exporting a view of 1,000 boxes at 150 dpi (zoom 2) as a PNG file, beside the toolkit alone
// doing the same work: a snapshot of the content component at zoom 2 and a PNG write of it.
#include <benchmark/benchmark.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <filesystem>
#include <string>

#include <unistd.h>

#include "bench/patcher/benchbox.h"
#include "bench/support/smoke.h"
#include "bench/ui/benchview.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/symbol.h"
#include "ui/patchercomponent/patchercomponent.h"
#include "ui/patcherview/patcherview.h"
#include "ui/patcherview/viewexport.h"
#include "ui/patcherview/viewparts.h"

namespace {

struct ExportBench {
  // The parts are copied in the initialiser list, before the body installs the real patcher
  // component, so the destructor can put back what was there.
  ExportBench() : saved(zub::ui::view_parts()) {
    zub::bench::gui_toolkit();
    // Classes are registered once per process, though each benchmark builds its own ExportBench.
    // The component is installed every time, because the destructor undoes it.
    static bool classes = [] {
      zub::bench::register_benchbox("exbenchbox", 0);
      zub::ui::patcherview_initclass();
      zub::ui::patcherview_install_services();
      return true;
    }();
    (void)classes;
    zub::ui::install_patchercomponent();
    p = zub::bench::grid_patcher("exbenchbox", zub::bench::size(1000, 10));
    v = zub::bench::windowless_view(p);
    if (v && v->v_patchercomponent) v->v_patchercomponent->setBounds(0, 0, 800, 600);
    // The process id in the name keeps two runs at the same time from writing to one file.
    file = (std::filesystem::temp_directory_path() /
            ("viewexport_bench_" + std::to_string(::getpid()) + ".png"))
               .string();
  }
  // The patcher goes first, while the parts its view was made with are still installed.
  ~ExportBench() {
    if (p) object_free(p);
    std::filesystem::remove(file);
    zub::ui::view_parts() = saved;
  }
  zub::ui::ViewParts saved;
  t_jpatcher* p = nullptr;
  t_patcherview* v = nullptr;
  std::string file;
};

void BM_ViewExport_1000Boxes150Dpi(benchmark::State& state) {
  ExportBench b;
  if (!b.v) return state.SkipWithError("no view");
  symbol* name = gensym(b.file.c_str());
  for (auto _ : state) patcherview_doexportimage(b.v, &name, 150, t_rect{0, 0, 0, 0});
  // Read before b is destroyed, which removes the file. file_size throws if no file was written.
  state.counters["bytes"] = double(std::filesystem::file_size(b.file));
}
BENCHMARK(BM_ViewExport_1000Boxes150Dpi)->Unit(benchmark::kMillisecond);

void BM_ToolkitSnapshotAndPng_1000Boxes(benchmark::State& state) {
  ExportBench b;
  if (!b.v || !b.v->v_patchercomponent) return state.SkipWithError("no view");
  // The zoom is set once, outside the timing. The snapshot can then use scale 1.0, as the content
  // component is already at twice its size.
  zub::ui::patcherview_setzoomfactor(b.v, 2.0);
  juce::Component* content = b.v->v_patchercomponent->contentComponent();
  const juce::File out(b.file);
  for (auto _ : state) {
    const juce::Image image = content->createComponentSnapshot(content->getLocalBounds(), true, 1.0f);
    // A FileOutputStream on an existing file starts at its end. Without the delete, each pass
    // would append another PNG and the byte count would grow with the iterations.
    out.deleteFile();
    juce::FileOutputStream stream(out);
    juce::PNGImageFormat().writeImageToStream(image, stream);
  }
  state.counters["bytes"] = double(std::filesystem::file_size(b.file));
}
BENCHMARK(BM_ToolkitSnapshotAndPng_1000Boxes)->Unit(benchmark::kMillisecond);

}  // namespace
