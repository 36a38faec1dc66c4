// Back-off groups and the engine object holder.
#include "webkit/BackoffTimer.h"

#include <map>
#include <new>

#include "webkit/Player.h"

namespace Aurel::Runtime {
namespace {

namespace Engine = WebKit::Engine;

using Registry = std::map<ndk::rt::String, BackoffTimer*>;
Registry& groups() {
  static Registry* r = new Registry;
  return *r;
}

}  // namespace

// ---- the engine object holder ------------------------------------------------------------

void EngineObjectHolder::create(WebKit::EnginePage* page) {
  reset();
  void** cell = new (std::nothrow) void*(nullptr);
  if (!cell) return;
  Engine::slot721_slot()(cell, page);
  cell_ = cell;
}

void EngineObjectHolder::reset() {
  void** cell = cell_;
  cell_ = nullptr;
  if (!cell) return;
  Engine::slot722_slot()(cell);
  delete cell;
}

// ---- groups ----------------------------------------------------------------------------------

BackoffTimer* BackoffTimer::registry(const char* name) {
  const ndk::rt::String key(name ? name : "");
  Registry& r = groups();
  auto it = r.find(key);
  if (it != r.end()) return it->second;
  auto* group = new BackoffTimer(key.c_str());
  r.emplace(key, group);
  return group;
}

BackoffTimer::BackoffTimer(const char* name)
    : name_(name), timer_(&BackoffTimer::fire, this) {}

void BackoffTimer::addPlayer(Player* player) { players_.push_back(player); }

void BackoffTimer::removePlayer(Player* player) {
  for (auto it = players_.begin(); it != players_.end(); ++it) {
    if (*it != player) continue;
    // The object lives on the first Player's page, which is going.
    if (it == players_.begin() && object_.held()) {
      guard_ = true;
      object_.reset();
      guard_ = false;
    }
    players_.erase(it);
    return;
  }
}

void BackoffTimer::arm() {
  if (!object_.held()) {
    if (deferred_) return;
    if (busy_ != 0) {
      deferred_ = true;
      return;
    }
    if (players_.empty()) return;
    guard_ = true;
    object_.create(players_.front()->enginePage());
    guard_ = false;
  }
  timer_.start(kIntervals[level_]);
  deferred_ = false;
}

void BackoffTimer::release(bool restart) {
  // A busy page keeps the object: the drop waits for the end of the
  // activity (leaveBusy restarts the timer for it). Left undeferred, a drop
  // due at the timer would never come again.
  if (object_.held() && busy_ != 0) {
    deferred_ = true;
    return;
  }
  if (object_.held()) {
    guard_ = true;
    object_.reset();
    guard_ = false;
  }
  if (restart)
    timer_.start(kRestartMs);
  else
    timer_.stop();
  deferred_ = false;
}

void BackoffTimer::fire(halvern::bridge::BridgeTimer*, void* group) {
  static_cast<BackoffTimer*>(group)->onFire();
}

void BackoffTimer::onFire() {
  if (deferred_) {
    deferred_ = false;
    if (object_.held())
      release(false);
    else
      arm();
    return;
  }
  if (object_.held()) {
    release(true);
    return;
  }
  if (level_ < 3 && ++count_ == kFiringsPerLevel) {
    ++level_;
    count_ = 0;
  }
  arm();
}

void BackoffTimer::setAwake(uint8_t flag) {
  if ((flag != 0) == (awake_ != 0)) return;
  awake_ = flag ? 1 : 0;
  if (!flag) {
    level_ = 3;
    count_ = 0;
    arm();
  } else if (active_) {
    release(false);
  }
}

void BackoffTimer::setActive(uint8_t flag) {
  if ((flag != 0) == (active_ != 0)) return;
  active_ = flag ? 1 : 0;
  if (flag) {
    if (awake_) release(false);
  } else if (awake_) {
    level_ = 0;
    count_ = 0;
    arm();
  }
}

void BackoffTimer::enterBusy() {
  if (!guard_) ++busy_;
}

void BackoffTimer::leaveBusy() {
  if (guard_) return;
  // Brackets that opened while the object was being made count nothing.
  if (busy_ > 0) --busy_;
  if (busy_ == 0 && deferred_ && !timer_.isActive()) timer_.start(0);
}

}  // namespace Aurel::Runtime
