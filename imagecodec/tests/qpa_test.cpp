/*
 * Builds QPA files in memory with the test writers, runs them through the decoder and compares the
 * result with RGBA worked out directly from the same indexes, palette and alpha. Most round trips
 * go through DecodeAll, which uses the function interface; the other tests drive an image object
 * themselves to check accessors, error codes and refusals. Either way the order is fixed: skip the
 * first 8 bytes of the stream, read the image information, then read a frame's information before
 * its pixels. Random data comes from generators with fixed seeds, so a failure repeats.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "std_host.h"
#include "imagecodec/imagecodec.h"
#include "imagecodec/qpa.h"
#include "imagewriters/writers.h"

namespace imagecodec {
namespace {

using imagewriters::Bytes;
using imagewriters::QpaFrame;
using imagewriters::QpaImage;

Bytes RandomBytes(size_t n, std::mt19937& rng) {
  Bytes b(n);
  for (auto& v : b) v = static_cast<uint8_t>(rng());
  return b;
}

// Fills the frame with a blocky pattern, 2 pixels wide and 3 high per block, so neighbouring
// indexes often agree: x=6, y=3 gives 3 ^ 1 = 2. With `noisy`, about one pixel in four is replaced
// by a random index. Both paths keep each index below `colours`, which Expected relies on when it
// looks up the palette.
QpaFrame MakeFrame(int w, int h, int colours, std::mt19937& rng, bool noisy = true) {
  QpaFrame f;
  f.width = w;
  f.height = h;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      int v = ((x / 2) ^ (y / 3)) % colours;
      if (noisy && rng() % 4 == 0) v = static_cast<int>(rng() % colours);
      f.indexes.push_back(static_cast<uint8_t>(v));
    }
  return f;
}

// The RGBA a frame should decode to.
Bytes Expected(const QpaFrame& f, const Bytes& palette, const Bytes& alpha) {
  Bytes out;
  for (uint8_t g : f.indexes) {
    // Three palette bytes per index: index 2 copies bytes 6 to 8. The palette must have an entry
    // for each index used, as nothing here checks it.
    out.insert(out.end(), &palette[3 * g], &palette[3 * g] + 3);
    // An index past the end of a short alpha table is opaque, just as when there is no table.
    out.push_back(alpha.empty() ? 255 : (g < alpha.size() ? alpha[g] : 255));
  }
  return out;
}

// `info` is the result of reading the image information. `frames` holds the frames decoded before
// the first failure, so callers must check its size before indexing it.
struct Decoded {
  int info = 0;
  std::vector<Bytes> frames;
};

// Opens the file through the function interface and decodes every frame,
// moving on with NextFrame (or SeekFrame when `seek`).
Decoded DecodeAll(const Bytes& file, int piece, bool seek) {
  Decoded d;
  BufferImageStream s(file.data(), static_cast<int>(file.size()), piece);
  // Collects the decoder's error text, which would otherwise go to stderr for each damaged file.
  testhost::OutputCapture quiet;
  if (!IsQPAImage(&s)) return d;
  // Recognising the format must not move the stream, since the caller still chooses where to start
  // reading.
  EXPECT_EQ(s.tell(), 0);
  // The image expects the stream just past the 8 bytes that open the file.
  s.seek(8);
  ZavqpaImage* image = CreateQPAImage(GetMemoryManager(0), &s);
  int w = 0, h = 0;
  d.info = QPADecodeImageInformation(image, &w, &h);
  if (d.info) {
    for (int k = 0; k < image->GetFrameCount(); ++k) {
      // Reading the image information already leaves the stream at the data of frame 0. Later
      // frames have to be selected first and then have their own information read.
      if (k > 0) {
        if (seek) {
          EXPECT_EQ(image->SeekFrame(k), 0);
        } else {
          EXPECT_EQ(image->NextFrame(), 0);
        }
        if (image->DecodeFrameInformation() != 0) break;
      }
      // The size is computed in size_t from the current frame, which can be smaller than the
      // image. The 0xEE fill makes pixels the decoder did not write show up as a mismatch.
      Bytes rgba(static_cast<size_t>(image->GetFrameWidth()) * image->GetFrameHeight() * 4, 0xEE);
      if (!QPADecodeToRGBA(image, rgba.data())) break;
      d.frames.push_back(rgba);
    }
  }
  DeleteQPAImage(image);
  return d;
}

// Covers palettes from 4 to 128 colours with sizes that include a single pixel, single columns and
// odd widths, where a pixel lacks some of its neighbours.
TEST(Qpa, SingleFrameRoundTripsInBothModes) {
  struct Case {
    int w, h, colours;
  } cases[] = {{1, 1, 4},  {2, 2, 4},   {1, 9, 4},    {7, 5, 8},   {33, 3, 8},
               {5, 7, 16}, {16, 16, 32}, {9, 31, 64}, {40, 40, 128}, {1, 20, 128}};
  std::mt19937 rng(11);
  for (const Case& c : cases) {
    QpaImage img;
    img.width = c.w;
    img.height = c.h;
    img.palette = RandomBytes(static_cast<size_t>(c.colours) * 3, rng);
    img.frames.push_back(MakeFrame(c.w, c.h, c.colours, rng));
    const Bytes file = imagewriters::WriteQpa(img);
    const Decoded d = DecodeAll(file, 0, false);
    ASSERT_EQ(d.info, 1) << c.w << "x" << c.h;
    ASSERT_EQ(d.frames.size(), 1u) << c.w << "x" << c.h << " a=" << c.colours;
    EXPECT_EQ(d.frames[0], Expected(img.frames[0], img.palette, {})) << c.w << "x" << c.h;
  }
}

// Each frame takes its colours from a different mix: the first uses the image's palette and alpha,
// the second brings both of its own, and the third brings a palette but keeps the image's alpha.
TEST(Qpa, MultiFrameWithLocalPalettesAndTransparency) {
  std::mt19937 rng(21);
  QpaImage img;
  img.width = 20;
  img.height = 12;
  img.loop = 3;
  img.palette = RandomBytes(16 * 3, rng);
  img.alpha = {0, 255, 128};  // shorter than the palette: the rest reads 255
  img.frames.push_back(MakeFrame(20, 12, 16, rng));
  QpaFrame second = MakeFrame(7, 5, 4, rng);
  second.left = 3;
  second.top = 2;
  second.delay = 40;
  second.disposal = 2;
  second.palette = RandomBytes(4 * 3, rng);
  second.alpha = {255, 0, 255, 0};
  // The second frame must still be found and decoded with this additional chunk in the file.
  second.extraChunkBefore = {1, 2, 3};
  img.frames.push_back(second);
  QpaFrame third = MakeFrame(1, 6, 8, rng);
  third.palette = RandomBytes(8 * 3, rng);
  img.frames.push_back(third);
  const Bytes file = imagewriters::WriteQpa(img);
  for (int seek = 0; seek < 2; ++seek) {
    // Together with `seek` this gives four runs, so stepping and seeking are each tried with the
    // stream's default piece size and with single bytes.
    for (int piece : {0, 1}) {
      const Decoded d = DecodeAll(file, piece, seek != 0);
      ASSERT_EQ(d.frames.size(), 3u) << seek << piece;
      EXPECT_EQ(d.frames[0], Expected(img.frames[0], img.palette, img.alpha));
      EXPECT_EQ(d.frames[1], Expected(img.frames[1], second.palette, second.alpha));
      // The image's alpha applies by index to the third frame's own palette: indexes 0, 1 and 2
      // read 0, 255 and 128, the rest 255.
      EXPECT_EQ(d.frames[2], Expected(img.frames[2], third.palette, img.alpha));
    }
  }
  // Accessors.
  BufferImageStream s(file.data(), static_cast<int>(file.size()));
  s.seek(8);
  ZavqpaImage image(GetMemoryManager(0), &s, 0);
  ASSERT_EQ(image.DecodeImageInformation(), 0);
  ASSERT_EQ(image.DecodeFrameInformation(), 0);
  EXPECT_EQ(image.HasAlpha(), 1);
  EXPECT_EQ(image.GetFrameCount(), 3);
  EXPECT_EQ(image.GetLoopCount(), 3);
  const uint8_t* p0 = img.palette.data();
  // Colours are packed as 0xRRGGBB. Entry 0 is the one whose alpha is 0.
  EXPECT_EQ(image.GetTransparentColor(), (p0[0] << 16) | (p0[1] << 8) | p0[2]);
  EXPECT_EQ(image.GetBackgroundColor(), (p0[0] << 16) | (p0[1] << 8) | p0[2]);
  ASSERT_EQ(image.SeekFrame(1), 0);
  ASSERT_EQ(image.DecodeFrameInformation(), 0);
  EXPECT_EQ(image.GetFrameLeft(), 3);
  EXPECT_EQ(image.GetFrameTop(), 2);
  EXPECT_EQ(image.GetFrameDelay(), 40);
  EXPECT_EQ(image.GetFrameDisposal(), 2);
  EXPECT_EQ(image.GetFrameColorCount(), 4);
  // The second frame has alpha 0 at indexes 1 and 3, and the last of them is the one reported.
  // Entry 3 starts at byte 3 * 3 = 9.
  const uint8_t* p3 = second.palette.data() + 9;
  EXPECT_EQ(image.GetTransparentColor(), (p3[0] << 16) | (p3[1] << 8) | p3[2]);
  // With three frames the accepted numbers are 0 to 2, so one past the end and a negative number
  // are both rejected.
  EXPECT_EQ(image.SeekFrame(3), kImageStreamNoMemory);
  EXPECT_EQ(image.SeekFrame(-1), kImageStreamNoMemory);
  ASSERT_EQ(image.SeekFrame(2), 0);
  // Moving on from the last frame still succeeds once; only the step after that reports that
  // nothing is left.
  EXPECT_EQ(image.NextFrame(), 0);
  EXPECT_EQ(image.NextFrame(), kImageNoStream);
}

TEST(Qpa, TablesRescaleOnLongRuns) {
  // One context gets every pixel: its total passes the rescale limit.
  std::mt19937 rng(5);
  for (int colours : {4, 16}) {
    QpaImage img;
    img.width = 150;
    img.height = 120;
    img.palette = RandomBytes(static_cast<size_t>(colours) * 3, rng);
    QpaFrame f;
    f.width = 150;
    f.height = 120;
    // Putting each colour in class 0 leaves the coder a single context, so all 18000 pixels add to
    // the same counts. With about one index in fifty being 1, the counts also grow very unevenly.
    f.classes.assign(static_cast<size_t>(colours), 0);
    for (int i = 0; i < 150 * 120; ++i) f.indexes.push_back(rng() % 50 == 0 ? 1 : 0);
    img.frames.push_back(f);
    const Bytes file = imagewriters::WriteQpa(img);
    const Decoded d = DecodeAll(file, 0, false);
    ASSERT_EQ(d.frames.size(), 1u) << colours;
    EXPECT_EQ(d.frames[0], Expected(f, img.palette, {}));
  }
}

TEST(Qpa, ChunkOrderAndLengthChecks) {
  // Builds a 10-byte header: width 4, height 4, the frame count, a 16-bit zero, a zero byte and
  // the flags.
  auto header = [](uint8_t flags, int frames = 1) {
    Bytes h;
    imagewriters::PutBE16(h, 4);
    imagewriters::PutBE16(h, 4);
    imagewriters::PutBE16(h, static_cast<uint32_t>(frames));
    imagewriters::PutBE16(h, 0);
    h.push_back(0);
    h.push_back(flags);
    return h;
  };
  // Twelve bytes, starting with the frame's width and height as big-endian 16-bit values, here 2 x
  // 2.
  const Bytes frameHeader = {0, 2, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0};
  struct Case {
    const char* name;
    std::vector<std::pair<int, Bytes>> chunks;
    int image, frame;  // expected codes (frame checked when image is 0)
  };
  const Bytes pal4(12, 7);
  // Each case has one flaw in an otherwise plausible chunk list. Types 0 to 4 are header, palette,
  // alpha, frame header and frame data; flag 0x40 selects the default palette, after which a
  // palette chunk is an error. The bad lengths sit next to the limit: 9 bytes for a 10-byte
  // header, 10 palette bytes for 3-byte entries, 5 alpha values for 4 colours, 11 bytes for a
  // 12-byte frame header.
  const std::vector<Case> cases = {
      {"ok", {{0, header(0)}, {1, pal4}, {3, frameHeader}, {4, {0}}}, 0, 0},
      {"first chunk not header", {{1, pal4}}, kQpaFirstNotHeader, 0},
      {"header length", {{0, Bytes(9, 0)}, {1, pal4}}, kQpaHeaderLength, 0},
      {"default palette then palette", {{0, header(0x40)}, {1, pal4}}, kQpaSecondPalette, 0},
      {"second palette", {{0, header(0)}, {1, pal4}, {1, pal4}}, kQpaSecondPalette, 0},
      {"unexpected before frame", {{0, header(0)}, {7, {}}}, kQpaUnexpectedBeforeFrame, 0},
      {"palette not whole entries", {{0, header(0)}, {1, Bytes(10, 0)}}, kQpaBadPalette, 0},
      {"alpha too long", {{0, header(0)}, {1, pal4}, {2, Bytes(5, 0)}}, kQpaAlphaTooLong, 0},
      {"ends before frame", {{0, header(0)}, {1, pal4}}, kImageTruncated, 0},
      {"frame header length", {{0, header(0)}, {1, pal4}, {3, Bytes(11, 0)}, {4, {}}}, 0, kQpaFrameHeaderLength},
      {"frame palette with default", {{0, header(0x40)}, {3, frameHeader}, {1, pal4}}, 0, kQpaFramePaletteWithDefault},
      {"unexpected in frame", {{0, header(0)}, {1, pal4}, {3, frameHeader}, {8, {}}}, 0, kQpaUnexpectedInFrame},
      {"frame ends early", {{0, header(0)}, {1, pal4}, {3, frameHeader}}, 0, kImageTruncated},
  };
  for (const Case& c : cases) {
    imagewriters::ContainerWriter f("QPA");
    for (const auto& [type, payload] : c.chunks) f.Chunk(type, payload);
    BufferImageStream s(f.bytes().data(), static_cast<int>(f.size()));
    s.seek(8);
    ZavqpaImage image(GetMemoryManager(0), &s, 0);
    EXPECT_EQ(image.DecodeImageInformation(), c.image) << c.name;
    // Frame information can only be read once the image information has succeeded.
    if (c.image == 0) {
      EXPECT_EQ(image.DecodeFrameInformation(), c.frame) << c.name;
    }
  }
}

TEST(Qpa, AccessorRules) {
  auto open = [](const Bytes& file, ZavqpaImage* image) {
    return image->DecodeImageInformation() == 0 && image->DecodeFrameInformation() == 0;
  };
  QpaImage img;
  img.width = img.height = 2;
  img.palette = Bytes(12, 9);
  img.alpha = {10, 0};
  img.background = 4;
  std::mt19937 rng(1);
  img.frames.push_back(MakeFrame(2, 2, 4, rng));
  Bytes file = imagewriters::WriteQpa(img);
  BufferImageStream s(file.data(), static_cast<int>(file.size()));
  s.seek(8);
  ZavqpaImage image(GetMemoryManager(0), &s, 0);
  ASSERT_TRUE(open(file, &image));
  EXPECT_EQ(image.GetLoopCount(), 1);           // 0 with one frame
  EXPECT_EQ(image.GetBackgroundColor(), 0xFFFFFF);  // index 4 of 4 entries
  // The two alpha values given are filled up with 255 to one per palette entry.
  const uint8_t* alpha = image.FrameAlpha();
  ASSERT_NE(alpha, nullptr);
  EXPECT_EQ(alpha[0], 10);
  EXPECT_EQ(alpha[1], 0);
  EXPECT_EQ(alpha[2], 255);
  EXPECT_EQ(alpha[3], 255);
  // Index 1 is the entry with alpha 0, and each palette byte is 9.
  EXPECT_EQ(image.GetTransparentColor(), 0x090909);
  EXPECT_EQ(image.HasDefaultPalette(), 0);

  img.frames.push_back(img.frames[0]);
  file = imagewriters::WriteQpa(img);
  BufferImageStream s2(file.data(), static_cast<int>(file.size()));
  s2.seek(8);
  ZavqpaImage two(GetMemoryManager(0), &s2, 0);
  ASSERT_TRUE(open(file, &two));
  // The stored count of 0 is passed on unchanged once there are two frames; with a single frame it
  // reads as 1.
  EXPECT_EQ(two.GetLoopCount(), 0);
}

TEST(Qpa, FramesTheDecoderRefuses) {
  std::mt19937 rng(2);
  // A 2-colour palette has no index decoder.
  {
    QpaImage img;
    img.width = img.height = 2;
    img.palette = RandomBytes(6, rng);
    QpaFrame f = MakeFrame(2, 2, 2, rng);
    f.classes = {0, 0};
    img.frames.push_back(f);
    // The pixels all use index 0, so the palette size is what makes decoding fail.
    img.frames[0].indexes.assign(4, 0);
    const Bytes file = imagewriters::WriteQpa(img);
    BufferImageStream s(file.data(), static_cast<int>(file.size()));
    s.seek(8);
    ZavqpaImage* image = CreateQPAImage(GetMemoryManager(0), &s);
    testhost::OutputCapture cap;
    int w, h;
    // The image information is still accepted; the refusal comes only when pixels are asked for.
    ASSERT_EQ(QPADecodeImageInformation(image, &w, &h), 1);
    Bytes rgba(16, 0xEE);
    EXPECT_EQ(QPADecodeToRGBA(image, rgba.data()), 0);
    EXPECT_NE(cap.errors.find("context was NULL\n"), std::string::npos);
    DeleteQPAImage(image);
  }
  // A frame of 65535 x 65535 whose RGBA size would not fit an int.
  {
    imagewriters::ContainerWriter f("QPA");
    Bytes h = {0, 4, 0, 4, 0, 1, 0, 0, 0, 0};
    f.Chunk(0, h);
    f.Chunk(1, Bytes(12, 1));
    // 65535 * 65535 * 4 is 17179344900 bytes, far above the largest 32-bit int, 2147483647.
    f.Chunk(3, {0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0, 0, 0, 0, 0});
    f.Chunk(4, Bytes(40, 0x55));
    BufferImageStream s(f.bytes().data(), static_cast<int>(f.size()));
    s.seek(8);
    ZavqpaImage* image = CreateQPAImage(GetMemoryManager(0), &s);
    testhost::OutputCapture cap;
    int w, hh;
    ASSERT_EQ(QPADecodeImageInformation(image, &w, &hh), 1);
    Bytes small(16, 0xEE);
    EXPECT_EQ(QPADecodeToRGBA(image, small.data()), 0);
    // The buffer has room for only 4 pixels, so the refusal must come before anything is written.
    // The untouched fill proves it.
    EXPECT_EQ(small, Bytes(16, 0xEE));
    DeleteQPAImage(image);
  }
}

TEST(Qpa, NotAtFrameDataAndTruncatedData) {
  std::mt19937 rng(3);
  QpaImage img;
  img.width = 30;
  img.height = 20;
  img.palette = RandomBytes(32 * 3, rng);
  img.frames.push_back(MakeFrame(30, 20, 32, rng));
  const Bytes file = imagewriters::WriteQpa(img);
  {
    BufferImageStream s(file.data(), static_cast<int>(file.size()));
    s.seek(8);
    ZavqpaImage* image = CreateQPAImage(GetMemoryManager(0), &s);
    testhost::OutputCapture cap;
    int w, h;
    ASSERT_EQ(QPADecodeImageInformation(image, &w, &h), 1);
    // Puts the stream back at the header chunk, where the decoder has to notice that no frame data
    // follows.
    s.seek(8);  // not at the frame data any more
    Bytes rgba(30 * 20 * 4, 0xEE);
    EXPECT_EQ(QPADecodeToRGBA(image, rgba.data()), 0);
    // Compares only the end of the captured text; 19 is the length of this message with its
    // newline.
    EXPECT_EQ(cap.errors.substr(cap.errors.size() - 19), "zavqxa: bad format\n");
    EXPECT_EQ(rgba, Bytes(30 * 20 * 4, 0xEE));
    DeleteQPAImage(image);
  }
  // Cut anywhere: every prefix fails cleanly or decodes the right frame.
  const Bytes expected = Expected(img.frames[0], img.palette, {});
  // Tries every third length, starting with a file that holds nothing after its first 8 bytes.
  for (size_t cut = 8; cut < file.size(); cut += 3) {
    Bytes part(file.begin(), file.begin() + static_cast<long>(cut));
    const Decoded d = DecodeAll(part, 0, false);
    // No frame at all is an accepted outcome here, but a frame reported as decoded must be
    // complete and correct.
    if (!d.frames.empty()) {
      EXPECT_EQ(d.frames[0], expected) << cut;
    }
  }
  // Corrupted data: no fault, whatever the result.
  for (int trial = 0; trial < 50; ++trial) {
    Bytes bad = file;
    // The XOR value lies between 1 and 255, so the byte really changes. The first 8 bytes are
    // spared so that the file is still recognised and the damage reaches the decoder.
    bad[8 + rng() % (bad.size() - 8)] ^= static_cast<uint8_t>(1 + rng() % 255);
    DecodeAll(bad, 0, false);
  }
}

}  // namespace
}  // namespace imagecodec
