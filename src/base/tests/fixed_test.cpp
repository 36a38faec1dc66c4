// Fixed-point arithmetic, trigonometry and the explicit integer helpers,
// against double-precision references.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>

#include "vornbase/fixed.h"
#include "vornbase/geometry.h"

using namespace VornBase;

namespace {

// Checks the fixed-point arithmetic in two ways: tables of exact values pin down the edge cases,
// and sweeps compare results with the same calculation done in double. A 16.16 value v stands for
// v / 65536, so 0x18000 is 1.5. The multiply and divide sweeps skip exact results outside the
// 32-bit range, since no comparable answer exists there. The trigonometry sweeps keep the worst
// error and bound it once at the end.
TEST(FixMulTest, SpecifiedValuesAndBothPaths) {
  struct {
    int32_t p, f, expected;
  } cases[] = {
      {0x18000, 0x18000, 0x24000},      // 1.5 x 1.5, split path
      {-0x8000, 0x8000, -0x4000},       // rounded path
      {0x10000000, 0x20000, 0x20000000},
      {12345, 0, 0},
      {0, 12345, 0},
      {-77777, 0x10000, -77777},
      {1, 0x8000, 1},                   // 0.5 rounds up in magnitude
      {-1, 0x8000, -1},
      {46340, 46340, 32767},            // largest rounded product
      {0x7fffffff, -0x10000, -0x7fffffff},
  };
  for (auto& c : cases) {
    EXPECT_EQ(FixMul(c.p, c.f), c.expected) << c.p << " " << c.f;
    int32_t v = c.p;
    FixMul(&v, c.f);
    EXPECT_EQ(v, c.expected);
  }
}

TEST(FixMulTest, CloseToDoubleWhereTheProductFits) {
  // 46340 is the largest value whose square fits in int32_t: it gives 2147395600, while 46341
  // gives 2147488281. The list ends at INT32_MIN + 1 because negating INT32_MIN below would
  // overflow.
  const int32_t values[] = {1, 2, 3, 0x7fff, 0x8000, 46340, 46341, 46342, 0xffff, 0x10000, 0x10001,
                            0x12345, 0x7ffff, 0x100000, 0x1234567, 0x7fffffff, INT32_MIN + 1};
  for (int32_t a : values)
    for (int32_t b : values)
      for (int sa : {1, -1})
        for (int sb : {1, -1}) {
          const int32_t p = a * sa, f = b * sb;
          const double exact = double(p) * double(f) / 65536.0;
          if (std::fabs(exact) >= 2147483647.0) continue;
          EXPECT_NEAR(double(FixMul(p, f)), exact, 1.0) << p << " " << f;
        }
}

TEST(FixDivTest, SpecifiedValuesAndReference) {
  // A zero divisor saturates with the sign of the dividend, and the negative limit is -0x7fffffff,
  // not INT32_MIN.
  EXPECT_EQ(FixDiv(0x10000, 0), 0x7fffffff);
  EXPECT_EQ(FixDiv(-0x10000, 0), -0x7fffffff);
  EXPECT_EQ(FixDiv(0x30000, 0x20000), 0x18000);
  EXPECT_EQ(FixDiv(0, 0), 0);
  EXPECT_EQ(FixDiv(12345, 0x10000), 12345);
  EXPECT_EQ(FixDiv(INT32_MIN, 0x20000), -0x40000000);
  const int32_t values[] = {1, 3, 0x7fff, 0xffff, 0x10000, 0x10001, 0x12345, 0x7ffff,
                            0x1234567, 0x7fffffff, INT32_MIN + 1};
  for (int32_t p : values)
    for (int32_t f : values)
      for (int s : {1, -1}) {
        const double exact = double(p) * s * 65536.0 / double(f);
        if (std::fabs(exact) >= 2147483647.0) continue;
        // The halving of large remainders loses low bits: a relative bound.
        EXPECT_NEAR(double(FixDiv(p * s, f)), exact, 1.0 + std::fabs(exact) * 1e-4) << p << " " << f;
      }
}

TEST(DoubleToFixedTest, SaturatesAndTruncates) {
  // Scaling by 65536 comes before truncation toward zero: 1 / 131072 becomes 0.5 and then 0, and
  // 32767.99999 becomes about 2147483647.3, which still fits.
  struct {
    double v;
    int32_t expected;
  } cases[] = {
      {40000.0, 0x7fffffff}, {-0.5, -0x8000}, {1.0, 0x10000}, {-40000.0, INT32_MIN},
      {32767.99999, 0x7FFFFFFF}, {-32768.0, INT32_MIN}, {1.0 / 131072.0, 0}, {-1.0 / 131072.0, 0},
      {NAN, 0}, {INFINITY, 0x7fffffff}, {-INFINITY, INT32_MIN},
  };
  for (auto& c : cases) {
    // Starts at 1 so that the cases expecting 0, NAN among them, pass only if the function writes
    // its output.
    int32_t out = 1;
    DoubleToFixed(&out, c.v);
    EXPECT_EQ(out, c.expected) << c.v;
  }
  EXPECT_EQ(SaturateDouble(3e9), INT32_MAX);
  EXPECT_EQ(SaturateDouble(-3e9), INT32_MIN);
  EXPECT_EQ(RoundDouble(2.5), 3);
  EXPECT_EQ(RoundDouble(-2.5), -3);
  EXPECT_EQ(RoundDouble(-2.4), -2);
}

TEST(IntegerHelpersTest, DivisionRoundingAndDefiniteEdges) {
  // Where the quotient fits, a = b * floor + mod, and mod takes the sign of the divisor: -7 = 2 *
  // -4 + 1. INT32_MIN / -1 would be 2^31, so it saturates to INT32_MAX; a zero divisor saturates
  // by the sign of a. Both report remainder 0.
  struct {
    int32_t a, b, trunc, floor, ceil, mod;
  } cases[] = {
      {7, 2, 3, 3, 4, 1},
      {-7, 2, -3, -4, -3, 1},
      {7, -2, -3, -4, -3, -1},
      {-7, -2, 3, 3, 4, -1},
      {-8, 2, -4, -4, -4, 0},
      {INT32_MIN, -1, INT32_MAX, INT32_MAX, INT32_MAX, 0},
      {INT32_MIN, 2, -0x40000000, -0x40000000, -0x40000000, 0},
      {INT32_MIN, 3, -715827882, -715827883, -715827882, 1},
      {5, 0, INT32_MAX, INT32_MAX, INT32_MAX, 0},
      {-5, 0, INT32_MIN, INT32_MIN, INT32_MIN, 0},
      {0, 0, 0, 0, 0, 0},
  };
  for (auto& c : cases) {
    EXPECT_EQ(TruncDiv(c.a, c.b), c.trunc) << c.a << "/" << c.b;
    EXPECT_EQ(FloorDiv(c.a, c.b), c.floor) << c.a << "/" << c.b;
    EXPECT_EQ(CeilDiv(c.a, c.b), c.ceil) << c.a << "/" << c.b;
    EXPECT_EQ(FloorMod(c.a, c.b), c.mod) << c.a << "%" << c.b;
  }
  EXPECT_EQ(WrapAdd(INT32_MAX, 1), INT32_MIN);
  EXPECT_EQ(WrapSub(INT32_MIN, 1), INT32_MAX);
  EXPECT_EQ(WrapMul(0x10000, 0x10000), 0);
  EXPECT_EQ(WrapNeg(INT32_MIN), INT32_MIN);
  EXPECT_EQ(WrapShl(-1, 16), -65536);
  EXPECT_EQ(Sar(-3, 1), -2);
  EXPECT_EQ(Magnitude(INT32_MIN), 0x80000000u);
  EXPECT_EQ(SatAdd(INT32_MAX, 1), INT32_MAX);
  EXPECT_EQ(SatSub(INT32_MIN, 1), INT32_MIN);
  EXPECT_EQ(SatMul(0x10000, -0x10000), INT32_MIN);
  // The product is 2^32, so the intermediate needs more than 32 bits although the quotient fits.
  EXPECT_EQ(MulDiv(0x40000000, 4, 8), 0x20000000);
  EXPECT_EQ(MulDiv(1, 1, 0), INT32_MAX);
  EXPECT_EQ(Round26_6(31), 0);
  EXPECT_EQ(Round26_6(32), 64);
  EXPECT_EQ(Round26_6(-33), -64);
  EXPECT_EQ(FixedToIntRound(0x18000), 2);
  EXPECT_EQ(FixedToIntFloor(-1), -1);
}

TEST(TrigTest, SinCosAgainstDouble) {
  int32_t s, c;
  FixSinCos(0, &s, &c);
  EXPECT_NEAR(s, 0, 1);
  EXPECT_NEAR(c, 0x10000, 1);
  int worst = 0;
  // Runs from two turns below zero to four above, so angles on both sides need reduction to a
  // single turn.
  for (int32_t angle = -2 * KFixTwoPi; angle <= 4 * KFixTwoPi; angle += 997) {
    FixSinCos(angle, &s, &c);
    const double a = angle / 65536.0;
    const int es = std::abs(s - int(std::lround(std::sin(a) * 65536)));
    const int ec = std::abs(c - int(std::lround(std::cos(a) * 65536)));
    worst = std::max(worst, std::max(es, ec));
  }
  EXPECT_LE(worst, 4);
  int32_t c2, s2;
  // Here the cosine pointer comes first. The two functions must agree exactly, not just within the
  // tolerance.
  FixCosSin(12345, &c2, &s2);
  FixSinCos(12345, &s, &c);
  EXPECT_EQ(c2, c);
  EXPECT_EQ(s2, s);
  // Extreme angles reduce without overflow.
  FixSinCos(INT32_MIN, &s, &c);
  FixSinCos(INT32_MAX, &s, &c);
}

TEST(TrigTest, Atan2SpecifiedPointsAndGrid) {
  // The arguments are x then y, the reverse of std::atan2. The negative x axis gives +pi (205887),
  // not -pi.
  EXPECT_EQ(FixAtan2(1, 0), 0);
  EXPECT_EQ(FixAtan2(0, 1), 102944);
  EXPECT_EQ(FixAtan2(-1, 0), 205887);
  EXPECT_EQ(FixAtan2(1, 1), 51472);
  EXPECT_EQ(FixAtan2(0, 0), 0);
  TVector v;
  v.iX = 0;
  v.iY = -5;
  EXPECT_EQ(FixAtan2(&v), -102944);
  int worst = 0;
  for (int x = -40; x <= 40; x += 3)
    for (int y = -40; y <= 40; y += 3) {
      if (x == 0 && y == 0) continue;
      const int32_t got = FixAtan2(x * 1000, y * 1000);
      const int32_t want = int32_t(std::lround(std::atan2(double(y), double(x)) * 65536));
      int d = std::abs(got - want);
      // Neighbouring angles on either side of the cut differ by almost a full turn: -205887
      // against 205887 gives 411774, which folds to 1.
      if (d > 205000) d = std::abs(d - 411775);  // the cut at pi
      worst = std::max(worst, d);
    }
  EXPECT_LE(worst, 140);  // the series stops after a term of 127 or less
  FixAtan2(INT32_MIN, INT32_MIN);
  FixAtan2(INT32_MIN, 1);
}

TEST(TrigTest, AngleDeltaPowLengthSqrt) {
  // The delta is the second angle minus the first, taken the short way round with a turn of
  // 411774. Half a turn, 205887, stays positive; one unit more wraps to -205886.
  EXPECT_EQ(FixAngleDelta(0, 100), 100);
  EXPECT_EQ(FixAngleDelta(100, 0), 411674 - 411774);  // -100
  EXPECT_EQ(FixAngleDelta(0, 205888), 205888 - 411774);
  EXPECT_EQ(FixAngleDelta(0, 205887), 205887);
  int32_t two = 0x20000;
  EXPECT_EQ(FixPow(&two, 0x30000), 0x80000);
  int32_t nonPositive = 0;
  EXPECT_EQ(FixPow(&nonPositive, 0x8000), 0);
  nonPositive = -0x10000;
  EXPECT_EQ(FixPow(&nonPositive, 0x8000), 0);
  int32_t big = 0x7fff0000;
  EXPECT_EQ(FixPow(&big, 0x20000), INT32_MAX);
  EXPECT_EQ(FixLength(3, 4), 5);
  EXPECT_EQ(FixLength(1, 1), 1);
  const int32_t xy[2] = {INT32_MIN, INT32_MIN};
  EXPECT_EQ(FixLength(xy), INT32_MAX);
  EXPECT_EQ(FixVectorLength(6, 8), 10);
  for (uint32_t n : {0u, 1u, 2u, 3u, 4u, 15u, 16u, 17u, 65535u * 65535u, 65536u * 65535u,
                     0xFFFFFFFFu, 0x40000000u, 0x3FFFFFFFu}) {
    // The root rounds down, so r * r <= n < (r + 1) * (r + 1). For 0xFFFFFFFF, r is 65535 and the
    // upper square is 2^32, hence the 64-bit arithmetic.
    const uint32_t r = ISqrt(n);
    EXPECT_LE(uint64_t(r) * r, n);
    EXPECT_GT((uint64_t(r) + 1) * (uint64_t(r) + 1), n);
  }
}

}  // namespace
