// QLA writer: tiles, a forward 9/7 wavelet per tile component, quantisation
// by the subband steps, and bit-plane coding in three passes per plane with
// adaptive binary contexts.
#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "imagecodec/format_constants.h"
#include "imagecodec/range_encoder.h"
#include "imagewriters/writers.h"
#include "sink.h"

namespace imagewriters {

namespace {

namespace fmt = imagecodec::fmt;

struct Rect {
  int x, y, w, h;
};

// Forward 9/7 lifting on n interleaved samples at stride s (the inverse of the
// decoder's steps, in double precision).
void Forward1D(double* x, int n, int s) {
  // A single sample has no neighbour to predict from and passes through unscaled.
  if (n < 2) return;
  auto at = [&](int i) -> double& {
    // Whole-sample symmetric extension.
    while (i < 0 || i >= n) {
      // Mirrors around the end sample without repeating it: with n = 4, index -1 reads 1 and index
      // 4 reads 2. Short signals may need several reflections, hence the loop.
      if (i < 0) i = -i;
      if (i >= n) i = 2 * (n - 1) - i;
    }
    return x[i * s];
  };
  const double lift[4] = {fmt::kQlaLift[0] / 65536.0, fmt::kQlaLift[1] / 65536.0,
                          fmt::kQlaLift[2] / 65536.0, fmt::kQlaLift[3] / 65536.0};
  // The inverse runs lift[0] on even, lift[1] on odd, lift[2] on even,
  // lift[3] on odd samples; the forward runs them backwards, adding.
  for (int i = 1; i < n; i += 2) at(i) += lift[3] * (at(i - 1) + at(i + 1));
  // Each step changes one parity from the other, so it can work in place, but it needs the
  // previous step finished over the whole line.
  for (int i = 0; i < n; i += 2) at(i) += lift[2] * (at(i - 1) + at(i + 1));
  for (int i = 1; i < n; i += 2) at(i) += lift[1] * (at(i - 1) + at(i + 1));
  for (int i = 0; i < n; i += 2) at(i) += lift[0] * (at(i - 1) + at(i + 1));
  const double ks = fmt::kQlaLowScale / 65536.0, kd = fmt::kQlaHighScale / 65536.0;
  // The samples stay interleaved: low-pass values at even positions, high-pass at odd. Callers
  // separate them.
  for (int i = 0; i < n; ++i) at(i) /= (i & 1) ? kd : ks;
}

// Subband rectangles of a u x w tile component with L levels: index 0 the
// low-pass band, then HL, LH, HH per level from the coarsest.
std::vector<Rect> Bands(int u, int w, int levels) {
  std::vector<Rect> perLevel;  // finest first
  for (int l = 0; l < levels; ++l) {
    // The low-pass half gets the odd sample: a width of 5 splits into 3 low and 2 high.
    const int A = (u + 1) / 2, B = (w + 1) / 2;
    perLevel.push_back({A, 0, u - A, B});
    perLevel.push_back({0, B, A, w - B});
    perLevel.push_back({A, B, u - A, w - B});
    u = A;
    w = B;
  }
  // u and w have shrunk to the coarsest low-pass size by now. With no levels this is the whole
  // component and the only band.
  std::vector<Rect> bands = {{0, 0, u, w}};
  for (int l = levels - 1; l >= 0; --l)
    for (int k = 0; k < 3; ++k) bands.push_back(perLevel[static_cast<size_t>(3 * l + k)]);
  return bands;
}

// q and negative are set once by quantisation. The other fields are coder state that grows from
// plane to plane, and contexts are chosen from them so that they rest only on what a decoder also
// knows.
struct Coef {
  int q = 0;  // quantised magnitude
  bool negative = false;
  bool significant = false, coded = false;
  int recon = 0;  // the decoder's magnitude so far
};

// planes is the number of bits in the band's largest magnitude, 0 when all are zero. at() gives
// null outside the band, which the neighbour tests rely on.
struct Band {
  int w = 0, h = 0, planes = 0;
  std::vector<Coef> c;
  Coef* at(int x, int y) { return (x < 0 || y < 0 || x >= w || y >= h) ? nullptr : &c[static_cast<size_t>(y) * w + x]; }
};

struct TileComponent {
  std::vector<Band> bands;
  int planes = 0;
};

// Codes bands one bit plane at a time. The contexts start afresh in each Unit, while significance
// and the running magnitudes stay in the Band, so the planes of a band must be coded from the
// highest down without gaps.
class PlaneCoder {
 public:
  explicit PlaneCoder(imagecodec::RangeEncoder* e) : enc_(e) {}

  // Sends bits at even odds, highest first, with a new pair for each bit so that no statistics
  // build up: Raw(5, 4) sends 0, 1, 0, 1.
  void Raw(int bit, int count = 1) {
    for (int i = count - 1; i >= 0; --i) {
      uint16_t even[2] = {1, 1};
      enc_->EncodeBit(even, static_cast<uint32_t>((bit >> i) & 1), false);
    }
  }

  // One plane n of a band: the three passes (clean-up only on its first plane).
  void Unit(Band& b, int index, int n) {
    for (int k = 0; k < fmt::kQlaContexts; ++k) ctx_[k][0] = ctx_[k][1] = 1;
    // Context 0, a coefficient without significant neighbours, starts out leaning strongly towards
    // 0.
    ctx_[0][0] = 29;
    ctx_[0][1] = 5;
    // Plane n is bit n - 1. A coefficient that turns significant here is taken to be in the middle
    // of its range: for n = 3 the range is 4 to 7, w is 2 and A is 6. At n = 1 w is 0 and A is
    // exactly 1.
    const int u = 1 << n, w = n >= 2 ? 1 << (n - 2) : 0;
    const int A = (1 << (n - 1)) + w;
    const bool first = n == b.planes;
    auto bit = [&](const Coef& c) { return (c.q >> (n - 1)) & 1; };
    if (!first) {
      // Significance propagation.
      Stripes(b, [&](int x, int y) {
        Coef& c = *b.at(x, y);
        if (c.significant) return;
        // Context 0 means no significant neighbour; such coefficients are left to the clean-up.
        // One that turns significant here counts at once for those visited after it.
        const int zc = ZeroContext(b, index, x, y);
        if (zc == 0) return;
        Decide(zc, bit(c));
        if (bit(c)) BecomeSignificant(b, x, y, A);
        // Set for a 0 bit as well, or the clean-up would send the coefficient again.
        c.coded = true;
      });
      // Magnitude refinement.
      Stripes(b, [&](int x, int y) {
        Coef& c = *b.at(x, y);
        // Those that turned significant in this plane hold A, which is below u, and have already
        // sent this bit. Earlier ones are at least u.
        if (!c.significant || c.recon < u) return;
        // At its first refinement a coefficient is at 1.5 * u, below 2 * u, and uses context 14 or
        // 15; later refinements use 16.
        const int context = c.recon >= 2 * u ? 16 : (AnySignificantNeighbour(b, x, y) ? 15 : 14);
        const int r = bit(c);
        Decide(context, r);
        // Moves to the middle of the half that the bit selects. Magnitude 5 goes from 6 in plane 3
        // to 5 in plane 2, and plane 1 adds 0. A 0 bit in plane 1 takes off 1, so 4 goes 6, 5, 4
        // and the last plane ends on the exact value.
        c.recon += r ? w : -(n == 1 ? 1 : w);
        c.coded = true;
      });
    }
    // Clean-up.
    for (int y0 = 0; y0 < b.h; y0 += 4) {
      const int rows = std::min(4, b.h - y0);
      for (int x = 0; x < b.w; ++x) {
        // A stripe column with nothing coded yet and no significant neighbour is likely all zero,
        // so one decision can cover it. A last stripe of fewer than four rows may use this too.
        bool run = true;
        for (int r = 0; r < rows && run; ++r)
          run = !b.at(x, y0 + r)->coded && !AnySignificantNeighbour(b, x, y0 + r);
        int start = 0;
        if (run) {
          int firstOne = -1;
          for (int r = 0; r < rows && firstOne < 0; ++r)
            if (bit(*b.at(x, y0 + r))) firstOne = r;
          if (firstOne < 0) {
            Decide(17, 0);
            continue;
          }
          // Bits 0, 0, 1, 0 down the column send 1, the row as two bits 1, 0, and the sign. The
          // zeros above the found row are implied, so the normal coding resumes at row 3.
          Decide(17, 1);
          Raw(firstOne, 2);
          BecomeSignificant(b, x, y0 + firstOne, A);
          start = firstOne + 1;
        }
        for (int r = start; r < rows; ++r) {
          Coef& c = *b.at(x, y0 + r);
          if (c.coded) continue;
          Decide(ZeroContext(b, index, x, y0 + r), bit(c));
          if (bit(c)) BecomeSignificant(b, x, y0 + r, A);
        }
      }
    }
    // The mark is valid for one plane only; significance and recon carry on into the next.
    for (Coef& c : b.c) c.coded = false;
  }

 private:
  template <typename F>
  void Stripes(Band& b, F f) {
    for (int y0 = 0; y0 < b.h; y0 += 4)
      for (int x = 0; x < b.w; ++x)
        for (int y = y0; y < std::min(y0 + 4, b.h); ++y) f(x, y);
  }

  void Decide(int context, int bit) {
    // Adaptation happens here. Halving rounds up, so no count can fall to 0, and old statistics
    // fade: 200 and 56 become 100 and 28.
    uint16_t* p = ctx_[context];
    enc_->EncodeBit(p, static_cast<uint32_t>(bit), false);
    ++p[bit];
    if (p[0] + p[1] > 255) {
      p[0] = static_cast<uint16_t>((p[0] + 1) >> 1);
      p[1] = static_cast<uint16_t>((p[1] + 1) >> 1);
    }
  }

  static bool Sig(Band& b, int x, int y) {
    const Coef* c = b.at(x, y);
    return c && c->significant;
  }

  static bool AnySignificantNeighbour(Band& b, int x, int y) {
    for (int dy = -1; dy <= 1; ++dy)
      for (int dx = -1; dx <= 1; ++dx)
        if ((dx || dy) && Sig(b, x + dx, y + dy)) return true;
    return false;
  }

  // Grades a coefficient by its significant neighbours, from 0 for none to 8 for the strongest
  // evidence.
  static int ZeroContext(Band& b, int index, int x, int y) {
    int h = Sig(b, x - 1, y) + Sig(b, x + 1, y);
    int v = Sig(b, x, y - 1) + Sig(b, x, y + 1);
    const int d = Sig(b, x - 1, y - 1) + Sig(b, x + 1, y - 1) + Sig(b, x - 1, y + 1) + Sig(b, x + 1, y + 1);
    // Follows the order made by Bands: after the low-pass band, index 4 is an HL band and gives 1,
    // index 5 an LH band and gives 2, index 6 an HH band and gives 0. The low-pass band is treated
    // like LH.
    const int kind = index == 0 ? 2 : (index % 3 == 1 ? 1 : index % 3 == 2 ? 2 : 0);
    if (kind == 0) {  // diagonal bands
      const int hv = h + v;
      if (d >= 3) return 8;
      if (d == 2) return hv >= 1 ? 7 : 6;
      if (d == 1) return hv >= 2 ? 5 : hv == 1 ? 4 : 3;
      return hv >= 2 ? 2 : hv == 1 ? 1 : 0;
    }
    if (kind == 1) std::swap(h, v);  // bands high horizontally
    if (h == 2) return 8;
    if (h == 1) return v >= 1 ? 7 : d >= 1 ? 6 : 5;
    if (v == 2) return 4;
    if (v == 1) return 3;
    return d >= 2 ? 2 : d == 1 ? 1 : 0;
  }

  // -1 for a significant negative neighbour, +1 for any other neighbour in
  // the band, 0 outside it.
  static int Contribution(Band& b, int x, int y) {
    const Coef* c = b.at(x, y);
    if (!c) return 0;
    return c->significant && c->negative ? -1 : 1;
  }

  // Reduces the neighbours to a horizontal and a vertical tendency, H and V. The context is 9 when
  // both are 0, 10 when only V counts, 12 when only H does, 13 when they agree and 11 when they
  // oppose.
  static int SignContext(Band& b, int x, int y) {
    const int l = Contribution(b, x - 1, y), r = Contribution(b, x + 1, y);
    const int a = Contribution(b, x, y - 1), bl = Contribution(b, x, y + 1);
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

  // Sends the sign straight after the decision that made the coefficient significant. Both passes
  // that can find one come through here, so significance and the starting magnitude are set
  // together.
  void BecomeSignificant(Band& b, int x, int y, int A) {
    Coef& c = *b.at(x, y);
    const int context = SignContext(b, x, y);
    c.significant = true;
    c.recon = A;
    Decide(context, c.negative ? 1 : 0);
  }

  imagecodec::RangeEncoder* enc_;
  uint16_t ctx_[fmt::kQlaContexts][2];
};

}  // namespace

int QlaPlaneWidth(const QlaImage& img, int c) {
  int hmax = 1;
  for (int k = 0; k < img.components; ++k) hmax = std::max(hmax, img.hs[k]);
  // Rounds up: width 17 with factor 1 against a largest factor of 2 gives (17 + 1) / 2 = 9.
  return (img.width * img.hs[c] + hmax - 1) / hmax;
}
int QlaPlaneHeight(const QlaImage& img, int c) {
  int vmax = 1;
  for (int k = 0; k < img.components; ++k) vmax = std::max(vmax, img.vs[k]);
  return (img.height * img.vs[c] + vmax - 1) / vmax;
}

// Transforms and quantises every tile component before coding any, because the tile information at
// the head of the data holds the plane counts. Version 1 then codes all tiles into one stream,
// version 2 each tile into its own.
Bytes WriteQla(const QlaImage& img) {
  const int n = img.components, L = img.levels;
  int hmax = 1, vmax = 1;
  for (int c = 0; c < n; ++c) {
    hmax = std::max(hmax, img.hs[c]);
    vmax = std::max(vmax, img.vs[c]);
  }
  // An exponent of 0 makes the tile as large as the image in that direction.
  const int tw = img.tileExpX ? 1 << img.tileExpX : img.width;
  const int th = img.tileExpY ? 1 << img.tileExpY : img.height;
  const int across = (img.width + tw - 1) / tw, down = (img.height + th - 1) / th;
  const int tiles = across * down;

  // Weights of the subbands and the step of each band (16.16).
  int32_t weights[13];
  // Thirteen weights cover the low-pass band and three bands for each of up to four levels. A
  // custom table counts only when it has exactly 13 entries, none of them zero since they are
  // divisors.
  for (int k = 0; k < 13; ++k)
    weights[k] = img.quantisers.size() == 13 ? static_cast<int32_t>(img.quantisers[k])
                                             : fmt::kQlaWeights[img.quantSet][k];
  std::vector<std::vector<TileComponent>> tc(static_cast<size_t>(tiles), std::vector<TileComponent>(static_cast<size_t>(n)));
  int maxPlanes = 0;
  for (int t = 0; t < tiles; ++t) {
    const int col = t % across, row = t / across;
    for (int c = 0; c < n; ++c) {
      const int cw = QlaPlaneWidth(img, c), ch = QlaPlaneHeight(img, c);
      // The tile shrinks with the component's sampling: 64 pixels become 32 samples at half rate.
      // The largest factor has to be a multiple of each component's factor.
      const int ctw = tw / (hmax / img.hs[c]), cth = th / (vmax / img.vs[c]);
      const int ox = col * ctw, oy = row * cth;
      // The last column takes what is left of the plane. With overlap the others reach one sample
      // into their neighbour.
      const int u = col == across - 1 ? cw - ox : std::min(ctw + (img.overlap ? 1 : 0), cw - ox);
      const int w = row == down - 1 ? ch - oy : std::min(cth + (img.overlap ? 1 : 0), ch - oy);
      // Forward transform, level by level on the low-pass area.
      std::vector<double> buf(static_cast<size_t>(u) * w);
      for (int y = 0; y < w; ++y)
        for (int x = 0; x < u; ++x)
          buf[static_cast<size_t>(y) * u + x] = img.planes[c][static_cast<size_t>(oy + y) * cw + ox + x];
      const std::vector<Rect> bands = Bands(u, w, L);
      std::vector<std::vector<double>> bandValues(bands.size());
      int lu = u, lw = w;
      std::vector<double> area = buf;  // the current low-pass area, lu x lw
      for (int level = 0; level < L; ++level) {
        // Rows first, then columns, which step through the area by lu. Each level works on the
        // low-pass area left by the one before.
        for (int y = 0; y < lw; ++y) Forward1D(&area[static_cast<size_t>(y) * lu], lu, 1);
        for (int x = 0; x < lu; ++x) Forward1D(&area[x], lw, lu);
        const int A = (lu + 1) / 2, B = (lw + 1) / 2;
        // Levels run from the finest here but bands are stored from the coarsest: with two levels,
        // level 0 fills bands 4 to 6 and level 1 fills 1 to 3.
        const size_t base = bands.size() - 3 * (level + 1);  // HL of this level
        for (int k = 0; k < 3; ++k) {
          const Rect& r = bands[base + k];
          auto& vals = bandValues[base + k];
          for (int y = 0; y < r.h; ++y)
            for (int x = 0; x < r.w; ++x) {
              const int sx = k == 1 ? 2 * x : 2 * x + 1;  // LH: even columns
              const int sy = k == 0 ? 2 * y : 2 * y + 1;  // HL: even rows
              vals.push_back(area[static_cast<size_t>(sy) * lu + sx]);
            }
        }
        // Even rows and even columns form the low-pass area for the next level, or band 0 after
        // the last.
        std::vector<double> low(static_cast<size_t>(A) * B);
        for (int y = 0; y < B; ++y)
          for (int x = 0; x < A; ++x) low[static_cast<size_t>(y) * A + x] = area[static_cast<size_t>(2 * y) * lu + 2 * x];
        area = std::move(low);
        lu = A;
        lw = B;
      }
      bandValues[0] = area;
      TileComponent& out = tc[t][c];
      for (size_t b = 0; b < bands.size(); ++b) {
        // The step is q divided by the weight, both read as 16.16: q = 1 and a weight of 32768,
        // one half, give 131072, a step of 2. Steps below 1 are raised to 1.
        int64_t step = (int64_t{img.q} << 32) / weights[b];
        if (step <= 65536) step = 65536;
        Band band;
        band.w = bands[b].w;
        band.h = bands[b].h;
        int top = 0;
        for (double v : bandValues[b]) {
          Coef coef;
          // Rounds towards zero, so 7.9 at a step of 2 gives 3. The cap keeps a band within 15
          // planes, which the four-bit plane count can hold.
          const double m = std::floor(std::fabs(v) * 65536.0 / static_cast<double>(step));
          coef.q = static_cast<int>(std::min(m, 32767.0));
          coef.negative = v < 0 && coef.q > 0;
          // The largest magnitude sets the plane count: 5 needs 3 planes, as 8 is the first power
          // of two above it.
          top = std::max(top, coef.q);
          band.c.push_back(coef);
        }
        while ((1 << band.planes) <= top) ++band.planes;
        out.planes = std::max(out.planes, band.planes);
        out.bands.push_back(std::move(band));
      }
      maxPlanes = std::max(maxPlanes, out.planes);
    }
  }

  // Sends the plane counts of all tile components first and the step numerators of all tiles after
  // them, as raw bits that use no context.
  auto writeTileInfo = [&](PlaneCoder& pc) {
    for (int t = 0; t < tiles; ++t)
      for (int c = 0; c < n; ++c) {
        pc.Raw(tc[t][c].planes, 4);
        for (const Band& b : tc[t][c].bands) pc.Raw(b.planes, 4);
      }
    for (int t = 0; t < tiles; ++t) pc.Raw(img.q, 8);
  };

  ContainerWriter file("QLA");
  file.Chunk(fmt::kQlaParts, {img.partsByte, 0});
  Bytes header;
  PutBE16(header, static_cast<uint32_t>(img.width));
  PutBE16(header, static_cast<uint32_t>(img.height));
  header.push_back(static_cast<uint8_t>((img.tileExpX << 4) | img.tileExpY));
  // Overlap sits in bit 7, the mode from bit 5 up and the weight set in bit 0. The next byte packs
  // the component count, the colour transform and the levels.
  header.push_back(static_cast<uint8_t>((img.overlap ? 0x80 : 0) | (img.mode << 5) | img.quantSet));
  header.push_back(static_cast<uint8_t>((n << 6) | (img.colourTransform << 3) | L));
  header.push_back(img.headerParameter);
  for (int c = 0; c < 3; ++c) header.push_back(static_cast<uint8_t>(c < n ? img.vs[c] : 1));
  for (int c = 0; c < 3; ++c) header.push_back(static_cast<uint8_t>(c < n ? img.hs[c] : 1));
  file.Chunk(fmt::kQlaHeader, header);
  if (img.quantisers.size() == 13) {
    Bytes q;
    for (uint32_t v : img.quantisers) PutBE32(q, v);
    file.Chunk(fmt::kQlaQuantisers, q);
  }

  if (img.version == 1) {
    VectorSink sink;
    imagecodec::RangeEncoder enc(&sink);
    PlaneCoder pc(&enc);
    writeTileInfo(pc);
    // Goes down plane by plane over the whole image, so the start of the stream already describes
    // all tiles roughly. A band joins in at its own highest plane, which is how Unit recognises
    // its first.
    for (int plane = maxPlanes; plane >= 1; --plane)
      for (int t = 0; t < tiles; ++t)
        for (int c = 0; c < n; ++c) {
          if (tc[t][c].planes < plane) continue;
          for (size_t b = 0; b < tc[t][c].bands.size(); ++b)
            if (tc[t][c].bands[b].planes >= plane) pc.Unit(tc[t][c].bands[b], static_cast<int>(b), plane);
        }
    enc.Finish();
    const size_t total = sink.bytes.size();
    auto piece = [&](size_t a, size_t z) {
      file.Chunk(fmt::kQlaDataV1, Bytes(sink.bytes.begin() + static_cast<long>(a), sink.bytes.begin() + static_cast<long>(z)));
    };
    // The finished stream is cut by byte count alone, without regard to tiles or planes. A chunk
    // size takes precedence over a number of chunks.
    if (img.chunkBytes > 0) {
      for (size_t a = 0; a < total; a += static_cast<size_t>(img.chunkBytes))
        piece(a, std::min(total, a + static_cast<size_t>(img.chunkBytes)));
      return file.bytes();
    }
    const size_t pieces = static_cast<size_t>(std::max(1, img.dataChunks));
    // Neighbouring pieces share their bound, so no byte is lost or doubled: 10 bytes in 3 pieces
    // are cut at 3 and 6. With more pieces than bytes some are empty.
    for (size_t p = 0; p < pieces; ++p) piece(total * p / pieces, total * (p + 1) / pieces);
    return file.bytes();
  }

  // Version 2: segments {0xFF, type, 32-bit value} and their bytes.
  Bytes chunk;
  auto segment = [&](int type, uint32_t value, const Bytes& bytes) {
    chunk.push_back(0xFF);
    chunk.push_back(static_cast<uint8_t>(type));
    PutBE32(chunk, value);
    chunk.insert(chunk.end(), bytes.begin(), bytes.end());
  };
  {
    // The tile information gets an encoder of its own, so it can be read without any tile's data.
    VectorSink sink;
    imagecodec::RangeEncoder enc(&sink);
    PlaneCoder pc(&enc);
    writeTileInfo(pc);
    enc.Finish();
    segment(0, static_cast<uint32_t>(sink.bytes.size()), sink.bytes);
  }
  // Explicit pairs win over the flag. The default pair marks the ends of bands 1 and 2.
  if (!img.resolutionPairs.empty())
    segment(1, static_cast<uint32_t>(img.resolutionPairs.size()), img.resolutionPairs);
  else if (img.resolutionTable)
    segment(1, 2, {0x1F, 0x2F});
  for (int t = 0; t < tiles; ++t) {
    VectorSink sink;
    imagecodec::RangeEncoder enc(&sink);
    PlaneCoder pc(&enc);
    const int bandCount = 3 * L + 1;
    // Mode 1 finishes a plane over all bands before going lower, so quality grows with the data.
    // Otherwise a band is completed before the next finer one, so resolution grows. Components
    // alternate innermost in both.
    if (img.mode == 1) {
      for (int plane = maxPlanes; plane >= 1; --plane)
        for (int b = 0; b < bandCount; ++b)
          for (int c = 0; c < n; ++c)
            if (tc[t][c].bands[b].planes >= plane) pc.Unit(tc[t][c].bands[b], b, plane);
    } else {
      for (int b = 0; b < bandCount; ++b)
        for (int plane = maxPlanes; plane >= 1; --plane)
          for (int c = 0; c < n; ++c)
            if (tc[t][c].bands[b].planes >= plane) pc.Unit(tc[t][c].bands[b], b, plane);
    }
    enc.Finish();
    const size_t total = sink.bytes.size();
    const size_t pieces = static_cast<size_t>(std::max(1, img.segmentsPerTile));
    // Each segment repeats the tile number in front of its share of the stream, and the segment's
    // length includes those two bytes.
    for (size_t p = 0; p < pieces; ++p) {
      const size_t a = total * p / pieces, z = total * (p + 1) / pieces;
      Bytes seg;
      PutBE16(seg, static_cast<uint32_t>(t));
      seg.insert(seg.end(), sink.bytes.begin() + static_cast<long>(a), sink.bytes.begin() + static_cast<long>(z));
      segment(2, static_cast<uint32_t>(seg.size()), seg);
    }
  }
  file.Chunk(fmt::kQlaDataV2, chunk);
  return file.bytes();
}

// Repeats WriteQla's tile layout and forward transform but keeps just the low-pass area.
// Resolution 1 drops no level and returns the samples as they are.
std::vector<std::vector<double>> QlaReducedPlanes(const QlaImage& img, int resolution) {
  const int n = img.components, dropped = resolution - 1;
  auto halve = [&](int size) {
    // Rounds up at every halving, as the transform does: 17 becomes 9, then 5.
    for (int k = 0; k < dropped; ++k) size = (size + 1) / 2;
    return size;
  };
  int hmax = 1, vmax = 1;
  for (int c = 0; c < n; ++c) {
    hmax = std::max(hmax, img.hs[c]);
    vmax = std::max(vmax, img.vs[c]);
  }
  const int tw = img.tileExpX ? 1 << img.tileExpX : img.width;
  const int th = img.tileExpY ? 1 << img.tileExpY : img.height;
  const int across = (img.width + tw - 1) / tw, down = (img.height + th - 1) / th;
  std::vector<std::vector<double>> out(static_cast<size_t>(n));
  for (int c = 0; c < n; ++c) {
    const int cw = QlaPlaneWidth(img, c), ch = QlaPlaneHeight(img, c);
    const int rw = halve(cw), rh = halve(ch);
    out[c].assign(static_cast<size_t>(rw) * rh, 0.0);
    const int ctw = tw / (hmax / img.hs[c]), cth = th / (vmax / img.vs[c]);
    for (int t = 0; t < across * down; ++t) {
      const int ox = (t % across) * ctw, oy = (t / across) * cth;
      const int u = t % across == across - 1 ? cw - ox : std::min(ctw + (img.overlap ? 1 : 0), cw - ox);
      const int w = t / across == down - 1 ? ch - oy : std::min(cth + (img.overlap ? 1 : 0), ch - oy);
      int lu = u, lw = w;
      std::vector<double> area(static_cast<size_t>(u) * w);
      for (int y = 0; y < w; ++y)
        for (int x = 0; x < u; ++x)
          area[static_cast<size_t>(y) * u + x] = img.planes[c][static_cast<size_t>(oy + y) * cw + ox + x];
      for (int level = 0; level < dropped; ++level) {
        for (int y = 0; y < lw; ++y) Forward1D(&area[static_cast<size_t>(y) * lu], lu, 1);
        for (int x = 0; x < lu; ++x) Forward1D(&area[x], lw, lu);
        const int A = (lu + 1) / 2, B = (lw + 1) / 2;
        std::vector<double> low(static_cast<size_t>(A) * B);
        for (int y = 0; y < B; ++y)
          for (int x = 0; x < A; ++x) low[static_cast<size_t>(y) * A + x] = area[static_cast<size_t>(2 * y) * lu + 2 * x];
        area = std::move(low);
        lu = A;
        lw = B;
      }
      // Later tiles cover the overlapped samples, row by row as they come.
      const int rx = ox >> dropped, ry = oy >> dropped;
      // With overlap, a 65-sample tile halves to 33 columns while the next tile starts at 32 and
      // overwrites the shared one. The bounds keep rounded-up areas inside the plane.
      for (int y = 0; y < lw && ry + y < rh; ++y)
        for (int x = 0; x < lu && rx + x < rw; ++x)
          out[c][static_cast<size_t>(ry + y) * rw + rx + x] = area[static_cast<size_t>(y) * lu + x];
    }
  }
  return out;
}

}  // namespace imagewriters
