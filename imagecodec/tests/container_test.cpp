/*
 * Checks chunk parsing, signature tests, header copying and the frame flag on small files built in
 * memory. Sig and Chunk assemble the bytes, a BufferImageStream reads them, and a RecordingWriter
 * captures the output so that both the bytes and the sizes of the single writes can be compared.
 * Many tests also check the stream position afterwards, because callers continue reading from it.
 */
#include <gtest/gtest.h>

#include <vector>

#include "imagecodec/container.h"
#include "imagecodec/format_constants.h"
#include "imagecodec/qga.h"

namespace imagecodec {
namespace {

using Bytes = std::vector<uint8_t>;

// The length field is written as given, high byte first, and is not tied to the payload size, so a
// test can build a chunk that claims more than it holds.
void Chunk(Bytes& b, uint8_t byte0, uint32_t length, const Bytes& payload) {
  b.push_back(byte0);
  b.push_back(static_cast<uint8_t>(length >> 16));
  b.push_back(static_cast<uint8_t>(length >> 8));
  b.push_back(static_cast<uint8_t>(length));
  b.insert(b.end(), payload.begin(), payload.end());
}

Bytes Sig(const uint8_t* s) { return Bytes(s, s + 8); }

// Accepts refuseAfter writes and then returns 0 for the rest; a negative value means no limit.
// WriteAt reports failure, so code under test that needs to write at a position cannot pass with
// this writer.
class RecordingWriter : public Writer {
 public:
  int Write(const void* d, int n) override {
    if (refuseAfter >= 0 && calls.size() >= static_cast<size_t>(refuseAfter)) return 0;
    calls.push_back(n);
    auto* p = static_cast<const uint8_t*>(d);
    bytes.insert(bytes.end(), p, p + n);
    return 1;
  }
  int WriteAt(const void*, int, int) override { return 0; }
  std::vector<int> calls;
  Bytes bytes;
  int refuseAfter = -1;
};

TEST(Container, ChunkHeaderBits) {
  // In 0xC2 the top bit is the copy flag and the low bits give type 2, so bit 6 must not leak into
  // the type. The length is 0x000102, or 258.
  const uint8_t h[4] = {0xC2, 0x00, 0x01, 0x02};
  const ImageChunkHeader c = ParseChunkHeader(h);
  EXPECT_TRUE(c.copy);
  EXPECT_EQ(c.type, 2);
  EXPECT_EQ(c.length, 0x102u);
}

TEST(Container, SignatureTestsLeaveTheStreamAsEachFormatSays) {
  struct Case {
    ImageFormat format;
    const uint8_t* sig;
    bool keep;
  } cases[] = {{ImageFormat::QLA, fmt::kSignatureQLA, true},
               {ImageFormat::QDA, fmt::kSignatureQDA, true},
               {ImageFormat::QGA, fmt::kSignatureQGA, false},
               {ImageFormat::QPA, fmt::kSignatureQPA, false}};
  for (const Case& c : cases) {
    Bytes file = Sig(c.sig);
    file.push_back(0);
    BufferImageStream s(file.data(), static_cast<int>(file.size()));
    EXPECT_EQ(TestSignature(&s, c.format, c.keep), 1);
    // A match leaves the stream after the 8 signature bytes only when keep is set. A mismatch or a
    // stream that is too short goes back to 0 in either case.
    EXPECT_EQ(s.tell(), c.keep ? 8 : 0);
    file[3] ^= 1;
    BufferImageStream bad(file.data(), static_cast<int>(file.size()));
    EXPECT_EQ(TestSignature(&bad, c.format, c.keep), 0);
    EXPECT_EQ(bad.tell(), 0);
    BufferImageStream shortStream(file.data(), 5);
    EXPECT_EQ(TestSignature(&shortStream, c.format, c.keep), 0);
    EXPECT_EQ(shortStream.tell(), 0);
  }
}

TEST(Container, SkipChecksTheStreamBeforeSeeking) {
  Bytes b(20, 0);
  BufferImageStream s(b.data(), 20);
  s.seek(4);
  // From position 4 of 20 there are 16 bytes left, so 17 must fail without moving the stream,
  // while 16 may land exactly on the end.
  EXPECT_EQ(SkipChunkPayload(&s, 17), kImageTruncated);
  EXPECT_EQ(s.tell(), 4);
  EXPECT_EQ(SkipChunkPayload(&s, 16), kImageOk);
  EXPECT_EQ(s.tell(), 20);
}

TEST(Container, QlaHeaderChunksClearPartNibbleAndFixHeaderLength) {
  Bytes f = Sig(fmt::kSignatureQLA);
  Chunk(f, 0x00, 2, {0x35, 0x77});
  Chunk(f, 0x05, 3, {9, 9, 9});                          // skipped (no copy flag)
  Chunk(f, 0x87, 3, {1, 2, 3});                          // copied
  Bytes header(14, 0x11);
  // Types 0 and 2 are expected in the output although their copy flag is clear; the flag decides
  // for the chunks of types 5 and 7.
  Chunk(f, 0x02, 14, header);
  Chunk(f, 20, 4, {0xAA, 0xBB, 0xCC, 0xDD});
  BufferImageStream s(f.data(), static_cast<int>(f.size()));
  s.seek(8);
  RecordingWriter w;
  ASSERT_EQ(WriteHeaderChunksFor(ImageFormat::QLA, &s, &w), kImageOk);
  Bytes expect = Sig(fmt::kSignatureQLA);
  // The low four bits of the first payload byte are cleared, 0x35 to 0x30, and the second byte
  // stays as it was.
  Chunk(expect, 0x00, 2, {0x30, 0x77});
  Chunk(expect, 0x87, 3, {1, 2, 3});
  Chunk(expect, 0x02, 14, header);
  EXPECT_EQ(w.bytes, expect);
  // The last chunk has 4 header and 4 payload bytes, hence 8 before the end.
  EXPECT_EQ(s.tell(), static_cast<int>(f.size()) - 8);  // at the data chunk's header
}

TEST(Container, HeaderChunkCopyAgreesWithItsLength) {
  // A QGA header chunk whose length field claims more than the 9 bytes read.
  Bytes f = Sig(fmt::kSignatureQGA);
  Chunk(f, 0x02, 30, Bytes(9, 1));
  Chunk(f, 0x04, 1, {0});
  BufferImageStream s(f.data(), static_cast<int>(f.size()));
  s.seek(8);
  RecordingWriter w;
  ASSERT_EQ(WriteHeaderChunksFor(ImageFormat::QGA, &s, &w), kImageOk);
  // Signature, chunk header and 9 payload bytes make 21, so nothing of the type 4 chunk may be
  // written.
  ASSERT_EQ(w.bytes.size(), 8u + 4 + 9);
  const ImageChunkHeader h = ParseChunkHeader(w.bytes.data() + 8);
  EXPECT_EQ(h.length, 9u);
}

TEST(Container, HeaderChunkFailures) {
  Bytes f = Sig(fmt::kSignatureQGA);
  Chunk(f, 0x03, 100, {1, 2});  // runs past the end
  BufferImageStream s(f.data(), static_cast<int>(f.size()));
  s.seek(8);
  RecordingWriter w;
  EXPECT_EQ(WriteHeaderChunksFor(ImageFormat::QGA, &s, &w), kImageTruncated);
  BufferImageStream s2(f.data(), static_cast<int>(f.size()));
  s2.seek(8);
  RecordingWriter refusing;
  refusing.refuseAfter = 0;
  // The file is the same broken one, but the very first write is refused, so the write failure is
  // reported before the bad chunk is reached.
  EXPECT_EQ(WriteHeaderChunksFor(ImageFormat::QGA, &s2, &refusing), kImageNoMemory);
}

TEST(Container, AuxiliaryChunkIsCopiedInPiecesOf16) {
  Bytes f = Sig(fmt::kSignatureQGA);
  Bytes aux(40);
  for (int i = 0; i < 40; ++i) aux[static_cast<size_t>(i)] = static_cast<uint8_t>(i);
  Chunk(f, 0x01, 40, aux);
  BufferImageStream s(f.data(), static_cast<int>(f.size()));
  RecordingWriter w;
  ASSERT_EQ(WriteAuxiliaryChunkAt(&s, 8, &w), kImageOk);
  // Only the payload is written, without the chunk header at offset 8: 40 bytes make 16 + 16 + 8.
  EXPECT_EQ(w.calls, (std::vector<int>{16, 16, 8}));
  EXPECT_EQ(w.bytes, aux);
  RecordingWriter none;
  // Offset -1 counts as having no such chunk, which is a success with no writes.
  EXPECT_EQ(WriteAuxiliaryChunkAt(&s, -1, &none), kImageOk);
  EXPECT_TRUE(none.calls.empty());
}

TEST(Container, ProgressiveFrameFlag) {
  Bytes f = Sig(fmt::kSignatureQGA);
  BufferImageStream s(f.data(), static_cast<int>(f.size()));
  ZavqgaImage image(nullptr, &s);
  EXPECT_EQ(s.tell(), 8);
  EXPECT_EQ(image.ConstantOne(), 1);
  EXPECT_EQ(image.ForwardToSlot1(), 0);
  EXPECT_EQ(image.ConstantMinusOne(), -1);
  // The value 2 is turned down with result 4 and the status stays 0, whereas 1 and 0 are accepted
  // with result 0.
  EXPECT_EQ(image.SetFrameFlag(2), 4);
  EXPECT_EQ(image.FrameFlagStatus(), 0);
  EXPECT_EQ(image.SetFrameFlag(1), 0);
  EXPECT_EQ(image.FrameFlagStatus(), 5);
  EXPECT_EQ(image.SetFrameFlag(0), 0);
  EXPECT_EQ(image.RaiseFrameFlag(), 0);
  EXPECT_EQ(image.FrameFlagStatus(), 5);
}

}  // namespace
}  // namespace imagecodec
