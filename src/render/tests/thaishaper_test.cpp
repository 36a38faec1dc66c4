// The Thai shaper: clusters, the SARA AM split, levels, descender-less
// forms, kinds and offsets; cluster boundaries against libthai's cells and
// descender-less forms against its Windows rendering.
#include <gtest/gtest.h>
#include <thai/thcell.h>
#include <thai/thrend.h>
#include <thai/thwchar.h>

#include <cstdio>
#include <string>
#include <vector>

#include "shapertest.h"
#include "vornrender/shaper.h"
#include "vornrender/thaishaper.h"

using namespace VornRender;
using ShaperTest::Hex;

namespace {

struct Unit {
  int32_t code, kind, x, y;
  bool operator==(const Unit& o) const {
    return code == o.code && kind == o.kind && x == o.x && y == o.y;
  }
};

std::ostream& operator<<(std::ostream& os, const Unit& u) {
  char b[64];
  std::snprintf(b, sizeof b, "{%04X kind %d x %d y %d}", unsigned(u.code), int(u.kind), int(u.x),
                int(u.y));
  return os << b;
}

struct Cut {
  std::vector<Unit> units;
  int32_t consumed;
};

std::vector<Cut> Clusters(const std::u16string& text, size_t runEnd = std::u16string::npos) {
  TThaiShaper shaper;
  const char16_t* p = text.data();
  const char16_t* end = p + (runEnd == std::u16string::npos ? text.size() : runEnd);
  TShapingRun run{p, p + text.size(), p, end, 0, {}, 0, nullptr};
  std::vector<Cut> out;
  const char16_t* cursor = p;
  while (cursor < end) {
    TShapedCluster c;
    const char16_t* before = cursor;
    if (!shaper.Shape(&cursor, run, &c)) {
      out.push_back({{}, 0});
      ++cursor;
      continue;
    }
    Cut cut{{}, int32_t(cursor - before)};
    for (int32_t i = 0; i < c.count; ++i) {
      EXPECT_EQ(c.placements[i].unit, 0);  // 1/2048 of the pixel size
      cut.units.push_back({c.codes[i], c.placements[i].kind, c.placements[i].x, c.placements[i].y});
    }
    out.push_back(cut);
  }
  return out;
}

}  // namespace

TEST(ThaiShaper, MarksStackWithTheirKindsAndOffsets) {
  struct Row {
    const char* what;
    std::u16string text;
    std::vector<Unit> want;
    int32_t consumed;
  } rows[] = {
      {"a tone mark alone sits lower", u"\u0E01\u0E48", {{0xE01, 0, 0, 0}, {0xE48, 3, 0, 128}}, 2},
      {"a tone mark over a vowel", u"\u0E01\u0E35\u0E48",
       {{0xE01, 0, 0, 0}, {0xE35, 3, 0, 0}, {0xE48, 3, 0, 0}}, 3},
      {"SARA AM splits", u"\u0E01\u0E33", {{0xE01, 0, 0, 0}, {0xE4D, 3, 0, 0}, {0xE32, 0, 0, 0}}, 2},
      {"SARA AM after a tone mark", u"\u0E01\u0E48\u0E33",
       {{0xE01, 0, 0, 0}, {0xE4D, 3, 0, 0}, {0xE48, 3, 0, 0}, {0xE32, 0, 0, 0}}, 3},
      {"SARA AA and NIKHAHIT stand for SARA AM", u"\u0E01\u0E32\u0E4D",
       {{0xE01, 0, 0, 0}, {0xE4D, 3, 0, 0}, {0xE32, 0, 0, 0}}, 3},
      {"a vowel over a tall consonant", u"\u0E1B\u0E34", {{0xE1B, 0, 0, 0}, {0xE34, 3, -320, 496}}, 2},
      {"a tone mark over a vowel over a tall consonant", u"\u0E1B\u0E35\u0E48",
       {{0xE1B, 0, 0, 0}, {0xE35, 3, -320, 496}, {0xE48, 3, -320, 0}}, 3},
      {"a tone mark over a tall consonant with a vowel below", u"\u0E1D\u0E38\u0E48",
       {{0xE1D, 0, 0, 0}, {0xE38, 9, 0, 0}, {0xE48, 3, -320, 496}}, 3},
      {"YO YING loses its descender", u"\u0E0D\u0E38", {{0xF70F, 0, 0, 0}, {0xE38, 9, 0, 0}}, 2},
      {"THO THAN loses its descender", u"\u0E10\u0E39\u0E48",
       {{0xF700, 0, 0, 0}, {0xE39, 9, 0, 0}, {0xE48, 3, 0, 0}}, 3},
      {"THO THAN keeps it under a vowel above", u"\u0E10\u0E34", {{0xE10, 0, 0, 0}, {0xE34, 3, 0, 0}}, 2},
      {"base shift and the nudge of leaning consonants", u"\u0E29\u0E34",
       {{0xE29, 0, 0, 0}, {0xE34, 3, -288 - 212, 0}}, 2},
      {"base shift without nudge", u"\u0E23\u0E38", {{0xE23, 0, 0, 0}, {0xE38, 9, -176, 0}}, 2},
      {"mark shifts", u"\u0E01\u0E31\u0E49",
       {{0xE01, 0, 0, 0}, {0xE31, 3, 288, 0}, {0xE49, 3, 96, 0}}, 3},
      {"CHATTAWA moves right", u"\u0E2C\u0E4B", {{0xE2C, 0, 0, 0}, {0xE4B, 3, -256 - 212 + 84 + 96, 128}}, 2},
      {"the split keeps the base shift on SARA AA", u"\u0E19\u0E33",
       {{0xE19, 0, 0, 0}, {0xE4D, 3, -128 - 212, 0}, {0xE32, 0, -128, 0}}, 2},
      {"a lone mark stands on a space", u"\u0E48", {{0x20, 0, 0, 0}, {0xE48, 0, 0, 0}}, 1},
      {"a lone vowel sign", u"\u0E40", {{0xE40, 0, 0, 0}}, 1},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    const auto out = Clusters(r.text);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].units, r.want);
    EXPECT_EQ(out[0].consumed, r.consumed);
  }
}

TEST(ThaiShaper, ClustersEndWhereTheTableOrTheRunEnds) {
  // Five marks after a consonant: three entries by the table, then each
  // left-over mark stands alone on a space.
  auto out = Clusters(u"\u0E01\u0E35\u0E48\u0E48\u0E48\u0E48");
  ASSERT_EQ(out.size(), 4u);
  EXPECT_EQ(out[0].units.size(), 3u);
  for (size_t i = 1; i < 4; ++i) {
    EXPECT_EQ(out[i].units.size(), 2u);
    EXPECT_EQ(out[i].units[0].code, 0x20);
  }
  // The split brings a cluster to four entries; SARA AM after that is a
  // cluster of its own.
  out = Clusters(u"\u0E01\u0E48\u0E33\u0E33");
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(out[0].units.size(), 4u);
  EXPECT_EQ(out[1].units, (std::vector<Unit>{{0xE33, 0, 0, 0}}));
  // Nothing past the run end is taken, not even the NIKHAHIT of SARA AM.
  out = Clusters(u"\u0E01\u0E48", 1);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0].consumed, 1);
  out = Clusters(u"\u0E01\u0E32\u0E4D", 2);
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(out[1].units, (std::vector<Unit>{{0xE32, 0, 0, 0}}));
  // Characters outside the block are refused.
  out = Clusters(u"a\u0E5B\u0E80");
  ASSERT_EQ(out.size(), 3u);
  EXPECT_EQ(out[0].consumed, 0);
  EXPECT_EQ(out[1].consumed, 1);
  EXPECT_EQ(out[2].consumed, 0);
}

TEST(ThaiShaper, RoutinesFollowTheClassesAndTables) {
  struct ClassRow {
    int32_t code, cls;
  } classes[] = {{0xE01, 1}, {0xE2E, 1}, {0xE24, 0}, {0xE26, 0}, {0xE38, 2}, {0xE39, 3},
                 {0xE3A, 4}, {0xE48, 5}, {0xE4B, 5}, {0xE4C, 6}, {0xE4D, 6}, {0xE47, 7},
                 {0xE4E, 8}, {0xE34, 9}, {0xE31, 10}, {0xE36, 10}, {0xE35, 11}, {0xE37, 11},
                 {0xE32, 0}, {0xE33, 0}, {0xE40, 0}, {'a', 0}};
  for (const ClassRow& r : classes) EXPECT_EQ(TThaiShaper::ClassifyChar(r.code), r.cls) << std::hex << r.code;
  // Which class may follow which: the rows of the combination table.
  const char* allowed[12] = {"", "..XXXXXXXXXX", ".....XX", ".....X", "", "", "", "", "",
                             ".....XX", ".....X", ".....X.X"};
  for (int32_t a = 0; a < 12; ++a)
    for (int32_t b = 0; b < 12; ++b) {
      const std::string row = allowed[a];
      const bool want = size_t(b) < row.size() && row[b] == 'X';
      EXPECT_EQ(TThaiShaper::CanCombine(a, b), want) << a << " then " << b;
    }
  EXPECT_EQ(TThaiShaper::BaseShift(0xE29), -288);
  EXPECT_EQ(TThaiShaper::BaseShift(0xE18), -96);
  EXPECT_EQ(TThaiShaper::BaseShift(0xE01), 0);
  EXPECT_EQ(TThaiShaper::SelectDescenderlessForm({0xE10, 1, 2}), 0xF700);
  EXPECT_EQ(TThaiShaper::SelectDescenderlessForm({0xE0D, 1, 2}), 0xF70F);
  EXPECT_EQ(TThaiShaper::SelectDescenderlessForm({0xE0D, 1, 0}), 0xE0D);
  EXPECT_EQ(TThaiShaper::SelectDescenderlessForm({0xE01, 1, 2}), 0xE01);
}

TEST(ThaiShaper, TheSetHasItBeforeTheFallbackShaper) {
  int32_t err = 0;
  CShaperSet* set = CShaperSet::New(&err, 0x40000);
  ASSERT_NE(set, nullptr);
  EXPECT_EQ(set->Count(), 2);
  std::vector<int32_t> counts;
  for (const TShapedCluster& c : ShaperTest::SetClusters(set, u"\u0E01\u0E48\u0E02")) counts.push_back(c.count);
  EXPECT_EQ(counts, (std::vector<int32_t>{2, 1}));
  delete set;
  set = CShaperSet::New(&err, 0xFFFFFFFFu);
  ASSERT_NE(set, nullptr);
  EXPECT_EQ(set->Count(), 4);
  delete set;
}

// ---- against libthai ----

namespace {

std::vector<int32_t> Boundaries(const std::u16string& text) {
  std::vector<int32_t> out;
  int32_t at = 0;
  for (const Cut& c : Clusters(text)) out.push_back(at += c.consumed);
  return out;
}

std::vector<int32_t> LibthaiBoundaries(const std::u16string& text) {
  std::vector<thwchar_t> wide(text.begin(), text.end());
  wide.push_back(0);
  std::vector<thchar_t> tis(text.size() + 1);
  th_uni2tis_line(wide.data(), tis.data(), tis.size());
  std::vector<int32_t> out;
  size_t at = 0;
  while (at < text.size()) {
    thcell_t cell;
    const size_t n = th_next_cell(tis.data() + at, text.size() - at, &cell, 1);
    at += n ? n : 1;
    out.push_back(int32_t(at));
  }
  return out;
}

// SARA AM after a consonant and one mark other than a tone mark: the
// shaper's split takes it into the cluster, libthai ends the cell before
// it. (The four-entry cap cannot bite here: the combination table chains
// at most three entries, and only a split makes four.)
bool SplitAfterAVowel(const std::u16string& text) {
  for (size_t i = 0; i + 2 < text.size(); ++i)
    if (TThaiShaper::ClassifyChar(text[i]) == 1 && TThaiShaper::ClassifyChar(text[i + 1]) >= 2 &&
        TThaiShaper::ClassifyChar(text[i + 1]) != 5 && text[i + 2] == 0xE33)
      return true;
  return false;
}

}  // namespace

TEST(ThaiShaper, ClusterBoundariesAreLibthaisCells) {
  // Every consonant with every sequence of up to three marks.
  std::vector<char16_t> marks = {0xE31, 0xE33};
  for (char16_t m = 0xE34; m <= 0xE3A; ++m) marks.push_back(m);
  for (char16_t m = 0xE47; m <= 0xE4E; ++m) marks.push_back(m);
  int32_t compared = 0, listed = 0;
  std::vector<std::string> differing;
  for (char16_t base = 0xE01; base <= 0xE2E; ++base) {
    if (TThaiShaper::ClassifyChar(base) != 1) continue;
    std::vector<std::u16string> tails = {u""};
    for (int depth = 0; depth < 3; ++depth) {
      const size_t from = tails.size();
      for (size_t i = 0; i < from; ++i) {
        if (tails[i].size() != size_t(depth)) continue;
        for (char16_t m : marks) tails.push_back(tails[i] + m);
      }
    }
    for (const std::u16string& tail : tails) {
      const std::u16string text = std::u16string(1, base) + tail + u"\u0E01";
      if (SplitAfterAVowel(text)) {
        ++listed;
        continue;
      }
      ++compared;
      if (Boundaries(text) != LibthaiBoundaries(text) && differing.size() < 20)
        differing.push_back(Hex(text));
    }
  }
  EXPECT_GT(compared, 100000);
  EXPECT_GT(listed, 0);
  EXPECT_TRUE(differing.empty()) << differing.size() << " differ, e.g." << differing[0];
}

TEST(ThaiShaper, DescenderlessFormsAreLibthaisWindowsGlyphs) {
  // Every consonant under every mark, alone and with a tone mark above: the
  // base is a descender-less glyph exactly when libthai's Windows rendering
  // of the cell gives one, and the same one.
  std::vector<char16_t> marks;
  for (char16_t m = 0xE31; m <= 0xE3A; ++m)
    if (m != 0xE32 && m != 0xE33) marks.push_back(m);
  for (char16_t m = 0xE47; m <= 0xE4E; ++m) marks.push_back(m);
  int32_t forms = 0;
  for (char16_t base = 0xE01; base <= 0xE2E; ++base) {
    if (TThaiShaper::ClassifyChar(base) != 1) continue;
    for (char16_t m : marks)
      for (const std::u16string& tail : {std::u16string(1, m), std::u16string{m, u'\u0E48'}}) {
        const std::u16string text = std::u16string(1, base) + tail;
        std::vector<thchar_t> tis;
        for (char16_t c : text) tis.push_back(th_uni2tis(c));
        thcell_t cell;
        const size_t n = th_next_cell(tis.data(), tis.size(), &cell, 1);
        const auto ours = Clusters(text);
        if (n != text.size() || ours.size() != 1) continue;  // not one cell
        thglyph_t glyphs[8];
        ASSERT_GT(th_render_cell_win(cell, glyphs, 8, 1), 0);
        const int32_t theirs = th_winthai2uni(glyphs[0]);
        const bool descenderless = theirs == 0xF700 || theirs == 0xF70F;
        EXPECT_EQ(ours[0].units[0].code, descenderless ? theirs : base) << Hex(text);
        forms += descenderless;
      }
  }
  // THO THAN and YO YING under the three marks below, and under SARA U and
  // SARA UU with a tone mark (PHINTHU takes none).
  EXPECT_EQ(forms, 2 * (3 + 2));
}
