// 16.16 fixed-point arithmetic, integer helpers with explicit rounding and
// overflow behaviour, and the trigonometric helpers of the text engine.
// Used by the base and rendering libraries.
#pragma once

#include <cstdint>

namespace VornBase {

typedef int32_t TFixed;  // 16.16: 0x10000 is 1.0

inline constexpr TFixed KFixOne = 0x10000;
inline constexpr TFixed KFixHalf = 0x8000;
// Angles in radians, 16.16.
inline constexpr TFixed KFixTwoPi = 411775;
inline constexpr TFixed KFixTwoPiAlt = 411774;  // the variant some operations use
inline constexpr TFixed KFixPi = 205887;
inline constexpr TFixed KFixPiAlt = 205888;
inline constexpr TFixed KFixHalfPi = 102944;
inline constexpr TFixed KFixQuarterPi = 51472;

// ---- explicit integer helpers ----
// Arithmetic that wraps modulo 2^32 like the handset's integer unit, without
// undefined behaviour.
inline constexpr int32_t WrapAdd(int32_t a, int32_t b) { return int32_t(uint32_t(a) + uint32_t(b)); }
inline constexpr int32_t WrapSub(int32_t a, int32_t b) { return int32_t(uint32_t(a) - uint32_t(b)); }
inline constexpr int32_t WrapMul(int32_t a, int32_t b) { return int32_t(uint32_t(a) * uint32_t(b)); }
inline constexpr int32_t WrapNeg(int32_t a) { return int32_t(0u - uint32_t(a)); }
inline constexpr int32_t WrapShl(int32_t a, int s) { return int32_t(uint32_t(a) << s); }
// Arithmetic right shift (rounds toward minus infinity).
inline constexpr int32_t Sar(int32_t a, int s) { return a >> s; }
// The magnitude of a value as unsigned (INT_MIN gives 0x80000000).
inline constexpr uint32_t Magnitude(int32_t a) { return a < 0 ? 0u - uint32_t(a) : uint32_t(a); }
// Saturation of a 64-bit value to 32 bits.
inline constexpr int32_t Saturate(int64_t v) {
  return v > INT32_MAX ? INT32_MAX : v < INT32_MIN ? INT32_MIN : int32_t(v);
}
inline constexpr int32_t SatAdd(int32_t a, int32_t b) { return Saturate(int64_t(a) + b); }
inline constexpr int32_t SatSub(int32_t a, int32_t b) { return Saturate(int64_t(a) - b); }
inline constexpr int32_t SatMul(int32_t a, int32_t b) { return Saturate(int64_t(a) * b); }

// Division truncating toward zero (C++'s `/`), with the two undefined cases
// made definite: a divisor of 0 gives INT32_MAX or INT32_MIN by the sign of
// the dividend (0 for 0), and INT32_MIN / -1 gives INT32_MAX.
inline constexpr int32_t TruncDiv(int32_t a, int32_t b) {
  if (b == 0) return a > 0 ? INT32_MAX : a < 0 ? INT32_MIN : 0;
  if (a == INT32_MIN && b == -1) return INT32_MAX;
  return a / b;
}
// Division rounding toward minus infinity, same definite cases.
inline constexpr int32_t FloorDiv(int32_t a, int32_t b) {
  if (b == 0 || (a == INT32_MIN && b == -1)) return TruncDiv(a, b);
  int32_t q = a / b;
  return (a % b != 0 && ((a < 0) != (b < 0))) ? q - 1 : q;
}
// Remainder matching FloorDiv (same sign as the divisor; 0 for b = 0).
inline constexpr int32_t FloorMod(int32_t a, int32_t b) {
  if (b == 0 || b == -1) return 0;
  int32_t r = a % b;
  return (r != 0 && ((r < 0) != (b < 0))) ? r + b : r;
}
// Division rounding up (toward plus infinity).
inline constexpr int32_t CeilDiv(int32_t a, int32_t b) {
  if (b == 0 || (a == INT32_MIN && b == -1)) return TruncDiv(a, b);
  int32_t q = a / b;
  return (a % b != 0 && ((a < 0) == (b < 0))) ? q + 1 : q;
}
// a * b / c computed in 64 bits, truncated toward zero and saturated.
inline constexpr int32_t MulDiv(int32_t a, int32_t b, int32_t c) {
  if (c == 0) {
    int64_t p = int64_t(a) * b;
    return p > 0 ? INT32_MAX : p < 0 ? INT32_MIN : 0;
  }
  return Saturate(int64_t(a) * b / c);
}

// Double to int32, truncating toward zero, saturating (NaN gives 0): the
// behaviour of the handset's floating-point unit, without the undefined
// conversion of an out-of-range double.
int32_t SaturateDouble(double v);
// Double to int32 rounded half away from zero, saturating.
int32_t RoundDouble(double v);

// 26.6 and 16.16 helpers.
inline constexpr int32_t IntToFixed(int32_t v) { return WrapShl(v, 16); }
inline constexpr int32_t FixedToIntRound(TFixed v) { return Sar(WrapAdd(v, 0x8000), 16); }
inline constexpr int32_t FixedToIntFloor(TFixed v) { return Sar(v, 16); }
inline constexpr int32_t Round26_6(int32_t v) { return int32_t(uint32_t(WrapAdd(v, 32)) & ~63u); }

// ---- 16.16 operations ----
// value x 65536 truncated toward zero; 0x7fffffff at or above 2^31,
// 0x80000000 at or below -2^31 (NaN gives 0).
void DoubleToFixed(TFixed* out, double value);
TFixed DoubleToFixed(double value);
inline double FixedToDouble(TFixed v) { return double(v) / 65536.0; }

// In-place multiply: rounded below 46341 per magnitude, else the split
// product (low part truncated); no saturation (the result wraps).
void FixMul(TFixed* inout, TFixed factor);
TFixed FixMul(TFixed p, TFixed factor);
// In-place divide: a zero divisor gives +-0x7fffffff; no saturation.
void FixDiv(TFixed* inout, TFixed divisor);
TFixed FixDiv(TFixed p, TFixed divisor);

void FixSinCos(TFixed angle, TFixed* sine, TFixed* cosine);
void FixCosSin(TFixed angle, TFixed* cosine, TFixed* sine);
TFixed FixAngleDelta(TFixed angle, TFixed other);
// v to the power s (both 16.16); v <= 0 gives 0, saturating.
TFixed FixPow(const TFixed* v, TFixed s);
// Rounded length of a two-word vector (x, y), in the units of the inputs.
int32_t FixLength(const int32_t* xy);
int32_t FixLength(int32_t x, int32_t y);
// Integer square root (floor) by the bit-pair method.
uint32_t ISqrt(uint32_t n);

}  // namespace VornBase
