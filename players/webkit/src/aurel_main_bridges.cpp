// aurel_main's bridges and main loop.
#include "webkit/AurelBridges.h"

#include <memory>
#include <new>

#include "nativedk/runtime.h"
#include "platform/Log.h"
#include "platform/Memory.h"
#include "util/Sync.h"

namespace Aurel::Runtime {
namespace {

namespace hb = halvern::bridge;

constexpr uint64_t kPageBridgeId = 0x00000131203E0490ull;
constexpr uint64_t kDataBridgeId = 0x000001311FF74F01ull;

hb::Bridge* g_bridges[2] = {nullptr, nullptr};
[[maybe_unused]] hb::Bridge* g_domBridge = nullptr;  // the page bridge, for the player
AurelIOMuxerClient g_muxClient;

void shrink() { Aurel::Platform::shrinkMemoryUsage(); }

[[noreturn]] void connectFailed(int line) { Aurel::Platform::crash("players/webkit/src/Aurel", line, "aurel_main"); }

// An 8-bit text read from a data list, freed when it goes out of scope.
class Text {
 public:
  explicit Text(hb::DataListReader& reader) {
    int32_t n = 0;
    text_.reset(reader.readString<char>(&n));
  }
  const char* c_str() const { return text_.get() ? text_.get() : "<null>"; }

 private:
  std::unique_ptr<char[]> text_;
};

void linkCheck(hb::Bridge* b) {
  hb::DataListWriter ping;
  ping.writeCString("ping from host");
  b->postMessage(kLinkCheckMessage, ping);
  hb::DataListWriter ask;
  ask.writeCString("ping?");
  hb::DataListReader answer;
  if (b->sendRequest(kLinkCheckRequest, ask, answer, 0, true))
    ndk::rt::ndk_log_printf(0, "aurel_main: bridge %d link check answered: %s", b->getChannel(),
                            Text(answer).c_str());
  else
    ndk::rt::ndk_log_printf(0, "aurel_main: bridge %d link check not answered", b->getChannel());
}

}  // namespace

// ---- clients -----------------------------------------------------------------------

uint32_t AurelIOMuxerClient::budget() {
  static const uint32_t ticks = uint32_t(0.03 * double(ndk::rt::gettickspersecond()));
  return ticks;
}

void AurelIOMuxerClient::onIteration() { shrink(); }

// No players exist yet in this host: nothing is pending.
bool AurelIOMuxerClient::hasPendingWork() { return false; }

void AurelIOMuxerClient::doPendingWork() {
  (void)budget();
  shrink();
}

int TimerClientImpl::fireTimers() { return 1; }

// ---- bridges ------------------------------------------------------------------------

void HostBridge::onRemoteDisconnect() {
  ndk::rt::ndk_log_printf(0, "bridge %d: the peer closed the bridge", getChannel());
}

void HostBridge::onMessageReceived(uint16_t type, hb::DataListReader& reader) {
  if (type == kLinkCheckMessage)
    ndk::rt::ndk_log_printf(0, "bridge %d: link check message: %s", getChannel(), Text(reader).c_str());
  else
    ndk::rt::ndk_log_printf(2, "bridge %d: message 0x%x", getChannel(), type);
}

void HostBridge::onRequestReceived(uint16_t type, hb::DataListReader& reader, hb::DataListWriter& writer) {
  if (type == kLinkCheckRequest) {
    ndk::rt::ndk_log_printf(0, "bridge %d: link check request: %s", getChannel(), Text(reader).c_str());
    writer.writeCString("pong from host");
    return;
  }
  ndk::rt::ndk_log_printf(2, "bridge %d: request 0x%x", getChannel(), type);
}

hb::Bridge* bridge(int index) { return index == 0 || index == 1 ? g_bridges[index] : nullptr; }

void runBridges() {
  halvern::corlay::IOMultiplexer* muxer = halvern::corlay::IOMultiplexer::instance();
  // Both bridges exist before the first connect: it fixes the segment's
  // layout.
  hb::Bridge* page = new (std::nothrow) HostBridge(5, kPageBridgeId);
  hb::Bridge* data = page ? new (std::nothrow) HostBridge(7, kDataBridgeId) : nullptr;
  if (!page || !data) {
    ndk::rt::ndk_log_printf(0, "Out of memory");
    connectFailed(__LINE__);
  }
  g_bridges[0] = page;
  g_domBridge = page;
  g_bridges[1] = data;
  muxer->setClient(&g_muxClient);
  if (!page->connect()) connectFailed(251);
  if (!data->connect()) connectFailed(255);
  muxer->registerMuxed(page);
  muxer->registerMuxed(data);
  ndk::rt::ndk_log_printf(0, "aurel_main: bridges 5 and 7 connected");
  linkCheck(page);
  linkCheck(data);
  for (;;) {
    muxer->processNextMessage();
    if (!page->isConnected() && !data->isConnected()) {
      ndk::rt::ndk_log_printf(0, "aurel_main: both bridges have closed; ending the process");
      ndk::rt::exit_process(0);
    }
  }
}

}  // namespace Aurel::Runtime
