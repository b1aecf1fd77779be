// The document loader: the roads by type, recursion, arguments, the parse cache, loadbang after
// the outermost load, and the doors (dropload, nameload, stringload, menuload).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "kernel/runtime/linklist.h"
#include "kernel/files/collective.h"
#include "kernel/files/collfile.h"
#include "kernel/files/fileops.h"
#include "kernel/files/filetypes.h"
#include "kernel/files/pathnames.h"
#include "kernel/files/pathtable.h"
#include "kernel/runtime/atom.h"
#include "kernel/runtime/attrtyped.h"
#include "kernel/runtime/binbuf.h"
#include "kernel/files/binbuffile.h"
#include "kernel/runtime/callunit.h"
#include "kernel/runtime/class.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/symbol.h"
#include "kernel/sched/eventcontext.h"
#include "kernel/services.h"
#include "kernel/system/sysfile.h"
#include "kernel/system/sysmem.h"
#include "loader/internal.h"
#include "loader/loader.h"
#include "loader/services.h"
#include "objects/services.h"
#include "patcher/patcher.h"
#include "patcher/patcherops.h"
#include "patcher/records.h"
#include "tests/loader/loader_fixture.h"
#include "tests/support/dialog_double.h"
#include "tests/support/hook_guard.h"
#include "tests/support/service_defaults.h"

namespace {

using zub::fourcc;
using zub::test::arguments_of;
using zub::test::filename_of;
using zub::test::LoaderTest;
using zub::test::patcher_doc;

// A recording object that answers "vis" and "front".
struct Shown {
  object ob;
  int vis;
  int front;
};
long shown_vis(Shown* x) { return ++x->vis; }
long shown_front(Shown* x) { return ++x->front; }
zubclass* shown_class() {
  static zubclass* c = [] {
    zubclass* k = class_new("loadershown", nullptr, nullptr, sizeof(Shown), nullptr, 0);
    zub::add_direct<&shown_vis>(k, "vis");
    zub::add_direct<&shown_front>(k, "front");
    class_register(gensym("nobox"), k);
    return k;
  }();
  return c;
}

using Loader = LoaderTest;

TEST_F(Loader, ADocumentLoadsWithPlaceholdersAndOneLoadbang) {
  paths_.write("doc.zubpat", patcher_doc());
  void* p = keep(fileload("doc.zubpat", paths_.id()));
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(object_classname(p), gensym("jpatcher"));
  EXPECT_EQ(filename_of(p), "doc.zubpat");
  EXPECT_EQ(object_attr_getlong(p, gensym("vol")), paths_.id());
  EXPECT_EQ(arguments_of(p), "#0 #1 #2 #3 #4 #5 #6 #7 #8 #9");
  EXPECT_EQ(calls_, (std::vector<std::string>{"clearqueue", "loadbang doc.zubpat", "clearqueue"}));
  EXPECT_FALSE(zub::loader::loader_inlowload());
}

TEST_F(Loader, APatcherThatHoldsItselfIsRefusedInside) {
  // foo.zubpat holds a box foo; bar.zubpat, in another folder, holds a box naming bar.
  paths_.write("foo.zubpat", patcher_doc({"foo"}));
  void* outer = keep(fileload("foo.zubpat", paths_.id()));
  ASSERT_NE(outer, nullptr) << "the outer patcher still opens";
  EXPECT_TRUE(console_.has(1, "patcher attempting to load itself: foo.zubpat"));
  EXPECT_TRUE(console_.has(1, "perhaps you have mistakenly named a patcher file the same name as "
                              "an object it contains. this is not permitted."));
  // Only the file name counts: a file of the same name in another folder is refused as well.
  console_.clear();
  paths_.mkdir("other");
  paths_.write("other/twin.zubpat", patcher_doc());
  paths_.write("twin.zubpat", patcher_doc({"twin"}));
  int16_t other = 0;
  ASSERT_EQ(path_getpath(paths_.id(), "other", &other), 0);
  zub::loader::loader_startrecursecheck();
  ASSERT_TRUE(zub::loader::checkrecurse("twin.zubpat", paths_.id()));
  EXPECT_EQ(intload_type("twin.zubpat", other, fourcc("JSON"), 0, 0, nullptr, 0), nullptr);
  EXPECT_TRUE(console_.has(1, "patcher attempting to load itself: twin.zubpat"));
  zub::loader::collapserecurse();
}

TEST_F(Loader, EverySpellingOfAnAbstractionInsideItselfIsRefused) {
  // The search ignores case: "ab", "Ab", "AB" and "aB" all find ab.zubpat, which holds all four.
  // Each box of the document loads the file once and each spelling inside it is refused; keyed
  // on the spelling, the file would load once per ordering of the names (4! times and more).
  const std::vector<std::string> spellings{"ab", "Ab", "AB", "aB"};
  paths_.write("ab.zubpat", patcher_doc(spellings));
  paths_.write("doc.zubpat", patcher_doc(spellings));
  const long before = zub::patcher::jpatcher_instances();
  void* p = keep(fileload("doc.zubpat", paths_.id()));
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(zub::patcher::jpatcher_instances() - before, 1 + 4);
  long refused = 0;
  for (const zub::test::ConsoleRow& row : console_.rows())
    refused += row.kind == 1 && row.text.rfind("patcher attempting to load itself: ", 0) == 0;
  EXPECT_EQ(refused, 4 * 4);
}

TEST_F(Loader, AHundredInstancesReadAndParseTheirFileOnce) {
  paths_.write("abs.zubpat", patcher_doc({"inner1", "inner2"}));
  std::vector<std::string> boxes(100, "abs");
  paths_.write("many.zubpat", patcher_doc(boxes));
  const int64_t opens = zub::loader::jsonfile_reads();
  const int64_t parses = zub::loader::jsontext_parses();
  void* p = keep(fileload("many.zubpat", paths_.id()));
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(zub::loader::jsonfile_reads() - opens, 2) << "many.zubpat and abs.zubpat, once each";
  EXPECT_EQ(zub::loader::jsontext_parses() - parses, 2);
  // The outermost document is freed entry by entry as its boxes are made; the nested one stays
  // whole for every instance made from it.
  auto* top = static_cast<t_jpatcher*>(p);
  ASSERT_EQ(linklist_getsize(top->p_boxes), 100);
  for (long i = 0; i < 100; ++i) {
    auto* box = reinterpret_cast<zub::test::AbsBox*>(jpatcher_getnthobject(top, i));
    ASSERT_NE(box->sub, nullptr) << i;
    EXPECT_EQ(linklist_getsize(reinterpret_cast<t_jpatcher*>(box->sub)->p_boxes), 2) << i;
  }
  // Every instance is a patcher of its own; loadbang ran once, for the outermost load.
  long loadbangs = 0;
  for (const std::string& c : calls_) loadbangs += c.rfind("loadbang", 0) == 0;
  EXPECT_EQ(loadbangs, 1);
  EXPECT_EQ(g_jpatcher_loaddepth, 0);
  // The cache lives for one outermost load only.
  paths_.write("abs.zubpat", patcher_doc({"nothing"}));
  void* again = keep(fileload("abs.zubpat", paths_.id()));
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(zub::loader::jsontext_parses() - parses, 3);
}

TEST_F(Loader, AbstractionsGetConsecutiveNumbersAndNineArguments) {
  paths_.write("abs.zubpat", patcher_doc());
  atom args[12];
  for (int i = 0; i < 12; ++i) atom_setlong(&args[i], 11 + i);
  void* a = keep(intload_type("abs.zubpat", paths_.id(), fourcc("JSON"), 0, 12, args, 0));
  void* b = keep(intload_type("abs.zubpat", paths_.id(), fourcc("JSON"), 0, 0, nullptr, 0));
  ASSERT_TRUE(a && b);
  std::string first = arguments_of(a);
  std::string second = arguments_of(b);
  long n1 = std::stol(first.substr(0, first.find(' ')));
  long n2 = std::stol(second.substr(0, second.find(' ')));
  EXPECT_GE(n1, 1000);
  EXPECT_EQ(n2, n1 + 1);
  EXPECT_EQ(first.substr(first.find(' ') + 1), "11 12 13 14 15 16 17 18 19");
  EXPECT_EQ(second.substr(second.find(' ') + 1), "0 0 0 0 0 0 0 0 0");
}

TEST_F(Loader, SuspendedLoadbangsWaitForTheLastResume) {
  paths_.write("doc.zubpat", patcher_doc());
  loadbang_suspend();
  loadbang_suspend();
  EXPECT_EQ(calls_, (std::vector<std::string>{"clearqueue"})) << "emptied once, at the first";
  calls_.clear();
  keep(fileload("doc.zubpat", paths_.id()));
  EXPECT_TRUE(calls_.empty()) << "no loadbang and no emptying while suspended";
  loadbang_resume();
  EXPECT_TRUE(calls_.empty()) << "still queued";
  loadbang_resume();
  EXPECT_EQ(calls_, (std::vector<std::string>{"dequeue"}));
  loadbang_resume();  // one too many: nothing
  EXPECT_EQ(calls_.size(), 1u);
  EXPECT_EQ(zub::loader::loadbang_suspendcount(), 0);
}

TEST_F(Loader, TheLoadbangPassRunsInALoadingContext) {
  static int32_t seen_class = -1;
  static int32_t seen_variant = -1;
  zub::loader::services().loadbang_patcher = [](object*) {
    eventcontext* c = eventcontext_get();
    seen_class = c ? c->cls : -1;
    seen_variant = c ? c->variant : -1;
  };
  paths_.write("doc.zubpat", patcher_doc());
  keep(fileload("doc.zubpat", paths_.id()));
  EXPECT_EQ(seen_class, EVENTCONTEXT_CLASS_LOADING);
  EXPECT_EQ(seen_variant, EVENTCONTEXT_VARIANT_LOADBANG);
}

TEST_F(Loader, FilesThatAreNotPatchersTakeTheTextRoad) {
  std::string padding(300, ' ');
  struct Case {
    const char* name;
    std::string text;
    uint32_t type;  // 0: from the file
    std::vector<std::string> calls;
  } cases[] = {
      {"data.json", "{\"values\": [1, 2, 3]}" + padding, 0, {"clearqueue", "jed data.json", "clearqueue"}},
      {"late.json", "{" + padding + "\"patcher\": {}}", fourcc("JSON"),
       {"clearqueue", "jed late.json", "clearqueue"}},
      {"short.zubpat", "{\"patcher\": {\"boxes\": []}}", 0,
       {"clearqueue", "jed short.zubpat", "clearqueue"}},
      {"notes", "just some words", fourcc("TEXT"), {"clearqueue", "jed notes", "clearqueue"}},
      {"a.zubref.xml", "<page/>", fourcc("TEXT"), {}},
      {"b.xml", "<page/>", fourcc("TEXT"), {"clearqueue", "jed b.xml", "clearqueue"}},
  };
  for (const Case& c : cases) {
    calls_.clear();
    paths_.write(c.name, c.text);
    EXPECT_EQ(fileload_type(c.name, paths_.id(), c.type), nullptr) << c.name;
    if (std::strcmp(c.name, "a.zubref.xml") == 0) {
      ASSERT_FALSE(calls_.empty());
      EXPECT_EQ(calls_[0], "showdoc " + std::string([&] {
                             char full[MAX_PATH_CHARS];
                             path_topathname(paths_.id(), c.name, full);
                             return std::string(full);
                           }()));
      EXPECT_EQ(std::count(calls_.begin(), calls_.end(), "jed a.zubref.xml"), 0);
    } else {
      EXPECT_EQ(calls_, c.calls) << c.name;
    }
  }
  // Loads on behalf of other code never open the editor.
  calls_.clear();
  EXPECT_EQ(primload("notes", paths_.id()), nullptr);
  EXPECT_EQ(std::count(calls_.begin(), calls_.end(), "jed notes"), 0);
}

TEST_F(Loader, BrokenDocumentsSayWhy) {
  std::string padding(300, ' ');
  paths_.write("broken.zubpat", "{\"patcher\": {\"boxes\": [" + padding);
  EXPECT_EQ(fileload("broken.zubpat", paths_.id()), nullptr);
  EXPECT_TRUE(console_.has(1, "error parsing patcher file broken.zubpat"));
  EXPECT_GE(console_.rows().size(), 2u);
  console_.clear();
  paths_.write("inner.zubpat", "{\"other\": {\"patcher\": 1}, \"pad\": \"" + padding + "\"}");
  EXPECT_EQ(fileload("inner.zubpat", paths_.id()), nullptr);
  EXPECT_TRUE(console_.has(1, "patcher file inner.zubpat missing patcher!"));
  // Types without a road give nothing, silently; the device road is handed over as it is.
  console_.clear();
  calls_.clear();
  paths_.write("pic.png", "png");
  EXPECT_EQ(fileload_type("pic.png", paths_.id(), fourcc("PNG ")), nullptr);
  EXPECT_TRUE(console_.rows().empty());
  EXPECT_TRUE(calls_.empty());
  EXPECT_EQ(fileload_type("dev.azbd", paths_.id(), fourcc("azbd")), nullptr);
  EXPECT_EQ(calls_, (std::vector<std::string>{"device dev.azbd"}));
  // A damaged file of the old binary form is reported by its reader.
  calls_.clear();
  paths_.write("old.zbb", std::string("xxx\x02", 4) + padding);
  EXPECT_EQ(fileload_type("old.zbb", paths_.id(), fourcc("zubb")), nullptr);
  EXPECT_FALSE(console_.rows().empty());
}

// Stands in for the program object of message files: records what it is sent.
struct Heard {
  object ob;
};
std::vector<std::string> g_heard;
void* heard_anything(Heard*, symbol* s, long, atom*) {
  g_heard.push_back(s->name);
  return nullptr;
}

TEST_F(Loader, OldBinaryFilesAreEvaluatedOrShownAsText) {
  static zubclass* c = [] {
    zubclass* k = class_new("loaderheard", nullptr, nullptr, sizeof(Heard), nullptr, 0);
    class_addmethod(k, zub::to_method(&heard_anything), "anything", ATYPE_GIMME, 0);
    class_register(gensym("nobox"), k);
    return k;
  }();
  auto write_binary = [&](const char* name, const char* text) {
    binbuf* b = binbuf_new();
    char* p = const_cast<char*>(text);
    ASSERT_EQ(binbuf_text(b, &p, long(std::strlen(text))), 0);
    ASSERT_EQ(binbuf_write(b, name, paths_.id(), 1), 0);
    object_free(b);
  };
  void* program = object_alloc(c);
  void* saved = gensym("zub")->thing;
  gensym("zub")->thing = program;
  g_heard.clear();
  write_binary("msgs.zbb", "zub one; zub two 2");
  write_binary("words.zbb", "just words");
  calls_.clear();
  // Both are in the binary form the fast road reads: their messages are evaluated at once.
  EXPECT_EQ(fileload_type("msgs.zbb", paths_.id(), fourcc("zubb")), nullptr);
  EXPECT_EQ(g_heard, (std::vector<std::string>{"one", "two"}));
  EXPECT_EQ(std::count(calls_.begin(), calls_.end(), "jed text"), 0);
  console_.clear();
  EXPECT_EQ(fileload_type("words.zbb", paths_.id(), fourcc("zubb")), nullptr);
  EXPECT_EQ(std::count(calls_.begin(), calls_.end(), "jed text"), 0);
  EXPECT_TRUE(console_.has(1, "just: no such object")) << "its one message names nothing";
  // Without the fast road (a program whose loader lacks it), a binary file that is not a
  // document opens in the editor as text.
  zub::loader::services().bf_newformat = [](const char*, int16_t) -> int32_t { return 0; };
  EXPECT_EQ(fileload_type("words.zbb", paths_.id(), fourcc("zubb")), nullptr);
  EXPECT_EQ(std::count(calls_.begin(), calls_.end(), "jed text"), 1);
  gensym("zub")->thing = saved;
  object_free(program);
}

TEST_F(Loader, OverlongNamesAreRefusedWhole) {
  // A name is never cut to fit: one that does not fit a path name is refused.
  std::string name(MAX_PATH_CHARS, 'y');
  EXPECT_EQ(fileload(name.c_str(), paths_.id()), nullptr);
  ASSERT_EQ(console_.rows().size(), 1u);
  EXPECT_EQ(console_.rows()[0].text, std::string(64, 'y') + "...: file name too long");
  EXPECT_TRUE(calls_.empty()) << "nothing was looked at";
}

TEST_F(Loader, PatchersFromTextAreOutermostLoads) {
  std::string doc = patcher_doc();
  void* p = keep(lowload_jpatcher_frombuffer(doc.c_str(), long(doc.size())));
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(calls_, (std::vector<std::string>{"clearqueue", "nounlock", "loadbang ", "clearqueue"}));
  void* empty = keep(jpatcher_load_frombuffer(nullptr, 0, nullptr, 0, 0, nullptr));
  ASSERT_NE(empty, nullptr);
  EXPECT_EQ(object_classname(empty), gensym("jpatcher"));
}

TEST_F(Loader, DroppingAShownFileBringsItsWindowBack) {
  paths_.write("doc.zubpat", patcher_doc());
  auto* shown = static_cast<Shown*>(object_alloc(shown_class()));
  kept_.keep(shown);
  char full[MAX_PATH_CHARS];
  ASSERT_EQ(path_topathname(paths_.id(), "doc.zubpat", full), 0);
  shown_ = full;
  shown_patcher_ = &shown->ob;
  const int64_t opens = zub::loader::jsonfile_reads();
  EXPECT_EQ(dropload("doc.zubpat", paths_.id()), 1);
  EXPECT_EQ(shown->vis, 1);
  EXPECT_EQ(zub::loader::jsonfile_reads(), opens) << "no second copy is loaded";
  // Found by name, the window comes to the front.
  EXPECT_EQ(nameload_unique("doc", 0, nullptr, 1, 1), shown);
  EXPECT_EQ(shown->front, 1);
  // A file nobody shows is loaded.
  shown_.clear();
  calls_.clear();
  EXPECT_EQ(dropload("doc.zubpat", paths_.id()), 1);
  keep(last_loadbang_);
  EXPECT_EQ(zub::loader::jsonfile_reads(), opens + 1);
  EXPECT_EQ(std::count(calls_.begin(), calls_.end(), "loadbang doc.zubpat"), 1);
  // Files of other kinds go to the "opened" objects; missing ones are not handled.
  calls_.clear();
  paths_.write("song.aif", std::string("FORM\0\0\0\x04AIFF", 12));
  EXPECT_EQ(dropload("song.aif", paths_.id()), 0);
  EXPECT_EQ(calls_, (std::vector<std::string>{"opened song.aif"}));
  EXPECT_EQ(dropload("missing.zubpat", paths_.id()), 0);
}

TEST_F(Loader, NamesAreFoundThroughTheSearchPath) {
  paths_.write("found.zubpat", patcher_doc());
  paths_.write("guide.zubhelp", patcher_doc());
  void* p = keep(nameload("found", 0, nullptr, 1));
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(filename_of(p), "found.zubpat");
  void* h = keep(stringload("guide.zubhelp"));
  ASSERT_NE(h, nullptr);
  void* help = keep(nameload("guide.zubhelp", 0, nullptr, 1));
  ASSERT_NE(help, nullptr);
  EXPECT_EQ(object_attr_getlong(help, gensym("ishelpfile")), 1);
  EXPECT_EQ(nameload("nowhere", 0, nullptr, 1), nullptr);
  EXPECT_EQ(stringload("nowhere"), nullptr);
}

TEST_F(Loader, TheOpenDialogLoadsWhatWasChosen) {
  paths_.write("chosen.zubpat", patcher_doc());
  calls_.clear();
  zub::test::DialogDouble panels;
  menuload();  // cancelled
  EXPECT_TRUE(calls_.empty());
  panels.choose("chosen.zubpat", paths_.id());
  menuload();
  keep(last_loadbang_);
  EXPECT_EQ(std::count(calls_.begin(), calls_.end(), "loadbang chosen.zubpat"), 1);
  // The open dialog remembers its folder under the main open key.
  int16_t remembered = 0;
  ASSERT_EQ(fileutils_getdialogpath(fourcc("mopn"), &remembered), 0);
  EXPECT_EQ(remembered, paths_.id());
  ASSERT_EQ(panels.calls().size(), 2u);
  EXPECT_GT(panels.calls()[1].count, 0) << "the openable types";
  zub::fileutils_reset();
}

TEST_F(Loader, CollectivesOpenThroughDropAndLoadTheirDocuments) {
  // The collective: a main patcher loaded on open, which uses an abstraction stored beside it.
  static std::vector<std::string> loads;
  loads.clear();
  xpcoll* w = nullptr;
  ASSERT_EQ(xpcoll_beginwrite("app.zbf", paths_.id(), &w), 0);
  auto add = [&](const char* name, const std::string& text, uint32_t flags) {
    char** h = sysmem_newhandle(intptr_t(text.size()));
    std::memcpy(*h, text.data(), text.size());
    ASSERT_NE(xpcoll_addhandle(w, h, name, fourcc("JSON"), 0, 0, flags, 0), nullptr);
    sysmem_freehandle(h);
  };
  add("main.zubpat", patcher_doc({"helper"}), XPCENTRY_FLAG_LOAD | XPCENTRY_FLAG_MAIN);
  add("helper.zubpat", patcher_doc(), 0);
  ASSERT_EQ(xpcoll_endwrite(w), 0);
  object_free(w);

  static void* s_main = nullptr;
  s_main = nullptr;
  zub::test::HookGuard<void* (*)(const char*, int16_t, uint32_t)> load{
      zub::file_services().fileload_type, [](const char* name, int16_t path, uint32_t type) {
        void* p = fileload_type(name, path, type);
        loads.push_back(std::string(name) + (p ? " loaded" : " failed"));
        s_main = p;
        return p;
      }};
  calls_.clear();
  EXPECT_EQ(dropload("app.zbf", paths_.id()), 1);
  EXPECT_EQ(loads, (std::vector<std::string>{"main.zubpat loaded"}));
  EXPECT_NE(std::find(calls_.begin(), calls_.end(), "nounlock"), calls_.end())
      << "patchers from a collective open locked";
  EXPECT_EQ(std::count(calls_.begin(), calls_.end(), "loadbang main.zubpat"), 1);
  // The patcher holds the collective it came from, and cannot be edited; freeing it gives the
  // collective back, which then goes.
  xpcoll* x = xpcoll_fromname(gensym("main.zubpat"));
  ASSERT_NE(x, nullptr);
  ASSERT_NE(s_main, nullptr);
  EXPECT_EQ(x->refcount, 1);
  EXPECT_EQ(object_attr_getobj(s_main, gensym("collective")), static_cast<void*>(x));
  EXPECT_EQ(object_attr_getlong(s_main, gensym("noedit")), 1);
  object_free(s_main);
  EXPECT_EQ(zub::xpcoll_count(), 0);
}

}  // namespace

namespace {

TEST_F(Loader, StartUpHandsTheLoaderToTheKernelAndTheObjects) {
  zub::FileServices saved_files = zub::file_services();
  auto saved_objects = zub::objects::services().fileload;
  zub::loader::loader_init();
  EXPECT_EQ(zub::file_services().fileload_type, &fileload_type);
  ASSERT_NE(zub::file_services().primload, nullptr);
  ASSERT_NE(zub::objects::services().fileload, nullptr);
  paths_.write("doc.zubpat", patcher_doc());
  keep(zub::objects::services().fileload("doc.zubpat", paths_.id()));
  EXPECT_EQ(std::count(calls_.begin(), calls_.end(), "loadbang doc.zubpat"), 1);
  // Text preference files keep the lexer they were written with; the editor is never opened.
  paths_.write("prefs.txt", "just words");
  calls_.clear();
  EXPECT_EQ(zub::file_services().primload("prefs.txt", paths_.id()), nullptr);
  EXPECT_EQ(std::count(calls_.begin(), calls_.end(), "jed prefs.txt"), 0);
  EXPECT_EQ(loader_setdisablesetoldreadatom(0), 0) << "the flag is given back";
  zub::file_services() = saved_files;
  zub::objects::services().fileload = saved_objects;
}

}  // namespace

// A null hook means its default: every entry of the loader's table has one.
TEST(LoaderServices, EveryEntryHasADefault) {
  EXPECT_EQ(zub::test::entries_without_default<zub::loader::Services>(), std::vector<size_t>{});
}
