// The fixed-layout records of the Text API: font descriptions, load
// options, stream records, draw options and text metrics. Every offset is
// written out (the web engine reads and writes them as byte layouts); 8-byte
// fields sit where an 8-byte-aligned layout puts them, with explicit pads.
#pragma once
#include <cstddef>
#include <cstdint>

namespace VornBase {
class TFontSpec;
}

namespace TextAPI {

#pragma pack(push, 4)

// A font as the web engine describes it (244 bytes).
struct FontDescription {
  FontDescription();
  // To the engine's font spec: *err 5 for a family name too long, 38 for a
  // transform value outside [-512, 511] (or not a number); the font spec holds
  // what was converted.
  static void toFontSpec(VornBase::TFontSpec* spec, int32_t* err, const FontDescription& d);
  static void fromFontSpec(FontDescription* d, const VornBase::TFontSpec& spec);

  char16_t family[32];            // 0: zero-terminated, at most 31 units
  double size;                    // 64: pixels
  int32_t weight;                 // 72: CSS 100-900, 0 = not set
  int32_t style;                  // 76: 2 or 3 = italic
  int32_t variant;                // 80: 2 = small capitals
  uint8_t monospace;              // 84
  uint8_t pad85[3];
  double transform[4];            // 88: a, b, c, d (1, 0, 0, 1)
  int32_t shadow;                 // 120: 1 = present
  uint8_t pad124[4];
  double shadowOffset;            // 128: 0.03125 (does not change the drawing)
  int32_t shadowOffsetAbsolute;   // 136: 1
  uint8_t pad140[4];
  uint32_t shadowColor1;          // 144: R, G, B, A from the top byte down
  uint8_t shadowColor1Given;      // 148
  uint8_t pad149[3];
  uint32_t shadowColor2;          // 152
  uint8_t shadowColor2Given;      // 156
  uint8_t pad157[3];
  int32_t blur;                   // 160: 1 = present
  uint8_t reserved164[36];
  double blurRadius;              // 200
  int32_t blurRadiusAbsolute;     // 208: otherwise relative to the size
  uint8_t pad212[4];
  uint32_t blurColor1;            // 216
  uint8_t blurColor1Given;        // 220
  uint8_t pad221[3];
  uint32_t blurColor2;            // 224
  uint8_t blurColor2Given;        // 228
  uint8_t pad229[3];
  uint32_t decoration;            // 232: underline, strike-through, overline bytes
  int32_t hinting;                // 236: low byte 1 none, 2 light, 3 automatic
  int32_t extraStyle;             // 240: 0-15
};

// Options of the font loaders (none: all zero).
struct LoadOptions {
  uint8_t explicitOnly;  // 0: the font is chosen only for its own family
  uint8_t pad1[3];
  int32_t rendering;     // 4: the rendering setting of the font's typefaces
  int32_t styleNumber;   // 8: becomes style value n << 10, mask 0x3C00
};

// A font read through the caller's callbacks; each receives the address of
// the engine's copy of this record.
struct StreamRecord {
  void* handle;
  int32_t (*read)(StreamRecord* record, int32_t offset, void* buffer, int32_t count);
  void (*close)(StreamRecord* record);
  int32_t (*size)(StreamRecord* record);
};

// Options of drawText, offsetForPosition and measureText (48 bytes).
struct DrawOptions {
  double letterSpacing;      // 0: 0 = none
  int32_t letterSpacingUnit; // 8: 1 = multiple of the font size, else pixels
  uint8_t pad12[4];
  int32_t wordSpacingMode;   // 16: 1, 2 or 3, others none
  uint8_t pad20[4];
  double wordSpacing;        // 24
  int32_t wordSpacingUnit;   // 32: as the letter spacing's (not in mode 3)
  uint8_t pad36[4];
  int32_t caseTransform;     // 40: 0-4, others 0
  int32_t direction;         // 44: 0-3, others 3
};

// What drawText reports (80 bytes).
struct TextMetrics {
  int32_t unitsLaidOut;  // 0
  uint8_t pad4[4];
  double endX;           // 8: the absolute end point
  double endY;           // 16
  double advance;        // 24: pixels
  double inkLeft;        // 32
  double inkTop;         // 40
  double inkRight;       // 48
  double inkBottom;      // 56
  double ascent;         // 64: the largest met
  double descent;        // 72
};

#pragma pack(pop)

static_assert(sizeof(FontDescription) == 244, "a font description is 244 bytes");
static_assert(offsetof(FontDescription, size) == 64);
static_assert(offsetof(FontDescription, weight) == 72);
static_assert(offsetof(FontDescription, style) == 76);
static_assert(offsetof(FontDescription, variant) == 80);
static_assert(offsetof(FontDescription, monospace) == 84);
static_assert(offsetof(FontDescription, transform) == 88);
static_assert(offsetof(FontDescription, shadow) == 120);
static_assert(offsetof(FontDescription, shadowOffset) == 128);
static_assert(offsetof(FontDescription, shadowOffsetAbsolute) == 136);
static_assert(offsetof(FontDescription, shadowColor1) == 144);
static_assert(offsetof(FontDescription, shadowColor1Given) == 148);
static_assert(offsetof(FontDescription, shadowColor2) == 152);
static_assert(offsetof(FontDescription, shadowColor2Given) == 156);
static_assert(offsetof(FontDescription, blur) == 160);
static_assert(offsetof(FontDescription, blurRadius) == 200);
static_assert(offsetof(FontDescription, blurRadiusAbsolute) == 208);
static_assert(offsetof(FontDescription, blurColor1) == 216);
static_assert(offsetof(FontDescription, blurColor1Given) == 220);
static_assert(offsetof(FontDescription, blurColor2) == 224);
static_assert(offsetof(FontDescription, blurColor2Given) == 228);
static_assert(offsetof(FontDescription, decoration) == 232);
static_assert(offsetof(FontDescription, hinting) == 236);
static_assert(offsetof(FontDescription, extraStyle) == 240);

static_assert(sizeof(LoadOptions) == 12, "load options are 12 bytes");
static_assert(offsetof(LoadOptions, rendering) == 4);
static_assert(offsetof(LoadOptions, styleNumber) == 8);

static_assert(sizeof(StreamRecord) == 16, "a stream record is four words");

static_assert(sizeof(DrawOptions) == 48, "draw options are 48 bytes");
static_assert(offsetof(DrawOptions, letterSpacingUnit) == 8);
static_assert(offsetof(DrawOptions, wordSpacingMode) == 16);
static_assert(offsetof(DrawOptions, wordSpacing) == 24);
static_assert(offsetof(DrawOptions, wordSpacingUnit) == 32);
static_assert(offsetof(DrawOptions, caseTransform) == 40);
static_assert(offsetof(DrawOptions, direction) == 44);

static_assert(sizeof(TextMetrics) == 80, "text metrics are 80 bytes");
static_assert(offsetof(TextMetrics, endX) == 8);
static_assert(offsetof(TextMetrics, advance) == 24);
static_assert(offsetof(TextMetrics, inkLeft) == 32);
static_assert(offsetof(TextMetrics, ascent) == 64);
static_assert(offsetof(TextMetrics, descent) == 72);

}  // namespace TextAPI
