/*
 * Tests the QDA decoder against files built on the spot: libjpeg-turbo compresses synthetic
 * pixels, its quantised coefficients are repackaged as QDA, and the result is decoded to RGB or
 * transcoded back to JPEG. RGB output is compared with libjpeg's own decode within a small
 * tolerance, transcoded coefficients exactly. Hand-built chunk lists, cut and corrupted files,
 * refusing writers and failing allocations cover the error paths. Tests that bypass IsQDAImage
 * first seek the stream to 8, where that check would have left it.
 */
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "std_host.h"
#include "imagecodec/imagecodec.h"
#include "imagecodec/qda.h"
#include "imagewriters/writers.h"
#include "jpeg_oracle.h"

namespace imagecodec {
namespace {

using oracle::Bytes;

Bytes MakePixels(int w, int h, int n, uint32_t seed) {
  std::mt19937 rng(seed);
  Bytes p;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      for (int c = 0; c < n; ++c) {
        int v = (x * (3 + c) + y * (5 - c)) % 256;
        // At most (255 + 23) / 2 = 139, plus 40 per component: 219 for the third one, so the clamp
        // below is not reached with up to three components.
        v = (v + static_cast<int>(rng() % 24)) / 2 + 40 * c;
        p.push_back(static_cast<uint8_t>(v > 255 ? 255 : v));
      }
  return p;
}

// Carries the quantised coefficients and tables over unchanged, in natural order, which is what
// lets the transcoding test demand equality. Only the region test passes restart rows.
imagewriters::QdaImage ToQda(const oracle::Coefficients& k, std::vector<int> restarts = {}) {
  imagewriters::QdaImage q;
  q.width = k.width;
  q.height = k.height;
  q.restartRows = std::move(restarts);
  for (int c = 0; c < k.components; ++c) {
    imagewriters::QdaComponent qc;
    qc.h = k.comp[c].h;
    qc.v = k.comp[c].v;
    qc.blocksAcross = k.comp[c].blocksAcross;
    qc.blocksDown = k.comp[c].blocksDown;
    qc.coefficients = k.comp[c].blocks;
    qc.quant = k.comp[c].quant;
    q.components.push_back(qc);
  }
  return q;
}

struct Case {
  const char* name;
  int w, h, n, h0, v0;
  bool threeTables;
};

// Sizes such as 37x53 and 17x16 leave partial blocks or MCUs at the edges, and 1x1 is smaller than
// a single block.
const Case kCases[] = {
    {"grey 37x53", 37, 53, 1, 1, 1, false},     {"grey 1x1", 1, 1, 1, 1, 1, false},
    {"444 37x53", 37, 53, 3, 1, 1, false},      {"420 37x53", 37, 53, 3, 2, 2, false},
    {"422 64x40", 64, 40, 3, 2, 1, false},      {"420 1x1", 1, 1, 3, 2, 2, false},
    {"420 17x16", 17, 16, 3, 2, 2, false},      {"440 9x33", 9, 33, 3, 1, 2, false},
    {"three tables 40x24", 40, 24, 3, 2, 2, true},
};

// Runs the function interface from the signature check to the output. ok is 0 unless the decode
// succeeds; after a failed decode the returned bytes are whatever had been written by then, so
// success has to be judged by ok and not by the size.
Bytes DecodeRgb(const Bytes& qda, int piece, int* ok) {
  BufferImageStream s(qda.data(), static_cast<int>(qda.size()), piece);
  testhost::OutputCapture quiet;
  *ok = 0;
  if (!IsQDAImage(&s)) return {};
  ZavqdaImage* image = CreateQDAImage(GetMemoryManager(0), &s);
  int w = 0, h = 0;
  Bytes out;
  if (QDADecodeImageInformation(image, &w, &h)) {
    MemWriter writer;
    *ok = QDADecodeToRGB(image, &writer);
    if (writer.block) out.assign(writer.block, writer.block + writer.size);
  }
  // Reached whether or not decoding worked, so that the checks on LiveAllocations also hold for
  // damaged files.
  DeleteQDAImage(image);
  return out;
}

TEST(Qda, DecodesLikeLibjpegAndTranscodesToTheSameCoefficients) {
  uint32_t seed = 1;
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    oracle::CompressOptions o;
    o.h0 = c.h0;
    o.v0 = c.v0;
    o.threeTables = c.threeTables;
    const Bytes src = oracle::Compress(MakePixels(c.w, c.h, c.n, seed++), c.w, c.h, c.n, o);
    const oracle::Coefficients k = oracle::ReadCoefficients(src);
    const Bytes qda = imagewriters::WriteQda(ToQda(k));

    int ok = 0;
    const Bytes rgb = DecodeRgb(qda, 0, &ok);
    ASSERT_EQ(ok, 1);
    int w, h, warnings;
    const Bytes ref = oracle::Decompress(src, &w, &h, &warnings);
    ASSERT_EQ(rgb.size(), ref.size());
    int worst = 0;
    for (size_t i = 0; i < rgb.size(); ++i) worst = std::max(worst, std::abs(rgb[i] - ref[i]));
    // Two decoders may round differently in the IDCT and the colour conversion, hence a tolerance
    // instead of equality.
    EXPECT_LE(worst, 2);

    // Fed one byte at a time, the decoder gives the same bytes.
    int ok2 = 0;
    EXPECT_EQ(DecodeRgb(qda, 1, &ok2), rgb);

    // Transcoding gives back every coefficient and table.
    BufferImageStream s(qda.data(), static_cast<int>(qda.size()));
    s.seek(8);
    std::jmp_buf jump;
    QDADecodeControl control;
    QDAInitDecodeControl(&control, &jump);
    MemWriter jpeg;
    ASSERT_EQ(QDATranscodeToJpeg(GetMemoryManager(0), &s, &jpeg, &control), kQdaDone);
    const Bytes out(jpeg.block, jpeg.block + jpeg.size);
    const oracle::Coefficients back = oracle::ReadCoefficients(out);
    EXPECT_EQ(back.warnings, 0);
    ASSERT_EQ(back.components, k.components);
    for (int ci = 0; ci < k.components; ++ci) {
      // Equality rules out a detour through pixels, where a second round of DCT and quantisation
      // would change some coefficients.
      EXPECT_EQ(back.comp[ci].quant, k.comp[ci].quant) << ci;
      EXPECT_EQ(back.comp[ci].blocks, k.comp[ci].blocks) << ci;
    }
  }
}

TEST(Qda, RegionDecodeStartsAtTheRowIndex) {
  oracle::CompressOptions o;
  o.h0 = o.v0 = 2;
  const int w = 70, h = 100;
  const Bytes src = oracle::Compress(MakePixels(w, h, 3, 9), w, h, 3, o);
  // With 2x2 sampling an MCU row covers 16 lines, so 100 lines make 7 rows; the restart values 2,
  // 4 and 5 lie below that.
  const Bytes qda = imagewriters::WriteQda(ToQda(oracle::ReadCoefficients(src), {2, 4, 5}));
  int ok = 0;
  const Bytes full = DecodeRgb(qda, 0, &ok);
  ASSERT_EQ(ok, 1);
  // The last region reaches past the right and bottom edges. The decoder has to accept it, and the
  // loops below clip it with std::min.
  const QdaRegion regions[] = {{0, 70, 70, 10}, {10, 33, 20, 40}, {0, 0, 70, 100}, {5, 95, 100, 100}};
  for (const QdaRegion& r : regions) {
    BufferImageStream s(qda.data(), static_cast<int>(qda.size()));
    s.seek(8);
    std::jmp_buf jump;
    QDADecodeControl control;
    QDAInitDecodeControl(&control, &jump);
    MemWriter out;
    ASSERT_EQ(QDADecode(GetMemoryManager(0), &s, &out, &r, &control), kQdaDone);
    for (int y = r.top; y < std::min(h, r.top + r.height); ++y)
      for (int x = r.left; x < std::min(w, r.left + r.width); ++x)
        for (int c = 0; c < 3; ++c) {
          // A region is written at its place in the full-size image, not packed: pixel (10, 33)
          // starts at (33 * 70 + 10) * 3 = 6960. Bytes outside the region are not checked.
          const size_t at = (static_cast<size_t>(y) * w + x) * 3 + c;
          ASSERT_LT(at, static_cast<size_t>(out.size));
          ASSERT_EQ(out.block[at], full[at]) << x << "," << y;
        }
  }
}

// Builds the 14-byte header payload: two big-endian sizes, the version, byte5, then two groups of
// three equal factors, each closed by a zero. The callers below change single fields of a header
// that is otherwise accepted.
Bytes Header(int w, int h, int version, int byte5, int factor = 1) {
  Bytes b;
  imagewriters::PutBE16(b, static_cast<uint32_t>(w));
  imagewriters::PutBE16(b, static_cast<uint32_t>(h));
  b.push_back(static_cast<uint8_t>(version));
  b.push_back(static_cast<uint8_t>(byte5));
  for (int i = 0; i < 8; ++i) b.push_back(static_cast<uint8_t>(i == 3 || i == 7 ? 0 : factor));
  return b;
}

TEST(Qda, HeaderAndChunkChecks) {
  struct C {
    const char* name;
    std::vector<std::pair<int, Bytes>> chunks;
    bool copyOnLast;
    bool infoOk;
  };
  Bytes quant(65, 1);
  quant[0] = 0x10;
  Bytes quantBoth = quant;
  // 0x30 shares bit 0x10 with the other table and adds 0x20. The shared bit clashes when both
  // tables are present, the added one when the image has a single component.
  quantBoth[0] = 0x30;
  const std::vector<C> cases = {
      {"ok", {{0, Header(8, 8, 1, 0x05)}}, false, true},
      {"version 2", {{0, Header(8, 8, 2, 0x05)}}, false, false},
      {"byte 5 0x0D", {{0, Header(8, 8, 1, 0x0D)}}, false, false},
      {"width 0", {{0, Header(0, 8, 1, 0x05)}}, false, false},
      {"width 4097", {{0, Header(4097, 8, 1, 0x05)}}, false, false},
      {"factor 3", {{0, Header(8, 8, 1, 0x0F, 3)}}, false, false},
      {"short header", {{0, Bytes(10, 1)}}, false, false},
      {"unknown chunk with copy flag", {{9, {1, 2}}}, true, false},
      {"unknown chunk skipped", {{9, {1, 2}}, {0, Header(8, 8, 1, 0x05)}}, false, true},
  };
  for (const C& c : cases) {
    imagewriters::ContainerWriter f("QDA");
    for (size_t i = 0; i < c.chunks.size(); ++i)
      f.Chunk(c.chunks[i].first, c.chunks[i].second, c.copyOnLast && i + 1 == c.chunks.size());
    BufferImageStream s(f.bytes().data(), static_cast<int>(f.size()));
    s.seek(8);
    ZavqdaImage image(GetMemoryManager(0), &s);
    // The method returns 0 on success, unlike the function interface, which returns 1.
    EXPECT_EQ(image.DecodeImageInformation() == 0, c.infoOk) << c.name;
    // The position must be restored even after a failure, so that a decode can read the chunks
    // again from the first.
    EXPECT_EQ(s.tell(), 8) << c.name;
  }
  // Decoding checks: a table selected twice, a row index of 7 bytes, a table
  // for a component the image lacks, an index offset past the end.
  const std::vector<std::pair<const char*, std::vector<std::pair<int, Bytes>>>> decodeCases = {
      {"selected twice", {{0, Header(8, 8, 1, 0x0F)}, {1, quant}, {1, quantBoth}, {3, Bytes(20, 0)}}},
      {"index of 7 bytes", {{0, Header(8, 8, 1, 0x05)}, {2, Bytes(7, 0)}, {3, Bytes(20, 0)}}},
      {"table beyond components", {{0, Header(8, 8, 1, 0x05)}, {1, quantBoth}, {3, Bytes(20, 0)}}},
      {"index past the end", {{0, Header(8, 32, 1, 0x05)}, {2, {0, 8, 0, 0, 1, 0}}, {3, Bytes(20, 0)}}},
      {"no data", {{0, Header(8, 8, 1, 0x05)}}},
  };
  for (const auto& [name, chunks] : decodeCases) {
    imagewriters::ContainerWriter f("QDA");
    for (const auto& [type, payload] : chunks) f.Chunk(type, payload);
    BufferImageStream s(f.bytes().data(), static_cast<int>(f.size()));
    s.seek(8);
    ZavqdaImage image(GetMemoryManager(0), &s);
    MemWriter out;
    // DecodeToRGB runs here without DecodeImageInformation before it, so it has to find and check
    // the header itself.
    EXPECT_EQ(image.DecodeToRGB(&out), kImageUnsupported) << name;
  }
}

TEST(Qda, TruncatedCorruptedAndRefused) {
  oracle::CompressOptions o;
  o.h0 = o.v0 = 2;
  const Bytes src = oracle::Compress(MakePixels(45, 37, 3, 4), 45, 37, 3, o);
  const Bytes qda = imagewriters::WriteQda(ToQda(oracle::ReadCoefficients(src)));
  // Baseline for the checks below: failed, corrupted and refused runs must give back what they
  // allocated.
  const long live = testhost::LiveAllocations();
  // Starting at 8 keeps the signature whole, so the failure comes from the chunks and not from
  // IsQDAImage. The bound leaves at least 7 bytes missing at the end.
  for (size_t cut = 8; cut + 6 < qda.size(); cut += 97) {
    Bytes part(qda.begin(), qda.begin() + static_cast<long>(cut));
    int ok = 1;
    DecodeRgb(part, 0, &ok);
    EXPECT_EQ(ok, 0) << cut;
  }
  EXPECT_EQ(testhost::LiveAllocations(), live);
  std::mt19937 rng(17);
  for (int trial = 0; trial < 80; ++trial) {
    Bytes bad = qda;
    // Leaves the signature alone. The XOR value is 1 to 255, never 0, so a single hit does change
    // its byte.
    for (int k = 0; k < 2; ++k) bad[8 + rng() % (bad.size() - 8)] ^= static_cast<uint8_t>(1 + rng() % 255);
    int ok;
    DecodeRgb(bad, 0, &ok);
    BufferImageStream s(bad.data(), static_cast<int>(bad.size()));
    s.seek(8);
    std::jmp_buf jump;
    QDADecodeControl control;
    QDAInitDecodeControl(&control, &jump);
    MemWriter jpeg;
    // A damaged file may still transcode, but then libjpeg must be able to read the result without
    // an error.
    if (QDATranscodeToJpeg(GetMemoryManager(0), &s, &jpeg, &control) == kQdaDone) {
      int w, h, warnings;
      EXPECT_NO_THROW(oracle::Decompress(Bytes(jpeg.block, jpeg.block + jpeg.size), &w, &h, &warnings));
    }
  }
  EXPECT_EQ(testhost::LiveAllocations(), live);
  // A writer that refuses is a failure, not a truncated success.
  class Refusing : public Writer {
   public:
    int Write(const void*, int) override { return 0; }
    int WriteAt(const void*, int, int) override { return 0; }
  } refusing;
  BufferImageStream s(qda.data(), static_cast<int>(qda.size()));
  s.seek(8);
  std::jmp_buf jump;
  QDADecodeControl control;
  QDAInitDecodeControl(&control, &jump);
  EXPECT_EQ(QDATranscodeToJpeg(GetMemoryManager(0), &s, &refusing, &control), kQdaFailed);
  // The transcode above has moved the stream, so the next attempt has to go back to the first
  // chunk.
  s.seek(8);
  EXPECT_EQ(QDADecode(GetMemoryManager(0), &s, &refusing, nullptr, &control), kQdaFailed);
  // Each allocation failing in turn.
  for (int n = 1; n <= 8; ++n) {
    BufferImageStream t(qda.data(), static_cast<int>(qda.size()));
    t.seek(8);
    MemWriter out;
    // Makes the nth allocation from here on fail. It is set just before the decode and cleared
    // right after, so that nothing else is hit.
    testhost::FailAllocationAfter(n);
    const int r = QDADecode(GetMemoryManager(0), &t, &out, nullptr, &control);
    testhost::FailAllocationAfter(0);
    EXPECT_EQ(r, kQdaFailed) << n;
  }
  EXPECT_EQ(testhost::LiveAllocations(), live);
}

TEST(Qda, FunctionInterfaceChecksTheProducedSize) {
  const Bytes src = oracle::Compress(MakePixels(16, 16, 1, 2), 16, 16, 1, {});
  const Bytes qda = imagewriters::WriteQda(ToQda(oracle::ReadCoefficients(src)));
  BufferImageStream s(qda.data(), static_cast<int>(qda.size()));
  ASSERT_EQ(IsQDAImage(&s), 1);
  EXPECT_EQ(s.tell(), 8);
  ZavqdaImage* image = CreateQDAImage(GetMemoryManager(0), &s);
  testhost::OutputCapture cap;
  int w = 0, h = 0;
  ASSERT_EQ(QDADecodeImageInformation(image, &w, &h), 1);
  EXPECT_EQ(w, 16);
  EXPECT_EQ(h, 16);
  EXPECT_EQ(s.tell(), 8);
  // The expected size becomes 16 x 17 x 3 = 816 bytes, against the 16 x 16 x 3 = 768 that the file
  // holds.
  image->height = 17;  // the decoder then produces fewer bytes than w x h x 3
  MemWriter out;
  EXPECT_EQ(QDADecodeToRGB(image, &out), 0);
  EXPECT_NE(cap.errors.find("DecodeToRGB returned  768 bytes of data\n"), std::string::npos);
  DeleteQDAImage(image);
}

}  // namespace
}  // namespace imagecodec

namespace imagecodec {
namespace {

TEST(Qda, ThreeComponentsOfTwoByTwoBlocks) {
  // Baseline JPEG cannot hold 12 blocks per MCU: the transcoder refuses
  // cleanly, while the RGB decode works.
  imagewriters::QdaImage q;
  q.width = 20;
  q.height = 18;
  std::mt19937 rng(4);
  for (int c = 0; c < 3; ++c) {
    imagewriters::QdaComponent comp;
    // Three components of 2 x 2 blocks make 12 blocks per MCU, against a baseline limit of 10. As
    // all share the largest factors, nothing is subsampled and each covers the 20 x 18 pixels with
    // 3 x 3 blocks.
    comp.h = comp.v = 2;
    comp.blocksAcross = 3;
    comp.blocksDown = 3;
    for (int i = 0; i < 9 * 64; ++i)
      comp.coefficients.push_back(static_cast<int16_t>(i % 64 == 0 ? static_cast<int>(rng() % 100) - 50 : (rng() % 9 == 0)));
    q.components.push_back(comp);
  }
  const Bytes qda = imagewriters::WriteQda(q);
  int ok = 0;
  EXPECT_EQ(DecodeRgb(qda, 0, &ok).size(), 20u * 18 * 3);
  EXPECT_EQ(ok, 1);
  BufferImageStream s(qda.data(), static_cast<int>(qda.size()));
  s.seek(8);
  std::jmp_buf jump;
  QDADecodeControl control;
  QDAInitDecodeControl(&control, &jump);
  MemWriter jpeg;
  EXPECT_EQ(QDATranscodeToJpeg(GetMemoryManager(0), &s, &jpeg, &control), kQdaFailed);
}

}  // namespace
}  // namespace imagecodec
