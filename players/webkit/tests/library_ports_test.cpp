// The host's ports of the text engine and the image codecs, under the root
// task: what the libraries allocate comes from the host's main heap, what
// they read comes through the root's file services (handset paths inside the
// sandbox), and what they log reaches the root's log unchanged. Each case
// runs in a forked child, since memory management is set up once per
// process.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "imagecodec/host.h"
#include "imagecodec/memory.h"
#include "nativedk/runtime.h"
#include "platform/Heaps.h"
#include "platform/Memory.h"
#include "root/files.h"
#include "root/heap.h"
#include "root/log.h"
#include "root/thunks.h"
#include "sim/drivers.h"
#include "sim/fs0_driver.h"
#include "sim/kernel.h"
#include "sim/log_capture.h"
#include "sim/usr.h"
#include "vornbase/data.h"
#include "vornbase/port.h"
#include "webkit/Aurel.h"

namespace {

using Aurel::Platform::MemoryAllocatorDlmalloc;

ndk::_u2r_thunk_table g_table;
char g_env[16];
char** emptyEnvironment() { return reinterpret_cast<char**>(g_env); }

// The root task's services bound as the process entry binds them, memory
// management set up, then the host's start-up list.
void bootHost() {
  sim::drivers::register_all();
  sim::drivers::usr::reset();
  // A sandbox of this test's own.
  std::string top = sim::kernel::run_folder() + "/portstest.XXXXXX";
  ASSERT_NE(mkdtemp(top.data()), nullptr);
  sim::drivers::register_fs0_at(top + "/fs");
  ASSERT_EQ(root::init_file_system(), 1);
  root::init_all_thunks();
  root::user_heap_create();
  g_table = *root::p_u2r_table;
  std::memset(g_env, 0, sizeof g_env);
  g_table.thread_get_env = emptyEnvironment;
  ndk::rt::bind_service_table(&g_table);
  ndk::rt::_getenv_init();
  Aurel::Platform::initializeMemoryManagement();
  // The host's own start-up list installs the ports.
  const ndk::rt::Program& program = Aurel::Runtime::program();
  for (size_t i = 0; i < program.startup_count; ++i) program.startup[i]();
  ASSERT_NE(VornBase::HostPort::Installed(), nullptr);
  ASSERT_NE(imagecodec::host::Installed(), nullptr);
}

uint32_t heapInUse() {
  uint32_t total, inUse, free;
  MemoryAllocatorDlmalloc::statistics(&total, &inUse, &free);
  return inUse;
}

void inChild(void (*body)()) {
  EXPECT_EXIT(
      {
        body();
        ::_exit(::testing::Test::HasFailure() ? 1 : 0);
      },
      ::testing::ExitedWithCode(0), "");
}

// Writes a file into the sandbox; answers its handset path.
std::string sandboxFile(const char* name, const std::string& bytes) {
  const std::string host = sim::drivers::fs0_host_root() + "/" + name;
  FILE* f = std::fopen(host.c_str(), "wb");
  if (f == nullptr) return {};
  std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
  return std::string("/") + name;
}

TEST(LibraryPorts, TextEngineMemoryComesFromTheHostsMainHeap) {
  inChild([] {
    bootHost();
    // The engine's default heap draws on the port.
    const uint32_t before = heapInUse();
    void* block = VornBase::Alloc(300000);
    ASSERT_NE(block, nullptr);
    EXPECT_TRUE(MemoryAllocatorDlmalloc::contains(block));
    EXPECT_GE(heapInUse() - before, 300000u);
    VornBase::Free(block);
    EXPECT_LT(heapInUse() - before, 300000u);
  });
}

TEST(LibraryPorts, ImageCodecMemoryComesFromTheHostsMainHeap) {
  inChild([] {
    bootHost();
    imagecodec::MemoryInterface* memory = imagecodec::GetMemoryManager(0);
    const uint32_t before = heapInUse();
    void* block = memory->allocate(200000);
    ASSERT_NE(block, nullptr);
    EXPECT_TRUE(MemoryAllocatorDlmalloc::contains(block));
    std::memset(block, 0x5A, 200000);
    block = memory->reallocate(block, 200000, 400000);
    ASSERT_NE(block, nullptr);
    EXPECT_TRUE(MemoryAllocatorDlmalloc::contains(block));
    EXPECT_EQ(static_cast<uint8_t*>(block)[199999], 0x5A);
    EXPECT_GE(heapInUse() - before, 400000u);
    memory->free(block);
    EXPECT_LT(heapInUse() - before, 200000u);
  });
}

TEST(LibraryPorts, TextEngineReadsFilesThroughTheRootsFileServices) {
  inChild([] {
    bootHost();
    std::string bytes(10000, '\0');
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = char(i * 7);
    const std::string path = sandboxFile("port-font.bin", bytes);
    ASSERT_FALSE(path.empty());

    // The handset path is served from the sandbox, whole.
    int32_t err = -1;
    VornBase::CMemoryData* data = VornBase::CreateMemoryDataFromFile(&err, path.c_str());
    ASSERT_NE(data, nullptr) << err;
    EXPECT_EQ(err, 0);
    EXPECT_EQ(data->Size(), int32_t(bytes.size()));
    VornBase::MData::TMemoryBlock* block = data->GetBlock(&err, 0);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(std::memcmp(block->iData, bytes.data(), bytes.size()), 0);
    delete data;

    // Reads at an offset through the simple file system.
    VornBase::CFileData* file = VornBase::CFileData::Create(&err, path.c_str(), 5000, true, nullptr);
    ASSERT_NE(file, nullptr) << err;
    EXPECT_EQ(file->Size(), int32_t(bytes.size()));
    block = file->GetBlock(&err, 9000);
    ASSERT_NE(block, nullptr) << err;
    EXPECT_EQ(uint8_t(block->iData[9000 - block->iOffset]), uint8_t(9000 * 7));
    file->ReleaseBlock(block);
    delete file;

    // The Linux path of the same file is outside the handset's file system.
    const std::string host = sim::drivers::fs0_host_root() + "/port-font.bin";
    EXPECT_EQ(VornBase::CreateMemoryDataFromFile(&err, host.c_str()), nullptr);
    EXPECT_EQ(err, VornBase::KErrNotFound);
  });
}

TEST(LibraryPorts, LogLinesReachTheRootsLogUnchanged) {
  inChild([] {
    bootHost();
    root::set_logging_level(2);
    sim::LogCapture log;
    log.quiet();
    VornBase::HostPort::Log(0, "BenchmarkTextDrawing: error %d when drawing text", 7);
    imagecodec::host::LogPrintf(2, "Case of QGA_COMP_Identity\n");
    imagecodec::host::LogPrintf(3, "above the log level\n");
    EXPECT_TRUE(log.in_order({"BenchmarkTextDrawing: error 7 when drawing text", "Case of QGA_COMP_Identity\n"}));
    EXPECT_EQ(log.count("above the log level\n"), 0u);
  });
}

}  // namespace
