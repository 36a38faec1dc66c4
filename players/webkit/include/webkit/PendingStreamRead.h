// A page's data object handed to the managed-code side in chunks, one per
// request of the peer (messages 0x91a, 0xe00 to 0xe04).
#pragma once

#include <cstdint>

namespace Aurel::Runtime {

class Player;

class PendingStreamRead {
 public:
  // The read of `handle`, or null.
  static PendingStreamRead* find(int32_t handle);
  // Sends the next chunk (0xe01), or ends the read (0xe03) at its end.
  void step();
  // Sends 0xe03 with `status`, then destroys the read.
  void finish(uint8_t status);
  // Destroys the read without a message.
  void destroy();
};

// Command 0x91a: a pending read of the page's data object; its handle, or 0
// when the page has none. The two texts are the object's (null when there
// is none) and stay valid until the read ends.
int32_t startPendingStreamRead(Player* player, const char** text1, const char** text2);

}  // namespace Aurel::Runtime
