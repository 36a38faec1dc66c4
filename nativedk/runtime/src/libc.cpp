// The small library functions beside standard I/O: working directory,
// entropy, temporary names and calendar time, and the host's conveniences
// over the stubs.
#include <cstring>

#include "nativedk/runtime.h"
#include "nativedk/stdio.h"
#include "ndk/errno.h"
#include "ndk/shm.h"
#include "ndk/stat.h"
#include "ndk/vfs.h"

namespace ndk::rt {

namespace {

constexpr size_t kEntropyMax = 65536;
constexpr int kTmpnamTries = 1025;
// The 5 characters of "/tmp/", these 18 and the closing NUL make 24, the size of g_tmpnam_buffer,
// so change them together. A caller's own buffer needs the same room.
constexpr int kTmpnamRandom = 18;
// 63 characters: no lower-case n.
constexpr char kTmpnamAlphabet[] =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmopqrstuvwxyz0123456789._";
// The subtraction drops the literal's NUL. tmpnam scales by a literal 63, so a changed alphabet
// needs that factor changed too.
static_assert(sizeof kTmpnamAlphabet - 1 == 63);
char g_tmpnam_buffer[24];

constexpr int kYearLength[2] = {365, 366};
constexpr int kMonthLength[2][12] = {{31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31},
                                     {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31}};

bool is_leap(int64_t year) { return year % 400 == 0 || (year % 4 == 0 && year % 100 != 0); }

// Days from 1 January 1970 to 1 January of `year` (negative before 1970).
int64_t days_before(int64_t year) {
  auto leaps = [](int64_t y) { return y / 4 - y / 100 + y / 400; };  // leap years in [1, y]
  // The second part adds the leap days between the two years: for 1973 it is 365 * 3 + 478 - 477 =
  // 1096.
  return 365 * (year - 1970) + leaps(year - 1) - leaps(1969);
}

}  // namespace

bool is_fifo(const char* path) {
  ndk::stat st{};
  return stat(path, &st) == 0 && (st.st_mode & ndk::NDK_S_IFMT) == ndk::NDK_S_IFIFO;
}

int set_nonblocking(int fd) {
  // F_GETFL answers the flags as its result; F_SETFL takes them in the
  // first word of the record.
  ndk::flock word{};
  int flags = fcntl(fd, ndk::NDK_F_GETFL, &word);
  if (flags < 0) return -1;
  // The new bit is added to the flags just read, so those already set on the descriptor survive.
  uint32_t want = uint32_t(flags) | uint32_t(ndk::NDK_O_NONBLOCK);
  static_assert(sizeof(ndk::flock) >= sizeof want);
  std::memcpy(&word, &want, sizeof want);
  return fcntl(fd, ndk::NDK_F_SETFL, &word) < 0 ? -1 : 0;
}

int shm_remove(int id) {
  ndk::shmid_ds ds{};
  return shmctl(id, ndk::NDK_IPC_RMID, &ds);
}

char* getcwd(char* buffer, size_t size) {
  if (!buffer) {
    set_errno(ndk::NDK_EFAULT);
    return nullptr;
  }
  // The answer is always "/", which takes two bytes with its NUL.
  if (size < 2) {
    set_errno(ndk::NDK_EINVAL);
    return nullptr;
  }
  buffer[0] = '/';
  buffer[1] = 0;
  return buffer;
}

int read_entropy(void* buffer, size_t length) {
  if (!buffer || length == 0 || length > kEntropyMax) return -1;
  int fd = open("/dev/entropy", 1, 0400);
  if (fd < 0) return -1;
  int n = read(fd, buffer, length);
  close(fd);
  // A short read counts as a failure, so on success the whole buffer is filled. The bound on
  // length also keeps this cast to int exact.
  return n == int(length) ? 0 : -1;
}

char* tmpnam(char* buffer) {
  char* name = buffer ? buffer : g_tmpnam_buffer;
  std::memcpy(name, "/tmp/", 5);
  for (int attempt = 0; attempt < kTmpnamTries; ++attempt) {
    uint8_t bytes[kTmpnamRandom];
    if (read_entropy(bytes, sizeof bytes) != 0) return nullptr;
    // Scaling maps a byte onto 0 to 62 without a retry: 0 gives 0, and 255 gives 16065 / 256 = 62.
    for (int i = 0; i < kTmpnamRandom; ++i)
      name[5 + i] = kTmpnamAlphabet[(unsigned(bytes[i]) * 63) / 256];
    name[5 + kTmpnamRandom] = 0;
    ndk::stat st;
    // Only ENOENT proves the name unused. A stat that succeeds, or fails for another reason, leads
    // to a fresh name.
    if (stat(name, &st) != 0 && get_errno() == ndk::NDK_ENOENT) return name;
  }
  return nullptr;
}

int32_t time(int32_t* out) {
  uint64_t ms = 0;
  if (getutctime(&ms) < 0) return -1;
  int32_t seconds = int32_t(ms / 1000);
  if (out) *out = seconds;
  return seconds;
}

ndk::tm* localtime_r(const uint32_t* time, ndk::tm* result) {
  uint64_t utc = uint64_t(*time) * 1000u;
  ndk_log_printf(0, "localtime_r: time %u.", unsigned(utc));
  uint64_t local = 0;
  int daylight = 0;
  // Without a local time the result falls back to UTC, with no daylight saving.
  if (getlocaltime(&utc, &local, &daylight) == -1) {
    local = utc;
    daylight = 0;
  }
  ndk_log_printf(0, "localtime_r: adjusted time %u.", unsigned(local));
  ndk_log_printf(0, "localtime_r: TZ and DST offset %u.", unsigned(local - utc));

  // Signed arithmetic: a zone west of UTC near the epoch gives a time just
  // before 1970 rather than a wrapped, far-future one.
  int64_t s = int64_t(local) / 1000;
  int64_t days = s / 86400;
  int64_t sod = s % 86400;
  // Division truncates towards zero, so a time before 1970 leaves a negative remainder: s = -3600
  // gives day 0 and -3600, which becomes day -1 and 82800, or 23:00.
  if (sod < 0) {
    sod += 86400;
    days -= 1;
  }
  // This is a first guess that ignores leap days, and the loops below correct it. Day 10956
  // guesses 2000 with yday -1, and the first loop turns that into 1999 with yday 364. Day -365
  // guesses 1968 with yday 366, and the second loop moves it to 1969 with yday 0.
  int64_t year = 1970 + days / 365 - (days < 0 ? 1 : 0);
  int64_t yday = days - days_before(year);
  while (yday < 0) {
    year -= 1;
    yday += kYearLength[is_leap(year)];
  }
  while (yday >= kYearLength[is_leap(year)]) {
    yday -= kYearLength[is_leap(year)];
    year += 1;
  }
  const int* months = kMonthLength[is_leap(year)];
  int month = 0;
  int64_t day = yday;
  while (month < 11 && day >= months[month]) day -= months[month++];

  result->tm_sec = int(sod % 60);
  result->tm_min = int((sod % 3600) / 60);
  result->tm_hour = int(sod / 3600);
  result->tm_mday = int(day + 1);
  result->tm_mon = month;
  result->tm_year = int(year - 1900);
  // Day 0 was a Thursday, hence the 4. The second modulo keeps days before 1970 in range: day -5
  // gives -1, then 6, a Saturday.
  result->tm_wday = int(((days + 4) % 7 + 7) % 7);
  result->tm_yday = int(yday);
  result->tm_isdst = daylight ? 1 : 0;
  return result;
}

}  // namespace ndk::rt
