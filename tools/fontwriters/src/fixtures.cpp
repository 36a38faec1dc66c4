// The font fixtures of the build.
#include "fontwriters/fixtures.h"

#include "fontwriters/ftstrikes.h"
#include "fontwriters/ovf4.h"

namespace fontwriters {

namespace {

// Produces the test fonts of the build as named byte buffers. BuildFixtures renders three strike
// faces from TrueType files, adds two bitmap faces whose pixels are computed here and two stroke
// faces, and passes them through WriteCbtf or WriteOvf4. HandmadeFace gathers special glyph cases
// in a small font, while WideFace pushes its glyph data past 64 KB. MakeStrike gives both computed
// faces their metrics.
CbtfStrike MakeStrike(int size, int emboldenWidth) {
  CbtfStrike s;
  s.pixelSize = uint8_t(size);
  const int ascent = size * 3 / 4, descent = size / 4;
  // The order is the one RenderStrikes fills from a real font. Size 10 gives 7, 8, 2, 3, 1, 1,
  // emboldenWidth, 0, 3, 10.
  const uint8_t m[10] = {uint8_t(ascent), uint8_t(ascent + 1), uint8_t(descent), uint8_t(descent + 1),
                         1, 1, uint8_t(emboldenWidth), 0, uint8_t(size / 3), uint8_t(size)};
  for (int i = 0; i < 10; ++i) s.metrics[i] = m[i];
  return s;
}

}  // namespace

CbtfFace HandmadeFace() {
  CbtfFace f;
  f.name = u"Handmade Palette";
  f.bitsPerPixel = 8;
  f.palette = {0xFF000000u, 0x00123456u, 0x80FF0000u, 0x0000FF00u};
  f.codes = {0x20, 0x41, 0x42, 0x43, 0x44, 0x45, 0x46, 0x47, 0x48, 0x4A, 0x56};
  const int sizes[3] = {10, 12, 16};
  for (int s = 0; s < 3; ++s) {
    const int size = sizes[s];
    f.strikes.push_back(MakeStrike(size, size >= 16 ? 2 : 1));
    std::vector<CbtfImage> images;
    for (size_t k = 0; k < f.codes.size(); ++k) {
      const uint16_t c = f.codes[k];
      CbtfImage img;
      if (c == 0x20) {
        img.advance = int8_t(size / 3);
      } else {
        img.width = uint8_t(size / 2 + k % 3);
        img.height = uint8_t(size * 3 / 4);
        img.xOffset = 1;
        img.yOffset = int8_t(-(size * 3 / 4));
        img.advance = int8_t(img.width + 2);
        for (int y = 0; y < img.height; ++y)
          for (int x = 0; x < img.width; ++x)
            img.pixels.push_back(y == 2 ? 0 : 1 + uint32_t(x + y + k) % 3);
        if (c == 0x48) img.pixels[0] = 7;  // past the four palette entries
        img.packed = k % 2 == 0;
      }
      // Missing in the middle strike alone, so its table 3 entry keeps the value 1 there.
      if (c == 0x43 && size == 12) img.present = false;
      // Escapes without kerning groups, which makes its record point at the empty list at offset
      // 0.
      if (c == 0x47) img.escape = true;
      if (c == 0x56) {
        CbtfKernGroup a, range;
        a.codes = {0x41};
        a.kerning = -2;
        // The end is exclusive, so this covers 0x42 to 0x45.
        range.ranges = {{0x42, 0x46}};
        range.kerning = -1;
        img.kerning = {a, range};
      }
      if (c == 0x41) {
        CbtfKernGroup v;
        v.codes = {0x56};
        v.kerning = -3;
        img.kerning = {v};
      }
      images.push_back(std::move(img));
    }
    f.images.push_back(std::move(images));
  }
  return f;
}

CbtfFace WideFace() {
  CbtfFace f;
  f.name = u"Wide Strikes";
  f.bitsPerPixel = 8;
  f.codes.push_back(0x41);
  for (int c = 0x4E00; c < 0x4E64; ++c) f.codes.push_back(uint16_t(c));
  const int sizes[2] = {24, 40};
  for (int s = 0; s < 2; ++s) {
    const int size = sizes[s];
    f.strikes.push_back(MakeStrike(size, 2));
    std::vector<CbtfImage> images;
    for (size_t k = 0; k < f.codes.size(); ++k) {
      CbtfImage img;
      img.width = uint8_t(size);
      img.height = uint8_t(size);
      img.yOffset = int8_t(-(size * 3 / 4));
      img.advance = int8_t(size + 1);
      for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x)
          img.pixels.push_back(x < int(k % uint32_t(size)) ? 0u : uint32_t((x + y) * 5 + k) & 0xFFu);
      // At size 24, a row of 2 zeros and 22 nonzero pixels costs 3 + 5 + 5 + 176 = 189 bits as
      // runs, against 193 raw. The 51 plain glyphs of size 40 alone take 51 * 1607 = 81957 bytes,
      // which forces a boundary.
      img.packed = k % 2 == 1;
      images.push_back(std::move(img));
    }
    f.images.push_back(std::move(images));
  }
  // Move the records until one of them would start at the offset value 1.
  for (uint32_t pad = 0; pad < 65536; ++pad) {
    // Ends at pad 1 at the latest, since the first record then starts at offset 1. The pad that
    // worked stays in the face for the final write.
    f.glyphDataPad = pad;
    CbtfLayout layout;
    WriteCbtf(f, &layout);
    if (layout.paddedRecords) break;
  }
  return f;
}

// Stops at the first face that fails to render and leaves the text in error; fixtures made before
// that remain in out. Exceptions from the writers pass through to the caller.
bool BuildFixtures(const std::string& fontDir, std::vector<Fixture>* out, std::string* error) {
  out->clear();
  for (int bpp : {1, 8}) {
    StrikeSource src;
    src.path = fontDir + "/DejaVuSans.ttf";
    src.family = bpp == 1 ? u"Strike Sans" : u"Strike Sans Grey";
    src.sizes = {10, 12, 16};
    src.bitsPerPixel = bpp;
    src.codes = FixtureCodes();
    CbtfFace face;
    if (!RenderStrikes(src, &face, error)) return false;
    out->push_back({bpp == 1 ? "strike-sans-1.cbtf" : "strike-sans-8.cbtf", WriteCbtf(face)});
  }
  CbtfFace thai;
  if (!RenderStrikes(CompactThaiSource(fontDir + "/../tlwg/Loma.ttf"), &thai, error)) return false;
  out->push_back({"compact-thai.cbtf", WriteCbtf(thai)});
  out->push_back({"handmade.cbtf", WriteCbtf(HandmadeFace())});
  out->push_back({"wide-64k.cbtf", WriteCbtf(WideFace())});
  out->push_back({"stroke.ovf4", WriteOvf4(StrokeFace())});
  out->push_back({"stroke-wide.ovf4", WriteOvf4(WideStrokeFace())});
  return true;
}

}  // namespace fontwriters
