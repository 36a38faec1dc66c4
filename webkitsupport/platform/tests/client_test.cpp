// The default client: every call but the low-memory report ends the process
// with the crash line naming the operation; the forwarders reach the current
// client; the form labels and the identity entry.
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "memory_fixture.h"
#include "text_sandbox.h"
#include "platform/Client.h"
#include "sim/log_capture.h"
#include "stub_client.h"

namespace {

using Aurel::Platform::Client;
using Aurel::Platform::UnsharedArray;

// Death tests walk a table of calls on the default client, each in its own child process, and
// match the child's exit code and stderr text. The low-memory report must return, so it runs
// inside texttest::inChild with the log captured. The forwarder test works in the test's own
// process: it installs a recording stub, calls the free functions, then takes the stub out again
// before it checks what was recorded. The last test needs no client at all.
struct Slot {
  const char* name;
  // The number the crash text must carry, compared as text: 65 for logEvent gives ", 65,
  // logEvent".
  int line;
  std::function<void(Client*)> call;
};

// The rows are independent, since each runs in a child of its own, so their order (57 stands
// before 53) has no effect.
const std::vector<Slot>& fatalSlots() {
  static const std::vector<Slot> slots = {
      {"getCookieString", 26, [](Client* c) { c->getCookieString(1, "u", nullptr); }},
      {"setCookieString", 31, [](Client* c) { c->setCookieString(1, "u", "c"); }},
      {"createGeoTracker", 36, [](Client* c) { c->createGeoTracker(1, 2, 0, 3, 4); }},
      {"destroyGeoTracker", 41, [](Client* c) { c->destroyGeoTracker(1, 2); }},
      {"suspendGeoTracker", 45, [](Client* c) { c->suspendGeoTracker(1, 2); }},
      {"resumeGeoTracker", 49, [](Client* c) { c->resumeGeoTracker(1, 2); }},
      {"willRunNestedEventLoop", 57, [](Client* c) { c->willRunNestedEventLoop(); }},
      {"processNextMessage", 53, [](Client* c) { c->processNextMessage(); }},
      {"scheduleCallOnMainThread", 61, [](Client* c) { c->scheduleCallOnMainThread(nullptr); }},
      {"logEvent", 65, [](Client* c) { c->logEvent(0, "x"); }},
      {"isDebugFilteringNeeded", 69, [](Client* c) { c->isDebugFilteringNeeded(1); }},
      {"getHttpStreamDebugger", 74, [](Client* c) { c->getHttpStreamDebugger(1); }},
  };
  return slots;
}

TEST(DefaultClientDeathTest, EveryCallButTheLowMemoryReportEndsTheProcess) {
  // The threadsafe style starts the test binary afresh for each death statement instead of only
  // forking, so the boot has to be inside the statement. Googletest puts the flag back after the
  // test.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  for (const Slot& slot : fatalSlots()) {
    SCOPED_TRACE(slot.name);
    const std::string line = std::string("Webkit Crashed @ webkitsupport/platform/AurelPlatformClient, ") +
                             std::to_string(slot.line) + ", " + slot.name + "\n";
    // A call that returns reaches _Exit(3), which fails the match on 255. The substr drops the
    // final line break, so the match ends at the operation's name.
    EXPECT_EXIT(
        {
          memtest::bootRoot();
          sim::LogCapture log;
          slot.call(Aurel::Platform::client());
          std::_Exit(3);
        },
        ::testing::ExitedWithCode(255), ::testing::HasSubstr(line.substr(0, line.size() - 1)));
  }
}

TEST(DefaultClientDeathTest, AnOutOfMemoryReportIsLoggedThenEndsTheProcess) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The pattern also fixes the order: the log text must come before the crash line, with anything,
  // line breaks included, between them.
  EXPECT_EXIT(
      {
        memtest::bootRoot();
        Aurel::Platform::client()->reportOutOfMemory();
      },
      ::testing::ExitedWithCode(255),
      ::testing::ContainsRegex("Aurel Report OOM!(.|\n)*Webkit Crashed @ webkitsupport/platform/AurelPlatformClient, 17, "
                           "reportOutOfMemory"));
}

TEST(DefaultClient, ALowMemoryReportLogsOneLineAndReturns) {
  texttest::inChild([] {
    memtest::bootRoot();
    sim::LogCapture log;
    log.quiet();
    // With a client installed, client() would answer that one and the test would say nothing about
    // the default.
    ASSERT_FALSE(Aurel::Platform::clientInstalled());
    Aurel::Platform::client()->reportLowMemory();
    EXPECT_EQ(log.texts(), std::vector<std::string>{"Aurel Low Memory!"});
  });
}

// Records what reaches it through the engine's forwarders.
class RecordingClient final : public platformtest::StubClient {
 public:
  std::vector<std::string> calls;
  void reportLowMemory() override { calls.push_back("low"); }
  int getCookieString(int32_t player, const char* url, UnsharedArray<char>* text) override {
    calls.push_back("get " + std::to_string(player) + " " + url);
    // Allocated with new[] because deleteArray releases it once text owns it.
    char* value = new char[3]{'a', '=', 0};
    text->reset(value, UnsharedArray<char>::deleteArray);
    return 1;
  }
  void setCookieString(int32_t player, const char* url, const char* cookie) override {
    calls.push_back("set " + std::to_string(player) + " " + url + " " + cookie);
  }
  void willRunNestedEventLoop() override { calls.push_back("nested"); }
  void processNextMessage() override { calls.push_back("next"); }
  // Runs the function before returning, so the test can read the counter straight after the call.
  void scheduleCallOnMainThread(void (*function)()) override {
    calls.push_back("schedule");
    function();
  }
};

// At namespace scope because the callback is a plain function pointer, and a lambda that converts
// to one cannot capture.
int g_scheduled = 0;

TEST(ClientForwarders, ReachTheInstalledClientWithTheirArgumentsAndResults) {
  RecordingClient recording;
  Aurel::Platform::setClient(&recording);
  EXPECT_TRUE(Aurel::Platform::clientInstalled());
  UnsharedArray<char> text;
  EXPECT_EQ(Aurel::Platform::getCookieString(7, "http://a/", &text), 1);
  EXPECT_STREQ(text.data(), "a=");
  Aurel::Platform::setCookieString(8, "http://b/", "k=v");
  Aurel::Platform::willRunNestedEventLoop();
  Aurel::Platform::processNextMessage();
  Aurel::Platform::scheduleCallOnMainThread([] { ++g_scheduled; });
  // The stub is a local of this test, so it must be uninstalled before it goes out of scope.
  Aurel::Platform::setClient(nullptr);
  EXPECT_FALSE(Aurel::Platform::clientInstalled());
  EXPECT_EQ(Aurel::Platform::client(), &Aurel::Platform::defaultClient());
  EXPECT_EQ(recording.calls,
            (std::vector<std::string>{"get 7 http://a/", "set 8 http://b/ k=v", "nested", "next", "schedule"}));
  EXPECT_EQ(g_scheduled, 1);
}

TEST(FormLabels, TheFourKindsHaveTheirEnglishTextsAndOthersNone) {
  const struct {
    int32_t kind;
    const char* text;
  } cases[] = {{0, "Browse"}, {1, "No File Chosen"}, {2, "Reset"}, {3, "Submit"}, {4, nullptr}, {-1, nullptr}};
  for (const auto& c : cases) {
    const char* label = Aurel::Platform::defaultFormControlLabel(c.kind);
    if (c.text) EXPECT_STREQ(label, c.text) << c.kind;
    else EXPECT_EQ(label, nullptr) << c.kind;
  }
  // The top bit is set, so a sign extension or a narrowing on the way would show.
  EXPECT_EQ(Aurel::Platform::identityValue(0xdeadbeefu), 0xdeadbeefu);
}

}  // namespace
