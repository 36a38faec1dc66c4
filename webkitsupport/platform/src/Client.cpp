// The current platform client and the default one.
#include "platform/Client.h"

#include <atomic>

#include "platform/Log.h"

namespace Aurel::Platform {
namespace {

constexpr const char* kSource = "webkitsupport/platform/AurelPlatformClient";

DefaultClient g_defaultClient;
std::atomic<Client*> g_client{nullptr};

[[noreturn]] void stub(int line, const char* operation) {
  log(0, "Aurel::Platform::Client: %s called without a client", operation);
  crash(kSource, line, operation);
}

}  // namespace

Client* client() {
  Client* c = g_client.load(std::memory_order_acquire);
  return c ? c : &g_defaultClient;
}

void setClient(Client* c) { g_client.store(c, std::memory_order_release); }
bool clientInstalled() { return g_client.load(std::memory_order_acquire) != nullptr; }

void DefaultClient::reportOutOfMemory() {
  log(0, "Aurel Report OOM!");
  crash(kSource, 40, "reportOutOfMemory");
}
void DefaultClient::reportLowMemory() { log(0, "Aurel Low Memory!"); }
int DefaultClient::getCookieString(int32_t, const char*, UnsharedArray<char>*) { stub(__LINE__, "getCookieString"); }
void DefaultClient::setCookieString(int32_t, const char*, const char*) { stub(__LINE__, "setCookieString"); }
int DefaultClient::createGeoTracker(int32_t, int32_t, uint8_t, int32_t, int32_t) {
  stub(__LINE__, "createGeoTracker");
}
int DefaultClient::destroyGeoTracker(int32_t, int32_t) { stub(__LINE__, "destroyGeoTracker"); }
int DefaultClient::suspendGeoTracker(int32_t, int32_t) { stub(__LINE__, "suspendGeoTracker"); }
int DefaultClient::resumeGeoTracker(int32_t, int32_t) { stub(__LINE__, "resumeGeoTracker"); }
void DefaultClient::willRunNestedEventLoop() { stub(__LINE__, "willRunNestedEventLoop"); }
void DefaultClient::processNextMessage() { stub(__LINE__, "processNextMessage"); }
void DefaultClient::scheduleCallOnMainThread(void (*)()) { stub(__LINE__, "scheduleCallOnMainThread"); }
void DefaultClient::logEvent(uint32_t, const char*) { stub(__LINE__, "logEvent"); }
int DefaultClient::isDebugFilteringNeeded(int32_t) { stub(__LINE__, "isDebugFilteringNeeded"); }
HttpStreamDebugger* DefaultClient::getHttpStreamDebugger(int32_t) { stub(__LINE__, "getHttpStreamDebugger"); }

}  // namespace Aurel::Platform
