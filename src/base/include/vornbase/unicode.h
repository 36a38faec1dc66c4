// Unicode character properties from the built-in tables: general category,
// simple and special case mappings, canonical combining class,
// bidirectional class, mirrored glyphs, spacing forms, scripts and the
// joining marks of the shapers.
// Used by the rendering library's shapers and layout and the platform's
// Unicode queries.
//
// Properties, case mappings and bidirectional classes are those of Unicode
// 5.0; scripts and mirrored glyphs those of Unicode 5.1. Code points are
// passed as 32-bit values; anything above U+10FFFD (or negative) gets the
// defaults: category Cn, the code point itself as every mapping, class 0.
#pragma once

#include <cstdint>

namespace VornBase {

class TString;

// General category flags, 1 << index.
enum : uint32_t {
  kCategoryLu = 1u << 0, kCategoryLl = 1u << 1, kCategoryLt = 1u << 2, kCategoryLm = 1u << 3,
  kCategoryLo = 1u << 4, kCategoryMn = 1u << 5, kCategoryMc = 1u << 6, kCategoryMe = 1u << 7,
  kCategoryNd = 1u << 8, kCategoryNl = 1u << 9, kCategoryNo = 1u << 10, kCategoryZs = 1u << 11,
  kCategoryZl = 1u << 12, kCategoryZp = 1u << 13, kCategoryCc = 1u << 14,
  kCategoryCf = 1u << 15, kCategoryCs = 1u << 16, kCategoryCo = 1u << 17,
  kCategoryCn = 1u << 18, kCategoryPc = 1u << 19, kCategoryPd = 1u << 20,
  kCategoryPs = 1u << 21, kCategoryPe = 1u << 22, kCategoryPi = 1u << 23,
  kCategoryPf = 1u << 24, kCategoryPo = 1u << 25, kCategorySm = 1u << 26,
  kCategorySc = 1u << 27, kCategorySk = 1u << 28, kCategorySo = 1u << 29,
};

// Bidirectional class flags.
enum : uint32_t {
  kBidiL = 1, kBidiLRE = 2, kBidiLRO = 4, kBidiR = 8, kBidiAL = 16, kBidiRLE = 32,
  kBidiRLO = 64, kBidiPDF = 128, kBidiEN = 256, kBidiES = 512, kBidiET = 1024,
  kBidiAN = 2048, kBidiCS = 4096, kBidiNSM = 8192, kBidiBN = 0x4000, kBidiB = 0x8000,
  kBidiS = 0x10000, kBidiWS = 0x20000, kBidiON = 0x40000,
};

// Script numbers (GetScript).
enum : int32_t {
  kScriptLatin = 0, kScriptGreek = 1, kScriptCyrillic = 2, kScriptArmenian = 3,
  kScriptHebrew = 4, kScriptArabic = 5, kScriptSyriac = 6, kScriptThaana = 7,
  kScriptDevanagari = 8, kScriptBengali = 9, kScriptGurmukhi = 10, kScriptGujarati = 11,
  kScriptOriya = 12, kScriptTamil = 13, kScriptTelugu = 14, kScriptKannada = 15,
  kScriptMalayalam = 16, kScriptSinhala = 17, kScriptThai = 18, kScriptLao = 19,
  kScriptTibetan = 20, kScriptMyanmar = 21, kScriptGeorgian = 22, kScriptHangul = 23,
  kScriptEthiopic = 24, kScriptKhmer = 25, kScriptMongolian = 26, kScriptHiragana = 27,
  kScriptKatakana = 28, kScriptBopomofo = 29, kScriptHan = 30, kScriptUnknown = 31,
  kScriptCommon = 32, kScriptInherited = 33,
};

// Case-change modes of SpecialCaseAt and ChangeCase.
enum : int32_t {
  kCaseLower = 1,
  kCaseTitle = 2,       // first letter of each word in title case, the rest lower
  kCaseUpper = 3,
  kCaseTitleFirst = 4,  // first letter of each word in title case, the rest unchanged
};

// Language codes: two lower-case letters, the first in bits 8-15.
constexpr int32_t LanguageCode(char a, char b) {
  return (int32_t(uint8_t(a)) << 8) | int32_t(uint8_t(b));
}
constexpr int32_t kLanguageTurkish = LanguageCode('t', 'r');
constexpr int32_t kLanguageLithuanian = LanguageCode('l', 't');
constexpr int32_t kLanguageAzeri = LanguageCode('a', 'z');

// All five outputs are written (any of them may be null).
void GetCharInfo(int32_t code, uint32_t* category, int32_t* lower, int32_t* upper,
                 int32_t* title, int32_t* combiningClass);

uint32_t GetCharCategory(int32_t code);
int32_t ToUpper(int32_t code);
int32_t ToLower(int32_t code);
int32_t ToTitle(int32_t code);
int32_t GetCombiningClass(int32_t code);
int32_t GetCombiningClassOf(int32_t code);

// 3 upper case, 1 lower case, 2 title case, 0 uncased.
int32_t GetCaseKind(int32_t code);
// 1 case-ignorable, 3 cased, 2 neither (ends a word without being cased),
// 0 other.
int32_t IsCaseIgnorable(int32_t code);
bool IsWhiteSpace(int32_t code);
int32_t IsPrintableChar(int32_t code);

uint32_t GetBidiClass(int32_t code);
uint32_t GetBidiClassOf(int32_t code);

int32_t GetMirrorChar(int32_t code);
int32_t GetMirrorCharWithQuotes(int32_t code);

int32_t GetSpacingForm(int32_t code);
int32_t GetCombiningForm(int32_t code);

int32_t GetScript(int32_t code);
uint32_t GetScriptFlag(int32_t code);
bool IsComplexScriptChar(int32_t code);
// Bit 0: the code point belongs to a joining script (Arabic, Devanagari,
// Bengali, Gurmukhi); bit 1: it joins the following letter; bit 2: it joins
// the preceding letter. scriptFlag 0 computes it from the code point.
uint32_t GetShapingClassFlags(int32_t code, uint32_t scriptFlag);

// Maps the unit at `index` of `units` to one to three units in the given
// mode and language (0: none); writes them to out (room for 3) and their
// number to *count (0 when the unit maps to nothing). Answers *count.
int32_t SpecialCaseAt(const char16_t* units, int32_t length, int32_t mode, int32_t language,
                      int32_t index, char16_t* out, int32_t* count);
int32_t SpecialCaseAt(const TString& string, int32_t mode, int32_t language, int32_t index,
                      char16_t* out, int32_t* count);

// Changes the case of a whole string in place (it may grow or shrink).
// Modes outside 1..4 do nothing. Answers 0 or the string's error.
int32_t ChangeCase(TString& string, int32_t mode, int32_t language);

}  // namespace VornBase
