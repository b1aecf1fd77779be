/*
 * Builds boxes from message text, drives them and records their output as strings that tests can
 * compare. Text is parsed into atoms, send picks a selector from the first atom and dispatches the
 * message, and sinks wired up by listen append what they receive to one process-wide list. SetUp
 * has to run first, because it builds the classes once and empties the list and the console.
 * Objects that pass through make, keep or listen are held until TearDown frees them.
 */
#include "tests/objects/objects_fixture.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "kernel/runtime/atom.h"
#include "kernel/runtime/atomtext.h"
#include "kernel/runtime/callunit.h"
#include "kernel/runtime/class.h"
#include "kernel/runtime/dispatch.h"
#include "kernel/runtime/inlet.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/outlet.h"
#include "kernel/runtime/symbol.h"
#include "objects/binop.h"
#include "objects/internals.h"
#include "tests/support/atoms.h"

namespace zub::test {

void init_objects() {
  // SetUp calls this for every test, yet the classes must be built a single time per process.
  static std::once_flag once;
  std::call_once(once, [] {
    obj2_init();
    internals_initclass();
  });
}

std::vector<atom> parse(const std::string& text) {
  // Leaves room for one atom per character plus one, so even empty text has a buffer; the vector
  // is then cut to the count the parser reports.
  std::vector<atom> out(text.size() + 1);
  int16_t n = 0;
  text_toatoms(text.c_str(), &n, out.data());
  out.resize(size_t(n));
  return out;
}

namespace {

// Guards appends by sinks on several threads. heard() hands out the list without the lock, so read
// or clear it only while nothing is sending.
std::mutex g_heard_lock;

// The object header comes first so that a pointer to the sink is also a pointer to its object. The
// name is borrowed, not copied, and must outlive the sink.
struct test_sink {
  object ob;
  const char* name;
};

void record(test_sink* x, symbol* s, long argc, const atom* argv) {
  std::lock_guard<std::mutex> g(g_heard_lock);
  heard().push_back(std::string(x->name).append(": ").append(message_text(s, argc, argv)));
}

void* sink_bang(test_sink* x) {
  record(x, gensym("bang"), 0, nullptr);
  return nullptr;
}

void* sink_int(test_sink* x, long n) {
  // The value is narrowed to 32 bits before it is recorded.
  atom a = long_atom(int32_t(n));
  record(x, gensym("int"), 1, &a);
  return nullptr;
}

void* sink_float(test_sink* x, double f) {
  atom a = float_atom(f);
  record(x, gensym("float"), 1, &a);
  return nullptr;
}

void* sink_anything(test_sink* x, symbol* s, long argc, atom* argv) {
  record(x, s, argc, argv);
  return nullptr;
}

zubclass* sink_class() {
  static zubclass* c = [] {
    zubclass* k = class_new("test_sink", nullptr, nullptr, long(sizeof(test_sink)), nullptr, 0);
    class_addmethod(k, to_method(&sink_bang), "bang", 0);
    class_addmethod(k, to_method(&sink_int), "int", ATYPE_LONG, 0);
    class_addmethod(k, to_method(&sink_float), "float", ATYPE_FLOAT, 0);
    // One handler serves both entries because it records the selector it was called with.
    class_addmethod(k, to_method(&sink_anything), "list", ATYPE_GIMME, 0);
    class_addmethod(k, to_method(&sink_anything), "anything", ATYPE_GIMME, 0);
    // Registered under nobox, apart from the box name that make uses for its lookups.
    class_register(gensym("nobox"), k);
    return k;
  }();
  return c;
}

zubclass* box_class() {
  static zubclass* c = [] {
    zubclass* k = class_new("test_box", nullptr, nullptr, long(sizeof(object)), nullptr, 0);
    class_register(gensym("nobox"), k);
    return k;
  }();
  return c;
}

// An atom as a sink records it: numbers and symbols bare, objects as "<object>".
std::string atom_text(const atom& a) {
  // Objects get a fixed text, so expected strings do not depend on an address.
  if (a.type == ATYPE_OBJECT) return "<object>";
  std::string d = describe(a);
  const bool bare = a.type == ATYPE_LONG || a.type == ATYPE_FLOAT || a.type == ATYPE_SYMBOL;
  // For these three types describe puts two characters in front of the value, which are dropped
  // here.
  return bare ? d.substr(2) : d;
}

}  // namespace

std::vector<std::string>& heard() {
  static std::vector<std::string> h;
  return h;
}

std::string message_text(symbol* s, long argc, const atom* argv) {
  // A null selector adds nothing, but each atom still brings its leading space, so atoms 1 and 2
  // give " 1 2".
  std::string out = s ? s->name : "";
  for (long i = 0; i < argc; ++i) out.append(" ").append(atom_text(argv[i]));
  return out;
}

object* sink(const char* name) {
  auto* x = static_cast<test_sink*>(object_alloc(sink_class()));
  x->name = name;
  return &x->ob;
}

std::string console_name(object* obj) {
  if (!obj) return "";
  static symbol* const postname = gensym("postname");
  // The method is looked up before it is called; a missing method or an empty answer falls back to
  // the class name.
  if (zgetfn(obj, postname)) {
    auto* s = static_cast<symbol*>(object_method(obj, postname));
    if (s && s->name[0]) return s->name;
  }
  return object_classname(obj)->name;
}

std::vector<std::string> rows(const RecordingConsole& console) {
  std::vector<std::string> out;
  for (const ConsoleRow& r : console.rows()) {
    std::string name = console_name(r.obj);
    // A row without an object has an empty name, so its error reads "err  | text" with two spaces.
    out.push_back((r.kind == 1 ? "err " : "") + name + " | " + r.text);
  }
  return out;
}

BoxUnderConstruction::BoxUnderConstruction()
    : box_(static_cast<object*>(object_alloc(box_class()))), saved_(gensym("#B")->thing) {
  // The previous binding was saved in the initialiser list, before this line overwrites it.
  gensym("#B")->thing = box_;
}

BoxUnderConstruction::~BoxUnderConstruction() {
  // Rebinding comes before the free so that #B never names a freed object.
  gensym("#B")->thing = saved_;
  object_free(box_);
}

void ObjectsTest::SetUp() {
  init_objects();
  heard().clear();
  console_.clear();
}

void ObjectsTest::TearDown() {
  kept_.free_all();
}

object* ObjectsTest::make(const char* classname, const std::string& args) {
  std::vector<atom> a = parse(args);
  void* x = object_new_typed(gensym("box"), gensym(classname), long(a.size()), a.data());
  // A refused box comes back as null, so callers check the result before using it.
  return keep(x);
}

object* ObjectsTest::keep(void* x) {
  return static_cast<object*>(kept_.keep(x));
}

// Inlet 0 is the receiving object itself, while higher inlets have receivers of their own. A
// failed ASSERT leaves only this function, so the calling test carries on after it.
void ObjectsTest::connect(object* from, long out, void* to, long in) {
  outlet* o = outlet_nth(from, out);
  ASSERT_NE(o, nullptr) << "outlet " << out;
  void* receiver = in == 0 ? to : inlet_nth(to, in);
  ASSERT_NE(receiver, nullptr) << "inlet " << in;
  ASSERT_EQ(outlet_add(o, receiver), 0);
}

object* ObjectsTest::listen(object* from, long out, const char* name) {
  object* s = keep(sink(name));
  connect(from, out, s);
  return s;
}

// The first atom decides the message: "foo 1 2" sends foo with two atoms, "5" sends int, "2.5"
// sends float, "1 2" sends list, and empty text sends a list without atoms.
void ObjectsTest::send(void* to, const std::string& text) {
  std::vector<atom> a = parse(text);
  if (a.empty()) {
    typedmess(to, gensym("list"), 0, nullptr);
  } else if (a[0].type == ATYPE_SYMBOL) {
    typedmess(to, a[0].value.w_sym, long(a.size() - 1), a.data() + 1);
  } else if (a.size() == 1) {
    typedmess(to, gensym(a[0].type == ATYPE_LONG ? "int" : "float"), 1, a.data());
  } else {
    typedmess(to, gensym("list"), long(a.size()), a.data());
  }
}

void ObjectsTest::send_inlet(object* to, long in, const std::string& text) {
  void* target = inlet_nth(to, in);
  ASSERT_NE(target, nullptr) << "inlet " << in;
  send(target, text);
}

}  // namespace zub::test
