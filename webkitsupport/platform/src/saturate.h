// Conversions of floating-point values to unsigned 32-bit counts that
// saturate (NaN gives 0), as the handset's soft-float conversions do; a
// plain cast of an out-of-range value is undefined.
#pragma once

#include <cstdint>

namespace Aurel::Platform {

inline uint32_t saturatingU32(double value) {
  if (!(value > 0.0)) return 0;  // also NaN
  if (value >= 4294967295.0) return 0xFFFFFFFFu;
  return uint32_t(value);
}

}  // namespace Aurel::Platform
