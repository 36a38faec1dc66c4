// Text boundaries: the documented examples of each kind, iteration in both
// directions, the helpers, and (informative only) the Unicode 5.1 break
// test files.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <random>
#include <string>
#include <vector>

#include "unicode_data_files.h"
#include "vornbase/breaks.h"

using namespace VornBase;

namespace {

// A code-point iterator over UTF-16 text (surrogate pairs as one code point).
class Utf16Iter : public MIter<int32_t> {
 public:
  explicit Utf16Iter(std::u16string text) : iText(std::move(text)) {}
  int32_t Next(int32_t* out) override {
    if (iPos >= int32_t(iText.size())) return 8;
    char16_t u = iText[iPos++];
    if (u >= 0xD800 && u < 0xDC00 && iPos < int32_t(iText.size()) && iText[iPos] >= 0xDC00 &&
        iText[iPos] < 0xE000) {
      *out = 0x10000 + ((u - 0xD800) << 10) + (iText[iPos++] - 0xDC00);
    } else {
      *out = u;
    }
    return 0;
  }
  int32_t Previous(int32_t* out) override {
    if (iPos <= 0) return 8;
    char16_t u = iText[--iPos];
    if (u >= 0xDC00 && u < 0xE000 && iPos > 0 && iText[iPos - 1] >= 0xD800 &&
        iText[iPos - 1] < 0xDC00) {
      --iPos;
      *out = 0x10000 + ((iText[iPos] - 0xD800) << 10) + (u - 0xDC00);
    } else {
      *out = u;
    }
    return 0;
  }
  int32_t Current(int32_t* out) override {
    int32_t saved = iPos;
    int32_t r = Next(out);
    iPos = saved;
    return r;
  }
  int32_t Position() const override { return iPos; }
  int32_t SetPosition(int32_t position) override {
    if (position < 0 || position > int32_t(iText.size())) return 13;
    iPos = position;
    return 0;
  }
  int32_t Length() const override { return int32_t(iText.size()); }

 private:
  std::u16string iText;
  int32_t iPos = 0;
};

std::vector<int32_t> Boundaries(const std::u16string& text, int32_t kind, uint32_t options = 0) {
  Utf16Iter it(text);
  TBreakIterator b(&it, kind, nullptr, options);
  std::vector<int32_t> out = {b.First()};
  for (int32_t p = b.Next(); p != kNoBoundary; p = b.Next()) out.push_back(p);
  return out;
}

using V = std::vector<int32_t>;

}  // namespace

TEST(Breaks, DocumentedExamples) {
  EXPECT_EQ(Boundaries(u"e\u0301f", kBreakGrapheme), (V{0, 2, 3}));
  EXPECT_EQ(Boundaries(u"\u0915\u094D\u0937", kBreakGrapheme), (V{0, 3}));
  EXPECT_EQ(Boundaries(u"\r\n", kBreakGrapheme), (V{0, 1, 2}));
  EXPECT_EQ(Boundaries(u"\u1100\u1161\u11A8x", kBreakGrapheme), (V{0, 3, 4}));

  EXPECT_EQ(Boundaries(u"can't stop", kBreakWord), (V{0, 5, 6, 10}));
  EXPECT_EQ(Boundaries(u"3.14", kBreakWord), (V{0, 4}));
  EXPECT_EQ(Boundaries(u"a.b.", kBreakWord), (V{0, 3, 4}));
  EXPECT_EQ(Boundaries(u"e\u0301t\u00E9", kBreakWord), (V{0, 4}));
  EXPECT_EQ(Boundaries(u"a-b", kBreakWord), (V{0, 1, 2, 3}));
  EXPECT_EQ(Boundaries(u"a-b", kBreakWord, kBreakHyphensJoinWords), (V{0, 3}));
  EXPECT_EQ(Boundaries(u"\r\nx", kBreakWord), (V{0, 2, 3}));

  EXPECT_EQ(Boundaries(u"a b", kBreakLine), (V{0, 2, 3}));
  EXPECT_EQ(Boundaries(u"a  )", kBreakLine), (V{0, 4}));
  EXPECT_EQ(Boundaries(u"( a", kBreakLine), (V{0, 3}));
  EXPECT_EQ(Boundaries(u"a\nb", kBreakLine), (V{0, 2, 3}));
  EXPECT_EQ(Boundaries(u"a\u2028b", kBreakLine), (V{0, 2, 3}));
  EXPECT_EQ(Boundaries(u"a\u00A0b", kBreakLine), (V{0, 3}));
  EXPECT_EQ(Boundaries(u"a\u00A0b", kBreakLine, kBreakNoBreakSpaceBreaks), (V{0, 2, 3}));
  EXPECT_EQ(Boundaries(u"\u4E00\u4E8C", kBreakLine), (V{0, 1, 2}));
  EXPECT_EQ(Boundaries(u"\u4E00\u4E8C", kBreakLine, kBreakIdeographsAsLetters), (V{0, 2}));

  EXPECT_EQ(Boundaries(u"Hello. World", kBreakSentence), (V{0, 7, 12}));
  EXPECT_EQ(Boundaries(u"See e.g. this", kBreakSentence), (V{0, 13}));
  EXPECT_EQ(Boundaries(u"Go!\nNow", kBreakSentence), (V{0, 4, 7}));

  EXPECT_EQ(Boundaries(u"", kBreakWord), (V{0}));
}

TEST(Breaks, EndsAndCounts) {
  Utf16Iter it(u"ab cd");
  TBreakIterator b(&it, kBreakWord, nullptr, 0);
  EXPECT_EQ(b.Following(5), kNoBoundary);
  EXPECT_EQ(b.Preceding(0), kNoBoundary);
  // Positions outside the text: its start follows them, its end precedes.
  EXPECT_EQ(b.Following(-3), 0);
  EXPECT_EQ(b.Preceding(99), 5);
  EXPECT_EQ(b.Current(), 5);
  EXPECT_EQ(b.Next(0), kNoBoundary);
  EXPECT_EQ(b.Previous(-1), kNoBoundary);
  EXPECT_EQ(b.Following(0), 2);
  EXPECT_EQ(b.Current(), 2);
  EXPECT_EQ(b.Following(1), 2);
  EXPECT_EQ(b.Preceding(4), 3);
  EXPECT_EQ(b.Last(), 5);
  EXPECT_EQ(b.Previous(2), 2);
  EXPECT_EQ(b.First(), 0);
  EXPECT_EQ(b.Next(3), 5);
  EXPECT_EQ(b.Next(), kNoBoundary);
  EXPECT_EQ(b.SetPosition(9), 13);
  EXPECT_EQ(b.SetPosition(3), 0);
  EXPECT_EQ(b.Current(), 3);

  EXPECT_EQ(b.ClassOf('a'), 10);
  EXPECT_EQ(b.ClassOf(0x0E01), 2);  // Thai: the dictionary class
  EXPECT_EQ(b.ClassOf(0x10400), 16);
  int32_t next = -1, action = -1;
  EXPECT_EQ(b.FindPairRule(2, 13, &next, &action), 2);
  EXPECT_EQ(next, 4);
  EXPECT_EQ(b.FindPairRule(99, 13, &next, &action), 0);
  EXPECT_EQ(next, 0);
}

TEST(Breaks, ForwardAndBackwardAgree) {
  // Random texts over characters of many classes.
  const char16_t alphabet[] = {u'a', u'B', u' ', u'.', u'\'', u'1', u',', u'\u0301', u'\u4E00',
                               u'\u30A2', u'\r', u'\n', u'!', u'?', u'(', u')', u'-', u'\u0E01',
                               u'\u00A0', u'"', u'\u0915', u'\u094D', u'\u1100', u'\u1161'};
  std::mt19937 rng(12345);
  for (int round = 0; round < 300; ++round) {
    std::u16string text;
    int n = int(rng() % 24);
    for (int i = 0; i < n; ++i) text += alphabet[rng() % (sizeof(alphabet) / 2)];
    for (int32_t kind = 0; kind < 4; ++kind) {
      V forward = Boundaries(text, kind);
      Utf16Iter it(text);
      TBreakIterator b(&it, kind, nullptr, 0);
      V backward = {b.Last()};
      for (int32_t p = b.Previous(); p != kNoBoundary; p = b.Previous()) backward.push_back(p);
      V reversed(backward.rbegin(), backward.rend());
      ASSERT_EQ(forward, reversed) << "kind " << kind << " round " << round;
      ASSERT_EQ(forward.front(), 0);
      ASSERT_EQ(forward.back(), int32_t(text.size()));
      for (int32_t p = 0; p <= int32_t(text.size()); ++p) {
        int32_t f = b.Following(p);
        int32_t g = b.Preceding(p);
        for (size_t i = 0; i < forward.size(); ++i) {
          if (forward[i] > p) {
            ASSERT_EQ(f, forward[i]);
            break;
          }
        }
        if (p == 0) {
          ASSERT_EQ(g, kNoBoundary);
        }
        if (p == int32_t(text.size())) {
          ASSERT_EQ(f, kNoBoundary);
        }
      }
    }
  }
}

TEST(Breaks, Helpers) {
  EXPECT_EQ(FindLastWordStart(u"hello world  ", 13, 0), 6);
  EXPECT_EQ(FindLastWordStart(u"abc", 3, 0), 0);
  EXPECT_EQ(FindLastWordStart(u"ab\u4E00\u4E8C", 4, 0), 3);
  EXPECT_EQ(FindLastWordStart(u"ab\u4E00\u4E8C", 4, 2), 0);
  EXPECT_EQ(FindLastWordStart(u"ab!", 3, 0), kNoBoundary);
  EXPECT_EQ(FindLastWordStart(u"   ", 3, 0), kNoBoundary);
  EXPECT_EQ(FindLastCategoryBreak(u"fooBar", 6), 3);
  EXPECT_EQ(FindLastCategoryBreak(u"a.b", 3), 2);
  EXPECT_EQ(FindLastCategoryBreak(u"12$", 3), 2);
  EXPECT_EQ(FindLastCategoryBreak(u"abc", 3), kNoBoundary);
}

// The 5.1.0 break test files are not the engine's rules (CR LF, virama
// clusters, spaces attached to the left, no dictionary): the pass rate is
// printed for information only.
TEST(Breaks, InformativeUnicodeBreakTests) {
  using namespace unicode_test;
  struct File { const char* name; int32_t kind; };
  const File files[] = {{"5.1.0/auxiliary/GraphemeBreakTest.txt", kBreakGrapheme},
                        {"5.1.0/auxiliary/WordBreakTest.txt", kBreakWord},
                        {"5.1.0/auxiliary/LineBreakTest.txt", kBreakLine},
                        {"5.1.0/auxiliary/SentenceBreakTest.txt", kBreakSentence}};
  for (const File& f : files) {
    if (!HaveFile(f.name)) GTEST_SKIP() << "no Unicode data at " << DataDir();
    std::ifstream in(DataDir() + "/" + f.name);
    std::string line;
    int total = 0, passed = 0;
    while (std::getline(in, line)) {
      size_t hash = line.find('#');
      if (hash != std::string::npos) line.erase(hash);
      std::stringstream ss(line);
      std::string word;
      std::u16string text;
      V want;
      while (ss >> word) {
        if (word == "\xC3\xB7") {  // ÷
          want.push_back(int32_t(text.size()));
        } else if (word == "\xC3\x97") {  // ×
        } else {
          uint32_t c = uint32_t(std::stoul(word, nullptr, 16));
          if (c >= 0x10000) {
            c -= 0x10000;
            text += char16_t(0xD800 + (c >> 10));
            text += char16_t(0xDC00 + (c & 0x3FF));
          } else {
            text += char16_t(c);
          }
        }
      }
      if (text.empty()) continue;
      ++total;
      if (want.empty() || want.front() != 0) want.insert(want.begin(), 0);
      if (Boundaries(text, f.kind) == want) ++passed;
    }
    std::printf("[ informative ] %s: %d of %d lines agree (%.1f%%)\n", f.name, passed, total,
                total ? 100.0 * passed / total : 0.0);
    RecordProperty(f.name, passed);
    EXPECT_GT(total, 0);
  }
}

// Boundaries of every kind and option over random multi-script texts, read
// through the UTF-16 iterator and through the plain iterator interface,
// folded into one checksum. The checksum pins the present results, so that
// work on the iterator's speed cannot change a single boundary; a deliberate
// change of the rules updates it.
TEST(Breaks, RandomTextsPinned) {
  const char16_t pool[] = {
      u'a',    u'Z',    u'7',    u' ',    u' ',    u'\u00A0', u'.',    u',',    u'!',    u'?',
      u';',    u':',    u'-',    u'\u2010', u'/',  u'$',    u'%',    u'(',    u')',    u'"',
      u'\'',   u'\u201C', u'\u201D', u'\t', u'\r',   u'\n',   u'\u2028', u'\u200B', u'\u200D',
      u'\u2060', u'\u0301', u'\u0308', u'\u093F', u'\u4E00', u'\u3001', u'\u3002', u'\u3041',
      u'\u30A2', u'\u30FC', u'\u3005', u'\uFF01', u'\uAC00', u'\uAC01', u'\u1100', u'\u1161',
      u'\u11A8', u'\u0627', u'\u0661', u'\u05D0', u'\u0E01', u'\u0E33', u'\u00AD', u'\u2014',
      u'\u2026', u'\u00B4', u'\u02C8', u'\u0F0B', u'\u17D4', u'\uFEFF', u'\u00BF', u'\u20AC',
      u'\u0030', u'\u2024', u'\u2044', char16_t(0xD83D), char16_t(0xDE00), char16_t(0xDC00), u'\u1F00', u'\u0391'};
  uint32_t seed = 2024;
  auto next = [&]() {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 16) & 0x7FFF;
  };
  uint32_t hash = 2166136261u;
  int32_t boundaries = 0;
  for (int round = 0; round < 60; ++round) {
    std::u16string text;
    int n = int(next() % 160);
    for (int i = 0; i < n; ++i) text += pool[next() % (sizeof(pool) / sizeof(pool[0]))];
    for (int32_t kind = 0; kind < 4; ++kind) {
      for (uint32_t options = 0; options < 4; ++options) {
        V viaInterface = Boundaries(text, kind, options);
        TTextIterator it(text.data(), int32_t(text.size()));
        TBreakIterator b(&it, kind, nullptr, options);
        V direct = {b.First()};
        for (int32_t p = b.Next(); p != kNoBoundary; p = b.Next()) direct.push_back(p);
        ASSERT_EQ(direct, viaInterface) << "round " << round << " kind " << kind;
        for (int32_t p : direct) {
          hash = (hash ^ uint32_t(p)) * 16777619u;
          ++boundaries;
        }
        hash = (hash ^ 0xFFFFu) * 16777619u;
      }
    }
  }
  EXPECT_EQ(boundaries, 37668);
  EXPECT_EQ(hash, 2948078481u);
}

namespace {

// Code points as they stand, one position each (also values no text holds).
class CodeIter : public MIter<int32_t> {
 public:
  explicit CodeIter(std::vector<int32_t> codes) : iCodes(std::move(codes)) {}
  int32_t Next(int32_t* out) override {
    if (iPos >= int32_t(iCodes.size())) return 8;
    *out = iCodes[size_t(iPos++)];
    return 0;
  }
  int32_t Previous(int32_t* out) override {
    if (iPos <= 0) return 8;
    *out = iCodes[size_t(--iPos)];
    return 0;
  }
  int32_t Current(int32_t* out) override {
    if (iPos >= int32_t(iCodes.size())) return 8;
    *out = iCodes[size_t(iPos)];
    return 0;
  }
  int32_t Position() const override { return iPos; }
  int32_t SetPosition(int32_t position) override {
    if (position < 0 || position > int32_t(iCodes.size())) return 13;
    iPos = position;
    return 0;
  }
  int32_t Length() const override { return int32_t(iCodes.size()); }

 private:
  std::vector<int32_t> iCodes;
  int32_t iPos = 0;
};

}  // namespace

// Values outside Unicode from an iterator take each kind's default class,
// as code points above the BMP do.
TEST(Breaks, OutOfRangeValuesTakeTheDefaultClass) {
  for (int32_t kind = 0; kind < 4; ++kind) {
    for (int32_t odd : {-1, -70000, int32_t(0x80000000u), 0x7FFFFFFF}) {
      auto run = [&](int32_t value) {
        CodeIter it({'a', value, ' ', value, value, 'b', '.', value});
        TBreakIterator b(&it, kind, nullptr, 0);
        V out = {b.First()};
        for (int32_t p = b.Next(); p != kNoBoundary; p = b.Next()) out.push_back(p);
        return out;
      };
      EXPECT_EQ(run(odd), run(0x10FFFD)) << "kind " << kind << " value " << odd;
    }
  }
}

namespace {

// Counts the code points read through the iterator interface.
class CountingIter : public Utf16Iter {
 public:
  using Utf16Iter::Utf16Iter;
  int32_t Next(int32_t* out) override {
    ++reads;
    return Utf16Iter::Next(out);
  }
  int32_t Previous(int32_t* out) override {
    ++reads;
    return Utf16Iter::Previous(out);
  }
  long reads = 0;
};

}  // namespace

// A query reads the text around its position: on a text of a million units
// no Following or Preceding reads more than a few hundred code points, and
// the answers are those of a walk over the whole text.
TEST(Breaks, QueriesReadOnlyTheTextAroundThem) {
  const std::u16string piece =
      u"The quick brown fox can't stop; 3.14 is pi! R\u00E9sum\u00E9s (e.g. this one) \u2014 "
      u"\u65E5\u672C\u8A9E\u306E\u6587\u3002 \u041F\u0440\u0438\u0432\u0435\u0442, \u043C\u0438\u0440. ";
  std::u16string text;
  while (text.size() < 1000000) {
    text += piece;
    if (text.size() % 1500 < piece.size()) text += u"\n";
  }
  for (int32_t kind = 0; kind < 4; ++kind) {
    SCOPED_TRACE(kind);
    const std::u16string sample = text.substr(500000, 2000);
    const V whole = Boundaries(text.substr(0, 502000), kind);
    CountingIter it(text);
    TBreakIterator b(&it, kind, nullptr, 0);
    long most = 0;
    for (int32_t p = 500100; p < 501900; p += 37) {
      it.reads = 0;
      const int32_t f = b.Following(p);
      const int32_t g = b.Preceding(p);
      most = std::max(most, it.reads);
      // The walk's answers.
      auto next = std::upper_bound(whole.begin(), whole.end(), p);
      ASSERT_NE(next, whole.end());
      EXPECT_EQ(f, *next) << p;
      auto previous = std::lower_bound(whole.begin(), whole.end(), p);
      EXPECT_EQ(g, *(previous - 1)) << p;
    }
    EXPECT_LT(most, 600);
  }
}

namespace {

// A toy Thai dictionary: a word begins at each of a few letters. It keeps
// the windows it was given.
class ThaiWords : public MBreakDictionary {
 public:
  int32_t SetText(const TText& text) override {
    windows.emplace_back(text.Data(), text.Data() + text.Length());
    return refuse ? 1 : 0;
  }
  int32_t NextBoundary(int32_t* err, int32_t kind, int32_t offset, bool forward) override {
    kinds.push_back(kind);
    const std::u16string& w = windows.back();
    const int32_t n = int32_t(w.size());
    auto starts = [&](int32_t i) {
      return i == n || w[size_t(i)] == u'\u0E20' || w[size_t(i)] == u'\u0E44' || w[size_t(i)] == u'\u0E07';
    };
    if (forward) {
      for (int32_t i = offset + 1; i <= n; ++i)
        if (starts(i)) return i;
    } else {
      for (int32_t i = offset - 1; i > 0; --i)
        if (starts(i)) return i;
    }
    *err = 0;
    return 0;
  }
  std::vector<std::u16string> windows;
  std::vector<int32_t> kinds;
  bool refuse = false;
};

V WithHook(const std::u16string& text, int32_t kind, MBreakDictionary* hook, bool backwards = false) {
  Utf16Iter it(text);
  TBreakIterator b(&it, kind, hook, 0);
  if (!backwards) {
    V out = {b.First()};
    for (int32_t p = b.Next(); p != kNoBoundary; p = b.Next()) out.push_back(p);
    return out;
  }
  V out = {b.Last()};
  for (int32_t p = b.Previous(); p != kNoBoundary; p = b.Previous()) out.insert(out.begin(), p);
  return out;
}

}  // namespace

// With a hook installed, a run of Thai is split where the hook says, both
// ways; without one (or when the hook refuses the text) every Thai cluster
// is a word of its own.
TEST(Breaks, DictionaryHookSplitsAThaiRun) {
  // ภาษา ไทย ง่าย between two Latin words (the tone mark U+0E48 extends ง).
  const std::u16string text = u"ab \u0E20\u0E32\u0E29\u0E32\u0E44\u0E17\u0E22\u0E07\u0E48\u0E32\u0E22 cd";
  ThaiWords hook;
  EXPECT_EQ(WithHook(text, kBreakWord, &hook), (V{0, 2, 3, 7, 10, 14, 15, 17}));
  EXPECT_EQ(WithHook(text, kBreakWord, &hook, true), (V{0, 2, 3, 7, 10, 14, 15, 17}));
  ASSERT_FALSE(hook.windows.empty());
  EXPECT_EQ(hook.windows.front(), text.substr(3, 11));  // the run, its mark included
  for (int32_t kind : hook.kinds) EXPECT_EQ(kind, kBreakWord);
  EXPECT_EQ(Boundaries(text, kBreakWord), (V{0, 2, 3, 4, 5, 6, 7, 8, 9, 10, 12, 13, 14, 15, 17}));
  ThaiWords refusing;
  refusing.refuse = true;
  EXPECT_EQ(WithHook(text, kBreakWord, &refusing), Boundaries(text, kBreakWord));
  // Lines: the same run, its class the line kind's dictionary class.
  ThaiWords lines;
  EXPECT_EQ(WithHook(text, kBreakLine, &lines), (V{0, 3, 7, 10, 15, 17}));
  for (int32_t kind : lines.kinds) EXPECT_EQ(kind, kBreakLine);
}

// A run longer than a window: every window holds at most 64 units on each
// side, a new one is taken as the position nears a cut edge, and the
// boundaries are the hook's all along.
TEST(Breaks, DictionaryWindowsMoveAlongALongRun) {
  const std::u16string word = u"\u0E44\u0E17\u0E22";  // ไทย
  std::u16string run;
  for (int i = 0; i < 100; ++i) run += word;
  const std::u16string text = u"x " + run + u" y";
  V want = {0, 1, 2};
  for (int i = 1; i < 100; ++i) want.push_back(2 + 3 * i);
  want.push_back(302);
  want.push_back(303);
  want.push_back(304);
  for (bool backwards : {false, true}) {
    ThaiWords hook;
    EXPECT_EQ(WithHook(text, kBreakWord, &hook, backwards), want) << backwards;
    EXPECT_GT(hook.windows.size(), 2u);
    EXPECT_LT(hook.windows.size(), 40u);
    for (const auto& w : hook.windows) EXPECT_LE(w.size(), 2u * TBreakIterator::kDictionaryReach);
  }
}

// A position between the two units of a surrogate pair counts as the code
// point's start: queries there answer as the walk does.
TEST(Breaks, PositionsInsideASurrogatePair) {
  const std::u16string text = u"a\U0001D11E b\U0002A6D6\u0301.\U0001F600";
  for (int32_t kind = 0; kind < 4; ++kind) {
    SCOPED_TRACE(kind);
    const V walk = Boundaries(text, kind);
    Utf16Iter it(text);
    TBreakIterator b(&it, kind, nullptr, 0);
    for (int32_t p = 0; p < int32_t(text.size()); ++p) {
      EXPECT_EQ(b.Following(p), *std::upper_bound(walk.begin(), walk.end(), p)) << p;
      if (p > 0) {
        EXPECT_EQ(b.Preceding(p), *(std::lower_bound(walk.begin(), walk.end(), p) - 1)) << p;
      }
    }
  }
}
