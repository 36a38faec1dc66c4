// The reader of a libFuzzer input that the fuzz targets share: bytes,
// bounded numbers and words taken from the front; zeros once it runs out.
#pragma once
#include <cstddef>
#include <cstdint>

class TFuzzInput {
 public:
  TFuzzInput(const uint8_t* d, size_t n) : d_(d), n_(n) {}
  uint32_t Byte() { return i_ < n_ ? d_[i_++] : 0; }
  int32_t Small(int32_t range) { return range > 0 ? int32_t(Byte() % uint32_t(range)) : 0; }
  int32_t Signed(int32_t range) { return Small(2 * range + 1) - range; }
  uint32_t Word() { return Byte() << 24 | Byte() << 16 | Byte() << 8 | Byte(); }
  // A value that is often small and sometimes anything at all.
  int32_t Value(int32_t usual) { return (Byte() & 3) == 3 ? int32_t(Word()) : Signed(usual); }
  bool More() const { return i_ < n_; }
  size_t Left() const { return n_ - i_; }
  const uint8_t* Rest() const { return d_ + i_; }

 private:
  const uint8_t* d_;
  size_t n_;
  size_t i_ = 0;
};
