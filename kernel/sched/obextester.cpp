/*
 * Defines a pair of classes whose messages mostly just print what they were given, so that
 * dispatch, attributes and inheritance can be watched from the console. obex_tester_initclass
 * builds the base class first, then the subclass from it, and keeps both in file-wide pointers
 * that the constructors read. An instance needs a dictionary: it gets its defaults first and the
 * dictionary's attribute values after them. The subclass goes through its superclass both to
 * construct an object and to handle "int".
 */
#include "kernel/sched/obextester.h"

#include <cinttypes>
#include <cmath>
#include <cstddef>
#include <mutex>

#include "kernel/runtime/hashtab.h"
#include "kernel/runtime/atom.h"
#include "kernel/runtime/atombuf.h"
#include "kernel/runtime/attr.h"
#include "kernel/containers/attrargs.h"
#include "kernel/runtime/attrattr.h"
#include "kernel/runtime/callunit.h"
#include "kernel/runtime/class.h"
#include "kernel/runtime/inherit.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/symbol.h"
#include "kernel/sched/timer.h"
#include "kernel/system/post.h"

namespace {

// Both pointers are null until obex_tester_initclass has run, and g_subclass stays null when the
// base class could not be made.
zubclass* g_tester = nullptr;
zubclass* g_subclass = nullptr;

// A line both on the console and in the system log.
template <typename... A>
void post_and_log(const char* fmt, A... a) {
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
#pragma GCC diagnostic ignored "-Wformat-security"
  // The arguments are formatted twice, so they must be plain values that can be read again. The
  // cpost line gets its line end from a separate call.
  post(fmt, a...);
  cpost(fmt, a...);
  cpost("\n");
#pragma GCC diagnostic pop
}

// Marks the class's method object for the selector with a long attribute of attribute.
void mark_method(zubclass* c, const char* selector, const char* name) {
  // The selector's method object must exist already, so class_addmethod has to come first. With no
  // method table or no such selector the call does nothing and reports nothing.
  auto* t = static_cast<hashtab*>(class_extra_lookup(c, gensym("methods")));
  void* mo = nullptr;
  if (!t || hashtab_lookup(t, gensym(selector), &mo) != ERR_NONE || !mo) return;
  atom one;
  atom_setlong(&one, 1);
  object_addattr_atoms(mo, name, gensym("long"), 0, 1, &one);
}

// Wraps the text in a one-atom symbol attribute and leaves it with the class for the attributes
// added from then on, so the place of each call in make_tester matters.
void sticky(zubclass* c, const char* name, const char* value) {
  atom a;
  atom_setsym(&a, gensym(value));
  if (void* attr = attribute_new_atoms(name, gensym("symbol"), 0, 1, &a))
    class_sticky(c, gensym("sticky_attr"), gensym(name), attr);
}

}  // namespace

// The functions are named after their messages, as plug-in writers know them.
void* obex_tester_new(symbol*, long argc, atom* argv) {
  // Without a dictionary among the arguments no object is made.
  auto* d = static_cast<dictionary*>(object_dictionaryarg(argc, argv));
  if (!d || !g_tester) return nullptr;
  auto* x = static_cast<obex_tester*>(object_alloc(g_tester));
  if (!x) return nullptr;
  // Defaults go in before the dictionary is processed, so a value in the dictionary wins. The
  // array starts as 0, 10, 20, 30.
  x->attrint = 0;
  x->attrsym = gensym("");
  for (int i = 0; i < 4; ++i) x->attrintarray[i] = 10 * i;
  attr_dictionary_process(x, d);
  return x;
}

void obex_tester_free(obex_tester*) {}

void* obex_tester_cant(obex_tester*) {
  post_and_log("obex tester CANT");
  return nullptr;
}

void* obex_tester_gimme(obex_tester*, symbol*, long argc, atom*) {
  post("obex tester gimme: ac %ld", argc);
  return nullptr;
}

// The square is worked out in 64 bits so that the signed multiplication cannot overflow, then cut
// to 32 bits for the answer. An argument of 7 answers 49; no argument posts 0 and answers -1. With
// a null rv only the post happens.
void* obex_tester_gimmeback(obex_tester*, symbol*, long argc, atom* argv, atom* rv) {
  int32_t n = argc > 0 && argv ? atom_getlong(argv) : 0;
  post("obex tester gimmeback av = %" PRId32, n);
  if (rv) atom_setlong(rv, argc > 0 ? int32_t(int64_t(n) * n) : -1);
  return nullptr;
}

void* obex_tester_bang(obex_tester*) {
  post_and_log("obex tester bang");
  return nullptr;
}

void* obex_tester_int(obex_tester*, long n) {
  post_and_log("obex tester int %ld", n);
  return nullptr;
}

void* obex_tester_float(obex_tester*, double f) {
  post_and_log("obex tester float %f", f);
  return nullptr;
}

void* obex_tester_symbol(obex_tester*, symbol* s) {
  post_and_log("obex tester symbol %s", s ? s->name : "");
  return nullptr;
}

void* obex_tester_anything(obex_tester*, symbol* s, long, atom*) {
  post("obex tester anything: %s", s ? s->name : "");
  return nullptr;
}

// Holds the calling thread for a hundred million rounds, each fed by the last. The squares of a
// cosine and a sine add up to 1, so the posted result stays near 1 whatever the start.
void* obex_tester_task(obex_tester*, symbol*, long, atom*) {
  post_and_log("obex tester starting backgroundtask");
  double start = systimer_gettime();
  double x = 0.74;
  for (long i = 0; i < 100000000; ++i) x = std::sqrt(std::cos(x) * std::cos(x) + std::sin(x) * std::sin(x));
  post_and_log("obex tester finished backgroundtask result=%f time=%f", x,
               systimer_gettime() - start);
  return nullptr;
}

// Frees the receiver itself, so the sender must not use the object after this message.
void* obex_tester_complete(obex_tester* x, symbol*, long, atom*) {
  post_and_log("obex tester backgroundtask COMPLETE");
  object_free(x);
  return nullptr;
}

// The names are checked for null because %s needs a string, while sender and data are printed as
// bare addresses. The class name is looked up from the sender, not taken from sender_name.
void* obex_tester_notify(obex_tester*, symbol* sender_name, symbol* msg, void* sender,
                         void* data) {
  zubclass* c = object_class(sender);
  post("obex tester NOTIFY: sender=%s, msg=%s, class=%s, obj=%p, data=%" PRIxPTR,
       sender_name ? sender_name->name : "", msg ? msg->name : "",
       c && c->name ? c->name->name : "", sender, reinterpret_cast<uintptr_t>(data));
  return nullptr;
}

long obex_tester_getattrchar(obex_tester* x, void*, long* ac, atom** av) {
  if (!ac || !av) return ERR_INVALID_PTR;
  // atom_alloc readies the caller's count and atom pointer; its error goes back before any atom is
  // written.
  if (zub_err r = atom_alloc(ac, av, nullptr)) return r;
  *ac = 1;
  atom_setlong(*av, x->attrchar);
  return ERR_NONE;
}

// An empty argument list leaves the field as it was and still reports success.
long obex_tester_attrchar(obex_tester* x, void*, long ac, atom* av) {
  if (ac > 0 && av) x->attrchar = atom_getcharfix(av);
  return ERR_NONE;
}

void* obex_tester_subclass_new(symbol* s, long argc, atom* argv) {
  auto* x = static_cast<obex_tester_subclass*>(class_super_construct(g_subclass, s, argc, argv));
  if (x) x->anotherattrint = 93;
  return x;
}

// object_super_method reaches the "int" that this one replaces, object_this_method a message of
// the object's own class. An int of 5 posts "SUBCLASS int 5", "SUBCLASS calling super int", "obex
// tester int 5", "SUBCLASS calling fakebang" and "obex tester bang", in that order.
void* obex_tester_subclass_int(obex_tester_subclass* x, long n) {
  post_and_log("SUBCLASS int %ld", n);
  post("SUBCLASS calling super int");
  object_super_method(x, gensym("int"), n);
  post("SUBCLASS calling fakebang");
  return object_this_method(x, gensym("fakebang"));
}

namespace {

using zub::to_method;

zubclass* make_tester() {
  zubclass* c = class_new("obex_tester", to_method(&obex_tester_new),
                          to_method(&obex_tester_free), long(sizeof(obex_tester)), nullptr,
                          ATYPE_GIMME, 0);
  if (!c) return nullptr;
  // Tells the object system where the obex pointer lies in the struct; offsetof keeps this right
  // when fields move.
  class_obexoffset_set(c, long(offsetof(obex_tester, obex)));
  c->flags = CLASSFLAG_NEWDICTIONARY | 2;

  class_addmethod(c, zub::direct_method<&obex_tester_cant>(), "cant", ATYPE_CANT, 0);
  class_addmethod(c, to_method(&obex_tester_gimme), "gimme", ATYPE_GIMME, 0);
  class_addmethod(c, to_method(&obex_tester_gimmeback), "gimmeback", ATYPE_GIMMEBACK, 0);
  class_addmethod(c, to_method(&obex_tester_bang), "bang", 0);
  class_addmethod(c, to_method(&obex_tester_int), "int", ATYPE_OPT_LONG, 0);
  class_addmethod(c, to_method(&obex_tester_float), "float", ATYPE_OPT_FLOAT, 0);
  class_addmethod(c, to_method(&obex_tester_symbol), "symbol", ATYPE_OPT_SYMBOL, 0);
  class_addmethod(c, to_method(&obex_tester_anything), "anything", ATYPE_GIMME, 0);
  // Shares its function with "anything" but is added under its own selector, so the marks below
  // fall on this message alone.
  class_addmethod(c, to_method(&obex_tester_anything), "myhiddenmess", ATYPE_GIMME, 0);
  class_addmethod(c, to_method(&obex_tester_task), "task", ATYPE_GIMME, 0);
  class_addmethod(c, to_method(&obex_tester_complete), "complete", ATYPE_GIMME, 0);
  class_addmethod(c, zub::direct_method<&obex_tester_notify>(), "notify", ATYPE_CANT, 0);
  mark_method(c, "myhiddenmess", "undocumented");
  mark_method(c, "myhiddenmess", "obsolete");
  mark_method(c, "cant", "documentable");

  // Order matters from here on: attrchar and attrint are added under "group1", attrfloat and
  // attrsym under "group2", and attrintarray after "category" has been cleared.
  sticky(c, "category", "group1");
  sticky(c, "anotherthing", "so damn sticky");
  class_addattr(
      c, attr_offset_new("attrchar", gensym("char"), 0, to_method(&obex_tester_getattrchar),
                         to_method(&obex_tester_attrchar), long(offsetof(obex_tester, attrchar))));
  // With null accessors the value is read and written straight at the field's offset, so the type
  // named here must match the field: "long" goes with an int32_t, "float32" with a float.
  class_addattr(c, attr_offset_new("attrint", gensym("long"), 0, nullptr, nullptr,
                                   long(offsetof(obex_tester, attrint))));
  sticky(c, "category", "group2");
  class_addattr(c, attr_offset_new("attrfloat", gensym("float32"), 0, nullptr, nullptr,
                                   long(offsetof(obex_tester, attrfloat))));
  class_addattr(c, attr_offset_new("attrsym", gensym("symbol"), 0, nullptr, nullptr,
                                   long(offsetof(obex_tester, attrsym))));
  class_sticky_clear(c, gensym("sticky_attr"), gensym("category"));
  class_addattr(c, attr_offset_array_new("attrintarray", gensym("long"), 4, 0, nullptr, nullptr, 0,
                                         long(offsetof(obex_tester, attrintarray))));
  class_sticky_clear(c, gensym("sticky_attr"), gensym("all"));
  class_addattr(c, attr_offset_array_new("attratomarray", gensym("atom"), 4, 0, nullptr, nullptr, 0,
                                         long(offsetof(obex_tester, attratomarray))));

  atom v;
  atom_setlong(&v, 5);
  class_attr_addattr_atoms(c, "attrchar", "default", gensym("char"), 0, 1, &v);
  atom_setlong(&v, 1);
  class_attr_addattr_atoms(c, "attrchar", "save", gensym("long"), 0, 1, &v);
  class_attr_addattr_atoms(c, "attrint", "save", gensym("long"), 0, 1, &v);
  atom_setfloat(&v, 27.);
  class_attr_addattr_atoms(c, "attrfloat", "default", gensym("float32"), 0, 1, &v);
  // The text parses into four atoms, a symbol, an integer, a float and a symbol, which fills the
  // array of 4.
  class_attr_addattr_parse(c, "attratomarray", "default", gensym("atom"), 0, "wacky 2 39. stuff");
  static const double four[4] = {1., 2., 3., 4.};
  // Each letter takes its own arguments: c the 4, D a count and a pointer to doubles, s a symbol,
  // p a text to parse. That makes 1 + 4 + 1 + 3 = 9 atoms.
  class_attr_addattr_format(c, "attratomarray", "squigglestuff", gensym("atom"), 0, "cDsp", 4, 4L,
                            four, gensym("five"), "6 seven 8.");
  // Registered last, so the class is complete by the time it can be found by name.
  class_register(gensym("nobox"), c);
  return c;
}

zubclass* make_subclass(zubclass* base) {
  zubclass* c = class_new("obex_tester_subclass", to_method(&obex_tester_subclass_new), nullptr,
                          long(sizeof(obex_tester_subclass)), nullptr, ATYPE_GIMME, 0);
  if (!c) return nullptr;
  // Comes before the subclass's own members, so that the "int" added below takes the place of the
  // inherited one.
  class_subclass(base, c);
  class_addattr(c, attr_offset_new("anotherattrint", gensym("long"), 0, nullptr, nullptr,
                                   long(offsetof(obex_tester_subclass, anotherattrint))));
  // The superclass's function can take a subclass object because base is the first member of
  // obex_tester_subclass.
  class_addmethod(c, to_method(&obex_tester_bang), "fakebang", 0);
  class_addmethod(c, to_method(&obex_tester_subclass_int), "int", ATYPE_OPT_LONG, 0);
  class_register(gensym("nobox"), c);
  return c;
}

}  // namespace

// The subclass needs the finished base class, so it is tried only when that exists. A failure is
// not tried again: later calls do nothing.
void obex_tester_initclass() {
  static std::once_flag once;
  std::call_once(once, [] {
    g_tester = make_tester();
    if (g_tester) g_subclass = make_subclass(g_tester);
  });
}
