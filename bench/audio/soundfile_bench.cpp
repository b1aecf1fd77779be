// Sound files: reading a header with our own readers against the toolkit making a reader for the
// same file, and reading floats through the sound-file class against the toolkit's reader alone.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "audio/jsoundfile.h"
#include "audio/rawaudio.h"
#include "kernel/system/sysmem.h"
#include "kernel/files/soundfile.h"
#include "kernel/runtime/object.h"
#include "tests/support/temp_paths.h"

namespace {

// One second of sound at the 44100 Hz the writers get below. The two read benchmarks fetch this
// many frames per iteration, so their items per second are frames, not single samples.
constexpr int kFrames = 44100;

// One folder of sample files for the whole run: a stereo 16-bit WAV and AIFF.
struct Files {
  zub::test::TempPaths paths;
  Files() {
    juce::AudioFormatManager m;
    m.registerBasicFormats();
    juce::AudioBuffer<float> buf(2, kFrames);
    // The two channels ramp at different steps and stay between -0.5 and 0.495: at frame 70,
    // channel 0 holds 210 % 200 = 10, so -0.45, and channel 1 holds 280 % 200 = 80, so -0.1.
    for (int c = 0; c < 2; ++c)
      for (int i = 0; i < kFrames; ++i) buf.setSample(c, i, float((i * (c + 3)) % 200) / 200.0f - 0.5f);
    for (const char* name : {"s.wav", "s.aif"}) {
      juce::File f(paths.path(name));
      // A plain pointer, because the writer made from the stream takes ownership of it and deletes
      // it.
      auto* out = new juce::FileOutputStream(f);
      // The writer goes at the end of each pass of the loop, which completes the header and closes
      // the file before anything reads it.
      std::unique_ptr<juce::AudioFormatWriter> w(
          m.findFormatForFileExtension(f.getFileExtension())->createWriterFor(out, 44100, 2, 16, {}, 0));
      w->writeFromAudioSampleBuffer(buf, 0, kFrames);
    }
  }
};

Files& files() {
  // Built by the first benchmark that asks, so the files are written once and stay until the
  // process exits.
  static Files f;
  return f;
}

const char* name_of(int which) { return which == 0 ? "s.wav" : "s.aif"; }

void BM_SoundfileInfo(benchmark::State& state) {
  Files& f = files();
  const char* name = name_of(int(state.range(0)));
  uint32_t type = state.range(0) == 0 ? SF_TYPE_WAVE : SF_TYPE_AIFF;
  for (auto _ : state) {
    // Zeroed in each pass, so the pointers tested below do not carry over from the pass before,
    // whose memory is already freed.
    soundfile_inforec info{};
    benchmark::DoNotOptimize(soundfile_info(name, f.paths.id(), type, &info));
    if (info.inst) sysmem_freeptr(info.inst);
    if (info.mark) sysmem_freeptr(info.mark);
  }
}
BENCHMARK(BM_SoundfileInfo)->Arg(0)->Arg(1);

void BM_ToolkitCreateReaderFor(benchmark::State& state) {
  Files& f = files();
  juce::AudioFormatManager m;
  m.registerBasicFormats();
  juce::File file(f.paths.path(name_of(int(state.range(0)))));
  for (auto _ : state) {
    std::unique_ptr<juce::AudioFormatReader> r(m.createReaderFor(file));
    benchmark::DoNotOptimize(r.get());
  }
}
BENCHMARK(BM_ToolkitCreateReaderFor)->Arg(0)->Arg(1);

void BM_Readfloats(benchmark::State& state) {
  Files& f = files();
  t_jsoundfile* x = jsoundfile_new();
  // Opened once, outside the loop: only the reads are timed, each from frame 0 again.
  jsoundfile_open(x, f.paths.id(), "s.wav", 2, 0);
  std::vector<float> out(size_t(kFrames) * 2);
  for (auto _ : state) {
    jsoundfile_readfloats(x, out.data(), 0, kFrames, 2);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetItemsProcessed(state.iterations() * kFrames);
  object_free(x);
}
BENCHMARK(BM_Readfloats);

void BM_ToolkitReaderRead(benchmark::State& state) {
  Files& f = files();
  juce::AudioFormatManager m;
  m.registerBasicFormats();
  std::unique_ptr<juce::AudioFormatReader> r(m.createReaderFor(juce::File(f.paths.path("s.wav"))));
  // The toolkit's reader fills one integer buffer per channel, so for this 16-bit file the floor
  // holds no conversion to float.
  std::vector<int> l(kFrames), rr(kFrames);
  int* dest[2] = {l.data(), rr.data()};
  for (auto _ : state) {
    r->read(dest, 2, 0, kFrames, true);
    benchmark::DoNotOptimize(l.data());
  }
  state.SetItemsProcessed(state.iterations() * kFrames);
}
BENCHMARK(BM_ToolkitReaderRead);

}  // namespace
