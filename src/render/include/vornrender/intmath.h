// Integer arithmetic shared by the outline tools and the rasterizers:
// exact 64-bit products and quotients, rounded multiply-divide, floor
// division and bit length, all on 32-bit two's-complement values.
// Used by the rendering library only.
#pragma once
#include <cstdint>

namespace VornRender {

// Position of the highest set bit plus one; 1 for 0 and 1.
int32_t BitLength(uint32_t v);

// 64-bit sum of (lo1, hi1) and (lo2, hi2); out[0] low word, out[1] high word.
void Add64(uint32_t lo1, int32_t hi1, uint32_t lo2, int32_t hi2, uint32_t out[2]);

// Exact signed 64-bit product; out[0] low word, out[1] high word.
void MulTo64(int32_t a, int32_t b, uint32_t out[2]);

// Signed 64-bit value (lo, hi) divided by a signed 32-bit divisor, the
// quotient saturating to +-0x7FFFFFFF when it does not fit 31 bits.
int32_t Div64By32(uint32_t lo, int32_t hi, int32_t divisor);

// a * b / c rounded to nearest; 0x7FFFFFFF (with the result's sign) for a
// zero divisor or the most negative one.
int32_t MulDiv(int32_t a, int32_t b, int32_t c);

// Floor division and its non-negative remainder, as the scan converters
// need them for negative slopes (C++ '/' truncates toward zero).
struct TFloorDiv {
  int32_t quot;
  int32_t rem;
};
inline TFloorDiv FloorDivMod(int32_t num, int32_t den) {
  // den > 0 in every caller.
  int32_t q = num / den;
  int32_t r = num % den;
  if (r < 0) {
    --q;
    r += den;
  }
  return {q, r};
}

// Arithmetic shifts with defined behaviour on negative values (C++20
// defines >> on negatives as arithmetic; << on negatives goes through
// unsigned arithmetic here so that the sanitizers accept it).
inline int32_t ShiftLeft(int32_t v, int s) {
  return static_cast<int32_t>(static_cast<uint32_t>(v) << s);
}

// A 2D point of 32-bit coordinates, as the decomposition sinks take it.
struct TVec {
  int32_t x;
  int32_t y;
};

// Splits the cubic in p[0..3] at t = 1/2 in place: p[0..6] then hold the two
// halves sharing p[3].
// Midpoint sums are formed in 64 bits: coordinates anywhere in the 32-bit
// range split without overflow (the results equal the 32-bit ones wherever
// those do not overflow).
inline int32_t Avg(int32_t a, int32_t b) { return int32_t((int64_t(a) + b) >> 1); }
inline int32_t AvgTrunc(int32_t a, int32_t b) { return int32_t((int64_t(a) + b) / 2); }

inline void SplitCubic(TVec* p) {
  int32_t a, b, c, d;
  a = Avg(p[0].x, p[1].x); d = Avg(p[2].x, p[3].x); b = Avg(p[1].x, p[2].x);
  p[6].x = p[3].x; p[1].x = a; p[5].x = d;
  c = Avg(a, b); a = Avg(b, d);
  p[2].x = c; p[4].x = a; p[3].x = Avg(c, a);
  a = Avg(p[0].y, p[1].y); d = Avg(p[2].y, p[3].y); b = Avg(p[1].y, p[2].y);
  p[6].y = p[3].y; p[1].y = a; p[5].y = d;
  c = Avg(a, b); a = Avg(b, d);
  p[2].y = c; p[4].y = a; p[3].y = Avg(c, a);
}

// Splits the conic in p[0..2] at t = 1/2: p[0..4] hold the two halves. The
// outer midpoints truncate toward zero, the middle one shifts.
inline void SplitConic(TVec* p) {
  int32_t a, b;
  p[4].x = p[2].x; a = AvgTrunc(p[0].x, p[1].x); b = AvgTrunc(p[1].x, p[2].x);
  p[1].x = a; p[3].x = b; p[2].x = Avg(a, b);
  p[4].y = p[2].y; a = AvgTrunc(p[0].y, p[1].y); b = AvgTrunc(p[1].y, p[2].y);
  p[1].y = a; p[3].y = b; p[2].y = Avg(a, b);
}

// The same splits for callers that have bounded their coordinates (the scan
// converters: below 2^30 in magnitude), in 32-bit arithmetic.
inline void SplitCubicBounded(TVec* p) {
  int32_t a, b, c, d;
  a = (p[0].x + p[1].x) >> 1; d = (p[2].x + p[3].x) >> 1; b = (p[1].x + p[2].x) >> 1;
  p[6].x = p[3].x; p[1].x = a; p[5].x = d;
  c = (a + b) >> 1; a = (b + d) >> 1;
  p[2].x = c; p[4].x = a; p[3].x = (c + a) >> 1;
  a = (p[0].y + p[1].y) >> 1; d = (p[2].y + p[3].y) >> 1; b = (p[1].y + p[2].y) >> 1;
  p[6].y = p[3].y; p[1].y = a; p[5].y = d;
  c = (a + b) >> 1; a = (b + d) >> 1;
  p[2].y = c; p[4].y = a; p[3].y = (c + a) >> 1;
}
inline void SplitConicBounded(TVec* p) {
  int32_t a, b;
  p[4].x = p[2].x; a = (p[0].x + p[1].x) / 2; b = (p[1].x + p[2].x) / 2;
  p[1].x = a; p[3].x = b; p[2].x = (a + b) >> 1;
  p[4].y = p[2].y; a = (p[0].y + p[1].y) / 2; b = (p[1].y + p[2].y) / 2;
  p[1].y = a; p[3].y = b; p[2].y = (a + b) >> 1;
}

}  // namespace VornRender
