// Regular expressions: "execute" finding 1,000 matches in 64 KB of text, against a plain loop
// of JIT-compiled pcre2_match calls that only collects the offsets.
#include <benchmark/benchmark.h>

// Has to come before pcre2.h: it makes the unsuffixed names, such as pcre2_match, stand for the
// 8-bit functions.
#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <string>
#include <vector>

#include "kernel/containers/atomarray.h"
#include "kernel/runtime/object.h"
#include "kernel/containers/zubpcre.h"

namespace {

// 64 KB of filler words with 1,000 numbered ids spread through it.
const std::string& text() {
  static const std::string t = [] {
    std::string s;
    const int ids = 1000;
    const size_t size = 64 * 1024;
    // After id i, filler is added until the text reaches its share of the size. For i = 0 the
    // share is 65536 / 1000 = 65 bytes: "id1000 " takes 7, and five fillers of 12 bring it to 67.
    for (int i = 0; i < ids; ++i) {
      s += "id" + std::to_string(1000 + i) + " ";
      while (s.size() < size * size_t(i + 1) / ids) s += "lorem ipsum ";
    }
    // The last filler may overshoot by up to 11 bytes. The cut falls in that filler, so id1999
    // stays whole.
    s.resize(size);
    return s;
  }();
  return t;
}

void BM_ZubpcreExecute(benchmark::State& state, const char* pattern) {
  t_zubpcre* x = zubpcre_new(pattern, nullptr);
  long matches = 0;
  for (auto _ : state) {
    atomarray* list = nullptr;
    // On success the list belongs to the caller, so each pass frees it, and that cost is in the
    // time. The counter keeps the list size of the last successful pass.
    if (zubpcre_execute(x, text().c_str(), &list, nullptr) == 0) {
      matches = atomarray_getsize(list);
      object_free(list);
    }
  }
  state.counters["atoms"] = double(matches);
  object_free(x);
}
BENCHMARK_CAPTURE(BM_ZubpcreExecute, no_groups, "id[0-9]+")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_ZubpcreExecute, one_group, "id([0-9]+)")->Unit(benchmark::kMicrosecond);

void BM_Pcre2JitLoop(benchmark::State& state, const char* pattern) {
  int err = 0;
  PCRE2_SIZE at = 0;
  pcre2_code* code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern), PCRE2_ZERO_TERMINATED,
                                   PCRE2_UTF, &err, &at, nullptr);
  // Once this has succeeded, pcre2_match runs the machine code by itself, so the loop below needs
  // no separate JIT call.
  pcre2_jit_compile(code, PCRE2_JIT_COMPLETE);
  // Room for 256 offset pairs, where these patterns need one or two. That matters because
  // pcre2_match returns 0 when the pairs do not fit, which would end the loop.
  pcre2_match_data* md = pcre2_match_data_create(256, nullptr);
  const std::string& t = text();
  std::vector<PCRE2_SIZE> offsets;
  for (auto _ : state) {
    offsets.clear();
    PCRE2_SIZE from = 0;
    uint32_t options = 0;
    // Each search resumes where the last match ended. This moves forward every time because both
    // patterns need "id" and a digit and so cannot match an empty string; no match gives a
    // negative result and ends the loop.
    while (pcre2_match(code, reinterpret_cast<PCRE2_SPTR>(t.data()), t.size(), from, options, md,
                       nullptr) > 0) {
      PCRE2_SIZE* ov = pcre2_get_ovector_pointer(md);
      // Only the first pair, the whole match, is kept. For one_group the group is still captured
      // by the library but not copied.
      offsets.push_back(ov[0]);
      offsets.push_back(ov[1]);
      from = ov[1];
      // The first call has checked the whole text as UTF-8, and the text does not change, so later
      // calls skip the check instead of repeating it 1,000 times.
      options = PCRE2_NO_UTF_CHECK;
    }
    benchmark::DoNotOptimize(offsets.data());
  }
  state.counters["matches"] = double(offsets.size() / 2);
  pcre2_match_data_free(md);
  pcre2_code_free(code);
}
BENCHMARK_CAPTURE(BM_Pcre2JitLoop, no_groups, "id[0-9]+")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_Pcre2JitLoop, one_group, "id([0-9]+)")->Unit(benchmark::kMicrosecond);

}  // namespace
