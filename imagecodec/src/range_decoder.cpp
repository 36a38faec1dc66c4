/*
 * Decodes adaptive symbols and bits from range-coded bytes held in a buffer or read from a stream.
 * A start call puts the input into the shared RangeCoderState and, when flag 0x8000 is set, primes
 * low and range from the first bytes. A decode call narrows that state to the chosen interval,
 * then lets RangeDecoderNormalize pull in bytes until range is above kBottom again. Bit 31 of a
 * result means that input ran out, so a caller must test it before using the value.
 */
#include "imagecodec/range_decoder.h"

#include <array>

namespace imagecodec {
namespace {

constexpr uint8_t FloorLog2(uint32_t v) {
  uint8_t n = 0;
  while (v > 1) {
    v >>= 1;
    ++n;
  }
  return n;
}

struct Reciprocals {
  std::array<uint32_t, 257> r{};
  std::array<uint8_t, 257> h{};
};

constexpr Reciprocals MakeReciprocals() {
  Reciprocals t;
  t.r[0] = 0;
  t.h[0] = 0;
  t.r[1] = 0x80000001u;
  t.h[1] = 0;
  for (uint32_t s = 2; s <= 256; ++s) {
    const uint8_t h = FloorLog2(s - 1);
    t.h[s] = h;
    // The quotient fits 32 bits because s is greater than 2^h: s = 3 gives h = 1 and 2^33 / 3 + 1
    // = 0xAAAAAAAB.
    t.r[s] = static_cast<uint32_t>((uint64_t{1} << (32 + h)) / s + 1);
  }
  return t;
}

constexpr Reciprocals kTables = MakeReciprocals();

constexpr uint32_t kBottom = 0x800000u;
constexpr uint32_t kNeed = 0x80000000u;

}  // namespace

const uint32_t kRangeReciprocal[257] = {
#define R(i) kTables.r[i]
#define R8(i) R(i), R(i + 1), R(i + 2), R(i + 3), R(i + 4), R(i + 5), R(i + 6), R(i + 7)
#define R64(i) R8(i), R8(i + 8), R8(i + 16), R8(i + 24), R8(i + 32), R8(i + 40), R8(i + 48), R8(i + 56)
    R64(0), R64(64), R64(128), R64(192), R(256)
#undef R64
#undef R8
#undef R
};
const uint8_t kRangeShift[257] = {
#define H(i) kTables.h[i]
#define H8(i) H(i), H(i + 1), H(i + 2), H(i + 3), H(i + 4), H(i + 5), H(i + 6), H(i + 7)
#define H64(i) H8(i), H8(i + 8), H8(i + 16), H8(i + 24), H8(i + 32), H8(i + 40), H8(i + 48), H8(i + 56)
    H64(0), H64(64), H64(128), H64(192), H(256)
#undef H64
#undef H8
#undef H
};

static bool Refill(RangeCoderState* s) {
  if (!s->stream) return false;
  const uint8_t* data = nullptr;
  int n = 0;
  s->stream->map(&data, &n);
  if (n > 0) {
    // The whole block counts as read from here on, so the stream position runs ahead of the bytes
    // decoded so far.
    s->stream->seek(s->stream->tell() + n);
    s->input = data;
    s->left = static_cast<uint32_t>(n);
    return true;
  }
  return false;
}

// Bytes shifted in before the input ran out stay in the state, so a later call goes on from there.
uint32_t RangeDecoderNormalize(RangeCoderState* s) {
  while (s->range <= kBottom) {
    if (s->left == 0 && !Refill(s)) {
      if (s->stream && s->exhausted && s->callbackContext) s->exhausted(s->callbackContext, kNeed);
      return kNeed;
    }
    const uint32_t b = *s->input++;
    --s->left;
    // The code value sits one bit off the byte boundary, and pending carries the odd bit over.
    // Bytes 0xA5, 0x81 give 0x52 first, then 0x5200 | 0x80 | 0x40 = 0x52C0.
    s->low = (s->low << 8) | ((s->pending & 1) << 7) | (b >> 1);
    s->pending = b;
    s->range <<= 8;
  }
  return 0;
}

static uint32_t StartCommon(uint32_t flags, RangeCoderState* s) {
  if (flags & 0x8000) {
    if (s->left == 0 && !Refill(s)) {
      if (s->stream && s->exhausted && s->callbackContext) s->exhausted(s->callbackContext, kNeed);
      return kNeed;
    }
    const uint32_t b = *s->input++;
    --s->left;
    s->pending = b;
    s->low = b >> 1;
    // From 2^7, normalising takes three more bytes to reach 2^31, as 2^23 itself still shifts.
    s->range = 128;
    return RangeDecoderNormalize(s);
  }
  if (s->range > kBottom) return 0;
  return RangeDecoderNormalize(s);
}

uint32_t RangeDecoderStart(const uint8_t* buffer, uint32_t length, uint32_t flags,
                           RangeCoderState* s) {
  s->input = buffer;
  s->left = buffer ? length : 0;
  s->stream = nullptr;
  s->callbackContext = nullptr;
  s->exhausted = nullptr;
  return StartCommon(flags, s);
}

uint32_t RangeDecoderStartStream(ImageInputStream* stream, void* callbackContext,
                                 RangeExhaustedCallback callback, uint32_t flags,
                                 RangeCoderState* s) {
  s->stream = stream;
  s->callbackContext = callbackContext;
  s->exhausted = callback;
  s->input = nullptr;
  s->left = 0;
  Refill(s);
  return StartCommon(flags, s);
}

// Entry 1 owns the top of the range and the walk goes down from there. With {4, 2, 1, 1} and
// target 1, d goes from 2 to 1 and entry 2 is chosen. table[0] must equal the sum of the other
// counts, so that d reaches 0 and ends the walk at the last entry.
uint32_t RangeDecodeSymbolAdaptive(uint16_t* table, RangeCoderState* s) {
  const uint32_t t = table[0];
  table[0] = static_cast<uint16_t>(t + 1);
  const uint32_t help = s->range / t;
  const uint32_t target = s->low / help;
  uint32_t k = 1;
  uint32_t e = t;
  uint32_t d = t - table[1];
  while (target < d) {
    ++k;
    e = d;
    d -= table[k];
  }
  table[k] = static_cast<uint16_t>(table[k] + 1);
  s->low -= help * d;
  // The topmost interval also takes the part of range that the division by t rounded off.
  if (e < t)
    s->range = help * e - help * d;
  else
    s->range -= help * d;
  return k | RangeDecoderNormalize(s);
}

uint32_t RangeDecodeBitAdaptive(uint16_t* counts, RangeCoderState* s) {
  const uint32_t sum = uint32_t{counts[0]} + counts[1];
  const uint32_t t = RangeBinarySplit(s->range, counts[0], counts[1]);
  uint32_t bit;
  if (s->low < t) {
    bit = 0;
    s->range = t;
    ++counts[0];
  } else {
    bit = 1;
    s->low -= t;
    s->range -= t;
    ++counts[1];
  }
  // Rounding up keeps a non-zero count from dropping to zero: {200, 54} and bit 0 give {201, 54},
  // then {101, 27}.
  if (sum >= 254) {
    counts[0] = static_cast<uint16_t>((counts[0] + 1) >> 1);
    counts[1] = static_cast<uint16_t>((counts[1] + 1) >> 1);
  }
  return bit | RangeDecoderNormalize(s);
}

uint32_t RangeDecodeBit(const uint16_t* counts, RangeCoderState* s) {
  const uint32_t t = RangeBinarySplit(s->range, counts[0], counts[1]);
  uint32_t bit;
  if (s->low < t) {
    bit = 0;
    s->range = t;
  } else {
    bit = 1;
    s->low -= t;
    s->range -= t;
  }
  return bit | RangeDecoderNormalize(s);
}

}  // namespace imagecodec
