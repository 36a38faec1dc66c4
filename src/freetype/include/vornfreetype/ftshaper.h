// The OpenType shaper of FreeType faces: a provider that every FreeType
// typeface carries (its first three slots) and the shaper it makes for one
// span of text. Only a face whose script coverage includes an Indic
// script, Sinhala or Thai and that has OpenType layout tables (GSUB, GPOS
// or GDEF) offers a shaper. The shaper cuts its string into script items,
// shapes each item with HarfBuzz (the face's substitutions and positioning
// over the typeface's glyph indexes, FreeType's unhinted advances and
// outline points and the engine's Unicode properties) and hands out its
// clusters as direct glyph references with 26.6 offsets.
#pragma once
#include <cstdint>

#include <ft2build.h>
#include FT_FREETYPE_H

#include "vornbase/alloc.h"
#include "vornrender/shaper.h"
#include "vornrender/typeface.h"

struct hb_face_t;
struct hb_font_t;
struct hb_buffer_t;
struct hb_glyph_info_t;
struct hb_glyph_position_t;
struct hb_unicode_funcs_t;

namespace VornRender {

class CFreeTypeTypeface;

class CFreeTypeShaperProvider : public MShaperProvider {
 public:
  CFreeTypeShaperProvider() = default;
  ~CFreeTypeShaperProvider();
  CFreeTypeShaperProvider(const CFreeTypeShaperProvider&) = delete;
  CFreeTypeShaperProvider& operator=(const CFreeTypeShaperProvider&) = delete;

  // Makes the HarfBuzz face when the typeface's script mask has a bit of
  // 8-18 and the face has SFNT tables with OpenType layout; answers 0.
  int32_t Init(CFreeTypeTypeface* typeface, FT_Face face);
  // Frees the HarfBuzz face (before the FreeType face goes).
  void Done();

  // 1 when a HarfBuzz face exists.
  int32_t HasShaper() override { return iHbFace != nullptr; }
  // A shaper for the run's text (none and error 0 without a HarfBuzz face).
  MShaper* CreateShaper(int32_t* err, const TShapingRun& run) override;
  void ReleaseShaper(MShaper* shaper) override;

  // The unhinted advance of a glyph (26.6) at the face's current size,
  // from the cache of that size when it has it.
  int32_t Advance(uint32_t glyph);

  // The glyph-code tag of the typeface's direct glyph references.
  uint32_t iTag = 0;
  CFreeTypeTypeface* iTypeface = nullptr;
  FT_Face iFace = nullptr;
  hb_face_t* iHbFace = nullptr;
  // Advances already loaded, per glyph index, at the horizontal scale
  // iAdvanceScale (an engine block; none when it could not be allocated).
  int32_t* iAdvances = nullptr;
  int32_t iAdvanceCount = 0;
  FT_Fixed iAdvanceScale = 0;
};

class CFreeTypeShaper : public VornBase::Root, public MShaper {
 public:
  // A shaper over the run's text (text start to text end) with a HarfBuzz
  // font at the face's current size; error 1 and none when memory runs out.
  static CFreeTypeShaper* New(int32_t* err, const TShapingRun& run, CFreeTypeShaperProvider* provider);
  ~CFreeTypeShaper() override;
  CFreeTypeShaper(const CFreeTypeShaper&) = delete;
  CFreeTypeShaper& operator=(const CFreeTypeShaper&) = delete;

  // The cluster at the cursor from the script item that holds it.
  int32_t Shape(const char16_t** cursor, const TShapingRun& run, TShapedCluster* cluster) override;

  // Shapes the next script item of the string; 1 when memory ran out.
  int32_t NextItem();
  // The cluster that starts at unit `index` of the item: its glyphs (at
  // most 12); answers the units it covers.
  int32_t ExtractCluster(int32_t index, TShapedCluster* cluster);

  CFreeTypeShaperProvider* iProvider = nullptr;
  hb_font_t* iFont = nullptr;
  hb_buffer_t* iBuffer = nullptr;
  const char16_t* iString = nullptr;
  int32_t iLength = 0;
  // The current item: its units in the string, its HarfBuzz script, and
  // whether it was shaped.
  int32_t iItemPosition = 0;
  int32_t iItemLength = 0;
  uint32_t iItemScript = 0;
  bool iItemShaped = false;
  // HarfBuzz's glyphs of the item and, per unit of the item, the first
  // glyph of its cluster (an engine block).
  const hb_glyph_info_t* iGlyphs = nullptr;
  const hb_glyph_position_t* iPositions = nullptr;
  int32_t iGlyphCount = 0;
  int32_t* iLogClusters = nullptr;
  int32_t iLogCapacity = 0;
  uint32_t iTag = 0;

 private:
  CFreeTypeShaper() = default;
};

// The HarfBuzz script of an engine script number as script items take it:
// the scripts of the Indic, Thai and neighbouring blocks, Khmer, Ogham and
// Runic by their own tags; inherited as inherited; all others common.
uint32_t ItemScript(int32_t engineScript);
// The engine's Unicode properties as HarfBuzz's Unicode functions
// (category, combining class, mirroring, script, composition and
// decomposition); one immutable object for the process.
hb_unicode_funcs_t* EngineUnicodeFuncs();
// Point `index` of the glyph's unhinted outline at the face's size (26.6,
// y up); false for a glyph that is not an outline, an outline without
// points, or an index that is not a point of it (index >= count).
bool GlyphContourPoint(FT_Face face, uint32_t glyph, uint32_t index, int32_t* x, int32_t* y);

}  // namespace VornRender
