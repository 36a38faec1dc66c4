// The shared-memory side of the bridges: the segment manager, the per-bridge
// FIFO (a control block and two one-way rings, each guarded by a named
// semaphore that both processes open) and the ring descriptor.
// Used by the bridges for large payloads; the managed-code side maps the same
// segment.
//
// Area layout: magic 0xbbbbf1f0, version 17, ring-0 descriptor (side 0
// writes), ring-1 descriptor (side 1 writes), ring-0 data, ring-1 data, each
// ring (size - 56) / 2 bytes. The host is side 0.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>

#include "ndk/semaphore.h"

namespace halvern::bridge {

class Bridge;

constexpr uint32_t kFifoMagic = 0xbbbbf1f0u;
constexpr uint32_t kFifoVersion = 17;
constexpr size_t kFifoControlSize = 56;
constexpr size_t kBridgeAreaSize = 0x80000;

// The 24-byte ring descriptor as it lives in the control block.
struct RingBuffer {
  uint32_t pBuffer;  // this side's address of the data (low 32 bits)
  uint32_t headIdx;  // next byte to read
  uint32_t tailIdx;  // next byte to write
  uint32_t maxSize;
  uint32_t count;
  uint8_t accessProtected;
  uint8_t pad[3];

  RingBuffer() = default;
  RingBuffer(uint8_t* buffer, uint32_t size);
  uint8_t* data() const { return reinterpret_cast<uint8_t*>(uintptr_t(pBuffer)); }
  uint32_t write(const void* src, uint32_t n);
  uint32_t read(void* dst, uint32_t n);
  uint32_t peek(void* dst, uint32_t n) const;
  uint32_t peekAt(void* dst, uint32_t skip, uint32_t n) const;
  uint32_t freeSpace() const { return maxSize - count; }
  uint32_t readableContiguous() const;
  uint32_t writableContiguous() const;
  uint8_t* readPointer() const { return data() + headIdx; }
  uint8_t* writePointer() const { return data() + tailIdx; }
  void commitWrite(uint32_t n);
  void consume(uint32_t n);
  // The invariants checked before every transfer.
  bool valid(uint32_t expectedSize) const;
};
static_assert(sizeof(RingBuffer) == 24);

class Fifo {
 public:
  enum Result : int {
    kOk = 0,
    kNotInit = 1,
    kSideOneNotInit = 3,
    kNoAddress = 4,
    kNoSize = 5,
    kBadMagic = 6,
    kBadVersion = 7,
    kSemOpen = 8,
    kSemAcquire = 9,
    kSemRelease = 10,
    kBadRing = 11,
  };
  Fifo() = default;
  virtual ~Fifo();
  Fifo(const Fifo&) = delete;
  Fifo& operator=(const Fifo&) = delete;

  void initialize(bool creator, int channel, int process, void* memaddr, size_t size,
                  bool initialized, bool destroy, ndk::sem_t* writeSem, ndk::sem_t* readSem);
  bool isInitialized(int* error = nullptr) const;
  int write(const void* data, size_t offset, size_t n, size_t* written);
  int read(void* data, size_t offset, size_t n, size_t* got);
  int peek(void* data, size_t offset, size_t n, size_t* got);
  void log(unsigned level) const;

  // "/sys/sem/Fifo.%x.%d.%s": ring 0 is "O2I", ring 1 "I2O"; false (and a
  // line) for another ring or no room.
  static bool semaphoreName(char* out, size_t room, int channel, int process, int ring);

 private:
  int transfer(int op, void* data, size_t offset, size_t n, size_t* moved);
  ndk::sem_t* openSemaphore(int ring);
  void closeSemaphore(ndk::sem_t*& sem, int ring);

  int m_id = 0;
  int m_remote_id = 1;
  int channel_ = 0;
  int process_ = 0;
  bool m_initialized = false;
  bool m_destroy = false;
  int m_error_code = kNotInit;
  uint8_t* m_memaddr = nullptr;
  size_t m_size = 0;
  ndk::sem_t* m_write_semaphore = nullptr;
  ndk::sem_t* m_read_semaphore = nullptr;
  uint8_t* m_control_data = nullptr;
  RingBuffer* m_write_buffer = nullptr;
  RingBuffer* m_read_buffer = nullptr;
};

// One shared segment for the areas of all bridges of the process.
class BridgeManager {
 public:
  static BridgeManager* getInstance();
  void registerBridge(int channel, Bridge* bridge, size_t areaSize = kBridgeAreaSize);
  void lockBridgeManager();
  size_t getShmemSize() const;
  uint8_t* getBridgeMemoryAddress(int channel) const;
  size_t getSegmentSize(int channel) const;
  size_t getOffset(int channel) const;
  void unregisterBridge(int channel);
  bool isLocked() const { return locked_; }
  bool isRegistered(int channel) const { return bridges_.count(channel) != 0; }
  // Tests: forget every bridge and the segment, as at process start.
  void resetForTesting();

 private:
  struct Entry {
    Bridge* bridge;
    size_t size;
    size_t offset;
  };
  std::map<int, Entry> bridges_;
  bool locked_ = false;
  size_t total_ = 0;
  int count_ = 0;
  size_t segmentSize_ = 0;
  int segmentId_ = -1;
  uint8_t* segment_ = nullptr;
};

}  // namespace halvern::bridge
