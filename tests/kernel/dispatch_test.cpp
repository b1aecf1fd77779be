// Message dispatch: typed dispatch with its argument conversion and fallbacks (attributes,
// registered-object selectors, "anything"), direct dispatch with its fallbacks (attribute
// accessors, delegation, the "getvalueof" default), the function lookups, typed calls through
// result atoms and the new-object receiver.
#include "kernel/runtime/dispatch.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "kernel/runtime/atom.h"
#include "kernel/runtime/attr.h"
#include "kernel/containers/attrargs.h"
#include "kernel/runtime/attrtyped.h"
#include "kernel/runtime/callunit.h"
#include "kernel/runtime/class.h"
#include "kernel/runtime/obex.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/registry.h"
#include "kernel/runtime/symbol.h"
#include "kernel/system/sysmem.h"
#include "kernel/services.h"
#include "tests/support/atoms.h"
#include "tests/support/hook_guard.h"
#include "tests/support/notify_client.h"
#include "tests/support/recording_console.h"

namespace {

using zub::to_method;
using zub::test::afloat;
using zub::test::along;
using zub::test::aobj;
using zub::test::asym;
using zub::test::ConsoleRow;
using zub::test::RecordingConsole;
using zub::test::S;

// Every method of the test classes appends what it received.
std::vector<std::string> g_calls;

std::string num(double v) {
  char text[64];
  std::snprintf(text, sizeof text, "%.9g", v);
  return text;
}
std::string dispatch_name_of(const symbol* s) {
  return s ? s->name : "(null)";
}
std::string dispatch_atoms_text(long argc, const atom* argv) {
  std::string out;
  for (long i = 0; i < argc; ++i) {
    const atom& a = argv[i];
    out += ' ';
    if (a.type == ATYPE_LONG)
      out += std::to_string(a.value.w_long);
    else if (a.type == ATYPE_FLOAT)
      out += num(a.value.w_float);
    else if (a.type == ATYPE_SYMBOL)
      out += dispatch_name_of(a.value.w_sym);
    else
      out += "?";
  }
  return out;
}

// The class with typed methods.
struct Typed {
  object ob;
  void* target;  // what "decorator" answers, for the delegating classes
};

void* m_int(Typed*, long n) {
  g_calls.push_back("int " + std::to_string(n));
  return reinterpret_cast<void*>(n * 10);
}
void* m_float(Typed*, double f) {
  g_calls.push_back("float " + num(f));
  return nullptr;
}
void* m_pair(Typed*, long n, double f) {
  g_calls.push_back("pair " + std::to_string(n) + " " + num(f));
  return nullptr;
}
void* m_twolongs(Typed*, long a, long b) {
  g_calls.push_back("twolongs " + std::to_string(a) + " " + std::to_string(b));
  return nullptr;
}
void* m_sym(Typed*, symbol* s) {
  g_calls.push_back("sym " + dispatch_name_of(s));
  return nullptr;
}
void* m_optsym(Typed*, symbol* s) {
  g_calls.push_back("optsym '" + dispatch_name_of(s) + "'");
  return nullptr;
}
void* m_obj(Typed*, void* o) {
  g_calls.push_back("obj " + std::string(o ? "set" : "null"));
  return o;
}
void* m_weird(Typed*, long, long) {
  g_calls.push_back("weird");
  return nullptr;
}
void* m_bang(Typed*) {
  g_calls.push_back("bang");
  return nullptr;
}
void* m_gimme(Typed*, symbol* s, long argc, atom* argv) {
  g_calls.push_back("gimme " + dispatch_name_of(s) + dispatch_atoms_text(argc, argv));
  return reinterpret_cast<void*>(intptr_t(argc));
}
void* m_anything(Typed*, symbol* s, long argc, atom* argv) {
  g_calls.push_back("anything " + dispatch_name_of(s) + dispatch_atoms_text(argc, argv));
  return nullptr;
}
void* m_back(Typed*, symbol* s, long argc, atom* argv, atom* rv) {
  g_calls.push_back("back " + dispatch_name_of(s) + dispatch_atoms_text(argc, argv));
  atom_setlong(rv, int32_t(argc * 100));
  return reinterpret_cast<void*>(intptr_t(7));
}
void* m_cant(Typed*, intptr_t a1, intptr_t a2, intptr_t a3, intptr_t a4, intptr_t a5, intptr_t a6,
             intptr_t a7, intptr_t a8) {
  g_calls.push_back("cant " + std::to_string(a1) + " " + std::to_string(a2) + " " +
                    std::to_string(a8));
  return reinterpret_cast<void*>(a1 + a2);
}
void* m_wrapper(Typed*, long n) {
  g_calls.push_back("wrapper " + std::to_string(n));
  return nullptr;
}
void* m_regtarget(Typed*, symbol* name) {
  g_calls.push_back("disp_regtarget " + dispatch_name_of(name));
  return nullptr;
}
void* m_decorator(Typed* x, symbol* s) {
  g_calls.push_back("decorator " + dispatch_name_of(s));
  return x->target;
}

zubclass* new_class(const char* name, size_t size = sizeof(Typed)) {
  zubclass* c = class_new(name, nullptr, nullptr, long(size), nullptr, 0);
  EXPECT_NE(c, nullptr);
  return c;
}

// "disp_typed": typed methods, a gimme, a gimme-back, a direct method with a typed wrapper and
// one without, and no "anything".
zubclass* typed_class() {
  static zubclass* c = [] {
    zubclass* k = new_class("disp_typed");
    class_addmethod(k, to_method(&m_int), "int", ATYPE_LONG, 0);
    class_addmethod(k, to_method(&m_float), "float", ATYPE_FLOAT, 0);
    class_addmethod(k, to_method(&m_pair), "pair", ATYPE_LONG, ATYPE_OPT_FLOAT, 0);
    class_addmethod(k, to_method(&m_twolongs), "twolongs", ATYPE_LONG, ATYPE_LONG, 0);
    class_addmethod(k, to_method(&m_sym), "sym", ATYPE_SYMBOL, 0);
    class_addmethod(k, to_method(&m_optsym), "optsym", ATYPE_OPT_SYMBOL, 0);
    class_addmethod(k, to_method(&m_obj), "obj", ATYPE_OBJECT, 0);
    class_addmethod(k, to_method(&m_weird), "weird", ATYPE_LONG, ATYPE_DOLLAR, 0);
    class_addmethod(k, to_method(&m_bang), "bang", 0);
    class_addmethod(k, to_method(&m_gimme), "gimme", ATYPE_GIMME, 0);
    class_addmethod(k, to_method(&m_back), "back", ATYPE_GIMMEBACK, 0);
    class_addmethod(k, to_method(&m_cant), "cant", ATYPE_CANT, 0);
    class_addmethod(k, to_method(&m_cant), "wrapped", ATYPE_CANT, 0);
    class_addtypedwrapper(k, to_method(&m_wrapper), "wrapped", ATYPE_LONG, 0);
    class_addmethod(k, to_method(&m_regtarget), "disp_regtarget", ATYPE_SYMBOL, 0);
    EXPECT_EQ(class_register(S("nobox"), k), ERR_NONE);
    return k;
  }();
  return c;
}

// "disp_any": an "anything" method and little else.
zubclass* any_class() {
  static zubclass* c = [] {
    zubclass* k = new_class("disp_any");
    class_addmethod(k, to_method(&m_int), "int", ATYPE_LONG, 0);
    class_addmethod(k, to_method(&m_anything), "anything", ATYPE_GIMME, 0);
    EXPECT_EQ(class_register(S("nobox"), k), ERR_NONE);
    return k;
  }();
  return c;
}

// The class of registered objects that "obj:" selectors name in these tests.
zubclass* regtarget_class() {
  static zubclass* c = [] {
    zubclass* k = new_class("disp_regtarget");
    EXPECT_EQ(class_register(S("nobox"), k), ERR_NONE);
    return k;
  }();
  return c;
}

// "disp_decorated": answers "decorator" with the object in its `target` field, and "int".
zubclass* decorated_class() {
  static zubclass* c = [] {
    zubclass* k = new_class("disp_decorated");
    class_addmethod(k, zub::direct_method<&m_decorator>(), "decorator", ATYPE_CANT, 0);
    class_addmethod(k, to_method(&m_bang), "bang", 0);
    EXPECT_EQ(class_register(S("nobox"), k), ERR_NONE);
    return k;
  }();
  return c;
}

// Objects made for one test and freed after it.
class Objects {
 public:
  ~Objects() {
    for (void* o : made_) object_free(o);
  }
  void* make(zubclass* c) {
    void* o = object_alloc(c);
    EXPECT_NE(o, nullptr);
    made_.push_back(o);
    return o;
  }

 private:
  std::vector<void*> made_;
};

class DispatchTest : public ::testing::Test {
 protected:
  void SetUp() override { g_calls.clear(); }
  Objects objects;
  RecordingConsole console;
};

// One expected console row: `on_receiver` rows carry the receiving object.
struct Row {
  int kind;
  bool on_receiver;
  std::string text;
};

std::vector<ConsoleRow> rows_for(const std::vector<Row>& rows, void* x) {
  std::vector<ConsoleRow> out;
  for (const Row& r : rows)
    out.push_back({r.kind, r.on_receiver ? static_cast<object*>(x) : nullptr, r.text});
  return out;
}

int g_not_an_object = 0;

struct ConversionCase {
  const char* selector;
  std::vector<atom> atoms;
  std::vector<std::string> calls;
  std::vector<Row> rows;
};

TEST_F(DispatchTest, ArgumentConversionTable) {
  void* x = objects.make(typed_class());
  void* target = objects.make(any_class());
  S("disp_target")->thing = target;
  S("disp_garbage")->thing = &g_not_an_object;
  S("disp_nosuch")->thing = nullptr;
  const std::string bad = "bad arguments for message ";
  const std::vector<ConversionCase> cases = {
      {"int", {along(-4)}, {"int -4"}, {}},
      {"int", {afloat(3.9)}, {"int 3"}, {}},
      {"int", {afloat(-3.9)}, {"int -3"}, {}},
      {"int", {afloat(1e20)}, {"int 2147483647"}, {}},
      {"int", {asym("#2")}, {"int 0"}, {}},
      {"int", {asym("abc")}, {}, {{1, true, bad + "\"int\""}}},
      {"int", {aobj(target)}, {}, {{1, true, bad + "\"int\""}}},
      {"float", {along(16777217)}, {"float 16777216"}, {}},  // through a 32-bit float
      {"float", {afloat(0.5)}, {"float 0.5"}, {}},
      {"float", {asym("#1")}, {"float 0"}, {}},
      {"float", {asym("x")}, {}, {{1, true, bad + "\"float\""}}},
      {"pair", {along(1)}, {"pair 1 0"}, {}},
      {"pair", {along(1), afloat(2.5)}, {"pair 1 2.5"}, {}},
      {"pair",
       {along(1), along(2), along(3)},
       {"pair 1 2"},
       {{2, false, "disp_typed: extra arguments for message \"pair\""}}},
      {"pair", {}, {}, {{1, true, "missing arguments for message \"pair\""}}},
      {"twolongs", {along(1)}, {}, {{1, true, "missing arguments for message \"twolongs\""}}},
      {"sym", {asym("foo")}, {"sym foo"}, {}},
      {"sym", {along(5)}, {}, {{1, true, bad + "\"sym\""}}},
      {"optsym", {}, {"optsym ''"}, {}},
      {"bang", {}, {"bang"}, {}},
      {"bang",
       {along(1)},
       {"bang"},
       {{2, false, "disp_typed: extra arguments for message \"bang\""}}},
      {"obj", {aobj(target)}, {"obj set"}, {}},
      {"obj", {asym("disp_target")}, {"obj set"}, {}},
      {"obj",
       {asym("disp_nosuch")},
       {},
       {{1, false, "disp_nosuch: no such object"}, {1, true, bad + "\"obj\""}}},
      {"obj",
       {asym("disp_garbage")},
       {},
       {{3, false, "disp_garbage: garbage object"}, {1, true, bad + "\"obj\""}}},
      {"obj", {along(3)}, {}, {{1, true, bad + "\"obj\""}}},
      {"weird",
       {along(1), along(2)},
       {},
       {{3, false, "unknown message argument type"}, {1, true, bad + "\"weird\""}}},
      {"gimme", {along(1), asym("a")}, {"gimme gimme 1 a"}, {}},
  };
  for (const ConversionCase& c : cases) {
    SCOPED_TRACE(std::string(c.selector) + dispatch_atoms_text(long(c.atoms.size()), c.atoms.data()));
    g_calls.clear();
    console.clear();
    std::vector<atom> atoms = c.atoms;
    typedmess(x, S(c.selector), long(atoms.size()), atoms.data());
    EXPECT_EQ(g_calls, c.calls);
    EXPECT_EQ(console.rows(), rows_for(c.rows, x));
  }
  S("disp_target")->thing = nullptr;
  S("disp_garbage")->thing = nullptr;
}

TEST_F(DispatchTest, TypedmessAnswersTheMethodsResult) {
  void* x = objects.make(typed_class());
  atom a = along(4);
  EXPECT_EQ(typedmess(x, S("int"), 1, &a), reinterpret_cast<void*>(40));
  atom bad = asym("abc");
  EXPECT_EQ(typedmess(x, S("int"), 1, &bad), nullptr);
  // A count with no atoms behind it is refused, not read.
  EXPECT_EQ(typedmess(x, S("gimme"), 3, nullptr), nullptr);
  EXPECT_EQ(g_calls, (std::vector<std::string>{"int 4"}));
}

TEST_F(DispatchTest, LookupFallbacksAndReports) {
  void* plain = objects.make(typed_class());
  void* any = objects.make(any_class());
  const std::string nope = "doesn't understand \"nope\"";

  // Nothing answers: reported on the receiver.
  EXPECT_EQ(typedmess(plain, S("nope"), 0, nullptr), nullptr);
  EXPECT_EQ(console.rows(), rows_for({{1, true, nope}}, plain));

  // "anything" takes what nothing else answers, with the selector and all atoms.
  console.clear();
  atom a[2] = {along(2), asym("b")};
  typedmess(any, S("nope"), 2, a);
  EXPECT_EQ(g_calls, (std::vector<std::string>{"anything nope 2 b"}));
  EXPECT_TRUE(console.rows().empty());

  // Exact lookup skips "anything" and reports.
  EXPECT_EQ(typedmess_lookup(any, S("nope"), 1), nullptr);
  EXPECT_EQ(console.rows(), rows_for({{1, true, nope}}, any));
  console.clear();
  EXPECT_NE(typedmess_lookup(any, S("int"), 1), nullptr);
  EXPECT_TRUE(console.rows().empty());
}

TEST_F(DispatchTest, DirectMethodsAndTypedWrappers) {
  void* x = objects.make(typed_class());
  atom a = along(5);
  // A direct method without a typed wrapper is never called by typed dispatch.
  typedmess(x, S("cant"), 1, &a);
  typedmess(x, S("cant"), 0, nullptr);
  EXPECT_TRUE(g_calls.empty());
  EXPECT_EQ(console.rows(), rows_for({{3, false, "unknown message argument type"},
                                      {1, true, "bad arguments for message \"cant\""},
                                      {1, true, "missing arguments for message \"cant\""}},
                                     x));
  // With a typed wrapper, typed dispatch calls the wrapper.
  typedmess(x, S("wrapped"), 1, &a);
  EXPECT_EQ(g_calls, (std::vector<std::string>{"wrapper 5"}));
  // Direct dispatch calls the method itself with eight words.
  g_calls.clear();
  EXPECT_EQ(object_method(x, S("wrapped"), 3, 4, 0, 0, 0, 0, 0, 9), reinterpret_cast<void*>(7));
  EXPECT_EQ(g_calls, (std::vector<std::string>{"cant 3 4 9"}));
}

TEST_F(DispatchTest, CorruptAndFreedObjectsAreReportedNotTouched) {
  zubclass* c = typed_class();
  // A header that looks right but was never made by the object system.
  object fake{};
  fake.messlist = c->messlist + 1;
  fake.magic = OBJECT_MAGIC;
  void* freed = object_alloc(c);
  ASSERT_NE(freed, nullptr);
  object_free(freed);
  for (void* x : {static_cast<void*>(&fake), freed, static_cast<void*>(nullptr)}) {
    console.clear();
    atom a = along(1);
    EXPECT_EQ(typedmess(x, S("int"), 1, &a), nullptr);
    EXPECT_EQ(getfn(x, S("int")), to_method(&nullfn));
    EXPECT_EQ(egetfn(x, S("int")), to_method(&nullfn));
    EXPECT_EQ(zgetfn(x, S("int")), to_method(&nullfn));
    EXPECT_EQ(object_method(x, S("int"), 1), nullptr);
    EXPECT_EQ(console.rows(),
              (std::vector<ConsoleRow>{{3, nullptr, "typedmess: int: corrupt object"},
                                       {3, nullptr, "getfn (int): corrupt object"},
                                       {3, nullptr, "egetfn (int): corrupt object"},
                                       {3, nullptr, "zgetfn (int): corrupt object"},
                                       {2, nullptr, "method int called on invalid object"}}));
  }
  EXPECT_TRUE(g_calls.empty());
  console.clear();
  EXPECT_EQ(object_method(&fake, nullptr), nullptr);
  EXPECT_EQ(console.texts(), (std::vector<std::string>{"trying to call NULL method"}));
}

TEST_F(DispatchTest, FunctionLookups) {
  void* x = objects.make(typed_class());
  // Present: all three answer the method.
  EXPECT_EQ(getfn(x, S("int")), to_method(&m_int));
  EXPECT_EQ(egetfn(x, S("int")), to_method(&m_int));
  EXPECT_EQ(zgetfn(x, S("int")), to_method(&m_int));
  EXPECT_TRUE(console.rows().empty());
  // Missing: getfn reports once, egetfn is silent, zgetfn answers null.
  EXPECT_EQ(getfn(x, S("nope")), to_method(&nullfn));
  EXPECT_EQ(egetfn(x, S("nope")), to_method(&nullfn));
  EXPECT_EQ(zgetfn(x, S("nope")), nullptr);
  EXPECT_EQ(console.rows(), rows_for({{1, true, "doesn't understand \"nope\""}}, x));

  EXPECT_EQ(object_getmethod(x, S("int")), to_method(&m_int));
  EXPECT_EQ(object_getmethod(x, S("nope")), to_method(&method_false));
  EXPECT_EQ(my_object_getmethod(x, S("nope")), nullptr);
  EXPECT_EQ(object_getmethod(nullptr, S("int")), to_method(&method_false));
  EXPECT_EQ(getml(x, S("pair"))->fn, to_method(&m_pair));
  EXPECT_EQ(getml(x, S("nope")), nullptr);

  // object_mess: the standard entries for "free", invalid objects and (below) missing own
  // methods; the class's entry otherwise.
  EXPECT_EQ(object_mess(x, S("free")), &zub::standard_entries().free);
  EXPECT_EQ(object_mess(nullptr, S("int")), &zub::standard_entries().nonmethod);
  EXPECT_EQ(object_mess(x, S("int"))->fn, to_method(&m_int));
  EXPECT_EQ(object_mess(x, S("nope")), nullptr);
}

TEST_F(DispatchTest, DirectDispatchUsesTheSignaturesShape) {
  void* x = objects.make(typed_class());
  // Typed methods of integer-class parameters get exactly their parameters.
  EXPECT_EQ(object_method(x, S("int"), 6), reinterpret_cast<void*>(60));
  object_method(x, S("sym"), S("hi"));
  object_method(x, S("bang"));
  // Gimme methods get (selector, count, atoms).
  atom a[2] = {along(1), along(2)};
  EXPECT_EQ(object_method(x, S("gimme"), S("sel"), 2, a), reinterpret_cast<void*>(2));
  EXPECT_EQ(g_calls, (std::vector<std::string>{"int 6", "sym hi", "bang", "gimme sel 1 2"}));
  // Nothing answers: 0, silently.
  EXPECT_EQ(object_method(x, S("nope"), 1), nullptr);
  EXPECT_TRUE(console.rows().empty());
}

// The exported variadic form of direct dispatch, which plug-ins call (C++ callers get the
// template of the header, which pads the words with zeros). Declared in a namespace of its own,
// so that the other calls of this file keep reaching the template.
namespace exported {
ZUB_API void* object_method(void* x, symbol* s, ...);
}  // namespace exported
using VariadicMethod = void* (*)(void*, symbol*, ...);

void* m_cant_free(Typed*, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t,
                  intptr_t) {
  g_calls.push_back("cant free");
  return reinterpret_cast<void*>(intptr_t(1));
}

// Direct methods are called at once for the common case (a short message list of the class) and
// through the full path for everything else: both must give the same answers, through both
// forms of the call.
TEST_F(DispatchTest, DirectMethodsThroughEveryPath) {
  const VariadicMethod variadic = &exported::object_method;
  // A class with a long list, answered from its methods table once registered.
  zubclass* hashed = new_class("disp_hashed");
  for (int i = 0; i < CLASS_MESSLIST_HASHED + 4; ++i)
    class_addmethod(hashed, to_method(&m_bang), ("sel" + std::to_string(i)).c_str(), 0);
  class_addmethod(hashed, to_method(&m_cant), "cant", ATYPE_CANT, 0);
  ASSERT_EQ(class_register(S("nobox"), hashed), ERR_NONE);
  // A class whose list grows after its object was made, and which binds "free" to a direct
  // method of its own: "free" still frees the object, and the method is not called.
  zubclass* growing = new_class("disp_growing");
  class_addmethod(growing, to_method(&m_cant_free), "free", ATYPE_CANT, 0);
  ASSERT_EQ(class_register(S("nobox"), growing), ERR_NONE);
  void* late = objects.make(growing);
  for (int i = 0; i < 8; ++i)
    class_addmethod(growing, to_method(&m_bang), ("more" + std::to_string(i)).c_str(), 0);
  class_addmethod(growing, to_method(&m_cant), "cant", ATYPE_CANT, 0);

  for (void* x : {objects.make(typed_class()), objects.make(hashed), late}) {
    SCOPED_TRACE(object_classname(x)->name);
    g_calls.clear();
    EXPECT_EQ(object_method(x, S("cant"), 3, 4, 0, 0, 0, 0, 0, 9), reinterpret_cast<void*>(7));
    EXPECT_EQ(variadic(x, S("cant"), intptr_t(5), intptr_t(6), intptr_t(0), intptr_t(0),
                       intptr_t(0), intptr_t(0), intptr_t(0), intptr_t(8)),
              reinterpret_cast<void*>(11));
    // Nothing answers: 0, silently.
    EXPECT_EQ(object_method(x, S("nope"), 1), nullptr);
    EXPECT_EQ(variadic(x, S("nope"), intptr_t(1), intptr_t(0), intptr_t(0), intptr_t(0),
                       intptr_t(0), intptr_t(0), intptr_t(0), intptr_t(0)),
              nullptr);
    EXPECT_EQ(g_calls, (std::vector<std::string>{"cant 3 4 9", "cant 5 6 8"}));
    EXPECT_TRUE(console.rows().empty());
  }

  g_calls.clear();
  void* doomed = object_alloc(growing);
  ASSERT_NE(doomed, nullptr);
  EXPECT_EQ(object_method(doomed, S("free")), nullptr);
  EXPECT_FALSE(zub::object_valid(doomed));
  EXPECT_TRUE(g_calls.empty());
  // A freed object is reported by either form, and nothing is called.
  EXPECT_EQ(variadic(doomed, S("cant"), intptr_t(1), intptr_t(2), intptr_t(0), intptr_t(0),
                     intptr_t(0), intptr_t(0), intptr_t(0), intptr_t(0)),
            nullptr);
  EXPECT_EQ(variadic(late, nullptr, intptr_t(0), intptr_t(0), intptr_t(0), intptr_t(0), intptr_t(0),
                     intptr_t(0), intptr_t(0), intptr_t(0)),
            nullptr);
  EXPECT_TRUE(g_calls.empty());
  EXPECT_EQ(console.texts(), (std::vector<std::string>{"method cant called on invalid object",
                                                       "trying to call NULL method"}));
}

TEST_F(DispatchTest, GetvalueofDefault) {
  void* x = objects.make(typed_class());
  long ac = 0;
  atom* av = nullptr;
  EXPECT_EQ(object_method(x, S("getvalueof"), &ac, &av), nullptr);
  ASSERT_EQ(ac, 1);
  ASSERT_NE(av, nullptr);
  EXPECT_EQ(av[0].type, ATYPE_SYMBOL);
  EXPECT_STREQ(av[0].value.w_sym->name, "object (disp_typed)");
  sysmem_freeptr(av);

  // The caller's own atom is filled in place; the protocol call answers the same.
  atom mine;
  atom* mine_ptr = &mine;
  long one = 1;
  EXPECT_EQ(object_getvalueof(x, &one, &mine_ptr), ERR_NONE);
  EXPECT_EQ(mine_ptr, &mine);
  EXPECT_STREQ(mine.value.w_sym->name, "object (disp_typed)");

  EXPECT_EQ(object_getvalueof(x, nullptr, &mine_ptr), ERR_INVALID_PTR);
  EXPECT_EQ(object_setvalueof(x, 0, &mine), ERR_INVALID_PTR);
  EXPECT_EQ(object_getvalueof_default(x, &one, nullptr), ERR_INVALID_PTR);
}

TEST_F(DispatchTest, DecoratorDelegation) {
  auto* front = static_cast<Typed*>(objects.make(decorated_class()));
  auto* back = static_cast<Typed*>(objects.make(typed_class()));
  front->target = back;
  // What the front does not answer goes to its delegate, with the same words.
  EXPECT_EQ(object_method(front, S("int"), 3), reinterpret_cast<void*>(30));
  // What it answers itself stays with it.
  object_method(front, S("bang"));
  EXPECT_EQ(g_calls, (std::vector<std::string>{"decorator int", "int 3", "bang"}));

  EXPECT_EQ(object_method_direct_getmethod(front, S("int")), to_method(&m_int));
  EXPECT_EQ(object_method_direct_getobject(front, S("int")), back);
  EXPECT_EQ(object_method_direct_getobject(front, S("bang")), front);
  EXPECT_EQ(object_method_direct_getobject(back, S("int")), back);

  // A delegate of null ends the call with 0; so does a cycle of delegates.
  front->target = nullptr;
  EXPECT_EQ(object_method(front, S("int"), 3), nullptr);
  EXPECT_EQ(object_method_direct_getmethod(front, S("int")), to_method(&nullfn));
  auto* other = static_cast<Typed*>(objects.make(decorated_class()));
  front->target = other;
  other->target = front;
  g_calls.clear();
  EXPECT_EQ(object_method(front, S("int"), 3), nullptr);
  EXPECT_GT(g_calls.size(), 2u);
  EXPECT_TRUE(console.rows().empty());
}

TEST_F(DispatchTest, DirectGetmethodRefusals) {
  void* x = objects.make(typed_class());
  EXPECT_EQ(object_method_direct_getmethod(x, S("int")), to_method(&m_int));
  EXPECT_EQ(object_method_direct_getmethod(x, S("getvalueof")), to_method(&nullfn));
  EXPECT_EQ(object_method_direct_getmethod(x, nullptr), to_method(&nullfn));
  EXPECT_EQ(object_method_direct_getmethod(nullptr, S("int")), to_method(&nullfn));
  EXPECT_EQ(console.texts(),
            (std::vector<std::string>{
                "not allowed to get getvalueof method getvalueof with object_method_get",
                "trying to call NULL method", "method int called on invalid object"}));
}

TEST_F(DispatchTest, TypedCallsThroughResultAtoms) {
  void* x = objects.make(typed_class());
  atom rv = along(99);
  atom a[3] = {along(1), along(2), along(3)};
  // Gimme-back methods answer through the atom.
  EXPECT_EQ(object_method_typed(x, S("back"), 3, a, &rv), 7);
  EXPECT_EQ(rv.type, ATYPE_LONG);
  EXPECT_EQ(rv.value.w_long, 300);
  // Without a result atom they are not called.
  EXPECT_EQ(object_method_typed(x, S("back"), 3, a, nullptr), ERR_GENERIC);
  // Typed methods: called, 0, the result atom cleared.
  rv = along(99);
  EXPECT_EQ(object_method_typed(x, S("pair"), 2, a, &rv), ERR_NONE);
  EXPECT_EQ(rv.type, ATYPE_NOTHING);
  // Direct methods are not callable this way; unknown selectors answer -1 after the report.
  EXPECT_EQ(object_method_typed(x, S("cant"), 0, nullptr, nullptr), ERR_GENERIC);
  EXPECT_EQ(object_method_typed(x, S("nope"), 0, nullptr, nullptr), ERR_GENERIC);
  // A null selector takes the first symbol atom, else "list".
  atom msg[2] = {asym("int"), along(8)};
  EXPECT_EQ(object_method_typed(x, nullptr, 2, msg, nullptr), ERR_NONE);
  EXPECT_EQ(object_method_typed(x, nullptr, 1, a, nullptr), ERR_GENERIC);
  EXPECT_EQ(object_method_typed(nullptr, S("int"), 1, a, nullptr), ERR_GENERIC);
  EXPECT_EQ(g_calls, (std::vector<std::string>{"back back 1 2 3", "pair 1 2", "int 8"}));
  EXPECT_EQ(console.texts(),
            (std::vector<std::string>{"doesn't understand \"nope\"", "doesn't understand \"list\"",
                                      "method int called on invalid object"}));
}

// Registered-object selectors: "obj:<name space>:<name>" names a registered object.
TEST_F(DispatchTest, RegisteredObjectSelectors) {
  void* x = objects.make(typed_class());
  void* any = objects.make(any_class());
  // While nothing is registered there the selector does not split: it is just not understood.
  typedmess(x, S("obj:things:alpha"), 0, nullptr);
  EXPECT_EQ(console.texts(), (std::vector<std::string>{"doesn't understand \"obj:things:alpha\""}));

  void* target = objects.make(regtarget_class());
  ASSERT_EQ(object_register(S("things"), S("alpha"), target), target);
  console.clear();
  // The receiver's method named after the registered object's class gets the name.
  typedmess(x, S("obj:things:alpha"), 0, nullptr);
  // A receiver without such a method hands the selector to "anything" (after the class-name
  // lookup reported nothing, since "anything" answered it).
  typedmess(any, S("obj:things:alpha"), 0, nullptr);
  EXPECT_EQ(g_calls,
            (std::vector<std::string>{"disp_regtarget alpha", "anything obj:things:alpha"}));
  EXPECT_TRUE(console.rows().empty());
  // Exact lookup does not resolve them.
  EXPECT_EQ(typedmess_lookup(x, S("obj:things:alpha"), 1), nullptr);
  EXPECT_EQ(object_unregister(target), ERR_NONE);
}

TEST_F(DispatchTest, PerObjectMethods) {
  zubclass* c = new_class("disp_perobject");
  class_addmethod(c, to_method(&m_bang), "bang", 0);
  ASSERT_EQ(class_register(S("nobox"), c), ERR_NONE);
  void* x = objects.make(c);
  void* y = objects.make(c);
  ASSERT_EQ(object_addmethod(x, to_method(&m_int), "own", ATYPE_LONG, 0), ERR_NONE);
  ASSERT_TRUE(c->flags & CLASSFLAG_OBJECTMETHODS);
  atom a = along(2);
  typedmess(x, S("own"), 1, &a);
  EXPECT_EQ(object_method(x, S("own"), 3), reinterpret_cast<void*>(30));
  // The other instance does not have it: typed dispatch reports, direct dispatch answers 0
  // without trying the fallbacks.
  EXPECT_EQ(typedmess(y, S("own"), 1, &a), nullptr);
  EXPECT_EQ(object_mess(y, S("own")), &zub::standard_entries().nonmethod);
  EXPECT_EQ(object_method(y, S("own"), 3), nullptr);
  long ac = 0;
  atom* av = nullptr;
  EXPECT_EQ(object_method(y, S("getvalueof"), &ac, &av), nullptr);
  EXPECT_EQ(av, nullptr);
  EXPECT_EQ(g_calls, (std::vector<std::string>{"int 2", "int 3"}));
  EXPECT_EQ(console.rows(), rows_for({{1, true, "doesn't understand \"own\""}}, y));
}

// The new-object receiver: its creators take no object and their result becomes the newest
// object.
void* g_dispatch_made = reinterpret_cast<void*>(intptr_t(0x5150));
void* c_typed(long n) {
  g_calls.push_back("creator " + std::to_string(n));
  return g_dispatch_made;
}
void* c_gimme(symbol* s, long argc, atom* argv) {
  g_calls.push_back("gimme creator " + dispatch_name_of(s) + dispatch_atoms_text(argc, argv));
  return g_dispatch_made;
}

TEST_F(DispatchTest, NewObjectReceiver) {
  zubclass* c = new_class("disp_receiver", sizeof(object));
  class_addmethod(c, to_method(&c_typed), "mk", ATYPE_LONG, 0);
  class_addmethod(c, to_method(&c_gimme), "mkg", ATYPE_GIMME, 0);
  ASSERT_EQ(class_register(S("nobox"), c), ERR_NONE);
  // A static receiver, as the application keeps it: it must be made known to the registry.
  static object receiver;
  receiver.messlist = c->messlist + 1;
  receiver.magic = OBJECT_MAGIC;
  zub::newobj_receiver_set(&receiver);
  ASSERT_EQ(zub::newobj_receiver(), &receiver);

  g_zub_newest = nullptr;
  atom a = along(4);
  EXPECT_EQ(typedmess(&receiver, S("mk"), 1, &a), g_dispatch_made);
  EXPECT_EQ(g_zub_newest, g_dispatch_made);
  g_zub_newest = nullptr;
  EXPECT_EQ(typedmess(&receiver, S("mkg"), 1, &a), g_dispatch_made);
  EXPECT_EQ(g_zub_newest, g_dispatch_made);
  g_zub_newest = nullptr;
  EXPECT_EQ(object_method_typed(&receiver, S("mkg"), 1, &a, nullptr), ERR_NONE);
  EXPECT_EQ(g_zub_newest, g_dispatch_made);
  EXPECT_EQ(g_calls,
            (std::vector<std::string>{"creator 4", "gimme creator mkg 4", "gimme creator mkg 4"}));

  // Once it is no longer the receiver it is no longer a live object either.
  zub::newobj_receiver_set(nullptr);
  console.clear();
  EXPECT_EQ(typedmess(&receiver, S("mk"), 1, &a), nullptr);
  EXPECT_EQ(console.texts(), (std::vector<std::string>{"typedmess: mk: corrupt object"}));
  g_zub_newest = nullptr;
}

// Attributes reached by messages. The attribute objects are stand-ins of the later attribute
// classes: they answer "getname", "getmethod", "usercanget", "usercanset", "getflags" and
// "setflags" as direct methods.
struct FakeAttr {
  object ob;
  symbol* name;
  long usercanget;
  long usercanset;
  long flags;
};

struct DispatchOwner {
  object ob;
  long foo;
};

long attr_get(DispatchOwner* x, FakeAttr*, long* ac, atom** av) {
  if (!*ac || !*av) {
    *av = static_cast<atom*>(sysmem_newptr(sizeof(atom)));
    if (!*av) return ERR_OUT_OF_MEMORY;
  }
  *ac = 1;
  atom_setlong(*av, int32_t(x->foo));
  return ERR_NONE;
}
long attr_set(DispatchOwner* x, FakeAttr* a, long ac, atom* av) {
  if (!ac || !av) return ERR_INVALID_PTR;
  g_calls.push_back("set " + dispatch_name_of(a->name) + dispatch_atoms_text(ac, av));
  x->foo = atom_getlong(av);
  return ERR_NONE;
}

symbol* fa_getname(FakeAttr* a) {
  return a->name;
}
method fa_getmethod(FakeAttr*, symbol* which) {
  if (which == S("get")) return to_method(&attr_get);
  if (which == S("set")) return to_method(&attr_set);
  return nullptr;
}
long fa_usercanget(FakeAttr* a) {
  return a->usercanget;
}
long fa_usercanset(FakeAttr* a) {
  return a->usercanset;
}
long fa_getflags(FakeAttr* a) {
  return a->flags;
}
void fa_setflags(FakeAttr* a, long flags) {
  a->flags = flags;
}

zubclass* fake_attr_class() {
  static zubclass* c = [] {
    zubclass* k = new_class("disp_fakeattr", sizeof(FakeAttr));
    class_addmethod(k, zub::direct_method<&fa_getname>(), "getname", ATYPE_CANT, 0);
    class_addmethod(k, zub::direct_method<&fa_getmethod>(), "getmethod", ATYPE_CANT, 0);
    class_addmethod(k, zub::direct_method<&fa_usercanget>(), "usercanget", ATYPE_CANT, 0);
    class_addmethod(k, zub::direct_method<&fa_usercanset>(), "usercanset", ATYPE_CANT, 0);
    class_addmethod(k, zub::direct_method<&fa_getflags>(), "getflags", ATYPE_CANT, 0);
    class_addmethod(k, zub::direct_method<&fa_setflags>(), "setflags", ATYPE_CANT, 0);
    EXPECT_EQ(class_register(S("nobox"), k), ERR_NONE);
    return k;
  }();
  return c;
}

FakeAttr* new_attr(const char* name, long canget, long canset) {
  auto* a = static_cast<FakeAttr*>(object_alloc(fake_attr_class()));
  a->name = S(name);
  a->usercanget = canget;
  a->usercanset = canset;
  return a;
}

void* o_dumpout(DispatchOwner*, symbol* name, long ac, atom* av) {
  g_calls.push_back("dumpout " + dispatch_name_of(name) + dispatch_atoms_text(ac, av));
  return nullptr;
}

// "disp_owner" has the attributes "foo" (the user may read and write it) and "hidden" (the user
// may do neither) and a dump outlet; "disp_owner_any" has the same and "anything".
zubclass* dispatch_owner_class(bool with_anything) {
  auto make = [](const char* name, bool any) {
    zubclass* k = new_class(name, sizeof(DispatchOwner));
    class_addmethod(k, zub::direct_method<&o_dumpout>(), "dumpout", ATYPE_CANT, 0);
    if (any) class_addmethod(k, to_method(&m_anything), "anything", ATYPE_GIMME, 0);
    EXPECT_EQ(class_addattr(k, new_attr("foo", 1, 1)), ERR_NONE);
    EXPECT_EQ(class_addattr(k, new_attr("hidden", 0, 0)), ERR_NONE);
    EXPECT_EQ(class_register(S("nobox"), k), ERR_NONE);
    return k;
  };
  static zubclass* plain = make("disp_owner", false);
  static zubclass* any = make("disp_owner_any", true);
  return with_anything ? any : plain;
}

TEST_F(DispatchTest, AttributeMessages) {
  auto* x = static_cast<DispatchOwner*>(objects.make(dispatch_owner_class(false)));
  auto* y = static_cast<DispatchOwner*>(objects.make(dispatch_owner_class(true)));
  x->foo = 5;
  // "get" + name dumps the value; the name alone sets it.
  typedmess(x, S("getfoo"), 0, nullptr);
  atom seven = along(7);
  typedmess(x, S("foo"), 1, &seven);
  EXPECT_EQ(x->foo, 7);
  auto* foo = static_cast<FakeAttr*>(object_attr_get(x, S("foo")));
  ASSERT_NE(foo, nullptr);
  EXPECT_TRUE(foo->flags & 0x20000000) << "a write marks the attribute changed";
  // An attribute the user may not reach goes on as an unknown message: to "anything" when there
  // is one (even in exact lookup), else reported.
  typedmess(y, S("gethidden"), 0, nullptr);
  typedmess(y, S("hidden"), 1, &seven);
  EXPECT_NE(typedmess_lookup(y, S("gethidden"), 1), nullptr);
  EXPECT_EQ(typedmess(x, S("gethidden"), 0, nullptr), nullptr);
  EXPECT_EQ(g_calls, (std::vector<std::string>{"dumpout foo 5", "set foo 7", "anything gethidden",
                                               "anything hidden 7"}));
  EXPECT_EQ(console.rows(), rows_for({{1, true, "doesn't understand \"gethidden\""}}, x));
}

// Cleaning reaches both kinds of attribute at once: the kernel's own (an own attribute here)
// in their record, and those that answer "getflags" and "setflags" by message through those
// messages; a class attribute hidden by no own one is cleaned too.
TEST_F(DispatchTest, CleaningClearsTheMarkOfEveryKindOfAttribute) {
  auto* x = static_cast<DispatchOwner*>(objects.make(dispatch_owner_class(false)));
  void* own = attribute_new("mine", S("long"), 0, nullptr, nullptr);
  ASSERT_EQ(object_addattr(x, own), ERR_NONE);
  atom v = along(3);
  ASSERT_EQ(object_attr_setvalueof(x, S("foo"), 1, &v), ERR_NONE);
  ASSERT_EQ(object_attr_setvalueof(x, S("mine"), 1, &v), ERR_NONE);
  auto* foo = static_cast<FakeAttr*>(object_attr_get(x, S("foo")));
  auto* hidden = static_cast<FakeAttr*>(object_attr_get(x, S("hidden")));
  ASSERT_NE(foo, nullptr);
  ASSERT_NE(hidden, nullptr);
  hidden->flags |= ATTRFLAG_DIRTY;
  EXPECT_TRUE(foo->flags & ATTRFLAG_DIRTY);
  EXPECT_TRUE(attr_getflags(static_cast<_attr*>(own)) & ATTRFLAG_DIRTY);
  object_attr_cleanall(x);
  EXPECT_FALSE(foo->flags & ATTRFLAG_DIRTY);
  EXPECT_FALSE(hidden->flags & ATTRFLAG_DIRTY);
  EXPECT_FALSE(attr_getflags(static_cast<_attr*>(own)) & ATTRFLAG_DIRTY);
  EXPECT_EQ(object_attr_getlong(x, S("mine")), 3);
  EXPECT_EQ(x->foo, 3);
}

// Attributes found by name through the class's index answer as its table does, for names it
// has and names it lacks, and an attribute added to a registered class after look-ups (a new
// name, or a new record under a name already held) is found at once.
TEST_F(DispatchTest, ClassAttributeLookupFollowsTheClassTable) {
  zubclass* k = new_class("disp_indexed", sizeof(DispatchOwner));
  std::vector<std::string> names;
  for (int i = 0; i < 40; ++i) names.push_back("ix" + std::to_string(i));
  for (const std::string& n : names)
    ASSERT_EQ(class_addattr(k, attribute_new(n.c_str(), S("long"), 0, nullptr, nullptr)), ERR_NONE);
  ASSERT_EQ(class_register(S("nobox"), k), ERR_NONE);
  void* x = objects.make(k);
  for (const std::string& n : names) {
    void* a = class_attr_get(k, S(n.c_str()));
    ASSERT_NE(a, nullptr) << n;
    EXPECT_EQ(zub::class_attr_find(k, S(n.c_str())), a) << n;
    EXPECT_EQ(object_attr_get(x, S(n.c_str())), a) << n;
  }
  for (const char* missing : {"ix40", "disp_indexed", "foo", ""})
    EXPECT_EQ(zub::class_attr_find(k, S(missing)), nullptr) << missing;
  EXPECT_EQ(zub::class_attr_find(k, nullptr), nullptr);
  EXPECT_EQ(zub::class_attr_find(nullptr, S("ix0")), nullptr);
  EXPECT_EQ(object_attr_get(x, nullptr), nullptr);
  atom one = along(1);
  EXPECT_EQ(object_attr_setvalueof(x, nullptr, 1, &one), ERR_GENERIC);

  void* later = attribute_new("ix40", S("long"), 0, nullptr, nullptr);
  ASSERT_EQ(class_addattr(k, later), ERR_NONE);
  EXPECT_EQ(zub::class_attr_find(k, S("ix40")), later);
  EXPECT_EQ(object_attr_get(x, S("ix40")), later);
  void* again = attribute_new("ix3", S("long"), 0, nullptr, nullptr);
  ASSERT_EQ(class_addattr(k, again), ERR_NONE);
  EXPECT_EQ(zub::class_attr_find(k, S("ix3")), class_attr_get(k, S("ix3")));
  EXPECT_EQ(object_attr_get(x, S("ix3")), class_attr_get(k, S("ix3")));
  atom v = along(9);
  ASSERT_EQ(object_attr_setvalueof(x, S("ix40"), 1, &v), ERR_NONE);
  EXPECT_EQ(object_attr_getlong(x, S("ix40")), 9);
}

std::vector<std::string> g_dispatch_notes;
void* note_notify(object*, symbol*, symbol* msg, void*, void* data) {
  std::string what = "-";
  if (data && zub::object_valid(data) && object_classname(data) == S("disp_fakeattr"))
    what = dispatch_name_of(static_cast<FakeAttr*>(data)->name);
  g_dispatch_notes.push_back(dispatch_name_of(msg) + " " + what);
  return nullptr;
}
// A client that records what the objects it is attached to tell it.
zubclass* dispatch_listener_class() {
  return zub::test::notify_client_class<&note_notify>("disp_listener");
}

TEST_F(DispatchTest, AttributeValuesByName) {
  auto* x = static_cast<DispatchOwner*>(objects.make(dispatch_owner_class(false)));
  x->foo = 12;
  long ac = 0;
  atom* av = nullptr;
  ASSERT_EQ(object_attr_getvalueof(x, S("foo"), &ac, &av), ERR_NONE);
  ASSERT_EQ(ac, 1);
  EXPECT_EQ(av[0].value.w_long, 12);
  sysmem_freeptr(av);
  atom v = along(-3);
  EXPECT_EQ(object_attr_setvalueof(x, S("foo"), 1, &v), ERR_NONE);
  EXPECT_EQ(x->foo, -3);
  EXPECT_EQ(object_attr_getvalueof(x, S("nosuchattr"), &ac, &av), ERR_GENERIC);
  EXPECT_EQ(object_attr_setvalueof(x, S("nosuchattr"), 1, &v), ERR_GENERIC);
  EXPECT_EQ(object_attr_getvalueof(x, S("foo"), nullptr, &av), ERR_INVALID_PTR);
  EXPECT_EQ(object_attr_usercanget(x, S("foo")), 1);
  EXPECT_EQ(object_attr_usercanset(x, S("hidden")), 0);
  EXPECT_EQ(object_attr_usercanget(x, S("nosuchattr")), 0);

  // Direct dispatch reaches the accessors by the same names.
  atom w = along(40);
  object_method(x, S("foo"), 1, &w);
  EXPECT_EQ(x->foo, 40);
  ac = 0;
  av = nullptr;
  object_method(x, S("getfoo"), &ac, &av);
  ASSERT_EQ(ac, 1);
  EXPECT_EQ(av[0].value.w_long, 40);
  sysmem_freeptr(av);

  // Writes notify "attr_modified" with the attribute; the value protocol notifies "setvalueof".
  void* listener = objects.make(dispatch_listener_class());
  ASSERT_EQ(object_attach_byptr_register(listener, x, S("nobox")), ERR_NONE);
  g_dispatch_notes.clear();
  object_attr_setvalueof(x, S("foo"), 1, &v);
  object_method(x, S("foo"), 1, &w);
  ac = 0;
  av = nullptr;
  object_attr_getvalueof(x, S("foo"), &ac, &av);
  sysmem_freeptr(av);
  object_setvalueof(x, 1, &v);
  object_detach_byptr(listener, x);
  object_unregister(x);
  EXPECT_EQ(g_dispatch_notes,
            (std::vector<std::string>{"attr_modified foo", "attr_modified foo", "setvalueof -"}));
  g_calls.erase(g_calls.begin() + 2, g_calls.begin() + 4);

  // Attribute names: the class's, then the object's own ones that the class does not have.
  ASSERT_EQ(object_addattr(x, new_attr("mine", 1, 1)), ERR_NONE);
  long n = 0;
  symbol** names = nullptr;
  ASSERT_EQ(object_attr_getnames(x, &n, &names), ERR_NONE);
  std::vector<std::string> got;
  for (long i = 0; i < n; ++i) got.push_back(names[i]->name);
  sysmem_freeptr(names);
  std::sort(got.begin(), got.end() - 1);
  EXPECT_EQ(got, (std::vector<std::string>{"foo", "hidden", "mine"}));
  // An own attribute is reachable by message too.
  atom m = along(1);
  typedmess(x, S("mine"), 1, &m);
  EXPECT_EQ(g_calls, (std::vector<std::string>{"set foo -3", "set foo 40", "set mine 1"}));
}

// "disp_targeted" keeps the value of its attribute "foo" in another object, the one its
// "attr_gettarget" answers.
DispatchOwner* g_target = nullptr;
void* owner_target(DispatchOwner*, symbol*) {
  return g_target;
}
zubclass* targeted_class() {
  static zubclass* c = [] {
    zubclass* k = new_class("disp_targeted", sizeof(DispatchOwner));
    class_addmethod(k, zub::direct_method<&owner_target>(), "attr_gettarget", ATYPE_CANT, 0);
    EXPECT_EQ(class_addattr(k, new_attr("foo", 1, 1)), ERR_NONE);
    EXPECT_EQ(class_register(S("nobox"), k), ERR_NONE);
    return k;
  }();
  return c;
}
void* g_boxed = nullptr;
object* boxed_hook(object*) {
  return static_cast<object*>(g_boxed);
}

// A value by name is written to where the attribute keeps it: the object a box holds when the
// box lacks the name, the target its class names, and the object itself otherwise. The object
// named hears of the change, and so does a target other than the object the attribute is of.
TEST_F(DispatchTest, AttributeValuesByNameReachWhereTheyAreKept) {
  zubclass* boxclass = new_class("newobj", sizeof(DispatchOwner));
  auto* held = static_cast<DispatchOwner*>(objects.make(dispatch_owner_class(false)));
  auto* box = static_cast<DispatchOwner*>(objects.make(boxclass));
  auto* targeted = static_cast<DispatchOwner*>(objects.make(targeted_class()));
  auto* target = static_cast<DispatchOwner*>(objects.make(dispatch_owner_class(false)));
  auto* plain = static_cast<DispatchOwner*>(objects.make(dispatch_owner_class(false)));
  g_boxed = held;
  g_target = target;
  zub::test::HookGuard hook(zub::patcher_services().jbox_get_object, &boxed_hook);
  struct Case {
    const char* what;
    DispatchOwner* named;
    DispatchOwner* kept;                     // the object whose "foo" is written
    std::vector<std::string> notes;  // what the listener of `named` and `kept` hears
  } cases[] = {
      {"a box passes the name on", box, held, {"attr_modified foo"}},
      {"a class's target keeps the value", targeted, target,
       {"attr_modified foo", "attr_modified foo"}},
      {"an object keeps its own", plain, plain, {"attr_modified foo"}},
  };
  void* listener = objects.make(dispatch_listener_class());
  long n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(object_attach_byptr_register(listener, c.named, S("nobox")), ERR_NONE);
    if (c.kept != c.named) {
      ASSERT_EQ(object_attach_byptr_register(listener, c.kept, S("nobox")), ERR_NONE);
    }
    g_dispatch_notes.clear();
    atom v = along(++n * 10);
    EXPECT_EQ(object_attr_setvalueof(c.named, S("foo"), 1, &v), ERR_NONE);
    EXPECT_EQ(c.kept->foo, n * 10);
    EXPECT_EQ(g_dispatch_notes, c.notes);
    long ac = 0;
    atom* av = nullptr;
    ASSERT_EQ(object_attr_getvalueof(c.named, S("foo"), &ac, &av), ERR_NONE);
    ASSERT_EQ(ac, 1);
    EXPECT_EQ(av[0].value.w_long, n * 10);
    sysmem_freeptr(av);
    object_detach_byptr(listener, c.named);
    object_unregister(c.named);
    if (c.kept != c.named) {
      object_detach_byptr(listener, c.kept);
      object_unregister(c.kept);
    }
  }
  EXPECT_EQ(box->foo, 0);
  EXPECT_EQ(targeted->foo, 0);
}

// A copy of a class's message list whose entry 0 carries another marker: legacy lists carry none,
// the matrix library's objects carry "KYV!".
std::vector<messlist> list_with_marker(zubclass* c, uint32_t marker) {
  std::vector<messlist> list(c->messlist, c->messlist + c->messlist_count);
  std::memcpy(list[0].types, &marker, sizeof marker);
  return list;
}

void* g_inner = nullptr;
object* inner_hook(object*) {
  return static_cast<object*>(g_inner);
}

TEST_F(DispatchTest, LegacyObjects) {
  zubclass* c = new_class("disp_legacy");
  class_addmethod(c, to_method(&m_cant), "cant", ATYPE_CANT, 0);
  // The objects point into these local lists: they are freed before the lists go.
  std::vector<messlist> list = list_with_marker(c, 0);
  auto* x = static_cast<object*>(object_alloc(c));
  x->messlist = &list[1];
  EXPECT_EQ(object_method(x, S("cant"), 1, 2), reinterpret_cast<void*>(3));
  EXPECT_EQ(object_method(x, S("nope"), 1), nullptr);
  EXPECT_EQ(object_getmethod(x, S("cant")), to_method(&m_cant));
  EXPECT_EQ(object_getmethod(x, S("free")), to_method(&freeobject));
  EXPECT_EQ(g_calls, (std::vector<std::string>{"cant 1 2 0"}));

  // An object box that does not answer passes the call to the object it holds.
  zubclass* boxclass = new_class("newobj");
  std::vector<messlist> boxlist = list_with_marker(boxclass, 0);
  auto* box = static_cast<object*>(object_alloc(boxclass));
  box->messlist = &boxlist[1];
  g_inner = objects.make(typed_class());
  zub::PatcherServices& ps = zub::patcher_services();
  auto saved = ps.jbox_get_object;
  ps.jbox_get_object = inner_hook;
  EXPECT_EQ(object_method(box, S("int"), 5), reinterpret_cast<void*>(50));
  g_inner = box;  // a box that holds itself is not asked twice
  EXPECT_EQ(object_method(box, S("int"), 5), nullptr);
  ps.jbox_get_object = saved;
  EXPECT_EQ(g_calls, (std::vector<std::string>{"cant 1 2 0", "int 5"}));

  // "free" frees a legacy object.
  void* y = object_alloc(c);
  static_cast<object*>(y)->messlist = &list[1];
  EXPECT_EQ(object_method(y, S("free")), nullptr);
  EXPECT_FALSE(zub::object_valid(y));
  EXPECT_EQ(object_free(x), ERR_NONE);
  EXPECT_EQ(object_free(box), ERR_NONE);
}

// The matrix library: an object bound to "kyvern" whose class answers the twelve entry points.
void* kyv_method(void* x, symbol* s, intptr_t a1, intptr_t a2, intptr_t, intptr_t, intptr_t,
                 intptr_t, intptr_t, intptr_t a8) {
  g_calls.push_back("kyv " + dispatch_name_of(s) + " " + std::to_string(a1) + " " + std::to_string(a2) +
                    " " + std::to_string(a8));
  return x;
}
void* kyv_getmethod(void*, symbol*) {
  return reinterpret_cast<void*>(&kyv_method);
}
void* kyv_other(void*) {
  return nullptr;
}

bool matrix_library_scenario() {
  zubclass* c = new_class("disp_kyvobject");
  class_addmethod(c, to_method(&m_cant), "cant", ATYPE_CANT, 0);
  std::vector<messlist> list = list_with_marker(c, MESSLIST_MARKER_KYV);
  auto* x = static_cast<object*>(object_alloc(c));
  x->messlist = &list[1];
  // Without the library its objects are served like legacy objects.
  bool ok = object_method(x, S("cant"), 1, 2) == reinterpret_cast<void*>(3);

  zubclass* lib = new_class("disp_kyvlib");
  const char* names[] = {"exp_kyv_object_method",
                         "exp_kyv_object_getmethod",
                         "exp_kyv_object_findregistered",
                         "exp_zub_kyv_obex_kyvob_get",
                         "exp_zub_kyv_method_is_attr",
                         "exp_zub_kyv_method_is_undocumented",
                         "exp_zub_kyv_method_is_groupreference",
                         "exp_zub_kyv_obex_attrlist_get",
                         "exp_kyv_mop_ioproc_tosym",
                         "exp_zub_kyv_classex_get",
                         "exp_zub_defer_method",
                         "exp_zub_kyv_usurp_method"};
  for (const char* n : names) {
    method fn = to_method(&kyv_other);
    if (std::strcmp(n, "exp_kyv_object_method") == 0) fn = to_method(&kyv_method);
    if (std::strcmp(n, "exp_kyv_object_getmethod") == 0) fn = to_method(&kyv_getmethod);
    class_addmethod(lib, fn, n, ATYPE_CANT, 0);
  }
  S("kyvern")->thing = object_alloc(lib);
  // With it, direct calls and method lookups go to its entry points.
  ok = ok && object_method(x, S("foo"), 4, 5, 0, 0, 0, 0, 0, 6) == x;
  ok = ok && object_getmethod(x, S("foo")) == to_method(&kyv_method);
  ok = ok && g_calls == std::vector<std::string>{"cant 1 2 0", "kyv foo 4 5 6"};
  object_free(x);
  return ok;
}

TEST(DispatchIsolated, MatrixLibraryObjects) {
  // Binding the library is for the life of the process: the scenario runs in a child.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(std::exit(matrix_library_scenario() ? 0 : 1), ::testing::ExitedWithCode(0), "");
}

}  // namespace
