// The host's bridges to the managed-code side and the main loop: the part
// of aurel_main that creates the page bridge (channel 5) and the data bridge
// (channel 7), connects both, registers them with the I/O multiplexer and
// runs the loop.
// Called by aurel_main.
#pragma once

#include <cstdint>

#include "bridge/Bridge.h"
#include "bridge/IOMultiplexer.h"
#include "platform/SharedTimer.h"

namespace Aurel::Runtime {

// The multiplexer's client: memory shrinking on every iteration and the
// players' pending engine work as idle work.
class AurelIOMuxerClient : public halvern::corlay::IOMultiplexerClient {
 public:
  void onIteration() override;
  bool hasPendingWork() override;
  void doPendingWork() override;
  // The pending-work budget in ticks: 0.03 x the tick rate.
  static uint32_t budget();
};

// Consulted before the platform's shared timer fires: non-zero lets it
// fire; 0 while a page holds timers back.
class TimerClientImpl final : public Aurel::Platform::TimerClient {
 public:
  int fireTimers() override;
};

// The process-wide bridges, page bridge first (null until set up).
halvern::bridge::Bridge* bridge(int index);

// Steps 3 to 11 of aurel_main: never returns. When both bridges have
// closed, the peer is gone for good (a bridge cannot connect again) and the
// process ends with status 0 rather than spin.
[[noreturn]] void runBridges();

}  // namespace Aurel::Runtime
