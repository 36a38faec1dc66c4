// Geolocation trackers: what they tell the platform client and when, what
// reaches the engine's listener, and their report lines.
#include <cstdlib>
#include <cstring>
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

// Client calls and report lines go into this one list in the order they arrive, so a test can
// check a report against the call next to it. withClient empties it before each body.
std::vector<std::string> g_calls;

// A platform client that records the tracker calls; the start answers as set.
class TrackerClient : public Aurel::Platform::Client {
 public:
  // What createGeoTracker answers: 1 accepts the start, 0 refuses it and makes GeoTracker::create
  // return null.
  int start = 1;
  [[noreturn]] void reportOutOfMemory() override { std::abort(); }
  void reportLowMemory() override {}
  int getCookieString(int32_t, const char*, Aurel::Platform::UnsharedArray<char>*) override { return 0; }
  void setCookieString(int32_t, const char*, const char*) override {}
  // h is the tracker's own handle, which Sequences compares with t->handle(); the peer's id comes
  // later through setPeerId. With H for the handle, create(&listener, 3, 1, 10, 20) is recorded as
  // "create 3 H 1 10 20".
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
  // Report lines arrive here with their level in front, as in "event 2 GeoTracker ...". Tests that
  // care about the requests alone leave out what starts with "event".
  void logEvent(uint32_t level, const char* text) override {
    g_calls.push_back("event " + std::to_string(level) + " " + text);
  }
  int isDebugFilteringNeeded(int32_t) override { return 0; }
  Aurel::Platform::HttpStreamDebugger* getHttpStreamDebugger(int32_t) override { return nullptr; }

 private:
  // id is the peer's id, not the handle: after setPeerId(8) a suspension is recorded as "suspend 3
  // 8".
  int add(const char* what, int32_t p, int32_t id) {
    g_calls.push_back(std::string(what) + " " + std::to_string(p) + " " + std::to_string(id));
    return 1;
  }
};

class Listener : public Aurel::Platform::GeoTrackerListener {
 public:
  // Keeps the first and last of the six values, cut to whole numbers: notifyLocation(1, 2, 3, 4,
  // 5, 6) gives "position 1..6". The four between them are not looked at.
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
    // Sequences expects the trackers' report lines, which are sent at level 2.
    root::set_logging_level(2);
    TrackerClient client;
    Aurel::Platform::setClient(&client);
    // Drops whatever the set-up recorded, so g_calls[0] in a body is the first thing its own
    // tracker caused.
    g_calls.clear();
    body(client);
    // The client lives on this lambda's stack, so it is unregistered before it goes. A failed
    // ASSERT in body returns from body alone, and this line still runs.
    Aurel::Platform::setClient(nullptr);
  });
}

TEST(GeoTracker, ARefusedStartLeavesNoTrackerAndTellsThePeerNothing) {
  withClient([](TrackerClient& client) {
    client.start = 0;
    Listener listener;
    EXPECT_EQ(GeoTracker::create(&listener, 3, 1, 10, 20), nullptr);
    // A refused tracker must be out of the registry too, or its handle would still lead to it.
    EXPECT_EQ(GeoTrackerImpl::Registry::instance().size(), 0u);
    std::vector<std::string> calls;
    for (auto& c : g_calls)
      if (c.rfind("event", 0) != 0) calls.push_back(c);
    // The one call left is the refused start itself; no destroy may follow it.
    EXPECT_EQ(calls.size(), 1u);
    // create() returned null, so there is no tracker to ask for the handle that follows "create 3
    // ".
    EXPECT_EQ(calls.at(0).rfind("create 3 ", 0), 0u);
  });
}

TEST(GeoTracker, PositionsAreCountedAlwaysAndPassedOnOnlyWhileActive) {
  withClient([](TrackerClient&) {
    sim::LogCapture log;
    Listener listener;
    auto* t = static_cast<GeoTrackerImpl*>(GeoTracker::create(&listener, 3, 1, 10, 20));
    ASSERT_NE(t, nullptr);
    // Plays the peer's answer to the start. From here on suspend, resume and destroy are sent with
    // id 8.
    t->setPeerId(8);
    t->notifyLocation(1, 2, 3, 4, 5, 6);
    t->suspend();
    // Raises the count without reaching the listener, so the report below says 3 updates while the
    // listener heard 2.
    t->notifyLocation(7, 0, 0, 0, 0, 9);
    t->notifyError("suspended");
    t->resume();
    t->notifyLocation(2, 0, 0, 0, 0, 3);
    EXPECT_EQ(listener.events, (std::vector<std::string>{"position 1..6", "position 2..3"}));
    // The report names the tracker by the low 32 bits of its address in hex, so the same text is
    // built here. A count of 1 after three positions shows that the line is written for the first
    // one alone.
    EXPECT_EQ(log.count("GeoTracker 0x" + [&] {
      char b[16];
      std::snprintf(b, sizeof b, "%x", unsigned(reinterpret_cast<uintptr_t>(t)));
      return std::string(b);
    }() + " first location update"), 1u);
    // The deletion report is written by destroy(), so the log is searched for it afterwards,
    // without touching t again.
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
    // No question is pending yet, so this answer is dropped.
    t->notifyPermission(1);
    t->suspend();
    t->setPermissionPending(1);
    // Uses up the pending mark, so the answer after it is dropped. Unlike a position, it gets
    // through the suspension.
    t->notifyPermission(0);
    t->notifyPermission(1);
    EXPECT_EQ(listener.events, std::vector<std::string>{"permission 0"});
    t->destroy();
  });
}

// What the peer and the engine learn from a tracker, step by step: every
// client call after the start (report lines at level 2 with the tracker's
// address as T) and every listener call.
TEST(GeoTracker, Sequences) {
  // The steps are small commands such as "peer 8" or "pos 1", which the loop below turns into
  // calls on a fresh tracker.
  struct Case {
    const char* what;
    std::vector<std::string> steps;
    // Leaves out the three entries made by create(), which are checked on their own and then
    // cleared.
    std::vector<std::string> calls;
    std::vector<std::string> heard;
  } cases[] = {
      {"a suspension before the peer's id is sent when it comes",
       {"suspend", "peer 8", "destroy"},
       {"suspend 3 8", "destroy 3 8", "event 2 GeoTracker T deleted: 0 updates"},
       {}},
      {"suspended and resumed before the id: nothing to send",
       {"suspend", "resume", "peer 8", "destroy"},
       {"destroy 3 8", "event 2 GeoTracker T deleted: 0 updates"},
       {}},
      {"positions while suspended are counted, not passed on",
       {"peer 8", "pos 1", "suspend", "pos 2", "error lost", "resume", "pos 3", "error seen", "destroy"},
       {"event 2 GeoTracker T first location update", "suspend 3 8", "resume 3 8", "destroy 3 8",
        "event 2 GeoTracker T deleted: 3 updates"},
       {"position 1..1", "position 3..3", "error seen"}},
      {"a permission answer counts only while one is pending, even when suspended",
       {"perm 1", "suspend", "pending 1", "perm 0", "perm 1", "destroy"},
       {"event 2 GeoTracker T deleted: 0 updates"},
       {"permission 0"}},
      {"a cancelled permission request takes no answer",
       {"pending 1", "pending 0", "perm 1", "destroy"},
       {"event 2 GeoTracker T deleted: 0 updates"},
       {}},
      {"after the peer stopped its tracker nothing more is sent",
       {"peer 8", "clear", "suspend", "resume", "pos 5", "destroy"},
       {"event 2 GeoTracker T first location update", "event 2 GeoTracker T deleted: 1 updates"},
       {"position 5..5"}},
      {"a second peer id replaces the first",
       {"peer 8", "peer 9", "suspend", "destroy"},
       {"suspend 3 9", "destroy 3 9", "event 2 GeoTracker T deleted: 0 updates"},
       {}},
  };
  for (const Case& c : cases) {
    withClient([&](TrackerClient&) {
      SCOPED_TRACE(c.what);
      Listener listener;
      auto* t = static_cast<GeoTrackerImpl*>(GeoTracker::create(&listener, 3, 1, 10, 20));
      ASSERT_NE(t, nullptr);
      char address[16];
      // "0x", at most eight digits and the closing zero take 11 of the 16 bytes.
      std::snprintf(address, sizeof address, "0x%x", unsigned(reinterpret_cast<uintptr_t>(t)));
      EXPECT_EQ(GeoTrackerImpl::find(t->handle()), t);
      // Copied now because t is gone after the "destroy" step, while the last check still needs
      // the handle.
      const int32_t handle = t->handle();
      const std::string created = "event 2 GeoTracker " + std::string(address) + " created";
      // An ASSERT, since the next lines index the list: two report lines, then the client's call.
      ASSERT_EQ(g_calls.size(), 3u);
      EXPECT_EQ(g_calls[0], created);
      EXPECT_EQ(g_calls[1], "event 2 GeoTracker accuracy: 1, timeout: 10, maxAge: 20");
      EXPECT_EQ(g_calls[2], "create 3 " + std::to_string(handle) + " 1 10 20");
      g_calls.clear();
      for (const std::string& step : c.steps) {
        // "peer 8" gives "8". Without a space find() returns npos, npos + 1 wraps to 0 and arg is
        // the whole word; the steps without an argument do not use it.
        const std::string arg = step.substr(step.find(' ') + 1);
        const double n = std::atof(arg.c_str());
        // Every case ends with "destroy", since no step may touch t after it. A step that matches
        // no branch does nothing.
        if (step == "suspend") t->suspend();
        else if (step == "resume") t->resume();
        else if (step == "clear") t->clearPeerId();
        else if (step == "destroy") t->destroy();
        else if (step.rfind("peer ", 0) == 0) t->setPeerId(int32_t(n));
        else if (step.rfind("pos ", 0) == 0) t->notifyLocation(n, 0, 0, 0, 0, n);
        else if (step.rfind("error ", 0) == 0) t->notifyError(arg.c_str());
        else if (step.rfind("pending ", 0) == 0) t->setPermissionPending(uint8_t(n));
        else if (step.rfind("perm ", 0) == 0) t->notifyPermission(uint8_t(n));
      }
      std::vector<std::string> calls;
      for (std::string call : g_calls) {
        // The address is not known when the table is written, so T takes its place. Client calls
        // carry the peer's id and pass unchanged.
        const size_t at = call.find(address);
        if (at != std::string::npos) call.replace(at, std::strlen(address), "T");
        calls.push_back(call);
      }
      // Order counts as well as content: the destroy request comes before the report of the
      // deletion.
      EXPECT_EQ(calls, c.calls);
      EXPECT_EQ(listener.events, c.heard);
      // Late messages find nothing.
      EXPECT_EQ(GeoTrackerImpl::find(handle), nullptr);
    });
  }
}

}  // namespace
