/*
 * Builds atom arrays from text, message buffers, attribute and object values and printf-like
 * argument lists, reads such arrays back into C variables, and hands them to method calls,
 * attribute setters and creators. A maker fills the caller's array when both its count and its
 * pointer are set; otherwise it makes a heap block that the caller must free. The convenience
 * functions keep that block in a MadeAtoms, whose destructor frees it after the typed call has
 * returned. Scratch space comes from a small pool of areas per thread, so nested calls do not
 * overwrite each other's atoms.
 */
#include "kernel/runtime/atomformat.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <optional>

#include "kernel/runtime/atom.h"
#include "kernel/runtime/atomtext.h"
#include "kernel/runtime/attr.h"
#include "kernel/runtime/binbuf.h"
#include "kernel/runtime/dispatch.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/symbol.h"
#include "kernel/system/post.h"
#include "kernel/system/sysmem.h"

namespace zub {

namespace {

// Per-thread own areas. A handful covers the nesting that happens in practice (a sender whose
// method sends again, a format letter whose value getter builds atoms itself); deeper nesting
// gets areas made for the one use.
constexpr int kPoolSlots = 4;

// Areas are made on first use and kept until the thread ends. `busy` marks those held by a living
// AtomArea.
struct AreaPool {
  atom* areas[kPoolSlots] = {};
  bool busy[kPoolSlots] = {};
  ~AreaPool() {
    for (atom* a : areas) delete[] a;
  }
};

// Being per thread, the pool needs no lock. In return an AtomArea has to be destroyed on the
// thread that made it, because its destructor clears the flag in the current thread's pool.
thread_local AreaPool t_pool;

}  // namespace

AtomArea::AtomArea() {
  AreaPool& pool = t_pool;
  for (int i = 0; i < kPoolSlots; ++i) {
    if (pool.busy[i]) continue;
    if (!pool.areas[i]) pool.areas[i] = new (std::nothrow) atom[kSize];
    // When a slot's area cannot be had, the search ends and one allocation outside the pool is
    // tried.
    if (!pool.areas[i]) break;
    pool.busy[i] = true;
    slot_ = i;
    atoms_ = pool.areas[i];
    return;
  }
  // Also reached by the fifth area alive at once on a thread. slot_ is not set on this path, and
  // atoms_ may be null, so users have to test data().
  atoms_ = new (std::nothrow) atom[kSize];
}

// A pool area is only marked free and keeps its memory and old atoms, so the next holder must not
// count on its contents. A negative slot_ marks an array of this object's own.
AtomArea::~AtomArea() {
  if (slot_ >= 0)
    t_pool.busy[slot_] = false;
  else
    delete[] atoms_;
}

// Up to AtomArea::kSize atoms come from an area, and a larger count gets a heap block.
// `allocated_` is set for the heap block alone, and in both cases the pointer may end up null.
CallAtoms::CallAtoms(long n) {
  if (n <= AtomArea::kSize) {
    area_.emplace();
    atoms_ = area_->data();
  } else {
    atoms_ = static_cast<atom*>(sysmem_newptr(size_t(n) * sizeof(atom)));
    allocated_ = atoms_ != nullptr;
  }
}

CallAtoms::~CallAtoms() {
  // An area needs nothing here: the destructor of area_ gives it back.
  if (allocated_) sysmem_freeptr(atoms_);
}

// Makers report "no atoms" by a count of 0, so av counts as an owned block only together with a
// count. Only memory from sysmem may be put here.
MadeAtoms::~MadeAtoms() {
  if (ac && av) sysmem_freeptr(av);
}

}  // namespace zub

namespace {

using zub::AtomArea;
using zub::float_atom;
using zub::long_atom;
using zub::obj_atom;
using zub::sym_atom;

// Whether a maker fills the caller's array: both the count and the pointer are set.
inline bool callers_array(const long* ac, atom* const* av) {
  // A caller who wants a new block has to clear the count or the pointer first: leftover values
  // would be taken as an array with that much room. A negative count passes this test too, and the
  // makers treat it as no room.
  return *ac != 0 && *av;
}

// A null name becomes the symbol <NULL>, so the letters 'z' and 'Z' still add an atom for it and
// later atoms keep their places.
inline symbol* name_or_null(const char* s) {
  return gensym(s ? s : "<NULL>");
}

// Reads atoms of the text into `out` (room `room`), or only counts them with a null `out`.
long lex(const char* text, int32_t length, char* token, atom* out, long room) {
  char* cursor = const_cast<char*>(text);
  int32_t pos = 0;
  long n = 0;
  atom a;
  // The room is tested first, so no atom is read from the text that could not be stored or
  // counted.
  while (n < room && readatom(token, &cursor, &pos, length, &a)) {
    if (out) out[n] = a;
    ++n;
  }
  return n;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Makers

zub_err atom_setparse(long* ac, atom** av, const char* parsestr) {
  if (!ac || !av) return ERR_INVALID_PTR;
  const bool callers = callers_array(ac, av);
  size_t len = parsestr ? std::strlen(parsestr) : 0;
  // An empty text or a negative room ends here with a count of 0, and *av is left as it was.
  if (len == 0 || (callers && *ac < 0)) {
    *ac = 0;
    return ERR_NONE;
  }
  if (len > size_t(INT32_MAX)) len = size_t(INT32_MAX);  // the lexer counts in 32 bits
  // The token buffer belongs to this call, so calls nested on one thread do not share it.
  std::unique_ptr<char[]> token(new (std::nothrow) char[ATOMTEXT_TOKEN_SIZE]);
  if (!token) {
    *ac = 0;
    return ERR_OUT_OF_MEMORY;
  }
  if (callers) {
    *ac = lex(parsestr, int32_t(len), token.get(), *av, *ac);
    return ERR_NONE;
  }
  // The first pass only counts, so the block can have its exact size; the same text is then lexed
  // again into it. Atoms beyond zub::kMaxParsedAtoms are left out.
  const long n = lex(parsestr, int32_t(len), token.get(), nullptr, zub::kMaxParsedAtoms);
  if (n == 0) {
    *ac = 0;
    *av = nullptr;
    return ERR_NONE;
  }
  auto* block = static_cast<atom*>(sysmem_newptr(size_t(n) * sizeof(atom)));
  if (!block) {
    *ac = 0;
    *av = nullptr;
    return ERR_OUT_OF_MEMORY;
  }
  *ac = lex(parsestr, int32_t(len), token.get(), block, n);
  *av = block;
  return ERR_NONE;
}

zub_err atom_setbinbuf(long* ac, atom** av, binbuf* buf) {
  if (!ac || !av) return ERR_INVALID_PTR;
  const bool callers = callers_array(ac, av);
  long n = binbuf_countatoms(buf);
  if (callers) n = std::min(n, std::max(*ac, 0L));  // never past the caller's room
  if (n <= 0) {
    *ac = 0;
    return ERR_NONE;
  }
  // From here one loop fills either array. *av is written only for a new block.
  atom* out = callers ? *av : static_cast<atom*>(sysmem_newptr(size_t(n) * sizeof(atom)));
  if (!out) {
    *ac = 0;
    return ERR_GENERIC;
  }
  // Both cursors start at the beginning of the message buffer. *ac becomes the number of atoms
  // really read, which may be below n.
  long p1 = 0, p2 = 0, i = 0;
  while (i < n && binbuf_getatom(buf, &p1, &p2, &out[i]) == 0) ++i;
  *ac = i;
  if (!callers) *av = out;
  return ERR_NONE;
}

zub_err atom_setattrval(long* ac, atom** av, symbol* attrname, void* obj) {
  return object_attr_getvalueof(obj, attrname, ac, av);
}

zub_err atom_setobjval(long* ac, atom** av, void* obj) {
  return object_getvalueof(obj, ac, av);
}

namespace {

// Where atom_setformat_va puts its atoms.
struct Sink {
  atom* dst;
  long room;
  long n = 0;
  bool full() const { return n >= room; }
  long left() const { return room - n; }
  void add(const atom& a) {
    // An atom that does not fit is dropped without a report, so the format letters can add without
    // testing the room, and n never passes it.
    if (n < room) dst[n++] = a;
  }
};

// A count read from the arguments. Counts travel as longs; an int passed in its place keeps
// its low 32 bits, which is all a count of atoms ever needs.
inline long count_of(long raw) {
  // Where long has 64 bits, a raw value of 4294967299 gives 3, and 4294967295 becomes -1 and then
  // 0.
  const long n = long(int32_t(raw));
  return n < 0 ? 0 : n;
}

// Gathers the atoms of a maker in the second work area, then adds what the room allows.
template <typename F>
void gather(Sink& out, std::optional<AtomArea>& area, F maker) {
  // The area is made for the first letter that needs it and used again by later ones, which works
  // because each call copies its atoms out before it returns.
  if (!area) area.emplace();
  atom* const work = area->data();
  if (!work) return;
  // n and got present the work area as a caller's array, so a maker fills it instead of allocating
  // a block.
  long n = AtomArea::kSize;
  atom* got = work;
  const zub_err r = maker(&n, &got);
  if (r == ERR_NONE && got && n > 0) {
    // A value getter may hand back a block of its own instead of filling the area.
    const long take = std::min(n, got == work ? AtomArea::kSize : n);
    for (long i = 0; i < take && !out.full(); ++i) out.add(got[i]);
  }
  // A block handed back in place of the area is freed here, also when the maker reported an error
  // or gave no atoms.
  if (got && got != work) sysmem_freeptr(got);
}

template <typename T, typename Make>
void add_array(Sink& out, long n, const T* values, Make make) {
  // A null array adds nothing, whatever count came with it. The loop ends when the room is full,
  // so the rest of the array is not read.
  if (!values) return;
  for (long i = 0; i < n && !out.full(); ++i) out.add(make(values[i]));
}

}  // namespace

// Walks the letters of fmt and takes each one's arguments from `args` in order. "ls" with 5 and a
// symbol gives two atoms; a space between the letters takes no argument. Once the room is full the
// loop stops and the remaining arguments are not read, yet the answer is still ERR_NONE.
zub_err atom_setformat_va(long* ac, atom** av, const char* fmt, va_list args) {
  if (!ac || !av) return ERR_INVALID_PTR;
  const bool callers = callers_array(ac, av);
  if (callers && *ac < 0) {
    *ac = 0;
    return ERR_NONE;
  }
  // Without a caller's array the atoms are first gathered here. The area stays taken until the
  // function returns, so `second` and the value getters get different ones.
  std::optional<AtomArea> work;
  if (!callers) {
    work.emplace();
    if (!work->data()) {
      *ac = 0;
      return ERR_OUT_OF_MEMORY;
    }
  }
  Sink out{callers ? *av : work->data(), callers ? *ac : AtomArea::kSize};
  std::optional<AtomArea> second;  // for the letters that gather first
  atom a;
  for (const char* f = fmt ? fmt : ""; *f && !out.full(); ++f) {
    switch (*f) {
      case 'c':
        // A char reaches a variadic function as an int. Only the low 8 bits are kept: 300 gives 44
        // and -1 gives 255.
        out.add(long_atom(uint8_t(va_arg(args, int))));
        break;
      case 'l':
      case 'x':
        // The argument is read as a long, so callers should pass one; its low 32 bits are kept.
        out.add(long_atom(int32_t(va_arg(args, long))));
        break;
      case 'f':
      case 'd':
        // A float argument is promoted to double by the call, so both letters read the same type.
        atom_setfloat(&a, va_arg(args, double));
        out.add(a);
        break;
      case 's':
        atom_setsym(&a, va_arg(args, symbol*));
        out.add(a);
        break;
      case 'o':
        atom_setobj(&a, va_arg(args, void*));
        out.add(a);
        break;
      case 'z':
        atom_setsym(&a, name_or_null(va_arg(args, const char*)));
        out.add(a);
        break;
      case 'a': {
        const atom* p = va_arg(args, const atom*);
        // A null pointer adds the long 0 instead of nothing, which keeps the places of the atoms
        // after it.
        out.add(p ? *p : long_atom(0));
        break;
      }
      case 'b': {
        auto* buf = va_arg(args, binbuf*);
        gather(out, second, [&](long* n, atom** g) { return atom_setbinbuf(n, g, buf); });
        break;
      }
      case 'p': {
        const char* text = va_arg(args, const char*);
        gather(out, second, [&](long* n, atom** g) { return atom_setparse(n, g, text); });
        break;
      }
      case 'v': {
        void* obj = va_arg(args, void*);
        gather(out, second, [&](long* n, atom** g) { return atom_setobjval(n, g, obj); });
        break;
      }
      case '@': {
        // This letter takes two arguments, the attribute's name and then the object.
        auto* name = va_arg(args, symbol*);
        void* obj = va_arg(args, void*);
        gather(out, second, [&](long* n, atom** g) { return atom_setattrval(n, g, name, obj); });
        break;
      }
      case 'X': {
        // The count is read in a statement of its own. Two va_arg in one argument list would run
        // in an unspecified order and could swap count and pointer; the other array letters do the
        // same.
        const long n = count_of(va_arg(args, long));
        add_array(out, n, va_arg(args, const int32_t*), [](int32_t v) { return long_atom(v); });
        break;
      }
      case 'Z': {
        const long n = count_of(va_arg(args, long));
        const char* const* names = va_arg(args, const char* const*);
        // Not done with add_array, because a null array here still adds n <NULL> symbols instead
        // of nothing.
        for (long i = 0; i < n && !out.full(); ++i) {
          atom_setsym(&a, name_or_null(names ? names[i] : nullptr));
          out.add(a);
        }
        break;
      }
      case 'A': {
        const long n = count_of(va_arg(args, long));
        add_array(out, n, va_arg(args, const atom*), [](const atom& v) { return v; });
        break;
      }
      case 'C': {
        const long n = count_of(va_arg(args, long));
        add_array(out, n, va_arg(args, const uint8_t*), [](uint8_t v) { return long_atom(v); });
        break;
      }
      case 'D': {
        const long n = count_of(va_arg(args, long));
        add_array(out, n, va_arg(args, const double*), [](double v) { return float_atom(v); });
        break;
      }
      case 'F': {
        const long n = count_of(va_arg(args, long));
        add_array(out, n, va_arg(args, const float*), [](float v) { return float_atom(v); });
        break;
      }
      case 'L': {
        post("atom_setformat: warning! 'L' is ambiguous!");
        const long n = count_of(va_arg(args, long));
        // The elements are native longs, which have 64 bits on some platforms; the low 32 bits of
        // each are kept. 'X' reads 32-bit elements.
        add_array(out, n, va_arg(args, const long*), [](long v) { return long_atom(int32_t(v)); });
        break;
      }
      case 'O': {
        const long n = count_of(va_arg(args, long));
        add_array(out, n, va_arg(args, void* const*), [](void* v) { return obj_atom(v); });
        break;
      }
      case 'S': {
        const long n = count_of(va_arg(args, long));
        add_array(out, n, va_arg(args, symbol* const*), [](symbol* v) { return sym_atom(v); });
        break;
      }
      default:
        break;  // not a letter: passed over
    }
  }
  *ac = out.n;
  // The gathered atoms move to a block of their exact size, since the work area is given back on
  // return. With no atoms *av is left as it was and *ac is 0.
  if (!callers && out.n > 0) {
    auto* block = static_cast<atom*>(sysmem_newptr(size_t(out.n) * sizeof(atom)));
    if (!block) {
      *ac = 0;
      return ERR_OUT_OF_MEMORY;
    }
    std::memcpy(block, out.dst, size_t(out.n) * sizeof(atom));
    *av = block;
  }
  return ERR_NONE;
}

zub_err atom_setformat(long* ac, atom** av, const char* fmt, ...) {
  va_list args;
  va_start(args, fmt);
  const zub_err r = atom_setformat_va(ac, av, fmt, args);
  va_end(args);
  return r;
}

namespace {

// Stores up to n values read from the atoms at `from`; answers how many atoms it used.
template <typename T, typename Read>
long read_array(const atom* from, long remain, long n, T* values, Read read) {
  // With n 5 and 3 atoms remaining, 3 are used and the last two values are not written. The atoms
  // count as used even when `values` is null, so a null pointer skips them.
  const long used = std::min(std::max(n, 0L), remain);
  if (values)
    for (long i = 0; i < used; ++i) values[i] = read(&from[i]);
  return used;
}

// Gives 'z' and 'Z' a symbol whose name they can read when the atom yields a null one.
inline symbol* sym_or_empty(const atom* a) {
  symbol* s = atom_getsym(a);
  return s ? s : gensym("");
}

}  // namespace

zub_err atom_getformat_va(long ac, atom* av, const char* fmt, va_list args) {
  // Nothing to read is not an error, and the variables keep their values, so callers can set
  // defaults beforehand.
  if (ac < 1 || !av || !fmt) return ERR_NONE;
  long i = 0;
  // Ends with the format or with the atoms, whichever comes first. "lll" on two atoms writes two
  // variables and leaves the third as it was.
  for (const char* f = fmt; *f && i < ac; ++f) {
    const atom* at = &av[i];
    const long remain = ac - i;
    switch (*f) {
      case 'c':
        // A null pointer skips the atom: its argument is taken and i still moves on. The
        // single-value letters below work the same way.
        if (auto* p = va_arg(args, uint8_t*)) *p = uint8_t(atom_getlong(at));
        ++i;
        break;
      case 'l':
      case 'x':
        if (auto* p = va_arg(args, int32_t*)) *p = atom_getlong(at);
        ++i;
        break;
      case 'f':
        if (auto* p = va_arg(args, float*)) *p = atom_getfloat(at);
        ++i;
        break;
      case 'd':
        // The value passes through a 32-bit float, so a stored 0.1 comes back as about
        // 0.1000000015.
        if (auto* p = va_arg(args, double*)) *p = double(atom_getfloat(at));
        ++i;
        break;
      case 's':
        if (auto* p = va_arg(args, symbol**)) *p = atom_getsym(at);
        ++i;
        break;
      case 'o':
        if (auto* p = va_arg(args, void**)) *p = atom_getobj(at);
        ++i;
        break;
      case 'z':
        // The pointer is the symbol's own name and not a copy, so the caller must neither free it
        // nor write to it.
        if (auto* p = va_arg(args, const char**)) *p = sym_or_empty(at)->name;
        ++i;
        break;
      case 'a':
        if (auto* p = va_arg(args, atom*)) *p = *at;
        ++i;
        break;
      case 'X': {
        const long n = count_of(va_arg(args, long));
        i += read_array(at, remain, n, va_arg(args, int32_t*), atom_getlong);
        break;
      }
      case 'Z': {
        const long n = count_of(va_arg(args, long));
        i += read_array(at, remain, n, va_arg(args, const char**),
                        [](const atom* x) { return sym_or_empty(x)->name; });
        break;
      }
      case 'A': {
        const long n = count_of(va_arg(args, long));
        i += read_array(at, remain, n, va_arg(args, atom*), [](const atom* x) { return *x; });
        break;
      }
      case 'C': {
        const long n = count_of(va_arg(args, long));
        i += read_array(at, remain, n, va_arg(args, uint8_t*),
                        [](const atom* x) { return uint8_t(atom_getlong(x)); });
        break;
      }
      case 'D': {
        const long n = count_of(va_arg(args, long));
        i += read_array(at, remain, n, va_arg(args, double*),
                        [](const atom* x) { return double(atom_getfloat(x)); });
        break;
      }
      case 'F': {
        const long n = count_of(va_arg(args, long));
        i += read_array(at, remain, n, va_arg(args, float*), atom_getfloat);
        break;
      }
      case 'L': {
        post("atom_getformat: warning! 'L' is ambiguous!");
        const long n = count_of(va_arg(args, long));
        i += read_array(at, remain, n, va_arg(args, long*),
                        [](const atom* x) { return long(atom_getlong(x)); });
        break;
      }
      case 'O': {
        const long n = count_of(va_arg(args, long));
        i += read_array(at, remain, n, va_arg(args, void**), atom_getobj);
        break;
      }
      case 'S': {
        const long n = count_of(va_arg(args, long));
        i += read_array(at, remain, n, va_arg(args, symbol**), atom_getsym);
        break;
      }
      default:
        break;  // not a letter this direction reads: no atom, no argument
    }
  }
  return ERR_NONE;
}

zub_err atom_getformat(long ac, atom* av, const char* fmt, ...) {
  va_list args;
  va_start(args, fmt);
  const zub_err r = atom_getformat_va(ac, av, fmt, args);
  va_end(args);
  return r;
}

// ---------------------------------------------------------------------------------------------
// Array makers and readers

namespace {

// `ac` is the room and `count` the number of values. Too many values answer ERR_GENERIC, but those
// that fit are stored first: 5 values for a room of 3 store 3. A null pointer stores nothing and
// changes nothing in the answer.
template <typename T, typename Make>
zub_err atomformat_set_array(long ac, atom* av, long count, const T* vals, Make make) {
  const zub_err r = count > ac ? ERR_GENERIC : ERR_NONE;
  if (!av || !vals || ac < 1 || count < 1) return r;
  const long n = std::min(ac, count);
  for (long i = 0; i < n; ++i) make(&av[i], vals[i]);
  return r;
}

// Here `count` is the room for values and `ac` the number of atoms. Three atoms with room for 2
// convert 2 and answer ERR_GENERIC; with room for 5 the answer is ERR_NONE and the last two values
// are not written.
template <typename T, typename Read>
zub_err atomformat_get_array(long ac, const atom* av, long count, T* vals, Read read) {
  const zub_err r = count < ac ? ERR_GENERIC : ERR_NONE;
  if (!av || !vals || ac < 1 || count < 1) return r;
  const long n = std::min(ac, count);
  for (long i = 0; i < n; ++i) vals[i] = read(&av[i]);
  return r;
}

}  // namespace

zub_err atom_setchar_array(long ac, atom* av, long count, const uint8_t* vals) {
  return atomformat_set_array(ac, av, count, vals, [](atom* a, uint8_t v) { atom_setlong(a, v); });
}
zub_err atom_setlong_array(long ac, atom* av, long count, const int32_t* vals) {
  return atomformat_set_array(ac, av, count, vals, [](atom* a, int32_t v) { atom_setlong(a, v); });
}
// Keeps the low 32 bits of each value, as an atom holds a 32-bit long.
zub_err atom_setplatformlong_array(long ac, atom* av, long count, const long* vals) {
  return atomformat_set_array(ac, av, count, vals, [](atom* a, long v) { atom_setlong(a, int32_t(v)); });
}
zub_err atom_setfloat_array(long ac, atom* av, long count, const float* vals) {
  return atomformat_set_array(ac, av, count, vals, [](atom* a, float v) { atom_setfloat(a, v); });
}
// Each double is rounded to the nearest 32-bit float on the way in, so reading it back may give a
// slightly different number.
zub_err atom_setdouble_array(long ac, atom* av, long count, const double* vals) {
  return atomformat_set_array(ac, av, count, vals, [](atom* a, double v) { atom_setfloat(a, v); });
}
zub_err atom_setsym_array(long ac, atom* av, long count, symbol* const* vals) {
  return atomformat_set_array(ac, av, count, vals, [](atom* a, symbol* v) { atom_setsym(a, v); });
}
zub_err atom_setobj_array(long ac, atom* av, long count, void* const* vals) {
  return atomformat_set_array(ac, av, count, vals, [](atom* a, void* v) { atom_setobj(a, v); });
}
zub_err atom_setatom_array(long ac, atom* av, long count, const atom* vals) {
  return atomformat_set_array(ac, av, count, vals, [](atom* a, const atom& v) { *a = v; });
}

// Keeps the low 8 bits and does not clip, unlike atom_getcharfix: 300 gives 44 and not 255.
zub_err atom_getchar_array(long ac, const atom* av, long count, uint8_t* vals) {
  return atomformat_get_array(ac, av, count, vals, [](const atom* a) { return uint8_t(atom_getlong(a)); });
}
zub_err atom_getlong_array(long ac, const atom* av, long count, int32_t* vals) {
  return atomformat_get_array(ac, av, count, vals, atom_getlong);
}
zub_err atom_getplatformlong_array(long ac, const atom* av, long count, long* vals) {
  return atomformat_get_array(ac, av, count, vals, [](const atom* a) { return long(atom_getlong(a)); });
}
zub_err atom_getfloat_array(long ac, const atom* av, long count, float* vals) {
  return atomformat_get_array(ac, av, count, vals, atom_getfloat);
}
zub_err atom_getdouble_array(long ac, const atom* av, long count, double* vals) {
  return atomformat_get_array(ac, av, count, vals, [](const atom* a) { return double(atom_getfloat(a)); });
}
zub_err atom_getsym_array(long ac, const atom* av, long count, symbol** vals) {
  return atomformat_get_array(ac, av, count, vals, atom_getsym);
}
zub_err atom_getobj_array(long ac, const atom* av, long count, void** vals) {
  return atomformat_get_array(ac, av, count, vals, atom_getobj);
}
zub_err atom_getatom_array(long ac, const atom* av, long count, atom* vals) {
  return atomformat_get_array(ac, av, count, vals, [](const atom* a) { return *a; });
}

// ---------------------------------------------------------------------------------------------
// Senders

zub_err object_method_parse(void* x, symbol* s, const char* parsestr, atom* rv) {
  // The senders that use a maker share this shape. m lives until object_method_typed has returned,
  // so the receiver can read the atoms during the call but has to copy what it wants to keep. The
  // maker's answer is not looked at: the message is sent with whatever atoms were made, even none.
  zub::MadeAtoms m;
  atom_setparse(&m.ac, &m.av, parsestr);
  return object_method_typed(x, s, m.count(), m.av, rv);
}

zub_err object_method_binbuf(void* x, symbol* s, binbuf* buf, atom* rv) {
  zub::MadeAtoms m;
  atom_setbinbuf(&m.ac, &m.av, buf);
  return object_method_typed(x, s, m.count(), m.av, rv);
}

zub_err object_method_attrval(void* x, symbol* s, symbol* attrname, void* obj, atom* rv) {
  zub::MadeAtoms m;
  atom_setattrval(&m.ac, &m.av, attrname, obj);
  return object_method_typed(x, s, m.count(), m.av, rv);
}

zub_err object_method_objval(void* x, symbol* s, void* obj, atom* rv) {
  zub::MadeAtoms m;
  atom_setobjval(&m.ac, &m.av, obj);
  return object_method_typed(x, s, m.count(), m.av, rv);
}

// rv stands before fmt because the variable arguments have to come last.
zub_err object_method_format(void* x, symbol* s, atom* rv, const char* fmt, ...) {
  zub::MadeAtoms m;
  va_list args;
  va_start(args, fmt);
  atom_setformat_va(&m.ac, &m.av, fmt, args);
  // The argument list can end before the message is sent, since the atoms already hold the values
  // taken from it.
  va_end(args);
  return object_method_typed(x, s, m.count(), m.av, rv);
}

namespace {

// The atom is passed by value, so this function has a copy of its own whose address serves as a
// list of one for the whole call.
zub_err send_one(void* x, symbol* s, atom a, atom* rv) {
  return object_method_typed(x, s, 1, &a, rv);
}

}  // namespace

zub_err object_method_char(void* x, symbol* s, uint8_t v, atom* rv) {
  return send_one(x, s, long_atom(v), rv);
}

zub_err object_method_long(void* x, symbol* s, int32_t v, atom* rv) {
  return send_one(x, s, long_atom(v), rv);
}

zub_err object_method_float(void* x, symbol* s, float v, atom* rv) {
  return send_one(x, s, float_atom(v), rv);
}

// The value is stored as a 32-bit float, so the receiver gets no more precision than from
// object_method_float.
zub_err object_method_double(void* x, symbol* s, double v, atom* rv) {
  return send_one(x, s, float_atom(v), rv);
}

zub_err object_method_sym(void* x, symbol* s, symbol* v, atom* rv) {
  return send_one(x, s, sym_atom(v), rv);
}

zub_err object_method_obj(void* x, symbol* s, void* v, atom* rv) {
  return send_one(x, s, obj_atom(v), rv);
}

namespace {

// `maker` is one of the atom_set..._array functions, whose parameter type has to match the element
// type T.
template <typename T>
zub_err send_array(void* x, symbol* s, long ac, const T* vals, atom* rv,
                   zub_err (*maker)(long, atom*, long, const T*)) {
  // An empty or null array still sends the message, without arguments.
  if (ac < 1 || !vals) return object_method_typed(x, s, 0, nullptr, rv);
  // The atoms stay taken for the whole send. A receiver that sends again on this thread gets
  // another area, so the arguments here stay intact.
  zub::CallAtoms atoms(ac);
  if (!atoms.data()) return ERR_OUT_OF_MEMORY;
  // The room and the number of values are both ac, so everything fits and the answer needs no
  // test.
  maker(ac, atoms.data(), ac, vals);
  return object_method_typed(x, s, ac, atoms.data(), rv);
}

}  // namespace

zub_err object_method_char_array(void* x, symbol* s, long ac, const uint8_t* vals, atom* rv) {
  return send_array(x, s, ac, vals, rv, atom_setchar_array);
}
zub_err object_method_long_array(void* x, symbol* s, long ac, const int32_t* vals, atom* rv) {
  return send_array(x, s, ac, vals, rv, atom_setlong_array);
}
zub_err object_method_float_array(void* x, symbol* s, long ac, const float* vals, atom* rv) {
  return send_array(x, s, ac, vals, rv, atom_setfloat_array);
}
zub_err object_method_double_array(void* x, symbol* s, long ac, const double* vals, atom* rv) {
  return send_array(x, s, ac, vals, rv, atom_setdouble_array);
}
zub_err object_method_sym_array(void* x, symbol* s, long ac, symbol* const* vals, atom* rv) {
  return send_array(x, s, ac, vals, rv, atom_setsym_array);
}
zub_err object_method_obj_array(void* x, symbol* s, long ac, void* const* vals, atom* rv) {
  return send_array(x, s, ac, vals, rv, atom_setobj_array);
}

// ---------------------------------------------------------------------------------------------
// Attribute setters

zub_err object_attr_setparse(void* x, symbol* attrname, const char* parsestr) {
  // The same shape as the senders above, with the atoms going to the attribute's setter. Its
  // answer is the one returned.
  zub::MadeAtoms m;
  atom_setparse(&m.ac, &m.av, parsestr);
  return object_attr_setvalueof(x, attrname, m.count(), m.av);
}

zub_err object_attr_setbinbuf(void* x, symbol* attrname, binbuf* buf) {
  zub::MadeAtoms m;
  atom_setbinbuf(&m.ac, &m.av, buf);
  return object_attr_setvalueof(x, attrname, m.count(), m.av);
}

// The source value is gathered completely before the setter runs, so x and srcobj may be the same
// object.
zub_err object_attr_setattrval(void* x, symbol* attrname, symbol* srcattr, void* srcobj) {
  zub::MadeAtoms m;
  atom_setattrval(&m.ac, &m.av, srcattr, srcobj);
  return object_attr_setvalueof(x, attrname, m.count(), m.av);
}

zub_err object_attr_setobjval(void* x, symbol* attrname, void* srcobj) {
  zub::MadeAtoms m;
  atom_setobjval(&m.ac, &m.av, srcobj);
  return object_attr_setvalueof(x, attrname, m.count(), m.av);
}

zub_err object_attr_setformat(void* x, symbol* attrname, const char* fmt, ...) {
  zub::MadeAtoms m;
  va_list args;
  va_start(args, fmt);
  atom_setformat_va(&m.ac, &m.av, fmt, args);
  va_end(args);
  return object_attr_setvalueof(x, attrname, m.count(), m.av);
}

// ---------------------------------------------------------------------------------------------
// Attribute creators

void* attribute_new_parse(const char* name, symbol* type, long flags, const char* parsestr) {
  // The atoms are freed when this function returns, so attribute_new_atoms can use m.av only
  // during its call.
  zub::MadeAtoms m;
  atom_setparse(&m.ac, &m.av, parsestr);
  return attribute_new_atoms(name, type, flags, m.count(), m.av);
}

void* attribute_new_binbuf(const char* name, symbol* type, long flags, binbuf* buf) {
  zub::MadeAtoms m;
  atom_setbinbuf(&m.ac, &m.av, buf);
  return attribute_new_atoms(name, type, flags, m.count(), m.av);
}

// name, type and flags describe the new attribute, while srcattr and srcobj only say where its
// first value is read.
void* attribute_new_attrval(const char* name, symbol* type, long flags, symbol* srcattr,
                            void* srcobj) {
  zub::MadeAtoms m;
  atom_setattrval(&m.ac, &m.av, srcattr, srcobj);
  return attribute_new_atoms(name, type, flags, m.count(), m.av);
}

void* attribute_new_objval(const char* name, symbol* type, long flags, void* srcobj) {
  zub::MadeAtoms m;
  atom_setobjval(&m.ac, &m.av, srcobj);
  return attribute_new_atoms(name, type, flags, m.count(), m.av);
}

void* attribute_new_format(const char* name, symbol* type, long flags, const char* fmt, ...) {
  zub::MadeAtoms m;
  va_list args;
  va_start(args, fmt);
  atom_setformat_va(&m.ac, &m.av, fmt, args);
  va_end(args);
  return attribute_new_atoms(name, type, flags, m.count(), m.av);
}

// ---------------------------------------------------------------------------------------------
// Object creators

void* object_new_parse(symbol* name_space, symbol* classname, const char* parsestr) {
  // The atoms become the arguments of the new object and are freed once object_new_typed has
  // returned, so they are there only while it is being made.
  zub::MadeAtoms m;
  atom_setparse(&m.ac, &m.av, parsestr);
  return object_new_typed(name_space, classname, m.count(), m.av);
}

void* object_new_binbuf(symbol* name_space, symbol* classname, binbuf* buf) {
  zub::MadeAtoms m;
  atom_setbinbuf(&m.ac, &m.av, buf);
  return object_new_typed(name_space, classname, m.count(), m.av);
}

// attrname and obj name the source of the arguments and not the object being made.
void* object_new_attrval(symbol* name_space, symbol* classname, symbol* attrname, void* obj) {
  zub::MadeAtoms m;
  atom_setattrval(&m.ac, &m.av, attrname, obj);
  return object_new_typed(name_space, classname, m.count(), m.av);
}

void* object_new_objval(symbol* name_space, symbol* classname, void* obj) {
  zub::MadeAtoms m;
  atom_setobjval(&m.ac, &m.av, obj);
  return object_new_typed(name_space, classname, m.count(), m.av);
}

// The format's letters and argument types are those of atom_setformat_va. More atoms than one
// AtomArea holds are dropped, because no caller's array is given.
void* object_new_format(symbol* name_space, symbol* classname, const char* fmt, ...) {
  zub::MadeAtoms m;
  va_list args;
  va_start(args, fmt);
  atom_setformat_va(&m.ac, &m.av, fmt, args);
  va_end(args);
  return object_new_typed(name_space, classname, m.count(), m.av);
}
