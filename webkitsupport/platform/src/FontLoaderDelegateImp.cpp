// The font types and the font loader delegate.
#include "platform/FontLoaderDelegateImp.h"

#include <cstring>
#include <iterator>

#include "nativedk/runtime.h"
#include "ndk/dirent.h"
#include "platform/FontFile.h"
#include "platform/Log.h"
#include "platform/Memory.h"

namespace Aurel::Platform::Text {
namespace {

// Answers a text engine's request for a font family by handing files from /sys/font to its loader.
// Each type owns a run of consecutive entries in the file list, found through running sums of the
// types' file counts. The first named request also loads a fixed set of types and then the
// folder's other files; later ones load just the type asked for, and a type is tried once per
// delegate. The loader reads each file through callbacks over FontFile and its page cache.
constexpr const char* kFiles[] = {
    // 0 QXAlpha Sans
    "QXAlphaSans", "QXAlphaSansBold", "QXAlphaSansItalic",
    // 1 QXAlpha Serif
    "QXAlphaSerif", "QXAlphaSerifBold", "QXAlphaSerifItalic",
    // 2 QXAlpha Sans Mono
    "QXAlphaSansMono", "QXAlphaSansMonoBold", "QXAlphaSansMonoItalic",
    // 3 QXAlpha Sans Condensed
    "QXAlphaSansCondensed", "QXAlphaSansCondensedBold", "QXAlphaSansCondensedItalic",
    // 4 QXGlobal Sans
    "QXGlobalSans", "QXGlobalSans-Bold",
    // 5 QXGlobal Sans (fallback)
    "QXGlobalSansFallback",
    // 6 MYuenC HKSCS
    "MYuenC-SemiBold-Big5HKSCS",
    // 7 QXGlobal Serif
    "QXGlobalSerif-Regular", "QXGlobalSerif-Bold", "QXGlobalSerif-Italic", "QXGlobalSerif-BoldItalic",
    // 8 QXJapanese Gothic
    "DroidSansJapanese", "DroidSansJapaneseAux",
    // 9 Times New Roman
    "times", "timesbd", "timesbi", "timesi",
    // 10 Tahoma
    "tahoma", "tahomabd",
    // 11 Andale Mono
    "andalemo",
    // 12 Arial
    "arial", "arialbd", "arialbi",
    // 13 Trebuchet MS
    "trebuc", "trebucbd", "trebucbi", "trebucit",
    // 14 Georgia
    "georgia", "georgiab", "georgiai", "georgiaz",
    // 15 Verdana
    "verdana", "verdanab", "verdanai", "verdanaz",
    // 16 Courier New
    "cour", "courbd", "courbi", "couri",
    // 17 Comic Sans MS
    "comic", "comicbd",
    // 18 QXSemitic
    "QXSemitic.ttf",
    // 19 Impact
    "impact",
    // 20 Arial Black
    "ariblk",
    // 21-24 the symbol fonts
    "webdings", "wingding", "WINGDNG2", "WINGDNG3"};
static_assert(std::size(kFiles) == kFontFiles);

struct TypeRow {
  const char* family;
  int32_t files;
};
// Row order must follow the groups in kFiles, since a row's position and count alone decide which
// files it gets. Rows 4 and 5 share a family name on purpose of lookup: typeNamed stops at 4, so 5
// is reached by its number in kFirstLoad.
constexpr TypeRow kTypes[kFontTypes] = {
    {"QXAlpha Sans", 3},      {"QXAlpha Serif", 3},  {"QXAlpha Sans Mono", 3},
    {"QXAlpha Sans Condensed", 3}, {"QXGlobal Sans", 2}, {"QXGlobal Sans", 1},
    {"MYuenC HKSCS", 1},      {"QXGlobal Serif", 4}, {"QXJapanese Gothic", 2},
    {"Times New Roman", 4},   {"Tahoma", 2},         {"Andale Mono", 1},
    {"Arial", 3},             {"Trebuchet MS", 4},   {"Georgia", 4},
    {"Verdana", 4},           {"Courier New", 4},    {"Comic Sans MS", 2},
    {"QXSemitic", 1},         {"Impact", 1},         {"Arial Black", 1},
    {"Webdings", 1},          {"Wingdings", 1},      {"Wingdings 2", 1},
    {"Wingdings 3", 1}};

constexpr int32_t countFiles() {
  int32_t n = 0;
  for (const TypeRow& t : kTypes) n += t.files;
  return n;
}
// Only the total is compared, so a file moved into a neighbouring group still passes; the counts
// must be changed along with the list.
static_assert(countFiles() == kFontFiles);

// The types the first request loads, in this order.
constexpr int32_t kFirstLoad[] = {10, 0, 18, 5, 8, 6};

constexpr const char* kFontFolder = "/sys/font";
constexpr size_t kPathLimit = 1100;  // "/sys/font/" and a directory entry's name

// Counts the files a loader accepted, over all delegates; a file loaded twice counts twice.
int32_t g_loadedFiles = 0;

// First-file indexes, computed once.
int32_t g_firstFile[kFontTypes];
bool g_firstFileReady = false;

// Copies the 8-bit name into UTF-16 (each byte one unit).
void widen(const char* text, char16_t* out, size_t room) {
  // One unit is kept for the terminator, so longer text is cut, and room must be at least 1. The
  // cast through uint8_t keeps bytes above 0x7F from being sign-extended.
  size_t i = 0;
  for (; text[i] != 0 && i + 1 < room; ++i) out[i] = char16_t(uint8_t(text[i]));
  out[i] = 0;
}

// The buffer must hold the folder, the slash, the longest table name and the terminator: 9 + 1 +
// 26 + 1 = 37 bytes, which fits the 64 the callers give. A longer name in the table needs this
// checked again.
void tablePath(int32_t file, char* out) {
  std::strcpy(out, kFontFolder);
  std::strcat(out, "/");
  std::strcat(out, kFiles[file]);
}

// The comparison is exact, case and extension included: a folder entry "arial.ttf" is not the
// table's "arial" and counts as unknown.
bool isTablePath(const char* path) {
  char p[64];
  for (int32_t f = 0; f < kFontFiles; ++f) {
    tablePath(f, p);
    if (std::strcmp(p, path) == 0) return true;
  }
  return false;
}

// The type whose family name equals the name ignoring case (the text
// engine's lower-casing on both sides), or -1.
int32_t typeNamed(const char16_t* name) {
  for (int32_t t = 0; t < kFontTypes; ++t) {
    const char* family = kTypes[t].family;
    int32_t i = 0;
    while (family[i] != 0 && name[i] != 0 &&
           TextAPI::Unicode::toLower(uint8_t(family[i])) == TextAPI::Unicode::toLower(name[i])) {
      ++i;
    }
    // Both names must end together, so a mere prefix such as "Arial" against "Arial Black" does
    // not match.
    if (family[i] == 0 && name[i] == 0) return t;
  }
  return -1;
}

// The FontFile callbacks expect the address of the handle, not the handle itself, because closing
// also sets it to null. A read or size call after that yields 0.
int32_t readCallback(TextAPI::StreamRecord* record, int32_t offset, void* buffer, int32_t count) {
  return fontFileReadCallback(&record->handle, offset, buffer, count);
}
void closeCallback(TextAPI::StreamRecord* record) { fontFileCloseCallback(&record->handle); }
int32_t sizeCallback(TextAPI::StreamRecord* record) {
  return int32_t(fontFileSizeCallback(&record->handle));
}

}  // namespace

int32_t loadedFontFiles() { return g_loadedFiles; }

FontType fontType(int32_t type) {
  if (type < 0 || type >= kFontTypes) return {"", nullptr, 0};
  return {kTypes[type].family, kFiles + firstFileOf(type), kTypes[type].files};
}

// Type 4 starts at 12, after four types of three files, and type 5 at 14. A number out of range
// gives kFontFiles, one past the last file.
int32_t firstFileOf(int32_t type) {
  if (!g_firstFileReady) {
    int32_t n = 0;
    for (int32_t t = 0; t < kFontTypes; ++t) {
      g_firstFile[t] = n;
      n += kTypes[t].files;
    }
    g_firstFileReady = true;
  }
  return type >= 0 && type < kFontTypes ? g_firstFile[type] : kFontFiles;
}

FontLoaderDelegateImp::FontLoaderDelegateImp(bool loadAll) : loadAll_(loadAll ? 1 : 0) {}

void* FontLoaderDelegateImp::operator new(size_t bytes) noexcept {
  return Aurel::Platform::allocate(bytes);
}
void FontLoaderDelegateImp::operator delete(void* block) { Aurel::Platform::release(block); }

// Returns 1 for a null or empty name, which also leaves the first load for a later request. Any
// other name returns 0, whether or not a font was found or loaded.
int32_t FontLoaderDelegateImp::familyRequested(TextAPI::FontLoader* loader, const char16_t* family) {
  if (family == nullptr || family[0] == 0) return 1;
  const int32_t type = typeNamed(family);
  if (!firstLoadDone_) {
    // Set before the loads, so that a request made while they run does not start them again.
    firstLoadDone_ = 1;
    for (int32_t t : kFirstLoad) loadType(loader, t);
    loadUnknownFiles(loader);
  }
  // An unknown name arrives here as -1, which loadType ignores, as it does a type the first load
  // has already covered.
  loadType(loader, type);
  return 0;
}

void FontLoaderDelegateImp::loadType(TextAPI::FontLoader* loader, int32_t type) {
  if (type < 0 || type >= kFontTypes || loaded_[type]) return;
  // Marked before any file is tried, so a type whose files fail is not tried again by this
  // delegate.
  loaded_[type] = 1;
  TextAPI::LoadOptions options{};
  options.explicitOnly = type >= 21 ? 1 : 0;  // the symbol fonts
  options.rendering = 2;
  options.styleNumber = type == 5 ? 10 : type == 6 ? 1 : type == 8 ? 4 : 0;
  char16_t family[32];
  widen(kTypes[type].family, family, std::size(family));
  char path[64];
  for (int32_t f = firstFileOf(type); f < firstFileOf(type) + kTypes[type].files; ++f) {
    tablePath(f, path);
    loadFile(loader, path, family, options);
  }
}

void FontLoaderDelegateImp::loadFile(TextAPI::FontLoader* loader, const char* path,
                                     const char16_t* family, const TextAPI::LoadOptions& options) {
  log(2, "On-demand loading font file '%s'", path);
  // This only copies the path; the file is opened at the first read or size call. A missing file
  // therefore shows up as an error from the loader, not as null here.
  FontFile* file = openFontFile(nullptr, path);
  if (file == nullptr || loader == nullptr) {
    // With no loader nobody else would take the file over, so it is deleted here; deleting null
    // does nothing.
    delete file;
    log(1, "Error %d loading font data from file '%s'", 1, path);
    return;
  }
  // The engine keeps a copy of the record and closes the file through it.
  TextAPI::StreamRecord record{file, readCallback, closeCallback, sizeCallback};
  int32_t id = 0;
  int32_t error = loader->loadFontFromStream(&id, &record, family, &options);
  if (error != 0) {
    log(1, "Error %d loading font data from file '%s'", int(error), path);
  } else {
    ++g_loadedFiles;
    log(2, "Loaded font from file '%s'", path);
  }
}

void FontLoaderDelegateImp::loadUnknownFiles(TextAPI::FontLoader* loader) {
  log(2, "Loading unknown fonts in /sys/font/");
  ndk::DIR* dir = ndk::rt::opendir(kFontFolder);
  if (dir == nullptr) return;  // no entries are seen
  char path[kPathLimit];
  const TextAPI::LoadOptions options{0, {}, 2, 0};
  while (ndk::dirent* entry = ndk::rt::readdir(dir)) {
    const char* name = entry->d_name;
    if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) continue;
    log(2, "Found font file '%s'", name);
    // The 2 covers the slash and the terminator: with the 9 characters of the folder, names up to
    // 1089 bytes fit and longer ones are skipped.
    if (std::strlen(name) + std::strlen(kFontFolder) + 2 > sizeof path) continue;
    std::strcpy(path, kFontFolder);
    std::strcat(path, "/");
    std::strcat(path, name);
    // Table files are left to loadType, which passes their family name. With loadAll_ set they are
    // loaded here as well, without one.
    if (!loadAll_ && isTablePath(path)) continue;
    loadFile(loader, path, nullptr, options);
  }
  ndk::rt::closedir(dir);
}

}  // namespace Aurel::Platform::Text
