// The LRU object cache.
#include "vornbase/cache.h"

#include <cstring>

namespace VornBase {

// ---- ring ----

void TObjectCache::TRing::LinkBefore(TNode* node, TNode* at) {
  // Makes the node its own neighbour in an empty ring; otherwise splices it in front of `at`, with
  // null meaning the head. The head itself does not move here, so linking before it puts the node
  // at the tail.
  if (iHead == nullptr) {
    node->iPrev = node->iNext = node;
    iHead = node;
    iCount = 1;
    return;
  }
  if (at == nullptr) at = iHead;
  node->iNext = at;
  node->iPrev = at->iPrev;
  at->iPrev->iNext = node;
  at->iPrev = node;
  ++iCount;
}

// Moves the head back onto the node when `at` was the head, which turns a tail append into a push
// to the front.
void TObjectCache::TRing::InsertBefore(TNode* node, TNode* at) {
  const bool wasHead = at != nullptr && at == iHead;
  LinkBefore(node, at);
  if (wasHead) iHead = node;
}

void TObjectCache::TRing::Remove(TNode* node) {
  if (iCount <= 1) {
    iHead = nullptr;
    iCount = 0;
  } else {
    node->iPrev->iNext = node->iNext;
    node->iNext->iPrev = node->iPrev;
    if (iHead == node) iHead = node->iNext;
    --iCount;
  }
  // The links are cleared, so a caller walking the ring must read the neighbour before removing a
  // node.
  node->iPrev = node->iNext = nullptr;
}

// ---- cache ----

void TObjectCache::Init(int32_t budget, int32_t minCount, bool owns) {
  iBudget = budget;
  iMinCount = minCount;
  iTotalCost = 0;
  iRing.iHead = nullptr;
  iRing.iCount = 0;
  iRing.iOwns = owns ? 1 : 0;
  iHash = nullptr;
  iKeyOffset = -1;
  iReserved = 0;
  // The address of a member serves as the deleted marker: it is non-null and no allocated node can
  // share it. It is only compared, never dereferenced.
  iDeleted = reinterpret_cast<TNode*>(&iReserved);
}

uint32_t TObjectCache::HashIndex(const void* key) const {
  if (iHash == nullptr || iHash->iSize == 0) return 0;
  uint32_t h;
  if (iKeyOffset >= 0) {
    uint32_t w[2];
    std::memcpy(w, key, 8);
    h = w[0] ^ w[1];
  } else if (iHash->iFunction != nullptr) {
    h = iHash->iFunction(key);
  } else {
    std::memcpy(&h, key, 4);
  }
  const uint32_t index = h % iHash->iSize;
  // The result is both the home slot and the probe step, so it must not be 0 or the probe would
  // never move. With 7 slots, hash 14 gives 1, while hash 10 gives 3 and probes 3, 6, 2, 5, 1, 4,
  // 0.
  return index == 0 ? 1 : index;
}

bool TObjectCache::SlotKeyMatches(const TNode* node, const void* key) const {
  const uint8_t* entryKey = reinterpret_cast<const uint8_t*>(node->iEntry) + iKeyOffset;
  return std::memcmp(entryKey, key, 8) == 0;
}

MCachedObject* TObjectCache::Find(const void* key) {
  if (iRing.iHead == nullptr) return nullptr;
  TNode* hit = nullptr;
  if (iHash != nullptr) {
    // The whole probe cycle is walked: insertion moves displaced nodes to
    // any free slot of the cycle, so an empty slot does not end the search.
    const uint32_t size = iHash->iSize;
    const uint32_t start = HashIndex(key);
    uint32_t index = start;
    for (uint32_t k = 0; k < size; ++k) {
      TNode* n = iHash->iSlots[index];
      if (n != nullptr && n != iDeleted &&
          (iKeyOffset >= 0 ? SlotKeyMatches(n, key) : n->iEntry->Matches(key) != 0)) {
        hit = n;
        break;
      }
      index += start;
      if (index >= size) index -= size;
    }
  } else {
    TNode* n = iRing.iHead;
    for (int32_t i = 0; i < iRing.iCount; ++i, n = n->iNext) {
      if (n->iEntry->Matches(key)) {
        hit = n;
        break;
      }
    }
  }
  if (hit == nullptr) return nullptr;
  // A hit becomes the head, which keeps the ring ordered from most to least recently used.
  if (hit != iRing.iHead) {
    iRing.Remove(hit);
    iRing.InsertBefore(hit, iRing.iHead);
  }
  return hit->iEntry;
}

void TObjectCache::HashNode(TNode* node) {
  const uint32_t size = iHash->iSize;
  const uint32_t start = HashIndex(node->iEntry->Key());
  uint32_t index = start;
  for (uint32_t k = 0; k < size; ++k) {
    TNode* n = iHash->iSlots[index];
    if (n == nullptr || n == iDeleted) {
      // The newest entry takes its home slot; the node that sat there moves
      // to the free slot.
      iHash->iSlots[index] = iHash->iSlots[start];
      iHash->iSlots[start] = node;
      return;
    }
    index += start;
    if (index >= size) index -= size;
  }
  // No free slot: the node stays in the ring only.
}

void TObjectCache::UnhashNode(TNode* node) {
  if (iHash == nullptr) return;
  // A full cycle visits every slot; the node is found by identity.
  const uint32_t size = iHash->iSize;
  const uint32_t start = HashIndex(node->iEntry->Key());
  uint32_t index = start;
  for (uint32_t k = 0; k < size; ++k) {
    if (iHash->iSlots[index] == node) {
      iHash->iSlots[index] = iDeleted;
      return;
    }
    index += start;
    if (index >= size) index -= size;
  }
}

// The entry must outlive the first steps, since unhashing asks for its key and the total for its
// cost. Cost() must still return what it did at insertion, or iTotalCost drifts.
void TObjectCache::RemoveNode(TNode* node) {
  UnhashNode(node);
  iRing.Remove(node);
  iTotalCost -= node->iEntry->Cost();
  if (iRing.iOwns) delete node->iEntry;
  delete node;
}

// Makes room first, then links the entry as newest. With budget 1000, total 900 and cost 300,
// Evict is asked for 200. The entry goes in even if less was freed. Duplicate keys are not
// checked; with a hash table the newer entry takes the home slot and is found first.
int32_t TObjectCache::Insert(MCachedObject* entry) {
  const int32_t cost = entry->Cost();
  const int64_t excess = int64_t(iTotalCost) + cost - iBudget;
  if (excess > 0 && iRing.iHead != nullptr) Evict(excess > 0x7fffffff ? 0x7fffffff : int32_t(excess));
  TNode* node = new TNode;
  if (node == nullptr) return KErrNoMemory;
  node->iEntry = entry;
  iRing.InsertBefore(node, iRing.iHead);
  if (iRing.iHead != node) iRing.iHead = node;
  iTotalCost += cost;
  if (iHash != nullptr) {
    // Trimming comes before hashing so that slots are freed for the new node, which as head is
    // exempt from the trim.
    if (iRing.iCount >= iHash->iRehashThreshold) TrimToLoad();
    HashNode(node);
  }
  return 0;
}

// Walks from the tail towards the head, skipping locked entries, until enough is freed or
// iMinCount is reached. The result can fall short of the request, or exceed it, since whole
// entries go.
int32_t TObjectCache::Evict(int32_t bytes) {
  int32_t freed = 0;
  if (iRing.iHead == nullptr) return 0;
  TNode* n = iRing.iHead->iPrev;
  for (;;) {
    if (freed >= bytes || iRing.iCount <= iMinCount) break;
    // Both values are taken before RemoveNode, which may delete n and move the head.
    const bool wasHead = n == iRing.iHead;
    TNode* toward = n->iPrev;
    if (!n->iEntry->IsLocked()) {
      freed += n->iEntry->Cost();
      RemoveNode(n);
    }
    if (wasHead || iRing.iHead == nullptr) break;
    n = toward;
  }
  return freed;
}

void TObjectCache::TrimToLoad() {
  if (iHash == nullptr || iRing.iHead == nullptr) return;
  TNode* n = iRing.iHead->iPrev;
  while (n != iRing.iHead && iRing.iCount > iHash->iTrimThreshold) {
    TNode* toward = n->iPrev;
    // Locked entries stay, so the count can remain above the threshold.
    if (!n->iEntry->IsLocked()) RemoveNode(n);
    n = toward;
  }
}

// Drops locked entries too. The table is kept, and its slots are wiped in one pass instead of
// unhashing node by node.
void TObjectCache::Clear() {
  while (iRing.iHead != nullptr) {
    TNode* n = iRing.iHead;
    iRing.Remove(n);
    if (iRing.iOwns) delete n->iEntry;
    delete n;
  }
  iTotalCost = 0;
  if (iHash != nullptr)
    for (uint32_t i = 0; i < iHash->iSize; ++i) iHash->iSlots[i] = nullptr;
}

namespace {
bool IsPrime(uint32_t n) {
  if (n < 2) return false;
  if (n % 2 == 0) return n == 2;
  for (uint32_t d = 3; d * d <= n; d += 2)
    if (n % d == 0) return false;
  return true;
}
}  // namespace

// A count of 0 or less drops the table but keeps the entries, and Find then scans the ring.
// Otherwise 100 expected entries give 125, raised to the prime 127, with thresholds 101 and 88.
int32_t TObjectCache::SetHashSize(int32_t expected, TCacheHashFunction function) {
  if (expected <= 0) {
    VornBase::Free(iHash);
    iHash = nullptr;
    return 0;
  }
  // Existing entries are not rehashed, so the cache is emptied first. They are gone even if the
  // allocation below fails, though the old table then stays.
  if (iRing.iHead != nullptr) Clear();
  // A real prime of at least 3, so that every probe cycle visits all slots.
  uint32_t size = uint32_t((int64_t(expected) * 5) / 4);
  if (size < 3) size = 3;
  if ((size & 1) == 0) ++size;
  while (!IsPrime(size)) size += 2;
  uint32_t bytes;
  if (!CheckedMulSize(size, 4, &bytes) || !CheckedAddSize(bytes, uint32_t(sizeof(THashTable)), &bytes))
    return KErrNoMemory;
  THashTable* table = static_cast<THashTable*>(VornBase::Alloc(bytes));
  if (table == nullptr) return KErrNoMemory;
  VornBase::Free(iHash);
  iHash = table;
  table->iFunction = function;
  table->iSize = size;
  for (uint32_t i = 0; i < size; ++i) table->iSlots[i] = nullptr;
  table->iRehashThreshold = int32_t(uint64_t(size) * 8 / 10);
  int32_t trim = int32_t(uint64_t(size) * 7 / 10);
  // Keeps trimming from going below the minimum count that Evict also respects.
  table->iTrimThreshold = trim > iMinCount ? trim : iMinCount;
  return 0;
}

void TObjectCache::Destroy() {
  VornBase::Free(iHash);
  // Must be null before Clear, which would otherwise write to the freed slots.
  iHash = nullptr;
  Clear();
}

// Index 0 is the most recently used entry. Unlike Find, this leaves the order unchanged.
MCachedObject* TObjectCache::EntryAt(int32_t i) const {
  if (i < 0 || i >= iRing.iCount) return nullptr;
  TNode* n = iRing.iHead;
  while (i-- > 0) n = n->iNext;
  return n->iEntry;
}

}  // namespace VornBase
