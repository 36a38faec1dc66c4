// The shared test set-up (this file holds no tests of its own beyond a check
// that the table is bound).
#include <cstring>

#include "memory_fixture.h"
#include "nativedk/runtime.h"
#include "root/heap.h"
#include "root/log.h"
#include "root/thunks.h"
#include "sim/drivers.h"
#include "sim/usr.h"

namespace memtest {
namespace {
ndk::_u2r_thunk_table g_table;
char g_env[1024];
char** fakeEnv() { return reinterpret_cast<char**>(g_env); }
}  // namespace

ndk::_u2r_thunk_table& bootRoot(uint32_t heapMax) {
  sim::drivers::register_all();
  sim::drivers::usr::reset();
  sim::drivers::usr::set_heap_max(heapMax);
  root::init_all_thunks();
  root::user_heap_create();
  g_table = *root::p_u2r_table;
  memset(g_env, 0, sizeof g_env);
  g_table.thread_get_env = fakeEnv;
  ndk::rt::bind_service_table(&g_table);
  ndk::rt::_getenv_init();
  return g_table;
}

ndk::_u2r_thunk_table& table() { return g_table; }

void setEnvironment(const std::vector<std::string>& entries) {
  memset(g_env, 0, sizeof g_env);
  size_t at = 0;
  for (const std::string& e : entries) {
    memcpy(g_env + at, e.c_str(), e.size() + 1);
    at += e.size() + 1;
  }
  // The runtime reads the environment into its table once, as the process
  // entry does.
  ndk::rt::_getenv_init();
}

}  // namespace memtest

TEST(MemoryFixture, BindsTheRootTable) {
  memtest::inChild([] {
    memtest::bootRoot();
    EXPECT_EQ(ndk::rt::service_table(), &memtest::table());
  });
}
