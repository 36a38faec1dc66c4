// The deferred warm-up's steps.
#include "platform/WarmUp.h"

#include "bridge/BridgeTimer.h"
#include "platform/TextEngine.h"

namespace Aurel::Platform {
namespace {
// Runs two replaceable steps at most once per process, either directly or from a timer; replacing
// them after that run has no effect.
WarmUpStep g_steps[2] = {Text::warmUpTextEngine, Text::warmUpEncodings};
bool g_ran = false;
}  // namespace

void setWarmUpSteps(WarmUpStep first, WarmUpStep second) {
  g_steps[0] = first;
  g_steps[1] = second;
}

void runWarmUpSteps() {
  if (g_ran) return;
  // Set before the steps run, so a step that calls back in returns at once.
  g_ran = true;
  for (WarmUpStep step : g_steps) {
    if (step != nullptr) step();
  }
}

void warmUpCallback(void*) { runWarmUpSteps(); }

void scheduleWarmUp() {
  halvern::bridge::BridgeTimer* timer = halvern::bridge::BridgeTimer::createSelfDeleted(
      [](halvern::bridge::BridgeTimer*, void* context) { warmUpCallback(context); }, nullptr);
  timer->start(10);
}

}  // namespace Aurel::Platform
