// Arrays, strings, UTF conversion and text iteration.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "vornbase/array.h"
#include "vornbase/globals.h"
#include "vornbase/strings.h"

using namespace VornBase;

namespace {

// Runs a test body with a counting heap as the current allocator.
struct TCountingHeap {
  THeap iHeap{1 << 24};
  MAllocator* iPrevious;
  // SetAllocator hands back the allocator it replaces. Restoring it in the destructor also covers
  // a failed ASSERT, which returns early from the test body. iHeap is destroyed after that
  // destructor body has run, so the current allocator does not point at a dead heap.
  TCountingHeap() { iPrevious = SetAllocator(&iHeap); }
  ~TCountingHeap() { SetAllocator(iPrevious); }
};

// ---- TArray ----

TEST(TArrayTest, GrowthSteps) {
  TCountingHeap heap;
  TArray a;
  // A step of 0 selects automatic growth: the first block holds 16 items and later ones double, so
  // 33 appends pass through 16, 32 and 64.
  a.Init(4, 0);
  std::vector<int32_t> capacities;
  for (int32_t i = 0; i < 33; ++i) {
    ASSERT_EQ(a.Append(&i), 0);
    // Notes a capacity only when it differs from the last one, which leaves one entry per
    // reallocation.
    if (capacities.empty() || capacities.back() != a.iCapacity) capacities.push_back(a.iCapacity);
  }
  EXPECT_EQ(capacities, (std::vector<int32_t>{16, 32, 64}));
  for (int32_t i = 0; i < 33; ++i) EXPECT_EQ(a.Item<int32_t>(i), i);
  a.Reset();

  TArray b;
  // A step above 0 is added as it stands, so 15 appends give capacities of 5, 10 and 15.
  b.Init(4, 5);
  capacities.clear();
  for (int32_t i = 0; i < 15; ++i) {
    ASSERT_EQ(b.Append(&i), 0);
    if (capacities.empty() || capacities.back() != b.iCapacity) capacities.push_back(b.iCapacity);
  }
  EXPECT_EQ(capacities, (std::vector<int32_t>{5, 10, 15}));
  b.Reset();

  TArray c;
  c.Init(4, 0);
  ASSERT_EQ(c.Grow(1), 0);
  EXPECT_EQ(c.iCapacity, 16);
  // Grow takes the number of extra items, not a new total. The 40 asked for exceed the 16 that
  // doubling would add, so the capacity becomes 16 + 40 = 56.
  ASSERT_EQ(c.Grow(40), 0);
  EXPECT_EQ(c.iCapacity, 56);
  c.Reset();
  // The arrays have all been reset by now, so a block that was not given back would leave Used
  // above 0.
  EXPECT_EQ(heap.iHeap.Used(), 0);
}

TEST(TArrayTest, RangesAreCheckedAndNegativeCountsRefused) {
  TCountingHeap heap;
  TArray a;
  a.Init(2, 0);
  const int16_t v[] = {1, 2, 3, 4, 5};
  EXPECT_EQ(a.Insert(v, 0, 3), 0);      // 1 2 3
  EXPECT_EQ(a.Insert(v + 3, 3, 1), 0);  // at count: appends -> 1 2 3 4
  // The count is 4, so index 4 would still append but 5 would leave a gap and is refused.
  EXPECT_EQ(a.Insert(v, 5, 1), KErrIndex);
  EXPECT_EQ(a.Insert(v, -1, 1), KErrIndex);
  EXPECT_EQ(a.Insert(v, 0, -1), KErrIndex);
  // The arguments are the index, the number of items to remove, the source and the number to
  // insert. The two counts may differ, so the tail moves: here 2 and 3 give way to the single 5.
  EXPECT_EQ(a.Replace(1, 2, v + 4, 1), 0);  // 1 5 4
  EXPECT_EQ(a.Replace(0, 0, v, 2), 0);      // 1 2 1 5 4
  EXPECT_EQ(a.Replace(4, 2, v, 1), KErrIndex);
  EXPECT_EQ(a.Replace(0, -1, v, 1), KErrIndex);
  EXPECT_EQ(a.Replace(0, 1, v, -1), KErrIndex);
  // Set overwrites items in place and leaves the count alone, so the whole range must already
  // exist. In the next check 4 + 2 passes the count of 5 and fails.
  EXPECT_EQ(a.Set(v + 2, 1, 2), 0);  // 1 3 4 5 4
  EXPECT_EQ(a.Set(v, 4, 2), KErrIndex);
  EXPECT_EQ(a.Set(v, 0, -2), KErrIndex);
  EXPECT_EQ(a.Remove(0, 1), 0);  // 3 4 5 4
  EXPECT_EQ(a.Remove(3, 2), KErrIndex);
  EXPECT_EQ(a.Remove(1, -5), KErrIndex);
  EXPECT_EQ(a.Remove(-1, 1), KErrIndex);
  const int16_t four = 4, nine = 9;
  // Removes the first match only: of the two fours in 3 4 5 4, the last one stays.
  EXPECT_EQ(a.RemoveValue(&four), 0);  // 3 5 4
  EXPECT_EQ(a.RemoveValue(&nine), KErrNotFound);
  ASSERT_EQ(a.iCount, 3);
  EXPECT_EQ(a.Item<int16_t>(0), 3);
  EXPECT_EQ(a.Item<int16_t>(1), 5);
  EXPECT_EQ(a.Item<int16_t>(2), 4);
  TArray* copy = a.Clone();
  ASSERT_NE(copy, nullptr);
  EXPECT_TRUE(copy->Equals(a));
  EXPECT_EQ(copy->iStep, a.iStep);
  // Writing to the clone and then comparing shows that it has its own storage. DeleteClone must
  // release it, or the Used check at the end would fail.
  copy->Item<int16_t>(2) = 7;
  EXPECT_FALSE(copy->Equals(a));
  TArray::DeleteClone(copy);
  a.Reset();
  EXPECT_EQ(heap.iHeap.Used(), 0);
}

TEST(TArrayTest, SizesNearThe32BitLimitFailInsteadOfWrapping) {
  TArray a;
  a.Init(4, 0);
  int32_t x = 1;
  ASSERT_EQ(a.Append(&x), 0);
  // The request counts on top of what the array holds, so the sum passes the largest int32_t
  // before any byte size is worked out.
  EXPECT_EQ(a.Grow(0x7fffffff), KErrNoMemory);
  EXPECT_EQ(a.Grow(0x40000000), KErrNoMemory);  // 4 x 2^30 bytes wraps to 0
  EXPECT_EQ(a.Insert(&x, 0, 0x7fffffff), KErrNoMemory);
  EXPECT_EQ(a.Replace(0, 0, &x, 0x7fffffff), KErrNoMemory);
  // A refused request leaves count, capacity and contents as they were, so the caller can go on
  // using the array.
  EXPECT_EQ(a.iCount, 1);
  EXPECT_EQ(a.iCapacity, 16);
  EXPECT_EQ(a.Item<int32_t>(0), 1);
  TArray big;
  big.Init(0x10000, 0x10000);
  // Asking for one item still takes a full step of 65536 items of 65536 bytes each. The product is
  // 2^32, which would wrap to 0 in 32 bits and pass for a tiny block.
  EXPECT_EQ(big.Grow(1), KErrNoMemory);  // 2^16 x 2^16 bytes
  EXPECT_EQ(big.iCapacity, 0);
  a.Reset();
}

// ---- strings ----

TEST(CStringTest, PowerOfTwoBuffersAndCopyOnWrite) {
  TCountingHeap heap;
  // Used counts more than the text: each string buffer also costs the allocator's overhead and the
  // shared buffer's header.
  const int32_t overhead = int32_t(KAllocOverhead + sizeof(TSharedBuffer));
  {
    CString s;
    char16_t units[17];
    for (int i = 0; i < 17; ++i) units[i] = char16_t('a' + i);
    // The arguments are start, end, source, number of units and bytes per source unit. Sixteen
    // two-byte units fill a 32-byte buffer exactly, so there is no room left for a terminator or
    // another unit.
    ASSERT_EQ(s.Replace(0, 0, units, 16, 2), 0);
    EXPECT_EQ(heap.iHeap.Used(), 32 + overhead);
    TSharedBuffer* first = s.iBuffer;
    // The seventeenth unit needs 34 bytes, and the next power of two is 64, so the text moves to a
    // new buffer.
    ASSERT_EQ(s.Replace(16, 16, units + 16, 1, 2), 0);
    EXPECT_NE(s.iBuffer, first);
    EXPECT_EQ(heap.iHeap.Used(), 64 + overhead);
    EXPECT_EQ(s.CompareUtf8("abcdefghijklmnopq", false), 0);

    // Copying a string only adds a reference to the same buffer; the units are copied when one
    // sharer asks to write.
    CString t(s);
    EXPECT_EQ(t.iBuffer, s.iBuffer);
    EXPECT_EQ(s.iBuffer->iRefCount, 2);
    int32_t err = -1;
    // With two references on the buffer, WritableData must first give t a private copy. Without
    // that, the write of Z below would show up in s as well.
    char16_t* w = t.WritableData(&err);
    ASSERT_EQ(err, 0);
    ASSERT_NE(w, nullptr);
    EXPECT_NE(t.iBuffer, s.iBuffer);
    w[0] = u'Z';
    EXPECT_EQ(s.Data()[0], u'a');
    EXPECT_EQ(t.Data()[0], u'Z');

    // Replacing in a shared buffer leaves the other sharer alone.
    CString u2 = s;
    ASSERT_EQ(u2.Replace(0, 1, "X", 1, 1), 0);
    EXPECT_EQ(s.Data()[0], u'a');
    EXPECT_EQ(u2.Data()[0], u'X');

    // Replacing the whole text with nothing gives up the buffer, so an empty string has a null
    // Data pointer and callers must go by Length.
    ASSERT_EQ(s.Replace(0, s.Length(), nullptr, 0, 2), 0);
    EXPECT_EQ(s.iBuffer, nullptr);
    EXPECT_EQ(s.Data(), nullptr);
    EXPECT_EQ(s.Length(), 0);
  }
  // The inner block has ended, so the strings are destroyed and the buffers they shared must each
  // have been freed once.
  EXPECT_EQ(heap.iHeap.Used(), 0);
}

TEST(CStringTest, WidthsRangesAndAliasing) {
  CString s;
  // Source units of 1, 2 and 4 bytes are used in these tests; a width of 3 is refused before
  // anything changes.
  EXPECT_EQ(s.Replace(0, 0, "ab", 2, 3), KErrUnitWidth);
  const uint32_t wide[] = {0x41, 0x10042, 0x43};
  // Only the low 16 bits of each unit are kept, so 0x10042 is stored as 0x42, the letter B. No
  // surrogate pair is made.
  ASSERT_EQ(s.Replace(0, 0, wide, 3, 4), 0);  // wide units truncate to 16 bits
  EXPECT_EQ(s.CompareUtf8("ABC", false), 0);
  ASSERT_EQ(s.Replace(-5, 1, "xy", 2, 1), 0);  // start < 0 becomes 0
  EXPECT_EQ(s.CompareUtf8("xyBC", false), 0);
  // Both ends are brought back to the length of 4, which leaves an empty range at the end of the
  // text.
  ASSERT_EQ(s.Replace(100, 200, "!", 1, 1), 0);  // past the end appends
  EXPECT_EQ(s.CompareUtf8("xyBC!", false), 0);
  // End 1 lies before start 3 and is raised to 3, so nothing is removed and the dash goes in ahead
  // of the C.
  ASSERT_EQ(s.Replace(3, 1, "-", 1, 1), 0);  // end < start becomes start: inserts
  EXPECT_EQ(s.CompareUtf8("xyB-C!", false), 0);
  // The source may be the string's own text.
  ASSERT_EQ(s.Replace(0, 0, s.Data(), s.Length(), 2), 0);
  EXPECT_EQ(s.CompareUtf8("xyB-C!xyB-C!", false), 0);
  // Sizes that would overflow 32 bits fail and change nothing.
  EXPECT_EQ(s.Replace(0, 0, s.Data(), 0x7fffffff, 2), KErrNoMemory);
  // The string holds 12 units, and 12 + 0x7ffffffa is 0x80000006, which no longer fits a positive
  // int32_t.
  EXPECT_EQ(s.Replace(0, 0, s.Data(), 0x7ffffffa, 2), KErrNoMemory);
  EXPECT_EQ(s.CompareUtf8("xyB-C!xyB-C!", false), 0);
  // A made-up length of 2^30 units at two bytes each is 2^31 bytes, one more than an int32_t can
  // hold. The call has to fail on the sizes alone, as there is no buffer behind that length.
  int32_t length = 0x40000000;
  TSharedBuffer* none = nullptr;
  EXPECT_EQ(TSharedBuffer::Replace(&none, &length, 0, 0, "a", 1, 2, 1), KErrNoMemory);
  EXPECT_EQ(none, nullptr);
  // A null source is accepted only together with a count of 0, which is how text is deleted.
  EXPECT_EQ(s.Replace(0, 0, nullptr, 3, 2), KErrArgument);
  EXPECT_EQ(s.Replace(0, 0, "a", -1, 1), KErrArgument);
}

TEST(CStringTest, NarrowBuffersCompare) {
  TSharedBuffer* a = nullptr;
  TSharedBuffer* b = nullptr;
  int32_t la = 0, lb = 0;
  // These static calls work on a separate pointer and length, both updated by Replace. The last
  // two arguments are the bytes per unit in the buffer and in the source; the count of 5 takes in
  // the terminating zero of the literal.
  ASSERT_EQ(TSharedBuffer::Replace(&a, &la, 0, 0, "name", 5, 1, 1), 0);
  ASSERT_EQ(TSharedBuffer::Replace(&b, &lb, 0, 0, "name", 5, 1, 1), 0);
  EXPECT_TRUE(TSharedBuffer::Equals(a, la, b, lb));
  EXPECT_TRUE(TSharedBuffer::Equals(a, la, a, la));
  ASSERT_EQ(TSharedBuffer::Replace(&b, &lb, 0, 1, "N", 1, 1, 1), 0);
  EXPECT_FALSE(TSharedBuffer::Equals(a, la, b, lb));
  // Raw buffer pointers have no owner to clean up after them, so each one needs its own Release.
  TSharedBuffer::Release(a);
  TSharedBuffer::Release(b);
}

TEST(FixedBufferTest, CutsAtCapacityAndZeroesFreedUnits) {
  TStringBuffer<32> s;
  char16_t ten[10], forty[40];
  for (int i = 0; i < 10; ++i) ten[i] = char16_t('0' + i);
  for (int i = 0; i < 40; ++i) forty[i] = char16_t(0x100 + i);
  ASSERT_EQ(s.Replace(0, 0, ten, 10, 2), 0);
  // Only 32 of the 40 units fit. KErrTruncated here is a report, not a refusal: the part that fits
  // has been stored, as the next checks show.
  EXPECT_EQ(s.Replace(0, 10, forty, 40, 2), KErrTruncated);
  EXPECT_EQ(s.Length(), 32);
  EXPECT_EQ(std::memcmp(s.Data(), forty, 64), 0);
  EXPECT_EQ(s.MaxLength(), 32);
  // Insert into a nearly full buffer: the tail survives, the source is cut.
  ASSERT_EQ(s.Replace(0, 32, ten, 10, 2), 0);
  // The 10 units present are kept, which leaves room for 32 - 10 = 22 of the 30 new ones. They
  // fill positions 5 to 26, ending with source unit 21, and the old tail 5 to 9 moves to positions
  // 27 to 31.
  EXPECT_EQ(s.Replace(5, 5, forty, 30, 2), KErrTruncated);
  EXPECT_EQ(s.Length(), 32);
  EXPECT_EQ(s.Data()[5], 0x100);
  EXPECT_EQ(s.Data()[26], 0x100 + 21);
  EXPECT_EQ(s.Data()[27], u'5');
  EXPECT_EQ(s.Data()[31], u'9');
  // Shrinking zeroes the freed units.
  ASSERT_EQ(s.Replace(2, 32, nullptr, 0, 2), 0);
  EXPECT_EQ(s.Length(), 2);
  // Reads the array directly, because the freed units lie beyond Length.
  for (int i = 2; i < 32; ++i) EXPECT_EQ(s.iText[i], 0);
  EXPECT_EQ(s.Replace(0, 0, "x", 1, 8), KErrUnitWidth);
  int32_t err = -1;
  // The text lives inside the object and is not shared, so WritableData returns the array itself
  // without copying.
  EXPECT_EQ(s.WritableData(&err), s.iText);
  EXPECT_EQ(err, 0);
  TStringBuffer<32> copy(s);
  EXPECT_EQ(copy.Compare(s, false), 0);
}

TEST(TTextTest, ReadOnlyViewAndTrim) {
  const char16_t text[] = u"  ab c  ";
  TText t(text);
  EXPECT_EQ(t.Length(), 8);
  // The view does not own its text, so both ways of changing it report KErrReadOnly.
  EXPECT_EQ(t.Replace(0, 1, "x", 1, 1), KErrReadOnly);
  int32_t err = 0;
  EXPECT_EQ(t.WritableData(&err), nullptr);
  EXPECT_EQ(err, KErrReadOnly);
  // Trim narrows the view it is called on and leaves the characters alone, so each case starts
  // from a copy of t.
  TText both = t;
  both.Trim(true, true);
  EXPECT_EQ(both.CompareUtf8("ab c", false), 0);
  TText lead = t;
  lead.Trim(true, false);
  // Only the two leading blanks go: 8 - 2 = 6, with the trailing ones still counted.
  EXPECT_EQ(lead.Length(), 6);
  TText none;
  none.Trim(true, true);
  EXPECT_EQ(none.Data(), nullptr);
  TText spaces(u"   ");
  spaces.Trim(true, true);
  EXPECT_EQ(spaces.Length(), 0);
  // The hash runs over bytes, not units, so 8 units are compared with a hash of 16 bytes.
  EXPECT_EQ(t.Hash(), ElfHash(text, 16));
  // Each byte is added after a shift by four bits: 0x61, then 0x610 + 0x62 = 0x672, then 0x6720 +
  // 0x63 = 0x6783.
  EXPECT_EQ(ElfHash("abc", 3), 0x6783u);
  EXPECT_EQ(TextLength(nullptr), 0);
}

TEST(StringTest, ToIntegerToUtf8AndEquality) {
  const char16_t n[] = u"  -1f";
  TText t(n);
  // Leading blanks and the sign are accepted, and 1f in base 16 is 31. In base 10 the parse stops
  // at the f and keeps the 1.
  EXPECT_EQ(t.ToInteger(16), -31);
  EXPECT_EQ(t.ToInteger(10), -1);
  // A base of 1 has no usable digits and gives 0 rather than an error.
  EXPECT_EQ(t.ToInteger(1), 0);
  EXPECT_EQ(TText(u"+zz").ToInteger(36), 35 * 36 + 35);
  EXPECT_EQ(TText(u"4294967297").ToInteger(10), 1);  // wraps without overflow checks
  CString s;
  // Four units, not three: the last character lies above U+FFFF and takes a surrogate pair.
  ASSERT_EQ(s.Set(u"h\u00e9\U0001F600", 4), 0);
  char* utf8 = s.ToUtf8();
  ASSERT_NE(utf8, nullptr);
  EXPECT_STREQ(utf8, "h\xC3\xA9\xF0\x9F\x98\x80");
  // ToUtf8 returns a block that the caller owns and must give back through the library's Free, not
  // the C library's.
  VornBase::Free(utf8);
  CString other;
  other.SetLatin1("h");
  EXPECT_EQ(s.Equals(&other), 0);
  EXPECT_EQ(s.Equals(nullptr), 0);
  other.AppendUnits(u"\u00e9\U0001F600", 3);
  // The two strings were built separately, so this compares their text and not just their buffer
  // pointers.
  EXPECT_EQ(s.Equals(&other), 1);
  TKeyedString k1{1, 2, s}, k2{1, 2, other}, k3{1, 3, s};
  EXPECT_TRUE(k1.Equals(k2));
  // The strings match here, so the differing second number alone must make the keys unequal.
  EXPECT_FALSE(k1.Equals(k3));
}

// ---- UTF-8 ----

TEST(Utf8Test, DecodeTable) {
  // Each row gives the input, the expected result, the expected value of out and how many bytes
  // the cursor moves. A malformed sequence stores 0xFFFF and still moves the cursor past the lead
  // byte and the continuation bytes that follow it, so a decoding loop makes progress.
  struct TCase {
    std::vector<uint8_t> bytes;
    int32_t err, out;
    int32_t consumed;
  } cases[] = {
      {{0xC3, 0xA9}, 0, 0xE9, 2},
      {{0xC0, 0x80}, KErrUtf8, 0xFFFF, 2},
      {{0xF0, 0x9F, 0x98, 0x80}, 0, 0x1F600, 4},
      {{0xE2, 0x82}, KErrEnd, 1234, 2},  // incomplete: consumed, out unchanged
      {{0xBF, 0x80}, KErrUtf8, 0xFFFF, 2},  // stray continuation bytes are not a character
      {{0x80, 0x41}, KErrUtf8, 0xFFFF, 1},
      {{0xC1, 0xBF}, KErrUtf8, 0xFFFF, 2},
      {{0xC2, 0x80}, 0, 0x80, 2},
      {{0xDF, 0xBF}, 0, 0x7FF, 2},
      {{0xF8, 0x80, 0x80, 0x41}, KErrUtf8, 0xFFFF, 3},
      {{0xED, 0xA0, 0x80}, 0, 0xD800, 3},  // encoded surrogates are tolerated
      {{0xE0, 0x80, 0x80}, KErrUtf8, 0xFFFF, 3},  // overlong
      {{0xF4, 0x90, 0x80, 0x80}, KErrUtf8, 0xFFFF, 4},  // beyond U+10FFFF
      {{0xF4, 0x8F, 0xBF, 0xBF}, 0, 0x10FFFF, 4},
      {{0xC3, 0x41}, KErrUtf8, 0xFFFF, 1},  // the cursor stays on the breaking byte
      {{0x7F}, 0, 0x7F, 1},
      {{}, KErrEnd, -1, 0},
  };
  for (const TCase& c : cases) {
    const uint8_t* p = c.bytes.data();
    // A marker that no row decodes to. It shows whether out was written: an incomplete sequence
    // leaves it, while empty input sets -1.
    int32_t out = 1234;
    EXPECT_EQ(DecodeUtf8(&p, c.bytes.data() + c.bytes.size(), &out), c.err) << c.bytes.size();
    EXPECT_EQ(out, c.out);
    EXPECT_EQ(p - c.bytes.data(), c.consumed);
  }
}

TEST(Utf8Test, ConversionsBothWays) {
  const uint8_t pair[] = {0xF0, 0xA0, 0x80, 0x80};  // U+20000
  char16_t out[4] = {};
  int32_t consumed = -1;
  EXPECT_EQ(Utf8ToUtf16(pair, 4, out, 4, &consumed), 2);
  EXPECT_EQ(out[0], 0xD840);
  EXPECT_EQ(out[1], 0xDC00);
  EXPECT_EQ(consumed, 4);
  EXPECT_EQ(Utf8ToUtf16(pair, 4, out, 1, &consumed), 0);  // does not fit: stops before it
  EXPECT_EQ(consumed, 0);
  // With no output buffer the call only counts. The cut sequence is left unconsumed, so a caller
  // can join it with the bytes that come next.
  EXPECT_EQ(Utf8ToUtf16(pair, 3, nullptr, 0, &consumed), 0);  // incomplete tail unconsumed
  EXPECT_EQ(consumed, 0);
  const uint8_t bad[] = {0x41, 0xBF, 0x42};
  // The stray byte becomes one 0xFFFF unit and conversion goes on, so three bytes give three
  // units.
  EXPECT_EQ(Utf8ToUtf16(bad, 3, out, 4, nullptr), 3);
  EXPECT_EQ(out[1], 0xFFFF);

  // Every BMP code point and a sample of supplementary ones round-trip.
  std::u16string all;
  for (uint32_t c = 1; c < 0x10000; ++c)
    if (c < 0xD800 || c > 0xDFFF) all.push_back(char16_t(c));
  for (uint32_t c = 0x10000; c <= 0x10FFFF; c += 0x1111) {
    // After subtracting 0x10000, the upper ten bits go into the high surrogate and the lower ten
    // into the low one. For 0x11111 the rest is 0x1111, which gives 0xD804 and 0xDD11.
    all.push_back(char16_t(0xD800 + ((c - 0x10000) >> 10)));
    all.push_back(char16_t(0xDC00 + ((c - 0x10000) & 0x3FF)));
  }
  // The first pass measures with a null output; the second fills a buffer of exactly that size,
  // which would expose a wrong count.
  const int32_t bytes = Utf16ToUtf8(all.data(), int32_t(all.size()), nullptr, 0, nullptr);
  std::vector<uint8_t> utf8(bytes);
  EXPECT_EQ(Utf16ToUtf8(all.data(), int32_t(all.size()), utf8.data(), bytes, &consumed), bytes);
  EXPECT_EQ(consumed, int32_t(all.size()));
  std::u16string back(all.size(), 0);
  EXPECT_EQ(Utf8ToUtf16(utf8.data(), bytes, back.data(), int32_t(back.size()), nullptr), int32_t(all.size()));
  EXPECT_EQ(back, all);
  // A lone surrogate takes three bytes; a character that does not fit stops.
  const char16_t lone[] = {0xDC00, 0x41};
  uint8_t small[4];
  EXPECT_EQ(Utf16ToUtf8(lone, 2, small, 4, &consumed), 4);
  EXPECT_EQ(small[0], 0xED);
  // Two bytes are too few for the surrogate's three. Conversion stops there and does not skip
  // ahead to the A, although that would fit.
  EXPECT_EQ(Utf16ToUtf8(lone, 2, small, 2, &consumed), 0);
  EXPECT_EQ(consumed, 0);
  CString s;
  EXPECT_EQ(AppendUtf8(s, pair, 4), 0);
  EXPECT_EQ(AppendUtf8(s, bad, 3), 0);
  // The pair from the first call and the three units from the second make 5, which puts the stray
  // byte's 0xFFFF at index 3.
  EXPECT_EQ(s.Length(), 5);
  EXPECT_EQ(s.Data()[3], 0xFFFF);
}

TEST(CompareTextTest, WidthsPrefixesAndCase) {
  // When one text is a prefix of the other, the shorter one sorts first.
  EXPECT_LT(TText(u"ab").CompareUtf16(u"abc", false), 0);
  EXPECT_GT(TText(u"abc").CompareUtf16(u"ab", false), 0);
  EXPECT_EQ(TText(u"ABC").CompareUtf8("abc", true), 0);
  EXPECT_NE(TText(u"ABC").CompareUtf8("abc", false), 0);
  EXPECT_EQ(TText(u"\u00C9t\u00E9").CompareUtf8("\xC3\xA9T\xC3\x89", true), 0);
  const uint32_t wide[] = {0x1F600, 0x41};
  const char16_t narrow[] = {0xD83D, 0xDE00, 0x41};
  // The sides are compared by code point, so one four-byte unit equals the surrogate pair for the
  // same character.
  EXPECT_EQ(CompareText(wide, wide + 2, 4, narrow, narrow + 3, 2, false), 0);
  // The literal is split because B is a hexadecimal digit and would otherwise be read as part of
  // the escape before it.
  const char utf8[] = "\xF0\x9F\x98\x80" "B";
  // The result is the difference of the first code points that do not match, not just a sign.
  EXPECT_EQ(CompareText(wide, wide + 2, 4, utf8, utf8 + 5, 1, false), 0x41 - 0x42);
  EXPECT_EQ(CompareText(narrow, narrow + 3, 2, narrow, narrow + 3, 2, false), 0);
  // A side that has run out counts as -1. The other side ends inside its pair, so it is read as
  // the lone unit 0xD83D.
  EXPECT_EQ(CompareText(nullptr, nullptr, 2, narrow, narrow + 1, 2, false), -1 - 0xD83D);
}

// ---- iteration ----

TEST(TextIteratorTest, PairsBothWaysAndPositions) {
  const char16_t text[] = {0xD83D, 0xDE00, 0x41};
  TTextIterator it(text, 3);
  int32_t c = 0;
  // Current reads without moving, so the Next that follows returns the same character.
  EXPECT_EQ(it.Current(&c), 0);
  EXPECT_EQ(c, 0x1F600);
  EXPECT_EQ(it.Next(&c), 0);
  EXPECT_EQ(c, 0x1F600);
  EXPECT_EQ(it.Next(&c), 0);
  EXPECT_EQ(c, 0x41);
  EXPECT_EQ(it.Next(&c), KErrEnd);
  // Next leaves the position at the end when it fails, so Previous can go straight back to the
  // last character.
  EXPECT_EQ(it.Position(), 3);
  EXPECT_EQ(it.Previous(&c), 0);
  EXPECT_EQ(c, 0x41);
  EXPECT_EQ(it.Previous(&c), 0);
  EXPECT_EQ(c, 0x1F600);
  EXPECT_EQ(it.Previous(&c), KErrEnd);
  EXPECT_EQ(it.SetPosition(1), 0);  // into the middle of the pair
  EXPECT_EQ(it.Next(&c), 0);
  EXPECT_EQ(c, 0xDE00);
  EXPECT_EQ(it.SetPosition(4), KErrPosition);
  EXPECT_EQ(it.SetPosition(-1), KErrPosition);
  EXPECT_EQ(it.Length(), 3);
  // A pair cut by the end of the text is two lone units.
  TTextIterator cut(text, 1);
  EXPECT_EQ(cut.Next(&c), 0);
  EXPECT_EQ(c, 0xD83D);
  // This text starts with the low half of the pair. Previous must not look before the start of the
  // text for the high half.
  TTextIterator tail(text + 1, 2);
  tail.SetPosition(1);
  EXPECT_EQ(tail.Previous(&c), 0);
  EXPECT_EQ(c, 0xDE00);
}

// An iterator over code points, failing after a given number if asked.
struct TCodePoints : MIter<int32_t> {
  std::vector<int32_t> iPoints;
  size_t iAt = 0;
  // The default of -1 matches no position, so the iterator does not fail unless a test sets this.
  int32_t iFailAt = -1;
  int32_t Next(int32_t* out) override {
    if (int32_t(iAt) == iFailAt) return KErrPosition;
    if (iAt >= iPoints.size()) return KErrEnd;
    *out = iPoints[iAt++];
    return 0;
  }
  int32_t Previous(int32_t*) override { return KErrEnd; }
  int32_t Current(int32_t*) override { return KErrEnd; }
  int32_t Position() const override { return int32_t(iAt); }
  int32_t SetPosition(int32_t) override { return 0; }
  int32_t Length() const override { return int32_t(iPoints.size()); }
};

TEST(CollectUtf16Test, AlwaysGrowsAndNeverSplitsPairs) {
  TCountingHeap heap;
  struct TCase {
    std::vector<int32_t> points;
    // Both limits count UTF-16 units, not characters, so a pair uses up two.
    int32_t capacity;  // of the caller's buffer (0: none)
    int32_t maximum;
    std::u16string expected;
  } cases[] = {
      {{0x41, 0x42, 0x43}, 0, 100, u"ABC"},
      {{0x1F600}, 1, 100, u"\U0001F600"},
      {{0x41, 0x1F600}, 2, 100, u"A\U0001F600"},
      {{0x41, 0x1F600}, 0, 2, u"A"},  // the pair would pass the maximum
      {{0x110000, -5, 0x42}, 0, 100, u"\uFFFF\uFFFFB"},
      {{0x41, 0x42, 0x43}, 8, 2, u"AB"},
      {{}, 0, 10, u""},
  };
  for (const TCase& c : cases) {
    TCodePoints it;
    it.iPoints = c.points;
    // The capacity passed on may be smaller than the 8 units really there, which forces the move
    // to the heap for short texts too.
    char16_t callerBuffer[8];
    char16_t* out = nullptr;
    int32_t count = -1;
    ASSERT_EQ(CollectUtf16(&it, c.capacity ? callerBuffer : nullptr, c.capacity, &out, &count, c.maximum), 0);
    EXPECT_EQ(std::u16string(out ? out : u"", count), c.expected);
    // The result stays in the caller's buffer when it fits. Any other pointer is a heap block that
    // the caller must free.
    if (out != callerBuffer) VornBase::Free(out);
  }
  // A long text grows past the caller's buffer several times.
  TCodePoints many;
  for (int i = 0; i < 1000; ++i) many.iPoints.push_back(0x10000 + i);
  // An odd size on purpose: after one pair a single unit is left, so the second pair must make the
  // buffer grow instead of being split.
  char16_t small[3];
  char16_t* out = nullptr;
  int32_t count = 0;
  ASSERT_EQ(CollectUtf16(&many, small, 3, &out, &count, 0x7fffffff), 0);
  // Each of the 1000 points lies above U+FFFF and takes two units.
  EXPECT_EQ(count, 2000);
  EXPECT_NE(out, small);
  VornBase::Free(out);
  // An iterator error frees what was allocated.
  TCodePoints failing;
  failing.iPoints.assign(100, 0x41);
  failing.iFailAt = 50;
  EXPECT_EQ(CollectUtf16(&failing, nullptr, 0, &out, &count, 1000), KErrPosition);
  // out still held the block freed above and count was 2000, so these checks show that a failing
  // call resets both.
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(count, 0);
  EXPECT_EQ(heap.iHeap.Used(), 0);
}

struct TRecordingCallback : MUtf16Callback {
  std::u16string iText;
  int32_t Call(const char16_t* units, int32_t count) override {
    // Copies the text, so the check after the call does not depend on how long the units stay
    // valid.
    iText.assign(units, count);
    // An arbitrary value that shows the callback's result being passed through WithUtf16Text.
    return 77;
  }
};

TEST(CollectUtf16Test, WithUtf16TextUsesStackThenHeap) {
  TCountingHeap heap;
  for (int n : {0, 10, 256, 257, 1000}) {
    TCodePoints it;
    it.iPoints.assign(n, 0x61);
    TRecordingCallback cb;
    EXPECT_EQ(WithUtf16Text(&cb, &it), 77);
    EXPECT_EQ(cb.iText, std::u16string(n, u'a'));
  }
  EXPECT_EQ(heap.iHeap.Used(), 0);
}

TEST(AppendTest, AppendUtf16AndInitialisers) {
  CString s;
  TAppendUtf16 a(&s);
  // Each Append goes straight through to s, so there is no flush step before the text is read.
  a.Append(u'x');
  a.Append(u'y');
  EXPECT_EQ(s.CompareUtf8("xy", false), 0);
  a.Clear();
  EXPECT_EQ(s.Length(), 0);
  int32_t record[20];
  // Fills the record with -1 so that words the call does not touch stand out.
  for (int i = 0; i < 20; ++i) record[i] = -1;
  ClearRecord80(record);
  // Words 0 and 3 keep their old values, so a caller has to set those two itself.
  for (int i = 0; i < 20; ++i) EXPECT_EQ(record[i], (i == 0 || i == 3) ? -1 : 0) << i;
  int32_t four[4] = {9, 9, 9, 9};
  ZeroWords1To3(four);
  EXPECT_EQ(four[0], 9);
  EXPECT_EQ(four[3], 0);
  ClearWord(four);
  EXPECT_EQ(four[0], 0);
  EXPECT_EQ(TZeroWord().iWord, 0);
}

}  // namespace
