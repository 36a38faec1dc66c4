// How the system starts a native program: the shared object exports
// NDK_PROGRAM_ENTRY_SYMBOL, which the root task's program main thread calls
// with the address of the service table as its only argument.
// Used by the root task and the system side, which start the program, and by
// the program that exports the entry.
#pragma once

#define NDK_PROGRAM_ENTRY_SYMBOL "ndk_program_entry"

namespace ndk {
using program_entry_t = void (*)(void* service_table);
}  // namespace ndk
