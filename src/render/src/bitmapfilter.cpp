// The overstrike filters over 1-bit bitmaps and synthetic emboldening.
#include "vornrender/bitmapfilter.h"

#include "vornbase/fixed.h"
#include "vornrender/errors.h"
#include "vornrender/glyphbitmap.h"

namespace VornRender {

namespace {

// Thickens 1-bit bitmaps by one pixel per pass, downwards or to the right. A pass builds a new
// bitmap: the 5x5 window round each output pixel is gathered into one word, with the centre at bit
// 12, and the filter's PixelSet decides from that word alone. Adopt then moves the result into the
// caller's record, so the caller's pointer stays valid. EmboldenBitmap runs the passes and repairs
// slits after each. Reads outside a bitmap give white, so windows may hang over its edges.
inline bool Ink(const TBitmap& b, int32_t x, int32_t y) {
  if (x < 0 || y < 0 || x >= b.width || y >= b.height) return false;
  return (b.data[size_t(y) * size_t(b.stride) + size_t(x >> 3)] >> (7 - (x & 7))) & 1;
}
inline void SetInk(TBitmap& b, int32_t x, int32_t y) {
  if (x < 0 || y < 0 || x >= b.width || y >= b.height) return;
  b.data[size_t(y) * size_t(b.stride) + size_t(x >> 3)] |= uint8_t(0x80u >> (x & 7));
}

// Moves the pixels of `from` (a record of TBitmap::New) into `to`.
void Adopt(TBitmap* to, TBitmap* from) {
  // The old pixels are released first, because the assignments below overwrite the only pointer to
  // them.
  to->Delete();
  to->format = from->format;
  to->width = from->width;
  to->height = from->height;
  to->stride = from->stride;
  to->data = from->data;
  // Ownership has passed to `to`, so the emptied record must not keep a second pointer to the
  // pixels.
  from->data = nullptr;
  TBitmap::DeleteRecord(from);
}

// Closes slits of one pixel that the smear left three rows high.
void RepairShortSlits(TBitmap& b) {
  if (b.height < 5) return;
  for (int32_t y = 2; y <= b.height - 3; ++y)
    for (int32_t x = 1; x < b.width - 1; ++x) {
      bool slit = true;
      for (int32_t r = y - 1; r <= y + 1 && slit; ++r)
        slit = !Ink(b, x, r) && Ink(b, x - 1, r) && Ink(b, x + 1, r);
      if (!slit || !Ink(b, x, y - 2) || !Ink(b, x, y + 2)) continue;
      // Counts the white corners beside the two end caps. With all four corners inked, the slit is
      // the inside of a closed box and stays open; with three or four white it stays open too.
      const int32_t clear = !Ink(b, x - 1, y - 2) + !Ink(b, x + 1, y - 2) + !Ink(b, x - 1, y + 2) +
                            !Ink(b, x + 1, y + 2);
      if (clear == 1 || clear == 2)
        for (int32_t r = y - 1; r <= y + 1; ++r) SetInk(b, x, r);
    }
}

// Closes slits of one pixel four rows high between two solid rows.
void RepairLongSlits(TBitmap& b) {
  if (b.height < 6) return;
  // The edge columns never match, since their outer neighbour lies outside the bitmap and reads as
  // white. With a height of 6 only j = 5 is tried, and rows 1 to 4 are filled.
  for (int32_t x = 0; x < b.width; ++x)
    for (int32_t j = 5; j < b.height; ++j) {
      if (!(Ink(b, x - 1, j) && Ink(b, x, j) && Ink(b, x + 1, j))) continue;
      if (!(Ink(b, x - 1, j - 5) && Ink(b, x, j - 5) && Ink(b, x + 1, j - 5))) continue;
      bool slit = true;
      for (int32_t r = j - 4; r <= j - 1 && slit; ++r)
        slit = Ink(b, x - 1, r) && !Ink(b, x, r) && Ink(b, x + 1, r);
      if (slit)
        for (int32_t r = j - 4; r <= j - 1; ++r) SetInk(b, x, r);
    }
}

}  // namespace

void TVerticalOverstrikeFilter::OutputSize(int32_t width, int32_t height, VornBase::TRect* out) {
  *out = VornBase::TRect(0, 0, width, VornBase::WrapAdd(height, 1));
}

int32_t TVerticalOverstrikeFilter::PixelSet(uint32_t w) {
  // Bit 17 is the pixel directly above and bit 12 the pixel itself; with both white nothing can
  // smear into this place.
  if (!(w & 0x21000)) return 0;
  if (w & 0x1000) return 1;
  // The middle test keeps a gap one row high: when the rows above and below are inked across three
  // columns and this row is white in all three, the pixel stays white.
  return !((w & 0xE73800) == 0xE03800 || (w & 0x739C0) == 0x701C0 || (w & 0x39CE) == 0x380E);
}

void THorizontalOverstrikeFilter::OutputSize(int32_t width, int32_t height, VornBase::TRect* out) {
  *out = VornBase::TRect(0, 0, VornBase::WrapAdd(width, 1), height);
}

int32_t THorizontalOverstrikeFilter::PixelSet(uint32_t w) {
  // Bit 13 is the left neighbour, so ink spreads to the right only.
  if (!(w & 0x3000)) return 0;
  if (w & 0x1000) return 1;
  // The first three tests keep a white column open when it is flanked by ink for three rows, with
  // this pixel as the lowest, middle or top row. The last two keep the closed end of a notch open:
  // ink above with a white row below, or a white row above with ink below.
  return !((w & 0xE73800) == 0xA52800 || (w & 0x739C0) == 0x52940 || (w & 0x39CE) == 0x294A ||
           (w & 0x229C0) == 0x22800 || (w & 0x72880) == 0x2880);
}

TBitmap* ApplyBitmapFilter(const TBitmap& src, int32_t* err, MBitmapFilter* filter) {
  *err = 0;
  if (src.format != KFormat1Bit) {
    *err = KErrNotSupported;
    return nullptr;
  }
  VornBase::TRect size;
  filter->OutputSize(src.width, src.height, &size);
  TBitmap* out = TBitmap::New(err, KFormat1Bit, size.iRight, size.iBottom);
  if (!out) return nullptr;
  if (!src.data) return out;
  for (int32_t y = 0; y < out->height; ++y)
    for (int32_t x = 0; x < out->width; ++x) {
      uint32_t w = 0;
      for (int32_t r = 0; r < 5; ++r)
        for (int32_t c = 0; c < 5; ++c)
          if (Ink(src, x - 2 + c, y - 2 + r)) w |= 1u << (5 * (4 - r) + (4 - c));
      // Only black pixels are written; white ones keep what TBitmap::New put there.
      if (filter->PixelSet(w)) SetInk(*out, x, y);
    }
  return out;
}

namespace {
int32_t Overstrike(TBitmap* bitmap, MBitmapFilter* filter) {
  int32_t err;
  TBitmap* out = ApplyBitmapFilter(*bitmap, &err, filter);
  if (!out) return err;
  Adopt(bitmap, out);
  return 0;
}
}  // namespace

int32_t ApplyHorizontalOverstrike(TBitmap* bitmap) {
  THorizontalOverstrikeFilter f;
  return Overstrike(bitmap, &f);
}

int32_t ApplyVerticalOverstrike(TBitmap* bitmap) {
  TVerticalOverstrikeFilter f;
  return Overstrike(bitmap, &f);
}

int32_t EmboldenBitmap(TBitmap* bitmap, int32_t horizontal, int32_t vertical) {
  if (!bitmap) return KErrBadArgument;
  const bool packed = bitmap->format == KFormatPacked1Bit;
  if (bitmap->format != KFormat1Bit && !packed) return KErrNotSupported;
  if (packed) {
    // Unpacked into a plain bitmap one pixel wider, packed again at the end.
    int32_t err;
    TBitmap* plain = TBitmap::New(&err, KFormat1Bit, VornBase::WrapAdd(bitmap->width, 1), bitmap->height);
    if (!plain) return err;
    PackedBitmapReader r;
    r.Init(*bitmap, 0, 0, 0, 255, nullptr, nullptr);
    while (r.Next()) SetInk(*plain, r.X(), r.Y());
    Adopt(bitmap, plain);
  }
  int32_t err = 0;
  // A pass smears down before it smears right. With horizontal 2 and vertical 1, the first round
  // does both and the second only the horizontal one. An error stops the loop, and the passes
  // already made remain in the bitmap.
  for (int32_t n = 0; (n < horizontal || n < vertical) && !err; ++n) {
    if (n < vertical) {
      err = ApplyVerticalOverstrike(bitmap);
      if (err) break;
      RepairShortSlits(*bitmap);
      RepairLongSlits(*bitmap);
    }
    if (n < horizontal) {
      err = ApplyHorizontalOverstrike(bitmap);
      if (err) break;
      RepairShortSlits(*bitmap);
      RepairLongSlits(*bitmap);
    }
  }
  if (packed) {
    // Packing is tried even after a failed pass, but the error of that pass is the one returned.
    const int32_t e = bitmap->Compact();
    // A bitmap that packing would not shrink stays plain.
    if (!err && e && e != KErrNotSmaller) err = e;
  }
  return err;
}

}  // namespace VornRender
