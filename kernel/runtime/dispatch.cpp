#include "kernel/runtime/dispatch.h"

#include <atomic>
#include <bit>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

#include "kernel/runtime/hashtab.h"
#include "kernel/runtime/atom.h"
#include "kernel/runtime/attr.h"
#include "kernel/runtime/callunit.h"
#include "kernel/runtime/class.h"
#include "kernel/runtime/obex.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/registry.h"
#include "kernel/runtime/symbol.h"
#include "kernel/system/post.h"
#include "kernel/system/sysmem.h"
#include "kernel/services.h"

void* g_zub_newest = nullptr;

namespace zub {

// object_mess for an object already known to be valid.
messlist* mess_of(void* x, symbol* s);

namespace {
method attr_method_of(void* x, zubclass* c, symbol* s, void** attr, long* isget);
}  // namespace

// class_attr_find for a class and a name both given, made in line where every attribute found by
// name asks (defined with the lists it reads).
[[gnu::always_inline]] inline void* class_attr_find_inline(zubclass* c, symbol* name, bool* plain);

namespace {

using zub::symbol_name;

// An attribute changed by a write through its object (the attribute layer reads the same bit).
constexpr long kAttrFlagDirty = 0x20000000;

// Delegation through "decorator" follows at most this many objects: a cycle of delegates ends
// with the answer 0 instead of running out of stack.
constexpr int kMaxDelegation = 64;

// Selectors dispatch compares with, interned once.
struct Syms {
  symbol* free = gensym("free");
  symbol* anything = gensym("anything");
  symbol* decorator = gensym("decorator");
  symbol* getvalueof = gensym("getvalueof");
  symbol* setvalueof = gensym("setvalueof");
  symbol* getvalueof_ext = gensym("getvalueof_ext");
  symbol* setvalueof_ext = gensym("setvalueof_ext");
  symbol* usercanget = gensym("usercanget");
  symbol* usercanset = gensym("usercanset");
  symbol* getmethod = gensym("getmethod");
  symbol* get = gensym("get");
  symbol* set = gensym("set");
  symbol* getflags = gensym("getflags");
  symbol* setflags = gensym("setflags");
  symbol* attr_modified = gensym("attr_modified");
  symbol* attr_get = gensym("attr_get");
  symbol* attr_gettarget = gensym("attr_gettarget");
  symbol* attr_getnames = gensym("attr_getnames");
  symbol* dumpout = gensym("dumpout");
  symbol* methods = gensym("methods");
  symbol* typedwrapper = gensym("typedwrapper");
  symbol* newobj = gensym("newobj");
  symbol* empty = gensym("");
};
[[gnu::always_inline]] inline const Syms& dispatch_syms() {
  static const Syms s;
  return s;
}

StandardEntries g_standard{};

void* g_receiver = nullptr;
bool g_receiver_marked = false;

bool is_obj_selector(const symbol* s) {
  return s && s->name && s->name[0] == 'o' && std::strncmp(s->name, "obj:", 4) == 0;
}

// The class of an object already known to be valid: entry 0 of its list, one entry before the
// one its header points at. Objects of the matrix library keep something else there.
zubclass* dispatch_class_of(void* x) {
  const messlist* head = static_cast<object*>(x)->messlist - 1;
  if (messlist_marker(head) == MESSLIST_MARKER_KYV) return nullptr;
  return reinterpret_cast<zubclass*>(head->sym);
}

enum class DispatchKind { NewStyle, Legacy, Kyv };

DispatchKind dispatch_kind_of(void* x) {
  uint32_t marker = messlist_marker(static_cast<object*>(x)->messlist - 1);
  if (marker == MESSLIST_MARKER_OBEX) return DispatchKind::NewStyle;
  if (marker == MESSLIST_MARKER_KYV) return DispatchKind::Kyv;
  return DispatchKind::Legacy;
}

bool has_flag(const zubclass* c, int32_t flag) {
  return c && (c->flags & flag) != 0;
}

void* table_lookup(hashtab* t, symbol* key) {
  if (!t || !key) return nullptr;
  void* value = nullptr;
  if (hashtab_lookup(t, key, &value) != 0) return nullptr;
  return value;
}

// A table stored in the object's obex under `key`, or null.
hashtab* obex_table(void* x, symbol* key) {
  void* t = nullptr;
  if (object_obex_lookup(x, key, &t) != 0) return nullptr;
  return static_cast<hashtab*>(t);
}

hashtab* dispatch_own_attributes(void* x) {
  mobex* m = object_mobex(x);
  return m ? m->attributes : nullptr;
}

// The same for an object already known to be valid, of class `c`.
hashtab* own_attributes_live(void* x, zubclass* c) {
  if (!c) return dispatch_own_attributes(x);
  // The store's record read here (obex_record's answer) rather than by one more call: every
  // attribute found by name asks.
  mobex* m = obex_live_record(x, c);
  return m ? m->attributes : nullptr;
}

// The entry of the object's own method object (classes with per-object methods) or of its
// class's list: the first step of every lookup, in line (the patcher asks objects for optional
// methods all the time, most often of classes that lack them).
[[gnu::always_inline]] inline messlist* own_or_class_entry(void* x, zubclass* c, symbol* s) {
  if (!c) return getml(x, s);
  if (has_flag(c, CLASSFLAG_OBJECTMETHODS)) {
    auto* mo = static_cast<method_object*>(object_getmethod_object(x, s));
    return mo ? &mo->messlist : nullptr;
  }
  return fastmess(c, s);
}

bool is_object_box(void* x) {
  zubclass* c = dispatch_class_of(x);
  return c && c->name == dispatch_syms().newobj;
}

// The object an object box holds, when it is another valid object.
void* box_object(void* box) {
  object* inner = hook(&PatcherServices::jbox_get_object)(static_cast<object*>(box));
  return inner && inner != box && object_valid(inner) ? inner : nullptr;
}

uint8_t code_at(const messlist* m, int i) {
  // Signatures hold at most seven codes; the eighth byte always ends them.
  return i < 7 ? static_cast<uint8_t>(m->types[i]) : 0;
}

bool is_gimme_like(uint8_t code) {
  return code == ATYPE_GIMME || (code >= 65 && code <= 68);
}

// Calls an entry with pointer-size words, in the shape its signature declares: gimme methods
// as (x, s, argc, argv), gimme-back ones with the result atom too, methods of integer-class
// parameters with exactly those, and everything else (ATYPE_CANT and signatures with floats,
// whose doubles cannot come from words) as a direct method of eight words.
intptr_t call_entry_words(void* x, const messlist* m, const intptr_t a[8]) {
  if (!m || !m->fn) return 0;
  if (m == &g_standard.nonmethod) return 0;  // method_false: answers 0 whatever it is given
  uint8_t first = code_at(m, 0);
  // Direct methods take the object and the eight words as they are.
  if (first == ATYPE_CANT) return call_direct(m->fn, x, a);
  intptr_t w[9];
  w[0] = reinterpret_cast<intptr_t>(x);
  if (is_gimme_like(first)) {
    std::memcpy(w + 1, a, 3 * sizeof(intptr_t));
    return call_words(m->fn, 4, w);
  }
  if (first == ATYPE_GIMMEBACK) {
    std::memcpy(w + 1, a, 4 * sizeof(intptr_t));
    return call_words(m->fn, 5, w);
  }
  int n = 0;
  for (; n < 7; ++n) {
    uint8_t code = code_at(m, n);
    if (code == 0) break;
    bool integer_class = code == ATYPE_LONG || code == ATYPE_SYMBOL || code == ATYPE_OBJECT ||
                         code == ATYPE_OPT_LONG || code == ATYPE_OPT_SYMBOL;
    if (!integer_class) return call_direct(m->fn, x, a);
  }
  std::memcpy(w + 1, a, size_t(n) * sizeof(intptr_t));
  return call_words(m->fn, 1 + n, w);
}

// Whether the object has a method of its own for the selector (not the no-method entry).
bool answers(void* x, symbol* s) {
  messlist* m = mess_of(x, s);
  return m && m != &g_standard.nonmethod && m->fn;
}

intptr_t call_selector(void* x, symbol* s, intptr_t a1 = 0, intptr_t a2 = 0, intptr_t a3 = 0,
                       intptr_t a4 = 0) {
  const intptr_t a[8] = {a1, a2, a3, a4, 0, 0, 0, 0};
  return call_entry_words(x, mess_of(x, s), a);
}

// Asks an attribute object a question by message ("usercanget", "getmethod", ...).
intptr_t ask_attr(void* attr, symbol* s, intptr_t a1 = 0) {
  if (!object_valid(attr)) return 0;
  return call_selector(attr, s, a1);
}

method attr_accessor(void* attr, bool get) {
  symbol* which = get ? dispatch_syms().get : dispatch_syms().set;
  return reinterpret_cast<method>(
      ask_attr(attr, dispatch_syms().getmethod, reinterpret_cast<intptr_t>(which)));
}

// The same for an attribute held by an attribute table, which keeps it alive.
method attr_accessor_held(void* attr, bool get) {
  symbol* which = get ? dispatch_syms().get : dispatch_syms().set;
  return reinterpret_cast<method>(
      call_selector(attr, dispatch_syms().getmethod, reinterpret_cast<intptr_t>(which)));
}

// What a class's hook slot holds once the method was looked up and is absent.
inline method no_class_method() { return reinterpret_cast<method>(~uintptr_t(0)); }

// A class's cached hook method ("attr_get", ...): looked up once, remembered when absent.
[[gnu::always_inline]] inline method cached_class_method(zubclass* c, method& slot,
                                                         symbol* sel) {
  const method none = no_class_method();
  std::atomic_ref<method> ref(slot);
  method fn = ref.load(std::memory_order_acquire);
  if (!fn) {
    messlist* m = class_fastmess(c, sel);
    fn = m && m->fn ? m->fn : none;
    ref.store(fn, std::memory_order_release);
  }
  return fn == none ? nullptr : fn;
}

// The registered object a selector "obj:<name space>:<name>" names, with its name.
void* registered_object(symbol* s, symbol** name) {
  symbol* ns = nullptr;
  symbol* nm = nullptr;
  if (reg_object_singlesym_split(s, &ns, &nm) != 0 || !nm) return nullptr;
  if (name) *name = nm;
  return object_findregistered(ns, nm);
}

// Typed argument conversion. Answers 0 (all converted), -1 (an argument refused), -2 (extra
// arguments) or -3 (a required argument missing).
enum { CONV_OK = 0, CONV_BAD = -1, CONV_EXTRA = -2, CONV_MISSING = -3 };

int32_t float_to_long(double v) {
  if (std::isnan(v)) return 0;
  if (v >= 2147483647.0) return INT32_MAX;
  if (v <= -2147483648.0) return INT32_MIN;
  return int32_t(v);
}

bool pound_name(const atom& a) {
  return a.value.w_sym && a.value.w_sym->name && a.value.w_sym->name[0] == '#';
}

int convert_args(const messlist* m, long argc, const atom* argv, CallArgs& out) {
  int i = 0;
  for (; i < argc; ++i) {
    uint8_t code = code_at(m, i);
    if (code == 0) return CONV_EXTRA;
    const atom& a = argv[i];
    switch (code) {
      case ATYPE_LONG:
      case ATYPE_OPT_LONG:
        if (a.type == ATYPE_LONG) {
          out.word(a.value.w_long);
        } else if (a.type == ATYPE_FLOAT) {
          out.word(float_to_long(a.value.w_float));
        } else if (a.type == ATYPE_SYMBOL && pound_name(a)) {
          out.word(0);
        } else {
          return CONV_BAD;
        }
        break;
      case ATYPE_FLOAT:
      case ATYPE_OPT_FLOAT:
        if (a.type == ATYPE_LONG) {
          out.dbl(double(float(a.value.w_long)));
        } else if (a.type == ATYPE_FLOAT) {
          out.dbl(double(a.value.w_float));
        } else if (a.type == ATYPE_SYMBOL && pound_name(a)) {
          out.dbl(0.0);
        } else {
          return CONV_BAD;
        }
        break;
      case ATYPE_SYMBOL:
      case ATYPE_OPT_SYMBOL:
        if (a.type != ATYPE_SYMBOL) return CONV_BAD;
        out.ptr(a.value.w_sym);
        break;
      case ATYPE_OBJECT:
        if (a.type == ATYPE_OBJECT) {
          out.ptr(a.value.w_obj);
        } else if (a.type == ATYPE_SYMBOL && a.value.w_sym) {
          void* thing = a.value.w_sym->thing;
          if (!thing) {
            error("%s: no such object", symbol_name(a.value.w_sym));
            return CONV_BAD;
          }
          if (!object_valid(thing)) {
            bug("%s: garbage object", symbol_name(a.value.w_sym));
            return CONV_BAD;
          }
          out.ptr(thing);
        } else {
          return CONV_BAD;
        }
        break;
      default:
        bug("unknown message argument type");
        return CONV_BAD;
    }
  }
  for (; i < 7; ++i) {
    switch (code_at(m, i)) {
      case 0:
        return CONV_OK;
      case ATYPE_OPT_LONG:
        out.word(0);
        break;
      case ATYPE_OPT_FLOAT:
        out.dbl(0.0);
        break;
      case ATYPE_OPT_SYMBOL:
        out.ptr(dispatch_syms().empty);
        break;
      default:
        return CONV_MISSING;
    }
  }
  return CONV_OK;
}

// The full lookup of typed dispatch on a valid object. `depth` is 1 for the class-name lookup
// of a registered-object selector, which does not resolve such selectors again.
messlist* lookup(void* x, symbol* s, bool exact, int depth) {
  zubclass* c = dispatch_class_of(x);
  messlist* m = own_or_class_entry(x, c, s);
  if (m) {
    if (code_at(m, 0) != ATYPE_CANT) return m;
    // A method that typed dispatch may not call answers through its typed wrapper.
    if (has_flag(c, CLASSFLAG_OBJECTMETHODS)) return object_typedwrapper_get(x, s);
    messlist* w = c ? class_typedwrapper_get(c, s) : nullptr;
    return w ? w : m;
  }
  bool fallbacks = !exact;
  if (!has_flag(c, CLASSFLAG_NOATTRMESSAGES)) {
    void* attr = nullptr;
    long isget = 0;
    if (attr_method_of(x, c, s, &attr, &isget)) {
      if (isget) {
        if (ask_attr(attr, dispatch_syms().usercanget) && g_standard.attr_getdump.fn)
          return &g_standard.attr_getdump;
      } else if (ask_attr(attr, dispatch_syms().usercanset) && g_standard.attr_setvalueof.fn) {
        return &g_standard.attr_setvalueof;
      }
      // The user may not reach the attribute: the message goes on as any other.
      fallbacks = true;
    }
  }
  if (fallbacks) {
    messlist* anything = own_or_class_entry(x, c, dispatch_syms().anything);
    if (depth == 0 && is_obj_selector(s)) {
      void* o = registered_object(s, nullptr);
      zubclass* oc = object_valid(o) ? dispatch_class_of(o) : nullptr;
      if (oc && oc->name && oc->name->name && oc->name->name[0] && !is_obj_selector(oc->name)) {
        messlist* e = lookup(x, oc->name, false, depth + 1);
        if (e && e != anything) return e;
      }
    }
    if (anything) return anything;
  }
  object_error(x, "doesn't understand \"%s\"", symbol_name(s));
  return nullptr;
}

// The object to call next after a "decorator" answer, or null.
void* delegate_of(void* x, symbol* s) {
  void* d =
      reinterpret_cast<void*>(call_selector(x, dispatch_syms().decorator, reinterpret_cast<intptr_t>(s)));
  return d && d != x && object_valid(d) ? d : nullptr;
}

intptr_t direct_dispatch(void* x, symbol* s, const intptr_t a[8]) {
  for (int hop = 0; hop < kMaxDelegation; ++hop) {
    DispatchKind kind = dispatch_kind_of(x);
    if (kind == DispatchKind::Kyv && obex_kyv_init()) {
      const intptr_t w[10] = {reinterpret_cast<intptr_t>(x),
                              reinterpret_cast<intptr_t>(s),
                              a[0],
                              a[1],
                              a[2],
                              a[3],
                              a[4],
                              a[5],
                              a[6],
                              a[7]};
      return call_words(kyv_entry(KYV_OBJECT_METHOD), 10, w);
    }
    if (kind != DispatchKind::NewStyle) {
      if (s == dispatch_syms().free) {
        freeobject(static_cast<object*>(x));
        return 0;
      }
      zubclass* c = dispatch_class_of(x);
      messlist* m = c ? class_fastmess(c, s) : getml(x, s);
      if (m && m->fn) return call_entry_words(x, m, a);
      void* inner = is_object_box(x) ? box_object(x) : nullptr;
      if (!inner) return 0;
      x = inner;
      continue;
    }
    if (messlist* m = mess_of(x, s)) return call_entry_words(x, m, a);
    void* attr = nullptr;
    long isget = 0;
    if (method fn = attr_method_of(x, dispatch_class_of(x), s, &attr, &isget)) {
      // An accessor takes (object, attribute, count, atoms): the first two words are its count
      // and atoms, and it is called with exactly those.
      const intptr_t w[4] = {reinterpret_cast<intptr_t>(x), reinterpret_cast<intptr_t>(attr), a[0],
                             a[1]};
      intptr_t r = call_words(fn, 4, w);
      if (!isget) object_notify(x, dispatch_syms().attr_modified, attr);
      return r;
    }
    if (answers(x, dispatch_syms().decorator)) {
      x = delegate_of(x, s);
      if (!x) return 0;
      continue;
    }
    if (s == dispatch_syms().getvalueof && a[0] && a[1])
      return object_getvalueof_default(x, reinterpret_cast<long*>(a[0]),
                                       reinterpret_cast<atom**>(a[1]));
    return 0;
  }
  return 0;
}

// What getfn, egetfn and zgetfn say of an object that is not valid or lacks the method.
[[gnu::noinline]] method lookup_failed(void* x, symbol* s, const char* who, bool valid,
                                       bool report, method missing) {
  if (!valid) {
    bug("%s (%s): corrupt object", who, symbol_name(s));
    return to_method(&nullfn);
  }
  if (report) object_error(x, "doesn't understand \"%s\"", symbol_name(s));
  return missing;
}

// In line in each of them, as the look-up itself.
[[gnu::always_inline]] inline method lookup_fn(void* x, symbol* s, const char* who, bool report,
                                               method missing) {
  if (!object_valid(x)) [[unlikely]]
    return lookup_failed(x, s, who, false, report, missing);
  messlist* m = own_or_class_entry(x, dispatch_class_of(x), s);
  if (m && m->fn) return m->fn;
  return report ? lookup_failed(x, s, who, true, report, missing) : missing;
}

// The target, attribute and reporting object of an attribute access by name.
struct AttrAccess {
  void* obj = nullptr;  // the object the attribute belongs to
  void* attr = nullptr;
  void* target = nullptr;  // where its value is stored
  bool held = false;       // the attribute was found in an attribute table
  bool plain = false;      // ... in a class's list of plain attributes (see class_attr_find)
};

// What the class's "attr_get" method answers for a name its table lacks. A class already found
// without one has nothing to answer: told in line (a box asks for names its class lacks,
// "nextfocus" and "style", as it is made).
[[gnu::always_inline]] inline void* unlisted_answer(void* x, zubclass* c, symbol* attrname) {
  if (std::atomic_ref<method>(c->attr_get_fn).load(std::memory_order_acquire) == no_class_method())
    return nullptr;
  return zub::object_attr_get_unlisted(x, c, attrname);
}

// object_attr_get and object_attr_gettarget for an object already known to be valid. `held`
// tells whether the attribute came from an attribute table (rather than the class's hook),
// `plain` whether it came from the class's list of plain attributes. `c` is the object's class,
// as class_of reads it.
[[gnu::always_inline]] inline void* attr_get_of(void* x, zubclass* c, symbol* attrname,
                                                bool* held, bool* plain) {
  if (plain) *plain = false;
  if (!attrname) return nullptr;
  if (held) *held = true;
  if (void* a = table_lookup(own_attributes_live(x, c), attrname)) return a;
  if (!c) return nullptr;
  if (void* a = class_attr_find_inline(c, attrname, plain)) return a;
  if (held) *held = false;
  return unlisted_answer(x, c, attrname);
}
void* attr_get_live(void* x, symbol* attrname, bool* held = nullptr, bool* plain = nullptr) {
  return attr_get_of(x, dispatch_class_of(x), attrname, held, plain);
}

// Where the value of an object's attribute is stored: what the class's "attr_gettarget" answers,
// or the object. `c` is the object's class, as class_of reads it.
[[gnu::always_inline]] inline void* attr_gettarget_of(void* x, zubclass* c, symbol* attrname) {
  if (!c) return x;
  if (method fn = cached_class_method(c, c->attr_gettarget_fn, dispatch_syms().attr_gettarget)) {
    const intptr_t a[8] = {reinterpret_cast<intptr_t>(attrname)};
    if (void* target = reinterpret_cast<void*>(call_direct(fn, x, a))) return target;
  }
  return x;
}
void* attr_gettarget_live(void* x, symbol* attrname) {
  return attr_gettarget_of(x, dispatch_class_of(x), attrname);
}

// Finds an attribute of a valid object (or of the object its box holds). Made in line in the
// accessors by name, with the object's class read once for both look-ups.
[[gnu::always_inline]] inline bool find_attr(void* x, symbol* name, AttrAccess& out) {
  zubclass* c = dispatch_class_of(x);
  out.obj = x;
  out.attr = attr_get_of(x, c, name, &out.held, &out.plain);
  if (!out.attr && c && c->name == dispatch_syms().newobj) {
    if (void* inner = box_object(x)) {
      c = dispatch_class_of(inner);
      out.obj = inner;
      out.attr = attr_get_of(inner, c, name, &out.held, &out.plain);
    }
  }
  if (!out.attr) return false;
  out.target = attr_gettarget_of(out.obj, c, name);
  return true;
}

// The standard entries' functions, shaped as the call unit calls them.
void* free_mess(void* x) {
  return reinterpret_cast<void*>(intptr_t(object_free(x)));
}
void* attr_setvalueof_mess(void* x, symbol* s, long argc, atom* argv) {
  return reinterpret_cast<void*>(intptr_t(object_attr_setvalueof(x, s, argc, argv)));
}

void set_entry(messlist& e, const char* sel, method fn, uint8_t type) {
  e.sym = gensym(sel);
  e.fn = fn;
  std::memset(e.types, 0, sizeof e.types);
  e.types[0] = char(type);
}

}  // namespace

StandardEntries& standard_entries() {
  return g_standard;
}

void dispatch_standard_entries_init() {
  set_entry(g_standard.nonmethod, "nonmethod", to_method(&method_false), 0);
  set_entry(g_standard.free, "free", to_method(&free_mess), 0);
  set_entry(g_standard.attr_getdump, "g_mess_attr_getdump", to_method(&object_attr_getdump),
            ATYPE_GIMME);
  set_entry(g_standard.attr_setvalueof, "g_mess_attr_setvalueof", to_method(&attr_setvalueof_mess),
            ATYPE_GIMME);
}

void* newobj_receiver() {
  return g_receiver;
}

void newobj_receiver_set(void* x) {
  if (g_receiver == x) return;
  if (g_receiver && g_receiver_marked) object_mark_dead(static_cast<object*>(g_receiver));
  g_receiver = x;
  g_receiver_marked = false;
  if (x && !object_valid(x)) {
    object_mark_live(static_cast<object*>(x));
    g_receiver_marked = true;
  }
  lookup_epoch_bump();  // the receiver's methods are called without an object: look up again
}

}  // namespace zub

using namespace zub;

// Typed dispatch.

void* typedmess(void* x, symbol* s, long argc, atom* argv) {
  messlist* m = typedmess_lookup(x, s, 0);
  if (!m) return nullptr;
  return typedmess_fun(x, m, s, argc, argv);
}

messlist* typedmess_lookup(void* x, symbol* s, long exact) {
  if (!object_valid(x)) {
    bug("typedmess: %s: corrupt object", symbol_name(s));
    return nullptr;
  }
  if (!s) {
    object_error(x, "doesn't understand \"%s\"", symbol_name(s));
    return nullptr;
  }
  return lookup(x, s, exact != 0, 0);
}

void* typedmess_fun(void* x, messlist* m, symbol* s, long argc, atom* argv) {
  if (!m || !m->fn) return nullptr;
  if (argc < 0 || (argc > 0 && !argv)) {
    object_error(x, "bad arguments for message \"%s\"", symbol_name(s));
    return nullptr;
  }
  atom regname;
  if (argc == 0 && is_obj_selector(s) && object_valid(x) &&
      m != own_or_class_entry(x, dispatch_class_of(x), dispatch_syms().anything)) {
    symbol* name = nullptr;
    symbol* ns = nullptr;
    if (reg_object_singlesym_split(s, &ns, &name) == 0 && name) {
      atom_setsym(&regname, name);
      s = m->sym;
      argc = 1;
      argv = &regname;
    }
  }
  const bool receiver = x && x == g_receiver;
  const uint8_t first = code_at(m, 0);
  if (first == ATYPE_GIMME) {
    const intptr_t w[4] = {reinterpret_cast<intptr_t>(x), reinterpret_cast<intptr_t>(s),
                           intptr_t(argc), reinterpret_cast<intptr_t>(argv)};
    if (receiver) {
      g_zub_newest = reinterpret_cast<void*>(call_words(m->fn, 3, w + 1));
      return g_zub_newest;
    }
    return reinterpret_cast<void*>(call_words(m->fn, 4, w));
  }
  CallArgs args;
  if (!receiver) args.ptr(x);
  switch (convert_args(m, argc, argv, args)) {
    case CONV_OK:
      break;
    case CONV_EXTRA: {
      zubclass* c = object_valid(x) ? dispatch_class_of(x) : nullptr;
      warn("%s: extra arguments for message \"%s\"", c ? symbol_name(c->name) : "(null)",
           symbol_name(s));
      break;
    }
    case CONV_MISSING:
      object_error(x, "missing arguments for message \"%s\"", symbol_name(s));
      return nullptr;
    default:
      object_error(x, "bad arguments for message \"%s\"", symbol_name(s));
      return nullptr;
  }
  void* r = reinterpret_cast<void*>(call_typed(m->fn, args));
  if (receiver) g_zub_newest = r;
  return r;
}

namespace zub {

messlist* typedmess_lookup_keepable(void* x, symbol* s, bool* keep) {
  *keep = false;
  messlist* m = typedmess_lookup(x, s, 0);
  if (!m || x == g_receiver || is_obj_selector(s)) return m;
  // typedmess_lookup found the object valid (an invalid one answers null).
  if (dispatch_kind_of(x) != DispatchKind::NewStyle) return m;
  zubclass* c = dispatch_class_of(x);
  if (!c || has_flag(c, CLASSFLAG_OBJECTMETHODS)) return m;
  if (m == fastmess(c, s)) {
    // The class's own entry, unless it is a direct method (typed dispatch then calls its typed
    // wrapper, which may come later).
    *keep = code_at(m, 0) != ATYPE_CANT;
    return m;
  }
  // Otherwise only the "anything" method, reached because no attribute answers the selector
  // either: an attribute's answer depends on what the user may reach of it, which can change
  // without a new look-up.
  if (m != fastmess(c, dispatch_syms().anything)) return m;
  *keep = has_flag(c, CLASSFLAG_NOATTRMESSAGES) || !attr_method_of(x, c, s, nullptr, nullptr);
  return m;
}

void* call_kept_typed(void* x, messlist* m, symbol* s, long argc, atom* argv) {
  const uint8_t first = code_at(m, 0);
  if (argc == 0 && first == 0) return invoke<void*>(m->fn, x);
  if (argc == 1 && argv && code_at(m, 1) == 0) {
    if (first == ATYPE_LONG && argv->type == ATYPE_LONG)
      return invoke<void*>(m->fn, x, long(argv->value.w_long));
    if (first == ATYPE_FLOAT && argv->type == ATYPE_FLOAT)
      return invoke<void*>(m->fn, x, double(argv->value.w_float));
  }
  return typedmess_fun(x, m, s, argc, argv);
}

}  // namespace zub

// Direct dispatch.

namespace {
// Both forms of direct dispatch, with the eight words in hand.
[[gnu::always_inline]] inline void* method_words(void* x, symbol* s, const intptr_t a[8]) {
  if (!s) {
    warn("trying to call NULL method");
    return nullptr;
  }
  if (!object_valid_inline(x)) {
    warn("method %s called on invalid object", symbol_name(s));
    return nullptr;
  }
  return reinterpret_cast<void*>(direct_dispatch(x, s, a));
}

// The common case of direct dispatch, decided in line: a valid object of this object system,
// recorded in the block arena, whose class (without per-object methods) binds the selector,
// other than "free", to a direct method. Answers that method, or null when the message needs
// the full path, which then decides everything afresh. Calls nothing, so that its caller keeps
// the words in their registers.
[[gnu::always_inline]] inline direct_fn quick_direct(void* x, symbol* s) {
  if (!s) return nullptr;
  ArenaFind r = arena_find_at(x);
  if (!r) return nullptr;
  uintptr_t payload = 0;
  if (!arena_read_life(r->object, &r->payload, &payload) || !r.holds()) return nullptr;
  if ((payload & (kObjectPayloadKept | kObjectPayloadValid)) !=
      (kObjectPayloadKept | kObjectPayloadValid))
    return nullptr;
  const messlist* head = static_cast<object*>(x)->messlist - 1;
  if (messlist_marker(head) != MESSLIST_MARKER_OBEX) return nullptr;
  auto* c = reinterpret_cast<zubclass*>(head->sym);
  // The standard "free" entry holds the interned "free" once start-up made it (until then the
  // full path answers "free" with an empty entry).
  const symbol* free_sym = g_standard.free.sym;
  if (!c || !c->messlist || has_flag(c, CLASSFLAG_OBJECTMETHODS) || !free_sym || s == free_sym)
    return nullptr;
  const int32_t count = __atomic_load_n(&c->messlist_count, __ATOMIC_RELAXED);
  if (c->methods && count >= CLASS_MESSLIST_HASHED) return nullptr;
  const messlist* m = fastmess(c, s);
  if (!m || code_at(m, 0) != ATYPE_CANT) return nullptr;
  return fn_cast<direct_fn>(m->fn);
}

// The full path, out of line: the quick one then needs no frame of its own.
[[gnu::noinline]] void* method_words_full(void* x, symbol* s, void* a1, void* a2, void* a3,
                                          void* a4, void* a5, void* a6, void* a7, void* a8) {
  const intptr_t a[8] = {reinterpret_cast<intptr_t>(a1), reinterpret_cast<intptr_t>(a2),
                         reinterpret_cast<intptr_t>(a3), reinterpret_cast<intptr_t>(a4),
                         reinterpret_cast<intptr_t>(a5), reinterpret_cast<intptr_t>(a6),
                         reinterpret_cast<intptr_t>(a7), reinterpret_cast<intptr_t>(a8)};
  return method_words(x, s, a);
}
}  // namespace

// Starts a cache line, like the typed sends, so that its speed does not depend on the code
// around it.
[[gnu::aligned(64)]] void* object_method_imp(void* x, symbol* s, void* a1, void* a2, void* a3,
                                             void* a4, void* a5, void* a6, void* a7, void* a8) {
  if (direct_fn fn = quick_direct(x, s))
    return fn(x, reinterpret_cast<intptr_t>(a1), reinterpret_cast<intptr_t>(a2),
              reinterpret_cast<intptr_t>(a3), reinterpret_cast<intptr_t>(a4),
              reinterpret_cast<intptr_t>(a5), reinterpret_cast<intptr_t>(a6),
              reinterpret_cast<intptr_t>(a7), reinterpret_cast<intptr_t>(a8));
  return method_words_full(x, s, a1, a2, a3, a4, a5, a6, a7, a8);
}

namespace zub {

intptr_t call_method_words(void* x, const messlist* m, const intptr_t a[8]) {
  return call_entry_words(x, m, a);
}

}  // namespace zub

// The variadic form that plug-ins call: it always reads eight words. A caller that passes
// fewer leaves the rest to be read from its own stack frame, never used; the address checker
// would flag those reads, so it does not watch this function.
ZUB_API void* object_method(void* x, symbol* s, ...);
__attribute__((no_sanitize("address"))) void* object_method(void* x, symbol* s, ...) {
  intptr_t a[8];
  va_list args;
  va_start(args, s);
  for (intptr_t& w : a) w = reinterpret_cast<intptr_t>(va_arg(args, void*));
  va_end(args);
  if (direct_fn fn = quick_direct(x, s))
    return fn(x, a[0], a[1], a[2], a[3], a[4], a[5], a[6], a[7]);
  return method_words(x, s, a);
}

zub_err object_method_typed(void* x, symbol* s, long argc, atom* argv, atom* rv) {
  if (argc < 0 || (argc > 0 && !argv)) argc = 0;
  if (!s) {
    if (argc > 0 && argv[0].type == ATYPE_SYMBOL) {
      s = argv[0].value.w_sym;
      ++argv;
      --argc;
    } else {
      s = gensym("list");
    }
  }
  if (!object_valid(x)) {
    warn("method %s called on invalid object", symbol_name(s));
    return ERR_GENERIC;
  }
  return object_method_typedfun(x, typedmess_lookup(x, s, 0), s, argc, argv, rv);
}

zub_err object_method_typedfun(void* x, messlist* m, symbol* s, long argc, atom* argv, atom* rv) {
  if (rv) {
    rv->type = ATYPE_NOTHING;
    rv->value.w_obj = nullptr;
  }
  if (!m || !m->fn) return ERR_GENERIC;
  const uint8_t first = code_at(m, 0);
  if (first == ATYPE_CANT) return ERR_GENERIC;
  if (first == ATYPE_GIMMEBACK) {
    if (!rv) return ERR_GENERIC;
    if (argc < 0 || (argc > 0 && !argv)) argc = 0;
    const intptr_t w[5] = {reinterpret_cast<intptr_t>(x), reinterpret_cast<intptr_t>(s),
                           intptr_t(argc), reinterpret_cast<intptr_t>(argv),
                           reinterpret_cast<intptr_t>(rv)};
    return zub_err(call_words(m->fn, 5, w));
  }
  if (is_gimme_like(first)) {
    if (argc < 0 || (argc > 0 && !argv)) argc = 0;
    if (x && x == g_receiver) {
      // The receiver's creators take no object; typedmess_fun records what they answer.
      messlist gimme = *m;
      gimme.types[0] = char(ATYPE_GIMME);
      typedmess_fun(x, &gimme, s, argc, argv);
      return ERR_NONE;
    }
    const intptr_t w[4] = {reinterpret_cast<intptr_t>(x), reinterpret_cast<intptr_t>(s),
                           intptr_t(argc), reinterpret_cast<intptr_t>(argv)};
    call_words(m->fn, 4, w);
    return ERR_NONE;
  }
  typedmess_fun(x, m, s, argc, argv);
  return ERR_NONE;
}

// Lookups.

method object_getmethod(void* x, symbol* s) {
  const method none = to_method(&method_false);
  if (!object_valid(x)) return none;
  switch (dispatch_kind_of(x)) {
    case DispatchKind::Kyv:
      if (obex_kyv_init()) {
        const intptr_t w[2] = {reinterpret_cast<intptr_t>(x), reinterpret_cast<intptr_t>(s)};
        return reinterpret_cast<method>(call_words(kyv_entry(KYV_OBJECT_GETMETHOD), 2, w));
      }
      [[fallthrough]];
    case DispatchKind::Legacy:
      if (s == dispatch_syms().free) return to_method(&freeobject);
      return zgetfn(x, s);
    case DispatchKind::NewStyle:
      break;
  }
  method fn = class_method(dispatch_class_of(x), s);
  if (fn && fn != none) return fn;
  void* attr = nullptr;
  long isget = 0;
  if (method accessor = object_attr_method(x, s, &attr, &isget)) return accessor;
  return none;
}

method my_object_getmethod(void* x, symbol* s) {
  method fn = object_getmethod(x, s);
  return fn == to_method(&method_false) ? nullptr : fn;
}

method object_method_direct_getmethod(void* x, symbol* s) {
  if (!s) {
    warn("trying to call NULL method");
    return to_method(&nullfn);
  }
  if (!object_valid(x)) {
    warn("method %s called on invalid object", symbol_name(s));
    return to_method(&nullfn);
  }
  if (dispatch_kind_of(x) != DispatchKind::NewStyle) return egetfn(x, s);
  if (messlist* m = mess_of(x, s)) return m->fn ? m->fn : to_method(&nullfn);
  void* attr = nullptr;
  long isget = 0;
  if (object_attr_method(x, s, &attr, &isget)) {
    warn("not allowed to get attr method %s with object_method_get", symbol_name(s));
    return to_method(&nullfn);
  }
  if (answers(x, dispatch_syms().decorator)) {
    void* d = delegate_of(x, s);
    return d ? egetfn(d, s) : to_method(&nullfn);
  }
  if (s == dispatch_syms().getvalueof)
    warn("not allowed to get getvalueof method %s with object_method_get", symbol_name(s));
  return to_method(&nullfn);
}

void* object_method_direct_getobject(void* x, symbol* s) {
  if (!s || !object_valid(x)) return x;
  if (dispatch_kind_of(x) != DispatchKind::NewStyle || !answers(x, dispatch_syms().decorator)) return x;
  if (mess_of(x, s)) return x;
  void* attr = nullptr;
  long isget = 0;
  if (object_attr_method(x, s, &attr, &isget)) return x;
  return delegate_of(x, s);
}

method getfn(void* x, symbol* s) {
  return lookup_fn(x, s, "getfn", true, to_method(&nullfn));
}
method egetfn(void* x, symbol* s) {
  return lookup_fn(x, s, "egetfn", false, to_method(&nullfn));
}
method zgetfn(void* x, symbol* s) {
  return lookup_fn(x, s, "zgetfn", false, nullptr);
}

messlist* object_mess(void* x, symbol* s) {
  if (!object_valid(x)) return &g_standard.nonmethod;
  return zub::mess_of(x, s);
}

namespace zub {

messlist* mess_of(void* x, symbol* s) {
  zubclass* c = dispatch_class_of(x);
  if (!c || !c->messlist) return &g_standard.nonmethod;
  if (s == dispatch_syms().free) return &g_standard.free;
  if (has_flag(c, CLASSFLAG_OBJECTMETHODS)) {
    auto* mo = static_cast<method_object*>(object_getmethod_object(x, s));
    return mo ? &mo->messlist : &g_standard.nonmethod;
  }
  return fastmess(c, s);
}

}  // namespace zub

messlist* getml(void* x, symbol* s) {
  if (!object_valid(x) || !s) return nullptr;
  for (messlist* m = static_cast<object*>(x)->messlist; m->sym; ++m)
    if (m->sym == s) return m;
  return nullptr;
}

void* object_getmethod_object(void* x, symbol* s) {
  if (!object_valid(x) || !s) return nullptr;
  if (void* mo = table_lookup(obex_table(x, dispatch_syms().methods), s)) return mo;
  zubclass* c = dispatch_class_of(x);
  return c ? class_getmethod_object(c, s) : nullptr;
}

messlist* object_typedwrapper_get(void* x, symbol* s) {
  if (!object_valid(x) || !s) return nullptr;
  zubclass* c = dispatch_class_of(x);
  if (has_flag(c, CLASSFLAG_OBJECTMETHODS)) {
    if (void* w = table_lookup(obex_table(x, dispatch_syms().typedwrapper), s))
      return static_cast<messlist*>(w);
  }
  return c ? class_typedwrapper_get(c, s) : nullptr;
}

void* nullfn(void*, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t,
             intptr_t) {
  return nullptr;
}
void* method_false(void*, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t,
                   intptr_t) {
  return nullptr;
}
void* method_true(void*, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t,
                  intptr_t) {
  return reinterpret_cast<void*>(intptr_t(1));
}

// Attributes.

namespace zub {
namespace {

// The attribute accessor a selector names on an object already known to be valid, of class `c`.
method attr_method_of(void* x, zubclass* c, symbol* s, void** attr, long* isget) {
  void* found = nullptr;
  long get = 0;
  method fn = nullptr;
  if (s && s->name && !has_flag(c, CLASSFLAG_NOATTRMESSAGES)) {
    if (c) fn = class_attr_method(c, s, &found, &get);
    if (!fn) {
      found = nullptr;
      get = 0;
      hashtab* own = own_attributes_live(x, c);
      if (void* a = table_lookup(own, s)) {
        fn = attr_accessor(a, false);
        if (fn) found = a;
      }
      if (!fn && own && std::strncmp(s->name, "get", 3) == 0 && s->name[3]) {
        // Only an existing symbol can name an attribute: nothing is interned here.
        uint32_t bucket = 0;
        if (void* a = table_lookup(own, lookupsym(s->name + 3, &bucket))) {
          fn = attr_accessor(a, true);
          if (fn) {
            found = a;
            get = 1;
          }
        }
      }
    }
  }
  if (!fn) {
    found = nullptr;
    get = 0;
  }
  if (attr) *attr = found;
  if (isget) *isget = get;
  return fn;
}

}  // namespace
}  // namespace zub

method object_attr_method(void* x, symbol* s, void** attr, long* isget) {
  if (object_valid(x)) return attr_method_of(x, dispatch_class_of(x), s, attr, isget);
  if (attr) *attr = nullptr;
  if (isget) *isget = 0;
  return nullptr;
}

void* object_attr_get(void* x, symbol* attrname) {
  if (!object_valid(x)) return nullptr;
  return attr_get_live(x, attrname);
}

namespace zub {

void* object_attr_get_held(void* x, symbol* attrname, bool* held) {
  *held = false;
  if (!object_valid(x)) return nullptr;
  return attr_get_live(x, attrname, held);
}

void* object_attr_get_live(void* x, zubclass* c, symbol* attrname) {
  return attr_get_of(x, c ? c : dispatch_class_of(x), attrname, nullptr, nullptr);
}

void* object_attr_get_beside_table(void* x, zubclass* c, symbol* attrname) {
  if (!attrname) return nullptr;
  if (void* a = table_lookup(own_attributes_live(x, c), attrname)) return a;
  return c ? unlisted_answer(x, c, attrname) : nullptr;
}

void* object_attr_get_unlisted(void* x, zubclass* c, symbol* attrname) {
  if (!attrname || !c) return nullptr;
  if (method fn = cached_class_method(c, c->attr_get_fn, dispatch_syms().attr_get)) {
    const intptr_t a[8] = {reinterpret_cast<intptr_t>(attrname)};
    return reinterpret_cast<void*>(call_direct(fn, x, a));
  }
  return nullptr;
}

}  // namespace zub

void* object_attr_gettarget(void* x, symbol* attrname) {
  if (!object_valid(x)) return x;
  return attr_gettarget_live(x, attrname);
}

long object_attr_usercanget(void* x, symbol* attrname) {
  void* attr = object_attr_get(x, attrname);
  return attr && ask_attr(attr, dispatch_syms().usercanget) ? 1 : 0;
}

long object_attr_usercanset(void* x, symbol* attrname) {
  void* attr = object_attr_get(x, attrname);
  return attr && ask_attr(attr, dispatch_syms().usercanset) ? 1 : 0;
}

zub_err object_attr_getvalueof(void* x, symbol* attrname, long* argc, atom** argv) {
  if (!argc || !argv) return ERR_INVALID_PTR;
  AttrAccess acc;
  if (!object_valid(x) || !attrname || !find_attr(x, attrname, acc)) return ERR_GENERIC;
  method get = acc.held ? attr_accessor_held(acc.attr, true) : attr_accessor(acc.attr, true);
  if (!get) return ERR_GENERIC;
  const intptr_t w[4] = {reinterpret_cast<intptr_t>(acc.target),
                         reinterpret_cast<intptr_t>(acc.attr), reinterpret_cast<intptr_t>(argc),
                         reinterpret_cast<intptr_t>(argv)};
  return zub_err(call_words(get, 4, w));
}

zub_err object_attr_setvalueof(void* x, symbol* attrname, long argc, atom* argv) {
  if (argc < 0 || (argc > 0 && !argv)) return ERR_INVALID_PTR;
  // Taken before the attribute is found: while it stays the same, a plain attribute found alive
  // is alive still after its setter.
  const uint64_t plain_frees = attr_plain_frees();
  AttrAccess acc;
  ObjectLife life;
  if (!attrname || !object_valid_life(x, &life) || !find_attr(x, attrname, acc))
    return ERR_GENERIC;
  // The kernel's own attribute classes answer "getmethod", "getflags" and "setflags" with their
  // record's fields: read and written here without a message each (every attribute a document
  // sets passes here, most of them held by their class's table).
  bool plain = false;
  method set = nullptr;
  if (acc.plain) {
    plain = true;
    set = attr_plain_setter(acc.attr);
  } else if (acc.held) {
    set = attr_plain_setter_held(acc.attr, &plain);
    if (!plain) set = attr_accessor_held(acc.attr, false);
  } else {
    plain = attr_is_plain(acc.attr, false);
    set = plain ? attr_plain_accessor(acc.attr, false) : attr_accessor(acc.attr, false);
  }
  if (!set) return ERR_GENERIC;
  zub_err r = zub_err(
      call_accessor(set, acc.target, acc.attr, intptr_t(argc), reinterpret_cast<intptr_t>(argv)));
  // The setter may have freed the attribute: its life is checked again, unless no plain record
  // was freed meanwhile.
  if (plain && attr_plain_frees() == plain_frees) {
    attr_plain_mark_dirty_live(acc.attr);
  } else if (!(plain && attr_plain_mark_dirty(acc.attr)) && object_valid(acc.attr)) {
    long flags = long(ask_attr(acc.attr, dispatch_syms().getflags));
    call_selector(acc.attr, dispatch_syms().setflags, flags | kAttrFlagDirty);
  }
  // The box hears of the change when the attribute was reached through it. The setter may have
  // freed it: unless the life read above goes on, the registry is asked again.
  object_notify_life(x, life, dispatch_syms().attr_modified, acc.attr);
  if (acc.target != acc.obj && object_valid(acc.target))
    object_notify(acc.target, dispatch_syms().attr_modified, acc.attr);
  return r;
}

void* object_attr_getdump(void* x, symbol* s, long argc, atom* argv) {
  if (!object_valid(x) || !s || !s->name || std::strlen(s->name) <= 3) return nullptr;
  if (!answers(x, dispatch_syms().dumpout)) return nullptr;
  uint32_t bucket = 0;
  symbol* name = lookupsym(s->name + 3, &bucket);
  if (!name) return nullptr;
  long ac = 0;
  atom* av = nullptr;
  if (object_attr_getvalueof(x, name, &ac, &av) == ERR_NONE) {
    call_selector(x, dispatch_syms().dumpout, reinterpret_cast<intptr_t>(name), intptr_t(ac),
                  reinterpret_cast<intptr_t>(av));
  }
  if (av) sysmem_freeptr(av);
  return nullptr;
}

namespace zub {

// Where an attribute walk of `x` finds its attributes: nowhere (nothing to walk), by messages
// (the class answers names or attributes itself: the caller asks by name), or in the tables of
// `*c`, its class.
enum class AttrWalk { nothing, messages, tables };
// The same for a valid object of class `c`.
static AttrWalk attr_walk_of_class(zubclass* c) {
  if (!c || has_flag(c, CLASSFLAG_NOATTRMESSAGES)) return AttrWalk::nothing;
  if (cached_class_method(c, c->attr_getnames_fn, dispatch_syms().attr_getnames) ||
      cached_class_method(c, c->attr_get_fn, dispatch_syms().attr_get))
    return AttrWalk::messages;
  return AttrWalk::tables;
}
static AttrWalk attr_walk_of(void* x, zubclass** c) {
  if (!object_valid(x)) return AttrWalk::nothing;
  *c = dispatch_class_of(x);
  return attr_walk_of_class(*c);
}

bool each_attribute(void* x, void (*f)(void* attr, void* ctx), void* ctx) {
  if (!f) return true;
  zubclass* c = nullptr;
  if (const AttrWalk w = attr_walk_of(x, &c); w != AttrWalk::tables) return w == AttrWalk::nothing;
  // The values straight from the tables, without a look-up by name for each: the class's first,
  // skipping those an own attribute hides, then the own ones.
  struct Walk {
    hashtab* own;
    void (*f)(void*, void*);
    void* ctx;
  } walk{own_attributes_live(x, c), f, ctx};
  auto class_step = [](hashtab_entry* e, Walk* w) -> void* {
    if (!e || !e->value) return nullptr;
    if (w->own && table_lookup(w->own, e->key)) return nullptr;
    w->f(e->value, w->ctx);
    return nullptr;
  };
  auto own_step = [](hashtab_entry* e, Walk* w) -> void* {
    if (e && e->value) w->f(e->value, w->ctx);
    return nullptr;
  };
  using Step = void* (*)(hashtab_entry*, Walk*);
  if (c->attributes)
    hashtab_funall(c->attributes, reinterpret_cast<method>(static_cast<Step>(class_step)), &walk);
  if (walk.own)
    hashtab_funall(walk.own, reinterpret_cast<method>(static_cast<Step>(own_step)), &walk);
  return true;
}

zub_err attr_getvalueof_found(void* x, void* attr, symbol* attrname, method get, long* argc,
                              atom** argv) {
  if (!argc || !argv) return ERR_INVALID_PTR;
  if (!attr || !attrname || !object_valid_inline(x)) return ERR_GENERIC;
  if (!get) get = attr_getter(attr);
  if (!get) get = attr_accessor(attr, true);
  if (!get) return ERR_GENERIC;
  const intptr_t w[4] = {reinterpret_cast<intptr_t>(attr_gettarget_live(x, attrname)),
                         reinterpret_cast<intptr_t>(attr), reinterpret_cast<intptr_t>(argc),
                         reinterpret_cast<intptr_t>(argv)};
  return zub_err(call_words(get, 4, w));
}

// A class's attributes as a list, when each is of the kernel's own kinds (whose flags are the
// field the walk reads): made from the table in its own order, for the version of the tables it
// was made at. Lists are never freed: another thread may be reading one when it is replaced,
// and aliases share their class's.
struct AttrWalkList {
  uint64_t version;
  hashtab* table;
  std::vector<_attr*> attrs;
  bool plain;  // every attribute of the kernel's kinds: the list may be used
  // The same attributes by name, in a table of twice their number or more (a power of two, of
  // empty slots where no name is), probed from the name's address: a name is found in a slot or
  // two of one block, where the class's table walks a slot's list of entries.
  struct Named {
    symbol* name;
    void* attr;
  };
  std::vector<Named> named;
  std::vector<Named> entries;  // filled while the list is made
  uint32_t mask = 0;
  uint32_t shift = 64;  // 64 - log2 of the room

  // The top bits of the address times the golden ratio: bits from the middle of the product
  // bring names that lie a fixed stride apart to neighbouring slots, and how long the runs grow
  // then depends on where the symbols happened to be made.
  uint32_t slot_of(const symbol* name) const {
    return uint32_t((uint64_t(reinterpret_cast<uintptr_t>(name)) * 0x9E3779B97F4A7C15ull) >>
                    shift);
  }
  void index() {
    uint32_t room = 8;
    while (room < 2 * entries.size()) room *= 2;
    named.assign(room, Named{nullptr, nullptr});
    mask = room - 1;
    shift = 64 - uint32_t(std::countr_zero(room));
    for (const Named& e : entries) {
      uint32_t s = slot_of(e.name);
      while (named[s].name) s = (s + 1) & mask;
      named[s] = e;
    }
    entries.clear();
    entries.shrink_to_fit();
  }
  void* find(const symbol* name) const {
    for (uint32_t s = slot_of(name);; s = (s + 1) & mask) {
      const Named& n = named[s];
      if (n.name == name) return n.attr;
      if (!n.name) return nullptr;
    }
  }
};

// The list of the class for the tables' version `version`, made now (the current one is stale).
[[gnu::noinline]] AttrWalkList* make_attr_walk_list(zubclass* c, uint64_t version) {
  std::atomic_ref<void*> slot(c->attr_walk);
  static std::mutex made_mutex;
  static std::vector<std::unique_ptr<AttrWalkList>> made;  // keeps every list reachable
  auto fresh = std::make_unique<AttrWalkList>();
  fresh->version = version;
  fresh->table = c->attributes;
  fresh->plain = true;
  // The table's names in its order, then each attribute by name: lists are made by whichever
  // thread first looks up a name, and a walk of a read-only table (which takes no lock) would
  // have them write the same walk records at once.
  long count = 0;
  symbol** keys = nullptr;
  if (c->attributes && hashtab_getkeys(c->attributes, &count, &keys) == ERR_NONE) {
    for (long i = 0; i < count; ++i) {
      void* attr = nullptr;
      if (hashtab_lookup(c->attributes, keys[i], &attr) != ERR_NONE || !attr) continue;
      fresh->entries.push_back({keys[i], attr});
      bool plain = false;
      attr_flags(attr, &plain);
      if (!plain) fresh->plain = false;
      fresh->attrs.push_back(static_cast<_attr*>(attr));
    }
  }
  if (keys) sysmem_freeptr(keys);
  fresh->index();
  // An attribute added while the list was made leaves it stale: it is made again next time.
  if (class_attributes_version() != version) fresh->version = 0;
  std::lock_guard<std::mutex> lock(made_mutex);
  AttrWalkList* list = fresh.get();
  made.push_back(std::move(fresh));
  slot.store(list, std::memory_order_release);
  return list;
}

// Asked for each attribute looked up by name: the current list is answered inline.
inline AttrWalkList* attr_walk_list(zubclass* c) {
  const uint64_t version = class_attributes_version();
  auto* list = static_cast<AttrWalkList*>(
      std::atomic_ref<void*>(c->attr_walk).load(std::memory_order_acquire));
  if (list && list->version == version && list->table == c->attributes) [[likely]]
    return list;
  return make_attr_walk_list(c, version);
}

// class_attr_find when the class's list must be made first.
[[gnu::noinline]] void* class_attr_find_made(zubclass* c, symbol* name, bool* plain,
                                             uint64_t version) {
  AttrWalkList* list = make_attr_walk_list(c, version);
  // A list found stale while it was made answers nothing: the table does.
  if (!list->version) return class_attr_get(c, name);
  void* attr = list->find(name);
  if (plain && attr) *plain = list->plain;
  return attr;
}

[[gnu::always_inline]] inline void* class_attr_find_inline(zubclass* c, symbol* name,
                                                            bool* plain) {
  if (plain) *plain = false;
  if (!name) return nullptr;  // object_attr_get and its kin pass a caller's name unchecked
  // The current list answers in line, without a call (every key of every box dictionary asks).
  const uint64_t version = class_attributes_version();
  auto* list = static_cast<AttrWalkList*>(
      std::atomic_ref<void*>(c->attr_walk).load(std::memory_order_acquire));
  if (!list || list->version != version || list->table != c->attributes) [[unlikely]]
    return class_attr_find_made(c, name, plain, version);
  void* attr = list->find(name);
  if (plain && attr) *plain = list->plain;
  return attr;
}

void* class_attr_find(zubclass* c, symbol* name, bool* plain) {
  if (!c) {
    if (plain) *plain = false;
    return nullptr;
  }
  return class_attr_find_inline(c, name, plain);
}

bool class_known_without_attr_get(zubclass* c) {
  return std::atomic_ref<method>(c->attr_get_fn).load(std::memory_order_acquire) ==
         no_class_method();
}

bool clean_each_attribute(void* x, zubclass* known) {
  zubclass* c = known;
  if (const AttrWalk w = c ? attr_walk_of_class(c) : attr_walk_of(x, &c); w != AttrWalk::tables)
    return w == AttrWalk::nothing;
  hashtab* own = own_attributes_live(x, c);
  if (own && hashtab_getsize(own) != 0) return false;
  // Every box made cleans all of its class's attributes, nearly all of them clean already: the
  // flags are read and cleared straight in the records, in the table's order.
  AttrWalkList* list = attr_walk_list(c);
  if (!list->plain) return false;
  // Every record of a plain list is a kernel attribute: its flags word is read and, when dirty,
  // cleared here (a clean one is left as it is).
  for (_attr* a : list->attrs) {
    std::atomic_ref<int32_t> flags(a->flags);
    const int32_t f = flags.load(std::memory_order_relaxed);
    if (f & ATTRFLAG_DIRTY) flags.store(f & ~int32_t(ATTRFLAG_DIRTY), std::memory_order_relaxed);
  }
  return true;
}

}  // namespace zub

namespace zub {

bool each_attribute_locked(void* x, void (*f)(void* attr, void* ctx), void* ctx) {
  if (!f) return true;
  zubclass* c = nullptr;
  if (const AttrWalk w = attr_walk_of(x, &c); w != AttrWalk::tables) return w == AttrWalk::nothing;
  // The own attributes' names first (few, most often none), so that the class's walk skips
  // those they hide without reaching into the other table under a lock.
  struct Walk {
    void (*f)(void*, void*);
    void* ctx;
    symbol* inline_keys[8];
    std::vector<symbol*> more;
    long count = 0;
    bool hidden(symbol* k) const {
      for (long i = 0; i < count && i < 8; ++i)
        if (inline_keys[i] == k) return true;
      for (symbol* m : more)
        if (m == k) return true;
      return false;
    }
  } walk{f, ctx, {}, {}};
  hashtab* own = own_attributes_live(x, c);
  if (own)
    hashtab_each_locked(
        own,
        [](symbol* k, void*, void* w) {
          auto* wk = static_cast<Walk*>(w);
          if (wk->count < 8)
            wk->inline_keys[wk->count] = k;
          else
            wk->more.push_back(k);
          ++wk->count;
        },
        &walk);
  if (c->attributes)
    hashtab_each_locked(
        c->attributes,
        [](symbol* k, void* v, void* w) {
          auto* wk = static_cast<Walk*>(w);
          if (v && !wk->hidden(k)) wk->f(v, wk->ctx);
        },
        &walk);
  if (own)
    hashtab_each_locked(
        own,
        [](symbol*, void* v, void* w) {
          auto* wk = static_cast<Walk*>(w);
          if (v) wk->f(v, wk->ctx);
        },
        &walk);
  return true;
}

}  // namespace zub

zub_err object_attr_getnames(void* x, long* argc, symbol*** argv) {
  if (!argc || !argv) return ERR_INVALID_PTR;
  *argc = 0;
  *argv = nullptr;
  if (!object_valid(x)) return ERR_GENERIC;
  zubclass* c = dispatch_class_of(x);
  if (!c || has_flag(c, CLASSFLAG_NOATTRMESSAGES)) return ERR_NONE;
  if (method fn = cached_class_method(c, c->attr_getnames_fn, dispatch_syms().attr_getnames)) {
    const intptr_t a[8] = {reinterpret_cast<intptr_t>(argc), reinterpret_cast<intptr_t>(argv)};
    return zub_err(call_direct(fn, x, a));
  }
  long nclass = 0, nown = 0;
  symbol** kclass = nullptr;
  symbol** kown = nullptr;
  hashtab* own = dispatch_own_attributes(x);
  if (c->attributes) hashtab_getkeys(c->attributes, &nclass, &kclass);
  if (own) hashtab_getkeys(own, &nown, &kown);
  symbol** names = nullptr;
  long n = 0;
  if (nclass + nown > 0) {
    names = static_cast<symbol**>(sysmem_newptr(size_t(nclass + nown) * sizeof(symbol*)));
    if (names) {
      for (long i = 0; i < nclass; ++i) names[n++] = kclass[i];
      for (long i = 0; i < nown; ++i) {
        bool in_class = false;
        for (long j = 0; j < nclass && !in_class; ++j) in_class = kclass[j] == kown[i];
        if (!in_class) names[n++] = kown[i];
      }
      if (n == 0) {
        sysmem_freeptr(names);
        names = nullptr;
      }
    }
  }
  if (kclass) sysmem_freeptr(kclass);
  if (kown) sysmem_freeptr(kown);
  *argc = n;
  *argv = names;
  return ERR_NONE;
}

// The value protocol.

namespace {

zub_err send_value(void* x, symbol* s, intptr_t a1, intptr_t a2, intptr_t a3 = 0) {
  return zub_err(reinterpret_cast<intptr_t>(
      object_method_imp(x, s, reinterpret_cast<void*>(a1), reinterpret_cast<void*>(a2),
                        reinterpret_cast<void*>(a3), nullptr, nullptr, nullptr, nullptr, nullptr)));
}

}  // namespace

zub_err object_getvalueof(void* x, long* ac, atom** av) {
  if (!ac || !av) return ERR_INVALID_PTR;
  return send_value(x, dispatch_syms().getvalueof, reinterpret_cast<intptr_t>(ac),
                    reinterpret_cast<intptr_t>(av));
}

zub_err object_setvalueof(void* x, long ac, atom* av) {
  if (ac == 0 || !av) return ERR_INVALID_PTR;
  zub_err r = send_value(x, dispatch_syms().setvalueof, intptr_t(ac), reinterpret_cast<intptr_t>(av));
  object_notify(x, dispatch_syms().setvalueof, nullptr);
  return r;
}

zub_err object_getvalueof_ext(void* x, long* ac, atom** av, void* extra) {
  if (!ac || !av) return ERR_INVALID_PTR;
  if (object_valid(x) && answers(x, dispatch_syms().getvalueof_ext))
    return send_value(x, dispatch_syms().getvalueof_ext, reinterpret_cast<intptr_t>(ac),
                      reinterpret_cast<intptr_t>(av), reinterpret_cast<intptr_t>(extra));
  return send_value(x, dispatch_syms().getvalueof, reinterpret_cast<intptr_t>(ac),
                    reinterpret_cast<intptr_t>(av));
}

zub_err object_setvalueof_ext(void* x, long ac, atom* av, void* extra) {
  if (ac == 0 || !av) return ERR_INVALID_PTR;
  zub_err r = object_valid(x) && answers(x, dispatch_syms().setvalueof_ext)
                  ? send_value(x, dispatch_syms().setvalueof_ext, intptr_t(ac),
                               reinterpret_cast<intptr_t>(av), reinterpret_cast<intptr_t>(extra))
                  : send_value(x, dispatch_syms().setvalueof, intptr_t(ac), reinterpret_cast<intptr_t>(av));
  object_notify(x, dispatch_syms().setvalueof, nullptr);
  return r;
}

zub_err object_getvalueof_default(void* x, long* ac, atom** av) {
  if (!ac || !av) return ERR_INVALID_PTR;
  if (*ac == 0 || !*av) {
    *av = static_cast<atom*>(sysmem_newptr(sizeof(atom)));
    if (!*av) {
      *ac = 0;
      return ERR_OUT_OF_MEMORY;
    }
  }
  zubclass* c = object_valid(x) ? dispatch_class_of(x) : nullptr;
  char text[256];
  std::snprintf(text, sizeof text, "object (%s)",
                c && c->name && c->name->name ? c->name->name : "");
  atom_setsym(*av, gensym(text));
  *ac = 1;
  return ERR_NONE;
}
