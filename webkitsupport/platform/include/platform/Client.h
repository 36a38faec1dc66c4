// The platform client: the process-wide interface through which the web
// engine and the platform services reach the managed-code side and the main
// loop (memory reports, cookies, geolocation trackers, nested event loops,
// main-thread calls, event logs, stream debugging). The host installs its
// own; until then the default client is current, whose every operation
// but the two memory reports is fatal.
#pragma once

#include <cstdint>

#include "platform/SharedArray.h"

namespace Aurel::Platform {

class HttpStreamDebugger;

class Client {
 public:
  // Slots in this order; the player id arguments are Player handles.
  [[noreturn]] virtual void reportOutOfMemory() = 0;
  virtual void reportLowMemory() = 0;
  // 1 when a text came back (then in `text`, with its free function).
  virtual int getCookieString(int32_t playerId, const char* url, UnsharedArray<char>* text) = 0;
  virtual void setCookieString(int32_t playerId, const char* url, const char* cookie) = 0;
  virtual int createGeoTracker(int32_t playerId, int32_t trackerHandle, uint8_t accuracy, int32_t timeout,
                               int32_t maximumAge) = 0;
  virtual int destroyGeoTracker(int32_t playerId, int32_t peerTrackerId) = 0;
  virtual int suspendGeoTracker(int32_t playerId, int32_t peerTrackerId) = 0;
  virtual int resumeGeoTracker(int32_t playerId, int32_t peerTrackerId) = 0;
  virtual void willRunNestedEventLoop() = 0;
  virtual void processNextMessage() = 0;
  virtual void scheduleCallOnMainThread(void (*function)()) = 0;
  virtual void logEvent(uint32_t level, const char* text) = 0;
  virtual int isDebugFilteringNeeded(int32_t playerId) = 0;
  virtual HttpStreamDebugger* getHttpStreamDebugger(int32_t playerId) = 0;

 protected:
  ~Client() = default;
};

// The client that is current while no other is installed.
class DefaultClient final : public Client {
 public:
  [[noreturn]] void reportOutOfMemory() override;
  void reportLowMemory() override;
  int getCookieString(int32_t, const char*, UnsharedArray<char>*) override;
  void setCookieString(int32_t, const char*, const char*) override;
  int createGeoTracker(int32_t, int32_t, uint8_t, int32_t, int32_t) override;
  int destroyGeoTracker(int32_t, int32_t) override;
  int suspendGeoTracker(int32_t, int32_t) override;
  int resumeGeoTracker(int32_t, int32_t) override;
  void willRunNestedEventLoop() override;
  void processNextMessage() override;
  void scheduleCallOnMainThread(void (*)()) override;
  void logEvent(uint32_t, const char*) override;
  int isDebugFilteringNeeded(int32_t) override;
  HttpStreamDebugger* getHttpStreamDebugger(int32_t) override;
};

// The current client; setClient(null) makes the default one current again.
Client* client();
void setClient(Client* client);
// True while a client other than the default one is current.
bool clientInstalled();

}  // namespace Aurel::Platform
