// Shaping: runs of UTF-16 text cut into clusters of up to 12 glyph codes
// with the attachment of every mark to its base. A shaper takes the
// character at the cursor and fills a cluster, or refuses it; the shaper
// set offers each character to the run's own shaper first (from the run's
// shaper provider), then to the simple shaper, the Arabic and Thai shapers
// (when present) and the fallback shaper, which takes anything.
#pragma once
#include <cstdint>

#include "vornbase/alloc.h"
#include "vornbase/array.h"
#include "vornbase/fixed.h"
#include "vornbase/fontspec.h"
#include "vornbase/geometry.h"
#include "vornrender/typeface.h"

namespace VornRender {

// Placement of one unit of a cluster: kind (low byte the attachment kind,
// 0 = base; bit 8: the mark may widen the cluster), offsets and their unit
// (0: 1/2048 of the pixel size; 1: 26.6 pixels).
struct TPlacement {
  int32_t kind;
  int32_t x;
  int32_t y;
  int32_t unit;
};
static_assert(sizeof(TPlacement) == 16, "placements are four words");

enum : int32_t { KPlacementWidens = 0x100, KPlacementKindMask = 0xFF };

struct TShapedCluster {
  static constexpr int32_t KMaxUnits = 12;
  int32_t count;  // 0..12
  int32_t codes[KMaxUnits];  // code points or direct glyph references
  TPlacement placements[KMaxUnits];

  void Clear() { count = 0; }
  // Appends a unit (nothing when the cluster is full); answers 1 when added.
  int32_t Append(int32_t code, int32_t kind = 0, int32_t x = 0, int32_t y = 0, int32_t unit = 0);
};
static_assert(sizeof(TShapedCluster) == 244, "a cluster record is 244 bytes");

// A run handed to the shapers: the context they may look at, the part to be
// shaped, whether the text is in display order (a character's logical
// successor is then its left neighbour), the case transform (0 none) and
// the provider of the run's own shaper (or none).
struct TShapingRun {
  const char16_t* textStart;
  const char16_t* textEnd;
  const char16_t* runStart;
  const char16_t* runEnd;
  uint8_t visualOrder;
  uint8_t pad[3];
  int32_t caseTransform;
  MShaperProvider* provider;
};
static_assert(sizeof(TShapingRun) == 28, "a shaping run is seven words");

class MShaper {
 public:
  virtual ~MShaper() = default;
  // Takes the character at *cursor (moving the cursor past what it
  // consumed) and fills the cluster; 0 when the character is not its own.
  virtual int32_t Shape(const char16_t** cursor, const TShapingRun& run,
                        TShapedCluster* cluster) = 0;
  // The other form of the last cluster (decomposed or composed) that the
  // layout uses when the font lacks a glyph of the shaped form.
  virtual void FlushPending(TShapedCluster* pending) {}
};

// The engine's shapers for Latin, Greek, Cyrillic, Armenian, the Han and
// kana ranges: generic clusters of a base and its combining marks.
class TSimpleShaper : public VornBase::Root, public MShaper {
 public:
  TSimpleShaper() { iPending.count = 0; }
  int32_t Shape(const char16_t** cursor, const TShapingRun& run, TShapedCluster* cluster) override;
  void FlushPending(TShapedCluster* pending) override;
  TShapedCluster iPending;
};

// Takes every character as a generic cluster.
class TFallbackShaper : public VornBase::Root, public MShaper {
 public:
  int32_t Shape(const char16_t** cursor, const TShapingRun& run, TShapedCluster* cluster) override;
};

class CShaperSet : public VornBase::Root {
 public:
  // A set for a script mask (the engine passes -1): the simple shaper for
  // Latin, Greek, Cyrillic, Armenian and Han (mask & 0x4000000F), the
  // Arabic (0x20) and Thai (0x40000) shapers when they exist, the fallback
  // shaper last. Error 1 and none when memory runs out.
  static CShaperSet* New(int32_t* err, uint32_t scripts);
  ~CShaperSet();
  CShaperSet(const CShaperSet&) = delete;
  CShaperSet& operator=(const CShaperSet&) = delete;

  // Appends (and owns) a shaper; 1 for none or when the array cannot grow.
  int32_t Add(MShaper* shaper);
  int32_t Count() const { return iShapers.iCount; }
  // Binds a run before its first character is shaped: the provider's
  // shaper is made, the text reversed into display order (reverse) and the
  // case transform applied into the set's buffer.
  int32_t Prepare(const TShapingRun& run, int32_t reverse);
  // The next cluster and its pending form; 0 when the run is used up.
  int32_t Next(int32_t* consumed, TShapedCluster* cluster, TShapedCluster* pending);
  // Gives the provider's shaper back and forgets the provider.
  void Unbind();
  // The number of units of the run as it was bound (before the case
  // transform) between two positions of the shaped text.
  int32_t SourceUnits(const char16_t* from, const char16_t* to) const;
  // The bound run (its text moved into the set's buffer when reversed or
  // case-mapped) and the cursor within it.
  const TShapingRun& Run() const { return iRun; }
  const char16_t* Cursor() const { return iCursor; }

  VornBase::TArray iShapers;  // of MShaper*, owned
  MShaper* iProviderShaper = nullptr;
  MShaperProvider* iProvider = nullptr;
  const char16_t* iCursor = nullptr;
  TShapingRun iRun = {};
  char16_t* iBuffer = nullptr;
  int32_t iCapacity = 0;
  // After a case transform: for each unit of the buffer (and its end) the
  // offset of the unit it came from.
  int32_t* iSourceMap = nullptr;

 private:
  CShaperSet();
  int32_t Reserve(int32_t units);
  int32_t Reverse();
  int32_t ApplyCase();
};

// The factories of the Arabic and Thai shapers; until they exist they
// answer none with error 0 and the set has no such shaper.
MShaper* NewArabicShaper(int32_t* err);
MShaper* NewThaiShaper(int32_t* err);

// A generic cluster: one code point and the combining diacritical marks
// (U+0300-U+036F) that follow it, at most 12 units. With a pending record,
// the composed or decomposed Latin form goes there (see the .cpp). Answers 1.
int32_t ShapeGenericCluster(const char16_t** cursor, const TShapingRun& run,
                            TShapedCluster* cluster, TShapedCluster* pending);
// The attachment kind of a combining diacritical mark (U+0300-U+036F).
int32_t DiacriticAttachment(int32_t code);
// A Hebrew cluster (a letter and its points, final forms at the end of a
// word); 0 for other characters.
int32_t ShapeHebrewCluster(const char16_t** cursor, const TShapingRun& run,
                           TShapedCluster* cluster);

// The offset of a placement in 16.16 pixels for a pixel size (16.16).
void PlacementOffset(const TPlacement& placement, VornBase::TFixed pixelSize,
                     VornBase::TFixed* x, VornBase::TFixed* y);

// Places a mark box against the box of its group: the mark's box (relative
// to its own pen, in pixels) is moved by the attachment kind and the
// placement offset; answers the move (pixels) and grows the group box
// vertically to include the mark.
void AttachMark(VornBase::TPoint* move, VornBase::TRect* groupBox, const VornBase::TRect& markBox,
                const TPlacement& placement, VornBase::TFixed pixelSize,
                const VornBase::TFontMetrics& metrics, int32_t penY);

// One unit as the layout driver has fetched it: its box relative to its
// own pen (pixels) and its 16.16 advance; receives its position relative
// to the cluster's pen (16.16).
struct TPlacedUnit {
  VornBase::TRect box;
  VornBase::TFixed advance;
  VornBase::TFixed x;
  VornBase::TFixed y;
  int32_t hasInk;
};

// Places the units of a cluster: bases advance the pen, marks attach to the
// group of the last base. Answers the cluster box (relative to the cluster
// pen, pixels) and the cluster advance (16.16).
void PlaceClusterUnits(const TShapedCluster& cluster, TPlacedUnit* units,
                       VornBase::TFixed pixelSize, const VornBase::TFontMetrics& metrics,
                       VornBase::TRect* clusterBox, VornBase::TFixed* clusterAdvance);

// Writes the span [start, end) into display order into *buffer (grown as
// needed, engine allocation): clusters of a base and its marks in reverse
// order, a mark without base replaced by its spacing form, every unit
// mirrored. The range [*position1, *position2) of the span is remapped to
// its place in the result (both may be none). 1 when the buffer cannot
// grow.
int32_t ReverseClusters(const char16_t* start, const char16_t* end, char16_t** buffer,
                        int32_t* capacity, const char16_t** position1,
                        const char16_t** position2);

}  // namespace VornRender
