// Settings and records of the simulated "/dev/usr" (user control) driver.
// The settings are process-wide; tests change them before booting and
// reset() them afterwards.
// Test equipment: the root task's start-up and logging run over it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace sim::drivers::usr {

// NDK version range the system reports (query 8). Default from
// NDK_SIM_VERSION=max,min, else 1,1.
void set_version(int max, int min);
// Program arguments and environment (queries 2 and 3): NUL-terminated
// strings ended by an empty string, in a 1024-byte block.
void set_args(const std::vector<std::string>& args);
void set_env(const std::vector<std::string>& env);  // "NAME=value" entries; default: none
void set_stack_size(uint32_t bytes);                // query 14, default 0x40000
void set_heap_max(uint32_t bytes);                  // query 5, default 64 MB
void set_heap_offset(uint32_t bytes);               // query 18, default 0
void set_mempool(uint32_t total, uint32_t used);    // query 16
void set_profiling_period(uint32_t ms);             // left in entry 33 by query 17, default 1000
// Makes every later query `sub_code` fail (-1) until reset(); 0 for none.
void fail_query(uint32_t sub_code);
// Restores every default (and forgets the recorded notices below).
void reset();

// What the driver received (of the notices, at least the latest 2048).
std::vector<uint32_t> thread_end_notices();        // ids of query 7
std::vector<uint32_t> heap_reports();              // `end` of each query 6 report
uint32_t utcb_notices();                           // count of query 15
uint32_t profiling_queries();                      // count of query 17
uint32_t interrupts_state();                       // last of queries 12 (1) / 13 (0)

}  // namespace sim::drivers::usr
