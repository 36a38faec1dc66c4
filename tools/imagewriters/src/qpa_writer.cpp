// QPA writer: image header, palettes and alpha tables, and per frame an
// index plane coded with context-modelled adaptive symbol tables.
#include <map>
#include <stdexcept>

#include "imagecodec/format_constants.h"
#include "imagecodec/range_encoder.h"
#include "imagewriters/writers.h"
#include "sink.h"

namespace imagewriters {

namespace {

// Halves a count table once its total reaches the limit: from the last entry
// up, each entry gets its share of half the running sum (at least 1).
void Rescale(std::vector<uint16_t>& t) {
  // The total is tested for equality, so one that stepped past the limit would never be halved;
  // hence the check after each coded symbol and each added count.
  if (t[0] != imagecodec::fmt::kQpaRescaleTotal) return;
  uint32_t sum = 0, total = 0;
  // Halving the running sum carries the rounding along: counts 5, 1, 4, taken from the last entry
  // up, become 2, 1, 2 with a total of 5. A zero count comes out as 1.
  for (size_t k = t.size() - 1; k >= 1; --k) {
    sum += t[k];
    if (sum / 2 > total) {
      t[k] = static_cast<uint16_t>(sum / 2 - total);
      total = sum / 2;
    } else {
      t[k] = 1;
      total += 1;
    }
  }
  t[0] = static_cast<uint16_t>(total);
}

// Rounds up, so the result is enough bits for the values 0 to a - 1: 5 gives 3, 32 gives 5.
int Log2Of(int a) {
  int b = 0;
  while ((1 << b) < a) ++b;
  return b;
}

}  // namespace

// Codes the indexes row by row, each below a, with a table picked by pixels already coded. Up to 8
// colours their exact values pick it; with more, or at width 1, their classes do, and the class
// map, two to a byte, goes ahead of the coded data.
Bytes EncodeQpaIndexes(const QpaFrame& f, int a) {
  const int w = f.width, h = f.height;
  const bool classMode = a > 8 || w == 1;
  Bytes out;
  std::vector<uint8_t> cls(static_cast<size_t>(a));
  for (int i = 0; i < a; ++i)
    cls[static_cast<size_t>(i)] = f.classes.empty() ? (i & 15) : f.classes[static_cast<size_t>(i)];
  if (classMode)
    for (int i = 0; i < a; i += 2)
      out.push_back(static_cast<uint8_t>((cls[static_cast<size_t>(i)] << 4) | cls[static_cast<size_t>(i + 1)]));

  VectorSink sink;
  imagecodec::RangeEncoder enc(&sink);
  std::map<int, std::vector<uint16_t>> tables;
  const int bits = Log2Of(a);
  std::vector<uint8_t> prev(static_cast<size_t>(w), 0);
  int left = 0;
  for (int y = 0; y < h; ++y) {
    // A row's first pixel has no left neighbour, so the pixel above stands in.
    if (y > 0) left = prev[0];
    for (int x = 0; x < w; ++x) {
      int above = left, aboveRight = left;
      if (y > 0) {
        above = prev[static_cast<size_t>(x)];
        aboveRight = prev[static_cast<size_t>(x + 1 < w ? x + 1 : x)];
      }
      const int v = f.indexes[static_cast<size_t>(y) * w + x];
      if (!classMode) {
        // The neighbours are digits in base a, so each combination has its own table: with a = 4,
        // left 1, above 2 and aboveRight 3 give 16 + 8 + 3 = 27.
        const int ctx = left * a * a + above * a + aboveRight;
        auto it = tables.find(ctx);
        if (it == tables.end()) {
          std::vector<uint16_t> t(static_cast<size_t>(a) + 1, 1);
          t[0] = static_cast<uint16_t>(a);
          it = tables.emplace(ctx, std::move(t)).first;
        }
        enc.EncodeSymbolAdaptive(it->second.data(), static_cast<uint32_t>(v + 1));
        Rescale(it->second);
      } else {
        const int ctx = cls[static_cast<size_t>(above)] + 16 * cls[static_cast<size_t>(left)];
        auto it = tables.find(ctx);
        if (it == tables.end()) {
          // Colour v sits in slot v + 2. Colours start at zero and need an escape on first use;
          // once Rescale has halved the table every count is at least 1, and it needs no more
          // escapes.
          std::vector<uint16_t> t(static_cast<size_t>(a) + 2, 0);
          t[0] = 1;  // total
          t[1] = 1;  // escape
          it = tables.emplace(ctx, std::move(t)).first;
        }
        auto& t = it->second;
        if (t[static_cast<size_t>(v) + 2] > 0) {
          enc.EncodeSymbolAdaptive(t.data(), static_cast<uint32_t>(v + 2));
          Rescale(t);
        } else {
          enc.EncodeSymbolAdaptive(t.data(), 1);
          Rescale(t);
          // Low bit first: with 32 colours, 6 goes out as 0, 1, 1, 0, 0.
          for (int b = 0; b < bits; ++b) enc.EncodeHalf((v >> b) & 1);
          ++t[0];
          ++t[static_cast<size_t>(v) + 2];
          Rescale(t);
        }
      }
      // Stored only after above and aboveRight are read, so one row buffer is enough.
      prev[static_cast<size_t>(x)] = static_cast<uint8_t>(v);
      left = v;
    }
  }
  enc.Finish();
  out.insert(out.end(), sink.bytes.begin(), sink.bytes.end());
  return out;
}

Bytes WriteQpa(const QpaImage& img) {
  namespace fmt = imagecodec::fmt;
  ContainerWriter file("QPA");
  Bytes header;
  PutBE16(header, static_cast<uint32_t>(img.width));
  PutBE16(header, static_cast<uint32_t>(img.height));
  PutBE16(header, static_cast<uint32_t>(img.frames.size()));
  PutBE16(header, static_cast<uint32_t>(img.loop));
  header.push_back(static_cast<uint8_t>(img.background));
  header.push_back(img.flags);
  file.Chunk(fmt::kQpaHeader, header);
  const bool greyDefault = (img.flags & 0x40) != 0;
  if (!greyDefault && !img.palette.empty()) file.Chunk(fmt::kQpaPalette, img.palette);
  if (!img.alpha.empty()) file.Chunk(fmt::kQpaAlpha, img.alpha);
  for (const QpaFrame& f : img.frames) {
    if (!f.extraChunkBefore.empty()) file.Chunk(9, f.extraChunkBefore);
    Bytes fh;
    PutBE16(fh, static_cast<uint32_t>(f.width));
    PutBE16(fh, static_cast<uint32_t>(f.height));
    PutBE16(fh, static_cast<uint32_t>(f.left));
    PutBE16(fh, static_cast<uint32_t>(f.top));
    PutBE16(fh, static_cast<uint32_t>(f.delay));
    fh.push_back(0);
    fh.push_back(static_cast<uint8_t>(f.disposal << 5));
    file.Chunk(fmt::kQpaFrameHeader, fh);
    if (!f.palette.empty()) file.Chunk(fmt::kQpaPalette, f.palette);
    if (!f.alpha.empty()) file.Chunk(fmt::kQpaAlpha, f.alpha);
    // Three palette bytes make one colour, and the frame's own palette wins: 96 bytes give 32
    // colours, which selects the class tables. The grey default counts as 256 colours.
    const size_t entries = (f.palette.empty() ? (greyDefault ? 768 : img.palette.size()) : f.palette.size()) / 3;
    file.Chunk(fmt::kQpaFrameData, EncodeQpaIndexes(f, static_cast<int>(entries)));
  }
  return file.bytes();
}

}  // namespace imagewriters
