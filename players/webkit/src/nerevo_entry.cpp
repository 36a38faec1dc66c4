// nerevo's entry, the one symbol the shared object exports: the system side
// hands it to the root task, which calls it with the service table.
#include "ndk/program.h"
#include "webkit/Aurel.h"

extern "C" __attribute__((visibility("default"))) void ndk_program_entry(void* service_table) {
  ndk::rt::ndk_process_entry(service_table, Aurel::Runtime::program());
}
