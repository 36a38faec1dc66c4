// Registration of the simulated drivers with the kernel's registry.
// Test equipment: the root executable and the tests register the drivers
// through it.
//
// SIM_DRIVER_LIST names every driver once; for each name N there is a
// function sim::drivers::register_N() (defined in sim/drivers/src/N*.cpp)
// that registers a fresh driver under its path(s). To add a driver, add
// X(N) to the list and define register_N(); register_all() then calls it.
#pragma once

#define SIM_DRIVER_LIST(X) \
  X(usr)   /* "/dev/usr": log sink, version, arguments, environment, queries */ \
  X(timer) /* "/dev/ndkTimer": clocks, sleeps, one-shot timers */ \
  X(fs0)   /* "/dev/fs0": the handset's file system in the run folder's sandbox */ \
  X(semaphore) /* "/dev/Semaphore": POSIX named and unnamed semaphores */ \
  X(shmem) /* "/dev/shmem": segments over POSIX shared memory */ \
  X(rootgraphics) /* "/dev/rootGraphics": in-memory display and its blit hardware */ \
  X(opengl) /* "/dev/OpenGL": records the forwarded OpenGL ES calls */

namespace sim::drivers {

#define SIM_DRIVER_DECLARE(name) void register_##name();
SIM_DRIVER_LIST(SIM_DRIVER_DECLARE)
#undef SIM_DRIVER_DECLARE

// Registers every driver of the list. The first call registers; later calls
// do nothing unless `fresh` is true (then every driver is registered anew,
// dropping the old ones' state: for tests).
void register_all(bool fresh = false);

}  // namespace sim::drivers
