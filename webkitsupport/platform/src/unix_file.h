// The database-file layer's file object and the records its open files
// share; private to DatabaseFileLayer.cpp (the VFS, opening and I/O) and
// DatabaseLocks.cpp (lock records, locking and closing).
#pragma once

#include <sqlite3.h>

#include <cstdint>

#include "ndk/time.h"

namespace Aurel::Platform::sqlitelayer {

// Lock levels (SQLite's).
constexpr int kNoLock = 0, kSharedLock = 1, kReservedLock = 2, kPendingLock = 3, kExclusiveLock = 4;

// The locking a record chooses for main database files.
enum class Locking { posix, none, dotFile, wholeFile };

// A descriptor of a main database file, kept open after its connection
// closed while other connections of the process still hold locks on the
// file (closing it would drop their locks). It keeps what a later open of
// the same path needs: the path itself, the key and the data offset.
struct KeptDescriptor {
  int fd;
  int flags;                 // SQLite's read-only / read-write bits of the open
  KeptDescriptor* next;
  char* path;
  uint8_t* key;              // a copy, wiped when freed
  int32_t keyLength;
  int32_t dataOffset;
  ndk::timespec mountStamp;  // the medium's stamp when the file was opened
};

// A file's identity among the shared records: the device of its descriptor
// and the hash of its path (the path itself is compared too).
struct FileIdentity {
  uint32_t device;
  uint32_t pathHash;
};
static_assert(sizeof(FileIdentity) == 8);

struct LockInfo {
  FileIdentity id;
  char* path;
  int32_t sharedHolders;  // connections holding a shared lock or more
  int32_t locktype;       // the strongest level held through this record
  int32_t references;
  LockInfo* next;
  LockInfo* prev;
};

struct OpenCount {
  FileIdentity id;
  char* path;
  int32_t locks;            // locks held through this record
  int32_t references;
  KeptDescriptor* kept;     // descriptors kept open for the file
  OpenCount* next;
  OpenCount* prev;
};

// SQLite's file object with the layer's fields.
struct unixFile {
  const sqlite3_io_methods* pMethod;
  OpenCount* pOpen;
  LockInfo* pLock;
  int h;                    // the descriptor
  int dirfd;                // always -1: no folder is kept open
  int locktype;             // held by this connection
  int lastErrno;
  KeptDescriptor* pUnused;  // main databases: the record of the descriptor
  char* lockingContext;     // dot-file set: "<path>.lock"
  int fileFlags;            // kWholeFileLocking
  int isEncrypted;          // 1 for every open file
  int32_t dataOffset;
  int32_t keyLength;
  uint8_t* contextPtr;      // the file's own copy of its key
  uint32_t pathHash;
};
constexpr int kWholeFileLocking = 0x01;

// The hash of a path: h = h ^ (h << 3) ^ c over its bytes, ASCII capitals
// taken as small letters, from 0.
uint32_t pathHash(const char* path);

// A copy of `n` bytes from SQLite's allocator (null on failure), and the
// release of such a copy, wiped first.
uint8_t* copySecret(const uint8_t* data, int32_t n);
void freeSecret(uint8_t* data, int32_t n);
char* copyText(const char* text);

// A kept-descriptor record freed (its key wiped; the descriptor is not
// closed).
void freeKeptDescriptor(KeptDescriptor* record);

// SQLite's static main mutex around the shared records.
void enterMutex();
void leaveMutex();

// Under the mutex: takes out of the shared records a descriptor kept for
// exactly `path`, opened with `flags`, on a medium mounted at `stamp`.
KeptDescriptor* takeKeptDescriptor(const char* path, uint32_t hash, int flags, const ndk::timespec& stamp);
// Under the mutex: finds or makes the lock and open-count records of the
// open file; SQLITE_OK or an error (the file's last error set).
int findLockInfo(unixFile* file, const char* path);

// The three method sets.
const sqlite3_io_methods* posixMethods();
const sqlite3_io_methods* noLockMethods();
const sqlite3_io_methods* dotFileMethods();

// The methods every set shares.
int unixRead(sqlite3_file* id, void* buffer, int amount, sqlite3_int64 offset);
int unixWrite(sqlite3_file* id, const void* buffer, int amount, sqlite3_int64 offset);
int unixTruncate(sqlite3_file* id, sqlite3_int64 size);
int unixSync(sqlite3_file* id, int flags);
int unixFileSize(sqlite3_file* id, sqlite3_int64* size);
int unixFileControl(sqlite3_file* id, int op, void* argument);
int unixSectorSize(sqlite3_file* id);
int unixDeviceCharacteristics(sqlite3_file* id);

// Closes the descriptors, frees the kept-descriptor record and the key copy
// and clears the file object: the end of every close.
int closeUnixFile(unixFile* file);

}  // namespace Aurel::Platform::sqlitelayer
