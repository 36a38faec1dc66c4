// The bitmap record's operations: creation, pixel access, filling, the
// colour word, the sub-pixel form, packing and transformation.
#include "vornrender/bitmap.h"

#include <cstring>

#include "vornbase/alloc.h"
#include "vornbase/geometry.h"
#include "vornrender/errors.h"
#include "vornrender/glyphbitmap.h"
#include "vornrender/intmath.h"

namespace VornRender {

namespace {

// 255 - M(255 - a, 255 - b): coverage combined by screening.
inline uint32_t Screen8(uint32_t a, uint32_t b) {
  // Multiplies the two complements and divides by 255 with shifts. For 128 and 128, e is 16129,
  // (16129 + 63 + 127) >> 8 is 63, and the result is 192. Screening with 0 gives back the other
  // value.
  int32_t e = int32_t(255 - a) * int32_t(255 - b);
  return uint32_t(255 - ((e + (e >> 8) + 127) >> 8));
}

// Bytes of pixel data a bitmap of these dimensions holds, checked in 64
// bits; false when it cannot be held.
bool PixelBytes(int32_t format, int32_t width, int32_t height, int32_t stride, uint32_t* out) {
  // Packed rows have no fixed length, so for packed data stride holds the byte length of the whole
  // stream.
  if (format & KFormatPacked) {
    *out = uint32_t(stride);
    return true;
  }
  const uint64_t n = uint64_t(uint32_t(stride)) * uint64_t(uint32_t((format & KFormatColumn) ? width : height));
  // The margin of 8 lets New add the 4-byte colour word without passing the allocation limit.
  if (n > VornBase::KMaxAllocBytes - 8) return false;
  *out = uint32_t(n);
  return true;
}

}  // namespace

// Returns null with *err set on failure. A stride of 0 asks for the row length to be worked out
// here, except in packed formats, where stride is the data length. Given pixels are copied, so the
// caller keeps its buffer, which must hold the full pixel size.
TBitmap* TBitmap::New(int32_t* err, int32_t format, int32_t width, int32_t height, int32_t stride,
                      const uint8_t* pixels) {
  *err = KErrNone;
  if (width < 0 || height < 0 || stride < 0) {
    *err = KErrBadGeometry;
    return nullptr;
  }
  if (!(format & KFormatPacked)) {
    // The column layout runs its bytes down the columns.
    const int64_t along = (format & KFormatColumn) ? height : width;
    const int64_t bits = along * (format & KFormatColumn ? 1 : (format & KFormatDepthMask) + 1);
    const int64_t minimum = (bits + 7) / 8;
    if (stride != 0) {
      // A given stride may be longer than the row needs, but not shorter, since pixel access
      // relies on stride alone to find a row or column.
      if (stride < minimum) {
        *err = KErrBadGeometry;
        return nullptr;
      }
    } else {
      const int32_t depth = (format & KFormatDepthMask) + 1;
      // Rows of 8 and 24 bits are padded to 4 bytes, other layouts only to a whole byte. Five
      // 24-bit pixels take 120 bits and get a stride of 16; ten 1-bit pixels get 2.
      const int64_t s = (!(format & KFormatColumn) && (depth == 8 || depth == 24)) ? (bits + 31) / 32 * 4 : minimum;
      if (s > 0x7FFFFFFF) {
        *err = KErrNoMemory;
        return nullptr;
      }
      stride = int32_t(s);
    }
  }
  uint32_t bytes;
  if (!PixelBytes(format, width, height, stride, &bytes)) {
    *err = KErrNoMemory;
    return nullptr;
  }
  const uint32_t total = bytes + ((format & KFormatColourWord) ? 4 : 0);
  // An empty bitmap still gets one byte, because null data means a bitmap without pixels to the
  // other methods.
  uint8_t* data = static_cast<uint8_t*>(VornBase::Alloc(total ? total : 1));
  if (!data) {
    *err = KErrNoMemory;
    return nullptr;
  }
  if (pixels) {
    // Only pixel bytes come from the caller. The colour word behind them starts at zero and is set
    // through SetColorWord.
    std::memcpy(data, pixels, bytes);
    std::memset(data + bytes, 0, total - bytes);
  } else {
    std::memset(data, (format & KFormatColour) ? 0xFF : 0, bytes);
    std::memset(data + bytes, 0, total - bytes);
  }
  void* rec = VornBase::Alloc(sizeof(TBitmap));
  if (!rec) {
    VornBase::Free(data);
    *err = KErrNoMemory;
    return nullptr;
  }
  TBitmap* b = new (rec) TBitmap;
  b->format = format;
  b->width = width;
  b->height = height;
  b->stride = stride;
  b->data = data;
  return b;
}

// Frees the pixels and keeps the record. With data null, GetPixel then returns 0, SetPixel does
// nothing, and Fill and Compact report an error.
void TBitmap::Delete() {
  VornBase::Free(data);
  data = nullptr;
}

// Frees the pixels before the record that points to them. Both blocks came from VornBase::Alloc,
// so they go back through VornBase::Free and not through delete.
void TBitmap::DeleteRecord(TBitmap* bitmap) {
  if (!bitmap) return;
  bitmap->Delete();
  VornBase::Free(bitmap);
}

// Positions outside the bitmap, packed data and missing data read as 0, so callers can't tell
// these from a stored zero.
uint32_t TBitmap::GetPixel(int32_t x, int32_t y) const {
  if (!data || IsPacked() || x < 0 || y < 0 || x >= width || y >= height) return 0;
  if (format & KFormatColumn) {
    // In the column layout stride is the length of a column, and bits run from the lowest up: y =
    // 10 is bit 2 of the column's second byte. Rows run from the highest bit down instead.
    return (data[size_t(x) * size_t(stride) + size_t(y >> 3)] >> (y & 7)) & 1u;
  }
  const uint8_t* row = data + size_t(y) * size_t(stride);
  const int32_t depth = Depth();
  switch (depth) {
    case 1:
      return (row[x >> 3] >> (7 - (x & 7))) & 1u;
    case 4:
      return (row[x >> 1] >> ((x & 1) ? 0 : 4)) & 15u;
    case 8:
      return row[x];
    default:
      break;
  }
  if ((depth & 7) == 0) {
    const uint8_t* p = row + size_t(x) * size_t(depth >> 3);
    uint32_t v = 0;
    for (int32_t i = 0; i < (depth >> 3); ++i) v = (v << 8) | p[i];
    return v;
  }
  // Other depths, bit by bit from the most significant bit.
  TBitReader r;
  r.Init(row, uint32_t(stride));
  SkipBits(&r, uint32_t(x) * uint32_t(depth));
  return ReadBits(&r, depth);
}

// Writes outside the bitmap or to packed data are dropped. The mode counts only up to 8 bits per
// pixel; deeper pixels are replaced whatever it says.
void TBitmap::SetPixel(int32_t x, int32_t y, uint32_t value, int32_t mode) {
  if (!data || IsPacked() || x < 0 || y < 0 || x >= width || y >= height) return;
  const int32_t depth = (format & KFormatColumn) ? 1 : Depth();
  // Screening with nothing changes nothing.
  if (mode == KPixelScreen && value == 0 && depth <= 8) return;
  if (depth == 1) {
    uint8_t* p;
    uint8_t bit;
    if (format & KFormatColumn) {
      p = data + size_t(x) * size_t(stride) + size_t(y >> 3);
      bit = uint8_t(1u << (y & 7));
    } else {
      p = data + size_t(y) * size_t(stride) + size_t(x >> 3);
      bit = uint8_t(0x80u >> (x & 7));
    }
    // Any nonzero value sets the bit. A zero clears it only when replacing: maximum keeps the old
    // bit, and screening with zero has already returned above.
    if (value)
      *p |= bit;
    else if (mode != KPixelMaximum)
      *p &= uint8_t(~bit);
    return;
  }
  uint8_t* row = data + size_t(y) * size_t(stride);
  if (depth == 8) {
    uint8_t& p = row[x];
    const uint32_t v = value & 0xFF;
    if (mode == KPixelMaximum) {
      if (v > p) p = uint8_t(v);
    } else if (mode == KPixelScreen) {
      p = uint8_t(Screen8(p, v));
    } else {
      p = uint8_t(v);
    }
    return;
  }
  if (depth == 4) {
    uint8_t& p = row[x >> 1];
    const int shift = (x & 1) ? 0 : 4;
    const uint32_t old = (p >> shift) & 15u;
    uint32_t v = value & 15u;
    if (mode == KPixelMaximum) {
      if (v < old) v = old;
    } else if (mode == KPixelScreen) {
      // Screen8 works on 0 to 255, so 4-bit values are scaled by 17 and rounded back. Screening 8
      // with 8 becomes 136 with 136, which gives 199, and (199 + 8) / 17 is 12.
      v = (Screen8(old * 17, v * 17) + 8) / 17;
      if (v > 15) v = 15;
    }
    p = uint8_t((p & ~(15u << shift)) | (v << shift));
    return;
  }
  if ((depth & 7) == 0) {
    // Multi-byte pixels are stored whole, big-endian.
    uint8_t* p = row + size_t(x) * size_t(depth >> 3);
    for (int32_t i = (depth >> 3) - 1; i >= 0; --i) {
      p[i] = uint8_t(value);
      value >>= 8;
    }
    return;
  }
  if (depth > 8) return;  // no such layouts in use
  // Other depths below 8 bits, bit by bit from the most significant bit.
  const uint32_t max = (1u << depth) - 1;
  uint32_t v = value & max;
  if (mode != KPixelReplace) {
    const uint32_t old = GetPixel(x, y);
    if (mode == KPixelMaximum) {
      if (v < old) v = old;
    } else {
      // The same scaling for other depths: at 2 bits max is 3 and scale is 85. Where 255 isn't a
      // multiple of max, rounding back could pass max, hence the clamp.
      const uint32_t scale = 255 / max;
      v = (Screen8(old * scale, v * scale) + scale / 2) / scale;
      if (v > max) v = max;
    }
  }
  // A pixel can cross a byte boundary here, so each bit finds its own byte. At 3 bits, pixel 2
  // covers bits 6 to 8, the last two of one byte and the first of the next.
  const uint32_t bit0 = uint32_t(x) * uint32_t(depth);
  for (int32_t i = 0; i < depth; ++i) {
    const uint32_t b = bit0 + uint32_t(i);
    uint8_t& p = row[b >> 3];
    const uint8_t m = uint8_t(0x80u >> (b & 7));
    if ((v >> (depth - 1 - i)) & 1u)
      p |= m;
    else
      p &= uint8_t(~m);
  }
}

int32_t TBitmap::Fill(uint32_t value) {
  if (IsPacked()) return KErrNoPixels;
  if (!data) return KErrNoPixels;
  // The colour word lies behind these bytes, so filling leaves it as it was.
  const uint32_t bytes = DataSize();
  const int32_t depth = (format & KFormatColumn) ? 1 : Depth();
  // White fills every byte with 0xFF, except in 32-bit pixels, where 0xFF
  // bytes would be transparent white.
  if (depth == 8 || value == 0 || (value == 0xFFFFFF && depth != 32)) {
    std::memset(data, int(value & 0xFF), bytes);
    return 0;
  }
  switch (depth) {
    case 1:
      std::memset(data, (value & 1) ? 0xFF : 0, bytes);
      return 0;
    case 2: {
      // Repeats the pixel through the byte: value 2 gives 0xAA.
      const uint32_t v = value & 3;
      std::memset(data, int(v << 6 | v << 4 | v << 2 | v), bytes);
      return 0;
    }
    case 4:
      std::memset(data, int((value & 15) << 4 | (value & 15)), bytes);
      return 0;
    case 16:
    case 24:
    case 32: {
      const int32_t n = depth >> 3;
      uint8_t px[4];
      // Highest byte first, the order GetPixel reads: 0x1234 at 16 bits is stored as 0x12, 0x34.
      for (int32_t i = 0; i < n; ++i) px[i] = uint8_t(value >> (8 * (n - 1 - i)));
      for (int32_t y = 0; y < height; ++y) {
        uint8_t* p = data + size_t(y) * size_t(stride);
        for (int32_t x = 0; x < width; ++x, p += n) std::memcpy(p, px, size_t(n));
      }
      return 0;
    }
    default:
      for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x) SetPixel(x, y, value, KPixelReplace);
      return 0;
  }
}

int32_t TBitmap::SetColorWord(uint32_t colour) {
  if (!(format & KFormatColourWord)) return KErrNoColorWord;
  if (!data) return KErrNoPixels;
  // The same word ColorWord reads back.
  std::memcpy(data + DataSize(), &colour, 4);
  return 0;
}

// Relabels the same bytes, with three neighbouring 1-bit pixels becoming one sub-pixel triple.
// Data and stride stay as they are, and formats other than plain 1-bit are left alone without an
// error.
int32_t TBitmap::ToSubpixel() {
  if (IsPacked()) return KErrNoPixels;
  if (format == KFormat1Bit) {
    format = KFormatSubpixel;
    width /= 3;
  }
  return 0;
}

int32_t TBitmap::FromSubpixel() {
  if (format == KFormatSubpixel) {
    format = KFormat1Bit;
    width *= 3;
  }
  return 0;
}

namespace {

// Writes the packed rows of a bitmap; every write is bounded by the
// output buffer.
class TRowPacker {
 public:
  TRowPacker(uint8_t* out, uint32_t size, int32_t width, int32_t bpp, uint32_t background,
             uint32_t max)
      : width_(width), bpp_(bpp), background_(background), max_(max),
        runBits_(BitLength(uint32_t(width > 0 ? width - 1 : 0))) {
    writer_.p = out;
    writer_.end = out + size;
    writer_.freeBits = 0;
  }

  // Codes one row of pixel values; false when the output is full.
  bool Row(const uint32_t* px, const uint8_t* delivered, bool repeat) {
    delivered_ = delivered;
    // One flag bit and the plain pixels. Every other coding has to beat this, so a 1-bit row of
    // width 2, which costs 3 bits raw, doesn't use the 3-bit repeat code.
    const uint64_t rawBits = 1 + uint64_t(uint32_t(width_)) * uint32_t(bpp_);
    if (repeat) {
      if (3 < rawBits) return Bits(3, 0x5);  // 1, 01
      return Raw(px);
    }
    // A blank row reads back as zeros (for colour pixels too, whose runs
    // of background read back as the maximum).
    bool blank = true, solid = true;
    for (int32_t x = 0; x < width_; ++x) {
      if (px[x] != 0) blank = false;
      // Pixels that the reader didn't deliver hold the background, which for colour equals max.
      // Testing the value alone would turn a transparent row into a solid one.
      if (!delivered_[x] || px[x] != max_) solid = false;
    }
    if (blank) return 4 < rawBits ? Bits(4, 0x8) : Raw(px);  // 1, 00, 0
    if (solid) return 4 < rawBits ? Bits(4, 0x9) : Raw(px);  // 1, 00, 1
    // Runs: count the coding first, fall back to raw when it is no smaller.
    uint64_t bits = 3;
    // Each run costs its length field, and runs other than background also carry their pixels
    // above 1 bit. With 4-bit lengths, a 1-bit row of 16 split into runs of 5, 3 and 8 costs 3 +
    // 12 = 15 bits against 17 raw.
    for (int32_t x = 0; x < width_;) {
      const bool bg = px[x] == background_;
      int32_t e = x + 1;
      while (e < width_ && (px[e] == background_) == bg) ++e;
      bits += uint32_t(runBits_);
      if (!bg && bpp_ > 1) bits += uint64_t(e - x) * uint32_t(bpp_);
      x = e;
    }
    if (bits >= rawBits) return Raw(px);
    // Runs alternate between background and other pixels, so the header only has to tell which
    // kind comes first.
    if (!Bits(3, px[0] == background_ ? 0x6 : 0x7)) return false;
    for (int32_t x = 0; x < width_;) {
      const bool bg = px[x] == background_;
      int32_t e = x + 1;
      while (e < width_ && (px[e] == background_) == bg) ++e;
      // No run is empty, so length - 1 is stored, and a run over the full width still fits the
      // field sized for width - 1. This loop must split the row exactly as the counting loop did.
      if (!Bits(runBits_, uint32_t(e - x - 1))) return false;
      if (!bg && bpp_ > 1)
        for (int32_t i = x; i < e; ++i)
          if (!Bits(bpp_, px[i])) return false;
      x = e;
    }
    return true;
  }

  // Bytes begun.
  uint32_t Length(const uint8_t* out) const {
    return uint32_t(writer_.p - out) + (writer_.freeBits ? 1 : 0);
  }

 private:
  bool Raw(const uint32_t* px) {
    if (!Bits(1, 0)) return false;
    for (int32_t x = 0; x < width_; ++x)
      if (!Bits(bpp_, px[x])) return false;
    return true;
  }
  bool Bits(int32_t n, uint32_t v) {
    // WriteBits takes at most 32 bits at a time.
    return WriteBits(&writer_, n, v) != 0;
  }

  TBitWriter writer_;
  int32_t width_, bpp_;
  uint32_t background_, max_;
  int32_t runBits_;
  const uint8_t* delivered_ = nullptr;
};

}  // namespace

// Replaces the pixels with their packed form, or returns an error and leaves the bitmap unchanged.
// The new data is swapped in only after the last step that can fail.
int32_t TBitmap::Compact() {
  if (IsPacked()) return KErrNoPixels;
  if (!data) return KErrNoPixels;
  const uint64_t n64 = uint64_t(uint32_t(stride)) * uint32_t(height);
  if (n64 < 2) return KErrNotSmaller;
  if (format & KFormatColumn) return KErrNotSupported;  // the readers take rows only
  const uint32_t n = uint32_t(n64);
  // One byte less than the source, so a result that saves nothing runs out of room and ends as
  // KErrNotSmaller.
  uint8_t* out = static_cast<uint8_t*>(VornBase::Alloc(n - 1));
  // Per pixel: its value and whether the reader delivered it.
  uint32_t* row = VornBase::NewArray<uint32_t>(uint32_t(width > 0 ? width : 1) * 2);
  if (!out || !row) {
    VornBase::Free(out);
    VornBase::DeleteArray(row);
    return KErrNoMemory;
  }
  uint8_t* delivered = reinterpret_cast<uint8_t*>(row + (width > 0 ? width : 1));
  // A sub-pixel bitmap is packed as three bits per pixel.
  const int32_t savedFormat = format;
  // Depth and the reader both go by format, so the flag is cleared before either is used and put
  // back as soon as the rows are coded.
  format &= ~KFormatSubpixelFlag;
  const int32_t bpp = Depth();
  const uint32_t max = bpp >= 32 ? 0xFFFFFFFFu : (1u << bpp) - 1u;
  // The background the glyph reader gives runs of: the maximum (transparent)
  // for colour pixels, 0 for coverage and for palette indexes.
  const bool palette = bpp == 8 && (format & KFormatColourWord);
  const uint32_t background = ((format & KFormatColour) && !palette) ? max : 0u;

  TRowPacker packer(out, n - 1, width, bpp, background, max);
  PackedBitmapReader reader;
  reader.Init(*this, 0, 0, 0, 255, nullptr, nullptr);
  bool more = reader.Next() != 0;
  bool ok = true;
  for (int32_t y = 0; y < height && ok; ++y) {
    for (int32_t x = 0; x < width; ++x) {
      row[x] = background;
      delivered[x] = 0;
    }
    // The reader stays one pixel ahead. A pixel of a later row waits in it until y gets there, and
    // rows without delivered pixels stay all background.
    while (more && reader.Y() == y) {
      row[reader.X()] = reader.Value();
      delivered[reader.X()] = 1;
      more = reader.Next() != 0;
    }
    const bool repeat =
        y > 0 && std::memcmp(data + size_t(y) * size_t(stride), data + size_t(y - 1) * size_t(stride),
                             size_t(stride)) == 0;
    ok = packer.Row(row, delivered, repeat);
  }
  format = savedFormat;
  VornBase::DeleteArray(row);
  if (!ok) {
    VornBase::Free(out);
    return KErrNotSmaller;
  }
  const uint32_t length = packer.Length(out);
  const bool word = (format & KFormatColourWord) != 0;
  uint8_t* packed = static_cast<uint8_t*>(VornBase::Alloc(length + (word ? 4 : 0) + (length ? 0 : 1)));
  if (!packed) {
    VornBase::Free(out);
    return KErrNoMemory;
  }
  std::memcpy(packed, out, length);
  // The colour word has to follow the pixel bytes directly, so it moves from behind the n source
  // bytes to behind the packed ones.
  if (word) std::memcpy(packed + length, data + n, 4);
  VornBase::Free(out);
  VornBase::Free(data);
  data = packed;
  format |= KFormatPacked;
  stride = int32_t(length);
  return 0;
}

// Redraws the bitmap through the transform into a new pixel buffer sized to the transformed
// corners, then moves that buffer into the same record. On an error the bitmap keeps its old
// contents.
int32_t TransformBitmapBounds(TBitmap* bitmap, const VornBase::TTransform& t) {
  if (!bitmap || !bitmap->data) return KErrBadGeometry;
  const int32_t w = bitmap->width, h = bitmap->height;
  // The corners in 16.16.
  VornBase::TFixed cx[4] = {0, VornBase::WrapShl(w, 16), 0, VornBase::WrapShl(w, 16)};
  VornBase::TFixed cy[4] = {0, 0, VornBase::WrapShl(h, 16), VornBase::WrapShl(h, 16)};
  int32_t minX = 0, minY = 0, maxX = 0, maxY = 0;
  for (int i = 0; i < 4; ++i) {
    t.Apply(&cx[i], &cy[i]);
    // The shift rounds down for negative coordinates too, matching the shift in put, so both use
    // the same pixel grid.
    const int32_t px = cx[i] >> 16, py = cy[i] >> 16;
    if (i == 0 || px < minX) minX = px;
    if (i == 0 || px > maxX) maxX = px;
    if (i == 0 || py < minY) minY = py;
    if (i == 0 || py > maxY) maxY = py;
  }
  // The corners lie at w and h, one past the last pixel, and both ends of the box count. An
  // identity transform therefore turns 10 by 4 into 11 by 5.
  const int64_t nw = int64_t(maxX) - minX + 1, nh = int64_t(maxY) - minY + 1;
  if (nw > 0x7FFFFFF || nh > 0x7FFFFFF) return KErrNoMemory;
  const int32_t format = bitmap->format & ~KFormatPacked;
  int32_t err;
  TBitmap* out = TBitmap::New(&err, format & ~KFormatColourWord, int32_t(nw), int32_t(nh));
  if (!out) return err;
  // Colour bitmaps start transparent, coverage bitmaps empty.
  auto put = [&](int32_t x, int32_t y, uint32_t v) {
    // Maps source to destination, with the box's minimum moved to 0. When several source pixels
    // land on one destination the last one stays, and destinations that none reaches keep their
    // starting value.
    VornBase::TFixed fx = VornBase::WrapShl(x, 16), fy = VornBase::WrapShl(y, 16);
    t.Apply(&fx, &fy);
    out->SetPixel((fx >> 16) - minX, (fy >> 16) - minY, v, KPixelReplace);
  };
  if (bitmap->IsPacked() || (bitmap->format & KFormatSubpixelFlag)) {
    // A shallow copy that gives the reader a format without the sub-pixel flag. It shares its data
    // with the bitmap and must not be deleted.
    TBitmap plain = *bitmap;
    plain.format &= ~KFormatSubpixelFlag;
    PackedBitmapReader r;
    r.Init(plain, 0, 0, 0, 255, nullptr, nullptr);
    while (r.Next()) put(r.X(), r.Y(), r.Value());
  } else {
    for (int32_t y = 0; y < h; ++y)
      for (int32_t x = 0; x < w; ++x) put(x, y, bitmap->GetPixel(x, y));
  }
  // Read before Delete below releases the old pixels and the word behind them.
  const uint32_t word = bitmap->ColorWord();
  const bool hasWord = (bitmap->format & KFormatColourWord) != 0;
  if (hasWord) {
    // Room for the colour word behind the new pixels.
    const uint32_t bytes = out->DataSize();
    uint8_t* d = static_cast<uint8_t*>(VornBase::Alloc(bytes + 4));
    if (!d) {
      TBitmap::DeleteRecord(out);
      return KErrNoMemory;
    }
    std::memcpy(d, out->data, bytes);
    std::memcpy(d + bytes, &word, 4);
    VornBase::Free(out->data);
    out->data = d;
  }
  bitmap->Delete();
  // The result is no longer packed, but keeps its sub-pixel and colour word flags.
  bitmap->format = format;
  bitmap->width = out->width;
  bitmap->height = out->height;
  bitmap->stride = out->stride;
  bitmap->data = out->data;
  // Frees only the record, as its data now belongs to the bitmap; DeleteRecord would free the
  // pixels as well.
  VornBase::Free(out);
  return 0;
}

}  // namespace VornRender
