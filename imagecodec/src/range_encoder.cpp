/*
 * Turns symbols and bits into bytes, using the same interval layout as the adaptive decoders in
 * range_decoder.cpp. An encode call raises low_ or keeps it, shrinks range_, and lets Normalize
 * shift bytes out while range_ is at most 0x800000. Finish must come last, because the final bytes
 * are held in low_, cached_ and deferred_ until then.
 */
#include "imagecodec/range_encoder.h"

#include "imagecodec/range_decoder.h"

namespace imagecodec {

// After a failed write nothing more goes to the writer, but written_ keeps counting; the failure
// surfaces in the result of Finish.
void RangeEncoder::Emit(uint8_t byte) {
  if (ok_ && !out_->Write(&byte, 1)) ok_ = false;
  ++written_;
}

// One output step: the byte under bit 31 leaves the code value. A byte of
// all ones may still receive a carry, so it is held back until one of the
// following bytes settles it.
void RangeEncoder::ShiftByte() {
  if (low_ < 0x7F800000u) {
    if (cached_ >= 0) Emit(static_cast<uint8_t>(cached_));
    for (; deferred_; --deferred_) Emit(0xFF);
    cached_ = static_cast<int>(low_ >> 23);
  } else if (low_ & 0x80000000u) {
    // The carry runs through the held bytes: a cached 0x12 with two deferred bytes goes out as
    // 0x13 0x00 0x00.
    if (cached_ >= 0) Emit(static_cast<uint8_t>(cached_ + 1));
    for (; deferred_; --deferred_) Emit(0x00);
    cached_ = static_cast<int>((low_ >> 23) & 0xFF);
  } else {
    ++deferred_;
  }
  range_ <<= 8;
  low_ = (low_ << 8) & 0x7FFFFFFFu;
}

void RangeEncoder::Normalize() {
  while (range_ <= 0x800000u) ShiftByte();
}

void RangeEncoder::EncodeInterval(uint32_t help, uint32_t lowPart, uint32_t width,
                                  bool takesRemainder) {
  (void)help;
  low_ += lowPart;
  range_ = takesRemainder ? range_ - lowPart : width;
  Normalize();
}

void RangeEncoder::EncodeSymbolAdaptive(uint16_t* table, uint32_t entry) {
  const uint32_t t = table[0];
  const uint32_t help = range_ / t;
  uint32_t above = 0;  // counts of entries 1..entry-1
  for (uint32_t k = 1; k < entry; ++k) above += table[k];
  const uint32_t e = t - above;
  const uint32_t d = e - table[entry];
  const bool top = e >= t;
  EncodeInterval(help, help * d, top ? 0 : help * e - help * d, top);
  // The counts rise only after the interval is computed, since the decoder also splits by the old
  // total and counts.
  table[0] = static_cast<uint16_t>(t + 1);
  table[entry] = static_cast<uint16_t>(table[entry] + 1);
}

void RangeEncoder::EncodeBit(uint16_t* counts, uint32_t bit, bool adapt) {
  const uint32_t sum = uint32_t{counts[0]} + counts[1];
  const uint32_t t = RangeBinarySplit(range_, counts[0], counts[1]);
  if (bit) {
    low_ += t;
    range_ -= t;
  } else {
    range_ = t;
  }
  if (adapt) {
    ++counts[bit ? 1 : 0];
    if (sum >= 254) {
      counts[0] = static_cast<uint16_t>((counts[0] + 1) >> 1);
      counts[1] = static_cast<uint16_t>((counts[1] + 1) >> 1);
    }
  }
  Normalize();
}

// Bit 1 takes the lower half here, the reverse of EncodeBit, and bit 0 gets the odd unit of
// range_.
void RangeEncoder::EncodeHalf(uint32_t bit) {
  const uint32_t half = range_ / 2;
  if (bit) {
    range_ = half;
  } else {
    low_ += half;
    range_ -= half;
  }
  Normalize();
}

bool RangeEncoder::Finish() {
  Normalize();
  // Four steps of eight bits move out all 31 bits of low_.
  for (int i = 0; i < 4; ++i) ShiftByte();
  if (cached_ >= 0) Emit(static_cast<uint8_t>(cached_));
  for (; deferred_; --deferred_) Emit(0xFF);
  cached_ = -1;
  for (int i = 0; i < 2; ++i) Emit(0);  // padding: see format_constants.h (1)
  return ok_;
}

}  // namespace imagecodec
