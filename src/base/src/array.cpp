// The engine's plain growable array.
#include "vornbase/array.h"

#include <cstring>

namespace VornBase {

// Keeps fixed-size elements back to back in one block from the engine allocator and moves them as
// raw bytes, so no element constructor or destructor runs. Init must come first, and it drops the
// data pointer without freeing it; Reset frees the block but keeps element size and step, so the
// array can be filled again. Insertions reach Grow when room runs out, while removals leave the
// capacity as it is.
void TArray::Init(int32_t elemSize, int32_t step) {
  iData = nullptr;
  iElemSize = elemSize;
  iStep = step;
  iCount = 0;
  iCapacity = 0;
}

void TArray::Reset() {
  VornBase::Free(iData);
  iData = nullptr;
  iCount = 0;
  iCapacity = 0;
}

// The extra room counts from the capacity, not from the element count. With step 0 the capacity
// goes 0, 16, 32; asking for 40 more at 16 gives 56, since doubling falls short.
int32_t TArray::Grow(int32_t extra) {
  if (extra < 0 || iElemSize <= 0) return KErrIndex;
  int64_t capacity;
  if (iStep > 0)
    capacity = int64_t(iCapacity) + iStep;
  else
    capacity = iCapacity == 0 ? 16 : int64_t(iCapacity) * 2;
  if (capacity < int64_t(iCapacity) + extra) capacity = int64_t(iCapacity) + extra;
  // Capacities whose byte size does not fit 32 bits are refused, never
  // wrapped into a small buffer.
  uint32_t bytes;
  if (capacity > 0x7fffffff || !CheckedMulSize(uint32_t(capacity), uint32_t(iElemSize), &bytes))
    return KErrNoMemory;
  uint8_t* fresh = static_cast<uint8_t*>(VornBase::Alloc(bytes));
  if (fresh == nullptr) return KErrNoMemory;
  if (iData != nullptr) std::memcpy(fresh, iData, size_t(iCapacity) * size_t(iElemSize));
  // The old block goes only after the new one is filled, so a failed Grow leaves the array
  // unchanged.
  VornBase::Free(iData);
  iData = fresh;
  iCapacity = int32_t(capacity);
  return 0;
}

int32_t TArray::EnsureRoom(int32_t needed) {
  if (needed <= iCapacity) return 0;
  return Grow(needed - iCapacity);
}

int32_t TArray::Append(const void* element) {
  if (iCount == iCapacity) {
    const int32_t r = Grow(1);
    if (r != 0) return r;
  }
  std::memcpy(iData + size_t(iCount) * size_t(iElemSize), element, size_t(iElemSize));
  ++iCount;
  return 0;
}

// The source must lie outside this array, because growing frees the old block before the copy.
int32_t TArray::Insert(const void* source, int32_t index, int32_t n) {
  if (index < 0 || index > iCount || n < 0) return KErrIndex;
  if (n == 0) return 0;
  if (int64_t(iCount) + n > 0x7fffffff) return KErrNoMemory;
  const int32_t r = EnsureRoom(iCount + n);
  if (r != 0) return r;
  const size_t e = size_t(iElemSize);
  // The ranges may overlap, hence memmove: inserting 3 at index 2 of 5 moves elements 2 to 4 up to
  // 5 to 7.
  std::memmove(iData + (size_t(index) + n) * e, iData + size_t(index) * e, size_t(iCount - index) * e);
  std::memcpy(iData + size_t(index) * e, source, size_t(n) * e);
  iCount += n;
  return 0;
}

int32_t TArray::Replace(int32_t index, int32_t n, const void* source, int32_t m) {
  if (index < 0 || n < 0 || m < 0 || int64_t(index) + n > iCount) return KErrIndex;
  const size_t e = size_t(iElemSize);
  if (n != m) {
    const int64_t newCount = int64_t(iCount) + m - n;
    if (newCount > 0x7fffffff) return KErrNoMemory;
    const int32_t r = EnsureRoom(int32_t(newCount));
    if (r != 0) return r;
    // Closes or widens the gap: with 10 elements, replacing 3 at index 2 by 1 moves the last five
    // from index 5 to 3.
    std::memmove(iData + (size_t(index) + m) * e, iData + (size_t(index) + n) * e,
                 size_t(iCount - index - n) * e);
    iCount = int32_t(newCount);
  }
  if (m > 0) std::memcpy(iData + size_t(index) * e, source, size_t(m) * e);
  return 0;
}

int32_t TArray::Set(const void* source, int32_t index, int32_t n) {
  if (index < 0 || n < 0 || int64_t(index) + n > iCount) return KErrIndex;
  if (n > 0) std::memcpy(iData + size_t(index) * size_t(iElemSize), source, size_t(n) * size_t(iElemSize));
  return 0;
}

int32_t TArray::Remove(int32_t index, int32_t n) {
  if (index < 0 || n < 0 || int64_t(index) + n > iCount) return KErrIndex;
  const size_t e = size_t(iElemSize);
  std::memmove(iData + size_t(index) * e, iData + (size_t(index) + n) * e, size_t(iCount - index - n) * e);
  iCount -= n;
  return 0;
}

// Removes just the first match, compared bytewise, so padding inside an element counts too.
int32_t TArray::RemoveValue(const void* element) {
  const size_t e = size_t(iElemSize);
  for (int32_t i = 0; i < iCount; ++i)
    if (std::memcmp(iData + size_t(i) * e, element, e) == 0) return Remove(i, 1);
  return KErrNotFound;
}

bool TArray::Equals(const TArray& other) const {
  if (this == &other) return true;
  if (iElemSize != other.iElemSize || iCount != other.iCount) return false;
  return iCount == 0 || std::memcmp(iData, other.iData, size_t(iCount) * size_t(iElemSize)) == 0;
}

TArray* TArray::Clone() const {
  TArray* copy = static_cast<TArray*>(VornBase::Alloc(sizeof(TArray)));
  if (copy == nullptr) return nullptr;
  copy->Init(iElemSize, iStep);
  if (iCount > 0) {
    if (copy->Grow(iCount) != 0) {
      // The copy's data pointer is still null here, so freeing the header is enough.
      VornBase::Free(copy);
      return nullptr;
    }
    std::memcpy(copy->iData, iData, size_t(iCount) * size_t(iElemSize));
    copy->iCount = iCount;
  }
  return copy;
}

void TArray::DeleteClone(TArray* array) {
  if (array == nullptr) return;
  array->Reset();
  VornBase::Free(array);
}

}  // namespace VornBase
