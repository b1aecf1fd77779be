// The file object: opening, byte orders, lines, whole text, and counts that come from outside.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kernel/containers/atomarray.h"
#include "kernel/runtime/string.h"
#include "kernel/files/obfile.h"
#include "kernel/runtime/atom.h"
#include "kernel/runtime/attrtyped.h"
#include "kernel/runtime/dispatch.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/symbol.h"
#include "tests/support/atoms.h"
#include "tests/support/temp_paths.h"

namespace {

using zub::test::afloat;
using zub::test::along;
using zub::test::asym;
using zub::test::TempPaths;

// Writes small files through the object's messages and checks the bytes on disk, or prepares files
// and reads them back the same way. File owns one object for a scope: the constructor hands over
// name and access as two atoms, send goes by message name and set by attribute name. Where a test
// checks written bytes, the writer's scope ends first, so the object is freed before the file is
// inspected. Each test declares its TempPaths ahead of its File objects, so the folder helper
// outlives them.
struct File {
  t_obfile* x;
  File(const char* name, const char* access) {
    atom a[2] = {asym(name), asym(access)};
    x = static_cast<t_obfile*>(obfile_new(nullptr, 2, a));
  }
  ~File() { object_free(x); }
  // The answer starts as ATYPE_NOTHING, so a method that leaves it alone can be told from one that
  // answered. The dispatch's error code is dropped here.
  atom send(const char* msg, std::vector<atom> args = {}) {
    atom rv;
    rv.type = ATYPE_NOTHING;
    rv.value.w_long = 0;
    object_method_typed(x, gensym(msg), long(args.size()), args.data(), &rv);
    return rv;
  }
  void set(const char* attr, const char* value) {
    object_attr_setsym(x, gensym(attr), gensym(value));
  }
};

// The atoms of an atom array answered in the returned atom (freed here).
std::vector<atom> taken(atom rv) {
  std::vector<atom> out;
  if (rv.type != ATYPE_OBJECT) return out;
  auto* a = reinterpret_cast<atomarray*>(rv.value.w_obj);
  long ac = 0;
  atom* av = nullptr;
  atomarray_getatoms(a, &ac, &av);
  // The atoms are copied before the array is freed, since av may point into its storage.
  out.assign(av, av + ac);
  object_free(a);
  return out;
}

TEST(ObFile, ByteOrderOfIntegersAndFloats) {
  TempPaths p;
  struct Case {
    const char* order;
    std::string bytes;
  };
  // 258 is 0x0102, so big order puts 01 first and little puts 02 first. The native case expects
  // the little layout and so holds only on a little-endian host.
  for (const Case& c : {Case{"big", std::string("\x01\x02", 2)}, Case{"little", "\x02\x01"},
                        Case{"native", "\x02\x01"}}) {
    SCOPED_TRACE(c.order);
    {
      File f("n.bin", "write");
      ASSERT_EQ(f.x->isopen, 1);
      f.set("byteorder", c.order);
      EXPECT_EQ(f.send("writeint16", {along(258)}).value.w_long, 1);
    }
    EXPECT_EQ(p.read("n.bin"), c.bytes);
    File r("n.bin", "read");
    r.set("byteorder", c.order);
    auto v = taken(r.send("readint16", {along(1)}));
    ASSERT_EQ(v.size(), 1u);
    EXPECT_EQ(v[0].value.w_long, 258);
  }
  File f("mixed.bin", "readwrite");
  // An unknown order falls back to native.
  f.set("byteorder", "middle");
  EXPECT_EQ(object_attr_getsym(f.x, gensym("byteorder")), gensym("native"));
  f.set("byteorder", "big");
  f.send("writeint16", {along(-2)});
  f.send("writeint32", {along(-100000), along(7)});
  f.send("writefloat32", {afloat(0.5)});
  f.send("writefloat64", {afloat(-2.25)});
  // Back to the start, so the reads below follow the order and widths of the writes.
  object_attr_setlong(f.x, gensym("position"), 0);
  EXPECT_EQ(taken(f.send("readint16", {along(1)}))[0].value.w_long, -2) << "sign-extended";
  auto ints = taken(f.send("readint32", {along(2)}));
  ASSERT_EQ(ints.size(), 2u);
  EXPECT_EQ(ints[0].value.w_long, -100000);
  // 0.5 and -2.25 are exact in binary, so they survive both widths and compare with plain
  // equality.
  EXPECT_EQ(taken(f.send("readfloat32", {along(1)}))[0].value.w_float, 0.5f);
  EXPECT_EQ(taken(f.send("readfloat64", {along(1)}))[0].value.w_float, -2.25f);
  EXPECT_EQ(object_attr_getlong(f.x, gensym("eof")), 2 + 8 + 4 + 8);
}

TEST(ObFile, LinesTextAndCharacters) {
  TempPaths p;
  p.write("l.txt", "ab\r\ncd");
  File f("l.txt", "read");
  ASSERT_EQ(f.x->isopen, 1);
  EXPECT_EQ(object_attr_getsym(f.x, gensym("filename")), gensym("l.txt"));
  // CR LF counts as one break, and a last line without a break is still answered.
  EXPECT_EQ(f.send("readline").value.w_sym, gensym("ab"));
  EXPECT_EQ(f.send("readline").value.w_sym, gensym("cd"));
  EXPECT_EQ(f.send("readline").type, ATYPE_NOTHING);

  p.write("long.txt", "0123456789\n");
  File g("long.txt", "read");
  EXPECT_EQ(g.send("readline", {along(4)}).value.w_sym, gensym("0123"));
  // The limit stops inside the line and leaves the rest unread; a limit of 0 then consumes
  // nothing, so readchars starts at "4".
  EXPECT_EQ(object_attr_getlong(g.x, gensym("position")), 4);
  EXPECT_EQ(g.send("readline", {along(0)}).type, ATYPE_NOTHING);
  auto chars = taken(g.send("readchars", {along(2)}));
  ASSERT_EQ(chars.size(), 2u);
  EXPECT_EQ(chars[0].value.w_sym, gensym("4"));
  EXPECT_EQ(g.send("readstring", {along(3)}).value.w_sym, gensym("678"));
  // The position is now 4 + 2 + 3 = 9, yet the whole text comes back.
  atom t = g.send("readtext");
  ASSERT_EQ(t.type, ATYPE_OBJECT);
  EXPECT_STREQ(string_getptr(reinterpret_cast<_string*>(t.value.w_obj)), "0123456789\n");
  object_free(t.value.w_obj);

  {
    File w("out.txt", "write");
    w.set("linebreak", "dos");
    // The answer counts the text, not the two break bytes.
    EXPECT_EQ(w.send("writeline", {asym("hi")}).value.w_long, 2);
    w.set("linebreak", "mac");
    w.send("writeline", {asym("yo")});
    // A symbol gives its first character; the number and the empty symbol each give a zero byte.
    w.send("writechars", {asym("xyz"), along(5), asym("")});
    // Only the low byte is kept: 0x141 becomes 0x41, "A".
    w.send("writebytes", {along(0x141), along(10)});
  }
  // The length is explicit because of the embedded zeros: 4 + 3 + 3 + 2 = 12.
  EXPECT_EQ(p.read("out.txt"), std::string("hi\r\nyo\rx\0\0A\n", 12));
}

TEST(ObFile, CountsFromOutsideAndClosedFiles) {
  TempPaths p;
  p.write("s.bin", std::string("\x01\x02\x03\x04\x05", 5));
  File f("s.bin", "read");
  for (long bad : {-1L, -100000L, 0L}) {
    atom rv = f.send("readbytes", {along(int32_t(bad))});
    EXPECT_EQ(rv.type, ATYPE_NOTHING) << bad;
  }
  // A huge count reads what there is: the allocation follows the file, not the count.
  auto all = taken(f.send("readbytes", {along(2147483647)}));
  ASSERT_EQ(all.size(), 5u);
  EXPECT_EQ(all[4].value.w_long, 5);
  object_attr_setlong(f.x, gensym("position"), 1);
  // Four bytes remain after position 1, one whole value. The count asks for 2^32 bytes, which
  // would wrap to 0 in 32 bits.
  EXPECT_EQ(taken(f.send("readint32", {along(1 << 30)})).size(), 1u) << "whole values only";
  object_attr_setlong(f.x, gensym("position"), -5);
  EXPECT_EQ(object_attr_getlong(f.x, gensym("position")), 5) << "a negative position is refused";
  object_attr_setlong(f.x, gensym("eof"), -1);
  EXPECT_EQ(object_attr_getlong(f.x, gensym("eof")), 5);
  EXPECT_EQ(p.read("s.bin").size(), 5u);

  // Closed: writers answer 0, readers leave the atom, readtext fails, getters give 0.
  f.send("close");
  EXPECT_EQ(object_attr_getlong(f.x, gensym("isopen")), 0);
  EXPECT_EQ(f.send("writebytes", {along(1)}).type, ATYPE_LONG);
  EXPECT_EQ(f.send("readbytes", {along(1)}).type, ATYPE_NOTHING);
  atom rv;
  // Called directly, because send would hide the error code.
  EXPECT_NE(object_method_typed(f.x, gensym("readtext"), 0, nullptr, &rv), 0);
  EXPECT_EQ(object_attr_getlong(f.x, gensym("position")), 0);

  // Opening for reading a name that is nowhere fails with the search's code; for writing it
  // makes the file in the default folder.
  File missing("nowhere.txt", "read");
  EXPECT_EQ(missing.x->isopen, 0);
  EXPECT_NE(obfile_open(missing.x), 0);
  EXPECT_FALSE(p.exists("nowhere.txt"));
  File made("made.txt", "write");
  EXPECT_EQ(made.x->isopen, 1);
  EXPECT_TRUE(p.exists("made.txt"));
  EXPECT_EQ(object_attr_getsym(made.x, gensym("filetype")), gensym("TEXT"));
  File odd("x.txt", "sideways");
  EXPECT_EQ(object_attr_getsym(odd.x, gensym("access")), gensym("read"));
  // Short names are padded with spaces (0x20), first character in the highest byte.
  EXPECT_EQ(zub::obfile_sym2type(gensym("ab")), 0x61622020u);
}

}  // namespace
