// Kyvern: Zub's matrix framework, the shared library "libkyvern.so.1".
//
// The library lives outside the Zub executable and is built on Zub's exported API alone: it
// resolves the functions it calls by name against the program when loaded. Zub opens it at
// start-up from "Zub.app/Contents/Frameworks/libkyvern.so.1" (RTLD_GLOBAL); matrix plug-ins
// name it by its soname and reach it through that load.
//
// What it offers:
// - matrices (class "kyv_matrix"): an info record, 16-byte padded rows, a lock word, each
//   registered under a unique name in the object name space "kyvern";
// - operator classes: Zub classes made through `kyv_class_new`, whose attributes are Zub
//   attribute objects (so `object_addattr_parse`, `class_sticky` and the other attribute calls
//   work on them); attributes of type "long" hold 64 bits in the operator's record;
// - the box side: a Zub box class wraps one operator object per box; the framework makes the
//   box's matrix inlet, its matrix outlet and its dump outlet, turns the operator's attributes
//   into box messages and runs "matrix_calc" for each matrix that arrives.
//
// Box messages: "kyv_matrix <name>" copies the named matrix into the box's input, shapes the
// output like the input (type, planes, dims) except what the box attributes `type`,
// `planecount` and `dim` fix, computes, and sends "kyv_matrix <output name>" out of the matrix
// outlet. "bang" sends the output again. An attribute name sets the attribute, "get" + name
// answers "<name> values" on the dump outlet. Computation runs on the sender's thread, one at a
// time per box; the box's lock is not held while it sends.
//
// Results are 0 or a four-character code, first character in the high byte.
#pragma once

#include "zub/methods.h"
#include "zub/types.h"

#ifdef __cplusplus
#define KYV_API extern "C" __attribute__((visibility("default")))
#else
#define KYV_API extern __attribute__((visibility("default")))
#endif

typedef long kyv_err;

// The framework's codes are `long` in C++ as in C.
#ifdef __cplusplus
#define KYV_ENUM enum : long
#else
#define KYV_ENUM enum
#endif

#define KYV_FOURCC(a, b, c, d)                                                      \
  (((long)(uint8_t)(a) << 24) | ((long)(uint8_t)(b) << 16) | ((long)(uint8_t)(c) << 8) | \
   (long)(uint8_t)(d))

KYV_ENUM {
  KYV_ERR_NONE = 0,
  KYV_ERR_INVALID_PTR = KYV_FOURCC('I', 'N', 'V', 'P'),     // object or matrix missing
  KYV_ERR_INVALID_INPUT = KYV_FOURCC('I', 'N', 'V', 'I'),   // input without data
  KYV_ERR_INVALID_OUTPUT = KYV_FOURCC('I', 'N', 'V', 'O'),  // output without data
  KYV_ERR_MISMATCH_TYPE = KYV_FOURCC('M', 'S', 'T', 'P'),   // types differ
  KYV_ERR_MISMATCH_PLANE = KYV_FOURCC('M', 'S', 'P', 'L'),  // plane counts differ
  KYV_ERR_OUT_OF_MEM = KYV_FOURCC('O', 'M', 'E', 'M'),
  KYV_ERR_GENERIC = KYV_FOURCC('E', 'R', 'O', 'R'),
};

KYV_ENUM {
  KYV_MATRIX_MAX_DIMCOUNT = 32,
  KYV_MATRIX_MAX_PLANECOUNT = 32,
  // Rows start at multiples of this many bytes.
  KYV_MATRIX_ROW_ALIGN = 16,
  // The most data bytes a matrix holds; a larger shape is refused ('OMEM').
  KYV_MATRIX_MAX_BYTES = 0x7FFFFFFF,
};

// Attribute flags, as Zub's attribute objects take them.
KYV_ENUM {
  KYV_ATTR_GET_OPAQUE_USER = 0x100,  // messages to the box cannot read it
  KYV_ATTR_SET_OPAQUE_USER = 0x200,  // messages and "@" arguments cannot set it
  // The flag word of ordinary user attributes (the call modes of the getter and the setter).
  KYV_ATTR_FLAGS_USER = 0x8040000,
};

// Flags of `zub_kyv_classex_mop_wrap`.
KYV_ENUM {
  // The output keeps its own shape: a matrix that arrives does not reshape it.
  KYV_MOP_FLAGS_OWN_OUTPUT = 0x200,
};

// The info record of a matrix. Dims past `dimcount` read 1; `dimstride[i]` is the number of bytes
// between neighbours along dimension i; `size` is the number of data bytes.
typedef struct kyv_matrix_info {
  long size;
  symbol* type;  // _kyv_sym_char (unsigned 8-bit), _long (signed 32-bit), _float32, _float64
  long flags;
  long dimcount;
  long dim[KYV_MATRIX_MAX_DIMCOUNT];
  long dimstride[KYV_MATRIX_MAX_DIMCOUNT];
  long planecount;
} kyv_matrix_info;

// Makes the framework's symbols and classes (once; later calls do nothing): 0, or -1 when the
// object system could not make its classes. Zub's start-up calls it after loading the library;
// every class, object, matrix and box call makes sure of it too.
KYV_API long kyv_init(void);

// The framework's symbols, made by kyv_init.
KYV_API symbol* _kyv_sym_char;
KYV_API symbol* _kyv_sym_long;
KYV_API symbol* _kyv_sym_float32;
KYV_API symbol* _kyv_sym_float64;
KYV_API symbol* _kyv_sym_symbol;
KYV_API symbol* _kyv_sym_kyv_mop;                  // adornment / per-box operator class
KYV_API symbol* _kyv_sym_kyv_matrix;               // matrix class, and the box message
KYV_API symbol* _kyv_sym_kyv_attr_offset;          // kyv_object_new: an offset attribute
KYV_API symbol* _kyv_sym_kyv_attr_offset_array;    // kyv_object_new: an offset-array attribute
KYV_API symbol* _kyv_sym_getindex;                 // list: (index) -> matrix or null
KYV_API symbol* _kyv_sym_getsize;                  // list: () -> count
KYV_API symbol* _kyv_sym_lock;                     // matrix: (1 or 0 or the old state) -> old
KYV_API symbol* _kyv_sym_getinfo;                  // matrix: (kyv_matrix_info*) -> code
KYV_API symbol* _kyv_sym_setinfo;                  // matrix: (kyv_matrix_info*) -> code
KYV_API symbol* _kyv_sym_getdata;                  // matrix: (char**) -> code
KYV_API symbol* _kyv_sym_matrix_calc;              // operator: (inputs, outputs) -> code
KYV_API symbol* _kyv_sym_getinputlist;             // per-box mop: () -> list
KYV_API symbol* _kyv_sym_getoutputlist;            // per-box mop: () -> list

// ---- Classes ---------------------------------------------------------------------------------

// A new operator class (not registered yet). `mnew` takes no arguments and answers the object
// (`kyv_object_alloc`) or null; `mfree` takes the object. `argtypes` must be 0.
KYV_API void* kyv_class_new(symbol* name, method mnew, method mfree, long size, long argtypes);
// Adds an adornment object (the `kyv_mop` made by kyv_object_new) to the class.
KYV_API kyv_err kyv_class_addadornment(void* c, void* adornment);
// Adds a method; the type codes end with 0. "matrix_calc" with ATYPE_CANT is
// `kyv_err f(x, void* inputs, void* outputs)` and is reached through kyv_object_method.
KYV_API kyv_err kyv_class_addmethod(void* c, method m, const char* name, ...);
KYV_API kyv_err kyv_class_addattr(void* c, void* attr);
KYV_API kyv_err kyv_class_register(void* c);
KYV_API void* kyv_class_findbyname(symbol* name);

// ---- Objects ---------------------------------------------------------------------------------

KYV_API void* kyv_object_alloc(void* c);
// Creates by class name, with up to eight pointer-size words:
// - _kyv_sym_kyv_mop (inputs, outputs): an operator adornment;
// - _kyv_sym_kyv_attr_offset (name text, type symbol, flags, getter, setter, offset);
// - _kyv_sym_kyv_attr_offset_array (name text, type symbol, size, flags, getter, setter,
//   count offset, offset);
// - _kyv_sym_kyv_matrix (kyv_matrix_info* or null): a matrix;
// - an operator class name: a new operator.
KYV_API void* kyv_object_new_imp(symbol* classname, void* a1, void* a2, void* a3, void* a4,
                                 void* a5, void* a6, void* a7, void* a8);
KYV_API void kyv_object_free(void* x);
KYV_API void kyv_object_error(void* x, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
KYV_API void kyv_object_post(void* x, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
// Sends a message with up to eight pointer-size words and answers the method's result.
KYV_API void* kyv_object_method_imp(void* x, symbol* s, void* a1, void* a2, void* a3, void* a4,
                                    void* a5, void* a6, void* a7, void* a8);

// ---- Attributes ------------------------------------------------------------------------------

// Clamps values when set: at `min` when `usemin`, at `max` when `usemax`.
KYV_API kyv_err kyv_attr_addfilterset_clip(void* attr, double min, double max, long usemin,
                                           long usemax);
// Sets or reads a "long" attribute with all 64 bits, also one the user may not set.
KYV_API kyv_err kyv_attr_setlong(void* x, symbol* name, long value);
KYV_API long kyv_attr_getlong(void* x, symbol* name);

// ---- Matrices and helpers --------------------------------------------------------------------

// A new matrix shaped like `info` (null: 4-plane char, 1 x 1), registered under a unique name in
// "kyvern"; null when the shape is refused.
KYV_API void* kyv_matrix_new(const kyv_matrix_info* info);
// The name the matrix is registered under.
KYV_API symbol* kyv_matrix_getname(void* m);
// Copies `src` into `dst`, which takes its type, planes and dims.
KYV_API kyv_err kyv_matrix_frommatrix(void* dst, void* src);
// Size of one element of the type (0 for an unknown type).
KYV_API long kyv_matrix_typesize(symbol* type);
// A list of `count` matrices (or other objects) answering "getindex" and "getsize", as operators
// get their inputs and outputs; the list does not own them (kyv_object_free frees the list
// alone). Null when it cannot be made.
KYV_API void* kyv_list_new(long count, void* const* items);
// Prints the code's meaning on the console as the object's error.
KYV_API void kyv_error_code(void* x, kyv_err code);
KYV_API void* kyv_getbytes(long size);
KYV_API void kyv_freebytes(void* p);

// ---- Box side --------------------------------------------------------------------------------

// The class extension of the box class being set up with `setup`; `slot` is the byte position
// of the pointer-size slot in the box record that the framework keeps its per-box data in.
KYV_API void* zub_kyv_classex_setup(long slot);
// Adds the matrix messages ("kyv_matrix", "bang") and the output attributes (`type`,
// `planecount`, `dim`) of an operator of class `opclass` to the box class.
KYV_API kyv_err zub_kyv_classex_mop_wrap(void* cex, void* opclass, long flags);
// Installs the box's own matrix procedure, `kyv_err mproc(box, void* mop)`, called for every
// matrix that arrives (copied into the input first) in place of "matrix_calc", under the box's
// lock; the framework sends no matrix for it, and what it sends through zub_kyv_obex_dumpout or
// zub_kyv_mop_bang leaves once it has returned and the lock is let go.
KYV_API kyv_err zub_kyv_classex_mop_mproc(void* cex, void* opclass, method mproc);
// Adds a message to the box class for each user attribute of the operator class.
KYV_API kyv_err zub_kyv_classex_standard_wrap(void* cex, void* opclass, long flags);
// Adds an attribute of the box itself (an attribute object whose accessors take the box).
KYV_API kyv_err zub_kyv_classex_addattr(void* cex, void* attr);

// A new box of the class `setup` made (`boxclass` is the class location's list), prepared for
// operators of the named class; null on failure.
KYV_API void* zub_kyv_obex_new(void* boxclass, symbol* opclassname);
KYV_API void zub_kyv_obex_free(void* box);
KYV_API void* zub_kyv_obex_kyvob_get(void* box);
// The box's per-box operator (a `kyv_mop` answering "getinputlist" and "getoutputlist") for
// _kyv_sym_kyv_mop; null otherwise.
KYV_API void* zub_kyv_obex_adornment_get(void* box, symbol* classname);
KYV_API void zub_kyv_obex_dumpout(void* box, symbol* s, long argc, atom* argv);
// Gives the box its operator, matrices, inlet and outlets.
KYV_API kyv_err zub_kyv_mop_setup_simple(void* box, void* op, long argc, atom* argv);
// Applies the "@name values" arguments of the box text.
KYV_API void zub_kyv_attr_args(void* box, int16_t argc, atom* argv);
KYV_API void zub_kyv_mop_free(void* box);
KYV_API void zub_kyv_mop_assist(void* box, void* b, long m, long a, char* s);
// Sends the output matrix out of the matrix outlet.
KYV_API void zub_kyv_mop_bang(void* box);

#ifdef __cplusplus
// Typed front doors: every argument travels as one pointer-size word, unused words are 0.
template <typename... A>
  requires(sizeof...(A) <= 8)
inline void* kyv_object_new(symbol* classname, A... a) {
  void* w[8] = {};
  zub::sdk::words(w, a...);
  return kyv_object_new_imp(classname, w[0], w[1], w[2], w[3], w[4], w[5], w[6], w[7]);
}

template <typename... A>
  requires(sizeof...(A) <= 8)
inline void* kyv_object_method(void* x, symbol* s, A... a) {
  void* w[8] = {};
  zub::sdk::words(w, a...);
  return kyv_object_method_imp(x, s, w[0], w[1], w[2], w[3], w[4], w[5], w[6], w[7]);
}
#endif
