// The 64-byte library digest: SHA-512 of the file's bytes.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "sim/system.h"

namespace sim::system {
namespace {

// First 64 bits of the fractional parts of the square roots of the first 8
// primes, and of the cube roots of the first 80 primes.
constexpr uint64_t kH0[8] = {0x6a09e667f3bcc908ull, 0xbb67ae8584caa73bull, 0x3c6ef372fe94f82bull, 0xa54ff53a5f1d36f1ull, 0x510e527fade682d1ull, 0x9b05688c2b3e6c1full, 0x1f83d9abfb41bd6bull, 0x5be0cd19137e2179ull};
// One constant for each of the 80 rounds in compress, so the order of the entries matters as much
// as their values.
constexpr uint64_t kK[80] = {
    0x428a2f98d728ae22ull, 0x7137449123ef65cdull, 0xb5c0fbcfec4d3b2full, 0xe9b5dba58189dbbcull,
    0x3956c25bf348b538ull, 0x59f111f1b605d019ull, 0x923f82a4af194f9bull, 0xab1c5ed5da6d8118ull,
    0xd807aa98a3030242ull, 0x12835b0145706fbeull, 0x243185be4ee4b28cull, 0x550c7dc3d5ffb4e2ull,
    0x72be5d74f27b896full, 0x80deb1fe3b1696b1ull, 0x9bdc06a725c71235ull, 0xc19bf174cf692694ull,
    0xe49b69c19ef14ad2ull, 0xefbe4786384f25e3ull, 0x0fc19dc68b8cd5b5ull, 0x240ca1cc77ac9c65ull,
    0x2de92c6f592b0275ull, 0x4a7484aa6ea6e483ull, 0x5cb0a9dcbd41fbd4ull, 0x76f988da831153b5ull,
    0x983e5152ee66dfabull, 0xa831c66d2db43210ull, 0xb00327c898fb213full, 0xbf597fc7beef0ee4ull,
    0xc6e00bf33da88fc2ull, 0xd5a79147930aa725ull, 0x06ca6351e003826full, 0x142929670a0e6e70ull,
    0x27b70a8546d22ffcull, 0x2e1b21385c26c926ull, 0x4d2c6dfc5ac42aedull, 0x53380d139d95b3dfull,
    0x650a73548baf63deull, 0x766a0abb3c77b2a8ull, 0x81c2c92e47edaee6ull, 0x92722c851482353bull,
    0xa2bfe8a14cf10364ull, 0xa81a664bbc423001ull, 0xc24b8b70d0f89791ull, 0xc76c51a30654be30ull,
    0xd192e819d6ef5218ull, 0xd69906245565a910ull, 0xf40e35855771202aull, 0x106aa07032bbd1b8ull,
    0x19a4c116b8d2d0c8ull, 0x1e376c085141ab53ull, 0x2748774cdf8eeb99ull, 0x34b0bcb5e19b48a8ull,
    0x391c0cb3c5c95a63ull, 0x4ed8aa4ae3418acbull, 0x5b9cca4f7763e373ull, 0x682e6ff3d6b2b8a3ull,
    0x748f82ee5defb2fcull, 0x78a5636f43172f60ull, 0x84c87814a1f0ab72ull, 0x8cc702081a6439ecull,
    0x90befffa23631e28ull, 0xa4506cebde82bde9ull, 0xbef9a3f7b2c67915ull, 0xc67178f2e372532bull,
    0xca273eceea26619cull, 0xd186b8c721c0c207ull, 0xeada7dd6cde0eb1eull, 0xf57d4f7fee6ed178ull,
    0x06f067aa72176fbaull, 0x0a637dc5a2c898a6ull, 0x113f9804bef90daeull, 0x1b710b35131c471bull,
    0x28db77f523047d84ull, 0x32caab7b40c72493ull, 0x3c9ebe0a15c9bebcull, 0x431d67c49c100d4cull,
    0x4cc5d4becb3e42b6ull, 0x597f299cfc657e2aull, 0x5fcb6fab3ad6faecull, 0x6c44198c4a475817ull,
};

// n must lie between 1 and 63: at 0 the left shift would be by 64, which is undefined for a 64-bit
// value.
uint64_t rotr(uint64_t x, unsigned n) { return (x >> n) | (x << (64 - n)); }

// Hashes a stream in constant memory: update any number of times, then finish once. Finish pads
// through the same block and state, so a further digest needs a new object.
struct Sha512 {
  uint64_t h[8];
  uint8_t block[128];
  // Bytes waiting in block; below 128 between calls, because update compresses a full block at
  // once.
  size_t used = 0;
  uint64_t total = 0;

  Sha512() { std::memcpy(h, kH0, sizeof h); }

  void compress(const uint8_t* p) {
    uint64_t w[80];
    for (int i = 0; i < 16; ++i) {
      w[i] = 0;
      // Words are read big-endian whatever the host's byte order: a padded "abc" starts 61 62 63
      // 80, so w[0] becomes 0x6162638000000000.
      for (int j = 0; j < 8; ++j) w[i] = (w[i] << 8) | p[8 * i + j];
    }
    for (int i = 16; i < 80; ++i) {
      uint64_t s0 = rotr(w[i - 15], 1) ^ rotr(w[i - 15], 8) ^ (w[i - 15] >> 7);
      uint64_t s1 = rotr(w[i - 2], 19) ^ rotr(w[i - 2], 61) ^ (w[i - 2] >> 6);
      // Sums here and in the rounds wrap modulo 2^64, as the algorithm requires; unsigned
      // arithmetic gives that.
      w[i] = w[i - 16] + s0 + w[i - 7] + s1;
    }
    uint64_t a = h[0], b = h[1], c = h[2], d = h[3], e = h[4], f = h[5], g = h[6], hh = h[7];
    for (int i = 0; i < 80; ++i) {
      uint64_t S1 = rotr(e, 14) ^ rotr(e, 18) ^ rotr(e, 41);
      uint64_t ch = (e & f) ^ (~e & g);
      uint64_t t1 = hh + S1 + ch + kK[i] + w[i];
      uint64_t S0 = rotr(a, 28) ^ rotr(a, 34) ^ rotr(a, 39);
      uint64_t maj = (a & b) ^ (a & c) ^ (b & c);
      uint64_t t2 = S0 + maj;
      // The shift runs from hh down to a so that each variable takes its neighbour's old value; e
      // needs d before d is overwritten.
      hh = g;
      g = f;
      f = e;
      e = d + t1;
      d = c;
      c = b;
      b = a;
      a = t1 + t2;
    }
    h[0] += a; h[1] += b; h[2] += c; h[3] += d; h[4] += e; h[5] += f; h[6] += g; h[7] += hh;
  }

  void update(const uint8_t* p, size_t n) {
    total += n;
    while (n) {
      // With 100 bytes waiting and 50 arriving, 28 complete the block and the other 22 start the
      // next one.
      size_t take = std::min(n, sizeof block - used);
      std::memcpy(block + used, p, take);
      used += take;
      p += take;
      n -= take;
      if (used == sizeof block) {
        compress(block);
        used = 0;
      }
    }
  }

  void finish(uint8_t out[64]) {
    // Taken before padding, since update also counts the padding bytes in total.
    uint64_t bits = total * 8;
    uint8_t pad = 0x80;
    update(&pad, 1);
    // Zeros run up to offset 112, leaving 16 bytes for the length. A 112-byte message is at 113
    // after the 0x80, so 15 zeros close that block and 112 more open another.
    uint8_t zero = 0;
    while (used != 112) update(&zero, 1);
    uint8_t len[16] = {};
    // Big-endian bit count in the low half, the high half staying zero; "abc" gives 24 bits, so
    // len[15] is 0x18.
    for (int i = 0; i < 8; ++i) len[15 - i] = static_cast<uint8_t>(bits >> (8 * i));
    // These 16 bytes fill the block exactly, so update compresses it and h is final.
    update(len, 16);
    for (int i = 0; i < 8; ++i)
      for (int j = 0; j < 8; ++j) out[8 * i + j] = static_cast<uint8_t>(h[i] >> (56 - 8 * j));
  }
};

}  // namespace

void digest_bytes(const void* data, size_t length, uint8_t digest[64]) {
  Sha512 s;
  s.update(static_cast<const uint8_t*>(data), length);
  s.finish(digest);
}

// Reads in pieces; how the bytes are split does not affect the digest, so it equals digest_bytes
// over the whole content. On false, digest is left unwritten.
bool file_digest(const std::string& path, uint8_t digest[64]) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return false;
  Sha512 s;
  uint8_t buf[8192];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) s.update(buf, n);
  // fread returns 0 both at the end and on an error; ferror tells them apart and must be asked
  // before the file is closed.
  bool ok = !std::ferror(f);
  std::fclose(f);
  if (ok) s.finish(digest);
  return ok;
}

}  // namespace sim::system
