// The host program's start: `main` has the web engine library loaded and
// calls `aurel_main`, which sets the process up and runs its main loop.
// The process entry runs it; its steps are what the host does before the
// engine runs.
#pragma once

#include "nativedk/runtime.h"

namespace Aurel::Runtime {

// -1 when the engine library cannot be loaded; otherwise the result of
// aurel_main (which does not return once the main loop runs).
int main(int argc, char** argv);
int aurel_main(int argc, char** argv);

// Memory management for the host, set up once by aurel_main.
void setUpMemory();

// The program as the process entry runs it: main, the explicit start-up
// list and the host allocator (the memory front end).
const ndk::rt::Program& program();

}  // namespace Aurel::Runtime
