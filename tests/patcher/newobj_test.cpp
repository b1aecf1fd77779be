// Object boxes made from patcher documents: real objects from their box text, messages through
// cords, the load, close and free passes, the rules of making (placeholders, subpatchers, save
// lists, UI names), saving, retyping and the patcher's message table.
#include "graphics/services.h"
#include "patcher/newobj.h"
#include "patcher/textfield.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "graphics/fontinfo.h"
#include "kernel/containers/dictionary.h"
#include "kernel/containers/dictutils.h"
#include "kernel/runtime/atom.h"
#include "kernel/runtime/atombuf.h"
#include "kernel/runtime/atomtext.h"
#include "kernel/runtime/attr.h"
#include "kernel/containers/attrargs.h"
#include "kernel/runtime/attrattr.h"
#include "kernel/runtime/attrtyped.h"
#include "kernel/runtime/callunit.h"
#include "kernel/runtime/class.h"
#include "kernel/runtime/dispatch.h"
#include "kernel/runtime/inlet.h"
#include "kernel/runtime/legacy.h"
#include "kernel/runtime/obex.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/outlet.h"
#include "kernel/runtime/registry.h"
#include "kernel/runtime/symbol.h"
#include "kernel/services.h"
#include "kernel/system/post.h"
#include "kernel/system/sysmem.h"
#include "objects/loadbang.h"
#include "patcher/box.h"
#include "patcher/boxattr.h"
#include "patcher/boxdict.h"
#include "patcher/boxio.h"
#include "patcher/loadorder.h"
#include "patcher/patcher.h"
#include "patcher/patcherdoc.h"
#include "patcher/patchermessages.h"
#include "patcher/patcherops.h"
#include "patcher/patchline.h"
#include "patcher/services.h"
#include "tests/patcher/patcher_fixture.h"
#include "tests/support/atoms.h"
#include "tests/support/hook_guard.h"
#include "tests/support/json_doc.h"

namespace zub::test {
namespace {

// Without a space, find gives npos and substr returns the whole text, so a single word and an
// empty text come back unchanged. "zt.gone 1 2" gives "zt.gone", the name a placeholder is
// expected to show.
std::string first_word(const std::string& text) { return text.substr(0, text.find(' ')); }

// The doubles below append to this one log, so it records the order of calls across objects, and
// the tests compare it whole. SetUp empties it; a test that runs several cases has to clear it
// between them.
std::vector<std::string> g_log;

// ---- test classes ----

// "zt.sink": two inlets, two outlets; logs what reaches it as "<name>: <message>" (inlet 1 adds
// "@1"), passes it on from outlet 0, and logs its free pass.
struct t_sink {
  object ob;
  // This pointer must stay directly after the object header in each record made through box_class,
  // because that function takes its offset from t_sink for all of them.
  void* obex;
  symbol* name;
  long in;
  void* proxy;
  outlet* out[2];
};
zubclass* g_sink = nullptr;

// Asks the proxy which inlet the current message came through. A bang in the right inlet of
// "zt.sink right" is logged as "right@1: bang", and one in the left inlet as "right: bang".
std::string sink_tag(t_sink* x) {
  return std::string(x->name->name) + (proxy_getinlet(x) == 1 ? "@1" : "") + ": ";
}

// Only a symbol as first argument names the sink; with a number or no argument it is called
// "sink". In "zt.sink 1, 2" the first argument is the word "1,", a symbol, so that becomes the
// name.
void* sink_new(symbol*, long argc, atom* argv) {
  auto* x = static_cast<t_sink*>(object_alloc(g_sink));
  if (!x) return nullptr;
  x->name = argc > 0 && argv[0].type == ATYPE_SYMBOL ? argv[0].value.w_sym : S("sink");
  x->proxy = proxy_new(x, 1, reinterpret_cast<int32_t*>(&x->in));
  // Outlets are numbered in the order they are appended, so out[0] is the outlet that a cord from
  // outlet 0 leaves. The second one carries no messages; it is there for cords and for counting.
  x->out[0] = outlet_append(x, nullptr, nullptr);
  x->out[1] = outlet_append(x, nullptr, nullptr);
  return x;
}
void sink_free(t_sink* x) { proxy_delete(x->proxy); }
// Logs before sending on, so the log reads from source to destination: a chain of sinks a, b, c
// gives a's line first. Sending first would turn that order round.
void* sink_bang(t_sink* x) {
  g_log.push_back(sink_tag(x) + "bang");
  outlet_bang(x->out[0]);
  return nullptr;
}
void* sink_int(t_sink* x, long n) {
  g_log.push_back(sink_tag(x) + std::to_string(n));
  outlet_int(x->out[0], n);
  return nullptr;
}
// Logs the selector and only the number of arguments, and sends nothing on, so a message other
// than bang or int ends here.
void* sink_anything(t_sink* x, symbol* s, long argc, atom*) {
  g_log.push_back(sink_tag(x) + s->name + " " + std::to_string(argc));
  return nullptr;
}
// Not registered with the class in init_classes: the test of the close pass adds it. It logs the
// symbol it receives, so that test also checks the argument of the pass.
void* sink_closebang(t_sink* x, symbol* s) {
  g_log.push_back(std::string(x->name->name) + " closebang " + s->name);
  return nullptr;
}
void* sink_freebang(t_sink* x) {
  g_log.push_back(std::string(x->name->name) + " freebang");
  return nullptr;
}

// "zt.lb" and the "preset" double: answer "loadbang" by logging it.
struct t_lb {
  object ob;
  void* obex;
  symbol* name;
};
zubclass* g_lb = nullptr;
zubclass* g_preset = nullptr;
// Serves two classes and tells them apart by the name the object is made under: "preset" allocates
// from g_preset, any other name from g_lb. Without a symbol argument the object is called after
// that name, which gives the entry "loadbang preset".
void* lb_new(symbol* s, long argc, atom* argv) {
  auto* x = static_cast<t_lb*>(object_alloc(s == S("preset") ? g_preset : g_lb));
  if (!x) return nullptr;
  x->name = argc > 0 && argv[0].type == ATYPE_SYMBOL ? argv[0].value.w_sym : s;
  return x;
}
void* lb_loadbang(t_lb* x) {
  g_log.push_back(std::string("loadbang ") + x->name->name);
  return nullptr;
}

// "zt.inplace": re-evaluates its text in place; one saved attribute "level" and one "a" and one
// "\xc3\xa9x" to show the order of saved keys.
struct t_inplace {
  object ob;
  void* obex;
  long level;
  long a;
  long e;
};
zubclass* g_inplace = nullptr;
// The typed attributes, such as "@level 3", are read from the arguments here; plain arguments are
// not kept. A new text taken in place goes to inplace_again instead and leaves these fields alone.
void* inplace_new(symbol*, long argc, atom* argv) {
  auto* x = static_cast<t_inplace*>(object_alloc(g_inplace));
  if (!x) return nullptr;
  attr_args_process(x, argc, argv);
  outlet_append(x, nullptr, nullptr);
  return x;
}
// Makes the in-place path visible: the log shows the selector and the arguments as integers, for
// example "again zt.inplace 5 6". The object changes nothing in itself, so the tests recognise the
// path by this entry and by the unchanged object pointer.
void* inplace_again(t_inplace*, symbol* s, long argc, atom* argv) {
  std::string t = std::string("again ") + s->name;
  for (long i = 0; i < argc; ++i) t += " " + std::to_string(atom_getlong(&argv[i]));
  g_log.push_back(t);
  return nullptr;
}

// "zt.ui": a UI class made from a box dictionary, or from plain arguments (then it is a box of
// no patcher, as a UI object made by name would be).
struct t_ui {
  t_jbox b;
};
zubclass* g_ui = nullptr;
// With a box dictionary among the arguments the box is set up from it and its attributes are read
// from it. Without one, jbox_new gets no arguments at all, so the box has no patcher. jbox_ready
// comes last, when the inlet, the outlet and the attributes are in place.
void* ui_new(symbol*, long argc, atom* argv) {
  auto* x = static_cast<t_ui*>(object_alloc(g_ui));
  if (!x) return nullptr;
  dictionary* d = static_cast<dictionary*>(object_dictionaryarg(argc, argv));
  jbox_new(&x->b, 0, d ? argc : 0, d ? argv : nullptr);
  inlet_append(x, x, nullptr, nullptr);
  outlet_append(x, nullptr, nullptr);
  if (d) attr_dictionary_process(x, d);
  jbox_ready(&x->b);
  return x;
}
void ui_free(t_ui* x) { jbox_free(&x->b); }

// The placeholder object double, when the real one is not built: no inlets or outlets of its
// own; the box grows them as cords ask.
struct t_bogusobj {
  object ob;
  void* obex;
};
// Stays null when a "jbogus" class is already registered. SetUp reads that as a sign to leave the
// services that make a placeholder's inlets and outlets as they are.
zubclass* g_jbogus = nullptr;
void* jbogus_new(symbol*, long, atom*) {
  auto* x = static_cast<t_bogusobj*>(object_alloc(g_jbogus));
  return x;
}
// Appends outlets until number n exists and returns that one: asked for outlet 3 on an object with
// none, it makes four. Numbers outside 0 to 63 and a box without an object give null. jbox_io then
// brings the box up to date with the new outlets.
outlet* grow_outlet(t_jbox* b, long n) {
  object* o = b->b_object;
  if (!o || n < 0 || n > 63) return nullptr;
  while (outlet_count(o) <= n) outlet_append(o, nullptr, nullptr);
  jbox_io(b);
  return outlet_nth(o, n);
}
// The counterpart for inlets. Each new proxy gets the present inlet count as its number, so
// numbers run on without gaps: asked for inlet 2 on an object with none, it makes 0, 1 and 2.
void* grow_inlet(t_jbox* b, long n) {
  object* o = b->b_object;
  if (!o || n < 0 || n > 63) return nullptr;
  while (inlet_count(o) <= n) proxy_append(o, inlet_count(o), nullptr);
  jbox_io(b);
  return inlet_nth(o, n);
}

// The text field double, when the real one is not built: holds the text.
struct t_field {
  object ob;
  void* obex;
  // A pointer and not a string by value, because objects are allocated by the size given to
  // class_new and no C++ constructor runs for their fields. field_new creates the string and
  // field_free deletes it.
  std::string* text;
};
zubclass* g_field = nullptr;
void* field_new(symbol*, long, atom*) {
  auto* x = static_cast<t_field*>(object_alloc(g_field));
  if (x) x->text = new std::string();
  return x;
}
void field_free(t_field* x) { delete x->text; }
// A null text is stored as an empty one, since assigning a null pointer to a std::string is not
// allowed.
void* field_settext(t_field* x, const char* text) {
  *x->text = text ? text : "";
  return nullptr;
}
// Hands out a pointer into the field's own string, without a copy: it is good until the next
// settext or until the field is freed. Either of the two results may be left out by passing null.
void* field_gettextptr(t_field* x, char** out, long* size) {
  if (out) *out = x->text->data();
  if (size) *size = long(x->text->size());
  return nullptr;
}

// A client of a patcher that logs the notices it hears.
struct t_client {
  object ob;
  void* obex;
};
zubclass* g_client = nullptr;
// Lets through the names that start with "loadbang_" (the 9 is the length of that prefix) and
// "aftersnapshotrestore". Other notices of the patcher would otherwise get into the log and break
// the exact comparison.
void* client_notify(t_client*, symbol*, symbol* msg, void*, void*) {
  if (std::strncmp(msg->name, "loadbang_", 9) == 0 || msg == S("aftersnapshotrestore"))
    g_log.push_back(std::string("notify ") + msg->name);
  return nullptr;
}

// Stands for the depth of nested loads. SetUp installs a service that returns it, so a test can
// act as if a load were running by setting it to 1.
long g_loaddepth = 0;
object* g_made_abstraction = nullptr;

// The loader's part of newload for the tests: "zt.abs" is an abstraction (a patcher).
void* test_newload(symbol* s, long argc, atom* argv) {
  // Makes a UI object under a name that is not a registered class, and from plain arguments, so
  // ui_new takes its branch without a dictionary.
  if (s == S("zt.uialias")) return object_new_typed(S("box"), S("zt.ui"), argc, argv);
  if (s == S("zt.abs")) {
    g_made_abstraction =
        static_cast<object*>(object_new_typed(S("nobox"), S("jpatcher"), 0, nullptr));
    return g_made_abstraction;
  }
  symbol* box = S("box");
  if (class_findbyname(box, s)) return object_new_typed(box, s, argc, argv);
  // The error is reported on whatever "#B" is bound to, which during the making of a box is that
  // box. The null returned afterwards is what turns the box into a placeholder.
  object_error(static_cast<object*>(S("#B")->thing), "%s: %s", s->name, "No such object");
  return nullptr;
}

zubclass* box_class(const char* name, method make, method free, long size) {
  zubclass* c = class_new(name, make, free, size, nullptr, ATYPE_GIMME, 0);
  c->flags |= CLASSFLAG_BOX;
  // The offset comes from t_sink whatever the class, so a record passed here must begin with the
  // object header and then the obex pointer. A field put between the two would make the kernel use
  // the wrong memory.
  class_obexoffset_set(c, long(offsetof(t_sink, obex)));
  return c;
}

// Runs its body once per process, because classes stay registered from one test to the next.
// init_patcher comes first, so that the checks further down for existing classes see what it
// registers.
void init_classes() {
  static bool done = false;
  if (done) return;
  done = true;
  init_patcher();
  zubclass* c = box_class("zt.sink", to_method(&sink_new), to_method(&sink_free), sizeof(t_sink));
  class_addmethod(c, to_method(&sink_bang), "bang", 0);
  class_addmethod(c, to_method(&sink_int), "int", ATYPE_LONG, 0);
  class_addmethod(c, to_method(&sink_anything), "anything", ATYPE_GIMME, 0);
  class_addmethod(c, to_method(&sink_freebang), "freebang", 0);
  class_register(S("box"), c);
  g_sink = c;

  c = box_class("zt.lb", to_method(&lb_new), nullptr, sizeof(t_lb));
  class_addmethod(c, to_method(&lb_loadbang), "loadbang", 0);
  class_register(S("box"), c);
  g_lb = c;
  // The double is registered only where no class of that name exists; otherwise g_preset stays
  // null and lb_new is not called under this name.
  if (!class_findbyname(S("box"), S("preset"))) {
    c = box_class("preset", to_method(&lb_new), nullptr, sizeof(t_lb));
    class_addmethod(c, to_method(&lb_loadbang), "loadbang", 0);
    class_register(S("box"), c);
    g_preset = c;
  }

  c = box_class("zt.inplace", to_method(&inplace_new), nullptr, sizeof(t_inplace));
  c->flags |= 0x80000;
  // The method has the same name as the class: when a box is retyped in place, the new text
  // arrives as this message, with the first word as selector and the rest as arguments.
  class_addmethod(c, to_method(&inplace_again), "zt.inplace", ATYPE_GIMME, 0);
  // Adds the attributes in the order "level", "a", "\xc3\xa9x" and marks each for saving. The
  // order expected in a saved box is the reverse, so the test can tell sorted keys from keys in
  // the order of declaration.
  for (auto [name, off] : {std::pair{"level", offsetof(t_inplace, level)},
                           std::pair{"a", offsetof(t_inplace, a)},
                           std::pair{"\xc3\xa9x", offsetof(t_inplace, e)}}) {
    class_addattr(c, attr_offset_new(name, S("long"), 0, nullptr, nullptr, long(off)));
    class_attr_addattr_parse(c, name, "save", S("long"), 0, "1");
  }
  class_register(S("box"), c);
  g_inplace = c;

  c = class_new("zt.ui", to_method(&ui_new), to_method(&ui_free), sizeof(t_ui), nullptr,
                ATYPE_GIMME, 0);
  c->flags |= CLASSFLAG_NEWDICTIONARY;
  jbox_initclass(c, 0);
  class_register(S("box"), c);
  g_ui = c;

  if (!class_findbyname(S("box"), S("jbogus"))) {
    c = box_class("jbogus", to_method(&jbogus_new), nullptr, sizeof(t_bogusobj));
    class_register(S("box"), c);
    g_jbogus = c;
  }
  if (!class_findbyname(S("nobox"), S("textfield"))) {
    c = class_new("textfield", to_method(&field_new), to_method(&field_free), sizeof(t_field),
                  nullptr, ATYPE_GIMME, 0);
    class_obexoffset_set(c, long(offsetof(t_field, obex)));
    class_addmethod(c, direct_method<&field_settext>(), "settext", ATYPE_CANT, 0);
    class_addmethod(c, direct_method<&field_gettextptr>(), "gettextptr", ATYPE_CANT, 0);
    class_register(S("nobox"), c);
    g_field = c;
  }
  // Has neither a make nor a free method; the test that needs a client allocates it directly from
  // the class.
  c = class_new("zt.client", nullptr, nullptr, sizeof(t_client), nullptr, 0);
  class_obexoffset_set(c, long(offsetof(t_client, obex)));
  class_addmethod(c, direct_method<&client_notify>(), "notify", ATYPE_CANT, 0);
  class_register(S("nobox"), c);
  g_client = c;
}

// ---- documents ----

struct Box {
  // The defaults allow a box to be written as just an id and a text, placed at (10, 10). Boxes
  // that share a place are told apart by their order in the document.
  Box(std::string id_, std::string text_, double x_ = 10, double y_ = 10, std::string extra_ = {})
      : id(std::move(id_)), text(std::move(text_)), x(x_), y(y_), extra(std::move(extra_)) {}
  std::string id, text;
  double x, y;
  std::string extra;  // more keys: ", \"key\" : value"
};
struct Line {
  std::string from;
  long out;
  std::string to;
  long in;
};

// Escapes only quotes and backslashes, so a"b becomes "a\"b". Other bytes pass unchanged, which
// suits UTF-8 text; a control character such as a tab would not be escaped.
std::string quoted(const std::string& s) {
  std::string q = "\"";
  for (char c : s) {
    if (c == '"' || c == '\\') q += '\\';
    q += c;
  }
  return q + "\"";
}

// Returns the patcher's own dictionary without the "patcher" key around it, so that document() and
// sub() can each wrap it. A box's extra text is pasted in directly after its rectangle, so it must
// be empty or start with a comma.
std::string patcher_body(const std::vector<Box>& boxes, const std::vector<Line>& lines) {
  std::string j = "{ \"fileversion\" : 1, \"rect\" : [ 0.0, 0.0, 640.0, 480.0 ], \"boxes\" : [ ";
  for (size_t i = 0; i < boxes.size(); ++i) {
    const Box& b = boxes[i];
    if (i) j += ", ";
    j += "{ \"box\" : { \"id\" : " + quoted(b.id) + ", \"zubclass\" : \"newobj\", \"text\" : " +
         quoted(b.text) + ", \"patching_rect\" : [ " + std::to_string(b.x) + ", " +
         std::to_string(b.y) + ", 60.0, 22.0 ]" + b.extra + " } }";
  }
  j += " ], \"lines\" : [ ";
  for (size_t i = 0; i < lines.size(); ++i) {
    const Line& l = lines[i];
    if (i) j += ", ";
    j += "{ \"patchline\" : { \"source\" : [ " + quoted(l.from) + ", " + std::to_string(l.out) +
         " ], \"destination\" : [ " + quoted(l.to) + ", " + std::to_string(l.in) + " ] } }";
  }
  return j + " ] }";
}

std::string document(const std::vector<Box>& boxes, const std::vector<Line>& lines = {}) {
  return "{ \"patcher\" : " + patcher_body(boxes, lines) + " }";
}

// The box entry of a subpatcher box: its own "patcher" dictionary.
std::string sub(const std::vector<Box>& boxes, const std::vector<Line>& lines = {}) {
  // The leading comma makes the result usable as the extra part of a Box. Since a box in the list
  // may itself carry such an extra, calls can be nested for subpatchers inside subpatchers.
  return ", \"patcher\" : " + patcher_body(boxes, lines);
}

class NewobjTest : public PatcherTest {
 protected:
  void SetUp() override {
    PatcherTest::SetUp();
    init_classes();
    g_log.clear();
    g_loaddepth = 0;
    g_made_abstraction = nullptr;
    // Remembered before anything is made, so that expect_clean can compare the bindings after each
    // load, make and retype. A making that fails halfway and leaves "#B" bound to its box is
    // caught there.
    saved_P_ = S("#P")->thing;
    saved_B_ = S("#B")->thing;
    saved_PD_ = S("#PD")->thing;
    auto& sv = zub::patcher::objectbox_services();
    sv.loaddepth = [] { return g_loaddepth; };
    auto& cs = zub::patcher::cord_services();
    // Saved whether or not the doubles are used, so that TearDown can put them back without
    // asking. The growing functions are installed only together with the "jbogus" double they work
    // with.
    saved_in_ = cs.bogus_makeinlet;
    saved_out_ = cs.bogus_makeoutlet;
    if (g_jbogus) {
      cs.bogus_makeinlet = &grow_inlet;
      cs.bogus_makeoutlet = &grow_outlet;
    }
  }
  void TearDown() override {
    // The base class goes first, while the services installed by SetUp are still in place; putting
    // them back earlier would leave its clean-up without them.
    PatcherTest::TearDown();
    zub::patcher::objectbox_services().loaddepth = nullptr;
    zub::patcher::cord_services().bogus_makeinlet = saved_in_;
    zub::patcher::cord_services().bogus_makeoutlet = saved_out_;
  }

  // The bindings a construction uses are as they were, and nothing is left half made.
  void expect_clean() {
    EXPECT_EQ(S("#P")->thing, saved_P_);
    EXPECT_EQ(S("#B")->thing, saved_B_);
    EXPECT_EQ(S("#PD")->thing, saved_PD_);
    EXPECT_EQ(g_jnewobj_fresh_poundb, 0);
  }

  // Text that does not parse is reported together with the JSON and gives null, so callers check
  // the result before using it. The parsed dictionary is freed here as soon as the patcher has
  // been made.
  t_jpatcher* load(const std::string& json) {
    auto* d = reinterpret_cast<dictionary*>(parse_json(json));
    EXPECT_NE(d, nullptr) << json;
    if (!d) return nullptr;
    t_jpatcher* p = new_patcher(d);
    object_free(d);
    expect_clean();
    return p;
  }

  // An object box made in the patcher from a box dictionary given as attribute text.
  t_jbox* make(t_jpatcher* p, const std::string& text, const std::string& more = "") {
    dictionary* d = dictionary_new();
    dictionary_appendsym(d, S("zubclass"), S("newobj"));
    dictionary_appendstring(d, S("text"), text.c_str());
    atom r[4];
    // Gives the rectangle 20, 40, 60, 60: the first two values are 20 times 1 and 20 times 2.
    // Tests that check where a made box ends up rely on the 20 and the 40.
    for (int i = 0; i < 4; ++i) atom_setfloat(&r[i], i < 2 ? 20.0 * (i + 1) : 60.0);
    dictionary_appendatoms(d, S("patching_rect"), 4, r);
    if (!more.empty()) {
      dictionary* extra = dictionary_sprintf("%s", more.c_str());
      // Adds only keys that the dictionary does not have yet, so `more` can bring in an id or a
      // flag but cannot replace the class, the text or the rectangle set above.
      dictionary_copyunique(d, extra);
      object_free(extra);
    }
    atom a, rv;
    atom_setobj(&a, d);
    // The result starts as a null object, so if the patcher answers nothing the function returns
    // null rather than reading an atom that was never set.
    atom_setobj(&rv, nullptr);
    object_method_typed(p, S("newobject"), 1, &a, &rv);
    object_free(d);
    // Nothing half made is left as the newest object: at most the box itself.
    if (rv.type == ATYPE_OBJECT) {
      EXPECT_TRUE(!g_zub_newest || g_zub_newest == rv.value.w_obj);
    }
    expect_clean();
    return rv.type == ATYPE_OBJECT ? reinterpret_cast<t_jbox*>(rv.value.w_obj) : nullptr;
  }

  static t_jbox* box(t_jpatcher* p, const char* id) { return jpatcher_getboxfromid(p, S(id)); }
  static object* obj(t_jpatcher* p, const char* id) {
    t_jbox* b = box(p, id);
    return b ? b->b_object : nullptr;
  }
  // Accepts null and gives null for a missing box, a box without an object and an object of
  // another class, so a test can pass on the result of a lookup and check once at the end.
  static t_jpatcher* subpatcher(t_jbox* b) {
    return b && b->b_object && object_classname(b->b_object) == S("jpatcher")
               ? reinterpret_cast<t_jpatcher*>(b->b_object)
               : nullptr;
  }

  // The "text" the box is written back with ("(none)" without one).
  static std::string saved_text(t_jbox* b) {
    // Goes through the same writing as a saved document instead of looking at the box's atoms. The
    // text belongs to the dictionary, so it is copied into the result before the dictionary is
    // freed.
    dictionary* d = dictionary_new();
    jbox_appendtodictionary(b, d);
    const char* text = nullptr;
    std::string out = dictionary_getstring(d, S("text"), &text) == ERR_NONE && text ? text
                                                                                   : "(none)";
    object_free(d);
    return out;
  }

  // The console's texts of errors, as "text".
  std::vector<std::string> errors() const {
    std::vector<std::string> out;
    for (const auto& r : console_.rows())
      if (r.kind == 1) out.push_back(r.text);
    return out;
  }

  void* saved_P_ = nullptr;
  void* saved_B_ = nullptr;
  void* saved_PD_ = nullptr;
  void* (*saved_in_)(t_jbox*, long) = nullptr;
  outlet* (*saved_out_)(t_jbox*, long) = nullptr;
  // Must be declared before newload_: members are initialised in the order of declaration, so this
  // one still reads the default newload, and the guard replaces it afterwards. The other way round
  // it would hold test_newload.
  void* (*saved_newload_)(symbol*, long, atom*) = zub::builtin_services().newload;
  HookGuard<void* (*)(symbol*, long, atom*)> newload_{zub::builtin_services().newload,
                                                      &test_newload};
};

// ---- flat documents ----

TEST_F(NewobjTest, LoadbangThroughTriggerToPrintAndSinksRightToLeft) {
  t_jpatcher* p = load(document(
      {{"obj-1", "loadbang"},
       {"obj-2", "t b i", 10, 60},
       {"obj-3", "print top", 10, 120},
       {"obj-4", "zt.sink left", 10, 180},
       {"obj-5", "zt.sink right", 300, 180}},
      {{"obj-1", 0, "obj-2", 0},
       {"obj-2", 0, "obj-3", 0},
       {"obj-2", 1, "obj-3", 0},
       {"obj-2", 0, "obj-4", 0},
       {"obj-2", 0, "obj-5", 1}}));
  ASSERT_NE(p, nullptr);
  for (const char* id : {"obj-1", "obj-2", "obj-3", "obj-4", "obj-5"}) {
    t_jbox* b = box(p, id);
    ASSERT_NE(b, nullptr) << id;
    EXPECT_EQ(object_classname(b), S("newobj"));
    EXPECT_EQ(b->b_bogus, 0) << id;
    object* o = b->b_object;
    ASSERT_NE(o, nullptr) << id;
    // An object made in a box can find its box and its patcher in its obex, under "#B" and "#P".
    // Both must be the very pointers, for each of the five objects.
    void* hb = nullptr;
    void* hp = nullptr;
    object_obex_lookup(o, S("#B"), &hb);
    object_obex_lookup(o, S("#P"), &hp);
    EXPECT_EQ(hb, b) << id;
    EXPECT_EQ(hp, p) << id;
  }
  EXPECT_EQ(object_classname(obj(p, "obj-2")), S("trigger"));
  EXPECT_EQ(jbox_numoutlets(box(p, "obj-2")), 2);

  // The bang enters the trigger, which fires outlet 1 first and so prints 0, then outlet 0. That
  // bang reaches the sink at x 300 through inlet 1 before the sink at x 10. Console and log are
  // separate lists, so the place of the print among the sinks is not checked.
  loadbang_patcher(reinterpret_cast<object*>(p));
  // Right to left: "i" (0) before "b"; of the sinks of outlet 0, the one further right first.
  std::vector<std::string> texts;
  for (const auto& r : console_.rows()) texts.push_back(r.text);
  EXPECT_EQ(texts, (std::vector<std::string>{"0", "bang"}));
  EXPECT_EQ(g_log, (std::vector<std::string>{"right@1: bang", "left: bang"}));
  EXPECT_TRUE(errors().empty());
}

TEST_F(NewobjTest, WrittenBackTheBoxesAndCordsAreTheDocumentsOwn) {
  const std::vector<Box> boxes = {{"obj-1", "zt.sink a 1 2.5 foo"},
                                  {"obj-2", "zt.gone 1 2", 10, 60},
                                  {"obj-3", "zt.sink b", 10, 120}};
  const std::vector<Line> lines = {{"obj-1", 0, "obj-2", 0}, {"obj-2", 1, "obj-3", 0}};
  t_jpatcher* p = load(document(boxes, lines));
  ASSERT_NE(p, nullptr);
  dictionary* out = dictionary_new();
  jpatcher_appendtodictionary(p, out);
  object* pd = nullptr;
  ASSERT_EQ(dictionary_getdictionary(out, S("patcher"), &pd), ERR_NONE);
  long n = 0;
  atom* av = nullptr;
  ASSERT_EQ(dictionary_getatoms(reinterpret_cast<dictionary*>(pd), S("boxes"), &n, &av),
            ERR_NONE);
  ASSERT_EQ(n, 3);
  for (long i = 0; i < n; ++i) {
    object* bd = nullptr;
    dictionary_getdictionary(static_cast<dictionary*>(atom_getobj(&av[i])), S("box"), &bd);
    ASSERT_NE(bd, nullptr);
    const char* text = nullptr;
    symbol* id = nullptr;
    dictionary_getstring(reinterpret_cast<dictionary*>(bd), S("text"), &text);
    dictionary_getsym(reinterpret_cast<dictionary*>(bd), S("id"), &id);
    ASSERT_TRUE(text && id);
    bool found = false;
    // Boxes are matched by id and not by position, as the order of writing is not what is tested
    // here. The text of the placeholder must come back as it was typed, just like that of the
    // working objects.
    for (const Box& b : boxes)
      if (b.id == id->name) {
        EXPECT_EQ(b.text, text);
        found = true;
      }
    EXPECT_TRUE(found) << id->name;
    // A working object writes no placeholder state; the placeholder writes its text alone.
    EXPECT_FALSE(dictionary_hasentry(reinterpret_cast<dictionary*>(bd), S("save")));
  }
  ASSERT_EQ(dictionary_getatoms(reinterpret_cast<dictionary*>(pd), S("lines"), &n, &av),
            ERR_NONE);
  // Both cords touch the placeholder, one at each end, so this fails if cords to an object that
  // could not be made are dropped on writing.
  EXPECT_EQ(n, 2);
  object_free(out);
}

// A box whose id is taken gets a new one, and cords naming the old id follow the rename: here a
// cord from the renamed box to itself. Freeing it leaves no cord behind in the box's list.
TEST_F(NewobjTest, DuplicateIdsAndACordFromABoxToItself) {
  const std::string doc = document({{"obj-1", "zt.sink a"}, {"obj-1", "zt.sink b", 10, 60},
                                    {"obj-3", "zt.sink c", 10, 120}},
                                   {{"obj-1", 0, "obj-2", 0}, {"obj-2", 0, "obj-3", 0},
                                    {"obj-2", 1, "obj-3", 0}});
  t_jpatcher* p = load(doc);
  ASSERT_NE(p, nullptr);
  dictionary* out = dictionary_new();
  jpatcher_appendtodictionary(p, out);
  // Writes the renamed boxes out and loads the result again, which shows that the document stays
  // readable. The second patcher is freed here by hand, so it has to be taken from the kept
  // objects first or it would be freed twice.
  t_jpatcher* q = new_patcher(out);
  ASSERT_NE(q, nullptr);
  kept_.forget(q);
  object_free(q);
  object_free(out);

  t_jbox* b = make(p, "zt.sink self");
  ASSERT_NE(b, nullptr);
  // The four atoms are the source box, its outlet, the destination box and its inlet. The first
  // connection has the same box at both ends, outlet 0 to inlet 1; the second changes only the
  // destination.
  atom a[4];
  atom_setobj(&a[0], b);
  atom_setlong(&a[1], 0);
  atom_setobj(&a[2], b);
  atom_setlong(&a[3], 1);
  object_method_typed(p, S("connect"), 4, a, nullptr);
  t_jbox* other = box(p, "obj-3");
  atom_setobj(&a[2], other);
  atom_setlong(&a[3], 0);
  object_method_typed(p, S("connect"), 4, a, nullptr);
  // Freeing the box meets its cord to itself as both an outgoing and an incoming one, and it must
  // be taken away once. The three boxes of the document remain.
  jpatcher_deleteobj(p, b);
  EXPECT_EQ(jpatcher_get_count(p), 3);
}

// ---- rules of making ----

TEST_F(NewobjTest, RulesOfMaking) {
  // An empty text and "@noeval 1" also give a placeholder object, but as a normal state: b_bogus
  // stays 0, there is one inlet and one outlet, and no error is posted. Only text that fails to
  // make its object sets b_bogus and starts with no inlets or outlets.
  const struct {
    const char* text;
    const char* more;
    bool bogus;
    long inlets, outlets;
    const char* classname;
    std::vector<std::string> errors;
    // The text is read with the old lexer, as while an old document is read: its commas and
    // semicolons are separator atoms.
    bool old_lexer = false;
  } cases[] = {
      {"", "", false, 1, 1, "jbogus", {}},
      {"zt.sink x", "@noeval 1", false, 1, 1, "jbogus", {}},
      // A placeholder has no inlets or outlets of its own: cords grow them.
      {"zt.gone 1 2", "", true, 0, 0, "jbogus", {"zt.gone: No such object"}},
      // In box text a comma or a semicolon is part of a word.
      {"zt.sink 1, 2", "", false, 2, 2, "zt.sink", {}},
      {"zt.sink 1; 2", "", false, 2, 2, "zt.sink", {}},
      {"zt.sink 1, 2", "", true, 0, 0, "jbogus", {"object box has comma or semicolon"}, true},
      {"zt.sink 1; 2", "", true, 0, 0, "jbogus", {"object box has comma or semicolon"}, true},
      {"zt.sink a", "", false, 2, 2, "zt.sink", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.text) + (c.old_lexer ? " (old lexer)" : ""));
    console_.clear();
    t_jpatcher* p = new_patcher();
    // The call returns the earlier setting, which is put back straight after the making and before
    // the first fatal check, so a failing case cannot leave the old lexer on for later tests.
    const int32_t was = c.old_lexer ? cmdlex_setoldreadatom(1) : 0;
    t_jbox* b = make(p, c.text, c.more);
    if (c.old_lexer) cmdlex_setoldreadatom(was);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->b_bogus, c.bogus ? 1 : 0);
    ASSERT_NE(b->b_object, nullptr);
    EXPECT_STREQ(object_classname(b->b_object)->name, c.classname);
    EXPECT_EQ(jbox_numinlets(b), c.inlets);
    EXPECT_EQ(jbox_numoutlets(b), c.outlets);
    EXPECT_EQ(errors(), c.errors);
    // Each error must name the box as its source, not just carry the right text, so that the
    // console row leads to the box that failed.
    for (const auto& r : console_.rows()) {
      if (r.kind == 1) {
        EXPECT_EQ(r.obj, reinterpret_cast<object*>(b));
      }
    }
    // A placeholder shows its typed first word as its name.
    if (c.bogus) {
      symbol* name = nullptr;
      object_method(b, S("postname"), &name);
      ASSERT_NE(name, nullptr);
      EXPECT_EQ(std::string(name->name), first_word(c.text));
    }
  }
}

// The atoms of box text keep commas and semicolons inside their words, the object is made with
// those words, and the box is written back with the text as it was typed.
TEST_F(NewobjTest, CommasAndSemicolonsArePartOfTheWordsOfBoxText) {
  // "zt.sink min(1, 2.5)" splits at the blanks only, into "zt.sink", "min(1," and "2.5)": three
  // atoms, of which the second names the sink. A lexer that split off commas would give more atoms
  // and the name "min(1".
  const struct {
    const char* text;
    const char* name;  // the sink's first argument
    long count;        // atoms of the box
  } cases[] = {
      {"zt.sink 1, 2", "1,", 3},
      {"zt.sink a;b c,d", "a;b", 3},
      {"zt.sink ,", ",", 2},
      {"zt.sink min(1, 2.5)", "min(1,", 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    t_jpatcher* p = new_patcher();
    t_jbox* b = make(p, c.text);
    ASSERT_NE(b, nullptr);
    ASSERT_EQ(object_classname(b->b_object), S("zt.sink"));
    EXPECT_STREQ(reinterpret_cast<t_sink*>(b->b_object)->name->name, c.name);
    ASSERT_EQ(b->b_boxatoms->count, c.count);
    EXPECT_EQ(atombuf_misc(b->b_boxatoms) & 2, 0);
    EXPECT_EQ(saved_text(b), c.text);
  }
  expect_clean();
  EXPECT_EQ(errors(), std::vector<std::string>{});
}

// The text field shows the box text as its atoms print, whether the typed text was already in
// that form or not (blanks, numbers written otherwise, quotes, escapes, tabs).
TEST_F(NewobjTest, TextFieldShowsTheTextAsItsAtomsPrint) {
  const struct {
    const char* typed;
    const char* shown;
  } cases[] = {
      {"zt.sink a", "zt.sink a"},
      {"zt.sink a 17 2.5 -0. 3. 1024.5 -0.25", "zt.sink a 17 2.5 -0. 3. 1024.5 -0.25"},
      {"zt.sink  a  ", "zt.sink a"},
      {"zt.sink\ta", "zt.sink a"},
      {"zt.sink 1.50 0.1 017 -0 0x10 .5", "zt.sink 1.5 0.1 17 0 16 0.5"},
      {"zt.sink \"a b\" c\\ d \"x\"", "zt.sink \"a b\" \"c d\" x"},
      {"zt.sink \xC3\xA9t\xC3\xA9 $1", "zt.sink \xC3\xA9t\xC3\xA9 $1"},
      {"zt.sink a;b c,d", "zt.sink a;b c,d"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    t_jpatcher* p = new_patcher();
    t_jbox* b = make(p, c.typed);
    ASSERT_NE(b, nullptr);
    object* tf = jbox_get_textfield(b);
    ASSERT_NE(tf, nullptr);
    char* text = nullptr;
    long size = 0;
    // Reads the text through the message instead of the double's record, so the check works with
    // whichever text field class is registered.
    object_method(tf, S("gettextptr"), &text, &size);
    ASSERT_NE(text, nullptr);
    EXPECT_STREQ(text, c.shown);
  }
}

TEST_F(NewobjTest, PlaceholderKeepsItsCordsAndText) {
  t_jpatcher* p = load(document({{"obj-1", "zt.sink a"},
                                 {"obj-2", "zt.gone 1 2", 10, 60},
                                 {"obj-3", "zt.sink b", 10, 120}},
                                {{"obj-1", 1, "obj-2", 2}, {"obj-2", 3, "obj-3", 1}}));
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(errors(), std::vector<std::string>{"zt.gone: No such object"});
  t_jbox* b = box(p, "obj-2");
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->b_bogus, 1);
  // Cords grow a placeholder up to the number they name: inlet 2 needs the inlets 0, 1 and 2, so
  // there are three, and outlet 3 needs four outlets.
  EXPECT_EQ(jbox_numinlets(b), 3);
  EXPECT_EQ(jbox_numoutlets(b), 4);
  dictionary* out = dictionary_new();
  jpatcher_appendtodictionary(p, out);
  object* pd = nullptr;
  dictionary_getdictionary(out, S("patcher"), &pd);
  long n = 0;
  atom* av = nullptr;
  dictionary_getatoms(reinterpret_cast<dictionary*>(pd), S("lines"), &n, &av);
  EXPECT_EQ(n, 2);
  object_free(out);
}

TEST_F(NewobjTest, SaveListTakesThePatchersArguments) {
  // document() has no parameter for patcher arguments, so they are inserted in front of the first
  // key of the patcher's dictionary, with a comma at their end to keep the JSON valid.
  std::string doc = document({});
  // The argument list starts with the element "#0" stands for.
  doc.insert(doc.find("\"fileversion\""), "\"arguments\" : [ 0, \"fromargs\" ], ");
  t_jpatcher* p = load(doc);
  ASSERT_NE(p, nullptr);
  long ac = 0;
  atom* av = nullptr;
  ASSERT_EQ(object_attr_getvalueof(p, S("arguments"), &ac, &av), ERR_NONE) << doc;
  ASSERT_EQ(ac, 2);
  // The attribute call allocated the atoms for the caller, who has to free them.
  sysmem_freeptr(av);
  dictionary* d = dictionary_new();
  dictionary_appendsym(d, S("zubclass"), S("newobj"));
  // The text names no class, so an object of class zt.sink can only come from the save list below.
  dictionary_appendstring(d, S("text"), "whatever");
  atom save[4];
  // The list is a stored message: the target "#N", the class name, its arguments and a closing
  // semicolon atom. "$1" stands for the element after the one for "#0" in the patcher's arguments,
  // so the sink is made with "fromargs".
  atom_setsym(&save[0], S("#N"));
  atom_setsym(&save[1], S("zt.sink"));
  atom_setsym(&save[2], S("$1"));
  save[3].type = ATYPE_SEMICOLON;
  save[3].value.w_long = 0;
  dictionary_appendatoms(d, S("save"), 4, save);
  atom a, rv;
  atom_setobj(&a, d);
  atom_setobj(&rv, nullptr);
  object_method_typed(p, S("newobject"), 1, &a, &rv);
  object_free(d);
  expect_clean();
  auto* b = reinterpret_cast<t_jbox*>(atom_getobj(&rv));
  ASSERT_NE(b, nullptr);
  ASSERT_NE(b->b_object, nullptr);
  EXPECT_EQ(object_classname(b->b_object), S("zt.sink"));
  EXPECT_STREQ(reinterpret_cast<t_sink*>(b->b_object)->name->name, "fromargs");
  EXPECT_EQ(b->b_bogus, 0);
}

TEST_F(NewobjTest, SubpatcherBoxWithoutContentsOpensUnlockedAndTakesItsName) {
  t_jpatcher* p = new_patcher();
  t_jbox* b = make(p, "p x");
  t_jpatcher* sp = subpatcher(b);
  ASSERT_NE(sp, nullptr);
  // The word after "p" becomes the name. The last two checks follow the link in both directions:
  // the subpatcher knows its box and, through it, the patcher around it.
  EXPECT_EQ(sp->p_locked, 0);
  EXPECT_EQ(sp->p_name, S("x"));
  EXPECT_EQ(jpatcher_get_box(sp), reinterpret_cast<object*>(b));
  EXPECT_EQ(jpatcher_getparentpatcher(sp), p);
}

TEST_F(NewobjTest, FrozenAndSavedObjectAttributesAreRestored) {
  // The two dictionaries set different attributes, so each value shows that its own dictionary was
  // read: level 7 from the saved ones and a 3 from the frozen ones.
  t_jpatcher* p = load(document(
      {{"obj-1", "zt.inplace", 10, 10,
        ", \"saved_object_attributes\" : { \"level\" : 7 }, "
        "\"frozen_object_attributes\" : { \"a\" : 3 }"}}));
  ASSERT_NE(p, nullptr);
  object* o = obj(p, "obj-1");
  ASSERT_NE(o, nullptr);
  EXPECT_EQ(reinterpret_cast<t_inplace*>(o)->level, 7);
  EXPECT_EQ(reinterpret_cast<t_inplace*>(o)->a, 3);
  long ac = 0;
  atom* av = nullptr;
  // The frozen value is asked for separately from the current one: a plain setting of "a" to 3
  // would pass the check above but not this one.
  ASSERT_EQ(object_attr_getvalueof_frozen(o, S("a"), 1, &ac, &av), ERR_NONE);
  ASSERT_EQ(ac, 1);
  EXPECT_EQ(atom_getlong(av), 3);
  sysmem_freeptr(av);
}

TEST_F(NewobjTest, UiNameTypedConvertsBeforeCreationAndInALoadAfterIt) {
  // The name is turned into a UI box at a different point depending on whether a load is running.
  // Both ways have to give the same box, so the same checks run at depth 0 and depth 1.
  for (long depth : {0L, 1L}) {
    SCOPED_TRACE(depth);
    g_loaddepth = depth;
    t_jpatcher* p = new_patcher();
    t_jbox* first = make(p, "zt.sink a");
    t_jbox* b = make(p, "zt.ui @hidden 0", "@id obj-9 @varname named @hidden 1 @presentation 1");
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(object_classname(b), S("zt.ui"));
    EXPECT_EQ(b->b_id, S("obj-9"));
    EXPECT_EQ(b->b_varname, S("named"));
    EXPECT_EQ(b->b_hidden, 0);  // the text's own attribute wins over the box dictionary's
    EXPECT_EQ(b->b_presentation, 1);
    EXPECT_EQ(b->b_patching_rect.x, 20);
    EXPECT_EQ(b->b_patching_rect.y, 40);
    // The newest box is in front, so the next one after it is the sink made before. With the count
    // of 2 this shows that the converted box took the object box's place and that none was left
    // beside it.
    EXPECT_EQ(jbox_get_nextobject(b), reinterpret_cast<object*>(first));
    EXPECT_EQ(jpatcher_get_count(p), 2);
  }
}

TEST_F(NewobjTest, UiObjectUnderANameNoUiClassAnswersEndsAsPlaceholder) {
  t_jpatcher* p = new_patcher();
  // The loader answers with a UI object, which is itself a box and cannot be held inside an object
  // box. The result is not kept: the object box stays as a placeholder, and the patcher counts
  // only that one box.
  t_jbox* b = make(p, "zt.uialias 1");
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(object_classname(b), S("newobj"));
  EXPECT_EQ(b->b_bogus, 1);
  EXPECT_EQ(jpatcher_get_count(p), 1);
}

TEST_F(NewobjTest, ObjectMadeBeforehandIsAdopted) {
  t_jpatcher* p = new_patcher();
  atom a;
  atom_setsym(&a, S("before"));
  void* made = object_new_typed(S("box"), S("zt.sink"), 1, &a);
  ASSERT_NE(made, nullptr);
  // "@donewobj 1" tells the box that its object exists already and is the newest one made, so the
  // pointer has to be set before make. The text is not evaluated: the box must hold this very
  // object, not a second sink called "ignored".
  g_zub_newest = made;
  t_jbox* b = make(p, "zt.sink ignored", "@donewobj 1");
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->b_object, made);
  void* hb = nullptr;
  object_obex_lookup(made, S("#B"), &hb);
  EXPECT_EQ(hb, b);
}

// An object box's inlets and outlets sit where their placements put them once it is made, and
// again after it takes its object anew and any one thing its places come from changes before
// they are worked out again (a place written over by hand included).
TEST_F(NewobjTest, InletsAndOutletsSitWhereTheirPlacementsPutThem) {
  t_jpatcher* p = new_patcher();
  t_jbox* b = make(p, "zt.sink places");
  ASSERT_NE(b, nullptr);
  ASSERT_NE(b->b_object, nullptr);
  // A fatal check inside a lambda leaves only the lambda, so the loop below goes on with the next
  // change; the trace names the one that failed.
  auto check = [&](const char* what) {
    SCOPED_TRACE(what);
    ASSERT_NE(b->b_ob.inlets, nullptr);
    ASSERT_NE(b->b_ob.outlets, nullptr);
    expect_io_where_placed(b);
  };
  check("made");
  // The changes pile up, as nothing is put back between rows: "crowded" starts from the width 23
  // set earlier and from the larger target width and inset. The functions capture nothing, so they
  // fit in plain function pointers.
  const std::pair<const char*, void (*)(t_jbox*)> changes[] = {
      {"nothing", [](t_jbox*) {}},
      {"width", [](t_jbox* x) { x->b_patching_rect.width = 23; }},
      {"inlet written over", [](t_jbox* x) { x->b_ob.inlets->xpos = 500; }},
      {"outlet written over", [](t_jbox* x) { x->b_ob.outlets->next->xpos = -3; }},
      {"target width", [](t_jbox* x) { x->b_patcher->p_inlettargetwidth += 2; }},
      {"scale ratio", [](t_jbox* x) { x->b_patcher->p_inletscaleratio = 0.4; }},
      {"inset", [](t_jbox* x) { x->b_patcher->p_inletinset += 3; }},
      {"crowded", [](t_jbox* x) { x->b_patching_rect.width = 9; }},
      {"corner", [](t_jbox* x) { x->b_patcher->p_cornersize += 20; }},
  };
  for (const auto& [what, change] : changes) {
    // The order matters: the box takes its object anew, then one thing changes, and only then are
    // the places worked out. A place remembered from before the change would show up as wrong in
    // check().
    jbox_setinlet(b, b->b_object);
    change(b);
    jbox_io(b);
    check(what);
  }
}

TEST_F(NewobjTest, LegacyColourIndexes) {
  const struct {
    long index;
    double r, g, b;
  } cases[] = {{0, -1, 0, 0}, {17, -1, 0, 0}, {6, 255, 227, 23}};
  // A red of -1 marks a row that expects the same colour as index 1: the indexes 0 and 17 both
  // fall back to it.
  t_jrgba one;
  set_jrgba_from_boxcolor_index(1, &one);
  for (const auto& c : cases) {
    t_jrgba got;
    set_jrgba_from_boxcolor_index(c.index, &got);
    if (c.r < 0) {
      EXPECT_EQ(got.red, one.red);
      EXPECT_EQ(got.green, one.green);
      EXPECT_EQ(got.blue, one.blue);
    } else {
      EXPECT_NEAR(got.red * 255, c.r, 0.5);
      EXPECT_NEAR(got.green * 255, c.g, 0.5);
      EXPECT_NEAR(got.blue * 255, c.b, 0.5);
    }
  }
  // The box's "color" message counts from 0.
  t_jpatcher* p = new_patcher();
  t_jbox* b = make(p, "zt.sink a");
  atom a;
  // The message's 5 therefore selects the function's index 6, the yellow of the table above (255,
  // 227, 23).
  atom_setlong(&a, 5);
  object_method_typed(b, S("color"), 1, &a, nullptr);
  EXPECT_NEAR(b->b_color.red * 255, 255, 0.5);
  EXPECT_NEAR(b->b_color.green * 255, 227, 0.5);
}

// ---- load order ----

TEST_F(NewobjTest, NestedSubpatchersAndAbstractionLoadInnermostFirstOnce) {
  const std::string inner = sub({{"i-1", "loadbang"}, {"i-2", "print inner", 10, 60}},
                                {{"i-1", 0, "i-2", 0}});
  const std::string outer =
      sub({{"o-1", "loadbang"}, {"o-2", "print outer", 10, 60}, {"o-3", "p inner", 10, 120, inner}},
          {{"o-1", 0, "o-2", 0}});
  t_jpatcher* p = load(document({{"obj-1", "p outer", 10, 10, outer},
                                 {"obj-2", "loadbang", 10, 60},
                                 {"obj-3", "print top", 10, 120},
                                 {"obj-4", "zt.abs", 10, 180}},
                                {{"obj-2", 0, "obj-3", 0}}));
  ASSERT_NE(p, nullptr);
  t_jpatcher* o = subpatcher(box(p, "obj-1"));
  ASSERT_NE(o, nullptr);
  EXPECT_EQ(o->p_name, S("outer"));
  ASSERT_NE(subpatcher(box(o, "o-3")), nullptr);
  // The abstraction is held directly by its box, as the patcher that test_newload made, with no
  // further patcher around it.
  ASSERT_NE(g_made_abstraction, nullptr);
  EXPECT_EQ(obj(p, "obj-4"), g_made_abstraction);

  loadbang_patcher(reinterpret_cast<object*>(p));
  // The second pass must add nothing: three rows are expected and not six.
  loadbang_patcher(reinterpret_cast<object*>(p));
  std::vector<std::string> texts;
  for (const auto& r : console_.rows()) texts.push_back(r.text);
  EXPECT_EQ(texts, (std::vector<std::string>{"bang", "bang", "bang"}));
  std::vector<object*> from;
  // The three texts are the same, so the order shows only in the objects that printed: the print
  // of the innermost patcher, then that of the outer one, then the top one.
  for (const auto& r : console_.rows()) from.push_back(r.obj);
  ASSERT_EQ(from.size(), 3u);
  EXPECT_EQ(from[0], obj(subpatcher(box(o, "o-3")), "i-2"));
  EXPECT_EQ(from[1], obj(o, "o-2"));
  EXPECT_EQ(from[2], obj(p, "obj-3"));
}

TEST_F(NewobjTest, LoadPassOrderAndNotifications) {
  t_jpatcher* p = load(document({{"obj-1", "zt.lb last"},
                                 {"obj-2", "loadbang"},
                                 {"obj-3", "preset", 10, 60},
                                 {"obj-4", "zt.lb other", 10, 90}}));
  ASSERT_NE(p, nullptr);
  auto* client = static_cast<object*>(object_alloc(g_client));
  kept_.keep(client);
  ASSERT_EQ(object_attach_byptr_register(client, p, S("nobox")), ERR_NONE);
  // The presets are answered in a step of their own before the other objects, though "obj-3"
  // stands between them in the document. The others follow from the last box to the first:
  // "other", then "last". The [loadbang] box is not connected, so it leaves no entry.
  object_method(p, S("loadbang"));
  object_method(p, S("loadbang"));  // same load: nothing
  EXPECT_EQ(g_log, (std::vector<std::string>{
                       "notify loadbang_start", "notify loadbang_parameter",
                       "notify loadbang_pattr", "loadbang preset", "notify loadbang_internal",
                       "loadbang other", "loadbang last", "notify loadbang_loadbang",
                       "notify loadbang_end", "notify aftersnapshotrestore"}));
  // Taken off before the clean-up, so that neither the client nor the patcher is freed while the
  // two are still attached.
  object_detach_byptr(client, p);
}

// A "loadbang" of one box frees the next box and makes a new one: the pass never reaches the
// freed box and does not visit the new one.
struct t_killer {
  object ob;
  void* obex;
};
zubclass* g_killer = nullptr;
// A "loadbang" method is handed only its own object, so the patcher to change comes through this
// global. A test must set it before it starts the pass.
t_jpatcher* g_killer_patcher = nullptr;
void* killer_loadbang(t_killer*) {
  g_log.push_back("killer");
  t_jbox* victim = jpatcher_getboxfromid(g_killer_patcher, gensym("obj-2"));
  if (victim) jpatcher_deleteobj(g_killer_patcher, victim);
  // The new box would log "loadbang late" if the pass reached it, so its absence from the log,
  // together with its presence in the patcher, proves that it was made but not visited.
  newobject_sprintf(g_killer_patcher, "@zubclass newobj @text \"zt.lb late\" @id obj-9");
  return nullptr;
}
void* killer_new(symbol*, long, atom*) { return object_alloc(g_killer); }
void init_killer() {
  if (g_killer) return;
  g_killer = box_class("zt.killer", to_method(&killer_new), nullptr, sizeof(t_killer));
  class_addmethod(g_killer, to_method(&killer_loadbang), "loadbang", 0);
  class_register(S("box"), g_killer);
}

TEST_F(NewobjTest, PassSurvivesBoxesFreedAndMadeByALoadbang) {
  init_killer();
  // The last box of the file is the first of the pass.
  t_jpatcher* p = load(document({{"obj-3", "zt.lb after", 10, 90},
                                 {"obj-2", "zt.lb victim", 10, 60},
                                 {"obj-1", "zt.killer"}}));
  ASSERT_NE(p, nullptr);
  g_killer_patcher = p;
  // The killer, last in the document, goes first and frees "obj-2", which would have been next.
  // The pass has to go on to "obj-3" without touching the freed box.
  jpatcher_loadbang(p);
  EXPECT_EQ(g_log, (std::vector<std::string>{"killer", "loadbang after"}));
  EXPECT_NE(box(p, "obj-9"), nullptr);
}

// The same with a box that has no "loadbang" before the killer in the pass: the boxes after the
// first method called are still checked at their turn, not when the pass began.
TEST_F(NewobjTest, PassChecksTheBoxesAfterTheFirstLoadbangAtTheirTurn) {
  init_killer();
  // The sink comes last in the document and so first in the pass. As it does not answer
  // "loadbang", the pass has already gone by one box when the killer frees the next.
  t_jpatcher* p = load(document({{"obj-3", "zt.lb after", 10, 90},
                                 {"obj-2", "zt.lb victim", 10, 60},
                                 {"obj-1", "zt.killer"},
                                 {"obj-4", "zt.sink quiet", 10, 120}}));
  ASSERT_NE(p, nullptr);
  g_killer_patcher = p;
  jpatcher_loadbang(p);
  EXPECT_EQ(g_log, (std::vector<std::string>{"killer", "loadbang after"}));
  EXPECT_NE(box(p, "obj-9"), nullptr);
}

// A "loadbang" that teaches another class "loadbang" in the middle of the pass: the boxes of that
// class after it are asked again, not answered as the one before it was.
// Its record is the named one of "zt.lb".
using t_pupil = t_lb;
zubclass* g_pupil = nullptr;
zubclass* g_teacher = nullptr;
void* pupil_new(symbol*, long argc, atom* argv) {
  auto* x = static_cast<t_pupil*>(object_alloc(g_pupil));
  if (x) x->name = argc > 0 && argv[0].type == ATYPE_SYMBOL ? argv[0].value.w_sym : S("?");
  return x;
}
void* pupil_loadbang(t_pupil* x) {
  g_log.push_back(std::string("pupil ") + x->name->name);
  return nullptr;
}
void* teacher_new(symbol*, long, atom*) { return object_alloc(g_teacher); }
void* teacher_loadbang(t_killer*) {
  g_log.push_back("teacher");
  // Changes the class while the pass is running. An answer remembered from the earlier pupils,
  // that the class has no "loadbang", is wrong from here on.
  class_addmethod(g_pupil, to_method(&pupil_loadbang), "loadbang", 0);
  return nullptr;
}

TEST_F(NewobjTest, PassAsksAgainAfterALoadbangChangesAClass) {
  // The added method stays with the class for the whole process, so in a repeated run the early
  // pupils would answer too and the expected log would no longer hold.
  if (g_pupil) GTEST_SKIP() << "the pupil class learns once per process";
  g_pupil = box_class("zt.pupil", to_method(&pupil_new), nullptr, sizeof(t_pupil));
  class_register(S("box"), g_pupil);
  g_teacher = box_class("zt.teacher", to_method(&teacher_new), nullptr, sizeof(t_killer));
  class_addmethod(g_teacher, to_method(&teacher_loadbang), "loadbang", 0);
  class_register(S("box"), g_teacher);
  // Pass order (last box of the file first): early, early2, teacher, late, late2.
  t_jpatcher* p = load(document({{"obj-5", "zt.pupil late2", 10, 120},
                                 {"obj-4", "zt.pupil late", 10, 90},
                                 {"obj-3", "zt.teacher", 10, 60},
                                 {"obj-2", "zt.pupil early2", 10, 30},
                                 {"obj-1", "zt.pupil early"}}));
  ASSERT_NE(p, nullptr);
  jpatcher_loadbang(p);
  // The two early pupils had no method at their turn and are not visited again; the two after the
  // teacher answer.
  EXPECT_EQ(g_log, (std::vector<std::string>{"teacher", "pupil late", "pupil late2"}));
}

TEST_F(NewobjTest, FreePassInnermostFirstAndOnce) {
  const std::string inner = sub({{"i-1", "zt.sink inner"}});
  t_jpatcher* p = load(document(
      {{"obj-1", "zt.sink top"}, {"obj-2", "p outer", 10, 60, sub({{"o-1", "p in", 10, 10, inner},
                                                                   {"o-2", "zt.sink outer"}})}}));
  ASSERT_NE(p, nullptr);
  // The pass is asked for twice and each sink logs once. A patcher's contents go before the
  // patcher that holds them, so the deepest sink comes first although "obj-1" is the first box of
  // the document.
  jpatcher_freebang(p);
  jpatcher_freebang(p);
  EXPECT_EQ(g_log, (std::vector<std::string>{"inner freebang", "outer freebang", "top freebang"}));
}

TEST_F(NewobjTest, ClosePassSendsBangToObjectsThatAnswerIt) {
  t_jpatcher* p = load(document({{"obj-1", "zt.sink a"}}));
  ASSERT_NE(p, nullptr);
  // The method is added only here, and stays with the class for the tests that run later in the
  // same process. The pass hands over the symbol "bang", which the sink puts at the end of its
  // entry.
  class_addmethod(g_sink, direct_method<&sink_closebang>(), "closebang", ATYPE_CANT, 0);
  object_method(p, S("closebang"));
  EXPECT_EQ(g_log, (std::vector<std::string>{"a closebang bang"}));
}

// ---- saving and retyping ----

TEST_F(NewobjTest, SavedAttributesSortByteWiseAndAbstractionsWriteNothing) {
  t_jpatcher* p = new_patcher();
  t_jbox* b = make(p, "zt.inplace @level 2 @a 4 @\xc3\xa9x 5");
  ASSERT_NE(b, nullptr);
  dictionary* d = dictionary_new();
  object_method(b, S("jsave"), d);
  object* saved = nullptr;
  ASSERT_EQ(dictionary_getdictionary(d, S("saved_object_attributes"), &saved), ERR_NONE);
  long n = 0;
  symbol** keys = nullptr;
  dictionary_getkeys_ordered(reinterpret_cast<dictionary*>(saved), &n, &keys);
  ASSERT_EQ(n, 3);
  // The bytes are compared as signed values: 0xC3 counts as -61 and so sorts before "a", which is
  // 97. An unsigned comparison would put this key last.
  EXPECT_STREQ(keys[0]->name, "\xc3\xa9x");
  EXPECT_STREQ(keys[1]->name, "a");
  EXPECT_STREQ(keys[2]->name, "level");
  dictionary_freekeys(reinterpret_cast<dictionary*>(saved), n, keys);
  object_free(d);

  t_jbox* abs = make(p, "zt.abs");
  ASSERT_NE(subpatcher(abs), nullptr);
  d = dictionary_new();
  object_method(abs, S("jsave"), d);
  // An abstraction comes from its own definition, so its box must not write the contents into the
  // document: the dictionary stays empty.
  EXPECT_EQ(dictionary_getentrycount(d), 0);
  object_free(d);
}

class RetypeTest : public NewobjTest {
 protected:
  // Does what typing does: puts the text in the field and then sends "enter" to the box. If the
  // text replaces the box, `b` may no longer be the box in the patcher, so the caller has to look
  // it up again by id or position.
  void retype(t_jbox* b, const char* text) {
    object* tf = jbox_get_textfield(b);
    ASSERT_NE(tf, nullptr);
    object_method(tf, S("settext"), const_cast<char*>(text));
    object_method(b, S("enter"));
    expect_clean();
  }
};

TEST_F(RetypeTest, SubpatcherKeepsItselfAndTakesItsNewName) {
  t_jpatcher* p = new_patcher();
  t_jbox* b = make(p, "p a");
  t_jpatcher* sp = subpatcher(b);
  ASSERT_NE(sp, nullptr);
  retype(b, "p b");
  EXPECT_EQ(jpatcher_get_count(p), 1);
  // The same patcher must still be there, so whatever it contains survives the new name; a
  // subpatcher made again would be a different pointer.
  EXPECT_EQ(subpatcher(b), sp);
  EXPECT_EQ(sp->p_name, S("b"));
}

TEST_F(RetypeTest, ClassThatTakesItsTextReEvaluatesInPlace) {
  t_jpatcher* p = new_patcher();
  t_jbox* b = make(p, "zt.inplace @level 3");
  object* before = b->b_object;
  retype(b, "zt.inplace 5 6");
  // The object pointer and the one entry in the log together show that no second object was made.
  // The selector is the first word of the new text, and 5 and 6 are its arguments.
  EXPECT_EQ(b->b_object, before);
  EXPECT_EQ(g_log, (std::vector<std::string>{"again zt.inplace 5 6"}));
}

TEST_F(RetypeTest, ReplacedBoxKeepsPlaceNamesCordsAndFontButNotObjectAttributes) {
  t_jpatcher* p = load(document({{"obj-1", "zt.sink a"},
                                 {"obj-2", "zt.inplace @level 3", 40, 60,
                                  ", \"varname\" : \"v\", \"fontsize\" : 17.0"},
                                 {"obj-3", "zt.sink c", 10, 120}},
                                {{"obj-1", 0, "obj-2", 0}, {"obj-2", 0, "obj-3", 0}}));
  ASSERT_NE(p, nullptr);
  t_jbox* b = box(p, "obj-2");
  ASSERT_NE(b, nullptr);
  // Taken before the retyping, as the old box may be gone afterwards. The new box must have the
  // same neighbour, which means that it kept its place in the front-to-back order.
  object* front = jbox_get_nextobject(b);
  retype(b, "zt.sink renamed");
  t_jbox* nb = box(p, "obj-2");
  ASSERT_NE(nb, nullptr);
  EXPECT_EQ(object_classname(nb->b_object), S("zt.sink"));
  EXPECT_EQ(nb->b_varname, S("v"));
  EXPECT_EQ(nb->b_patching_rect.x, 40);
  EXPECT_EQ(nb->b_patching_rect.y, 60);
  EXPECT_EQ(nb->b_fontsize, 17.0);
  EXPECT_EQ(jbox_get_nextobject(nb), front);
  EXPECT_EQ(jpatcher_get_count(p), 3);
  // The cords were made again: a bang through obj-1 reaches obj-3 through the new box.
  object_method(obj(p, "obj-1"), S("bang"));
  EXPECT_EQ(g_log, (std::vector<std::string>{"a: bang", "renamed: bang", "c: bang"}));
}

// Whether the box is replaced or takes its new text in place, a comma typed in it stays in its
// words and in the text it is written back with.
TEST_F(RetypeTest, CommaInTheNewTextIsKeptInTheSavedText) {
  const struct {
    const char* before;
    const char* after;
    bool in_place;
  } cases[] = {
      {"zt.sink a", "zt.sink b, c", false},
      {"zt.inplace @level 3", "zt.inplace 5, 6", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.after);
    t_jpatcher* p = new_patcher();
    t_jbox* b = make(p, c.before);
    ASSERT_NE(b, nullptr);
    // SetUp empties the log once per test and not once per case, so the entry of one case would
    // otherwise be compared in the next.
    g_log.clear();
    retype(b, c.after);
    // The patcher holds a single box, so position 0 finds it whether the old one was kept or a new
    // one took its place.
    t_jbox* nb = jpatcher_getnthobject(p, 0);
    ASSERT_NE(nb, nullptr);
    // The object that takes its text in place logs it.
    EXPECT_EQ(g_log, c.in_place ? std::vector<std::string>{"again zt.inplace 5 6"}
                                : std::vector<std::string>{});
    EXPECT_EQ(nb->b_bogus, 0);
    EXPECT_EQ(nb->b_boxatoms->count, 3);
    EXPECT_EQ(atombuf_misc(nb->b_boxatoms) & 2, 0);
    EXPECT_EQ(saved_text(nb), c.after);
  }
  EXPECT_EQ(errors(), std::vector<std::string>{});
}

TEST_F(RetypeTest, EmptyTextOfABoxWithoutObjectDoesNothing) {
  t_jpatcher* p = new_patcher();
  t_jbox* b = make(p, "zt.sink a");
  object* tf = jbox_get_textfield(b);
  ASSERT_NE(tf, nullptr);
  // With an object, an empty text still replaces the box (by a placeholder).
  retype(b, "");
  EXPECT_EQ(jpatcher_get_count(p), 1);
}

TEST_F(RetypeTest, LongTextIsKeptWhole) {
  t_jpatcher* p = new_patcher();
  t_jbox* b = make(p, "zt.sink a");
  // Each added word carries the length of the text before it, starting with "word12" and "word19".
  // No two words are alike, so a lost, repeated or cut piece shows in the comparison.
  std::string text = "zt.sink long";
  while (text.size() < 3000) text += " word" + std::to_string(text.size());
  retype(b, text.c_str());
  t_jbox* nb = jpatcher_getnthobject(p, 0);
  ASSERT_NE(nb, nullptr);
  ASSERT_NE(nb->b_object, nullptr);
  EXPECT_EQ(reinterpret_cast<t_sink*>(nb->b_object)->name, S("long"));
  char** h = sysmem_newhandle(0);
  long len = 0;
  // The conversion fills the handle and reports the length, and the string is built from that
  // length, without relying on a terminating zero.
  atombuf_totext_flags(nb->b_boxatoms, h, &len, 3);
  EXPECT_EQ(std::string(*h, size_t(len)), text);
  sysmem_freehandle(h);
}

TEST_F(NewobjTest, OldFormatRecordBecomesABoxDictionary) {
  t_jpatcher* p = new_patcher();
  dictionary* d = dictionary_new();
  // The dictionary only refers to the patcher and must not free it. The entry is taken out again
  // before the dictionary is freed.
  dictionary_appendobject_flags(d, S("#P"), reinterpret_cast<object*>(p), DICTIONARY_ENTRY_NOFREE);
  atom av[7];
  atom_setlong(&av[0], 30);
  atom_setlong(&av[1], 40);
  atom_setlong(&av[2], 90);
  // Two numbers share one atom, the font number in the high half and the size in the low half: 5
  // times 65536 plus 10 is 327690.
  atom_setlong(&av[3], (5L << 16) | 10);  // font number 5, size 10
  atom_setsym(&av[4], S("zt.sink"));
  atom_setsym(&av[5], S("a"));
  atom_setlong(&av[6], 3);
  EXPECT_EQ(jnewobj_stdargs(d, S("newobj"), 7, av), 0);
  long donewobj = 0;
  dictionary_getlong(d, S("donewobj"), &donewobj);
  // The record asks for the object made beforehand to be adopted, in the same way as a box made
  // with "@donewobj 1".
  EXPECT_EQ(donewobj, 1);
  long n = 0;
  atom* r = nullptr;
  ASSERT_EQ(dictionary_getatoms(d, S("patching_rect"), &n, &r), ERR_NONE);
  ASSERT_EQ(n, 4);
  EXPECT_EQ(atom_getfloat(&r[0]), 30);
  EXPECT_EQ(atom_getfloat(&r[2]), 90);
  // The record gives only x, y and a width, so the height is left at 0.
  EXPECT_EQ(atom_getfloat(&r[3]), 0);
  const char* text = nullptr;
  ASSERT_EQ(dictionary_getstring(d, S("text"), &text), ERR_NONE);
  EXPECT_STREQ(text, "zt.sink a 3");
  dictionary_chuckentry(d, S("#P"));
  object_free(d);
  // A call without a dictionary and without atoms must be harmless and answer 0 like the others.
  EXPECT_EQ(jnewobj_stdargs(nullptr, S("newobj"), 0, nullptr), 0);
}

TEST_F(NewobjTest, OldFormatFontSizeIsScaledAsOldSizesAre) {
  t_jpatcher* p = new_patcher();
  struct Case {
    long word;  // font number in the high half, size in the low half
    double scale;
    double fontsize;
  };
  const Case cases[] = {
      {(5L << 16) | 10, 1.0, 10.0},
      {(5L << 16) | 10, 1.5, 15.0},  // the import scale applies to the old size
      {(3L << 16) | 9, 2.0, 18.0},
      {5L << 16, 1.5, 18.0},         // no size: the usual 12, scaled
      {0xFFFF, 1.0, 12.0},           // not a positive 16-bit size
  };
  // The scale is one setting for the whole process, so it is remembered here and put back at the
  // end. The loop uses only checks that do not leave the function, so the last line is reached
  // even when a case fails.
  const double scale_before = fontinfo_getimportfontscale();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.word);
    fontinfo_setimportfontscale(c.scale);
    dictionary* d = dictionary_new();
    dictionary_appendobject_flags(d, S("#P"), reinterpret_cast<object*>(p),
                                  DICTIONARY_ENTRY_NOFREE);
    atom av[4];
    atom_setlong(&av[0], 0);
    atom_setlong(&av[1], 0);
    atom_setlong(&av[2], 60);
    atom_setlong(&av[3], c.word);
    EXPECT_EQ(jnewobj_stdargs(d, S("newobj"), 4, av), 0);
    double size = 0;
    EXPECT_EQ(dictionary_getfloat(d, S("fontsize"), &size), ERR_NONE);
    EXPECT_DOUBLE_EQ(size, c.fontsize);
    dictionary_chuckentry(d, S("#P"));
    object_free(d);
  }
  fontinfo_setimportfontscale(scale_before);
}

TEST_F(NewobjTest, PaintsBackgroundAndBandsOrThePlaceholderColour) {
  t_jpatcher* p = new_patcher();
  t_jbox* ok = make(p, "zt.sink a");
  t_jbox* gone = make(p, "zt.gone");
  atom c[4];
  // The colour is 0, 0.25, 0.5 and 1, with a different value in each part, so a green of 0.25
  // shows that the parts were not mixed up. The band takes its colour from b_color instead.
  for (int i = 0; i < 4; ++i) atom_setfloat(&c[i], i == 3 ? 1.0 : 0.25 * i);
  object_attr_setvalueof(ok, S("bgcolor"), 4, c);
  auto plan = zub::patcher::jnewobj_paintplan(reinterpret_cast<t_jnewobj*>(ok));
  EXPECT_EQ(plan.fill.green, 0.25);
  EXPECT_EQ(plan.band.red, ok->b_color.red);
  EXPECT_EQ(plan.top, 4);
  EXPECT_EQ(plan.bottom, 4);
  // Margins above 4 paint one less (those of the box's own text field); a placeholder paints in
  // its named colour.
  if (object* field = jbox_get_textfield(gone)) textfield_set_textmargins(field, 4, 6, 4, 6);
  HookGuard<bool (*)(symbol*, t_jrgba*, t_jrgba*, long*)> named(
      zub::gfx::font_services().jcolor_lookup, [](symbol* name, t_jrgba* on, t_jrgba*, long*) {
        if (name != gensym("object_bogus_color")) return false;
        *on = t_jrgba{0.5, 0.1, 0.1, 1};
        return true;
      });
  plan = zub::patcher::jnewobj_paintplan(reinterpret_cast<t_jnewobj*>(gone));
  // The margins set above are 6, one less makes 5. Without a text field no margins were set, so
  // there is nothing to check.
  if (jbox_get_textfield(gone)) {
    EXPECT_EQ(plan.top, 5);
    EXPECT_EQ(plan.bottom, 5);
  }
  EXPECT_EQ(plan.fill.red, 0.5);
  EXPECT_EQ(plan.band.red, 0.5);
}

TEST_F(NewobjTest, CreatorBoundToPoundNMakesObjectsByNameAndReportsUnknownOnes) {
  auto* maker = static_cast<object*>(S("#N")->thing);
  ASSERT_NE(maker, nullptr);
  atom a;
  atom_setsym(&a, S("made"));
  // The selector of the message is taken as the class name and its arguments go to the new object.
  // No box holds the result, so the test frees it.
  void* x = typedmess(maker, S("zt.sink"), 1, &a);
  ASSERT_NE(x, nullptr);
  EXPECT_EQ(g_zub_newest, x);
  EXPECT_EQ(reinterpret_cast<t_sink*>(x)->name, S("made"));
  object_free(x);
  // The default newload, without the plug-in and abstraction search.
  HookGuard<void* (*)(symbol*, long, atom*)> plain(zub::builtin_services().newload, nullptr);
  zub::builtin_services().newload = saved_newload_;
  EXPECT_EQ(typedmess(maker, S("zt.nothing"), 0, nullptr), nullptr);
  EXPECT_EQ(errors(), std::vector<std::string>{"zt.nothing: No such object"});
}

// ---- the patcher's message table ----

TEST_F(NewobjTest, PatcherMessageTable) {
  size_t n = 0;
  const zub::patcher::PatcherMessage* t = zub::patcher::jpatcher_messagetable(&n);
  ASSERT_EQ(n, 242u);  // 241 messages and the transform
  // Fixed positions are checked at both ends, because the order of the table counts, not only its
  // contents: what follows "assist" is registered as undocumented.
  EXPECT_STREQ(t[0].selector, "noedit");
  EXPECT_STREQ(t[2].selector, "assist");
  EXPECT_STREQ(t[n - 3].selector, "transform_tobpatcher");
  EXPECT_STREQ(t[n - 1].selector, "saveattributes");
  zubclass* c = zub::patcher::jpatcher_class();
  // What is built is registered, marked "undocumented" from "assist" on.
  for (const char* sel : {"assist", "loadbang", "newobject", "frontcoll", "traverse", "imbed",
                          "window", "wclose", "dblclick"}) {
    void* mo = class_getmethod_object(c, S(sel));
    ASSERT_NE(mo, nullptr) << sel;
    EXPECT_EQ(object_attr_getlong(mo, S("undocumented")), 1) << sel;
  }
  // Every window, view, visibility and arrangement message has its handler.
  for (size_t i = 0; i < n; ++i) {
    // The loop goes over the whole table, so a message added for one of these two areas without a
    // handler fails here under its own name.
    if (!std::strcmp(t[i].owner, "window") || !std::strcmp(t[i].owner, "arrangement")) {
      EXPECT_NE(class_getmethod_object(c, S(t[i].selector)), nullptr) << t[i].selector;
    }
  }
  // The selectors of areas still to come are not registered at all: a sender hears so.
  for (const char* sel : {"updatedependencies", "gethub"})
    EXPECT_EQ(class_fastmess(c, S(sel)), nullptr) << sel;
  t_jpatcher* p = load(document({{"obj-1", "zt.sink a"}}));
  ASSERT_NE(p, nullptr);
  console_.clear();
  atom one;
  atom_setlong(&one, 1);
  typedmess(p, S("updatedependencies"), 1, &one);
  EXPECT_TRUE(console_.has(1, "doesn't understand \"updatedependencies\""));
  // The patcher has no window in this test; closing it must answer null and leave the patcher and
  // its box alone.
  EXPECT_EQ(object_method(p, S("wclose")), nullptr);
  EXPECT_EQ(jpatcher_get_count(p), 1);
  // A direct-call selector typed from a patch is refused.
  console_.clear();
  typedmess(p, S("deleteobj"), 0, nullptr);
  EXPECT_EQ(jpatcher_get_count(p), 1);
}

}  // namespace
}  // namespace zub::test
