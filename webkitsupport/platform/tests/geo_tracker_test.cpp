// Geolocation trackers: what they tell the platform client and when, what
// reaches the engine's listener, and their report lines.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "memory_fixture.h"
#include "platform/Client.h"
#include "platform/GeoTrackerImpl.h"
#include "root/log.h"
#include "sim/log_capture.h"

namespace {

using Aurel::Platform::GeoTracker;
using Aurel::Platform::GeoTrackerImpl;

std::vector<std::string> g_calls;

// A platform client that records the tracker calls; the start answers as set.
class TrackerClient : public Aurel::Platform::Client {
 public:
  int start = 1;
  [[noreturn]] void reportOutOfMemory() override { std::abort(); }
  void reportLowMemory() override {}
  int getCookieString(int32_t, const char*, Aurel::Platform::UnsharedArray<char>*) override { return 0; }
  void setCookieString(int32_t, const char*, const char*) override {}
  int createGeoTracker(int32_t p, int32_t h, uint8_t a, int32_t t, int32_t m) override {
    g_calls.push_back("create " + std::to_string(p) + " " + std::to_string(h) + " " + std::to_string(a) + " " +
                      std::to_string(t) + " " + std::to_string(m));
    return start;
  }
  int destroyGeoTracker(int32_t p, int32_t id) override { return add("destroy", p, id); }
  int suspendGeoTracker(int32_t p, int32_t id) override { return add("suspend", p, id); }
  int resumeGeoTracker(int32_t p, int32_t id) override { return add("resume", p, id); }
  void willRunNestedEventLoop() override {}
  void processNextMessage() override {}
  void scheduleCallOnMainThread(void (*)()) override {}
  void logEvent(uint32_t level, const char* text) override {
    g_calls.push_back("event " + std::to_string(level) + " " + text);
  }
  int isDebugFilteringNeeded(int32_t) override { return 0; }
  Aurel::Platform::HttpStreamDebugger* getHttpStreamDebugger(int32_t) override { return nullptr; }

 private:
  int add(const char* what, int32_t p, int32_t id) {
    g_calls.push_back(std::string(what) + " " + std::to_string(p) + " " + std::to_string(id));
    return 1;
  }
};

class Listener : public Aurel::Platform::GeoTrackerListener {
 public:
  void position(double a, double, double, double, double, double f) override {
    events.push_back("position " + std::to_string(int(a)) + ".." + std::to_string(int(f)));
  }
  void error(const char* m) override { events.push_back(std::string("error ") + m); }
  void permission(uint8_t a) override { events.push_back("permission " + std::to_string(a)); }
  std::vector<std::string> events;
};

// Runs body with the root's services bound and the recording client.
void withClient(const std::function<void(TrackerClient&)>& body) {
  memtest::inChild([&] {
    memtest::bootRoot();
    root::set_logging_level(2);
    TrackerClient client;
    Aurel::Platform::setClient(&client);
    g_calls.clear();
    body(client);
    Aurel::Platform::setClient(nullptr);
  });
}

TEST(GeoTracker, ARefusedStartLeavesNoTrackerAndTellsThePeerNothing) {
  withClient([](TrackerClient& client) {
    client.start = 0;
    Listener listener;
    EXPECT_EQ(GeoTracker::create(&listener, 3, 1, 10, 20), nullptr);
    EXPECT_EQ(GeoTrackerImpl::Registry::instance().size(), 0u);
    std::vector<std::string> calls;
    for (auto& c : g_calls)
      if (c.rfind("event", 0) != 0) calls.push_back(c);
    EXPECT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls.at(0).rfind("create 3 ", 0), 0u);
  });
}

TEST(GeoTracker, PositionsAreCountedAlwaysAndPassedOnOnlyWhileActive) {
  withClient([](TrackerClient&) {
    sim::LogCapture log;
    Listener listener;
    auto* t = static_cast<GeoTrackerImpl*>(GeoTracker::create(&listener, 3, 1, 10, 20));
    ASSERT_NE(t, nullptr);
    t->setPeerId(8);
    t->notifyLocation(1, 2, 3, 4, 5, 6);
    t->suspend();
    t->notifyLocation(7, 0, 0, 0, 0, 9);
    t->notifyError("suspended");
    t->resume();
    t->notifyLocation(2, 0, 0, 0, 0, 3);
    EXPECT_EQ(listener.events, (std::vector<std::string>{"position 1..6", "position 2..3"}));
    EXPECT_EQ(log.count("GeoTracker 0x" + [&] {
      char b[16];
      std::snprintf(b, sizeof b, "%x", unsigned(reinterpret_cast<uintptr_t>(t)));
      return std::string(b);
    }() + " first location update"), 1u);
    t->destroy();
    EXPECT_TRUE(log.contains_prefix("GeoTracker 0x"));
    bool deleted = false;
    for (const std::string& line : log.texts()) deleted = deleted || line.find(" deleted: 3 updates") != std::string::npos;
    EXPECT_TRUE(deleted);
    std::vector<std::string> calls;
    for (auto& c : g_calls)
      if (c.rfind("event", 0) != 0 && c.rfind("create", 0) != 0) calls.push_back(c);
    EXPECT_EQ(calls, (std::vector<std::string>{"suspend 3 8", "resume 3 8", "destroy 3 8"}));
  });
}

TEST(GeoTracker, APermissionAnswerCountsOnlyForAPendingQuestionEvenWhileSuspended) {
  withClient([](TrackerClient&) {
    Listener listener;
    auto* t = static_cast<GeoTrackerImpl*>(GeoTracker::create(&listener, 3, 1, 10, 20));
    t->notifyPermission(1);
    t->suspend();
    t->setPermissionPending(1);
    t->notifyPermission(0);
    t->notifyPermission(1);
    EXPECT_EQ(listener.events, std::vector<std::string>{"permission 0"});
    t->destroy();
  });
}

}  // namespace
