// Baseline sequential JPEG output (Huffman coding with the standard tables).
// Used by the decoders that rewrite their images as JPEG.
#pragma once

#include <cstdint>

#include "imagecodec/memory.h"

namespace imagecodec {

// Code of every symbol of one Huffman table.
struct HuffCodeTable {
  uint32_t code[256];
  uint8_t size[256];
};

struct JpegComponent {
  uint8_t id;
  uint8_t h, v;              // sampling factors
  uint8_t table;             // quantisation table number
  int blocksAcross, blocksDown;
  int lastColumnBlocks, lastRowBlocks;
};

// The writer core: output buffer, marker segments, code tables, bit writer
// and block coder. The derived class writes the buffer out.
class HuffClass {
 public:
  HuffClass();
  virtual ~HuffClass() = default;
  // Writes out `count` bytes of the buffer; false when refused.
  virtual bool Flush(int count) = 0;

  void BuildTables();
  void PutByte(uint8_t b);
  void PutMarker(uint8_t code) {
    PutByte(0xFF);
    PutByte(code);
  }
  void Put16(uint32_t v) {
    PutByte(static_cast<uint8_t>(v >> 8));
    PutByte(static_cast<uint8_t>(v));
  }
  // Appends the low `length` (<= 16) bits of code to the entropy-coded data.
  void PutBits(uint32_t code, int length);
  // SOI, APP14 when flagged, DQT, SOF0, DHT, SOS.
  void WriteHeaders();
  // Codes one block: zz in zigzag order, zz[0] the DC difference.
  void EncodeBlock(const int16_t* zz, bool chrominance);
  // Pads with `count` codes of AC symbol 0 when bits are pending, writes EOI
  // and the rest of the buffer. Returns false when any write was refused or a
  // value had no code.
  bool Finish(int padCount, bool chrominancePad);

  bool failed() const { return failed_; }

  // Image fields.
  int width = 0, height = 0, componentCount = 0;
  int colourTransform = 0;
  bool adobeMarker = false;
  JpegComponent components[3] = {};
  int maxH = 1, maxV = 1;
  int tableCount = 1;            // quantisation tables written (up to 3)
  uint16_t quant[3][64] = {};    // zigzag order
  int dcPrediction[3] = {};

 protected:
  HuffCodeTable tables_[4];  // DC lum, AC lum, DC chrom, AC chrom
  uint32_t bits_ = 0;
  int bitCount_ = 0;
  uint8_t buffer_[256];
  int position_ = 0;
  bool failed_ = false;
};

// Samples of one component plane, centred on 0 (sample + 128 is the 8-bit value).
struct JpegPlane {
  const int16_t* samples;
  int width, height, stride;  // stride in samples
  int h, v;                   // sampling factors
};

// The block work of a JPEG writer, without data: loading a block padded
// from a plane, the forward DCT and quantisation.
class DecodeJpegUtils {
 public:
  // The 8 x 8 block at block column bx and row by of the plane; samples
  // beyond it repeat its last column and row.
  void LoadPaddedBlock(const JpegPlane& plane, int bx, int by, int16_t* block) const;
  // The fast integer DCT (rows, then columns, then the descale table): 8 x 8
  // signed samples in, coefficients in natural order out.
  void ForwardDct(const int16_t* samples, int stride, int32_t* out) const;
  // Divides each coefficient by the table entry of its zigzag position
  // (truncating towards zero) and stores it at that position.
  void Quantise(const int32_t* coefficients, const uint16_t* table, int16_t* zigzag) const;
};

// Rewrites decoded planes as a baseline JPEG with the writer's fixed
// quantisation (the standard tables divided by 8).
class QLAJpegWriter final : public HuffClass, public DecodeJpegUtils {
 public:
  explicit QLAJpegWriter(Writer* out) : out_(out) {}
  bool Flush(int count) override { return out_->Write(buffer_, count) != 0; }
  // colourTransform 3 means YCbCr; other values with three planes mean R,
  // G, B. Returns 0, or 1 when the writer refused bytes.
  int WriteImage(int width, int height, int componentCount, int colourTransform,
                 const JpegPlane* planes);

 private:
  Writer* out_;
};

// Builds a QLAJpegWriter through the memory interface and writes the planes:
// 0, 4 when memory ran out, or 1 when the writer refused bytes.
int WritePlanesAsJpeg(MemoryInterface* memory, Writer* writer, int width, int height,
                      int componentCount, int colourTransform, const JpegPlane* planes);

}  // namespace imagecodec
