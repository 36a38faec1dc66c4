// Error codes, assertions and overflow-safe size arithmetic of the text
// engine's base library.
// Used by the base and rendering libraries and the FreeType glue.
#pragma once

#include <cstddef>
#include <cstdint>

static_assert(sizeof(void*) == 4, "the text engine's records assume 32-bit pointers");

namespace VornBase {

// Result codes: 0 is success. Operations return the code, or store it through
// a first `err` out-parameter when their result is a pointer or a value.
#define VORNBASE_ERROR_LIST(X)                                   \
  X(KErrNone, 0, "success")                                      \
  X(KErrNoMemory, 1, "out of memory")                            \
  X(KErrArgument, 2, "bad argument")                             \
  X(KErrNotFound, 3, "not found")                                \
  X(KErrNotSupported, 4, "not supported")                        \
  X(KErrTruncated, 5, "truncated")                               \
  X(KErrNullData, 6, "null data pointer")                        \
  X(KErrShortRead, 7, "short read")                              \
  X(KErrEnd, 8, "end of data")                                   \
  X(KErrUnitWidth, 12, "unsupported code-unit width")            \
  X(KErrIndex, 13, "index or range outside an array")            \
  X(KErrPosition, 20, "position outside the data")               \
  X(KErrCodePageTable, 25, "malformed code-page table")          \
  X(KErrUtf8, 27, "malformed UTF-8 sequence")                    \
  X(KErrParallel, 28, "lines are parallel")                      \
  X(KErrReadOnly, 29, "read-only string")                        \
  X(KErrCollationElement, 31, "bad collation element")           \
  X(KErrProhibited, 32, "prohibited character")                  \
  X(KErrUnassigned, 33, "unassigned code point")                 \
  X(KErrBidiMixed, 34, "right-to-left text holds left-to-right") \
  X(KErrBidiEnds, 35, "right-to-left text has a bad first or last character") \
  X(KErrBusy, 37, "caches busy")                                 \
  X(KErrTransformRange, 38, "transform out of range")

enum : int32_t {
#define VORNBASE_ERROR_ENUM(name, value, text) name = value,
  VORNBASE_ERROR_LIST(VORNBASE_ERROR_ENUM)
#undef VORNBASE_ERROR_ENUM
};

// A short English description of a code (for diagnostics and tests).
const char* ErrorText(int32_t code);

// Source path and lines reported by every failed assertion of the engine.
inline constexpr const char* KAssertFile = "../../src/base/qe_error";
inline constexpr int KAssertLineCondition = 140;
inline constexpr int KAssertLineNoAllocator = 142;
inline constexpr int KAssertCode = -2;

// Calls the assertion hook (when set) with the three values, then ends the
// process. Never returns.
[[noreturn]] void AssertFailed(int code, const char* file, int line);

#define VORN_ASSERT(cond)                                                    \
  do {                                                                       \
    if (!(cond))                                                             \
      ::VornBase::AssertFailed(::VornBase::KAssertCode, ::VornBase::KAssertFile, \
                               ::VornBase::KAssertLineCondition);            \
  } while (0)

// Largest byte count any engine allocation may ask for. Requests above it
// are refused before any rounding can wrap them into small blocks.
inline constexpr uint32_t KMaxAllocBytes = 0x7FFFFFF0u;

// Overflow-checked size arithmetic: each returns false (leaving *out alone)
// when the exact result does not fit the given limit.
inline bool CheckedMulSize(uint32_t a, uint32_t b, uint32_t* out,
                           uint32_t limit = KMaxAllocBytes) {
  uint64_t r = uint64_t(a) * uint64_t(b);
  if (r > limit) return false;
  *out = uint32_t(r);
  return true;
}
inline bool CheckedAddSize(uint32_t a, uint32_t b, uint32_t* out,
                           uint32_t limit = KMaxAllocBytes) {
  uint64_t r = uint64_t(a) + uint64_t(b);
  if (r > limit) return false;
  *out = uint32_t(r);
  return true;
}
// Signed 32-bit add/multiply that report overflow instead of wrapping.
inline bool CheckedAdd(int32_t a, int32_t b, int32_t* out) {
  int64_t r = int64_t(a) + int64_t(b);
  if (r < INT32_MIN || r > INT32_MAX) return false;
  *out = int32_t(r);
  return true;
}
inline bool CheckedMul(int32_t a, int32_t b, int32_t* out) {
  int64_t r = int64_t(a) * int64_t(b);
  if (r < INT32_MIN || r > INT32_MAX) return false;
  *out = int32_t(r);
  return true;
}

}  // namespace VornBase
