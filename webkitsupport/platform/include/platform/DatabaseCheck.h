// A check of the database path end to end, for the host's start-up option
// "--check-database PATH": rows written to a database through SQLite and
// the encrypted file layer (the key asked of the managed-code side), then
// read back. Used by the host's start-up.
#pragma once

#include <cstdint>

namespace Aurel::Platform {

// Writes `rows` rows in one transaction to the database at `path` (made
// when missing), reads them back and logs the outcome at level 0:
//   "database check: <n> rows written to <path> and read back (run <r>)"
//   "database check: <path>: <step> failed: <SQLite's message>"
// 1 when the rows read back are those written, else 0.
int checkDatabase(const char* path, int32_t rows);

}  // namespace Aurel::Platform
