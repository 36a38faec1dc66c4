// The shared timer on the manual clock: stretching by idle level and
// hibernation, shortening on activation and waking, the timer client's
// hold-back, and the warm-up timer.
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "bridge/BridgeTimer.h"
#include "memory_fixture.h"
#include "text_sandbox.h"
#include "TimerImpl.h"
#include "platform/SharedTimer.h"
#include "platform/WarmUp.h"
#include "sim/timer.h"

namespace {

using namespace Aurel::Platform;
namespace clk = sim::drivers::timer;
using halvern::bridge::BridgeTimer;

// The activation and hibernation states as the player keeps them, reduced
// to what the timer reads and hears.
struct States {
  uint8_t active = 1;
  uint8_t fullyHibernating = 0;
  std::vector<ActivationListener*> activation;
  std::vector<HibernationListener*> hibernation;

  void setActive(uint8_t flag) {
    if (flag == active) return;
    active = flag;
    for (ActivationListener* l : activation) flag ? l->activated() : l->deactivated();
  }
  void hibernate() {
    fullyHibernating = 1;
    notifyHibernated(hibernation.data(), hibernation.size());
  }
  void wake() {
    fullyHibernating = 0;
    for (HibernationListener* l : hibernation) l->wokeUp();
  }
};
States g_states;
int g_fired = 0;

void fire() { ++g_fired; }

// In a fresh process: the root booted on the manual clock, the states
// connected.
void withTimer(const std::function<void()>& body) {
  texttest::inChild([&] {
    memtest::bootRoot();
    clk::use_manual_clock();
    g_states = States{};
    g_fired = 0;
    setActivationState({[] { return g_states.active; }, [] { return g_states.fullyHibernating; },
                        [](ActivationListener* l) { g_states.activation.push_back(l); },
                        [](HibernationListener* l) { g_states.hibernation.push_back(l); }});
    body();
  });
}

// One pass of the main loop's timers after `ms` more milliseconds.
void pump(uint32_t ms) {
  clk::advance(ms);
  BridgeTimer::instance()->runExpired();
}

// The shared timer's remaining wait in ms (-1 when it is not scheduled).
int64_t remaining() {
  const BridgeTimer& t = TimerImpl::instance().sharedTimer();
  return t.isActive() ? int64_t(uint32_t(t.deadline() - clk::ticks())) : -1;
}

TEST(SharedTimer, RegistersWithBothStatesOnce) {
  withTimer([] {
    TimerImpl& timer = TimerImpl::instance();
    EXPECT_EQ(&TimerImpl::instance(), &timer);
    EXPECT_EQ(g_states.activation, std::vector<ActivationListener*>{&timer});
    EXPECT_EQ(g_states.hibernation, std::vector<HibernationListener*>{&timer});
  });
}

TEST(SharedTimer, TheWaitForEachStateAndRequest) {
  struct Case {
    const char* name;
    uint32_t inactiveMinutes;  // 0: active
    bool hibernating;
    double seconds;
    int64_t waitMs;
    uint32_t addedMs;
  } cases[] = {
      {"active", 0, false, 0.004, 4, 0},
      {"active, negative", 0, false, -1.0, 0, 0},
      {"active, NaN", 0, false, std::numeric_limits<double>::quiet_NaN(), 0, 0},
      {"inactive 1 min, 1 s", 1, false, 1.0, 10000, 9000},
      {"inactive 1 min, 20 s", 1, false, 20.0, 20000, 0},
      {"inactive 20 min, 1 s", 20, false, 1.0, 60000, 59000},
      {"inactive 50 min, 1 s", 50, false, 1.0, 1000, 0},
      {"hibernating, active", 0, true, 1.0, 1000, 0},
      {"hibernating, inactive 1 min", 1, true, 1.0, 10000, 9000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    withTimer([&] {
      TimerImpl& timer = TimerImpl::instance();
      if (c.inactiveMinutes) {
        g_states.setActive(0);
        for (uint32_t m = 0; m < c.inactiveMinutes; ++m) pump(60000);
      }
      if (c.hibernating) g_states.hibernate();
      setSharedTimerFireTime(c.seconds, fire);
      EXPECT_EQ(remaining(), c.waitMs);
      EXPECT_EQ(timer.addedDelay(), c.addedMs);
      pump(uint32_t(c.waitMs) + 1);
      EXPECT_EQ(g_fired, 1);
    });
  }
}

TEST(SharedTimer, AFarRequestWaitsTheLongestABridgeTimerRuns) {
  withTimer([] {
    setSharedTimerFireTime(1e10, fire);
    EXPECT_EQ(remaining(), int64_t(BridgeTimer::longestDelayMs()));
    pump(600000);
    EXPECT_EQ(g_fired, 0);
  });
}

TEST(SharedTimer, ActivationThreeSecondsIntoAStretchedWaitFiresAtOnce) {
  withTimer([] {
    g_states.setActive(0);
    pump(60000);
    setSharedTimerFireTime(1.0, fire);  // stretched to 10 s
    pump(3000);
    EXPECT_EQ(g_fired, 0);
    g_states.setActive(1);  // 7 s remain, shortened by the 9 s added
    EXPECT_EQ(remaining(), 0);
    EXPECT_FALSE(TimerImpl::instance().idleTimer().isActive());
    pump(1);
    EXPECT_EQ(g_fired, 1);
  });
}

TEST(SharedTimer, TheIdleLevelStepsAfter15And45MinutesAndActivationStopsIt) {
  withTimer([] {
    TimerImpl& timer = TimerImpl::instance();
    g_states.setActive(0);
    pump(899999);
    EXPECT_EQ(timer.idleLevel(), 0u);
    pump(2);
    EXPECT_EQ(timer.idleLevel(), 1u);
    pump(1800000);
    EXPECT_EQ(timer.idleLevel(), 1u);
    pump(1);
    EXPECT_EQ(timer.idleLevel(), 2u);
    pump(3600000);
    EXPECT_EQ(timer.idleLevel(), 2u);
    EXPECT_FALSE(timer.idleTimer().isActive());
    g_states.setActive(1);
    g_states.setActive(0);  // each deactivation starts again at level 0
    EXPECT_EQ(timer.idleLevel(), 0u);
    EXPECT_TRUE(timer.idleTimer().isActive());
  });
}

TEST(SharedTimer, AfterDisablingHibernationTimersAWaitIsHeldBackUntilWakingOrActivation) {
  struct Case {
    const char* name;
    bool hibernate;
  } cases[] = {{"fully hibernating", true}, {"inactive at the last level", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    withTimer([&] {
      disableHibernationTimers();
      TimerImpl::instance();  // listening from here on
      if (c.hibernate) {
        g_states.hibernate();
      } else {
        g_states.setActive(0);
        for (int minute = 0; minute < 48; ++minute) pump(60000);  // the last level
        ASSERT_EQ(TimerImpl::instance().idleLevel(), 2u);
      }
      setSharedTimerFireTime(1.0, fire);
      EXPECT_EQ(remaining(), int64_t(BridgeTimer::longestDelayMs()));
      pump(86400000);  // a day
      EXPECT_EQ(g_fired, 0);
      if (c.hibernate) g_states.wake();
      else g_states.setActive(1);
      pump(1);
      EXPECT_EQ(g_fired, 1);
    });
  }
}

TEST(SharedTimer, WakingWhileInactiveKeepsTheStretch) {
  withTimer([] {
    g_states.setActive(0);
    g_states.hibernate();
    setSharedTimerFireTime(1.0, fire);
    g_states.wake();  // still inactive: the idle minimum stands
    EXPECT_EQ(remaining(), 10000);
  });
}

// A client that holds the timer back a number of times.
class HoldingClient final : public TimerClient {
 public:
  int holds = 0;
  int asked = 0;
  int fireTimers() override { return ++asked > holds; }
};

TEST(SharedTimer, ATimerClientHoldsTheFiringBackWhileTheLoopTurns) {
  withTimer([] {
    HoldingClient client;
    client.holds = 3;
    setTimerClient(&client);
    setSharedTimerFireTime(0.0, fire);
    for (int pass = 1; pass <= 3; ++pass) {
      pump(1);
      EXPECT_EQ(g_fired, 0) << pass;
    }
    pump(1);
    EXPECT_EQ(g_fired, 1);
    EXPECT_EQ(client.asked, 4);
    pump(1);
    EXPECT_EQ(g_fired, 1);
    setTimerClient(nullptr);
  });
}

TEST(SharedTimer, StoppingBeforeTheExpiryRunsNothing) {
  withTimer([] {
    setSharedTimerFireTime(0.01, fire);
    pump(5);
    stopSharedTimer();
    pump(100);
    EXPECT_EQ(g_fired, 0);
    EXPECT_EQ(remaining(), -1);
    // A stop from inside the expiry's own pass: the engine's fire function
    // may stop the timer; it is not run again.
    setSharedTimerFireTime(0.0, [] {
      ++g_fired;
      stopSharedTimer();
    });
    pump(1);
    pump(1);
    EXPECT_EQ(g_fired, 1);
  });
}

int g_steps[2];

TEST(WarmUp, RunsItsTwoStepsOnceAfterTenMilliseconds) {
  withTimer([] {
    g_steps[0] = g_steps[1] = 0;
    setWarmUpSteps([] { ++g_steps[0]; }, [] { ++g_steps[1]; });
    scheduleWarmUp();
    EXPECT_EQ(BridgeTimer::instance()->size(), 1u);
    pump(10);
    EXPECT_EQ(g_steps[0], 0);
    pump(1);
    EXPECT_EQ(g_steps[0], 1);
    EXPECT_EQ(g_steps[1], 1);
    EXPECT_FALSE(BridgeTimer::instance()->hasTimers());  // the timer deleted itself
    scheduleWarmUp();  // a second schedule finds the steps done
    pump(11);
    warmUpCallback(nullptr);
    EXPECT_EQ(g_steps[0], 1);
    EXPECT_EQ(g_steps[1], 1);
  });
}

}  // namespace
