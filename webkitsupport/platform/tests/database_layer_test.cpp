// The database-file layer through SQLite and through its VFS methods, with
// a recording encryption-info hook: databases whose stored bytes OpenSSL
// reads back into a database SQLite's own layer opens, the opens it
// refuses, its log lines, keys never left in memory or the log, the file
// methods' edge cases, temporary files, deletion, and locking between
// connections and processes.
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "database_layer_fixture.h"
#include "ndk/errno.h"
#include "sim/log_capture.h"
#include "unix_file.h"

namespace {

using namespace dbtest;
using Aurel::Platform::mediaRootOf;
using Aurel::Platform::openMediaFile;
using Aurel::Platform::sqliteErrorFromPosixError;

// ---- through SQLite ------------------------------------------------------------

// Rows, user version and integrity of a database through the layer; the
// stored file, decrypted by OpenSSL, is a database SQLite's own layer opens
// with the same rows.
TEST_F(LayerTest, DatabasesRoundTripThroughTheEncryptedFormat) {
  struct Case {
    const char* path;
    size_t keyBytes;
    int32_t dataOffset;
  };
  for (Case c : {Case{"/media/usd/a.db", 16, 0}, Case{"/media/usd/b.db", 24, 7}, Case{"/media/usd/c.db", 32, 512}}) {
    SCOPED_TRACE(c.path);
    const std::string key = makeKey(c.keyBytes, unsigned(c.dataOffset));
    WatchedMemory::instance().watch(key);
    TestHook::instance().setFallback(KeyRule{key, c.dataOffset, 1, true});
    sqlite3* db = openDb(c.path);
    ASSERT_NE(db, nullptr);
    ASSERT_EQ(exec(db, "CREATE TABLE t(id INTEGER PRIMARY KEY, name TEXT, blob BLOB)"), SQLITE_OK);
    for (int tx = 0; tx < 10; ++tx) {
      ASSERT_EQ(exec(db, "BEGIN"), SQLITE_OK);
      for (int i = 0; i < 50; ++i) {
        const int id = tx * 50 + i;
        ASSERT_EQ(exec(db, "INSERT INTO t VALUES(" + std::to_string(id) + ", 'row " + std::to_string(id) +
                               "', randomblob(" + std::to_string(100 + id % 700) + "))"),
                  SQLITE_OK);
      }
      ASSERT_EQ(exec(db, "COMMIT"), SQLITE_OK);
    }
    ASSERT_EQ(exec(db, "PRAGMA user_version = 42"), SQLITE_OK);
    EXPECT_EQ(query(db, "PRAGMA user_version"), "42");
    EXPECT_EQ(query(db, "PRAGMA integrity_check"), "ok");
    EXPECT_EQ(query(db, "SELECT count(*), sum(id), sum(length(blob)) FROM t"), "500|124750|" +
                                                                                   [] {
                                                                                     long s = 0;
                                                                                     for (int id = 0; id < 500; ++id) s += 100 + id % 700;
                                                                                     return std::to_string(s);
                                                                                   }());
    const std::string summary = query(db, "SELECT count(*), sum(id), hex(md5) FROM t, (SELECT group_concat(name) AS md5 FROM t)");
    closeDb(db);
    // No journal is left, and the header was not touched.
    EXPECT_FALSE(hostExists(std::string(c.path) + "-journal"));
    const std::string stored = readHost(c.path);
    ASSERT_GE(stored.size(), size_t(c.dataOffset));
    EXPECT_EQ(stored.substr(0, size_t(c.dataOffset)), header(c.dataOffset));
    std::string error;
    const std::string plain = decryptStored(stored, c.dataOffset, key, &error);
    ASSERT_EQ(error, "");
    ASSERT_EQ(plain.substr(0, 16), std::string("SQLite format 3\0", 16));
    EXPECT_NE(stored.substr(size_t(c.dataOffset), 16), plain.substr(0, 16));
    const std::string copy = sim::kernel::run_folder() + "/plain-copy.db";
    {
      std::ofstream out(copy, std::ios::binary | std::ios::trunc);
      out.write(plain.data(), std::streamsize(plain.size()));
    }
    sqlite3* reference = nullptr;
    ASSERT_EQ(sqlite3_open_v2(copy.c_str(), &reference, SQLITE_OPEN_READONLY, "unix"), SQLITE_OK);
    EXPECT_EQ(query(reference, "PRAGMA integrity_check"), "ok");
    EXPECT_EQ(query(reference, "PRAGMA user_version"), "42");
    EXPECT_EQ(query(reference, "SELECT count(*), sum(id), hex(md5) FROM t, (SELECT group_concat(name) AS md5 FROM t)"),
              summary);
    sqlite3_close(reference);
    ::unlink(copy.c_str());
  }
}

TEST_F(LayerTest, TheRecordsAreRegisteredWithTheirOwnNamesAndTheFirstIsTheDefault) {
  EXPECT_EQ(sqlite3_vfs_find(nullptr), vfs_);
  for (const char* name : {"ndk-unix", "ndk-unix-none", "ndk-unix-dotfile", "ndk-unix-wfl"}) {
    SCOPED_TRACE(name);
    sqlite3_vfs* v = sqlite3_vfs_find(name);
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->iVersion, 1);
    EXPECT_EQ(v->mxPathname, 512);
    EXPECT_EQ(v->szOsFile, int(sizeof(Aurel::Platform::sqlitelayer::unixFile)));
  }
  // SQLite's own layer is still there under its names.
  EXPECT_NE(sqlite3_vfs_find("unix"), vfs_);
  EXPECT_EQ(Aurel::Platform::registerDatabaseFileLayer(), SQLITE_OK);
  EXPECT_EQ(sqlite3_vfs_find(nullptr), vfs_);
}

TEST_F(LayerTest, EveryFileTheDatabaseUsesAsksTheHookAndIsStoredEncrypted) {
  sqlite3* db = openDb("/media/usd/j.db");
  ASSERT_NE(db, nullptr);
  ASSERT_EQ(exec(db, "CREATE TABLE t(x); BEGIN; INSERT INTO t VALUES(1);"), SQLITE_OK);
  // The journal of the open transaction was asked for and is encrypted.
  EXPECT_TRUE(hostExists("/media/usd/j.db-journal"));
  std::vector<std::string> asked = TestHook::instance().asked();
  EXPECT_NE(std::find(asked.begin(), asked.end(), "/media/usd/j.db-journal"), asked.end());
  ASSERT_EQ(exec(db, "COMMIT"), SQLITE_OK);
  EXPECT_FALSE(hostExists("/media/usd/j.db-journal"));
  // Statement journals and temporary tables go to the temporary folder.
  ASSERT_EQ(exec(db, "PRAGMA temp_store = FILE; PRAGMA temp.cache_size = 2; CREATE TEMP TABLE s(x);"
                     "INSERT INTO s SELECT randomblob(600) FROM (WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL "
                     "SELECT i + 1 FROM n WHERE i < 200) SELECT i FROM n);"),
            SQLITE_OK);
  EXPECT_EQ(query(db, "SELECT count(*) FROM s"), "200");
  asked = TestHook::instance().asked();
  bool temporary = false;
  for (const std::string& p : asked)
    if (p.rfind("/media/usd/tmp/etilqs_", 0) == 0 && p.size() == 22 + 15) temporary = true;
  EXPECT_TRUE(temporary) << "no temporary file was opened";
}

// ---- opens refused ---------------------------------------------------------------

TEST_F(LayerTest, OpensOutsideAMountedMediumOrWithoutAUsableKeyAreRefused) {
  struct Case {
    const char* what;
    const char* path;
    std::function<void()> setUp;
    int rc;
    const char* line;  // a log line the refusal writes
    bool hookAsked;
  };
  const Case cases[] = {
      {"a root without its slash", "/media/mmc", [] {}, SQLITE_IOERR, "sqlite_os_unix: bad partition", false},
      {"a root that only begins like one", "/media/mmcx/a.db", [] {}, SQLITE_IOERR, "sqlite_os_unix: bad partition",
       false},
      {"another folder", "/tmp/a.db", [] {}, SQLITE_IOERR, "sqlite_os_unix: bad partition", false},
      {"an unmounted medium", "/media/mmc/a.db", [] {}, SQLITE_IOERR, nullptr, false},
      {"a refusing hook", "/media/usd/r.db",
       [] { TestHook::instance().set("/media/usd/r.db", KeyRule{makeKey(16, 1), 0, -1, true}); }, SQLITE_IOERR,
       nullptr, true},
      {"a 7-byte key", "/media/usd/k.db",
       [] { TestHook::instance().set("/media/usd/k.db", KeyRule{makeKey(7, 1), 0, 1, true}); }, SQLITE_IOERR,
       nullptr, true},
      {"an empty key", "/media/usd/e.db",
       [] { TestHook::instance().set("/media/usd/e.db", KeyRule{"", 0, 1, true}); }, SQLITE_IOERR, nullptr, true},
      {"a negative data offset", "/media/usd/n.db",
       [] { TestHook::instance().set("/media/usd/n.db", KeyRule{makeKey(16, 1), -4, 1, true}); }, SQLITE_IOERR,
       nullptr, true},
      {"no hook", "/media/usd/h.db", [] { Aurel::Platform::setEncryptionInfoHook(nullptr); }, SQLITE_IOERR, nullptr,
       false},
      {"a file nobody made", "/media/usd/m.db",
       [] { TestHook::instance().set("/media/usd/m.db", KeyRule{makeKey(16, 1), 0, 1, false}); }, SQLITE_CANTOPEN,
       "open fails with errno 51!", true},
  };
  root::set_logging_level(2);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TestHook::instance().reset();
    TestHook::install();
    c.setUp();
    sim::LogCapture log;
    log.quiet();
    File f;
    EXPECT_EQ(openFile(&f, c.path, kMainDb), c.rc);
    if (c.line) {
      EXPECT_TRUE(log.contains(c.line));
    }
    EXPECT_EQ(!TestHook::instance().asked().empty(), c.hookAsked);
    // The layer made nothing, and every key went back.
    if (std::string(c.path) != "/media/mmc") {
      EXPECT_FALSE(hostExists(c.path) && !c.hookAsked);
    }
    EXPECT_EQ(TestHook::instance().outstanding(), 0u);
    // Through SQLite, which asks to create the file, the same.
    sqlite3* db = nullptr;
    EXPECT_NE(sqlite3_open_v2(c.path, &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, "ndk-unix"), SQLITE_OK);
    sqlite3_close(db);
  }
  TestHook::install();
}

TEST_F(LayerTest, ARemountBetweenTheChecksUndoesTheOpen) {
  TestHook::instance().set("/media/usd/m.db", KeyRule{makeKey(16, 99), 16, 1, true});
  writeHost("/media/usd/m.db", header(16));
  root::set_logging_level(2);
  sim::LogCapture log;
  log.quiet();
  // openMediaFile checks the mount before and after its open.
  ASSERT_TRUE(sim::drivers::fs0_remount_after_next_ismount("/media/usd"));
  EXPECT_EQ(openMediaFile("/media/usd/m.db", ndk::NDK_O_RDWR), -1);
  EXPECT_TRUE(log.contains("Remounted!"));
  EXPECT_TRUE(hostExists("/media/usd/m.db"));

  // Through the layer, whose own check comes first: a read-write open is
  // tried again for reading only, through the same checks, and opens
  // read-only.
  log.clear();
  File f;
  int outFlags = 0;
  ASSERT_TRUE(sim::drivers::fs0_remount_after_next_ismount("/media/usd", 1));
  EXPECT_EQ(openFile(&f, "/media/usd/m.db", kMainDb, &outFlags), SQLITE_OK);
  EXPECT_TRUE(log.contains("Remounted!"));
  EXPECT_EQ(outFlags & (SQLITE_OPEN_READONLY | SQLITE_OPEN_READWRITE), SQLITE_OPEN_READONLY);
  EXPECT_EQ(closeFile(&f), SQLITE_OK);

  // A read-only open has no second try.
  ASSERT_TRUE(sim::drivers::fs0_remount_after_next_ismount("/media/usd", 1));
  EXPECT_EQ(openFile(&f, "/media/usd/m.db", SQLITE_OPEN_READONLY | SQLITE_OPEN_MAIN_DB), SQLITE_CANTOPEN);
  EXPECT_TRUE(hostExists("/media/usd/m.db"));
}

TEST_F(LayerTest, MediaRoots) {
  struct Case {
    const char* path;
    const char* root;
  };
  for (Case c : {Case{"/media/mmc/a", "/media/mmc"}, Case{"/media/usd/", "/media/usd"}, Case{"/media/usd", nullptr},
                 Case{"/media/usdx/a", nullptr}, Case{"media/usd/a", nullptr}, Case{"/MEDIA/usd/a", nullptr},
                 Case{"", nullptr}, Case{nullptr, nullptr}}) {
    SCOPED_TRACE(c.path ? c.path : "null");
    const char* got = mediaRootOf(c.path);
    if (c.root) {
      ASSERT_NE(got, nullptr);
      EXPECT_STREQ(got, c.root);
    } else {
      EXPECT_EQ(got, nullptr);
    }
  }
  root::set_logging_level(2);
  sim::LogCapture log;
  log.quiet();
  EXPECT_EQ(openMediaFile("/tmp/x", ndk::NDK_O_RDONLY), -1);
  EXPECT_TRUE(log.contains("path does not specify media."));
  EXPECT_EQ(openMediaFile("/media/mmc/x", ndk::NDK_O_RDONLY), -1);
  EXPECT_TRUE(log.contains_prefix("ismount returns 0 with errno "));
  EXPECT_EQ(openMediaFile("/media/usd/none", ndk::NDK_O_RDONLY), -1);
  EXPECT_TRUE(log.contains("open fails with errno 51!"));
}

// ---- keys and the log ------------------------------------------------------------

TEST_F(LayerTest, KeysAreReleasedWipedAndNeverLogged) {
  const std::string key = makeKey(32, 7);
  WatchedMemory::instance().watch(key);
  TestHook::instance().setFallback(KeyRule{key, 100, 1, true});
  root::set_logging_level(2);
  sim::LogCapture log;
  log.quiet();
  sqlite3* db = openDb("/media/usd/secret.db");
  ASSERT_NE(db, nullptr);
  ASSERT_EQ(exec(db, "CREATE TABLE t(x); INSERT INTO t VALUES('hello');"), SQLITE_OK);
  EXPECT_EQ(query(db, "SELECT x FROM t"), "hello");
  closeDb(db);
  // Every answer of the hook went back wiped (checked in TearDown too); the
  // key copies were wiped before SQLite freed them.
  EXPECT_GE(TestHook::instance().released(), 2);
  EXPECT_EQ(WatchedMemory::instance().keysFreedUnwiped(), 0);
  // The log tells the steps, and no key: neither its bytes nor its hex.
  EXPECT_TRUE(log.contains("sqlite_os_unix: zpath /media/usd/secret.db"));
  EXPECT_TRUE(log.contains("sqlite_os_unix open End 0"));
  EXPECT_TRUE(log.contains("sqlite_os_unix: unixFileSize (using lseek!)"));
  EXPECT_TRUE(log.contains_prefix("os_unix: b4 readEncryptedFile-> (id->contextPtr "));
  std::string hex, HEX;
  for (unsigned char ch : key) {
    char b[3];
    std::snprintf(b, sizeof b, "%02x", ch);
    hex += b;
    std::snprintf(b, sizeof b, "%02X", ch);
    HEX += b;
  }
  for (const std::string& line : log.texts()) {
    EXPECT_EQ(line.find(key.substr(0, 8)), std::string::npos) << line;
    EXPECT_EQ(line.find(hex.substr(0, 8)), std::string::npos) << line;
    EXPECT_EQ(line.find(HEX.substr(0, 8)), std::string::npos) << line;
  }
}

TEST_F(LayerTest, AnOpenWritesItsStepsToTheLog) {
  root::set_logging_level(2);
  sim::LogCapture log;
  log.quiet();
  File f;
  ASSERT_EQ(openFile(&f, "/media/usd/log.db", kMainDb), SQLITE_OK);
  const std::vector<std::string> texts = log.texts();
  const std::string opened = [&] {
    for (const std::string& t : texts)
      if (t.rfind("sqlite_os_unix: unixOpen (", 0) == 0) return t;
    return std::string();
  }();
  EXPECT_TRUE(opened.rfind("sqlite_os_unix: unixOpen (/media/usd/log.db ", 0) == 0) << opened;
  EXPECT_TRUE(log.in_order({"sqlite_os_unix: zpath /media/usd/log.db", opened, "sqlite_os_unix: findLockInfo",
                            "sqlite_os_unix: findLockInfo fstat ok", "sqlite_os_unix: findLockInfo exiting 0",
                            "sqlite_os_unix openA 0", "sqlite_os_unix openB 64", "sqlite_os_unix openC 0",
                            "sqlite_os_unix open End 0"}));
  EXPECT_EQ(closeFile(&f), SQLITE_OK);
  // Paths are logged with control characters escaped.
  log.clear();
  EXPECT_EQ(openFile(&f, "/media/usd/a\nb.db", kMainDb), SQLITE_OK);
  EXPECT_TRUE(log.contains("sqlite_os_unix: zpath /media/usd/a\\x0ab.db"));
  EXPECT_EQ(closeFile(&f), SQLITE_OK);
}

// ---- the file methods ------------------------------------------------------------

TEST_F(LayerTest, FileMethodsAtTheEdges) {
  TestHook::instance().setFallback(KeyRule{makeKey(16, 99), 24, 1, true});
  File f;
  ASSERT_EQ(openFile(&f, "/media/usd/edge.db", kMainDb), SQLITE_OK);
  const sqlite3_io_methods* m = f.methods();
  EXPECT_EQ(m->iVersion, 1);
  sqlite3_int64 size = -1;
  ASSERT_EQ(m->xFileSize(f.get(), &size), SQLITE_OK);
  EXPECT_EQ(size, 0);

  // A plaintext of one byte counts as empty.
  ASSERT_EQ(m->xWrite(f.get(), "x", 1, 0), SQLITE_OK);
  ASSERT_EQ(m->xFileSize(f.get(), &size), SQLITE_OK);
  EXPECT_EQ(size, 0);

  // The caller's buffer is never encrypted.
  std::string page(1000, '\0');
  for (size_t i = 0; i < page.size(); ++i) page[i] = char(i * 7);
  const std::string original = page;
  ASSERT_EQ(m->xWrite(f.get(), page.data(), int(page.size()), 0), SQLITE_OK);
  EXPECT_EQ(page, original);
  ASSERT_EQ(m->xFileSize(f.get(), &size), SQLITE_OK);
  EXPECT_EQ(size, 1000);

  struct Read {
    sqlite3_int64 offset;
    int amount, rc, valid;
  };
  for (Read r : {Read{0, 1000, SQLITE_OK, 1000}, Read{990, 20, SQLITE_IOERR_SHORT_READ, 10},
                 Read{1000, 20, SQLITE_IOERR_SHORT_READ, 0}, Read{1003, 20, SQLITE_IOERR_SHORT_READ, 0},
                 Read{1013, 20, SQLITE_IOERR_SHORT_READ, 0}, Read{5000, 16, SQLITE_IOERR_SHORT_READ, 0},
                 Read{(sqlite3_int64(1) << 32) + 16, 16, SQLITE_IOERR_SHORT_READ, 0},
                 Read{-16, 16, SQLITE_IOERR_SHORT_READ, 0}}) {
    SCOPED_TRACE(r.offset);
    std::string buf(size_t(r.amount), '\x55');
    EXPECT_EQ(m->xRead(f.get(), buf.data(), r.amount, r.offset), r.rc);
    EXPECT_EQ(buf.substr(0, size_t(r.valid)), original.substr(size_t(r.offset < 1000 && r.offset >= 0 ? r.offset : 0), size_t(r.valid)));
    EXPECT_EQ(buf.substr(size_t(r.valid)), std::string(size_t(r.amount - r.valid), '\0')) << "not zero-filled";
  }
  // Offsets the format cannot hold: writes are full, nothing wraps around.
  EXPECT_EQ(m->xWrite(f.get(), "abc", 3, sqlite3_int64(1) << 32), SQLITE_FULL);
  EXPECT_EQ(m->xWrite(f.get(), "abc", 3, INT32_MAX - 10), SQLITE_FULL);
  EXPECT_EQ(m->xTruncate(f.get(), sqlite3_int64(1) << 32), SQLITE_FULL);
  ASSERT_EQ(m->xFileSize(f.get(), &size), SQLITE_OK);
  EXPECT_EQ(size, 1000);

  // Truncation, and sync.
  ASSERT_EQ(m->xTruncate(f.get(), 100), SQLITE_OK);
  ASSERT_EQ(m->xFileSize(f.get(), &size), SQLITE_OK);
  EXPECT_EQ(size, 100);
  EXPECT_EQ(m->xSync(f.get(), SQLITE_SYNC_NORMAL), SQLITE_OK);

  // File controls: the lock level and the last error; anything else is
  // not known, which SQLite accepts.
  int value = -1;
  EXPECT_EQ(m->xFileControl(f.get(), SQLITE_FCNTL_LOCKSTATE, &value), SQLITE_OK);
  EXPECT_EQ(value, SQLITE_LOCK_NONE);
  EXPECT_EQ(m->xFileControl(f.get(), SQLITE_FCNTL_LAST_ERRNO, &value), SQLITE_OK);
  EXPECT_EQ(value, 0);
  for (int op : {SQLITE_FCNTL_SIZE_HINT, SQLITE_FCNTL_PRAGMA, SQLITE_FCNTL_SYNC, SQLITE_FCNTL_COMMIT_PHASETWO,
                 SQLITE_FCNTL_HAS_MOVED, 9999})
    EXPECT_EQ(m->xFileControl(f.get(), op, &value), SQLITE_NOTFOUND) << op;
  EXPECT_EQ(m->xSectorSize(f.get()), 512);
  EXPECT_EQ(m->xDeviceCharacteristics(f.get()), 0);
  EXPECT_EQ(closeFile(&f), SQLITE_OK);

  // A stored file that is not well formed cannot be sized or read.
  std::string stored = readHost("/media/usd/edge.db");
  stored.back() = '\x20';
  writeHost("/media/usd/edge.db", stored);
  ASSERT_EQ(openFile(&f, "/media/usd/edge.db", kMainDb), SQLITE_OK);
  EXPECT_EQ(f.methods()->xFileSize(f.get(), &size), SQLITE_IOERR_FSTAT);
  std::string buf(200, '\0');
  EXPECT_EQ(f.methods()->xRead(f.get(), buf.data(), 200, 0), SQLITE_IOERR_READ);
  EXPECT_EQ(closeFile(&f), SQLITE_OK);
}

TEST_F(LayerTest, TheOtherVfsMethods) {
  // Deletion: the file goes; a missing file and one that cannot go are
  // failures (a journal left behind would roll back committed data).
  writeHost("/media/usd/del.db", "x");
  EXPECT_EQ(vfs_->xDelete(vfs_, "/media/usd/del.db", 1), SQLITE_OK);
  EXPECT_FALSE(hostExists("/media/usd/del.db"));
  EXPECT_EQ(vfs_->xDelete(vfs_, "/media/usd/del.db", 0), SQLITE_IOERR_DELETE_NOENT);
  EXPECT_EQ(vfs_->xDelete(vfs_, "/media/usd/tmp", 0), SQLITE_IOERR_DELETE);
  EXPECT_TRUE(hostExists("/media/usd/tmp"));

  int result = -1;
  EXPECT_EQ(vfs_->xAccess(vfs_, "/media/usd/tmp", SQLITE_ACCESS_EXISTS, &result), SQLITE_OK);
  EXPECT_EQ(result, 1);
  EXPECT_EQ(vfs_->xAccess(vfs_, "/media/usd/nothing", SQLITE_ACCESS_EXISTS, &result), SQLITE_OK);
  EXPECT_EQ(result, 0);
  EXPECT_EQ(vfs_->xAccess(vfs_, "/media/usd/tmp", SQLITE_ACCESS_READWRITE, &result), SQLITE_OK);
  EXPECT_EQ(result, 1);

  char out[32];
  EXPECT_EQ(vfs_->xFullPathname(vfs_, "/media/usd/a.db", sizeof out, out), SQLITE_OK);
  EXPECT_STREQ(out, "/media/usd/a.db");
  EXPECT_EQ(vfs_->xFullPathname(vfs_, "media/usd/a.db", sizeof out, out), SQLITE_OK);
  EXPECT_STREQ(out, "/media/usd/a.db");
  EXPECT_EQ(vfs_->xFullPathname(vfs_, "/media/usd/a-very-long-name-indeed.db", 12, out), SQLITE_OK);
  EXPECT_EQ(std::strlen(out), 11u);

  // Randomness from the handset's entropy device.
  char random[256] = {};
  EXPECT_EQ(vfs_->xRandomness(vfs_, sizeof random, random), int(sizeof random));
  EXPECT_NE(std::string(random, sizeof random), std::string(sizeof random, '\0'));

  EXPECT_EQ(vfs_->xSleep(vfs_, 2000), 2000);
  double now = 0;
  EXPECT_EQ(vfs_->xCurrentTime(vfs_, &now), SQLITE_OK);
  EXPECT_NEAR(now, double(::time(nullptr)) / 86400.0 + 2440587.5, 0.001);
  EXPECT_EQ(vfs_->xGetLastError(vfs_, 0, nullptr), 0);
  // No extensions from files.
  EXPECT_EQ(vfs_->xDlOpen(vfs_, "/lib/x.so"), nullptr);
}

TEST_F(LayerTest, TemporaryFilesLiveInTheTemporaryFolderAndAreGoneAtOnce) {
  File f;
  const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_DELETEONCLOSE |
                    SQLITE_OPEN_EXCLUSIVE | SQLITE_OPEN_TEMP_JOURNAL;
  ASSERT_EQ(openFile(&f, nullptr, flags), SQLITE_OK);
  const std::vector<std::string> asked = TestHook::instance().asked();
  ASSERT_EQ(asked.size(), 1u);
  const std::string name = asked[0];
  EXPECT_EQ(name.rfind("/media/usd/tmp/etilqs_", 0), 0u) << name;
  ASSERT_EQ(name.size(), std::strlen("/media/usd/tmp/etilqs_") + 15);
  for (char ch : name.substr(name.size() - 15)) EXPECT_TRUE(std::isalnum(static_cast<unsigned char>(ch))) << name;
  EXPECT_FALSE(hostExists(name));
  ASSERT_EQ(f.methods()->xWrite(f.get(), "temporary", 9, 0), SQLITE_OK);
  char back[9];
  ASSERT_EQ(f.methods()->xRead(f.get(), back, 9, 0), SQLITE_OK);
  EXPECT_EQ(std::string(back, 9), "temporary");
  // Journals and temporary files are never locked.
  EXPECT_EQ(f.methods(), Aurel::Platform::sqlitelayer::noLockMethods());
  EXPECT_EQ(closeFile(&f), SQLITE_OK);
}

TEST_F(LayerTest, SqliteErrorsFromThePlatformsErrorNumbers) {
  struct Case {
    int error, defaultCode, rc;
  };
  for (Case c : {Case{0, SQLITE_IOERR_LOCK, SQLITE_OK}, Case{ndk::NDK_EAGAIN, SQLITE_IOERR_LOCK, SQLITE_BUSY},
                 Case{ndk::NDK_ETIMEDOUT, SQLITE_IOERR_LOCK, SQLITE_BUSY}, Case{ndk::NDK_EBUSY, SQLITE_IOERR, SQLITE_BUSY},
                 Case{ndk::NDK_EINTR, SQLITE_IOERR_UNLOCK, SQLITE_BUSY}, Case{ndk::NDK_ENOLCK, SQLITE_IOERR, SQLITE_BUSY},
                 Case{ndk::NDK_EACCES, SQLITE_IOERR_LOCK, SQLITE_BUSY}, Case{ndk::NDK_EACCES, SQLITE_IOERR_UNLOCK, SQLITE_BUSY},
                 Case{ndk::NDK_EACCES, SQLITE_IOERR_RDLOCK, SQLITE_BUSY},
                 Case{ndk::NDK_EACCES, SQLITE_IOERR_CHECKRESERVEDLOCK, SQLITE_BUSY},
                 Case{ndk::NDK_EACCES, SQLITE_IOERR_READ, SQLITE_PERM}, Case{ndk::NDK_EPERM, SQLITE_IOERR_LOCK, SQLITE_PERM},
                 Case{ndk::NDK_EDEADLK, SQLITE_IOERR_LOCK, SQLITE_IOERR_BLOCKED},
                 Case{ndk::NDK_EIO, SQLITE_IOERR_LOCK, SQLITE_IOERR_LOCK}, Case{ndk::NDK_EBADF, SQLITE_IOERR, SQLITE_IOERR},
                 // Linux's numbers mean nothing here: EAGAIN is 11 on Linux, EACCES here.
                 Case{11, SQLITE_IOERR_READ, SQLITE_PERM}}) {
    EXPECT_EQ(sqliteErrorFromPosixError(c.error, c.defaultCode), c.rc) << c.error << " " << c.defaultCode;
  }
}

// ---- locking ---------------------------------------------------------------------

// Lock steps of one connection: the call, its level and the result wanted.
struct Step {
  int who;  // connection 0 or 1
  enum { lock, unlock, reserved } what;
  int level;
  int rc;  // for `reserved`: the answer wanted
};

class LockTest : public LayerTest {
 protected:
  void openBoth(const char* vfsName, const char* path = "/media/usd/lock.db") {
    sqlite3_vfs* v = sqlite3_vfs_find(vfsName);
    ASSERT_NE(v, nullptr);
    for (File& f : files_) ASSERT_EQ(openFile(&f, path, kMainDb, nullptr, v), SQLITE_OK);
  }
  void run(const std::vector<Step>& steps) {
    int n = 0;
    for (const Step& s : steps) {
      SCOPED_TRACE("step " + std::to_string(++n));
      File& f = files_[s.who];
      if (s.what == Step::lock) {
        EXPECT_EQ(f.methods()->xLock(f.get(), s.level), s.rc);
      } else if (s.what == Step::unlock) {
        EXPECT_EQ(f.methods()->xUnlock(f.get(), s.level), s.rc);
      } else {
        int reserved = -1;
        EXPECT_EQ(f.methods()->xCheckReservedLock(f.get(), &reserved), SQLITE_OK);
        EXPECT_EQ(reserved, s.rc);
      }
    }
  }
  void TearDown() override {
    for (File& f : files_) closeFile(&f);
    LayerTest::TearDown();
  }
  File files_[2];
};

constexpr int S = SQLITE_LOCK_SHARED, R = SQLITE_LOCK_RESERVED, X = SQLITE_LOCK_EXCLUSIVE, N = SQLITE_LOCK_NONE;

// Between two connections of one process, POSIX and whole-file locks
// follow the levels: readers share, one writer reserves, exclusive waits
// for the readers to go.
const std::vector<Step> kTwoConnections = {
    {0, Step::lock, S, SQLITE_OK},         {1, Step::lock, S, SQLITE_OK},
    {0, Step::lock, R, SQLITE_OK},         {1, Step::reserved, 0, 1},
    {1, Step::lock, R, SQLITE_BUSY},       {0, Step::lock, X, SQLITE_BUSY},
    {1, Step::lock, S, SQLITE_OK},         {1, Step::unlock, N, SQLITE_OK},
    {1, Step::lock, S, SQLITE_BUSY},       {0, Step::lock, X, SQLITE_OK},
    {1, Step::lock, S, SQLITE_BUSY},       {0, Step::unlock, S, SQLITE_OK},
    {1, Step::reserved, 0, 0},             {1, Step::lock, S, SQLITE_OK},
    {1, Step::lock, R, SQLITE_OK},         {0, Step::unlock, N, SQLITE_OK},
    {1, Step::lock, X, SQLITE_OK},         {1, Step::unlock, N, SQLITE_OK},
    {0, Step::reserved, 0, 0},
};

TEST_F(LockTest, PosixLocksBetweenTwoConnections) {
  openBoth("ndk-unix");
  run(kTwoConnections);
}

TEST_F(LockTest, WholeFileLocksBetweenTwoConnections) {
  openBoth("ndk-unix-wfl");
  run(kTwoConnections);
}

TEST_F(LockTest, DotFileLocksAreOneLockFile) {
  openBoth("ndk-unix-dotfile");
  run({{0, Step::lock, S, SQLITE_OK}});
  EXPECT_TRUE(hostExists("/media/usd/lock.db.lock"));
  run({{1, Step::lock, S, SQLITE_BUSY},
       {1, Step::reserved, 0, 1},
       {0, Step::lock, R, SQLITE_OK},
       {0, Step::lock, X, SQLITE_OK},
       {0, Step::unlock, S, SQLITE_OK}});
  EXPECT_TRUE(hostExists("/media/usd/lock.db.lock"));
  run({{0, Step::unlock, N, SQLITE_OK}});
  EXPECT_FALSE(hostExists("/media/usd/lock.db.lock"));
  run({{1, Step::reserved, 0, 0}, {1, Step::lock, S, SQLITE_OK}});
  // Closing removes the lock.
  closeFile(&files_[1]);
  EXPECT_FALSE(hostExists("/media/usd/lock.db.lock"));
}

TEST_F(LockTest, WithoutLockingEveryLockSucceeds) {
  openBoth("ndk-unix-none");
  run({{0, Step::lock, X, SQLITE_OK}, {1, Step::lock, X, SQLITE_OK}, {1, Step::reserved, 0, 0}});
}

TEST_F(LockTest, PathsWithEqualHashesShareNoRecordsAndNoDescriptors) {
  // The hash is linear: changing the last two bytes by 0x01 and 0x09 keeps it.
  const char* a = "/media/usd/hash-pq";
  const char* b = "/media/usd/hash-qx";
  ASSERT_EQ(Aurel::Platform::sqlitelayer::pathHash(a), Aurel::Platform::sqlitelayer::pathHash(b));
  ASSERT_EQ(openFile(&files_[0], a, kMainDb), SQLITE_OK);
  ASSERT_EQ(openFile(&files_[1], b, kMainDb), SQLITE_OK);
  run({{0, Step::lock, S, SQLITE_OK},
       {0, Step::lock, R, SQLITE_OK},
       {0, Step::lock, X, SQLITE_OK},
       {1, Step::lock, S, SQLITE_OK},
       {1, Step::lock, X, SQLITE_OK}});
  run({{1, Step::unlock, N, SQLITE_OK}, {0, Step::unlock, S, SQLITE_OK}});
  // A's second connection closes while A holds a lock: its descriptor is
  // kept for A's path. An open of B must not take it over.
  File a2;
  ASSERT_EQ(openFile(&a2, a, kMainDb), SQLITE_OK);
  ASSERT_EQ(a2.methods()->xWrite(a2.get(), "content of a", 12, 0), SQLITE_OK);
  EXPECT_EQ(closeFile(&a2), SQLITE_OK);
  closeFile(&files_[1]);
  ASSERT_EQ(openFile(&files_[1], b, kMainDb), SQLITE_OK);
  char buf[12] = {};
  EXPECT_EQ(files_[1].methods()->xRead(files_[1].get(), buf, 12, 0), SQLITE_IOERR_SHORT_READ);
  // A's own path takes it over, with its key: the hook is not asked again.
  const size_t asked = TestHook::instance().asked().size();
  ASSERT_EQ(openFile(&a2, a, kMainDb), SQLITE_OK);
  EXPECT_EQ(TestHook::instance().asked().size(), asked);
  EXPECT_EQ(a2.methods()->xRead(a2.get(), buf, 12, 0), SQLITE_OK);
  EXPECT_EQ(std::string(buf, 12), "content of a");
  EXPECT_EQ(closeFile(&a2), SQLITE_OK);
}

// ---- another process -------------------------------------------------------------

// A forked child with its own connection to the file, driven over pipes:
// each command is one byte (a lock step), each answer the result. It is
// forked before this process opens the file, so that it starts without
// this process's shared records, as another process would.
class OtherProcess {
 public:
  explicit OtherProcess(std::function<int(char)> serve) {
    int down[2], up[2];
    if (::pipe(down) != 0 || ::pipe(up) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      ::close(down[1]);
      ::close(up[0]);
      for (;;) {
        char command;
        if (::read(down[0], &command, 1) != 1 || command == 'q') ::_exit(0);
        const int result = serve(command);
        if (::write(up[1], &result, sizeof result) != sizeof result) ::_exit(1);
      }
    }
    ::close(down[0]);
    ::close(up[1]);
    to_ = down[1];
    from_ = up[0];
  }
  ~OtherProcess() {
    if (pid_ <= 0) return;
    const char q = 'q';
    (void)!::write(to_, &q, 1);
    ::close(to_);
    ::close(from_);
    int status = 0;
    ::waitpid(pid_, &status, 0);
  }
  // The child's answer to `command`; -1000 when none came in 10 s.
  int ask(char command) {
    if (::write(to_, &command, 1) != 1) return -1000;
    pollfd p{from_, POLLIN, 0};
    if (::poll(&p, 1, 10000) != 1) return -1000;
    int result = -1000;
    if (::read(from_, &result, sizeof result) != sizeof result) return -1000;
    return result;
  }

 private:
  pid_t pid_ = -1;
  int to_ = -1, from_ = -1;
};

class TwoProcesses : public LockTest, public ::testing::WithParamInterface<const char*> {};

// The child's commands: s/r/x lock shared, reserved, exclusive; n/1 unlock
// to none, shared; c check reserved; w probe a write lock at byte 100.
int serveLocks(File* f, char command) {
  const sqlite3_io_methods* m = f->methods();
  if (!m) return -3;
  int reserved = -1;
  switch (command) {
    case 's': return m->xLock(f->get(), S);
    case 'r': return m->xLock(f->get(), R);
    case 'x': return m->xLock(f->get(), X);
    case 'n': return m->xUnlock(f->get(), N);
    case '1': return m->xUnlock(f->get(), S);
    case 'c': return m->xCheckReservedLock(f->get(), &reserved) == SQLITE_OK ? reserved : -1;
    case 'w': {
      auto* file = reinterpret_cast<Aurel::Platform::sqlitelayer::unixFile*>(f->get());
      ndk::flock probe{};
      probe.l_type = int16_t(ndk::NDK_F_WRLCK);
      probe.l_start = 100;
      probe.l_len = 1;
      if (ndk::rt::fcntl(file->h, ndk::NDK_F_GETLK, &probe) < 0) return -1;
      return probe.l_type == ndk::NDK_F_UNLCK ? 0 : 1;
    }
    default: return -2;
  }
}

// The child's side: its own connection to `path`, opened at its first
// command.
std::function<int(char)> connectionOf(sqlite3_vfs* v, const char* path) {
  return [v, path](char c) {
    static File theirs;
    if (theirs.storage.empty()) {
      theirs.storage.assign(size_t(v->szOsFile), 0);
      int out = 0;
      if (v->xOpen(v, path, theirs.get(), LayerTest::kMainDb, &out) != SQLITE_OK) return -3;
    }
    return serveLocks(&theirs, c);
  };
}

TEST_P(TwoProcesses, LocksExcludeAnotherProcess) {
  const bool wholeFile = std::string(GetParam()) == "ndk-unix-wfl";
  sqlite3_vfs* v = sqlite3_vfs_find(GetParam());
  OtherProcess other(connectionOf(v, "/media/usd/proc.db"));
  ASSERT_EQ(openFile(&files_[0], "/media/usd/proc.db", kMainDb, nullptr, v), SQLITE_OK);
  File& mine = files_[0];
  const sqlite3_io_methods* m = mine.methods();
  EXPECT_EQ(m->xLock(mine.get(), S), SQLITE_OK);
  EXPECT_EQ(other.ask('s'), SQLITE_OK);
  EXPECT_EQ(m->xLock(mine.get(), R), SQLITE_OK);
  EXPECT_EQ(other.ask('c'), 1);
  EXPECT_EQ(other.ask('r'), SQLITE_BUSY);
  // Mine cannot go exclusive while theirs reads; it stays pending, which
  // keeps new readers out.
  EXPECT_EQ(m->xLock(mine.get(), X), SQLITE_BUSY);
  EXPECT_EQ(other.ask('n'), SQLITE_OK);
  EXPECT_EQ(other.ask('s'), SQLITE_BUSY);
  EXPECT_EQ(m->xLock(mine.get(), X), SQLITE_OK);
  // Only whole-file locking covers the bytes outside the lock ranges.
  EXPECT_EQ(other.ask('w'), wholeFile ? 1 : 0);
  EXPECT_EQ(m->xUnlock(mine.get(), S), SQLITE_OK);
  EXPECT_EQ(other.ask('c'), 0);
  EXPECT_EQ(other.ask('s'), SQLITE_OK);
  EXPECT_EQ(m->xUnlock(mine.get(), N), SQLITE_OK);
  EXPECT_EQ(other.ask('x'), SQLITE_OK);
  EXPECT_EQ(m->xLock(mine.get(), S), SQLITE_BUSY);
  EXPECT_EQ(other.ask('n'), SQLITE_OK);
  EXPECT_EQ(m->xLock(mine.get(), S), SQLITE_OK);
}

INSTANTIATE_TEST_SUITE_P(Locking, TwoProcesses, ::testing::Values("ndk-unix", "ndk-unix-wfl"));

TEST_F(LockTest, AClosedConnectionsDescriptorKeepsTheLocksOfTheOthers) {
  // Closing a descriptor would drop every lock the process holds on the
  // file; while connection 0 holds shared, connection 1's close keeps its
  // descriptor open, so another process still cannot write.
  OtherProcess other(connectionOf(vfs_, "/media/usd/keep.db"));
  openBoth("ndk-unix", "/media/usd/keep.db");
  run({{0, Step::lock, S, SQLITE_OK}, {1, Step::lock, S, SQLITE_OK}});
  EXPECT_EQ(closeFile(&files_[1]), SQLITE_OK);
  EXPECT_EQ(other.ask('s'), SQLITE_OK);
  EXPECT_EQ(other.ask('r'), SQLITE_OK);
  EXPECT_EQ(other.ask('x'), SQLITE_BUSY);
  EXPECT_EQ(other.ask('1'), SQLITE_OK);
  // The last lock goes: the kept descriptor is closed with it.
  run({{0, Step::unlock, N, SQLITE_OK}});
  EXPECT_EQ(other.ask('x'), SQLITE_OK);
}

TEST_F(LayerTest, TwoConnectionsThroughSqlite) {
  sqlite3* a = openDb("/media/usd/two.db");
  sqlite3* b = openDb("/media/usd/two.db");
  ASSERT_TRUE(a && b);
  ASSERT_EQ(exec(a, "CREATE TABLE t(x); INSERT INTO t VALUES(1)"), SQLITE_OK);
  EXPECT_EQ(query(b, "SELECT count(*) FROM t"), "1");
  ASSERT_EQ(exec(a, "BEGIN IMMEDIATE; INSERT INTO t VALUES(2)"), SQLITE_OK);
  EXPECT_EQ(exec(b, "BEGIN IMMEDIATE"), SQLITE_BUSY);
  EXPECT_EQ(query(b, "SELECT count(*) FROM t"), "1");
  ASSERT_EQ(exec(a, "COMMIT"), SQLITE_OK);
  EXPECT_EQ(query(b, "SELECT count(*) FROM t"), "2");
}

}  // namespace
