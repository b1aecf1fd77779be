// Speed of the text form of atoms and of UTF-8 checks: lexing message text into atoms, printing
// atoms as text, validating and counting UTF-8. Throughput is reported in bytes of text.
#include <benchmark/benchmark.h>

#include <random>
#include <string>
#include <vector>

#include "kernel/runtime/charset.h"
#include "kernel/runtime/atom.h"
#include "kernel/runtime/atomtext.h"
#include "kernel/runtime/symbol.h"

namespace {

// About 1 MB of message text, the same on every run: messages of names, integers and floats,
// separated by commas and semicolons, with a few quoted and escaped symbols.
const std::string& message_text() {
  static const std::string text = [] {
    std::mt19937 rng(7);
    const char* words[] = {"set",  "bang",  "zub",  "hello",    "append", "line",
                           "gain", "metro", "pack", "\"a b\"",  "x\\;y",  "$1",
                           "open", "freq",  "note", "velocity", "clear",  "dump"};
    std::uniform_int_distribution<int> word(0, int(std::size(words)) - 1);
    std::uniform_int_distribution<int> kind(0, 9);
    std::uniform_int_distribution<int> num(-1000, 100000);
    std::string s;
    while (s.size() < (1u << 20)) {
      s += words[word(rng)];
      for (int n = kind(rng) % 6; n > 0; --n) {
        s.push_back(' ');
        int k = kind(rng);
        if (k < 4)
          s += std::to_string(num(rng));
        else if (k < 7)
          s +=
              std::to_string(num(rng) / 100) + "." + std::to_string(num(rng) % 100 + 100).substr(1);
        else
          s += words[word(rng)];
      }
      s += kind(rng) < 3 ? ", " : ";\n";
    }
    return s;
  }();
  return text;
}

std::vector<atom> lex_all(const std::string& text) {
  std::vector<char> token(ATOMTEXT_TOKEN_SIZE);
  std::vector<atom> atoms;
  char* p = const_cast<char*>(text.data());
  int32_t pos = 0;
  atom a;
  while (readatom(token.data(), &p, &pos, int32_t(text.size()), &a)) atoms.push_back(a);
  return atoms;
}

void BM_lex_message_text(benchmark::State& state) {
  const std::string& text = message_text();
  std::vector<char> token(ATOMTEXT_TOKEN_SIZE);
  lex_all(text);  // the symbols exist from here on, as in a running system
  for (auto _ : state) {
    char* p = const_cast<char*>(text.data());
    int32_t pos = 0;
    atom a;
    size_t n = 0;
    while (readatom(token.data(), &p, &pos, int32_t(text.size()), &a)) ++n;
    benchmark::DoNotOptimize(n);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}
BENCHMARK(BM_lex_message_text)->Unit(benchmark::kMillisecond);

void BM_print_atoms(benchmark::State& state) {
  const std::vector<atom> atoms = lex_all(message_text());
  std::string out;
  size_t bytes = 0;
  for (auto _ : state) {
    out.clear();
    zub::AtomPrinter printer(out);
    printer.put(atoms.data(), atoms.size());
    bytes += out.size();
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(int64_t(bytes));
}
BENCHMARK(BM_print_atoms)->Unit(benchmark::kMillisecond);

// 1 MB of text: mostly ASCII with accented words, or (range 1) mostly multi-byte characters.
std::string utf8_text(bool multibyte) {
  std::string s;
  const char* ascii = "The quick brown fox jumps over the lazy dog. ";
  const char* accented = "caf\xC3\xA9 cr\xC3\xA8me \xE2\x82\xAC ";
  const char* wide = "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E\xF0\x9F\x98\x80 ";
  while (s.size() < (1u << 20)) {
    if (multibyte) {
      s += wide;
    } else {
      for (int i = 0; i < 8; ++i) s += ascii;
      s += accented;
    }
  }
  return s;
}

void BM_utf8_validate(benchmark::State& state) {
  const std::string text = utf8_text(state.range(0) != 0);
  for (auto _ : state) {
    int32_t ascii = 0;
    benchmark::DoNotOptimize(charset_isvalidutf8(text.data(), long(text.size()), &ascii));
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}
BENCHMARK(BM_utf8_validate)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void BM_utf8_count(benchmark::State& state) {
  const std::string text = utf8_text(state.range(0) != 0);
  for (auto _ : state) {
    long bytes = 0;
    benchmark::DoNotOptimize(charset_utf8_count(text.c_str(), &bytes));
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}
BENCHMARK(BM_utf8_count)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace
