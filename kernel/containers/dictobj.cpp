#include "kernel/containers/dictobj.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "kernel/containers/atomarray.h"
#include "kernel/containers/compression.h"
#include "kernel/containers/dictionary.h"
#include "kernel/containers/jsonreader.h"
#include "kernel/runtime/string.h"
#include "kernel/runtime/atom.h"
#include "kernel/runtime/atomtext.h"
#include "kernel/runtime/legacywrap.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/outlet.h"
#include "kernel/runtime/registry.h"
#include "kernel/runtime/symbol.h"
#include "kernel/system/post.h"
#include "kernel/system/sysmem.h"

namespace zub {

const DictSyms& dict_syms() {
  static const DictSyms s{gensym("dictionary"),
                          gensym("<dictionary-object>"),
                          gensym("<atomarray-object>"),
                          gensym("<string-object>"),
                          gensym("<other-object>"),
                          gensym("dictwrap"),
                          gensym(":"),
                          gensym("{"),
                          gensym("}")};
  return s;
}

}  // namespace zub

namespace {

using zub::dict_syms;

thread_local bool t_silent = false;

bool dictobj_is_dictionary(object* o) { return o && object_classname(o) == dict_syms().dictionary; }

// The dictionary text syntax to JSON ----------------------------------------------------------

enum TokKind : uint8_t { kWord, kQuoted, kColon, kOpen, kClose };

// A word of the text: where it starts, its length and its kind (8 bytes, so that the words of a
// long text stay few cache lines).
struct Tok {
  uint32_t pos;
  uint32_t n : 29;
  uint32_t kind : 3;
};

// Longest text the syntax reads: word positions and lengths must fit their fields.
constexpr size_t kMaxSyntaxText = (size_t(1) << 29) - 1;

// Bytes that end a plain word: NUL, blank, colon, braces and the double quote.
struct WordEnds {
  bool stop[256] = {};
  WordEnds() {
    for (unsigned char c : {'\0', ' ', ':', '{', '}', '"'}) stop[c] = true;
  }
};
const WordEnds kWordEnds;

void tokenize(const char* text, std::vector<Tok>& out) {
  const char* s = text;
  for (;;) {
    // A plain word runs up to the next byte that ends one.
    const char* start = s;
    while (!kWordEnds.stop[static_cast<unsigned char>(*s)]) ++s;
    if (s > start) out.push_back({uint32_t(start - text), uint32_t(s - start), kWord});
    switch (*s) {
      case 0:
        return;
      case ' ':
        ++s;
        break;
      case ':':
        out.push_back({uint32_t(s - text), 1, kColon});
        ++s;
        break;
      case '{':
        out.push_back({uint32_t(s - text), 1, kOpen});
        ++s;
        break;
      case '}':
        out.push_back({uint32_t(s - text), 1, kClose});
        ++s;
        break;
      case '"': {
        // Quoted text runs to the next double quote (or the end: an unterminated quote).
        const char* q = ++s;
        while (*s && *s != '"') ++s;
        out.push_back({uint32_t(q - text), uint32_t(s - q), kQuoted});
        if (!*s) return;
        ++s;
        break;
      }
    }
  }
}

bool digit(char c) { return c >= '0' && c <= '9'; }

// A number as the JSON reader reads one: -?(0|[1-9][0-9]*)(.[0-9]*)?([eE][+-]?[0-9]+)?
bool json_number(const char* s, size_t n) {
  size_t i = 0;
  if (i < n && s[i] == '-') ++i;
  if (i >= n) return false;
  if (s[i] == '0') {
    ++i;
  } else if (s[i] >= '1' && s[i] <= '9') {
    while (i < n && digit(s[i])) ++i;
  } else {
    return false;
  }
  if (i < n && s[i] == '.') {
    ++i;
    while (i < n && digit(s[i])) ++i;
  }
  if (i < n && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    if (i < n && (s[i] == '+' || s[i] == '-')) ++i;
    if (i >= n || !digit(s[i])) return false;
    while (i < n && digit(s[i])) ++i;
  }
  return i == n;
}

// A one-word value is a number when it is digits with at most one point and a leading minus on
// two or more characters, and the JSON reader reads it as one ("." or "-." stay strings).
bool scalar_number(const char* s, size_t n) {
  if (n == 0) return false;
  int points = 0;
  for (size_t i = 0; i < n; ++i) {
    const char c = s[i];
    if (digit(c) || (c == '.' && ++points <= 1) || (c == '-' && i == 0 && n >= 2)) continue;
    return false;
  }
  return json_number(s, n);
}

// An array element is a number when it is an integer, or a decimal number with a point, that
// the JSON reader reads as one.
bool array_number(const char* s, size_t n) {
  if (!json_number(s, n)) return false;
  if (std::memchr(s, '.', n)) return true;
  return !std::memchr(s, 'e', n) && !std::memchr(s, 'E', n);
}

bool continues_utf8(const unsigned char* s, size_t p) {
  auto lead2 = [](unsigned char c) { return (c & 0xE0) == 0xC0; };
  auto lead3 = [](unsigned char c) { return (c & 0xF0) == 0xE0; };
  auto lead4 = [](unsigned char c) { return (c & 0xF8) == 0xF0; };
  auto cont = [](unsigned char c) { return (c & 0xC0) == 0x80; };
  if (p >= 1 && (lead2(s[p - 1]) || lead3(s[p - 1]) || lead4(s[p - 1]))) return true;
  if (p >= 2 && cont(s[p - 1]) && (lead3(s[p - 2]) || lead4(s[p - 2]))) return true;
  if (p >= 3 && cont(s[p - 1]) && cont(s[p - 2]) && lead4(s[p - 3])) return true;
  return false;
}

// A JSON string of the bytes: quotes, backslashes and control bytes escaped, and a byte 0xA0
// that does not continue a UTF-8 character too (the reader would take it for white space).
void put_string(std::string& out, const char* s, size_t n) {
  static const char hex[] = "0123456789abcdef";
  const auto* u = reinterpret_cast<const unsigned char*>(s);
  out += '"';
  size_t run = 0;
  for (size_t i = 0; i < n; ++i) {
    const unsigned char c = u[i];
    const bool plain = c >= 0x20 && c != '"' && c != '\\' && (c != 0xA0 || continues_utf8(u, i));
    if (plain) continue;
    out.append(s + run, i - run);
    run = i + 1;
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\f':
        out += "\\f";
        break;
      default: {
        const char e[] = {'\\', 'u', '0', '0', hex[c >> 4], hex[c & 15]};
        out.append(e, sizeof e);
      }
    }
  }
  out.append(s + run, n - run);
  out += '"';
}

void chop(std::string& out, size_t n) { out.resize(out.size() >= n ? out.size() - n : 0); }

constexpr uint32_t kNoMatch = UINT32_MAX;

// For each brace, the index of the brace it pairs with (innermost first), or kNoMatch.
void pair_braces(const std::vector<Tok>& t, std::vector<uint32_t>& match) {
  match.assign(t.size(), kNoMatch);
  std::vector<uint32_t> open;
  for (uint32_t i = 0; i < t.size(); ++i) {
    if (t[i].kind == kOpen) {
      open.push_back(i);
    } else if (t[i].kind == kClose && !open.empty()) {
      match[i] = open.back();
      match[open.back()] = i;
      open.pop_back();
    }
  }
}

struct Converter {
  const char* base;
  const std::vector<Tok>& t;
  const std::vector<uint32_t>& match;
  std::string& out;
  bool failed = false;
  std::vector<std::vector<size_t>> colons;  // one list per depth, reused

  void convert(size_t b, size_t e, int depth);
  void value(size_t vb, size_t ve, int depth);
};

// A dictionary from the words [b, e): keys are the words before colons at depth zero, counted
// from the second word (the first is never a key's colon, and opens a nested group). A brace
// group inside the range is passed over whole; a closing brace whose opening one lies outside
// the range counts for nothing; an opening one that does not close inside the range puts all
// that follows it inside a group.
void Converter::convert(size_t b, size_t e, int depth) {
  if (depth > JSONREADER_MAX_DEPTH) {
    failed = true;
    return;
  }
  if (colons.size() <= size_t(depth)) colons.resize(size_t(depth) + 1);
  std::vector<size_t>& keys = colons[size_t(depth)];
  keys.clear();
  for (size_t i = b + 1; i < e; ++i) {
    const auto k = TokKind(t[i].kind);
    if (k == kColon) {
      keys.push_back(i);
    } else if (k == kOpen) {
      const uint32_t m = match[i];
      if (m == kNoMatch || m >= e) break;
      i = m;
    }
  }
  out += "{\n";
  for (size_t k = 0; k < colons[size_t(depth)].size() && !failed; ++k) {
    const std::vector<size_t>& cs = colons[size_t(depth)];
    const size_t ci = cs[k];
    const Tok& key = t[ci - 1];
    out += '\t';
    put_string(out, base + key.pos, key.n);
    out += " : ";
    const size_t vb = ci + 1;
    size_t ve = k + 1 < cs.size() ? cs[k + 1] - 1 : e;
    if (ve < vb) ve = vb;
    value(vb, ve, depth);
  }
  chop(out, 2);
  out += "\n}\n";
}

void Converter::value(size_t vb, size_t ve, int depth) {
  // Closing braces that close enclosing groups are no part of the value.
  const size_t given = ve;
  while (ve > vb && t[ve - 1].kind == kClose &&
         (match[ve - 1] == kNoMatch || match[ve - 1] < vb))
    --ve;
  const bool stripped = ve < given;
  const size_t n = ve - vb;
  if (n == 0) {
    out += "\"*\",\n";
    return;
  }
  if (t[vb].kind == kOpen && match[vb] == ve - 1) {
    if (n == 2)
      out += "{}";  // an empty group: an empty dictionary
    else
      convert(vb, ve, depth + 1);
    out += ", ";
    return;
  }
  auto word = [&](const Tok& w, bool (*number)(const char*, size_t)) {
    const char* p = base + w.pos;
    if (w.kind != kQuoted && number(p, w.n))
      out.append(p, w.n);
    else
      put_string(out, p, w.n);
  };
  if (n == 1 && !stripped) {
    const Tok& w = t[vb];
    if (w.kind == kQuoted && w.n == 0) {
      out += "\"\"";  // an empty quoted word is the empty string
    } else {
      word(w, scalar_number);
    }
    out += ",\n";
    return;
  }
  if (n >= 2) out += "[ ";
  for (size_t i = vb; i < ve; ++i) {
    out += '\t';
    word(t[i], array_number);
    out += ", ";
  }
  chop(out, 2);
  out += n >= 2 ? " ],\n" : " ,\n";
}

// The JSON text of the syntax, in a buffer of the calling thread that the next call reuses;
// empty when the text nests deeper than the reader reads. The thread's token, brace and text
// buffers keep their room between calls (big texts would otherwise pay for fresh pages every
// time), unless a text made them very large.
const std::string& syntax_to_json(const char* text) {
  struct Scratch {
    std::vector<Tok> toks;
    std::vector<uint32_t> match;
    std::string out;
  };
  thread_local Scratch sc;
  constexpr size_t kKeep = size_t(1) << 20;  // tokens kept between calls at most
  if (!text) text = "";
  const size_t len = std::strlen(text);
  sc.out.clear();
  if (len > kMaxSyntaxText) return sc.out;  // too long: no dictionary
  if (sc.toks.capacity() > kKeep) {
    sc.toks = {};
    sc.match = {};
    sc.out = {};
  }
  sc.toks.clear();
  sc.toks.reserve(len / 3 + 16);
  tokenize(text, sc.toks);
  sc.out.reserve(len * 2 + 64);
  if (sc.toks.empty()) {
    sc.out = "\n}\n";  // no key: no dictionary
    return sc.out;
  }
  pair_braces(sc.toks, sc.match);
  Converter c{text, sc.toks, sc.match, sc.out, false, {}};
  c.convert(0, sc.toks.size(), 0);
  if (c.failed) sc.out.clear();
  return sc.out;
}

// Reading ----------------------------------------------------------------------------------

zub_err parse_json(dictionary** d, const char* json, long length, char* errorstring) {
  jsonreader* r = jsonreader_new();
  if (!r) return ERR_GENERIC;
  atom result{};
  zub_err err = jsonreader_parse_len(r, json, length, &result);
  if (err == ERR_NONE) {
    object* o = static_cast<object*>(atom_getobj(&result));
    if (dictobj_is_dictionary(o)) {
      *d = reinterpret_cast<dictionary*>(o);
    } else {
      if (o) object_free(o);
      err = ERR_GENERIC;
    }
  } else if (errorstring) {
    char* message = nullptr;
    if (jsonreader_errorstring(r, json, &message) == ERR_NONE && message) {
      std::snprintf(errorstring, size_t(DICTOBJ_ERRSTR_SIZE), "%s", message);
      sysmem_freeptr(message);
    }
  } else {
    cpost("dict_dictionaryfromstring(): json parsing failed to produce dictionary \n");
  }
  object_free(r);
  return err;
}

// The text of an atom that begins a parse: a symbol's name or a string's text.
const char* first_text(const atom& a) {
  if (a.type == ATYPE_SYMBOL && a.value.w_sym) return a.value.w_sym->name;
  if (atomisstring(&a)) {
    const char* t = string_getptr(reinterpret_cast<_string*>(a.value.w_obj));
    return t ? t : "";
  }
  return nullptr;
}

// Atoms ------------------------------------------------------------------------------------

void to_atoms(dictionary* d, std::vector<atom>& out, int depth);

void put_value_atom(const atom& a, std::vector<atom>& out, int depth) {
  object* o = a.type == ATYPE_OBJECT ? a.value.w_obj : nullptr;
  if (dictobj_is_dictionary(o) && depth < JSONREADER_MAX_DEPTH) {
    atom s;
    atom_setsym(&s, dict_syms().open);
    out.push_back(s);
    to_atoms(reinterpret_cast<dictionary*>(o), out, depth + 1);
    atom_setsym(&s, dict_syms().close);
    out.push_back(s);
    return;
  }
  out.push_back(a);
}

void to_atoms(dictionary* d, std::vector<atom>& out, int depth) {
  long nkeys = 0;
  symbol** keys = nullptr;
  if (dictionary_getkeys_ordered(d, &nkeys, &keys) != ERR_NONE) return;
  for (long k = 0; k < nkeys; ++k) {
    long ac = 0;
    atom* av = nullptr;
    if (dictionary_getatoms(d, keys[k], &ac, &av) != ERR_NONE || ac < 1 || !av) continue;
    atom s;
    atom_setsym(&s, keys[k]);
    out.push_back(s);
    atom_setsym(&s, dict_syms().colon);
    out.push_back(s);
    for (long i = 0; i < ac; ++i) put_value_atom(av[i], out, depth);
  }
  dictionary_freekeys(d, nkeys, keys);
}

// Key paths --------------------------------------------------------------------------------

// "key[n]" with n decimal digits: the key and n; else the text whole and -1.
long split_index(std::string& key) {
  const size_t len = key.size();
  if (len < 3 || key[len - 1] != ']') return -1;
  size_t open = len - 1;
  while (open > 0 && digit(key[open - 1])) --open;
  if (open == 0 || open == len - 1 || key[open - 1] != '[') return -1;
  long n = 0;
  for (size_t i = open; i < len - 1; ++i) n = std::min<long>(n * 10 + (key[i] - '0'), INT32_MAX);
  key.resize(open - 1);
  return n;
}

symbol* key_symbol(const atom* a) {
  if (!a) return nullptr;
  char buf[32];
  switch (a->type) {
    case ATYPE_SYMBOL:
      return a->value.w_sym;
    case ATYPE_LONG:
      std::snprintf(buf, sizeof buf, "%" PRId32, a->value.w_long);
      return gensym(buf);
    case ATYPE_OBJECT:
      if (atomisstring(a)) {
        const char* t = string_getptr(reinterpret_cast<_string*>(a->value.w_obj));
        return gensym(t ? t : "");
      }
      return nullptr;
    default:
      return nullptr;
  }
}

// Sending ----------------------------------------------------------------------------------

symbol* singlesym(dictionary* d, symbol* name) {
  if (symbol* s = reg_object_singlesym(dict_syms().dictionary, name)) return s;
  error("could not create registered object single symbol for %s", name ? name->name : "");
  std::string text = "obj:dictionary:";
  text += name ? name->name : "";
  (void)d;
  return gensym(text.c_str());
}

// An object atom made safe in place. Mode 1 registers unnamed dictionaries and takes a retain on
// named ones (handed back through `retained`, for release after the send).
long make_safe(atom* a, int mode, std::vector<dictionary*>* retained) {
  if (!a || a->type != ATYPE_OBJECT) return 0;
  object* o = a->value.w_obj;
  const zub::DictSyms& s = dict_syms();
  if (!o || !zub::object_valid(o)) {
    atom_setsym(a, s.other_object);
    return 1;
  }
  symbol* cls = object_classname(o);
  if (cls == s.dictionary) {
    auto* d = reinterpret_cast<dictionary*>(o);
    symbol* name = dictobj_namefromptr(d);
    if (!name) {
      if (mode == 0) {
        atom_setsym(a, s.dictionary_object);
        return 1;
      }
      name = nullptr;
      d = dictobj_register(d, &name);
    } else if (mode == 1) {
      object_retain(d);
      if (retained) retained->push_back(d);
    }
    atom_setsym(a, singlesym(d, name));
  } else if (cls == gensym("atomarray")) {
    atom_setsym(a, s.atomarray_object);
  } else if (cls == gensym("string")) {
    atom_setsym(a, s.string_object);
  } else {
    atom_setsym(a, s.other_object);
  }
  return 1;
}

}  // namespace

// Registry -------------------------------------------------------------------------------------

dictionary* dictobj_register(dictionary* d, symbol** name) {
  if (!d || !name) return nullptr;
  if (!*name || *name == gensym("")) *name = symbol_unique();
  return static_cast<dictionary*>(object_register(dict_syms().dictionary, *name, d));
}

zub_err dictobj_unregister(dictionary* d) { return d ? object_unregister(d) : ERR_GENERIC; }

dictionary* dictobj_findregistered_retain(symbol* name) {
  if (!name) return nullptr;
  object* o = static_cast<object*>(object_findregistered(dict_syms().dictionary, name));
  if (!dictobj_is_dictionary(o)) return nullptr;
  object_retain(o);
  return reinterpret_cast<dictionary*>(o);
}

dictionary* dictobj_findregistered_clone(symbol* name) {
  dictionary* d = dictobj_findregistered_retain(name);
  if (!d) return nullptr;
  auto* copy = static_cast<dictionary*>(object_clone(d));
  dictobj_release(d);
  return copy;
}

zub_err dictobj_release(dictionary* d) { return d ? object_release(d) : ERR_GENERIC; }

symbol* dictobj_namefromptr(dictionary* d) {
  symbol* ns = nullptr;
  symbol* name = nullptr;
  if (!d || object_findregisteredbyptr(&ns, &name, d) != ERR_NONE) return nullptr;
  return ns == dict_syms().dictionary ? name : nullptr;
}

// Text and atoms -------------------------------------------------------------------------------

zub_err dictobj_jsonfromstring(long* jsonsize, char** json, const char* text) {
  const std::string& out = syntax_to_json(text);
  char* p = static_cast<char*>(sysmem_newptr(out.size() + 1));
  if (p) {
    std::memcpy(p, out.data(), out.size());
    p[out.size()] = 0;
  }
  if (json) {
    *json = p;
  } else if (p) {
    sysmem_freeptr(p);
  }
  if (jsonsize) *jsonsize = p ? long(out.size()) : 0;
  return ERR_NONE;
}

zub_err dictobj_dictionaryfromstring(dictionary** d, const char* text, long is_json,
                                     char* errorstring) {
  if (!d) return ERR_INVALID_PTR;
  if (*d) object_free(*d);
  *d = nullptr;
  if (!text) return ERR_GENERIC;
  if (is_json) return parse_json(d, text, long(std::strlen(text)), errorstring);
  const std::string& json = syntax_to_json(text);
  return parse_json(d, json.c_str(), long(json.size()), errorstring);
}

zub_err dictobj_dictionaryfromatoms(dictionary** d, long argc, atom* argv) {
  if (!d) return ERR_INVALID_PTR;
  if (argc < 0 || (!argv && argc > 0)) return ERR_GENERIC;
  long size = 0;
  char* text = nullptr;
  if (atom_gettext(int32_t(std::min<long>(argc, INT32_MAX)), argv, &size, &text, 0) != ERR_NONE)
    return ERR_GENERIC;
  zub_err err = dictobj_dictionaryfromstring(d, text ? text : "", 0, nullptr);
  if (text) sysmem_freeptr(text);
  return err;
}

zub_err dictobj_dictionaryfromatoms_extended(dictionary** d, symbol*, long argc, atom* argv) {
  if (!d) return ERR_INVALID_PTR;
  if (argc < 1 || !argv) return ERR_GENERIC;
  const char* text = first_text(argv[0]);
  if (!text) return ERR_GENERIC;
  if (*d) object_free(*d);
  *d = nullptr;
  char** inflated = nullptr;
  if (digit(text[0])) {
    inflated = sysmem_newhandle(0);
    if (inflated && compression_decompressjson_headless(text, long(std::strlen(text)), inflated) ==
                        0 &&
        *inflated)
      text = *inflated;
  }
  if (text[0] == '{') {
    parse_json(d, text, long(std::strlen(text)), nullptr);
  } else if (argc > 1) {
    std::vector<atom> copy(argv, argv + argc);
    if (atomisstring(&copy[0])) atom_setsym(&copy[0], gensym(text));
    dictobj_dictionaryfromatoms(d, argc, copy.data());
  } else {
    char err[DICTOBJ_ERRSTR_SIZE];
    dictobj_dictionaryfromstring(d, text, 0, err);
  }
  if (inflated) sysmem_freehandle(inflated);
  return ERR_NONE;
}

zub_err dictobj_dictionarytoatoms(dictionary* d, long* argc, atom** argv) {
  if (!d || !argc || !argv) return ERR_GENERIC;
  std::vector<atom> out;
  to_atoms(d, out, 0);
  if (out.empty()) return ERR_GENERIC;
  const size_t bytes = sizeof(atom) * out.size();
  if (*argc && *argv) {
    if (sysmem_ptrsize(*argv) < bytes) {
      auto* grown = static_cast<atom*>(sysmem_resizeptr(*argv, bytes));
      if (!grown) return ERR_OUT_OF_MEMORY;
      *argv = grown;
    }
  } else {
    *argv = static_cast<atom*>(sysmem_newptr(bytes));
    if (!*argv) return ERR_OUT_OF_MEMORY;
  }
  std::memcpy(*argv, out.data(), bytes);
  *argc = long(out.size());
  return ERR_NONE;
}

// Key paths ------------------------------------------------------------------------------------

namespace {

// A key path split once: its parts before the last, whether each holds an index, and the last
// key with and without its index. Messages repeat the same paths, so the last one is kept per
// thread.
struct SplitKey {
  symbol* key = nullptr;
  std::vector<symbol*> parts;
  std::vector<char> indexed;
  symbol* last = nullptr;  // as written
  symbol* bare = nullptr;  // without a trailing "[n]"
  long index = -1;
};

const SplitKey& split_key(symbol* key) {
  thread_local SplitKey cache;
  if (cache.key == key) return cache;
  cache = SplitKey{};
  std::string text(key->name, strnlen(key->name, DICTIONARY_KEYPATH_MAX));
  if (text.find("::") != std::string::npos) {
    for (size_t start = 0;;) {
      const size_t sep = text.find("::", start);
      if (sep == std::string::npos) {
        text = text.substr(start);
        break;
      }
      std::string part = text.substr(start, sep - start);
      cache.parts.push_back(gensym(part.c_str()));
      cache.indexed.push_back(split_index(part) >= 0 ? 1 : 0);
      start = sep + 2;
    }
  }
  cache.last = gensym(text.c_str());
  cache.index = split_index(text);
  cache.bare = cache.index >= 0 ? gensym(text.c_str()) : cache.last;
  cache.key = key;
  return cache;
}

}  // namespace

zub_err dictobj_key_parse(void* x, dictionary* d, atom* akey, long create, dictionary** targetdict,
                          symbol** targetkey, long* index) {
  symbol* key = key_symbol(akey);
  if (!key || !d) return ERR_GENERIC;
  const SplitKey& k = split_key(key);
  dictionary* cur = d;
  for (size_t i = 0; i < k.parts.size(); ++i) {
    symbol* part = k.parts[i];
    object* next = nullptr;
    if (dictionary_getdictionary(cur, part, &next) == ERR_NONE && dictobj_is_dictionary(next)) {
      cur = reinterpret_cast<dictionary*>(next);
      continue;
    }
    if (k.indexed[i]) {
      long ac = 0;
      atom* av = nullptr;
      if (dictionary_get_ex(cur, part, &ac, &av, nullptr) == ERR_NONE && ac == 1 && av &&
          dictobj_is_dictionary(static_cast<object*>(atom_getobj(av))))
        cur = static_cast<dictionary*>(atom_getobj(av));
      continue;
    }
    if (create) {
      dictionary* fresh = dictionary_new();
      if (!fresh || dictionary_appenddictionary(cur, part, &fresh->ob) != ERR_NONE) {
        if (fresh) object_free(fresh);
        return ERR_GENERIC;
      }
      cur = fresh;
      continue;
    }
    if (!t_silent) {
      if (x)
        object_error(x, "no dictionary named %s, cannot access values", part->name);
      else
        error("no dictionary named %s, cannot access values", part->name);
    }
    return ERR_GENERIC;
  }
  symbol* last = k.last;
  if (index && k.index >= 0) {
    *index = k.index;
    last = k.bare;
  }
  if (targetdict) *targetdict = cur;
  if (targetkey) *targetkey = last;
  return ERR_NONE;
}

long dictobj_validate(dictionary* templatedict, dictionary* candidate) {
  if (!templatedict || !candidate) return 0;
  long nkeys = 0;
  symbol** keys = nullptr;
  if (dictionary_getkeys_ordered(templatedict, &nkeys, &keys) != ERR_NONE) return 0;
  long result = 1;
  for (long k = 0; k < nkeys && result; ++k) {
    long tc = 0, cc = 0;
    atom* tv = nullptr;
    atom* cv = nullptr;
    if (dictionary_getatoms(candidate, keys[k], &cc, &cv) != ERR_NONE || cc < 1 || !cv) {
      result = 0;
      break;
    }
    if (dictionary_getatoms(templatedict, keys[k], &tc, &tv) != ERR_NONE || tc < 1 || !tv)
      continue;
    if (tv[0].type == ATYPE_SYMBOL && tv[0].value.w_sym == gensym("*")) continue;
    if (cc < tc) {
      result = 0;  // fewer values than the template asks for
      break;
    }
    for (long i = 0; i < tc && result; ++i) {
      const atom& a = tv[i];
      const atom& b = cv[i];
      if (a.type != b.type) {
        result = 0;
        break;
      }
      // Each type compares the field it uses.
      switch (a.type) {
        case ATYPE_LONG:
        case ATYPE_DOLLAR:
          result = a.value.w_long == b.value.w_long;
          break;
        case ATYPE_FLOAT:
          result = std::memcmp(&a.value.w_float, &b.value.w_float, sizeof(float)) == 0;
          break;
        case ATYPE_SYMBOL:
        case ATYPE_DOLLSYM:
          result = a.value.w_sym == b.value.w_sym;
          break;
        case ATYPE_OBJECT:
          result = a.value.w_obj == b.value.w_obj;
          break;
        default:
          break;  // separators and nothing: the type says it all
      }
    }
  }
  dictionary_freekeys(templatedict, nkeys, keys);
  return result;
}

// Sending --------------------------------------------------------------------------------------

void* outlet_atoms_prefix(outlet* o, symbol* prefix, long argc, atom* argv) {
  if (prefix && prefix != gensym("")) return outlet_anything(o, prefix, argc, argv);
  return outlet_atoms(o, int16_t(std::clamp<long>(argc, 0, INT16_MAX)), argv);
}

void* dictobj_outlet_atoms(outlet* o, long argc, atom* argv) {
  return zub::dictobj_outlet_safe(o, nullptr, argc, argv);
}

long dictobj_atom_safety(atom* a) { return make_safe(a, 0, nullptr); }

namespace zub {

void* dictobj_outlet_safe(outlet* o, symbol* prefix, long argc, atom* argv) {
  if (argc < 0 || (!argv && argc > 0)) return nullptr;
  if (argc == 1 && argv[0].type == ATYPE_OBJECT) {
    object* obj = argv[0].value.w_obj;
    if (!obj) return nullptr;
    if (zub::object_valid(obj) && dictobj_is_dictionary(obj)) {
      auto* d = reinterpret_cast<dictionary*>(obj);
      object_retain(d);
      symbol* name = dictobj_namefromptr(d);
      if (!name) dictobj_register(d, &name);
      atom pair[2];
      atom_setsym(&pair[0], dict_syms().dictionary);
      atom_setsym(&pair[1], name);
      void* r = outlet_atoms_prefix(o, prefix, 2, pair);
      dictobj_release(d);
      return r;
    }
    atom copy = argv[0];
    make_safe(&copy, 0, nullptr);
    return outlet_atoms_prefix(o, prefix, 1, &copy);
  }
  const bool any_object =
      std::any_of(argv, argv + argc, [](const atom& a) { return a.type == ATYPE_OBJECT; });
  if (!any_object) return outlet_atoms_prefix(o, prefix, argc, argv);
  std::vector<atom> copy(argv, argv + argc);
  std::vector<dictionary*> retained;
  for (atom& a : copy) make_safe(&a, 1, &retained);
  void* r = outlet_atoms_prefix(o, prefix, argc, copy.data());
  // The references were good for the send; receivers that keep one look the name up again.
  for (dictionary* d : retained) dictobj_release(d);
  return r;
}

void dictobj_convert_values(long argc, const atom* src, atom* dst) {
  const DictSyms& s = dict_syms();
  for (long i = 0; i < argc; ++i) {
    const atom& a = src[i];
    object* o = nullptr;
    if (a.type == ATYPE_OBJECT) {
      o = a.value.w_obj;
    } else if (a.type == ATYPE_SYMBOL) {
      symbol* ns = nullptr;
      symbol* name = nullptr;
      if (reg_object_singlesym_split(a.value.w_sym, &ns, &name) == ERR_NONE && ns == s.dictionary)
        o = static_cast<object*>(object_findregistered(s.dictionary, name));
    }
    if (!o) {
      dst[i] = a;
      continue;
    }
    if (!zub::object_valid(o)) {
      atom_setsym(&dst[i], s.other_object);
      continue;
    }
    object* stored = nullptr;
    symbol* cls = object_classname(o);
    if (dictionary* wrapped = dictwrap_dictionary(o)) {
      stored = &dictionary_clone(wrapped)->ob;
    } else if (cls == s.dictionary || cls == gensym("string") || cls == gensym("atomarray")) {
      stored = static_cast<object*>(object_clone(o));
    } else {
      // The store holds one retain of an object that is not its own.
      object_retain(o);
      stored = o;
    }
    if (stored)
      atom_setobj(&dst[i], stored);
    else
      atom_setsym(&dst[i], s.other_object);
  }
}

bool dictobj_silence(bool on) {
  const bool was = t_silent;
  t_silent = on;
  return was;
}

bool dictobj_is_unique_name(symbol* name) {
  if (!name || !name->name) return false;
  const char* s = name->name;
  if (s[0] != 'u' || std::strlen(s) != 10) return false;
  for (int i = 1; i < 10; ++i)
    if (!digit(s[i])) return false;
  return true;
}

TxLock::TxLock(dictionary* dd) : d(dd) {
  if (d) dictionary_transaction_lock(d);
}

TxLock::~TxLock() {
  if (d) dictionary_transaction_unlock(d);
}

}  // namespace zub
