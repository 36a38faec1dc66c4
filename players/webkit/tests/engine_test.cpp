// Loading the engine library: the log lines around the root's loadlibrary
// and the initialisation entry, and main's result when the load fails. The
// root task's loader is replaced by a small table; the stand-in library is
// loaded by the test as the system side would.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "nativedk/runtime.h"
#include "webkit/Aurel.h"
#include "webkit/Engine.h"

namespace {

// The fakes below record into these globals what the code under test asked for, and the tests read
// them afterwards. Only g_lines is cleared in SetUp, so a test sets g_load_result itself before it
// starts a load.
std::vector<std::string> g_lines;
int g_load_result = 0;
std::string g_loaded_name;
bool g_digest_matches = false;
thread_local int t_errno = 0;

// Keeps each line as level, colon, text, so level 2 with "abc" becomes "2:abc". Text beyond 199
// characters is cut off.
void fake_log_vprintf(unsigned level, const char* format, va_list args) {
  char line[200];
  std::vsnprintf(line, sizeof line, format, args);
  g_lines.push_back(std::to_string(level) + ":" + line);
}
int fake_loadlibrary(const char* name, const uint8_t* digest) {
  g_loaded_name = name;
  g_digest_matches = std::memcmp(digest, Aurel::WebKit::Engine::kExpectedDigest, 64) == 0;
  // Written only on failure, so a successful load leaves the earlier errno in place.
  if (g_load_result != 0) t_errno = g_load_result;
  return g_load_result;
}
// Hands out the address of t_errno in 32 bits, which requires that address to fit in 32 bits. This
// is how the errno set by the fake loader gets into the failure line.
uint32_t fake_tls(uint32_t) { return uint32_t(reinterpret_cast<uintptr_t>(&t_errno)); }

class EngineLoad : public ::testing::Test {
 protected:
  void SetUp() override {
    // Services not filled in below stay null, so code that starts using another one needs a fake
    // here.
    std::memset(static_cast<void*>(&table_), 0, sizeof table_);
    table_.log_vprintf = fake_log_vprintf;
    table_.loadlibrary = fake_loadlibrary;
    table_.USYSLIB_TlsGetAddr = fake_tls;
    saved_ = ndk::rt::service_table();
    ndk::rt::bind_service_table(&table_);
    g_lines.clear();
    library_ = dlopen(NDK_ENGINE_PATH, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library_, nullptr) << dlerror();
  }
  void TearDown() override {
    ndk::rt::bind_service_table(saved_);
    // TearDown also runs after the ASSERT in SetUp has failed, when library_ is null.
    if (library_) dlclose(library_);
  }
  // The first and last four of the 64 digest bytes, 19 characters in all.
  std::string digest_text() const {
    const uint8_t* d = Aurel::WebKit::Engine::kExpectedDigest;
    char text[40];
    std::snprintf(text, sizeof text, "%02X%02X%02X%02X...%02X%02X%02X%02X", d[0], d[1], d[2], d[3], d[60], d[61],
                  d[62], d[63]);
    return text;
  }
  ndk::_u2r_thunk_table table_;
  const ndk::_u2r_thunk_table* saved_ = nullptr;
  void* library_ = nullptr;
};

TEST_F(EngineLoad, LoadsByNameAndDigestThenCallsTheInitialisationEntryOnce) {
  g_load_result = 0;
  ASSERT_TRUE(Aurel::WebKit::Engine::loadAndInitialise());
  EXPECT_EQ(g_loaded_name, "AurelWebKitLDLL.ldll");
  EXPECT_TRUE(g_digest_matches);
  char calling[80];
  std::snprintf(calling, sizeof calling, "2:### Calling __init_dll__AurelWebKit (0x%x)",
                unsigned(reinterpret_cast<uintptr_t>(Aurel::WebKit::Engine::slotAddress(0))));
  std::vector<std::string> expected = {
      "2:### About to call loadlibrary('AurelWebKitLDLL.ldll', '" + digest_text() + "')",
      "2:loadlibrary('AurelWebKitLDLL.ldll') successful!", calling, "2:### __init_dll__AurelWebKit returned"};
  // Comparing the whole list also fixes the order and shows that the entry's call was logged once.
  EXPECT_EQ(g_lines, expected);
  EXPECT_NE(Aurel::WebKit::Engine::__init_dll__AurelWebKit_slot(), nullptr);
}

TEST_F(EngineLoad, RefusedLibraryMakesMainReturnMinusOne) {
  g_load_result = 34;
  EXPECT_EQ(Aurel::Runtime::main(0, nullptr), -1);
  std::vector<std::string> expected = {
      "2:Inside AurelWebKit main",
      "2:### About to call loadlibrary('AurelWebKitLDLL.ldll', '" + digest_text() + "')",
      "2:loadlibrary('AurelWebKitLDLL.ldll') failed!, ret: 34, errno: 34"};
  // The list ends at the failure, with no line about calling the initialisation entry.
  EXPECT_EQ(g_lines, expected);
}

}  // namespace
