#include <gtest/gtest.h>

#include "patcher/box.h"
#include "patcher/patcher.h"
#include "tests/patcher/patcher_fixture.h"

namespace zub::test {
namespace {

class BoxTest : public PatcherTest {};

TEST_F(BoxTest, Smoke) {
  t_jpatcher* p = new_patcher();
  ASSERT_NE(p, nullptr);
  t_jbox* b = add_at(p, 10, 20);
  ASSERT_NE(b, nullptr);
}

}  // namespace
}  // namespace zub::test
