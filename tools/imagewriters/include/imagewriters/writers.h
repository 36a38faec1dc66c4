// Fixture writers for the maker's image formats: each encodes an image the
// way the format descriptions lay it out, on the range coder's encoding side.
// They know nothing of the decoders.
#pragma once

#include <cstdint>
#include <vector>

namespace imagewriters {

using Bytes = std::vector<uint8_t>;

// ---- container ----
class ContainerWriter {
 public:
  // Starts a file with the signature of "QGA", "QPA", "QLA" or "QDA".
  explicit ContainerWriter(const char letters[3]);
  void Chunk(int type, const Bytes& payload, bool copyFlag = false);
  // A chunk whose length field says `length` whatever the payload holds.
  void ChunkWithLength(int type, uint32_t length, const Bytes& payload, bool copyFlag = false);
  void Raw(const Bytes& bytes) { out_.insert(out_.end(), bytes.begin(), bytes.end()); }
  const Bytes& bytes() const { return out_; }
  size_t size() const { return out_.size(); }

 private:
  Bytes out_;
};

void PutBE16(Bytes& b, uint32_t v);
void PutBE32(Bytes& b, uint32_t v);

// ---- QGA ----
struct QgaImage {
  int width = 0, height = 0;
  int colourCount = 0;             // 2..128
  int passCount = 1;               // 1..7
  int compression = 1;             // 0 plain rows, 1 range-coded passes
  uint8_t partsByte = 0x01;        // chunk 0
  uint8_t scaleBits = 0;           // header byte 7, bits 6-7
  std::vector<uint8_t> indexes;    // final colour index per pixel, row by row
  std::vector<uint8_t> palette;    // colourCount x R, G, B (final colours)
  std::vector<uint8_t> parent;     // parent[i] < i for i >= 1: the colour i is split from
  Bytes auxiliary;                 // when non-empty, an auxiliary chunk (type 1)
};
// The limit of known colours after pass p.
int QgaPassLimit(const QgaImage& image, int pass);
// The file; `passEnds` (optional) receives the file size after each pass.
Bytes WriteQga(const QgaImage& image, std::vector<size_t>* passEnds = nullptr);
// What a decoder shows after `knownColours` colours: per pixel R, G, B.
Bytes QgaExpectedRGB(const QgaImage& image, int knownColours);

// ---- QPA ----
struct QpaFrame {
  int width = 0, height = 0, left = 0, top = 0, delay = 0, disposal = 0;
  std::vector<uint8_t> palette;    // local palette (R, G, B), empty: the global one
  std::vector<uint8_t> alpha;      // local alpha table, empty: none
  std::vector<uint8_t> classes;    // class (0..15) per palette index in class mode; empty: index & 15
  std::vector<uint8_t> indexes;    // width x height
  Bytes extraChunkBefore;          // when non-empty: a type-9 chunk before the frame header
};
struct QpaImage {
  int width = 0, height = 0, loop = 0, background = 0;
  uint8_t flags = 0;
  std::vector<uint8_t> palette;    // global palette
  std::vector<uint8_t> alpha;      // global alpha table, empty: none
  std::vector<QpaFrame> frames;
};
Bytes WriteQpa(const QpaImage& image);
// The frame's index plane coded as a frame-data payload (class nibbles first
// in class mode).
Bytes EncodeQpaIndexes(const QpaFrame& frame, int colourCount);

// ---- QDA ----
struct QdaComponent {
  int h = 1, v = 1;                        // sampling factors
  int blocksAcross = 0, blocksDown = 0;    // blocks of the component in the image
  std::vector<int16_t> coefficients;       // per block (row by row) 64 values, natural order
  std::vector<uint8_t> quant;              // 64 entries natural order; empty: no quantisation chunk
};
struct QdaImage {
  int width = 0, height = 0;
  std::vector<QdaComponent> components;    // 1 or 3
  std::vector<int> restartRows;            // MCU rows that start a row-index entry (restart point)
  uint8_t version = 1;
};
Bytes WriteQda(const QdaImage& image);

}  // namespace imagewriters
