// The native program's break heap (sbrk/brk inside a region the root task
// reserves and reports to the system side), memory control over ranges of
// it, the memory-pool figures and the graphics heap.
#include "root/heap.h"

#include <cstring>
#include <mutex>

#include "ndk/devices.h"
#include "ndk/errno.h"
#include "ndk/tls.h"
#include "root/log.h"
#include "sim/kernel.h"
#include "usr_query.h"

namespace root {
namespace {

namespace k = sim::kernel;

// Five 4096-byte pages. It enlarges the reservation and is also the largest starting offset
// user_heap_create accepts.
constexpr uint32_t kHeapSlack = 20480;  // room past the break limit

// Current break state: start stays fixed after creation, while sbrk and brk move end, keeping end
// - start at or below heap_max_size.
ndk::heap_status_t syst_heap;
k::HeapHandle locHeap = 0;
uint32_t heap_max_size = 0;

// Makes the test and the change of graphicsHeap one step in create and destroy.
std::mutex graphics_lock;
k::HeapHandle graphicsHeap = 0;

// OR-ing the values lets one remainder test cover both: 0x2000 and 0x1800 give 0x3800, remainder
// 0x800, so the pair is refused. It sets the error itself, so callers just return -1.
bool page_aligned(uint32_t start, uint32_t length) {
  if ((start | length) % 4096 == 0) return true;
  log_printf(0, "Error: Start %x or length %x is not page aligned", start, length);
  setlasterr(ndk::NDK_EINVAL);
  return false;
}

// The upper bound is the current break, not the limit. The sum is 64-bit because 0xFFFFF000 +
// 0x1000 would wrap to 0 in 32 bits and pass.
bool in_break_region(uint32_t start, uint32_t length) {
  return start >= syst_heap.start && uint64_t(start) + length <= syst_heap.end;
}

}  // namespace

// The globals are written only after every step has succeeded; a failure after heap_create
// destroys the new heap and returns null.
ndk::heap_status_t* user_heap_create() {
  uint32_t max = 0;
  if (usrctrl::query(ndk::QUERY_HEAP_MAX, &max, 4) != 0) return nullptr;
  // Keeps max + kHeapSlack from wrapping; the largest limit let through is 0xFFFFAFFF.
  if (max > 0xFFFFFFFFu - kHeapSlack) return nullptr;
  k::HeapHandle h = 0;
  if (k::heap_create(ndk::HEAP_COMMIT_SIZE, max + kHeapSlack, &h) != 0) return nullptr;
  const uint32_t base = k::heap_base(h);
  if (k::vm_ctrl(base, ndk::HEAP_COMMIT_SIZE, k::kVmCommitReadWrite) != 0) {
    k::heap_destroy(h);
    return nullptr;
  }
  uint32_t offset = 0;
  // The displacement must leave the whole break limit inside the reserved
  // range, or sbrk would hand out addresses past it.
  if (usrctrl::query(ndk::QUERY_HEAP_OFFSET, &offset, 4) != 0 || offset > kHeapSlack) {
    k::heap_destroy(h);
    return nullptr;
  }
  heap_max_size = max;
  locHeap = h;
  syst_heap.handle = h;
  // The break starts out empty, so the first successful sbrk returns base + offset.
  syst_heap.start = syst_heap.end = base + offset;
  report_heapcfg(&syst_heap);
  return &syst_heap;
}

// The query result is ignored, so a failed report does not undo a break that has already moved.
void report_heapcfg(ndk::heap_status_t* status) {
  log_print(2, "report_heapcfg");
  usrctrl::query(ndk::QUERY_HEAP_CONFIG, status, sizeof *status);
}

void* sbrk(int increment) {
  // Widened before negating, since the lowest int has no positive counterpart in 32 bits.
  const int64_t magnitude = increment < 0 ? -int64_t(increment) : int64_t(increment);
  if (magnitude > int64_t(heap_max_size)) {
    setlasterr(ndk::NDK_ENOMEM);
    return reinterpret_cast<void*>(-1);
  }
  const uint32_t old = syst_heap.end;
  const uint32_t next = old + uint32_t(increment);
  // Unsigned subtraction checks both ends at once. With start 0x20000, end 0x20800 and limit
  // 0x1000, sbrk(-0x900) gives 0x1FF00; the difference wraps to 0xFFFFFF00 and is refused.
  if (next - syst_heap.start > heap_max_size) {
    setlasterr(ndk::NDK_ENOMEM);
    return reinterpret_cast<void*>(-1);
  }
  syst_heap.end = next;
  report_heapcfg(&syst_heap);
  return reinterpret_cast<void*>(uintptr_t(old));
}

int brk(void* address) {
  const uint32_t a = uint32_t(reinterpret_cast<uintptr_t>(address));
  // An address below start wraps to a large difference, as in sbrk; exactly start + heap_max_size
  // is still accepted.
  if (a - syst_heap.start > heap_max_size) {
    setlasterr(ndk::NDK_ENOMEM);
    return -1;
  }
  syst_heap.end = a;
  report_heapcfg(&syst_heap);
  return 0;
}

int mprotect(void* start, size_t length, int protection) {
  const uint32_t s = uint32_t(reinterpret_cast<uintptr_t>(start));
  if (!page_aligned(s, uint32_t(length))) return -1;
  if (!in_break_region(s, uint32_t(length))) {
    setlasterr(ndk::NDK_EACCES);
    return -1;
  }
  uint32_t flags;
  // Write is tested before execute, and execute before read, so 3 gives read-write, 5 gives code,
  // and 6 or 7 full access.
  if (protection == 16)
    flags = k::kVmNoAccess;
  else if (protection & 2)
    flags = (protection & 4) ? k::kVmCommitFullAccess : k::kVmCommitReadWrite;
  else if (protection & 4)
    flags = k::kVmCommitCode;
  else if (protection & 1)
    flags = k::kVmCommitReadOnly;
  else
    flags = k::kVmNoAccess;
  if (k::vm_ctrl(s, uint32_t(length), flags) != 0) {
    log_print(0, "mprotect: USYSLIB_VMCtrl - failed");
    setlasterr(ndk::NDK_ENOMEM);
    return -1;
  }
  return 0;
}

int posix_madvise(void* start, size_t length, int advice) {
  const uint32_t s = uint32_t(reinterpret_cast<uintptr_t>(start));
  if (!page_aligned(s, uint32_t(length))) return -1;
  // A zero length is an error here, whereas mprotect passes it on.
  if (length == 0 || !in_break_region(s, uint32_t(length))) {
    setlasterr(ndk::NDK_ENOMEM);
    return -1;
  }
  if (advice != 4 && advice != 5) {
    log_print(1, "Warning: Invalid memory advice is specified");
    setlasterr(ndk::NDK_EINVAL);
    return -1;
  }
  const uint32_t flags = advice == 4 ? (k::kVmCommitReadWrite | k::kVmHeapUse) : k::kVmDecommit;
  if (k::vm_ctrl(s, uint32_t(length), flags) != 0) {
    setlasterr(ndk::NDK_ENOMEM);
    return -1;
  }
  return 0;
}

int getpagesize() { return 4096; }

// Returns 1 on success and 0 on failure, when the figures are zeroed; info may be null.
int getmempoolinfo(ndk::sys_mempool_info_t* info) {
  uint32_t figures[2] = {0, 0};
  const bool ok = usrctrl::query(ndk::QUERY_MEMPOOL, figures, sizeof figures) == 0;
  if (info) {
    info->totalMem = ok ? figures[0] : 0;
    info->usedMem = ok ? figures[1] : 0;
  }
  return ok ? 1 : 0;
}

int graphics_heap_create(uint32_t size) {
  std::lock_guard<std::mutex> g(graphics_lock);
  // An existing heap counts as success, and the requested size is then ignored.
  if (graphicsHeap) return 0;
  // The initial commit must not exceed the heap's own size.
  const uint32_t first = size < ndk::HEAP_COMMIT_SIZE ? size : ndk::HEAP_COMMIT_SIZE;
  k::HeapHandle h = 0;
  int r = k::heap_create(first, size, &h);
  if (r == 0) graphicsHeap = h;
  return r;
}

void graphics_heap_destroy() {
  std::lock_guard<std::mutex> g(graphics_lock);
  if (graphicsHeap) k::heap_destroy(graphicsHeap);
  graphicsHeap = 0;
}

// Each block carries a 4-byte header holding its requested size: 100 bytes take 104, and the
// caller gets the address after the header.
void* graphics_alloc(uint32_t size) {
  k::HeapHandle h;
  {
    std::lock_guard<std::mutex> g(graphics_lock);
    h = graphicsHeap;
  }
  // size + 4 must not wrap, and no block can exceed the heap's limit.
  if (!h || size > k::heap_limit(h) || size > 0xFFFFFFFFu - 4) return nullptr;
  auto* block = static_cast<uint32_t*>(k::heap_alloc(h, size + 4));
  if (!block) return nullptr;
  block[0] = size;
  return block + 1;
}

void graphics_free(void* block) {
  if (!block) return;
  k::HeapHandle h;
  {
    std::lock_guard<std::mutex> g(graphics_lock);
    h = graphicsHeap;
  }
  // Steps back over the header to the address heap_alloc returned.
  if (h) k::heap_free(h, static_cast<uint32_t*>(block) - 1);
}

// Always allocates a new block, so both exist during the copy; on failure the old one stays valid
// and owned by the caller.
void* graphics_realloc(void* old, uint32_t size) {
  void* fresh = graphics_alloc(size);
  if (!fresh) return nullptr;
  if (!old) return fresh;
  const uint32_t old_size = static_cast<uint32_t*>(old)[-1];
  // Copies the smaller size: shrinking 100 to 40 copies 40, and growth leaves the tail unset.
  memcpy(fresh, old, old_size < size ? old_size : size);
  graphics_free(old);
  return fresh;
}

}  // namespace root
