// What the collator reads directly from the normalisation tables, instead
// of calling through its callbacks for every character.
#pragma once

#include <cstdint>

namespace VornBase {
namespace NormaliseInternal {

// The combining class of every BMP code point, indexed by code point.
const uint8_t* BmpCombiningClasses();

// Per BMP code point: bit kHasCanonicalBit is set when it has a canonical
// decomposition (Hangul syllables included).
constexpr uint8_t kHasCanonicalBit = 1;
const uint8_t* BmpNormalisationFlags();

}  // namespace NormaliseInternal
}  // namespace VornBase
