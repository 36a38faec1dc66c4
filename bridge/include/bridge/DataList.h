// Data lists: the untagged, positional payload encoding of every bridge
// datagram. Values follow each other without gaps, little-endian:
//   integers 1/2/4/8 bytes, bool 1 byte, double 8 bytes (IEEE-754);
//   string: width byte (0 null, 1 8-bit, 2 16-bit), i32 count, the units;
//   array: i32 count (-1 null), the elements; string array: i32 count, strings;
//   attributed string: presence byte, i32 run count, runs {i32, i32, i64},
//   then the text as an array of 16-bit units.
// A reader tolerates a short payload: values past its end read as zero,
// with level-2 lines. A count that exceeds the address space ends the
// process ("DLR RS overflow: %d * %d" and the like); one that claims more
// data than the payload holds reads as null (the reader moves to the end,
// with its past-the-end line) before anything is allocated.
// Used by everything in the host that reads or writes a bridge payload; the
// simulated peer speaks the same encoding.
#pragma once

#include <cstddef>
#include <cstdint>

namespace halvern::bridge {

class DataListWriter {
 public:
  DataListWriter() = default;
  virtual ~DataListWriter();
  DataListWriter(const DataListWriter&) = delete;
  DataListWriter& operator=(const DataListWriter&) = delete;

  void writeInt8(uint8_t v);
  void writeBool(bool v);
  void writeInt16(int16_t v);
  void writeInt32(int32_t v);
  void writeInt64(int64_t v);
  void writeDouble(double v);
  void writeBytes(const void* data, size_t n);
  void writeString(int32_t length, const char* chars);
  void writeCString(const char* chars);
  void writeWideString(int32_t length, const char16_t* chars);
  void writeWideCString(const char16_t* chars);
  void writeByteArray(int32_t count, const char* data);
  void writeUByteArray(int32_t count, const uint8_t* data);
  void writeIntArray(int32_t count, const int32_t* data);
  void writeWideStringArray(int32_t count, const char16_t* const* strings);
  void ensureAvailable(size_t n);
  // The buffer's start; with release the caller owns it (delete[]).
  uint8_t* detachBuffer(bool release);

  size_t size() const { return pos_; }
  size_t capacity() const { return capacity_; }
  const uint8_t* data() const { return buffer_; }

 private:
  uint8_t* buffer_ = nullptr;
  size_t capacity_ = 0;
  size_t pos_ = 0;
};

struct AttributedRun {
  int32_t a;
  int32_t b;
  int64_t c;
};

struct AttributedString {
  int32_t length = 0;        // -1 for a null text
  char16_t* text = nullptr;  // owned
  int32_t runCount = 0;
  AttributedRun* runs = nullptr;  // owned
  ~AttributedString();
};

class DataListReader {
 public:
  DataListReader() = default;
  virtual ~DataListReader();
  DataListReader(const DataListReader&) = delete;
  DataListReader& operator=(const DataListReader&) = delete;

  // Takes ownership of BUFFER (allocated with new[]).
  void setBuffer(uint8_t* buffer, size_t size);

  uint8_t readInt8();
  uint8_t readBool();
  int16_t readInt16();
  int32_t readInt32();
  int64_t readInt64();
  double readDouble();
  void readBytes(void* out, size_t n);

  // New NUL-terminated arrays (delete[]) or null; *count gets the count
  // (-1 for null).
  template <typename C>
  C* readString(int32_t* count);
  char16_t* readWideString(int32_t* count) { return readString<char16_t>(count); }
  template <typename C>
  C** readStringArray(int32_t* count);
  template <typename T>
  T* readArray(int32_t* count);
  uint8_t* readByteArray(int32_t* count) { return readArray<uint8_t>(count); }
  AttributedString* readAttributedString();

  size_t remaining() const { return pos_ < size_ ? size_ - pos_ : 0; }
  size_t position() const { return pos_; }

 private:
  void memoryCopy(void* out, size_t n);
  // count x size bytes; fatal after the `overflow` line (size, count) when
  // that exceeds the address space.
  size_t checkedBytes(uint64_t count, size_t size, const char* overflow, const char* fn);
  // Whether count elements of `wire` bytes each are still in the payload;
  // else the reader's past-the-end line, and the position moves to the end.
  bool countFits(uint64_t count, size_t wire);
  // The character pass of a string whose width byte and count were read.
  template <typename C>
  void readCharacters(C* out, int32_t n);

  uint8_t* buffer_ = nullptr;
  size_t size_ = 0;
  size_t pos_ = 0;
};

}  // namespace halvern::bridge
