// The JSON reader: documents and the containers they become, the special atoms of message text,
// numbers at their limits, escapes and surrogate pairs, ignored and white bytes, error messages
// with their line, column and context, the nesting limit, that nothing survives a failed parse,
// the class messages, and skipping sections of text.
#include "kernel/containers/jsonreader.h"

#include <gtest/gtest.h>

#include <bit>
#include <cfloat>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "kernel/containers/atomarray.h"
#include "kernel/containers/dictionary.h"
#include "kernel/containers/holders.h"
#include "kernel/runtime/string.h"
#include "kernel/runtime/atom.h"
#include "kernel/runtime/callunit.h"
#include "kernel/runtime/class.h"
#include "kernel/runtime/dispatch.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/symbol.h"
#include "kernel/system/liveness.h"
#include "kernel/system/sysmem.h"
#include "tests/support/kernel_init.h"
#include "tests/support/patcher_json.h"

namespace {

class JsonReader : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { zub::test::init_kernel(); }
};

std::string jsonreader_describe(const atom& a);

void* describe_entry(dictionary_entry* e, std::string* out) {
  atom v;
  dictionary_entry_getvalue(e, &v);
  if (out->size() > 1) *out += ' ';
  *out += dictionary_entry_getkey(e)->name;
  *out += '=';
  *out += jsonreader_describe(v);
  return nullptr;
}

// A compact picture of a parsed value: {key=value ...} for a dictionary in entry order, [a b]
// for an atom array, "text" for a string object, 'name' for a symbol, numbers as themselves
// (floats with an f), null, ; , $n and $(name) for the special atoms.
std::string jsonreader_describe(const atom& a) {
  char buf[64];
  switch (a.type) {
    case ATYPE_NOTHING:
      return "null";
    case ATYPE_LONG:
      return std::to_string(a.value.w_long);
    case ATYPE_FLOAT:
      std::snprintf(buf, sizeof buf, "%.7gf", double(a.value.w_float));
      return buf;
    case ATYPE_SYMBOL:
      return std::string("'") + a.value.w_sym->name + "'";
    case ATYPE_SEMICOLON:
      return ";";
    case ATYPE_COMMA:
      return ",";
    case ATYPE_DOLLAR:
      return "$" + std::to_string(a.value.w_long);
    case ATYPE_DOLLSYM:
      return std::string("$(") + a.value.w_sym->name + ")";
    case ATYPE_OBJECT: {
      object* o = a.value.w_obj;
      symbol* cls = object_classname(o);
      if (cls == gensym("string")) {
        const char* t = string_getptr(reinterpret_cast<_string*>(o));
        return std::string("\"") + (t ? t : "") + "\"";
      }
      if (cls == gensym("atomarray")) {
        long n = 0;
        atom* av = nullptr;
        atomarray_getatoms(reinterpret_cast<atomarray*>(o), &n, &av);
        std::string out = "[";
        for (long i = 0; i < n; ++i) out += (i ? " " : "") + jsonreader_describe(av[i]);
        return out + "]";
      }
      if (cls == gensym("dictionary")) {
        std::string out = "{";
        dictionary_funall(reinterpret_cast<dictionary*>(o), zub::to_method(&describe_entry), &out);
        return out + "}";
      }
      return std::string("<") + (cls ? cls->name : "?") + ">";
    }
    default:
      return "<type " + std::to_string(a.type) + ">";
  }
}

struct Parsed {
  zub_err result;
  atom value;
  std::string error;
};

// Parses `length` bytes of the text (all of it by default) with a new reader; the atom starts as
// the long 77 so that an untouched result shows.
Parsed read_json(const std::string& text, long length = -1) {
  jsonreader* r = jsonreader_new();
  Parsed p{};
  atom_setlong(&p.value, 77);
  p.result =
      jsonreader_parse_len(r, text.data(), length < 0 ? long(text.size()) : length, &p.value);
  char* err = nullptr;
  EXPECT_EQ(jsonreader_errorstring(r, text.data(), &err), 0);
  p.error = err ? err : "<null>";
  if (err) sysmem_freeptr(err);
  object_free(r);
  return p;
}

// The picture of a successfully parsed text; the document is freed.
std::string read_document(const std::string& text) {
  Parsed p = read_json(text);
  EXPECT_EQ(p.result, 0) << p.error;
  EXPECT_EQ(p.error, "error: none");
  std::string out = jsonreader_describe(p.value);
  if (p.result == 0 && p.value.type == ATYPE_OBJECT) object_free(p.value.value.w_obj);
  return out;
}

const std::string kReplacement = "\xEF\xBF\xBD";
const std::string kPiano = "\xF0\x9F\x8E\xB9";  // U+1F3B9

TEST_F(JsonReader, DocumentsBecomeContainers) {
  struct Case {
    std::string text;
    std::string expected;
  };
  const Case cases[] = {
      {R"({"a" : 1, "b" : [ 2.5, "x", true, null ]})", R"({a=1 b=[2.5f "x" 1 null]})"},
      {"[ 1, 2 ]", "[1 2]"},
      {"[]", "[]"},
      {"{}", "{}"},
      {R"({"t":true,"f":false,"n":null,"":"empty key"})", R"({t=1 f=0 n=null ="empty key"})"},
      // A key met again keeps its first position and takes the later value.
      {R"({"a":1,"b":2,"a":[3]})", "{a=[3] b=2}"},
      {R"({"k1":1,"k2":2,"k3":3,"k4":4,"k5":5,"k6":6,"k7":7,"k8":8,"k9":9,"k2":"two","k10":10})",
       R"({k1=1 k2="two" k3=3 k4=4 k5=5 k6=6 k7=7 k8=8 k9=9 k10=10})"},
      // Arrays of dictionaries of arrays, empty containers at every depth.
      {R"([{"a":[{"b":1},{"c":[2,{"d":null}]}]}, [[], {}], {"e":{}}])",
       "[{a=[{b=1} {c=[2 {d=null}]}]} [[] {}] {e={}}]"},
      // White space (and 0xA0 outside a UTF-8 sequence) anywhere between tokens.
      {" \t\r\n{ \"a\" \r\n: \t[ 1 , 2 ] \n} \n", "{a=[1 2]}"},
      {"[\xA0 1\xA0]", "[1]"},
      // Control bytes are dropped wherever they stand.
      {"[\"a\x01"
       "b\x1f\", \x02 1 \x0b]",
       R"(["ab" 1])"},
      // Bytes from 0x80 inside strings are copied as they are, 0xA0 included when it continues a
      // UTF-8 sequence of two, three or four bytes.
      {"[\"h\xC3\xA9\", \"\xC2\xA0\", \"\xE2\x80\xA0\", \"\xF0\x9F\x82\xA0\", \"\xFF\xFE\"]",
       "[\"h\xC3\xA9\" \"\xC2\xA0\" \"\xE2\x80\xA0\" \"\xF0\x9F\x82\xA0\" \"\xFF\xFE\"]"},
  };
  for (const Case& c : cases) EXPECT_EQ(read_document(c.text), c.expected) << c.text;
}

// Keys are looked up through a cache of the symbols met so far, found by the key's first 16 bytes
// and its length: keys that share a start, keys on both sides of 16 bytes, escaped keys and more
// distinct keys than the cache holds must each still become their own symbol.
TEST_F(JsonReader, EveryKeyBecomesItsOwnSymbol) {
  // The key as written in the text, and the symbol's name.
  std::vector<std::pair<std::string, std::string>> keys = {
      {"a", "a"},
      {"ab", "ab"},
      {"aa", "aa"},
      {"", ""},
      {"0123456789abcde", "0123456789abcde"},
      {"0123456789abcdef", "0123456789abcdef"},
      {"0123456789abcdefg", "0123456789abcdefg"},
      {"0123456789abcdefh", "0123456789abcdefh"},
      {"0123456789abcdef0123456789abcdef1", "0123456789abcdef0123456789abcdef1"},
      {"0123456789abcdef0123456789abcdef2", "0123456789abcdef0123456789abcdef2"},
      {R"(x\ty)", "x\ty"},
      {R"(x\u0041y)", "xAy"},
      {"xAy2", "xAy2"},
      {R"(a\\)", "a\\"},
      {"h\xC3\xA9", "h\xC3\xA9"},
  };
  for (int i = 0; i < 2000; ++i) {
    std::string k = "key" + std::to_string(i * 7919 % 10007);
    keys.emplace_back(k, k);
  }
  // Twice over in one document (a dictionary per round), so that the second round reads from
  // the cache.
  std::string text = "[";
  for (int round = 0; round < 2; ++round) {
    text += round ? ", {" : "{";
    for (size_t i = 0; i < keys.size(); ++i)
      text += (i ? ", \"" : "\"") + keys[i].first + "\" : " + std::to_string(i);
    text += "}";
  }
  text += "]";
  Parsed p = read_json(text);
  ASSERT_EQ(p.result, 0) << p.error;
  long n = 0;
  atom* av = nullptr;
  atomarray_getatoms(reinterpret_cast<atomarray*>(p.value.value.w_obj), &n, &av);
  ASSERT_EQ(n, 2);
  for (int round = 0; round < 2; ++round) {
    auto* d = reinterpret_cast<dictionary*>(av[round].value.w_obj);
    long count = 0;
    symbol** got = nullptr;
    ASSERT_EQ(dictionary_getkeys_ordered(d, &count, &got), 0);
    ASSERT_EQ(size_t(count), keys.size());
    for (long i = 0; i < count; ++i) {
      EXPECT_EQ(got[i], gensym(keys[size_t(i)].second.c_str())) << round << " " << i;
      long v = -1;
      EXPECT_EQ(dictionary_getlong(d, got[i], &v), 0);
      EXPECT_EQ(v, i);
    }
    dictionary_freekeys(d, count, got);
  }
  object_free(p.value.value.w_obj);
}

// The cache outlives a parse: a thread's next text starts from the symbols the last one met.
// Keys read afterwards that share a cached key's first 16 bytes and length, or its start and not
// its length, or that differ from it in one byte, must still become their own symbols, and the
// cached keys themselves read right again.
TEST_F(JsonReader, KeysMetInAnEarlierParseReadRightInTheNext) {
  const std::string head = "0123456789abcdef";
  const std::vector<std::string> first = {"bgcolor",  "fontsize", head + "tail1",
                                          head + "x", "fontsizf", "name"};
  const std::vector<std::string> second = {"bgcolor",   "fontsize",     head + "tail2", head + "y",
                                           head + "xy", "fontsiz",      "fontsizg",     "nam",
                                           "namf",      head + "tail1", "name"};
  auto document = [](const std::vector<std::string>& keys) {
    std::string text = "{";
    for (size_t i = 0; i < keys.size(); ++i)
      text +=
          (i ? ", \"" : "\"") + keys[i] + "\": {\"" + keys[i] + "\": " + std::to_string(i) + "}";
    return text + "}";
  };
  for (const auto* keys : {&first, &second, &first}) {
    Parsed p = read_json(document(*keys));
    ASSERT_EQ(p.result, 0) << p.error;
    auto* d = reinterpret_cast<dictionary*>(p.value.value.w_obj);
    long count = 0;
    symbol** got = nullptr;
    ASSERT_EQ(dictionary_getkeys_ordered(d, &count, &got), 0);
    ASSERT_EQ(size_t(count), keys->size());
    for (long i = 0; i < count; ++i) {
      const char* name = (*keys)[size_t(i)].c_str();
      EXPECT_EQ(got[i], gensym(name)) << name;
      dictionary* inner = nullptr;
      ASSERT_EQ(dictionary_getdictionary(d, got[i], reinterpret_cast<object**>(&inner)), 0);
      long v = -1;
      EXPECT_EQ(dictionary_getlong(inner, gensym(name), &v), 0) << name;
      EXPECT_EQ(v, i);
    }
    dictionary_freekeys(d, count, got);
    object_free(d);
  }
}

TEST_F(JsonReader, UnescapedSpecialStringsBecomeMessageAtoms) {
  // Values only, and only without a \u escape; a dollar sign must be followed by one digit 1-9,
  // and then, for a dollar symbol, by a character other than 1-9.
  EXPECT_EQ(read_document(R"([";", ",", "$3", "$1x", "$10", "$9 more", "$12", "$0", ";;", "$", "$x"])"),
            R"([; , $3 $(1x) $(10) $(9 more) "$12" "$0" ";;" "$" "$x"])");
  EXPECT_EQ(read_document(R"(["\u003b", "\u002c", "\u00243", "$\u0031", "\u0024\u0031x"])"),
            R"([";" "," "$3" "$1" "$1x"])");
  EXPECT_EQ(read_document(R"({";" : ",", "$3" : "$4", "," : ";"})"), "{;=, $3=$4 ,=;}");
}

TEST_F(JsonReader, Numbers) {
  struct Case {
    const char* text;
    const char* expected;
  };
  const Case cases[] = {
      {"[1., 1.5, -0, 1e3, 2E-2, 0, -12, 1.e5, 0.1, 1E+2, -0.0, 0.5e-1]",
       "[1f 1.5f 0 1000f 0.02f 0 -12 100000f 0.1f 100f -0f 0.05f]"},
      // Plain numbers ended by blanks, line breaks, commas and closing brackets or braces.
      {"[-0, 0, -12 ,3.25\t,\r\n7, 0.5 ]", "[0 0 -12 3.25f 7 0.5f]"},
      {"[[1],[2.5] ,{\"k\":10\n}, {\"j\":-3}]", "[[1] [2.5f] {k=10} {j=-3}]"},
      // Longs are 32-bit and saturate at the limits.
      {"[2147483647, -2147483648, 2147483648, -2147483649, 99999999999999999999, "
       "-99999999999999999999]",
       "[2147483647 -2147483648 2147483647 -2147483648 2147483647 -2147483648]"},
      // Floats are read as doubles and stored as 32-bit floats; beyond their range they stay the
      // largest finite float, and tiny ones become 0.
      {"[3.4028235e38, 1e39, -1e400, 1e-50, 123456789.0, 16777217.0]",
       "[3.402823e+38f 3.402823e+38f -3.402823e+38f 0f 1.234568e+08f 1.677722e+07f]"},
  };
  for (const Case& c : cases) EXPECT_EQ(read_document(c.text), c.expected) << c.text;

  Parsed p = read_json("[1e39]");
  ASSERT_EQ(p.result, 0);
  atom v;
  atomarray_getindex(reinterpret_cast<atomarray*>(p.value.value.w_obj), 0, &v);
  EXPECT_EQ(v.value.w_float, FLT_MAX);
  object_free(p.value.value.w_obj);
}

// Every float is the text's correctly rounded double made a 32-bit float, bit for bit, whether
// the number is short enough for the quick reading (15 digits or fewer) or not, and whether it
// is ended by a blank (read from the text at once) or by a bracket (read byte by byte).
TEST_F(JsonReader, FloatsRoundAsTheirDoubles) {
  const char* texts[] = {"0.1",
                         "0.3",
                         "2.675",
                         "-0.0",
                         "1.",
                         "16777217.0",
                         "16777217.5",
                         "33554435.0",
                         "0.000000000000001",
                         "999999999999999.9",
                         "123456789012345.6",
                         "3.141592653589793",
                         "0.30000001192092896",
                         "1.00000005960464477539",
                         "-98765.4321",
                         "1.5e-3"};
  for (const char* t : texts) {
    const float expected = float(std::strtod(t, nullptr));
    const std::string spaced = std::string("[").append(t).append(" ]");
    const std::string tight = std::string("[").append(t).append("]");
    for (const std::string& doc : {spaced, tight}) {
      Parsed p = read_json(doc);
      ASSERT_EQ(p.result, 0) << doc << ": " << p.error;
      atom v;
      atomarray_getindex(reinterpret_cast<atomarray*>(p.value.value.w_obj), 0, &v);
      EXPECT_EQ(v.type, ATYPE_FLOAT) << doc;
      EXPECT_EQ(std::bit_cast<uint32_t>(v.value.w_float), std::bit_cast<uint32_t>(expected))
          << doc;
      object_free(p.value.value.w_obj);
    }
  }
}

TEST_F(JsonReader, StringEscapes) {
  EXPECT_EQ(read_document(R"(["\u00e9\u0041", "a\nb", "\t\"\\\/\b\f\r", "\u20ac\u20AC"])"),
            "[\"\xC3\xA9"
            "A\" \"a\nb\" \"\t\"\\/\b\f\r\" \"\xE2\x82\xAC\xE2\x82\xAC\"]");
  // Escapes in keys are translated too.
  EXPECT_EQ(read_document(R"({"a\tb\u00e9" : 1})"), "{a\tb\xC3\xA9=1}");
  // Long strings grow the token past its first 8,192 bytes.
  std::string big(20000, 'x');
  big[12345] = 'y';
  EXPECT_EQ(read_document("[\"" + big + "\"]"), "[\"" + big + "\"]");
}

// A surrogate pair is one 4-byte character; a surrogate without its other half, and the code
// point 0 that no C text can hold, become U+FFFD so that the text stays valid and whole.
TEST_F(JsonReader, SurrogatePairsAndReplacements) {
  struct Case {
    const char* text;
    std::string expected;
  };
  const Case cases[] = {
      {R"(["\ud83c\udfb9"])", "[\"" + kPiano + "\"]"},
      {R"(["\uD83C\uDFB9 and \ud83c\udfb9"])", "[\"" + kPiano + " and " + kPiano + "\"]"},
      {R"(["\ud83c"])", "[\"" + kReplacement + "\"]"},
      {R"(["\udfb9x"])", "[\"" + kReplacement + "x\"]"},
      {R"(["\ud83cx"])", "[\"" + kReplacement + "x\"]"},
      {R"(["\ud83c\n"])", "[\"" + kReplacement + "\n\"]"},
      {R"(["\ud83c\ud83c\udfb9"])", "[\"" + kReplacement + kPiano + "\"]"},
      {R"(["\udfb9\ud83c"])", "[\"" + kReplacement + kReplacement + "\"]"},
      {R"(["a\u0000b"])", "[\"a" + kReplacement + "b\"]"},
      // A control byte between the digits of an escape is ignored like anywhere else.
      {"[\"\\u00\x01"
       "e9\"]",
       "[\"\xC3\xA9\"]"},
  };
  for (const Case& c : cases) EXPECT_EQ(read_document(c.text), c.expected) << c.text;
  // Keys get the same treatment.
  EXPECT_EQ(read_document(R"({"\ud83c\udfb9" : 1, "\ud83c" : 2})"),
            "{" + kPiano + "=1 " + kReplacement + "=2}");
}

TEST_F(JsonReader, TheTextEndsAtItsLengthOrAtANul) {
  const std::string text("[1]\0junk", 8);
  EXPECT_EQ(read_document(text), "[1]");
  // A length that stops early leaves the document unfinished.
  Parsed cut = read_json("[1, 2]", 4);
  EXPECT_EQ(cut.result, -1);
  // A last byte NUL within the length is not part of the text.
  EXPECT_EQ(read_json(std::string("[1]\0", 4)).result, 0);
  Parsed inside = read_json(std::string("[1\0]", 4));
  EXPECT_EQ(inside.result, -1);
  EXPECT_EQ(inside.error, "parsing number: line=1, char=4, text='...[1'");
}

// Each failure: the exact message (state text, line, column of the offending byte counting the
// first byte of a line as 2, and the text up to that byte with white space runs as one space).
TEST_F(JsonReader, ErrorMessages) {
  struct Case {
    std::string text;
    std::string error;
  };
  const Case cases[] = {
      {"", "parsing object, possible missing initial '{' character: line=1, char=1, text='...'"},
      {"   ",
       "parsing object, possible missing initial '{' character: line=1, char=4, text='... '"},
      {"5", "parsing object, possible missing initial '{' character: line=1, char=2, text='...5'"},
      {"\"a\"",
       "parsing object, possible missing initial '{' character: line=1, char=2, "
       "text='...\"'"},
      // A byte order mark is not white space; the message shows the whole character.
      {"\xEF\xBB\xBF{}",
       "parsing object, possible missing initial '{' character: line=1, "
       "char=2, text='...\xEF\xBB\xBF'"},
      // Trailing commas.
      {"[1,]",
       "value expected in array, possible extra comma or missing ']': line=1, char=5, "
       "text='...[1,]'"},
      {R"({"a":1,})", R"(key expected, possible extra comma or missing '}': line=1, char=9, )"
                      R"(text='...{"a":1,}')"},
      {R"({"a":[1,],"b":2})", R"(value expected in array, possible extra comma or missing ']': )"
                              R"(line=1, char=10, text='...{"a":[1,]')"},
      {"[,1]", "parsing array: line=1, char=3, text='...[,'"},
      {R"({"a" 1})", R"(':' character expected after key: line=1, char=7, text='...{"a" 1')"},
      {R"({"a":})", R"(value expected for key 'a': line=1, char=7, text='...{"a":}')"},
      {R"({1:2})", R"(parsing object: line=1, char=3, text='...{1')"},
      // Bad escapes and unterminated strings, in values and in keys.
      {R"(["a\qb"])", R"(parsing string, possible missing quote: line=1, char=6, text='...["a\q')"},
      {R"({"a\q":1})", R"(parsing key, possible missing quote: line=1, char=6, text='...{"a\q')"},
      {R"(["\u12G4"])", R"(parsing unicode escape: line=1, char=8, text='...["\u12G')"},
      {R"(["abc)", R"(parsing string, possible missing quote: line=1, char=6, text='...["abc')"},
      {R"({"abc)", R"(parsing key, possible missing quote: line=1, char=6, text='...{"abc')"},
      // Tab, line feed and carriage return must be escaped inside strings; a lone 0xA0 is white.
      {"[\"a\nb\"]", "parsing string, possible missing quote: line=2, char=1, text='...[\"a '"},
      {"[\"a\tb\"]", "parsing string, possible missing quote: line=1, char=5, text='...[\"a '"},
      {"[\"a\xA0\"]", "parsing string, possible missing quote: line=1, char=5, text='...[\"a\xA0'"},
      // Literals and numbers.
      {"[tru]", "parsing boolean: line=1, char=6, text='...[tru]'"},
      {"[fals ]", "parsing boolean: line=1, char=7, text='...[fals '"},
      {"[nul]", "parsing null: line=1, char=6, text='...[nul]'"},
      {"[True]", "parsing array: line=1, char=3, text='...[T'"},
      {"[01]", "syntax error in array: line=1, char=4, text='...[01'"},
      {"[0e5]", "syntax error in array: line=1, char=4, text='...[0e'"},
      {"[+1]", "parsing array: line=1, char=3, text='...[+'"},
      {"[.5]", "parsing array: line=1, char=3, text='...[.'"},
      {"[1.e]", "syntax error in array: line=1, char=6, text='...[1.e]'"},
      {"[-]", "syntax error in array: line=1, char=4, text='...[-]'"},
      {"[1", "parsing number: line=1, char=3, text='...[1'"},
      // After a number the action itself names what went wrong.
      {"[1x]", "syntax error in array: line=1, char=4, text='...[1x'"},
      {R"({"a":1x})", R"(syntax error in value for key 'a': line=1, char=8, text='...{"a":1x')"},
      {"[1}", "'}' character unexpected: line=1, char=4, text='...[1}'"},
      {R"({"a":1])", R"(']' character unexpected: line=1, char=8, text='...{"a":1]')"},
      // After any other value, the state explains.
      {"[1 }", "',' or ']' character expected in array: line=1, char=5, text='...[1 }'"},
      {R"({"a":"x"])", R"(',' or '}' character expected after value for key 'a': line=1, )"
                       R"(char=10, text='...{"a":"x"]')"},
      {R"({"a":[1,2])", R"(',' or '}' character expected after value for key 'a': line=1, )"
                        R"(char=11, text='...{"a":[1,2]')"},
      {"{} x", "',' or ']' or '}' character expected: line=1, char=5, text='...{} x'"},
      {"[]]", "',' or ']' or '}' character expected: line=1, char=4, text='...[]]'"},
      {"{}{}", "',' or ']' or '}' character expected: line=1, char=4, text='...{}{'"},
      {"[1 2]", "',' or ']' character expected in array: line=1, char=5, text='...[1 2'"},
      // Bytes from 0x80 outside strings.
      {"{\"a\":\xC3\xA9}", "value expected for key 'a': line=1, char=7, text='...{\"a\":\xC3\xA9'"},
      // After plain numbers, line breaks and blanks are counted all the same.
      {"[1,\r\n2 x]", "',' or ']' character expected in array: line=2, char=4, text='...[1, 2 x'"},
      {"{\"a\" : -0.25,\n\t\"b\" :7\r\n,\"c\": 1 ]",
       "',' or '}' character expected after value for key 'c': line=3, char=10, "
       "text='...{\"a\" : -0.25, \"b\" :7 ,\"c\": 1 ]'"},
      // Lines: a line feed, a carriage return, or both together count one line break each.
      {"{\n\"a\" :\n\n x}", "value expected for key 'a': line=4, char=3, text='...{ \"a\" : x'"},
      {"{\r\n\"a\":\r\n x}", "value expected for key 'a': line=3, char=3, text='...{ \"a\": x'"},
      {"[\r1\r,\rx]",
       "value expected in array, possible extra comma or missing ']': line=4, "
       "char=2, text='...[ 1 , x'"},
  };
  for (const Case& c : cases) {
    Parsed p = read_json(c.text);
    EXPECT_EQ(p.result, -1) << c.text;
    EXPECT_EQ(p.value.type, ATYPE_LONG) << "the result is untouched: " << c.text;
    EXPECT_EQ(p.value.value.w_long, 77) << c.text;
    EXPECT_EQ(p.error, c.error) << c.text;
  }
}

TEST_F(JsonReader, ErrorContextIsTheLast64BytesAndWholeCharacters) {
  // 100 letters, then a tab inside the string: the context is the 64 bytes before the tab and the
  // tab itself (written as a space).
  Parsed p = read_json("[\"" + std::string(100, 'a') + "\t\"]");
  EXPECT_EQ(p.error, "parsing string, possible missing quote: line=1, char=104, text='..." +
                         std::string(64, 'a') + " '");
  // A character cut by the start of the window is left out.
  std::string euros;
  for (int i = 0; i < 30; ++i) euros += "\xE2\x82\xAC";
  p = read_json("[\"" + euros + "\t\"]");
  std::string tail;
  for (int i = 0; i < 21; ++i) tail += "\xE2\x82\xAC";
  EXPECT_EQ(p.error,
            "parsing string, possible missing quote: line=1, char=94, text='..." + tail + " '");
}

// Nesting is limited so that the walks every document later goes through (freeing, writing,
// copying), which recurse once per level, never run out of stack.
TEST_F(JsonReader, NestingLimit) {
  const int limit = JSONREADER_MAX_DEPTH;
  auto arrays = [](int n) { return std::string(size_t(n), '[') + std::string(size_t(n), ']'); };
  auto dicts = [](int n) {
    std::string t;
    for (int i = 0; i < n; ++i) t += "{\"a\":";
    t += "1";
    for (int i = 0; i < n; ++i) t += "}";
    return t;
  };
  for (const std::string& ok : {arrays(limit), dicts(limit)}) {
    Parsed p = read_json(ok);
    EXPECT_EQ(p.result, 0) << p.error;
    if (p.result == 0) object_free(p.value.value.w_obj);
  }
  const std::string too_deep =
      "objects and arrays nested too deep (more than " + std::to_string(limit) + " levels)";
  Parsed p = read_json(arrays(limit + 1));
  EXPECT_EQ(p.result, -1);
  EXPECT_EQ(p.error, too_deep + ": line=1, char=" + std::to_string(limit + 2) + ", text='..." +
                         std::string(65, '[') + "'");
  p = read_json(dicts(limit + 1));
  EXPECT_EQ(p.result, -1);
  EXPECT_EQ(p.error.substr(0, too_deep.size() + 1), too_deep + ":");
}

// A failed parse frees every container, string and entry it had built, at whatever depth it
// stopped, and the reader itself leaves nothing behind.
TEST_F(JsonReader, NothingSurvivesAFailedParse) {
  const char* texts[] = {
      R"({"a":[{"b":"str"},[1,2,{"c":"d", "e":[)",
      R"({"a":[{"b":"str"},[1,2,{"c":"d", "e":[]}]], "f" x)",
      R"([[[{"k":"v"}]]], "late")",
      R"({"a":"x", "b":{"c":[true, "y"], "d":"z"}} trailing)",
      R"({"dup":"first", "dup":"second", "bad":)",
      R"({"key":"value")",
  };
  for (const char* t : texts) {
    size_t objects = zub::live_objects().size();
    size_t blocks = zub::live_blocks().size();
    Parsed p = read_json(t);
    EXPECT_EQ(p.result, -1) << t;
    EXPECT_EQ(zub::live_objects().size(), objects) << t;
    EXPECT_EQ(zub::live_blocks().size(), blocks) << t;
  }
  // And a successful one leaves only the document, which frees in full.
  size_t objects = zub::live_objects().size();
  Parsed p = read_json(R"({"a":[{"b":"str"},[1,2,{"c":"d"}]], "a":"replaced"})");
  ASSERT_EQ(p.result, 0);
  EXPECT_GT(zub::live_objects().size(), objects);
  object_free(p.value.value.w_obj);
  EXPECT_EQ(zub::live_objects().size(), objects);
}

// The dictionaries are ordinary ones once parsed: ordered keys, lookups, new keys, removal, and
// locks taken again.
TEST_F(JsonReader, ParsedDictionariesWorkLikeAnyOther) {
  Parsed p = read_json(R"({"b":1, "a":{"x":[1,2]}, "c":"text"})");
  ASSERT_EQ(p.result, 0);
  auto* d = reinterpret_cast<dictionary*>(p.value.value.w_obj);
  long n = 0;
  symbol** keys = nullptr;
  ASSERT_EQ(dictionary_getkeys_ordered(d, &n, &keys), 0);
  ASSERT_EQ(n, 3);
  EXPECT_EQ(keys[0], gensym("b"));
  EXPECT_EQ(keys[1], gensym("a"));
  EXPECT_EQ(keys[2], gensym("c"));
  dictionary_freekeys(d, n, keys);
  long v = 0;
  EXPECT_EQ(dictionary_getlong(d, gensym("b"), &v), 0);
  EXPECT_EQ(v, 1);
  object* sub = nullptr;
  ASSERT_EQ(dictionary_getdictionary(d, gensym("a"), &sub), 0);
  EXPECT_EQ(dictionary_entryisatomarray(reinterpret_cast<dictionary*>(sub), gensym("x")), 1);
  EXPECT_FALSE(zub::dictionary_isreadonly(d));  // shared like any dictionary: it locks
  EXPECT_FALSE(zub::dictionary_isreadonly(reinterpret_cast<dictionary*>(sub)));
  EXPECT_EQ(dictionary_appendlong(d, gensym("new"), 5), 0);
  EXPECT_EQ(dictionary_deleteentry(d, gensym("a")), 0);
  EXPECT_EQ(jsonreader_describe(p.value), R"({b=1 c="text" new=5})");
  object_free(d);
}

// The containers among a value's own values (a dictionary's values, an array's atoms).
std::vector<object*> children_of(object* o) {
  std::vector<object*> out;
  auto take = [&](const atom& a) {
    if (a.type == ATYPE_OBJECT && zub::is_container(a.value.w_obj)) out.push_back(a.value.w_obj);
  };
  if (object_classname(o) == gensym("atomarray")) {
    long n = 0;
    atom* av = nullptr;
    atomarray_getatoms(reinterpret_cast<atomarray*>(o), &n, &av);
    for (long i = 0; i < n; ++i) take(av[i]);
  } else if (object_classname(o) == gensym("dictionary")) {
    auto* d = reinterpret_cast<dictionary*>(o);
    long n = 0;
    symbol** keys = nullptr;
    dictionary_getkeys_ordered(d, &n, &keys);
    for (long i = 0; i < n; ++i) {
      atom v;
      if (dictionary_getatom(d, keys[i], &v) == 0) take(v);
    }
    dictionary_freekeys(d, n, keys);
  }
  return out;
}

// Every dictionary and array inside another is linked to its holder, so that no container can
// be put inside one it holds, wherever it stands among strings; strings and the containers of
// strings alone add no link.
TEST_F(JsonReader, EveryNestedContainerIsLinkedToItsHolder) {
  const char* const docs[] = {
      R"({"a":"x", "b":["y", "z"], "c":{"d":"e"}})",
      R"(["s", {"k":"v"}, "t", ["u"], []])",
      R"({"s":"1", "t":"2", "inner":{"deep":[{"x":"y"}, "z"]}, "u":"3"})",
      R"({"a":{"x":1}, "a":"replaced by a string"})",
      R"({"a":"replaced by a dictionary", "a":{"x":["y"]}})",
      R"({"only":"strings", "here":["and", "arrays", "of", "them"]})",
      R"([[["a"], "b"], {"c":{"d":{"e":"f"}}}, "g"])",
  };
  for (const char* doc : docs) {
    SCOPED_TRACE(doc);
    long before = zub::holders_linked_count();
    Parsed p = read_json(doc);
    ASSERT_EQ(p.result, 0) << p.error;
    long nested = 0;
    std::vector<object*> todo{p.value.value.w_obj};
    while (!todo.empty()) {
      object* o = todo.back();
      todo.pop_back();
      for (object* child : children_of(o)) {
        EXPECT_TRUE(zub::holders_reach(child, o));
        ++nested;
        todo.push_back(child);
      }
    }
    EXPECT_EQ(zub::holders_linked_count(), before + nested);
    object_free(p.value.value.w_obj);
    EXPECT_EQ(zub::holders_linked_count(), before);
  }
}

TEST_F(JsonReader, GeneratedPatcherDocument) {
  const int boxes = 300, cords = 450;
  const std::string text = zub::test::patcher_json(boxes, cords, 7);
  Parsed p = read_json(text);
  ASSERT_EQ(p.result, 0) << p.error;
  auto* top = reinterpret_cast<dictionary*>(p.value.value.w_obj);
  object* patcher = nullptr;
  ASSERT_EQ(dictionary_getdictionary(top, gensym("patcher"), &patcher), 0);
  auto* pd = reinterpret_cast<dictionary*>(patcher);
  object* list = nullptr;
  ASSERT_EQ(dictionary_getatomarray(pd, gensym("boxes"), &list), 0);
  ASSERT_EQ(atomarray_getsize(reinterpret_cast<atomarray*>(list)), boxes);
  for (long i = 0; i < boxes; ++i) {
    atom entry;
    atomarray_getindex(reinterpret_cast<atomarray*>(list), i, &entry);
    ASSERT_EQ(atomisdictionary(&entry), 1);
    object* box = nullptr;
    ASSERT_EQ(dictionary_getdictionary(reinterpret_cast<dictionary*>(entry.value.w_obj),
                                       gensym("box"), &box),
              0);
    const char* id = nullptr;
    dictionary_getstring(reinterpret_cast<dictionary*>(box), gensym("id"), &id);
    EXPECT_EQ(std::string(id ? id : ""), zub::test::patcher_json_box_id(int(i) + 1));
    EXPECT_EQ(
        dictionary_entryisatomarray(reinterpret_cast<dictionary*>(box), gensym("patching_rect")),
        1);
  }
  ASSERT_EQ(dictionary_getatomarray(pd, gensym("lines"), &list), 0);
  EXPECT_EQ(atomarray_getsize(reinterpret_cast<atomarray*>(list)), cords);
  atom first;
  atomarray_getindex(reinterpret_cast<atomarray*>(list), 0, &first);
  std::string line = jsonreader_describe(first);
  EXPECT_EQ(line.rfind("{patchline={source=[\"obj-", 0), 0u) << line;
  object_free(top);
}

TEST_F(JsonReader, MessagesAndStrings) {
  jsonreader* r = jsonreader_new();
  ASSERT_NE(r, nullptr);
  char* s = nullptr;
  atom a;
  ASSERT_EQ(jsonreader_parse(r, "[1]", &a), 0);
  object_free(a.value.w_obj);
  ASSERT_EQ(jsonreader_errorstring(r, "[1]", &s), 0);
  EXPECT_STREQ(s, "error: none");
  sysmem_freeptr(s);
  object_free(r);

  r = jsonreader_new();
  EXPECT_EQ(jsonreader_parse(r, R"({"k":[1 2]})", &a), -1);
  ASSERT_EQ(jsonreader_statestring(r, &s), 0);
  EXPECT_STREQ(s, "',' or ']' character expected in array");
  sysmem_freeptr(s);
  EXPECT_EQ(r->line, 1);
  EXPECT_EQ(r->column, 10);
  EXPECT_EQ(r->position, 8);
  EXPECT_EQ(r->finalmode, JSONREADER_MODE_ARRAY);
  EXPECT_EQ(r->currentkey, gensym("k"));
  object_free(r);

  EXPECT_EQ(jsonreader_parse(nullptr, "[1]", &a), -1);
  r = jsonreader_new();
  EXPECT_EQ(jsonreader_parse(r, nullptr, &a), -1);
  EXPECT_EQ(jsonreader_parse(r, "[1]", nullptr), -1);
  EXPECT_EQ(jsonreader_parse_len(r, "[1]", -1, &a), -1);
  EXPECT_EQ(jsonreader_parse_len(r, "[1]", long(INT32_MAX) + 1, &a), -1);
  EXPECT_EQ(jsonreader_errorstring(r, "x", nullptr), -1);
  EXPECT_EQ(jsonreader_errorstring(nullptr, "x", &s), -1);
  EXPECT_EQ(jsonreader_statestring(r, nullptr), -1);
  object_free(r);
}

// A reader is made for one text: it goes on from the state its last parse left, so a second
// document fails, also after an error that left an action in the state.
TEST_F(JsonReader, AReaderServesOneParse) {
  for (const char* first : {"[1]", "[1}", "{\"a\":1x"}) {
    jsonreader* r = jsonreader_new();
    atom a;
    if (jsonreader_parse(r, first, &a) == 0) object_free(a.value.w_obj);
    size_t objects = zub::live_objects().size();
    atom_setlong(&a, 77);
    EXPECT_EQ(jsonreader_parse(r, "[2]", &a), -1) << first;
    EXPECT_EQ(a.value.w_long, 77);
    EXPECT_EQ(zub::live_objects().size(), objects);
    object_free(r);
  }
}

// Rewound, a reader that has parsed (well or not) parses and reports as a new reader does.
TEST_F(JsonReader, ARewoundReaderParsesAsANewOne) {
  auto run = [](jsonreader* r, const char* text) {
    atom a;
    atom_setlong(&a, 77);
    std::string out = jsonreader_parse(r, text, &a) == 0 ? jsonreader_describe(a) : "error";
    if (a.type == ATYPE_OBJECT) object_free(a.value.w_obj);
    char* message = nullptr;
    jsonreader_errorstring(r, text, &message);
    out += std::string(" / ") + (message ? message : "");
    sysmem_freeptr(message);
    return out;
  };
  for (const char* first : {"[1]", "[1}", "{\"a\":1x", "{\"k\": {\"j\": [1, 2"}) {
    for (const char* second : {"[2]", "{\"b\": {\"c\": 3}}", "{\"a\": 1 \"b\"", "", "{,}"}) {
      jsonreader* used = jsonreader_new();
      run(used, first);
      jsonreader_rewind(used);
      jsonreader* fresh = jsonreader_new();
      EXPECT_EQ(run(used, second), run(fresh, second)) << first << " then " << second;
      object_free(fresh);
      object_free(used);
    }
  }
}

// Other parts make readers by class name and reach them by message.
TEST_F(JsonReader, ClassMessages) {
  symbol* nobox = gensym("nobox");
  ASSERT_NE(class_findbyname(nobox, gensym("jsonreader_stack_entry")), nullptr);
  void* r = object_new_imp(nobox, gensym("jsonreader"), nullptr, nullptr, nullptr, nullptr, nullptr,
                           nullptr, nullptr, nullptr);
  ASSERT_NE(r, nullptr);
  atom a;
  const char* text = "{\"a\":[1]} ";
  EXPECT_EQ(intptr_t(object_method(r, gensym("parse"), const_cast<char*>(text), &a)), 0);
  EXPECT_EQ(jsonreader_describe(a), "{a=[1]}");
  object_free(a.value.w_obj);
  object_free(r);

  r = object_new_imp(nobox, gensym("jsonreader"), nullptr, nullptr, nullptr, nullptr, nullptr,
                     nullptr, nullptr, nullptr);
  EXPECT_EQ(intptr_t(object_method(r, gensym("parse_len"), const_cast<char*>(text),
                                   reinterpret_cast<void*>(intptr_t(5)), &a)),
            -1);
  char* err = nullptr;
  EXPECT_EQ(intptr_t(object_method(r, gensym("errorstring"), const_cast<char*>(text), &err)), 0);
  EXPECT_STREQ(err, "value expected for key 'a': line=1, char=6, text='...{\"a\":'");
  sysmem_freeptr(err);
  object_free(r);
}

TEST_F(JsonReader, SkipSection) {
  struct Case {
    const char* text;
    char open, close;
    int after;  // offset of the answer, -1 for null
  };
  const Case cases[] = {
      {"{a{b}c}rest", '{', '}', 7},
      {"{}", '{', '}', 2},
      {"{\"}\"}x", '{', '}', 5},
      {"{\"{{\" }x", '{', '}', 7},
      // A backslash inside a string protects the quote after it.
      {"{\"a\\\"}\"}x", '{', '}', 8},
      {"{\"a\\\\\"}x", '{', '}', 7},
      {"[1,[2,\"]\"]],", '[', ']', 11},
      {" {}", '{', '}', -1},
      {"{{}", '{', '}', -1},
      {"{\"}", '{', '}', -1},
      {"{\"\\", '{', '}', -1},
      {"", '{', '}', -1},
  };
  for (const Case& c : cases) {
    char* r = json_skipsection(c.text, c.open, c.close);
    if (c.after < 0)
      EXPECT_EQ(r, nullptr) << c.text;
    else
      EXPECT_EQ(r, c.text + c.after) << c.text;
  }
  const char* t = "{\"box\":{}} {}";
  EXPECT_EQ(json_skipobject(t), t + 10);
  EXPECT_EQ(json_skipobject(nullptr), nullptr);
}

}  // namespace
