// The ranking of offered names with fuzzed names, word, typing history and preferred names:
// the result is always a reordering of the names given (nothing lost, nothing made up), with
// the name equal to the word, when there is one, first.
#include <strings.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "kernel/runtime/symbol.h"
#include "tests/fuzz/fuzz_patcher.h"
#include "ui/widgets/completionlogic.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz_patcher_start();
  return 0;
}

// Input: lines; the first is the word; each other line is a name, its first byte saying
// whether it was typed (its date the byte's value) and whether it is preferred.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string in(reinterpret_cast<const char*>(data), size);
  std::vector<std::string> lines;
  size_t at = 0;
  while (at <= in.size() && lines.size() < 400) {
    size_t nl = in.find('\n', at);
    if (nl == std::string::npos) nl = in.size();
    lines.push_back(in.substr(at, nl - at));
    at = nl + 1;
  }
  const std::string word = lines.empty() ? std::string() : lines[0];
  std::vector<symbol*> names;
  zub::ui::CompletionHistory history;
  zub::ui::CompletionNameSet winners;
  for (size_t i = 1; i < lines.size(); ++i) {
    const std::string& l = lines[i];
    const unsigned flags = l.empty() ? 0 : static_cast<unsigned char>(l[0]);
    symbol* s = gensym(l.size() > 1 ? l.substr(1).c_str() : "");
    names.push_back(s);
    if (flags & 1) history[s] = long(flags >> 2) + 1;
    if (flags & 2) winners.insert(s);
  }
  std::vector<symbol*> ranked = names;
  const bool withHistory = size % 2 == 0;
  const long written =
      zub::ui::completion_rank(word.c_str(), ranked.data(), long(ranked.size()),
                               withHistory ? &history : nullptr, size % 3 ? &winners : nullptr);
  if (written != long(names.size())) __builtin_trap();
  std::vector<symbol*> a = names, b = ranked;
  std::sort(a.begin(), a.end());
  std::sort(b.begin(), b.end());
  if (a != b) __builtin_trap();
  const bool hasExact = std::any_of(names.begin(), names.end(), [&](symbol* s) {
    return strcasecmp(s->name, word.c_str()) == 0;
  });
  if (hasExact && strcasecmp(ranked[0]->name, word.c_str()) != 0) __builtin_trap();
  return 0;
}
