// The IPC names a run creates through "/dev/Semaphore" and "/dev/shmem" go
// with the run; names of gone runs are swept, whatever their prefix.
#include <dirent.h>
#include <fcntl.h>
#include <semaphore.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "ndk/devices.h"
#include "ndk/errno.h"
#include "ndk/semaphore.h"
#include "ndk/shm.h"
#include "ndk/vfs.h"
#include "../../kernel/tests/leftovers.h"
#include "sim/drivers.h"
#include "sim/kernel.h"
#include "sim/semaphore_driver.h"
#include "sim/shmem_driver.h"

namespace k = sim::kernel;
using leftovers::ipcNamesWith;
using leftovers::joined;

namespace {

enum class End { ProcessExit, Exit };

// Creates a named semaphore and a shared-memory segment through the drivers,
// as the bridge does, then ends the way `how` says.
[[noreturn]] void create_names_then_end(End how) {
  sim::drivers::register_all();
  int sem = k::driver_open("/dev/Semaphore", 0, 0);
  int shm = k::driver_open("/dev/shmem", 0, 0);
  if (sem < 0 || shm < 0) std::_Exit(2);
  char name[] = "/sys/sem/Fifo.5.0.I2O";
  uint32_t rec[3] = {ndk::NDK_O_CREAT, 0600, 1};
  uint32_t handle = 0, refused = 1;
  k::CallArgs open;
  open.buf[0] = k::CallBuffer{name, sizeof name, nullptr};
  open.buf[1] = k::CallBuffer{rec, sizeof rec, nullptr};
  open.out[0] = &handle;
  open.out[1] = &refused;
  if (k::driver_call(sem, ndk::SEM_IntOpen, open) != 0 || refused != 0) std::_Exit(3);
  uint32_t id = ndk::NDK_IPC_CREAT;
  k::CallArgs get;
  get.in[0] = 0x2a;
  get.in[1] = 4096;
  get.out[0] = &id;
  if (k::driver_call(shm, ndk::SHMEM_GET, get) != 0) std::_Exit(4);
  if (ipcNamesWith(sim::drivers::ipc_prefix()).size() != 2) std::_Exit(5);
  if (how == End::ProcessExit) {
    k::set_process_exit_hook(nullptr);
    k::process_exit(0);
  }
  std::exit(0);
}

TEST(IpcNamesOfARun, GoWithTheProcessEndWhicheverWayItEnds) {
  // A prefix of this test's process: the children use it, and it is not
  // stale while the test looks.
  // (The children are fresh runs of this program: they take the prefix the
  // parent chose.)
  std::string prefix;
  if (const char* chosen = std::getenv("NDK_IPC_NAMES_TEST_PREFIX")) {
    prefix = chosen;
  } else {
    prefix = "ndktest" + std::to_string(getpid()) + ".";
    setenv("NDK_IPC_NAMES_TEST_PREFIX", prefix.c_str(), 1);
  }
  setenv("NDK_SIM_IPC_PREFIX", prefix.c_str(), 1);
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  for (End how : {End::ProcessExit, End::Exit}) {
    EXPECT_EXIT(create_names_then_end(how), ::testing::ExitedWithCode(0), "");
    EXPECT_TRUE(ipcNamesWith(prefix).empty()) << int(how) << ": " << joined(ipcNamesWith(prefix));
  }
  unsetenv("NDK_SIM_IPC_PREFIX");
  unsetenv("NDK_IPC_NAMES_TEST_PREFIX");
}

TEST(IpcNamesOfARun, NamesOfGoneRunsAreSweptWhateverTheirPrefix) {
  const std::string gone = std::to_string(leftovers::goneProcess());
  const std::vector<std::string> stale_shm = {"/ndk" + gone + ".shm.0000002a", "/ndkdemo" + gone + ".shm.a206f7de"};
  const std::vector<std::string> stale_sem = {"/ndktest" + gone + ".%2Fsys%2Fsem%2Fx",
                                              "/ndkdemo" + gone + ".7." + gone + ".y"};
  // A live owner (init never ends) and names that are not the project's.
  const std::vector<std::string> kept_shm = {"/ndkdemo1.shm.keep", "/e2e" + gone + ".shm.keep", "/ndk" + gone};
  for (const auto* list : {&stale_shm, &kept_shm})
    for (const auto& n : *list) {
      int fd = shm_open(n.c_str(), O_CREAT | O_RDWR, 0600);
      ASSERT_GE(fd, 0) << n;
      close(fd);
    }
  for (const auto& n : stale_sem) {
    sem_t* s = sem_open(n.c_str(), O_CREAT, 0600, 0);
    ASSERT_NE(s, SEM_FAILED) << n;
    sem_close(s);
  }
  sim::drivers::remove_stale_ipc_names();
  for (const auto& n : stale_shm) {
    int fd = shm_open(n.c_str(), O_RDONLY, 0);
    EXPECT_LT(fd, 0) << n;
    if (fd >= 0) close(fd);
  }
  for (const auto& n : stale_sem) {
    sem_t* s = sem_open(n.c_str(), 0);
    EXPECT_EQ(s, SEM_FAILED) << n;
    if (s != SEM_FAILED) sem_close(s);
  }
  for (const auto& n : kept_shm) {
    int fd = shm_open(n.c_str(), O_RDONLY, 0);
    EXPECT_GE(fd, 0) << n;
    if (fd >= 0) close(fd);
    shm_unlink(n.c_str());
  }
  for (const auto& n : stale_sem) sem_unlink(n.c_str());
  for (const auto& n : stale_shm) shm_unlink(n.c_str());
}

}  // namespace
