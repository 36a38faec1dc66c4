// The host's main heap (through the memory front end) against glibc's
// malloc on the same mixed workload: small and large blocks, blocks grown
// by realloc, and several threads sharing the heap; the shared graphics
// heap's pixel buffers against glibc's malloc, and the block cache's 64 KB
// blocks against glibc's 64 KB-aligned allocations, kept or, as the block
// cache does on release, with their pages given back. All run in one
// process; at the end the table (bench/support: medians of the
// repetitions, ours / glibc time) and the peak footprints are printed.
#include <malloc.h>
#include <sys/mman.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <string>

#include <benchmark/benchmark.h>

#include "nativedk/runtime.h"
#include "ndk_thunk.h"
#include "platform/Heaps.h"
#include "platform/Memory.h"
#include "platform/MemoryManagement.h"
#include "root/heap.h"
#include "root/log.h"
#include "root/sem.h"
#include "root/thunks.h"
#include "sim/drivers.h"
#include "sim/usr.h"
#include "../support/root_thread.h"
#include "ratio.h"

namespace {

struct HostHeap {
  static void* alloc(size_t n) { return Aurel::Platform::allocate(n); }
  static void* grow(void* p, size_t n) { return Aurel::Platform::reallocate(p, n); }
  static void release(void* p) { Aurel::Platform::release(p); }
  static size_t footprint() { return Aurel::Platform::MemoryAllocatorDlmalloc::committed(); }
};

struct Glibc {
  static void* alloc(size_t n) { return std::malloc(n); }
  static void* grow(void* p, size_t n) { return std::realloc(p, n); }
  static void release(void* p) { std::free(p); }
  static size_t footprint() {
    struct mallinfo2 mi = mallinfo2();
    return mi.arena + mi.hblkhd;
  }
};

std::atomic<size_t> g_peak[2];

// One thread's share: a table of slots, each empty or holding a block.
// mixed: small and large blocks and realloc growth; small: 16 to 1024 bytes
// only, which leaves the top of the heap alone (no trimming).
template <typename Heap, bool kMixed>
void workload(benchmark::State& state, int which) {
  constexpr int kSlots = 1000;
  constexpr int kOps = 20000;
  struct Slot {
    char* p;
    size_t n;
  };
  for (auto _ : state) {
    Slot slots[kSlots] = {};
    uint32_t x = 0x9E3779B9u * uint32_t(state.thread_index() + 1);
    auto next = [&x] {
      x ^= x << 13;
      x ^= x >> 17;
      x ^= x << 5;
      return x;
    };
    for (int op = 0; op < kOps; ++op) {
      Slot& s = slots[next() % kSlots];
      const uint32_t r = next();
      if (!s.p) {
        const uint32_t k = r % 100;
        size_t n = !kMixed ? 16 + r % 1008
                   : k < 80 ? 16 + r % 240
                   : k < 95 ? 256 + r % 3840
                   : k < 99 ? 4096 + r % 61440
                            : 65536 + r % 196608;
        s.p = static_cast<char*>(Heap::alloc(n));
        s.n = n;
        if (s.p) memset(s.p, int(r), std::min<size_t>(n, 64));
      } else if (kMixed && r % 5 == 0 && s.n < 262144) {
        size_t n = s.n + s.n / 2 + 16;
        char* q = static_cast<char*>(Heap::grow(s.p, n));
        if (q) {
          q[n - 1] = 1;
          s.p = q;
          s.n = n;
        }
      } else {
        Heap::release(s.p);
        s.p = nullptr;
      }
      if ((op & 1023) == 0 && state.thread_index() == 0) {
        size_t f = Heap::footprint();
        size_t seen = g_peak[which].load();
        while (f > seen && !g_peak[which].compare_exchange_weak(seen, f)) {
        }
      }
    }
    for (Slot& s : slots)
      if (s.p) Heap::release(s.p);
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * kOps);
}

// Pixel buffers as the canvas and screen code makes them: 64 slots of
// RGB565 buffers from 32 x 32 to 480 x 200 pixels, each freed and made
// again at random.
template <class Alloc, class Release>
void buffers(benchmark::State& state, Alloc alloc, Release release) {
  constexpr int kSlots = 64, kOps = 2000;
  void* slots[kSlots] = {};
  for (auto _ : state) {
    uint32_t x = 0x2545F491u;
    for (int op = 0; op < kOps; ++op) {
      x ^= x << 13;
      x ^= x >> 17;
      x ^= x << 5;
      void*& s = slots[x % kSlots];
      if (s) {
        release(s);
        s = nullptr;
      } else {
        const size_t w = 32 + (x >> 8) % 449, h = 32 + (x >> 20) % 169;
        s = alloc(w * h * 2);
        if (s) static_cast<char*>(s)[0] = 1;
      }
    }
    for (void*& s : slots)
      if (s) release(s), s = nullptr;
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * kOps);
}
void BM_SharedHeap_Buffers(benchmark::State& state) {
  buffers(state, [](size_t n) { return Aurel::Platform::SharedGraphicsMemoryAllocator::allocate(n); },
          [](void* p) { Aurel::Platform::SharedGraphicsMemoryAllocator::release(p); });
}
void BM_Glibc_Buffers(benchmark::State& state) {
  buffers(state, [](size_t n) { return std::malloc(n); }, [](void* p) { std::free(p); });
}
BENCHMARK(BM_SharedHeap_Buffers);
BENCHMARK(BM_Glibc_Buffers);

// 64 KB blocks: 48 made, then freed and made again in a shuffled order.
template <class Alloc, class Release>
void blocks(benchmark::State& state, Alloc alloc, Release release) {
  constexpr int kBlocks = 48, kOps = 512;
  void* held[kBlocks] = {};
  for (int k = 0; k < kBlocks; ++k) held[k] = alloc();
  for (auto _ : state) {
    uint32_t x = 0x9E3779B9u;
    for (int op = 0; op < kOps; ++op) {
      x ^= x << 13;
      x ^= x >> 17;
      x ^= x << 5;
      void*& b = held[x % kBlocks];
      if (b) release(b);
      b = alloc();
      if (b) static_cast<char*>(b)[0] = 1;
    }
  }
  for (void*& b : held)
    if (b) release(b), b = nullptr;
  state.SetItemsProcessed(int64_t(state.iterations()) * kOps);
}
void BM_BlockCache_Blocks(benchmark::State& state) {
  using Aurel::Platform::MemoryManagerAurel;
  blocks(state, [] { return MemoryManagerAurel::allocateBlock(0x10000); },
         [](void* b) { MemoryManagerAurel::releaseBlock(b); });
}
void BM_Glibc_Blocks(benchmark::State& state) {
  blocks(state,
         [] {
           void* p = nullptr;
           return posix_memalign(&p, 0x10000, 0x10000) == 0 ? p : nullptr;
         },
         [](void* b) { std::free(b); });
}
// The same with each block's pages given back on release, as the block
// cache decommits a released block (the next use faults its pages in).
void BM_Glibc_BlocksGivenBack(benchmark::State& state) {
  blocks(state,
         [] {
           void* p = nullptr;
           return posix_memalign(&p, 0x10000, 0x10000) == 0 ? p : nullptr;
         },
         [](void* b) {
           madvise(b, 0x10000, MADV_DONTNEED);
           std::free(b);
         });
}
BENCHMARK(BM_BlockCache_Blocks);
BENCHMARK(BM_Glibc_Blocks);
BENCHMARK(BM_Glibc_BlocksGivenBack);

void BM_MainHeap_Mixed(benchmark::State& state) { workload<HostHeap, true>(state, 0); }
void BM_Glibc_Mixed(benchmark::State& state) { workload<Glibc, true>(state, 1); }
void BM_MainHeap_Small(benchmark::State& state) { workload<HostHeap, false>(state, 0); }
void BM_Glibc_Small(benchmark::State& state) { workload<Glibc, false>(state, 1); }
BENCHMARK(BM_Glibc_Mixed)->ThreadRange(1, 8)->UseRealTime();
BENCHMARK(BM_MainHeap_Mixed)->ThreadRange(1, 8)->UseRealTime();
BENCHMARK(BM_Glibc_Small)->ThreadRange(1, 8)->UseRealTime();
BENCHMARK(BM_MainHeap_Small)->ThreadRange(1, 8)->UseRealTime();

ndk::_u2r_thunk_table g_table;

// Eight threads of the mixed workload hold about 32 MB at their peak, the
// default heap limit: with 64 MB the run measures speed instead of ending
// in the out-of-memory path (glibc's heap has no limit either).
char g_env[1024] = "HEAP_LIMIT=0x4000000";
char** benchEnv() { return reinterpret_cast<char**>(g_env); }

}  // namespace

int main(int argc, char** argv) {
  sim::drivers::register_all();
  sim::drivers::usr::reset();
  sim::drivers::usr::set_heap_max(128u << 20);
  sim::drivers::usr::set_mempool(1u << 20, 0);
  root::init_all_thunks();
  root::init_semaphores();  // contended heap locks sleep on root semaphores
  root::user_heap_create();
  g_table = *root::p_u2r_table;
  g_table.thread_get_env = benchEnv;
  ndk::rt::bind_service_table(&g_table);
  // Memory management is set up, and the benchmarks run, on a thread of the
  // root task, as the host's main thread is.
  ndk_bench::runOnRootThreadThenExit([&] {
    ndk::rt::_getenv_init();
    Aurel::Platform::initializeMemoryManagement();
    ndk_bench::Table table("heap");
    for (const char* load : {"Mixed", "Small"}) {
      for (int threads : {1, 2, 4, 8}) {
        const std::string suffix = std::string("_") + load + "/real_time/threads:" + std::to_string(threads);
        // Targets: the mixed workload at or below glibc on one thread, at
        // most 1.5 at 2 and 4 threads; the rest are reported.
        double target = 0;
        if (load == std::string("Mixed")) target = threads == 1 ? 1.0 : threads <= 4 ? 1.5 : 0;
        table.row(std::string(load) + ", " + std::to_string(threads) + " thread" + (threads > 1 ? "s" : ""),
                  "BM_MainHeap" + suffix, "BM_Glibc" + suffix, target);
      }
    }
    table.row("shared graphics heap, pixel buffers", "BM_SharedHeap_Buffers", "BM_Glibc_Buffers")
        .row("block cache, 64 KB blocks", "BM_BlockCache_Blocks", "BM_Glibc_Blocks", 0,
             "reference: glibc's 64 KB-aligned allocations")
        .row("block cache, 64 KB blocks (fair: decommitted)", "BM_BlockCache_Blocks", "BM_Glibc_BlocksGivenBack", 0,
             "reference: the same, pages given back with madvise on release");
    return ndk_bench::runBenchmarks(&argc, argv, table, [] {
      std::printf("peak footprint: main heap %zu bytes (committed high-water %u), glibc %zu bytes\n",
                  g_peak[0].load(), Aurel::Platform::MemoryAllocatorDlmalloc::peakCommitted(),
                  g_peak[1].load());
    });
  });
}
