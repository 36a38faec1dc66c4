/*
 * Checks the JPEG encoder by writing synthetic sample planes to memory, walking the marker
 * segments of the result and having libjpeg-turbo decode it. The decoded bytes are compared by
 * PSNR with the same planes expanded to full size, since lossy coding rules out an exact match.
 * Other cases look at byte stuffing, refused writes, a failed allocation and the forward DCT
 * alone. The injected allocation failure stays armed until it is reset, so it has to be switched
 * off before the next test.
 */
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "std_host.h"
#include "imagecodec/jpeg_writer.h"
#include "jpeg_oracle.h"

namespace imagecodec {
namespace {

using oracle::Bytes;

// planes[c] points into data[c] and owns nothing. Moving a Planes keeps these pointers valid, but
// a copy would still point at the original's vectors, and growing data[c] could leave planes[c]
// dangling.
struct Planes {
  int w, h, n;
  std::vector<std::vector<int16_t>> data;
  std::vector<JpegPlane> planes;
};

// Smooth test planes with a little noise; plane c has factors (hs[c], vs[c])
// relative to the largest.
Planes MakePlanes(int w, int h, int n, const int* hs, const int* vs, uint32_t seed) {
  std::mt19937 rng(seed);
  Planes p{w, h, n, {}, {}};
  int hmax = 1, vmax = 1;
  for (int c = 0; c < n; ++c) {
    hmax = std::max(hmax, hs[c]);
    vmax = std::max(vmax, vs[c]);
  }
  p.data.resize(static_cast<size_t>(n));
  for (int c = 0; c < n; ++c) {
    // Rounds up so that a partial sample is kept: width 33 with factor 1 of 2 gives (33 + 1) / 2 =
    // 17 columns.
    const int pw = (w * hs[c] + hmax - 1) / hmax, ph = (h * vs[c] + vmax - 1) / vmax;
    for (int y = 0; y < ph; ++y)
      for (int x = 0; x < pw; ++x) {
        // Ranges from -100 - 4 = -104 to 99 + 4 = 103, so adding 128 in Expanded gives 24 to 231
        // without wrapping.
        int v = (x * (4 + c) + y * 3) % 200 - 100 + static_cast<int>(rng() % 9) - 4;
        p.data[c].push_back(static_cast<int16_t>(v));
      }
    p.planes.push_back({p.data[c].data(), pw, ph, pw, hs[c], vs[c]});
  }
  return p;
}

// Positions of the markers of a JPEG file (0xFF followed by a code), walking
// segments up to SOS.
std::vector<std::pair<uint8_t, size_t>> Segments(const Bytes& j) {
  std::vector<std::pair<uint8_t, size_t>> out;
  size_t i = 2;
  while (i + 4 <= j.size() && j[i] == 0xFF) {
    out.emplace_back(j[i + 1], i);
    // Entropy-coded data follows the SOS header, so lengths can't be followed past it. SOS is
    // therefore the last entry when it is found.
    if (j[i + 1] == 0xDA) break;
    // The big-endian length counts its own two bytes but not the marker: a length of 67 moves on
    // by 69.
    i += 2 + ((j[i + 2] << 8) | j[i + 3]);
  }
  return out;
}

int CountSegments(const Bytes& j, uint8_t code) {
  int n = 0;
  for (auto& s : Segments(j)) n += s.first == code;
  return n;
}

Bytes Encode(const Planes& p, int transform, int* result = nullptr) {
  MemWriter out;
  const int r = WritePlanesAsJpeg(GetMemoryManager(0), &out, p.w, p.h, p.n, transform, p.planes.data());
  if (result) *result = r;
  return out.block ? Bytes(out.block, out.block + out.size) : Bytes();
}

// The source plane c expanded to full size (box upsampling).
Bytes Expanded(const Planes& p, int c, int hmax, int vmax) {
  Bytes out;
  const JpegPlane& pl = p.planes[c];
  // Multiplying before dividing picks the covering sample: with h = 1 and hmax = 2, columns 4 and
  // 5 both read sample 2. Adding 128 turns the signed samples into bytes.
  for (int y = 0; y < p.h; ++y)
    for (int x = 0; x < p.w; ++x)
      out.push_back(static_cast<uint8_t>(pl.samples[(y * pl.v / vmax) * pl.stride + x * pl.h / hmax] + 128));
  return out;
}

TEST(JpegWriter, GreyImageStructureAndQuality) {
  const int one[1] = {1};
  for (auto [w, h] : {std::pair{9, 9}, {1, 1}, {8, 8}, {37, 23}}) {
    const Planes p = MakePlanes(w, h, 1, one, one, 3);
    int r;
    const Bytes j = Encode(p, 0, &r);
    ASSERT_EQ(r, 0);
    EXPECT_EQ(CountSegments(j, 0xDB), 1);
    EXPECT_EQ(CountSegments(j, 0xC4), 2);
    EXPECT_EQ(CountSegments(j, 0xEE), 0);
    const size_t sos = Segments(j).back().second;
    EXPECT_EQ(j[sos + 4], 1);  // one component in the scan
    int dw, dh, warnings;
    const Bytes rgb = oracle::Decompress(j, &dw, &dh, &warnings);
    EXPECT_EQ(dw, w);
    EXPECT_EQ(dh, h);
    EXPECT_EQ(warnings, 0);
    Bytes grey;
    for (size_t i = 0; i < rgb.size(); i += 3) grey.push_back(rgb[i]);
    EXPECT_GT(oracle::Psnr(grey, Expanded(p, 0, 1, 1)), 38.0) << w << "x" << h;
  }
}

TEST(JpegWriter, ColourTransformsAreReadCorrectly) {
  const int ones[3] = {1, 1, 1};
  // R, G, B planes (transform 0 and 5): an Adobe marker with transform 0.
  for (int transform : {0, 5}) {
    const Planes p = MakePlanes(30, 21, 3, ones, ones, 4);
    const Bytes j = Encode(p, transform);
    ASSERT_EQ(CountSegments(j, 0xEE), 1) << transform;
    const size_t app = Segments(j)[0].second;
    // Offset 15 is the transform byte: 2 marker, 2 length, 5 tag, 2 version and 4 flag bytes come
    // before it. Using entry 0 also requires this marker to be the first segment after SOI.
    EXPECT_EQ(j[app + 15], 0) << transform;
    int w, h, warnings;
    const Bytes rgb = oracle::Decompress(j, &w, &h, &warnings);
    for (int c = 0; c < 3; ++c) {
      Bytes channel;
      for (size_t i = c; i < rgb.size(); i += 3) channel.push_back(rgb[i]);
      EXPECT_GT(oracle::Psnr(channel, Expanded(p, c, 1, 1)), 36.0) << transform << " " << c;
    }
  }
  // One component with transform 2: the marker, transform byte 0.
  {
    const Planes p = MakePlanes(16, 16, 1, ones, ones, 5);
    const Bytes j = Encode(p, 2);
    ASSERT_EQ(CountSegments(j, 0xEE), 1);
    EXPECT_EQ(j[Segments(j)[0].second + 15], 0);
  }
  // YCbCr with 4:2:0 chroma: no marker; the decoder's raw YCbCr matches.
  {
    const int hs[3] = {2, 1, 1}, vs[3] = {2, 1, 1};
    const Planes p = MakePlanes(33, 17, 3, hs, vs, 6);
    const Bytes j = Encode(p, 3);
    EXPECT_EQ(CountSegments(j, 0xEE), 0);
    EXPECT_EQ(CountSegments(j, 0xDB), 2);
    EXPECT_EQ(CountSegments(j, 0xC4), 4);
    int w, h, warnings;
    const Bytes ycc = oracle::Decompress(j, &w, &h, &warnings, true);
    ASSERT_EQ(w, 33);
    ASSERT_EQ(h, 17);
    for (int c = 0; c < 3; ++c) {
      Bytes channel;
      for (size_t i = c; i < ycc.size(); i += 3) channel.push_back(ycc[i]);
      EXPECT_GT(oracle::Psnr(channel, Expanded(p, c, 2, 2)), 34.0) << c;
    }
  }
}

TEST(JpegWriter, StuffsEveryFFByteOfTheCodedData) {
  // Noise gives many 0xFF bytes in the coded data.
  const int one[1] = {1};
  Planes p = MakePlanes(64, 64, 1, one, one, 7);
  std::mt19937 rng(1);
  for (auto& v : p.data[0]) v = static_cast<int16_t>(static_cast<int>(rng() % 256) - 128);
  const Bytes j = Encode(p, 0);
  const size_t sos = Segments(j).back().second;
  const size_t start = sos + 2 + ((j[sos + 2] << 8) | j[sos + 3]);
  int ffs = 0;
  // Stops before the last two bytes, the EOI marker, whose 0xFF is not stuffed.
  for (size_t i = start; i + 2 < j.size(); ++i) {
    if (j[i] != 0xFF) continue;
    ++ffs;
    EXPECT_EQ(j[i + 1], 0x00) << i;
    ++i;
  }
  // Without a single 0xFF in the data the loop above would prove nothing.
  EXPECT_GT(ffs, 0);
  EXPECT_EQ(j[j.size() - 2], 0xFF);
  EXPECT_EQ(j.back(), 0xD9);
}

TEST(JpegWriter, RefusedWritesAndMemoryFailure) {
  const int one[1] = {1};
  const Planes p = MakePlanes(40, 40, 1, one, one, 8);
  class Limited : public Writer {
   public:
    explicit Limited(int left) : left_(left) {}
    int Write(const void*, int n) override {
      // A refusal leaves left_ unchanged, so a later, smaller write could still succeed; the
      // encoder has to remember the failure.
      if (left_ < n) return 0;
      left_ -= n;
      return 1;
    }
    int WriteAt(const void*, int, int) override { return 0; }

   private:
    int left_;
  };
  for (int room : {0, 256, 600}) {
    Limited w(room);
    EXPECT_EQ(WritePlanesAsJpeg(GetMemoryManager(0), &w, p.w, p.h, 1, 0, p.planes.data()), 1) << room;
  }
  // 1 makes the next allocation fail and 0 turns the injection off. The result 4 tells this
  // failure apart from the 1 of a refused write.
  testhost::FailAllocationAfter(1);
  MemWriter out;
  EXPECT_EQ(WritePlanesAsJpeg(GetMemoryManager(0), &out, p.w, p.h, 1, 0, p.planes.data()), 4);
  testhost::FailAllocationAfter(0);
}

TEST(JpegWriter, ForwardDctOfAConstantBlockIsItsDcOnly) {
  int16_t block[64];
  for (auto& v : block) v = 50;
  int32_t out[64];
  DecodeJpegUtils().ForwardDct(block, 8, out);
  EXPECT_NEAR(out[0], 400, 2);  // 8 x the mean in JPEG's scaling
  // Rounding is tolerated in the DC only; the other 63 outputs must be exactly zero.
  for (int k = 1; k < 64; ++k) EXPECT_EQ(out[k], 0) << k;
}

}  // namespace
}  // namespace imagecodec
