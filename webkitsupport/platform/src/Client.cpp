// The current platform client, the default one, the engine's forwarders to
// the current client and the form buttons' default labels.
#include "platform/Client.h"

#include <atomic>

#include "platform/Log.h"

namespace Aurel::Platform {
namespace {

constexpr const char* kSource = "webkitsupport/platform/AurelPlatformClient";

DefaultClient g_defaultClient;
// Null means that no client is installed. The pointer is only borrowed: nothing here deletes it,
// so an installed client must outlive every call that may still reach it.
std::atomic<Client*> g_client{nullptr};

// The interface languages of the label table; this build fills every slot
// with the English text and selects English.
enum Language { kEnglish, kLanguageCount };
constexpr Language kBuildLanguage = kEnglish;

// The row is the control kind that defaultFormControlLabel receives and the column is the
// language, so reordering rows changes which label a kind gets.
constexpr const char* kFormLabels[][kLanguageCount] = {
    {"Browse"}, {"No File Chosen"}, {"Reset"}, {"Submit"},
};

}  // namespace

Client* client() {
  // Loaded once into a local, so the test and the result use the same pointer even if another
  // thread calls setClient(nullptr) in between.
  Client* c = g_client.load(std::memory_order_acquire);
  return c ? c : &g_defaultClient;
}

// The release store pairs with the acquire loads, so a thread that sees the new pointer also sees
// the client as it was set up before the call. Passing null brings the default client back.
void setClient(Client* c) { g_client.store(c, std::memory_order_release); }
// Reads the pointer itself because client() never returns null and so can't tell the two cases
// apart.
bool clientInstalled() { return g_client.load(std::memory_order_acquire) != nullptr; }
DefaultClient& defaultClient() { return g_defaultClient; }

// Each crash line names the operation that was called too early.
void DefaultClient::reportOutOfMemory() {
  log(0, "Aurel Report OOM!");
  crash(kSource, 17, "reportOutOfMemory");
}
// Only logs, so low memory is survivable with the default client, unlike reportOutOfMemory.
void DefaultClient::reportLowMemory() { log(0, "Aurel Low Memory!"); }
int DefaultClient::getCookieString(int32_t, const char*, UnsharedArray<char>*) {
  // No return statement follows, so this and the other non-void methods here rely on crash() not
  // coming back.
  crash(kSource, 26, "getCookieString");
}
void DefaultClient::setCookieString(int32_t, const char*, const char*) { crash(kSource, 31, "setCookieString"); }
int DefaultClient::createGeoTracker(int32_t, int32_t, uint8_t, int32_t, int32_t) {
  crash(kSource, 36, "createGeoTracker");
}
int DefaultClient::destroyGeoTracker(int32_t, int32_t) { crash(kSource, 41, "destroyGeoTracker"); }
int DefaultClient::suspendGeoTracker(int32_t, int32_t) { crash(kSource, 45, "suspendGeoTracker"); }
int DefaultClient::resumeGeoTracker(int32_t, int32_t) { crash(kSource, 49, "resumeGeoTracker"); }
void DefaultClient::willRunNestedEventLoop() { crash(kSource, 57, "willRunNestedEventLoop"); }
void DefaultClient::processNextMessage() { crash(kSource, 53, "processNextMessage"); }
void DefaultClient::scheduleCallOnMainThread(void (*)()) { crash(kSource, 61, "scheduleCallOnMainThread"); }
void DefaultClient::logEvent(uint32_t, const char*) { crash(kSource, 65, "logEvent"); }
int DefaultClient::isDebugFilteringNeeded(int32_t) { crash(kSource, 69, "isDebugFilteringNeeded"); }
HttpStreamDebugger* DefaultClient::getHttpStreamDebugger(int32_t) { crash(kSource, 74, "getHttpStreamDebugger"); }

int getCookieString(int32_t playerId, const char* url, UnsharedArray<char>* text) {
  // The client is looked up on every call, so a newly installed one takes effect from the next
  // call; until then the call ends in DefaultClient's crash.
  return client()->getCookieString(playerId, url, text);
}
void setCookieString(int32_t playerId, const char* url, const char* cookie) {
  client()->setCookieString(playerId, url, cookie);
}
void willRunNestedEventLoop() { client()->willRunNestedEventLoop(); }
void processNextMessage() { client()->processNextMessage(); }
void scheduleCallOnMainThread(void (*function)()) { client()->scheduleCallOnMainThread(function); }

const char* defaultFormControlLabel(int32_t kind) {
  // The bound follows the table's row count: with four rows, kind 3 gives "Submit", while 4 and -1
  // give null, which callers must handle. The labels are string literals and must not be freed.
  if (kind < 0 || kind >= int32_t(sizeof kFormLabels / sizeof kFormLabels[0])) return nullptr;
  return kFormLabels[kind][kBuildLanguage];
}

uintptr_t identityValue(uintptr_t value) { return value; }

}  // namespace Aurel::Platform
