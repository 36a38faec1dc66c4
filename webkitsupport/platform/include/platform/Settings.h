// The process-wide platform settings record and the platform's wall clock.
// Read by the platform services and the engine's settings queries.
#pragma once

#include <cstdint>

namespace Aurel::Platform {

struct Settings {
  uint8_t feedFiltering = 0;     // setting key 200
  uint8_t lowMemoryNotices = 1;
  int32_t maxAllowances = 4;     // setting key 103
  uint32_t tileNumber = 24;      // TILE_NUMBER replaces it when it parses to a non-zero number
};

// Created on first use from the host allocator.
Settings& settings();
// The record when it exists, else null (never allocates).
Settings* existingSettings();

// Seconds since 1970 as a double, from the root's UTC time at the first call
// and the ticks since.
double currentTime();

}  // namespace Aurel::Platform
