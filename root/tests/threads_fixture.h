// A test fixture for services that run on threads of the root task.
//
// Each test starts with a fresh thread table, the drivers registered and a
// small stand-in for the system side that records its control queue.
// Start-up is replayed as the root task does it: a first thread (the
// profiling thread's place) and the program's main thread, which sends the
// process-start notice and, on returning, ends the "process" through the
// exit hook. Every thread made afterwards is an ordinary program thread.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "ndk/message.h"
#include "root/pthread.h"
#include "root/startup.h"
#include "sim/drivers.h"
#include "sim/kernel.h"

namespace threads_test {

inline std::atomic<int> g_exit_calls{0};
inline std::atomic<int> g_exit_status{-12345};

inline void record_exit(int status) {
    g_exit_status = status;
    g_exit_calls.fetch_add(1);
}

// Waits (bounded) until cond() holds; true when it did.
inline bool eventually(const std::function<bool()>& cond, int timeout_ms = 10000) {
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (!cond()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

inline ndk::pthread_t id_of(unsigned index) { return ndk::MAKE_TASK_TREAD_ID(root::process_id(), index); }

// Whether table entry `index` is in use (through the table's own lookup).
inline bool in_use(unsigned index) { return root::root_pthread_lookup(id_of(index)); }

// Reads the system control queue and keeps what arrives.
class ControlQueueRecorder {
  public:
    void start() {
        if (running_) return;
        sim::kernel::queue_open(ndk::QUEUE_ID_SYSCTRL, sim::kernel::kQueueCreate | sim::kernel::kQueueRead |
                                                           sim::kernel::kQueueWrite,
                                ndk::QUEUE_SIZE_SYSCTRL, &queue_);
        running_ = true;
        reader_ = std::thread([this] {
            while (running_) {
                ndk::message_t m;
                if (sim::kernel::queue_read(queue_, &m, sizeof m, 20) == static_cast<int>(sizeof m)) {
                    std::lock_guard<std::mutex> lock(mutex_);
                    received_.push_back(m);
                }
            }
        });
    }
    void stop() {
        if (!running_) return;
        running_ = false;
        reader_.join();
    }
    void clear() {
        std::lock_guard<std::mutex> lock(mutex_);
        received_.clear();
    }
    int count(uint32_t device, uint32_t event, uint32_t sub_msg) {
        std::lock_guard<std::mutex> lock(mutex_);
        int n = 0;
        for (const ndk::message_t& m : received_)
            if (m.Device == device && m.Event == event && m.SubMsg == sub_msg) ++n;
        return n;
    }

  private:
    sim::kernel::QueueHandle queue_ = 0;
    std::atomic<bool> running_{false};
    std::thread reader_;
    std::mutex mutex_;
    std::vector<ndk::message_t> received_;
};

inline ControlQueueRecorder g_control;

struct Job {
    std::function<void()> body;
    std::promise<void> done;
};

inline void* run_job(void* arg) {
    auto* job = static_cast<Job*>(arg);
    job->body();
    job->done.set_value();
    return nullptr;
}

class ThreadsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        sim::drivers::register_all();
        g_control.start();
        previous_hook_ = sim::kernel::set_process_exit_hook(record_exit);
        root::init_thread_table();
        g_control.clear();
        g_exit_calls = 0;
        g_exit_status = -12345;

        ndk::pthread_t first = 0, main = 0;
        ASSERT_EQ(root::root_pthread_thread_create(&first, nullptr, [](void*) -> void* { return nullptr; }, nullptr), 0);
        ASSERT_TRUE(eventually([] { return !in_use(1); }));
        ASSERT_EQ(root::root_pthread_thread_create(&main, nullptr, [](void*) -> void* { return nullptr; }, nullptr), 0);
        ASSERT_TRUE(eventually([] { return g_exit_calls.load() == 1 && !in_use(1); }));
        EXPECT_EQ(g_exit_status.load(), 0);
    }

    void TearDown() override {
        sim::kernel::set_process_exit_hook(previous_hook_);
        g_control.stop();
    }

    // Runs body on a new thread of the root task and waits for it (bounded).
    void run_in_thread(std::function<void()> body, int timeout_ms = 30000) {
        // The job is freed only once its thread has left the table; a thread
        // that hangs keeps it for ever.
        auto* job = new Job{std::move(body), {}};
        auto done = job->done.get_future();
        ndk::pthread_t id = 0;
        ASSERT_EQ(root::root_pthread_thread_create(&id, nullptr, run_job, job), 0);
        ASSERT_EQ(done.wait_for(std::chrono::milliseconds(timeout_ms)), std::future_status::ready)
            << "thread did not finish";
        ASSERT_TRUE(eventually([&] { return !root::root_pthread_lookup(id); }));
        delete job;
    }

  private:
    sim::kernel::ProcessExitHook previous_hook_ = nullptr;
};

// A gate that threads wait at until it is opened (bounded).
class Gate {
  public:
    void open() {
        std::lock_guard<std::mutex> lock(m_);
        open_ = true;
        cv_.notify_all();
    }
    bool wait(int timeout_ms = 20000) {
        std::unique_lock<std::mutex> lock(m_);
        return cv_.wait_for(lock, std::chrono::milliseconds(timeout_ms), [this] { return open_; });
    }

  private:
    std::mutex m_;
    std::condition_variable cv_;
    bool open_ = false;
};

}  // namespace threads_test
