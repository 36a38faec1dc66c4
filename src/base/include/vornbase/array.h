// The engine's plain growable array of raw elements.
// Used by the base and rendering libraries.
#pragma once

#include <cstdint>

#include "vornbase/alloc.h"

namespace VornBase {

// A plain record (no constructor): zero it, or fill it in place, before use.
// Elements are raw bytes; no element constructors or destructors run. The
// buffer comes from the engine allocator. Negative counts and indexes, and
// sizes that would not fit 32 bits, are refused (13 or 1).
struct TArray {
  uint8_t* iData;
  int32_t iElemSize;
  int32_t iStep;      // growth step in elements, 0 = doubling
  int32_t iCount;
  int32_t iCapacity;

  // An empty array of the given element size and step.
  void Init(int32_t elemSize, int32_t step = 0);
  // Frees the buffer; the array becomes empty (element size and step stay).
  void Reset();

  int32_t Grow(int32_t extra);
  int32_t Append(const void* element);
  int32_t Insert(const void* source, int32_t index, int32_t n);
  int32_t Replace(int32_t index, int32_t n, const void* source, int32_t m);
  int32_t Set(const void* source, int32_t index, int32_t n);
  int32_t Remove(int32_t index, int32_t n);
  int32_t RemoveValue(const void* element);
  bool Equals(const TArray& other) const;
  // A new heap TArray (engine operator new) with a copy; null on failure.
  TArray* Clone() const;
  // Frees a TArray made by Clone, with its buffer.
  static void DeleteClone(TArray* array);

  void* At(int32_t index) const { return iData + index * iElemSize; }
  template <typename T>
  T& Item(int32_t index) const { return reinterpret_cast<T*>(iData)[index]; }

 private:
  int32_t EnsureRoom(int32_t needed);
};
static_assert(sizeof(TArray) == 20);

// A typed view of TArray for engine code (elements must be trivially
// copyable). Owns its buffer.
template <typename T>
class TArrayOf {
 public:
  TArrayOf(int32_t step = 0) { iArray.Init(int32_t(sizeof(T)), step); }
  ~TArrayOf() { iArray.Reset(); }
  TArrayOf(const TArrayOf&) = delete;
  TArrayOf& operator=(const TArrayOf&) = delete;
  int32_t Append(const T& v) { return iArray.Append(&v); }
  int32_t Count() const { return iArray.iCount; }
  T& operator[](int32_t i) { return iArray.Item<T>(i); }
  const T& operator[](int32_t i) const { return iArray.Item<T>(i); }
  T* Data() const { return reinterpret_cast<T*>(iArray.iData); }
  TArray& Raw() { return iArray; }
 private:
  TArray iArray;
};

}  // namespace VornBase
