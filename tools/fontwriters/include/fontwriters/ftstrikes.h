// Compact bitmap faces made from a scalable font rendered by FreeType:
// every strike holds the bitmaps FreeType renders at that pixel size, with
// line metrics and kerning taken from the same face.
// Used by the fontwriters command, the tests and the benchmarks.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "fontwriters/cbtf.h"

namespace fontwriters {

// The FreeType load flags the strikes are rendered with (a test that
// compares a strike with its source renders the same way): 1 bit per pixel
// renders monochrome, 8 anti-aliased.
int32_t StrikeLoadFlags(int bitsPerPixel);

struct StrikeSource {
  std::string path;        // a font file FreeType opens
  std::u16string family;   // the family name of the written face
  std::vector<int> sizes;  // pixel sizes, ascending
  int bitsPerPixel = 1;    // 1 or 8
  std::vector<uint16_t> codes;  // the code points to render (those the font lacks are left out)
  bool kerning = true;     // kerning groups from the font's kerning pairs
};

// Renders the face; false with a message when the font cannot be read.
bool RenderStrikes(const StrikeSource& source, CbtfFace* face, std::string* error);

// The code points of the written DejaVu fixtures: printable ASCII, Latin-1
// and Latin Extended-A, Greek and Cyrillic letters, general punctuation.
std::vector<uint16_t> FixtureCodes();

}  // namespace fontwriters
