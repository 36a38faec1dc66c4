// Data-list writer and reader.
#include "bridge/DataList.h"

#include <cstring>
#include <memory>
#include <new>

#include "nativedk/runtime.h"
#include "util/Sync.h"

namespace halvern::bridge {
namespace {
// Packs values back to back into a growing byte buffer and unpacks them again. Scalars carry no
// type mark, so a reader must ask for the same types in the same order as the writer wrote them,
// and multi-byte values are in the byte order of the host. Strings start with a width byte and a
// count, arrays with a count alone. Data that ends too early gives zeros or null and a log line,
// whereas a size that overflows or a failed allocation is fatal.
constexpr const char* kSource = "bridge/include/DataList";
// Allocations above this size are logged, not refused.
constexpr size_t kLargeAlloc = 0x20000;

// The elements start zeroed, which the string readers rely on for terminators and unread parts. A
// count of 0 still allocates one element, so an empty array differs from a null one. The result is
// released with delete[].
template <typename T>
T* allocArray(size_t n, const char* fn) {
  T* p = new (std::nothrow) T[n ? n : 1]();
  if (!p) {
    ndk::rt::ndk_log_printf(0, "Out of memory");
    corlay::crash(kSource, __LINE__, fn);
  }
  return p;
}
}  // namespace

// ---- writer ------------------------------------------------------------------

DataListWriter::~DataListWriter() { delete[] buffer_; }

// Capacity starts at 24 and doubles until the request fits: with nothing written yet, 100 bytes
// lead through 48 and 96 to 192. Where doubling would overflow, the exact need is taken instead.
void DataListWriter::ensureAvailable(size_t n) {
  if (n > SIZE_MAX - pos_) corlay::crash(kSource, __LINE__, "ensureAvailable");
  size_t need = pos_ + n;
  if (need <= capacity_) return;
  size_t cap = capacity_ ? capacity_ : 24;
  while (cap < need) cap = cap > SIZE_MAX / 2 ? need : cap * 2;
  if (cap > kLargeAlloc) ndk::rt::ndk_log_printf(0, "DLW EA large alloc: %d", int(cap));
  uint8_t* fresh = allocArray<uint8_t>(cap, "ensureAvailable");
  if (pos_) std::memcpy(fresh, buffer_, pos_);
  delete[] buffer_;
  buffer_ = fresh;
  capacity_ = cap;
}

// The source must not lie inside this writer's own buffer, since growing frees that buffer before
// the copy. With n of 0 a null source is fine.
void DataListWriter::writeBytes(const void* data, size_t n) {
  ensureAvailable(n);
  if (n) std::memcpy(buffer_ + pos_, data, n);
  pos_ += n;
}
void DataListWriter::writeInt8(uint8_t v) { writeBytes(&v, 1); }
void DataListWriter::writeBool(bool v) { writeInt8(v ? 1 : 0); }
void DataListWriter::writeInt16(int16_t v) { writeBytes(&v, 2); }
void DataListWriter::writeInt32(int32_t v) { writeBytes(&v, 4); }
void DataListWriter::writeInt64(int64_t v) { writeBytes(&v, 8); }
void DataListWriter::writeDouble(double v) { writeBytes(&v, 8); }

// Null is a single 0 byte, while an empty string is width 1 and count 0, so the two stay distinct.
// "Hi" takes 1 + 4 + 2 = 7 bytes, and no terminator is written.
void DataListWriter::writeString(int32_t length, const char* chars) {
  if (!chars || length < 0) return writeInt8(0);
  writeInt8(1);
  writeInt32(length);
  if (length > 0) writeBytes(chars, size_t(length));
}
void DataListWriter::writeCString(const char* chars) {
  writeString(chars ? int32_t(std::strlen(chars)) : -1, chars);
}
// The count is in 16-bit units, not bytes: "Hi" takes 1 + 4 + 4 = 9 bytes.
void DataListWriter::writeWideString(int32_t length, const char16_t* chars) {
  if (!chars || length < 0) return writeInt8(0);
  writeInt8(2);
  writeInt32(length);
  if (length > 0) writeBytes(chars, size_t(length) * 2);
}
void DataListWriter::writeWideCString(const char16_t* chars) {
  int32_t n = -1;
  if (chars)
    for (n = 0; chars[n]; ++n) {}
  writeWideString(n, chars);
}
// A null array is the count -1 alone. A negative count is written as it stands with no data after
// it, and readArray gives null for it.
void DataListWriter::writeByteArray(int32_t count, const char* data) {
  if (!data) return writeInt32(-1);
  writeInt32(count);
  if (count > 0) writeBytes(data, size_t(count));
}
void DataListWriter::writeUByteArray(int32_t count, const uint8_t* data) {
  writeByteArray(count, reinterpret_cast<const char*>(data));
}
void DataListWriter::writeIntArray(int32_t count, const int32_t* data) {
  if (!data) return writeInt32(-1);
  writeInt32(count);
  if (count > 0) writeBytes(data, size_t(count) * 4);
}
// Each element is a full wide string with its own width byte, so a null element costs one byte.
void DataListWriter::writeWideStringArray(int32_t count, const char16_t* const* strings) {
  if (!strings) return writeInt32(-1);
  writeInt32(count);
  for (int32_t i = 0; i < count; ++i) writeWideCString(strings[i]);
}

// With release the caller owns the array and must free it with delete[]; the position is reset
// too, so the size has to be taken beforehand. Without release the writer keeps ownership, and the
// pointer is valid until the next growth or the destructor. The result is null if nothing was ever
// written.
uint8_t* DataListWriter::detachBuffer(bool release) {
  uint8_t* p = buffer_;
  if (release) {
    buffer_ = nullptr;
    capacity_ = 0;
    pos_ = 0;
  }
  return p;
}

// ---- reader ------------------------------------------------------------------

AttributedString::~AttributedString() {
  delete[] text;
  delete[] runs;
}

DataListReader::~DataListReader() { delete[] buffer_; }

// Takes ownership of an array made with new[] and frees the one held before. A null buffer counts
// as size 0, so reads from it give zeros.
void DataListReader::setBuffer(uint8_t* buffer, size_t size) {
  delete[] buffer_;
  buffer_ = buffer;
  size_ = buffer ? size : 0;
  pos_ = 0;
}

// Every read of bytes into a caller's variable or array goes through here, and the output is
// filled completely. With 6 bytes of data and the position at 4, a 4-byte read gives 2 real bytes
// and 2 zeros and moves the position to 8. Later reads then start past the end and give zeros
// without moving it.
void DataListReader::memoryCopy(void* out, size_t n) {
  if (n > SIZE_MAX - pos_) {
    ndk::rt::ndk_log_printf(0, "DataListReader: overflow");
    corlay::crash(kSource, __LINE__, "memoryCopy");
  }
  uint8_t* dst = static_cast<uint8_t*>(out);
  if (pos_ >= size_) {
    ndk::rt::ndk_log_printf(2, "DataListReader: start of read is past end");
    std::memset(dst, 0, n);
    return;
  }
  size_t have = size_ - pos_;
  if (have < n) {
    ndk::rt::ndk_log_printf(2, "DataListReader: end of read is past end");
    std::memcpy(dst, buffer_ + pos_, have);
    std::memset(dst + have, 0, n - have);
  } else {
    std::memcpy(dst, buffer_ + pos_, n);
  }
  pos_ += n;
}

void DataListReader::readBytes(void* out, size_t n) { memoryCopy(out, n); }
uint8_t DataListReader::readInt8() {
  uint8_t v;
  memoryCopy(&v, 1);
  return v;
}
// Hands back the raw byte, so a value other than 0 or 1 comes through unchanged.
uint8_t DataListReader::readBool() { return readInt8(); }
int16_t DataListReader::readInt16() {
  int16_t v;
  memoryCopy(&v, 2);
  return v;
}
int32_t DataListReader::readInt32() {
  int32_t v;
  memoryCopy(&v, 4);
  return v;
}
int64_t DataListReader::readInt64() {
  int64_t v;
  memoryCopy(&v, 8);
  return v;
}
double DataListReader::readDouble() {
  double v;
  memoryCopy(&v, 8);
  return v;
}

// The product is formed in 64 bits, so it can be compared with SIZE_MAX before it is narrowed.
// Where size_t has 32 bits, 0x80000000 characters of 2 bytes are caught here and do not wrap to 0.
size_t DataListReader::checkedBytes(uint64_t count, size_t size, const char* overflow,
                                    const char* fn) {
  const uint64_t bytes = count * size;
  if (bytes > SIZE_MAX) {
    ndk::rt::ndk_log_printf(0, overflow, int(size), int(count));
    corlay::crash(kSource, __LINE__, fn);
  }
  return size_t(bytes);
}

// Checks a count from the data against the bytes left, before memory is allocated for it; wire is
// the least space one element takes. A million 4-byte values with 10 bytes left are refused. The
// position then goes to the end, so that following reads do not take the array's contents for
// other fields.
bool DataListReader::countFits(uint64_t count, size_t wire) {
  if (count * wire <= remaining()) return true;
  ndk::rt::ndk_log_printf(2, pos_ >= size_ ? "DataListReader: start of read is past end"
                                           : "DataListReader: end of read is past end");
  if (pos_ < size_) pos_ = size_;
  return false;
}

template <typename C>
void DataListReader::readCharacters(C* out, int32_t n) {
  // The width byte stands five bytes before the position once the count
  // has been read.
  const size_t preceding = pos_ < size_ ? pos_ : size_;
  // The first test keeps pos_ - 5 from going below zero; the second rejects a position so far past
  // the end that the width byte is outside the data. On these early returns the output keeps the
  // zeros from allocArray.
  if (preceding < 5 || pos_ - 5 >= size_) {
    ndk::rt::ndk_log_printf(2, "DataListReader: reading string before reading length");
    return;
  }
  const uint8_t width = buffer_[pos_ - 5];
  if (width != 1 && width != 2) {
    ndk::rt::ndk_log_printf(2, "DataListReader: string width is not 1 or 2");
    return;
  }
  if (width == sizeof(C)) {
    memoryCopy(out, size_t(n) * sizeof(C));
    return;
  }
  // Widening 8-bit characters, or keeping the low byte of 16-bit ones, up
  // to the end of the data.
  const size_t total = size_t(n) * width;
  if (total > SIZE_MAX - pos_) {
    ndk::rt::ndk_log_printf(0, "DataListReader: overflow");
    corlay::crash(kSource, __LINE__, "stringPromote");
  }
  if (pos_ >= size_) {
    ndk::rt::ndk_log_printf(2, "DataListReader: start of read is past end");
    return;
  }
  // Counts whole characters only: 5 bytes left at width 2 hold 2 characters.
  const size_t have = (size_ - pos_) / width < size_t(n) ? (size_ - pos_) / width : size_t(n);
  const uint8_t* p = buffer_ + pos_;
  // The byte at 2 * i is the low one in little-endian data. A wide 0x0141 becomes 0x41, while an
  // 8-bit 0xE9 widens to 0x00E9.
  for (size_t i = 0; i < have; ++i) out[i] = C(width == 1 ? p[i] : p[2 * i]);
  if (have < size_t(n)) ndk::rt::ndk_log_printf(2, "DataListReader: end of read is past end");
  pos_ += total;
}

// Returns a terminated array that the caller frees with delete[]; the count leaves out the
// terminator and is -1 for null. C need not match the stored width, as readCharacters converts. At
// the end of the data the width byte reads as 0, which gives null.
template <typename C>
C* DataListReader::readString(int32_t* count) {
  const uint8_t width = readInt8();
  if (width == 0) {
    if (count) *count = -1;
    return nullptr;
  }
  const int32_t n = readInt32();
  if (n < 0) {
    if (count) *count = -1;
    return nullptr;
  }
  const size_t bytes = checkedBytes(uint64_t(n) + 1, sizeof(C), "DLR RS overflow: %d * %d", "readString");
  // The characters must be in the payload before they are allocated (an
  // unknown width counts a byte each).
  if (!countFits(uint64_t(n), width == 2 ? 2 : 1)) {
    if (count) *count = -1;
    return nullptr;
  }
  if (bytes > kLargeAlloc) ndk::rt::ndk_log_printf(0, "DLR RS large alloc: %d", int(bytes));
  C* out = allocArray<C>(size_t(n) + 1, "readString");
  readCharacters(out, n);
  out[n] = 0;
  if (count) *count = n;
  return out;
}

template <typename C>
C** DataListReader::readStringArray(int32_t* count) {
  const int32_t n = readInt32();
  if (count) *count = n;
  if (n < 0) return nullptr;
  const size_t bytes = checkedBytes(uint64_t(n), sizeof(C*), "DLR RSA overflow: %d * %d", "readStringArray");
  // Every string takes at least its width byte.
  if (!countFits(uint64_t(n), 1)) {
    if (count) *count = -1;
    return nullptr;
  }
  if (bytes > kLargeAlloc) ndk::rt::ndk_log_printf(0, "DLR RSA large alloc: %d", int(bytes));
  // Owned here until every string is read (a fatal string leaves nothing
  // behind where the crash routine returns, as in the fuzz target).
  struct Strings {
    // The slots start as null, so the destructor can free a partly filled array.
    C** p;
    int32_t n;
    ~Strings() {
      if (!p) return;
      for (int32_t i = 0; i < n; ++i) delete[] p[i];
      delete[] p;
    }
  } out{allocArray<C*>(size_t(n), "readStringArray"), n};
  for (int32_t i = 0; i < n; ++i) out.p[i] = readString<C>(nullptr);
  C** done = out.p;
  // Clearing the guard's pointer passes ownership to the caller; otherwise its destructor would
  // free the array being returned.
  out.p = nullptr;
  return done;
}

// The elements are copied as raw bytes, so T must have the same layout as the written data. A
// count of 0 gives a non-null array, a negative one null.
template <typename T>
T* DataListReader::readArray(int32_t* count) {
  const int32_t n = readInt32();
  if (count) *count = n;
  if (n < 0) return nullptr;
  const size_t bytes = checkedBytes(uint64_t(n), sizeof(T), "DLR RA overflow: %d * %d", "readArray");
  if (!countFits(uint64_t(n), sizeof(T))) {
    if (count) *count = -1;
    return nullptr;
  }
  if (bytes > kLargeAlloc) ndk::rt::ndk_log_printf(0, "DLR RA large alloc: %d", int(bytes));
  T* out = allocArray<T>(size_t(n), "readArray");
  memoryCopy(out, bytes);
  return out;
}

AttributedString* DataListReader::readAttributedString() {
  if (readInt8() == 0) return nullptr;
  std::unique_ptr<AttributedString> s(new (std::nothrow) AttributedString());
  if (!s) {
    ndk::rt::ndk_log_printf(0, "Out of memory");
    corlay::crash(kSource, __LINE__, "readAttributedString");
  }
  const int32_t runs = readInt32();
  if (runs > 0) {
    const size_t bytes =
        checkedBytes(uint64_t(runs), sizeof(AttributedRun), "DLR RAS overflow: %d * %d", "readAttributedString");
    // A run takes 4 + 4 + 8 = 16 bytes in the data, whatever the size of the struct in memory. If
    // the runs do not fit, the position is at the end, and the text below reads a count of 0 and
    // comes out empty, not null.
    if (countFits(uint64_t(runs), 16)) {
      if (bytes > kLargeAlloc) ndk::rt::ndk_log_printf(0, "DLR RAS large alloc: %d", int(bytes));
      s->runs = allocArray<AttributedRun>(size_t(runs), "readAttributedString");
      s->runCount = runs;
      for (int32_t i = 0; i < runs; ++i) {
        s->runs[i].a = readInt32();
        s->runs[i].b = readInt32();
        s->runs[i].c = readInt64();
      }
    }
  }
  int32_t n = 0;
  // The text is stored as a plain array, with no width byte before it and no terminator added, so
  // length is needed to find its end.
  s->text = readArray<char16_t>(&n);
  s->length = s->text ? n : -1;
  return s.release();
}

// The template bodies are in this source file, so other files can link only to the types
// instantiated here; a new element type needs its own line.
template char* DataListReader::readString<char>(int32_t*);
template char16_t* DataListReader::readString<char16_t>(int32_t*);
template char** DataListReader::readStringArray<char>(int32_t*);
template char16_t** DataListReader::readStringArray<char16_t>(int32_t*);
template char* DataListReader::readArray<char>(int32_t*);
template uint8_t* DataListReader::readArray<uint8_t>(int32_t*);
template int16_t* DataListReader::readArray<int16_t>(int32_t*);
template int32_t* DataListReader::readArray<int32_t>(int32_t*);

}  // namespace halvern::bridge
namespace halvern::bridge {
template char16_t* DataListReader::readArray<char16_t>(int32_t*);
}
