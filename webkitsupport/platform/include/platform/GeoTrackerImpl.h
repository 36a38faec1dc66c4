// Geolocation trackers: the engine makes one per position request, with a
// listener of its own; the tracker asks the platform client to start
// tracking on the managed-code side, which answers with a peer tracker id
// and then sends positions, errors and permission answers, found by the
// tracker's handle in the tracker registry (never by address).
#pragma once

#include <cstdint>

#include "platform/GeoTracker.h"
#include "util/HandleRegistry.h"

namespace Aurel::Platform {

class GeoTrackerImpl final : public GeoTracker {
 public:
  using Registry = halvern::corlay::HandleRegistry<GeoTrackerImpl>;
  // The tracker of a handle, or null.
  static GeoTrackerImpl* find(int32_t handle) { return Registry::instance().find(uint32_t(handle)); }

  GeoTrackerImpl(GeoTrackerListener* listener, int32_t playerId);
  GeoTrackerImpl(const GeoTrackerImpl&) = delete;
  GeoTrackerImpl& operator=(const GeoTrackerImpl&) = delete;

  void destroy() override;
  void suspend() override;
  void resume() override;
  ~GeoTrackerImpl() override;

  // Asks the client to start tracking; 0 when it refused.
  int start(int32_t accuracy, int32_t timeout, int32_t maximumAge);

  // The peer's news (the page bridge's handlers).
  void setPeerId(int32_t peerId);
  void clearPeerId() { peerId_ = 0; }
  void notifyLocation(double a, double b, double c, double d, double e, double f);
  void notifyError(const char* message);
  void notifyPermission(uint8_t answer);
  void setPermissionPending(uint8_t flag) { permissionPending_ = flag; }

  int32_t handle() const { return int32_t(handle_); }
  int32_t peerId() const { return peerId_; }
  uint32_t updates() const { return updates_; }
  bool active() const { return active_ != 0; }
  bool permissionPending() const { return permissionPending_ != 0; }

 private:
  GeoTrackerListener* listener_;
  int32_t playerId_;
  uint32_t handle_ = 0;
  int32_t peerId_ = 0;
  uint32_t updates_ = 0;
  uint8_t active_ = 1;
  uint8_t permissionPending_ = 0;
};

}  // namespace Aurel::Platform
