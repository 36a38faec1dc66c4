// The host's C++ allocations come from its main heap: a host shared object
// (a small stand-in linked as nerevo is, tests/host_heap_probe.cpp) loaded
// into a process that boots the root task's services. Its new-expressions
// and containers move the heap's statistics and land inside it, and an out
// of memory there takes the front end's retry path through the engine's
// handler, or its report when nothing can be freed. Each case runs in a
// forked child: memory management is set up once per process.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "ndk_thunk.h"
#include "root/heap.h"
#include "root/thunks.h"
#include "sim/drivers.h"
#include "sim/log_capture.h"
#include "sim/usr.h"

namespace {

ndk::_u2r_thunk_table g_table;
char g_env[64];
char** environment() { return reinterpret_cast<char**>(g_env); }

struct Probe {
  void (*start)(const void*);
  void* (*allocate)(uint32_t);
  void (*release)(void*);
  const void* (*vector)(uint32_t);
  void (*dropVector)();
  uint32_t (*inUse)();
  int (*contains)(const void*);
  void (*installBallastHandler)(uint32_t);
  int (*handlerCalls)();
};

template <typename F>
void bind(void* library, const char* name, F*& f) {
  f = reinterpret_cast<F*>(dlsym(library, name));
  ASSERT_NE(f, nullptr) << name;
}

// The root task's services with `env` as the environment ("NAME=value"),
// and the probe loaded and started over them.
void boot(Probe& p, const char* env) {
  sim::drivers::register_all();
  sim::drivers::usr::reset();
  sim::drivers::usr::set_heap_max(64u << 20);
  root::init_all_thunks();
  root::user_heap_create();
  g_table = *root::p_u2r_table;
  std::memset(g_env, 0, sizeof g_env);
  std::strncpy(g_env, env, sizeof g_env - 2);
  g_table.thread_get_env = environment;
  void* library = dlopen(NDK_HOST_HEAP_PROBE, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(library, nullptr) << dlerror();
  bind(library, "probe_start", p.start);
  bind(library, "probe_new", p.allocate);
  bind(library, "probe_delete", p.release);
  bind(library, "probe_vector", p.vector);
  bind(library, "probe_drop_vector", p.dropVector);
  bind(library, "probe_heap_in_use", p.inUse);
  bind(library, "probe_heap_contains", p.contains);
  bind(library, "probe_install_ballast_handler", p.installBallastHandler);
  bind(library, "probe_handler_calls", p.handlerCalls);
  p.start(&g_table);
}

void inChild(void (*body)()) {
  EXPECT_EXIT(
      {
        body();
        ::_exit(::testing::Test::HasFailure() ? 1 : 0);
      },
      ::testing::ExitedWithCode(0), "");
}

constexpr uint32_t MB = 1u << 20;

TEST(HostHeap, NewAndContainersOfHostCodeAreServedByTheMainHeap) {
  inChild([] {
    Probe p;
    boot(p, "");
    const uint32_t before = p.inUse();
    void* block = p.allocate(100000);
    ASSERT_NE(block, nullptr);
    EXPECT_TRUE(p.contains(block));
    EXPECT_GE(p.inUse(), before + 100000);
    p.release(block);
    EXPECT_LT(p.inUse(), before + 100000);

    const void* data = p.vector(50000);
    EXPECT_TRUE(p.contains(data));
    EXPECT_GE(p.inUse(), before + 200000);
    p.dropVector();
    EXPECT_LT(p.inUse(), before + 100000);
    // The test's own allocations are glibc's, outside the host's heap.
    std::vector<char> mine(100000);
    EXPECT_FALSE(p.contains(mine.data()));
  });
}

TEST(HostHeap, OutOfMemoryInHostCodeTakesTheFrontEndsRetryPath) {
  inChild([] {
    Probe p;
    // A 10 MB main heap; the handler holds 6 MB of it as ballast.
    boot(p, "HEAP_LIMIT=0xA00000");
    p.installBallastHandler(6 * MB);
    sim::LogCapture log;
    log.quiet();
    void* block = p.allocate(6 * MB);  // fits only once the ballast is gone
    ASSERT_NE(block, nullptr);
    EXPECT_TRUE(p.contains(block));
    EXPECT_EQ(p.handlerCalls(), 1);
    EXPECT_TRUE(log.in_order({"Calling OOM handler...", "OOM handler freed 6291456 bytes"}));
  });
}

TEST(HostHeap, OutOfMemoryThatNothingRelievesIsReported) {
  // No platform client is installed: the report ends the process.
  EXPECT_EXIT(
      {
        Probe p;
        boot(p, "HEAP_LIMIT=0xA00000");
        p.installBallastHandler(16);
        p.allocate(12 * MB);  // more than the whole heap
      },
      ::testing::ExitedWithCode(255),
      "Aurel Report OOM!(.|\n)*Webkit Crashed @ webkitsupport/platform/AurelPlatformClient");
}

}  // namespace
