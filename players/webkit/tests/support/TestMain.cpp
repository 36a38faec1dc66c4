// The bridge tests' program: every test runs on a thread of the root task,
// over the root task's own service table, with a run folder and IPC names
// of its own (bind_root_table.h, as the bridge's tests do), and the host's
// memory management set up once for the program.
#include <gtest/gtest.h>

#include "../../../../bridge/tests/bind_root_table.h"
#include "support/HostBoot.h"

namespace {

class HostEnvironment : public ::testing::Environment {
 public:
  // On the thread that runs the tests: it is the host's main thread.
  void SetUp() override { host_test::bootHostServices(); }
};

::testing::Environment* const g_host = ::testing::AddGlobalTestEnvironment(new HostEnvironment);

}  // namespace
