// Test equipment: a font driver over FreeType's unhinted outlines (any face
// FreeType opens, DejaVu in the tests): outline glyphs with advances rounded
// to whole pixels and FreeType's pair kerning, for comparisons of the
// layout with FreeType itself.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "vornrender/typeface.h"

namespace FtVariant {

// The driver (owned by the engine it is registered with); it answers
// 0x52450000 for data FreeType does not open.
VornRender::CRasterizer* NewRasterizer();

// The file's bytes (empty when it cannot be read).
std::vector<uint8_t> ReadFile(const std::string& path);

// FreeType's own numbers for a face file at a pixel size: the unhinted
// advance of a code point rounded to whole pixels, and the pair kerning of
// two code points in whole pixels.
class TReference {
 public:
  explicit TReference(const std::string& path);
  ~TReference();
  TReference(const TReference&) = delete;
  TReference& operator=(const TReference&) = delete;
  bool Ok() const { return iFace != nullptr; }
  void SetSize(int32_t pixels);
  int32_t Advance(uint32_t code);
  int32_t Kerning(uint32_t left, uint32_t right);

 private:
  void* iLibrary = nullptr;
  void* iFace = nullptr;
};

}  // namespace FtVariant
