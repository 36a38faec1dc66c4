// The data bridge's handlers: the responses of network streams, each
// addressed to the stream of a Player by the stream's handle, become the
// stream's listener events. A message for a Player or stream that is gone
// is dropped; what was read is freed after the event either way.
#include "BridgeRecords.h"
#include "platform/NetworkStreamRegistry.h"
#include "webkit/Player.h"

namespace Aurel::Bridge {
namespace {

Platform::FilterStream* streamOf(int32_t playerId, int32_t streamHandle) {
  if (!Runtime::Player::find(playerId)) return nullptr;
  return Platform::networkStreams().find(uint32_t(streamHandle));
}

}  // namespace

void handle(AurelDataBridge&, DataIn<0x100>& m) {
  if (Platform::FilterStream* s = streamOf(m.playerId, m.streamHandle)) s->notifyStatus(m.status, m.text.get());
}

void handle(AurelDataBridge&, DataIn<0x101>& m) {
  // Names and values alternate; an odd last one is dropped. The stream is
  // looked up again for every pair: a listener may end it meanwhile.
  for (int32_t i = 0; i + 1 < m.headers.size(); i += 2)
    if (Platform::FilterStream* s = streamOf(m.playerId, m.streamHandle))
      s->notifyHeader(m.headers.at(i), m.headers.at(i + 1));
}

void handle(AurelDataBridge&, DataIn<0x102>& m) {
  // A null array arrives as (null, -1), as the reader hands it back.
  if (Platform::FilterStream* s = streamOf(m.playerId, m.streamHandle)) s->notifyData(m.data.get(), m.data.count);
}

void handle(AurelDataBridge&, DataIn<0x103>& m) {
  if (Platform::FilterStream* s = streamOf(m.playerId, m.streamHandle)) s->notifyDone();
}

void handle(AurelDataBridge&, DataIn<0x104>& m) {
  if (Platform::FilterStream* s = streamOf(m.playerId, m.streamHandle)) s->notifyEvent();
}

}  // namespace Aurel::Bridge
