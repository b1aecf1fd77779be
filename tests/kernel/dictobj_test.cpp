/*
 * Checks how dictionaries are read from text, JSON and atoms, written back as JSON and atoms,
 * found by registered name, walked by key path, compared with a template, and replaced by plain
 * symbols inside atoms. Most content checks go through compact(), which prints a dictionary with
 * the JSON writer and drops the layout, so an expected value fits in one short literal. The syntax
 * tests add from_syntax(), which parses, prints and frees in one step. A dictionary that a test
 * parses or makes is freed with object_free, while a registered one has holders and is given back
 * with dictobj_release, once for each holder.
 */
#include "kernel/containers/dictobj.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "kernel/containers/compression.h"
#include "kernel/containers/dictionary.h"
#include "kernel/containers/jsonwriter.h"
#include "kernel/runtime/string.h"
#include "kernel/runtime/atom.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/registry.h"
#include "kernel/runtime/symbol.h"
#include "kernel/system/sysmem.h"
#include "tests/support/atoms.h"
#include "tests/support/recording_console.h"
#include "tests/support/stdout_capture.h"

namespace {

using zub::test::along;
using zub::test::afloat;
using zub::test::asym;
using zub::test::aobj;
using zub::test::describe;
using zub::test::RecordingConsole;
using zub::test::S;

// The dictionary as compact JSON: the writer's text without the white space between tokens.
std::string compact(dictionary* d) {
  // Text that is no JSON, so that a table row can expect "no dictionary" and still tell it from an
  // empty one, which prints as {}.
  if (!d) return "<none>";
  jsonwriter* w = jsonwriter_new();
  jsonwriter_writedictionary(w, d);
  char** h = nullptr;
  jsonwriter_getoutput(w, &h);
  std::string out;
  // White space is dropped outside quoted strings only. Inside them each character is kept, so
  // "hello world" stays two words while [ 1, 2 ] becomes [1,2].
  bool in_string = false;
  for (const char* p = *h; *p; ++p) {
    if (in_string) {
      out += *p;
      // An escape is copied as a pair. Otherwise the quote in \" would look like the end of the
      // string, and the text after it would lose its blanks.
      if (*p == '\\' && p[1]) out += *++p;
      else if (*p == '"') in_string = false;
    } else if (*p == '"') {
      in_string = true;
      out += *p;
    } else if (*p != ' ' && *p != '\t' && *p != '\n') {
      out += *p;
    }
  }
  object_free(w);
  return out;
}

// Parses with the third argument 0, which selects the key : value syntax; the tests that pass JSON
// give 1. A nonzero result becomes "<error>", so failures can stand in the same tables as values.
std::string from_syntax(const std::string& text) {
  dictionary* d = nullptr;
  char err[DICTOBJ_ERRSTR_SIZE] = "";
  if (dictobj_dictionaryfromstring(&d, text.c_str(), 0, err) != 0) return "<error>";
  std::string s = compact(d);
  object_free(d);
  return s;
}

// A word followed by a colon is a key, and the words up to the next key are its values: none gives
// "*", one stands alone, several make an array. Thus "a : b : 2" gives a the "*" and b the 2. Only
// plain decimal numbers become numbers: 1e3, 01 and 1.2.3 stay text. A closing brace that matches
// nothing is skipped, and text without a key is an error.
TEST(DictSyntax, TextToDictionary) {
  struct Case {
    std::string text;
    std::string json;
  };
  const Case cases[] = {
      {"a : 1 b : x", R"({"a":1,"b":"x"})"},
      {"a :", R"({"a":"*"})"},
      {"a : b : 2", R"({"a":"*","b":2})"},
      {"a : 1 2", R"({"a":[1,2]})"},
      {"a : 1 2.5 x", R"({"a":[1,2.5,"x"]})"},
      {"a : { b : 2 }", R"({"a":{"b":2}})"},
      {"a : { b : { c : 3 } d : 1 2 } e : 5", R"({"a":{"b":{"c":3},"d":[1,2]},"e":5})"},
      {"a : { }", R"({"a":{}})"},
      {"a : \"hello world\"", R"({"a":"hello world"})"},
      {"a : \"x : { y }\"", R"({"a":"x : { y }"})"},
      {"a : { b : \"c : d\" }", R"({"a":{"b":"c : d"}})"},  // quoted words stay whole inside
      {"a : \"\"", R"({"a":""})"},
      {"a : \"12\"", R"({"a":"12"})"},  // quoted: text
      {"a : -", R"({"a":"-"})"},
      {"a : -5", R"({"a":-5})"},
      {"a : 2.5", R"({"a":2.5})"},
      {"a : 1e3", R"({"a":"1e3"})"},
      {"a : 1.2.3", R"({"a":"1.2.3"})"},
      {"a : .", R"({"a":"."})"},
      {"a : -.", R"({"a":"-."})"},
      {"a : 1.2x", R"({"a":"1.2x"})"},
      {"a : 01", R"({"a":"01"})"},
      {"a : 1 1.2x", R"({"a":[1,"1.2x"]})"},
      {"a : x\\y", R"({"a":"x\\y"})"},
      {"a : x\"y", R"({"a":["x","y"]})"},
      {"a : tab\there", R"({"a":"tab\there"})"},
      {"a : 1 } b : 2", R"({"a":1,"b":2})"},
      {"no keys at all", "<error>"},
      {"", "<error>"},
  };
  // The source text is printed on failure, since the rows have no names.
  for (const Case& c : cases) EXPECT_EQ(from_syntax(c.text), c.json) << c.text;
}

// The JSON comes back in a block that the caller frees with sysmem_freeptr. The length handed out
// counts the bytes before the closing NUL.
TEST(DictSyntax, JsonTextLayoutAndEscapes) {
  long n = 0;
  char* json = nullptr;
  ASSERT_EQ(dictobj_jsonfromstring(&n, &json, "a : 1 b : x c : 1 2"), 0);
  // Spacing is part of what is checked here, unlike in the tests that use compact(): one key to a
  // line, a tab before each array element, and a newline after the last brace.
  EXPECT_STREQ(json, "{\n\t\"a\" : 1,\n\t\"b\" : \"x\",\n\t\"c\" : [ \t1, \t2 ]\n}\n");
  EXPECT_EQ(n, long(std::strlen(json)));
  sysmem_freeptr(json);
  // A byte 0xA0 that is no part of a UTF-8 character, and control bytes, are escaped.
  ASSERT_EQ(dictobj_jsonfromstring(&n, &json, "k : a\xA0z\x01"), 0);
  EXPECT_STREQ(json, "{\n\t\"k\" : \"a\\u00a0z\\u0001\"\n}\n");
  sysmem_freeptr(json);
  // The same byte 0xA0 as the second byte of the UTF-8 pair C2 A0 belongs to a whole character, so
  // it passes through without an escape.
  EXPECT_EQ(from_syntax("k : \xC2\xA0"), "{\"k\":\"\xC2\xA0\"}");
}

// The 2000 braces are balanced and each level has its key, so the text is well formed and it is
// the depth that gets it refused. Comparing inside EXPECT_TRUE keeps a failure from printing the
// whole nested result.
TEST(DictSyntax, TooDeepFailsCleanly) {
  std::string text;
  for (int i = 0; i < 2000; ++i) text += "a : { ";
  text += "b : 1";
  for (int i = 0; i < 2000; ++i) text += " }";
  EXPECT_TRUE(from_syntax(text) == "<error>");
}

// The first argument is both input and output: a dictionary it already points to is given up when
// parsing fails, so a caller must not keep another pointer to it. A null first argument is
// answered with -2 before that.
TEST(DictText, FromStringReportsErrors) {
  dictionary* d = dictionary_new();
  EXPECT_EQ(dictobj_dictionaryfromstring(nullptr, "{}", 1, nullptr), -2);
  char err[DICTOBJ_ERRSTR_SIZE] = "";
  EXPECT_NE(dictobj_dictionaryfromstring(&d, "{ \"a\" : }", 1, err), 0);
  EXPECT_EQ(d, nullptr);  // the dictionary that was there is freed
  EXPECT_NE(std::string(err).find("line=1"), std::string::npos) << err;
  // This is valid JSON, but the outermost value is an array, so the call fails although parsing
  // does not.
  EXPECT_EQ(dictobj_dictionaryfromstring(&d, "[1, 2]", 1, err), -1);  // no dictionary
  // With no error buffer the message goes to standard output, so the capture has to be in place
  // before the call.
  zub::test::StdoutCapture out;
  EXPECT_NE(dictobj_dictionaryfromstring(&d, "{", 1, nullptr), 0);
  EXPECT_NE(out.finish().find("json parsing failed to produce dictionary"), std::string::npos);
}

// A dictionary is flattened to atoms and built again from them. Braces and colons become symbols
// of their own, and "two words" becomes one symbol with a blank in it, which is why the rebuilt
// dictionary still sees it as a single value.
TEST(DictText, AtomsBothWays) {
  dictionary* d = nullptr;
  ASSERT_EQ(from_syntax("a : 1 b : { c : x d : 1.5 2 } e : \"two words\""),
            R"({"a":1,"b":{"c":"x","d":[1.5,2]},"e":"two words"})");
  dictobj_dictionaryfromstring(&d, "a : 1 b : { c : x d : 1.5 2 } e : \"two words\"", 0, nullptr);
  ASSERT_NE(d, nullptr);
  // A count of 0 with a null pointer asks the function to allocate the block; the test frees it
  // with sysmem_freeptr.
  long ac = 0;
  atom* av = nullptr;
  ASSERT_EQ(dictobj_dictionarytoatoms(d, &ac, &av), 0);
  std::vector<std::string> words;
  for (long i = 0; i < ac; ++i) words.push_back(describe(av[i]));
  EXPECT_EQ(words, (std::vector<std::string>{"s:a", "s::", "i:1", "s:b", "s::", "s:{", "s:c",
                                              "s::", "s:x", "s:d", "s::", "f:1.5", "i:2", "s:}",
                                              "s:e", "s::", "s:two words"}));
  dictionary* back = nullptr;
  ASSERT_EQ(dictobj_dictionaryfromatoms(&back, ac, av), 0);
  EXPECT_EQ(compact(back), compact(d));
  // The caller's block is reused and grown.
  long small = 1;
  // There is room for one atom where 17 are needed, so the call has to replace the block. It does
  // so through &block, and a pointer saved before the call could be stale afterwards.
  atom* block = static_cast<atom*>(sysmem_newptr(sizeof(atom)));
  ASSERT_EQ(dictobj_dictionarytoatoms(d, &small, &block), 0);
  EXPECT_EQ(small, ac);
  sysmem_freeptr(block);
  sysmem_freeptr(av);
  object_free(back);
  dictionary* empty = dictionary_new();
  // An empty dictionary gives no atoms, and that is reported as -1 and not as success with a count
  // of 0.
  ac = 0;
  av = nullptr;
  EXPECT_EQ(dictobj_dictionarytoatoms(empty, &ac, &av), -1);
  object_free(empty);
  object_free(d);
}

// One entry point takes several forms: compressed text, JSON or syntax in a single symbol, syntax
// spread over several atoms, and a string object.
TEST(DictText, ExtendedReadsCompressedJsonAndSyntax) {
  const std::string json = "{ \"k\" : [ 1, 2 ], \"s\" : \"t\" }";
  char** h = sysmem_newhandle(0);
  ASSERT_EQ(compression_compressjson_headless(json.data(), long(json.size()), h), 0);
  struct Case {
    std::vector<atom> atoms;
    std::string expected;
  };
  _string* text = string_new("a : 5");
  const Case cases[] = {
      {{asym(*h)}, R"({"k":[1,2],"s":"t"})"},
      {{asym(json.c_str())}, R"({"k":[1,2],"s":"t"})"},
      {{asym("a"), asym(":"), along(1), asym("b"), asym(":"), afloat(2.5)}, R"({"a":1,"b":2.5})"},
      {{asym("a : 1 b : 2")}, R"({"a":1,"b":2})"},
      {{aobj(text)}, R"({"a":5})"},
      {{asym("1 : x")}, R"({"1":"x"})"},  // a digit first that is no compressed text
      {{asym("nothing here")}, "<none>"},
  };
  for (const Case& c : cases) {
    dictionary* d = nullptr;
    // The result is 0 even for "nothing here", where no dictionary is made. A caller therefore has
    // to look at the pointer as well as the result.
    EXPECT_EQ(dictobj_dictionaryfromatoms_extended(&d, nullptr, long(c.atoms.size()),
                                                   const_cast<atom*>(c.atoms.data())),
              0);
    EXPECT_EQ(compact(d), c.expected) << describe(c.atoms[0]);
    if (d) object_free(d);
  }
  dictionary* d = nullptr;
  // A lone number can be none of the accepted forms and gives -1, as does an empty list of atoms.
  atom number = along(3);
  EXPECT_EQ(dictobj_dictionaryfromatoms_extended(&d, nullptr, 1, &number), -1);
  EXPECT_EQ(dictobj_dictionaryfromatoms_extended(&d, nullptr, 0, nullptr), -1);
  object_free(text);
  sysmem_freehandle(h);
}

// Registering makes the first holder and each retaining lookup adds one. The dictionary is freed
// when the last holder releases it.
TEST(DictRegistry, NamesRetainsAndCopies) {
  dictionary* d = dictionary_new();
  dictionary_appendlong(d, S("n"), 1);
  // An empty name asks for a generated one, which is written back through the pointer.
  symbol* name = S("");
  ASSERT_EQ(dictobj_register(d, &name), d);
  EXPECT_TRUE(zub::dictobj_is_unique_name(name)) << name->name;
  EXPECT_EQ(dictobj_namefromptr(d), name);
  EXPECT_EQ(dictobj_findregistered_retain(name), d);
  // The clone is unregistered and belongs to the caller, so it ends with object_free and not with
  // a release.
  dictionary* copy = dictobj_findregistered_clone(name);
  ASSERT_NE(copy, nullptr);
  EXPECT_NE(copy, d);
  EXPECT_EQ(dictobj_namefromptr(copy), nullptr);
  EXPECT_EQ(compact(copy), "{\"n\":1}");
  object_free(copy);
  // Two holders: the first release keeps it, the second ends it.
  dictobj_release(d);
  // This lookup adds no holder, so it can test for presence between the two releases.
  EXPECT_EQ(object_findregistered(S("dictionary"), name), d);
  dictobj_release(d);
  EXPECT_EQ(object_findregistered(S("dictionary"), name), nullptr);
  EXPECT_EQ(dictobj_findregistered_retain(name), nullptr);
  EXPECT_EQ(dictobj_findregistered_clone(name), nullptr);

  // A name already held: the newcomer is freed and the holder answered.
  dictionary* a = dictionary_new();
  dictionary* b = dictionary_new();
  symbol* shared = S("dictobj_test_shared");
  ASSERT_EQ(dictobj_register(a, &shared), a);
  // The answer counts as a second holder of a, hence the two releases below. After this call b
  // points to freed memory.
  EXPECT_EQ(dictobj_register(b, &shared), a);
  dictobj_release(a);
  dictobj_release(a);
  EXPECT_EQ(object_findregistered(S("dictionary"), shared), nullptr);
}

// A path is split at "::". The parser hands back the innermost dictionary, the last part as key,
// and the number in brackets after it, or -1. The fourth argument says whether missing
// dictionaries on the way are made.
TEST(DictKeyPath, ResolvesCreatesAndReportsOnce) {
  RecordingConsole console;
  dictionary* d = nullptr;
  ASSERT_EQ(dictobj_dictionaryfromstring(&d, R"({"a":{"b":{"c":1}},"l":[{"x":1},{"y":2}]})", 1,
                                         nullptr),
            0);
  dictionary* target = nullptr;
  symbol* key = nullptr;
  long index = -1;
  atom k = asym("a::b::c");
  ASSERT_EQ(dictobj_key_parse(nullptr, d, &k, 0, &target, &key, &index), 0);
  EXPECT_EQ(key, S("c"));
  EXPECT_EQ(index, -1);
  // The target is {"c":1} and not the outer dictionary, which has two entries.
  EXPECT_EQ(dictionary_getentrycount(target), 1);

  // An index in the middle of a path picks an array element: l[1] is {"y":2}, and y is then looked
  // up there.
  k = asym("l[1]::y");
  ASSERT_EQ(dictobj_key_parse(nullptr, d, &k, 0, &target, &key, &index), 0);
  long v = 0;
  EXPECT_EQ(dictionary_getlong(target, key, &v), 0);
  EXPECT_EQ(v, 2);

  struct Index {
    const char* key;
    const char* last;
    long index;
  };
  // Digits in brackets are read as decimal even with a leading zero, so 010 is 10 and not 8.
  // Brackets holding anything else, or nothing, stay part of the key.
  for (const Index& c : {Index{"x[010]", "x", 10}, Index{"x[08]", "x", 8},
                         Index{"x[0x1]", "x[0x1]", -1}, Index{"x[]", "x[]", -1}}) {
    // Clears the answer of the row before, which would otherwise remain if the parser left the
    // index alone.
    index = -1;
    k = asym(c.key);
    ASSERT_EQ(dictobj_key_parse(nullptr, d, &k, 0, &target, &key, &index), 0);
    EXPECT_EQ(key, S(c.last)) << c.key;
    EXPECT_EQ(index, c.index) << c.key;
  }
  // An integer key is looked up by its decimal text; a float is refused. The index pointer may be
  // null.
  k = along(42);
  ASSERT_EQ(dictobj_key_parse(nullptr, d, &k, 0, &target, &key, nullptr), 0);
  EXPECT_EQ(key, S("42"));
  k = afloat(1.5);
  EXPECT_EQ(dictobj_key_parse(nullptr, d, &k, 0, &target, &key, nullptr), -1);

  // Two levels are missing, yet a single message is expected, naming the first one.
  console.clear();
  k = asym("missing::deeper::z");
  EXPECT_EQ(dictobj_key_parse(nullptr, d, &k, 0, &target, &key, nullptr), -1);
  EXPECT_EQ(console.texts(),
            (std::vector<std::string>{"no dictionary named missing, cannot access values"}));
  // Creating makes "missing" and "deeper" but not z: the last part is just handed back as the key.
  ASSERT_EQ(dictobj_key_parse(nullptr, d, &k, 1, &target, &key, nullptr), 0);
  EXPECT_EQ(key, S("z"));
  EXPECT_EQ(compact(d).find("\"missing\":{\"deeper\":{}}") != std::string::npos, true)
      << compact(d);

  console.clear();
  // Silencing drops the message and leaves the error result as it is. The earlier setting is put
  // back right after the call, so that later tests report again.
  const bool was = zub::dictobj_silence(true);
  k = asym("nope::z");
  EXPECT_EQ(dictobj_key_parse(nullptr, d, &k, 0, &target, &key, nullptr), -1);
  zub::dictobj_silence(was);
  EXPECT_TRUE(console.rows().empty());
  object_free(d);
}

// Each template key must exist in the candidate with the same type and value. Further keys, and
// further values after those of a template array, are allowed, and "*" accepts anything.
TEST(DictValidate, ComparesByTheFieldOfEachType) {
  auto dict = [](const char* json) {
    dictionary* d = nullptr;
    dictobj_dictionaryfromstring(&d, json, 1, nullptr);
    return d;
  };
  struct Case {
    const char* templ;
    const char* candidate;
    long expected;
  };
  const Case cases[] = {
      {R"({"a":1,"b":"x"})", R"({"b":"x","a":1,"c":3})", 1},
      {R"({"a":"*"})", R"({"a":[1,2]})", 1},
      {R"({"a":1})", R"({"a":1.0})", 0},  // an int is no float
      {R"({"a":2.5})", R"({"a":2.5})", 1},
      {R"({"a":2.5})", R"({"a":2.25})", 0},
      {R"({"a":[1,2]})", R"({"a":[1]})", 0},  // fewer values than the template
      {R"({"a":[1,2]})", R"({"a":[1,2,3]})", 1},
      {R"({"a":null})", R"({"a":null})", 1},
      {R"({"a":1})", R"({"b":1})", 0},
      {R"({})", R"({"b":1})", 1},
  };
  for (const Case& c : cases) {
    dictionary* t = dict(c.templ);
    dictionary* d = dict(c.candidate);
    EXPECT_EQ(dictobj_validate(t, d), c.expected) << c.templ << " / " << c.candidate;
    object_free(t);
    object_free(d);
  }
  EXPECT_EQ(dictobj_validate(nullptr, nullptr), 0);
}

// The atom is rewritten in place, and 1 tells that it was. A registered dictionary becomes a
// symbol that carries its name; another object becomes its class name in angle brackets. The
// object itself is not freed.
TEST(DictSafety, ObjectsBecomeSymbols) {
  dictionary* unnamed = dictionary_new();
  dictionary* named = dictionary_new();
  symbol* name = S("dictobj_test_named");
  dictobj_register(named, &name);
  _string* s = string_new("x");
  struct Case {
    void* obj;
    const char* expected;
  };
  for (const Case& c : {Case{unnamed, "s:<dictionary-object>"},
                        Case{named, "s:obj:dictionary:dictobj_test_named"},
                        Case{s, "s:<string-object>"}}) {
    atom a = aobj(c.obj);
    EXPECT_EQ(dictobj_atom_safety(&a), 1);
    EXPECT_EQ(describe(a), c.expected);
  }
  atom n = along(1);
  EXPECT_EQ(dictobj_atom_safety(&n), 0);
  EXPECT_EQ(dictobj_namefromptr(unnamed), nullptr);  // mode 0 registers nothing
  object_free(s);
  object_free(unnamed);
  dictobj_release(named);
}

}  // namespace
