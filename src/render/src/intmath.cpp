// Integer arithmetic of the outline tools and rasterizers.
#include "vornrender/intmath.h"

namespace VornRender {

// The result is 32 minus the shifts that bring the highest set bit to the top: 5 takes 29 shifts
// and gives 3. Both 0 and 1 give 1, and the early return keeps 0 from shifting forever.
int32_t BitLength(uint32_t v) {
  int32_t n = 32;
  if (v <= 1) return 1;
  while (!(v & 0x80000000u)) {
    v <<= 1;
    --n;
  }
  return n;
}

void Add64(uint32_t lo1, int32_t hi1, uint32_t lo2, int32_t hi2, uint32_t out[2]) {
  uint32_t lo = lo1 + lo2;
  // An unsigned sum that wrapped is smaller than either operand, which is how the carry shows.
  uint32_t carry = lo < lo1 ? 1u : 0u;
  out[0] = lo;
  out[1] = uint32_t(hi1) + uint32_t(hi2) + carry;
}

void MulTo64(int32_t a, int32_t b, uint32_t out[2]) {
  bool neg = (a < 0) != (b < 0);
  // Negating in unsigned arithmetic keeps INT32_MIN defined; its magnitude is 0x80000000.
  uint32_t ma = a < 0 ? 0u - uint32_t(a) : uint32_t(a);
  uint32_t mb = b < 0 ? 0u - uint32_t(b) : uint32_t(b);
  uint64_t p = uint64_t(ma) * mb;
  if (neg) p = 0 - p;
  out[0] = uint32_t(p);
  out[1] = uint32_t(p >> 32);
}

int32_t Div64By32(uint32_t lo, int32_t hi, int32_t divisor) {
  int64_t v = int64_t((uint64_t(uint32_t(hi)) << 32) | lo);
  bool neg = (v < 0) != (divisor < 0);
  uint64_t m = v < 0 ? 0 - uint64_t(v) : uint64_t(v);
  uint32_t d = divisor < 0 ? 0u - uint32_t(divisor) : uint32_t(divisor);
  uint32_t mhi = uint32_t(m >> 32);
  uint32_t q;
  if (mhi == 0) {
    if (d == 0 || d == 0x80000000u) return 0x7FFFFFFF;
    q = uint32_t(m) / d;
  } else {
    // A high word of at least d means a quotient of 2^32 or more, or d == 0, so this also guards
    // the division below.
    if (mhi >= d) return neg ? -0x7FFFFFFF : 0x7FFFFFFF;
    q = uint32_t(m / d);
  }
  // A quotient that does not fit 31 bits saturates instead of wrapping.
  if (q > 0x7FFFFFFFu) q = 0x7FFFFFFFu;
  return neg ? -int32_t(q) : int32_t(q);
}

int32_t MulDiv(int32_t a, int32_t b, int32_t c) {
  if (a == 0 || b == c) return a;
  bool neg = ((a ^ b ^ c) < 0);
  if (c == 0 || c == int32_t(0x80000000u)) return neg ? -0x7FFFFFFF : 0x7FFFFFFF;
  uint32_t ma = a < 0 ? 0u - uint32_t(a) : uint32_t(a);
  uint32_t mb = b < 0 ? 0u - uint32_t(b) : uint32_t(b);
  uint32_t mc = c < 0 ? 0u - uint32_t(c) : uint32_t(c);
  uint32_t q;
  // At these bounds 46340 * 46340 + 88047 is exactly 0x7FFFFFFF, so 32 bits suffice. Adding half
  // the divisor rounds halves away from zero: 7 * 1 / 2 gives 4, -7 * 1 / 2 gives -4.
  if (ma <= 46340 && mb <= 46340 && mc <= 176095) {
    q = (ma * mb + (mc >> 1)) / mc;
  } else {
    uint64_t p = uint64_t(ma) * mb + (mc >> 1);
    if ((p >> 32) >= mc) {
      q = 0x7FFFFFFF;
    } else {
      uint64_t qq = p / mc;
      q = qq > 0x7FFFFFFFu ? 0x7FFFFFFFu : uint32_t(qq);
    }
  }
  return neg ? -int32_t(q) : int32_t(q);
}

}  // namespace VornRender
