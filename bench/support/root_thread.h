// For benchmark programs that run the host's code: it runs on a thread of
// the root task, as in the real process (its joins, mutexes, conditions and
// thread-specific data look up the calling thread in the root task's table,
// and complain about a thread the root task did not start).
//
// Start-up is replayed first, as the root task does it: a first thread (the
// profiling thread's place) and the program's main thread, whose end would
// end the process (here it is only counted). The body then runs on an
// ordinary program thread; the program's own main thread waits for it and
// ends the process.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <future>
#include <thread>

#include "ndk/pthread.h"
#include "root/pthread.h"
#include "sim/kernel.h"

namespace ndk_bench {
namespace detail {

inline std::atomic<int> g_main_thread_ends{0};
inline void count_main_thread_end(int) { g_main_thread_ends.fetch_add(1); }

struct Job {
  std::function<int()> body;
  std::promise<int> result;
};

inline void* run_job(void* arg) {
  auto* job = static_cast<Job*>(arg);
  job->result.set_value(job->body());
  return nullptr;
}

template <class Pred>
bool wait_until(Pred pred, std::chrono::seconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!pred()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

}  // namespace detail

// Runs body on a thread of the root task (whose services are set up), then
// ends the process with what it returns (2 when no thread could be
// started), through the kernel's process exit, as the root executable does:
// the simulated handset's end-of-process work runs, static destructors do
// not run under a thread that may still be finishing.
[[noreturn]] inline void runOnRootThreadThenExit(std::function<int()> body) {
  using namespace std::chrono_literals;
  const sim::kernel::ProcessExitHook previous = sim::kernel::set_process_exit_hook(detail::count_main_thread_end);
  auto nothing = [](void*) -> void* { return nullptr; };
  ndk::pthread_t first = 0, main = 0;
  const bool replayed = root::root_pthread_thread_create(&first, nullptr, nothing, nullptr) == 0 &&
                        root::root_pthread_thread_create(&main, nullptr, nothing, nullptr) == 0 &&
                        detail::wait_until([] { return detail::g_main_thread_ends.load() > 0; }, 10s);
  sim::kernel::set_process_exit_hook(previous);
  int status = 2;
  detail::Job job{std::move(body), {}};
  std::future<int> done = job.result.get_future();
  ndk::pthread_t thread = 0;
  if (!replayed) {
    std::fprintf(stderr, "root start-up could not be replayed\n");
  } else if (root::root_pthread_thread_create(&thread, nullptr, detail::run_job, &job) != 0) {
    std::fprintf(stderr, "no thread of the root task for the benchmarks\n");
  } else if (done.wait_for(std::chrono::hours(2)) != std::future_status::ready) {
    std::fprintf(stderr, "the benchmarks did not finish\n");
    status = 99;
  } else {
    status = done.get();
  }
  std::fflush(nullptr);
  sim::kernel::process_exit(status);  // `job` stays valid: this frame never returns
}

}  // namespace ndk_bench
