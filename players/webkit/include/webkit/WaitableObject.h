// Waitable results: the host asks the managed-code side a question as a
// message carrying the handle of a waitable, and the answer (a message of
// the next code, carrying the handle back) stores its value in the waitable
// and marks it signalled. On the main thread the asker waits with wait(),
// which keeps the main loop running (the nested event loop), so the answer
// and every other datagram are still dispatched meanwhile. Off the main
// thread a ThreadWaitableObject waits on its own condition, which the page
// bridge's worker thread signals.
//
// Every waitable has a handle in the process-wide waitable registry from
// construction to destruction. A waitable may name an owner, the player id
// of the page that asks: disposing that page abandons the wait, and the
// asker then takes the same fallback as after a failed send.
#pragma once

#include <cstdint>

#include "util/HandleRegistry.h"
#include "util/Sync.h"

namespace Aurel::Runtime {

// The identity of a value type: the address of one static object per type.
using TypeTag = const void*;
template <typename T>
TypeTag typeTag() {
  static const char tag = 0;
  return &tag;
}

class WaitableObjectBase : public halvern::SafeHandleTrackedObject<WaitableObjectBase> {
 public:
  using Registry = halvern::corlay::HandleRegistry<WaitableObjectBase, true>;

  // The plain waitable (no value, no type tag).
  explicit WaitableObjectBase(uint32_t owner = 0) : WaitableObjectBase(nullptr, owner) {}
  virtual ~WaitableObjectBase();
  WaitableObjectBase(const WaitableObjectBase&) = delete;
  WaitableObjectBase& operator=(const WaitableObjectBase&) = delete;

  // Main thread only: answers the page bridge's early-answer requests, then
  // runs the main loop until the answer has come. Ends without the answer
  // (result 0, the value as constructed) when the wait is abandoned or the
  // page bridge has closed. Waits nest. Returns the signalled byte.
  uint8_t wait();

  // Fatal unless the waitable's tag is `tag`.
  void checkCast(TypeTag tag) const;

  TypeTag tag() const { return tag_; }
  uint8_t signalled() const { return signalled_; }
  void markSignalled() { signalled_ = 1; }
  uint32_t owner() const { return owner_; }
  bool abandoned() const { return abandoned_; }
  // No answer is stored from now on (an asker that stopped waiting).
  void abandon() { abandoned_ = true; }

  // The registry, made at start-up (before any thread can race to make it).
  static Registry& registry();
  // Abandons every waitable of `owner` (a disposed page).
  static void abandonOwner(uint32_t owner);

 protected:
  WaitableObjectBase(TypeTag tag, uint32_t owner);
  // Leaves the registry now (before a derived value goes), so that no
  // answer can reach a value being destroyed.
  void unregister();

 private:
  TypeTag tag_;
  uint8_t signalled_ = 0;
  uint32_t owner_;
  bool abandoned_ = false;
};

template <typename T>
class WaitableObject : public WaitableObjectBase {
 public:
  explicit WaitableObject(uint32_t owner = 0) : WaitableObjectBase(typeTag<T>(), owner), value_() {}
  ~WaitableObject() override { unregister(); }
  T& value() { return value_; }

 private:
  T value_;
};

// The value of a waitable that another thread waits on, with its condition.
template <typename T>
struct ThreadWaitableData {
  halvern::corlay::Condition condition;
  T value{};
};
template <typename T>
using ThreadWaitableObject = WaitableObject<ThreadWaitableData<T>>;

// The completion of every answer: finds the waitable of `handle` under the
// registry's mutex, checks its value type (fatal on a mismatch; `checkTag`
// false for the plain waitable), hands its value to `store` and marks it
// signalled. False, with nothing stored, when no live waitable has the
// handle: the caller's data is then freed with the caller.
template <typename T, typename Store>
bool completeWaitable(uint32_t handle, bool checkTag, Store&& store) {
  WaitableObjectBase::Registry& registry = WaitableObjectBase::registry();
  halvern::corlay::ScopedLock lock(registry.mutex());
  WaitableObjectBase* w = registry.find(handle);
  if (!w || w->abandoned()) return false;
  if (checkTag) w->checkCast(typeTag<T>());
  store(static_cast<WaitableObject<T>*>(w)->value());
  w->markSignalled();
  return true;
}

// The same for the plain waitable: no value, no type check.
bool completePlainWaitable(uint32_t handle);

// ---- main-thread calls --------------------------------------------------------------

// A function that another thread had run on the main thread: kept under a
// handle until the managed-code side sends the handle back (0x804).
struct MainThreadCall {
  void (*function)();
};
using MainThreadCallRegistry = halvern::corlay::HandleRegistry<MainThreadCall, true>;
MainThreadCallRegistry& mainThreadCalls();

// Any thread: records the call and sends 0x803 with its handle. False when
// nothing could be sent (the call is dropped then).
bool scheduleCallOnMainThread(void (*function)());
// Main thread (0x804): runs the call of `handle` once; an unknown handle
// does nothing.
void runMainThreadCall(uint32_t handle);

// Makes both registries: a start-up step, before the bridges connect.
void createRegistries();

}  // namespace Aurel::Runtime
