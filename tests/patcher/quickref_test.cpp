// Quick-reference boxes made through the editing controller: the box dictionary chosen for each
// kind of selector, where it lies, the cord into the chosen inlet, the one undo step and what the
// view is told when the new box is opened for typing. The box classes made ("button",
// "message", "attrui") are stand-ins registered here when the program has none yet; they keep
// the dictionaries they were made from.
#include "patcher/quickref.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kernel/containers/attrargs.h"
#include "kernel/containers/dictionary.h"
#include "kernel/runtime/atom.h"
#include "kernel/runtime/attr.h"
#include "kernel/runtime/attrattr.h"
#include "kernel/runtime/callunit.h"
#include "kernel/runtime/class.h"
#include "kernel/runtime/dispatch.h"
#include "kernel/runtime/inlet.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/outlet.h"
#include "kernel/runtime/symbol.h"
#include "kernel/services.h"
#include "patcher/box.h"
#include "patcher/boxgeom.h"
#include "patcher/undocontroller.h"
#include "tests/patcher/view_fixture.h"
#include "tests/support/atoms.h"
#include "tests/support/json_doc.h"

namespace zub::test {
namespace {

// Holds the JSON text of each dictionary that reaches qrbox_new with a known class, in order of
// creation. SetUp empties it, so a test sees only the boxes it caused itself.
std::vector<std::string> g_quickref_made;

// The t_jbox has to stay the first member, because the same pointer is used both as the object and
// as the box.
struct t_qrbox {
  t_jbox b;
};
zubclass* g_qrbox_classes[3] = {};

void* qrbox_new(symbol* s, long argc, atom* argv) {
  auto* d = static_cast<dictionary*>(object_dictionaryarg(argc, argv));
  if (!d) return nullptr;
  symbol* cls = nullptr;
  dictionary_getsym(d, gensym("zubclass"), &cls);
  zubclass* c = class_findbyname(gensym("box"), cls ? cls : s);
  if (!c) return nullptr;
  // The text is taken before any attribute is processed, so it shows the dictionary as it arrived.
  g_quickref_made.push_back(json_text(d));
  auto* x = static_cast<t_qrbox*>(object_alloc(c));
  if (!x) return nullptr;
  jbox_new(&x->b, 0, argc, argv);
  inlet_append(x, x, nullptr, nullptr);
  outlet_append(x, nullptr, nullptr);
  // Attributes are set from the dictionary after jbox_new has set up the box and before
  // jbox_ready, so the box already has its values when it is declared ready.
  attr_dictionary_process(x, d);
  jbox_ready(&x->b);
  return x;
}
void qrbox_free(t_qrbox* x) { jbox_free(&x->b); }

// The object the target box holds: "foo" takes two numbers, "stop" nothing, "speed" is an
// attribute sent as "rate".
struct t_qrtarget {
  object ob;
  void* obex;
  long speed;
};
zubclass* g_qrtarget = nullptr;
void* qrtarget_new(symbol*, long, atom*) {
  auto* x = static_cast<t_qrtarget*>(object_alloc(g_qrtarget));
  if (x) outlet_append(x, nullptr, nullptr);
  return x;
}
// The bodies do nothing, because only the argument types given at registration matter here: two
// longs for "foo" lead to "foo $1 $2", and none for "stop" lead to plain "stop".
void* qrtarget_foo(t_qrtarget*, long, long) { return nullptr; }
void* qrtarget_stop(t_qrtarget*) { return nullptr; }

void init_quickref_classes() {
  const char* names[3] = {"button", "message", "attrui"};
  for (int i = 0; i < 3; ++i) {
    // A name already in the "box" namespace is left alone. This also lets every SetUp call the
    // function again without registering a class twice.
    if (class_findbyname(gensym("box"), gensym(names[i]))) continue;
    zubclass* c = class_new(names[i], zub::to_method(&qrbox_new), zub::to_method(&qrbox_free),
                            long(sizeof(t_qrbox)), nullptr, ATYPE_GIMME, 0);
    c->flags |= CLASSFLAG_NEWDICTIONARY;
    jbox_initclass(c, 0);
    class_register(gensym("box"), c);
    g_qrbox_classes[i] = c;
  }
  if (g_qrtarget) return;
  g_qrtarget = class_new("zq.target", zub::to_method(&qrtarget_new), nullptr,
                         long(sizeof(t_qrtarget)), nullptr, ATYPE_GIMME, 0);
  class_obexoffset_set(g_qrtarget, long(offsetof(t_qrtarget, obex)));
  class_addmethod(g_qrtarget, zub::to_method(&qrtarget_foo), "foo", ATYPE_LONG, ATYPE_LONG, 0);
  class_addmethod(g_qrtarget, zub::to_method(&qrtarget_stop), "stop", 0);
  class_addattr(g_qrtarget, attr_offset_new("speed", gensym("long"), 0, nullptr, nullptr,
                                            long(offsetof(t_qrtarget, speed))));
  // The message name differs from the attribute name on purpose: selector "speed" must give attr
  // "rate" and the edit text "rate $1", which shows that msgattrname is followed.
  class_attr_addattr_parse(g_qrtarget, "speed", "msgattrname", gensym("symbol"), 0, "rate");
  class_register(gensym("box"), g_qrtarget);
}

class QuickrefTest : public ViewEditTest {
 protected:
  // The base SetUp comes first because ctl_ and view_ are used below, and the classes must be
  // registered before the box with the text "zq.target" is made. The target's top edge is at 200,
  // so the 170 expected by the tests means 30 above it.
  void SetUp() override {
    ViewEditTest::SetUp();
    init_quickref_classes();
    g_quickref_made.clear();
    dictionary* d = boxdict("@zubclass newobj @text zq.target @patching_rect 100 200 80 22 @id t");
    atom a;
    atom_setobj(&a, d);
    jpatchercontroller_newobjects(ctl_, 0, 1, &a);
    object_free(d);
    target_ = box("t");
    ASSERT_NE(target_, nullptr);
    ASSERT_NE(target_->b_object, nullptr);
    // Drops what the view heard while the target was made, leaving only notices caused by the
    // test.
    view_->heard->clear();
  }
  // Asks for the dictionary alone, so no box is added to the patcher. The caller owns the returned
  // dictionary and frees it here; a null result becomes an empty string.
  std::string made_text(symbol* sel, long inlet, std::string* edit) {
    dictionary* d = patcher::quickref_boxdict(target_, &view_->ob, inlet, sel, edit);
    std::string out = d ? json_text(d) : "";
    if (d) object_free(d);
    return out;
  }
  // The one box besides the target.
  t_jbox* newest() {
    // Returns the last box in list order that isn't the target, or null if there is none. The
    // answer is unambiguous only while the patcher holds a single other box.
    t_jbox* other = nullptr;
    for (llelem* e = p_->p_boxes->head; e; e = e->next)
      if (e->thing != target_) other = static_cast<t_jbox*>(e->thing);
    return other;
  }
  t_jbox* target_ = nullptr;
};

// Strips whitespace inside quoted strings too, so "foo $1 $2" compares as "foo$1$2". Spacing
// within a message is therefore checked only through the edit text, which is compared unchanged.
std::string squeeze(std::string s) {
  std::string out;
  for (char c : s)
    if (c != ' ' && c != '\n' && c != '\t') out += c;
  return out;
}

TEST_F(QuickrefTest, TheBoxChosenForEachSelector) {
  // An empty edit means that nothing is to be typed. "unheard" is neither a method nor an
  // attribute of the target and gets a single $1, while "presentation", which zq.target doesn't
  // declare, is addressed to the box with "sendbox".
  struct Case {
    const char* selector;
    const char* dict;
    const char* edit;
  } cases[] = {
      {"bang", R"({"zubclass":"button","patching_position":[100.0,170.0]})", ""},
      {"int", R"({"zubclass":"number","patching_position":[100.0,170.0]})", ""},
      {"float", R"({"zubclass":"flonum","patching_position":[100.0,170.0]})", ""},
      {"stop", R"({"zubclass":"message","patching_position":[100.0,170.0],"text":"stop"})", ""},
      {"foo", R"({"zubclass":"message","patching_position":[100.0,170.0],"text":"foo$1$2"})",
       "foo $1 $2"},
      {"unheard", R"({"zubclass":"message","patching_position":[100.0,170.0],"text":"unheard$1"})",
       "unheard $1"},
      {"speed", R"({"zubclass":"attrui","patching_position":[100.0,170.0],"attr":"rate"})",
       "rate $1"},
      {"presentation",
       R"({"zubclass":"attrui","patching_position":[100.0,170.0],"attr":"presentation"})",
       "sendbox presentation $1"},
      // A selector with quotes and at signs adds no keys.
      {"x\" @zubclass jweb @url \"y",
       R"({"zubclass":"message","patching_position":[100.0,170.0],"text":"x\"@zubclassjweb@url\"y$1"})",
       "x\" @zubclass jweb @url \"y $1"},
  };
  for (const Case& c : cases) {
    // The start value matches no expected result, so the call must write the string even when
    // there is nothing to edit.
    std::string edit = "?";
    EXPECT_EQ(squeeze(made_text(gensym(c.selector), 0, &edit)), c.dict) << c.selector;
    EXPECT_EQ(edit, c.edit) << c.selector;
  }
}

TEST_F(QuickrefTest, ABangMakesAButtonAboveWiredIntoTheInletAsOneStep) {
  const std::string before = document();
  t_jbox* answered = jbox_quickref_makeobject(target_, &view_->ob, 0, gensym("bang"));
  ASSERT_EQ(g_quickref_made.size(), 1u);
  t_jbox* nb = newest();
  ASSERT_NE(nb, nullptr);
  EXPECT_EQ(answered, nb);
  EXPECT_EQ(object_classname(nb), gensym("button"));
  t_rect r{};
  jbox_get_rect_for_view(nb, &view_->ob, &r);
  EXPECT_EQ(r.x, 100);
  EXPECT_EQ(r.y, 170);
  EXPECT_EQ(cords(), std::string(nb->b_id->name) + ":0>t:0");
  EXPECT_STREQ(jpatchercontroller_topundoname(ctl_), "insertobject");
  // rfind with position 0 is a prefix test: it returns 0 only for a notice that starts with
  // "edit". A button must not be opened for typing.
  for (const std::string& h : *view_->heard) EXPECT_NE(h.rfind("edit", 0), 0u) << h;
  // A single undo must restore the whole document. The new box is gone afterwards, so nb must not
  // be used past this point.
  ASSERT_EQ(jpatchercontroller_undo(ctl_), 0);
  EXPECT_EQ(document(), before) << "box and cord go in one step";
}

TEST_F(QuickrefTest, AnythingButABoxMakesNothing) {
  const std::string before = document();
  // The object inside the box shares only the object header with a t_jbox, so it has to be turned
  // down before any box field is read.
  EXPECT_EQ(jbox_quickref_makeobject(reinterpret_cast<t_jbox*>(target_->b_object), &view_->ob, 0,
                                     gensym("bang")),
            nullptr);
  EXPECT_EQ(jbox_quickref_makeobject(nullptr, &view_->ob, 0, gensym("bang")), nullptr);
  EXPECT_EQ(document(), before);
}

TEST_F(QuickrefTest, AMessageWithArgumentsIsOpenedWithTheArgumentsSelected) {
  jbox_quickref_makeobject(target_, &view_->ob, 0, gensym("foo"));
  t_jbox* nb = newest();
  ASSERT_NE(nb, nullptr);
  EXPECT_EQ(object_classname(nb), gensym("message"));
  // Only the last three notices are compared, since making the box and cord may be reported first.
  // Their order counts: the box is opened before the caret and the region are set.
  const std::vector<std::string> told(view_->heard->end() - 3, view_->heard->end());
  EXPECT_EQ(told, (std::vector<std::string>{std::string("edit ") + nb->b_id->name, "caret 10",
                                            "region 3 7"}));
  EXPECT_EQ(cords(), std::string(nb->b_id->name) + ":0>t:0");
}

TEST_F(QuickrefTest, TheNewBoxNeverLiesLeftOfTheBox) {
  // Inlet 1 of a box with two inlets lies right of its left edge; a large inset would move the
  // new box left of the box.
  dictionary* d = boxdict("@zubclass testbox @patching_rect 300 300 120 22 @id two");
  atom a;
  atom_setobj(&a, d);
  jpatchercontroller_newobjects(ctl_, 0, 1, &a);
  object_free(d);
  t_jbox* two = box("two");
  ASSERT_NE(two, nullptr);
  struct Case {
    double inset;
    bool right_of_edge;
  } cases[] = {{0, true}, {10000, false}};
  // With inset 0 the new box follows inlet 1 and lies right of 300. With 10000 the position would
  // fall far to the left, so it must stop at exactly 300.
  for (const Case& c : cases) {
    p_->p_inletinset = c.inset;
    // A null edit pointer is allowed when the caller needs only the dictionary.
    dictionary* made = patcher::quickref_boxdict(two, &view_->ob, 1, gensym("bang"), nullptr);
    ASSERT_NE(made, nullptr);
    long ac = 0;
    atom* av = nullptr;
    ASSERT_EQ(dictionary_getatoms(made, gensym("patching_position"), &ac, &av), ERR_NONE);
    // Both coordinates are indexed below, so a wrong count has to end the test here.
    ASSERT_EQ(ac, 2);
    const double x = atom_getfloat(&av[0]);
    EXPECT_GE(x, 300);
    EXPECT_EQ(x > 300, c.right_of_edge) << c.inset;
    EXPECT_EQ(atom_getfloat(&av[1]), 270);
    // Freed only after the last read through av, which isn't freed separately.
    object_free(made);
  }
}

}  // namespace
}  // namespace zub::test
