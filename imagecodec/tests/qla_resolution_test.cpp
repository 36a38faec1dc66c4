// QLA decoding at reduced resolutions and the version 2 resolution table.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "std_host.h"
#include "imagecodec/imagecodec.h"
#include "imagecodec/qla.h"
#include "imagewriters/writers.h"
#include "jpeg_oracle.h"

namespace imagecodec {
namespace {

using imagewriters::Bytes;
using imagewriters::QlaImage;

int Halve(int size, int dropped) {
  for (int k = 0; k < dropped; ++k) size = (size + 1) / 2;
  return size;
}

void Fill(QlaImage& img, uint32_t seed, double amplitude = 70) {
  std::mt19937 rng(seed);
  img.planes.assign(static_cast<size_t>(img.components), {});
  for (int c = 0; c < img.components; ++c) {
    const int pw = imagewriters::QlaPlaneWidth(img, c), ph = imagewriters::QlaPlaneHeight(img, c);
    for (int y = 0; y < ph; ++y)
      for (int x = 0; x < pw; ++x) {
        const double v = amplitude * std::sin(x * 0.17 + c) * std::cos(y * 0.11 - c) +
                         (static_cast<int>(rng() % 5) - 2);
        img.planes[c].push_back(static_cast<int16_t>(v));
      }
  }
}

// RGB of planes of reduced size, as the format describes the colour
// conversion (subsampled components read at x / 2, y / 2).
Bytes Rgb(const QlaImage& img, const std::vector<std::vector<double>>& planes, int dropped) {
  int hmax = 1, vmax = 1;
  for (int c = 0; c < img.components; ++c) {
    hmax = std::max(hmax, img.hs[c]);
    vmax = std::max(vmax, img.vs[c]);
  }
  const int W = Halve(img.width, dropped), H = Halve(img.height, dropped);
  auto clamp = [](double v) {
    const long r = std::lround(v);
    return static_cast<uint8_t>(r < 0 ? 0 : r > 255 ? 255 : r);
  };
  Bytes out;
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) {
      double s[3] = {};
      for (int c = 0; c < img.components; ++c) {
        const int pw = Halve(imagewriters::QlaPlaneWidth(img, c), dropped);
        const int sx = img.hs[c] < hmax ? x / 2 : x, sy = img.vs[c] < vmax ? y / vmax : y;
        s[c] = std::clamp(planes[c][static_cast<size_t>(sy) * pw + sx], -128.0, 127.0);
      }
      if (img.components == 1) {
        for (int k = 0; k < 3; ++k) out.push_back(clamp(s[0] + 128));
      } else if (img.colourTransform == 3) {
        out.push_back(clamp(s[0] + 128 + 1.402 * s[2]));
        out.push_back(clamp(s[0] + 128 - 0.344136 * s[1] - 0.714136 * s[2]));
        out.push_back(clamp(s[0] + 128 + 1.772 * s[1]));
      } else {
        for (int k = 0; k < 3; ++k) out.push_back(clamp(s[k] + 128));
      }
    }
  return out;
}

// Decodes the file's headers and data, then the image at each resolution in
// `resolutions` in turn through one decode stream; the result codes and the
// images are returned.
struct Decoded {
  std::vector<int> codes;
  std::vector<Bytes> images;
};
Decoded DecodeAt(const Bytes& file, const std::vector<int>& resolutions) {
  Decoded out;
  BufferImageStream s(file.data(), static_cast<int>(file.size()));
  QLADecodeStream* d = QLACreateDecodeStream(GetMemoryManager(0));
  const int r = QLAReadHeaders(d, &s);
  if (r > 1) {
    out.codes.push_back(100 + r);
  } else {
    for (int res : resolutions) {
      MemWriter w;
      out.codes.push_back(QLADecodeToRGB(d, &w, nullptr, res));
      out.images.emplace_back(w.block, w.block + w.size);
    }
  }
  QLADestroyDecodeStream(d);
  return out;
}

// The mean of the (2^k + 1) x (2^k + 1) window of an image centred on each
// kept sample (2^k x, 2^k y), clipped at the edges: the position the low-pass
// samples of the wavelet stand for.
Bytes BoxDown(const Bytes& rgb, int w, int h, int dropped) {
  const int W = Halve(w, dropped), H = Halve(h, dropped), n = 1 << dropped;
  Bytes out;
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x)
      for (int k = 0; k < 3; ++k) {
        int sum = 0, count = 0;
        for (int sy = y * n - n / 2; sy <= y * n + n / 2; ++sy)
          for (int sx = x * n - n / 2; sx <= x * n + n / 2; ++sx) {
            if (sx < 0 || sy < 0 || sx >= w || sy >= h) continue;
            sum += rgb[static_cast<size_t>(sy * w + sx) * 3 + k];
            ++count;
          }
        out.push_back(static_cast<uint8_t>((sum + count / 2) / count));
      }
  return out;
}

struct Case {
  const char* name;
  int w, h, n, levels, tx, ty;
  bool overlap;
  int version, mode, transform;
  int hsub, vsub;  // sampling factor of component 0 (the others 1)
};

const Case kCases[] = {
    {"grey 33x17", 33, 17, 1, 2, 0, 0, false, 1, 0, 3, 1, 1},
    {"grey 9x9 one level", 9, 9, 1, 1, 0, 0, false, 1, 0, 3, 1, 1},
    {"grey tiled 100x70", 100, 70, 1, 3, 6, 6, false, 1, 0, 3, 1, 1},
    {"grey tiled overlap 130x65", 130, 65, 1, 2, 6, 6, true, 1, 0, 3, 1, 1},
    {"YCbCr 420 41x27", 41, 27, 3, 2, 0, 0, false, 1, 0, 3, 2, 2},
    {"YCbCr 422 tiled 4 levels", 129, 100, 3, 4, 6, 6, false, 1, 0, 3, 2, 1},
    {"one-column tiles 420", 65, 66, 3, 2, 6, 6, false, 1, 0, 3, 2, 2},
    {"RGB 24x24", 24, 24, 3, 1, 0, 0, false, 1, 0, 0, 1, 1},
    {"v2 mode 1 tiled", 70, 70, 3, 2, 6, 0, false, 2, 1, 3, 1, 1},
    {"v2 mode 2 four levels", 32, 40, 1, 4, 0, 0, false, 2, 2, 3, 1, 1},
    {"v2 mode 2 420 tiled overlap", 97, 75, 3, 3, 6, 6, true, 2, 2, 3, 2, 2},
};

QlaImage Make(const Case& c, uint32_t seed) {
  QlaImage img;
  img.width = c.w;
  img.height = c.h;
  img.components = c.n;
  img.levels = c.levels;
  img.tileExpX = c.tx;
  img.tileExpY = c.ty;
  img.overlap = c.overlap;
  img.version = c.version;
  img.mode = c.mode;
  img.colourTransform = c.transform;
  img.hs[0] = c.hsub;
  img.vs[0] = c.vsub;
  Fill(img, seed);
  return img;
}

TEST(QlaResolution, EveryResolutionMatchesTheLowPassImage) {
  uint32_t seed = 11;
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const QlaImage img = Make(c, seed++);
    const Bytes file = imagewriters::WriteQla(img);
    // Coarsest first, then back up to full size: each finish rebuilds the
    // planes from the same coefficients.
    std::vector<int> order;
    for (int r = c.levels + 1; r >= 1; --r) order.push_back(r);
    order.push_back(c.levels + 1);
    const Decoded got = DecodeAt(file, order);
    ASSERT_EQ(got.images.size(), order.size()) << got.codes[0];
    for (size_t i = 0; i < order.size(); ++i) {
      const int r = order[i], dropped = r - 1;
      SCOPED_TRACE("resolution " + std::to_string(r));
      ASSERT_EQ(got.codes[i], 0);
      const int W = Halve(c.w, dropped), H = Halve(c.h, dropped);
      ASSERT_EQ(got.images[i].size(), static_cast<size_t>(W * H * 3));
      const Bytes want = Rgb(img, imagewriters::QlaReducedPlanes(img, r), dropped);
      const double psnr = oracle::Psnr(got.images[i], want);
      EXPECT_GT(psnr, 33.0);
      // The same picture as the full-size decode, scaled down (not shifted or
      // transposed): only the filters differ, more so where a reduced tile
      // keeps only a few samples.
      if (dropped > 0) {
        const double box = oracle::Psnr(got.images[i], BoxDown(got.images[c.levels], c.w, c.h, dropped));
        EXPECT_GT(box, dropped <= 2 ? 24.0 : 17.0);
      }
    }
    EXPECT_EQ(got.images.front(), got.images.back());
    // Full size after the reduced ones is the full size of a fresh decode.
    EXPECT_EQ(got.images[c.levels], DecodeAt(file, {1}).images.at(0));
  }
}

TEST(QlaResolution, FlatImageKeepsItsLevelAtEveryResolution) {
  for (int version : {1, 2}) {
    QlaImage img;
    img.width = 70;
    img.height = 45;
    img.levels = 4;
    img.tileExpX = 6;
    img.version = version;
    img.mode = version == 1 ? 0 : 2;
    img.planes.assign(1, std::vector<int16_t>(70 * 45, 50));
    const Decoded got = DecodeAt(imagewriters::WriteQla(img), {1, 2, 3, 4, 5});
    ASSERT_EQ(got.images.size(), 5u);
    for (int r = 1; r <= 5; ++r) {
      const Bytes& rgb = got.images[r - 1];
      ASSERT_EQ(rgb.size(), static_cast<size_t>(Halve(70, r - 1) * Halve(45, r - 1) * 3));
      for (uint8_t v : rgb) ASSERT_NEAR(v, 178, 2) << "resolution " << r << " version " << version;
    }
  }
}

TEST(QlaResolution, RegionAtReducedResolutionUsesTheReducedLayout) {
  QlaImage img = Make(kCases[2], 5);  // tiled 100x70, three levels
  const Bytes file = imagewriters::WriteQla(img);
  const Bytes whole = DecodeAt(file, {3}).images.at(0);  // 25 x 18
  BufferImageStream s(file.data(), static_cast<int>(file.size()));
  QLADecodeStream* d = QLACreateDecodeStream(GetMemoryManager(0));
  ASSERT_LE(QLAReadHeaders(d, &s), 1);
  MemWriter w;
  const QlaRegion region{7, 5, 40, 6};  // runs past the right edge
  ASSERT_EQ(QLADecodeToRGB(d, &w, &region, 3), 0);
  QLADestroyDecodeStream(d);
  ASSERT_EQ(w.size, (25 * 11) * 3);  // ends with row 10, column 24
  for (int y = 5; y < 11; ++y)
    for (int x = 7; x < 25; ++x)
      for (int k = 0; k < 3; ++k) {
        const size_t at = static_cast<size_t>((y * 25 + x) * 3 + k);
        ASSERT_EQ(w.block[at], whole[at]) << x << "," << y;
      }
}

TEST(QlaResolution, JpegAfterAReducedDecodeIsTheFullImage) {
  const QlaImage img = Make(kCases[6], 8);  // 4:2:0, one-column tiles
  const Bytes file = imagewriters::WriteQla(img);
  auto transcode = [&](int firstResolution) {
    BufferImageStream s(file.data(), static_cast<int>(file.size()));
    QLADecodeStream* d = QLACreateDecodeStream(GetMemoryManager(0));
    EXPECT_LE(QLAReadHeaders(d, &s), 1);
    if (firstResolution > 0) {
      MemWriter low;
      EXPECT_EQ(QLADecodeToRGB(d, &low, nullptr, firstResolution), 0);
    }
    MemWriter jpeg;
    EXPECT_EQ(QLATranscodeToJpeg(d, &jpeg), 0);
    QLADestroyDecodeStream(d);
    return Bytes(jpeg.block, jpeg.block + jpeg.size);
  };
  const Bytes fresh = transcode(0);
  ASSERT_FALSE(fresh.empty());
  EXPECT_EQ(transcode(3), fresh);
}

TEST(QlaResolution, ResolutionsBeyondTheLevelsAreRefused) {
  QlaImage img = Make(kCases[0], 3);  // two levels
  const Decoded got = DecodeAt(imagewriters::WriteQla(img), {0, 4, -1, 3});
  ASSERT_EQ(got.codes.size(), 4u);
  EXPECT_EQ(got.codes[0], kImageNoStream);
  EXPECT_EQ(got.codes[1], kImageNoStream);
  EXPECT_EQ(got.codes[2], kImageNoStream);
  EXPECT_EQ(got.codes[3], 0);
  EXPECT_TRUE(got.images[1].empty());
}

// Version 2 tiles pause at the pairs of the resolution table, one pair per
// finish, and complete afterwards.
TEST(QlaResolution, ResolutionTablePausesEachTile) {
  Case c = kCases[10];  // 97x75, three levels, tiled, mode 2: 10 bands
  QlaImage img = Make(c, 21);
  const Bytes plain = imagewriters::WriteQla(img);
  const Decoded reference = DecodeAt(plain, {4, 3, 2, 1});
  ASSERT_EQ(reference.images.size(), 4u);

  struct T {
    const char* name;
    int mode;
    std::vector<uint8_t> pairs;
    std::vector<int> resolutions;
    std::vector<int> codes;
    // Index into the reference images that each call must equal exactly, or
    // -1 when the call shows a partial decode that must differ from it.
    std::vector<int> same;
  } cases[] = {
      // Band-major: the end of band 0 completes resolution 4 (the low-pass
      // band alone), the end of band 3 resolution 3, of band 6 resolution 2.
      {"one pause per coarser level", 2, {0x0F, 0x3F, 0x6F}, {4, 3, 2, 1}, {1, 1, 1, 0}, {0, 1, 2, 3}},
      {"the last band's end does not pause", 2, {0x3F, 0x9F}, {3, 1}, {1, 0}, {1, 3}},
      {"pairs already passed are skipped", 2, {0x6F, 0x3F}, {2, 1}, {1, 0}, {2, 3}},
      {"a band beyond the last never pauses", 2, {0xBF}, {1}, {0}, {3}},
      {"table ended by a zero pair", 2, {0x3F, 0x00, 0x6F}, {3, 1}, {1, 0}, {1, 3}},
      {"finished stream stays finished", 2, {0x0F}, {4, 1, 1, 4}, {1, 0, 0, 0}, {0, 3, 3, 0}},
      // Plane-major: a pause before plane 2 of the low-pass band leaves every
      // band without its last plane: a rougher picture, then the full one.
      {"plane-major pause", 1, {0x02}, {1, 1}, {1, 0}, {-1, 3}},
  };
  for (const T& t : cases) {
    SCOPED_TRACE(t.name);
    img.mode = t.mode;
    img.resolutionPairs = t.pairs;
    const Bytes file = imagewriters::WriteQla(img);
    const Decoded ref = t.mode == c.mode ? reference : [&] {
      QlaImage plainImg = img;
      plainImg.resolutionPairs.clear();
      return DecodeAt(imagewriters::WriteQla(plainImg), {4, 3, 2, 1});
    }();
    const Decoded got = DecodeAt(file, t.resolutions);
    ASSERT_EQ(got.codes, t.codes);
    for (size_t i = 0; i < t.same.size(); ++i) {
      if (t.same[i] >= 0) {
        EXPECT_EQ(got.images[i], ref.images[static_cast<size_t>(t.same[i])]) << "call " << i;
      } else {
        ASSERT_EQ(got.images[i].size(), ref.images[3].size());
        EXPECT_NE(got.images[i], ref.images[3]) << "call " << i;
        EXPECT_GT(oracle::Psnr(got.images[i], ref.images[3]), 20.0) << "call " << i;
      }
    }
  }
}

TEST(QlaResolution, TruncatedAndCorruptedFilesAtReducedResolution) {
  QlaImage img = Make(kCases[10], 31);
  img.segmentsPerTile = 2;
  img.resolutionPairs = {0x0F, 0x3F};
  const Bytes v2 = imagewriters::WriteQla(img);
  img.version = 1;
  img.mode = 0;
  img.dataChunks = 3;
  const Bytes v1 = imagewriters::WriteQla(img);
  const long live = testhost::LiveAllocations();
  std::mt19937 rng(4);
  const int W[4] = {97, 49, 25, 13}, H[4] = {75, 38, 19, 10};
  auto check = [&](const Bytes& file) {
    const Decoded got = DecodeAt(file, {4, 2, 3, 1});
    for (size_t i = 0; i < got.images.size(); ++i) {
      const int r = std::vector<int>{4, 2, 3, 1}[i];
      // Nothing beyond the image at that resolution is written.
      ASSERT_LE(got.images[i].size(), static_cast<size_t>(W[r - 1] * H[r - 1] * 3));
      ASSERT_TRUE(got.codes[i] <= 1 || got.codes[i] == kImageTruncated || got.codes[i] == kImageNoStream ||
                  got.codes[i] == kImageStreamNoMemory)
          << got.codes[i];
    }
  };
  for (const Bytes* file : {&v1, &v2}) {
    for (size_t cut = 8; cut < file->size(); cut += 11) check(Bytes(file->begin(), file->begin() + static_cast<long>(cut)));
    for (int trial = 0; trial < 60; ++trial) {
      Bytes bad = *file;
      bad[8 + rng() % (bad.size() - 8)] ^= static_cast<uint8_t>(1 + rng() % 255);
      check(bad);
    }
  }
  // A version 2 file cut inside its last tile segment is refused, at every
  // resolution, rather than shown from partial data.
  const Decoded cut = DecodeAt(Bytes(v2.begin(), v2.end() - 40), {3});
  ASSERT_FALSE(cut.codes.empty());
  EXPECT_GT(cut.codes[0], 1);
  EXPECT_EQ(testhost::LiveAllocations(), live);
}

}  // namespace
}  // namespace imagecodec
