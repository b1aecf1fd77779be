// Symbol objects: creation directly and by typed arguments, and finding them in a list.
#include "kernel/containers/symobject.h"

#include <gtest/gtest.h>

#include "kernel/runtime/linklist.h"
#include "kernel/runtime/atom.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/symbol.h"
#include "tests/support/kernel_init.h"

namespace {

// Checks symbol objects made from a symbol directly and through typed creation by class name, then
// searches a list of them by symbol. The suite sets the kernel up once, before its test runs. Both
// ways of creating an object without a symbol must give the empty symbol, not a null one.
class SymObject : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { zub::test::init_kernel(); }
};

TEST_F(SymObject, CreationAndFindingInAList) {
  auto* a = static_cast<symobject*>(symobject_new(gensym("alpha")));
  auto* none = static_cast<symobject*>(symobject_new(nullptr));
  ASSERT_NE(a, nullptr);
  ASSERT_NE(none, nullptr);
  EXPECT_EQ(a->sym, gensym("alpha"));
  EXPECT_EQ(a->flags, 0);
  EXPECT_EQ(a->data, nullptr);
  EXPECT_EQ(none->sym, gensym(""));

  // Typed creation takes an optional symbol.
  atom arg{};
  atom_setsym(&arg, gensym("beta"));
  auto* b = static_cast<symobject*>(
      object_new_typed(gensym("nobox"), gensym("symobject"), 1, &arg));
  auto* bare = static_cast<symobject*>(
      object_new_typed(gensym("nobox"), gensym("symobject"), 0, nullptr));
  ASSERT_NE(b, nullptr);
  ASSERT_NE(bare, nullptr);
  EXPECT_EQ(b->sym, gensym("beta"));
  EXPECT_EQ(bare->sym, gensym(""));
  // This one is freed by hand because it never enters the list; the other three are freed with it.
  object_free(bare);

  linklist* list = linklist_new();
  linklist_append(list, none);
  linklist_append(list, a);
  linklist_append(list, b);
  void* found = nullptr;
  // The result is a zero-based position: the objects stand at 0, 1 and 2, so "beta" gives 2.
  EXPECT_EQ(linklist_findfirst(list, &found, symobject_linklist_match, gensym("beta")), 2);
  EXPECT_EQ(found, b);
  EXPECT_EQ(linklist_findfirst(list, &found, symobject_linklist_match, gensym("gamma")), -1);
  EXPECT_EQ(symobject_linklist_match(nullptr, gensym("alpha")), 0);
  object_free(list);  // frees the symbol objects it holds
}

}  // namespace
