// The process's shared segment holding the areas of all bridges.
#include <cstring>
#include <new>

#include "bridge/Fifo.h"
#include "nativedk/runtime.h"
#include "ndk/errno.h"
#include "ndk/shm.h"
#include "util/Sync.h"

namespace halvern::bridge {
namespace {
// Collects the memory areas of all bridges and places them in one System V shared segment.
// Registration only books an offset and a size for each channel. Locking then sizes, creates and
// attaches the segment, after which the getters can turn a channel into an address, size or
// offset. The order is therefore register, lock, query, and a call out of turn ends in the crash
// routine. When the last bridge unregisters, the segment is detached.
constexpr const char* kSource = "bridge/src/BridgeManager";
// The line number passed on is that of this helper, so the text and the function name are what
// tell one failed check from another.
[[noreturn]] void fatal(const char* text, const char* fn) {
  ndk::rt::ndk_log_printf(0, "%s", text);
  corlay::crash(kSource, __LINE__, fn);
}
size_t roundUp(size_t n, size_t unit) { return (n + unit - 1) / unit * unit; }
}  // namespace

BridgeManager* BridgeManager::getInstance() {
  static BridgeManager* instance = new (std::nothrow) BridgeManager();
  if (!instance) fatal("Out of memory", "getInstance");
  return instance;
}

// Areas are laid end to end: each starts at the current total, which then grows by the size
// rounded up to 4096. A first area of 0x4100 bytes gets offset 0 and moves the total to 0x5000,
// the offset of the second. Registration must end before locking, because the segment is sized
// from this total.
void BridgeManager::registerBridge(int channel, Bridge* bridge, size_t areaSize) {
  if (locked_)
    fatal("BridgeManager::registerBridge bridgeManager already locked", "registerBridge");
  if (areaSize < 0x4000)
    fatal("BridgeManager::registerBridge m_segmentSize is too small", "registerBridge");
  if (bridges_.count(channel))
    fatal("BridgeManager::registerBridge bridge type already registered", "registerBridge");
  bridges_[channel] = Entry{bridge, areaSize, total_};
  total_ += roundUp(areaSize, 4096);
  ++count_;
}

void BridgeManager::lockBridgeManager() {
  if (locked_) return;
  if (bridges_.empty())
    fatal("BridgeManager::lockBridgeManager : no bridges registered", "lockBridgeManager");
  ndk::rt::ndk_log_printf(2, "BridgeManager::registerBridge attaching to shmem of size %d",
                          int(total_));
  // Whole steps of 1 MiB: a total of 0x5000 gives 0x100000, and a total of 0x101000 gives
  // 0x200000.
  segmentSize_ = 0;
  while (segmentSize_ < total_) segmentSize_ += 0x100000;
  char name[64];
  std::memset(name, 0, sizeof name);
  std::strcpy(name, "BridgeManager");
  ndk::key_t key = ndk::rt::ftok(name, ndk::rt::getpid());
  if (key == -1) {
    ndk::rt::ndk_log_printf(0, "ftok error: %d", ndk::rt::get_errno());
    corlay::crash(kSource, __LINE__, "lockBridgeManager");
  }
  int id = ndk::rt::shmget(key, segmentSize_, ndk::NDK_IPC_CREAT | ndk::NDK_IPC_PRIVATE);
  if (id == -1) {
    // A segment of another size left under this key by an earlier run:
    // remove it and create a fresh one.
    int stale = ndk::rt::shmget(key, 0, 0);
    if (stale != -1 && ndk::rt::shm_remove(stale) == 0)
      id = ndk::rt::shmget(key, segmentSize_, ndk::NDK_IPC_CREAT | ndk::NDK_IPC_PRIVATE);
  }
  if (id == -1) {
    ndk::rt::ndk_log_printf(0, "shmget error: %d", ndk::rt::get_errno());
    corlay::crash(kSource, __LINE__, "lockBridgeManager");
  }
  void* attached = ndk::rt::shmat(id, nullptr, 0);
  // A failed attach is not reported as null, so it is turned into null here for the single check
  // below.
  uint8_t* addr = ndk::rt::shmat_failed(attached) ? nullptr : static_cast<uint8_t*>(attached);
  if (!addr) {
    ndk::rt::ndk_log_printf(0, "shmat error: %d", ndk::rt::get_errno());
    corlay::crash(kSource, __LINE__, "lockBridgeManager");
  }
  // The members are set once every step has succeeded, and from then on the getters accept calls.
  segmentId_ = id;
  segment_ = addr;
  locked_ = true;
  ndk::rt::ndk_log_printf(2, "BridgeManager::registerBridge attached to shmem");
}

size_t BridgeManager::getShmemSize() const {
  if (!locked_) fatal("BridgeManager::getShmemSize : shmem not allocated", "getShmemSize");
  return segmentSize_;
}

uint8_t* BridgeManager::getBridgeMemoryAddress(int channel) const {
  if (!locked_)
    fatal(
        "BridgeManager::getBridgeMemoryAddress : memory is not valid until BridgeManager is locked",
        "getBridgeMemoryAddress");
  auto it = bridges_.find(channel);
  if (it == bridges_.end())
    fatal("BridgeManager::getBridgeMemoryAddress bridge type not found", "getBridgeMemoryAddress");
  return segment_ + it->second.offset;
}

// Gives the size as registered, without the padding up to the next 4096 boundary.
size_t BridgeManager::getSegmentSize(int channel) const {
  if (!locked_)
    fatal("BridgeManager::getSegmentSize : segmentSize is not valid until bridgemanager is locked",
          "getSegmentSize");
  auto it = bridges_.find(channel);
  if (it == bridges_.end())
    fatal("BridgeManager::getSegmentSize bridge type not found", "getSegmentSize");
  return it->second.size;
}

size_t BridgeManager::getOffset(int channel) const {
  if (!locked_)
    fatal("BridgeManager::getOffset : offset is not valid until bridgemanager is locked",
          "getOffset");
  auto it = bridges_.find(channel);
  if (it == bridges_.end()) fatal("BridgeManager::getOffset bridge type not found", "getOffset");
  return it->second.offset;
}

// An unknown channel is ignored. The total is not reduced, so the offsets of the other bridges
// stay valid. Detaching with the last bridge invalidates every address handed out before, while
// locked_ stays set and further registration remains fatal.
void BridgeManager::unregisterBridge(int channel) {
  if (!bridges_.erase(channel)) return;
  --count_;
  if (count_ == 0 && segment_) {
    if (ndk::rt::shmdt(segment_) != 0)
      ndk::rt::ndk_log_printf(0, "shmdt error: %d", ndk::rt::get_errno());
    segment_ = nullptr;
  }
}

// Detaches before removing the segment, then returns all fields to the state before the first
// registration, so that bridges can be registered and locked again.
void BridgeManager::resetForTesting() {
  if (segment_ && ndk::rt::shmdt(segment_) != 0)
    ndk::rt::ndk_log_printf(0, "shmdt error: %d", ndk::rt::get_errno());
  if (segmentId_ != -1) ndk::rt::shm_remove(segmentId_);
  bridges_.clear();
  locked_ = false;
  total_ = 0;
  count_ = 0;
  segmentSize_ = 0;
  segmentId_ = -1;
  segment_ = nullptr;
}

}  // namespace halvern::bridge
