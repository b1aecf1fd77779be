// Regular expressions: match lists and positions, texts as atoms, templates, empty matches,
// errors, long texts and the messages of the class.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kernel/containers/atomarray.h"
#include "kernel/runtime/string.h"
#include "kernel/runtime/atom.h"
#include "kernel/runtime/dispatch.h"
#include "kernel/runtime/inherit.h"
#include "kernel/runtime/object.h"
#include "kernel/containers/zubpcre.h"
#include "tests/support/atoms.h"
#include "tests/support/recording_console.h"

namespace {

using zub::test::describe;
using zub::test::RecordingConsole;
using zub::test::S;

// The match list as text: "s:ab [s:b] s:a".
std::string listed(atomarray* a) {
  long n = 0;
  atom* av = nullptr;
  atomarray_getatoms(a, &n, &av);
  std::string out;
  for (long i = 0; i < n; ++i) {
    if (!out.empty()) out += ' ';
    // An object is taken to be the captured array of the match before it and goes through this
    // function again, so "[s:b]" is one nested level. Use it only on lists whose texts fit in
    // symbols, since a longer text is an object too, but a string and no array.
    if (av[i].type == ATYPE_OBJECT) {
      out += "[" + listed(reinterpret_cast<atomarray*>(av[i].value.w_obj)) + "]";
    } else {
      out += describe(av[i]);
    }
  }
  return out;
}

// Owns its expression: the destructor frees x, so keep it as a local and do not copy it.
struct Regex {
  t_zubpcre* x;
  Regex(const char* pattern, const char* tmpl = nullptr) : x(zubpcre_new(pattern, tmpl)) {}
  ~Regex() { object_free(x); }
  // Runs it: the result, the match list as text and the replaced text.
  struct Run {
    long result;
    std::string matches;
    std::string replaced;
    std::string positions;
  };
  // Without replace, execute gets a null pointer in place of the string result, so only the match
  // list is asked for.
  Run run(const char* text, bool replace = false) {
    atomarray* m = nullptr;
    _string* r = nullptr;
    Run out{zubpcre_execute(x, text, &m, replace ? &r : nullptr), "", "", ""};
    // Both pointers start null, so whatever execute does not hand out leaves its field empty.
    if (m) out.matches = listed(m);
    if (r) out.replaced = string_getptr(r);
    // The positions stay with x and are not the caller's to free, unlike m and r. They are read
    // only after a result of 0, so other results show "".
    if (out.result == 0) out.positions = listed(x->positions);
    if (m) object_free(m);
    if (r) object_free(r);
    return out;
  }
};

TEST(ZubpcreTest, MatchListsAndPositions) {
  struct Case {
    const char* pattern;
    const char* text;
    long result;
    const char* matches;
    const char* positions;
  };
  // Positions are start and end byte offsets of each whole match, the end excluded; groups add
  // none. In "héllo wörld" the é takes two bytes, so the first match is 0 to 6 and the second 7 to
  // 13.
  const Case cases[] = {
      // The second match has no captured array: its group took no part.
      {"a(b)?", "ab a", 0, "s:ab [s:b] s:a", "i:0 i:2 i:3 i:4"},
      {"[0-9.]+", "x12y3.5z", 0, "i:12 f:3.5", "i:1 i:3 i:4 i:7"},
      {"[^ ]+", "héllo wörld", 0, "s:héllo s:wörld", "i:0 i:6 i:7 i:13"},
      {"b", "aaa", -1, "", ""},
      // Texts that do not read as one atom stay whole symbols.
      {"[^|]+", "two words|x;y|\"q\"", 0, "s:two words s:x;y s:q", "i:0 i:9 i:10 i:13 i:14 i:17"},
      // Empty matches: at most one per position, none at the very end.
      {"x*", "ab", 0, "s: s:", "i:0 i:0 i:1 i:1"},
      {"x*", "", -1, "", ""},
      {"", "é", 0, "s:", "i:0 i:0"},
      {"(?m)$", "a\r\nb", 0, "s:", "i:2 i:2"},
      {"(*CRLF)(?m)$", "a\r\nb\r\n", 0, "s: s:", "i:1 i:1 i:4 i:4"},
  };
  for (const Case& c : cases) {
    Regex re(c.pattern);
    Regex::Run r = re.run(c.text);
    EXPECT_EQ(r.result, c.result) << c.pattern;
    EXPECT_EQ(r.matches, c.matches) << c.pattern << " on " << c.text;
    EXPECT_EQ(r.positions, c.positions) << c.pattern << " on " << c.text;
  }
}

TEST(ZubpcreTest, TemplatesReplaceEachMatch) {
  struct Case {
    const char* pattern;
    const char* tmpl;
    const char* text;
    long result;
    const char* replaced;
  };
  // Text outside the matches is kept and %n gives group n. A group goes through its atom, so 2.5
  // comes back as 2.500000. "%%1" yields a literal "%1", while "%x" and a last "%" stay as they
  // are. %0 gives nothing, and 01 and 0x1 both read as 1, hence ";aa".
  const Case cases[] = {
      {"([0-9]+)", "[%1]", "x12y3", 0, "x[12]y[3]"},
      {"([0-9.]+)", "<%1>", "a2.5b", 0, "a<2.500000>b"},
      {"(a)(b)", "%2%1", "abab!", 0, "baba!"},
      {"(a)", "%%1 %x %", "a", 0, "%1 %x %"},
      {"(a)", "%0;%01%0x1", "a", 0, ";aa"},
      {"q", "Q", "aqbq", 0, "aQbQ"},
      {"(z)?(x)y", "<%1%2>", "xy", 0, "<x>"},
      {"(z)?y", "<%1>", "y", -1, ""},  // no group took part: no captured array
      {"z", "Z", "none", -1, ""},
  };
  for (const Case& c : cases) {
    Regex re(c.pattern, c.tmpl);
    Regex::Run r = re.run(c.text, true);
    EXPECT_EQ(r.result, c.result) << c.pattern << " " << c.tmpl;
    EXPECT_EQ(r.replaced, c.replaced) << c.pattern << " " << c.tmpl;
  }
}

TEST(ZubpcreTest, ReferencesPastTheGroupsFail) {
  RecordingConsole console;
  // One group, but the template asks for the second: the whole run fails. A group that exists but
  // took no part, like (z)? above, just adds nothing when another group did.
  Regex re("([0-9]+)", "%2");
  Regex::Run r = re.run("x12", true);
  EXPECT_EQ(r.result, -1);
  EXPECT_EQ(r.matches, "");  // a failed execute hands nothing out
  EXPECT_TRUE(console.has(1, "only 1 backreferences in result\n"));
}

TEST(ZubpcreTest, BadPatternsKeepThePreviousOne) {
  RecordingConsole console;
  Regex re("a+");
  EXPECT_EQ(zubpcre_set_regex(re.x, "(unclosed"), -1);
  ASSERT_EQ(console.rows().size(), 1u);
  // rfind from 0 answers 0 only when the text starts with the prefix; the rest of the message is
  // left open.
  EXPECT_EQ(console.rows()[0].text.rfind("PCRE compile error ", 0), 0u);
  EXPECT_EQ(re.run("baa").matches, "s:aa");
  // A null pattern still makes an object, but every run on it answers -1.
  Regex none(nullptr);
  EXPECT_EQ(none.run("abc").result, -1);
  // Invalid UTF-8 text: the check of the first run answers the library's error.
  EXPECT_LT(re.run("a\xff").result, -1);
}

TEST(ZubpcreTest, LongMatchesAndTextsStayWhole) {
  const std::string w(40000, 'w'), v(70000, 'v');
  const std::string text = "<" + w + "> <" + v + ">";
  Regex re("<(\\w+)>", "(%1)");
  atomarray* m = nullptr;
  _string* r = nullptr;
  // Called directly because the atoms themselves are examined, so this test frees m and r, after
  // its last read of them.
  ASSERT_EQ(zubpcre_execute(re.x, text.c_str(), &m, &r), 0);
  EXPECT_TRUE(string_getptr(r) == "(" + w + ") (" + v + ")");
  long n = 0;
  atom* av = nullptr;
  atomarray_getatoms(m, &n, &av);
  // Each of the two matches gives its text and then its captured array: texts at 0 and 2, arrays
  // at 1 and 3.
  ASSERT_EQ(n, 4);
  // Beyond what a symbol holds, texts are string objects.
  ASSERT_TRUE(atomisstring(&av[0]));
  EXPECT_TRUE(string_getptr(reinterpret_cast<_string*>(av[0].value.w_obj)) == "<" + w + ">");
  EXPECT_TRUE(atomisstring(&av[2]));
  atom g;
  atomarray_getindex(reinterpret_cast<atomarray*>(av[3].value.w_obj), 0, &g);
  ASSERT_TRUE(atomisstring(&g));
  EXPECT_TRUE(string_getptr(reinterpret_cast<_string*>(g.value.w_obj)) == v);
  // Up to that size they are symbols.
  const std::string most(32767, 'm');
  Regex all("m+");
  EXPECT_EQ(all.run(most.c_str()).matches, "s:" + most);
  object_free(m);
  object_free(r);
}

TEST(ZubpcreTest, TheParametersTypedValuePattern) {
  // The empty alternatives come last, so they are taken only when no number or unit fits. In "-6.5
  // DB" the groups become a float and a symbol, while the whole match does not read as one atom
  // and stays a symbol.
  Regex re("([-+]?[0-9]*\\.?[0-9]+|-INF|) *(ST|HZ|KHZ|DB|S|MS|%|L|R|)");
  EXPECT_EQ(re.run("-6.5 DB").matches, "s:-6.5 DB [f:-6.5 s:DB]");
  // The 19 characters end just before the closing bracket, so nothing after the second group is
  // compared.
  EXPECT_EQ(re.run("440HZ").matches.substr(0, 19), "s:440HZ [i:440 s:HZ");
}

TEST(ZubpcreTest, TheClassByNameAndMessage) {
  auto* x = static_cast<t_zubpcre*>(
      object_new(S("nobox"), S("zubpcre"), "(o+)", static_cast<const char*>(nullptr)));
  ASSERT_NE(x, nullptr);
  object_method(x, S("set_substitution_string"), "0");
  atomarray* m = nullptr;
  _string* out = nullptr;
  // The message's result comes back as a pointer, so it is cast to an integer to compare it with
  // execute's number.
  EXPECT_EQ(reinterpret_cast<intptr_t>(object_method(x, S("execute"), "foo boo", &m, &out)), 0);
  EXPECT_EQ(listed(m), "s:oo [s:oo] s:oo [s:oo]");
  EXPECT_STREQ(string_getptr(out), "f0 b0");
  object_free(m);
  object_free(out);
  // The new pattern takes effect on the live object: "foo", which matched before, has no z and now
  // answers -1.
  object_method(x, S("set_regex"), "z");
  EXPECT_EQ(reinterpret_cast<intptr_t>(object_method(x, S("execute"), "foo", &m, &out)), -1);
  object_free(x);
}

}  // namespace
