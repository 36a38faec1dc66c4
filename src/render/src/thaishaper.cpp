// The Thai shaper: clusters of a consonant and its marks, levels, shifts
// and descender-less forms.
#include "vornrender/thaishaper.h"

#include "vornrender/errors.h"

namespace VornRender {

namespace {

// U+0E33 is equivalent to U+0E4D followed by U+0E32, which is how Shape splits it over a
// consonant.
constexpr int32_t KSaraAm = 0xE33;
constexpr int32_t KSaraAa = 0xE32;
constexpr int32_t KNikhahit = 0xE4D;

bool IsBelow(int32_t cls) { return cls >= 2 && cls <= 4; }
bool IsAbove(int32_t cls) { return cls >= 5 && cls <= 11; }
bool IsTallConsonant(int32_t c) { return c == 0xE1B || c == 0xE1D || c == 0xE1F; }

// The marks' shift to the right (1/2048 of the pixel size).
int32_t MarkShift(int32_t mark) {
  // At 64 pixels the largest value, 288, comes to 288 * 64 / 2048 = 9 pixels.
  switch (mark) {
    case 0xE31: return 16 * 18;
    case 0xE49: return 16 * 6;
    case 0xE4A: return 16 * 5;
    case 0xE4B: return 16 * 6;
    case 0xE4C: return 16 * 5;
    default: return 0;
  }
}

// Consonants whose right side leans in: the marks over them move left.
bool NeedsMarkNudge(int32_t base) {
  return base == 0xE09 || base == 0xE13 || base == 0xE19 || base == 0xE29 || base == 0xE2C;
}

}  // namespace

int32_t TThaiShaper::ClassifyChar(int32_t c) {
  // U+0E24 and U+0E26 lie inside the consonant range but do not take marks here, so they are kept
  // out of the consonant class.
  if (c >= 0xE01 && c <= 0xE2E) return c == 0xE24 || c == 0xE26 ? KClassOther : KClassConsonant;
  switch (c) {
    case 0xE38: return 2;
    case 0xE39: return 3;
    case 0xE3A: return 4;
    case 0xE48: case 0xE49: case 0xE4A: case 0xE4B: return 5;
    case 0xE4C: case 0xE4D: return 6;
    case 0xE47: return 7;
    case 0xE4E: return 8;
    case 0xE34: return 9;
    case 0xE31: case 0xE36: return 10;
    case 0xE35: case 0xE37: return 11;
    default: return KClassOther;
  }
}

// Only neighbours are compared: a is the class of the last entry, b that of the next character.
// U+0E01 U+0E34 U+0E48 passes as 1, 9, 5; nothing joins after class 5, so a second tone mark
// starts a new cluster.
bool TThaiShaper::CanCombine(int32_t a, int32_t b) {
  switch (a) {
    case 1: return b >= 2 && b <= 11;
    case 2: return b == 5 || b == 6;
    case 3: return b == 5;
    case 9: return b == 5 || b == 6;
    case 10: return b == 5;
    case 11: return b == 5 || b == 7;
    default: return false;
  }
}

int32_t TThaiShaper::BaseShift(int32_t c) {
  int32_t v;
  switch (c) {
    case 0xE09: case 0xE0A: case 0xE0B: case 0xE13: case 0xE19: case 0xE28: case 0xE2A:
    case 0xE2E:
      v = 8;
      break;
    case 0xE18: v = 6; break;
    case 0xE23: v = 11; break;
    case 0xE29: v = 18; break;
    case 0xE2C: v = 16; break;
    default: v = 0; break;
  }
  // Negative values move to the left, and every mark of the cluster starts from this shift; U+0E29
  // gives -288.
  return -16 * v;
}

int32_t TThaiShaper::SelectDescenderlessForm(const TEntry& base) {
  if (base.level == 2) {
    if (base.code == 0xE10) return 0xF700;
    if (base.code == 0xE0D) return 0xF70F;
  }
  return base.code;
}

int32_t TThaiShaper::Shape(const char16_t** cursor, const TShapingRun& run,
                           TShapedCluster* cluster) {
  const char16_t* p = *cursor;
  // A return of 0 leaves the cursor and the cluster untouched. Otherwise the first character is
  // taken unconditionally, so the cursor moves on.
  if (p >= run.runEnd || *p < 0xE00 || *p > 0xE7F) return 0;

  iCount = 0;
  while (p < run.runEnd) {
    int32_t code = *p;
    int32_t units = 1;
    // SARA AA and NIKHAHIT stand for SARA AM.
    if (code == KSaraAa && p + 1 < run.runEnd && p[1] == KNikhahit) {
      code = KSaraAm;
      units = 2;
    }
    const int32_t cls = ClassifyChar(code);
    if (iCount == 0 || (iCount < KMaxEntries && CanCombine(iEntries[iCount - 1].cls, cls))) {
      iEntries[iCount++] = {uint16_t(code), uint8_t(cls), 0};
    } else if (code == KSaraAm && iCount <= 2 && iEntries[0].cls == KClassConsonant) {
      // NIKHAHIT right after the consonant, SARA AA last.
      for (int32_t i = iCount; i > 1; --i) iEntries[i] = iEntries[i - 1];
      iEntries[1] = {uint16_t(KNikhahit), 6, 0};
      ++iCount;
      iEntries[iCount++] = {uint16_t(KSaraAa), KClassOther, 0};
    } else {
      break;
    }
    p += units;
  }
  *cursor = p;

  cluster->count = 0;
  if (iCount == 1) {
    // A mark without consonant stands on a space.
    if (iEntries[0].cls > KClassConsonant) cluster->Append(0x20);
    cluster->Append(iEntries[0].code);
    return 1;
  }

  TEntry& base = iEntries[0];
  // Over a tall consonant the marks must clear its ascender. The first mark above gets level 2 and
  // one stacked on it level 1; if the first mark is below, the second gets level 2.
  if (IsTallConsonant(base.code)) {
    const bool firstAbove = IsAbove(iEntries[1].cls);
    if (firstAbove) iEntries[1].level = 2;
    if (iCount > 2 && IsAbove(iEntries[2].cls)) iEntries[2].level = firstAbove ? 1 : 2;
  }
  // This has to be set before SelectDescenderlessForm reads it: a mark below takes the place of
  // the consonant's lower part.
  if ((base.code == 0xE0D || base.code == 0xE10) && IsBelow(iEntries[1].cls)) base.level = 2;

  cluster->Append(SelectDescenderlessForm(base));
  const int32_t shift = BaseShift(base.code);
  for (int32_t i = 1; i < iCount; ++i) {
    const TEntry& e = iEntries[i];
    int32_t x = shift, y = 0;
    if (e.code == KSaraAa) {
      cluster->Append(e.code, 0, x, y, 0);
      continue;
    }
    // U+0E31 lies outside both ranges and is not nudged. For U+0E19 with U+0E4B, x is -128 - 212 +
    // 84 + 96 = -160, the last term coming from MarkShift.
    if ((e.code >= 0xE34 && e.code <= 0xE3A) || (e.code >= 0xE47 && e.code <= 0xE4E)) {
      if (NeedsMarkNudge(base.code)) x -= 212;
      if (e.code == 0xE4B) x += 84;
    }
    // A tone mark without a vowel sits lower.
    if (iCount == 2 && e.code >= 0xE48 && e.code <= 0xE4E) y += 128;
    const int32_t kind = IsAbove(e.cls) ? 3 : 9;
    if (e.level == 1 || e.level == 2) {
      x -= 320;
      // Level 2 replaces the 128 added above instead of adding to it.
      if (e.level == 2) y = 496;
    } else {
      x += MarkShift(e.code);
    }
    cluster->Append(e.code, kind, x, y, 0);
  }
  return 1;
}

MShaper* NewThaiShaper(int32_t* err) {
  *err = 0;
  TThaiShaper* shaper = new TThaiShaper;
  if (!shaper) *err = KErrNoMemory;
  return shaper;
}

}  // namespace VornRender
