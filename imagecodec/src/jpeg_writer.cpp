/*
 * Encodes planes of samples as a baseline JPEG with fixed Huffman tables. WritePlanesAsJpeg
 * creates a writer, whose WriteImage settles sampling factors and quantisation, writes the headers
 * and then takes each block through padding, DCT, quantisation and Huffman coding. The coded bits
 * gather in a small window and then in a byte buffer that is flushed when full. Errors set a
 * lasting flag that Finish reports at the end. DC predictions and sampling maxima carry over in
 * the object, so each image needs a new writer.
 */
#include "imagecodec/jpeg_writer.h"

#include <cstring>
#include <initializer_list>
#include <new>

#include "imagecodec/format_constants.h"

namespace imagecodec {

namespace {

// Assigns canonical codes: consecutive values within a length, with a zero bit appended when
// moving to the next length. Counts of 0, 1, 5 for lengths 1 to 3 give 00, then 010 to 110. A size
// left at 0 marks a symbol without a code, which EncodeBlock checks for.
void BuildCodeTable(const uint8_t bits[16], const uint8_t* values, HuffCodeTable* t) {
  std::memset(t, 0, sizeof *t);
  uint32_t code = 0;
  int k = 0;
  for (int length = 1; length <= 16; ++length) {
    for (int i = 0; i < bits[length - 1]; ++i, ++k) {
      t->code[values[k]] = code++;
      t->size[values[k]] = static_cast<uint8_t>(length);
    }
    code <<= 1;
  }
}

// Number of bits in the magnitude: 0 gives 0, 1 and -1 give 1, -5 gives 3.
int Category(int v) {
  if (v < 0) v = -v;
  int n = 0;
  while (v) {
    ++n;
    v >>= 1;
  }
  return n;
}

// Takes out the scale factors that Aan8 leaves in its results, in units of 1/4096. The first entry
// is 1/8: a flat block of value 100 sums to 6400 and comes out as 800.
constexpr uint16_t kDescale[64] = {
    512, 369,  392,  435,  512,  652,  946,  1855, 369, 266, 283, 314, 369, 470,  682,  1338,
    392, 283,  300,  333,  392,  499,  724,  1420, 435, 314, 333, 370, 435, 554,  805,  1578,
    512, 369,  392,  435,  512,  652,  946,  1856, 652, 470, 499, 554, 652, 829,  1204, 2362,
    946, 682,  724,  805,  946,  1204, 1748, 3429, 1855, 1338, 1420, 1578, 1856, 2362, 3429, 6726};

// Multiplies by a constant with 8 fraction bits, so 181 stands for about 0.707. The shift rounds
// down, also for negative products.
inline int32_t Mul8(int32_t x, int32_t c) { return (x * c) >> 8; }

// One-dimensional scaled DCT of the Arai-Agui-Nakajima factorisation on
// eight values at stride s.
void Aan8(int32_t* d, int s) {
  // All eight inputs are taken into locals before the first result is stored, which lets the
  // transform work in place. Sums lead to the even coefficients, differences to the odd ones.
  const int32_t t0 = d[0] + d[7 * s], t7 = d[0] - d[7 * s];
  const int32_t t1 = d[s] + d[6 * s], t6 = d[s] - d[6 * s];
  const int32_t t2 = d[2 * s] + d[5 * s], t5 = d[2 * s] - d[5 * s];
  const int32_t t3 = d[3 * s] + d[4 * s], t4 = d[3 * s] - d[4 * s];
  // Even half.
  const int32_t e10 = t0 + t3, e13 = t0 - t3, e11 = t1 + t2, e12 = t1 - t2;
  d[0] = e10 + e11;
  d[4 * s] = e10 - e11;
  const int32_t z1 = Mul8(e12 + e13, 181);
  d[2 * s] = e13 + z1;
  d[6 * s] = e13 - z1;
  // Odd half.
  const int32_t o10 = t4 + t5, o11 = t5 + t6, o12 = t6 + t7;
  // This shared term lets the rotation of o10 and o12 use three multiplications instead of four.
  const int32_t z5 = Mul8(o10 - o12, 98);
  const int32_t z2 = Mul8(o10, 139) + z5;
  const int32_t z4 = Mul8(o12, 334) + z5;
  const int32_t z3 = Mul8(o11, 181);
  const int32_t z11 = t7 + z3, z13 = t7 - z3;
  d[5 * s] = z13 + z2;
  d[3 * s] = z13 - z2;
  d[s] = z11 + z4;
  d[7 * s] = z11 - z4;
}

}  // namespace

// Transforms rows, then columns, and leaves the coefficients in natural order. Nothing here or in
// LoadPaddedBlock subtracts 128, so the planes must already hold samples centred on zero.
void DecodeJpegUtils::ForwardDct(const int16_t* samples, int stride, int32_t* out) const {
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) out[8 * y + x] = samples[y * stride + x];
  for (int y = 0; y < 8; ++y) Aan8(out + 8 * y, 1);
  for (int x = 0; x < 8; ++x) Aan8(out + x, 8);
  for (int k = 0; k < 64; ++k) out[k] = (out[k] * kDescale[k]) >> 12;
}

// Repeats the last column and row beyond the plane's edge. In a plane 10 wide, block 1 takes
// columns 8 and 9 and then column 9 six more times.
void DecodeJpegUtils::LoadPaddedBlock(const JpegPlane& p, int bx, int by, int16_t* block) const {
  for (int y = 0; y < 8; ++y) {
    int sy = by * 8 + y;
    if (sy >= p.height) sy = p.height - 1;
    for (int x = 0; x < 8; ++x) {
      int sx = bx * 8 + x;
      if (sx >= p.width) sx = p.width - 1;
      block[8 * y + x] = p.samples[sy * p.stride + sx];
    }
  }
}

// The coefficients are in natural order but the table is in zigzag order, hence the two different
// indexes. Division truncates towards zero, so -7 / 4 gives -1. No table entry may be 0.
void DecodeJpegUtils::Quantise(const int32_t* coefficients, const uint16_t* table, int16_t* zigzag) const {
  for (int k = 0; k < 64; ++k) zigzag[k] = static_cast<int16_t>(coefficients[fmt::kZigzag[k]] / table[k]);
}

HuffClass::HuffClass() { std::memset(buffer_, 0, sizeof buffer_); }

// The order is fixed: DC before AC, luminance before chrominance. EncodeBlock and Finish pick
// tables by these positions.
void HuffClass::BuildTables() {
  BuildCodeTable(fmt::kDcLuminanceBits, fmt::kDcLuminanceVals, &tables_[0]);
  BuildCodeTable(fmt::kAcLuminanceBits, fmt::kAcLuminanceVals, &tables_[1]);
  BuildCodeTable(fmt::kDcChrominanceBits, fmt::kDcChrominanceVals, &tables_[2]);
  BuildCodeTable(fmt::kAcChrominanceBits, fmt::kAcChrominanceVals, &tables_[3]);
}

// Flushing as soon as the buffer is full keeps room for the next byte. After a failed flush the
// position still returns to 0, so coding can go on without overrunning the buffer.
void HuffClass::PutByte(uint8_t b) {
  buffer_[position_++] = b;
  if (position_ == sizeof buffer_) {
    if (!Flush(position_)) failed_ = true;
    position_ = 0;
  }
}

// Appends the low bits of code, highest first. The mask matters for negative coefficients, whose
// upper bits are all ones.
void HuffClass::PutBits(uint32_t code, int length) {
  // At most 7 bits are pending before, so the window never holds more than 23.
  bits_ = (bits_ << length) | (code & ((1u << length) - 1));
  bitCount_ += length;
  while (bitCount_ >= 8) {
    const uint8_t byte = static_cast<uint8_t>(bits_ >> (bitCount_ - 8));
    PutByte(byte);
    // In coded data a 0xFF must be followed by a zero byte, or a decoder would take it for the
    // start of a marker.
    if (byte == 0xFF) PutByte(0);
    bitCount_ -= 8;
  }
  bits_ &= (1u << bitCount_) - 1;
}

void HuffClass::WriteHeaders() {
  PutMarker(0xD8);
  if (adobeMarker) {
    PutMarker(0xEE);
    // Segment lengths count their own two bytes: 2 + 5 for the name + 3 * 2 + 1 = 14.
    Put16(14);
    for (char c : {'A', 'd', 'o', 'b', 'e'}) PutByte(static_cast<uint8_t>(c));
    Put16(100);
    Put16(0);
    Put16(0);
    PutByte(colourTransform == 3 ? 1 : colourTransform == 5 && componentCount != 3 ? 2 : 0);
  }
  for (int t = 0; t < tableCount; ++t) {
    PutMarker(0xDB);
    // 2 for the length, 1 for the table number and 64 entries. The entries are already in the
    // zigzag order the segment requires.
    Put16(67);
    PutByte(static_cast<uint8_t>(t));
    for (int k = 0; k < 64; ++k) PutByte(static_cast<uint8_t>(quant[t][k]));
  }
  PutMarker(0xC0);
  Put16(static_cast<uint32_t>(3 * componentCount + 8));
  PutByte(8);
  Put16(static_cast<uint32_t>(height));
  Put16(static_cast<uint32_t>(width));
  PutByte(static_cast<uint8_t>(componentCount));
  for (int c = 0; c < componentCount; ++c) {
    PutByte(components[c].id);
    // Horizontal factor in the high four bits, vertical in the low four: 2 by 1 gives 0x21.
    PutByte(static_cast<uint8_t>((components[c].h << 4) + components[c].v));
    PutByte(components[c].table);
  }
  struct Dht {
    uint8_t tableClass, id;
    const uint8_t* bits;
    const uint8_t* values;
    int count;
  } dht[4] = {{0, 0, fmt::kDcLuminanceBits, fmt::kDcLuminanceVals, 12},
              {1, 0, fmt::kAcLuminanceBits, fmt::kAcLuminanceVals, 162},
              {0, 1, fmt::kDcChrominanceBits, fmt::kDcChrominanceVals, 12},
              {1, 1, fmt::kAcChrominanceBits, fmt::kAcChrominanceVals, 162}};
  // A single component uses only the two luminance tables, so these must stay first in the array.
  for (int i = 0; i < (componentCount > 1 ? 4 : 2); ++i) {
    PutMarker(0xC4);
    Put16(static_cast<uint32_t>(2 + 1 + 16 + dht[i].count));
    PutByte(static_cast<uint8_t>((dht[i].tableClass << 4) | dht[i].id));
    for (int k = 0; k < 16; ++k) PutByte(dht[i].bits[k]);
    for (int k = 0; k < dht[i].count; ++k) PutByte(dht[i].values[k]);
  }
  PutMarker(0xDA);
  Put16(static_cast<uint32_t>(2 * componentCount + 6));
  PutByte(static_cast<uint8_t>(componentCount));
  for (int c = 0; c < componentCount; ++c) {
    PutByte(components[c].id);
    // The first component uses tables 0 and the others tables 1. This must agree with the
    // chrominance argument WriteImage passes to EncodeBlock.
    PutByte(c == 0 ? 0x00 : 0x11);
  }
  PutByte(0);
  PutByte(63);
  PutByte(0);
}

// Expects zigzag order with the DC value already replaced by its difference from the previous
// block. A value too large for the tables sets the failure flag and abandons the block.
void HuffClass::EncodeBlock(const int16_t* zz, bool chrominance) {
  const HuffCodeTable& dc = tables_[chrominance ? 2 : 0];
  const HuffCodeTable& ac = tables_[chrominance ? 3 : 1];
  int v = zz[0];
  int cat = Category(v);
  if (cat > 11 || dc.size[cat] == 0) {
    failed_ = true;
    return;
  }
  PutBits(dc.code[cat], dc.size[cat]);
  // Negative values are sent as the low bits of v - 1: for -5 the category is 3 and the bits of -6
  // are 010. Category 0 has no extra bits.
  if (cat) PutBits(static_cast<uint32_t>(v < 0 ? v - 1 : v), cat);
  int run = 0;
  for (int k = 1; k < 64; ++k) {
    v = zz[k];
    if (v == 0) {
      ++run;
      continue;
    }
    // A symbol holds a run of at most 15, so longer runs first emit codes for 16 zeros. Twenty
    // zeros before a 3 give one such code and then symbol 0x42. Waiting for a non-zero value keeps
    // trailing zeros out of this.
    while (run > 15) {
      PutBits(ac.code[0xF0], ac.size[0xF0]);
      run -= 16;
    }
    cat = Category(v);
    const int symbol = (run << 4) | cat;
    if (cat > 10 || ac.size[symbol] == 0) {
      failed_ = true;
      return;
    }
    PutBits(ac.code[symbol], ac.size[symbol]);
    PutBits(static_cast<uint32_t>(v < 0 ? v - 1 : v), cat);
    run = 0;
  }
  // One end-of-block code covers the trailing zeros; a block whose last coefficient is non-zero
  // gets none.
  if (run > 0) PutBits(ac.code[0], ac.size[0]);
}

bool HuffClass::Finish(int padCount, bool chrominancePad) {
  const HuffCodeTable& ac = tables_[chrominancePad ? 3 : 1];
  // The padding codes push the last partial byte out, so together they must supply at least 7
  // bits. What remains in the window afterwards is padding and is dropped, leaving the end marker
  // byte-aligned.
  if (bitCount_ > 0)
    for (int i = 0; i < padCount; ++i) PutBits(ac.code[0], ac.size[0]);
  bitCount_ = 0;
  bits_ = 0;
  PutMarker(0xD9);
  if (position_ > 0 && !Flush(position_)) failed_ = true;
  position_ = 0;
  return !failed_;
}

// ---------------------------------------------------------------------------

int QLAJpegWriter::WriteImage(int width, int height, int componentCount, int colourTransform,
                              const JpegPlane* planes) {
  BuildTables();
  this->width = width;
  this->height = height;
  this->componentCount = componentCount;
  this->colourTransform = colourTransform;
  // Three components that are not YCbCr carry the Adobe marker with
  // transform 0, so that decoders take them as R, G, B.
  adobeMarker = colourTransform == 2 || (componentCount == 3 && colourTransform != 3);
  for (int c = 0; c < componentCount; ++c) {
    maxH = planes[c].h > maxH ? planes[c].h : maxH;
    maxV = planes[c].v > maxV ? planes[c].v : maxV;
  }
  for (int c = 0; c < componentCount; ++c) {
    JpegComponent& jc = components[c];
    jc.id = static_cast<uint8_t>(c + 1);
    jc.table = c == 0 ? 0 : 1;
    jc.h = static_cast<uint8_t>(componentCount == 1 ? 1 : planes[c].h);
    jc.v = static_cast<uint8_t>(componentCount == 1 ? 1 : planes[c].v);
  }
  if (componentCount == 1) maxH = maxV = 1;
  // Factors shared by every component describe the same sampling as 1: a
  // baseline MCU holds at most 10 blocks, so they are written as 1.
  bool sameH = true, sameV = true;
  for (int c = 1; c < componentCount; ++c) {
    sameH &= components[c].h == components[0].h;
    sameV &= components[c].v == components[0].v;
  }
  if (sameH) {
    for (int c = 0; c < componentCount; ++c) components[c].h = 1;
    maxH = 1;
  }
  if (sameV) {
    for (int c = 0; c < componentCount; ++c) components[c].v = 1;
    maxV = 1;
  }
  // Counts the blocks that contain picture samples, rounded up. With width 20 and maxH 2, a
  // component with h = 2 has 3 blocks across and one with h = 1 has 2.
  for (int c = 0; c < componentCount; ++c) {
    JpegComponent& jc = components[c];
    jc.blocksAcross = (jc.h * width + maxH * 8 - 1) / (maxH * 8);
    jc.blocksDown = (jc.v * height + maxV * 8 - 1) / (maxV * 8);
  }
  tableCount = componentCount > 1 ? 2 : 1;
  for (int k = 0; k < 64; ++k) {
    // Stored in zigzag order for both the header and Quantise. Base entries must be at least 8,
    // since the shift would turn smaller ones into a zero divisor.
    quant[0][k] = fmt::kLuminanceQuant[fmt::kZigzag[k]] >> 3;
    quant[1][k] = fmt::kChrominanceQuant[fmt::kZigzag[k]] >> 3;
  }
  WriteHeaders();
  const int mcusAcross = (width + 8 * maxH - 1) / (8 * maxH);
  const int mcusDown = (height + 8 * maxV - 1) / (8 * maxV);
  int16_t block[64];
  int32_t coef[64];
  int16_t zz[64];
  for (int my = 0; my < mcusDown && !failed(); ++my) {
    for (int mx = 0; mx < mcusAcross; ++mx) {
      for (int c = 0; c < componentCount; ++c) {
        const JpegComponent& jc = components[c];
        for (int br = 0; br < jc.v; ++br) {
          for (int bc = 0; bc < jc.h; ++bc) {
            const int bx = mx * jc.h + bc, by = my * jc.v + br;
            // MCUs are coded whole, even where they reach past a component's last block. In the
            // example of width 20, two MCUs hold 4 blocks across for h = 2, and the fourth is sent
            // as zeros.
            if (bx >= jc.blocksAcross || by >= jc.blocksDown) {
              std::memset(zz, 0, sizeof zz);
            } else {
              LoadPaddedBlock(planes[c], bx, by, block);
              ForwardDct(block, 8, coef);
              Quantise(coef, quant[jc.table], zz);
            }
            // The prediction must keep the full DC value, so it is saved before zz[0] becomes a
            // difference. Each component has its own prediction.
            const int dc = zz[0];
            zz[0] = static_cast<int16_t>(dc - dcPrediction[c]);
            dcPrediction[c] = dc;
            EncodeBlock(zz, c != 0);
          }
        }
      }
    }
  }
  return Finish(4, true) ? 0 : 1;
}

int WritePlanesAsJpeg(MemoryInterface* memory, Writer* writer, int width, int height,
                      int componentCount, int colourTransform, const JpegPlane* planes) {
  // The object is constructed in memory from the caller's interface, so its destructor must be
  // called by hand before the block is freed. Returns 4 if that memory is refused, otherwise
  // WriteImage's result: 0 for success, 1 for failure.
  void* place = memory->allocate(sizeof(QLAJpegWriter));
  if (!place) return 4;
  auto* w = new (place) QLAJpegWriter(writer);
  const int r = w->WriteImage(width, height, componentCount, colourTransform, planes);
  w->~QLAJpegWriter();
  memory->free(place);
  return r;
}

}  // namespace imagecodec
