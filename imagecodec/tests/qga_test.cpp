/*
 * Tests the QGA palette image decoder with files produced by the matching writer or assembled
 * chunk by chunk. MakeImage draws an indexed image, WriteQga encodes it and DecodeQga decodes it;
 * the RGB is then compared byte for byte with QgaExpectedRGB, which takes the number of colours
 * received so far. That limit matters for files of several passes, which can be decoded from a
 * prefix. Bad headers and failing allocations must give an error code, and the latter must leave
 * no block allocated.
 */
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "std_host.h"
#include "imagecodec/imagecodec.h"
#include "imagecodec/qga.h"
#include "imagewriters/writers.h"

namespace imagecodec {
namespace {

using imagewriters::Bytes;
using imagewriters::QgaImage;

QgaImage MakeImage(int w, int h, int colours, int passes, uint32_t seed) {
  std::mt19937 rng(seed);
  QgaImage img;
  img.width = w;
  img.height = h;
  img.colourCount = colours;
  img.passCount = passes;
  img.palette.resize(static_cast<size_t>(colours) * 3);
  for (auto& c : img.palette) c = static_cast<uint8_t>(rng());
  img.parent.assign(static_cast<size_t>(colours), 0);
  // A parent has a lower index than its colour (colour 1 can only get 0, colour 5 gets 0 to 4), so
  // following parents ends at colour 0 and can't loop.
  for (int i = 1; i < colours; ++i) img.parent[static_cast<size_t>(i)] = static_cast<uint8_t>(rng() % i);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      // Smooth regions with some noise, so that contexts matter.
      int v = ((x / 3) + (y / 2) * 5) % colours;
      if (rng() % 5 == 0) v = static_cast<int>(rng() % colours);
      img.indexes.push_back(static_cast<uint8_t>(v));
    }
  return img;
}

// Decodes through the function interface; returns the code of the step that
// failed (0 when all succeeded).
int DecodeQga(const Bytes& file, int arrived, int piece, std::vector<uint8_t>* rgb) {
  BufferImageStream stream(file.data(), static_cast<int>(file.size()), piece);
  // Only the first arrived bytes count as present, which imitates a download in progress.
  stream.setArrived(arrived);
  testhost::OutputCapture quiet;
  if (!IsQGAImage(&stream)) return -1;
  ZavqgaImage* image = CreateQGAImage(GetMemoryManager(0), &stream);
  if (!image) return -2;
  int w = 0, h = 0;
  int result = 0;
  // Failures from here on fall through to the delete below, while the two returns above have no
  // image to delete.
  if (!QGADecodeImageInformation(image, &w, &h)) {
    result = -3;
  } else {
    // Sized from the decoded header, because DecodeToRGB gets a bare pointer and no length. The
    // 0xEE fill helps to show pixels that the decoder did not write.
    rgb->assign(static_cast<size_t>(w) * h * 3, 0xEE);
    if (!QGADecodeToRGB(image, rgb->data())) result = -4;
  }
  DeleteQGAImage(image);
  return result;
}

struct RoundTrip {
  int w, h, colours, passes;
};

TEST(Qga, RoundTripsThroughTheWriter) {
  // The colour counts include values on and just past the pass limits 16, 32 and 64: 16 in one
  // pass, 17 in two, 33 and 64 in three.
  const RoundTrip cases[] = {{2, 2, 2, 1},    {3, 5, 7, 1},    {17, 9, 16, 1},  {9, 17, 17, 2},
                             {64, 3, 100, 4}, {3, 64, 128, 4}, {33, 33, 128, 3}, {40, 2, 33, 3},
                             {2, 40, 64, 3}};
  uint32_t seed = 1;
  for (const RoundTrip& c : cases) {
    const QgaImage img = MakeImage(c.w, c.h, c.colours, c.passes, seed++);
    const Bytes file = imagewriters::WriteQga(img);
    std::vector<uint8_t> rgb;
    ASSERT_EQ(DecodeQga(file, static_cast<int>(file.size()), 0, &rgb), 0) << c.w << "x" << c.h;
    EXPECT_EQ(rgb, imagewriters::QgaExpectedRGB(img, c.colours)) << c.w << "x" << c.h << " " << c.colours;
  }
}

TEST(Qga, StepMessagesGoToTheLog) {
  const QgaImage img = MakeImage(3, 2, 5, 1, 77);
  const Bytes file = imagewriters::WriteQga(img);
  BufferImageStream s(file.data(), static_cast<int>(file.size()));
  ZavqgaImage image(GetMemoryManager(0), &s);
  ASSERT_EQ(image.DecodeImageInformation(), 0);
  std::vector<uint8_t> rgb(3 * 2 * 3);
  // Capturing starts after the information step, so the log begins with the messages of
  // DecodeToRGB.
  testhost::OutputCapture cap;
  ASSERT_EQ(image.DecodeToRGB(rgb.data()), 0);
  // 46 = 18 + 28 characters, the length of both lines with their newlines.
  EXPECT_EQ(cap.logs.substr(0, 46), "Hello DecodeTORGB\nCase of QGA_COMP_RangeCoder\n");
  // Row 1, column 2 is the last pixel of the 3x2 image.
  EXPECT_NE(cap.logs.find("rowData[1][2] : "), std::string::npos);
  EXPECT_EQ(cap.logs.substr(cap.logs.size() - 8), "At Done\n");
  EXPECT_EQ(image.DecodeToRGB(nullptr), kImageUnsupported);
  EXPECT_NE(cap.logs.find("buffer is NULL\n"), std::string::npos);
}

TEST(Qga, PlainPixelData) {
  QgaImage img = MakeImage(5, 3, 9, 1, 99);
  img.compression = 0;
  const Bytes file = imagewriters::WriteQga(img);
  std::vector<uint8_t> rgb;
  ASSERT_EQ(DecodeQga(file, static_cast<int>(file.size()), 0, &rgb), 0);
  EXPECT_EQ(rgb, imagewriters::QgaExpectedRGB(img, 9));
  // A payload shorter than the rows fails.
  Bytes cut(file.begin(), file.end() - 4);
  EXPECT_NE(DecodeQga(cut, static_cast<int>(cut.size()), 0, &rgb), 0);
}

TEST(Qga, ByteByByteStreamMatchesOneShot) {
  const QgaImage img = MakeImage(21, 13, 70, 3, 5);
  const Bytes file = imagewriters::WriteQga(img);
  std::vector<uint8_t> whole, pieces;
  ASSERT_EQ(DecodeQga(file, static_cast<int>(file.size()), 0, &whole), 0);
  ASSERT_EQ(DecodeQga(file, static_cast<int>(file.size()), 1, &pieces), 0);
  EXPECT_EQ(whole, pieces);
}

TEST(Qga, ProgressiveArrivalDecodesWhatHasArrived) {
  const QgaImage img = MakeImage(19, 11, 100, 4, 8);
  std::vector<size_t> passEnds;
  const Bytes file = imagewriters::WriteQga(img, &passEnds);
  ASSERT_EQ(passEnds.size(), 4u);
  // Colours known after each pass: 16, then doubling, with the last pass stopping at the image's
  // 100.
  const int limits[4] = {16, 32, 64, 100};
  for (size_t arrived = 0; arrived <= file.size(); ++arrived) {
    std::vector<uint8_t> rgb;
    const int r = DecodeQga(file, static_cast<int>(arrived), 0, &rgb);
    // Counts the passes that have arrived whole. One byte before the second pass ends this gives
    // 1, so a decode that succeeds there has to show the first 16 colours only.
    int passes = 0;
    while (passes < 4 && passEnds[static_cast<size_t>(passes)] <= arrived) ++passes;
    bool atPassEnd = false;
    for (size_t e : passEnds) atPassEnd |= e == arrived;
    if (atPassEnd) {
      // passes is at least 1 here, as the pass end equal to arrived has been counted, which keeps
      // limits[passes - 1] in range.
      ASSERT_EQ(r, 0) << arrived;
      EXPECT_EQ(rgb, imagewriters::QgaExpectedRGB(img, limits[passes - 1])) << arrived;
    } else if (r == 0) {
      // Only a prefix that ends inside a chunk header after complete passes
      // can decode; it shows the colours of those passes.
      ASSERT_GT(passes, 0) << arrived;
      EXPECT_EQ(rgb, imagewriters::QgaExpectedRGB(img, limits[passes - 1])) << arrived;
    }
  }
}

TEST(Qga, HeaderAndChunkChecks) {
  struct Case {
    const char* name;
    int colours, width, compression, passes;
    // The accepted bytes 0x01 and 0x12 have a high digit no larger than the low one; the rejected
    // 0x21 and 0x10 have a larger one.
    uint8_t parts;
    int expectInfo;  // 1 success
  } cases[] = {
      {"ok", 16, 4, 1, 1, 0x01, 1},       {"one colour", 1, 4, 1, 1, 0x01, 0},
      {"129 colours", 129, 4, 1, 1, 0x01, 0}, {"width 1", 16, 1, 1, 1, 0x01, 0},
      {"compression 2", 16, 4, 2, 1, 0x01, 0}, {"no passes", 16, 4, 1, 0, 0x01, 0},
      {"8 passes", 16, 4, 1, 8, 0x01, 0}, {"parts 0x12", 16, 4, 1, 1, 0x12, 1},
      {"parts 0x21", 16, 4, 1, 1, 0x21, 0}, {"parts 0x10", 16, 4, 1, 1, 0x10, 0},
  };
  for (const Case& c : cases) {
    imagewriters::ContainerWriter f("QGA");
    f.Chunk(0, {c.parts});
    // Nine bytes: width, height and colour count as big-endian 16-bit values, then compression, a
    // zero and the pass count.
    Bytes header;
    imagewriters::PutBE16(header, static_cast<uint32_t>(c.width));
    imagewriters::PutBE16(header, 4);
    imagewriters::PutBE16(header, static_cast<uint32_t>(c.colours));
    header.push_back(static_cast<uint8_t>(c.compression));
    header.push_back(0);
    header.push_back(static_cast<uint8_t>(c.passes));
    f.Chunk(2, header);
    // Zeros are enough as payload, because this test stops at the information step and decodes no
    // pixels.
    f.Chunk(4, Bytes(10, 0));
    BufferImageStream s(f.bytes().data(), static_cast<int>(f.size()));
    ZavqgaImage image(GetMemoryManager(0), &s);
    const int r = image.DecodeImageInformation();
    EXPECT_EQ(r == 0 ? 1 : 0, c.expectInfo) << c.name;
    if (!c.expectInfo) {
      EXPECT_EQ(r, kImageUnsupported) << c.name;
    }
  }
  // An unknown chunk type, a missing chunk 0, a chunk past the end.
  {
    imagewriters::ContainerWriter f("QGA");
    f.Chunk(0, {1});
    // Unlike the QDA decoder, which skips an unknown chunk without the copy flag, this one must
    // refuse the file.
    f.Chunk(7, {1, 2});
    BufferImageStream s(f.bytes().data(), static_cast<int>(f.size()));
    ZavqgaImage image(GetMemoryManager(0), &s);
    EXPECT_EQ(image.DecodeImageInformation(), kImageUnsupported);
  }
  {
    const QgaImage img = MakeImage(4, 4, 4, 1, 3);
    Bytes file = imagewriters::WriteQga(img);
    // The 8-byte signature is followed by chunk 0, made of a 4-byte chunk header and its single
    // payload byte, hence the range 8 to 13.
    file.erase(file.begin() + 8, file.begin() + 13);  // drop chunk 0
    BufferImageStream s(file.data(), static_cast<int>(file.size()));
    ZavqgaImage image(GetMemoryManager(0), &s);
    EXPECT_EQ(image.DecodeImageInformation(), kImageUnsupported);
  }
  {
    imagewriters::ContainerWriter f("QGA");
    f.Chunk(0, {1});
    // Declares 500 bytes but holds 3. Missing data has a code of its own, apart from malformed
    // data, since more may still arrive.
    f.ChunkWithLength(1, 500, {1, 2, 3});
    BufferImageStream s(f.bytes().data(), static_cast<int>(f.size()));
    ZavqgaImage image(GetMemoryManager(0), &s);
    EXPECT_EQ(image.DecodeImageInformation(), kImageTruncated);
  }
}

TEST(Qga, AuxiliaryChunkAndParts) {
  QgaImage img = MakeImage(4, 4, 4, 1, 4);
  img.auxiliary = Bytes(40, 0x42);
  img.partsByte = 0x13;
  const Bytes file = imagewriters::WriteQga(img);
  BufferImageStream s(file.data(), static_cast<int>(file.size()));
  ZavqgaImage image(GetMemoryManager(0), &s);
  ASSERT_EQ(image.DecodeImageInformation(), 0);
  EXPECT_EQ(image.HasAuxiliaryChunk(), 1);
  EXPECT_EQ(image.GetPassCount(), 1);
  // Each call advances a position kept in the image, so the order of these calls matters. 0x13
  // gives the parts from its high digit to its low one, 1 to 3, and then -1.
  EXPECT_EQ(image.GetNextPartIndex(), 1);
  EXPECT_EQ(image.GetNextPartIndex(), 2);
  EXPECT_EQ(image.GetNextPartIndex(), 3);
  EXPECT_EQ(image.GetNextPartIndex(), -1);
  MemWriter aux;
  ASSERT_EQ(image.WriteAuxiliaryChunk(&aux), 0);
  EXPECT_EQ(aux.size, 40);
}

TEST(Qga, CorruptAndStarvedDataIsRejectedCleanly) {
  const QgaImage img = MakeImage(23, 17, 128, 4, 12);
  const Bytes file = imagewriters::WriteQga(img);
  std::mt19937 rng(3);
  for (int trial = 0; trial < 60; ++trial) {
    Bytes bad = file;
    // The signature is spared so that the damage reaches the chunk and pixel decoding.
    for (int k = 0; k < 3; ++k) bad[8 + rng() % (bad.size() - 8)] ^= static_cast<uint8_t>(1 + rng() % 255);
    std::vector<uint8_t> rgb;
    DecodeQga(bad, static_cast<int>(bad.size()), 0, &rgb);  // any result; no fault
  }
  // Every allocation failing in turn: a failure code and nothing leaked.
  const long live = testhost::LiveAllocations();
  for (int n = 1; n <= 3; ++n) {  // row buffer, decoder, cells
    std::vector<uint8_t> rgb(23 * 17 * 3);
    BufferImageStream s(file.data(), static_cast<int>(file.size()));
    ZavqgaImage* image = CreateQGAImage(GetMemoryManager(0), &s);
    ASSERT_NE(image, nullptr);
    testhost::OutputCapture quiet;
    int w, h;
    ASSERT_EQ(QGADecodeImageInformation(image, &w, &h), 1);
    // Armed only after creation and the information step, so n counts the allocations made inside
    // DecodeToRGB. If their number or order changes, this loop has to follow.
    testhost::FailAllocationAfter(n);
    const int r = image->DecodeToRGB(rgb.data());
    testhost::FailAllocationAfter(0);
    EXPECT_NE(r, 0) << n;
    DeleteQGAImage(image);
  }
  EXPECT_EQ(testhost::LiveAllocations(), live);
}

}  // namespace
}  // namespace imagecodec
