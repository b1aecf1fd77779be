// The dict box and its scripting wrapper, driven by messages as a patch drives them.
#include "kernel/files/dictbox.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "kernel/containers/atomarray.h"
#include "kernel/containers/dictionary.h"
#include "kernel/containers/dictobj.h"
#include "kernel/containers/jsonwriter.h"
#include "kernel/runtime/string.h"
#include "kernel/files/filetypes.h"
#include "kernel/runtime/atom.h"
#include "kernel/runtime/attr.h"
#include "kernel/runtime/attrtyped.h"
#include "kernel/runtime/callunit.h"
#include "kernel/runtime/class.h"
#include "kernel/runtime/dispatch.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/outlet.h"
#include "kernel/runtime/registry.h"
#include "kernel/runtime/symbol.h"
#include "kernel/services.h"
#include "kernel/system/sysmem.h"
#include "tests/objects/objects_fixture.h"
#include "tests/support/atoms.h"
#include "tests/support/dialog_double.h"
#include "tests/support/hook_guard.h"
#include "tests/support/notify_client.h"
#include "tests/support/temp_paths.h"

namespace zub::test {
namespace {

// A client of a box: records "<its name>: <message>" for each notification.
struct client {
  // The object header is the first member, so one address serves both as the client and as the
  // object* that the runtime attaches and notifies.
  object ob;
  const char* name;
};
// Entries stand in the order the notices arrive, which several tests compare exactly. The vector
// outlives a single test, so the fixture empties it in SetUp.
std::vector<std::string> g_notified;

object* g_victim = nullptr;  // freed by the next client told anything

// The entry is recorded before a pending victim is freed, so a client's own line precedes the
// lines that the free causes in other clients.
void* client_notify(client* x, symbol*, symbol* msg, void*, void*) {
  g_notified.push_back(std::string(x->name) + ": " + msg->name);
  if (object* v = g_victim) {
    // Cleared before the free, because object_free notifies the victim's clients and re-enters
    // this function. With the pointer still set, the nested call would free the same object again.
    g_victim = nullptr;
    object_free(v);
  }
  return nullptr;
}

zubclass* client_class() {
  return zub::test::notify_client_class<&client_notify, client>("dictbox_test_client");
}

// The dictionary of a box as compact JSON.
std::string contents(object* box) {
  // Works on a dict box and on a dictwrap alike, since both are read through t_dict and its dict
  // field.
  auto* x = reinterpret_cast<t_dict*>(box);
  jsonwriter* w = jsonwriter_new();
  jsonwriter_writedictionary(w, x->dict);
  char** h = nullptr;
  jsonwriter_getoutput(w, &h);
  std::string out;
  // True between a pair of quote characters. Blanks, tabs and newlines are dropped outside strings
  // and kept inside them, so { "a b" : 1 } becomes {"a b":1}.
  bool in = false;
  for (const char* p = *h; *p; ++p) {
    if (*p == '"') in = !in;
    if (in || (*p != ' ' && *p != '\t' && *p != '\n')) out += *p;
  }
  object_free(w);
  return out;
}

// Reads the count straight from the object header, so a test can compare it before and after a
// series of sends without changing it.
int32_t retain_of(void* x) { return zub::object_mobex(x)->retain; }

class DictBox : public ObjectsTest {
 protected:
  void SetUp() override {
    ObjectsTest::SetUp();
    g_notified.clear();
  }
  object* dict(const std::string& args) { return make("dict", args); }
  // Attaches a new client to the box by pointer. From then on the messages the box sends out
  // arrive in client_notify, tagged with the given name, which must outlive the client because
  // just the pointer is stored.
  object* client_of(object* box, const char* name) {
    auto* c = static_cast<client*>(object_alloc(client_class()));
    c->name = name;
    keep(c);
    object_attach_byptr_register(c, box, gensym("box"));
    return &c->ob;
  }
};

TEST_F(DictBox, BoxesOfOneNameShareAndAllHearTheChange) {
  object* a = dict("dictbox_shared");
  object* b = dict("dictbox_shared");
  listen(b, 1, "b");
  client_of(a, "ca");
  client_of(b, "cb");
  EXPECT_EQ(zub::dict_live_count(S("dictbox_shared")), 2);
  send(a, "set a 1");
  // The set went to a alone, yet b's client hears it too, in the order in which the boxes were
  // made.
  EXPECT_EQ(g_notified, (std::vector<std::string>{"ca: modified", "cb: modified"}));
  send(b, "get a");
  EXPECT_EQ(heard(), (std::vector<std::string>{"b: a 1"}));

  // A box given another name keeps the old dictionary alive for the other holder.
  object_attr_setsym(a, S("name"), S("dictbox_other"));
  // Renaming a takes it off the old name, so the count falls from 2 to 1 while b still reads the
  // value set through a.
  EXPECT_EQ(zub::dict_live_count(S("dictbox_shared")), 1);
  EXPECT_EQ(contents(b), R"({"a":1})");
  EXPECT_EQ(contents(a), "{}");  // contents never move with the name
  send(a, "bang");
  listen(a, 0, "a");
  send(a, "bang");
  // Just the last entry is compared, since heard() still holds "b: a 1" from the get above.
  EXPECT_EQ(heard().back(), "a: dictionary dictbox_other");
}

TEST_F(DictBox, ABoxFreedWhileTheNoticeRunsIsPassedOver) {
  object* a = dict("dictbox_leaving");
  // Built directly and not through dict(), because this box is freed in the middle of the test by
  // the client of a.
  auto* b = static_cast<object*>(
      object_new_typed(gensym("box"), gensym("dict"), 1, parse("dictbox_leaving").data()));
  object* c = dict("dictbox_leaving");
  client_of(a, "ca");
  client_of(b, "cb");
  client_of(c, "cc");
  g_victim = b;  // a's client frees b before the notice reaches it
  // The notice reaches ca first, which records itself, clears g_victim and frees b. That free
  // produces the two cb lines, and then the walk goes on to c. A walk that kept a pointer to b
  // would touch freed memory here.
  send(a, "set k 1");
  // b's client hears b go, and no "modified" for it.
  EXPECT_EQ(g_notified, (std::vector<std::string>{"ca: modified", "cb: willfree", "cb: free",
                                                  "cc: modified"}));
  EXPECT_EQ(zub::dict_live_count(S("dictbox_leaving")), 2);
  g_notified.clear();
  // A second change shows that the list of holders is still intact after b was removed from it
  // during a walk.
  send(c, "clear");
  EXPECT_EQ(g_notified, (std::vector<std::string>{"ca: modified", "cc: modified"}));
}

TEST_F(DictBox, NamesFromArgumentsAttributesAndNone) {
  object* plain = dict("");
  auto* x = reinterpret_cast<t_dict*>(plain);
  // A box made without a name still has one: a generated name that dictobj_is_unique_name
  // recognises.
  EXPECT_TRUE(zub::dictobj_is_unique_name(x->name)) << x->name->name;
  object* named = dict("@name dictbox_attr @quiet 1");
  EXPECT_EQ(reinterpret_cast<t_dict*>(named)->name, S("dictbox_attr"));
  EXPECT_EQ(reinterpret_cast<t_dict*>(named)->quiet, 1);
  EXPECT_EQ(outlet_count(plain), 4);
  EXPECT_EQ(inlet_count(plain), 2);
}

TEST_F(DictBox, SetGetAndTheIndexRange) {
  object* d = dict("dictbox_set");
  listen(d, 1, "v");
  send(d, "set l 1 2 3");
  // Indexes count from zero: l[1] replaces the 2 of "1 2 3", which gives 1 9 3, and l[2] then
  // reads the last value, 3.
  send(d, "set l[1] 9");
  send(d, "get l");
  send(d, "get l[2]");
  send(d, "set s");  // the key alone holds the empty symbol
  // replace creates the missing levels p and q on the way to r. A set on such a path does not, as
  // the x::y case below shows.
  send(d, "replace p::q::r 4.5");
  send(d, "get p::q::r");
  EXPECT_EQ(heard(), (std::vector<std::string>{"v: l 1 9 3", "v: l[2] 3", "v: p::q::r 4.5"}));
  EXPECT_EQ(contents(d), R"({"l":[1,9,3],"s":"","p":{"q":{"r":4.5}}})");

  console_.clear();
  // The array has three members, so l[3] is one past the end and is refused. The next line names a
  // valid member but brings two values for one place. A plain missing key is reported with the
  // same index message.
  send(d, "set l[3] 5");
  send(d, "set l[0] 5 6");
  send(d, "get nothing");
  send(d, "set x::y 1");
  EXPECT_EQ(rows(console_),
            (std::vector<std::string>{"err dict | index out of range for key l[3]",
                                      "err dict | wrong number of values for setting array member l[0]",
                                      "err dict | index out of range for key nothing",
                                      "err dict | no dictionary named x, cannot access values"}));
  // quiet suppresses the messages and nothing else: the same bad set is still refused, so the
  // contents end as they were before.
  object_attr_setchar(d, S("quiet"), 1);
  console_.clear();
  send(d, "set l[3] 5");
  send(d, "get nothing");
  EXPECT_TRUE(console_.rows().empty());
  EXPECT_EQ(contents(d), R"({"l":[1,9,3],"s":"","p":{"q":{"r":4.5}}})");
}

TEST_F(DictBox, NullsGoOutAsZeroAndDictionariesByName) {
  object* d = dict("dictbox_null");
  listen(d, 1, "v");
  // Fetches the box's own dictionary by name and takes a reference, which the release below gives
  // back. Writing to it directly puts a null in the dictionary the box is holding.
  dictionary* shared = dictobj_findregistered_retain(S("dictbox_null"));
  // A zeroed atom carries no value. The dictionary keeps it and writes it as null, while the box
  // sends it out as the number 0.
  atom none{};
  dictionary_appendatom(shared, S("n"), &none);
  dictobj_release(shared);
  send(d, "replace sub::k 1");
  send(d, "get n");
  send(d, "get sub");
  ASSERT_EQ(heard().size(), 2u);
  EXPECT_EQ(heard()[0], "v: n 0");
  // The nested dictionary goes out under a generated name that differs from run to run, so the
  // check covers just the fixed start of the message, up to the leading u.
  EXPECT_EQ(heard()[1].rfind("v: sub dictionary u", 0), 0u) << heard()[1];
  EXPECT_EQ(contents(d), R"({"n":null,"sub":{"k":1}})");  // the dictionary keeps its null
}

TEST_F(DictBox, AppendRemoveContainsClearAndParse) {
  object* d = dict("dictbox_edit");
  listen(d, 2, "k");
  send(d, "append a 1");
  // Appending to an existing key turns its value into an array: 1 becomes [1,2,3] here, and the
  // symbol x under b becomes ["x","y"] below.
  send(d, "append a 2 3");
  send(d, "set b x");
  send(d, "append b y");
  // The first word is the key, and the rest is dictionary text that becomes the nested value.
  send(d, "setparse c q : 1 r : 2");
  EXPECT_EQ(contents(d), R"({"a":[1,2,3],"b":["x","y"],"c":{"q":1,"r":2}})");
  send(d, "contains c::q");
  send(d, "contains c::zz");
  send(d, "contains nope::zz");  // path errors are silenced
  send(d, "getkeys");
  // The argument 1 asks for sorted keys. These keys were added in alphabetical order, so both
  // answers read a b c; the wrapper test below uses keys where the two orders differ.
  send(d, "getkeys 1");
  send(d, "remove a");
  // The key is already gone, so this second remove fails and produces the one expected console
  // row.
  send(d, "remove a");
  EXPECT_EQ(heard(), (std::vector<std::string>{"k: int 1", "k: int 0", "k: int 0", "k: a b c",
                                               "k: a b c"}));
  EXPECT_EQ(rows(console_), (std::vector<std::string>{"err dict | failed to remove key named 'a'"}));
  // parse replaces the whole contents: b and c, still present until now, are gone afterwards.
  send(d, "parse x : { y : 2 } z : w");
  EXPECT_EQ(contents(d), R"({"x":{"y":2},"z":"w"})");
  heard().clear();
  send(d, "clear");
  send(d, "getkeys");
  EXPECT_TRUE(heard().empty());  // nothing for an empty dictionary
}

TEST_F(DictBox, SizesAndTypes) {
  object* d = dict("dictbox_types");
  listen(d, 1, "v");
  send(d, "parse i : 1 f : 2.5 s : x l : 1 2 d : { a : 1 b : 2 }");
  // A missing key answers with an empty type name, which is why the expected text ends in a blank
  // after "missing".
  for (const char* k : {"i", "f", "s", "l", "d", "l[1]", "missing"}) send(d, std::string("gettype ") + k);
  // A key holding a dictionary counts as one value, so d gives 1, while d[0] looks into that
  // dictionary and gives its 2 entries. An index past the end or a missing key gives 0, not an
  // error.
  for (const char* k : {"l", "d", "d[0]", "l[9]", "missing"}) send(d, std::string("getsize ") + k);
  EXPECT_EQ(heard(),
            (std::vector<std::string>{"v: i int", "v: f float", "v: s symbol", "v: l array",
                                      "v: d dictionary", "v: l[1] int", "v: missing ", "v: l 2",
                                      "v: d 1", "v: d[0] 2", "v: l[9] 0", "v: missing 0"}));
}

TEST_F(DictBox, CloningAndTheRightInlet) {
  object* src = dict("dictbox_src");
  object* dst = dict("dictbox_dst");
  listen(dst, 0, "out");
  client_of(dst, "c");
  send(src, "set a 1");
  g_notified.clear();
  send_inlet(dst, 1, "dictionary dictbox_src");  // copies, sends nothing
  EXPECT_EQ(contents(dst), R"({"a":1})");
  EXPECT_TRUE(heard().empty());
  EXPECT_EQ(g_notified, (std::vector<std::string>{"c: modified"}));
  send(src, "set a 2");
  // The left inlet copies as the right one does and then sends, under the receiving box's own name
  // and not the source's.
  send(dst, "dictionary dictbox_src");
  EXPECT_EQ(heard(), (std::vector<std::string>{"out: dictionary dictbox_dst"}));
  EXPECT_EQ(contents(dst), R"({"a":2})");
  console_.clear();
  // Cloning a dictionary onto itself is refused with a plain console line, without the "err" mark,
  // and the contents stay.
  send(dst, "clone dictbox_dst");
  EXPECT_EQ(rows(console_),
            (std::vector<std::string>{"dict | cannot clone dictionary 'dictbox_dst' to itself."}));
  // An unknown source name leaves the destination as it was; it is not emptied.
  send(dst, "clone no_such_dictionary");
  EXPECT_EQ(contents(dst), R"({"a":2})");
}

TEST_F(DictBox, EmbeddingMarksThePatcherAndSavesTheContents) {
  // Static because the hook is a plain function pointer: its lambda cannot capture, so it has to
  // reach the vector without one. Static storage also survives a repeated run, hence the clear.
  static std::vector<object*> dirtied;
  dirtied.clear();
  HookGuard<void (*)(object*)> dirty(patcher_services().jpatcher_setdirty,
                                     [](object* p) { dirtied.push_back(p); });
  BoxUnderConstruction patcher;
  void* saved = gensym("#P")->thing;
  // While the box is being created, #P supplies the patcher it belongs to and #D its saved
  // dictionary. Both must be set before dict() and are put back right after it, so that later
  // objects do not pick them up.
  gensym("#P")->thing = patcher.box();
  dictionary* boxdict = dictionary_new();
  dictionary* data = dictionary_new();
  dictionary_appendlong(data, S("kept"), 7);
  dictionary_appenddictionary(boxdict, S("data"), &data->ob);
  void* saved_d = gensym("#D")->thing;
  gensym("#D")->thing = boxdict;
  object* d = dict("dictbox_embed @embed 1");
  gensym("#D")->thing = saved_d;
  gensym("#P")->thing = saved;
  // Freed before the contents are compared, so the check also shows that the box does not depend
  // on the dictionary it was built from.
  object_free(boxdict);
  EXPECT_EQ(contents(d), R"({"kept":7})");  // the saved contents come back
  send(d, "set a 1");
  // Exactly one entry: restoring the saved data during creation did not mark the patcher, and the
  // single set marked it once.
  EXPECT_EQ(dirtied, (std::vector<object*>{patcher.box()}));

  dictionary* save = dictionary_new();
  object_method(d, S("appendtodictionary"), save);
  object* copy = nullptr;
  ASSERT_EQ(dictionary_getdictionary(save, S("data"), &copy), 0);
  // The saved dictionary must be a different object from the live one, so that freeing save below
  // leaves the box's contents alone.
  EXPECT_NE(copy, &reinterpret_cast<t_dict*>(d)->dict->ob);
  object_attr_setchar(d, S("embed"), 0);
  // Emptied first, so that an entry count of 0 proves that a box with embed off adds nothing.
  dictionary_clear(save);
  object_method(d, S("appendtodictionary"), save);
  EXPECT_EQ(dictionary_getentrycount(save), 0);
  object_free(save);
}

TEST_F(DictBox, ValueExchange) {
  object* d = dict("dictbox_value");
  listen(d, 0, "out");
  long ac = 0;
  atom* av = nullptr;
  // With a zero count and a null pointer passed in, the method allocates the atom array, and the
  // caller frees it with sysmem_freeptr. The atom refers to the box's live dictionary, not to a
  // copy.
  object_method(d, S("getvalueof"), &ac, &av);
  ASSERT_EQ(ac, 1);
  EXPECT_EQ(atom_getobj(av), reinterpret_cast<t_dict*>(d)->dict);
  sysmem_freeptr(av);
  dictionary* in = dictionary_new();
  dictionary_appendsym(in, S("k"), S("v"));
  atom a;
  atom_setobj(&a, in);
  // Setting the value fills the box and also sends its dictionary out, as a message in the left
  // inlet would. The caller keeps ownership of the dictionary passed in and frees it below.
  object_method(d, S("setvalueof"), 1L, &a);
  EXPECT_EQ(contents(d), R"({"k":"v"})");
  EXPECT_EQ(heard(), (std::vector<std::string>{"out: dictionary dictbox_value"}));
  object_free(in);
}

TEST_F(DictBox, SuffixRule) {
  const uint32_t J = zub::fourcc("JSON"), Y = zub::fourcc("YAML"), T = zub::fourcc("TEXT");
  struct Case {
    const char* name;
    uint32_t type;
    const char* out;
    uint32_t outtype;
  };
  // With an explicit JSON or YAML type, a suffix that does not match is kept and the right one is
  // added after it, so a.json as YAML becomes a.json.yaml. Type 0 takes the type from a known
  // suffix and otherwise falls back to JSON. TEXT leaves the name alone.
  const Case cases[] = {
      {"a", J, "a.json", J},         {"a.json", J, "a.json", J},  {"a.txt", J, "a.txt.json", J},
      {"a.yaml", Y, "a.yaml", Y},    {"a.yml", Y, "a.yml", Y},    {"a.json", Y, "a.json.yaml", Y},
      {"a", 0, "a.json", J},         {"a.x", 0, "a.x.json", J},   {"a.yml", 0, "a.yml", Y},
      {"a.json", 0, "a.json", J},    {"a", T, "a", T},
  };
  for (const Case& c : cases) {
    // The rule edits both name and type in place, so each case works on its own copies.
    char name[64];
    std::strcpy(name, c.name);
    uint32_t type = c.type;
    zub::dict_suffix_rule(name, sizeof name, &type);
    EXPECT_STREQ(name, c.out) << c.name;
    EXPECT_EQ(type, c.outtype) << c.name;
  }
  // Six characters and the terminator fill 7 of the 8 bytes. Adding ".json" would take 12, so the
  // name stays as it is and is not cut short.
  char tight[8] = "abcdef";
  uint32_t type = J;
  zub::dict_suffix_rule(tight, sizeof tight, &type);
  EXPECT_STREQ(tight, "abcdef");  // never past the buffer
}

// Files ---------------------------------------------------------------------------------------

struct FakeYaml {
  object ob;
};
std::vector<std::string> g_yaml;

// Opens no file: it hands back a new dictionary with a marker entry, so a test can tell from the
// contents that the YAML reader was the one used. A return of 0 means success.
long yaml_read(FakeYaml*, const char* name, long, dictionary** d) {
  g_yaml.push_back(std::string("read ") + name);
  *d = dictionary_new();
  dictionary_appendsym(*d, S("from"), S("yaml"));
  return 0;
}

long yaml_write(FakeYaml*, dictionary*, const char* name, long) {
  g_yaml.push_back(std::string("write ") + name);
  return 0;
}

void* yaml_new() { return object_alloc(class_findbyname(gensym("nobox"), gensym("yaml"))); }

class DictBoxFiles : public DictBox {
 protected:
  void SetUp() override {
    DictBox::SetUp();
    g_yaml.clear();
    folder_ = paths_.id();
    // The registry outlives a single test, so the class is registered by the first SetUp that
    // finds it absent and reused by later ones.
    if (!class_findbyname(gensym("nobox"), gensym("yaml"))) {
      zubclass* c = class_new("yaml", zub::to_method(&yaml_new), nullptr, long(sizeof(FakeYaml)),
                              nullptr, 0);
      // ATYPE_CANT marks methods that take C arguments instead of atoms, which fits the out
      // parameter of the reader.
      class_addmethod(c, zub::direct_method<&yaml_read>(), "dictionary_yamlread", ATYPE_CANT, 0);
      class_addmethod(c, zub::direct_method<&yaml_write>(), "dictionary_yamlwrite", ATYPE_CANT,
                      0);
      class_register(gensym("nobox"), c);
    }
    zub::jsonwriter_yaml_reset();
  }
  void TearDown() override {
    zub::jsonwriter_yaml_reset();
    DictBox::TearDown();
  }
  TempPaths paths_;
  // Static because the locate hook below is a lambda without captures and can reach the folder in
  // no other way. SetUp refreshes it for each test.
  static inline int16_t folder_ = 0;
  // Finds files in the temporary folder only, with the type their suffix gives.
  HookGuard<decltype(FileServices::locatefile_extended)> locate_{
      file_services().locatefile_extended,
      [](char* name, int16_t* vol, uint32_t* type, const uint32_t*, int16_t) -> int16_t {
        *vol = folder_;
        const std::string n = name;
        *type = n.size() > 5 && n.substr(n.size() - 5) == ".yaml" ? zub::fourcc("YAML")
                                                                  : zub::fourcc("JSON");
        // Success depends on the name alone and not on what is on disk: a name containing
        // "missing" fails, and other names are reported as found in the temporary folder.
        return n.find("missing") == std::string::npos ? 0 : -1;
      }};
};

TEST_F(DictBoxFiles, ReadAndWriteJsonAndYaml) {
  object* d = dict("dictbox_files");
  paths_.write("in.json", R"({ "a" : 1 })");
  paths_.write("raw", R"({ "raw" : true })");
  send(d, "read in");  // the suffix rule finds in.json
  EXPECT_EQ(contents(d), R"({"a":1})");
  send(d, "readany raw");  // the name as given
  EXPECT_EQ(contents(d), R"({"raw":1})");
  // No such file is written to disk. The hook reports the name as YAML because of its suffix, and
  // the fake reader supplies the contents.
  send(d, "import thing.yaml");
  EXPECT_EQ(g_yaml, (std::vector<std::string>{"read thing.yaml"}));
  EXPECT_EQ(contents(d), R"({"from":"yaml"})");
  // The error repeats the name as typed, without a suffix added by the search.
  send(d, "read missing");
  EXPECT_EQ(rows(console_), (std::vector<std::string>{"err dict | file not found: missing"}));

  send(d, "write out");
  EXPECT_EQ(paths_.read("out.json"), "{\n\t\"from\" : \"yaml\"\n}\n");
  auto* x = reinterpret_cast<t_dict*>(d);
  ASSERT_NE(x->lastfile, nullptr);
  EXPECT_EQ(std::string(x->lastfile->name), paths_.path("out.json"));
  // writeagain uses the path remembered in lastfile by the write above, so it needs no name and
  // replaces the text of out.json.
  send(d, "set b 2");
  send(d, "writeagain");
  EXPECT_EQ(paths_.read("out.json"), "{\n\t\"from\" : \"yaml\",\n\t\"b\" : 2\n}\n");

  // The save dialog chooses YAML for a name ending in ".json".
  DialogDouble save;
  // The chosen type outweighs the suffix: YAML with "chosen.json" gives "chosen.json.yaml" by the
  // rule tested in SuffixRule.
  save.choose("chosen.json", folder_, zub::fourcc("YAML"));
  send(d, "export");
  EXPECT_EQ(g_yaml.back(), "write chosen.json.yaml");
}

TEST_F(DictBoxFiles, WrapperImportsAsTheBoxReads) {
  paths_.write("w.json", R"({ "w" : 5 })");
  atom wname;
  atom_setsym(&wname, S("dictbox_wrapfile"));
  object* w = keep(object_new_typed(S("nobox"), S("dictwrap"), 1, &wname));
  ASSERT_NE(w, nullptr);
  atom name, rv;
  atom_setsym(&name, S("w"));
  EXPECT_EQ(object_method_typed(w, S("import_yaml"), 1, &name, &rv), 0);
  EXPECT_EQ(contents(w), R"({"w":5})");  // read as JSON, whatever the method's name
  EXPECT_TRUE(g_yaml.empty());
}

// The coll exchange and the editor ------------------------------------------------------------

struct FakeCollData {
  object ob;
  symbol* name;
};
std::vector<std::string> g_stored;

void* fake_coll_new(symbol*, long, atom*) {
  return object_alloc(class_findbyname(gensym("box"), gensym("coll")));
}
// Records the message as text and stores nothing, so a push can be checked through g_stored alone.
void* fake_coll_store(object*, symbol*, long argc, atom* argv) {
  g_stored.push_back(message_text(gensym("store"), argc, argv));
  return nullptr;
}

int32_t fake_rows(object* data, symbol* name,
                  void (*row)(void*, int32_t, int32_t, symbol*, long, atom*), void* context) {
  // The class is checked before the cast, so an object of another kind is never read as
  // FakeCollData. The result -1 is what leads to the "not a valid coll reference" error.
  if (object_classname(data) != gensym("dictbox_test_colldata") ||
      reinterpret_cast<FakeCollData*>(data)->name != name)
    return -1;
  atom v[2];
  atom_setlong(&v[0], 10);
  atom_setsym(&v[1], gensym("ten"));
  // Three kinds of row: the number 3 as key with two values, which becomes an array; a symbol as
  // key with one value, which stays single; and a row with neither key.
  row(context, 1, 3, nullptr, 2, v);
  row(context, 2, 0, gensym("sym"), 1, v);
  row(context, 0, 0, nullptr, 1, v);  // no key: skipped
  return 0;
}

TEST_F(DictBox, CollExchange) {
  // The static initialiser runs once per process, so a repeated run of the test does not register
  // the two classes again.
  static zubclass* data_class = [] {
    zubclass* c = class_new("dictbox_test_colldata", nullptr, nullptr, long(sizeof(FakeCollData)),
                            nullptr, 0);
    class_register(gensym("nobox"), c);
    zubclass* coll = class_new("coll", zub::to_method(&fake_coll_new), nullptr,
                               long(sizeof(object)), nullptr, ATYPE_GIMME, 0);
    class_addmethod(coll, zub::to_method(&fake_coll_store), "store", ATYPE_GIMME, 0);
    class_register(gensym("box"), coll);
    return c;
  }();
  HookGuard<decltype(BuiltinServices::coll_rows)> rows_hook(builtin_services().coll_rows,
                                                            &fake_rows);
  auto* data = static_cast<FakeCollData*>(object_alloc(data_class));
  keep(data);
  data->name = S("dictbox_coll");
  // The box finds the coll data through this symbol, so the binding has to be undone before the
  // test ends and the data goes away.
  S("dictbox_coll")->thing = data;
  object* d = dict("dictbox_collbox");
  send(d, "set 3 old");
  send(d, "set keep 1");
  send(d, "pull_from_coll dictbox_coll");
  EXPECT_EQ(contents(d), R"({"keep":1,"3":[10,"ten"],"sym":10})");  // pulled keys move to the end

  // The dictionary now holds keep, 3, sym and sub, in that order, and the push sends one store for
  // each. Entry 1 is therefore the array under 3, and entry 3 the nested dictionary.
  g_stored.clear();
  send(d, "replace sub::x 1");
  send(d, "push_to_coll dictbox_coll");
  ASSERT_EQ(g_stored.size(), 4u);
  EXPECT_EQ(g_stored[1], "store 3 10 ten");
  EXPECT_EQ(g_stored[3], "store sub dictionary");  // an unnamed dictionary

  console_.clear();
  send(d, "pull_from_coll dictbox_nothing_bound");
  // Bound to a real object of the wrong class, so it gets past the check that fails for the
  // unbound name and is turned down by fake_rows instead.
  S("dictbox_wrongkind")->thing = d;
  send(d, "pull_from_coll dictbox_wrongkind");
  S("dictbox_wrongkind")->thing = nullptr;
  S("dictbox_coll")->thing = nullptr;
  EXPECT_EQ(rows(console_),
            (std::vector<std::string>{"err dict | dictbox_nothing_bound is not an object reference",
                                      "err dict | dictbox_wrongkind is not a valid coll reference"}));
}

// title, scratch, visible and wind back the attributes registered below by offset, so the box can
// set them by name and the test can read them as plain fields.
struct FakeEditor {
  object ob;
  symbol* title;
  char scratch;
  char visible;
  object* wind;
};
std::string g_editor_text;
std::string g_editor_set;

void* editor_new(symbol*, long, atom*) {
  return object_alloc(class_findbyname(gensym("nobox"), gensym("jed")));
}
void editor_settext(FakeEditor*, const char* text, symbol*) { g_editor_set = text; }
// Returns the text in a new sysmem block, with one extra byte for the terminator that the copy
// includes.
void editor_gettext(FakeEditor*, char** out) {
  *out = static_cast<char*>(sysmem_newptr(g_editor_text.size() + 1));
  std::memcpy(*out, g_editor_text.c_str(), g_editor_text.size() + 1);
}

TEST_F(DictBox, EditorRoundTrip) {
  static zubclass* jed = [] {
    zubclass* c = class_new("jed", zub::to_method(&editor_new), nullptr, long(sizeof(FakeEditor)),
                            nullptr, ATYPE_GIMME, 0);
    class_addattr(c, attr_offset_new("title", gensym("symbol"), 0, nullptr, nullptr,
                                     long(offsetof(FakeEditor, title))));
    class_addattr(c, attr_offset_new("scratch", gensym("char"), 0, nullptr, nullptr,
                                     long(offsetof(FakeEditor, scratch))));
    class_addattr(c, attr_offset_new("visible", gensym("char"), 0, nullptr, nullptr,
                                     long(offsetof(FakeEditor, visible))));
    class_addattr(c, attr_offset_new("wind", gensym("object"), 0, nullptr, nullptr,
                                     long(offsetof(FakeEditor, wind))));
    zub::add_direct<&editor_settext>(c, "settext");
    zub::add_direct<&editor_gettext>(c, "gettext");
    class_register(gensym("nobox"), c);
    return c;
  }();
  (void)jed;
  object* d = dict("dictbox_editor");
  client_of(d, "c");
  send(d, "set a 1");
  send(d, "edit");
  auto* x = reinterpret_cast<t_dict*>(d);
  ASSERT_NE(x->editor, nullptr);
  auto* ed = reinterpret_cast<FakeEditor*>(x->editor);
  EXPECT_EQ(ed->title, S("Dictionary Editor"));
  EXPECT_EQ(ed->scratch, 1);
  EXPECT_EQ(g_editor_set, "{\n\t\"a\" : 1\n}\n");

  // The value 3 lets the window close and 4 keeps it open. Valid text is parsed into the box and
  // leaves the result at 3.
  int16_t result = 3;
  g_editor_text = R"({ "b" : 2 })";
  object_method(d, S("okclose"), nullptr, &result);
  EXPECT_EQ(result, 3);
  EXPECT_EQ(contents(d), R"({"b":2})");

  static int32_t button;
  button = 1;  // set on every run: the hook reads it after the test changed it
  HookGuard<decltype(AppServices::wind_advise_explain)> alert(
      app_services().wind_advise_explain,
      [](object*, const char*, const char*, const char*, const char*, const char*) -> int32_t {
        return button;
      });
  // Text that does not parse brings up the alert, whose answer comes from button. Answer 1 returns
  // to the editor with result 4; answer 2 drops the text, reports the error and keeps the old
  // contents.
  g_editor_text = "{ broken";
  object_method(d, S("okclose"), nullptr, &result);
  EXPECT_EQ(result, 4);  // the window stays open
  button = 2;
  console_.clear();
  // result still holds 4 from the previous call, so a 3 afterwards shows that the method writes
  // the value itself.
  object_method(d, S("okclose"), nullptr, &result);
  EXPECT_EQ(result, 3);
  EXPECT_EQ(rows(console_),
            (std::vector<std::string>{"err dict | unable to parse dictionary from the editor window"}));
  EXPECT_EQ(contents(d), R"({"b":2})");

  g_notified.clear();
  // Saved beforehand, because edclose clears x->editor and the test still has to free the window
  // object.
  object* editor = x->editor;
  object_method(d, S("edclose"));
  EXPECT_EQ(x->editor, nullptr);
  EXPECT_EQ(g_notified, (std::vector<std::string>{"c: editor_closed", "c: modified"}));
  object_free(editor);
  symbol* syntax = nullptr;
  object_method(d, S("getsyntax"), &syntax);
  EXPECT_EQ(syntax, S(".js"));
}

// The wrapper ----------------------------------------------------------------------------------

class DictWrap : public DictBox {
 protected:
  object* wrap(const char* name) {
    atom a;
    atom_setsym(&a, gensym(name));
    return keep(object_new_typed(S("nobox"), S("dictwrap"), 1, &a));
  }
  // Returns the method's error code, while the answer itself arrives in rv. The parsed atoms live
  // in a local vector, so they stay valid for the whole call.
  long call(object* w, const char* sel, const std::string& args, atom* rv) {
    std::vector<atom> a = parse(args);
    return object_method_typed(w, S(sel), long(a.size()), a.data(), rv);
  }
};

TEST_F(DictWrap, GetAnswersValuesAndCopies) {
  object* w = wrap("dictbox_wrap");
  object* box = dict("dictbox_wrap");
  atom rv;
  ASSERT_EQ(call(w, "parse", "l : 1 2 3 n : { k : 1 } s : x", &rv), 0);
  EXPECT_EQ(contents(box), R"({"l":[1,2,3],"n":{"k":1},"s":"x"})");  // shared with the box

  // A marker value: the failed get must return -1 and leave rv exactly as it was. Index 3 is one
  // past the end of the three values.
  atom_setsym(&rv, S("untouched"));
  EXPECT_EQ(dictwrap_get(reinterpret_cast<t_dict*>(w), nullptr, 1,
                         parse("l[3]").data(), &rv),
            -1);
  EXPECT_EQ(atom_getsym(&rv), S("untouched"));
  ASSERT_EQ(call(w, "get", "l[2]", &rv), 0);
  EXPECT_EQ(atom_getlong(&rv), 3);
  // Without an index, the whole array comes back as an atomarray object that the caller frees.
  ASSERT_EQ(call(w, "get", "l", &rv), 0);
  auto* arr = static_cast<atomarray*>(atom_getobj(&rv));
  EXPECT_EQ(atomarray_getsize(arr), 3);
  object_free(arr);

  // A nested dictionary comes back as a new dictwrap around a copy, so the set below changes k to
  // 99 there and the box still shows 1.
  ASSERT_EQ(call(w, "get", "n", &rv), 0);
  auto* nested = static_cast<object*>(atom_getobj(&rv));
  ASSERT_EQ(object_classname(nested), S("dictwrap"));
  keep(nested);
  atom ignored;
  call(nested, "set", "k 99", &ignored);
  EXPECT_EQ(contents(nested), R"({"k":99})");
  EXPECT_EQ(contents(box), R"({"l":[1,2,3],"n":{"k":1},"s":"x"})");  // the original is unchanged
  EXPECT_EQ(call(w, "get", "", &rv), -1);
}

TEST_F(DictWrap, KeysNamesContainsTypesAndText) {
  object* w = wrap("dictbox_wrap2");
  atom rv;
  call(w, "parse", "b : 1 a : 2", &rv);
  // The keys were added as b, then a. With the argument 1 they come back sorted, so a is first.
  ASSERT_EQ(call(w, "getkeys", "1", &rv), 0);
  auto* keys = static_cast<atomarray*>(atom_getobj(&rv));
  atom first;
  atomarray_getindex(keys, 0, &first);
  EXPECT_EQ(atom_getsym(&first), S("a"));
  object_free(keys);

  ASSERT_EQ(call(w, "getnames", "", &rv), 0);
  auto* names = static_cast<atomarray*>(atom_getobj(&rv));
  long n = 0;
  atom* av = nullptr;
  atomarray_getatoms(names, &n, &av);
  bool found = false;
  for (long i = 0; i < n; ++i) {
    // Generated names are left out of the answer. The loop looks for this test's name instead of
    // comparing the whole list, since other named dictionaries may be registered too.
    EXPECT_FALSE(zub::dictobj_is_unique_name(atom_getsym(&av[i])));
    found = found || atom_getsym(&av[i]) == S("dictbox_wrap2");
  }
  EXPECT_TRUE(found);
  object_free(names);

  console_.clear();
  ASSERT_EQ(call(w, "contains", "no::such::path", &rv), 0);
  EXPECT_EQ(atom_getlong(&rv), 0);
  EXPECT_TRUE(console_.rows().empty());
  // The path does not exist, yet the call succeeds and answers with a number instead of a type
  // name, so a caller has to look at the type of rv.
  ASSERT_EQ(call(w, "gettype", "zz::top", &rv), 0);
  EXPECT_EQ(rv.type, ATYPE_LONG);

  ASSERT_EQ(call(w, "stringify", "", &rv), 0);
  object* text = static_cast<object*>(atom_getobj(&rv));
  EXPECT_STREQ(string_getptr(reinterpret_cast<_string*>(text)), "{\n\t\"b\" : 1,\n\t\"a\" : 2\n}\n");
  call(w, "set", "c 3", &rv);
  ASSERT_EQ(call(w, "stringify", "", &rv), 0);
  // The wrapper reuses one string object, so text kept from an earlier stringify changes with the
  // next call. It is not freed here, unlike the arrays above.
  EXPECT_EQ(atom_getobj(&rv), text);  // the same object, with the newer text
  EXPECT_NE(std::strstr(string_getptr(reinterpret_cast<_string*>(text)), "\"c\" : 3"), nullptr);
}

// Safe sending ---------------------------------------------------------------------------------

TEST_F(DictBox, SafeSendingNamesDictionariesAndKeepsRetainsBalanced) {
  object* owner = keep(sink("owner"));
  outlet* o = c_outlet_new(owner, nullptr);
  object* s = keep(sink("s"));
  outlet_add(o, s);
  dictionary* unnamed = dictionary_new();
  atom a;
  atom_setobj(&a, unnamed);
  // Sending an unnamed dictionary gives it a generated name first, because the receiver gets the
  // word "dictionary" and a name in place of the object.
  dictobj_outlet_atoms(o, 1, &a);
  symbol* name = dictobj_namefromptr(unnamed);
  ASSERT_NE(name, nullptr);
  EXPECT_TRUE(zub::dictobj_is_unique_name(name));
  EXPECT_EQ(heard(), (std::vector<std::string>{std::string("s: dictionary ") + name->name}));

  dictionary* named = dictionary_new();
  symbol* n2 = S("dictbox_safe");
  dictobj_register(named, &n2);
  // Taken after registration, so the comparison below measures the effect of sending alone.
  const int32_t before = retain_of(named);
  atom list[3];
  atom_setobj(&list[0], named);
  atom_setlong(&list[1], 1);
  atom_setobj(&list[2], unnamed);
  // In a longer list the dictionaries stay object atoms. Many sends make an imbalance plain: one
  // reference too many per send would raise the count by 1000.
  for (int i = 0; i < 1000; ++i) dictobj_outlet_atoms(o, 3, list);
  EXPECT_EQ(retain_of(named), before);
  EXPECT_EQ(heard().back(), std::string("s: obj:dictionary:dictbox_safe 1 obj:dictionary:") +
                                name->name);
  dictobj_release(named);
  object_free(unnamed);
}

}  // namespace
}  // namespace zub::test
