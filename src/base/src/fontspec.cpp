// Font specifications and metrics.
#include "vornbase/fontspec.h"

#include <cstring>
#include <initializer_list>

namespace VornBase {

TFontSpec::TFontSpec()
    : iLead(0), iStyle(0), iFamilyClass(0), iSize(16), iScale(KFixOne), iByte(0), iWords{0, 0, 0, 0, 0} {}

// iLead is not taken from the source: a copy starts with 0, assignment leaves the target's value
// alone, and comparison ignores it. A new field has to be added to all three.
TFontSpec::TFontSpec(const TFontSpec& o)
    : iLead(0), iStyle(o.iStyle), iFamilyClass(o.iFamilyClass), iName(o.iName), iSize(o.iSize),
      iScale(o.iScale), iByte(o.iByte), iTransform(o.iTransform) {
  std::memcpy(iWords, o.iWords, sizeof iWords);
}

TFontSpec& TFontSpec::operator=(const TFontSpec& o) {
  if (this == &o) return *this;
  iStyle = o.iStyle;
  iFamilyClass = o.iFamilyClass;
  iName = o.iName;
  iSize = o.iSize;
  iScale = o.iScale;
  iByte = o.iByte;
  std::memcpy(iWords, o.iWords, sizeof iWords);
  iTransform = o.iTransform;
  return *this;
}

bool TFontSpec::operator==(const TFontSpec& o) const {
  // The lengths are compared first, so memcmp covers text that both names hold, at two bytes a
  // character.
  return iStyle == o.iStyle && iFamilyClass == o.iFamilyClass && iName.iLength == o.iName.iLength &&
         std::memcmp(iName.iText, o.iName.iText, size_t(iName.iLength) * 2) == 0 && iSize == o.iSize &&
         iScale == o.iScale && iByte == o.iByte && std::memcmp(iWords, o.iWords, sizeof iWords) == 0 &&
         iTransform == o.iTransform;
}

void TFontSpec::SetWeight(int32_t weight) {
  // A weight outside 0 to 255 is ignored; it would spill into the other style bits.
  if (weight < 0 || weight > 255) return;
  iStyle = (iStyle & ~KStyleWeightMask) | uint32_t(weight);
}

// Higher is better. The order matters: other's family classes and flags must be contained in this
// one's, not the reverse. Family class and name weigh far more than the style details, which fill
// only the low byte.
int32_t TFontSpec::MatchScore(const TFontSpec& other) const {
  const uint32_t s = iStyle, o = other.iStyle;
  const bool subset = (other.iFamilyClass & ~iFamilyClass) == 0;
  int32_t base = 0x1FF00 + (subset ? 0x10000000 : 0);
  const uint32_t flags = o & KStyleFlagsMask;
  if (flags != 0 && (s & flags) == flags) base += 0x40000;
  if (iName.iLength == other.iName.iLength && iName.Compare(other.iName, true) == 0) base += 0xFF00000;
  // The low byte of base is zero here. Equal styles get 255 there, which is also the most the sum
  // below can reach: 64 + 32 + 128 + 16 + 3 + 3 + 9.
  if (s == o) return base | 0xFF;
  auto weight = [](uint32_t style) {
    const int32_t w = int32_t(style & KStyleWeightMask);
    // Weight 0 counts as 64, so 0 against 128 differs by 64 and adds (256 - 64) >> 3 = 24.
    return w == 0 ? 64 : w;
  };
  int32_t d = weight(s) - weight(o);
  if (d < 0) d = -d;
  int32_t score = base + 64 + ((256 - d) >> 3);
  if ((s >> KStyleClassShift) == (o >> KStyleClassShift)) score += 128;
  if ((s ^ o) & KStyleFormatFlag) score -= 64;
  if (!((s ^ o) & KStyleItalic)) score += 16;
  if (!((s ^ o) & KStyleMonospace)) score += 3;
  if ((o & KStyleGenericMask) != 0 && (s & KStyleGenericMask) == (o & KStyleGenericMask)) score += 3;
  for (uint32_t bit : {KStyleCursive, KStyleFantasy, KStyleFamilyFlag})
    if (!((s ^ o) & bit)) score += 3;
  return score;
}

void TFontMetrics::Clear() { std::memset(iMetric, 0, sizeof iMetric); }

// Keeps the larger value of each metric. After Clear a negative metric therefore never gets in, as
// 0 is larger.
void TFontMetrics::Merge(const TFontMetrics& o) {
  for (int i = 0; i < 12; ++i)
    if (o.iMetric[i] > iMetric[i]) iMetric[i] = o.iMetric[i];
}

}  // namespace VornBase
