// Open collectives: volumes, loading passes, assets copied out, look-ups, stored files opened
// through the path layer, references and the delayed release of collectives held in memory, and
// the collective-first look-up of a patcher being built.
#include <gtest/gtest.h>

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
#include "kernel/runtime/attr.h"
#include "kernel/runtime/callunit.h"
#include "kernel/runtime/class.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/symbol.h"
#include "kernel/sched/eventcontext.h"
#include "kernel/sched/qelem.h"
#include "kernel/services.h"
#include "kernel/system/sysfile.h"
#include "kernel/system/sysmem.h"
#include "tests/support/hook_guard.h"
#include "tests/support/recording_console.h"
#include "tests/support/sched_time.h"
#include "tests/support/stdout_capture.h"
#include "tests/support/temp_paths.h"

namespace {

using zub::fourcc;
using zub::test::HookGuard;
using zub::test::RecordingConsole;
using zub::test::TempPaths;

// Runs the collective code on real files in a temporary folder, with the document loader, the
// temporary folder and the disk look-up replaced by the small functions below. A test writes its
// entries with write, opens the file with open, and then checks volumes, look-ups, the console and
// the record in g_loads. SetUp demands that no collective is still open, so a test must give back
// those it opened, by dereferencing them or by closing the last file that holds them. The hooks
// are plain function pointers, so what they need and record lives in globals.
const uint32_t TEXT = fourcc("TEXT");
const uint32_t JSON = fourcc("JSON");

// Name and data are enough for a TEXT entry without flags; a non-empty decipherer is set on the
// entry by write.
struct In {
  std::string name;
  std::string data;
  uint32_t type = fourcc("TEXT");
  uint32_t flags = 0;
  std::string decipherer = "";
};

// What the document loader was asked to load.
std::vector<std::string> g_loads;
int16_t g_tempfolder_id = 0;
int16_t g_disk_folder = 0;

// Records a request as name@volume:type, for example main.zubpat@10:JSON, with the four characters
// of the type taken from its highest byte down. The null result means that no document is made, so
// nothing takes a reference on the collective.
void* record_load(const char* name, int16_t path, uint32_t type) {
  char t[5] = {char(type >> 24), char(type >> 16), char(type >> 8), char(type), 0};
  g_loads.push_back(std::string(name) + "@" + std::to_string(path) + ":" + t);
  return nullptr;
}

int16_t temp_folder() { return g_tempfolder_id; }

// Finds names on "disk": in the test's folder only.
int16_t locate_on_disk(char* name, int16_t* vol, uint32_t* type, const uint32_t*, int16_t) {
  // With no folder set, or a name that is not in it, the answer is -1 and vol and type stay as
  // they were. The list of wanted types is ignored: a file that is found is reported as TEXT.
  if (!g_disk_folder || !path_exists(g_disk_folder, name)) return -1;
  *vol = g_disk_folder;
  if (type) *type = TEXT;
  return 0;
}

std::string read_all(sysfile_handle* fh) {
  int32_t eof = 0;
  sysfile_geteof(fh, &eof);
  std::string s(size_t(eof), '\0');
  // n goes in as the number of bytes wanted and comes back as the number read, so a short read
  // shortens the string.
  int32_t n = eof;
  if (eof) sysfile_read(fh, &n, s.data());
  s.resize(size_t(n));
  return s;
}

class Collective : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(zub::xpcoll_count(), 0) << "a test left a collective open";
    g_loads.clear();
    g_tempfolder_id = 0;
    paths_.mkdir("tmp");
    ASSERT_EQ(path_getpath(paths_.id(), "tmp", &g_tempfolder_id), 0);
    g_disk_folder = paths_.id();
    // The order counts: xpcoll_init asks for the temporary folder through the hook, so the folder
    // must exist and its id must be in g_tempfolder_id before this call.
    xpcoll_init();
    ASSERT_NE(zub::xpcoll_tempfolder(), 0);
  }

  // Writes a collective file into the test's folder.
  void write(const std::string& file, const std::vector<In>& ins) {
    xpcoll* x = nullptr;
    // A failing ASSERT leaves this helper but not the test that called it, which then goes on
    // without a finished file.
    ASSERT_EQ(xpcoll_beginwrite(file.c_str(), paths_.id(), &x), 0);
    for (const In& in : ins) {
      char** h = sysmem_newhandle(intptr_t(in.data.size()));
      if (!in.data.empty()) std::memcpy(*h, in.data.data(), in.data.size());
      xpcentry* e = xpcoll_addhandle(x, h, in.name.c_str(), in.type, 0, 0, in.flags, 0);
      // The entry does not need the handle after the add. Freeing it ahead of the check also keeps
      // it from leaking when the add fails.
      sysmem_freehandle(h);
      ASSERT_NE(e, nullptr);
      // Set before xpcoll_endwrite, so that the name goes into the file with the entry.
      if (!in.decipherer.empty()) e->decipherer = gensym(in.decipherer.c_str());
    }
    ASSERT_EQ(xpcoll_endwrite(x), 0);
    object_free(x);
  }

  // load stays 0 unless a test asks for it, so a plain open does not send entries to the loader.
  xpcoll* open(const std::string& file, long load = 0) {
    return xpcoll_open(file.c_str(), paths_.id(), fourcc("zb@c"), load, 0, nullptr);
  }

  // The files of a folder inside the test folder, as system paths.
  std::string own_folder(xpcoll* x) {
    char p[MAX_PATH_CHARS];
    return zub::path_syspath(x->temppath, p, sizeof p) ? p : "";
  }

  // Declared first and so destroyed last: the folder outlives the console recorder and the hooks.
  TempPaths paths_;
  RecordingConsole console_;
  HookGuard<int16_t (*)()> temp_{zub::file_services().path_tempfolder, &temp_folder};
  HookGuard<void* (*)(const char*, int16_t, uint32_t)> load_{zub::file_services().fileload_type,
                                                             &record_load};
  HookGuard<int16_t (*)(char*, int16_t*, uint32_t*, const uint32_t*, int16_t)> locate_{
      zub::file_services().locatefile_extended, &locate_on_disk};
};

TEST_F(Collective, StartUpMakesAWritableSharedFolder) {
  EXPECT_TRUE(paths_.exists("tmp/zbt/oobo"));
  EXPECT_EQ(paths_.read("tmp/zbt/oobo"), std::string(1, '\0'));
  // Without a temporary folder the collectives still open, with nothing to copy into.
  g_tempfolder_id = 0;
  zub::test::StdoutCapture out;
  // SetUp has already run xpcoll_init with a folder. This second call finds the id 0, prints the
  // message and sets the shared folder back to 0.
  xpcoll_init();
  EXPECT_EQ(out.finish(), "error locating temporary folder\n");
  EXPECT_EQ(zub::xpcoll_tempfolder(), 0);
}

TEST_F(Collective, VolumesAreNeverReused) {
  write("a.zbf", {{"one.txt", "1"}});
  xpcoll* a = open("a.zbf");
  xpcoll* b = open("a.zbf");
  ASSERT_TRUE(a && b);
  EXPECT_EQ(a->volume, 10);
  EXPECT_EQ(b->volume, 11);
  EXPECT_EQ(xpcoll_fromvolid(11), b);
  xpcoll_dereference(a);  // nothing else holds it: freed at once
  EXPECT_EQ(xpcoll_fromvolid(10), nullptr);
  // Volume 10 is unused again at this point, yet this open gets 12: the numbers count upward and
  // are not handed out twice.
  xpcoll* c = open("a.zbf");
  ASSERT_TRUE(c);
  EXPECT_EQ(c->volume, 12);
  xpcoll_dereference(b);
  xpcoll_dereference(c);
  EXPECT_EQ(zub::xpcoll_count(), 0);
}

TEST_F(Collective, RunningOutOfVolumesFailsTheOpen) {
  write("a.zbf", {{"one.txt", "1"}});
  // Leaves a single number to give out. The first open takes it, and then both the next file and
  // the collective made from memory fail for lack of a volume.
  zub::xpcoll_setnextvolume(XPCOLL_LAST_VOLUME);
  xpcoll* last = open("a.zbf");
  ASSERT_TRUE(last);
  EXPECT_EQ(last->volume, XPCOLL_LAST_VOLUME);
  EXPECT_EQ(open("a.zbf"), nullptr);
  EXPECT_TRUE(console_.has(1, "a.zbf: error opening file"));
  char** h = sysmem_newhandle(1);
  EXPECT_EQ(xpcoll_fromnameddata(h, 1, "mem.txt"), nullptr);
  sysmem_freehandle(h);
  xpcoll_dereference(last);
}

TEST_F(Collective, FailuresToOpenAreReported) {
  // Empty bytes mean that the file is not written at all. The bad row passes a literal without a
  // length, which ends at its first zero, so that file holds just the four letters; the nodir row
  // gives the length 16 and keeps its zeros.
  struct Case {
    const char* file;
    uint32_t type;
    std::string bytes;
    const char* message;
  } cases[] = {
      {"none.zbf", fourcc("zb@c"), "", "none.zbf: error opening file"},
      {"res.zbf", fourcc("zubc"), "anything", "res.zbf: error opening file"},
      {"bad.zbf", fourcc("zb@c"), "zb@c\0\0\0\x10", "bad.zbf: error -39 making directory"},
      {"nodir.zbf", fourcc("zb@c"), std::string("zb@c\0\0\0\x10\0\0\0\0\0\0\0\x10", 16),
       "nodir.zbf: error -1 making directory"},
  };
  for (const Case& c : cases) {
    console_.clear();
    if (!c.bytes.empty()) paths_.write(c.file, c.bytes);
    // load is 1 here, which gives the check of g_loads after the loop its meaning: a failed open
    // must not reach the loader.
    EXPECT_EQ(xpcoll_open(c.file, paths_.id(), c.type, 1, 0, nullptr), nullptr) << c.file;
    EXPECT_TRUE(console_.has(1, c.message)) << c.file;
    EXPECT_EQ(zub::xpcoll_count(), 0) << c.file;
  }
  EXPECT_TRUE(g_loads.empty());
}

TEST_F(Collective, LoadingRunsInitTextFirstThenFlaggedDocuments) {
  // The first pass takes names that begin with init and an asterisk, in capitals or not, with or
  // without the load flag; initsetup.txt lacks the asterisk. The second pass takes flagged entries
  // in stored order, so INIT*twice.txt is asked for twice, and pic.png is passed over although it
  // is flagged.
  write("app.zbf", {{"main.zubpat", "{}", JSON, XPCENTRY_FLAG_LOAD | XPCENTRY_FLAG_MAIN},
                    {"initsetup.txt", "x", TEXT, 0},
                    {"init*setup.txt", "x", TEXT, 0},
                    {"INIT*twice.txt", "x", TEXT, XPCENTRY_FLAG_LOAD},
                    {"pic.png", "x", fourcc("PNG "), XPCENTRY_FLAG_LOAD},
                    {"later.zubpat", "{}", JSON, XPCENTRY_FLAG_LOAD}});
  xpcoll* x = open("app.zbf", 1);
  ASSERT_TRUE(x);
  EXPECT_EQ(g_loads, (std::vector<std::string>{"init*setup.txt@10:TEXT", "INIT*twice.txt@10:TEXT",
                                                "main.zubpat@10:JSON", "INIT*twice.txt@10:TEXT",
                                                "later.zubpat@10:JSON"}));
  EXPECT_EQ(x->loading, 0);
  // The loader returned null, so no document holds the collective; it stays open with a count of 0
  // until the dereference below.
  EXPECT_EQ(x->refcount, 0);
  xpcoll_dereference(x);
}

struct ClientLog {
  object* client;
  xpcoll* coll;
  int calls;
};
ClientLog g_client;
void client_fn(object* client, xpcoll* coll, void*) {
  g_client.client = client;
  g_client.coll = coll;
  g_client.calls++;
}

TEST_F(Collective, AClientReplacesTheDefaultHandlingOfLoadedEntries) {
  write("c.zbf", {{"a.txt", "x", fourcc("JSON"), XPCENTRY_FLAG_LOAD}});
  sysfile_handle* fh = nullptr;
  ASSERT_EQ(path_opensysfile("c.zbf", paths_.id(), &fh, PATH_READ_PERM), 0);
  // A wrapped handle that is not a collective is one entry covering it all, loaded when loaded.
  xpcoll* x = xpcoll_opensysfile("whole.txt", TEXT, fh, 0, 0, nullptr);
  ASSERT_TRUE(x);
  xpcentry* e = xpcoll_getnamedentry(x, gensym("whole.txt"));
  ASSERT_TRUE(e);
  EXPECT_EQ(e->flags, uint32_t(XPCENTRY_FLAG_LOAD));
  EXPECT_EQ(e->offset, 0u);
  // The entry must cover the file from its first byte to its last, although the file is a
  // collective on disk: the type given at opening was TEXT.
  int32_t eof = 0;
  sysfile_geteof(fh, &eof);
  EXPECT_EQ(e->size, uint32_t(eof));
  g_client = {};
  object* me = reinterpret_cast<object*>(x);
  xpcoll_setclientcallback(x, me, zub::to_method(&client_fn));
  xpcoll_load(x, 0, nullptr);
  // One entry gives one call. The loader's record below holds a single request for the same entry.
  EXPECT_EQ(g_client.calls, 1);
  EXPECT_EQ(g_client.coll, x);
  EXPECT_EQ(g_loads, (std::vector<std::string>{"whole.txt@" + std::to_string(x->volume) + ":TEXT"}));
  xpcoll_dereference(x);
}

// A loaded document that keeps its collective, as a patcher does through "frontcoll".
struct Holder {
  object ob;
  xpcoll* coll;
  long flag;
};
// Takes a reference of its own. Holder has no free method to give it back, so the test does that
// by hand.
long holder_frontcoll(Holder* x, xpcoll* coll, long flag) {
  xpcoll_reference(coll);
  x->coll = coll;
  x->flag = flag;
  return 0;
}
// The static makes the class once per process; later calls return the same class and do not
// register the name again.
zubclass* holder_class() {
  static zubclass* c = [] {
    zubclass* k = class_new("collholder", nullptr, nullptr, sizeof(Holder), nullptr, 0);
    zub::add_direct<&holder_frontcoll>(k, "frontcoll");
    class_register(gensym("nobox"), k);
    return k;
  }();
  return c;
}
// The loader hook in the test is a lambda without captures, as a function pointer requires, so the
// object reaches it through this global.
Holder* g_holder = nullptr;

TEST_F(Collective, LoadedDocumentsHoldTheirCollective) {
  write("held.zbf", {{"main.zubpat", "{}", JSON, XPCENTRY_FLAG_LOAD}});
  g_holder = static_cast<Holder*>(object_alloc(holder_class()));
  HookGuard<void* (*)(const char*, int16_t, uint32_t)> load{
      zub::file_services().fileload_type,
      [](const char*, int16_t, uint32_t) -> void* { return g_holder; }};
  HookGuard<bool (*)()> noclose{zub::file_services().singlefile_noclose, [] { return true; }};
  // During this open the loader hook returns g_holder, and its frontcoll method gets the
  // collective and a flag of 1.
  xpcoll* x = open("held.zbf", 1);
  ASSERT_TRUE(x);
  EXPECT_EQ(g_holder->coll, x);
  EXPECT_EQ(g_holder->flag, 1) << "single-file mode with no-close";
  EXPECT_EQ(x->refcount, 1) << "the document's reference alone";
  xpcoll_dereference(x);  // the document closes
  EXPECT_EQ(zub::xpcoll_count(), 0);
  // Nothing touches coll when the holder is freed, so it may go after its collective.
  object_free(g_holder);
}

TEST_F(Collective, AssetsAreCopiedOutEvenWithoutLoading) {
  // The open below leaves load at 0, so the extract flag alone has to bring data.txt out. Both
  // evil names carry the flag too but point outside the folder or below it. The rsrc entry has no
  // flag and still leads to the resource message.
  write("assets.zbf", {{"data.txt", "payload", TEXT, XPCENTRY_FLAG_EXTRACT},
                       {"plain.txt", "no", TEXT, 0},
                       {"../evil.txt", "bad", TEXT, XPCENTRY_FLAG_EXTRACT},
                       {"sub/evil.txt", "bad", TEXT, XPCENTRY_FLAG_EXTRACT},
                       {"res", "r", fourcc("rsrc"), 0}});
  xpcoll* x = open("assets.zbf");
  ASSERT_TRUE(x);
  EXPECT_TRUE(g_loads.empty());
  std::string own = own_folder(x);
  ASSERT_FALSE(own.empty());
  EXPECT_EQ(own.find(paths_.folder() + "/tmp/zbt/assets_coll_u"), 0u) << own;
  // Drops the test folder and the slash after it, because paths_ takes paths relative to that
  // folder.
  std::string rel = own.substr(paths_.folder().size() + 1);
  EXPECT_EQ(paths_.read(rel + "/data.txt"), "payload");
  EXPECT_FALSE(paths_.exists(rel + "/plain.txt"));
  // Names that would leave the folder are refused; nothing lands beside it.
  EXPECT_FALSE(paths_.exists("tmp/zbt/evil.txt"));
  EXPECT_FALSE(paths_.exists(rel + "/sub"));
  EXPECT_TRUE(console_.has(1, "assets.zbf: entry name ../evil.txt cannot be a file name"));
  EXPECT_TRUE(console_.has(1, "assets.zbf: can't copy resource <zero> 0"));
  // The own folder goes with the collective.
  xpcoll_dereference(x);
  EXPECT_FALSE(paths_.exists(rel));
}

TEST_F(Collective, LookUpsFollowNamesAndOpeningOrder) {
  // Both files hold the same name in different spellings, so the results show that case is ignored
  // and that opening order decides when no volume is given.
  write("one.zbf", {{"Shared.txt", "first"}, {"hidden.txt", "h", TEXT, XPCENTRY_FLAG_RESOURCE},
                    {"Main.zubpat", "{}", JSON, XPCENTRY_FLAG_MAIN}});
  write("two.zbf", {{"shared.TXT", "second"}, {"only2.txt", "2"}});
  xpcoll* one = open("one.zbf");
  xpcoll* two = open("two.zbf");
  ASSERT_TRUE(one && two);

  int16_t vol = 0;
  uint32_t type = 0;
  // Starts at -1, so the 0 checked below must have been written by the search.
  int16_t low = -1;
  EXPECT_EQ(xpcoll_filesearch("SHARED.txt", 0, &vol, &type, nullptr, 0, &low), 0);
  EXPECT_EQ(vol, one->volume) << "the collective opened first";
  EXPECT_EQ(type, TEXT);
  EXPECT_EQ(low, 0);
  EXPECT_EQ(xpcoll_filesearch("shared.txt", two->volume, &vol, &type, nullptr, 0, &low), 0);
  EXPECT_EQ(vol, two->volume);
  EXPECT_EQ(xpcoll_fromname(gensym("ONLY2.txt")), two);
  // With a type list the entry must match that too: both shared.txt entries are TEXT, so asking
  // for JSON finds nothing.
  const uint32_t json[] = {JSON};
  EXPECT_EQ(xpcoll_filesearch("shared.txt", 0, &vol, &type, json, 1, &low), -1);
  EXPECT_EQ(xpcoll_filesearch("", 0, &vol, &type, nullptr, 0, &low), 0) << "the main document";
  EXPECT_EQ(vol, one->volume);
  EXPECT_EQ(type, JSON);

  // A resource entry is listed but never found by name.
  EXPECT_EQ(linklist_getsize(one->entries), 3);
  EXPECT_EQ(xpcoll_getnamedentry(one, gensym("hidden.txt")), nullptr);
  EXPECT_EQ(xpcoll_filesearch("hidden.txt", 0, &vol, &type, nullptr, 0, &low), -1);
  sysfile_handle* fh = nullptr;
  EXPECT_EQ(xpcoll_openfile("hidden.txt", one->volume, &fh, PATH_READ_PERM), -1);

  // Renaming: found by the new name in any case, no longer by the old one.
  xpcoll_renameentry(one, gensym("shared.txt"), gensym("Foo.TXT"));
  EXPECT_NE(xpcoll_getnamedentry(one, gensym("foo.txt")), nullptr);
  EXPECT_NE(xpcoll_getnamedentry(one, gensym("FOO.txt")), nullptr);
  EXPECT_EQ(std::string(xpcoll_getnamedentry(one, gensym("foo.txt"))->name->name), "Foo.TXT");
  EXPECT_EQ(xpcoll_fromname(gensym("shared.txt")), two);

  // Flags by name, and entries by part of their name.
  EXPECT_EQ(xpcoll_getentryflags(one, gensym("foo.txt")), 0);
  xpcoll_setentryflags(one, gensym("foo.txt"), XPCENTRY_FLAG_LOWPRIORITY);
  EXPECT_EQ(xpcoll_filesearch("foo.txt", 0, &vol, &type, nullptr, 0, &low), 0);
  EXPECT_EQ(low, 1);
  xpcentry** found = nullptr;
  long count = 0;
  // The match ignores case and includes the resource entry: Foo.TXT and hidden.txt make 2. The
  // array belongs to the caller, who frees it; without a match it is null.
  xpcoll_getmatchingentries(one, gensym(".t"), &found, &count);
  EXPECT_EQ(count, 2);
  sysmem_freeptr(found);
  xpcoll_getmatchingentries(one, gensym("nothing"), &found, &count);
  EXPECT_EQ(count, 0);
  EXPECT_EQ(found, nullptr);

  // Hidden collectives are passed over by name.
  two->flags |= 1;
  EXPECT_EQ(xpcoll_fromname(gensym("only2.txt")), nullptr);
  two->flags = 0;
  xpcoll_dereference(one);
  xpcoll_dereference(two);
  EXPECT_EQ(xpcoll_fromname(gensym("only2.txt")), nullptr);
}

TEST_F(Collective, StoredFilesOpenThroughThePathLayerAsWindows) {
  // before.txt puts ten bytes ahead of the entry under test, so a window with a wrong start would
  // show in the text read. The end must be that of the entry: stored bytes has 12 characters.
  write("w.zbf", {{"before.txt", "0123456789"}, {"Stored.txt", "stored bytes"}});
  xpcoll* x = open("w.zbf");
  ASSERT_TRUE(x);
  // Kept in a local because x is gone once the file below is closed.
  int16_t vol = x->volume;
  sysfile_handle* fh = nullptr;
  ASSERT_EQ(path_opensysfile("stored.txt", vol, &fh, PATH_READ_PERM), 0);
  int32_t eof = 0;
  ASSERT_EQ(sysfile_geteof(fh, &eof), 0);
  EXPECT_EQ(eof, 12);
  EXPECT_EQ(read_all(fh), "stored bytes");
  EXPECT_EQ(x->refcount, 1);
  uint32_t type = 0;
  EXPECT_EQ(getfiletype("stored.txt", vol, &type), 0);
  EXPECT_EQ(type, TEXT);
  sysfile_close(fh);  // the last holder: the collective goes
  EXPECT_EQ(xpcoll_fromvolid(vol), nullptr);

  // A volume that no collective has finds the name on disk.
  paths_.write("disk.txt", "on disk");
  // No open collective has volume 999, so the name goes to locate_on_disk, which looks in the test
  // folder; nowhere.txt is not there either and gives -1.
  ASSERT_EQ(xpcoll_openfile("disk.txt", 999, &fh, PATH_READ_PERM), 0);
  EXPECT_EQ(read_all(fh), "on disk");
  sysfile_close(fh);
  EXPECT_EQ(xpcoll_openfile("nowhere.txt", 999, &fh, PATH_READ_PERM), -1);
}

TEST_F(Collective, ACollectiveInsideACollectiveOpens) {
  write("inner.zbf", {{"deep.txt", "deep data"}});
  // The finished inner file is read back as bytes and stored behind a padding entry, so its own
  // offsets have to be counted from the start of that entry.
  std::string inner = paths_.read("inner.zbf");
  write("outer.zbf", {{"pad.txt", "padding"}, {"inner.zbf", inner, fourcc("zb@c")}});
  xpcoll* outer = open("outer.zbf");
  ASSERT_TRUE(outer);
  xpcoll* in = xpcoll_open("inner.zbf", outer->volume, fourcc("zb@c"), 0, 0, nullptr);
  ASSERT_TRUE(in);
  EXPECT_EQ(outer->refcount, 1) << "the inner collective holds the outer one's file";
  sysfile_handle* fh = nullptr;
  ASSERT_EQ(path_opensysfile("deep.txt", in->volume, &fh, PATH_READ_PERM), 0);
  EXPECT_EQ(read_all(fh), "deep data");
  sysfile_close(fh);  // frees the inner one, which gives the outer one back
  EXPECT_EQ(zub::xpcoll_count(), 0);
}

struct Decipher {
  object ob;
};
int g_decrypts = 0;
// Reads the stored bytes through fh, flips the low bit of each and hands back a new handle in out,
// with 0 for success. The handle passes to the caller; it is not freed here.
long decipher_decrypt(Decipher*, sysfile_handle* fh, char*** out) {
  ++g_decrypts;
  std::string s = read_all(fh);
  for (char& c : s) c = char(c ^ 1);
  *out = sysmem_newhandle(intptr_t(s.size()));
  std::memcpy(**out, s.data(), s.size());
  return 0;
}
void* decipher_new() { return object_alloc(class_findbyname(gensym("nobox"), gensym("zubxor"))); }

TEST_F(Collective, OnlyRegisteredDecipherersAreAsked) {
  g_decrypts = 0;
  static bool made = false;
  // The registered class outlives the test, so a repeated run in the same process must not make it
  // again.
  if (!made) {
    made = true;
    zubclass* c = class_new("zubxor", zub::to_method(&decipher_new), nullptr, sizeof(Decipher),
                            nullptr, 0);
    zub::add_direct<&decipher_decrypt>(c, "decrypt");
    class_register(gensym("nobox"), c);
  }
  // "idmmn" is "hello" with the low bit of every byte flipped.
  write("enc.zbf", {{"ok.txt", "idmmn", TEXT, 0, "zubxor"},
                    {"unknown.txt", "x", TEXT, 0, "nosuchdecipherer"},
                    {"nomethod.txt", "x", TEXT, 0, "linklist"}});
  xpcoll* x = open("enc.zbf");
  ASSERT_TRUE(x);
  x->refcount++;  // kept across the failed opens
  sysfile_handle* fh = nullptr;
  ASSERT_EQ(xpcoll_openfile("ok.txt", x->volume, &fh, PATH_READ_PERM), 0);
  EXPECT_EQ(read_all(fh), "hello");
  EXPECT_EQ(g_decrypts, 1);
  // Gives back the reference of the file; the one added by hand above keeps x open for the two
  // opens that fail.
  sysfile_close(fh);
  EXPECT_EQ(xpcoll_openfile("unknown.txt", x->volume, &fh, PATH_READ_PERM), -1);
  EXPECT_TRUE(console_.has(1, "Unable to open entry unknown.txt"));
  EXPECT_EQ(xpcoll_openfile("nomethod.txt", x->volume, &fh, PATH_READ_PERM), -1);
  EXPECT_TRUE(console_.has(1, "Unable to open entry nomethod.txt"));
  // Still 1: neither of the failing entries got as far as decipher_decrypt.
  EXPECT_EQ(g_decrypts, 1);
  xpcoll_dereference(x);
}

TEST_F(Collective, InMemoryCollectivesOutliveTheirLastHolderByAMinute) {
  zub::test::SchedTime time;
  std::string text = "remembered";
  char** h = sysmem_newhandle(intptr_t(text.size()));
  std::memcpy(*h, text.data(), text.size());
  xpcoll* x = xpcoll_fromnameddata(h, long(text.size()), "note.txt");
  ASSERT_TRUE(x);
  EXPECT_EQ(x->folder, XPCOLL_MEMORY_FOLDER);
  EXPECT_EQ(xpcoll_fromnameddata(h, long(text.size()), "NOTE.txt"), x) << "already held";
  sysmem_freehandle(h);  // the collective keeps its own copy
  int16_t vol = x->volume;

  sysfile_handle* fh = nullptr;
  ASSERT_EQ(path_opensysfile("note.txt", vol, &fh, PATH_READ_PERM), 0);
  EXPECT_EQ(read_all(fh), "remembered");
  sysfile_close(fh);
  // The first close, at the start of the time line, sets the release for 60000. Reopening holds it
  // off, so polling at 70000 changes nothing; the close at 70000 starts a new minute that ends at
  // 130000, and 129999 still finds x. Each poll is followed by sched_dequeue, so that a release
  // waiting in the queue runs too.
  time.poll_at(59999);
  sched_dequeue();
  ASSERT_EQ(xpcoll_fromvolid(vol), x) << "still there a moment before the minute";
  // Opening a file within the minute keeps it; closing again starts a new minute.
  ASSERT_EQ(path_opensysfile("note.txt", vol, &fh, PATH_READ_PERM), 0);
  time.poll_at(70000);
  sched_dequeue();
  ASSERT_EQ(xpcoll_fromvolid(vol), x);
  sysfile_close(fh);
  time.poll_at(129999);
  sched_dequeue();
  ASSERT_EQ(xpcoll_fromvolid(vol), x);
  time.poll_at(130000);
  sched_dequeue();
  EXPECT_EQ(xpcoll_fromvolid(vol), nullptr);
  EXPECT_EQ(zub::xpcoll_count(), 0);
}

// A patcher stand-in with the two attributes the look-up reads.
struct FakePatcher {
  object ob;
  long vol;
  symbol* filename;
};
zubclass* fake_patcher_class() {
  static zubclass* c = [] {
    zubclass* k = class_new("collpatcher", nullptr, nullptr, sizeof(FakePatcher), nullptr, 0);
    // Both attributes reach their fields by offset, with no getter or setter of their own, so the
    // test can set the fields by plain assignment.
    class_addattr(k, attr_offset_new("vol", gensym("long"), 0, nullptr, nullptr,
                                     long(offsetof(FakePatcher, vol))));
    class_addattr(k, attr_offset_new("filename", gensym("symbol"), 0, nullptr, nullptr,
                                     long(offsetof(FakePatcher, filename))));
    class_register(gensym("nobox"), k);
    return k;
  }();
  return c;
}

TEST_F(Collective, APatcherFromACollectiveLooksThereFirst) {
  write("p.zbf", {{"helper.zubpat", "{}", JSON}, {"other.txt", "x", TEXT, XPCENTRY_FLAG_LOWPRIORITY}});
  xpcoll* x = open("p.zbf");
  ASSERT_TRUE(x);
  auto* patcher = static_cast<FakePatcher*>(object_alloc(fake_patcher_class()));
  auto* stray = static_cast<FakePatcher*>(object_alloc(fake_patcher_class()));
  patcher->vol = x->volume;
  // stray gets a file name but no volume; the name is what the expected messages print.
  stray->filename = gensym("stray.zubpat");

  char name[MAX_PATH_CHARS] = "helper";
  int16_t vol = 0;
  uint32_t type = 0;
  const uint32_t types[] = {JSON, TEXT};
  EXPECT_EQ(event_locatefile_collectiveload(name, &vol, &type, types, 2), 1) << "no context";

  eventcontext_begin(EVENTCONTEXT_CLASS_COLLECTIVELOAD, 0, 0, patcher);
  // stray now lies on top of patcher. The look-up prints its message for stray and still finds the
  // volume of patcher, hence one line for each of the three calls made while both contexts are
  // open.
  eventcontext_begin(EVENTCONTEXT_CLASS_COLLECTIVELOAD, 0, 0, stray);
  zub::test::StdoutCapture out;
  EXPECT_EQ(event_locatefile_collectiveload(name, &vol, &type, types, 2), 0);
  // The full name is written back into the caller's buffer, helper becoming helper.zubpat, so the
  // buffer must have room for a suffix.
  EXPECT_STREQ(name, "helper.zubpat");
  EXPECT_EQ(vol, x->volume);
  EXPECT_EQ(type, JSON);

  // A low-priority hit answers "not found" and leaves the suffixed name behind.
  std::strcpy(name, "other");
  EXPECT_EQ(event_locatefile_collectiveload(name, &vol, &type, types, 2), 1);
  EXPECT_STREQ(name, "other.txt");
  // With no hit at all the name stays as it came in, unlike the low-priority case above.
  std::strcpy(name, "absent");
  EXPECT_EQ(event_locatefile_collectiveload(name, &vol, &type, types, 2), 1);
  EXPECT_STREQ(name, "absent");
  EXPECT_EQ(out.finish(), "bad trigger of collective load for patcher stray.zubpat\n"
                              "bad trigger of collective load for patcher stray.zubpat\n"
                              "bad trigger of collective load for patcher stray.zubpat\n");
  // One end for each begin, and both before the patchers that the contexts point at are freed.
  eventcontext_end();
  eventcontext_end();
  object_free(patcher);
  object_free(stray);
  xpcoll_dereference(x);
}

}  // namespace
