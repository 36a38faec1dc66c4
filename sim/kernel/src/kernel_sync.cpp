// Events, recursive mutexes and global synchronisation objects.
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>

#include "ndk/errno.h"
#include "sim/kernel.h"

namespace sim::kernel {
namespace {

// Hands out events and recursive mutexes as plain 32-bit values, each backed by a heap object that
// pairs a host mutex with a condition variable. Calls on an existing object first find it through
// a magic number and give up when that does not match. The inner mutex guards the state just for
// the length of a call, so a caller's ownership lives in owner and count instead. Objects opened
// by identifier are ordinary mutexes kept in one map.
constexpr uint32_t kEventMagic = 0x45564E54;  // "EVNT"

struct EventObject {
  std::mutex m;
  std::condition_variable cv;
  bool set = false;
};

EventObject* event_of(EventRecord* e) {
  if (!e || e->words[2] != kEventMagic) return nullptr;
  return reinterpret_cast<EventObject*>(static_cast<uintptr_t>(e->words[0]));
}

struct MutexObject {
  std::mutex m;
  std::condition_variable cv;
  ThreadHandle owner = 0;
  uint32_t count = 0;
  uint32_t magic = 0x4D555458;
};

MutexObject* mutex_of(MutexHandle h) {
  auto* m = reinterpret_cast<MutexObject*>(static_cast<uintptr_t>(h));
  if (!m || m->magic != 0x4D555458) return nullptr;
  return m;
}

std::mutex g_sync_mutex;
// Allocated once and not destroyed, so the map stays usable while static destructors run at exit.
std::map<uint32_t, MutexHandle>& sync_objects() {
  static auto* m = new std::map<uint32_t, MutexHandle>;
  return *m;
}

}  // namespace

int event_create(EventRecord* event, uint32_t identifier) {
  if (!event) return ndk::NDK_EINVAL;
  auto* obj = new EventObject;
  // The record keeps the address in one 32-bit word, so the object must lie below 4 GiB for
  // event_of to find it again.
  event->words[0] = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(obj));
  event->words[1] = identifier;
  event->words[2] = kEventMagic;
  event->words[3] = event->words[4] = event->words[5] = 0;
  return 0;
}

int event_destroy(EventRecord* event) {
  EventObject* obj = event_of(event);
  if (!obj) return ndk::NDK_EINVAL;
  // With the magic cleared, later calls on this record return NDK_EINVAL instead of reaching the
  // deleted object.
  event->words[2] = 0;
  delete obj;
  return 0;
}

int event_reset(EventRecord* event) {
  EventObject* obj = event_of(event);
  if (!obj) return ndk::NDK_EINVAL;
  std::lock_guard<std::mutex> lock(obj->m);
  obj->set = false;
  return 0;
}

int event_trigger(EventRecord* event) {
  EventObject* obj = event_of(event);
  if (!obj) return ndk::NDK_EINVAL;
  {
    std::lock_guard<std::mutex> lock(obj->m);
    obj->set = true;
  }
  obj->cv.notify_all();
  return 0;
}

int event_wait(EventRecord* event, int32_t timeout_ms) {
  EventObject* obj = event_of(event);
  if (!obj) return ndk::NDK_EINVAL;
  std::unique_lock<std::mutex> lock(obj->m);
  if (timeout_ms < 0) {
    // The predicate covers spurious wakeups and a trigger that came first. Waiting does not clear
    // the flag.
    obj->cv.wait(lock, [&] { return obj->set; });
    return 0;
  }
  return obj->cv.wait_for(lock, std::chrono::milliseconds(timeout_ms), [&] { return obj->set; })
             ? 0
             : ndk::NDK_ETIMEDOUT;
}

int mutex_create(MutexHandle* mutex) {
  if (!mutex) return ndk::NDK_EINVAL;
  auto* m = new MutexObject;
  *mutex = static_cast<MutexHandle>(reinterpret_cast<uintptr_t>(m));
  return 0;
}

int mutex_destroy(MutexHandle mutex) {
  MutexObject* m = mutex_of(mutex);
  if (!m) return ndk::NDK_EINVAL;
  {
    std::lock_guard<std::mutex> lock(m->m);
    if (m->owner != 0 && m->owner != thread_self()) return ndk::NDK_EBUSY;
    // Cleared under the lock; the block then ends before the delete, so the guard does not unlock
    // a destroyed mutex.
    m->magic = 0;
  }
  delete m;
  return 0;
}

int mutex_lock(MutexHandle mutex) {
  MutexObject* m = mutex_of(mutex);
  if (!m) return ndk::NDK_EINVAL;
  ThreadHandle self = thread_self();
  std::unique_lock<std::mutex> lock(m->m);
  m->cv.wait(lock, [&] { return m->owner == 0 || m->owner == self; });
  m->owner = self;
  ++m->count;
  return 0;
}

int mutex_trylock(MutexHandle mutex) {
  MutexObject* m = mutex_of(mutex);
  if (!m) return ndk::NDK_EINVAL;
  ThreadHandle self = thread_self();
  std::lock_guard<std::mutex> lock(m->m);
  if (m->owner != 0 && m->owner != self) return ndk::NDK_EBUSY;
  m->owner = self;
  ++m->count;
  return 0;
}

int mutex_unlock(MutexHandle mutex) {
  MutexObject* m = mutex_of(mutex);
  if (!m) return ndk::NDK_EINVAL;
  ThreadHandle self = thread_self();
  {
    std::lock_guard<std::mutex> lock(m->m);
    if (m->owner != self) return ndk::NDK_EPERM;
    // After two locks the first unlock takes count from 2 to 1 and the caller stays owner.
    if (--m->count > 0) return 0;
    m->owner = 0;
  }
  m->cv.notify_one();
  return 0;
}

ThreadHandle mutex_owner(MutexHandle mutex) {
  MutexObject* m = mutex_of(mutex);
  if (!m) return 0;
  std::lock_guard<std::mutex> lock(m->m);
  return m->owner;
}

int sync_open(uint32_t identifier, uint32_t flags, MutexHandle* mutex) {
  if (!mutex) return ndk::NDK_EINVAL;
  // Held from lookup to insertion, so two threads opening a new identifier get the same mutex.
  std::lock_guard<std::mutex> lock(g_sync_mutex);
  auto it = sync_objects().find(identifier);
  if (it != sync_objects().end()) {
    *mutex = it->second;
    return 0;
  }
  int rc = mutex_create(mutex);
  if (rc == 0) sync_objects()[identifier] = *mutex;
  return rc;
}

}  // namespace sim::kernel
