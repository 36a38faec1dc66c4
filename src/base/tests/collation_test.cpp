// Collation: the built-in tables, level-by-level comparison, language
// orderings, variable handling, implicit weights and search.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "vornbase/collation.h"
#include "vornbase/strings.h"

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

// The UTF-16 comparison decides some pairs from their first differing
// characters; the iterator comparison always runs the full algorithm. Both
// must agree.
TEST(Collation, ShortcutAgreesWithFullComparison) {
  const char16_t alphabet[] = {u'a', u'b', u'c', u'h', u's', u'z', u'C', u'H', u'-', u' ',
                               u'\u00E9', u'\u0301', u'\u0327', u'\u00E6', u'\u0430', u'\u0306',
                               u'\u0439', u'\u4E00', u'\u554A', u'\u3400', u'\uAC00', u'\u1100',
                               u'\u03AC', u'1', u'\u00B7', u'l', u'\u05B0', u'\u0131', u'I'};
  uint32_t seed = 99;
  auto next = [&]() {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 16) & 0x7FFF;
  };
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
        int32_t err1 = 0, err2 = 0;
        int32_t quick = c.CompareStrings(&err1, a.data(), int32_t(a.size()), b.data(),
                                         int32_t(b.size()));
        TTextIterator ia(a.data(), int32_t(a.size())), ib(b.data(), int32_t(b.size()));
        int32_t full = c.Compare(&err2, &ia, &ib);
        ASSERT_EQ(quick, full) << "language " << language << " strength " << strength
                               << " round " << round;
      }
    }
  }
}

// Every pair of a multi-script word list, under each flag the comparison
// reads: the UTF-16 comparison (with its shortcuts) and the iterator
// comparison (the full algorithm) answer the same, errors included.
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
            TTextIterator ia(a.data(), int32_t(a.size())), ib(b.data(), int32_t(b.size()));
            int32_t full = c.Compare(&err2, &ia, &ib);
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
