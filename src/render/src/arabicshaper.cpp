// The Arabic shaper: contextual forms, lam-alef ligatures, harakat and
// lone marks.
#include "vornrender/arabicshaper.h"

#include "vornbase/unicode.h"
#include "vornrender/errors.h"

namespace VornRender {

namespace {

#include "generated/arabic_forms.inc"
static_assert(sizeof kArabicForms / sizeof kArabicForms[0] == TArabicShaper::KFormCount,
              "one entry per letter and ligature");

constexpr int32_t KNone = -1;
constexpr int32_t KTatweel = 0x640;
constexpr int32_t KLam = 0x644;
constexpr int32_t KLigatures = 42;  // the entry of the first ligature

bool IsHaraka(int32_t u) { return u >= 0x64B && u <= 0x655; }
bool IsLoneMark(int32_t u) { return (u >= 0x64B && u <= 0x670) || (u >= 0xFE70 && u <= 0xFE7F); }

// Below the letter: kasratan, kasra and hamza below; the others above.
int32_t MarkKind(int32_t m) { return m == 0x64D || m == 0x650 || m == 0x655 ? 8 : 2; }

int32_t LigatureIndex(int32_t alef) {
  switch (alef) {
    case 0x622: return 0;
    case 0x623: return 1;
    case 0x625: return 2;
    case 0x627: return 3;
    default: return KNone;
  }
}

}  // namespace

const uint16_t* TArabicShaper::FormsOf(int32_t c) {
  if (c >= 0x621 && c <= 0x64A) return kArabicForms[c - 0x621];
  if (c >= 0x671 && c <= 0x6D3) return kArabicForms[c - 0x643];
  return nullptr;
}

const uint16_t* TArabicShaper::LigatureForms(int32_t alef) {
  const int32_t i = LigatureIndex(alef);
  return i == KNone ? nullptr : kArabicForms[KLigatures + i];
}

bool TArabicShaper::JoinsForward(int32_t u) {
  if (u == KTatweel) return true;
  const uint16_t* f = FormsOf(u);
  return f && !(f[0] == u && f[1] == u);
}

bool TArabicShaper::AcceptsJoin(int32_t u) {
  if (u == KTatweel) return true;
  const uint16_t* f = FormsOf(u);
  return f && !(f[2] == u && f[1] == u);
}

int32_t TArabicShaper::Shape(const char16_t** cursor, const TShapingRun& run,
                             TShapedCluster* cluster) {
  iPending.count = 0;
  const char16_t* p = *cursor;
  const int32_t c = *p;

  if (IsLoneMark(c)) {
    // A mark without its letter: shown spacing, with the mark over a space
    // as the other form.
    const int32_t shown = c < 0x671 ? VornBase::GetSpacingForm(c) : c;
    const int32_t mark = c < 0x671 ? c : VornBase::GetCombiningForm(c);
    cluster->count = 0;
    cluster->Append(shown);
    iPending.Append(0x20);
    iPending.Append(mark, MarkKind(mark));
    *cursor = p + 1;
    return 1;
  }
  if (c < 0x621 || c > 0x6D3) return 0;

  // The unit before the letter, harakat skipped.
  int32_t previous = KNone;
  if (p > run.textStart) {
    const char16_t* q = p;
    do {
      --q;
    } while (q > run.textStart && IsHaraka(*q));
    previous = *q;
  }

  cluster->count = 0;
  cluster->Append(c);
  ++p;
  // The harakat that follow (those past a full cluster are consumed).
  auto gather = [&]() {
    while (p < run.runEnd && IsHaraka(*p)) {
      cluster->Append(*p, MarkKind(*p));
      ++p;
    }
  };
  gather();
  int32_t next = p < run.textEnd ? *p : KNone;

  // In display order the logical successor is the unit before.
  const bool visual = run.visualOrder != 0;
  const uint16_t* forms = FormsOf(c);
  int32_t isolated = c;
  if (next != KNone && p < run.runEnd) {
    const int32_t lam = visual ? next : c;
    const int32_t alef = visual ? c : next;
    const uint16_t* ligature = lam == KLam ? LigatureForms(alef) : nullptr;
    if (ligature) {
      forms = ligature;
      isolated = ligature[0];
      ++p;
      gather();
      next = p < run.textEnd ? *p : KNone;
    }
  }

  const int32_t before = visual ? next : previous;
  const int32_t after = visual ? previous : next;
  const bool joinedFrom = before != KNone && JoinsForward(before);
  const bool joinsOn = after != KNone && AcceptsJoin(after);
  int32_t code;
  if (joinedFrom && joinsOn)
    code = forms[1] == isolated ? forms[2] : forms[1];
  else if (joinedFrom)
    code = forms[2];
  else if (joinsOn)
    code = forms[0];
  else
    code = isolated;
  // The isolated noon as its presentation form.
  if (code == 0x646) code = 0xFEE5;
  cluster->codes[0] = code;
  *cursor = p;
  return 1;
}

void TArabicShaper::FlushPending(TShapedCluster* pending) {
  if (iPending.count) *pending = iPending;
}

MShaper* NewArabicShaper(int32_t* err) {
  *err = 0;
  TArabicShaper* shaper = new TArabicShaper;
  if (!shaper) *err = KErrNoMemory;
  return shaper;
}

}  // namespace VornRender
