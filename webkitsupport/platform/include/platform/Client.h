// The platform client: the process-wide interface through which the web
// engine and the platform services reach the managed-code side and the main
// loop (memory reports, cookies, geolocation trackers, nested event loops,
// main-thread calls, event logs, stream debugging). The host installs its
// own; until then the default client is current, whose every operation
// but the low-memory report is fatal.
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

// The client that is current while no other is installed: a low-memory
// report is logged ("Aurel Low Memory!"); an out-of-memory report is logged
// ("Aurel Report OOM!") and ends the process; every other call ends the
// process at once with the crash line naming the operation.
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
// The default client (current while none is installed).
DefaultClient& defaultClient();

// Entry points through which the web engine calls the current client.
int getCookieString(int32_t playerId, const char* url, UnsharedArray<char>* text);
void setCookieString(int32_t playerId, const char* url, const char* cookie);
void willRunNestedEventLoop();
void processNextMessage();
void scheduleCallOnMainThread(void (*function)());

// The default texts of the form buttons: 0 "Browse", 1 "No File Chosen",
// 2 "Reset", 3 "Submit"; null for any other kind.
const char* defaultFormControlLabel(int32_t kind);

// Answers its argument unchanged.
uintptr_t identityValue(uintptr_t value);

}  // namespace Aurel::Platform
