// Messages between threads and the system side, and library loading.
#include "root/messages.h"

#include <cstring>
#include <vector>

#include "ndk/errno.h"
#include "ndk/tls.h"
#include "root/log.h"
#include "root/pthread.h"
#include "sim/kernel.h"

namespace root {
namespace {

namespace k = sim::kernel;

// The longest the library request waits for its reply: a system side that
// never answers must not hang the program.
constexpr int32_t kDllReplyTimeoutMs = 30000;

// Gives the int functions one failure exit: the code goes to the thread's last error and the
// result is -1. The functions returning pthread_t cast that -1 to their own type.
int fail(int code) {
  setlasterr(code);
  return -1;
}

}  // namespace

// Bits 6 to 15 of the destination choose the queue. 0xC5 >> 6 is 3, so ids 0xC0 to 0xFF go to the
// queue found for that thread, while 0x1C0 >> 6 is 7 and goes to the system control queue. Bits
// above 15 are masked off before the test.
int post_mesg(ndk::pthread_t destination, ndk::message_t* message) {
  if (!message) return fail(ndk::NDK_EFAULT);
  uint32_t q = 0;
  if (((destination & 0xFFFF) >> 6) == 3) {
    q = root_pthread_lookup_queue(destination);
    if (!q) return fail(ndk::NDK_ESRCH);
  } else {
    q = k::queue_find(ndk::QUEUE_ID_SYSCTRL);
    if (!q) return fail(ndk::NDK_ESRCH);
  }
  int n = k::queue_write(q, message, sizeof *message, false);
  // The order matters: a deleted queue has its own code and must be told apart before the general
  // test for negative results. Zero means the queue had no room, and the message was not sent.
  if (n == k::kQueueDeleted) return fail(ndk::NDK_EINVAL);
  if (n < 0) return fail(ndk::NDK_EFAULT);
  if (n == 0) return fail(ndk::NDK_EQUEUEFULL);
  return 0;
}

// Waits without limit on the calling thread's own input queue and returns 0 once a whole message
// has been read. A read of another, non-negative size gives -1 and leaves the last error as it
// was.
ndk::pthread_t get_mesg(ndk::message_t* message) {
  if (!message) return static_cast<ndk::pthread_t>(fail(ndk::NDK_EFAULT));
  uint32_t q = k::tls_get(ndk::IDX_THREAD_INPUT_MSGQ);
  int n = k::queue_read(q, message, sizeof *message, k::kWaitForever);
  if (n == static_cast<int>(sizeof *message)) return 0;
  if (n == k::kQueueDeleted) return static_cast<ndk::pthread_t>(fail(ndk::NDK_EINVAL));
  if (n < 0) return static_cast<ndk::pthread_t>(fail(ndk::NDK_EFAULT));
  return static_cast<ndk::pthread_t>(-1);
}

ndk::pthread_t get_mesg_sys(ndk::message_t*) { return static_cast<ndk::pthread_t>(-1); }

int peek_mesg() {
  int n = k::queue_peek(k::tls_get(ndk::IDX_THREAD_INPUT_MSGQ));
  if (n == k::kQueueDeleted) return fail(ndk::NDK_EINVAL);
  if (n < 0) return fail(ndk::NDK_EFAULT);
  return n;
}

// Returns 0 or an error code directly, not -1, so callers test the result itself. The hash must
// supply DLL_REQUEST_DIGEST_SIZE readable bytes, as that many are copied whatever it holds.
int loadlibrary(const char* library, const uint8_t* hash) {
  if (!library || !hash) {
    setlasterr(ndk::NDK_EFAULT);
    return ndk::NDK_EFAULT;
  }
  log_printf(0, "LoadLibrary:%s", library);
  size_t len = std::strlen(library);
  // The name field must also hold the terminating zero, so a name as long as the field is refused:
  // with a field of 64 bytes, 63 characters would pass and 64 would not.
  if (len >= ndk::DLL_REQUEST_NAME_SIZE) return ndk::NDK_ENOENT;
  log_printf(0, "File:%s  Len:%d", library, static_cast<int>(len));
  auto* buffer = static_cast<uint8_t*>(k::default_alloc(ndk::DLL_REQUEST_SIZE));
  if (!buffer) {
    log_print(0, "Failed to allocate buffer");
    return ndk::NDK_ENOENT;
  }
  // Clearing the whole block keeps old heap contents out of the bytes after the name.
  std::memset(buffer, 0, ndk::DLL_REQUEST_SIZE);
  std::memcpy(buffer + ndk::DLL_REQUEST_NAME_OFFSET, library, len + 1);
  std::memcpy(buffer + ndk::DLL_REQUEST_DIGEST_OFFSET, hash, ndk::DLL_REQUEST_DIGEST_SIZE);

  uint32_t self = k::tls_get(ndk::IDX_THREAD_SELF_ID);
  ndk::message_t request{};
  request.Device = ndk::DEVICE_USER_ROOT;
  request.Event = ndk::MSG_DLL_REQUEST;
  request.SubMsg = self;
  // The message carries the buffer's address, not its contents, in a 32-bit word. The buffer must
  // therefore lie in the low 4 GB and stay allocated while the request is being served.
  request.Data[0] = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(buffer));
  request.Data[1] = ndk::DLL_REQUEST_SIZE;
  log_printf(0, "Posting request for DLL %d", static_cast<int>(self));
  int status = 0;
  if (post_mesg(ndk::NOTIFY_THREAD_ID, &request) != 0) {
    status = getlasterr();
    log_printf(0, "Failed to post request to load DLL: %d", status);
  } else {
    log_print(0, "Waiting for DLL request to return");
    // Only the reply to this request ends the wait; other messages that
    // arrive meanwhile (a timer, a message of another thread) are kept and
    // put back on the queue afterwards, so that nothing is lost and nothing
    // is taken for the reply.
    uint32_t q = k::tls_get(ndk::IDX_THREAD_INPUT_MSGQ);
    std::vector<ndk::message_t> others;
    for (;;) {
      ndk::message_t reply;
      int n = k::queue_read(q, &reply, sizeof reply, kDllReplyTimeoutMs);
      if (n != static_cast<int>(sizeof reply)) {
        // With a time limit set, a read of 0 bytes means that the limit passed; a deleted queue
        // and other failures get their own codes.
        status = n == 0 ? ndk::NDK_ETIMEDOUT : n == k::kQueueDeleted ? ndk::NDK_EINVAL : ndk::NDK_EFAULT;
        setlasterr(status);
        log_printf(0, "Failed to get return message: %d", status);
        break;
      }
      if (reply.Device == ndk::QUEUE_ID_SYSCTRL && reply.Event == ndk::MSG_DLL_REQUEST) {
        status = static_cast<int>(reply.Data[0]);
        log_printf(0, "DLL request returned. Status:%d", status);
        break;
      }
      others.push_back(reply);
    }
    // This also runs after a failed wait, and it writes the messages back in the order they were
    // taken.
    for (const ndk::message_t& m : others)
      if (k::queue_write(q, &m, sizeof m, false) != static_cast<int>(sizeof m))
        log_printf(0, "LoadLibrary: a message (Device %d, Event %d) was lost: queue full", static_cast<int>(m.Device),
                   static_cast<int>(m.Event));
  }
  k::default_free(buffer);
  return status;
}

}  // namespace root
