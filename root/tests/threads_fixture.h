// A test fixture for services that run on threads of the root task.
//
// Each test starts with a fresh thread table and the system side running.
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
#include "sim/kernel.h"
#include "sim/system.h"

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

// Messages of one kind the system side has received on its control queue.
inline int count_received(uint32_t device, uint32_t event, uint32_t sub_msg) {
    int n = 0;
    for (const ndk::message_t& m : sim::system::received())
        if (m.Device == device && m.Event == event && m.SubMsg == sub_msg) ++n;
    return n;
}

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
        sim::system::start();
        previous_hook_ = sim::kernel::set_process_exit_hook(record_exit);
        root::init_thread_table();
        sim::system::clear_received();
        g_exit_calls = 0;
        g_exit_status = -12345;

        ndk::pthread_t first = 0, main = 0;
        ASSERT_EQ(root::root_pthread_thread_create(&first, nullptr, [](void*) -> void* { return nullptr; }, nullptr), 0);
        ASSERT_TRUE(eventually([] { return !in_use(1); }));
        ASSERT_EQ(root::root_pthread_thread_create(&main, nullptr, [](void*) -> void* { return nullptr; }, nullptr), 0);
        ASSERT_TRUE(eventually([] { return g_exit_calls.load() == 1 && !in_use(1); }));
        EXPECT_EQ(g_exit_status.load(), 0);
    }

    // Every thread a test started has left the table before the next test
    // clears it.
    void TearDown() override {
        EXPECT_TRUE(eventually([] {
            for (unsigned i = 1; i < 32; ++i)
                if (in_use(i)) return false;
            return true;
        })) << "a thread of the test is still running";
        sim::kernel::set_process_exit_hook(previous_hook_);
        // Not left serving while the test program ends.
        sim::system::stop();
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

// A thread of the root task running a function; wait() blocks (bounded)
// until it has finished and left the table.
class RootThread {
  public:
    explicit RootThread(std::function<void()> body) : job_(new Job{std::move(body), {}}) {
        done_ = job_->done.get_future();
        started_ = root::root_pthread_thread_create(&id_, nullptr, run_job, job_) == 0;
    }
    ~RootThread() {
        if (!waited_) wait();
    }
    RootThread(const RootThread&) = delete;
    RootThread& operator=(const RootThread&) = delete;

    bool wait(int timeout_ms = 30000) {
        waited_ = true;
        if (!started_) return false;
        if (done_.wait_for(std::chrono::milliseconds(timeout_ms)) != std::future_status::ready) return false;  // job kept
        bool gone = eventually([&] { return !root::root_pthread_lookup(id_); });
        if (gone) delete job_;
        return gone;
    }
    ndk::pthread_t id() const { return id_; }

  private:
    Job* job_;
    std::future<void> done_;
    ndk::pthread_t id_ = 0;
    bool started_ = false;
    bool waited_ = false;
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
