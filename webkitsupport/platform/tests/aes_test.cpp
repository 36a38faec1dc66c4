// AES against the published vectors: the cipher examples of FIPS-197
// (appendix C, three key sizes, both directions) and the CTR examples of
// NIST SP 800-38A (F.5.1, F.5.3, F.5.5), through every buffer arrangement
// the counter mode distinguishes.
#include "platform/AES.h"

#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

using Aurel::Platform::AES;

std::vector<uint8_t> hex(const std::string& text) {
  std::vector<uint8_t> out;
  for (size_t i = 0; i + 1 < text.size(); i += 2) out.push_back(uint8_t(std::stoul(text.substr(i, 2), nullptr, 16)));
  return out;
}

struct CipherCase {
  const char* key;
  const char* cipher;
};

// FIPS-197 C.1 to C.3: plaintext 00112233445566778899aabbccddeeff.
const CipherCase kCipherCases[] = {
    {"000102030405060708090a0b0c0d0e0f", "69c4e0d86a7b0430d8cdb78070b4c55a"},
    {"000102030405060708090a0b0c0d0e0f1011121314151617", "dda97ca4864cdfe06eaf70a0ec0d7191"},
    {"000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f", "8ea2b7ca516745bfeafc49904b496089"},
};

TEST(Aes, CipherExamplesOfTheStandardInBothDirections) {
  const std::vector<uint8_t> plain = hex("00112233445566778899aabbccddeeff");
  for (const CipherCase& c : kCipherCases) {
    SCOPED_TRACE(c.key);
    const std::vector<uint8_t> key = hex(c.key);
    const std::vector<uint8_t> want = hex(c.cipher);
    const int bits = int(key.size() * 8);
    AES::Context enc, dec;
    ASSERT_EQ(AES::init(&enc, key.data(), int32_t(key.size()), AES::kEncrypt), 1);
    ASSERT_EQ(AES::init(&dec, key.data(), int32_t(key.size()), AES::kDecrypt), 1);
    EXPECT_EQ(enc.rounds, bits == 128 ? 10 : bits == 192 ? 12 : 14);
    EXPECT_EQ(enc.direction, AES::kEncrypt);
    EXPECT_EQ(dec.direction, AES::kDecrypt);
    uint8_t out[16], back[16];
    EXPECT_EQ(AES::encryptBlock(enc.schedule, enc.rounds, plain.data(), out), 1);
    EXPECT_EQ(std::vector<uint8_t>(out, out + 16), want);
    EXPECT_EQ(AES::decryptBlock(dec.schedule, dec.rounds, out, back), 1);
    EXPECT_EQ(std::vector<uint8_t>(back, back + 16), plain);
    // In place, both ways.
    std::memcpy(out, plain.data(), 16);
    AES::encryptBlock(enc.schedule, enc.rounds, out, out);
    AES::decryptBlock(dec.schedule, dec.rounds, out, out);
    EXPECT_EQ(std::vector<uint8_t>(out, out + 16), plain);
  }
}

TEST(Aes, TheScheduleOfTheStandardsExpansionExample) {
  // FIPS-197 A.1: the last round key of 2b7e1516 28aed2a6 abf71588 09cf4f3c.
  const std::vector<uint8_t> key = hex("2b7e151628aed2a6abf7158809cf4f3c");
  uint32_t w[60];
  ASSERT_EQ(AES::setEncryptKey(w, key.data(), 128), 10);
  EXPECT_EQ(w[4], 0xa0fafe17u);
  EXPECT_EQ(w[40], 0xd014f9a8u);
  EXPECT_EQ(w[43], 0xb6630ca6u);
  // The decryption schedule starts with the last round key.
  uint32_t d[60];
  ASSERT_EQ(AES::setDecryptKey(d, key.data(), 128), 10);
  EXPECT_EQ(d[0], 0xd014f9a8u);
  EXPECT_EQ(d[40], 0x2b7e1516u);
}

TEST(Aes, KeysOfOtherSizesHaveNoRounds) {
  const std::vector<uint8_t> key(40, 7);
  uint32_t w[60] = {};
  for (int bits : {0, 8, 56, 64, 127, 160, 255, 320}) {
    EXPECT_EQ(AES::setEncryptKey(w, key.data(), bits), 0) << bits;
    EXPECT_EQ(AES::setDecryptKey(w, key.data(), bits), 0) << bits;
  }
  AES::Context c;
  for (int32_t bytes : {0, 7, 15, 17, 23, 31, 33, -16}) {
    EXPECT_EQ(AES::init(&c, key.data(), bytes, AES::kEncrypt), 0) << bytes;
    EXPECT_EQ(c.rounds, 0);
  }
  uint8_t counter[16] = {}, block[16] = {};
  EXPECT_EQ(AES::ctrTransform(key.data(), 7, counter, 1, block, block), 0);
  EXPECT_EQ(AES::ctrTransform(nullptr, 16, counter, 1, block, block), 0);
}

TEST(Aes, CounterBlocksAreEightZeroBytesAndTheBlockNumberBigEndian) {
  uint8_t counter[16];
  std::memset(counter, 0xee, sizeof counter);
  AES::ctrCounter(0x01020304u, 0x0a0b0c0du, counter);
  EXPECT_EQ(std::vector<uint8_t>(counter, counter + 16), hex("00000000000000000a0b0c0d01020304"));
}

struct CtrCase {
  const char* key;
};

// SP 800-38A F.5.1, F.5.3, F.5.5 (CTR-AES128/192/256.Encrypt): counter
// f0f1...feff, four blocks of the same plaintext.
const char* const kCtrPlain =
    "6bc1bee22e409f96e93d7e117393172aae2d8a571e03ac9c9eb76fac45af8e51"
    "30c81c46a35ce411e5fbc1191a0a52eff69f2445df4f9b17ad2b417be66c3710";
struct CtrVector {
  const char* key;
  const char* cipher;
};
const CtrVector kCtrVectors[] = {
    {"2b7e151628aed2a6abf7158809cf4f3c",
     "874d6191b620e3261bef6864990db6ce9806f66b7970fdff8617187bb9fffdff"
     "5ae4df3edbd5d35e5b4f09020db03eab1e031dda2fbe03d1792170a0f3009cee"},
    {"8e73b0f7da0e6452c810f32b809079e562f8ead2522c6b7b",
     "1abc932417521ca24f2b0459fe7e6e0b090339ec0aa6faefd5ccc2c6f4ce8e94"
     "1e36b26bd1ebc670d1bd1d665620abf74f78a7f6d29809585a97daec58c6b050"},
    {"603deb1015ca71be2b73aef0857d77811f352c073b6108d72d9810a30914dff4",
     "601ec313775789a5b7a7f504bbf3d228f443e3ca4d62b59aca84e990cacaf5c5"
     "2b0930daa23de94ce87017ba2d84988ddfc9c58db67aada613c2dd08457941a6"},
};

TEST(Aes, CounterModeExamplesAlignedOrNotInPlaceOrNot) {
  const std::vector<uint8_t> plain = hex(kCtrPlain);
  const std::vector<uint8_t> start = hex("f0f1f2f3f4f5f6f7f8f9fafbfcfdfeff");
  for (const CtrVector& v : kCtrVectors) {
    const std::vector<uint8_t> key = hex(v.key);
    const std::vector<uint8_t> want = hex(v.cipher);
    // Byte offsets of input and output inside word-aligned buffers: both
    // aligned (word XOR), one or both not (byte XOR), and the same buffer.
    struct Arrangement {
      size_t in, out;
      bool inPlace;
    };
    for (Arrangement a : {Arrangement{0, 0, false}, Arrangement{1, 0, false}, Arrangement{0, 3, false},
                          Arrangement{2, 2, false}, Arrangement{0, 0, true}, Arrangement{1, 1, true}}) {
      SCOPED_TRACE(std::string(v.key) + " in+" + std::to_string(a.in) + " out+" + std::to_string(a.out) +
                   (a.inPlace ? " in place" : ""));
      alignas(8) uint8_t inBuf[80], outBuf[80];
      uint8_t* in = inBuf + a.in;
      uint8_t* out = a.inPlace ? in : outBuf + a.out;
      std::memcpy(in, plain.data(), plain.size());
      uint8_t counter[16];
      std::memcpy(counter, start.data(), 16);
      ASSERT_EQ(AES::ctrTransform(key.data(), int32_t(key.size()), counter, 4, in, out), 1);
      EXPECT_EQ(std::vector<uint8_t>(out, out + 64), want);
      // The counter went up by four, the carry crossing into byte 14.
      EXPECT_EQ(std::vector<uint8_t>(counter, counter + 16), hex("f0f1f2f3f4f5f6f7f8f9fafbfcfdff03"));
      // The same transform decrypts.
      std::memcpy(counter, start.data(), 16);
      ASSERT_EQ(AES::ctrTransform(key.data(), int32_t(key.size()), counter, 4, out, out), 1);
      EXPECT_EQ(std::vector<uint8_t>(out, out + 64), plain);
    }
  }
}

TEST(Aes, TheCounterCarriesAcrossAllSixteenBytes) {
  // From ff..ff the counter wraps to 00..00: block 2 is block 0 of a zero
  // counter, whatever the key.
  const std::vector<uint8_t> key = hex("000102030405060708090a0b0c0d0e0f");
  uint8_t counter[16];
  std::memset(counter, 0xff, 16);
  uint8_t zeros[32] = {};
  ASSERT_EQ(AES::ctrTransform(key.data(), 16, counter, 2, zeros, zeros), 1);
  EXPECT_EQ(std::vector<uint8_t>(counter, counter + 16), hex("00000000000000000000000000000001"));
  uint8_t zeroCounter[16] = {}, first[16] = {};
  AES::ctrTransform(key.data(), 16, zeroCounter, 1, first, first);
  EXPECT_EQ(std::memcmp(zeros + 16, first, 16), 0);
}

}  // namespace
