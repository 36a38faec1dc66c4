// Every stub reaches its own slot: a table whose slot n records n.
#include <gtest/gtest.h>

#include <tuple>
#include <vector>

#include "nativedk/runtime.h"

namespace {

// Fills a service table with recorders that know their slot number, calls the runtime's stubs and
// compares the numbers noted with those expected. Filling and calling expand the same definition
// list, so a stub wired to another slot shows as a wrong number at its place. The tests that bind
// a table put the former one back before checking.
std::vector<unsigned> g_calls;
std::vector<int> g_open2_modes;

template <unsigned Slot, typename F>
struct Recorder;
template <unsigned Slot, typename R, typename... A>
struct Recorder<Slot, R (*)(A...)> {
  static R call(A...) {
    g_calls.push_back(Slot);
    if constexpr (!std::is_void_v<R>) return R{};
  }
};
// A variadic function type does not match the specialization above, so it needs its own.
template <unsigned Slot, typename R, typename... A>
struct Recorder<Slot, R (*)(A..., ...)> {
  static R call(A..., ...) {
    g_calls.push_back(Slot);
    return R{};
  }
};

// Reads the mode from the va_list to show that open's variable argument arrives intact; 7 differs
// from the zero a plain recorder returns.
int recording_open2(const char*, int, va_list args) {
  g_calls.push_back(348);
  g_open2_modes.push_back(va_arg(args, int));
  return 7;
}

ndk::_u2r_thunk_table recording_table() {
  ndk::_u2r_thunk_table t;
#define FILL(slot, result, member, params, impl) \
  t.member = &Recorder<slot, ndk::member##_func>::call;
  NDK_THUNK_DEFS(FILL)
#undef FILL
  return t;
}

template <typename R, typename... A>
void call_with_defaults(R (*f)(A...)) {
  std::apply(f, std::tuple<A...>{});
}
template <typename R, typename... A>
void call_with_defaults(R (*f)(A..., ...)) {
  // Two extra zeros give a stub that reads variable arguments something to take.
  std::apply(f, std::tuple<A..., unsigned, unsigned>{});
}

TEST(Stubs, EachStubCallsTheSlotOfItsName) {
  ndk::_u2r_thunk_table table = recording_table();
  const ndk::_u2r_thunk_table* saved = ndk::rt::service_table();
  ndk::rt::bind_service_table(&table);
  std::vector<unsigned> expected;
#define CALL(slot, result, member, params, impl) \
  call_with_defaults(ndk::rt::member);           \
  expected.push_back(slot);
  g_calls.clear();
  NDK_THUNK_DEFS(CALL)
#undef CALL
  ndk::rt::bind_service_table(saved);
  EXPECT_EQ(g_calls.size(), size_t(NDK_THUNK_COUNT));
  EXPECT_EQ(g_calls, expected);
}

TEST(Stubs, OpenHandsItsArgumentsToOpen2) {
  ndk::_u2r_thunk_table table = recording_table();
  table.open2 = &recording_open2;
  const ndk::_u2r_thunk_table* saved = ndk::rt::service_table();
  ndk::rt::bind_service_table(&table);
  g_calls.clear();
  g_open2_modes.clear();
  EXPECT_EQ(ndk::rt::open("/a", 0x202, 0644), 7);
  ndk::rt::bind_service_table(saved);
  EXPECT_EQ(g_calls, std::vector<unsigned>{348});
  EXPECT_EQ(g_open2_modes, std::vector<int>{0644});
}

// All ones is shmat's usual failure value, (void*)-1; null counts as failure too.
TEST(Stubs, ShmatFailsWithNullOrAllOnes) {
  EXPECT_TRUE(ndk::rt::shmat_failed(nullptr));
  EXPECT_TRUE(ndk::rt::shmat_failed(reinterpret_cast<void*>(~uintptr_t(0))));
  int x;
  EXPECT_FALSE(ndk::rt::shmat_failed(&x));
}

}  // namespace
