// Presence bitmaps in font data: counting set bits and the rank of a bit
// (the font formats turn a code point into a glyph index this way).
// Used by the font formats.
#pragma once
#include <cstdint>

#include "vornbase/data.h"

namespace VornRender {

// Set bits in the next n bytes of the reader (read in pieces of 128); 0
// when a read fails.
int32_t CountSetBits(VornBase::TDataReader* reader, int32_t n);
// -1 when the bit (most significant first, counted from the reader's
// position) is clear or cannot be read; else the number of set bits before
// it. The reader's position is left where it was.
int32_t BitRank(VornBase::TDataReader* reader, int32_t bitIndex);

}  // namespace VornRender
