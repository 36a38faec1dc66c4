// The host's platform client.
#include "webkit/ClientImpl.h"

#include <cstdio>
#include <new>

#include "nativedk/runtime.h"
#include "ndk/time.h"
#include "ndk/vfs.h"
#include "platform/Log.h"
#include "platform/Memory.h"
#include "bridge/IOMultiplexer.h"
#include "util/Sync.h"
#include "webkit/AurelBridge.h"
#include "webkit/Player.h"
#include "webkit/WaitableObject.h"

namespace Aurel::Runtime {
namespace {

// The client is built in place here by createClientImpl, so it needs no heap, and no destructor
// runs for it at exit.
alignas(ClientImpl) unsigned char g_storage[sizeof(ClientImpl)];
ClientImpl* g_client = nullptr;

// The fixed seed gives the same sequence in every run, and the first call returns 16838. What
// tells the semaphore names of two processes apart is the process id in them.
uint32_t g_randomState = 1;

Bridge::AurelBridge* bridge() { return Bridge::pageBridge(); }

}  // namespace

// The multiplication wraps modulo 2^32, which is well defined for unsigned values. The result lies
// between 0 and 32767.
int32_t runtimeRandom() {
  g_randomState = g_randomState * 1103515245u + 12345u;
  return int32_t((g_randomState / 65536u) % 32768u);
}

// Process 71 with identifier 16838 gives /sys/sem/OOM.71.16838. The other side needs both numbers
// to open the same semaphore, so the format is part of the protocol.
void ClientImpl::semaphoreName(char* out, size_t size, uint32_t process, uint32_t identifier) {
  std::snprintf(out, size, "/sys/sem/OOM.%u.%u", unsigned(process), unsigned(identifier));
}

ClientImpl::ClientImpl() : oomIdentifier_(uint32_t(runtimeRandom())) {
  char name[64];
  semaphoreName(name, sizeof name, uint32_t(ndk::rt::getpid()), oomIdentifier_);
  // The semaphore starts with a count of 0, so the wait in reportOutOfMemory blocks until somebody
  // posts it.
  oomSemaphore_ = ndk::rt::sem_open(name, ndk::NDK_O_CREAT, 0u, 0u);
  // Failure is reported as -1 rather than null; turning it into null lets later code test the
  // pointer alone.
  if (oomSemaphore_ == reinterpret_cast<ndk::sem_t*>(-1)) oomSemaphore_ = nullptr;
  if (oomSemaphore_) Platform::log(0, "OOM semaphore created: %s", name);
  else Platform::log(0, "OOM semaphore failed to create: %s", name);
}

void createClientImpl() {
  if (!g_client) g_client = new (g_storage) ClientImpl();
}
ClientImpl* clientImpl() { return g_client; }

void installClientImpl() {
  createClientImpl();
  Platform::setClient(g_client);
  // The hooks are plain functions without captures and look the client up when they run, so
  // setClient has to come first.
  Platform::setMemoryReportHooks({[] { Platform::client()->reportOutOfMemory(); },
                                  [] { Platform::client()->reportLowMemory(); }});
}

int32_t peerIdForPlayer(int32_t playerId) {
  Player* p = Player::find(playerId);
  return p ? p->peerPageId() : 0;
}

void ClientImpl::reportOutOfMemory() {
  Platform::log(0, "OOM: Reporting to JVM");
  // The identifier goes along so that the receiver can name the semaphore to post. The message
  // must leave before the wait, or nobody would know to confirm it.
  if (Bridge::AurelBridge* b = bridge()) b->jvmReportOutOfMemory(int32_t(oomIdentifier_));
  if (oomSemaphore_) {
    ndk::Time_t now = 0;
    ndk::rt::getutctime(&now);
    // An absolute deadline on the UTC clock: whole seconds, plus 15.
    const ndk::timespec deadline{uint32_t(now / 1000 + 15), 0};
    if (ndk::rt::sem_timedwait(oomSemaphore_, &deadline) != 0)
      Platform::log(0, "OOM: Failed to get confirmation from JVM. The message may have been lost!");
    ndk::rt::sem_close(oomSemaphore_);
    oomSemaphore_ = nullptr;
  } else {
    // Without a semaphore there is nothing to wait for; the yields merely give other threads a
    // chance to run before the exit.
    for (int i = 0; i < 10; ++i) ndk::rt::sched_yield();
  }
  Platform::log(0, "OOM: Exiting");
  ndk::rt::__rt_raise(1, 0);
}

void ClientImpl::reportLowMemory() {
  if (Bridge::AurelBridge* b = bridge()) b->jvmLowMemoryNotice();
}

int ClientImpl::getCookieString(int32_t playerId, const char* url, Platform::UnsharedArray<char>* text) {
  Player* p = Player::find(playerId);
  Bridge::AurelBridge* b = bridge();
  if (!p || !b) return 0;
  // Owned by the page: disposing it ends the wait as a failed send would.
  WaitableObject<Platform::UnsharedArray<char>> waitable{uint32_t(playerId)};
  // The waitable must exist before the request is sent, because its handle travels with it and
  // names the place for the answer. Neither p nor b is used after the wait, during which the
  // Player may go away.
  if (!b->jvmGetCookieString(p->peerPageId(), int32_t(waitable.handle()), url)) return 0;
  waitable.wait();
  if (!text) return 0;
  // The swap takes the answer over without copying it. A null answer makes the result 0, while an
  // empty but present string counts as success.
  text->swap(waitable.value());
  return text->data() ? 1 : 0;
}

void ClientImpl::setCookieString(int32_t playerId, const char* url, const char* cookie) {
  Player* p = Player::find(playerId);
  if (p && bridge()) bridge()->jvmSetCookieString(p->peerPageId(), url, cookie);
}

// Without a bridge the result is 0, and && reduces whatever the bridge returns to 0 or 1. An
// unknown Player is still passed on, with the peer id 0.
int ClientImpl::createGeoTracker(int32_t playerId, int32_t trackerHandle, uint8_t accuracy, int32_t timeout,
                                 int32_t maximumAge) {
  return bridge() && bridge()->jvmCreateGeoTracker(peerIdForPlayer(playerId), trackerHandle, accuracy, timeout,
                                                   maximumAge);
}
int ClientImpl::destroyGeoTracker(int32_t playerId, int32_t peerTrackerId) {
  return bridge() && bridge()->jvmDestroyGeoTracker(peerIdForPlayer(playerId), peerTrackerId);
}
int ClientImpl::suspendGeoTracker(int32_t playerId, int32_t peerTrackerId) {
  return bridge() && bridge()->jvmSuspendGeoTracker(peerIdForPlayer(playerId), peerTrackerId);
}
int ClientImpl::resumeGeoTracker(int32_t playerId, int32_t peerTrackerId) {
  return bridge() && bridge()->jvmResumeGeoTracker(peerIdForPlayer(playerId), peerTrackerId);
}

void ClientImpl::willRunNestedEventLoop() {
  if (Bridge::AurelBridge* b = bridge()) b->answerPendingRequests();
}

void ClientImpl::processNextMessage() { halvern::corlay::IOMultiplexer::instance()->processNextMessage(); }

// The qualifier is needed: the unqualified name would find this method again and recurse without
// end.
void ClientImpl::scheduleCallOnMainThread(void (*function)()) { Runtime::scheduleCallOnMainThread(function); }

void ClientImpl::logEvent(uint32_t level, const char* text) {
  if (level <= halvern::corlay::getLogLevel() && bridge()) bridge()->jvmLogEvent(int32_t(level), text);
}

int ClientImpl::isDebugFilteringNeeded(int32_t playerId) {
  Player* p = Player::find(playerId);
  return p ? p->isDebugFilteringNeeded() : 0;
}

Platform::HttpStreamDebugger* ClientImpl::getHttpStreamDebugger(int32_t playerId) {
  Player* p = Player::find(playerId);
  return p ? p->httpStreamDebugger() : nullptr;
}

}  // namespace Aurel::Runtime
