// The one place where the platform services call the root task. Every call
// goes through the bound service table (RootServices.h); when the host's
// runtime stubs take over, only this file changes.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "ndk/pthread.h"
#include "ndk_thunk.h"
#include "platform/RootServices.h"

namespace Aurel::Platform::rootsvc {

const ndk::_u2r_thunk_table& table();

inline void* sbrk(int increment) { return table().sbrk(increment); }
inline int mprotect(void* start, size_t length, int protection) { return table().mprotect(start, length, protection); }
inline int posix_madvise(void* start, size_t length, int advice) { return table().posix_madvise(start, length, advice); }
inline int getmempoolinfo(ndk::sys_mempool_info_t* info) { return table().getmempoolinfo(info); }
inline uint32_t getticks() { return table().getticks(); }
inline uint32_t gettickspersecond() { return table().gettickspersecond(); }
inline int getutctime(uint64_t* out) { return table().getutctime(out); }
inline int shmget(int32_t key, size_t size, int flags) { return table().shmget(key, size, flags); }
inline void* shmat(int id, const void* addr, int flags) { return table().shmat(id, addr, flags); }
inline int32_t ftok(const char* path, int proj) { return table().ftok(path, proj); }
inline int getpid() { return table().getpid(); }
[[noreturn]] inline void exit_process(int status) {
  table()._exit(status);
  __builtin_trap();  // the service never returns
}
inline void log_vprintf(unsigned level, const char* format, va_list args) { table().log_vprintf(level, format, args); }
inline uint32_t thread_self() { return uint32_t(table().pthread_self()); }

inline void graphics_init(const ndk::graphicsInit_t* record) { table().GraphicsInit(record); }
inline int lcd_display_id(int type, uint32_t* id) { return table().LcdGetDisplayId(type, id); }
inline const void* lcd_config(uint8_t id) { return table().LcdGetLcdConfigPtr(id); }

inline int mutex_lock(ndk::pthread_mutex_t* m) { return table().pthread_mutex_lock(m); }
inline int mutex_unlock(ndk::pthread_mutex_t* m) { return table().pthread_mutex_unlock(m); }

// The value of environment variable `name` in the process environment the
// root task handed over, or null.
const char* getenv(const char* name);

}  // namespace Aurel::Platform::rootsvc
