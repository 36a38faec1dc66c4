// The process-wide platform settings record, the environment lookup and the
// build's debug-setting word.
#pragma once

#include <cstddef>
#include <cstdint>

namespace Aurel::Platform {

struct Settings {
  uint32_t word0 = 65536;
  // From HEAP_LIMIT (unsigned): at most 32 MB 131072, 64 MB 262144, 96 MB
  // 524288, larger 1048576; unset counts as 32 MB.
  uint32_t heapSizeClass = 131072;
  uint8_t feedFiltering = 0;     // player setting key 200
  uint8_t lowMemoryNotices = 1;  // message 0x805
  uint32_t tileNumber = 24;      // TILE_NUMBER when it parses to a non-zero number
  int32_t maxAllowances = 4;     // player setting key 103; compared unsigned
};
static_assert(offsetof(Settings, word0) == 0);
static_assert(offsetof(Settings, heapSizeClass) == 4);
static_assert(offsetof(Settings, feedFiltering) == 8);
static_assert(offsetof(Settings, lowMemoryNotices) == 9);
static_assert(offsetof(Settings, tileNumber) == 12);
static_assert(offsetof(Settings, maxAllowances) == 16);
static_assert(sizeof(Settings) == 20);

// Created and filled from the environment on first use; never freed.
Settings& settings();
// The record when it exists, else null (never allocates).
Settings* existingSettings();

// The value of an environment variable, or null.
const char* getEnvironment(const char* name);
// The DebugSetting word of the root's uname record; a failing uname ends the
// process (crash "debugSetting").
uint32_t debugSetting();

}  // namespace Aurel::Platform
