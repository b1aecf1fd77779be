// Common main of every test executable.
#include <gtest/gtest.h>

#include "tests/support/kernel_init.h"

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  zub::test::init_kernel();
  return RUN_ALL_TESTS();
}
