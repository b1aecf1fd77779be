/*
 * Keeps, for each class symbol, a recency list of texts in memory, filled from the preferences
 * file by the first add or search. Adding goes through userhistory_movetofront, which keeps list,
 * index and class counter in step; searching copies the matches out in list order. Saving turns
 * the lists into a dictionary, then into JSON text, and hands that to the atomic file writer.
 * Symbols are interned, so they are compared and hashed as pointers. The state is one static
 * object without a lock.
 */
#include "ui/widgets/userhistory.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <list>
#include <memory>
#include <unordered_map>
#include <vector>

#include "kernel/containers/dictionary.h"
#include "kernel/containers/jsonwriter.h"
#include "kernel/files/appfolders.h"
#include "kernel/files/atomicfile.h"
#include "kernel/files/dictfiles.h"
#include "kernel/runtime/atom.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/string.h"
#include "kernel/runtime/symbol.h"
#include "kernel/system/post.h"
#include "kernel/system/sysmem.h"

namespace zub::ui {

namespace {

constexpr const char* kUserHistoryFile = "userhistory.zubpref";

// kind and othertext hold k.empty when there is none, not null, because the writer reads their
// names unchecked.
struct UserHistoryItem {
  symbol* text;
  symbol* kind;
  symbol* othertext;
  int32_t date;
};

struct UserHistoryClass {
  symbol* name = nullptr;
  std::list<UserHistoryItem> items;  // most recent first
  // List iterators survive splicing and the removal of other items, so an index entry stays valid
  // until its own item goes.
  std::unordered_map<symbol*, std::list<UserHistoryItem>::iterator> index;
  int32_t clock = 0;  // the last date given out
};

// classes owns the records and byname points into it, so the two must be filled and cleared
// together.
struct UserHistoryState {
  bool ready = false;                                      // the tables exist and the file was read
  std::vector<std::unique_ptr<UserHistoryClass>> classes;  // in the order they came
  std::unordered_map<symbol*, UserHistoryClass*> byname;
};

UserHistoryState& userhistory_state() {
  static UserHistoryState s;
  return s;
}

struct UserHistorySyms {
  symbol* empty;
  symbol* kind;
  symbol* othertext;
  symbol* date;
  symbol* text;
  symbol* dictionary;
  symbol* string;
};
const UserHistorySyms& userhistory_syms() {
  static const UserHistorySyms s{gensym(""),      gensym("kind"), gensym("othertext"),
                                 gensym("date"),  gensym("text"), gensym("dictionary"),
                                 gensym("string")};
  return s;
}

// Finds or creates the class record. The reference stays valid when the vector grows, since the
// vector moves the owning pointers and not the records.
UserHistoryClass& userhistory_class(symbol* cls) {
  UserHistoryState& st = userhistory_state();
  auto found = st.byname.find(cls);
  if (found != st.byname.end()) return *found->second;
  st.classes.push_back(std::make_unique<UserHistoryClass>());
  UserHistoryClass* c = st.classes.back().get();
  c->name = cls;
  st.byname.emplace(cls, c);
  return *c;
}

// Once the counter rests at INT32_MAX, later entries share that date; the list order still tells
// which is newer.
int32_t userhistory_classtime(UserHistoryClass& c) {
  // The counter only grows; at its end it stays there rather than wrap to the oldest dates.
  if (c.clock < INT32_MAX) ++c.clock;
  return c.clock;
}

// The date is drawn before the lookup, so re-entering a text also makes it the newest. With 1000
// entries present, a new text makes 1001 and the last item is dropped.
void userhistory_movetofront(UserHistoryClass& c, symbol* text, symbol* kind, symbol* other) {
  const int32_t date = userhistory_classtime(c);
  auto found = c.index.find(text);
  if (found != c.index.end()) {
    // Splicing relinks the node without copying it, so the iterator in the index still points to
    // this item.
    c.items.splice(c.items.begin(), c.items, found->second);
    UserHistoryItem& e = c.items.front();
    e.kind = kind;
    e.othertext = other;
    e.date = date;
    return;
  }
  c.items.push_front(UserHistoryItem{text, kind, other, date});
  c.index.emplace(text, c.items.begin());
  if (c.items.size() > kUserHistoryMax) {
    // The index entry goes first because its key is read from the item about to be removed.
    c.index.erase(c.items.back().text);
    c.items.pop_back();
  }
}

// The value of a key as a symbol: a string's or a symbol's text; false for anything else.
bool userhistory_text_of(dictionary* d, symbol* key, symbol** out) {
  // The output is written on success alone; userhistory_restore_class relies on that to keep its
  // preset k.empty.
  atom a;
  if (dictionary_getatom(d, key, &a) != ERR_NONE) return false;
  if (a.type == ATYPE_SYMBOL) {
    if (!a.value.w_sym) return false;
    *out = a.value.w_sym;
    return true;
  }
  if (a.type != ATYPE_OBJECT || !a.value.w_obj ||
      object_classname(a.value.w_obj) != userhistory_syms().string)
    return false;
  const char* s = string_getptr(reinterpret_cast<_string*>(a.value.w_obj));
  if (!s) return false;
  // Kinds repeat from entry to entry: the last one found is not looked up again.
  static symbol* last = nullptr;
  if (!last || std::strcmp(last->name, s) != 0) last = gensym(s);
  *out = last;
  return true;
}

bool userhistory_is_dictionary(const atom& a) {
  return a.type == ATYPE_OBJECT && a.value.w_obj &&
         object_classname(a.value.w_obj) == userhistory_syms().dictionary;
}

// The class's entries from one file value, in file order, at most the limit, first of each
// text kept.
void userhistory_restore_class(symbol* cls, long ac, atom* av) {
  // The class record is made at the first usable entry, so a value without one leaves no empty
  // class behind.
  const UserHistorySyms& k = userhistory_syms();
  UserHistoryClass* c = nullptr;
  for (long i = 0; i < ac; ++i) {
    if (c && c->items.size() >= kUserHistoryMax) break;
    if (!userhistory_is_dictionary(av[i])) continue;
    auto* e = reinterpret_cast<dictionary*>(av[i].value.w_obj);
    symbol* text = nullptr;
    if (!userhistory_text_of(e, k.text, &text)) continue;
    if (!c) {
      c = &userhistory_class(cls);
      c->index.reserve(size_t(std::min<long>(ac, long(kUserHistoryMax))));
    }
    c->items.push_back(UserHistoryItem{text, k.empty, k.empty, 0});
    // The item is appended first because the index needs its iterator; if the text is already
    // indexed, the fresh item is taken off again.
    if (!c->index.try_emplace(text, std::prev(c->items.end())).second) {
      c->items.pop_back();
      continue;
    }
    UserHistoryItem& item = c->items.back();
    userhistory_text_of(e, k.kind, &item.kind);
    userhistory_text_of(e, k.othertext, &item.othertext);
  }
  if (!c) return;
  // Dates are numbered anew, and those in the file are not read. Three entries get 3, 2, 1 and the
  // clock becomes 3, so the next add gets 4.
  const auto n = int32_t(c->items.size());
  int32_t date = n;
  for (UserHistoryItem& item : c->items) item.date = date--;
  c->clock = n;
}

// The folder of the preferences, or false.
bool userhistory_folder(int16_t* path) {
  *path = 0;
  return preferences_path("", 1, path) == 0;
}

void userhistory_clear() {
  UserHistoryState& st = userhistory_state();
  st.classes.clear();
  st.byname.clear();
}

}  // namespace

void userhistory_init() {
  UserHistoryState& st = userhistory_state();
  if (st.ready) return;
  // Set before reading and whatever the result, so a missing file is tried once and not at every
  // call.
  st.ready = true;
  userhistory_restore();
}

void userhistory_add(symbol* cls, symbol* text, symbol* kind, symbol* othertext) {
  if (!cls || !text) return;
  userhistory_init();
  const UserHistorySyms& k = userhistory_syms();
  userhistory_movetofront(userhistory_class(cls), text, kind ? kind : k.empty,
                          othertext ? othertext : k.empty);
}

void userhistory_search(symbol* cls, const char* text, long* count, UserHistoryEntry** entries) {
  userhistory_init();
  UserHistoryState& st = userhistory_state();
  auto found = cls ? st.byname.find(cls) : st.byname.end();
  if (found == st.byname.end() || !count || !entries) return;
  const UserHistoryClass& c = *found->second;
  const char* needle = text ? text : "";
  // Matches are collected as pointers first so that the block can be allocated in its exact size;
  // the list does not change in between.
  std::vector<const UserHistoryItem*> hits;
  for (const UserHistoryItem& e : c.items)
    if (!*needle || std::strstr(e.text->name, needle)) hits.push_back(&e);
  *count = long(hits.size());
  *entries = nullptr;
  if (hits.empty()) return;
  auto* block =
      static_cast<UserHistoryEntry*>(sysmem_newptr(hits.size() * sizeof(UserHistoryEntry)));
  if (!block) {
    *count = 0;
    return;
  }
  for (size_t i = 0; i < hits.size(); ++i)
    block[i] = UserHistoryEntry{hits[i]->text, hits[i]->kind, hits[i]->othertext, hits[i]->date};
  *entries = block;
}

// Entries are written in list order, and it is this order, not the dates, that restoring relies
// on.
dictionary* userhistory_todictionary() {
  UserHistoryState& st = userhistory_state();
  if (st.classes.empty()) return nullptr;
  const UserHistorySyms& k = userhistory_syms();
  dictionary* file = dictionary_new();
  if (!file) return nullptr;
  std::vector<atom> list;
  for (const auto& c : st.classes) {
    list.clear();
    for (const UserHistoryItem& e : c->items) {
      dictionary* d = dictionary_new();
      if (!d) continue;
      dictionary_appendstring(d, k.kind, e.kind->name);
      // Left out when there is none; restoring then keeps its default.
      if (e.othertext != k.empty) dictionary_appendstring(d, k.othertext, e.othertext->name);
      dictionary_appendlong(d, k.date, e.date);
      dictionary_appendstring(d, k.text, e.text->name);
      atom a;
      atom_setobj(&a, d);
      list.push_back(a);
    }
    if (list.empty()) continue;
    dictionary_appendatoms(file, c->name, long(list.size()), list.data());
  }
  return file;
}

void userhistory_save() {
  UserHistoryState& st = userhistory_state();
  if (!st.ready || st.classes.empty()) return;
  int16_t path = 0;
  if (!userhistory_folder(&path)) return;
  dictionary* file = userhistory_todictionary();
  if (!file) return;
  jsonwriter* w = jsonwriter_new();
  char** text = nullptr;
  // Starts as a failure, so a missing writer or failed conversion is reported like a failed write.
  int16_t err = -1;
  if (w && jsonwriter_writedictionary(w, file) == ERR_NONE &&
      jsonwriter_getoutput(w, &text) == ERR_NONE && text && *text)
    err = atomicfile_write(path, kUserHistoryFile, *text, std::strlen(*text));
  // The text was obtained from the writer, so the writer is freed after the file is written.
  if (w) object_free(w);
  object_free(file);
  if (err != 0) object_error(nullptr, "error %d writing %s", int(err), kUserHistoryFile);
}

void userhistory_restore() {
  int16_t path = 0;
  if (!userhistory_folder(&path)) return;
  dictionary* file = nullptr;
  if (dictionary_read(kUserHistoryFile, path, &file) != ERR_NONE || !file) return;
  userhistory_restore_from(file);
  object_free(file);
}

void userhistory_restore_from(dictionary* file) {
  // Clearing comes before the null check, so a null or unreadable dictionary leaves an empty
  // history.
  userhistory_clear();
  if (!file) return;
  long nkeys = 0;
  symbol** keys = nullptr;
  if (dictionary_getkeys_ordered(file, &nkeys, &keys) != ERR_NONE || !keys) return;
  for (long i = 0; i < nkeys; ++i) {
    long ac = 0;
    atom* av = nullptr;
    if (!keys[i] || dictionary_getatoms(file, keys[i], &ac, &av) != ERR_NONE || ac < 1 || !av)
      continue;
    userhistory_restore_class(keys[i], ac, av);
  }
  dictionary_freekeys(file, nkeys, keys);
}

// Clearing ready makes the next add or search read the file again, and makes userhistory_save do
// nothing until then.
void userhistory_forget() {
  userhistory_clear();
  userhistory_state().ready = false;
}

bool userhistory_used() {
  return userhistory_state().ready;
}

}  // namespace zub::ui
