/*
 * Implements attributes: objects that describe one named, typed value and read or write it as a
 * list of atoms. The get and set pointers of an attribute name its accessors; the standard ones
 * map the type symbol to a storage kind and copy elements between atoms and storage, which lies at
 * a byte offset in the target object, in a block the attribute owns, or in a per-thread slot.
 * Filters can be attached to either direction and then run through wrapper functions around the
 * accessor. The class set-up has to run first, since constructors answer null while their class
 * pointer is null. Changes to names, types, accessors, filters or owned values raise a global
 * generation counter, so that results worked out from attributes can be recognised as stale.
 */
#include "kernel/runtime/attr.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <mutex>

#include "kernel/runtime/charset.h"
#include "kernel/runtime/atom.h"
#include "kernel/runtime/atomtext.h"
#include "kernel/runtime/callunit.h"
#include "kernel/runtime/class.h"
#include "kernel/runtime/dispatch.h"
#include "kernel/runtime/inherit.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/registry.h"
#include "kernel/runtime/symbol.h"
#include "kernel/system/post.h"
#include "kernel/system/sysmem.h"

namespace {

using zub::to_method;

// Names compared by address, interned once.
struct AttrSyms {
  symbol* empty = gensym("");
  symbol* atom = gensym("atom");
  symbol* chr = gensym("char");
  symbol* lng = gensym("long");
  symbol* int32 = gensym("int32");
  symbol* atom_long = gensym("atom_long");
  symbol* float32 = gensym("float32");
  symbol* float64 = gensym("float64");
  symbol* sym = gensym("symbol");
  symbol* obj = gensym("object");
  symbol* pointer = gensym("pointer");
  symbol* filepath = gensym("filepath");
  symbol* get = gensym("get");
  symbol* set = gensym("set");
  symbol* filter = gensym("filter");
  symbol* getsize = gensym("getsize");
  symbol* get_default = gensym("get_default");
  symbol* set_default = gensym("set_default");
  symbol* nobox = gensym("nobox");
  symbol* getflags = gensym("getflags");
};
// The function-local static is built on the first call and C++ makes that thread-safe, so no
// symbol is interned during static initialisation of the program. attr_init calls this first of
// all.
const AttrSyms& attr_syms() {
  static const AttrSyms s;
  return s;
}

// How a type stores its elements.
enum class Kind : uint8_t { Unknown, Char, Long, Float32, Float64, Symbol, Object, Atom, Filepath };

// Compares symbol addresses, not text. A null or unlisted type gives Unknown, which has width 0,
// reads as 0 and writes nothing. The three integer names share one kind, and "pointer" is stored
// exactly like "object".
Kind kind_of(const symbol* t) {
  const AttrSyms& s = attr_syms();
  if (!t) return Kind::Unknown;
  if (t == s.lng || t == s.int32 || t == s.atom_long) return Kind::Long;
  if (t == s.chr) return Kind::Char;
  if (t == s.float64) return Kind::Float64;
  if (t == s.float32) return Kind::Float32;
  if (t == s.sym) return Kind::Symbol;
  if (t == s.obj || t == s.pointer) return Kind::Object;
  if (t == s.atom) return Kind::Atom;
  if (t == s.filepath) return Kind::Filepath;
  return Kind::Unknown;
}

// Bytes one element takes in storage, which is also the stride of arrays. Long is four bytes even
// where the C type long has eight. Callers treat 0 as "no storage for this type".
size_t width_of(Kind k) {
  switch (k) {
    case Kind::Char:
      return 1;
    case Kind::Long:
    case Kind::Float32:
      return 4;
    case Kind::Float64:
      return 8;
    case Kind::Symbol:
      return sizeof(symbol*);
    case Kind::Object:
      return sizeof(void*);
    case Kind::Atom:
      return sizeof(atom);
    case Kind::Filepath:
      return 2;
    case Kind::Unknown:
      break;
  }
  return 0;
}

// Path ids live only at a byte offset; arrays and own values read them as 0 and never write
// them.
Kind without_filepath(Kind k) {
  return k == Kind::Filepath ? Kind::Unknown : k;
}

// Reads one stored element into an atom. A null `p` (storage that does not hold the element)
// reads as the type's zero.
void read_element(Kind k, const char* p, atom* out) {
  switch (k) {
    // Elements are copied with memcpy because an offset may leave them unaligned for a direct
    // load. The byte is read unsigned, so 0xFF comes out as 255 and not as -1.
    case Kind::Char: {
      uint8_t v = 0;
      if (p) std::memcpy(&v, p, sizeof v);
      atom_setlong(out, v);
      return;
    }
    case Kind::Long: {
      int32_t v = 0;
      if (p) std::memcpy(&v, p, sizeof v);
      atom_setlong(out, v);
      return;
    }
    case Kind::Float32: {
      float v = 0;
      if (p) std::memcpy(&v, p, sizeof v);
      atom_setfloat(out, v);
      return;
    }
    case Kind::Float64: {
      double v = 0;
      if (p) std::memcpy(&v, p, sizeof v);
      atom_setfloat(out, v);
      return;
    }
    case Kind::Symbol: {
      symbol* v = nullptr;
      if (p) std::memcpy(&v, p, sizeof v);
      atom_setsym(out, v);
      return;
    }
    case Kind::Object: {
      void* v = nullptr;
      if (p) std::memcpy(&v, p, sizeof v);
      atom_setobj(out, v);
      return;
    }
    case Kind::Atom:
      if (p) {
        std::memcpy(out, p, sizeof(atom));
      } else {
        std::memset(out, 0, sizeof(atom));
      }
      return;
    // Read as signed although the writer stores an unsigned 16-bit value: an atom holding -1 is
    // stored as 0xFFFF and reads back as -1.
    case Kind::Filepath: {
      int16_t v = 0;
      if (p) std::memcpy(&v, p, sizeof v);
      atom_setlong(out, v);
      return;
    }
    case Kind::Unknown:
      break;
  }
  atom_setlong(out, 0);
}

// Writes one element from an atom; unknown types write nothing.
void attr_write_element(Kind k, char* p, const atom* in) {
  switch (k) {
    // Out-of-range integers wrap and are not clipped: 300 is stored as 44 and -1 as 255. A clip
    // filter on the attribute is the way to get limits instead.
    case Kind::Char: {
      uint8_t v = uint8_t(uint32_t(atom_getlong(in)));  // the low 8 bits
      std::memcpy(p, &v, sizeof v);
      return;
    }
    case Kind::Long: {
      int32_t v = atom_getlong(in);
      std::memcpy(p, &v, sizeof v);
      return;
    }
    case Kind::Float32: {
      float v = atom_getfloat(in);
      std::memcpy(p, &v, sizeof v);
      return;
    }
    case Kind::Float64: {
      double v = atom_getfloat(in);
      std::memcpy(p, &v, sizeof v);
      return;
    }
    case Kind::Symbol: {
      symbol* v = atom_getsym(in);
      std::memcpy(p, &v, sizeof v);
      return;
    }
    case Kind::Object: {
      void* v = atom_getobj(in);
      std::memcpy(p, &v, sizeof v);
      return;
    }
    // The whole atom is copied, type tag included, so an array of this kind can mix integers,
    // floats and symbols.
    case Kind::Atom:
      std::memcpy(p, in, sizeof(atom));
      return;
    case Kind::Filepath: {
      uint16_t v = uint16_t(uint32_t(atom_getlong(in)));  // the low 16 bits
      std::memcpy(p, &v, sizeof v);
      return;
    }
    case Kind::Unknown:
      return;
  }
}

// Clears one element of an offset array without a count field. Atoms and other types keep
// what they hold.
void clear_element(Kind k, char* p) {
  switch (k) {
    case Kind::Char:
    case Kind::Long:
    case Kind::Float32:
    case Kind::Float64:
    case Kind::Symbol:
    case Kind::Object:
      // All-zero bytes are 0, 0.0 and the null pointer on the supported platforms, so one memset
      // serves these six kinds.
      std::memset(p, 0, width_of(k));
      return;
    default:
      return;
  }
}

// Makes room for n atoms as getters do: the caller's array when it brought one (n cut to its
// room), else a new array. False when allocation fails (count then 0).
bool getter_room(long* ac, atom** av, long& n) {
  // n is passed by reference because the caller loops over it afterwards. With room for 4 atoms
  // and 10 wanted, n and *ac both become 4; with room for 8 and 3 wanted, *ac drops to 3 so the
  // caller learns how many atoms are valid.
  if (*ac > 0 && *av) {
    n = std::min(n, *ac);
    *ac = n;
    return true;
  }
  *ac = n;
  // No elements is a success with a null array. Callers therefore have to test the pointer as well
  // as the result before reading or freeing it.
  if (n == 0) {
    *av = nullptr;
    return true;
  }
  *av = static_cast<atom*>(sysmem_newptr(size_t(n) * sizeof(atom)));
  if (!*av) {
    *ac = 0;
    return false;
  }
  return true;
}

// Accessors are declared `long f(object, attr, ...)`; a plug-in's may answer a 32-bit error,
// so only the low 32 bits of the answer count.
long call_getter(method fn, void* obj, _attr* x, long* ac, atom** av) {
  // A missing accessor is an error and not a crash. The cast through int32_t also restores the
  // sign: an answer of 0x00000000FFFFFFFF becomes -1.
  if (!fn) return ERR_GENERIC;
  return long(int32_t(zub::invoke<intptr_t>(fn, obj, x, ac, av)));
}
long call_setter(method fn, void* obj, _attr* x, long ac, atom* av) {
  if (!fn) return ERR_GENERIC;
  return long(int32_t(zub::invoke<intptr_t>(fn, obj, x, ac, av)));
}

// The flags word can be changed on one thread while another reads it, so it is accessed
// atomically. Relaxed order is enough because nothing else is published through it. The const_cast
// is there because atomic_ref needs a non-const object; the value is only loaded.
int32_t flags_of(const _attr* x) {
  return std::atomic_ref<int32_t>(const_cast<int32_t&>(x->flags)).load(std::memory_order_relaxed);
}

// A float truncated toward zero into a 32-bit integer, saturating; NaN gives 0.
int32_t saturate_long(double v) {
  // The tests come before the cast because converting a NaN or an out-of-range double to an
  // integer is undefined in C++. 3000000000.0 gives INT32_MAX, and -2.7 gives -2.
  if (std::isnan(v)) return 0;
  if (v >= 2147483647.0) return INT32_MAX;
  if (v <= -2147483648.0) return INT32_MIN;
  return int32_t(v);
}

// The mutex of an own-value attribute, held for a scope.
class AttrGuard {
 public:
  // A null mutex turns the guard into a no-op. Copying is deleted because a second guard on the
  // same mutex would unlock it twice.
  explicit AttrGuard(systhread_mutex m) : m_(m) {
    if (m_) systhread_mutex_lock(m_);
  }
  ~AttrGuard() {
    if (m_) systhread_mutex_unlock(m_);
  }
  AttrGuard(const AttrGuard&) = delete;
  AttrGuard& operator=(const AttrGuard&) = delete;

 private:
  systhread_mutex m_;
};

// The classes, made once by attr_init on the main thread before any attribute exists.
zubclass* g_attr_attribute_class = nullptr;
zubclass* g_threadspecific_class = nullptr;
zubclass* g_offset_class = nullptr;
zubclass* g_offset_array_class = nullptr;
zubclass* g_clip_class = nullptr;
zubclass* g_proc_class = nullptr;

// Fills the part shared by the four attribute classes. The filter pointers must be null before a
// constructor can fail, because a failed constructor calls object_free, whose free function looks
// at them.
void init_common(_attr* a, const char* name, symbol* type, long flags, method get, method set) {
  a->name = name ? gensym(name) : attr_syms().empty;
  a->type = type;
  a->flags = int32_t(flags);
  a->get = get;
  a->set = set;
  a->filterget = nullptr;
  a->filterset = nullptr;
  a->reserved = nullptr;
}

// A null or empty type becomes "atom", so the value has a storable kind. The two offset
// constructors do not go through here and keep the type as given, but attr_settype applies this
// rule to attributes of every class.
symbol* own_value_type(symbol* type) {
  return type && type != attr_syms().empty ? type : attr_syms().atom;
}

// Filters belong to their attribute.
void free_filters(_attr* x) {
  // Both pointers are detached before anything is freed, so the attribute never points to a dead
  // filter. The same object may serve as get and set filter; the comparison with g keeps it from
  // being freed twice.
  void* g = x->filterget;
  void* s = x->filterset;
  x->filterget = nullptr;
  x->filterset = nullptr;
  if (g) object_free(g);
  if (s && s != g) object_free(s);
}

// After the generic copy a clone shares its original's filters: give it clones of its own.
// The pointers are cleared first, so that a clone freed after a failure frees only its own.
bool clone_filters(_attr* clone) {
  void* g = clone->filterget;
  void* s = clone->filterset;
  clone->filterget = nullptr;
  clone->filterset = nullptr;
  // When one filter serves both directions the clone ends up with two separate copies of it. If
  // the second copy fails, the first is already in the clone and goes away when the caller frees
  // the clone.
  if (g && !(clone->filterget = object_clone(g))) return false;
  if (s && !(clone->filterset = object_clone(s))) return false;
  return true;
}

// Puts a filter into a get or set slot; null removes the present one. On success the attribute
// owns the filter. An object whose lookup of "filter" yields method_false is refused with the slot
// untouched, so it still belongs to the caller.
long install_filter(void*& slot, void* filter) {
  zub::attr_generation_bump();
  if (filter) {
    if (object_getmethod(filter, attr_syms().filter) == to_method(&method_false)) return ERR_GENERIC;
    // Reinstalling the present filter has to stop here: the code below would free the very object
    // it had just stored.
    if (filter == slot) return ERR_NONE;
  }
  void* old = slot;
  // The slot is switched before the old filter is freed, so it does not hold a freed pointer in
  // between.
  slot = filter;
  if (old) object_free(old);
  return ERR_NONE;
}

// ---------------------------------------------------------------------------------------------
// Messages of single classes.

long attr_offset_getsize(_attr_offset*) {
  return 1;
}
long attr_offset_offset(_attr_offset* x, long offset) {
  if (!x) return ERR_INVALID_PTR;
  x->offset = offset;
  return ERR_NONE;
}
long attr_offset_getoffset(_attr_offset* x) {
  return x ? long(x->offset) : 0;
}
// Answers the accessor itself, not a value. attr_setmethod sends "get_default" or "set_default"
// when it is given a null method, and each class answers with its own standard accessor.
method attr_offset_get_default(_attr_offset*) {
  return to_method(&attr_offset_get);
}
method attr_offset_set_default(_attr_offset*) {
  return to_method(&attr_offset_set);
}

// Changes how many elements the accessors touch; it moves no memory, since the array is part of
// the target object. The field is a 32-bit integer, hence the clamp: -3 becomes 0.
long attr_offset_array_size(_attr_offset_array* x, long size) {
  if (!x) return ERR_INVALID_PTR;
  x->size = int32_t(std::clamp<long>(size, 0, INT32_MAX));
  return ERR_NONE;
}
long attr_offset_array_getsize(_attr_offset_array* x) {
  return x ? x->size : 0;
}
long attr_offset_array_offset(_attr_offset_array* x, long offset) {
  if (!x) return ERR_INVALID_PTR;
  x->offset = offset;
  return ERR_NONE;
}
long attr_offset_array_getoffset(_attr_offset_array* x) {
  return x ? long(x->offset) : 0;
}
// An offsetcount of 0 means that the array has no count field, and the accessors then work with
// the full size. A count field can therefore not be placed at offset 0.
long attr_offset_array_offsetcount(_attr_offset_array* x, long offsetcount) {
  if (!x) return ERR_INVALID_PTR;
  x->offsetcount = offsetcount;
  return ERR_NONE;
}
long attr_offset_array_getoffsetcount(_attr_offset_array* x) {
  return x ? long(x->offsetcount) : 0;
}
method attr_offset_array_get_default(_attr_offset_array*) {
  return to_method(&attr_offset_array_get);
}
method attr_offset_array_set_default(_attr_offset_array*) {
  return to_method(&attr_offset_array_set);
}

// The lock makes the size belong to a finished change: attribute_method_set briefly holds size 0
// while it replaces the block.
long attribute_getsize(_attribute* x) {
  if (!x) return 0;
  AttrGuard lock(x->mutex);
  return x->size;
}
// Resizing takes the mutex too: a getter on another thread must never read a block that is
// being replaced.
long attribute_setsize(_attribute* x, long size) {
  if (!x) return ERR_INVALID_PTR;
  size = std::clamp<long>(size, 0, INT32_MAX);
  zub::attr_generation_bump();
  AttrGuard lock(x->mutex);
  if (size == x->size) return ERR_NONE;
  // Three float64 elements need 3 * 8 = 24 bytes. A size of 0 and a type of unknown width both
  // come to 0 bytes; the block is then dropped, but the requested size is still recorded below.
  size_t bytes = size_t(size) * width_of(kind_of(x->attr.type));
  if (bytes == 0) {
    if (x->data) sysmem_freeptr(x->data);
    x->data = nullptr;
  } else {
    char* data = static_cast<char*>(x->data ? sysmem_resizeptrclear(x->data, bytes)
                                            : sysmem_newptrclear(bytes));
    // Returning before the assignments leaves the data and size fields as they were. The size is
    // written last, once the block for it is in place.
    if (!data) return ERR_OUT_OF_MEMORY;
    x->data = data;
  }
  x->size = int32_t(size);
  return ERR_NONE;
}
method attribute_get_default(_attribute*) {
  return to_method(&attribute_method_get);
}
method attribute_set_default(_attribute*) {
  return to_method(&attribute_method_set);
}

long attribute_threadspecific_getsize(_attribute_threadspecific*) {
  return 1;
}
// There is one value per thread, so the size is fixed at 1. The message is accepted and ignored.
long attribute_threadspecific_setsize(_attribute_threadspecific*, long) {
  return ERR_NONE;
}
method attribute_threadspecific_get_default(_attribute_threadspecific*) {
  return to_method(&attribute_threadspecific_method_get);
}
method attribute_threadspecific_set_default(_attribute_threadspecific*) {
  return to_method(&attribute_threadspecific_method_set);
}

// Cloning and freeing.

void attr_offset_free(_attr_offset* x) {
  zub::attr_plain_freed();
  free_filters(&x->attr);
}
void attr_offset_array_free(_attr_offset_array* x) {
  zub::attr_plain_freed();
  free_filters(&x->attr);
}

// Also runs on half-built attributes: attribute_new and attribute_clone call object_free when the
// block or the mutex could not be made, so each owned pointer may be null here.
void attribute_free(_attribute* x) {
  zub::attr_plain_freed();
  free_filters(&x->attr);
  if (x->data) sysmem_freeptr(x->data);
  x->data = nullptr;
  x->size = 0;
  if (x->mutex) systhread_mutex_free(x->mutex);
  x->mutex = nullptr;
}

// The key was made without a destructor. That loses nothing, because the per-thread slots hold
// plain integers and not pointers to memory.
void attribute_threadspecific_free(_attribute_threadspecific* x) {
  zub::attr_plain_freed();
  free_filters(&x->attr);
  if (x->values) object_free(x->values);
  x->values = nullptr;
  systhread_key_delete(x->key);
}

// Serves the two offset classes, which own nothing but their filters. A clone that fails halfway
// is released through object_free, and by then it refers only to filters of its own.
template <typename T>
void* clone_with_filters(T* x) {
  auto* c = static_cast<T*>(object_clone_generic(x));
  if (!c) return nullptr;
  if (!clone_filters(&c->attr)) {
    object_free(c);
    return nullptr;
  }
  return c;
}

void* attr_offset_clone(_attr_offset* x) {
  return clone_with_filters(x);
}
void* attr_offset_array_clone(_attr_offset_array* x) {
  return clone_with_filters(x);
}

void* attribute_clone(_attribute* x) {
  // The copy reads the value fields: no setter may replace them meanwhile.
  AttrGuard lock(x->mutex);
  // Until the fields below are cleared, the copy points to the block and the mutex of the
  // original. Freeing it at this stage would destroy both under the original.
  auto* c = static_cast<_attribute*>(object_clone_generic(x));
  if (!c) return nullptr;
  // The generic copy shares what the original owns; the clone gets its own copies. Shared
  // pointers are cleared before anything can fail, so that freeing the clone frees only its own.
  char* data = c->data;
  c->data = nullptr;
  c->mutex = nullptr;
  bool ok = clone_filters(&c->attr);
  if (ok && data) {
    // The copy takes the block's real size and not size times width: after a type change the two
    // can differ, since attr_settype leaves the block alone.
    size_t bytes = sysmem_ptrsize(data);
    c->data = static_cast<char*>(sysmem_newptr(bytes));
    if (c->data) std::memcpy(c->data, data, bytes);
    ok = c->data != nullptr;
  }
  // systhread_mutex_new answers 0 on success. It is skipped when an earlier step failed, and the
  // single exit below frees whatever the clone has obtained so far.
  if (ok) ok = systhread_mutex_new(&c->mutex, 0) == 0;
  if (!ok) {
    object_free(c);
    return nullptr;
  }
  return c;
}

// The empty atom array the record keeps, made by class name: atom arrays are containers, built
// on the attributes. Null while their class is not registered.
void* empty_atom_array() {
  static symbol* const nobox = gensym("nobox");
  static symbol* const name = gensym("atomarray");
  return class_findbyname(nobox, name) ? object_new(nobox, name) : nullptr;
}

void* attribute_threadspecific_clone(_attribute_threadspecific* x) {
  // The new key comes first: once the clone exists, freeing it deletes its key.
  systhread_key key = 0;
  if (systhread_key_create(&key, nullptr) != 0) return nullptr;
  auto* c = static_cast<_attribute_threadspecific*>(object_clone_generic(x));
  if (!c) {
    systhread_key_delete(key);
    return nullptr;
  }
  // This has to come before clone_filters: the generic copy still carries the original's key, and
  // freeing the clone after a failure would delete that key.
  c->key = key;  // the per-thread values are not carried over
  // The generic copy shares the array of the original. Replacing the pointer with a duplicate, or
  // null, keeps the two free functions from releasing the same array.
  c->values = x->values ? object_method(x->values, gensym("duplicate")) : nullptr;
  if (!clone_filters(&c->attr)) {
    object_free(c);
    return nullptr;
  }
  return c;
}

// Filters.

void* attr_filter_clone(object* x) {
  return object_clone_generic(x);
}

// A null proc is accepted; the filter then answers ERR_INVALID_PTR and leaves the atoms unchanged.
long attr_filter_proc_setproc(_attr_filter_proc* x, method proc) {
  if (!x) return ERR_INVALID_PTR;
  x->proc = proc;
  return ERR_NONE;
}
method attr_filter_proc_getproc(_attr_filter_proc* x) {
  return x ? x->proc : nullptr;
}

// Creators reached by class name (object_new): eight words, read as each constructor's
// parameters.
void* attr_offset_creator(intptr_t name, intptr_t type, intptr_t flags, intptr_t get, intptr_t set,
                          intptr_t offset, intptr_t, intptr_t) {
  return attr_offset_new(reinterpret_cast<const char*>(name), reinterpret_cast<symbol*>(type),
                         long(flags), reinterpret_cast<method>(get), reinterpret_cast<method>(set),
                         long(offset));
}
// This creator uses all eight words, in another order than its neighbours: the size stands between
// type and flags, and the offset of the count field comes before the offset of the elements.
void* attr_offset_array_creator(intptr_t name, intptr_t type, intptr_t size, intptr_t flags,
                                intptr_t get, intptr_t set, intptr_t offsetcount, intptr_t offset) {
  return attr_offset_array_new(reinterpret_cast<const char*>(name), reinterpret_cast<symbol*>(type),
                               long(size), long(flags), reinterpret_cast<method>(get),
                               reinterpret_cast<method>(set), long(offsetcount), long(offset));
}
void* attribute_creator(intptr_t name, intptr_t type, intptr_t flags, intptr_t get, intptr_t set,
                        intptr_t, intptr_t, intptr_t) {
  return attribute_new(reinterpret_cast<const char*>(name), reinterpret_cast<symbol*>(type),
                       long(flags), reinterpret_cast<method>(get), reinterpret_cast<method>(set));
}
void* attribute_threadspecific_creator(intptr_t name, intptr_t type, intptr_t flags, intptr_t get,
                                       intptr_t set, intptr_t, intptr_t, intptr_t) {
  return attribute_threadspecific_new(reinterpret_cast<const char*>(name),
                                      reinterpret_cast<symbol*>(type), long(flags),
                                      reinterpret_cast<method>(get), reinterpret_cast<method>(set));
}
void* attr_filter_clip_creator(intptr_t, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t,
                               intptr_t) {
  return attr_filter_clip_new();
}
void* attr_filter_proc_creator(intptr_t proc, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t,
                               intptr_t, intptr_t) {
  return attr_filter_proc_new(reinterpret_cast<method>(proc));
}

// Added by attr_setup_class and thus answered by the four attribute classes; the filter classes do
// not get this message.
long attr_class_attribute(_attr*) {
  return 1;
}

// "register" (name space, name): registers the attribute itself.
void* attr_register(_attr* x, symbol* name_space, symbol* name) {
  return object_register(name_space, name, x);
}

// ---------------------------------------------------------------------------------------------
// Class set-up.

void attr_setup_class(zubclass* c) {
  // These handlers take a plain _attr pointer for all four attribute classes, which relies on the
  // _attr part standing at the start of each record. Messages that depend on the storage, such as
  // "getsize" or "get_default", are added by the init function of each class.
  zub::add_direct<&attr_getname>(c, "getname");
  zub::add_direct<&attr_gettype>(c, "gettype");
  zub::add_direct<&attr_getmethod>(c, "getmethod");
  zub::add_direct<&attr_getmethodtype>(c, "getmethodtype");
  zub::add_direct<&attr_canget>(c, "canget");
  zub::add_direct<&attr_canset>(c, "canset");
  zub::add_direct<&attr_usercanget>(c, "usercanget");
  zub::add_direct<&attr_usercanset>(c, "usercanset");
  zub::add_direct<&attr_filterget>(c, "filterget");
  zub::add_direct<&attr_filterset>(c, "filterset");
  zub::add_direct<&attr_get_filterset>(c, "get_filterset");
  zub::add_direct<&attr_get>(c, "get");
  zub::add_direct<&attr_set>(c, "set");
  zub::add_direct<&attr_gettext>(c, "gettext");
  zub::add_direct<&attr_setname>(c, "setname");
  zub::add_direct<&attr_settype>(c, "settype");
  zub::add_direct<&attr_setmethod>(c, "setmethod");
  zub::add_direct<&attr_setflags>(c, "setflags");
  zub::add_direct<&attr_getflags>(c, "getflags");
  zub::add_direct<&attr_getformat>(c, "getformat");
  zub::add_direct<&attr_register>(c, "register");
  zub::add_direct<&attr_class_attribute>(c, "class_attribute");
}

// The free function may be null, as for the two filter classes, whose records hold no owned
// pointers.
zubclass* attr_make_class(const char* name, method creator, method freefn, size_t size) {
  return class_new(name, creator, freefn, long(size), nullptr, ATYPE_CANT, 0);
}

void attribute_init() {
  zubclass* c = attr_make_class("attribute", to_method(&attribute_creator), to_method(&attribute_free),
                           sizeof(_attribute));
  // On failure the global class pointer stays null, which later makes attribute_new answer null.
  // The other init functions work the same way, and each sets its pointer last, after the messages
  // are added and the class is registered.
  if (!c) return;
  attr_setup_class(c);
  zub::add_direct<&attribute_getsize>(c, "getsize");
  zub::add_direct<&attribute_setsize>(c, "size");
  zub::add_direct<&attribute_clone>(c, "object_clone");
  zub::add_direct<&attribute_get_default>(c, "get_default");
  zub::add_direct<&attribute_set_default>(c, "set_default");
  class_register(attr_syms().nobox, c);
  g_attr_attribute_class = c;
}

void attribute_threadspecific_init() {
  zubclass* c =
      attr_make_class("attribute_threadspecific", to_method(&attribute_threadspecific_creator),
                 to_method(&attribute_threadspecific_free), sizeof(_attribute_threadspecific));
  if (!c) return;
  attr_setup_class(c);
  zub::add_direct<&attribute_threadspecific_getsize>(c, "getsize");
  zub::add_direct<&attribute_threadspecific_setsize>(c, "size");
  zub::add_direct<&attribute_threadspecific_clone>(c, "object_clone");
  zub::add_direct<&attribute_threadspecific_get_default>(c, "get_default");
  zub::add_direct<&attribute_threadspecific_set_default>(c, "set_default");
  class_register(attr_syms().nobox, c);
  g_threadspecific_class = c;
}

void attr_offset_init() {
  zubclass* c = attr_make_class("attr_offset", to_method(&attr_offset_creator),
                           to_method(&attr_offset_free), sizeof(_attr_offset));
  if (!c) return;
  attr_setup_class(c);
  zub::add_direct<&attr_offset_getsize>(c, "getsize");
  zub::add_direct<&attr_offset_offset>(c, "offset");
  zub::add_direct<&attr_offset_getoffset>(c, "getoffset");
  zub::add_direct<&attr_offset_clone>(c, "object_clone");
  zub::add_direct<&attr_offset_get_default>(c, "get_default");
  zub::add_direct<&attr_offset_set_default>(c, "set_default");
  class_register(attr_syms().nobox, c);
  g_offset_class = c;
}

void attr_offset_array_init() {
  zubclass* c = attr_make_class("attr_offset_array", to_method(&attr_offset_array_creator),
                           to_method(&attr_offset_array_free), sizeof(_attr_offset_array));
  if (!c) return;
  attr_setup_class(c);
  zub::add_direct<&attr_offset_array_size>(c, "size");
  zub::add_direct<&attr_offset_array_getsize>(c, "getsize");
  zub::add_direct<&attr_offset_array_offset>(c, "offset");
  zub::add_direct<&attr_offset_array_getoffset>(c, "getoffset");
  zub::add_direct<&attr_offset_array_offsetcount>(c, "offsetcount");
  zub::add_direct<&attr_offset_array_getoffsetcount>(c, "getoffsetcount");
  zub::add_direct<&attr_offset_array_clone>(c, "object_clone");
  zub::add_direct<&attr_offset_array_get_default>(c, "get_default");
  zub::add_direct<&attr_offset_array_set_default>(c, "set_default");
  class_register(attr_syms().nobox, c);
  g_offset_array_class = c;
}

void attr_filter_clip_init() {
  zubclass* c = attr_make_class("attr_filter_clip", to_method(&attr_filter_clip_creator), nullptr,
                           sizeof(_attr_filter_clip));
  if (!c) return;
  zub::add_direct<&attr_filter_clip_filter>(c, "filter");
  zub::add_direct<&attr_filter_clone>(c, "object_clone");
  const AttrSyms& s = attr_syms();
  struct Field {
    const char* name;
    symbol* type;
    size_t offset;
  };
  // The filter's settings are exposed as offset attributes over its own record. The upper limit is
  // the field ziv, which attr_filter_clip_filter applies when usemax is set.
  const Field fields[] = {
      {"type", s.sym, offsetof(_attr_filter_clip, type)},
      {"scale", s.float64, offsetof(_attr_filter_clip, scale)},
      {"min", s.float64, offsetof(_attr_filter_clip, min)},
      {"ziv", s.float64, offsetof(_attr_filter_clip, ziv)},
      {"usescale", s.chr, offsetof(_attr_filter_clip, usescale)},
      {"usemin", s.chr, offsetof(_attr_filter_clip, usemin)},
      {"usemax", s.chr, offsetof(_attr_filter_clip, usemax)},
  };
  for (const Field& f : fields) {
    if (void* a = attr_offset_new(f.name, f.type, 0, nullptr, nullptr, long(f.offset))) {
      // An attribute that the class did not take still belongs to this function and is freed. The
      // filter class is registered in either case, only without that attribute.
      if (class_addattr(c, a) != ERR_NONE) object_free(a);
    }
  }
  class_register(s.nobox, c);
  g_clip_class = c;
}

void attr_filter_proc_init() {
  zubclass* c = attr_make_class("attr_filter_proc", to_method(&attr_filter_proc_creator), nullptr,
                           sizeof(_attr_filter_proc));
  if (!c) return;
  zub::add_direct<&attr_filter_proc_filter>(c, "filter");
  zub::add_direct<&attr_filter_proc_setproc>(c, "setproc");
  zub::add_direct<&attr_filter_proc_getproc>(c, "getproc");
  zub::add_direct<&attr_filter_clone>(c, "object_clone");
  class_register(attr_syms().nobox, c);
  g_proc_class = c;
}

}  // namespace

// -----------------------------------------------------------------------------------------------
// Constructors.

void* attr_offset_new(const char* name, symbol* type, long flags, method mget, method mset,
                      long offset) {
  if (!g_offset_class) return nullptr;
  auto* x = static_cast<_attr_offset*>(object_alloc(g_offset_class));
  if (!x) return nullptr;
  // A null accessor selects the standard one. With type "long" and offset 24, for example, the
  // standard getter reads the four bytes at object + 24.
  init_common(&x->attr, name, type, flags, mget ? mget : to_method(&attr_offset_get),
              mset ? mset : to_method(&attr_offset_set));
  x->offset = offset;
  return x;
}

// Describes an array inside the target object: `offset` is where its first element lies, `size`
// its capacity, and `offsetcount` the place of a 32-bit count of the elements in use, or 0 for
// none.
void* attr_offset_array_new(const char* name, symbol* type, long size, long flags, method mget,
                            method mset, long offsetcount, long offset) {
  if (!g_offset_array_class) return nullptr;
  auto* x = static_cast<_attr_offset_array*>(object_alloc(g_offset_array_class));
  if (!x) return nullptr;
  init_common(&x->attr, name, type, flags, mget ? mget : to_method(&attr_offset_array_get),
              mset ? mset : to_method(&attr_offset_array_set));
  x->offset = offset;
  x->size = int32_t(std::clamp<long>(size, 0, INT32_MAX));
  x->offsetcount = offsetcount;
  return x;
}

void* attribute_new(const char* name, symbol* type, long flags, method mget, method mset) {
  if (!g_attr_attribute_class) return nullptr;
  type = own_value_type(type);
  auto* x = static_cast<_attribute*>(object_alloc(g_attr_attribute_class));
  if (!x) return nullptr;
  init_common(&x->attr, name, type, flags, mget ? mget : to_method(&attribute_method_get),
              mset ? mset : to_method(&attribute_method_set));
  // The owned fields get their empty values before the first step that can fail, because the
  // failure path calls object_free and attribute_free reads them. The value starts as one zeroed
  // element.
  x->data = nullptr;
  x->size = 1;
  x->mutex = nullptr;
  // An unknown type is reported in the console by attribute_sizeof, but the attribute is still
  // made: it has no block and reads as one integer 0.
  size_t width = size_t(attribute_sizeof(type));
  if (width) x->data = static_cast<char*>(sysmem_newptrclear(width));
  if ((width && !x->data) || systhread_mutex_new(&x->mutex, 0) != 0) {
    object_free(x);
    return nullptr;
  }
  return x;
}

void* attribute_threadspecific_new(const char* name, symbol* type, long flags, method mget,
                                   method mset) {
  if (!g_threadspecific_class) return nullptr;
  // The key comes first: once the attribute exists, freeing it deletes its key.
  systhread_key key = 0;
  if (systhread_key_create(&key, nullptr) != 0) return nullptr;
  auto* x = static_cast<_attribute_threadspecific*>(object_alloc(g_threadspecific_class));
  if (!x) {
    systhread_key_delete(key);
    return nullptr;
  }
  init_common(&x->attr, name, own_value_type(type), flags,
              mget ? mget : to_method(&attribute_threadspecific_method_get),
              mset ? mset : to_method(&attribute_threadspecific_method_set));
  x->key = key;
  x->values = empty_atom_array();
  return x;
}

// A new filter limits floats to the range 0 to 1: 1.7 becomes 1 and -0.2 becomes 0. The scale has
// no effect until usescale is set.
void* attr_filter_clip_new(void) {
  if (!g_clip_class) return nullptr;
  auto* x = static_cast<_attr_filter_clip*>(object_alloc(g_clip_class));
  if (!x) return nullptr;
  x->type = attr_syms().float64;
  x->scale = 1.0;
  x->min = 0.0;
  x->ziv = 1.0;
  x->usescale = 0;
  x->usemin = 1;
  x->usemax = 1;
  return x;
}

void* attr_filter_proc_new(method proc) {
  if (!g_proc_class) return nullptr;
  auto* x = static_cast<_attr_filter_proc*>(object_alloc(g_proc_class));
  if (!x) return nullptr;
  x->proc = proc;
  return x;
}

void* attribute_new_atoms(const char* name, symbol* type, long flags, long ac, atom* av) {
  void* x = attribute_new(name, type, flags, nullptr, nullptr);
  if (!x) return nullptr;
  // An empty list sent to "set" drops the value and leaves size 0. A symbol attribute gets one
  // empty symbol instead, so that it still has an element to read. Other types do end up empty.
  if (ac == 0 && type == attr_syms().sym) {
    atom empty;
    atom_setsym(&empty, attr_syms().empty);
    // The null argument is the target object, which an attribute with its own value does not need.
    // The count is written 1L because the handler reads it as a long.
    object_method(x, attr_syms().set, nullptr, 1L, &empty);
  } else {
    object_method(x, attr_syms().set, nullptr, ac, av);
  }
  return x;
}

long attribute_sizeof(symbol* type) {
  size_t w = width_of(kind_of(type));
  if (w == 0) post("attribute: unknown type '%s'", type && type->name ? type->name : "NULL");
  return long(w);
}

// May be called repeatedly; the work is done once, and concurrent callers wait until it is
// finished.
zub_err attr_init(void) {
  static std::once_flag once;
  std::call_once(once, [] {
    attr_syms();
    attribute_init();
    attribute_threadspecific_init();
    attr_offset_init();
    attr_offset_array_init();
    // Has to follow attr_offset_init: the clip filter class describes its fields with
    // attr_offset_new, which answers null until the offset class exists.
    attr_filter_clip_init();
    attr_filter_proc_init();
    gensym("atom_long");
  });
  return ERR_NONE;
}

// -----------------------------------------------------------------------------------------------
// Common messages.

symbol* attr_getname(_attr* x) {
  return x && x->name ? x->name : attr_syms().empty;
}

symbol* attr_gettype(_attr* x) {
  return x && x->type ? x->type : attr_syms().empty;
}

// With a filter installed the wrapper is answered instead of the raw accessor, so a caller that
// invokes the result directly still passes through the filter. The wrapper finds the raw accessor
// in the attribute itself. Symbols other than "get" and "set" give null.
method attr_getmethod(_attr* x, symbol* which) {
  if (!x) return nullptr;
  if (which == attr_syms().get) return x->filterget ? to_method(&attr_filterget_wrap) : x->get;
  if (which == attr_syms().set) return x->filterset ? to_method(&attr_filterset_wrap) : x->set;
  return nullptr;
}

long attr_getmethodtype(_attr* x, symbol* which) {
  if (!x) return ATYPE_GIMME;
  int shift;
  if (which == attr_syms().get) {
    shift = 16;
  } else if (which == attr_syms().set) {
    shift = 24;
  } else {
    return ATYPE_GIMME;
  }
  // Four bits describe each accessor: bits 16 to 19 of the flags for get, 24 to 27 for set. Flags
  // of 0x00020000 give 0x2 for get and so 66. When several bits are set the order of the tests
  // decides: 0x6 also gives 66.
  uint32_t bits = (uint32_t(flags_of(x)) >> shift) & 0xF;
  if (bits & 0x8) return 68;
  if (bits & 0x2) return 66;
  if (bits & 0x4) return 67;
  if (bits & 0x1) return 65;
  return ATYPE_GIMME;
}

// The flags record what is forbidden, so an attribute with flags 0 allows everything. A null
// attribute allows nothing. The next three functions follow the same pattern.
long attr_canget(_attr* x) {
  return x && !(flags_of(x) & ATTRFLAG_NOGET) ? 1 : 0;
}
long attr_canset(_attr* x) {
  return x && !(flags_of(x) & ATTRFLAG_NOSET) ? 1 : 0;
}
long attr_usercanget(_attr* x) {
  return x && !(flags_of(x) & ATTRFLAG_USER_NOGET) ? 1 : 0;
}
long attr_usercanset(_attr* x) {
  return x && !(flags_of(x) & ATTRFLAG_USER_NOSET) ? 1 : 0;
}

long attr_filterget(_attr* x, void* filter) {
  if (!x) return ERR_INVALID_PTR;
  return install_filter(x->filterget, filter);
}

long attr_filterset(_attr* x, void* filter) {
  if (!x) return ERR_INVALID_PTR;
  return install_filter(x->filterset, filter);
}

void* attr_get_filterset(_attr* x) {
  return x ? x->filterset : nullptr;
}

// Takes the attribute before the object, while accessors and wrappers take the object first. A
// caller that passes *ac as 0 or *av as null receives a new array and has to free it with
// sysmem_freeptr.
long attr_get(_attr* x, void* obj, long* ac, atom** av) {
  if (!x) return ERR_INVALID_PTR;
  if (x->filterget) return attr_filterget_wrap(obj, x, ac, av);
  return call_getter(x->get, obj, x, ac, av);
}

long attr_set(_attr* x, void* obj, long ac, atom* av) {
  if (!x) return ERR_INVALID_PTR;
  if (x->filterset) return attr_filterset_wrap(obj, x, ac, av);
  return call_setter(x->set, obj, x, ac, av);
}

long attr_gettext(_attr* x, void* obj, long* textsize, char** text, long maxatoms, long maxchars,
                  long flags) {
  if (!x || !obj || !textsize || !text) return ERR_GENERIC;
  Kind k = kind_of(x->type);
  long ac = 0;
  atom* av = nullptr;
  // The result code is not used; with ac and av starting empty, the test below tells whether there
  // is anything to print.
  attr_get(x, obj, &ac, &av);
  // Objects, path ids and unknown types have no text form. For them the function answers ERR_NONE
  // and leaves *text and *textsize as they were.
  const bool has_text = k == Kind::Long || k == Kind::Char || k == Kind::Symbol ||
                        k == Kind::Float32 || k == Kind::Float64 || k == Kind::Atom;
  if (ac > 0 && av && has_text) {
    long n = ac;
    // The atom limit applies to numbers only; symbol and atom lists are printed whole. Ten floats
    // with a limit of 4 print as four numbers followed by the " ..." suffix.
    if (k != Kind::Symbol && k != Kind::Atom && maxatoms > 0 && maxatoms < ac) n = maxatoms;
    bool cut = n < ac;
    long size = 0;
    char* printed = nullptr;
    if (atom_gettext(int32_t(std::min<long>(n, INT32_MAX)), av, &size, &printed, int32_t(flags)) ==
            ERR_NONE &&
        printed) {
      size_t len = std::strlen(printed);
      // maxchars counts UTF-8 characters and not bytes, so the limit is turned into a byte offset
      // before the text is shortened. The clamp keeps that offset within the printed text.
      if (maxchars > 0) {
        long bytes = 0;
        if (charset_utf8_count(printed, &bytes) > maxchars) {
          long offset = 0;
          charset_utf8_offset(printed, maxchars, &offset);
          len = size_t(std::clamp<long>(offset, 0, long(len)));
          cut = true;
        }
      }
      static const char kSuffix[] = " ...";
      // sizeof counts the terminator, so the suffix is 5 - 1 = 4 bytes long.
      const size_t suffix = cut ? sizeof kSuffix - 1 : 0;
      bool ready = true;
      // A missing text or a size of 0 or less asks for a new buffer, which fits text, suffix and
      // terminator exactly and belongs to the caller. Otherwise the caller's buffer is used and
      // *textsize is not changed.
      if (!*text || *textsize <= 0) {
        *text = static_cast<char*>(sysmem_newptr(len + suffix + 1));
        if (*text) {
          *textsize = long(len + suffix + 1);
        } else {
          *textsize = 0;
          ready = false;
        }
      }
      if (ready) {
        size_t room = size_t(*textsize) - 1;
        // Bytes of the form 10xxxxxx continue a UTF-8 character. "aé" is 61 C3 A9; with room for 2
        // bytes the cut would fall before A9, so the loop below steps back to 1 and only "a" is
        // copied.
        size_t copy = std::min(len, room);
        // A cut never splits a character.
        while (copy > 0 && copy < len && (uint8_t(printed[copy]) & 0xC0) == 0x80) --copy;
        std::memcpy(*text, printed, copy);
        // The suffix takes what the text leaves free and may itself be cut: with room for 10 bytes
        // and 8 copied, only " ." is added.
        size_t tail = std::min(suffix, room - copy);
        std::memcpy(*text + copy, kSuffix, tail);
        (*text)[copy + tail] = 0;
      }
      sysmem_freeptr(printed);
    }
  }
  if (av) sysmem_freeptr(av);
  return ERR_NONE;
}

long attr_setname(_attr* x, symbol* s) {
  if (!x) return ERR_INVALID_PTR;
  x->name = s ? s : attr_syms().empty;
  zub::attr_generation_bump();
  return ERR_NONE;
}

long attr_settype(_attr* x, symbol* s) {
  if (!x) return ERR_INVALID_PTR;
  // Changes how the storage is interpreted without converting it. An attribute with its own block
  // keeps the old bytes until the next set, and attribute_method_get checks each element against
  // the block's size for that reason.
  x->type = own_value_type(s);
  zub::attr_generation_bump();
  return ERR_NONE;
}

long attr_setmethod(_attr* x, symbol* which, method m) {
  if (!x) return ERR_INVALID_PTR;
  const AttrSyms& s = attr_syms();
  if (which != s.get && which != s.set) return ERR_GENERIC;
  // A null method restores the standard accessor, which is asked for by message because it depends
  // on the class. The raw accessor is stored even when a filter is present, since the wrapper is
  // chosen at lookup.
  if (!m)
    m = reinterpret_cast<method>(object_method(x, which == s.get ? s.get_default : s.set_default));
  if (which == s.get) {
    x->get = m;
  } else {
    x->set = m;
  }
  zub::attr_generation_bump();
  return ERR_NONE;
}

long attr_setflags(_attr* x, long flags) {
  if (!x) return ERR_INVALID_PTR;
  // Replaces the whole word, including ATTRFLAG_DIRTY. The generation is not raised for flags.
  std::atomic_ref<int32_t>(x->flags).store(int32_t(flags), std::memory_order_relaxed);
  return ERR_NONE;
}

long attr_getflags(_attr* x) {
  return x ? long(flags_of(x)) : 0;
}

long attr_getformat(_attr* x, void* obj, long* ac, atom** av) {
  if (!x || !ac || !av) return ERR_INVALID_PTR;
  long n = long(reinterpret_cast<intptr_t>(object_method(x, attr_syms().getsize)));
  // For a declared size of 5 or more the present value is fetched to see how many atoms it really
  // has, as an array may be partly filled. Size 3 gives $1 $2 $3 directly; size 32 with 6 atoms in
  // use gives $1 to $6.
  if (n >= 5) {
    long vc = 0;
    atom* vv = nullptr;
    if (attr_get(x, obj, &vc, &vv) == ERR_NONE && vc > 0 && vv) n = vc;
    if (vv) sysmem_freeptr(vv);
  }
  // The placeholders run from $1 to $9, so 32 atoms give nine of them, and an empty attribute
  // still gives $1.
  n = std::clamp<long>(n, 1, 9);
  if (*ac > 0 && *av) {
    // An array that is too small is refused here and not filled partly, unlike in the getters.
    if (*ac < n) return ERR_GENERIC;
  } else {
    *av = static_cast<atom*>(sysmem_newptr(size_t(n) * sizeof(atom)));
    if (!*av) {
      *ac = 0;
      return ERR_OUT_OF_MEMORY;
    }
  }
  *ac = n;
  for (long i = 0; i < n; ++i) {
    (*av)[i].type = ATYPE_DOLLAR;
    (*av)[i].value.w_long = int32_t(i + 1);
  }
  return ERR_NONE;
}

// -----------------------------------------------------------------------------------------------
// Filter wrappers.

long attr_filterget_wrap(void* obj, _attr* x, long* ac, atom** av) {
  if (!x) return ERR_INVALID_PTR;
  long r = call_getter(x->get, obj, x, ac, av);
  if (void* filter = x->filterget) {
    // The filter edits the fetched atoms in place. Its symbol is passed twice: as the message to
    // send, and as the first argument that filter methods expect. The filter's own answer is
    // dropped; the caller gets the getter's result.
    if (ac && av && *ac > 0 && *av)
      object_method(filter, attr_syms().filter, attr_syms().filter, *ac, *av, obj, x);
  }
  return r;
}

long attr_filterset_wrap(void* obj, _attr* x, long ac, atom* av) {
  if (!x) return ERR_INVALID_PTR;
  // Atoms beyond kAttrFilterMaxAtoms are dropped, since the copy below has a fixed size on the
  // stack. A negative count is treated as 0.
  long n = std::clamp<long>(ac, 0, zub::kAttrFilterMaxAtoms);
  if (n > 0 && !av) return ERR_INVALID_PTR;
  // The filter works on a copy: the caller's atoms stay as they were.
  atom copy[zub::kAttrFilterMaxAtoms];
  if (n > 0) std::memcpy(copy, av, size_t(n) * sizeof(atom));
  if (void* filter = x->filterset)
    object_method(filter, attr_syms().filter, attr_syms().filter, n, static_cast<atom*>(copy), obj, x);
  // The setter receives the filtered copy with the same count, because the filter gets n by value
  // and can change atoms but not their number. With n = 0 the pointer is still valid, though the
  // copy then holds nothing to read.
  return call_setter(x->set, obj, x, n, copy);
}

// -----------------------------------------------------------------------------------------------
// Standard accessors.

long attr_offset_get(void* obj, _attr_offset* x, long* ac, atom** av) {
  if (!x || !obj || !ac || !av) return ERR_INVALID_PTR;
  long n = 1;
  if (!getter_room(ac, av, n)) return ERR_OUT_OF_MEMORY;
  // The kind is used without without_filepath, so a path id at a byte offset is really read here;
  // the setter below writes it in the same way.
  read_element(kind_of(x->attr.type), static_cast<const char*>(obj) + x->offset, *av);
  return ERR_NONE;
}

long attr_offset_set(void* obj, _attr_offset* x, long ac, atom* av) {
  // Uses the first atom and ignores the rest. An empty list is an error that leaves the field
  // unchanged, unlike in the array and own-value setters.
  if (!x || !obj || !av || ac <= 0) return ERR_INVALID_PTR;
  attr_write_element(kind_of(x->attr.type), static_cast<char*>(obj) + x->offset, av);
  return ERR_NONE;
}

long attr_offset_array_get(void* obj, _attr_offset_array* x, long* ac, atom** av) {
  if (!x || !obj || !ac || !av) return ERR_INVALID_PTR;
  const char* base = static_cast<const char*>(obj);
  long n = x->size;
  if (x->offsetcount) {
    int32_t count = 0;
    // The count field is a 32-bit integer in the target object. With size 8, a count of 12 reads
    // as 8 and a count of -1 as 0.
    std::memcpy(&count, base + x->offsetcount, sizeof count);
    // A count field never makes the getter read past the array.
    n = std::clamp<long>(count, 0, x->size);
  }
  if (!getter_room(ac, av, n)) return ERR_OUT_OF_MEMORY;
  Kind k = kind_of(x->attr.type);
  // The stride comes from the real kind and the reading from the masked one. Element 2 of a
  // float32 array at offset 40 lies at 40 + 2 * 4 = 48.
  size_t w = width_of(k);
  Kind rk = without_filepath(k);
  for (long i = 0; i < n; ++i) read_element(rk, base + x->offset + size_t(i) * w, &(*av)[i]);
  return ERR_NONE;
}

long attr_offset_array_set(void* obj, _attr_offset_array* x, long ac, atom* av) {
  if (!x || !obj) return ERR_INVALID_PTR;
  if (ac < 0) return ERR_NONE;  // a negative count writes nothing
  if (ac > 0 && !av) return ERR_INVALID_PTR;
  char* base = static_cast<char*>(obj);
  const long size = std::max<int32_t>(x->size, 0);
  const long n = std::min(ac, size);  // never more than the array holds
  Kind k = kind_of(x->attr.type);
  size_t w = width_of(k);
  Kind wk = without_filepath(k);
  for (long i = 0; i < n; ++i) attr_write_element(wk, base + x->offset + size_t(i) * w, &av[i]);
  // With a count field the elements after the new ones keep their old bytes, because the count
  // hides them from the getter. Without one they are cleared: 2 atoms set into an array of 4 write
  // elements 0 and 1 and zero elements 2 and 3, for the kinds clear_element handles.
  if (x->offsetcount) {
    int32_t count = int32_t(n);
    std::memcpy(base + x->offsetcount, &count, sizeof count);
  } else {
    for (long i = n; i < size; ++i) clear_element(k, base + x->offset + size_t(i) * w);
  }
  return ERR_NONE;
}

long attribute_method_get(void*, _attribute* x, long* ac, atom** av) {
  if (!x || !ac || !av) return ERR_INVALID_PTR;
  // Held until the atoms are filled in, so that neither "size" nor "set" on another thread can
  // replace the block during the loop.
  AttrGuard lock(x->mutex);
  Kind k = kind_of(x->attr.type);
  size_t w = width_of(k);
  Kind rk = without_filepath(k);
  // Elements that the block does not hold (its type was changed to a wider one since it was
  // written) read as zero: a read never leaves the block.
  size_t avail = x->data ? sysmem_ptrsize(x->data) : 0;
  long n = std::max<int32_t>(x->size, 0);
  if (!getter_room(ac, av, n)) return ERR_OUT_OF_MEMORY;
  for (long i = 0; i < n; ++i) {
    size_t at = size_t(i) * w;
    // In a 12-byte block written as three float32 and now typed float64, element 0 ends at 8 and
    // is read; element 1 would end at 16 and comes out as 0. A width of 0 gives no address at all.
    const char* p = w && at + w <= avail ? x->data + at : nullptr;
    read_element(rk, p, &(*av)[i]);
  }
  return ERR_NONE;
}

long attribute_method_set(void*, _attribute* x, long ac, atom* av) {
  if (!x) return ERR_INVALID_PTR;
  // Attributes of attributes are of this class: what was worked out from them is stale.
  zub::attr_generation_bump();
  AttrGuard lock(x->mutex);
  // An empty list removes the value: the block is freed and the size becomes 0, so the next get
  // answers no atoms.
  if (ac <= 0 || !av) {
    if (x->data) sysmem_freeptr(x->data);
    x->data = nullptr;
    x->size = 0;
    return ERR_NONE;
  }
  if (ac > INT32_MAX) return ERR_OUT_OF_MEMORY;
  Kind k = kind_of(x->attr.type);
  size_t w = width_of(k);
  size_t need = size_t(ac) * w;
  size_t avail = x->data ? sysmem_ptrsize(x->data) : 0;
  // The block is reused when the count is unchanged and the bytes suffice. The byte test catches a
  // type that has become wider: three elements stored as float32 occupy 12 bytes, but need 24 as
  // float64.
  if (ac != x->size || avail < need) {
    if (x->data) sysmem_freeptr(x->data);
    // The fields are emptied before the allocation, so that a failure leaves a valid empty
    // attribute and not a pointer to the freed block.
    x->data = nullptr;
    x->size = 0;
    if (need) {
      x->data = static_cast<char*>(sysmem_newptrclear(need));
      if (!x->data) return ERR_OUT_OF_MEMORY;
    }
    x->size = int32_t(ac);
  }
  Kind wk = without_filepath(k);
  // With a type of width 0 there is no block to write to; only the number of elements was recorded
  // above.
  if (w) {
    for (long i = 0; i < ac; ++i) attr_write_element(wk, x->data + size_t(i) * w, &av[i]);
  }
  return ERR_NONE;
}

long attribute_threadspecific_method_get(void*, _attribute_threadspecific* x, long* ac, atom** av) {
  if (!x || !ac || !av) return ERR_INVALID_PTR;
  // The integer is kept in the slot's pointer value itself, with no memory behind it. A thread
  // that has not set a value finds null there and reads 0. The attribute's type is not consulted.
  auto value = int32_t(reinterpret_cast<intptr_t>(systhread_getspecific(x->key)));
  long n = 1;
  if (!getter_room(ac, av, n)) return ERR_OUT_OF_MEMORY;
  atom_setlong(*av, value);
  return ERR_NONE;
}

long attribute_threadspecific_method_set(void*, _attribute_threadspecific* x, long ac, atom* av) {
  if (!x) return ERR_INVALID_PTR;
  // An empty list stores 0. Only the calling thread's slot changes.
  intptr_t value = ac > 0 && av ? atom_getlong(av) : 0;
  systhread_setspecific(x->key, reinterpret_cast<void*>(value));
  return ERR_NONE;
}

// -----------------------------------------------------------------------------------------------
// Filter methods.

long attr_filter_clip_filter(_attr_filter_clip* x, symbol*, long ac, atom* av, void*, void*) {
  if (!x) return ERR_INVALID_PTR;
  Kind k = kind_of(x->type);
  const bool integer = k == Kind::Char || k == Kind::Long;
  const bool floating = k == Kind::Float32 || k == Kind::Float64;
  // Other types pass through unchanged and count as success, as does an empty list.
  if ((!integer && !floating) || !av || ac <= 0) return ERR_NONE;
  for (long i = 0; i < ac; ++i) {
    double v = atom_getfloat(&av[i]);
    // Scale first, then the minimum, then the maximum: a minimum above the maximum yields the
    // maximum.
    if (x->usescale) v *= x->scale;
    // With min 5 and ziv 3, a value of 1 first becomes 5 and then 3. With a scale of 2 in use and
    // limits 0 and 1, 0.7 becomes 1.4 and then 1.
    if (x->usemin && v < x->min) v = x->min;
    if (x->usemax && v > x->ziv) v = x->ziv;
    // The filter's type also decides the type of the resulting atoms: with an integer type a float
    // atom of 3.9 is replaced by the integer 3.
    if (integer) {
      atom_setlong(&av[i], saturate_long(v));
    } else {
      atom_setfloat(&av[i], v);
    }
  }
  return ERR_NONE;
}

long attr_filter_proc_filter(_attr_filter_proc* x, symbol*, long ac, atom* av, void* obj,
                             void* attr) {
  // A call without a target object is refused before proc runs. The function gets object,
  // attribute, count and atoms, in the order of a setter, and may change the atoms in place.
  if (!x || !obj || !attr || !x->proc) return ERR_INVALID_PTR;
  return long(int32_t(zub::invoke<intptr_t>(x->proc, obj, attr, ac, av)));
}

namespace zub {

// This and the next three functions answer null until attr_init has made the classes.
zubclass* attr_offset_class() {
  return g_offset_class;
}
zubclass* attr_offset_array_class() {
  return g_offset_array_class;
}
zubclass* attribute_class() {
  return g_attr_attribute_class;
}
zubclass* attribute_threadspecific_class() {
  return g_threadspecific_class;
}

namespace {

// Tells whether an attribute may be handled through its _attr fields directly, without sending
// messages. The two filter classes do not qualify, nor does a class marked
// CLASSFLAG_OBJECTMETHODS.
bool kernel_attr_class(const zubclass* c) {
  return c &&
         (c == g_offset_class || c == g_attr_attribute_class || c == g_offset_array_class ||
          c == g_threadspecific_class) &&
         !(c->flags & CLASSFLAG_OBJECTMETHODS);
}

// The class of an object its caller knows to be alive, from its header (null for an object of
// another kind, whose message list carries no class).
zubclass* class_from_header(const void* x) {
  auto* o = static_cast<const object*>(x);
  if (o->magic != OBJECT_MAGIC || !o->messlist) return nullptr;
  // The entry just before the first message carries the class pointer in its sym field. The header
  // is read without asking the registry whether the object still exists, hence the demand that the
  // caller knows it to be alive.
  const messlist* head = o->messlist - 1;
  if (zub::messlist_marker(head) == MESSLIST_MARKER_KYV) return nullptr;
  return reinterpret_cast<zubclass*>(head->sym);
}

// Starts at 1, so a remembered generation initialised to 0 counts as out of date.
std::atomic<uint64_t> g_attr_generation{1};

}  // namespace

uint64_t g_attr_plain_frees = 0;

// The acquire load pairs with the increment below: a thread that sees the new number also sees the
// writes made before it was raised.
uint64_t attr_generation() { return g_attr_generation.load(std::memory_order_acquire); }

void attr_generation_bump() {
  g_attr_generation.fetch_add(1, std::memory_order_acq_rel);
  lookup_epoch_bump();  // an attribute reached by a message may be there or gone now
}

void attr_plain_freed() {
  // Frees may happen on several threads, and the counter is a plain integer, so the increment has
  // to be atomic. The free functions call this before they release anything.
  __atomic_fetch_add(&g_attr_plain_frees, 1, __ATOMIC_ACQ_REL);
}

method attr_plain_filterset_method() { return to_method(&attr_filterset_wrap); }

method attr_getter(void* attr) {
  zubclass* c = attr ? object_class(attr) : nullptr;
  if (!c || !(c == g_offset_class || c == g_attr_attribute_class || c == g_offset_array_class ||
              c == g_threadspecific_class))
    return nullptr;
  auto* x = static_cast<_attr*>(attr);
  // Makes the same choice as attr_getmethod for "get", so the filter is not bypassed. Objects of
  // other classes were answered with null above, because the cast to _attr would not hold for
  // them.
  return x->filterget ? to_method(&attr_filterget_wrap) : x->get;
}

long attr_flags(void* attr) {
  bool plain = false;
  return attr_flags(attr, &plain);
}

long attr_flags(void* attr, bool* plain) {
  // The kernel's own attribute classes answer "getflags" with the field itself: read it without
  // a message, since loading a box asks every attribute of its class.
  if (kernel_attr_class(object_class(attr))) {
    *plain = true;
    return long(flags_of(static_cast<const _attr*>(attr)));
  }
  *plain = false;
  // Other classes may compute their flags, so they are asked by message; *plain tells the caller
  // which way was taken.
  return long(reinterpret_cast<intptr_t>(object_method(attr, attr_syms().getflags)));
}

long attr_flags_held(void* attr) {
  // The class is taken from the header, which spares the object_class call but requires that the
  // caller keeps the attribute alive. What does not qualify takes the general way.
  if (attr && kernel_attr_class(class_from_header(attr)))
    return long(flags_of(static_cast<const _attr*>(attr)));
  return attr_flags(attr);
}

bool attr_is_plain(void* attr, bool held) {
  if (!attr) return false;
  return kernel_attr_class(held ? class_from_header(attr) : object_class(attr));
}

method attr_plain_accessor(void* attr, bool get) {
  // Meant for attributes that attr_is_plain has accepted; the cast is not checked here.
  return attr_getmethod(static_cast<_attr*>(attr), get ? attr_syms().get : attr_syms().set);
}

void attr_plain_setflags(void* attr, long flags) {
  attr_setflags(static_cast<_attr*>(attr), flags);
}

method attr_plain_setter_held(void* attr, bool* plain) {
  *plain = attr && kernel_attr_class(class_from_header(attr));
  // Null with *plain false means that the setter has to be found by other means. Null with *plain
  // true means that the attribute itself has no setter.
  if (!*plain) return nullptr;
  auto* x = static_cast<_attr*>(attr);
  return x->filterset ? to_method(&attr_filterset_wrap) : x->set;
}

bool attr_plain_mark_dirty(void* attr) {
  // The registry's word is read first: after the setter the record may be gone or reused.
  if (!attr || !object_valid_inline(attr) || !kernel_attr_class(class_from_header(attr)))
    return false;
  std::atomic_ref<int32_t> flags(static_cast<_attr*>(attr)->flags);
  const int32_t f = flags.load(std::memory_order_relaxed);
  // The store is skipped when the bit is already set, so repeated changes of a value do not keep
  // writing to the record. The answer is true in both cases, as it says that the attribute was
  // handled here.
  if (!(f & ATTRFLAG_DIRTY)) flags.store(f | int32_t(ATTRFLAG_DIRTY), std::memory_order_relaxed);
  return true;
}

bool attr_clean_held(void* attr) {
  // The counterpart of attr_plain_mark_dirty without the registry check, so the caller must be
  // holding the attribute. False means that it is not a plain one and its dirty bit was not
  // touched.
  if (!attr || !kernel_attr_class(class_from_header(attr))) return false;
  std::atomic_ref<int32_t> flags(static_cast<_attr*>(attr)->flags);
  const int32_t f = flags.load(std::memory_order_relaxed);
  if (f & ATTRFLAG_DIRTY) flags.store(f & ~int32_t(ATTRFLAG_DIRTY), std::memory_order_relaxed);
  return true;
}

}  // namespace zub
