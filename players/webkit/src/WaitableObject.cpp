// Waitable results and main-thread calls.
#include "webkit/WaitableObject.h"

#include <new>

#include "platform/Log.h"
#include "bridge/IOMultiplexer.h"
#include "webkit/AurelBridge.h"

namespace Aurel::Runtime {

namespace {
using halvern::corlay::ScopedLock;
}

// Ties objects in this process to answers that come back as integer handles. A waitable enters its
// registry on construction, wait() pumps the multiplexer until a flag such as
// completePlainWaitable()'s or abandonOwner()'s is set, and the destructor takes the object out.
// Main-thread calls have a registry of their own: scheduleCallOnMainThread() sends a handle out
// through the page bridge, and runMainThreadCall() turns it back into the function.
WaitableObjectBase::Registry& WaitableObjectBase::registry() { return Registry::instance(); }

MainThreadCallRegistry& mainThreadCalls() { return MainThreadCallRegistry::instance(); }

void createRegistries() {
  (void)WaitableObjectBase::registry();
  (void)mainThreadCalls();
}

WaitableObjectBase::WaitableObjectBase(TypeTag tag, uint32_t owner) : tag_(tag), owner_(owner) {
  handle_ = registry().addLocked(this);
}

WaitableObjectBase::~WaitableObjectBase() { unregister(); }

void WaitableObjectBase::unregister() {
  // Zero marks an object that is not registered, so the destructor may follow an explicit
  // unregister().
  if (!handle_) return;
  registry().removeLocked(handle_);
  handle_ = 0;
}

void WaitableObjectBase::checkCast(TypeTag tag) const {
  if (tag_ == tag) return;
  Platform::log(2, "Failed to cast waitable object from %x to %x", unsigned(reinterpret_cast<uintptr_t>(tag_)),
                unsigned(reinterpret_cast<uintptr_t>(tag)));
  Platform::crash("players/webkit/src/WaitableObject", 40, "checkCast");
}

uint8_t WaitableObjectBase::wait() {
  Bridge::AurelBridge* bridge = Bridge::pageBridge();
  if (bridge) bridge->answerPendingRequests();
  halvern::corlay::IOMultiplexer* muxer = halvern::corlay::IOMultiplexer::instance();
  while (!signalled_ && !abandoned_) {
    // Nothing can answer once the page bridge has closed.
    if (!bridge || !bridge->isConnected()) break;
    muxer->processNextMessage();
  }
  // Abandonment outranks a signal. 0 also comes back when the bridge closed first.
  return abandoned_ ? 0 : signalled_;
}

void WaitableObjectBase::abandonOwner(uint32_t owner) {
  // Owner 0 stands for no owner, so such waitables are not abandoned as a group.
  if (owner == 0) return;
  Registry& r = registry();
  ScopedLock lock(r.mutex());
  r.forEach([owner](uint32_t, WaitableObjectBase* w) {
    if (w->owner_ == owner) w->abandoned_ = true;
  });
}

bool completePlainWaitable(uint32_t handle) {
  WaitableObjectBase::Registry& r = WaitableObjectBase::registry();
  ScopedLock lock(r.mutex());
  WaitableObjectBase* w = r.find(handle);
  if (!w || w->abandoned()) return false;
  w->markSignalled();
  return true;
}

// ---- main-thread calls ------------------------------------------------------------

bool scheduleCallOnMainThread(void (*function)()) {
  // Ownership stays here until the bridge accepts the handle; from then on runMainThreadCall()
  // deletes the call.
  MainThreadCall* call = new (std::nothrow) MainThreadCall{function};
  if (!call) return false;
  const uint32_t handle = mainThreadCalls().addLocked(call);
  Bridge::AurelBridge* bridge = Bridge::pageBridge();
  if (handle && bridge && bridge->jvmScheduleCallOnMainThread(int32_t(handle))) return true;
  // Nothing will bring the handle back.
  if (handle) mainThreadCalls().removeLocked(handle);
  delete call;
  return false;
}

void runMainThreadCall(uint32_t handle) {
  MainThreadCall* call;
  {
    MainThreadCallRegistry& r = mainThreadCalls();
    ScopedLock lock(r.mutex());
    call = r.find(handle);
    if (!call) return;
    // Removed before it runs, so a repeated handle finds nothing. The function runs after the lock
    // is released and may schedule further calls.
    r.remove(handle);
  }
  if (call->function) call->function();
  delete call;
}

}  // namespace Aurel::Runtime
