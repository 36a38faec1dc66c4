// Queue messages between threads, the root task and the system side.
// Used by the root task, the simulated kernel and system side, and native
// programs.
#pragma once

#include <cstddef>
#include <cstdint>

namespace ndk {

// One queue record: seven 32-bit words, read and written whole.
struct message_t {
  uint32_t Device;
  uint32_t Event;
  uint32_t SubMsg;
  uint32_t Length;
  uint32_t DataItem;
  uint32_t Data[2];
};
static_assert(sizeof(message_t) == 28);
static_assert(offsetof(message_t, Device) == 0);
static_assert(offsetof(message_t, Event) == 4);
static_assert(offsetof(message_t, SubMsg) == 8);
static_assert(offsetof(message_t, Length) == 12);
static_assert(offsetof(message_t, DataItem) == 16);
static_assert(offsetof(message_t, Data) == 20);

// Thread and queue identifier: process << 8 | 3 << 6 | thread index.
constexpr uint32_t MAKE_TASK_TREAD_ID(uint32_t process, uint32_t index) {
  return ((index | (process << 8)) & 0xFFFF) | 0xC0;
}

// Queues.
constexpr uint32_t QUEUE_ID_SYSCTRL = 0xCC00;
constexpr uint32_t QUEUE_SIZE_SYSCTRL = 4096;
constexpr uint32_t QUEUE_SIZE_ROOT = 512;
constexpr uint32_t QUEUE_SIZE_USER_THREAD = 4096;
constexpr uint32_t QUEUE_FLAGS_OWN = 0x111;     // create, read and write
constexpr uint32_t QUEUE_FLAGS_SYSCTRL = 0x8100;  // write and global

// The id that stands for the system side (getnotifythread).
constexpr uint32_t NOTIFY_THREAD_ID = 1;

// Devices.
constexpr uint32_t DEVICE_TIMER = 4;
constexpr uint32_t DEVICE_SYSPROF = 0x3A;
constexpr uint32_t DEVICE_USER_ROOT = 81;

// Events.
constexpr uint32_t MSG_PING_REQUEST = 1;
constexpr uint32_t MSG_PROCESS_PING = 2;
constexpr uint32_t MSG_PROCESS_TIMER = 3;
constexpr uint32_t MSG_REQ_OPEN_QUEUE = 4;
constexpr uint32_t MSG_REQ_DELETE_QUEUE = 5;
constexpr uint32_t MSG_VFS_INIT_COMPLETE = 6;
constexpr uint32_t MSG_PROCESS_EXIT = 7;
constexpr uint32_t MSG_LOG_CTRL = 8;
constexpr uint32_t MSG_SEND_PROCESS_START = 9;
constexpr uint32_t MSG_DLL_REQUEST = 10;
constexpr uint32_t MSG_ROOTGRAPHICS_DEBUG_IOCTL = 11;
constexpr uint32_t MSG_COLLECT_PROFILING_DATA = 12;

// The library request buffer that MSG_DLL_REQUEST's Data[0] points at
// (Data[1] is its length): bytes 0-3 unset, 4-67 the expected 64-byte
// digest, 68-195 the library's name with its terminating zero.
constexpr uint32_t DLL_REQUEST_SIZE = 196;
constexpr uint32_t DLL_REQUEST_DIGEST_OFFSET = 4;
constexpr uint32_t DLL_REQUEST_DIGEST_SIZE = 64;
constexpr uint32_t DLL_REQUEST_NAME_OFFSET = 68;
constexpr uint32_t DLL_REQUEST_NAME_SIZE = 128;

}  // namespace ndk
