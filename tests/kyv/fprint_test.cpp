// kyv.fprint through boxes made from the built bundle: "write" and the file it makes, "read"
// and the matrix it sends, the delimiter and file attributes, and the file state of the box.
#include <dlfcn.h>
#include <elf.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "kernel/runtime/atom.h"
#include "kernel/runtime/attrtyped.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/symbol.h"
#include "kernel/system/sysfile.h"
#include "kyv-externs/fprint/fprint.h"
#include "tests/kyv/kyv_fixture.h"
#include "tests/support/atoms.h"

namespace zub::test {
namespace {

class FprintTest : public KyvTest {
 protected:
  void SetUp() override {
    KyvTest::SetUp();
    // The built bundle, on the search path beside the others.
    namespace fs = std::filesystem;
    const fs::path from = fs::path(ZUB_EXTERNALS) / "kyv.fprint.zbo";
    ASSERT_TRUE(fs::exists(from));
    fs::copy(from, fs::path(paths_.folder()) / "kyv.fprint.zbo", fs::copy_options::recursive);
  }
  object* fprint(const std::vector<atom>& args = {}) {
    object* b = box("kyv.fprint", args);
    if (b) {
      out_ = listen(b, 0);
      dump_ = listen(b, 1);
    }
    return b;
  }
  kyv_fprint* op(object* b) { return static_cast<kyv_fprint*>(zub_kyv_obex_kyvob_get(b)); }
  // The 3-plane 2 x 2 char example.
  kyv_matrix* example() {
    kyv_matrix* m = matrix(_kyv_sym_char, 3, {2, 2});
    fill(m, [](long x, long y, long k) { return double(10 * (1 + k + 3 * x + 6 * y)); });
    return m;
  }
  // The "write" reports heard on the dump outlet, as "a b".
  std::vector<std::string> writes() {
    std::vector<std::string> out;
    for (const Heard& h : *dump_)
      if (h.selector == "write" && h.atoms.size() == 2)
        out.push_back(std::to_string(atom_getlong(&h.atoms[0])) + " " +
                      std::to_string(atom_getlong(&h.atoms[1])));
    return out;
  }
  std::vector<Heard>* out_ = nullptr;
  std::vector<Heard>* dump_ = nullptr;
};

const char kExample[] = "10 20 30\t40 50 60\r70 80 90\t100 110 120\r";

TEST_F(FprintTest, WriteStoresOneMatrixAndReportsTheSize) {
  object* b = fprint();
  ASSERT_NE(b, nullptr) << (console_.texts().empty() ? "" : console_.texts()[0]);
  // A longer old file of the same name is cut to the new text.
  paths_.write("ex.txt", std::string(100, 'x'));
  send(b, "write", {A(paths_.path("ex.txt").c_str())});
  send_matrix(b, example());
  EXPECT_EQ(paths_.read("ex.txt"), kExample);
  EXPECT_EQ(writes(), (std::vector<std::string>{"1 39"}));
  EXPECT_TRUE(out_->empty());
  // The file is closed: the next matrix has no file.
  send_matrix(b, example());
  EXPECT_TRUE(console_.has(1, "kyv.fprint: no file is open for writing"));
}

TEST_F(FprintTest, WriteNamesAndFolders) {
  std::string sub = paths_.mkdir("sub");
  object* b = fprint();
  // A bare name lands in the default folder; a full path makes its folder the new default.
  send(b, "write", {A("bare.txt")});
  send_matrix(b, example());
  EXPECT_EQ(paths_.read("bare.txt"), kExample);
  send(b, "write", {A((sub + "/full.txt").c_str())});
  send_matrix(b, example());
  send(b, "write", {A("next.txt")});
  send_matrix(b, example());
  EXPECT_TRUE(paths_.exists("sub/next.txt"));
  // A number names the file by its text.
  send(b, "write", {A(5)});
  send_matrix(b, example());
  EXPECT_TRUE(paths_.exists("sub/5"));
  // A second "write" before a matrix is refused, and the first file gets the matrix.
  send(b, "write", {A("first.txt")});
  send(b, "write", {A("second.txt")});
  EXPECT_TRUE(console_.has(1, "kyv.fprint: a write file is already open"));
  send_matrix(b, example());
  EXPECT_EQ(paths_.read("sub/first.txt"), kExample);
  EXPECT_FALSE(paths_.exists("sub/second.txt"));
  // Names of 2048 bytes or more are refused, not cut.
  std::string longname(2048, 'n');
  send(b, "write", {A(longname.c_str())});
  EXPECT_TRUE(console_.has(1, "kyv.fprint: file name too long (2048 bytes)"));
  EXPECT_FALSE(reinterpret_cast<fprint_box*>(b)->writeopen);
  // Without a name the save dialog is asked; with no one to answer it is cancelled quietly.
  size_t rows = console_.rows().size();
  send(b, "write");
  EXPECT_FALSE(reinterpret_cast<fprint_box*>(b)->writeopen);
  EXPECT_EQ(console_.rows().size(), rows);
}

TEST_F(FprintTest, AttributesShapeTheText) {
  struct Case {
    std::vector<atom> args;
    std::string text;
  } cases[] = {
      {{A("@writemode"), A(1), A("@precision"), A(0)}, "10 20 30\t40 50 60\r70 80 90\t100 110 120\r"},
      {{A("@writemode"), A(1), A("@precision"), A(-1)},
       "10.000000 20.000000 30.000000\t40.000000 50.000000 60.000000\r"
       "70.000000 80.000000 90.000000\t100.000000 110.000000 120.000000\r"},
      {{A("@coldelim"), A(";")}, "10 20 30;40 50 60\r70 80 90;100 110 120\r"},
      {{A("@planedelim"), A("comma")}, "10c20c30\t40c50c60\r70c80c90\t100c110c120\r"},
  };
  int n = 0;
  for (const Case& c : cases) {
    object* b = fprint(c.args);
    std::string name = "attr" + std::to_string(n++) + ".txt";
    send(b, "write", {A(paths_.path(name).c_str())});
    send_matrix(b, example());
    EXPECT_EQ(paths_.read(name), c.text) << name;
  }
}

TEST_F(FprintTest, Delimiters) {
  object* b = fprint();
  kyv_fprint* x = op(b);
  auto shown = [&](const char* name) { return std::string(object_attr_getsym(x, gensym(name))->name); };
  EXPECT_EQ(shown("planedelim"), "space");
  EXPECT_EQ(shown("coldelim"), "tab");
  EXPECT_EQ(shown("rowdelim"), "cr");
  send(b, "coldelim", {A(";")});
  EXPECT_EQ(shown("coldelim"), ";");
  send(b, "coldelim", {A("comma")});
  EXPECT_EQ(shown("coldelim"), "c");
  send(b, "planedelim", {A("-")});
  EXPECT_TRUE(console_.has(0, "illegal delimiter"));
  EXPECT_EQ(shown("planedelim"), "space");
  send(b, "rowdelim", {A(".")});
  EXPECT_TRUE(console_.has(1, "kyv.fprint: illegal delimiter"));
  EXPECT_EQ(shown("rowdelim"), "cr");
}

TEST_F(FprintTest, FileHandlesCannotBeSetByMessages) {
  object* b = fprint();
  send(b, "fref_w", {A(1234)});
  send(b, "fref_r", {A(1234)});
  EXPECT_EQ(op(b)->f.fref_w, 0);
  EXPECT_EQ(op(b)->f.fref_r, 0);
}

TEST_F(FprintTest, ReadSendsTheFileAsAMatrix) {
  paths_.write("ex.txt", kExample);
  paths_.write("line.txt", "1\t2\t3\r");
  object* b = fprint();
  // A full path, then a bare name found through the search path.
  send(b, "read", {A(paths_.path("ex.txt").c_str())});
  kyv_matrix* m = heard_matrix(*out_);
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->info.planecount, 3);
  EXPECT_EQ(m->info.dimcount, 2);
  EXPECT_EQ(get(m, 1, 1, 2), 120);
  EXPECT_EQ(get(m, 0, 1, 0), 70);
  out_->clear();
  send(b, "read", {A("line.txt")});
  m = heard_matrix(*out_);
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->info.dimcount, 2);
  EXPECT_EQ(m->info.dim[0], 3);
  EXPECT_EQ(m->info.dim[1], 1);
  EXPECT_EQ(get(m, 2, 0, 0), 3);
  EXPECT_FALSE(reinterpret_cast<fprint_box*>(b)->readopen);
  // A name found nowhere: "file not found" and nothing sent.
  out_->clear();
  send(b, "read", {A("nowhere.txt")});
  EXPECT_TRUE(console_.has(0, "file not found"));
  EXPECT_TRUE(out_->empty());
  // A read that ends with a format error still sends the matrix.
  paths_.write("bad.txt", "1\t2x\r3\t4\r");
  send(b, "read", {A("bad.txt")});
  EXPECT_TRUE(console_.has(1, "kyv.fprint: input file is improperly formatted"));
  EXPECT_NE(heard_matrix(*out_), nullptr);
}

TEST_F(FprintTest, DefaultDir) {
  std::string sub = paths_.mkdir("dd");
  object* b = fprint({A("@defaultdir"), A(sub.c_str())});
  ASSERT_NE(b, nullptr) << (console_.texts().empty() ? "" : console_.texts()[0]);
  // "getdefaultdir" answers the folder as a path on the dump outlet.
  send(b, "getdefaultdir");
  ASSERT_FALSE(dump_->empty());
  ASSERT_EQ(dump_->back().selector, "defaultdir");
  ASSERT_EQ(dump_->back().atoms.size(), 1u);
  EXPECT_NE(std::string(atom_getsym(&dump_->back().atoms[0])->name).find(sub),
            std::string::npos);
  send(b, "write", {A("in_dd.txt")});
  send_matrix(b, example());
  EXPECT_TRUE(paths_.exists("dd/in_dd.txt"));
  send(b, "defaultdir", {A("/no/such/folder/anywhere/x")});
  EXPECT_TRUE(console_.has(1, "/no/such/folder/anywhere/x is not valid: can't set defaultdir"));
}

TEST_F(FprintTest, FreeingTheBoxClosesItsWriteFile) {
  object* b = fprint();
  send(b, "write", {A(paths_.path("open.txt").c_str())});
  sysfile_handle* fh = reinterpret_cast<fprint_box*>(b)->writefile;
  ASSERT_NE(fh, nullptr);
  ASSERT_TRUE(zub::sysfile_islive(fh));
  object_free(b);
  EXPECT_FALSE(zub::sysfile_islive(fh));
}

TEST_F(FprintTest, AFailedCloseReportsAndForgetsTheFile) {
  // The write file becomes a pipe: the text goes in, but its position cannot be read, so the
  // close fails; the box reports "write 0 <code>" and takes a new "write" afterwards.
  object* b = fprint();
  send(b, "write", {A(paths_.path("pipe.txt").c_str())});
  auto* box = reinterpret_cast<fprint_box*>(b);
  ASSERT_NE(box->writefile, nullptr);
  int p[2];
  ASSERT_EQ(pipe(p), 0);
  ASSERT_GE(dup2(p[1], box->writefile->fork), 0);
  send_matrix(b, example());
  ASSERT_EQ(writes().size(), 1u);
  EXPECT_EQ(writes()[0].substr(0, 2), "0 ");
  EXPECT_NE(writes()[0], "0 0");
  EXPECT_FALSE(box->writeopen);
  EXPECT_EQ(box->writefile, nullptr);
  close(p[0]);
  close(p[1]);
  send(b, "write", {A(paths_.path("after.txt").c_str())});
  send_matrix(b, example());
  EXPECT_EQ(paths_.read("after.txt"), kExample);
}

// The names a shared object takes from others, and whether each asks for a version (the C and
// C++ runtimes' names do; the program's API has none).
std::vector<std::pair<std::string, bool>> imports(const std::string& file) {
  std::ifstream in(file, std::ios::binary);
  std::vector<char> b((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<std::pair<std::string, bool>> out;
  if (b.size() < sizeof(Elf64_Ehdr)) return out;
  auto* eh = reinterpret_cast<const Elf64_Ehdr*>(b.data());
  auto* sh = reinterpret_cast<const Elf64_Shdr*>(b.data() + eh->e_shoff);
  const Elf64_Shdr *dynsym = nullptr, *versym = nullptr;
  for (int i = 0; i < eh->e_shnum; ++i) {
    if (sh[i].sh_type == SHT_DYNSYM) dynsym = &sh[i];
    if (sh[i].sh_type == SHT_GNU_versym) versym = &sh[i];
  }
  if (!dynsym) return out;
  const char* names = b.data() + sh[dynsym->sh_link].sh_offset;
  auto* syms = reinterpret_cast<const Elf64_Sym*>(b.data() + dynsym->sh_offset);
  size_t count = dynsym->sh_size / sizeof(Elf64_Sym);
  auto* vers = versym ? reinterpret_cast<const uint16_t*>(b.data() + versym->sh_offset) : nullptr;
  for (size_t i = 1; i < count; ++i) {
    if (syms[i].st_shndx != SHN_UNDEF || ELF64_ST_BIND(syms[i].st_info) == STB_WEAK) continue;
    out.emplace_back(names + syms[i].st_name, vers && (vers[i] & 0x7fff) >= 2);
  }
  return out;
}

TEST_F(FprintTest, TheBundleTakesOnlyExportsOfTheProgramAndTheFramework) {
  // What the bundle imports by bare name must be an export of the program or of the matrix
  // framework, never a name the C library also defines (such as "error"), which would bind to
  // the library's function instead.
  const std::string so =
      std::string(ZUB_EXTERNALS) + "/kyv.fprint.zbo/Contents/Linux/kyv.fprint.so";
  auto names = imports(so);
  ASSERT_FALSE(names.empty());
  void* program = dlopen(nullptr, RTLD_NOW);
  void* libc = dlopen("libc.so.6", RTLD_NOW | RTLD_NOLOAD);
  ASSERT_NE(libc, nullptr);
  for (const auto& [n, versioned] : names) {
    // API names kept out of the program's table because the C library has them too.
    for (const char* kept_out : {"error", "warn", "clock_gettime"}) EXPECT_NE(n, kept_out);
    if (versioned) continue;
    EXPECT_NE(dlsym(program, n.c_str()), nullptr) << n;
    EXPECT_EQ(dlsym(libc, n.c_str()), nullptr) << n;
  }
  dlclose(libc);
}

}  // namespace
}  // namespace zub::test
