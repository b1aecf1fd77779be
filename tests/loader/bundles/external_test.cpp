// Plug-in bundles: the platform layer's executable checks, loading on demand through newload,
// the failure table, the object-name table and class properties, and the version check.
#include "loader/external.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "kernel/files/filekinds.h"
#include "kernel/files/filetypes.h"
#include "kernel/files/pathtable.h"
#include "kernel/runtime/class.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/symbol.h"
#include "loader/nametab.h"
#include "loader/services.h"
#include "platform/bundle.h"
#include "tests/loader/bundles/bundle_fixture.h"
#include "tests/support/hook_guard.h"

namespace zub::test {
namespace {

namespace fs = std::filesystem;

// Asks only for a class that is already there. The tests rely on the question itself loading
// nothing: one asks before its first newload and still counts a single load.
bool registered(const char* name) {
  return class_getifloaded(gensym("box"), gensym(name)) != nullptr;
}

// ---------------------------------------------------------------------------------------------
// The platform layer

TEST_F(BundleTest, TheExecutableIsOnePlainNameInsideItsBundle) {
  // A real, loadable plug-in, so a refusal of the link to it below can't be blamed on the file's
  // contents.
  fs::path outside = fs::path(paths_.folder()) / "outside.so";
  fs::copy_file(kPlugExtMain, outside);
  // The bundles are created while the table is being initialised. For a refused case, reason is a
  // piece of the expected message; for an accepted one it is not looked at.
  struct Case {
    const char* what;
    std::string bundle;
    bool ok;
    const char* reason;
  } cases[] = {
      {"base name", make_bundle("plain.zbo", kPlugExtMain), true, ""},
      {"named in the list",
       make_bundle("named.zbo", kPlugExtMain, info_plist({"CFBundleExecutable", "code"}), "code"),
       true, ""},
      {"a name that climbs out",
       make_bundle("climb.zbo", nullptr, info_plist({"CFBundleExecutable", "../x"})), false,
       "not a plain file name"},
      {"a name with a folder",
       make_bundle("deep.zbo", nullptr, info_plist({"CFBundleExecutable", "a/b"})), false,
       "not a plain file name"},
      {"missing", make_bundle("missing.zbo", nullptr), false, "No such file"},
  };
  // A link whose target lies outside the bundle.
  std::string linked = make_bundle("linked.zbo", nullptr);
  // The link carries the name looked for by default, the bundle's stem plus ".so", so the lookup
  // does reach it and must judge it by its target.
  fs::create_symlink(outside, fs::path(linked) / "Contents" / "Linux" / "linked.so");
  for (const Case& c : cases) {
    zub_bundle* b = bundle_create(c.bundle.c_str());
    ASSERT_NE(b, nullptr) << c.what;
    std::string real, why;
    EXPECT_EQ(platform::bundle_executable(b, &real, &why), c.ok) << c.what;
    if (c.ok) {
      // The executable's path comes back resolved, so the bundle's path is made canonical before
      // the two are compared. The added slash keeps a neighbour such as "plain.zbo2" from counting
      // as inside "plain.zbo".
      EXPECT_EQ(real.rfind(fs::canonical(c.bundle).string() + "/", 0), 0u) << c.what;
    } else {
      EXPECT_NE(why.find(c.reason), std::string::npos) << c.what << ": " << why;
    }
    bundle_release(b);
  }
  zub_bundle* b = bundle_create(linked.c_str());
  std::string real, why;
  std::vector<std::string> lines;
  EXPECT_FALSE(platform::bundle_executable(b, &real, &why));
  EXPECT_NE(why.find("outside its bundle"), std::string::npos) << why;
  // Loading applies the same check as the plain query: no code comes back, and exactly one line
  // explains why.
  EXPECT_EQ(platform::bundle_loadexecutable(b, &real, &lines), nullptr);
  EXPECT_EQ(lines.size(), 1u);
  bundle_release(b);
}

TEST_F(BundleTest, EntryPointsAreTakenOnlyFromTheBundlesOwnCode) {
  struct Case {
    const char* plugin;
    const char* entry;  // null: none
  } cases[] = {{kPlugExtMain, "ext_main"}, {kPlugMainOnly, "main"}, {kPlugNoEntry, nullptr}};
  int n = 0;
  for (const Case& c : cases) {
    // The counter gives each case a bundle name of its own, "entry0.zbo" to "entry2.zbo", so no
    // case meets a bundle made for another.
    std::string path = make_bundle("entry" + std::to_string(n++) + ".zbo", c.plugin);
    zub_bundle* b = bundle_create(path.c_str());
    std::string real;
    std::vector<std::string> lines;
    // Loading must come first, because it fills real, which the entry point lookup then takes. All
    // three plug-ins load, even the one without an entry point; the cases differ only in what the
    // lookup finds.
    void* code = platform::bundle_loadexecutable(b, &real, &lines);
    ASSERT_NE(code, nullptr) << (lines.empty() ? "" : lines[0]);
    const char* which = nullptr;
    void* entry = platform::bundle_entrypoint(code, real, &which);
    if (c.entry) {
      ASSERT_NE(entry, nullptr);
      EXPECT_STREQ(which, c.entry);
    } else {
      // The program's own "main" is not the plug-in's.
      EXPECT_EQ(entry, nullptr);
    }
    bundle_release(b);
  }
}

// ---------------------------------------------------------------------------------------------
// newload and the failure table

TEST_F(BundleTest, NewloadLoadsABundleOnceAndMakesInstances) {
  make_bundle("bonce.zbo", kPlugExtMain);
  ASSERT_FALSE(registered("bonce"));
  // The counter is a running total that earlier tests may have raised, so the test compares with
  // its value at the start.
  const int64_t loads = loader::bundle_loads();
  void* first = keep(newload(gensym("bonce"), 0, nullptr));
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(object_classname(first), gensym("bonce"));
  EXPECT_TRUE(registered("bonce"));
  void* second = keep(newload(gensym("bonce"), 0, nullptr));
  ASSERT_NE(second, nullptr);
  EXPECT_NE(first, second);
  EXPECT_EQ(rows_with("plug-in bonce: entry"), 1);
  EXPECT_EQ(loader::bundle_loads(), loads + 1);
  // Any case finds the loaded class.
  void* upper = keep(newload(gensym("BONCE"), 0, nullptr));
  EXPECT_NE(upper, nullptr);
  // The auxiliary table leads a spelling in any case back to the registered one, which is how
  // "BONCE" found the class above.
  EXPECT_EQ(auxtable_checksym(gensym("BOnce")), gensym("bonce"));
}

TEST_F(BundleTest, ABundleWithMainOnlyLoads) {
  make_bundle("bmainonly.zbo", kPlugMainOnly);
  EXPECT_NE(keep(newload(gensym("bmainonly"), 0, nullptr)), nullptr);
  EXPECT_EQ(rows_with("plug-in bmainonly: entry"), 1);
}

TEST_F(BundleTest, ABundleWithoutEntryPointIsReported) {
  make_bundle("bnoentry.zbo", kPlugNoEntry);
  EXPECT_EQ(newload(gensym("bnoentry"), 0, nullptr), nullptr);
  // The blank after 'main' is part of the message and must be kept when the text is edited.
  EXPECT_EQ(rows_with("bnoentry: unable to load extern, object has no function named 'ext_main' "
                      "or 'main' "),
            1);
  EXPECT_FALSE(registered("bnoentry"));
}

TEST_F(BundleTest, ABrokenBundleIsTriedOnceUntilTheMainLoopIsIdle) {
  make_bundle("bbroken.zbo", kPlugUndefined);
  // Twenty attempts leave a single report: the first failure is remembered for this file and
  // folder, and the later calls fail without a new row.
  for (int i = 0; i < 20; ++i) EXPECT_EQ(newload(gensym("bbroken"), 0, nullptr), nullptr);
  EXPECT_EQ(rows_with("bbroken: unable to load object bundle executable"), 1);
  int why = 0;
  // The reason, which names the undefined function, has a row of its own. It must be indented by a
  // blank, be of kind 1 like an error, and appear once.
  for (const ConsoleRow& row : console_.rows()) {
    if (row.text.find("zub_function_nobody_defines") != std::string::npos) {
      ++why;
      EXPECT_EQ(row.text[0], ' ') << row.text;
      EXPECT_EQ(row.kind, 1);
    }
  }
  EXPECT_EQ(why, 1);
  EXPECT_EQ(external_loadfailcheck(paths_.id(), "bbroken.zbo"), 1);

  // Running the queue empties the failure table, so external_loadfailcheck goes from 1 to 0. The
  // next newload then really tries again, which brings the count of reports to 2.
  run_queue();
  EXPECT_EQ(external_loadfailcheck(paths_.id(), "bbroken.zbo"), 0);
  EXPECT_EQ(newload(gensym("bbroken"), 0, nullptr), nullptr);
  EXPECT_EQ(rows_with("bbroken: unable to load object bundle executable"), 2);
}

TEST_F(BundleTest, ExecutablesOutsideTheBundleAreRefusedLikeUnloadableOnes) {
  make_bundle("bclimb.zbo", nullptr, info_plist({"CFBundleExecutable", "../bclimb"}));
  // What a climbing name would reach.
  fs::copy_file(kPlugExtMain, fs::path(paths_.folder()) / "bclimb.zbo" / "Contents" / "bclimb.so");
  EXPECT_EQ(newload(gensym("bclimb"), 0, nullptr), nullptr);
  EXPECT_EQ(rows_with("bclimb: unable to load object bundle executable"), 1);
  EXPECT_FALSE(row_containing("plug-in bclimb: entry"));
  EXPECT_FALSE(registered("bclimb"));
}

TEST_F(BundleTest, OtherFilesAreNoPlugins) {
  paths_.write("notaplugin.txt", "hello");
  symbol* none = nullptr;
  EXPECT_EQ(external_load("notaplugin.txt", paths_.id(), &none), -1);
  EXPECT_EQ(rows_with("notaplugin.txt: unknown external object type"), 1);
  // A package of another kind is refused without a word.
  make_bundle("other.app", kPlugExtMain);
  // Drops the row about notaplugin.txt, so that the empty console below speaks for this call
  // alone.
  console_.clear();
  EXPECT_EQ(external_load("other.app", paths_.id(), &none), -1);
  EXPECT_TRUE(console_.texts().empty());
  // The address 1 is merely not null. The call has to refuse without reading from it.
  EXPECT_EQ(external_bundleload(reinterpret_cast<void*>(1), "x.zbo", gensym("x"), 0), -1);
  EXPECT_EQ(rows_with("can't load extern x.zbo from memory"), 1);
}

// ---------------------------------------------------------------------------------------------
// The object-name table

TEST_F(BundleTest, ANameRegisteredForAnotherFileLoadsThatFile) {
  make_bundle("trig.zbo", kPlugExtMain);
  // No help name is given, so it falls back to the file, "trig". The class made from trig.zbo
  // takes the name asked for, "sin", and not that of the file.
  nametab_add(gensym("sin"), gensym("trig"), nullptr);
  void* made = keep(newload(gensym("sin"), 0, nullptr));
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(object_classname(made), gensym("sin"));
  EXPECT_EQ(rows_with("plug-in sin: entry"), 1);

  char buffer[512];
  EXPECT_EQ(nametab_filename(buffer, "sin"), 1);
  EXPECT_STREQ(buffer, "trig");
  EXPECT_EQ(nametab_helpname(buffer, "sin"), 1);
  EXPECT_STREQ(buffer, "trig") << "the help name defaults to the file";
  // The result tells whether the name is registered, but the buffer is filled either way: an
  // unknown name comes back as its own file name, while nametab_helpname leaves an empty string.
  EXPECT_EQ(nametab_filename(buffer, "cos"), 0);
  EXPECT_STREQ(buffer, "cos");
  EXPECT_EQ(nametab_helpname(buffer, "cos"), 0);
  EXPECT_STREQ(buffer, "");
  EXPECT_EQ(nametab_filename(nullptr, "sin"), 0);

  symbol* name = nullptr;
  // The extension is dropped before the search, so "trig.zbo" finds the entry for "trig". When
  // nothing is registered the answer is 0, and the name is still set to the bare stem, "x".
  EXPECT_EQ(nametab_objectname(gensym("trig.zbo"), &name), 1);
  EXPECT_EQ(name, gensym("sin"));
  EXPECT_EQ(nametab_objectname(gensym("x.zbo"), &name), 0);
  EXPECT_EQ(name, gensym("x"));
}

TEST_F(BundleTest, TheLatestRegistrationOfANameWins) {
  // The second line moves "tan" to another file for lookups by object name. The list kept for
  // "trig" is not changed by that: it still has "tan" with its first help name, followed by
  // "atan".
  nametab_add(gensym("tan"), gensym("trig"), gensym("trighelp"));
  nametab_add(gensym("tan"), gensym("angles"), nullptr);
  nametab_add(gensym("atan"), gensym("trig"), nullptr);
  char buffer[512];
  nametab_filename(buffer, "tan");
  EXPECT_STREQ(buffer, "angles");
  symbol* file = nullptr;
  t_objectname_list* list = nametab_oblist(gensym("trig.zbo"), &file);
  EXPECT_EQ(file, gensym("trig"));
  ASSERT_EQ(nametab_listcount(list), 2);
  EXPECT_EQ(nametab_listentry(list, 0)->objectname, gensym("tan"));
  EXPECT_EQ(nametab_listentry(list, 0)->helpname, gensym("trighelp"));
  EXPECT_EQ(nametab_listentry(list, 1)->objectname, gensym("atan"));
  // Entries are numbered from 0 in order of registration, and an index past the end gives null.
  EXPECT_EQ(nametab_listentry(list, 2), nullptr);
  // The count is one more than the names listed for the file: 2 + 1 for "trig", and 0 + 1 for a
  // file without registrations.
  EXPECT_EQ(nametab_objectcount(gensym("trig")), 3);
  EXPECT_EQ(nametab_objectcount(gensym("nothing")), 1);
}

TEST_F(BundleTest, TheTableGivesTheInstalledClassItsOtherNames) {
  make_bundle("geo.zbo", kPlugExtMain);
  // Both names are registered before the plug-in is loaded. Installing "geo" then creates them as
  // well, so asking for "geo.beta" later makes an instance without running the entry point again.
  nametab_add(gensym("geo.alpha"), gensym("geo"), nullptr);
  nametab_add(gensym("geo.beta"), gensym("geo"), nullptr);
  ASSERT_NE(keep(newload(gensym("geo"), 0, nullptr)), nullptr);
  EXPECT_TRUE(registered("geo.alpha"));
  EXPECT_TRUE(registered("geo.beta"));
  EXPECT_NE(keep(newload(gensym("geo.beta"), 0, nullptr)), nullptr);
  EXPECT_EQ(rows_with("plug-in geo: entry"), 1);
}

// ---------------------------------------------------------------------------------------------
// Properties and the version check

TEST_F(BundleTest, PropertiesAreReadOncePerFileWithoutLoadingIt) {
  // The second list holds the class properties as alternating keys and values: colour is blue,
  // size is large.
  make_bundle("props.zbo", kPlugExtMain, info_plist({}, {"colour", "blue", "size", "large"}));
  const int64_t reads = loader::property_reads();
  EXPECT_EQ(classfilename_getproperty(gensym("props.zbo"), gensym("colour")), gensym("blue"));
  EXPECT_EQ(classfilename_getproperty(gensym("props.zbo"), gensym("size")), gensym("large"));
  EXPECT_EQ(classfilename_getproperty(gensym("props.zbo"), gensym("weight")), nullptr);
  // Three questions cost one read, including the one for a missing key, because the whole table is
  // kept after the first question.
  EXPECT_EQ(loader::property_reads(), reads + 1);
  EXPECT_FALSE(registered("props"));
  // A file that is nowhere has an empty table, kept too.
  EXPECT_EQ(classfilename_getproperty(gensym("nowhere.zbo"), gensym("colour")), nullptr);
  EXPECT_EQ(classfilename_getproperty(gensym("nowhere.zbo"), gensym("size")), nullptr);
}

TEST_F(BundleTest, AFactoryPluginOfAnotherVersionIsReported) {
  // The answer is -1 for a plug-in older than the program, 1 for a newer one and 0 where nothing
  // is to be reported; line is null where the console must stay empty. "fthird" is as old as
  // "fold" but not marked as a factory plug-in, so its version is not compared.
  struct Case {
    const char* name;
    const char* version;
    bool factory;
    long answer;
    const char* line;
  } cases[] = {
      {"fold", "7.3.4", true, -1,
       "You are using an older version of 'fold' (7.3.4) than was shipped with Zub 7.3.5."},
      {"fnew", "7.4", true, 1,
       "You are using a newer version of 'fnew' (7.4.0) than was shipped with Zub 7.3.5."},
      {"fsame", "7.3.5", true, 0, nullptr},
      {"fthird", "7.3.4", false, 0, nullptr},
  };
  for (const Case& c : cases) {
    std::string file = std::string(c.name) + ".zbo";
    make_bundle(file, kPlugExtMain,
                info_plist({"CFBundleVersion", c.version},
                           c.factory ? std::vector<std::string>{"tq8factoryexternal", "yes"}
                                     : std::vector<std::string>{}));
    console_.clear();
    EXPECT_EQ(classfilename_verify_version(gensym(file.c_str()), paths_.id(), gensym(c.name), 1),
              c.answer)
        << c.name;
    if (c.line) {
      ASSERT_EQ(console_.rows().size(), 2u) << c.name;
      // The first row belongs to no object and has kind 3. It prints the version with three parts,
      // so "7.4" appears as 7.4.0.
      EXPECT_EQ(console_.rows()[0], (ConsoleRow{3, nullptr, c.line}));
      EXPECT_EQ(console_.rows()[1].text, "Please verify your installation and your search paths.");
    } else {
      EXPECT_TRUE(console_.rows().empty()) << c.name;
    }
  }
  // fold.zbo is still on disk and still older; the answer is 0 only because the path is 0.
  EXPECT_EQ(classfilename_verify_version(gensym("fold.zbo"), 0, gensym("fold"), 1), 0)
      << "no path, no check";

  // Loading runs the check.
  make_bundle("factory.zbo", kPlugExtMain,
              info_plist({"CFBundleVersion", "7.3.4"}, {"tq8factoryexternal", "yes"}));
  // The table above left its rows for "fthird" cleared, but the load is tested from an empty
  // console of its own.
  console_.clear();
  EXPECT_NE(keep(newload(gensym("factory"), 0, nullptr)), nullptr);
  EXPECT_TRUE(row_containing("You are using an older version of 'factory' (7.3.4)"));
}

// ---------------------------------------------------------------------------------------------
// Documents and the end of the road

TEST_F(BundleTest, AReferenceTextNeverBecomesAnAbstraction) {
  // The extension is made known as a text format and as a file kind, so newload can find the file
  // by its full name. It must then be turned down for its kind and reported like a missing object.
  fileformat_add(gensym(".zref"), gensym("TEXT"), 0, gensym(""), gensym("reffile"));
  filekind_add(gensym("reffile"), gensym(".zref"), gensym("TEXT"));
  paths_.write("refonly.zref", "a reference text\n");
  EXPECT_EQ(newload(gensym("refonly.zref"), 0, nullptr), nullptr);
  EXPECT_EQ(rows_with("refonly.zref: No such object"), 1);
}

TEST_F(BundleTest, AnAbstractionIsMadeFromAPatcherOfThatName) {
  // The request leaves out the extension; the patcher's file name must still be the full
  // "myabs.zubpat".
  paths_.write("myabs.zubpat", patcher_doc());
  void* made = keep(newload(gensym("myabs"), 0, nullptr));
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(filename_of(made), "myabs.zubpat");
}

TEST_F(BundleTest, NoSuchObjectPointsToAPackageWhenOneProvidesIt) {
  // Replaces the package lookup while the guard lives. The plus sign turns the lambda into a plain
  // function pointer, from which the guard's type is deduced.
  HookGuard hint(
      loader::services().package_for_external, +[](symbol* name) -> symbol* {
        return name == gensym("fancy.thing") ? gensym("Fancy Pack") : nullptr;
      });
  EXPECT_EQ(newload(gensym("fancy.thing"), 0, nullptr), nullptr);
  ASSERT_EQ(console_.rows().size(), 2u);
  EXPECT_EQ(console_.rows()[0].text, "fancy.thing: No such object");
  EXPECT_EQ(console_.rows()[0].kind, 1);
  EXPECT_EQ(console_.rows()[1].text, "fancy.thing: object is available in the Fancy Pack package");
  EXPECT_EQ(console_.rows()[1].kind, 3);
  console_.clear();
  EXPECT_EQ(newload(gensym("plain.missing"), 0, nullptr), nullptr);
  // When the lookup answers null, the error stands alone and no second row follows.
  EXPECT_EQ(console_.texts(), std::vector<std::string>{"plain.missing: No such object"});
}

TEST_F(BundleTest, APresetLocationIsUsedOnceAndCleared) {
  std::string sub = paths_.mkdir("drivers");
  // The bundle lies in the subfolder "drivers", whose path number is handed to the loader below as
  // the preset place for files of the plug-in type.
  make_bundle("bpreset.zbo", kPlugExtMain, "", "", "drivers");
  int16_t path = 0;
  ASSERT_EQ(path_getpath(paths_.id(), "drivers", &path), 0);
  loader_setpath(fourcc("iLaX"), path);
  // The name must be given as the file is called when the folder is preset.
  EXPECT_NE(keep(newload(gensym("bpreset.zbo"), 0, nullptr)), nullptr);
  // Either spelling is accepted: the class may be registered under the file's full name or under
  // its stem.
  EXPECT_TRUE(registered("bpreset.zbo") || registered("bpreset"));
  console_.clear();
  EXPECT_EQ(newload(gensym("bpreset2"), 0, nullptr), nullptr);
  EXPECT_EQ(console_.texts(), std::vector<std::string>{"bpreset2: No such object"});
}

}  // namespace
}  // namespace zub::test
