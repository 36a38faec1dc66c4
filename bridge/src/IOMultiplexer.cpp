// One step of the host's event loop.
#include "bridge/IOMultiplexer.h"

#include <cstring>

#include "bridge/BridgeTimer.h"
#include "nativedk/runtime.h"
#include "ndk/errno.h"
#include "ndk/poll.h"
#include "util/Sync.h"

namespace halvern::corlay {
namespace {
// The name its crash reports have always carried.
constexpr const char* kSource = "util/IOMultiplexer";
}  // namespace

// Built on the first call and shared by the whole process; callers must not delete it.
IOMultiplexer* IOMultiplexer::instance() {
  static IOMultiplexer muxer;
  return &muxer;
}

// Files the object under the descriptor it has now, and that key stays when fd_ changes later.
// Only the pointer is kept, so the object must be removed before it is destroyed.
void IOMultiplexer::registerMuxed(IOMuxed* muxed) {
  if (muxed_.count(muxed->fd_)) {
    ndk::rt::ndk_log_printf(0, "fd %d already registered", muxed->fd_);
    crash(kSource, __LINE__, "registerMuxed");
  }
  // Keeps the map within the fixed poll array of processNextMessage.
  if (muxed_.size() >= kMaxMuxed) {
    ndk::rt::ndk_log_printf(0, "max number of muxed objects registered");
    crash(kSource, __LINE__, "registerMuxed");
  }
  muxed_[muxed->fd_] = muxed;
  muxed->muxer_ = this;
}

// Looks up the current fd_, so an object whose descriptor has changed since registration needs
// forget instead.
void IOMultiplexer::deregisterMuxed(IOMuxed* muxed) {
  if (!muxed_.erase(muxed->fd_)) {
    ndk::rt::ndk_log_printf(0, "fd %d is not registered", muxed->fd_);
    crash(kSource, __LINE__, "deregisterMuxed");
  }
}

void IOMultiplexer::processNextMessage() {
  using halvern::bridge::BridgeTimer;
  bool allowIdle = true, allowTimers = true, didWork = false;
  ndk::pollfd set[kMaxMuxed];
  std::memset(set, 0xFF, sizeof set);
  unsigned n = 0;
  for (auto& [fd, muxed] : muxed_) {
    if (client_) client_->onIteration();
    int16_t mask = muxed->prepareForPoll(allowIdle, allowTimers, didWork);
    // The object's current descriptor (a disconnected bridge has none).
    if (muxed->fd_ >= 0 && mask != 0 && n < kMaxMuxed) {
      set[n].fd = muxed->fd_;
      set[n].events = mask;
      set[n].revents = 0;
      ++n;
    }
  }
  // Work done while preparing counts as the whole step.
  if (didWork) return;
  // A poll without waiting comes first, so ready descriptors go ahead of timers, and timers ahead
  // of idle work.
  int r = n ? ndk::rt::poll(set, n, 0) : 0;
  if (r == 0) {
    if (allowTimers && BridgeTimer::instance()->isNextDue()) {
      BridgeTimer::instance()->runExpired();
      return;
    }
    if (allowIdle && client_ && client_->hasPendingWork()) {
      client_->doPendingWork();
      return;
    }
  }
  if (n == 0) {
    ndk::rt::ndk_log_printf(2, "No fds interested in read or write events...");
    return;
  }
  for (;;) {
    if (r == 0) {
      int timeout = -1;
      if (allowTimers && BridgeTimer::instance()->hasTimers()) {
        int64_t ms = BridgeTimer::instance()->msUntilNext();
        // Capped while still 64 bits wide, so a distant timer cannot overflow the int.
        timeout = int(ms > kMaxTimeoutMs ? kMaxTimeoutMs : ms);
      }
      r = ndk::rt::poll(set, n, timeout);
      if (r == 0) {
        // Checked again because a capped wait can end before the timer is due.
        if (allowTimers && BridgeTimer::instance()->isNextDue())
          BridgeTimer::instance()->runExpired();
        return;
      }
    }
    if (r < 0) {
      int e = ndk::rt::get_errno();
      if (e == ndk::NDK_EAGAIN) {
        // Sends the loop back to poll with a freshly computed timeout.
        r = 0;
        continue;
      }
      ndk::rt::ndk_log_printf(0, "poll() error: %d", e);
      crash(kSource, __LINE__, "processNextMessage");
    }
    break;
  }
  // Targets are looked up one at a time, since a handler may remove an object that is still
  // waiting in the set; that entry then finds no target and is skipped.
  for (unsigned i = 0; i < n; ++i) {
    if (!set[i].revents) continue;
    // Looked up by the polled descriptor; an object whose descriptor changed
    // meanwhile is found under the one it registered with.
    IOMuxed* target = nullptr;
    for (auto& [fd, muxed] : muxed_)
      if (muxed->fd_ == set[i].fd) target = muxed;
    if (!target) {
      auto it = muxed_.find(set[i].fd);
      if (it != muxed_.end()) target = it->second;
    }
    if (target) target->handlePollEvents(set[i].revents);
  }
}

}  // namespace halvern::corlay

namespace halvern::corlay {
// Matches by pointer, so it works after a descriptor change and does nothing for an unregistered
// object.
void IOMultiplexer::forget(IOMuxed* muxed) {
  for (auto it = muxed_.begin(); it != muxed_.end();)
    it = it->second == muxed ? muxed_.erase(it) : std::next(it);
}
}  // namespace halvern::corlay
