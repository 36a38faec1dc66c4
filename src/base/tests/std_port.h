// The C-library port that the text engine's own tests, benchmarks and tools
// run on: the process heap, the POSIX file calls and standard error. Linking
// the std_port object library installs it before any test runs.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "vornbase/port.h"

namespace VornBaseTest {

// The C-library port (installed at load time).
VornBase::MHostPort* StdPort();

// Descriptors opened through the C-library port and not yet closed.
int32_t OpenDescriptorCount();
// Blocks handed out by the C-library port and not yet given back.
int32_t LiveBlockCount();

// Fails the n-th allocation of the C-library port from now on (1 = the
// next); 0 disables.
void FailAllocationAfter(int32_t n);

// While a capture lives, log lines are recorded here instead of written to
// standard error.
struct TLogLine {
  uint32_t level;
  std::string text;
};
class LogCapture {
 public:
  LogCapture();
  ~LogCapture();
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;
  std::vector<TLogLine> lines;
};

}  // namespace VornBaseTest
