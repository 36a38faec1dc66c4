// What the collator reads directly from the normalisation tables, instead
// of calling through its callbacks for every character.
#pragma once

#include <cstdint>

namespace VornBase {
namespace NormaliseInternal {

// Builds the tables on first use and answers BmpCombiningClasses().
const uint8_t* BuildNormalisationTables();
// Set once the tables are built.
extern const uint8_t* gBmpCombiningClasses;
extern const uint8_t* gBmpNormalisationFlags;

// The combining class of every BMP code point, indexed by code point.
inline const uint8_t* BmpCombiningClasses() {
  const uint8_t* p = __atomic_load_n(&gBmpCombiningClasses, __ATOMIC_ACQUIRE);
  return p != nullptr ? p : BuildNormalisationTables();
}

// Per BMP code point: bit kHasCanonicalBit is set when it has a canonical
// decomposition (Hangul syllables included).
constexpr uint8_t kHasCanonicalBit = 1;
inline const uint8_t* BmpNormalisationFlags() {
  const uint8_t* p = __atomic_load_n(&gBmpNormalisationFlags, __ATOMIC_ACQUIRE);
  if (p != nullptr) return p;
  BuildNormalisationTables();
  return __atomic_load_n(&gBmpNormalisationFlags, __ATOMIC_ACQUIRE);
}

}  // namespace NormaliseInternal
}  // namespace VornBase
