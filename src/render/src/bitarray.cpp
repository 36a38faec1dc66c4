// Bit counting over font data.
#include "vornrender/bitarray.h"

namespace VornRender {

namespace {

struct TPopTable {
  uint8_t v[256];
  constexpr TPopTable() : v() {
    for (int i = 0; i < 256; ++i) {
      int n = 0;
      for (int b = i; b; b >>= 1) n += b & 1;
      v[i] = uint8_t(n);
    }
  }
};
constexpr TPopTable kPop;

int32_t CountBytes(const uint8_t* p, int32_t n) {
  int32_t c = 0;
  for (int32_t i = 0; i < n; ++i) c += kPop.v[p[i]];
  return c;
}

}  // namespace

int32_t CountSetBits(VornBase::TDataReader* r, int32_t n) {
  int32_t total = 0;
  uint8_t buf[128];
  while (n > 0) {
    int32_t k = n < 128 ? n : 128;
    if (r->Read(k, buf) != 0) return 0;
    total += CountBytes(buf, k);
    n -= k;
  }
  return total;
}

// Returns the number of set bits ahead of the given bit, or -1 when that bit is clear, negative or
// out of reach. Bits count from the top of each byte. With a first byte of 0xB0, bit 3 is set, the
// bits before it are 0xB0 & 0xE0 = 0xA0, and the rank is 2.
int32_t BitRank(VornBase::TDataReader* r, int32_t bit) {
  if (bit < 0) return -1;
  const int32_t bytes = bit >> 3;
  const uint8_t mask = uint8_t(0x80u >> (bit & 7));
  if (const uint8_t* p = r->PeekPointer(bytes + 1)) {
    if (!(p[bytes] & mask)) return -1;
    return CountBytes(p, bytes) + kPop.v[p[bytes] & uint8_t(~(0xFFu >> (bit & 7)))];
  }
  // CountSetBits counts from the current position, so the reader returns to start before the count
  // and again after it.
  const int32_t start = r->Position();
  int32_t err = 0;
  r->Seek(&err, start + bytes);
  if (err) {
    r->Seek(&err, start);
    return -1;
  }
  uint32_t b = r->ReadU8(&err);
  int32_t e2 = 0;
  r->Seek(&e2, start);
  if (err || e2) return -1;
  if (!(b & mask)) return -1;
  int32_t before = CountSetBits(r, bytes);
  r->Seek(&e2, start);
  return before + kPop.v[b & (~(0xFFu >> (bit & 7)) & 0xFF)];
}

}  // namespace VornRender
