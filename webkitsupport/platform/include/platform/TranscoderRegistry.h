// Character-set conversion by name: the process's transcoder registry.
// Used by the encoding map (platform/TextCodec.h) and by the web engine's
// conversions.
//
// A charset name resolves to an encoding after normalisation (ASCII digits
// and letters kept, letters lower-cased, everything else dropped; names that
// normalise to more than 16 characters do not resolve): six built-in codecs
// (ASCII, ISO8859-1, windows-1252, UTF-8, big-endian UTF-16 as UCS2 and
// UTF-16LE), or a code-page table file "/sys/<normalised name>.enc", whose
// header gives the encoding id and canonical name. Id 41 (ISO-2022-JP) is a
// table of JIS X 0208 that the registry frames with escape sequences.
//
// Conversions answer a status: 0 all input converted, 1 input left while
// the output has room (an incomplete or malformed sequence stopped it), 2
// input left because the output cannot take the next character, 3 the name
// does not resolve or the codec failed. Counts are in bytes for byte text
// and in 16-bit units for UTF-16; a source or destination index is where
// the conversion starts, and the length or capacity counts from there.
// Without a destination the output is only counted. Main thread only.
#pragma once

#include <cstdint>

namespace Aurel::Platform {

class CodePageFile;  // a loaded table file; lives as long as the process

// What a resolved name yields. Records may be copied freely: the table they
// point to is never freed.
struct TranscoderEncoding {
  int32_t id = -1;  // -1: not resolved
  char name[16] = {};
  CodePageFile* table = nullptr;  // null for the built-in codecs
};
static_assert(sizeof(TranscoderEncoding) == 24);

enum TranscoderStatus : int32_t {
  kTranscodeDone = 0,
  kTranscodeInputLeft = 1,
  kTranscodeOutputFull = 2,
  kTranscodeFailed = 3,
};

class TranscoderRegistry {
 public:
  // Created on first use, never freed.
  static TranscoderRegistry* getInstance();

  virtual int32_t decode(const char* name, const uint8_t* source, int32_t sourceIndex,
                         int32_t sourceLength, char16_t* destination, int32_t destinationIndex,
                         int32_t destinationCapacity, int32_t* consumed, int32_t* produced) = 0;
  // With a record that is already resolved the name is not looked at; an
  // unresolved record receives the resolution.
  virtual int32_t decodeWithState(const char* name, const uint8_t* source, int32_t sourceIndex,
                                  int32_t sourceLength, char16_t* destination,
                                  int32_t destinationIndex, int32_t destinationCapacity,
                                  int32_t* consumed, int32_t* produced,
                                  TranscoderEncoding* record) = 0;
  virtual int32_t encode(const char* name, const char16_t* source, int32_t sourceIndex,
                         int32_t sourceUnits, uint8_t* destination, int32_t destinationIndex,
                         int32_t destinationCapacity, int32_t* consumed, int32_t* produced) = 0;
  virtual int32_t encodeWithState(const char* name, const char16_t* source, int32_t sourceIndex,
                                  int32_t sourceUnits, uint8_t* destination,
                                  int32_t destinationIndex, int32_t destinationCapacity,
                                  int32_t* consumed, int32_t* produced,
                                  TranscoderEncoding* record) = 0;
  // UTF-16 units the bytes decode to (0 when the name does not resolve).
  virtual int32_t decodedLength(const char* name, const uint8_t* bytes, int32_t index,
                                int32_t length) = 0;
  virtual int32_t decodedLengthWithState(const char* name, const uint8_t* bytes, int32_t index,
                                         int32_t length, TranscoderEncoding* record) = 0;
  // Bytes the text encodes to (0 when the name does not resolve).
  virtual int32_t encodedLength(const char* name, const char16_t* units, int32_t index,
                                int32_t count) = 0;
  virtual int32_t encodedLengthWithState(const char* name, const char16_t* units, int32_t index,
                                         int32_t count, TranscoderEncoding* record) = 0;
  virtual bool hasEncoding(const char* name) = 0;
  // Whether the name resolves; fills the record when one is given.
  virtual bool getEncoding(const char* name, TranscoderEncoding* record) = 0;
  // The names among the registry's candidates that resolve, in candidate
  // order: fills at most `capacity` names and counts all (*count and the
  // answer).
  virtual int32_t listEncodings(int32_t* count, const char** names, int32_t capacity) = 0;

 protected:
  ~TranscoderRegistry() = default;
};

}  // namespace Aurel::Platform
