// The shaper set: generic clusters and their pending forms, kana, the
// order of the shapers, reversal, the case transform, the Hebrew routine
// and mark placement.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "vornbase/unicode.h"
#include "vornrender/errors.h"
#include "vornrender/shaper.h"

using namespace VornRender;

namespace {

// Cuts short texts into clusters with a shaper set and compares codes, attachment kinds, pending
// forms and consumed units, then tests the mark geometry by itself. RunOver wraps a string as a
// run, ShapeAll prepares the set with it and collects clusters until Next answers 0, and Shaped
// holds a copy of one result. The fixture gives each of its tests a new set, since Prepare leaves
// state behind that Next and Run read. The Hebrew and placement tests need no set and call their
// routines directly.
struct Shaped {
  std::vector<int32_t> codes, kinds, pending;
  int32_t consumed;
};

// The run points into s and owns nothing, so s has to outlive it; a temporary string would leave
// the pointers dangling.
TShapingRun RunOver(const std::u16string& s) {
  const char16_t* p = s.data();
  return TShapingRun{p, p + s.size(), p, p + s.size(), 0, {}, 0, nullptr};
}

// Next reuses c and pending on each turn, so their first count entries are copied out before the
// next call. A failed Prepare is reported but does not stop the loop.
std::vector<Shaped> ShapeAll(CShaperSet* set, const std::u16string& text, int32_t reverse = 0,
                             int32_t caseTransform = 0) {
  TShapingRun run = RunOver(text);
  run.caseTransform = caseTransform;
  EXPECT_EQ(set->Prepare(run, reverse), 0);
  std::vector<Shaped> out;
  TShapedCluster c, pending;
  int32_t consumed = 0;
  while (set->Next(&consumed, &c, &pending)) {
    Shaped s;
    for (int32_t i = 0; i < c.count; ++i) {
      s.codes.push_back(c.codes[i]);
      s.kinds.push_back(c.placements[i].kind);
    }
    for (int32_t i = 0; i < pending.count; ++i) s.pending.push_back(pending.codes[i]);
    s.consumed = consumed;
    out.push_back(s);
  }
  return out;
}

class ShaperSetTest : public ::testing::Test {
 protected:
  void SetUp() override {
    int32_t err = 0;
    set = CShaperSet::New(&err, 0xFFFFFFFFu);
    ASSERT_NE(set, nullptr);
  }
  void TearDown() override { delete set; }
  CShaperSet* set = nullptr;
};

}  // namespace

TEST_F(ShaperSetTest, TheSetHoldsTheShapersOfItsScripts) {
  EXPECT_EQ(set->Count(), 4);  // simple, Arabic, Thai, fallback
  int32_t err = 0;
  CShaperSet* latinOnly = CShaperSet::New(&err, 0x1);
  ASSERT_NE(latinOnly, nullptr);
  EXPECT_EQ(latinOnly->Count(), 2);
  delete latinOnly;
  CShaperSet* fallbackOnly = CShaperSet::New(&err, 0x100);
  ASSERT_NE(fallbackOnly, nullptr);
  // A mask that selects none of the other shapers still leaves the fallback, so a set has
  // something to take the text.
  EXPECT_EQ(fallbackOnly->Count(), 1);
  delete fallbackOnly;
  EXPECT_EQ(set->Add(nullptr), KErrNoMemory);
}

TEST_F(ShaperSetTest, LatinClustersComposeAndKeepTheirDecomposedForm) {
  // The codes are the cluster as shaped, pending its decomposed form, left empty where there is no
  // other form to offer. For i with acute, pending starts with the dotless U+0131, because the
  // acute takes the place of the dot.
  struct Row {
    std::u16string text;
    std::vector<int32_t> codes, pending;
  } rows[] = {
      {u"e\u0301", {0xE9}, {'e', 0x301}},
      {u"\u00E9", {0xE9}, {'e', 0x301}},
      {u"i\u0301", {0xED}, {0x131, 0x301}},
      {u"E\u0308", {0xCB}, {'E', 0x308}},
      {u"\u00C7", {0xC7}, {'C', 0x327}},
      {u"\u00C6", {0xC6}, {}},              // no decomposition
      {u"n\u0306", {'n', 0x306}, {}},      // no composite exists
      {u"a\u030C", {0x1CE}, {'a', 0x30C}},  // composed by the canonical pair
      {u"\u0107", {0x107}, {'c', 0x301}},   // decomposed from Latin Extended-A
      {u"\u012F", {0x12F}, {'i', 0x328}},   // i with ogonek keeps its dot
  };
  for (const Row& r : rows) {
    const auto out = ShapeAll(set, r.text);
    ASSERT_EQ(out.size(), 1u) << int(r.text[0]);
    EXPECT_EQ(out[0].codes, r.codes) << int(r.text[0]);
    EXPECT_EQ(out[0].pending, r.pending) << int(r.text[0]);
    EXPECT_EQ(out[0].consumed, int32_t(r.text.size()));
  }
  // The pending mark of a precomposed letter attaches above.
  TShapingRun run;
  std::u16string e = u"\u00E9";
  run = RunOver(e);
  ASSERT_EQ(set->Prepare(run, 0), 0);
  TShapedCluster c, pending;
  int32_t consumed;
  ASSERT_EQ(set->Next(&consumed, &c, &pending), 1);
  // Entry 0 is the base and entry 1 the mark; AttachMark centres kind 2 above the base with a gap.
  EXPECT_EQ(pending.placements[1].kind, 2);
}

TEST_F(ShaperSetTest, ClustersTakeAtMostTwelveUnits) {
  std::u16string text = u"a";
  for (int i = 0; i < 14; ++i) text += char16_t(0x316);  // marks below
  const auto out = ShapeAll(set, text);
  ASSERT_EQ(out.size(), 2u);
  // The text has 1 + 14 = 15 units: 12 fill the first cluster and 3 go to the second.
  EXPECT_EQ(out[0].codes.size(), 12u);
  EXPECT_EQ(out[0].kinds[1], 8);
  EXPECT_EQ(out[1].codes.size(), 3u);  // the marks left over start a cluster of their own
  // With no base before it, the first leftover mark takes the base's place and has no attachment.
  EXPECT_EQ(out[1].kinds[0], 0);
}

TEST_F(ShaperSetTest, KanaWithVoicingMarksCompose) {
  auto out = ShapeAll(set, u"\u304B\u3099\u304B");
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(out[0].codes, std::vector<int32_t>{0x304C});
  EXPECT_EQ(out[0].consumed, 2);
  EXPECT_EQ(out[0].pending, (std::vector<int32_t>{0x304B, 0x3099}));
  EXPECT_EQ(out[1].codes, std::vector<int32_t>{0x304B});
  out = ShapeAll(set, u"\u4E00");
  EXPECT_EQ(out[0].codes, std::vector<int32_t>{0x4E00});
}

TEST_F(ShaperSetTest, HebrewAndArabicGoPastTheSimpleShaper) {
  TSimpleShaper simple;
  for (char16_t c : {u'\u05D0', u'\u0627'}) {
    std::u16string s(1, c);
    TShapingRun run = RunOver(s);
    const char16_t* cursor = run.runStart;
    TShapedCluster cluster;
    // A shaper that declines answers 0 and leaves the cursor alone, so another one can start at
    // the same unit.
    EXPECT_EQ(simple.Shape(&cursor, run, &cluster), 0);
    EXPECT_EQ(cursor, run.runStart);
    const auto out = ShapeAll(set, s);  // the fallback shaper takes it
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].codes, std::vector<int32_t>{c});
  }
}

TEST_F(ShaperSetTest, ReversalPutsClustersIntoDisplayOrderAndMirrors) {
  const auto out = ShapeAll(set, u"(ae\u0301", 1);
  ASSERT_EQ(out.size(), 3u);
  EXPECT_EQ(out[0].codes, std::vector<int32_t>{0xE9});  // the cluster keeps its own order
  EXPECT_EQ(out[1].codes, std::vector<int32_t>{'a'});
  EXPECT_EQ(out[2].codes, std::vector<int32_t>{')'});
  EXPECT_EQ(set->Run().visualOrder, 1);

  // A mark without base gets its spacing form; positions are remapped.
  const std::u16string s = u"x\u0301y\u0308z";
  char16_t* buffer = nullptr;
  int32_t capacity = 0;
  const char16_t* a = s.data() + 1;  // [1, 3): the U+0301 and y
  const char16_t* b = s.data() + 3;
  // The four units from U+0301 to z are reversed into a buffer that the call allocates, as it
  // starts out null with capacity 0.
  ASSERT_EQ(ReverseClusters(s.data() + 1, s.data() + 5, &buffer, &capacity, &a, &b), 0);
  const std::u16string r(buffer, 4);
  EXPECT_EQ(r, std::u16string(u"z") + u"y\u0308" + char16_t(VornBase::GetSpacingForm(0x301)));
  // Offsets 0 and 2 of 4 come back as 4 - 2 = 2 and 4 - 0 = 4: the ends trade places, so that a
  // still lies before b.
  EXPECT_EQ(a - buffer, 2);
  EXPECT_EQ(b - buffer, 4);
  VornBase::DeleteArray(buffer);
}

TEST_F(ShaperSetTest, CaseTransformMapsBeforeShaping) {
  const auto out = ShapeAll(set, u"stra\u00DFe", 0, VornBase::kCaseUpper);
  std::u16string joined;
  int32_t consumed = 0;
  for (const auto& c : out) {
    for (int32_t code : c.codes) joined += char16_t(code);
    consumed += c.consumed;
  }
  EXPECT_EQ(joined, u"STRASSE");
  EXPECT_EQ(consumed, 6);  // counted in the text as given
  // The kept run asks for no transform any more, as its text is already mapped; a second mapping
  // would be wrong.
  EXPECT_EQ(set->Run().caseTransform, 0);
}

TEST(HebrewClusters, FinalFormsAtTheEndOfAWord) {
  struct Row {
    std::u16string text;
    std::vector<std::vector<int32_t>> clusters;
  } rows[] = {
      {u"\u05DE\u05DE", {{0x5DE}, {0x5DD}}},                       // mem, final mem
      {u"\u05DB\u05B8 ", {{0x5DA, 0x5B8}, {}}},                      // kaf with qamats, word end
      {u"\u05D0\"\u05DE", {{0x5D0}, {'"'}, {0x5DE}}},              // an abbreviation keeps it
      {u"\u05E0\u05D0", {{0x5E0}, {0x5D0}}},                       // a letter follows
  };
  for (const Row& r : rows) {
    TShapingRun run = RunOver(r.text);
    const char16_t* cursor = run.runStart;
    size_t i = 0;
    while (cursor < run.runEnd) {
      TShapedCluster c;
      // An empty row entry means the routine declines the unit. The cursor then stays put, so the
      // loop steps over the unit itself or it would not end.
      if (!ShapeHebrewCluster(&cursor, run, &c)) {
        ASSERT_LT(i, r.clusters.size());
        EXPECT_TRUE(r.clusters[i].empty());
        ++cursor;
        ++i;
        continue;
      }
      ASSERT_LT(i, r.clusters.size());
      std::vector<int32_t> codes(c.codes, c.codes + c.count);
      EXPECT_EQ(codes, r.clusters[i]) << i;
      ++i;
    }
    EXPECT_EQ(i, r.clusters.size());
  }
}

TEST(MarkPlacement, AttachmentKindsPlaceTheMarkBox) {
  VornBase::TFontMetrics m;
  m.Clear();
  m.iMetric[1] = 12;  // ascent
  m.iMetric[3] = 4;   // descent
  m.iMetric[5] = 2;   // underline offset
  const VornBase::TRect base(0, -10, 10, 0);
  const VornBase::TRect mark(0, -4, 4, 0);  // 4 x 4, its own pen at its bottom left
  const int32_t g = 2;                      // (16 + 5) / 10
  // Across, the mark sits at 0, (10 - 4) / 2 = 3 or 10 - 4 = 6. Kinds 1 to 3 lie above with the
  // gap, 4 to 6 touch the top, 7 to 9 lie below with the gap and 10 to 12 touch the bottom. Kind
  // 13 is centred in height: -5 - 2 = -7. The unknown kind 99 lands where kind 2 does.
  struct Row {
    int32_t kind, x, top;
  } rows[] = {
      {1, 0, -10 - 4 - g}, {2, 3, -10 - 4 - g}, {3, 6, -10 - 4 - g}, {4, 0, -14}, {5, 3, -14},
      {6, 6, -14},         {7, 0, 0 + g},       {8, 3, g},           {9, 6, g},   {10, 0, 0},
      {11, 3, 0},          {12, 6, 0},          {13, 3, -7},         {14, 3, 2},  {15, 3, 0},
      {99, 3, -10 - 4 - g},
  };
  for (const Row& r : rows) {
    VornBase::TRect group = base;
    VornBase::TPoint move;
    AttachMark(&move, &group, mark, TPlacement{r.kind, 0, 0, 0}, 16 << 16, m, 0);
    // The move is a shift of the mark's own box, not a position, so it is added to the box's
    // edges.
    EXPECT_EQ(mark.iLeft + move.iX, r.x) << r.kind;
    EXPECT_EQ(mark.iTop + move.iY, r.top) << r.kind;
    EXPECT_EQ(group.iLeft, 0) << r.kind;
    EXPECT_EQ(group.iRight, 10) << r.kind;
  }
  // Placement offsets: 1/2048 of the size, or 26.6 pixels.
  VornBase::TFixed x, y;
  // 64 / 2048 of size 16 is half a pixel, 0x8000 in 16.16, which equals 64 * 16 * 32.
  PlacementOffset(TPlacement{0, 64, -128, 0}, 16 << 16, &x, &y);
  EXPECT_EQ(x, 64 * 16 * 32);
  EXPECT_EQ(y, -128 * 16 * 32);
  PlacementOffset(TPlacement{0, 64, 32, 1}, 16 << 16, &x, &y);
  EXPECT_EQ(x, 0x10000);
  EXPECT_EQ(y, 0x8000);
}

TEST(MarkPlacement, ClusterUnitsAdvanceByBasesAndShiftForWideMarks) {
  VornBase::TFontMetrics m;
  m.Clear();
  m.iMetric[1] = 12;
  m.iMetric[3] = 4;
  TShapedCluster c;
  c.count = 0;
  c.Append('a');
  c.Append(0x300, 2);
  c.Append('b');
  c.Append(0x303, 2 | KPlacementWidens);
  TPlacedUnit u[4];
  u[0] = {VornBase::TRect(0, -8, 6, 0), 8 << 16, 0, 0, 1};
  u[1] = {VornBase::TRect(0, -3, 4, 0), 0, 0, 0, 1};
  u[2] = {VornBase::TRect(0, -8, 6, 0), 8 << 16, 0, 0, 1};
  u[3] = {VornBase::TRect(0, -3, 12, 0), 0, 0, 0, 1};  // wider than its base
  VornBase::TRect box;
  VornBase::TFixed advance;
  PlaceClusterUnits(c, u, 16 << 16, m, &box, &advance);
  EXPECT_EQ(u[1].x, 1 << 16);  // centred over a
  // The mark is 12 wide over a base of 6 and sticks out by 3 on both sides, so b moves right by 3
  // and the mark starts at 8, clear of a.
  EXPECT_EQ(u[2].x >> 16, 8 + 3);  // b moved right with its wide mark
  EXPECT_EQ(u[3].x >> 16, 8);
  // Without KPlacementWidens on the second mark the bases alone would count, 8 + 8 = 16.
  EXPECT_EQ(advance >> 16, 8 + 12);  // the wide mark widens the cluster
  EXPECT_LT(box.iTop, -8);
}
