// The program the process entry runs: main, the explicit start-up list
// (which takes the place of C++ static constructors: those would run
// before the service table is bound) and the host allocator, installed
// before anything allocates.
#include "platform/Memory.h"
#include "webkit/Aurel.h"
#include "webkit/ClientImpl.h"
#include "webkit/LibraryPorts.h"

namespace Aurel::Runtime {

namespace {

// Every block of the host comes from the memory front end, which sets
// memory management up on first use.
constexpr ndk::rt::HostAllocator kHostHeap{
    &Aurel::Platform::allocate, &Aurel::Platform::reallocate, &Aurel::Platform::allocateZeroed,
    &Aurel::Platform::allocateAligned, &Aurel::Platform::release};

// Process-wide objects that need the root's services, in order; they run
// after the environment and the standard streams are ready and before main.
constexpr ndk::rt::StartupStep kStartupSteps[] = {
    &installLibraryPorts,
    &createClientImpl,
};

const ndk::rt::Program kProgram{&main, kStartupSteps,
                                sizeof kStartupSteps / sizeof kStartupSteps[0], kHostHeap};

}  // namespace

const ndk::rt::Program& program() { return kProgram; }

}  // namespace Aurel::Runtime
