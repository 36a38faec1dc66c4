// What the memory tests share: the root task's services bound through a
// copy of its service table (slots replaceable per test), and scenarios run
// in forked children, since memory management is set up once per process.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ndk_thunk.h"

namespace memtest {

// Boots the parts of the root task the platform uses (drivers, the table,
// the break heap of `heapMax` bytes) and binds a copy of the table.
ndk::_u2r_thunk_table& bootRoot(uint32_t heapMax = 64u << 20);
// The bound copy, for replacing slots.
ndk::_u2r_thunk_table& table();
// The environment the platform reads (thread_get_env), "NAME=value" each.
void setEnvironment(const std::vector<std::string>& entries);

// Runs body in a forked child; the child's failures fail the test.
inline void inChild(const std::function<void()>& body) {
  EXPECT_EXIT(
      {
        body();
        ::_exit(::testing::Test::HasFailure() ? 1 : 0);
      },
      ::testing::ExitedWithCode(0), "");
}

// The crash routine's line for a source file and function.
inline std::string crashPattern(const std::string& file, const std::string& function) {
  return "Webkit Crashed @ " + file + ", [0-9]+, " + function;
}

}  // namespace memtest
