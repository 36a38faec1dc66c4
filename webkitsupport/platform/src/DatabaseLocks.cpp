// The database-file layer's shared records, its three ways of locking a
// main database file and the closing of files.
//
// POSIX advisory locks belong to a process, not to a descriptor, and
// closing any descriptor of a file drops all of the process's locks on it.
// So the connections of this process that have one file open share a lock
// record (the strongest level taken through it and how many connections
// hold shared or more) and an open-count record (how many locks are held
// through it, and the descriptors whose connections closed while others
// still held locks: they are closed when the last lock goes). Both are
// found by the file's identity, {device, hash of the path}, and its path.
// The lists are touched only under SQLite's static main mutex.
//
// The lock levels map onto three byte ranges, as SQLite's own layer does:
// the pending byte at 0x40000000, the reserved byte after it and 510 shared
// bytes after that.
#include <cstring>

#include "nativedk/runtime.h"
#include "ndk/errno.h"
#include "ndk/stat.h"
#include "ndk/vfs.h"
#include "platform/AES.h"
#include "platform/DatabaseFileLayer.h"
#include "platform/Log.h"
#include "unix_file.h"

namespace Aurel::Platform {
namespace sqlitelayer {
namespace {

namespace rt = ndk::rt;

constexpr int32_t kPendingByte = 0x40000000;
constexpr int32_t kReservedByte = kPendingByte + 1;
constexpr int32_t kSharedFirst = kPendingByte + 2;
constexpr int32_t kSharedSize = 510;

LockInfo* g_lockList = nullptr;
OpenCount* g_openList = nullptr;

unixFile* fileOf(sqlite3_file* id) { return reinterpret_cast<unixFile*>(id); }

bool sameIdentity(const FileIdentity& a, const FileIdentity& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// Paths compare as the hash folds them: without regard to ASCII case. Two
// names of one file on a card that ignores case then share their records;
// two files that differ only in case merely lock each other out.
bool samePathIgnoringCase(const char* a, const char* b) {
  for (;; ++a, ++b) {
    char x = *a, y = *b;
    if (x >= 'A' && x <= 'Z') x = char(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = char(y - 'A' + 'a');
    if (x != y) return false;
    if (x == 0) return true;
  }
}

template <typename Record>
void unlinkRecord(Record* r, Record** head) {
  if (r->prev) r->prev->next = r->next;
  else *head = r->next;
  if (r->next) r->next->prev = r->prev;
}

// The record of a file in a list, with one more reference; a new one (its
// counts zero) at the list's head when there is none. Null without memory.
template <typename Record>
Record* acquireRecord(Record** head, const FileIdentity& id, const char* path) {
  for (Record* r = *head; r; r = r->next)
    if (sameIdentity(r->id, id) && samePathIgnoringCase(r->path, path)) {
      r->references++;
      return r;
    }
  auto* r = static_cast<Record*>(sqlite3_malloc(int(sizeof(Record))));
  char* copy = r ? copyText(path) : nullptr;
  if (!copy) {
    sqlite3_free(r);
    return nullptr;
  }
  *r = Record{};
  r->id = id;
  r->path = copy;
  r->references = 1;
  r->next = *head;
  if (*head) (*head)->prev = r;
  *head = r;
  return r;
}

void releaseLockInfo(LockInfo* lock) {
  if (!lock || --lock->references > 0) return;
  unlinkRecord(lock, &g_lockList);
  sqlite3_free(lock->path);
  sqlite3_free(lock);
}

void closeKeptDescriptors(OpenCount* open, int* rc, unixFile* file) {
  KeptDescriptor** link = &open->kept;
  while (KeptDescriptor* k = *link) {
    if (rt::close(k->fd) != 0) {
      // Left in the list: a later release tries again.
      if (rc) *rc = SQLITE_IOERR_CLOSE;
      if (file) file->lastErrno = rt::get_errno();
      link = &k->next;
      continue;
    }
    *link = k->next;
    freeKeptDescriptor(k);
  }
}

void releaseOpenCount(OpenCount* open) {
  if (!open || --open->references > 0) return;
  unlinkRecord(open, &g_openList);
  closeKeptDescriptors(open, nullptr, nullptr);
  // A descriptor that would not close is given up with its record.
  while (KeptDescriptor* k = open->kept) {
    open->kept = k->next;
    freeKeptDescriptor(k);
  }
  sqlite3_free(open->path);
  sqlite3_free(open);
}

// One fcntl lock request on [start, start + length); 0 or -1 with errno.
int lockRange(int fd, int command, int16_t type, int32_t start, int32_t length) {
  ndk::flock lock{};
  lock.l_type = type;
  lock.l_whence = int16_t(ndk::NDK_SEEK_SET);
  lock.l_start = start;
  lock.l_len = length;
  return rt::fcntl(fd, command, &lock) < 0 ? -1 : 0;
}

// The shared range, or with whole-file locking everything but the pending
// and reserved bytes: from the shared range to the end of the file, and
// from 0 up to the pending byte.
int lockShared(unixFile* file, int16_t type) {
  if (!(file->fileFlags & kWholeFileLocking)) return lockRange(file->h, ndk::NDK_F_SETLK, type, kSharedFirst, kSharedSize);
  if (lockRange(file->h, ndk::NDK_F_SETLK, type, kSharedFirst, 0) != 0) return -1;
  if (lockRange(file->h, ndk::NDK_F_SETLK, type, 0, kPendingByte) != 0) {
    // The first range goes back to what it was: none before a shared lock,
    // shared before an exclusive one.
    const int saved = rt::get_errno();
    if (type != ndk::NDK_F_UNLCK)
      lockRange(file->h, ndk::NDK_F_SETLK, int16_t(type == ndk::NDK_F_WRLCK ? ndk::NDK_F_RDLCK : ndk::NDK_F_UNLCK),
                kSharedFirst, 0);
    rt::set_errno(saved);
    return -1;
  }
  return 0;
}

bool isLockError(int rc) { return rc != SQLITE_OK && rc != SQLITE_BUSY; }

// A failed lock call: its result, the error number kept when it is a lock
// error.
int lockFailure(unixFile* file, int defaultCode) {
  const int error = rt::get_errno();
  const int rc = sqliteErrorFromPosixError(error, defaultCode);
  if (isLockError(rc)) file->lastErrno = error;
  return rc;
}

// ---- POSIX locks ---------------------------------------------------------------

int posixLock(sqlite3_file* id, int level) {
  unixFile* file = fileOf(id);
  if (file->locktype >= level) return SQLITE_OK;
  enterMutex();
  LockInfo* lock = file->pLock;
  int rc = SQLITE_OK;
  do {
    // Another connection of the process holds a level that excludes this one.
    if (file->locktype != lock->locktype && (lock->locktype >= kPendingLock || level > kSharedLock)) {
      rc = SQLITE_BUSY;
      break;
    }
    // Shared beside other shared holders: only counted.
    if (level == kSharedLock && (lock->locktype == kSharedLock || lock->locktype == kReservedLock)) {
      file->locktype = kSharedLock;
      lock->sharedHolders++;
      file->pOpen->locks++;
      break;
    }
    // The pending byte guards the way to shared, and to exclusive from
    // below pending.
    if (level == kSharedLock || (level == kExclusiveLock && file->locktype < kPendingLock)) {
      const int16_t type = int16_t(level == kSharedLock ? ndk::NDK_F_RDLCK : ndk::NDK_F_WRLCK);
      if (lockRange(file->h, ndk::NDK_F_SETLK, type, kPendingByte, 1) != 0) {
        rc = lockFailure(file, SQLITE_IOERR_LOCK);
        break;
      }
    }
    if (level == kSharedLock) {
      const int locked = lockShared(file, int16_t(ndk::NDK_F_RDLCK));
      const int lockErrno = rt::get_errno();
      if (lockRange(file->h, ndk::NDK_F_SETLK, int16_t(ndk::NDK_F_UNLCK), kPendingByte, 1) != 0 && locked == 0) {
        file->lastErrno = rt::get_errno();
        rc = SQLITE_IOERR_UNLOCK;
        break;
      }
      if (locked != 0) {
        rt::set_errno(lockErrno);
        rc = lockFailure(file, SQLITE_IOERR_LOCK);
        break;
      }
      file->locktype = kSharedLock;
      file->pOpen->locks++;
      lock->sharedHolders = 1;
    } else if (level == kExclusiveLock && lock->sharedHolders > 1) {
      // Other connections of the process still read.
      rc = SQLITE_BUSY;
    } else {
      const int locked = level == kReservedLock
                             ? lockRange(file->h, ndk::NDK_F_SETLK, int16_t(ndk::NDK_F_WRLCK), kReservedByte, 1)
                             : lockShared(file, int16_t(ndk::NDK_F_WRLCK));
      if (locked != 0) rc = lockFailure(file, SQLITE_IOERR_LOCK);
    }
    if (rc == SQLITE_OK) {
      file->locktype = level;
      lock->locktype = level;
    } else if (level == kExclusiveLock) {
      file->locktype = kPendingLock;
      lock->locktype = kPendingLock;
    }
  } while (false);
  leaveMutex();
  return rc;
}

int posixUnlock(sqlite3_file* id, int level) {
  unixFile* file = fileOf(id);
  if (file->locktype <= level) return SQLITE_OK;
  enterMutex();
  LockInfo* lock = file->pLock;
  int rc = SQLITE_OK;
  do {
    if (file->locktype > kSharedLock) {
      if (level == kSharedLock && lockShared(file, int16_t(ndk::NDK_F_RDLCK)) != 0) {
        file->lastErrno = rt::get_errno();
        rc = SQLITE_IOERR_RDLOCK;
        break;
      }
      // The pending and reserved bytes together.
      if (lockRange(file->h, ndk::NDK_F_SETLK, int16_t(ndk::NDK_F_UNLCK), kPendingByte, 2) != 0) {
        file->lastErrno = rt::get_errno();
        rc = SQLITE_IOERR_UNLOCK;
        break;
      }
      lock->locktype = kSharedLock;
    }
    if (level == kNoLock) {
      if (--lock->sharedHolders == 0) {
        if (lockRange(file->h, ndk::NDK_F_SETLK, int16_t(ndk::NDK_F_UNLCK), 0, 0) != 0) {
          file->lastErrno = rt::get_errno();
          rc = SQLITE_IOERR_UNLOCK;
          file->locktype = kNoLock;
        }
        lock->locktype = kNoLock;
      }
      if (--file->pOpen->locks == 0) closeKeptDescriptors(file->pOpen, &rc, file);
    }
  } while (false);
  leaveMutex();
  if (rc == SQLITE_OK) file->locktype = level;
  return rc;
}

int posixCheckReservedLock(sqlite3_file* id, int* reservedOut) {
  unixFile* file = fileOf(id);
  int rc = SQLITE_OK;
  int reserved = 0;
  enterMutex();
  if (file->pLock->locktype > kSharedLock) {
    reserved = 1;
  } else {
    // Whether another process holds the reserved byte.
    ndk::flock lock{};
    lock.l_type = int16_t(ndk::NDK_F_WRLCK);
    lock.l_whence = int16_t(ndk::NDK_SEEK_SET);
    lock.l_start = kReservedByte;
    lock.l_len = 1;
    if (rt::fcntl(file->h, ndk::NDK_F_GETLK, &lock) < 0) {
      rc = lockFailure(file, SQLITE_IOERR_CHECKRESERVEDLOCK);
    } else if (lock.l_type != ndk::NDK_F_UNLCK) {
      reserved = 1;
    }
  }
  leaveMutex();
  *reservedOut = reserved;
  return rc;
}

int posixClose(sqlite3_file* id) {
  unixFile* file = fileOf(id);
  if (!file) return SQLITE_OK;
  posixUnlock(id, kNoLock);
  enterMutex();
  if (file->pOpen && file->pOpen->locks > 0 && file->pUnused) {
    // Other connections still hold locks: closing the descriptor would drop
    // them. It stays open in the open-count record until they are gone.
    KeptDescriptor* kept = file->pUnused;
    kept->fd = file->h;
    kept->next = file->pOpen->kept;
    file->pOpen->kept = kept;
    file->pUnused = nullptr;
    file->h = -1;
  }
  releaseLockInfo(file->pLock);
  releaseOpenCount(file->pOpen);
  file->pLock = nullptr;
  file->pOpen = nullptr;
  leaveMutex();
  return closeUnixFile(file);
}

// ---- no locks ------------------------------------------------------------------

int noLock(sqlite3_file*, int) { return SQLITE_OK; }
int noCheckReservedLock(sqlite3_file*, int* reservedOut) {
  *reservedOut = 0;
  return SQLITE_OK;
}
int noLockClose(sqlite3_file* id) { return closeUnixFile(fileOf(id)); }

// ---- dot-file locks ------------------------------------------------------------

int dotLock(sqlite3_file* id, int level) {
  unixFile* file = fileOf(id);
  if (file->locktype > kNoLock) {
    // Already locked: only the lock file's times are refreshed.
    file->locktype = level;
    rt::utimes(file->lockingContext, nullptr);
    return SQLITE_OK;
  }
  const int fd = rt::open(file->lockingContext, ndk::NDK_O_RDONLY | ndk::NDK_O_CREAT | ndk::NDK_O_EXCL, 0600);
  if (fd < 0) {
    const int error = rt::get_errno();
    if (error == ndk::NDK_EEXIST) return SQLITE_BUSY;
    const int rc = sqliteErrorFromPosixError(error, SQLITE_IOERR_LOCK);
    if (isLockError(rc)) file->lastErrno = error;
    return rc;
  }
  if (rt::close(fd) != 0) {
    file->lastErrno = rt::get_errno();
    return SQLITE_IOERR_CLOSE;
  }
  file->locktype = level;
  return SQLITE_OK;
}

int dotUnlock(sqlite3_file* id, int level) {
  unixFile* file = fileOf(id);
  if (file->locktype == level) return SQLITE_OK;
  if (level == kSharedLock) {
    file->locktype = kSharedLock;
    return SQLITE_OK;
  }
  if (rt::unlink(file->lockingContext) != 0) {
    const int error = rt::get_errno();
    if (error != ndk::NDK_ENOENT) {
      const int rc = sqliteErrorFromPosixError(error, SQLITE_IOERR_UNLOCK);
      if (isLockError(rc)) file->lastErrno = error;
      return rc;
    }
  }
  file->locktype = kNoLock;
  return SQLITE_OK;
}

int dotCheckReservedLock(sqlite3_file* id, int* reservedOut) {
  unixFile* file = fileOf(id);
  *reservedOut = file->locktype > kSharedLock || rt::access(file->lockingContext, 1) == 0 ? 1 : 0;
  return SQLITE_OK;
}

int dotClose(sqlite3_file* id) {
  unixFile* file = fileOf(id);
  if (!file) return SQLITE_OK;
  dotUnlock(id, kNoLock);
  sqlite3_free(file->lockingContext);
  file->lockingContext = nullptr;
  return closeUnixFile(file);
}

// ---- the method sets -------------------------------------------------------------

constexpr sqlite3_io_methods methodSet(int (*close)(sqlite3_file*), int (*lock)(sqlite3_file*, int),
                                       int (*unlock)(sqlite3_file*, int), int (*check)(sqlite3_file*, int*)) {
  sqlite3_io_methods m{};
  m.iVersion = 1;
  m.xClose = close;
  m.xRead = unixRead;
  m.xWrite = unixWrite;
  m.xTruncate = unixTruncate;
  m.xSync = unixSync;
  m.xFileSize = unixFileSize;
  m.xLock = lock;
  m.xUnlock = unlock;
  m.xCheckReservedLock = check;
  m.xFileControl = unixFileControl;
  m.xSectorSize = unixSectorSize;
  m.xDeviceCharacteristics = unixDeviceCharacteristics;
  return m;
}

const sqlite3_io_methods kPosixMethods = methodSet(posixClose, posixLock, posixUnlock, posixCheckReservedLock);
const sqlite3_io_methods kNoLockMethods = methodSet(noLockClose, noLock, noLock, noCheckReservedLock);
const sqlite3_io_methods kDotFileMethods = methodSet(dotClose, dotLock, dotUnlock, dotCheckReservedLock);

}  // namespace

const sqlite3_io_methods* posixMethods() { return &kPosixMethods; }
const sqlite3_io_methods* noLockMethods() { return &kNoLockMethods; }
const sqlite3_io_methods* dotFileMethods() { return &kDotFileMethods; }

// ---- shared helpers ----------------------------------------------------------------

uint32_t pathHash(const char* path) {
  uint32_t h = 0;
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(path); *p; ++p) {
    unsigned c = *p;
    if (c >= 'A' && c <= 'Z') c = c - 'A' + 'a';
    h = h ^ (h << 3) ^ c;
  }
  return h;
}

uint8_t* copySecret(const uint8_t* data, int32_t n) {
  if (!data || n <= 0) return nullptr;
  auto* copy = static_cast<uint8_t*>(sqlite3_malloc(n));
  if (copy) std::memcpy(copy, data, size_t(n));
  return copy;
}

void freeSecret(uint8_t* data, int32_t n) {
  if (!data) return;
  if (n > 0) wipeSecret(data, size_t(n));
  sqlite3_free(data);
}

char* copyText(const char* text) {
  if (!text) return nullptr;
  const size_t n = std::strlen(text) + 1;
  auto* copy = static_cast<char*>(sqlite3_malloc(int(n)));
  if (copy) std::memcpy(copy, text, n);
  return copy;
}

void freeKeptDescriptor(KeptDescriptor* record) {
  if (!record) return;
  freeSecret(record->key, record->keyLength);
  sqlite3_free(record->path);
  wipeSecret(record, sizeof *record);
  sqlite3_free(record);
}

void enterMutex() { sqlite3_mutex_enter(sqlite3_mutex_alloc(SQLITE_MUTEX_STATIC_MAIN)); }
void leaveMutex() { sqlite3_mutex_leave(sqlite3_mutex_alloc(SQLITE_MUTEX_STATIC_MAIN)); }

KeptDescriptor* takeKeptDescriptor(const char* path, uint32_t hash, int flags, const ndk::timespec& stamp) {
  for (OpenCount* open = g_openList; open; open = open->next) {
    if (open->id.pathHash != hash) continue;
    for (KeptDescriptor** link = &open->kept; *link; link = &(*link)->next) {
      KeptDescriptor* k = *link;
      if (k->flags != flags || std::strcmp(k->path, path) != 0 || k->mountStamp.tv_sec != stamp.tv_sec ||
          k->mountStamp.tv_nsec != stamp.tv_nsec)
        continue;
      *link = k->next;
      k->next = nullptr;
      return k;
    }
  }
  return nullptr;
}

int findLockInfo(unixFile* file, const char* path) {
  log(2, "sqlite_os_unix: findLockInfo");
  ndk::stat st{};
  if (rt::fstat(file->h, &st) != 0) {
    // The handset has no EOVERFLOW: every failure is an I/O error.
    file->lastErrno = rt::get_errno();
    log(2, "sqlite_os_unix: findLockInfo fail %d", file->lastErrno);
    return SQLITE_IOERR;
  }
  log(2, "sqlite_os_unix: findLockInfo fstat ok");
  const FileIdentity id{st.st_dev, file->pathHash};
  int rc = SQLITE_OK;
  LockInfo* lock = acquireRecord(&g_lockList, id, path);
  OpenCount* open = lock ? acquireRecord(&g_openList, id, path) : nullptr;
  if (!open) {
    releaseLockInfo(lock);
    lock = nullptr;
    rc = SQLITE_NOMEM;
  }
  file->pLock = lock;
  file->pOpen = open;
  log(2, "sqlite_os_unix: findLockInfo exiting %d", rc);
  return rc;
}

int closeUnixFile(unixFile* file) {
  int rc = SQLITE_OK;
  if (file->dirfd >= 0) {
    if (rt::close(file->dirfd) != 0) {
      file->lastErrno = rt::get_errno();
      rc = SQLITE_IOERR_DIR_CLOSE;
    }
    file->dirfd = -1;
  }
  if (file->h >= 0) {
    if (rt::close(file->h) != 0) {
      file->lastErrno = rt::get_errno();
      rc = SQLITE_IOERR_CLOSE;
    }
    file->h = -1;
  }
  freeKeptDescriptor(file->pUnused);
  freeSecret(file->contextPtr, file->keyLength);
  file->contextPtr = nullptr;
  file->keyLength = 0;
  file->dataOffset = 0;
  std::memset(file, 0, sizeof *file);
  return rc;
}

}  // namespace sqlitelayer

int sqliteErrorFromPosixError(int posixError, int defaultCode) {
  switch (posixError) {
    case 0: return SQLITE_OK;
    case ndk::NDK_EAGAIN:
    case ndk::NDK_ETIMEDOUT:
    case ndk::NDK_EBUSY:
    case ndk::NDK_EINTR:
    case ndk::NDK_ENOLCK: return SQLITE_BUSY;
    case ndk::NDK_EACCES:
      return defaultCode == SQLITE_IOERR_LOCK || defaultCode == SQLITE_IOERR_UNLOCK ||
                     defaultCode == SQLITE_IOERR_RDLOCK || defaultCode == SQLITE_IOERR_CHECKRESERVEDLOCK
                 ? SQLITE_BUSY
                 : SQLITE_PERM;
    case ndk::NDK_EPERM: return SQLITE_PERM;
    case ndk::NDK_EDEADLK: return SQLITE_IOERR_BLOCKED;
    default: return defaultCode;
  }
}

}  // namespace Aurel::Platform
