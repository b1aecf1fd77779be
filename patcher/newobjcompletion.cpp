/*
 * Answers the questions a completion popup asks an object box: which class names fit the typed
 * text, what they mean, which arguments and attributes they take, and how a chosen name goes into
 * the text. The message handlers in the unnamed namespace pass their arguments on to the jnewobj_
 * functions, which also work as direct calls. Names come from the class table of a name space,
 * descriptive texts from the class_info service, and earlier box texts from the history service.
 * Arrays and replacement text go to the caller as new blocks, while the strings inside the records
 * stay borrowed from the class information.
 */
#include "patcher/newobjcompletion.h"

#include <cstring>
#include <string>
#include <vector>

#include "kernel/containers/dictionary.h"
#include "kernel/files/filekinds.h"
#include "kernel/runtime/callunit.h"
#include "kernel/runtime/class.h"
#include "kernel/runtime/classutil.h"
#include "kernel/runtime/hashtab.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/symbol.h"
#include "kernel/system/sysmem.h"
#include "patcher/internal.h"
#include "patcher/newobj.h"

namespace zub::patcher {

namespace {

// Bytes of multi-byte UTF-8 characters are none of these four, so they count as part of a word.
bool newobjcompletion_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// The class information of a class in the box's name space, or null. The dictionary stays the
// lookup's: the texts read from it are borrowed.
dictionary* newobjcompletion_info(t_jbox* b, symbol* name) {
  // A null name gives null here, and the helpers below accept a null dictionary in turn, so
  // callers can chain lookups without checking each step.
  if (!name) return nullptr;
  return zub::hook(&ObjectBoxServices::class_info)(jnewobj_classnamespace(b), name);
}

// Null stands for a missing dictionary, a missing key or a failed read. The text belongs to the
// dictionary and must not be freed.
const char* newobjcompletion_string(dictionary* d, const char* key) {
  const char* s = nullptr;
  if (!d || dictionary_getstring(d, gensym(key), &s) != ERR_NONE) return nullptr;
  return s;
}

dictionary* newobjcompletion_sub(dictionary* d, symbol* key) {
  object* o = nullptr;
  // The entry's type is checked first, so an entry that is not a dictionary gives null.
  if (!d || !dictionary_entryisdictionary(d, key)) return nullptr;
  if (dictionary_getdictionary(d, key, &o) != ERR_NONE) return nullptr;
  return reinterpret_cast<dictionary*>(o);
}

// A copy of the texts' symbols in one block.
symbol** newobjcompletion_block(const std::vector<symbol*>& v) {
  // Callers pass a vector that is not empty. The result is null when the block can't be had.
  auto* out = static_cast<symbol**>(sysmem_newptr(v.size() * sizeof(symbol*)));
  if (out) std::memcpy(out, v.data(), v.size() * sizeof(symbol*));
  return out;
}

// The names of the sorted table that the mode takes, into `taken` (which grows as needed).
void newobjcompletion_match(t_jbox* b, symbol** keys, long n, const char* text, long mode,
                            std::vector<symbol*>& taken) {
  const size_t len = std::strlen(text);
  for (long i = 0; i < n; ++i) {
    symbol* s = keys[i];
    if (!s) continue;
    // An empty text has length 0 and so is a prefix of every name: mode 0 then takes the whole
    // table. The comparison is case-sensitive.
    const bool prefix = std::strncmp(s->name, text, len) == 0;
    // A single character matches inside too many names to be useful, so the inner match needs at
    // least two. Excluding prefixes keeps a name out of both mode 0 and mode 1: for "cl", "click"
    // belongs to mode 0 and "cycle" to mode 1.
    const bool inner = !prefix && len > 1 && std::strstr(s->name, text) != nullptr;
    bool take = false;
    if (mode == 0) {
      take = prefix;
    } else if (mode == 1) {
      // The modes are disjoint for one text, so their lists can be joined without duplicates.
      take = inner;
    } else if (mode == 2 && !prefix && !inner && len >= 2) {
      // The class information is looked up once per remaining name, which is why the cheap name
      // tests come first. Without a digest the name is not taken.
      const char* digest = newobjcompletion_string(newobjcompletion_info(b, s), "digest");
      take = digest && std::strstr(digest, text) != nullptr;
    }
    if (take) taken.push_back(s);
  }
}

// Writes the outputs only when at least one name matches; otherwise they keep what the caller put
// there. names and kinds are parallel arrays of count entries.
void newobjcompletion_query(t_jbox* b, symbol* name_space, const char* text, long mode,
                            long* count, symbol*** names, symbol*** kinds) {
  if (!text || !name_space) return;
  hashtab* table = class_namespace_fromsym(name_space);
  long n = 0;
  symbol** keys = nullptr;
  if (!table || hashtab_getkeys(table, &n, &keys) != ERR_NONE || !keys || n <= 0) {
    // The key array may exist even though the count is 0, so it is freed on this path as well.
    if (keys) sysmem_freeptr(keys);
    return;
  }
  // Matching keeps the order of the keys, so sorting here is what puts the answer in order.
  symbolarray_sort(n, keys);
  std::vector<symbol*> taken;
  newobjcompletion_match(b, keys, n, text, mode, taken);
  // Frees the array only; the symbols it pointed to live on in taken.
  sysmem_freeptr(keys);
  if (taken.empty()) return;
  symbol** na = newobjcompletion_block(taken);
  std::vector<symbol*> object_kinds(taken.size(), gensym("object"));
  symbol** ka = newobjcompletion_block(object_kinds);
  // Both blocks are needed: if one fails the other is released and no output is touched.
  if (!na || !ka) {
    if (na) sysmem_freeptr(na);
    if (ka) sysmem_freeptr(ka);
    return;
  }
  // An output that was not asked for has no owner, so its block is freed here.
  if (names) *names = na; else sysmem_freeptr(na);
  if (kinds) *kinds = ka; else sysmem_freeptr(ka);
  if (count) *count = long(taken.size());
}

// The direct messages as the popup sends them.
void* newobjcompletion_autocompletion(t_jbox* b, object** client) {
  // The box names itself as the client.
  if (client) *client = reinterpret_cast<object*>(b);
  return nullptr;
}

void* newobjcompletion_querymsg(t_jbox* b, const char* text, long mode, long* count,
                                symbol*** names, symbol*** kinds, hashtab** history) {
  jnewobj_autocompletion_query(b, text, mode, count, names, kinds, history);
  return nullptr;
}

long newobjcompletion_tokenmsg(t_jbox* b, const char* text, long caret, const char** start) {
  return jnewobj_tokenmode(b, text, caret, start);
}

void* newobjcompletion_descmsg(t_jbox* b, symbol* name, long ignored, const char** text) {
  jnewobj_getdescription(b, name, ignored, text);
  return nullptr;
}

void* newobjcompletion_iconmsg(t_jbox* b, symbol* name, symbol* kind, const char** digest,
                               void** icon) {
  jnewobj_getnametextandicon(b, name, kind, digest, icon);
  return nullptr;
}

void* newobjcompletion_argsmsg(t_jbox* b, symbol* name, long* count,
                               CompletionArgumentInfo** records) {
  jnewobj_getargumentinfo(b, name, count, records);
  return nullptr;
}

void* newobjcompletion_attrsmsg(t_jbox* b, symbol* name, long* count,
                                CompletionAttributeInfo** records) {
  jnewobj_getattributeinfo(b, name, count, records);
  return nullptr;
}

long newobjcompletion_replacemsg(t_jbox* b, const char* name, const char* text, long ignored,
                                 char** newtext, long* selstart, long* selend) {
  return jnewobj_replacenametext(b, name, text, ignored, newtext, selstart, selend);
}

}  // namespace

// Ties each message name to its handler. A handler's parameters must keep matching what the sender
// of that message passes.
void newobj_completion_addmethods(zubclass* c) {
  add_direct<&newobjcompletion_autocompletion>(c, "autocompletion");
  add_direct<&newobjcompletion_querymsg>(c, "autocompletion_query");
  add_direct<&newobjcompletion_tokenmsg>(c, "tokenmode");
  add_direct<&newobjcompletion_descmsg>(c, "getdescription");
  add_direct<&newobjcompletion_iconmsg>(c, "getnametextandicon");
  add_direct<&newobjcompletion_argsmsg>(c, "getargumentinfo");
  add_direct<&newobjcompletion_attrsmsg>(c, "getattributeinfo");
  add_direct<&newobjcompletion_replacemsg>(c, "replacenametext");
}

// Tells what the caret stands in: 0 for the class name, 1 for arguments, 2 once a later word
// starts with '@'. start receives the first non-blank character as a pointer into the caller's
// text, or its end when all is blank.
long jnewobj_tokenmode(t_jbox*, const char* text, long caret, const char** start) {
  if (!text) {
    if (start) *start = nullptr;
    return 0;
  }
  const long len = long(std::strlen(text));
  // A caret beyond the text stands at its end.
  if (caret > len) caret = len;
  // With the clamp above, the caret now lies between 0 and len.
  if (caret < 0) caret = 0;
  long i = 0;
  while (i < len && newobjcompletion_blank(text[i])) ++i;
  if (start) *start = text + i;
  while (i < len && !newobjcompletion_blank(text[i])) ++i;
  // Here i is the end of the first word. In "cycle 440" that is 5, so caret 4 gives 0 and caret 5
  // goes on to the scan; "cycle" alone gives 0 at any caret.
  if (i >= len || i > caret) return 0;
  while (i < len) {
    while (i < len && newobjcompletion_blank(text[i])) ++i;
    // The scan runs over the whole text, not just up to the caret: "cycle 440 @phase 0" gives 2
    // even with the caret in "440".
    if (i < len && text[i] == '@') return 2;
    while (i < len && !newobjcompletion_blank(text[i])) ++i;
  }
  return 1;
}

// Swaps the first word for the name and keeps everything from the blank after it. With name
// "cycle" and text "  cyc 440" the new text is "cycle 440", and both selection ends and the result
// are 5, the caret just behind the name.
long jnewobj_replacenametext(t_jbox*, const char* name, const char* text, long,
                             char** newtext, long* selstart, long* selend) {
  if (!name) name = "";
  if (!text) text = "";
  while (*text && newobjcompletion_blank(*text)) ++text;
  const char* rest = text;
  while (*rest && !newobjcompletion_blank(*rest)) ++rest;
  std::string out = std::string(name) + rest;
  const long n = long(std::strlen(name));
  if (newtext) {
    // The extra byte holds the terminator. The caller owns the block, and gets null if it could
    // not be allocated.
    auto* block = static_cast<char*>(sysmem_newptr(out.size() + 1));
    if (block) std::memcpy(block, out.c_str(), out.size() + 1);
    *newtext = block;
  }
  if (selstart) *selstart = n;
  if (selend) *selend = n;
  return n;
}

void jnewobj_autocompletion_query(t_jbox* b, const char* text, long mode, long* count,
                                  symbol*** names, symbol*** kinds, hashtab** history) {
  t_jpatcher* p = b ? b->b_patcher : nullptr;
  symbol* ns = p ? p->p_classnamespace : nullptr;
  // An unset, empty or "box" name space uses the box classes, which also bring the history; any
  // other name space is searched alone.
  if (ns && ns != syms().empty && ns != syms().box)
    jnewobj_patcherdomain_autocompletion_query(b, ns, text, mode, count, names, kinds, history);
  else
    jnewobj_boxclass_autocompletion_query(b, text, mode, count, names, kinds, history);
}

void jnewobj_patcherdomain_autocompletion_query(t_jbox* b, symbol* name_space, const char* text,
                                                long mode, long* count, symbol*** names,
                                                symbol*** kinds, hashtab** history) {
  if (history) *history = nullptr;
  newobjcompletion_query(b, name_space, text, mode, count, names, kinds);
}

void jnewobj_boxclass_autocompletion_query(t_jbox* b, const char* text, long mode, long* count,
                                           symbol*** names, symbol*** kinds, hashtab** history) {
  // The query helper leaves its outputs alone when nothing matches, so they are cleared before it
  // runs.
  if (count) *count = 0;
  if (names) *names = nullptr;
  if (kinds) *kinds = nullptr;
  if (history) *history = nullptr;
  if (!text) return;
  // No file database answers here: the classes registered in "box" are the names offered.
  newobjcompletion_query(b, syms().box, text, mode, count, names, kinds);
  // The history is searched in every mode and does not depend on whether a class name matched.
  if (history) *history = jnewobj_searchhistory(text);
}

hashtab* jnewobj_searchhistory(const char* text) {
  if (!text) return nullptr;
  long n = 0;
  UserHistoryEntry* entries = nullptr;
  // The service leaves n and entries alone when there is no history, so both must start as zero
  // and null.
  zub::hook(&ObjectBoxServices::userhistory_search)(gensym("newobj"), text, &n, &entries);
  hashtab* table = nullptr;
  if (entries && n > 0) {
    // The table maps each text to its date and passes to the caller. It is made only when there
    // are entries, so null means no history.
    table = hashtab_new(0);
    if (table) {
      hashtab_flags(table, 2);
      for (long i = 0; i < n; ++i)
        if (entries[i].text) hashtab_storelong(table, entries[i].text, entries[i].date);
    }
  }
  // Only the entry block is released; the table keeps the texts as its keys.
  if (entries) sysmem_freeptr(entries);
  return table;
}

void jnewobj_getdescription(t_jbox* b, symbol* name, long, const char** text) {
  dictionary* info = newobjcompletion_info(b, name);
  if (!info || !text) return;
  // The XML description wins over the plain one. When neither exists, *text keeps the caller's
  // value.
  const char* s = newobjcompletion_string(info, "description_xml");
  if (!s) s = newobjcompletion_string(info, "description");
  if (s) *text = s;
}

void jnewobj_getnametextandicon(t_jbox* b, symbol* name, symbol* kind, const char** digest,
                                void** icon) {
  if (dictionary* info = newobjcompletion_info(b, name)) {
    if (const char* s = newobjcompletion_string(info, "digest"); s && digest) *digest = s;
  }
  // The icon is set even when the class has no information, since it depends on the kind alone.
  if (icon) *icon = kind ? filekind_nametoicon(kind) : nullptr;
}

// Gives one record per entry of "objargs", in the dictionary's own order. The caller owns the
// block, but the strings in it are borrowed from the class information.
void jnewobj_getargumentinfo(t_jbox* b, symbol* name, long* count,
                             CompletionArgumentInfo** records) {
  if (count) *count = 0;
  if (records) *records = nullptr;
  dictionary* info = newobjcompletion_info(b, name);
  if (!info || !count || !records) return;
  // UI classes take attributes only.
  zubclass* c = class_findbyname_casefree(jnewobj_classnamespace(b), name);
  if (c && class_is_ui(c)) return;
  dictionary* args = newobjcompletion_sub(info, gensym("objargs"));
  long n = 0;
  symbol** keys = nullptr;
  if (!args || dictionary_getkeys_ordered(args, &n, &keys) != ERR_NONE || !keys || n <= 0) {
    if (keys) dictionary_freekeys(args, n, keys);
    return;
  }
  auto* out = static_cast<CompletionArgumentInfo*>(
      sysmem_newptrclear(size_t(n) * sizeof(CompletionArgumentInfo)));
  if (out) {
    for (long i = 0; i < n; ++i) {
      CompletionArgumentInfo& r = out[i];
      r.name = keys[i];
      // An entry that is not a dictionary gives null here; its record then has a name, null texts
      // and optional set to 1.
      dictionary* e = newobjcompletion_sub(args, keys[i]);
      r.fullname = newobjcompletion_string(e, "fullname");
      r.type = newobjcompletion_string(e, "type");
      r.digest = newobjcompletion_string(e, "digest");
      r.description = newobjcompletion_string(e, "description");
      // An argument counts as optional unless its entry says otherwise.
      long optional = 1;
      if (e && dictionary_hasentry(e, gensym("optional")))
        dictionary_getlong(e, gensym("optional"), &optional);
      r.optional = optional != 0 ? 1 : 0;
    }
    *records = out;
    *count = n;
  }
  // Runs whether or not the block was allocated. On failure the count stays 0 and the records
  // null, as set at the start.
  dictionary_freekeys(args, n, keys);
}

void jnewobj_getattributeinfo(t_jbox* b, symbol* name, long* count,
                              CompletionAttributeInfo** records) {
  if (count) *count = 0;
  if (records) *records = nullptr;
  dictionary* info = newobjcompletion_info(b, name);
  if (!info || !count || !records) return;
  dictionary* attrs = newobjcompletion_sub(info, gensym("attributes"));
  long n = 0;
  symbol** keys = nullptr;
  if (!attrs || dictionary_getkeys_ordered(attrs, &n, &keys) != ERR_NONE || !keys || n <= 0) {
    if (keys) dictionary_freekeys(attrs, n, keys);
    return;
  }
  // Read-only attributes are dropped, so the final count is known only after the loop and the
  // records gather here first.
  std::vector<CompletionAttributeInfo> kept;
  symbol* set = gensym("set");
  for (long i = 0; i < n; ++i) {
    dictionary* e = newobjcompletion_sub(attrs, keys[i]);
    // Without a readable "set" entry the attribute counts as settable; only an explicit 0 drops
    // it.
    long settable = 1;
    if (e && dictionary_hasentry(e, set) && dictionary_getlong(e, set, &settable) == ERR_NONE &&
        settable == 0)
      continue;  // read-only
    CompletionAttributeInfo r{};
    r.name = keys[i];
    r.type = newobjcompletion_string(e, "type");
    r.description = newobjcompletion_string(e, "description");
    r.digest = newobjcompletion_string(e, "digest");
    long size = 0;
    if (e && dictionary_getlong(e, gensym("size"), &size) != ERR_NONE) size = 0;
    r.size = size;
    kept.push_back(r);
  }
  dictionary_freekeys(attrs, n, keys);
  // When every attribute is read-only the answer is the same as for none: count 0 and null
  // records.
  if (kept.empty()) return;
  auto* out = static_cast<CompletionAttributeInfo*>(
      sysmem_newptrclear(kept.size() * sizeof(CompletionAttributeInfo)));
  if (!out) return;
  // A byte copy, so CompletionAttributeInfo must stay trivially copyable; a std::string member,
  // for example, would break this.
  std::memcpy(out, kept.data(), kept.size() * sizeof(CompletionAttributeInfo));
  *records = out;
  *count = long(kept.size());
}

}  // namespace zub::patcher
