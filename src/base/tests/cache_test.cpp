// The object cache: budget, locks, minimum count, LRU order and hashing,
// with a reference model for random operation sequences.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <list>
#include <random>
#include <set>
#include <vector>

#include "vornbase/cache.h"

using namespace VornBase;

namespace {

// Ids in the order their entries were destroyed. It is global, so each test starts by clearing it.
std::vector<int32_t> gDeleted;

// An entry whose two-word key sits at a known offset from its
// MCachedObject base.
class TEntry : public Root, public MCachedObject {
 public:
  // The second key word is the same for all entries, so keys differ only in the id. A lookup key
  // must carry it too, because the key is 8 bytes long.
  TEntry(int32_t id, int32_t cost, int32_t locked = 0) : iKey{id, 0x5A5A}, iCost(cost), iLocked(locked) {}
  ~TEntry() override { gDeleted.push_back(iKey[0]); }
  const void* Key() const override { return iKey; }
  int32_t KeySize() const override { return 8; }
  int32_t Cost() const override { return iCost; }
  int32_t IsLocked() const override { return iLocked; }
  // Compares only the id word. This is the path Find takes when there is no hash table.
  int32_t Matches(const void* key) const override { return *static_cast<const int32_t*>(key) == iKey[0]; }
  // The offset is measured on a live object, because with two bases the MCachedObject part need
  // not start where the entry does. The inner block destroys the probe before the list is cleared,
  // so its id 0 does not stay there. Ids recorded earlier are lost too, so call this before the
  // deletions a test wants to check.
  static int32_t KeyOffset() {
    int32_t offset;
    {
      TEntry probe(0, 0);
      offset = int32_t(reinterpret_cast<const uint8_t*>(probe.iKey) -
                       reinterpret_cast<const uint8_t*>(static_cast<MCachedObject*>(&probe)));
    }
    gDeleted.clear();
    return offset;
  }
  int32_t iKey[2];
  int32_t iCost;
  int32_t iLocked;
};

// Lists ids from the most to the least recently used, without changing that order as Find would.
std::vector<int32_t> Order(const TObjectCache& cache) {
  std::vector<int32_t> ids;
  for (int32_t i = 0; i < cache.Count(); ++i) ids.push_back(static_cast<TEntry*>(cache.EntryAt(i))->iKey[0]);
  return ids;
}

struct CacheTest : ::testing::Test {
  CObjectCacheHolder iHolder{10, 0};
  TObjectCache& iCache = iHolder.iCache;
  void SetUp() override { gDeleted.clear(); }
  // The cache takes over the new entry and deletes it on eviction or clearing, so the returned
  // pointer is good only while the entry stays cached.
  TEntry* Add(int32_t id, int32_t cost = 4, int32_t locked = 0) {
    TEntry* e = new TEntry(id, cost, locked);
    EXPECT_EQ(iCache.Insert(e), 0);
    return e;
  }
  // A hit moves the entry to the front, so even a plain check with this helper changes what is
  // evicted next.
  TEntry* Find(int32_t id) {
    int32_t key[2] = {id, 0x5A5A};
    return static_cast<TEntry*>(iCache.Find(key));
  }
};

TEST_F(CacheTest, BudgetEvictsOldestUnlocked) {
  struct TCase {
    bool oldestLocked;
    std::vector<int32_t> evicted, remaining;
  } cases[] = {
      {false, {1}, {3, 2}},
      {true, {2}, {3, 1}},
  };
  for (const TCase& c : cases) {
    iCache.Clear();
    // Clear() deletes the previous case's entries and records them, so the list is emptied after
    // it.
    gDeleted.clear();
    Add(1, 4, c.oldestLocked ? 1 : 0);
    Add(2);
    Add(3);
    // The third entry would bring the cost to 12 against a budget of 10. One eviction frees 4,
    // which covers the excess of 2; a locked oldest entry is passed over and the next one goes.
    EXPECT_EQ(gDeleted, c.evicted);
    EXPECT_EQ(Order(iCache), c.remaining);
    EXPECT_EQ(iCache.TotalCost(), 8);
  }
}

// With nothing to evict, the insertion still succeeds and the cost goes to 12 over a budget of 10.
TEST_F(CacheTest, AllLockedMayExceedTheBudget) {
  Add(1, 4, 1);
  Add(2, 4, 1);
  Add(3, 4, 1);
  EXPECT_TRUE(gDeleted.empty());
  EXPECT_EQ(iCache.TotalCost(), 12);
}

TEST_F(CacheTest, MinimumCountSurvivesAHugeEviction) {
  iCache.iBudget = 1000;
  iCache.iMinCount = 2;
  for (int i = 1; i <= 5; ++i) Add(i);
  // Five entries cost 20. Eviction stops at the two newest, and the result is the cost actually
  // freed, 3 * 4 = 12.
  EXPECT_EQ(iCache.Evict(0x7fffffff), 12);
  EXPECT_EQ(Order(iCache), (std::vector<int32_t>{5, 4}));
}

TEST_F(CacheTest, FindMovesToTheFrontSoEvictionTakesAnother) {
  iCache.iBudget = 1000;
  Add(1);
  Add(2);
  Add(3);
  ASSERT_NE(Find(1), nullptr);
  EXPECT_EQ(Order(iCache), (std::vector<int32_t>{1, 3, 2}));
  EXPECT_EQ(iCache.Evict(4), 4);
  EXPECT_EQ(gDeleted, (std::vector<int32_t>{2}));
  EXPECT_EQ(Find(9), nullptr);
}

TEST_F(CacheTest, HashSizeThresholdsAndRemoval) {
  iCache.iMinCount = 48;
  iCache.iKeyOffset = TEntry::KeyOffset();
  ASSERT_EQ(iCache.SetHashSize(3167, nullptr), 0);
  EXPECT_EQ(iCache.iHash->iSize, 3967u);
  // The thresholds are four fifths and seven tenths of the slots, cut to whole numbers: 3967 * 0.8
  // = 3173.6 and 3967 * 0.7 = 2776.9.
  EXPECT_EQ(iCache.iHash->iRehashThreshold, 3173);
  EXPECT_EQ(iCache.iHash->iTrimThreshold, 2776);
  // Small expected counts still give a prime table whose cycles visit every
  // slot, so nothing inserted becomes unfindable.
  for (int32_t expected : {2, 3, 4, 5, 6, 7}) {
    iCache.iBudget = 1000;
    iCache.iMinCount = 0;
    ASSERT_EQ(iCache.SetHashSize(expected, nullptr), 0);
    const uint32_t size = iCache.iHash->iSize;
    for (uint32_t d = 2; d < size; ++d) EXPECT_NE(size % d, 0u) << size;
    iCache.iHash->iRehashThreshold = 1 << 20;  // no trimming: fill every slot
    // As many entries as slots leave no empty slot to end a search, so each lookup below has to
    // succeed by probing alone.
    for (uint32_t i = 0; i < size; ++i) Add(int32_t(i * 7 + 1), 1);
    for (uint32_t i = 0; i < size; ++i) EXPECT_NE(Find(int32_t(i * 7 + 1)), nullptr) << expected << " " << i;
    iCache.Clear();
  }
  // Zero removes the table; Find falls back to Matches.
  Add(5);
  ASSERT_EQ(iCache.SetHashSize(0, nullptr), 0);
  EXPECT_EQ(iCache.iHash, nullptr);
  Add(6);
  EXPECT_NE(Find(6), nullptr);
}

TEST_F(CacheTest, SetHashSizeClearsEntriesAndMarkerSlotsAreReused) {
  iCache.iBudget = 1000;
  Add(1);
  Add(2);
  iCache.iKeyOffset = TEntry::KeyOffset();
  ASSERT_EQ(iCache.SetHashSize(20, nullptr), 0);
  EXPECT_EQ(iCache.Count(), 0);
  // Setting a table size deletes the entries from the most recent to the oldest.
  EXPECT_EQ(gDeleted, (std::vector<int32_t>{2, 1}));
  const uint32_t size = iCache.iHash->iSize;
  // Keys 1 and 1 + size share a home slot.
  Add(1);
  Add(1 + int32_t(size));
  Add(2);
  // The order is now 2, 1 + size, 1, so index 1 is the newer of the two entries that share a home
  // slot.
  const uint32_t home = iCache.HashIndex(static_cast<TEntry*>(iCache.EntryAt(1))->iKey);
  EXPECT_EQ(iCache.iHash->iSlots[home]->iEntry, iCache.EntryAt(1));  // the newest takes the home slot
  // Three entries of cost 4 fill this budget exactly, so the next insertion has to evict one.
  iCache.iBudget = 12;
  Add(3);  // evicts key 1, the oldest
  EXPECT_EQ(gDeleted.back(), 1);
  int markers = 0;
  // An emptied slot holds the iDeleted marker instead of null, so that a search passing through it
  // goes on to entries placed further along.
  for (uint32_t i = 0; i < size; ++i) markers += iCache.iHash->iSlots[i] == iCache.iDeleted;
  EXPECT_EQ(markers, 1);
  EXPECT_NE(Find(1 + int32_t(size)), nullptr);
  EXPECT_NE(Find(3), nullptr);
  EXPECT_EQ(Find(1), nullptr);
  iCache.iBudget = 1000;
  Add(4);
  Add(5);
  for (int id : {3, 4, 5}) EXPECT_NE(Find(id), nullptr);
}

TEST_F(CacheTest, TrimToLoadNeverRemovesTheNewest) {
  iCache.iBudget = 1 << 20;
  iCache.iKeyOffset = TEntry::KeyOffset();
  ASSERT_EQ(iCache.SetHashSize(10, nullptr), 0);  // 13 slots: rehash at 10, trim to 9
  EXPECT_EQ(iCache.iHash->iSize, 13u);
  // Thirty entries cost only 120, far below the budget, so any removal here comes from the table's
  // load.
  for (int i = 1; i <= 30; ++i) {
    Add(i);
    ASSERT_NE(Find(i), nullptr);
    EXPECT_LE(iCache.Count(), 10);
  }
}

TEST_F(CacheTest, RingOperations) {
  TObjectCache::TRing ring{nullptr, 0, 0};
  TObjectCache::TNode a{}, b{}, c{};
  ring.LinkBefore(&a, nullptr);
  EXPECT_EQ(ring.iHead, &a);
  ring.LinkBefore(&b, nullptr);  // least recently used end
  EXPECT_EQ(ring.iHead, &a);
  // The ring is circular: the node before the head is the least recently used one. Linking before
  // null adds at that end and leaves the head alone, while inserting before the head makes the new
  // node the head.
  EXPECT_EQ(a.iPrev, &b);
  ring.InsertBefore(&c, &a);
  EXPECT_EQ(ring.iHead, &c);
  EXPECT_EQ(ring.iCount, 3);
  ring.Remove(&c);
  EXPECT_EQ(ring.iHead, &a);
  ring.Remove(&a);
  EXPECT_EQ(ring.iHead, &b);
  ring.Remove(&b);
  EXPECT_EQ(ring.iHead, nullptr);
  EXPECT_EQ(ring.iCount, 0);
}

// Random operations against a list model of the same rules.
TEST_F(CacheTest, RandomOperationsMatchAModel) {
  for (bool hashed : {false, true}) {
    iCache.Clear();
    if (hashed) {
      iCache.iKeyOffset = TEntry::KeyOffset();
      ASSERT_EQ(iCache.SetHashSize(64, nullptr), 0);
    } else {
      iCache.SetHashSize(0, nullptr);
      iCache.iKeyOffset = -1;
    }
    iCache.iBudget = 60;
    iCache.iMinCount = 3;
    struct TModel {
      int32_t id, cost;
      TEntry* entry;
    };
    std::list<TModel> model;  // front = most recent
    // Fixed seeds make a failing step repeatable.
    std::mt19937 rng(hashed ? 7 : 11);
    for (int step = 0; step < 4000; ++step) {
      // Of ten values, 0 to 4 look an id up, 5 to 8 insert, and 9 unlocks everything.
      const int op = rng() % 10;
      const int32_t id = int32_t(rng() % 40);
      if (op < 5) {
        TEntry* e = Find(id);
        auto it = std::find_if(model.begin(), model.end(), [&](const TModel& m) { return m.id == id; });
        ASSERT_EQ(e != nullptr, it != model.end()) << step;
        if (e) {
          ASSERT_EQ(e, it->entry);
          model.splice(model.begin(), model, it);
        }
      } else if (op < 9) {
        // An id already cached is only moved to the front, so the cache never holds duplicates and
        // the model can search by id.
        if (Find(id) != nullptr) {
          model.splice(model.begin(), model, std::find_if(model.begin(), model.end(), [&](const TModel& m) { return m.id == id; }));
          continue;
        }
        const int32_t cost = 1 + int32_t(rng() % 9);
        const int32_t locked = rng() % 8 == 0;
        // Model eviction: from the least recent, skipping locked ones.
        int32_t total = 0;
        for (auto& m : model) total += m.cost;
        // Room is made before the new entry is counted: with a total of 58 and a cost of 7, at
        // least 5 must be freed. The minimum of 3 likewise refers to the entries already there.
        int32_t excess = total + cost - 60, freed = 0;
        if (excess > 0) {
          for (auto it = std::prev(model.end());;) {
            if (freed >= excess || int32_t(model.size()) <= 3) break;
            const bool last = it == model.begin();
            // The neighbour is taken before the erase, which would invalidate the iterator.
            auto next = last ? it : std::prev(it);
            if (!it->entry->iLocked) {
              freed += it->cost;
              model.erase(it);
            }
            if (last) break;
            it = next;
          }
        }
        // The real insertion comes after the model's eviction, because the model reads the lock
        // flags of entries that this call may delete.
        TEntry* e = Add(id, cost, locked);
        model.push_front({id, cost, e});
      } else {
        // Unlock everything now and then so that eviction keeps working.
        for (auto& m : model) m.entry->iLocked = 0;
      }
      ASSERT_EQ(iCache.Count(), int32_t(model.size())) << step;
      int32_t total = 0;
      int32_t i = 0;
      for (auto& m : model) {
        total += m.cost;
        // Comparing addresses position by position checks the full order of use, and that both
        // sides evicted the same entries.
        ASSERT_EQ(iCache.EntryAt(i++), m.entry) << step;
      }
      ASSERT_EQ(iCache.TotalCost(), total);
    }
  }
}

}  // namespace
