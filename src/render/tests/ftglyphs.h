// Test and benchmark helper: unhinted glyph outlines of a DejaVu face taken
// through FreeType, converted to the engine's outline model (26.6, y down),
// and FreeType's own renderings of the same outlines for comparison.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "vornrender/outline.h"

namespace FtOracle {

struct TGlyphOutline {
  // The outline converted to the engine's model, translated so that its
  // control box starts at (0, 0) in pixels.
  VornRender::COutline* outline = nullptr;
  int32_t width = 0;   // control box in pixels
  int32_t height = 0;
  int32_t ftLeft = 0;  // FreeType's integer control box origin (pixels, y up)
  int32_t ftBottom = 0;
  int32_t ftTop = 0;
  void* ftOutline = nullptr;  // FreeType's copy of the same outline
};

// Opens the face (false when FreeType or the font file is missing).
bool Open(const char* fontFile);
void Close();
bool Available();

// Loads a glyph's unhinted outline at a pixel size; false when missing.
bool Load(uint32_t codePoint, int32_t pixelSize, TGlyphOutline* out);
// A complex outline: several glyphs of the face laid over each other in one
// outline (a stand-in for a dense CJK-like glyph).
bool LoadComposite(const std::vector<uint32_t>& codePoints, int32_t pixelSize, TGlyphOutline* out);
void Free(TGlyphOutline* g);

// FreeType's renderings of the most recently loaded outline, into a
// width x height buffer of the same placement. gray: 8-bit coverage; mono:
// 1-bit rows, MSB first, stride (width + 7) / 8.
void RenderGray(const TGlyphOutline& g, std::vector<uint8_t>* out);
void RenderMono(const TGlyphOutline& g, std::vector<uint8_t>* out);
// The same with the outline given to FreeType in the engine's y-down axes
// (rows put back top-down), so that ties and drop-out sides agree.
void RenderMonoSameAxes(const TGlyphOutline& g, std::vector<uint8_t>* out);

std::string FontPath(const char* name);

}  // namespace FtOracle
