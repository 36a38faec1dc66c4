#include "AllocSpace.h"

#include <cstring>

#include "platform/Log.h"
#include "nativedk/runtime.h"

namespace Aurel::Platform {
namespace {

using Chunk = AllocSpace::Chunk;

constexpr uint32_t kPinuse = 1;  // the previous chunk is in use
constexpr uint32_t kCinuse = 2;  // this chunk is in use
constexpr uint32_t kFlags = 7;
constexpr uint32_t kHeader = 8;           // prevFoot + head
constexpr uint32_t kOverhead = 4;         // an in-use chunk also uses the next one's prevFoot
constexpr uint32_t kMinChunk = 16;
constexpr uint32_t kMinLarge = 256;       // chunks from here on live in the tries
constexpr uint32_t kMaxRequest = 0xFFFFFFFFu - 0x10000;  // leaves room for rounding and growth
constexpr uint32_t kInTrie = 0x100;       // index flag: the chunk is a trie node (not only a ring member)
constexpr uint32_t kFenceSize = 16;

const char* const kSource = "webkitsupport/platform/memorymanagement/DlmallocWrapper";

inline uint32_t sizeOf(const Chunk* c) { return c->head & ~kFlags; }
inline bool cinuse(const Chunk* c) { return c->head & kCinuse; }
inline bool pinuse(const Chunk* c) { return c->head & kPinuse; }
inline Chunk* at(const void* p, uint32_t offset) {
  return reinterpret_cast<Chunk*>(const_cast<char*>(reinterpret_cast<const char*>(p)) + offset);
}
inline Chunk* before(const void* p, uint32_t offset) {
  return reinterpret_cast<Chunk*>(const_cast<char*>(reinterpret_cast<const char*>(p)) - offset);
}
inline void* toMem(Chunk* c) { return reinterpret_cast<char*>(c) + kHeader; }
inline Chunk* toChunk(const void* mem) { return before(mem, kHeader); }
inline uint32_t requestToSize(uint32_t req) { return req < kMinChunk - kOverhead ? kMinChunk : (req + kOverhead + 7) & ~7u; }
inline bool isSmall(uint32_t size) { return size < kMinLarge; }
inline unsigned smallIndex(uint32_t size) { return size >> 3; }
inline uint32_t addr(const void* p) { return uint32_t(reinterpret_cast<uintptr_t>(p)); }

// Free chunk of `size` whose predecessor is in use: header, and its size in
// the next chunk's prevFoot.
inline void setFree(Chunk* c, uint32_t size) {
  c->head = size | kPinuse;
  at(c, size)->prevFoot = size;
}
// In-use chunk of `size`; marks the next chunk's predecessor in use.
inline void setInuse(Chunk* c, uint32_t size) {
  c->head = (c->head & kPinuse) | size | kCinuse;
  at(c, size)->head |= kPinuse;
}
// In-use chunk whose predecessor is in use.
inline void setInuseAndPinuse(Chunk* c, uint32_t size) {
  c->head = size | kPinuse | kCinuse;
  at(c, size)->head |= kPinuse;
}
// Split: c takes nb in use, the rest becomes a free chunk of rsize.
inline Chunk* splitOff(Chunk* c, uint32_t nb, uint32_t rsize) {
  c->head = nb | kPinuse | kCinuse;
  Chunk* r = at(c, nb);
  setFree(r, rsize);
  return r;
}

// Two size classes per power of two from 256 up; class 31 takes the rest.
inline unsigned treeIndex(uint32_t size) {
  uint32_t x = size >> 8;
  if (x == 0) return 0;
  if (x > 0xFFFF) return 31;
  unsigned k = 31u - unsigned(__builtin_clz(x));
  return (k << 1) + ((size >> (k + 7)) & 1);
}
// The bit a trie of class i branches on first.
inline unsigned firstBranchBit(unsigned i) { return i == 31 ? 31 : (i >> 1) + 6; }

inline unsigned lowestBit(uint32_t map) { return unsigned(__builtin_ctz(map)); }
inline uint32_t bitsAbove(unsigned i) { return i >= 31 ? 0 : (~0u << (i + 1)); }

constexpr uint32_t kCacheMax = 1024;  // largest chunk a thread keeps
// Chunks a thread keeps of one size: 15 up to 512 bytes, 6 of the larger
// ones, so that rarely used large sizes do not hold much memory away from
// the space.
constexpr uint8_t kCacheCount = 15;
inline uint8_t keepLimit(uint32_t size) { return size <= 512 ? kCacheCount : 6; }

}  // namespace

// Freed chunks a thread keeps, by size, still marked in use in the space.
// Kept chunks link through their first word; the second holds the cache's
// key, which tells a second free of a kept chunk. `serial` names the space
// the chunks belong to (0: none); the space may be gone by the time the
// cache is next used, so the cache never holds a pointer it would follow
// without finding the serial among the live spaces first.
struct AllocSpace::ThreadCache {
  static constexpr unsigned kBins = kCacheMax / 8 + 1;
  uint64_t serial = 0;
  uint32_t bytes = 0;  // kept, in all sizes
  Chunk* head[kBins] = {};
  uint8_t count[kBins] = {};
  void forget() {
    for (unsigned i = 0; i < kBins; ++i) {
      head[i] = nullptr;
      count[i] = 0;
    }
    bytes = 0;
    serial = 0;
  }
  ~ThreadCache() { AllocSpace::releaseCache(*this); }
};

namespace {
thread_local AllocSpace::ThreadCache t_caches[2];

// The spaces with a thread cache that still exist. The lock is held while a
// thread gives kept chunks back to a space other than the one it calls (at
// thread exit, or when the slot passes to another space), so a space is not
// destroyed in the middle of it; a space's own calls never take it.
SpaceLock g_liveLock;
AllocSpace* g_live = nullptr;
uint64_t g_lastSerial = 0;
}  // namespace

AllocSpace::~AllocSpace() {
  if (!serial_) return;
  SpaceGuard g(g_liveLock);
  for (AllocSpace** p = &g_live; *p; p = &(*p)->nextLive_) {
    if (*p == this) {
      *p = nextLive_;
      break;
    }
  }
  serial_ = 0;
}

void AllocSpace::enableThreadCache(unsigned slot) {
  if (slot >= 2) {
    cacheSlot_ = -1;
    return;
  }
  if (!serial_) {
    SpaceGuard g(g_liveLock);
    serial_ = ++g_lastSerial;
    nextLive_ = g_live;
    g_live = this;
  }
  cacheSlot_ = int(slot);
}

void AllocSpace::flushThreadCache() {
  if (cacheSlot_ >= 0) flushCache(t_caches[cacheSlot_]);
}

unsigned AllocSpace::keptChunks() const {
  if (cacheSlot_ < 0) return 0;
  const ThreadCache& tc = t_caches[cacheSlot_];
  if (tc.serial != serial_) return 0;
  unsigned n = 0;
  for (uint8_t c : tc.count) n += c;
  return n;
}

uint32_t AllocSpace::keptBytes() const {
  if (cacheSlot_ < 0) return 0;
  const ThreadCache& tc = t_caches[cacheSlot_];
  return tc.serial == serial_ ? tc.bytes : 0;
}

// The cache's chunks go back to this space, its own.
void AllocSpace::flushCache(ThreadCache& cache) {
  if (!serial_ || cache.serial != serial_) return;
  SpaceGuard g(stateLock);
  for (unsigned i = 0; i < ThreadCache::kBins; ++i) {
    while (Chunk* c = cache.head[i]) {
      cache.head[i] = c->fd;
      c->bk = nullptr;
      freeChecked(toMem(c));
    }
    cache.count[i] = 0;
  }
  cache.bytes = 0;
  cache.serial = 0;  // the next kept chunk names the space again
}

// The cache's chunks go back to whichever space they belong to if it still
// exists; those of a destroyed space are dropped untouched.
void AllocSpace::releaseCache(ThreadCache& cache) {
  if (!cache.serial) return;
  SpaceGuard g(g_liveLock);
  for (AllocSpace* s = g_live; s; s = s->nextLive_) {
    if (s->serial_ == cache.serial) {
      s->flushCache(cache);
      break;
    }
  }
  cache.forget();
}

// The calling thread's cache passes to this space.
void AllocSpace::adoptCache(ThreadCache& cache) {
  releaseCache(cache);
  cache.serial = serial_;
}

void AllocSpace::corrupted(int line, const char* where) { crash(kSource, line, where); }

void AllocSpace::setMoreCore(MoreCore moreCore) {
  moreCore_ = moreCore;
  checkValue_ = 0;
}

void AllocSpace::ensureParameters() {
  if (checkValue_ != 0) return;
  SpaceGuard g(globalLock);
  if (checkValue_ != 0) return;
  pageSize_ = kPageSize;
  granularity_ = kGranularity;
  mmapThreshold_ = 0xFFFFFFFFu;  // never maps: everything comes from moreCore
  trimThreshold_ = kTrimThreshold;
  defaultFlags_ = 1;  // locking on, mapping off
  for (unsigned i = 0; i < kSmallBins; ++i) smallBins_[i].fd = smallBins_[i].bk = &smallBins_[i];
  // The check value: from the tick count, never 0, low bits clear.
  uint32_t v = (ndk::rt::getticks() ^ 0x55555555u) | 8u;
  v &= ~7u;
  magic_ = v;
  checkValue_ = v;
}

// ---- bins ------------------------------------------------------------------

void AllocSpace::insertSmall(Chunk* c, uint32_t size) {
  unsigned i = smallIndex(size);
  Chunk* b = smallBin(i);
  Chunk* f = b->fd;
  smallMap_ |= 1u << i;
  c->fd = f;
  c->bk = b;
  f->bk = c;
  b->fd = c;
}

void AllocSpace::unlinkSmall(Chunk* c, uint32_t size, const char* where) {
  unsigned i = smallIndex(size);
  Chunk* f = c->fd;
  Chunk* b = c->bk;
  if (f->bk != c || b->fd != c) corrupted(__LINE__, where);
  f->bk = b;
  b->fd = f;
  if (f == b) smallMap_ &= ~(1u << i);
}

void AllocSpace::insertTree(Chunk* x, uint32_t size) {
  unsigned i = treeIndex(size);
  x->child[0] = x->child[1] = nullptr;
  Chunk** root = &treeBins_[i];
  if (!(treeMap_ & (1u << i))) {
    treeMap_ |= 1u << i;
    *root = x;
    x->parent = nullptr;
    x->index = i | kInTrie;
    x->fd = x->bk = x;
    return;
  }
  Chunk* t = *root;
  unsigned bit = firstBranchBit(i);
  for (;;) {
    if (sizeOf(t) == size) {
      // Same size: join the node's ring, outside the trie.
      Chunk* f = t->fd;
      if (f->bk != t) corrupted(__LINE__, "aurel_dlfree");
      t->fd = f->bk = x;
      x->fd = f;
      x->bk = t;
      x->parent = nullptr;
      x->index = i;
      return;
    }
    Chunk** slot = &t->child[(size >> bit) & 1];
    if (bit > 0) --bit;
    if (*slot) {
      t = *slot;
      continue;
    }
    *slot = x;
    x->parent = t;
    x->index = i | kInTrie;
    x->fd = x->bk = x;
    return;
  }
}

void AllocSpace::unlinkTree(Chunk* x, const char* where) {
  const unsigned i = x->index & 0xFF;
  if (i >= kTreeBins) corrupted(__LINE__, where);
  if (x->bk != x) {
    Chunk* f = x->fd;
    Chunk* r = x->bk;
    if (f->bk != x || r->fd != x) corrupted(__LINE__, where);
    f->bk = r;
    r->fd = f;
    if (!(x->index & kInTrie)) return;
    // r takes x's place in the trie.
    r->index = i | kInTrie;
    r->parent = x->parent;
    r->child[0] = x->child[0];
    r->child[1] = x->child[1];
    for (Chunk* c : r->child)
      if (c) c->parent = r;
    if (!x->parent) {
      treeBins_[i] = r;
    } else {
      Chunk* p = x->parent;
      if (p->child[0] == x) p->child[0] = r;
      else if (p->child[1] == x) p->child[1] = r;
      else corrupted(__LINE__, where);
    }
    return;
  }
  // x is alone with its size: a leaf of its subtree replaces it.
  Chunk* r = nullptr;
  if (x->child[1] || x->child[0]) {
    r = x->child[1] ? x->child[1] : x->child[0];
    while (r->child[1] || r->child[0]) r = r->child[1] ? r->child[1] : r->child[0];
    Chunk* rp = r->parent;
    if (rp->child[0] == r) rp->child[0] = nullptr;
    else if (rp->child[1] == r) rp->child[1] = nullptr;
    else corrupted(__LINE__, where);
    r->parent = x->parent;
    r->child[0] = x->child[0];
    r->child[1] = x->child[1];
    for (Chunk* c : r->child)
      if (c) c->parent = r;
  }
  if (!x->parent) {
    if (treeBins_[i] != x) corrupted(__LINE__, where);
    treeBins_[i] = r;
    if (!r) treeMap_ &= ~(1u << i);
  } else {
    Chunk* p = x->parent;
    if (p->child[0] == x) p->child[0] = r;
    else if (p->child[1] == x) p->child[1] = r;
    else corrupted(__LINE__, where);
  }
}

void AllocSpace::insertChunk(Chunk* c, uint32_t size) {
  if (isSmall(size)) insertSmall(c, size);
  else insertTree(c, size);
}

void AllocSpace::unlinkChunk(Chunk* c, uint32_t size, const char* where) {
  if (isSmall(size)) unlinkSmall(c, size, where);
  else unlinkTree(c, where);
}

// The remainder of a split becomes the designated victim; the previous one
// goes to its bin.
void AllocSpace::replaceVictim(Chunk* c, uint32_t size) {
  if (dvSize_) insertChunk(dv_, dvSize_);
  dv_ = c;
  dvSize_ = size;
}

// ---- allocation paths -------------------------------------------------------

void* AllocSpace::takeSmallExact(unsigned idx, uint32_t nb) {
  // A chunk of exactly nb, or 8 more (too little to split off).
  uint32_t bits = (smallMap_ >> idx) & 3u;
  idx += ~bits & 1u;
  Chunk* b = smallBin(idx);
  Chunk* p = b->fd;
  if (!okAddress(p)) corrupted(__LINE__, "aurel_dlmalloc");
  const uint32_t size = idx << 3;
  unlinkSmall(p, size, "aurel_dlmalloc");
  setInuseAndPinuse(p, size);
  return toMem(p);
}

void* AllocSpace::takeSmallLarger(uint32_t nb, unsigned idx) {
  uint32_t larger = smallMap_ & bitsAbove(idx);
  unsigned i = lowestBit(larger);
  Chunk* p = smallBin(i)->fd;
  if (!okAddress(p)) corrupted(__LINE__, "aurel_dlmalloc");
  const uint32_t size = i << 3;
  unlinkSmall(p, size, "aurel_dlmalloc");
  const uint32_t rsize = size - nb;
  if (rsize < kMinChunk) {
    setInuseAndPinuse(p, size);
  } else {
    Chunk* r = splitOff(p, nb, rsize);
    replaceVictim(r, rsize);
  }
  return toMem(p);
}

// The smallest chunk of the tries, for a small request.
void* AllocSpace::takeSmallFromTree(uint32_t nb) {
  unsigned i = lowestBit(treeMap_);
  Chunk* t = treeBins_[i];
  Chunk* v = t;
  uint32_t rsize = sizeOf(t) - nb;
  while ((t = t->child[0] ? t->child[0] : t->child[1]) != nullptr) {
    uint32_t trem = sizeOf(t) - nb;
    if (trem < rsize) {
      rsize = trem;
      v = t;
    }
  }
  if (!okAddress(v)) corrupted(__LINE__, "tmalloc_small");
  Chunk* r = at(v, nb);
  if (addr(r) <= addr(v)) corrupted(__LINE__, "tmalloc_small");
  unlinkTree(v, "tmalloc_small");
  if (rsize < kMinChunk) {
    setInuseAndPinuse(v, rsize + nb);
  } else {
    splitOff(v, nb, rsize);
    replaceVictim(r, rsize);
  }
  return toMem(v);
}

// Best fit in the tries for a large request; null when the designated
// victim fits at least as well.
void* AllocSpace::takeLargeFromTree(uint32_t nb) {
  Chunk* v = nullptr;
  uint32_t rsize = 0u - nb;  // larger than any remainder
  unsigned idx = treeIndex(nb);
  Chunk* t = treeBins_[idx];
  if (t) {
    unsigned bit = firstBranchBit(idx);
    Chunk* rst = nullptr;  // the deepest right subtree passed by
    for (;;) {
      uint32_t trem = sizeOf(t) - nb;
      if (trem < rsize) {
        v = t;
        rsize = trem;
        if (rsize == 0) break;
      }
      Chunk* rt = t->child[1];
      t = t->child[(nb >> bit) & 1];
      if (bit > 0) --bit;
      if (rt && rt != t) rst = rt;
      if (!t) {
        t = rst;
        break;
      }
    }
  }
  if (!t && !v) {
    uint32_t larger = treeMap_ & bitsAbove(idx);
    if (larger) t = treeBins_[lowestBit(larger)];
  }
  while (t) {  // the smallest of subtree t
    uint32_t trem = sizeOf(t) - nb;
    if (trem < rsize) {
      rsize = trem;
      v = t;
    }
    t = t->child[0] ? t->child[0] : t->child[1];
  }
  if (!v || rsize >= dvSize_ - nb) return nullptr;  // dvSize_ < nb wraps: any fit wins
  if (!okAddress(v)) corrupted(__LINE__, "tmalloc_large");
  Chunk* r = at(v, nb);
  if (addr(r) <= addr(v)) corrupted(__LINE__, "tmalloc_large");
  unlinkTree(v, "tmalloc_large");
  if (rsize < kMinChunk) {
    setInuseAndPinuse(v, rsize + nb);
  } else {
    splitOff(v, nb, rsize);
    insertChunk(r, rsize);
  }
  return toMem(v);
}

void* AllocSpace::takeFromVictim(uint32_t nb) {
  Chunk* p = dv_;
  const uint32_t rsize = dvSize_ - nb;
  if (rsize >= kMinChunk) {
    Chunk* r = splitOff(p, nb, rsize);
    dv_ = r;
    dvSize_ = rsize;
  } else {
    const uint32_t size = dvSize_;
    dv_ = nullptr;
    dvSize_ = 0;
    setInuseAndPinuse(p, size);
  }
  return toMem(p);
}

void* AllocSpace::takeFromTop(uint32_t nb) {
  const uint32_t rsize = topSize_ - nb;
  Chunk* p = top_;
  Chunk* r = at(p, nb);
  top_ = r;
  topSize_ = rsize;
  r->head = rsize | kPinuse;
  p->head = nb | kPinuse | kCinuse;
  return toMem(p);
}

// A new, non-contiguous piece of memory: the old top is closed with a fence
// and freed, and the new piece becomes the top.
void AllocSpace::addSegment(char* base, uint32_t size) {
  if (segmentCount_ >= kMaxSegments) corrupted(__LINE__, "add_segment");
  if (top_) {
    Chunk* old = top_;
    uint32_t oldSize = topSize_;
    if (oldSize < kFenceSize) corrupted(__LINE__, "add_segment");
    uint32_t freeSize = oldSize - kFenceSize;
    if (freeSize < kMinChunk) freeSize = 0;
    Chunk* fence = at(old, freeSize);
    fence->head = (oldSize - freeSize) | kCinuse | (freeSize ? 0 : (old->head & kPinuse));
    if (freeSize) {
      old->head = freeSize | (old->head & kPinuse);
      at(old, freeSize)->prevFoot = freeSize;
      // old is free and its predecessor's flag is kept.
      if (!pinuse(old)) {
        // merge with a free predecessor
        uint32_t prevSize = old->prevFoot;
        Chunk* prev = before(old, prevSize);
        if (prev == dv_) {
          dv_ = nullptr;
          dvSize_ = 0;
        } else {
          unlinkChunk(prev, prevSize, "add_segment");
        }
        old = prev;
        freeSize += prevSize;
        old->head = freeSize | kPinuse;
        at(old, freeSize)->prevFoot = freeSize;
      }
      insertChunk(old, freeSize);
    }
  }
  segments_[segmentCount_++] = Segment{base, size};
  if (!leastAddr_ || base < leastAddr_) leastAddr_ = base;
  top_ = reinterpret_cast<Chunk*>(base);
  topSize_ = size;
  top_->head = size | kPinuse;
}

void* AllocSpace::systemAllocate(uint32_t nb) {
  if (!extendTop(nb, false)) return nullptr;
  if (topSize_ < nb + kMinChunk) return nullptr;
  return takeFromTop(nb);
}

// Obtains memory from moreCore so that the top can hold nb bytes and a
// minimal chunk after them. With `contiguousOnly`, memory that does not
// continue the top is not taken as a new segment (the caller wants the
// top itself to grow); false when nothing was added, or nothing usable.
bool AllocSpace::extendTop(uint32_t nb, bool contiguousOnly) {
  if (nb > kMaxRequest) return false;
  // Room for the request and a minimal top after it.
  uint64_t need = uint64_t(nb) + kMinChunk;
  if (top_) need = need > topSize_ ? need - topSize_ : 0;
  uint64_t ask = (need + granularity_ - 1) & ~uint64_t(granularity_ - 1);
  if (ask == 0 || ask > 0x7FFFF000u) return false;
  char* br;
  {
    SpaceGuard g(globalLock);
    if (growing_) corrupted(__LINE__, "aurel_dlmalloc");  // moreCore allocated from its own space
    growing_ = true;
    br = static_cast<char*>(moreCore_(int32_t(ask)));
    growing_ = false;
  }
  if (br == reinterpret_cast<char*>(-1) || !br) return false;
  footprint_ += uint32_t(ask);
  if (footprint_ > maxFootprint_) maxFootprint_ = footprint_;
  Segment* last = segmentCount_ ? &segments_[segmentCount_ - 1] : nullptr;
  if (top_ && last && br == last->base + last->size &&
      reinterpret_cast<char*>(top_) + topSize_ == br) {
    last->size += uint32_t(ask);
    topSize_ += uint32_t(ask);
    top_->head = topSize_ | (top_->head & kPinuse);
    return true;
  }
  if (addr(br) & 7) corrupted(__LINE__, "add_segment");  // moreCore gives aligned memory
  addSegment(br, uint32_t(ask));
  return !contiguousOnly;
}

// Gives whole pages at the top back when more than the trim threshold is free
// there, down to what the threshold allows: the next growth of the top then
// finds those pages still committed (and the free top never exceeds the
// threshold after a free). True when something was given back.
bool AllocSpace::trimTop() {
  if (!top_ || topSize_ <= trimThreshold_ || !segmentCount_) return false;
  Segment& last = segments_[segmentCount_ - 1];
  char* end = last.base + last.size;
  if (reinterpret_cast<char*>(top_) + topSize_ != end) return false;
  uint32_t extra = ((topSize_ - trimThreshold_ + granularity_ - 1) / granularity_) * granularity_;
  if (extra == 0) return false;
  if (extra > 0x7FFFF000u) extra = 0x7FFFF000u;
  char* now;
  {
    SpaceGuard g(globalLock);
    growing_ = true;
    char* br = static_cast<char*>(moreCore_(0));
    if (br != end) {
      growing_ = false;
      return false;
    }
    char* old = static_cast<char*>(moreCore_(-int32_t(extra)));
    now = static_cast<char*>(moreCore_(0));
    growing_ = false;
    if (old == reinterpret_cast<char*>(-1) || now == reinterpret_cast<char*>(-1) || now >= end) return false;
  }
  uint32_t released = uint32_t(end - now);
  if (released >= topSize_) corrupted(__LINE__, "aurel_dlfree");
  last.size -= released;
  topSize_ -= released;
  top_->head = topSize_ | (top_->head & kPinuse);
  footprint_ -= released;
  return true;
}

void* AllocSpace::mallocLocked(uint32_t nb) {
  if (isSmall(nb)) {
    unsigned idx = smallIndex(nb);
    if ((smallMap_ >> idx) & 3u) return takeSmallExact(idx, nb);
    if (nb <= dvSize_) return takeFromVictim(nb);
    if (smallMap_ & bitsAbove(idx)) return takeSmallLarger(nb, idx);
    if (treeMap_) return takeSmallFromTree(nb);
  } else {
    if (treeMap_)
      if (void* m = takeLargeFromTree(nb)) return m;
    if (nb <= dvSize_) return takeFromVictim(nb);
  }
  if (top_ && nb + kMinChunk <= topSize_ && nb < topSize_) return takeFromTop(nb);
  return systemAllocate(nb);
}

void* AllocSpace::malloc(size_t bytes) {
  if (bytes > kMaxRequest) return nullptr;
  const uint32_t nb = requestToSize(uint32_t(bytes));
  if (cacheSlot_ >= 0 && nb <= kCacheMax) {
    ThreadCache& tc = t_caches[cacheSlot_];
    Chunk* c = tc.head[nb >> 3];
    if (c && tc.serial == serial_) {
      tc.head[nb >> 3] = c->fd;
      --tc.count[nb >> 3];
      tc.bytes -= nb;
      c->bk = nullptr;
      return toMem(c);
    }
  }
  SpaceGuard g(stateLock);
  ensureParameters();
  if (magic_ != checkValue_ || growing_) corrupted(__LINE__, "aurel_dlmalloc");
  void* mem = mallocLocked(nb);
  if (!mem && cacheSlot_ >= 0 && t_caches[cacheSlot_].serial == serial_) {
    flushCache(t_caches[cacheSlot_]);  // kept chunks may merge into room
    mem = mallocLocked(nb);
  }
  return mem;
}

// Frees chunk c of `size` (already checked), merging with free neighbours.
void AllocSpace::freeLocked(Chunk* c, uint32_t size, const char* where) {
  Chunk* next = at(c, size);
  if (!pinuse(c)) {
    const uint32_t prevSize = c->prevFoot;
    Chunk* prev = before(c, prevSize);
    if (prevSize < kMinChunk || (prevSize & 7) || !okAddress(prev)) corrupted(__LINE__, where);
    size += prevSize;
    c = prev;
    if (c == dv_) {
      if (!cinuse(next)) {
        if (next == top_) {
          topSize_ += size;
          top_ = c;
          c->head = topSize_ | kPinuse;
          dv_ = nullptr;
          dvSize_ = 0;
          trimTop();
          return;
        }
      } else {
        dvSize_ = size;
        next->head &= ~kPinuse;
        setFree(c, size);
        return;
      }
    } else {
      unlinkChunk(c, prevSize, where);
    }
  }
  if (!cinuse(next)) {
    if (next == top_) {
      topSize_ += size;
      top_ = c;
      c->head = topSize_ | kPinuse;
      if (c == dv_) {
        dv_ = nullptr;
        dvSize_ = 0;
      }
      trimTop();
      return;
    }
    if (next == dv_) {
      if (c == dv_) corrupted(__LINE__, where);
      dvSize_ += size;
      dv_ = c;
      setFree(c, dvSize_);
      return;
    }
    const uint32_t nextSize = sizeOf(next);
    if (nextSize < kMinChunk || !okAddress(next)) corrupted(__LINE__, where);
    unlinkChunk(next, nextSize, where);
    size += nextSize;
    setFree(c, size);
    if (c == dv_) {
      dvSize_ = size;
      return;
    }
  } else {
    next->head &= ~kPinuse;
    setFree(c, size);
  }
  if (c == dv_) {
    dvSize_ = size;
    return;
  }
  insertChunk(c, size);
}

void AllocSpace::free(void* mem) {
  if (!mem) return;
  if (cacheSlot_ >= 0 && checkValue_ != 0) {
    Chunk* c = toChunk(mem);
    const uint32_t size = sizeOf(c);
    // Only a chunk of this space below its top: anything else takes the
    // checked path under the lock.
    Chunk* top = __atomic_load_n(&top_, __ATOMIC_RELAXED);
    if (!(addr(mem) & 7) && okAddress(c) && top && addr(c) < addr(top) && cinuse(c) && size >= kMinChunk &&
        size <= kCacheMax && addr(c) + size <= addr(top)) {
      ThreadCache& tc = t_caches[cacheSlot_];
      if (tc.serial != serial_) adoptCache(tc);  // it held another space's chunks, or none
      const unsigned i = size >> 3;
      Chunk* key = reinterpret_cast<Chunk*>(uintptr_t(addr(&tc) ^ checkValue_));
      if (c->bk == key) {
        for (Chunk* k = tc.head[i]; k; k = k->fd)
          if (k == c) corrupted(__LINE__, "aurel_dlfree");  // freed twice
      }
      const uint8_t limit = keepLimit(size);
      if (tc.count[i] < limit) {
        c->fd = tc.head[i];
        c->bk = key;
        tc.head[i] = c;
        ++tc.count[i];
        tc.bytes += size;
        return;
      }
      // Full: half of the kept chunks of this size go back with it, under
      // one lock; the rest serve the next requests.
      SpaceGuard g(stateLock);
      while (tc.count[i] > limit / 2) {
        Chunk* k = tc.head[i];
        tc.head[i] = k->fd;
        --tc.count[i];
        tc.bytes -= size;
        k->bk = nullptr;
        freeChecked(toMem(k));
      }
      freeChecked(mem);
      return;
    }
  }
  SpaceGuard g(stateLock);
  freeChecked(mem);
}

void AllocSpace::freeChecked(void* mem) {
  ensureParameters();
  if (magic_ != checkValue_ || growing_) corrupted(__LINE__, "aurel_dlfree");
  Chunk* c = toChunk(mem);
  if ((addr(mem) & 7) || !okAddress(c) || (top_ && addr(c) >= addr(top_)) || !cinuse(c))
    corrupted(__LINE__, "aurel_dlfree");
  const uint32_t size = sizeOf(c);
  Chunk* next = at(c, size);
  if (size < kMinChunk || addr(next) <= addr(c) || !pinuse(next) ||
      (top_ && addr(next) > addr(top_) && addr(c) < addr(top_)))
    corrupted(__LINE__, "aurel_dlfree");
  freeLocked(c, size, "aurel_dlfree");
}

void* AllocSpace::calloc(size_t count, size_t size) {
  size_t req = 0;
  if (count != 0) {
    req = count * size;
    // Only operands of more than 16 bits can overflow 32 bits.
    if (((count | size) & ~size_t(0xFFFF)) && req / count != size) req = size_t(-1);
  }
  void* mem = malloc(req);
  if (mem) memset(mem, 0, usableSize(mem));
  return mem;
}

size_t AllocSpace::usableSize(const void* mem) {
  if (!mem) return 0;
  const Chunk* c = toChunk(mem);
  if (!cinuse(c)) return 0;
  return sizeOf(c) - kOverhead;
}

void* AllocSpace::reallocLocked(void* mem, size_t bytes) {
  if (bytes > kMaxRequest) return nullptr;
  Chunk* c = toChunk(mem);
  if ((addr(mem) & 7) || !okAddress(c) || (top_ && addr(c) >= addr(top_)) || !cinuse(c))
    corrupted(__LINE__, "internal_realloc");
  const uint32_t oldSize = sizeOf(c);
  Chunk* next = at(c, oldSize);
  if (oldSize < kMinChunk || addr(next) <= addr(c) || !pinuse(next)) corrupted(__LINE__, "internal_realloc");
  const uint32_t nb = requestToSize(uint32_t(bytes));
  if (oldSize >= nb) {
    const uint32_t rsize = oldSize - nb;
    if (rsize >= kMinChunk) {
      Chunk* r = at(c, nb);
      setInuse(c, nb);
      r->head = rsize | kPinuse | kCinuse;
      freeLocked(r, rsize, "internal_realloc");
    }
    return mem;
  }
  // A chunk just below the top grows into it, the top growing first when
  // it is too small (no copy).
  if (next == top_ && oldSize + topSize_ <= nb + kMinChunk) extendTop(nb - oldSize + 1, true);
  if (next == top_ && oldSize + topSize_ > nb + kMinChunk) {
    const uint32_t newTop = oldSize + topSize_ - nb;
    setInuse(c, nb);
    top_ = at(c, nb);
    topSize_ = newTop;
    top_->head = newTop | kPinuse;
    return mem;
  }
  if (next == dv_ && oldSize + dvSize_ >= nb) {
    const uint32_t total = oldSize + dvSize_;
    const uint32_t rsize = total - nb;
    if (rsize >= kMinChunk) {
      setInuse(c, nb);
      Chunk* r = at(c, nb);
      setFree(r, rsize);
      at(r, rsize)->head &= ~kPinuse;
      dv_ = r;
      dvSize_ = rsize;
    } else {
      dv_ = nullptr;
      dvSize_ = 0;
      setInuse(c, total);
    }
    return mem;
  }
  if (next != top_ && next != dv_ && !cinuse(next)) {
    const uint32_t nextSize = sizeOf(next);
    if (oldSize + nextSize >= nb) {
      unlinkChunk(next, nextSize, "internal_realloc");
      const uint32_t total = oldSize + nextSize;
      const uint32_t rsize = total - nb;
      if (rsize >= kMinChunk) {
        setInuse(c, nb);
        Chunk* r = at(c, nb);
        r->head = rsize | kPinuse | kCinuse;
        at(r, rsize)->head |= kPinuse;
        freeLocked(r, rsize, "internal_realloc");
      } else {
        setInuse(c, total);
      }
      return mem;
    }
  }
  // It has to move: the caller allocates, copies and frees.
  return nullptr;
}

void* AllocSpace::realloc(void* mem, size_t bytes) {
  if (!mem) return malloc(bytes);
  size_t keep;
  {
    SpaceGuard g(stateLock);
    ensureParameters();
    if (magic_ != checkValue_ || growing_) corrupted(__LINE__, "internal_realloc");
    if (void* same = reallocLocked(mem, bytes)) return same;
    if (bytes > kMaxRequest) return nullptr;
    keep = sizeOf(toChunk(mem)) - kOverhead;
  }
  // Moving: through malloc and free, whose fast paths (the thread's kept
  // chunks) serve small blocks without the lock.
  void* fresh = malloc(bytes);
  if (!fresh) return nullptr;
  memcpy(fresh, mem, keep);
  SpaceGuard g(stateLock);
  freeChecked(mem);
  return fresh;
}

void* AllocSpace::memalignLocked(size_t alignment, size_t bytes) {
  if (alignment < kMinChunk) alignment = kMinChunk;
  if (alignment & (alignment - 1)) {
    size_t a = kMinChunk;
    while (a < alignment && a < 0x80000000u) a <<= 1;
    alignment = a;
  }
  if (bytes >= kMaxRequest - alignment - kMinChunk) return nullptr;
  const uint32_t nb = requestToSize(uint32_t(bytes));
  const uint32_t req = nb + uint32_t(alignment) + kMinChunk - kOverhead;
  char* mem = static_cast<char*>(mallocLocked(requestToSize(req)));
  if (!mem) return nullptr;
  Chunk* p = toChunk(mem);
  if (addr(mem) % alignment != 0) {
    // The first aligned spot that leaves room for a free chunk before it.
    char* br = reinterpret_cast<char*>((addr(mem) + alignment - 1) & ~uint32_t(alignment - 1)) - kHeader;
    if (uint32_t(br - reinterpret_cast<char*>(p)) < kMinChunk) br += alignment;
    Chunk* q = reinterpret_cast<Chunk*>(br);
    const uint32_t lead = uint32_t(br - reinterpret_cast<char*>(p));
    const uint32_t qsize = sizeOf(p) - lead;
    q->head = qsize | kCinuse;  // predecessor (the lead) still marked in use for now
    at(q, qsize)->head |= kPinuse;
    p->head = lead | (p->head & kPinuse) | kCinuse;
    q->head |= kPinuse;
    freeLocked(p, lead, "aurel_dlmalloc");  // clears q's predecessor flag
    p = q;
  }
  const uint32_t size = sizeOf(p);
  if (size > nb + kMinChunk) {
    const uint32_t rsize = size - nb;
    Chunk* r = at(p, nb);
    setInuse(p, nb);
    r->head = rsize | kPinuse | kCinuse;
    freeLocked(r, rsize, "aurel_dlmalloc");
  }
  return toMem(p);
}

void* AllocSpace::memalign(size_t alignment, size_t bytes) {
  if (alignment <= kAlignment) return malloc(bytes);
  SpaceGuard g(stateLock);
  ensureParameters();
  if (magic_ != checkValue_ || growing_) corrupted(__LINE__, "aurel_dlmalloc");
  return memalignLocked(alignment, bytes);
}

// ---- figures and checks -------------------------------------------------------

void AllocSpace::statistics(uint32_t* total, uint32_t* inUse, uint32_t* freeBytes) {
  flushThreadCache();  // the caller's kept chunks count as free
  SpaceGuard g(stateLock);
  uint32_t sum = 0, freeSum = 0;
  for (unsigned s = 0; s < segmentCount_; ++s) {
    const Segment& seg = segments_[s];
    sum += seg.size;
    char* p = seg.base;
    char* end = seg.base + seg.size;
    while (p < end) {
      Chunk* c = reinterpret_cast<Chunk*>(p);
      if (c == top_) {
        freeSum += topSize_;
        break;
      }
      uint32_t size = sizeOf(c);
      if (size == 0) break;
      if (!cinuse(c)) freeSum += size;
      p += size;
    }
  }
  if (total) *total = sum;
  if (freeBytes) *freeBytes = freeSum;
  if (inUse) *inUse = sum - freeSum;
}

bool AllocSpace::validate() {
  SpaceGuard g(stateLock);
  uint32_t freeChunks = 0;
  bool sawTop = !top_;
  for (unsigned s = 0; s < segmentCount_; ++s) {
    const Segment& seg = segments_[s];
    char* p = seg.base;
    char* end = seg.base + seg.size;
    bool prevInuse = true, prevFree = false;
    while (p < end) {
      Chunk* c = reinterpret_cast<Chunk*>(p);
      if (c == top_) {
        if (p + topSize_ != end || pinuse(c) != prevInuse || prevFree) return false;
        sawTop = true;
        break;
      }
      uint32_t size = sizeOf(c);
      if (size < kMinChunk && !(cinuse(c) && size == kFenceSize)) return false;
      if (size & 7 || p + size > end) return false;
      if (pinuse(c) != prevInuse) return false;
      if (!cinuse(c)) {
        if (prevFree) return false;  // two free neighbours
        if (at(c, size)->prevFoot != size) return false;
        if (c != dv_) ++freeChunks;
        else if (size != dvSize_) return false;
      }
      prevFree = !cinuse(c);
      prevInuse = cinuse(c);
      p += size;
    }
  }
  if (!sawTop) return false;
  // Every binned chunk is free and counted once.
  uint32_t binned = 0;
  for (unsigned i = 0; i < kSmallBins; ++i) {
    Chunk* b = &smallBins_[i];
    if (!b->fd) continue;
    bool empty = b->fd == b;
    if (empty == bool(smallMap_ & (1u << i))) return false;
    for (Chunk* c = b->fd; c != b; c = c->fd) {
      if (cinuse(c) || sizeOf(c) != (i << 3) || c->fd->bk != c) return false;
      if (++binned > freeChunks) return false;
    }
  }
  struct Walk {
    static bool node(Chunk* t, unsigned i, uint32_t* count, uint32_t limit) {
      if (!t) return true;
      Chunk* c = t;
      do {
        if (cinuse(c) || treeIndex(sizeOf(c)) != i || sizeOf(c) != sizeOf(t)) return false;
        if (++*count > limit) return false;
        c = c->fd;
      } while (c != t);
      for (Chunk* k : t->child)
        if (k && (k->parent != t || !node(k, i, count, limit))) return false;
      return true;
    }
  };
  for (unsigned i = 0; i < kTreeBins; ++i) {
    if (bool(treeBins_[i]) != bool(treeMap_ & (1u << i))) return false;
    if (!Walk::node(treeBins_[i], i, &binned, freeChunks)) return false;
  }
  return binned == freeChunks;
}

}  // namespace Aurel::Platform
