// Buffered standard I/O over the root task's file services.
#include "nativedk/stdio.h"

#include <cstring>

#include "nativedk/runtime.h"
#include "ndk/errno.h"

namespace ndk::rt {

namespace {

constexpr int kAccessRead = 1, kAccessWrite = 2, kAccessBoth = 3;
constexpr int kAppend = 0x100, kCreate = 0x200, kTruncate = 0x800;

// Slots 0 to 2 are the standard streams. In a slot, position is the caller's place in the file and
// buffer_file_position is the place of the buffer's first byte, so during transfers they differ by
// cursor - base. A state of 0 marks a slot free, which is why clearing a record with memset also
// releases it.
FILE g_streams[kStreamSlots];
uint8_t g_stdin_buffer[512];
uint8_t g_stdout_buffer[512];
uint8_t g_stderr_buffer[25];
int32_t g_trace = 1;

// One routine for every trace line. The switch is off while a line is
// written, so a trace issued meanwhile logs only its bare format.
void trace(const char* format, ...) {
  int32_t saved = g_trace;
  g_trace = 0;
  if (saved) {
    va_list args;
    va_start(args, format);
    log_vprintf(2, format, args);
    va_end(args);
  } else {
    log_print(2, format);
  }
  // Restoring the saved value rather than 1 keeps the switch off until the outermost trace has
  // finished, and leaves it off if it was off before.
  g_trace = saved;
}

bool valid(const FILE* s) { return s && s->state != 0; }

// A bad stream is only traced here; neither errno nor a stream error is set. Each caller picks its
// own return value.
bool check(FILE* s) {
  if (valid(s)) return true;
  trace("Invalid fp %x", unsigned(reinterpret_cast<uintptr_t>(s)));
  return false;
}

void dump(const FILE* s) {
  if (!g_trace || !valid(s)) return;
  trace("%x: fd:%d err:%d eof:%d", unsigned(reinterpret_cast<uintptr_t>(s)), s->fd, s->error,
        s->eof);
  trace("mode:%x rd:%d wd:%d flags:%x", unsigned(s->open_flags), s->readable, s->writable,
        s->state);
  trace("posn:%d state:%d", int(uint32_t(s->position)), s->direction);
}

// Mode parsing: the first character decides, every later '+' opens both
// ways. False (errno EINVAL) for an unknown first character.
bool parse_mode(FILE* s, const char* mode) {
  // A null mode is read as an empty one and ends in the default case, so the loop below never sees
  // a null pointer.
  switch (mode ? mode[0] : 0) {
    case 'r':
      s->open_flags = kAccessRead;
      s->readable = 1;
      break;
    case 'w':
      s->open_flags = kAccessWrite | kCreate | kTruncate;
      s->writable = 1;
      break;
    case 'a':
      s->open_flags = kAccessWrite | kAppend | kCreate;
      s->writable = 1;
      break;
    default: set_errno(ndk::NDK_EINVAL); return false;
  }
  for (const char* c = mode + 1; *c; ++c) {
    if (*c == '+') {
      // Only the access bits change, so "w+" goes from 0xa02 to 0xa03 and still creates and
      // truncates. Other later characters, such as 'b', are skipped.
      s->open_flags = (s->open_flags & ~kAccessBoth) | kAccessBoth;
      s->readable = s->writable = 1;
    }
  }
  s->state |= kStateModeAccepted;
  return true;
}

void reset(FILE* s) {
  s->cursor = s->base;
  s->end = s->base + s->buffer_size;
  // With no direction yet, the first transfer has to go through change_direction. A first read
  // therefore fills the buffer instead of copying what happens to be in it, even though end
  // already marks the full capacity that writing needs.
  s->direction = -1;
  s->seekable = 1;
  s->position = 0;
  s->eof = 0;
  s->error = 0;
}

// Moves the descriptor to the buffer's file position. A descriptor that
// cannot be repositioned (terminal, ESPIPE, ENOTSUP) stops repositioning
// for good; any other failure is kept as the stream error (false).
bool move_descriptor(FILE* s) {
  if (!s->seekable) return true;
  if (lseek(s->fd, int(uint32_t(s->buffer_file_position)), 0) >= 0) return true;
  int err = get_errno();
  s->error = err;
  if (err == ndk::NDK_ESPIPE || err == ndk::NDK_ENOTSUP || isatty(s->fd) > 0) {
    s->seekable = 0;
    s->error = 0;
    return true;
  }
  return false;
}

// Fills the buffer from the stream's current position and returns the bytes read. Zero stands for
// both end of file and failure, so callers look at eof and error to tell them apart.
int refill(FILE* s) {
  s->buffer_file_position = s->position;
  // Reads in sequence continue where the descriptor already stands. Only a preceding fseek asks
  // for a move, and the request is used up here.
  if (s->reposition) {
    s->reposition = 0;
    if (!move_descriptor(s)) return 0;
  }
  s->eof = 0;
  s->error = 0;
  s->cursor = s->base;
  int n = read(s->fd, s->base, s->buffer_size);
  if (n < 0) {
    s->error = get_errno();
    // An empty range makes the next fread find nothing available and call refill again, rather
    // than hand out old bytes.
    s->end = s->base;
    return 0;
  }
  if (n == 0) {
    s->end = s->base;
    s->eof = 1;
    return 0;
  }
  s->end = s->base + n;
  return n;
}

// Writes all `length` bytes, retrying after a short write. Returns the
// bytes written; fewer means a failure, recorded as the stream error (the
// thread's errno for a failed call, EIO when no progress is made).
uint32_t write_all(FILE* s, const uint8_t* data, uint32_t length) {
  uint32_t done = 0;
  while (done < length) {
    int n = write(s->fd, data + done, length - done);
    if (n < 0) {
      s->error = get_errno();
      break;
    }
    if (n == 0) {
      s->error = ndk::NDK_EIO;
      break;
    }
    done += uint32_t(n);
  }
  return done;
}

// Empties the buffer into the file at buffer_file_position. A stream that cannot write just has
// its cursor put back. Success with nothing waiting makes no service call.
int write_back(FILE* s) {
  if (!s->writable) {
    s->cursor = s->base;
    return 0;
  }
  if (s->cursor == s->base) return 0;
  uint32_t waiting = uint32_t(s->cursor - s->base);
  // The buffer counts as empty from here on, whatever the write does: bytes that fail to go out
  // are not kept for another try. The count had to be taken before this line.
  s->cursor = s->base;
  // Reads may have left the descriptor past the start of the buffer, so a seekable one is moved
  // back before the bytes go out.
  if (!move_descriptor(s)) return -1;
  uint32_t written = write_all(s, s->base, waiting);
  s->buffer_file_position += written;
  return written == waiting ? 0 : -1;
}

// Before a transfer in direction `want` (0 reading, 1 writing).
void change_direction(FILE* s, int want) {
  if (s->direction == want) return;
  // A fresh stream has nothing to write back. Reading needs its first buffer load, while writing
  // can start at once because reset already opened the whole buffer.
  if (s->direction == -1) {
    if (want == 0) refill(s);
    s->direction = want;
    return;
  }
  // After reading, end marks the last byte read, possibly far short of the capacity. Writing needs
  // the full size again.
  if (want == 1) s->end = s->base + s->buffer_size;
  s->direction = want;
  // Seeking to the stream's own position does the rest of the switch: it writes back what waits,
  // and for reading loads the buffer from that place. The direction must be set first, because
  // fseek consults it to decide whether to refill.
  fseek(s, int32_t(ftell(s)), 0);
}

// A one-way stream needs the switch only once, before its first transfer. One open both ways is
// checked at every transfer.
bool needs_direction(const FILE* s) { return (s->readable && s->writable) || s->direction == -1; }

// total := size x count; false (stream error EINVAL) when it overflows.
bool transfer_size(FILE* s, size_t size, size_t count, size_t* total) {
  if (__builtin_mul_overflow(size, count, total)) {
    s->error = ndk::NDK_EINVAL;
    return false;
  }
  return true;
}

// Steps 1 to 4 of opening on a reserved slot; false leaves the slot free.
bool open_on(FILE* s, const char* name, const char* mode) {
  if (!parse_mode(s, mode)) {
    std::memset(s, 0, sizeof *s);
    return false;
  }
  s->fd = open(name, s->open_flags, 0777);
  if (s->fd < 0) {
    std::memset(s, 0, sizeof *s);
    return false;
  }
  s->base = static_cast<uint8_t*>(malloc(kStreamBufferSize));
  if (s->base) {
    s->buffer_size = kStreamBufferSize;
    s->state |= kStateRealBuffer | kStateHeapBuffer;
  } else {
    // Without memory the stream still works, one byte at a time, using a byte inside its own
    // record. The heap flag stays clear so that fclose does not free that byte, and the record
    // must not be moved while base points into it.
    s->base = &s->one_byte;
    s->buffer_size = 1;
  }
  reset(s);
  return true;
}

// Prepares a slot over a static buffer. The heap flag is left clear, so fclose does not free the
// buffer. The memset leaves fd at 0, so the caller sets the descriptor afterwards.
void open_standard(FILE* s, const char* mode, uint8_t* buffer, uint32_t size) {
  std::memset(s, 0, sizeof *s);
  parse_mode(s, mode);
  s->base = buffer;
  s->buffer_size = size;
  s->state |= kStateRealBuffer;
  reset(s);
}

// Descriptor n when it is open (a terminal, or isatty fails other than
// with EBADF); else "/dev/null" with the fallback access.
int standard_descriptor(int n, int fallback_access) {
  // isatty can answer 0 for an open descriptor, so errno has to tell the cases apart. Without
  // clearing it, an EBADF left by an earlier call would make an open descriptor look closed.
  set_errno(0);
  if (isatty(n) > 0 || get_errno() != ndk::NDK_EBADF) return n;
  return open("/dev/null", fallback_access, 0);
}

}  // namespace

namespace detail {
void reset_streams() {
  // The records are only forgotten: nothing is written back, closed or freed. Start-up calls this
  // before _initio fills the first three slots.
  std::memset(static_cast<void*>(g_streams), 0, sizeof g_streams);
  g_trace = 1;
}
}  // namespace detail

FILE* stdin_stream() { return &g_streams[0]; }
FILE* stdout_stream() { return &g_streams[1]; }
FILE* stderr_stream() { return &g_streams[2]; }
FILE* stream_slot(unsigned index) { return index < kStreamSlots ? &g_streams[index] : nullptr; }
void set_stdio_trace(bool on) { g_trace = on ? 1 : 0; }

FILE* fopen(const char* name, const char* mode) {
  trace("fopen(%s,%s)", name, mode);
  FILE* s = nullptr;
  for (unsigned i = 0; i < kStreamSlots; ++i) {
    if (g_streams[i].state == 0) {
      s = &g_streams[i];
      // Any state bit makes the slot taken. The mode and buffer bits are added to this one as
      // opening goes on.
      s->state = kStateReserved;
      break;
    }
  }
  trace("=> fp=%x", unsigned(reinterpret_cast<uintptr_t>(s)));
  if (!s) return nullptr;
  return open_on(s, name, mode) ? s : nullptr;
}

FILE* freopen(const char* name, const char* mode, FILE* stream) {
  trace("freopen(%s,%s,%x)", name, mode, unsigned(reinterpret_cast<uintptr_t>(stream)));
  if (!check(stream)) return nullptr;
  // The old stream is gone whether or not the new open succeeds, and its closing result is not
  // reported. fclose clears the record, so the slot has to be reserved again before it is used.
  fclose(stream);
  stream->state = kStateReserved;
  if (!open_on(stream, name, mode)) return nullptr;
  trace("succeeded: %x", unsigned(reinterpret_cast<uintptr_t>(stream)));
  return stream;
}

int fclose(FILE* stream) {
  trace("fclose %x", unsigned(reinterpret_cast<uintptr_t>(stream)));
  dump(stream);
  if (!valid(stream)) return -1;
  // Clearing the old error means the result reports only a failure of this last write-back, not
  // one from an earlier transfer.
  stream->error = 0;
  write_back(stream);
  // The error is copied out before the record is cleared, and errno is set last so that free and
  // close cannot overwrite it.
  int err = stream->error;
  if (stream->state & kStateHeapBuffer) free(stream->base);
  if (stream->fd >= 0) close(stream->fd);
  std::memset(stream, 0, sizeof *stream);
  if (err != 0) {
    set_errno(err);
    return -1;
  }
  return 0;
}

int fflush(FILE* stream) {
  trace("fflush %x", unsigned(reinterpret_cast<uintptr_t>(stream)));
  if (stream) return write_back(stream);
  int result = 0;
  for (unsigned i = 0; i < kStreamSlots; ++i) {
    // One stream's failure does not stop the others from being flushed; it only shows in the
    // result.
    if (g_streams[i].state != 0 && fflush(&g_streams[i]) == -1) result = -1;
  }
  return result;
}

size_t fread(void* buffer, size_t size, size_t count, FILE* stream) {
  trace("fread(%x,%d,%d,%x)", unsigned(reinterpret_cast<uintptr_t>(buffer)), int(size), int(count),
        unsigned(reinterpret_cast<uintptr_t>(stream)));
  if (!check(stream)) return 0;
  if (!stream->readable) {
    stream->error = ndk::NDK_EBADF;
    return 0;
  }
  if (needs_direction(stream)) change_direction(stream, 0);
  size_t total = 0;
  // Leaving on a total of zero also keeps the division by size at the end from dividing by zero.
  if (!transfer_size(stream, size, count, &total) || total == 0) return 0;
  auto* out = static_cast<uint8_t*>(buffer);
  size_t copied = 0;
  for (;;) {
    size_t available = size_t(stream->end - stream->cursor);
    size_t n = total - copied < available ? total - copied : available;
    std::memcpy(out + copied, stream->cursor, n);
    stream->cursor += n;
    stream->position += n;
    copied += n;
    // The loop refills only once the buffer is used up. It ends early at end of file or on an
    // error, both of which give 0.
    if (copied == total || refill(stream) == 0) break;
  }
  // An incomplete item is not counted, although its bytes were copied and the position moved: 10
  // bytes with size 4 give 2.
  return copied / size;
}

// Works in three parts: top up the buffer, send whole buffer loads straight from the caller's
// memory, and keep the remainder. With an empty 4096-byte buffer and 10000 bytes, 4096 go through
// the buffer, 4096 go directly and 1808 stay in the buffer.
size_t fwrite(const void* buffer, size_t size, size_t count, FILE* stream) {
  trace("fwrite(%x,%d,%d,%x)", unsigned(reinterpret_cast<uintptr_t>(buffer)), int(size), int(count),
        unsigned(reinterpret_cast<uintptr_t>(stream)));
  if (!check(stream)) return 0;
  if (!stream->writable) {
    stream->error = ndk::NDK_EBADF;
    return 0;
  }
  if (needs_direction(stream)) change_direction(stream, 1);
  size_t total = 0;
  if (!transfer_size(stream, size, count, &total) || total == 0) return 0;
  const auto* in = static_cast<const uint8_t*>(buffer);
  size_t room = size_t(stream->end - stream->cursor);
  size_t taken = total < room ? total : room;
  std::memcpy(stream->cursor, in, taken);
  stream->cursor += taken;
  stream->position += taken;
  // A buffer that is exactly full is left as it is; the next write finds no room and sends it.
  if (taken == total) return count;
  if (write_back(stream) == -1) return 0;
  size_t rest = total - taken;
  if (rest >= stream->buffer_size) {
    uint32_t direct = uint32_t(rest - rest % stream->buffer_size);
    // The write-back just done left the descriptor right behind the buffered bytes, so this data
    // follows without another seek. buffer_file_position is then moved on to where the next buffer
    // load belongs.
    uint32_t written = write_all(stream, in + taken, direct);
    stream->buffer_file_position += written;
    stream->position += written;
    if (written < direct) {
      if (stream->error == 0) stream->error = ndk::NDK_EIO;
      return (taken + written) / size;
    }
    taken += direct;
    rest -= direct;
    if (rest == 0) return taken / size;
  }
  // The remainder is smaller than the buffer here, so it fits from the start of the emptied
  // buffer.
  std::memcpy(stream->base, in + taken, rest);
  stream->cursor = stream->base + rest;
  stream->position += rest;
  return total / size;
}

int fputc(int character, FILE* stream) {
  trace("fputc(%d,%x)", character, unsigned(reinterpret_cast<uintptr_t>(stream)));
  if (!check(stream)) return -1;
  if (!stream->writable) {
    stream->error = ndk::NDK_EBADF;
    return -1;
  }
  if (needs_direction(stream)) change_direction(stream, 1);
  if (stream->cursor == stream->end && write_back(stream) == -1) return -1;
  *stream->cursor++ = uint8_t(character);
  stream->position += 1;
  return character;
}

int fputs(const char* text, FILE* stream) {
  if (!check(stream)) return -1;
  if (!stream->writable) {
    stream->error = ndk::NDK_EBADF;
    return -1;
  }
  if (needs_direction(stream)) change_direction(stream, 1);
  for (const char* c = text; *c; ++c) {
    // The cast keeps a byte of 0xFF from coming back as -1, which would look like a failure where
    // char is signed.
    if (fputc(static_cast<unsigned char>(*c), stream) == -1) return -1;
  }
  return 0;
}

int fseek(FILE* stream, int32_t offset, int whence) {
  trace("fseek(%x,%d,%d)", unsigned(reinterpret_cast<uintptr_t>(stream)), offset, whence);
  if (!check(stream)) return 0;
  int32_t base = 0;
  if (whence == 0) {
    base = 0;
  } else if (whence == 1) {
    base = int32_t(uint32_t(stream->position));
  } else if (whence == 2) {
    int size = lseek(stream->fd, 0, 2);
    if (size < 0) return -1;
    base = size;
  } else {
    return -1;
  }
  uint64_t target = uint64_t(int64_t(base) + int64_t(offset));

  // A read-only stream can move inside the bytes it holds without a service call. With a buffer at
  // 4096 holding 4096 bytes, a seek to 5000 just sets the cursor to offset 904. Streams open both
  // ways have other flags and take the longer path.
  if (stream->open_flags == kAccessRead && stream->direction == 0) {
    if (target == stream->position) return 0;
    uint64_t held = uint64_t(stream->end - stream->base);
    if (target >= stream->buffer_file_position && target < stream->buffer_file_position + held) {
      stream->eof = 0;
      stream->position = target;
      stream->cursor = stream->base + (target - stream->buffer_file_position);
      return 0;
    }
  }

  // What the buffer holds is written back before the move; a failed
  // write-back fails the seek (the bytes did not reach the file).
  if (write_back(stream) == -1) return -1;
  stream->reposition = 1;
  stream->position = stream->buffer_file_position = target;
  stream->eof = 0;
  // A writing stream needs no descriptor move yet, since write_back makes it before the next bytes
  // go out.
  if (stream->direction == 1) return 0;
  // Landing at the end of the file also gives no bytes, so only a recorded error fails the seek.
  if (refill(stream) == 0 && stream->error != 0) return -1;
  stream->direction = 0;
  return 0;
}

uint32_t ftell(FILE* stream) {
  trace("ftell(%x)=>%x", unsigned(reinterpret_cast<uintptr_t>(stream)),
        stream ? unsigned(uint32_t(stream->position)) : 0u);
  if (!check(stream)) return 0;
  return uint32_t(stream->position);
}

// The value is the stored error number, not just a flag. A null stream reports no error.
int ferror(FILE* stream) { return stream ? stream->error : 0; }

void _initio() {
  log_print(2, "Zav _initio");
  FILE* in = stdin_stream();
  FILE* out = stdout_stream();
  FILE* err = stderr_stream();
  open_standard(in, "r", g_stdin_buffer, sizeof g_stdin_buffer);
  in->fd = standard_descriptor(0, kAccessRead);
  open_standard(out, "w", g_stdout_buffer, sizeof g_stdout_buffer);
  out->fd = standard_descriptor(1, kAccessWrite);
  open_standard(err, "w", g_stderr_buffer, sizeof g_stderr_buffer);
  // The error stream shares standard output's target through a descriptor of its own, so closing
  // one leaves the other usable. Descriptor 2 is not consulted.
  err->fd = dup(out->fd);
  log_print(2, "_initio done");
}

void _terminateio() {
  log_print(2, "Zav _terminateio");
  for (unsigned i = 0; i < kStreamSlots; ++i) {
    // Closing writes back what is still buffered, so this has to run before the process exit
    // service, which is not told about these buffers.
    if (g_streams[i].state != 0) fclose(&g_streams[i]);
  }
}

}  // namespace ndk::rt
