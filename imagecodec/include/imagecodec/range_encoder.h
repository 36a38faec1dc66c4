// Encoding direction of the range coder (used by the fixture writers).
#pragma once

#include <cstdint>

#include "imagecodec/memory.h"

namespace imagecodec {

class RangeEncoder {
 public:
  explicit RangeEncoder(Writer* out) : out_(out) {}

  // Codes the interval [low, low + size) of a total: the general step.
  // size 0 is not allowed.
  void EncodeInterval(uint32_t help, uint32_t lowPart, uint32_t width, bool takesRemainder);

  // An entry of a count table (table[0] total, table[1..n] counts; entry 1 at
  // the top of the range). Adapts the table the way the decoder does.
  void EncodeSymbolAdaptive(uint16_t* table, uint32_t entry);
  // A binary decision with counts c0:c1; `adapt` updates them the way the
  // adaptive decoder does (halving when the sum before the update is >= 254).
  void EncodeBit(uint16_t* counts, uint32_t bit, bool adapt);
  // A raw bit by halving the range: 1 takes the lower half.
  void EncodeHalf(uint32_t bit);

  // Emits the last bytes. Returns false when any write was refused.
  bool Finish();
  uint32_t bytesWritten() const { return written_; }
  uint32_t range() const { return range_; }
  uint32_t low() const { return low_; }
  void SetRange(uint32_t low, uint32_t range) {
    low_ = low;
    range_ = range;
  }
  void Normalize();

 private:
  void Emit(uint8_t byte);
  void ShiftByte();

  Writer* out_;
  uint32_t low_ = 0;
  uint32_t range_ = 0x80000000u;
  uint32_t deferred_ = 0;    // 0xFF bytes waiting for a possible carry
  int cached_ = -1;          // the byte waiting before them; -1: none yet
  uint32_t written_ = 0;
  bool ok_ = true;
};

}  // namespace imagecodec
