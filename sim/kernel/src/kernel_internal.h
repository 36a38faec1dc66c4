// What the kernel's own files share and nobody else uses.
#pragma once

namespace sim::kernel::internal {

// Removes the fresh temporary run folder, when this process made one (the
// exit does it too; process_exit() ends with _exit() and calls this first).
void remove_temporary_run_folder();

}  // namespace sim::kernel::internal
