#include <gtest/gtest.h>

#include <cstring>

#include "std_host.h"
#include "imagecodec/memory.h"

namespace imagecodec {
namespace {

TEST(MemWriter, GrowthRulesAndGaps) {
  MemWriter w;
  const uint8_t bytes[10] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
  EXPECT_EQ(w.Write(bytes, 0), 1);
  EXPECT_EQ(w.block, nullptr);
  EXPECT_EQ(w.Write(bytes, 3), 1);
  EXPECT_EQ(w.Write(bytes, 5), 1);
  EXPECT_EQ(w.size, 8);
  EXPECT_EQ(w.capacity, 8);
  EXPECT_EQ(w.WriteAt(bytes + 7, 3, 2), 1);
  EXPECT_EQ(w.size, 8);
  const uint8_t expect[8] = {1, 2, 8, 9, 10, 3, 4, 5};
  EXPECT_EQ(std::memcmp(w.block, expect, 8), 0);
  // Invalid arguments are refused.
  EXPECT_EQ(w.WriteAt(bytes, -1, 0), 0);
  EXPECT_EQ(w.WriteAt(bytes, 1, -1), 0);
  EXPECT_EQ(w.WriteAt(nullptr, 1, 0), 0);
  EXPECT_EQ(w.WriteAt(bytes, 0x7FFFFFFF, 10), 0);  // end overflows
  // A write past the end leaves a gap and grows to exactly the end.
  EXPECT_EQ(w.WriteAt(bytes, 2, 20), 1);
  EXPECT_EQ(w.size, 22);
  EXPECT_EQ(w.capacity, 22);
}

TEST(MemWriter, InitialCapacityAndRefusedGrowth) {
  MemWriter w;
  w.initialCapacity = 100;
  uint8_t bytes[90] = {};
  EXPECT_EQ(w.Write(bytes, 10), 1);
  EXPECT_EQ(w.size, 10);
  EXPECT_EQ(w.capacity, 100);
  EXPECT_EQ(w.Write(bytes, 90), 1);  // ends exactly at 100: reallocates to 100
  EXPECT_EQ(w.size, 100);
  EXPECT_EQ(w.capacity, 100);
  testhost::FailAllocationAfter(1);
  EXPECT_EQ(w.Write(bytes, 1), 0);
  testhost::FailAllocationAfter(0);
  EXPECT_EQ(w.size, 100);
  EXPECT_EQ(w.capacity, 100);
}

TEST(MemoryManager, KeepFlagAndForwarders) {
  MemoryManager* keep = GetMemoryManager(1);
  MemoryManager* plain = GetMemoryManager(0);
  EXPECT_NE(keep, plain);
  EXPECT_EQ(keep->keepWhenShrinking(), 1);
  EXPECT_EQ(plain->keepWhenShrinking(), 0);
  void* a = MemoryInterfaceAllocate(keep, 64);
  ASSERT_NE(a, nullptr);
  std::memset(a, 0x5A, 64);
  EXPECT_EQ(MemoryInterfaceReallocate(keep, a, 64, 16), a);
  EXPECT_EQ(MemoryInterfaceReallocate(keep, a, 64, 64), a);
  EXPECT_EQ(static_cast<uint8_t*>(a)[63], 0x5A);
  // The plain manager always goes to the host allocator: an injected failure
  // shows that it was asked, and the old block stays valid.
  testhost::FailAllocationAfter(1);
  EXPECT_EQ(MemoryInterfaceReallocate(plain, a, 64, 16), nullptr);
  testhost::FailAllocationAfter(0);
  EXPECT_EQ(static_cast<uint8_t*>(a)[10], 0x5A);
  MemoryInterfaceFree(plain, a);
  MemoryInterfaceFree(plain, nullptr);
}

TEST(ImageInputStream, SkipStopsAtTheEnd) {
  uint8_t data[10] = {};
  BufferImageStream s(data, 10);
  EXPECT_EQ(s.skip(0), 0);
  EXPECT_EQ(s.skip(4), 4);
  EXPECT_EQ(s.skip(100), 6);
  EXPECT_EQ(s.tell(), 10);
  EXPECT_EQ(s.skip(1), 0);
}

}  // namespace
}  // namespace imagecodec
