// The engine's databases end to end: SQLite through the host's file layer,
// the key of every file asked of the peer program over the page bridge
// (request 0x100 from the main thread, message 0x101 answered by 0x102 from
// a root thread) and answered from its key table, which also makes the
// files. The stored bytes, read by OpenSSL, are databases SQLite's own
// layer opens.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <sqlite3.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

// The encrypted-file tests' readers of stored files (OpenSSL's AES-CTR).
#include "../../../webkitsupport/platform/tests/database_fixture.h"
#include "bridge/BridgeTimer.h"
#include "bridge/IOMultiplexer.h"
#include "nativedk/runtime.h"
#include "platform/DatabaseFileLayer.h"
#include "root/log.h"
#include "root/pthread.h"
#include "sim/fs0_driver.h"
#include "sim/kernel.h"
#include "sim/log_capture.h"
#include "sim/peer_keys.h"
#include "sim/semaphore_driver.h"
#include "sim/timer.h"
#include "support/HostTest.h"
#include "webkit/EncryptionInfo.h"

// Runs SQLite over encrypted files whose keys come from a separately spawned process, then checks
// the rows from two sides: through the live layer, and through a decrypted copy opened with
// SQLite's "unix" VFS. The fixture writes the key rules, spawns the peer, waits for its socket,
// connects both bridges and registers them with the multiplexer, in that order. Helpers fill a
// table and reduce it to a summary string, so the two views compare as text. While a root thread
// works, the main thread has to keep pumping the multiplexer.
extern char** environ;

namespace host_test {
namespace {

using Clock = std::chrono::steady_clock;
namespace keys = sim::peer::keys;

// Byte i is seed * 29 + i * 11 + 3 modulo 256, so seed 1 begins 32, 43, 54. The same seed gives
// the same key to the rules and to the later decryption.
std::vector<uint8_t> makeKey(size_t n, unsigned seed) {
  std::vector<uint8_t> k(n);
  for (size_t i = 0; i < n; ++i) k[i] = uint8_t(seed * 29 + i * 11 + 3);
  return k;
}

using dbtest::hostExists;
std::string hostFile(const std::string& handsetPath) { return dbtest::readHost(handsetPath); }

// The plaintext of a stored file as OpenSSL reads the format.
std::string decryptStored(const std::string& file, int32_t d, const std::vector<uint8_t>& key) {
  // A failed decryption comes back as an empty string. Written out as a file, that is a valid
  // empty database, so it shows up in throughOwnLayer as a missing table t and not as a failed
  // open.
  std::string error;
  std::string plain = dbtest::decryptStored(file, d, std::string(key.begin(), key.end()), &error);
  return error.empty() ? plain : std::string();
}

// Joins the columns of the result rows with "|", with no separate mark between rows, and wraps an
// SQLite error in angle brackets. One row of 20 and 210 gives "20|210", so a failure cannot pass
// for a value.
std::string query(sqlite3* db, const std::string& sql) {
  sqlite3_stmt* st = nullptr;
  if (sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr) != SQLITE_OK) return "<" + std::string(sqlite3_errmsg(db)) + ">";
  std::string out;
  int rc;
  while ((rc = sqlite3_step(st)) == SQLITE_ROW)
    for (int i = 0; i < sqlite3_column_count(st); ++i) {
      if (!out.empty()) out += "|";
      // The text belongs to SQLite and lasts until the next step or finalize, so it is copied into
      // out at once.
      const unsigned char* t = sqlite3_column_text(st, i);
      out += t ? reinterpret_cast<const char*>(t) : "NULL";
    }
  sqlite3_finalize(st);
  return rc == SQLITE_DONE ? out : "<" + std::string(sqlite3_errstr(rc)) + ">";
}

int exec(sqlite3* db, const std::string& sql) { return sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr); }

// Rows in transactions of `perTransaction`: id, a text and a blob.
bool fill(sqlite3* db, int transactions, int perTransaction) {
  if (exec(db, "CREATE TABLE IF NOT EXISTS t(id INTEGER PRIMARY KEY, name TEXT, data BLOB)") != SQLITE_OK) return false;
  sqlite3_stmt* insert = nullptr;
  if (sqlite3_prepare_v2(db, "INSERT INTO t(name, data) VALUES(?1, randomblob(?2))", -1, &insert, nullptr) != SQLITE_OK)
    return false;
  bool ok = true;
  // ok is part of both loop conditions: the first failing statement stops the work and becomes the
  // result.
  for (int tx = 0; tx < transactions && ok; ++tx) {
    ok = exec(db, "BEGIN") == SQLITE_OK;
    for (int i = 0; i < perTransaction && ok; ++i) {
      const std::string name = "row " + std::to_string(tx) + "." + std::to_string(i);
      // The statement keeps its bindings past the reset, while name dies with this iteration, so
      // SQLite is told to take its own copy.
      sqlite3_bind_text(insert, 1, name.c_str(), -1, SQLITE_TRANSIENT);
      // Blob lengths run from 20 to 319: transaction 3, row 5 gives 20 + 26 = 46. The contents are
      // random, but the lengths are not.
      sqlite3_bind_int(insert, 2, 20 + (tx * 7 + i) % 300);
      ok = sqlite3_step(insert) == SQLITE_DONE;
      // A stepped statement must be reset before it takes new bindings.
      sqlite3_reset(insert);
    }
    ok = ok && exec(db, "COMMIT") == SQLITE_OK;
  }
  sqlite3_finalize(insert);
  return ok;
}

// The summary the same rows give under any layer.
const char* kSummary = "SELECT count(*), sum(id), sum(length(data)), max(name) FROM t";

// The stored database, decrypted by OpenSSL, opened by SQLite's own layer:
// its summary and user version, or a reason.
std::string throughOwnLayer(const std::string& handsetPath, int32_t d, const std::vector<uint8_t>& key) {
  // The first d bytes must still be the header the peer wrote. A file shorter than the header, or
  // one that is absent and reads as empty, fails this comparison too.
  const std::string stored = hostFile(handsetPath);
  const std::vector<uint8_t> header = keys::headerBytes(d);
  if (stored.compare(0, header.size(), std::string(header.begin(), header.end())) != 0) return "<header touched>";
  const std::string copy = sim::kernel::run_folder() + "/decrypted.db";
  // The temporary stream is closed at the end of this statement, so the copy is complete on disk
  // before SQLite opens it.
  std::ofstream(copy, std::ios::binary | std::ios::trunc) << decryptStored(stored, d, key);
  sqlite3* db = nullptr;
  std::string out;
  if (sqlite3_open_v2(copy.c_str(), &db, SQLITE_OPEN_READONLY, "unix") != SQLITE_OK) out = "<does not open>";
  else out = query(db, "PRAGMA integrity_check") + " " + query(db, "PRAGMA user_version") + " " + query(db, kSummary);
  // SQLite can hand out a handle even when the open fails, so the close covers both branches;
  // closing null does nothing.
  sqlite3_close(db);
  ::unlink(copy.c_str());
  return out;
}

// Owns one peer process per test, along with its log and the timer that ticks while the
// multiplexer is pumped.
class DatabasePeer : public HostTest {
 protected:
  static void SetUpTestSuite() {
    // SQLite's memory from the host's allocator, as at the host's start.
    static const bool started = [] {
      // The static local runs this once per process, even if the suite is set up again.
      Aurel::Platform::startDatabaseFileLayer();
      return true;
    }();
    (void)started;
  }
  // SIGPIPE is ignored so that writing to a peer that has gone returns an error instead of ending
  // the test process.
  void SetUp() override {
    HostTest::SetUp();
    ::signal(SIGPIPE, SIG_IGN);
    // The peer is a process of its own and runs in real time, so the timers here must too.
    sim::drivers::timer::use_real_clock();
    page_->setTap(nullptr, nullptr);
    // Each firing starts the timer again, which makes it periodic.
    tick_ = std::make_unique<halvern::bridge::BridgeTimer>(
        [](halvern::bridge::BridgeTimer* t, void*) { t->start(20); }, nullptr);
    tick_->start(20);
    Aurel::Runtime::installEncryptionInfoHooks();
  }
  void TearDown() override {
    tick_.reset();
    if (pid_ > 0) {
      // Closing both bridges ends the peer's single scenario step, wait-closed. If it has not
      // exited within ten seconds it is killed and then reaped, so no child outlives the test.
      page_->disconnect();
      data_->disconnect();
      if (waitPeer(10000) == -1) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
      }
    }
    HostTest::TearDown();
  }

  // Writes the key table, starts the peer and connects both bridges.
  void startPeer(const std::vector<keys::Rule>& rules) {
    const std::string folder = sim::kernel::run_folder();
    ASSERT_TRUE(keys::writeTable(folder, rules));
    const std::string scenario = folder + "/database-scenario." + std::to_string(++serial_);
    peerLog_ = scenario + ".log";
    std::ofstream(scenario) << "wait-closed within 240000\n";
    // The wait below takes the existence of this path as the sign that the peer listens. A socket
    // file left by an earlier peer would end that wait at once, so it is removed first.
    const std::string socket = folder + "/services/jvm.sock";
    ::unlink(socket.c_str());
    std::vector<std::string> args = {NDK_PEER_EXE, "--run-folder", folder, "--ipc-prefix", sim::drivers::ipc_prefix(),
                                     "--process", std::to_string(ndk::rt::getpid()), "--timeout", "300",
                                     "--scenario", scenario, "--trace"};
    // argv points into the strings of args, which must stay unchanged until the spawn, and it ends
    // with the null that posix_spawn requires.
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The peer's standard error goes to the file that peerLog() reads back.
    posix_spawn_file_actions_addopen(&actions, 2, peerLog_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // posix_spawn returns the error number itself, and 0 means success.
    ASSERT_EQ(posix_spawn(&pid_, NDK_PEER_EXE, &actions, nullptr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    struct stat st;
    const auto end = Clock::now() + std::chrono::seconds(10);
    while (::stat(socket.c_str(), &st) != 0) {
      ASSERT_LT(Clock::now(), end) << "the peer did not start listening";
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    page_->installReplyFilter();
    ASSERT_TRUE(page_->connect());
    ASSERT_TRUE(data_->connect());
    muxer()->registerMuxed(page_.get());
    muxer()->registerMuxed(data_.get());
  }

  static halvern::corlay::IOMultiplexer* muxer() { return halvern::corlay::IOMultiplexer::instance(); }

  // Returns the exit status, 128 if a signal ended the peer, or -1 on timeout. It polls without
  // blocking and keeps the multiplexer running. Clearing pid_ after the reap keeps TearDown from
  // signalling a process id the system may have reused.
  int waitPeer(int ms) {
    const auto end = Clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
      int status = 0;
      if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = 0;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
      }
      if (Clock::now() > end) return -1;
      muxer()->processNextMessage();
    }
  }

  // The condition is tested before the deadline, so one that already holds returns true without
  // pumping.
  bool pumpUntil(const std::function<bool()>& done, int ms) {
    const auto end = Clock::now() + std::chrono::milliseconds(ms);
    while (!done()) {
      if (Clock::now() > end) return false;
      muxer()->processNextMessage();
    }
    return true;
  }

  std::string peerLog() const {
    std::ifstream in(peerLog_);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }

  // The caller closes the handle it gets. On failure the handle is closed here and null returned,
  // which leaves rc as the one source of the reason.
  sqlite3* open(const char* path, int* rc = nullptr) {
    sqlite3* db = nullptr;
    const int r = sqlite3_open_v2(path, &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    if (rc) *rc = r;
    if (r != SQLITE_OK) {
      sqlite3_close(db);
      return nullptr;
    }
    return db;
  }

  // Zero means there is no child to wait for.
  pid_t pid_ = 0;
  std::string peerLog_;
  int serial_ = 0;
  std::unique_ptr<halvern::bridge::BridgeTimer> tick_;
};

TEST_F(DatabasePeer, TenThousandRowsWithTheKeysOfThePeer) {
  const std::vector<uint8_t> key = makeKey(32, 1);
  // One rule for the directory serves both the database and its journal, as the log check for
  // rows.db-journal below confirms.
  startPeer({{"/media/usd/", key, 512}});
  sqlite3* db = open("/media/usd/rows.db");
  ASSERT_NE(db, nullptr) << peerLog();
  ASSERT_TRUE(fill(db, 100, 100)) << sqlite3_errmsg(db);
  // The user version lives in the database's own header page, so reading 9 from the decrypted copy
  // shows that this page was stored properly as well.
  ASSERT_EQ(exec(db, "PRAGMA user_version = 9"), SQLITE_OK);
  EXPECT_EQ(query(db, "PRAGMA user_version"), "9");
  EXPECT_EQ(query(db, "PRAGMA integrity_check"), "ok");
  const std::string summary = query(db, kSummary);
  EXPECT_EQ(summary.substr(0, 6), "10000|");
  // SQLite refuses to close while statements are unfinalized, so this result also shows that the
  // helpers released theirs.
  ASSERT_EQ(sqlite3_close(db), SQLITE_OK);
  // The peer made the database and its journals; no journal is left.
  EXPECT_FALSE(hostExists("/media/usd/rows.db-journal"));
  EXPECT_NE(peerLog().find("keys for /media/usd/rows.db-journal: offset 512, 32-byte key"), std::string::npos);
  EXPECT_EQ(throughOwnLayer("/media/usd/rows.db", 512, key), "ok 9 " + summary);
  // Reopened through the layer: the same rows.
  db = open("/media/usd/rows.db");
  ASSERT_NE(db, nullptr);
  EXPECT_EQ(query(db, kSummary), summary);
  sqlite3_close(db);
}

// Lives on the test's stack and is shared with the thread. result is written before the atomic
// done is set, so it may be read once done is seen.
struct ThreadWork {
  std::atomic<int> done{0};
  std::string result;
};

void* openFromRootThread(void* context) {
  auto* work = static_cast<ThreadWork*>(context);
  sqlite3* db = nullptr;
  if (sqlite3_open_v2("/media/usd/thread.db", &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) != SQLITE_OK) {
    work->result = "<open: " + std::string(db ? sqlite3_errmsg(db) : "?") + ">";
  } else if (!fill(db, 5, 100)) {
    work->result = "<fill: " + std::string(sqlite3_errmsg(db)) + ">";
  } else {
    work->result = query(db, kSummary);
  }
  sqlite3_close(db);
  // Set last, after the close: the main loop stops pumping when it sees this, and a later key
  // request would then wait for an answer that nobody delivers.
  work->done = 1;
  return nullptr;
}

TEST_F(DatabasePeer, AnOpenFromARootThreadAsksWithAMessage) {
  const std::vector<uint8_t> key = makeKey(16, 2);
  startPeer({{"/media/usd/thread.db", key, 7}, {"/media/usd/thread.db-journal", key, 7}});
  root::set_logging_level(2);
  sim::LogCapture log;
  log.quiet();
  ThreadWork work;
  ndk::pthread_t thread = 0;
  ASSERT_EQ(root::root_pthread_thread_create(&thread, nullptr, openFromRootThread, &work), 0);
  // The answers come through the bridge's worker; the main loop runs on.
  EXPECT_TRUE(pumpUntil([&] { return work.done.load() == 1; }, 120000));
  // The wait above is an EXPECT, so the join is reached even after a timeout and work does not go
  // out of scope under a running thread.
  root::pthread_join(thread, nullptr);
  root::set_logging_level(0);
  EXPECT_EQ(work.result.substr(0, 4), "500|") << work.result << peerLog();
  // These two log lines tell the paths apart: the thread must wait for an asynchronous answer and
  // must not enter the direct request.
  EXPECT_TRUE(log.contains("waiting for jvmUtilAsyncGetEncryptionInfo"));
  EXPECT_FALSE(log.contains("entering jvmUtilGetEncryptionInfo"));
  // The host's log holds the layer's steps, never the key.
  EXPECT_TRUE(log.contains("sqlite_os_unix: zpath /media/usd/thread.db"));
  // Four bytes make eight hex digits plus the terminator. For seed 2 the text is 3d48535e.
  char hex[9];
  std::snprintf(hex, sizeof hex, "%02x%02x%02x%02x", key[0], key[1], key[2], key[3]);
  // The first six bytes of this key are printable, "=HS^it", so a raw copy of it would show up in
  // a log line.
  const std::string raw(key.begin(), key.begin() + 6);
  for (const std::string& line : log.texts()) {
    EXPECT_EQ(line.find(hex), std::string::npos) << line;
    EXPECT_EQ(line.find(raw), std::string::npos) << line;
  }
  EXPECT_EQ(throughOwnLayer("/media/usd/thread.db", 7, key), "ok 0 " + work.result);
}

TEST_F(DatabasePeer, ThePeersModesAndMedia) {
  const std::vector<uint8_t> k16 = makeKey(16, 3), k24 = makeKey(24, 4), k32 = makeKey(32, 5);
  // Files with rules of their own also fall under the directory rule at the end. late.db must get
  // its own 24-byte key and offset 100, which the last check proves by decrypting with them.
  startPeer({
      {"/media/usd/refused.db", k16, 0, keys::Mode::refuse},
      {"/media/usd/empty.db", k16, 0, keys::Mode::empty},
      {"/media/usd/short.db", k16, 0, keys::Mode::shortKey},
      {"/media/usd/late.db", k24, 100, keys::Mode::late, 400},
      {"/media/usd/late.db-journal", k24, 100, keys::Mode::late, 400},
      {"/media/usd/", k32, 33},
      {"/media/mmc/", k16, 0},
  });
  struct Case {
    const char* path;
    bool opens;
  };
  for (Case c : {Case{"/media/usd/refused.db", false}, Case{"/media/usd/empty.db", false},
                 Case{"/media/usd/short.db", false}, Case{"/media/mmc/card.db", false},
                 Case{"/media/usd/late.db", true}, Case{"/media/usd/other.db", true}}) {
    SCOPED_TRACE(c.path);
    int rc = 0;
    // rc is kept because a failed open leaves no handle to ask for the error.
    sqlite3* db = open(c.path, &rc);
    EXPECT_EQ(db != nullptr, c.opens) << sqlite3_errstr(rc) << "\n" << peerLog();
    if (!db) continue;
    EXPECT_TRUE(fill(db, 2, 10)) << sqlite3_errmsg(db);
    EXPECT_EQ(query(db, "SELECT count(*) FROM t"), "20");
    sqlite3_close(db);
  }
  // A refused file is not made; the others are, with their headers.
  EXPECT_FALSE(hostExists("/media/usd/refused.db"));
  // Nothing was asked for the unmounted card.
  EXPECT_FALSE(hostExists("/media/mmc/card.db"));
  // other.db has no rule of its own and takes the directory's offset of 33, which is not a
  // multiple of the 16-byte AES block.
  const std::vector<uint8_t> header = keys::headerBytes(33);
  EXPECT_EQ(hostFile("/media/usd/other.db").substr(0, 33), std::string(header.begin(), header.end()));
  // The eight characters stand for a passed integrity check, user version 0 and a count of 20
  // rows, from two transactions of ten.
  EXPECT_EQ(throughOwnLayer("/media/usd/late.db", 100, k24).substr(0, 8), "ok 0 20|");
}

}  // namespace
}  // namespace host_test
