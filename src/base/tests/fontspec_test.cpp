// Font specifications, metrics, libraries and the sort.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

#include "vornbase/fontspec.h"
#include "vornbase/globals.h"
#include "vornbase/library.h"

using namespace VornBase;

namespace {

// Covers font specifications and their match score, the merging of metrics, a library whose
// lookups find nothing, and an in-memory sort. The score table spells out each expected sum, so a
// changed weighting shows up under the name of its case. The library test swaps the global
// allocator for small heaps to count what stays allocated, and must put the previous one back. The
// sort tests share one comparison counter, which is reset before each measured call.
TEST(FontSpecTest, DefaultsCopyAndEquality) {
  TFontSpec a, b;
  EXPECT_EQ(a.iSize, 16);
  EXPECT_EQ(a.iScale, 0x10000);
  EXPECT_TRUE(a.iTransform.IsIdentity());
  EXPECT_EQ(a.iName.Length(), 0);
  EXPECT_TRUE(a == b);
  b.iTransform.Translate(1, 0);
  EXPECT_FALSE(a == b);
  a.iLead = 77;
  a.iName.Set(u"Sans", 4);
  a.iWords[4] = 9;
  TFontSpec c(a);
  // The copy starts with iLead at 0 instead of 77, and equality ignores that difference.
  EXPECT_EQ(c.iLead, 0);
  EXPECT_TRUE(c == a);
  c.iName.Set(u"sans", 4);
  EXPECT_FALSE(c == a);  // names compare case-sensitively here
  c = a;
  EXPECT_TRUE(c == a);
  c.iByte = 1;
  EXPECT_FALSE(c == a);
}

TEST(FontSpecTest, SetWeight) {
  TFontSpec s;
  s.iStyle = 0x12345600 | 200;
  // Weights outside 0 to 255 are ignored and the old value stays. Accepted ones replace only the
  // low byte of iStyle.
  s.SetWeight(300);
  EXPECT_EQ(s.Weight(), 200);
  s.SetWeight(-1);
  EXPECT_EQ(s.Weight(), 200);
  s.SetWeight(0);
  EXPECT_EQ(s.Weight(), 0);
  EXPECT_EQ(s.iStyle, 0x12345600u);
  s.SetWeight(255);
  EXPECT_EQ(s.Weight(), 255);
}

TEST(FontSpecTest, MatchScoreContributions) {
  // Family classes both 0 (a subset) and equal (empty) names.
  const int32_t base = 0x1FF00 + 0x10000000 + 0xFF00000;
  // Score of `typeface` for the request `request`, each built from a
  // default spec with a few fields changed.
  struct TCase {
    const char* what;
    uint32_t typefaceStyle, requestStyle;
    uint32_t typefaceClass, requestClass;
    const char16_t* typefaceName;
    const char16_t* requestName;
    // Equal styles put 0xFF in the low byte. Otherwise parts are added, the weight part being (256
    // - difference) >> 3 with weight 0 read as 64: 200 against 100 gives 156 >> 3 = 19, and 1
    // against 0 gives 193 >> 3 = 24.
    int32_t expected;
  } cases[] = {
      {"identical", 400 & 0xFF, 400 & 0xFF, 0, 0, u"", u"", base | 0xFF},
      {"names differ in case", 0, 0, 0, 0, u"Sans", u"SANS", base | 0xFF},
      {"names of other lengths", 0, 0, 0, 0, u"Sans", u"Sans2", (base - 0xFF00000) | 0xFF},
      {"names of one length, other letters", 0, 0, 0, 0, u"Sans", u"Serf", (base - 0xFF00000) | 0xFF},
      {"class not a subset", 0, 0, 1, 2, u"", u"", (base - 0x10000000) | 0xFF},
      {"class a subset", 0, 0, 3, 2, u"", u"", base | 0xFF},
      {"weight 0 counts as 64", 0, 64,  0, 0, u"", u"",
       base + 64 + 32 + 128 + 16 + 3 + 9},
      {"weights 100 apart", 200, 100, 0, 0, u"", u"", base + 64 + (156 >> 3) + 128 + 16 + 3 + 9},
      {"italic differs", 0x100, 0, 0, 0, u"", u"", base + 64 + 32 + 128 + 3 + 9},
      {"monospace differs", 0x200, 0, 0, 0, u"", u"", base + 64 + 32 + 128 + 16 + 9},
      {"format flag differs", 0x4000, 0, 0, 0, u"", u"", base + 64 + 32 + 128 - 64 + 16 + 3 + 9},
      {"class byte differs", 0x01000000, 0, 0, 0, u"", u"", base + 64 + 32 + 16 + 3 + 9},
      {"generic family equal", 0x8000 | 1, 0x8000, 0, 0, u"", u"", base + 64 + (193 >> 3) + 128 + 16 + 3 + 3 + 9},
      {"generic family differs", 0x18000, 0x8000, 0, 0, u"", u"", base + 64 + 32 + 128 + 16 + 3 + 9},
      {"cursive differs", 0x20000, 0, 0, 0, u"", u"", base + 64 + 32 + 128 + 16 + 3 + 6},
      {"style flags requested and present", 0x1C00, 0x0C00, 0, 0, u"", u"",
       base + 0x40000 + 64 + 32 + 128 + 16 + 3 + 9},
      {"style flags requested, missing", 0x0400, 0x0C00, 0, 0, u"", u"", base + 64 + 32 + 128 + 16 + 3 + 9},
      {"ignored bits 20-23", 0x00F00000, 0, 0, 0, u"", u"", base + 64 + 32 + 128 + 16 + 3 + 9},
  };
  for (const TCase& c : cases) {
    TFontSpec typeface, request;
    typeface.iStyle = c.typefaceStyle;
    request.iStyle = c.requestStyle;
    typeface.iFamilyClass = c.typefaceClass;
    request.iFamilyClass = c.requestClass;
    typeface.iName.Set(c.typefaceName, TextLength(c.typefaceName));
    request.iName.Set(c.requestName, TextLength(c.requestName));
    // The score is directional. The request's class bits must all be in the typeface's, so 2 fits
    // 3 but not 1, and the 0x40000 bonus needs both bits of 0x0C00. Names match regardless of
    // case, unlike in operator==.
    EXPECT_EQ(typeface.MatchScore(request), c.expected) << c.what;
  }
}

TEST(FontMetricsTest, ClearAndMerge) {
  TFontMetrics a, b;
  a.Clear();
  b.Clear();
  a.iMetric[0] = 1;
  a.iMetric[1] = -5;
  b.iMetric[1] = 2;
  b.iMetric[11] = -3;
  // Merging keeps the larger value of each slot, so the -3 does not replace the cleared 0.
  a.Merge(b);
  EXPECT_EQ(a.iMetric[0], 1);
  EXPECT_EQ(a.iMetric[1], 2);
  EXPECT_EQ(a.iMetric[11], 0);
}

TEST(LibraryTest, DefaultLibraryFindsNothing) {
  THeap heap(1 << 20);
  MAllocator* previous = SetAllocator(&heap);
  CString name;
  name.SetLatin1("rasterizer");
  int32_t err = -1;
  CQeDefLibrary* lib = CQeDefLibrary::Create(&err, name);
  ASSERT_NE(lib, nullptr);
  EXPECT_EQ(err, 0);
  EXPECT_EQ(lib->Lookup("anything"), nullptr);
  EXPECT_EQ(lib->Lookup(""), nullptr);
  CLibrary* base = lib;
  // Deleting through the base pointer relies on a virtual destructor in CLibrary.
  delete base;
  CQeDefLibrary* other = CQeDefLibrary::CreateDefault(&err, name);
  ASSERT_NE(other, nullptr);
  delete other;
  // The name holds memory from this heap too, so it is emptied before the usage check.
  name.Set(nullptr, 0);
  EXPECT_EQ(heap.Used(), 0);
  // Out of memory: error 1, nothing left behind.
  THeap tiny(8);
  SetAllocator(&tiny);
  EXPECT_EQ(CQeDefLibrary::Create(&err, TText(u"x")), nullptr);
  EXPECT_EQ(err, KErrNoMemory);
  EXPECT_EQ(tiny.Used(), 0);
  // Both heaps are locals, so the global allocator must stop pointing at them before they are
  // destroyed.
  SetAllocator(previous);
}

int gCompares = 0;
template <int N>
struct TElement {
  uint8_t bytes[N];
};
template <int N>
int CompareKey(const void* a, const void* b) {
  ++gCompares;
  return int(static_cast<const uint8_t*>(a)[0]) - int(static_cast<const uint8_t*>(b)[0]);
}

// Sorts n elements of N bytes (key in byte 0, a tag in the others) and
// checks order and that the result is a permutation of the input.
template <int N>
void CheckSort(std::mt19937& rng, uint32_t n, int pattern, bool unaligned) {
  // The spare bytes leave room to shift the block by one for the unaligned runs.
  std::vector<uint8_t> storage(size_t(n) * N + 4);
  uint8_t* base = storage.data() + (unaligned ? 1 : 0);
  std::vector<std::vector<uint8_t>> before;
  for (uint32_t i = 0; i < n; ++i) {
    uint8_t* e = base + size_t(i) * N;
    switch (pattern) {
      case 0: e[0] = uint8_t(rng()); break;
      case 1: e[0] = uint8_t(i * 255 / (n ? n : 1)); break;
      case 2: e[0] = uint8_t(255 - i * 255 / (n ? n : 1)); break;
      case 3: e[0] = uint8_t(rng() % 3); break;
      default: e[0] = 7; break;
    }
    // The tag encodes the original index, so elements with equal keys stay distinguishable from
    // three bytes up. Index 278 (0x116) gives 0x17 in byte 1 and 0x03 in byte 2.
    for (int k = 1; k < N; ++k) e[k] = uint8_t((i >> (8 * ((k - 1) % 4))) + k);
    before.emplace_back(e, e + N);
  }
  QSort(base, n, N, CompareKey<N>);
  std::vector<std::vector<uint8_t>> after;
  for (uint32_t i = 0; i < n; ++i) {
    uint8_t* e = base + size_t(i) * N;
    if (i > 0) { ASSERT_LE(e[-N], e[0]) << "n=" << n << " pattern=" << pattern << " size=" << N; }
    after.emplace_back(e, e + N);
  }
  // The comparison sees only byte 0, so the order of equal keys is left open. Sorting both copies
  // by their full bytes makes the permutation check independent of it.
  std::sort(before.begin(), before.end());
  std::sort(after.begin(), after.end());
  ASSERT_EQ(before, after);
}

TEST(QSortTest, SortsEverySizeAndPattern) {
  std::mt19937 rng(5);
  // Tries every count up to 20, then steps by 37 up to 279.
  for (uint32_t n = 0; n <= 300; n += (n < 20 ? 1 : 37))
    for (int pattern = 0; pattern < 5; ++pattern)
      for (bool unaligned : {false, true}) {
        CheckSort<1>(rng, n, pattern, unaligned);
        CheckSort<3>(rng, n, pattern, unaligned);
        CheckSort<4>(rng, n, pattern, unaligned);
        CheckSort<8>(rng, n, pattern, unaligned);
        CheckSort<12>(rng, n, pattern, unaligned);
        CheckSort<16>(rng, n, pattern, unaligned);
      }
}

TEST(QSortTest, FewElementsAndEqualKeys) {
  uint8_t one[1] = {5};
  gCompares = 0;
  QSort(one, 0, 1, CompareKey<1>);
  QSort(one, 1, 1, CompareKey<1>);
  EXPECT_EQ(gCompares, 0);
  // All equal keys: the whole block is taken in one partition, linear work.
  std::vector<uint8_t> equal(100000, 9);
  gCompares = 0;
  QSort(equal.data(), uint32_t(equal.size()), 1, CompareKey<1>);
  EXPECT_LT(gCompares, 3 * 100000);
  std::vector<uint8_t> fewKeys(100000);
  // 7919 % 4 is 3, so the keys cycle through 0, 3, 2, 1. The limit of 12 comparisons per element
  // lies below log2(100000), about 16.6, so the sort has to profit from repeated keys.
  for (size_t i = 0; i < fewKeys.size(); ++i) fewKeys[i] = uint8_t((i * 7919) % 4);
  gCompares = 0;
  QSort(fewKeys.data(), uint32_t(fewKeys.size()), 1, CompareKey<1>);
  EXPECT_LT(gCompares, 12 * 100000);
  EXPECT_TRUE(std::is_sorted(fewKeys.begin(), fewKeys.end()));
}

}  // namespace
