// Collation: table look-up with expansions and contractions, implicit
// weights, the character stream in canonical order, level-by-level
// comparison and element search.
#include <cstring>

#include "normalise_internal.h"
#include "unicode_tables.h"
#include "vornbase/collation.h"
#include "vornbase/normalise.h"
#include "vornbase/unicode.h"

namespace VornBase {
namespace {

using UnicodeData::kCollationBlobs;

uint32_t Be16(const uint8_t* p) { return (uint32_t(p[0]) << 8) | p[1]; }
uint32_t Be32(const uint8_t* p) {
  return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
}

constexpr int32_t kMaxDecomposition = 8;
constexpr int32_t kMaxMarkRun = 8;

// A growable array of plain records on the engine's allocator.
template <typename T>
class PodArray {
 public:
  explicit PodArray(MAllocator* allocator)
      : iAllocator(allocator), iData(reinterpret_cast<T*>(iInline)), iCapacity(kInline) {}
  ~PodArray() { Release(iData); }
  PodArray(const PodArray&) = delete;
  PodArray& operator=(const PodArray&) = delete;
  bool Push(const T& v) {
    if (iCount == iCapacity) {
      int32_t grown = iCapacity * 2;
      if (grown <= iCapacity || uint32_t(grown) > 0x7FFFFFFFu / sizeof(T)) return false;
      T* d = static_cast<T*>(iAllocator ? iAllocator->Alloc(uint32_t(grown * sizeof(T)))
                                        : VornBase::Alloc(uint32_t(grown * sizeof(T))));
      if (d == nullptr) return false;
      if (iCount) std::memcpy(d, iData, size_t(iCount) * sizeof(T));
      Release(iData);
      iData = d;
      iCapacity = grown;
    }
    iData[iCount++] = v;
    return true;
  }
  T& operator[](int32_t i) { return iData[i]; }
  const T& operator[](int32_t i) const { return iData[i]; }
  int32_t Count() const { return iCount; }
  void Clear() { iCount = 0; }

 private:
  void Release(T* p) {
    if (p == nullptr || p == reinterpret_cast<T*>(iInline)) return;
    if (iAllocator) {
      iAllocator->Free(p);
    } else {
      VornBase::Free(p);
    }
  }
  // Work arrays stay on the stack up to this many records.
  static constexpr int32_t kInline = 48;
  MAllocator* iAllocator;
  alignas(T) unsigned char iInline[kInline * sizeof(T)];
  T* iData;
  int32_t iCount = 0;
  int32_t iCapacity;
};

// One code point of the character stream.
struct StreamChar {
  int32_t code;
  int32_t position;      // of the text character it came from
  int32_t offset;        // inside that character's decomposition
  int32_t nextPosition;  // position after the text character
  bool lastOfChar;
};

// One collation element with where it came from.
struct Element {
  uint32_t value;
  int32_t position, offset, nextPosition;
  bool lastOfChar;
};

// Code points of a text: from a UTF-16 buffer or a code-point iterator.
struct Source {
  const char16_t* units = nullptr;
  int32_t length = 0;
  MIter<int32_t>* iter = nullptr;
};

bool LoadHeader(const uint8_t* data, uint32_t size, TCollationEngine::Table* t) {
  *t = TCollationEngine::Table();
  if (data == nullptr) return false;
  if (size != 0 && size < 44) return false;
  if (std::memcmp(data, "coll", 4) != 0) return false;
  uint32_t version = Be16(data + 4);
  if (version > 3 || (version == 3 && Be16(data + 6) != 0) || Be16(data + 8) != 0x0410) {
    return false;
  }
  t->data = data;
  t->size = size;
  t->elementOffset = Be32(data + 14);
  t->elementCount = Be32(data + 18);
  t->rangeOffset = Be32(data + 22);
  t->rangeFirst = Be32(data + 26);
  t->rangeEnd = Be32(data + 30);
  t->expansionOffset = Be32(data + 34);
  t->contractionOffset = Be32(data + 38);
  t->longest = Be16(data + 42);
  if (size != 0) {
    uint64_t elementsEnd = uint64_t(t->elementOffset) + uint64_t(t->elementCount) * 6;
    bool rangeOk = t->rangeFirst == 0xFFFFFFFFu || t->rangeEnd <= t->rangeFirst ||
                   uint64_t(t->rangeOffset) + 2ull * (t->rangeEnd - t->rangeFirst) <= size;
    if (elementsEnd > size || !rangeOk || t->expansionOffset > size ||
        t->contractionOffset > size) {
      *t = TCollationEngine::Table();
      return false;
    }
  }
  return true;
}

}  // namespace

int32_t IdentityDecomposeCallback(int32_t code, int32_t* out, int32_t capacity, int32_t* count) {
  if (capacity > 0) out[0] = code;
  *count = 1;
  return 0;
}

int32_t ZeroCombiningClassCallback(int32_t) { return 0; }

int32_t GetCollationTables(int32_t language, TCollationTables* out) {
  *out = TCollationTables();
  const char* tailoring = nullptr;
  uint32_t flags = 0;
  switch (language) {
    case 0: break;
    case 1: tailoring = "zh"; break;
    case 2: flags = kCollateBackwardsSecondary; break;
    case 3: tailoring = "es"; break;
    case 6: tailoring = "tr"; break;
    case 7: tailoring = "ca"; flags = kCollateBackwardsSecondary; break;
    case 8: tailoring = "af"; break;
    case 13: tailoring = "cs"; break;
    case 14: tailoring = "hu"; break;
    case 15: tailoring = "pl"; break;
    case 17: tailoring = "ro"; break;
    default: return kErrCollationNoMatch;
  }
  out->root = kCollationBlobs[0].data;
  out->rootSize = kCollationBlobs[0].size;
  out->flags = flags;
  if (tailoring) {
    for (const auto& blob : kCollationBlobs) {
      if (std::strcmp(blob.language, tailoring) == 0) {
        out->tailoring = blob.data;
        out->tailoringSize = blob.size;
      }
    }
  }
  return 0;
}

// The work of one comparison or search, with access to the engine.
struct CollationWork {
  TCollationEngine& e;
  int32_t err = 0;
  // The base library's combining classes, read from its table rather than
  // through the callback, when the engine uses them.
  const uint8_t* classes = nullptr;
  explicit CollationWork(TCollationEngine& engine) : e(engine) {
    if (e.iCombiningClass == GetCombiningClassOf || e.iCombiningClass == GetCombiningClass) {
      classes = NormaliseInternal::BmpCombiningClasses();
    }
    if (e.iDecompose == CanonicalDecomposeCallback) {
      flags = NormaliseInternal::BmpNormalisationFlags();
    }
  }
  // The base library's decomposition flags when the engine decomposes with
  // the library's callback.
  const uint8_t* flags = nullptr;

  // The canonical decomposition of a character into parts (at most
  // kMaxDecomposition); characters the library's table marks as plain skip
  // the callback.
  int32_t Decompose(int32_t code, int32_t* parts) const {
    parts[0] = code;
    if (code < 0xC0) return 1;
    if (KnownPlain(code)) return 1;
    int32_t n = 0;
    e.iDecompose(code, parts, kMaxDecomposition, &n);
    if (n > kMaxDecomposition) n = kMaxDecomposition;
    if (n < 1) {
      parts[0] = code;
      n = 1;
    }
    return n;
  }

  // True when the library's table says the code point has no canonical
  // decomposition (so the callback would answer the code point itself).
  bool KnownPlain(int32_t code) const {
    return flags != nullptr && uint32_t(code) < 0x10000 &&
           !(flags[code] & NormaliseInternal::kHasCanonicalBit);
  }

  int32_t ClassOf(int32_t code) const {
    return (classes != nullptr && uint32_t(code) < 0x10000) ? classes[code]
                                                             : e.iCombiningClass(code);
  }

  // The character stream of a text in canonical order.
  bool Stream(const Source& src, PodArray<StreamChar>* out) {
    auto add = [&](int32_t code, int32_t position, int32_t next) -> bool {
      int32_t parts[18];
      int32_t n = Decompose(code, parts);
      for (int32_t i = 0; i < n; ++i) {
        if (!out->Push({parts[i], position, i, next, i == n - 1})) return false;
      }
      return true;
    };
    if (src.iter) {
      MIter<int32_t>* it = src.iter;
      for (;;) {
        int32_t position = it->Position();
        int32_t code;
        if (it->Next(&code) != 0) break;
        if (!add(code, position, it->Position())) return false;
      }
    } else {
      for (int32_t i = 0; i < src.length;) {
        int32_t position = i;
        int32_t code = src.units[i++];
        if (code >= 0xD800 && code < 0xDC00 && i < src.length && src.units[i] >= 0xDC00 &&
            src.units[i] < 0xE000) {
          code = 0x10000 + ((code - 0xD800) << 10) + (src.units[i++] - 0xDC00);
        }
        if (!add(code, position, i)) return false;
      }
    }
    // Runs of non-starters in canonical order (stable, runs of at most 8).
    int32_t n = out->Count();
    for (int32_t i = 0; i < n;) {
      auto cls = [&](int32_t k) {
        int32_t c = (*out)[k].code;
        return c >= 0x300 ? ClassOf(c) : 0;
      };
      if (cls(i) == 0) {
        ++i;
        continue;
      }
      int32_t start = i;
      while (i < n && cls(i) != 0) ++i;
      if (i - start > kMaxMarkRun) continue;
      for (int32_t j = start + 1; j < i; ++j) {
        for (int32_t k = j; k > start && cls(k - 1) > cls(k); --k) {
          StreamChar t = (*out)[k];
          (*out)[k] = (*out)[k - 1];
          (*out)[k - 1] = t;
        }
      }
    }
    return true;
  }

  bool RawLookup(const TCollationEngine::Table& t, int32_t code, uint32_t* element) {
    if (t.data == nullptr || code < 0) return false;
    if (t.rangeFirst != 0xFFFFFFFFu && uint32_t(code) >= t.rangeFirst &&
        uint32_t(code) < t.rangeEnd) {
      uint32_t w = Be16(t.data + t.rangeOffset + 2 * (uint32_t(code) - t.rangeFirst));
      if (w != 0xFFFF) {
        *element = (w << 16) | 0x1009;
        return true;
      }
    }
    if (code > 0xFFFF) return false;
    uint32_t lo = 0, hi = t.elementCount;
    const uint8_t* list = t.data + t.elementOffset;
    while (lo < hi) {
      uint32_t mid = (lo + hi) / 2;
      uint32_t c = Be16(list + 6 * mid);
      if (c < uint32_t(code)) {
        lo = mid + 1;
      } else {
        hi = mid;
      }
    }
    if (lo < t.elementCount && Be16(list + 6 * lo) == uint32_t(code)) {
      *element = Be32(list + 6 * lo + 2);
      return true;
    }
    return false;
  }

  // Appends the elements of stream[*i] (and of code points a contraction
  // takes), advancing *i past them.
  bool Elements(const PodArray<StreamChar>& s, int32_t* i, PodArray<Element>* out) {
    const StreamChar& first = s[*i];
    int32_t code = first.code;
    uint32_t element = 0;
    const TCollationEngine::Table* table = nullptr;
    TCollationEngine::CacheEntry& slot = e.iCache[uint32_t(code) & 0xFF];
    if (slot.code == code) {
      element = slot.element;
      table = slot.table;
    } else if (RawLookup(e.iTailoring, code, &element)) {
      table = &e.iTailoring;
    } else if (RawLookup(e.iRoot, code, &element)) {
      table = &e.iRoot;
    }
    if (slot.code != code) slot = {code, element, table};  // misses too
    int32_t last = *i;
    auto emit = [&](uint32_t value, bool lastElement) {
      const StreamChar& c = s[last];
      return out->Push({value, first.position, first.offset, c.nextPosition,
                        lastElement && c.lastOfChar});
    };
    if (table == nullptr) {
      // Implicit weights.
      uint32_t c = uint32_t(code);
      uint32_t base = (c >= 0x4E00 && c <= 0x9FFF) ? 0xFB40
                      : ((c >= 0x3400 && c <= 0x4DBF) || (c >= 0x20000 && c <= 0x2A6DF)) ? 0xFB80
                                                                                        : 0xFBC0;
      ++*i;
      return emit(((base + (c >> 15)) << 16) | 0x1008, false) &&
             emit((((c & 0x7FFF) | 0x8000) << 16) | 0x0001, true);
    }
    if (code == 0x20 && (e.iFlags & kCollateSpaceNotVariable) && (element >> 20) < 0xFFD) {
      element &= ~2u;
    }
    int32_t next = *i + 1;
    bool fromDefault = false;
    for (int guard = 0; guard < 16; ++guard) {
      uint32_t kind = element >> 20;
      if (kind == 0xFFD) break;
      if (kind == 0xFFE) {
        uint32_t index = element & 0xFFFFF;
        for (int32_t k = 0; k < 64; ++k) {
          uint32_t offset = table->expansionOffset + 4 * (index + uint32_t(k));
          if (table->size != 0 && offset + 4 > table->size) break;
          uint32_t v = Be32(table->data + offset);
          last = next - 1;
          if (!emit(v, (v & 1) != 0)) return false;
          if (v & 1) {
            *i = next;
            return true;
          }
        }
        break;
      }
      if (kind == 0xFFF) {
        if (fromDefault) break;  // a contraction as a default element
        uint32_t offset = table->contractionOffset + 6 * (element & 0xFFFFF);
        if (table->size != 0 && offset + 6 > table->size) break;
        uint32_t count = Be16(table->data + offset);
        uint32_t fallback = Be32(table->data + offset + 2);
        bool matched = false;
        if (next < s.Count()) {
          for (uint32_t r = 1; r <= count; ++r) {
            uint32_t at = offset + 6 * r;
            if (table->size != 0 && at + 6 > table->size) break;
            if (Be16(table->data + at) == uint32_t(s[next].code)) {
              element = Be32(table->data + at + 2);
              ++next;
              matched = true;
              break;
            }
          }
        }
        if (!matched) {
          element = fallback;
          fromDefault = true;
        }
        continue;
      }
      last = next - 1;
      *i = next;
      return emit(element | 1, true);
    }
    err = kErrCollationInvalidElement;
    return false;
  }

  bool AllElements(const PodArray<StreamChar>& s, PodArray<Element>* out) {
    for (int32_t i = 0; i < s.Count();) {
      if (!Elements(s, &i, out)) {
        if (err == 0) err = 1;
        return false;
      }
    }
    return true;
  }

  // The weights of one level.
  bool Weights(int32_t level, const PodArray<Element>& el, const PodArray<StreamChar>& s,
               PodArray<uint32_t>* out) {
    out->Clear();
    if (level == 5) {
      for (int32_t i = 0; i < s.Count(); ++i) {
        if (!out->Push(uint32_t(s[i].code) | 0x40000000u)) return false;
      }
      return true;
    }
    uint32_t mode = e.iFlags & kCollateAlternateMask;
    bool shifting = mode == kCollateShifted || mode == kCollateShiftedLowQuaternary;
    bool inVariable = false;
    for (int32_t i = 0; i < el.Count(); ++i) {
      uint32_t v = el[i].value;
      uint32_t p = v >> 16;
      if (p != 0) inVariable = (v & 2) != 0 && mode != kCollateNonIgnorable;
      if (inVariable && (mode == kCollateIgnoreVariable || (shifting && e.iStrength <= 3))) {
        continue;
      }
      bool shifted = inVariable && shifting;
      uint32_t w = 0;
      switch (level) {
        case 1: w = shifted ? 0 : p; break;
        case 2: w = shifted ? 0 : (v >> 7) & 0x1FF; break;
        case 3:
          if (!shifted) {
            w = (v & 0x7C) >> 1;
            if ((e.iFlags & kCollateUpperFirst) && e.iStrength > 2 && w < 25) {
              static const uint8_t kUpperFirst[13] = {0, 2, 16, 18, 20, 22, 24,
                                                      14, 4, 6, 8, 10, 12};
              if ((w & 1) == 0) w = kUpperFirst[w / 2];
            }
          }
          break;
        case 4:
          if (shifted) {
            w = p;
          } else if (p != 0) {
            w = shifting ? (mode == kCollateShifted ? 0xFFFF : 1) : p;
          }
          break;
        default: break;
      }
      if (w != 0 && !out->Push(w)) return false;
    }
    if (level == 2 && (e.iFlags & kCollateBackwardsSecondary)) {
      for (int32_t a = 0, b = out->Count() - 1; a < b; ++a, --b) {
        uint32_t t = (*out)[a];
        (*out)[a] = (*out)[b];
        (*out)[b] = t;
      }
    }
    return true;
  }

  // The element a table gives a code point directly (tailoring first), or
  // false when neither lists it.
  bool Direct(int32_t code, uint32_t* element) {
    TCollationEngine::CacheEntry& slot = e.iCache[uint32_t(code) & 0xFF];
    if (slot.code == code) {
      // A slot without a table remembers that neither table lists the code.
      *element = slot.element;
      return slot.table != nullptr;
    }
    const TCollationEngine::Table* table = nullptr;
    if (RawLookup(e.iTailoring, code, element)) {
      table = &e.iTailoring;
    } else if (RawLookup(e.iRoot, code, element)) {
      table = &e.iRoot;
    } else {
      slot = {code, 0, nullptr};
      return false;
    }
    slot = {code, *element, table};
    return true;
  }

  // The table that gave code its cached element (after Direct succeeded).
  const TCollationEngine::Table* TableOf(int32_t code) const {
    const TCollationEngine::CacheEntry& slot = e.iCache[uint32_t(code) & 0xFF];
    return slot.code == code ? slot.table : nullptr;
  }

  bool StartsContraction(int32_t code) {
    uint32_t element;
    return Direct(code, &element) && (element >> 20) == 0xFFF;
  }

  // Skips the common prefix of two UTF-16 texts: when the first units that
  // differ are plain letters or digits whose primaries differ, and no
  // contraction can join them to what precedes, the first level decides.
  // Answers 0 when the full comparison must run.
  // d is the length of the common prefix.
  int32_t PrefixDecision(const Source& a, const Source& b, int32_t d) {
    if (a.iter || b.iter || e.iRoot.longest > 8 || e.iTailoring.longest > 8) return 0;
    int32_t n = a.length < b.length ? a.length : b.length;
    if (d >= n) return 0;  // the full comparison decides (identical texts: see Compare)
    auto usable = [](char16_t u) { return u < 0xD800 || u >= 0xE000; };
    char16_t x = a.units[d], y = b.units[d];
    if (!usable(x) || !usable(y)) return 0;
    if (d > 0) {
      int32_t previous = a.units[d - 1];
      if (!usable(char16_t(previous))) return 0;
      // What precedes must not start a contraction (its decomposition's last
      // code point for a character no table lists).
      uint32_t element;
      if (previous >= 0xC0 && !Direct(previous, &element)) {
        int32_t parts[18], n = 0;
        e.iDecompose(previous, parts, kMaxDecomposition, &n);
        if (n >= 1 && n <= kMaxDecomposition) previous = parts[n - 1];
      }
      if (StartsContraction(previous)) return 0;
    }
    // The first two primaries of a starter: from its element when a table
    // lists it, else from the first code point of its decomposition, else
    // its implicit weights.
    auto primaries = [&](int32_t c, uint32_t* p1, uint32_t* p2) {
      for (int step = 0; step < 2; ++step) {
        if (ClassOf(c) != 0) return false;
        uint32_t element;
        if (Direct(c, &element)) {
          if ((element >> 20) >= 0xFFD || (element & 2) || (element >> 16) == 0) return false;
          *p1 = element >> 16;
          *p2 = 0;
          return true;
        }
        if (flags != nullptr && c >= 0xAC00 && c < 0xAC00 + 11172) {
          c = 0x1100 + (c - 0xAC00) / 588;  // a syllable starts with its leading jamo
          continue;
        }
        int32_t parts[18], n = 1;
        parts[0] = c;
        if (c >= 0xC0 && !KnownPlain(c)) e.iDecompose(c, parts, kMaxDecomposition, &n);
        if (n < 1 || n > kMaxDecomposition) return false;
        if (parts[0] == c) {
          uint32_t u = uint32_t(c);
          uint32_t base = (u >= 0x4E00 && u <= 0x9FFF) ? 0xFB40
                          : (u >= 0x3400 && u <= 0x4DBF) ? 0xFB80
                                                         : 0xFBC0;
          *p1 = base + (u >> 15);
          *p2 = (u & 0x7FFF) | 0x8000;
          return true;
        }
        c = parts[0];
      }
      return false;
    };
    // Usually both are starters whose elements are cached.
    auto cached = [&](int32_t c, uint32_t* p1) {
      const TCollationEngine::CacheEntry& slot = e.iCache[uint32_t(c) & 0xFF];
      if (slot.code != c || slot.table == nullptr || ClassOf(c) != 0) return false;
      uint32_t element = slot.element;
      if ((element >> 20) >= 0xFFD || (element & 2) || (element >> 16) == 0) return false;
      *p1 = element >> 16;
      return true;
    };
    uint32_t x1, x2, y1, y2;
    if (cached(x, &x1) && cached(y, &y1)) {
      if (x1 != y1) return x1 < y1 ? -2 : 2;
      return 0;
    }
    if (!primaries(x, &x1, &x2) || !primaries(y, &y1, &y2)) return 0;
    if (x1 != y1) return x1 < y1 ? -2 : 2;
    if (x2 != y2 && x2 != 0 && y2 != 0) return x2 < y2 ? -2 : 2;
    return 0;
  }

  // The elements of a UTF-16 text when no contraction can start and the
  // marks are already in canonical order (no surrogates either): then each
  // code point has its own elements (one, an expansion or an implicit
  // pair). Variable elements and what they cover are dropped, as the first
  // three levels do. The weights of those levels follow from the values
  // kept. Answers false when the full comparison must run.
  static constexpr int32_t kPlainMax = 96;
  bool PlainElements(const Source& src, uint32_t* out, int32_t* count) {
    int32_t n = 0, lastClass = 0;
    const bool keepVariable = (e.iFlags & kCollateAlternateMask) == kCollateNonIgnorable;
    bool inVariable = false;
    // Keeps v unless it is variable or covered by a variable primary.
    auto keep = [&](uint32_t v) {
      if ((v >> 16) != 0) inVariable = (v & 2) != 0 && !keepVariable;
      if (!inVariable) out[n++] = v;
    };
    for (int32_t i = 0; i < src.length; ++i) {
      int32_t code = src.units[i];
      if (code >= 0xD800 && code < 0xE000) return false;
      int32_t parts[18];
      int32_t np = Decompose(code, parts);
      for (int32_t k = 0; k < np; ++k) {
        int32_t c = parts[k];
        int32_t cls = c >= 0x300 ? ClassOf(c) : 0;
        if (cls != 0 && lastClass > cls) return false;  // would be reordered
        lastClass = cls;
        if (n + 2 > kPlainMax) return false;
        uint32_t element;
        if (!Direct(c, &element)) {
          if (c < 0 || c >= 0x110000) return false;
          uint32_t u = uint32_t(c);
          uint32_t base = (u >= 0x4E00 && u <= 0x9FFF) ? 0xFB40
                          : ((u >= 0x3400 && u <= 0x4DBF) || (u >= 0x20000 && u <= 0x2A6DF))
                              ? 0xFB80
                              : 0xFBC0;
          keep(((base + (u >> 15)) << 16) | 0x1008);
          keep((((u & 0x7FFF) | 0x8000) << 16) | 0x0001);
          continue;
        }
        if (c == 0x20 && (e.iFlags & kCollateSpaceNotVariable) && (element >> 20) < 0xFFD) {
          element &= ~2u;
        }
        uint32_t kind = element >> 20;
        if (kind == 0xFFE) {
          // An expansion: its elements up to the one marked last.
          const TCollationEngine::Table* table = TableOf(c);
          if (table == nullptr) return false;
          uint32_t index = element & 0xFFFFF;
          bool ended = false;
          for (int32_t k = 0; k < 64 && !ended; ++k) {
            uint32_t offset = table->expansionOffset + 4 * (index + uint32_t(k));
            if (table->size != 0 && offset + 4 > table->size) return false;
            if (n + 1 > kPlainMax) return false;
            uint32_t v = Be32(table->data + offset);
            keep(v);
            ended = (v & 1) != 0;
          }
          if (!ended) return false;
          continue;
        }
        if (kind >= 0xFFD) return false;
        keep(element | 1);
      }
    }
    *count = n;
    return true;
  }

  // Compares two texts of plain elements level by level, as the full
  // comparison does. Answers false when it cannot decide.
  bool PlainCompare(const Source& a, const Source& b, int32_t* result) {
    if (e.iStrength > 3) return false;
    uint32_t ea[kPlainMax], eb[kPlainMax];
    int32_t na = 0, nb = 0;
    if (!PlainElements(a, ea, &na) || !PlainElements(b, eb, &nb)) return false;
    auto weight = [&](int32_t level, uint32_t v) -> uint32_t {
      switch (level) {
        case 1: return v >> 16;
        case 2: return (v >> 7) & 0x1FF;
        default: {
          uint32_t w = (v & 0x7C) >> 1;
          if ((e.iFlags & kCollateUpperFirst) && e.iStrength > 2 && w < 25) {
            static const uint8_t kUpperFirst[13] = {0, 2, 16, 18, 20, 22, 24,
                                                    14, 4, 6, 8, 10, 12};
            if ((w & 1) == 0) w = kUpperFirst[w / 2];
          }
          return w;
        }
      }
    };
    for (int32_t level = 1; level <= e.iStrength; ++level) {
      uint32_t wa[kPlainMax], wb[kPlainMax];
      int32_t ca = 0, cb = 0;
      for (int32_t k = 0; k < na; ++k) {
        if (uint32_t w = weight(level, ea[k])) wa[ca++] = w;
      }
      for (int32_t k = 0; k < nb; ++k) {
        if (uint32_t w = weight(level, eb[k])) wb[cb++] = w;
      }
      bool backwards = level == 2 && (e.iFlags & kCollateBackwardsSecondary);
      int32_t m = ca < cb ? ca : cb;
      for (int32_t k = 0; k < m; ++k) {
        uint32_t x = backwards ? wa[ca - 1 - k] : wa[k];
        uint32_t y = backwards ? wb[cb - 1 - k] : wb[k];
        if (x != y) {
          *result = x < y ? -2 : 2;
          return true;
        }
      }
      if (ca != cb) {
        *result = ca < cb ? -1 : 1;
        return true;
      }
    }
    *result = 0;
    return true;
  }

  int32_t Compare(const Source& a, const Source& b) {
    if (!a.iter && !b.iter) {
      int32_t n = a.length < b.length ? a.length : b.length;
      int32_t d = 0;
      while (d < n && a.units[d] == b.units[d]) ++d;
      if (d == n && a.length == b.length) return 0;  // identical texts are equal at every level
      if (int32_t quick = PrefixDecision(a, b, d)) return quick;
      int32_t plain;
      if (PlainCompare(a, b, &plain)) return plain;
    }
    PodArray<StreamChar> sa(e.iAllocator), sb(e.iAllocator);
    PodArray<Element> ea(e.iAllocator), eb(e.iAllocator);
    if (!Stream(a, &sa) || !Stream(b, &sb)) {
      err = 1;
      return 0;
    }
    if (!AllElements(sa, &ea) || !AllElements(sb, &eb)) return 0;
    PodArray<uint32_t> wa(e.iAllocator), wb(e.iAllocator);
    for (int32_t level = 1; level <= e.iStrength; ++level) {
      if (!Weights(level, ea, sa, &wa) || !Weights(level, eb, sb, &wb)) {
        err = 1;
        return 0;
      }
      int32_t n = wa.Count() < wb.Count() ? wa.Count() : wb.Count();
      for (int32_t i = 0; i < n; ++i) {
        if (wa[i] != wb[i]) return wa[i] < wb[i] ? -2 : 2;
      }
      if (wa.Count() != wb.Count()) return wa.Count() < wb.Count() ? -1 : 1;
    }
    return 0;
  }

  int32_t Find(TCollationPosition* start, TCollationPosition* end, const Source& text,
               int32_t textStart, const Source& pattern) {
    start->position = end->position = textStart;
    start->offset = end->offset = 0;
    PodArray<StreamChar> st(e.iAllocator), sp(e.iAllocator);
    if (!Stream(text, &st) || !Stream(pattern, &sp)) return 1;
    if (e.iStrength > 3) {
      // Identical level: the canonically decomposed code points.
      if (sp.Count() == 0) return 0;
      for (int32_t i = 0; i + sp.Count() <= st.Count(); ++i) {
        int32_t k = 0;
        while (k < sp.Count() && st[i + k].code == sp[k].code) ++k;
        if (k == sp.Count()) {
          const StreamChar& l = st[i + k - 1];
          *start = {st[i].position, st[i].offset};
          *end = l.lastOfChar ? TCollationPosition{l.nextPosition, 0}
                              : TCollationPosition{l.position, l.offset + 1};
          return 0;
        }
      }
      return kErrCollationNoMatch;
    }
    static const uint32_t kMask[4] = {0, 0xFFFF0000u, 0xFFFFFF80u, 0xFFFFFFFCu};
    uint32_t mask = kMask[e.iStrength < 1 ? 1 : e.iStrength];
    bool keepVariable = (e.iFlags & kCollateAlternateMask) == kCollateNonIgnorable;
    PodArray<Element> et(e.iAllocator), ep(e.iAllocator);
    PodArray<Element> ft(e.iAllocator), fp(e.iAllocator);
    if (!AllElements(st, &et) || !AllElements(sp, &ep)) return err ? err : 1;
    auto filter = [&](const PodArray<Element>& in, PodArray<Element>* out) {
      bool inVariable = false;
      for (int32_t i = 0; i < in.Count(); ++i) {
        Element x = in[i];
        if ((x.value >> 16) != 0) inVariable = (x.value & 2) != 0;
        if (inVariable && !keepVariable) continue;
        x.value &= mask;
        if (x.value == 0) continue;
        if (!out->Push(x)) return false;
      }
      return true;
    };
    if (!filter(et, &ft) || !filter(ep, &fp)) return 1;
    if (fp.Count() == 0) return 0;
    for (int32_t i = 0; i + fp.Count() <= ft.Count(); ++i) {
      int32_t k = 0;
      while (k < fp.Count() && ft[i + k].value == fp[k].value) ++k;
      if (k == fp.Count()) {
        const Element& l = ft[i + k - 1];
        *start = {ft[i].position, ft[i].offset};
        *end = l.lastOfChar ? TCollationPosition{l.nextPosition, 0}
                            : TCollationPosition{l.position, l.offset};
        return 0;
      }
    }
    return kErrCollationNoMatch;
  }
};

TCollationEngine::TCollationEngine(int32_t strength, const TCollationTables& tables)
    : iFlags(tables.flags), iStrength(1) {
  SetStrength(strength);
  LoadHeader(tables.root, tables.rootSize, &iRoot);
  LoadHeader(tables.tailoring, tables.tailoringSize, &iTailoring);
  iDefaultRoot = tables.root;
  for (int i = 0; i < 256; ++i) iCache[i] = {i == 0 ? 1 : 0, 0, nullptr};
  // No code point may match an empty slot: slot k holds a code point whose
  // low byte is not k.
  for (int i = 0; i < 256; ++i) iCache[i].code = (i + 1) & 0xFF;
}

void TCollationEngine::SetStrength(int32_t strength) {
  iStrength = strength < 1 ? 1 : strength > 5 ? 5 : strength;
}

int32_t TCollationEngine::Compare(int32_t* err, MIter<int32_t>* text1, MIter<int32_t>* text2) {
  CollationWork w(*this);
  Source a, b;
  a.iter = text1;
  b.iter = text2;
  int32_t p1 = text1->Position(), p2 = text2->Position();
  text1->SetPosition(0);
  text2->SetPosition(0);
  int32_t r = w.Compare(a, b);
  text1->SetPosition(p1);
  text2->SetPosition(p2);
  if (err) *err = w.err;
  return w.err ? 0 : r;
}

int32_t TCollationEngine::CompareStrings(int32_t* err, const char16_t* units1, int32_t length1,
                                         const char16_t* units2, int32_t length2) {
  CollationWork w(*this);
  Source a, b;
  a.units = units1;
  a.length = length1 > 0 ? length1 : 0;
  b.units = units2;
  b.length = length2 > 0 ? length2 : 0;
  int32_t r = w.Compare(a, b);
  if (err) *err = w.err;
  return w.err ? 0 : r;
}

int32_t TCollationEngine::Find(TCollationPosition* start, TCollationPosition* end,
                               MIter<int32_t>* text, MIter<int32_t>* pattern) {
  CollationWork w(*this);
  Source t, p;
  t.iter = text;
  p.iter = pattern;
  int32_t from = text->Position();
  int32_t saved = pattern->Position();
  pattern->SetPosition(0);
  int32_t r = w.Find(start, end, t, from, p);
  text->SetPosition(from);
  pattern->SetPosition(saved);
  return r;
}

int32_t TCollationEngine::FindInStrings(TCollationPosition* start, TCollationPosition* end,
                                        const char16_t* textUnits, int32_t textLength,
                                        const char16_t* patternUnits, int32_t patternLength) {
  CollationWork w(*this);
  Source t, p;
  t.units = textUnits;
  t.length = textLength > 0 ? textLength : 0;
  p.units = patternUnits;
  p.length = patternLength > 0 ? patternLength : 0;
  return w.Find(start, end, t, 0, p);
}

TCollator::TCollator(int32_t strength, const TCollationTables& tables)
    : TCollationEngine(strength, tables) {
  SetCallbacks(GetAllocator(), CanonicalDecomposeCallback, GetCombiningClassOf, tables.root);
}

void TCollator::SetCallbacks(MAllocator* allocator, TDecomposeCallback decompose,
                             TCombiningClassCallback combiningClass, const uint8_t* root) {
  iAllocator = allocator;
  iDecompose = decompose ? decompose : IdentityDecomposeCallback;
  iCombiningClass = combiningClass ? combiningClass : ZeroCombiningClassCallback;
  if (root == nullptr || iRoot.data == nullptr) {
    LoadHeader(kCollationBlobs[0].data, kCollationBlobs[0].size, &iRoot);
  }
  iDefaultRoot = iRoot.data;
  for (int i = 0; i < 256; ++i) iCache[i] = {(i + 1) & 0xFF, 0, nullptr};
}

}  // namespace VornBase
