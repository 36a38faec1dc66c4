// What the kernel's own files share and nobody else uses.
#pragma once

namespace sim::kernel::internal {

// Removes the fresh temporary run folder, when this process made one (the
// exit does it too; process_exit() ends with _exit() and calls this first).
void remove_temporary_run_folder();

// What every end of the process does (exit() and process_exit()): removes
// the fresh run folder and, in a process that forked, the stale run folders
// its children may have left.
void clean_up_run_folders();

}  // namespace sim::kernel::internal
