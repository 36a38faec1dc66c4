// Test programs of the bridge run as the host without the root task's
// start-up: they bind the root task's own service table for the runtime
// stubs before any test runs, and run every test on a thread of the root
// task (root_test_main.h). Include from exactly one source of a program.
#pragma once

#include <unistd.h>

#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include "nativedk/runtime.h"
#include "root/thunks.h"
#include "root_test_main.h"

namespace bridge_test_env {

class BindRootTable : public ::testing::Environment {
 public:
  void SetUp() override {
    root::init_thunks();
    ndk::rt::bind_service_table(root::p_u2r_table);
  }
};

// Test programs run side by side: each gets a run folder (and with it a
// service socket) and IPC names of its own, also under a shared
// NDK_SIM_ROOT or NDK_SIM_IPC_PREFIX. Runs before anything reads them.
inline const bool g_own_names = [] {
  const std::string pid = std::to_string(::getpid());
  if (const char* base = std::getenv("NDK_SIM_ROOT"))
    ::setenv("NDK_SIM_ROOT", (std::string(base) + "/bridge-tests." + pid).c_str(), 1);
  if (const char* prefix = std::getenv("NDK_SIM_IPC_PREFIX"))
    ::setenv("NDK_SIM_IPC_PREFIX", (std::string(prefix) + pid + ".").c_str(), 1);
  return true;
}();

inline ::testing::Environment* const g_bind_root_table =
    ::testing::AddGlobalTestEnvironment(new BindRootTable);

}  // namespace bridge_test_env
