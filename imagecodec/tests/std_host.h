// The C-library port that the image codecs' tests, benchmarks and fuzz
// targets run on: malloc, standard error, and a log that only a capture
// records. Linking the imagecodec_std_host object library installs it before
// any test runs.
#pragma once

#include <string>

#include "imagecodec/host.h"

namespace imagecodec::testhost {

// The C-library port (installed at load time).
HostPort* StdHost();

// Fails the n-th allocation from now on (1 = the next); 0 disables.
void FailAllocationAfter(int n);
// Number of live allocations (for leak checks).
long LiveAllocations();

// While a capture lives, error-stream text and log lines are recorded instead
// of written (log lines are otherwise dropped).
class OutputCapture {
 public:
  OutputCapture();
  ~OutputCapture();
  OutputCapture(const OutputCapture&) = delete;
  OutputCapture& operator=(const OutputCapture&) = delete;
  std::string errors;
  std::string logs;
};

}  // namespace imagecodec::testhost
