// The transcoder registry: name resolution, table files and conversions.
#include "TranscoderRegistryImpl.h"

#include <cstring>
#include <iterator>
#include <new>

#include "nativedk/runtime.h"
#include "ndk/stat.h"
#include "ndk/vfs.h"
#include "platform/Memory.h"
#include "text_codecs.h"
#include "vornbase/alloc.h"

namespace Aurel::Platform {
namespace {

// Converts text between named encodings and UTF-16 units, using built-in codecs or table files
// loaded on demand. A name is normalised, then resolved to a built-in id or to a file under /sys/,
// and convert runs the codec with the table that tableFor supplies. Loaded files stay in a linked
// list, while their parsed forms share a fixed set of slots that are reused by age. The length
// functions run the same conversion without a destination, and listEncodings tries to resolve each
// candidate name.
constexpr const char* kCandidateNames[] = {
    "ASCII",        "US-ASCII",     "UTF-16LE",     "UTF-8",        "UTF-16BE",     "UCS2",
    "Big5",         "Big5_HKSCS",   "EUC_JP",       "EUC_KR",       "GB2312",       "GBK",
    "ISO8859-1",    "ISO8859-2",    "ISO8859-3",    "ISO8859-4",    "ISO8859-5",    "ISO8859-6",
    "ISO8859-7",    "ISO8859-8",    "ISO8859-9",    "ISO8859-10",   "ISO8859-11",   "ISO8859-13",
    "ISO8859-14",   "ISO8859-15",   "ISO8859-16",   "JOHAB",        "KOI8_R",       "KOI8_U",
    "KSC5601",      "Shift_JIS",    "TIS620",       "windows-874",  "windows-949",  "windows-1250",
    "windows-1251", "windows-1252", "windows-1253", "windows-1254", "windows-1255", "windows-1256",
    "windows-1258"};
static_assert(std::size(kCandidateNames) == TranscoderRegistryImpl::kCandidates);

struct BuiltIn {
  const char* normalised;
  int32_t id;
  const char* canonical;
};
// The first column must be spelled as normalise() writes it, lower-case letters and digits only,
// or the comparison in resolve() can never match. Several spellings may share an id: "utf16",
// "utf16be" and "ucs2" all give kUcs2.
constexpr BuiltIn kBuiltIns[] = {
    {"ascii", Codecs::kAscii, "ASCII"},           {"usascii", Codecs::kAscii, "ASCII"},
    {"iso88591", Codecs::kLatin1, "ISO8859-1"},   {"windows1252", Codecs::kWindows1252, "windows-1252"},
    {"utf8", Codecs::kUtf8, "UTF-8"},             {"ucs2", Codecs::kUcs2, "UCS2"},
    {"utf16", Codecs::kUcs2, "UCS2"},             {"utf16be", Codecs::kUcs2, "UCS2"},
    {"utf16le", Codecs::kUtf16Le, "UTF-16LE"}};

// The text engine's allocations made while a table is parsed come from the
// host allocator, whatever allocator the engine has current; each block
// records this allocator as its owner, so it goes back here when freed.
class HostTextAllocator final : public VornBase::MAllocator {
 public:
  void* Alloc(uint32_t size) override { return Aurel::Platform::allocate(size); }
  void Free(void* p) override { Aurel::Platform::release(p); }
};
HostTextAllocator g_textAllocator;

// Swaps the allocator in for one scope and puts the previous one back on exit, so it must be a
// local that encloses just the parse.
class ScopedTextAllocator {
 public:
  ScopedTextAllocator() : previous_(VornBase::SetAllocator(&g_textAllocator)) {}
  ~ScopedTextAllocator() { VornBase::SetAllocator(previous_); }

 private:
  VornBase::MAllocator* previous_;
};

// Reads a whole file through the root services into a host block; null
// when it cannot be read whole or is empty or too large.
uint8_t* readWholeFile(const char* path, uint32_t* size) {
  int fd = ndk::rt::open(path, ndk::NDK_O_RDONLY);
  if (fd < 0) return nullptr;
  uint8_t* bytes = nullptr;
  int end = ndk::rt::lseek(fd, 0, ndk::NDK_SEEK_END);
  // The end > 0 test comes first so that the cast to unsigned cannot turn a failed seek into a
  // huge size. The seek back to 0 is needed because finding the size left the position at the end.
  if (end > 0 && uint32_t(end) <= TranscoderRegistryImpl::kMaxTableFile &&
      ndk::rt::lseek(fd, 0, ndk::NDK_SEEK_SET) == 0) {
    bytes = static_cast<uint8_t*>(Aurel::Platform::allocate(uint32_t(end)));
    int32_t got = 0;
    // A read may return fewer bytes than asked, so the loop continues from where the last one
    // stopped until the size is reached, the file ends or a read fails.
    while (bytes != nullptr && got < end) {
      int n = ndk::rt::read(fd, bytes + got, size_t(end - got));
      if (n <= 0) break;
      got += n;
    }
    // A partial table is dropped rather than returned. The size is still written in that case, so
    // callers must go by the pointer.
    if (bytes != nullptr && got != end) {
      Aurel::Platform::release(bytes);
      bytes = nullptr;
    }
    *size = uint32_t(end);
  }
  ndk::rt::close(fd);
  return bytes;
}

// The order of the tests decides the answer. Input that is used up counts as done even if the
// output is also full; with 8 of 10 consumed, a full output gives kTranscodeOutputFull and
// otherwise kTranscodeInputLeft.
int32_t statusOf(const Codecs::Run& run, int32_t length) {
  if (run.failed) return kTranscodeFailed;
  if (run.consumed >= length) return kTranscodeDone;
  return run.full ? kTranscodeOutputFull : kTranscodeInputLeft;
}

void setCounts(int32_t* consumed, int32_t* produced, int32_t c, int32_t p) {
  if (consumed) *consumed = c;
  if (produced) *produced = p;
}

}  // namespace

TranscoderRegistry* TranscoderRegistry::getInstance() { return TranscoderRegistryImpl::instance(); }

TranscoderRegistryImpl* TranscoderRegistryImpl::instance() {
  alignas(TranscoderRegistryImpl) static unsigned char storage[sizeof(TranscoderRegistryImpl)];
  static TranscoderRegistryImpl* registry = nullptr;
  // Placement into static storage means no heap block is needed and no destructor runs at exit, so
  // the pointer stays valid for the life of the process.
  if (registry == nullptr) registry = new (storage) TranscoderRegistryImpl();
  return registry;
}

const char* const* TranscoderRegistryImpl::candidates() { return kCandidateNames; }

// Keeps ASCII letters, lowered, and digits, and drops the rest, so "Shift_JIS" and "shift-jis"
// both become "shiftjis". The out buffer needs kNameLimit + 1 bytes.
bool TranscoderRegistryImpl::normalise(const char* name, char* out) {
  int n = 0;
  for (const char* p = name; *p; ++p) {
    char c = *p;
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))) continue;
    // The limit applies to kept characters only, so punctuation does not count towards it. A
    // longer name is refused, not cut, since a cut name could match another encoding.
    if (n == kNameLimit) return false;
    out[n++] = c;
  }
  out[n] = 0;
  return true;
}

bool TranscoderRegistryImpl::resolve(const char* name, TranscoderEncoding* record,
                                     TranscoderEncoding* out) {
  // A record with an id of 0 or more is taken as already resolved: the name is not looked at and
  // may be null. To switch a record to another encoding, its id must first be made negative.
  if (record != nullptr && record->id >= 0) {
    *out = *record;
    return true;
  }
  if (name == nullptr) return false;
  char normalised[kNameLimit + 1];
  if (!normalise(name, normalised)) return false;
  TranscoderEncoding found;
  bool resolved = false;
  for (const BuiltIn& b : kBuiltIns) {
    if (std::strcmp(b.normalised, normalised) == 0) {
      found.id = b.id;
      std::strcpy(found.name, b.canonical);
      resolved = true;
      break;
    }
  }
  // A name made only of punctuation normalises to an empty string, which must not be turned into a
  // file path.
  if (!resolved && normalised[0] != 0) {
    if (CodePageFile* file = findOrLoad(normalised)) {
      found.id = file->id;
      std::memcpy(found.name, file->name, sizeof found.name);
      found.table = file;
      resolved = true;
    }
  }
  if (!resolved) return false;
  *out = found;
  // Filling the record here is what lets the next call with it skip the name lookup. A failed
  // resolve leaves it untouched.
  if (record != nullptr) *record = found;
  return true;
}

// Looks through the files loaded so far, then tries the disk; "big5" becomes "/sys/big5.enc".
// Failures are not remembered, so an unknown name goes to the disk again on each lookup.
CodePageFile* TranscoderRegistryImpl::findOrLoad(const char* normalised) {
  for (CodePageFile* f = files_; f != nullptr; f = f->next) {
    if (std::strcmp(f->normalised, normalised) == 0) return f;
  }
  std::strcpy(path_, "/sys/");
  std::strcat(path_, normalised);
  std::strcat(path_, ".enc");
  uint32_t size = 0;
  uint8_t* bytes = readWholeFile(path_, &size);
  if (bytes == nullptr) return nullptr;
  CodePageFile* file = static_cast<CodePageFile*>(Aurel::Platform::allocate(sizeof(CodePageFile)));
  if (file == nullptr) {
    Aurel::Platform::release(bytes);
    return nullptr;
  }
  std::strcpy(file->normalised, normalised);
  // The raw bytes stay with the entry because parsedFor() parses them again once the file's slot
  // has gone to another file.
  file->bytes = bytes;
  file->size = size;
  file->id = -1;
  file->name[0] = 0;
  file->next = nullptr;
  // The header's id and name are taken from a table that parsed: a file
  // whose header or mapping data is malformed leaves the name unresolved.
  Parsed* parsed = parsedFor(file);
  const VornBase::TCodePageTable* table = parsed ? &parsed->table : nullptr;
  if (table == nullptr || table->iEncodingId < 0) {
    // Any slot still naming this file must be cleared before the release. Otherwise a later entry
    // allocated at the same address would match that slot and get the wrong table.
    for (Parsed& p : parsed_) {
      if (p.file == file) p.file = nullptr;
    }
    Aurel::Platform::release(bytes);
    Aurel::Platform::release(file);
    return nullptr;
  }
  file->id = table->iEncodingId;
  std::memcpy(file->name, table->iName, sizeof file->name);
  // The name is copied as a fixed number of bytes, so the terminator is forced in case the
  // header's field is full.
  file->name[sizeof file->name - 1] = 0;
  // Linking comes last, so the list holds only files that have parsed and have a usable id.
  file->next = files_;
  files_ = file;
  return file;
}

// Returns the parsed form of a file, parsing it into a reused slot on a miss. The pointer is good
// only until a later call gives the slot to another file, so it should be used at once and not
// stored.
TranscoderRegistryImpl::Parsed* TranscoderRegistryImpl::parsedFor(CodePageFile* file) {
  Parsed* slot = &parsed_[0];
  for (Parsed& p : parsed_) {
    if (p.file == file) {
      p.lastUse = ++uses_;
      return &p;
    }
    // An empty slot is preferred; failing that, the one with the lowest lastUse is chosen. With
    // full slots last used at 7, 3 and 5, the second is replaced. The loop still runs to the end,
    // because a later slot may hold the file itself.
    if (p.file == nullptr || (slot->file != nullptr && p.lastUse < slot->lastUse)) slot = &p;
  }
  // The slot is marked empty before parsing, so a failed parse cannot leave it claiming its former
  // file. The unit codes were built from the old table and have to go with it.
  slot->file = nullptr;
  Aurel::Platform::release(slot->unitCodes);
  slot->unitCodes = nullptr;
  slot->unitCodesTried = false;
  int32_t error;
  {
    ScopedTextAllocator scope;
    error = slot->table.ParseFile(file->bytes, file->size);
  }
  if (error != 0) return nullptr;
  slot->file = file;
  slot->lastUse = ++uses_;
  return slot;
}

bool TranscoderRegistryImpl::tableFor(const TranscoderEncoding& encoding, bool forEncoding,
                                      Codecs::Table* table) {
  *table = Codecs::Table{};
  // Built-in codecs need no table, so the empty one set above counts as success.
  if (Codecs::isBuiltIn(encoding.id)) return true;
  Parsed* parsed = encoding.table ? parsedFor(encoding.table) : nullptr;
  if (parsed == nullptr) return false;
  // The reverse mapping is built only when something is first encoded. The flag is set even if the
  // build yields null, so it is not retried until the slot is parsed again.
  if (forEncoding && !parsed->unitCodesTried && encoding.id != Codecs::kIso2022Jp) {
    parsed->unitCodesTried = true;
    parsed->unitCodes = Codecs::unitCodes(parsed->table);
  }
  table->parsed = &parsed->table;
  table->unitCodes = encoding.id != Codecs::kIso2022Jp ? parsed->unitCodes : nullptr;
  return true;
}

// Shared body of all encode and decode calls. Indexes and counts are in elements of In and Out,
// that is, bytes on one side and UTF-16 units on the other.
template <bool kEncode, typename In, typename Out>
int32_t TranscoderRegistryImpl::convert(TranscoderEncoding* record, const char* name, const In* source,
                                        int32_t sourceIndex, int32_t length, Out* destination,
                                        int32_t destinationIndex, int32_t capacity, int32_t* consumed,
                                        int32_t* produced) {
  // Zeroing the counts first means that each failing return below reports nothing consumed and
  // nothing produced.
  setCounts(consumed, produced, 0, 0);
  if (sourceIndex < 0 || destinationIndex < 0 || capacity < 0 || length < 0) return kTranscodeFailed;
  if (source == nullptr && length > 0) return kTranscodeFailed;
  TranscoderEncoding encoding;
  if (!resolve(name, record, &encoding)) return kTranscodeFailed;
  Codecs::Table table;
  if (!tableFor(encoding, kEncode, &table)) return kTranscodeFailed;
  // Null pointers are kept null instead of being offset, since a null destination is how the
  // length functions ask for a count.
  source = source ? source + sourceIndex : nullptr;
  destination = destination ? destination + destinationIndex : nullptr;
  Codecs::Run run;
  if constexpr (kEncode) {
    run = Codecs::encode(encoding.id, table, source, length, destination, capacity);
  } else {
    run = Codecs::decode(encoding.id, table, source, length, destination, capacity);
  }
  if (!run.failed) setCounts(consumed, produced, run.consumed, run.produced);
  return statusOf(run, length);
}

// Passes no record, so the name is resolved afresh on each call; decodeWithState avoids that for
// text converted in pieces.
int32_t TranscoderRegistryImpl::decode(const char* name, const uint8_t* source, int32_t sourceIndex,
                                       int32_t sourceLength, char16_t* destination,
                                       int32_t destinationIndex, int32_t destinationCapacity,
                                       int32_t* consumed, int32_t* produced) {
  return convert<false>(nullptr, name, source, sourceIndex, sourceLength, destination,
                        destinationIndex, destinationCapacity, consumed, produced);
}

int32_t TranscoderRegistryImpl::decodeWithState(const char* name, const uint8_t* source,
                                                int32_t sourceIndex, int32_t sourceLength,
                                                char16_t* destination, int32_t destinationIndex,
                                                int32_t destinationCapacity, int32_t* consumed,
                                                int32_t* produced, TranscoderEncoding* record) {
  return convert<false>(record, name, source, sourceIndex, sourceLength, destination,
                        destinationIndex, destinationCapacity, consumed, produced);
}

int32_t TranscoderRegistryImpl::encode(const char* name, const char16_t* source, int32_t sourceIndex,
                                       int32_t sourceUnits, uint8_t* destination,
                                       int32_t destinationIndex, int32_t destinationCapacity,
                                       int32_t* consumed, int32_t* produced) {
  return convert<true>(nullptr, name, source, sourceIndex, sourceUnits, destination,
                       destinationIndex, destinationCapacity, consumed, produced);
}

int32_t TranscoderRegistryImpl::encodeWithState(const char* name, const char16_t* source,
                                                int32_t sourceIndex, int32_t sourceUnits,
                                                uint8_t* destination, int32_t destinationIndex,
                                                int32_t destinationCapacity, int32_t* consumed,
                                                int32_t* produced, TranscoderEncoding* record) {
  return convert<true>(record, name, source, sourceIndex, sourceUnits, destination,
                       destinationIndex, destinationCapacity, consumed, produced);
}

int32_t TranscoderRegistryImpl::decodedLength(const char* name, const uint8_t* bytes, int32_t index,
                                              int32_t length) {
  return decodedLengthWithState(name, bytes, index, length, nullptr);
}

int32_t TranscoderRegistryImpl::decodedLengthWithState(const char* name, const uint8_t* bytes,
                                                       int32_t index, int32_t length,
                                                       TranscoderEncoding* record) {
  int32_t units = 0;
  // With no destination and zero capacity, only the produced count is of interest. The status is
  // dropped, so a failed conversion returns 0, the same as empty input.
  convert<false>(record, name, bytes, index, length, static_cast<char16_t*>(nullptr), 0, 0, nullptr,
                 &units);
  return units;
}

int32_t TranscoderRegistryImpl::encodedLength(const char* name, const char16_t* units, int32_t index,
                                              int32_t count) {
  return encodedLengthWithState(name, units, index, count, nullptr);
}

int32_t TranscoderRegistryImpl::encodedLengthWithState(const char* name, const char16_t* units,
                                                       int32_t index, int32_t count,
                                                       TranscoderEncoding* record) {
  int32_t bytes = 0;
  // Measures as decodedLengthWithState does, but counts bytes, and a failure again shows as 0.
  convert<true>(record, name, units, index, count, static_cast<uint8_t*>(nullptr), 0, 0, nullptr,
                &bytes);
  return bytes;
}

bool TranscoderRegistryImpl::hasEncoding(const char* name) { return getEncoding(name, nullptr); }

bool TranscoderRegistryImpl::getEncoding(const char* name, TranscoderEncoding* record) {
  TranscoderEncoding encoding;
  // A successful lookup may load a table file, which then stays in the list for later conversions.
  return resolve(name, record, &encoding);
}

int32_t TranscoderRegistryImpl::listEncodings(int32_t* count, const char** names, int32_t capacity) {
  int32_t total = 0;
  for (const char* candidate : kCandidateNames) {
    if (!hasEncoding(candidate)) continue;
    // Counting goes on after the array is full: if 15 names resolve and capacity is 10, ten are
    // stored and 15 is returned. A caller can therefore ask with null first and size its array
    // from the result. The stored pointers refer to static strings and must not be freed.
    if (names != nullptr && total < capacity) names[total] = candidate;
    ++total;
  }
  if (count) *count = total;
  return total;
}

}  // namespace Aurel::Platform
