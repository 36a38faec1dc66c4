// QDA writer: quantised DCT blocks in MCUs, each coefficient told with binary
// decisions of an adaptive model of 60 count pairs per component; DC is
// predicted from the block above. Row-index entries mark restart points.
#include <algorithm>
#include <array>
#include <stdexcept>

#include "imagecodec/format_constants.h"
#include "imagecodec/range_encoder.h"
#include "imagewriters/writers.h"
#include "sink.h"

namespace imagewriters {

namespace {

namespace fmt = imagecodec::fmt;

// Coding state of one component. The vectors hold, per block column, what the block above left
// behind; rowEmpty and rowState hold the same for the block to the left, one entry per block row
// of an MCU, so a component may have at most two. A state is 0 for a positive coefficient, 1 for a
// negative one and 2 for none.
struct Model {
  uint16_t pairs[fmt::kQdaPairs][2];
  std::vector<int> dcPrediction, dcNonZero, columnEmpty;
  std::vector<std::array<uint8_t, 64>> columnState;
  int rowEmpty[2];
  std::array<uint8_t, 64> rowState[2];

  // Runs before the first block and again at each restart point, so a segment depends on nothing
  // coded before it. Neighbours count as empty and the DC prediction is 0.
  void Reset(int blocksAcross) {
    for (auto& p : pairs) p[0] = p[1] = 1;
    dcPrediction.assign(static_cast<size_t>(blocksAcross), 0);
    dcNonZero.assign(static_cast<size_t>(blocksAcross), 0);
    columnEmpty.assign(static_cast<size_t>(blocksAcross), 1);
    std::array<uint8_t, 64> twos;
    twos.fill(2);
    columnState.assign(static_cast<size_t>(blocksAcross), twos);
    rowEmpty[0] = rowEmpty[1] = 1;
    rowState[0] = rowState[1] = twos;
  }
};

class BlockCoder {
 public:
  explicit BlockCoder(imagecodec::RangeEncoder* enc) : enc_(enc) {}

  // The counts are written here only by Reset; their adaptation is left to EncodeBit.
  void Bit(Model& m, int pair, int bit) { enc_->EncodeBit(m.pairs[pair], static_cast<uint32_t>(bit), true); }

  // n decisions: n - 1 zeros, then a one.
  void Unary(Model& m, int pair, int n) {
    // n has to be at least 1. For n = 3 the decisions are 0, 0, 1.
    for (int i = 1; i < n; ++i) Bit(m, pair, 0);
    Bit(m, pair, 1);
  }

  // A run of `zeros` (>= 1) skipped positions before a coefficient; a run
  // value of 16 skips 15 positions and another run follows.
  void Run(Model& m, int pair, int zeros) {
    // The remainder never reaches 0, which Unary could not tell from 1: 16 zeros are sent as 16
    // then 1, and 31 zeros as 16, 16, 1.
    while (zeros >= 16) {
      Unary(m, pair, 16);
      zeros -= 15;
    }
    Unary(m, pair, zeros);
  }

  // zz: 64 coefficients in zigzag order, zz[0] the DC value itself.
  void Block(Model& m, int column, int blockRow, const int16_t* zz) {
    // DC, predicted from the block above.
    const int diff = zz[0] - m.dcPrediction[static_cast<size_t>(column)];
    // The pair depends on whether the block above had a non-zero difference. It serves both the
    // zero decision and the size, so a difference of -3 sends 0, the sign 1 on pair 0, then 0, 0,
    // 1.
    const int zeroPair = m.dcNonZero[static_cast<size_t>(column)] ? 1 : 2;
    if (diff == 0) {
      Bit(m, zeroPair, 1);
      m.dcNonZero[static_cast<size_t>(column)] = 0;
    } else {
      Bit(m, zeroPair, 0);
      m.dcNonZero[static_cast<size_t>(column)] = 1;
      Bit(m, 0, diff < 0 ? 1 : 0);
      Unary(m, zeroPair, diff < 0 ? -diff : diff);
    }
    m.dcPrediction[static_cast<size_t>(column)] = zz[0];

    auto& colState = m.columnState[static_cast<size_t>(column)];
    auto& rowState = m.rowState[blockRow];
    int& colEmpty = m.columnEmpty[static_cast<size_t>(column)];
    int& rowEmpty = m.rowEmpty[blockRow];
    int last = 0;
    for (int k = 1; k < 64; ++k)
      if (zz[k]) last = k;
    // Blocks without AC coefficients tend to lie together, so the pair counts the empty
    // neighbours: 5 for both, 6 for one, 7 for neither.
    const int emptyPair = colEmpty && rowEmpty ? 5 : (colEmpty || rowEmpty) ? 6 : 7;
    if (last == 0) {
      Bit(m, emptyPair, 1);
      colEmpty = rowEmpty = 1;
      for (int k = 1; k < 64; ++k) colState[k] = rowState[k] = 2;
      return;
    }
    Bit(m, emptyPair, 0);
    colEmpty = rowEmpty = 0;

    int p = 0;  // position of the previous coefficient
    // last is above 0 here, so the search stops at a coefficient before running off the array.
    int next = 1;
    while (!zz[next]) ++next;
    int zeros = next - 1;
    if (zeros == 0) {
      Bit(m, 8, 1);
    } else {
      Bit(m, 8, 0);
      Run(m, 9, zeros);
    }
    for (;;) {
      for (int k = p + 1; k < next; ++k) colState[k] = rowState[k] = 2;
      p = next;
      const int v = zz[p];
      const int sign = v < 0 ? 1 : 0;
      const int magnitude = v < 0 ? -v : v;
      // The sign is coded under one of nine contexts per position class, from the signs at this
      // position above and to the left. A positive one above and none to the left give offset 0 +
      // 3 * 2 = 6. Both states must be read before the next line replaces them.
      Bit(m, fmt::kQdaPositionClass[p - 1] + colState[p] + 3 * rowState[p], sign);
      colState[p] = rowState[p] = static_cast<uint8_t>(sign);
      const int magPair = p < 3 ? 25 : p < 6 ? 26 : (p > 14 || zeros > 2) ? 28 : 27;
      if (magnitude == 1) {
        Bit(m, magPair, 1);
      } else {
        Bit(m, magPair, 0);
        // A magnitude of 1 took the branch above and zeros are never visited, so the count is at
        // least 1. Magnitude 4 sends 0, then 0, 0, 1.
        Unary(m, magPair + 4, magnitude - 1);
      }
      // Nothing can follow position 63, so no end decision is sent for it.
      if (p == 63) break;
      // Pairs 10 to 14 tell whether the block ends. The same choice shifted by 5 tells whether the
      // next coefficient is adjacent, and shifted by 10 codes the run, giving 15 to 19 and 20 to
      // 24.
      int endPair = p <= 5 ? 10 : p <= 14 ? 12 : 14;
      if (endPair < 14 && magnitude != 1) ++endPair;
      if (p == last) {
        Bit(m, endPair, 1);
        break;
      }
      Bit(m, endPair, 0);
      next = p + 1;
      while (!zz[next]) ++next;
      zeros = next - p - 1;
      if (zeros == 0) {
        Bit(m, endPair + 5, 1);
      } else {
        Bit(m, endPair + 5, 0);
        Run(m, endPair + 10, zeros);
      }
    }
    for (int k = p + 1; k < 64; ++k) colState[k] = rowState[k] = 2;
  }

 private:
  imagecodec::RangeEncoder* enc_;
};

}  // namespace

// The coded data is gathered in a sink first because the row-index chunk, which holds offsets into
// it, is written ahead of the data chunk.
Bytes WriteQda(const QdaImage& img) {
  const int n = static_cast<int>(img.components.size());
  if (n != 1 && n != 3) throw std::invalid_argument("QDA images have 1 or 3 components");
  ContainerWriter file("QDA");
  Bytes header;
  PutBE16(header, static_cast<uint32_t>(img.width));
  PutBE16(header, static_cast<uint32_t>(img.height));
  header.push_back(img.version);
  header.push_back(static_cast<uint8_t>((n << 2) | n));
  for (int c = 0; c < 3; ++c) header.push_back(static_cast<uint8_t>(c < n ? img.components[c].v : 1));
  header.push_back(0);
  for (int c = 0; c < 3; ++c) header.push_back(static_cast<uint8_t>(c < n ? img.components[c].h : 1));
  header.push_back(0);
  file.Chunk(fmt::kQdaHeader, header);
  for (int c = 0; c < n; ++c) {
    if (img.components[c].quant.empty()) continue;
    Bytes q(65);
    // The high nibble carries one bit per component: 0x10, 0x20, 0x40. A table that is not empty
    // must have at least 64 entries.
    q[0] = static_cast<uint8_t>(0x10 << c);
    std::copy(img.components[c].quant.begin(), img.components[c].quant.begin() + 64, q.begin() + 1);
    file.Chunk(fmt::kQdaQuant, q);
  }

  // A single component is coded in MCUs of one block (see format_constants.h).
  int hmax = 1, vmax = 1;
  std::vector<int> hs(static_cast<size_t>(n)), vs(static_cast<size_t>(n));
  for (int c = 0; c < n; ++c) {
    hs[c] = n == 1 ? 1 : img.components[c].h;
    vs[c] = n == 1 ? 1 : img.components[c].v;
    hmax = std::max(hmax, hs[c]);
    vmax = std::max(vmax, vs[c]);
  }
  // Partial MCUs at the edge count: width 17 with hmax 2 gives (17 + 15) / 16 = 2.
  const int mcusAcross = (img.width + 8 * hmax - 1) / (8 * hmax);
  const int mcusDown = (img.height + 8 * vmax - 1) / (8 * vmax);

  VectorSink data;
  std::vector<std::pair<int, uint32_t>> index;
  std::vector<Model> models(static_cast<size_t>(n));
  auto* enc = new imagecodec::RangeEncoder(&data);
  auto resetModels = [&] {
    for (int c = 0; c < n; ++c) models[c].Reset(img.components[c].blocksAcross);
  };
  resetModels();
  for (int my = 0; my < mcusDown; ++my) {
    bool restart = false;
    for (int r : img.restartRows) restart |= r == my && my > 0;
    if (restart) {
      // Finish comes before the size is read, so the old segment's last bytes stay in front of the
      // recorded offset. The row is stored in pixels: MCU row 2 with vmax 2 becomes 32.
      enc->Finish();
      delete enc;
      enc = new imagecodec::RangeEncoder(&data);
      index.emplace_back(my * 8 * vmax, static_cast<uint32_t>(data.bytes.size()));
      resetModels();
    }
    // Made after the restart check, because the coder keeps the encoder's pointer and a restart
    // deletes that encoder.
    BlockCoder coder(enc);
    for (int mx = 0; mx < mcusAcross; ++mx) {
      for (int c = 0; c < n; ++c) {
        const QdaComponent& comp = img.components[c];
        for (int br = 0; br < vs[c]; ++br) {
          for (int bc = 0; bc < hs[c]; ++bc) {
            // Blocks past the component's own grid send nothing and leave the model alone, which
            // also keeps bx inside the per-column vectors.
            const int bx = mx * hs[c] + bc, by = my * vs[c] + br;
            if (bx >= comp.blocksAcross || by >= comp.blocksDown) continue;  // beyond the image
            const int16_t* natural = &comp.coefficients[(static_cast<size_t>(by) * comp.blocksAcross + bx) * 64];
            int16_t zz[64];
            for (int k = 0; k < 64; ++k) zz[k] = natural[fmt::kZigzag[k]];
            coder.Block(models[c], bx, br, zz);
          }
        }
      }
    }
  }
  enc->Finish();
  delete enc;
  if (!index.empty()) {
    Bytes idx;
    for (const auto& [row, offset] : index) {
      PutBE16(idx, static_cast<uint32_t>(row));
      PutBE32(idx, offset);
    }
    file.Chunk(fmt::kQdaRowIndex, idx);
  }
  file.Chunk(fmt::kQdaData, data.bytes);
  return file.bytes();
}

}  // namespace imagewriters
