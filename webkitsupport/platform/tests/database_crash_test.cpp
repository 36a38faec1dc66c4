// Crash safety of databases through the encrypted file layer: a child
// process committing transactions is killed at random moments, and every
// write, sync or truncation of one transaction is made to fail in turn;
// each time the database opens again intact, holding what was committed
// and nothing half done.
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "database_layer_fixture.h"

namespace {

using namespace dbtest;
using sim::drivers::Fs0Op;

constexpr const char* kDb = "/media/usd/crash.db";

class CrashTest : public LayerTest {
 protected:
  void SetUp() override {
    LayerTest::SetUp();
    TestHook::instance().setFallback(KeyRule{makeKey(24, 5), 100, 1, true});
    WatchedMemory::instance().watch(makeKey(24, 5));
  }

  // Transaction k: two rows of k, so that half of one would show. (A child
  // process's random blobs repeat those of the others: SQLite's generator
  // was seeded before the fork.)
  static int commit(sqlite3* db, int k) {
    const std::string sql = "BEGIN; INSERT INTO t VALUES(" + std::to_string(k) + ", 'a', randomblob(" +
                            std::to_string(50 + k % 1500) + ")); INSERT INTO t VALUES(" + std::to_string(k) +
                            ", 'b', randomblob(" + std::to_string(400 + (k * 37) % 3000) + ")); UPDATE n SET v = v + 1;"
                            "COMMIT;";
    const int rc = exec(db, sql);
    if (rc != SQLITE_OK) exec(db, "ROLLBACK");
    return rc;
  }

  // The database as it stands: integrity, and transactions by number with
  // both their rows (a half transaction shows as a count of 1).
  struct State {
    std::string integrity;
    std::set<int> whole;
    int halves = 0;
    std::string counter;
  };
  State inspect() {
    State s;
    sqlite3* db = openDb(kDb);
    if (!db) return s;
    s.integrity = query(db, "PRAGMA integrity_check");
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db, "SELECT k, count(*) FROM t GROUP BY k", -1, &st, nullptr) == SQLITE_OK) {
      while (sqlite3_step(st) == SQLITE_ROW) {
        if (sqlite3_column_int(st, 1) == 2) s.whole.insert(sqlite3_column_int(st, 0));
        else ++s.halves;
      }
      sqlite3_finalize(st);
    }
    s.counter = query(db, "SELECT v FROM n");
    closeDb(db);
    return s;
  }

  void create() {
    sqlite3* db = openDb(kDb);
    ASSERT_NE(db, nullptr);
    ASSERT_EQ(exec(db, "CREATE TABLE t(k INTEGER, side TEXT, data BLOB); CREATE INDEX tk ON t(k);"
                       "CREATE TABLE n(v INTEGER); INSERT INTO n VALUES(0);"),
              SQLITE_OK);
    closeDb(db);
  }
};

TEST_F(CrashTest, AChildKilledAtRandomMomentsLosesNoCommittedTransaction) {
  create();
  std::mt19937 rng(20240611);
  std::set<int> reported;
  int failures = 0;
  for (int round = 0; round < 200; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    int pipeFds[2];
    ASSERT_EQ(::pipe(pipeFds), 0);
    // Each child numbers its transactions from a range of its own.
    const int first = (round + 1) * 100000;
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      ::close(pipeFds[0]);
      sqlite3* db = nullptr;
      if (sqlite3_open_v2(kDb, &db, SQLITE_OPEN_READWRITE, "ndk-unix") != SQLITE_OK) ::_exit(3);
      exec(db, "PRAGMA busy_timeout = 2000");
      const int ready = 0;
      if (::write(pipeFds[1], &ready, sizeof ready) != sizeof ready) ::_exit(4);
      // Each commit is reported, a failed one as its negative number.
      for (int k = first;; ++k) {
        const int answer = commit(db, k) == SQLITE_OK ? k : -k;
        if (::write(pipeFds[1], &answer, sizeof answer) != sizeof answer) ::_exit(5);
      }
    }
    ::close(pipeFds[1]);
    // Once the child is in its loop and has told of 0 to 2 commits, it is
    // killed at a random moment.
    pollfd p{pipeFds[0], POLLIN, 0};
    int word = -1;
    const int wait = std::uniform_int_distribution<int>(0, 2)(rng);
    for (int told = 0; told <= wait; ++told) {
      ASSERT_EQ(::poll(&p, 1, 10000), 1) << "the child stopped telling";
      ASSERT_EQ(::read(pipeFds[0], &word, sizeof word), ssize_t(sizeof word));
      if (told == 0) ASSERT_EQ(word, 0);
      else if (word > 0) reported.insert(word);
      else ++failures;
    }
    std::this_thread::sleep_for(std::chrono::microseconds(std::uniform_int_distribution<int>(0, 12000)(rng)));
    ::kill(child, SIGKILL);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the child ended by itself: " << status;
    while (::read(pipeFds[0], &word, sizeof word) == ssize_t(sizeof word)) {
      if (word > 0) reported.insert(word);
      else ++failures;
    }
    ::close(pipeFds[0]);

    const State s = inspect();
    ASSERT_EQ(s.integrity, "ok");
    EXPECT_EQ(s.halves, 0) << "half a transaction";
    for (int k : reported) ASSERT_TRUE(s.whole.count(k)) << "transaction " << k << " was reported and is gone";
    EXPECT_EQ(s.counter, std::to_string(s.whole.size()));
  }
  EXPECT_EQ(failures, 0) << "commits failed without a kill";
}

// Every write, sync and truncation of one transaction fails in turn: the
// database opens again intact, before the transaction or after it.
class FailingCalls : public CrashTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(FailingCalls, TheNthCallOfATransactionFails) {
  const std::string journalMode = GetParam();
  create();
  {
    sqlite3* db = openDb(kDb);
    ASSERT_NE(db, nullptr);
    for (int k = 1; k <= 20; ++k) ASSERT_EQ(commit(db, k), SQLITE_OK);
    closeDb(db);
  }
  // What the files hold before: restored before every try.
  const std::vector<std::string> names = {kDb, std::string(kDb) + "-journal"};
  std::vector<std::pair<std::string, bool>> saved;
  for (const std::string& n : names) saved.emplace_back(hostExists(n) ? readHost(n) : std::string(), hostExists(n));
  auto restore = [&] {
    for (size_t i = 0; i < names.size(); ++i) {
      if (saved[i].second) writeHost(names[i], saved[i].first);
      else ::unlink(hostPath(names[i]).c_str());
    }
  };
  const State before = inspect();
  ASSERT_EQ(before.whole.size(), 20u);

  auto transaction = [&](sqlite3* db) {
    exec(db, "PRAGMA journal_mode = " + journalMode);
    // Pages across the file: the index, new rows and the counter.
    return commit(db, 1000);
  };
  // The calls of one transaction.
  int calls[3];
  {
    restore();
    sqlite3* db = openDb(kDb);
    ASSERT_NE(db, nullptr);
    for (Fs0Op op : {Fs0Op::write, Fs0Op::fsync, Fs0Op::ftruncate}) sim::drivers::fs0_fail_nth(op, 0);
    ASSERT_EQ(transaction(db), SQLITE_OK);
    for (Fs0Op op : {Fs0Op::write, Fs0Op::fsync, Fs0Op::ftruncate}) calls[int(op)] = sim::drivers::fs0_op_count(op);
    closeDb(db);
  }
  const State after = inspect();
  ASSERT_EQ(after.whole.size(), 21u);
  ASSERT_GT(calls[int(Fs0Op::write)], 10);
  ASSERT_GT(calls[int(Fs0Op::fsync)], 1);

  const char* kOpNames[] = {"write", "fsync", "ftruncate"};
  int failed = 0;
  for (Fs0Op op : {Fs0Op::write, Fs0Op::fsync, Fs0Op::ftruncate}) {
    for (int n = 1; n <= calls[int(op)]; ++n) {
      SCOPED_TRACE(std::string(kOpNames[int(op)]) + " " + std::to_string(n) + " of " + std::to_string(calls[int(op)]));
      restore();
      sqlite3* db = openDb(kDb);
      ASSERT_NE(db, nullptr);
      sim::drivers::fs0_fail_nth(op, n);
      if (transaction(db) != SQLITE_OK) ++failed;
      sqlite3_close_v2(db);
      open_.erase(std::remove(open_.begin(), open_.end(), db), open_.end());
      sim::drivers::fs0_fail_nth(op, 0);
      const State s = inspect();
      ASSERT_EQ(s.integrity, "ok");
      EXPECT_EQ(s.halves, 0);
      EXPECT_TRUE(s.whole == before.whole || s.whole == after.whole) << s.whole.size() << " transactions";
      EXPECT_EQ(s.counter, std::to_string(s.whole.size()));
    }
  }
  EXPECT_GT(failed, 0) << "no failure reached SQLite";
}

INSTANTIATE_TEST_SUITE_P(JournalModes, FailingCalls, ::testing::Values("DELETE", "TRUNCATE", "PERSIST"));

}  // namespace
