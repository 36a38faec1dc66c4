// What the database-layer tests share: a recording encryption-info hook
// that answers as the managed-code side does (a key and a data offset per
// path, creating a missing file with its header), a recording SQLite
// allocator that notices a freed block still holding a key, and the layer
// registered over a fresh file system.
#pragma once

#include <sqlite3.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "database_fixture.h"
#include "platform/DatabaseFileLayer.h"
#include "platform/EncryptionInfoHooks.h"
#include "root/log.h"

namespace dbtest {

// ---- the hook ------------------------------------------------------------------

struct KeyRule {
  std::string key;        // the key handed out
  int32_t dataOffset = 64;
  int result = 1;         // a negative answer refuses the file
  // With false, a missing file stays missing, so the layer's own open has to fail on it.
  bool create = true;     // a missing file is made with its header first
};

// The hooks are plain function pointers with no context argument, so ask and release reach their
// state through instance(). Each block ask hands out stays in outstanding_ until release gets it
// back, which lets a test tell a lost key from an unwiped one.
class TestHook {
 public:
  static TestHook& instance() {
    static TestHook h;
    return h;
  }
  void reset() {
    std::lock_guard<std::mutex> g(lock_);
    rules_.clear();
    asked_.clear();
    released_ = 0;
    unwipedReleases_ = 0;
    outstanding_.clear();
    fallback_ = KeyRule{makeKey(16, 99), 64, 1, true};
  }
  void set(const std::string& path, const KeyRule& rule) {
    std::lock_guard<std::mutex> g(lock_);
    rules_[path] = rule;
  }
  // The rule of every path without one of its own.
  void setFallback(const KeyRule& rule) {
    std::lock_guard<std::mutex> g(lock_);
    fallback_ = rule;
  }
  // Returns a copy, so the caller can use the rule after the lock is gone, even if set() replaces
  // it meanwhile.
  KeyRule ruleFor(const std::string& path) {
    std::lock_guard<std::mutex> g(lock_);
    auto it = rules_.find(path);
    return it == rules_.end() ? fallback_ : it->second;
  }
  std::vector<std::string> asked() {
    std::lock_guard<std::mutex> g(lock_);
    return asked_;
  }
  int released() {
    std::lock_guard<std::mutex> g(lock_);
    return released_;
  }
  int unwipedReleases() {
    std::lock_guard<std::mutex> g(lock_);
    return unwipedReleases_;
  }
  size_t outstanding() {
    std::lock_guard<std::mutex> g(lock_);
    return outstanding_.size();
  }

  static void install() {
    Aurel::Platform::setEncryptionInfoHook(&ask);
    Aurel::Platform::setEncryptionInfoReleaseHook(&release);
  }

 private:
  static int ask(const char* path, uint8_t** key, int32_t* keyLength, int32_t* value) {
    TestHook& h = instance();
    // ruleFor takes lock_ itself and std::mutex is not recursive, so the lock must not be held
    // yet.
    const KeyRule rule = h.ruleFor(path);
    {
      std::lock_guard<std::mutex> g(h.lock_);
      // Recorded before the rule is applied, so a refused path shows up in asked() too.
      h.asked_.push_back(path);
    }
    // Leaves before anything is allocated: a refusal sets no output and adds nothing to
    // outstanding_.
    if (rule.result < 0) return rule.result;
    if (rule.create && !hostExists(path) && rule.dataOffset >= 0) makeFile(path, header(rule.dataOffset));
    // The extra byte keeps the request above zero for an empty key, so that key also gets a block
    // of its own to track.
    auto* block = static_cast<uint8_t*>(std::malloc(rule.key.size() + 1));
    std::memcpy(block, rule.key.data(), rule.key.size());
    *key = block;
    *keyLength = int32_t(rule.key.size());
    *value = rule.dataOffset;
    std::lock_guard<std::mutex> g(h.lock_);
    // The length is kept because release receives only the pointer and must know how many bytes to
    // check.
    h.outstanding_[block] = rule.key.size();
    return rule.result;
  }
  // A new file with its header, made whole or not at all (a process killed
  // while it writes leaves no file without its header): written under
  // another name, then linked to its own.
  static void makeFile(const std::string& path, const std::string& bytes) {
    // The process id keeps two processes from writing the same partial file. link() fails when the
    // target exists, so a file another process made first is kept, not replaced.
    const std::string host = hostPath(path), partial = host + ".partial." + std::to_string(::getpid());
    {
      // The inner scope closes the stream, which flushes it, before the file gets its real name.
      std::ofstream out(partial, std::ios::binary | std::ios::trunc);
      out.write(bytes.data(), std::streamsize(bytes.size()));
    }
    (void)::link(partial.c_str(), host.c_str());
    ::unlink(partial.c_str());
  }
  static void release(uint8_t* key) {
    TestHook& h = instance();
    std::lock_guard<std::mutex> g(h.lock_);
    auto it = h.outstanding_.find(key);
    // A pointer ask never handed out has no known length; it is counted and freed without being
    // checked.
    if (it != h.outstanding_.end()) {
      for (size_t i = 0; i < it->second; ++i)
        if (key[i] != 0) {
          ++h.unwipedReleases_;
          // One nonzero byte is enough: the count is of blocks, not of bytes.
          break;
        }
      h.outstanding_.erase(it);
    }
    ++h.released_;
    std::free(key);
  }

  std::mutex lock_;
  std::map<std::string, KeyRule> rules_;
  KeyRule fallback_{makeKey(16, 99), 64, 1, true};
  std::vector<std::string> asked_;
  std::map<uint8_t*, size_t> outstanding_;
  int released_ = 0;
  int unwipedReleases_ = 0;
};

// ---- SQLite's memory, watched ---------------------------------------------------

// Every block SQLite frees is searched for the keys the tests hand out.
class WatchedMemory {
 public:
  static WatchedMemory& instance() {
    static WatchedMemory m;
    return m;
  }
  // Before SQLite's first use in the process.
  static void install() {
    static const sqlite3_mem_methods methods = {&take, &give, &resize, &sizeOf, &roundUp, &init, &shutdown, nullptr};
    // Once SQLite is initialised, sqlite3_config answers SQLITE_MISUSE and this assertion fails.
    ASSERT_EQ(sqlite3_config(SQLITE_CONFIG_MALLOC, &methods), SQLITE_OK);
  }
  // Keys stay watched for the rest of the process, and adding one twice changes nothing. An empty
  // key must not be added: the search would find it in every block that is not empty.
  void watch(const std::string& key) {
    std::lock_guard<std::mutex> g(lock_);
    keys_.insert(key);
  }
  // Freed blocks that held a watched key.
  int keysFreedUnwiped() {
    std::lock_guard<std::mutex> g(lock_);
    return found_;
  }

 private:
  // Room in front of each block for its size, which sizeOf reads back. Eight bytes, not four, keep
  // the 8-byte alignment SQLite needs: take(100) allocates 108 and returns the address 8 bytes in.
  static constexpr size_t kHeader = 8;
  static void* take(int n) {
    auto* p = static_cast<char*>(std::malloc(size_t(n) + kHeader));
    if (!p) return nullptr;
    std::memcpy(p, &n, sizeof n);
    return p + kHeader;
  }
  static int sizeOf(void* p) {
    int n = 0;
    std::memcpy(&n, static_cast<char*>(p) - kHeader, sizeof n);
    return n;
  }
  static void inspect(void* p) {
    WatchedMemory& m = instance();
    const int n = sizeOf(p);
    const auto* bytes = static_cast<const char*>(p);
    std::lock_guard<std::mutex> g(m.lock_);
    for (const std::string& key : m.keys_)
      if (n >= int(key.size()) && std::search(bytes, bytes + n, key.begin(), key.end()) != bytes + n) ++m.found_;
  }
  static void give(void* p) {
    if (!p) return;
    inspect(p);
    std::free(static_cast<char*>(p) - kHeader);
  }
  // Moves to a new block every time, so the old bytes always pass through give. Only the smaller
  // size is copied: going from 64 to 24 bytes copies 24. If take fails, the old block stays valid,
  // as SQLite expects of a failed resize.
  static void* resize(void* p, int n) {
    if (!p) return take(n);
    inspect(p);
    void* q = take(n);
    if (!q) return nullptr;
    std::memcpy(q, p, size_t(std::min(n, sizeOf(p))));
    give(p);
    return q;
  }
  // Rounds up to a multiple of 8: 13 becomes 16, and 16 stays 16.
  static int roundUp(int n) { return (n + 7) & ~7; }
  static int init(void*) { return SQLITE_OK; }
  static void shutdown(void*) {}

  std::mutex lock_;
  std::set<std::string> keys_;
  int found_ = 0;
};

// ---- the fixture ---------------------------------------------------------------

// A file object of the layer, opened directly through a VFS record.
struct File {
  // Sized by openFile from the VFS's szOsFile. It must not be resized while the file is open,
  // because get() points into it.
  std::vector<uint8_t> storage;
  sqlite3_file* get() { return reinterpret_cast<sqlite3_file*>(storage.data()); }
  const sqlite3_io_methods* methods() { return get()->pMethods; }
};

class LayerTest : public ::testing::Test {
 public:
  static constexpr int kMainDb = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_MAIN_DB;

 protected:
  static void SetUpTestSuite() {
    // The derived fixtures are suites of their own and run this again; the static limits the
    // install to once per process, ahead of any SQLite use.
    static const bool once = [] {
      WatchedMemory::install();
      return true;
    }();
    (void)once;
  }
  void SetUp() override {
    ASSERT_FALSE(bootFiles().empty());
    setEnvironment({"TMPDIR=/media/usd/tmp"});
    TestHook::instance().reset();
    TestHook::install();
    WatchedMemory::instance().watch(makeKey(16, 99));
    ASSERT_EQ(Aurel::Platform::registerDatabaseFileLayer(), SQLITE_OK);
    vfs_ = sqlite3_vfs_find("ndk-unix");
    ASSERT_NE(vfs_, nullptr);
  }
  void TearDown() override {
    // Closed before the counts are read, so that blocks freed by closing are searched as well.
    for (sqlite3* db : open_) sqlite3_close_v2(db);
    EXPECT_EQ(WatchedMemory::instance().keysFreedUnwiped(), 0) << "a freed block still held a key";
    EXPECT_EQ(TestHook::instance().unwipedReleases(), 0) << "a key went back to the hook unwiped";
    EXPECT_EQ(TestHook::instance().outstanding(), 0u) << "a key of the hook was never released";
  }

  // The environment the runtime reads ("NAME=value" each).
  static void setEnvironment(const std::vector<std::string>& entries) {
    // Static because the pointer handed out below is used after this function returns. Strings lie
    // end to end, each with its terminator: "TMPDIR=/media/usd/tmp" takes 22 bytes, so a next one
    // would start at 22. The zero fill leaves an empty string as the end mark, so the entries must
    // total less than 1024 bytes.
    static char block[1024];
    std::memset(block, 0, sizeof block);
    size_t at = 0;
    for (const std::string& e : entries) {
      std::memcpy(block + at, e.c_str(), e.size() + 1);
      at += e.size() + 1;
    }
    table().thread_get_env = [] { return reinterpret_cast<char**>(block); };
    ndk::rt::_getenv_init();
  }

  sqlite3* openDb(const std::string& path, const char* vfs = "ndk-unix",
                  int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE) {
    sqlite3* db = nullptr;
    const int rc = sqlite3_open_v2(path.c_str(), &db, flags, vfs);
    EXPECT_EQ(rc, SQLITE_OK) << path << ": " << (db ? sqlite3_errmsg(db) : "");
    // SQLite usually returns a handle even when the open fails, and that handle has to be closed
    // too.
    if (db) open_.push_back(db);
    return rc == SQLITE_OK ? db : nullptr;
  }
  void closeDb(sqlite3* db) {
    // Unlike the sqlite3_close_v2 in TearDown, this answers SQLITE_BUSY while a statement is
    // unfinalised, so a leaked statement fails the test.
    EXPECT_EQ(sqlite3_close(db), SQLITE_OK);
    for (auto it = open_.begin(); it != open_.end(); ++it)
      if (*it == db) {
        open_.erase(it);
        break;
      }
  }
  static int exec(sqlite3* db, const std::string& sql) { return sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr); }
  // Runs the first statement only and joins the values of all rows with "|", without marking where
  // a row ends: rows (1, 'a') and (2, NULL) give "1|a|2|NULL". Errors come back as text in angle
  // brackets, so a comparison shows them.
  static std::string query(sqlite3* db, const std::string& sql) {
    sqlite3_stmt* st = nullptr;
    std::string out;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr) != SQLITE_OK) return "<" + std::string(sqlite3_errmsg(db)) + ">";
    int rc;
    while ((rc = sqlite3_step(st)) == SQLITE_ROW)
      for (int i = 0; i < sqlite3_column_count(st); ++i) {
        if (!out.empty()) out += "|";
        const unsigned char* t = sqlite3_column_text(st, i);
        out += t ? reinterpret_cast<const char*>(t) : "NULL";
      }
    // Finalised before the result is judged, so the error path leaves no statement to block
    // closeDb.
    sqlite3_finalize(st);
    if (rc != SQLITE_DONE) return "<" + std::string(sqlite3_errstr(rc)) + ">";
    return out;
  }

  int openFile(File* f, const char* path, int flags, int* outFlags = nullptr, sqlite3_vfs* vfs = nullptr) {
    if (!vfs) vfs = vfs_;
    // Filled with a nonzero pattern so that a failed xOpen must clear pMethods itself; SQLite
    // calls xClose on a file whose pMethods is set, even after a failed open.
    f->storage.assign(size_t(vfs->szOsFile), 0xcd);
    int out = 0;
    const int rc = vfs->xOpen(vfs, path, f->get(), flags, &out);
    if (outFlags) *outFlags = out;
    if (rc != SQLITE_OK) {
      EXPECT_EQ(f->get()->pMethods, nullptr) << "a failed open left its methods";
    }
    return rc;
  }
  static int closeFile(File* f) {
    // Covers files never opened and opens that failed. Nothing is cleared here, so closing twice
    // relies on the layer's xClose having set pMethods to null.
    if (f->storage.empty() || !f->get()->pMethods) return SQLITE_OK;
    return f->methods()->xClose(f->get());
  }

  sqlite3_vfs* vfs_ = nullptr;
  // Connections TearDown still has to close; closeDb takes its own out so that none is closed
  // twice.
  std::vector<sqlite3*> open_;
};

}  // namespace dbtest
