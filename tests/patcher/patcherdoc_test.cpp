// The patcher document: writing and reading patcher dictionaries, the box dictionary, the array
// writers, replace, and a round trip through JSON text.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "kernel/containers/atomarray.h"
#include "kernel/containers/dictionary.h"
#include "kernel/containers/dictutils.h"
#include "kernel/containers/jsonwriter.h"
#include "kernel/runtime/linklist.h"
#include "kernel/runtime/atom.h"
#include "kernel/runtime/attrattr.h"
#include "kernel/runtime/dispatch.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/symbol.h"
#include "kernel/system/sysmem.h"
#include "patcher/box.h"
#include "patcher/boxdict.h"
#include "patcher/patcher.h"
#include "patcher/patcherdoc.h"
#include "patcher/patcherops.h"
#include "patcher/patcherstyle.h"
#include "graphics/style.h"
#include "patcher/patchernotify.h"
#include "patcher/patchline.h"
#include "patcher/services.h"
#include "tests/patcher/patcher_fixture.h"
#include "tests/support/atoms.h"
#include "tests/support/hook_guard.h"
#include "tests/support/json_doc.h"

namespace zub::test {
namespace {

std::string to_json(dictionary* d) {
  jsonwriter* w = jsonwriter_new();
  jsonwriter_writedictionary(w, d);
  char** h = nullptr;
  jsonwriter_getoutput(w, &h);
  std::string out = h && *h ? std::string(*h) : std::string();
  object_free(w);
  return out;
}

dictionary* patcherdoc_sub(dictionary* d, const char* key) {
  object* o = nullptr;
  dictionary_getdictionary(d, S(key), &o);
  return reinterpret_cast<dictionary*>(o);
}

std::vector<dictionary*> entries(dictionary* pd, const char* key, const char* inner) {
  std::vector<dictionary*> out;
  long n = 0;
  atom* av = nullptr;
  if (dictionary_getatoms(pd, S(key), &n, &av) != ERR_NONE) return out;
  for (long i = 0; i < n; ++i)
    out.push_back(patcherdoc_sub(reinterpret_cast<dictionary*>(av[i].value.w_obj), inner));
  return out;
}

class DocTest : public PatcherTest {
 protected:
  // The patcher written; the caller frees it.
  dictionary* write(t_jpatcher* p) {
    dictionary* d = dictionary_new();
    EXPECT_EQ(jpatcher_appendtodictionary(p, d), 0);
    return d;
  }
  t_jpatcher* read(const std::string& json) {
    auto* d = reinterpret_cast<dictionary*>(parse_json(json));
    EXPECT_NE(d, nullptr);
    t_jpatcher* p = new_patcher(d);
    object_free(d);
    return p;
  }
};

TEST_F(DocTest, BoxDictionaryLeavesDefaultsOut) {
  t_jpatcher* p = new_patcher();
  t_jbox* b = add(p, "@zubclass testbox @patching_rect 10 20 50 20 @varname knob @hint hello");
  dictionary* d = dictionary_new();
  jbox_appendtodictionary(b, d);
  for (const char* key : {"zubclass", "patching_rect", "id", "numinlets", "numoutlets",
                          "outlettype", "varname", "hint"})
    EXPECT_TRUE(dictionary_hasentry(d, S(key))) << key;
  for (const char* key : {"presentation_rect", "hidden", "background", "ignoreclick",
                          "presentation", "annotation"})
    EXPECT_FALSE(dictionary_hasentry(d, S(key))) << key;
  long ac = 0;
  atom* av = nullptr;
  dictionary_getatoms(d, S("outlettype"), &ac, &av);
  EXPECT_EQ(ac, 2);
  object_free(d);
  // With "imprint" on, defaults are written too.
  atom on = along(1);
  object_addattr_atoms(p, "imprint", S("long"), 0, 1, &on);
  d = dictionary_new();
  jbox_appendtodictionary(b, d);
  EXPECT_TRUE(dictionary_hasentry(d, S("hidden")));
  EXPECT_TRUE(dictionary_hasentry(d, S("presentation_rect")));
  object_free(d);
}

TEST_F(DocTest, PlaceholderWritesTheMissingClass) {
  t_jpatcher* p = new_patcher();
  t_jbox* b = add(p, "@zubclass gone @patching_rect 1 2 3 4");
  dictionary* d = dictionary_new();
  jbox_appendtodictionary(b, d);
  symbol* cls = nullptr;
  dictionary_getsym(d, S("zubclass"), &cls);
  EXPECT_EQ(cls, S("gone"));
  object_free(d);
}

TEST_F(DocTest, BoxesWrittenFrontFirstAndReadBackInOrder) {
  t_jpatcher* p = new_patcher();
  t_jbox* a = add_at(p, 0, 0, "@varname A");
  t_jbox* b = add_at(p, 0, 0, "@varname B");
  t_jbox* c = add_at(p, 0, 0, "@varname C");
  jbox_sendtoback(a);
  jbox_bringtofront(c);
  ASSERT_EQ(jpatcher_getnthobject(p, 0), a);
  ASSERT_EQ(jpatcher_getnthobject(p, 1), b);
  dictionary* d = write(p);
  dictionary* pd = patcherdoc_sub(d, "patcher");
  std::vector<std::string> names;
  for (dictionary* box : entries(pd, "boxes", "box")) {
    symbol* v = nullptr;
    dictionary_getsym(box, S("varname"), &v);
    names.push_back(v ? v->name : "?");
  }
  EXPECT_EQ(names, (std::vector<std::string>{"C", "B", "A"}));
  EXPECT_EQ(entries(pd, "lines", "patchline").size(), 0u);
  EXPECT_TRUE(dictionary_entryisatomarray(pd, S("lines")));
  t_jpatcher* q = new_patcher(d);
  EXPECT_EQ(jpatcher_getnthobject(q, 0)->b_varname, S("A"));
  EXPECT_EQ(jpatcher_getnthobject(q, 2)->b_varname, S("C"));
  // Marked only, none marked: an empty array too.
  dictionary* m = dictionary_new();
  jpatcher_appendlinestodictionary(p, m, 0, nullptr);
  EXPECT_TRUE(dictionary_entryisatomarray(m, S("lines")));
  EXPECT_EQ(entries(m, "lines", "patchline").size(), 0u);
  object_free(m);
  object_free(d);
}

TEST_F(DocTest, DocumentSettings) {
  struct Case {
    const char* json;
    const char* check;
  };
  t_jpatcher* p = read(R"({"patcher": {"fileversion": 1, "gridonopen": 1, "gridsnaponopen": 2,
    "gridsize": [8, 12], "openrect": [10, 10, 0, 0], "default_fontname": "Arial",
    "default_fontsize": 10.0, "title": "Mixer", "locked": 0, "name": "named",
    "classnamespace": "", "boxes": [], "lines": []}})");
  EXPECT_EQ(p->p_gridonopen, 0);
  EXPECT_EQ(p->p_gridsnaponopen, 1);
  EXPECT_EQ(p->p_gridsize.y, 12);
  EXPECT_EQ(p->p_fontsize, 10);
  EXPECT_EQ(p->p_title, S("Mixer"));
  EXPECT_EQ(p->p_name, S("named"));
  EXPECT_EQ(p->p_locked, 0);
  EXPECT_EQ(p->p_classnamespace, S("box"));
  EXPECT_EQ(p->p_defrect.x, 10);  // the open rectangle's origin
  EXPECT_EQ(p->p_fileversion, 1);
  dictionary* d = write(p);
  dictionary* pd = patcherdoc_sub(d, "patcher");
  long v = 0;
  dictionary_getlong(pd, S("gridonopen"), &v);
  EXPECT_EQ(v, 1);
  dictionary_getlong(pd, S("gridsnaponopen"), &v);
  EXPECT_EQ(v, 2);
  EXPECT_TRUE(dictionary_hasentry(pd, S("rect")));      // origin set, size 0: both
  EXPECT_TRUE(dictionary_hasentry(pd, S("openrect")));
  EXPECT_TRUE(dictionary_hasentry(pd, S("appversion")));
  for (const char* key : {"locked", "name", "classnamespace", "defrect", "filename", "vol",
                          "noedit", "arguments"})
    EXPECT_FALSE(dictionary_hasentry(pd, S(key))) << key;
  object_free(d);
  p->p_openrect = t_rect{10, 10, 400, 300};
  d = write(p);
  EXPECT_FALSE(dictionary_hasentry(patcherdoc_sub(d, "patcher"), S("rect")));
  object_free(d);
  p->p_openrect = t_rect{0, 0, 0, 0};
  d = write(p);
  EXPECT_TRUE(dictionary_hasentry(patcherdoc_sub(d, "patcher"), S("rect")));
  EXPECT_FALSE(dictionary_hasentry(patcherdoc_sub(d, "patcher"), S("openrect")));
  object_free(d);
}

bool half_ratio(symbol*, double, double* ratio) {
  *ratio = 0.5;
  return true;
}

std::vector<std::string> g_controller;
void restore_undo(t_jpatcher*, dictionary* undo) {
  long depth = 0;
  dictionary_getlong(undo, S("depth"), &depth);
  g_controller.push_back("undo " + std::to_string(depth));
}
bool g_imprint_pref = false;
bool imprint_pref() { return g_imprint_pref; }
void set_defaults(t_jpatcher* p) {
  g_controller.push_back("defaults " + std::to_string(linklist_getsize(p->p_boxes)));
}

TEST_F(DocTest, UndoStacksAndImprintedDefaultsReachTheController) {
  HookGuard u(patcher::editing_services().controller_restoreundo, &restore_undo);
  HookGuard i(patcher::editing_services().imprint_setdefaults, &imprint_pref);
  HookGuard s(patcher::editing_services().controller_setdefaults, &set_defaults);
  const char* box = R"({"box": {"id": "obj-1", "zubclass": "testbox", "patching_rect": [0, 0, 20, 20]}})";
  struct Case {
    std::string inner;
    bool pref;
    std::vector<std::string> heard;
  };
  const Case cases[] = {
      {R"("undo": {"depth": 3})", false, {"undo 3"}},
      // The boxes are there when their values become the defaults.
      {R"("imprint": 1)", true, {"defaults 1"}},
      {R"("imprint": 1)", false, {}},
      {R"("imprint": 0)", true, {}},
      {R"("undo": {"depth": 0}, "imprint": 2)", true, {"undo 0", "defaults 1"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.inner);
    g_controller.clear();
    g_imprint_pref = c.pref;
    read(std::string(R"({"patcher": {)") + c.inner + R"(, "boxes": [)" + box + "]}}");
    EXPECT_EQ(g_controller, c.heard);
  }
  // Neither key is written back.
  g_imprint_pref = false;
  t_jpatcher* p = read(R"({"patcher": {"undo": {"depth": 1}, "boxes": []}})");
  dictionary* d = write(p);
  EXPECT_FALSE(dictionary_hasentry(patcherdoc_sub(d, "patcher"), S("undo")));
  object_free(d);
}

TEST_F(DocTest, OldFontSizesAndTheFallbackVersion) {
  const char* doc = R"({"patcher": {"fileversion": 0, "default_fontsize": 12, "boxes": []}})";
  t_jpatcher* plain = read(doc);
  // The default font ("Arial", drawn as DejaVu Sans) has a height ratio of about 1.254.
  EXPECT_NEAR(plain->p_fontsize, 12 * 1.333333333333 / 1.254, 0.01);
  {
    HookGuard g(patcher::style_services().font_ratio,
                +[](symbol*, double, double*) { return false; });
    EXPECT_EQ(read(doc)->p_fontsize, 12);  // no font made: the size read stays
  }
  {
    HookGuard g(patcher::style_services().font_ratio, &half_ratio);
    t_jpatcher* scaled = read(doc);
    EXPECT_NEAR(scaled->p_fontsize, 12 * 1.333333333333 / 0.5, 1e-9);
  }
  EXPECT_EQ(jpatcher_dictionary_modernui(nullptr), 1);  // nothing loading
  auto* d = reinterpret_cast<dictionary*>(parse_json(R"({"boxes": []})"));
  EXPECT_EQ(jpatcher_dictionary_modernui(d), 0);
  t_jpatcher* p = new_patcher();
  jpatcher_pastefromdictionary(p, d);
  dictionary* app = patcherdoc_sub(d, "appversion");
  ASSERT_NE(app, nullptr);
  long major = 0;
  dictionary_getlong(app, S("major"), &major);
  EXPECT_EQ(major, 5);
  object_free(d);
}

TEST_F(DocTest, PasteRenamesTakenIdsAndCordsFollow) {
  t_jpatcher* p = new_patcher();
  add_at(p, 0, 0, "@id obj-1");
  const char* fragment = R"({"boxes": [
      {"box": {"zubclass": "testbox", "id": "obj-1", "patching_rect": [0, 100, 50, 20]}},
      {"box": {"zubclass": "testbox", "id": "obj-2", "patching_rect": [0, 200, 50, 20]}}],
    "lines": [{"patchline": {"source": ["obj-1", 0], "destination": ["obj-2", 1]}}]})";
  auto* d = reinterpret_cast<dictionary*>(parse_json(fragment));
  jpatcher_pastefromdictionary(p, d);
  object_free(d);
  auto* x = reinterpret_cast<t_jpatchline*>(jpatcher_get_firstline(p));
  ASSERT_NE(x, nullptr);
  EXPECT_EQ(x->box1->b_patching_rect.y, 100);  // the pasted box, renamed
  EXPECT_NE(x->box1->b_id, S("obj-1"));
  EXPECT_EQ(x->box2->b_patching_rect.y, 200);
  EXPECT_EQ(p->p_namechanges, nullptr);
}

// Pasting a document into the patcher it was read into: every box takes the next free id, in
// the document's order, its cords join the new boxes, and the renames end with the paste (a
// later paste that names the first ids reaches the boxes that hold them).
TEST_F(DocTest, PasteAgainRenamesEveryBoxAndTheRenamesEndWithThePaste) {
  const char* doc = R"({"boxes": [
      {"box": {"zubclass": "testbox", "id": "obj-1", "patching_rect": [0, 10, 50, 20]}},
      {"box": {"zubclass": "testbox", "id": "obj-2", "patching_rect": [0, 20, 50, 20]}},
      {"box": {"zubclass": "testbox", "id": "obj-3", "patching_rect": [0, 30, 50, 20]}}],
    "lines": [{"patchline": {"source": ["obj-1", 0], "destination": ["obj-2", 1]}},
              {"patchline": {"source": ["obj-3", 0], "destination": ["obj-1", 0]}}]})";
  t_jpatcher* p = read(doc);
  auto* d = reinterpret_cast<dictionary*>(parse_json(doc));
  jpatcher_pastefromdictionary(p, d);
  object_free(d);
  EXPECT_EQ(p->p_namechanges, nullptr);
  for (long i = 1; i <= 6; ++i) {
    t_jbox* b = jpatcher_getboxfromid(p, S(("obj-" + std::to_string(i)).c_str()));
    ASSERT_NE(b, nullptr) << i;
    EXPECT_EQ(b->b_patching_rect.y, 10 * ((i - 1) % 3 + 1)) << i;
  }
  auto id = [](t_jbox* b) { return std::string(b->b_id->name); };
  std::vector<std::string> cords;
  for (auto* x = reinterpret_cast<t_jpatchline*>(jpatcher_get_firstline(p)); x;
       x = reinterpret_cast<t_jpatchline*>(jpatchline_get_nextline(x)))
    cords.push_back(id(x->box1) + ">" + id(x->box2));
  EXPECT_EQ(cords, (std::vector<std::string>{"obj-6>obj-4", "obj-4>obj-5", "obj-3>obj-1",
                                             "obj-1>obj-2"}));
  // No renames are left behind: a cord pasted alone joins the boxes that hold its ids.
  d = reinterpret_cast<dictionary*>(parse_json(
      R"({"lines": [{"patchline": {"source": ["obj-2", 0], "destination": ["obj-3", 0]}}]})"));
  jpatcher_pastefromdictionary(p, d);
  object_free(d);
  auto* x = reinterpret_cast<t_jpatchline*>(jpatcher_get_firstline(p));
  ASSERT_NE(x, nullptr);
  EXPECT_EQ(id(x->box1) + ">" + id(x->box2), "obj-2>obj-3");
}

// A taken id of any form is renamed and each cord end follows its own box: the id maker's
// "obj-n" with a near or a far number, forms it never writes ("obj-01", "obj--2") and other
// names. "obj-01" is not "obj-1": a patcher holding the one leaves the other free.
TEST_F(DocTest, PasteRenamesTakenIdsOfEveryFormAndEachCordEndFollowsItsOwnBox) {
  const std::vector<std::string> ids = {"obj-1", "obj-01", "obj-200000", "obj--2", "knob"};
  struct Case {
    std::vector<std::string> taken;  // the ids the patcher holds before the paste
  };
  const Case cases[] = {{ids}, {{"obj-01"}}, {{"obj-1", "knob"}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.taken.size());
    t_jpatcher* p = new_patcher();
    for (const std::string& id : c.taken) add_at(p, 0, 0, ("@id " + id).c_str());
    // Box i lies at y = 100 + 10 i; the cords join each box to the next and the last to the first.
    std::string doc = R"({"boxes": [)";
    for (size_t i = 0; i < ids.size(); ++i)
      doc += std::string(i ? "," : "") + R"({"box": {"zubclass": "testbox", "id": ")" + ids[i] +
             R"(", "patching_rect": [0, )" + std::to_string(100 + 10 * i) + ", 50, 20]}}";
    doc += R"(], "lines": [)";
    for (size_t i = 0; i < ids.size(); ++i)
      doc += std::string(i ? "," : "") + R"({"patchline": {"source": [")" + ids[i] +
             R"(", 0], "destination": [")" + ids[(i + 1) % ids.size()] + R"(", 0]}})";
    doc += "]}";
    auto* d = reinterpret_cast<dictionary*>(parse_json(doc.c_str()));
    ASSERT_NE(d, nullptr);
    jpatcher_pastefromdictionary(p, d);
    object_free(d);
    EXPECT_EQ(p->p_namechanges, nullptr);
    std::vector<std::string> cords;
    for (auto* x = reinterpret_cast<t_jpatchline*>(jpatcher_get_firstline(p)); x;
         x = reinterpret_cast<t_jpatchline*>(jpatchline_get_nextline(x)))
      cords.push_back(std::to_string(long(x->box1->b_patching_rect.y)) + ">" +
                      std::to_string(long(x->box2->b_patching_rect.y)));
    EXPECT_EQ(cords, (std::vector<std::string>{"140>100", "130>140", "120>130", "110>120",
                                               "100>110"}));
    // An id the patcher did not hold stays the pasted box's own.
    for (size_t i = 0; i < ids.size(); ++i) {
      const bool taken = std::find(c.taken.begin(), c.taken.end(), ids[i]) != c.taken.end();
      t_jbox* b = jpatcher_getboxfromid(p, S(ids[i].c_str()));
      ASSERT_NE(b, nullptr) << ids[i];
      EXPECT_EQ(b->b_patching_rect.y, taken ? 0 : 100 + 10 * long(i)) << ids[i];
    }
  }
}

// Entries that are not dictionaries, or whose cord is not one, are passed over: the boxes and
// the cord that are well formed are made, in order, and nothing else.
TEST_F(DocTest, PasteSkipsEntriesThatAreNotDictionaries) {
  t_jpatcher* p = new_patcher();
  const char* fragment = R"({"boxes": [7, "obj-9", [1, 2],
      {"box": {"zubclass": "testbox", "id": "obj-1", "patching_rect": [0, 10, 50, 20]}},
      {"box": {"zubclass": "testbox", "id": "obj-2", "patching_rect": [0, 20, 50, 20]}}],
    "lines": [3, "obj-1", {"patchline": "obj-1"}, {"patchline": [1, 2]}, {"patchline": 4},
              {"cord": {"source": ["obj-2", 0], "destination": ["obj-1", 0]}},
              {"patchline": {"source": ["obj-1", 0], "destination": ["obj-2", 1]}}]})";
  auto* d = reinterpret_cast<dictionary*>(parse_json(fragment));
  ASSERT_NE(d, nullptr);
  jpatcher_pastefromdictionary(p, d);
  object_free(d);
  std::vector<std::string> ids;
  for (auto* b = reinterpret_cast<t_jbox*>(jpatcher_get_firstobject(p)); b;
       b = reinterpret_cast<t_jbox*>(jbox_get_nextobject(b)))
    ids.push_back(b->b_id->name);
  EXPECT_EQ(ids, (std::vector<std::string>{"obj-2", "obj-1"}));
  auto* x = reinterpret_cast<t_jpatchline*>(jpatcher_get_firstline(p));
  ASSERT_NE(x, nullptr);
  EXPECT_EQ(std::string(x->box1->b_id->name) + ">" + x->box2->b_id->name, "obj-1>obj-2");
  EXPECT_EQ(jpatchline_get_nextline(x), nullptr);
}

// The patcher's boxes, each as "id@y", in its list's order.
std::vector<std::string> boxes_at(t_jpatcher* p) {
  std::vector<std::string> out;
  for (auto* b = reinterpret_cast<t_jbox*>(jpatcher_get_firstobject(p)); b;
       b = reinterpret_cast<t_jbox*>(jbox_get_nextobject(b)))
    out.push_back(std::string(b->b_id->name) + "@" + std::to_string(long(b->b_patching_rect.y)));
  return out;
}

// Entries of test boxes "obj-1" to "obj-n", 10 apart, each with the keys `extra` adds.
std::string box_entries(int n, const std::string& extra = "") {
  std::string out;
  for (int i = 1; i <= n; ++i)
    out += std::string(i > 1 ? ", " : "") + R"({"box": {"zubclass": "testbox", "id": "obj-)" +
           std::to_string(i) + R"(", "patching_rect": [0, )" + std::to_string(10 * i) +
           R"(, 50, 20])" + extra + "}}";
  return out;
}

// Entries of cords from outlet 0 of "obj-i" to inlet 1 of "obj-(i+1)", for each i given.
std::string chain_cord_entries(const std::vector<int>& from) {
  std::string out;
  for (size_t k = 0; k < from.size(); ++k)
    out += std::string(k ? ", " : "") + R"({"patchline": {"source": ["obj-)" +
           std::to_string(from[k]) + R"(", 0], "destination": ["obj-)" +
           std::to_string(from[k] + 1) + R"(", 1]}})";
  return out;
}

// The i-th entry of the document's array under `key` ("boxes" or "lines").
dictionary* nth_entry(dictionary* doc, const char* key, long i) {
  object* entries = nullptr;
  dictionary_getatomarray(doc, S(key), &entries);
  atom a;
  atomarray_getindex(reinterpret_cast<atomarray*>(entries), i, &a);
  return reinterpret_cast<dictionary*>(atom_getobj(&a));
}

// A box made during a paste may change the document it comes from: entries further on that it
// frees or empties are passed over when their turn comes, those it leaves whole are made, and
// nothing freed is read (the paste looks ahead of the entry it makes). The shell's hook is asked
// once a box is made: the first box changes the entries after it.
dictionary* g_changed_doc = nullptr;
bool change_the_rest_of_the_doc() {
  dictionary* pd = g_changed_doc;
  if (!pd) return false;
  g_changed_doc = nullptr;
  object* boxes = nullptr;
  object* lines = nullptr;
  dictionary_getatomarray(pd, S("boxes"), &boxes);
  dictionary_getatomarray(pd, S("lines"), &lines);
  auto entry = [&](object* arr, long i) {
    return nth_entry(pd, arr == boxes ? "boxes" : "lines", i);
  };
  atom seven;
  atom_setlong(&seven, 7);
  dictionary_deleteentry(entry(boxes, 2), S("box"));                   // its box goes
  atomarray_setindex(reinterpret_cast<atomarray*>(boxes), 3, &seven);  // the whole entry goes
  dictionary_deleteentry(patcherdoc_sub(entry(boxes, 4), "box"), S("patching_rect"));
  dictionary_deleteentry(entry(lines, 0), S("patchline"));
  atomarray_setindex(reinterpret_cast<atomarray*>(lines), 1, &seven);
  return false;
}

TEST_F(DocTest, PastePassesOverEntriesChangedByABoxMadeBeforeThem) {
  std::string doc = R"({"boxes": [)" + box_entries(8, R"(, "outlettype": ["", "bang"])");
  doc += R"(], "lines": [)" + chain_cord_entries({1, 2, 5, 6, 7}) + "]}";
  t_jpatcher* p = new_patcher();
  auto* d = reinterpret_cast<dictionary*>(parse_json(doc.c_str()));
  ASSERT_NE(d, nullptr);
  g_changed_doc = d;
  {
    HookGuard g(patcher::shell_services().workspace_inside_restore, &change_the_rest_of_the_doc);
    jpatcher_pastefromdictionary(p, d);
  }
  object_free(d);
  EXPECT_EQ(boxes_at(p), (std::vector<std::string>{"obj-8@80", "obj-7@70", "obj-6@60", "obj-5@0",
                                             "obj-2@20", "obj-1@10"}));
  std::vector<std::string> cords;
  for (auto* x = reinterpret_cast<t_jpatchline*>(jpatcher_get_firstline(p)); x;
       x = reinterpret_cast<t_jpatchline*>(jpatchline_get_nextline(x)))
    cords.push_back(std::string(x->box1->b_id->name) + ">" + x->box2->b_id->name);
  EXPECT_EQ(cords, (std::vector<std::string>{"obj-7>obj-8", "obj-6>obj-7", "obj-5>obj-6"}));
}

// The paste finds the dictionary held in an entry several entries before it makes that entry's
// box, and starts the later look-ahead steps from it. A box made meanwhile may free that
// dictionary or put another in its place: the freed one is never read (ASan watches), and the
// box is made from what the entry holds when its turn comes.
dictionary* g_doc_changed_late = nullptr;
int g_boxes_before_change = 0;
bool change_entries_found_ahead() {
  dictionary* pd = g_doc_changed_late;
  if (!pd || --g_boxes_before_change > 0) return false;
  g_doc_changed_late = nullptr;
  object* boxes = nullptr;
  dictionary_getatomarray(pd, S("boxes"), &boxes);
  auto entry = [&](long i) { return nth_entry(pd, "boxes", i); };
  dictionary_deleteentry(entry(7), S("box"));  // found ahead, then freed
  auto* other = reinterpret_cast<dictionary*>(
      parse_json(R"({"zubclass": "testbox", "id": "obj-9", "patching_rect": [0, 800, 50, 20]})"));
  dictionary_appenddictionary(entry(8), S("box"), reinterpret_cast<object*>(other));
  atom seven;
  atom_setlong(&seven, 7);
  atomarray_setindex(reinterpret_cast<atomarray*>(boxes), 9, &seven);  // the whole entry goes
  return false;
}

TEST_F(DocTest, PasteReadsWhatAnEntryHoldsWhenItsTurnComes) {
  std::string doc = R"({"boxes": [)" + box_entries(14);
  doc += "]}";
  t_jpatcher* p = new_patcher();
  auto* d = reinterpret_cast<dictionary*>(parse_json(doc.c_str()));
  ASSERT_NE(d, nullptr);
  g_doc_changed_late = d;
  g_boxes_before_change = 3;  // by then entries 7 to 9 have been found ahead
  {
    HookGuard g(patcher::shell_services().workspace_inside_restore, &change_entries_found_ahead);
    jpatcher_pastefromdictionary(p, d);
  }
  EXPECT_EQ(g_doc_changed_late, nullptr);
  object_free(d);
  EXPECT_EQ(boxes_at(p), (std::vector<std::string>{"obj-14@140", "obj-13@130", "obj-12@120",
                                             "obj-11@110", "obj-9@800", "obj-7@70", "obj-6@60",
                                             "obj-5@50", "obj-4@40", "obj-3@30", "obj-2@20",
                                             "obj-1@10"}));
}

// The paste looks a cord entry's two end ids up several entries before it makes that cord: their
// symbols, their new names and the boxes those name. A cord made meanwhile may change what an
// entry ahead holds or free a box it names: the cord is made from what its entry holds when its
// turn comes, between the boxes that are there then, and nothing freed is read (ASan watches).
struct CordsChangedAhead {
  t_jpatcher* p = nullptr;
  dictionary* doc = nullptr;
};
CordsChangedAhead g_cords_changed;
void change_cords_found_ahead(t_jpatchline* x) {
  CordsChangedAhead& c = g_cords_changed;
  if (!c.doc || !x->box1 || x->box1->b_id != jpatcher_getnamechange(c.p, S("obj-3"))) return;
  dictionary* pd = c.doc;
  c.doc = nullptr;
  object* lines = nullptr;
  dictionary_getatomarray(pd, S("lines"), &lines);
  auto entry = [&](long i) { return nth_entry(pd, "lines", i); };
  // By now entries 3 to 6 have been taken one to four steps along their ends.
  jpatcher_deleteobj(c.p, jpatcher_getboxfromid(c.p, jpatcher_getnamechange(c.p, S("obj-5"))));
  dictionary_deleteentry(entry(5), S("patchline"));
  dictionary_appenddictionary(
      entry(5), S("patchline"),
      parse_json(R"({"source": ["obj-1", 0], "destination": ["obj-12", 1]})"));
  dictionary_deleteentry(entry(6), S("patchline"));  // its ids were found, then it was freed
  atom seven;
  atom_setlong(&seven, 7);
  atomarray_setindex(reinterpret_cast<atomarray*>(lines), 7, &seven);  // the whole entry goes
}

TEST_F(DocTest, PasteMakesEachCordFromWhatItsEntryHoldsWhenItsTurnComes) {
  std::string doc = R"({"boxes": [)" + box_entries(12, R"(, "outlettype": ["", "bang"])");
  doc += R"(], "lines": [)" + chain_cord_entries({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}) + "]}";
  t_jpatcher* p = new_patcher();
  // The first paste takes the ids, so that the second renames every box and cord end.
  auto* first = reinterpret_cast<dictionary*>(parse_json(doc.c_str()));
  ASSERT_NE(first, nullptr);
  jpatcher_pastefromdictionary(p, first);
  object_free(first);
  auto* d = reinterpret_cast<dictionary*>(parse_json(doc.c_str()));
  ASSERT_NE(d, nullptr);
  g_cords_changed = {p, d};
  {
    HookGuard g(patcher::cord_services().pick_paintmethod, &change_cords_found_ahead);
    jpatcher_pastefromdictionary(p, d);
  }
  EXPECT_EQ(g_cords_changed.doc, nullptr);
  object_free(d);
  // The newest cord first; the first paste's cords last.
  std::vector<std::string> cords;
  for (auto* x = reinterpret_cast<t_jpatchline*>(jpatcher_get_firstline(p)); x;
       x = reinterpret_cast<t_jpatchline*>(jpatchline_get_nextline(x)))
    cords.push_back(std::string(x->box1 ? x->box1->b_id->name : "-") + ">" +
                    (x->box2 ? x->box2->b_id->name : "-"));
  // Entry 3 lost its destination and entry 4 its source with the box freed, entry 5 joins the
  // ends it was given, entries 6 and 7 are passed over.
  EXPECT_EQ(cords, (std::vector<std::string>{
                       "obj-23>obj-24", "obj-22>obj-23", "obj-21>obj-22", "obj-13>obj-24",
                       "->obj-18", "obj-16>-", "obj-15>obj-16", "obj-14>obj-15", "obj-13>obj-14",
                       "obj-11>obj-12", "obj-10>obj-11", "obj-9>obj-10", "obj-8>obj-9",
                       "obj-7>obj-8", "obj-6>obj-7", "obj-5>obj-6", "obj-4>obj-5", "obj-3>obj-4",
                       "obj-2>obj-3", "obj-1>obj-2"}));
}

TEST_F(DocTest, ReplaceKeepsCordsAndPlace) {
  t_jpatcher* p = new_patcher();
  t_jbox* a = add_at(p, 0, 0);
  t_jbox* old = add_at(p, 100, 100, "@varname target");
  t_jbox* c = add_at(p, 200, 200);
  jpatcher_connectobj(p, a, 0, old, 0, nullptr, 0, 0);
  jpatcher_connectobj(p, old, 1, c, 1, nullptr, 0, 0);
  symbol* id = old->b_id;
  auto* fragment = reinterpret_cast<dictionary*>(parse_json(
      R"({"boxes": [{"box": {"zubclass": "testbox", "patching_rect": [0, 0, 70, 30]}}]})"));
  atom args[2] = {aobj(fragment), aobj(old)};
  EXPECT_EQ(jpatcher_replace(p, S("replace"), 2, args), 0);
  t_jbox* now = jpatcher_getboxfromid(p, id);
  ASSERT_NE(now, nullptr);
  EXPECT_EQ(now->b_patching_rect.x, 100);
  EXPECT_EQ(now->b_patching_rect.width, 70);
  EXPECT_EQ(now->b_varname, S("target"));
  EXPECT_EQ(jpatcher_getnthobject(p, 1), now);  // the same place in the z-order
  EXPECT_EQ(linklist_getsize(p->p_lines), 2);
  EXPECT_NE(jpatcher_getpatchline(p, a, 0, now, 0), nullptr);
  EXPECT_NE(jpatcher_getpatchline(p, now, 1, c, 1), nullptr);
  object_free(fragment);
}

TEST_F(DocTest, ReplaceOfSeveralBoxesStartsEachFromTheGivenBox) {
  t_jpatcher* p = new_patcher();
  t_jbox* one = add_at(p, 0, 0, "@varname first @hint one");
  t_jbox* two = add_at(p, 100, 0);
  symbol* id2 = two->b_id;
  auto* fragment = reinterpret_cast<dictionary*>(parse_json(
      R"({"boxes": [{"box": {"zubclass": "testbox", "patching_rect": [0, 0, 60, 20]}}]})"));
  atom args[4] = {aobj(fragment), along(1), aobj(one), aobj(two)};
  jpatcher_replace(p, S("replace"), 4, args);
  t_jbox* second = jpatcher_getboxfromid(p, id2);
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(second->b_varname, S(""));
  EXPECT_EQ(second->b_hint, nullptr);
  EXPECT_NE(jpatcher_getnamedbox(p, S("first")), nullptr);
  object_free(fragment);
}

// A document in the writer's form with the keys these parts write, test boxes with attributes
// away from their defaults and cords with midpoints, colour, hidden, disabled and order.
const char* kRoundTrip = R"({"patcher": {"fileversion": 1,
  "appversion": {"major": 0, "minor": 1, "revision": 0, "architecture": "x86", "modernui": 1},
  "rect": [10.0, 20.0, 640.0, 480.0], "bglocked": 1, "openinpresentation": 0,
  "default_fontsize": 11.0, "default_fontface": 0, "default_fontname": "Arial",
  "gridonopen": 2, "gridsize": [10.0, 10.0], "gridsnaponopen": 1, "objectsnaponopen": 1,
  "statusbarvisible": 2, "toolbarvisible": 1, "lefttoolbarpinned": 0, "toptoolbarpinned": 0,
  "righttoolbarpinned": 0, "bottomtoolbarpinned": 0, "toolbars_unpinned_last_save": 0,
  "tallnewobj": 0, "boxanimatetime": 200, "enablehscroll": 1, "enablevscroll": 1,
  "devicewidth": 0.0, "description": "about", "digest": "", "tags": "", "style": "",
  "subpatcher_template": "", "title": "Round",
  "boxes": [
    {"box": {"zubclass": "testbox", "varname": "knob", "patching_rect": [100.0, 50.0, 60.0, 22.0],
             "presentation_rect": [5.0, 5.0, 60.0, 22.0], "hidden": 1, "color": [0.5, 0.25, 0.0, 1.0],
             "id": "obj-2", "presentation": 1, "numinlets": 2, "numoutlets": 2,
             "outlettype": ["", ""]}},
    {"box": {"zubclass": "testbox", "patching_rect": [10.0, 10.0, 50.0, 20.0], "id": "obj-1",
             "background": 1, "numinlets": 2, "numoutlets": 2, "outlettype": ["", ""]}},
    {"box": {"zubclass": "testbox", "patching_rect": [300.0, 10.0, 50.0, 20.0], "id": "obj-3",
             "numinlets": 2, "numoutlets": 2, "outlettype": ["", ""]}}],
  "lines": [
    {"patchline": {"source": ["obj-1", 0], "destination": ["obj-2", 1], "hidden": 1,
                   "color": [1.0, 0.0, 0.0, 1.0], "midpoints": [20.0, 40.0, 110.0, 40.0],
                   "order": 1}},
    {"patchline": {"source": ["obj-1", 0], "destination": ["obj-3", 0], "order": 0}},
    {"patchline": {"source": ["obj-2", 0], "destination": ["obj-3", 1], "disabled": 1}}]}})";

TEST_F(DocTest, RoundTrip) {
  t_jpatcher* p = read(kRoundTrip);
  ASSERT_EQ(jpatcher_get_count(p), 3);
  dictionary* first = write(p);
  dictionary* pd = patcherdoc_sub(first, "patcher");
  // The cords come back in reverse order.
  std::vector<dictionary*> lines = entries(pd, "lines", "patchline");
  ASSERT_EQ(lines.size(), 3u);
  long flag = 0;
  EXPECT_EQ(dictionary_getlong(lines[0], S("disabled"), &flag), ERR_NONE);
  EXPECT_EQ(dictionary_getlong(lines[2], S("hidden"), &flag), ERR_NONE);
  EXPECT_TRUE(dictionary_hasentry(lines[2], S("midpoints")));
  // Boxes in the same order, with their attributes.
  std::vector<dictionary*> boxes = entries(pd, "boxes", "box");
  ASSERT_EQ(boxes.size(), 3u);
  symbol* v = nullptr;
  dictionary_getsym(boxes[0], S("varname"), &v);
  EXPECT_EQ(v, S("knob"));
  EXPECT_TRUE(dictionary_hasentry(boxes[0], S("color")));
  EXPECT_TRUE(dictionary_hasentry(boxes[1], S("background")));
  std::string text1 = to_json(first);
  // Once more: byte for byte (texts are taken before a dictionary is read again: reading
  // completes the box dictionaries it is given).
  t_jpatcher* again = new_patcher(first);
  dictionary* second = write(again);
  std::string text2 = to_json(second);
  t_jpatcher* third = new_patcher(second);
  dictionary* last = write(third);
  EXPECT_NE(text2, text1);  // the cords reversed once more
  EXPECT_EQ(text2.size(), text1.size());
  EXPECT_EQ(to_json(last), text1);
  object_free(first);
  object_free(second);
  object_free(last);
}

// The box and cord entries and the dependency entries are made for the written document alone:
// freeing it frees them all.
TEST_F(DocTest, FreeingAWrittenDocumentFreesEveryEntry) {
  t_jpatcher* p = read(kRoundTrip);
  ASSERT_EQ(jpatcher_adddependency(p, S("a.txt"), 0), 0);
  const long before = zub::dictionary_instance_count();
  for (int i = 0; i < 3; ++i) {
    dictionary* d = write(p);
    dictionary* pd = patcherdoc_sub(d, "patcher");
    ASSERT_EQ(entries(pd, "boxes", "box").size(), 3u);
    ASSERT_EQ(entries(pd, "lines", "patchline").size(), 3u);
    ASSERT_TRUE(dictionary_hasentry(pd, S("dependencies")));
    object_free(d);
    EXPECT_EQ(zub::dictionary_instance_count(), before) << "write " << i;
  }
}

TEST_F(DocTest, KeysOfLaterSubsystemsComeBackUnchanged) {
  t_jpatcher* p = read(R"({"patcher": {"boxes": [], "lines": [],
    "parameters": {"a": 1}, "styles": [{"name": "s"}], "snapshot": {"x": [1, 2]},
    "autosave": 0, "project": {"name": "proj"}, "snippetinfo": {"tags": "t"},
    "dependency_cache": [], "default_bgcolor": [0.1, 0.2, 0.3, 1.0]}})");
  dictionary* d = write(p);
  dictionary* pd = patcherdoc_sub(d, "patcher");
  for (const char* key : {"parameters", "styles", "snapshot", "autosave", "project",
                          "snippetinfo", "dependency_cache", "default_bgcolor"})
    EXPECT_TRUE(dictionary_hasentry(pd, S(key))) << key;
  object_free(d);
}

// The patcher's local styles follow the boxes under "styles" by name; the per-object step drops
// what it has no room for, and says so.
TEST_F(DocTest, LocalStylesByNameAndNoRoomForAnEntryIsReported) {
  t_jpatcher* p = new_patcher();
  std::vector<t_jbox*> boxes;
  for (const char* id : {"A", "B"}) boxes.push_back(add_at(p, 0, 0, std::string("@id ") + id));
  object* style = parse_json(R"({"name": "s1", "default": {"bgcolor": [1, 0, 0, 1]}})");
  ASSERT_NE(style, nullptr);
  long renamed = 0;
  style_mergetopatcher(reinterpret_cast<object*>(p), reinterpret_cast<dictionary*>(style), &renamed);
  object_free(style);

  dictionary* d = write(p);
  dictionary* pd = patcherdoc_sub(d, "patcher");
  EXPECT_EQ(entries(pd, "boxes", "box").size(), 2u);
  long n = 0;
  atom* styles = nullptr;
  ASSERT_EQ(dictionary_getatoms(pd, S("styles"), &n, &styles), ERR_NONE);
  ASSERT_EQ(n, 1);
  symbol* name = nullptr;
  dictionary_getsym(reinterpret_cast<dictionary*>(atom_getobj(styles)), S("name"), &name);
  EXPECT_EQ(name, S("s1"));
  atom one;
  EXPECT_EQ(jpatcher_appendboxstyletodictionary(p, S("nosuchstyle"), &one), -1);
  object_free(d);

  atom slot;
  t_jpatcher_arrayrecord r{p, S("box"), 0, &slot, 1};
  jpatcher_appendobjtoatomarray(reinterpret_cast<object*>(boxes[0]), &r);
  console_.clear();
  jpatcher_appendobjtoatomarray(reinterpret_cast<object*>(boxes[1]), &r);
  EXPECT_EQ(r.count, 1);
  EXPECT_TRUE(console_.has(0, "jpatcher_appendobjtoatomarray: overflow"));
  object_free(atom_getobj(&slot));
}

TEST_F(DocTest, DependenciesAndToolbarLists) {
  t_jpatcher* p = read(R"({"patcher": {"boxes": [],
    "dependencies": [{"name": "a.txt", "type": "TEXT"}, {"name": "b.zubpat", "type": "JSON"}],
    "toolbaradditions": ["x", "y"], "toolbarexclusions": ["z"]}})");
  EXPECT_EQ(jpatcher_getnumdependencies(p), 2);
  EXPECT_EQ(jpatcher_adddependency(p, S("a.txt"), 0), -1);
  dictionary* d = write(p);
  dictionary* pd = patcherdoc_sub(d, "patcher");
  long n = 0;
  atom* av = nullptr;
  ASSERT_EQ(dictionary_getatoms(pd, S("dependencies"), &n, &av), ERR_NONE);
  EXPECT_EQ(n, 2);
  ASSERT_EQ(dictionary_getatoms(pd, S("toolbaradditions"), &n, &av), ERR_NONE);
  EXPECT_EQ(n, 2);
  object_free(d);
}

}  // namespace
}  // namespace zub::test
