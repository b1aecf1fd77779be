/*
 * Holds the decisions behind name completion that need no window: ranking candidate names, reading
 * the preferred names, editing the box text and converting between byte and character positions.
 * The set that completion_winners answers can be handed to completion_rank, which moves a
 * preferred name to the front when no better match exists. Two things outlive a call, the cached
 * winner sets and the ranking's work lists, and neither is locked, so calls must stay on one
 * thread. The text functions keep no state and work on UTF-8 bytes.
 */
#include "ui/widgets/completionlogic.h"

#include <strings.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "kernel/containers/dictionary.h"
#include "kernel/files/dictfiles.h"
#include "kernel/files/namedfolders.h"
#include "kernel/runtime/atom.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/symbol.h"
#include "kernel/system/post.h"

namespace zub::ui {

namespace {

// A name with its date in the history (0: not typed).
struct CompletionRanked {
  symbol* name;
  long date;
};

// The first name of the list the test accepts, taken out of it into `head`: false when none.
template <class Test>
bool completionlogic_take(std::vector<CompletionRanked>& list, Test&& test, symbol** head) {
  // The first match wins, so the order of the list decides between several accepted names.
  auto found = std::find_if(list.begin(), list.end(), test);
  if (found == list.end()) return false;
  *head = found->name;
  list.erase(found);
  return true;
}

}  // namespace

// Picks one head name, then appends the sorted lists. For the word "met" and the names button,
// metro, meter, with meter preferred and no history, the head is meter and the result is meter,
// metro, button. If met were among the names it would lead, whatever the history says. An empty
// word matches the beginning of every name that has text.
long completion_rank(const char* word, symbol** names, long count, const CompletionHistory* history,
                     const CompletionNameSet* winners) {
  if (!names || count <= 0) return 0;
  const char* w = word ? word : "";
  const size_t wl = std::strlen(w);
  // An empty history is treated as none, which saves a lookup for each name.
  if (history && history->empty()) history = nullptr;
  // One pass sorts the names into the exact match (the first name equal to the word ignoring
  // case, which begins with it and ends there), typed and untyped names that begin with the
  // word, and typed and untyped others.
  long exact = -1;
  // The lists keep their room from one ranking to the next (main thread only).
  static std::vector<CompletionRanked> prefix, other, recentPrefix, recentOther;
  for (auto* list : {&prefix, &other, &recentPrefix, &recentOther}) list->clear();
  for (long i = 0; i < count; ++i) {
    symbol* s = names[i];
    const bool begins = s && s->name && strncasecmp(s->name, w, wl) == 0;
    // Reading at index wl stays inside the string: the first wl characters matched, so this is at
    // most the terminator.
    if (begins && exact < 0 && s->name[wl] == '\0') {
      // The exact match goes into none of the lists, otherwise it would be written twice. A later
      // name that also equals the word is handled as an ordinary prefix match.
      exact = i;
      continue;
    }
    long date = 0;
    if (history && s) {
      auto found = history->find(s);
      if (found != history->end()) date = found->second;
    }
    (date != 0 ? (begins ? recentPrefix : recentOther) : (begins ? prefix : other))
        .push_back(CompletionRanked{s, date});
  }
  // Typed names by date, newest first.
  auto newer = [](const CompletionRanked& a, const CompletionRanked& b) { return a.date > b.date; };
  // The stable sort keeps names with equal dates in the order they came.
  std::stable_sort(recentPrefix.begin(), recentPrefix.end(), newer);
  std::stable_sort(recentOther.begin(), recentOther.end(), newer);
  symbol* head = exact >= 0 ? names[exact] : nullptr;
  auto any = [](const CompletionRanked&) { return true; };
  auto preferred = [&](const CompletionRanked& r) {
    return winners && winners->count(r.name) != 0;
  };
  // Evaluation stops at the first source that yields a name, and a failed take leaves its list
  // untouched, so at most one name is removed.
  const bool found = exact >= 0 || completionlogic_take(recentPrefix, any, &head) ||
                     (winners && completionlogic_take(prefix, preferred, &head)) ||
                     completionlogic_take(prefix, any, &head) ||
                     completionlogic_take(recentOther, any, &head) ||
                     (winners && completionlogic_take(other, preferred, &head)) ||
                     completionlogic_take(other, any, &head);
  // Writing over the input is possible now because the head and the lists hold copies of the
  // symbol pointers.
  long written = 0;
  if (found) names[written++] = head;
  for (const auto* list : {&recentPrefix, &recentOther, &prefix, &other})
    for (const CompletionRanked& r : *list)
      if (written < count) names[written++] = r.name;
  // Every name went either to the exact match or to one list, so this message is a check on that
  // count.
  if (written < count) cpost("we lost %ld entries along the way\n", count - written);
  return written;
}

// ---- The preferred names ----

namespace {

struct CompletionWinnersState {
  std::unique_ptr<CompletionWinnerSets> sets;
};
CompletionWinnersState& completionlogic_winners_state() {
  static CompletionWinnersState s;
  return s;
}

// Adds the names of an array entry of the object to the set: true when the entry exists.
bool completionlogic_names(dictionary* d, symbol* key, CompletionNameSet& into) {
  // The answer tells whether the key exists, not whether names were found: an entry without usable
  // names still gives true.
  if (!dictionary_hasentry(d, key)) return false;
  long ac = 0;
  atom* av = nullptr;
  // Texts come as symbols; numbers, objects and the rest are not names.
  if (dictionary_getatoms_ext(d, key, 1, &ac, &av) != ERR_NONE || !av) return true;
  for (long i = 0; i < ac; ++i)
    if (av[i].type == ATYPE_SYMBOL && av[i].value.w_sym) into.insert(av[i].value.w_sym);
  return true;
}

}  // namespace

// Goes through the top-level entries and skips those that are not dictionaries. Names are added to
// what the sets already hold, so groups are merged and duplicates collapse.
bool completion_winners_read(dictionary* file, CompletionWinnerSets* out) {
  if (!file || !out) return false;
  long nkeys = 0;
  symbol** keys = nullptr;
  if (dictionary_getkeys_ordered(file, &nkeys, &keys) != ERR_NONE || !keys) return false;
  symbol* winners = gensym("winners");
  symbol* losers = gensym("losers");
  bool any = false;
  for (long i = 0; i < nkeys; ++i) {
    object* value = nullptr;
    if (!keys[i] || dictionary_getdictionary(file, keys[i], &value) != ERR_NONE || !value) continue;
    auto* group = reinterpret_cast<dictionary*>(value);
    if (completionlogic_names(group, winners, out->winners)) any = true;
    if (completionlogic_names(group, losers, out->losers)) any = true;
  }
  dictionary_freekeys(file, nkeys, keys);
  return any;
}

// Just a successful read is cached. After any failure the state stays empty, and the next call
// looks for the file again.
const CompletionNameSet* completion_winners() {
  CompletionWinnersState& st = completionlogic_winners_state();
  if (st.sets) return &st.sets->winners;
  int16_t folder = 0;
  dictionary* file = nullptr;
  if (path_sysnameinpath("interfaces", &folder) != 0 ||
      dictionary_read("winners.json", folder, &file) != ERR_NONE || !file)
    return nullptr;
  // The sets are filled aside and moved into the state after success, so a failed read leaves
  // nothing behind.
  auto sets = std::make_unique<CompletionWinnerSets>();
  const bool read = completion_winners_read(file, sets.get());
  object_free(file);
  if (!read) return nullptr;
  st.sets = std::move(sets);
  return &st.sets->winners;
}

// Pointers answered earlier by completion_winners point into these sets and must not be used after
// this.
void completion_winners_forget() {
  completionlogic_winners_state().sets.reset();
}

// ---- Texts ----

namespace {

// Testing single bytes is enough in UTF-8, since the bytes of longer characters are all 0x80 or
// above.
bool completionlogic_blank(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// The length of the UTF-8 character at s (n bytes remain), 1 for a byte that starts none.
size_t completionlogic_charlen(const unsigned char* s, size_t n) {
  const unsigned char c = s[0];
  const size_t len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
  // A character cut off by the end of the text counts as a single byte, so callers never step past
  // the end.
  if (len <= 1 || len > n) return 1;
  uint32_t cp = len == 2 ? (c & 0x1f) : len == 3 ? (c & 0x0f) : (c & 0x07);
  for (size_t k = 1; k < len; ++k) {
    if ((s[k] & 0xc0) != 0x80) return 1;
    cp = (cp << 6) | (s[k] & 0x3f);
  }
  // The smallest code point allowed for each length, indexed by length. The bytes C0 80 decode to
  // 0, below 0x80, so they are rejected and count one each.
  static const uint32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
  if (cp < least[len] || cp > 0x10ffff || (cp >= 0xd800 && cp <= 0xdfff)) return 1;
  return len;
}

}  // namespace

// With the text "metro @in 5" and the name "interval" the result is "metro @interval 5" and the
// caret is 15, just before the blank.
std::string completion_insert_attribute(const std::string& text, const char* name, size_t* caret) {
  const std::string at = std::string("@") + (name ? name : "");
  const size_t p = text.rfind('@');
  std::string out;
  if (p == std::string::npos) {
    out = text;
    if (!out.empty() && !completionlogic_blank(out.back())) out += ' ';
    out += at;
    if (caret) *caret = out.size();
    return out;
  }
  out = text.substr(0, p) + at;
  if (caret) *caret = out.size();
  // The search starts at the "@" itself, so the partly typed name is dropped, while the blank
  // after it and the rest are kept.
  size_t blank = p;
  while (blank < text.size() && !completionlogic_blank(text[blank])) ++blank;
  if (blank < text.size()) out += text.substr(blank);
  return out;
}

std::string completion_first_word(const std::string& token) {
  size_t i = 0;
  while (i < token.size() && !completionlogic_blank(token[i])) ++i;
  return token.substr(0, i);
}

// "metro @in 5" gives "in". "metro @" gives the empty prefix, which completion_begins_with accepts
// for every name.
std::string completion_attribute_prefix(const std::string& token) {
  const size_t p = token.rfind('@');
  return completion_first_word(p == std::string::npos ? token : token.substr(p + 1));
}

bool completion_begins_with(const char* name, const std::string& prefix) {
  if (prefix.empty()) return true;
  return name && strncasecmp(name, prefix.c_str(), prefix.size()) == 0;
}

std::string completion_argument_detail(const char* type, bool optional,
                                       const std::string& required) {
  if (!type) return {};
  return optional ? "(" + std::string(type) + ")" : "(" + std::string(type) + ", " + required + ")";
}

// A size of 4 with type "float" gives "(4 floats)"; sizes below 2 show the bare type.
std::string completion_attribute_detail(const char* type, long size, const char* digest) {
  if (!type) return {};
  std::string out = "(";
  out += size < 2 ? std::string(type) : std::to_string(size) + " " + type + "s";
  out += ")";
  if (digest && std::strcmp(digest, "TEXT_HERE") != 0) out += std::string(" - ") + digest;
  return out;
}

// For "éa", where é takes two bytes, offsets 0 to 3 give 0, 0, 1 and 2.
int completion_chars_before(const char* text, size_t byteOffset) {
  if (!text) return 0;
  const auto* s = reinterpret_cast<const unsigned char*>(text);
  const size_t n = std::strlen(text);
  const size_t end = std::min(byteOffset, n);
  size_t i = 0;
  int chars = 0;
  while (i < end) {
    const size_t len = completionlogic_charlen(s + i, n - i);
    // The offset lies inside this character, so it is not counted.
    if (i + len > end) break;
    i += len;
    ++chars;
  }
  return chars;
}

// The reverse of completion_chars_before, stepping with the same helper so that both agree on
// malformed bytes. For "éa", position 1 gives 2 and position 5 gives 3, the full length; negative
// positions give 0.
size_t completion_bytes_before(const char* text, int chars) {
  if (!text || chars <= 0) return 0;
  const auto* s = reinterpret_cast<const unsigned char*>(text);
  const size_t n = std::strlen(text);
  size_t i = 0;
  for (int c = 0; c < chars && i < n; ++c) i += completionlogic_charlen(s + i, n - i);
  return i;
}

}  // namespace zub::ui
