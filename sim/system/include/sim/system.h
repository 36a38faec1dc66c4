// The simulated system side: serves the system control queue (0xCC00),
// loads libraries on request, and starts the root task's process the way
// the handset's system would.
// Test equipment: the root executable runs on it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "ndk/message.h"

namespace sim::system {

// Registers the drivers, opens the control queue and starts the thread that
// serves it. Idempotent.
void start();
// Stops serving (the control queue is deleted); start() may be called again.
void stop();

// The program a process runs: a shared object exporting `entry_symbol`.
struct Program {
  void* handle = nullptr;   // dlopen handle
  uint32_t entry = 0;       // address of the entry
};
// Loads PROGRAM; false (with a message in *error) when it cannot be loaded
// or lacks the entry symbol.
constexpr const char* kProgramEntrySymbol = "ndk_program_entry";
bool load_program(const std::string& path, Program* program, std::string* error);

// Prepares the calling thread as the process's root thread: slot 0 := the
// entry address, slot 1 := the process record of `process_id`.
void prepare_root_thread(uint32_t entry, uint32_t process_id);

// Libraries the system side may load, by name. A registered name loads
// that file; any other name is looked for as a file in the folders of
// NDK_SIM_LIBRARY_PATH (colon-separated; default: the folder of the
// running program). The request's digest must equal the file's
// (file_digest); a mismatch is refused with status 34 (EINVAL) and nothing
// is loaded; a name that is not found gives 51 (ENOENT), a file that does
// not load 52 (ENOEXEC). Status 0: loaded.
void register_library(const std::string& name, const std::string& path);
void clear_libraries();
// The digest of a file as the system side computes it (64 bytes:
// SHA-512). False when the file cannot be read.
bool file_digest(const std::string& path, uint8_t digest[64]);
void digest_bytes(const void* data, size_t length, uint8_t digest[64]);
// dlopen handle of a library loaded by request, or null.
void* loaded_library(const std::string& name);

// Sends a control event to the root queue of process 0 (the root task's
// own id): {Device 0xCC00 unless given, Event, SubMsg}. False when the
// root queue does not exist or is full.
bool send_to_root(uint32_t event, uint32_t sub_msg = 0, uint32_t device = ndk::QUEUE_ID_SYSCTRL);

// What the system side received on its control queue, in order (the
// latest 4096 messages).
std::vector<ndk::message_t> received();
void clear_received();
// Waits until a message with that Device/Event has been received (at most
// timeout_ms); true when one has.
bool wait_received(uint32_t device, uint32_t event, int timeout_ms);

}  // namespace sim::system
