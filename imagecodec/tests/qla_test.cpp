/*
 * Writes QLA files with the fixture writer, decodes them and compares the pixels with values
 * worked out from the source planes, then feeds the reader malformed, cut and split input. A
 * typical run goes MakeQla, option fields, FillPlanes, WriteQla, DecodeQla, with ExpectedRgb
 * giving the reference picture. DecodeQla goes through the image object, while the JPEG and
 * multi-part tests drive a QLADecodeStream directly, because that handle keeps its state between
 * calls. Two families of result codes meet here: the QLADecodeImageInformation and QLADecodeFrame
 * wrappers give nonzero for success, whereas the stream functions give 0 or 1 for usable data and
 * larger codes for refusal.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "std_host.h"
#include "imagecodec/imagecodec.h"
#include "imagecodec/qla.h"
#include "imagewriters/writers.h"
#include "qla_chunks.h"
#include "jpeg_oracle.h"

namespace imagecodec {
namespace {

using imagewriters::Bytes;
using imagewriters::QlaImage;

// Sets the geometry only and leaves the planes empty. Sampling factors must be set before
// FillPlanes is called, since plane sizes are worked out from the image's fields.
QlaImage MakeQla(int w, int h, int n, int levels, uint32_t seed) {
  std::mt19937 rng(seed);
  QlaImage img;
  img.width = w;
  img.height = h;
  img.components = n;
  img.levels = levels;
  return img;
}

// Replaces all planes with a smooth wave plus small noise, the same for the same seed. Samples are
// signed and centred on zero; the 128 offset is added only on conversion to RGB.
void FillPlanes(QlaImage& img, uint32_t seed) {
  std::mt19937 rng(seed);
  img.planes.assign(static_cast<size_t>(img.components), {});
  for (int c = 0; c < img.components; ++c) {
    const int pw = imagewriters::QlaPlaneWidth(img, c), ph = imagewriters::QlaPlaneHeight(img, c);
    for (int y = 0; y < ph; ++y)
      for (int x = 0; x < pw; ++x) {
        // The wave reaches 70 and the noise runs from -3 to 3, so a sample stays within 73 of
        // zero. Grey and RGB output therefore lies in 55 to 201 and isn't clipped; only the YCbCr
        // sums can reach the clamp.
        const double v = 70 * std::sin(x * 0.21 + c) * std::cos(y * 0.13) + (static_cast<int>(rng() % 7) - 3);
        img.planes[c].push_back(static_cast<int16_t>(v));
      }
  }
}

// The RGB the decoder should show for the source planes.
Bytes ExpectedRgb(const QlaImage& img) {
  // A component counts as subsampled only relative to the largest factor present. If all
  // components have factor 2, none is below the maximum and all are read at full coordinates.
  int hmax = 1, vmax = 1;
  for (int c = 0; c < img.components; ++c) {
    hmax = std::max(hmax, img.hs[c]);
    vmax = std::max(vmax, img.vs[c]);
  }
  auto clamp = [](int v) { return static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v); };
  Bytes out;
  for (int y = 0; y < img.height; ++y)
    for (int x = 0; x < img.width; ++x) {
      int s[3] = {};
      for (int c = 0; c < img.components; ++c) {
        const int pw = imagewriters::QlaPlaneWidth(img, c);
        // Nearest-sample lookup without interpolation: in the 41x27 4:2:0 case, pixel (40, 26)
        // reads chroma sample (20, 13). The row index uses the component's own plane width, not
        // the image width.
        const int sx = img.hs[c] < hmax ? x / 2 : x, sy = img.vs[c] < vmax ? y / vmax : y;
        s[c] = img.planes[c][static_cast<size_t>(sy) * pw + sx];
      }
      if (img.components == 1) {
        for (int k = 0; k < 3; ++k) out.push_back(clamp(s[0] + 128));
      } else if (img.colourTransform == 3) {
        // Component 1 drives blue and component 2 drives red. Both are already signed, so 128 is
        // added once, for the luma sample alone.
        out.push_back(clamp(s[0] + 128 + static_cast<int>(std::lround(1.402 * s[2]))));
        out.push_back(clamp(s[0] + 128 - static_cast<int>(std::lround(0.344136 * s[1] + 0.714136 * s[2]))));
        out.push_back(clamp(s[0] + 128 + static_cast<int>(std::lround(1.772 * s[1]))));
      } else {
        for (int k = 0; k < 3; ++k) out.push_back(clamp(s[k] + 128));
      }
    }
  return out;
}


// Returns -1 if the signature isn't recognised, 0 if decoding fails or the output isn't exactly w
// * h * 3 bytes, and the decoder's nonzero result otherwise. On failure *rgb is left as it was.
// The signature check leaves the stream at byte 8, which is where the image object starts reading.
int DecodeQla(const Bytes& file, Bytes* rgb) {
  BufferImageStream s(file.data(), static_cast<int>(file.size()));
  testhost::OutputCapture quiet;
  if (!IsQLAImage(&s)) return -1;
  ZavqlaImage* image = CreateQLAImage(GetMemoryManager(0), &s);
  int w = 0, h = 0;
  int ok = QLADecodeImageInformation(image, &w, &h);
  if (ok) {
    MemWriter out;
    ok = QLADecodeFrame(image, &out);
    if (ok && out.size == w * h * 3) rgb->assign(out.block, out.block + out.size);
    else ok = 0;
  }
  delete image;  // no delete function exists for QLA images
  return ok;
}

// One row of the round-trip table. tx and ty are tile size exponents, so 6 means 64 samples; h0
// and v0 are the sampling factors of component 0 alone. psnr is the floor in dB that the result
// must exceed, set per row because the coding is lossy.
struct Case {
  const char* name;
  int w, h, n, levels, tx, ty;
  bool overlap;
  int version, mode, transform;
  int h0, v0;
  int pieces;
  double psnr;
};

TEST(Qla, RoundTripsThroughTheWriter) {
  const Case cases[] = {
      {"grey 8x8 no levels", 8, 8, 1, 0, 0, 0, false, 1, 0, 3, 1, 1, 1, 45},
      {"grey 33x17", 33, 17, 1, 2, 0, 0, false, 1, 0, 3, 1, 1, 1, 40},
      {"grey 9x9 one level", 9, 9, 1, 1, 0, 0, false, 1, 0, 3, 1, 1, 1, 40},
      {"grey tiled 100x70", 100, 70, 1, 3, 6, 6, false, 1, 0, 3, 1, 1, 2, 38},
      {"grey tiled overlap", 130, 65, 1, 2, 6, 6, true, 1, 0, 3, 1, 1, 1, 38},
      {"YCbCr 444", 40, 24, 3, 2, 0, 0, false, 1, 0, 3, 1, 1, 3, 36},
      {"YCbCr 420", 41, 27, 3, 2, 0, 0, false, 1, 0, 3, 2, 2, 1, 34},
      {"RGB", 24, 24, 3, 1, 0, 0, false, 1, 0, 0, 1, 1, 1, 38},
      {"v2 mode 1 tiled", 70, 70, 3, 2, 6, 0, false, 2, 1, 3, 1, 1, 3, 36},
      {"v2 mode 2", 32, 40, 1, 4, 0, 0, false, 2, 2, 3, 1, 1, 5, 38},
      {"one-column tiles 420", 65, 66, 3, 2, 6, 6, false, 1, 0, 3, 2, 2, 1, 33},
      {"v2 one-column tiles", 129, 9, 1, 1, 6, 0, true, 2, 2, 3, 1, 1, 2, 36},
      {"all factors 2", 30, 20, 3, 1, 0, 0, false, 1, 0, 3, 2, 2, 1, 36},
  };
  uint32_t seed = 1;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QlaImage img = MakeQla(c.w, c.h, c.n, c.levels, seed);
    img.tileExpX = c.tx;
    img.tileExpY = c.ty;
    img.overlap = c.overlap;
    img.version = c.version;
    img.mode = c.mode;
    img.colourTransform = c.transform;
    img.hs[0] = c.h0;
    img.vs[0] = c.v0;
    // The table has room only for component 0's factors, so this row is recognised by its name. If
    // the name changed in one place only, the row would become an ordinary 4:2:0 case and still
    // run.
    if (std::string(c.name) == "all factors 2")
      for (int k = 0; k < 3; ++k) img.hs[k] = img.vs[k] = 2;
    // One column serves both versions: version 1 is split into several data chunks, while version
    // 2 keeps a single data chunk and divides its tiles into segments.
    img.dataChunks = c.pieces;
    img.segmentsPerTile = c.pieces;
    FillPlanes(img, seed++);
    const Bytes file = imagewriters::WriteQla(img);
    Bytes rgb;
    ASSERT_EQ(DecodeQla(file, &rgb), 1);
    const double psnr = oracle::Psnr(rgb, ExpectedRgb(img));
    EXPECT_GT(psnr, c.psnr);
    RecordProperty(c.name, std::to_string(psnr));

    // Rewritten as JPEG, libjpeg-turbo reads it with the expected size.
    BufferImageStream s(file.data(), static_cast<int>(file.size()));
    // DecodeQla has released its own decoder, so the transcode starts again from the file bytes
    // with a new handle.
    QLADecodeStream* d = QLACreateDecodeStream(GetMemoryManager(0));
    ASSERT_LE(QLAReadHeaders(d, &s), 1);
    MemWriter jpeg;
    ASSERT_EQ(QLATranscodeToJpeg(d, &jpeg), 0);
    QLADestroyDecodeStream(d);
    int w, h, warnings;
    const Bytes decoded = oracle::Decompress(Bytes(jpeg.block, jpeg.block + jpeg.size), &w, &h, &warnings);
    EXPECT_EQ(w, c.w);
    EXPECT_EQ(h, c.h);
    EXPECT_EQ(warnings, 0);
    // The JPEG is measured against the decoded RGB, not the source planes, so the loss of the
    // first decode doesn't count towards this limit.
    EXPECT_GT(oracle::Psnr(decoded, rgb), 30.0);
  }
}

// Chunk boundaries must not affect the coded data, so the pixels are compared for equality rather
// than by PSNR.
TEST(Qla, VersionOneInPiecesDecodesAsWhole) {
  QlaImage img = MakeQla(48, 40, 1, 3, 2);
  FillPlanes(img, 2);
  Bytes whole;
  ASSERT_EQ(DecodeQla(imagewriters::WriteQla(img), &whole), 1);
  for (int pieces : {2, 7}) {
    img.dataChunks = pieces;
    Bytes split;
    ASSERT_EQ(DecodeQla(imagewriters::WriteQla(img), &split), 1);
    EXPECT_EQ(split, whole) << pieces;
  }
}

// Builds the 14-byte header payload. In b6 the top two bits count components, the next three give
// the colour transform and the low three the levels: 0x58 is 1, 3, 0. Hence 0x5D asks for five
// levels and 0x18 for no components.
Bytes Header(int w, int h, uint8_t b4, uint8_t b5, uint8_t b6 = 0x58) {
  Bytes b;
  imagewriters::PutBE16(b, static_cast<uint32_t>(w));
  imagewriters::PutBE16(b, static_cast<uint32_t>(h));
  b.push_back(b4);
  b.push_back(b5);
  b.push_back(b6);  // one component, YCbCr, no levels
  b.push_back(0);
  for (int i = 0; i < 6; ++i) b.push_back(1);
  return b;
}

// Returns the raw result code. A new decode stream per call keeps a refused file from influencing
// the next check.
int ReadHeaders(const imagewriters::ContainerWriter& f) {
  BufferImageStream s(f.bytes().data(), static_cast<int>(f.size()));
  QLADecodeStream* d = QLACreateDecodeStream(GetMemoryManager(0));
  const int r = QLAReadHeaders(d, &s);
  QLADestroyDecodeStream(d);
  return r;
}

// Pairs accepted values with their refused neighbours: widths 8 and 4095 pass, 7 and 4096 fail.
// The mode sits in bits 5 and 6 of b5, so 0x60 is mode 3. That and the reserved bit are expected
// to give 6, not the 2 of the other refusals.
TEST(Qla, HeaderChecks) {
  struct C {
    const char* name;
    Bytes header;
    int expect;
  } cases[] = {
      {"width 8", Header(8, 8, 0, 0), 0},        {"width 4095", Header(4095, 8, 0, 0), 0},
      {"width 7", Header(7, 8, 0, 0), 2},        {"width 4096", Header(4096, 8, 0, 0), 2},
      {"tiles 0x60", Header(8, 8, 0x60, 0), 0},  {"tiles 0x50", Header(8, 8, 0x50, 0), 2},
      {"reserved bit", Header(8, 8, 0, 0x02), 6}, {"mode 3", Header(8, 8, 0, 0x60), 6},
      {"five levels", Header(8, 8, 0, 0, 0x5D), 2}, {"no components", Header(8, 8, 0, 0, 0x18), 2},
  };
  for (const C& c : cases) {
    imagewriters::ContainerWriter f("QLA");
    f.Chunk(0, {0x01, 0});
    f.Chunk(2, c.header);
    // A minimal version 1 chunk.
    f.Chunk(20, {0x00, 0x40, 0, 0, 0, 0});
    const int r = ReadHeaders(f);
    // Codes 0 and 1 both mean the headers were usable, so they are folded together before
    // comparing.
    EXPECT_EQ(r <= 1 ? 0 : r, c.expect) << c.name;
  }
  imagewriters::ContainerWriter f("QLA");
  f.Chunk(0, {0x01, 0});
  // 48 bytes is one 32-bit value short of the 13 values (52 bytes) written for the next file.
  f.Chunk(4, Bytes(48, 0));
  EXPECT_EQ(ReadHeaders(f), 2);
  imagewriters::ContainerWriter g("QLA");
  Bytes q;
  // The length is right this time; entry 5 is the one value that differs from the rest.
  for (int k = 0; k < 13; ++k) imagewriters::PutBE32(q, k == 5 ? 100 : 0x10000);
  g.Chunk(4, q);
  EXPECT_EQ(ReadHeaders(g), 2);
}

// Feeds four containers to one decode stream, which remembers the part count between calls. The
// high digit of chunk 0's first byte must equal the sum of both digits of the last accepted one:
// after 0x02 comes 0x21, then 0x31.
TEST(Qla, PartsArriveInOrder) {
  QlaImage img = MakeQla(16, 16, 1, 1, 3);
  FillPlanes(img, 3);
  img.partsByte = 0x02;
  img.dataChunks = 2;
  // Part 1 holds the first half of the coded data, part 2 the rest.
  const auto chunks = ChunksOf(imagewriters::WriteQla(img));
  // The last chunk is the one moved into the second part, so it has to be coded data.
  ASSERT_EQ(chunks.back().first, 20);
  imagewriters::ContainerWriter part1("QLA");
  for (size_t k = 0; k + 1 < chunks.size(); ++k) part1.Chunk(chunks[k].first, chunks[k].second);
  const Bytes& rest = chunks.back().second;
  QLADecodeStream* d = QLACreateDecodeStream(GetMemoryManager(0));
  BufferImageStream s1(part1.bytes().data(), static_cast<int>(part1.size()));
  ASSERT_LE(QLAReadHeaders(d, &s1), 1);
  // A second part: its chunk 0 must continue the count.
  imagewriters::ContainerWriter bad("QLA");
  // Starts at 1 where 0 + 2 = 2 is due. The refusal must leave the count untouched, or the correct
  // part below would fail too.
  bad.Chunk(0, {0x12, 0});
  BufferImageStream s2(bad.bytes().data(), static_cast<int>(bad.size()));
  EXPECT_EQ(QLAReadHeaders(d, &s2), kImagePartOrder);
  imagewriters::ContainerWriter good("QLA");
  good.Chunk(0, {0x21, 0});
  good.Chunk(20, rest);
  BufferImageStream s3(good.bytes().data(), static_cast<int>(good.size()));
  EXPECT_LE(QLAReadHeaders(d, &s3), 1);
  // Once the complete image is finished, a further data chunk is refused.
  MemWriter w;
  EXPECT_EQ(QLADecodeToRGB(d, &w, nullptr, 1), 0);
  imagewriters::ContainerWriter more("QLA");
  // 0x31 continues the count correctly (2 + 1 = 3), so the refusal comes from the data chunk and
  // not from the part order.
  more.Chunk(0, {0x31, 0});
  more.Chunk(20, {0, 0});
  BufferImageStream s4(more.bytes().data(), static_cast<int>(more.size()));
  EXPECT_EQ(QLAReadHeaders(d, &s4), kImageNoStream);
  QLADestroyDecodeStream(d);
}

TEST(Qla, VersionTwoSegmentChecks) {
  // Writes 0xFF, the type, a 32-bit value and the bytes. The value is passed separately from the
  // bytes so that a case can declare a length that doesn't match.
  auto seg = [](Bytes& b, int type, uint32_t value, const Bytes& bytes) {
    b.push_back(0xFF);
    b.push_back(static_cast<uint8_t>(type));
    imagewriters::PutBE32(b, value);
    b.insert(b.end(), bytes.begin(), bytes.end());
  };
  const Bytes info = {0x00, 0x20, 0, 0, 0, 0};  // plane counts 0, q 1 (range coded raw bits)
  struct C {
    const char* name;
    Bytes chunk;
  };
  std::vector<C> cases;
  {
    Bytes b;
    seg(b, 1, 2, {0x11, 0x22});
    cases.push_back({"only a resolution table", b});
  }
  {
    Bytes b;
    seg(b, 0, static_cast<uint32_t>(info.size()), info);
    // A tile segment opens with a two-byte tile index. An 8x8 image has one tile, so index 1 is
    // just out of range.
    seg(b, 2, 4, {0, 1, 0, 0});
    cases.push_back({"tile index equal to the count", b});
  }
  {
    Bytes b;
    seg(b, 1, 5, {1, 2, 3, 4, 5});
    cases.push_back({"resolution table of 5", b});
  }
  {
    Bytes b;
    seg(b, 0, static_cast<uint32_t>(info.size()), info);
    for (int k = 0; k < 6; ++k) seg(b, 2, 3, {0, 0, 0});
    cases.push_back({"sixth tile segment", b});
  }
  {
    Bytes b;
    seg(b, 0, static_cast<uint32_t>(info.size()), info);
    // One byte can't hold the two-byte tile index.
    seg(b, 2, 1, {0});
    cases.push_back({"tile segment below 2", b});
  }
  {
    Bytes b;
    seg(b, 0, static_cast<uint32_t>(info.size()), info);
    // Declares 900 bytes but supplies two, so the length runs past the end of the chunk.
    seg(b, 2, 900, {0, 0});
    cases.push_back({"tile segment past the chunk", b});
  }
  {
    Bytes b;
    seg(b, 7, 0, {});
    cases.push_back({"unknown segment", b});
  }
  for (const C& c : cases) {
    imagewriters::ContainerWriter f("QLA");
    f.Chunk(0, {0x01, 0});
    // 0x20 selects mode 1, and the 8x8 size leaves tile 0 as the sole valid index.
    f.Chunk(2, Header(8, 8, 0, 0x20));
    f.Chunk(21, c.chunk);
    EXPECT_EQ(ReadHeaders(f), 2) << c.name;
  }
}

// Results are ignored because damaged input may decode or fail. What counts is that each call
// returns and that the number of live allocations ends where it began.
TEST(Qla, TruncatedAndCorruptedFiles) {
  QlaImage img = MakeQla(40, 30, 3, 2, 5);
  img.version = 2;
  img.mode = 1;
  img.segmentsPerTile = 2;
  FillPlanes(img, 5);
  const Bytes v2 = imagewriters::WriteQla(img);
  img.version = 1;
  img.mode = 0;
  const Bytes v1 = imagewriters::WriteQla(img);
  const long live = testhost::LiveAllocations();
  std::mt19937 rng(8);
  for (const Bytes* file : {&v1, &v2}) {
    // The first cut gives an empty file, the next keeps 13 bytes and so ends just past the
    // signature.
    for (size_t cut = 0; cut < file->size(); cut += 13) {
      Bytes rgb;
      DecodeQla(Bytes(file->begin(), file->begin() + static_cast<long>(cut)), &rgb);
    }
    for (int trial = 0; trial < 40; ++trial) {
      Bytes bad = *file;
      // The 8 signature bytes are spared so that the damage reaches the parser behind the check.
      // The XOR value is 1 to 255, never 0, so the byte really changes.
      bad[8 + rng() % (bad.size() - 8)] ^= static_cast<uint8_t>(1 + rng() % 255);
      Bytes rgb;
      DecodeQla(bad, &rgb);
    }
  }
  EXPECT_EQ(testhost::LiveAllocations(), live);
}

TEST(Qla, ImageInformationAndAuxiliaryChunk) {
  QlaImage img = MakeQla(20, 12, 1, 1, 6);
  FillPlanes(img, 6);
  Bytes file = imagewriters::WriteQla(img);
  // An unknown chunk without the copy flag before the data is remembered.
  imagewriters::ContainerWriter aux("QLA");
  aux.Chunk(9, Bytes(40, 7));
  // The writer gives aux a signature of its own; skipping 8 bytes on both sides places the bare
  // chunk directly behind the file's signature.
  file.insert(file.begin() + 8, aux.bytes().begin() + 8, aux.bytes().end());
  BufferImageStream s(file.data(), static_cast<int>(file.size()));
  ASSERT_EQ(IsQLAImage(&s), 1);
  EXPECT_EQ(s.tell(), 8);
  int w = 0, h = 0;
  s.seek(0);  // the size query reads from the signature on
  EXPECT_EQ(QLAGetImageSize(GetMemoryManager(0), &s, &w, &h), 0);
  EXPECT_EQ(w, 20);
  EXPECT_EQ(h, 12);
  s.seek(8);
  ZavqlaImage image(GetMemoryManager(0), &s);
  // The method returns 0 for success, the reverse of the QLADecodeImageInformation wrapper used in
  // DecodeQla.
  ASSERT_EQ(image.DecodeImageInformation(), 0);
  EXPECT_EQ(image.GetWidth(), 20);
  EXPECT_EQ(image.GetHeight(), 12);
  EXPECT_EQ(image.HasAuxiliaryChunk(), 1);
  MemWriter a;
  EXPECT_EQ(image.WriteAuxiliaryChunk(&a), 0);
  // Just the payload is written, without the four-byte chunk header.
  EXPECT_EQ(a.size, 40);
  // The image shares this stream and earlier calls have moved it, so it's put back to the first
  // chunk before each of the two queries.
  s.seek(8);
  int version = -1, count = -1;
  EXPECT_EQ(image.GetDataVersion(&version), 0);
  EXPECT_EQ(version, 1);
  s.seek(8);
  EXPECT_EQ(image.CountDataChunks(&count), 0);
  EXPECT_EQ(count, 1);
  BufferImageStream t(file.data(), static_cast<int>(file.size()));
  t.seek(8);
  EXPECT_EQ(QLAGetImageSize(GetMemoryManager(0), &t, &w, &h), kImageNoStream);  // no signature there
  // A failed query overwrites the width, which still held 20 from before.
  EXPECT_EQ(w, -1);
}

TEST(Qla, ImageInTwoPartsDecodesAsOne) {
  for (int version : {1, 2}) {
    QlaImage img = MakeQla(50, 34, 1, 2, 9);
    img.version = version;
    img.mode = version == 1 ? 0 : 2;
    img.tileExpX = 6;
    img.dataChunks = 2;
    FillPlanes(img, 9);
    const Bytes whole = imagewriters::WriteQla(img);
    const auto chunks = ChunksOf(whole);
    // Part 1: chunk 0 says "parts 0 and 1 follow here", the header and the
    // first data chunk; part 2 continues the count and holds the rest.
    imagewriters::ContainerWriter p1("QLA"), p2("QLA");
    p1.Chunk(0, {0x01, 0});
    p2.Chunk(0, {0x11, 0});
    bool first = true;
    for (const auto& [type, payload] : chunks) {
      // The writer's own chunk 0 is dropped because both parts already carry one with their own
      // count.
      if (type == 0) continue;
      if (type == 20 || type == 21) {
        (first ? p1 : p2).Chunk(type, payload);
        first = false;
      } else {
        p1.Chunk(type, payload);
      }
    }
    if (version == 2) p2.Chunk(21, {});  // version 2 keeps one data chunk: an empty second part
    QLADecodeStream* d = QLACreateDecodeStream(GetMemoryManager(0));
    // Both input streams stay alive until after QLADecodeToRGB, since version 2 tile data is read
    // from the stream during that call and not while the headers are read.
    BufferImageStream s1(p1.bytes().data(), static_cast<int>(p1.size()));
    BufferImageStream s2(p2.bytes().data(), static_cast<int>(p2.size()));
    ASSERT_LE(QLAReadHeaders(d, &s1), 1);
    const int second = QLAReadHeaders(d, &s2);
    // The result for the empty version 2 part is left open; either way the picture must still
    // match the single-file decode below.
    if (version == 1) {
      ASSERT_LE(second, 1);
    }
    MemWriter parts;
    ASSERT_LE(QLADecodeToRGB(d, &parts, nullptr, 1), 1);
    QLADestroyDecodeStream(d);
    Bytes rgb;
    ASSERT_EQ(DecodeQla(whole, &rgb), 1);
    EXPECT_EQ(Bytes(parts.block, parts.block + parts.size), rgb) << version;
  }
}

}  // namespace
}  // namespace imagecodec
