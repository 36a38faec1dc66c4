// Straightforward per-pixel models of the blitters' arithmetic, written from
// the documented formulas and used as the expected values of the tests.
#pragma once

#include <cstdint>
#include <random>
#include <vector>

namespace ref {

inline unsigned R5(unsigned p) { return p >> 11; }
inline unsigned G6(unsigned p) { return (p >> 5) & 0x3F; }
inline unsigned B5(unsigned p) { return p & 0x1F; }
inline std::uint16_t Pack(unsigned r, unsigned g, unsigned b) {
  return std::uint16_t((r << 11) | (g << 5) | b);
}

// 8888 -> 565 by truncation.
inline std::uint16_t FromArgb(std::uint32_t s) {
  return Pack(((s >> 16) & 0xFF) / 8, ((s >> 8) & 0xFF) / 4, (s & 0xFF) / 8);
}
inline std::uint16_t FromRgba(std::uint32_t s) {
  return Pack((s >> 24) / 8, ((s >> 16) & 0xFF) / 4, ((s >> 8) & 0xFF) / 8);
}
// 565 -> 8 bits per channel.
inline unsigned Rep5(unsigned c) { return c * 8 + c / 4; }
inline unsigned Rep6(unsigned c) { return c * 4 + c / 16; }

// X(v): 0..255 onto 0..256.
inline int X(int v) { return v + v / 128; }

// floor(a / b) for b > 0.
inline int FloorDiv(int a, int b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }

// Versatile blend over an opaque destination with effective alpha e.
inline std::uint16_t VersatileOpaque(unsigned s, unsigned d, int e) {
  int sk = (G6(s) & 1) ? 0 : 1, dk = (G6(d) & 1) ? 0 : 1;
  int s6[3] = {int(R5(s)) * 2 + sk, int(G6(s)), int(B5(s)) * 2 + sk};
  int d6[3] = {int(R5(d)) * 2 + dk, int(G6(d)), int(B5(d)) * 2 + dk};
  int o[3];
  for (int c = 0; c < 3; ++c) o[c] = d6[c] + FloorDiv(e * (s6[c] - d6[c]), 256);
  return Pack(unsigned(o[0]) / 2, unsigned(o[1]), unsigned(o[2]) / 2);
}

// Reciprocal entry of n (1..256): largest S <= 16 with M = round(2^S / n) odd.
inline void Recip(int n, std::uint32_t* m, int* sh) {
  *m = 0;
  *sh = 0;
  if (n == 0) return;
  for (int s = 16; s >= 0; --s) {
    double q = double(1u << s) / n;
    std::uint32_t r = std::uint32_t(q + 0.5);
    if (r & 1) {
      *m = r;
      *sh = s;
      return;
    }
  }
}

// Versatile blend over a destination with an alpha plane; `clamp` applies
// the mended 6-bit clamp.
inline std::uint16_t VersatileDstA(unsigned s, unsigned d, int e, std::uint8_t* da,
                                   bool clamp = true) {
  int D = X(*da);
  int t = (256 - e) * D;
  int ao = e + (t + 127) / 256;
  *da = std::uint8_t(ao >= 128 ? ao - 1 : ao);
  std::uint32_t m;
  int sh;
  Recip(ao, &m, &sh);
  int sk = G6(s) & 1, dk = G6(d) & 1;
  int s6[3] = {int(R5(s)) * 2 + sk, int(G6(s)), int(B5(s)) * 2 + sk};
  int d6[3] = {int(R5(d)) * 2 + dk, int(G6(d)), int(B5(d)) * 2 + dk};
  unsigned o[3];
  for (int c = 0; c < 3; ++c) {
    std::uint32_t v = std::uint32_t(e * s6[c] + (t * d6[c]) / 256);
    o[c] = unsigned((std::uint64_t(v) * m) >> sh);
    if (clamp && o[c] > 63) o[c] = 63;
  }
  return Pack((o[0] & 0x3E) / 2, o[1] & 0x3F, (o[2] & 0x3E) / 2);
}

// (f * a + d * (n - a)) / n per channel, n a power of two.
inline std::uint16_t Lerp(unsigned f, unsigned d, unsigned ar, unsigned ag, unsigned ab,
                          unsigned n) {
  return Pack((R5(f) * ar + R5(d) * (n - ar)) / n, (G6(f) * ag + G6(d) * (n - ag)) / n,
              (B5(f) * ab + B5(d) * (n - ab)) / n);
}

inline std::vector<std::uint16_t> Random16(std::mt19937& rng, std::size_t n) {
  std::vector<std::uint16_t> v(n);
  for (auto& x : v) x = std::uint16_t(rng());
  return v;
}
inline std::vector<std::uint32_t> Random32(std::mt19937& rng, std::size_t n) {
  std::vector<std::uint32_t> v(n);
  for (auto& x : v) x = rng();
  return v;
}

}  // namespace ref
