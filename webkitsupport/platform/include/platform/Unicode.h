// Per-character Unicode properties for the web engine, answered by the text
// engine's Unicode queries. Each takes one code point.
#pragma once

#include <cstdint>

namespace Aurel::Platform::Unicode {

bool isLower(int32_t c);
bool isUpper(int32_t c);
bool isPrintable(int32_t c);
bool isSpace(int32_t c);
bool isLetter(int32_t c);
bool isDigit(int32_t c);
bool isPunctuation(int32_t c);
// The bidirectional class: the index (0 to 17) of the lowest set bit of the
// text engine's one-bit mask, 18 when none of the low 18 bits is set.
int32_t direction(int32_t c);
// The general category as the text engine's one-bit mask.
uint32_t category(int32_t c);
// 0 none, 1 canonical, 2 compatibility.
int32_t decompositionType(int32_t c);
// The canonical combining class (0 to 255).
int32_t combiningClass(int32_t c);
int32_t mirror(int32_t c);
int32_t toLower(int32_t c);
int32_t toUpper(int32_t c);
int32_t foldCase(int32_t c);
int32_t toTitle(int32_t c);

// The index `direction` answers for a mask.
int32_t directionOfMask(uint32_t mask);

}  // namespace Aurel::Platform::Unicode
