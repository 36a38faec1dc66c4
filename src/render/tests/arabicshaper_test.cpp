// The Arabic shaper: contextual forms, lam-alef in both orders, harakat,
// lone marks, the form table against its generator, and the forms of
// every two- and three-letter word (and words with harakat) against
// fribidi's joining and shaping.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "shapertest.h"
#include "vornrender/arabicshaper.h"
#include "vornrender/shaper.h"

using namespace VornRender;
using ShaperTest::Hex;

namespace {

struct Cluster {
  std::vector<int32_t> codes, kinds;
  std::vector<int32_t> pending, pendingKinds;
  int32_t consumed = 0;
  bool operator==(const Cluster& o) const {
    return codes == o.codes && kinds == o.kinds && pending == o.pending &&
           pendingKinds == o.pendingKinds && consumed == o.consumed;
  }
};

std::ostream& operator<<(std::ostream& os, const Cluster& c) {
  os << "{" << Hex(c.codes) << " kinds " << Hex(c.kinds) << " pending " << Hex(c.pending)
     << " kinds " << Hex(c.pendingKinds) << " consumed " << c.consumed << "}";
  return os;
}

// Every cluster of the run [runFrom, runTo) of the text, cut by the shaper
// alone (a unit it refuses is one cluster of its own, consumed 0).
std::vector<Cluster> ShapeRun(const std::u16string& text, size_t runFrom, size_t runTo,
                              bool visual = false) {
  TArabicShaper shaper;
  const char16_t* p = text.data();
  TShapingRun run{p, p + text.size(), p + runFrom, p + runTo, uint8_t(visual), {}, 0, nullptr};
  std::vector<Cluster> out;
  const char16_t* cursor = run.runStart;
  while (cursor < run.runEnd) {
    TShapedCluster c, pending;
    c.count = pending.count = 0;
    const char16_t* before = cursor;
    Cluster r;
    if (!shaper.Shape(&cursor, run, &c)) {
      r.codes.push_back(*cursor);
      out.push_back(r);
      ++cursor;
      continue;
    }
    shaper.FlushPending(&pending);
    for (int32_t i = 0; i < c.count; ++i) {
      r.codes.push_back(c.codes[i]);
      r.kinds.push_back(c.placements[i].kind);
      EXPECT_EQ(c.placements[i].x, 0);
      EXPECT_EQ(c.placements[i].y, 0);
    }
    for (int32_t i = 0; i < pending.count; ++i) {
      r.pending.push_back(pending.codes[i]);
      r.pendingKinds.push_back(pending.placements[i].kind);
    }
    r.consumed = int32_t(cursor - before);
    out.push_back(r);
  }
  return out;
}

std::vector<Cluster> Shape(const std::u16string& text, bool visual = false) {
  return ShapeRun(text, 0, text.size(), visual);
}

// A cluster of bases and marks: {code, kind} pairs.
Cluster C(std::vector<std::pair<int32_t, int32_t>> units, int32_t consumed,
          std::vector<std::pair<int32_t, int32_t>> pending = {}) {
  Cluster c;
  for (auto [code, kind] : units) {
    c.codes.push_back(code);
    c.kinds.push_back(kind);
  }
  for (auto [code, kind] : pending) {
    c.pending.push_back(code);
    c.pendingKinds.push_back(kind);
  }
  c.consumed = consumed;
  return c;
}

}  // namespace

TEST(ArabicShaper, LettersTakeTheirFormsFromTheirNeighbours) {
  struct Row {
    const char* what;
    std::u16string text;
    bool visual;
    std::vector<Cluster> want;
  } rows[] = {
      {"beh beh beh", u"\u0628\u0628\u0628", false,
       {C({{0xFE91, 0}}, 1), C({{0xFE92, 0}}, 1), C({{0xFE90, 0}}, 1)}},
      {"lam alef", u"\u0644\u0627", false, {C({{0xFEFB, 0}}, 2)}},
      {"lam alef after a joining letter", u"\u0628\u0644\u0627", false,
       {C({{0xFE91, 0}}, 1), C({{0xFEFC, 0}}, 2)}},
      {"the other three alefs", u"\u0644\u0622\u0644\u0623\u0644\u0625", false,
       {C({{0xFEF5, 0}}, 2), C({{0xFEF7, 0}}, 2), C({{0xFEF9, 0}}, 2)}},
      {"alef never joins forward", u"\u0627\u0628", false, {C({{0x0627, 0}}, 1), C({{0x0628, 0}}, 1)}},
      {"noon alone", u"\u0646", false, {C({{0xFEE5, 0}}, 1)}},
      {"noon after a joiner", u"\u0628\u0646", false, {C({{0xFE91, 0}}, 1), C({{0xFEE6, 0}}, 1)}},
      {"alef maksura after beh", u"\u0628\u0649", false, {C({{0xFE91, 0}}, 1), C({{0xFEF0, 0}}, 1)}},
      {"alef maksura before beh", u"\u0649\u0628", false, {C({{0x0649, 0}}, 1), C({{0x0628, 0}}, 1)}},
      {"harakat above and below", u"\u0628\u064E\u0650", false, {C({{0x0628, 0}, {0x064E, 2}, {0x0650, 8}}, 3)}},
      {"the marks below", u"\u0628\u064D\u0655\u064C", false,
       {C({{0x0628, 0}, {0x064D, 8}, {0x0655, 8}, {0x064C, 2}}, 4)}},
      {"harakat between letters do not break the join", u"\u0628\u064E\u0628", false,
       {C({{0xFE91, 0}, {0x064E, 2}}, 2), C({{0xFE90, 0}}, 1)}},
      {"tatweel joins both ways", u"\u0628\u0640\u0628", false,
       {C({{0xFE91, 0}}, 1), C({{0x0640, 0}}, 1), C({{0xFE90, 0}}, 1)}},
      {"the haraka of the lam goes with the ligature", u"\u0644\u064E\u0627\u064B", false,
       {C({{0xFEFB, 0}, {0x064E, 2}, {0x064B, 2}}, 4)}},
      {"visual order: the lam is the logical first", u"\u0628\u0644", true,
       {C({{0xFE90, 0}}, 1), C({{0xFEDF, 0}}, 1)}},
      {"visual order lam alef", u"\u0627\u0644", true, {C({{0xFEFB, 0}}, 2)}},
      {"visual order lam alef after a joiner", u"\u0627\u0644\u0628", true,
       {C({{0xFEFC, 0}}, 2), C({{0xFE91, 0}}, 1)}},
      {"visual order: an alef before a lam in reading order", u"\u0644\u0627", true,
       {C({{0x0644, 0}}, 1), C({{0x0627, 0}}, 1)}},
      {"a letter of Forms-A", u"\u0679\u0679", false, {C({{0xFB68, 0}}, 1), C({{0xFB67, 0}}, 1)}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    EXPECT_EQ(Shape(r.text, r.visual), r.want);
  }
}

TEST(ArabicShaper, LoneMarksShowTheirSpacingFormsOverASpace) {
  struct Row {
    std::u16string text;
    Cluster want;
  } rows[] = {
      {u"\u064E", C({{0xFE76, 0}}, 1, {{0x20, 0}, {0x064E, 2}})},
      {u"\u0650", C({{0xFE7A, 0}}, 1, {{0x20, 0}, {0x0650, 8}})},
      // A mark without a spacing form stands as itself.
      {u"\u0670", C({{0x0670, 0}}, 1, {{0x20, 0}, {0x0670, 2}})},
      // A spacing form keeps its code; the other form has the mark.
      {u"\uFE7A", C({{0xFE7A, 0}}, 1, {{0x20, 0}, {0x0650, 8}})},
      {u"\uFE7C", C({{0xFE7C, 0}}, 1, {{0x20, 0}, {0x0651, 2}})},
  };
  for (const Row& r : rows) {
    const auto out = Shape(r.text);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0], r.want);
  }
  // A haraka after a space is lone too, one unit at a time.
  const auto out = Shape(u" \u064E\u064F");
  ASSERT_EQ(out.size(), 3u);
  EXPECT_EQ(out[1].codes, std::vector<int32_t>{0xFE76});
  EXPECT_EQ(out[2].codes, std::vector<int32_t>{0xFE78});
}

TEST(ArabicShaper, TheRunBoundsWhatIsTakenAndTheTextWhatIsSeen) {
  const std::u16string text = u"\u0628\u0628\u064E\u0644\u0627";
  // The first beh is context only: the second is joined from it.
  auto out = ShapeRun(text, 1, 3);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0], C({{0xFE92, 0}, {0x064E, 2}}, 2));
  // A lam whose alef lies past the run end forms no ligature, but joins it.
  out = ShapeRun(text, 3, 4);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0], C({{0xFEE0, 0}}, 1));
  // Harakat past the run end are not gathered; the one at the end stands
  // between the letter and the next and breaks the join.
  out = ShapeRun(text, 1, 2);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0], C({{0xFE90, 0}}, 1));
  // Characters outside the letters are not the shaper's.
  out = Shape(u"a\u06D4\u0600");
  ASSERT_EQ(out.size(), 3u);
  for (const Cluster& c : out) EXPECT_EQ(c.consumed, 0);
}

TEST(ArabicShaper, AClusterKeepsTwelveUnitsAndConsumesEveryHaraka) {
  std::u16string text = u"\u0628";
  text.append(14, u'\u064E');
  text += u"\u0628";
  const auto out = Shape(text);
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(out[0].codes.size(), 12u);
  EXPECT_EQ(out[0].codes[0], 0xFE91);
  EXPECT_EQ(out[0].consumed, 15);
  EXPECT_EQ(out[1].codes, std::vector<int32_t>{0xFE90});
}

TEST(ArabicShaper, TheSetHasItBetweenTheSimpleAndTheFallbackShaper) {
  int32_t err = 0;
  CShaperSet* set = CShaperSet::New(&err, 0x20);
  ASSERT_NE(set, nullptr);
  EXPECT_EQ(set->Count(), 2);
  std::vector<int32_t> codes;
  for (const TShapedCluster& c : ShaperTest::SetClusters(set, u"a\u0628\u0628")) codes.push_back(c.codes[0]);
  EXPECT_EQ(codes, (std::vector<int32_t>{'a', 0xFE91, 0xFE90}));
  delete set;
}

TEST(ArabicShaper, TheFormTableIsTheGeneratorsAndHoldsTheLetters) {
  // The entries the shaper's rules rest on.
  auto forms = [](int32_t c) {
    const uint16_t* f = TArabicShaper::FormsOf(c);
    return f ? std::vector<int32_t>{f[0], f[1], f[2]} : std::vector<int32_t>{};
  };
  EXPECT_EQ(forms(0x0628), (std::vector<int32_t>{0xFE91, 0xFE92, 0xFE90}));
  EXPECT_EQ(forms(0x0649), (std::vector<int32_t>{0x0649, 0x0649, 0xFEF0}));
  EXPECT_EQ(forms(0x0621), (std::vector<int32_t>{0x0621, 0x0621, 0x0621}));
  EXPECT_EQ(forms(0x0671), (std::vector<int32_t>{0x0671, 0x0671, 0xFB51}));
  EXPECT_EQ(forms(0x06D3), (std::vector<int32_t>{0x06D3, 0x06D3, 0xFBB1}));
  EXPECT_TRUE(forms(0x064B).empty());
  EXPECT_TRUE(forms(0x0670).empty());
  const uint16_t* lig = TArabicShaper::LigatureForms(0x0625);
  ASSERT_NE(lig, nullptr);
  EXPECT_EQ((std::vector<int32_t>{lig[0], lig[1], lig[2]}), (std::vector<int32_t>{0xFEF9, 0xFEF9, 0xFEFA}));
  EXPECT_EQ(TArabicShaper::LigatureForms(0x0628), nullptr);
  EXPECT_TRUE(TArabicShaper::JoinsForward(0x0640));
  EXPECT_FALSE(TArabicShaper::JoinsForward(0x0627));
  EXPECT_TRUE(TArabicShaper::AcceptsJoin(0x0627));
  EXPECT_FALSE(TArabicShaper::AcceptsJoin(0x0621));
  EXPECT_FALSE(TArabicShaper::AcceptsJoin('a'));

  const std::string data = std::string(UNICODE_DATA_DIR) + "/5.0.0/UnicodeData.txt";
  if (!std::ifstream(data)) GTEST_SKIP() << "no Unicode data at " << data;
  if (std::system("python3 --version > /dev/null 2>&1") != 0) GTEST_SKIP() << "no python3";
  const std::string fresh = testing::TempDir() + "arabic_forms_fresh.inc";
  const std::string command = std::string("python3 '") + VORNRENDER_SOURCE_DIR +
                              "/../../tools/unicode/gen_arabic_forms.py' '" + data + "' '" + fresh + "'";
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
  std::ifstream a(std::string(VORNRENDER_SOURCE_DIR) + "/src/generated/arabic_forms.inc"), b(fresh);
  std::stringstream sa, sb;
  sa << a.rdbuf();
  sb << b.rdbuf();
  EXPECT_FALSE(sa.str().empty());
  EXPECT_TRUE(sa.str() == sb.str()) << "regenerate src/render/src/generated/arabic_forms.inc with "
                                       "tools/unicode/gen_arabic_forms.py";
  std::remove(fresh.c_str());
}

// ---- against fribidi ----

namespace {

// The shaper's forms in the same way: each cluster's base and marks.
std::vector<int32_t> ShaperForms(const std::u16string& word) {
  std::vector<int32_t> out;
  for (const Cluster& c : Shape(word)) out.insert(out.end(), c.codes.begin(), c.codes.end());
  return out;
}

// Letters whose forms differ on purpose: U+0649 has its final form only,
// and U+063B-U+063F, unassigned in Unicode 5.0, have none (fribidi's newer
// data makes them dual-joining).
bool Listed(const std::u16string& word) {
  for (char16_t c : word)
    if (c == 0x649 || (c >= 0x63B && c <= 0x63F)) return true;
  return false;
}

// The shaper also forms lam-alef across the harakat of the lam, which
// fribidi leaves as two letters.
bool LigatureOverHarakat(const std::u16string& word) {
  for (size_t i = 0; i + 2 < word.size(); ++i) {
    if (word[i] != 0x644 || word[i + 1] < 0x64B || word[i + 1] > 0x655) continue;
    size_t j = i + 1;
    while (j < word.size() && word[j] >= 0x64B && word[j] <= 0x655) ++j;
    if (j < word.size() && TArabicShaper::LigatureForms(word[j])) return true;
  }
  return false;
}

}  // namespace

TEST(ArabicShaper, FormsOfShortWordsAreFribidis) {
  int32_t compared = 0, listed = 0;
  std::vector<std::string> differing;
  auto check = [&](const std::u16string& word) {
    const auto ours = ShaperForms(word);
    const auto theirs = ShaperTest::FribidiForms(word);
    const std::vector<int32_t> theirsCodes(theirs.begin(), theirs.end());
    if (ours == theirsCodes) {
      ++compared;
      return;
    }
    if (Listed(word)) {
      ++listed;
      return;
    }
    if (differing.size() < 20) differing.push_back(Hex(ours) + " / fribidi " + Hex(theirs));
  };
  for (char16_t a = 0x621; a <= 0x64A; ++a)
    for (char16_t b = 0x621; b <= 0x64A; ++b) {
      check(std::u16string{a, b});
      for (char16_t c = 0x621; c <= 0x64A; ++c) check(std::u16string{a, b, c});
    }
  EXPECT_TRUE(differing.empty()) << differing.size() << " words differ, e.g. " << differing[0];
  EXPECT_GT(compared, 45000);  // the words without listed letters
  EXPECT_GT(listed, 0);
}

TEST(ArabicShaper, FormsOfWordsWithHarakatAreFribidis) {
  // Words of the Arabic alphabet with harakat over and under their letters,
  // lam-alef ligatures among them.
  const std::u16string corpus[] = {
      u"\u0643\u064E\u062A\u064E\u0628\u064E",               // kataba
      u"\u0627\u0644\u0652\u0643\u0650\u062A\u064E\u0627\u0628\u064F",  // al-kitabu
      u"\u0633\u064E\u0644\u064E\u0627\u0645\u064C",          // salamun
      u"\u0645\u064F\u062D\u064E\u0645\u0651\u064E\u062F\u064C",  // muhammadun
      u"\u0644\u064E\u0627",                                  // la (listed)
      u"\u0641\u0650\u064A",                                  // fi
      u"\u0628\u0650\u0633\u0652\u0645\u0650",                // bismi
      u"\u0627\u0644\u0644\u0651\u064E\u0647\u0650",          // allahi
      u"\u0627\u0644\u0631\u0651\u064E\u062D\u0652\u0645\u064E\u0646\u0650",
      u"\u0642\u064F\u0644\u0652\u0628\u064C",
      u"\u0634\u064E\u0645\u0652\u0633\u064C",
      u"\u0623\u064E\u0644\u0652\u0648\u064E\u0627\u0646\u064C",
      u"\u0628\u064E\u064A\u0652\u062A\u064D",
      u"\u062A\u064E\u0639\u0652\u0644\u0650\u064A\u0645\u064B",
      u"\u0645\u064E\u062F\u0652\u0631\u064E\u0633\u064E\u0629\u064C",
      u"\u0644\u0622\u0644\u0626\u0650",
      u"\u0633\u064E\u0623\u064E\u0644\u064E",
      u"\u062C\u064E\u0632\u064E\u0627\u0626\u0650\u0631\u064F",
  };
  int32_t compared = 0;
  for (const std::u16string& word : corpus) {
    if (Listed(word) || LigatureOverHarakat(word)) continue;
    ++compared;
    std::u16string plain;
    for (char16_t c : word)
      if (c != 0x670) plain += c;  // U+0670 is a lone mark to the shaper
    EXPECT_EQ(Hex(ShaperForms(plain)), Hex(ShaperTest::FribidiForms(plain)));
  }
  EXPECT_GT(compared, 15);
}
