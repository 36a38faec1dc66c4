// Test programs of the bridge run as the host without the root task's
// start-up: they bind the root task's own service table for the runtime
// stubs before any test runs. Include from exactly one source of a program.
#pragma once

#include <gtest/gtest.h>

#include "nativedk/runtime.h"
#include "root/thunks.h"

namespace bridge_test_env {

class BindRootTable : public ::testing::Environment {
 public:
  void SetUp() override {
    root::init_thunks();
    ndk::rt::bind_service_table(root::p_u2r_table);
  }
};

inline ::testing::Environment* const g_bind_root_table = ::testing::AddGlobalTestEnvironment(new BindRootTable);

}  // namespace bridge_test_env
