// The host's platform client: answers the engine's and the platform's
// requests for the managed-code side through the page bridge, the waitable
// results and the Players. One instance for the process, made by a step of
// the start-up list before main and never deleted.
#pragma once

#include <cstddef>
#include <cstdint>

#include "ndk/semaphore.h"
#include "platform/Client.h"

namespace Aurel::Runtime {

class ClientImpl final : public Platform::Client {
 public:
  // Opens the out-of-memory semaphore "/sys/sem/OOM.<pid>.<identifier>",
  // the identifier drawn from the runtime's random numbers.
  ClientImpl();

  // Sends 0x800, waits for the managed-code side's confirmation (it posts
  // the semaphore) until at most 15 s from now, then ends the process
  // (status 255).
  [[noreturn]] void reportOutOfMemory() override;
  void reportLowMemory() override;
  int getCookieString(int32_t playerId, const char* url, Platform::UnsharedArray<char>* text) override;
  void setCookieString(int32_t playerId, const char* url, const char* cookie) override;
  int createGeoTracker(int32_t playerId, int32_t trackerHandle, uint8_t accuracy, int32_t timeout,
                       int32_t maximumAge) override;
  int destroyGeoTracker(int32_t playerId, int32_t peerTrackerId) override;
  int suspendGeoTracker(int32_t playerId, int32_t peerTrackerId) override;
  int resumeGeoTracker(int32_t playerId, int32_t peerTrackerId) override;
  void willRunNestedEventLoop() override;
  void processNextMessage() override;
  void scheduleCallOnMainThread(void (*function)()) override;
  // Sends 0x806 when `level` is at most the bridge log level.
  void logEvent(uint32_t level, const char* text) override;
  int isDebugFilteringNeeded(int32_t playerId) override;
  Platform::HttpStreamDebugger* getHttpStreamDebugger(int32_t playerId) override;

  bool semaphoreOpen() const { return oomSemaphore_ != nullptr; }
  uint32_t oomIdentifier() const { return oomIdentifier_; }
  // "/sys/sem/OOM.%u.%u" of this process and identifier.
  static void semaphoreName(char* out, size_t size, uint32_t process, uint32_t identifier);

 private:
  ndk::sem_t* oomSemaphore_ = nullptr;
  uint32_t oomIdentifier_ = 0;
};

// Start-up step: makes the instance.
void createClientImpl();
ClientImpl* clientImpl();
// Makes the instance the current platform client and points the memory
// front end's two reports at the current client.
void installClientImpl();
// The peer page id of the Player with that id, or 0.
int32_t peerIdForPlayer(int32_t playerId);

// The runtime library's pseudo-random numbers (0 to 32767; the same
// sequence in every run).
int32_t runtimeRandom();

}  // namespace Aurel::Runtime
