// What the web engine sees of geolocation: it makes a tracker per position
// request with a listener of its own, and suspends, resumes and destroys
// the tracker through its virtual operations (the platform's trackers,
// platform/GeoTrackerImpl.h, pass the managed-code side's news on).
#pragma once

#include <cstdint>

namespace Aurel::Platform {

// The engine's receiver of a tracker's news, slots in this order.
class GeoTrackerListener {
 public:
  virtual void position(double a, double b, double c, double d, double e, double f) = 0;
  virtual void error(const char* message) = 0;
  virtual void permission(uint8_t answer) = 0;

 protected:
  ~GeoTrackerListener() = default;
};

class GeoTracker {
 public:
  // A started tracker, or null when the client refused the start (the
  // tracker is gone again then).
  static GeoTracker* create(GeoTrackerListener* listener, int32_t playerId, int32_t accuracy, int32_t timeout,
                            int32_t maximumAge);
  // Slots in this order: destroy tells the peer (when it knows the
  // tracker) and deletes the tracker; suspend and resume tell it likewise.
  virtual void destroy() = 0;
  virtual void suspend() = 0;
  virtual void resume() = 0;
  virtual ~GeoTracker() = default;
};

}  // namespace Aurel::Platform
