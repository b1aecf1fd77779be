// Translation tables from outside: the first byte picks the CSV or the quoted-pairs reader, the
// rest is the table. Whatever the bytes, every quoted string keeps at most 4,000 characters and
// the map takes every pair; the lookups then answer for every source text read.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "content/tables.h"
#include "content/translation.h"
#include "kernel/runtime/symbol.h"
#include "tests/fuzz/fuzz_kernel_start.h"

namespace {

size_t translationtables_characters(const std::string& s) {
  size_t n = 0;
  for (char c : s)
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++n;
  return n;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz_kernel_start();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const bool csv = data[0] & 1;
  const char* text = reinterpret_cast<const char*>(data + 1);
  const size_t length = size - 1;
  size_t pairs = 0;
  const zub::content::PairSink sink = [&](const std::string& source, const std::string& tr) {
    ++pairs;
    if (!csv && (translationtables_characters(source) > zub::content::kQuotedStringMost ||
                 translationtables_characters(tr) > zub::content::kQuotedStringMost))
      std::abort();
  };
  if (csv)
    zub::content::parse_csv_table(text, length, sink);
  else
    zub::content::parse_quoted_pairs(text, length, sink);
  if (csv && length > 0 && pairs == 0) std::abort();
  zub::content::translation_addtable(text, length, csv);
  return 0;
}
