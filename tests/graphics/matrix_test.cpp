// Affine matrices go through the toolkit's float transform for every change.
#include "graphics/matrix.h"

#include <gtest/gtest.h>

#include <cmath>

namespace zub::test {
namespace {

TEST(Matrix, InitialisersAndRotation) {
  t_jmatrix m;
  jgraphics_matrix_init_rotate(&m, M_PI / 2);
  // The cosine of the double nearest to pi / 2 is about 6e-17, not 0, so this needs a tolerance,
  // while the sine rounds to exactly 1.
  EXPECT_NEAR(m.xx, 0.0, 1e-12);
  EXPECT_DOUBLE_EQ(m.yx, 1.0);
  EXPECT_DOUBLE_EQ(m.xy, -1.0);
  EXPECT_NEAR(m.yy, 0.0, 1e-12);
  double x = 1, y = 0;
  jgraphics_matrix_transform_point(&m, &x, &y);
  EXPECT_NEAR(x, 0.0, 1e-6);
  EXPECT_NEAR(y, 1.0, 1e-6);

  jgraphics_matrix_init_translate(&m, 3, 4);
  EXPECT_EQ(m.x0, 3);
  EXPECT_EQ(m.y0, 4);
  jgraphics_matrix_init_scale(&m, 2, 5);
  EXPECT_EQ(m.xx, 2);
  EXPECT_EQ(m.yy, 5);
  jgraphics_matrix_init_identity(&m);
  EXPECT_EQ(m.xx, 1);
  EXPECT_EQ(m.yx, 0);
}

TEST(Matrix, ModifiersApplyAfterTheMatrix) {
  t_jmatrix m;
  jgraphics_matrix_init_scale(&m, 2, 2);
  jgraphics_matrix_translate(&m, 5, 0);  // x' = 2x + 5
  double x = 1, y = 1;
  jgraphics_matrix_transform_point(&m, &x, &y);
  EXPECT_EQ(x, 7);
  EXPECT_EQ(y, 2);

  jgraphics_matrix_init_translate(&m, 1, 2);
  jgraphics_matrix_scale(&m, 3, 4);  // translation scaled too
  // The y offset is 2 * 4 = 8. Had the scale been applied before the matrix, the offsets would
  // have stayed 1 and 2.
  EXPECT_EQ(m.x0, 3);
  EXPECT_EQ(m.y0, 8);

  jgraphics_matrix_init_identity(&m);
  jgraphics_matrix_rotate(&m, M_PI);
  x = 1, y = 0;
  jgraphics_matrix_transform_point(&m, &x, &y);
  EXPECT_NEAR(x, -1, 1e-6);
  EXPECT_NEAR(y, 0, 1e-6);
}

TEST(Matrix, MultiplyIsFirstAThenB) {
  t_jmatrix a, b, r;
  jgraphics_matrix_init_translate(&a, 10, 0);
  jgraphics_matrix_init_scale(&b, 2, 2);
  jgraphics_matrix_multiply(&r, &a, &b);
  // The origin goes to x = 10 through a and then to 20 through b. The opposite order would leave
  // it at 10, because scaling does not move the origin.
  double x = 0, y = 0;
  jgraphics_matrix_transform_point(&r, &x, &y);
  EXPECT_EQ(x, 20);
  EXPECT_EQ(y, 0);
}

TEST(Matrix, InvertAndFloatPrecision) {
  t_jmatrix m;
  jgraphics_matrix_init(&m, 2, 0, 0, 4, 6, 8);
  jgraphics_matrix_invert(&m);
  // The matrix maps x to 2x + 6 and y to 4y + 8, so (6, 8) is the image of the origin and the
  // inverse has to bring it back to (0, 0).
  double x = 6, y = 8;
  jgraphics_matrix_transform_point(&m, &x, &y);
  EXPECT_EQ(x, 0);
  EXPECT_EQ(y, 0);

  jgraphics_matrix_init(&m, 0, 0, 0, 0, 0, 0);
  jgraphics_matrix_invert(&m);  // singular: unchanged
  EXPECT_EQ(m.xx, 0);
  EXPECT_EQ(m.yy, 0);

  jgraphics_matrix_init(&m, 0.1, 0, 0, 1, 0, 0);
  EXPECT_EQ(m.xx, 0.1);  // kept exactly
  // Moving by nothing still passes every coefficient through float, so 0.1 comes back as the
  // nearest float widened to double.
  jgraphics_matrix_translate(&m, 0, 0);
  EXPECT_EQ(m.xx, 0.10000000149011612);  // through float
}

}  // namespace
}  // namespace zub::test
