// The host side of one web page: the Player, made by the page bridge's
// request 0x200 and addressed by the managed-code side through its player
// id (its handle in the player registry). The page bridge's handlers look
// a Player up and call the operations below; each acts on the Player's
// engine page. What each operation does inside the page is the Player's.
#pragma once

#include <cstdint>
#include <vector>

#include <string>

#include "bridge/DataList.h"
#include "util/HandleRegistry.h"
#include "webkit/BridgeValues.h"
#include "webkit/EngineSlots.h"
#include "webkit/EngineString.h"

namespace Aurel::Platform {
class HttpStreamDebugger;
}  // namespace Aurel::Platform

namespace Aurel::Runtime {

// A point handed to the engine by address.
struct EnginePoint {
  int32_t x;
  int32_t y;
};

// One entry of the list that command 0x92c reads: a number and a text.
struct NumberedEngineString {
  int32_t number = 0;
  WebKit::ScopedEngineString text;
};

// What command 0xb01 collects: four arrays of one length.
struct CollectedEntries {
  int32_t peerPageId = 0;
  std::vector<std::u16string> first, second, third;
  std::vector<int32_t> values;
};

class Player : public halvern::HandleTrackedObject<Player> {
 public:
  using Registry = halvern::corlay::HandleRegistry<Player>;

  // The Player of a page named `name` (already escaped as a storage name)
  // with its canvas, or null when no canvas could be had.
  static Player* create(int32_t peerPageId, const char* name, int32_t width, int32_t height);
  // The Player with that id, or null.
  static Player* find(int32_t playerId) { return Registry::instance().find(uint32_t(playerId)); }

  uint32_t playerId() const { return handle(); }
  int32_t peerPageId() const { return peerPageId_; }
  WebKit::EnginePage* enginePage() const { return enginePage_; }
  // The canvas header's offset in the shared graphics segment, and the
  // process's canvas semaphore name (the create request's reply).
  int32_t canvasHeaderOffset() const;
  static const char* canvasSemaphoreName();

  // Destroys the Player now, or once its engine page is no longer busy.
  void dispose();

  // ---- page commands and input -------------------------------------------------
  void load(const char* url, const char* text, int32_t value);
  void loadExtended(const char* first, const char* second, const char* third, int32_t value, const uint8_t* data,
                    int32_t dataCount, const char* const* list, int32_t listCount, int32_t backForward);
  void stopLoading();
  void engineVersion(int32_t* first, int32_t* second);
  void onDisplay();
  void onUndisplay();
  void onMouseMove(int32_t x, int32_t y, int32_t a, int32_t b);
  void onMousePressed(int32_t x, int32_t y, int32_t a, int32_t b);
  void onMouseReleased(int32_t x, int32_t y, int32_t a, int32_t b);
  void onMouseAborted();
  void onNavigationMoveEvent(char16_t character, bool shift, bool alt);
  // Whether the page took the key.
  int32_t onKeyboardEvent(int32_t type, char16_t character, bool flag);
  int32_t onTouchEvent(int16_t type1, int16_t x1, int16_t y1, int16_t positionX, int16_t positionY, int16_t type2,
                       int16_t x2, int16_t y2, int16_t extra1, int16_t extra2);
  void onTouchCancel();
  void onTouchCancelAndClearFocusedNode();
  void onInputLocaleChanged(int32_t locale);
  void useFixedLayout();

  // ---- the JavaScript debugger (nothing without an attached one) -----------------
  void attachDebugger();
  int32_t detachDebugger();
  void setFilteringOff(int32_t value);
  int32_t debuggerCommand0x703(uint8_t value);
  void debuggerCommand0x704(const char16_t* text, int32_t value);
  void debuggerCommand0x705(const char16_t* text, int32_t value);
  int32_t debuggerCommand0x706();
  int32_t debuggerCommand0x707();
  int32_t debuggerCommand0x708();
  int32_t debuggerCommand0x709();
  int32_t debuggerCommand0x70a();
  void sendResourceList();
  void replaceResourceBody(int32_t id, const char* text);
  // The platform client's questions about the page's debugger.
  int32_t isDebugFilteringNeeded() const;
  Platform::HttpStreamDebugger* httpStreamDebugger() const;

  // ---- view, zoom, caret and selection -------------------------------------------
  void onViewportChanged(int32_t x, int32_t y, int32_t width, int32_t height, uint8_t flag);
  void command0x908(int32_t a, int32_t b, int32_t c, int32_t d);
  void setInputCaretPosition(int32_t a, int32_t b, int32_t c);
  int32_t command0x90d(int32_t value);
  void selectionCopyRequest();
  void selectionCancelled();
  int32_t zoom(int32_t x, int32_t y, double factor, uint8_t finished);
  int32_t blockZoom(int32_t x, int32_t y);
  int32_t clickZoom(int32_t x, int32_t y);
  void onScreenRotated(int32_t width, int32_t height, int32_t a, int32_t b, int32_t c, int32_t d, int32_t e,
                       int32_t f);
  void setScreenOrientation(int32_t value);
  void onZoomToFitWidthChanged(int32_t value);
  void selectAtPoint(const EnginePoint* point);
  void command0x924(EnginePoint first, EnginePoint second);
  // Reads the attributed-text record that follows the player id and
  // answers 0x927.
  void applyAttributedText(halvern::bridge::DataListReader& reader);
  int32_t command0x928(int32_t selector, int32_t value);
  void pageRectangle(Bridge::BridgeRect* out);
  void getCaretRenderLocation(int32_t a, int32_t b);
  void command0x92c(std::vector<NumberedEngineString>* out);
  void setVirtualViewportSize(int32_t width, int32_t height);
  void setResetVirtualViewportSizeOnCommitted(bool flag);
  int32_t find(const char16_t* text);
  void setPlatformScreenSize(int32_t width, int32_t height);
  void setDefaultLayoutSize(int32_t width, int32_t height);
  void command0x937(int32_t value);
  void setApplicationViewSize(int32_t width, int32_t height);
  void command0x939();
  void command0x93c(int32_t value);
  // False when the page gave no list.
  bool collectEntries(CollectedEntries* out);
  void command0xd07(int32_t value);
  void command0xd08();
  void command0xd0d(int32_t a, int32_t b);
  void command0xd0e(int32_t a, int32_t b);
  void command0xd0f(int32_t value, int64_t milliseconds);
  void setStorageQuotas(uint64_t total, uint64_t defaultQuota);

  // ---- page-client slots the handlers call -----------------------------------------
  void callPageExport753(int32_t count, const uint8_t* bytes);  // slot 52
  void callPageExport752(int32_t value);                        // slot 53
  void callPageExport757(const WebKit::EngineString* text);     // slot 55
  void callPageExport743(const WebKit::EngineString* text);     // slot 57

 private:
  Player(int32_t peerPageId, const char* name, int32_t width, int32_t height);
  ~Player();
  Player(const Player&) = delete;
  Player& operator=(const Player&) = delete;

  // The player id is the handle; the rest of the Player's record (canvas,
  // quotas, back-off group, debugger, touch tracker, dispose timer, flags)
  // is the player's.
  int32_t peerPageId_ = 0;
  WebKit::EnginePage* enginePage_ = nullptr;
};

}  // namespace Aurel::Runtime
