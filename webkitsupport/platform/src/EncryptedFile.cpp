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
// A write of up to a page and its neighbour blocks goes out in one piece.
constexpr int32_t kComposed = 4096 + 2 * 16;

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

// A body without its trailing byte: the whole blocks there are, the last one
// counted whole. A write cut short leaves it (the blocks went out, the byte
// did not; or a process ended inside a write that extended the file, which
// leaves part of a block after the old last one).
void wholeBlocks(int32_t length, Body* body) {
  body->blocks = length / kBlock;
  body->trailing = body->blocks > 0 ? kBlock : 0;
  body->plaintext = kBlock * body->blocks;
}

// A body of D + 16B + 1 bytes ends in its trailing byte; any other length
// is a write cut short (wholeBlocks).
bool endsInTrailingByte(int32_t length) { return length % kBlock == 1 && length >= kBlock + 1; }

// With the position on the last byte of a body `length` bytes long that
// ends in its trailing byte: reads it.
int32_t readTrailingByte(int fd, int32_t length, Body* body) {
  uint8_t t = 0;
  const int r = rt::read(fd, &t, 1);
  if (r < 0) return kEncryptedReadFailed;
  if (r != 1 || t < 1 || t > kBlock) return kEncryptedBadRange;
  body->blocks = length / kBlock;
  body->trailing = t;
  body->plaintext = kBlock * (body->blocks - 1) + t;
  return kEncryptedOk;
}

// Reads the shape of a file `end` bytes long; the position is left
// anywhere.
int32_t readBody(int fd, int32_t dataOffset, int32_t end, Body* body) {
  *body = Body();
  if (dataOffset < 0 || end < dataOffset) return kEncryptedBadRange;
  const int32_t length = end - dataOffset;
  if (!endsInTrailingByte(length)) {
    wholeBlocks(length, body);
    return kEncryptedOk;
  }
  if (!seekTo(fd, end - 1)) return kEncryptedSeekFailed;
  return readTrailingByte(fd, length, body);
}

// Reads the whole blocks [position, position + length) of a file (length a
// multiple of 16) and decrypts them into `buffer`; *valid gets the plaintext
// bytes among them: fewer than `length` at the end of the file, 0 when less
// than one block was left. All but the last block are read straight into
// the buffer, the last one with the two bytes after it: one byte after the
// blocks at the end of the file is their trailing byte, none means a body
// of whole blocks, two mean more blocks follow. Bytes of `buffer` past
// *valid may have been written. With `keepPosition` the position ends after
// the blocks (after the trailing byte when there was one), else anywhere.
int32_t readBlocksAt(int fd, int32_t dataOffset, int32_t position, int32_t length, uint8_t* buffer,
                     const uint8_t* key, int32_t keyLength, int32_t* valid, bool keepPosition) {
  *valid = 0;
  if (!seekTo(fd, position)) return kEncryptedSeekFailed;
  if (length <= 0) return kEncryptedOk;
  const int32_t first = length - kBlock;
  uint8_t last[kBlock + 2];
  int32_t got = 0, more = 0;
  if (length <= kComposed) {
    // Up to a page: one read, with the two bytes after it, through a block
    // of its own.
    uint8_t whole[kComposed + 2];
    const int32_t n = readUpTo(fd, whole, length + 2);
    if (n < 0) return kEncryptedReadFailed;
    got = n < first ? n : first;
    more = n - got;
    std::memcpy(buffer, whole, size_t(got));
    std::memcpy(last, whole + got, size_t(more));
  } else {
    if ((got = readUpTo(fd, buffer, first)) < 0) return kEncryptedReadFailed;
    if (got == first && (more = readUpTo(fd, last, kBlock + 2)) < 0) return kEncryptedReadFailed;
  }
  // The bytes there are; the end of the file when they stop short.
  const int32_t all = got + more;
  const bool atEnd = got < first || more < kBlock + 2;
  const int32_t blocks = (all < length ? all : length) / kBlock * kBlock;
  if (blocks < kBlock) {
    if (keepPosition && !seekTo(fd, position)) return kEncryptedSeekFailed;
    return kEncryptedOk;
  }
  auto byteAt = [&](int32_t at) { return at < first ? buffer[at] : last[at - first]; };
  int32_t trailing = kBlock;
  const bool hasTrailingByte = atEnd && all - blocks == 1;
  if (hasTrailingByte) {
    // A count outside 1..16 would claim bytes that were never read.
    trailing = byteAt(blocks);
    if (trailing < 1 || trailing > kBlock) return kEncryptedBadRange;
  }
  if (blocks > first) std::memcpy(buffer + first, last, kBlock);
  uint8_t counter[kBlock];
  counterAt(position, dataOffset, counter);
  if (!AES::ctrTransform(key, keyLength, counter, uint32_t(blocks / kBlock), buffer, buffer))
    return kEncryptedBadArgument;
  *valid = blocks - (kBlock - trailing);
  if (keepPosition && !seekTo(fd, position + blocks + (hasTrailingByte ? 1 : 0))) return kEncryptedSeekFailed;
  return kEncryptedOk;
}

// The end of the file and the shape of its body, in two calls: a seek to
// the file's last byte, which is the trailing byte of a well-formed body,
// and its read. The position is left anywhere.
int32_t readShape(int fd, int32_t dataOffset, int32_t* end, Body* body) {
  *body = Body();
  const int32_t lastByte = rt::lseek(fd, -1, ndk::NDK_SEEK_END);
  if (lastByte < 0) {
    // An empty file has no last byte.
    *end = rt::lseek(fd, 0, ndk::NDK_SEEK_END);
    if (*end < 0) return kEncryptedSeekFailed;
    return readBody(fd, dataOffset, *end, body);
  }
  *end = lastByte + 1;
  if (dataOffset < 0 || *end < dataOffset) return kEncryptedBadRange;
  const int32_t length = *end - dataOffset;
  if (!endsInTrailingByte(length)) return readBody(fd, dataOffset, *end, body);
  return readTrailingByte(fd, length, body);
}

// Reads the block at `position` into `work`: *valid its plaintext bytes (0
// past the end of the file), the rest of `work` zero.
int32_t readBlockAt(int fd, int32_t dataOffset, int32_t position, const uint8_t* key, int32_t keyLength,
                    uint8_t* work, int32_t* valid) {
  const int32_t rc = readBlocksAt(fd, dataOffset, position, kBlock, work, key, keyLength, valid, false);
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
  if (length < 0 || length % kBlock != 0 || !validKey(key, keyLength)) return kEncryptedBadArgument;
  int32_t valid = 0;
  const int32_t rc = readBlocksAt(fd, dataOffset, start, length, buffer, key, keyLength, &valid, true);
  if (bytesOut) *bytesOut = valid;
  return rc;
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
  int32_t end = 0;
  Body body;
  int32_t rc = readShape(fd, dataOffset, &end, &body);
  if (rc != kEncryptedOk) return rc;
  // A write past the end: the gap becomes zeros first.
  if (offset > body.plaintext) {
    if ((rc = growTo(fd, dataOffset, key, keyLength, body, offset)) != kEncryptedOk) return rc;
    body.plaintext = offset;
  }
  if (length == 0) return kEncryptedOk;

  // The blocks [first, last) hold the bytes written; the first keeps what
  // it holds before `offset`, the last what it holds after them while that
  // is plaintext. Bytes past the plaintext are zeros.
  const int32_t stop = offset + length;
  const int32_t first = offset / kBlock * kBlock;
  const int32_t last = (stop + kBlock - 1) / kBlock * kBlock;
  const int32_t lastBlock = last - kBlock;
  uint8_t head[kBlock], tail[kBlock];
  int32_t valid = 0;
  const bool withHead = offset > first || (lastBlock == first && stop < body.plaintext);
  if (withHead) {
    if ((rc = readBlockAt(fd, dataOffset, dataOffset + first, key, keyLength, head, &valid)) != kEncryptedOk) return rc;
    if (valid < offset - first) return kEncryptedBadRange;
  }
  const bool withTail = lastBlock > first && stop % kBlock != 0 && stop < body.plaintext;
  if (withTail) {
    if ((rc = readBlockAt(fd, dataOffset, dataOffset + lastBlock, key, keyLength, tail, &valid)) != kEncryptedOk)
      return rc;
  } else {
    std::memset(tail, 0, sizeof tail);
  }
  if (!withHead) std::memset(head, 0, sizeof head);
  if (lastBlock == first && !withHead) std::memcpy(head, tail, sizeof head);

  uint8_t counter[kBlock];
  counterAt(dataOffset + first, dataOffset, counter);
  const int32_t span = last - first;
  if (span <= kComposed) {
    // One write: the first block, the bytes, the last block composed here.
    uint8_t composed[kComposed];
    std::memcpy(composed, head, kBlock);
    if (span > kBlock) std::memcpy(composed + span - kBlock, tail, kBlock);
    if (span > 2 * kBlock) std::memset(composed + kBlock, 0, size_t(span - 2 * kBlock));
    std::memcpy(composed + (offset - first), data, size_t(length));
    if (!AES::ctrTransform(key, keyLength, counter, uint32_t(span / kBlock), composed, composed))
      return kEncryptedBadArgument;
    if (!seekTo(fd, dataOffset + first)) return kEncryptedSeekFailed;
    if (!writeAll(fd, composed, span)) return kEncryptedWriteFailed;
  } else {
    // The first block, the whole blocks encrypted in the caller's copy, the
    // last block: three writes in a row.
    const int32_t headBytes = offset > first ? kBlock - (offset - first) : 0;
    std::memcpy(head + (offset - first), data, size_t(headBytes));
    const int32_t middle = (length - headBytes) / kBlock * kBlock;
    const int32_t tailBytes = length - headBytes - middle;
    std::memcpy(tail, data + headBytes + middle, size_t(tailBytes));
    if (!seekTo(fd, dataOffset + first)) return kEncryptedSeekFailed;
    if (headBytes > 0) {
      if (!AES::ctrTransform(key, keyLength, counter, 1, head, head)) return kEncryptedBadArgument;
      if (!writeAll(fd, head, kBlock)) return kEncryptedWriteFailed;
    }
    if (!AES::ctrTransform(key, keyLength, counter, uint32_t(middle / kBlock), data + headBytes, data + headBytes))
      return kEncryptedBadArgument;
    if (!writeAll(fd, data + headBytes, middle)) return kEncryptedWriteFailed;
    if (tailBytes > 0) {
      if (!AES::ctrTransform(key, keyLength, counter, 1, tail, tail)) return kEncryptedBadArgument;
      if (!writeAll(fd, tail, kBlock)) return kEncryptedWriteFailed;
    }
  }
  // The bytes reach the end: the last block's count follows it.
  if (stop >= body.plaintext) {
    const uint8_t t = uint8_t(stop - lastBlock);
    if (!writeAll(fd, &t, 1)) return kEncryptedWriteFailed;
  }
  return kEncryptedOk;
}

int32_t readEncryptedFile(int fd, int32_t dataOffset, const uint8_t* key, int32_t keyLength, uint8_t* buffer,
                          int32_t length, int32_t offset, int32_t* got) {
  if (!got || dataOffset < 0) return kEncryptedBadRange;
  *got = 0;
  if (!buffer || !validKey(key, keyLength) || length < 0) return kEncryptedBadArgument;
  if (offset < 0 || int64_t(dataOffset) + offset + length > INT32_MAX - kBlock) return kEncryptedBadRange;
  int32_t block = offset / kBlock * kBlock;
  const int32_t within = offset - block;
  uint8_t work[kBlock];
  int32_t valid = 0;
  int32_t rc;
  int32_t done = 0;

  const int32_t span = (offset + length + kBlock - 1) / kBlock * kBlock - block;
  if (span <= kComposed) {
    // Up to a page and its neighbour blocks: the blocks in one read.
    uint8_t blocks[kComposed];
    rc = readBlocksAt(fd, dataOffset, dataOffset + block, span, blocks, key, keyLength, &valid, false);
    if (rc != kEncryptedOk) return rc;
    // An offset inside a block that is missing, or past its valid bytes.
    if (within > 0 && valid <= within) return kEncryptedBadRange;
    const int32_t n = valid - within < length ? valid - within : length;
    if (n > 0) std::memcpy(buffer, blocks + within, size_t(n));
    *got = n > 0 ? n : 0;
    return kEncryptedOk;
  }

  if (within > 0) {
    // Head: the rest of a block that holds bytes before the offset.
    rc = readBlocksAt(fd, dataOffset, dataOffset + block, kBlock, work, key, keyLength, &valid, false);
    if (rc != kEncryptedOk) return rc;
    if (valid > kBlock || valid <= within) return kEncryptedBadRange;
    const int32_t n = length < valid - within ? length : valid - within;
    std::memcpy(buffer, work + within, size_t(n));
    done = n;
    block += kBlock;
    if (done == length || valid < kBlock) {
      *got = done;
      return kEncryptedOk;
    }
  }

  if (length - done > kBlock) {
    // Whole blocks straight into the caller's buffer.
    const int32_t whole = (length - done) / kBlock * kBlock;
    int32_t n = 0;
    rc = readBlocksAt(fd, dataOffset, dataOffset + block, whole, buffer + done, key, keyLength, &n, false);
    if (rc != kEncryptedOk) return rc;
    done += n;
    block += whole;
    if (n < whole) {
      *got = done;
      return kEncryptedOk;
    }
  }

  if (length - done > 0) {
    rc = readBlocksAt(fd, dataOffset, dataOffset + block, kBlock, work, key, keyLength, &valid, false);
    if (rc != kEncryptedOk) return rc;
    const int32_t n = length - done < valid ? length - done : valid;
    std::memcpy(buffer + done, work, size_t(n));
    done += n;
  }
  *got = done;
  return kEncryptedOk;
}

int32_t measureEncryptedFile(int fd, int32_t dataOffset, int32_t* size) {
  if (!size) return kEncryptedBadArgument;
  int32_t end = 0;
  Body body;
  const int32_t rc = readShape(fd, dataOffset, &end, &body);
  if (rc != kEncryptedOk) return rc;
  *size = body.plaintext;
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
