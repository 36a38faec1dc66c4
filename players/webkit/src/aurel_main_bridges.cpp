// aurel_main's bridges and main loop.
#include "webkit/AurelBridges.h"

#include <new>

#include "nativedk/runtime.h"
#include "platform/BrowserConnectionStream.h"
#include "platform/Log.h"
#include "platform/Memory.h"
#include "platform/RSSFilterStream.h"
#include "util/Sync.h"
#include "webkit/Activation.h"
#include "webkit/AurelBridge.h"
#include "webkit/ClientImpl.h"
#include "webkit/DOMBridge.h"
#include "webkit/EncryptionInfo.h"
#include "webkit/Player.h"
#include "webkit/WaitableObject.h"

namespace Aurel::Runtime {
namespace {

namespace hb = halvern::bridge;

hb::Bridge* g_bridges[2] = {nullptr, nullptr};
[[maybe_unused]] hb::Bridge* g_domBridge = nullptr;  // the page bridge, for the player
AurelIOMuxerClient g_muxClient;
TimerClientImpl g_timerClient;

void shrink() { Aurel::Platform::shrinkMemoryUsage(); }

[[noreturn]] void connectFailed(int line) {
  Aurel::Platform::crash("players/webkit/src/Aurel", line, "aurel_main");
}

}  // namespace

// ---- clients -----------------------------------------------------------------------

uint32_t AurelIOMuxerClient::budget() {
  static const uint32_t ticks = uint32_t(0.03 * double(ndk::rt::gettickspersecond()));
  return ticks;
}

void AurelIOMuxerClient::onIteration() { shrink(); }

// The walks take the Players' ids first: engine work may make or end
// Players, each is looked up again.
bool AurelIOMuxerClient::hasPendingWork() {
  for (uint32_t h : Player::handles())
    if (Player* p = Player::find(int32_t(h)); p && p->hasPendingEngineWork()) return true;
  return false;
}

void AurelIOMuxerClient::doPendingWork() {
  const uint32_t start = ndk::rt::getticks();
  for (uint32_t h : Player::handles()) {
    Player* p = Player::find(int32_t(h));
    if (!p) continue;
    if (p->hasPendingEngineWork()) {
      p->runPendingEngineWork();
      break;
    }
    if (uint32_t(ndk::rt::getticks() - start) >= budget()) break;
  }
  shrink();
}

int TimerClientImpl::fireTimers() {
  int result = 1;
  for (uint32_t h : Player::handles())
    if (Player* p = Player::find(int32_t(h)); p && p->holdsTimersBack()) result = 0;
  return result;
}

// ---- bridges ------------------------------------------------------------------------

hb::Bridge* bridge(int index) { return index == 0 || index == 1 ? g_bridges[index] : nullptr; }

void runBridges() {
  halvern::corlay::IOMultiplexer* muxer = halvern::corlay::IOMultiplexer::instance();
  // Made before any thread can race to make them: the page bridge's worker
  // looks waitables up, other threads schedule main-thread calls.
  createRegistries();
  // Both bridges exist before the first connect: it fixes the segment's
  // layout. The page bridge's worker takes the encryption-info answers
  // from the start.
  // The page bridge carries the DOM and script requests too.
  Bridge::AurelBridge* page = new (std::nothrow) Bridge::DOMBridge();
  auto* data = page ? new (std::nothrow) Bridge::AurelDataBridge() : nullptr;
  if (!page || !data) {
    ndk::rt::ndk_log_printf(0, "Out of memory");
    connectFailed(__LINE__);
  }
  page->installReplyFilter();
  Bridge::setBridges(page, data);
  g_bridges[0] = page;
  g_domBridge = page;
  g_bridges[1] = data;
  muxer->setClient(&g_muxClient);
  installClientImpl();
  installStreamPages();
  // Feeds arrive as pages of their own while feed filtering is on.
  BrowserConnectionStreamFactory::setFeedFilterMaker(&Platform::RSSFilterStream::make);
  Aurel::Platform::setTimerClient(&g_timerClient);
  Aurel::Platform::connectActivationState();
  if (!page->connect()) connectFailed(251);
  if (!data->connect()) connectFailed(255);
  muxer->registerMuxed(page);
  muxer->registerMuxed(data);
  installEncryptionInfoHooks();
  ndk::rt::ndk_log_printf(0, "aurel_main: bridges 5 and 7 connected");
  for (;;) {
    muxer->processNextMessage();
    if (!page->isConnected() && !data->isConnected()) {
      ndk::rt::ndk_log_printf(0, "aurel_main: both bridges have closed; ending the process");
      ndk::rt::exit_process(0);
    }
  }
}

}  // namespace Aurel::Runtime
