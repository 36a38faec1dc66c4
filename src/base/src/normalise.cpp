// Decomposition, composition, normalisation forms, character folding and
// Nameprep over the built-in Unicode 5.0 and RFC 3454 tables.
#include <cstring>

#include "normalise_internal.h"
#include "unicode_tables.h"
#include "vornbase/alloc.h"
#include "vornbase/normalise.h"
#include "vornbase/unicode.h"

namespace VornBase {
namespace {

using namespace UnicodeData;

// Syllables are laid out by arithmetic, not by table: 11172 = 19 * 21 * 28, and a syllable is the
// base plus (L * 21 + V) * 28 + T. The splitting and joining code below relies on this.
constexpr int32_t kHangulBase = 0xAC00;
constexpr int32_t kHangulCount = 11172;
// kJamoT lies one before the first trailing consonant, because T = 0 stands for a syllable without
// one. That is why 28 values cover 27 consonants.
constexpr int32_t kJamoL = 0x1100, kJamoV = 0x1161, kJamoT = 0x11A7;
constexpr int32_t kJamoLCount = 19, kJamoVCount = 21, kJamoTCount = 28;

// Stroked letters and their base letters.
const uint16_t kStrokeFold[12][2] = {
    {0x00D0, 'D'}, {0x00D8, 'O'}, {0x00F0, 'd'}, {0x00F8, 'o'}, {0x0110, 'D'}, {0x0111, 'd'},
    {0x0126, 'H'}, {0x0127, 'h'}, {0x013F, 'L'}, {0x0140, 'l'}, {0x0141, 'L'}, {0x0142, 'l'},
};

// A growable array of code points: inline room first, then the engine
// heap. Sizes are checked so that nothing wraps on a 32-bit target.
class CodeBuffer {
 public:
  // iData points at iInline until the buffer first grows. Comparing the two tells whether there is
  // a heap block to free.
  CodeBuffer() : iData(iInline), iLength(0), iCapacity(kInline) {}
  ~CodeBuffer() {
    if (iData != iInline) VornBase::Free(iData);
  }
  // A copied iData would point into the other object's inline room or share its heap block, which
  // both destructors would then free.
  CodeBuffer(const CodeBuffer&) = delete;
  CodeBuffer& operator=(const CodeBuffer&) = delete;

  bool Reserve(int32_t capacity) {
    if (capacity <= iCapacity) return true;
    // Doubles when that is enough and otherwise takes the request itself: from 64, a request for
    // 65 gives 128 and a request for 200 gives 200. Large buffers skip the doubling so that the
    // product cannot overflow.
    int32_t grown = iCapacity > 0x3FFFFFF ? capacity : iCapacity * 2;
    if (grown < capacity) grown = capacity;
    if (grown <= 0 || uint32_t(grown) > 0x7FFFFFFFu / sizeof(int32_t)) return false;
    int32_t* data = static_cast<int32_t*>(VornBase::Alloc(uint32_t(grown) * sizeof(int32_t)));
    // The old block has not been touched yet, so after a failure the buffer keeps its contents and
    // stays usable.
    if (data == nullptr) return false;
    if (iLength) std::memcpy(data, iData, size_t(iLength) * sizeof(int32_t));
    if (iData != iInline) VornBase::Free(iData);
    iData = data;
    iCapacity = grown;
    return true;
  }
  bool Append(const int32_t* codes, int32_t n) {
    // The subtraction comes first because iLength + n could overflow before Reserve had a chance
    // to refuse it.
    if (n > 0x7FFFFFFF - iLength || !Reserve(iLength + n)) return false;
    std::memcpy(iData + iLength, codes, size_t(n) * sizeof(int32_t));
    iLength += n;
    return true;
  }

  int32_t* Data() { return iData; }
  int32_t Length() const { return iLength; }
  // Sets the length without reserving room or filling it. The caller must have reserved enough and
  // written the elements through Data().
  void SetLength(int32_t length) { iLength = length; }

 private:
  static constexpr int32_t kInline = 64;
  int32_t iInline[kInline];
  int32_t* iData;
  int32_t iLength;
  int32_t iCapacity;
};

const DecompositionEntry* FindDecomposition(int32_t code) {
  int lo = 0, hi = CountOf(kDecomposition);
  // Finds the first entry not below code, so kDecomposition must be sorted by ascending code.
  while (lo < hi) {
    int mid = (lo + hi) / 2;
    if (kDecomposition[mid].code < code) {
      lo = mid + 1;
    } else {
      hi = mid;
    }
  }
  return (lo < CountOf(kDecomposition) && kDecomposition[lo].code == code) ? &kDecomposition[lo]
                                                                            : nullptr;
}

// The composite whose canonical decomposition is (first, second), second
// 0 for a singleton; -1 when none.
int32_t FindComposite(int32_t first, int32_t second) {
  // Both halves must fit 16 bits. For e with an acute accent, 0x65 and 0x301 make the key
  // 0x00650301. kCompositionIndex has to list its entries in ascending order of this key, which is
  // not the order of kDecomposition itself.
  uint32_t key = (uint32_t(first) << 16) | uint32_t(second);
  int lo = 0, hi = CountOf(kCompositionIndex);
  while (lo < hi) {
    int mid = (lo + hi) / 2;
    const DecompositionEntry& e = kDecomposition[kCompositionIndex[mid]];
    uint32_t k = (uint32_t(e.first) << 16) | e.second;
    if (k < key) {
      lo = mid + 1;
    } else {
      hi = mid;
    }
  }
  if (lo < CountOf(kCompositionIndex)) {
    const DecompositionEntry& e = kDecomposition[kCompositionIndex[lo]];
    if (((uint32_t(e.first) << 16) | e.second) == key) return e.code;
  }
  return -1;
}

bool IsCompositionExclusion(int32_t code) {
  // Answers the common low range without a search. An exclusion at or below this bound would
  // therefore not be found.
  if (code <= 0x957) return false;
  int lo = 0, hi = CountOf(kCompositionExclusions);
  while (lo < hi) {
    int mid = (lo + hi) / 2;
    if (kCompositionExclusions[mid] < code) {
      lo = mid + 1;
    } else {
      hi = mid;
    }
  }
  return lo < CountOf(kCompositionExclusions) && kCompositionExclusions[lo] == code;
}

// Copies what fits and reports nothing; callers give the full count separately. A null out thus
// lets them measure a result without storing it.
void WriteOut(const int32_t* codes, int32_t n, int32_t* out, int32_t capacity) {
  if (out == nullptr) return;
  for (int32_t i = 0; i < n && i < capacity; ++i) out[i] = codes[i];
}

int32_t Ccc(int32_t code);

// Per BMP code point: the combining class and the facts the normalisation
// forms need to split a text into independent pieces. Built on first use.
enum : uint8_t {
  kHasCanonical = 1,      // has a canonical decomposition
  kHasAny = 2,            // has a decomposition of either kind
  kCombinesBack = 4,      // can compose with the character before it
  kNfdBoundary = 8,       // its full canonical decomposition starts with a starter
  kNfkdBoundary = 16,     // the same for the compatibility decomposition
  kNfcBoundary = 32,      // ... and that starter composes with nothing before it
  kNfkcBoundary = 64,
  kComposesBack = 128,    // has a canonical decomposition that NFC composes again
};

// Set while the property table is being built (it folds with the plain
// algorithm then).
bool gBuildingProperties = false;

// The constructor works in passes that depend on each other. Combining classes come first, then
// the marks for characters that compose backwards, and only then the boundary flags, which look up
// those marks for other code points. The quick bits are derived last from the finished flags. At
// about 350 KB the object is too big for many stacks.
struct NormalisationProperties {
  uint8_t ccc[0x10000];
  uint8_t flags[0x10000];
  // Full canonical decompositions of the BMP (Hangul syllables excepted):
  // canonicalAt[c] is the pool index of a length followed by the code
  // points, 0 for none.
  uint16_t canonicalAt[0x10000];
  // Bits 0-3: the code point is its own NFD, NFC, NFKD, NFKC (a starter
  // that stays); bits 4-7: a boundary comes before it in that form.
  uint8_t quick[0x10000];
  int32_t pool[8192];
  // Every pooled decomposition is in canonical order already.
  bool poolOrdered = true;
  NormalisationProperties() {
    // While this is set, FoldChar takes its general path. Otherwise it would ask Properties() for
    // the table and re-enter the static initialisation in BuildProperties that is still running.
    gBuildingProperties = true;
    // Index 0 stays unused because 0 in canonicalAt means no pooled decomposition.
    int32_t poolUsed = 1;
    std::memset(canonicalAt, 0, sizeof(canonicalAt));
    for (int32_t c = 0; c < 0x10000; ++c) {
      int32_t cls = GetCombiningClass(c);
      ccc[c] = uint8_t(cls);
      flags[c] = 0;
    }
    // Jamo compose by arithmetic and not through the composition table, so their backward marks
    // are set by hand. The second loop starts one later because U+11A7 is no consonant.
    for (int32_t c = kJamoV; c < kJamoV + kJamoVCount; ++c) flags[c] |= kCombinesBack;
    for (int32_t c = kJamoT + 1; c < kJamoT + kJamoTCount; ++c) flags[c] |= kCombinesBack;
    for (int i = 0; i < CountOf(kCompositionIndex); ++i) {
      uint16_t second = kDecomposition[kCompositionIndex[i]].second;
      // A zero second marks a singleton, which has no following character to flag.
      if (second != 0) flags[second] |= kCombinesBack;
    }
    for (int32_t c = kHangulBase; c < kHangulBase + kHangulCount; ++c) flags[c] |= kComposesBack;
    for (int i = 0; i < CountOf(kCompositionIndex); ++i) {
      const DecompositionEntry& e = kDecomposition[kCompositionIndex[i]];
      // Singletons, composites that involve a non-starter and listed exclusions are left out,
      // since composition does not bring them back. U+212B, for example, decomposes to U+00C5
      // alone and stays that way in NFC.
      if (e.second != 0 && ccc[e.first] == 0 && ccc[e.code] == 0 &&
          !IsCompositionExclusion(e.code)) {
        flags[e.code] |= kComposesBack;
      }
    }
    for (int32_t c = 0; c < 0x10000; ++c) {
      int32_t out[kMaxFoldLength];
      int32_t count = 0;
      // Used here for the kind of decomposition; FoldChar below supplies the full expansion.
      int32_t kind = DecomposeChar(c, out, kMaxFoldLength, &count, true);
      if (kind == kCanonicalDecomposition) flags[c] |= kHasCanonical | kHasAny;
      if (kind == kCompatibilityDecomposition) flags[c] |= kHasAny;
      // Pass 0 uses the canonical expansion and sets the NFD and NFC boundaries; pass 1 uses the
      // compatibility expansion for NFKD and NFKC. Without a decomposition of that kind the code
      // point is judged by itself.
      for (int pass = 0; pass < 2; ++pass) {
        int32_t first = c;
        if (flags[c] & (pass == 0 ? kHasCanonical : kHasAny)) {
          FoldChar(c, pass == 0 ? kFoldCanonical : kFoldCompatibility, out, kMaxFoldLength, &count);
          first = count > 0 ? out[0] : c;
          bool hangul = c >= kHangulBase && c < kHangulBase + kHangulCount;
          // An expansion is pooled if its length word and code points still fit. One that is left
          // out keeps canonicalAt at 0, and the readers then fall back to FoldChar.
          if (pass == 0 && !hangul && poolUsed + 1 + count <= int32_t(sizeof(pool) / 4) &&
              poolUsed + 1 + count <= 0xFFFF) {
            canonicalAt[c] = uint16_t(poolUsed);
            pool[poolUsed++] = count;
            for (int32_t k = 0; k < count; ++k) pool[poolUsed++] = out[k];
            for (int32_t k = 1; k < count; ++k) {
              int32_t cls = GetCombiningClass(out[k]);
              // A mark behind one of a higher class is out of canonical order. One such case makes
              // NormalizeText sort pooled expansions before writing them.
              if (cls != 0 && GetCombiningClass(out[k - 1]) > cls) poolOrdered = false;
            }
          }
        }
        bool starter = first > 0xFFFF ? GetCombiningClass(first) == 0 : ccc[first] == 0;
        bool back = first <= 0xFFFF && (flags[first] & kCombinesBack) != 0;
        if (starter) flags[c] |= pass == 0 ? kNfdBoundary : kNfkdBoundary;
        if (starter && !back) flags[c] |= pass == 0 ? kNfcBoundary : kNfkcBoundary;
      }
    }
    for (int32_t c = 0; c < 0x10000; ++c) {
      // For U+00E9, which decomposes but composes again, q becomes 2 + 16 + 32 + 64 + 128 = 242:
      // unchanged in NFC alone, with a boundary before it in the four forms. NormalizeText picks
      // bits with 1 << mode and 16 << mode, so the modes must be numbered in this order.
      uint8_t f = flags[c], q = 0;
      if (ccc[c] == 0) {
        if (!(f & kHasCanonical)) q |= 1;
        if (!(f & kHasCanonical) || (f & kComposesBack)) q |= 2;
        // Stricter than needed for NFKC: a composed letter such as U+00E9 misses the bit and takes
        // the longer path, which yields the same letter.
        if (!(f & kHasAny)) q |= 4 | 8;
      }
      if (f & kNfdBoundary) q |= 16;
      if (f & kNfcBoundary) q |= 32;
      if (f & kNfkdBoundary) q |= 64;
      if (f & kNfkcBoundary) q |= 128;
      quick[c] = q;
    }
    gBuildingProperties = false;
  }
};

// The table once built; read without a call on every later use.
const NormalisationProperties* gProperties = nullptr;

const NormalisationProperties& BuildProperties() {
  // A function-local static is initialised once, even if several threads arrive together. The
  // object is not deleted, so the pointers published below stay valid.
  static const NormalisationProperties* properties = new NormalisationProperties();
  __atomic_store_n(&NormaliseInternal::gBmpNormalisationFlags, &properties->flags[0],
                   __ATOMIC_RELEASE);
  __atomic_store_n(&NormaliseInternal::gBmpCombiningClasses, &properties->ccc[0], __ATOMIC_RELEASE);
  // Stored last, so a thread that sees gProperties set through the acquire load in Properties()
  // also sees the filled tables and the two pointers above.
  __atomic_store_n(&gProperties, properties, __ATOMIC_RELEASE);
  return *properties;
}

inline const NormalisationProperties& Properties() {
  const NormalisationProperties* p = __atomic_load_n(&gProperties, __ATOMIC_ACQUIRE);
  return p != nullptr ? *p : BuildProperties();
}

int32_t Ccc(int32_t code) {
  return (code >= 0 && code < 0x10000) ? Properties().ccc[code] : GetCombiningClass(code);
}

template <int N>
bool InCodeRanges(const CodeRange (&ranges)[N], uint32_t code) {
  // Finds the first range whose last is not below code, then checks its first. With 10-20 and
  // 30-40, code 25 lands on 30-40 and fails. The ranges must be sorted and must not overlap.
  int lo = 0, hi = N;
  while (lo < hi) {
    int mid = (lo + hi) / 2;
    if (ranges[mid].last < code) {
      lo = mid + 1;
    } else {
      hi = mid;
    }
  }
  return lo < N && ranges[lo].first <= code;
}

}  // namespace

namespace NormaliseInternal {

const uint8_t* gBmpCombiningClasses = nullptr;
const uint8_t* gBmpNormalisationFlags = nullptr;

// kHasCanonical is local to this source file, so the build stops if its value and the shared
// kHasCanonicalBit drift apart.
static_assert(kHasCanonicalBit == kHasCanonical);
// Asking for the properties builds them if needed, and that also sets the two pointers above.
const uint8_t* BuildNormalisationTables() { return Properties().ccc; }

}  // namespace NormaliseInternal

// Takes a single step: the parts may decompose further, which FoldChar handles by calling again.
// count receives the full length even when capacity is smaller, and a code without a decomposition
// comes back as itself.
int32_t DecomposeChar(int32_t code, int32_t* out, int32_t capacity, int32_t* count,
                      bool allowCompatibility) {
  int32_t result[18];
  int32_t n = 1;
  int32_t kind = kNoDecomposition;
  result[0] = code;
  if (code >= 0xA0 && code < 0x10000 && !(code >= 0x3400 && code <= 0xABFF)) {
    int32_t s = code - kHangulBase;
    if (s >= 0 && s < kHangulCount) {
      // U+D55C has index 10588. Dividing by 588 gives L 18 with 4 left over, so V is 0 and T is 4,
      // and the parts are U+1112, U+1161 and U+11AB.
      result[0] = kJamoL + s / (kJamoVCount * kJamoTCount);
      result[1] = kJamoV + (s % (kJamoVCount * kJamoTCount)) / kJamoTCount;
      n = 2;
      if (s % kJamoTCount != 0) result[n++] = kJamoT + s % kJamoTCount;
      kind = kCanonicalDecomposition;
    } else if (const DecompositionEntry* e = FindDecomposition(code)) {
      // Entries come in two shapes. Above 31, first is a real code point and the mapping is
      // canonical. Otherwise first is a length and second an offset into kDecompositionPool.
      // Lengths must not exceed the 18 places in result.
      if (e->first > 31) {
        result[0] = e->first;
        n = 1;
        if (e->second != 0) result[n++] = e->second;
        kind = kCanonicalDecomposition;
      } else if (allowCompatibility) {
        n = e->first;
        for (int32_t i = 0; i < n; ++i) result[i] = kDecompositionPool[e->second + i];
        kind = kCompatibilityDecomposition;
      }
    }
  }
  WriteOut(result, n, out, capacity);
  if (count) *count = n;
  return kind;
}

// Answers 1 if the result differs from code and 0 if it is unchanged. Syllables and plain
// decompositions take shortcuts that must agree with the general path. That path decomposes first,
// then folds width, marks, strokes and case in this order, so that later steps see bare letters.
int32_t FoldChar(int32_t code, int32_t flags, int32_t* out, int32_t capacity, int32_t* count) {
  // Plain decompositions of BMP code points from the property table.
  if (!gBuildingProperties && (flags == kFoldCanonical || flags == kFoldCompatibility) &&
      code >= kHangulBase && code < kHangulBase + kHangulCount) {
    // A syllable decomposes into its jamo, which decompose no further.
    int32_t s = code - kHangulBase;
    int32_t jamo[3] = {kJamoL + s / (kJamoVCount * kJamoTCount),
                       kJamoV + (s % (kJamoVCount * kJamoTCount)) / kJamoTCount,
                       kJamoT + s % kJamoTCount};
    // The third jamo is U+11A7 when there is no trailing consonant, and the count of 2 keeps it
    // out.
    int32_t n = s % kJamoTCount != 0 ? 3 : 2;
    WriteOut(jamo, n, out, capacity);
    if (count) *count = n;
    return 1;
  }
  if (!gBuildingProperties && (flags == kFoldCanonical || flags == kFoldCompatibility) &&
      code >= 0 && code < 0x10000) {
    const NormalisationProperties& p = Properties();
    uint8_t f = p.flags[code];
    // Stays null for compatibility expansions and for canonical ones that were not pooled; the
    // general path below then does the work.
    const int32_t* full = nullptr;
    int32_t n = 0;
    if (!(f & (flags == kFoldCanonical ? kHasCanonical : kHasAny))) {
      full = &code;
      n = 1;
    } else if (flags == kFoldCanonical && p.canonicalAt[code] != 0) {
      full = p.pool + p.canonicalAt[code] + 1;
      // The length sits in the pool directly before the code points.
      n = full[-1];
    }
    if (full != nullptr) {
      WriteOut(full, n, out, capacity);
      if (count) *count = n;
      return (n != 1 || full[0] != code) ? 1 : 0;
    }
  }
  int32_t result[kMaxFoldLength];
  int32_t n = 1;
  result[0] = code;
  // This range passes through unchanged whatever the flags, case folding included.
  if (code >= 0x3400 && code <= 0xABFF) {
    WriteOut(result, n, out, capacity);
    if (count) *count = n;
    return 0;
  }
  bool decomposes = (flags & (kFoldCanonical | kFoldCompatibility)) != 0;
  bool compatibility = (flags & kFoldCompatibility) != 0;
  // Decomposition also runs when neither decomposition flag is set, except for 0x400 to 0xDFF. The
  // later folds need it, since dropping marks can only work once they are split from their letter.
  if (code > 0x9F && (decomposes || code < 0x400 || code > 0xDFF)) {
    // Full decomposition: a replacement is examined again until nothing
    // decomposes (a singleton's target may decompose further).
    int32_t i = 0;
    while (i < n) {
      int32_t part[kMaxFoldLength];
      int32_t partCount = 0;
      // After a replacement i stays put, so the new first part is examined too: U+1EBF becomes
      // U+00EA U+0301 and then U+0065 U+0302 U+0301.
      int32_t kind = DecomposeChar(result[i], part, kMaxFoldLength, &partCount, compatibility);
      // A part whose expansion would overrun result is left as it is.
      if (kind == kNoDecomposition || n - 1 + partCount > kMaxFoldLength) {
        ++i;
        continue;
      }
      // The tail has to move before the parts are written, or they would overwrite it. Source and
      // target can overlap, hence memmove.
      std::memmove(result + i + partCount, result + i + 1, size_t(n - i - 1) * sizeof(int32_t));
      std::memcpy(result + i, part, size_t(partCount) * sizeof(int32_t));
      n += partCount - 1;
    }
  }
  if ((flags & ~(kFoldCanonical | kFoldCompatibility)) != 0 && code > 0xBF) {
    bool done = false;
    if ((flags & kFoldFullwidth) && code > 0xFF00) {
      int32_t first = result[0];
      if (first >= 0xFF01 && first <= 0xFF5E) {
        // U+FF21 becomes 0x41, the letter A. This comes before case folding, so that a fullwidth
        // capital can still end up as a small letter.
        result[0] = first - 0xFEE0;
      } else {
        switch (first) {
          case 0xFF5F: result[0] = 0x2985; break;
          case 0xFF60: result[0] = 0x2986; break;
          case 0xFFE0: result[0] = 0x00A2; break;
          case 0xFFE1: result[0] = 0x00A3; break;
          case 0xFFE2: result[0] = 0x00AC; break;
          case 0xFFE3: result[0] = 0x00AF; break;
          case 0xFFE4: result[0] = 0x00A6; break;
          case 0xFFE5: result[0] = 0x00A5; break;
          case 0xFFE6: result[0] = 0x20A9; break;
          default: break;
        }
      }
    }
    if (flags & kFoldDropMarks) {
      while (n > 0 && result[n - 1] >= 0x300 && result[n - 1] <= 0x36F) --n;
      // A mark on its own folds to nothing: count is 0, the answer is 1 and out is not written.
      if (n == 0) {
        if (count) *count = 0;
        return 1;
      }
    }
    if (flags & kFoldStroke) {
      for (const auto& pair : kStrokeFold) {
        if (result[0] == pair[0]) {
          result[0] = pair[1];
          // The replacement is a plain capital or small letter, so U+00D8 gives O, or o when case
          // is folded as well. done then keeps the case step from running again.
          if (flags & kFoldCase) result[0] = ToLower(result[0]);
          done = true;
          break;
        }
      }
      if (!(flags & kFoldCase)) done = true;
    }
    if ((flags & kFoldCase) && !done) {
      // These are handled apart because ToLower answers one code point and cannot expand sharp s
      // to two letters. Final sigma and long s are likewise mapped to their ordinary small forms.
      if (n == 1 && result[0] == 0xDF) {
        result[0] = 's';
        result[1] = 's';
        n = 2;
      } else if (n == 1 && result[0] == 0x149) {
        result[0] = 0x2BC;
        result[1] = 'n';
        n = 2;
      } else if (n == 1 && result[0] == 0x17F) {
        result[0] = 's';
      } else if (n == 1 && result[0] == 0x3C2) {
        result[0] = 0x3C3;
      } else {
        for (int32_t i = 0; i < n; ++i) result[i] = ToLower(result[i]);
      }
    }
  } else if ((flags & kFoldCase) && code >= 'A' && code <= 'Z') {
    // Code points up to 0xBF skip the folds above, so ASCII capitals are lowered here.
    result[0] = code + 32;
  }
  WriteOut(result, n, out, capacity);
  if (count) *count = n;
  return (n != 1 || result[0] != code) ? 1 : 0;
}

int32_t CanonicalDecomposeCallback(int32_t code, int32_t* out, int32_t capacity, int32_t* count) {
  return FoldChar(code, kFoldCanonical, out, capacity, count);
}

// Answers 1 when a composite was found. Otherwise out holds the first code point and consumed is
// 1. Exclusions are not checked here; ComposeSequence does that.
int32_t ComposePair(int32_t* out, const int32_t* codes, int32_t n, int32_t* consumed) {
  if (n < 1) {
    *consumed = 0;
    return 0;
  }
  int32_t first = codes[0];
  *out = first;
  *consumed = 1;
  if (first >= kJamoL && first < kJamoL + kJamoLCount && n >= 2 && codes[1] >= kJamoV &&
      codes[1] < kJamoV + kJamoVCount) {
    // The reverse of the split in DecomposeChar: U+1112 and U+1161 give U+D558, and U+11AB then
    // adds 4 to make U+D55C.
    int32_t syllable =
        kHangulBase + ((first - kJamoL) * kJamoVCount + (codes[1] - kJamoV)) * kJamoTCount;
    *consumed = 2;
    // Trailing consonants are U+11A8..U+11C2 (U+11A7 is not one).
    if (n >= 3 && codes[2] > kJamoT && codes[2] < kJamoT + kJamoTCount) {
      syllable += codes[2] - kJamoT;
      *consumed = 3;
    }
    *out = syllable;
    return 1;
  }
  if (first < 0 || first >= 0x10000) return 0;
  // Zero is refused as a second code point because a key ending in zero means a singleton.
  if (n >= 2 && codes[1] >= 0 && codes[1] < 0x10000 && codes[1] != 0) {
    int32_t composite = FindComposite(first, codes[1]);
    if (composite >= 0) {
      *out = composite;
      *consumed = 2;
      return 1;
    }
  }
  // A singleton match answers 1 but leaves consumed at 1. ComposeSequence tests for 2, so it does
  // not turn a letter back into its singleton form.
  int32_t composite = FindComposite(first, 0);
  if (composite >= 0) {
    *out = composite;
    return 1;
  }
  return 0;
}

// Composes one starter with what follows it and reports how much input it used, so the caller
// loops over the rest. The input must be decomposed and in canonical order. written counts the
// full result, even beyond capacity.
void ComposeSequence(const int32_t* codes, int32_t n, int32_t* consumed, int32_t* out,
                     int32_t capacity, int32_t* written) {
  int32_t w = 0;
  auto emit = [&](int32_t code) {
    if (out != nullptr && w < capacity) out[w] = code;
    ++w;
  };
  if (n < 1) {
    *consumed = 0;
    *written = 0;
    return;
  }
  int32_t first = codes[0];
  if (first >= kJamoL && first < kJamoL + kJamoLCount) {
    int32_t composite, used;
    ComposePair(&composite, codes, n, &used);
    emit(composite);
    *consumed = used;
    *written = w;
    return;
  }
  // Marks with no starter before them have nothing to compose with and are copied as they stand.
  if (Ccc(first) > 0) {
    int32_t i = 0;
    while (i < n && Ccc(codes[i]) > 0) emit(codes[i++]);
    *consumed = i;
    *written = w;
    return;
  }
  // The starter stays at out[start] and may change as marks compose with it;
  // marks that do not compose are kept after it.
  int32_t start = w;
  emit(first);
  int32_t starter = first;
  int32_t lastClass = 0;
  bool copied = false;
  int32_t i = 1;
  for (; i < n; ++i) {
    int32_t c = codes[i];
    int32_t k = Ccc(c);
    // A kept mark blocks later ones of the same or a lower class. After a, U+0305 finds no
    // composite and is kept with class 230, so a following U+0301, also 230, may not join the a.
    // Until a mark is kept, even an adjacent starter may compose.
    if (!copied || (lastClass != 0 && lastClass < k)) {
      int32_t pair[2] = {starter, c};
      int32_t composite, used;
      if (ComposePair(&composite, pair, 2, &used) && used == 2 &&
          !IsCompositionExclusion(composite)) {
        starter = composite;
        // Rewrites the starter in its own slot, since kept marks may already stand behind it.
        if (out != nullptr && start < capacity) out[start] = starter;
        continue;
      }
    }
    // A starter that did not compose ends the sequence unconsumed and begins the next call.
    if (k == 0) break;
    emit(c);
    copied = true;
    lastClass = k;
  }
  *consumed = i;
  *written = w;
}

// Answers 0, or 1 when memory runs out. outCount receives the full length even if out is null or
// too small, so a caller can measure first and call again.
int32_t NormalizeText(int32_t mode, const int32_t* codes, int32_t n, int32_t* out,
                      int32_t capacity, int32_t* outCount) {
  if (mode < kNfd || mode > kNfkc) mode = kNfd;  // unknown forms decompose canonically
  const bool compatibility = mode == kNfkd || mode == kNfkc;
  const bool compose = mode == kNfc || mode == kNfkc;
  const int32_t flags = compatibility ? kFoldCompatibility : kFoldCanonical;
  const NormalisationProperties& p = Properties();
  const uint8_t* const quick = p.quick;
  const uint8_t* const ccc = p.ccc;
  const uint8_t* const props = p.flags;
  const uint8_t boundaryBit = mode == kNfd    ? kNfdBoundary
                              : mode == kNfkd ? kNfkdBoundary
                              : mode == kNfc  ? kNfcBoundary
                                              : kNfkcBoundary;
  // Compatibility forms must expand both kinds of decomposition, the canonical forms just the
  // canonical kind.
  const uint8_t decomposesBit = compatibility ? kHasAny : kHasCanonical;
  // Quick-check bits: the code point is its own normal form / a boundary
  // comes before it.
  const uint8_t stable = uint8_t(1u << mode), before = uint8_t(16u << mode);
  const uint8_t stableBefore = uint8_t(stable | before);
  auto boundary = [&](int32_t c) {
    return uint32_t(c) < 0x10000 ? (props[c] & boundaryBit) != 0 : GetCombiningClass(c) == 0;
  };
  auto classOf = [&](int32_t c) -> int32_t {
    return uint32_t(c) < 0x10000 ? ccc[c] : GetCombiningClass(c);
  };
  // Output goes through here: what fits is copied, everything is counted.
  const int32_t limit = (out != nullptr && capacity > 0) ? capacity : 0;
  int32_t total = 0;
  auto put = [&](const int32_t* src, int32_t count) {
    if (total < limit) {
      int32_t fits = limit - total < count ? limit - total : count;
      if (fits > 8) {
        std::memcpy(out + total, src, size_t(fits) * sizeof(int32_t));
      } else {
        for (int32_t k = 0; k < fits; ++k) out[total + k] = src[k];
      }
    }
    total += count;
  };
  // Stable sort of the runs of non-starters by combining class.
  auto order = [&](int32_t* w, int32_t count) {
    for (int32_t a = 1; a < count; ++a) {
      int32_t code = w[a];
      int32_t cls = classOf(code);
      if (cls == 0) continue;
      int32_t k = a;
      // The strict comparison keeps marks of equal class in their order, and a starter has class
      // 0, so no mark moves past one. U+0301 (230) before U+0323 (220) is swapped.
      while (k > 0 && classOf(w[k - 1]) > cls) {
        w[k] = w[k - 1];
        --k;
      }
      w[k] = code;
    }
  };
  // The text falls into pieces at code points before which nothing can
  // reorder or compose; each piece is normalised on its own.
  CodeBuffer work;
  int32_t i = 0;
  while (i < n) {
    // A run of starters that stay as they are, each followed by a boundary,
    // is copied through as it stands.
    uint32_t first = uint32_t(codes[i]);
    if (first < 0x10000 && (quick[first] & stable)) {
      int32_t k = i;
      while (k + 1 < n) {
        uint32_t c = uint32_t(codes[k + 1]);
        if (c >= 0x10000 || (quick[c] & stableBefore) != stableBefore) break;
        ++k;
      }
      int32_t end = k + 1;
      if (end < n) {
        uint32_t c = uint32_t(codes[end]);
        // What follows the run may attach to its last character, so that one is held back. In x,
        // e, U+0301 the x is copied and the e starts the next piece. If the run was one character
        // long, nothing is copied.
        if (c >= 0x10000 || !(quick[c] & before)) end = k;
      }
      if (end > i) {
        put(codes + i, end - i);
        i = end;
        if (i >= n) break;
      }
    }
    int32_t j = i + 1;
    while (j < n && !boundary(codes[j])) ++j;
    int32_t c = codes[i];
    // Shortcuts for a piece of one character; whatever matches none of them goes through the work
    // buffer.
    if (j == i + 1 && uint32_t(c) < 0x10000) {
      // One character on its own.
      if (ccc[c] == 0 &&
          (!(props[c] & decomposesBit) || (mode == kNfc && (props[c] & kComposesBack)))) {
        put(&c, 1);
        i = j;
        continue;
      }
      if (!compose && c >= kHangulBase && c < kHangulBase + kHangulCount) {
        int32_t sIndex = c - kHangulBase;
        int32_t jamo[3] = {kJamoL + sIndex / (kJamoVCount * kJamoTCount),
                           kJamoV + (sIndex % (kJamoVCount * kJamoTCount)) / kJamoTCount,
                           kJamoT + sIndex % kJamoTCount};
        put(jamo, sIndex % kJamoTCount != 0 ? 3 : 2);
        i = j;
        continue;
      }
      if (!compose && !compatibility && p.canonicalAt[c] != 0) {
        const int32_t* parts = p.pool + p.canonicalAt[c];
        int32_t count = parts[0];
        // A pooled expansion that needs sorting is copied first, because the pool is shared and
        // must not change.
        if (p.poolOrdered) {
          put(parts + 1, count);
          i = j;
          continue;
        }
        if (count <= kMaxFoldLength) {
          int32_t local[kMaxFoldLength];
          for (int32_t k = 0; k < count; ++k) local[k] = parts[1 + k];
          order(local, count);
          put(local, count);
          i = j;
          continue;
        }
      }
    }
    // Emptied but not freed, so one buffer and its capacity serve the following pieces.
    work.SetLength(0);
    for (int32_t k = i; k < j; ++k) {
      int32_t part[kMaxFoldLength];
      int32_t count = 0;
      int32_t code = codes[k];
      bool ok;
      if (uint32_t(code) < 0x10000 && !(props[code] & decomposesBit)) {
        ok = work.Append(&code, 1);
      } else if (code >= kHangulBase && code < kHangulBase + kHangulCount) {
        int32_t sIndex = code - kHangulBase;
        part[0] = kJamoL + sIndex / (kJamoVCount * kJamoTCount);
        part[1] = kJamoV + (sIndex % (kJamoVCount * kJamoTCount)) / kJamoTCount;
        count = 2;
        if (sIndex % kJamoTCount != 0) part[count++] = kJamoT + sIndex % kJamoTCount;
        ok = work.Append(part, count);
      } else if (!compatibility && uint32_t(code) < 0x10000 && p.canonicalAt[code] != 0) {
        const int32_t* parts = p.pool + p.canonicalAt[code];
        ok = work.Append(parts + 1, parts[0]);
      } else {
        FoldChar(code, flags, part, kMaxFoldLength, &count);
        ok = work.Append(part, count);
      }
      // The count is reported as 0, although earlier pieces may already have been written to out.
      if (!ok) {
        if (outCount) *outCount = 0;
        return 1;
      }
    }
    // Sorting waits until the whole piece is decomposed, since marks from neighbouring characters
    // can mix. Composition relies on this order.
    order(work.Data(), work.Length());
    if (compose) {
      int32_t pos = 0;
      while (pos < work.Length()) {
        int32_t consumed = 0, written = 0;
        // With no room left ComposeSequence gets a null out and merely counts, which keeps total
        // correct.
        int32_t room = total < limit ? limit - total : 0;
        ComposeSequence(work.Data() + pos, work.Length() - pos, &consumed,
                        room > 0 ? out + total : nullptr, room, &written);
        if (consumed < 1) consumed = 1;  // never stall
        pos += consumed;
        total += written;
      }
    } else {
      put(work.Data(), work.Length());
    }
    i = j;
  }
  if (outCount) *outCount = total;
  return 0;
}

int32_t NamePrep(int32_t options, const int32_t* codes, int32_t n, int32_t* out,
                 int32_t capacity, int32_t* outCount) {
  // Set first so that each failure below reports no output. out itself is not written until the
  // checks have passed.
  if (outCount) *outCount = 0;
  // 1. Map: B.1 to nothing, B.2 to its case-folded form.
  CodeBuffer mapped;
  for (int32_t i = 0; i < n; ++i) {
    int32_t code = codes[i];
    bool dropped = false;
    for (uint16_t b1 : kNamePrepB1) {
      if (b1 == code) dropped = true;
    }
    if (dropped) continue;
    int lo = 0, hi = CountOf(kNamePrepB2);
    while (lo < hi) {
      int mid = (lo + hi) / 2;
      if (kNamePrepB2[mid].code < uint32_t(code)) {
        lo = mid + 1;
      } else {
        hi = mid;
      }
    }
    bool ok;
    if (lo < CountOf(kNamePrepB2) && kNamePrepB2[lo].code == uint32_t(code)) {
      // The mapping packs a pool offset in the upper and a length in the lower 16 bits: 0x00050002
      // means two code points from index 5. At most four are taken.
      uint32_t m = kNamePrepB2[lo].mapping;
      int32_t units[4];
      int32_t len = int32_t(m & 0xFFFF);
      for (int32_t j = 0; j < len && j < 4; ++j) units[j] = int32_t(kNamePrepPool[(m >> 16) + j]);
      ok = mapped.Append(units, len < 4 ? len : 4);
    } else {
      ok = mapped.Append(&code, 1);
    }
    if (!ok) return 1;
  }
  // 2. NFKC, into a buffer of the mapped length first.
  CodeBuffer normal;
  if (!normal.Reserve(mapped.Length() > 0 ? mapped.Length() : 1)) return 1;
  int32_t length = 0;
  if (NormalizeText(kNfkc, mapped.Data(), mapped.Length(), normal.Data(), mapped.Length(),
                    &length) != 0) {
    return 1;
  }
  // NFKC can lengthen a text; U+FDFA alone becomes 18 code points. The first call then measured
  // the length, and the second writes into a buffer of that size.
  if (length > mapped.Length()) {
    if (!normal.Reserve(length)) return 1;
    if (NormalizeText(kNfkc, mapped.Data(), mapped.Length(), normal.Data(), length, &length) !=
        0) {
      return 1;
    }
  }
  normal.SetLength(length);
  // 3, 4. Prohibited and unassigned code points, bidirectional text.
  const int32_t* text = normal.Data();
  bool seenL = false, seenRandAL = false, lastRandAL = false;
  for (int32_t i = 0; i < length; ++i) {
    uint32_t code = uint32_t(text[i]);
    // The value is unsigned here, so a negative code point becomes huge and is refused as well.
    if (code > 0xEFFFD || InCodeRanges(kNamePrepProhibited, code)) return kErrNamePrepProhibited;
    if ((options & kNamePrepRefuseUnassigned) && InCodeRanges(kNamePrepUnassigned, code)) {
      return kErrNamePrepUnassigned;
    }
    uint32_t bidi = code <= 0xFFE6 ? GetBidiClass(int32_t(code)) : 0;
    bool randAL = (bidi & (kBidiR | kBidiAL)) != 0;
    // Right-to-left text must begin with a right-to-left character. One that first appears later
    // fails at once: after a left-to-right letter the error is mixed direction, after a digit it
    // is bad right-to-left.
    if (randAL && i > 0 && !seenRandAL) {
      return seenL ? kErrNamePrepMixedDirection : kErrNamePrepBadRightToLeft;
    }
    if (bidi & kBidiL) seenL = true;
    if (randAL) seenRandAL = true;
    lastRandAL = randAL;
  }
  // Tested after the loop because a left-to-right letter may also follow the right-to-left ones.
  if (seenL && seenRandAL) return kErrNamePrepMixedDirection;
  // Right-to-left text must also end with such a character, so a trailing digit is refused.
  if (seenRandAL && !lastRandAL) return kErrNamePrepBadRightToLeft;
  WriteOut(text, length, out, capacity);
  // This is the full length even if capacity cut the copy short.
  if (outCount) *outCount = length;
  return 0;
}

}  // namespace VornBase
