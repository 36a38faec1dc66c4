// Until the Player is built, the host has none: a page request is answered
// with the failure reply (0, 0, null), the storage root is empty, and the
// activation state is only kept. Every operation of a Player exists so that
// the page bridge's handlers link; none is ever called, since no Player is
// made. The player's own sources take this file's place.
#include "webkit/Activation.h"
#include "webkit/BackoffTimer.h"
#include "webkit/DeviceInfo.h"
#include "webkit/PendingStreamRead.h"
#include "webkit/Player.h"
#include "webkit/WebStorage.h"

namespace Aurel::Platform {
namespace {
// Both flags start at 1, so before the first set call the host reads as active and awake.
uint8_t g_active = 1;
uint8_t g_awake = 1;
}  // namespace
// Stores the byte as given, without reducing it to 0 or 1. Nothing else is triggered: the timers'
// setters further down are separate and do not look at these flags.
void setActive(uint8_t flag) { g_active = flag; }
uint8_t isActive() { return g_active; }
void setAwake(uint8_t flag) { g_awake = flag; }
uint8_t isAwake() { return g_awake; }
}  // namespace Aurel::Platform

namespace Aurel::Runtime {

ndk::rt::String webStorageRoot() { return {}; }
int32_t webStorageMedium() { return 0; }
// Keeps nothing, so webStorageMedium goes on returning 0 after a change.
void storageMediumChanged(int32_t, int32_t) {}

void DeviceInfo::update(const char16_t*, int32_t, const char16_t*, int32_t) {}

// The name is ignored and every caller gets the same object, so the result is never null and can
// be used without a test. It is built on the first call and lives until the program ends.
BackoffTimer* BackoffTimer::registry(const char*) {
  static BackoffTimer group;
  return &group;
}
// Does nothing, which lets a caller pass its state to the group from registry without any effect.
void BackoffTimer::setAwake(uint8_t) {}
void BackoffTimer::setActive(uint8_t) {}

// No id is ever found, so callers must be ready for null. The three operations after it are empty
// for the same reason: this lookup gives them no object to work on.
PendingStreamRead* PendingStreamRead::find(int32_t) { return nullptr; }
void PendingStreamRead::step() {}
void PendingStreamRead::finish(uint8_t) {}
void PendingStreamRead::destroy() {}
// Both outputs are set to null before the 0 is returned, so a caller that reads them finds null
// and not leftover values. Neither pointer may itself be null.
int32_t startPendingStreamRead(Player*, const char** text1, const char** text2) {
  *text1 = *text2 = nullptr;
  return 0;
}

// The null returned here is what keeps the empty operations below out of use: a caller must test
// it before calling any of them.
Player* Player::create(int32_t, const char*, int32_t, int32_t) { return nullptr; }
// Keeps the page id and ignores the other arguments; create does not call it.
Player::Player(int32_t peerPageId, const char*, int32_t, int32_t) : peerPageId_(peerPageId) {}
Player::~Player() = default;
int32_t Player::canvasHeaderOffset() const { return 0; }
const char* Player::canvasSemaphoreName() { return nullptr; }
void Player::dispose() {}
// PlayerCommands.cpp defines this member and many of those below with the same signatures, so the
// two files cannot be linked into one program.
void Player::load(const char*, const char*, int32_t) {}
void Player::loadExtended(const char*, const char*, const char*, int32_t, const uint8_t*, int32_t, const char* const*,
                          int32_t, int32_t) {}
void Player::stopLoading() {}
// Results handed back through pointers are still written, as zeros, so that a caller never reads
// an unset variable.
void Player::engineVersion(int32_t* a, int32_t* b) { *a = *b = 0; }
void Player::onDisplay() {}
void Player::onUndisplay() {}
void Player::onMouseMove(int32_t, int32_t, int32_t, int32_t) {}
void Player::onMousePressed(int32_t, int32_t, int32_t, int32_t) {}
void Player::onMouseReleased(int32_t, int32_t, int32_t, int32_t) {}
void Player::onMouseAborted() {}
void Player::onNavigationMoveEvent(char16_t, bool, bool) {}
int32_t Player::onKeyboardEvent(int32_t, char16_t, bool) { return 0; }
// Returns 0, the same answer the working version gives when it has no touch tracker.
int32_t Player::onTouchEvent(int16_t, int16_t, int16_t, int16_t, int16_t, int16_t, int16_t, int16_t, int16_t,
                             int16_t) {
  return 0;
}
void Player::onTouchCancel() {}
void Player::onTouchCancelAndClearFocusedNode() {}
void Player::onInputLocaleChanged(int32_t) {}
void Player::useFixedLayout() {}
void Player::attachDebugger() {}
int32_t Player::detachDebugger() { return 0; }
void Player::setFilteringOff(int32_t) {}
int32_t Player::debuggerCommand0x703(uint8_t) { return 0; }
void Player::debuggerCommand0x704(const char16_t*, int32_t) {}
void Player::debuggerCommand0x705(const char16_t*, int32_t) {}
int32_t Player::debuggerCommand0x706() { return 0; }
int32_t Player::debuggerCommand0x707() { return 0; }
int32_t Player::debuggerCommand0x708() { return 0; }
int32_t Player::debuggerCommand0x709() { return 0; }
int32_t Player::debuggerCommand0x70a() { return 0; }
void Player::sendResourceList() {}
void Player::replaceResourceBody(int32_t, const char*) {}
int32_t Player::isDebugFilteringNeeded() const { return 0; }
// Null means there is no debugger for streams, in line with the zeros the debugger commands above
// return.
Platform::HttpStreamDebugger* Player::httpStreamDebugger() const { return nullptr; }
void Player::onViewportChanged(int32_t, int32_t, int32_t, int32_t, uint8_t) {}
void Player::command0x908(int32_t, int32_t, int32_t, int32_t) {}
void Player::setInputCaretPosition(int32_t, int32_t, int32_t) {}
int32_t Player::command0x90d(int32_t) { return 0; }
void Player::selectionCopyRequest() {}
void Player::selectionCancelled() {}
int32_t Player::zoom(int32_t, int32_t, double, uint8_t) { return 0; }
int32_t Player::blockZoom(int32_t, int32_t) { return 0; }
int32_t Player::clickZoom(int32_t, int32_t) { return 0; }
void Player::onScreenRotated(int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t) {}
void Player::setScreenOrientation(int32_t) {}
void Player::onZoomToFitWidthChanged(int32_t) {}
void Player::selectAtPoint(const EnginePoint*) {}
void Player::command0x924(EnginePoint, EnginePoint) {}
void Player::applyAttributedText(halvern::bridge::DataListReader&) {}
int32_t Player::command0x928(int32_t, int32_t) { return 0; }
// Clears the caller's rectangle instead of leaving it unset.
void Player::pageRectangle(Bridge::BridgeRect* out) { *out = {}; }
void Player::getCaretRenderLocation(int32_t, int32_t) {}
// Adds nothing and leaves what the vector already holds, which matches an engine list without
// entries.
void Player::command0x92c(std::vector<NumberedEngineString>*) {}
void Player::setVirtualViewportSize(int32_t, int32_t) {}
void Player::setResetVirtualViewportSizeOnCommitted(bool) {}
int32_t Player::find(const char16_t*) { return 0; }
void Player::setPlatformScreenSize(int32_t, int32_t) {}
void Player::setDefaultLayoutSize(int32_t, int32_t) {}
void Player::command0x937(int32_t) {}
void Player::setApplicationViewSize(int32_t, int32_t) {}
void Player::command0x939() {}
void Player::command0x93c(int32_t) {}
// False is also the working version's answer when the engine has no list; out is left as it was.
bool Player::collectEntries(CollectedEntries*) { return false; }
void Player::command0xd07(int32_t) {}
void Player::command0xd08() {}
void Player::command0xd0d(int32_t, int32_t) {}
void Player::command0xd0e(int32_t, int32_t) {}
void Player::command0xd0f(int32_t, int64_t) {}
// Drops both numbers, while the working version stores them in the Player.
void Player::setStorageQuotas(uint64_t, uint64_t) {}
void Player::callPageExport753(int32_t, const uint8_t*) {}
void Player::callPageExport752(int32_t) {}
void Player::callPageExport757(const WebKit::EngineString*) {}
void Player::callPageExport743(const WebKit::EngineString*) {}

}  // namespace Aurel::Runtime
