// Semaphores and shared memory over the simulated "/dev/Semaphore" and
// "/dev/shmem", including a second process that opens them by name.
#include <fcntl.h>
#include <signal.h>
#include <semaphore.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "ndk/errno.h"
#include "ndk/vfs.h"
#include "root/log.h"
#include "root/sem.h"
#include "root/shm.h"
#include "root/time.h"
#include "sim/drivers.h"
#include "sim/log_capture.h"
#include "sim/semaphore_driver.h"
#include "sim/shmem_driver.h"
#include "sim/timer.h"

namespace {

// The host headers define O_CREAT and O_EXCL as macros, hence the trailing underscores. Calls to
// root:: take these values, while calls to the host's own functions take the host macros.
constexpr int O_CREAT_ = ndk::NDK_O_CREAT, O_EXCL_ = ndk::NDK_O_EXCL;

// The process id keeps names of concurrent runs apart and the counter keeps repeated bases apart.
// In process 1234 the first call with "a" gives "/sys/sem/a.1234.0".
std::string unique(const char* base) {
  static std::atomic<int> n{0};
  return std::string("/sys/sem/") + base + "." + std::to_string(getpid()) + "." + std::to_string(n++);
}

// The child's exit status; a child still running after 20 s is killed (-1).
int wait_child(pid_t pid) {
  int status = 0;
  // 2000 polls of 10 ms make up the 20 seconds. WNOHANG returns 0 while the child still runs, so a
  // stuck child cannot hang the test.
  for (int i = 0; i < 2000; ++i) {
    pid_t r = waitpid(pid, &status, WNOHANG);
    if (r == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    if (r < 0) return -1;
    usleep(10000);
  }
  // The second waitpid blocks, which is fine after SIGKILL, and it reaps the child so that no
  // zombie remains.
  kill(pid, SIGKILL);
  waitpid(pid, &status, 0);
  return -1;
}

// Each test starts with the drivers registered, the real clock in use and the semaphore table set
// up. The drivers come first because semaphores work over the simulated device.
class Semaphores : public ::testing::Test {
 protected:
  void SetUp() override {
    sim::drivers::register_all();
    sim::drivers::timer::use_real_clock();
    ASSERT_EQ(root::init_semaphores(), 1);
  }
  // The timed wait test ends with the manual clock still on, so the real one is restored here for
  // whatever runs next.
  void TearDown() override { sim::drivers::timer::use_real_clock(); }
};

TEST(Ftok, KeyFromTheTextAlone) {
  // The hash starts at 0, goes through the bytes as h x 12 + b, and adds proj at the end. "ab"
  // gives 97 x 12 + 98 = 1262, and "a" with 3 gives 100. The byte 0xff counts as 255 and not -1,
  // so bytes are taken as unsigned. An empty path leaves proj alone.
  struct Case { const char* path; int proj; int32_t key; } cases[] = {
      {"", 7, 7}, {"ab", 0, 97 * 12 + 98}, {"\xff", 0, 255}, {"a", 3, 97 + 3},
      // h x 12 + b wraps in 32 bits
      {"zzzzzzzzzzzz", 0, int32_t(332493906)}};
  for (auto c : cases) EXPECT_EQ(root::ftok(c.path, c.proj), c.key) << c.path;
}

// The count goes 1, 0, then a refused trywait, then two posts bring it to 2, so both waits return
// without blocking.
TEST_F(Semaphores, UnnamedCountsAndTrywaitReportsBusy) {
  // The handle starts at 0, so a non-zero value afterwards shows that sem_init stored one.
  ndk::sem_t s{0};
  ASSERT_EQ(root::sem_init(&s, 0, 1), 0);
  EXPECT_NE(s.handle, 0u);
  EXPECT_EQ(root::sem_trywait(&s), 0);
  EXPECT_EQ(root::sem_trywait(&s), -1);
  EXPECT_EQ(root::getlasterr(), ndk::NDK_EAGAIN);
  EXPECT_EQ(root::sem_post(&s), 0);
  EXPECT_EQ(root::sem_post(&s), 0);
  EXPECT_EQ(root::sem_wait(&s), 0);
  EXPECT_EQ(root::sem_wait(&s), 0);
  EXPECT_EQ(root::sem_destroy(&s), 0);
  EXPECT_EQ(root::sem_post(&s), -1);  // gone
  EXPECT_EQ(root::sem_wait(nullptr), -1);
}

TEST_F(Semaphores, TimedWaitReadsAnAbsoluteUtcDeadlineIn64Bits) {
  ndk::sem_t s{0};
  ASSERT_EQ(root::sem_init(&s, 0, 0), 0);
  // {1, 500000000} is 1500 ms after the epoch: long past, so it times out at once.
  ndk::timespec past{1, 500000000};
  EXPECT_EQ(root::sem_timedwait(&s, &past), -1);
  EXPECT_EQ(root::getlasterr(), ndk::NDK_ETIMEDOUT);
  // Nanoseconds must stay below one full second, and 1000000000 is the first value outside the
  // range. It is reported as NDK_EINVAL, not as a timeout, although the time is also long past.
  ndk::timespec bad{1, 1000000000};
  EXPECT_EQ(root::sem_timedwait(&s, &bad), -1);
  EXPECT_EQ(root::getlasterr(), ndk::NDK_EINVAL);

  // The out-of-memory report's pattern: now in whole seconds plus 15 s,
  // which needs more than 32 bits of milliseconds; a post ends the wait.
  ndk::Time_t now = 0;
  ASSERT_EQ(root::getutctime(&now), 0);
  // The clock gives milliseconds, while the deadline takes whole seconds. The division drops up to
  // 999 ms, so the deadline is between 14 and 15 seconds away, far beyond the 20 ms after which
  // the post comes.
  ndk::timespec deadline{uint32_t(now / 1000 + 15), 0};
  std::thread poster([&] {
    usleep(20000);
    root::sem_post(&s);
  });
  EXPECT_EQ(root::sem_timedwait(&s, &deadline), 0);
  poster.join();

  // On the manual test clock the deadline passes when the clock is moved.
  sim::drivers::timer::use_manual_clock(2000000000000ull);
  // The manual clock stands at 2000000000 s and the deadline is 2 s later. Advancing by 2000 ms
  // lands exactly on it, so reaching the deadline already counts as timed out.
  ndk::timespec soon{2000000000u + 2, 0};
  // The delay lets the wait begin before the clock moves, so the waiter has to notice the change
  // while it is blocked.
  std::thread mover([] {
    usleep(20000);
    sim::drivers::timer::advance(2000);
  });
  EXPECT_EQ(root::sem_timedwait(&s, &soon), -1);
  EXPECT_EQ(root::getlasterr(), ndk::NDK_ETIMEDOUT);
  mover.join();
  root::sem_destroy(&s);
}

// Covers the table of named semaphores: opens of one name share an entry and are counted, and a
// full table refuses new entries without leaving anything behind.
TEST_F(Semaphores, NamedTableSharesEntriesAndRunsOut) {
  const std::string a = unique("a");
  ndk::sem_t* s1 = root::sem_open(a.c_str(), O_CREAT_, 0, 1);
  ASSERT_NE(s1, nullptr);
  ndk::sem_t* s2 = root::sem_open(a.c_str(), 0);
  EXPECT_EQ(s1, s2);  // the same entry
  // Exclusive creation fails even though this process already holds the name and could share the
  // entry.
  EXPECT_EQ(root::sem_open(a.c_str(), O_CREAT_ | O_EXCL_, 0, 1), nullptr);
  EXPECT_EQ(root::getlasterr(), ndk::NDK_EEXIST);
  EXPECT_EQ(root::sem_open(unique("missing").c_str(), 0), nullptr);
  EXPECT_EQ(root::getlasterr(), ndk::NDK_ENOENT);

  // One close of a twice-opened semaphore leaves it usable for the other holder.
  EXPECT_EQ(root::sem_close(s1), 0);
  // The semaphore was created with a count of 1, so the trywait succeeds and the post puts the
  // count back.
  EXPECT_EQ(root::sem_trywait(s2), 0);
  EXPECT_EQ(root::sem_post(s2), 0);
  EXPECT_EQ(root::sem_close(s2), 0);
  EXPECT_EQ(root::sem_unlink(a.c_str()), 0);

  std::vector<std::string> names;
  std::vector<ndk::sem_t*> open;
  // The table holds 32 entries. All of them are free here because both opens of the first
  // semaphore were closed above, and one entry still in use would make the last open fail.
  for (int i = 0; i < 32; ++i) {
    names.push_back(unique("many"));
    ndk::sem_t* s = root::sem_open(names.back().c_str(), O_CREAT_, 0, 0);
    ASSERT_NE(s, nullptr) << i;
    open.push_back(s);
  }
  sim::LogCapture log;
  log.quiet();
  root::set_logging_level(1);
  // The 33rd open fails, and creates nothing that outlives it: neither a
  // new name nor (exclusively) one that would need an entry. A name that
  // another process made stays; one open here already shares its entry.
  const std::string extra = unique("extra"), theirs = unique("theirs");
  const std::string theirsHost = sim::drivers::semaphore_host_name(theirs.c_str());
  // Made directly through the host, as another process would do it, so the name exists but takes
  // no entry in the table.
  sem_t* other = ::sem_open(theirsHost.c_str(), O_CREAT, 0600, 0);
  ASSERT_NE(other, SEM_FAILED);
  struct {
    const std::string& name;
    int flags;
  } refused[] = {{extra, O_CREAT_}, {extra, O_CREAT_ | O_EXCL_}, {theirs, 0}, {theirs, O_CREAT_}};
  // The four cases are a new name, a new name made exclusively, and an existing foreign name
  // opened without and with the create flag. Each needs an entry of its own, so each must give
  // NDK_EMFILE.
  for (const auto& r : refused) {
    EXPECT_EQ(root::sem_open(r.name.c_str(), r.flags, 0, 0), nullptr) << r.name << " " << r.flags;
    EXPECT_EQ(root::getlasterr(), ndk::NDK_EMFILE) << r.name << " " << r.flags;
  }
  EXPECT_TRUE(log.contains("sem_open - Run out of handle entries"));
  // On Linux a named semaphore appears as a file under /dev/shm with the prefix "sem.", and
  // substr(1) drops the leading slash of the name. Looking for the file shows whether the refused
  // opens left a semaphore behind.
  const std::string extraFile = "/dev/shm/sem." + sim::drivers::semaphore_host_name(extra.c_str()).substr(1);
  EXPECT_NE(::access(extraFile.c_str(), F_OK), 0) << extraFile;
  EXPECT_EQ(::access(("/dev/shm/sem." + theirsHost.substr(1)).c_str(), F_OK), 0);
  // This name already has an entry, so opening it works with a full table. It adds one more open,
  // which the next close takes back before the loop below closes each entry once.
  EXPECT_EQ(root::sem_open(names[5].c_str(), O_CREAT_, 0, 0), open[5]);
  EXPECT_EQ(root::sem_close(open[5]), 0);
  root::set_logging_level(0);
  for (auto* s : open) EXPECT_EQ(root::sem_close(s), 0);
  for (auto& n : names) EXPECT_EQ(root::sem_unlink(n.c_str()), 0);
  // The unlink fails with NDK_ENOENT, a second proof that the refused opens created nothing.
  EXPECT_EQ(root::sem_unlink(extra.c_str()), -1);
  EXPECT_EQ(root::getlasterr(), ndk::NDK_ENOENT);
  ::sem_close(other);
  ::sem_unlink(theirsHost.c_str());
  // A null pointer matches no entry, and close reports that as NDK_ENOSPC, not as NDK_EINVAL.
  EXPECT_EQ(root::sem_close(nullptr), -1);
  EXPECT_EQ(root::getlasterr(), ndk::NDK_ENOSPC);
}

// Eight threads open three names each at the same moment. The 24 entries fit in the table of 32,
// so a failed open or a shared entry can only come from the race.
TEST_F(Semaphores, ThreadsOpeningTogetherGetEntriesOfTheirOwn) {
  constexpr int kThreads = 8, kEach = 3;
  std::vector<std::string> names;
  for (int i = 0; i < kThreads * kEach; ++i) names.push_back(unique("race"));
  std::vector<ndk::sem_t*> got(names.size(), nullptr);
  std::atomic<int> ready{0};
  std::vector<std::thread> ts;
  for (int t = 0; t < kThreads; ++t)
    ts.emplace_back([&, t] {
      // Each thread announces itself and then spins until all have started, so the opens overlap
      // as much as possible.
      ready++;
      while (ready < kThreads) {
      }
      // Each thread writes to its own slots, for example 6 to 8 for thread 2, so the vector needs
      // no lock.
      for (int i = 0; i < kEach; ++i) got[t * kEach + i] = root::sem_open(names[t * kEach + i].c_str(), O_CREAT_, 0, 0);
    });
  for (auto& t : ts) t.join();
  for (size_t i = 0; i < got.size(); ++i) {
    ASSERT_NE(got[i], nullptr) << i;
    for (size_t j = 0; j < i; ++j) ASSERT_NE(got[i], got[j]) << i << " " << j;
  }
  // Each entry holds its own semaphore.
  EXPECT_EQ(root::sem_post(got[5]), 0);
  // Only entry 5 was posted. If another entry held the same semaphore, either that one would
  // succeed or it would have taken the count before entry 5.
  for (size_t i = 0; i < got.size(); ++i) EXPECT_EQ(root::sem_trywait(got[i]), i == 5 ? 0 : -1) << i;
  for (size_t i = 0; i < got.size(); ++i) {
    EXPECT_EQ(root::sem_close(got[i]), 0);
    EXPECT_EQ(root::sem_unlink(names[i].c_str()), 0);
  }
}

// Unlinking removes the name but not the semaphore behind it. The counts 0 and 1 tell the old and
// the new one apart: trywait fails on the held one and succeeds on the fresh one.
TEST_F(Semaphores, UnlinkKeepsTheHoldersSemaphore) {
  const std::string name = unique("unlinked");
  ndk::sem_t* held = root::sem_open(name.c_str(), O_CREAT_, 0, 0);
  ASSERT_NE(held, nullptr);
  // Copied before the unlink, since the entry itself is what might be changed by the second open.
  const uint32_t handle = held->handle;
  EXPECT_EQ(root::sem_unlink(name.c_str()), 0);
  // A new semaphore of the same name takes another entry; the holder's
  // entry and handle stay as they were.
  ndk::sem_t* fresh = root::sem_open(name.c_str(), O_CREAT_, 0, 1);
  ASSERT_NE(fresh, nullptr);
  EXPECT_NE(fresh, held);
  EXPECT_EQ(held->handle, handle);
  EXPECT_EQ(root::sem_trywait(held), -1);
  EXPECT_EQ(root::sem_trywait(fresh), 0);
  EXPECT_EQ(root::sem_close(held), 0);
  EXPECT_EQ(root::sem_close(fresh), 0);
  // The first unlink removes the name of the new semaphore, and a second one finds nothing left.
  EXPECT_EQ(root::sem_unlink(name.c_str()), 0);
  EXPECT_EQ(root::sem_unlink(name.c_str()), -1);
  EXPECT_EQ(root::getlasterr(), ndk::NDK_ENOENT);
}

// Exchanges one post in each direction with a child process. The child posts the first semaphore
// and waits on the second, while the parent does the opposite.
TEST_F(Semaphores, AnotherProcessOpensTheSemaphoreByName) {
  const std::string to_host = unique("o2i"), to_peer = unique("i2o");
  ndk::sem_t* in = root::sem_open(to_host.c_str(), O_CREAT_, 0, 0);
  ndk::sem_t* out = root::sem_open(to_peer.c_str(), O_CREAT_, 0, 0);
  ASSERT_NE(in, nullptr);
  ASSERT_NE(out, nullptr);
  // The host names are worked out before the fork, so the child inherits the strings and can use
  // plain POSIX calls.
  const std::string host_in = sim::drivers::semaphore_host_name(to_host.c_str());
  const std::string host_out = sim::drivers::semaphore_host_name(to_peer.c_str());
  pid_t child = fork();
  if (child == 0) {
    // The peer knows only the POSIX names.
    ::sem_t* a = ::sem_open(host_in.c_str(), 0);
    ::sem_t* b = ::sem_open(host_out.c_str(), 0);
    // Exit code 2 means an open failed and 3 that the parent's post did not arrive in time. _exit
    // ends the child at once, without running the test framework or the exit handlers it
    // inherited.
    if (a == SEM_FAILED || b == SEM_FAILED) _exit(2);
    ::sem_post(a);
    // The host's sem_timedwait takes an absolute CLOCK_REALTIME time, so 10 seconds are added to
    // the current time.
    struct timespec ts;
    clock_gettime(CLOCK_REALTIME, &ts);
    ts.tv_sec += 10;
    _exit(::sem_timedwait(b, &ts) == 0 ? 0 : 3);  // the host's answer
  }
  ndk::Time_t now = 0;
  ASSERT_EQ(root::getutctime(&now), 0);
  ndk::timespec deadline{uint32_t(now / 1000 + 10), 0};
  EXPECT_EQ(root::sem_timedwait(in, &deadline), 0);
  EXPECT_EQ(root::sem_post(out), 0);
  EXPECT_EQ(wait_child(child), 0);
  EXPECT_EQ(root::sem_close(in), 0);
  EXPECT_EQ(root::sem_close(out), 0);
  // The run removes its names.
  sim::drivers::remove_ipc_names();
  // Neither name was unlinked by the test, so a failing open shows that remove_ipc_names did it.
  EXPECT_EQ(::sem_open(host_in.c_str(), 0), SEM_FAILED);
}

// Names carry the id of the process that made them, which is how the clean-up tells a finished run
// from a live one.
TEST(IpcNames, NamesOfAGoneRunAreRemoved) {
  pid_t gone = fork();
  if (gone == 0) _exit(0);
  // Waiting also reaps the child. Until then its id would still belong to a zombie process and
  // would not look gone.
  ASSERT_EQ(wait_child(gone), 0);
  const std::string stale = "/ndk" + std::to_string(gone) + ".shm.0000002a";
  const std::string mine = "/" + sim::drivers::ipc_prefix() + "shm.keep";
  for (const std::string* n : {&stale, &mine}) {
    int fd = ::shm_open(n->c_str(), O_CREAT | O_RDWR, 0600);
    ASSERT_GE(fd, 0);
    ::close(fd);
  }
  sim::drivers::remove_stale_ipc_names();
  EXPECT_LT(::shm_open(stale.c_str(), O_RDONLY, 0), 0);
  int fd = ::shm_open(mine.c_str(), O_RDONLY, 0);
  EXPECT_GE(fd, 0);  // a live run's names stay
  ::close(fd);
  ::shm_unlink(mine.c_str());
}

class SharedMemory : public ::testing::Test {
 protected:
  void SetUp() override { sim::drivers::register_all(); }
  // The process id goes in as proj, so the same name gives different keys in runs that overlap.
  static ndk::key_t key(const char* name) { return root::ftok(name, getpid()); }
};

// Checks that both mappings show the same memory and that a removed segment lasts until its last
// detach.
TEST_F(SharedMemory, AttachTwiceStatAndRemove) {
  const ndk::key_t k = key("AttachTwice");
  int id = root::shmget(k, 8192, ndk::NDK_IPC_CREAT);
  ASSERT_GE(id, 0);
  EXPECT_EQ(root::shmget(k, 8192, 0), id);
  // The exclusive flag is refused because the key exists, although the requested size would fit in
  // the segment.
  EXPECT_EQ(root::shmget(k, 4096, ndk::NDK_IPC_CREAT | ndk::NDK_IPC_EXCL), -1);
  EXPECT_EQ(root::getlasterr(), ndk::NDK_EEXIST);
  EXPECT_EQ(root::shmget(k, 1 << 20, 0), -1);  // larger than the segment
  auto* p = static_cast<char*>(root::shmat(id, nullptr, 0));
  auto* q = static_cast<char*>(root::shmat(id, nullptr, ndk::NDK_SHM_DMA));
  ASSERT_NE(p, reinterpret_cast<char*>(-1));
  ASSERT_NE(q, reinterpret_cast<char*>(-1));
  // Written through one mapping and read through the other, so the two addresses must lead to the
  // same memory.
  strcpy(p + 4000, "shared");
  EXPECT_STREQ(q + 4000, "shared");
  ndk::shmid_ds ds;
  // The 0xEE fill ensures that the size, attach count and creator checked below were really stored
  // by the stat call.
  memset(&ds, 0xEE, sizeof ds);
  ASSERT_EQ(root::shmctl(id, ndk::NDK_IPC_STAT, &ds), 0);
  EXPECT_EQ(ds.shm_segsz, 8192u);
  EXPECT_EQ(ds.shm_nattch, 2);
  EXPECT_EQ(ds.shm_cpid, uint32_t(getpid()));
  EXPECT_EQ(root::shmdt(p), 0);
  // The address was given up by the first detach, so it no longer belongs to an attached segment.
  EXPECT_EQ(root::shmdt(p), -1);
  // Removal comes while q is still attached. The contents stay readable until q is detached, and
  // after that the key is unknown.
  EXPECT_EQ(root::shmctl(id, ndk::NDK_IPC_RMID, nullptr), 0);
  EXPECT_STREQ(q + 4000, "shared");  // still attached
  EXPECT_EQ(root::shmdt(q), 0);
  EXPECT_EQ(root::shmget(k, 8192, 0), -1);
  EXPECT_EQ(root::getlasterr(), ndk::NDK_ENOENT);
}

// Error values differ by call: shmat returns the pointer value -1 and not null, while the others
// return the integer -1.
TEST_F(SharedMemory, FailuresAreReported) {
  EXPECT_EQ(root::shmat(12345, nullptr, 0), reinterpret_cast<void*>(-1));
  EXPECT_EQ(root::getlasterr(), ndk::NDK_EINVAL);
  EXPECT_EQ(root::shmctl(12345, ndk::NDK_IPC_STAT, nullptr), -1);
  EXPECT_EQ(root::shmdt(reinterpret_cast<void*>(0x1000)), -1);
  EXPECT_EQ(root::shmget(key("Unknown"), 4096, 0), -1);
  EXPECT_EQ(root::getlasterr(), ndk::NDK_ENOENT);
  EXPECT_EQ(root::shmget(key("ZeroSize"), 0, ndk::NDK_IPC_CREAT), -1);
}

TEST_F(SharedMemory, PrivateSegmentIsSeenByAnotherProcess) {
  // As the bridge manager makes it: created private, yet the peer attaches it.
  const ndk::key_t k = key("BridgeManager");
  // The private flag does not hide the segment here: its host name still follows from the key, so
  // the child can open it.
  int id = root::shmget(k, 1 << 20, ndk::NDK_IPC_CREAT | ndk::NDK_IPC_PRIVATE);
  ASSERT_GE(id, 0);
  auto* p = static_cast<char*>(root::shmat(id, nullptr, 0));
  ASSERT_NE(p, reinterpret_cast<char*>(-1));
  strcpy(p, "from host");
  const std::string host = sim::drivers::shmem_host_name(k);
  pid_t child = fork();
  if (child == 0) {
    int fd = ::shm_open(host.c_str(), O_RDWR, 0);
    if (fd < 0) _exit(2);
    // The child maps the same object by its host name. Exit code 2 means it could not be opened, 3
    // that the mapping failed or the parent's text was not there.
    auto* c = static_cast<char*>(::mmap(nullptr, 1 << 20, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0));
    if (c == MAP_FAILED || strcmp(c, "from host") != 0) _exit(3);
    // Offset 100 lies well past the 10 bytes of the first string, so neither text overwrites the
    // other.
    strcpy(c + 100, "from peer");
    _exit(0);
  }
  EXPECT_EQ(wait_child(child), 0);
  EXPECT_STREQ(p + 100, "from peer");
  EXPECT_EQ(root::shmdt(p), 0);
  EXPECT_EQ(root::shmctl(id, ndk::NDK_IPC_RMID, nullptr), 0);
  // After the last detach and the removal, the host object must be gone as well.
  EXPECT_LT(::shm_open(host.c_str(), O_RDONLY, 0), 0);
}

}  // namespace
