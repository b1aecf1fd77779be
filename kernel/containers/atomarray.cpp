#include "kernel/containers/atomarray.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstring>
#include <mutex>
#include <utility>

#include "kernel/containers/holders.h"
#include "kernel/runtime/string.h"
#include "kernel/runtime/atom.h"
#include "kernel/runtime/atombuf.h"
#include "kernel/runtime/callunit.h"
#include "kernel/runtime/class.h"
#include "kernel/runtime/dispatch.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/symbol.h"
#include "kernel/system/post.h"
#include "kernel/system/sysmem.h"

namespace {

std::atomic<zubclass*> g_class{nullptr};

// Counts live in a signed 32-bit field; larger requests are refused rather than cut.
bool count_ok(long n) { return n >= 0 && n <= INT32_MAX; }

atom* new_atoms(long n) {
  if (n <= 0 || size_t(n) > SIZE_MAX / sizeof(atom)) return nullptr;
  return static_cast<atom*>(sysmem_newptr(size_t(n) * sizeof(atom)));
}

void drop_cache(atomarray* x) {
  if (x->atoms64) {
    sysmem_freeptr(x->atoms64);
    x->atoms64 = nullptr;
  }
}

bool is_inline(const atomarray* x) { return x->atoms == x->inlineatoms; }

// The containers among the array's atoms are linked to it while they are there
// (kernel/containers/holders.h).
void link(atomarray* x, const atom* av, long ac) { zub::holders_link_atoms(av, ac, &x->ob); }
void unlink(atomarray* x, const atom* av, long ac) { zub::holders_unlink_atoms(av, ac, &x->ob); }
void unlink_all(atomarray* x) { unlink(x, x->atoms, x->count); }

void release(atomarray* x) {
  drop_cache(x);
  if (x->atoms && !is_inline(x)) sysmem_freeptr(x->atoms);
  x->atoms = nullptr;
  x->count = 0;
}

// Whether `p` points into the array's own block (a caller appending or setting from it).
bool inside(const atomarray* x, const atom* p) {
  if (!x->atoms || !p) return false;
  auto a = reinterpret_cast<uintptr_t>(x->atoms);
  auto q = reinterpret_cast<uintptr_t>(p);
  return q >= a && q < a + size_t(x->count) * sizeof(atom);
}

// Grows the block by n atoms (count unchanged). False when the count would not fit in 32 bits
// (nothing changes) or when memory runs out (the block is then gone and the array empty).
bool grow(atomarray* x, long n) {
  long total = long(x->count) + n;
  if (!count_ok(total) || size_t(total) > SIZE_MAX / sizeof(atom)) return false;
  if (is_inline(x)) {
    if (total <= ATOMARRAY_INLINE_ATOMS) return true;
    atom* block = new_atoms(total);
    if (block) std::memcpy(block, x->atoms, size_t(x->count) * sizeof(atom));
    x->atoms = block;
    if (!block) x->count = 0;
    return block != nullptr;
  }
  void* grown = sysmem_resizeptr(x->atoms, size_t(total) * sizeof(atom));
  if (!grown) {
    x->atoms = nullptr;
    x->count = 0;
    return false;
  }
  x->atoms = static_cast<atom*>(grown);
  return true;
}

atomarray* alloc_array() {
  zubclass* c = g_class.load(std::memory_order_acquire);
  if (!c) return nullptr;
  auto* x = static_cast<atomarray*>(object_alloc(c));
  if (!x) return nullptr;
  x->count = 0;
  x->atoms = nullptr;
  x->flags = 0;
  x->atoms64 = nullptr;
  return x;
}

// Creation through object_new: the creator is called with eight words (count, atoms, unused).
void* creator(intptr_t ac, intptr_t av, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t,
              intptr_t) {
  return atomarray_new(long(ac), reinterpret_cast<atom*>(av));
}

void* call_by_name(void* x, const char* selector, void* a1 = nullptr, void* a2 = nullptr) {
  return object_method(x, gensym(selector), a1, a2);
}

void* new_by_name(const char* classname) {
  return object_new_imp(gensym("nobox"), gensym(classname), nullptr, nullptr, nullptr, nullptr,
                        nullptr, nullptr, nullptr, nullptr);
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Conversions

void atom64_from_atom(atom64* dst, const atom* src) {
  if (!dst || !src) return;
  dst->type = src->type;
  if (src->type == ATYPE_FLOAT) {
    dst->value.w_float = double(src->value.w_float);
  } else {
    dst->value.w_float = 0.0;  // a defined second half
    std::memcpy(&dst->value, &src->value, sizeof src->value);
  }
}

void atom_from_atom64(atom* dst, const atom64* src) {
  if (!dst || !src) return;
  dst->type = src->type;
  if (src->type == ATYPE_FLOAT) {
    dst->value.w_float = float(src->value.w_float);
  } else {
    std::memcpy(&dst->value, &src->value, sizeof dst->value);
  }
}

// ---------------------------------------------------------------------------------------------
// Creating and freeing

namespace {

atomarray* new_array(long ac, atom* av) {
  atomarray* x = alloc_array();
  if (!x) return nullptr;
  if (ac > 0 && av && ac <= ATOMARRAY_INLINE_ATOMS) {
    std::memcpy(x->inlineatoms, av, size_t(ac) * sizeof(atom));
    x->atoms = x->inlineatoms;
    x->count = int32_t(ac);
  } else if (ac > 0 && av && count_ok(ac)) {
    if (atom* block = new_atoms(ac)) {
      std::memcpy(block, av, size_t(ac) * sizeof(atom));
      x->atoms = block;
      x->count = int32_t(ac);
    }
  }
  return x;
}

}  // namespace

atomarray* atomarray_new(long ac, atom* av) {
  atomarray* x = new_array(ac, av);
  // The containers are looked for among the caller's atoms, of which the array's are a copy just
  // written into memory just taken: reading the copy back at once waits for those stores.
  if (x && x->count) link(x, av, x->count);
  return x;
}

atomarray* zub::atomarray_new_unlinked(long ac, atom* av) {
  return new_array(ac, av);
}

atomarray* zub::atomarray_new_whole(long ac, atom* av, long flags, bool linked) {
  atomarray* x = linked ? atomarray_new(ac, av) : new_array(ac, av);
  if (!x) return nullptr;
  if (x->count != ac) {  // no memory for the atoms
    object_free(x);
    return nullptr;
  }
  atomarray_flags(x, flags);
  return x;
}

void atomarray_free(atomarray* x) {
  if (!x) return;
  zub::holders_forget(&x->ob);
  // Objects that go with the array take their links with them; the others give theirs up.
  if (!(x->flags & ATOMARRAY_OWNS_OBJECTS)) unlink_all(x);
  if (x->flags & ATOMARRAY_OWNS_OBJECTS) {
    // Each atom forgets its object before the object goes, so that nothing left in the array
    // names a freed object while the others are being freed.
    for (int32_t i = 0; i < x->count; ++i) {
      if (x->atoms[i].type != ATYPE_OBJECT) continue;
      object* o = x->atoms[i].value.w_obj;
      x->atoms[i].value.w_obj = nullptr;
      if (o) object_free(o);
    }
  }
  release(x);
}

// ---------------------------------------------------------------------------------------------
// Contents

zub_err atomarray_setatoms(atomarray* x, long ac, atom* av) {
  if (!x) return ERR_GENERIC;
  if (ac < 0) ac = 0;
  if ((ac > 0 && !av) || !count_ok(ac)) return ERR_GENERIC;
  drop_cache(x);
  // The new atoms are linked before the old ones are let go: they may be the same.
  link(x, av, ac);
  unlink_all(x);
  if (ac == 0) {
    release(x);
    return ERR_NONE;
  }
  if (ac == x->count) {
    std::memmove(x->atoms, av, size_t(ac) * sizeof(atom));
    return ERR_NONE;
  }
  // The new block is filled before the old one goes: the atoms may come from the old block.
  atom* block = new_atoms(ac);
  if (!block) {
    unlink(x, av, ac);
    release(x);
    return ERR_GENERIC;
  }
  std::memcpy(block, av, size_t(ac) * sizeof(atom));
  release(x);
  x->atoms = block;
  x->count = int32_t(ac);
  return ERR_NONE;
}

zub_err atomarray_setatoms64(atomarray* x, long ac, atom64* av) {
  if (!x) return ERR_GENERIC;
  if (ac < 0) ac = 0;
  if ((ac > 0 && !av) || !count_ok(ac)) return ERR_GENERIC;
  if (ac == 0) return atomarray_setatoms(x, 0, nullptr);
  // Both blocks are made before anything is released, so that `av` may be the array's own
  // cache.
  auto* cache = static_cast<atom64*>(sysmem_newptr(size_t(ac) * sizeof(atom64)));
  atom* block = new_atoms(ac);
  if (!cache || !block) {
    sysmem_freeptr(cache);
    sysmem_freeptr(block);
    unlink_all(x);
    release(x);
    return ERR_GENERIC;
  }
  std::memcpy(cache, av, size_t(ac) * sizeof(atom64));
  for (long i = 0; i < ac; ++i) atom_from_atom64(&block[i], &cache[i]);
  link(x, block, ac);
  unlink_all(x);
  release(x);
  x->atoms = block;
  x->count = int32_t(ac);
  x->atoms64 = cache;
  return ERR_NONE;
}

zub_err atomarray_getatoms(atomarray* x, long* ac, atom** av) {
  if (!x || !ac || !av) return ERR_GENERIC;
  *ac = x->count;
  *av = x->atoms;
  return ERR_NONE;
}

zub_err atomarray_getatoms64(atomarray* x, long* ac, atom64** av) {
  if (!x || !ac || !av) return ERR_GENERIC;
  if (!x->atoms64 && x->count > 0) {
    auto* cache = static_cast<atom64*>(sysmem_newptr(size_t(x->count) * sizeof(atom64)));
    if (!cache) return ERR_GENERIC;
    for (int32_t i = 0; i < x->count; ++i) atom64_from_atom(&cache[i], &x->atoms[i]);
    x->atoms64 = cache;
  }
  *ac = x->count;
  *av = x->atoms64;
  return ERR_NONE;
}

zub_err atomarray_copyatoms(atomarray* x, long* ac, atom** av) {
  if (!x) return ERR_GENERIC;
  return copyatoms(x->count, x->atoms, ac, av);
}

zub_err atomarray_getindex(atomarray* x, long index, atom* av) {
  if (!x || !av || index < 0 || index >= x->count) return ERR_GENERIC;
  *av = x->atoms[index];
  return ERR_NONE;
}

zub_err atomarray_setindex(atomarray* x, long index, atom* av) {
  if (!x || !av || index < 0 || index >= x->count) return ERR_GENERIC;
  drop_cache(x);
  const atom one = *av;
  link(x, &one, 1);
  unlink(x, &x->atoms[index], 1);
  x->atoms[index] = one;
  return ERR_NONE;
}

namespace zub {
// For the dictionaries' conversion of strings into symbols (declared in dictstore.h): neither
// atom holds a container, so no holder link moves.
void atomarray_setindex_plain(atomarray* x, long index, const atom& a) {
  drop_cache(x);
  x->atoms[index] = a;
}
}  // namespace zub

// ---------------------------------------------------------------------------------------------
// Copies

atomarray* atomarray_duplicate(atomarray* x) {
  if (!x) return nullptr;
  if (x->atoms64) {
    atomarray* copy = atomarray_new(0, nullptr);
    if (copy) atomarray_setatoms64(copy, x->count, x->atoms64);
    return copy;
  }
  return atomarray_new(x->count, x->atoms);
}

atomarray* atomarray_clone(atomarray* x) {
  // Most arrays cloned hold numbers and symbols only (a default rectangle, a color): then there
  // is no object to clone and no container to link, and the copy is the atoms and the flags.
  if (x && !x->atoms64 && std::none_of(x->atoms, x->atoms + x->count, [](const atom& a) {
        return a.type == ATYPE_OBJECT;
      })) {
    atomarray* copy = new_array(x->count, x->atoms);
    if (copy) copy->flags = x->flags;
    return copy;
  }
  atomarray* copy = atomarray_duplicate(x);
  if (!copy) return nullptr;
  copy->flags = x->flags;
  for (int32_t i = 0; i < copy->count; ++i) {
    if (copy->atoms[i].type != ATYPE_OBJECT) continue;
    object* o = copy->atoms[i].value.w_obj;
    void* clone = o ? object_clone(o) : nullptr;
    if (!clone)
      cpost("atomarray_clone: non-clonable entity; class is %s",
            o ? object_classname(o)->name : "<NULL>");
    copy->atoms[i].value.w_obj = static_cast<object*>(clone);
    // The copy holds the clone, not the original.
    if (zub::is_container(o)) zub::holders_unlink(o, &copy->ob);
    if (zub::is_container(clone)) zub::holders_link(static_cast<object*>(clone), &copy->ob);
    // The cache of the copy names the same objects as its atoms, never the source's.
    if (copy->atoms64) copy->atoms64[i].value.w_obj = static_cast<object*>(clone);
  }
  return copy;
}

long atomarray_getsize(atomarray* x) { return x ? x->count : 0; }

// ---------------------------------------------------------------------------------------------
// Appending and removing

void atomarray_appendatom(atomarray* x, atom* a) {
  if (!x || !a) return;
  const atom one = *a;  // `a` may point into the block that is about to move
  drop_cache(x);
  if (!grow(x, 1)) return;
  x->atoms[x->count++] = one;
  link(x, &one, 1);
}

void atomarray_appendatoms(atomarray* x, long ac, atom* av) {
  if (!x || ac <= 0 || !av) return;
  drop_cache(x);
  // Atoms taken from the array itself are found again by their place after the block moves.
  const bool own = inside(x, av);
  const size_t offset = own ? size_t(av - x->atoms) : 0;
  const int32_t old = x->count;
  if (own && long(offset) + ac > old) return;  // reaches past the array's atoms
  if (!grow(x, ac)) return;
  const atom* src = own ? x->atoms + offset : av;
  std::memmove(x->atoms + old, src, size_t(ac) * sizeof(atom));
  x->count = int32_t(old + ac);
  link(x, x->atoms + old, ac);
}

void atomarray_chuckindex(atomarray* x, long index) {
  if (!x || index < 0 || index >= x->count) return;
  drop_cache(x);
  unlink(x, &x->atoms[index], 1);
  if (x->count == 1) {
    release(x);
    return;
  }
  std::memmove(x->atoms + index, x->atoms + index + 1,
               size_t(x->count - 1 - index) * sizeof(atom));
  --x->count;
  if (is_inline(x)) return;
  if (void* shrunk = sysmem_resizeptr(x->atoms, size_t(x->count) * sizeof(atom))) {
    x->atoms = static_cast<atom*>(shrunk);
  } else {
    // Shrinking cannot really fail, but the block is gone when it does.
    x->atoms = nullptr;
    x->count = 0;
  }
}

void atomarray_clear(atomarray* x) {
  if (!x) return;
  unlink_all(x);
  release(x);
}

void atomarray_funall(atomarray* x, method fun, void* arg) {
  if (!x || !fun) return;
  // By index, re-reading the block at each step: the function may change the array.
  for (int32_t i = 0; i < x->count; ++i) zub::invoke<void*>(fun, &x->atoms[i], arg);
}

void atomarray_flags(atomarray* x, long flags) {
  if (x) x->flags = int32_t(flags);
}

long atomarray_getflags(atomarray* x) { return x ? x->flags : 0; }

// ---------------------------------------------------------------------------------------------
// JSON text

zub_err atomarray_serializeblob(atomarray* x, char*** handle) {
  if (!x || !handle) return ERR_GENERIC;
  *handle = nullptr;
  void* writer = new_by_name("jsonwriter");
  if (!writer) return ERR_GENERIC;
  auto result = zub_err(reinterpret_cast<intptr_t>(call_by_name(writer, "writeatomarray", x)));
  char** text = nullptr;
  call_by_name(writer, "getoutput", &text);
  // The text becomes the caller's before the writer goes.
  call_by_name(writer, "detachoutput", reinterpret_cast<void*>(intptr_t(1)));
  object_free(writer);
  *handle = text;
  return result;
}

zub_err atomarray_deserializeblob(atomarray* x, long size, const char* text) {
  (void)size;
  if (!x || !text) return ERR_GENERIC;
  void* reader = new_by_name("jsonreader");
  if (!reader) return ERR_GENERIC;
  atom parsed{};
  parsed.type = ATYPE_NOTHING;
  auto result = zub_err(reinterpret_cast<intptr_t>(
      call_by_name(reader, "parse", const_cast<char*>(text), &parsed)));
  object_free(reader);
  if (parsed.type != ATYPE_OBJECT || !parsed.value.w_obj) return result;

  object* o = parsed.value.w_obj;
  if (object_classname(o) == gensym("atomarray")) {
    // The two arrays trade contents, ownership included: this array now owns what was parsed,
    // and the old contents are freed only when this array owned them.
    auto* other = reinterpret_cast<atomarray*>(o);
    // The atoms' links follow them.
    zub::holders_move_atoms(x->atoms, x->count, &x->ob, &other->ob);
    zub::holders_move_atoms(other->atoms, other->count, &other->ob, &x->ob);
    std::swap(x->count, other->count);
    std::swap(x->atoms, other->atoms);
    // Atoms held inside a record go with the contents into the other record.
    std::swap(x->inlineatoms, other->inlineatoms);
    if (x->atoms == other->inlineatoms) x->atoms = x->inlineatoms;
    if (other->atoms == x->inlineatoms) other->atoms = other->inlineatoms;
    std::swap(x->atoms64, other->atoms64);
    std::swap(x->flags, other->flags);
    object_free(other);
    bool changed = false;
    for (int32_t i = 0; i < x->count; ++i) changed |= zub::string_atom_tosymbol(&x->atoms[i]);
    if (changed) drop_cache(x);
  } else {
    object_free(o);
  }
  return result;
}

// ---------------------------------------------------------------------------------------------
// The class

void atomarray_init() {
  static std::once_flag once;
  std::call_once(once, [] {
    zubclass* c = class_new("atomarray", zub::to_method(&creator), zub::to_method(&atomarray_free),
                            long(sizeof(atomarray)), nullptr, ATYPE_CANT, 0);
    if (!c) return;
    zub::add_direct<&atomarray_setatoms>(c, "setatoms");
    zub::add_direct<&atomarray_getatoms>(c, "getatoms");
    zub::add_direct<&atomarray_setatoms64>(c, "setatoms64");
    zub::add_direct<&atomarray_getatoms64>(c, "getatoms64");
    zub::add_direct<&atomarray_copyatoms>(c, "copyatoms");
    zub::add_direct<&atomarray_copyatoms>(c, "getvalueof");
    zub::add_direct<&atomarray_setatoms>(c, "setvalueof");
    zub::add_direct<&atomarray_getindex>(c, "getindex");
    zub::add_direct<&atomarray_setindex>(c, "setindex");
    zub::add_direct<&atomarray_duplicate>(c, "duplicate");
    zub::add_direct<&atomarray_getsize>(c, "getsize");
    zub::add_direct<&atomarray_clone>(c, "object_clone");
    zub::add_direct<&atomarray_appendatom>(c, "append");
    zub::add_direct<&atomarray_appendatoms>(c, "appendatoms");
    zub::add_direct<&atomarray_chuckindex>(c, "chuckindex");
    zub::add_direct<&atomarray_clear>(c, "clear");
    zub::add_direct<&atomarray_funall>(c, "funall");
    zub::add_direct<&atomarray_serializeblob>(c, "serializeblob");
    zub::add_direct<&atomarray_deserializeblob>(c, "deserializeblob");
    class_register(gensym("nobox"), c);
    g_class.store(c, std::memory_order_release);
  });
}

namespace zub {

zubclass* atomarray_class() { return g_class.load(std::memory_order_acquire); }

zub_err atoms_copyout(long n, const atom* src, long* ac, atom** av) {
  return copyatoms(n, src, ac, av);
}

}  // namespace zub
