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
  bool isActive() const { return m_handle != 0; }
  uint32_t deadline() const { return m_deadline; }
  uint32_t handle() const { return m_handle; }

  // The process-wide heap.
  class Heap {
   public:
    bool hasTimers() const { return !m_heap.empty(); }
    bool isNextDue() const;
    uint32_t msUntilNext() const;
    void runExpired();
    size_t size() const { return m_heap.size(); }

   private:
    friend class BridgeTimer;
    std::vector<uint32_t> m_heap;  // handles
  };
  static Heap* instance();

  // The tick constants (computed on first use from the root tick rate).
  static double msPerTick();
  static double ticksPerMs();
  static double longestDelayMs();

 private:
  void unschedule();

  uint32_t m_handle = 0;
  Callback m_callback;
  void* m_context;
  uint32_t m_deadline = 0;
  bool m_selfDelete = false;
  bool m_firing = false;        // its callback is running
  bool m_deleteAfterFire = false;
};

}  // namespace halvern::bridge
