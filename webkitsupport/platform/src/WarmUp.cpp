// The deferred warm-up's steps.
#include "platform/WarmUp.h"

#include "platform/TextEngine.h"

namespace Aurel::Platform {
namespace {
WarmUpStep g_steps[2] = {Text::warmUpTextEngine, Text::warmUpEncodings};
bool g_ran = false;
}  // namespace

void setWarmUpSteps(WarmUpStep first, WarmUpStep second) {
  g_steps[0] = first;
  g_steps[1] = second;
}

void runWarmUpSteps() {
  if (g_ran) return;
  g_ran = true;
  for (WarmUpStep step : g_steps) {
    if (step != nullptr) step();
  }
}

}  // namespace Aurel::Platform
