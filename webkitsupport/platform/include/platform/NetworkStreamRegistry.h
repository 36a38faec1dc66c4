// The network streams by handle: each browser connection stream takes a
// handle here when it is made and gives it back when it goes, and messages
// about a stream (its request out, its responses back on the data bridge)
// carry the handle, never an address. Main thread only.
#pragma once

#include "platform/FilterStream.h"
#include "util/HandleRegistry.h"

namespace Aurel::Platform {

using NetworkStreamRegistry = halvern::corlay::HandleRegistry<FilterStream>;
inline NetworkStreamRegistry& networkStreams() { return NetworkStreamRegistry::instance(); }

}  // namespace Aurel::Platform
