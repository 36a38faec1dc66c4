// The encrypted database-file routines over the root task's file services.
#include "platform/EncryptedFile.h"

#include <cstring>

#include "nativedk/runtime.h"
#include "ndk/stat.h"
#include "platform/AES.h"

namespace Aurel::Platform {
namespace {

namespace rt = ndk::rt;

constexpr int32_t kBlock = AES::kBlockSize;
// Zero plaintext is appended this many bytes per write.
constexpr int32_t kZeroChunk = 1024;

bool validKey(const uint8_t* key, int32_t keyLength) {
  return key && (keyLength == 16 || keyLength == 24 || keyLength == 32);
}

int32_t tell(int fd) { return rt::lseek(fd, 0, ndk::NDK_SEEK_CUR); }
bool seekTo(int fd, int32_t position) { return position >= 0 && rt::lseek(fd, position, ndk::NDK_SEEK_SET) == position; }

// The end of the file, the position going back to `keep`; -1 on failure.
int32_t endOfFile(int fd, int32_t keep) {
  const int32_t end = rt::lseek(fd, 0, ndk::NDK_SEEK_END);
  if (end < 0 || !seekTo(fd, keep)) return -1;
  return end;
}

// Up to n bytes, fewer only at the end of the file; -1 when a read fails.
int32_t readUpTo(int fd, uint8_t* buffer, int32_t n) {
  int32_t got = 0;
  while (got < n) {
    const int r = rt::read(fd, buffer + got, size_t(n - got));
    if (r < 0) return -1;
    if (r == 0) break;
    got += r;
  }
  return got;
}

bool writeAll(int fd, const uint8_t* data, int32_t n) {
  int32_t done = 0;
  while (done < n) {
    const int w = rt::write(fd, data + done, size_t(n - done));
    if (w <= 0) return false;
    done += w;
  }
  return true;
}

void counterAt(int32_t position, int32_t dataOffset, uint8_t* counter) {
  AES::ctrCounter((uint32_t(position) - uint32_t(dataOffset)) >> 4, 0, counter);
}

// The shape of a file's body.
struct Body {
  int32_t blocks = 0;     // B
  int32_t trailing = 0;   // t of the last block (16 for whole blocks), 0 without blocks
  int32_t plaintext = 0;  // the plaintext size
};

// Reads the shape of a file `end` bytes long; the position is left
// anywhere. A body of whole blocks without a trailing byte is a write that
// ended before its trailing byte: its last block counts as whole.
int32_t readBody(int fd, int32_t dataOffset, int32_t end, Body* body) {
  *body = Body();
  if (dataOffset < 0 || end < dataOffset) return kEncryptedBadRange;
  const int32_t length = end - dataOffset;
  if (length == 0) return kEncryptedOk;
  if (length % kBlock == 0) {
    body->blocks = length / kBlock;
    body->trailing = kBlock;
    body->plaintext = length;
    return kEncryptedOk;
  }
  // A trailing byte needs a block before it.
  if (length % kBlock != 1 || length < kBlock + 1) return kEncryptedBadRange;
  if (!seekTo(fd, end - 1)) return kEncryptedSeekFailed;
  uint8_t t = 0;
  const int r = rt::read(fd, &t, 1);
  if (r < 0) return kEncryptedReadFailed;
  if (r != 1 || t < 1 || t > kBlock) return kEncryptedBadRange;
  body->blocks = length / kBlock;
  body->trailing = t;
  body->plaintext = kBlock * (body->blocks - 1) + t;
  return kEncryptedOk;
}

// Reads the block at `position` into `work`: *valid its plaintext bytes (0
// past the end of the file), the rest of `work` zero.
int32_t readBlockAt(int fd, int32_t dataOffset, int32_t position, const uint8_t* key, int32_t keyLength,
                    uint8_t* work, int32_t* valid) {
  *valid = 0;
  if (!seekTo(fd, position)) return kEncryptedSeekFailed;
  const int32_t rc = readEncryptedBlocks(fd, dataOffset, kBlock, work, key, keyLength, valid);
  if (rc != kEncryptedOk) return rc;
  std::memset(work + *valid, 0, size_t(kBlock - *valid));
  return kEncryptedOk;
}

// Grows the plaintext from body's size to `size` with zeros: first the
// unused bytes of a partial last block, then zero blocks.
int32_t growTo(int fd, int32_t dataOffset, const uint8_t* key, int32_t keyLength, const Body& body, int32_t size) {
  if (size <= body.plaintext) return kEncryptedOk;
  if (int64_t(dataOffset) + size + kBlock + 1 > INT32_MAX) return kEncryptedBadRange;
  uint8_t work[kZeroChunk];
  int32_t rc;
  if (body.blocks > 0 && body.trailing < kBlock) {
    const int32_t last = dataOffset + kBlock * (body.blocks - 1);
    int32_t valid = 0;
    if ((rc = readBlockAt(fd, dataOffset, last, key, keyLength, work, &valid)) != kEncryptedOk) return rc;
    if (valid != body.trailing) return kEncryptedBadRange;
    const int32_t room = size - kBlock * (body.blocks - 1);
    if (!seekTo(fd, last)) return kEncryptedSeekFailed;
    rc = writeEncryptedBlocks(fd, dataOffset, room < kBlock ? room : kBlock, kBlock, work, key, keyLength);
    if (rc != kEncryptedOk) return rc;
  }
  int32_t at = kBlock * body.blocks;
  if (!seekTo(fd, dataOffset + at)) return kEncryptedSeekFailed;
  while (at < size) {
    const int32_t remaining = size - at;
    const int32_t chunk = remaining >= kZeroChunk ? kZeroChunk : (remaining + kBlock - 1) / kBlock * kBlock;
    const int32_t trailing = remaining >= chunk ? kBlock : remaining - (chunk - kBlock);
    std::memset(work, 0, size_t(chunk));
    if ((rc = writeEncryptedBlocks(fd, dataOffset, trailing, chunk, work, key, keyLength)) != kEncryptedOk) return rc;
    at += chunk;
  }
  return kEncryptedOk;
}

}  // namespace

int32_t readEncryptedBlocks(int fd, int32_t dataOffset, int32_t length, uint8_t* buffer, const uint8_t* key,
                            int32_t keyLength, int32_t* bytesOut) {
  if (!buffer || !key) return kEncryptedBadArgument;
  if (bytesOut) *bytesOut = 0;
  const int32_t start = tell(fd);
  if (start < 0) return kEncryptedSeekFailed;
  const int32_t end = endOfFile(fd, start);
  if (end < 0) return kEncryptedSeekFailed;
  if (length < 0 || length % kBlock != 0) return kEncryptedBadArgument;
  if (!validKey(key, keyLength)) return kEncryptedBadArgument;

  int32_t got = readUpTo(fd, buffer, length);
  if (got < 0) return kEncryptedReadFailed;
  // Bytes past the last whole block (the trailing byte, or less than a
  // block) are given back.
  if (const int32_t extra = got % kBlock; extra != 0) {
    if (!seekTo(fd, start + got - extra)) return kEncryptedSeekFailed;
    got -= extra;
  }
  if (got < kBlock) return kEncryptedOk;

  int32_t trailing = kBlock;
  if (start + got + 1 == end) {
    uint8_t t = 0;
    const int r = rt::read(fd, &t, 1);
    if (r < 0) return kEncryptedReadFailed;
    // A count outside 1..16 would claim bytes that were never read.
    if (r != 1 || t < 1 || t > kBlock) return kEncryptedBadRange;
    trailing = t;
  }
  uint8_t counter[kBlock];
  counterAt(start, dataOffset, counter);
  if (!AES::ctrTransform(key, keyLength, counter, uint32_t(got / kBlock), buffer, buffer))
    return kEncryptedBadArgument;
  if (bytesOut) *bytesOut = got - (kBlock - trailing);
  return kEncryptedOk;
}

int32_t writeEncryptedBlocks(int fd, int32_t dataOffset, int32_t trailing, int32_t length, uint8_t* buffer,
                             const uint8_t* key, int32_t keyLength) {
  if (!buffer || !key) return kEncryptedBadArgument;
  const int32_t start = tell(fd);
  if (start < 0) return kEncryptedSeekFailed;
  if (length < 0 || length % kBlock != 0 || trailing < 1 || trailing > kBlock) return kEncryptedBadArgument;
  uint8_t counter[kBlock];
  counterAt(start, dataOffset, counter);
  if (!AES::ctrTransform(key, keyLength, counter, uint32_t(length / kBlock), buffer, buffer))
    return kEncryptedBadArgument;
  if (!writeAll(fd, buffer, length)) return kEncryptedWriteFailed;

  const int32_t after = start + length;
  const int32_t end = endOfFile(fd, after);
  if (end < 0) return kEncryptedSeekFailed;
  bool endsFile = end == after;
  if (end == after + 1) {
    // Only the old trailing byte follows: confirm that it is the last one.
    uint8_t old = 0;
    if (rt::read(fd, &old, 1) != 1) return kEncryptedReadFailed;
    endsFile = atEndOfFile(fd) == 1;
    if (!seekTo(fd, after)) return kEncryptedSeekFailed;
  }
  if (endsFile) {
    const uint8_t t = uint8_t(trailing);
    if (!writeAll(fd, &t, 1)) return kEncryptedWriteFailed;
    if (!seekTo(fd, after)) return kEncryptedSeekFailed;
  }
  return kEncryptedOk;
}

int32_t atEndOfFile(int fd) {
  const int32_t position = tell(fd);
  if (position < 0) return 0;
  return endOfFile(fd, position) == position ? 1 : 0;
}

int32_t truncateEncryptedFile(int fd, int32_t dataOffset, const uint8_t* key, int32_t keyLength, int32_t size) {
  if (dataOffset < 0 || size < 0 || int64_t(dataOffset) + size + kBlock + 1 > INT32_MAX) return kEncryptedBadRange;
  const int32_t position = tell(fd);
  if (position < 0) return kEncryptedSeekFailed;
  const int32_t end = endOfFile(fd, position);
  if (end < 0) return kEncryptedSeekFailed;
  Body body;
  const bool known = readBody(fd, dataOffset, end, &body) == kEncryptedOk;
  if (known && size > body.plaintext) {
    // Growing: the new bytes are zero plaintext.
    if (!validKey(key, keyLength)) return kEncryptedBadArgument;
    const int32_t rc = growTo(fd, dataOffset, key, keyLength, body, size);
    if (rc != kEncryptedOk) return rc;
    return seekTo(fd, position) ? kEncryptedOk : kEncryptedSeekFailed;
  }
  if (!seekTo(fd, position)) return kEncryptedSeekFailed;
  const int32_t cut = dataOffset + (size + kBlock - 1) / kBlock * kBlock;
  if (rt::ftruncate(fd, cut) != 0) return kEncryptedTruncateFailed;
  if (size == 0) return kEncryptedOk;
  if (!seekTo(fd, cut)) return kEncryptedSeekFailed;
  const uint8_t t = uint8_t(size % kBlock == 0 ? kBlock : size % kBlock);
  if (!writeAll(fd, &t, 1)) return kEncryptedWriteFailed;
  return seekTo(fd, position) ? kEncryptedOk : kEncryptedSeekFailed;
}

int32_t extendEncryptedFile(int fd, int32_t dataOffset, const uint8_t* key, int32_t keyLength, int32_t count) {
  if (!validKey(key, keyLength)) return kEncryptedBadArgument;
  const int32_t position = tell(fd);
  if (position < 0) return kEncryptedSeekFailed;
  const int32_t end = endOfFile(fd, position);
  if (end < 0 || end < dataOffset) return kEncryptedSeekFailed;
  Body body;
  int32_t rc = readBody(fd, dataOffset, end, &body);
  if (rc != kEncryptedOk) return rc;
  if (count < 0) return kEncryptedBadArgument;
  if (count > 0) {
    const int64_t size = int64_t(kBlock) * body.blocks + count;
    if (size + dataOffset + kBlock + 1 > INT32_MAX) return kEncryptedBadRange;
    if ((rc = growTo(fd, dataOffset, key, keyLength, body, int32_t(size))) != kEncryptedOk) return rc;
  }
  return seekTo(fd, position) ? kEncryptedOk : kEncryptedSeekFailed;
}

int32_t writeEncryptedFile(int fd, int32_t dataOffset, const uint8_t* key, int32_t keyLength, uint8_t* data,
                           int32_t length, int32_t offset) {
  if (!data || !validKey(key, keyLength) || length < 0) return kEncryptedBadArgument;
  if (dataOffset < 0 || offset < 0 || int64_t(dataOffset) + offset + length + kBlock + 1 > INT32_MAX)
    return kEncryptedBadRange;
  const int32_t end = rt::lseek(fd, 0, ndk::NDK_SEEK_END);
  if (end < 0) return kEncryptedSeekFailed;
  Body body;
  int32_t rc = readBody(fd, dataOffset, end, &body);
  if (rc != kEncryptedOk) return rc;
  // A write past the end: the gap becomes zeros first.
  if (offset > body.plaintext && (rc = growTo(fd, dataOffset, key, keyLength, body, offset)) != kEncryptedOk)
    return rc;

  int32_t block = offset / kBlock * kBlock;
  const int32_t within = offset - block;
  uint8_t work[kBlock];
  int32_t valid = 0;
  if (within > 0) {
    // Head: the rest of a block that holds bytes before the offset.
    if ((rc = readBlockAt(fd, dataOffset, dataOffset + block, key, keyLength, work, &valid)) != kEncryptedOk)
      return rc;
    if (valid < within || valid > kBlock) return kEncryptedBadRange;
    const int32_t n = length < kBlock - within ? length : kBlock - within;
    std::memcpy(work + within, data, size_t(n));
    if (!seekTo(fd, dataOffset + block)) return kEncryptedSeekFailed;
    const int32_t trailing = valid > within + n ? valid : within + n;
    if ((rc = writeEncryptedBlocks(fd, dataOffset, trailing, kBlock, work, key, keyLength)) != kEncryptedOk)
      return rc;
    data += n;
    length -= n;
    block += kBlock;
  } else if (!seekTo(fd, dataOffset + block)) {
    return kEncryptedSeekFailed;
  }

  if (length > kBlock) {
    // Whole blocks, encrypted in the caller's copy.
    const int32_t whole = length / kBlock * kBlock;
    if ((rc = writeEncryptedBlocks(fd, dataOffset, kBlock, whole, data, key, keyLength)) != kEncryptedOk) return rc;
    data += whole;
    length -= whole;
    block += whole;
  }

  if (length > 0) {
    // Tail: the first bytes of a block. At the old trailing byte it is a new
    // block; else what the block holds after them stays.
    const int32_t at = dataOffset + block;
    const int32_t fileEnd = endOfFile(fd, at);
    if (fileEnd < 0) return kEncryptedSeekFailed;
    if (fileEnd == at + 1) {
      std::memset(work, 0, sizeof work);
      valid = 0;
    } else if ((rc = readBlockAt(fd, dataOffset, at, key, keyLength, work, &valid)) != kEncryptedOk) {
      return rc;
    }
    std::memcpy(work, data, size_t(length));
    if (!seekTo(fd, at)) return kEncryptedSeekFailed;
    rc = writeEncryptedBlocks(fd, dataOffset, valid > length ? valid : length, kBlock, work, key, keyLength);
    if (rc != kEncryptedOk) return rc;
  }
  return kEncryptedOk;
}

int32_t readEncryptedFile(int fd, int32_t dataOffset, const uint8_t* key, int32_t keyLength, uint8_t* buffer,
                          int32_t length, int32_t offset, int32_t* got) {
  if (!got || dataOffset < 0) return kEncryptedBadRange;
  *got = 0;
  if (!buffer || !validKey(key, keyLength) || length < 0) return kEncryptedBadArgument;
  if (offset < 0 || int64_t(dataOffset) + offset > INT32_MAX - kBlock) return kEncryptedBadRange;
  const int32_t block = offset / kBlock * kBlock;
  const int32_t within = offset - block;
  if (!seekTo(fd, dataOffset + block)) return kEncryptedSeekFailed;
  uint8_t work[kBlock];
  int32_t valid = 0;
  int32_t rc;
  int32_t done = 0;

  if (within > 0) {
    if ((rc = readEncryptedBlocks(fd, dataOffset, kBlock, work, key, keyLength, &valid)) != kEncryptedOk) return rc;
    if (valid > kBlock || valid <= within) return kEncryptedBadRange;
    const int32_t n = length < valid - within ? length : valid - within;
    std::memcpy(buffer, work + within, size_t(n));
    done = n;
    if (done == length || valid < kBlock) {
      *got = done;
      return kEncryptedOk;
    }
  }

  if (length - done > kBlock) {
    const int32_t whole = (length - done) / kBlock * kBlock;
    int32_t n = 0;
    if ((rc = readEncryptedBlocks(fd, dataOffset, whole, buffer + done, key, keyLength, &n)) != kEncryptedOk)
      return rc;
    done += n;
    if (n < whole) {
      *got = done;
      return kEncryptedOk;
    }
  }

  if (length - done > 0) {
    if ((rc = readEncryptedBlocks(fd, dataOffset, kBlock, work, key, keyLength, &valid)) != kEncryptedOk) return rc;
    const int32_t n = length - done < valid ? length - done : valid;
    std::memcpy(buffer + done, work, size_t(n));
    done += n;
  }
  *got = done;
  return kEncryptedOk;
}

int32_t encryptedFileSize(int fd, int32_t dataOffset, int32_t* size) {
  if (!size) return kEncryptedBadArgument;
  const int32_t position = tell(fd);
  if (position < 0) return kEncryptedSeekFailed;
  if (*size < dataOffset || dataOffset < 0) return kEncryptedBadRange;
  Body body;
  const int32_t rc = readBody(fd, dataOffset, *size, &body);
  if (!seekTo(fd, position)) return kEncryptedSeekFailed;
  if (rc != kEncryptedOk) return rc;
  *size = body.plaintext;
  return kEncryptedOk;
}

}  // namespace Aurel::Platform
