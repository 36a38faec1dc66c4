// The font fixtures the build writes (compact bitmap faces here, the
// stroke faces in fontwriters/ovf4.h) (the fontwriters command) and that
// tests may also build in memory: one list, one builder per file.
#pragma once

#include <string>
#include <vector>

#include "fontwriters/cbtf.h"
#include "fontwriters/ftstrikes.h"

namespace fontwriters {

// A hand-made compact bitmap face: 8-bit palette indexes over a palette of
// four entries (one pixel of "H" names an index past them), strikes of 10,
// 12 and 16 pixels, packed and plain rows, kerning groups of ranges and
// codes on "V" and "A", a strike without "C", a glyph that escapes with an
// empty kerning list, and the presence bitmap 0xFF 0x40 over U+0041..U+004A
// (no "I").
CbtfFace HandmadeFace();

// A compact bitmap face whose glyph data passes several 64 KB windows, with
// one record moved off the offset value 1: 100 ideographs and "A" in 8-bit
// strikes of 24 and 40 pixels, half of them packed.
CbtfFace WideFace();

// The compact Thai face ("Compact Thai", compact-thai.cbtf): Loma's Thai
// block, its glyphs U+F700 and U+F70F and the printable ASCII in grey
// strikes of 12, 16 and 20 pixels.
StrikeSource CompactThaiSource(const std::string& lomaPath);

struct Fixture {
  std::string file;
  Bytes bytes;
};

// Every fixture; fontDir holds DejaVuSans.ttf (the strike faces are
// rendered from it), and Loma (the compact Thai face) is the Thai font
// beside it, fontDir/../tlwg/Loma.ttf. False with a message when a source
// cannot be read.
bool BuildFixtures(const std::string& fontDir, std::vector<Fixture>* out, std::string* error);

}  // namespace fontwriters
