// The handset's fonts for the text engine: 25 font types, each a family
// name with its files under "/sys/font", and the delegate the engine asks
// when it needs a family that is not loaded.
//
// The first request loads a base set of types (Tahoma, QXAlpha Sans,
// QXSemitic, the QXGlobal Sans fallback, QXJapanese Gothic, MYuenC HKSCS)
// and every file of "/sys/font" that is not one of the table's, as a font of
// no family; then each request loads the type whose family name matches,
// without regard to case. A delegate loads each type at most once. Main
// thread only.
#pragma once

#include <cstddef>
#include <cstdint>

#include "vornrender/textapi.h"

namespace Aurel::Platform::Text {

struct FontType {
  const char* family;
  const char* const* files;  // file names under "/sys/font"
  int32_t fileCount;
};

constexpr int32_t kFontTypes = 25;
constexpr int32_t kFontFiles = 57;

// The type's family and files; a type outside 0..24 has an empty family and
// no files.
FontType fontType(int32_t type);
// The index of the type's first file among the 57 (the file counts of the
// types before it).
int32_t firstFileOf(int32_t type);

// Font files the delegates have loaded so far (the engine took their data).
int32_t loadedFontFiles();

class FontLoaderDelegateImp final : public TextAPI::FontLoaderDelegate {
 public:
  // With loadAll set, the first request also loads the table's own files
  // when it reads "/sys/font".
  explicit FontLoaderDelegateImp(bool loadAll);

  // 1 for a null or empty name; else 0 after loading what the request asks.
  int32_t familyRequested(TextAPI::FontLoader* loader, const char16_t* family) override;

  static void* operator new(size_t bytes) noexcept;
  static void operator delete(void* block);

 private:
  void loadType(TextAPI::FontLoader* loader, int32_t type);
  void loadFile(TextAPI::FontLoader* loader, const char* path, const char16_t* family,
                const TextAPI::LoadOptions& options);
  void loadUnknownFiles(TextAPI::FontLoader* loader);

  uint8_t firstLoadDone_ = 0;
  uint8_t loadAll_;
  uint8_t loaded_[kFontTypes] = {};
};

}  // namespace Aurel::Platform::Text
