// The Text API's Unicode queries against ICU, over every code point that
// Unicode 5.0 assigns (its UnicodeData.txt, read from the shared data
// folder; skipped when absent). Where ICU's newer Unicode answers otherwise
// than 5.0 does, the 5.0 file's value is the one expected.
#include <gtest/gtest.h>
#include <unicode/uchar.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "vornrender/textapi.h"

namespace {

struct TEntry {
  int32_t code;
  std::string category, bidi;
  int32_t combining;
  bool decomposed, compatibility, tableDecomposes;
  int32_t upper, lower, title;
};

std::vector<std::string> Split(const std::string& line) {
  std::vector<std::string> out;
  std::stringstream s(line);
  std::string f;
  while (std::getline(s, f, ';')) out.push_back(f);
  return out;
}

int32_t Hex(const std::string& s) { return s.empty() ? -1 : int32_t(std::stoul(s, nullptr, 16)); }

// Every assigned code point of the 5.0 file (ranges expanded).
std::vector<TEntry> ReadUnicodeData() {
  std::vector<TEntry> out;
  std::ifstream in(std::string(UNICODE_DATA_DIR) + "/5.0.0/UnicodeData.txt");
  std::string line;
  int32_t rangeStart = -1;
  while (std::getline(in, line)) {
    const std::vector<std::string> f = Split(line);
    if (f.size() < 14) continue;
    TEntry e;
    e.code = Hex(f[0]);
    e.category = f[2];
    e.combining = std::stoi(f[3]);
    e.bidi = f[4];
    e.decomposed = !f[5].empty();
    e.compatibility = !f[5].empty() && f[5][0] == '<';
    // The engine's 16-bit decomposition table holds no decomposition of or
    // to a code point beyond the BMP.
    bool wide = e.code >= 0x10000;
    std::stringstream parts(f[5]);
    std::string part;
    while (parts >> part)
      if (part[0] != '<' && Hex(part) >= 0x10000) wide = true;
    e.tableDecomposes = e.decomposed && !wide;
    e.upper = Hex(f[12]);
    e.lower = Hex(f[13]);
    e.title = f.size() > 14 ? Hex(f[14]) : -1;
    if (f[1].find(", First>") != std::string::npos) {
      rangeStart = e.code;
      continue;
    }
    if (f[1].find(", Last>") != std::string::npos && rangeStart >= 0) {
      for (int32_t c = rangeStart; c <= e.code; ++c) {
        TEntry r = e;
        r.code = c;
        out.push_back(r);
      }
      rangeStart = -1;
      continue;
    }
    out.push_back(e);
  }
  return out;
}

const char* const KCategoryOrder[] = {"Lu", "Ll", "Lt", "Lm", "Lo", "Mn", "Mc", "Me", "Nd", "Nl",
                                      "No", "Zs", "Zl", "Zp", "Cc", "Cf", "Cs", "Co", "Cn", "Pc",
                                      "Pd", "Ps", "Pe", "Pi", "Pf", "Po", "Sm", "Sc", "Sk", "So"};
const char* const KIcuCategory[] = {"Cn", "Lu", "Ll", "Lt", "Lm", "Lo", "Mn", "Me", "Mc", "Nd",
                                    "Nl", "No", "Zs", "Zl", "Zp", "Cc", "Cf", "Co", "Cs", "Pd",
                                    "Ps", "Pe", "Pc", "Po", "Sm", "Sc", "Sk", "So", "Pi", "Pf"};
const char* const KBidiOrder[] = {"L",  "LRE", "LRO", "R",  "AL", "RLE", "RLO", "PDF", "EN", "ES",
                                  "ET", "AN",  "CS",  "NSM", "BN", "B",  "S",   "WS",  "ON"};
const char* const KIcuBidi[] = {"L",  "R",   "EN",  "ES",  "ET",  "AN",  "CS", "B",   "S",  "WS",
                                "ON", "LRE", "LRO", "AL",  "RLE", "RLO", "PDF", "NSM", "BN"};

std::string FromMask(uint32_t mask, const char* const* order, int n) {
  for (int i = 0; i < n; ++i)
    if (mask == (1u << i)) return order[i];
  return "?";
}

// ICU's answer, or the 5.0 file's where ICU's newer Unicode has changed it.
template <typename T>
T Expected(T icu, T file) {
  return icu == file ? icu : file;
}

}  // namespace

TEST(TextApiUnicodeOracle, QueriesAgreeWithIcuOverUnicode50) {
  std::ifstream probe(std::string(UNICODE_DATA_DIR) + "/5.0.0/UnicodeData.txt");
  if (!probe.good()) GTEST_SKIP() << "the Unicode 5.0 data files are absent";
  const std::vector<TEntry> data = ReadUnicodeData();
  ASSERT_GT(data.size(), 100000u);
  int32_t checked = 0, versionChanges = 0;
  for (const TEntry& e : data) {
    const int32_t c = e.code;
    const std::string icuCategory = KIcuCategory[u_charType(c)];
    const std::string ours = FromMask(TextAPI::Unicode::category(c), KCategoryOrder, 30);
    if (icuCategory != e.category) ++versionChanges;
    ASSERT_EQ(ours, Expected(icuCategory, e.category)) << std::hex << c;
    const int d = u_charDirection(c);
    const std::string icuBidi = d < 19 ? KIcuBidi[d] : "?";
    // The bidirectional table covers the BMP; beyond it every code point is ON.
    const std::string bidi = c >= 0x10000 ? std::string("ON") : Expected(icuBidi, e.bidi);
    ASSERT_EQ(FromMask(TextAPI::Unicode::direction(c), KBidiOrder, 19), bidi) << std::hex << c;
    ASSERT_EQ(TextAPI::Unicode::combiningClass(c),
              Expected(int32_t(u_getCombiningClass(c)), e.combining))
        << std::hex << c;
    // Case mappings: the engine's tables keep them for letters and the
    // Roman numerals; a mark (U+0345) or symbol (the circled letters) with
    // a case mapping in the data maps to itself.
    const bool cased = e.category[0] == 'L' || e.category == "Nl";
    const int32_t fileUpper = e.upper >= 0 && cased ? e.upper : c;
    const int32_t fileLower = e.lower >= 0 && cased ? e.lower : c;
    const int32_t fileTitle = e.title >= 0 && cased ? e.title : fileUpper;
    auto icu = [&](int32_t v) { return cased ? v : c; };
    ASSERT_EQ(TextAPI::Unicode::toUpper(c), Expected(icu(u_toupper(c)), fileUpper)) << std::hex << c;
    ASSERT_EQ(TextAPI::Unicode::toLower(c), Expected(icu(u_tolower(c)), fileLower)) << std::hex << c;
    ASSERT_EQ(TextAPI::Unicode::toTitle(c), Expected(icu(u_totitle(c)), fileTitle)) << std::hex << c;
    ASSERT_EQ(TextAPI::Unicode::isDigit(c), e.category == "Nd" ? 1 : 0) << std::hex << c;
    ASSERT_EQ(TextAPI::Unicode::isLetter(c), e.category[0] == 'L' ? 1 : 0) << std::hex << c;
    const int icuDecomposition = u_getIntPropertyValue(c, UCHAR_DECOMPOSITION_TYPE);
    const int icuKind = icuDecomposition == U_DT_NONE ? 0 : icuDecomposition == U_DT_CANONICAL ? 1 : 2;
    // Hangul syllables decompose canonically by rule (the file lists no
    // decomposition for them).
    const bool hangul = c >= 0xAC00 && c <= 0xD7A3;
    const int fileKind = hangul ? 1 : !e.decomposed ? 0 : e.compatibility ? 2 : 1;
    const int expected = e.decomposed && !e.tableDecomposes ? 0 : Expected(icuKind, fileKind);
    ASSERT_EQ(TextAPI::Unicode::decompositionType(c), expected) << std::hex << c;
    ++checked;
  }
  // The versions differ for few code points only.
  EXPECT_LT(versionChanges, checked / 100);
}

TEST(TextApiUnicodeOracle, MirrorsAgreeWithIcu) {
  // The mirror pairs are those of Unicode 5.1; ICU's newer data adds pairs
  // but changes none of those.
  int32_t agreed = 0;
  for (int32_t c = 0; c < 0x10000; ++c) {
    const int32_t ours = TextAPI::Unicode::mirror(c);
    if (ours == c) continue;
    EXPECT_EQ(ours, int32_t(u_charMirror(c))) << std::hex << c;
    ++agreed;
  }
  EXPECT_GE(agreed, 362);
}
