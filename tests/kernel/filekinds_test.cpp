// File kinds: the built-in mappings, kinds tied to folder names, and icons.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "kernel/files/filekinds.h"
#include "kernel/files/filetypes.h"
#include "kernel/runtime/atom.h"
#include "kernel/runtime/attrtyped.h"
#include "kernel/runtime/symbol.h"
#include "kernel/services.h"
#include "kernel/system/sysmem.h"
#include "tests/support/hook_guard.h"
#include "tests/support/path_guards.h"
#include "tests/support/recording_console.h"
#include "tests/support/temp_paths.h"

namespace {

using zub::fourcc;
using zub::test::folder_id;
using zub::test::HookGuard;
using zub::test::RecordingConsole;
using zub::test::TempPaths;

// Files are classified into kinds by name, type code and the folders around them, and icons are
// then found by kind. The tests write small files into a temporary folder, ask for the kind and
// compare the name. Definitions change the one table of kinds that the lookups read, so the order
// of calls inside a test matters: each later definition builds on the parent links left by the
// earlier ones. Icon loading is replaced by hooks that record the names asked for, so no real
// image is needed.
std::string kind_of(const char* name, int16_t path) {
  symbol* kind = nullptr;
  filekind_getname(name, path, &kind);
  return kind ? kind->name : "(null)";
}

// Builds the argument list of a definition from plain words. A word becomes a number only if
// strtol consumes all of it, so "3" turns into the integer 3 while "@parent" stays a symbol.
void define(std::vector<std::string> words) {
  std::vector<atom> args(words.size());
  for (size_t i = 0; i < words.size(); ++i) {
    char* end = nullptr;
    long n = std::strtol(words[i].c_str(), &end, 10);
    if (!words[i].empty() && *end == 0) atom_setlong(&args[i], int32_t(n));
    else atom_setsym(&args[i], gensym(words[i].c_str()));
  }
  filekind_define(long(args.size()), args.data());
}

TEST(FileKinds, BuiltInMappings) {
  TempPaths paths;
  for (const char* name : {"a.help", "b.zubpat", "c.zbf", "d.txt", "e.zbo"}) paths.write(name, "x");
  paths.mkdir("folder");
  EXPECT_EQ(kind_of("a.help", paths.id()), "helpfile");
  EXPECT_EQ(kind_of("b.zubpat", paths.id()), "patcher");
  EXPECT_EQ(kind_of("c.zbf", paths.id()), "collective");
  EXPECT_EQ(kind_of("d.txt", paths.id()), "textfile");
  symbol* kind = nullptr;
  // The result code and the name are separate answers: -1 says that no kind matched, yet the name
  // is still filled with a general word, "folder" or "file".
  EXPECT_EQ(filekind_getname("folder", paths.id(), &kind), -1);
  EXPECT_STREQ(kind->name, "folder");
  EXPECT_EQ(filekind_getname("missing.xyz", paths.id(), &kind), -1);
  EXPECT_STREQ(kind->name, "file");

  RecordingConsole console;
  filekind_dump();
  // Must stop the test when it fails, since row 14 is read below and needs at least fifteen rows.
  ASSERT_GE(console.rows().size(), 15u);
  EXPECT_EQ(console.rows()[0].text, "current kind mappings:");
  EXPECT_EQ(console.rows()[1].text, " suff_.txt/type_TEXT -> textfile");
  EXPECT_EQ(console.rows()[14].text, " suff_.zubsnap/type_zb@s -> zubsnapshot");

  // The suffix alone is enough when the type is 0; in the next call the name has no suffix and the
  // type code decides.
  EXPECT_EQ(filekind_getname_fromfilename("x.zubpat", 0, &kind), 0);
  EXPECT_STREQ(kind->name, "patcher");
  EXPECT_EQ(filekind_getname_fromfilename("noext", fourcc("zb@c"), &kind), 0);
  EXPECT_STREQ(kind->name, "collective");
  EXPECT_EQ(filekind_getname_fromfilename("noext", 0, &kind), -1);
  EXPECT_STREQ(kind->name, "file");
  EXPECT_EQ(filekind_getname_fromfilename("noext", fourcc("none"), &kind), -1);

  long count = 0;
  uint32_t* types = nullptr;
  char allocated = 0;
  ASSERT_EQ(filekind_getfiletypes(gensym("patcher"), &count, &types, &allocated), 0);
  // One entry is given per mapping and not per distinct suffix, so .pat counts twice.
  ASSERT_EQ(count, 4) << ".pat twice, .zbb, .zubpat";
  // The flag tells the caller that the array was allocated and has to be freed, which happens
  // below.
  EXPECT_EQ(allocated, 1);
  EXPECT_EQ(types[0], fourcc("zubb"));
  EXPECT_EQ(types[3], fourcc("JSON"));
  sysmem_freeptr(types);
  EXPECT_EQ(filekind_getfiletypes(gensym("nosuchkind"), &count, &types, &allocated), -1);

  filekind* x = zub::filekind_find(gensym("object"));
  ASSERT_NE(x, nullptr);
  EXPECT_STREQ(x->iconfile->name, "object_icon.png");
  EXPECT_EQ(object_attr_getsym(x, gensym("name")), gensym("object"));
}

TEST(FileKinds, AChildKindTakesFilesInsideItsFolders) {
  TempPaths paths;
  paths.mkdir("one/examples/two/three/four");
  paths.mkdir("examples5/a/b/c/d");
  paths.mkdir("examples/a/b/c/d");
  // Counting outward from the file, four is the first folder, three the second, two the third and
  // examples the fourth, which is still within reach. For q.zubpat the folders are d, c, b, a and
  // then examples, one too many.
  paths.write("one/examples/two/three/four/p.zubpat", "{}");
  paths.write("examples/a/b/c/d/q.zubpat", "{}");
  paths.write("one/r.zubpat", "{}");
  define({"examples", "@parent", "patcher", "@folder", "examples", "@showextension", "3"});
  filekind* examples = zub::filekind_find(gensym("examples"));
  ASSERT_NE(examples, nullptr);
  // The definition passed 3, and the stored setting is 1: a nonzero value is reduced to a plain
  // on.
  EXPECT_EQ(examples->showextension, 1);
  EXPECT_EQ(object_attr_getsym(examples, gensym("parent")), gensym("patcher"));
  EXPECT_EQ(object_attr_getsym(examples, gensym("definedfoldername")), gensym("examples"));
  EXPECT_EQ(object_attr_getlong(examples, gensym("definedpath")), 0) << "no such own folder";

  EXPECT_EQ(kind_of("p.zubpat", folder_id(paths.path("one/examples/two/three/four"))),
            "examples") << "the fourth folder out";
  EXPECT_EQ(kind_of("q.zubpat", folder_id(paths.path("examples/a/b/c/d"))), "patcher")
      << "the fifth folder out is too far";
  // The child kind exists, but no folder of that name surrounds this file, so it keeps the
  // parent's kind.
  EXPECT_EQ(kind_of("r.zubpat", folder_id(paths.path("one"))), "patcher");

  // Defining the kind again under another parent moves it.
  define({"examples", "@parent", "helpfile"});
  filekind* patcher = zub::filekind_find(gensym("patcher"));
  filekind* help = zub::filekind_find(gensym("helpfile"));
  ASSERT_NE(help, nullptr);
  // Both ends of the link must change together: the old parent loses the child, the new one gains
  // it, and the child points to the new one.
  EXPECT_EQ(patcher->childcount, 0);
  ASSERT_EQ(help->childcount, 1);
  EXPECT_EQ(help->children[0], examples);
  EXPECT_EQ(examples->parent, help);
  define({"examples", "@parent", "nosuchparent"});
  EXPECT_EQ(examples->parent, help) << "an unknown parent is ignored";
  // examples already sits under helpfile, so this would close a loop that a walk up the parents
  // could never leave. The definition leaves helpfile without a parent.
  define({"helpfile", "@parent", "examples"});
  EXPECT_EQ(help->parent, nullptr) << "a kind never becomes its own ancestor";
  define({""});
  EXPECT_EQ(zub::filekind_find(gensym("")), nullptr);
}

int16_t g_interfaces = 0;
int16_t own_folder(const char* name) { return std::strcmp(name, "interfaces") == 0 ? g_interfaces : 0; }
std::vector<std::string> g_loaded;
// Returns the number of loads so far as a fake image pointer. It is never null and differs from
// load to load, so an equal pointer means the earlier result was reused.
void* record_image(const char* name, int16_t) {
  g_loaded.push_back(name);
  return reinterpret_cast<void*>(intptr_t(g_loaded.size()));
}

TEST(FileKinds, IconsComeFromTheIconFolderOnly) {
  TempPaths paths;
  paths.mkdir("interfaces/fileicons");
  // Must be set before the hook is used, because own_folder answers with this id for "interfaces"
  // and with 0 for any other name.
  g_interfaces = folder_id(paths.path("interfaces"));
  g_loaded.clear();
  HookGuard folders(zub::file_services().path_sysnameinpath, &own_folder);
  HookGuard images(zub::file_services().image_surface_from_file, &record_image);
  void* icon = filekind_nametoicon(gensym("patcher"));
  EXPECT_NE(icon, nullptr);
  EXPECT_EQ(filekind_nametoicon(gensym("patcher")), icon) << "kept after the first load";
  // A name with no kind behind it still gets an icon file name made from it, and a null name falls
  // back to the bogus icon, as the recorded list shows.
  EXPECT_NE(filekind_nametoicon(gensym("nokind")), nullptr);
  EXPECT_NE(filekind_nametoicon(nullptr), nullptr);
  EXPECT_EQ(g_loaded, (std::vector<std::string>{"patcher_icon.png", "nokind_icon.png",
                                                "bogus_icon.png"}));
  // These names would lead to another folder once joined to the icon folder, so they give null
  // before the loader is called.
  for (const char* bad : {"../../secret", "a/b", ".."}) EXPECT_EQ(filekind_nametoicon(gensym(bad)), nullptr) << bad;
  // The same limit holds for an icon file name set explicitly on a known kind.
  filekind_iconfileforname(gensym("textfile"), gensym("../outside.png"));
  EXPECT_EQ(filekind_nametoicon(gensym("textfile")), nullptr);
  // Still three: the refused names did not reach the recording hook.
  EXPECT_EQ(g_loaded.size(), 3u) << "nothing outside the folder is read";
}

}  // namespace
