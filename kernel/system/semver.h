// Version strings: "major.minor.patch", optionally followed by "-prerelease" and "+metadata".
#pragma once

#include <cstdint>

// A parsed version. The two texts are new blocks (or null) that the holder frees with
// sysmem_freeptr.
struct semver {
  int32_t major;
  int32_t minor;
  int32_t patch;
  char* prerelease;     // after the first "-", or null
  char* buildmetadata;  // after the first "+", or null
};

// 0 and the filled record; -1 for text that is not a version (the record is then zeroed with
// no texts to free). Only digits, ASCII letters, ".", "-" and "+" are allowed, under 256
// characters; the first three "." pieces (and a fourth, which is checked but not kept) must be
// digits, at most 50 of them; missing pieces are 0.
int32_t semver_parse(const char* text, semver* out);
// 1 when a is greater, -1 when smaller, 0 when equal. Equal numbers: a version without a
// prerelease is greater than one with a prerelease.
int32_t semver_compare(const semver* a, const semver* b);
// 1 when b is newer, -1 when a is newer, 0 when they are equal or either is not a version.
int32_t versioncmp(const char* a, const char* b);
