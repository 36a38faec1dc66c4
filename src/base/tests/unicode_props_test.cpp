// Character properties: the built-in tables against the Unicode 5.0 / 5.1
// files, the documented edge cases and the special casing rows.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "unicode_data_files.h"
#include "vornbase/strings.h"
#include "vornbase/unicode.h"

using namespace VornBase;
using namespace unicode_test;

namespace {

// The position of a name is its bit number, so the order must follow the kCategory constants: "Lu"
// becomes 1, "Ll" becomes 2 and "So", at index 29, becomes 1u << 29. Inserting or moving a name
// shifts the expected flag of the names after it.
const char* const kCategories[] = {"Lu", "Ll", "Lt", "Lm", "Lo", "Mn", "Mc", "Me", "Nd", "Nl",
                                   "No", "Zs", "Zl", "Zp", "Cc", "Cf", "Cs", "Co", "Cn", "Pc",
                                   "Pd", "Ps", "Pe", "Pi", "Pf", "Po", "Sm", "Sc", "Sk", "So"};
// Ordered by bit number like the categories: "L" is bit 0 and "ON", at index 18, is 1u << 18.
const char* const kBidiNames[] = {"L",  "LRE", "LRO", "R",  "AL", "RLE", "RLO",
                                  "PDF", "EN", "ES",  "ET", "AN", "CS",  "NSM",
                                  "BN", "B",   "S",   "WS", "ON"};

// A name outside the list gives 0, which no listed name can give, so it stays distinguishable from
// a real category. The loop bound has to be kept equal to the length of kCategories.
uint32_t CategoryFlag(const std::string& name) {
  for (int i = 0; i < 30; ++i) {
    if (name == kCategories[i]) return 1u << i;
  }
  return 0;
}

uint32_t BidiFlag(const std::string& name) {
  for (int i = 0; i < 19; ++i) {
    if (name == kBidiNames[i]) return 1u << i;
  }
  return 0;
}

// Code points whose case mappings the table layout cannot hold: they keep
// category and class and map to themselves.
bool LosesCaseMapping(int32_t code) {
  // The range holds the 52 circled Latin letters, 26 capitals followed by their 26 small forms.
  return code == 0x345 || (code >= 0x24B6 && code <= 0x24E9);
}

}  // namespace

TEST(UnicodeTables, EveryCodePointMatchesUnicodeData50) {
  // Without the data file the test is skipped rather than failed, so a passing run alone doesn't
  // show that the tables were compared.
  if (!HaveFile("5.0.0/UnicodeData.txt")) GTEST_SKIP() << "no Unicode data at " << DataDir();
  auto chars = ReadUnicodeData("5.0.0/UnicodeData.txt");
  int checked = 0;
  for (const auto& [code, r] : chars) {
    if (code > 0x10FFFD) continue;
    uint32_t category;
    int32_t lower, upper, title, ccc;
    GetCharInfo(code, &category, &lower, &upper, &title, &ccc);
    SCOPED_TRACE(testing::Message() << "U+" << std::hex << code);
    ASSERT_EQ(category, CategoryFlag(r.category));
    ASSERT_EQ(ccc, r.combiningClass);
    ASSERT_EQ(GetCombiningClass(code), r.combiningClass);
    // A negative field in the record means that the file gives no mapping, and the character then
    // maps to itself. A missing title mapping falls back to the upper one: with upper 0x41 and no
    // title, 0x41 is wanted for both.
    int32_t wantUpper = r.upper >= 0 ? r.upper : code;
    int32_t wantLower = r.lower >= 0 ? r.lower : code;
    int32_t wantTitle = r.title >= 0 ? r.title : wantUpper;
    // This has to come after the three defaults are worked out, since it overrides them all with
    // the code point itself.
    if (LosesCaseMapping(code)) wantUpper = wantLower = wantTitle = code;
    ASSERT_EQ(upper, wantUpper);
    ASSERT_EQ(lower, wantLower);
    ASSERT_EQ(title, wantTitle);
    // The single-value lookups must agree with what GetCharInfo returned for the same code point.
    ASSERT_EQ(ToUpper(code), wantUpper);
    ASSERT_EQ(ToLower(code), wantLower);
    ASSERT_EQ(ToTitle(code), wantTitle);
    if (code <= 0xFFFF) {
      // Above U+FFE6 the lookup is expected to answer ON whatever class the file gives.
      uint32_t bidi = code > 0xFFE6 ? kBidiON : BidiFlag(r.bidi);
      ASSERT_EQ(GetBidiClass(code), bidi);
    }
    ++checked;
  }
  // Guards against a loop that passes because it saw too little. The file has far fewer lines than
  // this, since large blocks are written as a first and a last line, so the count is reached only
  // when the reader expands them.
  EXPECT_GT(checked, 100000);
  // Unassigned BMP code points are ON.
  for (int32_t code = 0; code <= 0xFFFF; ++code) {
    // The first loop visits only code points with a record, so the gaps need their own pass. They
    // include unassigned places in the Hebrew and Arabic blocks, where Unicode's own default would
    // be R or AL.
    if (!chars.count(code)) {
      ASSERT_EQ(GetBidiClass(code), kBidiON) << std::hex << code;
    }
  }
}

TEST(UnicodeTables, ScriptsMatchScripts51) {
  if (!HaveFile("5.1.0/Scripts.txt")) GTEST_SKIP() << "no Unicode data at " << DataDir();
  // The index of a name is the engine's script number: Latin is 0, Arabic 5, Thai 18, Unknown 31,
  // Common 32 and Canadian_Aboriginal 35. A name added anywhere but at the end renumbers those
  // behind it.
  static const char* const kNames[] = {
      "Latin", "Greek", "Cyrillic", "Armenian", "Hebrew", "Arabic", "Syriac", "Thaana",
      "Devanagari", "Bengali", "Gurmukhi", "Gujarati", "Oriya", "Tamil", "Telugu", "Kannada",
      "Malayalam", "Sinhala", "Thai", "Lao", "Tibetan", "Myanmar", "Georgian", "Hangul",
      "Ethiopic", "Khmer", "Mongolian", "Hiragana", "Katakana", "Bopomofo", "Han", "Unknown",
      "Common", "Inherited", "Cherokee", "Canadian_Aboriginal", "Ogham", "Runic", "Yi",
      "Old_Italic", "Gothic", "Deseret", "Tagalog", "Hanunoo", "Buhid", "Tagbanwa", "Limbu",
      "Tai_Le", "New_Tai_Lue", "Linear_B", "Ugaritic", "Shavian", "Osmanya", "Cypriot",
      "Braille", "Buginese", "Coptic", "Glagolitic", "Tifinagh", "Syloti_Nagri", "Old_Persian",
      "Kharoshthi", "Balinese", "Cuneiform", "Phoenician", "Phags_Pa", "Nko", "Sundanese",
      "Lepcha", "Ol_Chiki", "Vai", "Saurashtra", "Kayah_Li", "Rejang", "Lycian", "Carian",
      "Lydian", "Cham"};
  // Code points that no range of the file covers keep this value and are compared too, so a script
  // given to an unlisted character also fails.
  std::vector<int32_t> want(0x110000, kScriptUnknown);
  for (const auto& f : ReadFields("5.1.0/Scripts.txt")) {
    int32_t first, last;
    ParseRange(f[0], &first, &last);
    int32_t number = -1;
    for (int i = 0; i < int(std::size(kNames)); ++i) {
      if (f[1] == kNames[i]) number = i;
    }
    // A script name missing from kNames stops the test here, before -1 could be stored as an
    // expected script.
    ASSERT_GE(number, 0) << f[1];
    for (int32_t c = first; c <= last; ++c) want[c] = number;
  }
  for (int32_t code = 0; code < 0x110000; ++code) {
    if (code >= 0xE000 && code <= 0xF8FF) continue;  // the handset fonts' own list
    // The last code point whose script the file decides is U+E01EF; from there on Unknown is
    // expected.
    int32_t expected = code >= 0xE01F0 ? kScriptUnknown : want[code];
    ASSERT_EQ(GetScript(code), expected) << std::hex << code;
  }
}

TEST(UnicodeTables, MirrorsMatchBidiMirroring51) {
  if (!HaveFile("5.1.0/BidiMirroring.txt")) GTEST_SKIP() << "no Unicode data at " << DataDir();
  std::vector<int32_t> want(0x10000);
  // Starting from the identity makes the final loop check both directions: listed characters must
  // have their mirror, and unlisted ones must map to themselves.
  for (int32_t c = 0; c < 0x10000; ++c) want[c] = c;
  int pairs = 0;
  for (const auto& f : ReadFields("5.1.0/BidiMirroring.txt")) {
    want[std::stoul(f[0], nullptr, 16)] = int32_t(std::stoul(f[1], nullptr, 16));
    ++pairs;
  }
  // This counts rows, not two-way pairs: the parentheses take two rows, one from U+0028 to U+0029
  // and one back.
  EXPECT_EQ(pairs, 362);
  for (int32_t c = 0; c < 0x10000; ++c) ASSERT_EQ(GetMirrorChar(c), want[c]) << std::hex << c;
}

TEST(UnicodeTables, SpecialCasingRows50) {
  if (!HaveFile("5.0.0/SpecialCasing.txt")) GTEST_SKIP() << "no Unicode data at " << DataDir();
  int rows = 0;
  for (const auto& f : ReadFields("5.0.0/SpecialCasing.txt")) {
    // Counted before conditional rows are left out, so the total of 119 at the end includes them.
    ++rows;
    // Field 4 is the condition list; rows without a condition may have fewer fields, hence the
    // size check first.
    if (f.size() > 4 && !f[4].empty()) continue;  // conditional rows: tested below
    char16_t unit = char16_t(std::stoul(f[0], nullptr, 16));
    // The modes stand in the column order of the file (lower, title, upper), so that mode m is
    // compared with field 1 + m.
    const int modes[3] = {kCaseLower, kCaseTitle, kCaseUpper};
    for (int m = 0; m < 3; ++m) {
      std::vector<int32_t> want = ParseCodes(f[1 + m]);
      // Three units are the longest result, as for U+0390, whose upper case is U+0399 U+0308
      // U+0301.
      char16_t out[3];
      int32_t count = -1;
      // The text is a single unit with no language, so no neighbour can influence the result and
      // the title mode sees the start of a word.
      SpecialCaseAt(&unit, 1, modes[m], 0, 0, out, &count);
      // A unit already in the target case (or uncased) is left alone.
      int32_t kind = GetCaseKind(unit);
      // These are GetCaseKind values: 1 lower, 2 title, 3 upper.
      int32_t target = m == 0 ? 1 : m == 1 ? 2 : 3;
      // The last condition treats a capital below U+01C4 as already in title case. For U+00DF,
      // which has kind 1, the lower mode takes this branch, while title and upper go on to expect
      // "Ss" and "SS".
      if (kind == 0 || kind == target || (target == 2 && unit < 0x1C4 && kind != 1)) {
        ASSERT_EQ(count, 1);
        ASSERT_EQ(out[0], unit);
        continue;
      }
      ASSERT_EQ(count, int32_t(want.size())) << std::hex << int(unit) << " mode " << modes[m];
      for (size_t i = 0; i < want.size(); ++i) ASSERT_EQ(out[i], want[i]);
    }
  }
  EXPECT_EQ(rows, 119);
}

TEST(UnicodeProperties, DocumentedValues) {
  EXPECT_EQ(GetCharCategory(0x41), kCategoryLu);
  EXPECT_EQ(GetCharCategory(0x300), kCategoryMn);
  EXPECT_EQ(GetCombiningClass(0x300), 230);
  // The noncharacter U+FFFE has no record in the data file, so the table test never reaches it;
  // the lookup answers Lo here, while values outside 0 to 0x10FFFF answer Cn.
  EXPECT_EQ(GetCharCategory(0xFFFE), kCategoryLo);
  EXPECT_EQ(GetCharCategory(0x110000), kCategoryCn);
  EXPECT_EQ(GetCharCategory(-1), kCategoryCn);
  // ToLower returns one code point, so U+0130 gives a plain i; the longer form with U+0307 comes
  // from SpecialCaseAt.
  EXPECT_EQ(ToLower(0x130), 0x69);
  EXPECT_EQ(ToLower(0x212A), 0x6B);
  EXPECT_EQ(ToUpper(0x2C65), 0x23A);
  EXPECT_EQ(ToLower(0x2160), 0x2170);
  EXPECT_EQ(ToUpper(0x217F), 0x216F);
  // U+01C4, U+01C5 and U+01C6 are the upper, title and lower forms of one digraph, so each mapping
  // must work from all the other forms and leave its own form alone.
  EXPECT_EQ(ToLower(0x1C5), 0x1C6);
  EXPECT_EQ(ToUpper(0x1C5), 0x1C4);
  EXPECT_EQ(ToTitle(0x1C5), 0x1C5);
  EXPECT_EQ(ToTitle(0x1C4), 0x1C5);
  EXPECT_EQ(ToTitle(0x1C6), 0x1C5);
  EXPECT_EQ(GetMirrorChar(0x28), 0x29);
  EXPECT_EQ(GetMirrorChar(0x2768), 0x2769);
  EXPECT_EQ(GetMirrorChar(0x41), 0x41);
  // The variant with quotes adds pairs that GetMirrorChar is not asked for, and still has to
  // answer the ordinary mirrors, as the parenthesis below shows.
  EXPECT_EQ(GetMirrorCharWithQuotes(0x201D), 0x201C);
  EXPECT_EQ(GetMirrorCharWithQuotes(0xBF), 0x3F);
  EXPECT_EQ(GetMirrorCharWithQuotes(0x28), 0x29);
  EXPECT_EQ(GetBidiClass(0x5D0), kBidiR);
  EXPECT_EQ(GetBidiClass(0x627), kBidiAL);
  EXPECT_EQ(GetBidiClass(0x21), kBidiON);
  EXPECT_EQ(GetBidiClass(0xFFE7), kBidiON);
  EXPECT_EQ(GetScript(0xE01), kScriptThai);
  // Private-use characters have scripts of their own here, which is why the comparison with
  // Scripts.txt leaves that range out.
  EXPECT_EQ(GetScript(0xF000), kScriptTelugu);
  EXPECT_EQ(GetScript(0x1400), kScriptUnknown);
  EXPECT_EQ(GetScript(0x1401), 35);
  EXPECT_EQ(GetScript(0xE01F0), kScriptUnknown);
  EXPECT_EQ(GetScriptFlag(0x41), 1u);
  // A space is Common, script 32, which has no bit of its own in a 32-bit mask; it is reported as
  // bit 31.
  EXPECT_EQ(GetScriptFlag(0x20), 0x80000000u);
  EXPECT_TRUE(IsComplexScriptChar(0x627));
  EXPECT_FALSE(IsComplexScriptChar(0x995));  // Bengali is not in the list
  EXPECT_EQ(GetSpacingForm(0x301), 0xB4);
  EXPECT_EQ(GetSpacingForm(0x652), 0xFE7E);
  EXPECT_EQ(GetSpacingForm(0x41), 0x41);
  EXPECT_EQ(GetCombiningForm(0xFE7E), 0x652);
  EXPECT_EQ(GetCombiningForm(0xAF), 0x304);
  EXPECT_EQ(GetCombiningForm(0x5E), 0x302);
  EXPECT_EQ(GetCombiningForm(0x2D8), 0x2D8);  // in the unsearched span
}

TEST(UnicodeProperties, CaseKindWhiteSpacePrintable) {
  struct Row { int32_t code; int32_t kind; int32_t ignorable; bool space; int32_t printable; };
  // Many rows sit on borders: 0xD7 and 0xF7 are signs among the Latin-1 letters and must have no
  // case, and U+2160 has kind 0 although ToLower maps it. Ignorable is compared as a number from 0
  // to 3, not as yes or no.
  const Row rows[] = {
      {0x41, 3, 0, false, 1},    {0x61, 1, 0, false, 1},    {0xD7, 0, 0, false, 1},
      {0xDF, 1, 0, false, 1},    {0xF7, 0, 0, false, 1},    {0xFF, 1, 0, false, 1},
      {0x20, 0, 0, true, 1},     {0x0B, 0, 0, false, 0},    {0x7F, 0, 0, false, 1},
      {0xAD, 0, 0, false, 0},    {0xA0, 0, 0, true, 1},     {0x391, 3, 3, false, 1},
      {0x3C2, 1, 3, false, 1},   {0x1C5, 2, 0, false, 1},   {0x2160, 0, 0, false, 1},
      {0x3000, 0, 0, true, 1},   {0x27, 0, 1, false, 1},    {0x2019, 0, 1, false, 1},
      {0x374, 0, 2, false, 1},   {0x384, 0, 1, false, 1},   {0x378, 0, 0, false, 1},
      {0x1F00, 1, 3, false, 1},  {0x1FBD, 0, 1, false, 1},  {0x200B, 0, 0, false, 0},
      {0x2028, 0, 0, true, 0},   {0xFEFF, 0, 0, false, 0},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(testing::Message() << "U+" << std::hex << r.code);
    EXPECT_EQ(GetCaseKind(r.code), r.kind);
    EXPECT_EQ(IsCaseIgnorable(r.code), r.ignorable);
    EXPECT_EQ(IsWhiteSpace(r.code), r.space);
    EXPECT_EQ(IsPrintableChar(r.code), r.printable);
  }
}

// In the nonzero results here bit 1 is set throughout, 2 goes with joining the following letter
// and 4 with joining the preceding one: an initial form gives 1 + 2 = 3, a final form 1 + 4 = 5
// and a medial form 7.
TEST(UnicodeProperties, ShapingClassFlags) {
  EXPECT_EQ(GetShapingClassFlags(0x41, 0), 0u);
  EXPECT_EQ(GetShapingClassFlags(0x640, 0), 0u);    // tatweel is Common
  // The second argument is a mask of scripts that lets a Common character take part in joining;
  // without it the same character gives 0.
  EXPECT_EQ(GetShapingClassFlags(0x640, 1u << kScriptArabic), 7u);
  EXPECT_EQ(GetShapingClassFlags(0x627, 0), 1u);    // outside the joining ranges
  EXPECT_EQ(GetShapingClassFlags(0x905, 0), 5u);    // joins the preceding letter only
  EXPECT_EQ(GetShapingClassFlags(0x915, 0), 7u);
  EXPECT_EQ(GetShapingClassFlags(0x93F, 0), 3u);
  EXPECT_EQ(GetShapingClassFlags(0xFE8B, 0), 3u);   // initial form
  EXPECT_EQ(GetShapingClassFlags(0xFE8C, 0), 7u);   // medial form
  EXPECT_EQ(GetShapingClassFlags(0xFE8D, 0), 1u);   // isolated alef
  EXPECT_EQ(GetShapingClassFlags(0xFE8E, 0), 5u);   // final alef
  EXPECT_EQ(GetShapingClassFlags(0xFB51, 0), 5u);
  EXPECT_EQ(GetShapingClassFlags(0xFB54, 0), 3u);
  EXPECT_EQ(GetShapingClassFlags(0xF34C, 0), 7u);   // private use, Bengali forms
  EXPECT_EQ(GetShapingClassFlags(0xF318, 0), 0u);   // private use, Han
}

TEST(UnicodeProperties, SpecialCaseContexts) {
  struct Row {
    std::u16string text;
    int32_t mode;
    int32_t language;
    int32_t index;
    std::u16string want;
  };
  const Row rows[] = {
      {u"\u0130", kCaseLower, 0, 0, u"i\u0307"},
      {u"\u0130", kCaseLower, kLanguageTurkish, 0, u"i"},
      {u"\u0130", kCaseLower, LanguageCode('x', 'x'), 0, u"i\u0307"},
      // Final sigma: before a cased letter it stays medial.
      {u"\u039F\u03A3", kCaseLower, 0, 1, u"\u03C2"},
      {u"\u03A3\u0391", kCaseLower, 0, 0, u"\u03C3"},
      {u"\u03A3'\u0391", kCaseLower, 0, 0, u"\u03C3"},
      {u"\u03A3 ", kCaseLower, 0, 0, u"\u03C2"},
      // Turkish and Azeri dotless i, also at the end of the text.
      {u"I", kCaseLower, kLanguageTurkish, 0, u"\u0131"},
      {u"IA", kCaseLower, kLanguageAzeri, 0, u"\u0131"},
      {u"I\u0307", kCaseLower, kLanguageTurkish, 0, u"i"},
      {u"I\u0307", kCaseLower, kLanguageTurkish, 1, u""},
      {u"I", kCaseLower, 0, 0, u"i"},
      {u"i", kCaseUpper, kLanguageTurkish, 0, u"\u0130"},
      {u"i", kCaseUpper, 0, 0, u"I"},
      // Lithuanian: keep the dot above i when more accents follow.
      {u"I\u0300", kCaseLower, kLanguageLithuanian, 0, u"i\u0307"},
      {u"I", kCaseLower, kLanguageLithuanian, 0, u"i"},
      {u"\u00CC", kCaseLower, kLanguageLithuanian, 0, u"i\u0307\u0300"},
      {u"i\u0307", kCaseUpper, kLanguageLithuanian, 1, u""},
      // Title modes.
      {u"\u00DF", kCaseTitle, 0, 0, u"Ss"},
      {u"a \u00DF", kCaseTitle, 0, 2, u"Ss"},
      {u"a\u00DF", kCaseTitleFirst, 0, 1, u"\u00DF"},
      {u"aB", kCaseTitle, 0, 1, u"b"},
      {u"\u01C6", kCaseTitle, 0, 0, u"\u01C5"},
      {u"\uFB01", kCaseUpper, 0, 0, u"FI"},
      {u"\u00FF", kCaseUpper, 0, 0, u"\u0178"},
      {u"\u00E9", kCaseUpper, 0, 0, u"\u00C9"},
      {u"a", 7, 0, 0, u"a"},
  };
  for (const Row& r : rows) {
    char16_t out[3];
    int32_t count = -1;
    SpecialCaseAt(r.text.data(), int32_t(r.text.size()), r.mode, r.language, r.index, out,
                  &count);
    // A count of 0 makes an empty string, which is what the rows with a dropped dot expect.
    std::u16string got(out, out + count);
    EXPECT_EQ(got, r.want) << "text index " << r.index << " mode " << r.mode;
  }
}

namespace {

// ChangeCase works on the string in place, so the result is read back from the same object. The
// checks are EXPECT because the ASSERT forms cannot be used in a function that returns a value.
std::u16string Changed(const std::u16string& text, int32_t mode, int32_t language) {
  CString s;
  EXPECT_EQ(s.Set(text.data(), int32_t(text.size())), 0);
  EXPECT_EQ(ChangeCase(s, mode, language), 0);
  return std::u16string(s.Data(), s.Data() + s.Length());
}

}  // namespace

// Whole strings add what single positions cannot show: the length may grow, as ten sharp s become
// twenty units, or shrink, as the Lithuanian row goes from three units to two.
TEST(UnicodeProperties, ChangeCaseWholeStrings) {
  EXPECT_EQ(Changed(u"stra\u00DFe \u00F7x", kCaseUpper, 0), u"STRASSE \u00F7X");
  EXPECT_EQ(Changed(u"\u00DF\u00DF\u00DF\u00DF\u00DF\u00DF\u00DF\u00DF\u00DF\u00DF", kCaseUpper, 0),
            u"SSSSSSSSSSSSSSSSSSSS");  // grows past the first buffer
  EXPECT_EQ(Changed(u"\u039F\u0394\u039F\u03A3", kCaseLower, 0), u"\u03BF\u03B4\u03BF\u03C2");
  EXPECT_EQ(Changed(u"KALI", kCaseLower, kLanguageTurkish), u"kal\u0131");
  EXPECT_EQ(Changed(u"KALI", kCaseLower, 0), u"kali");
  EXPECT_EQ(Changed(u"i\u0307x", kCaseUpper, kLanguageLithuanian), u"IX");  // dot removed
  EXPECT_EQ(Changed(u"I\u0307S", kCaseLower, kLanguageTurkish), u"is");
  EXPECT_EQ(Changed(u"hello wORLD", kCaseTitle, 0), u"Hello World");
  // Unlike kCaseTitle, this mode leaves the letters after the first one of a word alone, so
  // "wORLD" becomes "WORLD" and not "World".
  EXPECT_EQ(Changed(u"hello wORLD", kCaseTitleFirst, 0), u"Hello WORLD");
  EXPECT_EQ(Changed(u"\u00E9t\u00E9", kCaseUpper, 0), u"\u00C9T\u00C9");
  // An unknown mode is no error: Changed also checks that 0 is returned, and the text stays the
  // same.
  EXPECT_EQ(Changed(u"abc", 9, 0), u"abc");
}
