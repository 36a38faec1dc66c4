// The encoding map: every encoding the transcoder registry offers, under
// its canonical name, with the alias names by which the web refers to it.
// The web engine lists encodings and their aliases, looks a name up and
// converts with a found encoding. Lookups are exact (case-sensitive): the
// map holds the names in the spellings it was given. Main thread only.
#pragma once

#include <cstdint>

#include "platform/TranscoderRegistry.h"

namespace Aurel::Platform {

struct EncodingItem {
  const char* name;  // the canonical name
  TranscoderEncoding* record;
};

// Builds the map once: each name the registry lists (but "ASCII" and
// "US-ASCII") as an alias of itself, then the built-in alias rows; an alias
// of a canonical name that does not resolve is left out.
void ensureEncodingMap();
// 0 when the registry cannot resolve the canonical name; else enters the
// alias under the resolved canonical name and answers 1.
int32_t addEncodingAlias(const char* alias, const char* canonical);
// Fills the first min(entries, capacity) items in map order (items may be
// null); answers the number of entries.
int32_t listEncodings(EncodingItem* items, int32_t capacity);
// The number of aliases of the record's entry, filling at most `capacity`
// names; 0 when it is not in the map.
int32_t encodingAliases(const TranscoderEncoding* record, const char** aliases, int32_t capacity);
// The record of the first entry, in map order, whose canonical name or one
// of whose aliases equals the name exactly; null when none.
TranscoderEncoding* findEncoding(const char* name);
// 1 and the item when findEncoding finds the name, else 0.
int32_t lookupEncoding(const char* name, EncodingItem* item);

// Convert with a found encoding: the registry's conversion over
// [*source, sourceEnd) into [*destination, destinationEnd). A failure (3)
// moves nothing; otherwise both cursors advance by what was consumed and
// produced, and the answer is 0 (all converted), 2 (output full) or 1.
int32_t decodeText(TranscoderEncoding* record, const uint8_t** source, const uint8_t* sourceEnd,
                   char16_t** destination, char16_t* destinationEnd);
int32_t encodeText(TranscoderEncoding* record, const char16_t** source, const char16_t* sourceEnd,
                   uint8_t** destination, uint8_t* destinationEnd);

}  // namespace Aurel::Platform
