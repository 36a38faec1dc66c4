// libFuzzer target: the transcoder registry and the encoding map, by name,
// over the build's table files (served from memory in place of the root
// task's file services). The input picks an operation, a charset name (one
// of the registry's candidates and alias rows, or raw bytes), a capacity and
// the text. Every answer must stay within the buffers and agree with the
// length queries.
#include <dirent.h>

#include <cstdarg>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "TranscoderRegistryImpl.h"
#include "fuzz_table_files.h"
#include "nativedk/runtime.h"
#include "platform/TextCodec.h"
#include "platform/TranscoderRegistry.h"

// The host allocator, for this target: the C library's.
namespace Aurel::Platform {
void* allocate(size_t size) { return std::malloc(size ? size : 1); }
void release(void* block) { std::free(block); }
void log(int32_t, const char*, ...) {}
[[noreturn]] void crash(const char*, int32_t, const char*) { std::abort(); }
}  // namespace Aurel::Platform

namespace {

using namespace Aurel::Platform;

const char* const kNames[] = {
    "ASCII", "US-ASCII", "UTF-16LE", "UTF-8", "UTF-16BE", "UCS2", "Big5", "Big5_HKSCS", "EUC_JP",
    "EUC_KR", "GB2312", "GBK", "ISO8859-1", "ISO8859-2", "ISO8859-5", "ISO8859-8", "ISO8859-11",
    "JOHAB", "KOI8_R", "KSC5601", "Shift_JIS", "TIS620", "windows-874", "windows-949",
    "windows-1250", "windows-1251", "windows-1252", "windows-1257", "windows-1258", "ISO-2022-JP",
    "jis7", "cp864", "ISO-8859-8-I", "x-euc", "utf8", "csGB2312", "korean", "iso-8859-1"};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzztables::serve();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 4) return 0;
  const uint8_t op = data[0];
  std::string name;
  size_t at = 2;
  if (data[1] & 0x80) {
    name = kNames[(data[1] & 0x7F) % std::size(kNames)];
  } else {
    size_t n = data[1] % 24;
    if (at + n > size) return 0;
    name.assign(reinterpret_cast<const char*>(data + at), n);
    at += n;
  }
  if (at + 2 > size) return 0;
  const int32_t capacity = int32_t(data[at] | (data[at + 1] << 8)) % 600;
  at += 2;
  const uint8_t* text = data + at;
  const int32_t length = int32_t(size - at);
  TranscoderRegistry* registry = TranscoderRegistry::getInstance();
  constexpr int kGuard = 16;
  int32_t consumed = -1, produced = -1;
  if ((op & 1) == 0) {
    std::vector<char16_t> out(size_t(capacity) + kGuard, char16_t(0xBEEF));
    int32_t status = registry->decode(name.c_str(), text, 0, length, out.data(), 0, capacity,
                                      &consumed, &produced);
    if (status < 0 || status > 3 || consumed < 0 || consumed > length || produced < 0 ||
        produced > capacity) {
      std::abort();
    }
    for (int k = 0; k < kGuard; ++k) {
      if (out[size_t(capacity + k)] != char16_t(0xBEEF)) std::abort();
    }
    // Counting the whole input gives at least as many units.
    if (status != 3 && registry->decodedLength(name.c_str(), text, 0, length) < produced) std::abort();
  } else {
    std::vector<char16_t> units(size_t(length) / 2);
    if (!units.empty()) std::memcpy(units.data(), text, units.size() * 2);
    std::vector<uint8_t> out(size_t(capacity) + kGuard, 0xA5);
    int32_t status = registry->encode(name.c_str(), units.data(), 0, int32_t(units.size()), out.data(),
                                      0, capacity, &consumed, &produced);
    if (status < 0 || status > 3 || consumed < 0 || consumed > int32_t(units.size()) || produced < 0 ||
        produced > capacity) {
      std::abort();
    }
    for (int k = 0; k < kGuard; ++k) {
      if (out[size_t(capacity + k)] != 0xA5) std::abort();
    }
    if (status != 3 &&
        registry->encodedLength(name.c_str(), units.data(), 0, int32_t(units.size())) < produced) {
      std::abort();
    }
    // What was written decodes again without running past its end.
    std::vector<char16_t> back(size_t(produced) + 1);
    registry->decode(name.c_str(), out.data(), 0, produced, back.data(), 0, int32_t(back.size()),
                     &consumed, &produced);
  }
  if (op & 2) {
    // The same through the encoding map, with the cursors.
    if (TranscoderEncoding* record = findEncoding(name.c_str())) {
      std::vector<char16_t> out(size_t(capacity) + 1);
      const uint8_t* in = text;
      char16_t* cursor = out.data();
      int32_t status = decodeText(record, &in, text + length, &cursor, out.data() + capacity);
      if (status < 0 || status > 3 || in < text || in > text + length || cursor < out.data() ||
          cursor > out.data() + capacity) {
        std::abort();
      }
    }
  }
  return 0;
}
