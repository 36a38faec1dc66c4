// Strikes of a compact bitmap face rendered by FreeType.
#include "fontwriters/ftstrikes.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <map>

namespace fontwriters {

// Renders an outline font into the strikes of a CbtfFace with FreeType. RenderStrikes opens the
// font, keeps the wanted codes it has glyphs for, and then for each size renders the glyphs,
// chooses packed or plain rows, collects kerning by pair and derives the strike metrics. Index g
// means the same glyph in the codes, the glyph indices and the images of a strike. The result is
// moved to the caller at the very end, so a failure leaves the caller's face as it was.
int32_t StrikeLoadFlags(int bitsPerPixel) {
  return bitsPerPixel == 1 ? int32_t(FT_LOAD_RENDER | FT_LOAD_TARGET_MONO) : int32_t(FT_LOAD_RENDER);
}

// The ranges must stay in ascending order without overlap, because the writer throws on codes that
// do not ascend. 0x3A2 is skipped as Unicode assigns no character there.
std::vector<uint16_t> FixtureCodes() {
  std::vector<uint16_t> codes;
  auto add = [&](int first, int last) {
    for (int c = first; c <= last; ++c) codes.push_back(uint16_t(c));
  };
  add(0x20, 0x7E);
  add(0xA0, 0x17F);
  add(0x391, 0x3A1);
  add(0x3A3, 0x3A9);
  add(0x3B1, 0x3C9);
  add(0x400, 0x45F);
  add(0x2010, 0x2027);
  add(0x2030, 0x203A);
  add(0x20AC, 0x20AC);
  add(0x2122, 0x2122);
  add(0xFFFD, 0xFFFD);
  return codes;
}

namespace {

struct Library {
  FT_Library lib = nullptr;
  FT_Face face = nullptr;
  // Runs on every return from RenderStrikes, with null marking what was never opened. The face
  // goes first because it belongs to the library.
  ~Library() {
    if (face) FT_Done_Face(face);
    if (lib) FT_Done_FreeType(lib);
  }
};

// FreeType positions are in 1/64 pixel. 96 is 1.5 pixels and rounds to 2; CeilPixels turns 65 into
// 2 and 64 into 1.
int RoundPixels(FT_Pos v) { return int((v + 32) >> 6); }
int CeilPixels(FT_Pos v) { return int((v + 63) >> 6); }
uint8_t Clamp8(int v) { return uint8_t(std::clamp(v, 0, 255)); }

// Kerning groups of the glyph `right` from the preceding code points:
// runs of three or more consecutive codes with one value become ranges.
std::vector<CbtfKernGroup> Groups(const std::map<int, std::vector<uint16_t>>& byValue) {
  std::vector<CbtfKernGroup> out;
  for (const auto& [value, codes] : byValue) {
    CbtfKernGroup g;
    g.kerning = int8_t(value);
    for (size_t i = 0; i < codes.size();) {
      size_t j = i + 1;
      while (j < codes.size() && codes[j] == codes[j - 1] + 1) ++j;
      // A range takes 4 bytes and a code 2, so a range pays from three codes on. 0x41, 0x42, 0x43,
      // 0x45 become the range 0x41 to 0x44, end exclusive, and the single code 0x45.
      if (j - i >= 3) {
        g.ranges.push_back({codes[i], uint16_t(codes[j - 1] + 1)});
      } else {
        for (size_t k = i; k < j; ++k) g.codes.push_back(codes[k]);
      }
      i = j;
      // Counts are written as bytes. One step adds at most two codes, so closing the group at 254
      // keeps it at 255 or fewer; the next group carries on with the same value.
      if (g.ranges.size() == 255 || g.codes.size() >= 254) {
        out.push_back(g);
        g = CbtfKernGroup();
        g.kerning = int8_t(value);
      }
    }
    if (!g.ranges.empty() || !g.codes.empty()) out.push_back(g);
  }
  return out;
}

}  // namespace

bool RenderStrikes(const StrikeSource& src, CbtfFace* out, std::string* error) {
  Library l;
  if (FT_Init_FreeType(&l.lib) || FT_New_Face(l.lib, src.path.c_str(), 0, &l.face)) {
    *error = "cannot open " + src.path;
    return false;
  }
  FT_Face face = l.face;
  CbtfFace f;
  f.name = src.family;
  f.bitsPerPixel = uint8_t(src.bitsPerPixel);
  f.weight = (face->style_flags & FT_STYLE_FLAG_BOLD) ? 128 : 64;
  f.styleFlags = uint8_t(((face->style_flags & FT_STYLE_FLAG_ITALIC) ? 1 : 0) |
                         (FT_IS_FIXED_WIDTH(face) ? 2 : 0));
  std::vector<FT_UInt> index;
  for (uint16_t c : src.codes) {
    FT_UInt gi = FT_Get_Char_Index(face, c);
    // Index 0 means the font has no glyph for the code. Skipping it here keeps codes and index in
    // step.
    if (!gi) continue;
    f.codes.push_back(c);
    index.push_back(gi);
  }
  const int bpp = src.bitsPerPixel;
  const uint32_t maxValue = (1u << bpp) - 1;
  for (int size : src.sizes) {
    if (FT_Set_Pixel_Sizes(face, 0, FT_UInt(size))) {
      *error = "cannot size " + src.path;
      return false;
    }
    const FT_Size_Metrics& sm = face->size->metrics;
    CbtfStrike strike;
    strike.pixelSize = uint8_t(size);
    int maxAscent = 0, maxDescent = 0, maxAdvance = 0, space = 0;
    std::vector<CbtfImage> images;
    for (size_t g = 0; g < f.codes.size(); ++g) {
      if (FT_Load_Glyph(face, index[g], StrikeLoadFlags(bpp))) {
        *error = "cannot render a glyph of " + src.path;
        return false;
      }
      const FT_GlyphSlot slot = face->glyph;
      const FT_Bitmap& bm = slot->bitmap;
      CbtfImage img;
      img.xOffset = int8_t(slot->bitmap_left);
      // bitmap_top counts upwards from the baseline, while yOffset counts downwards.
      img.yOffset = int8_t(-slot->bitmap_top);
      img.advance = int8_t(RoundPixels(slot->advance.x));
      img.width = uint8_t(bm.width);
      img.height = uint8_t(bm.rows);
      for (unsigned y = 0; y < bm.rows; ++y)
        for (unsigned x = 0; x < bm.width; ++x) {
          // Rows are pitch bytes apart, which can be more than the pixels need. pitch is signed,
          // so y is made int to keep the product signed.
          const uint8_t* row = bm.buffer + int(y) * bm.pitch;
          // Mono rows hold 8 pixels per byte, highest bit first: x = 10 is bit 5 of byte 1.
          img.pixels.push_back(bpp == 1 ? (row[x >> 3] >> (7 - (x & 7))) & 1u : row[x]);
        }
      if (img.width && img.height) {
        // Encodes the glyph both ways and keeps the smaller, with plain winning a tie. Background
        // 0 is what WriteCbtf uses below 16 bits, so the sizes compared are the ones it will
        // write.
        const size_t packed = PackRows(img.pixels, img.width, img.height, bpp, maxValue, 0).size();
        const size_t plain = PlainRows(img.pixels, img.width, img.height, bpp).size();
        img.packed = packed < plain;
      }
      maxAscent = std::max(maxAscent, int(slot->bitmap_top));
      maxDescent = std::max(maxDescent, int(bm.rows) - int(slot->bitmap_top));
      maxAdvance = std::max(maxAdvance, int(img.advance));
      if (f.codes[g] == 0x20) space = img.advance;
      images.push_back(std::move(img));
    }
    if (src.kerning && FT_HAS_KERNING(face)) {
      for (size_t r = 0; r < f.codes.size(); ++r) {
        std::map<int, std::vector<uint16_t>> byValue;
        for (size_t p = 0; p < f.codes.size(); ++p) {
          FT_Vector k;
          // The preceding glyph comes first and the one that stores the kerning second. Values
          // depend on the pixel size set above, so this is repeated per strike.
          if (FT_Get_Kerning(face, index[p], index[r], FT_KERNING_DEFAULT, &k)) continue;
          const int v = RoundPixels(k.x);
          // Zero pairs are left out. The clamp lets the value fit the signed byte that Groups
          // stores.
          if (v) byValue[std::clamp(v, -127, 127)].push_back(f.codes[p]);
        }
        images[r].kerning = Groups(byValue);
      }
    }
    const FT_Pos yScale = face->size->metrics.y_scale;
    const FT_Pos ulPos = FT_MulFix(face->underline_position, yScale);
    const FT_Pos ulThick = FT_MulFix(face->underline_thickness, yScale);
    const int ascent = CeilPixels(sm.ascender), descent = CeilPixels(-sm.descender);
    strike.metrics[0] = Clamp8(ascent);
    strike.metrics[1] = Clamp8(std::max(maxAscent, ascent));
    strike.metrics[2] = Clamp8(descent);
    strike.metrics[3] = Clamp8(std::max(maxDescent, descent));
    // FreeType gives the underline's centre, negative below the baseline. Adding half the
    // thickness finds its top edge: centre -160 and thickness 64 give 128, or 2 pixels down. The
    // minimum of 1 keeps it off the baseline.
    strike.metrics[4] = Clamp8(std::max(1, RoundPixels(-(ulPos + ulThick / 2))));
    strike.metrics[5] = Clamp8(std::max(1, RoundPixels(ulThick)));
    strike.metrics[6] = 1;
    strike.metrics[7] = 0;
    strike.metrics[8] = Clamp8(space);
    strike.metrics[9] = Clamp8(std::max(maxAdvance, CeilPixels(sm.max_advance)));
    f.strikes.push_back(strike);
    f.images.push_back(std::move(images));
  }
  *out = std::move(f);
  return true;
}

}  // namespace fontwriters
