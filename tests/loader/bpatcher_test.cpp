// Embedded-patcher boxes with the real loader: loading by name, the older document's sibling,
// arguments, embedding and un-embedding, replacing with cords kept, extraction, attribute
// changes during construction, the "#BP" stack and the argument limit.
#include "patcher/bpatcher.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kernel/containers/dictionary.h"
#include "kernel/runtime/atom.h"
#include "kernel/runtime/attr.h"
#include "kernel/runtime/attrtyped.h"
#include "kernel/runtime/dispatch.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/symbol.h"
#include "kernel/system/sysmem.h"
#include "loader/loader.h"
#include "patcher/box.h"
#include "patcher/boxgeom.h"
#include "patcher/boxio.h"
#include "patcher/patcher.h"
#include "patcher/patcherops.h"
#include "patcher/patchline.h"
#include "patcher/services.h"
#include "tests/loader/loader_fixture.h"
#include "tests/support/hook_guard.h"
#include "tests/support/json_doc.h"

namespace zub::test {
namespace {

// inlet -> [+ 10] -> outlet; the right inlet box feeds [print right].
const char* const kAdder = R"({"patcher": {"fileversion": 1, "boxes": [
    {"box": {"id": "in", "zubclass": "inlet", "patching_rect": [20, 10, 30, 30]}},
    {"box": {"id": "add", "zubclass": "newobj", "text": "+ 10", "patching_rect": [20, 60, 40, 22]}},
    {"box": {"id": "out", "zubclass": "outlet", "patching_rect": [20, 110, 30, 30]}}],
  "lines": [
    {"patchline": {"source": ["in", 0], "destination": ["add", 0]}},
    {"patchline": {"source": ["add", 0], "destination": ["out", 0]}}]}})";

// One inlet box only: the cords at an outlet of the box cannot stay.
const char* const kSink = R"({"patcher": {"fileversion": 1, "boxes": [
    {"box": {"id": "in", "zubclass": "inlet", "patching_rect": [20, 10, 30, 30]}},
    {"box": {"id": "pr", "zubclass": "newobj", "text": "print sink", "patching_rect": [20, 60, 40, 22]}}],
  "lines": [{"patchline": {"source": ["in", 0], "destination": ["pr", 0]}}]}})";

// A file whose one box is an embedded-patcher box of 50 x 60 holding [print inner].
const char* const kOuterOfEmbedded = R"({"patcher": {"fileversion": 1, "boxes": [
    {"box": {"id": "bp", "zubclass": "bpatcher", "embed": 1, "patching_rect": [5, 5, 50, 60],
      "patcher": {"fileversion": 1, "boxes": [
        {"box": {"id": "pi", "zubclass": "newobj", "text": "print inner", "patching_rect": [5, 5, 60, 22]}}]}}}]}})";

// Every test drives a real patcher document: SetUp puts two small child files in the test's
// folder, parent_with wraps a box around one of them, and bang sends a 5 through whatever the box
// has loaded. Results are then read from the console or straight from the box's fields.
class BpatcherTest : public LoaderTest {
 protected:
  // The class is registered here, before a document that names "bpatcher" is loaded, and the child
  // files are on disk before a box looks for them.
  void SetUp() override {
    LoaderTest::SetUp();
    jbpatcher_initclass();
    paths_.write("adder.zubpat", kAdder);
    paths_.write("sink.zubpat", kSink);
  }

  // A parent document: [int 5] -> the box -> [print out].
  t_jpatcher* parent_with(const std::string& bpatcher_fields) {
    // The extra fields are spliced in right after the patching_rect array, so the text must be
    // empty or start with a comma, as in `, "name": "adder"`. The raw string that follows closes
    // the box.
    const std::string doc = R"({"patcher": {"boxes": [
        {"box": {"id": "num", "zubclass": "newobj", "text": "int 5", "patching_rect": [20, 20, 50, 22]}},
        {"box": {"id": "bp", "zubclass": "bpatcher", "patching_rect": [20, 60, 128, 128])" +
                            bpatcher_fields + R"(}},
        {"box": {"id": "pr", "zubclass": "newobj", "text": "print out", "patching_rect": [20, 200, 70, 22]}}],
      "lines": [
        {"patchline": {"source": ["num", 0], "destination": ["bp", 0]}},
        {"patchline": {"source": ["bp", 0], "destination": ["pr", 0]}}]}})";
    // Loaded from the folder as a document is: its boxes look for files from there.
    paths_.write("parent.zubpat", doc);
    return static_cast<t_jpatcher*>(keep(jpatcher_load("parent.zubpat", paths_.id(), 0, nullptr)));
  }
  // The cast holds because the t_jbox is the first part of t_jbpatcher; a null lookup stays null,
  // which the callers check.
  static t_jbpatcher* bp_of(t_jpatcher* p) {
    return reinterpret_cast<t_jbpatcher*>(jpatcher_getboxfromid(p, gensym("bp")));
  }
  // Clears the console first, so that rows printed while loading can't satisfy a later check. The
  // [int 5] box then sends 5 into the box: with adder inside, [print out] shows 5 + 10 = 15.
  void bang(t_jpatcher* p) {
    console_.clear();
    object_method(jbox_getobject(jpatcher_getboxfromid(p, gensym("num"))), gensym("bang"));
  }
  // Walks the patcher's whole list of cords. A cord with both ends on the box would count once,
  // because the two ends are tested in one condition. The parent document gives 2: one cord in,
  // one cord out.
  static long cords_at(t_jpatcher* p, t_jbox* b) {
    long n = 0;
    for (t_jpatchline* l = reinterpret_cast<t_jpatchline*>(jpatcher_get_firstline(p)); l;
         l = jpatchline_get_nextline(l))
      if (jpatchline_get_box1(l) == b || jpatchline_get_box2(l) == b) ++n;
    return n;
  }

  // Points the editing services at the real loader. As a member it is in place before SetUp runs,
  // so every box built in a test loads through it unless a test lays another guard on top.
  HookGuard<void* (*)(const char*, int16_t, uint32_t, long, atom*, long)> load_{
      patcher::editing_services().lowload_type, &::lowload_type};
};

// For "old.pat" both the old file and old.zubpat exist, and the box must take the sibling. Its
// name field then holds the file really loaded, so "adder" turns into "adder.zubpat".
TEST_F(BpatcherTest, LoadingByNameFindsTheFileAndItsSibling) {
  paths_.write("old.pat", "#N vpatcher 10 10 200 200;\n#P pop;\n");
  paths_.write("old.zubpat", kAdder);
  struct Case {
    const char* name;
    const char* loaded;
  };
  for (const Case& c : {Case{"adder", "adder.zubpat"}, Case{"adder.zubpat", "adder.zubpat"},
                        Case{"old.pat", "old.zubpat"}}) {
    SCOPED_TRACE(c.name);
    t_jpatcher* p = parent_with(std::string(R"(, "name": ")") + c.name + "\"");
    ASSERT_NE(p, nullptr);
    t_jbpatcher* x = bp_of(p);
    ASSERT_NE(x, nullptr);
    ASSERT_TRUE(x->haspatcher) << ::testing::PrintToString(console_.texts()) << x->name->name;
    EXPECT_EQ(std::string(x->name->name), c.loaded);
    // A filled box answers its loaded patcher as its object; an empty one answers itself, as the
    // missing-file test checks.
    EXPECT_EQ(jbox_getobject(&x->b), reinterpret_cast<object*>(x->loadedpatcher));
    EXPECT_FALSE(x->b.b_bogus);
    EXPECT_EQ(x->fromfile, 1);
    EXPECT_EQ(jbox_numinlets(&x->b), 1);
    EXPECT_EQ(jbox_numoutlets(&x->b), 1);
    bang(p);
    // 15 can only appear if the message went in by the inlet, through [+ 10] and out by the outlet
    // to the parent's print box.
    EXPECT_TRUE(console_.has(0, "15")) << ::testing::PrintToString(console_.texts());
  }
}

// A failed load must not cost the document its box: the box is still found by its id, flagged
// bogus, with itself as its object.
TEST_F(BpatcherTest, AMissingFileLeavesAnEmptyBoxWithAnError) {
  t_jpatcher* p = parent_with(R"(, "name": "nowhere")");
  t_jbpatcher* x = bp_of(p);
  ASSERT_NE(x, nullptr);
  EXPECT_FALSE(x->haspatcher);
  EXPECT_TRUE(x->b.b_bogus);
  EXPECT_EQ(jbox_getobject(&x->b), reinterpret_cast<object*>(x));
  EXPECT_TRUE(console_.has(1, "bpatcher: error loading patcher nowhere"))
      << ::testing::PrintToString(console_.texts());
}

TEST_F(BpatcherTest, ArgumentsReachThePatcherAndANothingAtomCountsAsNone) {
  t_jpatcher* p = parent_with(R"(, "name": "adder", "args": [7, "seven"])");
  t_jbpatcher* x = bp_of(p);
  ASSERT_TRUE(x && x->haspatcher);
  // A unique number first, then the arguments, padded with zeros to ten.
  const std::string with = arguments_of(x->loadedpatcher);
  // The leading space demands something before the 7, which is the unique number, and the trailing
  // 0 is the first of the padding.
  EXPECT_NE(with.find(" 7 seven 0"), std::string::npos) << with;

  // The atom gets a defined value before its type is overwritten. It is then passed with a count
  // of 1, so the setter has to look at the type and not just at the count to see that there are no
  // arguments.
  atom nothing;
  atom_setlong(&nothing, 0);
  nothing.type = ATYPE_NOTHING;
  object_attr_setvalueof(x, gensym("args"), 1, &nothing);
  ASSERT_TRUE(x->haspatcher);
  const std::string none = arguments_of(x->loadedpatcher);
  EXPECT_EQ(none.find("seven"), std::string::npos) << none;
  EXPECT_NE(none.find(" 0 0 0 0 0 0 0 0 0"), std::string::npos) << none;
}

// Covers both directions of "embed". With neither a name nor a dictionary, switching it on gives
// the box an empty patcher that is not from a file; switching it off drops that patcher for the
// named file.
TEST_F(BpatcherTest, EmbeddingMakesAPatcherAndUnembeddingReloadsTheFile) {
  t_jpatcher* p = parent_with("");
  t_jbpatcher* x = bp_of(p);
  ASSERT_NE(x, nullptr);
  EXPECT_FALSE(x->haspatcher);
  object_attr_setlong(x, gensym("embed"), 1);
  ASSERT_TRUE(x->haspatcher);
  EXPECT_EQ(x->fromfile, 0);
  long n = 0;
  atom* boxes = nullptr;
  jpatcher_getboxes(x->loadedpatcher, &n, &boxes);
  EXPECT_EQ(n, 0);
  // The array of boxes belongs to the caller, and it may have stayed null as there are no boxes.
  if (boxes) sysmem_freeptr(boxes);

  // Un-embedding loads the file of the name again.
  x->name = gensym("adder");
  object_attr_setlong(x, gensym("embed"), 0);
  ASSERT_TRUE(x->haspatcher);
  EXPECT_EQ(std::string(x->name->name), "adder.zubpat");
  EXPECT_EQ(jbox_numinlets(&x->b), 1);
}

TEST_F(BpatcherTest, AnEmbeddedPatcherComesFromTheBoxDictionaryAndIsSavedIntoIt) {
  // Cuts the inner object out of kAdder: the 12 characters of `{"patcher": ` go from the front and
  // the last brace from the end, 13 in all. What is left can stand as the value of the box's own
  // "patcher" key.
  t_jpatcher* p = parent_with(R"(, "embed": 1, "patcher": )" +
                              std::string(kAdder).substr(12, std::string(kAdder).size() - 13));
  t_jbpatcher* x = bp_of(p);
  ASSERT_TRUE(x && x->haspatcher);
  // An embedded patcher has no file to be named after, so it carries the fixed name "bpatcher".
  EXPECT_EQ(object_attr_getsym(x->loadedpatcher, gensym("name")), gensym("bpatcher"));
  bang(p);
  EXPECT_TRUE(console_.has(0, "15")) << ::testing::PrintToString(console_.texts());

  // The test owns this dictionary; jsave only writes into it, so it is freed here.
  dictionary* d = dictionary_new();
  object_method(x, gensym("jsave"), d);
  EXPECT_TRUE(dictionary_hasentry(d, gensym("patcher")));
  object_free(d);
}

// adder has one inlet and one outlet, sink one inlet and no outlet. Replacing the first with the
// second must therefore drop the cord to [print out] and keep the one from [int 5], taking the
// count from 2 to 1.
TEST_F(BpatcherTest, ReplacingKeepsTheCordsWhoseInletsAndOutletsStillExist) {
  t_jpatcher* p = parent_with(R"(, "name": "adder")");
  t_jbpatcher* x = bp_of(p);
  ASSERT_TRUE(x && x->haspatcher);
  EXPECT_EQ(cords_at(p, &x->b), 2);
  object_method(x, gensym("replace"), gensym("sink"));
  ASSERT_TRUE(x->haspatcher);
  EXPECT_EQ(jbox_numoutlets(&x->b), 0);
  EXPECT_EQ(cords_at(p, &x->b), 1);
  bang(p);
  // The kept cord still has to work: the 5 arrives unchanged, as sink has no [+ 10], and is
  // printed inside the box, since nothing leads to [print out] any more.
  EXPECT_TRUE(console_.has(0, "5")) << ::testing::PrintToString(console_.texts());
}

// With "extract" on, the outer file's patcher is kept in extractholder and loadedpatcher is the
// one embedded inside it, recognised by its box "pi". The box takes the inner box's 50 x 60 in
// place of its own 128 x 128 but stays at x = 20.
TEST_F(BpatcherTest, ExtractionShowsTheInnerEmbeddedPatcherAtItsSize) {
  paths_.write("outer.zubpat", kOuterOfEmbedded);
  t_jpatcher* p = parent_with(R"(, "extract": 1, "name": "outer")");
  t_jbpatcher* x = bp_of(p);
  ASSERT_TRUE(x && x->haspatcher);
  ASSERT_NE(x->extractholder, nullptr);
  EXPECT_NE(x->loadedpatcher, x->extractholder);
  EXPECT_NE(jpatcher_getboxfromid(x->loadedpatcher, gensym("pi")), nullptr);
  t_rect r{};
  jbox_get_patching_rect(&x->b, &r);
  EXPECT_EQ(r.x, 20);
  EXPECT_EQ(r.width, 50);
  EXPECT_EQ(r.height, 60);
}

// At file scope because the counting hook must convert to a plain function pointer, and a lambda
// with captures can't.
long g_bpatcher_loads = 0;

// The dictionary sets several attributes, and a load for each of them would still end in a correct
// patcher, so only the count can show the difference. The hook counts a call and passes it on to
// the real loader.
TEST_F(BpatcherTest, AttributesOfTheDictionaryLoadTheFileOnce) {
  g_bpatcher_loads = 0;
  HookGuard<void* (*)(const char*, int16_t, uint32_t, long, atom*, long)> counting(
      patcher::editing_services().lowload_type,
      [](const char* name, int16_t path, uint32_t type, long argc, atom* argv, long astext) {
        ++g_bpatcher_loads;
        return ::lowload_type(name, path, type, argc, argv, astext);
      });
  t_jpatcher* p = parent_with(R"(, "name": "adder", "args": [1, 2], "bgcolor": [0, 0, 0, 1])");
  ASSERT_TRUE(bp_of(p) && bp_of(p)->haspatcher);
  EXPECT_EQ(g_bpatcher_loads, 1);
  // Once built, a new "args" loads the file again with them.
  atom three;
  atom_setlong(&three, 3);
  object_attr_setvalueof(bp_of(p), gensym("args"), 1, &three);
  EXPECT_EQ(g_bpatcher_loads, 2);
}

// Each new box goes on top of the stack and links to the one below through loadinglink, giving
// top, mid, low.
TEST_F(BpatcherTest, ABoxFreedOnTheLoadingStackIsTakenOff) {
  t_jpatcher* p = new_patcher();
  auto make = [&] {
    return reinterpret_cast<t_jbpatcher*>(
        add_json(p, R"({"zubclass": "bpatcher", "embed": 1, "patching_rect": [0, 0, 50, 50]})"));
  };
  t_jbpatcher* low = make();
  t_jbpatcher* mid = make();
  t_jbpatcher* top = make();
  ASSERT_TRUE(low && mid && top);
  EXPECT_EQ(patcher::bpatcher_loading_top(), top);
  // From the middle, then from the top: the stack stays whole and never reaches a freed box.
  object_free(mid);
  // Freeing mid must join its neighbours, so top now links straight to low.
  EXPECT_EQ(top->loadinglink, low);
  object_free(top);
  EXPECT_EQ(patcher::bpatcher_loading_top(), low);
  // "pop" gives the box on top the newest object and takes it off.
  t_jpatcher* newest = new_patcher();
  g_zub_newest = newest;
  // As old text sends it: to the name "#BP", without an argument.
  atom rv;
  // The message goes to whatever object is bound to the symbol "#BP", not to a box. low is the
  // last one on the stack, so the pop leaves it empty and gives low the newest patcher.
  object_method_typed(gensym("#BP")->thing, gensym("pop"), 0, nullptr, &rv);
  EXPECT_EQ(patcher::bpatcher_loading_top(), nullptr);
  EXPECT_EQ(low->loadedpatcher, newest);
  object_free(low);
}

TEST_F(BpatcherTest, ArgumentsBeyondTheLimitAreCut) {
  std::vector<atom> many(300);
  // Each argument's value is its own index, so a check on one slot shows which argument landed
  // there.
  for (size_t i = 0; i < many.size(); ++i) atom_setlong(&many[i], int32_t(i));
  // The old-format record: rectangle, offset, name, flags, then the arguments.
  std::vector<atom> record(9);
  for (int i = 0; i < 6; ++i) atom_setlong(&record[size_t(i)], 10 * i);
  atom_setsym(&record[6], gensym("adder"));
  atom_setlong(&record[7], 3);
  record.insert(record.end(), many.begin(), many.end());
  dictionary* d = dictionary_new();
  ASSERT_EQ(jbpatcher_stdargs(d, gensym("bpatcher"), long(record.size() - 1), record.data()), 0);
  long ac = 0;
  atom* av = nullptr;
  ASSERT_EQ(dictionary_getatoms(d, gensym("args"), &ac, &av), ERR_NONE);
  EXPECT_EQ(ac, JBPATCHER_MAXARGS);
  EXPECT_EQ(atom_getlong(&av[0]), 0);
  long embed = -1, noscroll = -1;
  dictionary_getlong(d, gensym("embed"), &embed);
  dictionary_getlong(d, gensym("noscroll"), &noscroll);
  EXPECT_EQ(embed, 1);
  EXPECT_EQ(noscroll, 0);
  object_free(d);
  // Five atoms end before the name at index 6, so the record is refused with -1. d takes a new
  // dictionary inside the call, which is why the earlier one was freed just above; a refusal still
  // leaves the new one to the caller.
  EXPECT_EQ(jbpatcher_stdargs(d = dictionary_new(), gensym("bpatcher"), 5, record.data()), -1);
  object_free(d);

  t_jpatcher* p = parent_with("");
  t_jbpatcher* x = bp_of(p);
  ASSERT_NE(x, nullptr);
  object_attr_setvalueof(x, gensym("args"), long(many.size()), many.data());
  EXPECT_EQ(x->argc, JBPATCHER_MAXARGS);
  // The last slot holds its own index, so the cut took the tail of the list and kept the head in
  // order.
  EXPECT_EQ(atom_getlong(&x->args[JBPATCHER_MAXARGS - 1]), JBPATCHER_MAXARGS - 1);
}

// The unmarked run is the control: the same patcher shows two inlets and one outlet there, so the
// zeros of the marked run come from the mark alone.
TEST_F(BpatcherTest, AHolderMarkedNoImbedShowsNoInletsOrOutlets) {
  const std::string inner = R"({"fileversion": 1, "boxes": [
      {"box": {"id": "a", "zubclass": "inlet", "patching_rect": [20, 10, 30, 30]}},
      {"box": {"id": "b", "zubclass": "inlet", "patching_rect": [80, 10, 30, 30]}},
      {"box": {"id": "c", "zubclass": "outlet", "patching_rect": [20, 110, 30, 30]}}]})";
  for (bool marked : {false, true}) {
    SCOPED_TRACE(marked ? "marked" : "plain");
    t_jpatcher* p = parent_with(R"(, "embed": 1)");
    t_jbpatcher* x = bp_of(p);
    ASSERT_NE(x, nullptr);
    // The mark has to be stored before "patcherdictionary" is set, because setting it builds the
    // patcher and the box's inlets and outlets with it.
    if (marked) object_obex_store(x, gensym("##noimbedinoutlets##"), reinterpret_cast<object*>(x));
    auto* d = reinterpret_cast<dictionary*>(parse_json(inner));
    ASSERT_NE(d, nullptr);
    atom a;
    atom_setobj(&a, d);
    object_attr_setvalueof(x, gensym("patcherdictionary"), 1, &a);
    // Freed as soon as it is set, so the checks below hold only if the patcher no longer needs the
    // dictionary.
    object_free(d);
    ASSERT_TRUE(x->haspatcher);
    EXPECT_EQ(jbox_numinlets(&x->b), marked ? 0 : 2);
    EXPECT_EQ(jbox_numoutlets(&x->b), marked ? 0 : 1);
    // Taking the lists again (a redraw, a cord) keeps them hidden.
    jbox_io(&x->b);
    EXPECT_EQ(jbox_numinlets(&x->b), marked ? 0 : 2);
    t_jbox* first = jpatcher_getboxfromid(x->loadedpatcher, gensym("a"));
    ASSERT_NE(first, nullptr);
    // The index comes back in a pointer-sized result, hence the two casts. Indices count from 1,
    // and 0 means the inlet has no place on the box.
    EXPECT_EQ(long(reinterpret_cast<intptr_t>(object_method(first, gensym("getindex")))),
              marked ? 0 : 1);
  }
}

}  // namespace
}  // namespace zub::test
