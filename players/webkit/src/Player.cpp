// The Player's life: creation with its engine page and canvas, the canvas
// semaphore, destruction, disposal, the canvas lock, the engine work the
// main loop runs and the network streams' posting.
#include "webkit/Player.h"

#include <cstdio>
#include <cstring>
#include <new>

#include "nativedk/runtime.h"
#include "ndk/errno.h"
#include "ndk/semaphore.h"
#include "ndk/vfs.h"
#include "platform/BrowserConnectionStream.h"
#include "platform/Graphics.h"
#include "platform/Heaps.h"
#include "platform/Log.h"
#include "webkit/AurelBridge.h"
#include "webkit/BackoffTimer.h"
#include "webkit/ClientImpl.h"
#include "webkit/DOMBridge.h"
#include "webkit/Engine.h"
#include "webkit/JavaScriptDebugger.h"
#include "webkit/PendingStreamRead.h"
#include "webkit/TouchTracker.h"
#include "webkit/WaitableObject.h"
#include "webkit/WebStorage.h"

namespace Aurel::Runtime {
namespace {

namespace Engine = WebKit::Engine;
using Platform::SharedGraphicsMemoryAllocator;
using Platform::Graphics::WrapperBuffer;

constexpr const char* kSource = "players/webkit/src/Player";
// Other numbers tried when the canvas semaphore's name is taken.
constexpr int kSemaphoreNameTries = 16;

// The process's canvas semaphore, made by the first Player, kept for the
// life of the process.
ndk::sem_t* g_canvasSemaphore = nullptr;
char g_canvasSemaphoreName[64] = {};

void openCanvasSemaphore() {
  if (g_canvasSemaphore) return;
  for (int attempt = 0; attempt < kSemaphoreNameTries; ++attempt) {
    std::snprintf(g_canvasSemaphoreName, sizeof g_canvasSemaphoreName, "/sys/sem/canvas%lu-%lu",
                  static_cast<unsigned long>(ndk::rt::getpid()),
                  static_cast<unsigned long>(runtimeRandom()));
    ndk::sem_t* s =
        ndk::rt::sem_open(g_canvasSemaphoreName, ndk::NDK_O_CREAT | ndk::NDK_O_EXCL, 0u, 1u);
    if (s && s != reinterpret_cast<ndk::sem_t*>(-1)) {
      g_canvasSemaphore = s;
      return;
    }
    // A name left by another run of this process number: another number.
    if (ndk::rt::get_errno() != ndk::NDK_EEXIST) break;
  }
  g_canvasSemaphoreName[0] = 0;
  Platform::crash(kSource, 140, "Player");
}

uint64_t canvasStride(int32_t n) { return (uint64_t(n) * 2 + 3) & ~uint64_t(3); }

}  // namespace

// ---- creation and destruction ----------------------------------------------------------

uint64_t Player::canvasCapacity(int32_t width, int32_t height) {
  const uint64_t a = canvasStride(width) * uint64_t(height);
  const uint64_t b = uint64_t(width) * canvasStride(height);
  return a > b ? a : b;
}

Player* Player::create(int32_t peerPageId, const char* name, int32_t width, int32_t height) {
  if (name && std::strcmp(name, kDebuggerPage) == 0) {
    width = 800;
    height = 600;
  }
  if (width < 0 || height < 0) {
    Platform::log(0, "Aurel::Runtime::Player refused: size %d x %d", int(width), int(height));
    return nullptr;
  }
  const uint64_t capacity = canvasCapacity(width, height);
  if (capacity + sizeof(CanvasHeader) > 0xFFFFFFFFull) {
    Platform::log(0, "Aurel::Runtime::Player refused: size %d x %d", int(width), int(height));
    return nullptr;
  }
  void* block = SharedGraphicsMemoryAllocator::allocate(size_t(capacity) + sizeof(CanvasHeader));
  if (!block) return nullptr;
  Player* p = new (std::nothrow) Player(peerPageId, name, width, height);
  if (!p) {
    SharedGraphicsMemoryAllocator::release(block);
    return nullptr;
  }
  if (!p->build(name, width, height, block, capacity)) {
    Platform::log(0, "Aurel::Runtime::Player: the engine made no page");
    delete p;
    return nullptr;
  }
  return p;
}

Player::Player(int32_t peerPageId, const char* name, int32_t, int32_t)
    : peerPageId_(peerPageId), disposeTimer_(&Player::disposeTimerFired, this) {
  handle_ = Registry::instance().add(this);
  group_ = BackoffTimer::registry(name ? name : "");
  Platform::log(2, "Aurel::Runtime::Player ctor %d", int(peerPageId));
}

bool Player::build(const char* name, int32_t width, int32_t height, void* block,
                   uint64_t capacity) {
  canvasBlock_ = static_cast<uint8_t*>(block);
  // The engine page.
  pageCell_ = new (std::nothrow) WebKit::EnginePage*(nullptr);
  if (!pageCell_) return false;
  {
    WebKit::ScopedEngineString pageName(name ? name : "");
    const WebKit::EngineRect rect{0, 0, width, height};
    enginePage_ = Engine::pageCreate_slot()(pageCell_, this, pageName.get(), &rect);
  }
  if (!enginePage_) return false;
  configurePageStorage(this, name);
  touch_ = new TouchTracker(this);
  // The canvas: the header, then the pixels, all white.
  canvas_ = new WrapperBuffer(canvasBlock_ + sizeof(CanvasHeader), uint32_t(capacity),
                              Platform::Graphics::Size{width, height}, Platform::Graphics::kRgb565);
  auto* header = reinterpret_cast<CanvasHeader*>(canvasBlock_);
  header->width = canvas_->width();
  header->stride = canvas_->stride();
  header->height = canvas_->height();
  header->pixelOffset = int32_t(canvasBlock_ + sizeof(CanvasHeader) -
                                reinterpret_cast<uint8_t*>(SharedGraphicsMemoryAllocator::base()));
  std::memset(canvasBlock_ + sizeof(CanvasHeader), 0xFF, size_t(capacity));
  openCanvasSemaphore();
  if (WebKit::EngineWork* work = Engine::pageWork_slot()(enginePage_))
    Engine::workStart_slot()(work);
  if (name && std::strcmp(name, kDebuggerPage) == 0) {
    Engine::pageDefaultLayoutSize_slot()(enginePage_, 800, 600);
    Engine::pageResetVirtualViewportOnCommit_slot()(enginePage_, 0);
    Engine::pageVirtualViewportSize_slot()(enginePage_, 800, 600);
    sizeCommandsEnabled_ = false;
  }
  group_->addPlayer(this);
  return true;
}

Player::~Player() {
  // The DOM bridge's records of this page's frames go while the page and
  // its script contexts still exist.
  if (Bridge::DOMBridge* d = Bridge::domBridge()) d->playerEnded(playerId());
  // The group's object may live on this page: it goes before the page.
  if (group_) group_->removePlayer(this);
  Platform::log(2, "Aurel::Runtime::Player dtor");
  // Waits of this page end with their fallbacks; its reads end as failed.
  WaitableObjectBase::abandonOwner(playerId());
  PendingStreamRead::finishAllOf(playerId());
  delete debugger_;
  debugger_ = nullptr;
  if (pageCell_) {
    if (enginePage_) Engine::pageDestroy_slot()(pageCell_);
    delete pageCell_;
  }
  enginePage_ = nullptr;
  delete canvas_;
  canvas_ = nullptr;
  if (canvasBlock_) SharedGraphicsMemoryAllocator::release(canvasBlock_);
  delete touch_;
  disposeTimer_.stop();
}

std::vector<uint32_t> Player::handles() {
  std::vector<uint32_t> out;
  Registry::instance().forEach([&](uint32_t h, Player*) { out.push_back(h); });
  return out;
}

int32_t Player::canvasHeaderOffset() const {
  return int32_t(canvasBlock_ - reinterpret_cast<uint8_t*>(SharedGraphicsMemoryAllocator::base()));
}

const char* Player::canvasSemaphoreName() {
  return g_canvasSemaphore ? g_canvasSemaphoreName : nullptr;
}

void Player::forgetCanvasSemaphore() {
  g_canvasSemaphore = nullptr;
  g_canvasSemaphoreName[0] = 0;
}

// ---- disposal -----------------------------------------------------------------------

void Player::dispose() {
  const bool busy = enginePage_ && Engine::pageBusy_slot()(enginePage_) != 0;
  if (!busy && waits_ == 0) {
    delete this;
    return;
  }
  disposePending_ = true;
  // A slot of this page that waits for the managed-code side stops
  // waiting; the Player goes once it has returned.
  WaitableObjectBase::abandonOwner(playerId());
  if (Bridge::AurelBridge* b = Bridge::pageBridge()) b->markOwnerDisposed(playerId());
  stopLoading();
}

void Player::endWait() {
  --waits_;
  // Disposed while waiting on a page that is not busy: no slot 76 will
  // come, the timer's next pass destroys the Player.
  if (waits_ == 0 && disposePending_ && !(enginePage_ && Engine::pageBusy_slot()(enginePage_)))
    disposeTimer_.start(0);
}

void Player::disposeTimerFired(halvern::bridge::BridgeTimer*, void* context) {
  auto* p = static_cast<Player*>(context);
  // Never under a slot that still waits: its end starts the timer again.
  if (p->waits_ > 0) return;
  delete p;
}

// ---- the canvas lock -------------------------------------------------------------------

void Player::lockCanvas() {
  if (!canvas_) return;
  if (++lockDepth_ != 1) return;
  if (ndk::rt::sem_wait(g_canvasSemaphore) != 0) Platform::crash(kSource, 945, "lockCanvas");
  canvas_->resize(Platform::Graphics::Size{Engine::pageWidth_slot()(enginePage_),
                                           Engine::pageHeight_slot()(enginePage_)});
  auto* header = reinterpret_cast<CanvasHeader*>(canvasBlock_);
  header->width = canvas_->width();
  header->stride = canvas_->stride();
  header->height = canvas_->height();
}

void Player::unlockCanvas() {
  if (!canvas_) return;
  --lockDepth_;
  if (lockDepth_ > 0) return;
  if (lockDepth_ < 0) Platform::crash(kSource, 961, "unlockCanvas");
  if (ndk::rt::sem_post(g_canvasSemaphore) != 0) Platform::crash(kSource, 964, "unlockCanvas");
}

// ---- engine work ------------------------------------------------------------------------

bool Player::hasPendingEngineWork() const {
  WebKit::EngineWork* work = enginePage_ ? Engine::pageWork_slot()(enginePage_) : nullptr;
  return work && Engine::workPending_slot()(work) != 0;
}

void Player::runPendingEngineWork() {
  if (WebKit::EngineWork* work = enginePage_ ? Engine::pageWork_slot()(enginePage_) : nullptr)
    Engine::workRun_slot()(work);
}

bool Player::holdsTimersBack() const {
  return enginePage_ && Engine::slot1297_slot()(enginePage_) != 0 &&
         Engine::slot744_slot()(enginePage_) == 0;
}

// ---- network stream posting -----------------------------------------------------------

int Player::postNetworkStreamRequest(halvern::bridge::DataListWriter& message) {
  Bridge::AurelBridge* b = Bridge::pageBridge();
  return b && b->jvmMessage0xf00(message) ? 0 : -1;
}

int Player::postNetworkStreamListRequest(halvern::bridge::DataListWriter& message) {
  Bridge::AurelBridge* b = Bridge::pageBridge();
  return b && b->jvmMessage0xf01(message) ? 0 : -1;
}

int Player::postNetworkStreamNotice(int32_t peerPageId, int32_t streamHandle) {
  Bridge::AurelBridge* b = Bridge::pageBridge();
  return b && b->jvmMessage0xf02(peerPageId, streamHandle) ? 0 : -1;
}

namespace {
bool streamPeerPageId(int32_t playerId, int32_t* peerPageId) {
  Player* p = Player::find(playerId);
  if (!p) return false;
  *peerPageId = p->peerPageId();
  return true;
}
int streamPostRequest(int32_t playerId, halvern::bridge::DataListWriter& message, bool listForm) {
  Player* p = Player::find(playerId);
  if (!p) return -1;
  return listForm ? p->postNetworkStreamListRequest(message) : p->postNetworkStreamRequest(message);
}
const StreamPages kStreamPages{&streamPeerPageId, &streamPostRequest,
                               &Player::postNetworkStreamNotice};
}  // namespace

void installStreamPages() { setStreamPages(&kStreamPages); }

}  // namespace Aurel::Runtime
