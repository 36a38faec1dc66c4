// The default heap, created heaps and virtual-memory control.
#include <sys/mman.h>

#include <cstdlib>
#include <map>
#include <mutex>

#include "ndk/errno.h"
#include "sim/kernel.h"

namespace sim::kernel {
namespace {

// Hands out memory at three levels: the C allocator, raw page ranges, and heaps built on such
// ranges. A created heap reserves its whole address range at once with no access, then makes pages
// read-write from the bottom up as allocations reach them. Its bookkeeping lives in maps outside
// the range, so the blocks carry no headers. Every heap call first turns the handle back into its
// Heap; allocating, freeing and asking a size then work on the maps under that heap's own mutex.
constexpr uint32_t kPage = 4096;
uint32_t round_page(uint32_t n) { return (n + kPage - 1) & ~(kPage - 1); }

// A heap over one reserved range: first fit over a free list (kept outside
// the range), committing pages read-write as the used part grows.
struct Heap {
  uint32_t magic = 0x48454150;
  uint8_t* base = nullptr;
  uint32_t limit = 0;
  // Bytes from base that are read-write, in whole pages. It only grows: freeing a block returns
  // its offsets to the free map but leaves its pages committed.
  uint32_t committed = 0;
  std::mutex m;
  // Free and used blocks together cover [0, limit) without overlap, and no two free blocks touch,
  // because heap_free joins neighbours.
  std::map<uint32_t, uint32_t> free_blocks;  // offset -> size
  std::map<uint32_t, uint32_t> used_blocks;  // offset -> size
  std::map<uint32_t, uint32_t> requested;    // offset -> bytes asked
};

// The handle is the Heap's own address as a 32-bit number; the magic word must match before the
// object is used.
Heap* heap_of(HeapHandle h) {
  auto* heap = reinterpret_cast<Heap*>(static_cast<uintptr_t>(h));
  return heap && heap->magic == 0x48454150 ? heap : nullptr;
}

// Only bits 0x700 count, so kVmHeapUse has no effect here. Read-write wins over read-only when
// both are set (0x300); unlisted mixes such as 0x500 give no access.
int prot_for(uint32_t flags) {
  switch (flags & 0x700) {
    case kVmCommitFullAccess: return PROT_READ | PROT_WRITE | PROT_EXEC;
    case kVmCommitCode: return PROT_READ | PROT_EXEC;
    case kVmCommitReadWrite:
    case kVmCommitReadWrite | kVmCommitReadOnly: return PROT_READ | PROT_WRITE;
    case kVmCommitReadOnly: return PROT_READ;
    default: return PROT_NONE;
  }
}

}  // namespace

// A request for 0 bytes becomes 1, so that success yields a real block and a realloc to 0 does not
// act as a free.
void* default_alloc(size_t bytes) { return std::malloc(bytes ? bytes : 1); }
void* default_realloc(void* block, size_t bytes) { return std::realloc(block, bytes ? bytes : 1); }
void default_free(void* block) { std::free(block); }

void* vm_reserve(uint32_t length) {
  void* p = mmap(nullptr, round_page(length), PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  return p == MAP_FAILED ? nullptr : p;
}

int vm_release(void* start, uint32_t length) {
  return munmap(start, round_page(length)) == 0 ? 0 : ndk::NDK_EINVAL;
}

int vm_ctrl(uint32_t start, uint32_t length, uint32_t flags) {
  if (start % kPage || length % kPage) return ndk::NDK_EINVAL;
  if (length == 0) return 0;
  void* p = reinterpret_cast<void*>(static_cast<uintptr_t>(start));
  // Decommit takes precedence over any commit bits. The contents are dropped first, so private
  // anonymous pages read as zero if they are made accessible again.
  if (flags & kVmDecommit) {
    if (madvise(p, length, MADV_DONTNEED) != 0) return ndk::NDK_ENOMEM;
    return mprotect(p, length, PROT_NONE) == 0 ? 0 : ndk::NDK_ENOMEM;
  }
  return mprotect(p, length, prot_for(flags)) == 0 ? 0 : ndk::NDK_ENOMEM;
}

int heap_create(uint32_t initial_commit, uint32_t limit, HeapHandle* heap) {
  if (!heap || limit == 0) return ndk::NDK_EINVAL;
  limit = round_page(limit);
  // The limit is already whole pages, so rounding after the cap cannot pass it: 5000 with a limit
  // of 65536 commits 8192.
  initial_commit = round_page(initial_commit < limit ? initial_commit : limit);
  void* base = vm_reserve(limit);
  if (!base) return ndk::NDK_ENOMEM;
  if (initial_commit && mprotect(base, initial_commit, PROT_READ | PROT_WRITE) != 0) {
    vm_release(base, limit);
    return ndk::NDK_ENOMEM;
  }
  auto* h = new Heap;
  h->base = static_cast<uint8_t*>(base);
  h->limit = limit;
  h->committed = initial_commit;
  h->free_blocks[0] = limit;
  *heap = static_cast<HeapHandle>(reinterpret_cast<uintptr_t>(h));
  return 0;
}

int heap_destroy(HeapHandle heap) {
  Heap* h = heap_of(heap);
  if (!h) return ndk::NDK_EINVAL;
  vm_release(h->base, h->limit);
  h->magic = 0;
  delete h;
  return 0;
}

uint32_t heap_base(HeapHandle heap) {
  Heap* h = heap_of(heap);
  return h ? static_cast<uint32_t>(reinterpret_cast<uintptr_t>(h->base)) : 0;
}

uint32_t heap_limit(HeapHandle heap) {
  Heap* h = heap_of(heap);
  return h ? h->limit : 0;
}

void* heap_alloc(HeapHandle heap, uint32_t bytes) {
  Heap* h = heap_of(heap);
  // Refusing oversized requests before rounding keeps bytes + 7 from wrapping.
  if (!h || bytes > h->limit) return nullptr;
  uint32_t size = (bytes + 7u) & ~7u;
  if (size == 0) size = 8;
  std::lock_guard<std::mutex> lock(h->m);
  for (auto it = h->free_blocks.begin(); it != h->free_blocks.end(); ++it) {
    if (it->second < size) continue;
    uint32_t off = it->first, avail = it->second;
    uint32_t end = off + size;
    // Only the missing pages are opened: with 4096 committed and end at 5000, the 4096 bytes from
    // base + 4096 are added. On failure the maps are still untouched.
    if (end > h->committed) {
      uint32_t new_commit = round_page(end);
      if (mprotect(h->base + h->committed, new_commit - h->committed, PROT_READ | PROT_WRITE) != 0)
        return nullptr;
      h->committed = new_commit;
    }
    h->free_blocks.erase(it);
    // The tail of a larger free block stays free under its new offset.
    if (avail > size) h->free_blocks[off + size] = avail - size;
    h->used_blocks[off] = size;
    h->requested[off] = bytes;
    return h->base + off;
  }
  return nullptr;
}

void heap_free(HeapHandle heap, void* block) {
  Heap* h = heap_of(heap);
  if (!h || !block) return;
  std::lock_guard<std::mutex> lock(h->m);
  uint32_t off = static_cast<uint32_t>(static_cast<uint8_t*>(block) - h->base);
  auto it = h->used_blocks.find(off);
  if (it == h->used_blocks.end()) return;  // not a block of this heap: ignored
  uint32_t size = it->second;
  h->used_blocks.erase(it);
  h->requested.erase(off);
  auto next = h->free_blocks.lower_bound(off);
  // Joins the free block behind, then the one in front. With free blocks 0 (16 bytes) and 40 (24
  // bytes), freeing 24 bytes at 16 first makes 48, then extends the block at 0 to 64.
  if (next != h->free_blocks.end() && next->first == off + size) {
    size += next->second;
    next = h->free_blocks.erase(next);
  }
  if (next != h->free_blocks.begin()) {
    auto prev = std::prev(next);
    if (prev->first + prev->second == off) {
      prev->second += size;
      return;
    }
  }
  h->free_blocks[off] = size;
}

uint32_t heap_block_size(HeapHandle heap, const void* block) {
  Heap* h = heap_of(heap);
  if (!h || !block) return 0;
  std::lock_guard<std::mutex> lock(h->m);
  // Gives the size asked for, not the rounded one: 13 bytes occupy 16 but report 13.
  auto it = h->requested.find(static_cast<uint32_t>(static_cast<const uint8_t*>(block) - h->base));
  return it == h->requested.end() ? 0 : it->second;
}

}  // namespace sim::kernel
