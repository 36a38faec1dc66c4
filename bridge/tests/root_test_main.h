// The test program's main: every test runs on a thread of the root task, as
// the host's code does in the real process (the bridge's worker threads,
// joins and condition waits are the root task's and need a caller it
// started).
//
// Start-up is replayed first, as the root task does it: a first thread (the
// profiling thread's place) and the program's main thread, which sends the
// process-start notice and whose end would end the process (here a hook
// records it instead). The thread that then runs the tests, and every thread
// the bridge makes, is an ordinary program thread.
//
// Included through bind_root_table.h, from exactly one source of a program;
// the program's main replaces GoogleTest's.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdio>
#include <future>
#include <thread>

#include <gtest/gtest.h>

#include "ndk/pthread.h"
#include "root/pthread.h"
#include "sim/drivers.h"
#include "sim/kernel.h"

namespace bridge_test_env {

inline std::atomic<int> g_main_thread_ends{0};

inline void recordMainThreadEnd(int) { g_main_thread_ends.fetch_add(1); }

inline bool waitUntil(const std::atomic<int>& counter, int value, int timeout_ms) {
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  while (counter.load() < value) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

inline void* runTests(void* result) {
  static_cast<std::promise<int>*>(result)->set_value(RUN_ALL_TESTS());
  return nullptr;
}

// Replays start-up and runs every test on a thread of the root task; the
// whole run is bounded (CTest's own limit is far above it).
inline int runOnRootThread(int argc, char** argv, int timeout_s = 1200) {
  ::testing::InitGoogleTest(&argc, argv);
  sim::drivers::register_all();
  auto previous = sim::kernel::set_process_exit_hook(recordMainThreadEnd);
  auto nothing = [](void*) -> void* { return nullptr; };
  ndk::pthread_t first = 0, main = 0;
  if (root::root_pthread_thread_create(&first, nullptr, nothing, nullptr) != 0 ||
      root::root_pthread_thread_create(&main, nullptr, nothing, nullptr) != 0 ||
      !waitUntil(g_main_thread_ends, 1, 10000)) {
    std::fprintf(stderr, "root start-up could not be replayed\n");
    return 2;
  }
  sim::kernel::set_process_exit_hook(previous);

  std::promise<int> result;
  std::future<int> done = result.get_future();
  ndk::pthread_t tests = 0;
  if (root::root_pthread_thread_create(&tests, nullptr, runTests, &result) != 0) {
    std::fprintf(stderr, "no thread of the root task for the tests\n");
    return 2;
  }
  if (done.wait_for(std::chrono::seconds(timeout_s)) != std::future_status::ready) {
    std::fprintf(stderr, "the tests did not finish\n");
    std::_Exit(99);
  }
  // The promise outlives its thread's use of it: the thread has left the
  // table before it goes.
  auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (root::root_pthread_lookup(tests) && std::chrono::steady_clock::now() < end)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  return done.get();
}

}  // namespace bridge_test_env

int main(int argc, char** argv) { return bridge_test_env::runOnRootThread(argc, argv); }
