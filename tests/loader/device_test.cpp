// Device files: the block reader, the device kind and collective recorded for the load, the
// version check by the program object, and payloads that are collectives.
#include "loader/device.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "kernel/containers/dictionary.h"
#include "kernel/runtime/hashtab.h"
#include "kernel/files/collective.h"
#include "kernel/files/collfile.h"
#include "kernel/files/filetypes.h"
#include "kernel/runtime/atom.h"
#include "kernel/runtime/callunit.h"
#include "kernel/runtime/class.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/symbol.h"
#include "kernel/sched/eventcontext.h"
#include "kernel/system/sysfile.h"
#include "kernel/system/sysmem.h"
#include "loader/loader.h"
#include "loader/services.h"
#include "tests/loader/loader_fixture.h"
#include "tests/support/hook_guard.h"

namespace zub::test {
namespace {

// One block: tag, little-endian size, payload.
std::string block(const char* tag, const std::string& payload, uint32_t size = UINT32_MAX) {
  // UINT32_MAX stands for "measure the payload"; passing another size makes the header disagree
  // with the bytes that follow, as block("ptch", "{}", 0xFFFFFF00u) does with a two-byte payload.
  if (size == UINT32_MAX) size = uint32_t(payload.size());
  std::string out(tag, 4);
  // Lowest byte first: a four-byte payload gets the size bytes 04 00 00 00.
  for (int i = 0; i < 4; ++i) out += char((size >> (8 * i)) & 0xFF);
  return out + payload;
}

// The argument is raw JSON, such as {"major":9}, spliced in unescaped; an empty string gives the
// plain document, which has no "appversion" key.
std::string patcher_text(const std::string& appversion) {
  std::string doc = patcher_doc();
  if (appversion.empty()) return doc;
  // Into the patcher dictionary, before its first key.
  size_t at = doc.find("\"patcher\"");
  // The brace searched for is the first one after the "patcher" key, so the new key lands inside
  // that dictionary and not in the outer one. The comma added behind it is valid only because
  // patcher_doc always writes further keys there.
  at = doc.find('{', at) + 1;
  return doc.substr(0, at) + "\"appversion\":" + appversion + "," + doc.substr(at);
}

// What the load recorded: the device context's kind, and the prototype handed to the model.
struct Seen {
  long azbdtype = -1;  // -1: none
  bool context = false;
  intptr_t pluginvol = 0;
  symbol* pluginfilename = nullptr;
  intptr_t vol = 0;
  bool collective = false;
  long frozen = 0;
  std::vector<std::vector<long>> versions;  // "checkpatcherversion" arguments
  long answer = 0;
};
// The service hooks and the class method are plain functions without a fixture pointer, so they
// reach the running test through this. It is null between tests, and each of them checks for that.
Seen* g_seen = nullptr;

// Takes the place of the setobexprototype service. The table is stored on the symbol before the
// null check, so the prototype is passed on whether or not a test is recording. A null table
// leaves the prototype values recorded earlier as they are.
void see_prototype(hashtab* table) {
  gensym("##nextobexprototype##")->thing = table;
  if (!g_seen) return;
  if (dictionary* d = fileutils_get_azbd_info()) {
    g_seen->context = true;
    long kind = 0;
    // The kind is copied only when the lookup succeeds, so -1 still means that the load recorded
    // none.
    if (dictionary_getlong(d, gensym("azbdtype"), &kind) == 0) g_seen->azbdtype = kind;
    dictionary_getlong(d, gensym("frozen"), &g_seen->frozen);
  }
  if (table) {
    hashtab_lookuplong(table, gensym("###pluginvol###"), &g_seen->pluginvol);
    hashtab_lookupsym(table, gensym("###pluginfilename###"), &g_seen->pluginfilename);
    hashtab_lookuplong(table, gensym("vol"), &g_seen->vol);
    void* c = nullptr;
    g_seen->collective = hashtab_lookup(table, gensym("collective"), &c) == 0 && c;
  }
}

struct ProgramDouble {
  object ob;
};

// Answers "checkpatcherversion" by noting the arguments and returning the test's chosen answer
// through rv; the function's own return value does not carry it. Answer 0 lets the load go on, 1
// refuses it.
long program_check(ProgramDouble*, symbol*, long argc, atom* argv, atom* rv) {
  std::vector<long> args;
  for (long i = 0; i < argc; ++i) args.push_back(atom_getlong(&argv[i]));
  if (g_seen) g_seen->versions.push_back(args);
  atom_setlong(rv, g_seen ? g_seen->answer : 0);
  return 0;
}

// The static local builds and registers the class on first use, so later tests share it and the
// name is registered once.
zubclass* program_class() {
  static zubclass* c = [] {
    zubclass* k =
        class_new("device_test_program", nullptr, nullptr, long(sizeof(ProgramDouble)), nullptr, 0);
    class_addmethod(k, to_method(&program_check), "checkpatcherversion", ATYPE_GIMMEBACK, 0);
    class_register(gensym("nobox"), k);
    return k;
  }();
  return c;
}

class DeviceTest : public LoaderTest {
 protected:
  // The base SetUp must run first: it saves the services and installs a device_load double that
  // returns null. The real device_load then replaces that double, and the base TearDown restores
  // the saved table.
  void SetUp() override {
    LoaderTest::SetUp();
    g_seen = &seen_;
    loader::services().setobexprototype = &see_prototype;
    loader::services().device_load = &loader::device_load;
  }
  void TearDown() override {
    g_seen = nullptr;
    // The symbol gets its old object back before the program is freed, so it never points at freed
    // memory.
    gensym("zub")->thing = saved_program_;
    if (program_) object_free(program_);
    LoaderTest::TearDown();
  }
  // Until this is called the loads run with whatever "zub" held before the test; afterwards the
  // version check goes to program_check.
  void with_program() {
    program_ = static_cast<object*>(object_alloc(program_class()));
    gensym("zub")->thing = program_;
  }
  // Writes the bytes as a real file and loads it by type, so the whole path through fileload_type
  // to device_load is exercised. The result is handed to keep, which frees it at TearDown.
  void* load(const std::string& name, const std::string& bytes) {
    paths_.write(name, bytes);
    return keep(fileload_type(name.c_str(), paths_.id(), fourcc("azbd")));
  }

  Seen seen_;
  object* program_ = nullptr;
  void* saved_program_ = gensym("zub")->thing;
};

// Each row is a whole device file made of blocks. The rows show that unfamiliar blocks are
// skipped, that an unusable kind does not stop the load, and that a patcher block coming before
// the kind does.
TEST_F(DeviceTest, TheBlocksAreFoundInOrderAndTheKindRecorded) {
  const std::string ptch = block("ptch", patcher_text(""));
  struct Case {
    const char* what;
    std::string bytes;
    bool loads;
    long kind;  // -1: none recorded
  } cases[] = {
      {"audio", block("ampf", "aaaa....") + ptch, true, long(fourcc("aaaa"))},
      {"an extra block between", block("ampf", "mmmm") + block("xtra", "skip me") + ptch, true,
       long(fourcc("mmmm"))},
      {"instrument", block("ampf", "iiii") + ptch, true, long(fourcc("iiii"))},
      {"an unknown kind", block("ampf", "zzzz") + ptch, true, -1},
      {"a kind under four bytes", block("ampf", "aa") + ptch, true, -1},
      {"the patcher before the kind", ptch + block("ampf", "aaaa"), false, -1},
      {"no kind", ptch, false, -1},
      {"a size past the end", block("ampf", "aaaa") + block("ptch", "{}", 0xFFFFFF00u), false,
       long(fourcc("aaaa"))},
      {"cut in a header", block("ampf", "aaaa") + "ptc", false, long(fourcc("aaaa"))},
  };
  int n = 0;
  for (const Case& c : cases) {
    // A fresh record for each row keeps the kind of one file from passing as the result of the
    // next.
    seen_ = Seen{};
    std::string name = "dev" + std::to_string(n++) + ".azbd";
    void* made = load(name, c.bytes);
    EXPECT_EQ(made != nullptr, c.loads) << c.what;
    if (!c.loads) continue;
    EXPECT_TRUE(seen_.context) << c.what;
    EXPECT_EQ(seen_.azbdtype, c.kind) << c.what;
    EXPECT_EQ(seen_.pluginvol, paths_.id()) << c.what;
    EXPECT_EQ(seen_.pluginfilename, gensym(name.c_str())) << c.what;
    EXPECT_FALSE(seen_.collective) << c.what;
  }
  // Nothing is left current after a load.
  EXPECT_EQ(fileutils_get_azbd_info(), nullptr);
}

// Reads from memory so that the reader's outputs can be checked directly. The middle block claims
// 0xFFFFFFF0 bytes while only the nine bytes of the last block follow; taken as a signed 32-bit
// number that size would be -16, a step backwards.
TEST_F(DeviceTest, TheBlockReaderNeverTrustsASize) {
  std::string bytes = block("ampf", "aaaa") + block("huge", "", 0xFFFFFFF0u) + block("ptch", "x");
  sysfile_handle* fh = nullptr;
  // The bytes are copied into a sysmem block because SYSFILE_OWNMEM gives the memory to the file
  // handle, which a std::string's buffer could not be.
  char* copy = static_cast<char*>(sysmem_newptr(bytes.size()));
  std::memcpy(copy, bytes.data(), bytes.size());
  ASSERT_EQ(sysfile_openptrsize(copy, intptr_t(bytes.size()), SYSFILE_OWNMEM, &fh), 0);
  // With tag 0 the reader returns whichever block comes next and writes its tag back.
  uint32_t tag = 0, size = 0;
  char** h = nullptr;
  ASSERT_EQ(loader_loadazbd_nextblock_oftype(fh, &tag, &size, &h), 0);
  EXPECT_EQ(tag, fourcc("ampf"));
  EXPECT_EQ(size, 4u);
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(std::string(*h, 4), "aaaa");
  // A block that was read belongs to the caller.
  sysmem_freehandle(h);
  // Asking for "ptch" means stepping over the oversized block first. That fails, and the reader
  // clears all three outputs, so nothing from the earlier call is left in them.
  tag = fourcc("ptch");
  EXPECT_EQ(loader_loadazbd_nextblock_oftype(fh, &tag, &size, &h), -1);
  EXPECT_EQ(tag, 0u);
  EXPECT_EQ(size, 0u);
  EXPECT_EQ(h, nullptr);
  sysfile_close(fh);
}

TEST_F(DeviceTest, TheProgramObjectChecksTheVersionWhenThereIsOne) {
  const std::string ampf = block("ampf", "aaaa");
  // No program object: no check, the patcher loads.
  EXPECT_NE(load("noprog.azbd", ampf + block("ptch", patcher_text("{\"major\":9}"))), nullptr);
  EXPECT_TRUE(seen_.versions.empty());

  with_program();
  EXPECT_NE(load("nomajor.azbd", ampf + block("ptch", patcher_text("{\"minor\":2}"))), nullptr);
  EXPECT_NE(load("noversion.azbd", ampf + block("ptch", patcher_text(""))), nullptr);
  EXPECT_NE(load("full.azbd",
                 ampf + block("ptch", patcher_text("{\"major\":8,\"minor\":0,\"revision\":3}"))),
            nullptr);
  // Three loads give two checks, since a document without "appversion" is not checked. With only
  // minor 2 given, the program is asked about 5, 2, 8: the minor comes from the file, the other
  // two are filled in.
  EXPECT_EQ(seen_.versions, (std::vector<std::vector<long>>{{5, 2, 8}, {8, 0, 3}}));
  // A refusal stops the load.
  seen_.answer = 1;
  EXPECT_EQ(load("refused.azbd", ampf + block("ptch", patcher_text("{\"major\":9}"))), nullptr);
}

// The helper text is stored ahead of the patcher, so a load that simply took the first entry would
// not give a patcher.
TEST_F(DeviceTest, ACollectivePayloadLoadsItsFirstDocument) {
  xpcoll_init();
  xpcoll* w = nullptr;
  ASSERT_EQ(xpcoll_beginwrite("inner.zbf", paths_.id(), &w), 0);
  std::string doc = patcher_text("");
  for (const auto& [name, flags] :
       {std::pair<const char*, uint32_t>{"helper.txt", 0}, {"main.zubpat", XPCENTRY_FLAG_MAIN}}) {
    std::string bytes = std::string(name) == "helper.txt" ? "helper" : doc;
    char** h = sysmem_newhandle(intptr_t(bytes.size()));
    std::memcpy(*h, bytes.data(), bytes.size());
    ASSERT_NE(xpcoll_addhandle(w, h, name,
                               std::string(name) == "helper.txt" ? fourcc("TEXT") : fourcc("JSON"),
                               0, 0, flags, 0),
              nullptr);
    sysmem_freehandle(h);
  }
  ASSERT_EQ(xpcoll_endwrite(w), 0);
  object_free(w);
  // The finished collective is read back as plain bytes, to become the payload of the "ptch"
  // block.
  std::string collective = paths_.read("inner.zbf");

  void* made = load("frozen.azbd", block("ampf", "iiii") + block("ptch", collective));
  ASSERT_NE(made, nullptr);
  EXPECT_TRUE(seen_.collective);
  EXPECT_EQ(seen_.frozen, 1);
  EXPECT_GT(seen_.vol, 0) << "objects inside find the collective's files through its volume";
  // A payload that only looks like a collective loads nothing.
  seen_ = Seen{};
  EXPECT_EQ(load("broken.azbd", block("ampf", "iiii") + block("ptch", collective.substr(0, 40))),
            nullptr);
}

// Opens the loading context by hand, with the dictionary's address as its argument, so the query
// can be tested without a file.
TEST_F(DeviceTest, TheFirstPatcherOfTheLoadIsRecorded) {
  EXPECT_EQ(fileutils_is_lowload_azbd(nullptr), 0) << "no device load";
  dictionary* d = dictionary_new();
  eventcontext_begin(EVENTCONTEXT_CLASS_LOADING, EVENTCONTEXT_VARIANT_AZBD, long(intptr_t(d)),
                     nullptr);
  int a = 0, b = 0;
  EXPECT_EQ(fileutils_is_lowload_azbd(&a), 1);
  EXPECT_EQ(fileutils_is_lowload_azbd(&a), 1);
  EXPECT_EQ(fileutils_is_lowload_azbd(&b), 0);
  // Asking with null also forgets the recorded patcher: a was first and b was refused, but after
  // this call b counts as the first.
  EXPECT_EQ(fileutils_is_lowload_azbd(nullptr), 1);
  EXPECT_EQ(fileutils_is_lowload_azbd(&b), 1);
  EXPECT_EQ(fileutils_get_azbd_info(), d);
  eventcontext_end();
  // The context holds only the dictionary's address, so it has to end before the dictionary is
  // freed.
  object_free(d);
}

}  // namespace
}  // namespace zub::test
