// Parsing and ordering of version strings.
#include "kernel/system/semver.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kernel/system/sysmem.h"

namespace {

struct SemverParsed {
  semver v{};
  int32_t result;
  explicit SemverParsed(const char* text) : result(semver_parse(text, &v)) {}
  ~SemverParsed() {
    if (v.prerelease) sysmem_freeptr(v.prerelease);
    if (v.buildmetadata) sysmem_freeptr(v.buildmetadata);
  }
  std::string pre() const { return v.prerelease ? v.prerelease : "(null)"; }
  std::string meta() const { return v.buildmetadata ? v.buildmetadata : "(null)"; }
};

TEST(SemverParse, FieldsAndTexts) {
  struct Case {
    const char* text;
    int32_t major, minor, patch;
    const char* pre;
    const char* meta;
  };
  const std::vector<Case> cases = {
      {"1.2.3", 1, 2, 3, "(null)", "(null)"},
      {"1.2.3-beta.2+build.5", 1, 2, 3, "beta.2", "build.5"},
      {"1.2.3+build-7", 1, 2, 3, "(null)", "build-7"},  // "-" after "+" belongs to the metadata
      {"8", 8, 0, 0, "(null)", "(null)"},
      {"8.1", 8, 1, 0, "(null)", "(null)"},
      {"1.2.3.4.x", 1, 2, 3, "(null)", "(null)"},  // a fourth piece is checked, the rest ignored
      {"007.010.000", 7, 10, 0, "(null)", "(null)"},
      {"1.0.0-", 1, 0, 0, "(null)", "(null)"},
      {"99999999999.0.0", 2147483647, 0, 0, "(null)", "(null)"},
  };
  for (const Case& c : cases) {
    SemverParsed p(c.text);
    ASSERT_EQ(p.result, 0) << c.text;
    EXPECT_EQ(p.v.major, c.major) << c.text;
    EXPECT_EQ(p.v.minor, c.minor) << c.text;
    EXPECT_EQ(p.v.patch, c.patch) << c.text;
    EXPECT_EQ(p.pre(), c.pre) << c.text;
    EXPECT_EQ(p.meta(), c.meta) << c.text;
  }
}

TEST(SemverParse, RefusesWhatIsNotAVersion) {
  const std::string too_long(256, '1');
  const std::string long_piece = "1." + std::string(51, '2');
  const std::string widest_piece = "1." + std::string(50, '2');
  for (const std::string& text :
       {std::string(""), std::string("7.x"), std::string("1..2"), std::string("1.2.3.x"),
        std::string("1.2.3_4"), std::string("1.2 .3"), std::string("v1.2.3"),
        std::string("1.2.3-b\xC3\xA9ta"), too_long, long_piece}) {
    SemverParsed p(text.c_str());
    EXPECT_EQ(p.result, -1) << text;
    EXPECT_EQ(p.v.prerelease, nullptr);
    EXPECT_EQ(p.v.buildmetadata, nullptr);
  }
  EXPECT_EQ(SemverParsed(widest_piece.c_str()).result, 0);
  EXPECT_EQ(SemverParsed(std::string(255, '1').c_str()).result, -1) << "one piece of 255 digits";
  EXPECT_EQ(SemverParsed(nullptr).result, -1);
  EXPECT_EQ(semver_parse("1.0.0", nullptr), -1);
}

TEST(Versioncmp, NewerSide) {
  struct Case {
    const char* a;
    const char* b;
    int32_t expected;  // 1: b is newer, -1: a is newer
  };
  const std::vector<Case> cases = {
      {"7.0.1", "7.1.0", 1},
      {"7.1.0", "7.0.1", -1},
      {"7.1.0", "7.1.0-beta", -1},  // a release is newer than its prerelease
      {"7.1.0-beta", "7.1.0", 1},
      {"7.1.0", "7.1.0", 0},
      {"7.1", "7.1.0", 0},
      {"10.0.0", "9.9.9", -1},
      {"1.2.3.4", "1.2.3.9", 0},
      {"7.x", "7.0.0", 0},
      {"7.0.0", "7.x", 0},
      {"", "1.0", 0},
      {nullptr, "1.0", 0},
      {"1.0.0+a", "1.0.0+b", 0},  // metadata alone does not order releases
  };
  for (const Case& c : cases)
    EXPECT_EQ(versioncmp(c.a, c.b), c.expected)
        << (c.a ? c.a : "(null)") << " vs " << (c.b ? c.b : "(null)");
}

TEST(SemverCompare, PrereleaseOrder) {
  struct Case {
    const char* a;
    const char* b;
    int32_t expected;  // 1: a is greater
  };
  const std::vector<Case> cases = {
      {"1.0.0-rc.2", "1.0.0-rc.1", 1},        // numeric pieces decide
      {"1.0.0-rc.10", "1.0.0-rc.9", 1},       // as numbers, not as text
      {"1.0.0-1", "1.0.0-beta", 1},           // no text ranks above text
      {"1.0.0-beta", "1.0.0-alpha", 1},       // the shorter text ranks higher
      {"1.0.0-abcd", "1.0.0-wxyz", 0},        // texts of equal length are equal
      {"1.0.0-abcd.1", "1.0.0-wxyz.2", -1},   // ... and numbers then decide
      {"1.0.0-2", "1.0.0-2.1", 1},            // fewer numeric pieces rank higher
      {"1.0.0-alpha+b.2", "1.0.0-beta+b.1", 1},  // different prereleases with metadata:
      {"1.0.0-beta+x", "1.0.0-beta+yy", 0},      // the metadata decide, else the prereleases
      {"2.0.0-alpha", "1.9.9", 1},            // numbers come first
  };
  for (const Case& c : cases) {
    SemverParsed a(c.a), b(c.b);
    ASSERT_EQ(a.result, 0) << c.a;
    ASSERT_EQ(b.result, 0) << c.b;
    EXPECT_EQ(semver_compare(&a.v, &b.v), c.expected) << c.a << " vs " << c.b;
  }
}

TEST(SemverCompare, OverlongPrereleaseAnswersSmaller) {
  std::string long_pre = "1.0.0-" + std::string(51, 'a');
  SemverParsed a(long_pre.c_str()), b("1.0.0-b");
  ASSERT_EQ(a.result, 0);
  EXPECT_EQ(semver_compare(&a.v, &b.v), -1);
  EXPECT_EQ(semver_compare(&b.v, &a.v), -1);
  EXPECT_EQ(semver_compare(nullptr, &b.v), 0);
}

}  // namespace
