/*
 * Writes a patcher as JSON text in two runs over 1 to n, the boxes first and then the cords that
 * refer to them by id. The generator is seeded anew in each call, so equal arguments give equal
 * text.
 */
#include "benchdoc.h"

#include <cstdint>
#include <cstdio>
#include <random>

namespace zub::bench {

std::string generate_document(long n, const DocumentShape& shape) {
  std::string s = "{\"patcher\": {\"fileversion\": 1, \"rect\": [0, 0, 1200, 800], \"boxes\": [";
  char buf[256];
  for (long i = 1; i <= n; ++i) {
    std::snprintf(buf, sizeof buf, "%s{\"box\": {\"zubclass\": \"%s\", \"id\": \"obj-%ld\", ",
                  i > 1 ? ", " : "", shape.zubclass, i);
    s += buf;
    if (shape.text) {
      // The pattern's "%ld" is the box number.
      std::string text = shape.text;
      if (const size_t at = text.find("%ld"); at != std::string::npos)
        text.replace(at, 3, std::to_string(i));
      s += "\"text\": \"";
      s += text;
      s += "\", ";
    }
    // Box 250 with a column step of 60 lands at x = 50 * 60 = 3000, y = 2 * 40 = 80.
    std::snprintf(buf, sizeof buf,
                  "\"patching_rect\": [%ld.0, %ld.0, %ld.0, 22.0], \"numinlets\": 2, "
                  "\"numoutlets\": 2%s}}",
                  (i % 100) * shape.column_step, (i / 100) * 40, shape.width,
                  shape.outlettypes ? ", \"outlettype\": [\"\", \"\"]" : "");
    s += buf;
  }
  s += "], \"lines\": [";
  std::mt19937 rng(7);
  for (long i = 1; i <= n; ++i) {
    long from = i, to = i + 1, outlet = 0, inlet = i & 1;
    if (!shape.random_cords) {
      if (to > n) to = 1;
    } else {
      outlet = i & 1;
      inlet = (i >> 1) & 1;
      // With n = 10, cords 1 to 4 join neighbours and cords 5 to 10 draw both ends, which may be
      // the same box.
      if (i >= n / 2 || to > n) {
        from = long(rng() % uint32_t(n)) + 1;
        to = long(rng() % uint32_t(n)) + 1;
      }
    }
    std::snprintf(buf, sizeof buf,
                  "%s{\"patchline\": {\"source\": [\"obj-%ld\", %ld], \"destination\": "
                  "[\"obj-%ld\", %ld]}}",
                  i > 1 ? ", " : "", from, outlet, to, inlet);
    s += buf;
  }
  s += "]}}";
  return s;
}

}  // namespace zub::bench
