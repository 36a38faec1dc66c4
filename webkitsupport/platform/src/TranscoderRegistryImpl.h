// The transcoder registry's implementation: name resolution, the loaded
// table files and a few parsed tables kept for reuse.
#pragma once

#include <cstdint>

#include "platform/TranscoderRegistry.h"
#include "text_codecs.h"
#include "vornbase/codepage.h"

namespace Aurel::Platform {

// A table file read whole and checked by parsing it once; kept for the
// life of the process (the table files under "/sys/" bound how many).
class CodePageFile {
 public:
  char normalised[17];
  int32_t id;
  char name[16];
  const uint8_t* bytes;
  uint32_t size;
  CodePageFile* next;
};

class TranscoderRegistryImpl final : public TranscoderRegistry {
 public:
  // Normalised names hold at most this many characters.
  static constexpr int kNameLimit = 16;
  // The registry's candidates, in the order listEncodings answers them.
  static constexpr int kCandidates = 43;
  // Table files larger than this are not read.
  static constexpr uint32_t kMaxTableFile = 1u << 20;
  // Parsed tables kept, the one used least recently replaced first.
  static constexpr int kParsedTables = 3;

  static TranscoderRegistryImpl* instance();

  int32_t decode(const char* name, const uint8_t* source, int32_t sourceIndex, int32_t sourceLength,
                 char16_t* destination, int32_t destinationIndex, int32_t destinationCapacity,
                 int32_t* consumed, int32_t* produced) override;
  int32_t decodeWithState(const char* name, const uint8_t* source, int32_t sourceIndex,
                          int32_t sourceLength, char16_t* destination, int32_t destinationIndex,
                          int32_t destinationCapacity, int32_t* consumed, int32_t* produced,
                          TranscoderEncoding* record) override;
  int32_t encode(const char* name, const char16_t* source, int32_t sourceIndex, int32_t sourceUnits,
                 uint8_t* destination, int32_t destinationIndex, int32_t destinationCapacity,
                 int32_t* consumed, int32_t* produced) override;
  int32_t encodeWithState(const char* name, const char16_t* source, int32_t sourceIndex,
                          int32_t sourceUnits, uint8_t* destination, int32_t destinationIndex,
                          int32_t destinationCapacity, int32_t* consumed, int32_t* produced,
                          TranscoderEncoding* record) override;
  int32_t decodedLength(const char* name, const uint8_t* bytes, int32_t index,
                        int32_t length) override;
  int32_t decodedLengthWithState(const char* name, const uint8_t* bytes, int32_t index,
                                 int32_t length, TranscoderEncoding* record) override;
  int32_t encodedLength(const char* name, const char16_t* units, int32_t index,
                        int32_t count) override;
  int32_t encodedLengthWithState(const char* name, const char16_t* units, int32_t index,
                                 int32_t count, TranscoderEncoding* record) override;
  bool hasEncoding(const char* name) override;
  bool getEncoding(const char* name, TranscoderEncoding* record) override;
  int32_t listEncodings(int32_t* count, const char** names, int32_t capacity) override;

  // The normalised form of a name into `out` (kNameLimit + 1 bytes); false
  // when it is longer than kNameLimit.
  static bool normalise(const char* name, char* out);
  // The candidate names.
  static const char* const* candidates();

 private:
  TranscoderRegistryImpl() = default;

  // Resolves into *out; a record that is given receives the resolution.
  bool resolve(const char* name, TranscoderEncoding* record, TranscoderEncoding* out);
  // The table for a resolution's conversions (none for built-in codecs);
  // false when its table cannot be parsed. Encoders also get the unit codes.
  bool tableFor(const TranscoderEncoding& encoding, bool forEncoding, Codecs::Table* table);
  CodePageFile* findOrLoad(const char* normalised);
  struct Parsed;
  // A parsed-table slot for the file (parsing it when it has none).
  Parsed* parsedFor(CodePageFile* file);
  // A conversion of `length` units from sourceIndex into at most `capacity`
  // from destinationIndex (only counted without a destination).
  template <bool kEncode, typename In, typename Out>
  int32_t convert(TranscoderEncoding* record, const char* name, const In* source, int32_t sourceIndex,
                  int32_t length, Out* destination, int32_t destinationIndex, int32_t capacity,
                  int32_t* consumed, int32_t* produced);

  struct Parsed {
    CodePageFile* file = nullptr;
    uint32_t lastUse = 0;
    VornBase::TCodePageTable table;
    uint16_t* unitCodes = nullptr;  // made at the first encoding
    bool unitCodesTried = false;
  };
  Parsed parsed_[kParsedTables];
  uint32_t uses_ = 0;
  CodePageFile* files_ = nullptr;
  char path_[40] = {};
};

}  // namespace Aurel::Platform
