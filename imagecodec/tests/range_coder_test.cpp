/*
 * Checks the range decoder first on hand-set states, where the interval arithmetic can be
 * followed, and then against the encoder on long random sequences. The state carries range, low
 * and the input position between calls. A return value with bit 31 set means that more input is
 * needed, so the tests mask it off to get the decoded value and refill before decoding again.
 * Encoder and decoder agree only while both start from the same models and update them in the same
 * order.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <random>
#include <vector>

#include "imagecodec/range_decoder.h"
#include "imagecodec/range_encoder.h"

namespace imagecodec {
namespace {

// Collects the encoder's output in memory. It only appends: WriteAt reports 0, so bytes already
// written cannot be changed.
class VecWriter : public Writer {
 public:
  int Write(const void* d, int n) override {
    auto* p = static_cast<const uint8_t*>(d);
    bytes.insert(bytes.end(), p, p + n);
    return 1;
  }
  int WriteAt(const void*, int, int) override { return 0; }
  std::vector<uint8_t> bytes;
};

TEST(RangeDecoder, StartAndResumeOnSingleBytes) {
  RangeCoderState s{};
  const uint8_t first = 0x81;
  // Start-up needs four bytes, so one byte returns the request for more. The state keeps what it
  // has: low is 0x81 >> 1 = 0x40, the whole byte stays in pending and range starts at 128.
  EXPECT_EQ(RangeDecoderStart(&first, 1, 0x8000, &s), 0x80000000u);
  EXPECT_EQ(s.low, 0x40u);
  EXPECT_EQ(s.pending, 0x81u);
  EXPECT_EQ(s.range, 128u);
  const uint8_t two[2] = {0, 0};
  EXPECT_EQ(RangeDecoderStart(two, 2, 0, &s), 0x80000000u);
  const uint8_t third = 0;
  // The fourth byte completes the start. Range has grown by 8 bits for each of the last three
  // bytes: 128 << 24 = 0x80000000.
  EXPECT_EQ(RangeDecoderStart(&third, 1, 0, &s), 0u);
  EXPECT_EQ(s.range, 0x80000000u);
  // Resuming when the range is already normalised returns at once.
  EXPECT_EQ(RangeDecoderStart(nullptr, 0, 0, &s), 0u);
}

TEST(RangeDecoder, ReciprocalTables) {
  EXPECT_EQ(kRangeReciprocal[2], 0x80000001u);
  EXPECT_EQ(kRangeShift[2], 0);
  EXPECT_EQ(kRangeReciprocal[1], 0x80000001u);
  // The shift h is the whole part of log2(s - 1), which keeps the reciprocal within 32 bits. For s
  // = 3, h is 1 and 2^33 / 3 + 1 gives 0xAAAAAAAB. Entry 1 would not fit this formula and is
  // checked separately above.
  for (uint32_t s = 2; s <= 256; ++s) {
    uint32_t h = 0;
    while ((2u << h) <= s - 1) ++h;
    EXPECT_EQ(kRangeShift[s], h) << s;
    EXPECT_EQ(kRangeReciprocal[s], static_cast<uint32_t>((uint64_t{1} << (32 + h)) / s + 1)) << s;
  }
}

TEST(RangeDecoder, BinaryDecisionsAndHalving) {
  RangeCoderState s{};
  s.range = 0x80000000u;
  s.low = 0x3FFFFFFFu;
  // No input is attached, so these decisions must work from range and low alone.
  s.left = 0;
  s.input = nullptr;
  uint16_t even[2] = {1, 1};
  // 1:1 splits in halves: low just below the half decides 0.
  EXPECT_EQ(RangeDecodeBit(even, &s) & 1, 0u);
  EXPECT_EQ(s.range, 0x40000000u);
  s.range = 0x80000000u;
  s.low = 0x40000001u;
  EXPECT_EQ(RangeDecodeBit(even, &s) & 1, 1u);
  // 200:54 (sum 254): decide, increment, then halve both rounding up.
  uint16_t counts[2] = {200, 54};
  s.range = 0x80000000u;
  s.low = 0;
  EXPECT_EQ(RangeDecodeBitAdaptive(counts, &s) & 1, 0u);
  // 200 becomes 201 for the decoded 0 and halves to 101; 54 halves to 27.
  EXPECT_EQ(counts[0], 101);
  EXPECT_EQ(counts[1], 27);
}

TEST(RangeDecoder, SymbolTableIntervals) {
  // {3, 1, 1, 1}: entry 1 on top.
  for (uint32_t target = 0; target < 4; ++target) {
    // Entry 0 is the sum of the others and has to stay so.
    uint16_t table[4] = {3, 1, 1, 1};
    RangeCoderState s{};
    s.range = 0x30000000u;
    const uint32_t help = s.range / 3;
    // Places low just inside the third of the range numbered `target`. Target 3 lies past the top,
    // and entry 1 takes it as well.
    s.low = target * help + 1;
    const uint32_t k = RangeDecodeSymbolAdaptive(table, &s) & 0xFF;
    EXPECT_EQ(k, target >= 2 ? 1u : target == 1 ? 2u : 3u) << target;
    // The decoded entry and the sum both grow by one, which keeps the table consistent.
    EXPECT_EQ(table[0], 4);
    EXPECT_EQ(table[k], 2);
  }
}

// One coding step. `value` is 1 to 6 for a symbol and 0 or 1 otherwise; `model` picks one of four
// tables or pairs and is ignored for a half.
struct Op {
  int kind;  // 0 symbol, 1 adaptive bit, 2 plain bit, 3 half
  uint32_t value;
  int model;
};

// Random models and symbols through the encoder and back, with the decoder
// fed in pieces of random size (memory mode) or from a stream handing out a
// few bytes at a time.
TEST(RangeCoder, RoundTripInPieces) {
  std::mt19937 rng(7);
  for (int trial = 0; trial < 20; ++trial) {
    std::vector<Op> ops;
    const int n = 500 + trial * 100;
    for (int i = 0; i < n; ++i) {
      const int kind = static_cast<int>(rng() % 4);
      const int model = static_cast<int>(rng() % 4);
      // Symbols start at 1 because entry 0 of a table is its sum. Bits are 0 about seven times in
      // ten, so the adaptive counts drift apart.
      uint32_t v = kind == 0 ? 1 + rng() % 6 : (rng() % 10 < 7 ? 0 : 1);
      ops.push_back({kind, v, model});
    }
    // Adaptive coding changes the models, so the encoder and each decoding pass need their own
    // fresh set with the same starting counts.
    auto freshModels = [](std::vector<std::vector<uint16_t>>& tables,
                          std::vector<std::array<uint16_t, 2>>& pairs) {
      tables.assign(4, std::vector<uint16_t>{6, 1, 1, 1, 1, 1, 1});
      pairs.assign(4, {1, 1});
      pairs[3] = {5, 3};
    };
    VecWriter out;
    {
      RangeEncoder enc(&out);
      std::vector<std::vector<uint16_t>> tables;
      std::vector<std::array<uint16_t, 2>> pairs;
      freshModels(tables, pairs);
      for (const Op& op : ops) {
        switch (op.kind) {
          case 0: enc.EncodeSymbolAdaptive(tables[op.model].data(), op.value); break;
          case 1: enc.EncodeBit(pairs[op.model].data(), op.value, true); break;
          case 2: enc.EncodeBit(pairs[op.model].data(), op.value, false); break;
          default: enc.EncodeHalf(op.value); break;
        }
      }
      ASSERT_TRUE(enc.Finish());
    }
    for (int mode = 0; mode < 2; ++mode) {
      std::vector<std::vector<uint16_t>> tables;
      std::vector<std::array<uint16_t, 2>> pairs;
      freshModels(tables, pairs);
      RangeCoderState s{};
      size_t fed = 0;
      BufferImageStream stream(out.bytes.data(), static_cast<int>(out.bytes.size()), 1 + trial % 3);
      auto feed = [&](uint32_t flags) {
        if (mode == 1) return RangeDecoderStartStream(&stream, nullptr, nullptr, flags, &s);
        uint32_t r = 0x80000000u;
        // A piece may be too short to satisfy the decoder, so pieces are added until it can go on
        // or the data ends.
        while (r == 0x80000000u && fed < out.bytes.size()) {
          const size_t piece = std::min<size_t>(1 + rng() % 5, out.bytes.size() - fed);
          r = RangeDecoderStart(out.bytes.data() + fed, static_cast<uint32_t>(piece), flags, &s);
          fed += piece;
          // The start flag belongs to the first piece only; later pieces continue the same state.
          flags = 0;
        }
        return r;
      };
      ASSERT_EQ(feed(0x8000), 0u);
      for (size_t i = 0; i < ops.size(); ++i) {
        const Op& op = ops[i];
        uint32_t r;
        switch (op.kind) {
          case 0: r = RangeDecodeSymbolAdaptive(tables[op.model].data(), &s); break;
          case 1: r = RangeDecodeBitAdaptive(pairs[op.model].data(), &s); break;
          case 2: r = RangeDecodeBit(pairs[op.model].data(), &s); break;
          default: {
            // Mirrors EncodeHalf, where the lower half stands for 1, the reverse of
            // RangeDecodeBit. With an odd range the upper half keeps the spare unit: 7 splits into
            // 3 and 4.
            const uint32_t half = s.range / 2;
            if (s.low < half) {
              r = 1;
              s.range = half;
            } else {
              r = 0;
              s.low -= half;
              s.range -= half;
            }
            r |= RangeDecoderNormalize(&s);
          }
        }
        ASSERT_EQ(r & 0xFF, op.value) << "trial " << trial << " op " << i << " mode " << mode;
        // The value just decoded is already valid; the input is needed before the next step.
        if (r & 0x80000000u) {
          ASSERT_EQ(feed(0), 0u) << "ran dry at op " << i;
        }
      }
    }
  }
}

}  // namespace
}  // namespace imagecodec
