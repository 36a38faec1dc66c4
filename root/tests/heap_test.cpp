// The break heap, memory control, memory-pool figures and the graphics heap.
#include <climits>
#include <cstring>

#include <gtest/gtest.h>

#include "ndk/errno.h"
#include "root/heap.h"
#include "root/log.h"
#include "sim/drivers.h"
#include "sim/kernel.h"
#include "sim/log_capture.h"
#include "sim/usr.h"

namespace {

namespace usr = sim::drivers::usr;

// Moves the break heap through its limits, checks page protection and advice on it, reads the
// memory-pool figures and exercises the separate graphics heap. Each Heap test sets a limit of 4
// MiB (4 << 20 = 4194304 bytes) and a displacement in the simulated usr driver, then creates a
// heap whose break lies between start and start + kMax. The driver keeps the reported break
// positions, which the tests compare with heap_->end. The graphics heap has a lifetime of its own,
// so its test creates and destroys it directly.
constexpr uint32_t kMax = 4u << 20;

class Heap : public ::testing::Test {
 protected:
  void SetUp() override {
    sim::drivers::register_all();
    usr::reset();
    // Limit and displacement must be set before the heap is created, because creation works from
    // them and fails when they do not fit.
    usr::set_heap_max(kMax);
    usr::set_heap_offset(8192);
    heap_ = root::user_heap_create();
    ASSERT_NE(heap_, nullptr);
  }
  void TearDown() override {
    usr::reset();
    sim::kernel::heap_destroy(heap_->handle);  // each test makes its own
  }
  char* start() const { return reinterpret_cast<char*>(uintptr_t(heap_->start)); }
  ndk::heap_status_t* heap_ = nullptr;
};

TEST_F(Heap, CreationReportsTheBreakRegion) {
  EXPECT_NE(heap_->handle, 0u);
  EXPECT_EQ(heap_->start, heap_->end);
  EXPECT_EQ(heap_->start % 4096, 0u);
  ASSERT_FALSE(usr::heap_reports().empty());
  EXPECT_EQ(usr::heap_reports().back(), heap_->end);
  // The first megabyte is committed.
  memset(start(), 0x5A, 4096);
  EXPECT_EQ(root::getpagesize(), 4096);
}

TEST(HeapSetUp, RefusesWhatWasNotReserved) {
  sim::drivers::register_all();
  usr::reset();
  usr::set_heap_max(kMax);
  usr::set_heap_offset(20481);  // the displacement would push the break past the reservation
  EXPECT_EQ(root::user_heap_create(), nullptr);
  // With the displacement back at 0, the failing query is the only reason left for a refusal.
  usr::set_heap_offset(0);
  usr::fail_query(5);
  EXPECT_EQ(root::user_heap_create(), nullptr);
  usr::reset();
}

TEST_F(Heap, SbrkAndBrkStayWithinTheLimit) {
  const uint32_t s = heap_->start;
  EXPECT_EQ(root::sbrk(0), start());
  const size_t reports = usr::heap_reports().size();
  EXPECT_EQ(root::sbrk(0), start());
  EXPECT_EQ(usr::heap_reports().size(), reports + 1);  // sbrk(0) reports too
  // The cases run in order on one heap: the first moves the break to the limit, the next three are
  // refused there, -kMax brings it back to start, and -1 would go below it.
  struct Case { int increment; bool ok; } cases[] = {
      {int(kMax), true}, {1, false}, {-int(kMax) - 1, false}, {INT_MIN, false}, {-int(kMax), true}, {-1, false}};
  for (auto c : cases) {
    const uint32_t before = heap_->end;
    // Cleared so that the error checked below must come from this call.
    root::setlasterr(0);
    void* r = root::sbrk(c.increment);
    if (c.ok) {
      EXPECT_EQ(r, reinterpret_cast<void*>(uintptr_t(before))) << c.increment;
      // Unsigned addition wraps, so adding uint32_t(-kMax) subtracts kMax.
      EXPECT_EQ(heap_->end, before + uint32_t(c.increment));
    } else {
      EXPECT_EQ(r, reinterpret_cast<void*>(-1)) << c.increment;
      EXPECT_EQ(root::getlasterr(), ndk::NDK_ENOMEM);
      EXPECT_EQ(heap_->end, before);
    }
  }
  // The limit is inclusive: s + kMax is accepted, while one byte above it or one below s is
  // refused.
  EXPECT_EQ(root::brk(reinterpret_cast<void*>(uintptr_t(s + kMax))), 0);
  EXPECT_EQ(root::brk(reinterpret_cast<void*>(uintptr_t(s + kMax + 1))), -1);
  EXPECT_EQ(root::brk(reinterpret_cast<void*>(uintptr_t(s - 1))), -1);
  EXPECT_EQ(root::getlasterr(), ndk::NDK_ENOMEM);
  EXPECT_EQ(root::brk(start()), 0);
  EXPECT_EQ(usr::heap_reports().back(), s);
}

TEST_F(Heap, ProtectAndAdviseRangesOfTheBreakRegion) {
  sim::LogCapture log;
  log.quiet();
  root::set_logging_level(1);
  // sbrk returns the old break, here still start, and leaves four pages to work on.
  ASSERT_EQ(root::sbrk(4 * 4096), start());
  char* p = start();
  // Order matters at the end of the list: the last case sets protection 3 again, without which the
  // write to p[0] below could fault.
  struct Case { void* at; size_t len; int prot; int result; int err; } cases[] = {
      {p, 4 * 4096, 3, 0, 0},              // a range ending exactly at the break
      {p, 5 * 4096, 3, -1, ndk::NDK_EACCES},  // one page further
      {p + 1, 4096, 3, -1, ndk::NDK_EINVAL},
      {p, 100, 3, -1, ndk::NDK_EINVAL},
      {p - 4096, 4096, 3, -1, ndk::NDK_EACCES},
      {p, 4096, 7, 0, 0}, {p, 4096, 5, 0, 0}, {p, 4096, 1, 0, 0}, {p, 4096, 16, 0, 0}, {p, 4096, 3, 0, 0},
  };
  for (auto c : cases) {
    root::setlasterr(0);
    EXPECT_EQ(root::mprotect(c.at, c.len, c.prot), c.result) << c.len << " " << c.prot;
    EXPECT_EQ(root::getlasterr(), c.err);
  }
  char want[64];
  // Both numbers are printed in hex, so the length 4096 appears as 1000.
  snprintf(want, sizeof want, "Error: Start %x or length %x is not page aligned", unsigned(uintptr_t(p + 1)), 4096u);
  EXPECT_TRUE(log.contains(want));
  p[0] = 1;  // read-write again

  struct Advice { void* at; size_t len; int advice; int result; int err; } advice[] = {
      {p, 4096, 3, -1, ndk::NDK_EINVAL}, {p, 0, 4, -1, ndk::NDK_ENOMEM}, {p, 8 * 4096, 4, -1, ndk::NDK_ENOMEM},
      {p + 8, 4096, 4, -1, ndk::NDK_EINVAL}, {p + 4096, 4096, 5, 0, 0}, {p + 4096, 4096, 4, 0, 0}};
  // A non-zero value is stored first, so that the zero read after the loop proves the page was
  // replaced.
  p[4096] = 9;
  for (auto a : advice) {
    root::setlasterr(0);
    EXPECT_EQ(root::posix_madvise(a.at, a.len, a.advice), a.result) << a.advice;
    EXPECT_EQ(root::getlasterr(), a.err);
  }
  EXPECT_TRUE(log.contains("Warning: Invalid memory advice is specified"));
  EXPECT_EQ(p[4096], 0);  // decommitted and committed again: fresh zero page
  p[4096] = 1;
  root::set_logging_level(0);
  root::brk(start());
}

TEST_F(Heap, MemoryPoolFigures) {
  usr::set_mempool(1000, 400);
  ndk::sys_mempool_info_t info;
  // The fill pattern shows which fields the call writes.
  memset(&info, 0x77, sizeof info);
  EXPECT_EQ(root::getmempoolinfo(&info), 1);
  EXPECT_EQ(info.totalMem, 1000u);
  EXPECT_EQ(info.usedMem, 400u);
  EXPECT_EQ(info.usedMemHighWater, 0x77777777u);  // not written
  // On failure the result is 0 and the two figures are zeroed, so no old values remain; the other
  // fields keep the fill.
  usr::fail_query(16);
  EXPECT_EQ(root::getmempoolinfo(&info), 0);
  EXPECT_EQ(info.totalMem, 0u);
  EXPECT_EQ(info.usedMem, 0u);
  EXPECT_EQ(info.sysMemAbate, 0x77777777u);
}

TEST(GraphicsHeap, BlocksCarryTheirSize) {
  sim::drivers::register_all();
  // Drops a heap an earlier test may have left, so that the next allocation finds none.
  root::graphics_heap_destroy();
  EXPECT_EQ(root::graphics_alloc(16), nullptr);  // no heap yet
  ASSERT_EQ(root::graphics_heap_create(4u << 20), 0);
  auto* a = static_cast<uint8_t*>(root::graphics_alloc(100));
  ASSERT_NE(a, nullptr);
  // The requested size stands in the four bytes in front of the block.
  EXPECT_EQ(reinterpret_cast<uint32_t*>(a)[-1], 100u);
  for (int i = 0; i < 100; ++i) a[i] = uint8_t(i);
  auto* b = static_cast<uint8_t*>(root::graphics_realloc(a, 10));
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(reinterpret_cast<uint32_t*>(b)[-1], 10u);
  // Shrinking from 100 to 10 keeps the first 10 bytes; growing to 1000 below must keep them as
  // well.
  for (int i = 0; i < 10; ++i) EXPECT_EQ(b[i], i);
  auto* c = static_cast<uint8_t*>(root::graphics_realloc(b, 1000));
  ASSERT_NE(c, nullptr);
  for (int i = 0; i < 10; ++i) EXPECT_EQ(c[i], i);
  // Sizes beyond the heap, or whose header would wrap, are refused.
  EXPECT_EQ(root::graphics_alloc(0xFFFFFFFEu), nullptr);
  EXPECT_EQ(root::graphics_alloc(5u << 20), nullptr);
  EXPECT_EQ(root::graphics_realloc(c, 0xFFFFFFFDu), nullptr);  // the old block is kept
  // c stays valid after the refused realloc and still has to be freed.
  EXPECT_EQ(c[9], 9);
  // A null block makes realloc act as a plain allocation.
  void* fresh = root::graphics_realloc(nullptr, 8);
  EXPECT_NE(fresh, nullptr);
  root::graphics_free(fresh);
  root::graphics_free(c);
  root::graphics_free(nullptr);
  root::graphics_heap_destroy();
  EXPECT_EQ(root::graphics_alloc(16), nullptr);
}

}  // namespace
