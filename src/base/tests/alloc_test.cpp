// Heaps, owner-recording engine allocation, the registry and debug printing.
#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "vornbase/alloc.h"
#include "vornbase/globals.h"

using namespace VornBase;

namespace {

// Sizes are charged rounded up to a multiple of 4, and never less than 4: Alloc(0) counts 4 and
// Alloc(5) counts 8, which makes 12. Freeing brings Used() back to 0, while Peak() keeps the
// highest total.
TEST(THeapTest, RoundsSizesAndCountsWithoutHeader) {
  THeap heap(1000);
  void* a = heap.Alloc(0);
  EXPECT_EQ(heap.Used(), 4);
  void* b = heap.Alloc(5);
  EXPECT_EQ(heap.Used(), 12);
  heap.Free(a);
  heap.Free(b);
  EXPECT_EQ(heap.Used(), 0);
  EXPECT_EQ(heap.Peak(), 12);
  heap.Free(nullptr);
}

TEST(THeapTest, LimitMayBeReachedExactlyAndPeakStays) {
  THeap heap(8);
  void* a = heap.Alloc(4);
  void* b = heap.Alloc(4);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  // 4 + 4 has already reached the limit of 8. The refused request must not raise the peak, which
  // is still 8 at the end.
  EXPECT_EQ(heap.Alloc(4), nullptr);
  heap.Free(a);
  void* c = heap.Alloc(4);
  EXPECT_NE(c, nullptr);
  EXPECT_EQ(heap.Peak(), 8);
  heap.Free(b);
  heap.Free(c);
}

TEST(THeapTest, SizesNearTheLimitOf32BitsNeverWrap) {
  THeap heap(0x7fffffff);
  // Rounding 0xFFFFFFFF or 0xFFFFFFFD up to a multiple of 4 in 32 bits wraps to 0, which would
  // look like a tiny request. 0xFFFFFFFC and 0x80000000 turn negative as int32_t, and 0x7FFFFFFF
  // rounds to 0x80000000, just over the limit.
  for (uint32_t size : {0xFFFFFFFFu, 0xFFFFFFFDu, 0xFFFFFFFCu, 0x80000000u, 0x7FFFFFFFu}) {
    EXPECT_EQ(heap.Alloc(size), nullptr) << size;
    EXPECT_EQ(heap.Used(), 0);
  }
  // The engine entry point refuses them too (its owner record is added).
  EXPECT_EQ(VornBase::Alloc(0xFFFFFFFCu), nullptr);
  // This size is 7 below 2^32, so adding a record of 8 bytes, for example, would wrap the sum to
  // 1.
  EXPECT_EQ(VornBase::Alloc(0xFFFFFFF9u), nullptr);
}

// Keeps a copy of each block description, so the list stays usable after Visit returns. Returning
// 0 lets the walk go on to the next block.
struct TWalkRecorder : MBlockVisitor {
  std::vector<TBlockInfo> iBlocks;
  int Visit(const TBlockInfo& info) override {
    iBlocks.push_back(info);
    return 0;
  }
};

// Reduces a walk to (size, in use) pairs in visiting order. Sizes include the block's own
// overhead, so the pairs of one heap add up to its whole usable arena, for example 68 + 28 = 96.
std::vector<std::pair<int32_t, int32_t>> Blocks(TSimpleHeap& heap) {
  TWalkRecorder r;
  EXPECT_EQ(heap.Walk(&r), 0);
  std::vector<std::pair<int32_t, int32_t>> out;
  for (auto& b : r.iBlocks) out.push_back({b.size, b.inUse});
  return out;
}

typedef std::vector<std::pair<int32_t, int32_t>> TBlocks;

TEST(TSimpleHeapTest, ArenaBecomesOneFreeBlockRoundedTo8) {
  alignas(8) int32_t arena[25];
  TSimpleHeap heap(arena, 100);
  EXPECT_EQ(Blocks(heap), (TBlocks{{96, 0}}));
}

// The request of 70 is rounded to 72 and gets 8 bytes of block overhead, which gives 80. Since the
// rest is too small to split off, the caller gets the whole block of 96 and Used() charges all of
// it.
TEST(TSimpleHeapTest, SmallRemainderIsNotSplitOff) {
  alignas(8) int32_t arena[25];
  TSimpleHeap heap(arena, 100);
  void* p = heap.Alloc(70);  // need 80, remainder 16 is not more than 16
  ASSERT_NE(p, nullptr);
  // The payload starts one int32_t into the block, so 4 bytes of bookkeeping lie directly in front
  // of it.
  EXPECT_EQ(reinterpret_cast<int32_t*>(p), arena + 1);
  EXPECT_EQ(heap.Used(), 96);
  EXPECT_EQ(Blocks(heap), (TBlocks{{96, 1}}));
  EXPECT_EQ(heap.Alloc(1), nullptr);
}

TEST(TSimpleHeapTest, LargerRemainderIsSplit) {
  alignas(8) int32_t arena[25];
  TSimpleHeap heap(arena, 100);
  ASSERT_NE(heap.Alloc(60), nullptr);  // need 68, remainder 28
  EXPECT_EQ(Blocks(heap), (TBlocks{{68, 1}, {28, 0}}));
  EXPECT_EQ(heap.Used(), 68);
}

// The arena has 256 bytes and each block takes 20 + 8 = 28, so the peak is 84. Freeing the third
// block joins it to the tail of 172, giving 200. The second then has free neighbours on both sides
// and must merge with both: 28 + 28 + 200 = 256.
TEST(TSimpleHeapTest, FreeingFirstThirdSecondCoalescesEverything) {
  alignas(8) int32_t arena[64];
  TSimpleHeap heap(arena, sizeof arena);
  void* a = heap.Alloc(20);
  void* b = heap.Alloc(20);
  void* c = heap.Alloc(20);
  ASSERT_TRUE(a && b && c);
  heap.Free(a);
  heap.Free(c);
  heap.Free(b);
  EXPECT_EQ(Blocks(heap), (TBlocks{{256, 0}}));
  EXPECT_EQ(heap.Used(), 0);
  EXPECT_EQ(heap.Peak(), 84);
}

TEST(TSimpleHeapTest, NextFitWrapsAndHugeRequestsFail) {
  alignas(8) int32_t arena[64];
  TSimpleHeap heap(arena, sizeof arena);
  void* a = heap.Alloc(100);
  void* b = heap.Alloc(100);
  ASSERT_TRUE(a && b);
  heap.Free(a);
  // Two blocks of 108 leave a tail of 40, too small for a third, so only the freed first block can
  // serve this request.
  void* c = heap.Alloc(100);  // the rover wraps back to the start
  EXPECT_EQ(c, a);
  EXPECT_EQ(heap.Alloc(0xFFFFFFFFu), nullptr);
  // Adding the 8 bytes of overhead to this size gives exactly 2^32, which is 0 in 32 bits.
  EXPECT_EQ(heap.Alloc(0xFFFFFFF8u), nullptr);
}

TEST(TSimpleHeapTest, LeakCheckFollowsPointersAndEngineObjects) {
  alignas(8) static int32_t arena[4096];
  TSimpleHeap heap(arena, sizeof arena);
  // A long linked list (deeper than the mark stack) reachable from a root.
  void* head = nullptr;
  // Each node stores the address of the one before, so the last node leads to all 300, but only
  // through a chain 300 links deep.
  for (int i = 0; i < 300; ++i) {
    void** node = static_cast<void**>(heap.Alloc(8));
    ASSERT_NE(node, nullptr);
    node[0] = head;
    head = node;
  }
  // The root range is the variable itself, given by address and size in bytes. A result of 1 means
  // that every used block was reached; an unreachable one asserts instead.
  EXPECT_EQ(heap.CheckLeaks(&head, sizeof head), 1);
  // An object allocated through the engine entry point is found by the
  // address the engine hands out.
  MAllocator* previous = SetAllocator(&heap);
  void* object = VornBase::Alloc(16);
  SetAllocator(previous);
  // The list is still allocated, so its head has to stay among the roots or its nodes would count
  // as leaked.
  void* roots[2] = {head, object};
  EXPECT_EQ(heap.CheckLeaks(roots, sizeof roots), 1);
  VornBase::Free(object);
}

TEST(TSimpleHeapDeathTest, UnreachableBlockAsserts) {
  alignas(8) static int32_t arena[256];
  TSimpleHeap heap(arena, sizeof arena);
  void* kept = heap.Alloc(8);
  heap.Alloc(8);  // unreachable
  EXPECT_DEATH(heap.CheckLeaks(&kept, sizeof kept), "");
}

// Each death statement runs in a child process, so the failed double free leaves this process's
// heap as it was for the second check. The foreign pointer is one int32_t into its array, so the
// word in front of it can be read.
TEST(TSimpleHeapDeathTest, ForeignOrDoubleFreeAsserts) {
  alignas(8) static int32_t arena[256];
  TSimpleHeap heap(arena, sizeof arena);
  void* p = heap.Alloc(8);
  heap.Free(p);
  EXPECT_DEATH(heap.Free(p), "");
  int32_t outside[4] = {};
  EXPECT_DEATH(heap.Free(outside + 1), "");
}

// Engine allocation records the allocator that made a block.
TEST(EngineAllocTest, BlocksGoBackToTheAllocatorThatMadeThem) {
  THeap first(1 << 20), second(1 << 20);
  MAllocator* previous = SetAllocator(&first);
  void* p = VornBase::Alloc(40);
  struct TObject : Root {
    int32_t iValue = 7;
  };
  TObject* object = new TObject;
  ASSERT_NE(p, nullptr);
  ASSERT_NE(object, nullptr);
  EXPECT_EQ(OwnerOf(p), &first);
  const int32_t used = first.Used();
  // From here the current allocator is not the one that made the blocks. Free and delete must go
  // by the recorded owner; a peak of 0 in the second heap shows that it was never involved.
  SetAllocator(&second);
  VornBase::Free(p);
  delete object;
  EXPECT_EQ(first.Used(), 0) << used;
  EXPECT_EQ(second.Used(), 0);
  EXPECT_EQ(second.Peak(), 0);
  SetAllocator(previous);
}

TEST(EngineAllocTest, NoCurrentAllocatorGivesNull) {
  MAllocator* previous = SetAllocator(nullptr);
  struct TObject : Root {
    int32_t iValue;
  };
  EXPECT_EQ(VornBase::Alloc(4), nullptr);
  // Root's operator new reports failure by returning null rather than by throwing, so callers have
  // to test the result of new.
  EXPECT_EQ(new TObject, nullptr);
  SetAllocator(previous);
}

TEST(EngineAllocDeathTest, FreeingAForeignBlockAsserts) {
  int32_t notEngine[8] = {};
  // The pointer lies 16 bytes into a zeroed array, so the words in front of it, where an owner
  // record would be sought, are readable and name no allocator.
  EXPECT_DEATH(VornBase::Free(notEngine + 4), "");
}

// ---- registry and context ----

TEST(GlobalsTest, RegistryGetSetReplace) {
  // The context is shared by all tests in the process, so entries left by an earlier one have to
  // go first.
  ResetGlobals();
  EXPECT_EQ(GetGlobalPtr(KGlobalIdEngine), nullptr);
  int a = 0, b = 0;
  EXPECT_EQ(SetGlobalPtr(KGlobalIdEngine, &a), 0);
  EXPECT_EQ(GetGlobalPtr(KGlobalIdEngine), &a);
  EXPECT_EQ(SetGlobalPtr(KGlobalIdEngine, &b), 0);
  EXPECT_EQ(GetGlobalPtr(KGlobalIdEngine), &b);
  EXPECT_EQ(TEngineGlobals::Instance()->iRegistry.Count(), 1);
  // A null value still makes an entry, so the count rises to 2, whereas replacing the engine
  // pointer above left it at 1.
  EXPECT_EQ(SetGlobalPtr(KGlobalIdRenderer, nullptr), 0);
  EXPECT_EQ(TEngineGlobals::Instance()->iRegistry.Count(), 2);
  // The context's own id cannot be set; looking it up gives the context instance itself.
  EXPECT_EQ(SetGlobalPtr(KGlobalIdContext, &a), KErrArgument);
  EXPECT_EQ(GetGlobalPtr(KGlobalIdContext), TEngineGlobals::Instance());
  EXPECT_EQ(GetGlobals(), TEngineGlobals::Instance());
  ResetGlobals();
  EXPECT_EQ(GetGlobalPtr(KGlobalIdEngine), nullptr);
  EXPECT_EQ(TEngineGlobals::Instance()->iRegistry.Count(), 0);
}

void NoopAssert(int, const char*, int) {}
void NoopPrint(const char*) {}

TEST(GlobalsTest, ResetKeepsHooksAndAllocatorClearsNames) {
  TAssertHook oldAssert = SetAssertHook(NoopAssert);
  TDebugPrintHook oldPrint = SetDebugPrintHook(NoopPrint);
  MAllocator* allocator = GetAllocator();
  SetGlobalName("abc");
  SetGlobalNarrowName("narrow");
  EXPECT_EQ(TEngineGlobals::Instance()->iName.CompareUtf8("abc", false), 0);
  EXPECT_STREQ(GetGlobalNarrowName(), "narrow");
  // The length counts the terminating zero: 6 characters + 1.
  EXPECT_EQ(TEngineGlobals::Instance()->iNarrowLength, 7);
  ResetGlobals();
  EXPECT_EQ(TEngineGlobals::Instance()->iName.Length(), 0);
  EXPECT_EQ(GetGlobalNarrowName(), nullptr);
  EXPECT_EQ(GetAssertHook(), NoopAssert);
  EXPECT_EQ(GetDebugPrintHook(), NoopPrint);
  EXPECT_EQ(GetAllocator(), allocator);
  // The setters return the hook they replace, so restoring the old ones also checks that the reset
  // left these in place.
  EXPECT_EQ(SetAssertHook(oldAssert), NoopAssert);
  EXPECT_EQ(SetDebugPrintHook(oldPrint), NoopPrint);
}

TEST(GlobalsTest, CreateAtBuildsAFreshContext) {
  EXPECT_EQ(TEngineGlobals::CreateAt(nullptr), nullptr);
  alignas(TEngineGlobals) unsigned char storage[sizeof(TEngineGlobals)];
  TEngineGlobals* g = TEngineGlobals::CreateAt(storage);
  ASSERT_NE(g, nullptr);
  // The context points into itself, so it must stay at the address where it was built; a bytewise
  // copy would still use the first one's heap.
  EXPECT_EQ(g->iAllocator, &g->iHeap);
  EXPECT_EQ(g->iHeap.Limit(), 0x3af000);
  EXPECT_EQ(g->iRegistry.iBudget, 0x7fffffff);
  EXPECT_EQ(g->iRegistry.iKeyOffset, -1);
  EXPECT_EQ(g->iRegistry.iRing.iOwns, 1);
  EXPECT_EQ(AlwaysOk(), 0);
}

TEST(GlobalsTest, LeakCheckOfTheContextFollowsTheRegistry) {
  alignas(8) static int32_t arena[1024];
  TSimpleHeap heap(arena, sizeof arena);
  // Resetting before the switch leaves the registry empty, so what it allocates from here on comes
  // from the arena.
  ResetGlobals();
  MAllocator* previous = SetAllocator(&heap);
  int value = 0;
  ASSERT_EQ(SetGlobalPtr(KGlobalIdEngine, &value), 0);
  ASSERT_EQ(SetGlobalPtr(KGlobalIdRenderer, &value), 0);
  SetGlobalName("engine");
  EXPECT_GT(heap.Used(), 0);
  EXPECT_EQ(CheckGlobalsForLeaks(), 1);  // entries, nodes and the name are reachable
  // This must run while the local heap still exists, since the entries and the name live in it.
  // Used() of 0 then shows that every block was given back.
  ResetGlobals();
  EXPECT_EQ(heap.Used(), 0);
  SetAllocator(previous);
}

// Writes to stderr because that is the stream a death test matches. It returns normally, so ending
// the process is left to AssertFailed.
void StderrAssert(int code, const char* file, int line) {
  fprintf(stderr, "hook %d %s %d\n", code, file, line);
}

TEST(GlobalsDeathTest, AssertFailedRunsTheHookThenEnds) {
  EXPECT_DEATH(
      {
        SetAssertHook(StderrAssert);
        AssertFailed(KAssertCode, KAssertFile, KAssertLineCondition);
      },
      "hook -2 \\.\\./\\.\\./src/base/qe_error 140");
}

// ---- debug printing ----

std::string gPrinted;
// Each call overwrites the text of the one before, so a comparison also shows that a whole message
// arrives in a single hook call.
void CapturePrint(const char* text) { gPrinted = text; }

TEST(DebugPrintTest, ArgumentKindsBackToBack) {
  TDebugPrintHook old = SetDebugPrintHook(CapturePrint);
  // The edges start after a leading word and are stored as left, top, right, bottom, but printed
  // as l, r, t, b. Reading from the first word would print l=0.
  struct {
    int32_t lead, l, t, r, b;
  } rect = {0, 1, 2, 3, 4};
  int32_t point[2] = {5, -6};
  struct TCase {
    TDebugArg arg;
    const char* text;
  } cases[] = {
      {TDebugArg::Rect(&rect), "l=1 r=3 t=2 b=4"},
      {TDebugArg::Point(point), "x=5 y=-6"},
      {TDebugArg::Int(-255, 16), "-FF"},
      {TDebugArg::Hex(0x7fffffff), "7FFFFFFF"},
      {TDebugArg::Int(INT_MIN, 10), "-2147483648"},
      {TDebugArg::Int(INT_MIN, 16), "-80000000"},
      {TDebugArg::Int(INT_MIN, 2), "-10000000000000000000000000000000"},
      {TDebugArg::Int(35, 36), "Z"},
      {TDebugArg::Int(123, 0), "123"},   // bad radix: decimal
      {TDebugArg::Int(123, 1), "123"},
      {TDebugArg::Int(123, 37), "123"},
      {TDebugArg::Int(0, 10), "0"},
      {TDebugArg::Text("abc"), "abc"},
      {TDebugArg(), ""},
      {TDebugArg(1, 99), ""},
  };
  for (const TCase& c : cases) {
    // The marker tells an empty message from a hook that was not called.
    gPrinted = "unset";
    DebugPrint(c.arg);
    EXPECT_EQ(gPrinted, c.text);
  }
  DebugPrint(TDebugArg::Text("a"), TDebugArg::Int(1), TDebugArg::Text("b"), TDebugArg::Hex(255));
  EXPECT_EQ(gPrinted, "a1bFF");
  SetDebugPrintHook(old);
}

TEST(DebugPrintTest, LongTextIsCutAt255) {
  TDebugPrintHook old = SetDebugPrintHook(CapturePrint);
  std::string longText(300, 'x');
  // The text alone fills the 255 characters, so nothing of the number may appear.
  DebugPrint(TDebugArg::Text(longText.c_str()), TDebugArg::Int(12345));
  EXPECT_EQ(gPrinted, std::string(255, 'x'));
  SetDebugPrintHook(old);
}

TEST(DebugPrintTest, FormatIntNeverWritesAtOrPastEnd) {
  char buffer[8];
  // The text needs 6 characters, so rooms 0 to 5 cut it short and 6 fits exactly. The '#' at the
  // end position must survive each time, which also rules out a terminating zero there.
  for (int room = 0; room <= 6; ++room) {
    memset(buffer, '#', sizeof buffer);
    char* cursor = buffer;
    FormatInt(-12345, &cursor, buffer + room, 10);
    EXPECT_LE(cursor, buffer + room);
    EXPECT_EQ(buffer[room], '#');
    if (room == 0) { EXPECT_EQ(cursor, buffer); }
    if (room == 6) { EXPECT_EQ(std::string(buffer, 6), "-12345"); }
  }
}

}  // namespace
