// The host side of the bridge tests.
#include "support/HostTest.h"

#include "support/HostBoot.h"

#include <dlfcn.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <set>
#include <thread>

#include "bridge/BridgeTimer.h"
#include "bridge/Fifo.h"
#include "bridge/IOMultiplexer.h"
#include "root/files.h"
#include "root/sem.h"
#include "sim/drivers.h"
#include "webkit/Engine.h"

namespace host_test {
// Read by the replaced array operators on every thread without the lock, hence atomic. Its
// constant initialiser means allocations made during static start-up already find it false.
std::atomic<bool> g_counting{false};
namespace {

const sim::webengine::TestHooks* loadEngine() { return loadEngineStandIn(NDK_ENGINE_PATH); }

// The tap that SetUp installs on the page bridge: `context` is the fixture's sent_ vector. The
// bytes are copied out of the writer, so a Sent stays valid after the writer is gone.
bool capture(void* context, uint16_t code, const halvern::bridge::DataListWriter& w) {
  static_cast<std::vector<Sent>*>(context)->push_back(
      {code, std::vector<uint8_t>(w.data(), w.data() + w.size())});
  return true;
}

}  // namespace

const sim::webengine::TestHooks& engine() {
  static const sim::webengine::TestHooks* hooks = loadEngine();
  return *hooks;
}

// Calls takeLog twice, first with no buffer to learn the size, then to fetch the text. "a\nb\n"
// gives the two lines "a" and "b"; text after the last newline is left out.
std::vector<std::string> engineLog() {
  const size_t n = engine().takeLog(nullptr, 0);
  std::string text(n, '\0');
  engine().takeLog(text.data(), n);
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t i = 0; i < text.size(); ++i)
    if (text[i] == '\n') {
      lines.push_back(text.substr(start, i - start));
      start = i + 1;
    }
  return lines;
}

std::string Sent::fields() const {
  const msg::Row* row = msg::find(5, msg::Direction::out, code);
  if (!row) return "<not in the table>";
  return sim::peer::show(sim::peer::decode(*row, false, payload.data(), payload.size()));
}

std::string Sent::line() const {
  char c[16];
  std::snprintf(c, sizeof c, "0x%x ", unsigned(code));
  return c + fields();
}

// The three steps stop at the first that fails, and its error is reported. ADD_FAILURE does not
// end the test, so the caller still gets whatever encode wrote, which is nothing if the text did
// not parse.
std::vector<uint8_t> payload(const msg::Row& row, const std::string& fields,
                             const sim::peer::Vars& vars) {
  std::vector<std::string> words;
  sim::peer::Fields values;
  std::vector<sim::peer::TailValue> tail;
  std::string error;
  std::vector<uint8_t> out;
  if (!sim::peer::splitWords(fields, &words, &error) ||
      !sim::peer::parseFields(words, 0, vars, nullptr, &values, &tail, &error) ||
      !sim::peer::encode(row, false, values, tail, &out, &error))
    ADD_FAILURE() << row.name << ": " << error;
  return out;
}

size_t playerCount() { return Aurel::Runtime::Player::Registry::instance().size(); }

// Each handle is looked up again just before use, so a Player that went while an earlier one was
// disposed is passed over. The later wait is bounded at 20000 passes, so a Player that stays
// cannot hang the run; the yield lets other threads finish their work.
void destroyPlayers() {
  for (uint32_t h : Aurel::Runtime::Player::handles())
    if (Aurel::Runtime::Player* p = Aurel::Runtime::Player::find(int32_t(h))) p->dispose();
  // A disposed Player whose page was busy goes at a timer pass.
  for (int pass = 0; pass < 20000 && playerCount() > 0; ++pass) {
    halvern::bridge::BridgeTimer::instance()->runExpired();
    if (playerCount() > 0) std::this_thread::yield();
  }
}

// The canvas semaphore is forgotten after init_semaphores, and the bridges are installed before a
// test body can make a Player.
void HostTest::SetUp() {
  sim::drivers::register_all();
  ASSERT_EQ(root::init_file_system(), 1);
  ASSERT_EQ(root::init_semaphores(), 1);
  // The semaphore table was cleared: the next Player makes the canvas one.
  Aurel::Runtime::Player::forgetCanvasSemaphore();
  halvern::bridge::BridgeManager::getInstance()->resetForTesting();
  engine().reset();
  page_ = std::make_unique<Aurel::Bridge::AurelBridge>();
  data_ = std::make_unique<Aurel::Bridge::AurelDataBridge>();
  Aurel::Bridge::setBridges(page_.get(), data_.get());
  page_->setTap(&capture, &sent_);
}

// Players go first, while both bridges are still installed. The global bridge pointers are cleared
// before the objects are destroyed, so they do not dangle.
void HostTest::TearDown() {
  destroyPlayers();
  Aurel::Bridge::setBridges(nullptr, nullptr);
  page_.reset();
  data_.reset();
  halvern::bridge::BridgeManager::getInstance()->resetForTesting();
  engine().reset();
}

void HostTest::message(uint16_t code, const std::string& fields, int channel) {
  const msg::Row* row = msg::find(channel, msg::Direction::in, code);
  ASSERT_NE(row, nullptr) << code;
  messageBytes(code, payload(*row, fields, vars_), channel);
}

// The extra byte gives even an empty payload a block of its own, while the reader is told the true
// size. The copy comes from the throwing array new, which liveAllocations does not count. A
// channel other than 5 goes to the data bridge.
void HostTest::messageBytes(uint16_t code, const std::vector<uint8_t>& bytes, int channel) {
  halvern::bridge::DataListReader reader;
  auto* copy = new uint8_t[bytes.size() + 1];
  if (!bytes.empty()) std::memcpy(copy, bytes.data(), bytes.size());
  reader.setBuffer(copy, bytes.size());
  if (channel == 5)
    page_->onMessageReceived(code, reader);
  else
    data_->onMessageReceived(code, reader);
}

// ASSERT_NE cannot be used in a function that returns a value, hence the EXPECT and the explicit
// return. The reply is decoded with the same row, with decode's flag true.
std::string HostTest::request(uint16_t code, const std::string& fields) {
  const msg::Row* row = msg::find(5, msg::Direction::in, code);
  EXPECT_NE(row, nullptr) << code;
  if (!row) return {};
  std::vector<uint8_t> bytes = payload(*row, fields, vars_);
  halvern::bridge::DataListReader reader;
  auto* copy = new uint8_t[bytes.size() + 1];
  if (!bytes.empty()) std::memcpy(copy, bytes.data(), bytes.size());
  reader.setBuffer(copy, bytes.size());
  halvern::bridge::DataListWriter writer;
  page_->onRequestReceived(code, reader, writer);
  return sim::peer::show(sim::peer::decode(*row, true, writer.data(), writer.size()));
}

std::vector<Sent> HostTest::takeSent() {
  std::vector<Sent> out;
  out.swap(sent_);
  return out;
}

std::vector<std::string> HostTest::sentLines() {
  std::vector<std::string> out;
  for (const Sent& s : takeSent()) out.push_back(s.line());
  return out;
}

// The settings choice holds just for the creation and is then put back to 1 for later pages. A
// failed creation sets $p to 0 and returns null.
Aurel::Runtime::Player* HostTest::newPlayer(int32_t peerPageId, const char* name, bool settings) {
  engine().setPageSettings(settings ? 1 : 0);
  Aurel::Runtime::Player* p = Aurel::Runtime::Player::create(peerPageId, name, 480, 360);
  engine().setPageSettings(1);
  vars_["p"] = sim::peer::Value::of(p ? int64_t(p->playerId()) : 0);
  engineLog();
  takeSent();
  return p;
}

}  // namespace host_test

// ---- counting what the data-list reader hands out ---------------------------------
// The reader allocates every array with the non-throwing array new; the
// blocks made that way while counting is on are kept until deleted.

namespace host_test {
namespace {
// Allocated once and not destroyed, so arrays deleted during program exit can still take the lock.
std::mutex& liveLock() {
  static std::mutex* m = new std::mutex;
  return *m;
}
// Used with liveLock held. The set's nodes come from plain operator new, not the array form
// replaced below, so an insert does not enter these operators again and lock twice.
std::set<void*>& liveBlocks() {
  static std::set<void*>* s = new std::set<void*>;
  return *s;
}
}  // namespace
long liveAllocations() {
  std::lock_guard<std::mutex> g(liveLock());
  return long(liveBlocks().size());
}
void countAllocations(bool on) {
  std::lock_guard<std::mutex> g(liveLock());
  if (on) liveBlocks().clear();
  g_counting = on;
}
}  // namespace host_test

// A size of zero is raised to 1 because malloc(0) may return null, which a caller would take for a
// failed allocation.
void* operator new[](size_t n, const std::nothrow_t&) noexcept {
  void* p = std::malloc(n ? n : 1);
  if (p && host_test::g_counting) {
    std::lock_guard<std::mutex> g(host_test::liveLock());
    host_test::liveBlocks().insert(p);
  }
  return p;
}
void* operator new[](size_t n) {
  void* p = std::malloc(n ? n : 1);
  if (!p) throw std::bad_alloc();
  return p;
}
// The block leaves the set before it is freed. In the other order another thread could receive the
// same address and record it, and this erase would then drop the new entry.
void operator delete[](void* p) noexcept {
  if (!p) return;
  if (host_test::g_counting) {
    std::lock_guard<std::mutex> g(host_test::liveLock());
    host_test::liveBlocks().erase(p);
  }
  std::free(p);
}
void operator delete[](void* p, size_t) noexcept { ::operator delete[](p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { ::operator delete[](p); }
