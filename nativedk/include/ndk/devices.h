// The handset drivers the root task uses: paths, operation numbers, query
// sub-codes and the records they carry.
// Used by the root task's services and by the simulated drivers that answer
// them.
#pragma once

#include <cstddef>
#include <cstdint>

namespace ndk {

// Driver paths.
constexpr const char* DEV_USERCTRL = "/dev/usr";
constexpr const char* DEV_SHMEM = "/dev/shmem";
constexpr const char* DEV_TIMER = "/dev/ndkTimer";
constexpr const char* DEV_SEMAPHORE = "/dev/Semaphore";
constexpr const char* DEV_VFS = "/dev/fs0";
constexpr const char* DEV_ROOT_GRAPHICS = "/dev/rootGraphics";
constexpr const char* DEV_OPENGL = "/dev/OpenGL";

// Operations 0-8 are the common device operations; a driver's own start at 9.
constexpr uint32_t DRIVER_FIRST_OWN_OP = 9;

// User control ("/dev/usr").
constexpr uint32_t USRCTRL_LOG = 9;      // in: level; buf[0]: text, length (no zero needed)
constexpr uint32_t USRCTRL_QUERY = 10;   // in: sub-code; buf[0]: the query's buffer
constexpr uint32_t USRCTRL_RESUME = 11;  // in: thread id
constexpr uint32_t USRCTRL_SUSPEND = 12; // in: thread id
constexpr uint32_t USRCTRL_YIELD = 13;

// Query sub-codes of USRCTRL_QUERY.
constexpr uint32_t QUERY_UNAME = 1;            // 252 bytes, filled
constexpr uint32_t QUERY_ARGS = 2;             // 1024 bytes, filled
constexpr uint32_t QUERY_ENV = 3;              // 1024 bytes, filled
constexpr uint32_t QUERY_HEAP_MAX = 5;         // 4 bytes, filled
constexpr uint32_t QUERY_HEAP_CONFIG = 6;      // 12 bytes, read (heap_status_t)
constexpr uint32_t QUERY_THREAD_END = 7;       // 4 bytes, read: a thread's id
constexpr uint32_t QUERY_VERSION = 8;          // 8 bytes, filled {max, min}
constexpr uint32_t QUERY_ROLLOVER_OFF = 9;     // no buffer
constexpr uint32_t QUERY_FAST_TICKS = 10;      // 4 bytes, filled
constexpr uint32_t QUERY_ROLLOVER_ON = 11;     // no buffer
constexpr uint32_t QUERY_INTERRUPTS_ON = 12;   // no buffer
constexpr uint32_t QUERY_INTERRUPTS_OFF = 13;  // no buffer
constexpr uint32_t QUERY_STACK_SIZE = 14;      // 4 bytes, filled
constexpr uint32_t QUERY_UTCB = 15;            // 4 bytes
constexpr uint32_t QUERY_MEMPOOL = 16;         // 8 bytes, filled {total, used}
constexpr uint32_t QUERY_PROFILING = 17;       // 256 bytes of the 272-byte ticks block
constexpr uint32_t QUERY_HEAP_OFFSET = 18;     // 4 bytes, filled

constexpr uint32_t MAX_ARGV_SIZE = 1024;
constexpr unsigned MAX_LOGPRINTF_LENGTH = 110;
constexpr int NDK_MAX_VERSION = 1;
constexpr int NDK_MIN_VERSION = 1;

// Timer ("/dev/ndkTimer", DalNDKTimer).
constexpr uint32_t TIMER_CONFIGURE = 9;              // in: queue id to deliver expiries to
constexpr uint32_t TIMER_SET = 10;                   // buf[0]: timerInfo_t; buf[1]: ExistingTimer_t out (length 0 for none)
constexpr uint32_t TIMER_CLEAR = 11;                 // buf[0]: ExistingTimer_t out (length 0 for none)
constexpr uint32_t TIMER_GET_UTC_TIME = 12;          // buf[0]: 8 bytes filled
constexpr uint32_t TIMER_GET_LOCAL_TIME = 13;        // buf[0]: 8-byte base in; buf[1]: 8 bytes filled; out[0]: isdst
constexpr uint32_t TIMER_GET_TICKS = 14;             // out[0]
constexpr uint32_t TIMER_GET_TICKS_PER_SECOND = 15;  // out[0]
constexpr uint32_t TIMER_MILLI_SLEEP = 16;           // in: milliseconds
constexpr uint32_t TIMER_MILLI_SLEEP_NON_CRITICAL = 17;  // in: milliseconds
constexpr uint32_t TIMER_GET_FAST_TICKS = 18;        // out[0]
constexpr uint32_t TIMER_GET_FAST_TICKS_PER_SECOND = 19;  // out[0]

struct timerInfo_t {
  uint32_t time;  // milliseconds
  uint32_t cookie;
};
static_assert(sizeof(timerInfo_t) == 8);

struct ExistingTimer_t {
  uint32_t remainingTime;
  uint32_t previousCookie;
};
static_assert(sizeof(ExistingTimer_t) == 8);

// System name record (query 1).
struct utsname {
  char sysname[32];
  char nodename[32];
  char release[8];
  char version[8];
  char machine[8];
  uint32_t Version;
  char BuildUserName[16];
  char BuildDate[12];
  char BuildTime[12];
  char DeviceString[64];
  uint32_t HardwareID;
  uint32_t OSVersion;
  uint32_t FatFSVersion;
  uint32_t RadioCodeLinked;
  uint32_t AppLinkVersion;
  char PackageVersionString[32];
  uint32_t DebugSetting;
};
static_assert(sizeof(utsname) == 252);
static_assert(offsetof(utsname, Version) == 88);
static_assert(offsetof(utsname, BuildUserName) == 92);
static_assert(offsetof(utsname, DeviceString) == 132);
static_assert(offsetof(utsname, HardwareID) == 196);
static_assert(offsetof(utsname, AppLinkVersion) == 212);
static_assert(offsetof(utsname, PackageVersionString) == 216);
static_assert(offsetof(utsname, DebugSetting) == 248);

// Heap configuration report (query 6).
struct heap_status_t {
  uint32_t handle;
  uint32_t start;
  uint32_t end;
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

// Profiling ticks block shared with the system side (query 17).
struct profiling_ticks_t {
  uint32_t l4_id;
  uint32_t l4_ticks;
};
static_assert(sizeof(profiling_ticks_t) == 8);
constexpr unsigned PROFILING_ENTRIES = 34;
constexpr unsigned PROFILING_ROOT_ENTRY = 32;
constexpr unsigned PROFILING_PERIOD_ENTRY = 33;
constexpr uint32_t PROFILING_QUERY_LENGTH = 256;
static_assert(sizeof(profiling_ticks_t) * PROFILING_ENTRIES == 272);

}  // namespace ndk
