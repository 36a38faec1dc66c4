// The database check: one transaction of rows through SQLite's default VFS
// (the encrypted file layer once it is registered), read back.
#include "platform/DatabaseCheck.h"

#include <sqlite3.h>

#include "platform/Log.h"

namespace Aurel::Platform {
namespace {

// A failed step: logged with SQLite's message, the connection closed.
int failed(sqlite3* db, const char* path, const char* step) {
  log(0, "database check: %s: %s failed: %s", path, step, db ? sqlite3_errmsg(db) : "no connection");
  sqlite3_close(db);
  return 0;
}

// The one integer a query gives, or -1.
int64_t single(sqlite3* db, const char* sql, int64_t run) {
  sqlite3_stmt* st = nullptr;
  int64_t value = -1;
  if (sqlite3_prepare_v2(db, sql, -1, &st, nullptr) != SQLITE_OK) return -1;
  sqlite3_bind_int64(st, 1, run);
  if (sqlite3_step(st) == SQLITE_ROW) value = sqlite3_column_int64(st, 0);
  sqlite3_finalize(st);
  return value;
}

}  // namespace

int checkDatabase(const char* path, int32_t rows) {
  if (!path || rows <= 0) return 0;
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(path, &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) != SQLITE_OK)
    return failed(db, path, "open");
  if (sqlite3_exec(db, "CREATE TABLE IF NOT EXISTS check_rows(id INTEGER PRIMARY KEY, run INTEGER, text TEXT)",
                   nullptr, nullptr, nullptr) != SQLITE_OK)
    return failed(db, path, "create");
  // Each check adds a run of its own: rows of earlier runs stay.
  const int64_t run = single(db, "SELECT coalesce(max(run), 0) + 1 + 0 * ?1 FROM check_rows", 0);
  if (run <= 0) return failed(db, path, "read");
  sqlite3_stmt* insert = nullptr;
  if (sqlite3_prepare_v2(db, "INSERT INTO check_rows(run, text) VALUES(?1, printf('row %d of run %d', ?2, ?1))", -1,
                         &insert, nullptr) != SQLITE_OK)
    return failed(db, path, "prepare");
  bool written = sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr) == SQLITE_OK;
  for (int32_t i = 1; i <= rows && written; ++i) {
    sqlite3_bind_int64(insert, 1, run);
    sqlite3_bind_int(insert, 2, i);
    written = sqlite3_step(insert) == SQLITE_DONE;
    sqlite3_reset(insert);
  }
  sqlite3_finalize(insert);
  if (!written || sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK) return failed(db, path, "write");
  const int64_t count = single(db, "SELECT count(*) FROM check_rows WHERE run = ?1", run);
  const int64_t last = single(db, "SELECT count(*) FROM check_rows WHERE run = ?1 AND text = printf('row %d of run %d', "
                                  "(SELECT count(*) FROM check_rows WHERE run = ?1), ?1)", run);
  if (count != rows || last != 1) {
    log(0, "database check: %s: %lld rows of run %lld read back, not %d", path, (long long)count, (long long)run,
        int(rows));
    sqlite3_close(db);
    return 0;
  }
  log(0, "database check: %d rows written to %s and read back (run %lld)", int(rows), path, (long long)run);
  sqlite3_close(db);
  return 1;
}

}  // namespace Aurel::Platform
