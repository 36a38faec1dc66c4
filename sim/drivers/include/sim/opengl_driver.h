// "/dev/OpenGL": a graphics driver that renders nothing. It records every
// operation it receives (ndk/opengl.h gives the operations and their call
// forms) and answers the queries: glGetString by the name asked for,
// glGetError with an error set by a test (then 0), glIsEnabled from
// glEnable/glDisable, glGenTextures/glGenBuffers with increasing names and
// glIsTexture/glIsBuffer from those. Get calls receive zeros.
#pragma once

#include <cstdint>
#include <vector>

namespace sim::drivers {

void register_opengl();

namespace opengl {

struct Call {
  uint32_t op;
  uint32_t in[3];
  bool hasOut;                       // a result word was asked for
  std::vector<uint8_t> buf[2];       // the buffers' bytes as received
  uint32_t length[2];                // the buffers' lengths
  bool present[2];                   // whether each buffer was passed
};

std::vector<Call> calls();
void clear_calls();
unsigned open_count();
void set_error(uint32_t glError);  // the next glGetError's answer
void set_fail_calls(bool fail);    // every call fails (-1)

}  // namespace opengl
}  // namespace sim::drivers
