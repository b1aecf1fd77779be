/*
 * Registers the patcher library and the test classes once per process, then makes patchers, boxes
 * and views for each test. SetUp calls init_patcher, which fills the class pointers the
 * constructors allocate from, so nothing can be built before it has run. The add helpers turn
 * attribute text or JSON into a box through the library's own creation calls, which lead back to
 * the constructors here. Views write what they hear to one shared log, emptied at each SetUp.
 * Patchers and views go into kept_ and are freed in TearDown; boxes go with their patcher.
 */
#include "tests/patcher/patcher_fixture.h"

#include <cstdio>

#include "kernel/containers/dictionary.h"
#include "kernel/containers/dictutils.h"
#include "kernel/runtime/atom.h"
#include "kernel/runtime/attr.h"
#include "kernel/containers/attrargs.h"
#include "kernel/runtime/callunit.h"
#include "kernel/runtime/class.h"
#include "kernel/runtime/inherit.h"
#include "kernel/runtime/inlet.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/outlet.h"
#include "kernel/runtime/symbol.h"
#include "kernel/sched/qelem.h"
#include "objects/binop.h"
#include "objects/internals.h"
#include "objects/loadbang.h"
#include "objects/pvar.h"
#include "objects/services.h"
#include "patcher/box.h"
#include "patcher/boxattr.h"
#include "patcher/boxio.h"
#include "patcher/patcher.h"
#include "patcher/patcherops.h"
#include "patcher/patchernotify.h"
#include "patcher/services.h"
#include "tests/support/json_doc.h"

namespace zub::test {

namespace {

// Shared by all recording views: with two views in one test their lines are mixed in the order
// heard.
std::vector<std::string> g_view_log;

struct t_testbox {
  t_jbox b;
  long last;
};

zubclass* g_testbox = nullptr;

void* testbox_new(symbol*, long argc, atom* argv) {
  dictionary* d = static_cast<dictionary*>(object_dictionaryarg(argc, argv));
  // Without a box dictionary the constructor answers null and no box is made; the same holds for
  // the text box.
  if (!d) return nullptr;
  auto* x = static_cast<t_testbox*>(object_alloc(g_testbox));
  if (!x) return nullptr;
  jbox_new(&x->b, JBOX_DRAWFIRSTIN | JBOX_COLOR, argc, argv);
  // This adds to the inlet every box already has, which is how the test box comes to have two.
  inlet_append(x, x, nullptr, nullptr);
  outlet_append(x, nullptr, nullptr);
  outlet_append(x, nullptr, nullptr);
  // Attributes are applied after the inlets and outlets exist, and jbox_ready comes last, when the
  // box is complete.
  attr_dictionary_process(x, d);
  jbox_ready(&x->b);
  return x;
}

void testbox_free(t_testbox* x) { jbox_free(&x->b); }
void* testbox_anything(t_testbox*, symbol*, long, atom*) { return nullptr; }
void* testbox_int(t_testbox* x, long n) {
  x->last = n;
  return nullptr;
}

// A box with a text field.
zubclass* g_textbox = nullptr;
// Used both for the class and for each instance, so the two cannot drift apart; the constructor
// adds JBOX_BINBUF for the instance alone.
constexpr long kTextBoxFlags = JBOX_TEXTFIELD | JBOX_FIXWIDTH | JBOX_FONTATTR |
                               JBOX_TEXTJUSTIFICATIONATTR;

void* textbox_new(symbol*, long argc, atom* argv) {
  dictionary* d = static_cast<dictionary*>(object_dictionaryarg(argc, argv));
  if (!d) return nullptr;
  // The text box uses the test box's record, which is why it can share testbox_free and the same
  // size.
  auto* x = static_cast<t_testbox*>(object_alloc(g_textbox));
  if (!x) return nullptr;
  jbox_new(&x->b, kTextBoxFlags | JBOX_BINBUF, argc, argv);
  inlet_append(x, x, nullptr, nullptr);
  outlet_append(x, nullptr, nullptr);
  attr_dictionary_process(x, d);
  jbox_ready(&x->b);
  return x;
}

// A box holding a subpatcher.
struct t_subbox {
  t_jbox b;
  t_jpatcher* sub;
};
zubclass* g_subbox = nullptr;

void* subbox_new(symbol*, long argc, atom* argv) {
  auto* x = static_cast<t_subbox*>(object_alloc(g_subbox));
  if (!x) return nullptr;
  jbox_new(&x->b, 0, argc, argv);
  x->sub = static_cast<t_jpatcher*>(object_new_typed(gensym("nobox"), gensym("jpatcher"), 0,
                                                      nullptr));
  // Gives the subpatcher its way back to the box, from which its parent patcher is found.
  zub::patcher::jpatcher_setbox(x->sub, reinterpret_cast<object*>(x));
  jbox_ready(&x->b);
  return x;
}
// The box owns its subpatcher, so a test must not free it or keep it separately. The pointer is
// checked because the subpatcher may not have been made.
void subbox_free(t_subbox* x) {
  jbox_free(&x->b);
  if (x->sub) object_free(x->sub);
}
// One subpatcher at index 0, and null for any other index.
void* subbox_subpatcher(t_subbox* x, long index, void*) {
  return index == 0 ? x->sub : nullptr;
}

// The recording view.
struct t_testview {
  object ob;
  void* obex;
};
zubclass* g_testview = nullptr;

// Answers "?" for an atom that is not an object, a null object or a box without an id, so a log
// line can always be formed.
std::string id_of(const atom& a) {
  if (a.type != ATYPE_OBJECT || !a.value.w_obj) return "?";
  symbol* id = jbox_get_id(reinterpret_cast<t_jbox*>(a.value.w_obj));
  return id ? id->name : "?";
}

void* view_boxnotify(t_testview*, symbol*, long argc, atom* argv) {
  if (argc >= 2) g_view_log.push_back("box " + std::string(argv[0].value.w_sym->name) + " " +
                                      id_of(argv[1]));
  return nullptr;
}
void* view_patchernotify(t_testview*, symbol*, long argc, atom* argv) {
  if (argc >= 1) g_view_log.push_back("patcher " + std::string(argv[0].value.w_sym->name));
  return nullptr;
}
void* view_new() { return object_alloc(g_testview); }

}  // namespace

std::vector<std::string>& view_log() { return g_view_log; }

void init_patcher() {
  // SetUp calls this for every test, but classes may be registered only once in a process.
  static bool done = false;
  if (done) return;
  done = true;
  jpatcher_api_init();
  obj2_init();
  internals_initclass();

  zubclass* c = class_new(kTestBox, zub::to_method(&testbox_new), zub::to_method(&testbox_free),
                          long(sizeof(t_testbox)), nullptr, ATYPE_GIMME, 0);
  c->flags |= CLASSFLAG_NEWDICTIONARY;
  jbox_initclass(c, JBOX_COLOR);
  class_addmethod(c, zub::to_method(&testbox_int), "int", ATYPE_LONG, 0);
  class_addmethod(c, zub::to_method(&testbox_anything), "anything", ATYPE_GIMME, 0);
  class_register(gensym("box"), c);
  g_testbox = c;

  c = class_new(kTextBox, zub::to_method(&textbox_new), zub::to_method(&testbox_free),
                long(sizeof(t_testbox)), nullptr, ATYPE_GIMME, 0);
  c->flags |= CLASSFLAG_NEWDICTIONARY;
  jbox_initclass(c, kTextBoxFlags);
  class_addmethod(c, zub::to_method(&testbox_anything), "anything", ATYPE_GIMME, 0);
  class_register(gensym("box"), c);
  g_textbox = c;

  c = class_new("subbox", zub::to_method(&subbox_new), zub::to_method(&subbox_free),
                long(sizeof(t_subbox)), nullptr, ATYPE_GIMME, 0);
  c->flags |= CLASSFLAG_NEWDICTIONARY;
  jbox_initclass(c, 0);
  // Registered as ATYPE_CANT with direct_method because it takes a plain index and pointer rather
  // than atoms.
  class_addmethod(c, zub::direct_method<&subbox_subpatcher>(), "subpatcher", ATYPE_CANT, 0);
  class_register(gensym("box"), c);
  g_subbox = c;

  c = class_new("testview", zub::to_method(&view_new), nullptr, long(sizeof(t_testview)), nullptr,
                0);
  // Tells the class where in the record its obex pointer lies; the offset must follow the field if
  // the struct changes.
  class_obexoffset_set(c, long(offsetof(t_testview, obex)));
  class_addmethod(c, zub::to_method(&view_boxnotify), "boxnotify", ATYPE_GIMME, 0);
  class_addmethod(c, zub::to_method(&view_patchernotify), "patchernotify", ATYPE_GIMME, 0);
  class_register(gensym("nobox"), c);
  g_testview = c;

  // The seams between patchers and the built-in objects, as the application joins them.
  auto& b = zub::patcher::builtin_services();
  b.loadbang_queueobject = &loadbang_queueobject;
  b.loadbang_deleteobject = &loadbang_deleteobject;
  // The wrapper only changes the pointer type: the loadbang code takes an object, the table a
  // patcher. The wrappers below do the reverse, and none may capture, since the entries are plain
  // functions.
  b.loadbang_patcher = [](t_jpatcher* p) { loadbang_patcher(reinterpret_cast<object*>(p)); };
  b.loadbang_clearqueue = &loadbang_clearqueue;
  b.relay_connect = &pvar_connectsym;
  b.relay_disconnect = &pvar_disconnectsym;
  auto& o = zub::objects::services();
  o.jpatcher_getnamedbox = [](object* p, symbol* name) -> object* {
    return reinterpret_cast<object*>(jpatcher_getnamedbox(reinterpret_cast<t_jpatcher*>(p), name));
  };
  o.jpatcher_traverse_postorder = &zub::patcher::jpatcher_traverse_postorder;
  o.jpatcher_get_firstview = [](object* p) -> object* {
    return jpatcher_get_firstview(reinterpret_cast<t_jpatcher*>(p));
  };
}

void PatcherTest::SetUp() {
  init_patcher();
  pump_.on_dequeue([] { sched_dequeue(); });
  g_view_log.clear();
  // Drops loadbangs an earlier test may have left, which could name objects already freed.
  loadbang_clearqueue();
}

void PatcherTest::TearDown() {
  // Objects go first, so the clearing that follows also removes anything queued while they were
  // being freed.
  kept_.free_all();
  loadbang_clearqueue();
}

t_jpatcher* PatcherTest::new_patcher() {
  return kept_.keep(static_cast<t_jpatcher*>(
      object_new_typed(gensym("nobox"), gensym("jpatcher"), 0, nullptr)));
}

t_jpatcher* PatcherTest::new_patcher(dictionary* d) {
  atom a;
  atom_setobj(&a, d);
  return kept_.keep(static_cast<t_jpatcher*>(
      object_new_typed(gensym("nobox"), gensym("jpatcher"), 1, &a)));
}

t_jbox* PatcherTest::add(t_jpatcher* p, const std::string& attrs) {
  return static_cast<t_jbox*>(newobject_fromboxtext(p, ("newobj " + attrs).c_str()));
}

t_jbox* PatcherTest::add_json(t_jpatcher* p, const std::string& box) {
  object* d = parse_json("{\"box\": " + box + "}");
  if (!d) return nullptr;
  atom a, rv;
  atom_setobj(&a, d);
  // Starts as a null object, so that if no box is made the cast below answers null instead of
  // reading an unset atom.
  atom_setobj(&rv, nullptr);
  jpatcher_newobject(p, gensym("newobject"), 1, &a, &rv);
  object_free(d);
  return rv.type == ATYPE_OBJECT ? static_cast<t_jbox*>(static_cast<void*>(rv.value.w_obj))
                                 : nullptr;
}

t_jbox* PatcherTest::add_text(t_jpatcher* p, const std::string& text, double width,
                              double height, const std::string& more) {
  // The text is pasted in as it stands, so quotes and backslashes must already be escaped for
  // JSON. A non-empty "more" is joined as further members, for example "\"fontsize\": 14".
  std::string box = "{\"zubclass\": \"texttestbox\", \"patching_rect\": [10, 20, " +
                    std::to_string(width) + ", " + std::to_string(height) + "], \"text\": \"" +
                    text + "\"" + (more.empty() ? "" : ", " + more) + "}";
  return add_json(p, box);
}

t_jbox* PatcherTest::add_at(t_jpatcher* p, double x, double y, const std::string& more) {
  // Room for 255 characters; snprintf cuts off what is beyond, so "more" has to stay short.
  char text[256];
  std::snprintf(text, sizeof text, "@zubclass %s @patching_rect %g %g 50 20 %s", kTestBox, x, y,
                more.c_str());
  return add(p, text);
}

object* PatcherTest::add_view(t_jpatcher* p) {
  object* v = static_cast<object*>(object_new(gensym("nobox"), gensym("testview")));
  jpatcher_linkview(p, v);
  return kept_.keep(v);
}

t_jpatcher* PatcherTest::add_subpatcher(t_jpatcher* p, t_jbox** box) {
  auto* b = add(p, "@zubclass subbox @patching_rect 0 0 50 20");
  // The caller's pointer is written even when creation failed, and is then null like the answer.
  if (box) *box = b;
  return b ? reinterpret_cast<t_subbox*>(b)->sub : nullptr;
}

// The complement is computed as an int, so it is narrowed back to the field's eight bits before
// masking.
void PatcherTest::painted(t_jbox* b) { b->b_boxstate &= uint8_t(~JBOX_STATE_CONSTRUCTING); }

void expect_io_where_placed(t_jbox* b) {
  t_rect r{};
  // The list holds only appended inlets, while jbox_ioplacement also counts the box's first inlet
  // when it is drawn. The test box's one appended inlet is therefore checked as number 1; with the
  // flag clear, counting starts at 0.
  long n = b->b_drawfirstin ? 1 : 0;
  for (inlet* in = b->b_ob.inlets; in; in = in->next, ++n) {
    // A failed ASSERT leaves this helper only, not the test that called it.
    ASSERT_EQ(jbox_ioplacement(b, nullptr, n, &r, nullptr, 0), 0);
    // The position is stored as a whole number with the fraction dropped: a place of 12.7 is
    // expected as 12.
    EXPECT_EQ(in->xpos, int16_t(r.x)) << "inlet " << n;
  }
  n = 0;
  for (outlet* o = b->b_ob.outlets; o; o = o->next, ++n) {
    ASSERT_EQ(jbox_ioplacement(b, nullptr, n, &r, nullptr, 1), 0);
    EXPECT_EQ(o->xpos, int16_t(r.x)) << "outlet " << n;
  }
}

}  // namespace zub::test
