// The database-file layer: SQLite's VFS records, opening (media, mount
// stamps, the encryption-info hook, kept descriptors, temporary names), the
// VFS methods and the I/O every method set shares. Locking and closing are
// in DatabaseLocks.cpp.
#include "platform/DatabaseFileLayer.h"

#include <sqlite3.h>

#include <cstring>

#include "nativedk/runtime.h"
#include "nativedk/stdio.h"
#include "ndk/errno.h"
#include "ndk/stat.h"
#include "ndk/time.h"
#include "ndk/vfs.h"
#include "platform/AES.h"
#include "platform/EncryptedFile.h"
#include "platform/EncryptionInfoHooks.h"
#include "platform/Log.h"
#include "platform/Memory.h"
#include "unix_file.h"

namespace Aurel::Platform {
namespace sqlitelayer {
namespace {

namespace rt = ndk::rt;

constexpr int kMaxPathname = 512;
// The platform's access modes.
constexpr int kAccessExists = 1, kAccessWrite = 0x10, kAccessRead = 0x20, kAccessExecute = 0x08;
constexpr const char kTempPrefix[] = "etilqs_";
constexpr const char kTempCharacters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
constexpr int kTempRandom = 15;
// Plaintext offsets end where a file would reach 2 GiB with its header,
// trailing byte and the last block's rest.
constexpr int64_t kLastOffset = INT32_MAX - 32;

unixFile* fileOf(sqlite3_file* id) { return reinterpret_cast<unixFile*>(id); }

// A path for the log: control characters and bytes above 0x7e escaped (a
// path can hold what a page named), cut to fit.
struct LogPath {
  char text[160];
  explicit LogPath(const char* path) {
    static const char kHex[] = "0123456789abcdef";
    size_t n = 0;
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(path ? path : "(none)");
         *p && n + 5 < sizeof text; ++p) {
      if (*p >= 0x20 && *p < 0x7f && *p != '\\') {
        text[n++] = char(*p);
      } else {
        text[n++] = '\\';
        text[n++] = 'x';
        text[n++] = kHex[*p >> 4];
        text[n++] = kHex[*p & 15];
      }
    }
    text[n] = 0;
  }
};

// ---- opening ---------------------------------------------------------------------

bool sameStamp(const ndk::timespec& a, const ndk::timespec& b) { return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec; }

// The folder for temporary files: the first candidate that exists, is a
// folder and may be written, else ".".
const char* temporaryFolder() {
  // TMPDIR is read once, by the first open of a temporary file.
  static const char* const setting = rt::getenv("TMPDIR");
  const char* candidates[] = {sqlite3_temp_directory, setting, "/var/tmp", "/usr/tmp", "/tmp", "."};
  for (const char* folder : candidates) {
    if (!folder) continue;
    ndk::stat st{};
    if (rt::stat(folder, &st) != 0 || (st.st_mode & ndk::NDK_S_IFMT) != ndk::NDK_S_IFDIR) continue;
    if (rt::access(folder, kAccessWrite | kAccessExecute) != 0) continue;
    return folder;
  }
  return ".";
}

// A fresh temporary name in `buffer` (size bytes): the folder, "/etilqs_"
// and 15 random characters.
int temporaryName(char* buffer, int size) {
  const char* folder = temporaryFolder();
  if (int(std::strlen(folder)) + 24 >= size) return SQLITE_ERROR;
  do {
    sqlite3_snprintf(size - 17, buffer, "%s/%s", folder, kTempPrefix);
    size_t at = std::strlen(buffer);
    unsigned char random[kTempRandom];
    sqlite3_randomness(kTempRandom, random);
    for (int i = 0; i < kTempRandom; ++i) buffer[at++] = kTempCharacters[random[i] % (sizeof kTempCharacters - 1)];
    buffer[at] = 0;
  } while (rt::access(buffer, kAccessExists) == 0);
  return SQLITE_OK;
}

// The key the hook answered, with the release owed to it.
struct HookAnswer {
  uint8_t* key = nullptr;
  int32_t keyLength = 0;
  int32_t dataOffset = 0;
  ~HookAnswer() {
    if (!key) return;
    // The hook's buffer is wiped before it goes back.
    if (keyLength > 0) wipeSecret(key, size_t(keyLength));
    if (EncryptionInfoReleaseHook release = encryptionInfoReleaseHook()) release(key);
  }
};

bool usableKey(int32_t keyLength, int32_t dataOffset) {
  return (keyLength == 16 || keyLength == 24 || keyLength == 32) && dataOffset >= 0;
}

// Descriptor, folder and flags set, the method set chosen; the file's own
// part of the open.
int fillInUnixFile(unixFile* file, sqlite3_vfs* vfs, int fd, const char* path, bool mainDb) {
  file->h = fd;
  file->dirfd = -1;
  file->fileFlags = 0;
  file->pathHash = pathHash(path);
  const Locking locking = *static_cast<const Locking*>(vfs->pAppData);
  const sqlite3_io_methods* methods = noLockMethods();
  int rc = SQLITE_OK;
  if (mainDb) {
    switch (locking) {
      case Locking::wholeFile:
        file->fileFlags |= kWholeFileLocking;
        [[fallthrough]];
      case Locking::posix:
        methods = posixMethods();
        enterMutex();
        rc = findLockInfo(file, path);
        leaveMutex();
        break;
      case Locking::dotFile: {
        methods = dotFileMethods();
        const size_t n = std::strlen(path);
        file->lockingContext = static_cast<char*>(sqlite3_malloc(int(n + 6)));
        if (!file->lockingContext) rc = SQLITE_NOMEM;
        else sqlite3_snprintf(int(n + 6), file->lockingContext, "%s.lock", path);
        break;
      }
      case Locking::none:
        break;
    }
  }
  if (rc != SQLITE_OK) return rc;
  file->pMethod = methods;
  file->lastErrno = 0;
  return SQLITE_OK;
}

// What an open leaves behind when it fails: nothing, and no methods (SQLite
// then does not close the file).
void undoOpen(unixFile* file) {
  if (file->h >= 0) rt::close(file->h);
  sqlite3_free(file->lockingContext);
  freeKeptDescriptor(file->pUnused);
  freeSecret(file->contextPtr, file->keyLength);
  std::memset(file, 0, sizeof *file);
}

int unixOpen(sqlite3_vfs* vfs, const char* path, sqlite3_file* id, int flags, int* outFlags) {
  unixFile* file = fileOf(id);
  std::memset(file, 0, sizeof *file);
  file->h = -1;
  file->dirfd = -1;
  const bool readOnly = flags & SQLITE_OPEN_READONLY;
  bool readWrite = flags & SQLITE_OPEN_READWRITE;
  const bool deleteOnClose = flags & SQLITE_OPEN_DELETEONCLOSE;
  const bool exclusive = flags & SQLITE_OPEN_EXCLUSIVE;
  // The type bit, not "the flags above the low byte": SQLite sets more bits
  // there.
  const bool mainDb = flags & SQLITE_OPEN_MAIN_DB;

  char temporary[kMaxPathname + 1];
  HookAnswer answer;
  KeptDescriptor* kept = nullptr;
  ndk::timespec stamp{};
  int rc = SQLITE_OK;
  int fd = -1;

  do {
    if (path) {
      log(2, "sqlite_os_unix: zpath %s", LogPath(path).text);
    } else {
      if ((rc = temporaryName(temporary, int(sizeof temporary))) != SQLITE_OK) break;
      path = temporary;
    }
    const char* root = mediaRootOf(path);
    if (!root) {
      log(2, "sqlite_os_unix: bad partition");
      rc = SQLITE_IOERR;
      break;
    }
    if (rt::ismount(root, &stamp) != 1) {
      rc = SQLITE_IOERR;
      break;
    }
    const int accessFlags = flags & (SQLITE_OPEN_READONLY | SQLITE_OPEN_READWRITE);
    if (mainDb) {
      ndk::stat st{};
      if (rt::stat(path, &st) == 0) {
        enterMutex();
        kept = takeKeptDescriptor(path, pathHash(path), accessFlags, stamp);
        leaveMutex();
      }
      if (kept) {
        fd = kept->fd;
        file->pUnused = kept;
      } else {
        file->pUnused = static_cast<KeptDescriptor*>(sqlite3_malloc(int(sizeof(KeptDescriptor))));
        if (!file->pUnused) {
          rc = SQLITE_NOMEM;
          break;
        }
        std::memset(file->pUnused, 0, sizeof *file->pUnused);
        file->pUnused->fd = -1;
      }
    }
    int openFlags = readOnly ? ndk::NDK_O_RDONLY : readWrite ? ndk::NDK_O_RDWR : 0;
    if (exclusive) openFlags |= ndk::NDK_O_EXCL;

    if (!kept) {
      EncryptionInfoHook hook = encryptionInfoHook();
      if (!hook || hook(path, &answer.key, &answer.keyLength, &answer.dataOffset) < 0 ||
          !usableKey(answer.keyLength, answer.dataOffset) || !answer.key) {
        rc = SQLITE_IOERR;
        break;
      }
      fd = openMediaFile(path, openFlags);
      log(2, "sqlite_os_unix: unixOpen (%s %d)", LogPath(path).text, fd);
      if (fd < 0 && rt::get_errno() != ndk::NDK_EISDIR && readWrite && !exclusive) {
        // Once more for reading only, through the same mount checks.
        flags &= ~(SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
        flags |= SQLITE_OPEN_READONLY;
        readWrite = false;
        openFlags = ndk::NDK_O_RDONLY;
        fd = openMediaFile(path, openFlags);
      }
      if (fd < 0) {
        rc = SQLITE_CANTOPEN;
        break;
      }
      file->h = fd;
    } else {
      file->h = fd;
    }
    if (outFlags) *outFlags = flags;
    if (file->pUnused) {
      file->pUnused->fd = fd;
      file->pUnused->flags = flags & (SQLITE_OPEN_READONLY | SQLITE_OPEN_READWRITE);
    }

    // The file's own key copy, and the one its kept-descriptor record keeps
    // for a later open of the same path.
    const uint8_t* key = kept ? kept->key : answer.key;
    const int32_t keyLength = kept ? kept->keyLength : answer.keyLength;
    const int32_t dataOffset = kept ? kept->dataOffset : answer.dataOffset;
    file->contextPtr = copySecret(key, keyLength);
    if (!file->contextPtr) {
      log(2, "sqlite_os_unix B %d!!!", int(keyLength));
      rc = SQLITE_NOMEM;
      break;
    }
    file->keyLength = keyLength;
    file->dataOffset = dataOffset;
    file->isEncrypted = 1;
    if (file->pUnused && !kept) {
      KeptDescriptor* record = file->pUnused;
      record->key = copySecret(key, keyLength);
      record->path = copyText(path);
      if (!record->key || !record->path) {
        rc = SQLITE_NOMEM;
        break;
      }
      record->keyLength = keyLength;
      record->dataOffset = dataOffset;
      record->mountStamp = stamp;
    }

    if (deleteOnClose) rt::unlink(path);

    if ((rc = fillInUnixFile(file, vfs, fd, path, mainDb)) != SQLITE_OK) {
      log(2, "sqlite_os_unix fail A %d!!!", rc);
      break;
    }
    const int at = rt::lseek(fd, 0, ndk::NDK_SEEK_CUR);
    log(2, "sqlite_os_unix openA %d", at);
    log(2, "sqlite_os_unix openB %d", rt::lseek(fd, 0, ndk::NDK_SEEK_END));
    log(2, "sqlite_os_unix openC %d", rt::lseek(fd, at, ndk::NDK_SEEK_SET));
  } while (false);

  if (rc != SQLITE_OK) undoOpen(file);
  log(2, "sqlite_os_unix open End %d", rc);
  return rc;
}

// ---- the other VFS methods -------------------------------------------------------

// The folder of `path`, opened for reading: the path cut at its last "/"
// after the first two characters, or after the first one ("/x" gives "/").
int openDirectory(const char* path, int* fd) {
  log(2, "sqlite_os_unix: openDirectory");
  char folder[kMaxPathname + 1];
  sqlite3_snprintf(int(sizeof folder), folder, "%s", path);
  int cut = int(std::strlen(folder));
  while (cut > 1 && folder[cut] != '/') --cut;
  folder[cut > 1 ? cut : 1] = 0;
  *fd = rt::open(folder, ndk::NDK_O_RDONLY, 0);
  log(2, "sqlite_os_unix: openDir %d %d", *fd, rt::get_errno());
  return *fd < 0 ? SQLITE_CANTOPEN : SQLITE_OK;
}

int unixDelete(sqlite3_vfs*, const char* path, int) {
  const int unlinked = rt::unlink(path);
  const int error = rt::get_errno();
  log(2, "sqlite_os_unix: unlink %d %s %d", unlinked, LogPath(path).text, error);
  // A file left behind is a failure: a journal that stays would later roll
  // back what was committed.
  if (unlinked != 0) return error == ndk::NDK_ENOENT ? SQLITE_IOERR_DELETE_NOENT : SQLITE_IOERR_DELETE;
  int fd = -1;
  // A folder that cannot be opened cannot be synced either; the file is
  // gone all the same.
  if (openDirectory(path, &fd) != SQLITE_OK) return SQLITE_OK;
  int rc = SQLITE_OK;
  if (rt::fsync(fd) != 0) rc = SQLITE_IOERR_DIR_FSYNC;
  if (rt::close(fd) != 0 && rc == SQLITE_OK) rc = SQLITE_IOERR_DIR_CLOSE;
  return rc;
}

int unixAccess(sqlite3_vfs*, const char* path, int kind, int* result) {
  int mode = kAccessExists;
  if (kind == SQLITE_ACCESS_READWRITE) mode = kAccessRead | kAccessWrite;
  else if (kind == SQLITE_ACCESS_READ) mode = kAccessRead;
  *result = rt::access(path, mode) == 0 ? 1 : 0;
  return SQLITE_OK;
}

int unixFullPathname(sqlite3_vfs*, const char* path, int size, char* out) {
  if (size <= 0) return SQLITE_CANTOPEN;
  out[size - 1] = 0;
  if (path[0] == '/') {
    sqlite3_snprintf(size, out, "%s", path);
    return SQLITE_OK;
  }
  char folder[kMaxPathname + 1];
  if (!rt::getcwd(folder, sizeof folder)) return SQLITE_CANTOPEN;
  // The current folder is "/": no second slash.
  const size_t n = std::strlen(folder);
  sqlite3_snprintf(size, out, n > 0 && folder[n - 1] == '/' ? "%s%s" : "%s/%s", folder, path);
  return SQLITE_OK;
}

// Extensions are not loaded from files.
void* unixDlOpen(sqlite3_vfs*, const char*) { return nullptr; }
void unixDlError(sqlite3_vfs*, int size, char* out) {
  if (size > 0) sqlite3_snprintf(size, out, "Loadable extensions are not supported");
}
void (*unixDlSym(sqlite3_vfs*, void*, const char*))(void) { return nullptr; }
void unixDlClose(sqlite3_vfs*, void*) {}

int unixRandomness(sqlite3_vfs*, int n, char* out) {
  std::memset(out, 0, size_t(n > 0 ? n : 0));
  const int fd = rt::open("/dev/entropy", ndk::NDK_O_RDONLY, 0);
  if (fd < 0) {
    // No entropy device: the time and the process number.
    if (n < 8) return 0;
    const int32_t now = rt::time(nullptr);
    const int32_t pid = rt::getpid();
    std::memcpy(out, &now, 4);
    std::memcpy(out + 4, &pid, 4);
    return 8;
  }
  int got = 0;
  while (got < n) {
    const int r = rt::read(fd, out + got, size_t(n - got));
    if (r <= 0) break;
    got += r;
  }
  rt::close(fd);
  return got;
}

// The root task sleeps in microseconds; SQLite's busy handler asks for
// steps of a few milliseconds.
int unixSleep(sqlite3_vfs*, int microseconds) {
  if (microseconds <= 0) return 0;
  rt::usleep(uint32_t(microseconds));
  return microseconds;
}

int unixCurrentTime(sqlite3_vfs*, double* julianDay) {
  ndk::timeval now{};
  rt::gettimeofday(&now, nullptr);
  *julianDay = double(now.tv_sec) / 86400.0 + 2440587.5 + double(now.tv_usec) / 86400000000.0;
  return SQLITE_OK;
}

int unixGetLastError(sqlite3_vfs*, int, char*) { return 0; }

// ---- the records -----------------------------------------------------------------

const Locking kLockings[] = {Locking::posix, Locking::none, Locking::dotFile, Locking::wholeFile};

constexpr sqlite3_vfs record(const char* name, const Locking* locking) {
  sqlite3_vfs v{};
  v.iVersion = 1;
  v.szOsFile = int(sizeof(unixFile));
  v.mxPathname = kMaxPathname;
  v.zName = name;
  v.pAppData = const_cast<Locking*>(locking);
  v.xOpen = unixOpen;
  v.xDelete = unixDelete;
  v.xAccess = unixAccess;
  v.xFullPathname = unixFullPathname;
  v.xDlOpen = unixDlOpen;
  v.xDlError = unixDlError;
  v.xDlSym = unixDlSym;
  v.xDlClose = unixDlClose;
  v.xRandomness = unixRandomness;
  v.xSleep = unixSleep;
  v.xCurrentTime = unixCurrentTime;
  v.xGetLastError = unixGetLastError;
  return v;
}

sqlite3_vfs g_records[] = {
    record("ndk-unix", &kLockings[0]),
    record("ndk-unix-none", &kLockings[1]),
    record("ndk-unix-dotfile", &kLockings[2]),
    record("ndk-unix-wfl", &kLockings[3]),
};

}  // namespace

// ---- the I/O every method set shares ---------------------------------------------

int unixRead(sqlite3_file* id, void* buffer, int amount, sqlite3_int64 offset) {
  unixFile* file = fileOf(id);
  auto* out = static_cast<uint8_t*>(buffer);
  if (amount <= 0) return SQLITE_OK;
  // Nothing is stored past the offsets the format can hold.
  int32_t wanted = amount;
  if (offset < 0 || offset >= kLastOffset - file->dataOffset) wanted = 0;
  else if (offset + amount > kLastOffset - file->dataOffset) wanted = int32_t(kLastOffset - file->dataOffset - offset);
  int32_t got = 0;
  int32_t rc = kEncryptedOk;
  log(2, "os_unix: b4 readEncryptedFile-> (id->contextPtr %x id %x)\n",
      unsigned(reinterpret_cast<uintptr_t>(file->contextPtr)), unsigned(reinterpret_cast<uintptr_t>(file)));
  if (wanted > 0)
    rc = readEncryptedFile(file->h, file->dataOffset, file->contextPtr, file->keyLength, out, wanted,
                           int32_t(offset), &got);
  log(2, "os_unix: aft readEncryptedFile(fs=%d read=%d i->contextPtr %x )\n", int(rc), int(rc ? -1 : got),
      unsigned(reinterpret_cast<uintptr_t>(file->contextPtr)));
  if (rc == kEncryptedBadRange) {
    // A read that starts at or past the end is short, not an error.
    int32_t size = 0;
    if (measureEncryptedFile(file->h, file->dataOffset, &size) == kEncryptedOk && offset >= size) {
      rc = kEncryptedOk;
      got = 0;
    }
  }
  if (rc != kEncryptedOk) {
    file->lastErrno = rt::get_errno();
    return SQLITE_IOERR_READ;
  }
  if (got == amount) return SQLITE_OK;
  std::memset(out + got, 0, size_t(amount - got));
  file->lastErrno = 0;
  return SQLITE_IOERR_SHORT_READ;
}

int unixWrite(sqlite3_file* id, const void* buffer, int amount, sqlite3_int64 offset) {
  unixFile* file = fileOf(id);
  const auto* data = static_cast<const uint8_t*>(buffer);
  if (offset < 0 || offset + amount > kLastOffset - file->dataOffset) {
    file->lastErrno = 0;
    return SQLITE_FULL;
  }
  int written = 0;
  while (amount > 0) {
    // The routines encrypt what they write in place: SQLite's page stays as
    // it is.
    int step = -1;
    if (auto* copy = static_cast<uint8_t*>(sqlite3_malloc(amount))) {
      std::memcpy(copy, data, size_t(amount));
      const int32_t rc = writeEncryptedFile(file->h, file->dataOffset, file->contextPtr, file->keyLength, copy,
                                            amount, int32_t(offset));
      sqlite3_free(copy);
      step = rc == kEncryptedOk ? amount : -1;
    }
    if (step <= 0) {
      written = step;
      break;
    }
    amount -= step;
    offset += step;
    data += step;
    written += step;
  }
  if (amount == 0) return SQLITE_OK;
  if (written < 0) {
    file->lastErrno = rt::get_errno();
    return SQLITE_IOERR_WRITE;
  }
  file->lastErrno = 0;
  return SQLITE_FULL;
}

int unixTruncate(sqlite3_file* id, sqlite3_int64 size) {
  unixFile* file = fileOf(id);
  if (size < 0 || size > kLastOffset - file->dataOffset) return SQLITE_FULL;
  if (truncateEncryptedFile(file->h, file->dataOffset, file->contextPtr, file->keyLength, int32_t(size)) != 0) {
    file->lastErrno = rt::get_errno();
    return SQLITE_IOERR_TRUNCATE;
  }
  return SQLITE_OK;
}

int unixSync(sqlite3_file* id, int) {
  unixFile* file = fileOf(id);
  if (rt::fsync(file->h) != 0) {
    file->lastErrno = rt::get_errno();
    return SQLITE_IOERR_FSYNC;
  }
  return SQLITE_OK;
}

int unixFileSize(sqlite3_file* id, sqlite3_int64* size) {
  unixFile* file = fileOf(id);
  log(2, "sqlite_os_unix: unixFileSize (using lseek!)");
  // The end of the file and its last byte; the position does not matter
  // to the layer, whose every read and write seeks first.
  int32_t bytes = 0;
  const int32_t rc = measureEncryptedFile(file->h, file->dataOffset, &bytes);
  if (rc != kEncryptedOk) {
    if (rc == kEncryptedSeekFailed) file->lastErrno = rt::get_errno();
    *size = 0;
    return SQLITE_IOERR_FSTAT;
  }
  // A plaintext of one byte counts as empty.
  *size = bytes == 1 ? 0 : bytes;
  log(2, "sqlite_os_unix: unixFileSize %d %d %d", int(uint32_t(*size)), int(uint64_t(*size) >> 32), file->h);
  return SQLITE_OK;
}

int unixFileControl(sqlite3_file* id, int op, void* argument) {
  unixFile* file = fileOf(id);
  switch (op) {
    case SQLITE_FCNTL_LOCKSTATE:
      *static_cast<int*>(argument) = file->locktype;
      return SQLITE_OK;
    case SQLITE_FCNTL_LAST_ERRNO:
      *static_cast<int*>(argument) = file->lastErrno;
      return SQLITE_OK;
    default:
      // SQLite asks many things of a file (pragmas, syncs, size hints) and
      // carries on when the layer does not know them.
      log(2, "SQLITE_NOTFOUND %s %d", "DatabaseFileLayer", op);
      return SQLITE_NOTFOUND;
  }
}

int unixSectorSize(sqlite3_file*) { return 512; }
int unixDeviceCharacteristics(sqlite3_file*) { return 0; }

}  // namespace sqlitelayer

const char* mediaRootOf(const char* path) {
  if (!path) return nullptr;
  if (std::strncmp(path, "/media/mmc/", 11) == 0) return "/media/mmc";
  if (std::strncmp(path, "/media/usd/", 11) == 0) return "/media/usd";
  return nullptr;
}

int openMediaFile(const char* path, int flags) {
  const char* root = mediaRootOf(path);
  if (!root) {
    log(2, "path does not specify media.");
    return -1;
  }
  ndk::timespec before{}, after{};
  int mounted = ndk::rt::ismount(root, &before);
  if (mounted != 1) {
    log(2, "ismount returns %d with errno %d!", mounted, ndk::rt::get_errno());
    return -1;
  }
  const int fd = ndk::rt::open(path, flags, 0644);
  if (fd == -1) {
    log(2, "open fails with errno %d!", ndk::rt::get_errno());
    return -1;
  }
  mounted = ndk::rt::ismount(root, &after);
  if (mounted != 1) {
    log(2, "ismount returns %d with errno %d!", mounted, ndk::rt::get_errno());
  } else if (!sqlitelayer::sameStamp(before, after)) {
    log(2, "Remounted!");
  } else {
    return fd;
  }
  ndk::rt::close(fd);
  return -1;
}

int registerDatabaseFileLayer() {
  int rc = sqlite3_initialize();
  if (rc != SQLITE_OK) return rc;
  // The default last, so that it stays the default.
  for (int i = 3; i >= 0 && rc == SQLITE_OK; --i) rc = sqlite3_vfs_register(&sqlitelayer::g_records[i], i == 0);
  return rc;
}

void unregisterDatabaseFileLayer() {
  for (sqlite3_vfs& v : sqlitelayer::g_records) sqlite3_vfs_unregister(&v);
}

void startDatabaseFileLayer() {
  static const sqlite3_mem_methods kHostMemory = {
      [](int n) { return HostAlloc::malloc(size_t(n > 0 ? n : 1)); },
      [](void* p) { HostAlloc::free(p); },
      [](void* p, int n) { return HostAlloc::realloc(p, size_t(n > 0 ? n : 1)); },
      [](void* p) { return int(HostAlloc::usableSize(p)); },
      [](int n) { return (n + 7) & ~7; },
      [](void*) { return SQLITE_OK; },
      [](void*) {},
      nullptr,
  };
  if (sqlite3_config(SQLITE_CONFIG_MALLOC, &kHostMemory) != SQLITE_OK)
    log(0, "sqlite_os_unix: SQLite's memory stays its own");
  const int rc = registerDatabaseFileLayer();
  log(rc == SQLITE_OK ? 2 : 0, "sqlite_os_unix: file layer registered %d", rc);
}

}  // namespace Aurel::Platform
