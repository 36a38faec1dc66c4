// A platform client for tests: every operation does nothing and answers 0
// (the out-of-memory report aborts); a test overrides what it watches.
#pragma once

#include <cstdlib>

#include "platform/Client.h"

namespace platformtest {

class StubClient : public Aurel::Platform::Client {
 public:
  [[noreturn]] void reportOutOfMemory() override { std::abort(); }
  void reportLowMemory() override {}
  int getCookieString(int32_t, const char*, Aurel::Platform::UnsharedArray<char>*) override { return 0; }
  void setCookieString(int32_t, const char*, const char*) override {}
  int createGeoTracker(int32_t, int32_t, uint8_t, int32_t, int32_t) override { return 0; }
  int destroyGeoTracker(int32_t, int32_t) override { return 0; }
  int suspendGeoTracker(int32_t, int32_t) override { return 0; }
  int resumeGeoTracker(int32_t, int32_t) override { return 0; }
  void willRunNestedEventLoop() override {}
  void processNextMessage() override {}
  void scheduleCallOnMainThread(void (*)()) override {}
  void logEvent(uint32_t, const char*) override {}
  int isDebugFilteringNeeded(int32_t) override { return 0; }
  Aurel::Platform::HttpStreamDebugger* getHttpStreamDebugger(int32_t) override { return nullptr; }
};

}  // namespace platformtest
