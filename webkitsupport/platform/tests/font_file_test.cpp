// Font files through the page cache and the eight descriptor slots, over
// the simulated file system.
#include <cstdarg>
#include <cstring>
#include <string>
#include <vector>

#include "platform/FontFile.h"
#include "text_sandbox.h"

namespace {

using namespace Aurel::Platform::Text;

// Byte i of a pattern file.
uint8_t patternByte(uint32_t i, uint32_t seed) { return uint8_t(i * 7 + (i >> 8) + seed * 13); }

std::string pattern(uint32_t size, uint32_t seed = 0) {
  std::string s(size, '\0');
  for (uint32_t i = 0; i < size; ++i) s[i] = char(patternByte(i, seed));
  return s;
}

// Opens through the root task counted, by path.
int g_opens = 0;
int (*g_realOpen)(const char*, int, va_list) = nullptr;
int countingOpen(const char* path, int flags, va_list args) {
  ++g_opens;
  return g_realOpen(path, flags, args);
}

std::string bootWithCountedOpens() {
  std::string top = texttest::bootSandbox();
  g_realOpen = memtest::table().open2;
  memtest::table().open2 = countingOpen;
  g_opens = 0;
  return top;
}

bool matches(const std::vector<uint8_t>& got, uint32_t offset, uint32_t seed = 0) {
  for (size_t i = 0; i < got.size(); ++i) {
    if (got[i] != patternByte(offset + uint32_t(i), seed)) return false;
  }
  return true;
}

TEST(FontFile, ReadsAcrossPagesAndStopsAtTheEnd) {
  texttest::inChild([] {
    std::string top = bootWithCountedOpens();
    texttest::writeHostFile(top + "/sys/font/pattern", pattern(10000));
    FontFile* file = openFontFile(nullptr, "/sys/font/pattern");
    ASSERT_NE(file, nullptr);
    EXPECT_STREQ(file->path(), "/sys/font/pattern");
    EXPECT_EQ(g_opens, 0);  // opened only when first read

    // 6 bytes from the first page and 4 from the second, both loaded.
    std::vector<uint8_t> ten(10);
    EXPECT_EQ(read(file, 4090, ten.data(), 10), 10);
    EXPECT_TRUE(matches(ten, 4090));
    EXPECT_EQ(FontFileCache::pageCount(), 2u);
    EXPECT_EQ(FontFileCache::cachedLength(file, 0), 4096);
    EXPECT_EQ(FontFileCache::cachedLength(file, 4096), 4096);

    // The whole file: three pages, the last one short.
    std::vector<uint8_t> all(12000);
    EXPECT_EQ(read(file, 0, all.data(), 12000), 10000);
    all.resize(10000);
    EXPECT_TRUE(matches(all, 0));
    EXPECT_EQ(FontFileCache::pageCount(), 3u);
    EXPECT_EQ(FontFileCache::cachedLength(file, 8192), 1808);

    std::vector<uint8_t> tail(100);
    EXPECT_EQ(read(file, 9990, tail.data(), 100), 10);
    tail.resize(10);
    EXPECT_TRUE(matches(tail, 9990));
    // At and past the end nothing is read and nothing empty is cached.
    EXPECT_EQ(read(file, 10000, tail.data(), 10), 0);
    EXPECT_EQ(read(file, 40000, tail.data(), 10), 0);
    EXPECT_EQ(FontFileCache::pageCount(), 3u);
    // A negative offset or length, or no buffer, reads nothing.
    EXPECT_EQ(read(file, -1, tail.data(), 10), 0);
    EXPECT_EQ(read(file, 0, tail.data(), -5), 0);
    EXPECT_EQ(read(file, 0, nullptr, 5), 0);
    EXPECT_EQ(read(nullptr, 0, tail.data(), 5), 0);
    EXPECT_EQ(read(file, 0x7FFFFFFF, tail.data(), 10), 0);

    // The callbacks of the stream record.
    FontStreamRecord record = fontStreamRecord(file);
    EXPECT_EQ(record.size(&record.handle), 10000u);
    EXPECT_EQ(record.read(&record.handle, 4090, ten.data(), 10), 10);
    EXPECT_TRUE(matches(ten, 4090));
    EXPECT_EQ(g_opens, 1);
    EXPECT_EQ(record.close(&record.handle), 0);
    EXPECT_EQ(record.handle, nullptr);
    EXPECT_EQ(record.size(&record.handle), 0u);
    EXPECT_EQ(record.read(&record.handle, 0, ten.data(), 10), 0);

    // The pages outlive the file; purge frees them at 4112 bytes each.
    EXPECT_EQ(FontFileCache::pageCount(), 3u);
    EXPECT_EQ(FontFileCache::purge(), 12336u);
    EXPECT_EQ(FontFileCache::pageCount(), 0u);
    EXPECT_EQ(FontFileCache::purge(), 0u);
  });
}

TEST(FontFile, NinthFileTakesTheDescriptorUsedLeastRecently) {
  texttest::inChild([] {
    std::string top = bootWithCountedOpens();
    std::vector<FontFile*> files;
    for (uint32_t i = 0; i < 9; ++i) {
      std::string path = "/sys/font/f" + std::to_string(i);
      texttest::writeHostFile(top + path, pattern(3 * 4096, i));
      files.push_back(openFontFile(nullptr, path.c_str()));
    }
    std::vector<uint8_t> b(16);
    auto readPage = [&](int f, int page) {
      EXPECT_EQ(read(files[f], page * 4096, b.data(), 16), 16);
      EXPECT_TRUE(matches(b, uint32_t(page) * 4096, uint32_t(f))) << "file " << f;
    };
    for (int f = 0; f < 8; ++f) readPage(f, 0);
    EXPECT_EQ(g_opens, 8);
    readPage(0, 1);  // file 0 is now the most recent, file 1 the least
    readPage(8, 0);  // the ninth closes file 1's descriptor
    EXPECT_EQ(g_opens, 9);
    for (int f = 2; f < 9; ++f) readPage(f, 1);  // all still open
    readPage(0, 2);
    EXPECT_EQ(g_opens, 9);
    readPage(1, 1);  // reopened, taking the slot of file 2
    EXPECT_EQ(g_opens, 10);
    EXPECT_EQ(files[1]->size(), 3u * 4096);  // a use of its descriptor
    readPage(2, 2);
    EXPECT_EQ(g_opens, 11);
    // Cached pages need no descriptor: file 3 lost its slot to file 2.
    readPage(3, 0);
    EXPECT_EQ(g_opens, 11);
    for (FontFile* f : files) delete f;
    FontFileCache::purge();
  });
}

TEST(FontFile, EvictsThePageUsedLeastRecently) {
  texttest::inChild([] {
    std::string top = bootWithCountedOpens();
    const uint32_t pages = FontFileCache::kMaxPages + 1;
    texttest::writeHostFile(top + "/sys/font/big", pattern(pages * 4096));
    FontFile* file = openFontFile(nullptr, "/sys/font/big");
    std::vector<uint8_t> b(8);
    for (uint32_t p = 0; p < FontFileCache::kMaxPages; ++p) {
      ASSERT_EQ(read(file, int32_t(p * 4096), b.data(), 8), 8);
    }
    EXPECT_EQ(FontFileCache::pageCount(), 512u);
    ASSERT_EQ(read(file, 100, b.data(), 8), 8);  // page 0 used again
    ASSERT_EQ(read(file, int32_t(512 * 4096), b.data(), 8), 8);
    EXPECT_TRUE(matches(b, 512 * 4096));
    EXPECT_EQ(FontFileCache::pageCount(), 512u);
    EXPECT_EQ(FontFileCache::cachedLength(file, 4096), -1);  // page 1 went
    EXPECT_EQ(FontFileCache::cachedLength(file, 0), 4096);
    EXPECT_EQ(FontFileCache::cachedLength(file, 512 * 4096), 4096);
    // The evicted page loads again, evicting page 2.
    ASSERT_EQ(read(file, 4096, b.data(), 8), 8);
    EXPECT_TRUE(matches(b, 4096));
    EXPECT_EQ(FontFileCache::cachedLength(file, 2 * 4096), -1);
    EXPECT_EQ(FontFileCache::purge(), 512u * 4112);
    delete file;
  });
}

TEST(FontFile, AgesKeepTheirOrderWhenTheCounterWraps) {
  texttest::inChild([] {
    std::string top = bootWithCountedOpens();
    texttest::writeHostFile(top + "/sys/font/big", pattern(520 * 4096));
    FontFile* file = openFontFile(nullptr, "/sys/font/big");
    std::vector<uint8_t> b(4);
    FontFileCache::setPageAge(0xFFFFFFFEu);
    for (int p = 0; p < 3; ++p) read(file, p * 4096, b.data(), 4);  // the counter wraps at page 1
    read(file, 0, b.data(), 4);  // page 0 is the newest now
    for (int p = 3; p < 513; ++p) read(file, p * 4096, b.data(), 4);
    EXPECT_EQ(FontFileCache::pageCount(), 512u);
    EXPECT_EQ(FontFileCache::cachedLength(file, 4096), -1);  // page 1 was the oldest
    EXPECT_EQ(FontFileCache::cachedLength(file, 0), 4096);
    EXPECT_EQ(FontFileCache::cachedLength(file, 2 * 4096), 4096);
    FontFileCache::purge();
    delete file;
  });
}

TEST(FontFile, NewFileAtAFreedOnesAddressSeesNoneOfItsPages) {
  texttest::inChild([] {
    std::string top = bootWithCountedOpens();
    texttest::writeHostFile(top + "/sys/font/a", pattern(4096, 1));
    texttest::writeHostFile(top + "/sys/font/b", pattern(4096, 2));
    FontFile* a = openFontFile(nullptr, "/sys/font/a");
    std::vector<uint8_t> got(64);
    ASSERT_EQ(read(a, 0, got.data(), 64), 64);
    void* freed = a;
    FontStreamRecord record = fontStreamRecord(a);
    record.close(&record.handle);
    // The allocator hands the block out again; keep trying a few times.
    std::vector<FontFile*> held;
    FontFile* b = nullptr;
    for (int i = 0; i < 64 && b == nullptr; ++i) {
      FontFile* f = openFontFile(nullptr, "/sys/font/b");
      if (static_cast<void*>(f) == freed) {
        b = f;
      } else {
        held.push_back(f);
      }
    }
    ASSERT_NE(b, nullptr) << "no FontFile landed at the freed address";
    ASSERT_EQ(read(b, 0, got.data(), 64), 64);
    EXPECT_TRUE(matches(got, 0, 2));
    EXPECT_EQ(FontFileCache::pageCount(), 2u);
    for (FontFile* f : held) delete f;
    delete b;
    FontFileCache::purge();
  });
}

TEST(FontFile, MissingFileReadsNothingAndCachesNothing) {
  texttest::inChild([] {
    bootWithCountedOpens();
    FontFile* file = openFontFile(nullptr, "/sys/font/none");
    ASSERT_NE(file, nullptr);
    std::vector<uint8_t> b(16);
    for (int attempt = 0; attempt < 2; ++attempt) {
      EXPECT_EQ(read(file, 0, b.data(), 16), 0);
      EXPECT_EQ(read(file, 8192, b.data(), 16), 0);
    }
    EXPECT_EQ(file->size(), 0u);
    EXPECT_EQ(FontFileCache::pageCount(), 0u);
    EXPECT_EQ(g_opens, 5);  // every use tries again
    EXPECT_EQ(openFontFile(nullptr, nullptr), nullptr);
    delete file;
    EXPECT_EQ(FontFileCache::purge(), 0u);
  });
}

}  // namespace
