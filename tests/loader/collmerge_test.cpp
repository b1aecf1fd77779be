// Unfreezing a device's collective: default merge actions, conflict counts, writing back into the
// project folder with dated backups, and the refusals that keep files where they belong.
#include "loader/collmerge.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "kernel/files/collective.h"
#include "kernel/files/collfile.h"
#include "kernel/files/fileops.h"
#include "kernel/files/filetypes.h"
#include "kernel/files/pathlists.h"
#include "kernel/runtime/attr.h"
#include "kernel/runtime/callunit.h"
#include "kernel/runtime/class.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/symbol.h"
#include "kernel/system/sysmem.h"
#include "tests/loader/loader_fixture.h"
#include "tests/support/hook_guard.h"
#include "tests/support/service_defaults.h"

namespace {

namespace fs = std::filesystem;
using zub::fourcc;

// The project double: its folder, the files it wants global, and what it was told.
struct Project {
  // Stays the first field: object_alloc gives back a pointer to the object, which is cast to
  // Project. No constructor runs for the rest, so SetUp fills in each field.
  object ob;
  long folder;
  symbol* global;
  // Not owned; points at the fixture's told_.
  std::vector<std::string>* told;
};
zubclass* g_project = nullptr;
object* g_current = nullptr;  // what the current-project hook answers
long project_getprojectpath(Project* x) { return x->folder; }
// gensym gives one symbol for each name, so comparing pointers compares names. A null global
// matches no file.
long project_filewantsglobal(Project* x, symbol* name) { return name == x->global; }
long project_setfilewantsglobal(Project* x, symbol* name, long v) {
  // Keeps the name and the value in one string, such as "missing.txt 0", so a test checks both
  // along with the order of the calls.
  x->told->push_back(std::string(name->name) + " " + std::to_string(v));
  return 0;
}

// The device double: a name, and what it was sent.
struct Device {
  object ob;
  symbol* name;
  std::vector<std::string>* sent;
};
zubclass* g_device = nullptr;
long device_setcoll(Device* x, void* coll) {
  // Notes only whether a collective or null was handed over; null is what a finished unfreeze
  // sends.
  x->sent->push_back(coll ? "setcoll coll" : "setcoll null");
  return 0;
}
long device_classupdate(Device* x, symbol* name) {
  x->sent->push_back(std::string("classupdate ") + name->name);
  return 0;
}

void make_classes() {
  // The classes live as long as the process, while SetUp runs for each test. Without this line
  // each test would register the same two names again.
  if (g_project) return;
  g_project = class_new("mergeproject", nullptr, nullptr, long(sizeof(Project)), nullptr, 0);
  zub::add_direct<&project_getprojectpath>(g_project, "getprojectpath");
  zub::add_direct<&project_filewantsglobal>(g_project, "filewantsglobal");
  zub::add_direct<&project_setfilewantsglobal>(g_project, "setfilewantsglobal");
  class_register(gensym("nobox"), g_project);
  g_device = class_new("mergedevice", nullptr, nullptr, long(sizeof(Device)), nullptr, 0);
  zub::add_direct<&device_setcoll>(g_device, "setcoll");
  zub::add_direct<&device_classupdate>(g_device, "classupdate");
  // Makes the name field readable as an attribute through its offset. The refusal messages carry
  // this name, as in "Mydevice cannot be unfrozen".
  class_addattr(g_device, attr_offset_new("name", gensym("symbol"), 0, nullptr, nullptr,
                                          long(offsetof(Device, name))));
  class_register(gensym("nobox"), g_device);
}

// The defaults describe a plain text entry, so {"a.txt", "1234"} is enough. Flags come before the
// type, so an entry of another type has to spell out its flags, even when they are 0.
struct Stored {
  std::string name;
  std::string data;
  uint32_t flags = 0;
  uint32_t type = fourcc("TEXT");
};

class Merge : public zub::test::LoaderTest {
 protected:
  void SetUp() override {
    LoaderTest::SetUp();
    xpcoll_init();
    make_classes();
    paths_.mkdir("store");
    paths_.mkdir("proj");
    // mkdir has already made both folders. This call is here for their path ids, and it has to
    // answer 0 for a folder that exists.
    ASSERT_EQ(path_createfolder(paths_.id(), "store", &store_), 0);
    ASSERT_EQ(path_createfolder(paths_.id(), "proj", &proj_), 0);
    project_ = static_cast<Project*>(object_alloc(g_project));
    project_->folder = proj_;
    project_->global = nullptr;
    project_->told = &told_;
    kept_.keep(&project_->ob);
    device_ = static_cast<Device*>(object_alloc(g_device));
    device_->name = gensym("Mydevice");
    device_->sent = &sent_;
    kept_.keep(&device_->ob);
  }
  void TearDown() override {
    // Gives back the reference that collective() took on each file it opened, before the base
    // class tears down.
    for (xpcoll* x : opened_) xpcoll_dereference(x);
    LoaderTest::TearDown();
  }
  // A collective of the entries (stored date `date`), kept in the "store" folder, opened.
  xpcoll* collective(const std::vector<Stored>& entries, uint32_t date) {
    // The count of collectives opened so far keeps the names apart: c0.zbf, then c1.zbf.
    const std::string file = "c" + std::to_string(opened_.size()) + ".zbf";
    xpcoll* w = nullptr;
    EXPECT_EQ(xpcoll_beginwrite(file.c_str(), store_, &w), 0);
    for (const Stored& e : entries) {
      // At least one byte is asked for, so that an entry without data still has a handle to pass
      // on.
      char** h = sysmem_newhandle(intptr_t(e.data.size() ? e.data.size() : 1));
      std::memcpy(*h, e.data.data(), e.data.size());
      EXPECT_NE(xpcoll_addhandle(w, h, e.name.c_str(), e.type, 0, 0, e.flags, date), nullptr);
      sysmem_freehandle(h);
    }
    EXPECT_EQ(xpcoll_endwrite(w), 0);
    object_free(w);
    // Written out, closed and opened again, so the tests work on a collective as it is read from
    // disk and not on the one being built.
    xpcoll* x = xpcoll_open(file.c_str(), store_, fourcc("zb@c"), 0, 0, nullptr);
    if (x) {
      // Held until TearDown, so that a test can still look at the collective after a merge or a
      // refusal.
      xpcoll_reference(x);
      opened_.push_back(x);
    }
    return x;
  }
  xpcentry* entry(xpcoll* x, const char* name) {
    return xpcoll_getnamedentry(x, gensym(name));
  }
  // A file on disk (in the test's folder, found by the search) with the date given.
  void disk(const std::string& name, const std::string& bytes, uint32_t date) {
    paths_.write(name, bytes);
    // Has to follow the write, which itself sets the file's date to the present.
    ASSERT_EQ(path_setfilemoddate(name.c_str(), paths_.id(), date), 0);
  }
  // Takes the time from the date of a file just written, so it is in the same unit and counts from
  // the same start as the dates given to path_setfilemoddate.
  uint32_t now() {
    uint32_t d = 0;
    paths_.write("clock", "");
    path_getfilemoddate("clock", paths_.id(), &d);
    return d;
  }
  // Names the folders under proj/discarded that hold a copy of the file; their number is the
  // number of backups made.
  std::vector<std::string> backups(const std::string& name) {
    std::vector<std::string> out;
    fs::path top = fs::path(paths_.path("proj")) / "discarded";
    // With an error code the iterator over a missing "discarded" folder is simply empty and does
    // not throw, so "no backup yet" comes out as an empty list.
    std::error_code ec;
    for (const auto& d : fs::directory_iterator(top, ec))
      if (fs::exists(d.path() / name)) out.push_back(d.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
  }

  int16_t store_ = 0;
  int16_t proj_ = 0;
  Project* project_ = nullptr;
  Device* device_ = nullptr;
  std::vector<std::string> told_, sent_;
  std::vector<xpcoll*> opened_;
};

TEST_F(Merge, ConflictsAreJudgedByDateAndSizeButExternalsByDateAlone) {
  xpcoll* x = collective({{"a.txt", "1234"}, {"p.zbo", "main", 0, fourcc("iLaX")}}, 1000);
  ASSERT_NE(x, nullptr);
  xpcentry* e = entry(x, "a.txt");
  xpcentry* ext = entry(x, "p.zbo");
  // Both entries are stored with date 1000 and size 4. Disk date 0 is no conflict even with size
  // 99. Equal date and size is none either. Size 5 under the same date is a conflict for the text
  // file only, and date 999 is one for both.
  struct Case {
    int32_t diskdate, disksize;
    long file, external;
  } cases[] = {{0, 99, 0, 0}, {1000, 4, 0, 0}, {1000, 5, 1, 0}, {999, 4, 1, 1}};
  for (const Case& c : cases) {
    e->diskmoddate = ext->diskmoddate = c.diskdate;
    e->disksize = c.disksize;
    ext->disksize = c.disksize;  // its stored size is 4, too
    EXPECT_EQ(xpcentry_isconflict(e), c.file) << c.diskdate << " " << c.disksize;
    EXPECT_EQ(xpcentry_isconflict(ext), c.external) << c.diskdate << " " << c.disksize;
  }
  // The last row left the entry in conflict, 999 against 1000. Action 0 leaves such a conflict
  // unresolved and action 2 settles it, although the dates still differ.
  e->mergeaction = 0;
  EXPECT_EQ(xpcentry_isunresolvedconflict(e), 1);
  xpcentry_setmergeaction(e, 2);
  EXPECT_EQ(x->stale, 1) << "a new action marks the counts stale";
  EXPECT_EQ(xpcentry_isunresolvedconflict(e), 0);
}

TEST_F(Merge, DefaultActionsAndCounts) {
  // All dates are set by hand and lie in the past, so none equals a write time by chance. The
  // twins dated t - 50 differ from the stored date t, while same.txt agrees in both date and size.
  const uint32_t t = now() - 100;
  disk("same.txt", "same", t);
  disk("changed.txt", "old disk text", t - 50);
  disk("low.txt", "disk", t - 50);
  disk("global.txt", "disk", t - 50);
  project_->global = gensym("global.txt");
  xpcoll* x = collective({{"main.zubpat", "{}", XPCENTRY_FLAG_MAIN, fourcc("JSON")},
                          {"missing.txt", "new"},
                          {"same.txt", "same"},
                          {"changed.txt", "stored"},
                          {"low.txt", "stored", XPCENTRY_FLAG_LOWPRIORITY},
                          {"global.txt", "stored"}},
                         t);
  ASSERT_NE(x, nullptr);
  {
    // The hook is a plain function pointer, so the lambda cannot capture the project and answers
    // through g_current. The guard's block ends after the first initialisation, and the later ones
    // run without a project.
    zub::test::HookGuard with_project(zub::loader::merge_services().current_project,
                                      +[]() -> object* { return g_current; });
    g_current = &project_->ob;
    EXPECT_EQ(xpcoll_initmerge(x, 0), 1) << "a low-priority entry was seen, and found on disk";
    g_current = nullptr;
  }
  // Action 2 takes the collective's version and 3 the disk's. The main document is not examined
  // and stays at 1, as does the identical file. A plain conflict defaults to 2, a low-priority one
  // stays at 1, and a file the project wants global gets 3.
  struct Want {
    const char* name;
    long action;
    long conflict;
  } wants[] = {{"main.zubpat", 1, 0}, {"missing.txt", 2, 0}, {"same.txt", 1, 0},
               {"changed.txt", 2, 1}, {"low.txt", 1, 1},     {"global.txt", 3, 1}};
  for (const Want& w : wants) {
    EXPECT_EQ(xpcentry_mergeaction(entry(x, w.name)), w.action) << w.name;
    EXPECT_EQ(xpcentry_isconflict(entry(x, w.name)), w.conflict) << w.name;
  }
  // The conflicts are changed.txt, low.txt and global.txt. None counts as unresolved, because each
  // default action differs from 0.
  EXPECT_EQ(xpcoll_numconflicts(x), 3);
  EXPECT_EQ(xpcoll_numunresolvedconflicts(x), 0);
  // missing.txt and changed.txt take the stored version, global.txt the one on disk.
  EXPECT_EQ(xpcoll_nummergeactionusecollective(x), 2);
  EXPECT_EQ(xpcoll_nummergeactionusedisk(x), 1);
  EXPECT_EQ(xpcoll_haslowpriority(x), 1);

  // A choice survives a new initialisation while the disk file stays as it was.
  xpcentry_setmergeaction(entry(x, "changed.txt"), 0);
  EXPECT_EQ(xpcoll_numunresolvedconflicts(x), 1);
  xpcoll_initmerge(x, 0);
  EXPECT_EQ(xpcentry_mergeaction(entry(x, "changed.txt")), 0);
  // Flag 1 examines the main documents too.
  EXPECT_EQ(xpcoll_initmerge(x, 1) & 2, 0);
  // It has no twin on disk, so once it is examined it gets the same action as missing.txt.
  EXPECT_EQ(xpcentry_mergeaction(entry(x, "main.zubpat")), 2);
  EXPECT_TRUE(zub::test::entries_without_default<zub::loader::MergeServices>().empty());
}

TEST_F(Merge, UnfreezingWritesIntoTheProjectFolderAndBacksUpWhatItReplaces) {
  const uint32_t t = now() - 100;
  disk("changed.txt", "old disk text", t - 50);
  disk("same.txt", "same", t);
  xpcoll* x = collective({{"missing.txt", "new"}, {"changed.txt", "stored"}, {"same.txt", "same"}},
                         t);
  ASSERT_NE(x, nullptr);
  // No xpcoll_initmerge is needed before this call: the unfreeze runs its own, which gives
  // changed.txt the default action 2.
  EXPECT_EQ(xpcoll_unfreezedevice(x, &device_->ob, &project_->ob), 0);
  EXPECT_EQ(paths_.read("proj/missing.txt"), "new");
  EXPECT_EQ(paths_.read("proj/changed.txt"), "stored");
  EXPECT_FALSE(paths_.exists("proj/same.txt")) << "identical files are kept";
  EXPECT_EQ(paths_.read("changed.txt"), "old disk text") << "the twin elsewhere stays";
  // The twin lies outside "proj", yet its backup goes into the project's own "discarded" folder.
  ASSERT_EQ(backups("changed.txt").size(), 1u);
  // Finding the prefix at position 0 is a "starts with" test; the rest of the name changes from
  // run to run.
  EXPECT_EQ(backups("changed.txt")[0].rfind("discarded_", 0), 0u);
  EXPECT_TRUE(backups("missing.txt").empty()) << "nothing to back up";
  uint32_t written = 0;
  path_getfilemoddate("changed.txt", proj_, &written);
  EXPECT_EQ(written, t) << "written files carry their stored date";
  EXPECT_EQ(sent_, std::vector<std::string>{"setcoll null"});
  // The project hears only of files that were written, in the collective's order. Nothing was
  // written for same.txt, so it is absent.
  EXPECT_EQ(told_, (std::vector<std::string>{"missing.txt 0", "changed.txt 0"}));
  EXPECT_TRUE(console_.has(0, "unfreeze complete"));
}

TEST_F(Merge, AnUnresolvedConflictOrAMissingProjectFolderStopsAnUnfreeze) {
  const uint32_t t = now() - 100;
  disk("changed.txt", "old disk text", t - 50);
  xpcoll* x = collective({{"changed.txt", "stored"}, {"new.txt", "n"}}, t);
  ASSERT_NE(x, nullptr);
  // Taken before the first refusal and compared at the end, so a reference that one of the early
  // returns fails to give back shows up.
  const int32_t refs = x->refcount;
  // No project, or a project without a folder.
  EXPECT_EQ(xpcoll_unfreezedevice(x, &device_->ob, nullptr), -1);
  project_->folder = 0;
  EXPECT_EQ(xpcoll_unfreezedevice(x, &device_->ob, &project_->ob), -1);
  EXPECT_TRUE(console_.has(1, "Mydevice cannot be unfrozen: it has no project folder"));
  project_->folder = proj_;
  // "No Action" on a conflict.
  xpcoll_initmerge(x, 0);
  xpcentry_setmergeaction(entry(x, "changed.txt"), 0);
  // The disk file is unchanged, so the choice survives the unfreeze's own initialisation.
  EXPECT_EQ(xpcoll_unfreezedevice(x, &device_->ob, &project_->ob), -1);
  EXPECT_TRUE(console_.has(1, "Mydevice has new unresolved conflicts and cannot be unfrozen"));
  EXPECT_TRUE(sent_.empty()) << "the device keeps its collective";
  // This entry has no conflict of its own, yet one unresolved entry holds back the whole unfreeze,
  // and not even the backup folder is made.
  EXPECT_FALSE(paths_.exists("proj/new.txt"));
  EXPECT_FALSE(paths_.exists("proj/discarded"));
  EXPECT_EQ(x->refcount, refs);
}

TEST_F(Merge, NamesThatLeaveTheFolderAndMissingFoldersWriteNothing) {
  // Only ok.txt is a plain file name. It stands last, so finding it written shows that a refused
  // entry is passed over without ending the merge.
  xpcoll* x = collective({{"../x", "escape"}, {"a/b", "nested"}, {"..", "dots"}, {"ok.txt", "ok"}},
                         now());
  ASSERT_NE(x, nullptr);
  xpcoll_initmerge(x, 0);
  // The files go into proj/dev, so an unchecked "../x" would land at proj/x, the first place
  // looked at below.
  xpcoll_merge(x, nullptr, proj_, gensym("dev"), 2);
  EXPECT_EQ(paths_.read("proj/dev/ok.txt"), "ok");
  EXPECT_FALSE(paths_.exists("proj/x"));
  EXPECT_FALSE(paths_.exists("x"));
  EXPECT_FALSE(paths_.exists("proj/dev/a"));
  EXPECT_TRUE(console_.has(1, "xpcentry_merge: refused entry name ../x"));

  // A folder name that climbs out, and no folder name at all: nothing is written anywhere.
  xpcoll_merge(x, nullptr, proj_, gensym("../x"), 2);
  // From "proj" this folder name would lead to "x" beside it, in the test's folder.
  EXPECT_FALSE(paths_.exists("x"));
  // ok.txt is the file to watch here, as its own name would be accepted and only the folder name
  // can stop it.
  EXPECT_FALSE(paths_.exists("ok.txt"));
  xpcoll_merge(x, nullptr, proj_, gensym(""), 2);
  xpcoll_merge(x, nullptr, proj_, nullptr, 0);
  EXPECT_FALSE(paths_.exists("ok.txt")) << "the default folder gets nothing";
  EXPECT_FALSE(paths_.exists("proj/ok.txt"));
}

TEST_F(Merge, TwoMergesInOneSecondKeepBothBackups) {
  const uint32_t t = now() - 100;
  xpcoll* x = collective({{"song.txt", "stored"}}, t);
  ASSERT_NE(x, nullptr);
  disk("song.txt", "first", t - 10);
  xpcoll_initmerge(x, 0);
  xpcoll_merge(x, nullptr, paths_.id(), gensym("proj"), 2);
  // The new text tells the second backup from the first. The date again differs from the stored
  // one, so the second merge has a conflict to back up.
  disk("song.txt", "second", t - 20);
  xpcoll_initmerge(x, 0);
  xpcoll_merge(x, nullptr, paths_.id(), gensym("proj"), 2);
  std::vector<std::string> kept = backups("song.txt");
  // Both merges normally fall within one second, so folders named by the time alone would collide
  // and the second backup would overwrite the first.
  ASSERT_EQ(kept.size(), 2u);
  std::vector<std::string> texts;
  for (const std::string& d : kept) texts.push_back(paths_.read("proj/discarded/" + d + "/song.txt"));
  // Sorted because the folder names need not follow the order of the merges.
  std::sort(texts.begin(), texts.end());
  EXPECT_EQ(texts, (std::vector<std::string>{"first", "second"}));
  EXPECT_EQ(paths_.read("proj/song.txt"), "stored");
}

TEST_F(Merge, AStoredFileReplacesItsTwinOnlyWhenTheTwinLiesInsideTheDeviceFolder) {
  // Device files go into "proj" unless the file's disk twin already lies inside it: a twin in
  // "proj2" (whose name begins with the device folder's) stays as it is, one in "proj/sub" is
  // replaced where it lies.
  const uint32_t t = now() - 100;
  // The ids are needed to date the two files, because "proj2" and "proj/sub" are separate folders
  // to the path functions.
  int16_t beside = 0, sub = 0;
  ASSERT_EQ(path_createfolder(paths_.id(), "proj2", &beside), 0);
  ASSERT_EQ(path_createfolder(proj_, "sub", &sub), 0);
  paths_.write("proj2/beside.txt", "beside");
  paths_.write("proj/sub/inside.txt", "inside");
  ASSERT_EQ(path_setfilemoddate("beside.txt", beside, t - 10), 0);
  ASSERT_EQ(path_setfilemoddate("inside.txt", sub, t - 10), 0);
  xpcoll* x = collective({{"beside.txt", "stored beside"}, {"inside.txt", "stored inside"}}, t);
  ASSERT_NE(x, nullptr);
  // The twins are found by the search, here through the test's folder and those inside it.
  path_setdefault(paths_.id(), 1);
  xpcoll_initmerge(x, 0);
  xpcoll_merge(x, nullptr, paths_.id(), gensym("proj"), 2);
  // Puts the default path back, so that the wider search does not reach into later tests.
  path_setdefault(paths_.id(), 0);
  EXPECT_EQ(paths_.read("proj2/beside.txt"), "beside");
  EXPECT_EQ(paths_.read("proj/beside.txt"), "stored beside");
  EXPECT_EQ(paths_.read("proj/sub/inside.txt"), "stored inside");
  // The file was replaced where it lay, in proj/sub, so no second copy may turn up at the top of
  // the device folder.
  EXPECT_FALSE(paths_.exists("proj/inside.txt"));
}

TEST_F(Merge, UsingTheDiskVersionBacksUpTheStoredFileAndReloadsPatchers) {
  const uint32_t t = now() - 100;
  disk("patch.zubpat", "disk version", t - 50);
  xpcoll* x = collective({{"patch.zubpat", "stored version", 0, fourcc("JSON")}}, t);
  ASSERT_NE(x, nullptr);
  xpcoll_initmerge(x, 0);
  // Overrides the default, which for a conflict like this one is 2, the stored version.
  xpcentry_setmergeaction(entry(x, "patch.zubpat"), 3);
  xpcoll_merge(x, &device_->ob, paths_.id(), gensym("proj"), 2);
  EXPECT_EQ(sent_, std::vector<std::string>{"classupdate patch.zubpat"});
  // Left set, the bit would keep the collective hidden from lookups after the merge.
  EXPECT_EQ(x->flags & 1, 0u) << "the collective is visible again";
  EXPECT_EQ(paths_.read("patch.zubpat"), "disk version");
  // The reverse of the other backups: the disk version wins, so the stored text is the one put
  // aside.
  ASSERT_EQ(backups("patch.zubpat").size(), 1u);
  EXPECT_EQ(paths_.read("proj/discarded/" + backups("patch.zubpat")[0] + "/patch.zubpat"),
            "stored version");
  // The disk version is used from where it lies and is not copied into the device folder.
  EXPECT_FALSE(paths_.exists("proj/patch.zubpat"));
}

}  // namespace
