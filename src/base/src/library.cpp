// Library objects and the array sort.
#include "vornbase/library.h"

#include <cstring>

namespace VornBase {

CQeDefLibrary* CQeDefLibrary::Create(int32_t* err, const TString& name) {
  if (err) *err = 0;
  // The name is converted as a module loader would, then not kept.
  char* utf8 = name.ToUtf8();
  if (utf8 == nullptr) {
    if (err) *err = KErrNoMemory;
    return nullptr;
  }
  CQeDefLibrary* library = new CQeDefLibrary;
  VornBase::Free(utf8);
  if (library == nullptr && err) *err = KErrNoMemory;
  return library;
}

CQeDefLibrary* CQeDefLibrary::CreateDefault(int32_t* err, const TString& name) { return Create(err, name); }

namespace {

// Element exchange, chosen once per sort by alignment and size.
struct TSorter {
  uint8_t* iBase;
  uint32_t iSize;
  TCompareFunction iCompare;
  int iKind;  // 0 bytes, 1 one word, 2 words

  uint8_t* At(uint32_t i) const { return iBase + size_t(i) * iSize; }
  int Compare(uint32_t a, uint32_t b) const { return iCompare(At(a), At(b)); }

  void Swap(uint32_t a, uint32_t b) const {
    if (a == b) return;
    uint8_t* x = At(a);
    uint8_t* y = At(b);
    if (iKind == 1) {
      uint32_t t;
      std::memcpy(&t, x, 4);
      std::memcpy(x, y, 4);
      std::memcpy(y, &t, 4);
    } else if (iKind == 2) {
      for (uint32_t i = 0; i < iSize; i += 4) {
        uint32_t t;
        std::memcpy(&t, x + i, 4);
        std::memcpy(x + i, y + i, 4);
        std::memcpy(y + i, &t, 4);
      }
    } else {
      for (uint32_t i = 0; i < iSize; ++i) {
        const uint8_t t = x[i];
        x[i] = y[i];
        y[i] = t;
      }
    }
  }
  // Three-way rotation: z moves into x, y into z, x into y.
  void Rotate(uint32_t x, uint32_t y, uint32_t z) const {
    Swap(x, z);  // x <- z, z <- x
    Swap(z, y);  // z <- y, y <- x
  }

  void SortRange(uint32_t first, uint32_t last) const {
    while (last > first && last - first + 1 >= 4) {
      const uint32_t n = last - first + 1;
      uint32_t pl = first + n / 2, pr = pl;  // the pivot block
      uint32_t i = first, j = last;
      for (;;) {
        while (i < pl) {
          const int c = Compare(i, pl);
          if (c < 0) {
            ++i;
          } else if (c == 0) {
            Swap(i, pl - 1);
            --pl;
          } else {
            break;
          }
        }
        while (j > pr) {
          const int c = Compare(j, pr);
          if (c > 0) {
            --j;
          } else if (c == 0) {
            Swap(j, pr + 1);
            ++pr;
          } else {
            break;
          }
        }
        const bool left = i < pl, right = j > pr;
        if (left && right) {
          Swap(i, j);
          ++i;
          --j;
        } else if (left) {
          // A greater element moves across the block, which shifts left.
          if (i == pl - 1)
            Swap(i, pr);
          else
            Rotate(pr, pl - 1, i);
          --pl;
          --pr;
        } else if (right) {
          if (j == pr + 1)
            Swap(j, pl);
          else
            Rotate(pl, pr + 1, j);
          ++pl;
          ++pr;
        } else {
          break;
        }
      }
      // Sort the smaller outer part recursively, continue with the larger.
      const uint32_t lessCount = pl - first, greaterCount = last - pr;
      if (lessCount < greaterCount) {
        if (lessCount > 1) SortRange(first, pl - 1);
        first = pr + 1;
      } else {
        if (greaterCount > 1) SortRange(pr + 1, last);
        if (pl == first) return;
        last = pl - 1;
      }
    }
    if (last <= first) return;
    const uint32_t n = last - first + 1;
    if (n == 2) {
      if (Compare(first, last) > 0) Swap(first, last);
    } else if (n == 3) {
      const uint32_t mid = first + 1;
      if (Compare(first, last) > 0) Swap(first, last);
      if (Compare(first, mid) > 0) {
        Swap(first, mid);
      } else if (Compare(mid, last) > 0) {
        Swap(mid, last);
      }
    }
  }
};

}  // namespace

void QSort(void* base, uint32_t count, uint32_t size, TCompareFunction compare) {
  if (count < 2 || size == 0 || base == nullptr) return;
  TSorter s{static_cast<uint8_t*>(base), size, compare, 0};
  if ((uintptr_t(base) & 3) == 0 && (size & 3) == 0) s.iKind = size == 4 ? 1 : 2;
  s.SortRange(0, count - 1);
}

}  // namespace VornBase
