// "/dev/OpenGL": a graphics driver that renders nothing. It records every
// operation it receives (ndk/opengl.h gives the operations and their call
// forms) and answers the queries: glGetString by the name asked for,
// glGetError with an error set by a test (then 0), glIsEnabled from
// glEnable/glDisable, glGenTextures/glGenBuffers with increasing names and
// glIsTexture/glIsBuffer from those. Get calls receive zeros.
// Test equipment, for the tests of the root task's OpenGL ES forwarding.
#pragma once

#include <cstdint>
#include <vector>

#include "sim/call_recorder.h"

namespace sim::drivers {

void register_opengl();

namespace opengl {

using Call = RecordedCall;

std::vector<Call> calls();
void clear_calls();
unsigned open_count();
void set_error(uint32_t glError);  // the next glGetError's answer
void set_fail_calls(bool fail);    // every call fails (-1)

}  // namespace opengl
}  // namespace sim::drivers
