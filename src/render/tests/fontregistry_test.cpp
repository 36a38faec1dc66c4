// The font registry: rings, resolution and its score bits, substitution
// lines, family scripts, the family delegate and the family list.
#include <gtest/gtest.h>

#include <string>

#include "enginefixture.h"

using namespace VornRender;
using MockFont::TSpec;

namespace {

// Loads small mock faces that differ in name, style, ranges or strike sizes, then compares the
// typeface a request resolves to by pointer, which shows the difference that decides. Other tests
// read the registry's own state: ring links, substitution lists and family script records. Many
// compare the engine's generation before and after a change, as loaded fonts and registry settings
// affect what later requests resolve to.
TSpec Family(const char16_t* name, uint32_t style = 0) {
  TSpec s;
  s.family = name;
  s.style = style;
  return s;
}

std::u16string Text(const VornBase::TString& s) { return std::u16string(s.Data(), size_t(s.Length())); }

}  // namespace

class FontRegistryTest : public MockEngineTest {
 protected:
  CFontRegistry* Registry() { return engine->Registry(); }
  // The defaults make a primary request without a code point. Passing 0 for primary gives the
  // fallback kind of search, in which explicit-only faces take no part.
  CTypeface* Resolve(const VornBase::TFontSpec& spec, int32_t c = 0, int32_t primary = 1) {
    return engine->FindInstance(spec, c, primary);
  }
};

TEST_F(FontRegistryTest, FacesOfOneFamilyAndStyleShareARingUntilUnloaded) {
  CFontResource* a = Load(Family(u"Ring"));
  CFontResource* b = Load(Family(u"Ring"));
  CFontResource* other = Load(Family(u"Ring", 0x100));  // another style
  CTypeface* ta = a->At(0);
  CTypeface* tb = b->At(0);
  // Two partners point at each other, while a face without partners points at itself, so following
  // iNext in a ring does not end in null.
  EXPECT_EQ(ta->iNext, tb);
  EXPECT_EQ(tb->iNext, ta);
  EXPECT_EQ(other->At(0)->iNext, other->At(0));
  CFontResource* c = Load(Family(u"Ring"));
  EXPECT_EQ(ta->iNext, c->At(0));  // inserted right after the first partner
  EXPECT_EQ(c->At(0)->iNext, tb);
  const int32_t generation = engine->Generation();
  EXPECT_EQ(engine->UnloadFont(b), 0);
  EXPECT_EQ(engine->Generation(), generation + 1);
  // The ring was a, c, b; taking out b has to link c back to a.
  EXPECT_EQ(c->At(0)->iNext, ta);
  EXPECT_EQ(ta->iNext, c->At(0));
  EXPECT_EQ(engine->UnloadFont(c), 0);
  EXPECT_EQ(ta->iNext, ta);
  EXPECT_EQ(engine->UnloadFont(c), KErrNotFound);
}

TEST_F(FontRegistryTest, LoadOptionsRenameRestyleAndMarkExplicitOnly) {
  CFontResource* r = Load(Family(u"Inner", 0x0105), u"Outer", 1, 2 << 10, 0x3C00);
  CTypeface* t = r->At(0);
  EXPECT_EQ(Text(t->iSpec.iName), u"Outer");
  // The mask 0x3C00 lets the load replace bits 10 to 13 only. The font's own 0x0105 lies outside
  // it and stays, so the result is 0x0105 | 0x0800 = 0x0905.
  EXPECT_EQ(t->iSpec.iStyle, 0x0105u | (2u << 10));
  EXPECT_TRUE(t->iFlags & KTypefaceOwnFamilyOnly);
  EXPECT_EQ(t->iInstanceStamp, 0);
}

TEST_F(FontRegistryTest, ExplicitOnlyFacesAnswerOnlyANamedPrimaryRequest) {
  CFontResource* special = Load(Family(u"Special"), nullptr, 1);
  EXPECT_EQ(Resolve(Request(u"Special")), special->At(0));
  // An ordinary face would be returned here as the best available; an explicit-only one is not, so
  // nothing is left.
  EXPECT_EQ(Resolve(Request(u"Other")), nullptr);
  // The right name is not enough: without the primary flag the face is refused, with or without a
  // code point.
  EXPECT_EQ(Resolve(Request(u"Special"), 0, 0), nullptr);
  EXPECT_EQ(Resolve(Request(u"Special"), 'a', 0), nullptr);
  // Named through a substitution it counts as named.
  VornBase::TText line(u"Alias,Special");
  EXPECT_EQ(engine->AddSubstitution(line), 0);
  EXPECT_EQ(Resolve(Request(u"Alias")), special->At(0));
  CFontResource* plain = Load(Family(u"Plain"));
  EXPECT_EQ(Resolve(Request(u"Other")), plain->At(0));
}

TEST_F(FontRegistryTest, FamilyWithStyleNameMatchesLikeTheFamilyName) {
  TSpec bold = Family(u"Arial", 0x80);
  // Family and style name are joined with a space for matching, so this face also answers to
  // "Arial Bold", in any letter case.
  bold.styleName = u"Bold";
  CFontResource* r = Load(bold);
  CFontResource* exact = Load(Family(u"Arial Bold", 0x80));
  // Both match by name; the tie goes to the name that sorts first.
  EXPECT_EQ(Resolve(Request(u"arial bold", 16, 0x80)), r->At(0));
  EXPECT_EQ(engine->UnloadFont(exact), 0);
  EXPECT_EQ(Resolve(Request(u"ARIAL BOLD", 16, 0x80)), r->At(0));
  EXPECT_EQ(Resolve(Request(u"Arial Italic", 16, 0x80)), r->At(0));  // nothing better
}

TEST_F(FontRegistryTest, SubstitutionPrefersEarlierAlternatesAndScalesTheFace) {
  // Loaded before Arial but listed after it in the line below, so load order does not make it win.
  CFontResource* alpha = Load(Family(u"QXAlpha Sans"));
  CFontResource* arial = Load(Family(u"Arial"));
  VornBase::TText line(u"Calibri,Arial{h=0.93},QXAlpha Sans{h=0.93}");
  const int32_t generation = engine->Generation();
  EXPECT_EQ(engine->AddSubstitution(line), 0);
  EXPECT_EQ(engine->Generation(), generation + 1);
  TFontHandle h(engine, Request(u"Calibri"));
  ASSERT_EQ(h.Typeface(), arial->At(0));
  // The h factor alone scales both axes: w keeps its default of 1, yet iA becomes 0.93 as well as
  // iD.
  EXPECT_EQ(arial->At(0)->iCurrent.transform.iA, VornBase::DoubleToFixed(0.93));
  EXPECT_EQ(arial->At(0)->iCurrent.transform.iD, VornBase::DoubleToFixed(0.93));
  // Without Arial the second alternate answers.
  EXPECT_EQ(engine->UnloadFont(arial), 0);
  EXPECT_EQ(h.Typeface(), alpha->At(0));
  // A line of the family alone clears its substitution.
  VornBase::TText clear(u"Calibri");
  EXPECT_EQ(engine->AddSubstitution(clear), 0);
  EXPECT_EQ(Registry()->SubstitutionListCount(), 0);
  // Three steps since the first reading raised it: adding the line, unloading Arial and clearing
  // the substitution.
  EXPECT_EQ(engine->Generation(), generation + 3);
}

TEST_F(FontRegistryTest, SubstitutionLinesParseNamesAndFactorGroups) {
  // Entry 0 of a list is the family itself, so the alternate to compare is entry 1. A group with a
  // bad value or unknown key is still cut from the name and leaves its factor at 1.
  struct Row {
    const char16_t* line;
    std::u16string name;  // entry 1
    double height, width;
  } rows[] = {
      {u"A,B{h=0.5}{w=2}", u"B", 0.5, 2.0},
      {u"A,B{h=2}{h=3}", u"B", 2.0, 1.0},           // the group nearer the name wins
      {u"A, B {h=1.5}", u"B ", 1.5, 1.0},           // the space before '{' stays
      {u"A,B{h=-1}", u"B", 1.0, 1.0},               // not a positive factor
      {u"A,B{h=abc}", u"B", 1.0, 1.0},              // not a number
      {u"A,B{h=nan}", u"B", 1.0, 1.0},
      {u"A,B{x=5}", u"B", 1.0, 1.0},                // unknown key
      {u"A,B{H=5}", u"B", 1.0, 1.0},                // keys are case-sensitive
      {u"A,B}", u"B}", 1.0, 1.0},                   // no group without '{'
      {u"A,B{h=1e-1} ", u"B", 0.1, 1.0},
      {u"A,B{h= +0.25}", u"B", 0.25, 1.0},
      {u"A,B{h}", u"B", 1.0, 1.0},
      {u" ,, A,  B", u"B", 1.0, 1.0},  // leading commas and spaces are skipped
  };
  for (const Row& r : rows) {
    VornBase::TText line(r.line);
    ASSERT_EQ(engine->AddSubstitution(line), 0);
    // Every row names the family A, so each line replaces the list of the row before and the count
    // stays at 1.
    ASSERT_EQ(Registry()->SubstitutionListCount(), 1);
    const CFontRegistry::TSubstitutionList* l = Registry()->SubstitutionList(0);
    ASSERT_EQ(l->Count(), 2);
    EXPECT_EQ(Text(l->At(1)->iName), r.name) << std::string(r.line, r.line + VornBase::TextLength(r.line));
    EXPECT_DOUBLE_EQ(l->At(1)->iHeight, r.height);
    EXPECT_DOUBLE_EQ(l->At(1)->iWidth, r.width);
  }
  // Trailing spaces stay part of a name: "A " is another family than "A".
  VornBase::TText spaced(u"A ,C");
  EXPECT_EQ(engine->AddSubstitution(spaced), 0);
  ASSERT_EQ(Registry()->SubstitutionListCount(), 2);
  EXPECT_EQ(Text(Registry()->SubstitutionList(1)->At(0)->iName), u"A ");
  VornBase::TText clearSpaced(u"A ");
  // Removes only the list of "A ", which leaves the one of "A"; the line for B then brings the
  // count back to 2.
  EXPECT_EQ(engine->AddSubstitution(clearSpaced), 0);
  // A second line of another family adds a list; the same family replaces.
  VornBase::TText b(u"B,C");
  EXPECT_EQ(engine->AddSubstitution(b), 0);
  EXPECT_EQ(Registry()->SubstitutionListCount(), 2);
  VornBase::TText empty(u" , ");
  const int32_t generation = engine->Generation();
  EXPECT_EQ(engine->AddSubstitution(empty), 0);
  EXPECT_EQ(Registry()->SubstitutionListCount(), 2);
  // A line without any names leaves the lists alone but still raises the generation.
  EXPECT_EQ(engine->Generation(), generation + 1);
}

TEST_F(FontRegistryTest, FamilyScriptRecordsNameOneFamilyPerScript) {
  VornBase::TText x(u"X"), y(u"y"), yUpper(u"Y");
  EXPECT_EQ(engine->SetFamilyScripts(x, 0x3), 0);
  EXPECT_EQ(engine->SetFamilyScripts(y, 0x2), 0);
  ASSERT_EQ(Registry()->FamilyScriptRecordCount(), 2);
  // X asked for 0x3, but y then claimed 0x2. A script bit belongs to one family at a time, so X
  // keeps 0x1.
  EXPECT_EQ(Registry()->FamilyScriptRecord(0).iScripts, 0x1u);
  EXPECT_EQ(Registry()->FamilyScriptRecord(1).iScripts, 0x2u);
  const int32_t generation = engine->Generation();
  EXPECT_EQ(engine->SetFamilyScripts(yUpper, 0x1), 0);  // takes X's last bit
  EXPECT_EQ(engine->Generation(), generation + 1);
  // X has no bits left and its record goes. The remaining one is y's, matched without regard to
  // case, and its mask was replaced, not merged: 0x2 is gone.
  ASSERT_EQ(Registry()->FamilyScriptRecordCount(), 1);
  EXPECT_EQ(Registry()->FamilyScriptRecord(0).iScripts, 0x1u);
  // An empty mask deletes the family's record.
  EXPECT_EQ(engine->SetFamilyScripts(y, 0), 0);
  EXPECT_EQ(Registry()->FamilyScriptRecordCount(), 0);
  EXPECT_EQ(engine->Generation(), generation + 2);
}

TEST_F(FontRegistryTest, ScriptFamilyAnswersRequestsForItsScripts) {
  TSpec cyr = Family(u"CyrFace");
  cyr.ranges = {{0x20, 0x7E}, {0x400, 0x4FF}};
  CFontResource* c = Load(cyr);
  CFontResource* latin = Load(Family(u"LatinFace"));
  VornBase::TText name(u"cyrface");
  ASSERT_EQ(engine->SetFamilyScripts(name, 0x4), 0);
  VornBase::TFontSpec request = Request(u"Nothing");
  EXPECT_EQ(Resolve(request, 0x430, 0), c->At(0));
  // A script can also be asked for without a code point: the 0x4 here meets the bit recorded for
  // cyrface.
  request.iFamilyClass = 0x4;
  EXPECT_EQ(Resolve(request, 0, 0), c->At(0));
  request.iFamilyClass = 0;
  // No script asked: no script family; the tie goes to the first name.
  EXPECT_EQ(Resolve(request), c->At(0));
  (void)latin;
  // A code point no face has resolves to none.
  EXPECT_EQ(Resolve(request, 0x5D0, 0), nullptr);
}

TEST_F(FontRegistryTest, FixedSizeFacesScoreBySizeDistanceAndLoseToScalableOnes) {
  TSpec ten = Family(u"S");
  ten.strikes = {10};
  TSpec sixteen = Family(u"S");
  sixteen.strikes = {12, 16};
  CFontResource* a = Load(ten);
  CFontResource* b = Load(sixteen);
  EXPECT_EQ(Resolve(Request(u"S", 15)), b->At(0));  // distance 1 against 5
  // Size 10 is an exact hit for the first face, while the nearest strike of the other, 12, is 2
  // away.
  EXPECT_EQ(Resolve(Request(u"S", 10)), a->At(0));
  CFontResource* scalable = Load(Family(u"S"));
  // The strike of 16 fits exactly, and the scalable face still wins.
  EXPECT_EQ(Resolve(Request(u"S", 16)), scalable->At(0));
}

TEST_F(FontRegistryTest, EqualCandidatesGoToTheFamilyThatSortsFirst) {
  Load(Family(u"Beta"));
  // Loaded between the other two, so being first or last to load cannot explain its win.
  CFontResource* alpha = Load(Family(u"Alpha"));
  Load(Family(u"Gamma"));
  EXPECT_EQ(Resolve(Request(u"Unknown")), alpha->At(0));
}

class CountingDelegate : public MFontLoaderDelegate {
 public:
  int32_t requestFamily(CRenderingEngine* engine, const VornBase::TFontSpec& spec) override {
    ++calls;
    last.assign(spec.iName.Data(), size_t(spec.iName.Length()));
    // Calls back into the engine while a look-up is in progress. The font is loaded under the
    // requested name, so the interrupted search can find it by family.
    if (load) {
      const std::vector<uint8_t> bytes = MockFont::Write(Family(u"Loaded"));
      VornBase::TText name(spec.iName.Data(), spec.iName.Length());
      engine->LoadFont(MockFont::MemoryDescriptor(bytes), &loaded, &name, 0, 0, 0, 0);
    }
    // The answer is 0 whether or not a font was loaded; the look-up finds the new face all the
    // same.
    return 0;
  }
  int32_t calls = 0;
  bool load = false;
  std::u16string last;
  CFontResource* loaded = nullptr;
};

TEST_F(FontRegistryTest, DelegateIsAskedOnceWhenNoFamilyMatches) {
  CountingDelegate delegate;
  engine->SetFontLoaderDelegate(&delegate);
  Load(Family(u"Present"));
  EXPECT_NE(Resolve(Request(u"Present")), nullptr);
  EXPECT_EQ(delegate.calls, 0);
  EXPECT_NE(Resolve(Request(u"Wanted")), nullptr);  // the best available
  EXPECT_EQ(delegate.calls, 1);
  EXPECT_EQ(delegate.last, u"Wanted");
  delegate.load = true;
  // The delegate loads the font during this call, and the same call already returns it; the caller
  // need not ask again.
  CTypeface* t = Resolve(Request(u"Fresh"));
  EXPECT_EQ(delegate.calls, 2);
  ASSERT_NE(delegate.loaded, nullptr);
  EXPECT_EQ(t, delegate.loaded->At(0));
  // The delegate lives on this test's stack and the engine lasts until TearDown, so the pointer
  // has to be withdrawn here.
  engine->SetFontLoaderDelegate(nullptr);
}

TEST_F(FontRegistryTest, FamilyListIsSortedAndDistinct) {
  Load(Family(u"delta"));
  Load(Family(u"Alpha"));
  Load(Family(u"charlie"));
  Load(Family(u"ALPHA", 0x100));
  Load(Family(u"Bravo"));
  VornBase::TArray list;
  list.Init(sizeof(VornBase::CString*), 4);
  ASSERT_EQ(engine->ListFamilies(&list), 0);
  std::vector<std::u16string> names;
  for (int32_t i = 0; i < list.iCount; ++i) names.push_back(Text(*list.Item<VornBase::CString*>(i)));
  // Five faces give four names: "Alpha" and "ALPHA" differ only in case and style, and the
  // spelling loaded first is the one listed.
  EXPECT_EQ(names, (std::vector<std::u16string>{u"Alpha", u"Bravo", u"charlie", u"delta"}));
  // The array holds string pointers, so the entries are cleared before the array itself is reset.
  ClearFamilyList(&list);
  list.Reset();
}

TEST_F(FontRegistryTest, TypefaceByIdFindsLoadedFacesOnly) {
  CFontResource* r = Load(Family(u"Id"));
  // Copied now, because the face must not be read once its font is unloaded.
  const int32_t id = r->At(0)->iNumber;
  EXPECT_EQ(engine->TypefaceById(id), r->At(0));
  EXPECT_EQ(engine->TypefaceById(id), r->At(0));
  EXPECT_EQ(engine->UnloadFont(r), 0);
  EXPECT_EQ(engine->TypefaceById(id), nullptr);
}

TEST_F(FontRegistryTest, UnloadingClearsFallbacksThatPointedIntoTheFont) {
  TSpec cyr = Family(u"Cyr");
  cyr.ranges = {{0x400, 0x4FF}};
  CFontResource* latin = Load(Family(u"Latin"));
  CFontResource* c = Load(cyr);
  TFontHandle h(engine, Request(u"Latin"));
  int32_t err = 0;
  // Latin has no glyph for 0x410, so the look-up goes on to Cyr and leaves an entry for it in
  // Latin's fallbacks.
  ASSERT_NE(h.GetGlyph(&err, 0x410, 1, 0, 0, 1), nullptr);
  EXPECT_EQ(latin->At(0)->iFallbacks.iCount, 1);
  EXPECT_EQ(engine->UnloadFont(c), 0);
  // Had the entry stayed, Latin would point at a face that no longer exists.
  EXPECT_EQ(latin->At(0)->iFallbacks.iCount, 0);
  EXPECT_EQ(latin->At(0)->iLastResort, nullptr);
  EXPECT_EQ(h.GetGlyph(&err, 0x410, 1, 0, 0, 1), nullptr);
  EXPECT_EQ(err, KErrNoGlyph);
}

TEST_F(FontRegistryTest, AFullMatchEndsTheSearchAfterItsResource) {
  // Family, style and the requested style flags all equal: the best score.
  CFontResource* first = Load(Family(u"Full", 0x400));
  CFontResource* second = Load(Family(u"Full", 0x400));
  // Restarts the counters, so that only calls made by the look-ups below are counted.
  Face(first)->iHasGlyphCalls = Face(second)->iHasGlyphCalls = 0;
  EXPECT_EQ(Resolve(Request(u"Full", 16, 0x400), 'a', 0), first->At(0));
  EXPECT_EQ(Face(first)->iHasGlyphCalls, 1);
  EXPECT_EQ(Face(second)->iHasGlyphCalls, 0);  // never looked at
  // Without the style flags the score stays below the stop.
  EXPECT_EQ(Resolve(Request(u"Full", 16, 0), 'a', 0), first->At(0));
  // This time the search went on to the second face. Both score the same, and the first one keeps
  // the win.
  EXPECT_EQ(Face(second)->iHasGlyphCalls, 1);
}
