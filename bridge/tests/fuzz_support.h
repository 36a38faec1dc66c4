// What the fuzz targets' crash routine throws: the end of the process that
// the reader asks for, caught by the target as an expected end of an input.
#pragma once

namespace fuzz_support {
struct Fatal {};
}  // namespace fuzz_support
