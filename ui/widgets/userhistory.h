// The history of typed object names: for each box class, the texts the user entered, most
// recent first, each with a kind, another text and a date (the class's counter when the entry
// was made or last moved to the front; larger is more recent). The object box adds the first
// word of every text entered into it; the completion of object names searches the history so
// that recently typed names come first.
//
// Each class keeps its entries in an ordered list beside a hash index from text to entry, so
// entering a text again moves its entry to the front without a walk. A class keeps at most
// kUserHistoryMax entries; the oldest go first.
//
// The history is read from "userhistory.zubpref" in the preferences folder at its first use
// and written back (through the shared writer, never in place) at shutdown, only when it was
// used during the run.
//
// Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>

#include "patcher/completionrecords.h"

struct symbol;
struct dictionary;

namespace zub::ui {

inline constexpr size_t kUserHistoryMax = 1000;

using patcher::UserHistoryEntry;

// Reads the file the first time it is called in the process (or after userhistory_forget).
void userhistory_init();
// Enters the text for the class: the entry of the same text moves to the front with a new
// date, or a new entry is made there. Null class or text: nothing.
void userhistory_add(symbol* cls, symbol* text, symbol* kind, symbol* othertext);
// The entries of the class whose text contains `text` (case-sensitive; the empty text matches
// every entry), most recent first: a new block (sysmem_freeptr) and its count. A class without
// history writes neither; no match gives count 0 and no block.
void userhistory_search(symbol* cls, const char* text, long* count, UserHistoryEntry** entries);
// Writes the file when the history was used in this run and holds a class.
void userhistory_save();
// Reads the file from the preferences folder into an empty history.
void userhistory_restore();

// The history as the file's dictionary (the caller frees it), null when it holds no class.
dictionary* userhistory_todictionary();
// Replaces the history with the content of a file's dictionary (null: empty). Classes whose
// value is not a list of entries, and entries that are not dictionaries with a text, are
// skipped; a repeated text keeps its first (newest) entry; entries past the limit are dropped.
// The n entries of a class get the dates n, n - 1, ..., 1 in file order.
void userhistory_restore_from(dictionary* file);
// Forgets the history and that the file was read, as in a new process.
void userhistory_forget();
// Whether the history was used in this run (what userhistory_save asks).
bool userhistory_used();

}  // namespace zub::ui
