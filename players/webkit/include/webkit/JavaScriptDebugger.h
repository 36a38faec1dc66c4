// A page's JavaScript debugger (command 0x700 to 0x701): it forwards the
// engine's debugger events to the managed-code side, and, as the page's
// network debugger, keeps a copy of every response of the page's streams
// in its resource manager, which can later deliver that copy to a stream
// listener instead of the network. Deliveries are queued and made when the
// engine calls deliverAll(). Main thread only.
#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include "platform/BufferedResponse.h"
#include "platform/HttpStreamDebugger.h"
#include "platform/IStreamListener.h"

namespace Aurel::Runtime {

class Player;

class JavaScriptResourceManager {
 public:
  JavaScriptResourceManager();
  virtual ~JavaScriptResourceManager();
  JavaScriptResourceManager(const JavaScriptResourceManager&) = delete;
  JavaScriptResourceManager& operator=(const JavaScriptResourceManager&) = delete;

  // Slots 0 to 9.
  virtual void responseStarted(int32_t id, int32_t status, const char* statusText);
  virtual void addHeader(int32_t id, const char* name, const char* value);
  virtual void appendData(int32_t id, const uint8_t* bytes, int32_t length);
  virtual void finished(int32_t id);
  // The id of the first response (in id order) of exactly that URL, or a
  // new response's id.
  virtual int32_t findOrCreate(const char* url);
  virtual int32_t hasContent(int32_t id);
  virtual void setListener(int32_t id, Platform::IStreamListener* listener);
  // 1 when the response has content and a listener: queued.
  virtual int32_t queueDelivery(int32_t id);
  virtual int32_t deliver(int32_t id);
  // 1 when the id was queued (its listener told done, the first entry
  // removed), else 0.
  virtual int32_t cancelDelivery(int32_t id);

  Platform::BufferedResponse* response(int32_t id);
  const std::map<int32_t, Platform::BufferedResponse*>& responses() const { return responses_; }
  const std::vector<int32_t>& queue() const { return queue_; }

  // Every queued delivery of every manager, in order.
  static void deliverAll();

 private:
  std::map<int32_t, Platform::BufferedResponse*> responses_;
  std::map<int32_t, Platform::IStreamListener*> listeners_;
  std::vector<int32_t> queue_;
  int32_t nextId_ = 1;
};

class PlayerJavaScriptDebugger final : public Platform::HttpStreamDebugger {
 public:
  explicit PlayerJavaScriptDebugger(Player* player);
  ~PlayerJavaScriptDebugger();
  PlayerJavaScriptDebugger(const PlayerJavaScriptDebugger&) = delete;
  PlayerJavaScriptDebugger& operator=(const PlayerJavaScriptDebugger&) = delete;

  int32_t statusEvent(int32_t playerId, int32_t streamId, int32_t status,
                      const char* message) override;
  int32_t headerEvent(int32_t playerId, int32_t streamId, const char* name,
                      const char* value) override;
  int32_t dataEvent(int32_t playerId, int32_t streamId, const uint8_t* data,
                    int32_t length) override;
  int32_t doneEvent(int32_t playerId, int32_t streamId) override;
  int32_t streamStarted(const char* url) override;
  int32_t intercept(int32_t playerId, int32_t streamId) override;
  int32_t attachListener(int32_t playerId, int32_t streamId,
                         Platform::IStreamListener* listener) override;
  int32_t openIntercepted(int32_t playerId, int32_t streamId) override;
  int32_t cancelIntercepted(int32_t playerId, int32_t streamId) override;

  // The engine's events (page-client slots 19 to 22).
  void debuggerEvent0x713(Player* player, const char16_t* a, int32_t aLength, const char16_t* b,
                          int32_t bLength);
  void debuggerEvent0x714(Player* player, const char16_t* a, const char16_t* c, int32_t e);
  void debuggerEvent0x715(Player* player, const char16_t* a);
  void debuggerEvent0x716(Player* player);

  Player* player() const { return player_; }
  JavaScriptResourceManager* resources() const { return resources_; }
  uint32_t filteringOff() const { return filteringOff_; }
  void setFilteringOff(uint32_t value) { filteringOff_ = value; }
  bool dataSeen() const { return dataSeen_; }

 private:
  bool mine(int32_t playerId) const;

  Player* player_;
  JavaScriptResourceManager* resources_;
  uint32_t filteringOff_ = 1;
  uint8_t dataSeen_ = 0;
};

// The engine's entry (no caller in the host): deliverAll of the managers.
void deliverAll();

}  // namespace Aurel::Runtime
