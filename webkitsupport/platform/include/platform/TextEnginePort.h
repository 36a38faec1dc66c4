// The text engine's port in the host: its memory from the host allocator,
// its font files through the root task's file services and its log lines
// through the root task's log. Installed before the engine's first
// allocation (Text::engine does so when no port is installed yet).
#pragma once

#include "vornbase/port.h"

namespace Aurel::Platform::Text {

VornBase::MHostPort* hostPort();
// Installs the host's port unless a port is installed; answers the port
// that is installed then.
VornBase::MHostPort* installHostPort();

}  // namespace Aurel::Platform::Text
