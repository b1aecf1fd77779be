/*
 * Turns version text into three numbers and two optional heap texts, and orders two such records.
 * Parsing checks length and characters, cuts off the metadata and then the prerelease, and reads
 * the dotted numbers from what is left. Comparison goes from major to patch and looks at the texts
 * only when all three numbers are equal. versioncmp runs both steps on two strings and frees the
 * texts they produced.
 */
#include "kernel/system/semver.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "kernel/system/sysmem.h"

namespace {

constexpr size_t MAX_TEXT = 255;   // whole version texts are shorter than 256 characters
constexpr size_t MAX_PIECE = 50;   // number pieces, prereleases and metadata

bool semver_is_digit(char c) { return c >= '0' && c <= '9'; }

bool allowed(char c) {
  return semver_is_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '.' ||
         c == '-' || c == '+';
}

bool all_digits(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s)
    if (!semver_is_digit(c)) return false;
  return true;
}

// Up to 50 digits: larger values than a 32-bit number holds saturate.
int32_t semver_number_of(std::string_view digits) {
  // The 64-bit value cannot overflow: it is at most INT32_MAX before each step, and the test
  // follows every digit. 2147483648 therefore gives 2147483647.
  int64_t v = 0;
  for (char c : digits) {
    v = v * 10 + (c - '0');
    if (v > INT32_MAX) return INT32_MAX;
  }
  return int32_t(v);
}

// A view carries no terminator, so one is added. The new block belongs to the caller; null means
// the allocation failed.
char* copy_text(std::string_view s) {
  char* p = static_cast<char*>(sysmem_newptr(s.size() + 1));
  if (!p) return nullptr;
  std::memcpy(p, s.data(), s.size());
  p[s.size()] = 0;
  return p;
}

// Numeric pieces compared as numbers of any length.
int compare_digits(std::string_view a, std::string_view b) {
  while (a.size() > 1 && a.front() == '0') a.remove_prefix(1);
  while (b.size() > 1 && b.front() == '0') b.remove_prefix(1);
  // Without leading zeros the longer run of digits is the larger number, so 10 beats 9 before any
  // character is compared. At equal length, text order is number order.
  if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
  int c = a.compare(b);
  return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

struct Pieces {
  // Views into the text given to split, which must outlive them.
  std::vector<std::string_view> numbers;  // in order
  std::string text;                       // the other pieces joined with "."
  bool has_text = false;
};

// Order is kept within each group but not across them: "1.rc.2" and "rc.1.2" both give the text
// "rc" and the numbers 1 and 2. An empty piece is not all digits and so counts as text.
Pieces split(std::string_view s) {
  Pieces p;
  size_t start = 0;
  while (true) {
    size_t dot = s.find('.', start);
    std::string_view piece = s.substr(start, dot == std::string_view::npos ? s.npos : dot - start);
    if (all_digits(piece)) {
      p.numbers.push_back(piece);
    } else {
      if (p.has_text) p.text.push_back('.');
      p.text.append(piece);
      p.has_text = true;
    }
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  return p;
}

// Order of two prerelease (or metadata) texts: one with text pieces ranks below one without;
// between two with text the shorter joined text ranks higher; then the numeric pieces decide
// one by one, and fewer numeric pieces rank higher.
int compare_prerelease(const char* a, const char* b) {
  if (std::strlen(a) > MAX_PIECE || std::strlen(b) > MAX_PIECE) return -1;
  Pieces pa = split(a), pb = split(b);
  if (pa.has_text != pb.has_text) return pa.has_text ? -1 : 1;
  // Only the lengths are compared: "rc.1" ranks above "beta.2" because 2 is less than 4, and the
  // numbers are not reached.
  if (pa.has_text && pa.text.size() != pb.text.size())
    return pa.text.size() < pb.text.size() ? 1 : -1;
  size_t common = std::min(pa.numbers.size(), pb.numbers.size());
  for (size_t i = 0; i < common; ++i)
    if (int c = compare_digits(pa.numbers[i], pb.numbers[i])) return c;
  if (pa.numbers.size() != pb.numbers.size()) return pa.numbers.size() < pb.numbers.size() ? 1 : -1;
  return 0;
}

int compare_numbers(int32_t a, int32_t b) { return a < b ? -1 : (a > b ? 1 : 0); }

// Zeroing the record after freeing means a second call frees nothing. The pointers are read first,
// so the record must already be zeroed or filled.
void semver_release(semver* v) {
  if (v->prerelease) sysmem_freeptr(v->prerelease);
  if (v->buildmetadata) sysmem_freeptr(v->buildmetadata);
  *v = semver{};
}

}  // namespace

int32_t semver_parse(const char* text, semver* out) {
  if (!out) return -1;
  *out = semver{};
  if (!text) return -1;
  // Looking one character past the limit tells a text of exactly 255 from a longer one without
  // scanning the rest.
  size_t n = strnlen(text, MAX_TEXT + 1);
  if (n > MAX_TEXT) return -1;
  std::string_view rest(text, n);
  for (char c : rest)
    if (!allowed(c)) return -1;

  std::string_view metadata, prerelease;
  // Metadata is cut first so that a "-" inside it is not taken for the prerelease mark:
  // "1.2.3-rc.1+b-7" gives "b-7", then "rc.1", and leaves "1.2.3".
  if (size_t plus = rest.find('+'); plus != rest.npos) {
    metadata = rest.substr(plus + 1);
    rest = rest.substr(0, plus);
  }
  if (size_t minus = rest.find('-'); minus != rest.npos) {
    prerelease = rest.substr(minus + 1);
    rest = rest.substr(0, minus);
  }

  int32_t* fields[3] = {&out->major, &out->minor, &out->patch};
  size_t start = 0;
  // Ends at the last piece and leaves later fields at the 0 set on entry: "2.5" gives 2, 5, 0. An
  // empty piece, as in "1..2", fails the digit test.
  for (int i = 0; i < 4; ++i) {
    size_t dot = rest.find('.', start);
    std::string_view piece = rest.substr(start, dot == rest.npos ? rest.npos : dot - start);
    if (!all_digits(piece) || piece.size() > MAX_PIECE) {
      *out = semver{};
      return -1;
    }
    if (i < 3) *fields[i] = semver_number_of(piece);
    if (dot == rest.npos) break;
    start = dot + 1;
  }

  // An empty part after "-" or "+" counts as absent.
  if ((!prerelease.empty() && !(out->prerelease = copy_text(prerelease))) ||
      (!metadata.empty() && !(out->buildmetadata = copy_text(metadata)))) {
    // The prerelease copy may exist when the metadata copy fails, so the whole record is released.
    semver_release(out);
    return -1;
  }
  return 0;
}

int32_t semver_compare(const semver* a, const semver* b) {
  if (!a || !b) return 0;
  if (int c = compare_numbers(a->major, b->major)) return c;
  if (int c = compare_numbers(a->minor, b->minor)) return c;
  if (int c = compare_numbers(a->patch, b->patch)) return c;
  if (!a->prerelease && !b->prerelease) return 0;
  if (!a->prerelease) return 1;
  if (!b->prerelease) return -1;
  if (std::strcmp(a->prerelease, b->prerelease) != 0 && a->buildmetadata && b->buildmetadata)
    return compare_prerelease(a->buildmetadata, b->buildmetadata);
  return compare_prerelease(a->prerelease, b->prerelease);
}

int32_t versioncmp(const char* a, const char* b) {
  semver va, vb;
  int32_t result = 0;
  // Both texts are parsed even when the first fails, because parsing also zeroes the records that
  // the releases below read.
  bool ok_a = semver_parse(a, &va) == 0;
  bool ok_b = semver_parse(b, &vb) == 0;
  // The sign is flipped because here 1 means that b is newer: "1.2.0" against "1.10.0" compares as
  // -1 and answers 1.
  if (ok_a && ok_b) result = -semver_compare(&va, &vb);
  semver_release(&va);
  semver_release(&vb);
  return result;
}
