// QLA data as it arrives: version 1 decoded chunk by chunk (and paused
// inside a chunk when its bytes run out), finishing on partial data, version
// 2 tiles resumed where they paused and decoded only when their region is
// asked for; and the inverse transform's geometry.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "std_host.h"
#include "imagecodec/qla.h"
#include "imagewriters/writers.h"
#include "qla_chunks.h"
#include "jpeg_oracle.h"
#include "qla_decoder.h"

namespace imagecodec {
namespace {

using imagewriters::Bytes;
using imagewriters::QlaImage;

QlaImage Make(int w, int h, int n, int levels, uint32_t seed) {
  QlaImage img;
  img.width = w;
  img.height = h;
  img.components = n;
  img.levels = levels;
  std::mt19937 rng(seed);
  img.planes.assign(static_cast<size_t>(n), {});
  for (int c = 0; c < n; ++c) {
    const int pw = imagewriters::QlaPlaneWidth(img, c), ph = imagewriters::QlaPlaneHeight(img, c);
    for (int y = 0; y < ph; ++y)
      for (int x = 0; x < pw; ++x) {
        const double v = 80 * std::sin(x * 0.19 + c) * std::cos(y * 0.15) + (static_cast<int>(rng() % 9) - 4);
        img.planes[c].push_back(static_cast<int16_t>(v));
      }
  }
  return img;
}


// Reads the headers and all data of a file, then the whole image.
int Decode(const Bytes& file, Bytes* rgb, int piece = 0) {
  BufferImageStream s(file.data(), static_cast<int>(file.size()), piece);
  QLADecodeStream* d = QLACreateDecodeStream(GetMemoryManager(0));
  int r = QLAReadHeaders(d, &s);
  if (r <= 1) {
    MemWriter w;
    r = QLADecodeToRGB(d, &w, nullptr, 1);
    rgb->assign(w.block, w.block + w.size);
  }
  QLADestroyDecodeStream(d);
  return r;
}

// A stream that counts the bytes read from it.
class CountingStream : public BufferImageStream {
 public:
  using BufferImageStream::BufferImageStream;
  int read(void* buffer, int count) override {
    const int n = BufferImageStream::read(buffer, count);
    if (n > 0) bytesRead += n;
    return n;
  }
  long bytesRead = 0;
};

TEST(QlaProgressive, VersionOneInChunksOfAnySizeDecodesAsOne) {
  QlaImage img = Make(75, 61, 3, 3, 4);
  img.tileExpX = 6;
  Bytes whole;
  ASSERT_EQ(Decode(imagewriters::WriteQla(img), &whole), 0);
  ASSERT_EQ(whole.size(), 75u * 61 * 3);
  for (int bytes : {1, 7, 4096}) {
    SCOPED_TRACE(bytes);
    img.chunkBytes = bytes;
    const Bytes file = imagewriters::WriteQla(img);
    Bytes rgb;
    EXPECT_EQ(Decode(file, &rgb), 0);
    EXPECT_EQ(rgb, whole);
    // The stream hands out its bytes in pieces of that size as well.
    img.chunkBytes = 0;
    EXPECT_EQ(Decode(imagewriters::WriteQla(img), &rgb, bytes), 0);
    EXPECT_EQ(rgb, whole);
  }
}

// The coded data fed as it arrives, piece by piece through their own
// streams: a finish between pieces shows the image so far and answers 1;
// decoding then goes on where it stopped.
TEST(QlaProgressive, FinishOnPartialDataThenTheRest) {
  QlaImage img = Make(64, 48, 1, 3, 7);
  const Bytes file = imagewriters::WriteQla(img);
  Bytes whole;
  ASSERT_EQ(Decode(file, &whole), 0);
  const auto chunks = ChunksOf(file);
  imagewriters::ContainerWriter head("QLA");
  Bytes coded;
  for (const auto& [type, payload] : chunks) {
    if (type == 20) coded.insert(coded.end(), payload.begin(), payload.end());
    else head.Chunk(type, payload);
  }
  ASSERT_GT(coded.size(), 200u);
  // A flat grey picture, for comparison with what the first pieces give.
  const Bytes grey(whole.size(), 128);
  const long live = testhost::LiveAllocations();
  for (size_t piece : {size_t{1}, size_t{7}, size_t{4096}}) {
    SCOPED_TRACE(piece);
    QLADecodeStream* d = QLACreateDecodeStream(GetMemoryManager(0));
    BufferImageStream hs(head.bytes().data(), static_cast<int>(head.size()));
    EXPECT_EQ(QLAReadHeaders(d, &hs), kImageTruncated);  // headers only: no data chunk yet
    std::vector<double> psnr;
    size_t fed = 0;
    for (double share : {0.3, 0.6, 1.0}) {
      const size_t until = static_cast<size_t>(share * static_cast<double>(coded.size()));
      for (; fed < until; fed += piece) {
        const size_t n = std::min(piece, until - fed);
        BufferImageStream s(coded.data() + fed, static_cast<int>(n));
        ASSERT_EQ(QLADecodeV1Data(d, &s), 0);
        EXPECT_EQ(s.tell(), static_cast<int>(n));  // every byte taken
      }
      fed = until;
      MemWriter w;
      const int r = QLADecodeToRGB(d, &w, nullptr, 1);
      ASSERT_EQ(w.size, static_cast<int>(whole.size()));  // every row, before the end too
      const Bytes rgb(w.block, w.block + w.size);
      if (share < 1.0) {
        EXPECT_EQ(r, 1);
        psnr.push_back(oracle::Psnr(rgb, whole));
      } else {
        EXPECT_EQ(r, 0);
        EXPECT_EQ(rgb, whole);
      }
    }
    EXPECT_GT(psnr[0], oracle::Psnr(grey, whole) + 3);  // more than a blank picture
    EXPECT_GT(psnr[1], psnr[0]);
    // Finished: further data is refused.
    const uint8_t extra[2] = {0, 0};
    BufferImageStream s(extra, 2);
    EXPECT_EQ(QLADecodeV1Data(d, &s), kImageNoStream);
    QLADestroyDecodeStream(d);
  }
  EXPECT_EQ(testhost::LiveAllocations(), live);
}

// Version 2 with a resolution table: each finish takes a tile from where it
// paused; over all calls every tile's data is read from the stream once.
TEST(QlaProgressive, PausedVersionTwoTilesResume) {
  QlaImage img = Make(130, 70, 1, 3, 9);
  img.version = 2;
  img.mode = 2;
  img.tileExpX = 6;
  img.segmentsPerTile = 2;
  img.resolutionPairs = {0x0F, 0x3F, 0x6F};
  const Bytes file = imagewriters::WriteQla(img);
  Bytes whole;
  {
    QlaImage plain = img;
    plain.resolutionPairs.clear();
    ASSERT_EQ(Decode(imagewriters::WriteQla(plain), &whole), 0);
  }
  long segmentBytes = 0;
  for (const auto& [type, payload] : ChunksOf(file)) {
    if (type != 21) continue;
    for (size_t at = 0; at + 6 <= payload.size();) {
      const uint32_t value = ReadBE32(payload.data() + at + 2);
      if (payload[at + 1] == 2) segmentBytes += value - 2;
      at += 6 + value;
    }
  }
  CountingStream s(file.data(), static_cast<int>(file.size()));
  QLADecodeStream* d = QLACreateDecodeStream(GetMemoryManager(0));
  ASSERT_EQ(QLAReadHeaders(d, &s), 0);
  const long headersRead = s.bytesRead;
  std::vector<int> codes;
  Bytes last;
  for (int call = 0; call < 4; ++call) {
    MemWriter w;
    codes.push_back(QLADecodeToRGB(d, &w, nullptr, 1));
    last.assign(w.block, w.block + w.size);
  }
  EXPECT_EQ(codes, (std::vector<int>{1, 1, 1, 0}));
  EXPECT_EQ(last, whole);
  EXPECT_EQ(s.bytesRead - headersRead, segmentBytes);
  QLADestroyDecodeStream(d);
}

// A region decodes the tiles it meets and no others.
TEST(QlaProgressive, FinishDecodesOnlyTheTilesOfTheRegion) {
  QlaImage img = Make(200, 70, 3, 2, 11);
  img.version = 2;
  img.mode = 1;
  img.tileExpX = 6;  // four tiles across: 64, 64, 64, 8
  const Bytes file = imagewriters::WriteQla(img);
  Bytes whole;
  ASSERT_EQ(Decode(file, &whole), 0);
  std::vector<long> tileBytes;
  for (const auto& [type, payload] : ChunksOf(file)) {
    if (type != 21) continue;
    for (size_t at = 0; at + 6 <= payload.size();) {
      const uint32_t value = ReadBE32(payload.data() + at + 2);
      if (payload[at + 1] == 2) tileBytes.push_back(value - 2);
      at += 6 + value;
    }
  }
  ASSERT_EQ(tileBytes.size(), 4u);
  struct C {
    QlaRegion region;
    std::vector<int> tiles;
  } cases[] = {
      {{10, 5, 20, 30}, {0}},
      {{60, 0, 10, 70}, {0, 1}},
      {{190, 60, 100, 100}, {2, 3}},
      {{195, 0, 5, 70}, {3}},
      {{128, 0, 64, 1}, {2}},
  };
  for (const C& c : cases) {
    SCOPED_TRACE(c.region.left);
    CountingStream s(file.data(), static_cast<int>(file.size()));
    QLADecodeStream* d = QLACreateDecodeStream(GetMemoryManager(0));
    ASSERT_EQ(QLAReadHeaders(d, &s), 0);
    const long before = s.bytesRead;
    MemWriter w;
    ASSERT_EQ(QLADecodeToRGB(d, &w, &c.region, 1), 0);
    long expect = 0;
    for (int t : c.tiles) expect += tileBytes[static_cast<size_t>(t)];
    EXPECT_EQ(s.bytesRead - before, expect);
    // The region's pixels are those of the whole decode.
    const int x1 = std::min(200, c.region.left + c.region.width), y1 = std::min(70, c.region.top + c.region.height);
    for (int y = c.region.top; y < y1; ++y) {
      const size_t at = (static_cast<size_t>(y) * 200 + c.region.left) * 3;
      const size_t n = static_cast<size_t>(x1 - c.region.left) * 3;
      ASSERT_LE(at + n, static_cast<size_t>(w.size));
      EXPECT_TRUE(std::equal(w.block + at, w.block + at + n, whole.begin() + static_cast<long>(at))) << y;
    }
    // The rest is decoded when the whole image is asked for.
    MemWriter all;
    EXPECT_EQ(QLADecodeToRGB(d, &all, nullptr, 1), 0);
    EXPECT_EQ(Bytes(all.block, all.block + all.size), whole);
    EXPECT_EQ(s.bytesRead - before, tileBytes[0] + tileBytes[1] + tileBytes[2] + tileBytes[3]);
    QLADestroyDecodeStream(d);
  }
}

TEST(WaveletTransform, SubbandLayoutOfATileComponent) {
  QLADecodeStream* d = QLACreateDecodeStream(GetMemoryManager(0));
  d->width_ = d->height_ = 9;
  d->components_ = 1;
  d->levels_ = 1;
  d->hs_[0] = d->vs_[0] = 1;
  ASSERT_EQ(d->SetUpTiles(true), 0);
  const QlaTileRecord& r = d->tiles_[0][0];
  struct B {
    int x, y, w, h;
    uint32_t offset;
  } want[] = {{0, 0, 5, 5, 0}, {5, 0, 4, 5, 25}, {0, 5, 5, 4, 45}, {5, 5, 4, 4, 65}};
  for (int b = 0; b < 4; ++b) {
    EXPECT_EQ(r.bands[b].x, want[b].x) << b;
    EXPECT_EQ(r.bands[b].y, want[b].y) << b;
    EXPECT_EQ(r.bands[b].w, want[b].w) << b;
    EXPECT_EQ(r.bands[b].h, want[b].h) << b;
    EXPECT_EQ(r.bands[b].offset, want[b].offset) << b;
  }
  QLADestroyDecodeStream(d);
}

TEST(WaveletTransform, InverseKeepsAConstantAndASingleSample) {
  // A constant low-pass run with zero high-pass samples comes back constant.
  for (int n : {2, 3, 8, 9, 17}) {
    std::vector<int32_t> x(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) x[static_cast<size_t>(i)] = i % 2 ? 0 : 40 * 65536;
    WaveletTransform::InverseLifting(x.data(), n, 1);
    for (int i = 0; i < n; ++i) EXPECT_NEAR(x[static_cast<size_t>(i)] / 65536.0, 40.0, 0.01) << n << " " << i;
  }
  int32_t one = 12345;
  WaveletTransform::InverseLifting(&one, 1, 1);
  EXPECT_EQ(one, 12345);
  // A tile of one column is transformed only down its column.
  int32_t column[3 * 6] = {}, alone[3 * 6] = {};
  for (int y = 0; y < 3; ++y) column[y * 6] = alone[y * 6] = (y + 3) * 65536;
  WaveletTransform::InverseLevel(column, 1, 3, 6);
  WaveletTransform::InverseLifting(alone, 3, 6);
  for (int y = 0; y < 3; ++y) EXPECT_EQ(column[y * 6], alone[y * 6]) << y;
  EXPECT_NE(column[0], 3 * 65536);
}

}  // namespace
}  // namespace imagecodec
