// File and directory services over the simulated "/dev/fs0".
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "ndk/errno.h"
#include "ndk/vfs.h"
#include "root/files.h"
#include "root/log.h"
#include "sim/drivers.h"
#include "sim/fs0_driver.h"
#include "sim/kernel.h"
#include "sim/log_capture.h"

namespace {

// Runs the root file services against a new host folder for each test. The fixture registers the
// drivers, places fs0 in that folder and starts the file system, and the tests then work through
// root:: calls on paths such as "/tmp/a.txt". Calls without the prefix, such as symlink, accept or
// access, go to the host: they plant links, play the peer of a service or check an effect
// independently. A failed service is recognised by its result and then by getlasterr(), which has
// to be read before another service call can replace the code.
constexpr int RDONLY = ndk::NDK_O_RDONLY, WRONLY = ndk::NDK_O_WRONLY, RDWR = ndk::NDK_O_RDWR,
              NONBLOCK = ndk::NDK_O_NONBLOCK, APPEND = ndk::NDK_O_APPEND, CREAT = ndk::NDK_O_CREAT,
              EXCL = ndk::NDK_O_EXCL, TRUNC = ndk::NDK_O_TRUNC;

class Files : public ::testing::Test {
 protected:
  void SetUp() override {
    sim::drivers::register_all();
    // A fresh file system of this test's own: descriptors from 0.
    std::string tmpl = sim::kernel::run_folder() + "/fstest.XXXXXX";
    // mkdtemp replaces the X's in place, so tmpl holds the real folder name afterwards and the
    // paths below must be built after this call.
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    sim::drivers::register_fs0_at(tmpl + "/fs");
    ASSERT_EQ(root::init_file_system(), 1);
    host_ = sim::drivers::fs0_host_root();
    outside_ = tmpl + "/outside";
    ASSERT_FALSE(host_.empty());
  }
  // Creates or empties the file, and compares the count written so that a short write fails too. A
  // failed ASSERT returns from this helper only; the calling test goes on.
  void write_file(const char* path, const std::string& text) {
    int fd = root::open(path, CREAT | WRONLY | TRUNC, 0644);
    ASSERT_GE(fd, 0) << path;
    ASSERT_EQ(root::write(fd, text.data(), text.size()), int(text.size()));
    ASSERT_EQ(root::close(fd), 0);
  }
  // Makes a single read, so at most the first 256 bytes come back. The two marker texts let a
  // failed comparison show whether the open or the read went wrong.
  std::string read_file(const char* path) {
    int fd = root::open(path, RDONLY, 0);
    if (fd < 0) return "<none>";
    char buf[256];
    int n = root::read(fd, buf, sizeof buf);
    root::close(fd);
    return n < 0 ? "<error>" : std::string(buf, n);
  }
  // A peer's socket listening behind "/services/<name>", its path in
  // `where`; -1 after recording the failure.
  int listen_as_service(const char* name, std::string* where) {
    *where = sim::drivers::fs0_service_socket_path(name);
    mkdir((sim::kernel::run_folder() + "/services").c_str(), 0755);
    // bind refuses a path that already exists, and closing a listener leaves its socket file
    // behind, so a leftover is removed first. The tests unlink the path themselves when they are
    // done.
    unlink(where->c_str());
    // SOCK_SEQPACKET is connected like a stream but keeps message boundaries, which the
    // one-datagram check relies on.
    int listener = socket(AF_UNIX, SOCK_SEQPACKET, 0);
    if (listener < 0) {
      ADD_FAILURE() << "socket: " << strerror(errno);
      return -1;
    }
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // Copies at most one byte less than the array holds; the zeroed addr supplies the terminator.
    strncpy(addr.sun_path, where->c_str(), sizeof addr.sun_path - 1);
    // The backlog lets a connection complete before accept is called, so a test can open the
    // channel and accept it in the same thread.
    if (bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(listener, 1) != 0) {
      ADD_FAILURE() << "cannot listen at " << *where << ": " << strerror(errno);
      close(listener);
      return -1;
    }
    return listener;
  }
  // host_ is the host folder the services see as "/". outside_ lies beside the file system's
  // folder and is only a name until a test creates it.
  std::string host_, outside_;
};

// Descriptors are handed out lowest first, so three opens of "/dev/null" take 0, 1 and 2 and the
// first real file gets 3.
TEST_F(Files, NullDescriptorsComeFirstThenFilesFromThree) {
  EXPECT_EQ(root::open("/dev/null", RDWR), 0);
  EXPECT_EQ(root::open("/dev/null", RDWR), 1);
  EXPECT_EQ(root::open("/dev/null", RDWR), 2);
  int fd = root::open("/tmp/first", CREAT | RDWR, 0644);
  EXPECT_EQ(fd, 3);
  // A descriptor that is no terminal answers 0 with ENOTTY; a bad one fails with EBADF.
  EXPECT_EQ(root::isatty(0), 0);
  EXPECT_EQ(root::getlasterr(), ndk::NDK_ENOTTY);
  EXPECT_EQ(root::isatty(99), -1);
  EXPECT_EQ(root::getlasterr(), ndk::NDK_EBADF);
}

TEST_F(Files, RoundTripAppendSeekAndTruncate) {
  write_file("/tmp/a.txt", "hello");
  // The offset starts at 0, so without APPEND the six bytes would replace "hello" and leave just "
  // world".
  int fd = root::open("/tmp/a.txt", WRONLY | APPEND, 0);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(root::write(fd, " world", 6), 6);
  ASSERT_EQ(root::close(fd), 0);
  EXPECT_EQ(read_file("/tmp/a.txt"), "hello world");

  fd = root::open("/tmp/a.txt", RDWR, 0);
  ASSERT_GE(fd, 0);
  // The cases depend on their order, as the offset carries over in the 11-byte file: 6 from the
  // start, 6 - 2 = 4, 11 - 1 = 10, then the end at 11. A position before the start and an unknown
  // whence are refused.
  struct Case { int offset, whence, expect; } cases[] = {
      {6, 0, 6}, {-2, 1, 4}, {-1, 2, 10}, {0, 2, 11}, {-20, 0, -1}, {0, 7, -1}};
  for (auto c : cases) EXPECT_EQ(root::lseek(fd, c.offset, c.whence), c.expect) << c.offset << "," << c.whence;
  EXPECT_EQ(root::lseek(fd, 6, 0), 6);
  char w[5];
  EXPECT_EQ(root::read(fd, w, 5), 5);
  EXPECT_EQ(std::string(w, 5), "world");
  // The previous read ended at offset 11, the end of the file, which gives 0 and not an error.
  EXPECT_EQ(root::read(fd, w, 5), 0);
  EXPECT_EQ(root::ftruncate(fd, 5), 0);
  ndk::stat st;
  ASSERT_EQ(root::fstat(fd, &st), 0);
  EXPECT_EQ(st.st_size, 5);
  EXPECT_EQ(st.st_mode & ndk::NDK_S_IFMT, ndk::NDK_S_IFREG);
  EXPECT_EQ(st.st_mode & 0777, 0644u);
  EXPECT_EQ(root::fsync(fd), 0);
  int d = root::dup(fd);
  EXPECT_GT(d, fd);
  EXPECT_EQ(root::dup2(fd, 40), 40);
  EXPECT_EQ(root::lseek(40, 0, 0), 0);  // the copies share the offset
  // Moving by 0 from the current position only reports it. The offset stood at 11 before
  // descriptor 40 was rewound, so 0 here shows that d moved along.
  EXPECT_EQ(root::lseek(d, 0, 1), 0);
  EXPECT_EQ(root::close(fd), 0);
  EXPECT_EQ(root::close(d), 0);
  EXPECT_EQ(root::close(40), 0);
  EXPECT_EQ(root::close(40), -1);
  EXPECT_EQ(root::getlasterr(), ndk::NDK_EBADF);
}

TEST_F(Files, ErrorsCarryTheHandsetsNumbersAndLogTheService) {
  sim::LogCapture log;
  log.quiet();
  // The level is raised for the log checks below and put back to 0 at the end of the test.
  root::set_logging_level(1);
  EXPECT_EQ(root::open("/tmp/missing", RDONLY, 0), -1);
  EXPECT_EQ(root::getlasterr(), ndk::NDK_ENOENT);
  EXPECT_TRUE(log.contains("root_file: open2 failed"));
  write_file("/tmp/x", "1");
  EXPECT_EQ(root::open("/tmp/x", CREAT | EXCL | WRONLY, 0644), -1);
  EXPECT_EQ(root::getlasterr(), ndk::NDK_EEXIST);
  ASSERT_EQ(root::mkdir("/tmp/d", 0755), 0);
  EXPECT_EQ(root::mkdir("/tmp/d", 0755), -1);
  EXPECT_EQ(root::getlasterr(), ndk::NDK_EEXIST);
  EXPECT_TRUE(log.contains("root_file: mkdir failed"));
  EXPECT_EQ(root::open("/tmp/d", WRONLY, 0), -1);
  EXPECT_EQ(root::getlasterr(), ndk::NDK_EISDIR);
  write_file("/tmp/d/f", "x");
  EXPECT_EQ(root::rmdir("/tmp/d"), -1);
  EXPECT_EQ(root::getlasterr(), ndk::NDK_ENOTEMPTY);
  EXPECT_EQ(root::unlink("/tmp/d/f"), 0);
  EXPECT_EQ(root::rmdir("/tmp/d"), 0);
  char b[4];
  EXPECT_EQ(root::read(0x7fff, b, 4), -1);
  EXPECT_TRUE(log.contains("root_file: read failed"));
  // Descriptor 0 is not open in this test, yet the answer is EFAULT and not EBADF: the null buffer
  // is found first.
  EXPECT_EQ(root::read(0, nullptr, 4), -1);
  EXPECT_EQ(root::getlasterr(), ndk::NDK_EFAULT);
  root::set_logging_level(0);
}

TEST_F(Files, RenameAndStatTypes) {
  write_file("/tmp/old", "data");
  EXPECT_EQ(root::_rename("/tmp/old", "/tmp/new"), 0);
  ndk::stat st;
  EXPECT_EQ(root::stat("/tmp/old", &st), -1);
  EXPECT_EQ(root::getlasterr(), ndk::NDK_ENOENT);
  EXPECT_EQ(read_file("/tmp/new"), "data");
  ASSERT_EQ(root::mkfifo("/sys/fifo/p", 0600), 0);
  struct Case { const char* path; uint32_t type; } cases[] = {
      {"/tmp/new", ndk::NDK_S_IFREG}, {"/tmp", ndk::NDK_S_IFDIR}, {"/", ndk::NDK_S_IFDIR},
      {"/sys/fifo/p", ndk::NDK_S_IFIFO}, {"/dev/null", ndk::NDK_S_IFCHR}};
  for (auto c : cases) {
    ASSERT_EQ(root::stat(c.path, &st), 0) << c.path;
    EXPECT_EQ(st.st_mode & ndk::NDK_S_IFMT, c.type) << c.path;
  }
  // The link is planted through the host. Its relative target is resolved from the link's own
  // folder, so it means "/tmp/new".
  ASSERT_EQ(symlink("new", (host_ + "/tmp/ln").c_str()), 0);
  // lstat describes the link itself, while stat below follows it to the regular file.
  ASSERT_EQ(root::lstat("/tmp/ln", &st), 0);
  EXPECT_EQ(st.st_mode & ndk::NDK_S_IFMT, ndk::NDK_S_IFLNK);
  ASSERT_EQ(root::stat("/tmp/ln", &st), 0);
  EXPECT_EQ(st.st_mode & ndk::NDK_S_IFMT, ndk::NDK_S_IFREG);
  char target[16] = {};
  // The result is the length of the target, 3, without a terminator; the zeroed buffer ends the
  // string for the comparison.
  EXPECT_EQ(root::readlink("/tmp/ln", target, sizeof target), 3);
  EXPECT_STREQ(target, "new");
}

TEST_F(Files, NoPathLeavesTheSandbox) {
  const std::string& outside = outside_;
  mkdir(outside.c_str(), 0755);
  std::ofstream(outside + "/secret") << "secret";
  // The target of the dangling link must be absent at the start, so that finding it later can only
  // mean a call below created it.
  unlink((outside + "/created").c_str());
  ASSERT_EQ(symlink(outside.c_str(), (host_ + "/tmp/dirlink").c_str()), 0);
  ASSERT_EQ(symlink((outside + "/secret").c_str(), (host_ + "/tmp/abslink").c_str()), 0);
  // Resolved from the folder "tmp": one ".." reaches the top of the file system, the second its
  // parent, where "outside" lies.
  ASSERT_EQ(symlink("../../outside/secret", (host_ + "/tmp/rellink").c_str()), 0);
  ASSERT_EQ(symlink((outside + "/created").c_str(), (host_ + "/tmp/dangling").c_str()), 0);
  // Covers climbing from the top, from a subfolder and from a relative path, then a link in the
  // middle of a path and links as its last part, absolute, relative and dangling.
  const char* refused[] = {"/../outside/secret", "/tmp/../../outside/secret", "../outside/secret",
                           "/tmp/dirlink/secret", "/tmp/abslink", "/tmp/rellink", "/tmp/dangling"};
  for (const char* p : refused) {
    EXPECT_EQ(root::open(p, RDONLY, 0), -1) << p;
    // The dangling link also gives EACCES and not ENOENT: the refusal depends on where the path
    // leads, not on whether the target exists.
    EXPECT_EQ(root::getlasterr(), ndk::NDK_EACCES) << p;
    ndk::stat st;
    EXPECT_EQ(root::stat(p, &st), -1) << p;
  }
  // An ordinary creating open follows a dangling link and makes its target, so this case needs its
  // own check; the host's view is tested below.
  EXPECT_EQ(root::open("/tmp/dangling", CREAT | WRONLY, 0644), -1);
  EXPECT_EQ(root::mkdir("/tmp/dirlink/made", 0755), -1);
  EXPECT_EQ(root::_rename("/tmp/abslink", "/../stolen"), -1);
  EXPECT_NE(access((outside + "/created").c_str(), F_OK), 0);
  EXPECT_NE(access((outside + "/made").c_str(), F_OK), 0);
  // Removing a link removes the link, never what it points to.
  EXPECT_EQ(root::unlink("/tmp/abslink"), 0);
  EXPECT_EQ(access((outside + "/secret").c_str(), F_OK), 0);
  // Inside the sandbox, ".." and links that stay inside are fine.
  write_file("/tmp/in", "inside");
  ASSERT_EQ(symlink("in", (host_ + "/tmp/inlink").c_str()), 0);
  EXPECT_EQ(read_file("/tmp/../tmp/./in"), "inside");
  EXPECT_EQ(read_file("/tmp/inlink"), "inside");
  // The special nodes are the host's devices, and the top is the sandbox
  // itself: neither can be removed, renamed or touched.
  EXPECT_EQ(root::unlink("/dev/null"), -1);
  EXPECT_EQ(root::getlasterr(), ndk::NDK_EACCES);
  EXPECT_EQ(root::_rename("/dev/null", "/tmp/null"), -1);
  EXPECT_EQ(root::_rename("/tmp/in", "/dev/entropy"), -1);
  EXPECT_EQ(root::utimes("/dev/null", nullptr), -1);
  EXPECT_EQ(root::rmdir("/"), -1);
  // This path resolves to the top as well, so the check has to work on the resolved path and not
  // on the text "/".
  EXPECT_EQ(root::rmdir("/tmp/.."), -1);
  EXPECT_EQ(access("/dev/null", F_OK), 0);
  int fd = root::open("/dev/entropy", RDONLY, 0);
  ASSERT_GE(fd, 0);
  char rnd[16];
  EXPECT_EQ(root::read(fd, rnd, sizeof rnd), 16);
  root::close(fd);
  // 5 + 1100 = 1105 characters, beyond the 1023 that the directory test still opens.
  std::string longp = "/tmp/" + std::string(1100, 'a');
  EXPECT_EQ(root::open(longp.c_str(), RDONLY, 0), -1);
  EXPECT_EQ(root::getlasterr(), ndk::NDK_ENAMETOOLONG);
}

TEST_F(Files, DirectoryListingRewindAndLimits) {
  ASSERT_EQ(root::mkdir("/tmp/dir", 0755), 0);
  write_file("/tmp/dir/a", "1");
  write_file("/tmp/dir/b", "2");
  ndk::DIR* dir = root::opendir("/tmp/dir");
  ASSERT_NE(dir, nullptr);
  // Reads from the current position to the end. A set is used because the order of entries is not
  // fixed, and each name is copied before the next readdir can reuse the record.
  auto list = [&] {
    std::set<std::string> names;
    while (ndk::dirent* e = root::readdir(dir)) names.insert(e->d_name);
    return names;
  };
  const std::set<std::string> want = {".", "..", "a", "b"};
  EXPECT_EQ(list(), want);
  EXPECT_EQ(root::readdir(dir), nullptr);  // still at the end
  root::rewinddir(dir);
  EXPECT_EQ(list(), want);
  EXPECT_EQ(root::closedir(dir), 0);
  EXPECT_EQ(root::opendir("/tmp/nodir"), nullptr);
  EXPECT_EQ(root::opendir(nullptr), nullptr);
  // Records that are not directories are answered without harm.
  ndk::DIR fake{};
  EXPECT_EQ(root::readdir(&fake), nullptr);
  EXPECT_EQ(root::closedir(&fake), 0);
  EXPECT_EQ(root::closedir(nullptr), 0);
  root::rewinddir(nullptr);

  // A path of 1023 characters opens; 1024 is refused before the driver.
  std::string p = "/tmp";
  // Each step adds 201 characters: 4, 205, 406, 607, 808, 1009. It stops there because another
  // step would pass 1023. Parts of 200 characters keep each name below the usual limit of 255.
  while (p.size() + 201 < 1023) {
    p += "/" + std::string(200, 'd');
    ASSERT_EQ(root::mkdir(p.c_str(), 0755), 0);
  }
  // Fills up to exactly 1023: from 1009, a slash and 1023 - 1009 - 1 = 13 letters.
  p += "/" + std::string(1023 - p.size() - 1, 'e');
  ASSERT_EQ(p.size(), 1023u);
  ASSERT_EQ(root::mkdir(p.c_str(), 0755), 0);
  dir = root::opendir(p.c_str());
  ASSERT_NE(dir, nullptr);
  EXPECT_EQ(root::closedir(dir), 0);
  EXPECT_EQ(root::opendir((p + "f").c_str()), nullptr);
}

TEST_F(Files, FifoNonBlockingWithPoll) {
  ASSERT_EQ(root::mkfifo("/sys/fifo/wake", 0600), 0);
  // The reader has to be opened first: a non-blocking open for writing fails on a FIFO that has no
  // reader.
  int r = root::open("/sys/fifo/wake", RDONLY | NONBLOCK, 0);
  int w = root::open("/sys/fifo/wake", WRONLY | NONBLOCK, 0);
  ASSERT_GE(r, 0);
  ASSERT_GE(w, 0);
  // poll skips an entry with a negative descriptor: its revents becomes 0 and it is not counted,
  // so the call on all entries below returns 2.
  ndk::pollfd fds[3] = {{r, ndk::NDK_POLLIN, 0}, {w, ndk::NDK_POLLOUT, 0}, {-1, ndk::NDK_POLLIN, 0}};
  EXPECT_EQ(root::poll(fds, 1, 0), 0);
  EXPECT_EQ(fds[0].revents, 0);
  char c;
  // An empty FIFO with a writer still open gives EAGAIN; a result of 0 would mean that the writers
  // are gone.
  EXPECT_EQ(root::read(r, &c, 1), -1);
  EXPECT_EQ(root::getlasterr(), ndk::NDK_EAGAIN);
  ASSERT_EQ(root::write(w, "x", 1), 1);
  EXPECT_EQ(root::poll(fds, 3, 1000), 2);
  EXPECT_EQ(fds[0].revents, ndk::NDK_POLLIN);
  EXPECT_EQ(fds[1].revents, ndk::NDK_POLLOUT);
  EXPECT_EQ(fds[2].revents, 0);
  EXPECT_EQ(root::read(r, &c, 1), 1);
  EXPECT_EQ(c, 'x');
  ndk::pollfd bad = {77, ndk::NDK_POLLIN, 0};
  // A descriptor that is not open counts as an answered entry marked POLLNVAL, so the result is 1
  // and not -1.
  EXPECT_EQ(root::poll(&bad, 1, 5000), 1);  // answered at once
  EXPECT_EQ(bad.revents, ndk::NDK_POLLNVAL);
  root::close(w);
  fds[0].revents = 0;
  EXPECT_EQ(root::poll(fds, 1, 1000), 1);
  // Closing the only writer raises POLLHUP. Just that bit is compared, since others may be set
  // with it.
  EXPECT_EQ(fds[0].revents & ndk::NDK_POLLHUP, ndk::NDK_POLLHUP);
  root::close(r);
}

TEST_F(Files, WritesToAGonePeerFailWithEpipeInsteadOfEndingTheProcess) {
  // SIGPIPE keeps its default action here: a write that raised it would end
  // the test process.
  struct sigaction dfl {}, old {};
  dfl.sa_handler = SIG_DFL;
  // The action applies to the whole process, so the earlier one is kept and restored at the end.
  sigaction(SIGPIPE, &dfl, &old);

  ASSERT_EQ(root::mkfifo("/sys/fifo/gone", 0600), 0);
  int r = root::open("/sys/fifo/gone", RDONLY | NONBLOCK, 0);
  int w = root::open("/sys/fifo/gone", WRONLY | NONBLOCK, 0);
  ASSERT_GE(r, 0);
  ASSERT_GE(w, 0);
  root::close(r);
  EXPECT_EQ(root::write(w, "x", 1), -1);
  EXPECT_EQ(root::getlasterr(), ndk::NDK_EPIPE);
  root::close(w);

  std::string where;
  int listener = listen_as_service("gone", &where);
  ASSERT_GE(listener, 0);
  int ch = root::open("/services/gone", RDWR, 0);
  ASSERT_GE(ch, 0);
  int peer = accept(listener, nullptr, nullptr);
  ASSERT_GE(peer, 0);
  // The accepted end must be closed, not only the listener, for the channel to have lost its peer.
  close(peer);
  close(listener);
  EXPECT_EQ(root::write(ch, "datagram", 8), -1);
  EXPECT_EQ(root::getlasterr(), ndk::NDK_EPIPE);
  root::close(ch);
  unlink(where.c_str());
  sigaction(SIGPIPE, &old, nullptr);
}

TEST_F(Files, ServiceChannelConnectsToThePeersSocket) {
  std::string where;
  int listener = listen_as_service("jvm", &where);
  ASSERT_GE(listener, 0);

  int ch = root::open("/services/jvm", RDWR, 0);
  ASSERT_GE(ch, 0);
  int peer = accept(listener, nullptr, nullptr);
  ASSERT_GE(peer, 0);
  // The array is 28 bytes with the text padded by zeros, so the datagram carries its own
  // terminator for the string comparison.
  char header[28] = "datagram header";
  EXPECT_EQ(root::write(ch, header, sizeof header), 28);
  char got[64];
  EXPECT_EQ(recv(peer, got, sizeof got, 0), 28);  // one datagram, whole
  EXPECT_STREQ(got, "datagram header");
  // Seven bytes are the six letters of "answer" and the terminator.
  ASSERT_EQ(send(peer, "answer", 7, 0), 7);
  ndk::pollfd p{ch, ndk::NDK_POLLIN, 0};
  EXPECT_EQ(root::poll(&p, 1, 5000), 1);
  EXPECT_EQ(root::read(ch, got, sizeof got), 7);
  EXPECT_STREQ(got, "answer");
  EXPECT_EQ(root::close(ch), 0);
  close(peer);
  close(listener);
  unlink(where.c_str());
  // The listener is closed and its socket file removed, and the service reports this as a refused
  // connection, not as a missing file.
  EXPECT_EQ(root::open("/services/jvm", RDWR, 0), -1);
  EXPECT_EQ(root::getlasterr(), ndk::NDK_ECONNREFUSED);
}

TEST_F(Files, RecordLocksAgainstAnotherProcess) {
  write_file("/tmp/db", "0123456789");
  int fd = root::open("/tmp/db", RDWR, 0);
  ASSERT_GE(fd, 0);
  // Locks bytes 2 to 5: start 2, length 4.
  ndk::flock lk{ndk::NDK_F_WRLCK, 0, 2, 4, 0};
  ASSERT_EQ(root::fcntl(fd, ndk::NDK_F_SETLK, &lk), 0);
  // Record locks belong to a process, so a conflict needs a second one. The child inherits the
  // descriptor but not the lock.
  pid_t child = fork();
  if (child == 0) {
    ndk::flock want{ndk::NDK_F_RDLCK, 0, 3, 1, 0};
    int ok = root::fcntl(fd, ndk::NDK_F_SETLK, &want) == -1 && root::getlasterr() == ndk::NDK_EAGAIN;
    // Length 0 reaches to the end of the file, so the probe covers all of it. F_GETLK overwrites
    // the probe with the lock in the way, here the parent's.
    ndk::flock probe{ndk::NDK_F_WRLCK, 0, 0, 0, 0};
    ok = ok && root::fcntl(fd, ndk::NDK_F_GETLK, &probe) == 0 && probe.l_type == ndk::NDK_F_WRLCK &&
         probe.l_start == 2 && probe.l_len == 4 && probe.l_pid == uint32_t(getppid());
    // Byte 8 lies outside 2 to 5, so this lock is granted although the parent still holds its own.
    ndk::flock other{ndk::NDK_F_WRLCK, 0, 8, 1, 0};
    ok = ok && root::fcntl(fd, ndk::NDK_F_SETLK, &other) == 0;
    // The child reports through its exit status, and _exit keeps it from running the exit handlers
    // of the copied test process.
    _exit(ok ? 0 : 1);
  }
  int status = -1;
  // Waits up to 2000 times 10 ms, about 20 seconds. The initial status of -1 does not count as
  // exited, so a child that never finishes is killed and fails the test.
  for (int i = 0; i < 2000 && waitpid(child, &status, WNOHANG) == 0; ++i) usleep(10000);
  if (!WIFEXITED(status)) kill(child, SIGKILL);  // bounded: never wait for a stuck child
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  lk.l_type = ndk::NDK_F_UNLCK;
  EXPECT_EQ(root::fcntl(fd, ndk::NDK_F_SETLK, &lk), 0);
  EXPECT_EQ(root::fcntl(fd, 99, &lk), -1);
  root::close(fd);
}

TEST_F(Files, ExclusiveOpenLocksTheFile) {
  write_file("/tmp/locked", "x");
  const int EXLOCK = ndk::NDK_O_EXLOCK;
  int a = root::open("/tmp/locked", RDWR | EXLOCK | NONBLOCK, 0);
  ASSERT_GE(a, 0);
  // Unlike the record locks above, this lock also conflicts within one process. NONBLOCK turns the
  // wait for it into EAGAIN.
  EXPECT_EQ(root::open("/tmp/locked", RDONLY | EXLOCK | NONBLOCK, 0), -1);
  EXPECT_EQ(root::getlasterr(), ndk::NDK_EAGAIN);
  int plain = root::open("/tmp/locked", RDONLY, 0);  // opens without the flag are not held up
  EXPECT_GE(plain, 0);
  root::close(plain);
  root::close(a);
  int b = root::open("/tmp/locked", RDONLY | EXLOCK | NONBLOCK, 0);
  EXPECT_GE(b, 0);
  root::close(b);
}

TEST_F(Files, MediaMountsAreReported) {
  ndk::timespec ts{0, 0};
  EXPECT_EQ(root::ismount("/media/usd", &ts), 1);
  EXPECT_GT(ts.tv_sec, 0u);
  EXPECT_EQ(root::ismount("/media/mmc", nullptr), 0);
  ASSERT_TRUE(sim::drivers::fs0_set_mounted("/media/mmc", true));
  EXPECT_EQ(root::ismount("/media/mmc", nullptr), 1);
  ASSERT_TRUE(sim::drivers::fs0_set_mounted("/media/mmc", false));
  EXPECT_EQ(root::ismount("/media/mmc", &ts), 0);
  EXPECT_EQ(root::ismount("/tmp", nullptr), 0);
  // "/tmp" exists but is not a media mount, so its state cannot be set either.
  EXPECT_FALSE(sim::drivers::fs0_set_mounted("/tmp", true));
}

TEST_F(Files, AccessGetcwdStrdupAndTimes) {
  write_file("/tmp/f", "x");
  struct Case { const char* path; int mode; int result; int err; } cases[] = {
      {"/tmp/f", 1, 0, 0}, {"/tmp/f", 0x10, 0, 0}, {"/tmp/f", 0x39, 0, 0},
      {"/tmp/f", 2, -1, ndk::NDK_EINVAL}, {"/tmp/none", 1, -1, ndk::NDK_ENOENT}};
  for (auto c : cases) {
    // Clears the code so that a failing case cannot pass on an error left by an earlier one.
    root::setlasterr(0);
    EXPECT_EQ(root::access(c.path, c.mode), c.result) << c.path << " " << c.mode;
    if (c.err) {
      EXPECT_EQ(root::getlasterr(), c.err);
    }
  }
  char buf[8] = "zz";
  // The root path needs two bytes, "/" and its terminator, so size 2 just fits and size 1 is
  // refused.
  EXPECT_EQ(root::getcwd(buf, 2), buf);
  EXPECT_STREQ(buf, "/");
  EXPECT_EQ(root::getcwd(buf, 1), nullptr);
  EXPECT_EQ(root::getlasterr(), ndk::NDK_EINVAL);
  EXPECT_EQ(root::getcwd(nullptr, 8), nullptr);
  EXPECT_EQ(root::getlasterr(), ndk::NDK_EFAULT);
  char* copy = root::strdup("text");
  ASSERT_NE(copy, nullptr);
  EXPECT_STREQ(copy, "text");
  // The copy belongs to the caller and is returned with the kernel's default_free.
  sim::kernel::default_free(copy);
  EXPECT_EQ(root::strdup(nullptr), nullptr);

  // The first entry is the access time, the second the modification time.
  ndk::timeval tv[2] = {{1000, 0}, {2000, 0}};
  ASSERT_EQ(root::utimes("/tmp/f", tv), 0);
  ndk::stat st;
  ASSERT_EQ(root::stat("/tmp/f", &st), 0);
  EXPECT_EQ(st.st_atime, 1000u);
  EXPECT_EQ(st.st_mtime, 2000u);
  ASSERT_EQ(root::utimes("/tmp/f", nullptr), 0);  // now
  ASSERT_EQ(root::stat("/tmp/f", &st), 0);
  EXPECT_GT(st.st_mtime, 2000u);
}

TEST_F(Files, ReadTouchesEveryPageOfTheBufferFirst) {
  int fd = root::open("/dev/null", RDONLY, 0);
  ASSERT_GE(fd, 0);
  // Reading "/dev/null" delivers no data, so a zero among the 0xAA bytes can only come from the
  // service touching the buffer.
  std::string buf(10000, '\xAA');
  EXPECT_EQ(root::read(fd, buf.data(), buf.size()), 0);
  for (size_t i = 0; i < buf.size(); ++i) {
    // One byte is touched every 4096 from the start of the buffer, and the last one as well: 0,
    // 4096, 8192 and 9999 for 10000 bytes.
    bool touched = i == 0 || i == 4096 || i == 8192 || i == 9999;
    ASSERT_EQ(buf[i], touched ? '\0' : '\xAA') << i;
  }
  EXPECT_EQ(root::read(fd, buf.data(), 0), 0);
  EXPECT_EQ(buf[0], '\0');
  EXPECT_EQ(buf[1], '\xAA');
  root::close(fd);
}

}  // namespace
