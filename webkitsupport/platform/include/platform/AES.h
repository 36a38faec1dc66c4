// The block cipher of the encrypted database files: AES with 128-, 192- and
// 256-bit keys over the standard 1 KB round tables, and the counter mode the
// files use. Used by the encrypted file routines (platform/EncryptedFile.h).
//
// Every schedule built here is key material: the functions that build one
// for their own use (init through ctrTransform) wipe it before they return;
// callers of setEncryptKey / setDecryptKey wipe theirs with wipeSecret.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace Aurel::Platform {

// Overwrites `length` bytes with zeros in a way the compiler keeps even when
// the memory is freed or goes out of scope right after.
inline void wipeSecret(void* data, size_t length) {
  if (!data || length == 0) return;
  std::memset(data, 0, length);
  asm volatile("" : : "r"(data) : "memory");
}

class AES {
 public:
  static constexpr int32_t kEncrypt = 1;
  static constexpr int32_t kDecrypt = 0;
  static constexpr int kMaxScheduleWords = 60;
  static constexpr int kBlockSize = 16;

  struct Context {
    int32_t rounds;                       // 10, 12 or 14; 0 for a key of another size
    uint32_t schedule[kMaxScheduleWords]; // round keys, 4 words per round plus one
    int32_t direction;                    // kEncrypt or kDecrypt
  };

  // The encryption schedule for a key of `keyBits` (128, 192 or 256) bits,
  // the key's bytes taken big-endian four at a time. Returns the number of
  // rounds, 0 for another key size (the schedule is then untouched).
  static int setEncryptKey(uint32_t* schedule, const uint8_t* key, int keyBits);
  // The equivalent inverse cipher's schedule (round keys in reverse order,
  // the inner ones through InvMixColumns). Rounds, or 0 as above.
  static int setDecryptKey(uint32_t* schedule, const uint8_t* key, int keyBits);
  // One 16-byte block through the cipher or its inverse (in and out may be
  // the same). Always 1.
  static int encryptBlock(const uint32_t* schedule, int rounds, const uint8_t* in, uint8_t* out);
  static int decryptBlock(const uint32_t* schedule, int rounds, const uint8_t* in, uint8_t* out);

  // Builds the context's schedule for `keyLength` bytes in `direction`.
  // 1, or 0 when the key is not 16, 24 or 32 bytes long (rounds is then 0
  // and the context must not be used).
  static int init(Context* context, const uint8_t* key, int32_t keyLength, int32_t direction);

  // The counter block of block number (high, low): 8 zero bytes, then the
  // high and the low word big-endian.
  static void ctrCounter(uint32_t low, uint32_t high, uint8_t* counter);

  // Counter mode over `blocks` 16-byte blocks: each block's keystream is the
  // encrypted counter block, XORed into the output; the counter then goes up
  // by one as a 128-bit big-endian number. `in` and `out` may be the same
  // buffer. The key's schedule is built for this call and wiped after it.
  // 1 when every block was done; 0 for a missing argument or a key that is
  // not 16, 24 or 32 bytes long.
  static int ctrTransform(const uint8_t* key, int32_t keyLength, uint8_t* counter, uint32_t blocks,
                          const uint8_t* in, uint8_t* out);
};

}  // namespace Aurel::Platform
