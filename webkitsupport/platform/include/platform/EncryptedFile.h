// The encrypted file format of the engine's database files, and the
// routines that read, write, truncate and size such a file at any plaintext
// offset, on an open descriptor of the root task's file services. Used by
// the database-file layer (platform/DatabaseFileLayer.h), which holds each
// file's key, key length and data offset.
//
// Layout, offsets from the start of the file, D the data offset:
//   [0, D)                 the creator's header; never read or written here
//   D + 16i .. D + 16i+15  block i: plaintext 16i .. 16i+15 XOR keystream i
//   D + 16B                (B >= 1 blocks) the trailing length byte t, 1..16:
//                          the valid bytes of the last block
// The plaintext is 0 bytes long when the file is D bytes long, else
// 16(B - 1) + t. Keystream block i is AES(key, counter block of i): 8 zero
// bytes, then i as a 64-bit big-endian number, i = (position - D) / 16.
// Blocks before the last are whole. A body of any other length (a write cut
// short: its blocks went out but not its trailing byte, or only part of a
// block past the old end) reads as the whole blocks it holds.
// Bytes that join the plaintext without being written (growth by
// truncation, a write past the end, the rest of a partial last block) read
// as zeros; so do the unused bytes of a last block written here.
//
// The format has no nonce and no integrity check: whoever holds the card
// sees where plaintexts repeat and can change blocks unnoticed. It is kept
// byte for byte because stored files and the managed-code side rely on it.
//
// Every routine takes the descriptor first. Results:
#pragma once

#include <cstdint>

namespace Aurel::Platform {

enum EncryptedFileResult : int32_t {
  kEncryptedOk = 0,
  kEncryptedBadArgument = 1,  // a missing buffer or key, a bad key length, a length not a multiple of 16
  kEncryptedBadRange = 2,     // the file is not of the form above where it is needed, or an offset beyond it
  kEncryptedReadFailed = 3,
  kEncryptedSeekFailed = 4,   // lseek failed, or the position could not be restored
  kEncryptedTruncateFailed = 5,
  kEncryptedWriteFailed = 6,  // a write failed or wrote fewer bytes than asked
};

// Reads whole blocks at the current position (which must lie on a block
// boundary) and decrypts them in place. *bytesOut (when given) gets the
// plaintext bytes among them: fewer than `length` at the end of the file, 0
// when less than one block was left. The position ends after the blocks
// (after the trailing byte when it was read).
int32_t readEncryptedBlocks(int fd, int32_t dataOffset, int32_t length, uint8_t* buffer, const uint8_t* key,
                            int32_t keyLength, int32_t* bytesOut);

// Encrypts `length` bytes of `buffer` in place and writes them at the
// current position; when they end the file (nothing, or only the old
// trailing byte, follows), `trailing` is written after them. The position
// ends right after the blocks.
int32_t writeEncryptedBlocks(int fd, int32_t dataOffset, int32_t trailing, int32_t length, uint8_t* buffer,
                             const uint8_t* key, int32_t keyLength);

// 1 when the current position is the end of the file, else 0. The position
// is kept.
int32_t atEndOfFile(int fd);

// Sets the plaintext size. Shrinking cuts the file (to D for size 0);
// growing appends zero plaintext, for which the key is needed. The position
// is kept.
int32_t truncateEncryptedFile(int fd, int32_t dataOffset, const uint8_t* key, int32_t keyLength, int32_t size);

// Makes the last block whole (its unused bytes zero) and appends `count`
// zero bytes of plaintext after it. The position is kept.
int32_t extendEncryptedFile(int fd, int32_t dataOffset, const uint8_t* key, int32_t keyLength, int32_t count);

// Writes `length` bytes of plaintext at `offset`; a gap between the end of
// the plaintext and `offset` becomes zeros. The whole blocks of `data` are
// encrypted in place: pass a copy that may be lost.
int32_t writeEncryptedFile(int fd, int32_t dataOffset, const uint8_t* key, int32_t keyLength, uint8_t* data,
                           int32_t length, int32_t offset);

// Reads up to `length` bytes of plaintext at `offset` into `buffer`;
// *got gets the number read (fewer at the end of the file). An offset at a
// block boundary at or past the end reads 0 bytes; one inside a missing
// block or past the last block's valid bytes gives kEncryptedBadRange.
// Bytes of `buffer` past *got may have been written.
int32_t readEncryptedFile(int fd, int32_t dataOffset, const uint8_t* key, int32_t keyLength, uint8_t* buffer,
                          int32_t length, int32_t offset, int32_t* got);

// *size: in, the file's size in bytes; out, its plaintext size. The
// position is kept.
int32_t encryptedFileSize(int fd, int32_t dataOffset, int32_t* size);
// The plaintext size of the open file from its end and its last byte, in
// two calls; the position is left anywhere.
int32_t measureEncryptedFile(int fd, int32_t dataOffset, int32_t* size);

}  // namespace Aurel::Platform
