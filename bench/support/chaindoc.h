// A flat patcher document of built-in objects for the loading benchmarks, as JSON text: a
// `loadbang` into one `t b b`, whose left outlet goes to one `print` and whose right outlet feeds
// chains of up to 100 boxes (`t 0`, then `+ 1` boxes, then `accum`), about one cord per box.
// `boxes` counts every box: the first three and the chains that fill the rest. At load time the
// chains run first, then the print writes "bang" (the line the benchmarks wait for).
#pragma once

#include <cstdio>
#include <string>

namespace zub::bench {

inline std::string chain_document(long boxes) {
  std::string s = "{\"patcher\": {\"fileversion\": 1, \"rect\": [0.0, 0.0, 1200.0, 800.0], "
                  "\"boxes\": [";
  std::string lines;
  char buf[320];
  auto box = [&](long id, const char* text, int ins, int outs, long x, long y) {
    std::snprintf(buf, sizeof buf,
                  "%s{\"box\": {\"id\": \"obj-%ld\", \"zubclass\": \"newobj\", \"text\": \"%s\", "
                  "\"numinlets\": %d, \"numoutlets\": %d, \"patching_rect\": [%ld.0, %ld.0, "
                  "50.0, 22.0]}}",
                  id > 1 ? ", " : "", id, text, ins, outs, x, y);
    s += buf;
  };
  auto cord = [&](long from, int outlet, long to) {
    std::snprintf(buf, sizeof buf,
                  "%s{\"patchline\": {\"source\": [\"obj-%ld\", %d], \"destination\": "
                  "[\"obj-%ld\", 0]}}",
                  lines.empty() ? "" : ", ", from, outlet, to);
    lines += buf;
  };
  box(1, "loadbang", 1, 1, 10, 10);
  box(2, "t b b", 1, 2, 10, 40);
  box(3, "print", 1, 0, 10, 70);
  cord(1, 0, 2);
  cord(2, 0, 3);
  long id = 4;
  for (long chain = 0, left = boxes - 3; left > 0; ++chain) {
    const long n = left < 100 ? left : 100;
    left -= n;
    const long x = 100 + 60 * (chain % 50);
    for (long j = 0; j < n; ++j, ++id) {
      const long y = 100 + 30 * j + 3200 * (chain / 50);
      if (j == 0) {
        box(id, "t 0", 1, 1, x, y);
        cord(2, 1, id);
      } else {
        box(id, j == n - 1 ? "accum" : "+ 1", 2, 1, x, y);
        cord(id - 1, 0, id);
      }
    }
  }
  s += "], \"lines\": [";
  s += lines;
  s += "]}}\n";
  return s;
}

}  // namespace zub::bench
