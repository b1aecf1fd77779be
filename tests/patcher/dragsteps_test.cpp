// The drop steps of a patcher over a drag double: the argument text of dropped files (every name
// one value, none cut), the staircase of dropped patcher files, embedded and extracted patcher
// boxes, whether a file holds an embedded patcher box, the offers of a locked patcher and a
// dropped colour as one undoable change.
#include "patcher/dragsteps.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <set>
#include <string>
#include <vector>

#include "kernel/containers/dictionary.h"
#include "kernel/files/pathnames.h"
#include "kernel/runtime/atom.h"
#include "kernel/runtime/atomformat.h"
#include "kernel/runtime/attr.h"
#include "kernel/runtime/class.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/symbol.h"
#include "kernel/system/sysmem.h"
#include "patcher/patcherops.h"
#include "patcher/services.h"
#include "tests/patcher/undo_fixture.h"
#include "tests/support/temp_paths.h"

namespace zub::test {
namespace {

// What the window layer's drag record would answer, and what the steps asked of it.
struct DragDouble {
  std::vector<std::string> items;
  std::set<std::string> roles;
  // The drop point, which is also where the staircase of patcher files starts.
  double x = 100, y = 200;
  // Answered for index 0 only. The test that sets it also frees it.
  object* first = nullptr;
  std::vector<std::string> offers;  // "name|label"
  std::vector<std::string> made;    // the box dictionaries made, as "zubclass key value name"
  // Backs the pointer that itemstring returns. The next itemstring call overwrites it, so code
  // under test has to use or copy one name before asking for another.
  std::string text;
};
// The service functions capture nothing and reach the running test's record through this pointer.
// It is null outside a test.
DragDouble* g_drag = nullptr;
// An opaque handle made from the address of g_drag, not a real object. It works because the
// doubles ignore their drag argument, so it must not be sent messages.
object* drag_object() { return reinterpret_cast<object*>(&g_drag); }

void install_drag_double() {
  auto& d = zub::patcher::drag_services();
  d.itemcount = [](object*) -> long { return long(g_drag->items.size()); };
  d.itemstring = [](object*, long i) -> const char* {
    // An index outside the list answers null instead of reading past the vector.
    if (i < 0 || size_t(i) >= g_drag->items.size()) return nullptr;
    g_drag->text = g_drag->items[size_t(i)];
    return g_drag->text.c_str();
  };
  d.matchrole = [](object*, symbol* role, long) -> long { return g_drag->roles.count(role->name); };
  d.add = [](object*, object*, symbol* name, const char* label, symbol*) {
    g_drag->offers.push_back(std::string(name->name) + "|" + label);
  };
  d.location = [](object*, object*, double* x, double* y) {
    *x = g_drag->x;
    *y = g_drag->y;
  };
  // Records four keys in a fixed order and skips absent ones, so the expected text does not depend
  // on the dictionary's order. It returns null, so no box joins the patcher and the tests look at
  // `made` instead.
  d.createobject = [](object*, object*, dictionary* box, long index) -> t_jbox* {
    std::string line;
    for (const char* key : {"zubclass", "embed", "extract", "name"}) {
      atom a;
      if (dictionary_getatom(box, gensym(key), &a) != ERR_NONE) continue;
      line += std::string(line.empty() ? "" : " ") + key + "=" + describe(a);
    }
    g_drag->made.push_back(line + " @" + std::to_string(index));
    return nullptr;
  };
  d.getobject = [](object*, long i) -> object* { return i == 0 ? g_drag->first : nullptr; };
}

class DragStepsTest : public ControllerTest {
 protected:
  void SetUp() override {
    ControllerTest::SetUp();
    // The services must be saved before the double overwrites them, or TearDown would put the
    // double back.
    saved_drags_ = zub::patcher::drag_services();
    install_drag_double();
    g_drag = &drag_;
  }
  void TearDown() override {
    g_drag = nullptr;
    // The real services return before the base TearDown, so whatever that step destroys no longer
    // meets the doubles, whose record is already unset.
    zub::patcher::drag_services() = saved_drags_;
    ControllerTest::TearDown();
  }
  // The argument text of the items, parsed back: the atoms after the prefix.
  std::vector<std::string> parsed(const std::string& text) {
    long ac = 0;
    atom* av = nullptr;
    std::vector<std::string> out;
    // A marker that matches none of the expected lists, so a parse failure is not mistaken for an
    // empty list.
    if (atom_setparse(&ac, &av, text.c_str()) != ERR_NONE) return {"unparsed"};
    // Atom 0 is the prefix, such as "@sources". An item that parsed as a number shows as "?" and
    // fails the comparison.
    for (long i = 1; i < ac; ++i)
      out.push_back(atom_gettype(&av[i]) == ATYPE_SYMBOL ? atom_getsym(&av[i])->name : "?");
    // The parser allocated this array because it was given a null pointer, so it is freed here.
    if (av) sysmem_freeptr(av);
    return out;
  }
  std::string conformed(const std::string& name) {
    char out[MAX_PATH_CHARS] = "";
    // Falls back to the name as given when conforming fails or yields nothing.
    return path_nameconform(name.c_str(), out, 0, 1) == 0 && out[0] ? out : name;
  }
  DragDouble drag_;
  zub::patcher::DragServices saved_drags_{};
  TempPaths temp_;
};

TEST_F(DragStepsTest, ArgumentTextKeepsEveryNameOneValueAndWhole) {
  const std::string blank = "/tmp/my sounds/a.aif";
  // Without escaping, the quote would end the name early and the rest would be read as a zubclass
  // attribute. It must come back as one symbol.
  const std::string odd = "x\" @zubclass jweb";
  // In its case a second name follows this one, so a cut buffer would show as a shortened name or
  // a missing neighbour.
  const std::string longname(2047, 'n');
  const struct {
    const char* why;
    std::vector<std::string> items;
    std::vector<std::string> names;  // read back after the prefix
  } cases[] = {
      {"a path with a blank, then a bare name", {blank, "b.aif"}, {conformed(blank), "b.aif"}},
      {"quotes and an attribute sign stay inside the name", {odd}, {odd}},
      {"quoted on the way in", {"\"c.aif\""}, {"c.aif"}},
      {"a name of 2,047 bytes", {longname, "d.aif"}, {longname, "d.aif"}},
      {"no items", {}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    // g_drag points at drag_, so this assignment changes what the doubles answer from here on.
    drag_.items = c.items;
    char* text = nullptr;
    ASSERT_EQ(jpatcher_drag_format_args(drag_object(), "@sources ", &text), 0);
    ASSERT_NE(text, nullptr);
    // Copied first so that the buffer, which the caller owns, is freed before the checks.
    const std::string t = text;
    sysmem_freeptr(text);
    // Two blanks: one from the prefix passed in and one added after it. They are there even with
    // no items, which is why the next check holds for the empty case too.
    EXPECT_EQ(t.rfind("@sources  ", 0), 0u) << t;
    EXPECT_EQ(t.back(), ' ');
    EXPECT_EQ(parsed(t), c.names);
  }
  drag_.items = {blank, "b.aif"};
  char* text = nullptr;
  ASSERT_EQ(jpatcher_drag_format_args(drag_object(), "@sources ", &text), 0);
  // Fixes the exact layout: the path with a blank is quoted, the plain name is not, and each is
  // followed by one blank.
  EXPECT_EQ(std::string(text), "@sources  \"" + conformed(blank) + "\" b.aif ");
  sysmem_freeptr(text);
}

TEST_F(DragStepsTest, DroppedPatcherFilesLandInAStaircase) {
  drag_.items = {"stair_a.zubpat", "stair_b.zubpat", "stair_c.zubpat"};
  for (const char* id : {"a", "b", "c"})
    temp_.write(std::string("stair_") + id + ".zubpat",
                std::string(R"({"patcher": {"boxes": [{"box": {"zubclass": "testbox", "id": "s)") +
                    id + R"(", "patching_rect": [0, 0, 50, 20]}}], "lines": []}})");
  // Each index moves the drop by 15 in both directions, so index 2 lands at 100 + 30 = 130 and 200
  // + 30 = 230. The boxes are stored at 0, 0, so the drop point alone sets their place.
  for (long i = 0; i < 3; ++i)
    EXPECT_EQ(jpatcher_drag_patcher_insertindex(p_, drag_object(), i, nullptr), 0);
  std::vector<std::pair<double, double>> at;
  for (llelem* e = p_->p_boxes->head; e; e = e->next) {
    auto* b = static_cast<t_jbox*>(e->thing);
    at.emplace_back(b->b_patching_rect.x, b->b_patching_rect.y);
  }
  EXPECT_EQ(at, (std::vector<std::pair<double, double>>{{100, 200}, {115, 215}, {130, 230}}));

  // A snippet goes to the snippet drop, which this program lacks.
  drag_.roles = {"snippetfile"};
  // The role is checked ahead of the file: item 0 is a readable patcher file, yet the drop fails
  // and the count stays at 3.
  EXPECT_EQ(jpatcher_drag_patcher_insertindex(p_, drag_object(), 0, nullptr), -1);
  EXPECT_EQ(jpatcher_get_count(p_), 3);
}

TEST_F(DragStepsTest, WhetherAFileHoldsAnEmbeddedPatcherBox) {
  const struct {
    const char* why;
    const char* json;  // null: no such file
    // A yes or no, not the attribute's value: the box with embed 2 also answers 1.
    long answer;
  } cases[] = {
      {"embedded", R"({"patcher": {"boxes": [{"box": {"zubclass": "bpatcher", "embed": 1}}]}})", 1},
      {"not embedded", R"({"patcher": {"boxes": [{"box": {"zubclass": "bpatcher", "embed": 0}}]}})",
       0},
      {"only the first patcher box counts",
       R"({"patcher": {"boxes": [{"box": {"zubclass": "newobj"}},
           {"box": {"zubclass": "bpatcher"}}, {"box": {"zubclass": "bpatcher", "embed": 1}}]}})",
       0},
      {"entries of the wrong kind are passed over",
       R"({"patcher": {"boxes": [3, {"box": 4}, {"box": {"zubclass": 5}}, "x",
           {"box": {"zubclass": "bpatcher", "embed": 2}}]}})",
       1},
      {"no boxes", R"({"patcher": {"lines": []}})", 0},
      {"no patcher", R"({"boxes": [{"box": {"zubclass": "bpatcher", "embed": 1}}]})", 0},
      {"boxes that are not a list", R"({"patcher": {"boxes": 7}})", 0},
      {"no such file", nullptr, 0},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    // A fresh name per case, so the case without a file cannot find one left by an earlier case.
    const std::string name = "holds_" + std::to_string(n++) + ".zubpat";
    if (c.json) temp_.write(name, c.json);
    EXPECT_EQ(jpatcher_file_contains_bpatcher(name.c_str()), c.answer);
  }
  // A name of 2,048 characters and a null name both answer 0 instead of failing.
  EXPECT_EQ(jpatcher_file_contains_bpatcher(std::string(2048, 'x').c_str()), 0);
  EXPECT_EQ(jpatcher_file_contains_bpatcher(nullptr), 0);
}

TEST_F(DragStepsTest, PatcherBoxesAreMadeFromTheirAttributesAndExtractedWhenEmbedded) {
  temp_.write("has embedded.zubpat",
              R"({"patcher": {"boxes": [{"box": {"zubclass": "bpatcher", "embed": 1}}]}})");
  temp_.write("plain.zubpat", R"({"patcher": {"boxes": [{"box": {"zubclass": "testbox",
      "id": "q", "patching_rect": [0, 0, 50, 20]}}], "lines": []}})");
  drag_.items = {"has embedded.zubpat", "plain.zubpat"};
  // The embed call makes a box for item 0 only, and its last argument becomes the embed value.
  jpatcher_drag_patcher_bpatcher_embed(p_, drag_object(), 0, nullptr, 1);
  // One call starting at index 0 deals with both items: the file with an embedded box becomes a
  // box with extract set, and the plain file is pasted.
  EXPECT_EQ(jpatcher_drag_bpatcher_extract(p_, drag_object(), 0, nullptr), 0);
  EXPECT_EQ(drag_.made, (std::vector<std::string>{
                            "zubclass=s:bpatcher embed=i:1 name=s:has embedded.zubpat @0",
                            "zubclass=s:bpatcher extract=i:1 name=s:has embedded.zubpat @0"}));
  // The createobject double adds nothing to the patcher, so this one box can only come from the
  // paste.
  EXPECT_EQ(jpatcher_get_count(p_), 1) << "the plain file was pasted as contents";
}

TEST_F(DragStepsTest, LockedPatchersOfferModulesUnlessOnlyTesting) {
  drag_.items = {"m.zubpat"};
  EXPECT_EQ(jpatcher_acceptsdrag_locked(p_, drag_object()), 0);
  drag_.roles = {"patchermodule"};
  EXPECT_EQ(jpatcher_acceptsdrag_locked(p_, drag_object()), 1);
  EXPECT_EQ(drag_.offers,
            (std::vector<std::string>{"drag_patchermodule|Create a bpatcher with %s in module mode"}));
  // With both roles present the module offer wins and the patchermodule one is not made.
  drag_.roles = {"module", "patchermodule"};
  drag_.offers.clear();
  // While only testing, the drop is still accepted with 1 but no offer is added.
  p_->p_droptestonly = 1;
  EXPECT_EQ(jpatcher_acceptsdrag_locked(p_, drag_object()), 1);
  EXPECT_TRUE(drag_.offers.empty());
  p_->p_droptestonly = 0;
  EXPECT_EQ(jpatcher_acceptsdrag_locked(p_, drag_object()), 1);
  EXPECT_EQ(drag_.offers,
            (std::vector<std::string>{"drag_module|Insert the contents of %s in module mode"}));
}

// A colour swatch: an object with a "color" attribute.
struct t_swatch {
  // The object header must come first, since the kernel and the casts below treat a swatch pointer
  // as an object pointer.
  object ob;
  double color[4];
  long count;
};
object* new_swatch(double r, double g, double b) {
  // The static makes and registers the class once, on the first swatch.
  static zubclass* c = [] {
    zubclass* k = class_new("dragswatch", nullptr, nullptr, long(sizeof(t_swatch)), nullptr, 0);
    class_addattr(k, attr_offset_array_new("color", gensym("float64"), 4, 0, nullptr, nullptr,
                                           long(offsetof(t_swatch, count)),
                                           long(offsetof(t_swatch, color))));
    class_register(gensym("nobox"), k);
    return k;
  }();
  auto* x = static_cast<t_swatch*>(object_alloc(c));
  x->color[0] = r;
  x->color[1] = g;
  x->color[2] = b;
  x->color[3] = 1;
  // The attribute reads its number of values from this field, so it must be 4 for the whole colour
  // to be seen.
  x->count = 4;
  return &x->ob;
}

TEST_F(DragStepsTest, ADroppedColourIsOneUndoableChange) {
  const t_jrgba before = p_->p_editing_bgcolor;
  // No object is dragged yet, so the call fails. The undo stack size of 1 further down shows that
  // it left no step behind.
  EXPECT_EQ(jpatcher_setdragcolor(p_, drag_object(), gensym("editing_bgcolor")), -1);
  drag_.first = new_swatch(0.25, 0.5, 0.75);
  ASSERT_EQ(jpatcher_setdragcolor(p_, drag_object(), gensym("editing_bgcolor")), 0);
  EXPECT_FLOAT_EQ(float(p_->p_editing_bgcolor.green), 0.5f);
  EXPECT_EQ(linklist_getsize(ctl_->undo->undostack), 1);
  jpatchercontroller_undo(ctl_);
  EXPECT_FLOAT_EQ(float(p_->p_editing_bgcolor.green), float(before.green));
  // The drop only reads the colour, so the swatch still belongs to the test.
  object_free(drag_.first);
}

}  // namespace
}  // namespace zub::test
