// The service table: golden order, layout, no null slot, the two passes,
// the platform slots and the unsupported mutex-attribute slots.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>

#include "ndk/errno.h"
#include "ndk/tls.h"
#include "root/log.h"
#include "root/thunks.h"
#include "sim/kernel.h"
#include "sim/log_capture.h"

namespace {

// Checks the table of service pointers, first its layout and names against numbers written by
// hand, then what the filling passes store in it. slot() copies the raw pointer at byte 4 * n, so
// the table is read as an array of 4-byte pointers whatever the type of each member. The table is
// shared by the whole process. FilledTable therefore fills it again before each of its tests, and
// a test may leave it changed.
const void* slot(unsigned n) {
  const void* p;
  std::memcpy(&p, reinterpret_cast<const char*>(root::p_u2r_table) + 4 * n, sizeof p);
  return p;
}

// Written out by hand (not from the list): a mistake in the list must not
// also be in the test.
TEST(ServiceTable, GoldenSlotNumbers) {
  struct Row {
    unsigned slot;
    const char* name;
  } golden[] = {
      // clang-format off
      {0, "set_timer"},          {7, "getlocaltime"},       {8, "post_mesg"},
      {11, "peek_mesg"},         {12, "shmget"},            {16, "sbrk"},
      {20, "thread_get_args"},   {23, "_exit"},             {25, "loadlibrary"},
      {31, "getmempoolinfo"},    {32, "log_print"},         {35, "setlasterr"},
      {36, "pthread_self"},      {44, "pthread_exit"},      {52, "pthread_mutexattr_gettype"},
      {58, "pthread_once"},      {61, "pthread_create"},    {64, "getnotifythread"},
      {66, "thread_resume"},     {67, "gettimeofday"},      {70, "_thread_exit"},
      {75, "user_perthread_libspace"}, {77, "USYSLIB_TlsGetAddr"}, {78, "sched_yield"},
      {79, "pthread_condattr_init"}, {88, "pthread_cond_timedwait"}, {89, "uname"},
      {90, "sem_open"},          {98, "sem_post"},          {99, "vgGetError"},
      {185, "vgGetString"},      {186, "vguEllipse"},       {194, "vguComputeWarpQuadToQuad"},
      {195, "glAlphaFunc"},      {233, "glActiveTexture"},  {277, "glGetError"},
      {338, "glViewport"},       {339, "close"},            {348, "open2"},
      {353, "getdents"},         {359, "rename"},           {369, "access"},
      {370, "eglGetError"},      {401, "eglCopyBuffers"},   {402, "GraphicsInit"},
      {407, "graphics_alloc"},   {410, "RasterFillC16"},    {425, "RasterStretchBltC16"},
      {430, "RasterFinish"},     {431, "atomic_incr"},      {432, "atomic_decr"},
      // clang-format on
  };
  // EXPECT and not ASSERT, so one run reports every row that is off, which helps to see where a
  // shift begins.
  for (const Row& r : golden) EXPECT_STREQ(ndk::kThunkNames[r.slot], r.name) << "slot " << r.slot;
  // The names alone do not fix the layout. A member must also sit at 4 times its slot number, for
  // example pthread_create at 4 * 61 = 244.
  EXPECT_EQ(offsetof(ndk::_u2r_thunk_table, set_timer), 0u);
  EXPECT_EQ(offsetof(ndk::_u2r_thunk_table, loadlibrary), 4u * 25);
  EXPECT_EQ(offsetof(ndk::_u2r_thunk_table, pthread_create), 4u * 61);
  EXPECT_EQ(offsetof(ndk::_u2r_thunk_table, rename), 4u * 359);
  EXPECT_EQ(offsetof(ndk::_u2r_thunk_table, atomic_decr), 4u * 432);
  // Slots 0 to 432 are 433 pointers of 4 bytes: 1732 bytes, with no padding or extra member.
  EXPECT_EQ(sizeof(ndk::_u2r_thunk_table), 1732u);
}

TEST(ServiceTable, NamesAreUnique) {
  std::set<std::string> names(std::begin(ndk::kThunkNames), std::end(ndk::kThunkNames));
  // A repeated name would be stored once in the set and bring the size below 433.
  EXPECT_EQ(names.size(), 433u);
}

class FilledTable : public ::testing::Test {
 protected:
  void SetUp() override { root::init_all_thunks(); }
};

TEST_F(FilledTable, NoSlotIsNull) {
  for (unsigned n = 0; n < NDK_THUNK_COUNT; ++n) EXPECT_NE(slot(n), nullptr) << ndk::kThunkNames[n];
}

TEST_F(FilledTable, PlatformSlotsAddressTheCallersStorage) {
  // The slot returns the address as an integer. It must be that of the calling thread's own
  // storage, as the simulated kernel reports it for the same thread.
  EXPECT_EQ(root::p_u2r_table->USYSLIB_TlsGetAddr(ndk::IDX_THREAD_LAST_ERROR),
            reinterpret_cast<uintptr_t>(sim::kernel::tls_addr(ndk::IDX_THREAD_LAST_ERROR)));
  EXPECT_EQ(root::p_u2r_table->user_perthread_libspace(), sim::kernel::tls_libspace());
  // The first pass alone leaves the root task's null-returning slot 75.
  root::init_thunks();
  // The table now holds the first pass only; the next FilledTable test fills it again in SetUp.
  EXPECT_EQ(root::p_u2r_table->user_perthread_libspace(), nullptr);
}

TEST_F(FilledTable, MutexAttributeTypeIsNotSupportedAndTouchesNothing) {
  alignas(8) unsigned char record[64];
  // A known pattern in the whole record makes a write to any of its bytes visible in the memcmp
  // below. The value of type serves the same purpose for the output argument.
  std::memset(record, 0xA5, sizeof record);
  unsigned char before[64];
  std::memcpy(before, record, sizeof record);
  int type = 12345;
  auto* attr = reinterpret_cast<ndk::pthread_mutexattr_t*>(record);
  EXPECT_EQ(root::p_u2r_table->pthread_mutexattr_gettype(attr, &type), ndk::NDK_ENOTSUP);
  EXPECT_EQ(root::p_u2r_table->pthread_mutexattr_settype(attr, 1), ndk::NDK_ENOTSUP);
  EXPECT_EQ(std::memcmp(record, before, sizeof record), 0);
  EXPECT_EQ(type, 12345);
}

// Written out by hand: the slots the thread pass stores (the root task's
// thread functions, slot 75 and slot 359), and no other.
TEST_F(FilledTable, TheThreadPassStoresItsRowsOnly) {
  const std::set<unsigned> thread_pass = {36, 37, 38, 39, 44, 45, 48, 49, 50, 51,
                                          54, 56, 59, 60, 61, 62, 63, 75, 359};
  // A copy of the complete table, taken before it is overwritten, gives the pointers that the
  // thread pass is expected to store again.
  ndk::_u2r_thunk_table filled;
  std::memcpy(static_cast<void*>(&filled), root::p_u2r_table, sizeof filled);
  // A marker in every slot, then the thread pass alone.
  std::memset(static_cast<void*>(root::p_u2r_table), 0xA5, sizeof filled);
  root::init_pthread_thunks();
  for (unsigned n = 0; n < NDK_THUNK_COUNT; ++n) {
    const void* expected;
    std::memcpy(&expected, reinterpret_cast<const char*>(&filled) + 4 * n, sizeof expected);
    // Both directions count: a listed slot must hold its final pointer, and any other must still
    // hold the marker. A slot that the pass stores by mistake is therefore found as well as one it
    // misses.
    if (thread_pass.count(n)) {
      EXPECT_EQ(slot(n), expected) << ndk::kThunkNames[n];
    } else {
      EXPECT_EQ(reinterpret_cast<uintptr_t>(slot(n)), 0xA5A5A5A5u) << ndk::kThunkNames[n];
    }
  }
  // The checks above do not return early on failure, so this line is reached and the markers do
  // not stay in the shared table.
  root::init_all_thunks();
}

TEST_F(FilledTable, LogAndLastErrorSlotsAreTheRootServices) {
  sim::LogCapture log;
  log.quiet();
  root::p_u2r_table->log_print(0, "through the table");
  EXPECT_TRUE(log.contains("through the table"));
  root::p_u2r_table->setlasterr(27);
  EXPECT_EQ(root::p_u2r_table->getlasterr(), 27);
  int max = 0, min = 0;
  root::p_u2r_table->get_root_version(&max, &min);
  EXPECT_EQ(max, 1);
  EXPECT_EQ(min, 1);
  ndk::atomic_t a{5};
  // Both calls return the value after the change: 5 becomes 6, then 5 again.
  EXPECT_EQ(root::p_u2r_table->atomic_incr(&a), 6);
  EXPECT_EQ(root::p_u2r_table->atomic_decr(&a), 5);
}

}  // namespace
