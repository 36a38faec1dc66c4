// The geometry of a QLA image and the inverse 9/7 lifting wavelet.
//
// Tiles. The image is cut into tiles of a power of two (or one tile across
// or down); each component has its own tile size, the tile size divided by
// its subsampling, and the last tile of a row or column takes what is left
// of the component. With the overlap flag a tile is one sample larger where
// the component allows. Each tile component is transformed on its own: with
// L levels it has 3L + 1 subbands, band 0 the coarsest low-pass band, then
// three per level from the coarsest: high horizontally, high vertically,
// diagonal. Its coefficients lie in one buffer, band after band.
//
// The inverse. A level undoes the scaling and four lifting steps, first down
// every column, then along every row, in 16.16 fixed point. Both ends of a
// run mirror without repeating the edge sample. Lifting arithmetic wraps
// like 32-bit hardware instead of overflowing on hostile coefficients.
#include <cstring>

#include "qla_decoder.h"

namespace imagecodec {
namespace {

void* Allocate(MemoryInterface* memory, uint64_t size) {
  if (size == 0) size = 1;
  if (size > 0x7FFFFFFF) return nullptr;
  return memory->allocate(static_cast<uint32_t>(size));
}

inline int32_t Mul16(int64_t x, int32_t c) { return static_cast<int32_t>((x * c) >> 16); }
inline int32_t Sub(int32_t a, int32_t b) {
  return static_cast<int32_t>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b));
}

}  // namespace

WaveletTransform::WaveletTransform(MemoryInterface* memory) : memory_(memory) {
  for (int k = 0; k < kQlaMaxBands; ++k) {
    weights_[0][k] = fmt::kQlaWeights[0][k];
    weights_[1][k] = fmt::kQlaWeights[1][k];
    weights_[2][k] = 0x10000;
    quantisers_[k] = 0x10000;
  }
}

WaveletTransform::~WaveletTransform() {
  for (int c = 0; c < 3; ++c) {
    if (tiles_[c])
      for (int t = 0; t < tileCount_; ++t) memory_->free(tiles_[c][t].coefficients);
    memory_->free(tiles_[c]);
    memory_->free(planes_[c]);
  }
  memory_->free(work_[0]);
  memory_->free(work_[1]);
}

int WaveletTransform::SetUpTiles(bool withCoefficients) {
  const int tw = TileWidth(), th = TileHeight();
  tilesAcross_ = (width_ + tw - 1) / tw;
  tilesDown_ = (height_ + th - 1) / th;
  tileCount_ = tilesAcross_ * tilesDown_;
  const int L = levels_;
  for (int c = 0; c < components_; ++c) {
    const int cw = (width_ * hs_[c] + hmax_ - 1) / hmax_;
    const int ch = (height_ * vs_[c] + vmax_ - 1) / vmax_;
    planeWidth_[c] = cw;
    planeHeight_[c] = ch;
    planes_[c] = static_cast<int8_t*>(Allocate(memory_, uint64_t(cw) * ch));
    tiles_[c] = static_cast<QlaTileRecord*>(Allocate(memory_, sizeof(QlaTileRecord) * uint64_t(tileCount_)));
    if (!planes_[c] || !tiles_[c]) return kImageStreamNoMemory;
    std::memset(planes_[c], 0, size_t(cw) * ch);
    std::memset(tiles_[c], 0, sizeof(QlaTileRecord) * size_t(tileCount_));
    const int ctw = tw / (hmax_ / hs_[c]), cth = th / (vmax_ / vs_[c]);
    for (int t = 0; t < tileCount_; ++t) {
      QlaTileRecord& r = tiles_[c][t];
      const int col = t % tilesAcross_, row = t / tilesAcross_;
      r.ox = col * ctw;
      r.oy = row * cth;
      const int leftX = cw - r.ox, leftY = ch - r.oy;
      const int more = overlap_ ? 1 : 0;
      r.u = col == tilesAcross_ - 1 ? leftX : (ctw + more < leftX ? ctw + more : leftX);
      r.w = row == tilesDown_ - 1 ? leftY : (cth + more < leftY ? cth + more : leftY);
      if (r.u < 1 || r.w < 1) return kImageTruncated;
      // Per level from the finest, then the low-pass band.
      QlaBand perLevel[3 * 4];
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
      for (int b = 0; b < BandCount(); ++b) {
        r.bands[b].offset = offset;
        offset += static_cast<uint32_t>(r.bands[b].w * r.bands[b].h);
      }
      if (withCoefficients) {
        r.coefficients = static_cast<uint32_t*>(Allocate(memory_, uint64_t(r.u) * r.w * 4));
        if (!r.coefficients) return kImageStreamNoMemory;
        std::memset(r.coefficients, 0, size_t(r.u) * r.w * 4);
      }
    }
  }
  return kImageOk;
}

void WaveletTransform::ReleaseTile(int tile) {
  for (int c = 0; c < components_; ++c) {
    if (!tiles_[c] || tile < 0 || tile >= tileCount_) continue;
    memory_->free(tiles_[c][tile].coefficients);
    tiles_[c][tile].coefficients = nullptr;
  }
}

bool WaveletTransform::ReserveWork(uint32_t cells) {
  if (cells <= workCells_ && work_[0] && work_[1]) return true;
  for (auto& buffer : work_) {
    memory_->free(buffer);
    buffer = static_cast<int32_t*>(Allocate(memory_, uint64_t(cells) * 4));
  }
  if (!work_[0] || !work_[1]) {
    workCells_ = 0;
    return false;
  }
  workCells_ = cells;
  return true;
}

void WaveletTransform::InverseLifting(int32_t* x, int n, int s) {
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

void WaveletTransform::InverseLevel(int32_t* data, int w, int h, int stride) {
  for (int x = 0; x < w; ++x) InverseLifting(data + x, h, stride);
  for (int y = 0; y < h; ++y) InverseLifting(data + y * stride, w, 1);
}

}  // namespace imagecodec
