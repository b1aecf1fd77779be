// The matrix framework's classes, objects, attributes and matrices.
#include <algorithm>
#include <cstdarg>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <mutex>
#include <unordered_map>

#include "zub/zub.h"
#include "kyvern/internal.h"

// Builds a matrix framework on top of the zub class system: built-in classes for matrices, lists
// and operator descriptions, plus a registry for operator classes that plug-ins define. kyv::init
// creates the shared symbols and the three built-in classes once, and matrix, list, class and
// by-name object creation go through it first. A plug-in class gets an OpClass record keyed by its
// class pointer, and creation by name and matrix_calc calls are routed through that record. Matrix
// shapes pass through kyv::shape, which validates them and derives strides and size, before
// reshape allocates data. The registry and the table of 64-bit attributes each have their own
// mutex.
symbol* _kyv_sym_char;
symbol* _kyv_sym_long;
symbol* _kyv_sym_float32;
symbol* _kyv_sym_float64;
symbol* _kyv_sym_symbol;
symbol* _kyv_sym_kyv_mop;
symbol* _kyv_sym_kyv_matrix;
symbol* _kyv_sym_kyv_attr_offset;
symbol* _kyv_sym_kyv_attr_offset_array;
symbol* _kyv_sym_getindex;
symbol* _kyv_sym_getsize;
symbol* _kyv_sym_lock;
symbol* _kyv_sym_getinfo;
symbol* _kyv_sym_setinfo;
symbol* _kyv_sym_getdata;
symbol* _kyv_sym_matrix_calc;
symbol* _kyv_sym_getinputlist;
symbol* _kyv_sym_getoutputlist;

namespace {

// Types and selectors are compared by pointer throughout, so these globals have to be filled
// before typesize, kyv_object_new_imp or kyv_class_addmethod compares against them.
void make_symbols() {
  _kyv_sym_char = gensym("char");
  _kyv_sym_long = gensym("long");
  _kyv_sym_float32 = gensym("float32");
  _kyv_sym_float64 = gensym("float64");
  _kyv_sym_symbol = gensym("symbol");
  _kyv_sym_kyv_mop = gensym("kyv_mop");
  _kyv_sym_kyv_matrix = gensym("kyv_matrix");
  _kyv_sym_kyv_attr_offset = gensym("kyv_attr_offset");
  _kyv_sym_kyv_attr_offset_array = gensym("kyv_attr_offset_array");
  _kyv_sym_getindex = gensym("getindex");
  _kyv_sym_getsize = gensym("getsize");
  _kyv_sym_lock = gensym("lock");
  _kyv_sym_getinfo = gensym("getinfo");
  _kyv_sym_setinfo = gensym("setinfo");
  _kyv_sym_getdata = gensym("getdata");
  _kyv_sym_matrix_calc = gensym("matrix_calc");
  _kyv_sym_getinputlist = gensym("getinputlist");
  _kyv_sym_getoutputlist = gensym("getoutputlist");
}

// The namespace classes are registered in and looked up from; both sides have to use the same one.
// The function-local static delays gensym until the first call instead of running it during static
// initialization.
symbol* nobox() {
  static symbol* s = gensym("nobox");
  return s;
}
symbol* kyvern_ns() {
  static symbol* s = gensym("kyvern");
  return s;
}

// Set once inside init and left null when class creation fails, which init then reports as false.
zubclass* g_matrix_class = nullptr;
zubclass* g_list_class = nullptr;
zubclass* g_mop_class = nullptr;

// Operator classes, made on the main thread while plug-ins load and read from any thread later.
std::mutex g_classes_lock;
// Callers hold g_classes_lock while they touch the map. It is allocated once and never destroyed,
// so lookups during program exit still find it.
std::unordered_map<void*, kyv::OpClass*>& classes() {
  static auto* m = new std::unordered_map<void*, kyv::OpClass*>;
  return *m;
}

// ---- matrices ----

long typesize(symbol* type) {
  // Bytes per plane value. A long cell takes 4 bytes whatever the size of the C type long, and 0
  // marks an unknown type, which kyv::shape rejects.
  if (type == _kyv_sym_char) return 1;
  if (type == _kyv_sym_long || type == _kyv_sym_float32) return 4;
  if (type == _kyv_sym_float64) return 8;
  return 0;
}

// Clearing the pointer makes a repeated call harmless, because std::free accepts null.
void free_data(kyv_matrix* m) {
  std::free(m->data);
  m->data = nullptr;
}

// Gives the matrix the shape in `info` (already checked by kyv::shape), with zeroed data; the
// data stays when the shape is the same.
kyv_err reshape(kyv_matrix* m, const kyv_matrix_info& info) {
  // Only type, plane count and the used dims are compared. Strides and size follow from these in
  // kyv::shape, so equal values here mean an identical layout.
  const kyv_matrix_info& old = m->info;
  bool same = old.type == info.type && old.planecount == info.planecount &&
              old.dimcount == info.dimcount;
  for (long i = 0; same && i < info.dimcount; ++i) same = old.dim[i] == info.dim[i];
  // An empty matrix has null data by design, hence the size test beside the data test. Of the
  // caller's fields only the flags can still differ, so they alone are copied.
  if (same && (m->data || info.size == 0)) {
    m->info.flags = info.flags;
    return KYV_ERR_NONE;
  }
  // The new block is obtained before the old one is released, so a refusal or failed allocation
  // leaves the matrix with its former shape and data.
  char* data = nullptr;
  if (info.size > 0) {
    // A matrix of more data than this is refused rather than left to exhaust memory when its
    // pages are first touched.
    if (info.size > KYV_MATRIX_MAX_BYTES) return KYV_ERR_OUT_OF_MEM;
    // Zeroed pages come from the system as they are touched; the allocator's blocks are
    // aligned to 16 bytes, as rows are.
    static_assert(alignof(std::max_align_t) >= KYV_MATRIX_ROW_ALIGN);
    data = static_cast<char*>(std::calloc(1, size_t(info.size)));
    if (!data) return KYV_ERR_OUT_OF_MEM;
  }
  free_data(m);
  m->data = data;
  m->info = info;
  return KYV_ERR_NONE;
}

// Swaps in a new state and returns the previous one, which the caller passes back later to restore
// it. It never waits. With nested use, lock(1) returns 0, an inner lock(1) returns 1, the inner
// restore leaves 1 and the outer restore puts back 0.
long matrix_lock(kyv_matrix* m, long state) {
  return __atomic_exchange_n(&m->lock, state, __ATOMIC_ACQ_REL);
}

kyv_err matrix_getinfo(kyv_matrix* m, kyv_matrix_info* out) {
  if (!out) return KYV_ERR_INVALID_PTR;
  *out = m->info;
  return KYV_ERR_NONE;
}

// Works on a copy, so the strides and size that kyv::shape computes are not written back to the
// caller's struct; getinfo returns them. A rejected shape leaves the matrix as it was.
kyv_err matrix_setinfo(kyv_matrix* m, kyv_matrix_info* in) {
  if (!in) return KYV_ERR_INVALID_PTR;
  kyv_matrix_info info = *in;
  if (!kyv::shape(&info)) return KYV_ERR_GENERIC;
  return reshape(m, info);
}

// An empty matrix yields a null pointer together with KYV_ERR_NONE, so callers have to test the
// pointer too. A later setinfo with a different shape frees the block and leaves earlier pointers
// stale.
kyv_err matrix_getdata(kyv_matrix* m, char** out) {
  if (!out) return KYV_ERR_INVALID_PTR;
  *out = m->data;
  return KYV_ERR_NONE;
}

void* matrix_znew(symbol*, long, atom*) { return kyv_matrix_new(nullptr); }

void matrix_zfree(kyv_matrix* m) { free_data(m); }

// ---- lists and operators ----

void* list_getindex(kyv_list* l, long i) {
  return i >= 0 && i < l->count ? l->items[i] : nullptr;
}
long list_getsize(kyv_list* l) { return l->count; }
// Releases the array of pointers but not the items it points to; list_free_all frees those first
// when the list owns them.
void list_zfree(kyv_list* l) {
  sysmem_freeptr(l->items);
  l->items = nullptr;
}

void* mop_getinputlist(kyv_mop* x) { return x->inputs; }
void* mop_getoutputlist(kyv_mop* x) { return x->outputs; }
void* mop_getinput(kyv_mop* x, long i) { return x->inputs ? list_getindex(x->inputs, i) : nullptr; }
void* mop_getoutput(kyv_mop* x, long i) {
  return x->outputs ? list_getindex(x->outputs, i) : nullptr;
}
// The operator owns both lists and the objects in them. Either list may be null, which
// list_free_all accepts.
void mop_zfree(kyv_mop* x) {
  kyv::list_free_all(x->inputs);
  kyv::list_free_all(x->outputs);
  x->inputs = x->outputs = nullptr;
}

// A positive obex is the byte offset of a pointer slot in the object. kyv_matrix asks for one
// pointer more than its struct and passes the struct's size, so the slot sits just past the last
// field.
zubclass* make_class(const char* name, method mnew, method mfree, long size, long obex) {
  zubclass* c = class_new(name, mnew, mfree, size, nullptr, ATYPE_GIMME, 0);
  if (!c) return nullptr;
  if (obex > 0) class_obexoffset_set(c, obex);
  return c;
}

// ---- 64-bit "long" attributes ----

int64_t atom_to_int64(const atom* a) {
  switch (atom_gettype(a)) {
    case ATYPE_LONG:
      return atom_getlong(a);
    case ATYPE_FLOAT: {
      const double d = atom_getfloat(a);
      // Only NaN differs from itself. It and out-of-range values are handled before the cast,
      // since converting them to an integer is undefined in C++.
      if (d != d) return 0;
      // The bound is 2^63 as a double. The largest int64_t, 2^63 - 1, has no exact double, so the
      // test has to be >=. For example 1e19 gives the maximum, while -3.7 passes both tests and
      // truncates to -3.
      if (d >= 9.2233720368547758e18) return std::numeric_limits<int64_t>::max();
      if (d <= -9.2233720368547758e18) return std::numeric_limits<int64_t>::min();
      return int64_t(d);
    }
    default:
      return 0;
  }
}

// The "long" attributes the framework made, with the byte offset of each one's 64-bit field.
// Attribute objects live as long as their class, so their addresses stay theirs.
std::mutex g_long64_mutex;
// Callers hold g_long64_mutex. Like the class registry, the map is never destroyed.
std::unordered_map<const void*, long>& long64_fields() {
  static auto* fields = new std::unordered_map<const void*, long>;
  return *fields;
}
// An offset of 0 would be a valid answer, so a missing attribute is reported as -1.
long long64_field(const void* attr) {
  std::lock_guard<std::mutex> lock(g_long64_mutex);
  auto it = long64_fields().find(attr);
  return it == long64_fields().end() ? -1 : it->second;
}

// The getter receives the attribute in x and finds the field through the table, so one function
// serves all the 64-bit attributes made in kyv_object_new_imp.
long long64_get(void* obj, void* x, long* ac, atom** av) {
  const long offset = long64_field(x);
  if (!obj || offset < 0 || !ac || !av) return KYV_ERR_INVALID_PTR;
  // The caller's atom is reused when there is one; otherwise one is allocated and handed back
  // through av. If that allocation fails the count is set to 0, so the caller does not read a null
  // array.
  if (*ac <= 0 || !*av) {
    *av = static_cast<atom*>(sysmem_newptr(sizeof(atom)));
    if (!*av) {
      *ac = 0;
      return KYV_ERR_OUT_OF_MEM;
    }
  }
  *ac = 1;
  int64_t v;
  std::memcpy(&v, static_cast<char*>(obj) + offset, sizeof v);
  // Atoms carry 32 bits: a larger value reads as the nearest one they hold.
  if (v > INT32_MAX) v = INT32_MAX;
  if (v < INT32_MIN) v = INT32_MIN;
  atom_setlong(*av, int32_t(v));
  return KYV_ERR_NONE;
}

// Uses the first atom only and stores the full 64-bit result. A float atom of 5e9 stores
// 5000000000, which long64_get reads back as 2147483647 but kyv_attr_getlong returns whole where
// long has 64 bits.
long long64_set(void* obj, void* x, long ac, atom* av) {
  const long offset = long64_field(x);
  if (!obj || offset < 0 || ac <= 0 || !av) return KYV_ERR_INVALID_PTR;
  const int64_t v = atom_to_int64(av);
  std::memcpy(static_cast<char*>(obj) + offset, &v, sizeof v);
  return KYV_ERR_NONE;
}

// The 64-bit offset of a "long" attribute made by the framework, or -1.
long long64_offset(void* x, symbol* name) {
  zubclass* c = object_class(x);
  return c ? long64_field(class_attr_get(c, name)) : -1;
}

const char* code_text(kyv_err code) {
  switch (code) {
    case KYV_ERR_INVALID_PTR:
      return "invalid pointer: object or matrix missing";
    case KYV_ERR_INVALID_INPUT:
      return "invalid input: the input matrix has no data";
    case KYV_ERR_INVALID_OUTPUT:
      return "invalid output: the output matrix has no data";
    case KYV_ERR_MISMATCH_TYPE:
      return "matrix types do not match";
    case KYV_ERR_MISMATCH_PLANE:
      return "matrix plane counts do not match";
    case KYV_ERR_OUT_OF_MEM:
      return "out of memory";
    // Codes without their own text share this one; kyv_error_code prints the code's four
    // characters after it, so they can still be told apart.
    default:
      return "error";
  }
}

}  // namespace

namespace kyv {

// Threads that arrive while the first call is running wait for it to finish, and later calls only
// read the result. A class that could not be made is not tried again, so a false result stays
// false.
bool init() {
  static std::once_flag once;
  std::call_once(once, [] {
    // Symbols come first, so that the methods registered below have their type symbols ready when
    // they are first called.
    make_symbols();
    g_matrix_class = make_class("kyv_matrix", zub::sdk::to_method(&matrix_znew),
                                zub::sdk::to_method(&matrix_zfree), sizeof(kyv_matrix) + sizeof(void*),
                                sizeof(kyv_matrix));
    if (g_matrix_class) {
      class_addmethod(g_matrix_class, zub::sdk::direct_method<&matrix_lock>(), "lock", ATYPE_CANT, 0);
      class_addmethod(g_matrix_class, zub::sdk::direct_method<&matrix_getinfo>(), "getinfo", ATYPE_CANT, 0);
      class_addmethod(g_matrix_class, zub::sdk::direct_method<&matrix_setinfo>(), "setinfo", ATYPE_CANT, 0);
      class_addmethod(g_matrix_class, zub::sdk::direct_method<&matrix_getdata>(), "getdata", ATYPE_CANT, 0);
      class_addmethod(g_matrix_class, zub::sdk::direct_method<&kyv_matrix_frommatrix>(), "frommatrix", ATYPE_CANT, 0);
      class_register(nobox(), g_matrix_class);
    }
    // No constructor is given for lists, nor for operators below: list_new and kyv_object_new_imp
    // allocate them directly and fill the fields.
    g_list_class = make_class("kyv_list", nullptr, zub::sdk::to_method(&list_zfree), sizeof(kyv_list), 0);
    if (g_list_class) {
      class_addmethod(g_list_class, zub::sdk::direct_method<&list_getindex>(), "getindex", ATYPE_CANT, 0);
      class_addmethod(g_list_class, zub::sdk::direct_method<&list_getsize>(), "getsize", ATYPE_CANT, 0);
      class_register(nobox(), g_list_class);
    }
    g_mop_class = make_class("kyv_mop", nullptr, zub::sdk::to_method(&mop_zfree), sizeof(kyv_mop), 0);
    if (g_mop_class) {
      class_addmethod(g_mop_class, zub::sdk::direct_method<&mop_getinputlist>(), "getinputlist", ATYPE_CANT, 0);
      class_addmethod(g_mop_class, zub::sdk::direct_method<&mop_getoutputlist>(), "getoutputlist", ATYPE_CANT, 0);
      class_addmethod(g_mop_class, zub::sdk::direct_method<&mop_getinput>(), "getinput", ATYPE_CANT, 0);
      class_addmethod(g_mop_class, zub::sdk::direct_method<&mop_getoutput>(), "getoutput", ATYPE_CANT, 0);
      class_register(nobox(), g_mop_class);
    }
  });
  return g_matrix_class && g_list_class && g_mop_class;
}

// Gives null for a class that did not come from kyv_class_new, the three built-in ones included.
// The lock covers only the lookup; the returned record is used after it has been released.
OpClass* opclass_of(void* c) {
  if (!c) return nullptr;
  std::lock_guard<std::mutex> hold(g_classes_lock);
  auto it = classes().find(c);
  return it == classes().end() ? nullptr : it->second;
}

zubclass* matrix_class() { return g_matrix_class; }
zubclass* list_class() { return g_list_class; }
zubclass* mop_class() { return g_mop_class; }

kyv_list* list_new(long count) {
  if (!init() || count < 0) return nullptr;
  auto* l = static_cast<kyv_list*>(object_alloc(g_list_class));
  if (!l) return nullptr;
  // The count stays 0 until the array exists, so list_getindex cannot index a null array.
  l->count = 0;
  l->items = nullptr;
  if (count > 0) {
    // Zeroed slots let list_free_all skip the ones that were never filled.
    l->items = static_cast<void**>(sysmem_newptrclear(size_t(count) * sizeof(void*)));
    if (!l->items) {
      object_free(l);
      return nullptr;
    }
    l->count = count;
  }
  return l;
}

// Frees the non-null items and then the list, whose array goes in list_zfree. Use it only for
// lists that own their items, not for ones holding borrowed pointers.
void list_free_all(kyv_list* l) {
  if (!l) return;
  for (long i = 0; i < l->count; ++i)
    if (l->items[i]) object_free(l->items[i]);
  object_free(l);
}

// Validates the shape and fills in strides and size in place. A false return can leave the struct
// partly changed, so callers pass a copy. For char, 4 planes and dims 10 x 5, the cell stride is
// 4, a row of 40 bytes is padded to 48 and the size is 240.
bool shape(kyv_matrix_info* info) {
  const long es = typesize(info->type);
  if (es == 0) return false;
  if (info->planecount < 0 || info->planecount > KYV_MATRIX_MAX_PLANECOUNT) return false;
  if (info->dimcount < 0 || info->dimcount > KYV_MATRIX_MAX_DIMCOUNT) return false;
  // A matrix of no dimensions is one cell (every dim reads 1); a 0 plane count or a 0 dim
  // leaves it without data.
  bool empty = info->planecount == 0;
  for (long i = 0; i < KYV_MATRIX_MAX_DIMCOUNT; ++i) {
    // Unused dims are overwritten with 1, whatever the caller left there, so getinfo reports a
    // defined value for them.
    if (i >= info->dimcount) {
      info->dim[i] = 1;
    } else if (info->dim[i] < 0) {
      return false;
    } else if (info->dim[i] == 0) {
      empty = true;
    }
  }
  // Strides are worked out as if every dim were at least 1, so that they stay meaningful for a
  // matrix without data; the size is what decides whether it has any.
  long stride = es * info->planecount;
  info->dimstride[0] = stride;
  long row = 0;
  if (__builtin_mul_overflow(stride, std::max(info->dim[0], 1L), &row)) return false;
  // Rounding up adds at most the alignment less one, so this check keeps that sum from
  // overflowing.
  if (row > std::numeric_limits<long>::max() - KYV_MATRIX_ROW_ALIGN) return false;
  // Rounds up to a whole number of alignment units: 40 becomes (40 + 15) / 16 * 16 = 48, and 48
  // stays 48.
  row = (row + KYV_MATRIX_ROW_ALIGN - 1) / KYV_MATRIX_ROW_ALIGN * KYV_MATRIX_ROW_ALIGN;
  info->dimstride[1] = row;
  // Each further stride is the previous one times the previous dim, so for 10 x 5 char cells of 4
  // planes dimstride[2] is 48 * 5 = 240.
  for (long i = 2; i < KYV_MATRIX_MAX_DIMCOUNT; ++i) {
    if (__builtin_mul_overflow(info->dimstride[i - 1], std::max(info->dim[i - 1], 1L),
                               &info->dimstride[i]))
      return false;
  }
  long size = 0;
  if (!empty) {
    // With no dims or one dim there is a single row, so the size is dimstride[1]. With more it is
    // the last stride times the last dim: 10 x 5 x 3 of the cells above gives 240 * 3 = 720.
    const long last = std::max(info->dimcount - 1, 1L);
    if (__builtin_mul_overflow(info->dimstride[last], info->dimcount >= 2 ? info->dim[last] : 1,
                               &size))
      return false;
  }
  info->size = size;
  return true;
}

kyv_err call_matrix_calc(void* op, void* inputs, void* outputs) {
  OpClass* oc = op ? opclass_of(object_class(op)) : nullptr;
  if (!oc || !oc->matrix_calc) return KYV_ERR_INVALID_PTR;
  // The stored method is called with exactly these three pointers and nothing checks its
  // signature, so it must have been written to match.
  auto fn = zub::sdk::fn_cast<kyv_err (*)(void*, void*, void*)>(oc->matrix_calc);
  return fn(op, inputs, outputs);
}

}  // namespace kyv

long kyv_init(void) { return kyv::init() ? 0 : -1; }

// ---- classes ----

void* kyv_class_new(symbol* name, method mnew, method mfree, long size, long) {
  // A constructor is required because kyv_object_new_imp later calls it to create instances by
  // name.
  if (!kyv::init() || !name || !name->name || !mnew) return nullptr;
  // An instance has to hold at least the system's object header.
  if (size < long(sizeof(object))) size = sizeof(object);
  zubclass* c = class_new(name->name, mnew, mfree, size, nullptr, 0);
  if (!c) return nullptr;
  auto* oc = new kyv::OpClass;
  oc->c = c;
  oc->mnew = mnew;
  // The record is stored right away, so methods and attributes can be added to it before the class
  // is registered.
  std::lock_guard<std::mutex> hold(g_classes_lock);
  classes()[c] = oc;
  return c;
}

kyv_err kyv_class_addadornment(void* c, void* adornment) {
  if (!c || !adornment) return KYV_ERR_INVALID_PTR;
  return class_addadornment(static_cast<zubclass*>(c), adornment) == 0 ? KYV_ERR_NONE
                                                                        : KYV_ERR_GENERIC;
}

// The types after the name end with a 0, which is needed whenever fewer than seven are given,
// because reading stops only there or after the seventh.
kyv_err kyv_class_addmethod(void* c, method m, const char* name, ...) {
  if (!c || !m || !name) return KYV_ERR_INVALID_PTR;
  int32_t types[8] = {};
  va_list args;
  va_start(args, name);
  for (int i = 0; i < 7; ++i) {
    types[i] = va_arg(args, int32_t);
    if (types[i] == 0) break;
  }
  va_end(args);
  auto* cls = static_cast<zubclass*>(c);
  symbol* sel = gensym(name);
  // matrix_calc is kept in the record for direct calls and is also added to the class below like
  // other methods.
  if (sel == _kyv_sym_matrix_calc) {
    // Its shape is the framework's: it is called with exactly (x, inputs, outputs).
    if (kyv::OpClass* oc = kyv::opclass_of(c)) oc->matrix_calc = m;
  }
  const zub_err e = class_addmethod(cls, m, name, types[0], types[1], types[2], types[3], types[4],
                                    types[5], types[6], 0);
  return e == 0 ? KYV_ERR_NONE : KYV_ERR_GENERIC;
}

kyv_err kyv_class_addattr(void* c, void* attr) {
  if (!c || !attr) return KYV_ERR_INVALID_PTR;
  if (class_addattr(static_cast<zubclass*>(c), attr) != 0) return KYV_ERR_GENERIC;
  if (kyv::OpClass* oc = kyv::opclass_of(c)) {
    // opclass_of takes and releases this same mutex, so it has to return before the lock is taken
    // here; std::mutex is not recursive and nesting the two would deadlock.
    std::lock_guard<std::mutex> hold(g_classes_lock);
    oc->attrs.push_back(attr);
  }
  return KYV_ERR_NONE;
}

kyv_err kyv_class_register(void* c) {
  if (!c) return KYV_ERR_INVALID_PTR;
  return class_register(nobox(), static_cast<zubclass*>(c)) == 0 ? KYV_ERR_NONE : KYV_ERR_GENERIC;
}

void* kyv_class_findbyname(symbol* name) {
  if (!name) return nullptr;
  zubclass* c = class_findbyname(nobox(), name);
  // Ordinary box classes share the namespace, so a class found by name counts only if it has an
  // operator record.
  return kyv::opclass_of(c) ? c : nullptr;
}

// ---- objects ----

void* kyv_object_alloc(void* c) {
  if (!c) return nullptr;
  return object_alloc(static_cast<zubclass*>(c));
}

void* kyv_object_new_imp(symbol* classname, void* a1, void* a2, void* a3, void* a4, void* a5,
                         void* a6, void* a7, void* a8) {
  if (!kyv::init() || !classname) return nullptr;
  // Numbers travel through the untyped arguments as pointer-sized words; this turns one back into
  // a long.
  auto word = [](void* w) { return long(intptr_t(w)); };
  if (classname == _kyv_sym_kyv_mop) {
    auto* x = static_cast<kyv_mop*>(object_alloc(g_mop_class));
    if (!x) return nullptr;
    // Negative counts become 0. The lists start out null, a state the getinput and getoutput
    // methods check for.
    x->ninputs = std::max(0L, word(a1));
    x->noutputs = std::max(0L, word(a2));
    x->inputs = x->outputs = nullptr;
    return x;
  }
  // Arguments are name, type, flags, getter, setter and byte offset.
  if (classname == _kyv_sym_kyv_attr_offset) {
    auto* type = static_cast<symbol*>(a2);
    method get = reinterpret_cast<method>(a4);
    method set = reinterpret_cast<method>(a5);
    // "long" values of operators are 64-bit fields (file handles among them).
    const bool long64 = type == _kyv_sym_long && !get && !set;
    if (long64) {
      get = zub::sdk::to_method(&long64_get);
      set = zub::sdk::to_method(&long64_set);
    }
    void* attr = attr_offset_new(static_cast<const char*>(a1), type, word(a3), get, set, word(a6));
    if (attr && long64) {
      // The offset is recorded before the attribute is returned, so it is in the table before the
      // attribute can be added to a class and its accessors run.
      std::lock_guard<std::mutex> lock(g_long64_mutex);
      long64_fields()[attr] = word(a6);
    }
    return attr;
  }
  if (classname == _kyv_sym_kyv_attr_offset_array) {
    return attr_offset_array_new(static_cast<const char*>(a1), static_cast<symbol*>(a2), word(a3),
                                 word(a4), reinterpret_cast<method>(a5),
                                 reinterpret_cast<method>(a6), word(a7), word(a8));
  }
  if (classname == _kyv_sym_kyv_matrix) return kyv_matrix_new(static_cast<kyv_matrix_info*>(a1));
  zubclass* c = class_findbyname(nobox(), classname);
  kyv::OpClass* oc = kyv::opclass_of(c);
  if (!oc) return nullptr;
  // Operator constructors take no arguments, so a1 to a8 do not reach them.
  return zub::sdk::fn_cast<void* (*)()>(oc->mnew)();
}

void kyv_object_free(void* x) {
  if (x) object_free(x);
}

void kyv_object_error(void* x, const char* fmt, ...) {
  char text[2048];
  va_list args;
  va_start(args, fmt);
  if (fmt) {
    std::vsnprintf(text, sizeof text, fmt, args);
  } else {
    text[0] = '\0';
  }
  va_end(args);
  // The finished text goes through %s, so percent signs in it are not read as a format a second
  // time. Text beyond 2047 characters is cut off.
  object_error(x, "%s", text);
}

void kyv_object_post(void* x, const char* fmt, ...) {
  char text[2048];
  va_list args;
  va_start(args, fmt);
  if (fmt) {
    std::vsnprintf(text, sizeof text, fmt, args);
  } else {
    text[0] = '\0';
  }
  va_end(args);
  object_post(x, "%s", text);
}

// matrix_calc on an operator skips the general method lookup and calls the recorded function. Its
// error code comes back packed into the pointer, and the caller has to cast it back to an integer.
void* kyv_object_method_imp(void* x, symbol* s, void* a1, void* a2, void* a3, void* a4, void* a5,
                            void* a6, void* a7, void* a8) {
  if (!x || !s) return nullptr;
  if (s == _kyv_sym_matrix_calc) {
    if (kyv::OpClass* oc = kyv::opclass_of(object_class(x)); oc && oc->matrix_calc)
      return reinterpret_cast<void*>(intptr_t(kyv::call_matrix_calc(x, a1, a2)));
  }
  return object_method_imp(x, s, a1, a2, a3, a4, a5, a6, a7, a8);
}

// ---- attributes ----

kyv_err kyv_attr_addfilterset_clip(void* attr, double min, double max, long usemin, long usemax) {
  if (!attr) return KYV_ERR_INVALID_PTR;
  return attr_addfilterset_clip(attr, min, max, usemin, usemax) == 0 ? KYV_ERR_NONE
                                                                     : KYV_ERR_GENERIC;
}

// A 64-bit field is written directly, past the setter, because an atom would narrow it. Other
// attributes are clamped to 32 bits: 5000000000 is stored whole in the first case and as
// 2147483647 in the second.
kyv_err kyv_attr_setlong(void* x, symbol* name, long value) {
  if (!x || !name) return KYV_ERR_INVALID_PTR;
  const long offset = long64_offset(x, name);
  if (offset >= 0) {
    const int64_t v = value;
    std::memcpy(static_cast<char*>(x) + offset, &v, sizeof v);
    return KYV_ERR_NONE;
  }
  const long clamped = std::clamp<long>(value, INT32_MIN, INT32_MAX);
  return object_attr_setlong(x, name, int32_t(clamped)) == 0 ? KYV_ERR_NONE : KYV_ERR_GENERIC;
}

// A missing object or name gives 0, which cannot be told from a stored 0.
long kyv_attr_getlong(void* x, symbol* name) {
  if (!x || !name) return 0;
  const long offset = long64_offset(x, name);
  if (offset >= 0) {
    int64_t v;
    std::memcpy(&v, static_cast<char*>(x) + offset, sizeof v);
    return long(v);
  }
  return object_attr_getlong(x, name);
}

// ---- matrices ----

void* kyv_matrix_new(const kyv_matrix_info* given) {
  if (!kyv::init()) return nullptr;
  kyv_matrix_info info{};
  if (given) {
    info = *given;
  } else {
    info.type = _kyv_sym_char;
    info.planecount = 4;
    info.dimcount = 2;
    info.dim[0] = info.dim[1] = 1;
  }
  if (!kyv::shape(&info)) return nullptr;
  auto* m = static_cast<kyv_matrix*>(object_alloc(g_matrix_class));
  if (!m) return nullptr;
  // reshape compares against the old info and frees the old data, so both must be defined first.
  // The zeroed info has a null type, which no valid shape matches, so the first call allocates.
  m->data = nullptr;
  m->lock = 0;
  std::memset(&m->info, 0, sizeof m->info);
  if (reshape(m, info) != KYV_ERR_NONE) {
    object_free(m);
    return nullptr;
  }
  // The name is registered only after the data exists, so a lookup by name cannot find a
  // half-built matrix.
  m->name = symbol_unique();
  object_register(kyvern_ns(), m->name, m);
  return m;
}

symbol* kyv_matrix_getname(void* m) {
  if (!m || object_class(m) != g_matrix_class) return nullptr;
  return static_cast<kyv_matrix*>(m)->name;
}

long kyv_matrix_typesize(symbol* type) { return typesize(type); }

kyv_err kyv_matrix_frommatrix(void* dst, void* src) {
  if (!dst || !src || object_class(dst) != g_matrix_class || object_class(src) != g_matrix_class)
    return KYV_ERR_INVALID_PTR;
  if (dst == src) return KYV_ERR_NONE;
  auto* d = static_cast<kyv_matrix*>(dst);
  auto* s = static_cast<kyv_matrix*>(src);
  const long saved = matrix_lock(s, 1);
  // Both matrices then have the same strides and size, so one memcpy copies the whole block, row
  // padding included. A failure is not returned at once, because the source's lock state has to be
  // restored first.
  kyv_err err = reshape(d, s->info);
  if (err == KYV_ERR_NONE && s->data && d->data && s->info.size > 0)
    std::memcpy(d->data, s->data, size_t(s->info.size));
  matrix_lock(s, saved);
  return err;
}

// Copies the pointers, not the objects. Without items the slots stay null, and a negative count
// gives a null list.
void* kyv_list_new(long count, void* const* items) {
  kyv_list* l = kyv::list_new(count);
  if (l && items)
    for (long i = 0; i < count; ++i) l->items[i] = items[i];
  return l;
}

void kyv_error_code(void* x, kyv_err code) {
  if (code == KYV_ERR_NONE) return;
  // The code holds four characters, highest byte first, so 0x41424344 prints as ABCD. The array
  // has no terminator, which is why the format below limits it to four.
  const char c[4] = {char((code >> 24) & 0xff), char((code >> 16) & 0xff), char((code >> 8) & 0xff),
                     char(code & 0xff)};
  symbol* name = x ? object_classname(x) : nullptr;
  object_error(x, "%s: %s ('%.4s')", name && name->name ? name->name : "kyvern", code_text(code),
               c);
}

void* kyv_getbytes(long size) { return size > 0 ? sysmem_newptr(size_t(size)) : nullptr; }
void kyv_freebytes(void* p) {
  if (p) sysmem_freeptr(p);
}
