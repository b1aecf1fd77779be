// The two forms of translation table: quoted pairs ("source" "translation", anything between
// the strings is skipped) and CSV lines (first field the source, last field the translation).
// The parsers see bytes of UTF-8 text and hand every pair to the caller.
#pragma once

#include <cstddef>
#include <functional>
#include <string>

namespace zub::content {

// The most characters a quoted string keeps; the rest of the string is read and dropped.
constexpr size_t kQuotedStringMost = 4000;

using PairSink = std::function<void(const std::string& source, const std::string& translation)>;

// Every complete pair of a table of quoted pairs, in order; the first pair that cannot be
// completed ends the table.
void parse_quoted_pairs(const char* text, size_t length, const PairSink& sink);
// One pair per line of a CSV table (lines end at line feeds; the rest after the last line feed
// is a line when it is not empty).
void parse_csv_table(const char* text, size_t length, const PairSink& sink);

}  // namespace zub::content
