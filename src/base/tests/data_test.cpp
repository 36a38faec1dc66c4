// Data sources, file systems and the data reader, as tables of cases.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "std_port.h"
#include "vornbase/data.h"
#include "vornbase/globals.h"

using namespace VornBase;

namespace {

// While one of these is in scope, the library allocates from a private heap, so a test can end by
// expecting iHeap.Used() to be zero. Declare it ahead of the objects under test, since it has to
// be destroyed after them.
struct TCountingHeap {
  THeap iHeap{1 << 24};
  MAllocator* iPrevious;
  TCountingHeap() { iPrevious = SetAllocator(&iHeap); }
  // The destructor body runs before members are destroyed, so the previous allocator is back in
  // place before iHeap goes away.
  ~TCountingHeap() { SetAllocator(iPrevious); }
};

// A temporary folder with files written by the tests.
struct TFiles {
  std::string iDir;
  TFiles() {
    // mkdtemp overwrites the six X characters in place, so the pattern has to be a writable array
    // and not a pointer to a literal.
    char pattern[] = "/tmp/vornbase-data-XXXXXX";
    iDir = mkdtemp(pattern);
  }
  ~TFiles() { std::system(("rm -rf '" + iDir + "'").c_str()); }
  std::string Write(const std::string& name, const std::vector<uint8_t>& bytes) {
    const std::string path = iDir + "/" + name;
    FILE* f = fopen(path.c_str(), "wb");
    // An empty vector may return a null data pointer, so the write is skipped and an empty file is
    // left behind.
    if (!bytes.empty()) fwrite(bytes.data(), 1, bytes.size(), f);
    fclose(f);
    return path;
  }
};

// Multiplying by 7 gives 256 different values before repeating, and adding i >> 8 shifts every
// further run of 256. Byte 0 is 0, but byte 256 is 1792 + 1, which is 1 as a byte. Data fetched
// from the wrong 256-byte stretch therefore does not compare equal by accident.
std::vector<uint8_t> Pattern(int n) {
  std::vector<uint8_t> v(n);
  for (int i = 0; i < n; ++i) v[i] = uint8_t(i * 7 + (i >> 8));
  return v;
}

// Valid offsets run from 0 to length - 1, so for five bytes 4 is found and 5 is not. The two INT32
// extremes catch a range check whose arithmetic would overflow.
TEST(MemoryDataTest, OneBlockBounds) {
  TOneBlockData empty;
  int32_t err = 0;
  EXPECT_EQ(empty.GetBlock(&err, 0), nullptr);
  EXPECT_EQ(err, KErrPosition);
  const uint8_t bytes[5] = {1, 2, 3, 4, 5};
  TOneBlockData five(bytes, 5);
  struct {
    int32_t offset;
    bool found;
  } cases[] = {{0, true}, {4, true}, {5, false}, {-1, false}, {INT32_MAX, false}, {INT32_MIN, false}};
  for (auto& c : cases) {
    // Cleared for every case, because a success that leaves err alone would otherwise show the
    // failure of the case before it.
    err = 0;
    EXPECT_EQ(five.GetBlock(&err, c.offset) != nullptr, c.found) << c.offset;
    EXPECT_EQ(err, c.found ? 0 : KErrPosition);
  }
}

TEST(MemoryDataTest, BlockSearchLinearAndBinary) {
  TCountingHeap heap;
  const std::vector<uint8_t> bytes = Pattern(200);
  for (int blocks : {1, 3, 7, 9, 20}) {
    int32_t err = 0;
    // Uneven block lengths, including empty ones.
    CMemoryData* m = CMemoryData::Create(bytes.data(), 0, false);
    ASSERT_NE(m, nullptr);
    int32_t at = 0;
    for (int b = 0; b < blocks; ++b) {
      // Lengths for b = 0, 1, 2, 3 are 1, 0, 11, 3, and the last block takes what is left of the
      // 200 bytes. With 20 blocks the first 19 add up to 93, so the last one gets 107 and its
      // length never goes negative.
      const int32_t len = b == blocks - 1 ? 200 - at : (b % 3 == 1 ? 0 : 1 + (b * 5) % 13);
      ASSERT_EQ(m->AppendBlock(bytes.data() + at, len), 0);
      at += len;
    }
    ASSERT_EQ(m->Size(), 200);
    // The range starts below zero and runs past the end, so both edges and every offset between
    // them are looked up for each block layout.
    for (int32_t off = -2; off < 203; ++off) {
      err = 0;
      MData::TMemoryBlock* b = m->GetBlock(&err, off);
      if (off < 0 || off >= 200) {
        EXPECT_EQ(b, nullptr);
        EXPECT_EQ(err, KErrPosition);
        continue;
      }
      ASSERT_NE(b, nullptr) << blocks << " " << off;
      // An empty block shares its offset with the block that follows it. The search has to land on
      // the one that really contains the byte, which Holds and the byte comparison confirm
      // together.
      EXPECT_TRUE(b->Holds(off));
      EXPECT_EQ(b->iData[off - b->iOffset], bytes[off]);
    }
    delete m;
  }
  EXPECT_EQ(heap.iHeap.Used(), 0);
}

// Nine blocks over one pattern for the reader.
struct ReaderTest : ::testing::Test {
  // The blocks point straight into this array, as the PeekPointer check in a later test shows. It
  // must not be resized or freed while iData is alive.
  std::vector<uint8_t> iBytes = Pattern(50);
  CMemoryData* iData = nullptr;
  void SetUp() override {
    iData = CMemoryData::Create(iBytes.data(), 3, false);
    int32_t at = 3;
    // Together with the first block of 3 and the closing block of 18, these start the blocks at 0,
    // 3, 4, 9, 11, 20, 21, 28 and 32. Tests below rely on these offsets, for instance on the
    // one-byte block at 3 and the block covering 4 to 8.
    const int32_t lengths[] = {1, 5, 2, 9, 1, 7, 4};
    for (int32_t l : lengths) {
      iData->AppendBlock(iBytes.data() + at, l);
      at += l;
    }
    iData->AppendBlock(iBytes.data() + at, 50 - at);
  }
  void TearDown() override { delete iData; }
  // Computes the expected value independently of the reader, first byte most significant. BE(3, 4)
  // folds 21, 28, 35 and 42 into 0x151C232A. The index is unchecked, so at + n must not exceed 50.
  uint32_t BE(int32_t at, int n) {
    uint32_t v = 0;
    for (int i = 0; i < n; ++i) v = v << 8 | iBytes[at + i];
    return v;
  }
};

// Tries every start with every width, so values are assembled over one, two or more blocks. Four
// bytes from offset 2 touch three blocks: the end of the first, the single byte at 3, and the
// start of the one at 4.
TEST_F(ReaderTest, BigEndianReadsAcrossBlocks) {
  for (int32_t at = 0; at < 50; ++at)
    for (int n : {1, 2, 3, 4}) {
      TDataReader r(iData);
      ASSERT_EQ(r.Seek(nullptr, at), 0);
      int32_t err = 0;
      uint32_t v = n == 1 ? r.ReadU8(&err) : n == 2 ? r.ReadU16(&err) : n == 3 ? r.ReadU24(&err) : r.ReadU32(&err);
      // A read may end exactly at the size: two bytes at 48 succeed and leave the position at 50,
      // while three bytes there fail.
      if (at + n <= 50) {
        EXPECT_EQ(err, 0);
        EXPECT_EQ(v, BE(at, n)) << at << " " << n;
        EXPECT_EQ(r.Position(), at + n);
      } else {
        EXPECT_EQ(err, KErrPosition);
        EXPECT_EQ(v, 0u);
        EXPECT_EQ(r.Position(), at);  // a failed read keeps the position
      }
    }
}

TEST_F(ReaderTest, SeekReadAndCountChecks) {
  TDataReader r(iData);
  EXPECT_EQ(r.Size(), 50);
  int32_t err = 0;
  // Seeking to the size itself is allowed and leaves nothing to read; one further is an error.
  EXPECT_EQ(r.Seek(&err, 50), 0);
  EXPECT_EQ(r.ReadU8(&err), 0u);
  EXPECT_EQ(err, KErrPosition);
  err = 0;
  EXPECT_EQ(r.Seek(&err, 51), KErrPosition);
  EXPECT_EQ(err, KErrPosition);
  EXPECT_EQ(r.Seek(nullptr, -1), KErrPosition);
  // Neither failed seek moved the reader from the end.
  EXPECT_EQ(r.Position(), 50);
  r.Seek(nullptr, 10);
  uint8_t out[64];
  // From position 10 exactly 40 bytes remain, so 40 passes and 41 fails. INT32_MAX would overflow
  // if it were simply added to the position. The read of 40 must stay last, because the comparison
  // after the loop looks at what it left in out.
  struct {
    int32_t count, err;
  } cases[] = {{-1, KErrPosition}, {INT32_MIN, KErrPosition}, {41, KErrPosition}, {INT32_MAX, KErrPosition},
               {0, 0}, {40, 0}};
  for (auto& c : cases) {
    r.Seek(nullptr, 10);
    EXPECT_EQ(r.Read(c.count, out), c.err) << c.count;
    EXPECT_EQ(r.Position(), c.err == 0 ? 10 + c.count : 10);
  }
  EXPECT_EQ(std::memcmp(out, iBytes.data() + 10, 40), 0);
}

TEST_F(ReaderTest, MatchesPeekAndBlockAt) {
  TDataReader r(iData);
  r.Seek(nullptr, 2);
  int32_t err = 0;
  // Offsets 2 to 21 lie in seven different blocks, so the comparison has to carry on across block
  // ends. It also leaves the position alone, whatever the outcome.
  EXPECT_EQ(r.Matches(&err, iBytes.data() + 2, 20), 0);
  EXPECT_EQ(r.Position(), 2);
  EXPECT_NE(r.Matches(&err, iBytes.data() + 3, 20), 0);
  // From position 2 only 48 bytes remain, so a comparison of 49 is a range error and not a
  // mismatch.
  EXPECT_EQ(r.Matches(&err, iBytes.data(), 49), KErrPosition);
  EXPECT_EQ(err, KErrPosition);
  EXPECT_EQ(r.Position(), 2);
  err = 0;
  const MData::TMemoryBlock* b = r.BlockAt(&err, 5);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->iOffset, 4);
  EXPECT_EQ(b->iLength, 5);
  EXPECT_EQ(r.BlockAt(&err, 50), nullptr);
  EXPECT_EQ(err, KErrPosition);
  r.Seek(nullptr, 3);
  // Brings in the one-byte block at 3. Peeking at one byte can then return a pointer into iBytes
  // itself, while two bytes would run into the next block.
  r.BlockAt(nullptr, 3);
  EXPECT_EQ(r.PeekPointer(1), iBytes.data() + 3);
  EXPECT_EQ(r.PeekPointer(2), nullptr);  // the block holds one byte
  // Copies never share the current block.
  TDataReader copy(r);
  EXPECT_EQ(copy.iCurrent, nullptr);
  EXPECT_EQ(copy.Position(), 3);
  // The copy fetches its own block and moves on to position 7; r stays at 3.
  EXPECT_EQ(copy.ReadU32(nullptr), BE(3, 4));
  // The copy has read through a block of its own by now, and assignment must leave it without a
  // current block too.
  copy = r;
  EXPECT_EQ(copy.iCurrent, nullptr);
}

// Encoding 0 takes one byte per character, 1 two bytes with the high byte first, 2 two bytes with
// the low byte first, and 3 is UTF-8. Surrogate halves come back separately in 1 and 2, whereas
// UTF-8 F0 9F 98 80 yields 0x1F600 in one go. The stray byte BF becomes 0xFFFF and uses up only
// itself, so the 0x42 after it is still read.
TEST(DataReaderTest, CharactersInEveryEncodingAndWhiteSpace) {
  struct TCase {
    int32_t encoding;
    std::vector<uint8_t> bytes;
    std::vector<int32_t> chars;
  } cases[] = {
      {0, {' ', 'A', 0xE9}, {' ', 'A', 0xE9}},
      {1, {0x00, 0x41, 0xD8, 0x3D, 0xDE, 0x00}, {0x41, 0xD83D, 0xDE00}},
      {2, {0x41, 0x00, 0x3D, 0xD8}, {0x41, 0xD83D}},
      {3, {0x41, 0xC3, 0xA9, 0xF0, 0x9F, 0x98, 0x80, 0xBF, 0x42}, {0x41, 0xE9, 0x1F600, 0xFFFF, 0x42}},
      {3, {0xE2, 0x82}, {0xFFFF}},  // incomplete at the end of the data
  };
  for (const TCase& c : cases) {
    TDataReader r(c.bytes.data(), int32_t(c.bytes.size()));
    r.SetEncoding(c.encoding);
    int32_t err = 0;
    std::vector<int32_t> got;
    while (r.Position() < r.Size()) got.push_back(r.ReadChar(&err));
    // Malformed UTF-8 is reported through the character 0xFFFF and leaves err at zero.
    EXPECT_EQ(err, 0);
    EXPECT_EQ(got, c.chars) << c.encoding;
  }
  const uint8_t bytes[] = {' ', '\t', '\r', '\n', 'x', ' '};
  TDataReader r(bytes, 6);
  int32_t err = 0;
  // The character that stops the skipping is returned but not consumed: the position is 4, the
  // index of the x.
  EXPECT_EQ(r.SkipWhiteSpace(&err), 'x');
  EXPECT_EQ(r.Position(), 4);
  r.Seek(nullptr, 5);
  EXPECT_EQ(r.SkipWhiteSpace(&err), 6);  // the position when the data ends
  // SetEncoding takes the unknown value without complaint; the error appears only when a character
  // is read.
  r.SetEncoding(9);
  r.Seek(nullptr, 0);
  EXPECT_EQ(r.ReadChar(&err), 0);
  EXPECT_EQ(err, KErrArgument);
  err = 0;
  r.SetEncoding(3);
  r.Seek(nullptr, 6);
  // With no byte left the error code is also the return value, unlike a sequence cut short, which
  // gives 0xFFFF.
  EXPECT_EQ(r.ReadUtf8Char(&err), KErrPosition);
  EXPECT_EQ(err, KErrPosition);
  // A copy of a reader over a bare block reads its own embedded block.
  TDataReader* heapReader = new TDataReader(bytes, 6);
  TDataReader copy(*heapReader);
  // The original goes before the copy is read, so the copy cannot depend on anything stored inside
  // it. The bytes themselves stay alive on the stack.
  delete heapReader;
  EXPECT_EQ(copy.ReadU8(nullptr), uint32_t(' '));
}

// A source that wants Read and has no blocks.
struct TReadOnlySource : MData {
  std::vector<uint8_t> iBytes = Pattern(100);
  int32_t Size() const override { return 100; }
  TMemoryBlock* GetBlock(int32_t* err, int32_t) override {
    *err = 0;  // no block and no error
    return nullptr;
  }
  // A nonzero answer makes the reader set iDirectRead and fetch data through Read instead of
  // GetBlock.
  int32_t PrefersRead() const override { return 1; }
  // There is no range check here, so offset and count have to lie within the 100 bytes before the
  // call is made.
  int32_t Read(int32_t offset, int32_t count, void* buffer) override {
    std::memcpy(buffer, iBytes.data() + offset, size_t(count));
    return 0;
  }
};

TEST(DataReaderTest, DirectReadSources) {
  TReadOnlySource source;
  TDataReader r(&source);
  EXPECT_EQ(r.iDirectRead, 1);
  int32_t err = 0;
  r.Seek(nullptr, 10);
  // Bytes 10 to 13 are 70, 77, 84 and 91, so the expected value is 0x464D545B.
  EXPECT_EQ(r.ReadU32(&err), uint32_t(source.iBytes[10]) << 24 | uint32_t(source.iBytes[11]) << 16 |
                                 uint32_t(source.iBytes[12]) << 8 | source.iBytes[13]);
  EXPECT_EQ(r.ReadU8(&err), source.iBytes[14]);
  EXPECT_EQ(err, 0);
  EXPECT_EQ(r.BlockAt(&err, 0), nullptr);  // a block answer without a block is not a crash
  // The source reported no error with its null block, so the reader has to supply this code
  // itself.
  EXPECT_EQ(err, KErrNotSupported);
  EXPECT_EQ(r.PeekPointer(1), nullptr);
  // The wrapper passes the size through but not the preference for Read: it answers 0 where the
  // source answers 1, and it refuses Read itself.
  CForwardedData forward(&source);
  EXPECT_EQ(forward.Size(), 100);
  EXPECT_EQ(forward.PrefersRead(), 0);
  EXPECT_EQ(forward.Read(0, 1, nullptr), KErrNotSupported);
}

// ---- files ----

TEST(FileDataTest, BlocksOfAFile) {
  TCountingHeap heap;
  TFiles files;
  const std::vector<uint8_t> bytes = Pattern(10000);
  const std::string path = files.Write("ten-thousand", bytes);
  // Holding the file open and not holding it open must give the same blocks and errors.
  for (bool keepOpen : {true, false}) {
    // Starts out as a nonzero value, so the check below proves that Create stores 0 on success.
    int32_t err = -1;
    CFileData* d = CFileData::Create(&err, path.c_str(), 81920, keepOpen, nullptr);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(err, 0);
    EXPECT_EQ(d->Size(), 10000);
    // Blocks start at multiples of 4096. Offset 9000 falls in the third, which starts at 8192 and
    // holds the remaining 10000 - 8192 = 1808 bytes. Asking for it first also shows that blocks
    // need not be loaded in file order.
    struct {
      int32_t offset, err, blockOffset, blockLength;
    } cases[] = {{9000, 0, 8192, 1808}, {0, 0, 0, 4096}, {4096, 0, 4096, 4096}, {9999, 0, 8192, 1808},
                 {10000, KErrPosition, 0, 0}, {-1, KErrPosition, 0, 0}};
    for (auto& c : cases) {
      err = 0;
      MData::TMemoryBlock* b = d->GetBlock(&err, c.offset);
      EXPECT_EQ(err, c.err) << c.offset;
      if (c.err != 0) {
        EXPECT_EQ(b, nullptr);
        continue;
      }
      ASSERT_NE(b, nullptr);
      EXPECT_EQ(b->iOffset, c.blockOffset);
      EXPECT_EQ(b->iLength, c.blockLength);
      EXPECT_EQ(std::memcmp(b->iData, bytes.data() + b->iOffset, size_t(b->iLength)), 0);
      d->ReleaseBlock(b);
    }
    {
    // The reader parses the file through the blocks (and never outlives
    // its source).
    TDataReader r(d);
    // Two of the four bytes come from the first block and two from the second.
    r.Seek(nullptr, 4094);
    EXPECT_EQ(r.ReadU32(nullptr), uint32_t(bytes[4094]) << 24 | uint32_t(bytes[4095]) << 16 |
                                      uint32_t(bytes[4096]) << 8 | bytes[4097]);
    std::vector<uint8_t> all(10000);
    r.Seek(nullptr, 0);
    EXPECT_EQ(r.Read(10000, all.data()), 0);
    EXPECT_EQ(all, bytes);
    }
    delete d;
  }
  EXPECT_EQ(heap.iHeap.Used(), 0);
  EXPECT_EQ(VornBaseTest::OpenDescriptorCount(), 0);
}

// Two full blocks take 8192 bytes and the budget is 5000, so the cache has room for just one.
// Holding or releasing a block before the next request decides whether it can be evicted.
TEST(FileDataTest, BudgetEvictsUnlockedBlocksOnly) {
  TFiles files;
  const std::string path = files.Write("f", Pattern(20000));
  int32_t err = 0;
  CFileData* d = CFileData::Create(&err, path.c_str(), 5000, true, nullptr);
  ASSERT_NE(d, nullptr);
  MData::TMemoryBlock* first = d->GetBlock(&err, 0);
  d->ReleaseBlock(first);
  // The first block was released, so loading the block at 4096 pushes it out. This one stays
  // locked until its release further down.
  MData::TMemoryBlock* second = d->GetBlock(&err, 5000);
  EXPECT_EQ(d->iCache.Count(), 1);  // the first block was evicted
  // A locked block stays: the cache goes over budget instead.
  MData::TMemoryBlock* third = d->GetBlock(&err, 9000);
  EXPECT_EQ(d->iCache.Count(), 2);
  // The locked block is still intact after the third was loaded, so pointers into it remain usable
  // until ReleaseBlock.
  EXPECT_EQ(second->iOffset, 4096);
  EXPECT_EQ(third->iOffset, 8192);
  d->ReleaseBlock(second);
  d->ReleaseBlock(third);
  delete d;
}

TEST(FileDataTest, ShrunkFileGivesShortReadAndNoStaleBytes) {
  TFiles files;
  const std::vector<uint8_t> bytes = Pattern(6000);
  const std::string path = files.Write("shrinks", bytes);
  int32_t err = 0;
  CFileData* d = CFileData::Create(&err, path.c_str(), 81920, true, nullptr);
  ASSERT_NE(d, nullptr);
  // Shrinks the file after Create has seen 6000 bytes. The block at 4096 can then deliver only 404
  // bytes, up to offset 4499.
  ASSERT_EQ(truncate(path.c_str(), 4500), 0);
  err = 0;
  EXPECT_EQ(d->GetBlock(&err, 5000), nullptr);
  EXPECT_EQ(err, KErrShortRead);
  // The cached block holds only what arrived; reading there again fails
  // rather than handing out bytes the file never gave.
  err = 0;
  MData::TMemoryBlock* b = d->GetBlock(&err, 4100);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->iLength, 4500 - 4096);
  EXPECT_EQ(std::memcmp(b->iData, bytes.data() + 4096, size_t(b->iLength)), 0);
  d->ReleaseBlock(b);
  {
    TDataReader r(d);
    r.Seek(nullptr, 4400);
    uint8_t out[200];
    // Only 100 of the 200 bytes still exist. The read fails as a whole and the position stays
    // where it was.
    EXPECT_EQ(r.Read(200, out), KErrShortRead);
    EXPECT_EQ(r.Position(), 4400);
  }
  delete d;
}

// A null or empty name is an argument error, distinct from a missing file. The missing file is
// already reported by Create even when the file is not to be kept open, and a failed Create leaves
// no memory or descriptor behind.
TEST(FileDataTest, CreateErrors) {
  TCountingHeap heap;
  TFiles files;
  struct {
    const char* name;
    bool keepOpen;
    int32_t err;
  } cases[] = {{nullptr, true, KErrArgument}, {"", true, KErrArgument},
               {"/nonexistent/vornbase", true, KErrNotFound}, {"/nonexistent/vornbase", false, KErrNotFound}};
  for (auto& c : cases) {
    int32_t err = 0;
    EXPECT_EQ(CFileData::Create(&err, c.name, 5000, c.keepOpen, nullptr), nullptr);
    EXPECT_EQ(err, c.err);
  }
  EXPECT_EQ(heap.iHeap.Used(), 0);
  EXPECT_EQ(VornBaseTest::OpenDescriptorCount(), 0);
}

// Writes n files of the given size, file i filled with the byte i, and opens
// each through the pool; false when one does not open.
bool OpenPoolFiles(CPoolFileSystem* pool, TFiles& files, const char* prefix, int n, size_t size,
                   std::vector<MFileSystem::MFile*>* opened) {
  int32_t err = 0;
  for (int i = 0; i < n; ++i) {
    const std::string path = files.Write(prefix + std::to_string(i), std::vector<uint8_t>(size, uint8_t(i)));
    // Stored before it is checked, so after a false result the last entry is null.
    opened->push_back(pool->Open(&err, path.c_str()));
    if (opened->back() == nullptr) return false;
  }
  return true;
}

TEST(PoolFileSystemTest, NinthFileReusesTheLeastRecentlyUsedDescriptor) {
  TCountingHeap heap;
  TFiles files;
  int32_t err = 0;
  CPoolFileSystem* pool = CPoolFileSystem::Create(&err);
  ASSERT_NE(pool, nullptr);
  std::vector<MFileSystem::MFile*> opened;
  ASSERT_TRUE(OpenPoolFiles(pool, files, "p", 9, 10, &opened));
  EXPECT_EQ(pool->OpenCount(), 0);  // nothing opened until used
  // File i holds only the byte i, so the value returned tells which file was really read. The
  // initial 0xFF matches none of the nine files.
  auto readFirst = [&](int i) {
    uint8_t b = 0xFF;
    int32_t got = 0;
    EXPECT_EQ(opened[i]->Read(3, &b, 1, &got), 0);
    EXPECT_EQ(got, 1);
    return b;
  };
  // Fills the eight slots in order, which leaves file 0 as the least recently used.
  for (int i = 0; i < 8; ++i) EXPECT_EQ(readFirst(i), i);
  EXPECT_EQ(pool->OpenCount(), 8);
  readFirst(0);  // file 1 is now the least recently used
  EXPECT_EQ(readFirst(8), 8);
  EXPECT_EQ(pool->OpenCount(), 8);
  EXPECT_EQ(static_cast<CPoolFile*>(opened[1])->iSlot, -1);
  EXPECT_GE(static_cast<CPoolFile*>(opened[0])->iSlot, 0);
  EXPECT_EQ(readFirst(1), 1);  // reopens, taking the slot of file 2
  EXPECT_EQ(static_cast<CPoolFile*>(opened[2])->iSlot, -1);
  int32_t size = 0;
  // A file that has lost its slot can still report its size.
  EXPECT_EQ(opened[2]->GetSize(&size), 0);
  EXPECT_EQ(size, 10);
  EXPECT_LE(VornBaseTest::OpenDescriptorCount(), 8);
  // A pooled file through CFileData.
  CFileData* d = CFileData::Create(&err, (files.iDir + "/p5").c_str(), 81920, false, pool);
  ASSERT_NE(d, nullptr);
  {
    TDataReader r(d);
    EXPECT_EQ(r.ReadU16(nullptr), 0x0505u);
  }
  delete d;
  // Deleting a file gives up its slot, so the count drops to zero while the pool still exists.
  for (auto* f : opened) delete f;
  EXPECT_EQ(pool->OpenCount(), 0);
  delete pool;
  EXPECT_EQ(VornBaseTest::OpenDescriptorCount(), 0);
  EXPECT_EQ(heap.iHeap.Used(), 0);
}

TEST(PoolFileSystemTest, FilesOutlivingTheirPoolAnswerNotFound) {
  // Deleted first, the pool leaves its files usable to the end: one with a
  // slot, one whose slot was taken by another, one never read.
  TCountingHeap heap;
  TFiles files;
  int32_t err = 0;
  CPoolFileSystem* pool = CPoolFileSystem::Create(&err);
  ASSERT_NE(pool, nullptr);
  std::vector<MFileSystem::MFile*> opened;
  // Two files more than there are slots: reading the first KSlots + 1 evicts file 0, and the last
  // file is never read.
  ASSERT_TRUE(OpenPoolFiles(pool, files, "q", CPoolFileSystem::KSlots + 2, 4, &opened));
  uint8_t b = 0;
  int32_t got = 0;
  for (int i = 0; i <= CPoolFileSystem::KSlots; ++i) ASSERT_EQ(opened[i]->Read(0, &b, 1, &got), 0);
  ASSERT_EQ(static_cast<CPoolFile*>(opened[0])->iSlot, -1);  // evicted by the ninth
  delete opened[3];  // a file closed while the pool lives leaves its list
  // Removes the deleted pointer, so the loops below neither use nor delete it again.
  opened.erase(opened.begin() + 3);
  delete pool;
  EXPECT_EQ(VornBaseTest::OpenDescriptorCount(), 0);
  for (auto* f : opened) {
    // Deleting the pool clears this link in its remaining files. That is how they can answer
    // without touching freed memory, and be deleted after it.
    EXPECT_EQ(static_cast<CPoolFile*>(f)->iPool, nullptr);
    int32_t size = 0;
    EXPECT_EQ(f->Read(0, &b, 1, &got), KErrNotFound);
    // The successful reads above left got at 1, so a failing Read has to reset it.
    EXPECT_EQ(got, 0);
    EXPECT_EQ(f->GetSize(&size), KErrNotFound);
  }
  for (auto* f : opened) delete f;
  EXPECT_EQ(heap.iHeap.Used(), 0);
}

// ---- factories and streams ----

struct TChunks : MChunkSource {
  std::vector<uint8_t> iBytes;
  std::vector<int32_t> iSizes;  // chunk sizes in turn, may be larger than asked
  // iAt is the next byte to hand out. iTurn counts the chunks given so far; it picks the next size
  // in rotation and is what iFailAfter is compared with.
  size_t iAt = 0, iTurn = 0;
  int32_t iFailAfter = -1;      // error 13 after this many chunks
  // Chooses between two ways of signalling the end: KErrEnd, or success with a null pointer and
  // length 0. Consumers have to accept both.
  bool iEndWith8 = true;
  bool iHonourMaximum = false;
  int32_t NextChunk(const uint8_t** p, int32_t maximum, int32_t* length) override {
    if (iFailAfter >= 0 && int32_t(iTurn) >= iFailAfter) return KErrIndex;
    if (iAt >= iBytes.size()) {
      *p = nullptr;
      *length = 0;
      return iEndWith8 ? KErrEnd : 0;
    }
    // iSizes must not be empty once there are bytes to give, because its size is the divisor here.
    int32_t n = iSizes[iTurn++ % iSizes.size()];
    if (n > int32_t(iBytes.size() - iAt)) n = int32_t(iBytes.size() - iAt);
    // Without iHonourMaximum a chunk may exceed what was asked for, and the consumer has to cope
    // with the surplus.
    if (iHonourMaximum && n > maximum) n = maximum;
    *p = iBytes.data() + iAt;
    *length = n;
    iAt += size_t(n);
    (void)maximum;
    return 0;
  }
};

// Whatever the chunk sizes, the result must hold the stream's bytes in order. An empty stream
// gives an object of size 0, not null. In the last case the chunks are 150000, 3 and the remaining
// 49997 bytes.
TEST(FactoryTest, StreamsKeepEveryByte) {
  TCountingHeap heap;
  struct {
    int32_t total;
    std::vector<int32_t> sizes;
    bool endWith8;
  } cases[] = {
      {0, {1}, true},
      {100000, {1, 7, 4096, 32767}, true},
      {70000, {40000}, false},  // chunks longer than the free space
      {32768, {32768}, true},
      {200000, {150000, 3}, true},
  };
  for (auto& c : cases) {
    TChunks src;
    src.iBytes = Pattern(c.total);
    src.iSizes = c.sizes;
    src.iEndWith8 = c.endWith8;
    int32_t err = -1;
    CMemoryData* m = CreateMemoryDataFromStream(&err, &src);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(err, 0);
    ASSERT_EQ(m->Size(), c.total);
    if (c.total > 0) {
      TDataReader r(m);
      std::vector<uint8_t> out(c.total);
      ASSERT_EQ(r.Read(c.total, out.data()), 0);
      EXPECT_EQ(out, src.iBytes);
    }
    delete m;
  }
  TChunks failing;
  failing.iBytes = Pattern(100000);
  failing.iSizes = {30000};
  // Two chunks, 60000 bytes, arrive before the third call fails. The partly built data must be
  // freed, which the heap check at the end confirms.
  failing.iFailAfter = 2;
  int32_t err = 0;
  EXPECT_EQ(CreateMemoryDataFromStream(&err, &failing), nullptr);
  EXPECT_EQ(err, KErrIndex);
  EXPECT_EQ(heap.iHeap.Used(), 0);
}

TEST(FactoryTest, ReadChunksExactCounts) {
  TChunks src;
  src.iBytes = Pattern(10);
  src.iSizes = {3};
  src.iHonourMaximum = true;
  uint8_t out[10];
  int32_t total = 0;
  // The chunks are 3, 3 and 1. The source has to respect the maximum here, or a third chunk of 3
  // would use up two bytes that the next call still needs.
  EXPECT_EQ(ReadChunks(&src, out, 7, &total), 0);
  EXPECT_EQ(total, 7);
  EXPECT_EQ(std::memcmp(out, src.iBytes.data(), 7), 0);
  // A null buffer skips bytes instead of storing them. The total carries on from 7, so the 3 bytes
  // left bring it to 10 before the source ends short of the 5 requested.
  EXPECT_EQ(ReadChunks(&src, nullptr, 5, &total), KErrEnd);
  EXPECT_EQ(total, 10);
}

TEST(FactoryTest, DescriptorKinds) {
  TCountingHeap heap;
  {
  // An inner scope, so the strings, sources and files are destroyed before the heap and descriptor
  // checks that follow it.
  TFiles files;
  const std::vector<uint8_t> bytes = Pattern(300);
  const std::string path = files.Write("kinds", bytes);
  CString name;
  name.SetLatin1(path.c_str());
  TChunks chunks;
  chunks.iBytes = bytes;
  chunks.iSizes = {100};
  TOneBlockData inner(bytes.data(), 300);
  CString missing;
  missing.SetLatin1("/nonexistent/x");
  // Kinds 3 and 4 both take an existing data object, but only the result of kind 3 belongs to the
  // caller. Deleting that result must leave inner intact, since the next case reads it again. For
  // kind 1 both values of the last field must yield the same bytes.
  struct TCase {
    TDataDescriptor d;
    int32_t err;
    bool owned;  // the result is deleted by the caller
  } cases[] = {
      {{0, &name, 0, 0}, 0, true},
      {{0, &missing, 0, 0}, KErrNotFound, false},
      {{1, const_cast<uint8_t*>(bytes.data()), 300, 0}, 0, true},
      {{1, const_cast<uint8_t*>(bytes.data()), 300, 1}, 0, true},
      {{1, nullptr, 300, 1}, KErrNullData, false},
      {{2, &chunks, 0, 0}, 0, true},
      {{3, &inner, 0, 0}, 0, true},
      {{4, &inner, 0, 0}, 0, false},
      {{5, &inner, 0, 0}, KErrArgument, false},
      {{-1, nullptr, 0, 0}, KErrArgument, false},
  };
  for (const TCase& c : cases) {
    int32_t err = -1;
    MData* m = CreateData(&err, c.d);
    EXPECT_EQ(err, c.err) << c.d.iKind;
    if (c.err != 0) {
      EXPECT_EQ(m, nullptr);
      continue;
    }
    ASSERT_NE(m, nullptr);
    {
      // The reader has its own scope so that it is gone before its source is deleted.
      TDataReader r(m);
      std::vector<uint8_t> out(300);
      EXPECT_EQ(r.Read(300, out.data()), 0) << c.d.iKind;
      EXPECT_EQ(out, bytes);
    }
    if (c.owned) delete static_cast<CData*>(m);
  }
  int32_t err = 0;
  CMemoryData* whole = CreateMemoryDataFromFile(&err, path.c_str());
  ASSERT_NE(whole, nullptr);
  EXPECT_EQ(whole->Size(), 300);
  delete whole;
  whole = CreateMemoryDataFromFileName(&err, name);
  ASSERT_NE(whole, nullptr);
  delete whole;
  EXPECT_EQ(CreateMemoryDataFromFile(&err, "/nonexistent/y"), nullptr);
  EXPECT_EQ(err, KErrNotFound);
  TFileWithSize record;
  EXPECT_EQ(OpenFileWithSize(&record, path.c_str(), nullptr), 0);
  EXPECT_EQ(record.iSize, 300);
  // The caller owns the opened file. The pointer dangles after this, so the failing call below has
  // to overwrite it with null.
  delete record.iFile;
  EXPECT_EQ(OpenFileWithSize(&record, "/nonexistent/z", nullptr), KErrNotFound);
  EXPECT_EQ(record.iFile, nullptr);
  }
  EXPECT_EQ(heap.iHeap.Used(), 0);
  EXPECT_EQ(VornBaseTest::OpenDescriptorCount(), 0);
}

}  // namespace
