// Font files: descriptor slots aged least-recently-used and the page cache.
#include "platform/FontFile.h"

#include <cstring>

#include "nativedk/runtime.h"
#include "ndk/stat.h"
#include "ndk/vfs.h"
#include "platform/Memory.h"

namespace Aurel::Platform::Text {

struct DescriptorSlot {
  FontFile* file;
  int32_t descriptor;
  uint32_t age;
};

struct FontFileAccess {
  static DescriptorSlot*& slot(FontFile* f) { return f->slot_; }
  static uint32_t serial(const FontFile* f) { return f->serial_; }
  static uint32_t& size(FontFile* f) { return f->size_; }
  static FontFile* make(char* path, uint32_t serial) { return new FontFile(path, serial); }
};

namespace {

using Access = FontFileAccess;
constexpr int32_t kPageSize = FontFileCache::kPageSize;

// ---- descriptor slots ------------------------------------------------------

struct Slots {
  DescriptorSlot slot[FontFileCache::kDescriptorSlots];
  uint32_t age;
};
constinit Slots g_slots = {{{nullptr, -1, 0}, {nullptr, -1, 0}, {nullptr, -1, 0}, {nullptr, -1, 0},
                            {nullptr, -1, 0}, {nullptr, -1, 0}, {nullptr, -1, 0}, {nullptr, -1, 0}},
                           0};

void freeSlot(DescriptorSlot* s) {
  ndk::rt::close(s->descriptor);
  if (s->file != nullptr) Access::slot(s->file) = nullptr;
  s->file = nullptr;
  s->descriptor = -1;
}

// The file's open descriptor, opening it (and closing the descriptor used
// least recently) when it holds none; -1 when the file cannot be opened.
int32_t descriptorFor(FontFile* file) {
  if (DescriptorSlot* s = Access::slot(file)) {
    s->age = g_slots.age++;
    return s->descriptor;
  }
  DescriptorSlot* chosen = nullptr;
  for (DescriptorSlot& s : g_slots.slot) {
    if (s.file == nullptr) {
      chosen = &s;
      break;
    }
  }
  if (chosen == nullptr) {
    chosen = &g_slots.slot[0];
    for (DescriptorSlot& s : g_slots.slot) {
      if (s.age < chosen->age) chosen = &s;
    }
    freeSlot(chosen);
  }
  int32_t fd = ndk::rt::open(file->path(), ndk::NDK_O_RDONLY);
  if (fd < 0) return -1;
  chosen->file = file;
  chosen->descriptor = fd;
  chosen->age = g_slots.age++;
  Access::slot(file) = chosen;
  return fd;
}

// ---- page cache ------------------------------------------------------------

struct Page {
  uint8_t data[kPageSize];
  int32_t offset;  // multiple of 4096
  int32_t valid;   // bytes the load delivered, at least 1
  uint32_t age;
  uint32_t file;   // serial of the file
  Page* hashNext;
  Page* listPrev;  // insertion order
  Page* listNext;
};

constexpr uint32_t kBuckets = 1024;  // twice the most pages cached

struct Cache {
  Page* bucket[kBuckets];
  Page* first;  // oldest insertion
  Page* last;
  uint32_t count;
  uint32_t age;  // the next age given
  uint32_t nextSerial;
  Page* recent;  // the page read last: most reads fall in the page before them
};
constinit Cache g_cache = {};

uint32_t bucketOf(uint32_t file, int32_t offset) {
  uint32_t h = file * 0x9E3779B1u ^ (uint32_t(offset) >> 12) * 0x85EBCA77u;
  return (h ^ (h >> 15)) & (kBuckets - 1);
}

Page* findPage(uint32_t file, int32_t offset) {
  if (Page* p = g_cache.recent; p != nullptr && p->file == file && p->offset == offset) return p;
  for (Page* p = g_cache.bucket[bucketOf(file, offset)]; p != nullptr; p = p->hashNext) {
    if (p->file == file && p->offset == offset) return p;
  }
  return nullptr;
}

// The next page age. When the counter wraps, every cached page is numbered
// afresh in insertion order, so the ages keep their order of use as far as
// that allows, and the caller's page gets the number after them.
uint32_t nextAge() {
  uint32_t age = g_cache.age++;
  if (g_cache.age == 0) {
    for (Page* p = g_cache.first; p != nullptr; p = p->listNext) p->age = g_cache.age++;
    age = g_cache.age++;
  }
  return age;
}

void unlinkPage(Page* page) {
  if (g_cache.recent == page) g_cache.recent = nullptr;
  Page** link = &g_cache.bucket[bucketOf(page->file, page->offset)];
  while (*link != page) link = &(*link)->hashNext;
  *link = page->hashNext;
  (page->listPrev ? page->listPrev->listNext : g_cache.first) = page->listNext;
  (page->listNext ? page->listNext->listPrev : g_cache.last) = page->listPrev;
  --g_cache.count;
}

void insertPage(Page* page) {
  uint32_t b = bucketOf(page->file, page->offset);
  page->hashNext = g_cache.bucket[b];
  g_cache.bucket[b] = page;
  page->age = nextAge();
  if (g_cache.count >= FontFileCache::kMaxPages) {
    // The page used least recently (lowest age; the first one in insertion
    // order on a tie). The new page is not yet in the list.
    Page* oldest = g_cache.first;
    for (Page* p = g_cache.first; p != nullptr; p = p->listNext) {
      if (p->age < oldest->age) oldest = p;
    }
    unlinkPage(oldest);
    Aurel::Platform::release(oldest);
  }
  page->listPrev = g_cache.last;
  page->listNext = nullptr;
  (g_cache.last ? g_cache.last->listNext : g_cache.first) = page;
  g_cache.last = page;
  ++g_cache.count;
}

// Reads the page at `offset` of the file; null when the file cannot be
// read there or has no bytes there (such a page is not cached).
Page* loadPage(FontFile* file, int32_t offset) {
  int32_t fd = descriptorFor(file);
  if (fd < 0) return nullptr;
  if (ndk::rt::lseek(fd, offset, ndk::NDK_SEEK_SET) != offset) return nullptr;
  Page* page = static_cast<Page*>(Aurel::Platform::allocate(sizeof(Page)));
  if (page == nullptr) return nullptr;
  int32_t valid = 0;
  while (valid < kPageSize) {
    int n = ndk::rt::read(fd, page->data + valid, size_t(kPageSize - valid));
    if (n <= 0) break;
    valid += n;
  }
  if (valid <= 0) {
    Aurel::Platform::release(page);
    return nullptr;
  }
  page->offset = offset;
  page->valid = valid;
  page->file = Access::serial(file);
  return page;
}

int32_t copyOut(const Page* page, int32_t offset, uint8_t* buffer, int32_t length) {
  if (offset < page->offset || offset >= page->offset + page->valid) return 0;
  int32_t n = page->offset + page->valid - offset;
  if (n > length) n = length;
  std::memcpy(buffer, page->data + (offset - page->offset), size_t(n));
  return n;
}

FontFile* fileOf(void* handle) { return handle ? *static_cast<FontFile**>(handle) : nullptr; }

}  // namespace

// ---- FontFile --------------------------------------------------------------

void* FontFile::operator new(size_t bytes) noexcept { return Aurel::Platform::allocate(bytes); }
void FontFile::operator delete(void* block) { Aurel::Platform::release(block); }

FontFile::~FontFile() {
  Aurel::Platform::release(path_);
  if (slot_ != nullptr) freeSlot(slot_);
}

uint32_t FontFile::size() {
  if (size_ != 0) return size_;
  int32_t fd = descriptorFor(this);
  if (fd < 0) return 0;
  // Every page load seeks before it reads, so this seek disturbs nothing.
  int32_t end = ndk::rt::lseek(fd, 0, ndk::NDK_SEEK_END);
  size_ = end > 0 ? uint32_t(end) : 0;
  return size_;
}

FontFile* openFontFile(void*, const char* path) {
  if (path == nullptr) return nullptr;
  size_t n = std::strlen(path) + 1;
  char* copy = static_cast<char*>(Aurel::Platform::allocate(n));
  if (copy == nullptr) return nullptr;
  std::memcpy(copy, path, n);
  FontFile* file = Access::make(copy, g_cache.nextSerial++);
  if (file == nullptr) Aurel::Platform::release(copy);
  return file;
}

int32_t read(FontFile* file, int32_t offset, void* buffer, int32_t length) {
  if (file == nullptr || buffer == nullptr || offset < 0 || length <= 0) return 0;
  uint8_t* out = static_cast<uint8_t*>(buffer);
  const uint32_t serial = Access::serial(file);
  int32_t total = 0;
  while (length > 0) {
    const int32_t pageOffset = offset & ~(kPageSize - 1);
    Page* page = findPage(serial, pageOffset);
    if (page != nullptr) {
      if (page->age != g_cache.age - 1) page->age = nextAge();
    } else {
      page = loadPage(file, pageOffset);
      if (page == nullptr) break;
      insertPage(page);
    }
    g_cache.recent = page;
    int32_t n = copyOut(page, offset, out, length);
    if (n == 0) break;
    total += n;
    out += n;
    length -= n;
    if (offset > INT32_MAX - n) break;  // the next offset would not fit
    offset += n;
  }
  return total;
}

int32_t fontFileReadCallback(void* handle, int32_t offset, void* buffer, int32_t length) {
  return read(fileOf(handle), offset, buffer, length);
}

uint32_t fontFileSizeCallback(void* handle) {
  FontFile* file = fileOf(handle);
  return file ? file->size() : 0;
}

int32_t fontFileCloseCallback(void* handle) {
  if (handle == nullptr) return 0;
  FontFile** slot = static_cast<FontFile**>(handle);
  delete *slot;
  *slot = nullptr;
  return 0;
}

FontStreamRecord fontStreamRecord(FontFile* file) {
  return {file, fontFileReadCallback, fontFileCloseCallback, fontFileSizeCallback};
}

namespace FontFileCache {

uint32_t purge() {
  uint32_t freed = 0;
  for (Page* p = g_cache.first; p != nullptr;) {
    Page* next = p->listNext;
    Aurel::Platform::release(p);
    p = next;
    ++freed;
  }
  std::memset(g_cache.bucket, 0, sizeof g_cache.bucket);
  g_cache.first = g_cache.last = g_cache.recent = nullptr;
  g_cache.count = 0;
  return freed * kPageCost;
}

uint32_t pageCount() { return g_cache.count; }

int32_t cachedLength(const FontFile* file, int32_t pageOffset) {
  if (file == nullptr) return -1;
  const Page* p = findPage(Access::serial(file), pageOffset);
  return p ? p->valid : -1;
}

void setPageAge(uint32_t age) { g_cache.age = age; }

}  // namespace FontFileCache

}  // namespace Aurel::Platform::Text
