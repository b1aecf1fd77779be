// The file-type registry: suffixes, sniffers, packages and type lists.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "kernel/files/filekinds.h"
#include "kernel/files/filetypes.h"
#include "kernel/runtime/atom.h"
#include "kernel/runtime/symbol.h"
#include "kernel/services.h"
#include "tests/support/hook_guard.h"
#include "tests/support/recording_console.h"
#include "tests/support/temp_paths.h"

namespace {

using zub::fourcc;
using zub::test::RecordingConsole;
using zub::test::TempPaths;

// Checks how names, contents and folders are turned into four-character types, and how suffixes,
// descriptions and type lists are looked up. type_of() asks by name and folder id, with or without
// sniffing the file, while sniffed() hands bytes straight to the sniffers so that a content rule
// needs no file. Both report a refusal as "(none)"; type_of() also reports "0" for a name that is
// accepted without a known type. The formats and sniffers live in a registry the tests share, and
// no test here takes back what it adds, so a new test should pick suffixes and types the others do
// not depend on.
std::string type_of(const char* name, int16_t path, int16_t sniff,
                    const std::vector<uint32_t>& types = {}) {
  // The starting value is not zero, so a call that succeeds without writing a type cannot pass for
  // the "0" answer.
  uint32_t type = 0xDEADBEEF;
  // No types means a null pointer and a count of 0, the form that admits any type.
  if (!fileformat_filetype(name, path, &type, types.empty() ? nullptr : types.data(),
                           int16_t(types.size()), sniff))
    return "(none)";
  char text[5];
  fileformat_typetostring(type, text);
  return type ? text : "0";
}

// The length comes from the string and not from a terminator, so samples with zero bytes inside
// are examined whole.
std::string sniffed(const std::string& bytes, const std::vector<uint32_t>& types = {}) {
  uint32_t type = 0;
  if (!fileformat_sniffdata(bytes.data(), long(bytes.size()), &type,
                            types.empty() ? nullptr : types.data(), int16_t(types.size())))
    return "(none)";
  char text[5];
  fileformat_typetostring(type, text);
  return text;
}

// The suffix .pat is registered for both zubb and TEXT. With sniffing on, the contents decide
// between them; with it off, or when no sniffer recognises the bytes, the entry registered first
// wins.
TEST(FileTypes, SuffixesAmbiguityAndSniffing) {
  TempPaths paths;
  paths.write("text.pat", "max v2;\n#N vpatcher");
  // The length 8 is needed because the literal holds zero bytes; without it the string would end
  // after the first byte.
  paths.write("binary.pat", std::string("\x02\x00\x00\x00\x70zub", 8) + "rest");
  paths.write("neither.pat", std::string("\x01\x02\x03\x04\x05\x06", 6));
  paths.write("notes", "plain words here");
  paths.write("empty", "");
  paths.write("patch.PAT", "x");
  paths.write("odd.unknownsuffix", "x");
  int16_t dir = paths.id();
  EXPECT_EQ(type_of("patch.PAT", dir, 0), "zubb") << "suffixes compare without regard to case";
  EXPECT_EQ(type_of("text.pat", dir, 1), "TEXT");
  EXPECT_EQ(type_of("binary.pat", dir, 1), "zubb");
  EXPECT_EQ(type_of("neither.pat", dir, 1), "zubb") << "the first entry answers";
  EXPECT_EQ(type_of("text.pat", dir, 0), "zubb") << "no sniffing: the first entry";
  EXPECT_EQ(type_of("notes", dir, 1), "TEXT");
  EXPECT_EQ(type_of("empty", dir, 1), "TEXT") << "the text test passes on nothing";
  // Without sniffing, a name that has no suffix is refused outright, while an unknown suffix is
  // accepted with type zero.
  EXPECT_EQ(type_of("notes", dir, 0), "(none)");
  EXPECT_EQ(type_of("odd.unknownsuffix", dir, 0), "0") << "no platform type on this system";
  EXPECT_EQ(type_of("odd.unknownsuffix", dir, 1), "TEXT");
  EXPECT_EQ(type_of("missing", dir, 1), "(none)") << "a file that cannot be read has no type";
  EXPECT_EQ(type_of("notes", dir, 1, {fourcc("zubb")}), "(none)") << "only the listed types";

  uint32_t type = 0;
  // Success is 0 here but 1 from fileformat_type below, so the two results must not be tested
  // alike. The contents of text.pat are text, yet the answer is zubb: the suffix alone decides.
  EXPECT_EQ(getfiletype("text.pat", dir, &type), 0);
  EXPECT_EQ(type, fourcc("zubb"));
  EXPECT_NE(getfiletype("x", 11, &type), 0) << "no collective is open";
  EXPECT_EQ(fileformat_type("patch.PAT", &type), 1);
  EXPECT_EQ(type, fourcc("zubb"));
  EXPECT_EQ(fileformat_type("noext", &type), 0);
  // type still holds zubb from the earlier call, so the zero checked next must have been written
  // by this one.
  EXPECT_EQ(fileformat_type("x.nothing", &type), 1);
  EXPECT_EQ(type, 0u);
}

TEST(FileTypes, RegisteringAgainChangesTheDescriptionOnly) {
  RecordingConsole console;
  // The pair .pat and TEXT is already registered. Adding it again must neither create a second
  // entry nor move the first, so .PAT still answers zubb and TEXT still has four suffixes.
  fileformat_add(gensym(".pat"), gensym("TEXT"), 0, gensym("Old text patcher"), gensym(""));
  EXPECT_EQ(fileformat_suffixtotype(gensym(".PAT")), fourcc("zubb"));
  // The call is given no capacity and only reports a count, so both arrays need room for the most
  // suffixes a type can have.
  symbol* suffixes[FILEFORMAT_MOST_SUFFIXES_A_TYPE];
  symbol* descriptions[FILEFORMAT_MOST_SUFFIXES_A_TYPE];
  int16_t count = 0;
  fileformat_typetosuffix_description(fourcc("TEXT"), suffixes, descriptions, &count);
  ASSERT_EQ(count, 4) << ".txt .pat .help .strings";
  EXPECT_STREQ(suffixes[1]->name, ".pat");
  EXPECT_STREQ(descriptions[1]->name, "Old text patcher");
  fileformat_printlist();
  std::vector<std::string> lines;
  for (const auto& row : console.rows()) lines.push_back(row.text);
  // A lower bound, since formats added by other tests would be printed as well. The rows checked
  // by index rest on the registration order, so a built-in format inserted ahead of them shifts
  // the numbers.
  ASSERT_GE(lines.size(), 14u);
  EXPECT_EQ(lines[0], ".txt -> TEXT, flags 0, ambiguous 0");
  EXPECT_EQ(lines[5], ".pat -> TEXT, flags 0, ambiguous 1");
  EXPECT_EQ(lines[7], ".help -> zubb, flags 1, ambiguous 1");
}

TEST(FileTypes, NameHelpers) {
  char out[FILEFORMAT_NAME_CHARS], base[FILEFORMAT_NAME_CHARS];
  fileformat_suffix(".hidden", out);
  EXPECT_STREQ(out, ".hidden");
  // The two helpers differ on a leading dot: fileformat_suffix takes all of ".hidden" as the
  // suffix, while fileformat_divide leaves it in the base so that the base is not empty.
  fileformat_divide(".hidden", out, base);
  EXPECT_STREQ(out, "");
  EXPECT_STREQ(base, ".hidden");
  fileformat_divide("a.b.txt", out, base);
  EXPECT_STREQ(out, ".txt");
  EXPECT_STREQ(base, "a.b");
  // Looks for a suffix of two parts, so a name with a single dot gives an empty string and not its
  // plain suffix.
  fileformat_suffix2("doc.zubref.xml", out);
  EXPECT_STREQ(out, ".zubref.xml");
  fileformat_suffix2("doc.xml", out);
  EXPECT_STREQ(out, "");

  fileformat_add(gensym(".xml"), gensym("tXML"), 0, nullptr, gensym(""));
  fileformat_add(gensym(".zubref.xml"), gensym("tXML"), 0, nullptr, gensym(""));
  const uint32_t xml[] = {fourcc("tXML")};
  // Both registered suffixes fit this name and have the wanted type; the longer one wins.
  // ".other.xml" is not registered, so the next name falls back to ".xml".
  fileformat_typesuffix("doc.zubref.xml", out, xml, 1);
  EXPECT_STREQ(out, ".zubref.xml");
  fileformat_typesuffix("doc.other.xml", out, xml, 1);
  EXPECT_STREQ(out, ".xml");
  fileformat_typesuffix("doc.zubref.xml", out, nullptr, 0);
  EXPECT_STREQ(out, "") << "no types, no suffix";

  const uint32_t docs[] = {fourcc("zubb"), fourcc("TEXT"), fourcc("JSON")};
  char name[FILEFORMAT_NAME_CHARS] = "x.help";
  fileformat_stripsuffix(name, docs, 3);
  EXPECT_STREQ(name, "x.help") << "a help file keeps its suffix";
  // The name is still "x.help" because the call before left it alone. This variant strips the
  // suffix even though the format is marked to keep it.
  fileformat_stripsuffixnosub(name, docs, 3, 1);
  EXPECT_STREQ(name, "x");
  std::strcpy(name, "synth.zubpat");
  fileformat_stripsuffix(name, docs, 3);
  EXPECT_STREQ(name, "synth");
  std::strcpy(name, "synth.zbo");
  fileformat_stripsuffix(name, docs, 3);
  EXPECT_STREQ(name, "synth.zbo") << "not a listed type";

  // Refused both for a format that keeps its suffix, such as .zubhelp, and for a suffix that is
  // not registered.
  EXPECT_TRUE(fileformat_subok(gensym(".zubpat")));
  EXPECT_FALSE(fileformat_subok(gensym(".zubhelp")));
  EXPECT_FALSE(fileformat_subok(gensym(".none")));
  EXPECT_EQ(fileformat_getflags("a.zubhelp"), FILEFORMAT_KEEPSUFFIX);
  EXPECT_STREQ(fileformat_suffixtodesc(gensym(".zbf"))->name, "Collective");
  // An unknown suffix gives null here, whereas an unknown type gives fileformat_typetofirstsuffix
  // an empty symbol, so this result needs a null check before its name is read.
  EXPECT_EQ(fileformat_suffixtodesc(gensym(".none")), nullptr);
  // A name without a suffix rules nothing out, so it could be of any type; a suffix registered for
  // other types does rule this one out.
  EXPECT_TRUE(fileformat_suffixcouldmap("noext", fourcc("JSON")));
  EXPECT_TRUE(fileformat_suffixcouldmap("a.ZUBPAT", fourcc("JSON")));
  EXPECT_FALSE(fileformat_suffixcouldmap("a.txt", fourcc("JSON")));
  symbol* first = nullptr;
  fileformat_typetofirstsuffix(fourcc("zubb"), &first);
  EXPECT_STREQ(first->name, ".pat");
  fileformat_typetofirstsuffix(fourcc("none"), &first);
  EXPECT_STREQ(first->name, "");

  uint32_t code = 0;
  // Short names are padded with blanks to four characters, and the way back drops the blanks
  // again: "ab" becomes "ab  " and then "ab".
  fileformat_symtofiletype(gensym("ab"), &code);
  EXPECT_EQ(code, fourcc("ab  "));
  fileformat_symtofiletype(gensym(""), &code);
  EXPECT_EQ(code, fourcc("    "));
  symbol* s = nullptr;
  EXPECT_STREQ(fileformat_filetypetosym(fourcc("ab  "), &s)->name, "ab");
  EXPECT_EQ(s, gensym("ab"));
}

TEST(FileTypes, TheFileformatMessage) {
  // The arguments are suffix, type, flags, description and kind name, in that order.
  atom args[5];
  atom_setsym(&args[0], gensym(".zubtest"));
  atom_setsym(&args[1], gensym("tZT"));
  atom_setlong(&args[2], FILEFORMAT_KEEPSUFFIX);
  atom_setsym(&args[3], gensym("Test document"));
  atom_setsym(&args[4], gensym("testkind"));
  // The refused calls come first, because once the complete message has registered .zubtest a
  // lookup could no longer show that they had added nothing.
  zub::fileformat_message(1, args);
  EXPECT_EQ(fileformat_suffixtotype(gensym(".zubtest")), 0u) << "fewer than two arguments";
  atom wrong[2];
  atom_setlong(&wrong[0], 1);
  atom_setsym(&wrong[1], gensym("tZT"));
  zub::fileformat_message(2, wrong);
  EXPECT_EQ(fileformat_suffixtotype(gensym(".zubtest")), 0u) << "the suffix must be a symbol";
  zub::fileformat_message(5, args);
  EXPECT_EQ(fileformat_suffixtotype(gensym(".zubtest")), fourcc("tZT "));
  EXPECT_EQ(fileformat_getflags("a.zubtest"), FILEFORMAT_KEEPSUFFIX);
  EXPECT_STREQ(fileformat_suffixtodesc(gensym(".zubtest"))->name, "Test document");
  symbol* kind = nullptr;
  EXPECT_EQ(filekind_suffixtokindname(gensym(".zubtest"), gensym("tZT"), &kind), 0);
  EXPECT_STREQ(kind->name, "testkind");
}

TEST(FileTypes, TypeLists) {
  uint32_t types[TYPELIST_MOST];
  int16_t count = 0;
  typelist_make(types, 127, &count);
  ASSERT_EQ(count, 15);
  EXPECT_EQ(types[0], fourcc("iLaX"));
  EXPECT_EQ(types[1], fourcc("JSON"));
  EXPECT_EQ(types[14], fourcc("dUda"));
  typelist_make(types, 2, &count);
  EXPECT_EQ(count, 1);
  // The list is written from index 0 again, and count alone says how much of the array is valid.
  // Slots past it may still hold entries of the longer list made first, so typelist_included is
  // given the count.
  typelist_make(types, 3, &count);
  EXPECT_EQ(count, 9);
  EXPECT_TRUE(typelist_included(fourcc("abcd"), nullptr, 0)) << "an empty list admits all";
  EXPECT_TRUE(typelist_included(fourcc("JSON"), types, count));
  EXPECT_FALSE(typelist_included(fourcc("zb@c"), types, count));
}

TEST(FileTypes, BuiltInSniffers) {
  struct Case {
    std::string bytes;
    const char* type;
  };
  // The samples with zero bytes carry their lengths. "AIFF" is a literal of its own because 'A' is
  // a hex digit and would otherwise be read as part of the \x00 before it. The last two samples
  // begin with the same three bytes; only the longer one goes on to bytes that contradict the MooV
  // pattern.
  const std::vector<Case> cases = {
      {"hello\tworld\n", "TEXT"},
      {"caf\xE9 au lait", "TEXT"},  // a Latin-1 letter
      {std::string("\x02\x00\x00\x00\x70", 5), "zubb"},
      {std::string("\x03\x00\x00\x00\x70zub", 8), "zubb"},
      {std::string("zb@c\x00\x00\x00\x01", 8), "zb@c"},
      {std::string("FORM\x00\x00\x01\x00" "AIFF", 12), "AIFF"},
      {std::string(".snd\x00\x00", 6), "NxTS"},
      {std::string("RIFF\x24\x00\x00\x00WAVEfmt ", 16), "WAVE"},
      {std::string("MThd\x00\x00\x00\x06", 8), "Midi"},
      {"GIF89a\x01", "GIFf"},
      {std::string("\xFF\xD8\xFF\xE0\x00\x10JFIF", 10), "JPEG"},
      {std::string("\x00\x00\x00\x20moov", 8), "MooV"},
      {std::string("\x01\x80\x90\x00\x00\x00\x00\x00\x00", 9), "(none)"},
      {std::string("\x01\x80\x90", 3), "MooV"},  // compared only as far as it goes
  };
  for (const Case& c : cases) EXPECT_EQ(sniffed(c.bytes), c.type) << c.bytes;
  // An exception to comparing only as far as the data goes: these four bytes agree with the start
  // of the pattern, yet are refused for being too few.
  EXPECT_EQ(sniffed(std::string("\x02\x00\x00\x00", 4), {fourcc("zubb")}), "(none)")
      << "fewer than five bytes are no old binary patcher";
  EXPECT_EQ(sniffed("GIF", {fourcc("JPEG"), fourcc("GIFf")}), "GIFf");
  EXPECT_EQ(sniffed("", {fourcc("WAVE")}), "WAVE") << "nothing to examine passes";

  // The text test is a fixed table, not the locale.
  const unsigned char yes[] = {'\t', '\n', '\r', ' ', 'A', '~', 0xA0, 0xE9, 0xFF};
  // Together the lists pin the edges: '~' (0x7E) passes and 0x7F does not, 0x9F fails and 0xA0
  // passes. The bytes are unsigned so that values from 0x80 up do not turn negative.
  const unsigned char no[] = {0x00, 0x07, 0x7F, 0x80, 0x9F};
  for (unsigned char c : yes) EXPECT_EQ(zub::fileformat_test_text(nullptr, &c, 0, 1, 1, nullptr), 1) << int(c);
  for (unsigned char c : no) EXPECT_EQ(zub::fileformat_test_text(nullptr, &c, 0, 1, 1, nullptr), 0) << int(c);
}

TEST(FileTypes, DefinedSniffersAreBounded) {
  RecordingConsole console;
  std::vector<atom> args(3);
  // A definition is the type followed by one atom for each byte: a number is the byte's value, "*"
  // matches any byte, and another symbol stands for its character. "ZxQ" thus fits Z, *, Q, while
  // "ZxR" fails at the third byte.
  atom_setsym(&args[0], gensym("tPAT"));
  atom_setlong(&args[1], 'Z');
  atom_setsym(&args[2], gensym("*"));
  args.resize(4);
  atom_setsym(&args[3], gensym("Q"));
  fileformat_definesniffer(long(args.size()), args.data());
  EXPECT_EQ(sniffed("ZxQ", {fourcc("tPAT")}), "tPAT");
  EXPECT_EQ(sniffed("ZxR", {fourcc("tPAT")}), "(none)");
  // A second definition of the type is dropped.
  atom_setlong(&args[1], 'Y');
  fileformat_definesniffer(long(args.size()), args.data());
  EXPECT_EQ(sniffed("ZxQ", {fourcc("tPAT")}), "tPAT");

  // One atom for the type and FILEFORMAT_SNIFF_BYTES + 1 for the pattern, which is a single byte
  // more than a sniffer may have.
  std::vector<atom> big(FILEFORMAT_SNIFF_BYTES + 2);
  atom_setsym(&big[0], gensym("tBIG"));
  for (size_t i = 1; i < big.size(); ++i) atom_setlong(&big[i], 'a');
  fileformat_definesniffer(long(big.size()), big.data());
  // This is the only row so far, so the repeated definition of tPAT above was dropped without a
  // message.
  ASSERT_EQ(console.rows().size(), 1u);
  EXPECT_EQ(console.rows()[0].kind, 1);
  EXPECT_EQ(sniffed(std::string(300, 'a'), {fourcc("tBIG")}), "(none)") << "refused";

  atom number;
  atom_setlong(&number, 3);
  fileformat_definesniffer(1, &number);
  EXPECT_EQ(console.rows().size(), 2u) << "the type must be a symbol";
}

TEST(FileTypes, FoldersAndPackages) {
  TempPaths paths;
  paths.mkdir("folder");
  paths.mkdir("Thing.zbo/Contents");
  paths.mkdir("Tool.app");
  paths.mkdir("bundle/Contents");
  // This file is what makes "bundle" a package, as its name has no suffix. Tool.app is the reverse
  // case: an empty folder that gets its type from the suffix alone.
  paths.write("bundle/Contents/Info.plist", "<plist/>");
  paths.mkdir("fake.zbo.d");
  int16_t dir = paths.id();
  EXPECT_EQ(type_of("folder", dir, 0), "fold");
  EXPECT_EQ(type_of("Thing.zbo", dir, 0), "iLaX");
  EXPECT_EQ(type_of("Tool.app", dir, 1), "APPL");
  EXPECT_EQ(type_of("bundle", dir, 1), "(none)") << "a package without a suffix has no type";
  // Only the last suffix counts, so .zbo in the middle of the name leaves this an ordinary folder.
  EXPECT_EQ(type_of("fake.zbo.d", dir, 0), "fold");
  char suffix[FILEFORMAT_NAME_CHARS];
  uint32_t type = 1;
  EXPECT_EQ(fileformat_ispkg("Thing.zbo", dir, suffix, &type), 1);
  EXPECT_STREQ(suffix, ".zbo");
  EXPECT_EQ(type, 0u) << "no platform types";
  EXPECT_EQ(fileformat_ispkg("bundle", dir, suffix, &type), 1);
  // The buffer held ".zbo" from the call before, so an empty string shows that it is cleared for a
  // package without a suffix.
  EXPECT_STREQ(suffix, "");
  EXPECT_EQ(fileformat_ispkg("folder", dir, suffix, &type), 0);
  // The suffix is not enough by itself: the item must also be a folder to count as a package.
  paths.write("plain.zbo", "a file is no package");
  EXPECT_EQ(fileformat_ispkg("plain.zbo", dir, suffix, &type), 0);
}

}  // namespace
