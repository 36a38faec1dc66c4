// Allocators: the counting process heap, the arena heap and the engine's
// owner-recording allocation entry points.
#include "vornbase/alloc.h"

#include <cstring>

#include "vornbase/port.h"
#include "vornbase/globals.h"

namespace VornBase {

int MAllocator::CheckLeaks(const void*, uint32_t) { return 1; }
int MAllocator::Walk(MBlockVisitor*) { return KErrNotSupported; }

// ---- THeap ----

void* THeap::Alloc(uint32_t size) {
  // Refuse sizes whose rounding or header would wrap around 32 bits.
  if (size > KMaxAllocBytes) return nullptr;
  const uint32_t n = size == 0 ? 4 : (size + 3) & ~3u;
  if (int64_t(iUsed) + int64_t(n) > int64_t(iLimit)) return nullptr;
  uint32_t* block = static_cast<uint32_t*>(HostPort::HeapAlloc(n + 4));
  if (block == nullptr) return nullptr;
  block[0] = n;
  iUsed += int32_t(n);
  if (iUsed > iPeak) iPeak = iUsed;
  return block + 1;
}

void THeap::Free(void* p) {
  if (p == nullptr) return;
  uint32_t* block = static_cast<uint32_t*>(p) - 1;
  iUsed -= int32_t(block[0]);
  HostPort::HeapFree(block);
}

// ---- TSimpleHeap ----
// Tags: block[0] and block[size/4 - 1] hold +size (free) or -size (in use);
// bit 0 of block[0] is the leak check's mark.

namespace {
inline int32_t TagSize(int32_t tag) { return tag < 0 ? -(tag & ~1) : (tag & ~1); }
inline bool TagInUse(int32_t tag) { return tag < 0; }
inline int32_t* NextBlock(int32_t* b) { return b + TagSize(b[0]) / 4; }
}  // namespace

TSimpleHeap::TSimpleHeap(void* arena, uint32_t size) {
  size &= ~7u;
  if (arena == nullptr || size < 16) size = 0;
  if (size > 0x7FFFFFF8u) size = 0x7FFFFFF8u;
  iStart = static_cast<int32_t*>(arena);
  iEnd = reinterpret_cast<int32_t*>(static_cast<uint8_t*>(arena) + size);
  iRover = iStart;
  iUsed = iPeak = 0;
  if (size > 0) {
    iStart[0] = int32_t(size);
    iStart[size / 4 - 1] = int32_t(size);
  }
}

void* TSimpleHeap::Alloc(uint32_t size) {
  if (iStart == iEnd) return nullptr;
  const uint32_t arenaBytes = uint32_t(reinterpret_cast<uint8_t*>(iEnd) - reinterpret_cast<uint8_t*>(iStart));
  if (size > arenaBytes) return nullptr;
  const int32_t need = int32_t((size + 8 + 3) & ~3u);
  if (iRover >= iEnd || iRover < iStart) iRover = iStart;
  int32_t* const first = iRover;
  int32_t* b = first;
  do {
    const int32_t tag = b[0];
    const int32_t s = TagSize(tag);
    if (!TagInUse(tag) && s >= need) {
      int32_t taken;
      if (s - need > 16) {
        taken = need;
        int32_t* rest = b + need / 4;
        rest[0] = s - need;
        rest[(s - need) / 4 - 1] = s - need;
      } else {
        taken = s;
      }
      b[0] = -taken;
      b[taken / 4 - 1] = -taken;
      iUsed += taken;
      if (iUsed > iPeak) iPeak = iUsed;
      iRover = b + taken / 4;
      if (iRover >= iEnd) iRover = iStart;
      return b + 1;
    }
    b = NextBlock(b);
    if (b >= iEnd) b = iStart;
  } while (b != first);
  return nullptr;
}

void TSimpleHeap::Free(void* p) {
  if (p == nullptr) return;
  int32_t* b = static_cast<int32_t*>(p) - 1;
  // A pointer that is not a block in use of this arena is a broken
  // invariant (a foreign or doubly freed block).
  if (b < iStart || b >= iEnd || !TagInUse(b[0]))
    AssertFailed(KAssertCode, KAssertFile, KAssertLineCondition);
  int32_t size = TagSize(b[0]);
  if (b + size / 4 > iEnd || b[size / 4 - 1] != -size)
    AssertFailed(KAssertCode, KAssertFile, KAssertLineCondition);
  iUsed -= size;
  int32_t* merged = b;
  int32_t* next = b + size / 4;
  if (next < iEnd && !TagInUse(next[0])) size += TagSize(next[0]);
  if (b > iStart && b[-1] > 0) {
    merged = b - b[-1] / 4;
    size += b[-1];
  }
  merged[0] = size;
  merged[size / 4 - 1] = size;
  iRover = merged;
}

int32_t TSimpleHeap::CountLeaks(const void* roots, uint32_t bytes) {
  // Finds the block in use whose payload a word points at (the payload
  // itself, or the object after an engine allocation's owner record).
  auto blockFor = [this](uintptr_t word) -> int32_t* {
    if (word < uintptr_t(iStart + 1) || word >= uintptr_t(iEnd)) return nullptr;
    for (int32_t* b = iStart; b < iEnd; b = NextBlock(b)) {
      const uintptr_t payload = uintptr_t(b + 1);
      if (word == payload || word == payload + KAllocOverhead) return TagInUse(b[0]) ? b : nullptr;
      if (word < payload) return nullptr;
    }
    return nullptr;
  };
  // Explicit mark stack; when it overflows, the marked blocks are scanned
  // again until nothing new is marked.
  int32_t* stack[64];
  int32_t depth = 0;
  bool overflow = false;
  auto scan = [&](const void* area, uint32_t n) {
    const uint8_t* bytes8 = static_cast<const uint8_t*>(area);
    for (uint32_t i = 0; i + 4 <= n; i += 4) {
      uintptr_t word;
      std::memcpy(&word, bytes8 + i, 4);
      int32_t* b = blockFor(word);
      if (b == nullptr || (b[0] & 1)) continue;
      b[0] |= 1;
      if (depth < 64)
        stack[depth++] = b;
      else
        overflow = true;
    }
  };
  auto drain = [&]() {
    while (depth > 0) {
      int32_t* b = stack[--depth];
      scan(b + 1, uint32_t(TagSize(b[0]) - 8));
    }
  };
  if (roots != nullptr) scan(roots, bytes);
  drain();
  while (overflow) {
    overflow = false;
    for (int32_t* b = iStart; b < iEnd; b = NextBlock(b)) {
      if (TagInUse(b[0]) && (b[0] & 1)) {
        scan(b + 1, uint32_t(TagSize(b[0]) - 8));
        drain();
      }
    }
  }
  int32_t leaks = 0;
  for (int32_t* b = iStart; b < iEnd; b = NextBlock(b)) {
    if (!TagInUse(b[0])) continue;
    if (b[0] & 1)
      b[0] &= ~1;
    else
      ++leaks;
  }
  return leaks;
}

int TSimpleHeap::CheckLeaks(const void* roots, uint32_t bytes) {
  if (CountLeaks(roots, bytes) == 0) return 1;
  AssertFailed(KAssertCode, KAssertFile, KAssertLineCondition);
}

int TSimpleHeap::Walk(MBlockVisitor* visitor) {
  for (int32_t* b = iStart; b < iEnd; b = NextBlock(b)) {
    const TBlockInfo info{b, TagSize(b[0]), TagInUse(b[0]) ? 1 : 0};
    const int r = visitor->Visit(info);
    if (r != 0) return r;
  }
  return 0;
}

// ---- engine allocation ----

namespace {
constexpr uint32_t KOwnerCheck = 0x564F524Eu;
struct TOwnerRecord {
  MAllocator* iOwner;
  uint32_t iCheck;
};
static_assert(sizeof(TOwnerRecord) == KAllocOverhead);
}  // namespace

MAllocator* SetAllocator(MAllocator* allocator) {
  TEngineGlobals* g = TEngineGlobals::Instance();
  MAllocator* previous = g->iAllocator;
  g->iAllocator = allocator;
  return previous;
}

MAllocator* GetAllocator() { return TEngineGlobals::Instance()->iAllocator; }

void* Alloc(uint32_t size) {
  MAllocator* a = GetAllocator();
  if (a == nullptr || size > KMaxAllocBytes - KAllocOverhead) return nullptr;
  TOwnerRecord* r = static_cast<TOwnerRecord*>(a->Alloc(size + KAllocOverhead));
  if (r == nullptr) return nullptr;
  r->iOwner = a;
  r->iCheck = uint32_t(uintptr_t(a)) ^ KOwnerCheck;
  return r + 1;
}

void Free(void* p) {
  if (p == nullptr) return;
  TOwnerRecord* r = static_cast<TOwnerRecord*>(p) - 1;
  // The record names the allocator that made the block; a block that was
  // not made by Alloc, or was freed already, fails the check.
  if (r->iOwner == nullptr || r->iCheck != (uint32_t(uintptr_t(r->iOwner)) ^ KOwnerCheck))
    AssertFailed(KAssertCode, KAssertFile, KAssertLineCondition);
  MAllocator* owner = r->iOwner;
  r->iCheck = 0;
  owner->Free(r);
}

MAllocator* OwnerOf(const void* p) {
  if (p == nullptr) return nullptr;
  return (static_cast<const TOwnerRecord*>(p) - 1)->iOwner;
}

}  // namespace VornBase
