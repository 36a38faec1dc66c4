// Back-off groups: all Players of one page name share a group. While the
// application is inactive or asleep the group has the engine create an
// object on its first Player's page and drops it again, at intervals that
// grow the longer the state lasts (10 s, 60 s, 30 min, 18 h; 60 firings a
// level); engine activity on any page of the group postpones the drop.
// The managed-code side switches a group by name (messages 0x807, 0x808).
// Groups are never freed. Main thread only.
#pragma once

#include <cstdint>
#include <vector>

#include "bridge/BridgeTimer.h"
#include "nativedk/runtime.h"
#include "webkit/Holders.h"

namespace Aurel::Runtime {

class Player;

class BackoffTimer {
 public:
  static constexpr uint32_t kIntervals[4] = {10000, 60000, 1800000, 64800000};
  static constexpr int32_t kFiringsPerLevel = 60;
  static constexpr uint32_t kRestartMs = 1000;

  // The group of `name`, made when missing.
  static BackoffTimer* registry(const char* name);

  void addPlayer(Player* player);
  // Removes the first entry of the player; when it was the page the
  // group's object lives on, the object is released first.
  void removePlayer(Player* player);
  void setAwake(uint8_t flag);
  void setActive(uint8_t flag);
  // Engine activity on a page of the group (page-client slots 75, 76).
  void enterBusy();
  void leaveBusy();

  const char* name() const { return name_.c_str(); }
  int32_t level() const { return level_; }
  int32_t count() const { return count_; }
  int32_t busy() const { return busy_; }
  bool deferred() const { return deferred_; }
  bool holdsObject() const { return object_.held(); }
  bool timerPending() const { return timer_.isActive(); }
  uint32_t timerDeadline() const { return timer_.deadline(); }
  const std::vector<Player*>& players() const { return players_; }

  // The timer's expiry.
  static void fire(halvern::bridge::BridgeTimer* timer, void* group);

 private:
  explicit BackoffTimer(const char* name);
  void arm();
  void release(bool restart);
  void onFire();

  ndk::rt::String name_;
  halvern::bridge::BridgeTimer timer_;
  EngineObjectHolder object_;
  int32_t level_ = 0;
  int32_t count_ = 0;
  int32_t busy_ = 0;
  bool deferred_ = false;
  bool guard_ = false;
  uint8_t awake_ = 1;
  uint8_t active_ = 1;
  std::vector<Player*> players_;
};

}  // namespace Aurel::Runtime
