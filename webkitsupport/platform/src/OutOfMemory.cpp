// Out-of-memory and low-memory handling: the engine's handler, the
// emergency reserve, the low-memory notice window and shrink passes.
#include <atomic>

#include "platform/Client.h"
#include "platform/Heaps.h"
#include "platform/Log.h"
#include "platform/Memory.h"
#include "platform/MemoryManagement.h"
#include "platform/Settings.h"
#include "platform/Time.h"
#include "memory_internal.h"
#include "root_mutex.h"
#include "nativedk/runtime.h"

namespace Aurel::Platform {
namespace {

// Handles a failed allocation and the signs that memory is running low. handleOOM asks the
// installed handler to free memory on the main thread, and falls back on a small reserve block
// that can be spent once before the next such failure crashes. checkLowMemory just sets flags,
// because it can run while the heap is growing; the notice goes out later from handleOOM or
// shrinkMemoryUsage, and the latter also does the requested shrinking. oomLock guards the handler
// and the reserve, and LowMemoryState has a mutex of its own.
constexpr uint32_t kReserveSize = 4096;
constexpr double kNoticeWindow = 60.0;

// Until a client is installed, the default client's reports.
void defaultReportOutOfMemory() { defaultClient().reportOutOfMemory(); }
void defaultReportLowMemory() { defaultClient().reportLowMemory(); }

struct Hooks {
  std::atomic<void (*)()> outOfMemory{defaultReportOutOfMemory};
  std::atomic<void (*)()> lowMemory{defaultReportLowMemory};
  std::atomic<uint32_t (*)()> purge{nullptr};
  std::atomic<bool (*)()> mainThread{nullptr};
};
Hooks g_hooks;

std::atomic<uint32_t> g_mainThread{0};

RootMutex& oomLock() {
  static RootMutex m;
  return m;
}
OutOfMemoryHandler* g_handler = nullptr;
void* g_reserve = nullptr;
std::atomic<bool> g_shrinkRequested{false};

struct LowMemoryState {
  RootMutex mutex;
  double windowStart = 0.0;
  bool noticeSent = false;
};
LowMemoryState& lowMemory() {
  static LowMemoryState s;
  return s;
}
// A notice that checkLowMemory decided to send. It is sent later, outside
// the heap's growth: sending it allocates, and checkLowMemory runs inside
// the main heap's moreCore.
std::atomic<bool> g_noticePending{false};

void deliverLowMemoryNotice() {
  // The exchange takes the flag in one step, so two threads arriving together send a single
  // notice.
  if (g_noticePending.exchange(false, std::memory_order_acq_rel)) g_hooks.lowMemory.load()();
}

}  // namespace

namespace memory_internal {
void recordMainThread() { g_mainThread.store(uint32_t(ndk::rt::pthread_self())); }
bool isMainThread() {
  // An installed check overrides the recorded thread. Without one, a recorded value of 0 means
  // that the set-up has not run yet, and no thread counts as the main one.
  if (bool (*check)() = g_hooks.mainThread.load()) return check();
  return g_mainThread.load() != 0 && uint32_t(ndk::rt::pthread_self()) == g_mainThread.load();
}
}  // namespace memory_internal

void setMainThreadCheck(bool (*check)()) { g_hooks.mainThread.store(check); }
void setMemoryReportHooks(const MemoryReportHooks& hooks) {
  g_hooks.outOfMemory.store(hooks.reportOutOfMemory ? hooks.reportOutOfMemory : defaultReportOutOfMemory);
  g_hooks.lowMemory.store(hooks.reportLowMemory ? hooks.reportLowMemory : defaultReportLowMemory);
}
void setPurgeCachesHook(uint32_t (*purge)()) { g_hooks.purge.store(purge); }

// Returns 1 when the caller should try again and 0 when it should give up. Off the main thread the
// handler is not called, and the reserve is used straight away.
int handleOOM(uint32_t size) {
  RootLock g(oomLock());
  if (memory_internal::isMainThread()) {
    log(0, "Calling OOM handler...");
    const uint32_t freed = g_handler ? g_handler->freeMemory(size) : 0;
    log(0, "OOM handler freed %u bytes", freed);
    checkLowMemory();
    deliverLowMemoryNotice();
    if (freed != 0) return 1;
    // This way out keeps the reserve and sends no out-of-memory report.
    if (MemoryManagerAurel::staticFlags()->quietFailure) return 0;
  }
  if (!g_reserve) crash("webkitsupport/platform/OutOfMemoryHandlerInterface", 56, "handleOOM");
  // The reserve goes back to the heap before the report, so that the hook has a little memory to
  // work with.
  release(g_reserve);
  g_reserve = nullptr;
  g_hooks.outOfMemory.load()();
  return 0;
}

void checkLowMemory() {
  LowMemoryState& s = lowMemory();
  RootLock g(s.mutex);
  g_shrinkRequested.store(true);
  // This reads the existing record and copes with null, as creating one here would allocate inside
  // the heap's growth.
  const Settings* settings = existingSettings();
  const bool notices = settings ? settings->lowMemoryNotices != 0 : true;
  if (!notices || s.noticeSent) return;
  if (currentTime() - s.windowStart < kNoticeWindow) return;
  // From here on no further notice is sent until setLowMemoryNotices resets the flag and restarts
  // the 60-second window. The shrink request above is raised in any case.
  s.noticeSent = true;
  g_noticePending.store(true);
}

int shrinkMemoryUsage() {
  deliverLowMemoryNotice();
  if (!g_shrinkRequested.load()) return 0;
  log(0, "Shrinking memory usage...");
  const uint32_t before = VirtualMemoryManager::lockedAvailable();
  OutOfMemoryHandler* handler;
  {
    // The lock covers just the copy of the pointer, so the handler runs without holding up
    // allocation failures on other threads.
    RootLock g(oomLock());
    handler = g_handler;
  }
  if (handler) handler->shrinkMemory();
  if (uint32_t (*purge)() = g_hooks.purge.load()) purge();
  const uint32_t after = VirtualMemoryManager::lockedAvailable();
  // Other threads may allocate during the pass, so after can be below before; the test keeps the
  // unsigned difference from wrapping.
  log(0, "End of memory shrinking: %u bytes freed", after > before ? after - before : 0);
  g_shrinkRequested.store(false);
  return 0;
}

void installOutOfMemoryHandler(OutOfMemoryHandler* handler) {
  log(0, "Installing OOM handler...");
  RootLock g(oomLock());
  // Installing a handler is what fills the reserve, and doing it again replaces one that handleOOM
  // has spent.
  if (!g_reserve) g_reserve = allocate(kReserveSize);
  g_handler = handler;
  log(0, "OOM handler installed");
}

void setLowMemoryNotices(bool enabled) {
  LowMemoryState& s = lowMemory();
  RootLock g(s.mutex);
  settings().lowMemoryNotices = enabled ? 1 : 0;
  s.noticeSent = false;
  s.windowStart = currentTime();
}

bool shrinkRequested() { return g_shrinkRequested.load(); }
bool hasEmergencyReserve() {
  RootLock g(oomLock());
  return g_reserve != nullptr;
}

}  // namespace Aurel::Platform
