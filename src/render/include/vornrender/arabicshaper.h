// The engine's own shaper of Arabic letters: the contextual presentation
// form of each letter (initial, medial, final or isolated) from its
// neighbours, the four lam-alef ligatures, the harakat that follow a
// letter gathered into its cluster, and a haraka without a letter before
// it shown in its spacing form. One shaper of the shaper set, tried after
// the simple shaper; it yields code points of the Arabic Presentation
// Forms, so the font must carry those glyphs.
#pragma once
#include <cstdint>

#include "vornbase/alloc.h"
#include "vornrender/shaper.h"

namespace VornRender {

class TArabicShaper : public VornBase::Root, public MShaper {
 public:
  static constexpr int32_t KFormCount = 145;

  TArabicShaper() { iPending.count = 0; }
  int32_t Shape(const char16_t** cursor, const TShapingRun& run, TShapedCluster* cluster) override;
  void FlushPending(TShapedCluster* pending) override;

  // The form-table entry {initial, medial, final} of a letter (U+0621 to
  // U+064A, U+0671 to U+06D3), or of the lam-alef ligature with an alef
  // (U+0622, U+0623, U+0625, U+0627; alef 0: none); null for other codes.
  static const uint16_t* FormsOf(int32_t letter);
  static const uint16_t* LigatureForms(int32_t alef);
  // The joining tests of the neighbours: whether a unit is a letter that
  // joins towards the following letter, and one that accepts a join from
  // the preceding letter (tatweel does both; other units neither).
  static bool JoinsForward(int32_t unit);
  static bool AcceptsJoin(int32_t unit);

  TShapedCluster iPending;
};

}  // namespace VornRender
