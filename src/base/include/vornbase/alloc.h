// Allocator interface, the two heaps and the class-level allocation of every
// text engine object.
// Used by every text engine class; the rendering library and the platform's
// text engine set-up choose the allocator.
#pragma once

#include <cstddef>
#include <cstdint>
#include <new>

#include "vornbase/error.h"

namespace VornBase {

// Visitor of TSimpleHeap::Walk: slot 0 receives one record per block.
struct TBlockInfo {
  void* block;     // block address (its first tag)
  int32_t size;    // total size in bytes, tags included
  int32_t inUse;   // 1 for a block in use
};
class MBlockVisitor {
 public:
  virtual int Visit(const TBlockInfo& info) = 0;
};

// The allocator interface. Slot order: Alloc, Free, CheckLeaks, Walk.
class MAllocator {
 public:
  virtual void* Alloc(uint32_t size) = 0;
  virtual void Free(void* p) = 0;
  // Debugging aid: reports blocks not reachable from a root area. Default:
  // nothing to check (answers 1, "no leak").
  virtual int CheckLeaks(const void* roots, uint32_t bytes);
  // Calls the visitor for every block. Default: 4 (not supported).
  virtual int Walk(MBlockVisitor* visitor);

 protected:
  ~MAllocator() = default;
};

// A counting allocator over the process heap. Every block carries a 4-byte
// header with its rounded size; the header is not counted in `used`.
class THeap : public MAllocator {
 public:
  explicit THeap(int32_t limit) : iLimit(limit), iUsed(0), iPeak(0) {}
  void* Alloc(uint32_t size) override;
  void Free(void* p) override;

  int32_t Limit() const { return iLimit; }
  int32_t Used() const { return iUsed; }
  int32_t Peak() const { return iPeak; }
  void SetLimit(int32_t limit) { iLimit = limit; }

  int32_t iLimit;
  int32_t iUsed;
  int32_t iPeak;
};

// A heap inside a caller-given arena, tiled by boundary-tagged blocks: the
// first and last word of each block hold its total size, positive when free,
// negated when in use. Next-fit allocation from a rover.
class TSimpleHeap : public MAllocator {
 public:
  TSimpleHeap(void* arena, uint32_t size);
  void* Alloc(uint32_t size) override;
  void Free(void* p) override;
  // Marks blocks reachable from the root area (recursively through their
  // payloads); answers 1 when no block in use is unreachable, else asserts.
  int CheckLeaks(const void* roots, uint32_t bytes) override;
  int Walk(MBlockVisitor* visitor) override;

  int32_t Used() const { return iUsed; }
  int32_t Peak() const { return iPeak; }

  int32_t* iStart;
  int32_t* iEnd;
  int32_t* iRover;
  int32_t iUsed;
  int32_t iPeak;

 private:
  // Number of blocks in use that are not reachable (marks are cleared).
  int32_t CountLeaks(const void* roots, uint32_t bytes);
};

// Installs a new current allocator; answers the previous one.
MAllocator* SetAllocator(MAllocator* allocator);
// The current allocator (the engine context's own heap by default).
MAllocator* GetAllocator();

// Engine allocation through the current allocator. Every block remembers the
// allocator that made it, and Free always gives it back to that allocator,
// so swapping the current allocator can never send a block to the wrong
// heap. Null on failure or when there is no current allocator.
void* Alloc(uint32_t size);
void Free(void* p);
// The allocator that made a block of Alloc (null for null).
MAllocator* OwnerOf(const void* p);
// Bytes that Alloc adds in front of every block (its owner record).
inline constexpr uint32_t KAllocOverhead = 8;

// The non-polymorphic root of all engine objects: class-level allocation
// through the engine allocator. A failed allocation answers null and never
// throws.
class Root {
 public:
  static void* operator new(size_t size) noexcept { return VornBase::Alloc(uint32_t(size)); }
  static void* operator new[](size_t size) noexcept { return VornBase::Alloc(uint32_t(size)); }
  static void operator delete(void* p) noexcept { VornBase::Free(p); }
  static void operator delete[](void* p) noexcept { VornBase::Free(p); }
  static void* operator new(size_t, void* where) noexcept { return where; }
  static void operator delete(void*, void*) noexcept {}
};

// Typed helpers for engine arrays of plain elements (the engine's
// operator new[] for raw buffers): null on failure or overflow.
template <typename T>
inline T* NewArray(uint32_t count) {
  uint32_t bytes;
  if (!CheckedMulSize(count, uint32_t(sizeof(T)), &bytes)) return nullptr;
  return static_cast<T*>(VornBase::Alloc(bytes));
}
template <typename T>
inline void DeleteArray(T* p) {
  VornBase::Free(p);
}

}  // namespace VornBase
