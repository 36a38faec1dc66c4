// Font files for the text engine, read through a process-wide cache of
// 4096-byte pages.
//
// The text engine reads a font in many small reads at scattered offsets.
// A FontFile names a file by path; it is opened only when first read, and
// at most eight font files hold an open descriptor at a time (the one used
// least recently gives its descriptor up). Reads are served from cached
// pages keyed by the file's serial, a number never given to another
// FontFile, so a page is never served for another file, not even for a
// later FontFile at the same address. At most 512 pages are cached; the
// page used least recently is evicted. A page whose load failed or gave no
// bytes is not cached. Main thread only.
//
// A FontFile handle and the three callbacks form the stream record that the
// text engine's font loader takes: {handle, read, close, size}. Each
// callback receives the address of the record's first word, the handle.
#pragma once

#include <cstddef>
#include <cstdint>

namespace Aurel::Platform::Text {

class FontFile {
 public:
  ~FontFile();
  FontFile(const FontFile&) = delete;
  FontFile& operator=(const FontFile&) = delete;

  // The file's size in bytes (remembered after the first answer); 0 when
  // the file cannot be opened.
  uint32_t size();
  const char* path() const { return path_; }

  // From the host allocator.
  static void* operator new(size_t bytes) noexcept;
  static void operator delete(void* block);

 private:
  friend struct FontFileAccess;
  FontFile(char* path, uint32_t serial) : path_(path), serial_(serial) {}

  struct DescriptorSlot* slot_ = nullptr;  // the slot holding its descriptor
  char* path_;                             // private copy, host allocator
  uint32_t size_ = 0;
  uint32_t serial_;
};

// A new handle for the path (the file is not opened yet); null when the
// path is null or its copy cannot be allocated. The first argument is not
// used.
FontFile* openFontFile(void* unused, const char* path);

// Copies up to `length` bytes from `offset` of the file into the buffer and
// answers the number copied: fewer at the end of the file or when the file
// cannot be read, 0 for a negative offset or length.
int32_t read(FontFile* file, int32_t offset, void* buffer, int32_t length);

// The stream callbacks; `handle` is the address of a FontFile pointer.
int32_t fontFileReadCallback(void* handle, int32_t offset, void* buffer, int32_t length);
uint32_t fontFileSizeCallback(void* handle);
// Deletes the FontFile (closing its descriptor), sets *handle to null and
// answers 0.
int32_t fontFileCloseCallback(void* handle);

// The record the text engine's loadFontFromStream takes, filled for a file.
struct FontStreamRecord {
  void* handle;
  int32_t (*read)(void* handle, int32_t offset, void* buffer, int32_t length);
  int32_t (*close)(void* handle);
  uint32_t (*size)(void* handle);
};
static_assert(sizeof(FontStreamRecord) == 16);
FontStreamRecord fontStreamRecord(FontFile* file);

namespace FontFileCache {
// Bytes one cached page stands for in purge's answer.
constexpr uint32_t kPageCost = 4112;
constexpr int32_t kPageSize = 4096;
constexpr uint32_t kMaxPages = 512;
constexpr int kDescriptorSlots = 8;

// Frees every cached page; answers the pages freed x 4112.
uint32_t purge();
// Pages cached now.
uint32_t pageCount();
// The valid length of the cached page at `pageOffset` of the file, or -1
// when that page is not cached.
int32_t cachedLength(const FontFile* file, int32_t pageOffset);
// Sets the page age counter (the next age given): lets a caller see the
// renumbering that follows its wrap.
void setPageAge(uint32_t age);
}  // namespace FontFileCache

}  // namespace Aurel::Platform::Text
