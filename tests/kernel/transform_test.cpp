// Transforms: registration with quoted text and label, the standard parse transform, and
// "Changed Attributes to Arguments" on object boxes (plain part kept, changed attributes
// appended, quotes and back-slashes kept, no length limit).
#include "kernel/containers/transform.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <string>

#include "kernel/containers/dictionary.h"
#include "kernel/runtime/string.h"
#include "kernel/runtime/atom.h"
#include "kernel/runtime/atomformat.h"
#include "kernel/runtime/attr.h"
#include "kernel/containers/attrargs.h"
#include "kernel/runtime/attrattr.h"
#include "kernel/runtime/attrtyped.h"
#include "kernel/runtime/callunit.h"
#include "kernel/runtime/class.h"
#include "kernel/runtime/dispatch.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/symbol.h"
#include "kernel/services.h"
#include "kernel/system/sysmem.h"
#include "tests/support/atoms.h"
#include "tests/support/hook_guard.h"

namespace {

using zub::test::S;

using zub::test::HookGuard;

// Only text with a blank that is not at its start gets quotes. In the other cases the argument
// itself comes back: EXPECT_EQ on two char pointers compares addresses, so these lines prove that
// no copy is made.
TEST(MayQuote, QuotesTextWithABlankOnce) {
  EXPECT_STREQ(zub::mayquote_standin("a b"), "\"a b\"");
  const char* quoted = "\"a b\"";
  EXPECT_EQ(zub::mayquote_standin(quoted), quoted);
  const char* word = "word";
  EXPECT_EQ(zub::mayquote_standin(word), word);
  // The blank is the first character, which does not count: quoting is left out here although the
  // text holds a blank.
  const char* lead = " x";
  EXPECT_EQ(zub::mayquote_standin(lead), lead);
  // Each answer stays valid after later calls, and long texts are not cut.
  const char* first = zub::mayquote_standin("one two");
  // 2000 characters with a blank at index 1000, so the answer has 2002 with its quotes. A fixed
  // buffer would cut it, and a shared one would overwrite `first`, which is compared only after
  // this call.
  std::string long_text(2000, 'x');
  long_text[1000] = ' ';
  const char* second = zub::mayquote_standin(long_text.c_str());
  EXPECT_STREQ(first, "\"one two\"");
  EXPECT_EQ(std::string(second), "\"" + long_text + "\"");
}

// The object header comes first, so a pointer to the whole struct also serves as an object
// pointer. The attributes reach the other fields by their offsets.
struct Metro {
  object ob;
  void* obex;
  int32_t active;
  int32_t interval;
  int32_t hidden;
};

// Builds and registers the class on the first call only; later calls return the same one. Its
// attributes, and the changed flags on them, are therefore shared by all the tests using it.
zubclass* metro_class() {
  static zubclass* c = [] {
    zubclass* k = class_new("transform_metro", nullptr, nullptr, sizeof(Metro), nullptr, 0);
    class_obexoffset_set(k, long(offsetof(Metro, obex)));
    class_addattr(k, attr_offset_new("active", S("long"), 0, nullptr, nullptr,
                                     long(offsetof(Metro, active))));
    class_addattr(k, attr_offset_new("interval", S("long"), 0, nullptr, nullptr,
                                     long(offsetof(Metro, interval))));
    // NOSET marks an attribute the user may not set, which keeps it out of the generated arguments
    // even after code has changed it.
    class_addattr(k, attr_offset_new("hidden", S("long"), ATTRFLAG_USER_NOSET, nullptr, nullptr,
                                     long(offsetof(Metro, hidden))));
    jnewobj_addstandardtransforms(k);
    class_addtransform(k, nullptr, "transform_toggle", nullptr, "Make a Toggle",
                       "@zubclass toggle @patching_rect 0 0 20 20");
    class_register(S("nobox"), k);
    return k;
  }();
  return c;
}

// The box double: the metro object it holds and the text field with its text.
object* g_transform_held = nullptr;
// The hooks are plain functions without context, so the current object and its text field travel
// through these two globals.
object* g_field = nullptr;
object* held(object*) { return g_transform_held; }
object* field(object*) { return g_field; }

// A metro object made as if from a typed box text. Both hooks are in place before the constructor
// body runs and go only after the destructor body. The globals hold one box at a time:
// constructing a second one takes them over, and the first can no longer be transformed.
struct TransformBox {
  Metro* obj = static_cast<Metro*>(object_alloc(metro_class()));
  HookGuard<object* (*)(object*)> object_hook{zub::patcher_services().jbox_get_object, &held};
  HookGuard<object* (*)(object*)> field_hook{zub::patcher_services().jbox_get_textfield, &field};

  explicit TransformBox(const char* text) {
    g_transform_held = &obj->ob;
    g_field = reinterpret_cast<object*>(string_new(text));
    // Made from its text: the attribute arguments set the attributes. (Changed flags live on
    // the class's attributes: start clean.)
    object_attr_cleanall(obj);
    // The count and pointer start empty for the parse to fill in; the atoms are needed only until
    // the attributes are set, then freed.
    long ac = 0;
    atom* av = nullptr;
    atom_setparse(&ac, &av, text);
    attr_args_process(obj, ac, av);
    sysmem_freeptr(av);
  }
  ~TransformBox() {
    object_free(g_field);
    object_free(obj);
    g_transform_held = g_field = nullptr;
  }
  // The text of the described box, or "(none)".
  std::string transformed() {
    // Starts as null so that a method that writes nothing shows up as "(none)".
    dictionary* d = nullptr;
    // The name appears twice because the first selects the method and the second is passed to it
    // as its selector argument.
    object_method(obj, S("transform_changedattrs"), S("transform_changedattrs"), &d);
    if (!d) return "(none)";
    symbol* cls = nullptr;
    dictionary_getsym(d, S("zubclass"), &cls);
    symbol* text = nullptr;
    // The text is copied into a std::string before the dictionary is freed. A lookup answers 0
    // when the key is found.
    std::string out = dictionary_getsym(d, S("text"), &text) == 0 ? text->name : "(no text)";
    object_free(d);
    return cls == S("newobj") ? out : "(wrong class)";
  }
};

// `active` counts as changed because the box text set it, and `interval` because of the call
// below. The plain part "metro 100" stays in front.
TEST(ChangedAttributes, ChangedAttributesBecomeArguments) {
  TransformBox box("metro 100 @active 1");
  object_attr_setlong(box.obj, S("interval"), 250);
  object_attr_setlong(box.obj, S("hidden"), 5);  // the user may not set it
  EXPECT_EQ(box.transformed(), "metro 100 @active 1 @interval 250");
}

// In the text itself the word is c\\d with two back-slashes. The old "@active 1" is not kept
// beside the new value: the attribute part is written afresh, while a@b stays in the plain part
// since its sign is not at the start of a word.
TEST(ChangedAttributes, QuotesBackslashesAndAtSignsInsideWordsSurvive) {
  TransformBox box("print \"hello world\" a@b c\\\\d @active 1");
  object_attr_setlong(box.obj, S("active"), 0);
  EXPECT_EQ(box.transformed(), "print \"hello world\" a@b c\\\\d @active 0");
  // Frozen attributes count as changed.
  TransformBox frozen("print");
  // Clears the flags left by earlier use of the shared class, so the bare text comes back.
  object_attr_cleanall(frozen.obj);
  EXPECT_EQ(frozen.transformed(), "print");
  object_attr_freeze(frozen.obj, S("interval"), 1);
  // Cleans again after the freeze, so that only the frozen state can bring `interval` into the
  // result, with its present value 0.
  object_attr_cleanall(frozen.obj);
  EXPECT_EQ(frozen.transformed(), "print @interval 0");
}

TEST(ChangedAttributes, OneWordStaysUnquotedAndNumbersStayText) {
  TransformBox word("toggle");
  EXPECT_EQ(zub::boxtext_description("toggle"), "@zubclass newobj @text toggle");
  EXPECT_EQ(word.transformed(), "toggle");
  EXPECT_EQ(zub::boxtext_description("5"), "@zubclass newobj @text \"5\"");
  EXPECT_EQ(zub::boxtext_description("say \"hi\\"),
            "@zubclass newobj @text \"say \\\"hi\\\\\"");
}

TEST(ChangedAttributes, LongTextsAreNotCut) {
  std::string text = "print";
  while (text.size() < 5000) text += " word";
  // About 5000 characters pass through parsing, the text field and the description, and a fixed
  // buffer in one of these steps would shorten the result.
  TransformBox box(text.c_str());
  object_attr_setlong(box.obj, S("interval"), 3);
  EXPECT_EQ(box.transformed(), text + " @interval 3");
}

TEST(ChangedAttributes, NoObjectOrNoTextGivesNothing) {
  TransformBox box("metro 1");
  // An address no dictionary can have. Finding it unchanged shows that the method did not write to
  // `d` at all, not even null.
  auto* sentinel = reinterpret_cast<dictionary*>(intptr_t(1));
  dictionary* d = sentinel;
  g_transform_held = nullptr;
  object_transform_changedattrs(box.obj, S("transform_changedattrs"), &d);
  EXPECT_EQ(d, sentinel);
  g_transform_held = &box.obj->ob;
  // The field is kept aside and put back at the end, because the box's destructor frees whatever
  // the global holds.
  object* kept = g_field;
  g_field = nullptr;
  object_transform_changedattrs(box.obj, S("transform_changedattrs"), &d);
  EXPECT_EQ(d, sentinel);
  g_field = kept;
}

// The transform's text and label are read back as attributes of the method object. Symbols are
// compared by address here, so the whole text with its blanks must be a single symbol.
TEST(Transform, TextTransformsAreStoredAsOneSymbolAndParsed) {
  zubclass* c = metro_class();
  void* mo = class_getmethod_object(c, S("transform_toggle"));
  ASSERT_NE(mo, nullptr);
  EXPECT_EQ(object_attr_getsym(mo, S("transform")), S("@zubclass toggle @patching_rect 0 0 20 20"));
  EXPECT_EQ(object_attr_getsym(mo, S("transformlabel")), S("Make a Toggle"));
  void* standard = class_getmethod_object(c, S("transform_changedattrs"));
  EXPECT_EQ(object_attr_getsym(standard, S("transformlabel")),
            S("Changed Attributes to Arguments"));
  EXPECT_EQ(object_attr_getsym(standard, S("transformenabler")),
            S("transform_changedattrs_enable"));

  // No box or text field is needed: this transform only parses the text stored with the class.
  void* x = object_alloc(c);
  dictionary* d = nullptr;
  object_method(x, S("transform_toggle"), S("transform_toggle"), &d);
  ASSERT_NE(d, nullptr);
  symbol* cls = nullptr;
  EXPECT_EQ(dictionary_getsym(d, S("zubclass"), &cls), 0);
  EXPECT_EQ(cls, S("toggle"));
  object_free(d);
  // A selector without text gives nothing.
  d = reinterpret_cast<dictionary*>(intptr_t(1));
  // The standard transform was registered without text. Here the starting value 1 must be replaced
  // by null, whereas object_transform_changedattrs leaves `d` alone when it has nothing to give.
  object_transform_parse(x, S("transform_changedattrs"), &d);
  EXPECT_EQ(d, nullptr);
  object_free(x);
}

}  // namespace
