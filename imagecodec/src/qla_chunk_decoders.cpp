// QLA coded data: the coefficients of every tile, component and band, coded
// bit plane by bit plane with adaptive binary decisions.
//
// Coefficients. A tile component keeps one 32-bit state word per
// coefficient: 16 bits of magnitude, the significance of its eight
// neighbours, the signs of the four direct ones, and flags for significant,
// coded in this plane and negative. The neighbourhood bits are what the
// contexts are made of, so they are updated the moment a coefficient
// becomes significant and never recomputed.
//
// Coding units. A band's magnitudes are sent from its highest plane down,
// one unit per (band, plane). After the band's first plane a unit has three
// passes over stripes of four rows, column by column: significance
// propagation (coefficients not yet significant but with a significant
// neighbour), magnitude refinement (those already significant) and clean-up
// (the rest, with a run mode: a quiet stripe column costs one decision, and
// two raw bits tell where its first significant coefficient is). Magnitudes
// are kept as midpoints, so whatever planes have arrived the coefficients
// are the best estimate of what was sent.
//
// Pausing. A decision that leaves the range decoder short of input is kept;
// the next decision first asks for more bytes, and when none are there the
// unit stops before it, its pass, stripe, column, row and step kept in a
// cursor. The coefficient words hold everything else, so the same decisions
// in the same order follow whether the data came whole or a byte at a time.
//
// Versions. Version 1 is one coded stream (tile information, then every
// plane over all tiles, components and bands), decoded as its chunks
// arrive. Version 2 records per tile the segments that hold its data; a
// tile is decoded when the image is finished, in its own order (plane by
// plane or band by band), up to the next pause its resolution table names,
// and resumes from there on the next call.
//
// Reconstruction. Every magnitude is scaled by its band's step (the tile's
// numerator over the band's weight, in 16.16, at least 1.0) and capped so
// that the lifting sums stay in range; the inverse transform then runs
// from the coarsest level to the finest kept by the resolution, and the
// result is clamped to signed 8-bit samples in one plane per component.
#include <climits>
#include <cstring>
#include <new>

#include "qla_decoder.h"

namespace imagecodec {
namespace {

// State word bits.
constexpr uint32_t kAbove = 1u << 16, kBelow = 1u << 17, kLeft = 1u << 18, kRight = 1u << 19;
constexpr uint32_t kAboveLeft = 1u << 20, kAboveRight = 1u << 21, kBelowLeft = 1u << 22,
                   kBelowRight = 1u << 23;
constexpr uint32_t kSignAbove = 1u << 24, kSignBelow = 1u << 25, kSignLeft = 1u << 26,
                   kSignRight = 1u << 27;
constexpr uint32_t kSignificant = 1u << 28, kCoded = 1u << 29, kNegative = 1u << 30;
constexpr uint32_t kMagnitude = 0xFFFF;
constexpr uint32_t kNeighbours = 0xFF0000;

constexpr int kRunContext = 17;

void* Allocate(MemoryInterface* memory, uint64_t size) {
  if (size == 0) size = 1;
  if (size > 0x7FFFFFFF) return nullptr;
  return memory->allocate(static_cast<uint32_t>(size));
}

int Orientation(int band) {
  if (band == 0 || band % 3 == 2) return 0;
  return band % 3 == 1 ? 1 : 2;
}

int SignContext(uint32_t s, int x, int y, int w, int h) {
  auto part = [&](bool inside, uint32_t sig, uint32_t sign) {
    if (!inside) return 0;
    return (s & sig) && (s & sign) ? -1 : 1;
  };
  const int l = part(x > 0, kLeft, kSignLeft), r = part(x + 1 < w, kRight, kSignRight);
  const int a = part(y > 0, kAbove, kSignAbove), b = part(y + 1 < h, kBelow, kSignBelow);
  int H, V;
  if (r == -1) H = l == 1 ? 0 : -1;
  else if (r == 1) H = l == -1 ? 0 : 1;
  else H = l;
  if (b == -1) V = a == 1 ? 0 : -1;
  else if (b == 1) V = a == -1 ? 0 : 1;
  else V = a == 1 ? 1 : (l == -1 ? -1 : 0);
  if (H == 0) return V == 0 ? 9 : 10;
  if (H == 1) return V == 1 ? 13 : V == 0 ? 12 : 11;
  return V == 1 ? 11 : V == 0 ? 12 : 13;
}

void MakeSignificant(uint32_t* coef, int w, int h, int x, int y, uint32_t magnitude, bool negative) {
  uint32_t& word = coef[y * w + x];
  word = (word & ~kMagnitude) | kSignificant | (magnitude & kMagnitude) | (negative ? kNegative : 0);
  auto mark = [&](int nx, int ny, uint32_t sig, uint32_t sign) {
    if (nx < 0 || ny < 0 || nx >= w || ny >= h) return;
    coef[ny * w + nx] |= sig | (negative ? sign : 0);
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

int Reduced(int size, int dropped) {
  for (int k = 0; k < dropped; ++k) size = (size + 1) / 2;
  return size;
}

}  // namespace

// ---------------------------------------------------------------------------
// Decisions

void QlaDecisions::Feed(const uint8_t* bytes, uint32_t count) {
  if (count == 0) return;
  if (!started_) {
    started_ = true;
    starved_ = RangeDecoderStart(bytes, count, fmt::kRangeStartFlag, &rc_) != 0;
  } else {
    starved_ = RangeDecoderStart(bytes, count, 0, &rc_) != 0;
  }
}

bool QlaDecisions::Ready() {
  while (starved_) {
    const uint8_t* bytes = nullptr;
    uint32_t count = 0;
    if (!source_ || !source_->Supply(&bytes, &count) || count == 0) return false;
    Feed(bytes, count);
  }
  return true;
}

bool QlaDecisions::Decide(int context, uint32_t* bit) {
  if (!Ready()) return false;
  uint16_t* p = contexts_[context];
  const uint32_t r = RangeDecodeBit(p, &rc_);
  starved_ = (r & fmt::kRangeNeedInput) != 0;
  *bit = r & 1;
  ++p[*bit];
  if (p[0] + p[1] > 255) {
    p[0] = static_cast<uint16_t>((p[0] + 1) >> 1);
    p[1] = static_cast<uint16_t>((p[1] + 1) >> 1);
  }
  return true;
}

bool QlaDecisions::Raw(uint32_t* bit) {
  static const uint16_t kEven[2] = {1, 1};
  if (!Ready()) return false;
  const uint32_t r = RangeDecodeBit(kEven, &rc_);
  starved_ = (r & fmt::kRangeNeedInput) != 0;
  *bit = r & 1;
  return true;
}

void QlaDecisions::ResetContexts() {
  for (auto& p : contexts_) p[0] = p[1] = 1;
  contexts_[0][0] = 29;
  contexts_[0][1] = 5;
}

void QlaDecisions::MoveInput(const uint8_t* from, const uint8_t* to) {
  if (rc_.input) rc_.input = to + (rc_.input - from);
}

// ---------------------------------------------------------------------------
// The base

QLADataChunkDecoder::QLADataChunkDecoder(QLADecodeStream* owner) : owner_(owner) {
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
      significanceContexts_[kind][bits] = static_cast<uint8_t>(c);
    }
    const int hv = left + right + above + below;
    int c;
    if (d >= 3) c = 8;
    else if (d == 2) c = hv >= 1 ? 7 : 6;
    else if (d == 1) c = hv >= 2 ? 5 : hv == 1 ? 4 : 3;
    else c = hv >= 2 ? 2 : hv == 1 ? 1 : 0;
    significanceContexts_[2][bits] = static_cast<uint8_t>(c);
  }
}

int QLADataChunkDecoder::SetUpGeometry() {
  const int r = owner_->SetUpTiles(true);
  if (r != kImageOk) return r;
  if (owner_->components_ == 3 && owner_->transform_ == 3) owner_->MakeColourTables();
  started_ = true;
  return kImageOk;
}

int QLADataChunkDecoder::ReadTileInfo(QlaDecisions& dec, QlaInfoCursor& cur) {
  QLADecodeStream& d = *owner_;
  const int bands = d.BandCount(), perTile = d.components_ * (1 + bands);
  const int planeFields = d.tileCount_ * perTile, total = planeFields + d.tileCount_;
  for (; cur.field < total; ++cur.field) {
    const int width = cur.field < planeFields ? 4 : 8;
    for (; cur.bit < width; ++cur.bit) {
      uint32_t bit;
      if (!dec.Raw(&bit)) return kUnitNeedsInput;
      cur.value = (cur.value << 1) | bit;
    }
    const uint8_t v = static_cast<uint8_t>(cur.value);
    if (cur.field < planeFields) {
      const int t = cur.field / perTile, rest = cur.field % perTile;
      QlaTileRecord& r = d.tiles_[rest / (1 + bands)][t];
      const int k = rest % (1 + bands);
      if (k == 0) r.planes = v;
      else r.bandPlanes[k - 1] = v;
    } else {
      const int t = cur.field - planeFields;
      for (int c = 0; c < d.components_; ++c) d.tiles_[c][t].q = v;
    }
    cur.bit = 0;
    cur.value = 0;
  }
  maxPlanes_ = 0;
  for (int t = 0; t < d.tileCount_; ++t)
    for (int c = 0; c < d.components_; ++c)
      if (d.tiles_[c][t].planes > maxPlanes_) maxPlanes_ = d.tiles_[c][t].planes;
  return kUnitDone;
}

int QLADataChunkDecoder::RunUnit(QlaDecisions& dec, QlaUnitCursor& cur, QlaTileRecord& record,
                                 int band, int n) {
  const QlaBand& b = record.bands[band];
  uint32_t* coef = record.coefficients + b.offset;
  const int W = b.w, H = b.h;
  const uint8_t* zc = significanceContexts_[Orientation(band)];
  const uint32_t u = 1u << n, w = n >= 2 ? 1u << (n - 2) : 0;
  const uint32_t A = (1u << (n - 1)) + w;
  if (!cur.begun) {
    dec.ResetContexts();
    cur = QlaUnitCursor();
    cur.begun = true;
    // The band's first coded plane runs the clean-up pass only.
    cur.pass = n == record.bandPlanes[band] ? 2 : 0;
  }
  uint32_t bit;
  if (cur.pass == 0) {
    // Significance propagation.
    for (; cur.y0 < H; cur.y0 += 4, cur.x = 0) {
      const int rows = H - cur.y0 < 4 ? H - cur.y0 : 4;
      for (; cur.x < W; ++cur.x, cur.r = 0) {
        for (; cur.r < rows; ++cur.r) {
          const int x = cur.x, y = cur.y0 + cur.r;
          uint32_t& s = coef[y * W + x];
          if (cur.sub == 0) {
            if (s & kSignificant) continue;
            const int context = zc[(s >> 16) & 0xFF];
            if (context == 0) continue;
            if (!dec.Decide(context, &bit)) return kUnitNeedsInput;
            if (!bit) {
              s |= kCoded;
              continue;
            }
            cur.sub = 1;
          }
          if (!dec.Decide(SignContext(s, x, y, W, H), &bit)) return kUnitNeedsInput;
          MakeSignificant(coef, W, H, x, y, A, bit != 0);
          s |= kCoded;
          cur.sub = 0;
        }
      }
    }
    cur.pass = 1;
    cur.y0 = cur.x = cur.r = 0;
  }
  if (cur.pass == 1) {
    // Magnitude refinement.
    for (; cur.y0 < H; cur.y0 += 4, cur.x = 0) {
      const int rows = H - cur.y0 < 4 ? H - cur.y0 : 4;
      for (; cur.x < W; ++cur.x, cur.r = 0) {
        for (; cur.r < rows; ++cur.r) {
          uint32_t& s = coef[(cur.y0 + cur.r) * W + cur.x];
          const uint32_t m = s & kMagnitude;
          if (!(s & kSignificant) || m < u) continue;
          const int context = m >= 2 * u ? 16 : (s & kNeighbours) == 0 ? 14 : 15;
          if (!dec.Decide(context, &bit)) return kUnitNeedsInput;
          const uint32_t next = bit ? m + w : m - (n == 1 ? 1 : w);
          s = (s & ~kMagnitude) | (next & kMagnitude) | kCoded;
        }
      }
    }
    cur.pass = 2;
    cur.y0 = cur.x = cur.r = 0;
  }
  // Clean-up.
  for (; cur.y0 < H; cur.y0 += 4, cur.x = 0) {
    const int rows = H - cur.y0 < 4 ? H - cur.y0 : 4;
    for (; cur.x < W; ++cur.x, cur.step = 0) {
      const int x = cur.x;
      if (cur.step == 0) {
        bool run = true;
        for (int r = 0; r < rows && run; ++r) {
          const uint32_t s = coef[(cur.y0 + r) * W + x];
          run = !(s & kCoded) && (s & kNeighbours) == 0;
        }
        cur.step = run ? 1 : 4;
        cur.r = 0;
        cur.sub = 0;
      }
      if (cur.step == 1) {
        if (!dec.Decide(kRunContext, &bit)) return kUnitNeedsInput;
        if (!bit) continue;  // the whole column stays insignificant
        cur.step = 2;
      }
      if (cur.step == 2) {
        if (!dec.Raw(&bit)) return kUnitNeedsInput;
        cur.row = static_cast<uint8_t>(bit << 1);
        cur.step = 3;
      }
      if (cur.step == 3) {
        if (!dec.Raw(&bit)) return kUnitNeedsInput;
        cur.row = static_cast<uint8_t>(cur.row | bit);
        if (cur.row >= rows) return kUnitMalformed;
        cur.step = 5;
      }
      if (cur.step == 5) {
        const int y = cur.y0 + cur.row;
        if (!dec.Decide(SignContext(coef[y * W + x], x, y, W, H), &bit)) return kUnitNeedsInput;
        MakeSignificant(coef, W, H, x, y, A, bit != 0);
        cur.r = cur.row + 1;
        cur.step = 4;
      }
      // The rest of the column, in each coefficient's zero-coding context
      // (also when that is 0).
      for (; cur.r < rows; ++cur.r) {
        const int y = cur.y0 + cur.r;
        uint32_t& s = coef[y * W + x];
        if (cur.sub == 0) {
          if (s & kCoded) continue;
          if (!dec.Decide(zc[(s >> 16) & 0xFF], &bit)) return kUnitNeedsInput;
          if (!bit) continue;
          cur.sub = 1;
        }
        if (!dec.Decide(SignContext(s, x, y, W, H), &bit)) return kUnitNeedsInput;
        MakeSignificant(coef, W, H, x, y, A, bit != 0);
        cur.sub = 0;
      }
    }
  }
  for (int i = 0; i < W * H; ++i) coef[i] &= ~kCoded;
  cur = QlaUnitCursor();
  return kUnitDone;
}

bool QLADataChunkDecoder::TileMeetsRegion(int tile, const QlaRegion* region, int dropped) const {
  if (!region) return true;
  const QLADecodeStream& d = *owner_;
  const int col = tile % d.tilesAcross_, row = tile / d.tilesAcross_;
  const int outW = Reduced(d.width_, dropped), outH = Reduced(d.height_, dropped);
  // The tile's part of the output at this resolution (tile origins halve
  // exactly: they are 0 or multiples of 64).
  const int x0 = (col * d.TileWidth()) >> dropped, y0 = (row * d.TileHeight()) >> dropped;
  const int x1 = col == d.tilesAcross_ - 1 ? outW : ((col + 1) * d.TileWidth()) >> dropped;
  const int y1 = row == d.tilesDown_ - 1 ? outH : ((row + 1) * d.TileHeight()) >> dropped;
  const int64_t rx1 = int64_t{region->left} + region->width, ry1 = int64_t{region->top} + region->height;
  return region->width > 0 && region->height > 0 && region->left < x1 && rx1 > x0 &&
         region->top < y1 && ry1 > y0;
}

int QLADataChunkDecoder::Reconstruct(const QlaRegion* region, int resolution) {
  QLADecodeStream& d = *owner_;
  const int dropped = resolution - 1;
  d.outWidth_ = Reduced(d.width_, dropped);
  d.outHeight_ = Reduced(d.height_, dropped);
  for (int c = 0; c < d.components_; ++c) {
    d.outPlaneWidth_[c] = Reduced(d.planeWidth_[c], dropped);
    d.outPlaneHeight_[c] = Reduced(d.planeHeight_[c], dropped);
  }
  for (int t = 0; t < d.tileCount_; ++t) {
    if (!TileMeetsRegion(t, region, dropped)) continue;
    for (int c = 0; c < d.components_; ++c) {
      const int r = ReconstructTile(c, t, dropped);
      if (r != kImageOk) return r;
    }
  }
  return kImageOk;
}

int QLADataChunkDecoder::ReconstructTile(int c, int t, int dropped) {
  QLADecodeStream& d = *owner_;
  QlaTileRecord& r = d.tiles_[c][t];
  if (!r.coefficients) return kImageOk;
  const int L = d.levels_;
  const int stride = r.u + 4;
  if (!d.ReserveWork(static_cast<uint32_t>(stride) * static_cast<uint32_t>(r.w + 4)))
    return kImageStreamNoMemory;
  const int32_t* W = d.weights_[d.quantMode_];
  int64_t steps[kQlaMaxBands];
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
  int32_t* low = d.work_[0];
  int32_t* out = d.work_[1];
  for (int y = 0; y < r.bands[0].h; ++y)
    for (int x = 0; x < r.bands[0].w; ++x) low[y * stride + x] = value(0, x, y);
  // Sizes of the area each level rebuilds, from the full tile down.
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
    const int base = 1 + 3 * (L - 1 - l);  // the level's band high horizontally
    for (int y = 0; y < B; ++y)
      for (int x = 0; x < A; ++x) out[(2 * y) * stride + 2 * x] = low[y * stride + x];
    for (int y = 0; y < r.bands[base].h; ++y)
      for (int x = 0; x < r.bands[base].w; ++x) out[(2 * y) * stride + 2 * x + 1] = value(base, x, y);
    for (int y = 0; y < r.bands[base + 1].h; ++y)
      for (int x = 0; x < r.bands[base + 1].w; ++x) out[(2 * y + 1) * stride + 2 * x] = value(base + 1, x, y);
    for (int y = 0; y < r.bands[base + 2].h; ++y)
      for (int x = 0; x < r.bands[base + 2].w; ++x)
        out[(2 * y + 1) * stride + 2 * x + 1] = value(base + 2, x, y);
    WaveletTransform::InverseLevel(out, u, w, stride);
    int32_t* tmp = low;
    low = out;
    out = tmp;
  }
  int8_t* plane = d.planes_[c];
  const int pw = d.outPlaneWidth_[c], ph = d.outPlaneHeight_[c];
  const int ox = r.ox >> dropped, oy = r.oy >> dropped;
  const int tu = sizesU[dropped] < pw - ox ? sizesU[dropped] : pw - ox;
  const int tw = sizesW[dropped] < ph - oy ? sizesW[dropped] : ph - oy;
  for (int y = 0; y < tw; ++y)
    for (int x = 0; x < tu; ++x) {
      const int32_t v = low[y * stride + x] >> 16;
      plane[(oy + y) * pw + ox + x] = static_cast<int8_t>(v < -128 ? -128 : v > 127 ? 127 : v);
    }
  return kImageOk;
}

// ---------------------------------------------------------------------------
// Version 1

QLAV1DataChunkDecoder::QLAV1DataChunkDecoder(QLADecodeStream* owner) : QLADataChunkDecoder(owner) {
  decisions_.SetSource(this);
}

bool QLAV1DataChunkDecoder::Supply(const uint8_t** bytes, uint32_t* count) {
  if (!input_ || chunkLeft_ == 0) return false;
  const uint8_t* data = nullptr;
  int n = 0;
  input_->map(&data, &n);
  if (n <= 0 || !data) return false;
  const uint32_t take = static_cast<uint32_t>(n) < chunkLeft_ ? static_cast<uint32_t>(n) : chunkLeft_;
  // The bytes now belong to the decoder.
  input_->seek(input_->tell() + static_cast<int>(take));
  chunkLeft_ -= take;
  *bytes = data;
  *count = take;
  return true;
}

int QLAV1DataChunkDecoder::DecodeMore(ImageInputStream* stream, uint32_t length) {
  if (!started_) {
    if (owner_->mode_ != 0) return kImageNoStream;
    const int r = SetUpGeometry();
    if (r != kImageOk) return r;
  }
  // Bytes after the last plane end the coded stream (the coder's last
  // bytes): taken and passed over until the image is finished.
  if (complete_) return SkipChunkPayload(stream, length);
  input_ = stream;
  chunkLeft_ = length;
  const int r = Run();
  input_ = nullptr;
  chunkLeft_ = 0;
  return r;
}

int QLAV1DataChunkDecoder::Run() {
  QLADecodeStream& d = *owner_;
  if (!infoDone_) {
    if (ReadTileInfo(decisions_, info_) != kUnitDone) return kImageOk;  // a pause
    infoDone_ = true;
    plane_ = maxPlanes_;
  }
  const int bands = d.BandCount();
  for (; plane_ >= 1; --plane_, tile_ = 0) {
    for (; tile_ < d.tileCount_; ++tile_, component_ = 0) {
      for (; component_ < d.components_; ++component_, band_ = 0) {
        QlaTileRecord& r = d.tiles_[component_][tile_];
        if (r.planes < plane_) continue;
        for (; band_ < bands; ++band_) {
          if (r.bandPlanes[band_] < plane_) continue;
          const int u = RunUnit(decisions_, unit_, r, band_, plane_);
          if (u == kUnitNeedsInput) return kImageOk;  // a pause: the next chunk goes on here
          if (u == kUnitMalformed) return kImageTruncated;
        }
      }
    }
  }
  complete_ = true;
  return kImageOk;
}

int QLAV1DataChunkDecoder::Finish(const QlaRegion* region, int resolution) {
  if (resolution < 1 || resolution > owner_->levels_ + 1) return kImageNoStream;
  if (!started_) return kImageTruncated;
  const int r = Reconstruct(region, resolution);
  if (r != kImageOk) return r;
  if (!complete_) return 1;
  owner_->finished_ = true;
  return kImageOk;
}

// ---------------------------------------------------------------------------
// Version 2

QLAV2DataChunkDecoder::QLAV2DataChunkDecoder(QLADecodeStream* owner) : QLADataChunkDecoder(owner) {}

QLAV2DataChunkDecoder::~QLAV2DataChunkDecoder() {
  MemoryInterface* m = owner_->memory_;
  if (progress_)
    for (int t = 0; t < owner_->tileCount_; ++t) m->free(progress_[t].bytes);
  m->free(progress_);
  m->free(segmentStreams_);
  m->free(index_);
}

bool QLAV2DataChunkDecoder::Progress::Supply(const uint8_t** data, uint32_t* count) {
  if (fed >= loaded) return false;
  *data = bytes + fed;
  *count = loaded - fed;
  fed = loaded;
  return true;
}

int QLAV2DataChunkDecoder::DecodeMore(ImageInputStream* s, uint32_t length) {
  QLADecodeStream& d = *owner_;
  if (!started_) {
    if (d.mode_ == 0) return kImageNoStream;
    int r = SetUpGeometry();
    if (r != kImageOk) return r;
    const uint32_t tiles = static_cast<uint32_t>(d.tileCount_);
    index_ = static_cast<QlaTileIndex*>(Allocate(d.memory_, sizeof(QlaTileIndex) * uint64_t(tiles)));
    segmentStreams_ = static_cast<ImageInputStream**>(
        Allocate(d.memory_, sizeof(ImageInputStream*) * fmt::kQlaMaxTileSegments * uint64_t(tiles)));
    progress_ = static_cast<Progress*>(Allocate(d.memory_, sizeof(Progress) * uint64_t(tiles)));
    if (!index_ || !segmentStreams_ || !progress_) return kImageStreamNoMemory;
    std::memset(index_, 0, sizeof(QlaTileIndex) * tiles);
    std::memset(segmentStreams_, 0, sizeof(ImageInputStream*) * fmt::kQlaMaxTileSegments * tiles);
    for (uint32_t t = 0; t < tiles; ++t) {
      Progress* p = new (&progress_[t]) Progress();
      p->bytes = nullptr;
      p->loaded = p->fed = 0;
      p->segmentsLoaded = 0;
      p->cursor = 0;
      p->complete = false;
      p->decisions.SetSource(p);
    }
  }
  if (d.finished_) return kImageNoStream;
  uint32_t left = length;
  bool sawTile = false;
  while (left > 0) {
    uint8_t h[6];
    if (left < 6 || !ReadExact(s, h, 6) || h[0] != 0xFF) return kImageTruncated;
    left -= 6;
    const uint32_t value = ReadBE32(h + 2);
    switch (h[1]) {
      case 0: {
        // The coded tile information, whole in this segment.
        if (value > left) return kImageTruncated;
        auto* bytes = static_cast<uint8_t*>(Allocate(d.memory_, value));
        if (!bytes) return kImageStreamNoMemory;
        bool ok = ReadExact(s, bytes, static_cast<int>(value));
        if (ok) {
          QlaDecisions dec;
          dec.Feed(bytes, value);
          QlaInfoCursor cursor;
          ok = ReadTileInfo(dec, cursor) == kUnitDone;
        }
        d.memory_->free(bytes);
        if (!ok) return kImageTruncated;
        infoDone_ = true;
        left -= value;
        break;
      }
      case 1: {
        if (value > fmt::kQlaResolutionPairs || value > left) return kImageTruncated;
        std::memset(resolutionTable_, 0, sizeof resolutionTable_);
        if (!ReadExact(s, resolutionTable_, static_cast<int>(value))) return kImageTruncated;
        left -= value;
        break;
      }
      case 2: {
        // A tile segment: its index, then value - 2 coded bytes, recorded
        // and skipped.
        if (value < 2 || value > left) return kImageTruncated;
        uint8_t ib[2];
        if (!ReadExact(s, ib, 2)) return kImageTruncated;
        const int tile = static_cast<int>(ReadBE16(ib));
        if (tile >= d.tileCount_) return kImageTruncated;
        QlaTileIndex& ti = index_[tile];
        if (ti.count >= fmt::kQlaMaxTileSegments) return kImageTruncated;
        segmentStreams_[tile * fmt::kQlaMaxTileSegments + ti.count] = s;
        ti.positions[ti.count] = s->tell();
        ti.lengths[ti.count] = static_cast<int32_t>(value - 2);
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

// Slot of (band, plane) in a tile's order: mode 1 plane by plane, mode 2
// band by band; a slot runs the unit of each component whose band has that
// plane.
int QLAV2DataChunkDecoder::SlotOf(int band, int plane) const {
  const int bands = owner_->BandCount(), N = maxPlanes_;
  return owner_->mode_ == 1 ? (N - plane) * bands + band : band * N + (N - plane);
}

// Where a resolution-table pair pauses a tile: before the slot it names, or
// after the band's last slot for the end-of-band plane.
int QLAV2DataChunkDecoder::PairPosition(uint8_t pair) const {
  const int bands = owner_->BandCount(), N = maxPlanes_, end = bands * N;
  const int b = pair >> 4, p = pair & 15;
  if (N == 0 || b >= bands) return end;
  if (p == fmt::kQlaEndOfBand) return SlotOf(b, 1) + 1;
  return SlotOf(b, p < 1 ? 1 : p > N ? N : p);
}

int QLAV2DataChunkDecoder::PairCount() const {
  int n = 0;
  while (n < static_cast<int>(sizeof resolutionTable_) && resolutionTable_[n] != 0) ++n;
  return n;
}

// Brings the tile's bytes up to every segment recorded so far.
int QLAV2DataChunkDecoder::LoadSegments(int t) {
  QLADecodeStream& d = *owner_;
  QlaTileIndex& ti = index_[t];
  Progress& p = progress_[t];
  if (p.segmentsLoaded == ti.count) return kImageOk;
  uint64_t total = p.loaded;
  for (int k = p.segmentsLoaded; k < ti.count; ++k) total += static_cast<uint32_t>(ti.lengths[k]);
  auto* bytes = static_cast<uint8_t*>(Allocate(d.memory_, total));
  if (!bytes) return kImageStreamNoMemory;
  if (p.loaded) std::memcpy(bytes, p.bytes, p.loaded);
  if (p.bytes) p.decisions.MoveInput(p.bytes, bytes);
  d.memory_->free(p.bytes);
  p.bytes = bytes;
  for (int k = p.segmentsLoaded; k < ti.count; ++k) {
    ImageInputStream* from = segmentStreams_[t * fmt::kQlaMaxTileSegments + k];
    from->seek(ti.positions[k]);
    if (!ReadExact(from, bytes + p.loaded, ti.lengths[k])) return kImageTruncated;
    p.loaded += static_cast<uint32_t>(ti.lengths[k]);
    p.segmentsLoaded = k + 1;
  }
  return kImageOk;
}

// Decodes a tile from where it stands up to its next pause: 0 complete, 1
// paused, or a code.
int QLAV2DataChunkDecoder::DecodeTile(int t) {
  QLADecodeStream& d = *owner_;
  QlaTileIndex& ti = index_[t];
  Progress& p = progress_[t];
  const int bands = d.BandCount(), N = maxPlanes_, end = bands * N;
  if (ti.count == 0) p.complete = true;  // no coded data: nothing to decode
  if (p.complete) return kImageOk;
  int target = end;
  const int pairs = PairCount();
  while (p.cursor < pairs) {
    const int at = PairPosition(resolutionTable_[p.cursor++]);
    if (at > ti.slot) {
      target = at;
      break;
    }
  }
  int r = LoadSegments(t);
  if (r != kImageOk) return r;
  for (; ti.slot < target; ++ti.slot) {
    const int b = d.mode_ == 1 ? ti.slot % bands : ti.slot / N;
    const int n = d.mode_ == 1 ? N - ti.slot / bands : N - ti.slot % N;
    for (int c = 0; c < d.components_; ++c) {
      QlaTileRecord& rec = d.tiles_[c][t];
      if (rec.bandPlanes[b] < n) continue;
      QlaUnitCursor cursor;
      const int u = RunUnit(p.decisions, cursor, rec, b, n);
      if (u != kUnitDone) return kImageTruncated;  // all of the tile's data is there: short is malformed
    }
  }
  if (ti.slot >= end) {
    p.complete = true;
    d.memory_->free(p.bytes);
    p.bytes = nullptr;
    return kImageOk;
  }
  return 1;
}

int QLAV2DataChunkDecoder::Finish(const QlaRegion* region, int resolution) {
  QLADecodeStream& d = *owner_;
  if (resolution < 1 || resolution > d.levels_ + 1) return kImageNoStream;
  if (!started_) return kImageTruncated;
  if (!infoDone_) return kImageTruncated;
  if (!d.finished_) {
    bool paused = false;
    for (int t = 0; t < d.tileCount_; ++t) {
      if (!TileMeetsRegion(t, region, resolution - 1)) continue;
      const int r = DecodeTile(t);
      if (r > 1) return r;
      if (r == 1) paused = true;
    }
    bool all = true;
    for (int t = 0; t < d.tileCount_ && all; ++t) all = progress_[t].complete || index_[t].count == 0;
    if (all) d.finished_ = true;
    const int r = Reconstruct(region, resolution);
    if (r != kImageOk) return r;
    // 1 while a tile that was asked for has paused at its resolution table.
    return paused ? 1 : kImageOk;
  }
  return Reconstruct(region, resolution);
}

}  // namespace imagecodec
