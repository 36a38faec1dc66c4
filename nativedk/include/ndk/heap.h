// Heap sizes and memory-control flags (the heap status and memory-pool
// records are in ndk/devices.h).
// Shared by the root task's heap services and native programs.
#pragma once
#include <cstdint>

#include "ndk/devices.h"  // heap_status_t, sys_mempool_info_t

namespace ndk {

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
