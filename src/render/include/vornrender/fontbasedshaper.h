// Font-based shaping: the bridge between the shaper set and the shapers
// that typefaces carry (the OpenType shaper of FreeType faces). For each
// character it finds the typeface that draws it through a font handle
// (fallback typefaces included) and, when that typeface has a shaper, lets
// it form the cluster over a span of the text that the typeface covers.
// Hebrew, Arabic and the spaces are left to the engine's own shapers.
// The layout driver holds one provider (with its shaper) per call and
// hands it to the shaper set with every run, so this shaper is tried
// before the engine's shapers.
#pragma once
#include <cstdint>

#include "vornbase/alloc.h"
#include "vornrender/fonthandle.h"
#include "vornrender/shaper.h"
#include "vornrender/typeface.h"

namespace VornRender {

class CFontBasedShaper : public VornBase::Root, public MShaper {
 public:
  // Context kept around a span on the first span of a run and beyond its
  // end (units the span's typeface has glyphs for).
  static constexpr int32_t KContextUnits = 8;

  explicit CFontBasedShaper(TFontHandle* font);
  ~CFontBasedShaper() override;
  CFontBasedShaper(const CFontBasedShaper&) = delete;
  CFontBasedShaper& operator=(const CFontBasedShaper&) = delete;

  int32_t Shape(const char16_t** cursor, const TShapingRun& run, TShapedCluster* cluster) override;
  void FlushPending(TShapedCluster* pending) override;

  // Whether a unit is never offered to a typeface's shaper (the Hebrew and
  // Arabic blocks and forms, the spaces).
  static bool IsRefused(int32_t unit);
  // Gives the typeface's shaper back and forgets the span (a new run).
  void Reset();
  // Gives the typeface's shaper back (the caches' busy count drops).
  void ReleaseTypefaceShaper();

  TFontHandle* iFont;
  // The run the typeface's shaper was made for: context start and end,
  // span start and end; no flags, no provider.
  TShapingRun iSpan;
  CTypeface* iTypeface = nullptr;  // whose shaper is held
  MShaper* iShaper = nullptr;
  TShapedCluster iPending;
  bool iFirstSpan = true;

 private:
  bool OpenSpan(const char16_t* at, const TShapingRun& run);
};

class CFontBasedShaperProvider : public VornBase::Root, public MShaperProvider {
 public:
  explicit CFontBasedShaperProvider(TFontHandle* font) : iShaper(font) {}
  CFontBasedShaperProvider(const CFontBasedShaperProvider&) = delete;
  CFontBasedShaperProvider& operator=(const CFontBasedShaperProvider&) = delete;

  int32_t HasShaper() override { return 1; }
  // The embedded shaper, its span cleared; error 0.
  MShaper* CreateShaper(int32_t* err, const TShapingRun& run) override;
  // Gives the typeface shaper that the embedded shaper holds back.
  void ReleaseShaper(MShaper* shaper) override;

  CFontBasedShaper iShaper;
};

}  // namespace VornRender
