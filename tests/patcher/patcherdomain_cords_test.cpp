// Patcher domains on real cords: the patcher library answers the kernel's end-point hook, so
// that a domain outlet's edges follow where their cords end.
#include <gtest/gtest.h>

#include <vector>

#include "kernel/runtime/atom.h"
#include "kernel/sched/multigraph.h"
#include "kernel/sched/patcherdomain.h"
#include "kernel/services.h"
#include "patcher/cordgeom.h"
#include "patcher/patcher.h"
#include "patcher/patchline.h"
#include "tests/patcher/patcher_fixture.h"
#include "tests/support/atoms.h"

namespace zub::test {
namespace {

class PatcherDomainCordsTest : public PatcherTest {};

TEST_F(PatcherDomainCordsTest, EdgesOrderByTheirCordsEndPoints) {
  t_jpatcher* p = new_patcher();
  t_jbox* a = add_at(p, 0, 0);
  t_jbox* b = add_at(p, 100, 50);
  t_jbox* c = add_at(p, 200, 50);
  std::vector<atom> ab = {aobj(a), along(0), aobj(b), along(0)};
  std::vector<atom> ac = {aobj(a), along(0), aobj(c), along(0)};
  ASSERT_EQ(jpatcher_connect(p, S("connect"), 4, ab.data()), 0);
  ASSERT_EQ(jpatcher_connect(p, S("connect"), 4, ac.data()), 0);
  t_jpatchline* to_b = jpatcher_getpatchline(p, a, 0, b, 0);
  t_jpatchline* to_c = jpatcher_getpatchline(p, a, 0, c, 0);
  ASSERT_NE(to_b, nullptr);
  ASSERT_NE(to_c, nullptr);

  auto hook = zub::patcher_services().jpatchline_get_endpoint;
  ASSERT_NE(hook, nullptr);
  double x = -1, y = -1, ex = 0, ey = 0;
  ASSERT_TRUE(hook(reinterpret_cast<object*>(to_b), &x, &y));
  jpatchline_getendpoint(to_b, &ex, &ey);  // the centre of b's inlet 0
  EXPECT_EQ(x, ex);
  EXPECT_EQ(y, ey);
  EXPECT_GT(x, 100);
  EXPECT_LT(x, 150);
  EXPECT_FALSE(hook(reinterpret_cast<object*>(a), &x, &y));  // not a cord

  // Edges carrying the cords: the one ending further right comes first.
  multinode* from = multinode_new(0, 1, nullptr, 1);
  multinode* nb = multinode_new(1, 0, nullptr, 1);
  multinode* nc = multinode_new(1, 0, nullptr, 1);
  multiedge* eb = multinode_connect(from, 0, nb, 0, to_b, MULTIGRAPH_FLAG_KEEP);
  multiedge* ec = multinode_connect(from, 0, nc, 0, to_c, MULTIGRAPH_FLAG_KEEP);
  EXPECT_EQ(patcherdomain_patchline_cmpfn(ec, eb), 1);
  EXPECT_EQ(patcherdomain_patchline_cmpfn(eb, ec), 0);
  for (multiedge* e : {eb, ec}) {
    multiedge_disconnect(e, nullptr);
    multiedge_free(e);
  }
  for (multinode* n : {from, nb, nc}) multinode_free(n);
}

}  // namespace
}  // namespace zub::test
