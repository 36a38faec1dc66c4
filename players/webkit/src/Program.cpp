// The program the process entry runs: main and the explicit start-up list,
// which takes the place of C++ static constructors (those would run before
// the service table is bound). Steps run in order, after the environment
// and the standard streams are ready and before main.
#include "webkit/Aurel.h"

namespace Aurel::Runtime {

namespace {

// Further process-wide objects that need the root's services (the I/O
// multiplexer, the bridge timers' constants) are created by steps added to
// this list, after the platform layer is bound.
constexpr ndk::rt::StartupStep kStartupSteps[] = {
    &bindPlatformLayer,
};

const ndk::rt::Program kProgram{&main, kStartupSteps, sizeof kStartupSteps / sizeof kStartupSteps[0]};

}  // namespace

const ndk::rt::Program& program() { return kProgram; }

}  // namespace Aurel::Runtime
