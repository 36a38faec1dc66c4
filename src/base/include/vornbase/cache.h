// Byte-budgeted LRU object cache with optional open-addressing hash table.
// Used by the file data sources, the engine context and the rendering
// library's caches.
#pragma once

#include <cstdint>

#include "vornbase/alloc.h"

namespace VornBase {

// An entry of a TObjectCache. The cache deletes entries through the virtual
// destructor.
class MCachedObject {
 public:
  virtual ~MCachedObject() = default;
  virtual const void* Key() const = 0;
  virtual int32_t KeySize() const = 0;
  virtual int32_t Cost() const = 0;
  virtual int32_t IsLocked() const = 0;
  virtual int32_t Matches(const void* key) const = 0;
};

// A hash function over a key address.
typedef uint32_t (*TCacheHashFunction)(const void* key);

// The cache record. Owners embed it and call Init (or set it up field by
// field) before use.
struct TObjectCache {
  struct TNode : public Root {
    TNode* iPrev;
    TNode* iNext;
    MCachedObject* iEntry;
  };
  struct TRing {
    TNode* iHead;     // most recently used; iHead->iPrev is the least
    int32_t iCount;
    uint8_t iOwns;
    // Links node in front of `at` (in front of the head when `at` is null)
    // without changing the head; an empty ring gets the node as its head.
    void LinkBefore(TNode* node, TNode* at);
    // Same, and the node becomes the head when `at` was the head.
    void InsertBefore(TNode* node, TNode* at);
    // Unlinks a node; the head moves on when the head is removed.
    void Remove(TNode* node);
  };
  struct THashTable {
    TCacheHashFunction iFunction;
    uint32_t iSize;          // a prime
    int32_t iTrimThreshold;
    int32_t iRehashThreshold;
    TNode* iSlots[1];        // iSize slots: null, the marker, or a node
  };

  int32_t iBudget;
  int32_t iMinCount;
  int32_t iTotalCost;
  TRing iRing;
  THashTable* iHash;
  int32_t iKeyOffset;       // byte offset of a two-word key in each entry, -1 without
  int32_t iReserved;        // its address marks deleted hash slots
  TNode* iDeleted;          // == (TNode*)&iReserved

  // Sets every field: an empty cache without hash table.
  void Init(int32_t budget, int32_t minCount = 0, bool owns = true);

  MCachedObject* Find(const void* key);
  int32_t Insert(MCachedObject* entry);
  int32_t Evict(int32_t bytes);
  void TrimToLoad();
  void Clear();
  int32_t SetHashSize(int32_t expectedCount, TCacheHashFunction function);
  uint32_t HashIndex(const void* key) const;
  // Frees the hash table, deletes every node and (when owned) its entry.
  void Destroy();

  int32_t Count() const { return iRing.iCount; }
  int32_t TotalCost() const { return iTotalCost; }
  // Entries from the most to the least recently used.
  MCachedObject* EntryAt(int32_t i) const;

 private:
  void RemoveNode(TNode* node);  // hash slot, ring, cost, entry, node
  void UnhashNode(TNode* node);
  void HashNode(TNode* node);
  bool SlotKeyMatches(const TNode* node, const void* key) const;
};

// A TObjectCache that destroys itself (for owners that are C++ classes).
class CObjectCacheHolder {
 public:
  explicit CObjectCacheHolder(int32_t budget, int32_t minCount = 0) { iCache.Init(budget, minCount); }
  ~CObjectCacheHolder() { iCache.Destroy(); }
  CObjectCacheHolder(const CObjectCacheHolder&) = delete;
  CObjectCacheHolder& operator=(const CObjectCacheHolder&) = delete;
  TObjectCache iCache;
};

}  // namespace VornBase
