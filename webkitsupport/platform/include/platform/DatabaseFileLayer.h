// SQLite's file layer for the handset: the VFS that every database,
// journal and temporary file of the engine's SQLite goes through.
// Used by the host's start-up (which registers it before SQLite's first
// use) and by the tests.
//
// It differs from SQLite's own unix layer in this: only files under
// "/media/mmc/" and "/media/usd/" are opened, and only while that medium
// is mounted (an open that sees the medium remounted is undone); every open
// asks the encryption-info hook (platform/EncryptionInfoHooks.h) for the
// file's key and data offset, and all I/O goes through the encrypted format
// (platform/EncryptedFile.h); the layer never creates a file (whoever
// answers the hook does); open files share their lock records by (device,
// hash of the path) and the full path. It speaks interface version 1 (no
// WAL: rollback journals only) and writes its steps to the log at level 2,
// never a key byte.
//
// Four records, all over the same methods, differing in how a main database
// file is locked (journals and temporary files are never locked):
//   "ndk-unix"          POSIX advisory record locks (the default VFS)
//   "ndk-unix-none"     no locking
//   "ndk-unix-dotfile"  a "<path>.lock" file
//   "ndk-unix-wfl"      POSIX locks over the whole file
// Temporary files go to SQLite's temporary-directory setting, else the
// folder of the environment's TMPDIR (on the handset "/media/usd/tmp"),
// else "/var/tmp", "/usr/tmp", "/tmp", ".".
#pragma once

#include <cstdint>

namespace Aurel::Platform {

// Initialises SQLite (sqlite3_initialize) and registers the four records,
// "ndk-unix" as the default. SQLITE_OK (0), or SQLite's error. Registering
// again changes nothing.
int registerDatabaseFileLayer();
// The host's start-up step: SQLite's memory from the host's allocator (it
// must come before SQLite's first use), then registerDatabaseFileLayer.
void startDatabaseFileLayer();
// Unregisters the four records (SQLite's own layer is the default again).
void unregisterDatabaseFileLayer();

// "/media/mmc" or "/media/usd" for a path that begins with that root and a
// "/", else null.
const char* mediaRootOf(const char* path);

// Opens a file on a mounted medium with the root task's open flags: the
// medium's mount stamp is read before and after the open, and an open that
// saw it change (or the medium go) is closed again. The descriptor, or -1.
int openMediaFile(const char* path, int flags);

// The SQLite result code for the handset error number `posixError` after
// a failed lock call whose own code would be `defaultCode`.
int sqliteErrorFromPosixError(int posixError, int defaultCode);

}  // namespace Aurel::Platform
