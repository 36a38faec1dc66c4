// Malformed calls to the simulated storage and IPC drivers are refused with
// an error, never a crash: unknown operations, missing or short buffers,
// names without their terminating zero.
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "ndk/errno.h"
#include "ndk/semaphore.h"
#include "ndk/shm.h"
#include "ndk/vfs.h"
#include "sim/drivers.h"
#include "sim/kernel.h"

namespace {

namespace k = sim::kernel;

// Runs a table of bad driver calls through one test. Each row names a driver, an operation, a
// function that fills in the arguments and the error number expected. For each row the test opens
// the driver, makes the call and checks for both -1 and that number. A new case needs only a new
// row.
struct MalformedCall {
  const char* driver;
  uint32_t op;
  const char* what;
  void (*fill)(k::CallArgs&);
  int error;
};

// Four bytes of scratch, used where a row needs a buffer that exists but is too short for its
// record. Being global, it is still valid after the row's function returns.
uint32_t g_word;
// Passed with length 4, so there is no zero within the bytes the driver is given.
char g_unterminated[4] = {'/', 't', 'm', 'p'};
char g_path[] = "/tmp";

// The functions capture nothing, which lets them convert to plain function pointers. They set only
// what the case needs and leave the other arguments at their defaults.
const MalformedCall kCases[] = {
    {"/dev/fs0", 99, "unknown operation", [](k::CallArgs&) {}, ndk::NDK_ENOSYS},
    {"/dev/fs0", ndk::VFS_FOpen, "no open record", [](k::CallArgs& a) { a.buf[0] = {g_path, 5}; }, ndk::NDK_EFAULT},
    {"/dev/fs0", ndk::VFS_FOpen, "path without its zero",
     [](k::CallArgs& a) { a.buf[0] = {g_unterminated, 4}; a.buf[1] = {&g_word, 4}; }, ndk::NDK_EFAULT},
    {"/dev/fs0", ndk::VFS_Read, "unknown descriptor", [](k::CallArgs& a) { a.in[0] = 500; }, ndk::NDK_EBADF},
    {"/dev/fs0", ndk::VFS_Seek, "short seek record", [](k::CallArgs& a) { a.buf[0] = {&g_word, 4}; }, ndk::NDK_EFAULT},
    {"/dev/fs0", ndk::VFS_Poll, "more descriptors than the buffer holds",
     [](k::CallArgs& a) {
       // Static because the arguments keep its address after this function returns. It announces 4
       // descriptors while the buffer has only 4 bytes.
       static ndk::vfs_poll_args r{4, 0};
       a.buf[0] = {&g_word, 4};
       a.buf[1] = {&r, sizeof r};
     },
     ndk::NDK_EFAULT},
    {"/dev/fs0", ndk::VFS_Stat, "no stat record", [](k::CallArgs& a) { a.buf[0] = {g_path, 5}; }, ndk::NDK_EFAULT},
    {"/dev/fs0", ndk::VFS_Fcntl, "no fcntl record", [](k::CallArgs&) {}, ndk::NDK_EFAULT},
    {"/dev/fs0", ndk::VFS_GetDEnts, "not a directory", [](k::CallArgs& a) { a.in[0] = 700; }, ndk::NDK_EBADF},
    {"/dev/Semaphore", 99, "unknown operation", [](k::CallArgs&) {}, ndk::NDK_EINVAL},
    {"/dev/Semaphore", ndk::SEM_IntOpen, "no open record",
     [](k::CallArgs& a) { a.buf[0] = {g_path, 5}; }, ndk::NDK_EINVAL},
    {"/dev/Semaphore", ndk::SEM_IntOpen, "name without its zero",
     [](k::CallArgs& a) {
       // A record of full size, so the name is what the driver has to refuse.
       static ndk::sem_open_args r{0, 0, 0};
       a.buf[0] = {g_unterminated, 4};
       a.buf[1] = {&r, sizeof r};
     },
     ndk::NDK_EINVAL},
    {"/dev/Semaphore", ndk::SEM_IntTimedwait, "short deadline", [](k::CallArgs& a) { a.buf[0] = {&g_word, 4}; },
     ndk::NDK_EINVAL},
    {"/dev/Semaphore", ndk::SEM_IntUnlink, "no name", [](k::CallArgs&) {}, ndk::NDK_EINVAL},
    {"/dev/shmem", 99, "unknown operation", [](k::CallArgs&) {}, ndk::NDK_EINVAL},
    {"/dev/shmem", ndk::SHMEM_GET, "no flags word", [](k::CallArgs& a) { a.in[1] = 4096; }, ndk::NDK_EINVAL},
    {"/dev/shmem", ndk::SHMEM_ATTACH, "no address word", [](k::CallArgs& a) { a.in[0] = 1; }, ndk::NDK_EINVAL},
    {"/dev/shmem", ndk::SHMEM_DETACH, "address never attached", [](k::CallArgs& a) { a.in[0] = 0x1000; },
     ndk::NDK_EINVAL},
};

TEST(StorageAndIpcDrivers, MalformedCallsAreRefused) {
  sim::drivers::register_all();
  for (const MalformedCall& c : kCases) {
    int h = k::driver_open(c.driver, 0, 0);
    // Stops the whole test, as the remaining checks mean nothing without a handle.
    ASSERT_GE(h, 0) << c.driver;
    k::CallArgs a;
    c.fill(a);
    // Without this, the error left by the row before could satisfy the check below.
    k::set_last_error(0);
    EXPECT_EQ(k::driver_call(h, c.op, a), -1) << c.driver << ": " << c.what;
    EXPECT_EQ(k::last_error(), c.error) << c.driver << ": " << c.what;
    k::driver_close(h);
  }
}

}  // namespace
