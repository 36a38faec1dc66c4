// The compact Thai face: Loma's glyphs of the Thai block with the
// descender-less forms of YO YING and THO THAN (U+F70F, U+F700) and the
// printable ASCII, as grey strikes. A compact bitmap face has no shaper of
// its own, so Thai text in it goes through the engine's Thai shaper.
#include "fontwriters/fixtures.h"
#include "fontwriters/ftstrikes.h"

namespace fontwriters {

StrikeSource CompactThaiSource(const std::string& lomaPath) {
  StrikeSource s;
  s.path = lomaPath;
  s.family = u"Compact Thai";
  s.sizes = {12, 16, 20};
  s.bitsPerPixel = 8;
  for (int c = 0x20; c <= 0x7E; ++c) s.codes.push_back(uint16_t(c));
  for (int c = 0xE01; c <= 0xE5B; ++c) s.codes.push_back(uint16_t(c));
  s.codes.push_back(0xF700);
  s.codes.push_back(0xF70F);
  return s;
}

}  // namespace fontwriters
