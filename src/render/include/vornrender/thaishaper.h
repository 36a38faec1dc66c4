// The engine's own shaper of the Thai block (U+0E00-U+0E7F): a consonant
// with the vowel signs and tone marks stacked on it (at most four
// characters), SARA AM split into NIKHAHIT and SARA AA, marks raised,
// lowered and shifted clear of tall consonants and of each other (right-
// aligned attachment kinds with offsets in 1/2048 of the pixel size), and
// YO YING and THO THAN replaced by their descender-less glyphs (U+F70F,
// U+F700) when a vowel sits below them. One shaper of the shaper set,
// tried after the Arabic shaper; it keeps no pending cluster.
#pragma once
#include <cstdint>

#include "vornbase/alloc.h"
#include "vornrender/shaper.h"

namespace VornRender {

class TThaiShaper : public VornBase::Root, public MShaper {
 public:
  static constexpr int32_t KMaxEntries = 4;
  // Character classes: 1 consonant; 2-4 below the base (U+0E38, U+0E39,
  // U+0E3A); 5 tone marks; 6-11 other marks above; 0 anything else.
  enum : uint8_t { KClassOther = 0, KClassConsonant = 1 };

  struct TEntry {
    uint16_t code;
    uint8_t cls;
    uint8_t level;  // 0, or 1 and 2 for marks moved clear of a tall consonant
  };

  int32_t Shape(const char16_t** cursor, const TShapingRun& run, TShapedCluster* cluster) override;

  static int32_t ClassifyChar(int32_t code);
  // Whether a character of class cls may follow an entry of class previous.
  static bool CanCombine(int32_t previous, int32_t cls);
  // The marks' horizontal shift for a base consonant (1/2048 of the pixel
  // size; 0 or negative).
  static int32_t BaseShift(int32_t code);
  // The base's code: the descender-less form of THO THAN and YO YING at
  // level 2.
  static int32_t SelectDescenderlessForm(const TEntry& base);

  // The cluster under construction.
  TEntry iEntries[KMaxEntries];
  int32_t iCount = 0;
};

}  // namespace VornRender
