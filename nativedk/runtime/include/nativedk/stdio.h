// The host's buffered standard I/O over the root task's file services, and
// the small library functions beside it. Names live in ndk::rt.
// Used by host code that reads or writes through streams.
#pragma once

#include <cstddef>
#include <cstdint>

#include "ndk/time.h"

namespace ndk::rt {

// A stream record; the process has a fixed table of kStreamSlots of them.
struct FILE {
  int32_t fd;
  int32_t error;
  int32_t eof;
  uint32_t buffer_size;
  int32_t open_flags;
  int32_t readable;
  int32_t writable;
  int32_t direction;  // -1 none yet, 0 reading, 1 writing
  uint32_t state;     // kState* bits; 0: slot free
  uint64_t position;
  uint64_t buffer_file_position;
  int32_t reposition;
  int32_t seekable;
  uint8_t* base;
  uint8_t* cursor;
  uint8_t* end;
  uint8_t one_byte;
};

constexpr unsigned kStreamSlots = 64;
constexpr uint32_t kStateRealBuffer = 0x01;
constexpr uint32_t kStateModeAccepted = 0x04;
constexpr uint32_t kStateReserved = 0x10;
constexpr uint32_t kStateHeapBuffer = 0x20;
constexpr uint32_t kStreamBufferSize = 4096;

FILE* stdin_stream();
FILE* stdout_stream();
FILE* stderr_stream();
// Slot `index` of the stream table (tests and dumps).
FILE* stream_slot(unsigned index);

FILE* fopen(const char* name, const char* mode);
FILE* freopen(const char* name, const char* mode, FILE* stream);
int fclose(FILE* stream);
int fflush(FILE* stream);
size_t fread(void* buffer, size_t size, size_t count, FILE* stream);
size_t fwrite(const void* buffer, size_t size, size_t count, FILE* stream);
int fputc(int character, FILE* stream);
int fputs(const char* text, FILE* stream);
int fseek(FILE* stream, int32_t offset, int whence);
uint32_t ftell(FILE* stream);
int ferror(FILE* stream);

// Set up the three standard streams / close every stream (start-up and
// exit path).
void _initio();
void _terminateio();

// The trace switch (on at start): while it is on, trace lines carry their
// values; while a trace is being written they log their bare format.
void set_stdio_trace(bool on);

char* getcwd(char* buffer, size_t size);
int read_entropy(void* buffer, size_t length);
char* tmpnam(char* buffer);
int32_t time(int32_t* out);
ndk::tm* localtime_r(const uint32_t* time, ndk::tm* result);

namespace detail {
void reset_streams();
}

}  // namespace ndk::rt
