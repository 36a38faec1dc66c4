// Helpers of the font-format tests: an engine stand-in for the typeface
// bases, font data over byte vectors, requests, and the pixels of glyph
// bitmaps as the glyph bitmap reader delivers them.
#pragma once
#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "vornbase/data.h"
#include "vornbase/fontspec.h"
#include "vornrender/errors.h"
#include "vornrender/glyphbitmap.h"
#include "vornrender/typeface.h"

namespace FontTest {

class TEngine : public VornRender::MTypefaceEngine {
 public:
  int32_t NextObjectNumber() override { return iCounter++; }
  int32_t NewStamp() override { return 1000 + iCounter++; }
  void FamilyNameHook(VornRender::TInstanceValues*, const VornBase::TString&,
                      const VornBase::TString&) override {}
  VornRender::CTypeface* ResolveTypeface(int32_t* err, const VornBase::TFontSpec&, int32_t) override {
    *err = VornRender::KErrNoGlyph;
    return nullptr;
  }
  int32_t iCounter = 1;
};

// Font data over a copy of the bytes (the data object owns nothing; the
// holder keeps the bytes alive).
struct TData {
  explicit TData(std::vector<uint8_t> b) : bytes(std::move(b)) {
    data = VornBase::CMemoryData::Create(bytes.data(), int32_t(bytes.size()), false);
  }
  ~TData() { delete data; }
  std::vector<uint8_t> bytes;
  VornBase::CMemoryData* data;
};

inline std::vector<uint8_t> ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// A request of a pixel size (rendering word as given) prepared under a new
// stamp each call.
inline void Prepare(VornRender::CTypeface* t, TEngine* engine, int32_t size, uint32_t rendering = 0,
                    uint32_t style = 0) {
  VornBase::TFontSpec spec;
  spec.iName = t->iSpec.iName;
  spec.iStyle = style ? style : t->iSpec.iStyle;
  spec.iSize = size;
  spec.iWords[0] = int32_t(rendering);
  t->Prepare(engine, spec, engine->NewStamp());
}

// Every pixel value of a bitmap, row by row, through the glyph bitmap
// reader (packed or plain alike).
inline std::vector<uint32_t> Pixels(const VornRender::TBitmap& b) {
  std::vector<uint32_t> out(size_t(b.width) * b.height, 0);
  VornRender::PackedBitmapReader r;
  r.Init(b, 0, 0, 0, 255, nullptr, nullptr);
  while (r.Next())
    if (r.X() >= 0 && r.X() < b.width && r.Y() >= 0 && r.Y() < b.height)
      out[size_t(r.Y()) * b.width + r.X()] = r.Value();
  return out;
}

}  // namespace FontTest
