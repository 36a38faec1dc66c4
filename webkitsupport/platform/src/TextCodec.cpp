// The encoding map over the transcoder registry.
#include "platform/TextCodec.h"

#include <cstring>
#include <iterator>
#include <map>
#include <new>
#include <vector>

#include "platform/HostAllocator.h"
#include "platform/Log.h"
#include "platform/Memory.h"

namespace Aurel::Platform {
namespace {

constexpr const char* kSourceFile = "AurelPlatformTextCodec";

// Alias, then the canonical name it belongs to.
struct AliasRow {
  const char* alias;
  const char* canonical;
};
// Each row goes through enterAlias, so a row whose canonical name the registry does not resolve is
// passed over. Lookups compare with strcmp, which is why spellings that differ only in "-" and "_"
// have rows of their own.
constexpr AliasRow kAliasRows[] = {
    {"WINDOWS-1252", "WINDOWS-1252"},
    {"ASCII", "WINDOWS-1252"},
    {"ISO-8859-1", "WINDOWS-1252"},
    {"US-ASCII", "WINDOWS-1252"},
    {"cn-big5", "Big5"},
    {"x-x-big5", "Big5"},
    {"cn-gb", "GBK"},
    {"csgb231280", "GBK"},
    {"x-euc-cn", "GBK"},
    {"x-gbk", "GBK"},
    {"csISO88598I", "ISO-8859-8-I"},
    {"koi", "KOI8-R"},
    {"logical", "ISO-8859-8-I"},
    {"unicode11utf8", "UTF-8"},
    {"unicode20utf8", "UTF-8"},
    {"x-unicode20utf8", "UTF-8"},
    {"visual", "ISO-8859-8"},
    {"winarabic", "windows-1256"},
    {"winbaltic", "windows-1257"},
    {"wincyrillic", "windows-1251"},
    {"iso-8859-11", "windows-874"},
    {"iso8859-11", "windows-874"},
    {"dos-874", "windows-874"},
    {"wingreek", "windows-1253"},
    {"winhebrew", "windows-1255"},
    {"winlatin2", "windows-1250"},
    {"winturkish", "windows-1254"},
    {"winvietnamese", "windows-1258"},
    {"x-cp1250", "windows-1250"},
    {"x-cp1251", "windows-1251"},
    {"x-euc", "EUC-JP"},
    {"x-windows-949", "windows-949"},
    {"x-uhc", "windows-949"},
    {"utf8", "UTF-8"},
    {"shift-jis", "Shift_JIS"},
    {"dos-720", "cp864"},
    {"jis7", "ISO-2022-JP"},
    {"ISO-8859-2", "ISO8859_2"},
    {"ISO_8859-2", "ISO8859_2"},
    {"ISO-8859-3", "ISO8859_3"},
    {"ISO_8859-3", "ISO8859_3"},
    {"ISO-8859-4", "ISO8859_4"},
    {"ISO_8859-4", "ISO8859_4"},
    {"ISO-8859-5", "ISO8859_5"},
    {"ISO_8859-5", "ISO8859_5"},
    {"ISO-8859-6", "ISO8859_6"},
    {"ISO_8859-6", "ISO8859_6"},
    {"ISO-8859-7", "ISO8859_7"},
    {"ISO_8859-7", "ISO8859_7"},
    {"ISO-8859-8", "ISO8859_8"},
    {"ISO_8859-8", "ISO8859_8"},
    {"ISO-8859-10", "ISO8859_10"},
    {"ISO_8859-10", "ISO8859_10"},
    {"ISO-8859-13", "ISO8859_13"},
    {"ISO_8859-13", "ISO8859_13"},
    {"ISO-8859-14", "ISO8859_14"},
    {"ISO_8859-14", "ISO8859_14"},
    {"ISO-8859-15", "ISO8859_15"},
    {"ISO_8859-15", "ISO8859_15"},
    {"ISO-8859-16", "ISO8859_16"},
    {"ISO_8859-16", "ISO8859_16"},
    {"ISO-8859-9", "ISO8859-9"},
    {"ISO_8859-9", "ISO8859-9"},
    {"ISO-8859-11", "ISO8859-11"},
    {"ISO_8859-11", "ISO8859-11"},
    {"csBig5", "Big5"},
    {"Extended_UNIX_Code_Packed_Format_for_Japanese", "EUC_JP"},
    {"csEUCPkdFmtJapanese", "EUC_JP"},
    {"csEUCKR", "EUC-KR"},
    {"csGB2312", "GB2312"},
    {"windows-936", "GBK"},
    {"CP936", "GBK"},
    {"MS936", "GBK"},
    {"csKOI8R", "KOI8-R"},
    {"ks_c_5601-1987", "KSC5601"},
    {"korean", "KSC5601"},
    {"csKSC56011987", "KSC5601"},
    {"iso-ir-149", "KSC5601"},
    {"TIS-620", "TIS620"},
};
// Pins the number of rows; adding or removing one means changing this too.
static_assert(std::size(kAliasRows) == 79);

struct Key {
  // Holds 15 characters and the terminator; a longer name is cut.
  char name[16];
};
struct KeyLess {
  // strcmp stops at the terminator, so whatever follows it in the array does not affect the order.
  bool operator()(const Key& a, const Key& b) const { return std::strcmp(a.name, b.name) < 0; }
};

struct Entry {
  // Its address is what callers receive as the encoding's handle. Map nodes do not move, so the
  // address stays valid as entries are added.
  TranscoderEncoding record;
  std::vector<char*, HostAllocator<char*>> aliases;  // host blocks
};

using Map = std::map<Key, Entry, KeyLess, HostAllocator<std::pair<const Key, Entry>>>;

Map* g_map = nullptr;

// Built in static storage on first use and never destroyed, so the records, keys and alias texts
// handed out stay valid, also during exit.
Map& map() {
  alignas(Map) static unsigned char storage[sizeof(Map)];
  if (g_map == nullptr) g_map = new (storage) Map();
  return *g_map;
}

// The length counts the terminator. A failed allocation gives null; enterAlias then leaves the
// alias out but still reports that the name resolved.
char* copyText(const char* text) {
  size_t n = std::strlen(text) + 1;
  char* copy = static_cast<char*>(Aurel::Platform::allocate(n));
  if (copy != nullptr) std::memcpy(copy, text, n);
  return copy;
}

// Enters the alias under the canonical name the registry resolves the
// given one to; false when it does not resolve.
bool enterAlias(TranscoderRegistry* registry, const char* alias, const char* canonical) {
  if (alias == nullptr) return false;
  TranscoderEncoding record;
  if (!registry->getEncoding(canonical, &record)) return false;
  Key key;
  std::memcpy(key.name, record.name, sizeof key.name);
  // Ends the key even when the record's name fills all 16 bytes.
  key.name[sizeof key.name - 1] = 0;
  auto found = map().find(key);
  // The first record resolved for a name is the one kept; later aliases of the same name join that
  // entry and their copy of the record is dropped.
  if (found == map().end()) found = map().emplace(key, Entry{record, {}}).first;
  for (const char* a : found->second.aliases) {
    if (std::strcmp(a, alias) == 0) return true;  // entered already
  }
  if (char* copy = copyText(alias)) found->second.aliases.push_back(copy);
  return true;
}

bool g_built = false;

// Matches by address first, which covers records handed out by this map, then by name, so that a
// caller's own copy of a record finds its entry too.
Entry* entryOf(const TranscoderEncoding* record) {
  if (record == nullptr) return nullptr;
  for (auto& [key, entry] : map()) {
    if (&entry.record == record) return &entry;
  }
  Key key;
  std::memcpy(key.name, record->name, sizeof key.name);
  key.name[sizeof key.name - 1] = 0;
  auto found = map().find(key);
  return found == map().end() ? nullptr : &found->second;
}

}  // namespace

void ensureEncodingMap() {
  if (g_built) return;
  TranscoderRegistry* registry = TranscoderRegistry::getInstance();
  if (registry == nullptr) {
    log(0, "TranscoderRegistry::getInstance() returns null!");
    crash(kSourceFile, 64, "ensureEncodingMap");
  }
  g_built = true;
  map();
  const char* names[64];
  int32_t count = 0;
  registry->listEncodings(&count, names, int32_t(std::size(names)));
  // The count may exceed the array, so it is clamped before names is read.
  if (count > int32_t(std::size(names))) count = int32_t(std::size(names));
  for (int32_t i = 0; i < count; ++i) {
    // These two get no entry from the list; the alias rows put them under WINDOWS-1252 instead.
    if (std::strcmp(names[i], "ASCII") == 0 || std::strcmp(names[i], "US-ASCII") == 0) continue;
    // The name is entered as an alias of itself, so encodingAliases reports it along with the
    // others. If the registry resolves it to another name, it lands under that one.
    enterAlias(registry, names[i], names[i]);
  }
  for (const AliasRow& row : kAliasRows) enterAlias(registry, row.alias, row.canonical);
}

int32_t addEncodingAlias(const char* alias, const char* canonical) {
  ensureEncodingMap();
  // 1 also when the alias was there already; 0 when it is null or the canonical name does not
  // resolve.
  return enterAlias(TranscoderRegistry::getInstance(), alias, canonical) ? 1 : 0;
}

// Returns the full number of encodings, whatever the capacity, so a caller can pass null to learn
// the size and then call again. Items come in strcmp order of the names and point into the map.
int32_t listEncodings(EncodingItem* items, int32_t capacity) {
  ensureEncodingMap();
  int32_t n = 0;
  for (auto& [key, entry] : map()) {
    if (items != nullptr && n < capacity) items[n] = {key.name, &entry.record};
    ++n;
  }
  return n;
}

// Has the same contract as listEncodings: the full count comes back and at most capacity pointers
// are written. The texts belong to the map and are not the caller's to free. An unknown or null
// record has 0 aliases.
int32_t encodingAliases(const TranscoderEncoding* record, const char** aliases, int32_t capacity) {
  Entry* entry = entryOf(record);
  if (entry == nullptr) return 0;
  const int32_t n = int32_t(entry->aliases.size());
  for (int32_t i = 0; aliases != nullptr && i < n && i < capacity; ++i) aliases[i] = entry->aliases[i];
  return n;
}

// An exact, case-sensitive search through the entries in key order. Each entry's name and aliases
// are tried before the next entry, so an alias of an earlier entry wins over the name of a later
// one.
TranscoderEncoding* findEncoding(const char* name) {
  if (name == nullptr) return nullptr;
  ensureEncodingMap();
  for (auto& [key, entry] : map()) {
    if (std::strcmp(key.name, name) == 0) return &entry.record;
    for (const char* alias : entry.aliases) {
      if (std::strcmp(alias, name) == 0) return &entry.record;
    }
  }
  return nullptr;
}

int32_t lookupEncoding(const char* name, EncodingItem* item) {
  TranscoderEncoding* record = findEncoding(name);
  if (record == nullptr) return 0;
  // A null item turns the call into a plain test; an unknown name leaves the item untouched.
  if (item != nullptr) {
    item->record = record;
    item->name = record->name;
    // findEncoding returns a record inside the map, so the name ends up as that entry's key, the
    // same pointer listEncodings gives.
    for (auto& [key, entry] : map()) {
      if (&entry.record == record) item->name = key.name;
    }
  }
  return 1;
}

namespace {

// The registry's conversion with the record over the two cursors.
template <typename In, typename Out, typename Convert>
int32_t convertText(TranscoderEncoding* record, const In** source, const In* sourceEnd,
                    Out** destination, Out* destinationEnd, Convert convert) {
  // The ends are checked against the cursors so that the lengths below cannot be negative; an
  // empty range is accepted and passes length 0.
  if (record == nullptr || source == nullptr || *source == nullptr || destination == nullptr ||
      *destination == nullptr || sourceEnd < *source || destinationEnd < *destination) {
    return kTranscodeFailed;
  }
  int32_t consumed = 0, produced = 0;
  int32_t status = convert(record->name, *source, 0, int32_t(sourceEnd - *source), *destination, 0,
                           int32_t(destinationEnd - *destination), &consumed, &produced, record);
  // A failure leaves both cursors where they were. Every other status moves them past what was
  // read and written, so the caller can carry on from there.
  if (status == kTranscodeFailed) return status;
  *source += consumed;
  *destination += produced;
  // Any status other than done or output full is folded into input left.
  return status == kTranscodeDone || status == kTranscodeOutputFull ? status : kTranscodeInputLeft;
}

}  // namespace

int32_t decodeText(TranscoderEncoding* record, const uint8_t** source, const uint8_t* sourceEnd,
                   char16_t** destination, char16_t* destinationEnd) {
  // The generic lambda accepts the argument list convertText builds, so one template serves both
  // directions. Here the source length counts bytes and the destination length counts char16_t
  // units.
  return convertText(record, source, sourceEnd, destination, destinationEnd, [](auto... a) {
    return TranscoderRegistry::getInstance()->decodeWithState(a...);
  });
}

int32_t encodeText(TranscoderEncoding* record, const char16_t** source, const char16_t* sourceEnd,
                   uint8_t** destination, uint8_t* destinationEnd) {
  // The units are the other way round from decodeText: char16_t units in, bytes out.
  return convertText(record, source, sourceEnd, destination, destinationEnd, [](auto... a) {
    return TranscoderRegistry::getInstance()->encodeWithState(a...);
  });
}

}  // namespace Aurel::Platform
