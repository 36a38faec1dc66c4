// Ring descriptors, the shared FIFO between its two sides, and datagram
// headers.
#include <cstring>
#include <deque>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "bridge/Datagram.h"
#include "bridge/Fifo.h"
#include "ndk/vfs.h"
#include "root/log.h"
#include "root/sem.h"
#include "sim/drivers.h"
#include "sim/log_capture.h"

namespace hb = halvern::bridge;

namespace {

// The deque is the reference: after each random step the ring must hold the same bytes in the same
// order. Transfers of up to 699 bytes against a capacity of 1000 force short writes, short reads
// and wraps at many offsets, and the fixed seed makes a failure repeatable.
TEST(RingBuffer, MatchesAQueueModelAcrossWrapsAndPartialWrites) {
  std::vector<uint8_t> mem(1000);
  hb::RingBuffer ring(mem.data(), 1000);
  std::deque<uint8_t> model;
  std::mt19937 rng(7);
  uint8_t next = 0;
  for (int step = 0; step < 5000; ++step) {
    uint32_t n = rng() % 700;
    if (rng() & 1) {
      std::vector<uint8_t> src(n);
      for (auto& b : src) b = next++;
      uint32_t put = ring.write(src.data(), n);
      // A write takes what fits and reports it. With 600 bytes held, a write of 699 returns 400,
      // so only that prefix of src goes into the model.
      ASSERT_EQ(put, std::min<uint32_t>(n, 1000 - uint32_t(model.size())));
      model.insert(model.end(), src.begin(), src.begin() + put);
    } else {
      std::vector<uint8_t> peeked(n), got(n);
      uint32_t skip = rng() % 50;
      // The peek comes before the read so that the read's checks also prove the peek consumed
      // nothing. A skip at or past the held count yields 0.
      uint32_t pa = ring.peekAt(peeked.data(), skip, n);
      ASSERT_EQ(pa,
                model.size() > skip ? std::min<uint32_t>(n, uint32_t(model.size()) - skip) : 0u);
      for (uint32_t i = 0; i < pa; ++i) ASSERT_EQ(peeked[i], model[skip + i]);
      uint32_t taken = ring.read(got.data(), n);
      ASSERT_EQ(taken, std::min<uint32_t>(n, uint32_t(model.size())));
      for (uint32_t i = 0; i < taken; ++i) ASSERT_EQ(got[i], model[i]);
      model.erase(model.begin(), model.begin() + taken);
    }
    ASSERT_EQ(ring.count, model.size());
    ASSERT_TRUE(ring.valid(1000));
  }
}

TEST(RingBuffer, WriteEndingAtTheEndWrapsTheTailAndFullOrEmptyAreValid) {
  std::vector<uint8_t> mem(16);
  hb::RingBuffer ring(mem.data(), 16);
  uint8_t src[16] = {};
  EXPECT_EQ(ring.write(src, 16), 16u);
  // An index that reaches the capacity is stored as 0, never as 16. Full and empty therefore both
  // have head == tail, and only count tells them apart.
  EXPECT_EQ(ring.tailIdx, 0u);
  EXPECT_EQ(ring.headIdx, 0u);
  EXPECT_TRUE(ring.valid(16));  // full: head == tail, count == max
  EXPECT_EQ(ring.write(src, 1), 0u);
  EXPECT_EQ(ring.freeSpace(), 0u);
  uint8_t dst[16];
  // Asking for 20 bytes with a 16-byte dst stays in bounds because a read is capped by count,
  // which is 16 here.
  EXPECT_EQ(ring.read(dst, 20), 16u);
  EXPECT_TRUE(ring.valid(16));  // empty
  EXPECT_EQ(ring.read(dst, 1), 0u);
  // The ring is empty again, so the refusal of these 4 bytes comes from the flag and not from lack
  // of space.
  ring.accessProtected = 1;
  EXPECT_EQ(ring.write(src, 4), 0u);
}

TEST(RingBuffer, InconsistentDescriptorsAreRefused) {
  struct Case {
    uint32_t head, tail, max, count;
    bool ok;
  };
  // A valid descriptor has both indexes below max, max equal to the size passed in, and a count
  // that matches the distance from head to tail modulo max. Head 5 and tail 2 give 2 - 5 + 16 =
  // 13, so 13 passes and 3 fails; head == tail allows only 0 or 16.
  const Case cases[] = {
      {0, 0, 16, 0, true},   {0, 0, 16, 16, true},  {3, 3, 16, 5, false},
      {2, 5, 16, 3, true},   {5, 2, 16, 13, true},  {5, 2, 16, 3, false},
      {16, 0, 16, 0, false}, {0, 16, 16, 0, false}, {0, 0, 15, 0, false},
  };
  for (const Case& c : cases) {
    // The null buffer shows that the check rests on the indexes and sizes alone.
    hb::RingBuffer r(nullptr, c.max);
    r.headIdx = c.head;
    r.tailIdx = c.tail;
    r.count = c.count;
    EXPECT_EQ(r.valid(16), c.ok) << c.head << " " << c.tail << " " << c.max << " " << c.count;
  }
}

class FifoTest : public ::testing::Test {
 protected:
  void SetUp() override {
    sim::drivers::register_all();
    ASSERT_EQ(root::init_semaphores(), 1);
    // The non-zero fill makes sure that no test finds a usable control block unless a host has
    // written one.
    area_.assign(4096, 0xAA);
  }
  std::vector<uint8_t> area_;
};

TEST_F(FifoTest, BothSidesExchangeBytesThroughWrappingRings) {
  hb::Fifo host, peer;
  host.initialize(true, 9, 3, area_.data(), area_.size(), false, true, nullptr, nullptr);
  ASSERT_TRUE(host.isInitialized());
  uint32_t magic, version;
  std::memcpy(&magic, area_.data(), 4);
  std::memcpy(&version, area_.data() + 4, 4);
  EXPECT_EQ(magic, 0xbbbbf1f0u);
  EXPECT_EQ(version, 17u);
  // The peer must come second: side one checks the magic that the host's initialize writes.
  peer.initialize(false, 9, 3, area_.data(), area_.size(), true, false, nullptr, nullptr);
  int err = -1;
  ASSERT_TRUE(peer.isInitialized(&err)) << err;
  // The control block takes 56 bytes: magic and version (8), then two descriptors of 24. The rings
  // share the rest equally, (4096 - 56) / 2 = 2020 bytes each.
  const size_t half = (4096 - 56) / 2;
  std::vector<uint8_t> src(5000), dst(5000);
  for (size_t i = 0; i < src.size(); ++i) src[i] = uint8_t(i * 13);
  // Push 5000 bytes through a 2020-byte ring in pieces, both ways.
  for (int dir = 0; dir < 2; ++dir) {
    hb::Fifo& w = dir ? peer : host;
    hb::Fifo& r = dir ? host : peer;
    size_t sent = 0, got = 0;
    while (got < src.size()) {
      size_t n = 0;
      // Each pass offers up to 777 bytes and drains 500, so the ring fills up. After five passes
      // 3885 are sent and 2500 read, which leaves 635 free, and the sixth write is cut to that.
      // Once everything is sent, the loop goes on with writes of 0 bytes, which must also succeed.
      ASSERT_EQ(w.write(src.data(), sent, std::min<size_t>(777, src.size() - sent), &n), 0);
      sent += n;
      if (sent < src.size()) {
        EXPECT_LE(n, half);
      }
      ASSERT_EQ(r.read(dst.data(), got, 500, &n), 0);
      got += n;
    }
    EXPECT_EQ(dst, src);
  }
}

TEST_F(FifoTest, SideOneChecksTheBlockAndTheRings) {
  sim::LogCapture log;
  log.quiet();
  hb::Fifo side1;
  side1.initialize(false, 9, 3, area_.data(), area_.size(), false, false, nullptr, nullptr);
  int err = 0;
  EXPECT_FALSE(side1.isInitialized(&err));
  // The area holds no valid magic either, so this error shows that the sixth argument is looked at
  // before the block is.
  EXPECT_EQ(err, hb::Fifo::kSideOneNotInit);
  hb::Fifo wrongMagic;
  wrongMagic.initialize(false, 9, 3, area_.data(), area_.size(), true, false, nullptr, nullptr);
  wrongMagic.isInitialized(&err);
  EXPECT_EQ(err, hb::Fifo::kBadMagic);
  hb::Fifo noArea;
  noArea.initialize(true, 9, 3, nullptr, 100, false, true, nullptr, nullptr);
  noArea.isInitialized(&err);
  EXPECT_EQ(err, hb::Fifo::kNoAddress);
  size_t n = 0;
  // Transfers on a FIFO that failed to initialize give the general kNotInit; the specific cause
  // comes from isInitialized.
  EXPECT_EQ(noArea.write("x", 0, 1, &n), hb::Fifo::kNotInit);

  hb::Fifo host;
  host.initialize(true, 9, 3, area_.data(), area_.size(), false, true, nullptr, nullptr);
  // A foreign address in pBuffer is fine; a broken count is not.
  hb::RingBuffer* rings = reinterpret_cast<hb::RingBuffer*>(area_.data() + 8);
  rings[0].pBuffer = 0x12345678;
  EXPECT_EQ(host.write("abc", 0, 3, &n), 0);
  EXPECT_EQ(n, 3u);
  // The first write left head 0 and tail 3, so a count of 99 contradicts the indexes. Each
  // transfer has to check the descriptor again, as the other side can change it at any time.
  rings[0].count = 99;
  EXPECT_EQ(host.write("abc", 0, 3, &n), hb::Fifo::kBadRing);
  EXPECT_TRUE(log.contains("UM Fifo::write exit INVALID RING BUF"));
}

TEST_F(FifoTest, ABusySemaphoreMovesNothingWithoutError) {
  hb::Fifo host;
  host.initialize(true, 9, 3, area_.data(), area_.size(), false, true, nullptr, nullptr);
  // Without the create flag this opens the semaphore the host already made for ring 0, the one its
  // writes take.
  ndk::sem_t* sem = root::sem_open("/sys/sem/Fifo.9.3.O2I", 0);
  ASSERT_NE(sem, nullptr);
  ASSERT_EQ(root::sem_trywait(sem), 0);
  size_t n = 77;
  // A busy lock is reported as success with 0 bytes moved, so callers must look at the count and
  // try again. Starting n at 77 proves that the count is stored even then.
  EXPECT_EQ(host.write("abc", 0, 3, &n), 0);
  EXPECT_EQ(n, 0u);
  root::sem_post(sem);
  EXPECT_EQ(host.write("abc", 0, 3, &n), 0);
  EXPECT_EQ(n, 3u);
  root::sem_close(sem);
}

TEST_F(FifoTest, ASemaphoreLeftTakenByACrashedRunDoesNotBlockANewOne) {
  // A run that died holding the ring's semaphore left it at 0.
  ndk::sem_t* stale = root::sem_open("/sys/sem/Fifo.9.3.O2I", ndk::NDK_O_CREAT, 0, 0);
  ASSERT_NE(stale, nullptr);
  size_t n = 0;
  {
    hb::Fifo host;
    host.initialize(true, 9, 3, area_.data(), area_.size(), false, true, nullptr, nullptr);
    ASSERT_TRUE(host.isInitialized());
    // If the host had kept the stale value of 0, this write would still return 0 but move nothing,
    // so the check on n is the one that matters.
    EXPECT_EQ(host.write("abc", 0, 3, &n), 0);
    EXPECT_EQ(n, 3u);
  }
  root::sem_close(stale);
}

TEST_F(FifoTest, SemaphoreNamesCarryChannelInHexAndProcess) {
  sim::LogCapture log;
  log.quiet();
  char name[64];
  // Channel 0x1a is printed as "1a" while process 12 stays decimal. Ring 0 gives the suffix O2I,
  // ring 1 I2O.
  EXPECT_TRUE(hb::Fifo::semaphoreName(name, sizeof name, 0x1a, 12, 0));
  EXPECT_STREQ(name, "/sys/sem/Fifo.1a.12.O2I");
  EXPECT_TRUE(hb::Fifo::semaphoreName(name, sizeof name, 7, 0, 1));
  EXPECT_STREQ(name, "/sys/sem/Fifo.7.0.I2O");
  // Bad arguments to the name builder: a ring other than 0 or 1, no room.
  std::strcpy(name, "untouched");
  EXPECT_FALSE(hb::Fifo::semaphoreName(name, sizeof name, 7, 0, 2));
  EXPECT_FALSE(hb::Fifo::semaphoreName(nullptr, 64, 7, 0, 0));
  EXPECT_STREQ(name, "untouched");
  // The whole log is compared, so the two valid calls above must have logged nothing.
  EXPECT_EQ(log.texts(), (std::vector<std::string>{"UM Fifo::semaphoreName ERROR invalid semaphore",
                                                    "UM Fifo::semaphoreName ERROR null name"}));
}

// The areas refused: none, and one that cannot hold the control block and
// a byte of each ring.
TEST_F(FifoTest, AreasTooSmallAreRefused) {
  // Size 57 leaves one byte after the 56-byte block, and 1 / 2 rounds down to rings of 0 bytes.
  // Size 58 is the first that gives each ring one.
  for (size_t size : {size_t(0), size_t(1), size_t(56), size_t(57), size_t(58)}) {
    hb::Fifo host;
    host.initialize(true, 9, 3, area_.data(), size, false, true, nullptr, nullptr);
    int error = -1;
    EXPECT_EQ(host.isInitialized(&error), size == 58) << size;
    EXPECT_EQ(error, size == 58 ? 0 : int(hb::Fifo::kNoSize)) << size;
  }
  hb::Fifo none;
  none.initialize(true, 9, 3, nullptr, 4096, false, true, nullptr, nullptr);
  int error = -1;
  EXPECT_FALSE(none.isInitialized(&error));
  EXPECT_EQ(error, int(hb::Fifo::kNoAddress));
}

// A peek stores the descriptor back like the other transfers (with this
// process's address of the data) and leaves the bytes in the ring; the
// traces of a transfer name the lock.
TEST_F(FifoTest, PeekStoresTheDescriptorBackAndTracesNameTheLock) {
  hb::Fifo host, peer;
  host.initialize(true, 9, 3, area_.data(), area_.size(), false, true, nullptr, nullptr);
  peer.initialize(false, 9, 3, area_.data(), area_.size(), true, false, nullptr, nullptr);
  ASSERT_TRUE(host.isInitialized() && peer.isInitialized());
  size_t n = 0;
  ASSERT_EQ(host.write("hello", 0, 5, &n), 0);
  // As if the other process had stored the descriptor last.
  hb::RingBuffer* ring0 = reinterpret_cast<hb::RingBuffer*>(area_.data() + 8);
  ring0->pBuffer = 0x12345678u;
  // Tracing is raised only after the setup and the write, so that the capture holds the peek's
  // lines alone, and is lowered again before the read.
  root::set_logging_level(2);
  sim::LogCapture log;
  log.quiet();
  char got[8] = {};
  ASSERT_EQ(peer.peek(got, 0, 5, &n), 0);
  root::set_logging_level(0);
  EXPECT_EQ(n, 5u);
  EXPECT_EQ(std::string(got, 5), "hello");
  // The data of ring 0 starts right after the control block. The descriptor keeps only the low 32
  // bits of that address.
  EXPECT_EQ(ring0->pBuffer, uint32_t(uintptr_t(area_.data() + hb::kFifoControlSize)));
  EXPECT_EQ(ring0->count, 5u);
  const std::vector<std::string> texts = log.texts();
  ASSERT_EQ(texts.size(), 3u);
  // Only the start is compared, since the text after it is not fixed; rfind with position 0 is a
  // prefix test.
  EXPECT_EQ(texts[0].rfind("UM Fifo::peek enter sem: ", 0), 0u) << texts[0];
  EXPECT_EQ(texts[1], "UM Fifo::peek exit OK with lock");
  EXPECT_EQ(texts[2], "UM Fifo::peek exit ok");
  ASSERT_EQ(peer.read(got, 0, 5, &n), 0);
  EXPECT_EQ(ring0->count, 0u);
}

TEST(Datagram, HeaderAccessorsAndTheInlineLimit) {
  hb::BridgeDatagram d;
  d.setSystem(true);
  d.setHasRequestId(true);
  d.setRequest(true);
  d.setType(0x1234);
  d.setRequestId(-2);
  // The first byte holds the flags: system 0x80, request id 0x20 and request 0x10 add up to 0xB0.
  // The type follows with its low byte first, then the id, where -2 is 0xFE.
  const uint8_t head[] = {0xB0, 0x34, 0x12, 0xFE};
  EXPECT_EQ(std::memcmp(d.bytes(), head, 4), 0);
  EXPECT_FALSE(d.isReply());
  // Reply and request share one bit, so marking a reply clears 0x10 and leaves 0xA0.
  d.setReply(true);
  EXPECT_EQ(d.bytes()[0], 0xA0);
  d.setSystem(false);
  EXPECT_EQ(d.bytes()[0], 0x20);
  uint8_t payload[30];
  for (int i = 0; i < 30; ++i) payload[i] = uint8_t(i + 1);
  // The payload starts at byte 4 of the 28-byte datagram, so byte 27 is the last and holds the
  // 24th value.
  d.setInlinePayload(payload, 30);  // only 24 fit
  EXPECT_EQ(d.bytes()[27], 24);
  d.setInlinePayload(payload, 3);
  EXPECT_EQ(d.bytes()[6], 3);
  // A shorter payload must clear what the longer one left; byte 7 held 4 before.
  EXPECT_EQ(d.bytes()[7], 0);
  // Bytes 4 to 7 are now 1, 2, 3, 0, but they are not read as a length while the large flag is
  // off.
  EXPECT_EQ(d.getLargeLength(), 0u);
  d.setLarge(true);
  EXPECT_EQ(d.getInlinePayload(), nullptr);
  // The length takes over the first four payload bytes, low byte first, so the old 2 and 3 must be
  // gone. The large flag 0x40 joins 0x20 to make the 0x60 below.
  d.setLargeLength(25);
  const uint8_t large[] = {0x60, 0x34, 0x12, 0xFE, 25, 0, 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(std::memcmp(d.bytes(), large, sizeof large), 0);
  for (int i = 8; i < 28; ++i) EXPECT_EQ(d.bytes()[i], 0);
  EXPECT_EQ(d.getLargeLength(), 25u);
}

}  // namespace
