// The encrypted file routines on files of the simulated file system: the
// layout byte for byte (checked by OpenSSL's reading of the format), the
// small cases of every routine, a randomised run against a byte-string
// model, and files that are not well formed.
#include "platform/EncryptedFile.h"

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "database_fixture.h"
#include "ndk/errno.h"

namespace {

using namespace Aurel::Platform;
using dbtest::bytesOf;

// Drives the write, read, truncate, extend and size routines on one open descriptor and compares
// the outcome with an independent decryption of the same file. A body is whole 16-byte ciphertext
// blocks followed by one byte that counts the valid bytes of the last block; an empty body stores
// nothing after the header. In each test make comes first, because it sets the descriptor, header
// length and key that the fixture's wrappers pass on. The wrappers then change or query the file,
// and stored reads it back with that same key and header length.
constexpr const char* kPath = "/media/usd/file.db";

class EncryptedFileTest : public ::testing::Test {
 protected:
  // A fatal failure here keeps the test body from running, so no test works on files that did not
  // come up.
  void SetUp() override { ASSERT_FALSE(dbtest::bootFiles().empty()); }
  void TearDown() override {
    if (fd_ >= 0) ndk::rt::close(fd_);
  }

  // A file holding the creator's header of d bytes and `stored` after it,
  // opened read-write.
  void make(int32_t d, const std::string& stored = "", std::string key = dbtest::makeKey(16, 1)) {
    // The wrappers and stored use these two values later, so they must describe the file written
    // just below.
    d_ = d;
    key_ = key;
    dbtest::writeHost(kPath, dbtest::header(d) + stored);
    // Closing the earlier descriptor lets one test call make several times, each time with a fresh
    // file.
    if (fd_ >= 0) ndk::rt::close(fd_);
    fd_ = ndk::rt::open(kPath, ndk::NDK_O_RDWR, 0);
    ASSERT_GE(fd_, 0);
  }
  std::string file() const { return dbtest::readHost(kPath); }
  int32_t fileSize() const { return int32_t(file().size()); }

  int32_t write(const std::string& data, int32_t offset) {
    // The routine takes a non-const buffer, so it gets a copy and the caller's string stays usable
    // for the comparison afterwards.
    std::string copy = data;
    return writeEncryptedFile(fd_, d_, bytesOf(key_), int32_t(key_.size()),
                              reinterpret_cast<uint8_t*>(copy.data()), int32_t(copy.size()), offset);
  }
  int32_t read(int32_t offset, int32_t length, std::string* out) {
    // One byte more than asked for serves as a guard: it must still be 0xcc after the call. It
    // also gives a read of length 0 a real buffer.
    std::vector<uint8_t> buf(size_t(length) + 1, 0xcc);
    int32_t got = -1;
    const int32_t rc = readEncryptedFile(fd_, d_, bytesOf(key_), int32_t(key_.size()), buf.data(), length, offset, &got);
    EXPECT_LE(got, length) << "more than asked";
    EXPECT_EQ(buf[size_t(length)], 0xcc) << "past the buffer";
    // A count that is still -1, or 0, gives an empty string instead of a huge size_t.
    out->assign(reinterpret_cast<const char*>(buf.data()), got > 0 ? size_t(got) : 0);
    return rc;
  }
  int32_t truncate(int32_t size) { return truncateEncryptedFile(fd_, d_, bytesOf(key_), int32_t(key_.size()), size); }
  // The out value works both ways: the file length goes in and the plaintext size comes back. With
  // a 7-byte header and 36 bytes of plaintext, 56 goes in and 36 comes out. The seek leaves the
  // position at the end of the file.
  int32_t size(int32_t* out) {
    *out = ndk::rt::lseek(fd_, 0, ndk::NDK_SEEK_END);
    return encryptedFileSize(fd_, d_, out);
  }
  int32_t plainSize() {
    int32_t s = -1;
    EXPECT_EQ(size(&s), kEncryptedOk);
    return s;
  }
  // The stored plaintext as OpenSSL reads it; the header must be intact.
  std::string stored() {
    const std::string f = file();
    // These checks are non-fatal because ASSERT cannot be used in a function that returns a value;
    // the text is returned even after a failure.
    EXPECT_EQ(f.substr(0, size_t(d_)), dbtest::header(d_)) << "the header was touched";
    std::string error;
    std::string plain = dbtest::decryptStored(f, d_, key_, &error);
    EXPECT_EQ(error, "");
    return plain;
  }
  // Needs a file that is not empty. With an empty body this would be a byte of the header, not a
  // count.
  uint8_t lastByte() const { return uint8_t(file().back()); }

  // Stays -1 until make has opened a file, which is how TearDown knows whether there is something
  // to close.
  int fd_ = -1;
  int32_t d_ = 0;
  std::string key_;
};

// Neighbouring bytes differ by 3 and the sequence repeats only after 256 bytes, so a shifted or
// swapped block shows up in a comparison. For example, bytes(3, 'a') is "adg".
std::string bytes(size_t n, char seed) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; ++i) s[i] = char(seed + i * 3);
  return s;
}

// ---- the small cases -----------------------------------------------------------

TEST_F(EncryptedFileTest, FirstWritesOfAnEmptyBody) {
  // No header, one that is not a multiple of 16, and one that is.
  for (int32_t d : {0, 7, 512}) {
    SCOPED_TRACE(d);
    make(d);
    EXPECT_EQ(plainSize(), 0);
    ASSERT_EQ(write("0123456789", 0), kEncryptedOk);
    // Ten bytes still take a whole block: 16 + 1 after the header.
    EXPECT_EQ(fileSize(), d + 17);
    EXPECT_EQ(lastByte(), 10);
    EXPECT_EQ(stored(), "0123456789");

    make(d);
    ASSERT_EQ(write(bytes(16, 'a'), 0), kEncryptedOk);
    EXPECT_EQ(fileSize(), d + 17);
    // A full last block is counted as 16, never as 0 with an empty block after it.
    EXPECT_EQ(lastByte(), 16);
    // The append starts where the old count byte lay, so that byte is overwritten by block 1. 16 +
    // 20 = 36 bytes take three blocks, 48 + 1 = 49, with 36 - 32 = 4 valid in the last.
    ASSERT_EQ(write(bytes(20, 'b'), 16), kEncryptedOk);
    EXPECT_EQ(fileSize(), d + 49);
    EXPECT_EQ(lastByte(), 4);
    EXPECT_EQ(plainSize(), 36);
    EXPECT_EQ(stored(), bytes(16, 'a') + bytes(20, 'b'));
  }
}

TEST_F(EncryptedFileTest, TruncationKeepsTheLayout) {
  struct Case {
    int32_t to, fileBytes, last;
  };
  // Each case starts from 36 bytes. Cutting to 20 keeps two blocks, 33 bytes, with a count of 20 -
  // 16 = 4. Cutting to 0 removes the count byte too, and -1 marks that there is none to check.
  for (Case c : {Case{20, 33, 4}, Case{32, 33, 16}, Case{36, 49, 4}, Case{1, 17, 1}, Case{0, 0, -1}}) {
    SCOPED_TRACE(c.to);
    make(7);
    ASSERT_EQ(write(bytes(36, 'x'), 0), kEncryptedOk);
    ASSERT_EQ(truncate(c.to), kEncryptedOk);
    EXPECT_EQ(fileSize(), 7 + c.fileBytes);
    if (c.last >= 0) {
      EXPECT_EQ(lastByte(), c.last);
    }
    EXPECT_EQ(plainSize(), c.to);
    EXPECT_EQ(stored(), bytes(36, 'x').substr(0, size_t(c.to)));
  }
}

TEST_F(EncryptedFileTest, BytesThatJoinThePlaintextUnwrittenAreZeros) {
  const std::string zeros(64, '\0');
  // A write past the end: two zero blocks first, then the bytes.
  make(5);
  ASSERT_EQ(write(bytes(16, 'a'), 0), kEncryptedOk);
  ASSERT_EQ(write("END", 40), kEncryptedOk);
  EXPECT_EQ(stored(), bytes(16, 'a') + zeros.substr(0, 24) + "END");
  // The plaintext ends at 40 + 3 = 43, which takes three blocks and the count byte.
  EXPECT_EQ(fileSize(), 5 + 49);

  // Truncation leaves the old ciphertext beyond the new end; growing again
  // by a write past the end shows zeros there, not what the block held.
  make(5);
  ASSERT_EQ(write(bytes(36, 'q'), 0), kEncryptedOk);
  ASSERT_EQ(truncate(20), kEncryptedOk);
  ASSERT_EQ(write("Z", 40), kEncryptedOk);
  EXPECT_EQ(stored(), bytes(20, 'q') + zeros.substr(0, 20) + "Z");

  // The same through a head write just past the valid bytes of the last
  // block, and through growth by truncation.
  make(0);
  ASSERT_EQ(write(bytes(36, 'r'), 0), kEncryptedOk);
  ASSERT_EQ(truncate(18), kEncryptedOk);
  // Offset 26 lies in the same block as the end at 18, so bytes 18 to 25 have to be cleared inside
  // a block that is already there.
  ASSERT_EQ(write("ab", 26), kEncryptedOk);
  EXPECT_EQ(stored(), bytes(18, 'r') + zeros.substr(0, 8) + "ab");
  ASSERT_EQ(truncate(3), kEncryptedOk);
  ASSERT_EQ(truncate(100), kEncryptedOk);
  EXPECT_EQ(stored(), bytes(3, 'r') + std::string(97, '\0'));
  // 100 = 6 * 16 + 4, so seven blocks are stored and the last has 4 valid bytes.
  EXPECT_EQ(fileSize(), 7 * 16 + 1);
  EXPECT_EQ(lastByte(), 4);

  // Extension from a partial block makes it whole with zeros.
  make(3);
  ASSERT_EQ(write("abcde", 0), kEncryptedOk);
  // The length counts from the completed block, not from the old end: 5 is first filled up to 16
  // with 11 zeros, then 20 more follow, giving 36.
  ASSERT_EQ(extendEncryptedFile(fd_, d_, bytesOf(key_), 16, 20), kEncryptedOk);
  EXPECT_EQ(stored(), "abcde" + std::string(11 + 20, '\0'));
  EXPECT_EQ(lastByte(), 4);
  // An extension by 0 does not complete the partial block; the size stays 36 and does not become
  // 48.
  ASSERT_EQ(extendEncryptedFile(fd_, d_, bytesOf(key_), 16, 0), kEncryptedOk);
  EXPECT_EQ(plainSize(), 36);
}

TEST_F(EncryptedFileTest, WritesInsideTheLastBlock) {
  make(9);
  ASSERT_EQ(write(bytes(16, 'a') + "12345", 0), kEncryptedOk);
  // The old end is 21, so bytes 21 to 23 become zeros and the new end 28 gives a count of 12.
  ASSERT_EQ(write("WXYZ", 24), kEncryptedOk);
  EXPECT_EQ(lastByte(), 12);
  EXPECT_EQ(stored(), bytes(16, 'a') + "12345" + std::string(3, '\0') + "WXYZ");

  make(9);
  ASSERT_EQ(write(bytes(16, 'a') + "12345", 0), kEncryptedOk);
  ASSERT_EQ(write("WXYZ", 16), kEncryptedOk);
  // The write ends at 20, before the old end at 21, so the count must stay 5 and the last old byte
  // must survive.
  EXPECT_EQ(lastByte(), 5);
  EXPECT_EQ(stored(), bytes(16, 'a') + "WXYZ5");

  // Spanning head, whole blocks and tail in one call.
  make(9);
  ASSERT_EQ(write(bytes(100, 'm'), 0), kEncryptedOk);
  // Bytes 13 to 62 are 3 in block 0, the whole blocks 1 and 2, and 15 in block 3. The old end at
  // 100 is not moved.
  ASSERT_EQ(write(bytes(50, 'n'), 13), kEncryptedOk);
  EXPECT_EQ(stored(), bytes(100, 'm').replace(13, 50, bytes(50, 'n')));
  EXPECT_EQ(plainSize(), 100);
}

TEST_F(EncryptedFileTest, ReadsStopAtTheEnd) {
  make(11);
  const std::string plain = bytes(36, 'p');
  ASSERT_EQ(write(plain, 0), kEncryptedOk);
  struct Case {
    int32_t offset, length;
    int32_t rc;
    const char* what;
  };
  // At or past the end the alignment of the offset decides: 36 and 40 are refused, while 48 and
  // 4800, multiples of 16, succeed with no bytes.
  const Case cases[] = {
      {30, 100, kEncryptedOk, "the last 6 bytes"},
      {0, 36, kEncryptedOk, "all"},
      {0, 1000, kEncryptedOk, "all, asked for more"},
      {5, 7, kEncryptedOk, "inside the first block"},
      {3, 30, kEncryptedOk, "head, middle and tail"},
      {16, 16, kEncryptedOk, "one aligned block"},
      {32, 10, kEncryptedOk, "aligned in the last block"},
      {36, 10, kEncryptedBadRange, "unaligned at the end"},
      {40, 10, kEncryptedBadRange, "unaligned past the valid bytes"},
      {50, 10, kEncryptedBadRange, "unaligned in a missing block"},
      {48, 10, kEncryptedOk, "aligned past the end"},
      {4800, 10, kEncryptedOk, "aligned far past the end"},
      {7, 0, kEncryptedOk, "nothing"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string got;
    EXPECT_EQ(read(c.offset, c.length, &got), c.rc);
    if (c.rc == kEncryptedOk) {
      // substr throws when its start is beyond the string, so offsets past the end are clamped to
      // 36 and give an empty text.
      EXPECT_EQ(got, plain.substr(std::min<size_t>(size_t(c.offset), 36), size_t(c.length)));
    }
  }
}

TEST_F(EncryptedFileTest, BlocksUseTheirNumberAsCounterWhateverTheDataOffset) {
  // The same plaintext stores the same body at D = 0 and D = 300, and block
  // i is the plaintext XOR AES(00 x 8 || BE64(i)).
  const std::string plain = bytes(48, 'k');
  make(0);
  ASSERT_EQ(write(plain, 0), kEncryptedOk);
  // Only the three ciphertext blocks are compared; the count byte is left out.
  const std::string at0 = file().substr(0, 48);
  make(300);
  ASSERT_EQ(write(plain, 0), kEncryptedOk);
  // 300 is not a multiple of 16, so equal ciphertext here shows that the counter comes from the
  // block number and not from the file position.
  EXPECT_EQ(file().substr(300, 48), at0);
  // Counter mode applies the same XOR both ways, so one helper encrypts and decrypts.
  EXPECT_EQ(dbtest::opensslCtr(key_, at0), plain);
  // A write of block 2 alone encrypts it with counter 2.
  make(300);
  ASSERT_EQ(write(std::string(32, '\0'), 0), kEncryptedOk);
  ASSERT_EQ(write(plain.substr(32), 32), kEncryptedOk);
  // Block 2 starts at 300 + 32 = 332. The first two blocks hold zeros this time, so only this one
  // can be compared.
  EXPECT_EQ(file().substr(332, 16), at0.substr(32, 16));
}

TEST_F(EncryptedFileTest, EveryKeySizeAndOnlyThose) {
  for (size_t n : {16u, 24u, 32u}) {
    make(4, "", dbtest::makeKey(n, unsigned(n)));
    // Starting at 3 in an empty body also makes the routine supply the three bytes before the
    // data.
    ASSERT_EQ(write(bytes(70, 'v'), 3), kEncryptedOk);
    EXPECT_EQ(stored(), std::string(3, '\0') + bytes(70, 'v'));
  }
  make(4);
  ASSERT_EQ(write(bytes(20, 'w'), 0), kEncryptedOk);
  const std::string before = file();
  uint8_t buf[32];
  int32_t got = 0;
  std::string copy = bytes(8, 'z');
  // 17 and 33 exceed the 16 bytes that key_ holds, so the length has to be refused before the key
  // is read.
  for (int32_t badLength : {0, 7, 15, 17, 33}) {
    SCOPED_TRACE(badLength);
    EXPECT_EQ(writeEncryptedFile(fd_, 4, bytesOf(key_), badLength, reinterpret_cast<uint8_t*>(copy.data()), 8, 0),
              kEncryptedBadArgument);
    EXPECT_EQ(readEncryptedFile(fd_, 4, bytesOf(key_), badLength, buf, 8, 0, &got), kEncryptedBadArgument);
  }
  EXPECT_EQ(writeEncryptedFile(fd_, 4, nullptr, 16, reinterpret_cast<uint8_t*>(copy.data()), 8, 0),
            kEncryptedBadArgument);
  // A null count pointer and a negative header length are range errors, unlike a bad key, which is
  // an argument error.
  EXPECT_EQ(readEncryptedFile(fd_, 4, bytesOf(key_), 16, buf, 8, 0, nullptr), kEncryptedBadRange);
  EXPECT_EQ(readEncryptedFile(fd_, -1, bytesOf(key_), 16, buf, 8, 0, &got), kEncryptedBadRange);
  // None of the refused calls may have changed a byte, the count included.
  EXPECT_EQ(file(), before);
}

TEST_F(EncryptedFileTest, TheRoutinesThatKeepThePositionKeepIt) {
  make(6);
  ASSERT_EQ(write(bytes(40, 'a'), 0), kEncryptedOk);
  ASSERT_EQ(ndk::rt::lseek(fd_, 13, ndk::NDK_SEEK_SET), 13);
  int32_t s = 0;
  EXPECT_EQ(size(&s), kEncryptedOk);
  // The size wrapper itself seeks to the end, so the position is set again before the routines
  // under test run.
  ASSERT_EQ(ndk::rt::lseek(fd_, 13, ndk::NDK_SEEK_SET), 13);
  EXPECT_EQ(truncate(30), kEncryptedOk);
  EXPECT_EQ(ndk::rt::lseek(fd_, 0, ndk::NDK_SEEK_CUR), 13);
  // This one grows the body from 30 to 70, so the position must also survive the writing of zeros.
  EXPECT_EQ(truncate(70), kEncryptedOk);
  EXPECT_EQ(ndk::rt::lseek(fd_, 0, ndk::NDK_SEEK_CUR), 13);
  EXPECT_EQ(extendEncryptedFile(fd_, 6, bytesOf(key_), 16, 9), kEncryptedOk);
  EXPECT_EQ(ndk::rt::lseek(fd_, 0, ndk::NDK_SEEK_CUR), 13);
  EXPECT_EQ(atEndOfFile(fd_), 0);
  ASSERT_EQ(ndk::rt::lseek(fd_, 0, ndk::NDK_SEEK_END), fileSize());
  EXPECT_EQ(atEndOfFile(fd_), 1);
  // The extension filled 70 up to 80 and added 9, giving 89 bytes: 30 of data and 59 zeros.
  EXPECT_EQ(stored(), bytes(30, 'a') + std::string(59, '\0'));
}

// ---- files that are not well formed --------------------------------------------

int failingRead(int, void*, size_t) {
  // Fails as the system call does, with -1 and errno set.
  ndk::rt::set_errno(ndk::NDK_EIO);
  return -1;
}

TEST_F(EncryptedFileTest, MalformedFilesNeverGiveMoreThanTheyHold) {
  const std::string key = dbtest::makeKey(16, 1);
  // Stored bodies after a 10-byte header: 2 blocks (32 bytes of ciphertext
  // of 32 plaintext bytes 'c') and what follows them.
  const std::string plain = bytes(32, 'c');
  const std::string body = dbtest::opensslCtr(key, plain);
  struct Case {
    const char* what;
    std::string stored;
    int32_t sizeRc, size;  // the size query
    int32_t readRc, got;   // a 100-byte read at 0
    bool failReads = false;
  };
  // The length after the header decides. 33 bytes leave one after two blocks, and that byte must
  // be 1 to 16. 32 or 37 leave none or five, so there is no usable count and both whole blocks are
  // taken as full.
  const Case cases[] = {
      {"trailing byte 0", body + std::string(1, '\0'), kEncryptedBadRange, 0, kEncryptedBadRange, 0},
      {"trailing byte 17", body + "\x11", kEncryptedBadRange, 0, kEncryptedBadRange, 0},
      {"trailing byte 255", body + "\xff", kEncryptedBadRange, 0, kEncryptedBadRange, 0},
      {"trailing byte 16", body + "\x10", kEncryptedOk, 32, kEncryptedOk, 32},
      {"shorter than D", "", kEncryptedBadRange, 0, kEncryptedOk, 0},
      {"one byte and no block", "\x05", kEncryptedOk, 0, kEncryptedOk, 0},
      {"no trailing byte: a write cut short", body, kEncryptedOk, 32, kEncryptedOk, 32},
      {"part of a block after the last: a write cut short", body + "\x03\x03\x03\x03\x03", kEncryptedOk, 32,
       kEncryptedOk, 32},
      {"a read error", body + "\x09", kEncryptedReadFailed, 0, kEncryptedReadFailed, 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    make(10, c.stored, key);
    // Six bytes are fewer than the header length of 10 passed below; the size query refuses this
    // while the read just returns nothing.
    if (std::string(c.what) == "shorter than D") dbtest::writeHost(kPath, dbtest::header(6));
    if (c.failReads) dbtest::table().read = &failingRead;
    // The size query expects the file length in this variable and replaces it with the plaintext
    // size.
    int32_t s = fileSize();
    EXPECT_EQ(encryptedFileSize(fd_, 10, &s), c.sizeRc);
    if (c.sizeRc == kEncryptedOk) {
      EXPECT_EQ(s, c.size);
    }
    std::string got;
    EXPECT_EQ(read(0, 100, &got), c.readRc);
    EXPECT_EQ(int32_t(got.size()), c.got);
    EXPECT_EQ(got, plain.substr(0, got.size()));
    // Puts the real read back before the next case. The checks since the swap are non-fatal, so a
    // failed one does not skip this line.
    dbtest::table().read = root::p_u2r_table->read;
  }
}

TEST_F(EncryptedFileTest, AWriteCutShortBeforeItsTrailingByteIsRepairedByTheNextWrite) {
  make(10);
  ASSERT_EQ(write(bytes(40, 'a'), 0), kEncryptedOk);
  // Keep 48 bytes of body: the last block was written, its byte was not.
  const std::string f = file();
  dbtest::writeHost(kPath, f.substr(0, 10 + 48));
  // Without the count byte the last block is taken as full, so the size is 48 and not the 40 that
  // were written.
  EXPECT_EQ(plainSize(), 48);
  ASSERT_EQ(write("tail", 48), kEncryptedOk);
  std::string plain = stored();
  EXPECT_EQ(plain.size(), 52u);
  // Bytes 40 to 47 were never written by a caller and became valid only through the lost count, so
  // they are not compared.
  EXPECT_EQ(plain.substr(0, 40), bytes(40, 'a'));
  EXPECT_EQ(plain.substr(48), "tail");
}

// ---- against a model -----------------------------------------------------------

TEST_F(EncryptedFileTest, TenThousandRandomOperationsAgreeWithAByteStringModel) {
  for (int32_t d : {0, 7, 512}) {
    SCOPED_TRACE(d);
    // Each header length is paired with another key size: 0 with 16, 7 with 24 and 512 with 32.
    const std::string key = dbtest::makeKey(d == 7 ? 24 : d == 0 ? 16 : 32, unsigned(d) + 3);
    make(d, "", key);
    // A fixed seed for each header length makes a failing run repeatable.
    std::mt19937 rng(uint32_t(1234 + d));
    auto pick = [&](int32_t lo, int32_t hi) { return std::uniform_int_distribution<int32_t>(lo, hi)(rng); };
    std::string model;
    // Bounds write offsets and truncation targets, not the size itself: a write of 1200 bytes at
    // 6000 can still bring the model to 7200.
    constexpr int32_t kCap = 6000;
    for (int step = 0; step < 10000; ++step) {
      const int32_t size = int32_t(model.size());
      // Out of ten steps, on average four write, one truncates, four read and one asks for the
      // size.
      const int kind = pick(0, 9);
      std::string what;
      if (kind < 4) {
        const int32_t offset = std::min(pick(0, size + 40), kCap);
        const int32_t length = pick(0, 9) == 0 ? pick(0, 1200) : pick(0, 70);
        std::string data(size_t(length), '\0');
        for (char& ch : data) ch = char(pick(0, 255));
        what = "write " + std::to_string(length) + " at " + std::to_string(offset);
        ASSERT_EQ(write(data, offset), kEncryptedOk) << what;
        // The gap is filled before the data goes in, and an empty write past the end grows the
        // body as well: with 20 bytes stored, writing nothing at 30 leaves 30.
        if (model.size() < size_t(offset) + data.size()) model.resize(size_t(offset) + data.size(), '\0');
        model.replace(size_t(offset), data.size(), data);
      } else if (kind < 5) {
        // One time in four the target may lie up to 100 past the end and so grow the body;
        // otherwise it falls within the last 40 bytes, so the content is not lost too often.
        const int32_t to = std::min(pick(0, 3) == 0 ? pick(0, size + 100) : pick(std::max(0, size - 40), size), kCap);
        what = "truncate to " + std::to_string(to);
        ASSERT_EQ(truncate(to), kEncryptedOk) << what;
        model.resize(size_t(to), '\0');
      } else if (kind < 9) {
        const int32_t offset = pick(0, size + 20);
        const int32_t length = pick(0, 4) == 0 ? pick(0, 2000) : pick(0, 40);
        what = "read " + std::to_string(length) + " at " + std::to_string(offset);
        std::string got;
        const int32_t rc = read(offset, length, &got);
        // With 20 bytes stored, offset 24 is refused and offset 32 reads nothing. This holds for a
        // length of 0 too, so the offset is judged even when no byte is asked for.
        if (offset >= size && offset % 16 != 0) {
          ASSERT_EQ(rc, kEncryptedBadRange) << what;
        } else {
          ASSERT_EQ(rc, kEncryptedOk) << what;
          ASSERT_EQ(got, model.substr(std::min(size_t(offset), model.size()), size_t(length))) << what;
        }
      } else {
        what = "size";
        ASSERT_EQ(plainSize(), size);
      }
      // After every step: the file has the format's form and reads, through
      // OpenSSL, as the model.
      const std::string f = file();
      // Either no body at all, or whole blocks and one count byte: 36 bytes of plaintext give 49,
      // and 49 - 1 is 48.
      ASSERT_TRUE(f.size() == size_t(d) || (f.size() - size_t(d) - 1) % 16 == 0) << what << ": " << f.size();
      std::string error;
      // Comparing the whole content after each step makes the first wrong operation the one named
      // in the message.
      ASSERT_EQ(dbtest::decryptStored(f, d, key, &error), model) << what << " " << error;
      ASSERT_EQ(f.substr(0, size_t(d)), dbtest::header(d)) << what;
    }
  }
}

}  // namespace
