// The simulated kernel: queues, events, mutexes, sync objects, heaps, slots
// and the driver registry.
#include <dirent.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <thread>

#include "ndk/errno.h"
#include "ndk/message.h"
#include "sim/kernel.h"

namespace k = sim::kernel;

namespace {

// Exercises the kernel's public calls from one or more threads and checks both results and error
// codes. Cases that need a second thread either join it, which makes its plain variables readable
// afterwards, or wait on a kernel event when the thread is detached. Some calls report errors
// directly as NDK codes, while the driver calls return -1 and leave the code in the calling
// thread's last-error slot. The run folder case starts this program again as a child process,
// because the clean-up it checks happens at process exit.
ndk::message_t msg(uint32_t event) {
  ndk::message_t m{};
  m.Device = 4;
  m.Event = event;
  return m;
}

TEST(KernelQueue, CapacityIsWholeRecordsAndAFullQueueTakesNothing) {
  k::QueueHandle q = 0;
  ASSERT_EQ(k::queue_open(0x1C1, ndk::QUEUE_FLAGS_OWN, 512, &q), 0);
  EXPECT_EQ(k::queue_capacity(q), 18u);  // floor(512 / 28)
  for (uint32_t i = 0; i < 18; ++i) {
    ndk::message_t m = msg(i);
    ASSERT_EQ(k::queue_write(q, &m, 28, false), 28);
  }
  ndk::message_t extra = msg(99);
  // A full queue answers 0 without waiting, which differs from kQueueFailed for a malformed write;
  // the count below shows that the record was not stored.
  EXPECT_EQ(k::queue_write(q, &extra, 28, false), 0);
  EXPECT_EQ(k::queue_count(q), 18u);
  EXPECT_EQ(k::queue_write(q, &extra, 27, false), k::kQueueFailed);  // records are written whole
  for (uint32_t i = 0; i < 18; ++i) {
    ndk::message_t m{};
    ASSERT_EQ(k::queue_read(q, &m, 28, 0), 28);
    EXPECT_EQ(m.Event, i);  // first in, first out
  }
  ndk::message_t none{};
  // An empty queue also gives 0 once the 10 ms are over, so a time-out is not reported as a
  // failure.
  EXPECT_EQ(k::queue_read(q, &none, 28, 10), 0);  // time-out
  k::queue_delete(q);
}

TEST(KernelQueue, PeekDoesNotTakeAndDeletedQueuesSaySo) {
  k::QueueHandle q = 0;
  ASSERT_EQ(k::queue_open(0x1C2, ndk::QUEUE_FLAGS_OWN, 4096, &q), 0);
  EXPECT_EQ(k::queue_peek(q), 0);
  ndk::message_t m = msg(3);
  k::queue_write(q, &m, 28, false);
  EXPECT_EQ(k::queue_peek(q), 1);
  EXPECT_EQ(k::queue_peek(q), 1);
  EXPECT_EQ(k::queue_count(q), 1u);
  EXPECT_EQ(k::queue_find(0x1C2), q);
  // A write-only handle cannot read.
  k::QueueHandle w = 0;
  ASSERT_EQ(k::queue_open(0x1C2, ndk::QUEUE_FLAGS_SYSCTRL, 4096, &w), 0);
  EXPECT_EQ(k::queue_read(w, &m, 28, 0), k::kQueueFailed);
  // A reader blocked without limit wakes when the queue is deleted.
  ndk::message_t got;
  // Takes the one message, which both peeks left in place, so that the reader below finds the
  // queue empty and has to block.
  ASSERT_EQ(k::queue_read(q, &got, 28, 0), 28);
  std::thread reader([&] { EXPECT_EQ(k::queue_read(q, &got, 28, k::kWaitForever), k::kQueueDeleted); });
  // Gives the reader time to get into its blocking read before the queue is deleted.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  k::queue_delete(q);
  reader.join();
  EXPECT_EQ(k::queue_write(q, &m, 28, false), k::kQueueDeleted);
  EXPECT_EQ(k::queue_peek(q), k::kQueueDeleted);
  EXPECT_EQ(k::queue_find(0x1C2), 0u);
  k::QueueHandle missing = 0;
  // With these flags an open finds an existing queue but does not create one.
  EXPECT_EQ(k::queue_open(0x1C3, ndk::QUEUE_FLAGS_SYSCTRL, 4096, &missing), ndk::NDK_ESRCH);
}

TEST(KernelEvent, WaitTimesOutUntilTriggeredAndStaysSetUntilReset) {
  k::EventRecord e;
  ASSERT_EQ(k::event_create(&e, 0xF1), 0);
  EXPECT_EQ(k::event_wait(&e, 10), ndk::NDK_ETIMEDOUT);
  std::thread t([&] { k::event_trigger(&e); });
  // Either order of trigger and wait works: if the trigger comes first, the flag is already set
  // and the wait returns at once.
  EXPECT_EQ(k::event_wait(&e, k::kWaitForever), 0);
  t.join();
  // A zero time-out just polls. It succeeds because the wait before it did not consume the event.
  EXPECT_EQ(k::event_wait(&e, 0), 0);
  k::event_reset(&e);
  EXPECT_EQ(k::event_wait(&e, 0), ndk::NDK_ETIMEDOUT);
  EXPECT_EQ(k::event_destroy(&e), 0);
  EXPECT_EQ(k::event_trigger(&e), ndk::NDK_EINVAL);
}

TEST(KernelMutex, RecursiveOwnedAndExclusive) {
  k::MutexHandle m = 0;
  ASSERT_EQ(k::mutex_create(&m), 0);
  // The handle is the address of the mutex object, so it has that object's alignment.
  EXPECT_EQ(m % 4, 0u);
  EXPECT_NE(m, 0x5854554Du);
  EXPECT_EQ(k::mutex_lock(m), 0);
  // The owner may lock again; count is now 2, which is why two unlocks are needed below.
  EXPECT_EQ(k::mutex_lock(m), 0);
  int other_unlock = -1, other_try = -1;
  // Runs while this thread owns the mutex, so the unlock is refused and the trylock returns
  // instead of blocking. The -1 start values differ from the expected codes and show that both
  // calls ran.
  std::thread([&] {
    other_unlock = k::mutex_unlock(m);
    other_try = k::mutex_trylock(m);
  }).join();
  EXPECT_EQ(other_unlock, ndk::NDK_EPERM);
  EXPECT_EQ(other_try, ndk::NDK_EBUSY);
  EXPECT_EQ(k::mutex_unlock(m), 0);
  // The first unlock lowered count from 2 to 1, so the owner is unchanged; the second brings it to
  // 0 and clears the owner.
  EXPECT_EQ(k::mutex_owner(m), k::thread_self());
  EXPECT_EQ(k::mutex_unlock(m), 0);
  EXPECT_EQ(k::mutex_owner(m), 0u);
  // Two threads counting under the lock lose nothing.
  int counter = 0;
  // The increment is not atomic, so 2 x 20000 adds up to 40000 only if the mutex keeps the two
  // threads apart.
  auto work = [&] {
    for (int i = 0; i < 20000; ++i) {
      k::mutex_lock(m);
      ++counter;
      k::mutex_unlock(m);
    }
  };
  std::thread a(work), b(work);
  a.join();
  b.join();
  EXPECT_EQ(counter, 40000);
  EXPECT_EQ(k::mutex_destroy(m), 0);
}

TEST(KernelSync, OneIdentifierOneObject) {
  k::MutexHandle a = 0, b = 0, c = 0;
  ASSERT_EQ(k::sync_open(0xF0667, k::kSyncGlobal, &a), 0);
  // The map of identifiers is shared by the whole process, so a second thread gets the handle the
  // first one created.
  std::thread([&] { k::sync_open(0xF0667, k::kSyncGlobal, &b); }).join();
  k::sync_open(0xF0668, k::kSyncGlobal, &c);
  EXPECT_EQ(a, b);
  EXPECT_NE(a, c);
}

TEST(KernelSlots, PerThreadAndCreatedOnFirstUse) {
  k::tls_set(21, 34);
  // Starts at 99 so that the 0 found later must have come from the other thread's untouched slot.
  uint32_t seen = 99;
  std::thread([&] {
    seen = k::tls_get(21);
    k::set_last_error(15);
    // The last error lives in slot 21 itself. That is also why last_error() below returns the 34
    // stored through tls_set, and not the other thread's 15.
    EXPECT_EQ(*k::tls_addr(21), 15u);
  }).join();
  EXPECT_EQ(seen, 0u);
  EXPECT_EQ(k::last_error(), 34);
  EXPECT_EQ(k::tls_set(k::kTlsSlotCount, 1), ndk::NDK_EINVAL);
  EXPECT_EQ(k::tls_addr(k::kTlsSlotCount), nullptr);
  // The libspace of another thread is another block.
  void* mine = k::tls_libspace();
  void* theirs = nullptr;
  std::thread([&] { theirs = k::tls_libspace(); }).join();
  EXPECT_NE(mine, theirs);
}

// Filled in by the started thread and read by the test after done is triggered. The start values
// of l4 and word0 differ, so their comparison cannot succeed on untouched fields.
struct ThreadSeen {
  std::atomic<uint32_t> identity{0}, l4{0}, word0{1};
  k::EventRecord done;
};

TEST(KernelThreads, ControlBlockAndIdentity) {
  ThreadSeen seen;
  k::event_create(&seen.done, 1);
  k::ThreadAttr attr;
  k::thread_attr_init(&attr);
  k::thread_attr_set_identity(&attr, 0xC5);
  k::thread_attr_set_stack_size(&attr, 4096);  // rounded up to a usable stack
  k::ThreadHandle h = 0;
  // The entry is a plain function pointer, so the lambda captures nothing and gets its data
  // through the argument.
  ASSERT_EQ(k::thread_create(&h, &attr,
                             [](void* p) {
                               auto* s = static_cast<ThreadSeen*>(p);
                               s->identity = k::thread_identity();
                               s->l4 = k::thread_l4_id();
                               s->word0 = k::thread_control_block()[0];
                               k::event_trigger(&s->done);
                             },
                             &seen),
            0);
  // The attributes can go at once, since thread_create has already copied the identity and used
  // the stack size.
  k::thread_attr_release(&attr);
  // Kernel threads are detached and cannot be joined; the event stands in for the join, with a
  // limit of 5 seconds.
  ASSERT_EQ(k::event_wait(&seen.done, 5000), 0);
  EXPECT_NE(h, 0u);
  EXPECT_EQ(seen.identity.load(), 0xC5u);
  EXPECT_EQ(seen.word0.load(), seen.l4.load());
  EXPECT_NE(seen.l4.load(), k::thread_l4_id());
  EXPECT_EQ(k::thread_control_block()[0], k::thread_l4_id());
  EXPECT_EQ(k::thread_create(&h, nullptr, nullptr, nullptr), ndk::NDK_EINVAL);
  k::event_destroy(&seen.done);
}

// Waits (bounded) until the kernel no longer knows the thread.
bool ends(k::ThreadHandle h) {
  // Up to 5000 tries with 1 ms of sleep give a thread at least 5 seconds. Suspending serves as the
  // probe because it merely sets a flag on a registered thread and returns NDK_ESRCH once the
  // thread has left the registry.
  for (int i = 0; i < 5000; ++i) {
    if (k::thread_suspend(h) == ndk::NDK_ESRCH) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return false;
}

TEST(KernelThreads, EndedThreadsLeaveTheRegistryAndTheTickRefresh) {
  // A thread the kernel did not start, once it has ended.
  k::ThreadHandle foreign = 0;
  // Asking for its own handle registers the thread. Its thread-local guard removes it again before
  // join returns, so the check below needs no polling.
  std::thread([&] { foreign = k::thread_self(); }).join();
  ASSERT_NE(foreign, 0u);
  EXPECT_EQ(k::thread_suspend(foreign), ndk::NDK_ESRCH);
  // Kernel threads, ending by returning and through thread_exit.
  k::ThreadHandle returned = 0, exited = 0;
  ASSERT_EQ(k::thread_create(&returned, nullptr, [](void*) {}, nullptr), 0);
  ASSERT_EQ(k::thread_create(&exited, nullptr, [](void*) { k::thread_exit(3); }, nullptr), 0);
  EXPECT_TRUE(ends(returned));
  EXPECT_TRUE(ends(exited));
  // None of them is asked for its CPU time any more; the caller still is.
  k::refresh_control_block_ticks();
  EXPECT_EQ(k::thread_suspend(k::thread_self()), 0);
  EXPECT_EQ(k::thread_resume(k::thread_self()), 0);
}

TEST(KernelThreads, RecordsOfEndedThreadsAreReused) {
  // Threads started and ended one after another do not each keep a record:
  // their control blocks come back for the next ones.
  uint32_t* own = k::thread_control_block();
  std::set<uint32_t*> blocks;
  // Each join returns after the thread's guard has put its block among the spares, where the next
  // round takes the most recent one. The same block comes back unless another ended thread adds
  // its own in between, which the limit of 3 allows for.
  for (int i = 0; i < 50; ++i) {
    uint32_t* block = nullptr;
    uint32_t l4 = 0, word0 = 0;
    std::thread([&] {
      block = k::thread_control_block();
      l4 = k::thread_l4_id();
      word0 = block[0];
    }).join();
    // A reused block is zeroed and gets the new thread's id in word 0, so no id of an earlier
    // thread remains.
    EXPECT_EQ(word0, l4);
    blocks.insert(block);
  }
  EXPECT_LE(blocks.size(), 3u);
  EXPECT_EQ(blocks.count(own), 0u);  // a live thread's block is never handed out
}

TEST(KernelHeap, BlocksComeFromTheRangeWithinTheLimit) {
  k::HeapHandle h = 0;
  ASSERT_EQ(k::heap_create(64 * 1024, 256 * 1024, &h), 0);
  uint32_t base = k::heap_base(h);
  void* a = k::heap_alloc(h, 100);
  void* b = k::heap_alloc(h, 200 * 1024);  // beyond the first commit: pages are committed as needed
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  // Writes the whole block, which would crash if any of its pages were not committed.
  std::memset(b, 0x5A, 200 * 1024);
  EXPECT_GE(reinterpret_cast<uintptr_t>(a), base);
  EXPECT_LT(reinterpret_cast<uintptr_t>(b) + 200 * 1024, base + 256 * 1024 + 1);
  EXPECT_EQ(k::heap_block_size(h, a), 100u);
  // 200 KiB are in use, so another 100 KiB would need 300 of the 256 KiB. Once b is freed, the
  // same request fits.
  EXPECT_EQ(k::heap_alloc(h, 100 * 1024), nullptr);  // over the limit
  k::heap_free(h, b);
  EXPECT_NE(k::heap_alloc(h, 100 * 1024), nullptr);  // freed space is reused
  // An address that is not on a page boundary is refused; the page-aligned base is accepted.
  EXPECT_EQ(k::vm_ctrl(base + 1, 4096, k::kVmCommitReadWrite), ndk::NDK_EINVAL);
  EXPECT_EQ(k::vm_ctrl(base, 4096, k::kVmCommitReadOnly), 0);
  EXPECT_EQ(k::heap_destroy(h), 0);
}

// A driver whose behaviour depends on the operation number: 9 adds two input words, 10 fills the
// buffer and reports its length, 11 fails with an error code. Other numbers simply succeed.
class RecordingDriver : public k::Driver {
 public:
  int call(void*, uint32_t op, k::CallArgs& args) override {
    last_op = op;
    if (op == 9 && args.out[0]) *args.out[0] = args.in[0] + args.in[1];
    if (op == 10 && args.buf[0].data) {
      std::memset(args.buf[0].data, 'x', args.buf[0].length);
      if (args.buf[0].filled) *args.buf[0].filled = args.buf[0].length;
    }
    if (op == 11) {
      // The code travels through the thread's last-error slot, and the -1 merely tells the caller
      // to look there.
      k::set_last_error(ndk::NDK_EEXIST);
      return -1;
    }
    return 0;
  }
  uint32_t last_op = 0;
};

TEST(KernelDrivers, OpenCallAndClose) {
  auto driver = std::make_shared<RecordingDriver>();
  k::register_driver("/dev/test-recording", driver);
  EXPECT_EQ(k::driver_open("/dev/nothing-here", 0, 0), -1);
  EXPECT_EQ(k::last_error(), ndk::NDK_ENOENT);
  int h = k::driver_open("/dev/test-recording", 3, 0644);
  ASSERT_GT(h, 0);
  uint32_t sum = 0;
  EXPECT_EQ(k::driver_call_words(h, 9, 2, 3, 0, &sum), 0);
  EXPECT_EQ(sum, 5u);
  char buf[8];
  uint32_t filled = 0;
  EXPECT_EQ(k::driver_call_buffer(h, 10, 0, buf, sizeof buf, &filled), 0);
  EXPECT_EQ(filled, 8u);
  // The last of the 8 bytes is checked to show that the full length reached the driver.
  EXPECT_EQ(buf[7], 'x');
  EXPECT_EQ(k::driver_call_words(h, 11), -1);
  EXPECT_EQ(k::last_error(), ndk::NDK_EEXIST);
  EXPECT_EQ(k::driver_close(h), 0);
  // The handle is dead after closing even though the driver is still registered: operation 9 now
  // fails with NDK_EBADF.
  EXPECT_EQ(k::driver_call_words(h, 9), -1);
  EXPECT_EQ(k::last_error(), ndk::NDK_EBADF);
  k::unregister_driver("/dev/test-recording");
}

// The process that made a fresh run folder removes it, with its contents, at
// its exit; a forked child's exit leaves it alone.
[[noreturn]] void use_a_fresh_run_folder_and_exit(bool through_the_kernel) {
  const std::string folder = k::run_folder();
  // _Exit skips the exit handlers, and the codes 2 and 3 tell a failed set-up from a folder that
  // vanished too early.
  if (mkdir((folder + "/sub").c_str(), 0755) != 0) std::_Exit(2);
  if (std::FILE* f = std::fopen((folder + "/sub/file").c_str(), "w")) std::fclose(f);
  pid_t child = fork();
  // The forked child inherits the exit handlers and runs them here, so they must notice that it
  // did not make the folder.
  if (child == 0) std::exit(0);
  int status = 0;
  waitpid(child, &status, 0);
  struct stat st;
  if (stat((folder + "/sub/file").c_str(), &st) != 0) std::_Exit(3);
  if (through_the_kernel) {
    // With a hook installed, process_exit would call it and end just the thread. Without one it
    // cleans up itself and leaves through _exit, which runs no exit handlers.
    k::set_process_exit_hook(nullptr);
    k::process_exit(0);
  }
  std::exit(0);
}

TEST(KernelRunFolder, AFreshFolderGoesWithTheProcessThatMadeIt) {
  if (const char* root = std::getenv("NDK_SIM_ROOT"); root && *root) GTEST_SKIP() << "run folder given";
  // The child is a fresh run of this program (it makes its own folder) that
  // runs this test up to the exit: it takes the temporary directory the
  // parent chose from the environment.
  char parent_templ[] = "/tmp/ndk-run-folder-test-XXXXXX";
  // The re-run child comes through here too and takes the parent's directory; with one of its own,
  // the parent would be counting entries in the wrong place.
  if (const char* chosen = std::getenv("NDK_KERNEL_TEST_TMPDIR"))
    std::snprintf(parent_templ, sizeof parent_templ, "%s", chosen);
  else
    ASSERT_NE(mkdtemp(parent_templ), nullptr);
  const char* old = std::getenv("TMPDIR");
  // Copied because the setenv calls below may invalidate the pointer that getenv returned.
  const std::string saved = old ? old : "";
  setenv("NDK_KERNEL_TEST_TMPDIR", parent_templ, 1);
  setenv("TMPDIR", parent_templ, 1);
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // Nothing is left in the temporary directory the child used.
  auto left = [&] {
    int n = 0;
    if (DIR* d = opendir(parent_templ)) {
      while (dirent* e = readdir(d))
        if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) ++n;
      closedir(d);
    }
    return n;
  };
  EXPECT_EXIT(use_a_fresh_run_folder_and_exit(false), ::testing::ExitedWithCode(0), "");
  EXPECT_EQ(left(), 0) << "after exit()";
  EXPECT_EXIT(use_a_fresh_run_folder_and_exit(true), ::testing::ExitedWithCode(0), "");
  EXPECT_EQ(left(), 0) << "after process_exit()";
  unsetenv("NDK_KERNEL_TEST_TMPDIR");
  if (old)
    setenv("TMPDIR", saved.c_str(), 1);
  else
    unsetenv("TMPDIR");
  std::string cleanup = std::string("rm -rf ") + parent_templ;
  EXPECT_EQ(std::system(cleanup.c_str()), 0);
}

}  // namespace
