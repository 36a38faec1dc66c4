// Writer of the Ovf4 stroke font format: glyphs are stroke centre lines
// (open or closed paths of on-curve and quadratic control points) in a
// 128-unit design square, built from shared components placed as they
// are, moved, or moved and scaled. It lays files out from the format
// description alone and knows nothing of the loader.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "fontwriters/cbtf.h"

namespace fontwriters {

// A point in design units 0..127; `flag` is bit 7 of the y byte (a
// quadratic control point, or on a contour's first point while the size
// switch is on, the mark of a contour hidden at that size).
struct Ovf4Point {
  uint8_t x = 0, y = 0;
  bool flag = false;
};
using Ovf4Contour = std::vector<Ovf4Point>;

struct Ovf4Component {
  std::vector<Ovf4Contour> contours;
};

// A reference to a component: dx, dy are written for moved and scaled
// references, sx, sy (divided by the face's scale unit) for scaled ones.
struct Ovf4Ref {
  uint32_t component = 0;
  int8_t dx = 0, dy = 0;
  uint8_t sx = 0, sy = 0;
};

struct Ovf4Glyph {
  uint16_t code = 0;
  std::vector<Ovf4Ref> placed;  // A: as they are
  std::vector<Ovf4Ref> moved;   // B: with dx, dy
  std::vector<Ovf4Ref> scaled;  // M: with dx, dy, sx, sy
  std::vector<Ovf4Contour> contours;  // D: the glyph's own
};

// Table 1, written field by field up to `length` bytes.
struct Ovf4Metrics {
  uint16_t em = 128, scaleUnit = 64;
  int16_t ascent = 96, descent = 26, maxAscent = 100, maxDescent = 28;
  uint8_t fixedAdvance = 0;
  uint16_t baseline = 28, xHeight = 0;
  uint16_t refTop = 116, refBottom = 16, refLeft = 12, refRight = 100;
  uint16_t spaceAdvance = 0;
  uint8_t boldThreshold = 0;
  uint16_t strokeWidth = 0;
  uint16_t widestCode = 0;
  int length = 32;
};

// One kerning group of the code points that may stand before a glyph;
// kerning in 1/128 of the pixel size.
struct Ovf4KernGroup {
  std::vector<std::pair<uint16_t, uint16_t>> ranges;
  std::vector<uint16_t> codes;
  int8_t kerning = 0;
};

struct Ovf4HintRecord {
  uint16_t first, end;
  uint32_t flags;
};

struct Ovf4Face {
  std::u16string name;
  uint16_t headerSize = 14;  // 12 leaves the style word out
  uint32_t version = 0x10001;
  uint32_t style = 0;
  uint16_t nameCount = 1;
  Ovf4Metrics metrics;
  std::vector<Ovf4Component> components;  // by component number
  std::vector<Ovf4Glyph> glyphs;          // ascending codes
  std::map<uint16_t, std::vector<Ovf4KernGroup>> kerning;  // table 6, by glyph
  bool hintedParts = false;  // table 7
  uint16_t hintedFirst = 0, hintedEnd = 0;
  bool sizeSwitch = false;   // table 8
  uint16_t switchComponent = 0xFFFF;
  uint8_t switchMin = 0, switchMax = 0;
  bool filledContours = false;  // table 9
  uint16_t filledFirst = 0, filledEnd = 0;
  std::vector<Ovf4HintRecord> hintFlags;  // table 11 when not empty
  int rangeGap = 8;          // character-map code gaps shorter than this share a range
  uint32_t omitTables = 0;   // bit i: table i left out
  uint32_t glyphDataPad = 0; // bytes before the first glyph record
};

struct Ovf4Layout {
  uint32_t table[12] = {};
  std::vector<uint16_t> boundaries;  // code points where 64 KB windows of table 3 start
};

Bytes WriteOvf4(const Ovf4Face& face, Ovf4Layout* layout = nullptr);

// The variable-length number of a component reference.
Bytes Ovf4Number(uint32_t value);

// The hand-designed stroke face: "n", "x", "I", "l", "-", "H", "e" and
// "é" (an accent in the hinted-part range), digits ("1" carries a
// size-switch reference), the ideographs U+6728 (three components) and
// U+6797 (those scaled), compatibility jamo and jamo-built syllables, and
// full-width punctuation; kerning, hint flags and a filled dot.
Ovf4Face StrokeFace();

// A stroke face whose glyph records pass 64 KB (boundaries in the
// character map).
Ovf4Face WideStrokeFace();

}  // namespace fontwriters
