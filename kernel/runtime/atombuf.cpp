/*
 * Keeps the atoms of a box's text in one counted block and converts both ways: text is lexed into
 * a working array and copied to a fresh block, and a block is printed through a std::string into a
 * handle. Edits that change the number of atoms build a new block with joined() and swap it in
 * through the caller's pointer, while substitution and the dollar rule write into the existing
 * block. Evaluation runs from a copy, so the block may be replaced meanwhile. The other functions
 * work on bare atom lists: argument references, save text, tables, copies, clones and comparison.
 */
#include "kernel/runtime/atombuf.h"

#include <cinttypes>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "kernel/runtime/string.h"
#include "kernel/runtime/atom.h"
#include "kernel/runtime/atomtext.h"
#include "kernel/runtime/binbuf.h"
#include "kernel/runtime/evaluate.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/symbol.h"
#include "kernel/system/post.h"
#include "kernel/system/sysmem.h"

namespace {

// Atoms read from box text: this many on the stack, then blocks of kTextBlock.
constexpr long kTextLocal = 64;
constexpr long kTextBlock = 4096;
// Arguments atombuf_eval passes on, after the leading 0.
constexpr long kEvalArgs = 19;
// Buffers evaluated from a copy on the stack: up to this many atoms.
constexpr long kEvalLocal = 32;

// The lexer's token buffer of this thread, made on first use (null without memory). The lexer
// calls nothing that reads text again, so one buffer a thread serves every call.
char* text_token() {
  thread_local std::unique_ptr<char[]> token;
  // The nothrow form turns a failed allocation into a null result, which callers test. The pointer
  // then stays null, so the next call tries again.
  if (!token) token.reset(new (std::nothrow) char[ATOMTEXT_TOKEN_SIZE]);
  return token.get();
}

// Bytes from the start of the struct to the end of the last atom. sizeof(atombuf) already includes
// one atom and would count it twice, hence offsetof. A count of 0 still gets room for one atom, as
// the struct declares.
size_t block_size(long count) {
  const long room = count < 1 ? 1 : count;
  return offsetof(atombuf, atoms) + size_t(room) * sizeof(atom);
}

// A buffer of `count` atoms with undefined contents.
atombuf* make(long count) {
  if (count < 0) count = 0;
  // Two limits: the count field holds 32 bits, and the byte size must not wrap size_t. Dividing
  // the largest size by the atom size tests the second without a multiplication that could itself
  // overflow.
  if (count > INT32_MAX || size_t(count) > (SIZE_MAX - offsetof(atombuf, atoms)) / sizeof(atom))
    return nullptr;
  // Cleared memory is what leaves zeroed atoms when atombuf_new gets a null list and copies
  // nothing.
  auto* x = static_cast<atombuf*>(sysmem_newptrclear(block_size(count)));
  if (x) x->count = int32_t(count);
  return x;
}

// A plain range test takes a negative char as it is, where std::isdigit would need it converted to
// unsigned char first.
inline bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

// The symbol text of an atom: a symbol's name, or the text of a string object.
const char* text_of(const atom* a, _string** str) {
  *str = nullptr;
  // `str` stays null for a symbol and is set for a string object. atom_replacearg reads it to know
  // which kind of atom to put back and whether there is an object to free.
  if (a->type == ATYPE_SYMBOL) return a->value.w_sym ? a->value.w_sym->name : nullptr;
  if (atomisstring(a)) {
    *str = reinterpret_cast<_string*>(a->value.w_obj);
    // A string without a text pointer reads as empty text, so callers may look at text[0] after
    // testing just the result of this function.
    const char* t = string_getptr(*str);
    return t ? t : "";
  }
  return nullptr;
}

// What a reference to element d with text following it becomes: element d's short text, or
// The text of a reference to element d that is kept: "#d".
std::string kept_reference(long d) {
  // The longest case fits: '#', the 20 characters of the smallest 64-bit long and the closing zero
  // make 22 bytes.
  char text[24];
  std::snprintf(text, sizeof text, "#%ld", d);
  return text;
}

// "#d" when there is none and `keep`, else "0"; then the rest.
std::string replaced_text(long d, long argc, const atom* argv, long keep, const char* rest) {
  // Elements count from 0. If element 1 prints as foo, "#1-out" becomes "foo-out"; when the list
  // has no element 1 it stays "#1-out" with `keep` and becomes "0-out" without.
  std::string out = d < argc && argv ? std::string(atom_string(&argv[d]))
                    : keep           ? kept_reference(d)
                                     : std::string(1, '0');
  out += rest;
  return out;
}

// The atom for a bare reference to element d.
void replaced_atom(atom* a, long d, long argc, const atom* argv, long keep) {
  // The whole atom is copied, so a bare reference takes on the type of its argument: a long stays
  // a long. Only the upper bound is tested here; atom_replacearg keeps negative numbers away.
  if (d < argc && argv) {
    *a = argv[d];
  } else if (keep) {
    atom_setsym(a, gensym(kept_reference(d).c_str()));
  } else {
    atom_setlong(a, 0);
  }
}

// The atoms of a new buffer made from `front` then `back`, the given ones rewritten by the
// dollar rule.
atombuf* joined(const atom* front, long nfront, bool rewrite_front, const atom* back, long nback,
                bool rewrite_back) {
  if (nfront < 0) nfront = 0;
  if (nback < 0) nback = 0;
  // Written as a subtraction because nfront + nback could overflow, while LONG_MAX minus a count
  // that is not negative cannot.
  if (nfront > LONG_MAX - nback) return nullptr;
  atombuf* x = make(nfront + nback);
  if (!x) return nullptr;
  if (nfront && front) std::memcpy(x->atoms, front, size_t(nfront) * sizeof(atom));
  if (nback && back) std::memcpy(x->atoms + nfront, back, size_t(nback) * sizeof(atom));
  // The rule rewrites atoms where they stand, so it runs on the copies in x. Prepend and append
  // flag just the newly given part, which leaves the atoms of the old buffer as they are.
  if (rewrite_front)
    for (long i = 0; i < nfront; ++i) zub::binbuf_symbol_rule(&x->atoms[i]);
  if (rewrite_back)
    for (long i = nfront; i < nfront + nback; ++i) zub::binbuf_symbol_rule(&x->atoms[i]);
  return x;
}

// Takes over `made` and frees the old block. This has to come after joined() has finished, because
// prepend and append read the old block's atoms as a source.
void atombuf_put_in_place(atombuf** x, atombuf* made) {
  if (!made) return;  // without memory the old buffer stays
  if (*x) sysmem_freeptr(*x);
  *x = made;
}

}  // namespace

atombuf* atombuf_new(long argc, const atom* argv) {
  atombuf* x = make(argc);
  // The copy goes by x->count and not argc, since make has turned a negative argc into 0.
  if (x && argv && x->count > 0) std::memcpy(x->atoms, argv, size_t(x->count) * sizeof(atom));
  return x;
}

void atombuf_free(atombuf* x) {
  if (x) sysmem_freeptr(x);
}

long atombuf_count(atombuf* x) {
  return x ? x->count : 0;
}

atombuf* atombuf_frombinbuf(binbuf* b, long p1, long p2, long n) {
  // The cursors have already passed n atoms, so the rest is the total less n: with 10 atoms and n
  // 4, room is made for 6. p1 and p2 are parameters by value, so the caller's cursors do not move.
  long want = b ? long(binbuf_countatoms(b)) - n : 0;
  if (want < 0) want = 0;
  atombuf* x = make(want);
  if (!x) return nullptr;
  long got = 0;
  while (got < want && binbuf_getatom(b, &p1, &p2, &x->atoms[got]) == 0) ++got;
  // If reading stops early the count drops to the atoms really read, while the block keeps its
  // size.
  x->count = int32_t(got);
  return x;
}

// ---------------------------------------------------------------------------------------------
// Text

void atombuf_text_flags(atombuf** x, char** text, long length, long flags) {
  if (!x) return;
  // The old buffer goes before anything is read. Unlike replace, prepend and append, this function
  // does not fall back on it: if no new buffer can be made, *x is null.
  if (*x) sysmem_freeptr(*x);
  *x = nullptr;
  char* p = text ? *text : nullptr;
  // A null text or a negative length is read as a text of length 0.
  if (!p || length < 0) length = 0;
  // The lexer takes the length and its position as 32-bit numbers, so a longer text is cut here.
  if (length > INT32_MAX) length = INT32_MAX;

  // A box's text is a handful of atoms: they are gathered on the stack, and only a longer text
  // moves to blocks of kTextBlock atoms. Every block of the text is kept: long box text loses
  // nothing.
  atom local[kTextLocal];
  atom* atoms = local;
  long n = 0, room = kTextLocal;
  // Without a token buffer nothing is read, and *x becomes a buffer of 0 atoms.
  if (char* token = text_token()) {
    int32_t pos = 0;
    // The room left is filled in one call; a full room is grown and the reading goes on from
    // where it stopped.
    while (true) {
      // p and pos carry the lexer's place from one call to the next. A text of 100 atoms gives 64
      // in the first call and the other 36 after the array has grown.
      n += zub::readatoms_flags(token, &p, &pos, int32_t(length), atoms + n, int32_t(room - n),
                                int32_t(flags));
      // Room left over means the text has ended. A text of exactly 64 atoms fills the room, so it
      // takes one growth and one more call to find that out.
      if (n < room) break;
      const size_t bytes = size_t(room + kTextBlock) * sizeof(atom);
      atom* grown = nullptr;
      if (atoms == local) {
        // The first growth cannot be a resize, because `local` lies on the stack: a heap block is
        // made and the atoms are copied over.
        grown = static_cast<atom*>(sysmem_newptr(bytes));
        if (grown) std::memcpy(grown, local, size_t(n) * sizeof(atom));
      } else {
        grown = static_cast<atom*>(sysmem_resizeptr(atoms, bytes));
      }
      // Without memory for more room the reading stops, and the buffer is made from the atoms
      // gathered so far.
      if (!grown) break;
      atoms = grown;
      room += kTextBlock;
    }
  }
  *x = atombuf_new(n, atoms);
  if (atoms != local) sysmem_freeptr(atoms);
}

void atombuf_text(atombuf** x, char** text, long length) {
  atombuf_text_flags(x, text, length, 0);
}

long atombuf_totext_flags(atombuf* x, char** h, long* length, long flags) {
  if (!h || !length) return 1;
  *length = 0;
  // The handle is unlocked for the resize and its former state is put back at the end, on failure
  // too. *h is read only after the resize, which may move the block.
  const uint8_t was = sysmem_lockhandle(h, 0);
  long result = 0;
  std::string out;
  // The text is built in full first, so that the handle can be resized once to its exact length.
  // Running out of memory while the string grows becomes result 1 instead of an exception leaving
  // the function.
  try {
    if (x && x->count > 0) {
      zub::AtomPrinter printer(out, int32_t(flags));
      printer.put(x->atoms, size_t(x->count));
    }
    if (sysmem_resizehandle(h, intptr_t(out.size())) != 0) {
      result = 1;
    } else {
      if (!out.empty()) std::memcpy(*h, out.data(), out.size());
      *length = long(out.size());
    }
  } catch (const std::bad_alloc&) {
    result = 1;
  }
  if (result) {
    sysmem_resizehandle(h, 1);
    *length = 0;
  }
  if (was) sysmem_lockhandle(h, 1);
  return result;
}

long atombuf_totext(atombuf* x, char** h, long* length) {
  return atombuf_totext_flags(x, h, length, 0);
}

// ---------------------------------------------------------------------------------------------
// Evaluation

void* atombuf_eval(atombuf* x, long argc, atom* argv, void* receiver) {
  if (!x || x->count <= 0) return nullptr;
  atom args[kEvalArgs + 1];
  long c = 0;
  if (argc > 0 && argv) {
    // With 25 arguments n is 19 and c is 20; with 2 arguments c is 3. Without any, c stays 0 and
    // the contents of args are never set.
    const long n = argc < kEvalArgs ? argc : kEvalArgs;
    atom_setlong(&args[0], 0);
    std::memcpy(args + 1, argv, size_t(n) * sizeof(atom));
    c = n + 1;
  }
  // A message may replace or free the buffer being evaluated (a box whose text is set while
  // it runs): evaluate a copy, on the stack when it is short.
  if (x->count <= kEvalLocal) {
    atom local[kEvalLocal];
    const long count = x->count;
    std::memcpy(local, x->atoms, size_t(count) * sizeof(atom));
    return aeval(count, local, c, args, receiver);
  }
  // A longer buffer is copied to the heap. x is not read again after this line, since the
  // evaluation may have freed it.
  atombuf* copy = atombuf_new(x->count, x->atoms);
  if (!copy) return nullptr;
  void* result = aeval(copy->count, copy->atoms, c, args, receiver);
  atombuf_free(copy);
  return result;
}

// ---------------------------------------------------------------------------------------------
// Editing and reading

void atombuf_set(atombuf* x, long first, long n) {
  if (!x) return;
  if (first == 0 && n == 0) n = x->count;
  if (first < 0 || first >= x->count || n <= 0) return;
  // Comparing n with the atoms left avoids overflow in first + n. With 10 atoms and first 7, an n
  // of 5 is more than the 3 left and gives end 10, while an n of 2 gives 9.
  const long end = n > x->count - first ? x->count : first + n;
  for (long i = first; i < end; ++i) zub::binbuf_symbol_rule(&x->atoms[i]);
}

// A null argv counts as an empty list, so *x becomes a buffer of 0 atoms and not null.
void atombuf_replace(atombuf** x, symbol*, long argc, atom* argv) {
  if (!x) return;
  atombuf_put_in_place(x, joined(argv, argv ? argc : 0, true, nullptr, 0, false));
}

// *x may be null and then counts as empty. argv may point into the old buffer, which is freed only
// after joined() has copied both parts.
void atombuf_prepend(atombuf** x, symbol*, long argc, atom* argv) {
  if (!x) return;
  const atombuf* old = *x;
  atombuf_put_in_place(x, joined(argv, argv ? argc : 0, true, old ? old->atoms : nullptr,
                         old ? old->count : 0, false));
}

void atombuf_append(atombuf** x, symbol*, long argc, atom* argv) {
  if (!x) return;
  const atombuf* old = *x;
  atombuf_put_in_place(x, joined(old ? old->atoms : nullptr, old ? old->count : 0, false, argv,
                         argv ? argc : 0, true));
}

// Start with *index 0 and call until the answer is 1. At the end neither the index nor `out` is
// written.
long atombuf_next(atombuf* x, long* index, atom* out) {
  if (!x || !index || !out || *index < 0 || *index >= x->count) return 1;
  *out = x->atoms[(*index)++];
  return 0;
}

long atombuf_firstatom(atombuf* x, atom* out) {
  if (!x || !out || x->count < 1) return 1;
  *out = x->atoms[0];
  return 0;
}

// The index comes back as given even when nothing was replaced, so the answer does not tell
// whether the atom was stored.
long atombuf_subst(atombuf* x, const atom* a, long index) {
  if (x && a && index >= 0 && index < x->count) x->atoms[index] = *a;
  return index;
}

long atombuf_misc(atombuf* x) {
  if (!x || x->count < 1) return 0;
  // The two bits are independent: a buffer that starts with the symbol p and has a comma further
  // on gives 3.
  long bits = 0;
  const atom& first = x->atoms[0];
  // Looked up once, on the first call. The comparison below is by address and relies on gensym
  // giving one symbol for one name.
  static symbol* const patcher = gensym("patcher");
  static symbol* const p = gensym("p");
  if (first.type == ATYPE_SYMBOL && (first.value.w_sym == patcher || first.value.w_sym == p))
    bits |= 1;
  for (long i = 0; i < x->count; ++i) {
    if (x->atoms[i].type == ATYPE_SEMICOLON || x->atoms[i].type == ATYPE_COMMA) {
      bits |= 2;
      break;
    }
  }
  return bits;
}

// ---------------------------------------------------------------------------------------------
// Argument references

long atom_replacearg(atom* a, long argc, const atom* argv, char marker, long keep,
                     long keepstring) {
  if (!a) return 0;
  if (!argv || argc < 0) argc = 0;
  _string* str = nullptr;
  if (const char* text = text_of(a, &str)) {
    // A reference in text has exactly one digit: "#12" is element 1 followed by the text "2". A
    // marker further inside the text does not count.
    if (text[0] != marker || !is_digit(text[1])) return 0;
    const long d = text[1] - '0';
    if (text[2]) {
      const std::string made = replaced_text(d, argc, argv, keep, text + 2);
      if (str) {
        // The new text goes into a new string object and the old one is not edited, so with
        // `keepstring` its other holders see no change.
        _string* fresh = string_new(made.c_str());
        if (!fresh) return 0;  // without memory the reference stays as it is
        atom_setobj(a, fresh);
      } else {
        atom_setsym(a, gensym(made.c_str()));
      }
    } else {
      replaced_atom(a, d, argc, argv, keep);
    }
    // Freed last, because `text` points into this string and is read until the replacement has
    // been made.
    if (str && !keepstring) object_free(str);
    return 1;
  }
  // Dollar atoms and dollar symbols hold no marker character of their own, so they match only when
  // the caller asks for '$'.
  if (marker != '$') return 0;
  if (a->type == ATYPE_DOLLSYM && a->value.w_sym && a->value.w_sym->name &&
      is_digit(a->value.w_sym->name[0])) {
    // The name is stored without its '$', so its first character is the digit. The result is a
    // symbol even when no text follows the digit, unlike a bare text reference, which takes the
    // argument's type.
    const char* name = a->value.w_sym->name;
    atom_setsym(a, gensym(replaced_text(name[0] - '0', argc, argv, keep, name + 1).c_str()));
    return 1;
  }
  if (a->type == ATYPE_DOLLAR) {
    // This number is not limited to one digit: a dollar atom of 12 reaches element 12. A negative
    // one has no element and goes straight to the kept text or 0.
    const long n = a->value.w_long;
    if (n >= 0)
      replaced_atom(a, n, argc, argv, keep);
    else if (keep)
      atom_setsym(a, gensym(kept_reference(n).c_str()));
    else
      atom_setlong(a, 0);
    return 1;
  }
  return 0;
}

// Repeats the tests of atom_replacearg without touching the atom, so a change to the conditions in
// one is needed in the other.
bool zub::atom_refersarg(const atom* a, char marker) {
  if (!a) return false;
  _string* str = nullptr;
  if (const char* text = text_of(a, &str)) return text[0] == marker && is_digit(text[1]);
  if (marker != '$') return false;
  if (a->type == ATYPE_DOLLSYM)
    return a->value.w_sym && a->value.w_sym->name && is_digit(a->value.w_sym->name[0]);
  return a->type == ATYPE_DOLLAR;
}

// Works in place and passes `keepstring` 0: a string object whose text is replaced is freed, so
// nothing else may still be using it.
long atombuf_replaceargs(atombuf* x, long argc, const atom* argv, char marker, long keep) {
  if (!x) return 0;
  long changed = 0;
  for (long i = 0; i < x->count; ++i)
    if (atom_replacearg(&x->atoms[i], argc, argv, marker, keep, 0)) changed = 1;
  return changed;
}

// With three arguments #0 to #2 are filled in, and a bare #3 becomes the long 0.
long atombuf_replacepoundargs(atombuf* x, long argc, const atom* argv) {
  return atombuf_replaceargs(x, argc, argv, '#', 0);
}

// ---------------------------------------------------------------------------------------------
// Save form and tables

long atombuf_save(atombuf* x, atom* out, long max) {
  if (!x || !out || max <= 0) return 0;
  const long n = x->count < max ? x->count : max;
  // One scratch buffer serves the whole loop. Each escaped text is turned into a symbol before the
  // next atom overwrites it.
  std::string escaped(ATOMTEXT_TOKEN_SIZE, '\0');
  for (long i = 0; i < n; ++i) {
    const atom& a = x->atoms[i];
    switch (a.type) {
      case ATYPE_LONG:
      case ATYPE_FLOAT:
        out[i] = a;
        break;
      case ATYPE_SYMBOL:
        // The answer of slash decides: when it is not 0 the scratch text is used, otherwise the
        // atom is copied as it is.
        if (a.value.w_sym && a.value.w_sym->name && slash(escaped.data(), a.value.w_sym->name))
          atom_setsym(&out[i], gensym(escaped.c_str()));
        else
          out[i] = a;
        break;
      case ATYPE_SEMICOLON:
        atom_setsym(&out[i], gensym(";"));
        break;
      case ATYPE_COMMA:
        atom_setsym(&out[i], gensym(","));
        break;
      case ATYPE_DOLLAR: {
        char text[32];
        std::snprintf(text, sizeof text, "$%" PRId32, a.value.w_long);
        atom_setsym(&out[i], gensym(text));
        break;
      }
      case ATYPE_DOLLSYM: {
        const char* name = a.value.w_sym && a.value.w_sym->name ? a.value.w_sym->name : "";
        // The stored name lacks its sign, so it is put back: 1foo is saved as $1foo. It is added
        // after the escaping, so slash never sees it.
        std::string text = "$";
        text += slash(escaped.data(), name) ? escaped.c_str() : name;
        atom_setsym(&out[i], gensym(text.c_str()));
        break;
      }
      default:
        break;
    }
  }
  return n;
}

long atombuf_gethandle(long argc, const atom* argv, char*** h, long* n, symbol* s) {
  if (argc <= 0 || !argv || argv[0].type != ATYPE_SYMBOL || argv[0].value.w_sym != s) return 1;
  // Counting stops at the first atom that is not a long. After the symbol, the atoms 1 2 foo 3
  // give a table of two entries and a warning.
  long k = 0;
  while (1 + k < argc && argv[1 + k].type == ATYPE_LONG) ++k;
  if (1 + k < argc) warn("extra baggage after %s", s && s->name ? s->name : "");
  char** made = sysmem_newhandle(intptr_t(k) * intptr_t(sizeof(int32_t)));
  if (!made) return -1;
  for (long i = 0; i < k; ++i)
    std::memcpy(*made + i * long(sizeof(int32_t)), &argv[1 + i].value.w_long, sizeof(int32_t));
  // The handle belongs to the caller from here on. With a null `h` it is freed again, and the call
  // serves to check the symbol and count the longs.
  if (h)
    *h = made;
  else
    sysmem_freehandle(made);
  if (n) *n = k;
  return 0;
}

// ---------------------------------------------------------------------------------------------
// Atom lists

zub_err copyatoms(long n, const atom* src, long* count, atom** atoms) {
  if (!count || !atoms) return ERR_GENERIC;
  if (n < 0) n = 0;
  if (*count && *atoms) {
    // The caller's array bounds the copy: 5 atoms for a room of 3 store 3, set *count to 3 and
    // still answer ERR_NONE.
    const long k = n < *count ? n : *count;
    if (k > 0 && src) std::memcpy(*atoms, src, size_t(k) * sizeof(atom));
    *count = k;
    return ERR_NONE;
  }
  // An empty list also gets a block, so success gives a pointer that is not null and has to be
  // freed.
  auto* made = static_cast<atom*>(sysmem_newptr(size_t(n < 1 ? 1 : n) * sizeof(atom)));
  if (!made) {
    *count = 0;
    return ERR_GENERIC;
  }
  if (n > 0 && src) std::memcpy(made, src, size_t(n) * sizeof(atom));
  *atoms = made;
  *count = n;
  return ERR_NONE;
}

zub_err cloneatoms(long n, const atom* src, long* count, atom** atoms) {
  zub_err err = copyatoms(n, src, count, atoms);
  if (err != ERR_NONE) return err;
  for (long i = 0; i < *count; ++i) {
    atom& a = (*atoms)[i];
    if (a.type != ATYPE_OBJECT || !a.value.w_obj) continue;
    // An object that cannot be cloned stays in the list as the shared original. The console says
    // so and the call still answers ERR_NONE, so the list may mix clones with objects that others
    // hold.
    if (void* clone = object_clone(a.value.w_obj)) {
      a.value.w_obj = static_cast<object*>(clone);
    } else {
      symbol* cls = object_classname(a.value.w_obj);
      cpost("cloneatoms: non-clonable object; class is %s", cls && cls->name ? cls->name : "");
    }
  }
  return ERR_NONE;
}

// When the caller's room is used *count keeps its full size, whereas atom_alloc_array sets it to
// n.
zub_err atom_alloc(long* count, atom** atoms, char* allocated) {
  if (!count || !atoms) return ERR_GENERIC;
  if (*count && *atoms) {
    // The caller's room holds at least one atom: it is used as it is.
    if (allocated) *allocated = 0;
    return ERR_NONE;
  }
  return atom_alloc_array(1, count, atoms, allocated);
}

zub_err atom_alloc_array(long n, long* count, atom** atoms, char* allocated) {
  if (!count || !atoms) return ERR_GENERIC;
  if (*count && *atoms) {
    // Cleared before the size test, so a caller who frees by this flag leaves its own array alone
    // after a failure as well.
    if (allocated) *allocated = 0;
    if (*count < n) return ERR_GENERIC;
    *count = n;
    return ERR_NONE;
  }
  *count = 0;
  // An n below 1 still gives one atom, and *count then becomes 1.
  const long room = n < 1 ? 1 : n;
  auto* made = static_cast<atom*>(sysmem_newptrclear(size_t(room) * sizeof(atom)));
  if (!made) return ERR_OUT_OF_MEMORY;
  *atoms = made;
  *count = room;
  if (allocated) *allocated = 1;
  return ERR_NONE;
}

namespace {

// The long 3 equals 3.0005 but not 3.01, and not 2.9999 either, which truncates to 2. The work is
// done in double, which holds each 32-bit integer and each float exactly.
bool long_equals_float(int32_t l, float f) {
  if (!std::isfinite(f)) return false;
  const double whole = std::trunc(double(f));
  if (whole != double(l)) return false;
  return std::fabs(double(f) - whole) < 0.001;
}

}  // namespace

long atom_equal(const atom* a, const atom* b) {
  if (!a || !b) return 0;
  if (a->type == ATYPE_LONG && b->type == ATYPE_LONG) return a->value.w_long == b->value.w_long;
  if (a->type == ATYPE_LONG && b->type == ATYPE_FLOAT)
    return long_equals_float(a->value.w_long, b->value.w_float);
  if (a->type == ATYPE_FLOAT && b->type == ATYPE_LONG)
    return long_equals_float(b->value.w_long, a->value.w_float);
  // Two floats get no tolerance: NaN does not equal itself, and 0.0 equals -0.0.
  if (a->type == ATYPE_FLOAT && b->type == ATYPE_FLOAT) return a->value.w_float == b->value.w_float;
  if (a->type == ATYPE_SYMBOL && b->type == ATYPE_SYMBOL) return a->value.w_sym == b->value.w_sym;
  return 0;
}

// Symbols give 0 here without being read as numbers, unlike in atom_getlong.
int32_t atom_toint(const atom* a) {
  if (!a) return 0;
  if (a->type == ATYPE_LONG) return a->value.w_long;
  if (a->type == ATYPE_FLOAT) {
    const float f = a->value.w_float;
    // Values outside the 32-bit range (and NaN) have no integer: they give the nearest end.
    if (std::isnan(f)) return 0;
    // The bounds are powers of two, which a float holds exactly; INT32_MAX itself would round up
    // to 2147483648. They must be tested before the cast, which is undefined for a value out of
    // range.
    if (f >= 2147483648.0f) return INT32_MAX;
    if (f <= -2147483648.0f) return INT32_MIN;
    return int32_t(f);
  }
  return 0;
}

double atom_tofloat(const atom* a) {
  if (!a) return 0.0;
  if (a->type == ATYPE_FLOAT) return double(a->value.w_float);
  if (a->type == ATYPE_LONG) return double(a->value.w_long);
  return 0.0;
}
