// The bridge tests' program: every test runs on a thread of the root task
// (root_test_main.h), over the root task's own services, with the host's
// memory management set up once for the program; each program has a run
// folder and IPC names of its own.
#include <unistd.h>

#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include "../../../../bridge/tests/root_test_main.h"
#include "nativedk/runtime.h"
#include "platform/Memory.h"
#include "root/heap.h"
#include "root/thunks.h"
#include "sim/drivers.h"
#include "sim/usr.h"
#include "util/Sync.h"

namespace {

const bool g_ownNames = [] {
  const std::string pid = std::to_string(::getpid());
  if (const char* base = std::getenv("NDK_SIM_ROOT"))
    ::setenv("NDK_SIM_ROOT", (std::string(base) + "/aurel-bridge-tests." + pid).c_str(), 1);
  if (const char* prefix = std::getenv("NDK_SIM_IPC_PREFIX"))
    ::setenv("NDK_SIM_IPC_PREFIX", (std::string(prefix) + pid + ".").c_str(), 1);
  return true;
}();

class HostEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    sim::drivers::register_all();
    sim::drivers::usr::set_heap_max(64u << 20);
    root::init_thunks();
    root::user_heap_create();
    ndk::rt::bind_service_table(root::p_u2r_table);
    Aurel::Platform::initializeMemoryManagement();
    // The thread that runs the tests is the host's main thread.
    halvern::corlay::setMainThread();
  }
};

::testing::Environment* const g_host = ::testing::AddGlobalTestEnvironment(new HostEnvironment);

}  // namespace
