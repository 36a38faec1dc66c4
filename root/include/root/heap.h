// The native program's break heap, memory control and the graphics heap.
// The root task hands these services to native programs through the service
// table.
#pragma once
#include <cstddef>
#include <cstdint>
#include <ndk/heap.h>

namespace root {

// Start-up: creates the local heap and reports it; the heap status, or null.
ndk::heap_status_t* user_heap_create();
void report_heapcfg(ndk::heap_status_t* status);

void* sbrk(int increment);
int brk(void* address);
int mprotect(void* start, size_t length, int protection);
int posix_madvise(void* start, size_t length, int advice);
int getpagesize();
int getmempoolinfo(ndk::sys_mempool_info_t* info);

int graphics_heap_create(uint32_t size);
void graphics_heap_destroy();
void* graphics_alloc(uint32_t size);
void* graphics_realloc(void* old, uint32_t size);
void graphics_free(void* block);

}  // namespace root
