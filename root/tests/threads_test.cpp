// Threads of the root task: the table and its limits, ids and start-up
// messages, join/detach/exit values, keys and their destructors.
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <thread>
#include <vector>

#include "ndk/errno.h"
#include "ndk/message.h"
#include "ndk/tls.h"
#include "root/log.h"
#include "sim/drivers.h"
#include "sim/log_capture.h"
#include "sim/usr.h"
#include "../src/threads_internal.h"
#include "threads_fixture.h"

using namespace threads_test;

namespace {

// Exercises the root task's threads through the ThreadsTest fixture, whose SetUp has already run
// and ended two start-up threads, so entry 1 is free when a test begins. Tests create threads,
// control when they end with a gate or a HeldEnd, and poll the table until the entries are free
// again. The test's own thread has no table entry, so calls that need one run inside
// run_in_thread. Thread functions are plain function pointers without captures, which is why much
// of the shared state is static or global.
void* return_arg(void* arg) { return arg; }

// A thread that waits at a gate, then returns its argument.
struct Parked {
    // Both pointers are borrowed. The tests keep the gate and this struct on the stack, so they
    // wait for the parked threads to leave the table before returning.
    Gate* gate;
    void* result;
};
void* park(void* arg) {
    auto* p = static_cast<Parked*>(arg);
    // The result is ignored: if nobody opens the gate, the thread goes on after the wait's 20
    // second limit instead of hanging.
    p->gate->wait();
    return p->result;
}

// A thread that has ended is no longer in the table, so joining it gives
// 78; a test of a normal join holds the thread's end until its joiner waits.
// The thread's body calls HeldEnd::hold() before it ends; join() releases it
// once the join has recorded itself on the thread. One thread at a time.
class HeldEnd {
  public:
    // Registers this object as the one that hold() uses. A second HeldEnd alive at the same time
    // would replace it, so tests that need two put each in its own block.
    HeldEnd() { s_current = this; }
    ~HeldEnd() {
        // After a normal join() the gate is already open, and a second open changes nothing. The
        // call matters when a failed ASSERT leaves the test before join() ran.
        gate_.open();
        s_current = nullptr;
    }
    HeldEnd(const HeldEnd&) = delete;
    HeldEnd& operator=(const HeldEnd&) = delete;

    // Runs on the thread being joined. It reads s_current without a check, so a HeldEnd must exist
    // before that thread is created.
    static void hold() { s_current->gate_.wait(); }

    int join(ndk::pthread_t thread, void** value) {
        // Taken here, on the joining thread. Inside the opener below the same call would give 0,
        // because a std::thread has no table entry.
        const ndk::pthread_t self = root::root_pthread_self();
        // pthread_join blocks this thread until the target ends, and the target ends only after
        // the gate opens, so a helper thread has to watch for the join and open the gate.
        std::thread opener([&] {
            eventually([&] {
                // The entry may change or be freed by other threads, so it is looked up and read
                // under the guard. The guard is released at the end of each check, before
                // eventually() sleeps, which lets the join get in.
                root::threads::Guard g;
                root::threads::user_thread* t = root::threads::find(thread);
                // A missing entry also ends the polling: there is then nothing left to hold.
                return !t || t->joined_thread == self;
            });
            // Opened even when the polling timed out, so a join that failed at once does not leave
            // the target held.
            gate_.open();
        });
        int rc = root::pthread_join(thread, value);
        // The opener uses this function's locals by reference, and destroying a std::thread that
        // was not joined ends the program.
        opener.join();
        return rc;
    }

  private:
    static inline HeldEnd* s_current = nullptr;
    Gate gate_;
};

}  // namespace

TEST_F(ThreadsTest, StartUpSendsOneProcessStartNoticeAndEveryThreadOpensItsQueue) {
    // SetUp's main thread sent the notice; later threads do not.
    ndk::pthread_t id = 0;
    // One more thread after the two from SetUp. It must add an open-queue request but no second
    // process-start notice.
    ASSERT_EQ(root::root_pthread_thread_create(&id, nullptr, return_arg, nullptr), 0);
    ASSERT_TRUE(eventually([&] { return !root::root_pthread_lookup(id); }));
    // SetUp's two threads both took entry 1, one after the other, and so
    // did this one: three open-queue requests for that id.
    EXPECT_EQ(id, id_of(1));
    // The requests are matched by thread id in SubMsg. SetUp empties the received list before it
    // creates its first thread, so the count starts from zero. It is polled, as the system side
    // may receive a request some time after it was sent.
    EXPECT_TRUE(eventually([] { return count_received(ndk::DEVICE_USER_ROOT, ndk::MSG_REQ_OPEN_QUEUE, id_of(1)) == 3; }));
    EXPECT_EQ(count_received(ndk::DEVICE_USER_ROOT, ndk::MSG_SEND_PROCESS_START, root::process_id()), 1);
    // The main thread's return ended the process with status 0 (SetUp), once.
    EXPECT_EQ(g_exit_calls.load(), 1);
}

TEST_F(ThreadsTest, IdsSlotsAndQueues) {
    run_in_thread([] {
        const ndk::pthread_t self = root::root_pthread_self();
        EXPECT_EQ(self, id_of(1));
        // The id has the entry index in its low bits and the process id from bit 8 up, is cut to
        // 16 bits, and has 0xC0 set. With process id 3 and index 1: 0x301, then 0x3C1.
        EXPECT_EQ(self, ((1u | root::process_id() << 8) & 0xFFFF) | 0xC0);
        EXPECT_EQ(sim::kernel::tls_get(ndk::IDX_THREAD_SELF_ID), self);
        EXPECT_EQ(root::get_htask(), self);
        EXPECT_NE(sim::kernel::tls_get(ndk::IDX_THREAD_INPUT_MSGQ), 0u);
        // The table and the thread's own slot must name the same input queue: others find it by
        // id, the thread itself through the slot.
        EXPECT_EQ(root::root_pthread_lookup_queue(self), sim::kernel::tls_get(ndk::IDX_THREAD_INPUT_MSGQ));
        EXPECT_EQ(sim::kernel::thread_identity(), self);
        EXPECT_EQ(root::root_pthread_equal(self, self), 1);
        uint32_t l4 = 0, ticks = 0;
        EXPECT_TRUE(root::thread_profile_entry(1, &l4, &ticks));
        // The profile entry for index 1 must carry the kernel id of the thread that is running
        // this very check.
        EXPECT_EQ(l4, sim::kernel::thread_l4_id());
        // Index 0 gives no entry; threads are numbered from 1.
        EXPECT_FALSE(root::thread_profile_entry(0, &l4, &ticks));
    });
    // Its end was reported to the user-control driver.
    auto ends = sim::drivers::usr::thread_end_notices();
    EXPECT_NE(std::find(ends.begin(), ends.end(), id_of(1)), ends.end());
}

TEST_F(ThreadsTest, ThreadsOutsideTheTable) {
    sim::LogCapture log;
    // The test's own thread has no entry.
    EXPECT_EQ(root::root_pthread_self(), 0u);
    EXPECT_TRUE(log.contains_prefix("Failed to find self!!  Task: "));
    // The two ids are the same number, yet the answer is 0, because neither names a thread in the
    // table.
    EXPECT_EQ(root::root_pthread_equal(id_of(5), id_of(5)), 0);
    char line[96];
    std::snprintf(line, sizeof line, "Failed to find id in equivalence!!  Task1: %x  Task2: %x", id_of(5), id_of(5));
    EXPECT_TRUE(log.contains(line));
    // Killing an unknown thread still returns 0; only the log line tells that nothing was found.
    EXPECT_EQ(root::root_pthread_kill(id_of(7), 9), 0);
    std::snprintf(line, sizeof line, "Failed to find thread to kill!! %x", id_of(7));
    EXPECT_TRUE(log.contains(line));
    EXPECT_EQ(root::root_pthread_lookup_queue(id_of(7)), 0u);
    EXPECT_TRUE(log.contains("Failed to find queue"));
    EXPECT_FALSE(root::root_pthread_lookup(0));
    // This call has no error code to return, so a missing caller shows only as a null value and a
    // log line.
    EXPECT_EQ(root::root_pthread_getspecific(0), nullptr);
    EXPECT_TRUE(log.contains_prefix("root_pthread_getspecific - Failed to look up thread "));
    ndk::pthread_key_t key;
    // The pointer is valid, so the refusal is about the calling thread, which has no entry. The
    // two calls below fail the same way although key 0 is in range.
    EXPECT_EQ(root::root_pthread_key_create(&key, nullptr), ndk::NDK_ESRCH);
    EXPECT_EQ(root::root_pthread_setspecific(0, nullptr), ndk::NDK_ESRCH);
    EXPECT_EQ(root::root_pthread_key_delete(0), ndk::NDK_ESRCH);
}

TEST_F(ThreadsTest, TableHoldsThirtyOneThreadsAndReusesTheLowestEntry) {
    Gate gate;
    Parked parked{&gate, nullptr};
    std::vector<ndk::pthread_t> ids;
    // The parked threads keep their entries, so creation number i finds entries 1 to i-1 taken and
    // must get entry i.
    for (unsigned i = 1; i <= 31; ++i) {
        ndk::pthread_t id = 0;
        ASSERT_EQ(root::root_pthread_thread_create(&id, nullptr, park, &parked), 0) << i;
        EXPECT_EQ(id, id_of(i));
        ids.push_back(id);
    }
    {
        sim::LogCapture log;
        // A marker value: the refused creation must not write to the caller's id.
        ndk::pthread_t extra = 0xDEAD;
        EXPECT_EQ(root::root_pthread_thread_create(&extra, nullptr, park, &parked), ndk::NDK_EAGAIN);
        EXPECT_EQ(extra, 0xDEADu);
        // The search ran past the last entry, 31, so the log names index 32.
        EXPECT_TRUE(log.in_order({"Creating thread with index: 32", "Failed to load thread, 32"}));
    }
    // The refused creation must not have disturbed any of the 31 running threads.
    for (unsigned i = 1; i <= 31; ++i) EXPECT_TRUE(in_use(i));
    gate.open();
    // The threads may end in any order. Entry 1 is sure to be the lowest free one only after all
    // are gone, and the gate on this stack is still in use until then.
    ASSERT_TRUE(eventually([] {
        for (unsigned i = 1; i <= 31; ++i)
            if (in_use(i)) return false;
        return true;
    }));
    ndk::pthread_t again = 0;
    ASSERT_EQ(root::root_pthread_thread_create(&again, nullptr, return_arg, nullptr), 0);
    EXPECT_EQ(again, id_of(1));
}

TEST_F(ThreadsTest, AttributesAreCheckedAndBadOnesClaimNoEntry) {
    ndk::pthread_attr_t attr;
    ASSERT_EQ(root::root_pthread_attr_init(&attr), 0);
    EXPECT_EQ(attr.cookie, ndk::PTHREAD_ATTR_COOKIE);
    EXPECT_EQ(attr.detachstate, ndk::PTHREAD_CREATE_JOINABLE);
    EXPECT_EQ(attr.stackaddr, nullptr);
    EXPECT_EQ(attr.stacksize, 0x10000u);

    // 4096 is the smallest size accepted, so 4095 fails and must leave the stored size as it was.
    EXPECT_EQ(root::pthread_attr_setstack(&attr, nullptr, 4095), ndk::NDK_EINVAL);
    EXPECT_EQ(attr.stacksize, 0x10000u);
    int marker;
    EXPECT_EQ(root::pthread_attr_setstack(&attr, &marker, 4096), 0);
    void* addr = nullptr;
    size_t size = 0;
    EXPECT_EQ(root::pthread_attr_getstack(&attr, &addr, &size), 0);
    EXPECT_EQ(addr, &marker);
    EXPECT_EQ(size, 4096u);
    EXPECT_EQ(root::pthread_attr_setdetachstate(&attr, ndk::PTHREAD_CREATE_DETACHED), 0);
    int state = -1;
    EXPECT_EQ(root::pthread_attr_getdetachstate(&attr, &state), 0);
    EXPECT_EQ(state, ndk::PTHREAD_CREATE_DETACHED);

    // A thread made with a valid attribute runs.
    ndk::pthread_t id = 0;
    // The attribute now says detached, so the test watches the table for the thread's end and does
    // not join it.
    ASSERT_EQ(root::root_pthread_thread_create(&id, &attr, return_arg, nullptr), 0);
    ASSERT_TRUE(eventually([&] { return !root::root_pthread_lookup(id); }));

    // pthread_attr_setstack would refuse this size, so the field is written directly. The cookie
    // stays valid, which leaves the size as the only reason for the refusal.
    ndk::pthread_attr_t small = attr;
    small.stacksize = 4095;
    EXPECT_EQ(root::root_pthread_thread_create(&id, &small, return_arg, nullptr), ndk::NDK_EINVAL);
    // The opposite case: the size of 4096 is acceptable and only the cookie is wrong.
    ndk::pthread_attr_t forged = attr;
    forged.cookie = 0x12345678;
    EXPECT_EQ(root::root_pthread_thread_create(&id, &forged, return_arg, nullptr), ndk::NDK_EINVAL);
    // The unary plus turns each lambda into a plain function pointer. Lambdas have distinct types,
    // and the list needs one common type.
    for (auto f : {+[](ndk::pthread_attr_t* a) { return root::root_pthread_attr_destroy(a); },
                   +[](ndk::pthread_attr_t* a) { return root::pthread_attr_setdetachstate(a, 0); },
                   +[](ndk::pthread_attr_t* a) { return root::pthread_attr_setstack(a, nullptr, 8192); },
                   +[](ndk::pthread_attr_t* a) {
                       int s;
                       return root::pthread_attr_getdetachstate(a, &s);
                   },
                   +[](ndk::pthread_attr_t* a) {
                       void* p;
                       size_t n;
                       return root::pthread_attr_getstack(a, &p, &n);
                   }}) {
        // Each function gets a fresh copy, and comparing its bytes afterwards shows that a refused
        // call writes nothing, not even the destroy call.
        ndk::pthread_attr_t copy = forged;
        EXPECT_EQ(f(&copy), ndk::NDK_EINVAL);
        EXPECT_EQ(std::memcmp(&copy, &forged, sizeof copy), 0);
    }
    // No entry stayed claimed: the next thread takes entry 1.
    ASSERT_EQ(root::root_pthread_thread_create(&id, nullptr, return_arg, nullptr), 0);
    EXPECT_EQ(id, id_of(1));

    EXPECT_EQ(root::root_pthread_attr_destroy(&attr), 0);
    // Destroying clears the cookie, and that is what makes the second destroy fail: it no longer
    // sees an initialised attribute.
    EXPECT_EQ(attr.cookie, 0u);
    EXPECT_EQ(root::root_pthread_attr_destroy(&attr), ndk::NDK_EINVAL);
}

TEST_F(ThreadsTest, JoinAndDetachResults) {
    run_in_thread([] {
        sim::LogCapture log;
        const ndk::pthread_t self = root::root_pthread_self();
        // A thread that joined itself would wait for its own end, so this is refused at once.
        EXPECT_EQ(root::pthread_join(self, nullptr), ndk::NDK_EDEADLK);
        // The bare number 1 lacks the 0xC0 bits that thread ids carry and gives NDK_EINVAL.
        // id_of(30) is well formed but names a free entry, so the next two calls give NDK_ESRCH.
        EXPECT_EQ(root::pthread_join(1, nullptr), ndk::NDK_EINVAL);
        EXPECT_EQ(root::pthread_join(id_of(30), nullptr), ndk::NDK_ESRCH);
        EXPECT_EQ(root::pthread_detach(id_of(30)), ndk::NDK_ESRCH);
        char line[120];
        std::snprintf(line, sizeof line, "pthread_join - Failed to look up thread %x", id_of(30));
        EXPECT_TRUE(log.contains(line));

        // A normal join gets the exit value, whether returned or passed to
        // pthread_exit.
        int token;
        ndk::pthread_t t = 0;
        void* value = nullptr;
        {
            // The block ends this HeldEnd before the next one is made, as only one can be current.
            HeldEnd held;
            ASSERT_EQ(root::root_pthread_thread_create(
                          &t, nullptr,
                          [](void* arg) -> void* {
                              HeldEnd::hold();
                              return arg;
                          },
                          &token),
                      0);
            // The gate is opened by join(), so the target cannot end before this thread is
            // recorded as its joiner. Without that the result could be NDK_ESRCH.
            EXPECT_EQ(held.join(t, &value), 0);
            EXPECT_EQ(value, &token);
        }
        EXPECT_EQ(root::pthread_join(t, &value), ndk::NDK_ESRCH);  // ended: no longer in the table

        {
            HeldEnd held;
            ASSERT_EQ(root::root_pthread_thread_create(
                          &t, nullptr,
                          [](void*) -> void* {
                              HeldEnd::hold();
                              // This call does not return, so the lambda needs no return
                              // statement. The joiner must get 42 just as if it had been returned.
                              root::root_pthread_exit(reinterpret_cast<void*>(42));
                          },
                          nullptr),
                      0);
            EXPECT_EQ(held.join(t, &value), 0);
            EXPECT_EQ(value, reinterpret_cast<void*>(42));
        }

        // Detach, then neither a second detach nor a join is allowed.
        Gate gate;
        Parked parked{&gate, nullptr};
        // Parked at the gate, the thread stays in the table, so the results below are about its
        // detached state and not about a missing entry.
        ASSERT_EQ(root::root_pthread_thread_create(&t, nullptr, park, &parked), 0);
        EXPECT_EQ(root::pthread_detach(t), 0);
        EXPECT_EQ(root::pthread_detach(t), ndk::NDK_EINVAL);
        EXPECT_EQ(root::pthread_join(t, nullptr), ndk::NDK_EDEADLK);
        gate.open();
        // The thread reads parked and gate, both locals here, so the test waits for it to go
        // before they are destroyed.
        EXPECT_TRUE(eventually([&] { return !root::root_pthread_lookup(t); }));
    });
}

TEST_F(ThreadsTest, SecondJoinerIsRefused) {
    Gate gate;
    Parked parked{&gate, reinterpret_cast<void*>(7)};
    ndk::pthread_t target = 0;
    ASSERT_EQ(root::root_pthread_thread_create(&target, nullptr, park, &parked), 0);
    std::atomic<int> first_result{-1};
    std::atomic<void*> first_value{nullptr};
    std::atomic<bool> joining{false};
    // First joiner: blocks until the target ends.
    auto* body = new std::function<void()>([&] {
        // Set before the join call, so it only proves that the joiner runs. The check of
        // joined_thread below proves that the join was recorded.
        joining = true;
        void* v = nullptr;
        first_result = root::pthread_join(target, &v);
        first_value = v;
    });
    ndk::pthread_t joiner = 0;
    ASSERT_EQ(root::root_pthread_thread_create(
                  &joiner, nullptr,
                  [](void* f) -> void* {
                      (*static_cast<std::function<void()>*>(f))();
                      return nullptr;
                  },
                  body),
              0);
    ASSERT_TRUE(eventually([&] { return joining.load(); }));
    // The first joiner has recorded its join once the target names it.
    ASSERT_TRUE(eventually([&] {
        // The entry is read under the table's guard, because the joiner is changing it from its
        // own thread.
        root::threads::Guard g;
        root::threads::user_thread* t = root::threads::find(target);
        return t && t->joined_thread == joiner;
    }));
    // The second join needs a caller with a table entry of its own, different from the first
    // joiner.
    run_in_thread([&] {
        sim::LogCapture log;
        // The target is still parked, so the refusal comes from the recorded joiner and not from
        // an ended thread.
        EXPECT_EQ(root::pthread_join(target, nullptr), ndk::NDK_EDEADLK);
        char line[120];
        std::snprintf(line, sizeof line,
                      "pthread_join - Thread %x has already been joined by thread %x and can not be joined again",
                      target, joiner);
        EXPECT_TRUE(log.contains(line));
    });
    gate.open();
    ASSERT_TRUE(eventually([&] { return first_result.load() == 0; }));
    EXPECT_EQ(first_value.load(), reinterpret_cast<void*>(7));
    // The joiner runs the code held in body, so body is deleted only after that thread has left
    // the table.
    ASSERT_TRUE(eventually([&] { return !root::root_pthread_lookup(joiner); }));
    delete body;
}

// Targets that end at once race their joiner: the join either records
// itself first and is woken with the value, or finds the thread gone (78).
// It never sleeps for ever.
TEST_F(ThreadsTest, CreateJoinStressLosesNoWakeUp) {
    sim::LogCapture quiet;
    quiet.quiet();
    run_in_thread([] {
        int joined = 0;
        for (int i = 0; i < 300; ++i) {
            ndk::pthread_t t = 0;
            // The value is i + 1 and not i, so it is never null. A join that returned 0 without
            // storing a value would leave v null and be noticed, also in round 0.
            ASSERT_EQ(root::root_pthread_thread_create(&t, nullptr, return_arg, reinterpret_cast<void*>(i + 1)), 0);
            void* v = nullptr;
            int rc = root::pthread_join(t, &v);
            // Nothing holds the target's end here, so both outcomes of the race are valid. A lost
            // wake-up would instead show as run_in_thread timing out.
            ASSERT_TRUE(rc == 0 || rc == ndk::NDK_ESRCH) << rc;
            if (rc == 0) {
                ASSERT_EQ(v, reinterpret_cast<void*>(i + 1));
                ++joined;
            }
            // Either way the target's entry is free again.
            ASSERT_TRUE(eventually([&] { return !root::root_pthread_lookup(t); }));
        }
        // If every round found the thread already gone, no wake-up would have been tested at all,
        // so at least one join must have succeeded.
        EXPECT_GT(joined, 0);
    });
}

TEST_F(ThreadsTest, FailedStartFreesTheEntry) {
    sim::LogCapture log;
    // A new thread sets up its drivers itself. With the timer driver gone that step fails on the
    // new thread, after the creating call has already returned 0.
    sim::kernel::unregister_driver(ndk::DEV_TIMER);
    // Static so that the captureless thread function can set it; cleared on its own line because
    // the initialiser runs only once per process.
    static std::atomic<bool> ran{false};
    ran = false;
    ndk::pthread_t t = 0;
    ASSERT_EQ(root::root_pthread_thread_create(
                  &t, nullptr,
                  [](void*) -> void* {
                      ran = true;
                      return nullptr;
                  },
                  nullptr),
              0);
    EXPECT_TRUE(log.wait_for("Failed to initialize drivers for this thread!!", 10000));
    // A start that failed must still give the entry back, or each failure would use up one of the
    // 31.
    EXPECT_TRUE(eventually([&] { return !root::root_pthread_lookup(t); }));
    // The driver registry outlives this test, so the timer driver is put back for the threads of
    // later tests.
    sim::drivers::register_all(true);
    // Checked after the entry was freed, when the thread is past the point where it would have run
    // its function.
    EXPECT_FALSE(ran.load());
}

namespace {

std::atomic<int> g_destructor_calls{0};
ndk::pthread_key_t g_key;
void* g_seen[8];

// fetch_add gives the count before the call, so the first value lands in g_seen[0]. The modulo
// keeps the index inside the 8 entries if there are more calls.
void record_destructor(void* value) { g_seen[g_destructor_calls.fetch_add(1) % 8] = value; }

// Sets a new value each time it runs: called once per pass, 4 passes at most.
void resetting_destructor(void* value) {
    g_destructor_calls.fetch_add(1);
    // Storing the value again while the destructors run leaves the key set at the end of the pass,
    // which gives the next pass something to do.
    root::root_pthread_setspecific(g_key, value);
}

}  // namespace

TEST_F(ThreadsTest, KeyDestructorsRunAtThreadEnd) {
    g_destructor_calls = 0;
    run_in_thread([] {
        ndk::pthread_key_t key;
        ASSERT_EQ(root::root_pthread_key_create(&key, record_destructor), 0);
        int a;
        ndk::pthread_t t = 0;
        // The key and the address of a are passed through statics because the thread function
        // below can have no captures.
        static ndk::pthread_key_t s_key;
        s_key = key;
        static int* s_a;
        s_a = &a;
        HeldEnd held;
        ASSERT_EQ(root::root_pthread_thread_create(
                      &t, nullptr,
                      [](void*) -> void* {
                          // The key was created by another thread, but values belong to each
                          // thread, so a new thread starts with null.
                          EXPECT_EQ(root::root_pthread_getspecific(s_key), nullptr);
                          EXPECT_EQ(root::root_pthread_setspecific(s_key, s_a), 0);
                          EXPECT_EQ(root::root_pthread_getspecific(s_key), s_a);
                          HeldEnd::hold();
                          return nullptr;
                      },
                      nullptr),
                  0);
        ASSERT_EQ(held.join(t, nullptr), 0);
        // Read right after the join without waiting: the destructors must have run before the
        // joiner is woken.
        EXPECT_EQ(g_destructor_calls.load(), 1);
        EXPECT_EQ(g_seen[0], &a);
        // This thread never set a value: its end calls nothing.
        EXPECT_EQ(root::root_pthread_key_delete(key), 0);
    });
    // run_in_thread has waited for its thread to leave the table, so a wrong call at that thread's
    // end would already be counted.
    EXPECT_EQ(g_destructor_calls.load(), 1);

    g_destructor_calls = 0;
    run_in_thread([] {
        ASSERT_EQ(root::root_pthread_key_create(&g_key, resetting_destructor), 0);
        ndk::pthread_t t = 0;
        HeldEnd held;
        ASSERT_EQ(root::root_pthread_thread_create(
                      &t, nullptr,
                      [](void*) -> void* {
                          // The address of g_key serves only as a value that is not null; a null
                          // value would not trigger the destructor.
                          root::root_pthread_setspecific(g_key, &g_key);
                          HeldEnd::hold();
                          return nullptr;
                      },
                      nullptr),
                  0);
        ASSERT_EQ(held.join(t, nullptr), 0);
        // The destructor sets the key anew each time, so only the limit of 4 passes ends the
        // cycle.
        EXPECT_EQ(g_destructor_calls.load(), 4);
        root::root_pthread_key_delete(g_key);
    });
}

TEST_F(ThreadsTest, KeyNumbersAreProcessWide) {
    run_in_thread([] {
        static ndk::pthread_key_t mine;
        ASSERT_EQ(root::root_pthread_key_create(&mine, record_destructor), 0);
        int value;
        ASSERT_EQ(root::root_pthread_setspecific(mine, &value), 0);
        static ndk::pthread_key_t theirs;
        ndk::pthread_t t = 0;
        HeldEnd held;
        ASSERT_EQ(root::root_pthread_thread_create(
                      &t, nullptr,
                      [](void*) -> void* {
                          EXPECT_EQ(root::root_pthread_key_create(&theirs, nullptr), 0);
                          HeldEnd::hold();
                          return nullptr;
                      },
                      nullptr),
                  0);
        ASSERT_EQ(held.join(t, nullptr), 0);
        // Two threads created these keys, yet the numbers differ: they come from one pool for the
        // process, not one per thread.
        EXPECT_NE(theirs, mine);
        // A key created on another thread must not disturb the value this thread stored.
        EXPECT_EQ(root::root_pthread_getspecific(mine), &value);

        // Keys run out after 32 in all; numbers outside 0-31 are refused.
        std::vector<ndk::pthread_key_t> keys;
        ndk::pthread_key_t k;
        while (root::root_pthread_key_create(&k, nullptr) == 0) keys.push_back(k);
        // 32 numbers less mine and theirs leave 30. It also shows that theirs stays claimed
        // although the thread that created it has ended.
        EXPECT_EQ(keys.size(), 30u);
        // Capturing starts after the loop, whose last call failed too, so the message found below
        // belongs to the next call.
        sim::LogCapture log;
        EXPECT_EQ(root::root_pthread_key_create(&k, nullptr), ndk::NDK_ENOMEM);
        EXPECT_TRUE(log.contains("root_pthread_key_create - Failed to create key, No keys left!!"));
        EXPECT_EQ(root::root_pthread_key_create(nullptr, nullptr), ndk::NDK_EINVAL);
        EXPECT_TRUE(log.contains("root_pthread_key_create - Failed to create key, key can not be NULL!!"));
        EXPECT_EQ(root::root_pthread_setspecific(32, &value), ndk::NDK_EINVAL);
        // An out-of-range key gives null, as there is no error code to return.
        EXPECT_EQ(root::root_pthread_getspecific(1000), nullptr);
        EXPECT_EQ(root::root_pthread_key_delete(32), ndk::NDK_EINVAL);

        // A deleted number handed out again starts without a value.
        ASSERT_EQ(root::root_pthread_key_delete(mine), 0);
        ASSERT_EQ(root::root_pthread_key_create(&k, nullptr), 0);
        // All other numbers are taken, so the one just deleted is the only one that can be handed
        // out. This thread had stored &value under it, and that must be gone.
        EXPECT_EQ(k, mine);
        EXPECT_EQ(root::root_pthread_getspecific(k), nullptr);
        // Together with k, which is mine again, and theirs, this gives back all 32 numbers.
        for (auto key : keys) root::root_pthread_key_delete(key);
        root::root_pthread_key_delete(k);
        root::root_pthread_key_delete(theirs);
    });
}

TEST_F(ThreadsTest, SmallServices) {
    EXPECT_EQ(root::getnotifythread(), 1u);
    EXPECT_EQ(root::getpid(), static_cast<int>(root::process_id()));
    EXPECT_EQ(root::pause(), ndk::NDK_ENOTSUP);
    EXPECT_EQ(root::kill(1, 9), ndk::NDK_ENOTSUP);
    // Cleared first, so the code read back below must have been set by sigaction. That call
    // returns -1 and leaves the reason in the last error, while pause and kill return the code
    // itself.
    root::setlasterr(0);
    EXPECT_EQ(root::sigaction(2, nullptr, nullptr), -1);
    EXPECT_EQ(root::getlasterr(), ndk::NDK_ENOTSUP);
    run_in_thread([] {
        EXPECT_EQ(root::sched_yield(), 0);
        EXPECT_EQ(root::thread_suspend(root::root_pthread_self()), 0);
        EXPECT_EQ(root::thread_resume(root::root_pthread_self()), 0);
        // Signal 0 sent to itself returns 0 and the thread goes on to finish normally.
        EXPECT_EQ(root::root_pthread_kill(root::root_pthread_self(), 0), 0);
    });
}

TEST_F(ThreadsTest, ThreadExitOfAWorkerEndsOnlyThatThread) {
    run_in_thread([] {
        ndk::pthread_t t = 0;
        HeldEnd held;
        ASSERT_EQ(root::root_pthread_thread_create(
                      &t, nullptr,
                      [](void*) -> void* {
                          HeldEnd::hold();
                          root::_thread_exit(5);
                      },
                      nullptr),
                  0);
        void* v = nullptr;
        EXPECT_EQ(held.join(t, &v), 0);
        // The integer status reaches the joiner as a pointer-sized value, here 5.
        EXPECT_EQ(v, reinterpret_cast<void*>(5));
    });
    EXPECT_EQ(g_exit_calls.load(), 1);  // only SetUp's main thread
}

TEST_F(ThreadsTest, ExitFromAWorkerEndsTheProcessWithItsStatus) {
    ndk::pthread_t t = 0;
    ASSERT_EQ(root::root_pthread_thread_create(
                  &t, nullptr, [](void*) -> void* { root::_exit(-1); }, nullptr),
              0);
    // SetUp's main thread made the first call to the hook, so this exit is the second. The hook
    // stores the status before it raises the count, so a count of 2 means the status can be read.
    ASSERT_TRUE(eventually([] { return g_exit_calls.load() == 2; }));
    EXPECT_EQ(g_exit_status.load(), -1);
}

using ThreadsDeathTest = ThreadsTest;

// Through the alias the suite has a name ending in DeathTest, which googletest runs before other
// suites, with the same fixture.
TEST_F(ThreadsDeathTest, ProcessEnds) {
    // In this style the child process runs the test program anew and does not go on from a fork of
    // one that already has threads. An exit status keeps only the low 8 bits, so _exit(-1) is seen
    // as 255.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Without the test's exit hook the real process ends.
    EXPECT_EXIT(
        {
            sim::kernel::set_process_exit_hook(nullptr);
            ndk::pthread_t t = 0;
            root::root_pthread_thread_create(&t, nullptr, [](void*) -> void* { root::_exit(-1); }, nullptr);
            std::this_thread::sleep_for(std::chrono::seconds(20));
        },
        ::testing::ExitedWithCode(255), "");
    // SetUp has used up the two start-up places, so the table is initialised again to make the
    // second thread below the main one, whose return ends the process with 0. The long sleep keeps
    // the child alive for that; if it ran out, the statement would finish and the test would fail.
    EXPECT_EXIT(
        {
            sim::kernel::set_process_exit_hook(nullptr);
            root::init_thread_table();
            ndk::pthread_t t = 0;
            root::root_pthread_thread_create(&t, nullptr, return_arg, nullptr);
            root::root_pthread_thread_create(&t, nullptr, return_arg, nullptr);  // the program's main thread
            std::this_thread::sleep_for(std::chrono::seconds(20));
        },
        ::testing::ExitedWithCode(0), "");
}

