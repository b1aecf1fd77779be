// What the completion popup of object boxes decides without a window: the order of the names
// it offers, the preferred names of "winners.json", how a chosen attribute goes into the box
// text, the detail texts of argument and attribute rows, and the conversion between the byte
// offsets of the object box's answers (UTF-8 texts) and the character positions of the editor.
//
// Main thread only (the preferred names are process-wide).
#pragma once

#include <cstddef>
#include <string>
#include <unordered_map>
#include <unordered_set>

struct symbol;
struct dictionary;

namespace zub::ui {

// Names typed before, with their dates (larger: typed more recently).
using CompletionHistory = std::unordered_map<symbol*, long>;
using CompletionNameSet = std::unordered_set<symbol*>;

// Reorders `names` in place for the typed word (the text up to its first blank). First the
// name equal to the word ignoring case; else the most recently typed name that begins with the
// word, the first preferred one that does, the first that does, the most recently typed other
// name, the first preferred other name, the first other name. Then, each in the order it came
// (typed names by date, newest first): the typed names that begin with the word, the other
// typed names, the untyped names that begin with the word, the rest. Answers the number of
// names written back (the count).
long completion_rank(const char* word, symbol** names, long count, const CompletionHistory* history,
                     const CompletionNameSet* winners);

// The names of every "winners" (and "losers") array of the objects a winners file holds; only
// names count (texts and symbols), anything else in an array is skipped. False when the file
// holds no object with either array.
struct CompletionWinnerSets {
  CompletionNameSet winners;
  CompletionNameSet losers;
};
bool completion_winners_read(dictionary* file, CompletionWinnerSets* out);
// The preferred names of the program's "winners.json" (in the "interfaces" resource folder),
// read when first found; null while the file is missing or unreadable (asked again next time).
const CompletionNameSet* completion_winners();
// Forgets what was read (for tests).
void completion_winners_forget();

// The box text with an attribute chosen: the "@" word the text ends its last "@" with is
// replaced by "@" and the name (the words after it kept); a text without "@" gets the
// attribute at its end, after a blank when the text does not end in one. `caret` is set to
// the byte offset just after the inserted name.
std::string completion_insert_attribute(const std::string& text, const char* name, size_t* caret);
// The beginning of the attribute name typed: what follows the last "@" of the token (the whole
// token without one), up to its first blank.
std::string completion_attribute_prefix(const std::string& token);
// The token up to its first blank.
std::string completion_first_word(const std::string& token);
// Whether the name begins with the prefix, ignoring case (the empty prefix always does).
bool completion_begins_with(const char* name, const std::string& prefix);

// The detail of an argument row: "(type, required)" for a required argument ("required"
// translated by the caller), "(type)" for an optional one, nothing without a type.
std::string completion_argument_detail(const char* type, bool optional,
                                       const std::string& required);
// The detail of an attribute row: "(type)" or "(4 floats)" for several values, then " - " and
// the digest unless it is missing or "TEXT_HERE"; nothing without a type.
std::string completion_attribute_detail(const char* type, long size, const char* digest);

// Character position of a byte offset of a UTF-8 text (an offset inside a character counts
// that character as not reached; one past the end is the end), and the byte offset of a
// character position (past the end: the text's length). Bytes that belong to no character
// count one each.
int completion_chars_before(const char* text, size_t byteOffset);
size_t completion_bytes_before(const char* text, int chars);

}  // namespace zub::ui
