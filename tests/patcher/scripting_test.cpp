// Scripting a patcher by "script" messages, resolving boxes by name paths across patchers,
// numbered "poly~" instances, global patcher names, attributes and box ids, and what boxes
// answer of themselves (paths of box ids, descriptions, context menus), and the patcher's
// searches, hit tests and smaller queries.
#include "patcher/scripting.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "kernel/containers/dictionary.h"
#include "kernel/runtime/atom.h"
#include "kernel/runtime/atombuf.h"
#include "kernel/runtime/atomformat.h"
#include "kernel/runtime/attr.h"
#include "kernel/runtime/attrtyped.h"
#include "kernel/runtime/callunit.h"
#include "kernel/runtime/class.h"
#include "kernel/runtime/dispatch.h"
#include "kernel/runtime/inlet.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/outlet.h"
#include "kernel/runtime/symbol.h"
#include "kernel/services.h"
#include "kernel/system/sysmem.h"
#include "patcher/box.h"
#include "patcher/boxattr.h"
#include "patcher/boxgeom.h"
#include "patcher/boxmessages.h"
#include "kernel/containers/atomarray.h"
#include "patcher/filelist.h"
#include "patcher/monikers.h"
#include "patcher/navigation.h"
#include "patcher/notifyqueries.h"
#include "patcher/internal.h"
#include "patcher/patcher.h"
#include "patcher/patcherdoc.h"
#include "patcher/patchernotify.h"
#include "patcher/patchermessages.h"
#include "patcher/patcherops.h"
#include "patcher/patchline.h"
#include "patcher/services.h"
#include "tests/patcher/patcher_fixture.h"
#include "tests/support/atoms.h"
#include "tests/support/hook_guard.h"
#include "tests/support/json_doc.h"
#include "tests/support/temp_paths.h"
#include "tests/patcher/view_fixture.h"

namespace zub::test {
namespace {

// "zt.a": an object with two inlets, two outlets, a "size" attribute and the last int it heard.
struct t_scripting_a {
  object ob;
  void* obex;
  // proxy_new is handed the address of this field, so the object must stay in place until
  // scripting_a_free has deleted the proxy.
  long in;
  void* proxy;
  long size;
  long heard;
};
zubclass* g_scripting_a = nullptr;

void* scripting_a_new(symbol*, long, atom*) {
  auto* x = static_cast<t_scripting_a*>(object_alloc(g_scripting_a));
  if (!x) return nullptr;
  // The proxy adds inlet 1 beside the object's own inlet 0, which is what lets the tests connect
  // to "b 1". The two outlets appended next are numbers 0 and 1, so a cord from outlet 5 has
  // nowhere to start.
  x->proxy = proxy_new(x, 1, reinterpret_cast<int32_t*>(&x->in));
  outlet_append(x, nullptr, nullptr);
  outlet_append(x, nullptr, nullptr);
  // -1 means that no int has arrived yet, which a zeroed field could not tell from a received 0.
  x->heard = -1;
  return x;
}
void scripting_a_free(t_scripting_a* x) { proxy_delete(x->proxy); }
void* scripting_a_int(t_scripting_a* x, long n) {
  x->heard = n;
  return nullptr;
}

// "poly~": three instance patchers, reached through "subpatcher".
struct t_scripting_poly {
  object ob;
  void* obex;
  // The object owns its three patchers: scripting_poly_new makes them and scripting_poly_free
  // frees them. Tests put boxes straight into inst[0] to inst[2] and then look for them by path.
  t_jpatcher* inst[3];
};
zubclass* g_scripting_poly = nullptr;

void* scripting_poly_new(symbol*, long, atom*) {
  auto* x = static_cast<t_scripting_poly*>(object_alloc(g_scripting_poly));
  if (!x) return nullptr;
  for (t_jpatcher*& p : x->inst)
    p = static_cast<t_jpatcher*>(object_new_typed(S("nobox"), S("jpatcher"), 0, nullptr));
  return x;
}
void scripting_poly_free(t_scripting_poly* x) {
  for (t_jpatcher* p : x->inst) object_free(p);
}
// The index counts from zero, while the instance suffix in a name path counts from one, so
// "voices.3" arrives at inst[2]. Outside 0 to 2 the answer is null, which is how a caller learns
// that there is no such instance.
void* scripting_poly_subpatcher(t_scripting_poly* x, long index, void*) {
  return index >= 0 && index < 3 ? x->inst[index] : nullptr;
}

// "zt.ctx": offers as many context items as its argument says (labels "i1" ...), and records the
// choices it is given back.
struct t_scripting_ctx {
  object ob;
  void* obex;
  long items;
  std::vector<long>* chosen;
  // Tells the first call of scripting_ctx_menu, which asks for items, from the next one, which
  // brings back the choice. It is not set back, so a box offers its items once and each test case
  // needs a new box.
  bool asked;
};
zubclass* g_scripting_ctx = nullptr;
// The choices live outside the object, so a test can read them without reaching into the box. The
// test has to clear the list before each case.
std::vector<long> g_scripting_chosen;

void* scripting_ctx_new(symbol*, long argc, atom* argv) {
  auto* x = static_cast<t_scripting_ctx*>(object_alloc(g_scripting_ctx));
  if (x) x->items = argc > 0 ? atom_getlong(argv) : 0;
  return x;
}
// One method serves both directions, and count changes its meaning with them. On the first call it
// holds the room in labels on entry and the number of items on return. On the second it holds the
// chosen item, counted from one, which is recorded and left as it is.
void* scripting_ctx_menu(t_scripting_ctx* x, long* count, symbol** labels, long*) {
  if (x->asked) {
    g_scripting_chosen.push_back(*count);
    return nullptr;
  }
  x->asked = true;
  // Writes no more than the room it is told of, but claims what it wants.
  const long room = *count;
  // With 1000 items and room for 256 the loop stops after "i256", yet count goes back as 1000. The
  // caller therefore has to clamp the number before it reads the labels.
  for (long i = 0; i < x->items && i < room; ++i)
    labels[i] = gensym(("i" + std::to_string(i + 1)).c_str());
  *count = x->items;
  return nullptr;
}

// "zt.deaf": a UI box whose own hit test never answers.
zubclass* g_scripting_deaf = nullptr;
// This class is a box itself, not an object held in one, so it builds the box part with jbox_new
// and calls jbox_ready last. scripting_deaf_free must give that part back with jbox_free.
void* scripting_deaf_new(symbol*, long argc, atom* argv) {
  auto* x = static_cast<t_jbox*>(object_alloc(g_scripting_deaf));
  if (!x) return nullptr;
  jbox_new(x, 0, argc, argv);
  jbox_ready(x);
  return x;
}
void scripting_deaf_free(t_jbox* x) { jbox_free(x); }
// Zero means not hit, wherever the point lies. A search that comes to this box first has to go on
// to the boxes beneath it.
long scripting_deaf_hittest(t_jbox*, object*, t_pt*) { return 0; }

// Takes the place of the newload service while a ScriptingTest runs. It looks only among the
// classes registered under "box" and gives null for an unknown name, so the text of a box can
// create just what has been registered.
void* scripting_newload(symbol* s, long argc, atom* argv) {
  symbol* box = S("box");
  return class_findbyname(box, s) ? object_new_typed(box, s, argc, argv) : nullptr;
}

// The classes stay registered for the life of the process, so the first line turns later calls
// into no-ops. Each global is set right after its class is registered, because the matching
// constructor allocates from it; an object made earlier would have no class to come from.
void scripting_classes() {
  if (g_scripting_a) return;
  init_patcher();
  zubclass* c = class_new("zt.a", to_method(&scripting_a_new), to_method(&scripting_a_free),
                          sizeof(t_scripting_a), nullptr, ATYPE_GIMME, 0);
  // "zt.a", "poly~" and "zt.ctx" are plain objects that a box holds, and tests reach them through
  // jbox_get_object. "zt.deaf" below is laid out as a t_jbox and goes through jbox_initclass
  // instead.
  c->flags |= CLASSFLAG_BOX;
  class_obexoffset_set(c, long(offsetof(t_scripting_a, obex)));
  class_addmethod(c, to_method(&scripting_a_int), "int", ATYPE_LONG, 0);
  class_addattr(c, attr_offset_new("size", S("long"), 0, nullptr, nullptr,
                                   long(offsetof(t_scripting_a, size))));
  class_register(S("box"), c);
  g_scripting_a = c;
  c = class_new("poly~", to_method(&scripting_poly_new), to_method(&scripting_poly_free),
                sizeof(t_scripting_poly), nullptr, ATYPE_GIMME, 0);
  c->flags |= CLASSFLAG_BOX;
  class_obexoffset_set(c, long(offsetof(t_scripting_poly, obex)));
  class_addmethod(c, direct_method<&scripting_poly_subpatcher>(), "subpatcher", ATYPE_CANT, 0);
  class_register(S("box"), c);
  g_scripting_poly = c;
  c = class_new("zt.ctx", to_method(&scripting_ctx_new), nullptr, sizeof(t_scripting_ctx), nullptr,
                ATYPE_GIMME, 0);
  c->flags |= CLASSFLAG_BOX;
  class_obexoffset_set(c, long(offsetof(t_scripting_ctx, obex)));
  class_addmethod(c, direct_method<&scripting_ctx_menu>(), "locked_contextmenu", ATYPE_CANT, 0);
  class_register(S("box"), c);
  g_scripting_ctx = c;
  c = class_new("zt.deaf", to_method(&scripting_deaf_new), to_method(&scripting_deaf_free),
                sizeof(t_jbox), nullptr, ATYPE_GIMME, 0);
  c->flags |= CLASSFLAG_NEWDICTIONARY;
  jbox_initclass(c, 0);
  class_addmethod(c, to_method(&scripting_deaf_hittest), "hittest", ATYPE_CANT, 0);
  class_register(S("box"), c);
  g_scripting_deaf = c;
}

// Extends PatcherTest with the classes above and with a newload that can find them. The base
// set-up runs first. Tests drive the patcher through script and obj, and compare its state by the
// plain values that name_of, rect_of and text_of return.
class ScriptingTest : public PatcherTest {
 protected:
  void SetUp() override {
    PatcherTest::SetUp();
    scripting_classes();
  }

  // Sends "script" with the atoms of the text.
  void script(t_jpatcher* p, const char* text) {
    // The parser decides the atom types: "10" becomes an int and "10.5" a float, and several
    // commands accept one but not the other. The parsed array belongs to this helper, which frees
    // it after the message. A failed parse leaves only the helper, so the calling test goes on.
    long ac = 0;
    atom* av = nullptr;
    ASSERT_EQ(atom_setparse(&ac, &av, text), ERR_NONE) << text;
    typedmess(p, S("script"), ac, av);
    sysmem_freeptr(av);
  }
  // An object box of the text, with the scripting name when given.
  t_jbox* obj(t_jpatcher* p, const std::string& text, const std::string& name = "",
              double x = 10, double y = 10) {
    // The text is put between quotes, so it may not contain a quote itself; texts that do are sent
    // as atoms. Boxes are 40 wide and 20 high, and many expected rectangles are worked out from
    // that size.
    std::string attrs = "@text \"" + text + "\" @patching_rect " + std::to_string(x) + " " +
                        std::to_string(y) + " 40 20";
    if (!name.empty()) attrs += " @varname " + name;
    return add(p, attrs);
  }
  // A null box and a box without a name both give an empty string, so a comparison fails cleanly
  // instead of following a null pointer.
  static std::string name_of(t_jbox* b) {
    symbol* v = b ? jbox_get_varname(b) : nullptr;
    return v ? v->name : "";
  }
  static t_rect rect_of(t_jbox* b) {
    t_rect r{};
    jbox_get_patching_rect(b, &r);
    return r;
  }
  // Each atom is written with a prefix for its type, so "zt.a 2" gives "s:zt.a" and "i:2", and an
  // int never equals a float or a symbol of the same look. A null box, or one without atoms, gives
  // an empty list.
  static std::vector<std::string> text_of(t_jbox* b) {
    std::vector<std::string> out;
    if (b && b->b_boxatoms)
      for (long i = 0; i < b->b_boxatoms->count; ++i) out.push_back(describe(b->b_boxatoms->atoms[i]));
    return out;
  }

  // As a member of the fixture the replacement is in place before SetUp runs and lasts through the
  // whole test body.
  HookGuard<void* (*)(symbol*, long, atom*)> newload_{zub::builtin_services().newload,
                                                      &scripting_newload};
};

TEST_F(ScriptingTest, NewdefaultMakesBoxesOnlyFromItsThreeForms) {
  struct Case {
    const char* text;
    bool made;
    bool hidden;
    double x, y;
  };
  // A position is two ints, two floats or nothing at all. "10 20.5" mixes the types, "10" stands
  // alone and "5" takes the place of the name, so these three make no box. An x of -1 marks the
  // case whose position is left unchecked.
  const Case cases[] = {
      {"hidden newdefault foo 10 20 zt.a", true, true, 10, 20},
      {"newdefault foo 10.5 20.5 zt.a", true, false, 10.5, 20.5},
      {"newdefault foo zt.a", true, false, -1, -1},
      {"newdefault foo 10 20.5 zt.a", false, false, 0, 0},
      {"newdefault foo 10 zt.a", false, false, 0, 0},
      {"newdefault 5 zt.a", false, false, 0, 0},
  };
  for (const Case& c : cases) {
    // A new patcher for each case keeps the expected count at 0 or 1 and leaves the name "foo"
    // free.
    t_jpatcher* p = new_patcher();
    script(p, c.text);
    t_jbox* b = jpatcher_getnamedbox(p, S("foo"));
    ASSERT_EQ(b != nullptr, c.made) << c.text;
    EXPECT_EQ(jpatcher_get_count(p), c.made ? 1 : 0) << c.text;
    // The assertion above lets a null box through only where none was expected, so such a case
    // ends here and the checks below can use b.
    if (!b) continue;
    EXPECT_EQ(object_classname(jbox_get_object(b)), S("zt.a")) << c.text;
    EXPECT_EQ(b->b_hidden != 0, c.hidden) << c.text;
    if (c.x >= 0) {
      EXPECT_EQ(rect_of(b).x, c.x) << c.text;
      EXPECT_EQ(rect_of(b).y, c.y) << c.text;
    }
  }
}

TEST_F(ScriptingTest, NewdefaultClassTextKeepsQuotesAndBackslashes) {
  // The class text travels inside quotes: a quote in it, or a backslash at its end, neither
  // ends it early nor swallows the keys after it.
  const std::vector<std::vector<atom>> texts = {
      {asym("zt.a"), asym("say\"hi")},
      {asym("zt.a"), asym("end\\")},
      {asym("zt.a"), asym("a\\\"b"), along(3)},
  };
  for (const auto& text : texts) {
    t_jpatcher* p = new_patcher();
    // Built from atoms and not with script, so the quotes and backslashes reach the patcher
    // without passing through a text parser first.
    std::vector<atom> av = {asym("hidden"), asym("newdefault"), asym("q"), along(5), along(6)};
    av.insert(av.end(), text.begin(), text.end());
    typedmess(p, S("script"), long(av.size()), av.data());
    t_jbox* b = jpatcher_getnamedbox(p, S("q"));
    ASSERT_NE(b, nullptr) << describe(text[1]);
    // The comparison goes atom by atom, so splitting one symbol in two, or turning the int 3 into
    // text, would show.
    std::vector<std::string> want;
    for (const atom& a : text) want.push_back(describe(a));
    EXPECT_EQ(text_of(b), want);
    EXPECT_EQ(b->b_hidden, 1) << describe(text[1]);
    EXPECT_EQ(rect_of(b).x, 5);
  }
}

TEST_F(ScriptingTest, NamingByClassAndCountTakesTheNameFromItsHolder) {
  t_jpatcher* p = new_patcher();
  obj(p, "zt.a 1");
  obj(p, "zt.a 2");
  obj(p, "zt.a 2");
  obj(p, "zt.a");
  // Both count and match in the order of the box list.
  std::vector<t_jbox*> order;
  // The list is read once into an array. The pointers stay good because this test renames boxes
  // but deletes none.
  for (llelem* e = p->p_boxes->head; e; e = e->next) order.push_back(static_cast<t_jbox*>(e->thing));
  auto first_with = [&](const std::vector<std::string>& text) {
    for (t_jbox* b : order)
      if (text_of(b) == text) return b;
    return static_cast<t_jbox*>(nullptr);
  };
  // "nth" counts from one and looks at the class alone, not at the arguments. All four boxes are
  // "zt.a", so the number 2 is order[1].
  script(p, "nth t zt.a 2");
  EXPECT_EQ(name_of(order[1]), "t");
  // 0 lies before the first box and 5 beyond the fourth, so neither command may name anything.
  script(p, "nth u zt.a 0");
  script(p, "nth u zt.a 5");
  EXPECT_EQ(jpatcher_getnamedbox(p, S("u")), nullptr);
  t_jbox* one = first_with({"s:zt.a", "i:1"});
  t_jbox* two = first_with({"s:zt.a", "i:2"});
  // "class" goes by the whole text, arguments included, and takes the first match in list order.
  // Two boxes read "zt.a 2", so which of them is meant further down depends on that order.
  script(p, "class x zt.a 1");
  EXPECT_EQ(name_of(one), "x");
  // A second box named so takes the name from the first.
  script(p, "class x zt.a 2");
  EXPECT_EQ(name_of(two), "x");
  EXPECT_EQ(name_of(one), "");
  EXPECT_EQ(jpatcher_getnamedbox(p, S("x")), two);
  // The fourth box in the list may be the one that already holds the name. In that case it keeps
  // it, which is why the last check below has two possible answers.
  script(p, "nth x zt.a 4");
  EXPECT_EQ(name_of(order[3]), "x");
  EXPECT_EQ(name_of(two), order[3] == two ? "x" : "");
  // The text must match whole: type and count.
  script(p, "class y zt.a 2.");
  // This text has one atom too many, and the one before it has a float where the boxes hold an
  // int. Neither may name a box.
  script(p, "class y zt.a 2 2");
  EXPECT_EQ(jpatcher_getnamedbox(p, S("y")), nullptr);
  script(p, "class y zt.a");
  EXPECT_EQ(jpatcher_getnamedbox(p, S("y")), first_with({"s:zt.a"}));
}

TEST_F(ScriptingTest, ConnectPostsOnlyForConnectionsThatCannotBe) {
  t_jpatcher* p = new_patcher();
  t_jbox* a = obj(p, "zt.a", "a");
  t_jbox* b = obj(p, "zt.a", "b", 100, 100);
  script(p, "connect a 0 b 1");
  ASSERT_NE(jpatcher_getpatchline(p, a, 0, b, 1), nullptr);
  // Clearing the console here limits the comparison further down to what the next commands post.
  console_.clear();
  // Asking for a cord that already exists counts as done, not as a failure, so nothing is posted.
  script(p, "connect a 0 b 1");
  EXPECT_TRUE(console_.texts().empty());
  // "zt.a" has outlets 0 and 1 only, so outlet 5 cannot be connected, and no box is called
  // "nobody". Both messages repeat the names and numbers as they were sent.
  script(p, "connect a 5 b 0");
  script(p, "connect a 0 nobody 0");
  EXPECT_EQ(console_.texts(),
            (std::vector<std::string>{"script connect: can't make connection (a 5 -> b 0)",
                                      "script connect: can't make connection (a 0 -> nobody 0)"}));
  // Hidden connections make hidden cords; a wrong form does nothing.
  script(p, "hidden connect b 1 a 0");
  t_jpatchline* back = jpatcher_getpatchline(p, b, 1, a, 0);
  ASSERT_NE(back, nullptr);
  EXPECT_NE(back->hidden, 0);
  // A float is no outlet number. The check looks at outlet 0 because cutting 0.5 down to an int
  // would have made that cord.
  script(p, "connect a 0.5 b 0");
  EXPECT_EQ(jpatcher_getpatchline(p, a, 0, b, 0), nullptr);
  console_.clear();
  script(p, "disconnect a 0 b 1");
  EXPECT_EQ(jpatcher_getpatchline(p, a, 0, b, 1), nullptr);
  // The first "disconnect" removes the cord in silence and this repeat finds none, so the console
  // must hold exactly one text.
  script(p, "disconnect a 0 b 1");
  EXPECT_EQ(console_.texts(), std::vector<std::string>{"script disconnect: connection not found"});
}

TEST_F(ScriptingTest, BoxCommandsMoveSizeFlagAndSend) {
  t_jpatcher* p = new_patcher();
  t_jbox* a = obj(p, "zt.a", "a", 10, 10);
  t_jbox* r = obj(p, "zt.a", "r", 100, 200);
  struct Step {
    const char* text;
    double x, y, w, h;
  };
  // The steps work on one box, each starting from the rectangle the last one left, so their order
  // matters. A float, as in "move a 10.5 20", changes nothing. "offsetfrom" places the box
  // relative to r, which lies at 100, 200: with 0 from its top left corner, giving 100 + 1 = 101
  // and 200 + 2 = 202, and with 1 from its bottom right, giving 100 + 40 + 1 = 141 and 200 + 20 +
  // 2 = 222.
  const Step steps[] = {
      {"offset a 5 5", 15, 15, 40, 20},     {"move a 30 40", 30, 40, 40, 20},
      {"move a 10.5 20", 30, 40, 40, 20},   {"size a 60 30", 30, 40, 60, 30},
      {"offsetfrom a r 0 1 2", 101, 202, 60, 30}, {"offsetfrom a r 1 1 2", 141, 222, 60, 30},
      {"offset nobody 5 5", 141, 222, 60, 30},
  };
  for (const Step& s : steps) {
    script(p, s.text);
    t_rect got = rect_of(a);
    EXPECT_EQ(got.x, s.x) << s.text;
    EXPECT_EQ(got.y, s.y) << s.text;
    EXPECT_EQ(got.width, s.w) << s.text;
    EXPECT_EQ(got.height, s.h) << s.text;
  }
  script(p, "hide a");
  EXPECT_EQ(a->b_hidden, 1);
  script(p, "show a");
  EXPECT_EQ(a->b_hidden, 0);
  script(p, "ignoreclick a");
  EXPECT_EQ(a->b_ignoreclick, 1);
  script(p, "respondtoclick a");
  EXPECT_EQ(a->b_ignoreclick, 0);
  // The order of the box list is the order of drawing depth here: the box at the back is the first
  // object and the one in front is the last.
  script(p, "sendtoback r");
  EXPECT_EQ(jpatcher_get_firstobject(p), reinterpret_cast<object*>(r));
  script(p, "bringtofront r");
  EXPECT_EQ(jpatcher_get_lastobject(p), reinterpret_cast<object*>(r));
  // The flag holds yes or no and not the number sent, so 7 must read back as 1.
  script(p, "background a 7");
  EXPECT_EQ(a->b_background, 1);
  script(p, "background a 0");
  EXPECT_EQ(a->b_background, 0);
  // A bare number goes to the held object as its int message. With a leading symbol, as in "int
  // 7", that symbol names the message.
  script(p, "send a 42");
  EXPECT_EQ(reinterpret_cast<t_scripting_a*>(jbox_get_object(a))->heard, 42);
  script(p, "send a int 7");
  EXPECT_EQ(reinterpret_cast<t_scripting_a*>(jbox_get_object(a))->heard, 7);
  // The pointer r may not be used after this line, so the checks go by name and by count.
  script(p, "delete r");
  EXPECT_EQ(jpatcher_getnamedbox(p, S("r")), nullptr);
  EXPECT_EQ(jpatcher_get_count(p), 1);
  // Not a symbol first, an unknown sub-command, "hidden" alone: nothing.
  script(p, "5 a");
  script(p, "spin a");
  script(p, "hidden");
  EXPECT_EQ(jpatcher_get_count(p), 1);
}

TEST_F(ScriptingTest, ReplaceKeepsTheCordsAndTheName) {
  t_jpatcher* p = new_patcher();
  obj(p, "zt.a 1", "a");
  t_jbox* b = obj(p, "zt.a", "b", 100, 100);
  t_jbox* c = obj(p, "zt.a", "c", 200, 200);
  script(p, "connect a 0 b 0");
  script(p, "connect c 1 a 1");
  // The creation message is the patcher's "newobject" with a box dictionary.
  object* d = parse_json(R"({"box": {"zubclass": "newobj", "text": "zt.a 2"}})");
  ASSERT_NE(d, nullptr);
  // The name of the box to replace comes first, and the creation message follows it with its own
  // selector and arguments.
  atom av[4] = {asym("replace"), asym("a"), asym("newobject"), aobj(d)};
  typedmess(p, S("script"), 4, av);
  // The message leaves the dictionary with its sender, which frees it once typedmess has returned.
  object_free(d);
  // The box is looked up again because the replacement is a new box that has taken over the name.
  t_jbox* now = jpatcher_getnamedbox(p, S("a"));
  ASSERT_NE(now, nullptr);
  EXPECT_EQ(text_of(now), (std::vector<std::string>{"s:zt.a", "i:2"}));
  // Still three, since the new box came in the place of the old one and not beside it.
  EXPECT_EQ(jpatcher_get_count(p), 3);
  // One cord left the old box and the other entered it, so the two checks cover both directions.
  EXPECT_NE(jpatcher_getpatchline(p, now, 0, b, 0), nullptr);
  EXPECT_NE(jpatcher_getpatchline(p, c, 1, now, 1), nullptr);
  // "new" names what the creation message made, hidden when asked.
  object* e = parse_json(R"({"box": {"zubclass": "newobj", "text": "zt.a 3"}})");
  atom nv[5] = {asym("hidden"), asym("new"), asym("n"), asym("newobject"), aobj(e)};
  typedmess(p, S("script"), 5, nv);
  object_free(e);
  t_jbox* n = jpatcher_getnamedbox(p, S("n"));
  ASSERT_NE(n, nullptr);
  EXPECT_EQ(text_of(n), (std::vector<std::string>{"s:zt.a", "i:3"}));
  EXPECT_EQ(n->b_hidden, 1);
  // The field belongs to the patcher and not to the new box, so a value left behind by "hidden"
  // would outlast this one message.
  EXPECT_EQ(p->p_hidenewobjects, 0);
}

class NamePathTest : public ScriptingTest {};

TEST_F(NamePathTest, PathsThroughSubpatchersGlobalNamesInstancesAndAttributes) {
  t_jpatcher* top = new_patcher();
  t_jbox* subbox = nullptr;
  t_jpatcher* synth = add_subpatcher(top, &subbox);
  jbox_set_varname(subbox, S("s"));
  object_attr_setsym(synth, S("globalpatchername"), S("scripting.synth"));
  t_jbox* osc = obj(synth, "zt.a", "osc");
  t_jbox* voices = obj(top, "poly~", "voices");
  // The name of this box looks like an instance of "voices". An exact name has to win over reading
  // the ".0" as a number.
  t_jbox* exact = obj(top, "zt.a", "voices.0");
  auto* poly = reinterpret_cast<t_scripting_poly*>(jbox_get_object(voices));
  std::vector<t_jbox*> gains;
  // The three boxes share the name "gain" but lie in different patchers, so the result shows which
  // instance a path went into.
  for (t_jpatcher* inst : poly->inst) gains.push_back(obj(inst, "zt.a", "gain"));
  t_jbox* thing = obj(top, "zt.a", "thing");

  struct Case {
    const char* path;
    t_jbox* box;
    // The patcher in which the path ends. For most boxes it is the one that holds them, but for
    // "voices.2" it is the second instance, although the box itself lies in top.
    t_jpatcher* owner;
    const char* attr;
  };
  // A leading "::" starts at a global patcher name, otherwise the walk starts at top, and "parent"
  // goes one level up. A path that ends at a global patcher gives an owner but no box. In
  // "thing::size" the last element is no box but an attribute of the box before it, so it comes
  // back by itself in attr. A path that leads nowhere gives null for all three.
  const Case cases[] = {
      {"::scripting.synth::osc", osc, synth, nullptr},
      {"::scripting.synth", nullptr, synth, nullptr},
      {"s::osc", osc, synth, nullptr},
      {"s::parent::thing", thing, top, nullptr},
      {"voices.3::gain", gains[2], poly->inst[2], nullptr},
      {"voices.1::gain", gains[0], poly->inst[0], nullptr},
      // No fourth instance: the box alone, whose first subpatcher is the first instance.
      {"voices.4::gain", gains[0], poly->inst[0], nullptr},
      {"voices.0", exact, top, nullptr},
      {"voices.2", voices, poly->inst[1], nullptr},
      {"thing::size", thing, top, "size"},
      {"thing::colour", nullptr, nullptr, nullptr},
      {"s::nobody", nullptr, nullptr, nullptr},
      {"::nowhere::osc", nullptr, nullptr, nullptr},
      {"", nullptr, nullptr, nullptr},
      {":::", nullptr, nullptr, nullptr},
  };
  for (const Case& c : cases) {
    // Both outputs begin with a value that is wrong for a failing path, so null afterwards shows
    // that the call cleared them.
    symbol* attr = S("unset");
    t_jpatcher* owner = reinterpret_cast<t_jpatcher*>(top);
    EXPECT_EQ(jpatcher_resolvebox_ex(top, S(c.path), &attr, &owner), c.box) << c.path;
    EXPECT_EQ(owner, c.owner) << c.path;
    EXPECT_EQ(attr, c.attr ? S(c.attr) : nullptr) << c.path;
  }
  // The attribute output may be null when the caller does not want it.
  EXPECT_EQ(jpatcher_resolveobj(top, S("s::osc"), nullptr), jbox_get_object(osc));
  EXPECT_EQ(jpatcher_resolvepatcher(top, S("s")), synth);
  EXPECT_EQ(jpatcher_resolvepatcher(top, S("voices.2")), poly->inst[1]);
  EXPECT_EQ(jpatcher_resolvepatcher(top, S("::scripting.synth")), synth);
  // Box ids: the same walk without names.
  const std::string idpath = std::string(jbox_get_id(subbox)->name) + "::" + jbox_get_id(osc)->name;
  // Ids take the place of names here, joined with the same "::" and followed by the same instance
  // suffix.
  EXPECT_EQ(jpatcher_resolvebox_boxpath(top, S(idpath.c_str())), osc);
  EXPECT_EQ(jpatcher_resolveobj_boxpath(top, S(idpath.c_str())), jbox_get_object(osc));
  const std::string inst = std::string(jbox_get_id(voices)->name) + ".3::" + jbox_get_id(gains[2])->name;
  EXPECT_EQ(jpatcher_resolvebox_boxpath(top, S(inst.c_str())), gains[2]);
  const std::string missing = std::string(jbox_get_id(voices)->name) + ".9";
  // There are three instances and 9 is asked for. The walk by name falls back to the box in such a
  // case, as "voices.4" shows, but the walk by id gives null.
  EXPECT_EQ(jpatcher_resolvebox_boxpath(top, S(missing.c_str())), nullptr);
}

TEST_F(NamePathTest, LongPathsAndElementsStayInBounds) {
  t_jpatcher* top = new_patcher();
  t_jbox* subbox = nullptr;
  t_jpatcher* sub = add_subpatcher(top, &subbox);
  jbox_set_varname(subbox, S("sub"));
  // An element of 600 characters must be compared whole, since a copy cut short would no longer
  // match the name of the box.
  const std::string longname(600, 'n');
  t_jbox* deep = obj(sub, "zt.a", longname);
  EXPECT_EQ(jpatcher_resolvebox(top, S(("sub::" + longname).c_str()), nullptr), deep);
  std::string many;
  // The first "sub" leads into the subpatcher, which holds no box of that name, so the second of
  // the 300 elements already ends the walk.
  for (int i = 0; i < 300; ++i) many += i ? "::sub" : "sub";
  EXPECT_EQ(jpatcher_resolvebox(top, S(many.c_str()), nullptr), nullptr);
  // The same long text is now the name of a box in top. It has to be found as it stands, although
  // it contains "::".
  t_jbox* named = obj(top, "zt.a", many);
  EXPECT_EQ(jpatcher_resolvebox(top, S(many.c_str()), nullptr), named);
  // Forty sevens are far more than a 64-bit integer can hold, and the box so named has no
  // instances. The path must end in null.
  const std::string suffix = longname + "." + std::string(40, '7');
  EXPECT_EQ(jpatcher_resolvebox(top, S(("sub::" + suffix).c_str()), nullptr), nullptr);
}

class BoxMessagesTest : public ScriptingTest {};

TEST_F(BoxMessagesTest, PathsDescriptionsAndMessagesOfBoxes) {
  t_jpatcher* top = new_patcher();
  // The ids are set by hand, which makes the expected paths known beforehand. Each path begins
  // with the box in the top patcher and leaves out the patcher itself.
  t_jbox* outer = add(top, "@zubclass subbox @id obj-1 @patching_rect 0 0 50 20");
  t_jpatcher* mid = patcher::jpatcher_subpatcherfrombox_withindex(outer, 0);
  ASSERT_NE(mid, nullptr);
  t_jbox* inner = add(mid, "@zubclass subbox @id obj-3 @patching_rect 0 0 50 20");
  t_jpatcher* low = patcher::jpatcher_subpatcherfrombox_withindex(inner, 0);
  ASSERT_NE(low, nullptr);
  t_jbox* leaf = add(low, "@zubclass testbox @id obj-5 @patching_rect 0 0 50 20");
  EXPECT_EQ(jbox_get_boxpath(leaf), S("obj-1::obj-3::obj-5"));
  EXPECT_EQ(jbox_get_boxpath(outer), S("obj-1"));
  // The path must also lead back to the box it was taken from.
  EXPECT_EQ(jpatcher_resolvebox_boxpath(top, jbox_get_boxpath(leaf)), leaf);

  struct Case {
    const char* text;
    const char* description;
  };
  // For a patcher the description takes in the text after the class name, and the dash stays when
  // there is none. For other objects it is the class name alone, without the arguments.
  const Case cases[] = {{"p mixer", "patcher - mixer"}, {"p", "patcher - "}, {"zt.a 1", "zt.a"}};
  for (const Case& c : cases) {
    t_jbox* b = obj(top, c.text);
    ASSERT_NE(b, nullptr) << c.text;
    EXPECT_EQ(jbox_getdescription(b), S(c.description)) << c.text;
    char help[8];
    jbox_get_helpname_for_namespace(b, S("nobox"), help, sizeof help);
    // The expected name is the text up to the first space. Without a space find gives npos, and
    // substr then returns the whole text, as for "p".
    EXPECT_EQ(std::string(help), std::string(c.text).substr(0, std::string(c.text).find(' ')));
  }

  // "message" reaches the held object; "understands" and "subpatcher" ask it.
  t_jbox* a = obj(top, "zt.a");
  atom seven[2] = {asym("int"), along(7)};
  // The first atom after "message" is the selector for the held object and the rest are its
  // arguments, so the box passes on "int 7".
  EXPECT_EQ(object_method_typed(a, S("message"), 2, seven, nullptr), ERR_NONE);
  EXPECT_EQ(reinterpret_cast<t_scripting_a*>(jbox_get_object(a))->heard, 7);
  atom rv, sel = asym("int");
  ASSERT_EQ(object_method_typed(a, S("understands"), 1, &sel, &rv), ERR_NONE);
  EXPECT_EQ(atom_getlong(&rv), 1);
  sel = asym("fly");
  object_method_typed(a, S("understands"), 1, &sel, &rv);
  EXPECT_EQ(atom_getlong(&rv), 0);
  t_jbox* voices = obj(top, "poly~");
  // The index in the message counts from zero, so 1 asks for the second instance.
  atom two = along(1);
  object_method_typed(voices, S("subpatcher"), 1, &two, &rv);
  EXPECT_EQ(atom_getobj(&rv),
            reinterpret_cast<t_scripting_poly*>(jbox_get_object(voices))->inst[1]);
  EXPECT_EQ(jbox_containsbpatcher(a) + jbox_containsvsttilde(a) + jbox_containszubtilde(a), 0);
}

long g_scripting_menu_pick = 0;
long g_scripting_menu_shown = 0;
// Plays the part of the menu on the screen: it notes how many items it was shown and answers with
// the choice the test has set. It reads the last label, so count must be at least 1; with 256
// items that label has to be "i256".
long scripting_menu(t_jbox*, object*, long count, symbol* const* labels, const long*) {
  g_scripting_menu_shown = count;
  EXPECT_EQ(labels[count - 1], S(("i" + std::to_string(count)).c_str()));
  return g_scripting_menu_pick;
}

TEST_F(BoxMessagesTest, ContextMenuItemsComeFromTheObjectAndGoBackToIt) {
  HookGuard<long (*)(t_jbox*, object*, long, symbol* const*, const long*)> menu(
      patcher::shell_services().box_contextmenu, &scripting_menu);
  t_jpatcher* p = new_patcher();
  struct Case {
    // pick is what the menu will answer, with 0 for dismissed. answer is what jbox_boxcontextmenu
    // returns: the number of items after clamping, whatever was picked. shown is the number the
    // menu saw, and it stays 0 if the menu is never called.
    long items, pick, answer, shown;
    std::vector<long> chosen;
  };
  const Case cases[] = {
      {2, 2, 2, 2, {2}},          // the second item chosen goes back as 2
      {2, 0, 2, 2, {}},           // dismissed: nothing goes back
      {0, 1, 0, 0, {}},           // no items: no menu
      {1000, 3, 256, 256, {3}},   // more than the room: clamped to it
  };
  for (const Case& c : cases) {
    g_scripting_chosen.clear();
    g_scripting_menu_shown = 0;
    g_scripting_menu_pick = c.pick;
    t_jbox* b = obj(p, "zt.ctx " + std::to_string(c.items));
    EXPECT_EQ(jbox_boxcontextmenu(b, nullptr), c.answer) << c.items;
    EXPECT_EQ(g_scripting_menu_shown, c.shown) << c.items;
    EXPECT_EQ(g_scripting_chosen, c.chosen) << c.items;
  }
  // Without a menu to show (no display), nothing is chosen.
  HookGuard<long (*)(t_jbox*, object*, long, symbol* const*, const long*)> none(
      patcher::shell_services().box_contextmenu, nullptr);
  g_scripting_chosen.clear();
  // The answer is still 2, because it tells how many items there were and not whether a menu could
  // be shown.
  EXPECT_EQ(jbox_boxcontextmenu(obj(p, "zt.ctx 2"), nullptr), 2);
  EXPECT_TRUE(g_scripting_chosen.empty());
}

class NavigationTest : public ScriptingTest {
 protected:
  // Takes the array over: it describes the atoms and then frees them, so the caller may not use av
  // afterwards. A null array goes with a count of 0.
  static std::vector<std::string> texts(long n, atom* av) {
    std::vector<std::string> out;
    for (long i = 0; i < n; ++i) out.push_back(describe(av[i]));
    if (av) sysmem_freeptr(av);
    return out;
  }
};

TEST_F(NavigationTest, FindInThePatcherAndItsSubpatchers) {
  t_jpatcher* top = new_patcher();
  t_jbox* one = obj(top, "zt.a 1");
  t_jbox* two = obj(top, "zt.a 2", "Mixer");
  obj(top, "poly~");
  t_jbox* subbox = obj(top, "p inner");
  auto* sub = reinterpret_cast<t_jpatcher*>(jbox_get_object(subbox));
  ASSERT_TRUE(patcher::is_patcher(sub));
  for (int i = 0; i < 3; ++i) obj(sub, "zt.a");
  // The ids come in box-list order.
  std::vector<std::string> ids;
  // Walking the list gives the ids in the order the search reports them, without assuming that it
  // is the order in which the boxes were made.
  for (llelem* e = top->p_boxes->head; e; e = e->next)
    if (e->thing == one || e->thing == two)
      ids.push_back(describe(asym(static_cast<t_jbox*>(e->thing)->b_id->name)));
  struct Case {
    const char* text;
    long flags;
    long boxes, hits;  // matching boxes of the top patcher, matches in the subpatcher
  };
  // With 0x10000 added to the flags "ZT.A" no longer finds "zt.a". With 0x20000 added "zt." finds
  // nothing, while the full "zt.a" still matches. "mix" finds the box named "Mixer" under 4, and
  // "inner" finds the box "p inner" under 2.
  const Case cases[] = {
      {"zt.a", 1, 2, 3},          {"ZT.A", 1, 2, 3},          {"ZT.A", 0x10001, 0, 0},
      {"zt.", 0x20001, 0, 0},     {"zt.a", 0x20001, 2, 3},    {"mix", 4, 1, 0},
      {"mix", 0x10004, 0, 0},     {"", 1, 0, 0},              {"inner", 2, 1, 0},
  };
  for (const Case& c : cases) {
    long nb = -1, np = -1;
    atom *b = nullptr, *pp = nullptr;
    ASSERT_EQ(jpatcher_find(top, c.text, c.flags, &nb, &b, &np, &pp), 0) << c.text;
    EXPECT_EQ(nb, c.boxes) << c.text << " " << c.flags;
    // The second array holds pairs, a patcher id and the number of matches in that patcher, so np
    // entries take np * 2 atoms.
    std::vector<std::string> found = texts(nb, b), hits = texts(np * 2, pp);
    if (c.boxes == 2) {
      EXPECT_EQ(found, ids);
    }
    if (c.hits) {
      EXPECT_EQ(hits, (std::vector<std::string>{describe(asym(sub->p_patcherid->name)),
                                                describe(along(int32_t(c.hits)))}));
    } else {
      EXPECT_TRUE(hits.empty()) << c.text;
    }
  }
  long nb = 0, np = 0;
  atom *b = nullptr, *pp = nullptr;
  // The outputs for the counts are required, and so is the patcher. Without them the call answers
  // -1.
  EXPECT_EQ(jpatcher_find(top, "x", 1, nullptr, &b, &np, &pp), -1);
  EXPECT_EQ(jpatcher_find(nullptr, "x", 1, &nb, &b, &np, &pp), -1);

  // Descriptions of patchers in boxes.
  struct Desc {
    const char* text;
    const char* description;
  };
  for (const Desc& d : {Desc{"p mixer", "subpatcher mixer"}, Desc{"p", "subpatcher "}}) {
    auto* p = reinterpret_cast<t_jpatcher*>(jbox_get_object(obj(top, d.text)));
    char out[64];
    jpatcher_getdescription(p, out, sizeof out);
    EXPECT_STREQ(out, d.description);
    // Five bytes leave room for four characters and the closing null, so the text must be cut to
    // "subp".
    char small[5];
    jpatcher_getdescription(p, small, sizeof small);
    EXPECT_STREQ(small, "subp");
    // jpatcher_helpname is not told the size of the buffer, so the caller has to give it plenty.
    // The answer is the full class name even where the box says "p".
    char help[512];
    jpatcher_helpname(p, help);
    EXPECT_STREQ(help, "patcher") << d.text;
  }
  // The buffer starts with text in it, so the empty result shows that the call wrote there. A
  // top-level patcher lies in no box and has no description.
  char out[8] = "x";
  jpatcher_getdescription(top, out, sizeof out);
  EXPECT_STREQ(out, "");
}

TEST_F(NavigationTest, HitTestSkipsBoxesThatDoNotAnswer) {
  HookGuard<long (*)(object*)> locked(patcher::view_services().view_locked,
                                     [](object*) -> long { return 1; });
  t_jpatcher* p = new_patcher();
  object* view = add_view(p);
  // The first box covers 10 to 60 and the second 20 to 70 in both directions, so the point 30, 30
  // lies in both. The second is brought to the front and would be met first, but its hit test
  // answers 0.
  t_jbox* lower = add(p, "@zubclass testbox @patching_rect 10 10 50 50");
  t_jbox* upper = add(p, "@zubclass zt.deaf @patching_rect 20 20 50 50");
  jbox_bringtofront(upper);
  long result = -1, part = -1;
  t_jbox* hit = nullptr;
  ASSERT_EQ(jpatcher_hittest(p, view, 30, 30, &result, &hit, &part), 0);
  EXPECT_EQ(hit, lower);
  EXPECT_NE(result, 0);
  // A locked background is never hit; nothing at all answers then.
  jbox_set_background(lower, 1);
  // It takes both the flag on the box and this one on the patcher. The outputs still hold the hit
  // from before, so the null and the 0 checked below must have been written by the second call.
  p->p_bglocked = 1;
  jpatcher_hittest(p, view, 30, 30, &result, &hit, &part);
  EXPECT_EQ(hit, nullptr);
  EXPECT_EQ(result, 0);
  EXPECT_EQ(jpatcher_hittest(p, nullptr, 30, 30, &result, &hit, &part), -1);
}

TEST_F(NavigationTest, CordsBaggedAndRestoredAndToolbarItems) {
  t_jpatcher* p = new_patcher();
  t_jbox* a = obj(p, "zt.a", "a");
  t_jbox* b = obj(p, "zt.a", "b", 100, 100);
  t_jbox* c = obj(p, "zt.a", "c", 200, 200);
  script(p, "connect a 0 b 0");
  script(p, "connect c 1 b 1");
  long n = 0;
  atom* lines = nullptr;
  // Gathers the cords at both inlets of b. The array and the objects in it belong to the caller,
  // which frees them in two steps at the end.
  ASSERT_EQ(jpatcher_baglines(p, b, &n, &lines), 0);
  ASSERT_EQ(n, 2);
  object_method(p, S("freelinesconnectedto"), b, 0L, nullptr);
  // A cord that is still there is freed by hand, so the patcher has none left before the restore.
  // The null check covers those that are already gone.
  for (t_jpatchline* x : {jpatcher_getpatchline(p, a, 0, b, 0), jpatcher_getpatchline(p, c, 1, b, 1)})
    if (x) object_free(x);
  EXPECT_EQ(jpatcher_get_firstline(p), nullptr);
  // The cords themselves no longer exist, so what was bagged must be enough to make them anew.
  EXPECT_EQ(jpatcher_restorelines(p, n, lines), 0);
  EXPECT_NE(jpatcher_getpatchline(p, a, 0, b, 0), nullptr);
  EXPECT_NE(jpatcher_getpatchline(p, c, 1, b, 1), nullptr);
  for (long i = 0; i < n; ++i) object_free(atom_getobj(&lines[i]));
  sysmem_freeptr(lines);
  EXPECT_EQ(jpatcher_baglines(p, b, nullptr, &lines), -1);

  auto has = [](linklist* l, symbol* s) {
    // Symbols are unique for their text, so comparing pointers is enough. A list that was never
    // made counts as empty.
    for (llelem* e = l ? l->head : nullptr; e; e = e->next)
      if (e->thing == s) return true;
    return false;
  };
  object_method(p, S("includetoolbaritem"), S("lock"));
  EXPECT_TRUE(has(p->p_toolbaradditions, S("lock")));
  object_method(p, S("excludetoolbaritem"), S("lock"));
  EXPECT_FALSE(has(p->p_toolbaradditions, S("lock")));
  EXPECT_FALSE(has(p->p_toolbarexclusions, S("lock")));
  // The first exclusion only took the item out of the additions. With nothing left to take out,
  // this one enters it in the list of exclusions.
  object_method(p, S("excludetoolbaritem"), S("lock"));
  EXPECT_TRUE(has(p->p_toolbarexclusions, S("lock")));
}

// The mixer owner a running mixer engine wants in the top-level patcher: it marks the patcher
// as owned, as the real one does.
struct t_scripting_mixerowner {
  object ob;
};
long g_scripting_mixerowners = 0;
void* scripting_mixerowner_new(symbol*, long argc, atom* argv) {
  // The patcher comes as the second argument, so with fewer there is nothing to mark and no owner
  // is made.
  if (argc < 2) return nullptr;
  auto* x = static_cast<t_scripting_mixerowner*>(
      object_alloc(class_findbyname(S("nobox"), S("mixerpatcherowner"))));
  object_obex_store(atom_getobj(&argv[1]), S("##mixerpatcherowner##"), x);
  ++g_scripting_mixerowners;
  return x;
}

TEST_F(NavigationTest, AMixerEngineGetsOneOwnerPerTopLevelPatcher) {
  // The class outlives the test, so it is looked up first and not registered twice when the test
  // runs again in the same process.
  if (!class_findbyname(S("nobox"), S("mixerpatcherowner"))) {
    zubclass* c = class_new("mixerpatcherowner", to_method(&scripting_mixerowner_new), nullptr,
                            sizeof(t_scripting_mixerowner), nullptr, ATYPE_GIMME, 0);
    class_register(S("nobox"), c);
  }
  t_jpatcher* top = new_patcher();
  g_scripting_mixerowners = 0;
  object_method(top, S("makemixerpatcherowner"));
  EXPECT_EQ(g_scripting_mixerowners, 0);  // no engine running
  t_jpatcher* engine = new_patcher();
  // The running engine is found through the thing of this symbol. The symbol is shared by the
  // whole process, so it is set back to null right after the two calls.
  S("##mixerengineinstance##")->thing = engine;
  object_method(top, S("makemixerpatcherowner"));
  object_method(top, S("makemixerpatcherowner"));
  S("##mixerengineinstance##")->thing = nullptr;
  EXPECT_EQ(g_scripting_mixerowners, 1);
  void* owner = nullptr;
  object_obex_lookup(top, S("##mixerpatcherowner##"), &owner);
  ASSERT_NE(owner, nullptr);
  // The owner is taken out of the patcher before it is freed, so the patcher is not left holding a
  // dead object.
  object_obex_chuck(top, S("##mixerpatcherowner##"));
  object_free(owner);
}

// A counter at file level, because the hook is a plain function pointer and a lambda that captured
// a local could not be turned into one.
long g_scripting_heard = 0;

TEST_F(NavigationTest, NotificationsQueriesAndTheAbstractionsMenuItem) {
  HookGuard<void (*)(t_jpatcher*, symbol*, object*, void*)> heard(
      patcher::shell_services().defaults_notify,
      [](t_jpatcher*, symbol*, object*, void*) { ++g_scripting_heard; });
  t_jpatcher* top = new_patcher();
  g_scripting_heard = 0;
  // The two calls differ only in the sender. A change announced by the patcher itself is passed
  // over, and one from its p_box reaches the hook.
  object_method(top, S("notify"), S("x"), S("defaultvaluechanged"), top, nullptr);
  EXPECT_EQ(g_scripting_heard, 0);
  object_method(top, S("notify"), S("x"), S("defaultvaluechanged"), top->p_box, nullptr);
  EXPECT_EQ(g_scripting_heard, 1);

  long n = -1;
  symbol** names = nullptr;
  EXPECT_EQ(jpatcher_getboxnames(top, &n, &names), 0);
  EXPECT_EQ(n, 0);
  t_jbox* a = obj(top, "zt.a", "a");
  t_jbox* b = obj(top, "zt.a", "b");
  script(top, "connect a 1 b 0");
  // The message debugger asks with the two objects first, then outlet and inlet.
  EXPECT_EQ(object_method(top, S("linefromobjects"), jbox_getobject(a), jbox_getobject(b), 1L, 0L),
            static_cast<void*>(jpatcher_getpatchline(top, a, 1, b, 0)));
  // The cord leaves outlet 1, so asking about outlet 0 finds none. The next check passes the boxes
  // in place of the objects they hold, and that finds none either.
  EXPECT_EQ(object_method(top, S("linefromobjects"), jbox_getobject(a), jbox_getobject(b), 0L, 0L),
            nullptr);
  EXPECT_EQ(object_method(top, S("linefromobjects"), a, b, 1L, 0L), nullptr);
  jpatcher_getboxnames(top, &n, &names);
  ASSERT_EQ(n, 2);
  // Both orders are accepted, since the test relies only on which names are there.
  EXPECT_TRUE((names[0] == S("a") && names[1] == S("b")) || (names[0] == S("b") && names[1] == S("a")));
  sysmem_freeptr(names);

  // The brackets are part of the box text but not of the menu item, which must read "mixer".
  auto* sub = reinterpret_cast<t_jpatcher*>(jbox_get_object(obj(top, "p [mixer]")));
  t_jbox* deeper = obj(sub, "p inner");
  auto* inner = reinterpret_cast<t_jpatcher*>(jbox_get_object(deeper));
  // The mark has to reach the patcher nested inside as well, and "clearclass" further down must
  // take it off there too.
  object_method(sub, S("setclass"));
  EXPECT_EQ(sub->p_abstraction, 1);
  EXPECT_EQ(inner->p_abstraction, 1);
  symbol* items[4] = {};
  long count = 0;
  // The count goes in as 0 and the patcher raises it for the item it adds, so it has to be set
  // back before each question.
  object_method(sub, S("contextmenu"), &count, items);
  ASSERT_EQ(count, 1);
  EXPECT_EQ(items[0], S("Open Original \"mixer\""));
  // An abstraction that is being edited offers no item, although it is still marked as one.
  sub->p_editedabstraction = 1;
  count = 0;
  object_method(sub, S("contextmenu"), &count, items);
  EXPECT_EQ(count, 0);
  object_method(sub, S("clearclass"));
  EXPECT_EQ(inner->p_abstraction, 0);
  count = 0;
  object_method(top, S("contextmenu"), &count, items);
  EXPECT_EQ(count, 0);
}

// "jed": the text window double, recording its title, the text inserted into it and whether it
// is marked modified.
struct t_scripting_jed {
  object ob;
  void* obex;
  symbol* title;
  char dirty;
};
zubclass* g_scripting_jed = nullptr;
std::string g_scripting_jed_text;
std::vector<t_scripting_jed*> g_scripting_jeds;
bool g_scripting_jed_fails = false;

void* scripting_jed_new(symbol*, long, atom*) {
  // Lets a test act out a system in which no text window can be made.
  if (g_scripting_jed_fails) return nullptr;
  auto* x = static_cast<t_scripting_jed*>(object_alloc(g_scripting_jed));
  if (!x) return nullptr;
  // A new window starts out modified, so the 0 found later shows that the listing cleared the mark
  // after inserting its text.
  x->dirty = 1;
  g_scripting_jeds.push_back(x);
  return x;
}
void* scripting_jed_inserttext(t_scripting_jed*, const char* text, symbol* encoding) {
  // Text announced in another encoding is left out, so it would show up as a gap against the
  // golden file.
  if (encoding == S("utf-8")) g_scripting_jed_text += text;
  return nullptr;
}

// "zt.sig": a class with a 64-bit signal method.
zubclass* g_scripting_sig = nullptr;
void* scripting_sig_new(symbol*, long, atom*) { return object_alloc(g_scripting_sig); }
void* scripting_sig_dsp64(object*) { return nullptr; }

void scripting_filelist_classes() {
  if (g_scripting_jed) return;
  zubclass* c = class_new("jed", to_method(&scripting_jed_new), nullptr, sizeof(t_scripting_jed),
                          nullptr, ATYPE_GIMME, 0);
  class_obexoffset_set(c, long(offsetof(t_scripting_jed, obex)));
  class_addmethod(c, direct_method<&scripting_jed_inserttext>(), "inserttext", ATYPE_CANT, 0);
  class_addattr(c, attr_offset_new("title", S("symbol"), 0, nullptr, nullptr,
                                   long(offsetof(t_scripting_jed, title))));
  class_addattr(c, attr_offset_new("dirty", S("char"), 0, nullptr, nullptr,
                                   long(offsetof(t_scripting_jed, dirty))));
  class_register(S("nobox"), c);
  g_scripting_jed = c;
  c = class_new("zt.sig", to_method(&scripting_sig_new), nullptr, sizeof(object), nullptr,
                ATYPE_GIMME, 0);
  c->flags |= CLASSFLAG_BOX;
  class_addmethod(c, direct_method<&scripting_sig_dsp64>(), "dsp64", ATYPE_CANT, 0);
  class_register(S("box"), c);
  g_scripting_sig = c;
}

// The text of a golden file of tests/patcher/golden; ZUB_UPDATE_GOLDENS=1 writes it instead.
std::string scripting_golden_text(const std::string& name, const std::string& got) {
  const std::string file = std::string(ZUB_SOURCE_DIR) + "/tests/patcher/golden/" + name;
  // The file is written first and read back below, so in an updating run the comparison holds by
  // itself and proves nothing about the text.
  if (const char* update = std::getenv("ZUB_UPDATE_GOLDENS"); update && *update == '1')
    std::ofstream(file, std::ios::binary) << got;
  // A golden file that cannot be opened reads as empty text, so the comparison then fails unless
  // the listing was empty too.
  std::ifstream in(file, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST_F(NavigationTest, FileListNamesEachAbstractionAndExternalOnce) {
  scripting_filelist_classes();
  TempPaths folder;
  t_jpatcher* top = new_patcher();
  top->p_name = S("song");
  // The folder makes both classes count as externals that come from a file. They outlive the test,
  // so their paths go back to 0 after the listing.
  class_setpath(g_scripting_a, folder.id());
  class_setpath(g_scripting_sig, folder.id());
  obj(top, "zt.a");
  // One abstraction used twice, another once, a plain subpatcher, and externals inside them.
  for (const char* file : {"synth.zubpat", "drums.zubpat", "synth.zubpat", ""}) {
    auto* sub = reinterpret_cast<t_jpatcher*>(jbox_get_object(obj(top, "p inner")));
    ASSERT_TRUE(patcher::is_patcher(sub));
    // The empty name stands for the plain subpatcher, which gets no file and so must not be listed
    // as an abstraction. The others have their file on disk before the patcher is told its name.
    if (*file) {
      folder.write(file, "{}");
      jpatcher_filename(sub, file, folder.id());
    }
    obj(sub, "zt.a");
    obj(sub, "zt.sig");
  }
  g_scripting_jed_text.clear();
  g_scripting_jeds.clear();
  typedmess(top, S("listfiles"), 0, nullptr);
  class_setpath(g_scripting_a, 0);
  class_setpath(g_scripting_sig, 0);
  ASSERT_EQ(g_scripting_jeds.size(), 1u);
  t_scripting_jed* window = g_scripting_jeds[0];
  EXPECT_EQ(window->title, S("File List (song)"));
  EXPECT_EQ(window->dirty, 0);
  object_free(window);
  std::string got = g_scripting_jed_text;
  // The temporary folder differs from run to run, so each mention of it becomes "<folder>" before
  // the text is compared.
  for (size_t at; (at = got.find(folder.folder())) != std::string::npos;)
    got.replace(at, folder.folder().size(), "<folder>");
  EXPECT_EQ(got, scripting_golden_text("filelist.txt", got));

  // Without a text window there is no list, and the console says so.
  g_scripting_jeds.clear();
  console_.clear();
  // Set back straight after the call, so that later tests get their window again.
  g_scripting_jed_fails = true;
  jpatcher_listfiles(top);
  g_scripting_jed_fails = false;
  EXPECT_TRUE(g_scripting_jeds.empty());
  EXPECT_TRUE(console_.has(1, "no text window to show the file list"));
}

std::vector<std::string> g_scripting_loaded;
// Notes the name and the folder id it is asked for, and makes nothing. Opening therefore ends in
// -1 both with and without a file name, and only this list tells whether a load was tried.
void* scripting_fileload(const char* name, int16_t path, uint32_t) {
  g_scripting_loaded.push_back(std::string(name) + " " + std::to_string(path));
  return nullptr;
}

TEST_F(NavigationTest, OriginalsSelectionTransformsAndDeviceQueries) {
  TempPaths folder;
  t_jpatcher* top = new_patcher();
  t_jbox* box = obj(top, "p inner");
  auto* sub = reinterpret_cast<t_jpatcher*>(jbox_get_object(box));
  // Opening the original file: none without a file name; else loaded from the patcher's folder.
  HookGuard<void* (*)(const char*, int16_t, uint32_t)> load(file_services().fileload_type,
                                                            &scripting_fileload);
  g_scripting_loaded.clear();
  EXPECT_EQ(object_method(sub, S("openoriginal")), reinterpret_cast<void*>(-1));
  EXPECT_TRUE(g_scripting_loaded.empty());
  jpatcher_filename(sub, "inner.zubpat", folder.id());
  EXPECT_EQ(jpatcher_openoriginal(sub), -1);  // the loader made nothing
  EXPECT_EQ(g_scripting_loaded,
            std::vector<std::string>{"inner.zubpat " + std::to_string(folder.id())});

  // "selectbox": edited in the first view at once; without a view when the patcher is shown.
  t_jbox* a = obj(top, "zt.a", "a");
  atom id;
  // "selectbox" takes either the id of the box, as here, or a moniker dictionary, as further down.
  atom_setsym(&id, a->b_id);
  typedmess(top, S("selectbox"), 1, &id);
  // The patcher has no view yet, so the request has to wait in this list.
  ASSERT_NE(top->p_vismessages, nullptr);
  EXPECT_EQ(linklist_getsize(top->p_vismessages), 1);
  t_editview* view = editview_new();
  kept_.keep(view);
  linklist_append(top->p_views, view);
  dictionary* moniker = jpatcher_monikerforobject(top, reinterpret_cast<object*>(a));
  atom m;
  atom_setobj(&m, moniker);
  typedmess(top, S("selectbox"), 1, &m);
  object_free(moniker);
  // The view is taken out of the list without being freed, since the test still reads what it
  // heard.
  linklist_chuckobject(top->p_views, view);
  // The box opens for typing with all its text selected.
  EXPECT_EQ(*view->heard,
            (std::vector<std::string>{std::string("edit ") + a->b_id->name, "region 0 -1"}));

  // The patcher as a "bpatcher" box: by name from a folder, else embedded.
  struct Transform {
    t_jpatcher* p;
    const char* key;
  };
  t_jpatcher* untitled = new_patcher();
  // sub was given a file name above, so a name is enough to load it again. untitled has none, so
  // its whole content must travel under "patcher".
  for (const Transform& t : {Transform{sub, "name"}, Transform{untitled, "embed"}}) {
    dictionary* d = nullptr;
    object_method(t.p, S("transform_tobpatcher"), nullptr, &d);
    ASSERT_NE(d, nullptr);
    symbol* cls = nullptr;
    dictionary_getsym(d, S("zubclass"), &cls);
    EXPECT_EQ(cls, S("bpatcher"));
    EXPECT_TRUE(dictionary_hasentry(d, S(t.key))) << t.key;
    EXPECT_EQ(dictionary_hasentry(d, S("patcher")) != 0, t.p == untitled);
    object_free(d);
  }

  // The device the patcher runs in, found through the parameter hub's holder.
  object* device = nullptr;
  object_method(sub, S("getplugdevice"), &device);
  EXPECT_EQ(device, nullptr);
  EXPECT_EQ(object_method(sub, S("isinlive")), nullptr);
  t_jpatcher* devicepatcher = new_patcher();
  // The device is stored in the top patcher but asked for from the one inside it, so the lookup
  // has to climb.
  object_obex_store(top, S("##plugdevice##"), devicepatcher);
  object_method(sub, S("getplugdevice"), &device);
  EXPECT_EQ(device, reinterpret_cast<object*>(devicepatcher));
  // Having a device holder is not enough to count as being in Live.
  EXPECT_EQ(object_method(sub, S("isinlive")), nullptr);
  EXPECT_EQ(object_method(sub, S("isinzubtilde")), nullptr);
  object_obex_chuck(top, S("##plugdevice##"));
  EXPECT_EQ(object_method(top, S("holdsazbd")), nullptr);
}

long g_scripting_deleted = 0, g_scripting_devalidated = 0;

TEST_F(NavigationTest, SnapshotsOfUntitledPatchersAndParameterChanges) {
  HookGuard<void (*)(object*)> del(patcher::shell_services().snapshotlist_deleteall,
                                   [](object*) { ++g_scripting_deleted; });
  HookGuard<void (*)(object*)> dev(patcher::shell_services().snapshotlist_devalidate,
                                   [](object*) { ++g_scripting_devalidated; });
  struct Case {
    const char* name;
    bool file;
    bool list;
    long deleted;
  };
  // The snapshots are deleted when three things come together: an "Untitled" name, no file and a
  // list to delete. The first row has them all, and each of the others lacks one.
  const Case cases[] = {
      {"Untitled3", false, true, 1},
      {"Untitled3", true, true, 0},
      {"mixer", false, true, 0},
      {"Untitled4", false, false, 0},
  };
  TempPaths folder;
  for (const Case& c : cases) {
    // Made directly and not with new_patcher, because the test frees it itself in order to see
    // what happens at its end.
    auto* p = static_cast<t_jpatcher*>(object_new_typed(S("nobox"), S("jpatcher"), 0, nullptr));
    ASSERT_NE(p, nullptr);
    t_jpatcher* list = new_patcher();
    // Stored without being owned: the list stays the test's.
    if (c.list) object_obex_storeflags(p, S("jpatcher_snaphotlist"), list, 1);
    if (c.file) jpatcher_filename(p, "saved.zubpat", folder.id());
    // Set after the file name, so the patcher carries the name of the case whatever
    // jpatcher_filename did to it.
    p->p_name = S(c.name);
    g_scripting_deleted = g_scripting_devalidated = 0;
    // Of these three notices only the first should count. The second carries no data, and the
    // third comes from the patcher and not from its list.
    object_method(p, S("notify"), S("x"), S("param_valuechanged"), list, reinterpret_cast<void*>(1));
    object_method(p, S("notify"), S("x"), S("param_valuechanged"), list, nullptr);
    object_method(p, S("notify"), S("x"), S("param_valuechanged"), p, reinterpret_cast<void*>(1));
    EXPECT_EQ(g_scripting_devalidated, c.list ? 1 : 0) << c.name;
    object_free(p);
    // The queue runs after the patcher is gone and before the count is read, so deletions put off
    // until then are included.
    run_queue();
    EXPECT_EQ(g_scripting_deleted, c.deleted) << c.name << " " << c.file;
  }
}

// "zt.project": a project double with a plug-in volume and the device type it was told.
struct t_scripting_project {
  object ob;
  void* obex;
  long pluginvol;
  long azbdtype;
};
zubclass* g_scripting_project = nullptr;
void* scripting_project_new(symbol*, long, atom*) {
  return object_alloc(g_scripting_project);
}
void* scripting_project_setazbdtype(t_scripting_project* x, long code) {
  x->azbdtype = code;
  return nullptr;
}

// "zt.chain": a signal chain double recording which patcher asked for its load.
struct t_scripting_chain {
  object ob;
  t_jpatcher* asked;
};
zubclass* g_scripting_chain = nullptr;
void* scripting_chain_usage(t_scripting_chain* x, t_jpatcher* p, void*, void*, void*) {
  x->asked = p;
  return nullptr;
}

TEST_F(NavigationTest, ProjectsSignalChainsAndBoxSpans) {
  if (!g_scripting_project) {
    zubclass* c = class_new("zt.project", to_method(&scripting_project_new), nullptr,
                            sizeof(t_scripting_project), nullptr, ATYPE_GIMME, 0);
    class_obexoffset_set(c, long(offsetof(t_scripting_project, obex)));
    class_addattr(c, attr_offset_new("pluginvol", S("long"), 0, nullptr, nullptr,
                                     long(offsetof(t_scripting_project, pluginvol))));
    class_addmethod(c, direct_method<&scripting_project_setazbdtype>(), "setazbdtype",
                    ATYPE_CANT, 0);
    class_register(S("nobox"), c);
    g_scripting_project = c;
    // This class has no constructor, so its object is made below with object_alloc alone.
    c = class_new("zt.chain", nullptr, nullptr, sizeof(t_scripting_chain), nullptr, 0);
    class_addmethod(c, direct_method<&scripting_chain_usage>(), "getcpuusage_forpatcher",
                    ATYPE_CANT, 0);
    class_register(S("nobox"), c);
    g_scripting_chain = c;
  }
  // A project the patcher owns takes its plug-in volume and its device type, bytes swapped.
  {
    auto* p = static_cast<t_jpatcher*>(object_new_typed(S("nobox"), S("jpatcher"), 0, nullptr));
    auto* project = static_cast<t_scripting_project*>(
        object_new_typed(S("nobox"), S("zt.project"), 0, nullptr));
    ASSERT_NE(project, nullptr);
    // The volume and the type must be stored before "embedproject", which passes them on to the
    // project.
    object_obex_storelong(p, S("###pluginvol###"), 7);
    object_obex_store(p, S("###azbdtype###"), reinterpret_cast<void*>(uintptr_t(0x61626364)));
    object_method(p, S("embedproject"), project);
    EXPECT_EQ(object_method(p, S("getproject")), static_cast<void*>(project));
    EXPECT_EQ(p->p_ownsproject, 1);
    EXPECT_EQ(project->pluginvol, 7);
    // The bytes 61 62 63 64 come out as 64 63 62 61.
    EXPECT_EQ(project->azbdtype, 0x64636261);
    // What was stored is a number in the place of a pointer. It is taken out before the patcher is
    // freed, which might otherwise treat it as an object.
    object_obex_chuck(p, S("###azbdtype###"));
    object_free(p);  // and its project with it
  }

  // The signal chain: the patcher's own, else that of the patcher holding its box.
  t_jpatcher* top = new_patcher();
  auto* sub = reinterpret_cast<t_jpatcher*>(jbox_get_object(obj(top, "p inner")));
  EXPECT_EQ(jpatcher_getdspchain(sub), nullptr);
  auto* chain = static_cast<t_scripting_chain*>(object_alloc(g_scripting_chain));
  kept_.keep(chain);
  top->p_dspchain = reinterpret_cast<object*>(chain);
  EXPECT_EQ(jpatcher_getdspchain(sub), reinterpret_cast<object*>(chain));
  double usage[3] = {};
  object_method(sub, S("signal_getcpuusage"), &usage[0], &usage[1], &usage[2]);
  // The chain was found through top, but the load asked for is that of the subpatcher.
  EXPECT_EQ(chain->asked, sub);
  // The chain is kept by the test and not by the patcher, so the patcher must let go of it.
  top->p_dspchain = nullptr;

  // Box spans: the boxes given (count 0: all), without the cords to boxes outside the set.
  t_jbox* a = obj(top, "zt.a", "a", 10, 10);
  obj(top, "zt.a", "b", 300, 200);
  script(top, "connect a 0 b 0");
  auto* inner = reinterpret_cast<t_jbox*>(jpatcher_get_firstobject(top));
  atom one;
  atom_setobj(&one, a);
  t_rect r{-1, -1, -1, -1};
  ASSERT_EQ(object_method(top, S("boxspan"), nullptr, 1L, &one, &r), nullptr);
  // The span is that of the box a alone. The cord to b, which starts at 300, 200, would have
  // stretched it.
  EXPECT_EQ((std::vector<double>{r.x, r.y, r.width, r.height}),
            (std::vector<double>{10, 10, 40, 20}));
  jpatcher_boxspan(top, nullptr, 0, nullptr, &r);
  t_rect first{};
  jbox_get_patching_rect(inner, &first);
  // The right and bottom edges come from b: 300 + 40 = 340 and 200 + 20 = 220.
  EXPECT_EQ(r.x, std::min(10.0, first.x));
  EXPECT_EQ(r.x + r.width, 340);
  EXPECT_EQ(r.y + r.height, 220);
  EXPECT_EQ(jpatcher_boxspan(top, nullptr, 0, nullptr, nullptr), -1);
  t_jpatcher* empty = new_patcher();
  // A patcher without boxes is no failure: the call succeeds and overwrites the old rectangle with
  // zeros. Only the null rectangle above gives -1.
  EXPECT_EQ(jpatcher_boxspan(empty, nullptr, 0, nullptr, &r), 0);
  EXPECT_EQ((std::vector<double>{r.x, r.y, r.width, r.height}), (std::vector<double>{0, 0, 0, 0}));
}

TEST_F(NamePathTest, EveryMessageOfScriptingNotificationsAndOperationsIsRegistered) {
  size_t count = 0;
  const patcher::PatcherMessage* table = patcher::jpatcher_messagetable(&count);
  // The names are collected first, so a single failing run lists every selector that has no
  // method.
  std::vector<std::string> missing;
  for (size_t i = 0; i < count; ++i) {
    const std::string owner = table[i].owner;
    // The parameter hub comes with the parameters.
    if (std::string(table[i].selector) == "gethub") continue;
    if ((owner == "scripting" || owner == "notification" || owner == "operations") &&
        !class_getmethod_object(patcher::jpatcher_class(), S(table[i].selector)))
      missing.push_back(table[i].selector);
  }
  std::string all;
  for (const std::string& x : missing) all += x + " ";
  EXPECT_TRUE(missing.empty()) << all;
  EXPECT_NE(class_getmethod_object(patcher::jpatcher_class(), S("script")), nullptr);
}

}  // namespace
}  // namespace zub::test
