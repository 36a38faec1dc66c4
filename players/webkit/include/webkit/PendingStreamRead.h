// A page's data object handed to the managed-code side in chunks of at most
// 16,384 bytes, one per request of the peer (messages 0x91a, 0xe00 to
// 0xe04). A read lives from 0x91a until it finishes or the peer drops it,
// or until its Player goes (then it finishes as failed).
#pragma once

#include <cstdint>

#include "util/HandleRegistry.h"
#include "webkit/EngineRecords.h"

namespace Aurel::Runtime {

class Player;

class PendingStreamRead : public halvern::HandleTrackedObject<PendingStreamRead> {
 public:
  using Registry = halvern::corlay::HandleRegistry<PendingStreamRead>;
  static constexpr uint32_t kChunk = 16384;

  // A read over `source` (owned) for the page of `playerId`.
  PendingStreamRead(int32_t playerId, int32_t peerPageId, WebKit::EngineDataSource* source);

  // The read of `handle`, or null.
  static PendingStreamRead* find(int32_t handle);
  // Sends the next chunk (0xe01), or ends the read (0xe03) at its end.
  void step();
  // Sends 0xe03 with `status`, then destroys the read.
  void finish(uint8_t status);
  // Destroys the read without a message.
  void destroy();
  // Every read of the Player finishes as failed (its Player is going).
  static void finishAllOf(int32_t playerId);

  uint32_t offset() const { return offset_; }
  int32_t playerId() const { return playerId_; }

 private:
  ~PendingStreamRead();

  int32_t playerId_;
  int32_t peerPageId_;
  WebKit::EngineDataSource* source_;
  uint32_t offset_ = 0;
};

// Command 0x91a: a pending read of the page's data object; its handle, or 0
// when the page has none. The two texts are the object's (null when there
// is none) and stay valid until the read ends.
int32_t startPendingStreamRead(Player* player, const char** text1, const char** text2);

}  // namespace Aurel::Runtime
