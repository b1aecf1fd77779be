/*
 * Turns the bytes of a translation table into pairs of source and translation, handed one at a
 * time to the caller's sink. The quoted form looks for an opening quote and reads to its closing
 * one, twice per pair; the CSV form is cut at line feeds and each line runs through a small state
 * machine. The string buffers are reused from pair to pair, so a sink must copy what it keeps. A
 * null text gives no pairs.
 */
#include "content/tables.h"

#include <cstring>
#include <string_view>

namespace zub::content {

namespace {

// UTF-8 continuation bytes have the form 10xxxxxx; counting the other bytes counts characters.
bool tables_is_lead_byte(char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }

// Reads one quoted string whose opening quote stands before `i`; answers the index after its
// closing quote, or `length` + 1 when the text ends first.
size_t tables_read_quoted(const char* text, size_t length, size_t i, std::string* out) {
  out->clear();
  bool marked = false;
  bool after_percent = false;
  size_t characters = 0;
  bool full = false;
  auto take = [&](char c) {
    if (full) return;
    if (tables_is_lead_byte(c)) {
      // Stops only in front of a new character, so the cut does not split a UTF-8 sequence.
      if (characters == kQuotedStringMost) {
        full = true;
        return;
      }
      ++characters;
    }
    out->push_back(c);
  };
  while (i < length) {
    const char c = text[i++];
    if (c == '\\') {
      marked = true;
      continue;
    }
    if (c == '"' && !marked) return i;
    if (after_percent) {
      if (c == ' ') continue;
      after_percent = false;
    }
    if (c == '%') {
      const bool next_is_quote = i < length && text[i] == '"';
      const bool last_was_space = !out->empty() && out->back() == ' ';
      // One space goes before a percent sign and after_percent drops the spaces behind it: 50% off
      // is kept as 50 %off.
      if (!next_is_quote && !last_was_space) take(' ');
      take('%');
      after_percent = true;
      continue;
    }
    marked = false;
    take(c);
  }
  return length + 1;
}

}  // namespace

void parse_quoted_pairs(const char* text, size_t length, const PairSink& sink) {
  if (!text) return;
  std::string source, translation;
  size_t i = 0;
  for (;;) {
    const void* q = i < length ? std::memchr(text + i, '"', length - i) : nullptr;
    if (!q) return;
    i = size_t(static_cast<const char*>(q) - text) + 1;
    i = tables_read_quoted(text, length, i, &source);
    // A closing quote on the last byte gives i == length, which is still a complete string; only
    // length + 1 means the text ran out.
    if (i > length) return;
    q = i < length ? std::memchr(text + i, '"', length - i) : nullptr;
    if (!q) return;
    i = size_t(static_cast<const char*>(q) - text) + 1;
    i = tables_read_quoted(text, length, i, &translation);
    if (i > length) return;
    sink(source, translation);
  }
}

namespace {

void tables_csv_line(std::string_view line, std::string* field, std::string* source,
                     std::string* translation, const PairSink& sink) {
  field->clear();
  source->clear();
  translation->clear();
  // While q is set, commas are text; comma is set once the source has been stored.
  bool q = false, s = false, comma = false;
  const size_t n = line.size();
  for (size_t i = 0; i < n; ++i) {
    const char c = line[i];
    const bool has_next = i + 1 < n;
    if (c == '"') {
      if ((q || s) && has_next && line[i + 1] == '"') {
        field->push_back('"');
        ++i;
        s = !s;
        continue;
      }
      // A quote inside running text is kept and still toggles q: the field say "hi" now comes out
      // with both its quotes.
      if (i >= 3 && line[i - 1] != ',' && has_next && line[i + 1] != ',') field->push_back('"');
      q = !q;
      s = !s;
    } else if (c == ',' && !q) {
      if (!comma) {
        *source = *field;
        comma = true;
      } else {
        *translation = *field;
      }
      field->clear();
      s = false;
    } else if (c == '\\') {
      if ((q || s) && has_next && (line[i + 1] == '"' || line[i + 1] == '\\')) {
        field->push_back(line[i + 1]);
        ++i;
      }
    } else {
      field->push_back(c);
      s = true;
    }
  }
  // The last field has no comma behind it and is stored here, unless its quote is still open.
  if (!q && !field->empty()) {
    if (comma)
      *translation = *field;
    else
      *source = *field;
  }
  sink(*source, *translation);
}

}  // namespace

void parse_csv_table(const char* text, size_t length, const PairSink& sink) {
  if (!text) return;
  std::string field, source, translation;
  size_t start = 0;
  while (start < length) {
    const void* lf = std::memchr(text + start, '\n', length - start);
    const size_t end = lf ? size_t(static_cast<const char*>(lf) - text) : length;
    tables_csv_line(std::string_view(text + start, end - start), &field, &source, &translation,
                    sink);
    if (!lf) return;
    start = end + 1;
  }
}

}  // namespace zub::content
