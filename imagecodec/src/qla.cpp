// QLA decoding: wavelet images in tiles, coded bit plane by bit plane with
// adaptive binary decisions.
//
// The image. A header gives the size, the tile size (a power of two, or the
// whole image), whether tiles overlap their neighbours by a sample, the
// number of wavelet levels (up to 4), one or three components with their
// subsampling, the colour transform (3: YCbCr) and the quantisation weights
// of every band. Each component of each tile is transformed on its own: the
// tile's samples split, level by level, into a low-pass band and three
// detail bands (horizontal, vertical, diagonal), so a tile of L levels has
// 3L + 1 bands; band 0 is the coarsest low-pass band, the finest detail
// bands come last.
//
// Coefficients. A tile component keeps one 32-bit state word per
// coefficient: 16 bits of magnitude, the significance of its eight
// neighbours, the signs of the four direct ones, and flags for significant,
// coded in this plane and negative. The neighbourhood bits are what the
// contexts are made of, so they are updated the moment a coefficient
// becomes significant and never recomputed.
//
// Bit planes. A band's magnitudes are sent from its highest plane down, one
// coding unit per (band, plane). After the first plane, a unit has three
// passes over stripes of four rows, column by column: significance
// propagation (coefficients not yet significant but with a significant
// neighbour, in a context chosen from their neighbourhood and the band's
// orientation), magnitude refinement (coefficients already significant,
// three contexts) and clean-up (the rest, with a run mode: a stripe column
// of four quiet coefficients costs one decision, and two raw bits tell where
// the first significant one is). A new significant coefficient's sign is
// decided in one of five contexts from its neighbours' signs. Magnitudes are
// kept as midpoints: becoming significant in plane n gives 2^(n-1) +
// 2^(n-2), and a refinement in plane n adds or removes 2^(n-2) (in the last
// plane it keeps the value or lowers it by one). So whatever planes have
// arrived, the coefficients are the best estimate of what was sent, and a
// decode that stops early still gives a whole, if coarser, image. The
// decisions come from the range decoder with adaptive counts, halved when
// their sum passes 255.
//
// Versions. Version 1 is one coded stream over all planes, tiles and
// components, gathered from the data chunks as they arrive and decoded when
// the image is finished; the bytes so far decode as far as they go.
// Version 2 sends tile information, a resolution table and segments per
// tile (a tile's segments may come in later parts). A tile's units are
// ordered plane by plane (mode 1) or band by band (mode 2); the resolution
// table names the points where a decode may pause. A paused tile is decoded
// again from the start of its data on the next call: the same decisions
// give the same coefficients, and no decoder state has to be kept.
//
// Reconstruction. Every magnitude is scaled by the band's step (its
// quantiser over its weight, in 16.16, with a floor of 1.0) and capped so
// that the lifting sums stay in range. The inverse 9/7 wavelet runs as a
// scaling step and four lifting steps in 16.16 fixed point, with symmetric
// extension at the tile's edges, columns then rows, from the coarsest level
// up. A reduced resolution stops before the finest levels, which halves the
// size once per level left out. The result is clamped to signed 8-bit
// samples in one plane per component; RGB comes from those planes through
// the colour transform's tables (subsampled components read at half the
// position), and rewriting as JPEG hands the planes to the baseline writer.
//
// Hostile data. Every size is checked before it is allocated, lifting
// arithmetic wraps like 32-bit hardware instead of overflowing, and a unit
// that names a position outside its stripe ends the decode as truncated.
#include "imagecodec/qla.h"

#include <climits>
#include <cstring>
#include <new>

#include "imagecodec/format_constants.h"
#include "imagecodec/jpeg_writer.h"
#include "imagecodec/range_decoder.h"

namespace imagecodec {

namespace {

constexpr int kMaxBands = 13;

inline int32_t Mul16(int64_t x, int32_t c) {
  return static_cast<int32_t>((x * c) >> 16);
}
// Lifting arithmetic wraps like 32-bit hardware arithmetic instead of
// overflowing on hostile coefficients.
inline int32_t Sub(int32_t a, int32_t b) {
  return static_cast<int32_t>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b));
}

struct BandRect {
  int x, y, w, h;
  uint32_t offset;  // of the band's slice in the coefficient buffer
};

// One tile of one component.
struct TileRecord {
  int ox, oy, u, w;
  BandRect bands[kMaxBands];
  uint32_t* coefficients;  // u x w state words, band slices in band order
  uint8_t planes;
  uint8_t bandPlanes[kMaxBands];
  uint8_t q;
};

// Recorded segments of a version 2 tile.
struct TileIndex {
  ImageInputStream* streams[fmt::kQlaMaxTileSegments];  // a later part may hold a later segment
  int positions[fmt::kQlaMaxTileSegments];
  int lengths[fmt::kQlaMaxTileSegments];
  int count;
  int position;  // units of the tile's order decoded so far (see DecodeVersion2)
  int cursor;    // resolution-table pairs already reached
};

// State word bits.
constexpr uint32_t kAbove = 1u << 16, kBelow = 1u << 17, kLeft = 1u << 18, kRight = 1u << 19;
constexpr uint32_t kAboveLeft = 1u << 20, kAboveRight = 1u << 21, kBelowLeft = 1u << 22,
                   kBelowRight = 1u << 23;
constexpr uint32_t kSignAbove = 1u << 24, kSignBelow = 1u << 25, kSignLeft = 1u << 26,
                   kSignRight = 1u << 27;
constexpr uint32_t kSignificant = 1u << 28, kCoded = 1u << 29, kNegative = 1u << 30;
constexpr uint32_t kMagnitude = 0xFFFF;

// Zero-coding context of a neighbourhood (bits 16-23 of a state word) for the
// three band orientations: 0 the low-pass and vertically high bands, 1 the
// horizontally high bands, 2 the diagonal bands.
struct ZeroContexts {
  uint8_t table[3][256];
  constexpr ZeroContexts() : table() {
    for (int bits = 0; bits < 256; ++bits) {
      const int above = bits & 1, below = (bits >> 1) & 1, left = (bits >> 2) & 1, right = (bits >> 3) & 1;
      const int d = ((bits >> 4) & 1) + ((bits >> 5) & 1) + ((bits >> 6) & 1) + ((bits >> 7) & 1);
      for (int kind = 0; kind < 2; ++kind) {
        int h = left + right, v = above + below;
        if (kind == 1) {
          const int t = h;
          h = v;
          v = t;
        }
        int c;
        if (h == 2) c = 8;
        else if (h == 1) c = v >= 1 ? 7 : d >= 1 ? 6 : 5;
        else if (v == 2) c = 4;
        else if (v == 1) c = 3;
        else c = d >= 2 ? 2 : d == 1 ? 1 : 0;
        table[kind][bits] = static_cast<uint8_t>(c);
      }
      const int hv = left + right + above + below;
      int c;
      if (d >= 3) c = 8;
      else if (d == 2) c = hv >= 1 ? 7 : 6;
      else if (d == 1) c = hv >= 2 ? 5 : hv == 1 ? 4 : 3;
      else c = hv >= 2 ? 2 : hv == 1 ? 1 : 0;
      table[2][bits] = static_cast<uint8_t>(c);
    }
  }
};
constexpr ZeroContexts kZeroContexts;

int Orientation(int band) {
  if (band == 0 || band % 3 == 2) return 0;
  return band % 3 == 1 ? 1 : 2;
}

// Decodes the coefficients of tile components from one coded stream.
class UnitDecoder {
 public:
  UnitDecoder(const uint8_t* data, uint32_t length) {
    exhausted_ = RangeDecoderStart(data, length, fmt::kRangeStartFlag, &rc_) != 0;
  }
  bool exhausted() const { return exhausted_; }

  uint32_t Raw(int count) {
    static const uint16_t even[2] = {1, 1};
    uint32_t v = 0;
    for (int i = 0; i < count; ++i) v = (v << 1) | Take(RangeDecodeBit(even, &rc_));
    return v;
  }

  // One coding unit: plane n of one band. Returns false on malformed data.
  bool Unit(uint32_t* coef, const BandRect& band, int bandIndex, int n, bool first);

 private:
  uint32_t Take(uint32_t r) {
    if (r & fmt::kRangeNeedInput) exhausted_ = true;
    return r & 1;
  }
  uint32_t Decide(int context) {
    uint16_t* p = ctx_[context];
    const uint32_t bit = Take(RangeDecodeBit(p, &rc_));
    ++p[bit];
    if (p[0] + p[1] > 255) {
      p[0] = static_cast<uint16_t>((p[0] + 1) >> 1);
      p[1] = static_cast<uint16_t>((p[1] + 1) >> 1);
    }
    return bit;
  }
  int SignContext(const uint32_t* word, int x, int y, const BandRect& b) const;
  void MakeSignificant(uint32_t* coef, const BandRect& b, int x, int y, uint32_t magnitude, bool negative);

  RangeCoderState rc_{};
  uint16_t ctx_[fmt::kQlaContexts][2];
  bool exhausted_ = false;
};

int UnitDecoder::SignContext(const uint32_t* word, int x, int y, const BandRect& b) const {
  const uint32_t s = *word;
  auto part = [&](bool inside, uint32_t sig, uint32_t sign) {
    if (!inside) return 0;
    return (s & sig) && (s & sign) ? -1 : 1;
  };
  const int l = part(x > 0, kLeft, kSignLeft), r = part(x + 1 < b.w, kRight, kSignRight);
  const int a = part(y > 0, kAbove, kSignAbove), bl = part(y + 1 < b.h, kBelow, kSignBelow);
  int H, V;
  if (r == -1) H = l == 1 ? 0 : -1;
  else if (r == 1) H = l == -1 ? 0 : 1;
  else H = l;
  if (bl == -1) V = a == 1 ? 0 : -1;
  else if (bl == 1) V = a == -1 ? 0 : 1;
  else V = a == 1 ? 1 : (l == -1 ? -1 : 0);
  if (H == 0) return V == 0 ? 9 : 10;
  if (H == 1) return V == 1 ? 13 : V == 0 ? 12 : 11;
  return V == 1 ? 11 : V == 0 ? 12 : 13;
}

void UnitDecoder::MakeSignificant(uint32_t* coef, const BandRect& b, int x, int y, uint32_t magnitude,
                                  bool negative) {
  uint32_t& w = coef[y * b.w + x];
  w = (w & ~kMagnitude) | kSignificant | (magnitude & kMagnitude) | (negative ? kNegative : 0);
  auto mark = [&](int nx, int ny, uint32_t sig, uint32_t sign) {
    if (nx < 0 || ny < 0 || nx >= b.w || ny >= b.h) return;
    coef[ny * b.w + nx] |= sig | (negative ? sign : 0);
  };
  mark(x, y - 1, kBelow, kSignBelow);
  mark(x, y + 1, kAbove, kSignAbove);
  mark(x - 1, y, kRight, kSignRight);
  mark(x + 1, y, kLeft, kSignLeft);
  mark(x - 1, y - 1, kBelowRight, 0);
  mark(x + 1, y - 1, kBelowLeft, 0);
  mark(x - 1, y + 1, kAboveRight, 0);
  mark(x + 1, y + 1, kAboveLeft, 0);
}

bool UnitDecoder::Unit(uint32_t* coef, const BandRect& b, int bandIndex, int n, bool first) {
  for (auto& p : ctx_) p[0] = p[1] = 1;
  ctx_[0][0] = 29;
  ctx_[0][1] = 5;
  const uint8_t* zc = kZeroContexts.table[Orientation(bandIndex)];
  const uint32_t u = 1u << n, w = n >= 2 ? 1u << (n - 2) : 0;
  const uint32_t A = (1u << (n - 1)) + w;
  auto codeSignificance = [&](int x, int y) {
    const bool negative = Decide(SignContext(&coef[y * b.w + x], x, y, b)) != 0;
    MakeSignificant(coef, b, x, y, A, negative);
  };
  if (!first) {
    for (int y0 = 0; y0 < b.h; y0 += 4)
      for (int x = 0; x < b.w; ++x)
        for (int y = y0; y < y0 + 4 && y < b.h; ++y) {
          uint32_t& s = coef[y * b.w + x];
          if (s & kSignificant) continue;
          const int context = zc[(s >> 16) & 0xFF];
          if (context == 0) continue;
          if (Decide(context)) codeSignificance(x, y);
          s |= kCoded;
        }
    for (int y0 = 0; y0 < b.h; y0 += 4)
      for (int x = 0; x < b.w; ++x)
        for (int y = y0; y < y0 + 4 && y < b.h; ++y) {
          uint32_t& s = coef[y * b.w + x];
          const uint32_t m = s & kMagnitude;
          if (!(s & kSignificant) || m < u) continue;
          const int context = m >= 2 * u ? 16 : ((s >> 16) & 0xFF) == 0 ? 14 : 15;
          const uint32_t next = Decide(context) ? m + w : m - (n == 1 ? 1 : w);
          s = (s & ~kMagnitude) | (next & kMagnitude) | kCoded;
        }
  }
  for (int y0 = 0; y0 < b.h; y0 += 4) {
    const int rows = b.h - y0 < 4 ? b.h - y0 : 4;
    for (int x = 0; x < b.w; ++x) {
      bool run = true;
      for (int r = 0; r < rows && run; ++r) {
        const uint32_t s = coef[(y0 + r) * b.w + x];
        run = !(s & kCoded) && ((s >> 16) & 0xFF) == 0;
      }
      int start = 0;
      if (run) {
        if (!Decide(17)) continue;
        const int p = static_cast<int>(Raw(2));
        if (p >= rows) return false;
        codeSignificance(x, y0 + p);
        start = p + 1;
      }
      for (int r = start; r < rows; ++r) {
        const uint32_t s = coef[(y0 + r) * b.w + x];
        if (s & kCoded) continue;
        if (Decide(zc[(s >> 16) & 0xFF])) codeSignificance(x, y0 + r);
      }
    }
  }
  for (int i = 0; i < b.w * b.h; ++i) coef[i] &= ~kCoded;
  return true;
}

// One level of the inverse 9/7 lifting on n samples at stride s.
void Inverse1D(int32_t* x, int n, int s) {
  if (n < 2) return;
  auto at = [&](int i) -> int32_t& {
    while (i < 0 || i >= n) {
      if (i < 0) i = -i;
      if (i >= n) i = 2 * (n - 1) - i;
    }
    return x[i * s];
  };
  for (int i = 0; i < n; ++i) at(i) = Mul16(at(i), (i & 1) ? fmt::kQlaHighScale : fmt::kQlaLowScale);
  auto step = [&](int first, int32_t c) {
    for (int i = first; i < n; i += 2) at(i) = Sub(at(i), Mul16(int64_t{at(i - 1)} + at(i + 1), c));
  };
  step(0, fmt::kQlaLift[0]);
  step(1, fmt::kQlaLift[1]);
  step(0, fmt::kQlaLift[2]);
  step(1, fmt::kQlaLift[3]);
}

}  // namespace

// The decode stream: header, geometry, tiles and planes, the data-chunk
// decoder's collected input.
struct QLADecodeStream {
  MemoryInterface* memory;
  // Header.
  bool headerSeen;
  int width, height, tileExpX, tileExpY;
  bool overlap;
  int mode, quantMode, components, transform, levels, headerParameter;
  int vs[3], hs[3], hmax, vmax;
  int32_t quantisers[13];
  int32_t weights[3][13];
  // Parts.
  int partsReceived;
  bool partsSeen;
  // Data.
  int version;          // 0 until the first data chunk
  bool geometryReady, tileInfoReady, finished;
  int tilesAcross, tilesDown, tileCount;
  TileRecord* tiles[3];  // per component, tileCount records
  int8_t* planes[3];
  int planeWidth[3], planeHeight[3];
  // Size of the last finished output: the image and the planes at the
  // resolution it was finished at (the planes hold it with that stride).
  int outWidth, outHeight, outPlaneWidth[3], outPlaneHeight[3];
  TileIndex* index;      // version 2
  uint8_t resolutionTable[10];  // (band << 4 | plane) pairs, ended by a zero pair
  uint8_t* collected;    // version 1 coded bytes
  uint32_t collectedSize, collectedCapacity;
  int maxPlanes;
  int32_t* work[2];
  ImageInputStream* stream;  // the stream of the last headers read
};

namespace {

void* Alloc(QLADecodeStream* d, uint64_t size) {
  if (size == 0) size = 1;
  if (size > 0x7FFFFFFF) return nullptr;
  return d->memory->allocate(static_cast<uint32_t>(size));
}

int ParseHeader(QLADecodeStream* d, const uint8_t* b) {
  const int w = static_cast<int>(ReadBE16(b)), h = static_cast<int>(ReadBE16(b + 2));
  if (w < 8 || w > 4095 || h < 8 || h > 4095) return kImageTruncated;
  const int tx = b[4] >> 4, ty = b[4] & 15;
  auto badExp = [](int e) { return e != 0 && (e < 6 || e > 10); };
  if (badExp(tx) || badExp(ty)) return kImageTruncated;
  const int n = b[6] >> 6, levels = b[6] & 7;
  if (n < 1) return kImageTruncated;
  if (levels > 4) return kImageTruncated;
  const int mode = (b[5] >> 5) & 3;
  if (mode >= 3 || (b[5] & 0x1E)) return kImageUnsupported;
  for (int c = 0; c < n; ++c)
    if ((b[8 + c] != 1 && b[8 + c] != 2) || (b[11 + c] != 1 && b[11 + c] != 2)) return kImageTruncated;
  d->width = w;
  d->height = h;
  d->tileExpX = tx;
  d->tileExpY = ty;
  d->overlap = (b[5] & 0x80) != 0;
  d->mode = mode;
  if (d->quantMode != 2) d->quantMode = b[5] & 1;
  d->components = n;
  d->transform = (b[6] >> 3) & 7;
  d->levels = levels;
  d->headerParameter = b[7];
  d->hmax = d->vmax = 1;
  for (int c = 0; c < n; ++c) {
    d->vs[c] = b[8 + c];
    d->hs[c] = b[11 + c];
    d->hmax = d->hs[c] > d->hmax ? d->hs[c] : d->hmax;
    d->vmax = d->vs[c] > d->vmax ? d->vs[c] : d->vmax;
  }
  d->headerSeen = true;
  return kImageOk;
}

int ChunkZero(QLADecodeStream* d, ImageInputStream* s, uint32_t length) {
  uint8_t b[2];
  if (length < 2 || !ReadExact(s, b, 2)) return kImageNoStream;
  if ((b[0] >> 4) != d->partsReceived) return kImagePartOrder;
  d->partsReceived += b[0] & 15;
  d->partsSeen = true;
  return SkipChunkPayload(s, length - 2);
}

bool CheckSignature(ImageInputStream* s) {
  uint8_t sig[8];
  return ReadExact(s, sig, 8) && std::memcmp(sig, fmt::kSignatureQLA, 8) == 0;
}

// Tile grid, planes and coefficient buffers, once the header is known.
int SetUpGeometry(QLADecodeStream* d) {
  const int tw = d->tileExpX ? 1 << d->tileExpX : d->width;
  const int th = d->tileExpY ? 1 << d->tileExpY : d->height;
  d->tilesAcross = (d->width + tw - 1) / tw;
  d->tilesDown = (d->height + th - 1) / th;
  d->tileCount = d->tilesAcross * d->tilesDown;
  const int L = d->levels;
  for (int c = 0; c < d->components; ++c) {
    const int cw = (d->width * d->hs[c] + d->hmax - 1) / d->hmax;
    const int ch = (d->height * d->vs[c] + d->vmax - 1) / d->vmax;
    d->planeWidth[c] = cw;
    d->planeHeight[c] = ch;
    d->planes[c] = static_cast<int8_t*>(Alloc(d, uint64_t(cw) * ch));
    d->tiles[c] = static_cast<TileRecord*>(Alloc(d, sizeof(TileRecord) * uint64_t(d->tileCount)));
    if (!d->planes[c] || !d->tiles[c]) return kImageStreamNoMemory;
    std::memset(d->planes[c], 0, size_t(cw) * ch);
    std::memset(d->tiles[c], 0, sizeof(TileRecord) * size_t(d->tileCount));
    const int ctw = tw / (d->hmax / d->hs[c]), cth = th / (d->vmax / d->vs[c]);
    for (int t = 0; t < d->tileCount; ++t) {
      TileRecord& r = d->tiles[c][t];
      const int col = t % d->tilesAcross, row = t / d->tilesAcross;
      r.ox = col * ctw;
      r.oy = row * cth;
      const int leftX = cw - r.ox, leftY = ch - r.oy;
      r.u = col == d->tilesAcross - 1 ? leftX : (ctw + d->overlap < leftX ? ctw + d->overlap : leftX);
      r.w = row == d->tilesDown - 1 ? leftY : (cth + d->overlap < leftY ? cth + d->overlap : leftY);
      if (r.u < 1 || r.w < 1) return kImageTruncated;
      // Subband layout: per level from the finest, then the low-pass band.
      BandRect perLevel[3 * 4];
      int u = r.u, w = r.w;
      for (int l = 0; l < L; ++l) {
        const int A = (u + 1) / 2, B = (w + 1) / 2;
        perLevel[3 * l] = {A, 0, u - A, B, 0};
        perLevel[3 * l + 1] = {0, B, A, w - B, 0};
        perLevel[3 * l + 2] = {A, B, u - A, w - B, 0};
        u = A;
        w = B;
      }
      r.bands[0] = {0, 0, u, w, 0};
      int k = 1;
      for (int l = L - 1; l >= 0; --l)
        for (int j = 0; j < 3; ++j) r.bands[k++] = perLevel[3 * l + j];
      uint32_t offset = 0;
      for (int b = 0; b < 3 * L + 1; ++b) {
        r.bands[b].offset = offset;
        offset += static_cast<uint32_t>(r.bands[b].w * r.bands[b].h);
      }
      r.coefficients = static_cast<uint32_t*>(Alloc(d, uint64_t(r.u) * r.w * 4));
      if (!r.coefficients) return kImageStreamNoMemory;
      std::memset(r.coefficients, 0, size_t(r.u) * r.w * 4);
    }
  }
  if (d->version == 2) {
    d->index = static_cast<TileIndex*>(Alloc(d, sizeof(TileIndex) * uint64_t(d->tileCount)));
    if (!d->index) return kImageStreamNoMemory;
    std::memset(d->index, 0, sizeof(TileIndex) * size_t(d->tileCount));
  }
  d->geometryReady = true;
  return kImageOk;
}

bool DecodeTileInfo(QLADecodeStream* d, UnitDecoder& dec) {
  const int bands = 3 * d->levels + 1;
  d->maxPlanes = 0;
  for (int t = 0; t < d->tileCount; ++t)
    for (int c = 0; c < d->components; ++c) {
      TileRecord& r = d->tiles[c][t];
      r.planes = static_cast<uint8_t>(dec.Raw(4));
      if (r.planes > d->maxPlanes) d->maxPlanes = r.planes;
      for (int b = 0; b < bands; ++b) r.bandPlanes[b] = static_cast<uint8_t>(dec.Raw(4));
    }
  for (int t = 0; t < d->tileCount; ++t) {
    const uint8_t q = static_cast<uint8_t>(dec.Raw(8));
    for (int c = 0; c < d->components; ++c) d->tiles[c][t].q = q;
  }
  d->tileInfoReady = !dec.exhausted();
  return d->tileInfoReady;
}

bool RunUnit(UnitDecoder& dec, TileRecord& r, int b, int n) {
  const BandRect& band = r.bands[b];
  return dec.Unit(r.coefficients + band.offset, band, b, n, n == r.bandPlanes[b]);
}

// Version 1: every plane over all tiles and components.
int DecodeVersion1(QLADecodeStream* d) {
  if (d->mode != 0) return kImageNoStream;
  UnitDecoder dec(d->collected, d->collectedSize);
  if (dec.exhausted() || !DecodeTileInfo(d, dec)) return kImageOk;  // nothing decodable yet
  const int bands = 3 * d->levels + 1;
  for (int n = d->maxPlanes; n >= 1; --n)
    for (int t = 0; t < d->tileCount; ++t)
      for (int c = 0; c < d->components; ++c) {
        TileRecord& r = d->tiles[c][t];
        if (r.planes < n) continue;
        for (int b = 0; b < bands; ++b) {
          if (r.bandPlanes[b] < n) continue;
          if (!RunUnit(dec, r, b, n)) return kImageTruncated;
          if (dec.exhausted()) return kImageOk;  // the data so far: a pause
        }
      }
  return kImageOk;
}

// Version 2 orders a tile's units as slots (band, plane) over every band and
// every plane from the largest plane count down to 1: mode 1 plane by plane,
// mode 2 band by band. A slot runs the unit of each component whose band has
// that plane. Slot of band b, plane n:
int SlotOf(const QLADecodeStream* d, int bands, int b, int n) {
  const int N = d->maxPlanes;
  return d->mode == 1 ? (N - n) * bands + b : b * N + (N - n);
}

// Where a resolution-table pair pauses a tile: before the slot it names, or
// after the band's last slot for plane fmt::kQlaEndOfBand.
int PairPosition(const QLADecodeStream* d, int bands, uint8_t pair) {
  const int N = d->maxPlanes, end = bands * N;
  const int b = pair >> 4, p = pair & 15;
  if (N == 0 || b >= bands) return end;
  if (p == fmt::kQlaEndOfBand) return SlotOf(d, bands, b, 1) + 1;
  return SlotOf(d, bands, b, p < 1 ? 1 : p > N ? N : p);
}

int ResolutionPairs(const QLADecodeStream* d) {
  int n = 0;
  while (n < static_cast<int>(sizeof d->resolutionTable) && d->resolutionTable[n] != 0) ++n;
  return n;
}

// Version 2: each tile from its recorded segments, up to the tile's next
// pause of the resolution table. A tile is decoded from the start of its data
// on every call (the same decisions, so the same coefficients as carrying on
// would give). 0 when every tile is complete, 1 when one paused.
int DecodeVersion2(QLADecodeStream* d, ImageInputStream* s) {
  if (d->mode == 0) return kImageNoStream;
  if (!d->tileInfoReady) return kImageTruncated;
  const int bands = 3 * d->levels + 1;
  const int N = d->maxPlanes, end = bands * N;
  const int pairs = ResolutionPairs(d);
  bool paused = false;
  for (int t = 0; t < d->tileCount; ++t) {
    TileIndex& ti = d->index[t];
    if (ti.count == 0) ti.position = end;  // no coded data: nothing to decode
    if (ti.position >= end) continue;
    int target = end;
    while (ti.cursor < pairs) {
      const int at = PairPosition(d, bands, d->resolutionTable[ti.cursor++]);
      if (at > ti.position) {
        target = at;
        break;
      }
    }
    uint64_t total = 0;
    for (int k = 0; k < ti.count; ++k) total += static_cast<uint32_t>(ti.lengths[k]);
    auto* bytes = static_cast<uint8_t*>(Alloc(d, total));
    if (!bytes) return kImageStreamNoMemory;
    uint32_t at = 0;
    bool ok = true;
    for (int k = 0; k < ti.count && ok; ++k) {
      ImageInputStream* from = ti.streams[k] ? ti.streams[k] : s;
      from->seek(ti.positions[k]);
      ok = ReadExact(from, bytes + at, ti.lengths[k]);
      at += static_cast<uint32_t>(ti.lengths[k]);
    }
    int result = ok ? kImageOk : kImageTruncated;
    if (ok) {
      for (int c = 0; c < d->components; ++c) {
        TileRecord& r = d->tiles[c][t];
        std::memset(r.coefficients, 0, size_t(r.u) * r.w * 4);
      }
      UnitDecoder dec(bytes, at);
      for (int slot = 0; slot < target && result == kImageOk; ++slot) {
        const int b = d->mode == 1 ? slot % bands : slot / N;
        const int n = d->mode == 1 ? N - slot / bands : N - slot % N;
        for (int c = 0; c < d->components && result == kImageOk; ++c) {
          TileRecord& r = d->tiles[c][t];
          if (r.bandPlanes[b] < n) continue;
          if (!RunUnit(dec, r, b, n) || dec.exhausted()) result = kImageTruncated;
        }
      }
    }
    d->memory->free(bytes);
    if (result != kImageOk) return result;
    ti.position = target;
    if (target < end) paused = true;
  }
  return paused ? 1 : kImageOk;
}

int DecodeMore(QLADecodeStream* d, ImageInputStream* s, uint32_t length) {
  if (d->finished) return kImageNoStream;
  if (!d->geometryReady) {
    const int r = SetUpGeometry(d);
    if (r != kImageOk) return r;
  }
  if (d->version == 1) {
    // Collect the coded bytes; they are decoded when the decode finishes.
    const uint64_t need = uint64_t(d->collectedSize) + length;
    if (need > 0x7FFFFFFF) return kImageStreamNoMemory;
    if (need > d->collectedCapacity) {
      uint32_t cap = d->collectedCapacity ? d->collectedCapacity : 4096;
      while (cap < need) cap *= 2;
      auto* grown = static_cast<uint8_t*>(
          d->memory->reallocate(d->collected, d->collectedCapacity, cap));
      if (!grown) return kImageStreamNoMemory;
      d->collected = grown;
      d->collectedCapacity = cap;
    }
    if (!ReadExact(s, d->collected + d->collectedSize, static_cast<int>(length))) {
      // Keep what arrived: the decode uses the bytes so far.
      return kImageOk;
    }
    d->collectedSize += length;
    return kImageOk;
  }
  // Version 2: segments.
  uint32_t left = length;
  bool sawTile = false;
  while (left > 0) {
    uint8_t h[6];
    if (left < 6 || !ReadExact(s, h, 6) || h[0] != 0xFF) return kImageTruncated;
    left -= 6;
    const uint32_t value = ReadBE32(h + 2);
    switch (h[1]) {
      case 0: {
        if (value > left) return kImageTruncated;
        auto* bytes = static_cast<uint8_t*>(Alloc(d, value));
        if (!bytes) return kImageStreamNoMemory;
        const bool ok = ReadExact(s, bytes, static_cast<int>(value));
        bool info = false;
        if (ok) {
          UnitDecoder dec(bytes, value);
          info = !dec.exhausted() && DecodeTileInfo(d, dec);
        }
        d->memory->free(bytes);
        if (!info) return kImageTruncated;
        left -= value;
        break;
      }
      case 1: {
        if (value > fmt::kQlaResolutionPairs || value > left) return kImageTruncated;
        std::memset(d->resolutionTable, 0, sizeof d->resolutionTable);
        if (!ReadExact(s, d->resolutionTable, static_cast<int>(value))) return kImageTruncated;
        left -= value;
        break;
      }
      case 2: {
        // A tile segment: its index, then value - 2 coded bytes.
        if (value < 2 || value > left) return kImageTruncated;
        uint8_t ib[2];
        if (!ReadExact(s, ib, 2)) return kImageTruncated;
        const int tile = static_cast<int>(ReadBE16(ib));
        if (tile >= d->tileCount) return kImageTruncated;
        TileIndex& ti = d->index[tile];
        if (ti.count >= fmt::kQlaMaxTileSegments) return kImageTruncated;
        ti.streams[ti.count] = s;
        ti.positions[ti.count] = s->tell();
        ti.lengths[ti.count] = static_cast<int>(value - 2);
        ++ti.count;
        if (SkipChunkPayload(s, value - 2) != kImageOk) return kImageTruncated;
        left -= value;
        sawTile = true;
        break;
      }
      default:
        return kImageTruncated;
    }
  }
  return sawTile ? kImageOk : kImageTruncated;
}

// Scales and inverse-transforms every tile component into the planes.
// Resolution r leaves out the r - 1 finest levels: every size is halved
// (rounding up) once per level left out.
int Reduced(int size, int dropped) {
  for (int k = 0; k < dropped; ++k) size = (size + 1) / 2;
  return size;
}

int Finish(QLADecodeStream* d, ImageInputStream* s, int resolution) {
  if (resolution < 1 || resolution > d->levels + 1) return kImageNoStream;
  if (!d->geometryReady) return kImageTruncated;
  int status = kImageOk;
  if (!d->finished) {
    const int r = d->version == 1 ? DecodeVersion1(d) : DecodeVersion2(d, s);
    if (r > 1) return r;
    if (r == kImageOk) d->finished = true;
    else status = r;  // paused at a resolution-table point: more on the next call
  }
  const int L = d->levels, dropped = resolution - 1;
  d->outWidth = Reduced(d->width, dropped);
  d->outHeight = Reduced(d->height, dropped);
  for (int c = 0; c < d->components; ++c) {
    d->outPlaneWidth[c] = Reduced(d->planeWidth[c], dropped);
    d->outPlaneHeight[c] = Reduced(d->planeHeight[c], dropped);
  }
  for (int c = 0; c < d->components; ++c) {
    const int32_t* W = d->weights[d->quantMode];
    for (int t = 0; t < d->tileCount; ++t) {
      TileRecord& r = d->tiles[c][t];
      const int stride = r.u + 4;
      const uint64_t cells = uint64_t(stride) * (r.w + 4);
      for (int k = 0; k < 2; ++k) {
        d->memory->free(d->work[k]);
        d->work[k] = static_cast<int32_t*>(Alloc(d, cells * 4));
        if (!d->work[k]) return kImageStreamNoMemory;
        std::memset(d->work[k], 0, size_t(cells) * 4);
      }
      int64_t steps[kMaxBands];
      for (int b = 0; b < 3 * L + 1; ++b) {
        int64_t step = (int64_t{r.q} << 32) / W[b];
        if (step <= 65536) step = 65536;
        steps[b] = step;
      }
      auto value = [&](int b, int x, int y) -> int32_t {
        const uint32_t word = r.coefficients[r.bands[b].offset + uint32_t(y * r.bands[b].w + x)];
        const uint32_t m = word & kMagnitude;
        if (!m) return 0;
        int64_t v = steps[b] * m;
        if (v > INT32_MAX / 4) v = INT32_MAX / 4;  // keeps the lifting sums in range
        return static_cast<int32_t>(word & kNegative ? -v : v);
      };
      int32_t* low = d->work[0];
      int32_t* out = d->work[1];
      // The low-pass band.
      for (int y = 0; y < r.bands[0].h; ++y)
        for (int x = 0; x < r.bands[0].w; ++x) low[y * stride + x] = value(0, x, y);
      // Levels from the coarsest: sizes of the area each level rebuilds.
      int sizesU[5], sizesW[5];
      sizesU[0] = r.u;
      sizesW[0] = r.w;
      for (int l = 1; l <= L; ++l) {
        sizesU[l] = (sizesU[l - 1] + 1) / 2;
        sizesW[l] = (sizesW[l - 1] + 1) / 2;
      }
      for (int l = L - 1; l >= dropped; --l) {
        const int u = sizesU[l], w = sizesW[l];
        const int A = sizesU[l + 1], B = sizesW[l + 1];
        const int base = 1 + 3 * (L - 1 - l);  // HL of this level
        for (int y = 0; y < B; ++y)
          for (int x = 0; x < A; ++x) out[(2 * y) * stride + 2 * x] = low[y * stride + x];
        for (int y = 0; y < r.bands[base].h; ++y)
          for (int x = 0; x < r.bands[base].w; ++x) out[(2 * y) * stride + 2 * x + 1] = value(base, x, y);
        for (int y = 0; y < r.bands[base + 1].h; ++y)
          for (int x = 0; x < r.bands[base + 1].w; ++x) out[(2 * y + 1) * stride + 2 * x] = value(base + 1, x, y);
        for (int y = 0; y < r.bands[base + 2].h; ++y)
          for (int x = 0; x < r.bands[base + 2].w; ++x)
            out[(2 * y + 1) * stride + 2 * x + 1] = value(base + 2, x, y);
        for (int x = 0; x < u; ++x) Inverse1D(out + x, w, stride);
        for (int y = 0; y < w; ++y) Inverse1D(out + y * stride, u, 1);
        int32_t* tmp = low;
        low = out;
        out = tmp;
      }
      // The tile's part of the plane at this resolution. Tile origins are
      // multiples of 32 samples or 0, so they halve exactly.
      int8_t* plane = d->planes[c];
      const int pw = d->outPlaneWidth[c], ph = d->outPlaneHeight[c];
      const int ox = r.ox >> dropped, oy = r.oy >> dropped;
      const int tu = sizesU[dropped] < pw - ox ? sizesU[dropped] : pw - ox;
      const int tw = sizesW[dropped] < ph - oy ? sizesW[dropped] : ph - oy;
      for (int y = 0; y < tw; ++y)
        for (int x = 0; x < tu; ++x) {
          const int32_t v = low[y * stride + x] >> 16;
          plane[(oy + y) * pw + ox + x] = static_cast<int8_t>(v < -128 ? -128 : v > 127 ? 127 : v);
        }
    }
  }
  return status;
}

int DataChunk(QLADecodeStream* d, ImageInputStream* s, int type, uint32_t length) {
  if (d->version == 0) {
    if (type != fmt::kQlaDataV1 && type != fmt::kQlaDataV2) return kImageNoStream;
    d->version = type == fmt::kQlaDataV1 ? 1 : 2;
  }
  return DecodeMore(d, s, length);
}

}  // namespace

QLADecodeStream* QLACreateDecodeStream(MemoryInterface* memory) {
  if (!memory) return nullptr;
  auto* d = static_cast<QLADecodeStream*>(memory->allocate(sizeof(QLADecodeStream)));
  if (!d) return nullptr;
  std::memset(d, 0, sizeof *d);
  d->memory = memory;
  for (int k = 0; k < 13; ++k) {
    d->weights[0][k] = fmt::kQlaWeights[0][k];
    d->weights[1][k] = fmt::kQlaWeights[1][k];
    d->weights[2][k] = 0x10000;
    d->quantisers[k] = 0x10000;
  }
  return d;
}

void QLADestroyDecodeStream(QLADecodeStream* d) {
  if (!d) return;
  MemoryInterface* m = d->memory;
  for (int c = 0; c < 3; ++c) {
    if (d->tiles[c])
      for (int t = 0; t < d->tileCount; ++t) m->free(d->tiles[c][t].coefficients);
    m->free(d->tiles[c]);
    m->free(d->planes[c]);
  }
  m->free(d->index);
  m->free(d->collected);
  m->free(d->work[0]);
  m->free(d->work[1]);
  m->free(d);
}

int QLAReadImageHeader(QLADecodeStream* d, ImageInputStream* s) {
  if (!d) return kImageNoStream;
  if (!CheckSignature(s)) return kImageNoStream;
  int lastPart = kImageNoStream;
  while (s->size() - s->tell() > 3) {
    ImageChunkHeader h;
    if (!ReadChunkHeader(s, &h)) return kImageNoStream;
    if (h.type == fmt::kQlaParts) {
      lastPart = ChunkZero(d, s, h.length);
      if (lastPart != kImageOk) return lastPart;
    } else if (h.type == fmt::kQlaHeader) {
      uint8_t b[fmt::kQlaHeaderSize];
      if (!ReadExact(s, b, sizeof b)) return kImageTruncated;
      return ParseHeader(d, b);
    } else if (h.type == fmt::kQlaDataV1) {
      break;
    } else if (SkipChunkPayload(s, h.length) != kImageOk) {
      return kImageTruncated;
    }
  }
  return d->headerSeen ? lastPart : kImageTruncated;
}

int QLAReadHeaders(QLADecodeStream* d, ImageInputStream* s) {
  if (!d) return kImageNoStream;
  d->stream = s;  // version 2 tiles are read from it when the decode finishes
  if (!CheckSignature(s)) return kImageNoStream;
  bool sawData = false;
  int last = kImageOk;
  while (s->size() - s->tell() > 3) {
    ImageChunkHeader h;
    if (!ReadChunkHeader(s, &h)) return kImageNoStream;
    int r = kImageOk;
    switch (h.type) {
      case fmt::kQlaParts:
        r = ChunkZero(d, s, h.length);
        if (r != kImageOk) return r;
        break;
      case fmt::kQlaHeader: {
        if (d->headerSeen) return kImageTruncated;
        uint8_t b[fmt::kQlaHeaderSize];
        if (h.length < sizeof b || !ReadExact(s, b, sizeof b)) return kImageTruncated;
        r = ParseHeader(d, b);
        if (r != kImageOk) return r;
        if (SkipChunkPayload(s, h.length - sizeof b) != kImageOk) return kImageTruncated;
        break;
      }
      case fmt::kQlaQuantisers: {
        uint8_t b[52];
        if (h.length != 52 || !ReadExact(s, b, 52)) return kImageTruncated;
        for (int k = 0; k < 13; ++k) {
          const uint32_t v = ReadBE32(b + 4 * k);
          if (v < fmt::kQlaQuantiserMin || v > fmt::kQlaQuantiserMax) return kImageTruncated;
          d->quantisers[k] = static_cast<int32_t>(v);
          d->weights[2][k] = static_cast<int32_t>(v);
        }
        d->quantMode = 2;
        break;
      }
      case fmt::kQlaDataV1:
      case fmt::kQlaDataV2: {
        if (!d->partsSeen || !d->headerSeen) return kImageTruncated;
        if (int64_t{s->tell()} + h.length > s->size()) return kImageTruncated;
        const int at = s->tell();
        r = DataChunk(d, s, h.type, h.length);
        if (r > 1) return r;
        s->seek(at);
        if (SkipChunkPayload(s, h.length) != kImageOk) return kImageTruncated;
        last = r;
        sawData = true;
        break;
      }
      default:
        if (SkipChunkPayload(s, h.length) != kImageOk) return kImageTruncated;
    }
  }
  return sawData ? last : kImageTruncated;
}

int QLADecodeDataChunk(QLADecodeStream* d, ImageInputStream* s, int type) {
  if (!d) return kImageNoStream;
  if (!d->headerSeen) return kImageTruncated;
  d->stream = s;
  const int left = s->size() - s->tell();
  return DataChunk(d, s, type, static_cast<uint32_t>(left < 0 ? 0 : left));
}

int QLADecodeV1Data(QLADecodeStream* d, ImageInputStream* s) {
  return QLADecodeDataChunk(d, s, fmt::kQlaDataV1);
}

int QLAGetLevelCount(QLADecodeStream* d) { return d ? d->levels : -1; }
int QLAGetHeaderParameter(QLADecodeStream* d) { return d ? d->headerParameter : -1; }

int QLAGetImageSize(MemoryInterface* memory, ImageInputStream* stream, int* width, int* height) {
  QLADecodeStream* d = QLACreateDecodeStream(memory);
  if (!d) return kImageStreamNoMemory;
  const int r = QLAReadImageHeader(d, stream);
  *width = d->headerSeen ? d->width : -1;
  *height = d->headerSeen ? d->height : -1;
  QLADestroyDecodeStream(d);
  return r;
}

// Decoders write the image in full-size layout through the writer.
static int FinishFor(QLADecodeStream* d, ImageInputStream* s, int resolution) {
  if (!d->headerSeen || d->version == 0) return kImageTruncated;
  return Finish(d, s, resolution);
}

int QLADecodeToRGB(QLADecodeStream* d, Writer* writer, const QlaRegion* region, int resolution) {
  if (!d) return kImageNoStream;
  const int finished = FinishFor(d, d->stream, resolution);
  if (finished > 1) return finished;
  const int n = d->components;
  if (n == 2) return kImageStreamNoMemory;
  // The output size of the chosen resolution.
  const int W = d->outWidth, H = d->outHeight;
  QlaRegion all{0, 0, W, H};
  const QlaRegion& r = region ? *region : all;
  const int x0 = r.left < 0 ? 0 : r.left, y0 = r.top < 0 ? 0 : r.top;
  const int x1 = r.left + r.width < W ? r.left + r.width : W;
  const int y1 = r.top + r.height < H ? r.top + r.height : H;
  if (x1 <= x0 || y1 <= y0) return finished;
  auto* row = static_cast<uint8_t*>(d->memory->allocate(static_cast<uint32_t>((x1 - x0) * 3)));
  if (!row) return kImageStreamNoMemory;
  // Colour tables (16.16) for c = -128..127.
  int32_t crR[256], cbB[256], crG[256], cbG[256];
  for (int c = -128; c < 128; ++c) {
    crR[c + 128] = (91881 * c + 32768) >> 16;
    cbB[c + 128] = (116130 * c + 32768) >> 16;
    crG[c + 128] = -46802 * c;
    cbG[c + 128] = 32768 - 22554 * c;
  }
  auto clamp = [](int v) { return static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v); };
  int result = finished;
  for (int y = y0; y < y1 && result <= 1; ++y) {
    const int8_t* rows[3];
    for (int c = 0; c < n; ++c) {
      const int sy = d->vs[c] < d->vmax ? y / d->vmax : y;
      rows[c] = d->planes[c] + (sy < d->outPlaneHeight[c] ? sy : d->outPlaneHeight[c] - 1) * d->outPlaneWidth[c];
    }
    uint8_t* out = row;
    for (int x = x0; x < x1; ++x) {
      int s[3];
      for (int c = 0; c < n; ++c) {
        const int sx = d->hs[c] < d->hmax ? x / 2 : x;
        s[c] = rows[c][sx < d->outPlaneWidth[c] ? sx : d->outPlaneWidth[c] - 1];
      }
      if (n == 1) {
        out[0] = out[1] = out[2] = clamp(s[0] + 128);
      } else if (d->transform == 3) {
        out[0] = clamp(s[0] + crR[s[2] + 128] + 128);
        out[1] = clamp(s[0] + ((cbG[s[1] + 128] + crG[s[2] + 128]) >> 16) + 128);
        out[2] = clamp(s[0] + cbB[s[1] + 128] + 128);
      } else {
        out[0] = clamp(s[0] + 128);
        out[1] = clamp(s[1] + 128);
        out[2] = clamp(s[2] + 128);
      }
      out += 3;
    }
    if (!writer->WriteAt(row, (x1 - x0) * 3, (x0 + y * W) * 3)) result = kImageStreamNoMemory;
  }
  d->memory->free(row);
  return result;
}

int QLATranscodeToJpeg(QLADecodeStream* d, Writer* writer) {
  if (!d) return kImageNoStream;
  const int finished = FinishFor(d, d->stream, 1);
  if (finished > 1) return finished;
  const int n = d->components;
  if (n == 2) return kImageStreamNoMemory;
  int16_t* samples[3] = {};
  JpegPlane planes[3];
  int result = kImageOk;
  for (int c = 0; c < n && result == kImageOk; ++c) {
    const int pw = d->planeWidth[c], ph = d->planeHeight[c];
    samples[c] = static_cast<int16_t*>(Alloc(d, uint64_t(pw) * ph * 2));
    if (!samples[c]) {
      result = kImageStreamNoMemory;
      break;
    }
    for (int i = 0; i < pw * ph; ++i) samples[c][i] = d->planes[c][i];
    planes[c] = {samples[c], pw, ph, pw, d->hs[c], d->vs[c]};
  }
  if (result == kImageOk)
    result = WritePlanesAsJpeg(d->memory, writer, d->width, d->height, n, d->transform, planes);
  for (int c = 0; c < 3; ++c) d->memory->free(samples[c]);
  return result;
}

// ---------------------------------------------------------------------------

ZavqlaImage::ZavqlaImage(MemoryInterface* memory, ImageInputStream* stream)
    : ZavqfaImage(memory, stream) {
  stream_->seek(8);
}

int ZavqlaImage::ReadAvailable(void* buffer, int n) {
  const int left = stream_->size() - stream_->tell();
  return stream_->read(buffer, n < left ? n : left);
}

int ZavqlaImage::GetNextPartIndex() {
  if (partsHandedOut_ < partCount_) return firstPart_ + partsHandedOut_++;
  return -1;
}

int ZavqlaImage::DecodeImageInformation() {
  bool sawParts = false;
  for (;;) {
    const int at = stream_->tell();
    ImageChunkHeader h;
    if (!ReadChunkHeader(stream_, &h)) return sawParts && partCount_ == 0 ? kImageOk : kImageTruncated;
    if (h.type == fmt::kQlaParts) {
      uint8_t b[2];
      if (h.length < 2 || !ReadExact(stream_, b, 2)) return kImageTruncated;
      firstPart_ = b[0] >> 4;
      partCount_ = b[0] & 15;
      sawParts = true;
      if (SkipChunkPayload(stream_, h.length - 2) != kImageOk) return kImageTruncated;
    } else if (h.type == fmt::kQlaHeader) {
      uint8_t b[fmt::kQlaHeaderSize];
      if (!ReadExact(stream_, b, sizeof b)) return kImageTruncated;
      width_ = static_cast<uint16_t>(ReadBE16(b));
      height_ = static_cast<uint16_t>(ReadBE16(b + 2));
      components_ = b[6] >> 6;
      transform_ = (b[6] >> 3) & 7;
      levels_ = b[6] & 7;
      headerParameter_ = b[7];
    } else if (h.type == fmt::kQlaDataV1 || h.type == fmt::kQlaDataV2) {
      if (!sawParts) return kImageUnsupported;
      stream_->seek(at);
      break;
    } else if (h.copy) {
      return kImageUnsupported;
    } else {
      auxPosition_ = at;
      if (SkipChunkPayload(stream_, h.length) != kImageOk)
        return sawParts && partCount_ == 0 ? kImageOk : kImageTruncated;
    }
  }
  int r = 1, w = width_, hh = height_;
  while (r < levels_ + 1 && (w + 1) / 2 >= width_) {
    ++r;
    w = (w + 1) / 2;
    hh = (hh + 1) / 2;
  }
  resolution_ = static_cast<uint8_t>(r);
  currentWidth_ = static_cast<uint16_t>(w);
  currentHeight_ = static_cast<uint16_t>(hh);
  return kImageOk;
}

int ZavqlaImage::GetDataVersion(int* version) {
  *version = 0;
  for (;;) {
    ImageChunkHeader h;
    if (!ReadChunkHeader(stream_, &h)) return kImageOk;
    if (h.type == fmt::kQlaDataV1 || h.type == fmt::kQlaDataV2) {
      *version = h.type == fmt::kQlaDataV1 ? 1 : 2;
      return kImageOk;
    }
    if (stream_->skip(static_cast<int>(h.length)) != static_cast<int>(h.length)) return kImageTruncated;
  }
}

int ZavqlaImage::CountDataChunks(int* count) {
  *count = 0;
  for (;;) {
    ImageChunkHeader h;
    if (!ReadChunkHeader(stream_, &h)) return kImageOk;
    if (h.type == fmt::kQlaDataV1 || h.type == fmt::kQlaDataV2) ++*count;
    if (stream_->skip(static_cast<int>(h.length)) != static_cast<int>(h.length)) return kImageTruncated;
  }
}

int ZavqlaImage::DecodeFrame(Writer* writer) {
  QLADecodeStream* d = QLACreateDecodeStream(memory_);
  if (!d) return kImageNoMemory;
  stream_->seek(0);
  int r = QLAReadHeaders(d, stream_);
  int result;
  if (r == kImageStreamNoMemory) {
    result = kImageNoMemory;
  } else if (r > 1) {
    result = kImageUnsupported;
  } else {
    r = QLADecodeToRGB(d, writer, nullptr, resolution_);
    result = r == kImageStreamNoMemory ? kImageNoMemory : r <= 1 ? kImageOk : kImageUnsupported;
  }
  QLADestroyDecodeStream(d);
  return result;
}

}  // namespace imagecodec
