// File-usage reports: the messages to "#CX" that objects append for the collective builder.
#include "kernel/files/fileusage.h"

#include <gtest/gtest.h>

#include <string>

#include "kernel/containers/atomarray.h"
#include "kernel/files/filetypes.h"
#include "kernel/runtime/atom.h"
#include "kernel/runtime/binbuf.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/symbol.h"
#include "kernel/services.h"
#include "kernel/system/sysmem.h"
#include "tests/support/hook_guard.h"
#include "tests/support/recording_console.h"
#include "tests/support/temp_paths.h"

namespace zub::test {
namespace {

// The buffer's messages as text, and the atoms of its first message.
std::string text_of(binbuf* b) {
  char** h = sysmem_newhandle(0);
  long length = 0;
  // The handle starts empty and binbuf_totext fills it; the character count comes back in length.
  binbuf_totext(b, h, &length);
  // Built from the length, so the text needs no closing zero; a length of zero or less gives an
  // empty string without reading the handle.
  std::string text(length > 0 ? *h : "", size_t(length > 0 ? length : 0));
  sysmem_freehandle(h);
  for (char& c : text)
    if (c == '\r') c = ' ';
  // A line end after the last message has just become a space. One is dropped, so the expected
  // text can end at its semicolon.
  if (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

TEST(FileUsage, EachReportIsOneMessageToTheBuilder) {
  TempPaths paths;
  paths.write("loop.wav", "RIFF");
  // The folder's id is known only at run time, so the expected text is put together from it: with
  // id 5 the first message reads "#CX addfile 0 loop.wav 5;".
  const std::string id = std::to_string(paths.id());
  binbuf* b = binbuf_new();
  fileusage_addfile(b, 0, "loop.wav", 0);           // found on the search path
  fileusage_addfile(b, 3, "missing.wav", 0);        // not found: path 0
  fileusage_addfile(b, 0, "some/where/x.txt", 12);  // in a folder: its last component
  fileusage_addfiletype(b, 1, "loop.wav", 0, fourcc("TEXT"));
  fileusage_addfilename(b, 0, "#1 odd;name");
  fileusage_addpathname(b, 2, "/abs/p.txt");
  fileusage_copyfolder(b, "media", 1);
  fileusage_makefolder(b, "out");
  EXPECT_EQ(text_of(b), "#CX addfile 0 loop.wav " + id + "; #CX addfile 3 missing.wav 0; "
                        "#CX addfile 0 x.txt 12; #CX addfiletype 1 loop.wav " + id + " TEXT; "
                        "#CX addfilename 0 \"#1 odd;name\"; #CX addpathname 2 /abs/p.txt; "
                        "#CX copyfolder media 1; #CX makefolder out;");
  // The odd name stays one symbol, not an argument or a message end.
  long p1 = 0, p2 = 0;
  atom a;
  int found = 0;
  // p1 and p2 carry the reading position from call to call, so they start at zero and are left
  // alone; a result other than 0 ends the loop.
  while (binbuf_getatom(b, &p1, &p2, &a) == 0)
    if (atom_gettype(&a) == ATYPE_SYMBOL && atom_getsym(&a) == gensym("#1 odd;name")) ++found;
  EXPECT_EQ(found, 1);
  object_free(b);
}

TEST(FileUsage, PackagesAreReportedOnlyWhenFound) {
  RecordingConsole console;
  binbuf* b = binbuf_new();
  fileusage_addpackage(b, "pkg", nullptr);
  EXPECT_EQ(text_of(b), "");
  EXPECT_TRUE(console.has(1, "unable to locate package 'pkg', could not add to standalone"));

  // From here on any package name is found, at path 7. The path does not appear in the messages.
  HookGuard<decltype(FileServices::packages_getpackagepath)> found(
      file_services().packages_getpackagepath, [](const char*) -> int16_t { return 7; });
  atom subs[2];
  atom_setsym(&subs[0], gensym("a"));
  atom_setsym(&subs[1], gensym("b"));
  atomarray* list = atomarray_new(2, subs);
  fileusage_addpackage(b, "pkg", list);
  fileusage_addpackage(b, "pkg", nullptr);
  // The names in the list are joined to the package's name with underscores: pkg, a and b give
  // pkg_a_b. Without a list the last argument is an empty symbol, which leaves just the space
  // before the semicolon.
  EXPECT_EQ(text_of(b), "#CX addpackage pkg pkg_a_b; #CX addpackage pkg ;");
  long p1 = 0, p2 = 0;
  atom a;
  // The first message has five atoms, its semicolon included, so the ninth read is the fourth atom
  // of the second message.
  for (int i = 0; i < 9; ++i) binbuf_getatom(b, &p1, &p2, &a);
  EXPECT_EQ(atom_getsym(&a), gensym("")) << "the empty name without a list";
  object_free(list);
  object_free(b);
}

}  // namespace
}  // namespace zub::test
