// Normalisation, folding and Nameprep: NormalizationTest 5.0.0, the
// documented cases, RFC 3491's examples; and the generated tables against a
// fresh run of their generator.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "unicode_data_files.h"
#include "vornbase/normalise.h"
#include "vornbase/unicode.h"

using namespace VornBase;
using namespace unicode_test;

namespace {

using Codes = std::vector<int32_t>;

// Checks normalisation, folding and Nameprep against published conformance data, small tables of
// worked cases, and plain reference algorithms built here from the library's own single-step
// calls. Normalize and Fold wrap the buffer-and-count calls so that tests can compare whole
// vectors. Normalize first asks for the length with no buffer, then writes into a room of exactly
// that length and requires the same count again, so a call whose counting and writing disagree
// fails in whichever test made it. The tests that need Unicode data files or Python skip
// themselves where these are absent.
Codes Normalize(int32_t mode, const Codes& in) {
  int32_t count = 0;
  EXPECT_EQ(NormalizeText(mode, in.data(), int32_t(in.size()), nullptr, 0, &count), 0);
  Codes out(size_t(count) + 1, -1);
  int32_t again = 0;
  EXPECT_EQ(NormalizeText(mode, in.data(), int32_t(in.size()), out.data(), count, &again), 0);
  EXPECT_EQ(again, count);
  out.resize(size_t(count));
  return out;
}

// Returns just the codes written, which may be none; result, if given, receives FoldChar's own
// answer.
Codes Fold(int32_t code, int32_t flags, int32_t* result = nullptr) {
  int32_t out[kMaxFoldLength];
  int32_t count = 0;
  int32_t r = FoldChar(code, flags, out, kMaxFoldLength, &count);
  if (result) *result = r;
  return Codes(out, out + count);
}

// Codes print as unsigned, so -1 shows as FFFFFFFF; the space after each keeps neighbouring codes
// apart, so equal strings mean equal sequences.
std::string Hex(const Codes& codes) {
  std::ostringstream s;
  for (int32_t c : codes) s << std::hex << std::uppercase << c << ' ';
  return s.str();
}

}  // namespace

TEST(Normalisation, NormalizationTest50BmpLines) {
  if (!HaveFile("5.0.0/NormalizationTest.txt")) GTEST_SKIP() << "no Unicode data at " << DataDir();
  int passed = 0, skipped = 0;
  for (const auto& f : ReadFields("5.0.0/NormalizationTest.txt")) {
    // Lines beginning with @ head the parts of the file and hold no test case.
    if (f[0].empty() || f[0][0] == '@') continue;
    // c[0] to c[4] are the columns that the comments below call c1 to c5: source, NFC, NFD, NFKC
    // and NFKD.
    Codes c[5];
    bool supplementary = false;
    for (int i = 0; i < 5; ++i) {
      c[i] = ParseCodes(f[i]);
      for (int32_t code : c[i]) supplementary |= code > 0xFFFF;
    }
    // The tables cover the BMP only: lines with supplementary code points
    // are outside them by design.
    if (supplementary) {
      ++skipped;
      continue;
    }
    SCOPED_TRACE(Hex(c[0]));
    // NFC: c2 == NFC(c1) == NFC(c2) == NFC(c3), c4 == NFC(c4) == NFC(c5).
    for (int i : {0, 1, 2}) ASSERT_EQ(Normalize(kNfc, c[i]), c[1]) << Hex(c[i]);
    for (int i : {3, 4}) ASSERT_EQ(Normalize(kNfc, c[i]), c[3]) << Hex(c[i]);
    // NFD: c3 == NFD(c1..c3), c5 == NFD(c4), NFD(c5).
    for (int i : {0, 1, 2}) ASSERT_EQ(Normalize(kNfd, c[i]), c[2]) << Hex(c[i]);
    for (int i : {3, 4}) ASSERT_EQ(Normalize(kNfd, c[i]), c[4]) << Hex(c[i]);
    // NFKC: c4 == NFKC(c1..c5); NFKD: c5 == NFKD(c1..c5).
    for (int i = 0; i < 5; ++i) ASSERT_EQ(Normalize(kNfkc, c[i]), c[3]) << Hex(c[i]);
    for (int i = 0; i < 5; ++i) ASSERT_EQ(Normalize(kNfkd, c[i]), c[4]) << Hex(c[i]);
    ++passed;
  }
  // Guards against passing with next to nothing tested, as a file read wrongly would give.
  EXPECT_GT(passed, 15000);
  RecordProperty("skipped_supplementary_lines", skipped);
}

TEST(Normalisation, DocumentedCases) {
  EXPECT_EQ(Normalize(kNfd, {0xC5}), (Codes{0x41, 0x30A}));
  EXPECT_EQ(Normalize(kNfc, {0x41, 0x30A}), (Codes{0xC5}));
  EXPECT_EQ(Normalize(kNfc, {0x212B}), (Codes{0xC5}));
  EXPECT_EQ(Normalize(kNfd, {0x212B}), (Codes{0x41, 0x30A}));   // the singleton decomposes on
  EXPECT_EQ(Normalize(kNfd, {0x1F71}), (Codes{0x3B1, 0x301}));  // U+1F71 > U+03AC > alpha acute
  EXPECT_EQ(Normalize(kNfkd, {0xFE49}), (Codes{0x20, 0x305}));  // U+FE49 > U+203E > space mark
  EXPECT_EQ(Normalize(kNfd, {0xAC01}), (Codes{0x1100, 0x1161, 0x11A8}));
  EXPECT_EQ(Normalize(kNfc, {0x1100, 0x1161, 0x11A8}), (Codes{0xAC01}));
  // U+11A7 lies just before the first trailing consonant U+11A8, so it joins nothing and stays;
  // with U+11A8 the syllable is U+AC00 + 1.
  EXPECT_EQ(Normalize(kNfc, {0x1100, 0x1161, 0x11A7}), (Codes{0xAC00, 0x11A7}));
  // A composition exclusion: NFC takes U+0958 apart and must not join the pieces again.
  EXPECT_EQ(Normalize(kNfc, {0x958}), (Codes{0x915, 0x93C}));
  EXPECT_EQ(Normalize(kNfc, {0x2ADC}), (Codes{0x2ADD, 0x338}));
  EXPECT_EQ(Normalize(kNfd, {0x41, 0x328, 0x301}), (Codes{0x41, 0x328, 0x301}));
  // The combining classes are 230 for U+0301 and 202 for U+0328, so the marks change places; in
  // the order above they already rise.
  EXPECT_EQ(Normalize(kNfd, {0x41, 0x301, 0x328}), (Codes{0x41, 0x328, 0x301}));
  EXPECT_EQ(Normalize(kNfkd, {0xFDFA}).size(), 18u);
  EXPECT_EQ(Normalize(kNfc, {}), Codes{});
  EXPECT_EQ(Normalize(kNfc, {0x10400, 0x301}), (Codes{0x10400, 0x301}));

  int32_t two[2] = {0x41, 0x42};
  int32_t out[2] = {-1, -1};
  int32_t count = 0;
  // Room for one of two codes: the call still succeeds and reports the full count, and the second
  // slot keeps its -1.
  EXPECT_EQ(NormalizeText(kNfd, two, 2, out, 1, &count), 0);
  EXPECT_EQ(count, 2);
  EXPECT_EQ(out[0], 0x41);
  EXPECT_EQ(out[1], -1);
}

TEST(Normalisation, DecomposeAndCompose) {
  int32_t out[18];
  int32_t count = 0;
  EXPECT_EQ(DecomposeChar(0x41, out, 18, &count, true), 0);
  EXPECT_EQ(count, 1);
  EXPECT_EQ(out[0], 0x41);
  EXPECT_EQ(DecomposeChar(0x1F71, out, 18, &count, false), 1);  // one level only
  EXPECT_EQ(count, 1);
  EXPECT_EQ(out[0], 0x3AC);
  // U+FB01 has only a compatibility mapping: without the last argument it reports no
  // decomposition, and with it the answer is 2, not the 1 that the canonical mapping of U+1F71
  // gave.
  EXPECT_EQ(DecomposeChar(0xFB01, out, 18, &count, false), 0);
  EXPECT_EQ(DecomposeChar(0xFB01, out, 1, &count, true), 2);
  EXPECT_EQ(count, 2);  // the full length, though only one was written
  EXPECT_EQ(DecomposeChar(0x4E00, out, 18, &count, true), 0);

  int32_t composite = 0, consumed = 0;
  int32_t semicolon = 0x3B;
  // One code is enough for a singleton: U+003B is the whole canonical decomposition of U+037E, so
  // ComposePair leads back to it, though NFC itself leaves U+003B alone.
  EXPECT_EQ(ComposePair(&composite, &semicolon, 1, &consumed), 1);
  EXPECT_EQ(composite, 0x37E);
  EXPECT_EQ(consumed, 1);
  int32_t pair[2] = {0x65, 0x301};
  EXPECT_EQ(ComposePair(&composite, pair, 2, &consumed), 1);
  EXPECT_EQ(composite, 0xE9);
  EXPECT_EQ(consumed, 2);
  EXPECT_EQ(ComposePair(&composite, pair, 0, &consumed), 0);
  EXPECT_EQ(consumed, 0);
}

TEST(Folding, FoldCharFlags) {
  // result is 1 where the output differs from the code and 0 where it comes back unchanged, so a
  // mark dropped to nothing still counts as 1.
  struct Row { int32_t code; int32_t flags; Codes want; int32_t result; };
  const Row rows[] = {
      {0xDF, kFoldCase, {0x73, 0x73}, 1},
      {0xFF21, kFoldFullwidth, {0x41}, 1},
      {0xFFE6, kFoldFullwidth, {0x20A9}, 1},
      {0x141, kFoldStroke | kFoldCase, {0x6C}, 1},
      {0x141, kFoldStroke, {0x4C}, 1},
      {0xE9, kFoldDropMarks | kFoldCanonical, {0x65}, 1},
      {0x300, kFoldDropMarks, {}, 1},
      {0x41, kFoldCase, {0x61}, 1},
      {0x41, 0, {0x41}, 0},
      {0xC9, kFoldCase, {0x65, 0x301}, 1},  // accented letters decompose whatever the flags
      {0x419, kFoldCase, {0x439}, 1},       // Cyrillic keeps its precomposed letters
      {0x419, kFoldCanonical, {0x418, 0x306}, 1},
      {0x149, kFoldCase, {0x2BC, 0x6E}, 1},
      {0x3C2, kFoldCase, {0x3C3}, 1},
      {0x17F, kFoldCase, {0x73}, 1},
      {0x4E00, kFoldCase, {0x4E00}, 0},
      {0xFDFA, kFoldCompatibility, Codes(18, 0), 1},
  };
  for (const Row& r : rows) {
    int32_t result = -1;
    Codes got = Fold(r.code, r.flags, &result);
    SCOPED_TRACE(testing::Message() << std::hex << "U+" << r.code << " flags " << r.flags);
    // The 18 zeros in this row stand only for the length; the codes themselves are not compared.
    if (r.code == 0xFDFA) {
      EXPECT_EQ(got.size(), 18u);
    } else {
      EXPECT_EQ(got, r.want) << Hex(got);
    }
    EXPECT_EQ(result, r.result);
  }
  int32_t out[18], count;
  EXPECT_EQ(CanonicalDecomposeCallback(0xC5, out, 18, &count), 1);
  EXPECT_EQ(count, 2);
}

TEST(NamePrep, Rfc3491AndDocumentedCases) {
  struct Row { Codes in; int32_t options; int32_t error; Codes want; };
  // Right-to-left text must start and end with a right-to-left character and hold no left-to-right
  // letter: U+05D0 with the digit 1 last is refused, while U+05D0, 1, U+05D1 passes.
  const Row rows[] = {
      {{0x41, 0xAD}, 0, 0, {0x61}},
      {{0x5D0, 0x41}, 0, kErrNamePrepMixedDirection, {}},
      {{0x5D0, 0x31}, 0, kErrNamePrepBadRightToLeft, {}},
      {{0x5D0, 0x31, 0x5D1}, 0, 0, {0x5D0, 0x31, 0x5D1}},
      {{0x31, 0x5D0}, 0, kErrNamePrepBadRightToLeft, {}},
      {{0xE000}, 0, kErrNamePrepProhibited, {}},
      // RFC 3491 style cases: case folding, mapping to nothing, NFKC.
      {{0x43, 0x41, 0x46, 0x45}, 0, 0, {0x63, 0x61, 0x66, 0x65}},
      {{0xDF}, 0, 0, {0x73, 0x73}},
      {{0x130}, 0, 0, {0x69, 0x307}},
      {{0x3C2}, 0, 0, {0x3C3}},
      {{0x2163}, 0, 0, {0x69, 0x76}},
      {{0x66, 0x6F, 0x6F, 0x200B, 0x62, 0x61, 0x72}, 0, 0, {0x66, 0x6F, 0x6F, 0x62, 0x61, 0x72}},
      {{0xFB01}, 0, 0, {0x66, 0x69}},
      {{0x3382}, 0, 0, {0x3BC, 0x61}},  // SQUARE MU A: NFKC then case fold
      {{0x20}, 0, 0, {0x20}},           // ASCII space (C.1.1) is not prohibited
      {{0x1680}, 0, kErrNamePrepProhibited, {}},
      {{0x2028}, 0, kErrNamePrepProhibited, {}},
      {{0xF0000}, 0, kErrNamePrepProhibited, {}},
      {{0x221}, 0, 0, {0x221}},
      {{0x221}, kNamePrepRefuseUnassigned, kErrNamePrepUnassigned, {}},
      {{0x627, 0x31, 0x628}, 0, 0, {0x627, 0x31, 0x628}},
  };
  for (const Row& r : rows) {
    int32_t out[32];
    int32_t count = -1;
    int32_t error = NamePrep(r.options, r.in.data(), int32_t(r.in.size()), out, 32, &count);
    SCOPED_TRACE(Hex(r.in));
    EXPECT_EQ(error, r.error);
    // After an error the output is not examined, so the rows that fail leave want empty.
    if (r.error == 0) {
      EXPECT_EQ(Codes(out, out + count), r.want);
    }
  }
}

TEST(UnicodeTables, GeneratedTablesMatchGenerator) {
  if (!HaveFile("5.0.0/UnicodeData.txt")) GTEST_SKIP() << "no Unicode data at " << DataDir();
  std::string source = VORNBASE_SOURCE_DIR;
  std::string generator = source + "/../../tools/unicode/gen_unicode_tables.py";
  std::string committed = source + "/src/generated/unicode_tables.inc";
  // Without Python the committed table can't be regenerated for comparison, so the test skips
  // rather than fails.
  if (std::system("python3 --version > /dev/null 2>&1") != 0) GTEST_SKIP() << "no python3";
  std::string fresh = testing::TempDir() + "unicode_tables_fresh.inc";
  std::string command = "python3 '" + generator + "' '" + DataDir() + "' '" + fresh + "'";
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
  std::ifstream a(committed), b(fresh);
  std::stringstream sa, sb;
  sa << a.rdbuf();
  sb << b.rdbuf();
  // Two files that could not be read would compare equal, so the committed one must have content
  // first.
  EXPECT_FALSE(sa.str().empty());
  EXPECT_TRUE(sa.str() == sb.str()) << "regenerate " << committed << " with " << generator;
  std::remove(fresh.c_str());
}

// The plain algorithm: every code point fully decomposed, non-starter runs
// sorted by class, then composed run by run over the whole text. The
// normalisation forms split the text into pieces and copy stable runs
// through; both must give the same code points, also when the output is cut
// short.
namespace {

Codes PlainNormalize(int32_t mode, const Codes& in) {
  const bool compatibility = mode == kNfkd || mode == kNfkc;
  Codes work;
  for (int32_t c : in) {
    int32_t part[kMaxFoldLength];
    int32_t count = 0;
    FoldChar(c, compatibility ? kFoldCompatibility : kFoldCanonical, part, kMaxFoldLength, &count);
    work.insert(work.end(), part, part + count);
  }
  // Insertion sort that keeps equal classes in their order and never moves a mark past a starter
  // (class 0): 41 301 328 has classes 0, 230, 202, so 328 moves back one place and stops at the
  // 41.
  for (size_t i = 1; i < work.size(); ++i) {
    int32_t cls = GetCombiningClass(work[i]);
    if (cls == 0) continue;
    for (size_t k = i; k > 0; --k) {
      int32_t before = GetCombiningClass(work[k - 1]);
      if (before == 0 || before <= cls) break;
      std::swap(work[k], work[k - 1]);
    }
  }
  if (mode == kNfd || mode == kNfkd) return work;
  Codes out;
  for (size_t pos = 0; pos < work.size();) {
    int32_t buffer[64];
    int32_t consumed = 0, written = 0;
    ComposeSequence(work.data() + pos, int32_t(work.size() - pos), &consumed, buffer, 64, &written);
    EXPECT_LE(written, 64);
    out.insert(out.end(), buffer, buffer + (written < 64 ? written : 64));
    // Going on by at least one keeps the loop finite should a call consume nothing.
    pos += consumed > 0 ? size_t(consumed) : 1;
  }
  return out;
}

}  // namespace

TEST(Normalisation, PiecesAgreeWithPlainAlgorithm) {
  // Starters that stay, precomposed letters, marks of several classes,
  // Hangul syllables and jamo, singletons, exclusions, compatibility forms,
  // code points outside the BMP and out of range.
  const int32_t pool[] = {
      'a',    'e',    'A',    'o',    ' ',    '.',    0x00E9, 0x00C5, 0x212B, 0x2126, 0x0301,
      0x0300, 0x0308, 0x0327, 0x0323, 0x031B, 0x0345, 0x05B0, 0x0591, 0x0F73, 0x0F71, 0x0F72,
      0x0344, 0x1E0B, 0x1E63, 0x1EA0, 0x03AC, 0x03B1, 0x0313, 0x1F00, 0x0958, 0x0915, 0x093C,
      0x0BCA, 0x0BC6, 0x0BBE, 0xAC00, 0xAC01, 0xD7A3, 0x1100, 0x1161, 0x11A8, 0x11A7, 0x1175,
      0x3099, 0x304B, 0x304C, 0xFB2C, 0x2ADC, 0x0338, 0x003D, 0xFB01, 0x00BD, 0x1E9B, 0xFF21,
      0x2460, 0x4E00, 0xF900, 0x0041, 0x1D15E, 0x10000, 0x0627, 0x0653, 0x0654, 0x0655, 0x0306,
      0x00A8, 0x01D7, 0x0DDA, 0x0DCA, 0x1B05, 0x1B35, 0x0CCB, 0x110000, -1};
  // A fixed seed gives the same 3000 inputs in each run, so a failure can be repeated.
  uint32_t seed = 7;
  auto next = [&]() {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 16) & 0x7FFF;
  };
  for (int round = 0; round < 3000; ++round) {
    Codes in;
    int n = int(next() % 12);
    for (int i = 0; i < n; ++i) in.push_back(pool[next() % (sizeof(pool) / sizeof(pool[0]))]);
    for (int32_t mode : {kNfd, kNfc, kNfkd, kNfkc}) {
      Codes expected = PlainNormalize(mode, in);
      ASSERT_EQ(Hex(Normalize(mode, in)), Hex(expected)) << "mode " << mode << " in " << Hex(in);
      // A short output holds the first code points; the count is the full length.
      int32_t room = int32_t(next() % (expected.size() + 1));
      // room runs from 0 to the full length. The extra slot holds -7, which is not in the pool (-1
      // is), so a code written just past the room shows.
      Codes cut(size_t(room) + 1, -7);
      int32_t count = 0;
      ASSERT_EQ(NormalizeText(mode, in.data(), int32_t(in.size()), cut.data(), room, &count), 0);
      ASSERT_EQ(count, int32_t(expected.size()));
      ASSERT_EQ(cut[size_t(room)], -7);
      cut.resize(size_t(room));
      ASSERT_EQ(Hex(cut), Hex(Codes(expected.begin(), expected.begin() + room)));
    }
  }
}

// FoldChar's canonical and compatibility decompositions come from
// precomputed tables; they must equal one-level decompositions applied until
// nothing decomposes.
TEST(Folding, DecompositionsAgreeWithRepeatedOneLevel) {
  for (bool compatibility : {false, true}) {
    // Codes from 0x3000 to 0xABFF are sampled one in five; outside that range the step is one.
    for (int32_t code = 0; code < 0x10000; code += (code < 0x3000 || code >= 0xAC00) ? 1 : 5) {
      Codes expected{code};
      for (size_t i = 0; i < expected.size();) {
        int32_t part[kMaxFoldLength];
        int32_t count = 0;
        // i stays put after a replacement, so its first code is tried again: 1F71 becomes 3AC,
        // then 3B1 301, and only then does i move on. A step that would exceed kMaxFoldLength
        // codes is not taken.
        if (DecomposeChar(expected[i], part, kMaxFoldLength, &count, compatibility) ==
                kNoDecomposition ||
            expected.size() - 1 + size_t(count) > size_t(kMaxFoldLength)) {
          ++i;
          continue;
        }
        expected.erase(expected.begin() + long(i));
        expected.insert(expected.begin() + long(i), part, part + count);
      }
      int32_t result = -1;
      Codes got = Fold(code, compatibility ? kFoldCompatibility : kFoldCanonical, &result);
      ASSERT_EQ(Hex(got), Hex(expected)) << std::hex << code;
      // The reference changed the code if it has another length or another value; FoldChar's
      // result must say the same.
      ASSERT_EQ(result, (expected.size() != 1 || expected[0] != code) ? 1 : 0) << std::hex << code;
    }
  }
}
