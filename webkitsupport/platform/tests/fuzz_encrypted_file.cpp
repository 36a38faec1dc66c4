// libFuzzer target: the encrypted file routines over a file of random bytes
// (served from memory in place of the root task's file services), a random
// data offset and key size, and a run of reads, writes, truncations,
// extensions and size queries at random offsets and lengths, some of them
// with a failing read or write. No routine may read or write outside its
// buffers or report more bytes than asked; on a file that starts well
// formed and sees no failure, every answer must agree with a byte-string
// model of its plaintext.
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "nativedk/runtime.h"
#include "platform/EncryptedFile.h"

namespace {

using namespace Aurel::Platform;

// A broken promise: the line goes to standard error, then libFuzzer sees
// the abort.
#define FUZZ_CHECK(condition)                                                  \
  do {                                                                         \
    if (!(condition)) {                                                        \
      std::fprintf(stderr, "fuzz_encrypted_file:%d: %s\n", __LINE__, #condition); \
      std::abort();                                                            \
    }                                                                          \
  } while (false)

// The one file, its position, and the next call that fails.
struct MemoryFile {
  std::string bytes;
  int64_t at = 0;
  bool failRead = false;
  bool failWrite = false;
} g_file;

constexpr int kFd = 3;
constexpr int64_t kMaxFile = 1 << 20;

int fakeRead(int fd, void* buffer, size_t n) {
  if (fd != kFd) return -1;
  if (g_file.failRead) {
    g_file.failRead = false;
    return -1;
  }
  const int64_t left = g_file.at < int64_t(g_file.bytes.size()) ? int64_t(g_file.bytes.size()) - g_file.at : 0;
  if (int64_t(n) > left) n = size_t(left);
  std::memcpy(buffer, g_file.bytes.data() + g_file.at, n);
  g_file.at += int64_t(n);
  return int(n);
}
int fakeWrite(int fd, const void* data, size_t n) {
  if (fd != kFd) return -1;
  if (g_file.failWrite) {
    g_file.failWrite = false;
    return -1;
  }
  if (g_file.at + int64_t(n) > kMaxFile) return -1;
  if (int64_t(g_file.bytes.size()) < g_file.at + int64_t(n)) g_file.bytes.resize(size_t(g_file.at) + n, '\0');
  std::memcpy(g_file.bytes.data() + g_file.at, data, n);
  g_file.at += int64_t(n);
  return int(n);
}
int fakeLseek(int fd, int offset, int whence) {
  if (fd != kFd || whence < 0 || whence > 2) return -1;
  const int64_t base = whence == 2 ? int64_t(g_file.bytes.size()) : whence == 1 ? g_file.at : 0;
  const int64_t to = base + offset;
  if (to < 0 || to > INT32_MAX) return -1;
  g_file.at = to;
  return int(to);
}
int fakeFtruncate(int fd, int length) {
  if (fd != kFd || length < 0 || length > kMaxFile) return -1;
  g_file.bytes.resize(size_t(length), '\0');
  return 0;
}
ndk::_u2r_thunk_table g_table;

struct Input {
  const uint8_t* p;
  size_t n;
  uint32_t take(size_t bytes) {
    uint32_t v = 0;
    for (size_t i = 0; i < bytes; ++i) v = (v << 8) | (i < n ? p[i] : 0);
    const size_t used = bytes < n ? bytes : n;
    p += used;
    n -= used;
    return v;
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool bound = [] {
    std::memset(&g_table, 0, sizeof g_table);
    g_table.read = &fakeRead;
    g_table.write = &fakeWrite;
    g_table.lseek = &fakeLseek;
    g_table.ftruncate = &fakeFtruncate;
    ndk::rt::bind_service_table(&g_table);
    return true;
  }();
  (void)bound;
  Input in{data, size};
  const int32_t d = int32_t(in.take(2) % 1200);
  const int32_t keyLength = int32_t(16 + 8 * (in.take(1) % 3));
  uint8_t key[32];
  for (int i = 0; i < 32; ++i) key[i] = uint8_t(i * 37 + keyLength);
  const uint32_t fileLength = in.take(2) % 6000;
  g_file = MemoryFile();
  for (uint32_t i = 0; i < fileLength; ++i) g_file.bytes.push_back(char(in.take(1)));

  // A well-formed start gives the model its plaintext.
  int32_t plain = int32_t(g_file.bytes.size());
  bool modelled = encryptedFileSize(kFd, d, &plain) == kEncryptedOk;
  std::string model;
  if (modelled && plain > 0) {
    std::vector<uint8_t> all(static_cast<size_t>(plain));
    int32_t got = -1;
    modelled = readEncryptedFile(kFd, d, key, keyLength, all.data(), plain, 0, &got) == kEncryptedOk && got == plain;
    model.assign(reinterpret_cast<const char*>(all.data()), size_t(plain));
  }

  std::vector<uint8_t> buffer;
  for (int step = 0; step < 64 && in.n > 0; ++step) {
    const uint32_t kind = in.take(1);
    const int32_t offset = int32_t(in.take(2) % 9000) - (kind & 0x80 ? 20 : 0);
    const int32_t length = int32_t(in.take(2) % 3000);
    if (kind & 0x40) {
      // A failing call: the model no longer knows the file.
      if (kind & 0x20) g_file.failRead = true;
      else g_file.failWrite = true;
      modelled = false;
    }
    int32_t rc = kEncryptedOk;
    switch (kind % 6) {
      case 0: {  // read
        buffer.assign(size_t(length) + 16, 0xab);
        int32_t got = -1;
        rc = readEncryptedFile(kFd, d, key, keyLength, buffer.data(), length, offset, &got);
        FUZZ_CHECK(got >= 0 && got <= length);
        for (size_t i = size_t(length); i < buffer.size(); ++i)
          FUZZ_CHECK(buffer[i] == 0xab);
        if (modelled && offset >= 0) {
          const bool pastEnd = offset >= int32_t(model.size()) && offset % 16 != 0;
          FUZZ_CHECK(pastEnd == (rc == kEncryptedBadRange));
          if (!pastEnd) {
            FUZZ_CHECK(rc == kEncryptedOk);
            const size_t from = std::min<size_t>(size_t(offset), model.size());
            FUZZ_CHECK(std::string(reinterpret_cast<const char*>(buffer.data()), size_t(got)) ==
                       model.substr(from, size_t(length)));
          }
        }
        break;
      }
      case 1: {  // write
        buffer.resize(size_t(length) + 1);  // never empty: a write of 0 bytes has a buffer too
        for (int32_t i = 0; i < length; ++i) buffer[size_t(i)] = uint8_t(in.take(1) ^ i);
        const std::string written(buffer.begin(), buffer.begin() + length);
        rc = writeEncryptedFile(kFd, d, key, keyLength, buffer.data(), length, offset);
        if (modelled && offset >= 0) {
          FUZZ_CHECK(rc == kEncryptedOk);
          if (model.size() < size_t(offset) + written.size()) model.resize(size_t(offset) + written.size(), '\0');
          model.replace(size_t(offset), written.size(), written);
        }
        break;
      }
      case 2:  // truncate
        rc = truncateEncryptedFile(kFd, d, key, keyLength, offset);
        if (modelled && offset >= 0) {
          FUZZ_CHECK(rc == kEncryptedOk);
          model.resize(size_t(offset), '\0');
        }
        break;
      case 3:  // extend
        rc = extendEncryptedFile(kFd, d, key, keyLength, length % 100);
        if (modelled) {
          FUZZ_CHECK(rc == kEncryptedOk);
          if (length % 100 > 0) model.resize((model.size() + 15) / 16 * 16 + size_t(length % 100), '\0');
        }
        break;
      case 4: {  // size
        int32_t s = int32_t(g_file.bytes.size());
        rc = encryptedFileSize(kFd, d, &s);
        FUZZ_CHECK(!modelled || (rc == kEncryptedOk && s == int32_t(model.size())));
        break;
      }
      default: {  // whole blocks at a block of the file
        const int32_t at = d + (offset / 16) * 16;
        if (fakeLseek(kFd, at, 0) != at) break;
        buffer.assign(size_t(length / 16 * 16) + 16, 0xcd);
        int32_t got = -1;
        rc = readEncryptedBlocks(kFd, d, length / 16 * 16, buffer.data(), key, keyLength, &got);
        FUZZ_CHECK(rc != kEncryptedOk || (got >= 0 && got <= length / 16 * 16));
        for (size_t i = size_t(length / 16 * 16); i < buffer.size(); ++i)
          FUZZ_CHECK(buffer[i] == 0xcd);
        break;
      }
    }
    FUZZ_CHECK(rc >= kEncryptedOk && rc <= kEncryptedWriteFailed);
    // A failure that did not happen stays armed; clear it for the next step.
    if (g_file.failRead || g_file.failWrite) {
      g_file.failRead = g_file.failWrite = false;
    }
  }
  return 0;
}
