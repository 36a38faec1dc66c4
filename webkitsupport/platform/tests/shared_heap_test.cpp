// The shared graphics heap: its segment size for the display and tile
// number, allocation inside the segment, fall-back to the main heap, and the
// failures of segment creation.
#include <sys/mman.h>

#include <cstring>
#include <vector>

#include "memory_fixture.h"
#include "platform/Heaps.h"
#include "platform/Log.h"
#include "platform/Memory.h"
#include "platform/Settings.h"
#include "root/log.h"
#include "sim/log_capture.h"
#include "sim/shmem_driver.h"

namespace {

using namespace Aurel::Platform;

// The display configuration as raw bytes: boot() writes a 16-bit width at offset 4 and a 16-bit
// height at offset 6 and leaves the rest zero.
unsigned char g_lcd[28];
int fakeDisplayId(int, uint32_t* id) {
  *id = 0;
  return 0;
}
ndk::LcdConfig* fakeLcdConfig(uint8_t) { return reinterpret_cast<ndk::LcdConfig*>(g_lcd); }

// Stays 0 until ftok is called through the table, which tells SegmentCleanup that there is no
// segment name to remove.
int32_t g_key = 0;
ndk::ftok_func g_realFtok = nullptr;
int32_t recordingFtok(const char* path, int proj) { return g_key = g_realFtok(path, proj); }

// The environment, display hooks and ftok hook must be in place before
// initializeMemoryManagement(). The real ftok is saved before its table entry is replaced; in the
// other order recordingFtok would call itself without end.
void boot(const std::vector<std::string>& env, uint16_t width = 360, uint16_t height = 480) {
  auto& t = memtest::bootRoot();
  memtest::setEnvironment(env);
  memset(g_lcd, 0, sizeof g_lcd);
  memcpy(g_lcd + 4, &width, 2);
  memcpy(g_lcd + 6, &height, 2);
  t.LcdGetDisplayId = fakeDisplayId;
  t.LcdGetLcdConfigPtr = fakeLcdConfig;
  g_realFtok = t.ftok;
  t.ftok = recordingFtok;
  initializeMemoryManagement();
}

// The segment is named after its key; nothing of it outlives the test.
struct SegmentCleanup {
  // Unlinking removes only the name, so addresses already mapped stay valid until the process
  // ends. As a destructor it also runs when a failed ASSERT leaves the test body early.
  ~SegmentCleanup() {
    if (g_key) ::shm_unlink(sim::drivers::shmem_host_name(g_key).c_str());
  }
};

// In the odd-width case a row of 241 two-byte pixels is 482 bytes, padded to 484. The sum 12532 +
// 8784 + 14335 = 35651 is then cut down to a multiple of 4096, giving 32768.
TEST(SharedHeap, SegmentSizeForTheDisplay) {
  EXPECT_EQ(SharedGraphicsMemoryAllocator::segmentSize(360, 480, 24), 12828672u);
  EXPECT_EQ(SharedGraphicsMemoryAllocator::segmentSize(360, 480, 24), 0xC3C000u);
  // Odd widths pad the row to 4 bytes.
  EXPECT_EQ(SharedGraphicsMemoryAllocator::segmentSize(241, 1, 0),
            uint32_t((13ull * 964 + 18 * (484 + 4) + 14335) & ~4095ull));  // 241 x 4 bytes beats 1 x 484
  EXPECT_EQ(SharedGraphicsMemoryAllocator::segmentSize(360, 480, 100000), 0u);  // beyond 32 bits
}

TEST(SharedHeap, BlocksComeFromTheSegment) {
  memtest::inChild([] {
    SegmentCleanup cleanup;
    root::set_logging_level(2);
    sim::LogCapture log;
    log.quiet();
    boot({});
    char* base = SharedGraphicsMemoryAllocator::base();
    ASSERT_NE(base, nullptr);
    char* end = SharedGraphicsMemoryAllocator::end();
    // With no TILE_NUMBER set, the size is the one for 24 tiles.
    EXPECT_EQ(uint32_t(end - base), 0xC3C000u);
    EXPECT_TRUE(log.contains("Allocating 12828672 shared graphics heap"));
    // The logged addresses are 32-bit, so on a 64-bit host only the low half of each pointer is
    // compared.
    char expected[64];
    snprintf(expected, sizeof expected, "shared graphics heap: %x, %x", unsigned(uintptr_t(base)),
             unsigned(uintptr_t(end)));
    EXPECT_TRUE(log.contains(expected));

    auto* canvas = static_cast<char*>(allocateShared(360 * 480 * 2));
    ASSERT_NE(canvas, nullptr);
    EXPECT_GE(canvas, base);
    EXPECT_LE(canvas + 360 * 480 * 2, end);
    // Writing all 345600 bytes proves that the block is mapped and writable, not merely reserved.
    memset(canvas, 0xFF, 360 * 480 * 2);

    // A main-heap pointer is not the shared heap's.
    void* ordinary = allocate(100);
    uint32_t total, before, after, free;
    MemoryAllocatorDlmalloc::statistics(&total, &before, &free);
    // A return of 0 means the pointer was not taken, and the unchanged main-heap figure shows it
    // was not freed either. releaseShared() then passes the same pointer on to the main heap,
    // where the figure drops.
    EXPECT_EQ(SharedGraphicsMemoryAllocator::release(ordinary), 0);
    MemoryAllocatorDlmalloc::statistics(&total, &after, &free);
    EXPECT_EQ(after, before);
    releaseShared(ordinary);
    MemoryAllocatorDlmalloc::statistics(&total, &after, &free);
    EXPECT_LT(after, before);

    // Full: the main heap takes over.
    void* huge = allocateShared(0xC3C000);
    // The request equals the whole segment while canvas still occupies part of it, so it cannot
    // fit there.
    ASSERT_NE(huge, nullptr);
    EXPECT_TRUE(MemoryAllocatorDlmalloc::contains(huge));
    releaseShared(huge);
    EXPECT_EQ(SharedGraphicsMemoryAllocator::release(canvas), 1);
    void* again = allocateShared(360 * 480 * 2);
    EXPECT_EQ(again, canvas);  // the freed block is reused; the segment never shrinks
  });
}

TEST(SharedHeap, TileNumberFromTheEnvironment) {
  struct Case {
    const char* env;
    // The count expected after any fall-back, both in the segment size and in settings().
    uint32_t tiles;
    // Whether a message starting with "TILE_NUMBER " is logged. Zero and junk fall back to 24
    // without one.
    bool refused;
  } cases[] = {
      {"TILE_NUMBER=4", 4, false},
      {"TILE_NUMBER=0", 24, false},
      {"TILE_NUMBER=junk", 24, false},
      {"TILE_NUMBER=4000000", 24, true},      // the segment size would not fit 32 bits
      {"TILE_NUMBER=99999999999", 24, true},  // the number itself does not
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.env);
    // Each case gets its own child, so the heap and settings of one cannot carry over to the next.
    memtest::inChild([&] {
      SegmentCleanup cleanup;
      sim::LogCapture log;
      log.quiet();
      boot({c.env});
      char* base = SharedGraphicsMemoryAllocator::base();
      ASSERT_NE(base, nullptr);
      EXPECT_EQ(uint32_t(SharedGraphicsMemoryAllocator::end() - base),
                SharedGraphicsMemoryAllocator::segmentSize(360, 480, c.tiles));
      EXPECT_EQ(settings().tileNumber, c.tiles);
      EXPECT_EQ(log.contains_prefix("TILE_NUMBER "), c.refused);
    });
  }
}

TEST(SharedHeap, SegmentFailuresCrash) {
  struct Case {
    const char* name;
    int (*shmget)(int32_t, size_t, int);
    // Null keeps the table's own shmat, which is not reached once shmget has failed.
    void* (*shmat)(int, const void*, int);
  } cases[] = {
      {"shmget refused", [](int32_t, size_t, int) { return -1; }, nullptr},
      {"attach gives all ones", [](int32_t, size_t, int) { return 7; },
       [](int, const void*, int) { return reinterpret_cast<void*>(-1); }},
      {"attach gives null", [](int32_t, size_t, int) { return 7; },
       [](int, const void*, int) -> void* { return nullptr; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The segment is created on first use, not by boot(), so the failing calls can be put in after
    // booting and are met by allocate(16). The statement runs in a child process, which keeps the
    // changed table out of the next case.
    EXPECT_EXIT(
        {
          boot({});
          memtest::table().shmget = c.shmget;
          if (c.shmat) memtest::table().shmat = c.shmat;
          SharedGraphicsMemoryAllocator::allocate(16);
        },
        ::testing::ExitedWithCode(255),
        memtest::crashPattern("webkitsupport/platform/memorymanagement/SharedGraphicsMemoryAllocator", "initialize"));
  }
}

// Booting the root is enough here, because the refusal needs no display, settings or segment. The
// expected text ends in "allocatePage" as the start of allocatePageAligned.
TEST(SharedHeap, PageAlignedGraphicsAllocationIsRefused) {
  EXPECT_EXIT(
      {
        memtest::bootRoot();
        GraphicsMemoryAllocatorDlmalloc::allocatePageAligned(4096);
      },
      ::testing::ExitedWithCode(255),
      // The root's log cuts lines at 110 bytes.
      "Webkit Crashed @ webkitsupport/platform/memorymanagement/GraphicsMemoryAllocatorDlmalloc, 49, allocatePage");
}

}  // namespace
