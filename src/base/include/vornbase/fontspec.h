// The font request record and the font metrics record.
// Used by the rendering library's font handles, registry and typefaces.
#pragma once

#include <cstdint>

#include "vornbase/geometry.h"
#include "vornbase/strings.h"

namespace VornBase {

// Style word bits.
inline constexpr uint32_t KStyleWeightMask = 0xFF;
inline constexpr uint32_t KStyleItalic = 1u << 8;
inline constexpr uint32_t KStyleMonospace = 1u << 9;
inline constexpr uint32_t KStyleFlagsMask = 0xFu << 10;  // bits 10-13
inline constexpr uint32_t KStyleFormatFlag = 1u << 14;
inline constexpr uint32_t KStyleGenericMask = 3u << 15;  // bits 15-16
inline constexpr uint32_t KStyleSansSerif = 0x8000;
inline constexpr uint32_t KStyleSerif = 0x18000;
inline constexpr uint32_t KStyleCursive = 1u << 17;
inline constexpr uint32_t KStyleFantasy = 1u << 18;
inline constexpr uint32_t KStyleFamilyFlag = 1u << 19;
inline constexpr uint32_t KStyleClassShift = 24;         // bits 24-31

// A CSS or OS/2 weight (400 regular, 700 bold) as a style word's weight
// byte: 300 gives 32, 400 64, 700 128, 800 192, and 801-900 spread over
// 193-255; heavier counts as 900, none (0 or less) as 0.
inline constexpr int32_t WeightToByte(int32_t w) {
  if (w <= 0) return 0;
  if (w > 900) w = 900;
  if (w <= 300) return w * 32 / 300;
  if (w <= 400) return (w * 32 - 9600) / 100 + 32;
  if (w <= 700) return (w * 64 - 25600) / 300 + 64;
  if (w <= 800) return (w * 64 - 44800) / 100 + 128;
  return 192 + ((w - 800) * 63 + 99) / 100;
}

class TFontSpec {
 public:
  TFontSpec();
  // Copies every field after the leading word.
  TFontSpec(const TFontSpec& other);
  TFontSpec& operator=(const TFontSpec& other);
  bool operator==(const TFontSpec& other) const;
  bool operator!=(const TFontSpec& other) const { return !(*this == other); }
  // Stores a weight of 0..255; larger values change nothing.
  void SetWeight(int32_t weight);
  int32_t Weight() const { return int32_t(iStyle & KStyleWeightMask); }
  // Higher is a better match of this spec (a typeface's) for other (the
  // request).
  int32_t MatchScore(const TFontSpec& other) const;

  int32_t iLead;
  uint32_t iStyle;
  uint32_t iFamilyClass;
  TStringBuffer<32> iName;
  int32_t iSize;
  TFixed iScale;
  uint8_t iByte;
  int32_t iWords[5];
  TTransform iTransform;
};
static_assert(sizeof(TFontSpec) == 148);

struct TFontMetrics {
  int32_t iMetric[12];
  void Clear();
  // Each metric becomes the larger of the two (signed).
  void Merge(const TFontMetrics& other);
};
static_assert(sizeof(TFontMetrics) == 48);

}  // namespace VornBase
