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

// ---- QLA ----
struct QlaImage {
  int width = 0, height = 0;
  int components = 1;              // 1..3
  int colourTransform = 3;         // 3: YCbCr; other values: R, G, B
  int levels = 2;                  // 0..4
  int tileExpX = 0, tileExpY = 0;  // 0 or 6..10
  bool overlap = false;
  int quantSet = 0;                // header byte 5 bit 0
  std::vector<uint32_t> quantisers;  // 13 values: a quantiser chunk (mode 2)
  int hs[3] = {1, 1, 1}, vs[3] = {1, 1, 1};
  uint8_t headerParameter = 0;
  uint8_t partsByte = 0x01;
  // Samples centred on 0, one plane per component of
  // ceil(width x h / largest h) x ceil(height x v / largest v).
  std::vector<std::vector<int16_t>> planes;
  int q = 1;                       // the 8-bit step numerator of every tile
  int version = 1;                 // 1: chunk type 20, 2: chunk type 21
  int mode = 0;                    // header mode: 0 for version 1; 1 or 2 for version 2
  int dataChunks = 1;              // version 1: the coded data split over this many chunks
  int chunkBytes = 0;              // version 1: when > 0, chunks of this many bytes (the last shorter)
  int segmentsPerTile = 1;         // version 2: tile data split over this many segments
  bool resolutionTable = false;    // version 2: write a type-1 segment
  // Version 2: the type-1 segment's pairs (band << 4 | plane, plane 15 the end
  // of the band); when non-empty they are written instead of the default pair.
  std::vector<uint8_t> resolutionPairs;
};
int QlaPlaneWidth(const QlaImage& image, int c);
int QlaPlaneHeight(const QlaImage& image, int c);
Bytes WriteQla(const QlaImage& image);
// The image at reduced resolution r (1 = full size): per component, the
// low-pass result of the forward transform after r - 1 levels in every tile,
// placed at the tile's origin / 2^(r - 1); plane sizes halve (rounding up)
// r - 1 times. Unquantised, so a decoder's result is close to it, not equal.
std::vector<std::vector<double>> QlaReducedPlanes(const QlaImage& image, int resolution);

}  // namespace imagewriters
