// The steps of the deferred warm-up: what is built a moment after the main
// loop starts, so that the first page does not pay for it. The platform's
// start-up schedules the warm-up and its timer callback runs the steps; the
// two steps are the text engine and the encoding map unless replaced.
#pragma once

namespace Aurel::Platform {

using WarmUpStep = void (*)();

// Replaces the two steps (null: no step).
void setWarmUpSteps(WarmUpStep first, WarmUpStep second);
// Runs the steps, once per process; later calls do nothing.
void runWarmUpSteps();

// Starts a self-deleting 10 ms bridge timer whose callback is
// warmUpCallback; the host's start-up calls it before the main loop.
void scheduleWarmUp();
// The timer's callback (context unused): runs the steps.
void warmUpCallback(void* context);

}  // namespace Aurel::Platform
