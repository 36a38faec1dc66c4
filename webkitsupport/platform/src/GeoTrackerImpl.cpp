// Geolocation trackers.
#include "platform/GeoTrackerImpl.h"

#include <new>

#include "platform/Client.h"
#include "platform/Log.h"

namespace Aurel::Platform {
namespace {

// Connects a listener with a geolocation tracker kept by the client. Each tracker registers itself
// for a handle, which start passes to the client, and setPeerId stores the client's id for it.
// Until that id is set, suspend, resume and destroy change only this object. Locations, errors and
// the permission answer come back through the notify methods.
unsigned addressOf(const void* p) { return unsigned(reinterpret_cast<uintptr_t>(p)); }

}  // namespace

GeoTracker* GeoTracker::create(GeoTrackerListener* listener, int32_t playerId, int32_t accuracy, int32_t timeout,
                               int32_t maximumAge) {
  GeoTrackerImpl* tracker = new (std::nothrow) GeoTrackerImpl(listener, playerId);
  if (!tracker) return nullptr;
  if (tracker->start(accuracy, timeout, maximumAge) == 0) {
    // A start result of 0 means failure; the tracker is then deleted and the caller gets null.
    tracker->destroy();
    return nullptr;
  }
  return tracker;
}

GeoTrackerImpl::GeoTrackerImpl(GeoTrackerListener* listener, int32_t playerId)
    : listener_(listener), playerId_(playerId) {
  handle_ = Registry::instance().add(this);
  logAndReport(2, "GeoTracker 0x%x created", addressOf(this));
}

GeoTrackerImpl::~GeoTrackerImpl() {
  if (handle_) Registry::instance().remove(handle_);
  logAndReport(2, "GeoTracker 0x%x deleted: %d updates", addressOf(this), int(updates_));
}

int GeoTrackerImpl::start(int32_t accuracy, int32_t timeout, int32_t maximumAge) {
  logAndReport(2, "GeoTracker accuracy: %d, timeout: %d, maxAge: %d", int(accuracy), int(timeout), int(maximumAge));
  return client()->createGeoTracker(playerId_, int32_t(handle_), uint8_t(accuracy), timeout, maximumAge);
}

// The listener is cleared first, so nothing the client call sets off can reach it. The object is
// gone on return.
void GeoTrackerImpl::destroy() {
  listener_ = nullptr;
  if (peerId_) client()->destroyGeoTracker(playerId_, peerId_);
  delete this;
}

void GeoTrackerImpl::suspend() {
  // Recorded even without a peer id, so that setPeerId can pass the suspension on.
  active_ = 0;
  if (peerId_) client()->suspendGeoTracker(playerId_, peerId_);
}

void GeoTrackerImpl::resume() {
  active_ = 1;
  if (peerId_) client()->resumeGeoTracker(playerId_, peerId_);
}

void GeoTrackerImpl::setPeerId(int32_t peerId) {
  peerId_ = peerId;
  // A suspension that happened before the peer knew the tracker.
  if (!active_) suspend();
}

void GeoTrackerImpl::notifyLocation(double a, double b, double c, double d, double e, double f) {
  if (updates_ == 0) logAndReport(2, "GeoTracker 0x%x first location update", addressOf(this));
  // Updates that arrive while suspended are counted too, though the listener does not get them.
  ++updates_;
  if (listener_ && active_) listener_->position(a, b, c, d, e, f);
}

void GeoTrackerImpl::notifyError(const char* message) {
  if (listener_ && active_) listener_->error(message);
}

void GeoTrackerImpl::notifyPermission(uint8_t answer) {
  // Only a pending request takes an answer, and only one; unlike locations, it is delivered even
  // while suspended.
  if (!permissionPending_) return;
  permissionPending_ = 0;
  if (listener_) listener_->permission(answer);
}

}  // namespace Aurel::Platform
