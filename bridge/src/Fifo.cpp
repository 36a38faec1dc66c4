// Ring descriptors and the shared-memory FIFO of one bridge.
#include "bridge/Fifo.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "nativedk/runtime.h"
#include "ndk/errno.h"
#include "ndk/vfs.h"
#include "util/Sync.h"

namespace halvern::bridge {

// ---- RingBuffer --------------------------------------------------------------

RingBuffer::RingBuffer(uint8_t* buffer, uint32_t size)
    : pBuffer(uint32_t(uintptr_t(buffer))),
      headIdx(0),
      tailIdx(0),
      maxSize(size),
      count(0),
      accessProtected(0),
      pad{0, 0, 0} {}

// Accepts only what fits, so the return value may be less than n and the caller keeps the rest. A
// copy that meets the end of the buffer is split in two: with maxSize 8, tailIdx 6 and 5 bytes to
// store, 2 go to positions 6 and 7, 3 go to 0 to 2, and tailIdx becomes 3.
uint32_t RingBuffer::write(const void* src, uint32_t n) {
  if (accessProtected) return 0;
  uint32_t todo = n < freeSpace() ? n : freeSpace();
  if (todo == 0) return 0;
  const uint8_t* s = static_cast<const uint8_t*>(src);
  uint32_t first = maxSize - tailIdx < todo ? maxSize - tailIdx : todo;
  std::memcpy(data() + tailIdx, s, first);
  if (todo > first) std::memcpy(data(), s + first, todo - first);
  tailIdx = (tailIdx + todo) % maxSize;
  count += todo;
  return todo;
}

// Leaves headIdx and count alone, which is what lets peek and read share it: read advances
// afterwards by the number of bytes returned here.
uint32_t RingBuffer::peekAt(void* dst, uint32_t skip, uint32_t n) const {
  // Turning away skip >= count first also keeps count - skip below from wrapping under zero.
  if (accessProtected || skip >= count) return 0;
  uint32_t todo = n < count - skip ? n : count - skip;
  if (todo == 0) return 0;
  // Added in 64 bits, since headIdx + skip could pass 2^32 before the modulo brings it back into
  // the ring.
  uint32_t start = uint32_t((uint64_t(headIdx) + skip) % maxSize);
  uint8_t* d = static_cast<uint8_t*>(dst);
  uint32_t first = maxSize - start < todo ? maxSize - start : todo;
  std::memcpy(d, data() + start, first);
  if (todo > first) std::memcpy(d + first, data(), todo - first);
  return todo;
}

uint32_t RingBuffer::peek(void* dst, uint32_t n) const { return peekAt(dst, 0, n); }

uint32_t RingBuffer::read(void* dst, uint32_t n) {
  uint32_t got = peekAt(dst, 0, n);
  // got is 0 for a protected or empty ring, and then both fields keep their values.
  headIdx = (headIdx + got) % maxSize;
  count -= got;
  return got;
}

// Bytes that can be taken from headIdx without wrapping. With maxSize 8, headIdx 6 and count 5
// this gives 2; after consume(2) the head is at 0 and the other 3 show up.
uint32_t RingBuffer::readableContiguous() const {
  uint32_t toEnd = maxSize - headIdx;
  return count < toEnd ? count : toEnd;
}
// Room from tailIdx up to the wrap or the limit of free space. A caller fills that run in place
// and then reports it through commitWrite.
uint32_t RingBuffer::writableContiguous() const {
  uint32_t toEnd = maxSize - tailIdx;
  return freeSpace() < toEnd ? freeSpace() : toEnd;
}
void RingBuffer::commitWrite(uint32_t n) {
  // An oversized commit is dropped whole, whereas consume cuts an oversized count down to what is
  // stored.
  if (n > freeSpace()) return;
  tailIdx = (tailIdx + n) % maxSize;
  count += n;
}
void RingBuffer::consume(uint32_t n) {
  if (n > count) n = count;
  headIdx = (headIdx + n) % maxSize;
  count -= n;
}

// Tests that the three counters agree before they are used as offsets. With maxSize 8, headIdx 6
// and tailIdx 3, count must be (3 + 8 - 6) % 8 = 5. A size of zero is refused first because the
// modulo would divide by it.
bool RingBuffer::valid(uint32_t expectedSize) const {
  if (maxSize != expectedSize || maxSize == 0) return false;
  if (headIdx >= maxSize || tailIdx >= maxSize) return false;
  if (headIdx != tailIdx) return count == (tailIdx + maxSize - headIdx) % maxSize;
  // Equal indices mean either empty or full; count alone tells the two apart.
  return count == 0 || count == maxSize;
}

// ---- Fifo --------------------------------------------------------------------

namespace {

// "UM Fifo::<operation> <text>"; errors always, trace lines only while the
// bridge log level is below 2.
void fifoLog(unsigned level, const char* op, const char* format, ...)
    __attribute__((format(printf, 3, 4)));
void fifoLog(unsigned level, const char* op, const char* format, ...) {
  if (level >= 2 && corlay::getLogLevel() >= 2) return;
  char text[448];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  char line[512];
  std::snprintf(line, sizeof line, "%s %s%s %s", "UM", "Fifo::", op, text);
  // The finished text goes through "%s" so that a percent sign in it is not read as a format
  // again.
  ndk::rt::ndk_log_printf(level, "%s", line);
}

// Indexed by ring number. Both processes build semaphore names from these, so they must match on
// the two sides.
const char* const kRingNames[2] = {"O2I", "I2O"};
// The values index the names table in transfer; keep both in the same order.
enum Op { kWrite, kRead, kPeek };

}  // namespace

// The channel is printed in hex and the process in decimal: channel 0x1f, process 42, ring 1 gives
// "/sys/sem/Fifo.1f.42.I2O". On false, out is left untouched.
bool Fifo::semaphoreName(char* out, size_t room, int channel, int process, int ring) {
  if (ring != 0 && ring != 1) {
    fifoLog(0, "semaphoreName", "ERROR invalid semaphore");
    return false;
  }
  if (!out || room == 0) {
    fifoLog(0, "semaphoreName", "ERROR null name");
    return false;
  }
  std::snprintf(out, room, "/sys/sem/Fifo.%x.%d.%s", unsigned(channel), process, kRingNames[ring]);
  return true;
}

// Builds the name from channel_ and process_ and decides on the unlink by m_id, so initialize must
// have set these three first.
ndk::sem_t* Fifo::openSemaphore(int ring) {
  fifoLog(2, "openSemaphore", "enter");
  if (ring != 0 && ring != 1) {
    fifoLog(0, "openSemaphore", "ERROR invalid semaphore %d", ring);
    return nullptr;
  }
  char name[64];
  if (!semaphoreName(name, sizeof name, channel_, process_, ring)) return nullptr;
  fifoLog(2, "openSemaphore", "name: %s", name);
  // The creator removes a semaphore a crashed run may have left taken.
  if (m_id == 0) ndk::rt::sem_unlink(name);
  // The initial value 1 means free, so the semaphore serves as a lock on one ring. The other side
  // has to open the name after the creator's unlink above, or the two would lock different
  // semaphores.
  ndk::sem_t* sem = ndk::rt::sem_open(name, ndk::NDK_O_CREAT, 0, 1);
  if (!sem) {
    fifoLog(0, "openSemaphore", "ERROR sem_open %d", ndk::rt::get_errno());
    return nullptr;
  }
  fifoLog(2, "openSemaphore", "exit ok, sem: %d", int(sem->handle));
  return sem;
}

// Closes a semaphore of this side and, for the host's object (destroy
// flag), unlinks it by its name; a failing step ends its clean-up.
void Fifo::closeSemaphore(ndk::sem_t*& sem, int ring) {
  if (!sem) return;
  fifoLog(2, "closeSemaphore", "enter");
  if (ring != 0 && ring != 1) {
    fifoLog(0, "closeSemaphore", "ERROR semaphore %d", ring);
    return;
  }
  fifoLog(2, "closeSemaphore", "sem: %d", int(sem->handle));
  int r = ndk::rt::sem_close(sem);
  if (r != 0) {
    fifoLog(0, "closeSemaphore", "ERROR sem_close %d %d", r, ndk::rt::get_errno());
    return;
  }
  if (m_destroy) {
    char name[64];
    if (!semaphoreName(name, sizeof name, channel_, process_, ring)) return;
    r = ndk::rt::sem_unlink(name);
    if (r != 0) {
      fifoLog(0, "closeSemaphore", "ERROR sem_unlink %d %d", r, ndk::rt::get_errno());
      return;
    }
  }
  sem = nullptr;
  fifoLog(2, "closeSemaphore", "exit ok");
}

// Closes semaphores that were handed to initialize as well as those opened by name, so a caller
// must not close them again. The memory area is left as it is.
Fifo::~Fifo() {
  // Side 0 writes ring 0 ("O2I"): its write semaphore is ring 0's.
  closeSemaphore(m_write_semaphore, m_id == 0 ? 0 : 1);
  closeSemaphore(m_read_semaphore, m_id == 0 ? 1 : 0);
}

// Prepares one side of the FIFO over memory the caller has mapped. The creator lays out the
// control block; the other side only checks it. Each exit goes through done, so isInitialized can
// report the reason for a failure.
void Fifo::initialize(bool creator, int channel, int process, void* memaddr, size_t size,
                      bool initialized, bool destroy, ndk::sem_t* writeSem, ndk::sem_t* readSem) {
  fifoLog(2, "initialize", "(memaddr) enter");
  m_id = creator ? 0 : 1;
  m_remote_id = 1 - m_id;
  channel_ = channel;
  process_ = process;
  m_initialized = initialized;
  m_destroy = destroy;
  m_memaddr = static_cast<uint8_t*>(memaddr);
  m_size = size;
  m_write_semaphore = writeSem;
  m_read_semaphore = readSem;
  m_error_code = kNotInit;
  auto done = [&](int code) {
    m_error_code = code;
    fifoLog(2, "initialize", "(memaddr) exit, error code: %d", code);
  };
  if (!creator && !initialized) return done(kSideOneNotInit);
  // From here the flag means that this object is ready, no longer that the area was set up, and it
  // stays false on the failing exits below.
  m_initialized = false;
  if (!m_memaddr) return done(kNoAddress);
  // No area, or one that cannot hold the control block and a byte of each
  // ring.
  if (size == 0 || size < kFifoControlSize + 2) return done(kNoSize);
  // A semaphore passed in is used as it is. The side number doubles as the number of the ring that
  // side writes.
  if (!m_write_semaphore) m_write_semaphore = openSemaphore(m_id);
  if (!m_write_semaphore) return done(kSemOpen);
  if (!m_read_semaphore) m_read_semaphore = openSemaphore(m_remote_id);
  if (!m_read_semaphore) return done(kSemOpen);
  m_control_data = m_memaddr;
  // The two descriptors follow the 4-byte magic and the 4-byte version.
  RingBuffer* rings = reinterpret_cast<RingBuffer*>(m_control_data + 8);
  m_write_buffer = &rings[m_id];
  m_read_buffer = &rings[m_remote_id];
  // Both rings get the same size, and an odd byte at the end stays unused: 101 data bytes give two
  // rings of 50.
  uint32_t half = uint32_t((size - kFifoControlSize) / 2);
  if (creator) {
    std::memset(m_control_data, 0, kFifoControlSize);
    std::memcpy(m_control_data, &kFifoMagic, 4);
    std::memcpy(m_control_data + 4, &kFifoVersion, 4);
    RingBuffer r0(m_memaddr + kFifoControlSize, half),
        r1(m_memaddr + kFifoControlSize + half, half);
    std::memcpy(&rings[0], &r0, sizeof r0);
    std::memcpy(&rings[1], &r1, sizeof r1);
  } else {
    // The joining side does not touch the descriptors, as they may already hold data. Their
    // counters are checked in transfer, under the lock.
    uint32_t magic, version;
    std::memcpy(&magic, m_control_data, 4);
    std::memcpy(&version, m_control_data + 4, 4);
    if (magic != kFifoMagic) return done(kBadMagic);
    if (version != kFifoVersion) return done(kBadVersion);
  }
  m_initialized = true;
  done(kOk);
}

bool Fifo::isInitialized(int* error) const {
  if (error) *error = m_error_code;
  return m_initialized && m_error_code == kOk;
}

// Common path of write, read and peek: take the ring's semaphore, work on a copy of its
// descriptor, store the copy back, release.
int Fifo::transfer(int op, void* data, size_t offset, size_t n, size_t* moved) {
  static const char* const names[] = {"write", "read", "peek"};
  const char* name = names[op];
  if (moved) *moved = 0;
  if (!isInitialized()) {
    fifoLog(0, name, "exit NOT INIT");
    return kNotInit;
  }
  ndk::sem_t* sem = op == kWrite ? m_write_semaphore : m_read_semaphore;
  RingBuffer* shared = op == kWrite ? m_write_buffer : m_read_buffer;
  // Worked out from this process's own mapping, because the address stored in shared memory may
  // come from the other process.
  uint8_t* ringData = m_memaddr + kFifoControlSize +
                      ((op == kWrite ? m_id : m_remote_id) ? (m_size - kFifoControlSize) / 2 : 0);
  if (!sem) {
    fifoLog(0, name, "ERROR lock is null");
    return kSemAcquire;
  }
  fifoLog(2, name, "enter sem: %d", int(sem->handle));
  if (ndk::rt::sem_trywait(sem) != 0) {
    int e = ndk::rt::get_errno();
    // The other side holds the lock. This returns kOk with *moved at 0 instead of waiting, so
    // callers must look at the moved count, not just at the result.
    if (e == ndk::NDK_EAGAIN) {
      fifoLog(2, name, "exit OK without lock");
      return kOk;
    }
    fifoLog(0, name, "ERROR sem_trywait %d %d", -1, e);
    fifoLog(0, name, "exit ERR ACQ SEM");
    return kSemAcquire;
  }
  int result = kOk;
  RingBuffer local;
  std::memcpy(&local, shared, sizeof local);
  local.pBuffer = uint32_t(uintptr_t(ringData));
  uint32_t half = uint32_t((m_size - kFifoControlSize) / 2);
  size_t done = 0;
  // Checked before a byte is copied, as bad indices would lead outside the ring. half comes from
  // this side's m_size, so both sides must be set up with the same half size.
  if (!local.valid(half)) {
    fifoLog(0, name, "exit INVALID RING BUF");
    fifoLog(0, name, "exit ERR INVALID RING BUF");
    result = kBadRing;
  } else {
    // Ring counts are 32 bits wide. A bare cast would turn 0x100000001 into 1.
    uint32_t want = n > 0xFFFFFFFFu ? 0xFFFFFFFFu : uint32_t(n);
    // The offset applies to the caller's buffer, not to the ring.
    uint8_t* p = static_cast<uint8_t*>(data) + offset;
    done = op == kWrite  ? local.write(p, want)
           : op == kRead ? local.read(p, want)
                         : local.peek(p, want);
    // Stored back with this process's address of the data, peeks too.
    std::memcpy(shared, &local, sizeof local);
    fifoLog(2, name, "exit OK with lock");
  }
  // Runs for an invalid ring too; returning earlier would leave the semaphore taken and later
  // calls would find the ring busy.
  if (ndk::rt::sem_post(sem) != 0) {
    fifoLog(0, name, "ERROR sem_post %d %d", -1, ndk::rt::get_errno());
    fifoLog(0, name, "exit ERR REL SEM");
    return kSemRelease;
  }
  if (result != kOk) return result;
  if (moved) *moved = done;
  fifoLog(2, name, "exit ok");
  return kOk;
}

int Fifo::write(const void* data, size_t offset, size_t n, size_t* written) {
  // The cast only fits the shared signature: for kWrite, transfer copies out of data and does not
  // modify it.
  return transfer(kWrite, const_cast<void*>(data), offset, n, written);
}
int Fifo::read(void* data, size_t offset, size_t n, size_t* got) {
  return transfer(kRead, data, offset, n, got);
}
int Fifo::peek(void* data, size_t offset, size_t n, size_t* got) {
  return transfer(kPeek, data, offset, n, got);
}

void Fifo::log(unsigned level) const {
  ndk::rt::ndk_log_printf(
      level, "Fifo id %d remote %d channel %d process %d init %d destroy %d error %d size %d", m_id,
      m_remote_id, channel_, process_, int(m_initialized), int(m_destroy), m_error_code,
      int(m_size));
  if (!m_control_data) return;
  for (size_t row = 0; row < kFifoControlSize; row += 16) {
    // A row needs 16 * 3 = 48 characters and the terminator.
    char line[80];
    int at = 0;
    for (size_t i = row; i < row + 16 && i < kFifoControlSize; ++i)
      at += std::snprintf(line + at, sizeof line - at, "%02x ", m_control_data[i]);
    ndk::rt::ndk_log_printf(level, "%s", line);
  }
}

}  // namespace halvern::bridge
