// What an object box answers the completion popup, asked as the popup asks: through the box's
// direct messages, with the arrays freed by the caller. Class information comes from a lookup
// double (the reference pages are not part of the program); class names come from real name
// spaces, and the typed-name history from a search double.
#include "patcher/newobjcompletion.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "kernel/containers/dictionary.h"
#include "kernel/runtime/class.h"
#include "kernel/runtime/dispatch.h"
#include "kernel/runtime/hashtab.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/symbol.h"
#include "kernel/services.h"
#include "kernel/system/sysmem.h"
#include "patcher/box.h"
#include "patcher/newobj.h"
#include "tests/patcher/patcher_fixture.h"
#include "tests/support/atoms.h"
#include "tests/support/hook_guard.h"
#include "tests/support/json_doc.h"

namespace zub::test {
namespace {

using patcher::CompletionArgumentInfo;
using patcher::CompletionAttributeInfo;
using patcher::ObjectBoxServices;
using patcher::UserHistoryEntry;

// The class information the lookup double answers, by class name.
std::map<symbol*, dictionary*>& info_table() {
  // Holds raw pointers and outlives a single test, so the fixture's TearDown frees each dictionary
  // and empties the map; otherwise entries would still answer in the next test.
  static std::map<symbol*, dictionary*> t;
  return t;
}
// Ignores the name space argument and goes by class name alone. A class with no entry gives
// nullptr, which is how the tests model a class without a reference page.
dictionary* info_lookup(symbol*, symbol* name) {
  auto it = info_table().find(name);
  return it == info_table().end() ? nullptr : it->second;
}

std::vector<UserHistoryEntry> g_history;
// Matches the text anywhere in a typed entry, not just at its start, and only when asked about
// "newobj". With no hit it returns before writing, so count and out keep whatever the caller put
// there. With hits it hands over a fresh sysmem block and keeps no pointer to it.
void history_search(symbol* cls, const char* text, long* count, UserHistoryEntry** out) {
  std::vector<UserHistoryEntry> hits;
  if (cls == S("newobj"))
    for (const UserHistoryEntry& e : g_history)
      if (std::strstr(e.text->name, text)) hits.push_back(e);
  if (hits.empty()) return;
  auto* block = static_cast<UserHistoryEntry*>(sysmem_newptr(hits.size() * sizeof(hits[0])));
  std::memcpy(block, hits.data(), hits.size() * sizeof(hits[0]));
  *out = block;
  *count = long(hits.size());
}

// Creates nothing: the classes made with it exist only so that their names can be found.
void* completion_class_new(symbol*, long, atom*) { return nullptr; }

// Registers plain classes under the names in a name space of their own, once per name.
void register_names(symbol* ns, const std::vector<std::string>& names) {
  for (const std::string& n : names) {
    // Registered classes stay in the name space after a test ends, so a repeated run in the same
    // process must skip the names already there.
    if (class_findbyname(ns, gensym(n.c_str()))) continue;
    zubclass* c = class_new(n.c_str(), reinterpret_cast<method>(&completion_class_new), nullptr,
                            long(sizeof(object)), nullptr, ATYPE_GIMME, 0);
    class_register(ns, c);
  }
}

// One popup query, copied into plain values so that the arrays can be freed before the test
// compares. touched says whether the box wrote the count at all, which tells "no answer" from "an
// answer of zero".
struct Answer {
  std::vector<std::string> names;
  std::vector<std::string> kinds;
  std::map<std::string, long> history;
  bool touched = false;
};

class NewobjCompletionTest : public PatcherTest {
 protected:
  // The base fixture must be up before a patcher can be made. A null box is a fatal failure here,
  // and googletest then skips the test body, so tests use box_ without checking it.
  void SetUp() override {
    PatcherTest::SetUp();
    p_ = new_patcher();
    box_ = add(p_, "@text \"zt.nothing 1 2\" @patching_rect 10 10 80 20");
    ASSERT_NE(box_, nullptr);
  }
  void TearDown() override {
    // The map does not own its values, so they are freed before the entries go, and while the base
    // fixture is still up.
    for (auto& [k, d] : info_table()) object_free(d);
    info_table().clear();
    g_history.clear();
    PatcherTest::TearDown();
  }
  // Call it once per class in a test: a second call replaces the stored pointer, and TearDown
  // frees only what the map holds at the end. The ASSERT leaves just this helper, not the test
  // that called it.
  void info(const char* cls, const std::string& json) {
    object* d = parse_json(json);
    ASSERT_NE(d, nullptr) << json;
    info_table()[S(cls)] = reinterpret_cast<dictionary*>(d);
  }
  // Sends the query and gathers the three results, then frees them as the popup would. It returns
  // a value, so only EXPECT checks can be used inside; a fatal ASSERT needs a void function.
  Answer query(const char* text, long mode) {
    long count = -1;
    symbol** names = nullptr;
    symbol** kinds = nullptr;
    // The address of count is a non-null value that no real table can have, so a history pointer
    // set to null can be told from one left alone.
    auto* history = reinterpret_cast<hashtab*>(&count);  // must be written
    object_method(box_, S("autocompletion_query"), text, mode, &count, &names, &kinds,
                  &history);
    Answer a;
    a.touched = count != -1;
    // An untouched count is still -1, so the loop does not run and the name arrays are never read.
    for (long i = 0; i < count; ++i) {
      a.names.emplace_back(names[i]->name);
      a.kinds.emplace_back(kinds[i]->name);
    }
    // Only the arrays are freed; the symbols they point to belong to the symbol table.
    if (names) sysmem_freeptr(names);
    if (kinds) sysmem_freeptr(kinds);
    EXPECT_NE(history, reinterpret_cast<hashtab*>(&count));
    // The EXPECT above does not stop the function, so the marker address has to be ruled out again
    // before it is used as a table.
    if (history && history != reinterpret_cast<hashtab*>(&count)) {
      long n = 0;
      symbol** keys = nullptr;
      hashtab_getkeys(history, &n, &keys);
      for (long i = 0; i < n; ++i) {
        intptr_t v = 0;
        hashtab_lookuplong(history, keys[i], &v);
        a.history[keys[i]->name] = long(v);
      }
      // The key array is a separate allocation from the table, so both have to be freed.
      if (keys) sysmem_freeptr(keys);
      object_free(history);
    }
    return a;
  }

  // Being members, the guards are constructed before SetUp runs, so both doubles are in place
  // before the box is made.
  HookGuard<dictionary* (*)(symbol*, symbol*)> info_{
      patcher::objectbox_services().class_info, &info_lookup};
  HookGuard<void (*)(symbol*, const char*, long*, UserHistoryEntry**)> history_{
      patcher::objectbox_services().userhistory_search, &history_search};
  t_jpatcher* p_ = nullptr;
  t_jbox* box_ = nullptr;
};

TEST_F(NewobjCompletionTest, TheBoxIsItsOwnCompletionClient) {
  object* client = nullptr;
  object_method(box_, S("autocompletion"), &client);
  EXPECT_EQ(client, reinterpret_cast<object*>(box_));
}

// Mode 0 is the class name, 1 the arguments, 2 the attributes. Caret 5 gives 0 for "metro" but 1
// for "metro 100", because there a blank follows the name. In "metro 100 @active 1" caret 7 is
// still inside "100", yet the "@" word further on makes it mode 2.
TEST_F(NewobjCompletionTest, TokenModeFollowsTheCaret) {
  struct Case {
    const char* text;
    long caret;
    long mode;
    long start;
  } cases[] = {
      {"metro", 5, 0, 0},             // one word, caret at its end
      {"metro 100 @active 1", 7, 2, 0},  // a later word begins with "@"
      {"metro 100 @active 1", 19, 2, 0},
      {"metro 100", 2, 0, 0},         // caret inside the class name
      {"metro 100", 6, 1, 0},         // in the arguments
      {"metro 100", 5, 1, 0},         // the blank right after the name
      {"  metro 100", 4, 0, 2},       // leading blanks are counted
      {"  metro 100", 8, 1, 2},
      {"metro 100", 5000, 1, 0},      // a caret beyond the text stands at its end
      {"metro @x", -3, 0, 0},
      {"", 0, 0, 0},
      {"   ", 3, 0, 3},
  };
  for (const Case& c : cases) {
    const char* start = nullptr;
    // The mode comes back as the method's pointer-sized return value, so it is cast through
    // intptr_t.
    const auto mode = long(reinterpret_cast<intptr_t>(
        object_method(box_, S("tokenmode"), c.text, c.caret, &start)));
    EXPECT_EQ(mode, c.mode) << '"' << c.text << "\" caret " << c.caret;
    // Compares addresses, not characters: start must point into the caller's own text, at the
    // first non-blank. For three blanks that is offset 3, the terminator.
    EXPECT_EQ(start, c.text + c.start) << '"' << c.text << '"';
  }
}

// Leading blanks are dropped, while everything after the old name is kept as it stands: "  lin
// @grain 5" becomes "line  @grain 5" with both inner blanks.
TEST_F(NewobjCompletionTest, ReplacingTheNameKeepsTheArguments) {
  struct Case {
    const char* name;
    const char* text;
    const char* now;
  } cases[] = {
      {"xyz", "  abc 1 2", "xyz 1 2"},
      {"print", "pri", "print"},
      {"print", "", "print"},
      {"line", "  lin  @grain 5", "line  @grain 5"},
  };
  for (const Case& c : cases) {
    char* now = nullptr;
    long from = -1, to = -1;
    const auto n = long(reinterpret_cast<intptr_t>(
        object_method(box_, S("replacenametext"), c.name, c.text, 0L, &now, &from, &to)));
    ASSERT_NE(now, nullptr);
    EXPECT_STREQ(now, c.now);
    EXPECT_EQ(n, long(std::strlen(c.name)));
    // The return value, from and to are all the length of the new name, 4 for "line", which is an
    // empty selection right behind it.
    EXPECT_EQ(from, n);
    EXPECT_EQ(to, n);
    sysmem_freeptr(now);
  }
}

// Mode 0 matches the start of a name, mode 1 any part of it, mode 2 the digest. "seq" in mode 2
// finds zt.blur through "softens a sequence of images". Names come back sorted, not in
// registration order: zt.pseq was registered after zt.seq but precedes it.
TEST_F(NewobjCompletionTest, PatcherDomainNamesByMode) {
  symbol* ns = S("zt.complete.domain");
  register_names(ns, {"zt.seq", "zt.sequencer", "zt.ease", "zt.pseq", "zt.blur"});
  info("zt.blur", R"({"digest": "softens a sequence of images"})");
  p_->p_classnamespace = ns;
  struct Case {
    const char* text;
    long mode;
    std::vector<std::string> names;
  } cases[] = {
      {"zt.se", 0, {"zt.seq", "zt.sequencer"}},
      {"seq", 1, {"zt.pseq", "zt.seq", "zt.sequencer"}},
      {"s", 1, {}},  // inner matches need two characters
      {"seq", 2, {"zt.blur"}},  // names holding it were offered in modes 0 and 1
      {"zt.p", 2, {}},
      {"sequence", 2, {"zt.blur"}},
      {"zt.se", 3, {}},
      {"nothing", 0, {}},
  };
  for (const Case& c : cases) {
    const Answer a = query(c.text, c.mode);
    EXPECT_EQ(a.names, c.names) << c.text << " mode " << c.mode;
    // In a name space of the patcher's own, an empty answer leaves the count unwritten; the "box"
    // name space sets it to 0 instead.
    EXPECT_EQ(a.touched, !c.names.empty()) << c.text << " mode " << c.mode;
    for (const std::string& k : a.kinds) EXPECT_EQ(k, "object");
    EXPECT_TRUE(a.history.empty());
  }
}

TEST_F(NewobjCompletionTest, EveryMatchOfALargeNameSpaceComesBack) {
  symbol* ns = S("zt.complete.large");
  std::vector<std::string> names;
  // Starting at 10000 keeps every number five digits long, so alphabetical order equals numeric
  // order and the first and last names can be checked.
  for (int i = 0; i < 2000; ++i) names.push_back("zt.many" + std::to_string(10000 + i));
  register_names(ns, names);
  p_->p_classnamespace = ns;
  const Answer a = query("zt.many", 0);
  ASSERT_EQ(a.names.size(), 2000u);
  EXPECT_EQ(a.names.front(), "zt.many10000");
  EXPECT_EQ(a.names.back(), "zt.many11999");
}

TEST_F(NewobjCompletionTest, BoxNameSpaceOffersRegisteredClassesAndTypedHistory) {
  // No name space is set on the patcher here, so its default one is asked. The long shared prefix
  // keeps other classes registered there out of the exact comparison.
  register_names(S("box"), {"zt.completeprint", "zt.completeprism"});
  g_history = {{S("zt.completeprint"), S("object"), S(""), 7},
               {S("zt.completeprint 1"), S("object"), S(""), 3},
               {S("other"), S("object"), S(""), 9}};
  Answer a = query("zt.completepri", 0);
  EXPECT_EQ(a.names, (std::vector<std::string>{"zt.completeprint", "zt.completeprism"}));
  // Typed text need not be a class name: "zt.completeprint 1" appears in the history but not among
  // the names. The numbers are each entry's last field, passed through unchanged.
  EXPECT_EQ(a.history, (std::map<std::string, long>{{"zt.completeprint", 7},
                                                    {"zt.completeprint 1", 3}}));
  a = query("zt.nomatch", 0);
  EXPECT_TRUE(a.names.empty());
  EXPECT_TRUE(a.touched);  // the count is set to 0
  EXPECT_TRUE(a.history.empty());
}

TEST_F(NewobjCompletionTest, ArgumentAndAttributeRecords) {
  // Records keep the order of the dictionary. A missing "optional" counts as 1, as for "units",
  // and an entry that is no dictionary, such as "odd" or "loose", still yields a record with its
  // name and a null type.
  info("zt.info", R"({
    "objargs": {"interval": {"fullname": "Interval", "type": "float", "digest": "period",
                             "description": "time between bangs", "optional": 0},
                "units": {"type": "symbol"},
                "extra": {"type": "int", "optional": 1},
                "odd": 5},
    "attributes": {"active": {"type": "int", "size": 1, "digest": "on or off"},
                   "state": {"type": "int", "set": 0},
                   "range": {"type": "float", "set": 1},
                   "loose": "no dictionary"}})");
  long n = -1;
  CompletionArgumentInfo* args = nullptr;
  object_method(box_, S("getargumentinfo"), S("zt.info"), &n, &args);
  ASSERT_EQ(n, 4);
  ASSERT_NE(args, nullptr);
  struct ArgCase {
    const char* name;
    const char* type;
    long optional;
  } arg_cases[] = {{"interval", "float", 0}, {"units", "symbol", 1}, {"extra", "int", 1},
                   {"odd", nullptr, 1}};
  for (long i = 0; i < n; ++i) {
    EXPECT_STREQ(args[i].name->name, arg_cases[i].name);
    if (arg_cases[i].type)
      EXPECT_STREQ(args[i].type, arg_cases[i].type);
    else
      EXPECT_EQ(args[i].type, nullptr);
    EXPECT_EQ(args[i].optional, arg_cases[i].optional) << arg_cases[i].name;
  }
  EXPECT_STREQ(args[0].fullname, "Interval");
  EXPECT_STREQ(args[0].description, "time between bangs");
  sysmem_freeptr(args);

  n = -1;
  CompletionAttributeInfo* attrs = nullptr;
  object_method(box_, S("getattributeinfo"), S("zt.info"), &n, &attrs);
  // Only an explicit "set" of 0 drops an attribute: "active" has no "set" and "range" has 1, and
  // both stay. A missing "size" reads as 0.
  ASSERT_EQ(n, 3);  // "state" is read-only
  EXPECT_STREQ(attrs[0].name->name, "active");
  EXPECT_EQ(attrs[0].size, 1);
  EXPECT_STREQ(attrs[0].digest, "on or off");
  EXPECT_STREQ(attrs[1].name->name, "range");
  EXPECT_EQ(attrs[1].size, 0);
  EXPECT_STREQ(attrs[2].name->name, "loose");
  EXPECT_EQ(attrs[2].type, nullptr);
  for (long i = 0; i < n; ++i) EXPECT_EQ(attrs[i].matched, 0);
  sysmem_freeptr(attrs);
}

TEST_F(NewobjCompletionTest, UiClassesOfferAttributesOnly) {
  info(kTestBox, R"({"objargs": {"a": {"type": "int"}}, "attributes": {"b": {"type": "int"}}})");
  long n = -1;
  // Starts non-null on purpose, so the null check below proves that the box wrote the pointer
  // although the class information does hold an argument.
  CompletionArgumentInfo* args = reinterpret_cast<CompletionArgumentInfo*>(&n);
  object_method(box_, S("getargumentinfo"), S(kTestBox), &n, &args);
  EXPECT_EQ(n, 0);
  EXPECT_EQ(args, nullptr);
  CompletionAttributeInfo* attrs = nullptr;
  object_method(box_, S("getattributeinfo"), S(kTestBox), &n, &attrs);
  ASSERT_EQ(n, 1);
  EXPECT_STREQ(attrs[0].name->name, "b");
  sysmem_freeptr(attrs);
}

TEST_F(NewobjCompletionTest, DescriptionsAndDigests) {
  // The XML description wins over the plain one when both exist. A missing digest is not filled
  // from the description, and an unknown class answers just like one with an empty dictionary.
  info("zt.both", R"({"description": "plain", "description_xml": "<p>rich</p>", "digest": "d"})");
  info("zt.plain", R"({"description": "plain only"})");
  info("zt.bare", R"({})");
  struct Case {
    const char* cls;
    const char* description;
    const char* digest;
  } cases[] = {{"zt.both", "<p>rich</p>", "d"},
               {"zt.plain", "plain only", nullptr},
               {"zt.bare", nullptr, nullptr},
               {"zt.unknown", nullptr, nullptr}};
  for (const Case& c : cases) {
    const char* text = nullptr;
    object_method(box_, S("getdescription"), S(c.cls), S("object"), &text);
    if (c.description)
      EXPECT_STREQ(text, c.description);
    else
      EXPECT_EQ(text, nullptr) << c.cls;
    const char* digest = nullptr;
    // Seeded with a non-null address so that the final check shows the icon was really set to
    // null.
    void* icon = reinterpret_cast<void*>(&digest);
    object_method(box_, S("getnametextandicon"), S(c.cls), S("zt.nokind"), &digest, &icon);
    if (c.digest)
      EXPECT_STREQ(digest, c.digest);
    else
      EXPECT_EQ(digest, nullptr) << c.cls;
    EXPECT_EQ(icon, nullptr);  // a kind without an icon
  }
}

TEST_F(NewobjCompletionTest, WithoutClassInformationNothingIsAnswered) {
  // Replaces the fixture's lookup double with the service's default for this test only. Being a
  // local, it is destroyed before the fixture's own guard, so the two unwind in reverse order.
  HookGuard<dictionary* (*)(symbol*, symbol*)> none{
      patcher::objectbox_services().class_info,
      service_defaults<ObjectBoxServices>().class_info};
  // Starting from -1 shows that the count is written as 0 and not merely left alone.
  long n = -1;
  CompletionArgumentInfo* args = nullptr;
  object_method(box_, S("getargumentinfo"), S("print"), &n, &args);
  EXPECT_EQ(n, 0);
  EXPECT_EQ(args, nullptr);
  CompletionAttributeInfo* attrs = nullptr;
  object_method(box_, S("getattributeinfo"), S("print"), &n, &attrs);
  EXPECT_EQ(n, 0);
  EXPECT_EQ(attrs, nullptr);
}

}  // namespace
}  // namespace zub::test
