// The ASCII form of a host name for requests: label by label, a label of
// ASCII characters is kept and any other label becomes "xn--" followed by
// its Punycode (RFC 3492). Letters keep their case; nothing is mapped or
// validated. The output is written into a buffer of fixed capacity and
// never past it.
#pragma once

#include <cstdint>

namespace Aurel::Platform {

// Converts `count` UTF-16 units of the host into at most `capacity` bytes
// at `output` (not zero-terminated); answers the bytes written. A label
// whose code does not fit in 64 bytes, or cannot be encoded (a lone
// surrogate), contributes only "xn--".
int32_t hostToASCII(const char16_t* host, int32_t count, char* output, int32_t capacity);

// Copies min(count, *room) bytes to *cursor, advancing the cursor and
// reducing the room by as much.
void appendBounded(char** cursor, int32_t* room, const char* bytes, int32_t count);

enum PunycodeResult : int32_t {
  kPunycodeDone = 0,
  kPunycodeNoRoom = 1,
  // Arithmetic overflow, or a lone surrogate (no code point to encode).
  kPunycodeOverflow = 2,
};

// RFC 3492 encoding of `count` UTF-16 units (a surrogate pair is one code
// point). *capacity gives the room at `output` and receives the length
// written.
int32_t encodePunycode(int32_t count, const char16_t* units, int32_t* capacity, char* output);

}  // namespace Aurel::Platform
