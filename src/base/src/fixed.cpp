// 16.16 fixed-point arithmetic and trigonometry.
#include "vornbase/fixed.h"

#include <cmath>

namespace VornBase {

int32_t SaturateDouble(double v) {
  // NaN has to be caught first: it fails both range tests below and would reach the integer
  // conversion, which is undefined for it.
  if (std::isnan(v)) return 0;
  if (v >= 2147483647.0) return INT32_MAX;
  if (v <= -2147483648.0) return INT32_MIN;
  return int32_t(v);
}

// Halves round away from zero: 2.5 gives 3 and -2.5 gives -3, since the conversion truncates.
int32_t RoundDouble(double v) { return v >= 0 ? SaturateDouble(v + 0.5) : SaturateDouble(v - 0.5); }

void DoubleToFixed(TFixed* out, double value) { *out = SaturateDouble(value * 65536.0); }

// Truncates toward zero instead of rounding; 1.5 becomes 98304.
TFixed DoubleToFixed(double value) { return SaturateDouble(value * 65536.0); }

TFixed FixMul(TFixed p, TFixed f) {
  if (f == 0) return 0;
  if (p == 0 || f == KFixOne) return p;
  const uint32_t m1 = Magnitude(p);
  const uint32_t m2 = Magnitude(f);
  uint32_t r;
  // Below 46341 the product stays under 2^31, so the rounding half can be added without overflow.
  // 0.5 x 0.5 is 32768 x 32768 = 2^30, and the shift leaves 16384, or 0.25. The split branch
  // truncates instead.
  if (m1 < 46341 && m2 < 46341) {
    r = (m1 * m2 + 0x8000u) >> 16;
  } else {
    // Split product; every partial product wraps modulo 2^32 as on the
    // handset (the operation does not saturate).
    r = m2 * (m1 >> 16) + (m1 & 0xFFFFu) * (m2 >> 16) + (((m1 & 0xFFFFu) * (m2 & 0xFFFFu)) >> 16);
  }
  const bool negative = (p < 0) != (f < 0);
  return negative ? int32_t(0u - r) : int32_t(r);
}

void FixMul(TFixed* inout, TFixed factor) { *inout = FixMul(*inout, factor); }

TFixed FixDiv(TFixed p, TFixed f) {
  if (p == 0 || f == KFixOne) return p;
  const bool negative = (p < 0) != (f < 0);
  const uint32_t m2 = Magnitude(f);
  // Division by zero gives the largest magnitude with the sign of p. 0 / 0 never gets here; it
  // returned 0 above.
  if (m2 == 0) return negative ? -0x7fffffff : 0x7fffffff;
  const uint32_t m1 = Magnitude(p);
  uint32_t r;
  if (m1 <= 0xFFFFu) {
    r = (m1 << 16) / m2;
  } else {
    const uint32_t q = m1 / m2;
    uint32_t rem = m1 % m2;
    uint32_t d = m2;
    // The remainder must fit 16 bits before it is shifted up by 16. Halving the divisor with it
    // keeps the ratio, at the cost of low bits. For 3.0 / 2.0, q is 1 and the remainder 65536
    // halves to 32768 over 65536, which adds 32768: 98304, or 1.5.
    while (rem > 0xFFFFu) {
      rem >>= 1;
      d >>= 1;
    }
    r = (q << 16) + (rem << 16) / d;
  }
  return negative ? int32_t(0u - r) : int32_t(r);
}

void FixDiv(TFixed* inout, TFixed divisor) { *inout = FixDiv(*inout, divisor); }

namespace {

// atan(2^-i) x 2^26, rounded; 0 from i = 28 on.
struct TAtanTable {
  int32_t iValue[32];
  TAtanTable() {
    for (int i = 0; i < 32; ++i)
      iValue[i] = i < 28 ? int32_t(std::llround(std::atan(std::ldexp(1.0, -i)) * 67108864.0)) : 0;
  }
};
const TAtanTable& AtanTable() {
  static const TAtanTable table;
  return table;
}

constexpr int32_t KQuarterPi26 = 52707179;  // pi/4 x 2^26

}  // namespace

// Finds the octant, turns a vector by shifts and adds to an angle between pi/4 and pi/2, then
// mirrors it into place and scales it to length one.
void FixSinCos(TFixed angle, TFixed* sine, TFixed* cosine) {
  int32_t a = angle % KFixTwoPi;
  if (a < 0) a += KFixTwoPi;
  int32_t k = int32_t(double(a) * (1.0 / 51471.85));
  if (k > 7) k = 7;
  if (k < 0) k = 0;
  // The factor 1024 lifts 16.16 radians to the 2^26 scale of the table.
  const int32_t residual = a * 1024 - k * KQuarterPi26;
  int32_t r = (k & 1) ? residual : KQuarterPi26 - residual;

  // The vector (1, 1) already stands at pi/4, so the loop starts at i = 1. It only turns forward,
  // and skips a step larger than the angle left.
  int32_t x = 1 << 26, y = 1 << 26;
  const TAtanTable& table = AtanTable();
  for (int i = 1; i < 32 && r > 0; ++i) {
    if (r >= table.iValue[i]) {
      r -= table.iValue[i];
      const int32_t nx = x - (y >> i);
      const int32_t ny = y + (x >> i);
      x = nx < 0 ? 0 : nx;
      y = ny;
    }
  }
  // Even octants computed the angle pi/2 - residual, odd ones pi/4 +
  // residual; map back to the octant.
  int32_t c, s;
  switch (k) {
    case 0: c = y; s = x; break;
    case 1: c = x; s = y; break;
    case 2: c = -x; s = y; break;
    case 3: c = -y; s = x; break;
    case 4: c = -y; s = -x; break;
    case 5: c = -x; s = -y; break;
    case 6: c = x; s = -y; break;
    default: c = y; s = -x; break;
  }
  // Each step taken stretches the vector, and which steps are taken depends on the angle, so the
  // length is measured rather than assumed.
  const int32_t length = FixLength(c, s);
  *sine = FixDiv(s, length);
  *cosine = FixDiv(c, length);
}

void FixCosSin(TFixed angle, TFixed* cosine, TFixed* sine) { FixSinCos(angle, sine, cosine); }

// Signed turn from angle to other, taking the shorter way: three quarters of a turn ahead comes
// back as a quarter turn behind. One turn at most is added or removed, so the angles should lie
// within a turn of each other.
TFixed FixAngleDelta(TFixed angle, TFixed other) {
  int32_t d = WrapSub(other, angle);
  if (d < 0) d = WrapAdd(d, KFixTwoPiAlt);
  if (d >= KFixPiAlt) d = WrapSub(d, KFixTwoPiAlt);
  return d;
}

TFixed FixPow(const TFixed* v, TFixed s) {
  // The logarithm of a value that is not positive has no meaning: 0.
  if (*v <= 0) return 0;
  // Computes v^s as exp(s x ln v). For 2.0 to the power 0.5 the result is 92682, or 1.4142.
  const double r = std::exp(double(s) / 65536.0 * std::log(double(*v) / 65536.0)) * 65536.0;
  return SaturateDouble(r + 0.5);
}

int32_t FixLength(int32_t x, int32_t y) {
  const double dx = x, dy = y;
  return SaturateDouble(std::sqrt(dx * dx + dy * dy) + 0.5);
}

int32_t FixLength(const int32_t* xy) { return FixLength(xy[0], xy[1]); }

// Integer square root rounded down, one binary digit per pass. For 10, bit starts at 4: root
// becomes 4 with 6 left, then 3 with 1 left, and 3 is returned. For 0 the bit shifts out at once
// and the result is 0.
uint32_t ISqrt(uint32_t n) {
  uint32_t root = 0;
  uint32_t bit = 0x40000000u;
  while (bit > n) bit >>= 2;
  while (bit != 0) {
    if (n >= root + bit) {
      n -= root + bit;
      root = (root >> 1) + bit;
    } else {
      root >>= 1;
    }
    bit >>= 2;
  }
  return root;
}

}  // namespace VornBase
