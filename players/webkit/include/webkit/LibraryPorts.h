// The ports of the libraries that also build and run on their own (the text
// engine's base and rendering libraries, the image codecs): in the host they
// run on the host's memory front end, the root task's file services and its
// log, installed by one step of the host's start-up list.
#pragma once

namespace Aurel::Runtime {

// Start-up step: installs the host's ports into the text engine and the
// image codecs, before either allocates.
void installLibraryPorts();

}  // namespace Aurel::Runtime
