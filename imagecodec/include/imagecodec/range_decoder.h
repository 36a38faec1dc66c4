// Resumable range decoder with adaptive symbol tables and binary decisions.
// Used by the decoders of all four formats.
#pragma once

#include <cstdint>

#include "imagecodec/memory.h"

namespace imagecodec {

using RangeExhaustedCallback = void (*)(void* context, uint32_t code);

struct RangeCoderState {
  uint32_t low;
  uint32_t range;
  uint32_t pending;
  const uint8_t* input;
  uint32_t left;
  ImageInputStream* stream;
  void* callbackContext;
  RangeExhaustedCallback exhausted;
};
static_assert(sizeof(RangeCoderState) == 32, "eight 32-bit fields");

// Reciprocal tables: range / s == (range * kReciprocal[s]) >> (32 + kShift[s]).
extern const uint32_t kRangeReciprocal[257];
extern const uint8_t kRangeShift[257];

uint32_t RangeDecoderStart(const uint8_t* buffer, uint32_t length, uint32_t flags,
                           RangeCoderState* state);
uint32_t RangeDecoderStartStream(ImageInputStream* stream, void* callbackContext,
                                 RangeExhaustedCallback callback, uint32_t flags,
                                 RangeCoderState* state);
uint32_t RangeDecoderNormalize(RangeCoderState* state);
// table[0] is the total, table[1..n] the counts; returns the entry (1-based).
uint32_t RangeDecodeSymbolAdaptive(uint16_t* table, RangeCoderState* state);
// counts[0] = c0, counts[1] = c1.
uint32_t RangeDecodeBitAdaptive(uint16_t* counts, RangeCoderState* state);
uint32_t RangeDecodeBit(const uint16_t* counts, RangeCoderState* state);

// The binary split point for a count pair: the size of decision 0's interval.
inline uint32_t RangeBinarySplit(uint32_t range, uint32_t c0, uint32_t c1) {
  const uint32_t s = c0 + c1;
  const uint32_t help = static_cast<uint32_t>(
      (static_cast<uint64_t>(range) * kRangeReciprocal[s]) >> (32 + kRangeShift[s]));
  return help * c0;
}

}  // namespace imagecodec
