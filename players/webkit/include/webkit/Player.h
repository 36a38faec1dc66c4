// The host side of one web page: the Player, made by the page bridge's
// request 0x200 and addressed by the managed-code side through its player
// id (its handle in the player registry). It makes the engine's page and is
// that page's client: the engine calls it through the page-client slots
// (webkit/WebPageClient.h), most of which become page-bridge messages, some
// of which wait for the managed-code side's answer. The page bridge's
// handlers look a Player up and call its commands, each of which acts on
// the engine page. The Player owns the page's canvas, a block of the shared
// graphics heap that the managed-code side reads under the process's one
// canvas semaphore.
//
// Main thread only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "bridge/BridgeTimer.h"
#include "bridge/DataList.h"
#include "util/HandleRegistry.h"
#include "webkit/BridgeValues.h"
#include "webkit/EngineRecords.h"
#include "webkit/EngineString.h"
#include "webkit/WebPageClient.h"

namespace Aurel::Platform {
class HttpStreamDebugger;
namespace Graphics {
class WrapperBuffer;
}
}  // namespace Aurel::Platform

namespace Aurel::Runtime {

using EnginePoint = WebKit::EnginePoint;
class BackoffTimer;
class PlayerJavaScriptDebugger;
class TouchTracker;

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

// The canvas header at the start of the canvas block (little-endian, read
// by the managed-code side).
struct CanvasHeader {
  int32_t width;
  int32_t stride;
  int32_t height;
  int32_t pixelOffset;  // from the start of the shared graphics segment
};
static_assert(sizeof(CanvasHeader) == 16);

class Player final : public WebKit::WebPageClient, public halvern::HandleTrackedObject<Player> {
 public:
  using Registry = halvern::corlay::HandleRegistry<Player>;

  static constexpr uint64_t kTotalQuota = 52428800;   // 50 MiB
  static constexpr uint64_t kDefaultQuota = 5242880;  // 5 MiB
  static constexpr int32_t kTextLimit = 10240;        // units of a question's text
  static constexpr const char* kDebuggerPage = "AurelDebugger";

  // The Player of a page named `name` (already escaped as a storage name)
  // with its canvas, or null: no canvas block, a negative size or one whose
  // canvas does not fit 32 bits, or no engine page.
  static Player* create(int32_t peerPageId, const char* name, int32_t width, int32_t height);
  // The Player with that id, or null.
  static Player* find(int32_t playerId) { return Registry::instance().find(uint32_t(playerId)); }
  // The ids of every Player in ascending order (a snapshot: walks that may
  // run engine code look each up again).
  static std::vector<uint32_t> handles();

  // The canvas capacity for a page in either orientation (64-bit).
  static uint64_t canvasCapacity(int32_t width, int32_t height);

  int32_t peerPageId() const { return peerPageId_; }
  WebKit::EnginePage* enginePage() const { return enginePage_; }
  // The canvas header's offset in the shared graphics segment, and the
  // process's canvas semaphore name (the create request's reply).
  int32_t canvasHeaderOffset() const;
  static const char* canvasSemaphoreName();
  // Tests: the process has no canvas semaphore (the next Player makes one).
  static void forgetCanvasSemaphore();
  const CanvasHeader* canvasHeader() const {
    return reinterpret_cast<const CanvasHeader*>(canvasBlock_);
  }
  Platform::Graphics::WrapperBuffer* canvas() const { return canvas_; }
  int32_t canvasLockDepth() const { return lockDepth_; }
  uint64_t totalQuota() const { return totalQuota_; }
  uint64_t defaultQuota() const { return defaultQuota_; }
  BackoffTimer* backoffGroup() const { return group_; }
  TouchTracker* touchTracker() const { return touch_; }
  PlayerJavaScriptDebugger* debugger() const { return debugger_; }
  bool disposePending() const { return disposePending_; }
  bool sizeCommandsEnabled() const { return sizeCommandsEnabled_; }
  // Waits of this Player's slots in progress.
  int32_t waitsInProgress() const { return waits_; }

  // Destroys the Player now, or marks it for destruction while its engine
  // page is busy or one of its slots waits for the managed-code side.
  void dispose();

  // Engine work of the page (the multiplexer's idle work).
  bool hasPendingEngineWork() const;
  void runPendingEngineWork();
  // Whether the page holds the platform's shared timer back.
  bool holdsTimersBack() const;

  // Network stream posting (the connection streams): 0 when the page
  // bridge took the message, -1 when not.
  int postNetworkStreamRequest(halvern::bridge::DataListWriter& message);
  int postNetworkStreamListRequest(halvern::bridge::DataListWriter& message);
  static int postNetworkStreamNotice(int32_t peerPageId, int32_t streamHandle);

  // ---- page-client slots ---------------------------------------------------------
#define AUREL_PLAYER_SLOT_DECL(slot, result, name, params) result name params override;
  AUREL_PAGE_CLIENT_SLOTS(AUREL_PLAYER_SLOT_DECL)
#undef AUREL_PLAYER_SLOT_DECL

  // ---- page commands and input -------------------------------------------------
  void load(const char* url, const char* text, int32_t value);
  void loadExtended(const char* first, const char* second, const char* third, int32_t value,
                    const uint8_t* data, int32_t dataCount, const char* const* list,
                    int32_t listCount, int32_t backForward);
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
  int32_t onTouchEvent(int16_t type1, int16_t x1, int16_t y1, int16_t positionX, int16_t positionY,
                       int16_t type2, int16_t x2, int16_t y2, int16_t extra1, int16_t extra2);
  void onTouchCancel();
  void onTouchCancelAndClearFocusedNode();
  void onInputLocaleChanged(int32_t locale);
  void useFixedLayout();
  // Logs the text; nothing calls it.
  void debugCommand(const char* text);

  // ---- the JavaScript debugger (nothing without an attached one) ----------------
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
  void sendResourceBody(int32_t id);
  void reportResource0x712(int32_t a, const char* b);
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
  void onScreenRotated(int32_t width, int32_t height, int32_t a, int32_t b, int32_t c, int32_t d,
                       int32_t e, int32_t f);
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

 private:
  Player(int32_t peerPageId, const char* name, int32_t width, int32_t height);
  ~Player();
  Player(const Player&) = delete;
  Player& operator=(const Player&) = delete;

  // Part of create: the engine page, its storage, the touch tracker, the
  // canvas and the semaphore; false when the engine gave no page.
  bool build(const char* name, int32_t width, int32_t height, void* block, uint64_t capacity);
  static void disposeTimerFired(halvern::bridge::BridgeTimer* timer, void* context);
  // Brackets a wait of a slot: a dispose meanwhile is held until it ends.
  void beginWait() { ++waits_; }
  void endWait();
  // The slot 25 report of the page's zoom state.
  void reportZoomState();
  bool sizeCommands() const { return sizeCommandsEnabled_; }

  int32_t peerPageId_ = 0;
  uint8_t* canvasBlock_ = nullptr;  // the header, then the pixels
  Platform::Graphics::WrapperBuffer* canvas_ = nullptr;
  int32_t lockDepth_ = 0;
  uint64_t totalQuota_ = kTotalQuota;
  uint64_t defaultQuota_ = kDefaultQuota;
  BackoffTimer* group_ = nullptr;
  WebKit::EnginePage** pageCell_ = nullptr;
  WebKit::EnginePage* enginePage_ = nullptr;
  PlayerJavaScriptDebugger* debugger_ = nullptr;
  TouchTracker* touch_ = nullptr;
  halvern::bridge::BridgeTimer disposeTimer_;
  bool disposePending_ = false;
  bool sizeCommandsEnabled_ = true;
  int32_t waits_ = 0;
};

// The Players' side of the connection streams: installed at start-up.
void installStreamPages();

}  // namespace Aurel::Runtime
