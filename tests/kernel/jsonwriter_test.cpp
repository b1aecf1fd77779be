/*
 * Checks the JSON text produced by the writer and by the dictionary file calls, mainly by
 * comparing it with exact strings or a fixture and by parsing it back. Small helpers build atoms,
 * arrays and dictionaries, pass them through a fresh writer and copy the text out before that
 * writer is freed. jsonwriter_describe turns a value tree into comparable text, while difference
 * walks two trees in step. Objects stored with put are freed along with their dictionary, so a
 * tree built that way is freed through its root. Console rows and standard output are captured by
 * objects that must exist before the calls they watch.
 */
#include "kernel/containers/jsonwriter.h"
#include "kernel/files/dictfiles.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "kernel/containers/atomarray.h"
#include "kernel/containers/dictionary.h"
#include "kernel/runtime/linklist.h"
#include "kernel/runtime/string.h"
#include "kernel/runtime/atom.h"
#include "kernel/runtime/callunit.h"
#include "kernel/runtime/class.h"
#include "kernel/runtime/dispatch.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/symbol.h"
#include "kernel/system/sysfile.h"
#include "kernel/system/sysmem.h"
#include "tests/support/atoms.h"
#include "tests/support/json_doc.h"
#include "tests/support/patcher_json.h"
#include "tests/support/recording_console.h"
#include "tests/support/stdout_capture.h"
#include "tests/support/temp_paths.h"

namespace {

using zub::test::numbered;

using zub::test::atyped;
using zub::test::ConsoleRow;
using zub::test::parse_json;
using zub::test::RecordingConsole;
using zub::test::StdoutCapture;
using zub::test::TempPaths;

// ---------------------------------------------------------------------------------------------
// Helpers

// Short names for the test tables.
using namespace zub::test::shorthand;
using zub::test::asym;
// The atom carries a new string object. Nothing here frees it, so it is normally handed straight
// to a dictionary or an owning array.
atom Str(const char* text) {
  return O(string_new(text));
}

// An array that owns the objects in it.
atomarray* Arr(std::vector<atom> atoms) {
  atomarray* a = atomarray_new(long(atoms.size()), atoms.data());
  // With this flag set, freeing the array frees its elements too, so nested arrays and
  // dictionaries built inside a test need no freeing of their own.
  atomarray_flags(a, ATOMARRAY_OWNS_OBJECTS);
  return a;
}

// The atom is taken by value so that its address can be passed on, even for a temporary. A failed
// ASSERT leaves just this helper: the calling test goes on with the entry absent.
void put(dictionary* d, const char* key, atom v) {
  ASSERT_EQ(dictionary_appendatom(d, gensym(key), &v), 0) << key;
}

// What a writer leaves in its output.
std::string output_of(jsonwriter* w) {
  // The handle still belongs to the writer, so the text is copied into a std::string here and the
  // callers may free the writer right after. The copy ends at the first NUL.
  char** h = nullptr;
  EXPECT_EQ(jsonwriter_getoutput(w, &h), 0);
  return h ? std::string(*h) : std::string();
}

std::string write_dictionary(dictionary* d) {
  jsonwriter* w = jsonwriter_new();
  // Zero is expected even when the dictionary holds separator or dollar atoms, for which
  // jsonwriter_writeatom on its own answers -1. That answer is not passed up through the
  // containers.
  EXPECT_EQ(jsonwriter_writedictionary(w, d), 0);
  std::string text = output_of(w);
  object_free(w);
  return text;
}

// The writer's answer is handed back rather than checked, because several kinds of atom are
// written properly and still answer -1. A caller that passes no result pointer checks the text
// alone.
std::string write_atom(const atom& a, zub_err* result = nullptr) {
  jsonwriter* w = jsonwriter_new();
  zub_err r = jsonwriter_writeatom(w, &a);
  if (result) *result = r;
  std::string text = output_of(w);
  object_free(w);
  return text;
}

// A value inside the array [ value ], read back.
atom read_value(const std::string& value_text, object** holder) {
  *holder = parse_json("[ " + value_text + " ]");
  // If the parse fails, the caller gets an ATYPE_NOTHING atom and a null holder. Otherwise an
  // object inside the returned atom belongs to the holder array, so the holder must stay alive
  // until the atom has been used, and the caller frees it afterwards.
  atom a{};
  a.type = ATYPE_NOTHING;
  if (*holder) atomarray_getindex(reinterpret_cast<atomarray*>(*holder), 0, &a);
  return a;
}

// A text that tells values apart the way the JSON form does: symbols and string objects are
// both text (they read back the same), floats are exact.
std::string jsonwriter_describe(const atom& a);

// The length in front keeps texts from running into the separators used around them: "plain" gives
// "s5:plain" and "a|b" gives "s3:a|b", which cannot be taken for two array elements. A null
// pointer counts as the empty text.
std::string describe_text(const char* s) {
  std::string t = s ? s : "";
  return numbered("s", long(t.size())).append(":").append(t);
}

// Containers are described by recursion, so the result covers the whole tree: {"a" : [ 1, "x" ]}
// becomes "{s1:a=[l:1|s1:x]}". A container that holds itself would never end here, so cyclic
// values must not be passed in.
std::string jsonwriter_describe(const atom& a) {
  char buf[64];
  switch (a.type) {
    case ATYPE_NOTHING:
      return "null";
    case ATYPE_LONG:
      return "l:" + std::to_string(a.value.w_long);
    case ATYPE_FLOAT:
      // %a prints the float in hexadecimal with no rounding, so two floats that differ in their
      // last bit get different texts, which a decimal form with few digits could hide.
      std::snprintf(buf, sizeof buf, "f:%a", double(a.value.w_float));
      return buf;
    case ATYPE_SYMBOL:
      return describe_text(a.value.w_sym ? a.value.w_sym->name : "");
    case ATYPE_SEMICOLON:
      return ";";
    case ATYPE_COMMA:
      return ",";
    case ATYPE_DOLLAR:
      return "$" + std::to_string(a.value.w_long);
    case ATYPE_DOLLSYM:
      // The dollar sign stays outside the length: the atom for $2x becomes "$s2:2x", distinct both
      // from the plain text "$2x", which is "s3:$2x", and from a numbered argument such as "$4".
      return "$" + describe_text(a.value.w_sym ? a.value.w_sym->name : "");
    case ATYPE_OBJECT: {
      object* o = a.value.w_obj;
      zubclass* c = object_class(o);
      if (c == zub::string_class())
        return describe_text(string_getptr(reinterpret_cast<_string*>(o)));
      if (c == zub::atomarray_class()) {
        long n = 0;
        atom* av = nullptr;
        atomarray_getatoms(reinterpret_cast<atomarray*>(o), &n, &av);
        std::string t = "[";
        for (long i = 0; i < n; ++i) t += (i ? "|" : "") + jsonwriter_describe(av[i]);
        return t + "]";
      }
      if (c == zub::dictionary_class()) {
        auto* d = reinterpret_cast<dictionary*>(o);
        long n = 0;
        symbol** keys = nullptr;
        // The keys come in the dictionary's own order, so two dictionaries with the same entries
        // in another order are described differently. A round trip therefore has to keep the order
        // as well as the values.
        dictionary_getkeys_ordered(d, &n, &keys);
        std::string t = "{";
        for (long i = 0; i < n; ++i) {
          atom v{};
          dictionary_getatom(d, keys[i], &v);
          t += (i ? "|" : "") + describe_text(keys[i]->name) + "=" + jsonwriter_describe(v);
        }
        // The key list was made for this call and must be given back with its count; keys may
        // still be null here, as it was set before the call.
        if (keys) dictionary_freekeys(d, n, keys);
        return t + "}";
      }
      // Objects of other classes are told apart by class name alone, so two different lists, for
      // example, would compare as equal.
      return std::string("o:") + object_classname(o)->name;
    }
    default:
      return "?" + std::to_string(a.type);
  }
}

std::string jsonwriter_describe(object* o) {
  return jsonwriter_describe(O(o));
}

// Where two trees differ ("" when they are equal), compared in place: large documents are not
// turned into text for it.
std::string difference(const atom& a, const atom& b, const std::string& path) {
  // Only a pair of objects is walked. A symbol against a string object skips this block and is
  // compared as text at the end, where the two are equal if their bytes are, since either can
  // stand for the same JSON string.
  if (a.type == ATYPE_OBJECT && b.type == ATYPE_OBJECT) {
    zubclass* ca = object_class(a.value.w_obj);
    zubclass* cb = object_class(b.value.w_obj);
    if (ca != cb) return path + ": classes differ";
    if (ca == zub::dictionary_class()) {
      auto* da = reinterpret_cast<dictionary*>(a.value.w_obj);
      auto* db = reinterpret_cast<dictionary*>(b.value.w_obj);
      long na = dictionary_getentrycount(da), nb = dictionary_getentrycount(db);
      if (na != nb) return path + ": entry counts differ";
      for (long i = 0; i < na; ++i) {
        symbol* ka = dictionary_getorderedkey(da, i);
        // Symbols are interned, so comparing the pointers compares the names. Both keys are taken
        // at the same position, which makes a change of order a difference too.
        if (ka != dictionary_getorderedkey(db, i))
          return path + ": keys differ at " + std::to_string(i);
        atom va{}, vb{};
        dictionary_getatom(da, ka, &va);
        dictionary_getatom(db, ka, &vb);
        // The path grows on the way down, so the first difference is reported with its place, such
        // as "doc::patcher::boxes[3]: ...". The search stops there and later differences are not
        // listed.
        std::string d = difference(va, vb, path + "::" + ka->name);
        if (!d.empty()) return d;
      }
      return "";
    }
    if (ca == zub::atomarray_class()) {
      long na = 0, nb = 0;
      atom *va = nullptr, *vb = nullptr;
      atomarray_getatoms(reinterpret_cast<atomarray*>(a.value.w_obj), &na, &va);
      atomarray_getatoms(reinterpret_cast<atomarray*>(b.value.w_obj), &nb, &vb);
      if (na != nb) return path + ": sizes differ";
      for (long i = 0; i < na; ++i) {
        std::string d = difference(va[i], vb[i], path + "[" + std::to_string(i) + "]");
        if (!d.empty()) return d;
      }
      return "";
    }
  }
  // Scalars, string objects and other classes end up here. Each is small enough to describe,
  // unlike the containers handled above.
  return jsonwriter_describe(a) == jsonwriter_describe(b) ? "" : path + ": " + jsonwriter_describe(a) + " vs " + jsonwriter_describe(b);
}

// The file is opened in binary mode so that its bytes arrive unchanged for the exact comparisons.
// A missing fixture is recorded as a failure and then yields an empty text, so the comparison in
// the caller fails as well.
std::string fixture(const char* name) {
  std::ifstream in(std::string(ZUB_SOURCE_DIR) + "/tests/kernel/data/" + name, std::ios::binary);
  EXPECT_TRUE(in.good()) << name;
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A dictionary holding every kind of value the writer knows, nested containers, empty ones and
// strings that need escapes.
dictionary* every_kind() {
  // The entries must keep this order, since the text is compared byte for byte with
  // jsonwriter_every_kind.json. Any entry added, moved or changed here needs the same change in
  // that fixture. The caller frees the returned dictionary.
  dictionary* d = dictionary_new();
  put(d, "nothing", atyped(ATYPE_NOTHING));
  put(d, "long", L(42));
  put(d, "lowest", L(INT32_MIN));
  put(d, "float", F(2.5));
  put(d, "whole", F(-3));
  put(d, "tenth", F(0.1));
  put(d, "symbol", asym("two words"));
  put(d, "empty symbol", asym(""));
  put(d, "dollar symbol", asym("$"));
  // The symbols ",", ";" and "$" stand next to the ATYPE_COMMA, ATYPE_SEMICOLON and dollar atoms
  // added further down. Both sorts are in the document so that the round trip shows they are not
  // mixed up.
  put(d, "comma symbol", asym(","));
  put(d, "semicolon symbol", asym(";"));
  put(d, "two semicolons", asym(";;"));
  put(d, "escapes", Str("say \"hi\"\tto\\me/you\nnext\rline\bback\fform"));
  // A hexadecimal escape in C++ takes in every hex digit that follows it, so the character after
  // each one matters: "[" ends \x1b here. A letter from a to f in its place would change the byte.
  put(d, "control", Str("\x01\x02\x1b[0m\x1f\x7f"));
  put(d, "unicode", Str("caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x8E\xB5 \xC2\xA0nbsp"));
  put(d, "key \"quoted\"\n", L(1));
  put(d, "semicolon", atyped(ATYPE_SEMICOLON));
  put(d, "comma", atyped(ATYPE_COMMA));
  put(d, "dollar", atyped(ATYPE_DOLLAR, 3));
  put(d, "dollar symbol atom", atyped(ATYPE_DOLLSYM, 0, gensym("1abc")));
  put(d, "empty dictionary", O(dictionary_new()));
  put(d, "empty array", O(Arr({})));
  dictionary* in_array = dictionary_new();
  put(in_array, "k", L(1));
  put(d, "array",
      O(Arr({L(1), F(2.5), Str("x"), atyped(ATYPE_NOTHING), O(Arr({})), O(in_array), asym(";")})));
  dictionary* deep = dictionary_new();
  put(deep, "deep", O(Arr({L(1), L(2)})));
  dictionary* nested = dictionary_new();
  put(nested, "inner", O(deep));
  put(nested, "after", L(7));
  put(d, "nested", O(nested));
  put(d, "last", asym("end"));
  return d;
}

// ---------------------------------------------------------------------------------------------
// Layout

TEST(JsonWriterLayout, SmallDocumentsAreLaidOutExactly) {
  struct Case {
    const char* what;
    std::vector<std::pair<const char*, atom>> entries;
    const char* text;
  };
  // The cases hold just a pointer to this dictionary. It is put into the document of the third
  // case and freed with it, so no other case may use it.
  dictionary* inner = dictionary_new();
  put(inner, "x", L(1));
  const Case cases[] = {
      {"empty", {}, "{\n\n}\n"},
      {"one long and an array",
       {{"a", L(1)}, {"b", O(Arr({L(1), L(2)}))}},
       "{\n\t\"a\" : 1,\n\t\"b\" : [ 1, 2 ]\n}\n"},
      {"nested dictionary, then another entry",
       {{"d", O(inner)}, {"e", L(2)}},
       "{\n\t\"d\" : \t{\n\t\t\"x\" : 1\n\t}\n,\n\t\"e\" : 2\n}\n"},
  };
  for (const Case& c : cases) {
    dictionary* d = dictionary_new();
    for (const auto& [k, v] : c.entries) put(d, k, v);
    EXPECT_EQ(write_dictionary(d), c.text) << c.what;
    object_free(d);
  }
}

// The closing of a nested dictionary is followed by an empty line when it is the last entry.
TEST(JsonWriterLayout, DictionariesInArraysAndLastEntries) {
  // A dictionary inside an array is indented by two tabs here, one more than the dictionary stored
  // directly under "tail". Its closing brace brings its own line break, so the comma after it
  // starts a new line, and after the last entry the break before the outer brace leaves an empty
  // line.
  dictionary* d = dictionary_new();
  dictionary* a = dictionary_new();
  dictionary* b = dictionary_new();
  put(a, "k", L(1));
  put(d, "list", O(Arr({O(a), O(dictionary_new()), L(5)})));
  put(d, "tail", O(b));
  EXPECT_EQ(write_dictionary(d),
            "{\n"
            "\t\"list\" : [ \t\t{\n\t\t\t\"k\" : 1\n\t\t}\n, \t\t{\n\n\t\t}\n, 5 ],\n"
            "\t\"tail\" : \t{\n\n\t}\n"
            "\n}\n");
  object_free(d);
}

// Every kind of value, escapes, empty and nested containers, byte for byte; the reader gets
// back the same values.
TEST(JsonWriterLayout, EveryKindOfValueMatchesTheFixture) {
  dictionary* d = every_kind();
  std::string text = write_dictionary(d);
  EXPECT_EQ(text, fixture("jsonwriter_every_kind.json"));

  object* back = parse_json(text);
  ASSERT_NE(back, nullptr) << text;
  // The description treats symbols and string objects alike, which is needed here: the original
  // holds some texts as symbols, and the reader may hand back either form.
  EXPECT_EQ(jsonwriter_describe(back), jsonwriter_describe(&d->ob));
  // Read again and written again: the same text.
  EXPECT_EQ(write_dictionary(reinterpret_cast<dictionary*>(back)), text);
  object_free(back);
  object_free(d);
}

// Indents stop at 511 tabs, however deep the dictionaries go.
TEST(JsonWriterLayout, IndentIsCappedAt511Tabs) {
  dictionary* top = dictionary_new();
  dictionary* d = top;
  // The loop adds 599 dictionaries below the top one, so the leaf lies in the 600th and would need
  // 600 tabs without the cap.
  for (int i = 1; i < 600; ++i) {
    dictionary* inner = dictionary_new();
    put(d, "d", O(inner));
    d = inner;
  }
  put(d, "leaf", L(1));
  std::string text = write_dictionary(top);
  std::string leaf_line = std::string(511, '\t') + "\"leaf\" : 1\n";
  // The line break in front of the searched text makes sure that the 511 tabs are the whole indent
  // of the leaf. The next check rules out a longer run of tabs anywhere else in the document.
  EXPECT_NE(text.find("\n" + leaf_line), std::string::npos);
  EXPECT_EQ(text.find(std::string(512, '\t')), std::string::npos);
  object_free(top);

  jsonwriter* w = jsonwriter_new();
  // Setting the depth by hand tests the cap in the indent function alone, without the nesting
  // code: a depth of 600 still yields 511 tabs.
  w->depth = 600;
  EXPECT_EQ(jsonwriter_writeindent(w), 0);
  EXPECT_EQ(output_of(w), std::string(511, '\t'));
  object_free(w);
}

// ---------------------------------------------------------------------------------------------
// Values

TEST(JsonWriterValues, FloatsUseFixedPointWithTrimmedZeros) {
  // The expected texts follow from six decimals with the trailing zeros cut. 0.1f prints as
  // 0.100000 and becomes 0.1; 1e-7f rounds to 0.000000 and becomes 0.0. Large values show all the
  // digits of the float actually stored, so 1e30f does not come out as a one followed by zeros.
  struct Case {
    float value;
    const char* text;
  } const cases[] = {
      {0.5f, "0.5"},
      {3.0f, "3.0"},
      {1e-7f, "0.0"},
      {1.25f, "1.25"},
      {0.1f, "0.1"},
      {-0.0f, "-0.0"},
      {100.0f, "100.0"},
      {-2.75f, "-2.75"},
      {1234567.0f, "1234567.0"},
      {0.000001f, "0.000001"},
      {1e30f, "1000000015047466219876688855040.0"},
      {std::numeric_limits<float>::max(), "340282346638528859811704183484516925440.0"},
  };
  RecordingConsole console;
  for (const auto& c : cases) {
    std::string text = write_atom(F(c.value));
    EXPECT_EQ(text, c.text) << c.value;
    // Read back as a float.
    object* holder = nullptr;
    // Whole values such as "3.0" keep a digit after the point so that the reader makes a float of
    // them; "3" would come back as a long and change the type.
    atom back = read_value(text, &holder);
    EXPECT_EQ(back.type, ATYPE_FLOAT) << text;
    object_free(holder);
  }
  EXPECT_TRUE(console.rows().empty());
}

// Floats of every magnitude, ties of the sixth decimal included, print as the C library's
// "%f" of the value as a double, cut down to one digit after the point.
TEST(JsonWriterValues, FloatsPrintAsTheCLibraryDoes) {
  auto expected = [](float f) {
    char buf[128];
    // The buffer is large enough for any finite float: the longest has a sign, 39 digits, a point
    // and six decimals, 47 characters in all.
    std::snprintf(buf, sizeof buf, "%f", double(f));
    std::string t = buf;
    while (t.size() > 2 && t.back() == '0' && t[t.size() - 2] != '.') t.pop_back();
    // The loop above has dropped zeros from the end but kept the one next to the point: 100.000000
    // becomes 100.0 and 2.500000 becomes 2.5.
    return t;
  };
  std::vector<float> values = {0.0000005f, 0.0000015f, 0.0000025f, -0.0000005f,    2.5e-7f,
                               0.1234565f, 8388608.5f, 1.5e13f,    9.0e12f,        -9.2e12f,
                               4.0e18f,    1e20f,      -1e-30f,    1.17549435e-38f};
  // Binary fractions whose sixth decimal ends in a 5 exactly.
  for (int k = 0; k < 64; ++k) values.push_back(float(k) / 64.0f + float(k % 7) * 1000.0f);
  uint32_t bits = 12345;
  for (int i = 0; i < 20000; ++i) {
    // Unsigned arithmetic wraps at 32 bits by definition, and the start value is fixed, so each
    // run tests the same sequence and a failure can be repeated.
    bits = bits * 1664525u + 1013904223u;
    float f;
    // The bits are copied rather than read through a cast pointer, which the aliasing rules
    // forbid. Using raw bit patterns spreads the values over all exponents, very small numbers
    // included.
    std::memcpy(&f, &bits, sizeof f);
    // Infinities and NaNs are left out because the writer replaces them with 0.0, while the C
    // library prints them as words.
    if (std::isfinite(f)) values.push_back(f);
    // The shift is at most 27, so the divisor fits an int. Dividing by a power of two gives
    // numbers with many binary places, where rounding at the sixth decimal matters.
    values.push_back(float(int32_t(bits)) / float(1 << (bits % 28)));
  }
  // ASSERT stops at the first wrong value; with more than twenty thousand values a general mistake
  // would otherwise flood the output.
  for (float f : values) ASSERT_EQ(write_atom(F(f)), expected(f)) << f;
}

TEST(JsonWriterValues, NonFiniteFloatsBecomeZeroWithAWarning) {
  const std::string warning =
      "detected out-of-range float value (inf or nan) when writing JSON file, replacing with 0";
  for (float f : {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                  -std::numeric_limits<float>::infinity()}) {
    // A new console for each value makes the check below mean exactly one warning per value, with
    // nothing carried over from the one before.
    RecordingConsole console;
    // The start value is one the test does not expect, so the 0 checked below must have been
    // stored by the call.
    zub_err r = -2;
    EXPECT_EQ(write_atom(F(f), &r), "0.0");
    EXPECT_EQ(r, 0);
    EXPECT_EQ(console.rows(), (std::vector<ConsoleRow>{{2, nullptr, warning}}));
  }
}

// What each value is written as, what writeatom answers, and what the reader makes of it.
TEST(JsonWriterValues, AtomsReadBackAsTheJsonFormSays) {
  // A list stands for an object that has no JSON form of its own. Its class name is written in its
  // place, and the answer is -1 because the value is lost.
  linklist* other = linklist_new();
  struct Case {
    atom value;
    const char* text;
    zub_err result;
    std::string back;  // described
  } const cases[] = {
      {atyped(ATYPE_NOTHING), "null", 0, "null"},
      {L(-17), "-17", 0, "l:-17"},
      {L(INT32_MAX), "2147483647", 0, "l:2147483647"},
      {asym("plain"), "\"plain\"", 0, "s5:plain"},
      {atyped(ATYPE_SYMBOL, 0, nullptr), "\"\"", 0, "s0:"},
      {asym(";"), "\"\\u003b\"", 0, "s1:;"},
      {asym(","), "\"\\u002c\"", 0, "s1:,"},
      {asym("$"), "\"\\u0024\"", 0, "s1:$"},
      {asym("$1"), "\"$1\"", 0, "$1"},  // a symbol that looks like an argument reads back as one
      {atyped(ATYPE_SEMICOLON), "\";\"", -1, ";"},
      {atyped(ATYPE_COMMA), "\",\"", -1, ","},
      {atyped(ATYPE_DOLLAR, 4), "\"$4\"", -1, "$4"},
      {atyped(ATYPE_DOLLSYM, 0, gensym("2x")), "\"$2x\"", -1, "$s2:2x"},
      {atyped(ATYPE_DOLLSYM, 0, nullptr), "\"\"", -1, "s0:"},
      {O(other), "\"linklist\"", -1, "s8:linklist"},
  };
  RecordingConsole console;
  for (const auto& c : cases) {
    zub_err r = 7;
    std::string text = write_atom(c.value, &r);
    EXPECT_EQ(text, c.text) << c.text;
    EXPECT_EQ(r, c.result) << c.text;
    object* holder = nullptr;
    atom back = read_value(text, &holder);
    EXPECT_EQ(jsonwriter_describe(back), c.back) << c.text;
    // The holder is freed after the description has been made, since the text or object in back
    // may belong to it.
    object_free(holder);
  }
  // Two semicolons cannot be taken for a separator, so they are written without an escape.
  EXPECT_EQ(write_atom(asym(";;")), "\";;\"");
  EXPECT_TRUE(console.rows().empty());
  object_free(other);
}

TEST(JsonWriterValues, UnsupportedTypesAreWrittenAsNull) {
  RecordingConsole console;
  // Starting from 0 shows that the -1 below was really stored. The value is still written as null,
  // which keeps a surrounding document readable.
  zub_err r = 0;
  EXPECT_EQ(write_atom(atyped(ATYPE_GIMME), &r), "null");
  EXPECT_EQ(r, -1);
  EXPECT_EQ(
      console.rows(),
      (std::vector<ConsoleRow>{{0, nullptr, "jsonwriter_writeatom: unsupported atom type: 8"}}));
}

// Every string reads back as the bytes it had, control bytes and non-ASCII text included.
TEST(JsonWriterValues, StringsAreEscapedSoThatTheyReadBack) {
  struct Case {
    const char* text;
    const char* written;
  } const cases[] = {
      {"tab\there \"quoted\"", "\"tab\\there \\\"quoted\\\"\""},
      {"back\\slash/slash", "\"back\\\\slash/slash\""},
      {"\b\f\n\r", "\"\\b\\f\\n\\r\""},
      {"\x01x\x1f\x0b\x7f", "\"\\u0001x\\u001f\\u000b\x7f\""},
      {"caf\xC3\xA9 \xE6\x97\xA5 \xF0\x9F\x8E\xB9",
       "\"caf\xC3\xA9 \xE6\x97\xA5 \xF0\x9F\x8E\xB9\""},
      // 0xA0 inside UTF-8 characters stays as it is: U+00A0, U+0920, U+100020.
      {"\xC2\xA0 \xE0\xA4\xA0 \xF4\x80\x80\xA0", "\"\xC2\xA0 \xE0\xA4\xA0 \xF4\x80\x80\xA0\""},
      {"", "\"\""},
  };
  for (const auto& c : cases) {
    std::string text = write_atom(Str(c.text));
    EXPECT_EQ(text, c.written) << c.text;
    object* holder = nullptr;
    atom back = read_value(text, &holder);
    EXPECT_EQ(jsonwriter_describe(back), describe_text(c.text)) << text;
    object_free(holder);
  }
}

// A string object reads back as a string, also when its text looks like a separator or a
// dollar argument (those get their first character escaped); other texts are left alone.
TEST(JsonWriterValues, StringObjectsThatLookSpecialStayStrings) {
  // In these cases the escape is used for a lone separator and for a dollar sign followed by a
  // single digit from 1 to 9. "$1 $2" has just its first dollar escaped, and "$12" and "$0" are
  // left alone, as they read back as plain strings anyway.
  struct Case {
    const char* text;
    const char* written;
  } const cases[] = {
      {";", "\"\\u003b\""},
      {",", "\"\\u002c\""},
      {"$1", "\"\\u00241\""},
      {"$9z", "\"\\u00249z\""},
      {"$1 $2", "\"\\u00241 $2\""},
      {"$12", "\"$12\""},
      {"$0", "\"$0\""},
      {"$", "\"$\""},
      {";;", "\";;\""},
      {"a;", "\"a;\""},
  };
  for (const auto& c : cases) {
    std::string text = write_atom(Str(c.text));
    EXPECT_EQ(text, c.written) << c.text;
    object* holder = nullptr;
    atom back = read_value(text, &holder);
    // This check is needed beside the description, which gives the same text for a symbol and for
    // a string object.
    EXPECT_TRUE(atomisstring(&back)) << text;
    EXPECT_EQ(jsonwriter_describe(back), describe_text(c.text)) << text;
    // Written again from what was read: the same text.
    EXPECT_EQ(write_atom(back), text);
    object_free(holder);
  }
}

// A byte 0xA0 of other text (Latin-1, say) would be white space to the reader, which would then
// refuse the document: it is written as the no-break space it stands for.
TEST(JsonWriterValues, StrayNoBreakSpaceByteStaysReadable) {
  // Neither 0xA0 follows a UTF-8 lead byte: the first comes after a letter and the second after
  // 0x80, which cannot start a character. The 0x80 itself is written unchanged.
  std::string text = write_atom(Str("a\xA0z \x80\xA0"));
  EXPECT_EQ(text, "\"a\\u00a0z \x80\\u00a0\"");
  object* holder = nullptr;
  atom back = read_value(text, &holder);
  // The value does not come back byte for byte: each stray 0xA0 returns as the two bytes C2 A0,
  // the UTF-8 form of U+00A0, so the text is two bytes longer than it was.
  EXPECT_EQ(jsonwriter_describe(back), describe_text("a\xC2\xA0z \x80\xC2\xA0"));
  object_free(holder);
}

// Long texts go through in pieces; the output grows as needed.
// Objects that a dictionary or an array holds without owning them are written exactly as owned
// ones, and stay their owner's.
TEST(JsonWriterValues, SharedObjectsAreWrittenLikeOwnedOnes) {
  _string* s = string_new("shared");
  dictionary* inner = dictionary_new();
  put(inner, "k", L(1));
  dictionary* d = dictionary_new();
  // The three ways of holding without owning are covered in turn: NOFREE for the string,
  // NOMESSAGES for the dictionary, and an array without the owning flag. The array itself is
  // stored with put and does belong to d.
  ASSERT_EQ(dictionary_appendobject_flags(d, gensym("s"), &s->ob, DICTIONARY_ENTRY_NOFREE), 0);
  ASSERT_EQ(dictionary_appendobject_flags(d, gensym("d"), &inner->ob, DICTIONARY_ENTRY_NOMESSAGES),
            0);
  atom held[2] = {O(s), O(inner)};
  atomarray* plain = atomarray_new(2, held);  // flags 0: the array owns neither
  put(d, "a", O(plain));
  EXPECT_EQ(write_dictionary(d),
            "{\n"
            "\t\"s\" : \"shared\",\n"
            "\t\"d\" : \t{\n\t\t\"k\" : 1\n\t}\n,\n"
            "\t\"a\" : [ \"shared\", \t\t{\n\t\t\t\"k\" : 1\n\t\t}\n ]"
            "\n}\n");
  // The outer dictionary goes first. The checks after it read the string and the inner dictionary,
  // which works because neither was freed with it; the test then has to free both itself.
  object_free(d);
  EXPECT_STREQ(string_getptr(s), "shared");
  EXPECT_EQ(dictionary_getentrycount(inner), 1);
  object_free(inner);
  object_free(s);
}

TEST(JsonWriterValues, LongStringsAndManyEntries) {
  std::string big;
  // Every 97th piece holds three bytes that need escapes. That makes 207 such pieces and 19793
  // plain ones, 158965 bytes in all, which grow to 160414 when written because each group of three
  // takes ten.
  for (int i = 0; i < 20000; ++i) big += (i % 97 == 0) ? "\"\n\x01" : "abcdefgh";
  dictionary* d = dictionary_new();
  put(d, "big", Str(big.c_str()));
  for (int i = 0; i < 2000; ++i) put(d, numbered("k", i).c_str(), L(i));
  std::string text = write_dictionary(d);
  object* back = parse_json(text);
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(jsonwriter_describe(back), jsonwriter_describe(&d->ob));
  object_free(back);
  object_free(d);
}

// ---------------------------------------------------------------------------------------------
// The writer object

TEST(JsonWriterObject, MessagesByNameAndTheOutputHandle) {
  // Other parts make writers by class name.
  void* w = object_new_imp(gensym("nobox"), gensym("jsonwriter"), nullptr, nullptr, nullptr,
                           nullptr, nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(w, nullptr);
  dictionary* d = dictionary_new();
  put(d, "a", L(1));
  // Methods called by name return a pointer, so a zub_err of 0 arrives as null and -1 as the
  // pointer with all bits set, as in the writeatom call below.
  EXPECT_EQ(object_method(w, gensym("writedictionary"), d), nullptr);  // 0
  char** h = nullptr;
  object_method(w, gensym("getoutput"), &h);
  ASSERT_NE(h, nullptr);
  EXPECT_STREQ(*h, "{\n\t\"a\" : 1\n}\n");
  // The handle holds the text and its NUL, nothing more.
  EXPECT_EQ(sysmem_handlesize(h), intptr_t(std::strlen(*h) + 1));

  // Writing goes on after getoutput; the handle grows again.
  atomarray* a = Arr({L(1), asym("x")});
  EXPECT_EQ(object_method(w, gensym("writeatomarray"), a), nullptr);
  atom semi = atyped(ATYPE_SEMICOLON);
  // The separator atom answers -1 although its text is added to the output, as the next comparison
  // shows.
  EXPECT_EQ(object_method(w, gensym("writeatom"), &semi), reinterpret_cast<void*>(intptr_t(-1)));
  object_method(w, gensym("getoutput"), &h);
  // Successive writes are joined with nothing between them, so the result is no longer a single
  // JSON document. A caller that wants one has to make one top-level write per writer.
  EXPECT_STREQ(*h, "{\n\t\"a\" : 1\n}\n[ 1, \"x\" ]\";\"");

  // Detached, the text outlives the writer.
  object_method(w, gensym("detachoutput"), 1L);
  object_free(w);
  EXPECT_STREQ(*h, "{\n\t\"a\" : 1\n}\n[ 1, \"x\" ]\";\"");
  // Once detached, the handle belongs to the caller, who must release it with sysmem_freehandle.
  sysmem_freehandle(h);
  object_free(a);
  object_free(d);
}

TEST(JsonWriterObject, NullArgumentsAreRefused) {
  jsonwriter* w = jsonwriter_new();
  EXPECT_EQ(jsonwriter_writedictionary(w, nullptr), -1);
  EXPECT_EQ(jsonwriter_writeatomarray(w, nullptr), -1);
  EXPECT_EQ(jsonwriter_writeatom(w, nullptr), -1);
  EXPECT_EQ(jsonwriter_write(w, nullptr), -1);
  EXPECT_EQ(jsonwriter_getoutput(w, nullptr), -1);
  EXPECT_EQ(jsonwriter_writedictionary(nullptr, nullptr), -1);
  EXPECT_EQ(jsonwriter_writestring(nullptr, "x"), -1);
  // A null string is the exception: it is written as an empty one and answers 0.
  EXPECT_EQ(jsonwriter_writestring(w, nullptr), 0);
  // The empty string is all the output holds, so the refused calls before it added nothing.
  EXPECT_EQ(output_of(w), "\"\"");
  object_free(w);
}

// When the output cannot grow, the write says so and the text keeps what it had.
TEST(JsonWriterObject, AnOutputThatCannotGrowFailsTheWrite) {
  jsonwriter* w = jsonwriter_new();
  ASSERT_EQ(jsonwriter_write(w, "[ 1 ]"), 0);
  char** h = nullptr;
  ASSERT_EQ(jsonwriter_getoutput(w, &h), 0);
  sysmem_lockhandle(h, 1);  // a locked handle cannot move, so it cannot grow
  dictionary* d = dictionary_new();
  put(d, "a", Str(std::string(100, 'x').c_str()));
  StdoutCapture log;  // the memory layer reports the refused resize on the system log
  // The failed call must not leave a part of the dictionary behind: the text checked below is
  // still the complete "[ 1 ]" from before.
  EXPECT_EQ(jsonwriter_writedictionary(w, d), -1);
  EXPECT_EQ(jsonwriter_write(w, "more"), -1);
  log.finish();
  // The handle fetched earlier can still be read because the locked block stayed where it was.
  EXPECT_STREQ(*h, "[ 1 ]");
  // The lock is taken off before the writer, which still owns the handle, is freed.
  sysmem_lockhandle(h, 0);
  object_free(d);
  object_free(w);
}

// A cycle of arrays (or absurd nesting) is cut at the nesting limit instead of running the
// stack out.
TEST(JsonWriterObject, CyclesAreCutAtTheNestingLimit) {
  // The array does not own its elements, so the reference to itself added below is not an
  // ownership of itself.
  atomarray* a = atomarray_new(0, nullptr);
  atom self = O(a);
  atomarray_appendatom(a, &self);
  RecordingConsole console;
  jsonwriter* w = jsonwriter_new();
  EXPECT_EQ(jsonwriter_writeatomarray(w, a), -1);
  std::string text = output_of(w);
  std::string expected;
  // At the limit, null is written in place of the next array and the brackets opened so far are
  // closed again, so the cut text is still valid JSON. With a limit of 3 it would be "[ [ [ null ]
  // ] ]".
  for (int i = 0; i < JSONWRITER_MAX_NESTING; ++i) expected += "[ ";
  expected += "null";
  for (int i = 0; i < JSONWRITER_MAX_NESTING; ++i) expected += " ]";
  EXPECT_EQ(text, expected);
  // One message is expected for the whole write, not one for each level that was left. The search
  // from position 0 below is a test for how the text starts.
  ASSERT_EQ(console.rows().size(), 1u);
  EXPECT_EQ(console.rows()[0].kind, 1);
  EXPECT_EQ(console.rows()[0].text.rfind("jsonwriter: ", 0), 0u);
  // The same writer writes a sound document afterwards.
  atomarray* fine = Arr({L(1)});
  // This would fail if the nesting count or the error from the cut write were still in force in
  // the writer.
  EXPECT_EQ(jsonwriter_writeatomarray(w, fine), 0);
  object_free(fine);
  object_free(w);
  // The array still holds itself, so it is emptied before it is freed.
  atomarray_clear(a);
  object_free(a);
}

TEST(JsonWriterObject, SerializedBlobsReadBack) {
  dictionary* d = every_kind();
  char** h = nullptr;
  // The call makes a new handle that the caller owns and frees with sysmem_freehandle. The text is
  // the same as the writer's, as the fixture shows.
  ASSERT_EQ(dictionary_serializeblob(d, &h), 0);
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(std::string(*h), fixture("jsonwriter_every_kind.json"));
  dictionary* back = dictionary_new();
  // The blob is read into a dictionary that already exists, unlike dictionary_read, which hands
  // out a new one.
  ASSERT_EQ(dictionary_deserializeblob(back, 0, *h), 0);
  EXPECT_EQ(jsonwriter_describe(&back->ob), jsonwriter_describe(&d->ob));
  sysmem_freehandle(h);
  object_free(back);
  object_free(d);

  atomarray* a = Arr({L(-4), F(0.5), asym("two words"), atyped(ATYPE_SEMICOLON)});
  ASSERT_EQ(atomarray_serializeblob(a, &h), 0);
  EXPECT_STREQ(*h, "[ -4, 0.5, \"two words\", \";\" ]");
  sysmem_freehandle(h);
  object_free(a);
}

// ---------------------------------------------------------------------------------------------
// Patcher documents

// A 5 MB patcher in the writer's own layout: written back byte for byte, and read again into
// the same tree.
TEST(JsonWriterDocuments, PatcherReadWriteReadIsStable) {
  const std::string text = zub::test::patcher_json_of_size(5 * 1000 * 1000, 7);
  object* first = parse_json(text);
  ASSERT_NE(first, nullptr);
  std::string written = write_dictionary(reinterpret_cast<dictionary*>(first));
  object* second = parse_json(written);
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(difference(O(first), O(second), "doc"), "");
  std::string again = write_dictionary(reinterpret_cast<dictionary*>(second));
  // The texts are compared inside EXPECT_TRUE so that a failure does not print megabytes; for the
  // comparison with the original text, the byte where they part is printed instead.
  EXPECT_TRUE(again == written);
  EXPECT_TRUE(written == text)
      << "first difference at byte "
      << std::mismatch(text.begin(), text.end(), written.begin(), written.end()).first -
             text.begin();
  object_free(second);
  object_free(first);
}

// ---------------------------------------------------------------------------------------------
// Dictionary files

TEST(DictionaryFiles, WrittenFilesReadBack) {
  TempPaths paths;
  RecordingConsole console;
  dictionary* d = every_kind();
  ASSERT_EQ(dictionary_write(d, "every.json", 0), 0);
  EXPECT_TRUE(paths.read("every.json") == fixture("jsonwriter_every_kind.json"));

  dictionary* back = nullptr;
  ASSERT_EQ(dictionary_read("every.json", 0, &back), 0);
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(jsonwriter_describe(&back->ob), jsonwriter_describe(&d->ob));
  object_free(back);

  // A shorter dictionary replaces the whole file.
  dictionary* small = dictionary_new();
  put(small, "a", L(1));
  // Writing fewer bytes than the file has must not leave the old end behind, which would make the
  // file unreadable as JSON.
  ASSERT_EQ(dictionary_write(small, "every.json", 0), 0);
  EXPECT_EQ(paths.read("every.json"), "{\n\t\"a\" : 1\n}\n");
  EXPECT_TRUE(console.rows().empty());
  object_free(small);
  object_free(d);
}

TEST(DictionaryFiles, ReadingOtherFiles) {
  TempPaths paths;
  RecordingConsole console;
  paths.write("array.json", "[ 1, 2 ]");
  paths.write("crlf.json", "{\r\n\t\"a\" : [ 1, \"x\" ]\r\n}\r\n");

  // The pointer starts with a value that is neither null nor usable, so finding null afterwards
  // proves that the call stored it.
  dictionary* d = reinterpret_cast<dictionary*>(intptr_t(1));
  // A file with an array at the top parses without error, so the answer is 0, but there is no
  // dictionary to give. Callers have to test the pointer as well as the answer.
  EXPECT_EQ(dictionary_read("array.json", 0, &d), 0);
  EXPECT_EQ(d, nullptr);

  ASSERT_EQ(dictionary_read("crlf.json", 0, &d), 0);
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(jsonwriter_describe(&d->ob), "{s1:a=[l:1|s1:x]}");
  object_free(d);

  d = reinterpret_cast<dictionary*>(intptr_t(1));
  zub_err missing = dictionary_read("missing.json", 0, &d);
  EXPECT_EQ(missing, -43);  // the file layer's "not found"
  EXPECT_EQ(d, nullptr);
  EXPECT_TRUE(console.rows().empty());

  EXPECT_EQ(dictionary_read("array.json", 0, nullptr), -1);
  EXPECT_EQ(dictionary_read(nullptr, 0, &d), -1);
}

// A parse error goes to the system log with the reader's message; nothing is handed out.
TEST(DictionaryFiles, ParseErrorsAreLogged) {
  TempPaths paths;
  RecordingConsole console;
  paths.write("bad.json", "{\n\t\"a\" : 1\n\t\"b\" : 2\n}\n");
  dictionary* d = reinterpret_cast<dictionary*>(intptr_t(1));
  StdoutCapture log;
  EXPECT_EQ(dictionary_read("bad.json", 0, &d), -1);
  std::string logged = log.finish();
  EXPECT_EQ(d, nullptr);
  EXPECT_EQ(logged,
            "dictionary_read error in bad.json:\n"
            "',' or '}' character expected after value for key 'a': line=3, char=3, "
            "text='...{ \"a\" : 1 \"'\n");
  // The parse error is on standard output alone; nothing is posted to the console.
  EXPECT_TRUE(console.rows().empty());

  paths.write("empty.json", "");
  StdoutCapture log2;
  EXPECT_EQ(dictionary_read("empty.json", 0, &d), -1);
  EXPECT_EQ(log2.finish().rfind("dictionary_read error in empty.json:\n", 0), 0u);
  EXPECT_EQ(d, nullptr);
}

// A folder read file after file answers, hands out, logs and leaves as the last file error just
// what dictionary_read does for each file, whatever the file is.
TEST(DictionaryFiles, AFolderReaderReadsEachFileAsDictionaryReadDoes) {
  TempPaths paths;
  RecordingConsole console;
  const std::string tall = "{\"a\": [" + std::string(5000, ' ') + "1, 2]}";
  paths.write("small.json", "{\"a\": 1}");
  paths.write("tall.json", tall);
  paths.write("after.json", "{\"b\": \"x\"}");
  paths.write("array.json", "[ 1, 2 ]");
  paths.write("bad.json", "{\n\t\"a\" : 1\n\t\"b\" : 2\n}\n");
  paths.write("empty.json", "");
  // The length is given because the text has a NUL inside, where a plain C string would end. The
  // 17 bytes are the 8 of the document, the NUL, the 7 of "garbage" and the literal's own closing
  // NUL.
  paths.write("nul.json", std::string("{\"a\": 1}\0garbage", 17));
  paths.write("Upper.json", "{\"u\": 2}");
  paths.write("hidden.json", "{\"h\": 3}");
  paths.mkdir("folder.json");
  ASSERT_EQ(::symlink(paths.path("hidden.json").c_str(), paths.path("link.json").c_str()), 0);
  ASSERT_EQ(::symlink("nowhere.json", paths.path("dangling.json").c_str()), 0);
  // "upper.json" differs from an existing file in case alone, so whether it is found depends on
  // the file system; the test asks just that both ways agree. "small.json" comes first and last,
  // to show that the failures in between leave the reader usable.
  const char* names[] = {"small.json",   "tall.json",  "after.json",  "array.json",
                         "bad.json",     "empty.json", "nul.json",    "upper.json",
                         "Upper.json",   "link.json",  "folder.json", "dangling.json",
                         "missing.json", "sub/x.json", "small.json"};

  struct Seen {
    zub_err answer;
    std::string got;  // the dictionary handed out, or "none"
    std::string logged;
    size_t console_rows;
    int16_t file_error;
  };
  auto seen = [&](auto&& read, const char* name) {
    // The global error gets a marker first, so a call that leaves it alone can be told from one
    // that stores 0.
    g_zub_file_error.store(99);
    console.clear();
    dictionary* d = reinterpret_cast<dictionary*>(intptr_t(1));
    StdoutCapture log;
    // The read runs while this structure is being initialised, after the capture has started. The
    // other fields are filled in afterwards, from what the call left behind.
    Seen s{read(name, &d), "", "", 0, 0};
    s.logged = log.finish();
    s.got = d ? jsonwriter_describe(&d->ob) : "none";
    if (d) object_free(d);
    s.console_rows = console.rows().size();
    s.file_error = g_zub_file_error.load();
    return s;
  };
  for (int16_t folder : {int16_t(0), paths.id()}) {
    // One reader serves all the names, so anything it keeps from one file, such as the 5000 spaces
    // of tall.json, would show up as a difference in the next.
    zub::FolderDictionaryReader reader(folder);
    for (const char* name : names) {
      SCOPED_TRACE(name);
      Seen old =
          seen([&](const char* n, dictionary** d) { return dictionary_read(n, folder, d); }, name);
      Seen now = seen([&](const char* n, dictionary** d) { return reader.read(n, d); }, name);
      EXPECT_EQ(now.answer, old.answer);
      EXPECT_EQ(now.got, old.got);
      EXPECT_EQ(now.logged, old.logged);
      EXPECT_EQ(now.console_rows, old.console_rows);
      EXPECT_EQ(now.file_error, old.file_error);
    }
  }
  // What the cases are meant to show.
  dictionary* d = nullptr;
  zub::FolderDictionaryReader reader(0);
  EXPECT_EQ(reader.read("tall.json", &d), 0);
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(jsonwriter_describe(&d->ob), "{s1:a=[l:1|l:2]}");
  object_free(d);
  EXPECT_EQ(reader.read("link.json", &d), 0);
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(jsonwriter_describe(&d->ob), "{s1:h=l:3}");
  object_free(d);
  EXPECT_EQ(reader.read("missing.json", &d), -43);
  EXPECT_EQ(reader.read("bad.json", nullptr), -1);
  EXPECT_EQ(reader.read(nullptr, &d), -1);
  EXPECT_EQ(d, nullptr);
  // A folder that is not in the path table.
  zub::FolderDictionaryReader nowhere(-30000);
  EXPECT_EQ(nowhere.read("small.json", &d), dictionary_read("small.json", -30000, &d));
  EXPECT_EQ(d, nullptr);
}

TEST(DictionaryFiles, FilesThatCannotBeCreatedAreReported) {
  TempPaths paths;
  RecordingConsole console;
  dictionary* d = dictionary_new();
  put(d, "a", L(1));
  zub_err err = dictionary_write(d, "no/such/folder.json", 0);
  EXPECT_NE(err, 0);
  // The error number depends on the system, so the test requires it to be nonzero and to be the
  // same number that appears in the message.
  EXPECT_EQ(console.rows(),
            (std::vector<ConsoleRow>{
                {1, nullptr, "error " + std::to_string(err) + " writing no/such/folder.json"}}));
  EXPECT_FALSE(paths.exists("no/such/folder.json"));

  // A text that could not be written whole does not replace the file.
  paths.write("deep.json", "{\n\t\"kept\" : 1\n}\n");
  atomarray* deep = Arr({});
  // Each pass wraps the previous array in a new owning one, so the chain passes the nesting limit
  // and is still freed from the outside in with too_deep.
  for (int i = 0; i < JSONWRITER_MAX_NESTING + 10; ++i) deep = Arr({O(deep)});
  dictionary* too_deep = dictionary_new();
  put(too_deep, "deep", O(deep));
  console.clear();
  EXPECT_EQ(dictionary_write(too_deep, "deep.json", 0), -1);
  // There are two rows because the writer reports the cut nesting before the file error is posted.
  // Just the second is compared in full.
  ASSERT_EQ(console.rows().size(), 2u);
  EXPECT_EQ(console.rows()[1], (ConsoleRow{1, nullptr, "error -1 writing deep.json"}));
  EXPECT_EQ(paths.read("deep.json"), "{\n\t\"kept\" : 1\n}\n");
  object_free(too_deep);

  EXPECT_EQ(dictionary_write(nullptr, "x.json", 0), -1);
  EXPECT_EQ(dictionary_write(d, nullptr, 0), -1);
  object_free(d);
}

// ---------------------------------------------------------------------------------------------
// YAML through an outside class

struct FakeYaml {
  object ob;
};
// For a read, target is the address where the result is to be stored; for a write, it is the
// dictionary itself. Keeping it lets the test check that the caller's own pointer was passed
// through.
struct YamlCall {
  std::string what;
  std::string name;
  long path = 0;
  void* target = nullptr;
};
// The fakes are plain functions called through the class, with no link to the running test, so
// they leave their records here. The test must clear the list before the calls it counts.
std::vector<YamlCall> g_yaml_calls;

long fake_yamlread(FakeYaml*, const char* name, long path, dictionary** d) {
  g_yaml_calls.push_back({"read", name, path, d});
  *d = dictionary_new();
  // This answer and the 6 of the write are unlike the usual 0 and -1, so seeing them in the test
  // proves that the outside class's result is returned unchanged.
  return 5;
}
long fake_yamlwrite(FakeYaml*, dictionary* d, const char* name, long path) {
  g_yaml_calls.push_back({"write", name, path, d});
  return 6;
}
void* fake_yaml_new() {
  return object_alloc(class_findbyname(gensym("nobox"), gensym("yaml")));
}

TEST(DictionaryFiles, YamlGoesThroughTheOutsideClassWhenThereIsOne) {
  zub::jsonwriter_yaml_reset();
  dictionary* d = dictionary_new();
  dictionary* out = reinterpret_cast<dictionary*>(intptr_t(1));
  if (!class_findbyname(gensym("nobox"), gensym("yaml"))) {
    EXPECT_EQ(dictionary_read_yaml("a.yaml", 0, &out), -1);
    // Without the class the caller's pointer is left as it was, whereas dictionary_read sets it to
    // null when it fails.
    EXPECT_EQ(out, reinterpret_cast<dictionary*>(intptr_t(1)));
    EXPECT_EQ(dictionary_write_yaml(d, "a.yaml", 0), -1);

    zubclass* c = class_new("yaml", zub::to_method(&fake_yaml_new), nullptr, long(sizeof(FakeYaml)),
                            nullptr, 0);
    class_addmethod(c, zub::direct_method<&fake_yamlread>(), "dictionary_yamlread", ATYPE_CANT, 0);
    class_addmethod(c, zub::direct_method<&fake_yamlwrite>(), "dictionary_yamlwrite", ATYPE_CANT,
                    0);
    class_register(gensym("nobox"), c);
  }
  // The class was looked for once already: it is not looked for again until reset.
  EXPECT_EQ(dictionary_write_yaml(d, "a.yaml", 0), -1);
  zub::jsonwriter_yaml_reset();
  g_yaml_calls.clear();
  EXPECT_EQ(dictionary_read_yaml("in.yaml", -3, &out), 5);
  ASSERT_NE(out, nullptr);
  object_free(out);
  EXPECT_EQ(dictionary_write_yaml(d, "out.yaml", 12), 6);
  ASSERT_EQ(g_yaml_calls.size(), 2u);
  EXPECT_EQ(g_yaml_calls[0].what, "read");
  EXPECT_EQ(g_yaml_calls[0].name, "in.yaml");
  EXPECT_EQ(g_yaml_calls[0].path, -3);
  EXPECT_EQ(g_yaml_calls[0].target, &out);
  EXPECT_EQ(g_yaml_calls[1].what, "write");
  EXPECT_EQ(g_yaml_calls[1].name, "out.yaml");
  EXPECT_EQ(g_yaml_calls[1].path, 12);
  EXPECT_EQ(g_yaml_calls[1].target, d);
  // The remembered lookup is dropped so that it does not carry over into code that runs later in
  // the same process.
  zub::jsonwriter_yaml_reset();
  object_free(d);
}

// ---------------------------------------------------------------------------------------------
// Posting

TEST(PostDictionary, PostsTheJsonText) {
  RecordingConsole console;
  dictionary* d = dictionary_new();
  put(d, "a", L(1));
  put(d, "b", asym("x"));
  EXPECT_EQ(postdictionary(d), 0);
  EXPECT_EQ(console.rows(),
            (std::vector<ConsoleRow>{{0, nullptr, "{\n\t\"a\" : 1,\n\t\"b\" : \"x\"\n}\n"}}));
  object_free(d);
}

// A text longer than a console row is posted in rows cut after line breaks, losing nothing.
TEST(PostDictionary, LongTextsArePostedInSeveralRows) {
  RecordingConsole console;
  dictionary* d = dictionary_new();
  // The text comes to 11597 bytes: 6580 for the numbered entries, 5012 for the long one and 5 for
  // the outer braces and line breaks. At fewer than 2048 bytes a row, that needs at least six
  // rows.
  for (int i = 0; i < 400; ++i) put(d, ("key" + std::to_string(i)).c_str(), L(i));
  put(d, "long", Str(std::string(5000, 'y').c_str()));
  EXPECT_EQ(postdictionary(d), 0);
  std::string text = write_dictionary(d);
  auto rows = console.rows();
  ASSERT_GT(rows.size(), 3u);
  std::string joined;
  for (const ConsoleRow& row : rows) {
    EXPECT_LT(row.text.size(), 2048u);
    EXPECT_EQ(row.kind, 0);
    joined += row.text;
  }
  // Joining the rows with nothing added must give the exact text, so a row may neither drop the
  // line break it was cut at nor gain one.
  EXPECT_TRUE(joined == text);
  // Rows end at line breaks, except inside the line longer than a row.
  EXPECT_EQ(rows[0].text.back(), '\n');
  object_free(d);
}

}  // namespace
