// QGA writer: the palette grows by splits; each split names its parent colour,
// sends both colours' new values bit by bit, and tells every pixel of the
// parent, in raster order, whether it moves to the new colour.
#include <cstring>
#include <stdexcept>

#include "imagecodec/format_constants.h"
#include "imagecodec/range_encoder.h"
#include "imagewriters/writers.h"
#include "sink.h"

namespace imagewriters {

namespace {

// Cells in front of the image, so that looking left of or above the first pixels stays inside the
// array.
constexpr int kHeadCells = 128;

int Dist2(const uint8_t* a, const uint8_t* b) {
  int s = 0;
  for (int c = 0; c < 3; ++c) s += (a[c] - b[c]) * (a[c] - b[c]);
  return s;
}

// True when colour f descends from (or is) colour i in the split tree.
bool InSubtree(const QgaImage& img, int f, int i) {
  while (f > i) f = img.parent[static_cast<size_t>(f)];
  // Parents have smaller indexes than their children, so the climb either lands on i or steps past
  // it: with parent[5] = 2, colour 5 is not below colour 3.
  return f == i;
}

}  // namespace

// Passes before the last stop at 16, 32, 64 and 128 colours. From pass 4 on the mask gives 0,
// which WriteQga rejects as not growing.
int QgaPassLimit(const QgaImage& image, int pass) {
  if (pass == image.passCount - 1) return image.colourCount;
  return (16 << pass) & 0xFF;
}

// Replays the first known - 1 splits, then climbs from each pixel's final colour to the nearest
// ancestor already known. known must be at least 1; at exactly 1 no split has set a colour and the
// image is black.
Bytes QgaExpectedRGB(const QgaImage& image, int known) {
  uint8_t colours[128][3] = {};
  for (int i = 1; i < known; ++i) {
    const int e = image.parent[static_cast<size_t>(i)];
    std::memcpy(colours[e], &image.palette[3 * static_cast<size_t>(e)], 3);
    std::memcpy(colours[i], &image.palette[3 * static_cast<size_t>(i)], 3);
  }
  Bytes out;
  for (uint8_t f : image.indexes) {
    int x = f;
    while (x >= known) x = image.parent[static_cast<size_t>(x)];
    out.insert(out.end(), colours[x], colours[x] + 3);
  }
  return out;
}

Bytes WriteQga(const QgaImage& img, std::vector<size_t>* passEnds) {
  const int w = img.width, h = img.height;
  ContainerWriter file("QGA");
  file.Chunk(imagecodec::fmt::kQgaParts, {img.partsByte});
  if (!img.auxiliary.empty()) file.Chunk(imagecodec::fmt::kQgaAux, img.auxiliary);
  Bytes header;
  PutBE16(header, static_cast<uint32_t>(w));
  PutBE16(header, static_cast<uint32_t>(h));
  PutBE16(header, static_cast<uint32_t>(img.colourCount));
  header.push_back(static_cast<uint8_t>(img.compression));
  header.push_back(static_cast<uint8_t>(img.scaleBits << 6));
  header.push_back(static_cast<uint8_t>(img.passCount));
  file.Chunk(imagecodec::fmt::kQgaHeader, header);

  if (img.compression == 0) {
    Bytes rows;
    // Plain rows hold R, G, B per pixel rather than indexes, all in one chunk, so passEnds gets a
    // single entry whatever the pass count.
    for (uint8_t f : img.indexes) rows.insert(rows.end(), &img.palette[3 * f], &img.palette[3 * f] + 3);
    file.Chunk(imagecodec::fmt::kQgaPixels, rows);
    if (passEnds) passEnds->push_back(file.size());
    return file.bytes();
  }

  // Cell array as the decoder walks it: head cells, the image, an end cell.
  std::vector<uint8_t> cells(kHeadCells + static_cast<size_t>(w) * h + 1, 0);
  for (int k = 0; k < kHeadCells; ++k) cells[k] = static_cast<uint8_t>(k);
  cells.back() = 128;
  uint8_t colours[128][3] = {};
  // Colour 0 is known from the start and owns all pixels, as the cells were filled with 0.
  int known = 1;
  for (int pass = 0; pass < img.passCount; ++pass) {
    const int limit = QgaPassLimit(img, pass);
    if (limit <= known || limit > img.colourCount)
      throw std::invalid_argument("QGA pass limits do not grow");
    // Each pass has its own encoder and chunk, so the file can be cut after any of them; known,
    // colours and cells carry over.
    VectorSink sink;
    imagecodec::RangeEncoder enc(&sink);
    uint16_t raw[2] = {1, 1};
    for (int i = known; i < limit; ++i) {
      const int e = img.parent[static_cast<size_t>(i)];
      for (int b = 7; b >= 0; --b) enc.EncodeBit(raw, (e >> b) & 1, false);
      const uint8_t* pe = &img.palette[3 * static_cast<size_t>(e)];
      const uint8_t* pi = &img.palette[3 * static_cast<size_t>(i)];
      // The values are interleaved by bit plane: bit 7 of red for parent and child, then green and
      // blue, then bit 6.
      for (int round = 0; round < 8; ++round) {
        const int bit = 7 - round;
        for (int c = 0; c < 3; ++c) {
          enc.EncodeBit(raw, (pe[c] >> bit) & 1, false);
          enc.EncodeBit(raw, (pi[c] >> bit) & 1, false);
        }
      }
      std::memcpy(colours[e], pe, 3);
      std::memcpy(colours[i], pi, 3);

      // Sized for the values 0 to 127 of the head cells and the 128 of the end cell; entries above
      // i stay 0.
      uint8_t cls[129] = {};
      // A known colour is in class 1 when it lies nearer to the new colour than to the parent's
      // new value, with ties in class 0. Both colours must therefore be updated first.
      for (int j = 0; j <= i; ++j) cls[j] = Dist2(colours[j], colours[i]) < Dist2(colours[j], colours[e]);
      uint16_t split[64][2], firstRow[2][2];
      for (auto& p : split) p[0] = p[1] = 1;
      for (auto& p : firstRow) p[0] = p[1] = 1;
      // Border flags: columns 0 and 1 of every row and the whole last row;
      // the last row loses them from column 2 at colour 8, column 1 at 16.
      auto border = [&](int y, int x) {
        if (x == 0) return true;
        if (x == 1) return i < 16;
        return y == h - 1 && i < 8;
      };
      // Reads the live cells: pixels already moved by this split show colour i, those still to
      // come their old colour.
      auto cl = [&](size_t flat) { return static_cast<int>(cls[cells[flat]]); };
      for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
          const size_t at = kHeadCells + static_cast<size_t>(y) * w + x;
          if (cells[at] != e) continue;
          const int bit = InSubtree(img, img.indexes[at - kHeadCells], i) ? 1 : 0;
          uint16_t* pair;
          if (y == 0) {
            // The first row has only a left neighbour to go by, and its first pixel has none.
            pair = x == 0 ? firstRow[0] : firstRow[cl(at - 1)];
          } else {
            const int A = cl(at - w), AR = cl(at - w + 1);
            int L = cl(at - 1), AL = cl(at - w - 1), LL = cl(at - 2), B = 0;
            if (y == h - 1 && i < 8) {
              B = A;  // the last row has nothing below it
            } else {
              // At column 0 the cells to the left belong to the end of an earlier row, and at
              // column 1 LL does, so the class above stands in for them. From colour 16 on LL is
              // unused and column 1 needs no replacement.
              if (border(y, x)) L = AL = LL = A;
              if (i < 8) B = cl(at + w);
            }
            // Six neighbours make up to 64 contexts, cut to 32 from colour 8 and 16 from colour
            // 16. L, A and B set at colour 5 give 1 + 2 + 32 = 35.
            int ctx = L + 2 * A + 4 * AL + 8 * AR;
            if (i < 16) ctx += 16 * LL;
            if (i < 8) ctx += 32 * B;
            pair = split[ctx];
          }
          enc.EncodeBit(pair, static_cast<uint32_t>(bit), true);
          if (bit) cells[at] = static_cast<uint8_t>(i);
        }
      }
    }
    enc.Finish();
    file.Chunk(imagecodec::fmt::kQgaPixels, sink.bytes);
    if (passEnds) passEnds->push_back(file.size());
    known = limit;
  }
  return file.bytes();
}

}  // namespace imagewriters
