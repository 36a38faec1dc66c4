// Heap status, memory-pool figures and memory-control flags.
#pragma once
#include <cstdint>

namespace ndk {

struct heap_status_t {
    uint32_t handle;  // the platform heap record
    uint32_t start;   // where the break region begins
    uint32_t end;     // the current break
};
static_assert(sizeof(heap_status_t) == 12);

struct sys_mempool_info_t {
    uint32_t totalMem;
    uint32_t usedMem;
    uint32_t usedMemHighWater;
    uint32_t sysMemOnset;
    uint32_t sysMemAbate;
};
static_assert(sizeof(sys_mempool_info_t) == 20);

constexpr uint32_t HEAP_COMMIT_SIZE = 0x100000;
constexpr uint32_t NDK_PAGE_SIZE = 4096;

// Memory-control flags.
constexpr uint32_t VM_COMMIT_RO = 0x100;
constexpr uint32_t VM_COMMIT_RW = 0x200;
constexpr uint32_t VM_COMMIT_CODE = 0x400;
constexpr uint32_t VM_COMMIT_FULL = 0x700;
constexpr uint32_t VM_NO_ACCESS = 0;
constexpr uint32_t VM_DECOMMIT = 0x10;
constexpr uint32_t VM_HEAP_USE = 0x10000;

}  // namespace ndk
