// The QLA decoder's classes, private to the library: the geometry and the
// inverse transform (WaveletTransform), the decode stream built on it, the
// data-chunk decoders of the two coded-data versions and the resumable
// coding-unit decoder they share.
#pragma once

#include <cstdint>

#include "imagecodec/format_constants.h"
#include "imagecodec/memory.h"
#include "imagecodec/qla.h"
#include "imagecodec/range_decoder.h"

namespace imagecodec {

inline constexpr int kQlaMaxBands = 13;

// A subband's rectangle in its tile component and the start of its slice
// in the coefficient buffer.
struct QlaBand {
  int x, y, w, h;
  uint32_t offset;
};

// One tile of one component.
struct QlaTileRecord {
  int ox, oy;              // origin in the component's samples
  int u, w;                // size (one more where tiles overlap)
  QlaBand bands[kQlaMaxBands];
  uint32_t* coefficients;  // u x w state words, band slices in band order
  uint8_t planes;          // bit planes of the tile component
  uint8_t bandPlanes[kQlaMaxBands];
  uint8_t q;               // the tile's step numerator
};

// Geometry of a QLA image (tiles, components, levels, subbands), the band
// weights and quantiser values, the component planes, and the inverse 9/7
// lifting wavelet in 16.16 fixed point.
class WaveletTransform {
 public:
  explicit WaveletTransform(MemoryInterface* memory);
  ~WaveletTransform();
  WaveletTransform(const WaveletTransform&) = delete;
  WaveletTransform& operator=(const WaveletTransform&) = delete;

  // Tile grid, tile records with their subband slices, the component planes
  // and, when asked, cleared coefficient buffers: 0, 4 (no memory) or 2 (a
  // tile without samples).
  int SetUpTiles(bool withCoefficients);
  // Frees the coefficient buffers of one tile (all components).
  void ReleaseTile(int tile);
  // Work buffers of at least `cells` samples each; false when memory ran out.
  bool ReserveWork(uint32_t cells);

  // One level of the inverse transform on the w x h area at the start of a
  // buffer with the given row stride: every column, then every row.
  static void InverseLevel(int32_t* data, int w, int h, int stride);
  // The inverse lifting of n interleaved samples (low-pass at even
  // positions) at a stride, with symmetric extension at both ends; a run of
  // one sample is left alone.
  static void InverseLifting(int32_t* x, int n, int stride);

  int TileWidth() const { return tileExpX_ ? 1 << tileExpX_ : width_; }
  int TileHeight() const { return tileExpY_ ? 1 << tileExpY_ : height_; }
  int BandCount() const { return 3 * levels_ + 1; }

  MemoryInterface* memory_;
  // Header.
  int width_ = 0, height_ = 0, tileExpX_ = 0, tileExpY_ = 0;
  bool overlap_ = false;
  int mode_ = 0, quantMode_ = 0, components_ = 0, transform_ = 0, levels_ = 0, headerParameter_ = 0;
  int vs_[3] = {}, hs_[3] = {}, hmax_ = 1, vmax_ = 1;
  // Band weights of the three quantiser modes (mode 2: the quantiser chunk).
  int32_t weights_[3][kQlaMaxBands];
  int32_t quantisers_[kQlaMaxBands];
  // Tiles and planes.
  int tilesAcross_ = 0, tilesDown_ = 0, tileCount_ = 0;
  QlaTileRecord* tiles_[3] = {};  // per component, tileCount_ records
  int8_t* planes_[3] = {};
  int planeWidth_[3] = {}, planeHeight_[3] = {};
  int32_t* work_[2] = {};
  uint32_t workCells_ = 0;
};

class QLADataChunkDecoder;

// The decode stream: the header and geometry (WaveletTransform), the part
// counter, the colour and clamp tables, the data-chunk decoder.
struct QLADecodeStream : WaveletTransform {
  explicit QLADecodeStream(MemoryInterface* memory);
  ~QLADecodeStream();

  bool headerSeen_ = false;
  // YCbCr to RGB in 16.16, index c + 128; made when three components with
  // transform 3 are set up.
  bool colourTablesMade_ = false;
  int32_t crR_[256], cbB_[256], crG_[256], cbG_[256];
  QLADataChunkDecoder* decoder_ = nullptr;
  // 256 zeros, 0..255, 256 times 255: an output byte is clamp_[sample + 384].
  uint8_t clamp_[768];
  int partsReceived_ = 0;
  bool partsSeen_ = false;
  bool finished_ = false;
  ImageInputStream* stream_ = nullptr;  // of the last headers read
  // Size of the last finished output at its resolution (the planes hold it
  // with these strides).
  int outWidth_ = 0, outHeight_ = 0, outPlaneWidth_[3] = {}, outPlaneHeight_[3] = {};

  void MakeColourTables();
};

// Where a decoder takes more coded bytes from when its input runs out.
class QlaInputSource {
 public:
  // The next bytes (at least one), or false when nothing more is there now.
  virtual bool Supply(const uint8_t** bytes, uint32_t* count) = 0;

 protected:
  ~QlaInputSource() = default;
};

// Context decisions and raw bits from the range decoder. When a decision
// leaves the decoder short of input, the next one first asks the source for
// more; without any, the caller pauses before that decision and resumes it
// later, after more bytes arrived.
class QlaDecisions {
 public:
  void SetSource(QlaInputSource* source) { source_ = source; }
  // Gives the decoder bytes: the first ones start the coded stream.
  void Feed(const uint8_t* bytes, uint32_t count);
  bool Decide(int context, uint32_t* bit);
  bool Raw(uint32_t* bit);
  void ResetContexts();
  // The input was moved from one buffer to another (same bytes).
  void MoveInput(const uint8_t* from, const uint8_t* to);
  bool Starved() const { return starved_; }

 private:
  bool Ready();

  RangeCoderState rc_{};
  uint16_t contexts_[fmt::kQlaContexts][2] = {};
  QlaInputSource* source_ = nullptr;
  bool started_ = false;
  bool starved_ = true;
};

// Where a coding unit stands: its pass, stripe, column and row, and the
// step inside a coefficient or a clean-up column.
struct QlaUnitCursor {
  bool begun = false;
  uint8_t pass = 0;  // 0 significance propagation, 1 magnitude refinement, 2 clean-up
  uint8_t step = 0;  // clean-up column: 0 start, 1 run, 2/3 position bits, 4 rows, 5 run's sign
  uint8_t sub = 0;   // coefficient: 0 its decision, 1 its sign
  uint8_t row = 0;   // clean-up: the run's first significant row
  int y0 = 0, x = 0, r = 0;
};

// Where the coded tile information stands.
struct QlaInfoCursor {
  int field = 0, bit = 0;
  uint32_t value = 0;
};

enum : int { kUnitDone = 0, kUnitNeedsInput = 1, kUnitMalformed = 2 };

// The data-chunk decoders' base: the owning decode stream, the started flag,
// the largest plane count, the zero-coding context tables, and what both
// versions share (geometry on first use, the coding units, the tile
// information, the reconstruction of the planes).
class QLADataChunkDecoder {
 public:
  explicit QLADataChunkDecoder(QLADecodeStream* owner);
  virtual ~QLADataChunkDecoder() = default;
  // Takes `length` more bytes of coded data from the stream.
  virtual int DecodeMore(ImageInputStream* stream, uint32_t length) = 0;
  // Fills the planes of the tiles that meet the region (null: the whole
  // image) at the resolution: 0 complete, 1 more data is to come, or a code.
  virtual int Finish(const QlaRegion* region, int resolution) = 0;

  void* operator new(size_t, void* place) noexcept { return place; }
  void operator delete(void*, void*) noexcept {}
  void operator delete(void*) noexcept {}

 protected:
  int SetUpGeometry();
  // Runs or resumes plane n of band b of a tile component.
  int RunUnit(QlaDecisions& decisions, QlaUnitCursor& cursor, QlaTileRecord& record, int band, int n);
  // Decodes or resumes the coded tile information: kUnitDone or
  // kUnitNeedsInput.
  int ReadTileInfo(QlaDecisions& decisions, QlaInfoCursor& cursor);
  // Whether tile t meets the region (output coordinates at the resolution).
  bool TileMeetsRegion(int tile, const QlaRegion* region, int dropped) const;
  // Scales and inverse-transforms the tiles that meet the region into the
  // planes at the resolution: 0 or 4.
  int Reconstruct(const QlaRegion* region, int resolution);
  int ReconstructTile(int component, int tile, int dropped);

  QLADecodeStream* owner_;
  bool started_ = false;
  int maxPlanes_ = 0;
  // Zero-coding context by neighbourhood (bits 16-23 of a state word), per
  // band orientation: the low-pass and vertically high bands, the
  // horizontally high bands, the diagonal bands.
  uint8_t significanceContexts_[3][256];
};

// Version 1: one coded stream over every plane, tile, component and band,
// decoded as its chunks arrive; exhausted input pauses it where it stands.
class QLAV1DataChunkDecoder final : public QLADataChunkDecoder, private QlaInputSource {
 public:
  explicit QLAV1DataChunkDecoder(QLADecodeStream* owner);
  int DecodeMore(ImageInputStream* stream, uint32_t length) override;
  int Finish(const QlaRegion* region, int resolution) override;

 private:
  bool Supply(const uint8_t** bytes, uint32_t* count) override;
  int Run();

  QlaDecisions decisions_;
  QlaInfoCursor info_;
  bool infoDone_ = false;
  bool complete_ = false;
  int plane_ = 0, tile_ = 0, component_ = 0, band_ = 0;
  QlaUnitCursor unit_;
  ImageInputStream* input_ = nullptr;
  uint32_t chunkLeft_ = 0;
};

// Recorded segments of a version 2 tile.
struct QlaTileIndex {
  int32_t positions[fmt::kQlaMaxTileSegments];
  int32_t lengths[fmt::kQlaMaxTileSegments];
  int32_t count;
  int32_t slot;  // units of the tile's order decoded so far
};
static_assert(sizeof(QlaTileIndex) == 48, "the per-tile index record is 48 bytes");

// Version 2: segments that index the coded data per tile; each tile decodes
// from its own segments when the image is finished, up to its next pause of
// the resolution table, and resumes there on the next call.
class QLAV2DataChunkDecoder final : public QLADataChunkDecoder {
 public:
  explicit QLAV2DataChunkDecoder(QLADecodeStream* owner);
  ~QLAV2DataChunkDecoder() override;
  int DecodeMore(ImageInputStream* stream, uint32_t length) override;
  int Finish(const QlaRegion* region, int resolution) override;

 private:
  // A tile on its way: its bytes so far and the decoder over them.
  struct Progress : QlaInputSource {
    bool Supply(const uint8_t** bytes, uint32_t* count) override;
    QlaDecisions decisions;
    uint8_t* bytes;
    uint32_t loaded, fed;
    int segmentsLoaded;
    int cursor;  // resolution-table pairs already reached
    bool complete;
  };
  int DecodeTile(int tile);
  int LoadSegments(int tile);
  int SlotOf(int band, int plane) const;
  int PairPosition(uint8_t pair) const;
  int PairCount() const;

  QlaTileIndex* index_ = nullptr;
  ImageInputStream** segmentStreams_ = nullptr;  // tileCount x 5: a later part may hold a later segment
  Progress* progress_ = nullptr;
  bool infoDone_ = false;
  uint8_t resolutionTable_[10] = {};  // (band << 4 | plane) pairs, ended by a zero pair
};

}  // namespace imagecodec
