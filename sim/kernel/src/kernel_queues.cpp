// Message queues of 28-byte records.
#include <array>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <vector>

#include "ndk/errno.h"
#include "sim/kernel.h"

namespace sim::kernel {
namespace {

// Passes fixed-size records between threads in first-in, first-out order. A handle is a position
// in a table of opens, each holding its own access flags and pointing at a queue that several
// handles may share. One global mutex guards that table and the identifier map, while each queue's
// mutex guards its records and deleted mark; the two are never held together, so a blocked reader
// or writer does not hold up opens or other queues. Deleting marks the queue and wakes its
// waiters, which then report the deletion.
struct Queue {
  uint32_t id = 0;
  uint32_t capacity = 0;
  bool deleted = false;
  std::mutex m;
  std::condition_variable readable, writable;
  std::deque<std::array<uint8_t, kMessageBytes>> records;
};

struct OpenQueue {
  Queue* queue;
  uint32_t flags;
};

std::mutex g_mutex;
// Queues and handles are never freed: a handle stays valid (reporting a
// deleted queue) for as long as the process runs.
std::vector<OpenQueue>& handles() {
  static auto* v = new std::vector<OpenQueue>;
  return *v;
}
std::map<uint32_t, Queue*>& by_id() {
  static auto* m = new std::map<uint32_t, Queue*>;
  return *m;
}

// Copies the entry out, so callers can go on without the global lock even if a later open makes
// the table move.
bool lookup(QueueHandle h, OpenQueue* out) {
  std::lock_guard<std::mutex> lock(g_mutex);
  if (h == 0 || h > handles().size()) return false;
  *out = handles()[h - 1];
  return true;
}

}  // namespace

int queue_open(uint32_t id, uint32_t flags, uint32_t bytes, QueueHandle* queue) {
  if (!queue) return ndk::NDK_EINVAL;
  std::lock_guard<std::mutex> lock(g_mutex);
  Queue* q = nullptr;
  // Only the low 16 bits name a queue: 0x12345 and 0x2345 open the same one.
  auto it = by_id().find(id & 0xFFFF);
  if (it != by_id().end()) {
    q = it->second;
  } else {
    if (!(flags & kQueueCreate)) return ndk::NDK_ESRCH;
    if (bytes < kMessageBytes) return ndk::NDK_EINVAL;
    q = new Queue;
    q->id = id & 0xFFFF;
    // Whole records only: 100 bytes hold 3. The check above ensures at least 1, so a waiting
    // writer can always be served once the queue drains.
    q->capacity = bytes / kMessageBytes;
    by_id()[q->id] = q;
  }
  // Each open adds an entry, so the rights belong to the handle and not to the queue. The handle
  // is the index plus 1, which keeps 0 free to mean none.
  handles().push_back(OpenQueue{q, flags});
  *queue = static_cast<QueueHandle>(handles().size());
  return 0;
}

QueueHandle queue_find(uint32_t id) {
  std::lock_guard<std::mutex> lock(g_mutex);
  auto it = by_id().find(id & 0xFFFF);
  if (it == by_id().end()) return 0;
  // A handle with read and write rights, whoever opened the queue.
  for (size_t i = 0; i < handles().size(); ++i)
    if (handles()[i].queue == it->second && (handles()[i].flags & (kQueueRead | kQueueWrite)) == (kQueueRead | kQueueWrite))
      return static_cast<QueueHandle>(i + 1);
  // Reached when no handle has both rights; later finds then reuse this entry instead of adding
  // more.
  handles().push_back(OpenQueue{it->second, kQueueRead | kQueueWrite});
  return static_cast<QueueHandle>(handles().size());
}

int queue_delete(QueueHandle queue) {
  OpenQueue oq;
  if (!lookup(queue, &oq)) return ndk::NDK_EINVAL;
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    auto it = by_id().find(oq.queue->id);
    // The identifier may by now name a newer queue, when an old handle is deleted a second time;
    // that one must stay.
    if (it != by_id().end() && it->second == oq.queue) by_id().erase(it);
  }
  {
    std::lock_guard<std::mutex> lock(oq.queue->m);
    oq.queue->deleted = true;
    oq.queue->records.clear();
  }
  // All waiters must wake, since each has to return kQueueDeleted; a single notify would leave the
  // others asleep.
  oq.queue->readable.notify_all();
  oq.queue->writable.notify_all();
  return 0;
}

uint32_t queue_capacity(QueueHandle queue) {
  OpenQueue oq;
  return lookup(queue, &oq) ? oq.queue->capacity : 0;
}

uint32_t queue_count(QueueHandle queue) {
  OpenQueue oq;
  if (!lookup(queue, &oq)) return 0;
  std::lock_guard<std::mutex> lock(oq.queue->m);
  return static_cast<uint32_t>(oq.queue->records.size());
}

int queue_write(QueueHandle queue, const void* data, uint32_t length, bool wait) {
  OpenQueue oq;
  if (!lookup(queue, &oq) || !data || length != kMessageBytes || !(oq.flags & kQueueWrite))
    return kQueueFailed;
  Queue* q = oq.queue;
  std::unique_lock<std::mutex> lock(q->m);
  // The deleted mark is part of the condition, otherwise a writer blocked on a full queue would
  // not end its wait on deletion.
  if (wait) q->writable.wait(lock, [&] { return q->deleted || q->records.size() < q->capacity; });
  if (q->deleted) return kQueueDeleted;
  if (q->records.size() >= q->capacity) return 0;
  std::array<uint8_t, kMessageBytes> rec;
  std::memcpy(rec.data(), data, kMessageBytes);
  q->records.push_back(rec);
  lock.unlock();
  // One new record can serve just one reader, so one wake-up is enough.
  q->readable.notify_one();
  return static_cast<int>(kMessageBytes);
}

int queue_read(QueueHandle queue, void* data, uint32_t length, int32_t timeout_ms) {
  OpenQueue oq;
  if (!lookup(queue, &oq) || !data || length < kMessageBytes || !(oq.flags & kQueueRead))
    return kQueueFailed;
  Queue* q = oq.queue;
  std::unique_lock<std::mutex> lock(q->m);
  auto ready = [&] { return q->deleted || !q->records.empty(); };
  // Any negative time-out waits without limit, not just kWaitForever. With 0 the condition is
  // tested without blocking, so an empty queue gives 0 at once.
  if (timeout_ms < 0) {
    q->readable.wait(lock, ready);
  } else if (!q->readable.wait_for(lock, std::chrono::milliseconds(timeout_ms), ready)) {
    return 0;
  }
  if (q->deleted) return kQueueDeleted;
  // Exactly 28 bytes are copied, even into a longer buffer, and under the lock so no other reader
  // takes the same record.
  std::memcpy(data, q->records.front().data(), kMessageBytes);
  q->records.pop_front();
  lock.unlock();
  q->writable.notify_one();
  return static_cast<int>(kMessageBytes);
}

int queue_peek(QueueHandle queue) {
  OpenQueue oq;
  if (!lookup(queue, &oq) || !(oq.flags & kQueueRead)) return kQueueFailed;
  std::lock_guard<std::mutex> lock(oq.queue->m);
  if (oq.queue->deleted) return kQueueDeleted;
  return oq.queue->records.empty() ? 0 : 1;
}

}  // namespace sim::kernel
