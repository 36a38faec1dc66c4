// The handset is a 32-bit target with IEEE doubles: check the build matches.
#include <gtest/gtest.h>
#include <cfloat>
#include <cstdint>

TEST(BuildTarget, PointersAreFourBytes) {
  EXPECT_EQ(sizeof(void*), 4u);
  EXPECT_EQ(sizeof(long), 4u);
  EXPECT_EQ(sizeof(char16_t), 2u);
}

TEST(BuildTarget, DoublesAreEvaluatedInDoublePrecision) {
  // x87 would evaluate in extended precision; SSE keeps doubles as doubles.
  EXPECT_EQ(FLT_EVAL_METHOD, 0);
  volatile double a = 1.0, b = DBL_EPSILON / 2;
  EXPECT_EQ(a + b - a, 0.0);
}
