// Collation: the built-in tables, level-by-level comparison, language
// orderings, variable handling, implicit weights and search.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "vornbase/collation.h"
#include "vornbase/normalise.h"
#include "vornbase/unicode.h"
#include "vornbase/strings.h"
#include "unicode_data_files.h"

using namespace VornBase;

namespace {

int32_t Cmp(int32_t language, int32_t strength, const std::u16string& a, const std::u16string& b,
            uint32_t extraFlags = 0, uint32_t clearFlags = 0) {
  TCollationTables tables;
  EXPECT_EQ(GetCollationTables(language, &tables), 0);
  tables.flags = (tables.flags | extraFlags) & ~clearFlags;
  TCollator c(strength, tables);
  int32_t err = -1;
  int32_t r = c.CompareStrings(&err, a.data(), int32_t(a.size()), b.data(), int32_t(b.size()));
  EXPECT_EQ(err, 0);
  return r;
}

// Each word sorts strictly before the next.
void ExpectOrder(int32_t language, const std::vector<std::u16string>& words, int32_t strength = 3) {
  for (size_t i = 0; i + 1 < words.size(); ++i) {
    EXPECT_LT(Cmp(language, strength, words[i], words[i + 1]), 0)
        << "language " << language << " word " << i;
    EXPECT_GT(Cmp(language, strength, words[i + 1], words[i]), 0)
        << "language " << language << " word " << i;
  }
}

// Pseudo-random numbers of 15 bits, the same on every run.
struct Lcg {
  explicit Lcg(uint32_t seed) : state(seed) {}
  uint32_t operator()() {
    state = state * 1103515245u + 12345u;
    return (state >> 16) & 0x7FFF;
  }
  uint32_t state;
};

// The full comparison from the texts' starts, level by level through key
// iterators of its own (own element cache, no prefix pass).
int32_t Reference(TCollationEngine& engine, const std::u16string& a, const std::u16string& b,
                  int32_t* err) {
  TCollationEngine::CacheEntry cache[64];
  for (int k = 0; k < 64; ++k) cache[k] = {k + 1, 0, nullptr};
  TTextIterator ia(a.data(), int32_t(a.size())), ib(b.data(), int32_t(b.size()));
  TCollationKeyIterator ka(&ia, &engine, cache, 64, nullptr, 0, false);
  TCollationKeyIterator kb(&ib, &engine, cache, 64, nullptr, 0, false);
  *err = 0;
  for (int32_t level = 1; level <= engine.Strength(); ++level) {
    if (level > 1) {
      ka.NextLevel();
      kb.NextLevel();
    }
    for (;;) {
      uint32_t wa = 0, wb = 0;
      int32_t ra = ka.NextElement(&wa), rb = kb.NextElement(&wb);
      if (ra != 0 && ra != KErrEnd) return *err = ra, 0;
      if (rb != 0 && rb != KErrEnd) return *err = rb, 0;
      if (ra == KErrEnd && rb == KErrEnd) break;
      if (ra == KErrEnd) return -1;
      if (rb == KErrEnd) return 1;
      if (wa != wb) return wa < wb ? -2 : 2;
    }
  }
  return 0;
}

}  // namespace

TEST(Collation, BuiltInTables) {
  TCollationTables t;
  EXPECT_EQ(GetCollationTables(0, &t), 0);
  ASSERT_NE(t.root, nullptr);
  EXPECT_EQ(t.tailoring, nullptr);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(t.root), 4), "coll");
  EXPECT_EQ(t.root[4] * 256 + t.root[5], 3);
  EXPECT_EQ(t.root[8] * 256 + t.root[9], 0x0410);
  EXPECT_EQ(GetCollationTables(4, &t), kErrCollationNoMatch);
  EXPECT_EQ(t.root, nullptr);
  const int32_t languages[] = {1, 3, 6, 7, 8, 13, 14, 15, 17};
  const char* letters[] = {"zh", "es", "tr", "ca", "af", "cs", "hu", "pl", "ro"};
  for (int i = 0; i < 9; ++i) {
    ASSERT_EQ(GetCollationTables(languages[i], &t), 0);
    ASSERT_NE(t.tailoring, nullptr);
    EXPECT_EQ(t.tailoring[10], letters[i][0]);
    EXPECT_EQ(t.tailoring[11], letters[i][1]);
  }
  GetCollationTables(2, &t);
  EXPECT_EQ(t.flags, uint32_t(kCollateBackwardsSecondary));
  GetCollationTables(7, &t);
  EXPECT_EQ(t.flags, uint32_t(kCollateBackwardsSecondary));
}

TEST(Collation, LevelsAndResults) {
  for (int32_t s = 1; s <= 5; ++s) {
    EXPECT_EQ(Cmp(0, s, u"R\u00E9sum\u00E9, x", u"R\u00E9sum\u00E9, x"), 0);
  }
  EXPECT_EQ(Cmp(0, 3, u"abc", u"ab"), 1);
  EXPECT_EQ(Cmp(0, 3, u"ab", u"abc"), -1);
  EXPECT_EQ(Cmp(0, 3, u"", u""), 0);
  EXPECT_EQ(Cmp(0, 1, u"A", u"a"), 0);
  EXPECT_EQ(Cmp(0, 3, u"a", u"A"), -2);
  EXPECT_EQ(Cmp(0, 3, u"A", u"a", kCollateUpperFirst), -2);
  EXPECT_EQ(Cmp(0, 2, u"A", u"a", kCollateUpperFirst), 0);
  EXPECT_EQ(Cmp(0, 1, u"e", u"\u00E9"), 0);
  EXPECT_EQ(Cmp(0, 2, u"e", u"\u00E9"), -1);  // the accent is one more weight
  EXPECT_EQ(Cmp(0, 2, u"\u00E9a", u"ea"), 2);
  EXPECT_EQ(Cmp(0, 3, u"a", u"b"), -2);
  // Canonically equivalent texts are equal at every level but the fifth.
  EXPECT_EQ(Cmp(0, 4, u"\u00C5", u"A\u030A"), 0);
  EXPECT_EQ(Cmp(0, 4, u"\u212B", u"\u00C5"), 0);
  EXPECT_EQ(Cmp(0, 5, u"\u00C5", u"A\u030A"), 0);  // level 5 reads the decomposed text
  EXPECT_EQ(Cmp(0, 3, u"a\u0328\u0301", u"a\u0301\u0328"), 0);
  // Expansions: AE ligature sorts after "ae", beside it at level 1.
  EXPECT_EQ(Cmp(0, 1, u"\u00E6", u"ae"), 0);
  EXPECT_EQ(Cmp(0, 3, u"ae", u"\u00E6"), -2);
  EXPECT_LT(Cmp(0, 3, u"\u00DF", u"st"), 0);
  // Cyrillic contraction of the root: U+0430 U+0306 is U+04D1.
  EXPECT_EQ(Cmp(0, 3, u"\u0430\u0306", u"\u04D1"), 0);
}

TEST(Collation, VariableHandling) {
  // Punctuation only equals the empty text when variables are ignored.
  EXPECT_EQ(Cmp(0, 3, u"...", u"", kCollateIgnoreVariable), 0);
  EXPECT_EQ(Cmp(0, 3, u"de-luxe", u"deluxe", kCollateIgnoreVariable), 0);
  EXPECT_EQ(Cmp(0, 3, u"de-luxe", u"deluxe"), 0);  // shifted, strength 3
  EXPECT_NE(Cmp(0, 4, u"de-luxe", u"deluxe"), 0);  // shifted, strength 4
  EXPECT_NE(Cmp(0, 3, u"de-luxe", u"deluxe", kCollateNonIgnorable), 0);
  EXPECT_EQ(Cmp(0, 3, u"a b", u"ab"), 0);
  EXPECT_NE(Cmp(0, 3, u"a b", u"ab", kCollateSpaceNotVariable), 0);
}

TEST(Collation, ImplicitWeights) {
  EXPECT_EQ(Cmp(0, 3, u"z", u"\u4E00"), -2);
  EXPECT_EQ(Cmp(0, 3, u"\u03C9", u"\u4E00"), -2);
  EXPECT_EQ(Cmp(0, 3, u"\u4E00", u"\u4E01"), -2);
  EXPECT_EQ(Cmp(0, 3, u"\u9FFF", u"\u3400"), -2);  // base 0xFB40 before 0xFB80
  EXPECT_EQ(Cmp(0, 3, u"\u3400", u"\uE000"), -2);  // 0xFB80 before 0xFBC0
  EXPECT_EQ(Cmp(0, 3, u"\U00020000", u"\uE000"), -2);  // U+20000 has base 0xFB80
}

TEST(Collation, LanguageOrders) {
  ExpectOrder(0, {u"apple", u"Apple", u"\u00E1pple", u"banana", u"cote", u"cot\u00E9",
                  u"c\u00F4te", u"c\u00F4t\u00E9", u"zebra", u"\u03B1\u03B2", u"\u0430\u0431"});
  ExpectOrder(2, {u"cote", u"c\u00F4te", u"cot\u00E9", u"c\u00F4t\u00E9"});
  ExpectOrder(13, {u"cz", u"\u010Dapka", u"hrad", u"chata", u"inkoust", u"ryba", u"\u0159eka",
                   u"sud", u"\u0161um", u"zima", u"\u017Eena"});
  ExpectOrder(14, {u"cukor", u"csak", u"dzs\u00FAd", u"gomb", u"gyors", u"ny\u00FAl", u"oszt",
                   u"\u00F6r\u00FCl", u"sz\u00E9p", u"zs\u00EDr"});
  EXPECT_LT(Cmp(14, 3, u"dz", u"dzs"), 0);
  ExpectOrder(3, {u"nube", u"\u00F1u", u"oso"});
  EXPECT_LT(Cmp(3, 3, u"\u00F1", u"\u00D1"), 0);
  ExpectOrder(6, {u"cam", u"\u00E7ay", u"dal", u"gol", u"\u011F", u"h", u"\u0131s\u0131k",
                  u"ip", u"ol", u"\u00F6l", u"su", u"\u015Fu", u"un", u"\u00FCn"});
  EXPECT_EQ(Cmp(6, 1, u"I", u"\u0131"), 0);         // the capital of dotless i
  EXPECT_EQ(Cmp(6, 1, u"\u0130", u"i"), 0);         // and of i
  ExpectOrder(15, {u"a", u"\u0105", u"b", u"c", u"\u0107", u"e", u"\u0119", u"l", u"\u0142",
                   u"n", u"\u0144", u"o", u"\u00F3", u"s", u"\u015B", u"z", u"\u017A", u"\u017C"});
  ExpectOrder(17, {u"a", u"\u0103", u"\u00E2", u"b", u"d", u"\u0111", u"i", u"\u00EE", u"s",
                   u"\u0219", u"t", u"\u021B", u"u"});
  ExpectOrder(7, {u"ll", u"l\u00B7l", u"lm"});
  EXPECT_EQ(Cmp(7, 1, u"ll", u"l\u00B7l"), 0);
  EXPECT_EQ(Cmp(8, 1, u"\u0149", u"n"), 0);
  // Pinyin order: U+554A (a) before U+516B (ba) before U+4E2D (zhong).
  ExpectOrder(1, {u"\u554A", u"\u516B", u"\u4E2D"});
  EXPECT_LT(Cmp(0, 3, u"\u4E2D", u"\u516B"), 0);  // code point order at the root
}

TEST(Collation, SortedList) {
  std::vector<std::u16string> words = {
      u"zoo", u"Zoo", u"apple", u"\u00C4pfel", u"Apfel", u"apfel", u"co-op", u"coop",
      u"r\u00E9sum\u00E9", u"resume", u"Resume", u"r\u00E9sume", u"\u00E6on", u"aeon", u"b",
      u"1st", u"10", u"2", u"\u03B2", u"\u0431"};
  const std::vector<std::u16string> want = {
      u"10", u"1st", u"2", u"aeon", u"\u00E6on", u"apfel", u"Apfel", u"\u00C4pfel",
      u"apple", u"b", u"co-op", u"coop", u"resume", u"Resume", u"r\u00E9sume",
      u"r\u00E9sum\u00E9", u"zoo", u"Zoo", u"\u03B2", u"\u0431"};
  TCollationTables tables;
  GetCollationTables(0, &tables);
  TCollator c(3, tables);
  std::stable_sort(words.begin(), words.end(), [&](const std::u16string& a, const std::u16string& b) {
    int32_t err = 0;
    return c.CompareStrings(&err, a.data(), int32_t(a.size()), b.data(), int32_t(b.size())) < 0;
  });
  EXPECT_EQ(words, want);
}

TEST(Collation, IteratorsAndSearch) {
  TCollationTables tables;
  GetCollationTables(0, &tables);
  TCollator c(1, tables);
  std::u16string a = u"Stra\u00DFe", b = u"strasse";
  TTextIterator ia(a.data(), int32_t(a.size())), ib(b.data(), int32_t(b.size()));
  int32_t err = -1;
  EXPECT_EQ(c.Compare(&err, &ia, &ib), 0);
  EXPECT_EQ(err, 0);

  std::u16string text = u"Hello W\u00F6rld";
  TCollationPosition start, end;
  std::u16string pattern = u"world";
  EXPECT_EQ(c.FindInStrings(&start, &end, text.data(), int32_t(text.size()), pattern.data(),
                            int32_t(pattern.size())),
            0);
  EXPECT_EQ(start.position, 6);
  EXPECT_EQ(start.offset, 0);
  EXPECT_EQ(end.position, 11);
  std::u16string accent = u"o";
  EXPECT_EQ(c.FindInStrings(&start, &end, text.data(), int32_t(text.size()), accent.data(), 1), 0);
  EXPECT_EQ(start.position, 4);  // "Hello": the first o
  c.SetStrength(3);
  EXPECT_EQ(c.FindInStrings(&start, &end, text.data(), int32_t(text.size()), pattern.data(),
                            int32_t(pattern.size())),
            kErrCollationNoMatch);
  // An empty pattern matches at once, with an empty range.
  EXPECT_EQ(c.FindInStrings(&start, &end, text.data(), int32_t(text.size()), nullptr, 0), 0);
  EXPECT_EQ(start.position, 0);
  EXPECT_EQ(end.position, 0);
  // All levels: the decomposed code points, every occurrence found.
  c.SetStrength(5);
  std::u16string abbb = u"abbb", bb = u"bb";
  EXPECT_EQ(c.FindInStrings(&start, &end, abbb.data(), 4, bb.data(), 2), 0);
  EXPECT_EQ(start.position, 1);
  EXPECT_EQ(end.position, 3);
  std::u16string e = u"e\u0301";
  std::u16string cafe = u"caf\u00E9";
  EXPECT_EQ(c.FindInStrings(&start, &end, cafe.data(), 4, e.data(), 2), 0);
  EXPECT_EQ(start.position, 3);
  EXPECT_EQ(end.position, 4);
  std::u16string plain = u"x";
  EXPECT_EQ(c.FindInStrings(&start, &end, cafe.data(), 4, plain.data(), 1), kErrCollationNoMatch);
}

TEST(Collation, BrokenTables) {
  // A table with a wrong magic is ignored; an invalid element gives 31.
  uint8_t table[44 + 6] = {'c', 'o', 'l', 'l', 0, 3, 0, 0, 0x04, 0x10};
  table[17] = 0x2c;  // element list offset
  table[21] = 1;     // one entry
  for (int i = 26; i < 34; ++i) table[i] = 0xFF;  // no range
  table[37] = 0x32;
  table[41] = 0x32;
  table[43] = 1;
  table[44] = 0;
  table[45] = 'a';
  table[46] = 0xFF;
  table[47] = 0xD0;  // 0xFFD00000: invalid
  TCollationTables tables;
  GetCollationTables(0, &tables);
  tables.tailoring = table;
  tables.tailoringSize = sizeof(table);
  TCollator c(3, tables);
  int32_t err = 0;
  EXPECT_EQ(c.CompareStrings(&err, u"a", 1, u"b", 1), 0);
  EXPECT_EQ(err, kErrCollationInvalidElement);
  table[0] = 'x';
  TCollator ignored(3, tables);
  EXPECT_EQ(ignored.CompareStrings(&err, u"a", 1, u"b", 1), -2);
  EXPECT_EQ(err, 0);
}

TEST(Collation, RootTellingRows) {
  TCollationTables t;
  ASSERT_EQ(GetCollationTables(0, &t), 0);
  auto be32 = [&](uint32_t at) {
    return (uint32_t(t.root[at]) << 24) | (uint32_t(t.root[at + 1]) << 16) |
           (uint32_t(t.root[at + 2]) << 8) | t.root[at + 3];
  };
  uint32_t list = be32(14), count = be32(18);
  auto element = [&](uint32_t code) -> uint32_t {
    for (uint32_t i = 0; i < count; ++i) {
      uint32_t at = list + 6 * i;
      if ((uint32_t(t.root[at]) << 8 | t.root[at + 1]) == code) return be32(at + 2);
    }
    return 0;
  };
  const uint32_t rows[][2] = {
      {0x20, 0x0209100B}, {0x2D, 0x0221100B}, {0x30, 0x0F621009}, {0x31, 0x0F631009},
      {0x39, 0x0F6B1009}, {0x41, 0x0F6C1021}, {0x61, 0x0F6C1009}, {0x42, 0x0F851021},
      {0x62, 0x0F851009}, {0x5A, 0x11C91021}, {0x7A, 0x11C91009}, {0x3B1, 0x124E1009},
  };
  for (const auto& r : rows) EXPECT_EQ(element(r[0]), r[1]) << std::hex << r[0];
  for (uint32_t code : {0xC6u, 0xE6u, 0xDFu}) EXPECT_EQ(element(code) >> 20, 0xFFEu);
  EXPECT_EQ(element(0x430) >> 20, 0xFFFu);
  EXPECT_EQ(element(0x01), 0x00000001u);  // C0 controls are ignorable
  EXPECT_EQ(t.root[42] * 256 + t.root[43], 2);  // longest contraction
}

// The comparisons skip the common prefix and decide some pairs from their
// first differing characters; the key iterators' full comparison from the
// start must agree, over UTF-16 units and over iterators alike.
TEST(Collation, ShortcutAgreesWithFullComparison) {
  const char16_t alphabet[] = {u'a', u'b', u'c', u'h', u's', u'z', u'C', u'H', u'-', u' ',
                               u'\u00E9', u'\u0301', u'\u0327', u'\u00E6', u'\u0430', u'\u0306',
                               u'\u0439', u'\u4E00', u'\u554A', u'\u3400', u'\uAC00', u'\u1100',
                               u'\u03AC', u'1', u'\u00B7', u'l', u'\u05B0', u'\u0131', u'I'};
  Lcg next(99);
  for (int32_t language : {0, 1, 2, 6, 7, 13, 14}) {
    TCollationTables tables;
    ASSERT_EQ(GetCollationTables(language, &tables), 0);
    for (int32_t strength = 1; strength <= 5; ++strength) {
      TCollator c(strength, tables);
      for (int round = 0; round < 400; ++round) {
        std::u16string a, b;
        int n = int(next() % 5);
        for (int i = 0; i < n; ++i) a += alphabet[next() % (sizeof(alphabet) / 2)];
        b = a.substr(0, next() % (a.size() + 1));
        int m = int(next() % 4);
        for (int i = 0; i < m; ++i) b += alphabet[next() % (sizeof(alphabet) / 2)];
        int32_t err1 = 0, err2 = 0, err3 = 0;
        int32_t quick = c.CompareStrings(&err1, a.data(), int32_t(a.size()), b.data(),
                                         int32_t(b.size()));
        TTextIterator ia(a.data(), int32_t(a.size())), ib(b.data(), int32_t(b.size()));
        int32_t iterators = c.Compare(&err2, &ia, &ib);
        int32_t full = Reference(c, a, b, &err3);
        ASSERT_EQ(quick, full) << "language " << language << " strength " << strength
                               << " round " << round;
        ASSERT_EQ(iterators, full) << "language " << language << " strength " << strength
                                   << " round " << round;
      }
    }
  }
}

// Every pair of a multi-script word list, under each flag the comparison
// reads: the UTF-16 comparison (with its shortcuts) and the full
// comparison from the start answer the same, errors included.
TEST(Collation, WordListPairsAgreeWithFullComparison) {
  const std::u16string words[] = {
      u"cote", u"c\u00F4te", u"cot\u00E9", u"c\u00F4t\u00E9", u"co\u0302te", u"COTE", u"Cote",
      u"coop", u"co-op", u"co op", u"Apfel", u"\u00C4pfel", u"A\u0308pfel", u"apfel", u"strasse",
      u"Stra\u00DFe", u"\u00E6on", u"aeon", u"\u01FD", u"ch", u"cz", u"cs", u"ll", u"l\u00B7l",
      u"r\u00E9sum\u00E9", u"resume", u"na\u00EFve", u"A\u030Angstr\u00F6m", u"\u212Bngstr\u00F6m",
      u"\u0393\u03B5\u03B9\u03AC", u"\u03B3\u03B5\u03B9\u03B1", u"\u041F\u0440\u0438\u0432\u0435\u0442",
      u"\u043F\u0440\u0438\u0432\u0435\u0442", u"\u0439", u"\u0438\u0306", u"\u65E5\u672C\u8A9E",
      u"\u65E5\u672C", u"\u3400", u"\uD55C\uAD6D\uC5B4", u"\u1112\u1161\u11AB", u"\u0645\u0631\u062D\u0628\u0627",
      u"\u05E9\u05B8\u05C1", u"\u05E9\u05C1\u05B8", u"a\u0323\u0301", u"a\u0301\u0323", u"x\u0327\u0301",
      u"1", u"12", u"\u0661", u"\uFF21", u"A", u"a", u"", u" ", u"-", u"\u0131", u"I", u"\u0130",
      u"d\u0303z", u"\U00010000", u"\U0001D15E", std::u16string(1, char16_t(0xD800)), u"\u00E9\u00E9\u00E9\u00E9\u00E9\u00E9"};
  const uint32_t flagSets[] = {0, kCollateBackwardsSecondary, kCollateUpperFirst,
                               kCollateSpaceNotVariable, kCollateNonIgnorable,
                               kCollateIgnoreVariable, kCollateShiftedLowQuaternary};
  for (int32_t language : {0, 1, 3, 6, 13, 14, 15}) {
    TCollationTables tables;
    ASSERT_EQ(GetCollationTables(language, &tables), 0);
    for (uint32_t flags : flagSets) {
      for (int32_t strength : {1, 2, 3, 4}) {
        TCollationTables t = tables;
        t.flags |= flags;
        TCollator c(strength, t);
        for (const auto& a : words) {
          for (const auto& b : words) {
            int32_t err1 = -1, err2 = -1;
            int32_t quick = c.CompareStrings(&err1, a.data(), int32_t(a.size()), b.data(),
                                             int32_t(b.size()));
            int32_t full = Reference(c, a, b, &err2);
            ASSERT_EQ(quick, full) << "language " << language << " flags " << flags
                                   << " strength " << strength << " words " << (&a - words)
                                   << ", " << (&b - words);
            ASSERT_EQ(err1, err2);
          }
        }
      }
    }
  }
}

// Texts that share prefixes of every length (past the units the prefix
// pass passes over at once) and then differ: the comparisons agree with the
// full comparison from the start.
TEST(Collation, LongCommonPrefixesAgreeWithFullComparison) {
  const char16_t alphabet[] = {u'a', u'c', u'd', u'h', u's', u'z', u'y', u'C', u'S', u'-', u' ',
                               u'\u00E9', u'\u0301', u'\u0308', u'\u00B7', u'l', u'n', u'\u0303',
                               u'\u4E00', u'\u554A', u'\u0430', u'\u0306', u'\u00DF', u'\u01C6'};
  Lcg next(7);
  for (int32_t language : {0, 1, 2, 3, 7, 13, 14}) {
    TCollationTables tables;
    ASSERT_EQ(GetCollationTables(language, &tables), 0);
    for (int32_t strength : {1, 3, 4}) {
      TCollator c(strength, tables);
      for (int round = 0; round < 300; ++round) {
        std::u16string prefix, a, b;
        const int n = int(next() % 40);
        for (int i = 0; i < n; ++i) prefix += alphabet[next() % (sizeof(alphabet) / 2)];
        a = b = prefix;
        for (int i = int(next() % 4); i > 0; --i) a += alphabet[next() % (sizeof(alphabet) / 2)];
        for (int i = int(next() % 4); i > 0; --i) b += alphabet[next() % (sizeof(alphabet) / 2)];
        int32_t err1 = -1, err2 = -1;
        const int32_t quick = c.CompareStrings(&err1, a.data(), int32_t(a.size()), b.data(), int32_t(b.size()));
        const int32_t full = Reference(c, a, b, &err2);
        ASSERT_EQ(quick, full) << "language " << language << " strength " << strength << " round " << round;
        ASSERT_EQ(err1, err2);
      }
    }
  }
}

// The built-in tables hold what their description says: entries of the
// element list and the longest contraction; zh's range of ideographs.
TEST(Collation, TableSizes) {
  struct Row {
    const char* language;
    int32_t number;
    uint32_t entries, longest;
  } rows[] = {{"", 0, 491, 2},    {"af", 8, 2, 2},   {"ca", 7, 5, 3},  {"cs", 13, 8, 2},
              {"hu", 14, 20, 4},  {"zh", 1, 303, 3}, {"pl", 15, 16, 2}, {"ro", 17, 12, 2},
              {"es", 3, 4, 2},    {"tr", 6, 12, 2}};
  auto be16 = [](const uint8_t* p) { return uint32_t(p[0]) << 8 | p[1]; };
  auto be32 = [](const uint8_t* p) {
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.number);
    TCollationTables t;
    ASSERT_EQ(GetCollationTables(r.number, &t), 0);
    const uint8_t* table = r.language[0] ? t.tailoring : t.root;
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(be32(table + 18), r.entries);
    EXPECT_EQ(be16(table + 42), r.longest);
    if (std::string(r.language) == "zh") {
      EXPECT_EQ(be32(table + 26), 0x4E00u);
      EXPECT_EQ(be32(table + 30), 0x9FA6u);
    } else {
      EXPECT_EQ(be32(table + 26), 0xFFFFFFFFu);
    }
    if (std::string(r.language) == "ca") {
      bool middleDot = false;
      for (uint32_t i = 0; i < r.entries; ++i) middleDot |= be16(table + be32(table + 14) + 6 * i) == 0xB7;
      EXPECT_TRUE(middleDot);
    }
  }
}

// What the tailorings add, one language at a time.
TEST(Collation, TailoredLetters) {
  // Hungarian doubled digraphs written short sort as the two digraphs.
  EXPECT_EQ(Cmp(14, 1, u"ccs", u"cscs"), 0);
  EXPECT_EQ(Cmp(14, 1, u"ddzs", u"dzsdzs"), 0);
  EXPECT_EQ(Cmp(14, 1, u"Nagy", u"nagy"), 0);
  ExpectOrder(14, {u"kasza", u"kassza", u"kaszt"});
  // Afrikaans: the apostrophe n in either form sorts as n.
  EXPECT_EQ(Cmp(8, 1, u"\u02BCn", u"n"), 0);
  EXPECT_EQ(Cmp(8, 2, u"\u02BCn", u"\u0149"), 0);
  // Catalan: the middle dot only counts at level 2.
  EXPECT_EQ(Cmp(7, 1, u"a\u00B7b", u"ab"), 0);
  EXPECT_NE(Cmp(7, 2, u"a\u00B7b", u"ab"), 0);
  // Romanian z with dot above after z.
  ExpectOrder(17, {u"z", u"zz", u"\u017C"});
  // Pinyin: tone letters by tone, u with diaeresis after every u; the
  // Kangxi radicals as their ideographs; bopomofo before the ideographs;
  // ideographs the pinyin source does not read after those it does.
  ExpectOrder(1, {u"a", u"\u0101", u"\u00E1", u"\u01CE", u"\u00E0", u"b"});
  ExpectOrder(1, {u"\u00F9", u"\u00FC", u"\u01D6", u"\u01D8", u"\u01DA", u"\u01DC", u"v"});
  ExpectOrder(1, {u"\u0113", u"\u00E9", u"\u011B", u"\u00E8", u"\u00EA", u"\u1EBF", u"\u1EC1", u"f"});
  EXPECT_EQ(Cmp(1, 1, u"\u2F00", u"\u4E00"), 0);
  EXPECT_NE(Cmp(1, 3, u"\u2F00", u"\u4E00"), 0);
  ExpectOrder(1, {u"z", u"\u3105", u"\u3129", u"\u554A", u"\u4E2D", u"\u5159"});
  EXPECT_LT(Cmp(1, 1, u"\u3007", u"\u4E2D"), 0);  // ling before zhong
  // Spanish n with tilde also as one code point, for an engine that does
  // not decompose.
  TCollationTables es;
  ASSERT_EQ(GetCollationTables(3, &es), 0);
  TCollationEngine plain(3, es);
  int32_t err = -1;
  EXPECT_EQ(plain.CompareStrings(&err, u"\u00F1", 1, u"n\u0303", 2), 0);
  EXPECT_EQ(err, 0);
  EXPECT_LT(plain.CompareStrings(&err, u"nz", 2, u"\u00F1", 1), 0);
}

// Search at every strength over the edge cases: accents and case by
// strength, variable characters, contractions and expansions, a match
// inside a decomposed character, long patterns, the start position.
TEST(Collation, FindAtEveryStrength) {
  struct Case {
    int32_t language, strength;
    uint32_t flags;
    std::u16string text, pattern;
    int32_t result;
    TCollationPosition start, end;
  } cases[] = {
      {0, 1, 0, u"Hello W\u00F6rld", u"world", 0, {6, 0}, {11, 0}},
      {0, 2, 0, u"Hello W\u00F6rld", u"world", 3, {}, {}},
      {0, 2, 0, u"Hello W\u00F6rld", u"w\u00F6rld", 0, {6, 0}, {11, 0}},
      {0, 3, 0, u"Hello W\u00F6rld", u"w\u00F6rld", 3, {}, {}},
      {0, 3, 0, u"Hello W\u00F6rld", u"W\u00F6rld", 0, {6, 0}, {11, 0}},
      {0, 4, 0, u"Hello W\u00F6rld", u"Wo\u0308rld", 0, {6, 0}, {11, 0}},
      {0, 5, 0, u"Hello W\u00F6rld", u"Wo\u0308rld", 0, {6, 0}, {11, 0}},
      {0, 5, 0, u"Hello W\u00F6rld", u"Worl", 3, {}, {}},
      // The end inside a decomposed character.
      {0, 5, 0, u"caf\u00E9!", u"fe", 0, {2, 0}, {3, 1}},
      {0, 1, 0, u"caf\u00E9!", u"fe", 0, {2, 0}, {3, 1}},
      {0, 1, kCollateNonIgnorable, u"caf\u00E9!", u"e!", 0, {3, 0}, {5, 0}},
      // Variable characters are passed over unless they are non-ignorable.
      {0, 1, 0, u"a de-luxe b", u"deluxe", 0, {2, 0}, {9, 0}},
      {0, 3, kCollateNonIgnorable, u"a de-luxe b", u"deluxe", 3, {}, {}},
      {0, 3, kCollateNonIgnorable, u"a de-luxe b", u"de-luxe", 0, {2, 0}, {9, 0}},
      // An expansion: the two s of sharp s.
      {0, 1, 0, u"Stra\u00DFe", u"ss", 0, {4, 0}, {5, 0}},
      // A contraction is one unit: no h inside Czech ch.
      {13, 1, 0, u"chata", u"h", 3, {}, {}},
      {13, 1, 0, u"chata", u"ch", 0, {0, 0}, {2, 0}},
      {0, 1, 0, u"chata", u"h", 0, {1, 0}, {2, 0}},
      // Marks put in canonical order: the match spans where they stand.
      {0, 2, 0, u"xa\u0303\u032E!", u"a\u032E\u0303", 0, {1, 0}, {4, 0}},
      {0, 5, 0, u"xa\u0303\u032E!", u"a\u032E\u0303", 0, {1, 0}, {4, 0}},
      {0, 2, 0, u"x\u0303\u0303\u032Ey", u"\u032E\u0303", 0, {1, 0}, {4, 0}},
      // The window moves by the mismatching value's nearest earlier place.
      {0, 5, 0, u"abcabdabd", u"abd", 0, {3, 0}, {6, 0}},
      {0, 5, 0, u"aaaaaaab", u"aab", 0, {5, 0}, {8, 0}},
      {0, 5, 0, u"xbdbd", u"bdbd", 0, {1, 0}, {5, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.strength) + " " + std::string(c.pattern.begin(), c.pattern.end()));
    TCollationTables tables;
    ASSERT_EQ(GetCollationTables(c.language, &tables), 0);
    tables.flags |= c.flags;
    TCollator collator(c.strength, tables);
    TCollationPosition start{-1, -1}, end{-1, -1};
    EXPECT_EQ(collator.FindInStrings(&start, &end, c.text.data(), int32_t(c.text.size()), c.pattern.data(),
                                     int32_t(c.pattern.size())),
              c.result);
    if (c.result != 0) continue;
    EXPECT_EQ(start.position, c.start.position);
    EXPECT_EQ(start.offset, c.start.offset);
    EXPECT_EQ(end.position, c.end.position);
    EXPECT_EQ(end.offset, c.end.offset);
  }
  // From the text's current position; a pattern of more than 32 elements.
  TCollationTables tables;
  GetCollationTables(0, &tables);
  for (int32_t strength : {1, 5}) {
    TCollator collator(strength, tables);
    std::u16string long_pattern;
    for (int i = 0; i < 40; ++i) long_pattern += char16_t(u'a' + i % 7);
    const std::u16string text = u"xy" + long_pattern + u"z" + long_pattern;
    TTextIterator t(text.data(), int32_t(text.size())), p(long_pattern.data(), int32_t(long_pattern.size()));
    t.SetPosition(5);
    TCollationPosition start, end;
    ASSERT_EQ(collator.Find(&start, &end, &t, &p), 0) << strength;
    EXPECT_EQ(start.position, 43);
    EXPECT_EQ(end.position, 83);
    EXPECT_EQ(t.Position(), 5);  // the text is left where it was
  }
}

// The search over decomposed code points finds what a plain search finds,
// over random texts of a small alphabet.
TEST(Collation, AllLevelsSearchAgreesWithPlainSearch) {
  TCollationTables tables;
  GetCollationTables(0, &tables);
  TCollator collator(5, tables);
  Lcg next(3);
  for (int round = 0; round < 2000; ++round) {
    std::u16string text, pattern;
    for (int i = int(next() % 30); i > 0; --i) text += char16_t(u'a' + next() % 3);
    for (int i = 1 + int(next() % 5); i > 0; --i) pattern += char16_t(u'a' + next() % 3);
    TCollationPosition start, end;
    const int32_t r = collator.FindInStrings(&start, &end, text.data(), int32_t(text.size()), pattern.data(),
                                             int32_t(pattern.size()));
    const size_t at = text.find(pattern);
    if (at == std::u16string::npos) {
      EXPECT_EQ(r, kErrCollationNoMatch) << round;
    } else {
      ASSERT_EQ(r, 0) << round;
      EXPECT_EQ(start.position, int32_t(at)) << round;
      EXPECT_EQ(end.position, int32_t(at + pattern.size())) << round;
    }
  }
}

// The key iterator's character stream and levels.
TEST(Collation, KeyIteratorStreamAndLevels) {
  TCollationTables tables;
  GetCollationTables(0, &tables);
  TCollator c(4, tables);
  TCollationEngine::CacheEntry cache[16];
  for (int k = 0; k < 16; ++k) cache[k] = {k + 1, 0, nullptr};
  // Marks in canonical order: ogonek (202) before acute (230).
  const std::u16string text = u"\u00E1\u0328b";
  {
    TTextIterator it(text.data(), int32_t(text.size()));
    TCollationKeyIterator keys(&it, &c, cache, 16, nullptr, 0, false);
    std::vector<int32_t> decomposed, reordered;
    int32_t code;
    while (keys.NextDecomposed(&code) == 0) decomposed.push_back(code);
    EXPECT_EQ(decomposed, (std::vector<int32_t>{0x61, 0x301, 0x328, 0x62}));
    it.SetPosition(0);
    TCollationKeyIterator again(&it, &c, cache, 16, nullptr, 0, false);
    while (again.NextReordered(&code) == 0) reordered.push_back(code);
    EXPECT_EQ(reordered, (std::vector<int32_t>{0x61, 0x328, 0x301, 0x62}));
  }
  TTextIterator it(text.data(), int32_t(text.size()));
  TCollationKeyIterator keys(&it, &c, cache, 16, nullptr, 0, false);
  std::vector<uint32_t> levels[5];
  uint32_t w;
  for (int level = 1; level <= 5; ++level) {
    if (level > 1) keys.NextLevel();
    EXPECT_EQ(keys.Level(), level);
    while (keys.NextElement(&w) == 0) levels[level - 1].push_back(w);
  }
  EXPECT_EQ(levels[0], (std::vector<uint32_t>{0x0F6C, 0x0F85}));       // a, b
  EXPECT_EQ(levels[1].size(), 4u);                                      // a, ogonek, acute, b
  EXPECT_EQ(levels[2].size(), 4u);
  EXPECT_EQ(levels[3], (std::vector<uint32_t>{0xFFFF, 0xFFFF}));       // non-variable primaries
  EXPECT_EQ(levels[4], (std::vector<uint32_t>{0x40000061, 0x40000328, 0x40000301, 0x40000062}));
  // The element last delivered and where it lies.
  TCollationPosition start, end;
  keys.CurrentPosition(&start, &end);
  EXPECT_EQ(keys.PeekElement(), 0x40000062u);
  EXPECT_EQ(start.position, 2);
  EXPECT_EQ(end.position, 3);
  uint32_t element = 0;
  const TCollationEngine::Table* table = nullptr;
  EXPECT_TRUE(keys.LookupElement(0x61, &element, &table));
  EXPECT_EQ(element, 0x0F6C1009u);
  EXPECT_FALSE(keys.LookupElement(0x4E00, &element, &table));
}

namespace {

// An allocator that refuses everything.
class RefusingAllocator : public MAllocator {
 public:
  void* Alloc(uint32_t) override { return nullptr; }
  void Free(void*) override {}
};

}  // namespace

// Work arrays stay in the iterator's own space for short texts and grow onto
// the engine's allocator for long ones; when that fails the result is 1.
TEST(Collation, WorkArraysOnTheAllocator) {
  TCollationTables tables;
  GetCollationTables(0, &tables);
  RefusingAllocator refusing;
  TCollator c(3, tables);
  c.SetCallbacks(&refusing, CanonicalDecomposeCallback, GetCombiningClassOf, nullptr);
  int32_t err = -1;
  EXPECT_EQ(c.CompareStrings(&err, u"cote", 4, u"c\u00F4te", 5), -2);
  EXPECT_EQ(err, 0);
  std::u16string a(200, u'a'), b = a;
  b[150] = u'\u00E1';
  EXPECT_EQ(c.CompareStrings(&err, a.data(), 200, b.data(), 200), 0);
  EXPECT_EQ(err, 1);
  std::u16string pattern(40, u'a');
  TCollationPosition start, end;
  EXPECT_EQ(c.FindInStrings(&start, &end, a.data(), 200, pattern.data(), 40), 1);
  TCollator fine(3, tables);
  EXPECT_EQ(fine.CompareStrings(&err, a.data(), 200, b.data(), 200), -2);
  EXPECT_EQ(err, 0);
}

namespace {

std::string ReadAll(const std::string& path) {
  std::ifstream f(path);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

// The generated source of one collation table.
std::string TableSource(const std::string& generated, const std::string& name) {
  const std::string head = "const uint8_t kCollation_" + name + "[";
  const size_t at = generated.find(head);
  if (at == std::string::npos) return "";
  return generated.substr(at, generated.find("};", at) - at);
}

}  // namespace

// The zh table depends on nothing of the machine but its declared sources:
// two runs of the generator with different hash seeds, locales and working
// folders give the same table, and it is the one checked in.
TEST(Collation, GeneratedZhTableIsTheSameFromEveryBuild) {
  if (!unicode_test::HaveFile("uca-4.1.0/allkeys.txt")) GTEST_SKIP() << "no Unicode data";
  if (std::system("python3 --version > /dev/null 2>&1") != 0) GTEST_SKIP() << "no python3";
  const std::string source = VORNBASE_SOURCE_DIR;
  const std::string generator = source + "/../../tools/unicode/gen_unicode_tables.py";
  std::string tables[2];
  const char* environments[2] = {"PYTHONHASHSEED=1 LC_ALL=C", "PYTHONHASHSEED=4711 LC_ALL=C.UTF-8"};
  for (int run = 0; run < 2; ++run) {
    const std::string folder = testing::TempDir() + "zh_run_" + std::to_string(run);
    const std::string out = folder + "/tables.inc";
    const std::string command = "mkdir -p '" + folder + "' && cd '" + folder + "' && env " +
                                environments[run] + " python3 '" + generator + "' '" +
                                unicode_test::DataDir() + "' '" + out + "' 2> /dev/null";
    ASSERT_EQ(std::system(command.c_str()), 0)
        << command << " (the pinyin source comes from Debian's perl-modules-5.36: scripts/setup.sh)";
    tables[run] = TableSource(ReadAll(out), "zh");
    std::remove(out.c_str());
  }
  ASSERT_FALSE(tables[0].empty());
  EXPECT_TRUE(tables[0] == tables[1]);
  EXPECT_TRUE(tables[0] == TableSource(ReadAll(source + "/src/generated/unicode_tables.inc"), "zh"));
}

TEST(Collation, NoUnitsAreTheEmptyText) {
  for (int tailoring : {0, 3}) {
    TCollationTables tables;
    GetCollationTables(tailoring, &tables);
    tables.flags |= 5;
    TCollator c(1, tables);
    int32_t err = -1;
    EXPECT_EQ(c.CompareStrings(&err, nullptr, 0, nullptr, 0), 0) << tailoring;
    EXPECT_EQ(err, 0);
    EXPECT_LT(c.CompareStrings(&err, nullptr, 5, u"a", 1), 0) << tailoring;
    EXPECT_GT(c.CompareStrings(&err, u"a", 1, nullptr, 0), 0) << tailoring;
  }
}
