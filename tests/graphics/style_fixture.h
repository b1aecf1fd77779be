// What the style and fill tests share: two box classes with style-driven colours ("styleboxa"
// with a fill "bgfillcolor", a colour "gradientcolor" the global style lacks and a "bgcolor" of
// its own; "styleboxb" with "bgcolor" and a colour "mapped" read through "bgfillcolor" while it
// inherits), style tables emptied around every test, and small readers and writers.
#pragma once

#include <string>
#include <vector>

#include "graphics/style.h"
#include "tests/patcher/patcher_fixture.h"

namespace zub::test {

constexpr const char* kBoxA = "styleboxa";
constexpr const char* kBoxB = "styleboxb";
// A fill "bgfillcolor" and no "bgcolor" of its own: it gets the derived one.
constexpr const char* kBoxC = "styleboxc";

class StyleTest : public PatcherTest {
 protected:
  void SetUp() override;
  void TearDown() override;

  // A box of the class at 10, 10.
  t_jbox* box(t_jpatcher* p, const char* cls, const std::string& more = "");
  // The attribute's value as numbers; empty when the read fails.
  static std::vector<double> get(void* x, const char* attr);
  // Sets numbers (through the attribute's setter, deferred work run at once).
  void set(void* x, const char* attr, const std::vector<double>& v);
  void set_sym(void* x, const char* attr, const char* s);
  static bool inherits(void* x, const char* attr);
  // A style from its dictionary form, stored in a table: the library, the factory set, or the
  // patcher's own table (merged as a document does).
  static t_style* library(const std::string& json);
  static t_style* factory(const std::string& json);
  static void local(t_jpatcher* p, const std::string& json, long* flag = nullptr);
  static t_style* from_json(const std::string& json);
};

// Colours as the atoms carry them (32-bit floats).
void expect_color(const std::vector<double>& got, const std::vector<double>& want);

}  // namespace zub::test
