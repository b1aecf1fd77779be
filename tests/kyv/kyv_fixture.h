// What the matrix plug-in tests share: the built bundles copied into the test's default folder
// (on the search path), boxes made by name as a patch makes them, a recording receiver for their
// outlets, and matrices filled and read cell by cell.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "kernel/services.h"
#include "kyvern/internal.h"
#include "tests/loader/loader_fixture.h"
#include "tests/support/atoms.h"

namespace zub::test {

// Atoms for argument lists: {A("@mode"), A(1)}.
inline atom A(const char* s) { return asym(s); }
inline atom A(int v) { return along(v); }
inline atom A(long v) { return along(int32_t(v)); }
inline atom A(double v) { return afloat(v); }

// Sends the message with the atoms to the object.
void send(void* x, const char* selector, std::vector<atom> args = {});

// One message a catcher received.
struct Heard {
  std::string selector;
  std::vector<atom> atoms;
  size_t console_rows;  // how many console rows there were when it arrived
};

// A receiver that records every message it gets.
struct Catcher {
  object ob;
  std::vector<Heard>* heard;
};

class KyvTest : public LoaderTest {
 public:
  size_t console_rows() const { return console_.texts().size(); }

 protected:
  void SetUp() override;
  void TearDown() override;

  // A new box of the class, made through the object-name road with the atoms of `args`.
  object* box(const char* classname, const std::vector<atom>& args = {});
  // A catcher on outlet `n` of the box; what it hears lands in the returned list.
  std::vector<Heard>* listen(object* box, long n);
  // Sends "kyv_matrix <name of m>" to the box.
  void send_matrix(object* box, void* m);
  // The matrix named by the last "kyv_matrix" message heard, or null.
  kyv_matrix* heard_matrix(const std::vector<Heard>& heard);

  // A new matrix (freed after the test); dims as given.
  kyv_matrix* matrix(symbol* type, long planes, const std::vector<long>& dims);

 private:
  std::vector<std::vector<Heard>*> lists_;
  std::vector<void*> catchers_;
  std::vector<void*> matrices_;
  FileServices saved_files_;
};

// Element access: plane k of cell (x, y[, z]) as a double.
double get(const kyv_matrix* m, long x, long y, long k, long z = 0);
void set(kyv_matrix* m, long x, long y, long k, double v, long z = 0);
// Every element of the matrix's first two dimensions from a function of (x, y, k).
template <class F>
void fill(kyv_matrix* m, F f) {
  for (long y = 0; y < m->info.dim[1]; ++y)
    for (long x = 0; x < m->info.dim[0]; ++x)
      for (long k = 0; k < m->info.planecount; ++k) set(m, x, y, k, f(x, y, k));
}

}  // namespace zub::test
