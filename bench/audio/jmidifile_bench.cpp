// Reading a Standard MIDI File of 10,000 and 20,000 events (a tempo track of 20 tempo changes
// spread over the file, and a track of notes) with the MIDI file object's "read" from memory: the
// toolkit's reader, the tick-to-seconds conversion, the merge of the tracks without meta events
// and the pairing of notes; beside it, the floor: the toolkit's reader and conversion alone on
// the same bytes.
#include <benchmark/benchmark.h>

#include <juce_audio_basics/juce_audio_basics.h>

#include <cstdint>
#include <string>

#include "audio/jmidifile.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/symbol.h"

namespace {

void put32(std::string& s, uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) s += char((v >> shift) & 0xFF);
}

void put_varlen(std::string& s, uint32_t v) {
  uint8_t bytes[5];
  int n = 0;
  bytes[n++] = uint8_t(v & 0x7F);
  while ((v >>= 7) != 0) bytes[n++] = uint8_t((v & 0x7F) | 0x80);
  while (n > 0) s += char(bytes[--n]);
}

std::string chunk(const std::string& body) {
  std::string c = "MTrk";
  put32(c, uint32_t(body.size()));
  return c + body;
}

// `events` note events (on and off in turn, 60 ticks apart) and their tempo track.
std::string file_of(int events) {
  std::string tempos, notes;
  for (int i = 0; i < 20; ++i) {
    put_varlen(tempos, i == 0 ? 0 : uint32_t(events / 20 * 60));
    const uint32_t micros = 400000 + 20000 * uint32_t(i % 10);
    tempos += std::string("\xFF\x51\x03", 3);
    tempos += char(micros >> 16);
    tempos += char(micros >> 8);
    tempos += char(micros);
  }
  tempos += std::string("\x00\xFF\x2F\x00", 4);
  for (int i = 0; i < events; ++i) {
    put_varlen(notes, 60);
    const int pitch = 36 + (i / 2) % 48;
    notes += char(i % 2 ? 0x80 : 0x90);
    notes += char(pitch);
    notes += char(i % 2 ? 0 : 100);
  }
  notes += std::string("\x00\xFF\x2F\x00", 4);
  std::string f = "MThd";
  put32(f, 6);
  f += std::string("\x00\x01\x00\x02\x01\xE0", 6);  // type 1, 2 tracks, 480 ticks
  return f + chunk(tempos) + chunk(notes);
}

void BM_JmidifileRead(benchmark::State& state) {
  jmidifile_initclass();
  auto* x = reinterpret_cast<t_jmidifile*>(
      object_new_typed(gensym("nobox"), gensym("jmidifile"), 0, nullptr));
  const std::string bytes = file_of(int(state.range(0)));
  for (auto _ : state) {
    long r = zub::jmidifile_readbytes(x, reinterpret_cast<const uint8_t*>(bytes.data()),
                                      bytes.size());
    benchmark::DoNotOptimize(r);
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * state.range(0));
  object_free(x);
}
BENCHMARK(BM_JmidifileRead)->Arg(10000)->Arg(20000)->Unit(benchmark::kMicrosecond);

void BM_ToolkitReadAndConvert(benchmark::State& state) {
  const std::string bytes = file_of(int(state.range(0)));
  for (auto _ : state) {
    juce::MemoryInputStream in(bytes.data(), bytes.size(), false);
    juce::MidiFile f;
    bool ok = f.readFrom(in);
    f.convertTimestampTicksToSeconds();
    benchmark::DoNotOptimize(ok);
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * state.range(0));
}
BENCHMARK(BM_ToolkitReadAndConvert)->Arg(10000)->Arg(20000)->Unit(benchmark::kMicrosecond);

}  // namespace
