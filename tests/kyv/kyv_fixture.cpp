/*
 * Prepares the runtime and a plug-in folder before each test, then hands out boxes, catchers and
 * matrices and frees them when the test ends. A message sent into a box leaves through its outlets
 * and reaches a catcher, which appends it to a list; heard_matrix turns such a record back into a
 * matrix by looking its name up in the registry. The plain functions of the catcher class reach
 * the running test through g_current. SetUp saves the file services before it touches the loader,
 * and TearDown puts them back.
 */
#include "tests/kyv/kyv_fixture.h"

#include <cstring>
#include <filesystem>

#include "kernel/runtime/atom.h"
#include "kernel/runtime/callunit.h"
#include "kernel/runtime/class.h"
#include "kernel/runtime/dispatch.h"
#include "kernel/runtime/legacy.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/outlet.h"
#include "kernel/runtime/registry.h"
#include "kernel/runtime/symbol.h"
#include "kernel/services.h"
#include "loader/external.h"
#include "loader/nametab.h"

namespace zub::test {

namespace fs = std::filesystem;

namespace {

zubclass* g_catcher = nullptr;
KyvTest* g_current = nullptr;

void* catcher_new() { return object_alloc(g_catcher); }

// The atoms are copied, so the record outlives the sender's argument array. A catcher without a
// list drops the message. The row count dates the message against the console: 2 means it arrived
// after two rows had been printed.
void* catcher_anything(Catcher* x, symbol* s, long argc, atom* argv) {
  if (x->heard)
    x->heard->push_back({s->name, std::vector<atom>(argv, argv + argc),
                         g_current ? g_current->console_rows() : 0});
  return nullptr;
}

zubclass* catcher_class() {
  // The class is made on the first call and kept for the whole process, so later tests reuse it.
  if (!g_catcher) {
    g_catcher = class_new("kyvcatch", to_method(&catcher_new), nullptr, long(sizeof(Catcher)),
                          nullptr, 0);
    class_addmethod(g_catcher, to_method(&catcher_anything), "anything", ATYPE_GIMME, 0);
    class_register(gensym("nobox"), g_catcher);
  }
  return g_catcher;
}

}  // namespace

void KyvTest::SetUp() {
  LoaderTest::SetUp();
  ASSERT_EQ(kyv_init(), 0);
  g_current = this;
  saved_files_ = file_services();
  loader::externals_init();
  loader::nametab_reset();
  external_loadfailclear();
  // The built bundles, on the search path as the application's "externals" folder puts them.
  for (const char* name : {"kyv.sobel.zbo", "kyv.mxform2d.zbo"}) {
    const fs::path from = fs::path(ZUB_EXTERNALS) / name;
    if (fs::exists(from))
      fs::copy(from, fs::path(paths_.folder()) / name, fs::copy_options::recursive);
  }
  // The framework's test box.
  const fs::path proc = fs::path(paths_.folder()) / "kyvtest.proc.zbo/Contents/Linux";
  fs::create_directories(proc);
  fs::copy_file(ZUB_KYVTEST_PROC, proc / "kyvtest.proc.so");
}

void KyvTest::TearDown() {
  // Boxes go before the receivers of their outlets.
  kept_.free_all();
  for (void* c : catchers_) object_free(c);
  catchers_.clear();
  for (void* m : matrices_) object_free(m);
  matrices_.clear();
  // The catchers hold bare pointers to these lists, so the lists go after them.
  for (auto* l : lists_) delete l;
  lists_.clear();
  external_loadfailclear();
  loader::nametab_reset();
  file_services() = saved_files_;
  g_current = nullptr;
  LoaderTest::TearDown();
}

object* KyvTest::box(const char* classname, const std::vector<atom>& args) {
  // The count is narrowed to 16 bits, so args must hold fewer than 32768 atoms.
  void* x = newinstance(gensym(classname), int16_t(args.size()), const_cast<atom*>(args.data()));
  return x ? static_cast<object*>(keep(x)) : nullptr;
}

std::vector<Heard>* KyvTest::listen(object* b, long n) {
  auto* heard = new std::vector<Heard>;
  lists_.push_back(heard);
  auto* c = static_cast<Catcher*>(object_alloc(catcher_class()));
  c->heard = heard;
  catchers_.push_back(c);
  outlet_add(outlet_nth(b, n), c);
  return heard;
}

void KyvTest::send_matrix(object* b, void* m) {
  atom a;
  atom_setsym(&a, kyv_matrix_getname(m));
  typedmess(b, gensym("kyv_matrix"), 1, &a);
}

kyv_matrix* KyvTest::heard_matrix(const std::vector<Heard>& heard) {
  // Searching from the end finds the newest matrix even when other messages followed it.
  for (auto it = heard.rbegin(); it != heard.rend(); ++it) {
    if (it->selector == "kyv_matrix" && it->atoms.size() == 1)
      return static_cast<kyv_matrix*>(
          object_findregistered(gensym("kyvern"), atom_getsym(&it->atoms[0])));
  }
  return nullptr;
}

kyv_matrix* KyvTest::matrix(symbol* type, long planes, const std::vector<long>& dims) {
  kyv_matrix_info info{};
  info.type = type;
  info.planecount = planes;
  info.dimcount = long(dims.size());
  for (size_t i = 0; i < dims.size(); ++i) info.dim[i] = dims[i];
  void* m = kyv_matrix_new(&info);
  if (m) matrices_.push_back(m);
  return static_cast<kyv_matrix*>(m);
}

void send(void* x, const char* selector, std::vector<atom> args) {
  typedmess(x, gensym(selector), long(args.size()), args.data());
}

namespace {
// The strides are in bytes and include row padding. In a 4-plane char matrix of 3 x 2 (strides 4
// and 16), plane 3 of cell (2, 1) lies at 16 + 2 * 4 + 3 = 27.
char* at(const kyv_matrix* m, long x, long y, long k, long z) {
  const long es = kyv_matrix_typesize(m->info.type);
  return m->data + z * m->info.dimstride[2] + y * m->info.dimstride[1] + x * m->info.dimstride[0] +
         k * es;
}
}  // namespace

double get(const kyv_matrix* m, long x, long y, long k, long z) {
  const char* p = at(m, x, y, k, z);
  symbol* t = m->info.type;
  if (t == _kyv_sym_char) return *reinterpret_cast<const uint8_t*>(p);
  if (t == _kyv_sym_long) return *reinterpret_cast<const int32_t*>(p);
  if (t == _kyv_sym_float32) return *reinterpret_cast<const float*>(p);
  return *reinterpret_cast<const double*>(p);
}

// The value must fit the element type, as converting an out-of-range double to an integer is
// undefined. Fractions are cut toward zero: 2.9 is stored as 2 in a char matrix.
void set(kyv_matrix* m, long x, long y, long k, double v, long z) {
  char* p = at(m, x, y, k, z);
  symbol* t = m->info.type;
  if (t == _kyv_sym_char) {
    *reinterpret_cast<uint8_t*>(p) = uint8_t(v);
  } else if (t == _kyv_sym_long) {
    *reinterpret_cast<int32_t*>(p) = int32_t(v);
  } else if (t == _kyv_sym_float32) {
    *reinterpret_cast<float*>(p) = float(v);
  } else {
    *reinterpret_cast<double*>(p) = v;
  }
}

}  // namespace zub::test
