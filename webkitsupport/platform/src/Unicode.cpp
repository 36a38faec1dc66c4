// The Unicode queries, forwarded to the text engine's.
#include "platform/Unicode.h"

#include "vornrender/textapi.h"

namespace Aurel::Platform::Unicode {

// Answers character queries by passing each code point to the text engine, turning its integer
// answers into bool for the yes/no tests and reducing its direction mask to an index.
bool isLower(int32_t c) { return TextAPI::Unicode::isLower(c) != 0; }
bool isUpper(int32_t c) { return TextAPI::Unicode::isUpper(c) != 0; }
bool isPrintable(int32_t c) { return TextAPI::Unicode::isPrintable(c) != 0; }
bool isSpace(int32_t c) { return TextAPI::Unicode::isSpace(c) != 0; }
bool isLetter(int32_t c) { return TextAPI::Unicode::isLetter(c) != 0; }
bool isDigit(int32_t c) { return TextAPI::Unicode::isDigit(c) != 0; }
bool isPunctuation(int32_t c) { return TextAPI::Unicode::isPunctuation(c) != 0; }

// Returns the position of the lowest set bit among bits 0 to 17, so 0x6 gives 1. A mask of 0, or
// one with only higher bits set, gives 18.
int32_t directionOfMask(uint32_t mask) {
  for (int32_t bit = 0; bit < 18; ++bit) {
    if (mask & (1u << bit)) return bit;
  }
  return 18;
}

int32_t direction(int32_t c) { return directionOfMask(TextAPI::Unicode::direction(c)); }
uint32_t category(int32_t c) { return TextAPI::Unicode::category(c); }
int32_t decompositionType(int32_t c) { return TextAPI::Unicode::decompositionType(c); }
// Only the low eight bits are kept, so the result is between 0 and 255.
int32_t combiningClass(int32_t c) { return TextAPI::Unicode::combiningClass(c) & 0xFF; }
int32_t mirror(int32_t c) { return TextAPI::Unicode::mirror(c); }
int32_t toLower(int32_t c) { return TextAPI::Unicode::toLower(c); }
int32_t toUpper(int32_t c) { return TextAPI::Unicode::toUpper(c); }
int32_t foldCase(int32_t c) { return TextAPI::Unicode::foldCase(c); }
int32_t toTitle(int32_t c) { return TextAPI::Unicode::toTitle(c); }

}  // namespace Aurel::Platform::Unicode
