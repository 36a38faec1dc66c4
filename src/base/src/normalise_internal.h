// What the collator reads directly from the normalisation tables, instead
// of calling through its callbacks for every character.
#pragma once

#include <cstdint>

namespace VornBase {
namespace NormaliseInternal {

// The combining class of every BMP code point, indexed by code point.
const uint8_t* BmpCombiningClasses();

}  // namespace NormaliseInternal
}  // namespace VornBase
