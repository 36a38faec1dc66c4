// Writer of the compact bitmap font format ("cbtf"): pre-rendered glyph
// images of one face at a few pixel sizes (strikes), with line metrics per
// strike, an optional colour palette and per-glyph kerning groups. It lays
// files out from the format description alone and knows nothing of the
// loader or the glyph bitmap readers.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace fontwriters {

using Bytes = std::vector<uint8_t>;

// Big-endian appenders shared by the writers.
void PutU8(Bytes& b, uint32_t v);
void PutU16(Bytes& b, uint32_t v);
void PutU32(Bytes& b, uint32_t v);
void SetU16(Bytes& b, size_t at, uint32_t v);
void SetU32(Bytes& b, size_t at, uint32_t v);

// The code points that may stand before a glyph, with the kerning (whole
// pixels) between them: ranges [first, end) and single codes, both
// ascending.
struct CbtfKernGroup {
  std::vector<std::pair<uint16_t, uint16_t>> ranges;
  std::vector<uint16_t> codes;
  int8_t kerning = 0;
};

// One glyph image in one strike. pixels: width x height values of the
// face's bits per pixel, row by row.
struct CbtfImage {
  bool present = true;  // false: the strike has no glyph for the index
  int8_t xOffset = 0;   // left edge from the pen
  int8_t yOffset = 0;   // top edge from the baseline, downwards positive
  int8_t advance = 0;   // whole pixels
  uint8_t width = 0, height = 0;
  std::vector<uint32_t> pixels;
  bool packed = false;  // rows in the packed coding (else plain rows)
  // The x offset is written as the escape -128; with a kerning table the
  // real x offset and the kerning data offset follow the bitmap. Set by
  // the writer for every image with kerning groups.
  bool escape = false;
  std::vector<CbtfKernGroup> kerning;
};

struct CbtfStrike {
  uint8_t pixelSize = 0;
  // ascent, maximum ascent, descent, maximum descent, underline offset,
  // underline thickness, emboldening width, extra descent, space advance,
  // maximum advance.
  uint8_t metrics[10] = {};
};

struct CbtfFace {
  std::u16string name;
  uint16_t version = 2;
  uint8_t weight = 64;
  uint8_t styleFlags = 0;  // bit 0 italic, bit 1 monospace
  uint8_t bitsPerPixel = 1;
  std::vector<CbtfStrike> strikes;  // ascending pixel sizes
  std::vector<uint16_t> codes;      // ascending; the glyph index is the position
  std::vector<std::vector<CbtfImage>> images;  // [strike][glyph index]
  std::vector<uint32_t> palette;    // 0xTTRRGGBB; table 6 when not empty
  uint8_t paletteBits = 32;
  uint16_t strikeRecordSize = 11;   // bytes past the eleventh are zero
  uint16_t nameCount = 1;
  uint32_t omitTables = 0;          // bit i: table i left out of the directory
  uint32_t glyphDataPad = 0;        // bytes before the first glyph record
  bool kerningTable = false;        // table 7 even when no image has kerning
  int rangeGap = 8;                 // code gaps shorter than this share a range
};

// Where the writer put things, for tests that want to aim at them.
struct CbtfLayout {
  uint32_t table[8] = {};           // offsets (0: absent)
  std::vector<uint16_t> boundaries; // glyph-offset entries where 64 KB windows start
  std::vector<uint32_t> recordOffsets;  // per entry, from the start of table 5 (~0u: absent)
  uint32_t paddedRecords = 0;       // records moved by one byte off offset value 1
};

Bytes WriteCbtf(const CbtfFace& face, CbtfLayout* layout = nullptr);

// The packed row coding of a bitmap: every row gets the shortest of blank,
// solid, a repeat of the last row that was not a repeat, runs (starting
// with background or with data) or raw pixels. maxValue: the solid value;
// background: the value of background runs.
Bytes PackRows(const std::vector<uint32_t>& pixels, int width, int height, int bitsPerPixel,
               uint32_t maxValue, uint32_t background);

// Plain rows: ceil(width x bits per pixel / 8) bytes per row, MSB first.
Bytes PlainRows(const std::vector<uint32_t>& pixels, int width, int height, int bitsPerPixel);

// Bits an unsigned value needs (1 for 0 and 1): the run-length width of a
// row is BitWidth(width - 1).
int BitWidth(uint32_t v);

}  // namespace fontwriters
