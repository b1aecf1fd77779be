#include "kernel/containers/zubpcre.h"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "kernel/containers/atomarray.h"
#include "kernel/runtime/string.h"
#include "kernel/runtime/atom.h"
#include "kernel/runtime/atomtext.h"
#include "kernel/runtime/callunit.h"
#include "kernel/runtime/class.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/symbol.h"
#include "kernel/system/post.h"

namespace {

std::atomic<zubclass*> g_zubpcre_class{nullptr};

// Offset pairs a match reports: the whole match and up to 255 groups.
constexpr uint32_t kPairs = 256;

// JIT stack of a pattern: enough for deeply nested patterns without running out at once.
constexpr size_t kJitStackStart = 32 * 1024;
constexpr size_t kJitStackMax = 1024 * 1024;

// Character tables made once, for the C locale that message text is read in.
const uint8_t* zubpcre_tables() {
  static const uint8_t* t = pcre2_maketables(nullptr);
  return t;
}

std::string pcre_message(int code) {
  PCRE2_UCHAR buf[256];
  if (pcre2_get_error_message(code, buf, sizeof buf) < 0) return "unknown error";
  return reinterpret_cast<const char*>(buf);
}

pcre2_code* code_of(t_zubpcre* x) { return static_cast<pcre2_code*>(x->code); }
pcre2_match_context* context_of(t_zubpcre* x) {
  return static_cast<pcre2_match_context*>(x->context);
}

// Keeps the JIT stacks of match contexts, which PCRE2 does not free with them.
struct JitStacks {
  std::mutex m;
  std::vector<std::pair<pcre2_match_context*, pcre2_jit_stack*>> stacks;
} g_stacks;

void free_context(pcre2_match_context* c) {
  if (!c) return;
  pcre2_jit_stack* stack = nullptr;
  {
    std::lock_guard<std::mutex> lock(g_stacks.m);
    for (auto it = g_stacks.stacks.begin(); it != g_stacks.stacks.end(); ++it)
      if (it->first == c) {
        stack = it->second;
        g_stacks.stacks.erase(it);
        break;
      }
  }
  pcre2_match_context_free(c);
  pcre2_jit_stack_free(stack);
}

// Compiles the pattern and prepares it for matching. On failure the error is posted against
// the object and the object keeps what it had.
bool compile(t_zubpcre* x, const char* pattern) {
  if (!pattern) return false;
  pcre2_compile_context* cc = pcre2_compile_context_create(nullptr);
  if (cc) pcre2_set_character_tables(cc, zubpcre_tables());
  int err = 0;
  PCRE2_SIZE at = 0;
  pcre2_code* code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern), PCRE2_ZERO_TERMINATED,
                                   PCRE2_UTF, &err, &at, cc);
  pcre2_compile_context_free(cc);
  if (!code) {
    object_error(x, "PCRE compile error %s", pcre_message(err).c_str());
    return false;
  }
  pcre2_match_context* context = nullptr;
  int jit = pcre2_jit_compile(code, PCRE2_JIT_COMPLETE);
  if (jit == 0) {
    context = pcre2_match_context_create(nullptr);
    pcre2_jit_stack* stack = pcre2_jit_stack_create(kJitStackStart, kJitStackMax, nullptr);
    if (context && stack) {
      pcre2_jit_stack_assign(context, nullptr, stack);
      std::lock_guard<std::mutex> lock(g_stacks.m);
      g_stacks.stacks.emplace_back(context, stack);
    } else {
      pcre2_jit_stack_free(stack);  // the default stack serves
    }
  } else if (jit != PCRE2_ERROR_JIT_BADOPTION) {
    // Without a JIT compiler the interpreter serves; any other failure keeps the old pattern.
    object_error(x, "PCRE study error %s", pcre_message(jit).c_str());
    pcre2_code_free(code);
    return false;
  }
  free_context(context_of(x));
  pcre2_code_free(code_of(x));
  x->code = code;
  x->context = context;
  return true;
}

// ---- texts as atoms ----

thread_local char t_token[ATOMTEXT_TOKEN_SIZE];

// ---- replacing ----

// Appends the text of one captured group as the template shows it.
void append_group(std::string& out, const atom& a) {
  char buf[64];
  switch (a.type) {
    case ATYPE_LONG:
      std::snprintf(buf, sizeof buf, "%ld", long(a.value.w_long));
      out += buf;
      break;
    case ATYPE_FLOAT:
      std::snprintf(buf, sizeof buf, "%f", double(a.value.w_float));
      out += buf;
      break;
    case ATYPE_SYMBOL:
      if (a.value.w_sym) out += a.value.w_sym->name;
      break;
    default:
      if (atomisstring(&a)) out += string_getptr(reinterpret_cast<_string*>(a.value.w_obj));
      break;
  }
}

// Expands the template for one match; false (after posting) for a reference past the groups.
bool expand(t_zubpcre* x, const char* tmpl, const atom* groups, long ngroups, std::string& out) {
  for (const char* p = tmpl; *p;) {
    if (*p != '%') {
      const char* q = std::strchr(p, '%');
      size_t n = q ? size_t(q - p) : std::strlen(p);
      out.append(p, n);
      p += n;
      continue;
    }
    const char next = p[1];
    if (next == 0) {  // a final "%"
      out += '%';
      ++p;
      continue;
    }
    if (next == '%') {
      out += '%';
      p += 2;
      continue;
    }
    if (next < '0' || next > '9') {
      out += '%';
      out += next;
      p += 2;
      continue;
    }
    char* end = nullptr;
    long n = std::strtol(p + 1, &end, 0);
    p = end;
    if (n < 1) continue;  // "%0" gives nothing
    if (n > ngroups) {
      object_error(x, "only %d backreferences in result\n", int(ngroups));
      return false;
    }
    append_group(out, groups[n - 1]);
  }
  return true;
}

bool replace(t_zubpcre* x, const char* text, atomarray* matches, _string** replaced) {
  long npos = 0, nmatch = 0;
  atom* pos = nullptr;
  atom* m = nullptr;
  atomarray_getatoms(x->positions, &npos, &pos);
  atomarray_getatoms(matches, &nmatch, &m);
  if (npos % 2 != 0) {
    object_error(x, "substring result array malformed\n");
    return false;
  }
  const char* tmpl = string_getptr(x->substitution);
  if (!tmpl) tmpl = "";
  std::string out;
  size_t from = 0;
  long mi = 0;
  for (long k = 0; k + 1 < npos; k += 2) {
    const size_t start = size_t(atom_getlong(pos + k));
    const size_t end = size_t(atom_getlong(pos + k + 1));
    // This match's groups: the object atom after its text, when there is one.
    ++mi;
    long ngroups = 0;
    atom* groups = nullptr;
    if (mi < nmatch && atomisatomarray(&m[mi])) {
      atomarray_getatoms(reinterpret_cast<atomarray*>(m[mi].value.w_obj), &ngroups, &groups);
      ++mi;
    }
    if (start > from) out.append(text + from, start - from);
    if (!expand(x, tmpl, groups, ngroups, out)) return false;
    from = end;
  }
  out.append(text + from);
  _string* s = zub::string_new_text(out.data(), out.size());
  if (!s) return false;
  *replaced = s;
  return true;
}

// ---- the class ----

void* zubpcre_creator(intptr_t pattern, intptr_t substitution, intptr_t, intptr_t, intptr_t, intptr_t,
              intptr_t, intptr_t) {
  return zubpcre_new(reinterpret_cast<const char*>(pattern),
                     reinterpret_cast<const char*>(substitution));
}

void zubpcre_free(t_zubpcre* x) {
  free_context(context_of(x));
  pcre2_code_free(code_of(x));
  pcre2_match_data_free(static_cast<pcre2_match_data*>(x->matchdata));
  if (x->substitution) object_free(x->substitution);
  if (x->positions) object_free(x->positions);
  x->code = x->context = x->matchdata = nullptr;
  x->substitution = nullptr;
  x->positions = nullptr;
}

}  // namespace

void zubpcre_init() {
  static std::once_flag once;
  std::call_once(once, [] {
    zubclass* c = class_new("zubpcre", zub::to_method(&zubpcre_creator), zub::to_method(&zubpcre_free),
                            long(sizeof(t_zubpcre)), nullptr, ATYPE_CANT, 0);
    if (!c) return;
    zub::add_direct<&zubpcre_execute>(c, "execute");
    zub::add_direct<&zubpcre_set_regex>(c, "set_regex");
    zub::add_direct<&zubpcre_set_substitution_string>(c, "set_substitution_string");
    class_register(gensym("nobox"), c);
    zubpcre_tables();
    g_zubpcre_class.store(c, std::memory_order_release);
  });
}

t_zubpcre* zubpcre_new(const char* pattern, const char* substitution) {
  zubpcre_init();
  zubclass* c = g_zubpcre_class.load(std::memory_order_acquire);
  if (!c) return nullptr;
  auto* x = static_cast<t_zubpcre*>(object_alloc(c));
  if (!x) return nullptr;
  x->code = x->context = nullptr;
  x->substitution = nullptr;
  x->positions = nullptr;
  x->matchdata = pcre2_match_data_create(kPairs, nullptr);
  if (!x->matchdata) {
    object_free(x);
    return nullptr;
  }
  if (pattern) compile(x, pattern);
  if (substitution) zubpcre_set_substitution_string(x, substitution);
  return x;
}

long zubpcre_set_regex(t_zubpcre* x, const char* pattern) {
  if (!x) return -1;
  return compile(x, pattern) ? 0 : -1;
}

long zubpcre_set_substitution_string(t_zubpcre* x, const char* substitution) {
  if (!x) return -1;
  _string* s = string_new(substitution ? substitution : "");
  if (!s) return -1;
  if (x->substitution) object_free(x->substitution);
  x->substitution = s;
  return 0;
}

namespace zub {

void zubpcre_text_to_atom(const char* text, size_t n, atom* out) {
  if (n > SYMTAB_MAX_NAME) {
    // Longer than a symbol can be: kept whole in a string object.
    if (_string* s = string_new_text(text, n)) {
      atom_setobj(out, s);
      return;
    }
  }
  if (n > 0 && n <= size_t(ATOMTEXT_TOKEN_MAX)) {
    char* p = const_cast<char*>(text);
    int32_t at = 0;
    atom first, more;
    // One atom read up to the end is the whole text; otherwise nothing may follow it.
    if (readatom(t_token, &p, &at, int32_t(n), &first) == 1 &&
        (size_t(at) >= n || readatom(t_token, &p, &at, int32_t(n), &more) == 0)) {
      *out = first;
      return;
    }
  }
  atom_setsym(out, gensym(std::string(text, n).c_str()));
}

}  // namespace zub

long zubpcre_execute(t_zubpcre* x, const char* text, atomarray** matches, _string** replaced) {
  if (!x || !text || !code_of(x)) return -1;
  pcre2_code* code = code_of(x);
  auto* md = static_cast<pcre2_match_data*>(x->matchdata);
  pcre2_match_context* context = context_of(x);
  const auto* subject = reinterpret_cast<PCRE2_SPTR>(text);
  const PCRE2_SIZE length = std::strlen(text);
  PCRE2_SIZE* ov = pcre2_get_ovector_pointer(md);

  uint32_t newline = 0, all = 0;
  if (pcre2_pattern_info(code, PCRE2_INFO_NEWLINE, &newline) != 0)
    pcre2_config(PCRE2_CONFIG_NEWLINE, &newline);
  pcre2_pattern_info(code, PCRE2_INFO_ALLOPTIONS, &all);
  const bool crlf = newline == PCRE2_NEWLINE_CRLF || newline == PCRE2_NEWLINE_ANY ||
                    newline == PCRE2_NEWLINE_ANYCRLF;
  const bool utf8 = all & PCRE2_UTF;

  // The match list's atoms, the positions' atoms and one match's groups: kept per thread, so
  // that repeated executes reuse their room. An execute inside another on the same thread (from
  // a console listener, say) has its own.
  thread_local std::vector<atom> kept[3];
  thread_local int depth = 0;
  std::vector<atom> own[3];
  std::vector<atom>* room = depth == 0 ? kept : own;
  ++depth;
  struct Leave {
    ~Leave() { --depth; }
  } leave;
  std::vector<atom>& found = room[0];
  std::vector<atom>& places = room[1];
  std::vector<atom>& groups = room[2];
  found.clear();
  places.clear();
  auto fail = [&](long result) {
    for (atom& a : found)
      if (a.type == ATYPE_OBJECT) object_free(a.value.w_obj);
    return result;
  };
  auto record = [&](int rc) {
    const PCRE2_SIZE start = ov[0], end = ov[1];
    if (start == end && start == length) return;  // an empty match at the very end
    atom a;
    atom_setlong(&a, int32_t(start));
    places.push_back(a);
    atom_setlong(&a, int32_t(end));
    places.push_back(a);
    zub::zubpcre_text_to_atom(text + start, end - start, &a);
    found.push_back(a);
    if (rc >= 2) {
      groups.clear();
      for (int g = 1; g < rc; ++g) {
        PCRE2_SIZE s = ov[2 * g], e = ov[2 * g + 1];
        if (s == PCRE2_UNSET || e < s) s = e = 0;
        zub::zubpcre_text_to_atom(text + s, e - s, &a);
        groups.push_back(a);
      }
      atomarray* arr = atomarray_new(long(groups.size()), groups.data());
      atomarray_flags(arr, ATOMARRAY_OWNS_OBJECTS);  // long texts are string objects
      atom_setobj(&a, arr);
      found.push_back(a);
    }
  };
  auto too_many = [&](int rc) {
    if (rc != 0) return rc;
    object_error(x, "too many substrings, ziv: %d\n", int(kPairs - 1));
    return int(kPairs);
  };

  // The first run checks the text's UTF-8; the others need not again.
  int rc = pcre2_match(code, subject, length, 0, 0, md, context);
  if (rc < 0) return rc;
  rc = too_many(rc);
  record(rc);
  PCRE2_SIZE last_start = ov[0], last_end = ov[1];
  for (;;) {
    uint32_t options = 0;
    PCRE2_SIZE from = last_end;
    if (last_start == last_end) {
      if (last_start >= length) break;
      options = PCRE2_NOTEMPTY_ATSTART | PCRE2_ANCHORED;
    }
    rc = pcre2_match(code, subject, length, from, options | PCRE2_NO_UTF_CHECK, md, context);
    if (rc == PCRE2_ERROR_NOMATCH) {
      if (options == 0) break;
      // Nothing but the empty match here: move on one character and search again.
      PCRE2_SIZE next = from + 1;
      if (crlf && from + 1 < length && text[from] == '\r' && text[from + 1] == '\n') {
        next = from + 2;
      } else if (utf8) {
        while (next < length && (uint8_t(text[next]) & 0xC0) == 0x80) ++next;
      }
      last_start = from;
      last_end = next;
      continue;
    }
    if (rc < 0) return fail(rc);
    rc = too_many(rc);
    record(rc);
    last_start = ov[0];
    last_end = ov[1];
  }
  if (found.empty()) return -1;

  atomarray* list = atomarray_new(long(found.size()), found.data());
  if (!list) return fail(-1);
  atomarray_flags(list, ATOMARRAY_OWNS_OBJECTS);
  if (x->positions) object_free(x->positions);
  x->positions = atomarray_new(long(places.size()), places.data());
  if (replaced && x->substitution) {
    _string* out = nullptr;
    if (!replace(x, text, list, &out)) {
      object_free(list);
      return -1;
    }
    *replaced = out;
  }
  if (matches) {
    *matches = list;
  } else {
    object_free(list);
  }
  return 0;
}
