// Dictionaries: key paths, the dump and copies (the rest of the module is in dictionary.cpp and
// dictstore.cpp).
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "kernel/containers/atomarray.h"
#include "kernel/containers/dictstore.h"
#include "kernel/runtime/atom.h"
#include "kernel/runtime/atomtext.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/symbol.h"
#include "kernel/system/post.h"

using namespace zub::dictstore;

namespace {

// ---------------------------------------------------------------------------------------------
// Key paths

// One rule for every segment of a key path: a segment that ends in "[" decimal digits "]" names
// the key before the brackets and the index written in them ("a[010]" is index 10 of "a"); any
// other segment names the key written, brackets and all. An index too large for a long is the
// largest long: out of range for every array.
struct Segment {
  std::string key;
  long index = -1;
};

Segment parse_segment(const char* text, size_t len) {
  Segment s;
  s.key.assign(text, len);
  if (len < 3 || text[len - 1] != ']') return s;
  size_t open = len - 1;
  while (open > 0 && text[open - 1] >= '0' && text[open - 1] <= '9') --open;
  if (open == 0 || open == len - 1 || text[open - 1] != '[') return s;
  long n = 0;
  for (size_t i = open; i < len - 1; ++i) {
    int digit = text[i] - '0';
    n = n > (LONG_MAX - digit) / 10 ? LONG_MAX : n * 10 + digit;
  }
  s.key.assign(text, open - 1);
  s.index = n;
  return s;
}

void path_error(char* errstr, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
void path_error(char* errstr, const char* fmt, ...) {
  if (!errstr) return;
  va_list args;
  va_start(args, fmt);
  std::vsnprintf(errstr, DICTIONARY_ERRSTR_SIZE, fmt, args);
  va_end(args);
}

// ---------------------------------------------------------------------------------------------
// Dump

void dump_line(bool syslog, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
void dump_line(bool syslog, const char* fmt, ...) {
  char text[POST_BUFFER_SIZE];
  va_list args;
  va_start(args, fmt);
  std::vsnprintf(text, sizeof text, fmt, args);
  va_end(args);
  if (syslog)
    cpost("%s\n", text);
  else
    post("%s", text);
}

// The short text of an atom, at most 2,047 characters (the shared buffer of atom_string is
// copied at once).
std::string value_text(const atom& a) {
  std::string t = atom_string(&a);
  if (t.size() > 2047) t.resize(2047);
  return t;
}

void dump_entries(dictionary* d, bool recurse, bool syslog, std::vector<dictionary*>& path);

void dump_nested(dictionary* sub, bool syslog, std::vector<dictionary*>& path) {
  dump_line(syslog, "--begin--");
  bool seen = false;
  for (dictionary* p : path) seen = seen || p == sub;
  if (!seen) dump_entries(sub, true, syslog, path);
  dump_line(syslog, "--end--");
}

void dump_entries(dictionary* d, bool recurse, bool syslog, std::vector<dictionary*>& path) {
  path.push_back(d);
  for (const zub::DictionaryEntryCopy& e : zub::dictionary_entries(d)) {
    atom v = e.value;
    dump_line(syslog, "key: %s, type %ld, value %s", e.key->name, long(v.type),
              value_text(v).c_str());
    if (!recurse) continue;
    if (dictionary* sub = dictionary_of(object_of(v))) {
      dump_nested(sub, syslog, path);
    } else if (atomarray* arr = array_of(v)) {
      long n = 0;
      atom* av = nullptr;
      atomarray_getatoms(arr, &n, &av);
      dump_line(syslog, "-> atomarray (%ld items)", n);
      for (long j = 0; j < n; ++j) {
        dump_line(syslog, "%ld: %s", j, value_text(av[j]).c_str());
        if (dictionary* inner = dictionary_of(object_of(av[j]))) dump_nested(inner, syslog, path);
      }
    }
  }
  path.pop_back();
}

// ---------------------------------------------------------------------------------------------
// Copies

enum class CopyMode { All, Unique };

// The dictionaries being cloned on this thread: a dictionary met again while its own clone is
// being made (a tree that holds itself through arrays) cannot be cloned.
thread_local std::vector<dictionary*> t_cloning;

void copy_one(dictionary* dst, const zub::DictionaryEntryCopy& c, const char* who) {
  object* o = object_of(c.value);
  if (!o) {
    dictionary_appendatom_flags(dst, c.key, &c.value, 0);
    return;
  }
  if (c.flags & kNotOwned) {
    dictionary_appendatom_flags(dst, c.key, &c.value, c.flags);
    return;
  }
  object* clone = static_cast<object*>(object_clone(o));
  atom a;
  atom_setobj(&a, clone);
  if (!clone) {
    symbol* cls = zub::object_valid(o) ? object_classname(o) : nullptr;
    cpost("%s: non-clonable entity for key %s; class is %s", who, c.key->name,
          cls ? cls->name : "<NULL>");
  }
  if (dictionary_appendatom_flags(dst, c.key, &a, 0) != ERR_NONE && clone) object_free(clone);
}

zub_err copy_entries(dictionary* src, dictionary* dst, CopyMode mode, symbol** only,
                     const char* who) {
  if (!src || !dst || src == dst) return ERR_GENERIC;
  for (const zub::DictionaryEntryCopy& c : zub::dictionary_entries(src)) {
    if (mode == CopyMode::Unique && dictionary_hasentry(dst, c.key)) continue;
    if (only) {
      bool listed = false;
      for (symbol** k = only; *k && !listed; ++k) listed = *k == c.key;
      if (!listed) continue;
    }
    copy_one(dst, c, who);
  }
  return ERR_NONE;
}

}  // namespace

// Key paths "a::b[2]::c": every segment but the last leads into a nested dictionary, either the
// dictionary value of its key or, with an index, the dictionary at that place of the key's
// values; the last segment's values are the result, narrowed to one atom by an index. A last key
// that is absent is no error: the result is then 0 with the out values left alone.
zub_err dictionary_get_ex(dictionary* d, symbol* keypath, long* argc, atom** argv, char* errstr) {
  if (!d || !keypath || !keypath->name || !argc || !argv) return ERR_GENERIC;
  std::string path(keypath->name, strnlen(keypath->name, DICTIONARY_KEYPATH_MAX));
  std::vector<std::string> parts;
  for (size_t start = 0;;) {
    size_t sep = path.find("::", start);
    if (sep == std::string::npos) {
      parts.push_back(path.substr(start));
      break;
    }
    parts.push_back(path.substr(start, sep - start));
    start = sep + 2;
  }

  dictionary* cur = d;
  for (size_t i = 0; i + 1 < parts.size(); ++i) {
    Segment seg = parse_segment(parts[i].data(), parts[i].size());
    symbol* key = gensym(seg.key.c_str());
    object* next = nullptr;
    if (seg.index >= 0) {
      long n = 0;
      atom* av = nullptr;
      if (dictionary_getatoms(cur, key, &n, &av) != ERR_NONE) {
        path_error(errstr, "no dictionary named %s, cannot get value", key->name);
        return ERR_GENERIC;
      }
      if (seg.index >= n) {
        path_error(errstr, "index %ld out of range for dictionary named %s", seg.index, key->name);
        return ERR_GENERIC;
      }
      next = object_of(av[seg.index]);
      if (!is_class(next, syms().dictionary)) {
        path_error(errstr, "index %ld for dictionary named %s is not itself a dictionary",
                   seg.index, key->name);
        return ERR_GENERIC;
      }
    } else if (dictionary_getdictionary(cur, key, &next) != ERR_NONE) {
      path_error(errstr, "no dictionary named %s, cannot get value", key->name);
      return ERR_GENERIC;
    }
    cur = reinterpret_cast<dictionary*>(next);
  }

  Segment last = parse_segment(parts.back().data(), parts.back().size());
  long n = 0;
  atom* av = nullptr;
  if (dictionary_getatoms_ext(cur, gensym(last.key.c_str()), 1, &n, &av) == ERR_NONE) {
    if (last.index < 0) {
      *argc = n;
      *argv = av;
    } else if (last.index < n) {
      *argc = 1;
      *argv = av + last.index;
    } else {
      *argc = 0;
      *argv = nullptr;
    }
  }
  return ERR_NONE;
}

zub_err dictionary_dump(dictionary* d, long recurse, long syslog) {
  if (!d) return ERR_GENERIC;
  std::vector<dictionary*> path;
  dump_entries(d, recurse != 0, syslog != 0, path);
  return ERR_NONE;
}

// ---------------------------------------------------------------------------------------------
// Copies

dictionary* dictionary_clone(dictionary* src) {
  if (!src) return nullptr;
  for (dictionary* p : t_cloning)
    if (p == src) return nullptr;
  dictionary* d = dictionary_new();
  if (!d) return nullptr;
  t_cloning.push_back(src);
  dictionary_clone_to_existing(src, d);
  t_cloning.pop_back();
  return d;
}

zub_err dictionary_clone_to_existing(dictionary* src, dictionary* dst) {
  if (!src || !dst || src == dst) return ERR_GENERIC;
  dictionary_clear(dst);
  return copy_entries(src, dst, CopyMode::All, nullptr, "dictionary_clone_cb");
}

zub_err dictionary_copy_to_existing(dictionary* src, dictionary* dst) {
  return copy_entries(src, dst, CopyMode::All, nullptr, "dictionary_clone_cb");
}

zub_err dictionary_merge_to_existing(dictionary* src, dictionary* dst) {
  return dictionary_copy_to_existing(src, dst);
}

zub_err dictionary_copyunique(dictionary* dst, dictionary* src) {
  return copy_entries(src, dst, CopyMode::Unique, nullptr, "dictionary_copyunique_cb");
}

zub_err dictionary_copyentries(dictionary* src, dictionary* dst, symbol** keys) {
  if (!keys) return (!src || !dst || src == dst) ? ERR_GENERIC : ERR_NONE;
  return copy_entries(src, dst, CopyMode::All, keys, "dictionary_clone_cb");
}
