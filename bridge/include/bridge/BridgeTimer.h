// One-shot timers of the main thread, kept in one process-wide heap ordered
// by deadline in root ticks (compared with wrap-around).
// Used by the bridges' timed waits and run by the I/O multiplexer's step.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace halvern::bridge {

class BridgeTimer {
 public:
  using Callback = void (*)(BridgeTimer* timer, void* context);

  BridgeTimer(Callback callback, void* context);
  virtual ~BridgeTimer();
  BridgeTimer(const BridgeTimer&) = delete;
  BridgeTimer& operator=(const BridgeTimer&) = delete;

  // A timer that deletes itself after it fires or when it is stopped.
  static BridgeTimer* createSelfDeleted(Callback callback, void* context);

  void start(uint32_t ms);
  void stop();
  void shorten(uint32_t ms);
  bool isActive() const { return handle_ != 0; }
  uint32_t deadline() const { return deadline_; }
  uint32_t handle() const { return handle_; }

  // The process-wide heap.
  class Heap {
   public:
    bool hasTimers() const { return !heap_.empty(); }
    bool isNextDue() const;
    uint32_t msUntilNext() const;
    void runExpired();
    size_t size() const { return heap_.size(); }

   private:
    friend class BridgeTimer;
    std::vector<uint32_t> heap_;  // handles
  };
  static Heap* instance();

  // The tick constants (computed on first use from the root tick rate).
  static double msPerTick();
  static double ticksPerMs();
  static double longestDelayMs();

 private:
  void unschedule();

  uint32_t handle_ = 0;
  Callback callback_;
  void* context_;
  uint32_t deadline_ = 0;
  bool selfDelete_ = false;
  bool firing_ = false;  // its callback is running
  bool deleteAfterFire_ = false;
};

}  // namespace halvern::bridge
